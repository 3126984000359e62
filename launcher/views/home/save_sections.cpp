// The files that travel with the game: the ROM PATCH section of the Mods
// page, and the game password and battery save rows of the game card and
// the save card. Every change goes through the model's operations, which
// keep a backup before the battery save is replaced or removed.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>

#include "launcher/consoles/password_save.h"
#include "launcher/content/launcher_files.h"
#include "launcher/jobs/settings_ops.h"
#include "launcher/launcher.h"
#include "launcher/model/launcher_model.h"
#include "launcher/views/common/card_sections.h"
#include "launcher/views/home/dashboard.h"
#include "launcher/views/common/section_text.h"
#include "launcher/views/common/widgets.h"
#include "launcher/window/picker_browser.h"

using namespace hux_sections;

bool password_editing = false;
char password_edit_buffer[128] = {};

namespace {

constexpr float kRowButtonWidth = 84, kRowButtonHeight = 30;
constexpr float kRowButtons = 2 * kRowButtonWidth;  // the two buttons at the right of a row
constexpr float kSaveNameColumn = 76;

// The x (window coordinates) at which `width` ends flush with the right edge.
float right_edge(float width) { return ImGui::GetWindowContentRegionMax().x - width; }

void password_row(LauncherModel* m) {
  const float small = hux_view_metric(kThemeSpacingSmall);
  ImGui::PushID("password");
  ImGui::AlignTextToFramePadding();
  text_in(kThemeLabel, hux_text("Password"));
  ImGui::SameLine(0, hux_view_metric(kThemePanelPadding));
  if (!password_editing) {
    if (m->password_text[0]) ImGui::TextUnformatted(m->password_text);
    else text_in(kThemeLabel, hux_text("(Not set)"));
    ImGui::SameLine(std::max(ImGui::GetCursorPosX(), right_edge(kRowButtonWidth)));
    if (ImGui::Button(hux_text("Edit"), ImVec2(kRowButtonWidth, kRowButtonHeight))) {
      std::snprintf(password_edit_buffer, sizeof password_edit_buffer, "%s", m->password_text);
      password_editing = true;
    }
  } else {
    ImGui::SetNextItemWidth(std::max(80.0f, ImGui::GetContentRegionAvail().x - kRowButtons - 2 * small));
    ImGui::InputText("##pwedit", password_edit_buffer, sizeof password_edit_buffer);
    ImGui::SameLine(0, small);
    if (ImGui::Button(hux_text("Save"), ImVec2(kRowButtonWidth, kRowButtonHeight))) {
      hux_model_write_password(m, password_edit_buffer);
      password_editing = false;
    }
    ImGui::SameLine(0, small);
    if (ImGui::Button(hux_text("Cancel"), ImVec2(kRowButtonWidth, kRowButtonHeight))) password_editing = false;
  }
  ImGui::PopID();
}

// The picker for a save to import opens in the save's own folder with no
// name: the file wanted is another one (the ROM's folder when that folder is
// not there yet).
void import_save(LauncherModel* m) {
  PickerRequest r;
  r.title = "Import SRAM save";
  r.patterns = {"*.srm", "*.sav"};
  r.description = "Battery save (.srm .sav)";
  if (has_text(m->battery_save_path)) r.start_path = std::filesystem::path(m->battery_save_path).parent_path().string();
  r.completion = hux_pick_done_battery_save(m);
  hux_view_pick(m, std::move(r));
}

void battery_row(LauncherModel* m) {
  const float small = hux_view_metric(kThemeSpacingSmall);
  const char* path = m->battery_save_path;
  uint64_t size = 0;
  // An empty file is a save the launcher cleared.
  const bool has_save = has_text(path) && hux_file_size(path, &size) && size > 0;
  ImGui::PushID("battery");
  const float row_x = ImGui::GetCursorPosX();
  const float buttons_x = right_edge(kRowButtons + small);
  ImGui::AlignTextToFramePadding();
  text_in(kThemeLabel, hux_text("Save"));
  ImGui::SameLine(row_x + kSaveNameColumn);
  if (!has_save) {
    text_in(kThemeLabel, hux_text("no save yet"));
  } else {
    const float room = ImGui::GetContentRegionAvail().x - (small + kRowButtons) - hux_view_metric(kThemeSpacing);
    char shown[132];
    ImGui::TextUnformatted(hux_view_text_prefix_ellipsis(file_name_of(path), room, shown, sizeof shown));
  }
  ImGui::SameLine(std::max(ImGui::GetCursorPosX(), buttons_x));
  if (ImGui::Button("Import", ImVec2(kRowButtonWidth, kRowButtonHeight))) import_save(m);
  ImGui::SameLine(0, small);
  ImGui::BeginDisabled(!has_save);
  if (ImGui::Button(hux_text("Clear"), ImVec2(kRowButtonWidth, kRowButtonHeight))) hux_model_clear_battery_save(m);
  ImGui::EndDisabled();
  // Why the last import was refused, until the next import or clear.
  if (m->battery_save_message[0]) hux_view_text_in(kThemeWarning, m->battery_save_message, true);
  ImGui::PopID();
}

}  // namespace

