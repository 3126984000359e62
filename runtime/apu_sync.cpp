#include "runtime/apu_sync.h"

#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/apustats.h"
#include "base/emu_lock.h"
#include "core/apu/apu.h"
#include "core/apu/dsp.h"
#include "core/snes.h"
#include "platform/clock.h"
#include "runtime/frame_driver.h"
#include "runtime/game_side.h"
#include "runtime/guest_bus.h"
#include "runtime/host_link.h"
#include "runtime/interp_bridge.h"

namespace {

constexpr uint64_t kRunToBudget = 1031488;  // APU clocks after the first step: 1,048,576 in all
constexpr uint64_t kLastFramePosition = MASTER_CYCLES_PER_FRAME - 1;
constexpr uint64_t kConsumerQuietMs = 250;  // the audio device counts as stalled after this
constexpr uint64_t kCatchUpMaxMs = 32;      // wall-clock time one untimed sync makes up at most
constexpr uint64_t kApuCyclesPerMs = 1024;

bool g_timed_mode;  // set once by the host; never cleared

// Untimed sync: port traffic turned into APU time.
uint64_t g_touch_anchor;  // master_clock at the last untimed sync
uint64_t g_last_counted;  // apu_port_access_count at the last untimed sync

// Untimed sync: the audio consumer's progress, in milliseconds.
uint32_t g_seen_reads;        // the S-DSP ring's read counter when last looked at
uint64_t g_reads_changed_ms;  // when that counter last moved
uint64_t g_catch_up_ms;       // the last wall-clock catch-up; 0 before the first

RecompTickSource g_tick_source;

uint64_t now_ms(void) { return g_tick_source ? g_tick_source() : platform_monotonic_ms(); }

// APU clocks for a stretch of guest time, rounded down, without overflow.
uint64_t apu_clocks_for(uint64_t master_cycles) {
  uint64_t fraction = 0;
  return recomp_apu_clocks_for(master_cycles, &fraction);
}

// CORVELQUIN_APU_TOUCH_CYCLES / 256: APU time per port access relative to
// the default; unset, empty, non-positive or unreadable values give 1.
double touch_scale(void) {
  static const double scale = [] {
    const char* v = std::getenv("CORVELQUIN_APU_TOUCH_CYCLES");
    if (!v || !*v) return 1.0;
    const double s = std::strtod(v, nullptr) / 256.0;
    return std::isfinite(s) && s > 0 ? s : 1.0;
  }();
  return scale;
}

Apu* console_apu(void) { return g_snes ? g_snes->apu : nullptr; }

void charge_port_traffic(Snes* s) {
  const uint64_t counted = recomp_apu_port_access_count();
  const uint64_t delta = counted >= g_last_counted ? counted - g_last_counted : 0;
  s->apu_cycles_owed += std::trunc(double(delta) * touch_scale()) * 2.0 / 7.0;
  g_last_counted = counted;
  g_touch_anchor = g_cpu_state.master_clock;
}

void charge_wall_clock(Snes* s) {
  const uint64_t now = now_ms();
  if (g_recomp_host_hooks.runahead_active && g_recomp_host_hooks.runahead_active()) {
    g_catch_up_ms = now;
    apustats_note_sync(true, 0);
    return;
  }
  const Dsp* dsp = s->apu ? s->apu->dsp : nullptr;
  const uint32_t reads = dsp ? dsp->ring_read : 0;
  if (reads != g_seen_reads) {
    g_seen_reads = reads;
    g_reads_changed_ms = now;
  }
  const uint64_t quiet = now > g_reads_changed_ms ? now - g_reads_changed_ms : 0;
  if (quiet < kConsumerQuietMs) {
    g_catch_up_ms = now;
    apustats_note_sync(true, 0);
    return;
  }
  // Nobody drains the ring (no audio device, or a stalled one): keep the APU
  // moving at about real time so the guest's handshakes still complete.
  uint64_t cycles = 0;
  if (g_catch_up_ms != 0) {
    const uint64_t ms = now > g_catch_up_ms ? now - g_catch_up_ms : 0;
    cycles = (ms < kCatchUpMaxMs ? ms : kCatchUpMaxMs) * kApuCyclesPerMs;
  }
  s->apu_cycles_owed += double(cycles);
  g_catch_up_ms = now;
  apustats_note_sync(false, cycles);
}

}  // namespace

