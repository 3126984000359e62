// Coverage capture: the switch and its sources, where the files go, the
// three record tables, the journal and checkpoint text, and a checkpoint
// that never leaves a broken export behind (failed writes, a failed rename,
// and a process killed while writing).
#include "runtime/tier2_coverage.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "core/console_hooks.h"
#include "core/cpu/cpu.h"
#include "runtime/frame_driver.h"
#include "runtime/game_side.h"
#include "tests/support/json_check.h"
#include "tests/support/scratch_folder.h"

namespace tier2_coverage_test {

namespace {

namespace fs = std::filesystem;

// Every environment variable the coverage switch and paths are read from. SetUp and TearDown unset
// all of them, so the developer's shell cannot change a case's outcome. HOME is handled apart
// because it is saved and put back.
const char* const kSwitches[] = {"CORVELQUIN_TIER2_CAPTURE", "CORVELQUIN_TIER2",        "CORVELQUIN_TIER2_JOURNAL",
                                 "CORVELQUIN_TIER2_MANIFEST", "CORVELQUIN_COVERAGE_DIR", "LOCALAPPDATA",
                                 "CORVELQUIN_TIER2_VERBOSE", "XDG_DATA_HOME"};

// A null value unsets the variable rather than setting it to an empty string, so a null table
// field means absent. The switch table has a separate row for an empty value.
void set_env(const char* name, const char* value) {
  if (value) setenv(name, value, 1);
  else unsetenv(name);
}

// Counts every match, overlapping ones included, because each search restarts one character past
// the last match's start. For example, "aaa" with needle "aa" gives 2, and an empty text gives 0.
size_t count_of(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// Computed apart from the runtime, one byte at a time: xor the byte in, then multiply, wrapping at
// 32 bits. This lets a test compare a stored fingerprint hash with bytes it read itself.
uint32_t fnv1a(const uint8_t* p, size_t n) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
  return h;
}

// The game side's coverage inputs, changed by each test.
int g_capture_off_calls;
// Installed as the game side's capture-off hook. The count shows it runs once per change from on
// to off and not on repeats.
void capture_off_hook(void) { ++g_capture_off_calls; }
// Returned by the fallback resolver for every site. SetUp leaves it null, and the tests then
// expect the reason "exact_entry_unavailable".
const char* g_reason;
const char* reason_hook(uint32_t, uint8_t, const void*, uint32_t) { return g_reason; }
// Read through a pointer by the checkpoint, which reports it as "total_tier_hits":7.
uint32_t g_tier_hits = 7;
// frame and init do nothing. init returns true so that a game side built from it can be installed.
void frame(void) {}
bool init(const uint8_t*, uint32_t) { return true; }

// Each test starts with coverage state cleared and no capture switches set. It gets a game side
// named "fablewick" whose three coverage inputs point at the globals above, and a zeroed work RAM
// buffer that the CPU state reads from.
struct Tier2 : ScratchFolderTest {
  GameInfo info{};
  GameSideExports side{};

  // HOME names the data folder when nothing else does: the tests keep the
  // user's own out of reach and put it back afterwards.
  std::string home_;
  // Tells an unset HOME apart from an empty one, so TearDown restores exactly what was there.
  bool had_home_ = false;

