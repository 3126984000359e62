// The binding capture fed synthetic SDL events, as the frame loop offers
// them: keys, pad buttons and axes, chords of a virtual pad's held buttons,
// Escape and Backspace, the wrong pad and the refused inputs, and what the
// capture stores in the files the game reads or in the settings record.
#include "launcher/views/controller/binding_capture.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "host/config/keybinds.h"
#include "launcher/bindings/bind_bridge.h"
#include "launcher/bindings/bind_config_ini.h"
#include "launcher/bindings/keybinds_file.h"
#include "launcher/bindings/pad_store.h"
#include "launcher/bindings/seats.h"
#include "launcher/model/platform_profile.h"
#include "launcher/views/controller/controller_views.h"
#include "launcher/views/common/pages.h"
#include "launcher/window/launcher_pads.h"
#include "tests/support/scratch_folder.h"

namespace binding_capture_test {

namespace {

// SDL's keyboard layout is not loaded without a video subsystem, so the key
// code is taken from the scancode as the US layout has it.
SDL_Keycode key_of(SDL_Scancode code) {
  // Maps only the keys these tests press. A to Z follow in order, so Q becomes SDLK_a plus its
  // distance from SDL_SCANCODE_A, and any other key is unknown.
  switch (code) {
    case SDL_SCANCODE_ESCAPE: return SDLK_ESCAPE;
    case SDL_SCANCODE_BACKSPACE: return SDLK_BACKSPACE;
    case SDL_SCANCODE_LSHIFT: return SDLK_LSHIFT;
    case SDL_SCANCODE_F6: return SDLK_F6;
    default: return code >= SDL_SCANCODE_A && code <= SDL_SCANCODE_Z ? SDLK_a + (code - SDL_SCANCODE_A) : SDLK_UNKNOWN;
  }
}

// Builds the press the capture sees from the frame loop, with the key code filled in for the US
// layout.
SDL_Event key_down(SDL_Scancode code, uint16_t mod = 0, bool repeat = false) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.state = SDL_PRESSED;
  e.key.repeat = repeat;
  e.key.keysym.scancode = code;
  e.key.keysym.sym = key_of(code);
  e.key.keysym.mod = mod;
  return e;
}

SDL_Event button_down(uint32_t pad, int button) {
  SDL_Event e{};
  e.type = SDL_CONTROLLERBUTTONDOWN;
  e.cbutton.which = SDL_JoystickID(pad);
  e.cbutton.button = uint8_t(button);
  e.cbutton.state = SDL_PRESSED;
  return e;
}

SDL_Event axis_motion(uint32_t pad, int axis, int value) {
  SDL_Event e{};
  e.type = SDL_CONTROLLERAXISMOTION;
  e.caxis.which = SDL_JoystickID(pad);
  e.caxis.axis = uint8_t(axis);
  e.caxis.value = int16_t(value);
  return e;
}

// Makes a connected-pad record whose instance id and GUID the capture compares against the seat's
// pad.
LauncherPad pad(uint32_t id, const char* guid) {
  LauncherPad p{};
  p.instance_id = id;
  std::snprintf(p.name, sizeof p.name, "Test Pad %u", id);
  std::snprintf(p.guid, sizeof p.guid, "%s", guid);
  return p;
}

class BindingCapture : public ScratchFolderTest {
 protected:
  // The pad store and the game's key table are process-wide, so both are reset before each test.
  // Stdout is captured to keep the bind code's prints out of the run.
  void SetUp() override {
    ScratchFolderTest::SetUp();
    hux_pad_store_reset_all();
    // The game's key table is the process's: start from its defaults,
    // whatever a test before this one bound.
    hux_keybinds_reset_player(1);
    hux_keybinds_reset_player(2);
    std::filesystem::create_directories(path("bin"));
    ini_ = path("config.ini");
    keys_ = path("bin/keybinds.ini");
    testing::internal::CaptureStdout();
  }
  void TearDown() override {
    // Clears the pad list handed to the capture, so no test sees another test's pads.
    hux_view_capture_frame(nullptr, nullptr, 0);
    testing::internal::GetCapturedStdout();
    hux_pad_store_reset_all();
    ScratchFolderTest::TearDown();
  }
  // Applies a console's profile to a blank config, starts from an empty config.ini, and loads
  // every binding from it and from bin/keybinds.ini.
  LauncherModel& start(const char* console) {
    config_ = LauncherConfig{};
    hux_config_apply_platform(console, &config_);
    write_text(ini_, "");
    model_ = std::make_unique<LauncherModel>();
    hux_model_init(model_.get(), &settings_, &config_, nullptr);
    hux_bind_load_all(model_.get(), ini_.c_str(), keys_.c_str());
    return *model_;
  }
  // Player 1 on a gamepad; `pads` are the connected ones.
  void seat_on_pad(LauncherModel& m, uint32_t id, const char* guid, std::initializer_list<LauncherPad> pads) {
    // Seats player 1 on the pad and gives the capture the connected list, from which it tells the
    // seat's pad apart from the others.
    hux_model_assign_seat_source(&m, 0, kSeatGamepad, int(id), "Test Pad", guid);
    hux_view_capture_frame(&m, pads.begin(), int(pads.size()));
  }
  bool offer(LauncherModel& m, SDL_Event e) { return hux_view_capture_event(&m, &e); }

