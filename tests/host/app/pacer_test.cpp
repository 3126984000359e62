// The frame pacer: its deadlines and counters, the deadline wait on an
// injected clock, and a simulated main loop that must hold the guest rate
// and come back from a long stall without a burst of catch-up frames.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "host/app/main_loop.h"

namespace pacer_test {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kPeriod = 1.0 / kDefaultSimulationHz;

TEST(Pacer, InitFallsBackToDefaultRatesAndStartsBothDeadlinesNow) {
  struct Case {
    double sim, display, want_sim, want_display;
  } cases[] = {
      {60.0, 120.0, 60.0, 120.0},
      {0.0, 0.0, kDefaultSimulationHz, kDefaultDisplayHz},
      {-5.0, -1.0, kDefaultSimulationHz, kDefaultDisplayHz},
      {kNaN, kNaN, kDefaultSimulationHz, kDefaultDisplayHz},
      {kInf, kInf, kDefaultSimulationHz, kDefaultDisplayHz},
  };
  for (const Case& c : cases) {
    FramePacer p;
    p.sim_steps = p.presents = p.missed_periods = 7;
    pacer_init(&p, 3.5, c.sim, c.display);
    EXPECT_EQ(p.sim_hz, c.want_sim);
    EXPECT_EQ(p.display_hz, c.want_display);
    EXPECT_EQ(p.next_sim, 3.5);
    EXPECT_EQ(p.next_present, 3.5);
    EXPECT_EQ(p.sim_steps + p.presents + p.missed_periods, 0u);
  }
}

TEST(Pacer, LateFrameReanchorsUnlessTheTitleRunsFree) {
  struct Case {
    double now;
    bool free_running;
    double periods;
    double want_next;
  } cases[] = {
      {0.010, false, 1.0, kPeriod},         // on time: one period on
      {0.010, false, 2.0, 2 * kPeriod},     // a frame the APU counted as two periods long
      {0.200, false, 1.0, 0.200 + kPeriod},  // 0.2 s late: one period from now, no catch-up
      {0.200, true, 1.0, kPeriod},          // free-running keeps the old schedule
  };
  for (const Case& c : cases) {
    FramePacer p;
    pacer_init(&p, 0.0, kDefaultSimulationHz, 60.0);
    EXPECT_DOUBLE_EQ(pacer_frame_done(&p, c.now, c.free_running, c.periods), c.want_next);
    EXPECT_EQ(p.sim_steps, 1u);
  }
}

TEST(Pacer, PresentedSkipsWholePeriodsALatePresentMissed) {
  struct Case {
    double lateness_periods;  // NaN: the present time is not a number
    uint64_t want_missed;
    double want_advance_periods;
  } cases[] = {{-0.5, 0, 1}, {0.0, 0, 1}, {0.9, 0, 1}, {2.5, 2, 3}, {kNaN, 0, 1}};
  for (const Case& c : cases) {
    FramePacer p;
    pacer_init(&p, 1.0, kDefaultSimulationHz, 120.0);
    const double period = 1.0 / 120.0;
    const double now = std::isnan(c.lateness_periods) ? kNaN : 1.0 + c.lateness_periods * period;
    const double next = pacer_presented(&p, now);
    EXPECT_EQ(p.missed_periods, c.want_missed) << c.lateness_periods;
    EXPECT_DOUBLE_EQ(next, 1.0 + c.want_advance_periods * period) << c.lateness_periods;
    EXPECT_EQ(p.presents, 1u);
  }
}

TEST(Pacer, WakeAndBlendFactor) {
  FramePacer p;
  pacer_init(&p, 0.0, 50.0, 120.0);
  p.next_sim = 0.020;
  p.next_present = 0.008;
  EXPECT_EQ(pacer_next_wake(&p), 0.008);
  p.next_present = kNaN;
  EXPECT_EQ(pacer_next_wake(&p), 0.020);

  struct Case {
    double now, want;
  } alphas[] = {{0.000, 0.0}, {0.010, 0.5}, {0.015, 0.75}, {0.020, 1.0}, {0.030, 1.0}, {-0.5, 0.0}, {kNaN, 1.0}};
  for (const Case& c : alphas) EXPECT_NEAR(pacer_blend_alpha(&p, c.now), c.want, 1e-12) << c.now;
  EXPECT_FALSE(pacer_sim_due(&p, 0.0199));
  EXPECT_TRUE(pacer_sim_due(&p, 0.020));
}

// A clock that only moves when the loop sleeps.
struct FakeClock {
  double t = 0;
  double overshoot = 0.0001;  // seconds every sleep oversleeps (a zero-length sleep still takes time)
  std::vector<uint32_t> sleeps;
};
FakeClock* g_fake;
double fake_now(void) { return g_fake->t; }
void fake_sleep(uint32_t ms) {
  g_fake->sleeps.push_back(ms);
  g_fake->t += ms / 1000.0 + g_fake->overshoot;
}

class PacerClock : public ::testing::Test {
 protected:
  void SetUp() override {
    g_fake = &clock_;
    const LoopClock c{fake_now, fake_sleep};
    main_loop_set_clock(&c);
  }
  void TearDown() override {
    main_loop_set_clock(nullptr);
    g_fake = nullptr;
  }
  FakeClock clock_;
};

TEST_F(PacerClock, SleepsToHalfAMillisecondBeforeTheDeadlineThenSpins) {
  struct Case {
    double remaining_ms;
    std::vector<uint32_t> want;  // with no overshoot and a spin step of 0.4 ms
  } cases[] = {
      {10.0, {9, 0, 0}},  // 9 ms leaves 1.0: spin 0.4 + 0.4 + 0.4
      {2.0, {1, 0, 0}},
      {1.6, {1, 0}},
      {1.4, {0, 0, 0, 0}},
      {0.7, {0, 0}},
      {0.0, {}},
      {-3.0, {}},
  };
  for (const Case& c : cases) {
    clock_ = FakeClock{};
    clock_.t = 100.0;
    clock_.overshoot = 0.0004;  // each sleep takes 0.4 ms longer than asked
    pacer_sleep_until(100.0 + c.remaining_ms / 1000.0);
    std::vector<uint32_t> got = clock_.sleeps;
    for (size_t i = 1; i < got.size(); ++i)
      ASSERT_EQ(got[i], 0u) << "only the first sleep is long: " << c.remaining_ms;
    EXPECT_EQ(got.size(), c.want.size()) << c.remaining_ms;
    if (!got.empty() && !c.want.empty()) {
      EXPECT_EQ(got[0], c.want[0]) << c.remaining_ms;
    }
    EXPECT_GE(clock_.t, 100.0 + c.remaining_ms / 1000.0);
  }
}

// The main loop's pacing on the fake clock: wait while the frame is not
// due, run it (work_s of guest work, plus a stall once), then tell the pacer.
std::vector<double> simulate(FakeClock& clock, double seconds, double work_s, int stall_frame, double stall_s,
                             bool free_running) {
  FramePacer p;
  pacer_init(&p, clock.t, kDefaultSimulationHz, 0.0);
  std::vector<double> starts;
  while (clock.t < seconds) {
    if (!pacer_sim_due(&p, clock.t)) {
      pacer_sleep_until(p.next_sim);
      continue;
    }
    starts.push_back(clock.t);
    clock.t += work_s;
    if (int(starts.size()) == stall_frame) clock.t += stall_s;
    pacer_frame_done(&p, clock.t, free_running, 1.0);
  }
  return starts;
}

TEST_F(PacerClock, HoldsTheGuestRateAndRecoversFromAStallWithoutABurst) {
  struct Case {
    const char* what;
    double overshoot_s;  // sleep inaccuracy
    double work_s;
    int stall_frame;     // 0: none
    double stall_s;
    bool free_running;
    int min_frames, max_frames;  // in 10 simulated seconds
    double min_gap_periods;      // smallest gap between frame starts after the stall
  } cases[] = {
      {"steady", 0.0001, 0.002, 0, 0, false, 600, 602, 0.95},
      {"sloppy sleeps", 0.0009, 0.004, 0, 0, false, 600, 602, 0.95},
      {"0.2 s stall re-anchors", 0.0001, 0.002, 120, 0.2, false, 587, 590, 0.95},
      {"free-running catches up", 0.0001, 0.002, 120, 0.2, true, 600, 602, 0.0},
  };
  for (const Case& c : cases) {
    clock_ = FakeClock{};
    clock_.overshoot = c.overshoot_s;
    const std::vector<double> starts = simulate(clock_, 10.0, c.work_s, c.stall_frame, c.stall_s, c.free_running);
    const int frames = int(starts.size());
    EXPECT_GE(frames, c.min_frames) << c.what;
    EXPECT_LE(frames, c.max_frames) << c.what;
    double min_gap = 1e9;
    for (size_t i = size_t(c.stall_frame) + 1; i < starts.size(); ++i)
      min_gap = std::min(min_gap, starts[i] - starts[i - 1]);
    if (c.min_gap_periods > 0) {
      EXPECT_GE(min_gap, c.min_gap_periods * kPeriod) << c.what;
    } else {
      EXPECT_LT(min_gap, 0.5 * kPeriod) << c.what << ": expected back-to-back catch-up frames";
    }
  }
}

}  // namespace

}  // namespace pacer_test
