// Pieces of the desktop start-up that decide something on their own: the
// descriptor check and its defaults, the title's ROM identity and catalog,
// clamped settings, the launcher decision, the log file's name, which resume
// states a load uses up, the debug port, the restart's argument list and the
// restart in place.
// Whole start-ups run as subprocesses in tests/title.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/app/desktop_main.h"
#include "host/app/relaunch.h"
#include "host/app/working_folder.h"
#include "host/config/config.h"
#include "host/video/output.h"
#include "runtime/game_side.h"

namespace desktop_start_test {

namespace {

GameInfo g_info{};

// Three descriptors are rejected: a null one, one lacking game_info and one lacking display_name.
// With argc 0 and a null argv, the exit code 2 and the one-line message can come only from the
// descriptor check.
TEST(DesktopDescriptor, MissingNameOrGameInfoEndsWithExitCode2) {
  // Value-initialized, so every field not set here is null.
  DesktopDescriptor no_info{};
  no_info.display_name = "Game";
  DesktopDescriptor no_name{};
  no_name.game_info = &g_info;
  const DesktopDescriptor* descriptors[] = {nullptr, &no_info, &no_name};
  for (const DesktopDescriptor* d : descriptors) {
    // The capture restarts for each descriptor so each message is compared alone; any extra line
    // would fail the exact comparison.
    testing::internal::CaptureStderr();
    EXPECT_EQ(corvelquin_desktop_main(d, 0, nullptr), 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "corvelquin_desktop_main: descriptor needs display_name and game_info\n");
  }
}

// Null and empty titles behave alike: both fall back to names built from display_name, while a
// non-empty title is copied as given.
TEST(DesktopDescriptor, TitlesFallBackToTheDisplayName) {
  struct Case {
    const char* window;
    const char* launcher;
    const char* want_window;
    const char* want_launcher;
  } cases[] = {
      {nullptr, nullptr, "Fablewick (Recompiled)", "Fablewick \u2014 Launcher"},
      {"", "", "Fablewick (Recompiled)", "Fablewick \u2014 Launcher"},
      {"Own", "Own launcher", "Own", "Own launcher"},
  };
  for (const Case& c : cases) {
    DesktopDescriptor d{};
    d.display_name = "Fablewick";
    d.window_title = c.window;
    d.launcher_title = c.launcher;
    // The buffers use the header's size constants, so these titles are expected to fit whole;
    // truncation is not exercised.
    char window[kDesktopWindowTitleSize], launcher[kDesktopLauncherTitleSize];
    desktop_window_title(&d, window, sizeof window);
    desktop_launcher_title(&d, launcher, sizeof launcher);
    EXPECT_STREQ(window, c.want_window);
    EXPECT_STREQ(launcher, c.want_launcher);
  }
}

// Sixty-four hex digits with the second half in upper case, so parsing must accept both cases; the
// byte checks below expect 0x00, 0x11, 0xFF and 0xFF at offsets 0, 1, 15 and 31.
const char kSha[] = "00112233445566778899aabbccddeeff00112233445566778899AABBCCDDEEFF";

// The identity counts (1) only when the SHA-256 text is exactly 64 hex digits and the CRC-32
// exactly 8. A short, long, non-hex or null field makes the whole identity absent (0), never half
// of it.
TEST(DesktopDescriptor, RomIdentityNeedsBothChecksumsWhole) {
  struct Case {
    const char* sha;
    const char* crc;
    int want;
  } cases[] = {
      {kSha, "DEADbeef", 1},
      {kSha, "DEADBEE", 0},   // 7 digits: the identity is absent
      {kSha, "DEADBEEFF", 0},
      {kSha, "DEADBEEG", 0},
      {"00112233", "DEADBEEF", 0},
      {nullptr, "DEADBEEF", 0},
      {kSha, nullptr, 0},
  };
  for (const Case& c : cases) {
    DesktopDescriptor d{};
    d.expected_sha256 = c.sha;
    d.expected_crc32 = c.crc;
    uint8_t sha[32] = {};
    uint32_t crc = 0;
    // ASSERT stops the case before the outputs are read, and the streamed CRC text names the
    // failing row.
    ASSERT_EQ(desktop_parse_rom_identity(&d, sha, &crc), c.want) << (c.crc ? c.crc : "(null)");
    if (!c.want) continue;
    // "DEADbeef" parses without regard to case.
    EXPECT_EQ(crc, 0xDEADBEEFu);
    EXPECT_EQ(sha[0], 0x00);
    EXPECT_EQ(sha[1], 0x11);
    EXPECT_EQ(sha[15], 0xFF);
    EXPECT_EQ(sha[31], 0xFF);
  }
}

// desktop_build_catalog returns a heap copy of the known dumps, plus one row for the expected dump
// when its SHA-256 is valid and not already listed. The caller frees the result with free.
TEST(DesktopDescriptor, CatalogAppendsTheExpectedDumpOnce) {
  // Neither row carries kSha, so the expected dump is appended after them; their mixed null fields
  // make the bytewise comparison below meaningful.
  const KnownDump title_rows[2] = {{"Fablewick (Japan)", "ab", nullptr, nullptr, "other"},
                                   {"Fablewick (USA) rev 1", nullptr, "1234", nullptr, nullptr}};
  // The same digits as kSha with the letter case of each half swapped; the existing-row match
  // ignores case, so nothing is appended.
  const KnownDump has_expected[1] = {{"Listed", "00112233445566778899AABBCCDDEEFF00112233445566778899aabbccddeeff",
                                      nullptr, nullptr, nullptr}};
  struct Case {
    const KnownDump* rows;
    int count;
    const char* sha;
    const char* region;
    int want_count;
    const char* want_last_name;  // null: the last row is a title row
  } cases[] = {
      {title_rows, 2, kSha, "USA", 3, "Fablewick (USA)"},
      {title_rows, 2, kSha, "", 3, "Fablewick"},
      {title_rows, 2, "short", "USA", 2, nullptr},
      {has_expected, 1, kSha, "USA", 1, nullptr},  // already listed (case differs)
      {title_rows, 0, kSha, nullptr, 1, "Fablewick"},
      {nullptr, 5, kSha, "USA", 1, "Fablewick (USA)"},
      {nullptr, 0, nullptr, "USA", 0, nullptr},
  };
  for (const Case& c : cases) {
    DesktopDescriptor d{};
    d.display_name = "Fablewick";
    d.region = c.region;
    d.expected_sha256 = c.sha;
    d.expected_crc32 = "DEADBEEF";
    d.known_dumps = c.rows;
    d.known_dump_count = c.count;
    char name[kDesktopLauncherTitleSize] = "";
    // Set to -1 so the test sees that count was written even when the result is empty.
    int count = -1;
    KnownDump* rows = desktop_build_catalog(&d, &count, name, sizeof name);
    EXPECT_EQ(count, c.want_count);
    // A null rows pointer is read as no rows, even with count 5. With neither rows nor a valid
    // SHA-256 the count is 0 and the result is null.
    if (c.want_count == 0) {
      EXPECT_EQ(rows, nullptr);
      continue;
    }
    ASSERT_NE(rows, nullptr);
    // An appended row is always the last one.
    const KnownDump& last = rows[count - 1];
    // Region "USA" names the row "Fablewick (USA)"; an empty or null region gives the bare display
    // name.
    if (c.want_last_name) {
      EXPECT_STREQ(last.name, c.want_last_name);
      // The appended row keeps the descriptor's own sha256 pointer (compared by address), the CRC
      // text and null sha1 and note.
      EXPECT_EQ(last.sha256, d.expected_sha256);
      EXPECT_STREQ(last.crc32, "DEADBEEF");
      EXPECT_EQ(last.sha1, nullptr);
      EXPECT_EQ(last.note, nullptr);
    } else {
      // Otherwise the last row must equal the caller's row byte for byte, pointers included, so
      // rows are copied without duplicating their strings.
      EXPECT_EQ(std::memcmp(&last, &c.rows[count - 1], sizeof last), 0);
    }
    std::free(rows);
  }
}

// desktop_clamp_settings returns the window scale to use and rewrites the audio fields of g_config
// in place, leaving WindowScale as set. In these cases scale 0 gives 2 and 15 gives 10. Rates 8000
// and 48001 become 44100 while 11025, 32040 and 48000 stay. Channels 0 and 3 become 2. Sample
// counts 0 and 1000 become 2048 while 1, 512 and 4096 stay.
TEST(DesktopSettings, ClampsAudioAndWindowScale) {
  struct Case {
    uint8_t scale;
    uint16_t freq;
    uint8_t channels;
    uint16_t samples;
    int want_scale;
    uint16_t want_freq;
    uint8_t want_channels;
    uint16_t want_samples;
  } cases[] = {
      {3, 32040, 2, 512, 3, 32040, 2, 512},
      {0, 8000, 1, 1000, 2, 44100, 1, 2048},
      {15, 48001, 3, 0, 10, 44100, 2, 2048},
      {10, 11025, 0, 4096, 10, 11025, 2, 4096},
      {1, 48000, 2, 1, 1, 48000, 2, 1},
  };
  for (const Case& c : cases) {
    // Each case starts from defaults; the reset after the loop keeps these values out of later
    // tests.
    config_reset_state();
    g_config.WindowScale = c.scale;
    g_config.AudioFreq = c.freq;
    g_config.AudioChannels = c.channels;
    g_config.AudioSamples = c.samples;
    EXPECT_EQ(desktop_clamp_settings(), c.want_scale);
    EXPECT_EQ(g_config.WindowScale, c.scale) << "the setting itself stays";
    EXPECT_EQ(g_config.AudioFreq, c.want_freq);
    EXPECT_EQ(g_config.AudioChannels, c.want_channels);
    EXPECT_EQ(g_config.AudioSamples, c.want_samples);
  }
  config_reset_state();
}

// The size is the scale times the title's base size, unless both WindowSize numbers are set; then
// those numbers win and the scale is ignored.
TEST(DesktopSettings, WindowSizeFromTheSettingOrTheTitlesBaseSize) {
  config_reset_state();
  // Clears output state an earlier test may have left, so the base size comes from the defaults.
  host_output_reset();
  int w = 0, h = 0;
  desktop_window_size(3, &w, &h);
  EXPECT_EQ(w, 320 * 3);  // (256 x 5 + 2) / 4 = 320 at scale 1
  EXPECT_EQ(h, 240 * 3);
  g_config.WindowSize[0] = 1000;
  desktop_window_size(3, &w, &h);
  EXPECT_EQ(w, 320 * 3) << "both numbers must be set";
  g_config.WindowSize[1] = 700;
  desktop_window_size(3, &w, &h);
  EXPECT_EQ(w, 1000);
  EXPECT_EQ(h, 700);
  config_reset_state();
}

// desktop_launcher_decision applies its rules in a fixed order and the first that applies decides.
// --paused wins over --launcher. --script and the "dummy" video driver suppress the launcher. A
// non-empty environment value suppresses it and an empty one does not. --launcher still opens it
// alongside a ROM, and a ROM alone starts without it. SkipLauncher skips only when the cached ROM
// opens.
TEST(DesktopStart, LauncherDecisionFirstMatchWins) {
  struct Case {
    const char* what;
    int paused, launcher, no_launcher;
    const char* script;
    const char* rom;
    const char* video;
    const char* no_launcher_env;
    // skip is the SkipLauncher setting; cached_opens is whether the cached ROM can be opened.
    bool skip, cached_opens;
    LauncherChoice want;
  } cases[] = {
      {"nothing given", 0, 0, 0, nullptr, nullptr, nullptr, nullptr, false, false, kLauncherOpen},
      {"--paused alone", 1, 0, 0, nullptr, nullptr, nullptr, nullptr, false, false, kLauncherNone},
      {"--paused beats --launcher", 1, 1, 0, nullptr, nullptr, nullptr, nullptr, false, false, kLauncherNone},
      {"--script", 0, 1, 0, "s.txt", nullptr, nullptr, nullptr, false, false, kLauncherNone},
      {"dummy video", 0, 1, 0, nullptr, nullptr, "dummy", nullptr, false, false, kLauncherNone},
      {"x11 video", 0, 0, 0, nullptr, nullptr, "x11", nullptr, false, false, kLauncherOpen},
      {"--no-launcher", 0, 0, 1, nullptr, nullptr, nullptr, nullptr, true, true, kLauncherNone},
      {"environment", 0, 1, 0, nullptr, nullptr, nullptr, "1", false, false, kLauncherNone},
      {"empty environment", 0, 0, 0, nullptr, nullptr, nullptr, "", false, false, kLauncherOpen},
      {"--launcher with a ROM", 0, 1, 0, nullptr, "a.sfc", nullptr, nullptr, true, true, kLauncherOpen},
      {"a ROM alone", 0, 0, 0, nullptr, "a.sfc", nullptr, nullptr, true, true, kLauncherNone},
      {"SkipLauncher, cached ROM", 0, 0, 0, nullptr, nullptr, nullptr, nullptr, true, true, kLauncherSkippedCached},
      {"SkipLauncher, cached ROM gone", 0, 0, 0, nullptr, nullptr, nullptr, nullptr, true, false, kLauncherOpen},
      {"cached ROM, no SkipLauncher", 0, 0, 0, nullptr, nullptr, nullptr, nullptr, false, true, kLauncherOpen},
  };
  for (const Case& c : cases) {
    // Value-initialized, so every option a case leaves out is zero or null.
    CommandLineOptions o{};
    o.paused = c.paused;
    o.launcher = c.launcher;
    o.no_launcher = c.no_launcher;
    o.script = c.script;
    o.rom = c.rom;
    EXPECT_EQ(desktop_launcher_decision(&o, c.video, c.no_launcher_env, c.skip, c.cached_opens), c.want) << c.what;
  }
}

// desktop_log_path replaces the extension of the last path component with ".log", or appends
// ".log" when there is none. A leading dot, as in ".hidden", is not an extension. It returns 1
// with the path, or 0 when none can be formed.
TEST(DesktopStart, LogFileIsTheExecutablesNameWithLog) {
  const std::string longest = "/" + std::string(254, 'a');  // 255 characters: still named
  struct Case {
    std::string exe;
    std::string want;  // empty: no log file
  } cases[] = {
      {"/opt/fablewick/fablewick", "/opt/fablewick/fablewick.log"},
      {"/opt/my.games/fablewick", "/opt/my.games/fablewick.log"},  // a dot in a folder is not an extension
      {"C:/games/fablewick.exe", "C:/games/fablewick.log"},
      {"/opt/fable.wick.bin", "/opt/fable.wick.log"},
      {"/opt/games/.hidden", "/opt/games/.hidden.log"},
      {"fablewick", "fablewick.log"},
      {longest, longest + ".log"},
      {longest + "a", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    // 300 bytes hold 255 + 4 characters and the terminator, so the 256-character case fails on the
    // input's length, not on out's size.
    char out[300] = "";
    EXPECT_EQ(desktop_log_path(c.exe.c_str(), out, sizeof out), c.want.empty() ? 0 : 1) << c.exe;
    if (!c.want.empty()) {
      EXPECT_EQ(std::string(out), c.want);
    }
  }
  // "/a/abcdef.log" needs 14 bytes with its terminator, more than 8, so the call returns 0 rather
  // than truncating.
  char small[8];
  EXPECT_EQ(desktop_log_path("/a/abcdef", small, sizeof small), 0) << "a result that does not fit";
}

// Hex with 0x and octal with a leading 0 are accepted ("010" is 8). The whole text must be a
// number from 1 to 65535, so 0, negatives, 65536, trailing letters, empty text and overflowing
// digits all fail.
TEST(DesktopStart, DebugPortAcceptsWholeIntegersInRange) {
  struct Case {
    const char* text;
    bool ok;
    int port;
  } cases[] = {{"4000", true, 4000},  {"0x1F40", true, 8000}, {"010", true, 8},     {"65535", true, 65535},
               {"65536", false, 0},   {"0", false, 0},        {"-5", false, 0},     {"12ab", false, 0},
               {"", false, 0},        {"port", false, 0},     {"99999999999999999999", false, 0}};
  for (const Case& c : cases) {
    // Port is checked only on success; a failed parse may leave any value there.
    int port = -1;
    EXPECT_EQ(desktop_parse_debug_port(c.text, &port), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(port, c.port) << c.text;
    }
  }
}

// Each test gets a fresh temporary folder as its working directory. TearDown restores the previous
// directory before deleting the folder, since the process must not be inside a folder being
// removed.
class DesktopFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the XXXXXX inside tmpl, so tmpl holds the created path afterwards.
    char tmpl[] = "/tmp/fw_desktop_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    // Clears any module path override set in this process so it cannot leak into later tests.
    exe_set_module_path_override(nullptr);
    std::filesystem::current_path(old_cwd_);
    std::filesystem::remove_all(dir_);
  }
  std::string dir_;
  std::filesystem::path old_cwd_;
};

// Only saves/resume.sav under the working folder is the host's own. Relative, absolute and
// "./saves/../saves" spellings of it match; other names, other folders and an empty path do not.
TEST_F(DesktopFolder, OnlyTheHostsOwnResumeStateIsUsedUp) {
  struct Case {
    std::string path;
    bool own;
  } cases[] = {
      {"saves/resume.sav", true},
      {dir_ + "/saves/resume.sav", true},
      {"./saves/../saves/resume.sav", true},
      {"saves/save1.sav", false},
      {"resume.sav", false},
      {dir_ + "/other/saves/resume.sav", false},
      {"", false},
  };
  // dir_ is the working directory here, so absolute and relative spellings name the same file.
  for (const Case& c : cases) EXPECT_EQ(desktop_is_own_resume_state(c.path.c_str()), c.own) << c.path;
}

// The list has no program name. It holds --no-launcher or --launcher, then --config only for a
// non-empty config path, then --resume-state only when resume is set, with --rom last.
TEST(DesktopRelaunch, ArgumentListCarriesTheRequest) {
  RelaunchRequest r{};
  std::snprintf(r.rom_path, sizeof r.rom_path, "/games/Fablewick (USA).sfc");
  std::snprintf(r.resume_path, sizeof r.resume_path, "/games/saves/resume.sav");
  struct Case {
    bool launcher, resume;
    const char* config;
    std::vector<std::string> want;
  } cases[] = {
      {false, true, "/cfg/config.ini",
       {"--no-launcher", "--config", "/cfg/config.ini", "--resume-state", "/games/saves/resume.sav", "--rom",
        "/games/Fablewick (USA).sfc"}},
      {false, false, nullptr, {"--no-launcher", "--rom", "/games/Fablewick (USA).sfc"}},
      {true, false, "", {"--launcher", "--rom", "/games/Fablewick (USA).sfc"}},
  };
  for (const Case& c : cases) {
    r.launcher = c.launcher;
    r.resume = c.resume;
    const char* args[kRelaunchMaxArgs];
    const int n = relaunch_build_args(&r, c.config, args);
    // The returned count bounds the entries compared.
    EXPECT_EQ(std::vector<std::string>(args, args + n), c.want);
  }
}

// A missing file reads as an empty string, which the tests use to mean nothing was written.
std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Runs host_relaunch in a child with `exe` standing in for this executable's
// path and `image` for the running program's own file (none by default: the
// child never starts this test program again), standard output and error
// going to `out` (when given); the child's exit status when it ended, -1
// otherwise. A child whose restart failed ends with status 99.
int relaunch_in_child(const std::string& exe, int argc, const char* const* args, const std::string& out, pid_t* child,
                      const char* image = "/nonexistent/running-image") {
  // Flushing before fork keeps buffered output from being written twice, once by each process.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (!out.empty()) {
      const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      // Exit code 98 tells a redirection failure apart from a restart that returned (99).
      if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0 || dup2(fd, STDERR_FILENO) < 0) _exit(98);
      // The copies on descriptors 1 and 2 stay open after the original closes.
      close(fd);
    }
    exe_set_module_path_override(exe.c_str());
    host_relaunch_set_image_for_tests(image);
    host_relaunch(argc, args);
    std::fflush(nullptr);
    // _exit skips exit handlers and test teardown that belong to the parent process.
    _exit(99);
  }
  if (child) *child = pid;
  int status = 0;
  // Death by a signal or a failed wait returns -1, which no case expects.
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The restart replaces the process: the stand-in executable, which writes
// its process id and then its arguments one per line, runs as the process
// that asked for it and gets the arguments as they are, without a shell.
TEST_F(DesktopFolder, RelaunchReplacesTheProcessPassingArgumentsAsTheyAre) {
  // The script writes args.txt next to itself, found through $0, so the parent can read it from
  // dir_.
  const std::string exe = dir_ + "/stand-in";
  {
    std::ofstream f(exe);
    f << "#!/bin/sh\n{ echo $$; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \"$(dirname \"$0\")/args.txt\"\n";
  }
  ASSERT_EQ(chmod(exe.c_str(), 0755), 0);
  // A trailing backslash, embedded quotes and shell metacharacters arrive unchanged only if no
  // shell or quoting rewrites them.
  const char* args[] = {"--rom", "C:\\games\\trailing\\", "a \"quoted\" name", "$HOME;`x`"};
  pid_t child = 0;
  // Status 0 is the script's own exit; a host_relaunch that returned would have produced 99.
  ASSERT_EQ(relaunch_in_child(exe, 4, args, "", &child), 0);
  EXPECT_EQ(read_file(dir_ + "/args.txt"),
            std::to_string(child) + "\n--rom\nC:\\games\\trailing\\\na \"quoted\" name\n$HOME;`x`\n");

}

