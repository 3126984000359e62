/*
 * Decides which mod features are on, how turning one on or off spreads to requirements and plugin
 * conflicts, and what the launcher must be told before a run. Per-feature state is read and
 * written through mod_feature_state; mod_feature_enabled also fills the default and, for the
 * built-in package, passes the capture request on. mod_resolve walks every enabled feature and
 * builds a plan of diagnostics and claimed trusted plugins, checking resources on disk through
 * mod_resource_status. ROM resources are hashed once per path and rechecked only when the file's
 * stat data changes; wrong-ROM sentences are also rebuilt when the catalog given by
 * mod_set_rom_catalog changes.
 */
#include "mods/mod_resolver.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>

#include "base/rom_identity.h"
#include "mods/mod_install.h"
#include "runtime/tier2_coverage.h"

namespace {

// Bounds how deep requirement chains are followed when enabling; deeper requirements are left for
// pruning.
constexpr int kMaxRequirementDepth = 16;
// 64 MiB; larger files are rejected before any hashing.
constexpr int64_t kMaxRomBytes = 64 * 1024 * 1024;

// Coverage capture hears the mod request only when it changes: the launcher
// reads every feature on every frame it draws.
int g_capture_request_sent = -1;

// The -1 start matches neither 0 nor 1, so the first request is always sent.
void hand_capture_request(bool on) {
  if (g_capture_request_sent == int(on)) return;
  g_capture_request_sent = int(on);
  tier2_set_mod_request(on ? 1 : 0);
}

// The title's known dumps, for the wrong-ROM sentence.
const KnownDump* g_catalog_rows;
int g_catalog_count;
uint64_t g_catalog_generation;

// The last ROM check of one path. A file counts as unchanged while its size,
// both times and its inode are: a copy that keeps the write time (cp -p)
// still changes the status-change time.
struct RomCheck {
  // A size of -1 matches no file, so the first check of a path always hashes.
  int64_t size = -1;
  int64_t mtime_ns = 0;
  int64_t ctime_ns = 0;
  uint64_t inode = 0;
  uint64_t device = 0;
  std::string digest;
  std::string checked_against;  // the expected digest `status` was worked out for
  std::string status;           // the wrong-ROM sentence
  uint64_t generation = 0;
};

std::map<std::string, RomCheck>& rom_check_cache() {
  static std::map<std::string, RomCheck> cache;
  return cache;
}

// Seconds and nanoseconds as one count: tv_sec 2, tv_nsec 5 give 2000000005.
int64_t nanoseconds(const struct timespec& t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; }

bool share_a_plugin(const ModFeature& a, const ModFeature& b) {
  for (const std::string& id : a.plugins)
    if (std::find(b.plugins.begin(), b.plugins.end(), id) != b.plugins.end()) return true;
  return false;
}

bool has_target(const ModRuntime* rt, const ModPackage& p) {
  for (const ModTarget& t : p.targets)
    if (t.game_id == rt->game_id && t.rom_sha256 == rt->rom_sha256) return true;
  return false;
}

void add_diagnostic(ModPlan* plan, std::string package_id, std::string feature_id, std::string related_package,
                    std::string related_feature, std::string code, std::string message) {
  // Any diagnostic marks the whole plan as not ok.
  plan->ok = false;
  plan->diagnostics.push_back(ModDiagnostic{std::move(package_id), std::move(feature_id), std::move(related_package),
                                            std::move(related_feature), std::move(code), std::move(message)});
}

bool status_is(std::string* out, bool result, const char* text) {
  if (out) *out = text;
  return result;
}

bool rom_status(const ModResource& r, const std::string& path, const struct stat& st, std::string* status) {
  // Checked before the cache so an oversized file is never read.
  if (st.st_size > kMaxRomBytes) return status_is(status, false, "ROM size is invalid");
  RomCheck& c = rom_check_cache()[path];
  const int64_t mtime = nanoseconds(st.st_mtim), ctime = nanoseconds(st.st_ctim);
  if (c.size != st.st_size || c.mtime_ns != mtime || c.ctime_ns != ctime || c.inode != st.st_ino ||
      c.device != st.st_dev) {
    std::string digest, ignored;
    if (!mod_sha256_file_hex(path, &digest, &ignored)) {
      // The entry is reset on a read failure, so the next check hashes again instead of trusting
      // old data.
      c = RomCheck{};
      return status_is(status, false, "Cannot read ROM");
    }
    c = RomCheck{};
    c.size = st.st_size;
    c.mtime_ns = mtime;
    c.ctime_ns = ctime;
    c.inode = st.st_ino;
    c.device = st.st_dev;
    c.digest = std::move(digest);
  }
  if (c.digest == r.normalized_sha256) return status_is(status, true, "ROM verified");
  // Without a status to fill, the identification work is skipped.
  if (!status) return false;
  // The sentence is rebuilt when missing, worked out for another expected digest, or older than
  // the current catalog.
  if (c.status.empty() || c.checked_against != r.normalized_sha256 || c.generation != g_catalog_generation) {
    char verdict[256] = "";
    const int v = romid_identify_file(path.c_str(), g_catalog_rows, g_catalog_count, r.normalized_sha256.c_str(),
                                      nullptr, nullptr, nullptr, verdict, sizeof verdict);
    // Falls back to a fixed sentence when identification answers 0 or writes no verdict.
    c.status = v != 0 && verdict[0] ? verdict : "Wrong ROM: select the original supported version";
    c.checked_against = r.normalized_sha256;
    c.generation = g_catalog_generation;
  }
  *status = c.status;
  return false;
}

}  // namespace

