// Page 4, the mod manager: the ROM PATCH section when the host offers
// patches, the packages that could not be loaded with their reasons, and one
// of two views: the features view (here), a browser of the mod features by
// group with the selected feature's details, files, messages and options;
// or the installed-packages view (mod_packages.cpp). Also the Quick Mods
// panel of the save card.
//
// Everything is read from the mod provider anew each frame; what a click
// does is in launcher/jobs/mod_edits.h.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/bindings/seats.h"
#include "launcher/content/content_selection.h"
#include "launcher/jobs/mod_calls.h"
#include "launcher/jobs/mod_edits.h"
#include "launcher/launcher.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/theme.h"
#include "launcher/model/view_state.h"
#include "launcher/views/common/card_sections.h"
#include "launcher/views/home/dashboard.h"
#include "launcher/views/common/imgui_compat.h"
#include "launcher/views/mods/mod_views.h"
#include "launcher/views/common/pages.h"
#include "launcher/views/common/widgets.h"
#include "launcher/window/picker_browser.h"

namespace {

// Width in pixels of the feature list child; the details child beside it takes the rest of the
// row.
constexpr float kListWidth = 330.0f;
// Each row's selectable is this tall so both lines of its two-line caption fit inside the hit
// area.
constexpr float kRowHeight = 44.0f;
constexpr float kSearchWidth = 300.0f;

// A feature with its provider index.
struct Listed {
  // Provider index of the feature. The list is filtered and sorted, so a feature's position in it
  // differs from this; the selection is stored by this index.
  int index;
  ModFeatureInfo info;
};

// Reads feature i into `out` (zeroed first), its texts terminated.
bool read_feature(const ModLauncherProvider* p, int i, ModFeatureInfo* out) {
  *out = ModFeatureInfo{};
  // Zeroing first means any field the provider leaves unset reads as empty text or zero. On
  // failure the caller gets false and skips the feature.
  if (!p->provider_feature_get(p->context, i, out)) return false;
  // Each text buffer's last byte is forced to a terminator, so a provider that fills a buffer
  // completely still yields a terminated string for ImGui and std::string.
  out->feature_id[sizeof out->feature_id - 1] = out->package_id[sizeof out->package_id - 1] = '\0';
  out->package_version[sizeof out->package_version - 1] = out->package_name[sizeof out->package_name - 1] = '\0';
  out->name[sizeof out->name - 1] = out->author[sizeof out->author - 1] = '\0';
  out->description[sizeof out->description - 1] = out->group[sizeof out->group - 1] = '\0';
  out->status[sizeof out->status - 1] = out->source_label[sizeof out->source_label - 1] = '\0';
  out->source_url[sizeof out->source_url - 1] = '\0';
  // Every link slot is terminated, including any past link_count, since the array is read as a
  // whole.
  for (ModLinkInfo& link : out->links) link.name[sizeof link.name - 1] = link.url[sizeof link.url - 1] = '\0';
  return true;
}

// Tooltips wrap at thirty font heights, for example 480 pixels with a 16-pixel font.
void tooltip_text(const char* text) {
  ImGui::BeginTooltip();
  ImGui::PushTextWrapPos(ImGui::GetFontSize() * 30.0f);
  ImGui::TextUnformatted(text);
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
}

// Draws nothing, not even the separator, when the provider lacks either load-error slot or reports
// no errors.
void load_errors(LauncherModel* m) {
  const ModLauncherProvider* p = m->mods;
  if (!p->load_error_count || !p->load_error_get) return;
  const int count = p->load_error_count(p->context);
  if (count <= 0) return;
  char header[128];
  // Singular or plural is chosen before translation, so a count of 3 gives "3 mod packages could
  // not be loaded".
  std::snprintf(header, sizeof header,
                hux_text(count == 1 ? "%d mod package could not be loaded" : "%d mod packages could not be loaded"),
                count);
  // ImGui keys the header's open state on its label, and the label holds the count. A different
  // count therefore starts a fresh header, and it opens by default.
  if (ImGui::CollapsingHeader(header, ImGuiTreeNodeFlags_DefaultOpen)) {
    hux_view_text_in(kThemeLabel,
                     hux_text("These packages are not installed. Fix each one's manifest (the reason and the "
                              "folder are below) and restart."),
                     true);
    for (int i = 0; i < count; ++i) {
      ModDiagnosticInfo d{};
      // An entry the provider cannot read is skipped, and the rest are still shown.
      if (!p->load_error_get(p->context, i, &d)) continue;
      d.message[sizeof d.message - 1] = d.resource[sizeof d.resource - 1] = '\0';
      ImGui::PushID(i);
      hux_view_text_in(kThemeWarning, d.message, true);
      if (d.resource[0]) hux_view_text_in(kThemeLabel, d.resource, true);
      ImGui::PopID();
    }
    ImGui::Spacing();
  }
  // The separator is drawn whether the header is open or collapsed.
  ImGui::Separator();
  ImGui::Spacing();
}

void tag_mark(const ModFeatureInfo& f) {
  // A null word means the tag has no mark, so nothing is drawn. Tag 1 shows "EXP" in the warning
  // colour; any other tag that has a word shows "DEV".
  const char* word = hux_mods_tag_word(f.tag);
  if (!word) return;
  ImGui::SameLine();
  hux_view_text_in(f.tag == 1 ? kThemeWarning : kThemeLink, hux_text(f.tag == 1 ? "EXP" : "DEV"));
  if (ImGui::IsItemHovered()) {
    const std::string tip = std::string(hux_text(word)) + "\n" + hux_text(hux_mods_tag_explanation(f.tag));
    tooltip_text(tip.c_str());
  }
}

void feature_row(LauncherModel* m, const Listed& e) {
  const ModFeatureInfo& f = e.info;
  // Pushing both ids keeps "##enabled" and "##row" unique per feature, even when two packages use
  // the same feature id.
  ImGui::PushID(f.package_id);
  ImGui::PushID(f.feature_id);
  bool on = f.enabled != 0;
  // The checkbox edits a local copy only. The change is sent through hux_mods_set_feature, and the
  // next frame shows whatever state the provider then reports.
  if (ImGui::Checkbox("##enabled", &on)) hux_mods_set_feature(m, &f, on);
  if (ImGui::IsItemHovered()) {
    // For example "Enable Big Heads\n<description>\n<status>", where the last line break and
    // status are added only when the status is non-empty.
    const std::string tip = std::string(hux_text(f.enabled ? "Disable" : "Enable")) + " " + f.name + "\n" +
                            f.description + (f.status[0] ? "\n" : "") + f.status;
    tooltip_text(tip.c_str());
  }
  if (f.needs_attention) {
    ImGui::SameLine();
    hux_view_text_in(kThemeWarning, "!");
    if (f.status[0] && ImGui::IsItemHovered()) tooltip_text(f.status);
  }
  tag_mark(f);
  ImGui::SameLine();
  char caption[320];
  // The caption has two lines: the name, then the package name (or the id when there is none) and
  // the version after two spaces. An example is "Big Heads\nFun Pack  1.2"; snprintf cuts it at
  // 319 characters.
  std::snprintf(caption, sizeof caption, "%s\n%s%s%s", f.name, f.package_name[0] ? f.package_name : f.package_id,
                f.package_version[0] ? "  " : "", f.package_version);
  // The selection holds the provider index, so it stays on the same feature when sorting or the
  // search changes the list.
  if (hux_view_mod_selectable("##row", caption, e.index == mods_selected_feature, kRowHeight))
    mods_selected_feature = e.index;
  ImGui::PopID();
  ImGui::PopID();
}

void feature_list(LauncherModel* m, const std::vector<Listed>& list, int visible) {
  if (list.empty()) {
    // A positive visible count with an empty list means active features exist but the search
    // matched none of them.
    hux_view_text_in(kThemeLabel, hux_text(visible > 0 ? "No matching features." : "No mod features installed."));
    return;
  }
  size_t i = 0;
  while (i < list.size()) {
    const std::string group = list[i].info.group;
    size_t end = i;
    while (end < list.size() && group == list[end].info.group) ++end;
    // An empty group is scoped as "##general", so its header id differs from that of a group
    // literally named "General".
    ImGui::PushID(group.empty() ? "##general" : group.c_str());
    // While a search is typed, every group header is forced open, so no match is hidden inside a
    // collapsed group.
    if (m->mods_search[0]) ImGui::SetNextItemOpen(true);
    // The header's id label is hidden. Its visible text goes through "%s", so a group name
    // containing % is drawn as data.
    const bool open = ImGui::TreeNodeEx("##group", ImGuiTreeNodeFlags_CollapsingHeader | ImGuiTreeNodeFlags_DefaultOpen,
                                        "%s", group.empty() ? hux_text("General") : group.c_str());
    if (open)
      for (size_t k = i; k < end; ++k) feature_row(m, list[k]);
    ImGui::PopID();
    i = end;
  }
}

void camera_block(LauncherModel* m, const LauncherTheme*, const ModFeatureInfo& f) {
  ImGui::Separator();
  ImGui::Spacing();
  // The camera notes appear only for features that report camera_input. The button to review
  // bindings appears only while the feature is enabled, and it opens the controller page with 0.
  hux_view_text_in(kThemeAccent, hux_text("3D camera controls"));
  hux_view_text_in(kThemeText,
                   hux_text(f.enabled ? "This mod adds live camera input. Review the current right-stick and "
                                        "keyboard bindings before playing."
                                      : "Enable this feature to expose its camera bindings on the Controller page."),
                   true);
  if (f.enabled && ImGui::Button(hux_text("Review Camera Bindings"))) hux_model_open_controller_page(m, 0);
  ImGui::Spacing();
}

void files_block(LauncherModel* m, const LauncherTheme* t, const ModFeatureInfo& f) {
  const ModLauncherProvider* p = m->mods;
  // The Files section is drawn only when the provider has all three resource slots, including the
  // path setter that the resource rows rely on.
  if (!p->provider_feature_resource_count || !p->provider_feature_resource_get ||
      !p->provider_feature_resource_set_path)
    return;
  const int n = p->provider_feature_resource_count(p->context, f.package_id, f.feature_id);
  if (n <= 0) return;
  ImGui::Spacing();
  ImGui::Separator();
  ImGui::Spacing();
  hux_view_text_in(kThemeAccent, hux_text("Files"));
  for (int i = 0; i < n; ++i) {
    ModResourceInfo r{};
    // A resource that fails to read draws no row; the other rows still appear.
    if (p->provider_feature_resource_get(p->context, f.package_id, f.feature_id, i, &r))
      hux_view_mod_resource_row(m, t, &f, &r);
  }
}

void options_block(LauncherModel* m, const ModFeatureInfo& f) {
  // Options are read by index up to the feature's option_count. Each one the provider cannot
  // return is skipped.
  if (f.option_count <= 0) return;
  const ModLauncherProvider* p = m->mods;
  ImGui::Spacing();
  ImGui::Separator();
  std::string group;
  bool first = true;
  for (int i = 0; i < f.option_count; ++i) {
    ModOptionInfo o{};
    if (!p->provider_feature_option_get(p->context, f.package_id, f.feature_id, i, &o)) continue;
    // The group text is terminated before it is compared and copied into a std::string.
    o.group[sizeof o.group - 1] = '\0';
    // A header is drawn for the first option and then whenever the group changes from the previous
    // option. For groups "", "", "Colors" this gives a "Configuration" header followed by a
    // "Colors" header.
    if (first || group != o.group) {
      ImGui::Spacing();
      hux_view_text_in(kThemeAccent, o.group[0] ? o.group : hux_text("Configuration"));
      ImGui::Separator();
      group = o.group;
      first = false;
    }
    hux_view_option_choice(m, &f, &o);
  }
}

void feature_detail(LauncherModel* m, const LauncherTheme* t, bool any_visible) {
  const ModLauncherProvider* p = m->mods;
  const char* empty = hux_text("Install or select a feature to configure it.");
  ModFeatureInfo f;
  // The placeholder shows when no feature is active, when the selected index cannot be read, or
  // when it is inactive. hux_view_mod_manager has already clamped and redirected the selection.
  if (!any_visible || !read_feature(p, mods_selected_feature, &f) || !hux_mods_feature_active(p, &f)) {
    hux_view_text_in(kThemeLabel, empty);
    return;
  }
  hux_view_text_in(kThemeLink, f.name);
  // The Quick Mods checkbox needs both the model's save_card_flag and the provider's set_quick_mod
  // slot.
  if (m->save_card_flag && p->set_quick_mod) {
    bool shown = f.quick_mod != 0;
    if (ImGui::Checkbox(hux_text("Show in Quick Mods"), &shown)) hux_mods_set_quick_mod(m, &f, shown);
  }
  if (const char* word = hux_mods_tag_word(f.tag)) {
    ImGui::SameLine();
    hux_view_text_in(f.tag == 1 ? kThemeWarning : kThemeLink, hux_text(word));
  }
  if (f.group[0]) {
    ImGui::SameLine();
    hux_view_text_in(kThemeLabel, f.group);
  }
  // For example "From Fun Pack 1.2". With no name or version it becomes "From <package id>", with
  // no trailing space.
  const std::string from = std::string(hux_text("From")) + " " + (f.package_name[0] ? f.package_name : f.package_id) +
                           (f.package_version[0] ? " " : "") + f.package_version;
  hux_view_text_in(kThemeLabel, from.c_str());
  if (f.author[0]) hux_view_mod_author(f.author, f.links, f.link_count, t);
  if (f.source_url[0]) hux_view_mod_source(f.source_label, f.source_url);
  if (const char* explanation = hux_mods_tag_explanation(f.tag)) {
    hux_view_text_in(f.tag == 1 ? kThemeWarning : kThemeLink, hux_text(explanation), true);
    ImGui::Spacing();
  }
  if (f.description[0]) hux_view_text_wrapped(f.description);
  ImGui::Spacing();
  // The details follow a fixed order: camera notes, files, then status and validation messages,
  // then options last.
  if (f.camera_input) camera_block(m, t, f);
  files_block(m, t, f);
  hux_view_mod_validation(m, t, &f);
  options_block(m, f);
}

}  // namespace

