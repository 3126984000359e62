// Pressing the launcher's buttons in Dear ImGui frames without a display, as
// a player does with the mouse: an item is found by its id (keyboard focus
// records the focused item's rectangle in its window, disabled items too),
// then the mouse moves there, goes down and up. A disabled item takes no
// click; hovering it shows its tooltip.
//
// Each helper takes `frame`, a callable that draws one whole frame
// (NewFrame ... Render) of whatever is under test.
#pragma once
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>
#include <string>
#include <vector>

#include "tests/launcher/imgui_frames.h"

namespace imgui_press {

// An id scope the code pushed: a text or a number (PushID(int)).
struct Scope {
  Scope(const char* t) : text(t) {}
  Scope(int n) : number(n) {}
  const char* text = nullptr;
  int number = 0;
};

// An active window by its name, or a child window by its own id ("game"
// finds "parent/game_1234ABCD").
inline ImGuiWindow* find_window(const char* name) {
  const std::string child = std::string("/") + name + "_";
  for (ImGuiWindow* w : GImGui->Windows) {
    if (!w->Active) continue;
    const std::string n = w->Name;
    if (n == name) return w;
    const size_t last = n.rfind('/');
    if (last != std::string::npos && n.compare(last, child.size(), child) == 0) return w;
  }
  return nullptr;
}

inline bool window_shown(const char* name) { return find_window(name) != nullptr; }

// Where an item is on the screen, its whole rectangle (a checkbox's label
// included): its `label` inside the window `window`, under `scopes` pushed
// ids. Fails the test when it was not drawn.
// An item's id: its `label` inside the window `window` under `scopes`; 0
// (and the test fails) when the window is not shown.
inline ImGuiID item_id(const char* window, const char* label, std::vector<Scope> scopes = {}) {
  ImGuiWindow* w = find_window(window);
  EXPECT_NE(w, nullptr) << window;
  if (!w) return 0;
  ImGuiID id = w->ID;
  for (const Scope& scope : scopes)
    id = scope.text ? ImHashStr(scope.text, 0, id) : ImHashData(&scope.number, sizeof scope.number, id);
  return ImHashStr(label, 0, id);
}

template <typename Frame>
ImRect item_rect(Frame frame, const char* window, const char* label, std::vector<Scope> scopes = {}) {
  ImGuiWindow* w = find_window(window);
  const ImGuiID id = item_id(window, label, scopes);
  if (!id) return ImRect(-1, -1, -1, -1);
  frame();  // a window's first frames may still set its own default focus
  ImGui::SetFocusID(id, w);
  frame();
  EXPECT_EQ(GImGui->NavId, id) << label << " was not drawn in " << w->Name;
  return ImGui::WindowRectRelToAbs(w, w->NavRectRel[0]);
}

// The centre of that rectangle.
template <typename Frame>
ImVec2 locate(Frame frame, const char* window, const char* label, std::vector<Scope> scopes = {}) {
  return item_rect(frame, window, label, scopes).GetCenter();
}

// A click at `at`, then the mouse goes away so nothing stays hovered.
template <typename Frame>
void click_at(Frame frame, ImVec2 at) {
  headless_click(frame, at);
  ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
  frame();
}

template <typename Frame>
void click_in(Frame frame, const char* window, const char* label, std::vector<Scope> scopes = {}) {
  ImVec2 at;
  ASSERT_NO_FATAL_FAILURE(at = locate(frame, window, label, scopes));
  click_at(frame, at);
}

// The mouse rests on an item for `frames` frames (tooltips show); it stays
// there until the caller moves it.
template <typename Frame>
void hover(Frame frame, const char* window, const char* label, std::vector<Scope> scopes = {}, int frames = 3) {
  ImVec2 at;
  ASSERT_NO_FATAL_FAILURE(at = locate(frame, window, label, scopes));
  ImGui::GetIO().MousePos = at;
  for (int i = 0; i < frames; ++i) frame();
}

}  // namespace imgui_press