bool mod_feature_enabled(ModRuntime* rt, const ModPackage& package, const ModFeature& feature) {
  ModFeatureState* s = mod_feature_state(rt, package, feature.id);
  // While the player never chose, the default decides (and a later change of
  // the default still applies).
  if (!s->enabled_set) s->enabled = feature.default_enabled ? 1 : 0;
  if (package.engine_owned) {
    hand_capture_request(s->enabled != 0);
    // For the built-in package the stored choice is only a request; the answer is whether capture
    // is actually on.
    return tier2_capture_enabled();
  }
  return s->enabled != 0;
}

void mod_feature_set_enabled(ModRuntime* rt, const ModPackage& package, const ModFeature& feature, bool on) {
  ModFeatureState* s = mod_feature_state(rt, package, feature.id);
  s->enabled = on ? 1 : 0;
  s->enabled_set = 1;
  if (package.engine_owned) hand_capture_request(on);
}

void mod_feature_enable_with_requirements(ModRuntime* rt, const ModPackage& package, const ModFeature& feature,
                                          int depth) {
  mod_feature_set_enabled(rt, package, feature, true);
  // Conflicts are handled before requirements, so a requirement enabled later runs its own
  // conflict pass and can turn off a feature enabled earlier in the chain if they share a plugin.
  mod_feature_conflicts(rt, package, feature);
  if (depth > kMaxRequirementDepth) return;
  for (const std::string& reference : feature.requirements) {
    const ModFeatureRef ref = mod_find_feature_ref(rt, reference);
    // Already enabled features are skipped, so a cycle such as A requires B requires A stops after
    // one turn.
    if (ref.package && !mod_feature_enabled(rt, *ref.package, *ref.feature))
      mod_feature_enable_with_requirements(rt, *ref.package, *ref.feature, depth + 1);
  }
}

void mod_feature_conflicts(ModRuntime* rt, const ModPackage& package, const ModFeature& feature) {
  if (feature.plugins.empty()) return;
  // Scans every package and feature, turning off each other enabled feature sharing any plugin
  // with this one.
  for (const ModPackage* p : mod_package_list(rt)) {
    for (const ModFeature& f : p->features) {
      if (p->id == package.id && f.id == feature.id) continue;
      if (share_a_plugin(feature, f) && mod_feature_enabled(rt, *p, f)) mod_feature_set_enabled(rt, *p, f, false);
    }
  }
}

void mod_feature_prune(ModRuntime* rt) {
  // Repeats until a pass changes nothing, because turning one feature off can break another that
  // required it, possibly earlier in the list.
  for (bool changed = true; changed;) {
    changed = false;
    for (const ModPackage* p : mod_package_list(rt)) {
      for (const ModFeature& f : p->features) {
        if (!mod_feature_enabled(rt, *p, f)) continue;
        for (const std::string& reference : f.requirements) {
          const ModFeatureRef ref = mod_find_feature_ref(rt, reference);
          // A reference to a package that is not installed does not prune; only an installed
          // feature that is off does, and mod_resolve reports the missing one.
          if (!ref.package || mod_feature_enabled(rt, *ref.package, *ref.feature)) continue;
          mod_feature_set_enabled(rt, *p, f, false);
          changed = true;
          break;
        }
      }
    }
  }
}

