// Fuzzes the manifest.toml reader. A manifest it accepts must hold what the
// rest of the mod system relies on: a valid id, a version that is one safe
// folder name, and features, options and resources with valid ids.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "mods/mod_manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  ModPackage pkg;
  std::string err;
  if (!mod_parse_manifest_stream(in, &pkg, &err)) {
    if (err.empty()) std::abort();
    return 0;
  }
  if (pkg.format_version != 1 || !mod_valid_id(pkg.id) || !mod_valid_version(pkg.version) || pkg.targets.empty() ||
      pkg.features.empty())
    std::abort();
  for (const ModFeature& f : pkg.features)
    if (!mod_valid_id(f.id)) std::abort();
  for (const ModOption& o : pkg.options)
    if (!mod_valid_id(o.id) || !mod_check_option_value(o, o.default_value, nullptr)) std::abort();
  for (const ModResource& r : pkg.resources)
    if (!mod_valid_id(r.id)) std::abort();
  for (const ModVariant& v : pkg.variants)
    if (v.boot_pokes.size() > 8 || v.boot_entry >= 0x1000000 || v.selector_wram_offset >= 0x20000) std::abort();
  return 0;
}