void recomp_apu_timed_mode_on(void) { g_timed_mode = true; }
bool recomp_apu_timed_mode(void) { return g_timed_mode; }

uint64_t recomp_apu_clocks_for(uint64_t master_cycles, uint64_t* fraction) {
  const uint64_t part = master_cycles % MASTER_CYCLES_PER_FRAME * APU_CLOCKS_PER_FRAME + *fraction % MASTER_CYCLES_PER_FRAME;
  *fraction = part % MASTER_CYCLES_PER_FRAME;
  return master_cycles / MASTER_CYCLES_PER_FRAME * APU_CLOCKS_PER_FRAME + part / MASTER_CYCLES_PER_FRAME;
}

uint64_t recomp_apu_target_clock_for(bool timed, const RecompFrameClock* clock, uint32_t frame_counter,
                                     uint64_t master_clock) {
  if (timed) {
    // The APU runs from the frame's APU start at the guest's pace, up to
    // where the frame would end now: the greater of the exact clock and the
    // frames' minimum. A frame whose start the minimum set ahead of the exact
    // clock (the short first frame after a reset, frames a DMA held) so
    // moves from its first cycle on, and the frame's end target is never
    // passed.
    const uint64_t elapsed = master_clock > clock->guest_anchor ? master_clock - clock->guest_anchor : 0;
    uint64_t fraction = clock->apu_fraction;
    const uint64_t part = recomp_apu_clocks_for(elapsed, &fraction);
    const uint64_t exact = clock->apu_exact + part;
    const uint64_t minimum = clock->apu_min_clock + APU_CLOCKS_PER_FRAME;
    uint64_t end_now = exact > minimum ? exact : minimum;
    if (end_now < clock->apu_anchor) end_now = clock->apu_anchor;
    const uint64_t paced = clock->apu_anchor + part;
    return paced < end_now ? paced : end_now;
  }
  // Untimed: whole frames, plus the position within the current one.
  uint64_t into = master_clock >= clock->frame_start_clock ? master_clock - clock->frame_start_clock : kLastFramePosition;
  if (into > kLastFramePosition) into = kLastFramePosition;
  return uint64_t(frame_counter) * APU_CLOCKS_PER_FRAME + apu_clocks_for(into);
}

uint64_t recomp_apu_target_clock(void) {
  return recomp_apu_target_clock_for(g_timed_mode, recomp_frame_clock(), recomp_frame_counter(),
                                     g_cpu_state.master_clock);
}

bool recomp_apu_run_to(uint64_t target) {
  // Releasing at a deeper nesting would not free the mutex at all.
  assert(host_emulation_lock_depth() == 1 && "recomp_apu_run_to needs the emulation lock held exactly once");
  Apu* apu = console_apu();
  if (!apu) return true;
  bool reached = apu_run_to_clock(apu, target, APU_CLOCKS_PER_FRAME);
  uint64_t budget = kRunToBudget;
  while (!reached && budget > 0) {
    host_emulation_unlock();  // the audio thread may drain the ring here
    host_emulation_lock();
    const uint64_t step = budget < APU_CLOCKS_PER_FRAME ? budget : APU_CLOCKS_PER_FRAME;
    budget -= step;
    reached = apu_run_to_clock(apu, target, uint32_t(step));
  }
  return reached;
}

