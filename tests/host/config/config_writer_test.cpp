/*
 * Tests WriteConfigFile, which merges the in-memory record back into an existing ini file. Each
 * test loads text through the fixture, optionally edits g_config, writes, and reads the result
 * back. Rows already in the file are replaced in place, and everything else (comments, unknown
 * keys and sections, spacing) is copied unchanged. Missing rows are added to their sections, and
 * missing sections go at the end. kAllRows is the exact output for an empty file, and two line
 * helpers check order and occurrence in looser cases. The last tests check that the built-in
 * default text parses back to the defaults and key bindings, and survives a write.
 */
#include "host/config/config_writer.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/host/config/config_fixture.h"

namespace config_writer_test {

namespace {

// What the writer makes of an empty file for the record that an empty
// config.ini loads: every row, grouped into sections in the order of their
// first row.
const char kAllRows[] =
    "\n[Graphics]\n"
    "WindowScale = 3\nFullscreen = 0\nDisplayAspect = 4:3\nOutputMethod = SDL\nLinearFiltering = 0\nShader = \n"
    "Widescreen = 0\nFrameBlend = 0\nVSync = 1\nRenderer = auto\n"
    "\n[Sound]\nEnableAudio = 1\nAudioFreq = 32040\nVolume = 100\nAudioDevice = \n"
    "\n[GamepadMap]\nEnableGamepad1 = true\nEnableGamepad2 = true\nGamepadDeadzone = 3277\n"
    "\n[General]\nSkipLauncher = 0\nRunAhead = 0\n"
    "\n[Netplay]\nPlayerName = \n"
    "\n[Controller]\nSourceP1 = 1\nSourceP2 = 0\n";

// A final LF does not produce an empty last element, so "a\n" and "a" both give {"a"}, while
// "a\n\nb" gives {"a", "", "b"}. Empty text gives no lines.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t lf = text.find('\n', start);
    if (lf == std::string::npos) lf = text.size();
    lines.push_back(text.substr(start, lf - start));
    start = lf + 1;
  }
  return lines;
}

// Whether `wanted` appear among the lines of `text` in this order.
::testing::AssertionResult has_lines_in_order(const std::string& text, const std::vector<std::string>& wanted) {
  // The match is greedy: each wanted line uses up the first matching line after the previous
  // match, so a wanted line listed twice needs two separate lines in the text.
  const auto lines = split_lines(text);
  size_t at = 0;
  for (const auto& w : wanted) {
    while (at < lines.size() && lines[at] != w) ++at;
    // The failure message includes the whole text, so the output can be compared by eye.
    if (at == lines.size()) return ::testing::AssertionFailure() << "missing or out of order: '" << w << "' in\n" << text;
    ++at;
  }
  return ::testing::AssertionSuccess();
}

// Adds a single load, change, write and read-back step to the configuration fixture.
class ConfigWriterTest : public ConfigTest {
 protected:
  // Loads `text` as config.ini, lets `change` edit the record, writes the
  // file back and returns it.
  std::string rewrite(const std::string& text, const std::function<void()>& change = [] {}) {
    // The change runs after the load, so it edits the record just as a player's change would, and
    // the writer must find it differs from the file.
    load(text);
    change();
    WriteConfigFile(path("config.ini").c_str());
    return read_text(path("config.ini"));
  }
};

// The file is empty, so every row of the record is written, starting with an empty line before the
// first section.
TEST_F(ConfigWriterTest, EmptyFileGetsEveryRow) {
  EXPECT_EQ(rewrite(""), kAllRows);
  // A second write finds every row in place and changes nothing.
  WriteConfigFile(path("config.ini").c_str());
  EXPECT_EQ(read_text(path("config.ini")), kAllRows);
  EXPECT_EQ(take_messages(), "");
}

