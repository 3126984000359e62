/*
 * Checks the keyboard controller bindings kept in keybinds.ini, which sits in the folder of the
 * program path given to keybinds_init. Each test starts in a fresh scratch folder that is also the
 * working folder, calls keybinds_init to read or create the file, and then inspects the global
 * g_keybinds: the path it settled on, the scancode table indexed by player and button, and the
 * mask of extra player sections seen. The name lookup, trimming and pad-word helpers are also
 * tested directly. keybinds_write is checked by reading its output back as text.
 */
#include "host/config/keybinds.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/host/config/config_fixture.h"

namespace keybinds_test {

namespace {

class KeybindsTest : public ConfigTest {};

TEST_F(KeybindsTest, MissingFileIsWrittenWithTheDefaults) {
  testing::internal::CaptureStderr();
  // The file goes in the program path's folder, and dir_/bin does not exist, so the write fails.
  // The path is still recorded and a single warning line goes to stderr.
  keybinds_init((dir_ + "/bin/game").c_str());  // a folder that does not exist: nothing can be written
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Warning: could not write " + dir_ + "/bin/keybinds.ini; the controller keys stay the defaults\n");
  EXPECT_EQ(std::string(g_keybinds.path), dir_ + "/bin/keybinds.ini");
  // A failed write must not create the missing folder.
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/bin"));

  keybinds_init((dir_ + "/game").c_str());
  EXPECT_EQ(std::string(g_keybinds.path), path("keybinds.ini"));
  const std::string text = read_text(path("keybinds.ini"));
  // rfind with a start position of 0 only matches at the beginning, so this checks that the header
  // is the file's first line.
  EXPECT_EQ(text.rfind("# SNES Controller Keybinds\n", 0), 0u);
  EXPECT_NE(text.find("# Backspace, Escape, Backslash. Use \"None\" to leave a button unbound.\n"), std::string::npos);
  // The defaults give player 1 and player 2 the same keys, which the header warns about.
  EXPECT_NE(text.find("# put BOTH players on the keyboard -- rebind one if you do.\n\n[player1]\n"
                      "a       = X\nb       = Z\nx       = S\ny       = A\nl       = C\nr       = V\n"
                      "start   = Return\nselect  = Right Shift\nup      = Up\ndown    = Down\n"
                      "left    = Left\nright   = Right\n\n[player2]\na       = X\n"),
            std::string::npos)
      << text;
  // By default only the player 1 and player 2 sections are written.
  EXPECT_EQ(text.find("[player3]"), std::string::npos);
}

TEST_F(KeybindsTest, ProgramWithoutAFolderUsesTheCurrentFolder) {
  // A bare name, an empty string and a null pointer carry no folder, so the path falls back to the
  // bare file name, which resolves in the working folder.
  for (const char* program : {"game", "", static_cast<const char*>(nullptr)}) {
    keybinds_init(program);
    EXPECT_STREQ(g_keybinds.path, "keybinds.ini");
  }
  EXPECT_TRUE(std::filesystem::exists(path("keybinds.ini")));  // the working folder is the scratch folder
  // A folder of over 600 characters also falls back to the bare name rather than producing a
  // cut-off path.
  const std::string too_long = "/" + std::string(600, 'd') + "/game";
  keybinds_init(too_long.c_str());
  EXPECT_STREQ(g_keybinds.path, "keybinds.ini");
}

TEST_F(KeybindsTest, ReadingNamesAndSections) {
  // Key names and button names are matched without case, and blanks or tabs around '=' are
  // trimmed. Both "None" and an unknown key name leave a button at 0. An unknown button such as l2
  // is skipped, and the lines under [Player2] change nothing.
  write_text(path("keybinds.ini"),
             "# comment\n"
             "; another\n"
             "[player1]\n"
             "  a = x  \n"
             "B\t=\tq\n"
             "start = enter\n"
             "up = None\n"
             "down = Bogus\n"
             "l2 = F\n"
             "[Player2]\n"  // sections are exact case: ignored
             "a = W\n"
             "[player2]\n"
             "select = esc\n"
             "[player5]\n"
             "[player9]\n"
             "a = K\n");
  keybinds_init((dir_ + "/game").c_str());
  const auto& p1 = g_keybinds.scancode[0];
  EXPECT_EQ(p1[kKbA], SDL_SCANCODE_X);
  EXPECT_EQ(p1[kKbB], SDL_SCANCODE_Q);
  EXPECT_EQ(p1[kKbStart], SDL_SCANCODE_RETURN);
  // "None" clears Up's default to 0 instead of keeping it, and the unknown name on Down does the
  // same.
  EXPECT_EQ(p1[kKbUp], 0);
  EXPECT_EQ(p1[kKbDown], 0);
  EXPECT_EQ(p1[kKbLeft], SDL_SCANCODE_LEFT);  // untouched default
  EXPECT_EQ(g_keybinds.scancode[1][kKbA], SDL_SCANCODE_X);
  EXPECT_EQ(g_keybinds.scancode[1][kKbSelect], SDL_SCANCODE_ESCAPE);
  // Only player 5 is recorded, as 1 << 2. The [player9] section sets no bit, and its a = K lands
  // in no player's row, as the loop below confirms.
  EXPECT_EQ(g_keybinds.extra_players_seen, 1u << 2);  // player 5
  // Players from 3 upward start fully unbound, and naming their section does not fill in defaults.
  for (int p = 2; p < kKeybindPlayers; ++p) EXPECT_EQ(g_keybinds.scancode[p][kKbA], 0) << p;

  // Rewritten: "None" for unbound buttons, and the empty player 5 section stays.
  keybinds_write(g_keybinds.path);
  const std::string text = read_text(path("keybinds.ini"));
  EXPECT_NE(text.find("[player1]\na       = X\nb       = Q\nx       = S\ny       = A\nl       = C\nr       = V\n"
                      "start   = Return\nselect  = Right Shift\nup      = None\ndown    = None\n"),
            std::string::npos)
      << text;
  // Player 5's section is written back because it was seen, with every button as None. Players 3
  // and 4 were never seen, so they are left out.
  EXPECT_NE(text.find("\n[player5]\na       = None\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("[player3]"), std::string::npos);
  EXPECT_EQ(text.find("# comment"), std::string::npos);  // the file is the table, not a merge
}

TEST_F(KeybindsTest, LongLinesAreCut) {
  // A value past 255 characters is not read as part of the line.
  write_text(path("keybinds.ini"), "[player1]\na = " + std::string(260, ' ') + "K\nb = J\n");
  keybinds_init((dir_ + "/game").c_str());
  EXPECT_EQ(g_keybinds.scancode[0][kKbA], 0);
  EXPECT_EQ(g_keybinds.scancode[0][kKbB], SDL_SCANCODE_J);
}

TEST_F(KeybindsTest, UnreadableFileIsNotReplaced) {
  // A folder in the file's place cannot be read. Init keeps the defaults and leaves the folder
  // where it is.
  std::filesystem::create_directory(path("keybinds.ini"));
  keybinds_init((dir_ + "/game").c_str());
  EXPECT_TRUE(std::filesystem::is_directory(path("keybinds.ini")));
  EXPECT_EQ(g_keybinds.scancode[0][kKbA], SDL_SCANCODE_X);  // defaults in use
}

TEST_F(KeybindsTest, KeyNames) {
  const struct {
    const char* name;
    int32_t scancode;
  } cases[] = {
      {"X", SDL_SCANCODE_X},          {"x", SDL_SCANCODE_X},           {"Return", SDL_SCANCODE_RETURN},
      {"enter", SDL_SCANCODE_RETURN}, {"ESC", SDL_SCANCODE_ESCAPE},    {"escape", SDL_SCANCODE_ESCAPE},
      {"LShift", SDL_SCANCODE_LSHIFT}, {"rctrl", SDL_SCANCODE_RCTRL},  {"Left Shift", SDL_SCANCODE_LSHIFT},
      {"backslash", SDL_SCANCODE_BACKSLASH}, {"Keypad +", SDL_SCANCODE_KP_PLUS}, {"None", 0},
      {"", 0},                        {nullptr, 0},                    {"Bogus", 0},
  };
  // Aliases such as enter, esc and LShift are accepted in any case. A null pointer, an empty
  // string, "None" and unknown names all give 0.
  for (const auto& c : cases) EXPECT_EQ(keybinds_key_from_name(c.name), c.scancode) << (c.name ? c.name : "(null)");
}

TEST_F(KeybindsTest, Trim) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"  a b \t\r\n", "a b"}, {"\v\fx", "x"}, {"   ", ""}, {"", ""}, {"y", "y"}};
  for (const auto& c : cases) {
    std::string buf = c.in;
    keybinds_trim(buf.data());
    EXPECT_STREQ(buf.c_str(), c.out) << c.in;
  }
}

TEST_F(KeybindsTest, PadWords) {
  keybinds_init((dir_ + "/game").c_str());
  // Binding R to P for player 4 only lets a single held key show up in just that player's word.
  g_keybinds.scancode[3][kKbR] = SDL_SCANCODE_P;  // player 4
  uint8_t keys[SDL_NUM_SCANCODES] = {};
  keys[SDL_SCANCODE_X] = 1;       // A
  keys[SDL_SCANCODE_RSHIFT] = 1;  // Select
  keys[SDL_SCANCODE_UP] = 1;      // Up
  keys[SDL_SCANCODE_P] = 1;
  // With the defaults, X is A (bit 8), Right Shift is Select (bit 2) and Up is bit 4: 256 + 4 + 16
  // = 276.
  const uint16_t both = (1u << 8) | (1u << 2) | (1u << 4);
  // Both players on the keyboard with the defaults press the same buttons.
  EXPECT_EQ(keybinds_pad_word(keys, 1), both);
  EXPECT_EQ(keybinds_pad_word(keys, 2), both);
  // Player 4's only binding is R on P, which is bit 11.
  EXPECT_EQ(keybinds_pad_word(keys, 4), 1u << 11);
  // Player 3 has nothing bound, so no held key reaches its word.
  EXPECT_EQ(keybinds_pad_word(keys, 3), 0);
  EXPECT_EQ(keybinds_pad_word(keys, 0), both);  // any other number reads player 1
  EXPECT_EQ(keybinds_pad_word(keys, 9), both);
  // A null key array gives an empty word.
  EXPECT_EQ(keybinds_pad_word(nullptr, 1), 0);

  // Each key sets its own bit.
  const struct {
    SDL_Scancode key;
    int bit;
  } bits[] = {{SDL_SCANCODE_Z, 0},    {SDL_SCANCODE_A, 1},    {SDL_SCANCODE_RSHIFT, 2}, {SDL_SCANCODE_RETURN, 3},
              {SDL_SCANCODE_UP, 4},   {SDL_SCANCODE_DOWN, 5}, {SDL_SCANCODE_LEFT, 6},   {SDL_SCANCODE_RIGHT, 7},
              {SDL_SCANCODE_X, 8},    {SDL_SCANCODE_S, 9},    {SDL_SCANCODE_C, 10},     {SDL_SCANCODE_V, 11}};
  // Against player 1's defaults, the bit order is B, Y, Select, Start, Up, Down, Left, Right, A,
  // X, L, R.
  for (const auto& b : bits) {
    uint8_t one[SDL_NUM_SCANCODES] = {};
    one[b.key] = 1;
    EXPECT_EQ(keybinds_pad_word(one, 1), 1u << b.bit) << SDL_GetScancodeName(b.key);
  }
}

}  // namespace

}  // namespace keybinds_test
