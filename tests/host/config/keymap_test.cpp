/*
 * Checks how the [KeyMap] and [GamepadMap] sections of config.ini become command lookups. Each
 * case resets the config state, loads a config file through the fixture, and then asks for a
 * command: LookupKeyBinding takes a keycode and a modifier mask, and LookupPadBinding takes a pad
 * button index and a held-buttons mask. In both, 0 means unbound. Warnings from the loader go to
 * the fixture's message stream and are compared through take_messages. AddKeyBinding,
 * AddPadBinding, the key name and code helpers, the alternate hotkey layout and reloading from
 * disk are also exercised directly.
 */
#include "host/config/keymap.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/host/config/config_fixture.h"

namespace keymap_test {

namespace {

// One lookup: a keycode, the modifier mask held with it, and the command expected, where 0 means
// nothing is bound.
struct KeyProbe {
  SDL_Keycode key;
  uint16_t mod;
  uint16_t command;
};

// One [KeyMap] scenario: the section's text, the lookups checked after loading, and the exact
// warning text expected, which is empty when none is.
struct KeyMapCase {
  const char* name;
  const char* keymap;  // lines of the [KeyMap] section
  std::vector<KeyProbe> probes;
  const char* messages;
};

class KeyMapTest : public ConfigTest {};

TEST_F(KeyMapTest, NamesBindCommandsAndKeys) {
  // The defaults put the load slots on F1 to F10, the matching save slots on Shift with those
  // keys, and fullscreen on Alt+Return. A row named in the file replaces only that row's defaults.
  // A file entry takes a key from a default, and the earlier of two file entries keeps the key,
  // with a warning. SaveStateMenu wins a key from a slot in either order. Empty, None and
  // (unbound) entries still use up their position in the row.
  const KeyMapCase cases[] = {
      {"defaults",
       "",
       {{SDLK_F1, 0, kCmdLoadSlot1},
        {SDLK_F10, 0, kCmdLoadSlot1 + 9},
        {SDLK_F1, KMOD_LSHIFT, kCmdSaveSlot1},
        {SDLK_RETURN, KMOD_RALT, kCmdFullscreen},
        {SDLK_RETURN, 0, 0},  // player 1's keys are keybinds.ini's alone
        {SDLK_UP, 0, 0},
        {SDLK_p, 0, kCmdPauseDimmed},
        {SDLK_p, KMOD_LSHIFT, kCmdPause},
        {SDLK_r, KMOD_LCTRL, kCmdReset},
        {SDLK_f, KMOD_LCTRL, 0},  // a key bound without modifiers does not fire with one held
        {SDLK_f, KMOD_NUM | KMOD_CAPS, kCmdDisplayPerf},  // other modifiers are ignored
        {SDLK_KP_PLUS, 0, kCmdVolumeUp},
        {SDLK_F11, 0, kCmdSaveStateMenu},
        {SDLK_F12, 0, kCmdRewind},
        {SDLK_l, KMOD_LCTRL, 0},
        {SDLK_F11, KMOD_LSHIFT, 0}},
       ""},
      {"a Controls row binds player 1's keys",
       "Controls = Up, Down, Left, Right, Right Shift, Return, X",
       {{SDLK_UP, 0, kCmdP1Buttons},
        {SDLK_RETURN, 0, kCmdP1Buttons + 5},
        {SDLK_RSHIFT, KMOD_RSHIFT, kCmdP1Buttons + 4},  // a modifier key is not its own modifier
        {SDLK_x, 0, kCmdP1Buttons + 6},
        {SDLK_z, 0, 0}},
       ""},
      {"named row binds only what it lists",
       "Load = F1,F2",
       {{SDLK_F1, 0, kCmdLoadSlot1}, {SDLK_F2, 0, kCmdLoadSlot1 + 1}, {SDLK_F3, 0, 0}, {SDLK_F3, KMOD_LSHIFT, kCmdSaveSlot1 + 2}},
       ""},
      {"single-command row takes every entry",
       "Fullscreen = Alt+Return, F",
       {{SDLK_RETURN, KMOD_LALT, kCmdFullscreen}, {SDLK_f, 0, kCmdFullscreen}, {SDLK_f, KMOD_LALT, 0}},
       ""},
      {"state menu takes a key from a slot",
       "Load = F11\nSaveStateMenu = F11",
       {{SDLK_F11, 0, kCmdSaveStateMenu}},
       ""},
      {"state menu keeps a key against a slot",
       "SaveStateMenu = F11\nLoad = F11",
       {{SDLK_F11, 0, kCmdSaveStateMenu}},
       ""},
      {"duplicate key",
       "Load = F1\nReset = F1",
       {{SDLK_F1, 0, kCmdLoadSlot1}, {SDLK_r, KMOD_LCTRL, 0}},
       "Duplicate key: 'F1'\n"},
      {"old volume keys move to the keypad",
       "VolumeUp = Shift+=\nVolumeDown = Shift+-",
       {{SDLK_KP_PLUS, 0, kCmdVolumeUp}, {SDLK_KP_MINUS, 0, kCmdVolumeDown}, {SDLK_EQUALS, KMOD_LSHIFT, 0}},
       ""},
      {"prefixes in any order and case",
       "Pause = ctrl+SHIFT+p",
       {{SDLK_p, KMOD_LCTRL | KMOD_RSHIFT, kCmdPause}, {SDLK_p, KMOD_LSHIFT, 0}},
       ""},
      {"a file binding takes a default key first",
       "Turbo = Keypad +",
       {{SDLK_KP_PLUS, 0, kCmdTurbo}},
       ""},
      {"Null takes a key away",
       "Null = f",
       {{SDLK_f, 0, 0}},
       ""},
      {"unknown key",
       "Screenshot = Bogus, F9",
       {{SDLK_F9, 0, kCmdScreenshot}},
       "Unknown key: 'Bogus'\n"},
      {"empty and None entries keep their positions",
       "Load = None, , F5, (unbound)",
       {{SDLK_F5, 0, kCmdLoadSlot1 + 2}, {SDLK_F1, 0, 0}},
       ""},
      {"a modifier key bound alone",
       "Rewind = Left Shift",
       {{SDLK_LSHIFT, KMOD_LSHIFT, kCmdRewind}},
       ""},
  };
  // Resetting before each case keeps the previous case's bindings from carrying over. Taking the
  // messages at the end gives each case only its own warnings.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    config_reset_state();
    load(std::string("[KeyMap]\n") + c.keymap + "\n");
    for (const auto& p : c.probes) {
      // Modifiers match by kind, not by side: Alt, Shift or Ctrl bound in the file fires with
      // either the left or right key. Num Lock and Caps Lock are ignored.
      EXPECT_EQ(LookupKeyBinding(uint32_t(p.key), p.mod), p.command)
          << SDL_GetKeyName(p.key) << " mod 0x" << std::hex << p.mod;
    }
    EXPECT_EQ(take_messages(), c.messages);
  }
}

TEST_F(KeyMapTest, KeyNamesAndCodes) {
  const struct {
    const char* name;
    uint32_t keycode;
    uint16_t code;
  } cases[] = {
      {"F", 'f', 0x66},  {"f", 'f', 0x66},
      {"Keypad +", uint32_t(SDLK_KP_PLUS), 0x257},
      {"return", uint32_t(SDLK_RETURN), 0x0D},
      {"Up", uint32_t(SDLK_UP), 0x252},
      {"Right Shift", uint32_t(SDLK_RSHIFT), 0x2E5},
      {"F12", uint32_t(SDLK_F12), 0x245},
      {"=", '=', 0x3D},
      {"Bogus", 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(keymap_key_from_name(c.name), c.keycode) << c.name;
    // A plain character keeps its value as its code. A keycode carrying SDL's scancode flag
    // becomes 0x200 plus its scancode, so F12 (scancode 0x45) gives 0x245 and Keypad + (0x57)
    // gives 0x257.
    EXPECT_EQ(keymap_key_code(c.keycode), c.code) << c.name;
  }
  // Keycodes with bits outside the encoding never match anything.
  AddKeyBinding(0x66, kCmdTurbo);
  EXPECT_EQ(LookupKeyBinding(0x66, 0), kCmdTurbo);
  // 0x466 has the same low bits as 0x66, yet it returns 0, so the extra bit is not masked away
  // into a match.
  EXPECT_EQ(LookupKeyBinding(0x466, 0), 0);
}

// Migration is reported only when the loaded file still holds the old Shift+= volume key.
TEST_F(KeyMapTest, VolumeMigrationIsReported) {
  load("[KeyMap]\nVolumeUp = Keypad +\n");
  EXPECT_FALSE(VolumeKeysMigrated());
  config_reset_state();
  load("[KeyMap]\nVolumeUp = Shift+=\n");
  EXPECT_TRUE(VolumeKeysMigrated());
}

TEST_F(KeyMapTest, AlternateLayoutMovesSlotsSevenAndEight) {
  // With the alternate layout, load slots 7 and 8 sit on F11 and F12, and the state menu and
  // rewind sit on F7 and F8. This holds even when the file lists F7 and F8 under Load, and it
  // raises no duplicate warning.
  UseAlternateHotkeys();
  load("[KeyMap]\nLoad = F1,F2,F3,F4,F5,F6,F7,F8\n");
  EXPECT_EQ(LookupKeyBinding(SDLK_F11, 0), kCmdLoadSlot1 + 6);
  EXPECT_EQ(LookupKeyBinding(SDLK_F12, 0), kCmdLoadSlot1 + 7);
  EXPECT_EQ(LookupKeyBinding(SDLK_F7, 0), kCmdSaveStateMenu);
  EXPECT_EQ(LookupKeyBinding(SDLK_F8, 0), kCmdRewind);
  EXPECT_EQ(take_messages(), "");

  config_reset_state();
  UseAlternateHotkeys();
  // Both switches are set before load. Ctrl+L opens the launcher only with EnableOpenLauncherKey;
  // without it, as in the defaults case, Ctrl+L is unbound.
  EnableOpenLauncherKey();
  load("");
  EXPECT_EQ(LookupKeyBinding(SDLK_F7, 0), kCmdSaveStateMenu);
  EXPECT_EQ(LookupKeyBinding(SDLK_F11, 0), kCmdLoadSlot1 + 6);
  EXPECT_EQ(LookupKeyBinding(SDLK_l, KMOD_LCTRL), kCmdOpenLauncher);
}

TEST_F(KeyMapTest, FullKeyMapRefusesWithAWarning) {
  // 8191 codes exist; larger numbers stand in for a map filled some other way.
  for (uint32_t code = 1; code <= 10240; ++code) ASSERT_TRUE(AddKeyBinding(uint16_t(code), kCmdTurbo)) << code;
  // The map takes 10240 entries, and the one after that is refused: the call returns false and a
  // "Too many keys" warning is printed.
  EXPECT_FALSE(AddKeyBinding(10241, kCmdTurbo));
  EXPECT_NE(take_messages().find("Too many keys"), std::string::npos);
  // Keys already there still resolve as before.
  EXPECT_TRUE(AddKeyBinding(5, kCmdTurbo) == false);
  EXPECT_EQ(LookupKeyBinding(0x66, 0), kCmdTurbo);
}

// Pad buttons by SDL number.
constexpr int kSouth = 0, kEast = 1, kWest = 2, kLb = 9, kRb = 10, kDpadUp = 11;
// Mask bit for pad button b in the held-buttons argument of LookupPadBinding.
constexpr uint32_t bit(int b) { return 1u << b; }

TEST_F(KeyMapTest, DefaultPadMapsFollowThePlayerCount) {
  SetPlayerCount(4);
  load("");
  // Player p's pad buttons start at p * kPadButtonsPerPlayer. In the default map each player's
  // command block starts at 1, 13, 81 or 93. Up is first in the block, SNES A is at +6 and B is at
  // +7.
  const int players_first[] = {1, 13, 81, 93};
  for (int p = 0; p < 4; ++p) {
    const int base = p * kPadButtonsPerPlayer;
    EXPECT_EQ(LookupPadBinding(base + kEast, bit(kEast)), players_first[p] + 6) << p;   // SNES A
    EXPECT_EQ(LookupPadBinding(base + kSouth, bit(kSouth)), players_first[p] + 7) << p;  // SNES B
    EXPECT_EQ(LookupPadBinding(base + kDpadUp, bit(kDpadUp)), players_first[p]) << p;
  }
  // With four players set, a fifth player's button and an index beyond every range both resolve to
  // 0.
  EXPECT_EQ(LookupPadBinding(4 * kPadButtonsPerPlayer + kSouth, bit(kSouth)), 0);
  EXPECT_EQ(LookupPadBinding(200, 0), 0);
}

TEST_F(KeyMapTest, PadChords) {
  // Pad names match in any case, with blanks allowed around '+'. A chord fires only while all of
  // its buttons are held, and it beats a plainer binding of the same button; among chords, the one
  // with the most buttons wins. A name followed by other characters is reported as unknown. Names
  // are matched whole, so Back is not read as B, and an empty entry still uses up its position.
  const struct {
    const char* name;
    const char* gamepad_map;
    std::vector<std::tuple<int, uint32_t, uint16_t>> probes;  // pad index, held, command
    const char* messages;
  } cases[] = {
      {"chord before plain",
       "Turbo = Lb+A",
       {{kSouth, bit(kSouth) | bit(kLb), kCmdTurbo}, {kSouth, bit(kSouth), kCmdP1Buttons + 7}},
       ""},
      {"blanks around names and any case",
       "Turbo = lb \t+ a",
       {{kSouth, bit(kSouth) | bit(kLb) | bit(kWest), kCmdTurbo}},
       ""},
      {"most specific chord wins",
       "Turbo = Lb+A\nNull = Lb + Rb + A",
       {{kSouth, bit(kSouth) | bit(kLb) | bit(kRb), 0}, {kSouth, bit(kSouth) | bit(kLb), kCmdTurbo}},
       ""},
      {"unknown button",
       "Controls = DpadUp, Foo",
       {{kDpadUp, bit(kDpadUp), kCmdP1Buttons}, {kSouth, bit(kSouth), 0}},  // player 1 has its own list now
       "Unknown gamepad button: 'Foo'\n"},
      {"other characters after a name",
       "Turbo = A x, Backx",
       {{kSouth, bit(kSouth), kCmdP1Buttons + 7}},
       "Unknown gamepad button: 'A x'\n"},
      {"player 3 row",
       "ControlsP3 = , A",
       {{2 * kPadButtonsPerPlayer + kSouth, bit(kSouth), kCmdP3Buttons + 1}, {kSouth, bit(kSouth), kCmdP1Buttons + 7}},
       ""},
      {"prefix order: Back before B, DpadUp spelled out",
       "Controls = Back, B, dpadup",
       {{4, bit(4), kCmdP1Buttons}, {kEast, bit(kEast), kCmdP1Buttons + 1}, {kDpadUp, bit(kDpadUp), kCmdP1Buttons + 2}},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    config_reset_state();
    // Three players give the ControlsP3 row a pad range to bind.
    SetPlayerCount(3);
    load(std::string("[GamepadMap]\n") + c.gamepad_map + "\n");
    // The held mask includes the pressed button itself, so a plain binding needs only its own bit.
    for (const auto& [pad, held, command] : c.probes) EXPECT_EQ(LookupPadBinding(pad, held), command) << pad;
    EXPECT_EQ(take_messages(), c.messages);
  }
}

TEST_F(KeyMapTest, FullPadMapRefusesWithAWarning) {
  // The pad map takes 1024 entries. The next is refused with a warning, and the existing entries
  // still resolve.
  for (int i = 0; i < 1024; ++i) AddPadBinding(0, 0, kCmdTurbo);
  AddPadBinding(0, 0, kCmdPause);
  EXPECT_NE(take_messages().find("Too many joypad keys"), std::string::npos);
  EXPECT_EQ(LookupPadBinding(0, 1), kCmdTurbo);
}

TEST_F(KeyMapTest, ReloadsRebuildFromBothFiles) {
  write_text(path("config.ini"), "[KeyMap]\nLoad = F5\n[GamepadMap]\nEnableGamepad1 = false\nTurbo = Lb+A\n");
  LoadConfigFile(path("config.ini").c_str(), false);
  EXPECT_EQ(LookupKeyBinding(SDLK_F5, 0), kCmdLoadSlot1);
  EXPECT_EQ(g_config.EnableGamepad[0], 0);

  write_text(path("config.ini"), "[KeyMap]\nLoad = F6\n[Graphics]\nVolume = 3\n[GamepadMap]\nEnableGamepad1 = false\n");
  write_text(path("config.local.ini"), "[keymap]\nReset = F9\n");
  g_config.EnableGamepad[0] = 1;  // as the launcher may have set it
  // The reload reads config.ini and then config.local.ini, whose section name matches without
  // case. Rows named in neither file keep their defaults. Rows dropped from a file, such as Turbo,
  // lose their earlier value. EnableGamepad is not reset by the reload, even though the file says
  // false.
  ReloadKeyMap(path("config.ini").c_str());
  ReloadGamepadMap(path("config.ini").c_str());
  EXPECT_EQ(LookupKeyBinding(SDLK_F5, 0), 0);
  EXPECT_EQ(LookupKeyBinding(SDLK_F6, 0), kCmdLoadSlot1);
  EXPECT_EQ(LookupKeyBinding(SDLK_F9, 0), kCmdReset);
  EXPECT_EQ(LookupKeyBinding(SDLK_r, KMOD_LCTRL), 0);
  EXPECT_EQ(LookupKeyBinding(SDLK_F11, 0), kCmdSaveStateMenu);  // defaults of the rows not named
  EXPECT_EQ(LookupPadBinding(kSouth, bit(kSouth) | bit(kLb)), kCmdP1Buttons + 7);
  EXPECT_EQ(g_config.EnableGamepad[0], 1);
  EXPECT_EQ(take_messages(), "");
}

}  // namespace

}  // namespace keymap_test