// config.local.ini stays an overlay: a rewrite keeps config.ini's own
// WindowScale (and the absence of a key config.ini never had) and writes
// what the player changed, also a key the overlay had set.
TEST_F(ConfigWriterTest, TheLocalOverlayIsNotBakedIntoConfigIni) {
  // The overlay sets WindowScale, Fullscreen and AudioFreq. config.ini sets WindowScale, Volume
  // and AudioFreq, but never Fullscreen.
  write_text(path("config.local.ini"), "[Graphics]\nWindowScale = 1\nFullscreen = 1\n[Sound]\nAudioFreq = 48000\n");
  load("[Graphics]\nWindowScale = 2\n[Sound]\nVolume = 50\nAudioFreq = 44100\n");
  LoadConfigFile("config.local.ini", true);
  // The overlay took effect in the record, so the checks below show the writer holding it back.
  ASSERT_EQ(g_config.WindowScale, 1);
  g_config.Volume = 30;         // the player's change
  g_config.AudioFreq = 32000;   // a change to a key the overlay set
  WriteConfigFile(path("config.ini").c_str());
  const std::string text = read_text(path("config.ini"));
  // The record holds 1 from the overlay, yet config.ini keeps its own 2, and Fullscreen, which
  // only the overlay set, is not added.
  EXPECT_NE(text.find("WindowScale = 2\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("Fullscreen"), std::string::npos) << text;
  EXPECT_NE(text.find("Volume = 30\n"), std::string::npos) << text;
  // A value the player changed is written even for a key the overlay also set: 32000 is neither
  // 44100 nor 48000.
  EXPECT_NE(text.find("AudioFreq = 32000\n"), std::string::npos) << text;
  // Without an overlay every row is the record's again.
  load("[Graphics]\nWindowScale = 2\n");
  g_config.WindowScale = 1;
  WriteConfigFile(path("config.ini").c_str());
  EXPECT_NE(read_text(path("config.ini")).find("WindowScale = 1\n"), std::string::npos);
}

// A path with no file behind it is not an error: the result is the same as writing to an empty
// file.
TEST_F(ConfigWriterTest, MissingFileIsCreated) {
  load("");
  WriteConfigFile(path("fresh.ini").c_str());
  EXPECT_EQ(read_text(path("fresh.ini")), kAllRows);
  EXPECT_EQ(take_messages(), "");
}

// The file mixes comments, trailing spaces, keys the writer does not know, key and controller
// sections, and a section no reader owns. Only the three edited rows may change.
TEST_F(ConfigWriterTest, HandEditedFileSurvivesWithOnlyChangedRowsDifferent) {
  const std::string before =
      "# My settings -- edited by hand\n"
      "\n"
      "[General]\n"
      "Autosave = 1            \n"
      "SkipLauncher = 0\n"
      "RunAhead = 0\n"
      "\n"
      "[Graphics]\n"
      "  # Window scale (1=100%)\n"
      "WindowScale = 3\n"
      "Fullscreen = 0\n"
      "DisplayAspect = 4:3\n"
      "OutputMethod = SDL\n"
      "LinearFiltering = 0\n"
      "Shader = \n"
      "Widescreen = 0\n"
      "FrameBlend = 0\n"
      "VSync = 1\n"
      "Renderer = auto\n"
      "NewRenderer = 1\n"
      "\n"
      "[Sound]\n"
      "EnableAudio = 1\n"
      "AudioFreq = 32040\n"
      "Volume = 100\n"
      "AudioDevice = \n"
      "\n"
      "[KeyMap]\n"
      "Load = F1,F2\n"
      "\n"
      "[GamepadMap]\n"
      "EnableGamepad1 = true\n"
      "EnableGamepad2 = true\n"
      "GamepadDeadzone = 3277\n"
      "Controls =   DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb\n"
      "\n"
      "[Netplay]\n"
      "PlayerName = \n"
      "\n"
      "[Controller]\n"
      "SourceP1 = 1\n"
      "SourceP2 = 0\n"
      "RewindGesture = L2+R2\n"
      "\n"
      "[Controller.030000005e040000]\n"
      "Name = Xbox pad\n"
      "A = 0\n"
      "\n"
      "[Rewind]\n"
      "Enabled = 1\n"
      "\n"
      "[MyTools]\n"
      "Anything = goes\n";
  // The three edits touch rows in three different sections: Volume in [Sound], FrameBlend in
  // [Graphics] and PlayerName in [Netplay].
  const std::string after = rewrite(before, [] {
    g_config.Volume = 55;
    g_config.FrameBlend = 1;
    std::snprintf(g_config.PlayerName, sizeof g_config.PlayerName, "Kim");
  });
  std::string expected = before;
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"Volume = 100\n", "Volume = 55\n"},
                                 {"FrameBlend = 0\n", "FrameBlend = 1\n"},
                                 {"PlayerName = \n", "PlayerName = Kim\n"}}) {
    // Each of these strings appears exactly once in `before`, so replacing the first match gives
    // the full expected file.
    expected.replace(expected.find(from), from.size(), to);
  }
  EXPECT_EQ(after, expected);
  // The messages of the load: the [MyTools] section is not the reader's.
  const int tools_line = int(std::count(before.begin(), before.begin() + before.find("[MyTools]"), '\n')) + 1;
  EXPECT_EQ(take_messages(), path("config.ini") + ":" + std::to_string(tools_line) + ": Invalid .ini section [MyTools]\n");
}

