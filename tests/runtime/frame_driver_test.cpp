// The frame driver: the order of a frame, refused and abandoned frames, pad
// words, the multitap setting, hidden frames, the APU frame target and the
// runtime's console reset.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/crash_context.h"
#include "base/emu_lock.h"
#include "core/joypad/joypad.h"
#include "runtime/apu_sync.h"
#include "runtime/call_stack.h"
#include "runtime/frame_driver.h"
#include "runtime/interp_bridge.h"
#include "tests/support/runtime/runtime_console.h"
#include "tests/support/wait_until.h"

namespace frame_driver_test {

namespace {

// What the recording game side saw, in call order.
struct Seen {
  std::string hook;
  uint32_t frame_counter;  // recomp_frame_counter() at the call
  uint32_t value;          // hook-specific: observer frame, entry stack depth
};
std::vector<Seen> g_seen;

int g_filter_result = 1;        // 0: the filter refuses the frame
int g_filter_or_bits;           // bits the filter adds to the input word
int g_entry_abort_after;        // >0: the entry abandons the frame after this many steps
int g_entry_locks;              // emulation-lock depth the entry holds when it abandons
uint64_t g_entry_clock_advance; // master cycles the entry runs
int g_entry_steps;              // steps the entry ran

void note(const char* hook, uint32_t value = 0) { g_seen.push_back({hook, recomp_frame_counter(), value}); }

bool rec_filter(int* input) {
  note("filter");
  *input |= g_filter_or_bits;
  return g_filter_result != 0;
}

// Crossed by the abandoning long jump: owns nothing with a destructor.
void rec_entry(void) {
  note("entry", uint32_t(recomp_stack_depth()));
  g_cpu_state.master_clock += g_entry_clock_advance;
  if (g_entry_abort_after <= 0) return;
  for (int i = 0; i < g_entry_locks; ++i) host_emulation_lock();
  interp_bridge_set_active(1);
  recomp_stack_push("abandoned_routine");
  io_ignored = 1;
  abort_countdown = g_entry_abort_after;
  for (g_entry_steps = 1; g_entry_steps <= 100; ++g_entry_steps) recomp_abort_countdown();
  note("entry-finished");  // never reached when the abandon works
}

void rec_observer(uint32_t frame, uint8_t* wram) { note("observer", wram == WRAM ? frame : 0xDEAD); }
void rec_post_frame(void) { note("post_frame"); }
void rec_reset_hook(void) { note("reset_hook"); }

std::vector<std::string> hooks(void) {
  std::vector<std::string> out;
  for (const Seen& s : g_seen) out.push_back(s.hook);
  return out;
}

struct FrameDriver : testing::Test {
  std::unique_ptr<RuntimeTestConsole> console;
  GameInfo info{};