  void SetUp() override {
    ScratchFolderTest::SetUp();
    if (const char* home = std::getenv("HOME")) {
      home_ = home;
      had_home_ = true;
    }
    unsetenv("HOME");
    for (const char* name : kSwitches) unsetenv(name);
    // Clears tables, paths and the resolved switch left by a previous test, before anything is
    // installed.
    tier2_forget_all();
    info.name = "fablewick";
    info.frame_entry = frame;
    // The base call fills the game side's defaults first, and the three coverage fields are
    // replaced afterwards so the base cannot overwrite them.
    side = game_side_exports_base(&info, init);
    side.tier2_capture_off_hook = capture_off_hook;
    side.tier2_fallback_resolver = reason_hook;
    side.tier2_total_tier_hits = &g_tier_hits;
    g_capture_off_calls = 0;
    g_reason = nullptr;
    // recomp_install_game_side gets the address of the member side, which is valid only while this
    // fixture lives. TearDown installs a static record in its place.
    install();
    recomp_install_game_info(&info);
    // Frame 0 is what the journal rows later report as first_frame and last_frame.
    recomp_set_frame_counter(0);
    // Work RAM fingerprints are read from this zeroed buffer, so a test only sets the bytes it
    // cares about.
    g_cpu_state.wram = WRAM;
    std::memset(WRAM, 0, WRAM_SIZE);
  }
  // Undoes SetUp: state cleared, switches unset, HOME restored, and the runtime pointed away from
  // this fixture's members before the scratch folder goes.
  void TearDown() override {
    tier2_forget_all();
    for (const char* name : kSwitches) unsetenv(name);
    if (had_home_) setenv("HOME", home_.c_str(), 1);
    else unsetenv("HOME");
    // The runtime keeps the pointer: leave it a record that outlives the test.
    static GameInfo empty_info;
    static GameSideExports empty;
    // Reassigned on every TearDown, so one test's changes to the static records never reach the
    // next.
    empty_info = GameInfo{};
    empty_info.frame_entry = frame;
    empty = game_side_exports_base(&empty_info, init);
    recomp_install_game_side(&empty);
    recomp_install_game_info(nullptr);
    // Puts the CPU state back to its default value, so the wram pointer, cycle counts and open bus
    // value set here do not reach the next test.
    g_cpu_state = CpuState{};
    ScratchFolderTest::TearDown();
  }
  // An ASSERT inside a helper only leaves the helper, so a failed install records a failure but
  // the calling test keeps running.
  void install() { ASSERT_TRUE(recomp_install_game_side(&side)); }
  // Capture on from the command line, the files in out/.
  void capture_into_out(void) {
    fs::create_directory("out");
    setenv("CORVELQUIN_TIER2_MANIFEST", "out/cov.json", 1);
    testing::internal::CaptureStderr();
    tier2_set_overrides(false, -1, 1);
    tier2_prepare_paths("fablewick");
    testing::internal::GetCapturedStderr();
  }
};

// ---- the switch -------------------------------------------------------------------

struct SwitchCase {
  const char* what;
  const char* capture;  // CORVELQUIN_TIER2_CAPTURE (null: unset)
  const char* tier2;    // CORVELQUIN_TIER2
  const char* journal;  // CORVELQUIN_TIER2_JOURNAL
  // Requests from the game side and from a mod. The mod flag is also passed as the first argument
  // of tier2_set_overrides.
  bool game, mod;
  // -1 means no override, 0 off and 1 on, as the rows use them.
  int config, launch;
  int on;
  // The name tier2_capture_source returns for the deciding source. A game request turns capture on
  // but still reports "default".
  const char* source;
  const char* notice;  // standard error
};

// The rows give the order from strongest to weakest: the launch option, then the environment
// boolean, then a journal name, then config.ini, then a mod's or the game side's request, then off
// by default. The boolean is CORVELQUIN_TIER2_CAPTURE, or CORVELQUIN_TIER2 when that one is unset
// or empty. An unrecognised boolean prints one lower-case notice and falls through; "enabled!"
// falls through with no notice; a journal of "0" counts as none.
TEST_F(Tier2, EachSourceOverridesTheOnesBelowIt) {
  const char* const kMaybe = "[coverage] invalid boolean 'maybe'; override ignored\n";
  const SwitchCase cases[] = {
      {"nothing asks", nullptr, nullptr, nullptr, false, false, -1, -1, 0, "default", ""},
      {"the game side asks", nullptr, nullptr, nullptr, true, false, -1, -1, 1, "default", ""},
      {"a mod asks", nullptr, nullptr, nullptr, false, true, -1, -1, 1, "mod", ""},
      {"config.ini says off to the mod", nullptr, nullptr, nullptr, false, true, 0, -1, 0, "config", ""},
      {"Yes in any case", "Yes", nullptr, nullptr, false, false, 0, -1, 1, "environment", ""},
      {"maybe is not a boolean", "maybe", nullptr, nullptr, false, false, 1, -1, 1, "config", kMaybe},
      {"the notice shows it in lower case", "MaYbE", nullptr, nullptr, false, false, -1, -1, 0, "default", kMaybe},
      {"8 characters are ignored silently", "enabled!", nullptr, nullptr, false, false, 0, -1, 0, "config", ""},
      {"CORVELQUIN_TIER2 when the first is unset", nullptr, "off", nullptr, false, true, -1, -1, 0, "environment", ""},
      {"... or empty", "", "1", nullptr, false, false, -1, -1, 1, "environment", ""},
      {"... and not when it is set", "on", "off", nullptr, false, false, -1, -1, 1, "environment", ""},
      {"a journal of \"0\" is none", nullptr, nullptr, "0", false, false, -1, -1, 0, "default", ""},
      {"a named journal turns capture on", nullptr, nullptr, "j.jsonl", false, false, 0, -1, 1,
       "journal environment", ""},
      {"a boolean decides before the journal", "0", nullptr, "j.jsonl", false, false, -1, -1, 0, "environment", ""},
      {"an invalid boolean leaves it to the journal", "maybe", nullptr, "j.jsonl", false, false, -1, -1, 1,
       "journal environment", kMaybe},
      {"--coverage-capture=off wins over everything", "1", "1", "j.jsonl", true, true, 1, 0, 0, "launch", ""},
      {"--coverage-capture=on too", "off", nullptr, nullptr, false, false, 0, 1, 1, "launch", ""},
  };
  // Each row starts from cleared state and sets or unsets all three variables, so nothing from the
  // previous row carries over.
  for (const SwitchCase& c : cases) {
    SCOPED_TRACE(c.what);
    tier2_forget_all();
    set_env("CORVELQUIN_TIER2_CAPTURE", c.capture);
    set_env("CORVELQUIN_TIER2", c.tier2);
    set_env("CORVELQUIN_TIER2_JOURNAL", c.journal);
    testing::internal::CaptureStderr();
    tier2_set_game_request(c.game);
    tier2_set_mod_request(c.mod);
    // The mod flag goes in twice, as the request above and as this call's first argument. The
    // check on tier2_expose_coverage_mod below shows it also decides whether the coverage mod is
    // exposed.
    tier2_set_overrides(c.mod, c.config, c.launch);
    tier2_resolve_capture();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(tier2_capture_enabled(), c.on);
    EXPECT_STREQ(tier2_capture_source(), c.source);
    EXPECT_EQ(tier2_expose_coverage_mod(), c.mod ? 1 : 0);
    EXPECT_EQ(said, c.notice) << "once, however often the switch is worked out";
  }
}

TEST_F(Tier2, TurningOffRunsTheGameSidesHookAndFlushesTheJournal) {
  capture_into_out();
  tier2_note_site(0x008000, 0x009000, 2, TIER2_SITE_CALL_GAP, -1);  // a pending hit journals the site
  EXPECT_EQ(read_text("out/cov.jsonl"), "") << "the row waits in the journal's buffer";
  tier2_set_overrides(false, -1, 1);  // on -> on changes nothing
  EXPECT_EQ(g_capture_off_calls, 0);
  // Going from on to off runs the hook once and flushes the buffered row, so the journal file now
  // holds one line.
  tier2_set_overrides(false, -1, 0);
  EXPECT_EQ(g_capture_off_calls, 1);
  EXPECT_EQ(text_lines(read_text("out/cov.jsonl")).size(), 1u);
  tier2_set_overrides(false, -1, 0);  // off -> off
  EXPECT_EQ(g_capture_off_calls, 1);
  EXPECT_EQ(tier2_note_site(0x008000, 0x009100, 2, TIER2_SITE_CALL_GAP, -1), -1) << "nothing is recorded while off";
}

// ---- paths ---------------------------------------------------------------------------

struct PathCase {
  const char* what;
  const char* manifest;     // CORVELQUIN_TIER2_MANIFEST
  const char* journal;      // CORVELQUIN_TIER2_JOURNAL
  const char* folder;       // CORVELQUIN_COVERAGE_DIR
  const char* local;        // LOCALAPPDATA
  const char* xdg;          // XDG_DATA_HOME
  const char* home;         // HOME
  const char* export_path;  // a regex; "" for a failure
  const char* journal_path; // a regex, "\\1" standing for the export path without ".json"
};

// The game name "My Game/1" comes out as "My_Game_1". The capture id then carries a number, this
// process id and "_s1". Because it holds the regex "[0-9]+", it replaces ID as regex text, not as
// a literal.
TEST_F(Tier2, TheFilesGoWhereTheSwitchesSay) {
  const std::string id = "My_Game_1_[0-9]+_p" + std::to_string(getpid()) + "_s1";
  // One character longer than TIER2_PATH_MAX, so this manifest cannot fit in a path.
  const std::string too_long(TIER2_PATH_MAX + 1, 'x');
  // "local" and "out" exist beforehand, but "xdg", "home" and "cov" do not, and the cases still
  // expect the export's folder to exist afterwards.
  fs::create_directory("local");
  fs::create_directory("out");
  // The manifest names the export outright. Otherwise the folder comes from
  // CORVELQUIN_COVERAGE_DIR, then LOCALAPPDATA, XDG_DATA_HOME, HOME's .local/share, or the working
  // folder. The journal takes CORVELQUIN_TIER2_JOURNAL; otherwise it is the export path with
  // ".json" replaced by ".jsonl", or with ".jsonl" appended when there is no ".json".
  const PathCase cases[] = {
      {"the manifest names the export", "out/cov.json", nullptr, nullptr, nullptr, nullptr, nullptr, "out/cov\\.json",
       "out/cov\\.jsonl"},
      {"a manifest without .json", "out/cov", nullptr, nullptr, nullptr, nullptr, nullptr, "out/cov",
       "out/cov\\.jsonl"},
      {"the journal switch names the journal", "out/cov.json", "out/j.log", nullptr, nullptr, nullptr, nullptr,
       "out/cov\\.json", "out/j\\.log"},
      {"no data folder known: the working folder", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
       "\\./corvelquin-coverage/My_Game_1/ID\\.json", "\\./corvelquin-coverage/My_Game_1/ID\\.jsonl"},
      {"under LOCALAPPDATA", nullptr, nullptr, nullptr, "local", "xdg", "home",
       "local/corvelquin-coverage/My_Game_1/ID\\.json", "local/corvelquin-coverage/My_Game_1/ID\\.jsonl"},
      {"LOCALAPPDATA unset: XDG_DATA_HOME", nullptr, nullptr, nullptr, nullptr, "xdg", "home",
       "xdg/corvelquin-coverage/My_Game_1/ID\\.json", "xdg/corvelquin-coverage/My_Game_1/ID\\.jsonl"},
      {"neither: ~/.local/share, made on the way", nullptr, nullptr, nullptr, nullptr, nullptr, "home",
       "home/\\.local/share/corvelquin-coverage/My_Game_1/ID\\.json",
       "home/\\.local/share/corvelquin-coverage/My_Game_1/ID\\.jsonl"},
      {"CORVELQUIN_COVERAGE_DIR replaces the folder", nullptr, nullptr, "cov", "local", nullptr, nullptr,
       "cov/My_Game_1/ID\\.json", "cov/My_Game_1/ID\\.jsonl"},
      {"a manifest too long for a path", too_long.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, "", ""},
      {"a folder that cannot be made", nullptr, nullptr, "no/such/folder", nullptr, nullptr, nullptr, "", ""},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.what);
    tier2_forget_all();
    set_env("CORVELQUIN_TIER2_MANIFEST", c.manifest);
    set_env("CORVELQUIN_TIER2_JOURNAL", c.journal);
    set_env("CORVELQUIN_COVERAGE_DIR", c.folder);
    set_env("LOCALAPPDATA", c.local);
    set_env("XDG_DATA_HOME", c.xdg);
    set_env("HOME", c.home);
    // Capture is turned on by the launch value each time, because folders are only made while
    // capture is on.
    tier2_set_overrides(false, -1, 1);
    testing::internal::CaptureStderr();
    const std::string export_path = tier2_export_path("My Game/1");
    const std::string said = testing::internal::GetCapturedStderr();
    // An empty expected export marks a failure row. Both paths come back empty, the failed flag is
    // set, one notice is printed and no journal can be opened.
    if (!*c.export_path) {
      EXPECT_EQ(export_path, "");
      EXPECT_STREQ(tier2_journal_path(), "");
      EXPECT_TRUE(tier2_failed());
      EXPECT_EQ(said, "[coverage] cannot create capture directory/path\n");
      EXPECT_EQ(tier2_journal_open("My Game/1"), nullptr);
      continue;
    }
    const std::regex want_export(std::regex_replace(c.export_path, std::regex("ID"), id));
    const std::regex want_journal(std::regex_replace(c.journal_path, std::regex("ID"), id));
    EXPECT_TRUE(std::regex_match(export_path, want_export)) << export_path;
    EXPECT_TRUE(std::regex_match(std::string(tier2_journal_path()), want_journal)) << tier2_journal_path();
    // The notice names the deciding source, "launch" here, and the full export path.
    EXPECT_EQ(said, "[coverage] enabled (launch); export: " + export_path + "\n");
    EXPECT_TRUE(fs::is_directory(fs::path(export_path).parent_path())) << "made with capture on";
    EXPECT_FALSE(tier2_failed());
    // With capture on, the build digest is 64 lower-case hex characters. While off it stays empty,
    // as the next test shows.
    EXPECT_TRUE(std::regex_match(std::string(tier2_build_digest()), std::regex("[0-9a-f]{64}")));
  }
}

TEST_F(Tier2, PathsMadeWhileOffAreMadeAgainWhenCaptureTurnsOn) {
  setenv("CORVELQUIN_COVERAGE_DIR", "cov", 1);
  testing::internal::CaptureStderr();
  // Asked for while capture is off: the path and the notice come back, but no folder, digest or
  // journal.
  const std::string while_off = tier2_export_path("Game");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[coverage] disabled (default); export: " + while_off + "\n");
  EXPECT_FALSE(fs::exists("cov")) << "no folders while capture is off";
  EXPECT_STREQ(tier2_build_digest(), "");
  EXPECT_EQ(tier2_journal_open("Game"), nullptr);

  // Turned on from the environment and resolved again. The next request gets a fresh capture id
  // ending "_s2", and with it a different path, a folder and a digest.
  setenv("CORVELQUIN_TIER2_CAPTURE", "1", 1);
  testing::internal::CaptureStderr();
  tier2_resolve_capture();
  FILE* journal = tier2_journal_open("Game");
  testing::internal::GetCapturedStderr();
  ASSERT_NE(journal, nullptr);
  EXPECT_NE(tier2_export_path("Game"), while_off);
  EXPECT_TRUE(std::regex_search(std::string(tier2_capture_id()), std::regex("_s2$"))) << tier2_capture_id();
  EXPECT_TRUE(fs::is_directory("cov/Game"));
  EXPECT_EQ(std::strlen(tier2_build_digest()), 64u);
}

// ---- records --------------------------------------------------------------------------

TEST_F(Tier2, SitesAreFoundByAllFourKeys) {
  tier2_set_overrides(false, -1, 1);
  // The last argument 0 only registers the site and leaves counting to tier2_site_observed, so
  // both hit counts stay zero.
  const int32_t a = tier2_note_site(0x008000, 0x009000, 2, TIER2_SITE_CALL_GAP, 0);
  ASSERT_GE(a, 0);
  // The same site, target, entry byte and kind return the same index instead of a new row.
  EXPECT_EQ(tier2_note_site(0x008000, 0x009000, 2, TIER2_SITE_CALL_GAP, 0), a);
  const int32_t others[] = {
      tier2_note_site(0x008000, 0x009000, 2, TIER2_SITE_GOTO_GAP, 0),  // kind
      tier2_note_site(0x008000, 0x009000, 3, TIER2_SITE_CALL_GAP, 0),  // entry byte
      tier2_note_site(0x008001, 0x009000, 2, TIER2_SITE_CALL_GAP, 0),  // site
      tier2_note_site(0x008000, 0x009001, 2, TIER2_SITE_CALL_GAP, 0),  // target
  };
  // Changing any one of the four makes a new site, and indices are handed out in order, so these
  // are a+1 to a+4, five sites in all.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(others[i], a + 1 + i);
  EXPECT_EQ(tier2_site_count(), 5u);
  EXPECT_EQ(tier2_site(a)->observed_hits + tier2_site(a)->pending_hits, 0u) << "mode 0 leaves the counting to the caller";
  EXPECT_STREQ(tier2_site(a)->fallback_reason, "exact_entry_unavailable");
}

TEST_F(Tier2, TheSiteTableHoldsAtMost65536Sites) {
  tier2_set_overrides(false, -1, 1);
  // 65536 distinct targets fill the table, each getting an index equal to i, from 0 to 65535.
  for (uint32_t i = 0; i < 65536; ++i) ASSERT_EQ(tier2_note_site(0x008000, i, 0, TIER2_SITE_CALL_GAP, 0), int32_t(i));
  // The 65537th distinct tuple is refused with -1 and counted once in overflowed_tuples.
  EXPECT_EQ(tier2_note_site(0x008000, 0x7FFFFF, 0, TIER2_SITE_CALL_GAP, 0), -1);
  EXPECT_EQ(tier2_overflowed_tuples(), 1u);
  EXPECT_EQ(tier2_note_site(0x008000, 0x00FFFF, 0, TIER2_SITE_CALL_GAP, 0), 0xFFFF) << "known sites are still found";
}

TEST_F(Tier2, RoutinesInWorkRamAreFingerprintedAndRechecked) {
  tier2_set_overrides(false, -1, 1);
  // Only banks $7E and $7F.
  tier2_note_ram_routine(0x008000, 0x008100, 2);
  // Neither bank $C0 nor bank $00 is work RAM, so only the $7E:2000 call adds a routine.
  tier2_note_ram_routine(0xC00000, 0x008100, 2);
  tier2_note_ram_routine(0x7E2000, 0x008100, 2);
  ASSERT_EQ(tier2_ram_routine_count(), 1u);

  struct Change {
    uint64_t after_hits;  // the bytes change once the routine has this many hits
    uint64_t noticed_at;  // hits when it is marked nondeterministic
  } changes[] = {{10, 11}, {64, 256 + 1}, {300, 512 + 1}};
  // The rows show when bytes are rechecked. A change after hit 10 is seen at hit 11, but one after
  // hit 64 is only seen at hit 257, and one after hit 300 at hit 513. So past some count the bytes
  // are rechecked only at spaced hits.
  for (const Change& c : changes) {
    SCOPED_TRACE(c.after_hits);
    tier2_forget_all();
    tier2_set_overrides(false, -1, 1);
    // $7F:2000 sits at buffer offset 0x10000 + 0x2000 = 0x12000, the routine's first byte.
    WRAM[0x12000] = 0xA9;
    for (uint64_t hit = 1; hit <= c.noticed_at; ++hit) {
      // The byte changes just before the note for hit after_hits + 1, so that note is the first to
      // see different bytes.
      if (hit == c.after_hits + 1) ++WRAM[0x12000];
      tier2_note_ram_routine(0x7F2000, 0x008100, 2);
      // The flag stays false on every hit before noticed_at and turns true exactly there.
      ASSERT_EQ(tier2_ram_routine(0)->nondeterministic, hit >= c.noticed_at) << "hit " << hit;
    }
    EXPECT_EQ(tier2_ram_routine(0)->hits, c.noticed_at);
    EXPECT_EQ(tier2_ram_routine(0)->bytes[0], 0xA9) << "the bytes of the first sight are kept";
  }

  // A 65th routine is only counted.
  tier2_forget_all();
  tier2_set_overrides(false, -1, 1);
  // 65 distinct entries with entry byte 0: 64 are kept, and the last only raises the overflow
  // count.
  for (uint32_t i = 0; i < 65; ++i) tier2_note_ram_routine(0x7E0000 + i, 0x008100, 0);
  EXPECT_EQ(tier2_ram_routine_count(), 64u);
  EXPECT_EQ(tier2_ram_routines_overflow(), 1u);
  tier2_note_ram_routine(0x7E0000, 0x008100, 1);  // another entry byte: another routine
  EXPECT_EQ(tier2_ram_routines_overflow(), 2u);
}

TEST_F(Tier2, AFingerprintWrapsInsideTheBankAndLeavesTheBusAlone) {
  tier2_set_overrides(false, -1, 1);
  // The pattern makes bytes differ by position and by bank, so a read that went into bank $7F or
  // started elsewhere would not match.
  for (uint32_t i = 0; i < WRAM_SIZE; ++i) WRAM[i] = uint8_t(i * 7 + (i >> 8));
  // Set to a known value to show that taking the fingerprint leaves the open bus value unchanged.
  g_cpu_state.open_bus = 0x5A;
  // $7E:FF00 is near the end of the bank, so the fingerprint runs past $FFFF. It must wrap within
  // the bank, as the uint16_t index below does, rather than go on into $7F:0000.
  tier2_note_ram_routine(0x7EFF00, 0x008100, 2);
  const Tier2RamRoutine* r = tier2_ram_routine(0);
  ASSERT_NE(r, nullptr);
  uint8_t want[TIER2_RAM_ROUTINE_BYTES];
  for (uint32_t i = 0; i < TIER2_RAM_ROUTINE_BYTES; ++i) want[i] = WRAM[uint16_t(0xFF00 + i)];  // $7E:FF00-$7E:00FF
  EXPECT_EQ(std::memcmp(r->bytes, want, sizeof want), 0);
  // The stored hash must be the hash of exactly these bytes.
  EXPECT_EQ(r->hash, fnv1a(want, sizeof want));
  EXPECT_EQ(g_cpu_state.open_bus, 0x5A);
}

TEST_F(Tier2, ACostSampleWithoutAFreeSlotIn32ProbesIsDropped) {
  tier2_set_overrides(false, -1, 1);
  // Addresses 128 KiB apart share their first slot.
  for (uint32_t k = 0; k < 33; ++k) tier2_cost_sample(0x008000 + k * 0x20000, 2, 0, 3);
  // With 32 probes per address, the 33rd address sharing the slot finds no free one, and it is the
  // only sample dropped.
  EXPECT_EQ(tier2_dropped_cost_samples(), 1u);
  // Addresses already in the table are found within their probes, so more samples for the first
  // and the 32nd add to their entries and drop nothing.
  tier2_cost_sample(0x008000, 2, 0, 3);
  tier2_cost_sample(0x008000 + 31 * 0x20000, 2, 0, 3);
  EXPECT_EQ(tier2_dropped_cost_samples(), 1u) << "the 32 that fit are still counted";
  // A sample from processor 1 at the same address gets its own entry rather than a drop.
  tier2_cost_sample_coproc(1, 0x008000, 2, 0, 5);  // the SA-1 has its own entries
  EXPECT_EQ(tier2_dropped_cost_samples(), 1u);

  char* text = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&text, &size);
  tier2_write_costs(f);
  std::fclose(f);
  const std::string costs(text, size);
  std::free(text);
  // 32 CPU entries plus one SA-1 entry give 33 records.
  EXPECT_EQ(count_of(costs, "\"record_kind\":\"instruction\""), 33u);
  // Two samples of 3 cycles at $00:8000 add up to 2 instructions and 6 cycles. Entry byte 2 with
  // emulation 0 is written "M1X0".
  EXPECT_NE(costs.find("\"processor\":\"snes_cpu\",\"target_pc24\":\"0x008000\",\"entry_mx\":\"M1X0\",\"emulation\":0,"
                       "\"interpreted_instructions\":2,\"guest_cycles\":6}"),
            std::string::npos);
  EXPECT_NE(costs.find("\"processor\":\"sa1\",\"target_pc24\":\"0x008000\",\"entry_mx\":\"M1X0\",\"emulation\":0,"
                       "\"interpreted_instructions\":1,\"guest_cycles\":5}"),
            std::string::npos);
  // The cost text is a run of object members ending with a comma, so it is wrapped in braces with
  // a closing member before the JSON check.
  EXPECT_TRUE(json_check::valid_json("{" + costs + "\"end\":0}"));
}

