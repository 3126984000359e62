// The launcher's one frame loop, `backend_run` (declared with the front end
// in launcher/launcher_front_end.h, which run_window calls through): Dear
// ImGui over the launcher window, the fonts and style, the launcher's
// gamepads, the automation script, and one view a frame (the main window,
// or the first-run setup page while a setup job runs) until the player has
// decided and no background work is left.
//
// What the loop keeps for the pages while it runs is read here. UI thread
// only.
#pragma once
#include <cstdint>

#include "launcher/window/launcher_pads.h"

struct LauncherModel;
struct LauncherTheme;

// The launcher's gamepads as refreshed this frame (at most
// kLauncherPadSlots); `count` receives their number.
const LauncherPad* hux_view_pad_slots(int* count);
// Set by the first gamepad or joystick button press of the run: gamepad
// navigation is only offered after it.
bool hux_view_pad_used(void);
// Whether a game-controller button (SDL's numbering: 6 Start, 1 the east
// face button, ...) went down this frame on any of the launcher's pads (or
// arrived as a button event, as the automation script sends them). Dear
// ImGui 1.86 has no gamepad keys: pages read Start and Back this way.
bool hux_view_pad_pressed(int button);

// Draws the cards the profile lists for a tab (0..2), each in its column.
void hux_draw_page_cards(LauncherModel* model, const LauncherTheme* theme, int tab);
