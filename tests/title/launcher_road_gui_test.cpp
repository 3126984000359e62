// The road through the launcher (docs/launcher.md) in a real window (CI runs
// these under Xvfb): a file the game cannot play is refused on the game
// card, with the launcher kept open and nothing remembered; the battery save
// row works on the very file the game reads for the chosen ROM; the arrow
// keys reach PLAY; the window title reaches the X server as UTF-8. See
// WindowRun for why no leak check.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "base/rom_identity.h"
#include "tests/title/desktop_run.h"

namespace launcher_road_gui_test {

namespace {

using namespace desktop_run;

constexpr const char kInputDriver[] = FW_BINARY_DIR "/fablewick_input_driver";
// PLAY's centre in the launcher's 800 x 600 window.
constexpr const char kPressPlay[] = "size:800x600;wait:3;click:671,530;wait:5;";
// The battery save row's Import and Clear there.
constexpr const char kImport[] = "603,428";
constexpr const char kClear[] = "695,428";

// The demo ROM with another cartridge type ($FFD6) in its LoROM header and
// the checksum made right again.
std::string demo_with_chipset(uint8_t chipset) {
  std::string rom = read_file(FW_ROM_DIR "/demo.sfc");
  if (rom.size() < 0x8000) return rom;
  rom[0x7FD6] = char(chipset);
  for (int i = 0; i < 4; ++i) rom[0x7FDC + i] = i < 2 ? char(0xFF) : 0;
  const uint16_t sum = romid_checksum(reinterpret_cast<const uint8_t*>(rom.data()), rom.size());
  rom[0x7FDC] = char(~sum & 0xFF);
  rom[0x7FDD] = char((~sum >> 8) & 0xFF);
  rom[0x7FDE] = char(sum & 0xFF);
  rom[0x7FDF] = char(sum >> 8);
  return rom;
}

class LauncherRoadGui : public WindowRun {};

// PLAY on a text file named .sfc, and on a cartridge whose board the console
// lacks: the launcher stays open with the reason on the card (and in the
// log), PLAY starts nothing, and rom.cfg still names the ROM played before.
TEST_F(LauncherRoadGui, AFileTheGameCannotPlayIsRefusedOnTheCard) {
  struct Case {
    const char* what;
    const char* exe;
    std::string bytes;
    const char* reason;
  } cases[] = {
      {"a text file", kTestSide, "These are my notes, not a ROM.\n", "the ROM image is smaller than 32 KiB"},
      {"an OBC1 board", kInputDriver, demo_with_chipset(0x25), "needs the OBC1 chip"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Player player(c.exe);
    write_file(player.path("bad.sfc"), c.bytes);
    write_rom(player.path("good.sfc"));
    const std::string remembered = player.path("good.sfc").string() + "\n";
    write_file(player.path("rom.cfg"), remembered);
    RunOptions o;
    o.args = {"--launcher", "bad.sfc"};
    o.env = {{"ZEP_SCRIPT", std::string(kPressPlay) + "shot:refused.png;quit"},
             {"ZEP_FORCE_USABLE_BOUNDS", "1280x1024"},
             no_leak_check()};
    const RunResult r = player.run(o);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "launcher: bad.sfc: The game cannot play this file: ")) << r.err;
    EXPECT_TRUE(contains(r.err, c.reason)) << r.err;
    EXPECT_TRUE(contains(r.err, "exit: player quit from the launcher")) << r.err;
    EXPECT_FALSE(contains(r.err, "entering main loop")) << r.err;
    EXPECT_EQ(read_file(player.path("rom.cfg")), remembered);
    EXPECT_TRUE(fs::exists(player.path("refused.png")));
    if (const char* keep = std::getenv("FW_SHOT_DIR"))
      fs::copy_file(player.path("refused.png"), std::string(keep) + "/refused_" + std::to_string(&c - cases) + ".png",
                    fs::copy_options::overwrite_existing);
  }
}

// The battery save row on the home page works on the save the game keeps for
// the chosen ROM (saves/<title>-<CRC>/save.srm): Clear empties it, so the
// game starts with empty battery RAM; Import (through the desktop's file
// chooser, a stand-in zenity here) puts another save in its place, which the
// game then reads. Each keeps the save it replaces as
// "<save>.launcher.bak".
TEST_F(LauncherRoadGui, TheSaveRowActsOnTheGamesOwnSave) {
  Player player(kTestSide);
  write_rom(player.path("rom.sfc"));
  const fs::path save = rom_saves(player.dir(), "rom.sfc") / "save.srm";
  const fs::path backup = save.string() + ".launcher.bak";
  RunOptions o;
  o.args = {"rom.sfc"};
  o.env = {{"CORVELQUIN_RUN_FRAMES", "10"}, no_leak_check()};
  RunResult r = player.run(o);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_EQ(sram_frames(save), 10u);

  // Clear, then PLAY: the game counts from an empty battery RAM.
  o.args = {"--launcher", "rom.sfc"};
  o.env = {{"CORVELQUIN_RUN_FRAMES", "5"},
           {"ZEP_SCRIPT", std::string("size:800x600;wait:3;shot:save_row.png;click:") + kClear + ";wait:3;" +
                              "click:671,530;wait:30;quit"},
           {"ZEP_FORCE_USABLE_BOUNDS", "1280x1024"},
           no_leak_check()};
  r = player.run(o);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(sram_frames(save), 5u) << "the game started with the save cleared";
  EXPECT_EQ(sram_frames(backup), 10u) << "the cleared save is kept";

  // Import, then PLAY: the game goes on from the imported bytes.
  std::string imported(8192, '\0');
  imported[0] = 100;
  write_file(player.path("import.srm"), imported);
  const fs::path bin = player.path("bin");
  fs::create_directories(bin);
  write_file(bin / "zenity", "#!/bin/sh\necho '" + player.path("import.srm").string() + "'\n");
  fs::permissions(bin / "zenity", fs::perms::owner_all);
  const char* path = std::getenv("PATH");
  o.env = {{"CORVELQUIN_RUN_FRAMES", "5"},
           {"PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin")},
           {"ZEP_SCRIPT", std::string("size:800x600;wait:3;click:") + kImport + ";wait:10;click:671,530;wait:30;quit"},
           {"ZEP_FORCE_USABLE_BOUNDS", "1280x1024"},
           no_leak_check()};
  r = player.run(o);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(sram_frames(save), 105u) << "the game read the imported save";
  EXPECT_EQ(sram_frames(backup), 5u) << "the replaced save is kept";
  if (const char* keep = std::getenv("FW_SHOT_DIR"))
    fs::copy_file(player.path("save_row.png"), std::string(keep) + "/save_row.png", fs::copy_options::overwrite_existing);
}

