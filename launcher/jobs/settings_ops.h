// The settings pages and cards never touch a setting directly: every row calls
// one small operation of the model. Label getters give the text a row or a
// cycling button shows; cycles step a value through a fixed order; toggles
// flip a flag; setters clamp. All act on the model's live `settings`, which
// run_window hands back to the host when the launcher closes.
//
// Conventions: a null model does nothing (getters answer "" or their stated
// default); where an operation names an "offered" gate, it does nothing while
// the gate is clear; a host list counts only with its pointer and a count of
// at least 1, and an index into it is clamped (negative reads as 0). Getters
// that format a number return a static buffer of their own, valid until the
// same getter runs again. UI thread only; nothing here is re-entrant.
#pragma once
#include <cstddef>

#include "launcher/model/launcher_model.h"

// ---- Display
int hux_model_cycle_window_width(LauncherModel* model);  // the new width, 0 for null
const char* hux_model_window_size_label(const LauncherModel* model);
void hux_model_set_window_scale(LauncherModel* model, int n);
void hux_model_set_fullscreen(LauncherModel* model, int n);
const char* hux_model_fullscreen_label(const LauncherModel* model);
void hux_model_toggle_integer_scaling(LauncherModel* model);
void hux_model_cycle_aspect(LauncherModel* model);
const char* hux_model_aspect_label(const LauncherModel* model);
void hux_model_cycle_screen_layout(LauncherModel* model);
const char* hux_model_screen_layout_label(const LauncherModel* model);
void hux_model_cycle_supersampling(LauncherModel* model);
const char* hux_model_supersampling_label(const LauncherModel* model);
void hux_model_cycle_antialiasing(LauncherModel* model);
const char* hux_model_antialiasing_label(const LauncherModel* model);
void hux_model_cycle_scaling_filter(LauncherModel* model);
const char* hux_model_scaling_filter_label(const LauncherModel* model);
void hux_model_toggle_linear_filtering(LauncherModel* model);
void hux_model_cycle_texture_filter(LauncherModel* model);
const char* hux_model_texture_filter_label(const LauncherModel* model);
void hux_model_toggle_affine_smoothing(LauncherModel* model);
void hux_model_toggle_frame_blend(LauncherModel* model);
void hux_model_cycle_fmv_filter(LauncherModel* model);
const char* hux_model_fmv_filter_label(const LauncherModel* model);
void hux_model_cycle_screen_model(LauncherModel* model);
const char* hux_model_screen_model_label(const LauncherModel* model);
void hux_model_toggle_scanlines(LauncherModel* model);
int hux_model_scanline_strength(const LauncherModel* model);
void hux_model_set_scanline_strength(LauncherModel* model, int n);
void hux_model_toggle_frame_interpolation(LauncherModel* model);
void hux_model_cycle_present_target(LauncherModel* model);
const char* hux_model_present_target_label(const LauncherModel* model);
void hux_model_set_vsync_mode(LauncherModel* model, int n);
void hux_model_toggle_vsync(LauncherModel* model);
const char* hux_model_vsync_label(const LauncherModel* model);
// The display name of an enabled mod feature that takes VSync out of the
// player's hands, or null.
const char* hux_model_vsync_mod_override(const LauncherModel* model);
void hux_model_toggle_hd_textures(LauncherModel* model);
void hux_model_set_hd_texture_path(LauncherModel* model, const char* path);
void hux_model_set_shader_path(LauncherModel* model, const char* path);
void hux_model_clear_shader(LauncherModel* model);

// ---- Renderer and internal resolution
bool hux_model_renderer_offered(const LauncherModel* model);
int hux_model_renderer_count(const LauncherModel* model);
const char* hux_model_renderer_label(const LauncherModel* model);
const char* hux_model_renderer_item(const LauncherModel* model, int i);
const char* hux_model_renderer_hint(const LauncherModel* model);  // may be null
void hux_model_set_renderer(LauncherModel* model, int i);
bool hux_model_render_thread_offered(const LauncherModel* model);
bool hux_model_present_thread_enabled(const LauncherModel* model);
bool hux_model_has_resolution_list(const LauncherModel* model);
int hux_model_resolution_count(const LauncherModel* model);
int hux_model_resolution_index(const LauncherModel* model);  // -1 when absent
const char* hux_model_resolution_label(const LauncherModel* model);
const char* hux_model_resolution_item(const LauncherModel* model, int i);
const char* hux_model_resolution_hint(const LauncherModel* model);  // null without the list
void hux_model_set_resolution(LauncherModel* model, int i);

