// The binding sections of config.ini: what the launcher reads from
// [KeyMap], [GamepadMap] and [Controller.<guid>], and what it writes there
// read back through the game's own config reader.
#include <gtest/gtest.h>

#include <SDL.h>

#include <memory>
#include <string>

#include "host/config/config.h"
#include "host/config/keymap.h"
#include "launcher/bindings/bind_bridge.h"
#include "launcher/bindings/bind_config_ini.h"
#include "launcher/model/platform_profile.h"
#include "tests/support/scratch_folder.h"

namespace bind_config_ini_test {

namespace {

// The model is built for the SNES kind, and an empty config.ini is loaded first, so each test
// starts from the default bindings.
class BindConfigIni : public ScratchFolderTest {
 protected:
  void SetUp() override {
    ScratchFolderTest::SetUp();
    ini_ = path("config.ini");
    keys_ = path("keybinds.ini");
    hux_config_apply_platform("snes", &config_);
    model_ = std::make_unique<LauncherModel>();
    hux_model_init(model_.get(), &settings_, &config_, nullptr);
    testing::internal::CaptureStdout();
    load("");
  }
  void TearDown() override {
    testing::internal::GetCapturedStdout();
    // Clears the game's config state that game_reads filled, so the next test starts clean.
    config_reset_state();
    ScratchFolderTest::TearDown();
  }
  // Rewrites config.ini and reloads every binding, so the model reflects only this text.
  void load(const std::string& text) {
    write_text(ini_, text);
    hux_bind_load_all(model_.get(), ini_.c_str(), keys_.c_str());
  }
  // config.ini as the game reads it at start.
  void game_reads() {
    // Resetting first drops bindings left by an earlier read. The game's stderr is kept so tests
    // can require that it printed nothing.
    config_reset_state();
    testing::internal::CaptureStderr();
    LoadConfigFile(ini_.c_str(), false);
    game_messages_ = testing::internal::GetCapturedStderr();
  }