  void SetUp() override {
    TestConsoleOptions options;
    options.sram_size = 0x2000;
    console = make_runtime_test_console(options);
    g_cpu_state = CpuState{};
    g_cpu_state.wram = WRAM;
    io_ignored = 0;
    abort_countdown = 0;
    g_filter_result = 1;
    g_filter_or_bits = 0;
    g_entry_abort_after = 0;
    g_entry_locks = 0;
    g_entry_clock_advance = 0;
    g_entry_steps = 0;
    // A test that ended early may have left calls on the shared stack.
    while (recomp_stack_depth() > 0) recomp_stack_pop();

    info.name = "recorder";
    info.frame_entry = rec_entry;
    info.input_filter = rec_filter;
    info.post_frame = rec_post_frame;
    info.reset_hook = rec_reset_hook;
    recomp_install_game_info(&info);
    recomp_set_frame_observer(rec_observer);
    recomp_reset(0);
    g_seen.clear();
  }
  void TearDown() override {
    recomp_set_frame_observer(nullptr);
    recomp_set_hidden_frame(false);
    interp_bridge_set_active(0);
    io_ignored = 0;
    recomp_install_game_info(nullptr);
  }
};

TEST_F(FrameDriver, RunsEveryStepOnceInOrder) {
  recomp_stack_push("left_over_a");
  recomp_stack_push("left_over_b");
  g_cpu_state.master_clock = 5000;
  g_filter_or_bits = 0x100;  // the filter adds A on port 1
  recomp_run_frame(0x001);
  ASSERT_EQ(hooks(), (std::vector<std::string>{"filter", "entry", "observer", "post_frame"}));
  EXPECT_EQ(g_seen[1].value, 0u) << "the call stack starts every frame empty";
  EXPECT_EQ(g_seen[1].frame_counter, 0u);
  EXPECT_EQ(g_seen[2].value, 0u) << "the observer gets the counter before it moves, and WRAM";
  EXPECT_EQ(g_seen[3].frame_counter, 1u) << "the post-frame hook runs after the counter moved";
  EXPECT_EQ(console->snes.pad_word[0], 0x101) << "the filter's rewrite reaches the console";
  EXPECT_TRUE(recomp_in_frame());
  EXPECT_EQ(recomp_frame_clock()->frame_start_clock, 5000u);
  EXPECT_EQ(recomp_frame_clock()->guest_anchor, 5000u);

  g_seen.clear();
  recomp_run_frame(0);
  EXPECT_EQ(hooks(), (std::vector<std::string>{"filter", "entry", "observer", "post_frame"}));
  EXPECT_EQ(recomp_frame_counter(), 2u);
}

TEST_F(FrameDriver, RefusingInputFilterChangesNothing) {
  recomp_stack_push("outer");
  console->snes.pad_word[0] = 0x123;
  g_cpu_state.master_clock = 777;
  const RecompFrameClock clock_before = *recomp_frame_clock();
  g_filter_result = 0;
  recomp_run_frame(0x0FF);
  EXPECT_EQ(hooks(), std::vector<std::string>{"filter"});
  EXPECT_EQ(recomp_frame_counter(), 0u);
  EXPECT_FALSE(recomp_in_frame());
  EXPECT_EQ(console->snes.pad_word[0], 0x123);
  EXPECT_EQ(recomp_stack_depth(), 1);
  EXPECT_EQ(std::memcmp(&clock_before, recomp_frame_clock(), sizeof clock_before), 0);
  recomp_stack_frame_reset();
}

TEST_F(FrameDriver, AbandonedFrameStillEndsOnceAndReleasesTheLock) {
  g_entry_abort_after = 3;
  g_entry_locks = 2;
  ASSERT_EQ(host_emulation_lock_depth(), 0);
  recomp_run_frame(0);
  EXPECT_EQ(g_entry_steps, 3) << "the third step ran the countdown out";
  EXPECT_EQ(hooks(), (std::vector<std::string>{"filter", "entry", "observer", "post_frame"}));
  EXPECT_EQ(recomp_frame_counter(), 1u);
  EXPECT_EQ(host_emulation_lock_depth(), 0);
  EXPECT_EQ(interp_bridge_active(), 0u) << "the bridge's entry state is forgotten";

  // The audio thread can take the lock again.
  std::atomic<bool> took{false};
  std::thread audio([&] {
    host_emulation_lock();
    took = true;
    host_emulation_unlock();
  });
  if (!wait_until([&] { return took.load(); })) {
    audio.detach();
    FAIL() << "the emulation lock leaked across the abandoned frame";
  }
  audio.join();

  // The next frame runs whole.
  g_seen.clear();
  io_ignored = 0;
  g_entry_abort_after = 0;
  recomp_run_frame(0);
  EXPECT_EQ(hooks(), (std::vector<std::string>{"filter", "entry", "observer", "post_frame"}));
  EXPECT_EQ(recomp_frame_counter(), 2u);
}

TEST_F(FrameDriver, AbandonKeepsTheLockDepthHeldWhenTheFrameBegan) {
  g_entry_abort_after = 1;
  g_entry_locks = 3;
  // Hidden: the frame-end APU catch-up needs the lock held exactly once.
  recomp_set_hidden_frame(true);
  host_emulation_lock();
  recomp_run_frame(0);
  EXPECT_EQ(host_emulation_lock_depth(), 1);
  host_emulation_unlock();
}

TEST_F(FrameDriver, AbortCountdownOutsideAFrameIsIgnored) {
  io_ignored = 1;
  abort_countdown = 1;
  recomp_abort_countdown();  // would jump into a dead stack frame
  EXPECT_EQ(abort_countdown, 0);

  io_ignored = 0;
  abort_countdown = 5;
  recomp_abort_countdown();
  EXPECT_EQ(abort_countdown, 5) << "nothing counts down outside I/O-ignored mode";
}

TEST_F(FrameDriver, OppositeDirectionsCancel) {
  struct Case {
    int32_t input;
    uint16_t pad1, pad2;
  };
  const Case cases[] = {
      {0x0F0, 0x000, 0x000},               // all four directions of port 1
      {0x031, 0x001, 0x000},               // up + down cancel, B stays
      {0x0C0, 0x000, 0x000},               // left + right
      {0x050, 0x050, 0x000},               // up + left is a diagonal
      {0x020, 0x020, 0x000},               // down alone
      {0x0F0 << 12, 0x000, 0x000},         // port 2, all four
      {(0x030 | 0x080) << 12, 0x000, 0x080},  // port 2: up + down cancel, right stays
      {0x0C0 | (0x0C0 << 12), 0x000, 0x000},
      {0x7F000FFF, 0xF0F, 0x000},          // bits above 23 are not a port
  };
  for (const Case& c : cases) {
    recomp_run_frame(c.input);
    EXPECT_EQ(console->snes.pad_word[0], c.pad1) << std::hex << c.input;
    EXPECT_EQ(console->snes.pad_word[1], c.pad2) << std::hex << c.input;
    EXPECT_EQ(joypad_ports()->pad[0], c.pad1) << std::hex << c.input;
    EXPECT_EQ(joypad_ports()->pad[1], c.pad2) << std::hex << c.input;
  }
}

TEST_F(FrameDriver, SetPadCancelsAndCutsToTwelveBits) {
  struct Case {
    int port;
    int word;
    uint16_t seat_word;
  };
  const Case cases[] = {
      {0, 0x0F1, 0x001},
      {1, 0xF0C0, 0x000},
      {1, 0x1FFFF, 0xF0F},
      {3, 0x0A0, 0x0A0},  // a multitap seat: the joypad unit only
  };
  console->snes.pad_word[0] = console->snes.pad_word[1] = 0x555;
  for (const Case& c : cases) {
    recomp_set_pad(c.port, c.word);
    EXPECT_EQ(joypad_ports()->pad[c.port], c.seat_word) << c.port << " " << std::hex << c.word;
    if (c.port < 2) {
      EXPECT_EQ(console->snes.pad_word[c.port], c.seat_word) << c.port;
    }
  }
  EXPECT_EQ(console->snes.pad_word[1], 0xF0F) << "seat 3 does not touch the console's ports";
  recomp_set_pad(-1, 0xFFF);  // no such port: nothing
}

TEST(FrameMultitap, SettingValues) {
  struct Case {
    const char* value;
    bool understood, port1, port2;
  };
  const Case cases[] = {
      {"off", true, false, false},  {"none", true, false, false}, {"0", true, false, false},
      {"port1", true, true, false}, {"1", true, true, false},     {"port2", true, false, true},
      {"2", true, false, true},     {"both", true, true, true},   {"8", true, true, true},
      {"BOTH", false, false, false}, {"3", false, false, false},  {"port1 ", false, false, false},
      {"", false, false, false},
  };
  for (const Case& c : cases) {
    bool p1 = !c.port1, p2 = !c.port2;
    EXPECT_EQ(recomp_multitap_parse(c.value, &p1, &p2), c.understood) << '"' << c.value << '"';
    if (!c.understood) continue;
    EXPECT_EQ(p1, c.port1) << c.value;
    EXPECT_EQ(p2, c.port2) << c.value;
  }
}

TEST(FrameMultitap, ReportsWhatItSetAndRefusesTheRest) {
  testing::internal::CaptureStderr();
  recomp_multitap_apply("8");
  std::string err = testing::internal::GetCapturedStderr();
  const std::string expected = "corvelquin: multitap port1=1 port2=1 (" + std::to_string(recomp_multitap_seats()) +
                               " seats)\n";
  EXPECT_EQ(err, expected);

  const bool before1 = joypad_multitap_on_port(0), before2 = joypad_multitap_on_port(1);
  testing::internal::CaptureStderr();
  recomp_multitap_apply("four");
  recomp_multitap_apply("");
  recomp_multitap_apply(nullptr);
  err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "SNES_MULTITAP=four not understood (expected port1, port2, both, or off) \u2014 ignoring\n");
  EXPECT_EQ(joypad_multitap_on_port(0), before1);
  EXPECT_EQ(joypad_multitap_on_port(1), before2);
  recomp_multitap_apply("off");
}

// Timed APU time is the guest time since the reset, mapped exactly with its
// fraction carried, but at least 17,088 for each frame since the reset: a
// long frame and the short one after it add up to what the guest clock gave,
// not to the long one plus a whole frame.
TEST(FrameApuTarget, TimedFramesAddUpTheGuestTimeExactly) {
  struct Case {
    const char* name;
    std::vector<uint64_t> elapsed;  // guest time of each frame
    std::vector<uint64_t> targets;  // the APU clock each frame ends at
  };
  const Case cases[] = {
      {"long then short", {400000, 314736}, {19126, 34176}},   // 400000 x 17088 / 357368, then two frames' worth
      {"short then long", {300000, 414736}, {17088, 34176}},   // a short first frame still feeds a whole frame
      {"a slow guest clock", {0, 1000, 0}, {17088, 34176, 51264}},
      {"the fraction adds up", {357375, 357375, 357375}, {17088, 34176, 51265}},  // 7 cycles x 17088 / 357368 each
      {"whole frames", {357368 * 3}, {17088 * 3}},
  };
  for (const Case& c : cases) {
    RecompFrameClock clock{};
    for (size_t i = 0; i < c.elapsed.size(); ++i) {
      const uint64_t target = recomp_apu_frame_end_target(true, &clock, c.elapsed[i], 0);
      EXPECT_EQ(target, c.targets[i]) << c.name << ", frame " << i;
      clock.apu_anchor = target;
    }
  }
  // Untimed: whole frames from 0, nothing carried.
  RecompFrameClock clock{};
  EXPECT_EQ(recomp_apu_frame_end_target(false, &clock, 400000, 5), 5u * 17088);
  EXPECT_EQ(recomp_apu_frame_end_target(false, &clock, 0, 0), 0u);
  EXPECT_EQ(clock.apu_exact + clock.apu_min_clock + clock.apu_fraction, 0u);
}

TEST_F(FrameDriver, TimedFramesChainTheirApuAnchors) {
  recomp_apu_timed_mode_on();
  g_cpu_state.master_clock = 10000;
  g_entry_clock_advance = 400000;
  recomp_run_frame(0);
  const RecompFrameClock first = *recomp_frame_clock();
  EXPECT_EQ(first.apu_anchor, 0u);
  EXPECT_EQ(first.apu_target, 19126u);
  EXPECT_EQ(first.last_frame_clocks, 19126u);

  g_entry_clock_advance = 1000;
  recomp_run_frame(0);
  const RecompFrameClock second = *recomp_frame_clock();
  EXPECT_EQ(second.guest_anchor, 410000u);
  EXPECT_EQ(second.apu_anchor, 19126u) << "a frame starts where the last one ended";
  EXPECT_EQ(second.apu_target, 2u * 17088) << "two frames that ran short of two frames' guest time feed two";
}

// A hidden frame mutes the S-DSP and runs no APU at its end, but its APU
// clock moves on to the frame's end like any frame's: the next frame ahead
// maps guest time onto APU time as a plain run does.
TEST_F(FrameDriver, HiddenFramesMuteTheDspAndLeaveTheApuBehindItsClock) {
  recomp_apu_timed_mode_on();
  recomp_run_frame(0);
  const uint64_t target = recomp_frame_clock()->apu_target;
  const uint64_t cycles = console->apu.apu_cycles;
  recomp_set_hidden_frame(true);
  EXPECT_TRUE(recomp_frame_hidden());
  EXPECT_EQ(console->dsp->muted, 1);
  g_seen.clear();
  recomp_run_frame(0);
  EXPECT_EQ(hooks(), (std::vector<std::string>{"filter", "entry", "observer", "post_frame"}));
  EXPECT_EQ(recomp_frame_counter(), 2u);
  EXPECT_EQ(console->apu.apu_cycles, cycles) << "no frame-end APU catch-up";
  EXPECT_EQ(recomp_frame_clock()->apu_anchor, target);
  EXPECT_EQ(recomp_frame_clock()->apu_target, target + APU_CLOCKS_PER_FRAME);
  recomp_set_hidden_frame(false);
  EXPECT_EQ(console->dsp->muted, 0);
}

TEST_F(FrameDriver, ResetKeepsOrClearsBatteryRamByItsFlag) {
  struct Case {
    uint32_t flags;
    bool kept;
  };
  const Case cases[] = {{RECOMP_RESET_KEEP_SRAM, true}, {0, false}, {RECOMP_RESET_KEEP_SRAM | 2, true}, {2, false}};
  for (const Case& c : cases) {
    std::memset(g_sram, 0x5A, g_sram_size);
    console->wram[0x100] = 0x77;
    g_cpu_state.master_clock = 123456;
    recomp_run_frame(0);
    const uint64_t generation = recomp_state_generation();
    g_seen.clear();
    recomp_reset(c.flags);
    EXPECT_EQ(recomp_state_generation(), generation + 1);
    EXPECT_EQ(g_sram[0], c.kept ? 0x5A : 0x00) << c.flags;
    EXPECT_EQ(g_sram[g_sram_size - 1], c.kept ? 0x5A : 0x00) << c.flags;
    EXPECT_EQ(console->wram[0x100], 0) << "work RAM is cleared by the hard reset";
    EXPECT_EQ(recomp_frame_counter(), 0u);
    EXPECT_FALSE(recomp_in_frame());
    EXPECT_EQ(recomp_frame_clock()->apu_target, 0u);
    EXPECT_EQ(recomp_frame_clock()->frame_start_clock, 123456u);
    EXPECT_EQ(console->snes.master_cycles, 123456u);
    EXPECT_EQ(hooks(), std::vector<std::string>{"reset_hook"});
  }
}

TEST_F(FrameDriver, ResetPutsTheConsoleRegistersInNativeMode) {
  CpuRegs& r = console->regs;
  r.flag_e = r.flag_m = r.flag_x = r.flag_d = 1;
  r.flag_i = 0;
  r.s = 0x0123;
  r.d = 0x4000;
  r.a = 0xBEEF;
  r.flag_c = 1;
  recomp_cpu_reset_registers();
  EXPECT_EQ(r.flag_e, 0);
  EXPECT_EQ(r.flag_m, 0);
  EXPECT_EQ(r.flag_x, 0);
  EXPECT_EQ(r.flag_d, 0);
  EXPECT_EQ(r.flag_i, 1);
  EXPECT_EQ(r.s, 0x01FF);
  EXPECT_EQ(r.d, 0);
  EXPECT_EQ(r.a, 0xBEEF) << "nothing else changes";
  EXPECT_EQ(r.flag_c, 1);
}

TEST(FrameSettings, OutputRateTakesOnlyItsRange) {
  struct Case {
    uint32_t hz;
    double rate;
  };
  const Case cases[] = {{7999, 44100}, {8000, 8000}, {48000, 48000}, {192000, 192000}, {192001, 44100}, {0, 44100}};
  for (const Case& c : cases) {
    recomp_output_rate_set(44100);
    recomp_output_rate_set(c.hz);
    EXPECT_EQ(recomp_output_rate_get(), c.rate) << c.hz;
  }
  recomp_output_rate_set(32040);
}

size_t extra_bytes(void) { return 64; }

TEST(FrameSettings, InstallClearsTheExtraStateHookAndNamesTheGame) {
  GameInfo info{};
  info.frame_entry = rec_entry;
  recomp_set_extra_state_hook(extra_bytes);
  recomp_install_game_info(&info);
  EXPECT_EQ(recomp_extra_state_hook(), nullptr);
  EXPECT_STREQ(recomp_game_name(), "unknown");
  info.name = "quest";
  EXPECT_STREQ(recomp_game_name(), "quest");
  recomp_install_game_info(nullptr);
  EXPECT_STREQ(recomp_game_name(), "unknown");
}

TEST_F(FrameDriver, InstallWiresTheCrashReporter) {
  g_cpu_state.a = 0x1234;
  g_cpu_state.flag_e = 1;
  g_cpu_state.master_clock = 99;
  recomp_run_frame(0);
  const CrashSources* src = crash_sources();
  CrashCpuRegs regs;
  crash_read_cpu(&regs);
  EXPECT_EQ(regs.a, 0x1234);
  EXPECT_EQ(regs.emulation, 1);
  EXPECT_EQ(src->frame(), 1);
  EXPECT_EQ(src->main_cycles(), 99u);
  EXPECT_EQ(src->wram, WRAM);
  recomp_stack_push("crashing_routine");
  EXPECT_STREQ(crash_recomp_current(), "crashing_routine");
  EXPECT_EQ(crash_recomp_depth(), 1);
  recomp_stack_pop();
}

#ifndef NDEBUG
TEST(FrameDriverDeathTest, NoFrameBeforeTheInstall) {
  recomp_install_game_info(nullptr);
  EXPECT_DEATH(recomp_run_frame(0), "before recomp_install_game_info");
}
#endif

}  // namespace

}  // namespace frame_driver_test
