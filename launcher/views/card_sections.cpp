// Stand-ins for the pages' sections (see card_sections.h): each draws its
// header, and the pak tab its seat's pak slot, nothing more.
#include "launcher/views/card_sections.h"

#include <imgui.h>

#include <cstdio>

#include "launcher/content/content_selection.h"
#include "launcher/model/dashboard_cards.h"
#include "launcher/model/launcher_model.h"
#include "launcher/launcher.h"
#include "launcher/model/theme.h"
#include "launcher/consoles/transfer_pak.h"
#include "launcher/views/imgui_compat.h"

// The game card's stand-in also names the chosen file and its check, so the
// launcher says which ROM PLAY starts.
void hux_view_game_card(LauncherModel* model, const LauncherTheme* theme, bool) {
  // The header is drawn even for a null model.
  hux_view_section_header("GAME", theme);
  if (!model) return;
  const ImVec4 label = hux_view_color(kThemeLabel);
  // Without a selection or a file name, only a placeholder line is shown, in the label color.
  if (!model->content_selected || !model->content_file_name[0]) {
    hux_view_text_wrapped("No ROM selected.", 0, &label);
    return;
  }
  // The name is clipped at the width left in the card, so a long name does not widen it.
  hux_view_text_clipped(model->content_file_name, ImGui::GetContentRegionAvail().x);
  char status[64];
  // The status sentence is cut to the 64-byte buffer.
  hux_model_content_status_text(model, status, sizeof status);
  hux_view_text_clipped(status, ImGui::GetContentRegionAvail().x, &label);
  // The content message is drawn only when there is one.
  if (model->content_message[0]) hux_view_text_wrapped(model->content_message, 0, &label);
}
void hux_view_player_tabs(LauncherModel*, const LauncherTheme* theme) { hux_view_section_header("PLAYERS", theme); }
void hux_view_controller_page(LauncherModel*, const LauncherTheme* theme) {
  hux_view_section_header("CONTROLLER", theme);
}
void hux_view_display_section(LauncherModel*, const LauncherTheme* theme) {
  hux_view_section_header("DISPLAY", theme);
}
void hux_view_audio_section(LauncherModel*, const LauncherTheme* theme) { hux_view_section_header("AUDIO", theme); }
void hux_view_input_section(LauncherModel*, const LauncherTheme* theme) { hux_view_section_header("INPUT", theme); }
void hux_view_system_section(LauncherModel*, const LauncherTheme* theme) { hux_view_section_header("SYSTEM", theme); }
void hux_view_solar_section(LauncherModel*, const LauncherTheme* theme) {
  hux_view_section_header("SOLAR SENSOR", theme);
}
void hux_view_hotkeys_section(LauncherModel*, const LauncherTheme* theme) {
  hux_view_section_header("HOTKEYS", theme);
}
// Save rows draw nothing, not even a header.
void hux_view_save_rows(LauncherModel*, const LauncherTheme*) {}
void hux_view_memcard_slot(LauncherModel*, const LauncherTheme* theme, int slot) {
  // Slot 0 is labeled card 1, and any other slot card 2.
  hux_view_section_header(slot == 0 ? "MEMORY CARD 1" : "MEMORY CARD 2", theme);
}
void hux_view_quick_mods(LauncherModel*, const LauncherTheme* theme) { hux_view_section_header("QUICK MODS", theme); }

void hux_view_pak_tab(LauncherModel* model, const LauncherTheme* theme, int seat, float width) {
  const ControllerPakKind* kind = hux_pak_kind_row(hux_model_seat_pak_kind(model, seat));
  // A pak kind without a draw function gets no child region at all.
  if (!kind->draw) return;
  char id[16];
  // The seat number keeps each seat's child id distinct, for example "pak0" and "pak1".
  std::snprintf(id, sizeof id, "pak%d", seat);
  if (hux_child_begin_growing(id, width, true)) {
    hux_view_section_header(kind->label, theme);
    kind->draw(model, theme, seat);
  }
  // The end call runs whether or not the begin reported the child open, so each begin is paired
  // with an end.
  hux_child_end_growing();
}
