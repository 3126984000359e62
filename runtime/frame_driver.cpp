// The frame driver: one guest frame per recomp_run_frame, the runtime's
// console reset, and the settings the host uses around a frame.
#include "runtime/frame_driver.h"

#include <cassert>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/apustats.h"
#include "base/crash_context.h"
#include "base/emu_lock.h"
#include "core/apu/apu.h"
#include "core/apu/dsp.h"
#include "core/joypad/joypad.h"
#include "core/ppu/ppu.h"
#include "core/snes.h"
#include "runtime/apu_sync.h"
#include "runtime/call_stack.h"
#include "runtime/frame_trace.h"
#include "runtime/guest_bus.h"
#include "runtime/host_link.h"
#include "runtime/interp_bridge.h"
#include "runtime/tier2_coverage.h"

namespace {

constexpr uint32_t kPadBits = 0xFFF;     // one port's 12-bit pad word
constexpr uint32_t kUpDown = 0x030;      // bits 4 and 5
constexpr uint32_t kLeftRight = 0x0C0;   // bits 6 and 7
constexpr uint32_t kMinOutputRateHz = 8000;
constexpr uint32_t kMaxOutputRateHz = 192000;

uint32_t g_frame_counter;        // frames run since the last reset
uint64_t g_state_generation;     // +1 per reset and per successful state load
uint64_t g_console_limit = ~uint64_t(0);  // master cycle the console stops at; ~0 = none
uint8_t g_frame_hidden;          // the coming frames are hidden run-ahead frames
uint8_t g_frame_clock_anchored;  // a frame anchored the APU clock since the last reset
RecompFrameClock g_clock;
RecompFrameObserver g_frame_observer;
RecompExtraStateHook g_extra_state_hook;
double g_output_rate_hz = 32040.0;
bool g_multitap_read;            // SNES_MULTITAP is read at the first frame of the process

// The long jump back into the running frame. Armed only while the frame
// entry runs, so an abort outside it cannot jump into a dead stack frame.
std::jmp_buf g_frame_jump_point;
bool g_frame_jump_armed;
uint32_t g_stray_aborts;  // aborts that ran out with no frame entry running

uint32_t cancel_opposite_directions(uint32_t pad) {
  if ((pad & kUpDown) == kUpDown) pad &= ~kUpDown;
  if ((pad & kLeftRight) == kLeftRight) pad &= ~kLeftRight;
  return pad;
}

bool is_power_of_two(uint32_t n) { return n && !(n & (n - 1)); }

// Step 7 of a frame. Kept apart so the jump buffer's frame holds nothing but
// the lock depth, which never changes after setjmp.
void run_frame_entry(const GameInfo* info) {
  const int32_t lock_depth = host_emulation_lock_depth();
  if (setjmp(g_frame_jump_point) == 0) {
    g_frame_jump_armed = true;
    info->frame_entry();
    g_frame_jump_armed = false;
    return;
  }
  // Abandoned: nothing between the entry and the jump ran its exit path.
  interp_bridge_abandon_reset();
  while (host_emulation_lock_depth() > lock_depth) host_emulation_unlock();
  assert(host_emulation_lock_depth() == lock_depth);
}

// The APU clock at the frame's end; in timed mode it becomes the next
// frame's anchor.
uint64_t end_apu_frame(void) {
  const bool timed = recomp_apu_timed_mode();
  const uint64_t now = g_cpu_state.master_clock;
  const uint64_t elapsed = now > g_clock.guest_anchor ? now - g_clock.guest_anchor : 0;
  const uint64_t target = recomp_apu_frame_end_target(timed, &g_clock, elapsed, g_frame_counter);
  if (timed) {
    g_clock.apu_target = target;
    g_clock.last_frame_clocks = target - g_clock.apu_anchor;
  }
  return target;
}

// Step 12: the APU runs up to the frame's end, under the emulation lock
// (released between catch-up steps).
void catch_up_apu(void) {
  host_emulation_lock();
  apustats_set_context(1);
  const Apu* apu = g_snes ? g_snes->apu : nullptr;
  const uint64_t cycles_before = apu ? apu->apu_cycles : 0;
  const uint64_t target = end_apu_frame();
  const bool reached = recomp_apu_run_to(target);
  const uint64_t cycles_after = apu ? apu->apu_cycles : 0;
  apustats_add_apu_cycles(true, cycles_after - cycles_before);
  apustats_set_context(0);
  if (!reached) std::fputs("[apu] frame-boundary guest-clock sync timed out\n", stderr);
  host_emulation_unlock();
}

// CORVELQUIN_FPS (on when it exists, even empty): frames per wall-clock second.
void count_fps(void) {
  static const bool on = std::getenv("CORVELQUIN_FPS") != nullptr;
  if (!on) return;
  static bool seen;
  static std::time_t last_second;
  static int frames;
  ++frames;
  const std::time_t now = std::time(nullptr);
  if (!seen) {
    seen = true;
    last_second = now;
    return;
  }
  if (now == last_second) return;
  std::fprintf(stderr, "[fps] %d fps (frame=%d)\n", frames, int(g_frame_counter));
  frames = 0;
  last_second = now;
}

// Crash reporter readers: plain loads only (they run in signal handlers).
void crash_cpu_regs(CrashCpuRegs* out) {
  const CpuState& c = g_cpu_state;
  out->a = c.a;
  out->x = c.x;
  out->y = c.y;
  out->s = c.s;
  out->d = c.d;
  out->db = c.db;
  out->pb = c.pb;
  out->p = c.p;
  out->m_flag = c.flag_m;
  out->x_flag = c.flag_x;
  out->emulation = c.flag_e;
}
int32_t crash_frame(void) { return int32_t(g_frame_counter); }
uint64_t crash_main_cycles(void) { return g_cpu_state.master_clock; }

}  // namespace

