/*
 * Builds and queries the process-wide mod record. Initialisation resets the record, checks the
 * target identity, sweeps leftover staging folders, scans packages/<id>/<version> folders into the
 * nested packages map and adds the built-in coverage package. It then reads the saved selection,
 * resolves and builds the variant catalog, in that order. The lookups choose each package's
 * version in use from the selection, falling back to the greatest installed version. Selection
 * entries in package_states are created lazily, and shared resource paths are cached in
 * shared_resource_paths.
 */
#include "mods/mod_runtime.h"

#include <cstdio>
#include <system_error>

#include "base/host_log.h"
#include "mods/mod_commit.h"
#include "mods/mod_install.h"
#include "mods/mod_resolver.h"
#include "runtime/tier2_coverage.h"

namespace fs = std::filesystem;

namespace {

bool fail(std::string* err, std::string message) {
  if (err) *err = std::move(message);
  return false;
}

// Targets whatever game id and ROM digest the record holds, so the built-in package always matches
// the current target; it must be built only after those two fields are set, as
// mod_runtime_initialize does before scanning. engine_owned is the flag mod_visible_packages
// filters on.
ModPackage coverage_package(const ModRuntime* rt) {
  ModPackage p;
  p.engine_owned = 1;
  p.format_version = 1;
  p.id = kModCoveragePackageId;
  p.version = kModCoverageVersion;
  p.name = "Developer diagnostics";
  p.author = "corvelquin";
  p.description = "Local diagnostics shared by every SNES game.";
  p.targets.push_back(ModTarget{rt->game_id, rt->rom_sha256});
  ModFeature f;
  f.id = kModCoverageFeatureId;
  f.name = "Coverage Capture";
  f.description =
      "Record interpreted code and AOT candidates to local files. Checkpoints are saved automatically during play "
      "and on exit.";
  f.group = "Developer";
  p.features.push_back(std::move(f));
  return p;
}

// The directory entry as a real folder: links (whatever they point to) and
// anything that is not a folder are no folder.
bool is_real_folder(const fs::directory_entry& e) {
  // symlink_status does not follow links, so a link to a folder gives file_type::symlink; on a
  // status error the type is not directory either.
  std::error_code ec;
  return e.symlink_status(ec).type() == fs::file_type::directory;
}

void add_load_error(ModRuntime* rt, const fs::path& folder, std::string message) {
  rt->load_errors.push_back(ModLoadError{folder.string(), std::move(message)});
}

// One version folder into the catalog, or into the load errors.
void scan_version(ModRuntime* rt, const fs::path& package_folder, const fs::path& version_folder) {
  const fs::path manifest = version_folder / "manifest.toml";
  std::error_code ec;
  // Not following links here means a manifest.toml that is a link falls through to the
  // regular-file check below and the folder is skipped without a load error.
  const fs::file_status st = fs::symlink_status(manifest, ec);
  if (st.type() == fs::file_type::not_found) return;  // not a package version
  // file_type::none is what symlink_status reports when the status query itself failed, as opposed
  // to the file simply being absent.
  if (st.type() == fs::file_type::none) {
    add_load_error(rt, version_folder, "cannot scan mods directory: " + ec.message());
    return;
  }
  if (st.type() != fs::file_type::regular) return;

  ModPackage package;
  std::string err;
  if (!mod_parse_manifest(manifest, &package, &err)) {
    add_load_error(rt, version_folder, std::move(err));
    return;
  }
  // The folder names must agree with the manifest: packages/foo/1.2.0 must hold id "foo" and
  // version "1.2.0", else the version is listed as a load error.
  if (package.id != package_folder.filename().string() || package.version != version_folder.filename().string()) {
    add_load_error(rt, version_folder, "package directory does not match manifest: " + manifest.string());
    return;
  }
  // Refused with a load error; without this check the entry would be overwritten silently when the
  // scan adds the built-in package last.
  if (package.id == kModCoveragePackageId) {
    add_load_error(rt, version_folder, "Coverage Capture is an engine-owned mod; it cannot be replaced by a package.");
    return;
  }
  package.install_folder = version_folder;
  // Copied first because the map key and the moved package would otherwise both be read in one
  // call, after or before the move.
  const std::string id = package.id, version = package.version;
  rt->packages[id].insert_or_assign(version, std::move(package));
}

constexpr const char kStagingPrefix[] = ".staging-";

}  // namespace

ModRuntime* mod_runtime(void) {
  // A function-local static: constructed once on first call, thread-safely, and kept until the
  // program exits.
  static ModRuntime runtime;
  return &runtime;
}

