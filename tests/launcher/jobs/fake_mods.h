// A mod provider table for tests of the launcher's mod pages: features,
// packages, options and files kept in vectors, every call logged, and
// failures injected per call (a feature that refuses to switch, a refused
// option value, an install that fails) with the provider's sentence.
#pragma once
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "mods/mod_launcher_provider.h"

namespace fake_mods {

// N comes from the array's type. snprintf cuts the text to N - 1 characters and always terminates,
// so a long name is truncated, never overrun.
template <size_t N>
void put(char (&field)[N], const std::string& text) {
  std::snprintf(field, N, "%s", text.c_str());
}

// The record starts value-initialised, so any field not set here is zero or empty.
inline ModFeatureInfo feature(const std::string& package, const std::string& id, const std::string& name,
                              int enabled = 0, const std::string& group = "") {
  ModFeatureInfo f{};
  put(f.package_id, package);
  put(f.feature_id, id);
  put(f.name, name);
  put(f.group, group);
  f.enabled = enabled;
  return f;
}

// `satisfied` follows from the arguments. A required resource with no path gives 0, and one that
// is not required gives 1 whether or not a path is given.
inline ModResourceInfo resource(const std::string& id, const std::string& label, int required,
                                const std::string& path = "", const std::string& kind = "") {
  ModResourceInfo r{};
  put(r.id, id);
  put(r.label, label);
  put(r.path, path);
  put(r.kind, kind);
  r.required = required;
  r.satisfied = !path.empty() || !required;
  return r;
}

// max is 100 and step 1 for every option built here. Other numeric fields stay zero.
inline ModOptionInfo option(const std::string& id, const std::string& label, int type, const std::string& value) {
  ModOptionInfo o{};
  put(o.id, id);
  put(o.label, label);
  put(o.value, value);
  o.type = type;
  o.max = 100;
  o.step = 1;
  return o;
}

// An installed package the player may remove, with no feature switched on.
inline ModPackageInfo removable_package(const std::string& id, const std::string& name, const std::string& version) {
  // Only the id, name, version and removable flag are set, so every feature-related field stays
  // zero.
  ModPackageInfo p{};
  put(p.id, id);
  put(p.name, name);
  put(p.version, version);
  p.removable = 1;
  return p;
}

// The state behind the table below. The getters read these vectors, and the changing calls log
// through answer() before touching them.
struct Fake {
  std::vector<ModFeatureInfo> features;
  std::vector<ModPackageInfo> packages;
  std::vector<ModResourceInfo> resources;  // of every feature
  std::vector<ModOptionInfo> options;      // of every feature
  std::vector<ModChoiceInfo> choices;      // of every choice option
  std::vector<std::string> calls;          // "enable pkg/feat 0", "option pkg/feat/id=v", ...
  std::string error;                       // what provider_error answers
  // A prefix of the call strings in `calls`: "enable pkg/" refuses "enable pkg/feat 1" and "enable
  // pkg/feat 0" alike.
  std::string refuse;                      // a call that begins with this fails with `refusal`
  std::string refusal;

