// APU telemetry: the port-event ring and its copy, the change filters, the
// drop runs and the once-a-second statistics line.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "base/apustats.h"

namespace apustats_test {

namespace {

namespace fs = std::filesystem;

// Milliseconds reported to apustats through fake_ticks once a test installs it as the tick source.
uint64_t g_fake_ms;
uint64_t fake_ticks(void) { return g_fake_ms; }

struct ApuStats : testing::Test {
  void SetUp() override { apustats_reset(); }
  // Reset on both sides, so every test starts with an empty event ring and zero counters, and a
  // fake tick source is not left installed.
  void TearDown() override {
    apustats_set_tick_source(nullptr);
    apustats_reset();
  }
  static ApuStatsCounters counters(void) {
    ApuStatsCounters c;
    apustats_counters(&c);
    return c;
  }
  static std::vector<ApuPortEvent> events(void) {
    std::vector<ApuPortEvent> out(APUSTATS_EVENT_RING);
    uint64_t first = 0, total = 0;
    // Copies from event index 0 and trims the vector to the count returned.
    out.resize(apustats_copy_events(0, APUSTATS_EVENT_RING, out.data(), &first, &total));
    return out;
  }
};

TEST_F(ApuStats, CopyAfter70000EventsStartsAtTheOldestHeld) {
  for (uint32_t i = 0; i < 70000; ++i) apustats_append_event(APU_EVENT_CPU_WRITE_REQUEST, i & 3, uint8_t(i));
  std::vector<ApuPortEvent> out(APUSTATS_EVENT_RING);
  uint64_t first = 0, total = 0;
  // The ring holds 65536 events, so of 70000 the oldest kept is 70000 − 65536 = 4464; its value is
  // uint8_t(4464) and its port is 4464 & 3 = 0.
  EXPECT_EQ(apustats_copy_events(0, APUSTATS_EVENT_RING, out.data(), &first, &total), 65536u);
  EXPECT_EQ(first, 4464u);
  EXPECT_EQ(total, 70000u);
  EXPECT_EQ(out[0].value, uint8_t(4464));
  EXPECT_EQ(out[0].port, 4464 & 3);
  EXPECT_EQ(out[65535].value, uint8_t(69999));

  // From a later index, capped at n; nothing beyond the total.
  EXPECT_EQ(apustats_copy_events(69990, 5, out.data(), &first, &total), 5u);
  EXPECT_EQ(out[0].value, uint8_t(69990));
  EXPECT_EQ(apustats_copy_events(70000, 5, out.data(), &first, &total), 0u);
}

TEST_F(ApuStats, EventsCarryTheProducedFrameCount) {
  apustats_note_block(0, 0, false, 1);
  apustats_note_block(0, 0, false, 2);
  // The sample field carries the two blocks noted before the event.
  apustats_cpu_port_write(2, 0x7F);
  const std::vector<ApuPortEvent> e = events();
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].sample, 2u);
  EXPECT_EQ(e[0].kind, APU_EVENT_CPU_APPLIED);
  EXPECT_STREQ(apustats_event_name(e[0].kind), "cpu_ap");
  EXPECT_EQ(e[0].port, 2);
  EXPECT_EQ(e[0].value, 0x7F);
}

// Kinds recorded by a sequence of port calls on one port.
struct FilterCase {
  const char* name;
  std::vector<std::pair<char, uint8_t>> calls;  // 'c' CPU read, 'w' SPC write, 's' SPC read, 'a' CPU applied
  // In the cases below, a recorded 'c' shows as kind 7, 'w' as 6, 's' as 5 and 'a' as 8.
  std::vector<uint8_t> kinds;
};

class ApuStatsFilter : public ApuStats, public testing::WithParamInterface<FilterCase> {};