RecompFrameClock* recomp_frame_clock(void) { return &g_clock; }

uint64_t recomp_apu_frame_end_target(bool timed, RecompFrameClock* clock, uint64_t elapsed, uint32_t frame_counter) {
  if (!timed) return uint64_t(frame_counter) * APU_CLOCKS_PER_FRAME;
  clock->apu_exact += recomp_apu_clocks_for(elapsed, &clock->apu_fraction);
  clock->apu_min_clock += APU_CLOCKS_PER_FRAME;
  uint64_t target = clock->apu_exact > clock->apu_min_clock ? clock->apu_exact : clock->apu_min_clock;
  if (target < clock->apu_anchor) target = clock->apu_anchor;  // the APU clock never goes back
  return target;
}

void recomp_run_frame(int32_t input) {
  const GameInfo* info = recomp_game_info();
  assert(info && info->frame_entry && "recomp_run_frame before recomp_install_game_info");
  assert(!g_frame_jump_armed && "recomp_run_frame inside a frame entry");

  // 1. The game side sees the input first and may refuse the whole frame.
  int word = input;
  if (info->input_filter && !info->input_filter(&word)) return;

  // 2. Opposite directions cancel on each port.
  const uint32_t in = uint32_t(word);
  const uint16_t pad1 = uint16_t(cancel_opposite_directions(in & kPadBits));
  const uint16_t pad2 = uint16_t(cancel_opposite_directions((in >> 12) & kPadBits));

  // 3. The multitap setting, once per process.
  if (!g_multitap_read) {
    g_multitap_read = true;
    recomp_multitap_apply(std::getenv("SNES_MULTITAP"));
  }

  // 4. Pad words to the console and the joypad unit.
  if (g_snes) {
    g_snes->pad_word[0] = pad1;
    g_snes->pad_word[1] = pad2;
  }
  joypad_set_pad(0, pad1);
  joypad_set_pad(1, pad2);

  // 5. Anchor the frame on the guest clock; APU time follows it from here.
  const uint64_t start = g_cpu_state.master_clock;
  g_clock.frame_start_clock = start;
  g_clock.guest_anchor = start;
  g_clock.apu_anchor = g_clock.apu_target;
  g_frame_clock_anchored = 1;

  // 6-7. The guest frame, which may be abandoned part way.
  recomp_stack_frame_reset();
  run_frame_entry(info);
  g_console_limit = ~uint64_t(0);  // also when the frame was abandoned part way

  // 8-11. An abandoned frame goes on from here too.
  if (g_frame_observer) g_frame_observer(g_frame_counter, WRAM);
  frame_traces_run();
  ++g_frame_counter;
  tier2_frame_tick();

  // 12-13. Hidden run-ahead frames leave the APU and the mods alone. Their
  // APU clock still moves on to the frame's end, so the next frame ahead
  // maps guest time onto APU time as a plain run does; the APU itself
  // catches up when the guest next reaches its ports.
  if (!g_frame_hidden)
    catch_up_apu();
  else
    end_apu_frame();
  if (!g_frame_hidden && g_recomp_host_hooks.mods_frame_tick) g_recomp_host_hooks.mods_frame_tick();

  // 14-15.
  count_fps();
  if (info->post_frame) info->post_frame();
}

extern "C" void recomp_abort_countdown(void) {
  if (!io_ignored) return;
  const int32_t before = abort_countdown;
  abort_countdown = int32_t(uint32_t(before) - 1u);  // wraps instead of overflowing
  if (before != 1) return;
  if (!g_frame_jump_armed) {
    ++g_stray_aborts;
    if (is_power_of_two(g_stray_aborts))
      std::fprintf(stderr, "[frame] abort countdown ran out outside a frame entry; ignored (%u times)\n",
                   g_stray_aborts);
    return;
  }
  g_frame_jump_armed = false;
  std::longjmp(g_frame_jump_point, 1);
}