// The keyboard reaches PLAY from the PLAYER 2 tab: a click on the tab, then
// the arrow keys alone (no card keeps them) and Space start the game. The
// tab is at the top of the right column of the 1024 x 768 window.
TEST_F(LauncherRoadGui, TheArrowKeysReachPlayFromThePlayerTwoTab) {
  Player player(kTestSide);
  write_rom(player.path("rom.sfc"));
  std::string script = "size:1024x768;wait:3;click:623,147;wait:2;";
  for (int i = 0; i < 10; ++i) script += "key:down;wait:2;";
  script += "key:space;wait:30;quit";
  RunOptions o;
  o.args = {"--launcher", "rom.sfc"};
  o.env = {{"CORVELQUIN_RUN_FRAMES", "5"},
           {"ZEP_SCRIPT", script},
           {"ZEP_FORCE_USABLE_BOUNDS", "1280x1024"},
           no_leak_check()};
  const RunResult r = player.run(o);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "launcher: action=0 rom=")) << r.err;
  EXPECT_TRUE(contains(r.err, "exit: RUN_FRAMES reached after 5 frames")) << r.err;
}

// The window's title as the X server holds it: WM_NAME and _NET_WM_NAME
// both the title's own UTF-8 text (an em dash, not "â").
TEST_F(LauncherRoadGui, TheWindowTitleReachesTheXServerAsUtf8) {
  if (std::system("command -v xdotool >/dev/null && command -v xprop >/dev/null") != 0)
    GTEST_SKIP() << "needs xdotool and xprop";
  Player player(kTestSide);
  write_rom(player.path("rom.sfc"));
  RunOptions o;
  o.args = {"--launcher", "rom.sfc"};
  // The launcher stays open until the names have been read (a loaded
  // machine may take its time to start xdotool and xprop); then Ctrl+C ends it.
  o.env = {{"ZEP_SCRIPT", "size:800x600;wait:1000000;quit"}, {"LANG", ""}, {"LC_ALL", ""}, no_leak_check()};
  std::string names;
  o.while_running = [&](pid_t pid) {
    const std::string out = player.path("xprop.txt").string();
    const std::string cmd = "id=$(xdotool search --pid " + std::to_string(pid) +
                            " 2>/dev/null | head -n 1); [ -n \"$id\" ] && LC_ALL=C.UTF-8 xprop -id \"$id\" WM_NAME "
                            "_NET_WM_NAME > " + out + " 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) return false;
    names = read_file(out);
    if (!contains(names, "_NET_WM_NAME")) return false;
    kill(pid, SIGINT);
    return true;
  };
  const RunResult r = player.run(o);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(contains(names, "WM_NAME(UTF8_STRING) = \"Fablewick \u2014 Launcher\"") ||
              contains(names, "WM_NAME(STRING) = \"Fablewick \u2014 Launcher\""))
      << names;
  EXPECT_TRUE(contains(names, "_NET_WM_NAME(UTF8_STRING) = \"Fablewick \u2014 Launcher\"")) << names;
}

}  // namespace

}  // namespace launcher_road_gui_test