TEST_P(ApuStatsFilter, RecordsOnlyChangesOrReadsAfterTheOtherSideWrote) {
  // Every call uses port 1.
  for (const auto& [op, value] : GetParam().calls) {
    switch (op) {
      case 'c': apustats_cpu_port_read(1, value); break;
      case 'w': apustats_spc_port_write(1, value); break;
      case 's': apustats_spc_port_read(1, value); break;
      case 'a': apustats_cpu_port_write(1, value); break;
    }
  }
  std::vector<uint8_t> kinds;
  for (const ApuPortEvent& e : events()) kinds.push_back(e.kind);
  EXPECT_EQ(kinds, GetParam().kinds);
}

// Traces: a read or SPC write of an unchanged value is dropped; starting from 0, reading 0 is no
// change. A read is recorded again after the other side wrote, even the same value: after 'a' 3
// the repeated 's' 3 is kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, ApuStatsFilter,
    testing::Values(
        FilterCase{"cpu_reads_same_value_twice", {{'c', 5}, {'c', 5}}, {7}},
        FilterCase{"spc_rewrites_same_value_between_reads", {{'c', 5}, {'w', 5}, {'c', 5}}, {7, 6, 7}},
        FilterCase{"spc_rewrite_same_value_is_not_an_event", {{'w', 9}, {'w', 9}, {'c', 9}, {'c', 9}}, {6, 7}},
        FilterCase{"spc_reads_same_value_unless_cpu_wrote", {{'s', 3}, {'s', 3}, {'a', 3}, {'s', 3}}, {5, 8, 5}},
        FilterCase{"initial_zero_read_is_no_change", {{'c', 0}, {'s', 0}}, {}}),
    [](const testing::TestParamInfo<FilterCase>& info) { return info.param.name; });

TEST_F(ApuStats, ConsecutiveDropsAreOneRun) {
  // ±1000 lies outside ±256, so all three drops are audible; produced counts the dropped blocks
  // too.
  for (int i = 0; i < 3; ++i) apustats_note_block(1000, -1000, true, 8192);
  ApuStatsCounters c = counters();
  EXPECT_EQ(c.dropped, 3u);
  EXPECT_EQ(c.drop_runs, 1u);
  EXPECT_EQ(c.dropped_audible, 3u);
  EXPECT_EQ(c.hiwater, 8192u);
  EXPECT_EQ(c.produced, 3u);

  // A stored frame, a consume report or an S-DSP write ends the run.
  apustats_note_block(0, 0, false, 8191);
  apustats_note_block(0, 0, true, 8192);
  apustats_note_consume(0, 10, 8182);
  apustats_note_block(0, 0, true, 8192);
  apustats_note_dsp_event(0x4C, 1);
  apustats_note_block(0, 0, true, 8192);
  c = counters();
  EXPECT_EQ(c.drop_runs, 4u);
  EXPECT_EQ(c.dropped, 6u);
  EXPECT_EQ(c.consumed, 10u);
  EXPECT_EQ(c.consume_calls, 1u);
}

TEST_F(ApuStats, LongDropRunIsSplitAfter16384LogEntries) {
  apustats_note_block(0, 0, true, 8192);
  // 16383 entries after the run began keep the next drop in the same run; one more, 16384 in all,
  // makes the following drop start run 2.
  for (int i = 0; i < 16383; ++i) apustats_append_event(APU_EVENT_CPU_WRITE_REQUEST, 0, 0);
  apustats_note_block(0, 0, true, 8192);
  EXPECT_EQ(counters().drop_runs, 1u);
  apustats_append_event(APU_EVENT_CPU_WRITE_REQUEST, 0, 0);
  apustats_note_block(0, 0, true, 8192);
  EXPECT_EQ(counters().drop_runs, 2u);
}

TEST_F(ApuStats, AudibleDropsLieOutsidePlusMinus256) {
  // ±256 is inclusive on both channels: these three stay quiet, and 257 on either channel counts
  // as audible.
  const int16_t quiet[][2] = {{256, -256}, {0, 0}, {-256, 256}};
  for (const auto& f : quiet) apustats_note_block(f[0], f[1], true, 8192);
  EXPECT_EQ(counters().dropped_audible, 0u);
  apustats_note_block(257, 0, true, 8192);
  apustats_note_block(0, -257, true, 8192);
  EXPECT_EQ(counters().dropped_audible, 2u);
}

