/*
 * Gathers the lobby's mod plan data. hux_net_plan_files walks the service's plan entries and asks
 * the mod helpers for the missing resources of each feature named by an installed entry.
 * hux_net_plan_files_key flattens that list into text that can be compared. hux_net_mods_summary
 * counts the local features for the room header.
 */
#include "launcher/netplay/lobby_plan.h"

#include <cstring>

#include "launcher/jobs/mod_calls.h"
#include "launcher/model/launcher_model.h"
#include "launcher/netplay/netplay_ops.h"

std::vector<HuxMissingFile> hux_net_plan_files(const LauncherModel* m, const NetplayServiceTable* t) {
  std::vector<HuxMissingFile> list;
  // A null model gives a null provider, so the early return below yields an empty list.
  const ModLauncherProvider* p = m ? m->mods : nullptr;
  if (!t || !p || !t->plan_entry_count || !t->get_plan_entry || !p->provider_feature_resource_count ||
      !p->provider_feature_resource_get)
    return list;
  const int n = t->plan_entry_count(t->ctx);
  for (int i = 0; i < n; i++) {
    NetplayPlanEntry e;
    // Entries that cannot be read or are not installed here add nothing.
    if (!hux_net_get_plan_entry(t, i, &e) || !e.installed) continue;
    // The feature ids share the pattern list's rule: comma-separated, empty pieces dropped.
    for (const std::string& id : hux_mods_split_patterns(e.features))
      hux_mods_collect_missing(p, e.package_id, e.name, &list, id.c_str());
  }
  // The popup shows these fields: each ends within its width.
  for (HuxMissingFile& f : list) {
    ModResourceInfo& r = f.resource;
    // The last byte of each fixed array is forced to NUL, so the popup reads bounded strings even
    // when the provider filled a whole array.
    r.id[sizeof r.id - 1] = r.description[sizeof r.description - 1] = r.status[sizeof r.status - 1] = '\0';
    r.file_patterns[sizeof r.file_patterns - 1] = r.file_description[sizeof r.file_description - 1] = '\0';
    r.kind[sizeof r.kind - 1] = '\0';
  }
  return list;
}

// For example, one file gives "pkg/feat/res;". strnlen keeps the resource id within its array even
// without a terminator.
std::string hux_net_plan_files_key(const std::vector<HuxMissingFile>& files) {
  std::string key;
  for (const HuxMissingFile& f : files)
    key += f.package_id + "/" + f.feature_id + "/" +
           std::string(f.resource.id, strnlen(f.resource.id, sizeof f.resource.id)) + ";";
  return key;
}

// Only features that read back, are enabled and are active count. For example, three such features
// give "Mods: <first> +2 more".
std::string hux_net_mods_summary(const ModLauncherProvider* p) {
  std::string first;
  int count = 0;
  if (p && p->provider_feature_count && p->provider_feature_get) {
    const int n = p->provider_feature_count(p->context);
    for (int i = 0; i < n; i++) {
      ModFeatureInfo f{};
      if (!p->provider_feature_get(p->context, i, &f) || !f.enabled || !hux_mods_feature_active(p, &f)) continue;
      // The test is true only for the first counted feature, whose name becomes the lead.
      if (count++ == 0) first = std::string(f.name, strnlen(f.name, sizeof f.name));
    }
  }
  if (count == 0) return "Mods: vanilla match";
  if (count == 1) return "Mods: " + first;
  return "Mods: " + first + " +" + std::to_string(count - 1) + " more";
}
