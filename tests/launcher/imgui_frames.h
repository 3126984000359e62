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
