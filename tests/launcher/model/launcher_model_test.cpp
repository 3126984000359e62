// Building the launcher model: the config's values copied with their
// defaults, the settings brought into range, the first labels, and the
// toolchain check that must not hold up the first frame.
#include "launcher/model/launcher_model.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "launcher/model/platform_profile.h"
#include "tests/support/wait_until.h"

namespace launcher_model_test {

namespace {

// A model is tens of KiB: keep it off the test's stack.
struct Built {
  // `make_unique` value-initializes the model on the heap. Moving a `Built` moves only the
  // pointer, so the model keeps its address.
  std::unique_ptr<LauncherModel> model = std::make_unique<LauncherModel>();
  // These two operators let tests write `m->field` and `*m` as if `Built` were the model pointer
  // itself.
  LauncherModel* operator->() { return model.get(); }
  LauncherModel& operator*() { return *model; }
};

// The SNES console part is applied first, and then the title and player count are overwritten. Two
// players is also the SNES profile's cap, so nothing is clamped by default.
LauncherConfig snes_config(void) {
  LauncherConfig c{};
  hux_config_apply_platform("snes", &c);
  c.title = "Fablewick";
  c.max_players = 2;
  return c;
}

// Config, settings and ROM may each be null. The first test passes null for all three to see the
// model's own defaults.
Built build(const LauncherConfig* c, const LauncherSettings* s, const char* rom = nullptr) {
  Built b;
  hux_model_init(b.model.get(), s, c, rom);
  return b;
}

const char* const kRendererIds[] = {"auto", "opengl", "software"};
const char* const kRendererLabels[] = {"Auto", "OpenGL", "Software"};
const char* const kAspects[] = {"4:3", "8:7", "1:1"};
const int32_t kResolutions[] = {480, 720, 1080};
// Only three entries are given; the other five are zero.
const int32_t kShortcutKeys[8] = {40, 41, 42};
const int32_t kShortcutPads[8] = {7, 8, 9};
// Disc 2 has an empty path, which is what ends the disc count at one in the disc case.
const LauncherDiscRow kDiscs[] = {{1, "Disc 1", "d1.cue"}, {2, "Disc 2", ""}, {3, "Disc 3", "d3.cue"}};
const char* const kViews[] = {"Small", "Large"};

// This stub always reports success; the tests only compare its address.
int prepare_ok(const char*, char*, size_t, char*, size_t) { return 1; }

// With no config and no settings, the model falls back to the SNES profile. With no managed
// toolchain, the toolchain step starts done and OK.
TEST(LauncherModelInit, WithoutAConfig) {
  Built m = build(nullptr, nullptr);
  EXPECT_STREQ(m->title, "Unknown Game");
  EXPECT_STREQ(m->region_label, "");
  EXPECT_STREQ(m->media_noun, "ROM");
  EXPECT_EQ(m->max_players, 2);
  EXPECT_EQ(m->page, kPageDashboard);
  EXPECT_EQ(m->launch_result, kLaunchRunning);
  EXPECT_EQ(m->pad_code_index, -1);
  EXPECT_STREQ(m->profile->id, "snes");
  EXPECT_EQ(m->toolchain_step_done, 1);
  EXPECT_EQ(m->toolchain_ok, 1);
  EXPECT_FLOAT_EQ(m->job_progress, -1.0f);
  EXPECT_EQ(m->selected_lobby, -1);
  EXPECT_STREQ(m->host_port, "7777");
  EXPECT_STREQ(m->advertised_ip, "Detecting...");
}

// Each case edits a fresh SNES config and a base settings block, builds a model, and checks the
// fields it expects to be brought into range. After every case, `max_players` must lie between 1
// and the chosen profile's cap.
TEST(LauncherModelInit, ClampsAndDefaults) {
  struct Case {
    const char* what;
    std::function<void(LauncherConfig&, LauncherSettings&)> setup;
    std::function<void(const LauncherModel&)> check;
  } cases[] = {
      {"no players given", [](auto& c, auto&) { c.max_players = 0; }, [](auto& m) { EXPECT_EQ(m.max_players, 2); }},
      {"the SNES profile caps four players to two", [](auto& c, auto&) { c.max_players = 4; },
       [](auto& m) { EXPECT_EQ(m.max_players, 2); }},
      {"twelve players become eight",
       [](auto& c, auto&) {
         // The PlayStation console part replaces the SNES one, so the player cap comes from that
         // profile: 12 is expected to become 8.
         hux_config_apply_platform("psx", &c);
         c.max_players = 12;
       },
       [](auto& m) { EXPECT_EQ(m.max_players, 8); }},
      {"rewind depth 75", [](auto&, auto& s) { s.rewind_depth = 75; },
       [](auto& m) { EXPECT_EQ(m.settings.rewind_depth, 50); }},
      {"rewind depth 150 stays", [](auto&, auto& s) { s.rewind_depth = 150; },
       [](auto& m) { EXPECT_EQ(m.settings.rewind_depth, 150); }},
      {"rewind interval 5", [](auto&, auto& s) { s.rewind_interval = 5; },
       [](auto& m) { EXPECT_EQ(m.settings.rewind_interval, 15); }},
      {"rewind interval 30 is not offered", [](auto&, auto& s) { s.rewind_interval = 30; },
       [](auto& m) { EXPECT_EQ(m.settings.rewind_interval, 15); }},
      {"rewind interval 12 stays", [](auto&, auto& s) { s.rewind_interval = 12; },
       [](auto& m) { EXPECT_EQ(m.settings.rewind_interval, 12); }},
      {"renderer name matching no id",
       [](auto& c, auto& s) {
         // The name `vulkan` matches none of the three ids. Both the index (given as 2) and the
         // name are expected to fall back to the first id, `auto`.
         c.renderer_offered = 1;
         c.renderer_ids = kRendererIds;
         c.renderer_labels = kRendererLabels;
         c.renderer_count = 3;
         std::snprintf(s.renderer_name, sizeof s.renderer_name, "vulkan");
         s.renderer_index = 2;
       },
       [](auto& m) {
         EXPECT_EQ(m.settings.renderer_index, 0);
         EXPECT_STREQ(m.settings.renderer_name, "auto");
       }},
      {"renderer name matching an id",
       [](auto& c, auto& s) {
         // Only the name is set here. `software` is the third id, so the index is expected to be
         // derived as 2.
         c.renderer_offered = 1;
         c.renderer_ids = kRendererIds;
         c.renderer_count = 3;
         std::snprintf(s.renderer_name, sizeof s.renderer_name, "software");
       },
       [](auto& m) { EXPECT_EQ(m.settings.renderer_index, 2); }},
      {"renderer choice not offered is left",
       [](auto& c, auto& s) {
         // `renderer_offered` stays 0, so the out-of-range index 7 is expected to pass through
         // untouched.
         c.renderer_labels = kRendererLabels;
         c.renderer_count = 3;
         s.renderer_index = 7;
       },
       [](auto& m) { EXPECT_EQ(m.settings.renderer_index, 7); }},
      {"renderer labels only, index out of range",
       [](auto& c, auto& s) {
         // The choice is offered with three labels but no ids, and index 7 is expected to become
         // 1.
         c.renderer_offered = 1;
         c.renderer_labels = kRendererLabels;
         c.renderer_count = 3;
         s.renderer_index = 7;
       },
       [](auto& m) { EXPECT_EQ(m.settings.renderer_index, 1); }},
      {"aspect mask 101: 1 falls to 0",
       [](auto& c, auto& s) {
         // Mask 0b101 allows aspects 0 and 2. Aspect 1 is not in the mask, so it is expected to
         // fall to 0, while 2 stays.
         c.aspect_mask = 0b101;
         s.display_aspect = 1;
       },
       [](auto& m) { EXPECT_EQ(m.settings.display_aspect, 0); }},
      {"aspect mask 101: 2 stays",
       [](auto& c, auto& s) {
         c.aspect_mask = 0b101;
         s.display_aspect = 2;
       },
       [](auto& m) { EXPECT_EQ(m.settings.display_aspect, 2); }},
      {"aspect mask, value above 2",
       [](auto& c, auto& s) {
         // Mask 0b011 allows aspects 0 and 1. The value 9 is expected to become 1, the highest bit
         // set in the mask.
         c.aspect_mask = 0b011;
         s.display_aspect = 9;
       },
       [](auto& m) { EXPECT_EQ(m.settings.display_aspect, 1); }},
      {"aspect choices clamp",
       [](auto& c, auto& s) {
         // With three listed choices, 5 is expected to clamp to the last index, 2.
         c.aspect_choices = kAspects;
         c.aspect_choice_count = 3;
         s.display_aspect = 5;
       },
       [](auto& m) { EXPECT_EQ(m.settings.display_aspect, 2); }},
      {"window width",
       [](auto& c, auto& s) {
         // When the window size is offered, a width of 1000 is expected to become 960.
         c.window_size_offered = 1;
         s.display_width = 1000;
       },
       [](auto& m) { EXPECT_EQ(m.settings.display_width, 960); }},
      {"window width not offered is left", [](auto&, auto& s) { s.display_width = 1000; },
       [](auto& m) { EXPECT_EQ(m.settings.display_width, 1000); }},
      {"resolution scale and list",
       [](auto& c, auto& s) {
         // The renderer labels stand in as resolution labels; only the count and the values matter
         // here. A scale of 0 is expected to become 1. The resolution 600 is not among
         // 480/720/1080, so it is expected to become the first value, 480.
         c.resolution_offered = 1;
         c.resolution_labels = kRendererLabels;
         c.resolution_values = kResolutions;
         c.resolution_count = 3;
         s.resolution_scale = 0;
         s.internal_resolution = 600;
       },
       [](auto& m) {
         EXPECT_EQ(m.settings.resolution_scale, 1);
         EXPECT_EQ(m.settings.internal_resolution, 480);
       }},
      {"FMV filter, refresh target, sync",
       [](auto& c, auto& s) {
         // The chained assignment offers all three options at once. The expected results are:
         // filter 9 becomes 4, refresh target 100 becomes 0, and sync mode 0 becomes 1.
         c.fmv_filter_offered = c.present_target_offered = c.vsync_offered = 1;
         s.fmv_filter = 9;
         s.refresh_target = 100;
         s.vsync_mode = 0;
       },
       [](auto& m) {
         EXPECT_EQ(m.settings.fmv_filter, 4);
         EXPECT_EQ(m.settings.refresh_target, 0);
         EXPECT_EQ(m.settings.vsync_mode, 1);
       }},
      {"deadzone cut to steps of 5 and copied to seat 2",
       [](auto& c, auto& s) {
         // 37 is expected to become 35, and seat 2's 90 is expected to be overwritten with seat
         // 1's 35.
         c.deadzone_offered = 1;
         s.deadzone[0] = 37;
         s.deadzone[1] = 90;
       },
       [](auto& m) {
         EXPECT_EQ(m.settings.deadzone[0], 35);
         EXPECT_EQ(m.settings.deadzone[1], 35);
       }},
      {"deadzone above 50",
       [](auto& c, auto& s) {
         // 80 is expected to be cut to 50.
         c.deadzone_offered = 1;
         s.deadzone[0] = 80;
       },
       [](auto& m) { EXPECT_EQ(m.settings.deadzone[0], 50); }},
      {"mouse block reset",
       [](auto& c, auto& s) {
         // A sensitivity of 0 is expected to reset the whole mouse block, not just the
         // sensitivity. The seat source, the Y inversion and the button actions are checked as
         // well.
         c.mouse_offered = 1;
         s.mouse_sensitivity = 0;
       },
       [](auto& m) {
         EXPECT_FLOAT_EQ(m.settings.mouse_sensitivity, 0.06f);
         EXPECT_EQ(m.settings.seat_source[0], 1);
         EXPECT_EQ(m.settings.invert_y, 1);
         EXPECT_EQ(m.settings.mouse_button_action[1], 2);
         EXPECT_EQ(m.settings.mouse_button_action[2], -1);
       }},
      {"mouse sensitivity clamp",
       [](auto& c, auto& s) {
         // 0.9 is expected to be capped at 0.5.
         c.mouse_offered = 1;
         s.mouse_sensitivity = 0.9f;
       },
       [](auto& m) { EXPECT_FLOAT_EQ(m.settings.mouse_sensitivity, 0.5f); }},
      {"gyro",
       [](auto& c, auto& s) {
         // A gyro sensitivity of 0 is expected to become 1.0.
         c.gyro_offered = 1;
         s.gyro_sensitivity = 0;
       },
       [](auto& m) { EXPECT_FLOAT_EQ(m.settings.gyro_sensitivity, 1.0f); }},
      {"fast-forward speeds",
       [](auto& c, auto& s) {
         // Min 0, max 1 and scale 5000 are expected to become 2, 2 and 1, and a fast-forward of 0
         // is expected to become 2.
         c.ff_speed_min = 0;
         c.ff_speed_max = 1;
         c.ff_speed_scale = 5000;
         s.fast_forward = 0;
       },
       [](auto& m) {
         EXPECT_EQ(m.ff_speed_min, 2);
         EXPECT_EQ(m.ff_speed_max, 2);
         EXPECT_EQ(m.ff_speed_scale, 1);
         EXPECT_EQ(m.settings.fast_forward, 2);
       }},
      {"fast-forward above the top",
       [](auto& c, auto& s) {
         // 99 is expected to clamp to the maximum of 8, and toggle mode 5 is expected to become 1.
         c.ff_speed_min = 2;
         c.ff_speed_max = 8;
         s.fast_forward = 99;
         s.ff_toggle_mode = 5;
       },
       [](auto& m) {
         EXPECT_EQ(m.settings.fast_forward, 8);
         EXPECT_EQ(m.settings.ff_toggle_mode, 1);
       }},
      {"unbound shortcuts take the host's defaults",
       [](auto& c, auto& s) {
         // Two shortcuts are declared. Slot 0 is unbound (0) and is expected to take the host
         // default 40. Slot 1 keeps its own 77. Slot 2 lies beyond the count and stays 0, even
         // though the default array holds 42 there. With `pad_code_base` 2, `pad_code_index` is
         // expected to be 1.
         c.shortcut_count = 2;
         c.default_shortcut_keys = kShortcutKeys;
         c.default_shortcut_pads = kShortcutPads;
         c.pad_code_base = 2;
         s.shortcut_keys[1] = 77;
       },
       [](auto& m) {
         EXPECT_EQ(m.settings.shortcut_keys[0], 40);
         EXPECT_EQ(m.settings.shortcut_keys[1], 77);
         EXPECT_EQ(m.settings.shortcut_keys[2], 0) << "beyond the shortcut count";
         EXPECT_EQ(m.settings.shortcut_pads[1], 8);
         EXPECT_EQ(m.pad_code_index, 1);
       }},
      {"pad code base beyond the shortcuts",
       [](auto& c, auto&) {
         // With a base of 3 and only two shortcuts, no pad code index is expected (-1).
         c.shortcut_count = 2;
         c.pad_code_base = 3;
       },
       [](auto& m) { EXPECT_EQ(m.pad_code_index, -1); }},
      {"match session cleared, patched ROM forgotten, patch not offered",
       [](auto&, auto& s) {
         // The SNES config does not offer ROM patching, so the patch switch and both paths are
         // expected to be cleared. Any stored match session is expected to be zeroed.
         s.match_session.valid = 1;
         s.match_session.session_id = 9;
         s.rom_patch_enabled = 1;
         std::snprintf(s.rom_patch_path, sizeof s.rom_patch_path, "fix.bps");
         std::snprintf(s.patched_source_path, sizeof s.patched_source_path, "game.sfc");
       },
       [](auto& m) {
         EXPECT_EQ(m.settings.match_session.valid, 0u);
         EXPECT_EQ(m.settings.match_session.session_id, 0u);
         EXPECT_EQ(m.settings.rom_patch_enabled, 0);
         EXPECT_STREQ(m.settings.rom_patch_path, "");
         EXPECT_STREQ(m.settings.patched_source_path, "");
       }},
      {"patch switched on without a file",
       [](auto& c, auto& s) {
         // Patching is offered, but with no patch path the switch is expected to turn off.
         c.rom_patch_offered = 1;
         s.rom_patch_enabled = 1;
       },
       [](auto& m) { EXPECT_EQ(m.settings.rom_patch_enabled, 0); }},
      {"sharp filter gives way to linear filtering",
       [](auto& c, auto& s) {
         // A linear filtering value of 3 is expected to become 1, and the sharp fractional flag is
         // expected to be dropped to 0.
         c.scaling_filter_offered = 1;
         s.linear_filtering = 3;
         s.sharp_fractional = 1;
       },
       [](auto& m) {
         EXPECT_EQ(m.settings.linear_filtering, 1);
         EXPECT_EQ(m.settings.sharp_fractional, 0);
       }},
      {"run-ahead",
       [](auto& c, auto& s) {
         // A run-ahead of 9 is expected to become 4.
         c.run_ahead_offered = 1;
         s.run_ahead = 9;
       },
       [](auto& m) { EXPECT_EQ(m.settings.run_ahead, 4); }},
      {"aspect lock only where the host locks it", [](auto&, auto& s) { s.aspect_lock = 5; },
       [](auto& m) { EXPECT_EQ(m.settings.aspect_lock, 0); }},
      {"memory-card switches",
       [](auto&, auto& s) {
         // A first switch of 0 is expected to become 1, and a second switch of -1 is expected to
         // become 0.
         s.memcard_enabled[0] = 0;
         s.memcard_enabled[1] = -1;
       },
       [](auto& m) {
         EXPECT_EQ(m.settings.memcard_enabled[0], 1);
         EXPECT_EQ(m.settings.memcard_enabled[1], 0);
       }},
      {"controller types from the profile",
       [](auto& c, auto& s) {
         // The Genesis profile is applied. Type 5 on seat 1 is expected to fall back to 0, while
         // type 1 on seat 2 stays.
         hux_config_apply_platform("genesis", &c);
         s.controller_type[0] = 5;
         s.controller_type[1] = 1;
       },
       [](auto& m) {
         EXPECT_EQ(m.settings.controller_type[0], 0);
         EXPECT_EQ(m.settings.controller_type[1], 1);
       }},
      {"discs counted up to the first without a path",
       [](auto& c, auto& s) {
         // Counting stops at Disc 2, whose path is empty, so only one disc counts. Disc number 5
         // is then expected to map to index 0.
         c.disc_set = kDiscs;
         c.disc_set_count = 3;
         s.disc_number = 5;
       },
       [](auto& m) {
         EXPECT_EQ(m.disc_count, 1);
         EXPECT_EQ(m.disc_index, 0);
       }},
      {"netplay sizes need netplay",
       [](auto& c, auto& s) {
         // This config does not offer netplay, so the view list is expected to be dropped and the
         // list index reset to 0.
         c.netplay_view_labels = kViews;
         c.netplay_view_count = 2;
         s.netplay_list_index = 1;
       },
       [](auto& m) {
         EXPECT_EQ(m.netplay_view_count, 0);
         EXPECT_EQ(m.settings.netplay_list_index, 0);
       }},
      {"setup hooks need the setup pipeline", [](auto& c, auto&) { c.prepare_fn = prepare_ok; },
       [](auto& m) {
         // Without `codegen_present`, the prepare hook is expected to be dropped and no setup jobs
         // offered.
         EXPECT_EQ(m.prepare_fn, nullptr);
         EXPECT_EQ(m.setup_jobs_available, 0);
       }},
      {"setup hooks with the setup pipeline",
       [](auto& c, auto&) {
         // With `codegen_present` and `force_setup`, the hook is expected to be kept and setup to
         // start active.
         c.prepare_fn = prepare_ok;
         c.codegen_present = 1;
         c.force_setup = 1;
       },
       [](auto& m) {
         EXPECT_EQ(m.prepare_fn, prepare_ok);
         EXPECT_EQ(m.setup_active, 1);
       }},
      {"player name gives the lobby name",
       [](auto&, auto& s) { std::snprintf(s.player_name, sizeof s.player_name, "Ada"); },
       [](auto& m) {
         // The lobby name is expected to be derived from the player name, e.g. "Ada" gives "Ada's
         // Lobby".
         EXPECT_STREQ(m.player_name_edit, "Ada");
         EXPECT_STREQ(m.lobby_name, "Ada's Lobby");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Config and settings are rebuilt for every case, so one case's edits cannot leak into the
    // next. Rewind depth 100 and interval 4 give the cases that do not touch rewind a base that is
    // expected to stay as it is.
    LauncherConfig config = snes_config();
    LauncherSettings settings{};
    settings.rewind_depth = 100;
    settings.rewind_interval = 4;
    c.setup(config, settings);
    Built m = build(&config, &settings);
    c.check(*m);
    // This range check on `max_players` holds for every case, whatever the case itself checks.
    EXPECT_GE(m->max_players, 1);
    EXPECT_LE(m->max_players, m->profile->max_players);
  }
}

// This test checks that the title, region, battery save and ROM path come through, that the volume
// is kept, and what the first key labels read for player 1.
TEST(LauncherModelInit, IdentityContentAndLabels) {
  LauncherConfig c = snes_config();
  c.region_label = "(USA)";
  c.battery_save_path = "saves/save.srm";
  LauncherSettings s{};
  s.volume = 70;
  Built m = build(&c, &s, "roms/Fablewick.sfc");
  EXPECT_STREQ(m->title, "Fablewick");
  EXPECT_STREQ(m->region_label, "(USA)");
  EXPECT_EQ(m->has_battery_save, 1);
  EXPECT_EQ(m->content_selected, 1);
  EXPECT_STREQ(m->content_path, "roms/Fablewick.sfc");
  EXPECT_EQ(m->settings.volume, 70);
  // These are the expected keyboard labels for player 1's twelve SNES actions, in profile order.
  // Player 1's second key slot and pad labels, action 12, player 2, and the first hotkey show no
  // binding.
  const char* const want[12] = {"Up", "Down", "Left", "Right", "X", "Z", "S", "A", "D", "C", "Enter", "RShift"};
  for (int a = 0; a < 12; a++) {
    EXPECT_STREQ(m->key_label[0][a], want[a]);
    EXPECT_STREQ(m->key2_label[0][a], "(unbound)");
    EXPECT_STREQ(m->pad_label[0][a], "(unbound)");
  }
  EXPECT_STREQ(m->key_label[0][12], "(unbound)");
  EXPECT_STREQ(m->key_label[1][0], "(unbound)");
  EXPECT_STREQ(m->hotkey_label[0], "");
}

// ---- The toolchain check ------------------------------------------------------------------

std::atomic<bool> g_release{false};
std::atomic<int> g_slow_answers{0};  // slow_update calls that have returned
// Read by `usable()`. Each case sets it, and the test resets it to 1 afterwards so later tests see
// a usable toolchain.
int g_usable = 1;
int usable(void) { return g_usable; }
const char* missing_text(void) { return "The portable toolchain is missing."; }
// Writes the installed and latest versions and returns 1, which the tests expect to mean an update
// is offered.
int update_available(char* installed, size_t, char* latest, size_t) {
  std::snprintf(installed, 64, "1.2");
  std::snprintf(latest, 64, "1.3");
  return 1;
}
// Writes only the installed version and returns 0, which the tests expect to mean no update.
int up_to_date(char* installed, size_t, char*, size_t) {
  std::snprintf(installed, 64, "1.3");
  return 0;
}
// Blocks, polling every 5 ms, until `g_release` is set. It then answers as `update_available` does
// and counts its answer, so a test can tell when an abandoned check has finished.
int slow_update(char* installed, size_t size, char* latest, size_t latest_size) {
  while (!g_release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const int answer = update_available(installed, size, latest, latest_size);
  g_slow_answers++;
  return answer;
}

// The model's wait for the check for as long as the object lives: a loaded
// machine may start the check's thread later than the 250 ms the model
// waits, so a test of what an answer within the wait does makes it long.
struct CheckWait {
  int before;
  // The setter returns the previous wait. The constructor keeps it so the destructor can restore
  // it for later tests.
  explicit CheckWait(int ms) : before(hux_model_set_toolchain_check_wait_ms(ms)) {}
  ~CheckWait() { hux_model_set_toolchain_check_wait_ms(before); }
};

// The config that hands the toolchain to the model: code generation present, the toolchain
// managed, and all three hooks set. Only the update check differs between callers.
LauncherConfig managed_config(HuxToolchainCheckFn check) {
  LauncherConfig c = snes_config();
  c.codegen_present = 1;
  c.toolchain_managed = 1;
  c.toolchain_usable_fn = usable;
  c.toolchain_missing_text_fn = missing_text;
  c.toolchain_check_update_fn = check;
  return c;
}

// Each check here answers at once and within the lengthened wait, so the model is expected to be
// built with the answer already taken and nothing pending.
TEST(LauncherModelToolchain, AnswersThatComeAtOnce) {
  struct Case {
    const char* what;
    int usable;
    HuxToolchainCheckFn check;
    int step_done;
    int update;
    const char* installed;
    const char* error;  // what is missing, shown as a problem
  } cases[] = {
      {"an update keeps the toolchain step open", 1, update_available, 0, 1, "1.2", ""},
      {"up to date", 1, up_to_date, 1, 0, "1.3", ""},
      {"unusable, with no content the setup waits for it", 0, up_to_date, 0, 0, "",
       "The portable toolchain is missing."},
  };
  // The wait is lengthened for this whole test, because every case relies on the answer arriving
  // within the wait.
  const CheckWait patient(kWaitPatienceMs);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_usable = c.usable;
    LauncherConfig config = managed_config(c.check);
    Built m = build(&config, nullptr);
    // The rows of the table are expected as follows. An update keeps the step open (0). Up to date
    // closes it (1). An unusable toolchain leaves the step open with `toolchain_ok` 0, no
    // installed version, and the missing text as the error.
    EXPECT_EQ(m->toolchain_check_pending, 0);
    EXPECT_EQ(m->toolchain_ok, c.usable);
    EXPECT_EQ(m->toolchain_step_done, c.step_done);
    EXPECT_EQ(m->toolchain_update_available, c.update);
    EXPECT_STREQ(m->toolchain_installed_version, c.installed);
    EXPECT_STREQ(m->job_error, c.error);
    EXPECT_STREQ(m->job_status, "");
  }
  // Puts the global back so the next test starts with a usable toolchain.
  g_usable = 1;
}

// The check blocks until it is released, so the build is expected to return well inside 5 s with
// the check still pending. Meanwhile the status shows the checking text, and the step counts as
// done and OK.
TEST(LauncherModelToolchain, ASlowCheckDoesNotHoldUpTheFirstFrame) {
  g_release = false;
  LauncherConfig config = managed_config(slow_update);
  const auto start = std::chrono::steady_clock::now();
  Built m = build(&config, nullptr, "game.sfc");
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_LT(waited, std::chrono::seconds(5)) << "the model was built while the check still ran";
  EXPECT_EQ(m->toolchain_check_pending, 1);
  EXPECT_STREQ(m->job_status, kToolchainCheckingText);
  EXPECT_EQ(m->toolchain_step_done, 1);
  EXPECT_EQ(m->toolchain_ok, 1);

  // Polling before the release must leave the check pending.
  hux_model_poll_toolchain_check(m.model.get());
  EXPECT_EQ(m->toolchain_check_pending, 1) << "no answer yet";

  g_release = true;
  // Polls until the pending flag clears. The taken answer is expected to offer an update, reopen
  // the step (0) and clear the status.
  EXPECT_TRUE(wait_until([&] {
    hux_model_poll_toolchain_check(m.model.get());
    return !m->toolchain_check_pending;
  }));
  EXPECT_EQ(m->toolchain_update_available, 1);
  EXPECT_STREQ(m->toolchain_latest_version, "1.3");
  EXPECT_EQ(m->toolchain_step_done, 0);
  EXPECT_STREQ(m->job_status, "");
}

// The first model's check is still blocked when a second model is built. After that, the first
// model is expected to stop waiting and drop the older check's answer.
TEST(LauncherModelToolchain, ANewerRunForgetsAnOlderCheck) {
  g_release = false;
  // The current count of slow answers, so the end of the test can wait for this test's own slow
  // check.
  const int answered = g_slow_answers;
  LauncherConfig config = managed_config(slow_update);
  Built first = build(&config, nullptr);
  ASSERT_EQ(first->toolchain_check_pending, 1);
  LauncherConfig quick = managed_config(up_to_date);
  Built second = build(&quick, nullptr);
  g_release = true;
  // This poll runs straight after the release, before the slow check can answer. The pending flag
  // is still expected to be 0, with no update taken.
  hux_model_poll_toolchain_check(first.model.get());
  EXPECT_EQ(first->toolchain_check_pending, 0);
  EXPECT_EQ(first->toolchain_update_available, 0) << "the old run's answer is not taken";
  EXPECT_STREQ(first->job_status, "");
  // The old check answers before the hooks' globals change again.
  EXPECT_TRUE(wait_until([&] { return g_slow_answers > answered; }));
}

}  // namespace

}  // namespace launcher_model_test
