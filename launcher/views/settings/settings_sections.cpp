// The AUDIO (with LOCALIZATION), INPUT, HOTKEYS, FAST FORWARD and SOLAR
// SENSOR sections.
#include "launcher/views/settings/settings_sections.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "launcher/bindings/seats.h"
#include "launcher/launcher.h"
#include "launcher/model/theme.h"
#include "launcher/views/common/card_sections.h"
#include "launcher/views/common/imgui_compat.h"
#include "launcher/views/common/widgets.h"

namespace {

// Layout sizes in ImGui units for the volume, hotkey, fast-forward, solar and edit controls.
constexpr float kVolumeButton = 32, kVolumeSlot = 74, kVolumeGap = 6;
constexpr float kHotkeyColumnWidth = 280, kHotkeyButtonWidth = 130;
constexpr float kFastForwardSlider = 220, kFastForwardInput = 120;
constexpr float kSolarButtonWidth = 96, kSolarButtonHeight = 28, kSolarSlider = 200;
constexpr float kEditButtonWidth = 78;
// Hotkey mask used when no profile is loaded: bits 0 through 10, tested as 1u << hotkey index.
constexpr uint32_t kDefaultHotkeys = 0x7FF;
constexpr uint32_t kSolarHotkeys = 0x3800;  // hotkeys 11..13
// Bit 16, added to the mask when the launcher runs in game.
constexpr uint32_t kLauncherHotkey = 0x10000;

constexpr const char kCheck[] = " \xE2\x9C\x93";  // " ✓"

// Falls back to 8 units when no theme is given.
float small_gap(const LauncherTheme* t) { return t ? t->metrics[kThemeSpacingSmall] : 8.0f; }

void tooltip_when_hovered(const char* text) {
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", hux_text(text));
}

// Tooltip whose text wraps width units from its left edge, for notes too long for one line.
void wrapped_tooltip(const char* text, float width) {
  ImGui::BeginTooltip();
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
  ImGui::TextUnformatted(hux_text(text));
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
}

// Moves the cursor so that an item `width` wide ends at the right edge.
void align_right(float width, float least_gap) {
  // least_gap is the smallest move, so in a narrow region the item is pushed past the edge rather
  // than onto what precedes it.
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(least_gap, ImGui::GetContentRegionAvail().x - width));
}

// ---- AUDIO

void volume_row(LauncherModel* m, const LauncherTheme* t) {
  // The label reserves kOptionControlMin for the group of minus button, readout and plus button.
  hux_view_option_label("Volume", t, kOptionControlMin);
  ImGui::PushID("vol");
  // Each button asks the model to step the volume by 5; any range limit is applied by the model.
  if (ImGui::Button("-", ImVec2(kVolumeButton, kOptionButtonHeight))) hux_model_adjust_volume(m, -5);
  ImGui::SameLine(0, kVolumeGap);
  const float slot = ImGui::GetCursorPosX();
  char text[32];
  // The percent sign is passed as an argument, so the format string holds no bare %.
  std::snprintf(text, sizeof text, "%d%s", int(m->settings.volume), "%");
  // Centres the readout in a slot kVolumeSlot wide; for example, 30-wide text starts 22 units into
  // the 74-unit slot.
  ImGui::SetCursorPosX(slot + (kVolumeSlot - ImGui::CalcTextSize(text).x) / 2);
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(text);
  // The plus button's position depends only on the slot, so it does not shift as the number gets
  // wider or narrower.
  ImGui::SameLine(slot + kVolumeSlot + kVolumeGap);
  if (ImGui::Button("+", ImVec2(kVolumeButton, kOptionButtonHeight))) hux_model_adjust_volume(m, 5);
  // Attaches to the last item drawn, the plus button.
  tooltip_when_hovered("Adjust the game's output volume.");
  ImGui::PopID();
}

void device_row(LauncherModel* m, const LauncherTheme* t) {
  hux_view_row_label("Output device", t, 0);
  ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
  // Nothing else is drawn unless the popup is open.
  if (!ImGui::BeginCombo("##audiodev", hux_text(hux_model_audio_device_label(m)))) return;
  const char* current = m->settings.audio_device;
  // An empty stored device name marks the system default, which is chosen by passing null to the
  // setter.
  if (ImGui::Selectable(hux_text("(system default)"), !current[0])) hux_model_set_audio_device(m, nullptr);
  for (int i = 0; i < m->audio_choice_count; ++i) {
    const char* name = m->audio_choices[i];
    // Null or empty entries are skipped but keep their index, so each id stays tied to its
    // position in audio_choices.
    if (!name || !*name) continue;
    char label[192];
    // The id after ### is the index, so equal names still get distinct items; the visible text is
    // cut to fit 192 bytes.
    std::snprintf(label, sizeof label, "%s###dev%d", name, i);
    if (ImGui::Selectable(label, std::strcmp(name, current) == 0)) hux_model_set_audio_device(m, name);
  }
  ImGui::EndCombo();
}