  LauncherConfig config_{};
  LauncherSettings settings_{};
  std::unique_ptr<LauncherModel> model_;
  std::string ini_, keys_, game_messages_;
};

// Only [KeyMap] sections count, matched in any case, and key names match in any case too
// ("turbo"). A trailing # comment is cut, None and (UNBOUND) both read as unbound, and a line
// starting with # is skipped. The last of repeated keys wins, so Rewind is F3 over F2.
TEST_F(BindConfigIni, HotkeyLabelsComeFromKeyMapOverTheDefaults) {
  load("[KeyMap]\nReset = Ctrl+T   # mine\nturbo = None\n[Sound]\nPause = Q\n[keymap]\nDisplayPerf = (UNBOUND)\n"
       "# Rewind = F1\nRewind=F2\nRewind = F3\n");
  const char* expected[kModelHotkeys] = {"Alt+Return", "Ctrl+T", "Shift+P", "P", "(unbound)", "", "", "Keypad +",
                                         "Keypad -",   "(unbound)", "R", "", "", "", "F3", "F7", "Ctrl+L", "F9"};
  for (int i = 0; i < kModelHotkeys; i++) EXPECT_STREQ(model_->hotkey_label[i], expected[i]) << i;
}

// Each set rewrites only its own [KeyMap] line and appends keys not yet present. A key of 0 writes
// None, and side-specific modifiers are written as plain Ctrl, Shift or Alt.
TEST_F(BindConfigIni, HotkeysWrittenByTheLauncherBindTheGamesKeys) {
  load("# top\n[KeyMap]\nReset = Ctrl+R\n");
  hux_bind_set_hotkey(model_.get(), 1, SDLK_r, KMOD_LCTRL | KMOD_RSHIFT);
  hux_bind_set_hotkey(model_.get(), 2, 0, 0);
  hux_bind_set_hotkey(model_.get(), 9, SDLK_F5, KMOD_LALT);
  EXPECT_STREQ(model_->hotkey_label[1], "Ctrl+Shift+R");
  EXPECT_STREQ(model_->hotkey_label[2], "(unbound)");
  EXPECT_EQ(read_text(ini_), "# top\n[KeyMap]\nReset = Ctrl+Shift+R\nPause = None\nDisplayPerf = Alt+F5\n");
  game_reads();
  EXPECT_EQ(game_messages_, "");
  // Right Shift was captured but the game matches left Shift, because "Shift" in the file covers
  // either side.
  EXPECT_EQ(LookupKeyBinding(SDLK_r, KMOD_LCTRL | KMOD_LSHIFT), kCmdReset);
  // Ctrl alone does not trigger the Ctrl+Shift binding: the modifiers must match exactly.
  EXPECT_EQ(LookupKeyBinding(SDLK_r, KMOD_LCTRL), 0);
  EXPECT_EQ(LookupKeyBinding(SDLK_F5, KMOD_LALT), kCmdDisplayPerf);
  EXPECT_EQ(LookupKeyBinding(SDLK_p, KMOD_LSHIFT), 0);  // Pause unbound
}

// Player 0 reads the first Controls line of [GamepadMap] in any case, and player 1 reads
// ControlsP2. Entries fill positions from the start, with spaces and # comments trimmed and blanks
// kept blank. Positions the list leaves out keep their defaults.
TEST_F(BindConfigIni, GamepadMapReadsTheFirstListOverTheDefaults) {
  const struct {
    const char* text;
    int player;
    const char* names[12];
  } cases[] = {
      {"[GamepadMap]\nControls = A, B, X, Y, Lb\n", 0,
       {"A", "B", "X", "Y", "Lb", "Start", "B", "A", "Y", "X", "Lb", "Rb"}},
      {"[GamepadMap]\nControls = L2 ,  R2  # two\n", 0,
       {"L2", "R2", "DpadLeft", "DpadRight", "Back", "Start", "B", "A", "Y", "X", "Lb", "Rb"}},
      {"[GamepadMap]\nControlsP2 = Guide\nControls = Back\nControls = Start\n", 0,
       {"Back", "DpadDown", "DpadLeft", "DpadRight", "Back", "Start", "B", "A", "Y", "X", "Lb", "Rb"}},
      {"[GamepadMap]\nControls = Back\n", 1,
       {"DpadUp", "DpadDown", "DpadLeft", "DpadRight", "Back", "Start", "B", "A", "Y", "X", "Lb", "Rb"}},
      {"[Other]\nControlsP2 = ,,Guide\n[gamepadmap]\nControlsP2 = ,,Guide\n", 1,
       {"", "", "Guide", "DpadRight", "Back", "Start", "B", "A", "Y", "X", "Lb", "Rb"}},
  };
  for (const auto& c : cases) {
    load(c.text);
    SnesPadNames names;
    hux_bind_snes_read_gamepad_map(c.player, names);
    for (int i = 0; i < 12; i++) EXPECT_STREQ(names[i], c.names[i]) << c.text << " #" << i;
  }
}

TEST_F(BindConfigIni, CapturedPadInputsPlayInTheGame) {
  load("[GamepadMap]\nEnableGamepad1 = true\n");
  struct Case {
    int player, action, kind, code, direction;
    int stored;
    const char* label;
  };
  // A button, or a trigger pulled in the positive direction, is stored (1). A trigger in the
  // negative direction, a stick axis, a third player and action 12 are refused (0).
  const Case cases[] = {
      {0, 4, 1, SDL_CONTROLLER_BUTTON_LEFTSTICK, 0, 1, "L3"},  // SNES A on the left stick's click
      {0, 10, 2, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 1, 1, "L2"},  // Start on the left trigger
      {0, 11, 2, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -1, 0, nullptr},
      {0, 0, 2, SDL_CONTROLLER_AXIS_LEFTX, 1, 0, nullptr},
      {1, 1, 1, SDL_CONTROLLER_BUTTON_GUIDE, 0, 1, "Guide"},
      {2, 1, 1, 0, 0, 0, nullptr},
      {0, 12, 1, 0, 0, 0, nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hux_bind_snes_set_pad(model_.get(), c.player, c.action, c.kind, c.code, c.direction), c.stored);
    if (c.label) {
      EXPECT_STREQ(model_->pad_label[c.player][c.action], c.label);
    }
  }
  // Launcher action numbers are not list positions: action 4 wrote the seventh entry (L3) and
  // action 10 wrote the sixth (L2).
  EXPECT_EQ(read_text(ini_),
            "[GamepadMap]\nEnableGamepad1 = true\n"
            "Controls = DpadUp, DpadDown, DpadLeft, DpadRight, Back, L2, L3, A, Y, X, Lb, Rb\n"
            "ControlsP2 = DpadUp, Guide, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb\n");
  game_reads();
  EXPECT_EQ(game_messages_, "");
  const int click = SDL_CONTROLLER_BUTTON_LEFTSTICK, south = SDL_CONTROLLER_BUTTON_A;
  EXPECT_EQ(LookupPadBinding(click, 1u << click), kCmdP1Buttons + 6);  // A
  EXPECT_EQ(LookupPadBinding(south, 1u << south), kCmdP1Buttons + 7);  // B, as it was
  EXPECT_EQ(LookupPadBinding(15, 1u << 15), kCmdP1Buttons + 5);        // Start on the left trigger
  const int guide = SDL_CONTROLLER_BUTTON_GUIDE;
  EXPECT_EQ(LookupPadBinding(17 + guide, 1u << guide), kCmdP2Buttons + 1);  // player 2's Down
}

// Names are matched in any case, and Lb is shown as L1. Unknown names pass through unchanged, and
// an empty or null name gives "(unbound)".
TEST_F(BindConfigIni, PadLabels) {
  const struct {
    const char* name;
    const char* label;
  } cases[] = {{"dpadup", "D-Pad Up"}, {"Lb", "L1"}, {"r1", "R1"}, {"l3", "L3"}, {"start", "Start"},
               {"Custom", "Custom"}, {"", "(unbound)"}, {nullptr, "(unbound)"}};
  for (const auto& c : cases) {
    char out[32];
    hux_bind_snes_pad_label(c.name, out, sizeof out);
    EXPECT_STREQ(out, c.label);
  }
}

// The GUID match ignores case but must be exact, so 03abcd-2 is a different section. Values are
// trimmed. An empty value or a commented-out key reads as absent, and an empty GUID finds nothing.
TEST_F(BindConfigIni, ControllerValuesAndTheirWrites) {
  load("[Controller.03ABcd]\nName = My Pad  \nDeadzone =\n; Controls = A\n[Controller.03abcd-2]\nName = Other\n");
  char out[64];
  EXPECT_EQ(hux_bind_snes_controller_value("03abcd", "name", out, sizeof out), 1);
  EXPECT_STREQ(out, "My Pad");
  EXPECT_EQ(hux_bind_snes_controller_value("03abcd", "Deadzone", out, sizeof out), 0);  // empty reads as absent
  EXPECT_EQ(hux_bind_snes_controller_value("03abcd", "Controls", out, sizeof out), 0);
  EXPECT_EQ(hux_bind_snes_controller_value("", "Name", out, sizeof out), 0);

  // Values that would break the line, and GUIDs that would break the section, never reach the file.
  const std::string before = read_text(ini_);
  // Each call returns false: a value containing line breaks, and a GUID containing ] or a line
  // break, are refused.
  EXPECT_FALSE(hux_bind_snes_controller_set("03abcd", "Name", "Pad\n[KeyMap]\nReset = A"));
  EXPECT_FALSE(hux_bind_snes_controller_set("03ab]cd", "Name", "Pad"));
  EXPECT_FALSE(hux_bind_snes_controller_set("03ab\ncd", "Name", "Pad"));
  EXPECT_EQ(read_text(ini_), before);

  // The reader sees a change another program made (the cache follows the file).
  write_text(ini_, "[Controller.03abcd]\nName = Renamed elsewhere\n");
  EXPECT_EQ(hux_bind_snes_controller_value("03abcd", "Name", out, sizeof out), 1);
  EXPECT_STREQ(out, "Renamed elsewhere");
  // Writing after the outside edit replaces that edit's value, and the new value reads back at
  // once.
  EXPECT_TRUE(hux_bind_snes_controller_set("03abcd", "Name", "Mine"));
  EXPECT_EQ(hux_bind_snes_controller_value("03abcd", "Name", out, sizeof out), 1);
  EXPECT_STREQ(out, "Mine");
}

}  // namespace

}  // namespace bind_config_ini_test
