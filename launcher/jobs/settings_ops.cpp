/*
 * Implements the small operations the settings rows call on a LauncherModel: cycles step a field
 * through a fixed table or a host list, toggles flip flags behind an "offered" gate, setters
 * clamp, and label getters turn the stored value back into row text, some through static buffers.
 * Host lists for aspects, renderers, resolutions, texture filters, screen models and languages
 * replace the built-in tables when their pointer and count are set. A few operations reach beyond
 * `settings`: light-gun toggles may write the NES key file, shader and MSU-1 paths are checked
 * against config.ini, storing settings saves the ROM config, and page changes drive the netplay
 * page hook. hux_model_measure_option_labels replays a row's cycle on a copy of the model to size
 * its button.
 */
#include "launcher/jobs/settings_ops.h"

#include <cstdio>
#include <cstring>

#include "launcher/bindings/bind_bridge.h"
#include "launcher/model/config_ini_view.h"
#include "launcher/content/content_identity.h"
#include "launcher/consoles/keybinds_nes.h"
#include "launcher/jobs/mod_calls.h"
#include "launcher/content/selection_files.h"

namespace {

// snprintf cuts the copy to N-1 characters and always terminates it, so an over-long path is
// truncated rather than overrunning the field; a null source stores an empty string.
template <size_t N>
void copy_text(char (&dst)[N], const char* src) {
  std::snprintf(dst, N, "%s", src ? src : "");
}

// The low bound is tested first; every caller here passes lo <= hi, since list counts are checked
// to be at least 1 before they are used as bounds.
int clamp_int(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// A NaN fails both comparisons and comes back unchanged, which is why the float setters test x ==
// x before clamping.
float clamp_float(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

bool has_text(const char* s) { return s && *s; }

// Linear search that returns the first matching index or -1; the tables below hold distinct
// values, so the index is unique.
template <size_t N>
int position_of(int v, const int (&list)[N]) {
  for (size_t i = 0; i < N; i++)
    if (list[i] == v) return int(i);
  return -1;
}

// The value after `v` in a cycle; a value not in the list goes to `stray`.
template <size_t N>
int next_in_cycle(int v, const int (&list)[N], int stray) {
  // Example: 1920 in kWidths sits at index 3, so (3+1)%4 = 0 yields 960; a stored 1000 is not in
  // the table and yields the stray value given by the caller.
  const int at = position_of(v, list);
  return at < 0 ? stray : list[(size_t(at) + 1) % N];
}

// (clamped index + 1) mod count, a negative index counting as 0.
int next_index(int index, int count) { return (clamp_int(index, 0, count - 1) + 1) % count; }

// The index is clamped into 0..count-1, so 7 in a three-item list reads item 2; a null entry reads
// as "". Callers guarantee count >= 1.
const char* list_item(const char* const* list, int count, int index) {
  const char* item = list[clamp_int(index, 0, count - 1)];
  return item ? item : "";
}

// Any nonzero value becomes 0 and 0 becomes 1, so a stored 5 is normalized on the first flip.
void flip(int32_t& flag) { flag = !flag; }

// Only widths are cycled; the height shown beside them is derived from the aspect in
// hux_model_window_size_label.
const int kWidths[] = {960, 1280, 1600, 1920};
const int kSampleRates[] = {32040, 32000, 44100, 48000};
// 0 stands for following the display refresh, the label's "Display refresh" case; the cycle goes
// 240 back to 0.
const int kPresentTargets[] = {0, 90, 120, 144, 165, 240};
const int kRewindDepths[] = {50, 100, 150, 200};
// 30 is not offered: config.ini's reader, model creation and Restore Defaults
// all keep only these five, so a 30 would never last past the next start.
const int kRewindIntervals[] = {1, 4, 8, 12, 15};
// The label names exactly these four values and shows "On" for anything else.
const int kAntialiasing[] = {0, 2, 4, 8};

// Index 0 is always allowed; indexes 1 and 2 correspond to bits 1 and 2 of aspect_mask in
// hux_model_cycle_aspect and to the 9/16 and 9/21 heights in the size label.
const char* const kBuiltInAspects[3] = {"4:3 (Native)", "16:9 (Widescreen)", "21:9 (Ultrawide)"};
const char* const kDefaultScreenModels[4] = {"Raw", "CRT", "Composite", "Trinitron"};

// The screen-model names: the profile's, else the four defaults.
int screen_models(const LauncherModel* m, const char* const** list) {
  // A profile list counts only with both its pointer and a count of at least 1; otherwise the four
  // defaults are used, so the result is never below 1.
  const PlatformProfile* p = m->profile;
  if (p && p->screen_models && p->screen_model_count >= 1) {
    *list = p->screen_models;
    return p->screen_model_count;
  }
  *list = kDefaultScreenModels;
  return 4;
}

// Labels and values are parallel arrays of texture_filter_count entries; both must be present for
// the list to be used.
bool texture_filter_list(const LauncherModel* m) {
  return m->texture_filter_labels && m->texture_filter_values && m->texture_filter_count >= 1;
}

// Leading and trailing blanks and tabs dropped, cut to the field.
template <size_t N>
void copy_trimmed(char (&dst)[N], const char* text) {
  // Example: "  12345 \t" becomes "12345". The start pointer moves past leading blanks, and n
  // shrinks past trailing ones without touching the source.
  if (!text) text = "";
  while (*text == ' ' || *text == '\t') text++;
  size_t n = std::strlen(text);
  while (n && (text[n - 1] == ' ' || text[n - 1] == '\t')) n--;
  // The %.*s precision stops the copy at n characters, so the trailing blanks are left out, and
  // snprintf still cuts to N-1.
  std::snprintf(dst, N, "%.*s", int(n), text);
}

// Empties the model-side patched ROM path and SHA-1; each change to the patch file or its enabled
// state calls this.
void clear_patch_results(LauncherModel* m) {
  m->patched_rom_path[0] = '\0';
  m->patched_rom_sha1[0] = '\0';
}

// Flips zapper_on or crosshair_on on the model. When bindings are not kept in settings, both flags
// go straight to the NES key file; otherwise the change is recorded as pending in settings, with 1
// for on and -1 for off.
void toggle_light_gun(LauncherModel* m, bool zapper) {
  if (!m || !m->zapper_offered) return;
  uint8_t& flag = zapper ? m->zapper_on : m->crosshair_on;
  flag = !flag;
  if (!m->bindings_in_settings) {
    hux_keybinds_nes_set_zapper(hux_bind_nes_keys_path(), m->zapper_on, m->crosshair_on);
    return;
  }
  (zapper ? m->settings.zapper_pending : m->settings.crosshair_pending) = flag ? 1 : -1;
}

}  // namespace

// ---- Display -----------------------------------------------------------------------------

int hux_model_cycle_window_width(LauncherModel* m) {
  if (!m) return 0;
  // Returns the stored width. Example: 1280 steps to 1600, and a width not in the table becomes
  // 1280.
  return m->settings.display_width = next_in_cycle(m->settings.display_width, kWidths, 1280);
}

const char* hux_model_window_size_label(const LauncherModel* m) {
  static char text[32];
  if (!m) return "";
  // A missing or non-positive width reads as 960 for display only; the stored value is left alone.
  const int width = m->settings.display_width <= 0 ? 960 : m->settings.display_width;
  const int aspect = m->settings.display_aspect;
  // Integer division: 1920 gives 1440 at 4:3, 1080 at 16:9 and 1920*9/21 = 822 otherwise. Any
  // aspect index above 1, host list ones included, uses the 9/21 height.
  const int height = aspect <= 0 ? width * 3 / 4 : aspect == 1 ? width * 9 / 16 : width * 9 / 21;
  std::snprintf(text, sizeof text, "%d \u00d7 %d", width, height);
  return text;
}

// 1..8, the range config.ini and the host keep (a choice of 7 or 8 must not
// quietly become 6).
void hux_model_set_window_scale(LauncherModel* m, int n) {
  if (m) m->settings.window_scale = clamp_int(n, 1, 8);
}

void hux_model_set_fullscreen(LauncherModel* m, int n) {
  // 0 Off, 1 Borderless, 2 Exclusive, matching the label below, which also reads anything above 1
  // as Exclusive.
  if (m) m->settings.fullscreen = clamp_int(n, 0, 2);
}

const char* hux_model_fullscreen_label(const LauncherModel* m) {
  const int v = m ? m->settings.fullscreen : 0;
  return v <= 0 ? "Off" : v == 1 ? "Borderless" : "Exclusive";
}

void hux_model_toggle_integer_scaling(LauncherModel* m) {
  if (m && m->integer_scaling_offered) flip(m->settings.integer_scaling);
}

void hux_model_cycle_aspect(LauncherModel* m) {
  if (!m) return;
  LauncherSettings& s = m->settings;
  // While the model locks the aspect and the player has both aspect lock and fullscreen on, the
  // aspect does not move.
  if (m->aspect_locked && s.aspect_lock && s.fullscreen) return;
  // A host aspect list replaces the three built-in choices and wraps at its own count, ignoring
  // aspect_mask.
  if (m->aspect_choices && m->aspect_choice_count >= 1) {
    s.display_aspect = next_index(s.display_aspect, m->aspect_choice_count);
    return;
  }
  // With an empty mask only 4:3 is available, so there is nothing to cycle.
  if (!m->aspect_mask) return;
  int index = clamp_int(s.display_aspect, 0, 2);
  // Three tries always reach index 0, which is always allowed. Example: from 0 with only bit 2
  // set, index 1 is skipped and 21:9 is chosen; the next call wraps back to 0.
  for (int tries = 0; tries < 3; tries++) {
    index = (index + 1) % 3;
    if (index == 0 || (m->aspect_mask & (1u << index))) {
      s.display_aspect = index;
      return;
    }
  }
}

const char* hux_model_aspect_label(const LauncherModel* m) {
  if (!m) return "";
  if (m->aspect_choices && m->aspect_choice_count >= 1)
    return list_item(m->aspect_choices, m->aspect_choice_count, m->settings.display_aspect);
  // Clamping keeps a host-list index above 2 from reading past the three built-in names.
  return kBuiltInAspects[clamp_int(m->settings.display_aspect, 0, 2)];
}

void hux_model_cycle_screen_layout(LauncherModel* m) {
  if (m && m->screen_layout_labels && m->screen_layout_count >= 1)
    m->settings.screen_layout = next_index(m->settings.screen_layout, m->screen_layout_count);
}

const char* hux_model_screen_layout_label(const LauncherModel* m) {
  // "Default" stands in when the model has no layout list, and the cycle does nothing in that
  // case.
  if (!m || !m->screen_layout_labels || m->screen_layout_count < 1) return "Default";
  return list_item(m->screen_layout_labels, m->screen_layout_count, m->settings.screen_layout);
}

void hux_model_cycle_supersampling(LauncherModel* m) {
  if (!m) return;
  const int v = clamp_int(m->settings.resolution_scale, 1, 4);
  // Steps 1,2,3,4 and back to 1. An out-of-range value is clamped first, so a stored 0 becomes 1
  // and then steps to 2.
  m->settings.resolution_scale = v % 4 + 1;
}

const char* hux_model_supersampling_label(const LauncherModel* m) {
  static char text[24];
  // The label applies the same clamp, so a stored 0 shows as "1x".
  const int v = m ? clamp_int(m->settings.resolution_scale, 1, 4) : 1;
  std::snprintf(text, sizeof text, "%dx", v);
  return text;
}

void hux_model_cycle_antialiasing(LauncherModel* m) {
  // A value outside the table restarts the cycle at 0 (Off).
  if (m) m->settings.antialiasing = next_in_cycle(m->settings.antialiasing, kAntialiasing, 0);
}

const char* hux_model_antialiasing_label(const LauncherModel* m) {
  if (!m) return "";
  switch (m->settings.antialiasing) {
    case 0: return "Off";
    case 2: return "2x";
    case 4: return "4x";
    case 8: return "8x";
    default: return "On";
  }
}

void hux_model_cycle_scaling_filter(LauncherModel* m) {
  if (!m || !m->scaling_filter_offered) return;
  LauncherSettings& s = m->settings;
  // Three states are encoded in two flags. sharp_fractional is tested first and wins when both are
  // set, the same order the label uses.
  if (s.sharp_fractional) {  // Sharp fractional -> Nearest
    s.linear_filtering = 0;
    s.sharp_fractional = 0;
  } else if (s.linear_filtering) {  // Linear -> Sharp fractional
    s.linear_filtering = 0;
    s.sharp_fractional = 1;
  } else {  // Nearest -> Linear
    s.linear_filtering = 1;
  }
}

const char* hux_model_scaling_filter_label(const LauncherModel* m) {
  if (m && m->settings.sharp_fractional) return "Sharp fractional";
  if (m && m->settings.linear_filtering) return "Linear";
  return "Nearest";
}

void hux_model_toggle_linear_filtering(LauncherModel* m) {
  if (!m) return;
  flip(m->settings.linear_filtering);
  // Turning linear on clears sharp fractional only where the scaling-filter row exists, keeping
  // the two flags from both reading as set in that row.
  if (m->settings.linear_filtering && m->scaling_filter_offered) m->settings.sharp_fractional = 0;
}

void hux_model_cycle_texture_filter(LauncherModel* m) {
  if (!m) return;
  int32_t& v = m->settings.texture_filter;
  if (!texture_filter_list(m)) {
    // Without a host list this is a two-state toggle: any nonzero value becomes 0.
    v = v ? 0 : 1;
    return;
  }
  // The first match is taken. With no match, at stays -1 and the next value is entry 0. Example:
  // values {0,1,2} with v = 2 wrap to 0.
  int at = -1;
  for (int i = 0; i < m->texture_filter_count && at < 0; i++)
    if (m->texture_filter_values[i] == v) at = i;
  v = m->texture_filter_values[(at + 1) % m->texture_filter_count];
}

const char* hux_model_texture_filter_label(const LauncherModel* m) {
  if (!m) return "";
  if (!texture_filter_list(m)) return m->settings.texture_filter ? "Bilinear" : "Nearest";
  int at = 0;
  // Walking backwards leaves at on the first matching index; a value not in the list shows the
  // first label.
  for (int i = m->texture_filter_count - 1; i >= 0; i--)
    if (m->texture_filter_values[i] == m->settings.texture_filter) at = i;
  return list_item(m->texture_filter_labels, m->texture_filter_count, at);
}

void hux_model_toggle_affine_smoothing(LauncherModel* m) {
  if (m && m->affine_smoothing_offered) flip(m->settings.affine_smoothing);
}

void hux_model_toggle_frame_blend(LauncherModel* m) {
  if (m && m->frame_blend_offered) flip(m->settings.frame_blend);
}

void hux_model_cycle_fmv_filter(LauncherModel* m) {
  if (!m || !m->fmv_filter_offered) return;
  // Values outside 1..4 count as 4, so the next step lands on 1. The label shows Bicubic for 4 and
  // for any unknown value.
  const int v = m->settings.fmv_filter < 1 || m->settings.fmv_filter > 4 ? 4 : m->settings.fmv_filter;
  m->settings.fmv_filter = v % 4 + 1;
}

const char* hux_model_fmv_filter_label(const LauncherModel* m) {
  switch (m ? m->settings.fmv_filter : 0) {
    case 1: return "Nearest";
    case 2: return "Bilinear";
    case 3: return "Sharp";
    default: return "Bicubic";
  }
}

void hux_model_cycle_screen_model(LauncherModel* m) {
  if (!m) return;
  const char* const* list;
  // The count comes from the profile list or the four defaults, so it is at least 1 and next_index
  // never divides by zero.
  const int count = screen_models(m, &list);
  m->settings.screen_model = next_index(m->settings.screen_model, count);
}

const char* hux_model_screen_model_label(const LauncherModel* m) {
  if (!m) return "";
  const char* const* list;
  const int count = screen_models(m, &list);
  return list_item(list, count, m->settings.screen_model);
}

void hux_model_toggle_scanlines(LauncherModel* m) {
  if (!m || !m->scanlines_offered) return;
  flip(m->settings.scanlines);
  // Turning scanlines on with a stored strength of 0 starts them at 50, not at zero strength.
  if (m->settings.scanlines && m->settings.scanline_strength == 0) m->settings.scanline_strength = 50;
}

int hux_model_scanline_strength(const LauncherModel* m) {
  const int v = m ? m->settings.scanline_strength : 0;
  // The getter reports 50 for any stored value outside 1..100, including the 0 a fresh setting may
  // hold.
  return v >= 1 && v <= 100 ? v : 50;
}

void hux_model_set_scanline_strength(LauncherModel* m, int n) {
  if (m && m->scanlines_offered) m->settings.scanline_strength = clamp_int(n, 1, 100);
}

void hux_model_toggle_frame_interpolation(LauncherModel* m) {
  if (m) flip(m->settings.frame_interpolation);
}

void hux_model_cycle_present_target(LauncherModel* m) {
  // A value outside the table steps to 90; 240 wraps to 0.
  if (m) m->settings.refresh_target = next_in_cycle(m->settings.refresh_target, kPresentTargets, 90);
}

const char* hux_model_present_target_label(const LauncherModel* m) {
  static char text[24];
  if (!m) return "";
  // 0 means follow the display's refresh; any other number, listed or not, is shown as "N fps".
  if (m->settings.refresh_target == 0) return "Display refresh";
  std::snprintf(text, sizeof text, "%d fps", m->settings.refresh_target);
  return text;
}

void hux_model_set_vsync_mode(LauncherModel* m, int n) {
  // 1 On, 2 Off, 3 Adaptive, as in the label below. Values outside 1..3 are ignored, not clamped.
  if (m && m->vsync_offered && n >= 1 && n <= 3) m->settings.vsync_mode = n;
}

void hux_model_toggle_vsync(LauncherModel* m) {
  // Off (2) goes to On (1), and any other mode, Adaptive included, goes to Off.
  if (m && m->vsync_offered) m->settings.vsync_mode = m->settings.vsync_mode == 2 ? 1 : 2;
}

const char* hux_model_vsync_label(const LauncherModel* m) {
  const int v = m ? m->settings.vsync_mode : 1;
  return v == 2 ? "Off" : v == 3 ? "Adaptive" : "On";
}

const char* hux_model_vsync_mod_override(const LauncherModel* m) {
  static char text[128];
  if (!m || !m->mods) return nullptr;
  // Null when the model has no mods or the mod query reports no such feature; the name lives in a
  // static buffer.
  return hux_mods_vsync_off_feature(m->mods, text, sizeof text) ? text : nullptr;
}

void hux_model_toggle_hd_textures(LauncherModel* m) {
  if (m && m->hd_textures_offered) flip(m->settings.hd_textures);
}

void hux_model_set_hd_texture_path(LauncherModel* m, const char* path) {
  // Unlike the HD textures toggle, this setter has no offered gate.
  if (m) copy_text(m->settings.hd_texture_dir, path);
}

void hux_model_set_shader_path(LauncherModel* m, const char* path) {
  if (!m || !m->shader_offered) return;
  LauncherSettings& s = m->settings;
  copy_text(s.shader_path, path);
  // An empty path only clears the shader and leaves the output method and renderer as they were.
  if (!s.shader_path[0]) return;
  // Kept for this run either way; the sentence tells the player when
  // config.ini cannot keep it for the next.
  hux_model_check_config_ini_string(m, s.shader_path);
  s.output_method = 2;  // shaders need OpenGL
  // Index 1 is the renderer a shader selects. Its id is copied only when the host id list has at
  // least two entries; otherwise the name is emptied.
  s.renderer_index = 1;
  const bool ids = m->renderer_ids && m->renderer_count > 1;
  copy_text(s.renderer_name, ids ? m->renderer_ids[1] : "");
}

void hux_model_clear_shader(LauncherModel* m) {
  if (m && m->shader_offered) m->settings.shader_path[0] = '\0';
}

// ---- Renderer and internal resolution ----------------------------------------------------

bool hux_model_renderer_offered(const LauncherModel* m) {
  // When a host id list exists it must hold at least one id; without one, the offered flag alone
  // decides.
  return m && m->renderer_offered && !(m->renderer_ids && m->renderer_count < 1);
}

// An id list decides the count by itself, even when it is 0; a label list comes next; otherwise
// there are two built-in renderers.
int hux_model_renderer_count(const LauncherModel* m) {
  if (!m) return 0;
  if (m->renderer_ids) return m->renderer_count >= 1 ? m->renderer_count : 0;
  if (m->renderer_labels && m->renderer_count >= 1) return m->renderer_count;
  return 2;
}

namespace {

// Lookup order: host ids (a non-empty label wins over the id), then a host label list, then the
// profile's two names or the built-in pair. With clamp set (the current label), an out-of-range
// index is pulled into range; without it (menu items by index), such an index yields "".
const char* renderer_text(const LauncherModel* m, int i, bool clamp) {
  if (m->renderer_ids) {
    if (i < 0 || i >= m->renderer_count) return "";
    if (has_text(m->renderer_labels ? m->renderer_labels[i] : nullptr)) return m->renderer_labels[i];
    return m->renderer_ids[i] ? m->renderer_ids[i] : "";
  }
  if (m->renderer_labels && m->renderer_count >= 1) {
    if (clamp) return list_item(m->renderer_labels, m->renderer_count, i);
    return i >= 0 && i < m->renderer_count && m->renderer_labels[i] ? m->renderer_labels[i] : "";
  }
  // Built-in case: index 0 is the first name and any other index the second; the profile's names
  // are used only if both of the first two are non-null.
  if (clamp && i < 0) i = 0;
  const char* const* names = m->profile ? m->profile->renderer_labels : nullptr;
  if (names && names[0] && names[1]) return names[i == 0 ? 0 : 1];
  return i == 0 ? "Software" : "OpenGL";
}

bool resolution_list(const LauncherModel* m) {
  // Offered flag, both parallel arrays and a positive count are all required; every resolution
  // operation checks this first.
  return m->resolution_offered && m->resolution_labels && m->resolution_values && m->resolution_count > 0;
}

}  // namespace

const char* hux_model_renderer_label(const LauncherModel* m) {
  return m ? renderer_text(m, m->settings.renderer_index, true) : "";
}

const char* hux_model_renderer_item(const LauncherModel* m, int i) { return m ? renderer_text(m, i, false) : ""; }

const char* hux_model_renderer_hint(const LauncherModel* m) { return m ? m->renderer_hint : nullptr; }

void hux_model_set_renderer(LauncherModel* m, int i) {
  if (!m || !m->renderer_offered) return;
  // The bound follows the same rules as hux_model_renderer_count; an empty host id list gives 0
  // and the call does nothing.
  int bound = 2;
  if (m->renderer_ids) bound = m->renderer_count;
  else if (m->renderer_labels && m->renderer_count >= 1) bound = m->renderer_count;
  if (bound < 1) return;
  m->settings.renderer_index = clamp_int(i, 0, bound - 1);
  // Runs after the index is stored, so it sees the new renderer_index.
  hux_model_update_renderer_name(m);
}

bool hux_model_render_thread_offered(const LauncherModel* m) {
  // The render thread row exists only while renderer index 1 is selected.
  return m && m->present_thread_offered && m->settings.renderer_index == 1;
}

bool hux_model_present_thread_enabled(const LauncherModel* m) {
  return hux_model_render_thread_offered(m) && m->settings.render_thread;
}

bool hux_model_has_resolution_list(const LauncherModel* m) { return m && resolution_list(m); }

int hux_model_resolution_count(const LauncherModel* m) { return m && resolution_list(m) ? m->resolution_count : 0; }

int hux_model_resolution_index(const LauncherModel* m) {
  if (!m || !resolution_list(m)) return -1;
  // Matches the stored internal_resolution against the values array; -1 means it is not in the
  // list, and the label then reads "".
  for (int i = 0; i < m->resolution_count; i++)
    if (m->resolution_values[i] == m->settings.internal_resolution) return i;
  return -1;
}

const char* hux_model_resolution_label(const LauncherModel* m) {
  return hux_model_resolution_item(m, hux_model_resolution_index(m));
}

const char* hux_model_resolution_item(const LauncherModel* m, int i) {
  if (!m || !resolution_list(m) || i < 0 || i >= m->resolution_count) return "";
  return m->resolution_labels[i] ? m->resolution_labels[i] : "";
}

const char* hux_model_resolution_hint(const LauncherModel* m) {
  return m && resolution_list(m) ? m->resolution_hint : nullptr;
}

void hux_model_set_resolution(LauncherModel* m, int i) {
  // An index outside the list is ignored and leaves the stored resolution untouched.
  if (m && resolution_list(m) && i >= 0 && i < m->resolution_count)
    m->settings.internal_resolution = m->resolution_values[i];
}

// ---- Audio -------------------------------------------------------------------------------

void hux_model_cycle_sample_rate(LauncherModel* m) {
  // A rate outside the table becomes 32000; 48000 wraps to 32040.
  if (m) m->settings.audio_freq = next_in_cycle(m->settings.audio_freq, kSampleRates, 32000);
}

const char* hux_model_sample_rate_label(const LauncherModel* m) {
  static char text[16];
  if (!m) return "";
  std::snprintf(text, sizeof text, "%d Hz", m->settings.audio_freq);
  return text;
}

void hux_model_adjust_volume(LauncherModel* m, int step) {
  // The step is clamped to ±100 before the addition, so the sum stays small; the result is kept in
  // 0..100. Example: 95 + 10 gives 100.
  if (m) m->settings.volume = clamp_int(m->settings.volume + clamp_int(step, -100, 100), 0, 100);
}

void hux_model_set_audio_device(LauncherModel* m, const char* name) {
  if (m) copy_text(m->settings.audio_device, name);
}

const char* hux_model_audio_device_label(const LauncherModel* m) {
  if (!m) return "";
  // An empty device name shows as the system default.
  return m->settings.audio_device[0] ? m->settings.audio_device : "(system default)";
}

void hux_model_toggle_msu1(LauncherModel* m) {
  if (m && m->msu1_offered) flip(m->settings.msu1_enabled);
}

void hux_model_set_msu1_dir(LauncherModel* m, const char* path) {
  if (!m) return;
  copy_text(m->settings.msu1_dir, path);
  // A non-empty directory is checked against config.ini, as the shader path is; an empty one only
  // clears the field.
  if (m->settings.msu1_dir[0]) hux_model_check_config_ini_string(m, m->settings.msu1_dir);
}

void hux_model_toggle_hq_spu(LauncherModel* m) {
  if (m) flip(m->settings.hq_spu);
}

void hux_model_toggle_skip_fmv(LauncherModel* m) {
  if (m) flip(m->settings.skip_fmv);
}

void hux_model_cycle_language(LauncherModel* m) {
  // Requires a list with at least one entry; the index wraps at language_count.
  if (m && m->language_labels && m->language_count > 0)
    m->settings.language = next_index(m->settings.language, m->language_count);
}

const char* hux_model_language_label(const LauncherModel* m) {
  if (!m || !m->language_labels || m->language_count <= 0) return "";
  return list_item(m->language_labels, m->language_count, m->settings.language);
}

// ---- Rewind and run-ahead ----------------------------------------------------------------

void hux_model_toggle_rewind(LauncherModel* m) {
  if (m && m->rewind_offered) flip(m->settings.rewind_enabled);
}

void hux_model_cycle_rewind_depth(LauncherModel* m) {
  // A depth outside the table steps to 100, while the label shows such a depth as 50, the value
  // restore defaults assigns.
  if (m && m->rewind_offered) m->settings.rewind_depth = next_in_cycle(m->settings.rewind_depth, kRewindDepths, 100);
}

const char* hux_model_rewind_depth_label(const LauncherModel* m) {
  static char text[16];
  const int v = m && position_of(m->settings.rewind_depth, kRewindDepths) >= 0 ? m->settings.rewind_depth : 50;
  std::snprintf(text, sizeof text, "%d", v);
  return text;
}

void hux_model_cycle_rewind_interval(LauncherModel* m) {
  if (!m || !m->rewind_offered) return;
  // An interval outside the table counts as 15, whose successor wraps to 1. Example: 12 steps to
  // 15, and 15 steps to 1.
  const int v = position_of(m->settings.rewind_interval, kRewindIntervals) >= 0 ? m->settings.rewind_interval : 15;
  m->settings.rewind_interval = next_in_cycle(v, kRewindIntervals, 15);
}

const char* hux_model_rewind_interval_label(const LauncherModel* m) {
  static char text[16];
  const int v =
      m && position_of(m->settings.rewind_interval, kRewindIntervals) >= 0 ? m->settings.rewind_interval : 15;
  std::snprintf(text, sizeof text, "%d", v);
  return text;
}

void hux_model_set_run_ahead(LauncherModel* m, int n) {
  // Run-ahead frames are kept in 0..4, the range hux_model_restore_defaults also enforces.
  if (m && m->run_ahead_offered) m->settings.run_ahead = clamp_int(n, 0, 4);
}

// ---- Mouse, gyro, light gun and stylus ---------------------------------------------------

float hux_model_set_mouse_sensitivity(LauncherModel* m, float x) {
  if (!m) return 0;
  // A NaN fails every comparison; it takes the low end rather than staying.
  return m->settings.mouse_sensitivity = x == x ? clamp_float(x, 0.01f, 0.5f) : 0.01f;
}

void hux_model_set_mouse_button_action(LauncherModel* m, int button, int action) {
  // Only buttons 0..2 are stored; any negative action is normalized to -1.
  if (m && button >= 0 && button <= 2) m->settings.mouse_button_action[button] = action < 0 ? -1 : action;
}

void hux_model_toggle_invert_x(LauncherModel* m) {
  if (m) flip(m->settings.invert_x);
}

void hux_model_toggle_invert_y(LauncherModel* m) {
  if (m) flip(m->settings.invert_y);
}

void hux_model_set_gyro_sensitivity(LauncherModel* m, float x) {
  // Unlike mouse sensitivity, a NaN here takes 1.0, not the low end.
  if (m && m->gyro_offered) m->settings.gyro_sensitivity = x == x ? clamp_float(x, 0.25f, 4.0f) : 1.0f;
}

void hux_model_toggle_virtual_stylus(LauncherModel* m) {
  // Negative means off. Toggling stores -1 or 1, and a stored 0 reads as on, so its first toggle
  // turns it off.
  if (m && m->virtual_stylus_offered) m->settings.virtual_stylus = m->settings.virtual_stylus < 0 ? 1 : -1;
}

bool hux_model_virtual_stylus_offered(const LauncherModel* m) { return m && m->virtual_stylus_offered; }

bool hux_model_virtual_stylus(const LauncherModel* m) {
  return hux_model_virtual_stylus_offered(m) && m->settings.virtual_stylus >= 0;
}

void hux_model_toggle_nes_zapper(LauncherModel* m) { toggle_light_gun(m, true); }

void hux_model_toggle_nes_crosshair(LauncherModel* m) { toggle_light_gun(m, false); }

// ---- Solar sensor ------------------------------------------------------------------------

void hux_model_set_solar_postal_code(LauncherModel* m, const char* text) {
  // The postal code and country are stored without surrounding blanks or tabs, cut to their
  // fields.
  if (m && m->solar_sensor_offered) copy_trimmed(m->settings.solar_postal_code, text);
}

void hux_model_set_solar_country(LauncherModel* m, const char* text) {
  if (m && m->solar_sensor_offered) copy_trimmed(m->settings.solar_country, text);
}

void hux_model_set_solar_fixed(LauncherModel* m, int flag) {
  // Any nonzero flag is stored as 1.
  if (m && m->solar_sensor_offered) m->settings.solar_fixed = flag != 0;
}

void hux_model_set_solar_level(LauncherModel* m, int n) {
  if (m && m->solar_sensor_offered) m->settings.solar_level = clamp_int(n, 0, 8);
}

void hux_model_set_solar_full_sun(LauncherModel* m, int n) {
  // Full-sun reference clamped to 300..1200; the level above is clamped to 0..8.
  if (m && m->solar_sensor_offered) m->settings.solar_full_sun = clamp_int(n, 300, 1200);
}

// ---- ROM patch selection -----------------------------------------------------------------

void hux_model_set_patch_file(LauncherModel* m, const char* path) {
  if (!m || !m->rom_patch_offered) return;
  copy_text(m->settings.rom_patch_path, path);
  // Enabled exactly when a path was given. The previous patch results and status line are cleared
  // with it.
  m->settings.rom_patch_enabled = m->settings.rom_patch_path[0] != '\0';
  clear_patch_results(m);
  m->rom_patch_status[0] = '\0';
}

void hux_model_toggle_patch(LauncherModel* m) {
  if (!m || !m->rom_patch_offered) return;
  // With no file chosen, the patch stays off and the status line asks for one; nothing is flipped.
  if (!m->settings.rom_patch_path[0]) {
    m->settings.rom_patch_enabled = 0;
    copy_text(m->rom_patch_status, "Select a patch file first.");
    return;
  }
  flip(m->settings.rom_patch_enabled);
  clear_patch_results(m);
}

void hux_model_clear_patch(LauncherModel* m) {
  if (!m) return;
  LauncherSettings& s = m->settings;
  // Clears the settings-side patch path, source, SHA-1 and CRC32 and the model-side results,
  // unlike set_patch_file, which keeps the settings-side hashes.
  s.rom_patch_enabled = 0;
  s.rom_patch_path[0] = '\0';
  s.patched_source_path[0] = '\0';
  s.patched_rom_sha1[0] = '\0';
  s.patched_rom_crc32[0] = '\0';
  clear_patch_results(m);
  m->rom_patch_status[0] = '\0';
}

// ---- Launcher behaviour, defaults and popups ---------------------------------------------

void hux_model_toggle_skip_launcher(LauncherModel* m) {
  if (!m) return;
  // Turning the option off is immediate; turning it on only opens the confirmation popup, and
  // hux_model_confirm_skip_launcher sets it.
  if (m->settings.skip_launcher) m->settings.skip_launcher = 0;
  else m->skip_launcher_popup = 1;  // "Skip the launcher on boot?"
}

void hux_model_confirm_skip_launcher(LauncherModel* m) {
  if (!m) return;
  m->settings.skip_launcher = 1;
  m->skip_launcher_popup = 0;
}

void hux_model_close_skip_launcher(LauncherModel* m) {
  if (m) m->skip_launcher_popup = 0;
}

bool hux_model_has_defaults(const LauncherModel* m) { return m && m->has_default_settings; }

void hux_model_show_restore_defaults(LauncherModel* m) {
  // The popup opens only when the model holds default settings to restore.
  if (m && m->has_default_settings) m->restore_defaults_popup = 1;
}

void hux_model_close_restore_defaults(LauncherModel* m) {
  if (m) m->restore_defaults_popup = 0;
}

void hux_model_restore_defaults(LauncherModel* m) {
  if (!m || !m->has_default_settings) return;
  LauncherSettings& s = m->settings;
  // The whole settings block is replaced, then rewind and run-ahead are normalized: a depth or
  // interval outside its table becomes 50 or 15, and run-ahead is clamped to 0..4.
  s = m->default_settings;
  if (position_of(s.rewind_depth, kRewindDepths) < 0) s.rewind_depth = 50;
  if (position_of(s.rewind_interval, kRewindIntervals) < 0) s.rewind_interval = 15;
  s.run_ahead = clamp_int(s.run_ahead, 0, 4);
  m->restore_defaults_popup = 0;
}

void hux_model_show_fmv_optimize(LauncherModel* m) {
  // Opens only when no job is running and an optimize function is set.
  if (m && !m->job_running && m->pgo_optimize_fn) m->fmv_optimize_popup = 1;
}

void hux_model_close_fmv_optimize(LauncherModel* m) {
  if (m) m->fmv_optimize_popup = 0;
}

void hux_model_close_fmv_timing(LauncherModel* m) {
  if (m) m->fmv_timing_popup = 0;
}

void hux_model_store_settings(LauncherModel* m, LauncherSettings* out) {
  if (!m) return;
  if (out) *out = m->settings;
  // The ROM config is saved even when out is null.
  hux_model_save_rom_cfg(m);
}

void hux_model_set_page(LauncherModel* m, int page) {
  // Pages outside 0..kPageLast are ignored, leaving the page and hook state unchanged.
  if (!m || page < 0 || page > kPageLast) return;
  const bool netplay_page = page == kPageNetplay || page == kPageLobby || page == kPageNetplayMode || page == kPageSignIn;
  // netplay_page_hook_called makes the hook fire (1, page) once when any netplay page is first
  // entered and (0, 0) once on returning to the dashboard; moves between netplay pages fire
  // nothing.
  if (m->netplay_available && netplay_page && !m->netplay_page_hook_called) {
    m->netplay_page_hook_called = 1;
    if (m->page_hook) m->page_hook(1, page);
  } else if (page == kPageDashboard && m->netplay_page_hook_called) {
    m->netplay_page_hook_called = 0;
    if (m->page_hook) m->page_hook(0, 0);
  }
  // Leaving the netplay page clears lobby_list_requested, even when the next page is another
  // netplay page.
  if (m->page == kPageNetplay && page != kPageNetplay) m->lobby_list_requested = 0;
  m->page = page;
}

const char* hux_hotkey_label(int i) {
  // The array has kModelHotkeys entries, and their order follows the hotkey indices it is read
  // with.
  static const char* const kNames[kModelHotkeys] = {
      "Fullscreen",  "Reset",           "Pause",          "Pause (dimmed)",    "Fast-forward", "Window bigger",
      "Window smaller", "Volume up",    "Volume down",    "FPS readout",       "Toggle renderer", "Solar level up",
      "Solar level down", "Resume live solar", "Rewind", "Save states menu", "Open launcher", "Fast-forward toggle"};
  return i >= 0 && i < kModelHotkeys ? kNames[i] : "?";
}

int hux_model_measure_option_labels(const LauncherModel* m, HuxModelStepFn step, HuxModelLabelFn label,
                                    HuxMeasureFn measure, void* user) {
  constexpr int kSlots = 64;
  constexpr int kSlotSize = 64;
  // Static storage keeps a model-sized copy off the stack. memcpy copies it byte for byte, so
  // pointers inside it refer to the same lists as m; step changes only the copy.
  static LauncherModel scratch;
  static char seen[kSlots][kSlotSize];
  if (!m || !step || !label || !measure) return 0;
  std::memcpy(static_cast<void*>(&scratch), m, sizeof scratch);
  int count = 0;
  for (int i = 0; i < kSlots; i++) {
    const char* text = label(&scratch);
    if (!text) text = "";
    bool repeat = false;
    // Each label is stored cut to 63 characters and compared over the same 63, so a cycle is
    // closed when its first label comes back. Example: antialiasing gives Off, 2x, 4x, 8x, then
    // Off again, and 4 are measured.
    for (int k = 0; k < count && !repeat; k++) repeat = std::strncmp(seen[k], text, kSlotSize - 1) == 0;
    if (i > 0 && repeat) break;
    std::snprintf(seen[count], kSlotSize, "%s", text);
    // measure receives the text from the static seen buffer, which the next call overwrites.
    measure(seen[count], user);
    count++;
    step(&scratch);
  }
  return count;
}

// ---- Netplay helpers ---------------------------------------------------------------------

bool hux_model_netplay_content_ready(const LauncherModel* m) {
  if (!m || !m->netplay_available) return false;
  // Only profiles with media_kind 1 need more: a selected content, disc_state 1, a
  // netplay-approved disc and a non-empty title. Other kinds are ready once netplay is available.
  if (!m->profile || m->profile->media_kind != 1) return true;
  return m->content_selected && m->disc_state == 1 && m->disc_netplay_ok && m->disc_title[0];
}

int hux_model_netplay_player_count(const LauncherModel* m, int lan_room) {
  // Starts from max_players, or 2 when it is unset, and takes the service's per-room answer only
  // if it is at least 2; the result is clamped to 2..8. Example: a service answer of 1 is ignored.
  int n = m && m->max_players >= 1 ? m->max_players : 2;
  // The service may know better per room kind (a LAN room may seat fewer).
  const NetplayServiceTable* t = m && m->netplay_available ? m->netplay : nullptr;
  if (t && t->players_for_mode) {
    const int service = t->players_for_mode(t->ctx, lan_room != 0);
    if (service >= 2) n = service;
  }
  return clamp_int(n, 2, 8);
}

const char* hux_netplay_start_error_text(const char* code, int carried) {
  // A null or empty code, or any code not listed below, gives null.
  if (!code || !*code) return nullptr;
  if (!std::strcmp(code, "ice_not_connected"))
    return "Couldn't start: not every player has a connection to the host yet. Wait for each seat to show "
           "connected, remove anyone stuck, and press Play again. Spectators can't join a match carried by the host.";
  if (!std::strcmp(code, "host_relay_unproven"))
    return "Couldn't start through the host: a guest hasn't proven it can reach you. Wait for every seat to show "
           "connected, then press Play again.";
  if (!std::strcmp(code, "host_relay_spectators"))
    return "A match carried by the host can't include spectators. Remove them and press Play again.";
  if (!std::strcmp(code, "relay_unavailable"))
    return carried ? "Couldn't start through the host. A guest has no connection to you yet. Wait for each seat to "
                     "show connected and remove any spectators."
                   : "Couldn't start through the host. A guest can't reach your port, or no public endpoint was found. "
                     "Check port forwarding/UPnP and remove any spectators.";
  return nullptr;
}
