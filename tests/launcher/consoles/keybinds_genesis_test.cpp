// The Genesis sections of settings.ini: read per player, and rewritten one
// player's section at a time with every other line kept.
#include "launcher/consoles/keybinds_genesis.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/scratch_folder.h"

namespace keybinds_genesis_test {

namespace {

namespace fs = std::filesystem;

// Tests the Genesis bindings kept in [input.pN] sections of settings.ini: load reads each player's
// key.<Button> scancodes and pad.<Button> bindings, get_key and get_pad answer per player and
// button, and set_key, set_pad and reset_player rewrite one player's section in place. The pad
// helper unpacks get_pad's three out values into a GenesisPadBinding so kind, index and direction
// can be checked one at a time.
class GenesisInput : public ScratchFolderTest {
 protected:
  std::string file_ = "settings.ini";
  GenesisPadBinding pad(int player, int button) {
    GenesisPadBinding b;
    hux_keybinds_genesis_get_pad(file_.c_str(), player, button, &b.kind, &b.index, &b.direction);
    return b;
  }
};

constexpr int kUp = 0, kA = 4, kStart = 7, kMode = 11;

TEST_F(GenesisInput, ReadsEachPlayersSection) {
  write_text(file_,
             "[video]\nscale = 3\n"
             "[Input.P1]\nkey.Up = 4\n"  // other case: not a player section
             "[input.p2]\n"
             "  key.Up = 26  \r\n"
             "pad.Start = axis:5\n"
             "pad.A = axis:5:-\n"
             "pad.Mode = wheel:1\n"
             "key.Start = 9999\n"
             "key.Jump = 7\n");
  hux_keybinds_genesis_load(file_.c_str());
  // The section name is matched with its case, so [Input.P1] is not player 1's and its key.Up = 4
  // is not read; 82, SDL_SCANCODE_UP, stays.
  EXPECT_EQ(hux_keybinds_genesis_get_key(file_.c_str(), 0, kUp), 82) << "player 1 keeps its defaults";
  EXPECT_EQ(hux_keybinds_genesis_get_key(file_.c_str(), 1, kUp), 26);
  EXPECT_EQ(hux_keybinds_genesis_get_key(file_.c_str(), 1, kStart), 229) << "not a scancode: ignored";
  EXPECT_EQ(pad(1, kStart).kind, kGenesisPadAxis);
  EXPECT_EQ(pad(1, kStart).index, 5);
  // axis:5 with no sign reads as direction +1; the :- suffix on pad.A gives -1.
  EXPECT_EQ(pad(1, kStart).direction, 1);
  EXPECT_EQ(pad(1, kA).direction, -1);
  // wheel is no pad kind the reader takes, and Mode reads as none.
  EXPECT_EQ(pad(1, kMode).kind, kGenesisPadNone);
  EXPECT_EQ(hux_keybinds_genesis_get_key(file_.c_str(), 2, kUp), 0) << "player 3 has no keys by default";
}

TEST_F(GenesisInput, WritesOnlyThePlayersSection) {
  const std::string before =
      "[video]\nscale = 3\n\n"
      "[input.p1]\n"
      "# my note\n"
      "key.Up = 4\n"
      "  pad.Up = button:11\n"
      "\n"
      "[audio]\nvolume = 7\n";
  write_text(file_, before);
  hux_keybinds_genesis_load(file_.c_str());
  hux_keybinds_genesis_set_key(file_.c_str(), 0, kUp, 26);
  std::string text = read_text(file_);
  // Only player 1's section changes: key.Up becomes 26, the indented pad.Up loses its indentation,
  // and the section's missing lines follow, starting with key.Down = 81.
  EXPECT_EQ(
      text.rfind("[video]\nscale = 3\n\n[input.p1]\n# my note\nkey.Up = 26\npad.Up = button:11\nkey.Down = 81\n", 0),
      0u)
      << text;
  // The section's lines end before the blank line that led into [audio], so that blank line and
  // all after it stay as they were.
  EXPECT_NE(text.find("pad.Mode = button:4\n\n[audio]\nvolume = 7\n"), std::string::npos) << text;

  // A player without a section gets all 24 lines at the end.
  hux_keybinds_genesis_set_pad(file_.c_str(), 1, kMode, kGenesisPadNone, 3, 0);
  // A direction of -5 is kept by its sign only and written as axis:2:-.
  hux_keybinds_genesis_set_pad(file_.c_str(), 1, kA, kGenesisPadAxis, 2, -5);
  text = read_text(file_);
  // Player 2 had no section, so a new one is appended after the file's last line with a blank line
  // between.
  const size_t at = text.find("volume = 7\n\n[input.p2]\nkey.Up = 12\n");
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_NE(text.find("pad.A = axis:2:-\n", at), std::string::npos);
  EXPECT_NE(text.find("pad.Mode = none\n", at), std::string::npos);

  // What was written reads back the same.
  hux_keybinds_genesis_load(file_.c_str());
  EXPECT_EQ(hux_keybinds_genesis_get_key(file_.c_str(), 0, kUp), 26);
  EXPECT_EQ(pad(1, kA).direction, -1);
  EXPECT_EQ(pad(1, kMode).kind, kGenesisPadNone);
  hux_keybinds_genesis_reset_player(file_.c_str(), 0);
  hux_keybinds_genesis_load(file_.c_str());
  EXPECT_EQ(hux_keybinds_genesis_get_key(file_.c_str(), 0, kUp), 82);
}

// A directory sits at the file's name: load cannot read it, set_key leaves it a directory, and no
// .tmp file remains.
TEST_F(GenesisInput, AFileItCannotReadIsLeftAlone) {
  fs::create_directories(file_);
  hux_keybinds_genesis_load(file_.c_str());
  hux_keybinds_genesis_set_key(file_.c_str(), 0, kUp, 26);
  EXPECT_TRUE(fs::is_directory(file_));
  EXPECT_FALSE(fs::exists(file_ + ".tmp"));
}

}  // namespace

}  // namespace keybinds_genesis_test