void recomp_apu_sync_cpu_port(void) {
  if (!recomp_in_frame()) {
    recomp_apu_clock_sync();
    if (g_snes) snes_run_apu_pending(g_snes);
    return;
  }
  const Apu* apu = console_apu();
  apustats_set_context(1);
  const uint64_t before = apu ? apu->apu_cycles : 0;
  const bool reached = recomp_apu_run_to(recomp_apu_target_clock());
  apustats_add_apu_cycles(false, (apu ? apu->apu_cycles : 0) - before);
  apustats_set_context(0);
  if (!reached) std::fputs("[apu] CPU-port guest-clock sync timed out\n", stderr);
}

void recomp_apu_clock_sync(void) {
  Snes* s = g_snes;
  if (!s || interp_bridge_active()) return;
  charge_port_traffic(s);
  charge_wall_clock(s);
}

void recomp_apu_port_write(uint16_t address, uint8_t value) {
  if (io_ignored) return;
  recomp_apu_port_write_admitted(address, value);
}

void recomp_apu_port_write_admitted(uint16_t address, uint8_t value) {
  bool swallowed = false;
  for (uint32_t i = 0; i < recomp_apu_write_hook_count && i < RECOMP_APU_HOOK_SLOTS; ++i) {
    const ApuPortWriteHook hook = recomp_apu_write_hook_table[i];
    if (hook && hook(address, value)) swallowed = true;  // the count is read again after each call
  }
  if (swallowed) return;

  const uint8_t port = address & 3;
  host_emulation_lock();
  const bool anchored = recomp_in_frame();
  if (!anchored) {
    recomp_apu_clock_sync();
    if (g_snes) snes_run_apu_pending(g_snes);
  }
  apustats_cpu_port_write_request(port, value);
  if (Apu* apu = console_apu()) {
    if (anchored) {
      const uint64_t stamp = recomp_apu_target_clock();
      // A full queue drains one APU cycle at a time until a slot frees.
      while (!apu_queue_port_write(apu, port, value, stamp)) apu_cycle(apu);
    } else {
      apu_write_port_now(apu, port, value);
    }
  }
  host_emulation_unlock();
}

uint8_t recomp_apu_port_read(Snes* s, uint8_t b_address) {
  const uint8_t port = b_address & 3;
  host_emulation_lock();
  recomp_apu_sync_cpu_port();
  uint8_t value = s->apu ? s->apu->out_ports[port] : 0;
  value = recomp_apu_port_read_hooks(uint16_t(0x2100 | b_address), value);
  apustats_cpu_port_read(port, value);
  host_emulation_unlock();
  return value;
}

uint8_t recomp_apu_port_read_hooks(uint16_t address, uint8_t byte) {
  if (io_ignored) return byte;
  uint8_t copy = byte;
  for (uint32_t i = 0; i < recomp_apu_read_hook_count && i < RECOMP_APU_HOOK_SLOTS; ++i) {
    const ApuPortReadHook hook = recomp_apu_read_hook_table[i];
    if (hook && hook(address, &copy)) break;
  }
  return copy;
}

double recomp_apu_frame_ratio(void) {
  const uint64_t clocks = recomp_frame_clock()->last_frame_clocks;
  return g_timed_mode && clocks ? double(clocks) / APU_CLOCKS_PER_FRAME : 1.0;
}

void recomp_apu_sync_reset(uint64_t master_clock) {
  g_touch_anchor = master_clock;
  g_last_counted = 0;
  g_seen_reads = 0;
  g_reads_changed_ms = 0;
  g_catch_up_ms = 0;
}

void recomp_apu_touch_get(uint64_t* last_counted, uint64_t* touch_anchor) {
  if (last_counted) *last_counted = g_last_counted;
  if (touch_anchor) *touch_anchor = g_touch_anchor;
}

void recomp_apu_touch_set(uint64_t last_counted, uint64_t touch_anchor) {
  g_last_counted = last_counted;
  g_touch_anchor = touch_anchor;
}

void recomp_apu_set_tick_source(RecompTickSource source) { g_tick_source = source; }