// `present` must appear in this order (duplicates need separate lines), `absent` must match no
// whole line, and `once` must match exactly one line.
struct MergeCase {
  const char* name;
  std::string old_text;
  std::function<void()> change;
  std::vector<std::string> present;  // in this order
  std::vector<std::string> absent;
  std::vector<std::string> once = {};  // exactly one such line
};

// Each case resets the state, rewrites its own config.ini and checks only the listed lines, not
// the whole file.
TEST_F(ConfigWriterTest, MergeRules) {
  const auto none = [] {};
  // 3002 characters, well past any fixed line buffer the copy might use.
  const std::string long_line = "# " + std::string(3000, 'x');
  const std::string long_shader(700, 's');
  const MergeCase cases[] = {
      {"a commented-out key line is replaced",
       "[Graphics]\n#WindowScale = 4\n# WindowScale is the zoom\n",
       none,
       {"[Graphics]", "WindowScale = 3", "# WindowScale is the zoom", "Fullscreen = 0"},
       {"#WindowScale = 4"}},
      {"missing sections follow all existing text",
       "[Graphics]\n; end of my file\n",
       none,
       {"; end of my file", "", "[Sound]", "", "[Netplay]", "PlayerName = ", "", "[Controller]"},
       {}},
      {"obsolete MSU-1 keys leave [Sound] only",
       "[Sound]\nMsu1Dir = x\n msu1enabled=1\n[General]\nMsu1Dir = x\n",
       none,
       {"[Sound]", "EnableAudio = 1", "[General]", "Msu1Dir = x"},
       {" msu1enabled=1"},
       {"Msu1Dir = x"}},
      {"rows of players beyond the count are neither written nor added",
       "[GamepadMap]\nEnableGamepad5 = true\n[Controller]\nSourceP5 = 2\n",
       none,
       {"EnableGamepad5 = true", "SourceP5 = 2"},
       {"EnableGamepad3 = false", "SourceP3 = 0", "EnableGamepad5 = false"}},
      {"rows of players within the count",
       "[GamepadMap]\nEnableGamepad3 = true\n",
       [] {
         // A count of 4 makes rows for players 3 and 4 part of the output. Player 5 is still
         // beyond the count and is never added.
         SetPlayerCount(4);
         g_config.EnableGamepad[2] = 0;
         g_config.SourceP[3] = 2;
       },
       {"[GamepadMap]", "EnableGamepad3 = false", "EnableGamepad1 = true", "EnableGamepad4 = false", "[Controller]",
        "SourceP3 = 0", "SourceP4 = 2"},
       {"EnableGamepad5 = false"}},
      {"CR LF ends become LF",
       "[Graphics]\r\n; note\r\nWindowScale = 2\r\n",
       none,
       {"[Graphics]", "; note", "WindowScale = 2", "Fullscreen = 0"},
       {"[Graphics]\r", "; note\r"}},
      {"a second line of a key is copied",
       "[Graphics]\nWindowScale = 1\nWindowScale = 2\n",
       [] { g_config.WindowScale = 4; },
       {"WindowScale = 4", "WindowScale = 2"},
       {"WindowScale = 1"}},
      {"rewind rows only when enabled",
       "[Rewind]\nEnabled = 0\n",
       none,
       {"[Rewind]", "Enabled = 0"},
       {"Depth = 60"}},
      {"rewind rows",
       "[Rewind]\nEnabled = 0\n",
       [] {
         // Without EnableRewindRows, the previous case shows that only Enabled is written and
         // Depth is not added.
         EnableRewindRows();
         g_config.RewindEnabled = 1;
       },
       {"[Rewind]", "Enabled = 1", "Depth = 60", "Interval = 6"},
       {"Enabled = 0"}},
      {"sections and keys match in any case; keys are written as the table spells them",
       "[graphics]\nwindowscale=5\n",
       none,
       {"[graphics]", "WindowScale = 5", "Fullscreen = 0"},
       {"windowscale=5", "[Graphics]"}},
      {"lines before the first section are copied",
       "WindowScale = 9\n[Graphics]\n",
       none,
       {"WindowScale = 9", "[Graphics]", "WindowScale = 3"},
       {}},
      {"an empty section name is no section",
       "[]\nWindowScale = 1\n",
       none,
       {"[]", "WindowScale = 1", "", "[Graphics]", "WindowScale = 3"},
       {}},
      {"long lines and odd bytes are kept whole",
       "[General]\n" + long_line + "\nKey = a" + std::string(1, '\0') + "b\n",
       none,
       {long_line, "Key = a" + std::string(1, '\0') + "b"},
       {}},
      {"values as the rows format them",
       "",
       [] {
         // Each field is set so that the written row shows how its value is formatted rather than
         // printed as a plain number.
         g_config.DisplayAspect = 5;
         g_config.VSync = 2;
         g_config.OutputMethod = 1;
         g_config.EnableGamepad[1] = 0;
         g_config.WindowScale = 2;
         std::snprintf(g_config.Renderer, sizeof g_config.Renderer, "gl");
       },
       {"WindowScale = 2", "DisplayAspect = 4:3", "OutputMethod = SDL-Software", "VSync = adaptive", "Renderer = gl",
        "EnableGamepad2 = false"},
       {}},
      {"a value longer than 599 characters is cut",
       "",
       [&] { g_config.Shader = long_shader.c_str(); },
       {"Shader = " + long_shader.substr(0, 599)},
       {}},
  };
  // Besides the per-case lists, every output is checked for CR anywhere, since the writer turns CR
  // LF into LF.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    config_reset_state();
    const std::string out = rewrite(c.old_text, c.change);
    EXPECT_TRUE(has_lines_in_order(out, c.present));
    const auto lines = split_lines(out);
    // std::count compares whole lines, so a line that only contains one of these strings does not
    // count.
    for (const auto& a : c.absent) EXPECT_EQ(std::count(lines.begin(), lines.end(), a), 0) << "'" << a << "' in\n" << out;
    for (const auto& o : c.once) EXPECT_EQ(std::count(lines.begin(), lines.end(), o), 1) << "'" << o << "' in\n" << out;
    EXPECT_EQ(out.find('\r'), std::string::npos);
  }
}

