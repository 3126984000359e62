// Key events through the key map into the command words and the host's
// commands, gamepad buttons through the pad map, the stick and trigger rules
// and the pad gestures. No SDL subsystem is started here; gamepads that come
// and go are in input_pad_test.cpp.
#include "host/input/input.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/apu/dsp.h"
#include "host/app/main_loop.h"
#include "host/audio/audio_stream.h"
#include "host/config/config.h"
#include "host/config/keymap.h"
#include "host/saves/runahead.h"
#include "host/saves/savestate.h"
#include "host/saves/statemenu.h"
#include "host/video/osd.h"
#include "host/video/output.h"
#include "host/video/output_gl.h"
#include "runtime/frame_driver.h"
#include "tests/host/config/config_fixture.h"
#include "tests/support/held_child.h"
#include "tests/support/runtime/runtime_console.h"

namespace input_test {

namespace {

// One key press or release as the host sees it; mod holds SDL modifier bits such as KMOD_LSHIFT,
// and a case must set them to match the keys it holds down.
struct KeyEvent {
  SDL_Keycode key;
  uint16_t mod;
  bool down;
};

// What a run of key events leaves behind.
struct Outcome {
  // As a worked number, player 2's Up (0x010 for player 1) becomes 0x010 << 12 = 0x010000.
  uint32_t command = 0;  // players 1 and 2, player 2 << 12
  uint16_t player3 = 0;
  bool turbo = false;
  bool paused = false;
  bool state_menu = false;
  bool rewind = false;
  int volume = 100;
  uint8_t new_renderer = 0;
  bool fps = false;
  std::string toast = "";  // the note on the picture, "" for none
  bool operator==(const Outcome&) const = default;
};

// Lets gtest print both sides of a failed Outcome comparison; snprintf cuts a toast too long for
// the 300-byte buffer rather than overrun it.
std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  char text[300];
  std::snprintf(text, sizeof text,
                "{command %06x, player3 %03x, turbo %d, paused %d, menu %d, rewind %d, volume %d, renderer %d, fps %d, "
                "toast \"%s\"}",
                o.command, o.player3, o.turbo, o.paused, o.state_menu, o.rewind, o.volume, o.new_renderer, o.fps,
                o.toast.c_str());
  return os << text;
}

// Reads the outcome back from the host's globals; the toast text counts only while toast_active is
// set, so old text left in the buffer reads as "".
Outcome current_outcome(void) {
  Outcome o;
  o.command = g_pad_words.command;
  o.player3 = g_pad_words.command_more[0];
  o.turbo = g_host_flags.turbo;
  o.paused = g_host_flags.paused;
  o.state_menu = g_host_flags.want_state_menu;
  o.rewind = g_host_flags.want_rewind;
  o.volume = g_config.Volume;
  o.new_renderer = g_config.NewRenderer;
  o.fps = g_osd.fps_visible;
  if (g_osd.toast_active) o.toast = g_osd.toast_text;
  return o;
}

// Routes a down event to host_handle_key_down and an up event to host_handle_key_up, with the key
// code widened to uint32_t.
void send(const KeyEvent& e) {
  if (e.down) host_handle_key_down(uint32_t(e.key), e.mod, true);
  else host_handle_key_up(uint32_t(e.key), e.mod);
}

// Builds on ConfigTest's config file handling and puts the input, flags, on-screen display and
// output state back to rest before and after each test.
class InputTest : public ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    reset_host();
  }
  void TearDown() override {
    reset_host();
    g_config.Volume = 100;  // the mix factor is process-wide: back to unity
    audio_update_volume_factor();
    ConfigTest::TearDown();
  }
  // Clears every piece of host state a key or pad event can touch, so state from one table case
  // cannot leak into the next.
  void reset_host() {
    host_input_reset();
    g_host_flags = HostFlags{};
    osd_reset();
    host_output_reset();
    // runahead_set_frames logs a "[runahead]" line to standard error, so the capture swallows it
    // here.
    testing::internal::CaptureStderr();
    runahead_set_frames(0);
    testing::internal::GetCapturedStderr();
  }
  // config.ini with these [KeyMap] and [GamepadMap] lines, then the defaults.
  void bindings(const std::string& keymap, const std::string& padmap = "") {
    load("[KeyMap]\n" + keymap + "\n[GamepadMap]\n" + padmap + "\n");
    // Any complaint from the config loader fails the test. Because this ASSERT sits inside a
    // helper, it returns only from bindings and the caller keeps running.
    ASSERT_EQ(take_messages(), "");
  }
};

