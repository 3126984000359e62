// The binding bridge: which file each console kind's bindings go to, the
// labels it keeps, and the per-frame gamepad assignment. The SNES kind's
// files are the game's own, so what the bridge writes is read back through
// the game's readers.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "host/config/keybinds.h"
#include "launcher/bindings/bind_bridge.h"
#include "launcher/bindings/bind_config_ini.h"
#include "launcher/bindings/keybinds_file.h"
#include "launcher/bindings/pad_store.h"
#include "launcher/model/platform_profile.h"
#include "launcher/bindings/seats.h"
#include "tests/support/scratch_folder.h"

namespace bind_bridge_test {

namespace {

// Builds a LauncherPad from its parts; snprintf cuts a name or GUID that is longer than the fixed
// field and always ends it with a terminator.
LauncherPad pad(uint32_t id, const char* name, const char* guid) {
  LauncherPad p{};
  p.instance_id = id;
  std::snprintf(p.name, sizeof p.name, "%s", name);
  std::snprintf(p.guid, sizeof p.guid, "%s", guid);
  return p;
}

// Each test gets a scratch folder, an empty pad store and default key tables for players 1 and 2.
// The key file sits in a bin subfolder, and stdout is captured so the bridge's messages stay out
// of the test log.
class BindBridge : public ScratchFolderTest {
 protected:
  void SetUp() override {
    ScratchFolderTest::SetUp();
    // The store is also reset in TearDown, so pads remembered by one test never reach the next.
    hux_pad_store_reset_all();
    // The game's key table is the process's: start from its defaults,
    // whatever a test before this one bound.
    hux_keybinds_reset_player(1);
    hux_keybinds_reset_player(2);
    ini_ = path("config.ini");
    keys_ = path("bin/keybinds.ini");
    // The key file's folder must exist before hux_bind_load_all runs in start.
    std::filesystem::create_directories(path("bin"));
    // Each CaptureStdout must be paired with a GetCapturedStdout; TearDown makes that call.
    testing::internal::CaptureStdout();
  }
  void TearDown() override {
    testing::internal::GetCapturedStdout();
    hux_pad_store_reset_all();
    ScratchFolderTest::TearDown();
  }
  // Rebuilds the model for one console kind: a fresh config from the platform profile, config.ini
  // rewritten with ini_text, and then every binding loaded from both files. A second call replaces
  // model_, so a reference returned by an earlier call must not be used after it.
  LauncherModel& start(const char* console, const std::string& ini_text = "") {
    config_ = LauncherConfig{};
    hux_config_apply_platform(console, &config_);
    write_text(ini_, ini_text);
    model_ = std::make_unique<LauncherModel>();
    hux_model_init(model_.get(), &settings_, &config_, nullptr);
    hux_bind_load_all(model_.get(), ini_.c_str(), keys_.c_str());
    return *model_;
  }

