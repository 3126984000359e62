// Page 5, assist tools: the host's optional assist mode (a switch, the
// host's explanation, the fast-forward speed) and the table of host
// shortcuts, each bound to a key and, with a gamepad, to a button or chord.
// The controller page draws the same table in a stretched form. The
// bindings are settings fields; a click starts the capture that
// binding_capture.cpp completes.
#include <imgui.h>

#include <cfloat>
#include <cstdio>
#include <cstring>

#include "launcher/bindings/bind_bridge.h"
#include "launcher/bindings/seats.h"
#include "launcher/launcher.h"
#include "launcher/model/launcher_model.h"
#include "launcher/views/controller/binding_capture.h"
#include "launcher/views/controller/controller_views.h"
#include "launcher/views/common/imgui_compat.h"
#include "launcher/views/common/pages.h"
#include "launcher/views/settings/settings_sections.h"
#include "launcher/views/common/widgets.h"
#include "launcher/window/launcher_pads.h"

namespace {

// Drawn by listening_line below either shortcut table for as long as a shortcut capture waits,
// whichever row started it.
constexpr const char kListening[] = "Listening... (Esc cancels, Backspace unbinds)";

// False for a null model, profile or id, so every caller may pass a model that has no profile yet.
bool is_psx(const LauncherModel* m) {
  return m && m->profile && m->profile->id && !std::strcmp(m->profile->id, "psx");
}

// True only for a running shortcut capture on row i whose column matches: capture_pad is read as
// nonzero for the controller column and as zero for the keyboard column. The model must not be
// null here.
bool capturing_shortcut(const LauncherModel* m, int i, bool pad) {
  return m->capturing && m->capture_shortcut && (m->capture_pad != 0) == pad && m->capture_action == i;
}

// The controller cell's text: the code's, as "select + %s" for a lone
// button on "psx" (where single buttons fire with Select held).
void pad_cell_text(const LauncherModel* m, int code, char* out, size_t size) {
  // Codes 1..999 cover both lone buttons and stick directions, so on "psx" both get the prefix;
  // chords (1000 and up) and unbound codes (0 or less) are shown as hux_view_binding_text writes
  // them. Example: a lone button code on "psx" reads "select + " followed by the button's name.
  char text[96];
  hux_view_binding_text(code, text, sizeof text);
  if (is_psx(m) && code >= 1 && code <= 999) std::snprintf(out, size, "select + %s", text);
  else std::snprintf(out, size, "%s", text);
}

// Draws one table row: the action name, the key button and, with pad_column, the controller
// button. A click starts a shortcut capture, with 0 for the key and 1 for the pad. `width` is 170
// in the fixed table and -FLT_MIN (fill the column) in the stretched one.
void shortcut_row(LauncherModel* m, int i, bool pad_column, float width, const char* key_wait, const char* pad_wait) {
  // The row's ID together with the "key" and "pad" IDs keeps buttons apart when two rows or two
  // columns show the same caption, such as two unbound shortcuts.
  ImGui::PushID(i);
  ImGui::TableNextRow();
  ImGui::TableNextColumn();
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(m->shortcut_names[i] ? m->shortcut_names[i] : "");
  ImGui::TableNextColumn();
  ImGui::PushID("key");
  // Read once so the push and the pop below agree even when a click on this button starts a
  // capture in the same frame; reading it again after the click could pop a colour that was never
  // pushed.
  const bool key_now = capturing_shortcut(m, i, false);
  const int key = m->settings.shortcut_keys[i];
  if (key_now) ImGui::PushStyleColor(ImGuiCol_Text, hux_view_color(kThemeAccent));
  char label[128];
  // Any stored key below 1 is shown as key 0's label, so negative and zero codes both read as the
  // bridge's text for no key.
  std::snprintf(label, sizeof label, "%s##k", key_now ? hux_text(key_wait) : hux_bind_key_label(key < 1 ? 0 : key));
  if (ImGui::Button(label, ImVec2(width, 0))) hux_capture_begin_shortcut(m, i, 0);
  if (key_now) ImGui::PopStyleColor();
  ImGui::PopID();
  if (pad_column) {
    ImGui::TableNextColumn();
    ImGui::PushID("pad");
    const bool pad_now = capturing_shortcut(m, i, true);
    char text[112];
    // Read straight from the settings record; the 112-byte text leaves room in the 128-byte label
    // for the "##p" suffix.
    pad_cell_text(m, m->settings.shortcut_pads[i], text, sizeof text);
    std::snprintf(label, sizeof label, "%s##p", pad_now ? hux_text(pad_wait) : text);
    if (pad_now) ImGui::PushStyleColor(ImGuiCol_Text, hux_view_color(kThemeAccent));
    if (ImGui::Button(label, ImVec2(width, 0))) hux_capture_begin_shortcut(m, i, 1);
    if (pad_now) ImGui::PopStyleColor();
    ImGui::PopID();
  }
  ImGui::PopID();
}

// Only reached with pad_column false on "psx", because hux_view_assist_offered returns true for
// every other profile. The message then tells whether Player 1's source is a gamepad whose pad is
// missing or some other source.
void after_table(LauncherModel* m, const LauncherTheme* t, bool pad_column) {
  if (pad_column) hux_view_assist_hint(m, t);
  else
    hux_view_text_in(kThemeLabel,
                     hux_text(m->settings.seat_source[0] == kSeatGamepad
                                  ? "Controller shortcuts hidden: Player 1's gamepad is not connected."
                                  : "Controller shortcuts hidden: set Player 1's input source to a gamepad."),
                     true);
}

// Only shortcut captures count here; a binding capture elsewhere on the page shows its own line.
void listening_line(const LauncherModel* m) {
  if (m->capturing && m->capture_shortcut) hux_view_text_in(kThemeWarning, hux_text(kListening));
}

}  // namespace