bool mod_runtime_initialize(ModRuntime* rt, const fs::path& mods_dir, std::string_view game_id,
                            std::string_view rom_sha256, std::string* err) {
  *rt = ModRuntime{};
  rt->mods_dir = mods_dir;
  rt->game_id = game_id;
  rt->rom_sha256 = rom_sha256;
  auto failed = [&](const std::string& message) {
    rt->last_error = message;
    if (err) *err = message;
    return false;
  };
  // The identity is checked before any filesystem work, so a bad target touches no folders.
  if (rt->game_id.empty() || !mod_valid_sha256_hex(rt->rom_sha256)) return failed("invalid SNES mod target identity");

  mod_sweep_staging(mods_dir);
  std::string why;
  if (!mod_scan_packages(rt, &why)) return failed(why);
  // Broken package folders only produce log lines; initialisation goes on with the packages that
  // loaded.
  for (const ModLoadError& e : rt->load_errors)
    host_say(stderr, "mods: package not loaded: %s: %s\n", e.folder.c_str(), e.message.c_str());
  // The selection is read only after the scan so it can be matched against installed packages, and
  // the resolve uses both.
  if (!mod_state_read(rt, &why)) return failed(why);
  mod_reresolve(rt);
  mod_build_variant_catalog(rt);
  rt->initialized = true;
  rt->last_error.clear();
  return true;
}

bool mod_scan_packages(ModRuntime* rt, std::string* err) {
  // Cleared first so a rescan drops packages that were removed from disk.
  rt->packages.clear();
  rt->load_errors.clear();
  const fs::path root = rt->mods_dir / "packages";
  std::error_code ec;
  // create_directories leaves ec clear when the folder already exists.
  fs::create_directories(root, ec);
  if (ec) return fail(err, "cannot create mods directory: " + ec.message());

  fs::directory_iterator it(root, ec);
  // An error listing the packages folder stops this loop and fails the whole scan at the check
  // after it, without adding the built-in package. An error inside one package folder only stops
  // that inner loop and records a load error.
  for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    if (!is_real_folder(*it)) continue;
    const fs::path package_folder = it->path();
    std::error_code package_ec;
    fs::directory_iterator versions(package_folder, package_ec);
    for (const fs::directory_iterator end_versions; !package_ec && versions != end_versions;
         versions.increment(package_ec))
      if (is_real_folder(*versions)) scan_version(rt, package_folder, versions->path());
    if (package_ec) add_load_error(rt, package_folder, "cannot scan mods directory: " + package_ec.message());
  }
  if (ec) return fail(err, "cannot scan mods directory: " + ec.message());

  // Added after every scanned package so the built-in entry is present after each successful scan.
  rt->packages[kModCoveragePackageId].insert_or_assign(kModCoverageVersion, coverage_package(rt));
  return true;
}

void mod_sweep_staging(const fs::path& mods_dir) {
  // Only while no install runs in any process: an install holds the lock
  // shared from before its staging folder exists until it is gone.
  const ModInstallLock lock = mod_install_lock(mods_dir, /*exclusive=*/true);
  // Some process holds the lock, so nothing is removed this time; leftovers are tried again at the
  // next start.
  if (!lock.held) return;
  std::error_code ec;
  fs::directory_iterator it(mods_dir, ec);
  for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    // rfind with position 0 tests for a prefix: ".staging-42" is swept, while "pkg.staging-42" and
    // links are skipped.
    if (it->path().filename().string().rfind(kStagingPrefix, 0) != 0 || !is_real_folder(*it)) continue;
    std::error_code remove_ec;
    fs::remove_all(it->path(), remove_ec);
    // A folder that cannot be removed is passed over silently.
    if (!remove_ec) host_say(stderr, "mods: removed an unfinished install: %s\n", it->path().c_str());
  }
}

const ModPackage* mod_find_package(const ModRuntime* rt, std::string_view id) {
  const auto versions = rt->packages.find(std::string(id));
  if (versions == rt->packages.end() || versions->second.empty()) return nullptr;
  // Uses find rather than operator[] so no selection entry is created. Example: with 1.9.0 and
  // 1.10.0 installed, a selected 1.9.0 is returned; a selected 2.0.0 that is not installed falls
  // back to rbegin, which is 1.10.0.
  if (const auto state = rt->package_states.find(versions->first); state != rt->package_states.end()) {
    if (const auto chosen = versions->second.find(state->second.version); chosen != versions->second.end())
      return &chosen->second;
  }
  return &versions->second.rbegin()->second;
}

const ModPackage* mod_find_package_version(const ModRuntime* rt, std::string_view id, std::string_view version) {
  const auto versions = rt->packages.find(std::string(id));
  if (versions == rt->packages.end()) return nullptr;
  const auto it = versions->second.find(std::string(version));
  return it == versions->second.end() ? nullptr : &it->second;
}

std::vector<const ModPackage*> mod_package_list(const ModRuntime* rt) {
  std::vector<const ModPackage*> list;
  list.reserve(rt->packages.size());
  for (const auto& entry : rt->packages)
    if (const ModPackage* p = mod_find_package(rt, entry.first)) list.push_back(p);
  return list;
}

std::vector<const ModPackage*> mod_visible_packages(const ModRuntime* rt) {
  std::vector<const ModPackage*> list = mod_package_list(rt);
  // Either coverage flag keeps the whole list, the built-in package included.
  if (tier2_expose_coverage_mod() || tier2_capture_enabled()) return list;
  std::erase_if(list, [](const ModPackage* p) { return p->engine_owned != 0; });
  return list;
}

