// The NES keybinds.ini: created whole when missing, afterwards changed key by
// key so the player's own lines and the gamepad sections stay.
#include "launcher/consoles/keybinds_nes.h"

#include <SDL_scancode.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/scratch_folder.h"

namespace keybinds_nes_test {

namespace {

namespace fs = std::filesystem;

// Tests the NES keybinds.ini: load writes the whole default file when none exists and otherwise
// adds only what is missing, get, camera_key and zapper_flags read the loaded values, and set,
// set_zapper and reset_player change single entries. Keys are written by SDL-style names such as
// Return, Right Shift or Keypad 8.
class NesKeybinds : public ScratchFolderTest {
 protected:
  std::string file_ = "keybinds.ini";
};

TEST_F(NesKeybinds, AMissingFileIsWrittenWhole) {
  fs::remove(file_);
  hux_keybinds_nes_load(file_.c_str());
  const std::string text = read_text(file_);
  EXPECT_EQ(text.rfind("# NES Controller Keybinds\n", 0), 0u);
  EXPECT_NE(text.find("[player1]\na = Z\nb = X\nselect = \\\nstart = Return\nup = Up\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[player2]\na = K\nb = L\nselect = Right Shift\nstart = \\\nup = W\n"), std::string::npos)
      << text;
  // Only two players have default sections; a [player3] appears once one of its keys is set.
  EXPECT_EQ(text.find("[player3]"), std::string::npos);
  EXPECT_NE(text.find("[zapper]\n"), std::string::npos);
  EXPECT_NE(text.find("\nmouse = true\n"), std::string::npos);
  EXPECT_NE(text.find("\ncrosshair = true\n\n[camera]\n"), std::string::npos);
  EXPECT_NE(text.find("\nlook_up = Keypad 8\n"), std::string::npos);
  EXPECT_NE(text.find("\nzoom_in = Keypad +\n"), std::string::npos);
  // Gamepad sections list the pad buttons for each action, separated by commas.
  EXPECT_NE(text.find("[gamepad2]\na = a,b\nb = x,y\n"), std::string::npos);
  // What was written reads back as the defaults.
  hux_keybinds_nes_load(file_.c_str());
  EXPECT_EQ(hux_keybinds_nes_get(file_.c_str(), 0, 7), SDL_SCANCODE_BACKSLASH);
  EXPECT_EQ(hux_keybinds_nes_camera_key(file_.c_str(), 11), SDL_SCANCODE_KP_0);
  EXPECT_EQ(read_text(file_), text) << "loading a complete file changes nothing";
}

TEST_F(NesKeybinds, AnExistingFileKeepsItsLines) {
  const std::string mine =
      "# my keys\n"
      "up = Q\n"  // before any section: ignored
      "[player1]\n"
      "UP = I\n"
      "[zapper]\n"
      "mouse = Yes\n"
      "crosshair = on\n"
      "[gamepad1]\n"
      "a = b\n";
  write_text(file_, mine);
  hux_keybinds_nes_load(file_.c_str());
  EXPECT_EQ(hux_keybinds_nes_get(file_.c_str(), 0, 0), SDL_SCANCODE_I);
  bool mouse = false, crosshair = true;
  hux_keybinds_nes_zapper_flags(file_.c_str(), &mouse, &crosshair);
  // Yes counts as true for the mouse flag.
  EXPECT_TRUE(mouse);
  EXPECT_FALSE(crosshair) << "\"on\" is not one of true, 1, yes";
  std::string text = read_text(file_);
  // rfind at 0 checks that the original text is still the file's prefix.
  EXPECT_EQ(text.rfind(mine, 0), 0u) << "the file's own lines stay as they were";
  EXPECT_NE(text.find("\n[camera]\nlook_up = Keypad 8\nlook_down = Keypad 2\n"), std::string::npos)
      << "missing camera keys are added at the end: " << text;

  // Setting player 3's start adds a [player3] section holding that one line, and the [gamepad1]
  // line stays as it was.
  hux_keybinds_nes_set(file_.c_str(), 2, 6, SDL_SCANCODE_SPACE);
  text = read_text(file_);
  EXPECT_NE(text.find("[player3]\nstart = Space\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[gamepad1]\na = b\n"), std::string::npos);
  hux_keybinds_nes_set_zapper(file_.c_str(), false, true);
  text = read_text(file_);
  EXPECT_NE(text.find("mouse = false\ncrosshair = true\n"), std::string::npos) << text;
  hux_keybinds_nes_reset_player(file_.c_str(), 0);
  // reset_player changes the loaded table at once, without a load; the reload below shows it
  // reached the file too.
  EXPECT_EQ(hux_keybinds_nes_get(file_.c_str(), 0, 0), SDL_SCANCODE_UP);
  hux_keybinds_nes_load(file_.c_str());
  EXPECT_EQ(hux_keybinds_nes_get(file_.c_str(), 2, 6), SDL_SCANCODE_SPACE);
  EXPECT_EQ(hux_keybinds_nes_get(file_.c_str(), 0, 0), SDL_SCANCODE_UP);
}

}  // namespace

}  // namespace keybinds_nes_test