void msu1_row(LauncherModel* m, const LauncherTheme* t) {
  bool on = m->settings.msu1_enabled != 0;
  if (ImGui::Checkbox(hux_text("Enable MSU-1 music"), &on)) hux_model_toggle_msu1(m);
  // The (?) marker and its wrapped note appear only when the model carries a non-empty note.
  if (m->msu1_note && *m->msu1_note) {
    ImGui::SameLine(0, 6);
    ImGui::AlignTextToFramePadding();
    hux_view_text_in(kThemeAccent, "(?)");
    if (ImGui::IsItemHovered()) wrapped_tooltip(m->msu1_note, 360);
  }
  ImGui::SameLine(0, 14);
  // The folder chooser shares the checkbox's line.
  hux_view_folder_row(m, t, m->settings.msu1_dir, "Select MSU-1 music folder", hux_model_set_msu1_dir);
}

// ---- HOTKEYS

float hotkey_label_width(uint32_t set) {
  float widest = 0;
  for (int i = 0; i < kModelHotkeys; ++i)
    if (set & (1u << i)) widest = std::max(widest, ImGui::CalcTextSize(hux_text(hux_hotkey_label(i))).x);
  // Adds 16 units of padding after the widest label among the hotkeys in the set.
  return widest + 16;
}

// ---- SOLAR SENSOR

struct SolarEdit {
  bool zip_editing = false;
  char zip[16] = {};
  bool country_editing = false;
  char country[8] = {};
};
SolarEdit g_solar;

// A text setting with "Edit", or while editing a field with "Save" and
// "Cancel" (Enter saves too).
template <size_t N>
void solar_text_row(LauncherModel* m, const LauncherTheme* t, const char* name, bool* editing, char (&buffer)[N],
                    const char* field_id, float least_field, const char* stored, const char* empty_text,
                    const char* suffix, void (*store)(LauncherModel*, const char*)) {
  const float small = small_gap(t);
  ImGui::Dummy(ImVec2(0, 4));
  hux_view_row_label(name, t, 0);
  char save[24], cancel[24], edit[24];
  // suffix follows the visible text; the country row passes ##cc, so its buttons read the same as
  // the postal row's but get different ids.
  std::snprintf(save, sizeof save, "Save%s", suffix);
  std::snprintf(cancel, sizeof cancel, "Cancel%s", suffix);
  std::snprintf(edit, sizeof edit, "Edit%s", suffix);
  if (*editing) {
    // 156 is the width of the Save and Cancel buttons (2 × kEditButtonWidth); the field keeps at
    // least least_field units.
    ImGui::SetNextItemWidth(std::max(least_field, ImGui::GetContentRegionAvail().x - 156 - 2 * small));
    // With EnterReturnsTrue, InputText returns true on Enter, which saves like the Save button.
    const bool entered = ImGui::InputText(field_id, buffer, N, ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::SameLine(0, small);
    const bool saved = ImGui::Button(save, ImVec2(kEditButtonWidth, kSolarButtonHeight));
    ImGui::SameLine(0, small);
    const bool cancelled = ImGui::Button(cancel, ImVec2(kEditButtonWidth, kSolarButtonHeight));
    // Save and Enter store the buffer, Cancel drops it, and all three leave edit mode; the buffer
    // is not cleared here, but Edit overwrites it.
    if (entered || saved) store(m, buffer);
    if (entered || saved || cancelled) *editing = false;
    return;
  }
  ImGui::AlignTextToFramePadding();
  // An empty stored value shows empty_text in the label colour instead.
  if (*stored)
    hux_view_text_in(kThemeText, stored);
  else
    hux_view_text_in(kThemeLabel, hux_text(empty_text));
  ImGui::SameLine(0, 0);
  align_right(kEditButtonWidth, small);
  if (ImGui::Button(edit, ImVec2(kEditButtonWidth, kSolarButtonHeight))) {
    // Editing starts from the stored text, truncated to N - 1 characters.
    std::snprintf(buffer, N, "%s", stored);
    *editing = true;
  }
}

// A slider of kSolarSlider units that ends at the right edge.
bool solar_slider(const char* id, int* value, int lo, int hi, const char* format, float least_gap) {
  // Keeps the slider on the same line as the row label.
  ImGui::SameLine(0, 0);
  align_right(kSolarSlider, least_gap);
  ImGui::SetNextItemWidth(kSolarSlider);
  return ImGui::SliderInt(id, value, lo, hi, format);
}

}  // namespace

