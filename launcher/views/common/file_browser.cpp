#include "launcher/views/common/file_browser.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <string>

#include "launcher/launcher.h"
#include "launcher/model/theme.h"
#include "launcher/window/picker_browser.h"

namespace {

constexpr const char kPopupId[] = "##builtin_picker_modal";
constexpr float kPopupWidth = 720;
constexpr float kListHeight = 300;

ImVec4 color(const LauncherTheme* t, int index, ImGuiCol fallback) {
  if (!t) return ImGui::GetStyleColorVec4(fallback);
  const LauncherThemeRgba& c = t->colors[index];
  return ImVec4(c.r, c.g, c.b, c.a);
}

void colored_text(const ImVec4& c, const char* text) {
  ImGui::PushStyleColor(ImGuiCol_Text, c);
  ImGui::TextUnformatted(hux_text(text));
  ImGui::PopStyleColor();
}

void finish(bool modal, const char* path) {
  if (modal) ImGui::CloseCurrentPopup();
  hux_picker_finish(path);  // may open the next picker
}

// One row: a selectable over the whole width with the name drawn as plain
// text on it, so a name holding "##" or "%" shows as it is.
bool entry_row(const PickerEntry& e) {
  ImGui::PushID(e.path.c_str());
  const bool clicked = ImGui::Selectable("##row", hux_picker_entry_selected(e), 0, ImVec2(0, 0));
  const std::string label = e.folder ? "[Folder] " + e.shown : e.shown;
  ImGui::GetWindowDrawList()->AddText(ImGui::GetItemRectMin(), ImGui::GetColorU32(ImGuiCol_Text), label.c_str(),
                                      label.c_str() + label.size());
  ImGui::PopID();
  return clicked;
}

}  // namespace

void hux_view_builtin_picker(LauncherModel*, const LauncherTheme* t, bool modal) {
  PickerBrowser* b = hux_picker_browser();
  if (!b->open) return;
  const ImVec4 label = color(t, kThemeLabel, ImGuiCol_TextDisabled);
  colored_text(color(t, kThemeAccent, ImGuiCol_CheckMark), b->title);
  colored_text(label, "Built-in browser (no desktop file-picker service required)");
  if (!b->description.empty()) {
    const std::string showing = std::string(hux_text("Showing: ")) + b->description;
    colored_text(label, showing.c_str());
  }

  ImGui::Dummy(ImVec2(0, 6));
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(hux_text("Folder"));
  ImGui::SameLine();
  ImGui::SetNextItemWidth(500);
  if (ImGui::InputText("##builtin_picker_directory", b->folder, sizeof b->folder,
                       ImGuiInputTextFlags_EnterReturnsTrue))
    hux_picker_folder_entered();
  if (ImGui::Button(hux_text("Up"), ImVec2(82, 30))) hux_picker_go_up();
  ImGui::SameLine();
  if (ImGui::Button(hux_text("Home"), ImVec2(82, 30))) hux_picker_go_home();

  // A click changes the listing it came from: act after the rows are drawn.
  const std::vector<PickerEntry>& entries = hux_picker_listing(ImGui::GetTime());
  int clicked = -1;
  if (ImGui::BeginChild("##builtin_picker_entries", ImVec2(0, kListHeight), true)) {
    ImGuiListClipper clipper;
    clipper.Begin(int(entries.size()));
    while (clipper.Step())
      for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i)
        if (entry_row(entries[size_t(i)])) clicked = i;
  }
  ImGui::EndChild();
  if (clicked >= 0) hux_picker_choose_entry(PickerEntry(entries[size_t(clicked)]));

  bool entered = false;
  if (b->kind != kPickFolder) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(hux_text(b->kind == kPickSave ? "Save as" : "File"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(-FLT_MIN);
    if (b->focus_name) {
      ImGui::SetKeyboardFocusHere();
      b->focus_name = false;
    }
    // Whole text selected when the field takes the focus: a typed path
    // replaces what the browser put there. Return in it is the main button.
    const bool was_editing = ImGui::GetActiveID() == ImGui::GetID("##builtin_picker_selected");
    if (ImGui::InputText("##builtin_picker_selected", b->name, sizeof b->name, ImGuiInputTextFlags_AutoSelectAll))
      hux_picker_name_edited();
    entered = was_editing && !ImGui::IsItemActive() &&
              (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
               ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false));
  }
  if (b->message[0]) {
    ImGui::PushStyleColor(ImGuiCol_Text, color(t, kThemeWarning, ImGuiCol_Text));
    ImGui::PushTextWrapPos(0);
    ImGui::TextUnformatted(hux_text(b->message));
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
  }

  ImGui::Dummy(ImVec2(0, 6));
  const bool main = ImGui::Button(hux_text(hux_picker_main_label()), ImVec2(180, 34)) || entered;
  ImGui::SameLine();
  const bool cancel = ImGui::Button(hux_text("Cancel"), ImVec2(110, 34));
  std::string path;
  if (main && hux_picker_main_check(&path)) finish(modal, path.c_str());
  else if (cancel) finish(modal, nullptr);
}

void hux_view_builtin_picker_popup(LauncherModel* model, const LauncherTheme* theme) {
  const PickerBrowser* b = hux_picker_browser();
  if (b->open && !b->inline_browser && !ImGui::IsPopupOpen(kPopupId)) ImGui::OpenPopup(kPopupId);
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(kPopupWidth, 0), ImGuiCond_Always);
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoSavedSettings;
  if (!ImGui::BeginPopupModal(kPopupId, nullptr, flags)) return;
  if (b->open && !b->inline_browser) hux_view_builtin_picker(model, theme, true);
  else ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}
