// Child windows that grow with their content. Dear ImGui 1.86 sizes a child
// from the size it is given, so a growing child is given the height its
// content took on the previous frame (kept per id in the parent window's
// storage); it settles on the second frame it is drawn.
#pragma once
#include <imgui.h>

// Begins a growing child of width `width` (0: the available width). Always
// pair with hux_child_end_growing, whatever it returned.
bool hux_child_begin_growing(const char* id, float width, bool border, ImGuiWindowFlags flags = 0);
void hux_child_end_growing(void);