void hux_view_mod_install_button(LauncherModel* m, const char* caption) {
  // On a click, the picker opens filtered to "*" plus the provider's archive extension; an
  // extension ".zip" gives "*.zip". The lambda keeps the model pointer until the picker calls it
  // with the chosen path.
  if (!ImGui::Button(caption)) return;
  const ModLauncherProvider* p = m->mods;
  hux_view_pick_open(m, "Install Mod Package", {std::string("*") + hux_mods_archive_extension(p)},
                     hux_mods_archive_label(p), [m](const char* path) { hux_pick_done_install_mod(m, path); });
}

bool hux_view_mod_selectable(const char* id, const char* caption, bool selected, float height) {
  // The cursor position is taken before the selectable moves it, so the caption can be drawn over
  // the selectable's top-left corner.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const bool clicked = ImGui::Selectable(id, selected, 0, ImVec2(0, height));
  const char* text = caption ? caption : "";
  // With hide_text_after_hash false, RenderText draws the caption as it is. The id passed to
  // Selectable alone names the item.
  ImGui::RenderText(at, text, text + std::strlen(text), false);  // every byte shown, "##" too
  return clicked;
}

void hux_view_mod_author(const char* author, const ModLinkInfo* links, int link_count, const LauncherTheme*) {
  if (!author || !*author) return;
  hux_view_text_in(kThemeLabel, hux_text("by: "));
  // Horizontal item spacing is set to zero, so the pieces joined by SameLine run on as one line of
  // text.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, ImGui::GetStyle().ItemSpacing.y));
  // hux_mods_author_pieces splits the author text; each piece that carries a url is drawn as a
  // link.
  for (const HuxAuthorPiece& piece : hux_mods_author_pieces(author, links, link_count)) {
    ImGui::SameLine();
    if (piece.url) hux_text_link_url(piece.text.c_str(), piece.url);
    else
      hux_view_text_in(kThemeLabel, piece.text.c_str());
  }
  ImGui::PopStyleVar();
}