// kAllRows + 1 skips its leading LF: when [Graphics] already begins the file, no empty line comes
// before it, and the result is the same whether or not the old last line ended in LF.
TEST_F(ConfigWriterTest, LastLineWithOrWithoutLf) {
  // The old line is replaced, the section's other rows follow it, and no
  // empty line is invented at the end of the old text.
  const auto back_to_default_scale = [] { g_config.WindowScale = 3; };
  EXPECT_EQ(rewrite("[Graphics]\nWindowScale = 1", back_to_default_scale), kAllRows + 1);
  config_reset_state();
  EXPECT_EQ(rewrite("[Graphics]\nWindowScale = 1\n", back_to_default_scale), kAllRows + 1);
}

// A folder in place of the file cannot be read, so the writer warns and stops. The folder stays,
// and no "folder.ini.tmp" is left behind.
TEST_F(ConfigWriterTest, UnreadableExistingFileIsLeftAlone) {
  load("");
  // Something is there but it cannot be read whole: never rebuilt from nothing.
  std::filesystem::create_directory(path("folder.ini"));
  WriteConfigFile(path("folder.ini").c_str());
  EXPECT_EQ(take_messages(), "Warning: unable to read config file " + path("folder.ini") + "; it is left as it was\n");
  EXPECT_TRUE(std::filesystem::is_directory(path("folder.ini")));
  EXPECT_FALSE(std::filesystem::exists(path("folder.ini.tmp")));

  write_text(path("locked.ini"), "[Graphics]\nWindowScale = 1\n");
  // The file is made read-only (mode 0444), so the write fails with a different warning and the
  // old contents stay byte for byte.
  chmod(path("locked.ini").c_str(), 0444);
  WriteConfigFile(path("locked.ini").c_str());
  EXPECT_EQ(take_messages(), "Warning: unable to write config file " + path("locked.ini") + "\n");
  EXPECT_EQ(read_text(path("locked.ini")), "[Graphics]\nWindowScale = 1\n");
}