  LauncherConfig config_{};
  LauncherSettings settings_{};
  std::unique_ptr<LauncherModel> model_;
  std::string ini_, keys_;
};

// Codes 1 to 99 are buttons plus one. Codes from 100 are axes, as 100 + 2 × axis plus 1 for the
// positive side, so 103 is axis 1 positive and 104 is axis 2 negative. Codes from 1000 add a
// bitmask of held buttons, and 1000 with no bits is unbound.
TEST_F(BindingCapture, PadCodesReadAsButtonsChordsAndAxes) {
  const struct {
    int code;
    const char* text;
  } cases[] = {
      {0, "(unbound)"},
      {-3, "(unbound)"},
      {1, "a"},
      {SDL_CONTROLLER_BUTTON_BACK + 1, "select"},
      {SDL_CONTROLLER_BUTTON_LEFTSHOULDER + 1, "l1"},
      {SDL_CONTROLLER_BUTTON_RIGHTSTICK + 1, "r3"},
      {99, "button"},
      {103, "lefty+"},  // axis 1, odd: positive
      {104, "rightx-"},
      {1000 + (1 << SDL_CONTROLLER_BUTTON_A) + (1 << SDL_CONTROLLER_BUTTON_START), "a + start"},
      {1000, "(unbound)"},
  };
  for (const auto& c : cases) {
    char out[96];
    hux_view_binding_text(c.code, out, sizeof out);
    EXPECT_STREQ(out, c.text) << c.code;
  }
  // 1000 + 3 sets the A and B bits. A four-byte buffer holds three characters of "a + b" and the
  // terminator.
  char small[4];
  hux_view_binding_text(1000 + 3, small, sizeof small);
  EXPECT_STREQ(small, "a +");
}

// A key remapped on the page is the one the game reads from keybinds.ini,
// and the old key is no longer bound there.
TEST_F(BindingCapture, AKeyGoesToTheGamesKeyFileAndEndsTheCapture) {
  LauncherModel& m = start("snes");
  EXPECT_FALSE(offer(m, key_down(SDL_SCANCODE_Q))) << "no capture, nothing taken";
  hux_capture_begin_key(&m, 3);  // Right
  SDL_Event motion{};
  motion.type = SDL_MOUSEMOTION;
  EXPECT_FALSE(offer(m, motion)) << "the pointer still reaches the page";
  EXPECT_TRUE(offer(m, button_down(7, SDL_CONTROLLER_BUTTON_A)));
  EXPECT_TRUE(m.capturing) << "a key capture ignores the pad";
  EXPECT_TRUE(offer(m, key_down(SDL_SCANCODE_Q)));
  EXPECT_FALSE(m.capturing);
  EXPECT_STREQ(m.key_label[0][3], "Q");
  keybinds_read(keys_.c_str());
  EXPECT_EQ(g_keybinds.scancode[0][kKbRight], SDL_SCANCODE_Q);
  for (int b = 0; b < kKbButtonCount; ++b) EXPECT_NE(g_keybinds.scancode[0][b], SDL_SCANCODE_RIGHT) << b;

  // Backspace unbinds, Escape leaves the binding as it was.
  hux_capture_begin_key(&m, 4);
  EXPECT_TRUE(offer(m, key_down(SDL_SCANCODE_BACKSPACE)));
  EXPECT_FALSE(m.capturing);
  EXPECT_STREQ(m.key_label[0][4], "(unbound)");
  hux_capture_begin_key(&m, 3);
  EXPECT_TRUE(offer(m, key_down(SDL_SCANCODE_ESCAPE)));
  EXPECT_FALSE(m.capturing);
  // Reading the file again shows that Escape left Right on Q and that Backspace stored 0 for A.
  keybinds_read(keys_.c_str());
  EXPECT_EQ(g_keybinds.scancode[0][kKbRight], SDL_SCANCODE_Q);
  EXPECT_EQ(g_keybinds.scancode[0][kKbA], 0);
}

// The capture takes every input while it runs but binds only the seat's own pad. The trigger binds
// at 20000 and not at 19999, and it is written as R2 in the fourth place of Controls, the place of
// Right.
TEST_F(BindingCapture, APadInputBindsOnlyFromTheSeatsPadAndOnlyPastTheThreshold) {
  LauncherModel& m = start("snes");
  seat_on_pad(m, 7, "0300aaaa000000000000000000000001", {pad(7, "0300aaaa000000000000000000000001"),
                                                          pad(8, "0300bbbb000000000000000000000002")});
  hux_capture_begin_pad(&m, 3);  // Right
  EXPECT_TRUE(offer(m, button_down(8, SDL_CONTROLLER_BUTTON_A))) << "swallowed";
  EXPECT_TRUE(m.capturing) << "but another pad's button binds nothing";
  EXPECT_TRUE(offer(m, key_down(SDL_SCANCODE_Q)));
  EXPECT_TRUE(m.capturing) << "nor does a key";
  EXPECT_TRUE(offer(m, axis_motion(7, SDL_CONTROLLER_AXIS_LEFTX, 30000)));
  EXPECT_TRUE(m.capturing) << "nor a stick direction, which the SNES pad map cannot hold";
  EXPECT_TRUE(offer(m, axis_motion(7, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 19999)));
  EXPECT_TRUE(m.capturing) << "nor a trigger short of the threshold";
  EXPECT_TRUE(offer(m, axis_motion(7, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 20000)));
  EXPECT_FALSE(m.capturing);
  EXPECT_NE(read_text(ini_).find("Controls = DpadUp, DpadDown, DpadLeft, R2,"), std::string::npos)
      << read_text(ini_);

  // Y on A clears X, since a pad input holds one action; X is action 6 on this page.
  hux_capture_begin_pad(&m, 4);  // A
  EXPECT_TRUE(offer(m, button_down(7, SDL_CONTROLLER_BUTTON_Y)));
  EXPECT_FALSE(m.capturing);
  char a[96];
  hux_view_cell_label(&m, 0, 4, true, a, sizeof a);
  char right[96];
  hux_view_cell_label(&m, 0, 3, true, right, sizeof right);
  EXPECT_STRNE(a, "(unbound)");
  EXPECT_STRNE(right, "(unbound)");
  EXPECT_STRNE(a, right);
  // A conflict: Y was X's button, and the game gives a button one action.
  char x[96];
  hux_view_cell_label(&m, 0, 6, true, x, sizeof x);
  EXPECT_STREQ(x, "(unbound)");
  // Backspace unbinds the pad input.
  hux_capture_begin_pad(&m, 4);
  EXPECT_TRUE(offer(m, key_down(SDL_SCANCODE_BACKSPACE)));
  hux_view_cell_label(&m, 0, 4, true, a, sizeof a);
  EXPECT_STREQ(a, "(unbound)");
}

// A lone Shift keeps the capture open. Ctrl+R is stored with its modifier, Escape stores nothing,
// and Backspace writes None.
TEST_F(BindingCapture, HotkeysTakeModifiersButNotAModifierAlone) {
  LauncherModel& m = start("snes");
  hux_capture_begin_hotkey(&m, 0);
  EXPECT_TRUE(offer(m, key_down(SDL_SCANCODE_LSHIFT, KMOD_LSHIFT)));
  EXPECT_TRUE(m.capture_hotkey);
  EXPECT_TRUE(offer(m, key_down(SDL_SCANCODE_R, KMOD_LCTRL)));
  EXPECT_FALSE(m.capture_hotkey);
  const std::string key = hux_bind_hotkey_key(0);
  EXPECT_NE(read_text(ini_).find(key + " = Ctrl+R"), std::string::npos) << read_text(ini_);
  hux_capture_begin_hotkey(&m, 0);
  EXPECT_TRUE(offer(m, key_down(SDL_SCANCODE_ESCAPE)));
  EXPECT_FALSE(m.capture_hotkey);
  EXPECT_NE(read_text(ini_).find(key + " = Ctrl+R"), std::string::npos) << "Escape stores nothing";
  hux_capture_begin_hotkey(&m, 0);
  EXPECT_TRUE(offer(m, key_down(SDL_SCANCODE_BACKSPACE)));
  EXPECT_NE(read_text(ini_).find(key + " = None"), std::string::npos) << read_text(ini_);
}

// The PlayStation pad: the d-pad directions take their own d-pad button,
// the other actions refuse the d-pad and the sticks (but the stick actions).
TEST_F(BindingCapture, PlayStationRefusesDpadAndStickInputsForOtherActions) {
  LauncherModel& m = start("psx");
  seat_on_pad(m, 9, "0300cccc000000000000000000000003", {pad(9, "0300cccc000000000000000000000003")});
  hux_capture_begin_pad(&m, 0);  // Up
  EXPECT_TRUE(offer(m, button_down(9, SDL_CONTROLLER_BUTTON_A)));
  EXPECT_TRUE(m.capturing);
  EXPECT_TRUE(offer(m, button_down(9, SDL_CONTROLLER_BUTTON_DPAD_DOWN)));
  EXPECT_TRUE(m.capturing);
  EXPECT_TRUE(offer(m, button_down(9, SDL_CONTROLLER_BUTTON_DPAD_UP)));
  EXPECT_FALSE(m.capturing);
  EXPECT_STREQ(m.pad_label[0][0], "dpup");
  hux_capture_begin_pad(&m, 4);  // Triangle
  EXPECT_TRUE(offer(m, axis_motion(9, SDL_CONTROLLER_AXIS_LEFTY, -30000)));
  EXPECT_TRUE(offer(m, button_down(9, SDL_CONTROLLER_BUTTON_DPAD_LEFT)));
  EXPECT_TRUE(m.capturing);
  EXPECT_TRUE(offer(m, axis_motion(9, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 30000)));
  EXPECT_FALSE(m.capturing);
  EXPECT_STREQ(m.pad_label[0][4], "lefttrigger+");
  // A mouse button is a key of its own for the two-key kinds.
  hux_capture_begin_key_slot(&m, 5, 1);
  SDL_Event click{};
  click.type = SDL_MOUSEBUTTONDOWN;
  click.button.button = 2;
  EXPECT_TRUE(offer(m, click));
  EXPECT_FALSE(m.capturing);
  EXPECT_STREQ(m.key2_label[0][5], "Mouse2");
}

// In the settings record a host shortcut takes a chord: the pressed button
// with the ones already held on that (virtual) pad.
TEST_F(BindingCapture, AShortcutTakesAChordOfHeldButtons) {
  // A virtual game controller gives a real instance id and a button that can be held, which the
  // chord reads from the pad's live state.
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
  const int device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                               SDL_CONTROLLER_BUTTON_MAX, 0);
  ASSERT_GE(device, 0) << SDL_GetError();
  LauncherPad pads[8];
  testing::internal::CaptureStderr();
  ASSERT_EQ(hux_pads_refresh(pads, 8, 0), 1);
  testing::internal::GetCapturedStderr();
  const uint32_t id = pads[0].instance_id;
  SDL_Joystick* stick = SDL_GameControllerGetJoystick(hux_pads_slot_by_id(id));