TEST_F(Tier2, NothingIsRecordedWhileCaptureIsOff) {
  // Capture is off after SetUp, so each recorder refuses or does nothing and no counter moves.
  EXPECT_EQ(tier2_note_site(0x008000, 0x009000, 2, TIER2_SITE_CALL_GAP, -1), -1);
  tier2_note_ram_routine(0x7E2000, 0x008000, 2);
  tier2_cost_sample(0x008000, 2, 0, 3);
  EXPECT_EQ(tier2_site_count(), 0u);
  EXPECT_EQ(tier2_ram_routine_count(), 0u);
  EXPECT_EQ(tier2_overflowed_tuples() + tier2_dropped_cost_samples(), 0u);
  // The SA-1 reaches the cost table through the console's hook, set only while on.
  EXPECT_EQ(g_console_hooks.coproc_cost, nullptr);
  tier2_set_overrides(false, -1, 1);
  EXPECT_EQ(g_console_hooks.coproc_cost, tier2_cost_sample_coproc);
  tier2_set_overrides(false, -1, 0);
  EXPECT_EQ(g_console_hooks.coproc_cost, nullptr);
}

TEST_F(Tier2, ExecutionShareWithoutCpuCyclesIsZero) {
  char* text = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&text, &size);
  g_cpu_state.cpu_cycles = 0;
  // With zero CPU cycles, both percentages must be printed as 0.0000.
  tier2_report_execution_share(f);
  g_cpu_state.cpu_cycles = 1;  // fewer than the interpreter counted: capped at 100
  tier2_report_execution_share(f);
  std::fclose(f);
  const std::string said(text, size);
  std::free(text);
  EXPECT_EQ(count_of(said, "\"interp_cycle_pct\": 0.0000, \"aot_cycle_pct\": 0.0000},\n"), 1u) << said;
  // The capped line only appears when the interpreter has counted cycles, so it is checked only
  // then.
  if (cpu_total_cycles() > 0) {
    EXPECT_EQ(count_of(said, "\"interp_cycle_pct\": 100.0000, \"aot_cycle_pct\": 0.0000},\n"), 1u) << said;
  }
}