// Decides whether the Controller column is drawn. Every profile but "psx" gets it, and so does a
// null model. On "psx" the column appears only when Player 1's source is a gamepad and a pad from
// the last capture frame matches either the seat's instance id or its GUID. A zero id or an empty
// GUID never matches, so a seat with neither gets no column.
bool hux_view_assist_offered(const LauncherModel* m) {
  if (!m || !m->profile || !m->profile->id || !is_psx(m)) return true;
  if (m->settings.seat_source[0] != kSeatGamepad) return false;
  int count = 0;
  const LauncherPad* pads = hux_view_capture_pads(&count);
  for (int i = 0; i < count; ++i) {
    if (m->seat_pad_id[0] && pads[i].instance_id == uint32_t(m->seat_pad_id[0])) return true;
    if (m->settings.pad_guid[0][0] && !std::strcmp(m->settings.pad_guid[0], pads[i].guid)) return true;
  }
  return false;
}

void hux_view_assist_hint(LauncherModel* m, const LauncherTheme*) {
  if (!is_psx(m)) return;
  // Looks only at the first eight shortcuts, the same ones the tables show, and prints the hint
  // once, at the first lone button or axis code; chords alone print nothing.
  for (int i = 0; i < m->shortcut_count && i < 8; ++i) {
    const int code = m->settings.shortcut_pads[i];
    if (code >= 1 && code <= 999) {
      hux_view_text_in(
          kThemeLabel,
          hux_text("Single-button shortcuts fire with Select held; capture two buttons together for a chord "
                   "without Select."),
          true);
      return;
    }
  }
}