PickerCompletion hux_pick_done_patch(LauncherModel* m) {
  return on_path([m](const char* path) { hux_model_set_patch_file(m, path); });
}

PickerCompletion hux_pick_done_battery_save(LauncherModel* m) {
  return on_path([m](const char* path) { hux_model_import_battery_save(m, path); });
}

void hux_view_rom_patch(LauncherModel* m, const LauncherTheme* t) {
  if (!m || !m->rom_patch_offered) return;
  // Flattened: its controls join the page's keyboard order.
  if (ImGui::BeginChild("##rom_patch", ImVec2(0, 170), true, ImGuiWindowFlags_NavFlattened)) {
    hux_view_section_header("ROM PATCH", t);
    const float line_x = ImGui::GetCursorPosX();
    const float avail = ImGui::GetContentRegionAvail().x;
    bool enabled = m->settings.rom_patch_enabled != 0;
    if (ImGui::Checkbox(hux_text("Enable ROM patch"), &enabled)) hux_model_toggle_patch(m);
    ImGui::SameLine(std::max(ImGui::GetCursorPosX(), line_x + avail - 95 - 70 - 8));
    if (ImGui::Button(hux_text("Browse..."), ImVec2(95, 28))) {
      // On the patch chosen before, else in the ROM's folder.
      PickerRequest r;
      r.title = "Select ROM patch";
      r.patterns = {"*.ips", "*.ips32", "*.bps"};
      r.description = "ROM patches";
      r.start_path = m->settings.rom_patch_path;
      r.completion = hux_pick_done_patch(m);
      hux_view_pick(m, std::move(r));
    }
    ImGui::SameLine(0, 8);
    const bool has_path = m->settings.rom_patch_path[0] != '\0';
    ImGui::BeginDisabled(!has_path);
    if (ImGui::Button(hux_text("Clear"), ImVec2(70, 28))) hux_model_clear_patch(m);
    ImGui::EndDisabled();
    char shown[384];
    hux_view_text_ellipsis(has_path ? m->settings.rom_patch_path : hux_text("No patch selected"),
                           ImGui::GetContentRegionAvail().x, shown, sizeof shown);
    text_in(kThemeLabel, shown);
    if (has_path && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", m->settings.rom_patch_path);
    if (has_text(m->rom_patch_note)) hux_view_text_wrapped(m->rom_patch_note);
    if (m->rom_patch_status[0]) wrapped_in(kThemeAccent, m->rom_patch_status);
  }
  ImGui::EndChild();
}

void hux_view_password_and_save(LauncherModel* m, const LauncherTheme*) {
  if (!m) return;
  if (has_text(m->password_text_path) || has_text(m->password_save_path)) {
    password_row(m);
    if (!m->has_battery_save) return;
    ImGui::Dummy(ImVec2(0, 4));
  }
  if (m->has_battery_save) battery_row(m);
}

// The save card of a console without memory cards shows the same rows.
void hux_view_save_rows(LauncherModel* m, const LauncherTheme* t) { hux_view_password_and_save(m, t); }
