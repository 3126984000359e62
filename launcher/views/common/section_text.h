// Small text helpers the dashboard's sections share (page_dashboard.cpp,
// content_sections.cpp, save_sections.cpp). UI thread only.
#pragma once
#include <imgui.h>

#include "launcher/model/launcher_model.h"
#include "launcher/views/common/widgets.h"
#include "launcher/window/picker_browser.h"

namespace hux_sections {

inline bool has_text(const char* s) { return s && *s; }

inline const char* media_noun(const LauncherModel* m) { return has_text(m->media_noun) ? m->media_noun : "ROM"; }

inline bool disc_console(const LauncherModel* m) { return m->profile && m->profile->media_kind == 1; }

// The part of a path after its last "/" or "\".
inline const char* file_name_of(const char* path) {
  const char* name = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/' || *p == '\\') name = p + 1;
  return name;
}

// One line of text, drawn as data, in a theme colour.
inline void text_in(int color, const char* text) {
  ImGui::PushStyleColor(ImGuiCol_Text, hux_view_color(color));
  ImGui::TextUnformatted(text ? text : "");
  ImGui::PopStyleColor();
}

// Wrapped text, drawn as data, in a theme colour.
inline void wrapped_in(int color, const char* text, float width = 0.0f) {
  const ImVec4 c = hux_view_color(color);
  hux_view_text_wrapped(text, width, &c);
}

// The height hux_view_text_wrapped takes for `text` at `width`.
inline float wrapped_height(const char* text, float width) {
  const int lines = hux_view_wrap_lines(text, width, nullptr, 0);
  if (lines < 1) return ImGui::GetTextLineHeight();
  return float(lines) * ImGui::GetTextLineHeight() + float(lines - 1) * ImGui::GetStyle().ItemSpacing.y;
}

// A picker completion that runs `op` with the chosen path, and nothing when
// the picker was cancelled.
template <typename Op>
PickerCompletion on_path(Op op) {
  return [op](const char* path) {
    if (path) op(path);
  };
}

}  // namespace hux_sections
