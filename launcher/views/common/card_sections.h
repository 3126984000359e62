// What the cards draw inside their child windows: the pages' sections (game
// card, player tabs, controller page, DISPLAY, AUDIO, INPUT, SYSTEM, SOLAR
// SENSOR, HOTKEYS, the save rows, memory-card slots, Quick Mods, pak tabs).
// Each is built in its page's file (page_dashboard.cpp, content_sections.cpp,
// save_sections.cpp, settings_display.cpp, settings_sections.cpp,
// page_controller.cpp, page_mods.cpp); the card table places them.
#pragma once
#include "launcher/views/common/widgets.h"

struct LauncherModel;
struct LauncherTheme;

void hux_view_game_card(LauncherModel* model, const LauncherTheme* theme, bool fills_column);
void hux_view_player_tabs(LauncherModel* model, const LauncherTheme* theme);
void hux_view_controller_page(LauncherModel* model, const LauncherTheme* theme);
void hux_view_display_section(LauncherModel* model, const LauncherTheme* theme);
void hux_view_audio_section(LauncherModel* model, const LauncherTheme* theme);
void hux_view_input_section(LauncherModel* model, const LauncherTheme* theme);
void hux_view_system_section(LauncherModel* model, const LauncherTheme* theme);
void hux_view_solar_section(LauncherModel* model, const LauncherTheme* theme);
void hux_view_hotkeys_section(LauncherModel* model, const LauncherTheme* theme);
// The game-password and battery-save rows under "SAVES".
void hux_view_save_rows(LauncherModel* model, const LauncherTheme* theme);
void hux_view_memcard_slot(LauncherModel* model, const LauncherTheme* theme, int slot);
void hux_view_quick_mods(LauncherModel* model, const LauncherTheme* theme);
void hux_view_pak_tab(LauncherModel* model, const LauncherTheme* theme, int seat, float width);