// These are the left-hand modifier bits, passed as the mod of a KeyEvent to act as a held
// modifier.
constexpr uint16_t kShift = KMOD_LSHIFT;
constexpr uint16_t kCtrl = KMOD_LCTRL;
constexpr uint16_t kAlt = KMOD_LALT;

// The Controls row an older config.ini may have in [KeyMap]: the keys a
// new keybinds.ini holds, for player 1.
constexpr const char kControls[] = "Controls = Up, Down, Left, Right, Right Shift, Return, X, Z, S, A, C, V";

TEST_F(InputTest, KeyEventsReachCommandWordsAndHostCommands) {
  // Worked example for the volume case: the + press stays at the cap of 100, the first - press
  // gives 95, the release does nothing, and the second - press gives 90. For the renderer case,
  // the first R sets NewRenderer to 1 and prints "optimized", and the second sets it back to 0 and
  // prints "reference".
  struct Case {
    const char* name;
    const char* keymap;
    std::vector<KeyEvent> events;
    Outcome want;
    const char* out;  // standard output
  } cases[] = {
      {"arrow held", kControls, {{SDLK_UP, 0, true}}, {.command = 0x010}, ""},
      {"arrow pressed and released", kControls, {{SDLK_UP, 0, true}, {SDLK_UP, 0, false}}, {}, ""},
      {"no controller keys of its own", "", {{SDLK_UP, 0, true}, {SDLK_x, 0, true}}, {}, ""},
      {"player 1's keys from a Controls row",
       kControls,
       {{SDLK_RETURN, 0, true},
        {SDLK_x, 0, true},
        {SDLK_z, 0, true},
        {SDLK_s, 0, true},
        {SDLK_a, 0, true},
        {SDLK_c, 0, true},
        {SDLK_v, 0, true},
        {SDLK_RSHIFT, KMOD_RSHIFT, true},
        {SDLK_RIGHT, KMOD_RSHIFT, false}},  // a release of a key not held changes nothing
       {.command = 0xF0F},
       ""},
      {"players 2 and 3 from their rows",
       "ControlsP2 = Y, H\nControlsP3 = U, J",
       {{SDLK_y, 0, true}, {SDLK_j, 0, true}, {SDLK_u, 0, true}, {SDLK_u, 0, false}},
       {.command = 0x010000, .player3 = 0x020},
       ""},
      {"turbo while held", "", {{SDLK_TAB, 0, true}}, {.turbo = true}, ""},
      {"turbo released", "", {{SDLK_TAB, 0, true}, {SDLK_TAB, 0, false}}, {}, ""},
      {"turbo released while Shift is held",
       "",
       {{SDLK_TAB, 0, true}, {SDLK_LSHIFT, kShift, true}, {SDLK_TAB, kShift, false}},
       {},
       ""},
      {"arrow released while Ctrl is held",
       kControls,
       {{SDLK_UP, 0, true}, {SDLK_LCTRL, kCtrl, true}, {SDLK_UP, kCtrl, true}, {SDLK_UP, kCtrl, false}},
       {},
       ""},
      {"p pauses", "", {{SDLK_p, 0, true}, {SDLK_p, 0, false}}, {.paused = true}, ""},
      {"both pause keys toggle one pause",
       "",
       {{SDLK_p, 0, true}, {SDLK_p, 0, false}, {SDLK_p, kShift, true}, {SDLK_p, kShift, false}},
       {},
       ""},
      {"overlay requests", "", {{SDLK_F11, 0, true}, {SDLK_F12, 0, true}}, {.state_menu = true, .rewind = true}, ""},
      {"host commands act on press only", "", {{SDLK_F11, 0, false}}, {}, ""},
      {"volume steps by five and stops at 100",
       "",
       {{SDLK_KP_PLUS, 0, true}, {SDLK_KP_MINUS, 0, true}, {SDLK_KP_MINUS, 0, false}, {SDLK_KP_MINUS, 0, true}},
       {.volume = 90},
       ""},
      {"renderer toggle", "", {{SDLK_r, 0, true}}, {.new_renderer = 1, .toast = "PPU renderer: optimized"},
       "PPU renderer: optimized\n"},
      {"renderer toggled back", "", {{SDLK_r, 0, true}, {SDLK_r, 0, false}, {SDLK_r, 0, true}},
       {.toast = "PPU renderer: reference"}, "PPU renderer: optimized\nPPU renderer: reference\n"},
      {"widescreen hotkey only explains, pointing at no Mods page in a build without mods",
       "",
       {{SDLK_w, kAlt, true}},
       {.toast = "Widescreen: no switch here"},
       "Widescreen is a per-title presentation setting; this build has no switch for it.\n"},
      {"frame rate display", "", {{SDLK_f, 0, true}}, {.fps = true}, ""},
      {"a plain binding does not fire with Ctrl", "", {{SDLK_x, kCtrl, true}}, {}, ""},
      {"an unbound key", "", {{SDLK_q, 0, true}, {SDLK_q, 0, false}}, {}, ""},
      {"a rebound hotkey drops its default key", "Turbo = Q", {{SDLK_TAB, 0, true}, {SDLK_q, 0, true}},
       {.turbo = true}, ""},
  };
  // Each case starts from fresh config and host state, so the held keys and toggles of one case
  // cannot show in another.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    config_reset_state();
    reset_host();
    bindings(c.keymap);
    // Standard output is captured because the renderer and widescreen hotkeys print their notes
    // there as well as in the toast.
    testing::internal::CaptureStdout();
    for (const KeyEvent& e : c.events) send(e);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
    EXPECT_EQ(current_outcome(), c.want);
  }
}