// ---- the journal and the checkpoint ---------------------------------------------------

TEST_F(Tier2, GameSideTextsAreEscapedIntoTheJson) {
  // Quotes, a newline, backslashes and a control byte go into the game side's texts to check the
  // JSON escaping in both files.
  side.tier2_rom_sha256 = "ab\"cd";
  side.tier2_program_digest = "line\nbreak\\";
  side.tier2_mapper = "\x01odd";
  install();
  // The title is not escaped but replaced character by character: the two quotes, the backslash
  // and the 0x7F byte each become an underscore, giving "Bad _name___".
  info.name = "Bad \"name\"\\\x7f";
  capture_into_out();
  // The fallback reason goes through the same escaping, tab included.
  g_reason = "no \"entry\" at\tall\\";
  tier2_note_site(0x008000, 0x009000, 2, TIER2_SITE_GOTO_GAP, -1);
  testing::internal::CaptureStderr();
  tier2_checkpoint_if_enabled("Bad \"name\"\\\x7f");
  tier2_journal_flush();
  // Nothing reaches standard error, so neither file reported a failed write.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  const std::string journal = read_text("out/cov.jsonl");
  const std::string checkpoint = read_text("out/cov.json");
  for (const std::string& doc : {journal, checkpoint}) {
    EXPECT_TRUE(json_check::valid_json(doc)) << doc;
    EXPECT_NE(doc.find("\"rom_title\":\"Bad _name___\""), std::string::npos);
    EXPECT_NE(doc.find("\"rom_sha256\":\"ab\\\"cd\",\"module_id\":\"main\",\"program_digest\":\"line\\nbreak\\\\\""),
              std::string::npos);
    EXPECT_NE(doc.find("\"mapper\":\"\\u0001odd\"}"), std::string::npos);
    EXPECT_NE(doc.find("\"fallback_reason\":\"no \\\"entry\\\" at\\tall\\\\\""), std::string::npos);
  }
}

