/*
 * Holds the static card and controller-pak tables, plus the visibility tests and tile arithmetic
 * the views use to decide which cards appear and how their tiles are laid out. hux_card_find walks
 * the card table up to the row with a null id, and hux_card_shown adds that row's visibility test.
 * Both the Transfer Pak test and the Transfer Pak layout go through seat_has_pak_card, which maps
 * a seat's pak kind to a table row and checks whether that row draws anything. The layouts take a
 * width and a gap in UI units and divide by one tile of kCardTileWidth plus the gap.
 */
#include "launcher/model/dashboard_cards.h"

#include <cstring>

#include "launcher/consoles/bios.h"
#include "launcher/model/launcher_model.h"
#include "launcher/bindings/seats.h"
#include "launcher/jobs/settings_ops.h"
#include "launcher/consoles/transfer_pak.h"
#include "launcher/model/view_state.h"

namespace {

// hux_card_find stops at the row with a null id, so that row must stay last. A row placed after it
// can never be found.
const DashboardCard kCards[] = {
    {"game", kTabDashboard, 0, nullptr, hux_card_game},
    {"controller", kTabDashboard, 1, nullptr, hux_card_controller},
    {"identity", kTabDashboard, 1, hux_card_identity_visible, hux_card_identity},
    {"save", kTabDashboard, 2, hux_card_save_visible, hux_card_save},
    {"tpak", kTabDashboard, 1, hux_card_tpak_visible, hux_card_tpak},
    {"video", kTabSettings, 0, nullptr, hux_card_video},
    {"audio", kTabSettings, 1, nullptr, hux_card_audio},
    {"input", kTabSettings, 1, hux_card_input_visible, hux_card_input},
    {"system", kTabSettings, 1, hux_card_system_visible, hux_card_system},
    {"solar", kTabSettings, 1, hux_card_solar_visible, hux_card_solar},
    {"hotkeys", kTabSettings, 2, nullptr, hux_card_hotkeys},
    {"controller_config", kTabController, 2, nullptr, hux_card_controller_config},
    {nullptr, 0, 0, nullptr, nullptr},
};

// hux_pak_kind_row uses the kind directly as the array index, so each row's position must equal
// its kind.
const ControllerPakKind kPakKinds[] = {
    {0, "None", nullptr},
    {1, "Transfer Pak", hux_card_tpak_slot},
};

// A seat has a pak card only when its kind's row has a draw function. "None" and any out-of-range
// kind resolve to row 0, which has none.
bool seat_has_pak_card(const LauncherModel* m, int seat) {
  return hux_pak_kind_row(hux_model_seat_pak_kind(m, seat))->draw != nullptr;
}

// Keeps a column count or divisor at least 1, so a width narrower than one tile still gives one
// column.
int max1(int v) { return v > 1 ? v : 1; }

}  // namespace

const DashboardCard* hux_dashboard_cards(void) { return kCards; }

const DashboardCard* hux_card_find(const char* id) {
  if (!id) return nullptr;
  for (const DashboardCard* c = kCards; c->id; ++c)
    if (!std::strcmp(c->id, id)) return c;
  return nullptr;
}

const DashboardCard* hux_card_shown(const LauncherModel* model, const char* id) {
  const DashboardCard* c = hux_card_find(id);
  return c && (!c->visible || c->visible(model)) ? c : nullptr;
}

const ControllerPakKind* hux_pak_kind_row(int kind) {
  // The table has two rows, so a kind of -1 or 7 reads as row 0 ("None").
  return kind >= 0 && kind < int(sizeof kPakKinds / sizeof kPakKinds[0]) ? &kPakKinds[kind] : &kPakKinds[0];
}

bool hux_card_identity_visible(const LauncherModel* m) { return m && m->identity_card_offered; }

bool hux_card_save_visible(const LauncherModel* m) {
  if (!m || !m->profile) return false;
  // A save_card_kind of 2 always shows the card, 1 shows it only with a battery save, and any
  // other value hides it.
  return m->profile->save_card_kind == 2 || (m->profile->save_card_kind == 1 && m->has_battery_save);
}