  LauncherModel& m = start("nds");
  ASSERT_TRUE(m.bindings_in_settings);
  ASSERT_GE(m.shortcut_count, 2);
  hux_capture_begin_shortcut(&m, 1, 1);
  EXPECT_TRUE(offer(m, button_down(id, SDL_CONTROLLER_BUTTON_BACK)));
  // Select alone is refused, and a right-stick push of -19999 stays short of the threshold.
  EXPECT_TRUE(m.capturing) << "a lone select is refused";
  EXPECT_TRUE(offer(m, axis_motion(id, SDL_CONTROLLER_AXIS_RIGHTX, -19999)));
  EXPECT_TRUE(m.capturing);
  // L1 is held on the virtual pad and the state is updated before X is pressed, so the stored
  // chord is X with L1 held.
  SDL_JoystickSetVirtualButton(stick, SDL_CONTROLLER_BUTTON_LEFTSHOULDER, SDL_PRESSED);
  SDL_GameControllerUpdate();
  EXPECT_TRUE(offer(m, button_down(id, SDL_CONTROLLER_BUTTON_X)));
  EXPECT_FALSE(m.capturing);
  char text[96];
  hux_view_binding_text(m.settings.shortcut_pads[1], text, sizeof text);
  EXPECT_STREQ(text, "x + l1");
  // A shortcut's key goes to the settings too.
  hux_capture_begin_shortcut(&m, 0, 0);
  EXPECT_TRUE(offer(m, key_down(SDL_SCANCODE_F6)));
  EXPECT_EQ(m.settings.shortcut_keys[0], SDL_SCANCODE_F6);
  hux_capture_begin_shortcut(&m, 0, 0);
  EXPECT_TRUE(offer(m, key_down(SDL_SCANCODE_BACKSPACE)));
  EXPECT_EQ(m.settings.shortcut_keys[0], 0);

