#include "mods/mod_commit.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/host_log.h"
#include "base/text_util.h"
#include "core/chips/msu1/msu1.h"
#include "mods/mod_install.h"
#include "mods/mod_resolver.h"
#include "runtime/variants.h"

namespace {

constexpr const char kMsu1PackIdentity[] = "snes.msu1.pack";

bool fail(std::string* err, std::string message) {
  if (err) *err = std::move(message);
  return false;
}

// Whether a feature of an installed package (not the built-in diagnostics)
// is on: only those change the game.
bool any_package_feature_on(ModRuntime* rt) {
  for (const ModFeatureRef& ref : mod_feature_list(rt))
    if (!ref.package->engine_owned && mod_feature_enabled(rt, *ref.package, *ref.feature)) return true;
  return false;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// 64 hex digits (either case) into 32 bytes; false, with `out` partly
// written, at the first character that is no hex digit.
bool decode_sha256(const std::string& hex, uint8_t* out) {
  if (hex.size() != 64) return false;
  for (size_t i = 0; i < 32; ++i) {
    const int hi = hex_value(hex[2 * i]), lo = hex_value(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    out[i] = uint8_t(hi << 4 | lo);
  }
  return true;
}

// Copies a text that must arrive whole: ids, folders and paths that a cut
// would turn into another one.
template <size_t N>
bool copy_whole(char (&field)[N], const std::string& text) {
  if (text.size() >= N || std::memchr(text.data(), '\0', text.size())) return false;
  std::memcpy(field, text.c_str(), text.size() + 1);
  return true;
}

// The registration record of one package variant. False (with the field that
// did not fit) when the variant cannot be registered without cutting a text
// that names something.
bool fill_variant(const ModPackage& p, const ModVariant& v, VariantRecord* rec, const char** too_long) {
  *rec = VariantRecord{};
  std::string patch_path;
  const ModPatch* patch = nullptr;
  if (!v.patch.empty()) {
    for (const ModPatch& pt : p.patches)
      if (pt.feature == v.feature && pt.id == v.patch) {
        patch = &pt;
        break;
      }
    if (patch) {
      patch_path = p.install_folder.string();
      if (!patch_path.empty() && patch_path.back() != '/') patch_path += '/';
      patch_path += patch->file;
    }
  }
  const struct {
    const char* name;
    bool ok;
  } texts[] = {
      {"id", copy_whole(rec->id, v.id)},
      {"module", copy_whole(rec->module, v.module)},
      {"save namespace", copy_whole(rec->save_namespace, v.save_namespace)},
      {"selector group", copy_whole(rec->selector_group, v.selector_group)},
      {"package id", copy_whole(rec->package_id, p.id)},
      {"feature id", copy_whole(rec->feature_id, v.feature)},
      {"source ROM id", copy_whole(rec->source_rom_id, v.source_rom)},
      {"patch path", copy_whole(rec->patch_path, patch_path)},
  };
  for (const auto& t : texts) {
    if (t.ok) continue;
    *too_long = t.name;
    return false;
  }
  // Only the shown name may be cut.
  str_copy_utf8(rec->display_name, sizeof rec->display_name, v.display_name.data(), v.display_name.size());

  rec->selector_order = int32_t(v.selector_order);
  rec->selector_wram_present = v.has_selector_wram;
  rec->selector_wram_offset = v.selector_wram_offset;
  rec->selector_wram_value = v.selector_wram_value;
  if (!v.source_rom.empty())
    if (const ModResource* r = mod_package_find_resource(p, v.feature, v.source_rom))
      rec->source_rom_sha256_present = decode_sha256(r->sha256, rec->source_rom_sha256) ? 1 : 0;
  if (patch) rec->patch_target_sha256_present = decode_sha256(patch->target_sha256, rec->patch_target_sha256) ? 1 : 0;
  const size_t pokes = std::min<size_t>(v.boot_pokes.size(), kVariantMaxBootPokes);
  for (size_t i = 0; i < pokes; ++i) {
    rec->boot_pokes[i].address = v.boot_pokes[i].address;
    rec->boot_pokes[i].value = v.boot_pokes[i].value;
  }
  rec->poke_count = uint32_t(pokes);
  rec->boot_entry = v.boot_entry;
  return true;
}

}  // namespace

bool mod_runtime_commit(ModRuntime* rt, const std::string& rom_path, std::string* err) {
  if (!rt->initialized) return true;
  auto failed = [&](const std::string& message) {
    rt->last_error = message;
    return fail(err, message);
  };
  bool other_rom = false;
  if (!rom_path.empty()) {
    std::string digest, why;
    if (!mod_sha256_file_hex(rom_path, &digest, &why)) return failed(why);
    other_rom = digest != rt->rom_sha256;
    // A ROM the player named on the command line plays even when it is not
    // the expected dump; mods made for the expected dump must not touch it.
    if (other_rom && any_package_feature_on(rt))
      return failed("The selected ROM does not match this mod catalog target.");
  }
  mod_reresolve(rt);
  if (!rt->resolved_plan.ok) return failed("Resolve the highlighted mod conflicts before Play.");
  std::string why;
  if (!mod_state_write(rt, &why)) return failed(why);
  rt->active_plan = rt->resolved_plan;
  if (!mod_apply_msu1_resources(rt, &why)) return failed(why);
  if (other_rom) {
    host_say(stderr, "mods: the ROM is not this mod catalog's target; no mod feature is on, so it plays without mods\n");
    recomp_variant_drop_packages();
  } else {
    mod_build_variant_catalog(rt);
  }
  rt->last_error.clear();
  return true;
}

bool mod_apply_msu1_resources(ModRuntime* rt, std::string* err) {
  std::string folder;
  for (const ModPackage* p : mod_package_list(rt)) {
    for (const ModFeature& f : p->features) {
      if (!mod_feature_enabled(rt, *p, f)) continue;
      for (const ModResource& r : p->resources) {
        if (r.feature != f.id || r.identity != kMsu1PackIdentity) continue;
        const std::string path = mod_resource_selected_path(rt, *p, f.id, r);
        std::string status;
        if (!mod_resource_status(r, path, &status)) return fail(err, status);
        if (folder.empty()) folder = path;
      }
    }
  }
  // Handed to the console directly: the launcher's worker thread may be
  // starting processes (reading the environment) while the player commits.
  if (!msu1_set_base_override(folder.c_str()))
    return fail(err, folder.empty() ? "cannot clear MSU-1 resource environment" : "cannot set MSU-1 resource environment");
  return true;
}

void mod_build_variant_catalog(ModRuntime* rt) {
  recomp_variant_drop_packages();
  for (const ModPackage* p : mod_package_list(rt)) {
    for (const ModVariant& v : p->variants) {
      VariantRecord rec;
      const char* too_long = "";
      if (!fill_variant(*p, v, &rec, &too_long)) {
        host_say(stderr, "mods: variant '%s' of %s not registered: its %s is too long\n", v.id.c_str(),
                 p->id.c_str(), too_long);
        continue;
      }
      (void)recomp_variant_register_package(&rec);
    }
  }
}
