// The page bodies and page-owned pieces the main window and the frame loop
// call. Each page lives in its own file (launcher/views/page_*.cpp) behind
// the functions below, so a page is built or changed without touching the
// frame loop, the main window or another page. Until a page is built its
// file holds a small stand-in.
//
// Pages draw inside the main window's "body" child (the full width, the
// height left between header and footer), read the model every frame and
// change it only through the model's operations. They draw host, mod and
// peer texts as data (launcher/views/common/widgets.h says how). UI thread only,
// inside a Dear ImGui frame.
#pragma once
#include <cstdint>

struct LauncherModel;
struct LauncherPad;
struct LauncherTheme;
union SDL_Event;

// ---- Page 0, the dashboard (page_dashboard.cpp)
void hux_page_dashboard(LauncherModel* model, const LauncherTheme* theme, float logical_width);
// The dashboard's modal popups ("Switch BIOS?", "BIOS not ready to Play"),
// drawn by the main window after the footer.
void hux_view_dashboard_popups(LauncherModel* model, const LauncherTheme* theme);
// Releases what the dashboard loaded (the cover gallery) when the loop ends.
void hux_view_free_gallery(void);

// ---- Page 1, settings (page_settings.cpp)
void hux_page_settings(LauncherModel* model, const LauncherTheme* theme);

// ---- Page 2, the controller page (page_controller.cpp)
void hux_page_controller(LauncherModel* model, const LauncherTheme* theme);
// Offered every SDL event first while no preparation runs: true when a
// binding capture consumed it (it then goes no further).
bool hux_view_capture_event(LauncherModel* model, SDL_Event* event);
// Once per frame after the pads were refreshed: what a running capture
// reads from the pads directly.
void hux_view_capture_frame(LauncherModel* model, const LauncherPad* pads, int count);

// ---- Page 4, the mod manager (page_mods.cpp)
void hux_page_mods(LauncherModel* model, const LauncherTheme* theme);

// ---- Page 5, assist tools (page_assist_tools.cpp)
void hux_page_assist_tools(LauncherModel* model, const LauncherTheme* theme);
// Whether the header offers the "Assist Tools" page.
bool hux_view_assist_tools_offered(const LauncherModel* model);

// ---- First-run setup (page_setup.cpp): drawn instead of the main window
// while a setup job runs, and as the main window's popup while the model's
// `setup_active` is set; draws nothing otherwise.
void hux_page_first_run_setup(LauncherModel* model, const LauncherTheme* theme);

// ---- Netplay (page_netplay.cpp): pages 3, 7, 8 and 9, their footer parts
// and popups. Reached only with the model's `netplay_available`.
void hux_page_lobby_browser(LauncherModel* model, const LauncherTheme* theme);
void hux_page_lobby_room(LauncherModel* model, const LauncherTheme* theme);
void hux_page_netplay_mode(LauncherModel* model, const LauncherTheme* theme);
void hux_page_sign_in(LauncherModel* model, const LauncherTheme* theme);
// Whether the player is in a room (the netplay service says so, or a LAN
// room is open): the main window then keeps page 7.
bool hux_net_in_room(const LauncherModel* model);
// The player's netplay name ("" when none is set) and the popup to set it.
const char* hux_net_display_name(const LauncherModel* model);
void hux_net_open_player_name(LauncherModel* model);
// Page 7's header line (the room's mods summary), right-aligned in a
// row of `row_height` at the cursor.
void hux_view_room_header(LauncherModel* model, const LauncherTheme* theme, float row_height);
// Page 7's footer, and page 3's netplay actions, inside the footer of
// `height`.
void hux_view_room_footer(LauncherModel* model, const LauncherTheme* theme, float height);
void hux_view_lobby_footer(LauncherModel* model, const LauncherTheme* theme, float height);
// The netplay popups (player name, network settings, host, join, automatch,
// moderation list, report).
void hux_view_netplay_popups(LauncherModel* model, const LauncherTheme* theme);