// Where nothing can be started at the executable's path (its file removed, or
// one there that does not run), the running program's own file starts in the
// same process; when that cannot be started either, each reason is on
// standard error and the call returns.
TEST_F(DesktopFolder, RelaunchFallsBackToTheRunningProgramsOwnFile) {
  const std::string image = dir_ + "/image";
  {
    std::ofstream f(image);
    f << "#!/bin/sh\n{ echo $$; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \"$(dirname \"$0\")/args.txt\"\n";
  }
  ASSERT_EQ(chmod(image.c_str(), 0755), 0);
  const std::string not_runnable = dir_ + "/not-runnable";
  // Never made executable, so starting it fails with "Permission denied".
  std::ofstream(not_runnable) << "#!/bin/sh\nexit 0\n";  // no execute permission
  // This path is never created.
  const std::string missing = dir_ + "/missing";
  struct Case {
    std::string exe;
    const char* image;
    std::string said;
    bool image_ran;
  } cases[] = {
      {missing, image.c_str(), "[relaunch] " + missing + " is no longer there; starting the running program again\n",
       true},
      {not_runnable, image.c_str(), "[relaunch] " + not_runnable + " cannot be started: Permission denied\n", true},
      {missing, "/nonexistent/running-image",
       "[relaunch] " + missing + " is no longer there; starting the running program again\n"
       "[relaunch] the running program cannot be started: No such file or directory\n",
       false},
  };
  const char* args[] = {"--rom", "a b.sfc"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exe);
    // Removing args.txt first keeps an earlier case's file from satisfying a case where the image
    // must not run.
    std::remove((dir_ + "/args.txt").c_str());
    pid_t child = 0;
    // The status is 0 when the image script ran in the child and 99 when both attempts failed and
    // host_relaunch returned.
    ASSERT_EQ(relaunch_in_child(c.exe, 2, args, dir_ + "/err.txt", &child, c.image), c.image_ran ? 0 : 99);
    EXPECT_EQ(read_file(dir_ + "/err.txt"), c.said);
    EXPECT_EQ(read_file(dir_ + "/args.txt"), c.image_ran ? std::to_string(child) + "\n--rom\na b.sfc\n" : "");
  }
}