// The notes of Alt+W and R go to standard output, which the program buffers
// fully (4,096 bytes): each reaches the stream as it is printed. A child
// process with such a buffer on a pipe presses the hotkeys one at a time;
// the pipe is read after each press while the child waits, alive, to be let
// go (its end skips the buffers' flush at exit).
TEST_F(InputTest, HotkeyNotesReachStandardOutputAtOnce) {
  // A command to dispatch in the child and the exact text that press must put on the pipe.
  struct Note {
    uint32_t command;
    const char* text;
  };
  const Note kNotes[] = {
      {kCmdToggleWidescreen, "Widescreen is a per-title presentation setting; this build has no switch for it.\n"},
      {kCmdToggleRenderer, "PPU renderer: optimized\n"},
      {kCmdToggleRenderer, "PPU renderer: reference\n"},
  };
  HeldChild held;
  // start returns 0 in the child, the child's pid in the parent, and a negative value on failure.
  const pid_t child = held.start(stdout);
  ASSERT_GE(child, 0);
  if (child == 0) {
    for (const Note& n : kNotes) {
      // The true flag marks a press; each note must then sit on the pipe before the child pauses.
      host_dispatch_command(n.command, true);
      // The child blocks here until the parent calls go_on, so anything not yet on the pipe would
      // still be in the child's buffer.
      held.stop("pressed");
    }
    _exit(0);
  }
  for (const Note& n : kNotes) {
    std::string step;
    ASSERT_TRUE(held.next_step(&step)) << "the child stopped";
    // The pipe must hold exactly this note and nothing else, which shows it was written at print
    // time and not left in the buffer.
    EXPECT_EQ(held.output(), n.text) << "what the pipe holds at once";
    ASSERT_TRUE(held.go_on());
  }
  // end returns the wait status, and a clean exit with code 0 means the child ran through every
  // note.
  const int status = held.end();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// No game info is installed in this fixture, so the bound key must not raise the launcher request.
TEST_F(InputTest, OpenLauncherNeedsATitleWithTheInGameLauncher) {
  bindings("OpenLauncher = L");
  send({SDLK_l, 0, true});
  EXPECT_FALSE(g_host_flags.want_ingame_launcher) << "no descriptor: no in-game launcher";
}

// Each press steps RunAhead and the active run-ahead frames together: 0→1→2→3→4→0. Out-of-range
// start values are clamped before the step, so 7 counts as 4 and goes to 0, and -3 counts as 0 and
// goes to 1.
TEST_F(InputTest, RunAheadToggleCyclesThroughFourFramesAndOff) {
  bindings("ToggleRunAhead = N");
  struct Case {
    int32_t start;
    std::vector<int32_t> after;  // RunAhead after each press
  } cases[] = {
      {0, {1, 2, 3, 4, 0, 1}},
      {7, {0, 1}},   // a stored value past what run-ahead uses counts as 4
      {-3, {1, 2}},  // and a negative one as 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    reset_host();
    g_config.RunAhead = c.start;
    testing::internal::CaptureStderr();
    // Stderr is swallowed here so that only the presses' log lines reach the later checks.
    runahead_set_frames(c.start);  // as start-up applies the setting
    testing::internal::GetCapturedStderr();
    for (int32_t want : c.after) {
      testing::internal::CaptureStderr();
      send({SDLK_n, 0, true});
      send({SDLK_n, 0, false});
      const std::string err = testing::internal::GetCapturedStderr();
      EXPECT_EQ(g_config.RunAhead, want);
      EXPECT_EQ(runahead_frames(), want);
      // The log line adds " (off)" only when the count is 0.
      const std::string line = want == 0 ? "[runahead] 0 frame(s) (off)\n" : "[runahead] " + std::to_string(want) + " frame(s)\n";
      EXPECT_NE(err.find(line), std::string::npos) << err;
    }
    // The toggle marks the configuration as changed.
    EXPECT_TRUE(g_host_flags.config_dirty);
  }
}

// A record of every mode handed to set_vsync, in order. It is a global because set_vsync takes a
// plain function and a capturing lambda cannot be passed.
std::vector<int> g_vsync_modes;
void record_vsync(int mode) { g_vsync_modes.push_back(mode); }

TEST_F(InputTest, VsyncAndFrameBlendTogglesApplyAtOnceAndMarkTheConfiguration) {
  bindings("ToggleVSync = V\nToggleFrameBlend = B");
  const OutputOps saved = g_output_ops;
  // An empty OutputOps with only set_vsync hooked, so the toggle reaches no real video backend;
  // the saved table comes back at the end.
  g_output_ops = OutputOps{};
  g_output_ops.set_vsync = record_vsync;
  g_vsync_modes.clear();
  g_config.VSync = 2;  // adaptive counts as on
  send({SDLK_v, 0, true});
  EXPECT_EQ(g_config.VSync, 0);
  send({SDLK_v, 0, true});
  EXPECT_EQ(g_config.VSync, 1);
  // Starting from adaptive (2), the first press turns VSync off (0) and the second turns it on
  // (1), and each is applied at once through set_vsync.
  EXPECT_EQ(g_vsync_modes, (std::vector<int>{0, 1}));
  EXPECT_TRUE(g_host_flags.config_dirty);
  // The GL output also keeps the last toggled mode as an override, which gl_output_reset below
  // clears for later tests.
  EXPECT_TRUE(gl_output_state()->vsync_override_set);
  EXPECT_EQ(gl_output_state()->vsync_override, 1);
  g_output_ops = saved;
  gl_output_reset();  // forgets the override

  // Cleared so that the FrameBlend check below sees only the dirty flag its own press sets.
  g_host_flags.config_dirty = false;
  send({SDLK_b, 0, true});
  EXPECT_EQ(g_config.FrameBlend, 1);
  // Turning frame blending on leaves a history to blend with.
  EXPECT_NE(host_frame_blend_history(), nullptr);
  EXPECT_TRUE(g_host_flags.config_dirty);
  send({SDLK_b, 0, true});
  EXPECT_EQ(g_config.FrameBlend, 0);
}

// Twenty steps of 5 bring 100 to 0, and the last five show the floor holds. One step up gives 5,
// and the mix factor is (5 × 128 + 50) / 100 = 690 / 100 = 6 by integer division. The volume bar
// shows the same value.
TEST_F(InputTest, VolumeStepsReachTheMixAndTheVolumeBar) {
  bindings("");
  for (int i = 0; i < 25; ++i) host_step_volume(-1);
  EXPECT_EQ(g_config.Volume, 0);
  EXPECT_EQ(audio_volume_factor(), 0);
  host_step_volume(1);
  EXPECT_EQ(g_config.Volume, 5);
  EXPECT_EQ(audio_volume_factor(), 6);  // (5 x 128 + 50) / 100
  EXPECT_EQ(g_osd.volume_value, 5);
  EXPECT_TRUE(g_osd.volume_shown);
  EXPECT_TRUE(g_host_flags.config_dirty);
}

TEST_F(InputTest, UnboundIStepsTheAudioInterpolationAndRemembersIt) {
  bindings("");
  const int before = dsp_interpolation_mode();
  dsp_set_interpolation_mode(DSP_INTERP_GAUSSIAN);
  for (int want : {1, 2, 0}) {
    send({SDLK_i, 0, true});
    send({SDLK_i, 0, false});
    EXPECT_EQ(dsp_interpolation_mode(), want);
    EXPECT_EQ(read_text(path("audio_interpolation.txt")), std::to_string(want) + "\n");
    EXPECT_EQ(std::string(g_osd.toast_text), std::string("Audio: ") + dsp_interpolation_mode_name(want));
  }
  // The interpolation mode is process-wide, so the value found at the start is put back.
  dsp_set_interpolation_mode(before);
}

// ---- Gamepad buttons, stick and triggers -----------------------------------------

struct PadPress {
  // player is a zero-based index: 1 is player 2 and 2 is player 3. button is the host's button
  // number, named in the test's enum.
  int player;
  int button;
  bool down;
};

TEST_F(InputTest, PadButtonsReachGamepadWordsThroughThePadMap) {
  // The button numbers host_pad_button takes. The stick buttons are 7 (left) and 8 (right), as the
  // gesture test shows.
  enum : int { kSouth = 0, kEast = 1, kWest = 2, kNorth = 3, kBack = 4, kStart = 6, kLb = 9, kRb = 10,
               kUp = 11, kRight = 14 };
  struct Case {
    const char* name;
    const char* padmap;
    int players;
    std::vector<PadPress> presses;
    uint32_t gamepad;     // players 1 and 2
    uint16_t player3;
    bool turbo;
  } cases[] = {
      {"the default layout",
       "",
       2,
       {{0, kSouth, true}, {0, kEast, true}, {0, kWest, true}, {0, kNorth, true}, {0, kBack, true},
        {0, kStart, true}, {0, kLb, true}, {0, kRb, true}, {0, kUp, true}, {0, kRight, true}},
       0xF9F,  // B A Y X Select Start L R Up Right
       0,
       false},
      {"release", "", 2, {{0, kEast, true}, {0, kEast, false}}, 0, 0, false},
      {"player 2", "", 2, {{1, kEast, true}}, 0x100000, 0, false},
      {"player 3 with four players", "", 4, {{2, kSouth, true}}, 0, 0x001, false},
      {"player 3 beyond the player count has no bindings", "", 2, {{2, kSouth, true}}, 0, 0, false},
      {"a chord fires its command", "Turbo = Lb+A", 2, {{0, kLb, true}, {0, kSouth, true}}, 0x400, 0, true},
      {"the button alone keeps its own binding", "Turbo = Lb+A", 2, {{0, kSouth, true}}, 0x001, 0, false},
      {"a chord's release ends what its press started",
       "Turbo = Lb+A",
       2,
       {{0, kLb, true}, {0, kSouth, true}, {0, kLb, false}, {0, kSouth, false}},
       0,
       0,
       false},
      {"an unchanged button changes nothing", "", 2, {{0, kSouth, true}, {0, kSouth, true}, {0, kSouth, false}}, 0,
       0, false},
  };
  // The player count is set before the bindings load, and it decides whether slot 2 gets any
  // bindings at all.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    config_reset_state();
    reset_host();
    SetPlayerCount(c.players);
    bindings("", c.padmap);
    for (const PadPress& p : c.presses) host_pad_button(host_pad_slot(p.player), p.button, p.down);
    // Player 2's bits sit 12 places up, as with keys: East alone gives 0x100 for player 1 and
    // 0x100000 for player 2. When the Lb+A chord fires, only L (0x400) reaches the word and A is
    // taken by the chord, while A alone gives 0x001.
    EXPECT_EQ(g_pad_words.gamepad, c.gamepad);
    EXPECT_EQ(g_pad_words.gamepad_more[0], c.player3);
    EXPECT_EQ(g_host_flags.turbo, c.turbo);
  }
}

