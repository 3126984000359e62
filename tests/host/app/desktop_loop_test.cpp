// The main loop itself, in process: a test console with a counting game
// side, SDL's event queue (no window) and a clock that only moves when the
// loop sleeps. Paced frames come one period apart; pause runs no frames and
// sleeps in 16 ms steps until the window closes; turbo runs unpaced and shows
// every 16th frame; the frame limit ends the loop; an input script's
// buttons reach the frames and its end ends the loop; run-ahead shows the
// frame ahead once per pass, and turbo bypasses it.
#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/app/main_loop.h"
#include "host/config/config.h"
#include "host/input/script.h"
#include "host/saves/runahead.h"
#include "host/video/output.h"
#include "runtime/frame_driver.h"
#include "tests/support/runtime/runtime_console.h"

namespace desktop_loop_test {

namespace {

std::vector<double> g_frame_times;  // fake-clock time of each frame entry
double g_t;                         // the fake clock, seconds
std::vector<uint32_t> g_sleeps;
int g_quit_after_sleeps;  // > 0: a quit event arrives after this many sleeps
std::vector<uint8_t> g_hidden;  // the console's hidden-frame flag after each frame

double fake_now(void) { return g_t; }
void fake_sleep(uint32_t ms) {
  g_sleeps.push_back(ms);
  g_t += ms / 1000.0 + 0.0001;
  if (g_quit_after_sleeps > 0 && int(g_sleeps.size()) == g_quit_after_sleeps) {
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
  }
}

void counting_frame(void) {
  g_frame_times.push_back(g_t);
  g_t += 0.002;  // guest work
}

std::vector<int> g_inputs;  // the input word of each frame

bool record_input(int* input) {
  g_inputs.push_back(*input);
  return true;
}

GameInfo g_info = [] {
  GameInfo info{};
  info.name = "loop-test";
  info.frame_entry = counting_frame;
  info.input_filter = record_input;
  return info;
}();

class DesktopLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    config_reset_state();
    host_output_reset();
    g_host_flags = HostFlags{};
    console_ = make_runtime_test_console();
    recomp_install_game_info(&g_info);
    g_frame_times.clear();
    g_sleeps.clear();
    g_hidden.clear();
    g_inputs.clear();
    g_quit_after_sleeps = 0;
    g_t = 50.0;
    const LoopClock clock{fake_now, fake_sleep};
    main_loop_set_clock(&clock);
  }
  void TearDown() override {
    testing::internal::CaptureStderr();
    runahead_set_frames(0);
    runahead_set_capture(nullptr, nullptr);  // it points into the test's LoopState
    runahead_free();
    testing::internal::GetCapturedStderr();
    host_output_set_title(nullptr);
    unsetenv("CORVELQUIN_RUN_FRAMES");
    g_input_script = InputScript{};
    main_loop_set_clock(nullptr);
    g_host_flags = HostFlags{};
    console_.reset();
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
  }

  // Runs the loop to its end; returns the stop reason and the exit report.
  std::string run(LoopState* loop, std::string* report) {
    main_loop_prepare(loop);
    const char* reason = main_loop_run(loop);
    testing::internal::CaptureStderr();
    main_loop_finish(loop);
    *report = testing::internal::GetCapturedStderr();
    return reason;
  }

  std::unique_ptr<RuntimeTestConsole> console_;
};

constexpr double kPeriod = 1.0 / kDefaultSimulationHz;

TEST_F(DesktopLoop, PacedFramesComeOnePeriodApartAndEachIsPresented) {
  setenv("CORVELQUIN_RUN_FRAMES", "60", 1);
  LoopState loop;
  std::string report;
  EXPECT_EQ(run(&loop, &report), "RUN_FRAMES reached");
  ASSERT_EQ(g_frame_times.size(), 60u);
  EXPECT_EQ(loop.frames, 60u);
  for (size_t i = 1; i < g_frame_times.size(); ++i) {
    EXPECT_GE(g_frame_times[i] - g_frame_times[0], i * kPeriod - 1e-9) << i;
    EXPECT_LT(g_frame_times[i] - g_frame_times[0], i * kPeriod + 0.001) << i;
  }
  EXPECT_NE(report.find("exit: RUN_FRAMES reached after 60 frames"), std::string::npos) << report;
  EXPECT_NE(report.find("video totals: simulations=60 presentations=60 "), std::string::npos) << report;
}

TEST_F(DesktopLoop, PauseRunsNoFramesAndSleepsUntilTheWindowCloses) {
  g_host_flags.paused = true;
  g_quit_after_sleeps = 5;
  LoopState loop;
  std::string report;
  EXPECT_EQ(run(&loop, &report), "SDL_QUIT event");
  EXPECT_TRUE(g_frame_times.empty());
  EXPECT_EQ(g_sleeps, std::vector<uint32_t>(5, 16));
  EXPECT_TRUE(loop.audio_paused);
}