  // The call is logged even when refused. rfind(refuse, 0) == 0 tests for a prefix. A refusal sets
  // `error` to `refusal` for provider_error, and a success clears it.
  bool answer(const std::string& call) {
    calls.push_back(call);
    if (!refuse.empty() && call.rfind(refuse, 0) == 0) {
      error = refusal;
      return false;
    }
    error.clear();
    return true;
  }
  // The first feature matching both package and id, or nullptr.
  ModFeatureInfo* find(const char* package, const char* id) {
    for (ModFeatureInfo& f : features)
      if (!std::strcmp(f.package_id, package) && !std::strcmp(f.feature_id, id)) return &f;
    return nullptr;
  }
};

// `context` is the Fake that table() stored, so every callback reaches the same state.
inline Fake* of(void* context) { return static_cast<Fake*>(context); }

// Getters answer 0 for an index outside their vector, leaving *out unwritten, and log nothing.
// Every changing call goes through answer() first and changes nothing when refused.
inline ModLauncherProvider table(Fake* fake) {
  ModLauncherProvider p{};
  p.context = fake;
  p.provider_error = [](void* c) { return of(c)->error.c_str(); };
  p.provider_feature_count = [](void* c) { return int(of(c)->features.size()); };
  p.provider_feature_get = [](void* c, int i, ModFeatureInfo* out) {
    if (i < 0 || size_t(i) >= of(c)->features.size()) return 0;
    *out = of(c)->features[size_t(i)];
    return 1;
  };
  p.provider_feature_enable = [](void* c, const char* package, const char* id, int on) {
    // An unknown feature is still logged and answered with 1. Only a known one has its `enabled`
    // changed.
    if (!of(c)->answer("enable " + std::string(package) + "/" + id + " " + std::to_string(on))) return 0;
    if (ModFeatureInfo* f = of(c)->find(package, id)) f->enabled = on;
    return 1;
  };
  // Package and feature are ignored, so every feature sees the same options, and likewise the same
  // choices and resources below.
  p.provider_feature_option_get = [](void* c, const char*, const char*, int i, ModOptionInfo* out) {
    if (i < 0 || size_t(i) >= of(c)->options.size()) return 0;
    *out = of(c)->options[size_t(i)];
    return 1;
  };
  p.provider_feature_choice_get = [](void* c, const char*, const char*, const char*, int i, ModChoiceInfo* out) {
    if (i < 0 || size_t(i) >= of(c)->choices.size()) return 0;
    *out = of(c)->choices[size_t(i)];
    return 1;
  };
  p.provider_feature_set_option = [](void* c, const char* package, const char* id, const char* option,
                                     const char* value) {
    if (!of(c)->answer("option " + std::string(package) + "/" + id + "/" + option + "=" + value)) return 0;
    // Every option with that id takes the value. The list is shared, so this spans all features.
    for (ModOptionInfo& o : of(c)->options)
      if (!std::strcmp(o.id, option)) put(o.value, value);
    return 1;
  };
  p.provider_set_option = [](void* c, const char* package, const char* option, const char* value) {
    // This and the install, remove, select and package-enable calls only log and answer. No vector
    // changes, so `packages` stays the same after an install or a removal.
    return int(of(c)->answer("package option " + std::string(package) + "/" + option + "=" + value));
  };
  p.provider_install = [](void* c, const char* path) { return int(of(c)->answer("install " + std::string(path))); };
  p.provider_remove = [](void* c, const char* package, const char* version) {
    return int(of(c)->answer("remove " + std::string(package) + " " + version));
  };
  p.provider_select = [](void* c, const char* package, const char* version) {
    return int(of(c)->answer("select " + std::string(package) + " " + version));
  };
  p.provider_enable = [](void* c, const char* package, int on) {
    return int(of(c)->answer("package " + std::string(package) + " " + std::to_string(on)));
  };
  p.provider_package_count = [](void* c) { return int(of(c)->packages.size()); };
  p.provider_package_get = [](void* c, int i, ModPackageInfo* out) {
    if (i < 0 || size_t(i) >= of(c)->packages.size()) return 0;
    *out = of(c)->packages[size_t(i)];
    return 1;
  };
  p.provider_feature_resource_count = [](void* c, const char*, const char*) { return int(of(c)->resources.size()); };
  p.provider_feature_resource_get = [](void* c, const char*, const char*, int i, ModResourceInfo* out) {
    if (i < 0 || size_t(i) >= of(c)->resources.size()) return 0;
    *out = of(c)->resources[size_t(i)];
    return 1;
  };
  p.provider_feature_resource_set_path = [](void* c, const char* package, const char* id, const char* resource,
                                            const char* path) {
    // Every resource with that id takes the path and counts as satisfied from then on.
    if (!of(c)->answer("path " + std::string(package) + "/" + id + "/" + resource + "=" + path)) return 0;
    for (ModResourceInfo& r : of(c)->resources)
      if (!std::strcmp(r.id, resource)) {
        put(r.path, path);
        r.satisfied = 1;
      }
    return 1;
  };
  // Fixed strings the table hands out for every Fake.
  p.archive_extension = ".snesmod";
  p.archive_filter_label = "Mod package (.snesmod)";
  return p;
}

}  // namespace fake_mods
