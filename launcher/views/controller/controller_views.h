// The controller page's pieces other views share (the assist tools page
// draws the same shortcut table) and the small sums it draws from. UI
// thread only, inside a Dear ImGui frame unless said otherwise.
#pragma once

struct LauncherModel;
struct LauncherTheme;

// The host shortcut table: page 5's form (`table_id`, at most `row_limit`
// rows when positive, with the reset button when `show_reset`) and the
// controller page's stretched form.
void hux_view_assist_controls(LauncherModel* model, const LauncherTheme* theme, const char* table_id, int row_limit,
                              bool show_reset);
void hux_view_assist_shortcuts(LauncherModel* model, const LauncherTheme* theme);
// Whether the shortcut tables show the controller column (no frame needed).
bool hux_view_assist_offered(const LauncherModel* model);
// The "psx" hint about single-button shortcuts and Select.
void hux_view_assist_hint(LauncherModel* model, const LauncherTheme* theme);

// The motion meter's output for a gyro reading (rad/s) at a sensitivity:
// -reading x 128 x sensitivity, limited to -1536..1536 (no frame needed).
constexpr float kGyroOutputLimit = 1536.0f;
float hux_view_gyro_output(float rad_per_second, float sensitivity);
// The width of one of `players` player tabs in `width` (no frame needed).
float hux_view_player_tab_width(float width, int players);
// The label of seat's binding `action` on the controller page, as a cell
// shows it when no capture runs (no frame needed): in pad mode the pad's,
// else the key's; "(unbound)" for nothing bound.
const char* hux_view_cell_label(const LauncherModel* model, int seat, int action, bool pad_mode, char* out,
                                unsigned long capacity);

// The items of a seat's input-source combo (the caller opens the combo).
void hux_view_input_source(LauncherModel* model, int seat);
// The "##pakkind" combo of a seat, `width` wide.
void hux_view_pak_kind_combo(LauncherModel* model, int seat, float width);

// The dashboard's controller card and its parts: the player tabs, one
// player's card (`width` 0: the available width), the controller-type
// buttons and the letter-spaced player header.
void hux_view_player_tab_bar(LauncherModel* model, const LauncherTheme* theme, int count);
void hux_view_player_card(LauncherModel* model, const LauncherTheme* theme, int seat, float width);
void hux_view_analog_mode(LauncherModel* model, const LauncherTheme* theme, int seat, float width);
void hux_view_player_header(int seat, const char* name);