void hux_view_audio(LauncherModel* m, const LauncherTheme* t) {
  // The header is drawn even when there is no model.
  hux_view_section_header("AUDIO", t);
  if (!m) return;
  // The sample-rate cycle row is left out when the loaded profile fixes the rate.
  if (!m->profile || !m->profile->fixed_sample_rate)
    hux_view_cycle_row(m, t, {"Sample rate", hux_model_sample_rate_label, hux_model_cycle_sample_rate, nullptr,
                              "Choose the host audio output sample rate. Game and music speed stay unchanged.", false,
                              false});
  volume_row(m, t);
  // The device combo is shown only when the model has a list of choices.
  if (m->audio_choice_count > 0 && m->audio_choices) device_row(m, t);
  if (m->audio_option_offered) {
    // The tooltip attaches to the checkbox, the last item drawn; the model is toggled only when
    // the checkbox was clicked.
    const bool clicked = hux_view_check_row("High-quality SPU", t, "##spuhq", m->settings.hq_spu);
    tooltip_when_hovered(
        "Enhance supported SPU voices after verification. CD/XA movie audio immediately uses the full original mix; "
        "other unsupported mixes fall back after verification. No extra delay is added.");
    if (clicked) hux_model_toggle_hq_spu(m);
  }
  if (m->msu1_offered) msu1_row(m, t);
  // The localization header and language row appear as soon as at least one language is listed.
  if (m->language_count >= 1) {
    ImGui::Dummy(ImVec2(0, 6));
    hux_view_section_header("LOCALIZATION", t);
    hux_view_cycle_row(m, t, {"Language", hux_model_language_label, hux_model_cycle_language});
  }
}

void hux_view_input(LauncherModel* m, const LauncherTheme* t) {
  hux_view_section_header("INPUT", t);
  if (!m) return;
  // A checkbox each, showing the model's value; a click that changes it toggles it.
  const struct {
    bool (*offered)(const LauncherModel*);
    bool (*value)(const LauncherModel*);
    void (*toggle)(LauncherModel*);
    const char* label;
    const char* tip;  // wrapped at 320 units, after the hover delay; null: none
  } rows[] = {
      {hux_model_multitap_offered, hux_model_multitap, hux_model_toggle_multitap, "Multitap",
       "Enable SCPH-1070 multitap for 3+ player seats. Off limits Play Local to two native controller ports. Netplay "
       "lobbies with 3 or more players always use multitap."},
      {hux_model_multitap_analog_offered, hux_model_multitap_analog, hux_model_toggle_multitap_analog,
       "Multitap analog (hack)",
       "Allow DualShock sticks on multitap tap seats (not faithful \xE2\x80\x94 many titles expect digital taps). Saved "
       "to game.toml / settings. Netplay hosts can enforce this for the lobby."},
      {hux_model_virtual_stylus_offered, hux_model_virtual_stylus, hux_model_toggle_virtual_stylus, "Virtual Stylus",
       nullptr},
  };
  // above adds a small gap between rows that are shown, with none before the first.
  bool above = false;
  for (const auto& row : rows) {
    if (!row.offered(m)) continue;
    if (above) ImGui::Dummy(ImVec2(0, small_gap(t)));
    above = true;
    bool on = row.value(m);
    // Toggles only when the click left the checkbox at a value different from the model's, so each
    // change flips the model once.
    if (ImGui::Checkbox(hux_text(row.label), &on) && on != row.value(m)) row.toggle(m);
    // The tooltip waits for the hover delay; a row with a null tip has none.
    if (row.tip && hux_item_hovered_delay()) wrapped_tooltip(row.tip, 320);
  }
}

uint32_t hux_view_hotkey_set(const LauncherModel* m) {
  // Without a model or profile, the default mask is used; the solar and launcher bits are added
  // only when the model offers them.
  uint32_t set = m && m->profile ? m->profile->hotkey_mask : kDefaultHotkeys;
  if (m && m->solar_sensor_offered) set |= kSolarHotkeys;
  if (m && m->ingame_launcher) set |= kLauncherHotkey;
  return set;
}

int hux_view_hotkey_columns(float content_width) {
  // Example: 700 units give 2 columns, 200 give 1, and 1200 are capped at 3.
  return std::clamp(int(content_width / kHotkeyColumnWidth), 1, 3);
}