  // Closes the launcher's pads before detaching the virtual device and shutting the subsystem
  // down.
  hux_pads_close_all();
  SDL_JoystickDetachVirtual(device);
  SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

// Backspace clears the slot being captured, slot 0 of action 0, which W had just bound.
TEST_F(BindingCapture, GameBoyBackspaceClearsTheSlotBeingCaptured) {
  LauncherModel& m = start("gb");
  hux_capture_begin_key_slot(&m, 0, 0);
  EXPECT_TRUE(offer(m, key_down(SDL_SCANCODE_W)));
  EXPECT_STREQ(m.key_label[0][0], "W");
  hux_capture_begin_key_slot(&m, 0, 0);
  EXPECT_TRUE(offer(m, key_down(SDL_SCANCODE_BACKSPACE)));
  EXPECT_FALSE(m.capturing);
  EXPECT_STREQ(m.key_label[0][0], "(unbound)");
}

TEST(ControllerViews, GyroMeterAndPlayerTabs) {
  // The output is negated and scaled by 128: 1 × 1 gives -128 and -2 × 0.5 gives 128. Inputs of 50
  // × 4 are clamped to the limit, and NaN gives 0.
  EXPECT_FLOAT_EQ(hux_view_gyro_output(1.0f, 1.0f), -128.0f);
  EXPECT_FLOAT_EQ(hux_view_gyro_output(-2.0f, 0.5f), 128.0f);
  EXPECT_FLOAT_EQ(hux_view_gyro_output(50.0f, 4.0f), -kGyroOutputLimit);
  EXPECT_FLOAT_EQ(hux_view_gyro_output(-50.0f, 4.0f), kGyroOutputLimit);
  EXPECT_FLOAT_EQ(hux_view_gyro_output(0.0f / 0.0f, 1.0f), 0.0f);
  // The width is (total - 8) / count, capped at 120: 1000 over 8 would be 124.
  EXPECT_FLOAT_EQ(hux_view_player_tab_width(300, 3), (300.0f - 8) / 3);
  EXPECT_FLOAT_EQ(hux_view_player_tab_width(1000, 8), 120.0f);
}

}  // namespace

}  // namespace binding_capture_test