void recomp_reset(uint32_t flags) {
  g_state_generation += 1;
  g_frame_counter = 0;
  g_frame_clock_anchored = 0;

  const uint64_t now = g_cpu_state.master_clock;
  g_clock = RecompFrameClock{};
  g_clock.frame_start_clock = now;
  recomp_apu_sync_reset(now);
  recomp_io_counters_reset();

  if (g_recomp_host_hooks.stop_voices) g_recomp_host_hooks.stop_voices();
  recomp_dram_refresh_set(0, now);
  if (g_snes) {
    snes_reset(g_snes, true);
    g_snes->master_cycles = now;
  }
  recomp_cpu_reset_registers();
  interp_bridge_clear_stopped();  // reset is the only way out of STP
  if (g_ppu) ppu_reset(g_ppu);
  if (!(flags & RECOMP_RESET_KEEP_SRAM) && g_sram && g_sram_size) std::memset(g_sram, 0, g_sram_size);

  if (g_recomp_host_hooks.audio_restart) {
    host_emulation_lock();  // the audio thread reads the output state
    g_recomp_host_hooks.audio_restart();
    host_emulation_unlock();
  }

  const GameInfo* info = recomp_game_info();
  if (info && info->reset_hook) info->reset_hook();
}

void recomp_cpu_reset_registers(void) {
  CpuRegs* r = g_cpu_regs;
  if (!r) return;
  r->flag_e = 0;
  r->s = 0x01FF;
  r->d = 0x0000;
  r->flag_m = 0;
  r->flag_x = 0;
  r->flag_d = 0;
  r->flag_i = 1;
}

const char* recomp_game_name(void) {
  const GameInfo* info = recomp_game_info();
  return info && info->name ? info->name : "unknown";
}

void recomp_set_pad(int port, int word) {
  if (port < 0) return;
  const uint16_t pad = uint16_t(cancel_opposite_directions(uint32_t(word) & kPadBits));
  joypad_set_pad(uint32_t(port), pad);
  if (port < 2 && g_snes) g_snes->pad_word[port] = pad;
}

int recomp_multitap_seats(void) { return int(joypad_seat_count()); }

bool recomp_multitap_parse(const char* value, bool* port1, bool* port2) {
  struct Setting {
    const char* text;
    bool port1, port2;
  };
  static const Setting kSettings[] = {
      {"off", false, false},  {"none", false, false}, {"0", false, false}, {"port1", true, false},
      {"1", true, false},     {"port2", false, true}, {"2", false, true},  {"both", true, true},
      {"8", true, true},
  };
  if (!value) return false;
  for (const Setting& s : kSettings) {
    if (std::strcmp(value, s.text) != 0) continue;
    *port1 = s.port1;
    *port2 = s.port2;
    return true;
  }
  return false;
}

void recomp_multitap_apply(const char* value) {
  if (!value || !*value) return;
  bool port1 = false, port2 = false;
  if (!recomp_multitap_parse(value, &port1, &port2)) {
    std::fprintf(stderr, "SNES_MULTITAP=%s not understood (expected port1, port2, both, or off) \u2014 ignoring\n",
                 value);
    return;
  }
  joypad_set_multitap(0, port1);
  joypad_set_multitap(1, port2);
  std::fprintf(stderr, "corvelquin: multitap port1=%d port2=%d (%d seats)\n", int(port1), int(port2),
               int(joypad_seat_count()));
}

void recomp_set_hidden_frame(bool hidden) {
  g_frame_hidden = hidden ? 1 : 0;
  recomp_suppress_deferred_hook(g_frame_hidden != 0);
  if (!g_snes || !g_snes->apu) return;
  host_emulation_lock();  // the audio thread reads the S-DSP
  dsp_set_muted(g_snes->apu->dsp, g_frame_hidden);
  host_emulation_unlock();
}

bool recomp_frame_hidden(void) { return g_frame_hidden != 0; }

void recomp_output_rate_set(uint32_t hz) {
  if (hz >= kMinOutputRateHz && hz <= kMaxOutputRateHz) g_output_rate_hz = double(hz);
}

double recomp_output_rate_get(void) { return g_output_rate_hz; }

void recomp_set_extra_state_hook(RecompExtraStateHook hook) { g_extra_state_hook = hook; }
RecompExtraStateHook recomp_extra_state_hook(void) { return g_extra_state_hook; }

uint64_t recomp_state_generation(void) { return g_state_generation; }
void recomp_state_generation_bump(void) { g_state_generation += 1; }
void recomp_state_generation_set(uint64_t generation) { g_state_generation = generation; }

uint32_t recomp_frame_counter(void) { return g_frame_counter; }
void recomp_set_frame_counter(uint32_t frames) { g_frame_counter = frames; }
bool recomp_in_frame(void) { return g_frame_clock_anchored != 0; }
void recomp_set_in_frame(bool anchored) { g_frame_clock_anchored = anchored ? 1 : 0; }

void recomp_set_frame_observer(RecompFrameObserver observer) { g_frame_observer = observer; }

void recomp_frame_wire_crash_sources(void) {
  CrashSources* src = crash_sources();
  src->cpu_regs = crash_cpu_regs;
  src->wram = WRAM;
  src->wram_size = WRAM_SIZE;
  src->frame = crash_frame;
  src->main_cycles = crash_main_cycles;
}

void recomp_set_console_limit(uint64_t limit) { g_console_limit = limit; }

void recomp_console_catch_up(uint64_t clock) {
  if (g_snes) snes_catch_up(g_snes, clock < g_console_limit ? clock : g_console_limit);
}
