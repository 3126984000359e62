// Installing a mod package from a ".snesmod" archive (a ZIP with the
// package's manifest.toml at its root): the archive is checked whole,
// extracted into a private ".staging-<ticks>" folder in the mods folder, its
// manifest validated there, and the folder published as
// packages/<id>/<version> by one rename that never replaces anything. A
// package folder therefore exists complete or not at all, and an installed
// version is never overwritten.
#pragma once
#include <filesystem>
#include <string>

// Id of the built-in diagnostics package; no installed package may use it.
constexpr const char* kModCoveragePackageId = "corvelquin.diagnostics.coverage";

// The mods folder's install lock (a lock on the folder itself): every install
// holds it shared while it works, and the start-up sweep of unfinished
// installs takes it exclusively without waiting, so it never removes the
// staging folder of an install running in another process. `held` is false
// when the lock could not be had (or the folder does not exist).
struct ModInstallLock {
  int handle = -1;
  bool held = false;
  ModInstallLock() = default;
  ModInstallLock(const ModInstallLock&) = delete;
  ModInstallLock& operator=(const ModInstallLock&) = delete;
  ModInstallLock(ModInstallLock&& other) noexcept : handle(other.handle), held(other.held) {
    other.handle = -1;
    other.held = false;
  }
  ~ModInstallLock();
};
ModInstallLock mod_install_lock(const std::filesystem::path& mods_folder, bool exclusive);

// True when the package was published; `out_id` and `out_version` (optional)
// then get its id and version, and the caller rescans the catalog. Otherwise
// false with one sentence in `err` (optional), and the mods folder is as it
// was. A file-system error while checking the destination throws
// std::filesystem::filesystem_error for "exists" after the staging folder is
// removed.
bool mod_install_archive(const std::filesystem::path& mods_folder, const std::filesystem::path& archive,
                         std::string* out_id, std::string* out_version, std::string* err);

// SHA-256 of a file as 64 lower-case hex digits, leaving out a 512-byte
// copier header by the rule every ROM identity uses (romid_copier_header_bytes:
// a size 512 past a multiple of 1 KiB). Same size limit and messages as
// zip_read_archive_file.
bool mod_sha256_file_hex(const std::filesystem::path& path, std::string* out, std::string* err);