TEST_F(Tier2, WithoutTheRomsDigestOnlyTheJournalIsWritten) {
  capture_into_out();
  tier2_note_site(0x008000, 0x009000, 2, TIER2_SITE_CALL_GAP, -1);
  // With no tier2_rom_sha256 there is no identity, so the checkpoint file is not written while the
  // journal still gets its row.
  tier2_checkpoint_if_enabled("fablewick");
  tier2_journal_flush();
  EXPECT_FALSE(tier2_has_identity());
  EXPECT_FALSE(fs::exists("out/cov.json"));
  EXPECT_EQ(text_lines(read_text("out/cov.jsonl")).size(), 1u);
}

TEST_F(Tier2, TheJournalHasOneLinePerSiteAndTheCheckpointHasEverything) {
  side.tier2_rom_sha256 = "0123";
  install();
  capture_into_out();
  // The first byte of the routine at $7E:2000. The rest stay zero, and the checkpoint's hash and
  // byte string are built from them.
  WRAM[0x2000] = 0x6B;
  // The bridge's way: observe mode, one journal line per site however often it is seen.
  for (int pass = 0; pass < 3; ++pass) {
    // Each pass observes both sites, so after three passes each has observed_hits 3 but only one
    // journal line.
    const int32_t call = tier2_note_site(0x008040, 0x7E2000, 2, TIER2_SITE_CALL_GAP, 0);
    tier2_site_observed(call);
    tier2_note_ram_routine(0x7E2000, 0x008040, 2);
    tier2_site_observed(tier2_note_site(0x008050, 0x00A000, 6, TIER2_SITE_GOTO_GAP, 0));
  }
  // Kind 9 is written "indirect_dispatch" and entry byte 0 "M0X0". Mode -1 adds one pending hit on
  // each call.
  tier2_note_site(0x008060, 0x00B000, 0, 9, -1);  // the game side's pending hits journal once too
  tier2_note_site(0x008060, 0x00B000, 0, 9, -1);
  // One sample of 8 cycles at $7E:2000 shows as one instruction and 8 cycles in the costs.
  tier2_cost_sample(0x7E2000, 2, 0, 8);
  testing::internal::CaptureStderr();
  tier2_checkpoint_if_enabled("fablewick");
  tier2_journal_flush();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  const std::vector<std::string> rows = text_lines(read_text("out/cov.jsonl"));
  // Eight hits on three sites give three lines, one per site, written at its first hit.
  ASSERT_EQ(rows.size(), 3u);
  // Two fragments per row: the row's sequence, then its site fields.
  const char* const kRows[] = {
      "\"sequence\":1,",
      "\"row\":{\"site_pc24\":\"0x008040\",\"target_pc24\":\"0x7E2000\",\"entry_mx\":\"M1X0\",\"emulation\":0,"
      "\"site_kind\":\"call_gap\",\"fallback_reason\":\"exact_entry_unavailable\",\"observed_hits\":1,"
      "\"completed_hits\":0,\"yielded_hits\":0,\"pending_hits\":0,\"bail_hits\":0,\"sequence\":1,"
      "\"first_frame\":0,\"last_frame\":0}}",
      "\"sequence\":2,",
      "\"site_pc24\":\"0x008050\",\"target_pc24\":\"0x00A000\",\"entry_mx\":\"M1X0\",\"emulation\":1,"
      "\"site_kind\":\"goto_gap\"",
      "\"sequence\":7,",
      "\"site_pc24\":\"0x008060\",\"target_pc24\":\"0x00B000\",\"entry_mx\":\"M0X0\",\"emulation\":0,"
      "\"site_kind\":\"indirect_dispatch\",\"fallback_reason\":\"exact_entry_unavailable\",\"observed_hits\":0,"
      "\"completed_hits\":0,\"yielded_hits\":0,\"pending_hits\":1,",
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i]);
    EXPECT_TRUE(json_check::valid_json(rows[i]));
    // Every row opens with the discovery schema, this capture's id and the title.
    EXPECT_EQ(rows[i].rfind("{\"schema\":\"corvelquin tier2 discovery v2\",\"capture_id\":\"" +
                                std::string(tier2_capture_id()) + "\",\"rom_title\":\"fablewick\",",
                            0),
              0u);
    EXPECT_NE(rows[i].find(kRows[2 * i]), std::string::npos);
    EXPECT_NE(rows[i].find(kRows[2 * i + 1]), std::string::npos);
    // Fields the game side leaves unset appear as empty digests and mapper "unknown".
    EXPECT_NE(rows[i].find("\"identity\":{\"rom_sha256\":\"0123\",\"module_id\":\"main\",\"program_digest\":\"\","
                           "\"build_digest\":\"" +
                           std::string(tier2_build_digest()) + "\",\"generation_digest\":\"\",\"mapper\":\"unknown\"}"),
              std::string::npos);
  }

  const std::string doc = read_text("out/cov.json");
  EXPECT_TRUE(json_check::valid_json(doc)) << doc;
  EXPECT_EQ(doc.rfind("{\"schema\":\"corvelquin tier2 coverage v2\",", 0), 0u);
  // Each hit takes the next sequence number, and the site keeps its latest. The six observations
  // take 1 to 6 (site $00:8040 gets 1, 3 and 5), the two pending hits take 7 and 8, and the
  // checkpoint takes 9.
  EXPECT_NE(doc.find("\"sequence\":9,\"identity\""), std::string::npos) << "the checkpoint takes the next sequence";
  // total_tier_hits is the 7 from g_tier_hits, and distinct_sites counts three. The discoveries
  // list begins with a newline and two spaces.
  EXPECT_NE(doc.find("},\"total_tier_hits\":7,\"distinct_sites\":3,\"overflowed_tuples\":0,"
                     "\"journal_write_failures\":0,\"discoveries\":[\n  {\"site_pc24\":\"0x008040\""),
            std::string::npos);
  EXPECT_NE(doc.find("\"observed_hits\":3,\"completed_hits\":0,\"yielded_hits\":0,\"pending_hits\":0,\"bail_hits\":0,"
                     "\"sequence\":5,"),
            std::string::npos);
  EXPECT_NE(doc.find("\"pending_hits\":2,\"bail_hits\":0,\"sequence\":8,"), std::string::npos);
  // Three discoveries leave two separators between them.
  EXPECT_EQ(count_of(doc, ",\n  {\"site_pc24\""), 2u);
  // The expected routine bytes are the 0x6B set at $7E:2000 followed by zeros, and they are hashed
  // with fnv1a for the expected hash.
  uint8_t bytes[TIER2_RAM_ROUTINE_BYTES] = {0x6B};
  char head[1400];
  std::snprintf(head, sizeof head,
                "],\"ram_routines_overflow\":0,\"ram_routines\":[\n  {\"entry_pc24\":\"0x7E2000\",\"likely_len\":512,"
                "\"terminated\":false,\"hash\":\"0x%08X\",\"hits\":3,\"first_frame\":0,\"first_caller\":\"0x008040\","
                "\"entry_mx\":\"M1X0\",\"emulation\":0,\"nondeterministic\":false,\"bytes\":\"6B%s\"}],",
                fnv1a(bytes, sizeof bytes), std::string(2 * (TIER2_RAM_ROUTINE_BYTES - 1), '0').c_str());
  EXPECT_NE(doc.find(head), std::string::npos);
  // The only cost entry, after which the document ends with the completion marker and a newline.
  EXPECT_NE(doc.find("\"dropped_cost_samples\":0,\"costs\":[{\"record_kind\":\"instruction\",\"site_pc24\":0,"
                     "\"processor\":\"snes_cpu\",\"target_pc24\":\"0x7E2000\",\"entry_mx\":\"M1X0\",\"emulation\":0,"
                     "\"interpreted_instructions\":1,\"guest_cycles\":8}],\"checkpoint_complete\":true}\n"),
            std::string::npos);
  // The temporary file is renamed onto the export, so none is left.
  EXPECT_FALSE(fs::exists("out/cov.json.tmp"));
}

