// The settings page's pieces: the option-row kinds every settings section is
// built from, the sections themselves (DISPLAY, AUDIO, INPUT, HOTKEYS, FAST
// FORWARD, SOLAR SENSOR) and the shader preset row.
//
// Rows read the model's live settings every frame and change them only
// through the model's operations (launcher/jobs/settings_ops.h), or where a
// row says so by writing a settings field directly. Labels are drawn in the
// theme's label colour; texts that come from the host or the file system
// (renderer and device names, preset names, paths, key names) are drawn as
// data. Changes reach config.ini when the launcher closes and the game that
// PLAY starts through the settings the launcher hands back.
//
// UI thread only, inside a Dear ImGui frame (except where a function says it
// needs no frame).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "launcher/jobs/settings_ops.h"

struct DashboardCard;
struct LauncherModel;
struct LauncherTheme;

// ---- Sizes shared by the rows (UI units)
constexpr float kOptionControlMin = 150;  // the least width of any option control
constexpr float kOptionButtonHeight = 30;  // cycling buttons and the row buttons
constexpr float kSettingsFixedColumnHeight = 240;
// The two-column test: the settings page uses two columns when half its
// width (less a gap) holds this text, a control and three gaps.
constexpr const char kSettingsWidestLabel[] = "Affine background smoothing";

// ---- Value tables of the combo rows
struct HuxValueRow {
  int32_t value;
  const char* label;
};
extern const HuxValueRow kFullscreenModes[3];
extern const HuxValueRow kRunAheadDepths[5];
extern const HuxValueRow kWindowScales[6];
extern const HuxValueRow kVsyncModes[3];

// ---- The page frame
// Whether the host offers any of the options that make the DISPLAY section
// use its long layout (and the settings page's left column grow).
bool hux_view_has_display_options(const LauncherModel* model);
// The settings card `id` when the profile's settings list `ids` names it and
// the card table shows it for the model; null otherwise.
const DashboardCard* hux_view_find_card(const char* const* ids, const char* id, const LauncherModel* model);
// Whether the settings page would use two columns for a content width of
// `avail` (in the current font).
bool hux_view_settings_fit_two_columns(float avail, const LauncherTheme* theme);

// ---- Row kinds
// The label, then the next item on the same line: `column` units from where
// the label started when positive, else one theme gap after it.
void hux_view_row_label(const char* label, const LauncherTheme* theme, float column);
// The label (with its built-in tooltip, for the names that have one), then
// the cursor moved so that a control `width` wide ends at the right edge of
// the content region (at least one theme gap after the label). Returns the
// cursor's new x.
float hux_view_option_label(const char* name, const LauncherTheme* theme, float width);
// The built-in tooltip of an option name, or null.
const char* hux_view_option_tooltip(const char* name);
// A control's width beside `label`: wide enough for `content_width` (plus the
// frame height for a combo's arrow), at least kOptionControlMin, and no wider
// than the room left beside the label unless that is below the least width.
float hux_view_control_width(const char* label, const LauncherTheme* theme, float content_width,
                             bool add_frame_height);
// Measuring callback for hux_model_measure_option_labels: raises the float
// that `widest` points at to the label's width.
void hux_view_label_measure(const char* label, void* widest);
// The combo row over a value table; the value picked this frame, else
// `current`. A current value outside the table shows an empty preview.
int hux_view_table_combo(const char* name, const LauncherTheme* theme, const char* combo_id, const HuxValueRow* rows,
                         int count, int current);
// A cycling-option row: a button as wide as the option's widest label,
// captioned with its current one; a click steps the option once. `scope`
// (may be null) names an id scope around the button; `tooltip` (may be null)
// shows after the hover delay, also while `disabled`. A non-null `caption`
// replaces the current label. True when it was clicked.
struct HuxCycleRow {
  const char* name;
  HuxModelLabelFn label;
  HuxModelStepFn step;
  const char* scope = nullptr;
  const char* tooltip = nullptr;
  bool disabled = false;
  bool delayed_tooltip = true;  // false: the tooltip shows as soon as the button is hovered
  const char* caption = nullptr;
};
bool hux_view_cycle_row(LauncherModel* model, const LauncherTheme* theme, const HuxCycleRow& row);
// A checkbox row: the label, and a checkbox (labelled only by its hidden id)
// at the right edge. `control_width` 0: the frame height. True when clicked.
bool hux_view_check_row(const char* name, const LauncherTheme* theme, const char* id, bool value,
                        float control_width = 0);
