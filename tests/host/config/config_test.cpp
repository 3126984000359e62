/*
 * Tests the configuration reader through ConfigTest. Each test writes ini text into the scratch
 * folder, loads it with LoadConfigFile, then checks the global g_config record and the messages
 * taken from the fixture's capture. The table-driven test resets the state before every case, so
 * no value carries over into the next case, and it compares messages only after "@" has been
 * swapped for the file's real path. Other tests cover missing or unreadable files, nested !include
 * lines and their depth limit, the local overlay loaded with a second argument of true, the
 * player-count clamp, and migrations that rewrite the file.
 */
#include "host/config/config.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "host/config/config_writer.h"
#include "tests/host/config/config_fixture.h"

namespace config_test {

namespace {

// The next search starts after the inserted text, so a path that itself holds "@" is not scanned
// again. For example, "@:3: Expecting [section]\n" with from "@" becomes "<path>:3: Expecting
// [section]\n", with one replacement per occurrence.
std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
  return s;
}

// One row of the reader table: `text` is written as config.ini and loaded, then `check` runs on
// g_config, and `messages` is what the reader must have reported, line numbers included.
struct ReaderCase {
  const char* name;
  const char* text;
  std::function<void(const ConfigRecord&)> check;
  const char* messages;  // "@" stands for the file's path
};

// An empty `messages` means the case must load silently; any stray warning fails the case.
TEST_F(ConfigTest, ReaderLines) {
  const ReaderCase cases[] = {
      {"a key before any section counts every physical line",
       "# comment\n\nAutosave = 1\n[General]\n",
       [](const ConfigRecord& c) { EXPECT_EQ(c.Autosave, 0); },
       "@:3: Expecting [section]\n"},
      {"spacing and comments",
       "[General]\n  Autosave=1   # on\n\tRunAhead =\t2\r\n# RunAhead = 5\n",
       [](const ConfigRecord& c) {
         // Leading blanks, tabs, a trailing CR and a trailing "# on" comment are all stripped, and
         // a whole-line comment setting RunAhead to 5 has no effect.
         EXPECT_EQ(c.Autosave, 1);
         EXPECT_EQ(c.RunAhead, 2);
       },
       ""},
      {"Autosave is a number", "[General]\nAutosave = true\n", [](const ConfigRecord& c) { EXPECT_EQ(c.Autosave, 0); }, ""},
      {"the output device by its name, blanks around it dropped",
       "[Sound]\nAudioDevice =   HDA Intel PCH, ALC892 Analog  \n",
       [](const ConfigRecord& c) { EXPECT_STREQ(c.AudioDevice, "HDA Intel PCH, ALC892 Analog"); }, ""},
      {"an output device name longer than the field is cut",
       "[Sound]\nAudioDevice = xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\n",
       [](const ConfigRecord& c) { EXPECT_EQ(std::string(c.AudioDevice), std::string(sizeof c.AudioDevice - 1, 'x')); },
       ""},
      {"volume clamps high", "[Sound]\nVolume = 150\n", [](const ConfigRecord& c) { EXPECT_EQ(c.Volume, 100); }, ""},
      {"volume clamps low", "[Sound]\nVolume = -5\n", [](const ConfigRecord& c) { EXPECT_EQ(c.Volume, 0); }, ""},
      {"numbers keep the field's low bits",
       "[Graphics]\nFullscreen = 258\n[Sound]\nAudioFreq = 70000\nAudioSamples = 1024 frames\nAudioChannels = x\n",
       [](const ConfigRecord& c) {
         // 258 keeps only its low byte (258 & 0xFF = 2), and AudioFreq keeps 16 bits. "1024
         // frames" stops at the first non-digit, and "x" reads as 0, all without a message.
         EXPECT_EQ(c.Fullscreen, 2);
         EXPECT_EQ(c.AudioFreq, 70000 & 0xFFFF);
         EXPECT_EQ(c.AudioSamples, 1024);
         EXPECT_EQ(c.AudioChannels, 0);
       },
       ""},
      {"source players",
       "[Controller]\nSourceP3 = 3\nSourceP2 = 2\nSourceP9 = 1\nSourceP = 1\n",
       [](const ConfigRecord& c) {
         EXPECT_EQ(c.SourceP[2], 0);
         EXPECT_FALSE(SourcePlayerGiven(2));
         EXPECT_EQ(c.SourceP[1], 2);
         EXPECT_TRUE(SourcePlayerGiven(1));
         EXPECT_FALSE(SourcePlayerGiven(8));
       },
       "@:2: Can't parse 'SourceP3'\n"},
      {"former dead-zone default",
       "[GamepadMap]\nGamepadDeadzone = 10000\n",
       [](const ConfigRecord& c) {
         // The old value 10000 is read as 3277, and DeadzoneMigrated records this so that
         // ConfigApplyMigrations can later write it back.
         EXPECT_EQ(c.GamepadDeadzone, 3277);
         EXPECT_TRUE(DeadzoneMigrated());
       },
       ""},
      {"window size",
       "[Graphics]\nWindowSize = 800x600\n",
       [](const ConfigRecord& c) {
         EXPECT_EQ(c.WindowSize[0], 800);
         EXPECT_EQ(c.WindowSize[1], 600);
       },
       ""},
      {"window size without a width fails and changes nothing",
       "[Graphics]\nWindowSize = 0x600\nWindowSize = 640\n",
       [](const ConfigRecord& c) {
         // A zero width and a lone number are both refused, and both fields keep 0 rather than
         // taking half of a size.
         EXPECT_EQ(c.WindowSize[0], 0);
         EXPECT_EQ(c.WindowSize[1], 0);
       },
       "@:2: Can't parse 'WindowSize'\n@:3: Can't parse 'WindowSize'\n"},
      {"a later window size replaces both numbers",
       "[Graphics]\nWindowSize = 800x600\nWindowSize = 1024 x 768\n",
       [](const ConfigRecord& c) {
         // Spaces around the "x" are accepted, and the second line overwrites both numbers of the
         // first.
         EXPECT_EQ(c.WindowSize[0], 1024);
         EXPECT_EQ(c.WindowSize[1], 768);
       },
       ""},
      {"window size Auto",
       "[Graphics]\nWindowSize = 800x600\nWindowSize = auto\n",
       [](const ConfigRecord& c) {
         // "auto" puts both numbers back to 0, undoing the 800x600 from the line before.
         EXPECT_EQ(c.WindowSize[0], 0);
         EXPECT_EQ(c.WindowSize[1], 0);
       },
       ""},
      {"display aspect names",
       "[Graphics]\nDisplayAspect = squarepixels\nDisplayAspect = 5:4\n",
       [](const ConfigRecord& c) { EXPECT_EQ(c.DisplayAspect, 1); },
       "@:3: Can't parse 'DisplayAspect'\n"},
      {"output method names",
       "[Graphics]\nOutputMethod = opengl\n",
       [](const ConfigRecord& c) { EXPECT_EQ(c.OutputMethod, 2); },
       ""},
      {"unknown output method is the SDL renderer",
       "[Graphics]\nOutputMethod = OpenGL\nOutputMethod = Vulkan\n",
       [](const ConfigRecord& c) { EXPECT_EQ(c.OutputMethod, 0); },
       ""},
      {"vsync values",
       "[Graphics]\nVSync = Adaptive\n[Video]\nVsync = maybe\n",
       [](const ConfigRecord& c) { EXPECT_EQ(c.VSync, 2); },
       "@:4: Can't parse 'Vsync'\n"},
      {"a bad boolean leaves the field alone",
       "[Graphics]\nFrameBlend = on\nFrameBlend = sometimes\n",
       [](const ConfigRecord& c) { EXPECT_EQ(c.FrameBlend, 1); },
       "@:3: Can't parse 'FrameBlend'\n"},
      {"shader value is cut at a hash",
       "[Graphics]\nShader = a#b\n",
       [](const ConfigRecord& c) { EXPECT_STREQ(c.Shader, "a"); },
       ""},
      {"empty shader is none",
       "[Graphics]\nShader = x.glslp\nShader =\n",
       [](const ConfigRecord& c) { EXPECT_EQ(c.Shader, nullptr); },
       ""},
      {"text fields are cut to fit",
       "[Netplay]\nPlayerName = 0123456789012345678901234567890123456789012345678901234567890123456789\n"
       "[Graphics]\nRenderer = abcdefghijklmnopqrstuvwxyzabcdefghijkl\n",
       [](const ConfigRecord& c) {
         // Both strings are cut to one less than their field so the terminator fits: 63 characters
         // of PlayerName and 31 of Renderer ("abc...z" plus "abcde").
         EXPECT_EQ(std::string(c.PlayerName), std::string("0123456789012345678901234567890123456789012345678901234567890123456789", 63));
         EXPECT_EQ(std::string(c.Renderer), "abcdefghijklmnopqrstuvwxyzabcde");
       },
       ""},
      {"video and emulation are one section",
       "[Emulation]\nLinearFilter = 1\nRunAhead = 3\nFrameBlend = yes\nRenderer = gl\nSomethingNew = 1\n",
       [](const ConfigRecord& c) {
         // LinearFilter in the file lands on LinearFiltering. The unknown SomethingNew produces no
         // message, because this section is one of the silent ones.
         EXPECT_EQ(c.LinearFiltering, 1);
         EXPECT_EQ(c.RunAhead, 3);
         EXPECT_EQ(c.FrameBlend, 1);
         EXPECT_STREQ(c.Renderer, "gl");
       },
       ""},
      {"rewind and diagnostics",
       "[Rewind]\nEnabled = off\nDepth = 120\nInterval = 3\nExtra = 1\n"
       "[Diagnostics]\nCoverageCapture = yes\nExposeCoverageMod = maybe\nOther = 1\n",
       [](const ConfigRecord& c) {
         EXPECT_EQ(c.RewindEnabled, 0);
         EXPECT_EQ(c.RewindDepth, 120);
         EXPECT_EQ(c.RewindInterval, 3);
         EXPECT_EQ(c.CoverageCapture, 1);
         EXPECT_EQ(c.ExposeCoverageMod, 0);
       },
       "@:8: Can't parse 'ExposeCoverageMod'\n@:9: Can't parse 'Other'\n"},
      {"unknown keys: silent in some sections, reported in the rest",
       "[Video]\nFoo = 1\n[Rewind]\nFoo = 1\n[Controller]\nFoo = 1\n[Controller.0300abcd]\nFoo = 1\n"
       "[Graphics]\nFoo = 1\n[Sound]\nMsu1Enabled = 1\n[General]\nFoo = 1\n[Features]\nFoo = 1\n"
       "[GamepadMap]\nEnableGamepad9 = 1\n[Netplay]\nFoo = 1\n[KeyMap]\nFoo = F1\n",
       [](const ConfigRecord&) {},
       "@:10: Can't parse 'Foo'\n@:12: Can't parse 'Msu1Enabled'\n@:14: Can't parse 'Foo'\n"
       "@:16: Can't parse 'Foo'\n@:18: Can't parse 'EnableGamepad9'\n@:20: Can't parse 'Foo'\n"
       "@:22: Can't parse 'Foo'\n"},
      {"an unknown section silences its keys",
       "[Bogus]\nA = 1\nB\n[Graphics] extra\nC = 1\n[sound]\nVolume = 5\n",
       [](const ConfigRecord& c) { EXPECT_EQ(c.Volume, 5); },
       "@:1: Invalid .ini section [Bogus]\n@:3: Expecting 'key=value'\n@:4: Invalid .ini section [Graphics] extra\n"},
      {"gamepad switches",
       "[GamepadMap]\nEnableGamepad3 = yes\nEnableGamepad1 = false\n",
       [](const ConfigRecord& c) {
         // EnableGamepadN is 1-based in the file and 0-based in the array, so 3 lands at index 2.
         EXPECT_EQ(c.EnableGamepad[2], 1);
         EXPECT_EQ(c.EnableGamepad[0], 0);
       },
       ""},
      {"gestures and names",
       "[Controller]\nRewindGesture = L2+R2\nLauncherGesture = Back+Start\n[Netplay]\nplayername = Kim\n",
       [](const ConfigRecord& c) {
         EXPECT_STREQ(c.RewindGesture, "L2+R2");
         EXPECT_STREQ(c.LauncherGesture, "Back+Start");
         EXPECT_STREQ(c.PlayerName, "Kim");
       },
       ""},
      {"defaults",
       "",
       [](const ConfigRecord& c) {
         // An empty file changes nothing, so these are the values config_reset_state leaves.
         EXPECT_EQ(c.EnableAudio, 1);
         EXPECT_EQ(c.VSync, 1);
         EXPECT_EQ(c.RewindEnabled, 1);
         EXPECT_EQ(c.CoverageCapture, -1);
         EXPECT_EQ(c.AudioFreq, 32040);
         EXPECT_EQ(c.Volume, 100);
         EXPECT_EQ(c.AudioChannels, 2);
         EXPECT_EQ(c.AudioSamples, 512);
         // Exactly two of the first three pads start enabled; the sum checks this without naming
         // which two.
         EXPECT_EQ(c.EnableGamepad[0] + c.EnableGamepad[1] + c.EnableGamepad[2], 2);
         EXPECT_EQ(c.SourceP[0], 1);
         EXPECT_EQ(c.SourceP[1], 0);
         EXPECT_EQ(c.GamepadDeadzone, 3277);
         EXPECT_EQ(c.RewindDepth, 60);
         EXPECT_EQ(c.RewindInterval, 6);
         EXPECT_EQ(c.EnableSnes9xOracle, 1);
         EXPECT_EQ(c.WindowScale, 0);
         EXPECT_EQ(c.Shader, nullptr);
       },
       ""},
  };
  // Every case starts from the reset state, so a value set by an earlier case cannot satisfy a
  // later check.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    config_reset_state();
    load(c.text);
    c.check(g_config);
    // take_messages also empties the capture, so the next case's messages start from nothing.
    EXPECT_EQ(take_messages(), replace_all(c.messages, "@", path("config.ini")));
  }
}

