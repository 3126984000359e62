/*
 * Works out which Escape layer is in front and records it at the end of each frame of the pages. A
 * press is then taken only by the layer recorded for the frame before. The front is chosen in this
 * order: a running preparation job, a binding capture, the built-in browser, a text field or
 * active item, the top popup, and finally the page.
 */
#include "launcher/views/common/escape_layer.h"

#include <imgui_internal.h>

#include "launcher/jobs/prep_job.h"
#include "launcher/model/launcher_model.h"
#include "launcher/window/picker_browser.h"

namespace {

// The front as the last frame of the pages ended.
struct EscapeRecord {
  // The context and frame are stored so that a record from another ImGui context or an older frame
  // never matches.
  const ImGuiContext* context = nullptr;
  int frame = -1;
  uint32_t front = kEscapePage;
};
EscapeRecord g_last;

// A popup's id as a layer, kept clear of the other layers' numbers.
uint32_t popup_layer(ImGuiID id) { return id > kEscapeJob ? id : kEscapeJob + 1; }

bool escape_pressed(void) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false); }

}  // namespace

uint32_t hux_view_escape_front(const LauncherModel* m) {
  if (active_prep_job && active_prep_job->running) return kEscapeJob;  // drawn instead of the pages
  if (m && (m->capturing || m->capture_hotkey || m->capture_camera || m->map_all_active)) return kEscapeCapture;
  if (hux_picker_browser()->open) return kEscapeBrowser;  // its own fields and list included
  if (ImGui::GetIO().WantTextInput || ImGui::IsAnyItemActive()) return kEscapeItem;
  const ImGuiContext& g = *GImGui;
  // Active items are checked before popups, so a text field inside a popup takes the Escape first.
  if (!g.OpenPopupStack.empty()) return popup_layer(g.OpenPopupStack.back().PopupId);
  return kEscapePage;
}

void hux_view_escape_frame_end(const LauncherModel* m) {
  g_last.context = GImGui;
  g_last.frame = ImGui::GetFrameCount();
  g_last.front = hux_view_escape_front(m);
}

bool hux_view_escape_for(uint32_t layer) {
  // The record must be from exactly the previous frame. For example, a record made at frame 41
  // matches only during frame 42.
  return escape_pressed() && g_last.context == GImGui && g_last.frame == ImGui::GetFrameCount() - 1 &&
         g_last.front == layer;
}

bool hux_view_escape_closes_popup(void) {
  const ImGuiContext& g = *GImGui;
  const ImGuiWindow* popup = g.CurrentWindow ? g.CurrentWindow->RootWindow : nullptr;
  // Only the top popup that is the window being drawn, with no item active, can be closed this
  // way.
  if (!popup || !(popup->Flags & ImGuiWindowFlags_Popup) || g.OpenPopupStack.empty() ||
      g.OpenPopupStack.back().PopupId != popup->PopupId || ImGui::IsAnyItemActive())
    return false;
  return hux_view_escape_for(popup_layer(popup->PopupId));
}

bool hux_view_popup_cancel_button(const char* label, const ImVec2& size) {
  const bool clicked = ImGui::Button(label, size);
  return clicked || hux_view_escape_closes_popup();
}
