// Page 1, settings: the settings cards the console's profile lists, in one
// column or two. DISPLAY ("video") takes the left column, AUDIO ("audio")
// the right one with the further cards of the middle column under it, and
// HOTKEYS runs across the page below both; on a narrow window the columns
// stack. Above the cards, a sentence while config.ini cannot be saved.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "launcher/bindings/bind_bridge.h"
#include "launcher/launcher.h"
#include "launcher/model/config_ini_view.h"
#include "launcher/model/dashboard_cards.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/theme.h"
#include "launcher/model/view_state.h"
#include "launcher/views/common/imgui_compat.h"
#include "launcher/views/common/pages.h"
#include "launcher/views/settings/settings_sections.h"
#include "launcher/views/common/widgets.h"

namespace {

// How long, in seconds, one config.ini writability result is reused before the file is checked
// again.
constexpr double kSaveCheckSeconds = 2.0;

// Without a theme the gap is 16 pixels.
float gap_of(const LauncherTheme* theme) { return theme ? theme->metrics[kThemeSpacing] : 16.0f; }

bool aspect_offered(const LauncherModel* m) {
  return (m->aspect_choices && m->aspect_choice_count >= 1) || m->aspect_mask != 0;
}

// In two columns the display card gets a growing child only when it has any of these options.
// Otherwise it gets the fixed column height.
bool left_column_grows(const LauncherModel* m) {
  return hux_view_has_display_options(m) || aspect_offered(m) || m->shader_offered || m->scaling_filter_offered ||
         m->affine_smoothing_offered || m->frame_blend_offered || m->vsync_offered || m->run_ahead_offered ||
         m->integer_scaling_offered || m->hd_textures_offered || m->screen_layout_count >= 1;
}

bool right_column_grows(const LauncherModel* m) {
  return m->audio_option_offered || m->language_count > 0 || m->audio_choice_count > 0;
}

// One column's child: transparent, growing with its card or fixed in height.
void column_child(const char* id, float width, bool grows, const DashboardCard* card, LauncherModel* m,
                  const LauncherTheme* t) {
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  // A growing child takes its card's height. The fixed one is kSettingsFixedColumnHeight tall
  // however much the card draws.
  if (grows) {
    if (hux_child_begin_growing(id, width, false)) card->draw(m, t);
    hux_child_end_growing();
  } else {
    // Flattened: the card's controls join the page's keyboard order.
    if (ImGui::BeginChild(id, ImVec2(width, kSettingsFixedColumnHeight), false, ImGuiWindowFlags_NavFlattened))
      card->draw(m, t);
    ImGui::EndChild();
  }
  ImGui::PopStyleColor();
}

// The last config.ini check: when it ran, which absolute file it was for, and the sentence (empty
// while the file is writable). checked_at starts far in the past, so the first call always checks.
struct SaveNote {
  double checked_at = -1e9;
  std::string path;  // absolute
  char text[320] = "";
};
// One record shared by every call to hux_view_settings_save_note. The text it returns points into
// it and changes at the next recheck.
SaveNote g_save_note;

}  // namespace

bool hux_view_has_display_options(const LauncherModel* m) {
  return m && (m->window_size_offered || hux_model_renderer_offered(m) || m->resolution_offered ||
               m->antialiasing_offered || m->texture_filtering_offered || m->screen_model_offered ||
               m->scanlines_offered || m->fmv_filter_offered || m->present_target_offered || m->skip_fmv_offered ||
               m->rewind_offered);
}

// A card is returned only when the profile's list names it, and then hux_card_shown decides for
// this model. Null ids or a null id give null.
const DashboardCard* hux_view_find_card(const char* const* ids, const char* id, const LauncherModel* m) {
  if (!ids || !id) return nullptr;
  bool listed = false;
  for (const char* const* p = ids; *p && !listed; ++p) listed = std::strcmp(*p, id) == 0;
  return listed ? hux_card_shown(m, id) : nullptr;
}

// Two columns fit when half of the width left after one gap holds the widest label, the smallest
// control and three gaps. With avail 1000 and gap 16, a 200-pixel label and a minimum of 150 need
// 398, and (1000 - 16) / 2 = 492, so two columns fit.
bool hux_view_settings_fit_two_columns(float avail, const LauncherTheme* theme) {
  const float gap = gap_of(theme);
  return (avail - gap) * 0.5f >= ImGui::CalcTextSize(kSettingsWidestLabel).x + kOptionControlMin + 3 * gap;
}