// A path that does not exist gives one warning, and the record and the key map stay at their
// defaults.
TEST_F(ConfigTest, MissingOrUnreadableFileKeepsDefaults) {
  LoadConfigFile(path("absent.ini").c_str(), false);
  EXPECT_EQ(take_messages(), "Warning: Unable to read config file " + path("absent.ini") + "\n");
  EXPECT_EQ(g_config.Volume, 100);
  // The default key map binds F1 to loading slot 1.
  EXPECT_EQ(LookupKeyBinding(SDLK_F1, 0), kCmdLoadSlot1);  // the key map has its defaults

  // Something that opens but cannot be read is reported the same way, not fatal.
  std::filesystem::create_directory(path("dir.ini"));
  // A folder named like the file opens but cannot be read as text, and it is reported with the
  // same warning.
  LoadConfigFile(path("dir.ini").c_str(), false);
  EXPECT_EQ(take_messages(), "Warning: Unable to read config file " + path("dir.ini") + "\n");
}

// There are thirteen files, f0 to f12. Loading f0 is level 1, so f11 is level 12, and its include
// of f12 is refused even though f12 exists. The last Interval read is therefore 11, and the only
// warning names f12.
TEST_F(ConfigTest, IncludesFollowTwelveLevels) {
  // f0 includes f1 ... f12; each sets Interval before its include line.
  for (int i = 0; i <= 12; ++i) {
    write_text(path("f" + std::to_string(i) + ".ini"),
               "[Rewind]\nInterval = " + std::to_string(i) + "\n!include f" + std::to_string(i + 1) + ".ini\n");
  }
  // The false argument loads this as the main file, not as an overlay.
  LoadConfigFile(path("f0.ini").c_str(), false);
  EXPECT_EQ(g_config.RewindInterval, 11);
  EXPECT_EQ(take_messages(), "Warning: Unable to read " + path("f12.ini") + "\n");
  // The record keeps the last text read (parsed in place, so NULs cut it up).
  const std::string raw(g_config.config_text, std::strlen("[Rewind]\nInterval = 11"));
  // Only the start of config_text is taken, and because parsing writes NULs into it, the test
  // looks for the "11" from f11 rather than for the whole line.
  EXPECT_NE(raw.find("11"), std::string::npos);
}

