// One row of a feature's files on the Mods page: what the file is for,
// whether the provider accepts the one chosen, the chosen file's name, and
// the buttons to choose, clear or open it.
#include <imgui.h>

#include <string>

#include "launcher/jobs/mod_edits.h"
#include "launcher/jobs/mod_files.h"
#include "launcher/launcher.h"
#include "launcher/model/launcher_model.h"
#include "launcher/views/common/imgui_compat.h"
#include "launcher/views/mods/mod_views.h"
#include "launcher/views/common/widgets.h"
#include "launcher/window/picker_browser.h"

// Works on a copy of the provider's record with the last byte of every text field forced to '\0',
// so each field can be printed as a C string. Every later call, including the mods operations,
// gets a pointer to that copy rather than to `in`.
void hux_view_mod_resource_row(LauncherModel* m, const LauncherTheme*, const ModFeatureInfo* f,
                               const ModResourceInfo* in) {
  if (!m || !f || !in) return;
  ModResourceInfo r = *in;
  r.id[sizeof r.id - 1] = r.label[sizeof r.label - 1] = r.description[sizeof r.description - 1] = '\0';
  r.path[sizeof r.path - 1] = r.status[sizeof r.status - 1] = r.kind[sizeof r.kind - 1] = '\0';
  r.file_description[sizeof r.file_description - 1] = '\0';
  // The resource id scopes the row's widget ids, so rows for several resources can carry buttons
  // with the same caption without colliding.
  ImGui::PushID(r.id);
  if (r.required) ImGui::TextUnformatted(r.label);
  else ImGui::TextUnformatted((std::string(r.label) + " " + hux_text("(optional)")).c_str());
  if (r.description[0]) hux_view_text_wrapped(r.description);
  const int color = hux_mods_resource_status_color(&r);
  const ImVec4 green(0.25f, 0.8f, 0.35f, 1.0f);
  // kModStatusGreen gets a fixed green, and any other colour code goes through the theme's
  // hux_view_color.
  const ImVec4 status_color = color == kModStatusGreen ? green : hux_view_color(color);
  hux_view_text_wrapped(r.status[0] ? r.status : hux_text("Not selected"), 0, &status_color);
  if (r.path[0]) {
    hux_view_text_in(kThemeLabel, hux_mods_path_tail(r.path));
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", r.path);
  }
  if (ImGui::Button(hux_text(hux_mods_resource_button(&r)))) hux_mods_request_file(m, f->package_id, f->feature_id, &r);
  // Only an optional resource that already has a path can be cleared; a required one can only be
  // replaced through the choose button.
  if (!r.required && r.path[0]) {
    ImGui::SameLine();
    if (ImGui::Button(hux_text("Clear selection"))) hux_mods_clear_resource(m, f->package_id, f->feature_id, &r);
  }
  // The folder button appears only for a folder-kind resource that has a path. The lambda hands
  // hux_open_folder to the mods operation, which can report a failure through `why`.
  if (hux_picker_is_folder_kind(&r) && r.path[0]) {
    ImGui::SameLine();
    if (ImGui::Button(hux_text("Open folder")))
      hux_mods_open_resource_folder(m, &r, [](const char* folder, std::string* why) {
        return hux_open_folder(folder, why);
      });
  }
  ImGui::Spacing();
  ImGui::PopID();
}