// The restarted process inherits standard input, output and error only, not
// a descriptor this one left open without close-on-exec: ls, started as the
// restart, lists its own descriptors from /proc into the standard output.
TEST_F(DesktopFolder, TheRestartInheritsOnlyStandardInputOutputAndError) {
  // Opened without O_CLOEXEC, so only the restart itself can keep it from reaching ls.
  const int leaked = open((dir_ + "/leaked").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Descriptors 0 to 2 are already taken, so this one is at least 3.
  ASSERT_GE(leaked, 3);
  const std::string listing = dir_ + "/fds.txt";
  const char* args[] = {"-l", "/proc/self/fd"};
  const int code = relaunch_in_child("/bin/ls", 2, args, listing, nullptr);
  // The child has already ended, so closing here affects only the parent's copy.
  close(leaked);
  ASSERT_EQ(code, 0);
  const std::string text = read_file(listing);
  // "N -> target" per descriptor; ls's own listing of the folder is the one
  // above 2 it may hold.
  std::istringstream lines(text);
  std::vector<int> standard;
  for (std::string line; std::getline(lines, line);) {
    const size_t arrow = line.find(" -> ");
    if (arrow == std::string::npos) continue;  // "total 0"
    // The number is the word before " -> ": searching backwards from just before the arrow finds
    // the space in front of it, so "... 1 -> /tmp/x/fds.txt" gives 1.
    const int fd = std::atoi(line.c_str() + line.rfind(' ', arrow - 1) + 1);
    if (fd <= 2)
      standard.push_back(fd);
    else
      EXPECT_EQ(line.substr(arrow + 4).rfind("/proc/", 0), 0u) << "inherited: " << line;
  }
  // ls sorts its listing, so all three standard descriptors appear in order.
  EXPECT_EQ(standard, (std::vector<int>{0, 1, 2})) << text;
}

}  // namespace

}  // namespace desktop_start_test