void hux_view_mod_source(const char* label, const char* url) {
  hux_view_text_in(kThemeLabel, hux_text("Source: "));
  // Zero offset and spacing place the link right after "Source: ".
  ImGui::SameLine(0, 0);
  hux_text_link_url(label && *label ? label : hux_text("Project page"), url);
}

void hux_view_mod_validation(LauncherModel* m, const LauncherTheme*, const ModFeatureInfo* f) {
  if (!m || !m->mods || !f) return;
  // The status is drawn in the warning colour only when the feature needs attention.
  if (f->status[0]) {
    ImGui::Spacing();
    hux_view_text_in(f->needs_attention ? kThemeWarning : kThemeLabel, f->status, true);
  }
  const ModLauncherProvider* p = m->mods;
  // The "Validation" header appears only when the provider has both diagnostic slots and reports
  // at least one message.
  if (!p->provider_diagnostic_count || !p->provider_diagnostic_get) return;
  const int n = p->provider_diagnostic_count(p->context, f->package_id, f->feature_id);
  if (n <= 0) return;
  ImGui::Spacing();
  hux_view_text_in(kThemeAccent, hux_text("Validation"));
  ImGui::Separator();
  for (int i = 0; i < n; ++i) {
    ModDiagnosticInfo d{};
    if (!p->provider_diagnostic_get(p->context, f->package_id, f->feature_id, i, &d)) continue;
    d.message[sizeof d.message - 1] = d.resource[sizeof d.resource - 1] = '\0';
    d.related_package[sizeof d.related_package - 1] = d.related_feature[sizeof d.related_feature - 1] = '\0';
    ImGui::PushID(i);
    // Severity 2 is drawn in the warning colour; every other severity uses the label colour.
    hux_view_text_in(d.severity == 2 ? kThemeWarning : kThemeLabel, d.message, true);
    if (d.resource[0]) hux_view_text_in(kThemeLabel, (std::string(hux_text("Resource: ")) + d.resource).c_str(), true);
    if (d.related_feature[0]) {
      // For example "Also involved: pack.a / feat.b", or just "Also involved: feat.b" when the
      // related package is empty.
      const std::string also = std::string(hux_text("Also involved: ")) + d.related_package +
                               (d.related_package[0] ? " / " : "") + d.related_feature;
      hux_view_text_in(kThemeLabel, also.c_str(), true);
    }
    ImGui::PopID();
  }
}