// SDL keycode and modifier state that produce a key code.
std::pair<uint32_t, uint16_t> keycode_of(uint16_t code) {
  // The low 9 bits hold the key. The scancode flag sets bit 30, which is the bit that marks an SDL
  // keycode built from a scancode.
  uint32_t key = code & 0x1FF;
  if (code & kKeyScancodeBased) key |= 1u << 30;
  uint16_t mod = 0;
  // Each modifier flag maps to its left-hand SDL modifier.
  if (code & kKeyModAlt) mod |= KMOD_LALT;
  if (code & kKeyModShift) mod |= KMOD_LSHIFT;
  if (code & kKeyModCtrl) mod |= KMOD_LCTRL;
  return {key, mod};
}

// The default text must contain the commented RunAhead block and the lines shown, must load
// without any message, and must set the values checked below.
TEST_F(ConfigWriterTest, DefaultTextParsesBackToTheDefaults) {
  const std::string text = host_default_config_text();
  // Besides the usual lines, the settings a player is told about.
  EXPECT_NE(text.find("DisableFrameDelay = 0\n\n# Frames run ahead of the picture to hide input lag (0 = off, at most "
                      "4)\nRunAhead = 0\n\n"),
            std::string::npos);
  EXPECT_NE(text.find("\nSkipLauncher = 0\n\n[Graphics]\n"),
            std::string::npos);
  EXPECT_NE(text.find("\nRenderer = opengl\n"), std::string::npos);
  EXPECT_NE(text.find("\nShader = \n"), std::string::npos);
  load(text);
  EXPECT_EQ(take_messages(), "");
  EXPECT_EQ(g_config.RunAhead, 0);
  EXPECT_STREQ(g_config.Renderer, "opengl");
  EXPECT_EQ(g_config.Shader, nullptr);
  EXPECT_EQ(g_config.AudioFreq, 32000);
  EXPECT_EQ(g_config.WindowScale, 3);
  EXPECT_EQ(g_config.NewRenderer, 1);
  EXPECT_EQ(g_config.NoSpriteLimits, 1);
  EXPECT_EQ(g_config.Autosave, 0);
  EXPECT_EQ(g_config.WindowSize[0], 0);
  // The text binds every built-in default key, plus the window size keys,
  // and no controller key: those are keybinds.ini's.
  for (uint16_t id = kCmdP1Buttons; id < kCmdP1Buttons + 12; ++id) EXPECT_EQ(keymap_default_key(id), 0) << id;
  // Every command that has a built-in default key must get that key back through the map loaded
  // from the text, with the modifiers from keycode_of.
  for (uint16_t id = 1; id < kCmdCount; ++id) {
    const uint16_t code = keymap_default_key(id);
    if (!code) continue;
    const auto [key, mod] = keycode_of(code);
    EXPECT_EQ(LookupKeyBinding(key, mod), id) << "command " << id;
  }
  EXPECT_EQ(LookupKeyBinding(SDLK_UP, KMOD_LCTRL), kCmdWindowBigger);
  EXPECT_EQ(LookupKeyBinding(SDLK_DOWN, KMOD_LCTRL), kCmdWindowSmaller);
  // Pad button bit 1 maps to player-1 button command 6.
  EXPECT_EQ(LookupPadBinding(1, 1u << 1), kCmdP1Buttons + 6);  // east face button is SNES A

  // Written back, every line of the text stays in place and the record reads the same.
  KvsRow first[kConfigRowCount];
  // The values are taken as rows before writing and again after a fresh reload of the written
  // file, then compared row by row.
  config_build_rows(first);
  WriteConfigFile(path("config.ini").c_str());
  const std::string written = read_text(path("config.ini"));
  // Every line of the default text, empty ones included, must survive the merge in order.
  EXPECT_TRUE(has_lines_in_order(written, split_lines(text)));
  config_reset_state();
  LoadConfigFile(path("config.ini").c_str(), false);
  KvsRow second[kConfigRowCount];
  config_build_rows(second);
  for (int i = 0; i < kConfigRowCount; ++i) EXPECT_STREQ(first[i].value, second[i].value) << first[i].key;
  EXPECT_EQ(take_messages(), "");
}