// a and b include each other without end. Loading stops at the depth limit instead of recursing
// forever.
TEST_F(ConfigTest, IncludeCycleEndsAtTheDepthLimit) {
  write_text(path("a.ini"), "[Sound]\nVolume = 5\n!include b.ini\n");
  write_text(path("b.ini"), "!include a.ini\n");
  LoadConfigFile(path("a.ini").c_str(), false);
  // Volume comes from a, the only file that sets it. The twelfth file is b, so the refused include
  // names a.ini.
  EXPECT_EQ(g_config.Volume, 5);
  // a, b, a, ... twelve files; the include line of the twelfth is refused.
  EXPECT_EQ(take_messages(), "Warning: Unable to read " + path("a.ini") + "\n");
}

// The includes are found next to sub/config.ini, not in the working folder. A quoted name may
// contain a space, and extra spaces after "!include" are allowed.
TEST_F(ConfigTest, IncludedFileHasItsOwnSections) {
  std::filesystem::create_directory(path("sub"));
  write_text(path("sub/config.ini"),
             "!include \"my extra.ini\"\n[Sound]\n!include  missing.ini\n!include extra2.ini\nVolume = 7\n!Include x\n");
  write_text(path("sub/my extra.ini"), "[Graphics]\nWindowScale = 4\n");
  write_text(path("sub/extra2.ini"), "Volume = 3\n[General]\nRunAhead = 2\n");
  LoadConfigFile(path("sub/config.ini").c_str(), false);
  EXPECT_EQ(g_config.WindowScale, 4);
  EXPECT_EQ(g_config.RunAhead, 2);
  EXPECT_EQ(g_config.Volume, 7);  // the including file continues in [Sound]
  EXPECT_EQ(take_messages(), "Warning: Unable to read " + path("sub/missing.ini") + "\n" + path("sub/extra2.ini") +
                                 ":1: Expecting [section]\n" + path("sub/config.ini") + ":6: Expecting 'key=value'\n");
}