TEST_F(DesktopLoop, TurboRunsUnpacedAndShowsEverySixteenthFrame) {
  g_host_flags.turbo = true;
  setenv("CORVELQUIN_RUN_FRAMES", "40", 1);
  LoopState loop;
  std::string report;
  EXPECT_EQ(run(&loop, &report), "RUN_FRAMES reached");
  EXPECT_EQ(g_frame_times.size(), 40u);
  EXPECT_TRUE(g_sleeps.empty()) << "turbo never waits for a deadline";
  // Frames 16 and 32 are shown; 40, the last, is hidden like the rest.
  EXPECT_NE(report.find("video totals: simulations=40 presentations=2 "), std::string::npos) << report;
  EXPECT_EQ(console_->snes.hidden_frame, 1);
}

// What the host's video frame saw of each frame it was produced for.
struct Shown {
  uint32_t number;         // the frame number it went out as
  size_t entries;          // frame entries run until then, hidden ones included
  uint32_t frame_counter;  // the runtime's frame counter
  uint8_t hidden;          // the console's hidden_frame
  bool operator==(const Shown&) const = default;
};
std::vector<Shown> g_shown;
std::vector<uint8_t> g_rendered;  // the console's hidden_frame at each game-side frame render

void record_shown(uint32_t frame) {
  g_shown.push_back({frame, g_frame_times.size(), recomp_frame_counter(), g_snes->hidden_frame});
}
void record_render(void) { g_rendered.push_back(g_snes->hidden_frame); }

// Two frames ahead: each pass runs the real frame and two ahead with the
// same input, renders the two that are not shown undrawn, and produces one
// video frame, numbered as the loop's frame, from the machine two frames
// on; then the machine is back one frame on. Turbo runs plain frames.
TEST_F(DesktopLoop, RunAheadShowsTheFrameAheadOncePerPassAndTurboBypassesIt) {
  GameInfo info = g_info;
  info.frame_render = record_render;
  recomp_install_game_info(&info);
  OutputTitle title{};
  title.on_frame_number = record_shown;
  host_output_set_title(&title);
  g_shown.clear();
  g_rendered.clear();
  testing::internal::CaptureStderr();
  runahead_set_frames(2);
  testing::internal::GetCapturedStderr();
  const uint32_t start = recomp_frame_counter();

  setenv("CORVELQUIN_RUN_FRAMES", "3", 1);
  LoopState loop;
  std::string report;
  EXPECT_EQ(run(&loop, &report), "RUN_FRAMES reached");
  EXPECT_EQ(loop.frames, 3u);
  EXPECT_EQ(recomp_frame_counter(), start + 3) << "the guest advanced one frame per pass";
  EXPECT_EQ(g_inputs, std::vector<int>(9, 0)) << "the frames ahead have the frame's input";
  const std::vector<Shown> shown = {{1, 3, start + 3, 0}, {2, 6, start + 4, 0}, {3, 9, start + 5, 0}};
  EXPECT_EQ(g_shown, shown);
  EXPECT_EQ(g_rendered, std::vector<uint8_t>(6, 1)) << "the real frame and the first ahead, undrawn";
  EXPECT_NE(report.find("video totals: simulations=3 presentations=3 "), std::string::npos) << report;

  g_shown.clear();
  g_frame_times.clear();
  g_host_flags.turbo = true;
  setenv("CORVELQUIN_RUN_FRAMES", "16", 1);
  EXPECT_EQ(run(&loop, &report), "RUN_FRAMES reached");
  EXPECT_EQ(g_frame_times.size(), 16u) << "turbo runs each frame once";
  EXPECT_EQ(recomp_frame_counter(), start + 3 + 16);
  ASSERT_EQ(g_shown.size(), 16u);
  EXPECT_EQ(g_shown.back(), (Shown{16, 16, start + 3 + 16, 0}));
  EXPECT_EQ(runahead_frames(), 2) << "turbo leaves the setting alone";
}

struct ScriptedLoop {
  const char* script;
  const char* stop_reason;
  std::vector<int> inputs;  // the input word of each frame that ran
};

TEST_F(DesktopLoop, AnInputScriptPlaysTheFramesAndItsEndEndsTheLoop) {
  constexpr int kPlayer1 = 1 << 30;  // the game side is told player 1 is there
  std::vector<int> walk(10, kPlayer1);
  walk.insert(walk.end(), {kPlayer1 | 0x100, kPlayer1 | 0x100, kPlayer1 | 0x100, kPlayer1});
  const ScriptedLoop cases[] = {
      {"wait 10\npress a 3\nquit\n", "script quit", walk},
      {"turbo maybe\npress a\nquit\n", "script until timed out", {}},
      {"press p2:b\nuntil 1F00 == 1 2\nquit\n", "script until timed out", {int(1u << 31) | 0x1000, int(1u << 31),
                                                                           int(1u << 31), int(1u << 31)}},
  };
  for (const ScriptedLoop& c : cases) {
    g_inputs.clear();
    g_input_script = InputScript{};
    testing::internal::CaptureStderr();
    script_parse_text(&g_input_script, c.script, std::strlen(c.script), "loop.txt");
    testing::internal::GetCapturedStderr();
    LoopState loop;
    std::string report;
    EXPECT_EQ(run(&loop, &report), c.stop_reason) << c.script;
    EXPECT_EQ(g_inputs, c.inputs) << c.script;
    EXPECT_EQ(loop.frames, c.inputs.size()) << c.script;
  }
}

}  // namespace

}  // namespace desktop_loop_test
