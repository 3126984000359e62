// The PlayStation keybinds.ini: reading, the defaults it falls back to, the
// writer's layout and a round trip through both.
#include "launcher/consoles/keybinds_psx.h"

#include <SDL_scancode.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/scratch_folder.h"

namespace keybinds_psx_test {

namespace {

namespace fs = std::filesystem;

// Tests the PlayStation keybinds.ini: load reads [playerN] sections whose action lines name up to
// two keys, get reads by player, action and slot, write lays the table out with a header and
// aligned names, and set and reset_player change one player. Names go through
// hux_keybinds_psx_key_from_name, which maps SDL key names, aliases and mouse buttons to codes,
// mouse buttons taking codes above 512.
class PsxKeybinds : public ScratchFolderTest {
 protected:
  std::string file_ = "keybinds.ini";
  int32_t get(int p, int a, int slot = 0) { return hux_keybinds_psx_get(file_.c_str(), p, a, slot); }
};

constexpr int kUp = 0, kTriangle = 4, kCross = 6, kSelect = 15, kRsRight = 23;

TEST_F(PsxKeybinds, ReadsKeysAndSecondKeys) {
  write_text(file_,
             "# mine\n"
             "up = W\n"  // before any section: ignored
             "[player2]\n"
             "  CROSS =  X ,  Mouse2  \r\n"
             "triangle = lmb\n"
             "l1 = Q\n"
             "[player6]\n"
             "cross = Z\n");
  hux_keybinds_psx_load(file_.c_str());
  EXPECT_EQ(get(1, kCross), SDL_SCANCODE_X);
  // A second name after a comma fills slot 1; Mouse2 maps to 514 and lmb to 513, the same as
  // Mouse1.
  EXPECT_EQ(get(1, kCross, 1), 514);
  EXPECT_EQ(get(1, kTriangle), 513);
  EXPECT_EQ(get(1, kUp), SDL_SCANCODE_UP) << "what the file does not name keeps its default";
  EXPECT_EQ(get(0, kUp), SDL_SCANCODE_UP);
  EXPECT_EQ(get(5, kCross), 0) << "no player 6";
  hux_keybinds_psx_write(file_.c_str());
  const std::string text = read_text(file_);
  // write pads each action name to ten characters before " = ", e.g. up plus eight spaces, and
  // joins two keys with ", ".
  EXPECT_NE(text.find("[player2]\nup        = Up\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\ntriangle  = Mouse1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\ncross     = X, Mouse2\n"), std::string::npos) << text;
  EXPECT_EQ(text.rfind("# Dunvexile Keyboard Keybinds (keyboard -> DualShock).\n", 0), 0u);
  EXPECT_NE(text.find("\n# Use SDL key names, or \"None\" to leave an input unbound.\n\n[player1]\n"),
            std::string::npos);
}

TEST_F(PsxKeybinds, FallsBackToTheDefaults) {
  std::string all_none = "[player1]\nl1 = Q\n[player3]\n";
  // all_none gives player 3 a None line for every action, while player 1 names only l1.
  for (int a = 0; a < kPsxKeyActions; a++) all_none += std::string(hux_keybinds_psx_action_name(a)) + " = None\n";
  struct Case {
    const char* what;
    const char* file;  // null: none
    int player;
    // rewritten: whether load replaced the file with the writer's layout.
    bool rewritten;
  } cases[] = {
      {"no file: written with the defaults", nullptr, 0, true},
      {"only d-pad lines: an older file, replaced", "[player1]\nup = I\ndown = K\nleft = J\nright = L\n", 0, true},
      {"a player whose keys are all None", all_none.c_str(), 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(file_);
    if (c.file) write_text(file_, c.file);
    hux_keybinds_psx_load(file_.c_str());
    EXPECT_EQ(get(c.player, kUp), SDL_SCANCODE_UP);
    EXPECT_EQ(get(c.player, kSelect), SDL_SCANCODE_RSHIFT);
    EXPECT_EQ(get(c.player, kRsRight), 0);
    const std::string text = read_text(file_);
    // Only a rewritten file has the writer's aligned up line under [player1]; the all-None file
    // stays as it was written.
    EXPECT_EQ(text.find("[player1]\nup        = Up\n") != std::string::npos, c.rewritten) << text;
  }
}

TEST_F(PsxKeybinds, SettingAKeyTheOtherSlotHoldsMovesIt) {
  fs::remove(file_);
  hux_keybinds_psx_load(file_.c_str());
  hux_keybinds_psx_set(file_.c_str(), 0, kTriangle, 1, SDL_SCANCODE_A);
  // Slot 0 held A without the file, so putting A on slot 1 empties slot 0; the next set moves it
  // back.
  EXPECT_EQ(get(0, kTriangle), 0);
  EXPECT_EQ(get(0, kTriangle, 1), SDL_SCANCODE_A);
  hux_keybinds_psx_set(file_.c_str(), 0, kTriangle, 0, SDL_SCANCODE_A);
  EXPECT_EQ(get(0, kTriangle), SDL_SCANCODE_A);
  EXPECT_EQ(get(0, kTriangle, 1), 0);
  hux_keybinds_psx_set(file_.c_str(), 7, kTriangle, 0, SDL_SCANCODE_B);  // no such player: nothing
  hux_keybinds_psx_reset_player(file_.c_str(), 0);
  // Reset restores the default, which is A on slot 0, so the value reads the same as before.
  EXPECT_EQ(get(0, kTriangle), SDL_SCANCODE_A);
}

TEST_F(PsxKeybinds, RoundTrip) {
  write_text(file_, "[player1]\ncircle = Keypad 5, Mouse5\nl1 = ralt\n[player4]\nstart = esc\nrs_up = Backspace\n");
  hux_keybinds_psx_load(file_.c_str());
  int32_t before[kPsxKeyPlayers][kPsxKeyActions][2];
  for (int p = 0; p < kPsxKeyPlayers; p++)
    for (int a = 0; a < kPsxKeyActions; a++)
      for (int s = 0; s < 2; s++) before[p][a][s] = get(p, a, s);
  // Mouse5 is 517, 512 plus its number; ralt names right Alt.
  EXPECT_EQ(before[0][5][1], 517);
  EXPECT_EQ(before[0][8][0], SDL_SCANCODE_RALT);
  hux_keybinds_psx_write("copy.ini");
  // defaults resets the loaded table, so the checks below can pass only through what load reads
  // from copy.ini.
  hux_keybinds_psx_defaults();
  hux_keybinds_psx_load("copy.ini");
  for (int p = 0; p < kPsxKeyPlayers; p++)
    for (int a = 0; a < kPsxKeyActions; a++)
      for (int s = 0; s < 2; s++) EXPECT_EQ(get(p, a, s), before[p][a][s]) << p << "/" << a << "/" << s;
  EXPECT_FALSE(fs::exists("copy.ini.tmp"));
}

TEST(PsxKeyNames, Aliases) {
  struct Case {
    const char* name;
    int32_t code;
  } cases[] = {{"Return", SDL_SCANCODE_RETURN},
               {"enter", SDL_SCANCODE_RETURN},
               {"LALT", SDL_SCANCODE_LALT},
               {"mouse3", 515},
               {"MMB", 514},
               {"mouse6", 0},
               {"none", 0},
               {"", 0},
               {nullptr, 0}};
  // Names match in any case; mouse names stop at mouse5, so mouse6, none, the empty string and
  // null all give 0.
  for (const Case& c : cases) EXPECT_EQ(hux_keybinds_psx_key_from_name(c.name), c.code) << (c.name ? c.name : "null");
}

}  // namespace

}  // namespace keybinds_psx_test