// The overlay is given as a relative name and found in the working folder, which is the scratch
// folder. The true argument applies it on top of what config.ini set.
TEST_F(ConfigTest, LocalOverlayChangesOnlyWhatItNames) {
  write_text(path("config.ini"), "[Graphics]\nWindowScale = 1\nShader = crt.glslp\n[Sound]\nVolume = 50\nAudioFreq = 44100\n");
  write_text(path("config.local.ini"), "[Graphics]\nWindowScale = 2\n");
  LoadConfigFile(path("config.ini").c_str(), false);
  LoadConfigFile("config.local.ini", true);
  // Only WindowScale comes from the overlay. Volume and AudioFreq, which it does not name, keep
  // config.ini's values.
  EXPECT_EQ(g_config.WindowScale, 2);
  EXPECT_EQ(g_config.Volume, 50);
  EXPECT_EQ(g_config.AudioFreq, 44100);
  // The shader path still points into the first file's text, which stays allocated.
  EXPECT_STREQ(g_config.Shader, "crt.glslp");
  // Writing the file back must not invalidate the Shader pointer into the loaded text, so it is
  // checked again afterwards.
  WriteConfigFile(path("config.ini").c_str());
  EXPECT_STREQ(g_config.Shader, "crt.glslp");
  EXPECT_EQ(take_messages(), "");
}

