/*
 * Turns a mod feature's resource list into file-picker requests and into the lists the netplay
 * pages show. A request copies the ids and label into a HuxModFileRequest that the picker's
 * completion lambda owns. When a path is chosen, that completion either starts a content import or
 * hands the path to the provider, and then runs the follow-up. Asking for missing files chains
 * through that follow-up: each accepted file re-enters hux_mods_request_missing at the next index,
 * so only one picker is open at a time.
 */
#include "launcher/jobs/mod_files.h"

#include <cstdio>
#include <cstring>

#include "base/text_util.h"
#include "launcher/jobs/mod_edits.h"
#include "launcher/jobs/setup_job.h"
#include "launcher/window/picker_browser.h"

namespace {

// Reads a fixed-size char array that may lack a terminator: strnlen stops at N, so a full 8-byte
// array yields 8 characters instead of reading past its end.
template <size_t N>
std::string field(const char (&text)[N]) {
  return std::string(text, strnlen(text, N));
}

// "<label><rest>" into the status line; the label is data.
void status_with_label(LauncherModel* m, const std::string& label, const char* rest) {
  // The joined text is copied with its byte length and bounded by the status line's size.
  const std::string text = label + rest;
  str_copy_utf8(m->status_line, sizeof m->status_line, text.data(), text.size());
}

// Both members must be present; a provider with only one of them reads as having no resources.
bool reads_resources(const ModLauncherProvider* p) {
  return p && p->provider_feature_resource_count && p->provider_feature_resource_get;
}

// The feature's resources, read in order; a resource that does not read is left out.
std::vector<ModResourceInfo> resources_of(const ModLauncherProvider* p, const char* package_id,
                                          const char* feature_id) {
  std::vector<ModResourceInfo> list;
  if (!reads_resources(p)) return list;
  // A count of zero or below leaves the loop unrun and the list empty.
  const int n = p->provider_feature_resource_count(p->context, package_id, feature_id);
  for (int i = 0; i < n; ++i) {
    ModResourceInfo r{};
    if (!p->provider_feature_resource_get(p->context, package_id, feature_id, i, &r)) continue;
    // Forces the last byte of label and path to zero, so later strcmp and c_str uses stop inside
    // the arrays even when the provider filled them completely.
    r.label[sizeof r.label - 1] = r.path[sizeof r.path - 1] = '\0';
    list.push_back(r);
  }
  return list;
}

}  // namespace

// Scans the terminator too, so the last piece is taken before the break; "*.sfc,,*.smc," yields
// "*.sfc" and "*.smc", and a piece with spaces keeps them.
std::vector<std::string> hux_mods_split_patterns(const char* patterns) {
  std::vector<std::string> list;
  if (!patterns) return list;
  const char* start = patterns;
  for (const char* p = patterns;; ++p) {
    if (*p != ',' && *p) continue;
    if (p > start) list.emplace_back(start, size_t(p - start));
    if (!*p) break;
    start = p + 1;
  }
  return list;
}

void hux_mods_request_file(LauncherModel* m, const char* package_id, const char* feature_id,
                           const ModResourceInfo* resource, std::function<void(const char*, bool)> follow_up) {
  // set_path is required even for importable resources, because the completion falls back to it
  // when the model cannot import.
  if (!m || !resource || !m->mods || !m->mods->provider_feature_resource_set_path) return;
  HuxModFileRequest request;
  request.model = m;
  request.provider = m->mods;
  // Null ids become empty strings, since a std::string cannot be built from a null pointer.
  request.package_id = package_id ? package_id : "";
  request.feature_id = feature_id ? feature_id : "";
  request.resource_id = field(resource->id);
  request.label = field(resource->label);
  request.import = resource->importable && m->mods->import_content;
  request.follow_up = std::move(follow_up);
  const std::string title = request.label;
  // The lambda captures the request by value, so its strings and follow-up outlive this call; the
  // resource pointer is not kept.
  auto done = [request](const char* path) { hux_mods_apply_chosen_file(request, path); };
  if (hux_picker_is_folder_kind(resource)) {
    hux_view_pick_folder(m, title.c_str(), done);
    return;
  }
  // An empty description passes null rather than "".
  const std::string description = field(resource->file_description);
  hux_view_pick_open(m, title.c_str(), hux_mods_split_patterns(field(resource->file_patterns).c_str()),
                     description.empty() ? nullptr : description.c_str(), done);
}