// A folder setting's text ("(not set)" when empty), cut to fit, and a
// "Browse" button at the right edge that opens the folder picker titled
// `title`; the chosen folder goes to `store`.
void hux_view_folder_row(LauncherModel* model, const LauncherTheme* theme, const char* value, const char* title,
                         void (*store)(LauncherModel* model, const char* path));
// A tooltip after the hover delay for the last item (drawn as data).
void hux_view_delayed_tooltip(const char* text);
// The two ready rows of the DISPLAY section.
void hux_view_fullscreen_row(LauncherModel* model, const LauncherTheme* theme);
void hux_view_run_ahead_row(LauncherModel* model, const LauncherTheme* theme);

// ---- DISPLAY
void hux_view_display(LauncherModel* model, const LauncherTheme* theme);
void hux_view_aspect_row(LauncherModel* model, const LauncherTheme* theme);
float hux_view_vsync_width(const LauncherTheme* theme);
// With a mod that takes VSync out of the player's hands: the disabled row
// naming it, and true. Otherwise nothing, and false.
bool hux_view_vsync_override(LauncherModel* model, const LauncherTheme* theme);

// ---- AUDIO, INPUT, HOTKEYS, FAST FORWARD, SOLAR SENSOR
void hux_view_audio(LauncherModel* model, const LauncherTheme* theme);
void hux_view_input(LauncherModel* model, const LauncherTheme* theme);
void hux_view_hotkeys(LauncherModel* model, const LauncherTheme* theme);
// The hotkeys the section lists (bit i: hotkey i of the 18).
uint32_t hux_view_hotkey_set(const LauncherModel* model);
// Columns of the hotkey table for a content width: 1..3.
int hux_view_hotkey_columns(float content_width);
// Drawn only when the model's fast-forward scale is 2 or more (also by the
// controller page, above its shortcut table).
void hux_view_fast_forward(LauncherModel* model);
// fast_forward for a typed or slid speed: clamped to the model's range and
// scaled, halves rounded away from zero; the stored value for a NaN.
int32_t hux_view_fast_forward_value(const LauncherModel* model, float speed);
void hux_view_solar(LauncherModel* model, const LauncherTheme* theme);
// Tests: ends both solar edits.
void hux_view_solar_reset(void);

// ---- Shader presets under "assets/shaders" (beside the executable)
struct HuxShaderPreset {
  std::string name;  // shown name
  std::string path;  // as the folder walk found it
  uint64_t device = 0, inode = 0;  // the file's identity at the scan (0: unknown)
};
// The row: "Shader", the preset combo, "Browse", "Folder" and "Clear"; drawn
// while the model offers shaders. `label_column` as in hux_view_row_label.
void hux_view_shader(LauncherModel* model, const LauncherTheme* theme, float label_column);
// Rebuilds the preset list now. The row itself keeps it: it scans again
// when the combo opens or the folder's modification time changes (checked
// at most once a second), never every frame.
void hux_view_shader_scan(void);
const std::vector<HuxShaderPreset>& hux_view_shader_presets(void);
// The folder the presets come from: "assets/shaders" beside the executable,
// worked out on first use. Tests point it elsewhere (empty: back to the
// default) and drop the list.
const std::string& hux_view_shader_folder(void);
void hux_view_shader_set_folder(const char* folder);
// Pure pieces (no frame needed).
bool hux_view_shader_is_preset(const char* path);         // ".glsl" or ".glslp", any case
bool hux_view_shader_hidden(const char* relative_path);   // a component begins with "_" or "."
std::string hux_view_shader_display_name(const char* relative_path);
// Whether `stored` (a shader_path setting) names the preset's file: as it
// stands, or taken from the executable's folder.
bool hux_view_shader_matches(const HuxShaderPreset& preset, const char* stored);
// The text a picked preset is stored as: on the SUPER NINTENDO,
// "assets/shaders/" and its path under the shader folder; for other
// consoles its path from the working folder; its own path when either
// cannot be worked out.
std::string hux_view_shader_stored_text(const LauncherModel* model, const HuxShaderPreset& preset);
// The combo's preview: the matching preset's name, else "Custom" for a
// stored path, else "None".
std::string hux_view_shader_preview(const char* stored);

// ---- config.ini that cannot be saved
// The sentence the settings page shows above its cards while config.ini
// cannot be replaced ("" when it can, or for consoles without it). Checked
// again at most every two seconds; `now` in seconds.
const char* hux_view_settings_save_note(const LauncherModel* model, double now);
