// The launcher's provider table over the process-wide mod runtime. Every
// function answers 1 or 0 (a count, or a text for provider_error), catches
// everything and reports it under its own name. A null text or record, or a
// negative index, gives 0 at once and leaves the last error alone; so does an
// unknown package, feature, option or resource (the launcher then shows its
// own sentence).
#include <cstring>
#include <system_error>

#include "base/text_util.h"
#include "mods/mod_commit.h"
#include "mods/mod_install.h"
#include "mods/mod_resolver.h"
#include "mods/mod_runtime.h"
#include "mods/mod_runtime_c.h"
#include "runtime/tier2_coverage.h"

namespace fs = std::filesystem;

namespace {

// Passes the array's own size N along with the text, so every caller fills a fixed char field
// without spelling its length.
template <size_t N>
void put(char (&field)[N], const std::string& text) {
  str_copy_utf8(field, N, text.data(), text.size());
}

// Zeroes the whole record first, so fields not set afterwards read as empty text or 0, and
// counters such as option_count can be summed with += from a known 0.
template <typename Record>
Record* cleared(Record* out) {
  std::memset(out, 0, sizeof *out);
  return out;
}

// Runs one provider call, turning anything thrown into the failure report
// and the neutral answer.
template <typename R, typename F>
R guarded(const char* name, R neutral, F&& body) {
  // mod_runtime() is called inside the try, so a failure while getting the runtime is reported
  // under the same name and also yields the neutral answer.
  try {
    return body(mod_runtime());
  } catch (...) {
    mod_report_current_exception(name);
    return neutral;
  }
}

// An edit went through: the plan follows it and the last error is cleared.
int edited(ModRuntime* rt) {
  // Re-resolving comes first so the plan, and with it every needs_attention and diagnostic the
  // launcher reads next, already reflects the edit.
  mod_reresolve(rt);
  rt->last_error.clear();
  return 1;
}

// Keeps the message for provider_error and answers 0; the plan is not re-resolved here.
int failed(ModRuntime* rt, std::string message) {
  rt->last_error = std::move(message);
  return 0;
}

bool any_feature_on(ModRuntime* rt, const ModPackage& p) {
  bool on = false;
  // The call sits before || so it runs for every feature even after one is on: mod_feature_enabled
  // writes state (it applies the default and, for the built-in package, hands the capture
  // request).
  for (const ModFeature& f : p.features) on = mod_feature_enabled(rt, p, f) || on;  // every one, in order
  return on;
}

// A null feature_id matches every feature of the package, which gives the package-level
// needs_attention.
bool has_diagnostic(const ModPlan& plan, const std::string& package_id, const std::string* feature_id) {
  for (const ModDiagnostic& d : plan.diagnostics)
    if (d.package_id == package_id && (!feature_id || d.feature_id == *feature_id)) return true;
  return false;
}

std::vector<const ModDiagnostic*> diagnostics_of(const ModRuntime* rt, const char* package_id, const char* feature_id) {
  std::vector<const ModDiagnostic*> list;
  for (const ModDiagnostic& d : rt->resolved_plan.diagnostics)
    if (d.package_id == package_id && d.feature_id == feature_id) list.push_back(&d);
  return list;
}

template <typename Item, typename Keep>
const Item* nth(const std::vector<Item>& items, int index, Keep&& keep) {
  for (const Item& item : items)
    if (keep(item) && index-- == 0) return &item;
  return nullptr;
}

ModFeatureRef find_pair(const ModRuntime* rt, const char* package_id, const char* feature_id) {
  const ModPackage* p = mod_find_package(rt, package_id);
  const ModFeature* f = p ? mod_package_find_feature(*p, feature_id) : nullptr;
  // Either both pointers are set or neither, so callers only test ref.package.
  return f ? ModFeatureRef{p, f} : ModFeatureRef{};
}

std::string feature_description(const ModRuntime* rt, const ModFeature& f) {
  std::string text = f.description;
  for (const std::string& reference : f.requirements)
    text += (text.empty() ? "Requires " : " Requires ") + mod_feature_label(rt, reference) + ".";
  return text;
}

// ---- slots ------------------------------------------------------------------

int provider_package_count(void*) {
  return guarded("provider_package_count", 0, [](ModRuntime* rt) { return int(mod_visible_packages(rt).size()); });
}

int provider_package_get(void*, int index, ModPackageInfo* out) {
  if (!out || index < 0) return 0;
  return guarded("provider_package_get", 0, [&](ModRuntime* rt) {
    const std::vector<const ModPackage*> list = mod_visible_packages(rt);
    if (size_t(index) >= list.size()) return 0;
    const ModPackage& p = *list[size_t(index)];
    ModPackageInfo* o = cleared(out);
    put(o->id, p.id);
    put(o->version, p.version);
    put(o->name, p.name);
    put(o->author, p.author);
    put(o->description, p.description);
    put(o->license, p.license);
    o->enabled = any_feature_on(rt, p) ? 1 : 0;
    // Counts only options whose feature exists in this package, so an option naming an unknown
    // feature adds nothing.
    for (const ModOption& opt : p.options) o->option_count += mod_package_find_feature(p, opt.feature) ? 1 : 0;
    o->removable = p.engine_owned ? 0 : 1;
    o->needs_attention = has_diagnostic(rt->resolved_plan, p.id, nullptr) ? 1 : 0;
    // Needs attention wins over Enabled, which wins over Installed.
    put(o->status, o->needs_attention ? "Needs attention" : o->enabled ? "Enabled" : "Installed");
    return 1;
  });
}

// Packages have no options of their own.
int provider_option_get(void*, const char*, int, ModOptionInfo*) { return 0; }
int provider_choice_get(void*, const char*, const char*, int, ModChoiceInfo*) { return 0; }

int provider_version_count(void*, const char* package_id) {
  if (!package_id) return 0;
  return guarded("provider_version_count", 0, [&](ModRuntime* rt) {
    const auto it = rt->packages.find(package_id);
    // Counts every version of the id in the catalog, not just the one in use.
    return it == rt->packages.end() ? 0 : int(it->second.size());
  });
}

int provider_version_get(void*, const char* package_id, int index, ModVersionInfo* out) {
  if (!package_id || !out || index < 0) return 0;
  return guarded("provider_version_get", 0, [&](ModRuntime* rt) {
    const auto it = rt->packages.find(package_id);
    if (it == rt->packages.end() || size_t(index) >= it->second.size()) return 0;
    // The index walks the id's version container in its iteration order; the record is taken from
    // the entry's second member.
    const ModPackage& version = std::next(it->second.begin(), index)->second;
    const ModPackage* in_use = mod_find_package(rt, package_id);
    ModVersionInfo* o = cleared(out);
    put(o->version, version.version);
    // Compares addresses, so in_use holds only when the runtime's current package is this very
    // record, not merely one with equal version text.
    o->in_use = in_use == &version ? 1 : 0;
    // The built-in package cannot be removed at all; the version in use not
    // while one of its features is on.
    o->removable = version.engine_owned || (o->in_use && any_feature_on(rt, version)) ? 0 : 1;
    return 1;
  });
}

int provider_install(void*, const char* archive_path) {
  if (!archive_path) return 0;
  return guarded("provider_install", 0, [&](ModRuntime* rt) {
    std::string id, version, err;
    // The catalog is rescanned before the new version is selected, so the selection names a
    // version the catalog can already find.
    if (!mod_install_archive(rt->mods_dir, archive_path, &id, &version, &err)) return failed(rt, err);
    if (!mod_scan_packages(rt, &err)) return failed(rt, err);
    // Installing also selects the installed version for this package id.
    rt->package_states[id].version = version;
    return edited(rt);
  });
}

int provider_remove(void*, const char* package_id, const char* version) {
  if (!package_id || !version) return 0;
  return guarded("provider_remove", 0, [&](ModRuntime* rt) {
    if (const ModPackage* in_use = mod_find_package(rt, package_id)) {
      // The built-in package answers 0 with no message; the launcher shows its own sentence.
      if (in_use->engine_owned) return 0;
      // Only the version in use is protected, and only while a feature is on; any other version
      // may be removed at once.
      if (in_use->version == version && any_feature_on(rt, *in_use))
        return failed(rt, "Disable this package's features before removing it.");
    }
    // Only a version the catalog lists, and only its own folder: a real
    // folder directly below packages/<id>, itself a real folder.
    const ModPackage* target = mod_find_package_version(rt, package_id, version);
    if (!target) return failed(rt, "Cannot remove package version.");
    const fs::path id_folder = rt->mods_dir / "packages" / target->id;
    const fs::path folder = target->install_folder;
    std::error_code ec;
    // symlink_status does not follow links, so a link at packages/<id> or at the version folder
    // fails the directory test; the folder must also be named exactly by the version text.
    const bool in_place = folder.parent_path() == id_folder && folder.filename() == target->version &&
                          fs::symlink_status(id_folder, ec).type() == fs::file_type::directory &&
                          fs::symlink_status(folder, ec).type() == fs::file_type::directory;
    if (!in_place) return failed(rt, "Cannot remove package version.");
    // remove_all answers the count of entries it removed; the error code is checked first.
    const uintmax_t removed = fs::remove_all(folder, ec);
    if (ec) {
      // Partly removed: the catalog must not keep what is gone.
      std::string ignored;
      (void)mod_scan_packages(rt, &ignored);
      mod_reresolve(rt);
      return failed(rt, "Cannot remove package version.");
    }
    // Nothing was removed, so the version is reported as not removable rather than as gone.
    if (removed == 0) return failed(rt, "Cannot remove package version.");
    std::string err;
    if (!mod_scan_packages(rt, &err)) return failed(rt, err);
    return edited(rt);
  });
}

int provider_enable(void*, const char* package_id, int enabled) {
  if (!package_id) return 0;
  return guarded("provider_enable", 0, [&](ModRuntime* rt) {
    const ModPackage* p = mod_find_package(rt, package_id);
    if (!p) return 0;
    for (const ModFeature& f : p->features) {
      // Enabling follows requirements and turns off other features that share a trusted plugin;
      // disabling touches only this package's features.
      if (enabled) mod_feature_enable_with_requirements(rt, *p, f, 0);
      else mod_feature_set_enabled(rt, *p, f, false);
    }
    // Pruning after the loop turns off features, in any package, whose installed requirements are
    // now off.
    mod_feature_prune(rt);
    return edited(rt);
  });
}

int provider_select(void*, const char* package_id, const char* version) {
  if (!package_id || !version) return 0;
  return guarded("provider_select", 0, [&](ModRuntime* rt) {
    if (!mod_find_package_version(rt, package_id, version)) return failed(rt, "Unknown package version.");
    // Only the version text is kept per package id; feature states are not touched.
    rt->package_states[package_id].version = version;
    return edited(rt);
  });
}

int provider_set_option(void*, const char*, const char*, const char*) {
  // Every argument is ignored; the call always sets the sentence and answers 0.
  return guarded("provider_set_option", 0, [](ModRuntime* rt) {
    return failed(rt, "Package-level options are not used; edit the feature.");
  });
}

int provider_commit(void*, const char* rom_path) {
  return guarded("provider_commit", 0,
                 [&](ModRuntime* rt) { return mod_runtime_commit(rt, rom_path ? rom_path : "", nullptr) ? 1 : 0; });
}

const char* provider_error(void*) {
  // The pointer is into last_error's storage, so it is valid until the next call that changes or
  // clears last_error.
  return guarded<const char*>("provider_error", nullptr, [](ModRuntime* rt) { return rt->last_error.c_str(); });
}

int provider_feature_count(void*) {
  return guarded("provider_feature_count", 0, [](ModRuntime* rt) { return int(mod_feature_list(rt).size()); });
}

int provider_feature_get(void*, int index, ModFeatureInfo* out) {
  if (!out || index < 0) return 0;
  return guarded("provider_feature_get", 0, [&](ModRuntime* rt) {
    const std::vector<ModFeatureRef> list = mod_feature_list(rt);
    if (size_t(index) >= list.size()) return 0;
    const ModPackage& p = *list[size_t(index)].package;
    const ModFeature& f = *list[size_t(index)].feature;
    ModFeatureInfo* o = cleared(out);
    put(o->feature_id, f.id);
    put(o->package_id, p.id);
    put(o->package_version, p.version);
    put(o->package_name, p.name);
    put(o->name, f.name);
    put(o->author, p.author);
    put(o->description, feature_description(rt, f));
    put(o->group, f.group);
    o->enabled = mod_feature_enabled(rt, p, f) ? 1 : 0;
    // Counts by feature id, unlike the package count, which tests that the option's feature
    // exists.
    for (const ModOption& opt : p.options) o->option_count += opt.feature == f.id ? 1 : 0;
    o->needs_attention = has_diagnostic(rt->resolved_plan, p.id, &f.id) ? 1 : 0;
    if (p.engine_owned) {
      // The built-in package shows the capture state with its source, e.g. "Capturing (<source>)",
      // and is gated while the coverage mod is not exposed.
      put(o->status, std::string(o->enabled ? "Capturing" : "Disabled") + " (" + tier2_capture_source() + ")");
      o->gated = tier2_expose_coverage_mod() ? 0 : 1;
    } else {
      put(o->status, o->needs_attention ? "Needs attention" : o->enabled ? "Enabled" : "Disabled");
    }
    o->tag = f.experimental ? 1 : 0;
    return 1;
  });
}

int provider_feature_option_get(void*, const char* package_id, const char* feature_id, int index, ModOptionInfo* out) {
  if (!package_id || !feature_id || !out || index < 0) return 0;
  return guarded("provider_feature_option_get", 0, [&](ModRuntime* rt) {
    const ModFeatureRef ref = find_pair(rt, package_id, feature_id);
    if (!ref.package) return 0;
    const ModOption* opt =
        nth(ref.package->options, index, [&](const ModOption& o) { return o.feature == ref.feature->id; });
    if (!opt) return 0;
    ModOptionInfo* o = cleared(out);
    put(o->id, opt->id);
    put(o->label, opt->label);
    put(o->description, opt->description);
    put(o->group, opt->group);
    put(o->value, mod_option_current_value(rt, *ref.package, ref.feature->id, *opt));
    put(o->default_value, opt->default_value);
    // Boolean maps to 0 and choice to 1; any other stored type, integer included, reports as 2.
    o->type = opt->type == kModOptionBoolean ? 0 : opt->type == kModOptionChoice ? 1 : 2;
    o->min = opt->min;
    o->max = opt->max;
    o->step = opt->step;
    o->choice_count = int32_t(opt->choices.size());
    return 1;
  });
}

int provider_feature_choice_get(void*, const char* package_id, const char* feature_id, const char* option_id,
                                int index, ModChoiceInfo* out) {
  if (!package_id || !feature_id || !option_id || !out || index < 0) return 0;
  return guarded("provider_feature_choice_get", 0, [&](ModRuntime* rt) {
    const ModFeatureRef ref = find_pair(rt, package_id, feature_id);
    const ModOption* opt = ref.package ? mod_package_find_option(*ref.package, feature_id, option_id) : nullptr;
    // The index goes straight into the option's choices; past the end answers 0.
    if (!opt || size_t(index) >= opt->choices.size()) return 0;
    ModChoiceInfo* o = cleared(out);
    put(o->value, opt->choices[size_t(index)].value);
    put(o->label, opt->choices[size_t(index)].label);
    return 1;
  });
}

int provider_feature_enable(void*, const char* package_id, const char* feature_id, int enabled) {
  if (!package_id || !feature_id) return 0;
  return guarded("provider_feature_enable", 0, [&](ModRuntime* rt) {
    const ModFeatureRef ref = find_pair(rt, package_id, feature_id);
    if (!ref.package) return 0;
    if (enabled) mod_feature_enable_with_requirements(rt, *ref.package, *ref.feature, 0);
    else mod_feature_set_enabled(rt, *ref.package, *ref.feature, false);
    mod_feature_prune(rt);
    return edited(rt);
  });
}

int provider_feature_set_option(void*, const char* package_id, const char* feature_id, const char* option_id,
                                const char* value) {
  if (!package_id || !feature_id || !option_id || !value) return 0;
  return guarded("provider_feature_set_option", 0, [&](ModRuntime* rt) {
    const ModFeatureRef ref = find_pair(rt, package_id, feature_id);
    const ModOption* opt = ref.package ? mod_package_find_option(*ref.package, feature_id, option_id) : nullptr;
    if (!opt) return 0;
    std::string err;
    // The value is checked by the same rule as manifest defaults; a failure keeps the sentence,
    // e.g. "<label> is outside its allowed range".
    if (!mod_check_option_value(*opt, value, &err)) return failed(rt, err);
    // Stores the text as given under the option id, in the state of this package and feature.
    mod_feature_state(rt, *ref.package, ref.feature->id)->values[opt->id] = value;
    return edited(rt);
  });
}

int provider_diagnostic_count(void*, const char* package_id, const char* feature_id) {
  if (!package_id || !feature_id) return 0;
  return guarded("provider_diagnostic_count", 0,
                 [&](ModRuntime* rt) { return int(diagnostics_of(rt, package_id, feature_id).size()); });
}

int provider_diagnostic_get(void*, const char* package_id, const char* feature_id, int index, ModDiagnosticInfo* out) {
  if (!package_id || !feature_id || !out || index < 0) return 0;
  return guarded("provider_diagnostic_get", 0, [&](ModRuntime* rt) {
    const std::vector<const ModDiagnostic*> list = diagnostics_of(rt, package_id, feature_id);
    if (size_t(index) >= list.size()) return 0;
    const ModDiagnostic& d = *list[size_t(index)];
    ModDiagnosticInfo* o = cleared(out);
    // Every diagnostic is reported with severity 2, and its code travels in the resource field.
    o->severity = 2;
    put(o->resource, d.code);
    put(o->message, d.message);
    put(o->related_package, d.related_package_id);
    put(o->related_feature, d.related_feature_id);
    return 1;
  });
}

int provider_feature_resource_count(void*, const char* package_id, const char* feature_id) {
  if (!package_id || !feature_id) return 0;
  return guarded("provider_feature_resource_count", 0, [&](ModRuntime* rt) {
    const ModFeatureRef ref = find_pair(rt, package_id, feature_id);
    if (!ref.package) return 0;
    int n = 0;
    for (const ModResource& r : ref.package->resources) n += r.feature == ref.feature->id ? 1 : 0;
    return n;
  });
}

int provider_feature_resource_get(void*, const char* package_id, const char* feature_id, int index,
                                  ModResourceInfo* out) {
  if (!package_id || !feature_id || !out || index < 0) return 0;
  return guarded("provider_feature_resource_get", 0, [&](ModRuntime* rt) {
    const ModFeatureRef ref = find_pair(rt, package_id, feature_id);
    if (!ref.package) return 0;
    const ModResource* r =
        nth(ref.package->resources, index, [&](const ModResource& x) { return x.feature == ref.feature->id; });
    if (!r) return 0;
    const std::string path = mod_resource_selected_path(rt, *ref.package, ref.feature->id, *r);
    std::string status;
    // The satisfied flag and the status sentence come from one check of the selected path.
    const bool satisfied = mod_resource_status(*r, path, &status);
    ModResourceInfo* o = cleared(out);
    put(o->id, r->id);
    put(o->label, r->label);
    put(o->description, r->description);
    put(o->path, path);
    put(o->status, status);
    put(o->file_patterns, r->file_patterns);
    put(o->file_description, r->file_description);
    o->required = r->required ? 1 : 0;
    o->satisfied = satisfied ? 1 : 0;
    put(o->kind, r->format);
    return 1;
  });
}

int provider_feature_resource_set_path(void*, const char* package_id, const char* feature_id,
                                       const char* resource_id, const char* path) {
  if (!package_id || !feature_id || !resource_id || !path) return 0;
  return guarded("provider_feature_resource_set_path", 0, [&](ModRuntime* rt) {
    const ModFeatureRef ref = find_pair(rt, package_id, feature_id);
    const ModResource* r = ref.package ? mod_package_find_resource(*ref.package, feature_id, resource_id) : nullptr;
    if (!r) return 0;
    // A shared key stores one path for every resource with that key, in any package; otherwise the
    // path belongs to this feature alone. The path is not checked here; mod_resource_status checks
    // it when read or resolved.
    if (!r->shared_key.empty()) rt->shared_resource_paths[r->shared_key] = path;
    else mod_feature_state(rt, *ref.package, ref.feature->id)->resource_paths[r->id] = path;
    return edited(rt);
  });
}

// Packages left out of the catalog, so the player sees them and can act.
int load_error_count(void*) {
  return guarded("load_error_count", 0, [](ModRuntime* rt) { return int(rt->load_errors.size()); });
}

int load_error_get(void*, int index, ModDiagnosticInfo* out) {
  if (!out || index < 0) return 0;
  return guarded("load_error_get", 0, [&](ModRuntime* rt) {
    if (size_t(index) >= rt->load_errors.size()) return 0;
    const ModLoadError& e = rt->load_errors[size_t(index)];
    ModDiagnosticInfo* o = cleared(out);
    // A load error fills only severity, folder (in the resource field) and message; the rest stays
    // zero from cleared().
    o->severity = 2;
    put(o->resource, e.folder);
    put(o->message, e.message);
    return 1;
  });
}

// Filled by position, so the order must follow the fields of ModLauncherProvider; null entries and
// 0 flags mark slots this provider does not offer.
const ModLauncherProvider kProvider = {
    nullptr,
    provider_package_count,
    provider_package_get,
    provider_option_get,
    provider_choice_get,
    provider_version_count,
    provider_version_get,
    provider_install,
    provider_remove,
    provider_enable,
    provider_select,
    provider_set_option,
    provider_commit,
    provider_error,
    provider_feature_count,
    provider_feature_get,
    provider_feature_option_get,
    provider_feature_choice_get,
    provider_feature_enable,
    provider_feature_set_option,
    provider_diagnostic_count,
    provider_diagnostic_get,
    ".snesmod",
    "Corvelquin mod package (.snesmod)",
    nullptr,  // apply_lobby_mods
    provider_feature_resource_count,
    provider_feature_resource_get,
    provider_feature_resource_set_path,
    load_error_count,
    load_error_get,
    0,  // restricted_mode
    0,  // async_prepare
    nullptr,  // prepare_query
    nullptr,  // prepare_begin
    nullptr,  // set_quick_mod
    nullptr,  // prepare_with_progress
    nullptr,  // import_content
};

}  // namespace

// Returns the address of one table with static storage, valid for the whole run.
const ModLauncherProvider* mod_launcher_provider(void) { return &kProvider; }
