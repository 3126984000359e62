#include "mods/mod_install.h"

#include <cerrno>
#include <chrono>
#include <system_error>
#include <vector>

#include "base/checksums.h"
#include "base/rom_identity.h"
#include "mods/mod_manifest.h"
#include "mods/zip_reader.h"
#include "platform/dir_publish.h"
#include "platform/file_lock.h"

namespace fs = std::filesystem;

namespace {

bool fail(std::string* err, std::string message) {
  if (err) *err = std::move(message);
  return false;
}

// Removing the staging folder never reports: the failure being reported is
// the one that matters.
void remove_quietly(const fs::path& folder) {
  std::error_code ec;
  fs::remove_all(folder, ec);
}

bool fail_removing(const fs::path& staging, std::string* err, std::string message) {
  remove_quietly(staging);
  return fail(err, std::move(message));
}

// One folder name that stays where it is joined: no separator, not "." or "..".
bool is_one_folder_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

}  // namespace

ModInstallLock::~ModInstallLock() { platform_unlock_dir(handle); }

ModInstallLock mod_install_lock(const fs::path& mods_folder, bool exclusive) {
  ModInstallLock lock;
  // A sweep never waits; an install waits for a sweep to finish.
  lock.handle = platform_lock_dir(mods_folder.c_str(), exclusive, /*wait=*/!exclusive);
  lock.held = lock.handle >= 0;
  return lock;
}

bool mod_install_archive(const fs::path& mods_folder, const fs::path& archive, std::string* out_id,
                         std::string* out_version, std::string* err) {
  // ".snesmod" exactly, case included; ".snesmod" alone is a name without an extension.
  if (archive.filename().extension() != ".snesmod")
    return fail(err, "SNES mod archives must use the .snesmod extension");

  std::vector<uint8_t> bytes;
  std::vector<ZipEntry> entries;
  if (!zip_read_archive_file(archive, &bytes, err) || !zip_read_directory(bytes, &entries, err)) return false;
  bool has_manifest = false;
  for (const ZipEntry& e : entries) has_manifest = has_manifest || (e.name == "manifest.toml" && !e.is_directory);
  if (!has_manifest) return fail(err, "archive has no root manifest.toml");

  // Held until the staging folder is published or removed. Without it (a
  // mods folder that cannot be made) the install fails further on anyway.
  std::error_code lock_ec;
  fs::create_directories(mods_folder, lock_ec);
  const ModInstallLock lock = mod_install_lock(mods_folder, /*exclusive=*/false);

  const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
  const fs::path staging = mods_folder / (".staging-" + std::to_string(ticks));
  if (!zip_extract_to_staging(bytes, entries, staging, err)) {
    remove_quietly(staging);
    return false;
  }
  bytes = std::vector<uint8_t>();  // the archive is not needed past this point

  ModPackage package;
  if (!mod_parse_manifest(staging / "manifest.toml", &package, err)) {
    remove_quietly(staging);
    return false;
  }
  // The catalog refuses a package that takes the built-in package's id, and
  // one bad package stops its whole scan: never publish one.
  if (package.id == kModCoveragePackageId)
    return fail_removing(staging, err, "Coverage Capture is an engine-owned mod; it cannot be replaced by a package.");

  // The manifest checked id and version as safe names already; the
  // destination must sit directly in packages/<id> whatever they hold.
  if (!is_one_folder_name(package.id) || !is_one_folder_name(package.version))
    return fail_removing(staging, err, "cannot publish installed package: invalid package folder name");
  const fs::path id_folder = mods_folder / "packages" / package.id;
  const fs::path dest = id_folder / package.version;

  // "Not found" includes a file where the id folder should be; that one
  // fails below, when the id folder cannot be made. Any other error leaves
  // as an exception, without the staging folder.
  std::error_code ec;
  const fs::file_status existing = fs::symlink_status(dest, ec);
  if (existing.type() == fs::file_type::none) {
    remove_quietly(staging);
    throw fs::filesystem_error("exists", dest, ec);
  }
  const std::string installed = package.id + " " + package.version + " is already installed";
  if (existing.type() != fs::file_type::not_found) return fail_removing(staging, err, installed);

  fs::create_directories(id_folder, ec);
  if (!ec) {
    // A link in place of the id folder would publish elsewhere, where the
    // catalog (which never follows links there) would not see it.
    const fs::file_status st = fs::symlink_status(id_folder, ec);
    if (!ec && !fs::is_directory(st)) ec = std::make_error_code(std::errc::not_a_directory);
  }
  if (ec) return fail_removing(staging, err, "cannot publish installed package: " + ec.message());
  // Never replaces: a rival install of the same version that got there
  // first keeps its folder.
  const int rc = platform_rename_dir_noreplace(staging.c_str(), dest.c_str());
  if (rc == EEXIST || rc == ENOTEMPTY) return fail_removing(staging, err, installed);
  if (rc != 0) return fail_removing(staging, err, "cannot publish installed package: " + std::system_category().message(rc));
  (void)platform_sync_dir(id_folder.c_str());  // the rename to disk; it has happened either way

  if (out_id) *out_id = package.id;
  if (out_version) *out_version = package.version;
  return true;
}

bool mod_sha256_file_hex(const fs::path& path, std::string* out, std::string* err) {
  std::vector<uint8_t> bytes;
  if (!zip_read_archive_file(path, &bytes, err)) return false;
  const size_t skip = romid_copier_header_bytes(bytes.size());
  uint8_t digest[32];
  sha256_digest(bytes.data() + skip, bytes.size() - skip, digest);
  char hex[65];
  hex_lower(digest, 32, hex);
  *out = hex;
  return true;
}
