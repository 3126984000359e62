// Dear ImGui frames with no display, for tests of the pages: a context whose
// font atlas is built on the CPU and whose frames are never rendered.
#pragma once
#include <imgui.h>

// A new current context with a width x height display and 60 frames a second.
inline ImGuiContext* headless_imgui_context(float width, float height) {
  ImGuiContext* context = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(width, height);
  io.DeltaTime = 1.0f / 60;
  unsigned char* pixels;
  int w, h;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  return context;
}

// A left click at `at` over the frames `frame()` draws: the pointer moves
// there, the button goes down, then up, a frame each.
template <typename Frame>
void headless_click(Frame frame, ImVec2 at) {
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = at;
  frame();
  io.MouseDown[0] = true;
  frame();
  io.MouseDown[0] = false;
  frame();
}
