// The binding capture: while the model says a capture waits (a player's key
// or pad binding, a hotkey, a camera key or a host shortcut), the frame loop
// offers each SDL event to hux_view_capture_event (pages.h) before Dear ImGui
// sees it; the first fitting input is stored through the binding bridge, or
// into the settings record when the bindings live there, and the capture ends
// or "Map All" moves on. Escape cancels, Backspace unbinds. Also the texts of
// the pad codes the settings record keeps.
//
// Pad codes of the settings record (shortcut_pads, pad_bindings):
//   0 or less   unbound
//   1..99       SDL game-controller button + 1
//   100..999    axis (code - 100) / 2, odd codes the positive direction
//   1000 and up a chord: code - 1000 is the mask of buttons held together
//
// Events that can bind nothing and that Dear ImGui needs to keep its view of
// the pointer, the keys and the window right (pointer motion, button and key
// releases, window events) pass on; every other event is swallowed while a
// capture waits. UI thread only.
#pragma once
#include <cstddef>
#include <cstdint>

struct LauncherModel;
struct LauncherPad;

// The display name of an SDL game-controller button: SDL's, with "back" as
// "select", "leftstick" as "l3", "rightstick" as "r3", "leftshoulder" as
// "l1", "rightshoulder" as "r1"; "button" when SDL has none.
const char* hux_view_pad_button_name(int button);
// The text of a pad code (table above): "(unbound)", a button name, the
// names of a chord's buttons lowest first joined by " + ", or an axis name
// followed by "+" or "-". Always terminated within `capacity`.
void hux_view_binding_text(int code, char* out, size_t capacity);
// The pad a binding capture for `seat` listens to: the seat's instance id,
// else the connected pad with the seat's GUID; 0 when none.
uint32_t hux_view_seat_pad(const LauncherModel* model, int seat);
// The pads the last hux_view_capture_frame saw (count in `count`).
const LauncherPad* hux_view_capture_pads(int* count);
// Called when Escape ends a capture (the controller page's Auto Map stops).
using HuxCaptureEscapeFn = void (*)(void);
void hux_view_capture_on_escape(HuxCaptureEscapeFn fn);