// ---- a checkpoint never leaves a broken export ---------------------------------------

// Enough sites for a document of several hundred KiB, so a write takes many
// system calls.
void fill_tables(void) {
  // i & 7 cycles the entry byte through 0 to 7. Cost addresses are 3 apart, so the 20000 samples
  // are all different addresses.
  for (uint32_t i = 0; i < 3000; ++i) tier2_note_site(0x008000 + i, 0x018000 + i, i & 7, TIER2_SITE_CALL_GAP, 0);
  for (uint32_t i = 0; i < 20000; ++i) tier2_cost_sample(0x008000 + 3 * i, 2, 0, 4);
}

// A cut-off file fails either the JSON check or the marker check at the very end.
bool complete_checkpoint(const std::string& doc) {
  const std::string end = "\"checkpoint_complete\":true}\n";
  return json_check::valid_json(doc) && doc.size() > end.size() &&
         doc.compare(doc.size() - end.size(), end.size(), end) == 0;
}

// What is at a path: a plain file's bytes, else what kind of thing it is.
std::string what_is_at(const char* path) {
  // symlink_status does not follow links, so the /dev/full link reads as "<link>" instead of the
  // device being read.
  const fs::file_status st = fs::symlink_status(path);
  if (fs::is_regular_file(st)) return read_text(path);
  return fs::is_directory(st) ? "<folder>" : fs::is_symlink(st) ? "<link>" : "<none>";
}