void hux_view_assist_controls(LauncherModel* m, const LauncherTheme* t, const char* table_id, int row_limit,
                              bool show_reset) {
  // Draws nothing, not even the heading, without shortcuts or their names, since shortcut_row
  // reads shortcut_names[i].
  if (!m || m->shortcut_count <= 0 || !m->shortcut_names) return;
  hux_view_text_in(kThemeLink, hux_text(m->assist_mode ? "ASSIST CONTROLS" : "HOST SHORTCUTS"));
  hux_view_text_in(kThemeLabel,
                   hux_text(m->assist_mode ? "Global controls; they only operate while Assist Tools is enabled."
                                           : "Press a controller button or chord."),
                   true);
  const bool pad_column = hux_view_assist_offered(m);
  // Rows are capped at eight, then at row_limit when it is positive and smaller. Example: ten
  // shortcuts give 8 rows with row_limit 0 and 5 rows with row_limit 5.
  int rows = m->shortcut_count > 8 ? 8 : m->shortcut_count;
  if (row_limit > 0 && row_limit < rows) rows = row_limit;
  // The column count must match the cells shortcut_row fills: three with the pad column, two
  // without.
  if (ImGui::BeginTable(table_id, pad_column ? 3 : 2, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) {
    ImGui::TableSetupColumn(hux_text("Action"), ImGuiTableColumnFlags_WidthFixed, 150);
    ImGui::TableSetupColumn(hux_text("Keyboard"), ImGuiTableColumnFlags_WidthFixed, 180);
    if (pad_column) ImGui::TableSetupColumn(hux_text("Controller"), ImGuiTableColumnFlags_WidthFixed, 180);
    ImGui::TableHeadersRow();
    for (int i = 0; i < rows; ++i)
      shortcut_row(m, i, pad_column, 170, "[ press a key... ]", "[ press a button... ]");
    ImGui::EndTable();
  }
  after_table(m, t, pad_column);
  // Only callers that pass show_reset get the button; page 5 passes true.
  if (show_reset && ImGui::Button(hux_text(m->assist_mode ? "Reset Assist Controls" : "Reset Host Shortcuts")))
    hux_model_reset_shortcuts(m);
  listening_line(m);
}

void hux_view_assist_shortcuts(LauncherModel* m, const LauncherTheme* t) {
  if (!m || m->shortcut_count <= 0 || !m->shortcut_names) return;
  hux_view_text_in(kThemeLink, hux_text(m->assist_mode ? "ASSIST SHORTCUTS" : "HOST SHORTCUTS"));
  ImGui::SameLine();
  hux_view_text_in(kThemeLabel,
                   hux_text(m->assist_mode ? "(global; requires Assist Tools)" : "(keyboard and controller)"));
  // The stretched form draws hux_view_fast_forward above its table, while page 5 draws its own
  // speed slider instead.
  hux_view_fast_forward(m);
  const bool pad_column = hux_view_assist_offered(m);
  const int rows = m->shortcut_count > 8 ? 8 : m->shortcut_count;
  if (ImGui::BeginTable("controller_assist_binds", pad_column ? 3 : 2,
                        ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp)) {
    ImGui::TableSetupColumn(hux_text("Action"), ImGuiTableColumnFlags_WidthStretch, 1.1f);
    ImGui::TableSetupColumn(hux_text("Keyboard"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
    if (pad_column) ImGui::TableSetupColumn(hux_text("Controller"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
    ImGui::TableHeadersRow();
    // -FLT_MIN lets each button fill its stretched column. The table ID is fixed, so this form can
    // appear only once per frame.
    for (int i = 0; i < rows; ++i) shortcut_row(m, i, pad_column, -FLT_MIN, "[ key... ]", "[ button... ]");
    ImGui::EndTable();
  }
  after_table(m, t, pad_column);
  listening_line(m);
}

void hux_page_assist_tools(LauncherModel* m, const LauncherTheme* theme) {
  if (!m) return;
  // hux_child_end_growing is called whether or not the child opened, so every begin is paired.
  if (hux_child_begin_growing("assist_tools_page", 0, true)) {
    hux_view_section_header("ASSIST TOOLS / CHEATS", theme);
    // The checkbox edits a bool copy; the settings field is written, as 1 or 0, only on a click.
    bool on = m->settings.assist_enabled != 0;
    if (ImGui::Checkbox(hux_text("Enable Assist Tools / Cheats"), &on)) m->settings.assist_enabled = on ? 1 : 0;
    ImGui::Dummy(ImVec2(0, 6));
    // A null or empty host description falls back to the generic text.
    const char* about = m->assist_description && *m->assist_description
                            ? m->assist_description
                            : hux_text("This optional host mode enables game-specific convenience features. The "
                                       "game window should disclose when it is active.");
    hux_view_text_in(kThemeLabel, about, true);
    // The speed slider shows only when ff_speed_scale is at most 1 and the host gives a range with
    // min below max. It writes settings.fast_forward directly.
    if (m->ff_speed_scale <= 1 && m->ff_speed_min < m->ff_speed_max) {
      ImGui::Dummy(ImVec2(0, 8));
      hux_view_text_in(kThemeLink, hux_text("FAST-FORWARD SPEED"));
      hux_view_text_in(kThemeLabel, hux_text("Target emulation speed while Fast-forward is held or latched."));
      ImGui::SetNextItemWidth(360);
      ImGui::SliderInt("##assist_fast_forward_speed", &m->settings.fast_forward, m->ff_speed_min, m->ff_speed_max,
                       "%dx");
    }
    if (m->shortcut_count > 0) {
      ImGui::Dummy(ImVec2(0, 8));
      hux_view_assist_controls(m, theme, "assist_binds", 0, true);
    }
  }
  hux_child_end_growing();
}

// Page 5 is offered in assist mode, or whenever there is any shortcut even with assist mode off.
bool hux_view_assist_tools_offered(const LauncherModel* m) { return m && (m->assist_mode || m->shortcut_count > 0); }