// While an overlay is open, a chord fires no host command, but the plain bit of a held button
// still reaches the pad word.
TEST_F(InputTest, DuringAnOverlayPadButtonsOnlyFeedThePadWords) {
  bindings("", "Turbo = Lb+A");
  g_host_flags.overlay_active = true;
  PadSlot* s = host_pad_slot(0);
  host_pad_button(s, 9, true);
  host_pad_button(s, 0, true);
  EXPECT_FALSE(g_host_flags.turbo);
  EXPECT_EQ(g_pad_words.gamepad, 0x400u);  // L still reaches the pad word
}

// The eight directions are Up 0x10, Down 0x20, Left 0x40 and Right 0x80, with diagonals as ORs
// such as Up+Right 0x90. Around 17° from the x axis is still Right and about 27° is diagonal, so
// the boundary lies between them. The deadzone edge of 3,277 itself counts as outside.
TEST_F(InputTest, LeftStickGivesEightDirectionsOutsideTheDeadzone) {
  bindings("");
  struct Case {
    int x, y;
    uint8_t want;
  } cases[] = {
      {20000, 10000, 0xA0},     // Right+Down
      {0, -20000, 0x10},        // Up
      {0, 20000, 0x20},         // Down
      {-20000, 0, 0x40},        // Left
      {20000, 0, 0x80},         // Right
      {20000, -20000, 0x90},    // Up+Right
      {-20000, -20000, 0x50},   // Up+Left
      {-20000, 20000, 0x60},    // Down+Left
      {30000, -9000, 0x80},     // 17 degrees above the x axis is still Right
      {30000, -15000, 0x90},    // 27 degrees is Up+Right
      {2000, 2000, 0x00},       // inside the deadzone of 3,277
      {3277, 0, 0x80},          // on its edge
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
    // Slot 1 feeds stick[1], and the raw axis values are also kept on the slot.
    PadSlot* s = host_pad_slot(1);
    host_pad_axis(s, SDL_CONTROLLER_AXIS_LEFTX, c.x);
    host_pad_axis(s, SDL_CONTROLLER_AXIS_LEFTY, c.y);
    EXPECT_EQ(g_pad_words.stick[1], c.want);
    EXPECT_EQ(s->stick_x, c.x);
    EXPECT_EQ(s->stick_y, c.y);
  }
  host_pad_axis(host_pad_slot(1), SDL_CONTROLLER_AXIS_RIGHTX, 30000);  // other axes change nothing
  EXPECT_EQ(g_pad_words.stick[1], 0x80);
}