void hux_view_hotkeys(LauncherModel* m, const LauncherTheme* t) {
  hux_view_section_header("HOTKEYS", t);
  if (!m) return;
  const uint32_t set = hux_view_hotkey_set(m);
  const float label_width = hotkey_label_width(set);
  const int columns = hux_view_hotkey_columns(ImGui::GetContentRegionAvail().x);
  // When BeginTable returns false, nothing is drawn and EndTable must not be called, hence the
  // early return.
  if (!ImGui::BeginTable("hk", columns)) return;
  for (int i = 0; i < kModelHotkeys; ++i) {
    // Hotkeys outside the mask use no table cell, so the shown hotkeys fill the columns in order.
    if (!(set & (1u << i))) continue;
    ImGui::TableNextColumn();
    ImGui::PushID(i);
    const char* name = hux_text(hux_hotkey_label(i));
    ImGui::AlignTextToFramePadding();
    hux_view_text_in(kThemeLabel, name);
    // Spacing of label_width minus this label's width puts every button at the same offset within
    // its cell.
    ImGui::SameLine(0, label_width - ImGui::CalcTextSize(name).x);
    // Only the hotkey being captured shows the prompt, in the accent colour.
    const bool capturing = m->capture_hotkey && m->hotkey_index == i;
    const char* bound = m->hotkey_label[i][0] ? m->hotkey_label[i] : "(unbound)";
    char caption[kModelLabelSize + 16];
    // ###key keeps the button's id the same under PushID(i) whether the prompt or the binding is
    // shown; the buffer fits a kModelLabelSize label plus the suffix.
    std::snprintf(caption, sizeof caption, "%s###key", capturing ? "[ press... ]" : hux_text(bound));
    if (capturing) ImGui::PushStyleColor(ImGuiCol_Button, hux_view_color(kThemeAccent));
    // A click starts key capture for this hotkey index.
    if (ImGui::Button(caption, ImVec2(kHotkeyButtonWidth, 0))) hux_capture_begin_hotkey(m, i);
    if (capturing) ImGui::PopStyleColor();
    ImGui::PopID();
  }
  ImGui::EndTable();
}

int32_t hux_view_fast_forward_value(const LauncherModel* m, float speed) {
  if (!m) return 0;
  // A non-finite speed keeps the stored value.
  if (!std::isfinite(speed)) return m->settings.fast_forward;
  // A scale below 1 is treated as 1, so the bounds stay finite.
  const int scale = std::max(1, int(m->ff_speed_scale));
  const float lo = float(m->ff_speed_min) / float(scale), hi = float(m->ff_speed_max) / float(scale);
  // Example: with scale 10, min 10 and max 50, a speed of 2.34 gives 23, and 7.0 is clamped to 5.0
  // and gives 50.
  return int32_t(std::lround(double(std::clamp(speed, lo, hi)) * scale));
}

void hux_view_fast_forward(LauncherModel* m) {
  // The section is hidden unless the scale is at least 2, so speeds can be set in fractions of a
  // whole step.
  if (!m || m->ff_speed_scale < 2) return;
  LauncherSettings& s = m->settings;
  const float scale = float(m->ff_speed_scale);
  hux_separator_text(hux_text("FAST FORWARD"));
  // The slider and the input edit the same speed, held as the stored integer divided by the scale.
  float v = float(s.fast_forward) / scale;
  const float lo = float(m->ff_speed_min) / scale, hi = float(m->ff_speed_max) / scale;
  ImGui::SetNextItemWidth(kFastForwardSlider);
  bool changed = ImGui::SliderFloat("##ff_slider", &v, lo, hi, "%.1fx");
  tooltip_when_hovered(
      "Set fast-forward speed in 0.1 steps. Music and sound also speed up. Normal play remains at the original speed.");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(kFastForwardInput);
  // InputFloat is placed before ||, so it is drawn even when the slider already changed this
  // frame.
  changed = ImGui::InputFloat(hux_text("Speed"), &v, 0.1f, 1.0f, "%.1f") || changed;
  tooltip_when_hovered("Enter a target speed from 1.0x to 5.0x. Actual speed depends on your PC.");
  // The value is stored only if finite, after the clamping and rounding in
  // hux_view_fast_forward_value.
  if (changed && std::isfinite(v)) s.fast_forward = hux_view_fast_forward_value(m, v);
  for (int n = 2; n <= 5; ++n) {
    if (n > 2) ImGui::SameLine();
    char label[8];
    std::snprintf(label, sizeof label, "%dx", n);
    // Presets store n × scale directly; for example, 3x with scale 10 stores 30, with no clamping
    // to the model's min and max.
    if (ImGui::Button(label)) s.fast_forward = int32_t(n * m->ff_speed_scale);
    tooltip_when_hovered("Select this fast-forward speed preset.");
  }
  const char* const modes[] = {hux_text("Hold"), hux_text("Toggle")};
  // Any non-zero stored mode shows as Toggle.
  int mode = s.ff_toggle_mode ? 1 : 0;
  if (ImGui::Combo(hux_text("Shortcut mode"), &mode, modes, 2)) s.ff_toggle_mode = mode;
  tooltip_when_hovered("Hold: fast-forward while pressed. Toggle: press once to start and again to stop.");
  hux_view_text_wrapped("Target speed: 1.0x to 5.0x in 0.1 steps. Actual speed depends on hardware. Fast-forward "
                        "Toggle always switches on/off independently.");
}

