// The DISPLAY section: every picture and presentation option the host
// offers. A host that offers any of the richer display options gets the long
// layout; one that offers none of them the short one.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/launcher.h"
#include "launcher/model/theme.h"
#include "launcher/views/common/card_sections.h"
#include "launcher/views/common/imgui_compat.h"
#include "launcher/views/settings/settings_sections.h"
#include "launcher/views/common/widgets.h"

namespace {

// Space between the aspect button and its EXPERIMENTAL tag.
constexpr float kExperimentalGap = 8;
constexpr float kFolderGap = 14;  // between a checkbox and its folder text
// Width in pixels of the scanline strength slider.
constexpr float kScanlineSliderWidth = 150;

constexpr const char kExperimental[] = "EXPERIMENTAL";
// Tooltip texts for the rows below; their newlines set where the tooltip lines break.
constexpr const char kResolutionTip[] =
    "Renders the game at this height, not an upscale.\nCost grows with the square of the scale.\nMatch display uses "
    "your monitor's full resolution.\nApplies when the game starts.\nAuto renders at your monitor's resolution and "
    "steps down\nwhen the game would miss frames, then back up.\nNetplay: your view only; other players are "
    "unaffected.";
constexpr const char kSupersamplingTip[] =
    "Internal-resolution SSAA.\nOffline: full software/GL supersampling.\nNetplay (OpenGL): present quality via GPU "
    "FBO;\nCPU VRAM authority stays at 1x for snaps/digests.";
constexpr const char kFrameBlendTip[] =
    "Average each frame with the previous one.\nSteadies alternate-frame flicker transparency\n(thrusters, "
    "explosions) as a CRT would; costs a\nlittle motion ghosting.";
constexpr const char kFmvOffTip[] = "Antialiasing is off, so video is presented with hard pixels.";
constexpr const char kScanlinesTip[] =
    "Darkens the gaps between display lines for a CRT look.\nApplied at the console's own scanline pitch; cleanest "
    "when the\nwindow is at least twice the console's line count tall.";
constexpr const char kVsyncComboTip[] =
    "On: the swap waits for the panel \xE2\x80\x94 no tearing.\nOff: swap immediately \xE2\x80\x94 lowest display "
    "latency, may tear.\nAdaptive: vsync while the game keeps up, immediate when it drops below the refresh "
    "rate.\n\nThe runtime still paces frames to the console's own rate either way, so Off does not run the game "
    "fast.";
constexpr const char kVsyncCheckTip[] =
    "On: the swap waits for the panel \xE2\x80\x94 no tearing.\nOff: swap immediately \xE2\x80\x94 lowest display "
    "latency, may tear.\n\nThe runtime still paces frames to the console's own rate either way, so Off does not run "
    "the game fast.";
constexpr const char kRewindTip[] =
    "Preview earlier moments and continue from one (F8, or Select+R3).\nTurning rewind off clears the stored history.";
constexpr const char kRewindDepthTip[] =
    "How many local rewind snapshots to keep (50 / 100 / 150 / 200).\nKeeping more history uses more memory.\nTakes "
    "effect on the next launch.";
constexpr const char kRewindIntervalTip[] =
    "Frames between rewind snapshots (1 / 4 / 8 / 12 / 15 / 30).\nSmaller intervals give finer control when choosing "
    "a moment.\nTakes effect on the next launch.";
constexpr const char kRenderThreadTip[] =
    "Draws on a separate thread so the game keeps running while a frame renders.\nTurn off if you see stutter or "
    "glitches. Applies at next launch.";
constexpr const char kPresentThreadTip[] =
    "Shows finished frames from another thread so waiting for the display never stalls drawing.\nNeeds Render "
    "thread. Applies at next launch.";
constexpr const char kSmoothMotionTip[] =
    "Adds extra in-between frames up to your display's refresh rate, made from the camera.\nAdds up to one frame of "
    "delay. Needs Render thread. Applies at next launch.";

// Runs the text through hux_text and draws it in the given theme colour, the label colour by
// default.
void label_colored(const char* text, int color = kThemeLabel) {
  ImGui::PushStyleColor(ImGuiCol_Text, hux_view_color(color));
  ImGui::TextUnformatted(hux_text(text));
  ImGui::PopStyleColor();
}

// Draws nothing for a null or empty text, so callers can pass a host hint that may be absent.
void wrapped_label(const char* text) {
  if (!text || !*text) return;
  const ImVec4 label = hux_view_color(kThemeLabel);
  hux_view_text_wrapped(text, 0, &label);
}

// A combo over the items i < count of a host list; the item picked this
// frame, else -1. `tooltip` after the hover delay while closed.
template <typename Item>
int list_combo(const char* name, const LauncherTheme* theme, const char* id, int count, int selected,
               const char* preview, Item item, const char* tooltip) {
  // The widest non-empty item sets the control width. Empty items are neither measured nor listed,
  // though their indexes still count.
  float widest = 0;
  for (int i = 0; i < count; ++i)
    if (*item(i)) widest = std::max(widest, ImGui::CalcTextSize(item(i)).x);
  const float width = hux_view_control_width(name, theme, widest, true);
  hux_view_option_label(name, theme, width);
  ImGui::SetNextItemWidth(width);
  int picked = -1;
  const bool open = ImGui::BeginCombo(id, preview);
  // The tooltip shows only while the combo is closed, so it never covers the open list.
  if (!open && tooltip) hux_view_delayed_tooltip(tooltip);
  if (open) {
    for (int i = 0; i < count; ++i) {
      if (!*item(i)) continue;
      char label[160];
      // "###item" plus the index keeps each row's ID tied to its position, so two items with the
      // same text stay distinct.
      std::snprintf(label, sizeof label, "%s###item%d", item(i), i);
      if (ImGui::Selectable(label, i == selected)) picked = i;
    }
    ImGui::EndCombo();
  }
  // -1 unless a row was clicked this frame; a row equal to selected is only highlighted.
  return picked;
}

// renderer_index 1 is the OpenGL row, the one the hint below refers to.
constexpr int kRendererOpenGl = 1;  // the renderer list's OpenGL row

// Wrapper passed as the window size row's cycle action.
void cycle_window_width(LauncherModel* m) { hux_model_cycle_window_width(m); }

void window_scale_row(LauncherModel* m, const LauncherTheme* t) {
  // A stored scale below 1, including 0, is shown and compared as 1.
  const int current = std::max(1, int(m->settings.window_scale));
  const int picked = hux_view_table_combo("Window scale", t, "##window_scale", kWindowScales, 6, current);
  // Only a pick changes it: a scale the table does not list (7 or 8 from
  // config.ini) stays as it is, and so does anything while nothing is picked.
  if (picked != current) hux_model_set_window_scale(m, picked);
}

void integer_scaling_row(LauncherModel* m, const LauncherTheme* t) {
  // Drawn only when the host offers integer scaling. A click hands the change to the model, which
  // flips the setting.
  if (m->integer_scaling_offered && hux_view_check_row("Integer scaling", t, "##intscale", m->settings.integer_scaling))
    hux_model_toggle_integer_scaling(m);
}

void renderer_row(LauncherModel* m, const LauncherTheme* t) {
  const int count = hux_model_renderer_count(m);
  const char* current = hux_text(hux_model_renderer_label(m));
  // The current renderer's label is also the combo's hover tooltip.
  const int picked = list_combo("Renderer", t, "##renderer", count, m->settings.renderer_index, current,
                                [m](int i) { return hux_text(hux_model_renderer_item(m, i)); }, current);
  // Only a pick this frame changes the renderer; -1 leaves it.
  if (picked >= 0) hux_model_set_renderer(m, picked);
  // The host's note says what choosing a shader does to the renderer: news
  // only while another renderer is chosen (OpenGL is the list's second, the
  // one a shader switches to).
  if (m->settings.renderer_index != kRendererOpenGl) wrapped_label(hux_model_renderer_hint(m));
}

void resolution_row(LauncherModel* m, const LauncherTheme* t) {
  const int count = hux_model_resolution_count(m);
  const int picked = list_combo(
      "Internal resolution", t, "##internal_resolution", count, hux_model_resolution_index(m),
      hux_text(hux_model_resolution_label(m)), [m](int i) { return hux_text(hux_model_resolution_item(m, i)); },
      kResolutionTip);
  if (picked >= 0) hux_model_set_resolution(m, picked);
  // The host's hint goes under the combo, or nothing when it is empty.
  wrapped_label(hux_model_resolution_hint(m));
}

void screen_layout_row(LauncherModel* m, const LauncherTheme* t) {
  // No row at all while the host lists no screen layouts.
  if (m->screen_layout_count > 0)
    hux_view_cycle_row(m, t, {"Screen layout", hux_model_screen_layout_label, hux_model_cycle_screen_layout,
                              "screen_layout"});
}

void linear_filter_row(LauncherModel* m, const LauncherTheme* t) {
  // Linear filtering is shown unless the host hides it.
  if (!m->linear_filter_hidden && hux_view_check_row("Linear filtering", t, "##filter", m->settings.linear_filtering))
    hux_model_toggle_linear_filtering(m);
}

void affine_row(LauncherModel* m, const LauncherTheme* t) {
  if (m->affine_smoothing_offered &&
      hux_view_check_row("Affine background smoothing", t, "##affine_filter", m->settings.affine_smoothing))
    hux_model_toggle_affine_smoothing(m);
}

void frame_blend_row(LauncherModel* m, const LauncherTheme* t) {
  if (!m->frame_blend_offered) return;
  // The click is kept, the tooltip placed for the row, and only then the setting toggled.
  const bool clicked = hux_view_check_row("Frame blending", t, "##frame_blend", m->settings.frame_blend);
  hux_view_delayed_tooltip(kFrameBlendTip);
  if (clicked) hux_model_toggle_frame_blend(m);
}

void scaling_filter_row(LauncherModel* m, const LauncherTheme* t) {
  hux_view_cycle_row(m, t, {"Scaling filter", hux_model_scaling_filter_label, hux_model_cycle_scaling_filter});
}

void fmv_filter_row(LauncherModel* m, const LauncherTheme* t) {
  // Without antialiasing video is presented with hard pixels, whatever the filter says.
  const bool hard = m->antialiasing_offered && m->settings.antialiasing == 0;
  HuxCycleRow row{"FMV filtering", hux_model_fmv_filter_label, hux_model_cycle_fmv_filter, "fmv_filter"};
  // With antialiasing off, the row is disabled and reads "Nearest" whatever the filter is. Its
  // note shows at once instead of after the hover delay.
  if (hard) {
    row.disabled = true;
    row.caption = "Nearest";
    row.tooltip = kFmvOffTip;
    row.delayed_tooltip = false;
  }
  hux_view_cycle_row(m, t, row);
}

void scanlines_rows(LauncherModel* m, const LauncherTheme* t) {
  hux_view_row_label("Scanlines", t, 0);
  // The checkbox works on a local copy; the model's toggle changes the stored value.
  bool on = m->settings.scanlines != 0;
  const bool clicked = ImGui::Checkbox("##scanlines", &on);
  hux_view_delayed_tooltip(kScanlinesTip);
  if (clicked) hux_model_toggle_scanlines(m);
  // Read after the toggle, so turning scanlines on shows the strength slider in the same frame.
  if (!m->settings.scanlines) return;
  hux_view_row_label("Scanline strength", t, 0);
  ImGui::PushID("scanline_strength");
  int strength = hux_model_scanline_strength(m);
  ImGui::SetNextItemWidth(kScanlineSliderWidth);
  // Strength runs from 1 to 100 percent and is written to the model only while the slider changes
  // it.
  if (ImGui::SliderInt("##scanline_strength", &strength, 1, 100, "%d%%")) hux_model_set_scanline_strength(m, strength);
  ImGui::PopID();
}

void vsync_combo_row(LauncherModel* m, const LauncherTheme* t) {
  const float width = hux_view_vsync_width(t);
  hux_view_option_label("VSync", t, width);
  ImGui::SetNextItemWidth(width);
  const bool open = ImGui::BeginCombo("##vsync_mode", hux_text(hux_model_vsync_label(m)));
  if (!open) hux_view_delayed_tooltip(kVsyncComboTip);
  // A closed combo shows only its tooltip. An open one lists every entry of kVsyncModes.
  if (!open) return;
  for (const HuxValueRow& row : kVsyncModes) {
    // Each mode's value is its ID, and the entry matching the stored vsync_mode is highlighted.
    ImGui::PushID(row.value);
    if (ImGui::Selectable(hux_text(row.label), row.value == m->settings.vsync_mode))
      hux_model_set_vsync_mode(m, row.value);
    ImGui::PopID();
  }
  ImGui::EndCombo();
}

void rewind_rows(LauncherModel* m, const LauncherTheme* t) {
  const bool clicked = hux_view_check_row("Rewind", t, "##rewind_enabled", m->settings.rewind_enabled);
  hux_view_delayed_tooltip(kRewindTip);
  if (clicked) hux_model_toggle_rewind(m);
  const bool off = !m->settings.rewind_enabled;
  // The buffer and interval rows are drawn whether rewind is on or not; off goes with each row's
  // description.
  hux_view_cycle_row(m, t, {"Rewind buffer", hux_model_rewind_depth_label, hux_model_cycle_rewind_depth, nullptr,
                            kRewindDepthTip, off});
  hux_view_cycle_row(m, t, {"Rewind interval", hux_model_rewind_interval_label, hux_model_cycle_rewind_interval,
                            nullptr, kRewindIntervalTip, off});
}

// The folder's own name: after the last separator that has something after it.
const char* folder_name(const char* dir) {
  // For example, "/packs/zelda/" gives "zelda/" and "pack", with no separator, gives "pack". A
  // trailing separator stays, since only a separator with something after it moves the start.
  const char* name = dir;
  for (const char* p = dir; *p; ++p)
    if ((*p == '/' || *p == '\\') && p[1]) name = p + 1;
  return name;
}

void hd_textures_long(LauncherModel* m) {
  bool on = m->settings.hd_textures != 0;
  if (ImGui::Checkbox(hux_text("HD textures"), &on)) hux_model_toggle_hd_textures(m);
  ImGui::SameLine(0, kFolderGap);
  const char* dir = m->settings.hd_texture_dir;
  // Without a folder the text reads "(none selected)", and only a set folder shows its full path
  // on hover.
  const char* name = *dir ? folder_name(dir) : "(none selected)";
  ImGui::AlignTextToFramePadding();
  const ImVec4 label = hux_view_color(kThemeLabel);
  // The folder name is clipped to the width left on the line.
  hux_view_text_clipped(name, ImGui::GetContentRegionAvail().x, &label);
  if (*dir && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", dir);
}

void hd_textures_short(LauncherModel* m, const LauncherTheme* t) {
  bool on = m->settings.hd_textures != 0;
  if (ImGui::Checkbox(hux_text("HD texture pack"), &on)) hux_model_toggle_hd_textures(m);
  ImGui::SameLine(0, kFolderGap);
  hux_view_folder_row(m, t, m->settings.hd_texture_dir, "Select HD pack folder (contains hires.txt)",
                hux_model_set_hd_texture_path);
}

void render_thread_rows(LauncherModel* m, const LauncherTheme* t) {
  LauncherSettings& s = m->settings;
  struct Row {
    const char* name;
    const char* id;
    int32_t* field;
    const char* tip;
    bool needs_render_thread;
  } rows[] = {{"Render thread", "##render_thread", &s.render_thread, kRenderThreadTip, false},
              {"Present thread", "##present_thread", &s.present_thread, kPresentThreadTip, true},
              {"Smooth motion", "##frame_generation", &s.frame_generation, kSmoothMotionTip, true}};
  for (const Row& row : rows) {
    // The rows marked as needing the render thread are disabled while
    // hux_model_present_thread_enabled reports false.
    ImGui::BeginDisabled(row.needs_render_thread && !hux_model_present_thread_enabled(m));
    // kOptionControlMin is passed as the row's control width.
    const bool clicked = hux_view_check_row(row.name, t, row.id, *row.field != 0, kOptionControlMin);
    ImGui::EndDisabled();
    hux_view_delayed_tooltip(row.tip);
    // A click flips the setting field directly between 0 and 1, with no model setter in between.
    if (clicked) *row.field = !*row.field;
  }
}

void long_layout(LauncherModel* m, const LauncherTheme* t) {
  // A host that offers window sizes gets their cycle in place of the window scale combo.
  if (m->window_size_offered)
    hux_view_cycle_row(m, t, {"Window size", hux_model_window_size_label, cycle_window_width});
  else window_scale_row(m, t);
  integer_scaling_row(m, t);
  if (hux_model_renderer_offered(m)) renderer_row(m, t);
  // A resolution list gets the combo. A host that offers resolution without a list gets the
  // supersampling cycle instead.
  if (hux_model_has_resolution_list(m)) resolution_row(m, t);
  else if (m->resolution_offered)
    hux_view_cycle_row(m, t, {"Supersampling", hux_model_supersampling_label, hux_model_cycle_supersampling,
                              "supersampling", kSupersamplingTip});
  hux_view_fullscreen_row(m, t);
  screen_layout_row(m, t);
  hux_view_aspect_row(m, t);
  // At most one filter row is drawn: the scaling filter, else texture filtering, else linear
  // filtering, which the host can still hide.
  if (m->scaling_filter_offered) scaling_filter_row(m, t);
  else if (m->texture_filtering_offered)
    hux_view_cycle_row(m, t, {"Texture filtering", hux_model_texture_filter_label, hux_model_cycle_texture_filter});
  else linear_filter_row(m, t);
  frame_blend_row(m, t);
  if (m->antialiasing_offered)
    hux_view_cycle_row(m, t, {"Antialiasing", hux_model_antialiasing_label, hux_model_cycle_antialiasing,
                              "antialiasing"});
  if (m->fmv_filter_offered) fmv_filter_row(m, t);
  affine_row(m, t);
  hux_view_shader(m, t, 0);
  if (m->screen_model_offered)
    hux_view_cycle_row(m, t, {"Screen model", hux_model_screen_model_label, hux_model_cycle_screen_model});
  if (m->scanlines_offered) scanlines_rows(m, t);
  // Frame interpolation is offered only while renderer_index is not 0. Its presentation target row
  // appears only while interpolation is on.
  if (m->present_target_offered && m->settings.renderer_index != 0) {
    if (hux_view_check_row("Frame interpolation", t, "##fi", m->settings.frame_interpolation))
      hux_model_toggle_frame_interpolation(m);
    if (m->settings.frame_interpolation)
      hux_view_cycle_row(m, t, {"Presentation target", hux_model_present_target_label, hux_model_cycle_present_target});
  }
  // When a mod forces vsync off, hux_view_vsync_override draws its own disabled row, and the combo
  // is skipped.
  if (m->vsync_offered && !hux_view_vsync_override(m, t)) vsync_combo_row(m, t);
  if (m->skip_fmv_offered && hux_view_check_row("Skip FMVs", t, "##skipfmv", m->settings.skip_fmv))
    hux_model_toggle_skip_fmv(m);
  if (m->rewind_offered) rewind_rows(m, t);
  if (m->run_ahead_offered) hux_view_run_ahead_row(m, t);
  if (m->hd_textures_offered) hd_textures_long(m);
}

void short_layout(LauncherModel* m, const LauncherTheme* t) {
  window_scale_row(m, t);
  if (hux_model_render_thread_offered(m)) render_thread_rows(m, t);
  hux_view_fullscreen_row(m, t);
  screen_layout_row(m, t);
  hux_view_aspect_row(m, t);
  integer_scaling_row(m, t);
  if (m->scaling_filter_offered) scaling_filter_row(m, t);
  else linear_filter_row(m, t);
  affine_row(m, t);
  frame_blend_row(m, t);
  if (m->run_ahead_offered) hux_view_run_ahead_row(m, t);
  if (m->vsync_offered && !hux_view_vsync_override(m, t)) {
    // The checkbox reads as on for every vsync_mode except 2. A click hands the change to
    // hux_model_toggle_vsync.
    const bool clicked = hux_view_check_row("VSync", t, "##vsync", m->settings.vsync_mode != 2);
    hux_view_delayed_tooltip(kVsyncCheckTip);
    if (clicked) hux_model_toggle_vsync(m);
  }
  hux_view_shader(m, t, 0);
  if (m->hd_textures_offered) hd_textures_short(m, t);
}

}  // namespace

void hux_view_aspect_row(LauncherModel* m, const LauncherTheme* t) {
  // Draws nothing unless the host gives a non-empty choice list or a non-zero mask. Aspect choices
  // with a count of 0 and no mask show no row.
  if (!((m->aspect_choices && m->aspect_choice_count > 0) || m->aspect_mask)) return;
  const char* name = m->aspect_label && *m->aspect_label ? m->aspect_label : "Aspect ratio";
  float widest = 0;
  // The model measures every caption the aspect cycle can show, so the button is as wide as the
  // widest one.
  hux_model_measure_option_labels(m, hux_model_cycle_aspect, hux_model_aspect_label, hux_view_label_measure, &widest);
  const float button = hux_view_control_width(name, t, widest, false);
  // With the tag, the width given to the label covers the button, the gap and the tag's text.
  const float row = m->aspect_experimental ? button + kExperimentalGap + ImGui::CalcTextSize(kExperimental).x : button;
  hux_view_option_label(name, t, row);
  ImGui::PushID("aspect_ratio");
  char caption[160];
  // "###aspect" keeps the button's ID fixed while its caption changes with each cycle.
  std::snprintf(caption, sizeof caption, "%s###aspect", hux_text(hux_model_aspect_label(m)));
  if (ImGui::Button(caption, ImVec2(button, kOptionButtonHeight))) hux_model_cycle_aspect(m);
  ImGui::PopID();
  if (m->aspect_experimental) {
    ImGui::SameLine(0, kExperimentalGap);
    ImGui::AlignTextToFramePadding();
    label_colored(kExperimental, kThemeWarning);
  }
  if (m->aspect_description && *m->aspect_description) hux_view_delayed_tooltip(m->aspect_description);
}

// The vsync combo is as wide as its widest mode label, so the override row and the combo line up.
float hux_view_vsync_width(const LauncherTheme* t) {
  float widest = 0;
  for (const HuxValueRow& row : kVsyncModes) widest = std::max(widest, ImGui::CalcTextSize(row.label).x);
  return hux_view_control_width("VSync", t, widest, true);
}

// Returns true after drawing a disabled combo that reads Off and a sentence naming the mod
// feature; callers then skip their own vsync row. Returns false, drawing nothing, when no mod
// overrides vsync.
bool hux_view_vsync_override(LauncherModel* m, const LauncherTheme* t) {
  const char* feature = hux_model_vsync_mod_override(m);
  if (!feature) return false;
  const float width = hux_view_vsync_width(t);
  hux_view_option_label("VSync", t, width);
  ImGui::SetNextItemWidth(width);
  ImGui::BeginDisabled();
  // EndCombo is called only when BeginCombo opened the combo.
  if (ImGui::BeginCombo("##vsync_overridden", hux_text("Off"))) ImGui::EndCombo();
  ImGui::EndDisabled();
  char sentence[256];
  std::snprintf(sentence, sizeof sentence, "%s %s", hux_text("Off while this mod is on:"), feature);
  wrapped_label(sentence);
  return true;
}

void hux_view_display(LauncherModel* m, const LauncherTheme* t) {
  // The header is drawn even for a null model; the rows are not.
  hux_view_section_header("DISPLAY", t);
  if (!m) return;
  // Any of the richer display options selects the long layout; the short one covers hosts with
  // none of them.
  if (hux_view_has_display_options(m)) long_layout(m, t);
  else short_layout(m, t);
}

// Same as hux_view_display, under the section name.
void hux_view_display_section(LauncherModel* m, const LauncherTheme* t) { hux_view_display(m, t); }
