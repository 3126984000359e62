// The settings operations as tables: each cycle's order and what a stray
// value becomes, each label, each clamp, and each "offered" gate.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "launcher/model/launcher_model.h"
#include "launcher/model/platform_profile.h"
#include "launcher/jobs/settings_ops.h"

namespace settings_ops_test {

namespace {

using Op = void (*)(LauncherModel*);
using Label = const char* (*)(const LauncherModel*);
using Gate = uint8_t LauncherModel::*;
using Field = int32_t LauncherSettings::*;

class SettingsOps : public ::testing::Test {
 protected:
  // The platform profile is written into config_ first, and only then is the model initialised
  // with pointers to the fixture's settings and config, so every test starts from that profile.
  void SetUp() override {
    hux_config_apply_platform("snes", &config_);
    model_ = std::make_unique<LauncherModel>();
    hux_model_init(model_.get(), &settings_, &config_, nullptr);
  }
  // Shorthand so a test can read and poke model fields directly while still handing model_.get()
  // to the C-style functions.
  LauncherModel& m() { return *model_; }

  // Both structs are value-initialised, so any field not written afterwards holds zero.
  LauncherConfig config_{};
  LauncherSettings settings_{};
  std::unique_ptr<LauncherModel> model_;
};

// Every gated operation: one step from `from` stores `to` while the gate is
// open, and nothing while it is closed.
TEST_F(SettingsOps, CyclesStepInOrderAndStrayValuesFindTheirWay) {
  // One row per operation: field points into LauncherSettings, gate into LauncherModel, and op is
  // the function under test.
  struct Case {
    const char* name;
    Op op;
    Field field;
    Gate gate;  // null: none
    // from is stored before the call and to is what must be there after it with the gate open;
    // with the gate closed the field must still read from.
    int from, to;
  };
  // Rows show the order and the wrap: width 1920 steps to 960, so 1920 is the last step. A value
  // off the list, such as width 1000 or sample rate 22050, moves to a listed one (1280, 32000)
  // instead of being kept; screen model -1 steps to 1 and texture filter 7 with no list goes to 0.
  const Case cases[] = {
      {"window width from a stray value", [](LauncherModel* m) { hux_model_cycle_window_width(m); },
       &LauncherSettings::display_width, nullptr, 1000, 1280},
      {"window width wraps", [](LauncherModel* m) { hux_model_cycle_window_width(m); },
       &LauncherSettings::display_width, nullptr, 1920, 960},
      {"sample rate from a stray value", hux_model_cycle_sample_rate, &LauncherSettings::audio_freq, nullptr, 22050,
       32000},
      {"sample rate wraps", hux_model_cycle_sample_rate, &LauncherSettings::audio_freq, nullptr, 48000, 32040},
      {"present target from 60", hux_model_cycle_present_target, &LauncherSettings::refresh_target, nullptr, 60, 90},
      {"present target wraps", hux_model_cycle_present_target, &LauncherSettings::refresh_target, nullptr, 240, 0},
      {"antialiasing from 6", hux_model_cycle_antialiasing, &LauncherSettings::antialiasing, nullptr, 6, 0},
      {"antialiasing", hux_model_cycle_antialiasing, &LauncherSettings::antialiasing, nullptr, 4, 8},
      {"supersampling above 4", hux_model_cycle_supersampling, &LauncherSettings::resolution_scale, nullptr, 9, 1},
      {"supersampling from 0", hux_model_cycle_supersampling, &LauncherSettings::resolution_scale, nullptr, 0, 2},
      {"fmv filter from 0", hux_model_cycle_fmv_filter, &LauncherSettings::fmv_filter,
       &LauncherModel::fmv_filter_offered, 0, 1},
      {"fmv filter", hux_model_cycle_fmv_filter, &LauncherSettings::fmv_filter, &LauncherModel::fmv_filter_offered,
       2, 3},
      {"rewind depth from a stray value", hux_model_cycle_rewind_depth, &LauncherSettings::rewind_depth,
       &LauncherModel::rewind_offered, 75, 100},
      {"rewind depth wraps", hux_model_cycle_rewind_depth, &LauncherSettings::rewind_depth,
       &LauncherModel::rewind_offered, 200, 50},
      {"rewind interval wraps after 15", hux_model_cycle_rewind_interval, &LauncherSettings::rewind_interval,
       &LauncherModel::rewind_offered, 15, 1},
      {"rewind interval from 30", hux_model_cycle_rewind_interval, &LauncherSettings::rewind_interval,
       &LauncherModel::rewind_offered, 30, 1},
      {"rewind interval", hux_model_cycle_rewind_interval, &LauncherSettings::rewind_interval,
       &LauncherModel::rewind_offered, 8, 12},
      {"vsync off to on", hux_model_toggle_vsync, &LauncherSettings::vsync_mode, &LauncherModel::vsync_offered, 2, 1},
      {"vsync adaptive to off", hux_model_toggle_vsync, &LauncherSettings::vsync_mode, &LauncherModel::vsync_offered,
       3, 2},
      {"virtual stylus on", hux_model_toggle_virtual_stylus, &LauncherSettings::virtual_stylus,
       &LauncherModel::virtual_stylus_offered, -1, 1},
      {"virtual stylus off", hux_model_toggle_virtual_stylus, &LauncherSettings::virtual_stylus,
       &LauncherModel::virtual_stylus_offered, 0, -1},
      {"integer scaling", hux_model_toggle_integer_scaling, &LauncherSettings::integer_scaling,
       &LauncherModel::integer_scaling_offered, 0, 1},
      {"frame blend", hux_model_toggle_frame_blend, &LauncherSettings::frame_blend, &LauncherModel::frame_blend_offered,
       1, 0},
      {"msu-1", hux_model_toggle_msu1, &LauncherSettings::msu1_enabled, &LauncherModel::msu1_offered, 0, 1},
      {"rewind", hux_model_toggle_rewind, &LauncherSettings::rewind_enabled, &LauncherModel::rewind_offered, 0, 1},
      {"hd textures", hux_model_toggle_hd_textures, &LauncherSettings::hd_textures,
       &LauncherModel::hd_textures_offered, 0, 1},
      {"affine smoothing", hux_model_toggle_affine_smoothing, &LauncherSettings::affine_smoothing,
       &LauncherModel::affine_smoothing_offered, 0, 1},
      {"scanlines", hux_model_toggle_scanlines, &LauncherSettings::scanlines, &LauncherModel::scanlines_offered, 0, 1},
      {"screen model wraps", hux_model_cycle_screen_model, &LauncherSettings::screen_model, nullptr, 3, 0},
      {"screen model from -1", hux_model_cycle_screen_model, &LauncherSettings::screen_model, nullptr, -1, 1},
      {"texture filter without a list", hux_model_cycle_texture_filter, &LauncherSettings::texture_filter, nullptr,
       7, 0},
  };
  // Every row runs through the same steps, so each row only needs its own numbers.
  for (const Case& c : cases) {
    // Failures inside this scope carry the row name, which is the only way to tell which row
    // failed.
    SCOPED_TRACE(c.name);
    // A gated row is run twice, first with the gate open and then closed.
    for (bool open : {true, false}) {
      // A row without a gate has no closed state to test, so it runs only once.
      if (!c.gate && !open) continue;
      // Writing the bool into the uint8_t gate stores 1 or 0.
      if (c.gate) m().*c.gate = open;
      // The field is reset on every pass, because the open pass has already moved it.
      m().settings.*c.field = c.from;
      c.op(model_.get());
      // With the gate closed the operation must store nothing; for example, rewind depth stays at
      // 75 instead of becoming 100.
      EXPECT_EQ(m().settings.*c.field, open ? c.to : c.from) << (open ? "open" : "closed");
    }
  }
}

// Each row writes one value and reads its label. Values past the ends still get a name: fullscreen
// 5 reads "Exclusive", antialiasing 6 reads "On" and vsync 9 reads "On".
TEST_F(SettingsOps, LabelsNameEveryValue) {
  struct Case {
    Label label;
    Field field;
    int value;
    const char* text;
  };
  // Some labels show the clamped value instead of the raw one: rewind depth 75 reads "50" while
  // 150 reads itself, and rewind interval 30 reads "15".
  const Case cases[] = {
      {hux_model_fullscreen_label, &LauncherSettings::fullscreen, -1, "Off"},
      {hux_model_fullscreen_label, &LauncherSettings::fullscreen, 1, "Borderless"},
      {hux_model_fullscreen_label, &LauncherSettings::fullscreen, 5, "Exclusive"},
      {hux_model_antialiasing_label, &LauncherSettings::antialiasing, 0, "Off"},
      {hux_model_antialiasing_label, &LauncherSettings::antialiasing, 6, "On"},
      {hux_model_antialiasing_label, &LauncherSettings::antialiasing, 8, "8x"},
      {hux_model_supersampling_label, &LauncherSettings::resolution_scale, -3, "1x"},
      {hux_model_supersampling_label, &LauncherSettings::resolution_scale, 7, "4x"},
      {hux_model_fmv_filter_label, &LauncherSettings::fmv_filter, 0, "Bicubic"},
      {hux_model_fmv_filter_label, &LauncherSettings::fmv_filter, 3, "Sharp"},
      {hux_model_present_target_label, &LauncherSettings::refresh_target, 0, "Display refresh"},
      {hux_model_present_target_label, &LauncherSettings::refresh_target, 144, "144 fps"},
      {hux_model_vsync_label, &LauncherSettings::vsync_mode, 2, "Off"},
      {hux_model_vsync_label, &LauncherSettings::vsync_mode, 3, "Adaptive"},
      {hux_model_vsync_label, &LauncherSettings::vsync_mode, 9, "On"},
      {hux_model_rewind_depth_label, &LauncherSettings::rewind_depth, 150, "150"},
      {hux_model_rewind_depth_label, &LauncherSettings::rewind_depth, 75, "50"},
      {hux_model_rewind_interval_label, &LauncherSettings::rewind_interval, 12, "12"},
      {hux_model_rewind_interval_label, &LauncherSettings::rewind_interval, 30, "15"},
      {hux_model_sample_rate_label, &LauncherSettings::audio_freq, 32040, "32040 Hz"},
      {hux_model_screen_model_label, &LauncherSettings::screen_model, -2, "Raw"},
      {hux_model_screen_model_label, &LauncherSettings::screen_model, 9, "Trinitron"},
      {hux_model_texture_filter_label, &LauncherSettings::texture_filter, 3, "Bilinear"},
      {hux_model_screen_layout_label, &LauncherSettings::screen_layout, 2, "Default"},
  };
  for (const Case& c : cases) {
    // Rows share one model, so each row sets only its own field and the fields written by earlier
    // rows keep their values.
    m().settings.*c.field = c.value;
    EXPECT_STREQ(c.label(model_.get()), c.text) << c.text;
  }
  // With a null model these label functions still return a fixed text.
  EXPECT_STREQ(hux_model_vsync_label(nullptr), "On");
  EXPECT_STREQ(hux_model_fmv_filter_label(nullptr), "Bicubic");
  EXPECT_STREQ(hux_model_scaling_filter_label(nullptr), "Nearest");
  // Hotkey index 17 has a name, while 18 and -1 fall outside the table and read "?".
  EXPECT_STREQ(hux_hotkey_label(17), "Fast-forward toggle");
  EXPECT_STREQ(hux_hotkey_label(18), "?");
  EXPECT_STREQ(hux_hotkey_label(-1), "?");
}

// The height in the label follows from width and aspect mode: 1280 at mode 0 gives 960, and 1920
// at mode 1 gives 1080 (1920 × 9 / 16). Width 0 with mode -1 falls back to 960 × 720.
TEST_F(SettingsOps, WindowSizeLabelFollowsTheAspect) {
  const struct {
    int width, aspect;
    const char* text;
  } cases[] = {{1280, 0, "1280 \u00d7 960"}, {1920, 1, "1920 \u00d7 1080"}, {1920, 2, "1920 \u00d7 822"},
               {0, -1, "960 \u00d7 720"}};
  for (const auto& c : cases) {
    m().settings.display_width = c.width;
    m().settings.display_aspect = c.aspect;
    EXPECT_STREQ(hux_model_window_size_label(model_.get()), c.text);
  }
}

// aspect_mask bits pick the modes the cycle may visit. Mask 2 alternates 1 and 0, mask 4
// alternates 2 and 0, mask 6 from 1 goes to 2, mask 0 leaves the value where it is, and mask 7
// from a stray -4 goes 1, 2, 0.
TEST_F(SettingsOps, AspectCyclesThroughTheModesTheHostAllows) {
  struct Case {
    uint32_t mask;
    int from;
    std::vector<int> visits;
  };
  const Case cases[] = {{2, 0, {1, 0, 1}}, {4, 0, {2, 0}}, {6, 1, {2}}, {0, 1, {1, 1}}, {7, -4, {1, 2, 0}}};
  // The mask cases run with no host list of choices.
  m().aspect_choices = nullptr;
  m().aspect_choice_count = 0;
  for (const Case& c : cases) {
    m().aspect_mask = c.mask;
    m().settings.display_aspect = c.from;
    for (int expected : c.visits) {
      hux_model_cycle_aspect(model_.get());
      EXPECT_EQ(m().settings.display_aspect, expected) << "mask " << c.mask;
    }
  }
  // The mask-7 case ends at mode 0, which is what this label reads.
  EXPECT_STREQ(hux_model_aspect_label(model_.get()), "4:3 (Native)");

  // With a host list, the label for -1 is the first entry. One cycle from -1 stores 1, the same
  // step a stray value takes from 0.
  static const char* const kChoices[] = {"4:3", "8:7", "1:1"};
  m().aspect_choices = kChoices;
  m().aspect_choice_count = 3;
  m().settings.display_aspect = -1;
  EXPECT_STREQ(hux_model_aspect_label(model_.get()), "4:3");
  hux_model_cycle_aspect(model_.get());
  EXPECT_EQ(m().settings.display_aspect, 1);
  // Locked while fullscreen when the host locks the aspect.
  m().aspect_locked = 1;
  m().settings.aspect_lock = 1;
  m().settings.fullscreen = 1;
  hux_model_cycle_aspect(model_.get());
  EXPECT_EQ(m().settings.display_aspect, 1);
}

// Each row calls a setter and checks what it stored. Window scale stays within 1..8, scanline
// strength within 1..100 and solar full sun within 300..1200. Fullscreen 3 stores 2 and run-ahead
// 9 stores 4.
TEST_F(SettingsOps, SettersClampToTheirRanges) {
  struct Case {
    const char* name;
    void (*set)(LauncherModel*, int);
    Field field;
    int in, stored;
  };
  const Case cases[] = {
      {"window scale 0", hux_model_set_window_scale, &LauncherSettings::window_scale, 0, 1},
      {"window scale 8", hux_model_set_window_scale, &LauncherSettings::window_scale, 8, 8},
      {"window scale 12", hux_model_set_window_scale, &LauncherSettings::window_scale, 12, 8},
      {"fullscreen", hux_model_set_fullscreen, &LauncherSettings::fullscreen, 3, 2},
      {"volume down", hux_model_adjust_volume, &LauncherSettings::volume, -500, 0},
      {"run-ahead", hux_model_set_run_ahead, &LauncherSettings::run_ahead, 9, 4},
      {"scanline strength 0", hux_model_set_scanline_strength, &LauncherSettings::scanline_strength, 0, 1},
      {"scanline strength 300", hux_model_set_scanline_strength, &LauncherSettings::scanline_strength, 300, 100},
      {"solar level", hux_model_set_solar_level, &LauncherSettings::solar_level, -2, 0},
      {"full sun low", hux_model_set_solar_full_sun, &LauncherSettings::solar_full_sun, 10, 300},
      {"full sun high", hux_model_set_solar_full_sun, &LauncherSettings::solar_full_sun, 5000, 1200},
      {"vsync 3", hux_model_set_vsync_mode, &LauncherSettings::vsync_mode, 3, 3},
  };
  // The chained assignment sets all four gates to 1 before any row runs.
  m().run_ahead_offered = m().scanlines_offered = m().solar_sensor_offered = m().vsync_offered = 1;
  for (const Case& c : cases) {
    c.set(model_.get(), c.in);
    EXPECT_EQ(m().settings.*c.field, c.stored) << c.name;
  }
  hux_model_set_vsync_mode(model_.get(), 0);  // only 1, 2 and 3 are modes
  EXPECT_EQ(m().settings.vsync_mode, 3);
  // The setter returns the value it stores, so 2.0 comes back as 0.5 and the same 0.5 ends up in
  // settings.
  EXPECT_FLOAT_EQ(hux_model_set_mouse_sensitivity(model_.get(), 2.0f), 0.5f);
  EXPECT_FLOAT_EQ(m().settings.mouse_sensitivity, 0.5f);
  // Leading and trailing whitespace is trimmed, and what is left is cut to 15 characters.
  hux_model_set_solar_postal_code(model_.get(), " \t12345678901234567890  ");
  EXPECT_STREQ(m().settings.solar_postal_code, "123456789012345");
  // Turning scanlines on while strength is 0 sets strength to 50.
  m().settings.scanlines = 0;
  m().settings.scanline_strength = 0;
  hux_model_toggle_scanlines(model_.get());
  EXPECT_EQ(m().settings.scanline_strength, 50);
  // This toggle turns scanlines off again, so the next toggle is a second turn-on; the strength of
  // 30 set in between is kept.
  hux_model_toggle_scanlines(model_.get());
  m().settings.scanline_strength = 30;
  hux_model_toggle_scanlines(model_.get());
  EXPECT_EQ(m().settings.scanline_strength, 30);
}

// The two flags give three states. Starting from both clear, the cycle goes linear, sharp
// fractional, nearest and then linear again.
TEST_F(SettingsOps, ScalingFilterCyclesNearestLinearSharp) {
  m().scaling_filter_offered = 1;
  m().settings.linear_filtering = m().settings.sharp_fractional = 0;
  const char* const order[] = {"Linear", "Sharp fractional", "Nearest", "Linear"};
  for (const char* label : order) {
    hux_model_cycle_scaling_filter(model_.get());
    EXPECT_STREQ(hux_model_scaling_filter_label(model_.get()), label);
  }
  m().settings.sharp_fractional = 1;
  m().settings.linear_filtering = 0;
  hux_model_toggle_linear_filtering(model_.get());
  EXPECT_EQ(m().settings.sharp_fractional, 0);  // linear on ends sharp fractional
}

// An empty path leaves output_method at 0. A real path sets output_method to 2, selects the
// renderer whose id is "opengl" (index 1 in kIds) and leaves the status line empty.
TEST_F(SettingsOps, ShaderChoiceSwitchesToOpenGl) {
  static const char* const kIds[] = {"sdl", "opengl"};
  m().shader_offered = 1;
  m().renderer_ids = kIds;
  m().renderer_count = 2;
  m().settings.output_method = 0;
  m().settings.renderer_index = 0;
  hux_model_set_shader_path(model_.get(), "");
  EXPECT_EQ(m().settings.output_method, 0);
  hux_model_set_shader_path(model_.get(), "crt.glslp");
  EXPECT_EQ(m().settings.output_method, 2);
  EXPECT_EQ(m().settings.renderer_index, 1);
  EXPECT_STREQ(m().settings.renderer_name, "opengl");
  EXPECT_STREQ(m().status_line, "");
  // A path config.ini cannot keep is used for this run, and the player is told.
  hux_model_set_shader_path(model_.get(), "crt#1.glslp");
  EXPECT_STREQ(m().settings.shader_path, "crt#1.glslp");
  EXPECT_STRNE(m().status_line, "");
  // Clearing the shader empties the path but keeps output_method at 2.
  hux_model_clear_shader(model_.get());
  EXPECT_STREQ(m().settings.shader_path, "");
  EXPECT_EQ(m().settings.output_method, 2);
}

// With no defaults given, restoring changes nothing. Once the defaults are set, they are copied
// and then brought into range: rewind depth 7 becomes 50, interval 30 becomes 15 and run-ahead 9
// becomes 4, the same bounds the labels and setters show.
TEST_F(SettingsOps, RestoreDefaultsRepairsTheHostsValues) {
  LauncherSettings defaults{};
  defaults.volume = 77;
  defaults.rewind_depth = 7;
  defaults.rewind_interval = 30;
  defaults.run_ahead = 9;
  hux_model_restore_defaults(model_.get());  // none given: nothing
  EXPECT_NE(m().settings.volume, 77);
  m().default_settings = defaults;
  m().has_default_settings = 1;
  // Showing the popup only raises its flag, and restoring lowers it again.
  hux_model_show_restore_defaults(model_.get());
  EXPECT_TRUE(m().restore_defaults_popup);
  hux_model_restore_defaults(model_.get());
  EXPECT_EQ(m().settings.volume, 77);
  EXPECT_EQ(m().settings.rewind_depth, 50);
  EXPECT_EQ(m().settings.rewind_interval, 15);
  EXPECT_EQ(m().settings.run_ahead, 4);
  EXPECT_FALSE(m().restore_defaults_popup);
}

// While patches are not offered, choosing a file stores nothing.
TEST_F(SettingsOps, PatchSelection) {
  hux_model_set_patch_file(model_.get(), "hack.bps");  // not offered
  EXPECT_STREQ(m().settings.rom_patch_path, "");
  m().rom_patch_offered = 1;
  std::snprintf(m().patched_rom_path, sizeof m().patched_rom_path, "cache/x.sfc");
  // Once offered, choosing a file turns the patch on and empties the cached patched_rom_path.
  hux_model_set_patch_file(model_.get(), "hack.bps");
  EXPECT_TRUE(m().settings.rom_patch_enabled);
  EXPECT_STREQ(m().patched_rom_path, "");
  hux_model_toggle_patch(model_.get());
  EXPECT_FALSE(m().settings.rom_patch_enabled);
  // After the patch is cleared, toggling cannot turn it on and sets a status message instead.
  hux_model_clear_patch(model_.get());
  hux_model_toggle_patch(model_.get());
  EXPECT_FALSE(m().settings.rom_patch_enabled);
  EXPECT_STREQ(m().rom_patch_status, "Select a patch file first.");
}

// Turning skip_launcher on takes two steps: the toggle only raises the popup, and confirming
// stores 1 and closes it. Turning it off takes effect at once, with no popup.
TEST_F(SettingsOps, SkipLauncherAsksFirst) {
  m().settings.skip_launcher = 0;
  hux_model_toggle_skip_launcher(model_.get());
  EXPECT_EQ(m().settings.skip_launcher, 0);
  EXPECT_TRUE(m().skip_launcher_popup);
  hux_model_confirm_skip_launcher(model_.get());
  EXPECT_EQ(m().settings.skip_launcher, 1);
  EXPECT_FALSE(m().skip_launcher_popup);
  hux_model_toggle_skip_launcher(model_.get());
  EXPECT_EQ(m().settings.skip_launcher, 0);
  EXPECT_FALSE(m().skip_launcher_popup);
}

// Every label the measure callback receives is appended here.
std::vector<std::string> g_measured;
void measure(const char* text, void*) { g_measured.push_back(text); }
int g_counter;
void count_up(LauncherModel*) { g_counter++; }
const char* counter_label(const LauncherModel*) {
  // The static buffer is rewritten on each call, so counter_label gives a new text every time
  // g_counter changes.
  static char text[16];
  std::snprintf(text, sizeof text, "%d", g_counter);
  return text;
}
const char* same_label(const LauncherModel*) { return "Same"; }

// The measurer walks the cycle on a copy and returns the number of distinct labels it met. The
// width cycle from 1600 gives 4, and the first label measured is the current one.
TEST_F(SettingsOps, LabelMeasurementWalksTheCycleOnACopy) {
  m().settings.display_width = 1600;
  g_measured.clear();
  EXPECT_EQ(hux_model_measure_option_labels(model_.get(), [](LauncherModel* s) { hux_model_cycle_window_width(s); },
                                            hux_model_window_size_label, measure, nullptr),
            4);
  EXPECT_EQ(g_measured.front(), "1600 \u00d7 1200");
  EXPECT_EQ(m().settings.display_width, 1600);  // the live model is untouched
  g_counter = 0;
  g_measured.clear();
  // count_up never repeats a label, so 64 is the most steps one call takes; a label that never
  // changes gives 1, and a null model gives 0.
  EXPECT_EQ(hux_model_measure_option_labels(model_.get(), count_up, counter_label, measure, nullptr), 64);
  EXPECT_EQ(hux_model_measure_option_labels(model_.get(), count_up, same_label, measure, nullptr), 1);
  EXPECT_EQ(hux_model_measure_option_labels(nullptr, count_up, same_label, measure, nullptr), 0);
}

int g_hook_calls[2];
int g_hook_page;
// Opens are counted in slot 1 and closes in slot 0, and the last page passed to the hook is kept.
void page_hook(int opened, int page) {
  g_hook_calls[opened ? 1 : 0]++;
  g_hook_page = page;
}

// Going to the netplay page calls the hook once with opened set. Moving on to the lobby calls it
// no more and clears lobby_list_requested. Settings does not count as leaving, but the dashboard
// does, and page 10 is refused, so the page stays on the dashboard.
TEST_F(SettingsOps, NetplayPagesCallTheHostsHookOnceEachWay) {
  m().netplay_available = 1;
  m().page_hook = page_hook;
  g_hook_calls[0] = g_hook_calls[1] = 0;
  hux_model_set_page(model_.get(), kPageNetplay);
  m().lobby_list_requested = 1;
  hux_model_set_page(model_.get(), kPageLobby);
  EXPECT_EQ(g_hook_calls[1], 1);
  EXPECT_EQ(g_hook_page, kPageNetplay);
  EXPECT_FALSE(m().lobby_list_requested);  // leaving the lobby browser
  hux_model_set_page(model_.get(), kPageSettings);
  EXPECT_EQ(g_hook_calls[0], 0);
  hux_model_set_page(model_.get(), kPageDashboard);
  EXPECT_EQ(g_hook_calls[0], 1);
  hux_model_set_page(model_.get(), 10);
  EXPECT_EQ(m().page, kPageDashboard);
}

// When bindings live in settings, the toggles write the pending fields and leave the live state to
// the host: with the zapper on, toggling stores zapper_pending -1, and the crosshair toggle stores
// crosshair_pending 1.
TEST_F(SettingsOps, LightGunSwitchesWaitForTheHostWhenBindingsLiveInSettings) {
  m().zapper_offered = 1;
  m().bindings_in_settings = 1;
  m().zapper_on = 1;
  hux_model_toggle_nes_zapper(model_.get());
  EXPECT_EQ(m().settings.zapper_pending, -1);
  hux_model_toggle_nes_crosshair(model_.get());
  EXPECT_EQ(m().settings.crosshair_pending, 1);
}

// Before any list is set, the count is 2 and index 5 reads "OpenGL". With a host list, index 3 is
// past its end and reads empty, and choosing renderer 9 stores the last index, 2, and its id.
TEST_F(SettingsOps, RendererListsAndNetplayCounts) {
  EXPECT_EQ(hux_model_renderer_count(model_.get()), 2);
  EXPECT_STREQ(hux_model_renderer_item(model_.get(), 5), "OpenGL");
  static const char* const kLabels[] = {"Software", "", "Vulkan"};
  static const char* const kIds[] = {"sw", "gl", "vk"};
  m().renderer_labels = kLabels;
  m().renderer_ids = kIds;
  m().renderer_count = 3;
  EXPECT_STREQ(hux_model_renderer_item(model_.get(), 1), "gl");  // an empty label shows the id
  EXPECT_STREQ(hux_model_renderer_item(model_.get(), 3), "");
  m().renderer_offered = 1;
  hux_model_set_renderer(model_.get(), 9);
  EXPECT_EQ(m().settings.renderer_index, 2);
  EXPECT_STREQ(m().settings.renderer_name, "vk");

  // The player count stays within its bounds: 12 players with 0 gives 8, and 1 player with 1 gives
  // 2.
  m().max_players = 12;
  EXPECT_EQ(hux_model_netplay_player_count(model_.get(), 0), 8);
  m().max_players = 1;
  EXPECT_EQ(hux_model_netplay_player_count(model_.get(), 1), 2);
  // An unknown error code gives null, and a known code gives a message for the player.
  EXPECT_EQ(hux_netplay_start_error_text("other", 0), nullptr);
  EXPECT_NE(std::strstr(hux_netplay_start_error_text("relay_unavailable", 1), "no connection"), nullptr);
}

}  // namespace

}  // namespace settings_ops_test