TEST_F(ApuStats, FlowCountersFollowTheReports) {
  // Context 1 counts as prod_cpu; context 0 counts in neither prod_cpu nor prod_audio.
  apustats_set_context(1);
  apustats_note_block(0, 0, false, 100);
  apustats_set_context(0);
  apustats_note_block(0, 0, false, 50);
  apustats_note_priming(40);
  apustats_note_underflow(30, 500);
  // An underflow with a first argument of 0 still counts; missing_frames sums the second
  // arguments: 500 + 34 = 534.
  apustats_note_underflow(0, 34);
  const ApuStatsCounters c = counters();
  EXPECT_EQ(c.produced, 2u);
  EXPECT_EQ(c.prod_cpu, 1u);
  EXPECT_EQ(c.prod_audio, 0u);
  EXPECT_EQ(c.hiwater, 100u);
  EXPECT_EQ(c.priming, 1u);
  EXPECT_EQ(c.underflows, 2u);
  EXPECT_EQ(c.missing_frames, 534u);
  EXPECT_EQ(c.occupancy, 0u);
}

TEST_F(ApuStats, StatsSwitchValues) {
  // Unset, empty and "0" turn the statistics off, and "1" means stderr. Any other value is a path:
  // "10" creates a file of that name, and a path into a missing directory yields nullptr.
  EXPECT_EQ(apustats_open_output(nullptr), nullptr);
  EXPECT_EQ(apustats_open_output(""), nullptr);
  EXPECT_EQ(apustats_open_output("0"), nullptr);
  EXPECT_EQ(apustats_open_output("1"), stderr);

  // The process id keeps concurrent test runs apart.
  const fs::path dir = fs::path(testing::TempDir()) / ("apustats_switch_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path ten = dir / "10";
  fs::remove(ten);
  FILE* f = apustats_open_output(ten.c_str());
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_TRUE(fs::exists(ten));
  EXPECT_EQ(apustats_open_output((dir / "missing" / "stats").c_str()), nullptr);
  fs::remove_all(dir);
}

TEST_F(ApuStats, StatsLineOncePerSecondWithHeader) {
  const fs::path path = fs::path(testing::TempDir()) / ("apustats_lines_" + std::to_string(getpid()) + ".txt");
  fs::remove(path);
  // Set before the first block is noted, so the statistics file opens at this path.
  setenv("CORVELQUIN_AUDIO_STATS", path.c_str(), 1);
  apustats_set_tick_source(fake_ticks);
  g_fake_ms = 5000;
  for (int i = 0; i < 2500; ++i) {
    apustats_note_block(0, 0, false, uint32_t(i % 600));
    g_fake_ms += 1;  // one frame a millisecond: lines at 5000, 6000, 7000
  }
  apustats_reset();  // closes the file
  unsetenv("CORVELQUIN_AUDIO_STATS");

  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0],
            "# ms produced consumed dropped dropped_audible drop_runs underflows consume_calls occupancy hiwater "
            "prod_cpu prod_audio missing_frames priming");
  EXPECT_EQ(lines[1], "5000 1 0 0 0 0 0 0 0 0 0 0 0 0");
  // At 6000 ms block i=1000 has been noted: produced 1001, occupancy 1000 % 600 = 400, and hiwater
  // 599, the largest of i % 600.
  EXPECT_EQ(lines[2], "6000 1001 0 0 0 0 0 0 400 599 0 0 0 0");
  // Only the time and produced count are checked on the last line.
  EXPECT_EQ(lines[3].substr(0, 10), "7000 2001 ");
  fs::remove(path);
}

TEST_F(ApuStats, DmaEventQueryHasNoRows) {
  DmaEventRow rows[4];
  bool truncated = true;
  // The query returns no rows and clears the truncated flag the test set to true.
  EXPECT_EQ(dma_events_query(10, rows, 4, &truncated), 0u);
  EXPECT_FALSE(truncated);
}

}  // namespace

}  // namespace apustats_test
