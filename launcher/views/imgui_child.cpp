#include "launcher/views/imgui_child.h"

#include <imgui_internal.h>

namespace {

// One entry per growing child open right now (they nest).
struct Open {
  ImGuiStorage* parent;  // where the measured height is kept
  ImGuiID key;
  bool visible;  // a hidden child draws nothing and keeps its last height
};
constexpr int kMaxDepth = 16;
Open g_open[kMaxDepth];
int g_depth = 0;

}  // namespace

bool hux_child_begin_growing(const char* id, float width, bool border, ImGuiWindowFlags flags) {
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID key = ImGui::GetID(id);
  // Before the first measurement any positive height will do: ImGui reads 0
  // as "fill the rest".
  const float height = storage->GetFloat(key, 1.0f);
  const bool visible = ImGui::BeginChild(id, ImVec2(width, height > 1.0f ? height : 1.0f), border,
                                         flags | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  if (g_depth < kMaxDepth) g_open[g_depth] = {storage, key, visible};
  ++g_depth;
  return visible;
}

void hux_child_end_growing(void) {
  if (g_depth <= 0) return;
  --g_depth;
  // The bottom of the lowest item plus the padding below it, in the child's
  // own coordinates.
  const ImGuiWindow* child = ImGui::GetCurrentWindow();
  const float height = child->DC.CursorMaxPos.y - child->Pos.y + child->WindowPadding.y;
  ImGui::EndChild();
  if (g_depth < kMaxDepth && g_open[g_depth].visible) g_open[g_depth].parent->SetFloat(g_open[g_depth].key, height);
}
