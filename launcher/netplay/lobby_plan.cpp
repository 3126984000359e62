#include "launcher/netplay/lobby_plan.h"

#include <algorithm>
#include <cstring>

#include "launcher/model/launcher_model.h"
#include "launcher/netplay/netplay_ops.h"

namespace {

bool filled_feature(const ModLauncherProvider* p, int index, ModFeatureInfo* out) {
  std::memset(out, 0, sizeof *out);
  return p->provider_feature_get(p->context, index, out) != 0;
}

bool has_feature_list(const ModLauncherProvider* p) {
  return p && p->provider_feature_count && p->provider_feature_get;
}

// A field the service or the provider filled, read only within its width.
template <size_t N>
std::string field(const char (&text)[N]) {
  return std::string(text, strnlen(text, N));
}

void add_missing(const ModLauncherProvider* p, const std::string& package_id, const std::string& package_name,
                 const std::string& feature_id, std::vector<NetplayPlanFile>* list) {
  const int n = p->provider_feature_resource_count(p->context, package_id.c_str(), feature_id.c_str());
  for (int i = 0; i < n; i++) {
    NetplayPlanFile file;
    std::memset(&file.resource, 0, sizeof file.resource);
    if (!p->provider_feature_resource_get(p->context, package_id.c_str(), feature_id.c_str(), i, &file.resource))
      continue;
    if (!file.resource.required || file.resource.satisfied) continue;
    ModResourceInfo& r = file.resource;
    r.id[sizeof r.id - 1] = r.label[sizeof r.label - 1] = r.description[sizeof r.description - 1] = '\0';
    r.path[sizeof r.path - 1] = r.status[sizeof r.status - 1] = r.file_patterns[sizeof r.file_patterns - 1] = '\0';
    r.file_description[sizeof r.file_description - 1] = r.kind[sizeof r.kind - 1] = '\0';
    const std::string label = field(file.resource.label);
    bool listed = false;
    for (const NetplayPlanFile& f : *list) listed = listed || field(f.resource.label) == label;
    if (listed) continue;
    file.package_id = package_id;
    file.feature_id = feature_id;
    file.package_name = package_name;
    list->push_back(std::move(file));
  }
}

}  // namespace

std::vector<NetplayPlanFile> hux_net_plan_files(const LauncherModel* m, const NetplayServiceTable* t) {
  std::vector<NetplayPlanFile> list;
  const ModLauncherProvider* p = m ? m->mods : nullptr;
  if (!t || !p || !t->plan_entry_count || !t->get_plan_entry || !p->provider_feature_resource_count ||
      !p->provider_feature_resource_get)
    return list;
  const int n = t->plan_entry_count(t->ctx);
  for (int i = 0; i < n; i++) {
    NetplayPlanEntry e;
    if (!hux_net_get_plan_entry(t, i, &e) || !e.installed) continue;
    const std::string package_id = field(e.package_id), name = field(e.name);
    for (const std::string& id : hux_net_split(field(e.features), ',')) add_missing(p, package_id, name, id, &list);
  }
  return list;
}

std::vector<std::string> hux_net_split(const std::string& text, char separator) {
  std::vector<std::string> pieces;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(separator, start);
    if (end == std::string::npos) end = text.size();
    if (end > start) pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

std::string hux_net_plan_files_key(const std::vector<NetplayPlanFile>& files) {
  std::string key;
  for (const NetplayPlanFile& f : files) key += f.package_id + "/" + f.feature_id + "/" + field(f.resource.id) + ";";
  return key;
}

std::string hux_net_needed_file_labels(const ModLauncherProvider* p, const char* keys) {
  std::vector<std::string> names;
  auto add = [&](const std::string& name) {
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  };
  for (const std::string& item : hux_net_split(keys ? keys : "", ';')) {
    const size_t slash = item.find('/');
    if (slash == std::string::npos) continue;
    const std::string package = item.substr(0, slash), feature = item.substr(slash + 1);
    bool named = false;
    if (p && p->provider_feature_resource_count && p->provider_feature_resource_get) {
      const int n = p->provider_feature_resource_count(p->context, package.c_str(), feature.c_str());
      for (int i = 0; i < n; i++) {
        ModResourceInfo r{};
        if (!p->provider_feature_resource_get(p->context, package.c_str(), feature.c_str(), i, &r) || !r.required)
          continue;
        add(field(r.label));
        named = true;
      }
    }
    if (!named) add(feature);
  }
  std::string out;
  for (const std::string& name : names) out += (out.empty() ? "" : ", ") + name;
  return out;
}

bool hux_net_feature_active(const ModLauncherProvider* p, const ModFeatureInfo* f) {
  if (!f) return false;
  if (!f->gated) return true;
  return (!p || !p->restricted_mode) && f->enabled;
}

int hux_net_count_active(const ModLauncherProvider* p) {
  if (!has_feature_list(p)) return 0;
  int count = 0;
  const int n = p->provider_feature_count(p->context);
  for (int i = 0; i < n; i++) {
    ModFeatureInfo f;
    if (filled_feature(p, i, &f) && hux_net_feature_active(p, &f)) count++;
  }
  return count;
}

bool hux_net_package_allowed(const ModLauncherProvider* p, const char* package_id) {
  if (!package_id || !has_feature_list(p) || !p->restricted_mode) return true;
  bool any = false;
  const int n = p->provider_feature_count(p->context);
  for (int i = 0; i < n; i++) {
    ModFeatureInfo f;
    if (!filled_feature(p, i, &f) || std::strncmp(f.package_id, package_id, sizeof f.package_id) != 0) continue;
    if (!f.gated) return true;
    any = true;
  }
  return !any;
}

std::string hux_net_mods_summary(const ModLauncherProvider* p) {
  std::string first;
  int count = 0;
  if (has_feature_list(p)) {
    const int n = p->provider_feature_count(p->context);
    for (int i = 0; i < n; i++) {
      ModFeatureInfo f;
      if (!filled_feature(p, i, &f) || !f.enabled || !hux_net_feature_active(p, &f)) continue;
      if (count++ == 0) first = field(f.name);
    }
  }
  if (count == 0) return "Mods: vanilla match";
  if (count == 1) return "Mods: " + first;
  return "Mods: " + first + " +" + std::to_string(count - 1) + " more";
}
