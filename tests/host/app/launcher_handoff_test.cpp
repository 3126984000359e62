// Handing the game to the launcher and taking the settings back: what the
// host puts into the two records, what it copies back, and what the desktop
// start-up does with each launcher result. The launcher itself is a stand-in
// here (the launcher's own tests run the real one through this hand-off).
#include "host/app/launcher_handoff.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "host/app/desktop_main.h"
#include "host/app/rom_choice.h"
#include "host/app/working_folder.h"
#include "host/audio/audio_stream.h"
#include "host/config/config.h"
#include "host/config/config_writer.h"
#include "host/video/output.h"
#include "host/input/input.h"
#include "tests/host/config/config_fixture.h"

namespace launcher_handoff_test {

namespace {

// Extra dump SHA-1 list given to the descriptors in ConfigDescribesTheTitle and
// CatalogRowIsTheTitle. Its single entry is why expected_sha1_count comes out as 1. Catalog rows
// write the same digits in lower case and still match, so the comparison ignores letter case.
const char* const kExtraSha1s[] = {"AAAA000000000000000000000000000000000000"};
// Serves both as the descriptor's expected SHA-256 and as a catalog row's SHA-256, so that row is
// the one counted as the title.
const char kExpected[] = "1111111111111111111111111111111111111111111111111111111111111111";

// Descriptor every test starts from: two players, with the shader, display aspect, rewind and
// in-game launcher rows switched on. ConfigDescribesTheTitle checks that these flags reach the
// LauncherConfig unchanged. The folder and file name of sram_path reappear around the cartridge
// title in the save path that the ROM check names.
DesktopDescriptor title_descriptor(void) {
  DesktopDescriptor d{};
  d.display_name = "Fablewick";
  d.region = "USA";
  d.sram_path = "saves/save.srm";
  d.max_players = 2;
  d.offer_shaders = 1;
  d.offer_display_aspect = 1;
  d.rewind_rows = 1;
  d.ingame_launcher = 1;
  d.launcher_flags = 1;
  d.launcher_flags2 = 0;
  return d;
}

// ---- A stand-in launcher ----------------------------------------------------------------

struct FakeLauncher {
  // Result code handed back to desktop_run_launcher. The case names in
  // EachLauncherResultLeadsWhereItShould give its meanings: 0 is PLAY, 1 is quit, 2 is launcher
  // unavailable, 3 is rebuild and 4 is closed by a disc check.
  int result = 1;
  const char* rom = "";  // copied to rom_out
  // Runs inside the window call on the host's own settings record, so any edit made here is what
  // the host reads back after the window returns.
  std::function<void(LauncherSettings&)> play;
  // What the launcher was given.
  int calls = 0;
  // The title and initial ROM as the window received them. A null initial ROM is stored as the
  // text "(null)" so tests can tell it apart from an empty path.
  std::string title, initial_rom;
  // Copies of both records taken on entry, before play has a chance to change anything.
  LauncherConfig config{};
  LauncherSettings settings{};
  // Counts calls to fake_page_hook, which fake_attach installs in the config. Each run is expected
  // to call it once, when the window closes.
  int page_hook_calls = 0;
  std::string rebuild_rom;
  int rebuilds = 0;
};
// Global because the launcher entry points are plain function pointers with no context argument.
// SetUp points it at the fixture's fake_ and TearDown clears it.
FakeLauncher* g_fake = nullptr;

// Fills in the console part of the config and reports success. ConfigDescribesTheTitle expects
// console_name to come from here and not from the host.
int fake_apply_platform(const char*, LauncherConfig* c) {
  c->console_name = "SUPER NINTENDO";
  c->media_noun = "ROM";
  c->content_flag_a = 1;
  return 1;
}

// The hook's arguments are ignored; only the number of calls is checked.
void fake_page_hook(int, int) { g_fake->page_hook_calls++; }

// Installs the page hook. ConfigDescribesTheTitle shows that the host calls this only for the
// launcher shown before the game: the in-game build leaves page_hook null.
void fake_attach(LauncherConfig* c, const char*) { c->page_hook = fake_page_hook; }

// Records what it was handed, lets play edit the settings, then writes rom into the caller's
// buffer through snprintf, truncated to size, and returns the scripted result.
int fake_run_window(const char* title, LauncherSettings* s, LauncherConfig* c, const char*, const char* rom, char* out,
                    size_t size) {
  FakeLauncher& f = *g_fake;
  f.calls++;
  f.title = title ? title : "";
  f.initial_rom = rom ? rom : "(null)";
  f.config = *c;
  f.settings = *s;
  if (f.play) f.play(*s);
  std::snprintf(out, size, "%s", f.rom);
  return f.result;
}

// Records the rebuild request and its ROM instead of leaving the process, so the test can check
// what the host passed.
void fake_exit_for_rebuild(const char* rom) {
  g_fake->rebuilds++;
  g_fake->rebuild_rom = rom;
}

// The two entry tables differ only in the last slot, the rebuild exit. With it, result 3 ends with
// exit code 0. Without it, the host reports that it has no setup pipeline and exits with code 1.
const HostLauncherEntry kEntry = {fake_run_window, nullptr, fake_apply_platform, fake_attach, nullptr};
const HostLauncherEntry kEntryWithRebuild = {fake_run_window, nullptr, fake_apply_platform, fake_attach,
                                             fake_exit_for_rebuild};

class LauncherHandoff : public ConfigTest {
 protected:
  // The module path override must point into bin/ before any run, because rom.cfg is read and
  // written next to that path. g_fake must be set before the launcher is installed and called.
  void SetUp() override {
    ConfigTest::SetUp();
    std::filesystem::create_directories(path("bin"));
    exe_set_module_path_override(path("bin/game").c_str());
    g_fake = &fake_;
    host_install_launcher(&kEntry);
    descriptor_ = title_descriptor();
    inputs_.descriptor = &descriptor_;
    // Baseline configuration: Volume 80 is the value that the unavailable and disc-check cases
    // expect to survive. WindowScale 0 is the unset scale, which goes out as 2.
    load("[Graphics]\nWindowScale = 0\nVSync = 0\n[Sound]\nVolume = 80\n[GamepadMap]\nGamepadDeadzone = 3277\n");
    take_messages();
  }
  void TearDown() override {
    // Uninstalls the launcher and the path override so that later suites find the host's default
    // state.
    host_install_launcher(nullptr);
    exe_set_module_path_override(nullptr);
    g_fake = nullptr;
    // Applied settings move the audio volume factor: back to unity, as the
    // audio tests expect to find it.
    g_config.Volume = 100;
    audio_update_volume_factor();
    ConfigTest::TearDown();
  }
  // Runs the desktop hand-off with standard error captured into err_. The chosen ROM lands in rom_
  // and the exit code in *code.
  DesktopLauncherAction run(const char* initial, int* code) {
    testing::internal::CaptureStderr();
    const DesktopLauncherAction a = desktop_run_launcher(&inputs_, "Fablewick \u2014 Launcher",
                                                         path("config.ini").c_str(), initial, rom_, sizeof rom_, code);
    err_ = testing::internal::GetCapturedStderr();
    return a;
  }

