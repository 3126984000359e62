// The option-row kinds of the settings sections: the row label, the label
// that right-aligns its control (with the built-in tooltips), the control
// width rule, the combo over a value table, the cycling button, the checkbox
// row, and the Fullscreen and Run-ahead rows.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/launcher.h"
#include "launcher/model/theme.h"
#include "launcher/views/common/imgui_compat.h"
#include "launcher/views/settings/settings_sections.h"
#include "launcher/views/common/widgets.h"
#include "launcher/window/picker_browser.h"

// Draws the rows of the settings sections with Dear ImGui: an option row puts its label on the
// left and moves the cursor so the control ends at the right edge of the content region.
// hux_view_control_width sizes a control from its widest possible content, limited by the room
// left after the label. hux_view_option_label then places the cursor where that control starts;
// the combo, cycle and checkbox rows call the two in that order before drawing their control. The
// value tables map stored integers to labels. A combo finds its current label by value and returns
// the picked value, leaving the model change to its caller.
const HuxValueRow kFullscreenModes[3] = {{0, "Off"}, {1, "Borderless"}, {2, "Exclusive"}};
const HuxValueRow kRunAheadDepths[5] = {
    {0, "Off"}, {1, "1 frame"}, {2, "2 frames"}, {3, "3 frames"}, {4, "4 frames"}};
const HuxValueRow kWindowScales[6] = {{1, "1x"}, {2, "2x"}, {3, "3x"}, {4, "4x"}, {5, "5x"}, {6, "6x"}};
// Rows are listed in display order, so the stored values need not run in sequence; preview and
// selection in this file match rows by value, not by position.
const HuxValueRow kVsyncModes[3] = {{2, "Off"}, {1, "On"}, {3, "Adaptive"}};

