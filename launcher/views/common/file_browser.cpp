#include "launcher/views/common/file_browser.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <filesystem>
#include <string>

#include "launcher/launcher.h"
#include "launcher/model/theme.h"
#include "launcher/views/common/escape_layer.h"
#include "launcher/views/common/imgui_compat.h"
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

// How a row was pressed.
enum RowPress { kRowClick, kRowKey, kRowDoubleClick };

// One row: a selectable over the whole width with the name drawn as plain
// text on it, so a name holding "##" or "%" shows as it is. `stop`: the row
// Tab stops on. True when pressed (a click, the keyboard, or the second
// click of a double-click), and how in `how`.
bool entry_row(const PickerEntry& e, bool stop, RowPress* how) {
  ImGui::PushID(e.path.c_str());
  hux_nav_list_row_begin(ImGui::GetID("##row"), stop);
  const bool clicked =
      ImGui::Selectable("##row", hux_picker_entry_selected(e), ImGuiSelectableFlags_AllowDoubleClick, ImVec2(0, 0));
  hux_nav_list_row_end();
  if (clicked)
    *how = hux_nav_item_pressed_by_key()     ? kRowKey
           : ImGui::IsMouseDoubleClicked(0) ? kRowDoubleClick
                                            : kRowClick;
  const std::string label = e.folder ? "[Folder] " + e.shown : e.shown;
  ImGui::GetWindowDrawList()->AddText(ImGui::GetItemRectMin(), ImGui::GetColorU32(ImGuiCol_Text), label.c_str(),
                                      label.c_str() + label.size());
  ImGui::PopID();
  return clicked;
}

bool same_path(const std::string& a, const std::string& b) {
  namespace fs = std::filesystem;
  auto plain = [](const std::string& p) {
    std::error_code ec;
    fs::path n = fs::absolute(fs::path(p), ec).lexically_normal();
    return n.has_filename() ? n : n.parent_path();
  };
  return plain(a) == plain(b);
}

// The focus on the row just drawn, shown, and the row scrolled into view.
void focus_row(void) {
  ImGui::SetFocusID(ImGui::GetItemID(), ImGui::GetCurrentWindow());
  GImGui->NavDisableHighlight = false;
  GImGui->NavDisableMouseHover = true;
  ImGui::SetScrollHereY(0.5f);
}