TEST_F(Tier2, AFailedCheckpointKeepsThePreviousExport) {
  side.tier2_rom_sha256 = "0123";
  install();
  capture_into_out();
  fill_tables();
  // The first fault puts a folder where the temporary file goes, so it cannot be opened. The
  // second links that name to /dev/full, where every write fails for lack of space.
  struct Fault {
    const char* what;
    const char* export_path;
    void (*arrange)(void);
    const char* said;  // standard error
    bool temp_whole;   // the temporary file was written whole (only the rename failed)
  } faults[] = {
      {"the temporary file cannot be opened", "out/cov.json", [] { fs::create_directory("out/cov.json.tmp"); },
       "[coverage] cannot write checkpoint: out/cov.json.tmp\n", false},
      {"the disk is full", "out/cov.json", [] { fs::create_symlink("/dev/full", "out/cov.json.tmp"); },
       "[coverage] checkpoint failed; previous export retained: out/cov.json\n", false},
      // A folder in the export's place: nothing can be renamed over it.
      {"the rename fails", "out/taken", [] { fs::create_directories("out/taken/inside"); },
       "[coverage] checkpoint failed; previous export retained: out/taken\n", true},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.what);
    // A good export is written at the start of every round, so one exists whatever the previous
    // round left.
    ASSERT_TRUE(tier2_write_checkpoint("out/cov.json", "fablewick"));
    ASSERT_TRUE(complete_checkpoint(read_text("out/cov.json")));
    f.arrange();
    const std::string before = what_is_at(f.export_path);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(tier2_write_checkpoint(f.export_path, "fablewick"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), f.said);
    // Whatever was at the export path, file bytes or folder, is exactly as before the failed
    // checkpoint.
    EXPECT_EQ(what_is_at(f.export_path), before);
    const std::string temp = std::string(f.export_path) + ".tmp";
    EXPECT_TRUE(fs::exists(fs::symlink_status(temp))) << "the temporary file stays behind";
    // The temporary file is complete only when the writing succeeded and just the rename failed.
    EXPECT_EQ(f.temp_whole, complete_checkpoint(what_is_at(temp.c_str())));
    // Removed so the next fault can create its own folder or link under that name.
    fs::remove_all(temp);
  }
  // And the next checkpoint goes through.
  ASSERT_TRUE(tier2_write_checkpoint("out/cov.json", "fablewick"));
  EXPECT_TRUE(complete_checkpoint(read_text("out/cov.json")));
}