  LauncherConfig config_{};
  LauncherSettings settings_{};
  std::unique_ptr<LauncherModel> model_;
  std::string ini_, keys_;
};

// Only players 1-2 and actions 0-11 are accepted. The game's own reader sees the same scancode
// that the launcher's label shows.
TEST_F(BindBridge, SnesKeysGoToTheFileTheGameReads) {
  LauncherModel& m = start("snes");
  // Created beside the host's named file, not in the working folder.
  EXPECT_TRUE(std::filesystem::exists(keys_));
  EXPECT_FALSE(std::filesystem::exists(path("keybinds.ini")));
  EXPECT_STREQ(m.key_label[0][4], "X");  // A
  hux_bind_set_key(&m, 2, 10, SDL_SCANCODE_K);  // player 2, Start
  hux_bind_set_key(&m, 3, 0, SDL_SCANCODE_K);   // no player 3 here
  hux_bind_set_key(&m, 1, 12, SDL_SCANCODE_K);  // no 13th action
  EXPECT_STREQ(m.key_label[1][10], "K");
  // keybinds_read fills the game's global g_keybinds with 0-based players, so index 1 is player 2.
  // Player 1's Start keeps its Return default.
  keybinds_read(keys_.c_str());
  EXPECT_EQ(g_keybinds.scancode[1][kKbStart], SDL_SCANCODE_K);
  EXPECT_EQ(g_keybinds.scancode[0][kKbStart], SDL_SCANCODE_RETURN);

  // Resetting player 2 rewrites both files: the key file gets Return back for Start, and
  // config.ini gets the default ControlsP2 list, which starts DpadUp, DpadDown.
  hux_bind_reset_player(&m, 2);
  keybinds_read(keys_.c_str());
  EXPECT_EQ(g_keybinds.scancode[1][kKbStart], SDL_SCANCODE_RETURN);
  EXPECT_STREQ(m.key_label[1][10], "Return");
  EXPECT_NE(read_text(ini_).find("ControlsP2 = DpadUp, DpadDown"), std::string::npos);
}

// Key codes 0, 500 and negative values all label as "(unbound)", while 515 gives "Mouse3".
TEST_F(BindBridge, LabelsOfKeysAndPadInputs) {
  const struct {
    int code;
    const char* label;
  } keys[] = {{0, "(unbound)"}, {515, "Mouse3"}, {SDL_SCANCODE_A, "A"}, {500, "(unbound)"}, {-4, "(unbound)"}};
  for (const auto& k : keys) EXPECT_STREQ(hux_bind_key_label(k.code), k.label) << k.code;
  const struct {
    int kind, code, direction;
    const char* label;
  } inputs[] = {{2, SDL_CONTROLLER_AXIS_LEFTX, -1, "leftx-"}, {2, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 0, "righttrigger+"},
                {1, SDL_CONTROLLER_BUTTON_BACK, 0, "back"}, {1, 99, 0, "(unbound)"}, {0, 1, 0, "(unbound)"}};
  for (const auto& i : inputs) {
    char out[32];
    hux_bind_pad_input_label(i.kind, i.code, i.direction, out, sizeof out);
    EXPECT_STREQ(out, i.label);
  }
  const struct {
    const char* guid;
    const char* name;
  } names[] = {{"", "Controller"}, {"03abc", "Controller 03abc"},
               {"030000005e0400008e02000010010000", "Controller \u202610010000"}};
  // An empty GUID gives plain "Controller", and a short GUID is appended whole. A long GUID is
  // shortened to an ellipsis plus its last eight characters, "10010000".
  for (const auto& n : names) {
    char out[64];
    hux_bind_default_pad_name(n.guid, out, sizeof out);
    EXPECT_STREQ(out, n.name);
  }
}

TEST_F(BindBridge, SnesGamepadsFindTheirSeatsAndProfiles) {
  LauncherModel& m = start("snes",
                           "[Controller.aaaa]\nControls = A, B\nDeadzone = 250\nName = Saved Pad\n"
                           "[Controller.bbbb]\nDeadzone = -5\n");
  // Both seats want gamepads, so the one pad below can serve only one of them, and seat 2 stays
  // empty.
  m.settings.seat_source[0] = m.settings.seat_source[1] = kSeatGamepad;
  const LauncherPad one[] = {pad(4, "Pad", "aaaa")};
  // Seat 1 takes the pad with the saved [Controller.aaaa] profile. Its Deadzone of 250 is clamped
  // to 100, its saved Name is shown, and its Controls list is copied into [GamepadMap] as player
  // 1's mapping.
  hux_bind_snes_assign_pads(&m, one, 1);
  EXPECT_STREQ(m.settings.pad_guid[0], "aaaa");
  EXPECT_STREQ(m.settings.pad_guid[1], "");  // the only pad is taken
  EXPECT_EQ(m.settings.deadzone[0], 100);
  EXPECT_STREQ(m.seat_pad_name[0], "Saved Pad");
  EXPECT_NE(read_text(ini_).find("[GamepadMap]\nControls = A, B\n"), std::string::npos);
  EXPECT_STREQ(m.pad_label[0][0], "A");

  // The same GUID returns under instance id 9 and keeps seat 1. Seat 2 takes "bbbb", whose
  // Deadzone of -5 is clamped to 0.
  const LauncherPad two[] = {pad(9, "Pad", "aaaa"), pad(5, "Other", "bbbb")};
  hux_bind_snes_assign_pads(&m, two, 2);
  EXPECT_STREQ(m.settings.pad_guid[1], "bbbb");
  EXPECT_EQ(m.settings.deadzone[1], 0);
  EXPECT_EQ(m.seat_pad_id[0], 9);  // reconnected under a new id
  // For instance id 9 the seat's gamepad value reads 10.
  EXPECT_EQ(m.settings.seat_gamepad[0], 10);

  hux_bind_assign_pads(&m, two, 2);  // not a PlayStation: nothing
  // A pad without a saved profile gets its PadBindSpec's deadzone.
  LauncherModel& n = start("snes", "");
  n.settings.seat_source[0] = kSeatGamepad;
  const LauncherPad fresh[] = {pad(1, "New", "cccc")};
  hux_bind_snes_assign_pads(&n, fresh, 1);
  EXPECT_EQ(n.settings.deadzone[0], 10);
  EXPECT_STREQ(n.seat_pad_name[0], "New");
}

// Rename strips CR and LF characters and ignores a name that is empty after stripping. Save writes
// the name, a NameCustom flag, the full 12-entry Controls list (the four from [GamepadMap], then
// defaults) and the deadzone. Forget keeps the section but empties every key.
TEST_F(BindBridge, SnesProfilesAreSavedRenamedAndForgotten) {
  LauncherModel& m = start("snes", "[GamepadMap]\nControls = A, B, X, Y\n");
  // Seat index 0 here is player 1 in the bridge calls below, which count players from 1.
  hux_model_assign_seat_source(&m, 0, kSeatGamepad, 3, "Pad", "dddd");
  m.settings.deadzone[0] = 35;
  hux_bind_snes_rename(&m, 1, "\n");  // nothing left once the line break goes
  EXPECT_STREQ(m.seat_pad_name[0], "Pad");
  hux_bind_snes_rename(&m, 1, "Living\r\nroom");
  EXPECT_STREQ(m.seat_pad_name[0], "Livingroom");
  hux_bind_snes_save_profile(&m, 1);
  std::string text = read_text(ini_);
  EXPECT_NE(text.find("[Controller.dddd]\nName = Livingroom\nNameCustom = 1\n"
                      "Controls = A, B, X, Y, Back, Start, B, A, Y, X, Lb, Rb\nDeadzone = 35\n"),
            std::string::npos)
      << text;
  hux_bind_snes_forget_profile(&m, 1);
  text = read_text(ini_);
  EXPECT_NE(text.find("[Controller.dddd]\nName = \nNameCustom = 0\nControls = \nDeadzone = \n"), std::string::npos)
      << text;
}

TEST_F(BindBridge, PlayStationPadsUseTheStoreBesideTheKeyFile) {
  LauncherModel& m = start("psx");
  m.max_players = 4;
  const std::string store = path("bin/input.ini");
  hux_pad_store_remember_pad(&kPadSpecPsx, store.c_str(), "1111", "First", -1);
  hux_pad_store_remember_pad(&kPadSpecPsx, store.c_str(), "2222", "Second", -1);
  m.settings.multitap = 1;
  // Seats 1-3 want gamepads; seat 1 is given "1111" directly, so only "2222" is left over.
  for (int seat : {0, 1, 2}) m.settings.seat_source[seat] = kSeatGamepad;
  hux_model_assign_seat_source(&m, 0, kSeatGamepad, 0, "First", "1111");
  // No pad connected: the next seat takes the first remembered pad no seat uses, with id 0.
  hux_bind_assign_pads(&m, nullptr, 0);
  EXPECT_STREQ(m.settings.pad_guid[1], "2222");
  EXPECT_EQ(m.seat_pad_id[1], 0);
  EXPECT_STREQ(m.seat_pad_name[1], "Second");
  // Seat 3 stays empty because both remembered pads are now taken.
  EXPECT_STREQ(m.settings.pad_guid[2], "");

  // Player 2 sits at seat index 1. The label uses the lowercase input name, and the mapping is
  // saved in the store under that seat's GUID.
  hux_bind_set_pad(&m, 2, 6, 1, SDL_CONTROLLER_BUTTON_Y, 0);
  EXPECT_STREQ(m.pad_label[1][6], "y");
  EXPECT_NE(read_text(store).find("[mapping.2222]"), std::string::npos);

  // Delete Gamepad on a pad two seats use turns both into keyboard seats.
  hux_model_assign_seat_source(&m, 3, kSeatGamepad, 0, "Second", "2222");
  hux_bind_psx_forget_pad(&m, 2);
  EXPECT_EQ(m.settings.seat_source[1], kSeatKeyboard);
  EXPECT_EQ(m.settings.seat_source[3], kSeatKeyboard);
  EXPECT_EQ(read_text(store).find("2222"), std::string::npos);
  // Only "1111" is still known after "2222" is forgotten.
  EXPECT_EQ(hux_padbinds_known_count(), 1);
}

// Under the PlayStation kind, the SNES pad, profile and key calls leave config.ini byte for byte
// as it was.
TEST_F(BindBridge, OtherKindsLeaveTheSnesFilesAlone) {
  LauncherModel& m = start("psx", "[KeyMap]\n");
  const std::string before = read_text(ini_);
  hux_bind_set_pad(&m, 1, 0, 1, 0, 0);
  hux_bind_snes_save_profile(&m, 1);
  hux_bind_set_key(&m, 1, 0, SDL_SCANCODE_Q);
  EXPECT_EQ(read_text(ini_), before);
  // keybinds.ini beside the game is the PlayStation runtime's own file here.
  EXPECT_NE(read_text(keys_).find("(keyboard -> DualShock)"), std::string::npos);
  // The first n characters of the span must equal the whole word, ignoring case. "KeyMapX" over 6
  // matches "keymap", but "keymaps" is longer than the span, so it fails.
  EXPECT_TRUE(hux_span_equal_nocase("KeyMapX", 6, "keymap"));
  EXPECT_FALSE(hux_span_equal_nocase("KeyMap", 6, "keymaps"));
}

}  // namespace

}  // namespace bind_bridge_test