// The listing as a list box the keys work as a player expects: the arrows
// walk the rows and the row they reach is the selection, Tab stops on one
// (the selected file's, else the first),
// Return on a folder opens it with the focus on its first row, Backspace
// goes to the parent with the focus on the folder left. Returns the row
// pressed (-1: none); `how`: how it was pressed.
int entry_list(PickerBrowser* b, const std::vector<PickerEntry>& entries, RowPress* how) {
  const int count = int(entries.size());
  int stop = 0;
  for (int i = 0; i < count; ++i)
    if (hux_picker_entry_selected(entries[size_t(i)])) stop = i;
  int pressed = -1;
  // Flattened: the arrow keys move into the rows and out again, as they do
  // through a page's cards.
  if (ImGui::BeginChild("##builtin_picker_entries", ImVec2(0, kListHeight), true, ImGuiWindowFlags_NavFlattened)) {
    if (b->drawn_folder != b->listed_folder) {
      b->drawn_folder = b->listed_folder;
      ImGui::SetScrollY(0);
    }
    int focus = -1;
    if (b->focus_list) {
      focus = stop;
      for (int i = 0; i < count; ++i)
        if (!b->focus_row.empty() && same_path(entries[size_t(i)].path, b->focus_row)) focus = i;
      b->focus_list = false;
    }
    ImGuiListClipper clipper;
    clipper.Begin(count);
    if (stop < count) clipper.ForceDisplayRangeByIndices(stop, stop + 1);
    if (focus >= 0 && focus < count) clipper.ForceDisplayRangeByIndices(focus, focus + 1);
    int highlighted = -1;
    while (clipper.Step())
      for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
        if (entry_row(entries[size_t(i)], i == stop, how)) pressed = i;
        if (GImGui->NavId && ImGui::GetItemID() == GImGui->NavId) highlighted = i;
        if (i == focus) focus_row();
      }
    // The row the keys moved to is the selection: the name field follows it,
    // so the main button takes what is highlighted.
    if (pressed < 0 && highlighted >= 0) hux_picker_highlight_entry(entries[size_t(highlighted)]);
    const bool rows_focused = GImGui->NavWindow == ImGui::GetCurrentWindow() && !ImGui::IsAnyItemActive();
    if (rows_focused && pressed < 0 && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Backspace), false)) {
      const std::string left = hux_picker_folder_path();
      hux_picker_go_up();
      b->focus_list = true;
      b->focus_row = left;
    }
  }
  ImGui::EndChild();
  return pressed;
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
  if (b->focus_folder) {
    ImGui::SetKeyboardFocusHere();
    b->focus_folder = false;
  }
  // Whole text selected when it takes the focus, as the file field's.
  if (ImGui::InputText("##builtin_picker_directory", b->folder, sizeof b->folder,
                       ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll)) {
    hux_picker_folder_entered();
    // Refused: the field keeps the keyboard, its text selected.
    b->focus_folder = b->message[0] != '\0';
  }
  if (ImGui::Button(hux_text("Up"), ImVec2(82, 30))) hux_picker_go_up();
  ImGui::SameLine();
  if (ImGui::Button(hux_text("Home"), ImVec2(82, 30))) hux_picker_go_home();

  // A press changes the listing it came from: act after the rows are drawn.
  const std::vector<PickerEntry>& entries = hux_picker_listing(ImGui::GetTime());
  RowPress how = kRowClick;
  const int pressed = entry_list(b, entries, &how);
  bool row_chosen = false;
  if (pressed >= 0 && how == kRowDoubleClick) {
    // The first click already acted (a file is selected, a folder open):
    // the second chooses a file, and nothing where the first opened a folder.
    const PickerEntry entry = entries[size_t(pressed)];
    row_chosen = !entry.folder && entry.path == b->clicked_row;
    b->clicked_row.clear();
  } else if (pressed >= 0) {
    const PickerEntry entry = entries[size_t(pressed)];
    hux_picker_choose_entry(entry);
    // Return on a file chooses it as the main button does; on a folder the
    // keyboard goes on in the folder's rows.
    const bool by_key = how == kRowKey;
    row_chosen = by_key && !entry.folder;
    b->focus_list = by_key && entry.folder;
    b->focus_row.clear();
    b->clicked_row = by_key ? std::string() : entry.path;
  }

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
  // One id whatever it reads: "Save here" turning into "Overwrite" keeps the focus.
  const std::string main_label = std::string(hux_text(hux_picker_main_label())) + "###builtin_picker_main";
  const bool main = ImGui::Button(main_label.c_str(), ImVec2(180, 34)) || entered || row_chosen;
  ImGui::SameLine();
  const bool cancel = ImGui::Button(hux_text("Cancel"), ImVec2(110, 34));
  const bool armed = b->overwrite_armed;
  std::string path;
  if (main && hux_picker_main_check(&path)) {
    finish(modal, path.c_str());
  } else if (cancel || hux_view_escape_for(kEscapeBrowser)) {
    finish(modal, nullptr);
  } else if (main) {
    // Refused, however it was asked (Return in the field, the button, a row):
    // the field the path came from takes the keyboard in edit mode with its
    // text selected, so what is typed next replaces it. The first press of
    // "Save here" on a file that exists only arms "Overwrite": the focus
    // stays where that press came from, for the second.
    const bool arming = !armed && b->overwrite_armed && !entered;
    if (b->kind == kPickFolder) b->focus_folder = true;
    else if (!arming) b->focus_name = true;
  }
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
