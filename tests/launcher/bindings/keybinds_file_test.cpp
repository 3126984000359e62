// keybinds.ini as the launcher keeps it and as the game reads it: the two
// share one file, so every launcher write must read back the same through
// the game's reader, and must keep what only the game writes (players 3-8).
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "host/config/keybinds.h"
#include "launcher/bindings/keybinds_file.h"
#include "tests/support/scratch_folder.h"

namespace keybinds_file_test {

namespace {

class KeybindsFile : public ScratchFolderTest {
 protected:
  void SetUp() override {
    ScratchFolderTest::SetUp();
    hux_keybinds_reset_player(1);
    hux_keybinds_reset_player(2);
    testing::internal::CaptureStdout();
  }
  void TearDown() override {
    testing::internal::GetCapturedStdout();
    ScratchFolderTest::TearDown();
  }
  // What the game reads from the file, as its own start-up does.
  void game_reads(const std::string& file) {
    std::memset(&g_keybinds, 0, sizeof g_keybinds);
    keybinds_read(file.c_str());
  }
};

TEST_F(KeybindsFile, AMissingFileIsCreatedWithTheDefaults) {
  hux_keybinds_load((dir_ + "/game").c_str());
  EXPECT_STREQ(hux_keybinds_path(), path("keybinds.ini").c_str());
  const std::string text = read_text(path("keybinds.ini"));
  EXPECT_EQ(text.rfind("# Controller Keybinds\n", 0), 0u);
  const std::string player1 =
      "[player1]\na       = X\nb       = Z\nx       = S\ny       = A\nl       = C\nr       = V\n"
      "start   = Return\nselect  = Right Shift\nup      = Up\ndown    = Down\nleft    = Left\n"
      "right   = Right\nl2      = Q\nr2      = E\nl3      = None\nr3      = None\n\n";
  EXPECT_NE(text.find(player1), std::string::npos) << text;
  EXPECT_NE(text.find("[player2]\na       = X\n"), std::string::npos);
  game_reads(path("keybinds.ini"));
  EXPECT_EQ(g_keybinds.scancode[0][kKbA], SDL_SCANCODE_X);
  EXPECT_EQ(g_keybinds.scancode[1][kKbSelect], SDL_SCANCODE_RSHIFT);
}

TEST_F(KeybindsFile, ReadsNamesAndValuesAsTheGameDoes) {
  const struct {
    const char* text;
    int player, row;
    int32_t code;
  } cases[] = {
      {"[player2]\n   A   =   Left Ctrl   \n", 2, 0, SDL_SCANCODE_LCTRL},
      {"[player1]\nb = esc\n", 1, 1, SDL_SCANCODE_ESCAPE},
      {"[player1]\nb = None\n", 1, 1, 0},
      {"[player1]\r\nstart = Tab\r\n", 1, 6, SDL_SCANCODE_TAB},
      {"[Player1]\nb = Q\n", 1, 1, SDL_SCANCODE_Z},  // section names are exact: ignored
      {"b = Q\n[player1]\n", 1, 1, SDL_SCANCODE_Z},  // keys before a section are ignored
      {"[player3]\nb = Q\n", 1, 1, SDL_SCANCODE_Z},
      {"[player1]\n; b = Q\n# b = Q\n", 1, 1, SDL_SCANCODE_Z},
      {"[player1]\nl2 = Space\n", 1, 12, SDL_SCANCODE_SPACE},
  };
  for (const auto& c : cases) {
    hux_keybinds_reset_player(1);
    hux_keybinds_reset_player(2);
    hux_keybinds_parse_text(c.text, std::strlen(c.text));
    EXPECT_EQ(hux_keybinds_get(c.player, c.row), c.code) << c.text;
  }
  EXPECT_EQ(hux_keybinds_get(3, 0), hux_keybinds_get(1, 0));  // any other player reads player 1
  EXPECT_EQ(hux_keybinds_get(1, 16), 0);
}

TEST_F(KeybindsFile, SavingKeepsTheGamesOtherPlayersAndEveryOtherLine) {
  // The game writes the file first, with keys for player 3 and 8.
  keybinds_init((dir_ + "/game").c_str());
  g_keybinds.scancode[2][kKbA] = SDL_SCANCODE_J;
  g_keybinds.scancode[7][kKbStart] = SDL_SCANCODE_K;
  keybinds_write(g_keybinds.path);
  std::string text = read_text(path("keybinds.ini"));
  text += "# my own note\n[tools]\nanswer = 42\n";
  text.insert(text.find("[player1]\n") + 10, "  # left hand\n");
  write_text(path("keybinds.ini"), text);

  hux_keybinds_load((dir_ + "/game").c_str());
  hux_keybinds_set(1, 0, SDL_SCANCODE_F);  // player 1, row a
  hux_keybinds_set(2, 12, SDL_SCANCODE_G);  // player 2, row l2 (the game's file has no such row)
  ASSERT_TRUE(hux_keybinds_save());
  const std::string saved = read_text(path("keybinds.ini"));
  EXPECT_NE(saved.find("# SNES Controller Keybinds\n"), std::string::npos);  // the game's header stays
  EXPECT_NE(saved.find("[player1]\n  # left hand\na       = F\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("# my own note\n[tools]\nanswer = 42\n"), std::string::npos);
  EXPECT_NE(saved.find("l2      = G\n"), std::string::npos);

  game_reads(path("keybinds.ini"));
  EXPECT_EQ(g_keybinds.scancode[0][kKbA], SDL_SCANCODE_F);
  EXPECT_EQ(g_keybinds.scancode[0][kKbB], SDL_SCANCODE_Z);
  EXPECT_EQ(g_keybinds.scancode[2][kKbA], SDL_SCANCODE_J);
  EXPECT_EQ(g_keybinds.scancode[7][kKbStart], SDL_SCANCODE_K);
  EXPECT_EQ(g_keybinds.extra_players_seen, 0x21u);  // players 3 and 8 still there

  // A second save changes nothing more.
  ASSERT_TRUE(hux_keybinds_save());
  EXPECT_EQ(read_text(path("keybinds.ini")), saved);
}

TEST_F(KeybindsFile, MissingSectionsAndRowsAreAdded) {
  write_text(path("keybinds.ini"), "# mine\n[player1]\nup = W\n\n[player9]\nup = I\n");
  hux_keybinds_load((dir_ + "/").c_str());
  EXPECT_EQ(hux_keybinds_get(1, 8), SDL_SCANCODE_W);
  ASSERT_TRUE(hux_keybinds_save());
  const std::string saved = read_text(path("keybinds.ini"));
  // Player 1's other rows join its section; player 2 gets a section at the end.
  EXPECT_EQ(saved.rfind("# mine\n[player1]\nup      = W\na       = X\n", 0), 0u) << saved;
  EXPECT_NE(saved.find("r3      = None\n\n[player9]\nup = I\n\n[player2]\n"), std::string::npos) << saved;
  hux_keybinds_reset_player(1);
  hux_keybinds_parse_text(saved.data(), saved.size());
  EXPECT_EQ(hux_keybinds_get(1, 8), SDL_SCANCODE_W);
}

TEST_F(KeybindsFile, AFileThatCannotBeReadIsNeverRebuilt) {
  std::filesystem::create_directory(path("keybinds.ini"));  // there, but not a readable file
  hux_keybinds_load((dir_ + "/").c_str());
  EXPECT_FALSE(hux_keybinds_save());
  EXPECT_TRUE(std::filesystem::is_directory(path("keybinds.ini")));
}

}  // namespace

}  // namespace keybinds_file_test