// The trigger holds its state between thresholds. It reads as pressed from 16,000 up, stays held
// down to 12,000, and lets go below that; 15,999 after the release stays off. The right trigger is
// bit 16 of pressed and is bound to Turbo here.
TEST_F(InputTest, TriggersPressAtSixteenThousandAndReleaseBelowTwelveThousand) {
  bindings("", "Turbo = R2");
  PadSlot* s = host_pad_slot(0);
  const struct {
    int value;
    bool held;
  } steps[] = {{15000, false}, {16000, true}, {13000, true}, {12000, true}, {11999, false}, {15999, false}};
  for (const auto& step : steps) {
    host_pad_axis(s, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, step.value);
    EXPECT_EQ((s->pressed >> 16) & 1, step.held ? 1u : 0u) << step.value;
    EXPECT_EQ(g_host_flags.turbo, step.held) << step.value;
  }
  host_pad_axis(s, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 20000);
  // The left trigger sets bit 15 alone, and the right trigger's bit is already clear after 15,999.
  EXPECT_EQ(s->pressed, 1u << 15);
}

// ---- Pad gestures ------------------------------------------------------------------

TEST_F(InputTest, GestureTextsParseOrFallBackToTheDefault) {
  // The text is lower-cased and split on spaces or '+'. Select+R3 parses to pad 0x4 with raw
  // 0x100, and START + l3 to pad 0x8 with raw 0x80. An empty text, a single button, or an unknown
  // name falls back to the default chord, and "none" disables the gesture.
  struct Case {
    const char* text;
    bool enabled;
    uint16_t pad;
    uint32_t raw;
    const char* err;
  } cases[] = {
      {"", true, 0x4, 0x100, ""},
      {"Select+R3", true, 0x4, 0x100, ""},
      {"START + l3", true, 0x8, 0x80, ""},
      {"back r3", true, 0x4, 0x100, ""},
      {"L+R+Select", true, 0xC04, 0, ""},
      {"none", false, 0, 0, "[rewind] pad gesture disabled ([Controller] RewindGesture = none)\n"},
      {"Select", true, 0x4, 0x100, "[rewind] \"select\" is not a usable gesture; using Select+R3\n"},
      {"Select+Foo", true, 0x4, 0x100,
       "[rewind] unknown button \"foo\" in [Controller] RewindGesture\n"
       "[rewind] \"select+foo\" is not a usable gesture; using Select+R3\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Every field starts nonzero, so each expectation proves the parse wrote that field; the latch
    // always comes back 0.
    PadGesture g{0x7, 0x7, 1, 1};
    testing::internal::CaptureStderr();
    host_parse_pad_gesture(&g, c.text, "Select+R3", "rewind", "RewindGesture");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
    EXPECT_EQ(g.enabled, c.enabled ? 1 : 0);
    EXPECT_EQ(g.pad_bits, c.pad);
    EXPECT_EQ(g.raw_bits, c.raw);
    EXPECT_EQ(g.latch, 0);
  }
}

// The return value counts the buttons. Each call overwrites pad rather than adding to it, since
// 0x303 is followed by 0xF0. Spaces, tabs and '+' all separate names.
TEST_F(InputTest, ChordCountsButtonsAndRejectsUnknownNames) {
  uint16_t pad = 0;
  uint32_t raw = 0;
  testing::internal::CaptureStderr();
  EXPECT_EQ(host_parse_button_chord("a+b+x+y", &pad, &raw, "n", "K"), 4);
  EXPECT_EQ(pad, 0x303);
  EXPECT_EQ(host_parse_button_chord("up down+left\tright", &pad, &raw, "n", "K"), 4);
  EXPECT_EQ(pad, 0xF0);
  // An unknown name gives -1. The message quotes it cut to 23 characters.
  EXPECT_EQ(host_parse_button_chord("a+averyveryverylongbuttonname", &pad, &raw, "n", "K"), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[n] unknown button \"averyveryverylongbutton\" in [Controller] K\n");
}

TEST_F(InputTest, GestureFiresOncePerPressAndRearmsOnRelease) {
  bindings("");
  // An empty launcher gesture falls back to its default, the chord that button 7 completes below.
  g_config.LauncherGesture[0] = '\0';
  testing::internal::CaptureStderr();
  host_parse_pad_gestures(true);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  PadSlot* p1 = host_pad_slot(0);
  // Select's bit in the pad word passed to the poll; the stick buttons come from the slot's raw
  // bits, where button 8 is 0x100 and button 7 is 0x80.
  const uint32_t select = 0x4;

  host_poll_pad_gestures(select);  // Select without R3
  EXPECT_FALSE(g_host_flags.want_rewind);
  host_pad_button(p1, 8, true);  // right stick button
  host_poll_pad_gestures(select);
  EXPECT_TRUE(g_host_flags.want_rewind);
  EXPECT_FALSE(g_host_flags.want_ingame_launcher);
  g_host_flags.want_rewind = false;
  // The gesture latches after firing and rearms only once the chord is broken, here by a poll
  // without Select.
  host_poll_pad_gestures(select);  // still held: no second request
  EXPECT_FALSE(g_host_flags.want_rewind);
  host_poll_pad_gestures(0);  // Select let go
  host_poll_pad_gestures(select);
  EXPECT_TRUE(g_host_flags.want_rewind);

  host_pad_button(p1, 8, false);
  host_pad_button(p1, 7, true);  // left stick button: the launcher's chord
  host_poll_pad_gestures(select);
  EXPECT_TRUE(g_host_flags.want_ingame_launcher);

  host_parse_pad_gestures(false);  // no in-game launcher: no launcher gesture
  g_host_flags.want_ingame_launcher = false;
  host_poll_pad_gestures(0);
  host_poll_pad_gestures(select);
  EXPECT_FALSE(g_host_flags.want_ingame_launcher);
}

// ---- Commands on a console ------------------------------------------------------

void no_frame(void) {}

// Installs a title named "input-test", a name the save-slot files use, with 0x2000 bytes of
// battery RAM, so the reset and save-state commands have a console to act on.
class InputConsoleTest : public InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    TestConsoleOptions options;
    options.sram_size = 0x2000;
    console_ = make_runtime_test_console(options);
    info_.name = "input-test";
    // A frame entry that does nothing; these tests never run a frame.
    info_.frame_entry = no_frame;
    recomp_install_game_info(&info_);
    bindings("");
  }
  void TearDown() override {
    // The game info is removed before the console it describes is freed.
    recomp_install_game_info(nullptr);
    console_.reset();
    InputTest::TearDown();
  }
  std::unique_ptr<RuntimeTestConsole> console_;
  GameInfo info_{};
};