  FakeLauncher fake_;
  DesktopDescriptor descriptor_{};
  LauncherHostInputs inputs_{};
  // The buffer that the fake's snprintf writes the returned ROM path into.
  char rom_[kDesktopRomPathSize];
  std::string err_;
};

TEST_F(LauncherHandoff, EachLauncherResultLeadsWhereItShould) {
  struct Case {
    const char* what;
    int result;
    const char* rom;
    bool with_rebuild;
    DesktopLauncherAction action;
    int exit_code;
    bool settings_back;   // the volume the launcher chose reached the configuration
    const char* rom_cfg;  // null: not written
    const char* words;    // on standard error
  } cases[] = {
      // rom.cfg is written by the desktop once the ROM has loaded, not here.
      {"PLAY", 0, "/roms/game.sfc", false, kLauncherActionPlay, 0, true, nullptr, ""},
      {"PLAY without a path", 0, "", false, kLauncherActionExit, 1, true, nullptr,
       "launcher: LAUNCH returned without a ROM path; refusing to fall back to a file picker\n"},
      {"quit", 1, "", false, kLauncherActionExit, 0, true, nullptr, "exit: player quit from the launcher"},
      {"launcher unavailable", 2, "", false, kLauncherActionFallBack, 0, false, nullptr, ""},
      {"rebuild without a setup pipeline", 3, "/roms/game.sfc", false, kLauncherActionExit, 1, true, nullptr,
       "this build has no setup pipeline"},
      {"rebuild", 3, "/roms/game.sfc", true, kLauncherActionExit, 0, true, nullptr, ""},
      {"closed by a disc check", 4, "", false, kLauncherActionFallBack, 0, false, nullptr, ""},
  };
  // Each case reloads Volume 80 and deletes bin/rom.cfg, so no case sees the previous case's
  // configuration or remembered ROM.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    load("[Sound]\nVolume = 80\n");
    std::filesystem::remove(path("bin/rom.cfg"));
    // A fresh fake per case, so the call, hook and rebuild counters start at zero.
    fake_ = FakeLauncher{};
    fake_.result = c.result;
    fake_.rom = c.rom;
    // Every case's launcher sets the volume to 33. Whether 33 reaches g_config and config.ini
    // shows whether the host applied the returned settings: it does for results 0, 1 and 3, and
    // not for results 2 or 4.
    fake_.play = [](LauncherSettings& s) { s.volume = 33; };
    host_install_launcher(c.with_rebuild ? &kEntryWithRebuild : &kEntry);
    int code = -1;
    // No candidate ROM is given, and rom.cfg was removed above, so the window gets a null initial
    // ROM.
    EXPECT_EQ(run(nullptr, &code), c.action);
    EXPECT_EQ(code, c.exit_code);
    EXPECT_EQ(fake_.calls, 1);
    EXPECT_EQ(g_config.Volume, c.settings_back ? 33 : 80);
    EXPECT_EQ(read_text(path("config.ini")).find("Volume = 33") != std::string::npos, c.settings_back)
        << "the configuration is written when the settings come back";
    if (c.rom_cfg) {
      EXPECT_EQ(read_text(path("bin/rom.cfg")), c.rom_cfg);
    } else {
      EXPECT_FALSE(std::filesystem::exists(path("bin/rom.cfg")));
    }
    // An empty words string is found at position 0, so cases with no expected message pass this
    // check whatever was printed.
    EXPECT_NE(err_.find(c.words), std::string::npos) << err_;
    EXPECT_EQ(fake_.page_hook_calls, 1) << "the page hook hears that the launcher closed";
    EXPECT_EQ(fake_.rebuilds, c.with_rebuild ? 1 : 0);
    if (c.with_rebuild) {
      EXPECT_EQ(fake_.rebuild_rom, c.rom);
    }
  }
}

// With no entry installed, the host never calls the fake and falls back to choosing the ROM
// without a launcher, with exit code 0.
TEST_F(LauncherHandoff, WithoutALauncherTheRomIsChosenWithoutIt) {
  host_install_launcher(nullptr);
  int code = -1;
  EXPECT_EQ(run(nullptr, &code), kLauncherActionFallBack);
  EXPECT_EQ(code, 0);
  EXPECT_NE(err_.find("launcher: not part of this build"), std::string::npos) << err_;
  EXPECT_EQ(fake_.calls, 0);
}

// Precedence traced: a candidate path wins. With no candidate and no rom.cfg, the window gets a
// null pointer. With bin/rom.cfg holding a path and a trailing newline, the window gets the path
// without the newline.
TEST_F(LauncherHandoff, InitialRomIsTheCandidateElseRomCfg) {
  int code;
  run("/roms/cli.sfc", &code);
  EXPECT_EQ(fake_.initial_rom, "/roms/cli.sfc");
  EXPECT_EQ(fake_.title, "Fablewick \u2014 Launcher");
  run(nullptr, &code);
  EXPECT_EQ(fake_.initial_rom, "(null)");
  write_text(path("bin/rom.cfg"), "/roms/remembered.sfc\n");
  run(nullptr, &code);
  EXPECT_EQ(fake_.initial_rom, "/roms/remembered.sfc");
}

TEST_F(LauncherHandoff, ConfigDescribesTheTitle) {
  const KnownDump dumps[] = {
      {"Fablewick (USA)", kExpected, nullptr, "12345678", nullptr},
      {"Fablewick (Europe)", "2222222222222222222222222222222222222222222222222222222222222222",
       "aaaa000000000000000000000000000000000000", nullptr, "Another release."},
  };
  // Two known dumps. The first carries kExpected and a CRC text. The second matches only by a
  // lower-case SHA-1 from the extra list and carries a note.
  inputs_.known_dumps = dumps;
  inputs_.known_dump_count = 2;
  inputs_.identity_ok = true;
  // With identity_ok set, this CRC comes out as expected_crc32, with has_expected_crc32 set to 1.
  inputs_.identity_crc = 0x12345678;
  inputs_.identity_sha256[0] = 0x11;
  descriptor_.expected_sha256 = kExpected;
  descriptor_.extra_dump_sha1s = kExtraSha1s;
  descriptor_.extra_dump_sha1_count = 1;
  LauncherSettings s;
  LauncherConfig c;
  // The last argument 0 builds the config for the launcher shown before the game. Passing 1, as
  // done further down, builds it for a launcher over a paused game.
  host_build_launcher_config(&inputs_, &s, &c, "my.ini", 0);
  EXPECT_STREQ(c.title, "Fablewick");
  EXPECT_STREQ(c.region_label, "(USA)");
  EXPECT_STREQ(c.console_name, "SUPER NINTENDO") << "the console part comes from the launcher";
  EXPECT_STREQ(c.config_ini_path, "my.ini");
  EXPECT_EQ(c.expected_crc32, 0x12345678u);
  EXPECT_EQ(c.has_expected_crc32, 1);
  EXPECT_EQ(c.expected_sha256_count, 1u);
  EXPECT_EQ(c.expected_sha256[0], 0x11);
  EXPECT_EQ(c.expected_sha1_count, 1u);
  EXPECT_EQ(c.max_players, 2);
  EXPECT_EQ(c.battery_save_path, nullptr) << "the save row follows the chosen ROM through the ROM check";
  EXPECT_NE(c.rom_check_fn, nullptr);
  EXPECT_EQ(c.aspect_choice_count, 3);
  EXPECT_STREQ(c.aspect_choices[1], "8:7 (Square pixels)");
  EXPECT_STREQ(c.aspect_label, "Display aspect");
  EXPECT_EQ(c.aspect_offered, 1);
  EXPECT_EQ(c.shader_offered, 1);
  EXPECT_EQ(c.rewind_offered, 1);
  EXPECT_EQ(c.over_paused_game, 0);
  EXPECT_EQ(c.ingame_launcher, 1);
  // At least two renderers go out. The exact count is not fixed here, so only the lower bound is
  // checked.
  EXPECT_GE(c.renderer_count, 2);
  // The choice goes to the launcher by id as well, so config.ini's Renderer
  // key is written with an id and not emptied.
  ASSERT_NE(c.renderer_ids, nullptr);
  EXPECT_STREQ(c.renderer_ids[s.renderer_index], s.renderer_name);
  EXPECT_NE(c.identify_unknown_fn, nullptr);
  EXPECT_STREQ(c.identify_hint, kRomDefaultHint);
  ASSERT_EQ(c.catalog_count, 2);
  EXPECT_EQ(c.catalog[0].title_match, 1);
  EXPECT_EQ(c.catalog[1].title_match, 0) << "with an expected SHA-256 a SHA-1 match does not count";
  EXPECT_STREQ(c.catalog[1].note, "Another release.");
  EXPECT_NE(c.page_hook, nullptr) << "the setup pipeline attached outside the game";

  LauncherSettings in_game_s;
  LauncherConfig in_game;
  // Rebuilt with a null ini path and the in-game flag: there is still no save path,
  // over_paused_game is 1, and no page hook is attached.
  host_build_launcher_config(&inputs_, &in_game_s, &in_game, nullptr, 1);
  EXPECT_EQ(in_game.battery_save_path, nullptr);
  EXPECT_EQ(in_game.over_paused_game, 1);
  EXPECT_EQ(in_game.page_hook, nullptr) << "no setup pipeline over a running game";
}

// Rules traced by the cases. With an expected SHA-256, only an equal SHA-256 counts: one differing
// in its last digit does not, and neither does a listed SHA-1. With no expected SHA-256, or a
// short one such as "123", a listed SHA-1 counts in any letter case. A row whose SHA-1 is not
// listed does not count, even when its SHA-256 equals kExpected.
TEST_F(LauncherHandoff, CatalogRowIsTheTitle) {
  DesktopDescriptor d = title_descriptor();
  d.extra_dump_sha1s = kExtraSha1s;
  d.extra_dump_sha1_count = 1;
  struct Case {
    const char* expected_sha256;
    KnownDump row;
    int want;
  } cases[] = {
      {kExpected, {"a", kExpected, nullptr, nullptr, nullptr}, 1},
      {kExpected,
       {"a", "1111111111111111111111111111111111111111111111111111111111111112", nullptr, nullptr, nullptr},
       0},
      {kExpected, {"a", nullptr, kExtraSha1s[0], nullptr, nullptr}, 0},
      {nullptr, {"a", nullptr, "aaaa000000000000000000000000000000000000", nullptr, nullptr}, 1},
      {"123", {"a", nullptr, "aaaa000000000000000000000000000000000000", nullptr, nullptr}, 1},
      {nullptr, {"a", kExpected, "bbbb000000000000000000000000000000000000", nullptr, nullptr}, 0},
  };
  // The same descriptor is reused; only expected_sha256 changes from case to case.
  for (const Case& c : cases) {
    d.expected_sha256 = c.expected_sha256;
    EXPECT_EQ(host_catalog_row_is_title(&d, &c.row), c.want);
  }
}

TEST_F(LauncherHandoff, SettingsGoOutAndComeBack) {
  load(
      "[Graphics]\nWindowScale = 0\nVSync = adaptive\nDisplayAspect = 8:7\nShader = crt.glslp\n"
      "[Sound]\nEnableAudio = false\n[GamepadMap]\nGamepadDeadzone = 3277\nEnableGamepad2 = true\n"
      "[Controller]\nSourceP1 = 1\n");
  LauncherSettings s;
  LauncherConfig c;
  host_build_launcher_config(&inputs_, &s, &c, nullptr, 0);
  EXPECT_EQ(s.window_scale, 2) << "an unset scale goes out as 2";
  // "adaptive" goes out as mode 3. Mode 2, set below, comes back as VSync 0.
  EXPECT_EQ(s.vsync_mode, 3);
  // DisplayAspect 8:7 goes out as choice 1, matching aspect_choices[1] in ConfigDescribesTheTitle.
  EXPECT_EQ(s.display_aspect, 1);
  EXPECT_STREQ(s.shader_path, "crt.glslp");
  EXPECT_EQ(s.enable_audio, 0);
  // The deadzone goes out in the launcher's units: 3277 becomes 10 in every entry, first to last,
  // and 25 set below comes back as 8192.
  EXPECT_EQ(s.deadzone[0], 10);
  EXPECT_EQ(s.deadzone[7], 10);
  EXPECT_EQ(s.seat_source[0], 1) << "given in the file";
  EXPECT_EQ(s.seat_source[1], 2) << "a gamepad player";
  EXPECT_EQ(s.seat_source[2], 0);

  // Edits a player could make. Per the messages here, seat source 1 is the keyboard, 2 is a
  // gamepad and 0 is nothing.
  s.vsync_mode = 2;
  s.deadzone[0] = 25;
  s.display_aspect = 2;
  s.seat_source[1] = 1;
  s.seat_gamepad[0] = 4;
  std::snprintf(s.shader_path, sizeof s.shader_path, "lcd.glslp");
  // With a null path, config.ini is written in the working folder, which is why it is read back
  // below by a bare relative name.
  host_apply_launcher_settings(&descriptor_, &s, nullptr);
  EXPECT_EQ(g_config.VSync, 0);
  EXPECT_EQ(g_config.GamepadDeadzone, 8192);
  EXPECT_EQ(g_config.DisplayAspect, 2);
  EXPECT_EQ(g_config.SourceP[1], 1);
  EXPECT_EQ(g_config.EnableGamepad[1], 1) << "a keyboard player takes a pad plugged in as well";
  // A seat on nothing must clear that player's pad flag. The keyboard seat is put back once the
  // check is done.
  s.seat_source[1] = 0;
  host_apply_launcher_settings(&descriptor_, &s, nullptr);
  EXPECT_EQ(g_config.EnableGamepad[1], 0) << "a seat on nothing takes no pad";
  s.seat_source[1] = 1;
  EXPECT_STREQ(g_config.Shader, "lcd.glslp");
  EXPECT_EQ(g_config.EnableAudio, 0) << "the player's choice to keep audio off stands";
  const std::string written = read_text("config.ini");
  EXPECT_NE(written.find("Shader = lcd.glslp"), std::string::npos) << written;
  EXPECT_NE(written.find("VSync = 0"), std::string::npos) << written;

  // An empty path must clear the shader to null, not leave an empty string.
  s.shader_path[0] = '\0';
  host_apply_launcher_settings(&descriptor_, &s, nullptr);
  EXPECT_EQ(g_config.Shader, nullptr) << "an empty path is no shader";
}

// The launcher's ROM check: an archive or an empty file is refused with the
// reason; a ROM whose header declares battery RAM gets the save the game
// keeps for it in its own folder, with the size of its battery RAM; one
// without battery RAM gets none.
TEST_F(LauncherHandoff, TheRomCheckRefusesWhatTheGameWouldAndNamesTheGamesSave) {
  LauncherSettings s;
  LauncherConfig c;
  host_build_launcher_config(&inputs_, &s, &c, nullptr, 0);
  ASSERT_NE(c.rom_check_fn, nullptr);
  char why[256], save[256];
  uint32_t bytes = 1;
  // Bytes that begin with the zip signature PK\3\4. The check refuses them by their content, even
  // though the name ends in .sfc.
  const uint8_t zip[] = {'P', 'K', 3, 4, 0, 0, 0, 0};
  EXPECT_EQ(c.rom_check_fn(c.rom_check_ctx, "a.sfc", zip, sizeof zip, why, sizeof why, save, sizeof save, &bytes),
            0);
  EXPECT_NE(std::string(why).find("zipped ROMs are not supported"), std::string::npos) << why;
  // A zero length is refused as an empty file. The bytes pointer may be null when the caller wants
  // no RAM size.
  EXPECT_EQ(c.rom_check_fn(c.rom_check_ctx, "a.sfc", zip, 0, why, sizeof why, save, sizeof save, nullptr), 0);
  EXPECT_STREQ(why, "the file is empty");

  // Still 0: the zip refusal cleared the 1 it started at, and the empty-file call had no pointer
  // to write through.
  EXPECT_EQ(bytes, 0u);

  // A LoROM header: title, map mode $20, type, RAM size 8 KiB, checksum pair.
  std::vector<uint8_t> rom(0x10000, 0);
  std::memcpy(&rom[0x7FC0], "BATTERY TEST         ", 21);
  rom[0x7FD5] = 0x20;
  // RAM size 3: 1 KiB shifted left by 3 gives the 8192 bytes checked below.
  rom[0x7FD8] = 3;
  rom[0x7FDC] = 0xFF;
  rom[0x7FDD] = 0xFF;
  rom[0x7FFC] = 0x00;
  rom[0x7FFD] = 0x80;
  // Only the type byte changes between the two passes. Type 0x02 gets a save row and the RAM size;
  // type 0x01 gets neither.
  for (const uint8_t type : {uint8_t(0x02), uint8_t(0x01)}) {
    SCOPED_TRACE(int(type));
    rom[0x7FD6] = type;
    ASSERT_EQ(c.rom_check_fn(c.rom_check_ctx, "battery.sfc", rom.data(), rom.size(), why, sizeof why, save,
                             sizeof save, &bytes),
              1)
        << why;
    if (type == 0x02) {
      // The save path begins with saves/, then the header title with its space turned into an
      // underscore and the trailing spaces dropped, then a dash. It contains the descriptor's
      // save.srm file name.
      EXPECT_EQ(std::string(save).rfind("saves/BATTERY_TEST-", 0), 0u) << save;
      EXPECT_NE(std::string(save).find("/save.srm"), std::string::npos) << save;
      EXPECT_EQ(bytes, 8192u) << "1 KiB << 3";
    } else {
      EXPECT_STREQ(save, "") << "no battery RAM, no save row";
      EXPECT_EQ(bytes, 0u);
    }
  }
}

// A new config.ini (EnableGamepad1 on, no SourceP1) puts player 1 on the
// keyboard, as the game plays without the launcher: PLAY hands the keyboard
// back, with pads still taken for player 1.
TEST_F(LauncherHandoff, PlayerOneStartsOnTheKeyboardAndKeepsTakingPads) {
  // Both pad flags on and no SourceP keys, as in a freshly written config.ini.
  load("[GamepadMap]\nEnableGamepad1 = true\nEnableGamepad2 = true\n");
  LauncherSettings s;
  LauncherConfig c;
  host_build_launcher_config(&inputs_, &s, &c, nullptr, 0);
  // Player 1 goes out on the keyboard (1) even though pads are enabled. Player 2 goes out on a
  // gamepad (2).
  EXPECT_EQ(s.seat_source[0], 1);
  EXPECT_EQ(s.seat_source[1], 2);
  host_apply_launcher_settings(&descriptor_, &s, nullptr);
  EXPECT_EQ(g_config.SourceP[0], 1);
  EXPECT_EQ(g_config.EnableGamepad[0], 1);
  EXPECT_EQ(g_config.SourceP[1], 2);
  EXPECT_EQ(g_config.EnableGamepad[1], 1);
}

// Every setting the host hands over comes back through the records unchanged
// when the player changes nothing, and as the player left it otherwise; what
// comes back is in config.ini for the next start.
TEST_F(LauncherHandoff, SettingsRoundTripThroughTheRecordsAndConfigIni) {
  EnableRewindRows();
  const char kIni[] =
      "[Graphics]\nWindowScale = 3\nFullscreen = 1\nIgnoreAspectRatio = 1\nLinearFiltering = 1\nRenderer = opengl\n"
      "OutputMethod = OpenGL\nFrameBlend = 1\nVSync = 1\n[Sound]\nAudioFreq = 32000\nVolume = 60\n"
      "[General]\nSkipLauncher = 1\nRunAhead = 2\n[Rewind]\nEnabled = 1\nDepth = 150\nInterval = 8\n";
  load(kIni);
  // A copy of the loaded record, for the comparison after an apply with no changes.
  const ConfigRecord loaded = g_config;
  LauncherSettings s;
  LauncherConfig c;
  host_build_launcher_config(&inputs_, &s, &c, path("config.ini").c_str(), 1);
  EXPECT_EQ(s.window_scale, 3);
  EXPECT_EQ(s.fullscreen, 1);
  EXPECT_EQ(s.audio_freq, 32000);
  EXPECT_EQ(s.volume, 60);
  // OutputMethod = OpenGL goes out as 2. Choosing the software renderer later brings OutputMethod
  // back as 1.
  EXPECT_EQ(s.output_method, 2);
  EXPECT_STREQ(host_renderer_choice_id(s.renderer_index), "opengl");
  EXPECT_EQ(s.run_ahead, 2);
  EXPECT_EQ(s.frame_blend, 1);
  EXPECT_EQ(s.rewind_enabled, 1);
  EXPECT_EQ(s.rewind_depth, 150);
  EXPECT_EQ(s.rewind_interval, 8);
  EXPECT_EQ(s.vsync_mode, 1);
  EXPECT_EQ(s.skip_launcher, 1);

  host_apply_launcher_settings(&descriptor_, &s, path("config.ini").c_str());
  // Compares only the fields that make the round trip. Renderer is compared as text, because it is
  // a string.
  const auto same = [](const ConfigRecord& a, const ConfigRecord& b) {
    return a.WindowScale == b.WindowScale && a.Fullscreen == b.Fullscreen && a.AudioFreq == b.AudioFreq &&
           a.Volume == b.Volume && a.OutputMethod == b.OutputMethod && std::strcmp(a.Renderer, b.Renderer) == 0 &&
           a.RunAhead == b.RunAhead && a.FrameBlend == b.FrameBlend && a.RewindEnabled == b.RewindEnabled &&
           a.RewindDepth == b.RewindDepth && a.RewindInterval == b.RewindInterval && a.VSync == b.VSync &&
           a.SkipLauncher == b.SkipLauncher && a.IgnoreAspectRatio == b.IgnoreAspectRatio &&
           a.LinearFiltering == b.LinearFiltering && a.EnableAudio == b.EnableAudio;
  };
  EXPECT_TRUE(same(g_config, loaded)) << "nothing changed, nothing moves";

  int software = -1;
  // Looks up the software renderer's index. If none is listed, the renderer part of the check is
  // skipped.
  for (int i = 0; i < host_renderer_choice_count(); i++)
    if (std::strcmp(host_renderer_choice_id(i), "software") == 0) software = i;
  s.audio_freq = 48000;
  s.window_scale = 4;
  s.fullscreen = 0;
  s.run_ahead = 3;
  s.frame_blend = 0;
  s.rewind_depth = 0;  // not positive: the old depth stays
  s.rewind_interval = 4;
  if (software >= 0) s.renderer_index = software;
  host_apply_launcher_settings(&descriptor_, &s, path("config.ini").c_str());
  const ConfigRecord applied = g_config;
  EXPECT_EQ(applied.AudioFreq, 48000);
  EXPECT_EQ(applied.WindowScale, 4);
  EXPECT_EQ(applied.RunAhead, 3);
  EXPECT_EQ(applied.RewindDepth, 150);
  EXPECT_EQ(applied.RewindInterval, 4);
  if (software >= 0) {
    EXPECT_STREQ(applied.Renderer, "software");
    EXPECT_EQ(applied.OutputMethod, 1);
  }
  // Resets, then reloads from disk, so the comparison proves config.ini holds what was applied,
  // not only g_config.
  config_reset_state();
  EnableRewindRows();
  LoadConfigFile(path("config.ini").c_str(), false);
  EXPECT_TRUE(same(g_config, applied)) << read_text(path("config.ini"));
}

// SDL's audio on its dummy driver for one test, whatever driver the process
// had: it lists one playback device and needs no sound card.
struct DummyAudio {
  // The previous SDL_AUDIODRIVER value and whether it was set at all; the destructor restores
  // exactly that state.
  std::string saved_driver;
  // up is true only when the audio subsystem started and SDL reports the dummy driver as the one
  // in use.
  bool had_driver = false, up = false;
  DummyAudio() {
    // The subsystem is shut down first, so the next start picks up the driver named in the
    // environment variable.
    if (SDL_WasInit(SDL_INIT_AUDIO)) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    const char* old_driver = std::getenv("SDL_AUDIODRIVER");
    had_driver = old_driver != nullptr;
    saved_driver = old_driver ? old_driver : "";
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    up = audio_subsystem_start(nullptr, 0) && std::string(SDL_GetCurrentAudioDriver()) == "dummy";
  }
  ~DummyAudio() {
    if (SDL_WasInit(SDL_INIT_AUDIO)) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    if (had_driver) setenv("SDL_AUDIODRIVER", saved_driver.c_str(), 1);
    else unsetenv("SDL_AUDIODRIVER");
  }
};

// The "Output device" row's way there and back: SDL's playback devices go
// out as the row's choices and `[Sound] AudioDevice` as its setting; the
// player's pick comes back into the configuration record and config.ini,
// where the next start reads it.
TEST_F(LauncherHandoff, TheOutputDeviceGoesOutWithSdlsDevicesAndComesBackThroughConfigIni) {
  DummyAudio driver;
  if (!driver.up) GTEST_SKIP() << "SDL has no dummy audio driver here";
  // A device name that is not on the dummy driver's list still goes out unchanged as the setting.
  load("[Sound]\nAudioDevice = HDA Intel PCH, ALC892 Analog\n");
  LauncherSettings s;
  LauncherConfig c;
  host_build_launcher_config(&inputs_, &s, &c, path("config.ini").c_str(), 0);
  EXPECT_STREQ(s.audio_device, "HDA Intel PCH, ALC892 Analog");
  const int listed = audio_output_device_count();
  ASSERT_GE(listed, 1);
  ASSERT_EQ(c.audio_choice_count, listed);
  ASSERT_NE(c.audio_choices, nullptr);
  // The choices follow SDL's device list one for one, in the same order.
  for (int i = 0; i < listed; ++i) EXPECT_STREQ(c.audio_choices[i], audio_output_device_name(i)) << i;
  const std::string device = c.audio_choices[0];

  const struct {
    std::string pick;  // "": the row's "(system default)"
    const char* line;  // in config.ini
  } picks[] = {{device, ""}, {"", "AudioDevice = \n"}, {std::string(sizeof s.audio_device - 1, 'x'), ""}};
  for (const auto& p : picks) {
    SCOPED_TRACE(p.pick);
    std::snprintf(s.audio_device, sizeof s.audio_device, "%s", p.pick.c_str());
    host_apply_launcher_settings(&descriptor_, &s, path("config.ini").c_str());
    EXPECT_EQ(std::string(g_config.AudioDevice), p.pick);
    const std::string written = read_text(path("config.ini"));
    // For a non-empty pick, the expected line is built from the pick itself.
    const std::string line = *p.line ? p.line : "AudioDevice = " + p.pick + "\n";
    EXPECT_NE(written.find(line), std::string::npos) << written;
    config_reset_state();
    LoadConfigFile(path("config.ini").c_str(), false);
    EXPECT_EQ(std::string(g_config.AudioDevice), p.pick) << "read again at the next start";
    LauncherSettings again;
    // c is rebuilt from the reloaded file, but only the settings record is checked.
    host_build_launcher_config(&inputs_, &again, &c, path("config.ini").c_str(), 0);
    EXPECT_EQ(std::string(again.audio_device), p.pick);
  }
}

// The shader path the player chose outlives the records it came in: the
// host keeps its own copy, which presentation and config.ini read later.
TEST_F(LauncherHandoff, ShaderPathIsTheHostsOwnCopy) {
  // Allocated, filled with 'x' and freed right after the apply, so the later checks pass only if
  // g_config.Shader points to storage the host owns.
  auto* s = new LauncherSettings;
  LauncherConfig c;
  host_build_launcher_config(&inputs_, s, &c, nullptr, 1);
  std::snprintf(s->shader_path, sizeof s->shader_path, "shaders/crt.glslp");
  host_apply_launcher_settings(&descriptor_, s, nullptr);
  std::memset(s, 'x', sizeof *s);
  delete s;
  ASSERT_NE(g_config.Shader, nullptr);
  EXPECT_STREQ(g_config.Shader, "shaders/crt.glslp");
  // A null path writes config.ini in the working folder, which is read back below.
  WriteConfigFile(nullptr);
  EXPECT_NE(read_text("config.ini").find("Shader = shaders/crt.glslp"), std::string::npos);
}

}  // namespace

}  // namespace launcher_handoff_test