void hux_view_solar(LauncherModel* m, const LauncherTheme* t) {
  hux_view_section_header("SOLAR SENSOR", t);
  if (!m) return;
  LauncherSettings& s = m->settings;
  const float small = small_gap(t);
  hux_view_row_label("Light source", t, 0);
  ImGui::SameLine(0, 0);
  // Right-aligns both buttons together with the small gap between them.
  align_right(2 * kSolarButtonWidth + small, small);
  char live[32], fixed[32];
  // The check mark follows the current mode; the ids after ### stay fixed while the caption
  // changes.
  std::snprintf(live, sizeof live, "%s%s###live", hux_text("Live"), s.solar_fixed == 0 ? kCheck : "");
  std::snprintf(fixed, sizeof fixed, "%s%s###fixed", hux_text("Fixed"), s.solar_fixed == 1 ? kCheck : "");
  if (ImGui::Button(live, ImVec2(kSolarButtonWidth, kSolarButtonHeight))) hux_model_set_solar_fixed(m, 0);
  tooltip_when_hovered("Read the current sunlight where you are.");
  ImGui::SameLine(0, small);
  if (ImGui::Button(fixed, ImVec2(kSolarButtonWidth, kSolarButtonHeight))) hux_model_set_solar_fixed(m, 1);
  tooltip_when_hovered("Hold a chosen level. Makes no network request.");

  // Fixed mode shows only the level slider and returns; the postal code, country and full-sun rows
  // belong to live mode.
  if (s.solar_fixed) {
    ImGui::Dummy(ImVec2(0, 4));
    hux_view_row_label("Level", t, 0);
    int level = s.solar_level;
    // The level, from 0 to 8, is stored only when the slider changes it.
    if (solar_slider("##solarlevel", &level, 0, 8, "%d / 8", small)) hux_model_set_solar_level(m, level);
    return;
  }
  solar_text_row(m, t, "Postal code", &g_solar.zip_editing, g_solar.zip, "##solarzip", 80, s.solar_postal_code,
                 "(not set \xE2\x80\x94 sensor stays dark)", "", hux_model_set_solar_postal_code);
  // Country shows "us" when unset, and passes the ##cc suffix so its buttons' ids differ from the
  // postal row's.
  solar_text_row(m, t, "Country", &g_solar.country_editing, g_solar.country, "##solarcc", 60, s.solar_country, "us",
                 "##cc", hux_model_set_solar_country);
  ImGui::Dummy(ImVec2(0, 4));
  hux_view_row_label("Full sun", t, 0);
  // A stored value below 1 is shown as 900; it is written back only if the slider moves.
  int full_sun = s.solar_full_sun < 1 ? 900 : s.solar_full_sun;
  if (solar_slider("##solarfullsun", &full_sun, 300, 1200, "%d W/m\xC2\xB2", small))
    hux_model_set_solar_full_sun(m, full_sun);
  // Attaches to the full-sun slider, the last item drawn.
  tooltip_when_hovered("Irradiance that reads as a full gauge. Lower it in winter or at high latitude.");
}

// Drops any edit in progress and clears both buffers.
void hux_view_solar_reset(void) { g_solar = SolarEdit{}; }

// The section entry points forward to the views above.
void hux_view_audio_section(LauncherModel* m, const LauncherTheme* t) { hux_view_audio(m, t); }
void hux_view_input_section(LauncherModel* m, const LauncherTheme* t) { hux_view_input(m, t); }
void hux_view_solar_section(LauncherModel* m, const LauncherTheme* t) { hux_view_solar(m, t); }
void hux_view_hotkeys_section(LauncherModel* m, const LauncherTheme* t) { hux_view_hotkeys(m, t); }