const char* hux_view_settings_save_note(const LauncherModel* m, double now) {
  // Only the SUPER NINTENDO keeps its settings in config.ini.
  if (!m || !m->is_snes_profile) return "";
  const char* path = hux_bind_config_path();
  // Keyed by the file itself: the same name in another working folder is
  // another file. A clock that went back belongs to another launcher run.
  std::error_code ec;
  // The error_code form does not throw; on failure the path is empty and the cache is keyed by
  // that.
  const std::string file = std::filesystem::absolute(path, ec).string();
  const double since = now - g_save_note.checked_at;
  // For example, a check at 10.0 answers from the cache at 11.5 for the same file, but checks
  // again at 12.0 or at any earlier time.
  if (since >= 0 && since < kSaveCheckSeconds && file == g_save_note.path) return g_save_note.text;
  g_save_note.checked_at = now;
  g_save_note.path = file;
  char why[160];
  // why is only used in the sentence when the file is not writable.
  if (hux_config_ini_writable(path, why, sizeof why)) g_save_note.text[0] = '\0';
  else
    std::snprintf(g_save_note.text, sizeof g_save_note.text,
                  "Settings cannot be saved to config.ini (%s). Changes apply to the game started from here only.",
                  why);
  return g_save_note.text;
}

void hux_page_settings(LauncherModel* m, const LauncherTheme* t) {
  if (!m) return;
  const char* note = hux_view_settings_save_note(m, ImGui::GetTime());
  if (*note) {
    const ImVec4 warning = hux_view_color(kThemeWarning);
    hux_view_text_wrapped(note, 0, &warning);
    ImGui::Dummy(ImVec2(0, 4));
  }

  const float gap = gap_of(t);
  const float avail = ImGui::GetContentRegionAvail().x;
  // hux_settings_two_columns records the choice for the section code that reads it.
  const bool two = hux_view_settings_fit_two_columns(avail, t);
  const float column = two ? (avail - gap) * 0.5f : avail;
  hux_settings_two_columns = two;

  // With no profile, ids is null. Every lookup then gives null and the loop below does not run, so
  // the page shows only the save note.
  const char* const* ids = m->profile ? m->profile->dashboard_columns[kTabSettings] : nullptr;
  const DashboardCard* video = hux_view_find_card(ids, "video", m);
  const DashboardCard* audio = hux_view_find_card(ids, "audio", m);
  const DashboardCard* hotkeys = hux_view_find_card(ids, "hotkeys", m);
  // Only the "psx" profile draws its hotkeys card among the further cards under AUDIO.
  const bool psx = m->profile && m->profile->id && std::strcmp(m->profile->id, "psx") == 0;

  const float start_x = ImGui::GetCursorScreenPos().x;
  float left_bottom = 0, right_bottom = 0;
  if (video) {
    // In one column the display card always grows. In two it has the fixed height unless it has
    // options to show.
    column_child("set_l", column, left_column_grows(m) || !two, video, m, t);
    left_bottom = ImGui::GetItemRectMax().y;
    if (audio) {
      // Two columns put AUDIO beside DISPLAY. One column puts it at the left edge below DISPLAY,
      // one gap down.
      if (two) ImGui::SameLine(0, gap);
      else ImGui::SetCursorScreenPos(ImVec2(start_x, left_bottom + gap));
    }
  }
  // The x where AUDIO starts; the further cards stack at this x under it.
  const float right_x = ImGui::GetCursorScreenPos().x;
  if (audio) {
    column_child("set_r", column, right_column_grows(m) || !two, audio, m, t);
    right_bottom = ImGui::GetItemRectMax().y;
  }

  bool further = false, hotkeys_drawn = false;
  // Stacks the cards the profile places in column 1 under AUDIO, in list order, skipping empty ids
  // and the two column cards. For "psx" the hotkeys card joins them whatever its column.
  for (const char* const* p = ids; p && *p; ++p) {
    const char* id = *p;
    if (!*id || !std::strcmp(id, "video") || !std::strcmp(id, "audio")) continue;
    const bool is_hotkeys = std::strcmp(id, "hotkeys") == 0;
    if (is_hotkeys && !psx) continue;
    const DashboardCard* card = hux_view_find_card(ids, id, m);
    if (!card || (card->column != 1 && !is_hotkeys)) continue;
    ImGui::PushID(id);
    // With an AUDIO column each card gets its own transparent growing child one gap under the
    // previous card. Without one, it draws in the normal flow.
    if (audio) {
      ImGui::SetCursorScreenPos(ImVec2(right_x, right_bottom + gap));
      char child[48];
      std::snprintf(child, sizeof child, "set_r_%s", id);
      ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
      if (hux_child_begin_growing(child, column, false)) card->draw(m, t);
      hux_child_end_growing();
      ImGui::PopStyleColor();
    } else {
      card->draw(m, t);
    }
    ImGui::PopID();
    // right_bottom follows the last drawn card, so the next one goes under it.
    right_bottom = ImGui::GetItemRectMax().y;
    further = true;
    hotkeys_drawn = hotkeys_drawn || is_hotkeys;
  }
  // Back to the left edge, one gap below the taller column, so the hotkeys card spans the page.
  if (further && audio) ImGui::SetCursorScreenPos(ImVec2(start_x, std::max(left_bottom, right_bottom) + gap));
  // Draws hotkeys once: the "psx" loop may already have drawn it.
  if (hotkeys && !hotkeys_drawn) {
    ImGui::PushID("hotkeys");
    hotkeys->draw(m, t);
    ImGui::PopID();
  }
}