// Ctrl+R resets the console, whereas plain R toggles the renderer. The reset bumps the state
// generation by one, clears work RAM and NMI enable, keeps battery RAM, and asks the pacer to
// resync.
TEST_F(InputConsoleTest, ResetKeyResetsTheConsoleKeepingBatteryRam) {
  console_->sram[0] = 0xAA;
  console_->wram[0x200] = 0x55;
  console_->snes.nmi_enable = 1;
  const uint64_t generation = recomp_state_generation();
  testing::internal::CaptureStderr();
  send({SDLK_r, kCtrl, true});
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("console reset"), std::string::npos) << err;
  EXPECT_EQ(recomp_state_generation(), generation + 1);
  EXPECT_EQ(console_->snes.nmi_enable, 0) << "the console was reset";
  EXPECT_EQ(console_->wram[0x200], 0) << "work RAM is cleared";
  EXPECT_EQ(console_->sram[0], 0xAA) << "battery RAM survives a reset";
  EXPECT_TRUE(g_host_flags.pacer_resync);
}

// A capture hook that always reports a 4×4 grey picture and fills no more of dst than capacity
// allows.
int capture_grey(uint32_t* dst, size_t capacity, int* w, int* h) {
  *w = 4;
  *h = 4;
  for (size_t i = 0; i < 16 && i < capacity; ++i) dst[i] = 0x00808080;
  return 1;
}