// ---- Audio
void hux_model_cycle_sample_rate(LauncherModel* model);
const char* hux_model_sample_rate_label(const LauncherModel* model);
void hux_model_adjust_volume(LauncherModel* model, int step);
void hux_model_set_audio_device(LauncherModel* model, const char* name);
const char* hux_model_audio_device_label(const LauncherModel* model);
void hux_model_toggle_msu1(LauncherModel* model);
void hux_model_set_msu1_dir(LauncherModel* model, const char* path);
void hux_model_toggle_hq_spu(LauncherModel* model);
void hux_model_toggle_skip_fmv(LauncherModel* model);
void hux_model_cycle_language(LauncherModel* model);
const char* hux_model_language_label(const LauncherModel* model);

// ---- Rewind and run-ahead
void hux_model_toggle_rewind(LauncherModel* model);
void hux_model_cycle_rewind_depth(LauncherModel* model);
const char* hux_model_rewind_depth_label(const LauncherModel* model);
void hux_model_cycle_rewind_interval(LauncherModel* model);
const char* hux_model_rewind_interval_label(const LauncherModel* model);
void hux_model_set_run_ahead(LauncherModel* model, int n);

// ---- Mouse, gyro, light gun and stylus
float hux_model_set_mouse_sensitivity(LauncherModel* model, float x);  // the stored value (0 for null)
void hux_model_set_mouse_button_action(LauncherModel* model, int button, int action);
void hux_model_toggle_invert_x(LauncherModel* model);
void hux_model_toggle_invert_y(LauncherModel* model);
void hux_model_set_gyro_sensitivity(LauncherModel* model, float x);
void hux_model_toggle_virtual_stylus(LauncherModel* model);
bool hux_model_virtual_stylus_offered(const LauncherModel* model);
bool hux_model_virtual_stylus(const LauncherModel* model);
void hux_model_toggle_nes_zapper(LauncherModel* model);
void hux_model_toggle_nes_crosshair(LauncherModel* model);

// ---- Solar sensor
void hux_model_set_solar_postal_code(LauncherModel* model, const char* text);
void hux_model_set_solar_country(LauncherModel* model, const char* text);
void hux_model_set_solar_fixed(LauncherModel* model, int flag);
void hux_model_set_solar_level(LauncherModel* model, int n);
void hux_model_set_solar_full_sun(LauncherModel* model, int n);

// ---- ROM patch selection
void hux_model_set_patch_file(LauncherModel* model, const char* path);
void hux_model_toggle_patch(LauncherModel* model);
void hux_model_clear_patch(LauncherModel* model);

// ---- Launcher behaviour, defaults and popups
void hux_model_toggle_skip_launcher(LauncherModel* model);
void hux_model_confirm_skip_launcher(LauncherModel* model);
void hux_model_close_skip_launcher(LauncherModel* model);
bool hux_model_has_defaults(const LauncherModel* model);
void hux_model_show_restore_defaults(LauncherModel* model);
void hux_model_close_restore_defaults(LauncherModel* model);
void hux_model_restore_defaults(LauncherModel* model);
void hux_model_show_fmv_optimize(LauncherModel* model);
void hux_model_close_fmv_optimize(LauncherModel* model);
void hux_model_close_fmv_timing(LauncherModel* model);
// Copies the live settings to `out` (when not null), then remembers the ROM.
void hux_model_store_settings(LauncherModel* model, LauncherSettings* out);
void hux_model_set_page(LauncherModel* model, int page);
// Name of hotkey action 0..17, "?" for any other.
const char* hux_hotkey_label(int i);

// A cycling row's button is as wide as its widest label: walks the row's own
// cycle (`step`) on a static copy of the model, calling `measure` with each
// label until one repeats or 64 were seen. Returns how many were measured.
using HuxModelStepFn = void (*)(LauncherModel* model);
using HuxModelLabelFn = const char* (*)(const LauncherModel* model);
using HuxMeasureFn = void (*)(const char* text, void* user);
int hux_model_measure_option_labels(const LauncherModel* model, HuxModelStepFn step, HuxModelLabelFn label,
                                    HuxMeasureFn measure, void* user);

// ---- Netplay helpers (the service table answers where it has the slot)
bool hux_model_netplay_content_ready(const LauncherModel* model);
int hux_model_netplay_player_count(const LauncherModel* model, int lan_room);
// The sentence for a match-start refusal code; `carried`: the host carries the match.
const char* hux_netplay_start_error_text(const char* code, int carried);
