// The card table: which cards the home page, the settings page and the
// controller page are made of. A console's profile lists card ids per page
// column; this one static table maps each id to its page, its column, a
// visibility test and the function that draws it. A card is shown when the
// profile lists its id for the page, the first row with that id is found and
// its test is null or true.
//
// The draw functions (launcher/views/common/cards.cpp) draw into the current Dear
// ImGui window on the UI thread.
#pragma once
#include <cstdint>

struct LauncherModel;
struct LauncherTheme;

enum DashboardTab : int32_t { kTabDashboard = 0, kTabSettings = 1, kTabController = 2 };

using CardVisibleFn = bool (*)(const LauncherModel* model);
using CardDrawFn = void (*)(LauncherModel* model, const LauncherTheme* theme);

struct DashboardCard {
  const char* id;  // matched exactly against the profile's card lists
  int32_t tab;     // DashboardTab
  int32_t column;  // 0 left, 1 middle or right, 2 far column
  CardVisibleFn visible;  // null: always
  CardDrawFn draw;
};

// The table, ending with a row whose id is null.
const DashboardCard* hux_dashboard_cards(void);
// The first row with that id, or null.
const DashboardCard* hux_card_find(const char* id);
// The row of a listed id when its card is shown for the model, else null.
const DashboardCard* hux_card_shown(const LauncherModel* model, const char* id);

// Controller-pak kinds: 0 "None" (nothing drawn), 1 "Transfer Pak".
using PakDrawFn = void (*)(LauncherModel* model, const LauncherTheme* theme, int seat);
struct ControllerPakKind {
  int32_t kind;
  const char* label;
  PakDrawFn draw;  // null: nothing to draw
};
// The row of a pak kind; kinds outside the table read as row 0.
const ControllerPakKind* hux_pak_kind_row(int kind);

// ---- Visibility tests
bool hux_card_identity_visible(const LauncherModel* model);
bool hux_card_save_visible(const LauncherModel* model);
bool hux_card_tpak_visible(const LauncherModel* model);
bool hux_card_input_visible(const LauncherModel* model);
bool hux_card_system_visible(const LauncherModel* model);
bool hux_card_solar_visible(const LauncherModel* model);

// ---- Layout of the tiled cards (UI units)
constexpr int kCardTileWidth = 300;

// Memory-card tiles of the save card: tiles of `tile_width` each, `per_row` a row.
struct SaveCardLayout {
  int32_t slots;  // memory-card slots (the profile's 1 or 2, else 2)
  int32_t tiles;  // slots plus the Quick Mods tile
  int32_t tile_width;
  int32_t per_row;
};
SaveCardLayout hux_save_card_layout(const LauncherModel* model, int width, int gap);

// The Transfer Pak card's seats (in seat order, at most four) and columns.
struct TpakCardLayout {
  int32_t seats[4];
  int32_t count;
  int32_t per_row;
  int32_t column_width;
};
TpakCardLayout hux_tpak_card_layout(const LauncherModel* model, int width, int gap);

// ---- Draw functions
void hux_card_game(LauncherModel* model, const LauncherTheme* theme);
void hux_card_controller(LauncherModel* model, const LauncherTheme* theme);
void hux_card_identity(LauncherModel* model, const LauncherTheme* theme);
void hux_card_save(LauncherModel* model, const LauncherTheme* theme);
void hux_card_tpak(LauncherModel* model, const LauncherTheme* theme);
void hux_card_video(LauncherModel* model, const LauncherTheme* theme);
void hux_card_audio(LauncherModel* model, const LauncherTheme* theme);
void hux_card_input(LauncherModel* model, const LauncherTheme* theme);
void hux_card_system(LauncherModel* model, const LauncherTheme* theme);
void hux_card_solar(LauncherModel* model, const LauncherTheme* theme);
void hux_card_hotkeys(LauncherModel* model, const LauncherTheme* theme);
void hux_card_controller_config(LauncherModel* model, const LauncherTheme* theme);
void hux_card_tpak_slot(LauncherModel* model, const LauncherTheme* theme, int seat);

// Whether the video and audio cards grow with their content (else they are
// fixed, without scrolling).
bool hux_card_video_grows(const LauncherModel* model);
bool hux_card_audio_grows(const LauncherModel* model);
