// Write log and call trace: their lines, the line cap, the register dump
// that never touches I/O, the HALT, and the traced calls.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/call_stack.h"
#include "runtime/frame_driver.h"
#include "runtime/guest_bus.h"
#include "runtime/write_log.h"
#include "tests/runtime/bridge_rig.h"

namespace write_log_test {

namespace {

using bridge_test::BridgeRig;

// A file that cannot be opened yields no lines, so a log that was never created counts as zero
// lines.
std::vector<std::string> lines_of(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Each switch the tests set; SetUp and TearDown unset all of them so one test's switches cannot
// carry into the next.
const char* const kVariables[] = {"CORVELQUIN_WLOG_ADDR", "CORVELQUIN_WLOG_ADDR_CAP", "CORVELQUIN_WLOG_STATE",
                                  "CORVELQUIN_WLOG_ADDR_HALT", "CORVELQUIN_WLOG", "CORVELQUIN_WLOG_MAXCALLS"};

// A LoROM console, the frame counter at 7, the switches cleared, and a file
// for the log.
struct WriteLogTest : ::testing::Test {
  RomBuilder rom{RomMapping::LoRom, 0x8000};
  std::unique_ptr<BridgeRig> rig;
  std::string path;

  void SetUp() override {
    for (const char* v : kVariables) unsetenv(v);
    rig = std::make_unique<BridgeRig>(rom);
    recomp_set_frame_counter(7);
    // The file is named after the running test, so no two tests share a log.
    path = ::testing::TempDir() + "wlog_" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt";
    wlog_reload();
  }
  // The switches are cleared before wlog_reload, so the reload leaves the log off for whatever
  // runs next.
  void TearDown() override {
    for (const char* v : kVariables) unsetenv(v);
    wlog_reload();
    std::remove(path.c_str());
    recomp_set_frame_counter(0);
  }
  // The switch value is the hex range, a colon and the file, e.g. "2100:21FF:" followed by path.
  void log_range(const char* range) { setenv("CORVELQUIN_WLOG_ADDR", (std::string(range) + ":" + path).c_str(), 1); }
};

TEST_F(WriteLogTest, LogsWritesInTheRangeFromEveryBankThroughTheBus) {
  log_range("2100:21FF");
  ASSERT_TRUE(wlog_addr_log_on());
  // The bank is logged as written: a write through bank $80 prints as 80:2100, not 00:2100.
  recomp_bus_write8(&g_cpu_state, 0x80, 0x2100, 0x0F);  // PPU register, FastROM mirror bank
  recomp_bus_write8(&g_cpu_state, 0x00, 0x2200, 0x01);  // outside the range
  // A 16-bit write gives one line with w2 and the whole value, not two byte lines.
  recomp_bus_write16(&g_cpu_state, 0x7E, 0x2180, 0xBEEF);
  wlog_addr_log_write(0x00, 0x21FF, 0x12, 1, "dma");
  const std::vector<std::string> lines = lines_of(path);
  // Three lines, since the write to $2200 lies outside 2100:21FF; the "f7" prefix is the frame
  // counter set in SetUp.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "f7      80:2100=0F w1 (none)");
  EXPECT_EQ(lines[1], "f7      7E:2180=BEEF w2 (none)");
  EXPECT_EQ(lines[2], "f7      00:21FF=12 w1 (none) via=dma");
}

TEST_F(WriteLogTest, StopsAtTheLineCap) {
  log_range("0000:00FF");
  // The cap accepts a 0x prefix; five writes fall in the range, and two lines are kept.
  setenv("CORVELQUIN_WLOG_ADDR_CAP", "0x2", 1);
  for (int i = 0; i < 5; ++i) wlog_addr_log_write(0x7E, uint16_t(i), uint16_t(i), 1, nullptr);
  EXPECT_EQ(lines_of(path).size(), 2u);
}

TEST_F(WriteLogTest, BadSwitchesLeaveTheLogOff) {
  // In order: an empty value, a range with no path, an empty path, and a start that is not hex.
  for (const char* bad : {"", "10:20", "10:20:", "zz:20:/tmp/x"}) {
    SCOPED_TRACE(bad);
    setenv("CORVELQUIN_WLOG_ADDR", bad, 1);
    wlog_reload();
    EXPECT_FALSE(wlog_addr_log_on());
  }
}

// The register dump reads the direct page without side effects: with D at
// $2100 the PPU and CPU registers are not read (no $2139 prefetch, no $4210
// clear) and print as dashes; work RAM prints its bytes.
TEST_F(WriteLogTest, TheRegisterDumpPrintsWorkRamAndDashesForIo) {
  log_range("0010:0010");
  // Set even to an empty value, this switch adds the register dump to each line.
  setenv("CORVELQUIN_WLOG_STATE", "", 1);
  g_cpu_state.a = 0x1234;
  g_cpu_state.x = 0x0005;
  g_cpu_state.y = 0x0006;
  g_cpu_state.s = 0x1FF0;
  g_cpu_state.db = 0x7E;
  g_cpu_state.flag_m = 1;
  g_cpu_state.flag_x = 0;
  // Work RAM $1000+i holds i, so with D = $1000 each pNN field shows its own offset: p34 reads
  // $1034..$1036 and prints high byte first as 363534.
  for (int i = 0; i < 0x60; ++i) rig->wram()[0x1000 + i] = uint8_t(i);
  g_cpu_state.d = 0x1000;
  wlog_addr_log_write(0x7E, 0x0010, 0xAA, 1, nullptr);
  // D = $2100 puts the fields on $2134..$2157, PPU and CPU registers, which print as dashes.
  g_cpu_state.d = 0x2100;
  wlog_addr_log_write(0x7E, 0x0010, 0xBB, 1, nullptr);
  const std::vector<std::string> lines = lines_of(path);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0],
            "f7      7E:0010=AA w1 (none) A=1234 X=0005 Y=0006 S=1FF0 D=1000 DB=7E M=1 Xf=0 IPC=000000 p34=363534 "
            "p38=3938 p3C=3D3C p3E=3F3E p42=42 p46=46 p4A=4A p4E=4E p52=52 p53=53 p54=5554 p56=56 p57=57");
  EXPECT_EQ(lines[1],
            "f7      7E:0010=BB w1 (none) A=1234 X=0005 Y=0006 S=1FF0 D=2100 DB=7E M=1 Xf=0 IPC=000000 p34=------ "
            "p38=---- p3C=---- p3E=---- p42=-- p46=-- p4A=-- p4E=-- p52=-- p53=-- p54=---- p56=-- p57=--");
}

using WriteLogDeathTest = WriteLogTest;

TEST_F(WriteLogDeathTest, AWideWriteWhoseHighByteReachesTheWatchedByteHalts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  log_range("0000:FFFF");
  // Halts on a write of at least $80 to $0123.
  setenv("CORVELQUIN_WLOG_ADDR_HALT", "123:80", 1);
  wlog_addr_log_write(0x7E, 0x0123, 0x7F, 1, nullptr);    // below the minimum
  wlog_addr_log_write(0x7E, 0x0121, 0xFFFF, 2, nullptr);  // other bytes
  // The 16-bit write to $0122 puts its high byte $80 at $0123, reaching the minimum; the message
  // names g_ram[0123] though the write went through bank $00.
  EXPECT_EXIT(wlog_addr_log_write(0x00, 0x0122, 0x8000, 2, nullptr), ::testing::ExitedWithCode(42),
              "\\[wlog_addr\\] HALT: write of 80 to g_ram\\[0123\\] at frame=7 func=\\(none\\) IPC=000000 -- exiting");
}

TEST_F(WriteLogDeathTest, NoHaltPastTheLineCap) {
  log_range("0000:FFFF");
  setenv("CORVELQUIN_WLOG_ADDR_CAP", "1", 1);
  setenv("CORVELQUIN_WLOG_ADDR_HALT", "10:1", 1);
  wlog_addr_log_write(0x7E, 0x0000, 0x00, 1, nullptr);
  // $FF at $0010 would meet the halt's minimum of 1, but with the cap of one line already reached
  // the process goes on.
  wlog_addr_log_write(0x7E, 0x0010, 0xFF, 1, nullptr);  // over the cap: neither a line nor a halt
  EXPECT_EQ(lines_of(path).size(), 1u);
}

// ---- the call trace ----

TEST_F(WriteLogTest, TracedCallsFrameTheirWritesAndSilentCallsDoNotCount) {
  setenv("CORVELQUIN_WLOG", path.c_str(), 1);
  setenv("CORVELQUIN_WLOG_MAXCALLS", "2", 1);
  g_cpu_state.a = 0x0001;
  g_cpu_state.x = 0x0002;
  g_cpu_state.y = 0x0003;
  g_cpu_state.flag_m = 1;
  g_cpu_state.flag_x = 1;
  g_cpu_state.db = 0x7E;
  g_cpu_state.pb = 0xC1;

  ASSERT_TRUE(wlog_call_trace_armed());
  // A call that writes nothing adds no lines and does not count toward the maximum of two, so M2
  // becomes CALL 0.
  wlog_call_trace_begin("vram_payload_handler_M1");
  wlog_call_trace_end();  // wrote nothing
  ASSERT_TRUE(wlog_call_trace_armed());

  recomp_stack_push("vram_payload_handler_M2");  // the call stack opens the traced call
  EXPECT_TRUE(wlog_call_trace_active());
  recomp_bus_write8(&g_cpu_state, 0x7E, 0x0010, 0x5A);
  recomp_bus_write16(&g_cpu_state, 0x00, 0x2116, 0x1234);
  // A is changed before the pop, so the EXIT line shows 00FF while CALL 0 showed 0001.
  g_cpu_state.a = 0x00FF;
  recomp_stack_pop();
  EXPECT_FALSE(wlog_call_trace_active());

  wlog_call_trace_begin("vram_payload_handler_M3");
  wlog_call_trace_write(0x7F, 0xFFFF, 0x01, 1);
  wlog_call_trace_end();
  EXPECT_FALSE(wlog_call_trace_armed());  // two calls wrote: the maximum
  wlog_call_trace_begin("vram_payload_handler_M4");
  wlog_call_trace_write(0x7F, 0x0000, 0x01, 1);  // not traced
  wlog_call_trace_end();

  // CALL lines carry PB, EXIT lines do not; the two writes inside M2 appear in their order, with
  // their widths.
  const std::vector<std::string> expected = {
      "# CALL 0 vram_payload_handler_M2 A=0001 X=0002 Y=0003 M=1 Xf=1 DB=7E PB=C1",
      "7E:0010=5A w1",
      "00:2116=1234 w2",
      "# EXIT 0 A=00FF X=0002 Y=0003 M=1 Xf=1 DB=7E",
      "# CALL 1 vram_payload_handler_M3 A=00FF X=0002 Y=0003 M=1 Xf=1 DB=7E PB=C1",
      "7F:FFFF=01 w1",
      "# EXIT 1 A=00FF X=0002 Y=0003 M=1 Xf=1 DB=7E",
  };
  EXPECT_EQ(lines_of(path), expected);
}

TEST_F(WriteLogTest, WithoutAFileNoCallIsTraced) {
  // SetUp unset CORVELQUIN_WLOG, so the trace has no file and stays unarmed.
  EXPECT_FALSE(wlog_call_trace_armed());
  wlog_call_trace_begin("vram_payload_handler_M1");
  EXPECT_FALSE(wlog_call_trace_active());
}

}  // namespace

}  // namespace write_log_test