void hux_view_mod_manager(LauncherModel* m, const LauncherTheme* t) {
  // Nothing is drawn while a job is running or when the provider lacks the feature slots. A
  // negative feature count is treated as zero.
  if (!m || m->job_running || !hux_mods_has_feature_slots(m->mods)) return;
  const ModLauncherProvider* p = m->mods;
  const int count = std::max(0, p->provider_feature_count(p->context));
  char install[96];
  // For example "Install .zip", built from the archive extension.
  std::snprintf(install, sizeof install, "Install %s", hux_mods_archive_extension(p));
  hux_view_mod_install_button(m, install);
  ImGui::SameLine();
  if (ImGui::Button(hux_text("Disable all"))) hux_mods_disable_all(m);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", hux_text("Disable every installed mod feature"));
  ImGui::SameLine();
  ImGui::SetNextItemWidth(kSearchWidth);
  // The search text lives in the model, so the filter survives across frames and page switches.
  ImGui::InputTextWithHint("##mod_search", hux_text("Search features, groups, packages..."), m->mods_search,
                           sizeof m->mods_search);
  if (m->status_line[0]) hux_view_text_in(kThemeWarning, m->status_line, true);
  ImGui::Spacing();

  // The selection is kept in range. A count of 0 gives 0, and with a count of 5 a stored 7 becomes
  // 4.
  mods_selected_feature = count < 1 ? 0 : std::clamp(mods_selected_feature, 0, count - 1);
  std::vector<Listed> list;
  int first_visible = -1, visible = 0;
  bool selected_visible = false;
  // visible counts every active feature whatever the search is; the list keeps only the features
  // that match it.
  for (int i = 0; i < count; ++i) {
    Listed e{i, {}};
    if (!read_feature(p, i, &e.info) || !hux_mods_feature_active(p, &e.info)) continue;
    if (first_visible < 0) first_visible = i;
    // A selected feature that is active but hidden by the search stays selected, and its details
    // still show.
    selected_visible = selected_visible || i == mods_selected_feature;
    ++visible;
    if (hux_mods_feature_matches(m->mods_search, &e.info)) list.push_back(e);
  }
  std::sort(list.begin(), list.end(), [](const Listed& a, const Listed& b) { return hux_mods_order_less(a.info, b.info); });
  // When the selection is not on an active feature, it moves to the first match after sorting. If
  // the search hides every feature, it moves to the first active feature by provider index.
  if (!selected_visible && visible > 0) mods_selected_feature = list.empty() ? first_visible : list.front().index;

  // EndChild is called whether BeginChild returned true or not, as ImGui requires.
  if (ImGui::BeginChild("##mod_feature_list", ImVec2(kListWidth, 0), true)) feature_list(m, list, visible);
  ImGui::EndChild();
  ImGui::SameLine();
  if (ImGui::BeginChild("##mod_feature_detail", ImVec2(0, 0), true)) feature_detail(m, t, visible > 0);
  ImGui::EndChild();
}

