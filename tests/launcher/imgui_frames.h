// Dear ImGui frames with no display, for tests of the pages: a context whose
// font atlas is built on the CPU and whose frames are never rendered.
#pragma once
#include <SDL_scancode.h>
#include <imgui.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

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

// Keyboard navigation on, with the SDL back end's key map: Dear ImGui's keys
// by scan code, for tests that press keys as the launcher's window hands
// them on.
inline void headless_keyboard_nav(void) {
  ImGuiIO& io = ImGui::GetIO();
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  io.KeyMap[ImGuiKey_Tab] = SDL_SCANCODE_TAB;
  io.KeyMap[ImGuiKey_LeftArrow] = SDL_SCANCODE_LEFT;
  io.KeyMap[ImGuiKey_RightArrow] = SDL_SCANCODE_RIGHT;
  io.KeyMap[ImGuiKey_UpArrow] = SDL_SCANCODE_UP;
  io.KeyMap[ImGuiKey_DownArrow] = SDL_SCANCODE_DOWN;
  io.KeyMap[ImGuiKey_Space] = SDL_SCANCODE_SPACE;
  io.KeyMap[ImGuiKey_Enter] = SDL_SCANCODE_RETURN;
  io.KeyMap[ImGuiKey_KeyPadEnter] = SDL_SCANCODE_KP_ENTER;
  io.KeyMap[ImGuiKey_Escape] = SDL_SCANCODE_ESCAPE;
  io.KeyMap[ImGuiKey_Backspace] = SDL_SCANCODE_BACKSPACE;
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

// One frame (NewFrame ... Render) with what `draw` adds, its text logged to
// the file `log_path`; the text it drew.
template <typename Draw>
std::string logged_frame(const std::string& log_path, Draw draw) {
  std::filesystem::remove(log_path);
  ImGui::NewFrame();
  ImGui::LogToFile(-1, log_path.c_str());
  draw();
  ImGui::LogFinish();
  ImGui::Render();
  std::ifstream in(log_path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The same with `draw` inside a window "##alone" of `size` at the origin.
template <typename Draw>
std::string logged_window(const std::string& log_path, ImVec2 size, Draw draw) {
  return logged_frame(log_path, [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(size);
    ImGui::Begin("##alone", nullptr, ImGuiWindowFlags_NoDecoration);
    draw();
    ImGui::End();
  });
}
