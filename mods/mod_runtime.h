// The mod runtime: the one record that holds everything the mod system knows
// while the program runs (the catalog target, the installed packages with
// the built-in diagnostics package, the player's selection, the resolved and
// the committed plan, the last error), the scan of the packages folder and
// the lookups the rest of the mod system shares.
//
// Folders: <mods>/packages/<id>/<version>/manifest.toml for each installed
// version, <mods>/state.toml for the selection.
//
// Maps order ids byte-wise and versions by mod_version_less (numeric parts
// as numbers). Everything runs on the main thread; only the construction of
// the process-wide record is thread-safe.
#pragma once
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "mods/mod_manifest.h"
#include "mods/mod_state.h"

// The built-in package that switches coverage capture.
constexpr const char* kModCoverageVersion = "1.0.0";
constexpr const char* kModCoverageFeatureId = "capture";

struct ModDiagnostic {
  std::string package_id;  // the feature the diagnostic belongs to
  std::string feature_id;
  std::string related_package_id;  // the other feature involved; "" when none
  std::string related_feature_id;
  // "requires:<reference>", "resource:<id>", "plugin:<id>" or "target:<game id>"
  std::string code;
  std::string message;  // the sentence the player sees
};

struct ModResolvedPlugin {
  std::string plugin_id;
  std::string package_id;
  std::string feature_id;
  void (*activate)(void);
};

// The result of a resolve. Every diagnostic is an error that blocks a commit.
struct ModPlan {
  bool ok = true;  // no diagnostics
  std::vector<ModDiagnostic> diagnostics;  // in the order found
  std::vector<ModResolvedPlugin> plugins;  // ordered by plugin id
};

// A version folder that could not be taken into the catalog. The other
// packages load; the launcher lists these so the player can mend or remove them.
struct ModLoadError {
  std::string folder;   // the version (or package) folder, UTF-8
  std::string message;  // why
};

struct ModRuntime {
  std::filesystem::path mods_dir;
  std::string game_id;
  std::string rom_sha256;  // 64 lower-case hex digits
  // id -> version -> package, every installed version plus the built-in
  // package; versions in mod_version_less order, the newest last
  std::map<std::string, std::map<std::string, ModPackage, ModVersionLess>> packages;
  std::vector<ModLoadError> load_errors;  // of the latest scan
  std::map<std::string, ModPackageState> package_states;  // the selection
  std::map<std::string, std::string> shared_resource_paths;
  ModPlan resolved_plan;  // latest resolve
  ModPlan active_plan;    // taken by the latest successful commit
  std::string last_error;  // "" after every success
  bool initialized = false;
};

struct ModFeatureRef {
  const ModPackage* package = nullptr;
  const ModFeature* feature = nullptr;
};

// The process-wide record, made on first use.
ModRuntime* mod_runtime(void);

// Starts `rt` afresh for one catalog target: scan, read state.toml, resolve,
// register the package variants, then `initialized`. False with the reason in
// `err` (optional) and in `last_error`; the record then stays not initialised
// (no mods). Also removes install folders that a crashed install left behind.
bool mod_runtime_initialize(ModRuntime* rt, const std::filesystem::path& mods_dir, std::string_view game_id,
                            std::string_view rom_sha256, std::string* err);

// Rebuilds `packages` (and `load_errors`) from the packages folder, then adds
// the built-in package. A version folder that cannot be taken (its manifest
// does not parse, names another id or version, or takes the built-in id) is
// left out and listed in `load_errors`. False ("cannot create mods
// directory: ..." or "cannot scan mods directory: ...") only when the
// packages folder itself cannot be made or listed.
bool mod_scan_packages(ModRuntime* rt, std::string* err);

// Removes ".staging-*" folders in the mods folder that an install left behind
// when it was stopped; folders a running install holds are kept.
void mod_sweep_staging(const std::filesystem::path& mods_dir);

// The version in use of a package: the selected version when it is installed,
// else the greatest installed version (mod_version_less: 1.10.0 after
// 1.9.0). Null when none. Never
// creates a selection entry.
const ModPackage* mod_find_package(const ModRuntime* rt, std::string_view id);
const ModPackage* mod_find_package_version(const ModRuntime* rt, std::string_view id, std::string_view version);
// The version in use of every package, in id order.
std::vector<const ModPackage*> mod_package_list(const ModRuntime* rt);
// mod_package_list without the built-in package unless coverage capture is on
// or the coverage package is exposed.
std::vector<const ModPackage*> mod_visible_packages(const ModRuntime* rt);
// Every feature of every package in use (the built-in one included).
std::vector<ModFeatureRef> mod_feature_list(const ModRuntime* rt);

// The selection entries, created on first use; an empty version becomes the
// package's own.
ModPackageState* mod_package_state(ModRuntime* rt, const ModPackage& package);
ModFeatureState* mod_feature_state(ModRuntime* rt, const ModPackage& package, const std::string& feature_id);

// "package/feature" (without "/": both are the whole text); both null when
// either is missing.
ModFeatureRef mod_find_feature_ref(const ModRuntime* rt, std::string_view reference);
const ModFeature* mod_package_find_feature(const ModPackage& package, std::string_view feature_id);
const ModOption* mod_package_find_option(const ModPackage& package, std::string_view feature_id,
                                         std::string_view option_id);
const ModResource* mod_package_find_resource(const ModPackage& package, std::string_view feature_id,
                                             std::string_view resource_id);

// The saved value of the option, else its default.
std::string mod_option_current_value(ModRuntime* rt, const ModPackage& package, const std::string& feature_id,
                                     const ModOption& option);
// The path chosen for a resource ("" when none). A shared resource takes the
// path saved under its key, else the first one chosen for the same key in any
// package in use (then remembered under the key).
std::string mod_resource_selected_path(ModRuntime* rt, const ModPackage& package, const std::string& feature_id,
                                       const ModResource& resource);
bool mod_resource_is_folder(const ModResource& resource);
// How messages name a feature reference: the package name, with the feature
// name in parentheses when the package has several features; the feature name
// for a package without a name; the reference itself when it does not resolve.
std::string mod_feature_label(const ModRuntime* rt, std::string_view reference);

// resolved_plan = a fresh resolve.
void mod_reresolve(ModRuntime* rt);
