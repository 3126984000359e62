// Stand-ins for the pages' sections (see card_sections.h): each draws its
// header, and the pak tab its seat's pak slot, nothing more. The game card,
// SYSTEM, the save rows and the memory-card slots are built (page_dashboard.cpp,
// content_sections.cpp, save_sections.cpp), and so are the settings sections
// (settings_display.cpp and settings_sections.cpp).
#include "launcher/views/card_sections.h"

#include <imgui.h>

#include <cstdio>

#include "launcher/model/dashboard_cards.h"
#include "launcher/model/launcher_model.h"
#include "launcher/launcher.h"
#include "launcher/model/theme.h"
#include "launcher/consoles/transfer_pak.h"
#include "launcher/views/imgui_compat.h"

void hux_view_player_tabs(LauncherModel*, const LauncherTheme* theme) { hux_view_section_header("PLAYERS", theme); }
void hux_view_controller_page(LauncherModel*, const LauncherTheme* theme) {
  hux_view_section_header("CONTROLLER", theme);
}
void hux_view_quick_mods(LauncherModel*, const LauncherTheme* theme) { hux_view_section_header("QUICK MODS", theme); }

void hux_view_pak_tab(LauncherModel* model, const LauncherTheme* theme, int seat, float width) {
  const ControllerPakKind* kind = hux_pak_kind_row(hux_model_seat_pak_kind(model, seat));
  if (!kind->draw) return;
  char id[16];
  std::snprintf(id, sizeof id, "pak%d", seat);
  if (hux_child_begin_growing(id, width, true)) {
    hux_view_section_header(kind->label, theme);
    kind->draw(model, theme, seat);
  }
  hux_child_end_growing();
}