void hux_page_mods(LauncherModel* m, const LauncherTheme* t) {
  if (!m) return;
  // The ROM patch section is drawn even without a mod provider; the spacer is added only when the
  // mods section follows.
  if (m->rom_patch_offered) {
    hux_view_rom_patch(m, t);
    if (m->mods) ImGui::Dummy(ImVec2(0, 8));
  }
  if (!m->mods) return;
  load_errors(m);
  if (hux_mods_has_feature_slots(m->mods)) {
    if (ImGui::RadioButton(hux_text("Features"), m->mods_show_packages == 0)) m->mods_show_packages = 0;
    ImGui::SameLine();
    if (ImGui::RadioButton(hux_text("Installed packages"), m->mods_show_packages == 1)) m->mods_show_packages = 1;
    ImGui::Spacing();
  } else {
    // Without feature slots only the packages view exists, so it is forced on and the radio
    // buttons are hidden.
    m->mods_show_packages = 1;
  }
  if (m->mods_show_packages) hux_view_mod_list(m, t);
  else hux_view_mod_manager(m, t);
}

void hux_view_quick_mods(LauncherModel* m, const LauncherTheme* t) {
  // The header is always drawn. The list also needs the provider's count, get and enable slots,
  // and it holds only active features marked quick_mod, sorted by hux_mods_order_less.
  hux_view_section_header(hux_text("QUICK MODS"), t);
  const ModLauncherProvider* p = m ? m->mods : nullptr;
  if (!p || !p->provider_feature_count || !p->provider_feature_get || !p->provider_feature_enable) return;
  std::vector<ModFeatureInfo> list;
  const int count = p->provider_feature_count(p->context);
  for (int i = 0; i < count; ++i) {
    ModFeatureInfo f;
    if (read_feature(p, i, &f) && f.quick_mod && hux_mods_feature_active(p, &f)) list.push_back(f);
  }
  std::sort(list.begin(), list.end(), hux_mods_order_less);
  // The whole list is disabled when the model says mods cannot be edited. AllowWhenDisabled still
  // lets tooltips appear over it.
  ImGui::BeginDisabled(!hux_model_mods_editable(m));
  if (ImGui::BeginChild("##quick_mod_list", ImVec2(0, 0), false)) {
    for (const ModFeatureInfo& f : list) {
      ImGui::PushID(f.package_id);
      ImGui::PushID(f.feature_id);
      bool on = f.enabled != 0;
      bool toggled = ImGui::Checkbox("##enabled", &on);
      bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
      ImGui::SameLine();
      ImGui::BeginGroup();
      hux_view_text_wrapped(f.name);
      ImGui::EndGroup();
      // Clicking the name toggles the feature like the checkbox does, setting it to the opposite
      // of the provider's reported state.
      if (ImGui::IsItemClicked()) {
        toggled = true;
        on = !f.enabled;
      }
      hovered = hovered || ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
      if (toggled) hux_mods_set_feature(m, &f, on);
      // A feature that needs attention shows its own status; any other shows the model's status
      // line. An empty text shows no tooltip.
      const char* tip = f.needs_attention ? f.status : m->status_line;
      if (hovered && tip[0]) tooltip_text(tip);
      ImGui::PopID();
      ImGui::PopID();
    }
  }
  ImGui::EndChild();
  ImGui::EndDisabled();
}