namespace {

// Passed to table_combo for the Run-ahead row, so it shows only after the hover delay and only
// while the combo is closed.
constexpr const char kRunAheadTip[] =
    "Emulate ahead and show a frame from the future, so\nthe game's own input lag is hidden. Each frame of depth\n"
    "costs one extra emulated frame -- start at 1.\n\nLocal only: the runtime turns it off during netplay,\nwhere a "
    "peer's input cannot be predicted.";

// Tooltips keyed by exact option name; hux_view_option_label looks names up here, so a row whose
// name matches no entry gets no tooltip.
const struct {
  const char* name;
  const char* tip;
} kOptionTips[] = {
    {"Volume", "Adjust output volume without changing game speed."},
    {"Sample rate", "Choose the host audio output sample rate; game speed is unchanged."},
    {"High-quality SPU", "Enhanced audio processing where supported; audible differences can be subtle."},
    {"VSync",
     "Synchronize presentation with the display to reduce tearing. This does not increase game simulation speed."},
    {"Renderer", "Choose the graphics backend. OpenGL is needed for external texture replacements."},
    {"Internal resolution", "Choose the resolution used to draw the game; higher settings require more GPU work."},
    {"Dynamic resolution", "Allow internal resolution to decrease when the GPU cannot keep up."},
    {"Lowest resolution", "Lowest resolution permitted by dynamic resolution."},
    {"Antialiasing", "Smooth polygon edges; higher quality can require more GPU work."},
    {"FMV filtering", "Choose how original video frames are scaled. This does not add video detail."},
    {"Language", "Select the launcher interface language. The game's own language may be selected separately."},
};

// Width of the Browse button; the folder path text is clipped to leave this much room to its
// right.
constexpr float kBrowseWidth = 78;

// Without a theme, spacing falls back to 16 units here and to 8 in small_gap_of.
float gap_of(const LauncherTheme* theme) { return theme ? theme->metrics[kThemeSpacing] : 16.0f; }
float small_gap_of(const LauncherTheme* theme) { return theme ? theme->metrics[kThemeSpacingSmall] : 8.0f; }

void label_text(const char* text) {
  ImGui::PushStyleColor(ImGuiCol_Text, hux_view_color(kThemeLabel));
  ImGui::TextUnformatted(hux_text(text));
  ImGui::PopStyleColor();
}

float text_width(const char* text) { return ImGui::CalcTextSize(hux_text(text)).x; }

// The widest non-empty label of a value table.
float widest_label(const HuxValueRow* rows, int count) {
  float widest = 0;
  for (int i = 0; i < count; ++i)
    if (rows[i].label && *rows[i].label) widest = std::max(widest, text_width(rows[i].label));
  return widest;
}

// Gives "" when no row has the value or that row has no label, so an out-of-table value shows an
// empty preview.
const char* preview_of(const HuxValueRow* rows, int count, int current) {
  for (int i = 0; i < count; ++i)
    if (rows[i].value == current) return rows[i].label ? rows[i].label : "";
  return "";
}

// The table combo; `preview` (null: the current row's label) and a tooltip
// shown after the hover delay while the combo is closed (null: none).
int table_combo(const char* name, const LauncherTheme* theme, const char* combo_id, const HuxValueRow* rows, int count,
                int current, const char* preview, const char* tooltip) {
  // Passing true adds one frame height to the content width, which is the width of the combo's
  // arrow button.
  const float width = hux_view_control_width(name, theme, widest_label(rows, count), true);
  hux_view_option_label(name, theme, width);
  ImGui::SetNextItemWidth(width);
  // Starts at current, so a frame with no selection returns the value unchanged.
  int picked = current;
  const bool open = ImGui::BeginCombo(combo_id, hux_text(preview ? preview : preview_of(rows, count, current)));
  // The tooltip is only shown while the combo is closed; when it is open, the list is drawn
  // instead.
  if (!open && tooltip) hux_view_delayed_tooltip(tooltip);
  if (open) {
    for (int i = 0; i < count; ++i) {
      // Per-row id scope, so rows with the same label text stay distinct items.
      ImGui::PushID(i);
      if (ImGui::Selectable(hux_text(rows[i].label), rows[i].value == current)) picked = rows[i].value;
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  return picked;
}

}  // namespace

// With column > 0 the control starts column units after the label's left edge, which lines
// controls up across rows with labels of different widths; otherwise it follows the label after
// the theme gap.
void hux_view_row_label(const char* label, const LauncherTheme* theme, float column) {
  ImGui::AlignTextToFramePadding();
  const float x = ImGui::GetCursorPosX();
  label_text(label);
  if (column > 0) ImGui::SameLine(x + column);
  else ImGui::SameLine(0, gap_of(theme));
}

// Linear search by exact string; a null name, or a name not in kOptionTips, gives null.
const char* hux_view_option_tooltip(const char* name) {
  if (!name) return nullptr;
  for (const auto& row : kOptionTips)
    if (std::strcmp(row.name, name) == 0) return row.tip;
  return nullptr;
}

float hux_view_option_label(const char* name, const LauncherTheme* theme, float width) {
  ImGui::AlignTextToFramePadding();
  label_text(name);
  // This tooltip shows at once on hover, unlike the delayed tooltip used by table_combo.
  if (const char* tip = hux_view_option_tooltip(name); tip && ImGui::IsItemHovered())
    ImGui::SetTooltip("%s", hux_text(tip));
  ImGui::SameLine(0, 0);
  // Example: with 300 units left after the label and a 120-wide control, left is 180 and the
  // control ends at the right edge. With only 10 units left, left is -110, so the theme gap is
  // used and the control runs past the edge instead of touching the label.
  const float left = ImGui::GetContentRegionAvail().x - width;
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(gap_of(theme), left));
  // Returns the x at which the caller's control will start.
  return ImGui::GetCursorPosX();
}

float hux_view_control_width(const char* label, const LauncherTheme* theme, float content_width,
                             bool add_frame_height) {
  // Example: FramePadding.x 4, content 100 and frame height 20 give 128, unless kOptionControlMin
  // is larger.
  const float wanted = std::max(kOptionControlMin, 2 * ImGui::GetStyle().FramePadding.x + content_width +
                                                       (add_frame_height ? ImGui::GetFrameHeight() : 0.0f));
  const float room = ImGui::GetContentRegionAvail().x - text_width(label) - gap_of(theme);
  // When the wanted width does not fit beside the label, it shrinks to the room left, but never
  // below kOptionControlMin.
  return wanted <= room ? wanted : std::max(room, kOptionControlMin);
}

// Callback for hux_model_measure_option_labels: widest points at a float that keeps the largest
// width seen. A null accumulator is ignored, and a null label is measured as empty.
void hux_view_label_measure(const char* label, void* widest) {
  float* w = static_cast<float*>(widest);
  if (w) *w = std::max(*w, ImGui::CalcTextSize(label ? label : "").x);
}

int hux_view_table_combo(const char* name, const LauncherTheme* theme, const char* combo_id, const HuxValueRow* rows,
                         int count, int current) {
  return table_combo(name, theme, combo_id, rows, count, current, nullptr, nullptr);
}

void hux_view_delayed_tooltip(const char* text) {
  if (text && *text && hux_item_hovered_delay()) ImGui::SetTooltip("%s", hux_text(text));
}

bool hux_view_cycle_row(LauncherModel* m, const LauncherTheme* theme, const HuxCycleRow& row) {
  float widest = 0;
  // Measures every label the row can cycle through, so the button width stays the same from one
  // click to the next.
  hux_model_measure_option_labels(m, row.step, row.label, hux_view_label_measure, &widest);
  const float width = hux_view_control_width(row.name, theme, widest, false);
  hux_view_option_label(row.name, theme, width);
  // scope gives rows that share a name separate id spaces.
  if (row.scope) ImGui::PushID(row.scope);
  // The caption changes with every click; the id after "###" does not.
  char caption[160];
  // Falls back to the model's current label when no fixed caption is set; snprintf truncates the
  // text to fit the 160-byte buffer.
  std::snprintf(caption, sizeof caption, "%s###%s", hux_text(row.caption ? row.caption : row.label(m)),
                hux_text(row.name));
  ImGui::BeginDisabled(row.disabled);
  const bool clicked = ImGui::Button(caption, ImVec2(width, kOptionButtonHeight));
  ImGui::EndDisabled();
  if (row.tooltip) {
    // A delayed tooltip uses the shared hover delay; the immediate one also shows over a disabled
    // button.
    if (row.delayed_tooltip) hux_view_delayed_tooltip(row.tooltip);
    else if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", hux_text(row.tooltip));
  }
  if (row.scope) ImGui::PopID();
  // step runs after the button is drawn and its id scope popped, so the new caption appears from
  // the next frame.
  if (clicked) row.step(m);
  return clicked;
}

bool hux_view_check_row(const char* name, const LauncherTheme* theme, const char* id, bool value,
                        float control_width) {
  // Without a control width, the checkbox square, one frame height wide, is right-aligned.
  hux_view_option_label(name, theme, control_width > 0 ? control_width : ImGui::GetFrameHeight());
  // The copy leaves the caller's value untouched; the caller acts on the returned click, for
  // example by toggling the model.
  bool v = value;
  return ImGui::Checkbox(id, &v);
}

void hux_view_fullscreen_row(LauncherModel* m, const LauncherTheme* theme) {
  const int current = m->settings.fullscreen;
  // The preview text comes from the model rather than from the table, while the picked value still
  // comes from kFullscreenModes.
  const int picked = table_combo("Fullscreen", theme, "##fullscreen", kFullscreenModes, 3, current,
                                 hux_model_fullscreen_label(m), nullptr);
  // The setter runs only when the user picked a different mode.
  if (picked != current) hux_model_set_fullscreen(m, picked);
}

void hux_view_run_ahead_row(LauncherModel* m, const LauncherTheme* theme) {
  // Handed over on every frame; the setter only stores, so an unchanged
  // value changes nothing.
  const int current = m->settings.run_ahead;
  hux_model_set_run_ahead(
      m, table_combo("Run-ahead", theme, "##run_ahead", kRunAheadDepths, 5, current, nullptr, kRunAheadTip));
}

void hux_view_folder_row(LauncherModel* m, const LauncherTheme* theme, const char* value, const char* title,
                         void (*store)(LauncherModel* model, const char* path)) {
  const float small = small_gap_of(theme);
  ImGui::AlignTextToFramePadding();
  const ImVec4 label = hux_view_color(kThemeLabel);
  const char* shown = value && *value ? value : "(not set)";
  // The path gets the room left of the Browse button and its gap, but never less than 50 units.
  hux_view_text_clipped(shown, std::max(50.0f, ImGui::GetContentRegionAvail().x - kBrowseWidth - small), &label);
  ImGui::SameLine(0, 0);
  // Right-aligns the Browse button, with at least the small gap after the path.
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(small, ImGui::GetContentRegionAvail().x - kBrowseWidth));
  // title scopes the button id, so several folder rows can each have their own Browse button.
  ImGui::PushID(title);
  if (ImGui::Button(hux_text("Browse"), ImVec2(kBrowseWidth, kOptionButtonHeight)))
    hux_view_pick_folder(m, title, [m, store](const char* path) {
      if (path) store(m, path);
    });
  ImGui::PopID();
}
