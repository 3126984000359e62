/*
 * Runs the crash reporter end to end inside forked death-test children, then reads in the parent
 * the JSON report each child leaves in the scratch working folder. Each child installs the hooks,
 * may wire the runtime source slots from the globals below, logs, and then exits normally or fails
 * in one of several ways. The parent checks the reason, string escaping, guest state, breadcrumbs,
 * section order and the timestamped copy. The source callbacks read those globals, so their values
 * reappear in the report as plain numbers, and each fixture test works in its own fresh folder.
 */
#include "host/crash/crash_report.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <thread>

#include "base/crash_context.h"
#include "base/host_log.h"
#include "base/host_services.h"
#include "host/crash/post_mortem.h"
#include "tests/host/crash/report_check.h"

namespace crash_report_test {

using report_check::files_with_prefix;
using report_check::read_file;
using report_check::TempWorkDir;
using report_check::valid_json;

namespace {

// Fatal paths must never wait on a modal box, whoever runs the binary.
const int kNoMessageBox = setenv("CORVELQUIN_NO_MESSAGEBOX", "1", 1);

// ---- Reports written by whole runs (forked children) -------------------

const char kReport[] = "last_run_report.json";

// Register values handed out by the cpu_regs slot, in the order A, X, Y, S, D, DB, PB, P, m, x,
// emulation. The normal-exit test expects them in decimal (0x1234 as "A": 4660, 0x01FF as "S":
// 511), and the abort mode expects them in hex on stderr (A=1234 X=0056).
CrashCpuRegs g_regs = {0x1234, 0x0056, 0x0078, 0x01FF, 0x0300, 0x7E, 0x80, 0x30, 1, 1, 0};
// Filled with each index cut to 8 bits, so any window the report prints is predictable: the 16
// bytes at 0x100 read 0..15, because 0x100 truncates to 0.
uint8_t g_wram[128 * 1024];
// Deeper than the recorded slots, so the report says top 70 but lists only the stored names, fn_63
// down to fn_0.
int g_depth = 70;
const char* g_names[kCrashRecompSlots];
// Quotes and a backslash test the report's escaping; this is the innermost name, read through
// recomp_current.
const char* g_current = "fn_\"quoted\"\\path";

// Wires every runtime slot the way the runtime will.
void wire_runtime_sources() {
  CrashSources* s = crash_sources();
  s->cpu_regs = [](CrashCpuRegs* out) { *out = g_regs; };
  for (uint32_t i = 0; i < sizeof g_wram; ++i) g_wram[i] = uint8_t(i);
  s->wram = g_wram;
  s->wram_size = sizeof g_wram;
  s->frame = [] { return int32_t(4321); };
  s->main_cycles = [] { return uint64_t(123456789012ull); };
  // Static, so the c_str pointers stored in g_names stay valid for the rest of the child process
  // after this function returns.
  static std::string names[kCrashRecompSlots];
  for (int i = 0; i < kCrashRecompSlots; ++i) {
    names[i] = "fn_" + std::to_string(i);
    g_names[i] = names[i].c_str();
  }
  s->recomp_depth = &g_depth;
  s->recomp_names = g_names;
  s->recomp_current = &g_current;
  // Emits a fixed fragment into the report stream. Tests look for it to tell whether stdio
  // sections ran, because reports written from a signal handler leave them out.
  s->stack_balance = [](FILE* f) {
    std::fputs("  \"stack_balance\": [],\n  \"stack_balance_disabled\": true,\n", f);
  };
}

// The member TempWorkDir gives each test a fresh folder, so the relative report names below
// resolve inside it.
class CrashRun : public ::testing::Test {
 protected:
  TempWorkDir dir;
};

TEST_F(CrashRun, NormalExitWritesTheReportWithoutACopy) {
  ASSERT_FALSE(dir.path.empty());
  // EXPECT_EXIT forks. The child's exit(0) triggers the atexit path that writes the report, and
  // the parent reads the file once the child has ended.
  EXPECT_EXIT(
      {
        crash_install_hooks();
        wire_runtime_sources();
        host_report("Fablewick \"demo\"", "v1\t2");
        host_log("loaded C:\\roms\\\"odd\"\tname.sfc");
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  const std::string r = read_file(kReport);
  ASSERT_TRUE(valid_json(r)) << r;
  EXPECT_NE(r.find("\"reason\": \"atexit\""), std::string::npos);
  // Only the shape of a UTC ISO 8601 timestamp is checked, not its value.
  EXPECT_TRUE(std::regex_search(r, std::regex("\"timestamp\": \"\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ\"")));
  // Nothing faulted, so the fault section is null and no fatal member is written.
  EXPECT_NE(r.find("\"seh\": null,"), std::string::npos);
  EXPECT_EQ(r.find("\"fatal\""), std::string::npos);
  // Both build strings are escaped: the quotes become \" and the tab becomes \t.
  EXPECT_NE(r.find("\"build\": {\"game\": \"Fablewick \\\"demo\\\"\", \"version\": \"v1\\t2\", \"pe_timestamp\": 0}"),
            std::string::npos);
  // In the logged message the backslashes double, the quotes gain a backslash and the tab becomes
  // \t.
  EXPECT_NE(r.find("\"msg\": \"loaded C:\\\\roms\\\\\\\"odd\\\"\\tname.sfc\""), std::string::npos);
  EXPECT_NE(r.find("\"platform\": \"linux\""), std::string::npos);
  // Guest state through the runtime slots.
  EXPECT_NE(r.find("\"A\": 4660, \"X\": 86, \"Y\": 120, \"S\": 511, \"D\": 768,\n    \"DB\": 126, \"PB\": 128, "
                   "\"P\": 48,\n    \"m_flag\": 1, \"x_flag\": 1, \"emulation\": 0"),
            std::string::npos);
  EXPECT_NE(r.find("\"GameMode_0100\": [0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15],"), std::string::npos);
  EXPECT_NE(r.find("\"init_sig_7F8000\": [0,1,2,3]\n  },"), std::string::npos);
  EXPECT_NE(r.find("\"frame\": 4321,\n    \"main_cycles\": 123456789012,"), std::string::npos);
  // 70 deep: top says 70, the 64 recorded names follow innermost first; the
  // innermost name is escaped.
  EXPECT_NE(r.find("\"top\": 70,\n    \"last_func\": \"fn_\\\"quoted\\\"\\\\path\",\n    \"frames\": [\"fn_63\","
                   "\"fn_62\""),
            std::string::npos);
  // The frame list closes at fn_0, after 64 names.
  EXPECT_NE(r.find("\"fn_1\",\"fn_0\"]\n  },"), std::string::npos);
  // A stdio section of another module lands in its place.
  EXPECT_NE(r.find("\"frames\": [\"fn_63\""), std::string::npos);
  // The callback's fragment must land after recomp_stack and before ppu_frames.
  const size_t balance = r.find("\"stack_balance\": [],");
  ASSERT_NE(balance, std::string::npos);
  EXPECT_LT(r.find("\"recomp_stack\""), balance);
  EXPECT_LT(balance, r.find("\"ppu_frames\""));
  EXPECT_NE(r.find("\"threads\": [\n"), std::string::npos);
  // A normal exit leaves no crash_report_ copy behind.
  EXPECT_TRUE(files_with_prefix("crash_report_").empty());
}

TEST_F(CrashRun, BreadcrumbsListTheLast160OldestFirst) {
  const uint32_t before = host_log_write_index();  // the forked child starts from here too
  EXPECT_EXIT(
      {
        crash_install_hooks();
        for (int i = 0; i < 200; ++i) host_log("line %d", i);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  const std::string r = read_file(kReport);
  ASSERT_TRUE(valid_json(r));
  EXPECT_NE(r.find("\"breadcrumbs\": {\"write_idx\": " + std::to_string(before + 200) + ", \"events\": [\n    {\"t_ms\": "),
            std::string::npos);
  const std::regex msg("\"msg\": \"line (\\d+)\"");
  std::vector<int> seen;
  for (auto it = std::sregex_iterator(r.begin(), r.end(), msg); it != std::sregex_iterator(); ++it)
    seen.push_back(std::stoi((*it)[1]));
  ASSERT_EQ(seen.size(), 160u);
  // The first kept line is 200 - 160 = 40.
  for (int i = 0; i < 160; ++i) EXPECT_EQ(seen[i], 40 + i);
}

// One way to fail: what the child runs, the exit status and stderr pattern expected, and which
// report members must appear.
struct CrashMode {
  const char* name;
  void (*run)();
  // Signal deaths appear here as 128 plus the signal number (SIGSEGV gives 139). Status 1 marks
  // the non-signal paths, which the test maps to reason "atexit".
  int status;
  const char* stderr_pattern;
  bool fault_section;     // "seh" filled (failing instruction) or null
  const char* fatal_text;  // expected "fatal" member, or null
};

const CrashMode kModes[] = {
    {"drill store to address 0",
     [] {
       // The drill is rearmed after the switch is set, then called repeatedly; the switch value
       // selects how it fails.
       setenv("CORVELQUIN_CRASH_TEST", "1", 1);
       crash_test_drill_rearm();
       for (int i = 0; i < 120; ++i) crash_test_drill();
     },
     128 + SIGSEGV, "CRASH \\(signal 11\\) in recomp func: fn_.*access violation: write at 0x0000000000000000", true,
     nullptr},
    {"abort", [] { std::abort(); }, 150, "CRASH \\(signal 6\\).*CpuState: A=1234 X=0056", false, nullptr},
    {"bus error", [] { raise(SIGBUS); }, 128 + SIGBUS, "CRASH \\(signal 7\\).*Recomp call stack \\(70 deep\\)", true,
     nullptr},
    {"drill die",
     [] {
       // With "die" the drill goes through the fatal-error path instead of raising a signal, so
       // the exit status is 1 and the report carries a fatal member.
       setenv("CORVELQUIN_CRASH_TEST", "die", 1);
       crash_test_drill_rearm();
       for (int i = 0; i < 130; ++i) crash_test_drill();
     },
     1, "CORVELQUIN_CRASH_TEST firing \\(mode=die\\).*Error: CORVELQUIN_CRASH_TEST=die drill", false,
     "CORVELQUIN_CRASH_TEST=die drill"},
    {"fatal error", [] { host_fatal_error("cannot open \"C:\\saves\"\nretry"); }, 1,
     "Error: cannot open \"C:\\\\saves\"", false, "cannot open \\\"C:\\\\saves\\\"\\nretry"},
};

// Before each mode, the report and any earlier copies are removed, so each mode's checks see only
// the files that mode produced.
TEST_F(CrashRun, EveryFailureLeavesAReportAndACopy) {
  for (const CrashMode& m : kModes) {
    SCOPED_TRACE(m.name);
    std::remove(kReport);
    for (const auto& f : files_with_prefix("crash_report_")) std::remove(f.c_str());
    EXPECT_EXIT(
        {
          crash_install_hooks();
          wire_runtime_sources();
          host_log("before the failure");
          m.run();
          std::exit(0);
        },
        ::testing::ExitedWithCode(m.status), m.stderr_pattern);
    const std::string r = read_file(kReport);
    ASSERT_TRUE(valid_json(r)) << r;
    // Status 1 is the only non-signal exit among the modes, so any other status means a signal.
    const bool by_signal = m.status != 1;
    EXPECT_NE(r.find(by_signal ? "\"reason\": \"signal\"" : "\"reason\": \"atexit\""), std::string::npos);
    // The fault section is null exactly when fault_section is false.
    EXPECT_EQ(r.find("\"seh\": null,") == std::string::npos, m.fault_section);
    if (m.fault_section) {
      EXPECT_NE(r.find("\"last_recomp_func\": \"fn_\\\"quoted\\\"\\\\path\""), std::string::npos);
    }
    if (m.fatal_text) {
      EXPECT_NE(r.find(std::string("\"fatal\": \"") + m.fatal_text + "\","), std::string::npos);
    }
    EXPECT_NE(r.find("\"msg\": \"before the failure\""), std::string::npos);
    // Stdio sections are left out of reports written inside a signal handler.
    EXPECT_EQ(r.find("stack_balance") == std::string::npos, by_signal);
    // The failing thread's own frames carry symbols.
    EXPECT_TRUE(std::regex_search(r, std::regex("\"frames\":\\[\\{\"i\":0,\"pc\":\\d+,\"name\":\"[^\"]+\"")));
    // Every failure leaves exactly one copy, named with an eight-digit date and a six-digit time,
    // byte-identical to the report.
    const auto copies = files_with_prefix("crash_report_");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_TRUE(std::regex_match(copies[0], std::regex("crash_report_\\d{8}_\\d{6}\\.json")));
    EXPECT_EQ(read_file(copies[0]), r);
  }
}

// Runs the drill with a switch value other than "1" or "die" and with no runtime slots wired. The
// fault section then names no recomp function ("(none)"), a write access and fault address 0, and
// the exit status is 139 = 128 + 11.
TEST_F(CrashRun, SegvReportNamesTheFaultAddressAndAccess) {
  EXPECT_EXIT(
      {
        crash_install_hooks();
        setenv("CORVELQUIN_CRASH_TEST", "x", 1);
        crash_test_drill_rearm();
        for (int i = 0; i < 120; ++i) crash_test_drill();
      },
      ::testing::ExitedWithCode(139), "");
  const std::string r = read_file(kReport);
  EXPECT_TRUE(std::regex_search(r, std::regex("\"seh\": \\{\n    \"code\": 11,\n    \"address\": [1-9]\\d*,\n    "
                                              "\"last_recomp_func\": \"\\(none\\)\",\n    \"access\": \"write\",\n"
                                              "    \"fault_addr\": 0\n  \\},")))
      << r;
}

// Two threads enter the fatal path at once. The process must exit once with status 1, and stderr
// must hold exactly one Error line, from whichever thread won.
TEST_F(CrashRun, TwoThreadsFailingTogetherExitOnce) {
  EXPECT_EXIT(
      {
        std::thread other([] { host_fatal_error("second"); });
        host_fatal_error("first");
      },
      ::testing::ExitedWithCode(1),
      ::testing::AllOf(::testing::ContainsRegex("Error: (first|second)"),
                       ::testing::Not(::testing::ContainsRegex("Error:(.|\n)*Error:"))));
}

TEST_F(CrashRun, AnUnwritableReportIsSaidOnce) {
  // A directory occupies the report's path, so opening the file fails with EISDIR. The child still
  // exits 0, prints the failure once and leaves no copy.
  ASSERT_EQ(mkdir(kReport, 0755), 0);  // a folder where the file should go
  EXPECT_EXIT(
      {
        crash_install_hooks();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "\\[post_mortem\\] cannot write last_run_report\\.json: Is a directory");
  EXPECT_TRUE(files_with_prefix("crash_report_").empty());
}

}  // namespace

}  // namespace crash_report_test