TEST_F(Tier2, AProcessDyingWhileItWritesLeavesAWholeExport) {
  side.tier2_rom_sha256 = "0123";
  install();
  capture_into_out();
  fill_tables();
  ASSERT_TRUE(tier2_write_checkpoint("out/cov.json", "fablewick"));
  const std::string previous = read_text("out/cov.json");
  // The export must be well over the child's 64 KiB file-size limit, so the limit is hit in the
  // middle of the write.
  ASSERT_GT(previous.size(), 256u * 1024);
  // Flushes stdio buffers before fork, so the child cannot write out a second copy of output the
  // parent had buffered.
  std::fflush(nullptr);

  // Killed part way through the temporary file: the file-size limit ends the
  // process (SIGXFSZ) in the middle of a write.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Writing past this size makes the kernel send SIGXFSZ, whose default action ends the process.
    // _exit would skip exit handlers and the test framework's cleanup if it were ever reached.
    const rlimit limit = {64 * 1024, 64 * 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
    tier2_write_checkpoint("out/cov.json", "fablewick");
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
  EXPECT_EQ(fs::file_size("out/cov.json.tmp"), 64u * 1024) << "it died in the middle of the temporary file";
  // The export still holds the document written before the fork.
  EXPECT_EQ(read_text("out/cov.json"), previous);

  // Killed at random moments of a writer that checkpoints without a pause:
  // whatever the moment, the export is a whole document.
  std::mt19937 rng(38);
  for (int round = 0; round < 25; ++round) {
    child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Never returns, so only the SIGKILL below ends the child.
      for (;;) tier2_write_checkpoint("out/cov.json", "fablewick");
    }
    // Waits 0.2 to 20 ms, so the kill lands at varying points: inside a write, at the rename or
    // between checkpoints.
    usleep(useconds_t(std::uniform_int_distribution<int>(200, 20000)(rng)));
    kill(child, SIGKILL);
    ASSERT_EQ(waitpid(child, &status, 0), child);
    const std::string now = read_text("out/cov.json");
    // Each round's export must be a complete document, wherever the kill landed.
    ASSERT_TRUE(complete_checkpoint(now)) << "round " << round << ": " << now.size() << " bytes";
  }
}

}  // namespace

}  // namespace tier2_coverage_test
