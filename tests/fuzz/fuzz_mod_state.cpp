// Fuzzes the state.toml reader. Whatever it reads, the writer's text for it
// must read back to the very same text (so a saved selection survives every
// later start unchanged), and every feature read back counts as set.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "mods/mod_runtime.h"
#include "mods/mod_state.h"

namespace {

// A catalog with one package, for sections that name a resource without its feature.
ModRuntime* runtime_with_catalog() {
  static ModRuntime rt = [] {
    ModRuntime r;
    ModPackage p;
    p.id = "p";
    p.version = "1";
    for (const char* f : {"f", "g"}) {
      ModFeature feature;
      feature.id = f;
      p.features.push_back(feature);
      ModResource res;
      res.feature = f;
      res.id = std::string("r") + f;
      p.resources.push_back(res);
    }
    p.resources.push_back(ModResource{});
    p.resources.back().feature = "g";
    p.resources.back().id = "r";
    r.packages["p"]["1"] = p;
    return r;
  }();
  return &rt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ModRuntime* rt = runtime_with_catalog();
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  mod_state_read_stream(rt, in);
  const std::string text = mod_state_text(rt);
  std::istringstream again(text);
  mod_state_read_stream(rt, again);
  if (mod_state_text(rt) != text) std::abort();
  for (const auto& [id, package] : rt->package_states)
    for (const auto& [feature_id, feature] : package.features)
      if (!feature.enabled_set) std::abort();
  return 0;
}
