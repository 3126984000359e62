// The Mods page's installed-packages view: the packages with their state,
// and for the selected one its details, the installed versions to roll back
// to, its removal and (for a provider without features) its switch and its
// own options. With a provider that has features, the features view owns
// switching and options, so this view shows neither.
#include <imgui.h>

#include <cstdio>
#include <string>

#include "launcher/jobs/mod_calls.h"
#include "launcher/jobs/mod_edits.h"
#include "launcher/launcher.h"
#include "launcher/model/launcher_model.h"
#include "launcher/views/mods/mod_views.h"
#include "launcher/views/common/escape_layer.h"
#include "launcher/views/common/widgets.h"

namespace {

constexpr float kListWidth = 300.0f;
constexpr float kRowHeight = 52.0f;
constexpr float kSearchWidth = 300.0f;
constexpr float kVersionWidth = 170.0f;
constexpr float kPopupButton = 110.0f;
// The same string is both the modal's id and its title, so OpenPopup and BeginPopupModal have to
// be given this exact constant.
constexpr const char kRemovePopup[] = "Remove mod package?";

// Resets `out` first, so a refused index leaves no stale data and returns false. On success it
// terminates every text field, including each link's name and URL, before the view prints any of
// them.
bool read_package(const ModLauncherProvider* p, int i, ModPackageInfo* out) {
  *out = ModPackageInfo{};
  if (!p->provider_package_get(p->context, i, out)) return false;
  out->id[sizeof out->id - 1] = out->version[sizeof out->version - 1] = out->name[sizeof out->name - 1] = '\0';
  out->author[sizeof out->author - 1] = out->description[sizeof out->description - 1] = '\0';
  out->license[sizeof out->license - 1] = out->source_label[sizeof out->source_label - 1] = '\0';
  out->source_url[sizeof out->source_url - 1] = out->status[sizeof out->status - 1] = '\0';
  for (ModLinkInfo& link : out->links) link.name[sizeof link.name - 1] = link.url[sizeof link.url - 1] = '\0';
  return true;
}

void top_row(LauncherModel* m) {
  const ModLauncherProvider* p = m->mods;
  // The caption is the translated "Install" followed by the provider's archive extension. The
  // search text typed here also filters the package options in the detail pane.
  const std::string caption = std::string(hux_text("Install")) + " " + hux_mods_archive_extension(p);
  hux_view_mod_install_button(m, caption.c_str());
  ImGui::SameLine();
  ImGui::SetNextItemWidth(kSearchWidth);
  ImGui::InputTextWithHint("##mod_search", hux_text("Search mods and options..."), m->mods_search,
                           sizeof m->mods_search);
  if (m->status_line[0]) {
    ImGui::SameLine();
    hux_view_text_in(kThemeWarning, m->status_line, true);
  }
  ImGui::Spacing();
}

// Draws every readable, allowed package that matches the search. It also repairs the selection: if
// the selected index is not an allowed package, it moves to the first allowed one. For example,
// with allowed packages at 2 and 5 and selection 7, the selection becomes 2. With no allowed
// package at all, the selection is left as it is.
void package_list(LauncherModel* m, bool features) {
  const ModLauncherProvider* p = m->mods;
  const int count = p->provider_package_count(p->context);
  int first = -1;
  bool selected_counted = false, drawn = false;
  for (int i = 0; i < count; ++i) {
    ModPackageInfo info;
    if (!read_package(p, i, &info) || !hux_mods_feature_allowed(p, info.id)) continue;
    if (first < 0) first = i;
    // This is checked before the search filter, so a selected package that the search hides stays
    // selected.
    selected_counted = selected_counted || i == m->mods_selected_package;
    if (!hux_mods_package_matches(m->mods_search, &info)) continue;
    ImGui::PushID(i);
    char caption[256];
    // When the provider has features, the enabled tag is left out, because the features view owns
    // switching.
    if (features) std::snprintf(caption, sizeof caption, "%s\n%s", info.name, info.version);
    else
      std::snprintf(caption, sizeof caption, "%s\n%s  %s", info.name, info.version,
                    info.enabled ? "[enabled]" : "[disabled]");
    if (hux_view_mod_selectable("##package", caption, i == m->mods_selected_package, kRowHeight))
      m->mods_selected_package = i;
    if (info.needs_attention) hux_view_text_in(kThemeWarning, info.status);
    ImGui::PopID();
    drawn = true;
  }
  // This shows both when nothing matches the search and when there is no allowed package at all.
  if (!drawn) hux_view_text_in(kThemeLabel, hux_text("No matching packages."));
  if (!selected_counted && first >= 0) m->mods_selected_package = first;
}

void versions_combo(LauncherModel* m, const ModPackageInfo& info) {
  const ModLauncherProvider* p = m->mods;
  // The combo needs all three provider entries. It is skipped with one version or none, since
  // there is nothing to roll back to.
  if (!p->provider_version_count || !p->provider_version_get || !p->provider_select) return;
  const int n = p->provider_version_count(p->context, info.id);
  if (n <= 1) return;
  ImGui::SameLine();
  ImGui::SetNextItemWidth(kVersionWidth);
  if (ImGui::BeginCombo("##mod_version", info.version)) {
    for (int i = 0; i < n; ++i) {
      ModVersionInfo v{};
      if (!p->provider_version_get(p->context, info.id, i, &v)) continue;
      v.version[sizeof v.version - 1] = '\0';
      ImGui::PushID(i);
      // The version in use is marked selected and takes default focus when the combo opens.
      // Picking any entry hands its version text to hux_mods_select_version.
      if (hux_view_mod_selectable("##v", v.version, v.in_use != 0, 0)) hux_mods_select_version(m, info.id, v.version);
      if (v.in_use) ImGui::SetItemDefaultFocus();
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  // IsItemHovered here refers to the combo itself, so the tooltip shows whether or not it is open.
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", hux_text("Select an installed version (rollback)"));
}

void remove_button(LauncherModel* m, const ModPackageInfo& info) {
  if (!info.removable) return;
  ImGui::SameLine();
  if (ImGui::Button(hux_text("Remove"))) ImGui::OpenPopup(kRemovePopup);
  // BeginPopupModal is called on every frame and returns false while the popup is closed, so the
  // function leaves early then.
  if (!ImGui::BeginPopupModal(kRemovePopup, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  const std::string question = std::string(hux_text("Remove")) + " " + info.name + " " + info.version + " " +
                               hux_text("from this installation?");
  // The wrap width is 28 font sizes, so the question keeps its shape at any font scale.
  ImGui::PushTextWrapPos(ImGui::GetFontSize() * 28.0f);
  ImGui::TextUnformatted(question.c_str());
  ImGui::PopTextWrapPos();
  if (hux_view_popup_cancel_button(hux_text("Cancel"), ImVec2(kPopupButton, 0))) ImGui::CloseCurrentPopup();
  ImGui::SameLine();
  if (ImGui::Button(hux_text("Remove"), ImVec2(kPopupButton, 0))) {
    // Only the version shown in the details is removed, not every installed version of the
    // package.
    hux_mods_remove_version(m, info.id, info.version);
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

void package_options(LauncherModel* m, const ModPackageInfo& info) {
  const ModLauncherProvider* p = m->mods;
  if (!p->provider_option_get) return;
  std::string group;
  bool first = true;
  for (int i = 0; i < info.option_count; ++i) {
    ModOptionInfo o{};
    if (!p->provider_option_get(p->context, info.id, i, &o)) continue;
    o.label[sizeof o.label - 1] = o.description[sizeof o.description - 1] = o.group[sizeof o.group - 1] = '\0';
    // To reuse the package search rules, the option is dressed as a temporary package, with its
    // label as the name and its description plus group as the description.
    if (m->mods_search[0]) {
      // An option shows while the search finds its label, description or group.
      ModPackageInfo as_package{};
      std::snprintf(as_package.name, sizeof as_package.name, "%s", o.label);
      const std::string about = std::string(o.description) + " " + o.group;
      std::snprintf(as_package.description, sizeof as_package.description, "%s", about.c_str());
      if (!hux_mods_package_matches(m->mods_search, &as_package)) continue;
    }
    // A header is drawn whenever the group differs from the previous shown option's group, so the
    // provider's order matters. For example, groups A, A, B, A give the headers A, B, A.
    if (first || group != o.group) {
      ImGui::Spacing();
      hux_view_text_in(kThemeAccent, o.group);
      ImGui::Separator();
      group = o.group;
      first = false;
    }
    hux_view_package_option(m, info.id, &o);
  }
}

void package_detail(LauncherModel* m, const LauncherTheme* t, bool features) {
  const ModLauncherProvider* p = m->mods;
  ModPackageInfo info;
  // The selection may point at an index the provider no longer fills, or at a package that is not
  // allowed. Either case shows the prompt instead of details.
  if (!read_package(p, m->mods_selected_package, &info) || !hux_mods_feature_allowed(p, info.id)) {
    hux_view_text_in(kThemeLabel, hux_text("Install or select a package to configure it."));
    return;
  }
  hux_view_text_in(kThemeLink, info.name);
  ImGui::SameLine();
  hux_view_text_in(kThemeLabel, info.version);
  if (info.author[0]) hux_view_mod_author(info.author, info.links, info.link_count, t);
  if (info.description[0]) hux_view_text_wrapped(info.description);
  if (info.source_url[0]) hux_view_mod_source(info.source_label, info.source_url);
  if (info.license[0]) hux_view_text_in(kThemeLabel, (std::string(hux_text("License: ")) + info.license).c_str());
  ImGui::Spacing();
  // Without features, the package's own switch and options live here. With features, the features
  // view owns both.
  if (!features) {
    bool on = info.enabled != 0;
    if (ImGui::Checkbox(hux_text("Enabled"), &on)) hux_mods_enable_package(m, info.id, on);
  }
  versions_combo(m, info);
  remove_button(m, info);
  ImGui::Separator();
  if (!features) package_options(m, info);
}

}  // namespace

void hux_view_mod_list(LauncherModel* m, const LauncherTheme* t) {
  // Nothing is drawn while a job runs or when the provider lacks package counting or reading.
  if (!m || m->job_running || !m->mods || !m->mods->provider_package_count || !m->mods->provider_package_get) return;
  const bool features = hux_mods_has_feature_slots(m->mods);
  top_row(m);
  // package_list runs before package_detail in the same frame, so the detail pane reads the
  // already repaired selection. EndChild follows whatever BeginChild returned, as ImGui requires.
  if (ImGui::BeginChild("##mod_list", ImVec2(kListWidth, 0), true)) package_list(m, features);
  ImGui::EndChild();
  ImGui::SameLine();
  if (ImGui::BeginChild("##mod_detail", ImVec2(0, 0), true)) package_detail(m, t, features);
  ImGui::EndChild();
}
