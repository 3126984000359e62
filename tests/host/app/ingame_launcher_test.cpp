// Which change made in the in-game launcher restarts the game: the first one
// a running game cannot take, in a fixed order; everything else applies at
// once. A ROM the game would refuse is never restarted into. (The launcher over a running game itself is driven in a real window
// by tests/title/desktop_ingame_gui_test.cpp.)
#include "host/app/ingame_launcher.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "host/config/config.h"
#include "tests/support/scratch_folder.h"

namespace ingame_launcher_test {

namespace {

// The fixture writes two identical 1024-byte ROMs and one that differs, plus a baseline config and
// mod state. Each case changes copies of these.
class IngameRestart : public ScratchFolderTest {
 protected:
  void SetUp() override {
    ScratchFolderTest::SetUp();
    write_text(path("game.sfc"), std::string(1024, 'a'));
    write_text(path("copy.sfc"), std::string(1024, 'a'));
    write_text(path("other.sfc"), std::string(1024, 'b'));
    // Baseline values the cases move away from: audio on, output method 2, opengl renderer, 44100
    // Hz.
    before_.EnableAudio = 1;
    before_.OutputMethod = 2;
    std::strcpy(before_.Renderer, "opengl");
    before_.AudioFreq = 44100;
    before_.Volume = 80;
    // Mods are present with content, so both an edit and a removal count as changes.
    mods_.present = true;
    mods_.bytes = "enabled = [\"a\"]\n";
  }
  ConfigRecord before_{};
  ModStateSnapshot mods_;
};

// ingame_restart_reason returns null when every change can apply to the running game, otherwise
// the reason for the first change that cannot. A ROM change outranks an audio rate change, and an
// audio output change outranks the rate. An empty chosen path means no ROM was picked, and a ROM
// with the same bytes under another name does not restart.
TEST_F(IngameRestart, FirstChangeARunningGameCannotTakeInOrder) {
  struct Case {
    const char* name;
    std::function<void(ConfigRecord&, std::string&, ModStateSnapshot&, bool&)> change;
    const char* want;  // null: applies at once
  } cases[] = {
      {"volume and window", [](ConfigRecord& c, std::string&, ModStateSnapshot&, bool&) {
         c.Volume = 20;
         c.WindowScale = 3;
         c.VSync = 0;
         c.RunAhead = 2;
       }, nullptr},
      {"the same ROM under another name",
       [&](ConfigRecord&, std::string& rom, ModStateSnapshot&, bool&) { rom = path("copy.sfc"); }, nullptr},
      {"the same path", [&](ConfigRecord&, std::string& rom, ModStateSnapshot&, bool&) { rom = path("game.sfc"); },
       nullptr},
      {"another ROM, and audio", [&](ConfigRecord& c, std::string& rom, ModStateSnapshot&, bool&) {
         rom = path("other.sfc");
         c.AudioFreq = 32000;
       }, kIngameReasonRom},
      {"a ROM that cannot be read",
       [&](ConfigRecord&, std::string& rom, ModStateSnapshot&, bool&) { rom = path("gone.sfc"); }, kIngameReasonRom},
      {"audio off, and the rate", [](ConfigRecord& c, std::string&, ModStateSnapshot&, bool&) {
         c.EnableAudio = 0;
         c.AudioFreq = 32000;
       }, "audio output"},
      {"output device chosen", [](ConfigRecord& c, std::string&, ModStateSnapshot&, bool&) {
         std::strcpy(c.AudioDevice, "USB Headset");
         c.AudioFreq = 32000;
       }, "audio output"},
      {"renderer name", [](ConfigRecord& c, std::string&, ModStateSnapshot&, bool&) { std::strcpy(c.Renderer, "software"); },
       "the renderer"},
      {"output method", [](ConfigRecord& c, std::string&, ModStateSnapshot&, bool&) { c.OutputMethod = 0; },
       "the renderer"},
      {"audio rate", [](ConfigRecord& c, std::string&, ModStateSnapshot&, bool&) { c.AudioFreq = 48000; },
       "the audio rate"},
      {"mods changed", [](ConfigRecord&, std::string&, ModStateSnapshot& m, bool&) { m.bytes += "x"; }, "the mods"},
      {"mods gone", [](ConfigRecord&, std::string&, ModStateSnapshot& m, bool&) { m = ModStateSnapshot{}; },
       "the mods"},
      {"self-test", [](ConfigRecord&, std::string&, ModStateSnapshot&, bool& s) { s = true; }, "the self-test"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigRecord after = before_;
    std::string chosen;
    ModStateSnapshot mods_after = mods_;
    bool selftest = false;
    c.change(after, chosen, mods_after, selftest);
    // before_ and mods_ describe the running game; after, chosen and mods_after are the launcher's
    // picks.
    const char* got = ingame_restart_reason(&before_, &after, path("game.sfc").c_str(), chosen.c_str(), &mods_,
                                            &mods_after, selftest);
    if (c.want) {
      ASSERT_NE(got, nullptr);
      EXPECT_STREQ(got, c.want);
    } else {
      EXPECT_EQ(got, nullptr) << got;
    }
  }
}

// The "Output device" row's pick: any change of the device name (to or from
// the system default, or another device) restarts the game, which opens the
// device anew; the same name does not.
TEST_F(IngameRestart, AnotherOutputDeviceRestartsTheGame) {
  // The longest name that fits with its terminator, so the comparison must cover the full buffer.
  const std::string longest(sizeof before_.AudioDevice - 1, 'd');
  const struct {
    std::string before, after;
    bool restarts;
  } cases[] = {
      {"", "USB Headset", true},
      {"USB Headset", "", true},
      {"USB Headset", "HDMI Output", true},
      {"USB Headset", "USB Headset", false},
      {longest, longest, false},
      {longest, longest.substr(1), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before + " -> " + c.after);
    ConfigRecord before = before_, after = before_;
    std::snprintf(before.AudioDevice, sizeof before.AudioDevice, "%s", c.before.c_str());
    std::snprintf(after.AudioDevice, sizeof after.AudioDevice, "%s", c.after.c_str());
    const char* got = ingame_restart_reason(&before, &after, path("game.sfc").c_str(), "", &mods_, &mods_, false);
    // EXPECT_STREQ treats two nulls as equal, which the non-restart cases rely on.
    EXPECT_STREQ(got, c.restarts ? "audio output" : nullptr);
  }
}

// What the game would refuse is never restarted into; the reason is the
// one its start would give. (No game side here: the host's checks alone.)
TEST_F(IngameRestart, AFileTheGameWouldRefuseIsNotPlayable) {
  write_text(path("empty.sfc"), "");
  // A four-byte zip signature followed by zero bytes.
  write_text(path("zipped.sfc"), std::string("PK\x03\x04", 4) + std::string(60, '\0'));
  struct Case {
    std::string path;
    const char* why;  // "": plays
  } cases[] = {
      {path("game.sfc"), ""},
      {path("empty.sfc"), "the file is empty"},
      {path("zipped.sfc"), "zipped ROMs are not supported: unpack it first"},
      {path("gone.sfc"), "there is no such file"},
      {dir_, "it is a folder, not a file"},
      {"", "no file was chosen"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Pre-filled with "stale" to show why is always rewritten: emptied on success and set to the
    // reason on refusal.
    char why[256] = "stale";
    // The result is true exactly when the expected reason is empty.
    EXPECT_EQ(ingame_rom_playable(c.path.c_str(), why, sizeof why), !*c.why);
    EXPECT_STREQ(why, c.why);
  }
}

// The whole file is read, embedded null bytes included. A missing file, a folder or an empty path
// all give present false.
TEST_F(IngameRestart, ModStateFileIsReadWholeOrCountsAsAbsent) {
  write_text(path("state.toml"), std::string("a\0b", 3));
  const ModStateSnapshot s = ingame_read_mod_state(path("state.toml").c_str());
  EXPECT_TRUE(s.present);
  EXPECT_EQ(s.bytes, std::string("a\0b", 3));
  EXPECT_FALSE(ingame_read_mod_state(path("none.toml").c_str()).present);
  EXPECT_FALSE(ingame_read_mod_state(dir_.c_str()).present) << "a folder cannot be read";
  EXPECT_FALSE(ingame_read_mod_state("").present) << "no mods";
}

// The result is true only when both files open and match in length and in every byte. A single
// byte differing at 150000, a file one byte longer, a missing file and a null path all give false.
TEST_F(IngameRestart, SameBytesNeedsBothFilesAndAllTheirBytes) {
  write_text(path("long1"), std::string(200000, 'x'));
  std::string longer(200000, 'x');
  longer[150000] = 'y';
  write_text(path("long2"), longer);
  write_text(path("long3"), std::string(200001, 'x'));
  EXPECT_TRUE(ingame_same_file_bytes(path("game.sfc").c_str(), path("copy.sfc").c_str()));
  EXPECT_FALSE(ingame_same_file_bytes(path("long1").c_str(), path("long2").c_str()));
  EXPECT_FALSE(ingame_same_file_bytes(path("long1").c_str(), path("long3").c_str()));
  EXPECT_FALSE(ingame_same_file_bytes(path("game.sfc").c_str(), path("gone").c_str()));
  EXPECT_FALSE(ingame_same_file_bytes(nullptr, path("game.sfc").c_str()));
}

}  // namespace

}  // namespace ingame_launcher_test