void hux_mods_apply_chosen_file(const HuxModFileRequest& r, const char* path) {
  bool ok = false;
  // A null path (cancel) skips both branches and reaches the follow-up with ok false; an import
  // also leaves ok false.
  if (path && r.model && r.import) {
    hux_job_start_content_import(r.model, r.package_id.c_str(), r.feature_id.c_str(), r.resource_id.c_str(), path);
  } else if (path && r.model && r.provider && r.provider->provider_feature_resource_set_path) {
    ok = r.provider->provider_feature_resource_set_path(r.provider->context, r.package_id.c_str(),
                                                        r.feature_id.c_str(), r.resource_id.c_str(), path) != 0;
    if (ok) status_with_label(r.model, r.label, " verified. Changes apply on PLAY.");
    else hux_mods_set_failed(r.model);
  }
  if (r.follow_up) r.follow_up(path, ok);
}

void hux_mods_request_missing(LauncherModel* m, const char* package_id, const char* feature_id, int start) {
  if (!m || !package_id || !feature_id) return;
  const ModLauncherProvider* p = m->mods;
  if (!reads_resources(p) || !p->provider_feature_resource_set_path) return;
  const int n = p->provider_feature_resource_count(p->context, package_id, feature_id);
  // A negative start is treated as 0.
  for (int i = start < 0 ? 0 : start; i < n; ++i) {
    ModResourceInfo r{};
    if (!p->provider_feature_resource_get(p->context, package_id, feature_id, i, &r)) continue;
    // Skips optional resources and ones whose path is already set.
    if (!r.required || r.path[0]) continue;
    // The callback runs after this call returns, so it holds its own copies rather than the
    // caller's pointers.
    const std::string package = package_id, feature = feature_id, label = field(r.label);
    // What hux_pick_done_mod_file does: go on with the next file, or say
    // which one is still to be chosen.
    hux_mods_request_file(m, package_id, feature_id, &r, [m, package, feature, i, label](const char* path, bool ok) {
      // Example: resources 0 and 2 required without a path, start 0: resource 0 is picked, an
      // accepted file re-enters at 1, which is skipped, and resource 2 is picked. A refused path
      // stops the chain with the provider's sentence.
      if (!path) status_with_label(m, label, " not selected. Select it under Files before PLAY.");
      else if (ok) hux_mods_request_missing(m, package.c_str(), feature.c_str(), i + 1);
    });
    // Only one picker is opened here; the rest is requested from the callback.
    return;
  }
}

void hux_mods_collect_missing(const ModLauncherProvider* provider, const char* package_id, const char* package_name,
                              std::vector<HuxMissingFile>* list, const char* feature_id) {
  if (!list || !package_id || !feature_id) return;
  for (const ModResourceInfo& r : resources_of(provider, package_id, feature_id)) {
    // Tests `satisfied`, where hux_mods_request_missing tests whether a path is set.
    if (!r.required || r.satisfied) continue;
    bool known = false;
    // Deduplicates by label across everything already in the list, so two features needing the
    // same label report it once, under the first of them.
    for (const HuxMissingFile& have : *list) known = known || !std::strcmp(have.resource.label, r.label);
    if (!known) list->push_back({package_id, feature_id, package_name ? package_name : "", r});
  }
}

void hux_mods_requirement_names(const ModLauncherProvider* provider, std::vector<std::string>* names,
                                const std::string& item) {
  // Splits at the first slash: "pkg/feat/x" gives package "pkg" and feature "feat/x"; an item
  // without a slash adds nothing.
  const size_t slash = item.find('/');
  if (!names || slash == std::string::npos) return;
  const std::string package = item.substr(0, slash), feature = item.substr(slash + 1);
  std::vector<std::string> found;
  for (const ModResourceInfo& r : resources_of(provider, package.c_str(), feature.c_str()))
    if (r.required) found.push_back(r.label);
  // The feature id stands in when no required resource could be read.
  if (found.empty()) found.push_back(feature);
  for (const std::string& name : found) {
    bool known = false;
    for (const std::string& have : *names) known = known || have == name;
    if (!known) names->push_back(name);
  }
}

std::string hux_view_mod_requirements(const LauncherModel* m, const char* requirements) {
  std::vector<std::string> names;
  const std::string list = requirements ? requirements : "";
  size_t start = 0;
  // `<=` lets the piece after the last ';' be read; "a/x;;b/y" yields "a/x" and "b/y", empty
  // pieces being skipped, and the loop ends once start passes the size.
  while (start <= list.size()) {
    size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    if (end > start) hux_mods_requirement_names(m ? m->mods : nullptr, &names, list.substr(start, end - start));
    start = end + 1;
  }
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}