// Each pair is {argument, expected count}: values below 2 become 2, and values above 8 become 8.
TEST_F(ConfigTest, PlayerCountIsClamped) {
  const int cases[][2] = {{0, 2}, {2, 2}, {3, 3}, {8, 8}, {12, 8}, {-1, 2}};
  for (const auto& c : cases) {
    SetPlayerCount(c[0]);
    EXPECT_EQ(ConfigPlayerCount(), c[1]) << c[0];
  }
}

// The old Shift+= volume binding and the old dead zone are both marked as migrated on load.
// ConfigApplyMigrations then rewrites them in the file.
TEST_F(ConfigTest, MigrationsRewriteTheFile) {
  write_text(path("config.ini"), "[KeyMap]\nVolumeUp = Shift+=\n[GamepadMap]\nGamepadDeadzone = 10000\n");
  LoadConfigFile(path("config.ini").c_str(), false);
  ASSERT_TRUE(VolumeKeysMigrated());
  ASSERT_TRUE(DeadzoneMigrated());
  ConfigApplyMigrations(path("config.ini").c_str());
  const std::string text = read_text(path("config.ini"));
  // The migration writes both volume keys as keypad bindings, even though the file had only
  // VolumeUp.
  EXPECT_NE(text.find("[KeyMap]\nVolumeUp = Keypad +\nVolumeDown = Keypad -\n"), std::string::npos) << text;
  EXPECT_NE(text.find("GamepadDeadzone = 3277\n"), std::string::npos) << text;
  // No trace of the old dead zone value may remain anywhere in the rewritten file.
  EXPECT_EQ(text.find("10000"), std::string::npos) << text;
}

}  // namespace

}  // namespace config_test
