// Interpreter bridge diagnostics: the edge ring's merging, the dumps' lines,
// the target file, the step-cap report and the watch switches' lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/bridge_diag.h"
#include "runtime/frame_driver.h"
#include "runtime/wait_gates.h"
#include "tests/runtime/bridge_rig.h"

namespace bridge_diag_test {

namespace {

using bridge_test::BridgeRig;

// What a dump printed, line by line.
template <typename Dump>
std::vector<std::string> dump_lines(Dump dump) {
  FILE* f = std::tmpfile();
  dump(f);
  std::rewind(f);
  std::vector<std::string> lines;
  char buf[512];
  while (std::fgets(buf, sizeof buf, f)) {
    std::string line(buf);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    lines.push_back(line);
  }
  std::fclose(f);
  return lines;
}

struct BridgeDiagTest : ::testing::Test {
  void SetUp() override {
    interp_diag_reset();
    recomp_set_frame_counter(7);
  }
  void TearDown() override {
    recomp_set_frame_counter(0);
    unsetenv("CORVELQUIN_LLE_INTERP_TARGET_FILE");
    interp_diag_reset();
  }
};

TEST_F(BridgeDiagTest, TheSameBranchTakenAThousandTimesIsOneEdge) {
  for (int i = 0; i < 1000; ++i) interp_note_edge(0x008012, 0x008000, INTERP_EDGE_BRANCH, 0xD0, 0x1FF0);
  interp_note_edge(0x008020, 0x00A000, 0x2A, 0x20, 0x1FEE);  // an unknown kind prints "?"
  const auto lines = dump_lines([](FILE* f) { interp_dump_edges(0, f); });
  const std::vector<std::string> expected = {
      "[interp_edges] last 2 control transfers (of 2 recorded):",
      "  f7     ..7      branch   $008012 -> $008000 op=D0 sp=1FF0 x1000",
      "  f7     ..7      ?        $008020 -> $00A000 op=20 sp=1FEE x1",
  };
  EXPECT_EQ(lines, expected);
}

TEST_F(BridgeDiagTest, DumpRecentWithZeroPrintsEveryKeptStepThenEdgesAndEvents) {
  InterpEntry entry{};
  for (uint32_t i = 0; i < 9000; ++i) {
    InterpStepInfo step{};
    step.pc = 0x008000 + (i & 1);
    step.next_pc = step.pc + 1;  // NOP: falls through, no edge
    step.opcode = 0xEA;
    step.executed = 1;
    step.s_before = 0x1FF0;
    step.cycles = 2;
    interp_diag_step(&entry, &step);
  }
  const InterpResumeEvent event{0x008000, 0x00C123, 7, 0x1FF0, INTERP_REASON_QUIESCENT, INTERP_ACTION_SET, 1, 1};
  interp_diag_resume_event(&event);
  const InterpResumeEvent odd{0, 0x008000, 7, 0x1FF0, 99, 9, 2, 0};
  interp_diag_resume_event(&odd);
  const auto lines = dump_lines([](FILE* f) { interp_dump_recent(0, f); });
  ASSERT_EQ(lines.size(), 1u + 8192u + 1u + 1u + 2u);
  EXPECT_EQ(lines[0], "[interp_recent] last 8192 interp steps (of 9000 total):");
  EXPECT_EQ(lines[1], "  f7      $008000 op=EA sp=1FF0");  // step 808, the oldest kept
  EXPECT_EQ(lines[8193], "[interp_edges] last 0 control transfers (of 0 recorded):");
  EXPECT_EQ(lines[8194], "[interp_resume] last 2 resume-PC writes (of 2 total):");
  EXPECT_EQ(lines[8195], "  f7      quiescent       set            $008000 -> $00C123 sp=1FF0 depth=1 sched=1");
  EXPECT_EQ(lines[8196], "  f7      ?               ?              $000000 -> $008000 sp=1FF0 depth=2 sched=0");
}

TEST_F(BridgeDiagTest, StepsThatTransferControlBecomeEdgesOfTheirKind) {
  InterpEntry entry{};
  struct Row {
    uint32_t pc, next;
    uint8_t op, mx;
    bool edge;
    const char* kind;
  } rows[] = {
      {0x008000, 0x008003, 0xA9, 0, false, ""},       // LDA #imm16 (M = 0): falls through
      {0x008003, 0x008005, 0xA9, 2, false, ""},       // LDA #imm8 (M = 1)
      {0x008005, 0x008003, 0xD0, 2, true, "branch"},  // BNE back
      {0x008007, 0x009000, 0x20, 2, true, "call"},    // JSR
      {0x009000, 0x00800A, 0x60, 2, true, "return"},  // RTS
      {0x00800A, 0x00800C, 0xA2, 1, false, ""},       // LDX #imm8 (X = 1)
      {0x00800C, 0xC00000, 0x5C, 1, true, "jump"},    // JML
  };
  for (const Row& r : rows) {
    InterpStepInfo step{};
    step.pc = r.pc;
    step.next_pc = r.next;
    step.opcode = r.op;
    step.mx_before = r.mx;
    step.executed = 1;
    step.cycles = 2;
    interp_diag_step(&entry, &step);
  }
  const auto lines = dump_lines([](FILE* f) { interp_dump_edges(0, f); });
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_NE(lines[1].find("branch   $008005 -> $008003 op=D0"), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find("call     $008007 -> $009000"), std::string::npos) << lines[2];
  EXPECT_NE(lines[3].find("return   $009000 -> $00800A"), std::string::npos) << lines[3];
  EXPECT_NE(lines[4].find("jump     $00800C -> $C00000"), std::string::npos) << lines[4];
}

TEST_F(BridgeDiagTest, TheTargetFileListsOnlyItsHexadecimalLines) {
  const std::string path = ::testing::TempDir() + "interp_targets.txt";
  {
    std::ofstream out(path);
    out << "C0ABCD\n"
        << "\n"
        << "# keep the menu code interpreted\n"
        << "  7E2000 (indented: skipped)\n"
        << "8123 main loop\n"
        << std::string(70, 'x') << "C21000\n"  // an over-long line: its tail is no target
        << "c2fc40";                             // no newline at the end
  }
  setenv("CORVELQUIN_LLE_INTERP_TARGET_FILE", path.c_str(), 1);
  for (uint32_t pc : {0xC0ABCDu, 0x008123u, 0xC2FC40u}) EXPECT_TRUE(interp_diag_target_listed(pc)) << std::hex << pc;
  for (uint32_t pc : {0x7E2000u, 0xC21000u, 0x000000u, 0xC0ABCEu})
    EXPECT_FALSE(interp_diag_target_listed(pc)) << std::hex << pc;
  std::remove(path.c_str());
}

// A resume entry that spins on CMP $4210 reaches the step cap: the report
// names the loop, and the CMP's I/O operand is shown as dashes (the report
// reads nothing that has side effects).
TEST_F(BridgeDiagTest, TheStepCapReportShowsTheSpinWithoutReadingIo) {
  RomBuilder rom(RomMapping::LoRom, 0x8000);
  rom.put(0x008000, {0xCD, 0x10, 0x42,   // CMP $4210
                     0x80, 0xFB});       // BRA $8000
  BridgeRig rig(rom);
  setenv("CORVELQUIN_INTERP_STEP_CAP", "1000", 1);
  interp_bridge_reload_switches();
  g_cpu_state.flag_e = 0;
  g_cpu_state.flag_m = 1;
  g_cpu_state.db = 0x00;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(interp_bridge_resume(&g_cpu_state, 0x008000), 0);
  const std::string err = ::testing::internal::GetCapturedStderr();
  unsetenv("CORVELQUIN_INTERP_STEP_CAP");
  interp_bridge_reload_switches();
  EXPECT_NE(err.find("[interp_cap] entry=$008000 last=$008000 op=$CD m=1 x="), std::string::npos) << err;
  EXPECT_NE(err.find("[diag] PC=$008000 op=$CD m=1"), std::string::npos) << err;
  EXPECT_NE(err.find("  -> CMP $4210 mem=--\n"), std::string::npos) << err;
}

// How many lines of `text` start with `prefix`.
size_t lines_starting(const std::string& text, const std::string& prefix) {
  size_t n = 0;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    if (text.compare(at, prefix.size(), prefix) == 0) ++n;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return n;
}

// CORVELQUIN_IBRWATCH: a watched entry prints its entry, its interpreted
// call and both returns (the inner one stays in, the outer one ends the
// call); an entry outside the range, or in another frame than the one
// CORVELQUIN_IBRWATCH_FRAME names, prints nothing.
TEST_F(BridgeDiagTest, TheEntryWatchPrintsTheCallsAndReturnsOfEntriesInItsRange) {
  RomBuilder rom(RomMapping::LoRom, 0x8000);
  rom.put(0x008000, {0x20, 0x10, 0x80,   // JSR $8010
                     0x60});             // RTS
  rom.put(0x008010, {0xEA, 0x60});       // NOP ; RTS
  BridgeRig rig(rom);
  struct Case {
    const char* range;
    const char* frame;  // CORVELQUIN_IBRWATCH_FRAME, null = unset
    bool watched;
  } cases[] = {
      {"8000-8003", nullptr, true},
      {"8000-8003", "7", true},
      {"8000-8003", "8", false},
      {"8004-9000", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.range) + " frame " + (c.frame ? c.frame : "-"));
    setenv("CORVELQUIN_IBRWATCH", c.range, 1);
    if (c.frame) setenv("CORVELQUIN_IBRWATCH_FRAME", c.frame, 1);
    interp_diag_reset();
    g_cpu_state.s = bridge_test::kStackTop;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(BridgeRig::call(0x008000), 1);  // ended at its RTS
    const std::string err = ::testing::internal::GetCapturedStderr();
    unsetenv("CORVELQUIN_IBRWATCH");
    unsetenv("CORVELQUIN_IBRWATCH_FRAME");
    if (!c.watched) {
      EXPECT_EQ(lines_starting(err, "[ibr]"), 0u) << err;
      continue;
    }
    // S: $1FF0 less the caller's return address is $1FEE; the JSR pushes two more.
    EXPECT_NE(err.find("[ibr] ENTER frame=7 pc=$008000 s_exit=$1FEE cpu->S=$1FEE\n"), std::string::npos) << err;
    EXPECT_NE(err.find("[ibr] call op=$20 pc=$008000 -> $008010 (interp into target) sp=$1FEC\n"), std::string::npos)
        << err;
    EXPECT_NE(err.find("[ibr] ret  op=$60 pc=$008011 sp=$1FEE (s_enter=$1FEE exit=0)\n"), std::string::npos) << err;
    EXPECT_NE(err.find("[ibr] ret  op=$60 pc=$008003 sp=$1FF0 (s_enter=$1FEE exit=1)\n"), std::string::npos) << err;
    EXPECT_EQ(lines_starting(err, "[ibr]"), 4u) << err;
  }
}

// CORVELQUIN_C2WATCH: steps of the routine at $C2FC40-$C2FF00 print with
// their bytes, at most 3000 lines in the process; steps elsewhere never.
TEST_F(BridgeDiagTest, TheC2WatchPrintsItsRoutinesStepsUpToItsLimit) {
  RomBuilder rom(RomMapping::HiRom, 0x40000);
  rom.put(0xC2FC40, {0xEA,          // NOP
                     0x80, 0xFD});  // BRA $FC40
  rom.put(0xC28000, {0xEA, 0x80, 0xFD});
  BridgeRig rig(rom, CART_HIROM);
  setenv("CORVELQUIN_C2WATCH", "", 1);
  setenv("CORVELQUIN_INTERP_STEP_CAP", "2000", 1);
  interp_bridge_reload_switches();
  interp_diag_reset();
  wait_gates_set_all_off(true);  // the spin is no wait to skip
  g_cpu_state.flag_e = 0;
  g_cpu_state.flag_m = g_cpu_state.flag_x = 1;
  g_cpu_state.db = 0x7E;
  ::testing::internal::CaptureStderr();
  interp_bridge_resume(&g_cpu_state, 0xC28000);  // outside: nothing
  interp_bridge_resume(&g_cpu_state, 0xC2FC40);
  interp_bridge_resume(&g_cpu_state, 0xC2FC40);
  const std::string err = ::testing::internal::GetCapturedStderr();
  unsetenv("CORVELQUIN_C2WATCH");
  unsetenv("CORVELQUIN_INTERP_STEP_CAP");
  interp_bridge_reload_switches();
  wait_gates_set_all_off(false);
  EXPECT_EQ(lines_starting(err, "[c2w] "), 3000u);
  EXPECT_EQ(err.find("pc=$C28000"), std::string::npos);
  EXPECT_NE(err.find("[c2w] f=7 pc=$C2FC40 m=1 x=1 e=0 db=$7E sp=$1FF0 a=$0000 b=EA 80 FD "), std::string::npos)
      << err.substr(0, 400);
  EXPECT_NE(err.find("[c2w] f=7 pc=$C2FC41 m=1 x=1 e=0 db=$7E sp=$1FF0 a=$0000 b=80 FD "), std::string::npos);
  EXPECT_NE(err.find("r4804=00 r4805=00 r4806=00 r4807=00\n"), std::string::npos) << "no S-DD1 on this board";
}

}  // namespace

}  // namespace bridge_diag_test