bool hux_card_tpak_visible(const LauncherModel* m) {
  if (!m || !m->tpak_offered) return false;
  const int count = hux_model_local_seat_count(m);
  for (int seat = 0; seat < count; ++seat)
    if (seat_has_pak_card(m, seat)) return true;
  return false;
}

bool hux_card_input_visible(const LauncherModel* m) {
  return hux_model_multitap_offered(m) || hux_model_multitap_analog_offered(m) || hux_model_virtual_stylus_offered(m);
}

bool hux_card_system_visible(const LauncherModel* m) { return hux_model_bios_card_visible(m); }

bool hux_card_solar_visible(const LauncherModel* m) { return m && m->solar_sensor_offered; }

SaveCardLayout hux_save_card_layout(const LauncherModel* m, int width, int gap) {
  SaveCardLayout l{};
  const int profile_slots = m && m->profile ? m->profile->memcard_slots : 0;
  l.slots = profile_slots == 1 || profile_slots == 2 ? profile_slots : 2;
  l.tiles = l.slots + (m && m->save_card_flag ? 1 : 0);
  // Example with width 620 and gap 20: fit = 640 / 320 = 2. Two slots plus the flag tile give 3
  // tiles, so the minimum is 2 and tile_width stays 300. per_row = 640 / 320 = 2.
  const int fit = max1((width + gap) / (gap + kCardTileWidth));
  // A tile narrows to the full width only when a single tile is placed and the width is below one
  // tile. Example: width 250, gap 20, one tile gives tile_width 250 and per_row 270 / 270 = 1.
  l.tile_width = (l.tiles < fit ? l.tiles : fit) == 1 && width < kCardTileWidth ? width : kCardTileWidth;
  const int per_row = max1((width + gap) / (l.tile_width + gap));
  l.per_row = l.tiles < per_row ? l.tiles : per_row;
  return l;
}

TpakCardLayout hux_tpak_card_layout(const LauncherModel* m, int width, int gap) {
  TpakCardLayout l{};
  const int count = hux_model_local_seat_count(m);
  // Stops at four seats, the size of the seats array.
  for (int seat = 0; seat < count && l.count < 4; ++seat)
    if (seat_has_pak_card(m, seat)) l.seats[l.count++] = seat;
  if (!l.count) return l;
  const int columns = max1((width + gap) / (gap + kCardTileWidth));
  l.per_row = l.count < columns ? l.count : columns;
  // Example with 3 seats, width 620 and gap 20: columns = 2, per_row = 2, column_width = (620 -
  // 20) / 2 = 300. A result below 1 falls back to the whole width.
  const int column_width = (width - (l.per_row - 1) * gap) / l.per_row;
  l.column_width = column_width >= 1 ? column_width : width;
  return l;
}

// The display options of the settings page's own rule, then what else the
// display section may show.
bool hux_card_video_grows(const LauncherModel* m) {
  // Without a model the card grows only when the settings page uses one column.
  if (!m) return !hux_settings_two_columns;
  return m->window_size_offered || m->renderer_offered || m->resolution_offered || m->antialiasing_offered ||
         m->texture_filtering_offered || m->screen_model_offered || m->scanlines_offered || m->fmv_filter_offered ||
         m->present_target_offered || m->skip_fmv_offered || m->rewind_offered ||
         (m->aspect_choices && m->aspect_choice_count >= 1) || m->aspect_mask || m->shader_offered ||
         m->scaling_filter_offered || m->affine_smoothing_offered || m->frame_blend_offered || m->vsync_offered ||
         m->run_ahead_offered || m->screen_layout_count >= 1 || m->integer_scaling_offered || m->hd_textures_offered ||
         !hux_settings_two_columns;
}

bool hux_card_audio_grows(const LauncherModel* m) {
  // Grows whenever the page is single-column, whatever the model offers.
  return (m && (m->audio_option_offered || m->language_count > 0 || m->audio_choice_count > 0)) ||
         !hux_settings_two_columns;
}