std::vector<ModFeatureRef> mod_feature_list(const ModRuntime* rt) {
  std::vector<ModFeatureRef> list;
  for (const ModPackage* p : mod_package_list(rt))
    for (const ModFeature& f : p->features) list.push_back(ModFeatureRef{p, &f});
  return list;
}

ModPackageState* mod_package_state(ModRuntime* rt, const ModPackage& package) {
  // operator[] creates the entry; its first creation through a package pins that package's version
  // as the selected one, which mod_find_package then prefers.
  ModPackageState& s = rt->package_states[package.id];
  if (s.version.empty()) s.version = package.version;
  return &s;
}

ModFeatureState* mod_feature_state(ModRuntime* rt, const ModPackage& package, const std::string& feature_id) {
  // Also creates the feature entry, so even reads through this function grow the selection.
  return &mod_package_state(rt, package)->features[feature_id];
}

ModFeatureRef mod_find_feature_ref(const ModRuntime* rt, std::string_view reference) {
  // Only the first slash splits: "a/b/c" gives package "a" and feature "b/c". "abc" gives package
  // "abc" and feature "abc".
  const size_t slash = reference.find('/');
  const std::string_view package_id = slash == std::string_view::npos ? reference : reference.substr(0, slash);
  const std::string_view feature_id = slash == std::string_view::npos ? reference : reference.substr(slash + 1);
  const ModPackage* p = mod_find_package(rt, package_id);
  const ModFeature* f = p ? mod_package_find_feature(*p, feature_id) : nullptr;
  // A package that is found but lacks the feature still yields an empty reference.
  if (!f) return ModFeatureRef{};
  return ModFeatureRef{p, f};
}

const ModFeature* mod_package_find_feature(const ModPackage& package, std::string_view feature_id) {
  // A linear scan in manifest order; on duplicate ids the first one wins.
  for (const ModFeature& f : package.features)
    if (f.id == feature_id) return &f;
  return nullptr;
}

const ModOption* mod_package_find_option(const ModPackage& package, std::string_view feature_id,
                                         std::string_view option_id) {
  for (const ModOption& o : package.options)
    if (o.feature == feature_id && o.id == option_id) return &o;
  return nullptr;
}

const ModResource* mod_package_find_resource(const ModPackage& package, std::string_view feature_id,
                                             std::string_view resource_id) {
  for (const ModResource& r : package.resources)
    if (r.feature == feature_id && r.id == resource_id) return &r;
  return nullptr;
}

std::string mod_option_current_value(ModRuntime* rt, const ModPackage& package, const std::string& feature_id,
                                     const ModOption& option) {
  // Reading the value creates the package and feature selection entries as a side effect, which is
  // why the record is not const.
  const ModFeatureState* fs = mod_feature_state(rt, package, feature_id);
  const auto it = fs->values.find(option.id);
  return it != fs->values.end() ? it->second : option.default_value;
}

std::string mod_resource_selected_path(ModRuntime* rt, const ModPackage& package, const std::string& feature_id,
                                       const ModResource& resource) {
  if (resource.shared_key.empty()) {
    const ModFeatureState* fs = mod_feature_state(rt, package, feature_id);
    const auto it = fs->resource_paths.find(resource.id);
    // A resource that is not shared reads only its own feature's entry.
    return it != fs->resource_paths.end() ? it->second : std::string();
  }
  // Once a key has a path here, it is returned without looking at the owning features again.
  if (const auto it = rt->shared_resource_paths.find(resource.shared_key); it != rt->shared_resource_paths.end())
    return it->second;
  // Packages are visited in id order and resources in manifest order; empty paths are skipped and
  // the first non-empty one is cached under the key. The scan also creates selection entries for
  // every feature it visits.
  for (const ModPackage* owner : mod_package_list(rt)) {
    for (const ModResource& r : owner->resources) {
      if (r.shared_key != resource.shared_key) continue;
      const ModFeatureState* fs = mod_feature_state(rt, *owner, r.feature);
      const auto it = fs->resource_paths.find(r.id);
      if (it == fs->resource_paths.end() || it->second.empty()) continue;
      rt->shared_resource_paths[resource.shared_key] = it->second;
      return it->second;
    }
  }
  return std::string();
}

bool mod_resource_is_folder(const ModResource& resource) {
  return resource.format == "directory" || resource.format == "folder";
}

std::string mod_feature_label(const ModRuntime* rt, std::string_view reference) {
  const ModFeatureRef ref = mod_find_feature_ref(rt, reference);
  if (!ref.package) return std::string(reference);
  // Example: package "Tools" with features "A" and "B" gives "Tools (A)"; with only "A" it gives
  // "Tools"; an unnamed package gives "A".
  if (ref.package->name.empty()) return ref.feature->name;
  if (ref.package->features.size() == 1) return ref.package->name;
  return ref.package->name + " (" + ref.feature->name + ")";
}

// Only resolved_plan changes; active_plan keeps what the latest commit took.
void mod_reresolve(ModRuntime* rt) { rt->resolved_plan = mod_resolve(rt); }
