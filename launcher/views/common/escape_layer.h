// Escape closes the one layer in front, one layer a press: a binding
// capture, the built-in browser (as its Cancel), a text field or held item,
// the top popup (a list, or a modal as its Cancel, else its way out that
// changes nothing: Back, Close, Later, No), the preparation window (as its
// Cancel); with nothing in front, the page itself (over a paused game:
// RESUME). A modal that must be answered (a job that cannot stop part-way,
// the first-run setup's first step) takes no Escape and says so on its face.
// A layer answers only to an Escape that went down while it was in front at
// the end of the frame before, so a press that closes a list or leaves a
// text field never also closes what was behind it.
//
// A binding capture ends on its Escape before the frame (the frame loop's
// events go to it first); it is a layer here so that nothing behind it takes
// that press. UI thread only.
#pragma once
#include <cstdint>
#include <imgui.h>

struct LauncherModel;

// The layers that are no popup; a popup is its ImGui popup id (kept clear of
// these numbers).
enum HuxEscapeLayer : uint32_t {
  kEscapePage = 0,
  kEscapeCapture = 1,
  kEscapeBrowser = 2,
  kEscapeItem = 3,
  kEscapeJob = 4,  // the preparation window, drawn alone while its job runs
};

// The layer in front now.
uint32_t hux_view_escape_front(const LauncherModel* model);
// Called once at the end of a frame of the pages: the front it ends with.
void hux_view_escape_frame_end(const LauncherModel* model);
// Escape went down this frame and `layer` was in front when the last frame ended.
bool hux_view_escape_for(uint32_t layer);
// Inside a popup's Begin/End: Escape closes it (it was in front when the last
// frame ended, and is still the top popup).
bool hux_view_escape_closes_popup(void);
// A popup's way out that changes nothing (its Cancel, else its Back, Close,
// Later or No): clicked, or Escape closes the popup.
bool hux_view_popup_cancel_button(const char* label, const ImVec2& size);