TEST_F(ConfigWriterTest, DefaultTextWithTheAlternateLayout) {
  UseAlternateHotkeys();
  const std::string text = host_default_config_text();
  // The length found by strlen equals the string's size, so the composed text has no NUL inside
  // it.
  EXPECT_EQ(text.size(), std::strlen(host_default_config_text())) << "composed whole";
  EXPECT_EQ(text.substr(text.size() - 3), "Rb\n");
  EXPECT_NE(text.find("Rewind = F8\nLoad = F1,F2,F3,F4,F5,F6,F11,F12,F9,F10\nSave = Shift+F1,"), std::string::npos);
  // With the alternate layout, F11 and F12 load slots 7 and 8, and rewind moves to F8, so no F12
  // rewind binding may follow an F11 line.
  EXPECT_EQ(text.find("F11\nRewind = F12"), std::string::npos);
  load(text);
  EXPECT_EQ(take_messages(), "");
  EXPECT_EQ(LookupKeyBinding(SDLK_F7, 0), kCmdSaveStateMenu);
  EXPECT_EQ(LookupKeyBinding(SDLK_F8, 0), kCmdRewind);
  EXPECT_EQ(LookupKeyBinding(SDLK_F11, 0), kCmdLoadSlot1 + 6);
  EXPECT_EQ(LookupKeyBinding(SDLK_F12, 0), kCmdLoadSlot1 + 7);

  static const char kTitleText[] = "[General]\nAutosave = 1\n";
  // A title's own default text replaces the whole composed text, and nullptr brings the composed
  // text back for later tests.
  config_set_title_default_text(kTitleText);
  EXPECT_STREQ(host_default_config_text(), kTitleText);
  config_set_title_default_text(nullptr);
}

}  // namespace

}  // namespace config_writer_test