ModPlan mod_resolve(ModRuntime* rt) {
  ModPlan plan;
  const std::map<std::string, void (*)(void)>& trusted = mod_trusted_plugins();
  for (const ModPackage* p : mod_package_list(rt)) {
    for (const ModFeature& f : p->features) {
      if (!mod_feature_enabled(rt, *p, f)) continue;
      if (!has_target(rt, *p)) {
        add_diagnostic(&plan, p->id, f.id, "", "", "target:" + rt->game_id,
                       "This feature does not support the selected stock ROM.");
        // A feature without a matching target gets only this diagnostic; its requirements,
        // resources and plugins are not checked.
        continue;
      }
      for (const std::string& reference : f.requirements) {
        const ModFeatureRef ref = mod_find_feature_ref(rt, reference);
        if (!ref.package) {
          add_diagnostic(&plan, p->id, f.id, "", "", "requires:" + reference,
                         "Requires " + reference + ", which is not installed.");
        } else if (!mod_feature_enabled(rt, *ref.package, *ref.feature)) {
          add_diagnostic(&plan, p->id, f.id, ref.package->id, ref.feature->id, "requires:" + reference,
                         "Requires " + mod_feature_label(rt, reference) + ", which is turned off.");
        }
      }
      for (const ModResource& r : p->resources) {
        // Optional resources never produce a diagnostic, even when their path is wrong.
        if (r.feature != f.id || !r.required) continue;
        std::string status;
        if (!mod_resource_status(r, mod_resource_selected_path(rt, *p, f.id, r), &status))
          add_diagnostic(&plan, p->id, f.id, "", "", "resource:" + r.id, std::move(status));
      }
      for (const std::string& plugin_id : f.plugins) {
        const auto fn = trusted.find(plugin_id);
        if (fn == trusted.end() || !fn->second) {
          add_diagnostic(&plan, p->id, f.id, "", "", "plugin:" + plugin_id,
                         "The executable does not provide this trusted plugin.");
          continue;
        }
        const auto claim = std::find_if(plan.plugins.begin(), plan.plugins.end(),
                                        [&](const ModResolvedPlugin& c) { return c.plugin_id == plugin_id; });
        // The first claimant in package and feature order keeps the plugin; each later one adds a
        // diagnostic to both sides and gets no entry.
        if (claim != plan.plugins.end()) {
          const ModResolvedPlugin earlier = *claim;
          add_diagnostic(&plan, p->id, f.id, earlier.package_id, earlier.feature_id, "plugin:" + plugin_id,
                         "Two enabled features claim the same trusted plugin.");
          add_diagnostic(&plan, earlier.package_id, earlier.feature_id, p->id, f.id, "plugin:" + plugin_id,
                         "Two enabled features claim the same trusted plugin.");
          continue;
        }
        plan.plugins.push_back(ModResolvedPlugin{plugin_id, p->id, f.id, fn->second});
      }
    }
  }
  // A stable sort by plugin id, so the order of plugins in the plan does not depend on package
  // order.
  std::stable_sort(plan.plugins.begin(), plan.plugins.end(),
                   [](const ModResolvedPlugin& a, const ModResolvedPlugin& b) { return a.plugin_id < b.plugin_id; });
  return plan;
}

bool mod_resource_status(const ModResource& r, const std::string& path, std::string* status) {
  const bool folder = mod_resource_is_folder(r);
  if (path.empty()) {
    // An optional resource with no path counts as satisfied.
    if (!r.required) return status_is(status, true, "Not selected");
    return status_is(status, false, folder ? "Required: select a folder" : "Required: select a file");
  }
  // Links are not followed: a link names no folder and no file here.
  struct stat st;
  const bool found = ::lstat(path.c_str(), &st) == 0;
  if (folder) {
    if (!found || !S_ISDIR(st.st_mode)) return status_is(status, false, "Folder not found");
  } else {
    if (!found || !S_ISREG(st.st_mode)) return status_is(status, false, "File not found");
    // The size is compared only when the manifest gave one above 0.
    if (r.size > 0 && st.st_size != r.size) return status_is(status, false, "File size does not match");
  }
  if (!r.normalized_sha256.empty()) return rom_status(r, path, st, status);
  // With no SHA-256 the selection counts as satisfied; a SHA-1 is only noted as checked later.
  return status_is(status, true, r.normalized_sha1.empty() ? "Selected" : "Selected; identity verified at launch");
}

std::map<std::string, void (*)(void)>& mod_trusted_plugins(void) {
  // Maps plugin ids to entry points; mod_resolve treats an absent id and a null entry alike.
  static std::map<std::string, void (*)(void)> registry;
  return registry;
}

void mod_set_rom_catalog(const KnownDump* rows, int count) {
  const bool empty = !rows || count < 1;
  // A null table or a count below 1 clears the catalog; the rows are kept by pointer, so they must
  // outlive their use here.
  g_catalog_rows = empty ? nullptr : rows;
  g_catalog_count = empty ? 0 : count;
  // Raising the generation makes every cached wrong-ROM sentence be rebuilt on its next check.
  ++g_catalog_generation;
}