// Shift+F2 is slot 2 everywhere: the log, the file, the browser's picture
// beside it and the note on the screen.
TEST_F(InputConsoleTest, SlotKeysSaveAndLoadStates) {
  // The grey capture becomes the slot's thumbnail; it reads back with an alpha of 0xFF added, as
  // the check below shows.
  statemenu_set_capture(capture_grey);
  console_->wram[0x123] = 0x42;
  testing::internal::CaptureStdout();
  send({SDLK_F2, kShift, true});  // save slot 2
  send({SDLK_F2, kShift, false});
  EXPECT_STREQ(g_osd.toast_text, "Slot 2 saved");
  uint32_t thumb[SAVESTATE_THUMB_PIXELS];
  // Thumbnails are indexed from zero, so slot 2 is index 1.
  EXPECT_TRUE(savestate_thumb_read(1, thumb)) << "the save wrote the slot's thumbnail";
  EXPECT_EQ(thumb[0], 0xFF808080u);
  console_->wram[0x123] = 0;
  send({SDLK_F2, 0, true});  // load it
  const std::string out = testing::internal::GetCapturedStdout();
  // The hook is removed so later tests do not capture through it.
  statemenu_set_capture(nullptr);
  EXPECT_NE(out.find("*** Saving slot 2: saves/input-test_save2.sav\n"), std::string::npos) << out;
  EXPECT_NE(out.find("*** Loading slot 2: saves/input-test_save2.sav\n"), std::string::npos) << out;
  EXPECT_STREQ(g_osd.toast_text, "Slot 2 loaded");
  EXPECT_EQ(console_->wram[0x123], 0x42);
  EXPECT_TRUE(g_host_flags.pacer_resync);

  g_host_flags.pacer_resync = false;
  testing::internal::CaptureStdout();
  // Loading an empty slot only shows a toast and leaves work RAM as it was.
  send({SDLK_F3, 0, true});  // nothing saved there
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(std::string(g_osd.toast_text), "Slot 3 empty");
  EXPECT_EQ(console_->wram[0x123], 0x42);
}

// Commands 1–12 belong to player 1 (index 0), 13–24 to player 2, and 81 onward run in blocks of
// twelve from index 2. For example, 152 gives (152 − 81) / 12 + 2 = 7. 0, 25–80 and anything from
// 153 up map to no player (-1).
TEST_F(InputTest, CommandPlayers) {
  const struct {
    uint32_t command;
    int player;
  } cases[] = {{0, -1}, {1, 0}, {12, 0}, {13, 1}, {24, 1}, {25, -1}, {80, -1}, {81, 2},
               {92, 2}, {93, 3}, {152, 7}, {153, -1}, {155, -1}};
  for (const auto& c : cases) EXPECT_EQ(host_command_player(c.command), c.player) << c.command;
}

}  // namespace

}  // namespace input_test
