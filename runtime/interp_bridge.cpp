// Interpreter bridge: the step loop, its bus callbacks, bounces into
// translated bodies, APU time, the entry bookkeeping and the "SRBI" record.
#include "runtime/interp_bridge.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/emu_lock.h"
#include "core/cart/cart.h"
#include "core/cpu/cpu.h"
#include "core/cpu/cpu_core.h"
#include "core/chips/cx4/cx4.h"
#include "core/chips/sa1/sa1.h"
#include "core/snes.h"
#include "core/chips/superfx/superfx.h"
#include "runtime/apu_sync.h"
#include "runtime/bridge_diag.h"
#include "runtime/call_stack.h"
#include "runtime/dispatch.h"
#include "runtime/frame_driver.h"
#include "runtime/guest_bus.h"
#include "runtime/guest_pages.h"
#include "runtime/io_dispatch.h"
#include "runtime/tier2_coverage.h"
#include "runtime/wait_gates.h"
#include "runtime/write_log.h"

namespace {

constexpr uint32_t kPc24 = 0xFFFFFF;
constexpr uint32_t kPc23 = 0x7FFFFF;  // exit PCs, PC hooks and exclusions ignore bit 7 of the bank
constexpr uint64_t kDefaultStepCap = 2000000;
constexpr uint64_t kMinStepCap = 1000;
constexpr uint64_t kDefaultApuThreshold = 1024;  // master cycles
constexpr double kApuClocksPerMasterCycle = double(APU_CLOCKS_PER_FRAME) / MASTER_CYCLES_PER_FRAME;
constexpr uint32_t kTier2TickSteps = 16384;  // interpreted instructions between coverage ticks
constexpr uint32_t kInternalCycleCost = 6;   // master cycles of a CPU cycle without a bus access
constexpr int kPolledSlots = 64;
constexpr uint32_t kNameSlots = 4096;
constexpr uint32_t kNameProbeStride = 1615;
constexpr int kNameBytes = 20;
constexpr int kContainedBailReports = 8;
constexpr uint64_t kNoCatchUp = ~uint64_t(0);
constexpr uint64_t kRefreshUnknown = 0;          // g_refresh_at: work it out from the console at the next check
constexpr uint64_t kRefreshGapLimit = 4096;      // lines; a longer jump of the clock is no CPU time
constexpr int kAccessCatchUpRounds = 1024;       // timer IRQs an access's catch-up runs through at most

// Opcodes the loop acts on after they ran.
constexpr uint8_t kOpJsr = 0x20, kOpJsl = 0x22, kOpJsrIndexed = 0xFC;
constexpr uint8_t kOpRts = 0x60, kOpRtl = 0x6B, kOpRti = 0x40;
constexpr uint8_t kOpJmpIndirect = 0x6C, kOpJmpIndexed = 0x7C, kOpJmlIndirect = 0xDC;

// The last byte read at a polled address, one key per slot: the 24-bit
// address in bits 0-23, the byte in bits 24-31, bit 32 once the slot holds a
// read; a read that finds its own key changed nothing.
constexpr uint64_t kPolledValid = uint64_t(1) << 32;
inline uint64_t polled_key(uint32_t address, uint8_t value, bool valid) {
  return (valid ? kPolledValid : 0) | uint64_t(value) << 24 | (address & 0xFFFFFF);
}

// Guest state that travels in the "SRBI" record (the three counters it also
// carries live in g_counters).
struct Saved {
  uint64_t pending_apu;         // master cycles not yet handed to the APU
  uint64_t step_bus_cycles;     // master cycles of the current instruction's bus accesses
  uint32_t step_bus_transfers;  // bus accesses of the current instruction
  uint32_t in_instruction;      // the core runs an instruction: the callbacks count
  uint32_t resume_pc;           // where the floor resumes the main line
  uint32_t guest_waiting;       // the guest executed WAI
  uint32_t guest_stopped;       // the guest executed STP: it runs no more until a console reset
  uint64_t deadline;            // master cycle; 0 = none
  uint64_t polled[kPolledSlots];  // polled_key per slot ((a >> 8) ^ (a >> 16) ^ a) & 63
};

// A yield handed outward to an enclosing scheduler entry.
struct Unwind {
  uint8_t armed;
  uint32_t target_pc;
  int32_t depth;  // the nesting depth that consumes it
};

struct Redirect {
  uint8_t set;
  uint8_t bank;
  uint16_t pc;
};

struct NameSlot {
  char name[kNameBytes];
  uint32_t key;
  uint8_t used;
};

struct Switches {
  uint64_t step_cap;
  uint64_t apu_threshold;
  bool no_apu;         // CORVELQUIN_INTERP_NOAPU: pending APU time is dropped
  bool bounce_off;     // CORVELQUIN_LLE_BOUNCE starting with "0": scheduler modes interpret every call
  bool has_target;     // CORVELQUIN_LLE_INTERP_TARGET names a call target kept interpreted
  uint32_t target;
};

Saved g_saved;
InterpBridgeCounters g_counters;
uint32_t g_active;          // 1 while inside the bridge
uint32_t g_interp_pc;       // instruction being run; 0 outside
int32_t g_nesting;          // entries in progress
int32_t g_sched_depth;      // of those, entries in a scheduler mode
uint16_t g_owner_entry_s;   // exit S of the innermost entry, for bounce results
InterpYieldOwner g_yield_owner;
Unwind g_unwind;
Redirect g_redirect;
const char* g_entry_name;   // innermost entry's name
uint8_t g_at_poll_pc;       // the current instruction is at a registered poll PC
uint8_t g_sdd1_board;       // polled addresses include every address outside the system banks
uint64_t g_catch_up_at;     // master_clock at which the console must catch up; 0 = after every instruction
uint64_t g_hdma_at = kNoCatchUp;    // master_clock one past the next HDMA point while a channel is on; kNoCatchUp: none
uint64_t g_hdma_near = kNoCatchUp;  // g_hdma_at less the reach: an instruction starting after it may cross the point
uint8_t g_hdma_dirty = 1;           // HDMAEN ($420C) may have changed: work g_hdma_at out again
uint64_t g_refresh_at;      // master_clock at which the CPU next meets the DRAM refresh; kRefreshUnknown: work it out
uint32_t g_refresh_line;    // the line of that refresh
uint64_t g_refresh_line_start;  // master_clock at which that line began
constexpr uint32_t kNextCycleFetch = ~0u;
uint32_t g_next_cycle = kNextCycleFetch;  // address the CPU accesses next, while one is known ahead of the fetch
constexpr uint64_t kNoDma = ~uint64_t(0);
uint8_t g_in_access;        // an I/O-window access is between access_begin_at and access_done
uint64_t g_dma_from = kNoDma;  // master_clock at the start of the $420B write whose DMA the access started
const Cpu* g_step_cpu;      // the innermost entry's interpreter (its instruction in progress times the accesses)
uint8_t g_access_cost[4][128];  // master cycles per access by bank quarter and 512-byte granule
int g_access_cost_fastrom = -1; // FastROM setting the table holds; -1 = not built
uint64_t g_step_bus;        // the instruction in progress: master cycles of its bus accesses << 32 | their count
uint8_t g_progress;         // a bridge write or a changed polled value since the resume loop last looked
uint8_t g_write_reports;    // the write log or the call trace takes writes (asked again after outside code)
uint8_t g_irq_check = 1;    // IRQ sources may have moved since g_irq_seen was taken
uint8_t g_irq_seen;         // interp_bridge_irq_due at the last check
uint8_t g_entry_apu_accumulate;  // the innermost entry's apu_accumulate (its bodies charge the APU alike)
uint64_t g_tier2_steps;
int g_contained_bails;
NameSlot g_names[kNameSlots];
Switches g_switches;
bool g_switches_read;

// ---- switches -------------------------------------------------------------------

const char* env_value(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? v : nullptr;
}

void read_switches(void) {
  Switches& s = g_switches;
  s.step_cap = interp_step_cap_from(env_value("CORVELQUIN_INTERP_STEP_CAP"));
  s.apu_threshold = interp_apu_threshold_from(env_value("CORVELQUIN_LLE_APU_FLUSH_THRESH"));
  s.no_apu = env_value("CORVELQUIN_INTERP_NOAPU") != nullptr;
  const char* bounce = env_value("CORVELQUIN_LLE_BOUNCE");
  s.bounce_off = bounce && bounce[0] == '0';
  const char* target = env_value("CORVELQUIN_LLE_INTERP_TARGET");
  char* end = nullptr;
  s.target = target ? uint32_t(std::strtoul(target, &end, 16)) & kPc24 : 0;
  s.has_target = target && end != target;
  g_switches_read = true;
}

inline const Switches& switches(void) {
  if (!g_switches_read) read_switches();
  return g_switches;
}

// ---- small helpers ----------------------------------------------------------------

inline uint32_t pc_of(const Cpu* c) { return uint32_t(c->pb) << 16 | c->pc; }
inline void jump_to(Cpu* c, uint32_t pc) {
  c->pb = uint8_t(pc >> 16);
  c->pc = uint16_t(pc);
}
inline bool same_pc23(uint32_t a, uint32_t b) { return ((a ^ b) & kPc23) == 0; }

inline bool system_bank(uint8_t bank) { return !(bank & 0x40); }
inline bool io_window(uint8_t bank, uint16_t a) { return system_bank(bank) && a >= 0x2000 && a < 0x6000; }
inline bool apu_port(uint16_t a) { return (a & 0xFFC0) == 0x2140; }
// A pair that reaches MDMAEN ($420B) goes a byte at a time, each byte at
// its own cycle: the DMA starts as that byte's write ends, and the other
// byte's access falls before or after the DMA as the CPU makes it.
inline bool mdmaen_pair(uint32_t lo) { return system_bank(uint8_t(lo >> 16)) && (uint16_t(lo) & 0xFFFE) == 0x420A; }
// A 16-bit access the fast paths take: both bytes in the I/O window.
inline bool io_pair(uint32_t lo, uint32_t hi) {
  return io_window(uint8_t(lo >> 16), uint16_t(lo)) && uint16_t(lo) <= 0x5FFE && hi == lo + 1 && !mdmaen_pair(lo);
}

inline bool polled(uint8_t bank, uint16_t a, bool sdd1) {
  if (!system_bank(bank)) return sdd1;
  return a < 0x2000 || (a >= 0x2134 && a <= 0x217F) || (a >= 0x3000 && a <= 0x32FF) || a == 0x4016 || a == 0x4017 ||
         a == 0x4212;
}

inline const Cart* console_cart(void) { return g_snes ? g_snes->cart : nullptr; }
inline bool cart_is(uint8_t type) {
  const Cart* c = console_cart();
  return c && c->type == type;
}

// ---- PC lists -----------------------------------------------------------------------
//
// The loop asks before every instruction whether the PC is a hook, exit or
// poll PC, and at every call whether the target is excluded from bouncing.
// Each list is first looked up in a bit set of its PCs' slots (23 bits
// hashed), so that an instruction at none of them costs one bit test; only
// a PC whose slot is set is compared with the list itself.

constexpr uint32_t kPcSlots = 4096;

inline uint32_t pc_slot(uint32_t pc) {
  pc &= kPc23;
  return (pc ^ pc >> 12) & (kPcSlots - 1);
}

struct PcFilter {
  const void* rows;  // the list the bits were built from (rows and count)
  uint32_t count;
  uint64_t bits[kPcSlots / 64];
};

inline bool filter_has(const PcFilter& f, uint32_t pc) {
  const uint32_t slot = pc_slot(pc);
  return f.bits[slot >> 6] >> (slot & 63) & 1;
}

// Game-side lists are constant: their bits are built once per (rows, count).
template <typename Row, typename PcOf>
void filter_update(PcFilter* f, const Row* rows, uint32_t count, PcOf pc_of_row) {
  if (f->rows == rows && f->count == count) return;
  f->rows = rows;
  f->count = count;
  std::memset(f->bits, 0, sizeof f->bits);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t slot = pc_slot(pc_of_row(rows[i]));
    f->bits[slot >> 6] |= uint64_t(1) << (slot & 63);
  }
}

// Short per-entry lists (exit and poll PCs) in 64 slots.
inline uint64_t small_mask(const uint32_t* pcs, uint32_t count) {
  uint64_t mask = 0;
  for (uint32_t i = 0; i < count; ++i) mask |= uint64_t(1) << (pc_slot(pcs[i]) & 63);
  return mask;
}
inline bool mask_has(uint64_t mask, uint32_t pc) { return mask >> (pc_slot(pc) & 63) & 1; }

PcFilter g_hook_filter;
PcFilter g_exclude_filter;

// ---- console time -------------------------------------------------------------------
//
// The console runs behind the guest clock between catch-ups. Nothing sees the
// difference as long as no timer IRQ fires in the gap (the loop tests TIMEUP
// before each instruction) and nobody looks at the console: every I/O-window
// access, hook, gate, bounce and exit brings it up first, and each of them
// may change the IRQ settings, so the next instruction catches up again.
// Inline HDMA reads guest memory at its own times, so with it on the console
// catches up after every instruction.

void take_refresh(CpuState* ctx);
void hdma_point_update(void);

inline void meet_refresh(CpuState* ctx) {
  if (ctx->master_clock >= g_refresh_at) take_refresh(ctx);
}

uint32_t next_cycle_cost(void);

// HDMA held the bus while the console ran up to the CPU's clock (an
// instruction no trace followed across the point: see "HDMA inside an
// instruction" below): the CPU, meeting it between two of its cycles, waits
// for the DMA unit's clock to tick, stands still for the transfers, then
// until a whole cycle of its next cycle's speed has passed since it stopped
// (never none), and the console follows it (DRAM refresh included).
[[gnu::noinline]] void take_cpu_stall(CpuState* ctx) {
  Snes* s = g_snes;
  for (int round = 0; round < kAccessCatchUpRounds && s->cpu_stall; ++round) {
    ctx->master_clock += snes_dma_pause(ctx->master_clock, s->cpu_stall, next_cycle_cost());
    s->cpu_stall = 0;
    meet_refresh(ctx);
    recomp_console_catch_up(ctx->master_clock);
  }
  hdma_point_update();
}

void console_catch_up(uint64_t clock) {
  Snes* s = g_snes;
  if (!s) {
    g_catch_up_at = kNoCatchUp;
    return;
  }
  recomp_console_catch_up(clock);
  if (s->cpu_stall) [[unlikely]] {
    take_cpu_stall(&g_cpu_state);
    clock = g_cpu_state.master_clock;
  }
  hdma_point_update();
  g_irq_check = 1;
  // Behind after an IRQ stopped the catch-up (or at the frame's VBlank), TIMEUP already set (the timer
  // goes on matching on later lines), or HDMA inline: every instruction.
  if (!s->inline_hdma_off || s->timeup || s->master_cycles != clock) {
    g_catch_up_at = 0;
    return;
  }
  // Also where HDMA next takes the bus, so that the CPU pays for it there.
  uint32_t ahead = snes_cycles_to_irq(s);  // running exactly this many fires on the last one
  const uint32_t to_hdma = snes_cycles_to_hdma(s);
  if (to_hdma && (!ahead || to_hdma < ahead)) ahead = to_hdma;
  g_catch_up_at = ahead ? clock + ahead : kNoCatchUp;
}

inline void console_after_step(uint64_t clock) {
  if (clock >= g_catch_up_at) console_catch_up(clock);
}

// A gap that no IRQ can fall into is closed before anyone looks. A console
// left behind by an IRQ stays there until the next instruction's catch-up.
inline void console_settle(void) {
  if (g_catch_up_at != 0) {
    recomp_console_catch_up(g_cpu_state.master_clock);
    if (g_snes && g_snes->cpu_stall) take_cpu_stall(&g_cpu_state);
    g_irq_check = 1;
  }
}

// Something may have changed the timer settings: catch up after the next instruction.
inline void console_invalidate(void) { g_catch_up_at = 0; }

// ---- access cost and DRAM refresh ---------------------------------------------------------
//
// The guest bus's cost of an access is uniform within each quarter of the
// banks ($00-$3F, $40-$7F, $80-$BF, $C0-$FF) and each 512-byte granule of an
// address (its steps are at $2000, $4000, $4200, $6000 and $8000) and
// depends on the FastROM setting: a table of its answers replaces two calls
// per access. It is checked after whatever may write MEMSEL ($420D).

void build_access_costs(int fastrom) {
  for (uint32_t quarter = 0; quarter < 4; ++quarter)
    for (uint32_t granule = 0; granule < 128; ++granule)
      g_access_cost[quarter][granule] = uint8_t(recomp_bus_access_cycles(quarter << 22 | granule << 9));
  g_access_cost_fastrom = fastrom;
}

inline void check_access_costs(void) {
  const int fastrom = recomp_io_fastrom() ? 1 : 0;
  if (fastrom != g_access_cost_fastrom) build_access_costs(fastrom);
  if (fastrom != g_guest_pages.fastrom) guest_pages_recost(fastrom != 0);
}

inline uint32_t access_cost(uint32_t address) { return g_access_cost[(address >> 22) & 3][(address >> 9) & 127]; }

// The master cycles of the CPU's next cycle where it meets HDMA: the access
// it is about to make (g_next_cycle), else the next instruction's opcode
// fetch: the interpreter's next PC, or for translated code, which runs from
// ROM, its bank's ROM at $8000.
uint32_t next_cycle_cost(void) {
  check_access_costs();  // (the table is empty until an entry first builds it)
  if (g_next_cycle != kNextCycleFetch) return access_cost(g_next_cycle);
  if (g_interp_pc && g_step_cpu) return access_cost(pc_of(g_step_cpu));
  return access_cost(uint32_t(g_cpu_state.pb) << 16 | 0x8000);
}

// DRAM refresh stops the CPU for 40 master cycles in each line, from the
// first tick of the DMA unit's 8-cycle clock at or after position 536 (536
// or 540: a line of 1,364 cycles moves the grid by 4). The guest clock runs
// in step with the console's: the console stands at `hpos` at its own
// clock, so a guest time's position in its line follows, also while the
// console lags. The CPU meets the refresh when its
// clock reaches that time, in an instruction or in a DMA it started; idle
// time between entries (WAI, the floor's idle steps, translated code, which
// charges refresh its own way) meets none: every entry works the next one
// out afresh. The bridge keeps the guest bus's refresh anchor at its own
// clock whenever translated code may run, so that code charges only its own
// time.
void refresh_resync(uint64_t clock) {
  const Snes* s = g_snes;
  if (!s) {
    g_refresh_at = ~uint64_t(0);
    return;
  }
  // Walk the console's lines from its position to the clock (the short line
  // makes positions depend on the line); a console ahead of the clock counts
  // back in whole lines.
  uint32_t vpos = s->vpos;
  int64_t pos = int64_t(s->hpos) + int64_t(clock - s->master_cycles);
  bool next_frame = false;
  const auto length = [&](uint32_t line) {
    return int64_t(next_frame ? snes_next_frame_line_cycles(s, line) : snes_line_cycles(s, line));
  };
  if (pos < -int64_t(MASTER_CYCLES_PER_FRAME)) pos = pos % MASTER_CYCLES_PER_LINE + MASTER_CYCLES_PER_LINE;
  while (pos < 0) {
    vpos = vpos ? vpos - 1 : LINES_PER_FRAME - 1;
    pos += length(vpos);
  }
  for (uint32_t lines = 0; pos >= length(vpos) && lines < kRefreshGapLimit; ++lines) {
    pos -= length(vpos);
    if (++vpos == LINES_PER_FRAME) {
      vpos = 0;
      next_frame = true;
    }
  }
  if (pos >= length(vpos)) pos %= MASTER_CYCLES_PER_LINE;
  g_refresh_line_start = clock - uint64_t(pos);
  g_refresh_line = vpos;
  g_refresh_at = snes_refresh_point(g_refresh_line_start);
  if (clock > g_refresh_at) {
    g_refresh_line_start += uint64_t(length(vpos));
    g_refresh_line = vpos + 1 == LINES_PER_FRAME ? 0 : vpos + 1;
    g_refresh_at = snes_refresh_point(g_refresh_line_start);
  }
}

// The clock has reached g_refresh_at: the refresh takes its 40 cycles, and
// so does every later one the clock passes (a DMA runs through them).
[[gnu::noinline]] void take_refresh(CpuState* ctx) {
  if (g_refresh_at == kRefreshUnknown || ctx->master_clock - g_refresh_at > kRefreshGapLimit * MASTER_CYCLES_PER_LINE) {
    refresh_resync(ctx->master_clock);
    if (ctx->master_clock < g_refresh_at) return;
  }
  do {
    ctx->master_clock += DRAM_REFRESH_CYCLES;
    g_refresh_line_start += g_snes ? snes_line_cycles(g_snes, g_refresh_line) : MASTER_CYCLES_PER_LINE;
    g_refresh_line = g_refresh_line + 1 == LINES_PER_FRAME ? 0 : g_refresh_line + 1;
    g_refresh_at = snes_refresh_point(g_refresh_line_start);
  } while (ctx->master_clock >= g_refresh_at);
}

void body_trace_off(void);

// Before outside code (a translated body, a hook) runs and when an entry
// ends: the console stands at the guest clock, and translated code's own
// refresh accounting starts from here.
inline void before_foreign_code(void) {
  console_settle();
  recomp_dram_refresh_sync();
}

// Translated code, hooks and gates may have moved the clock, the refresh
// state or MEMSEL, raised an IRQ source, or set up another cartridge.
void after_foreign_code(void) {
  console_invalidate();
  g_hdma_dirty = 1;
  hdma_point_update();
  body_trace_off();
  refresh_resync(g_cpu_state.master_clock);
  if (!guest_pages_current(&g_cpu_state)) guest_pages_build(&g_cpu_state);
  check_access_costs();
  g_irq_check = 1;
  // A traced call opens and closes only as routines are entered and left,
  // which takes outside code or an entry; the write log's switch is fixed.
  g_write_reports = wlog_call_trace_active() || wlog_addr_log_on();
}

// The IRQ sources the resume loop looks at before each instruction. They
// change only when the console or a coprocessor runs, or outside code runs:
// at a catch-up, an access the page table does not answer, or anything
// after_foreign_code covers. Between those the last answer stands.
inline bool irq_due_now(void) {
  if (g_irq_check) {
    g_irq_seen = interp_bridge_irq_due();
    g_irq_check = 0;
  }
  return g_irq_seen != 0;
}

// ---- access timing ------------------------------------------------------------------
//
// An instruction's cost reaches the guest clock after it ran, but every
// access to the I/O window happens at its own cycle: the bus cycles of the
// bytes before it and the internal cycles the core counts ahead of it. For
// the access the clock moves there (a DRAM refresh on the way is taken then,
// for good), the console catches up to it through any timer IRQ in between,
// and afterwards the clock goes back to the instruction's start, plus what
// the access added (a DMA's time); the instruction's cost follows as usual.

// Master cycles from the instruction's start to the access at `address`.
inline uint64_t access_offset(uint32_t address, bool write) {
  if (!g_saved.in_instruction || !g_step_cpu) return 0;
  return (g_step_bus >> 32) + uint64_t(kInternalCycleCost) * cpu_idle_cycles_before(g_step_cpu, address, write);
}

// The rest of the way for a console that a timer IRQ stopped short of the
// clock (or the frame's limit holds).
[[gnu::noinline]] void console_through_irqs(uint64_t clock) {
  const Snes* s = g_snes;
  for (int round = 0; round < kAccessCatchUpRounds && s->master_cycles < clock; ++round) {
    const uint64_t before = s->master_cycles;
    recomp_console_catch_up(clock);
    if (s->master_cycles == before) break;  // held at the frame's limit
  }
}

// Moves the clock to the access (call before counting its own cost), brings
// the console there through any timer IRQ on the way, and returns how far
// it moved the clock; access_done moves it back.
[[gnu::always_inline]] inline uint64_t access_begin_at(CpuState* ctx, uint64_t offset, uint32_t address) {
  ctx->master_clock += offset;
  meet_refresh(ctx);
  recomp_console_catch_up(ctx->master_clock);
  const Snes* s = g_snes;
  if (s && s->master_cycles < ctx->master_clock) [[unlikely]] console_through_irqs(ctx->master_clock);
  if (s && s->cpu_stall) [[unlikely]] {
    // The access waits for the HDMA the clock ran into; the stall stays on
    // the clock (access_done takes back only the offset).
    g_next_cycle = address & kPc24;
    take_cpu_stall(ctx);
    g_next_cycle = kNextCycleFetch;
    if (s->master_cycles < ctx->master_clock) console_through_irqs(ctx->master_clock);
  }
  g_irq_check = 1;
  g_in_access = 1;
  return offset;
}

[[gnu::always_inline]] inline uint64_t access_begin(CpuState* ctx, uint32_t address, bool write) {
  return access_begin_at(ctx, access_offset(address, write), address);
}

// A general DMA the access started has moved its bytes and put the DMA
// unit's time on the clock, which stands at the write's start. The unit
// works from the write's end: on the way the DRAM refresh and HDMA's lines
// hold it too (HDMA needs no wait for the unit's clock: the unit runs on
// it), and the CPU waits for a whole number of its next cycle once, when
// the unit is done. The clock goes back to the write's start plus the
// pause (the write's own cycle comes with the instruction's cost); the
// console, at the unit's end, stays within the instruction as it does after
// any access.
[[gnu::noinline]] void settle_dma(CpuState* ctx) {
  const uint64_t from = g_dma_from;
  const uint64_t stopped = from + DMA_START_WRITE_CYCLES;
  g_dma_from = kNoDma;
  Snes* s = g_snes;
  ctx->master_clock += DMA_START_WRITE_CYCLES;
  for (int round = 0; round < kAccessCatchUpRounds; ++round) {
    meet_refresh(ctx);
    recomp_console_catch_up(ctx->master_clock);
    if (s->master_cycles < ctx->master_clock) console_through_irqs(ctx->master_clock);
    // A unit done just as an HDMA point comes keeps the bus for it (HDMA
    // acts in the master cycle that begins at its point).
    if (!s->cpu_stall && s->master_cycles == ctx->master_clock && snes_cycles_to_hdma(s) == 1)
      recomp_console_catch_up(ctx->master_clock + 1);
    if (!s->cpu_stall) break;
    ctx->master_clock += s->cpu_stall;
    s->cpu_stall = 0;
  }
  ctx->master_clock = from + snes_cpu_resume(ctx->master_clock - stopped, next_cycle_cost());
}

inline void access_done(CpuState* ctx, uint64_t offset) {
  if (g_dma_from != kNoDma) [[unlikely]] settle_dma(ctx);
  g_in_access = 0;
  ctx->master_clock -= offset;
  console_invalidate();
}

// ---- HDMA inside an instruction -----------------------------------------------------
//
// HDMA takes the bus in the master cycle that begins at its point (a visible
// line's HDMA_H_POSITION, the frame's start early in line 0) once the CPU cycle in
// progress then has ended: the CPU stops at the first boundary of its
// cycles after the point (a cycle that begins at the point goes ahead), at
// or after g_hdma_at, one past it, and the rest of the instruction follows
// the pause. An instruction that starts within reach of the point is
// traced: each access reports where it starts, after the bus cycles of the
// accesses before it and the internal cycles the core counts ahead of it
// (which stand just before it; the others end the instruction), so its
// cycle boundaries are known. Without a trace the CPU meets HDMA
// where it next looks at the console, as the console's catch-up finds it.

// An instruction that starts this close to the point may cross it: 9 CPU
// cycles of 12 master cycles (no refresh comes near a point).
constexpr uint64_t kHdmaReach = 108;

struct HdmaTrace {
  uint8_t on;    // the instruction in progress is traced
  uint8_t met;   // ... and has met its HDMA point
  uint32_t idle; // internal cycles before its latest access
  uint64_t end;  // master cycles from its start to the end of its latest access
};
HdmaTrace g_trace;

// Translated bodies trace their instructions when they asked for the flag
// (interp_body_trace_flag); g_body_trace tells them the next one is traced.
uint8_t g_bodies_trace;
uint8_t g_body_trace;

// The point stands until the console passes it or a write changes HDMAEN.
void hdma_point_update(void) {
  const Snes* s = g_snes;
  if (s && !g_hdma_dirty && s->master_cycles < g_hdma_at) return;
  g_hdma_dirty = 0;
  const uint32_t to = s ? snes_cycles_to_hdma(s) : 0;
  g_hdma_at = to ? s->master_cycles + to : kNoCatchUp;
  g_hdma_near = g_hdma_at == kNoCatchUp ? kNoCatchUp : g_hdma_at > kHdmaReach ? g_hdma_at - kHdmaReach : 0;
}

inline bool hdma_within_reach(uint64_t clock) { return clock > g_hdma_near; }

// A write in the I/O window at `a` (and the byte after it for a pair).
inline void note_hdmaen_write(uint16_t a, bool pair) {
  if (a == 0x420C || (pair && a == 0x420B)) g_hdma_dirty = 1;
}

inline void trace_begin(bool on) { g_trace = HdmaTrace{uint8_t(on), 0, 0, 0}; }

// The CPU stops at `at` with its next cycle `next` master cycles long: the
// console runs the HDMA point there and the clock takes the pause, which
// moves the rest of the instruction.
void hdma_take(CpuState* ctx, uint64_t at, uint32_t next) {
  g_trace.met = 1;
  Snes* s = g_snes;
  if (!s) return;
  recomp_console_catch_up(at);
  if (s->master_cycles < at) console_through_irqs(at);
  if (s->cpu_stall) {
    ctx->master_clock += snes_dma_pause(at, s->cpu_stall, next);
    s->cpu_stall = 0;
  }
  g_irq_check = 1;
  hdma_point_update();
}

// The first cycle boundary at or after g_hdma_at (after the point) between
// the end of the latest access (`from`, internal cycles following it 6 apart) and `limit`
// (the next access's start or the instruction's end).
uint64_t hdma_boundary(uint64_t from, uint64_t limit) {
  if (g_hdma_at <= from) return from;
  const uint64_t at = from + (g_hdma_at - from + kInternalCycleCost - 1) / kInternalCycleCost * kInternalCycleCost;
  return at < limit ? at : limit;
}

// A traced access `offset` master cycles into the instruction (pauses moved
// the clock, not the offset), `cost` long.
void hdma_meet_access(CpuState* ctx, uint64_t offset, uint32_t cost) {
  if (!g_trace.met) {
    const uint64_t start = ctx->master_clock + offset;
    if (start >= g_hdma_at) {
      const uint64_t at = hdma_boundary(ctx->master_clock + g_trace.end, start);
      hdma_take(ctx, at, at < start ? kInternalCycleCost : cost);
    }
  }
  g_trace.end = offset + cost;
}

// A traced instruction of `delta` master cycles has run: a point among its
// last internal cycles (one at its very end is the next instruction's).
void hdma_meet_end(CpuState* ctx, uint64_t delta) {
  g_trace.on = 0;
  if (g_trace.met) return;
  const uint64_t end = ctx->master_clock + delta;
  if (g_hdma_at >= end) return;
  const uint64_t at = hdma_boundary(ctx->master_clock + g_trace.end, end);
  hdma_take(ctx, at, at < end ? kInternalCycleCost : next_cycle_cost());
}

// Whether a body's next instruction is traced.
inline void body_trace_arm(const CpuState* ctx) {
  g_body_trace = g_bodies_trace && hdma_within_reach(ctx->master_clock);
  trace_begin(g_body_trace);
}

void body_trace_off(void) {
  g_body_trace = 0;
  g_trace.on = 0;
}

// ---- bus callbacks ------------------------------------------------------------------

// One access in g_step_bus (one add: the callbacks of an instruction form no
// chain of two counters).
inline uint64_t bus_charge(uint32_t cost) { return uint64_t(cost) << 32 | 1; }

inline void count_access(uint32_t address) {
  if (!g_saved.in_instruction) return;
  g_step_bus += bus_charge(access_cost(address));
}

inline void note_polled_read(void) {
  ++g_counters.polled_reads;
  if (!g_at_poll_pc) ++g_counters.polled_reads_outside;
}

inline void note_polled_value(uint32_t address, uint8_t value) {
  uint64_t& slot = g_saved.polled[((address >> 8) ^ (address >> 16) ^ address) & (kPolledSlots - 1)];
  const uint64_t key = polled_key(address, value, true);
  if (slot == key) return;
  ++g_counters.polled_changes;
  g_progress = 1;
  slot = key;
}

inline void sync_apu_port(void) {
  host_emulation_lock();
  recomp_apu_sync_cpu_port();
  host_emulation_unlock();
}

inline const GuestPage& page_of(uint32_t address) {
  return g_guest_pages.page[(address & kPc24) >> GUEST_PAGE_SHIFT];
}

[[gnu::noinline]] void fetch_direct_polled(uint32_t address, uint8_t v) {
  note_polled_read();
  note_polled_value(address, v);
}

// A read the page table answers: the byte path's bookkeeping (cost, open
// bus, polled counts) around one load. The callbacks run only
// inside cpu_step, where in_instruction is set, so the fast paths count
// without asking.
[[gnu::always_inline]] inline uint8_t fetch_direct(CpuState* ctx, const GuestPage& pg, uint32_t address) {
  const uint8_t v = pg.host[address & GUEST_PAGE_OFFSET];
  g_step_bus += bus_charge(pg.cost);
  ctx->open_bus = v;
  if (pg.flags & (GUEST_PAGE_POLLED | GUEST_PAGE_NOTED)) [[unlikely]] {
    // A noted page (work RAM on the SA-1 board) tells the cartridge the
    // address and counts as a read the table does not answer, as the byte
    // path does; such a read runs nothing, so the IRQ sources stand.
    if (pg.flags & GUEST_PAGE_NOTED) {
      *g_guest_pages.access_note = address & kPc24;
      ++g_counters.non_rom_reads;
    }
    if (pg.flags & GUEST_PAGE_POLLED) fetch_direct_polled(address, v);
  }
  return v;
}

// Reads the page table does not answer: I/O, coprocessor windows, open bus.
// The console catches up before the I/O window is seen and every IRQ source
// may have moved afterwards.
[[gnu::noinline]] uint8_t fetch_mapped(CpuState* ctx, uint32_t address) {
  g_irq_check = 1;
  ++g_counters.non_rom_reads;
  const uint8_t bank = uint8_t(address >> 16);
  const uint16_t a = uint16_t(address);
  const bool is_polled = polled(bank, a, g_sdd1_board);
  if (is_polled) note_polled_read();
  uint8_t v;
  if (io_window(bank, a)) {
    const uint64_t offset = access_begin(ctx, address, false);
    count_access(address);
    if (apu_port(a)) interp_bridge_flush_apu(ctx);
    v = recomp_bus_read8(ctx, bank, a);
    access_done(ctx, offset);
  } else {
    count_access(address);
    v = recomp_bus_read8(ctx, bank, a);
  }
  if (is_polled) note_polled_value(address, v);
  return v;
}

[[gnu::always_inline]] inline uint8_t bus_fetch(CpuState* ctx, uint32_t address) {
  const GuestPage& pg = page_of(address);
  if (pg.flags & GUEST_PAGE_READ) return fetch_direct(ctx, pg, address);
  return fetch_mapped(ctx, address);
}

// I/O-window pairs in one go (APU port pairs synchronise once).
[[gnu::noinline]] bool read_io_pair(CpuState* ctx, uint32_t lo, uint32_t hi, uint16_t* out) {
  if (!io_pair(lo, hi)) return false;
  g_irq_check = 1;
  g_counters.non_rom_reads += 2;
  const uint8_t bank = uint8_t(lo >> 16);
  const uint16_t a = uint16_t(lo);
  const uint64_t offset = access_begin(ctx, lo, false);
  count_access(lo);
  count_access(hi);
  const bool polled_lo = polled(bank, a, g_sdd1_board), polled_hi = polled(bank, uint16_t(a + 1), g_sdd1_board);
  if (polled_lo) note_polled_read();
  if (polled_hi) note_polled_read();
  if (apu_port(a) || apu_port(uint16_t(a + 1))) interp_bridge_flush_apu(ctx);
  const uint16_t v = recomp_bus_read16(ctx, bank, a);
  access_done(ctx, offset);
  if (polled_lo) note_polled_value(lo, uint8_t(v));
  if (polled_hi) note_polled_value(hi, uint8_t(v >> 8));
  *out = v;
  return true;
}

[[gnu::always_inline]] inline bool bus_read16(CpuState* ctx, uint32_t lo, uint32_t hi, uint16_t* out) {
  // Two bytes of plain memory: what the core's two one-byte reads would do.
  const GuestPage& page_lo = page_of(lo);
  const GuestPage& page_hi = page_of(hi);
  if (page_lo.flags & page_hi.flags & GUEST_PAGE_READ) {
    const uint8_t v = fetch_direct(ctx, page_lo, lo);
    *out = uint16_t(v | fetch_direct(ctx, page_hi, hi) << 8);
    return true;
  }
  return read_io_pair(ctx, lo, hi, out);  // anything else: two one-byte reads
}

[[gnu::noinline]] void write_mapped(CpuState* ctx, uint32_t address, uint8_t value) {
  g_irq_check = 1;
  const uint8_t bank = uint8_t(address >> 16);
  const uint16_t a = uint16_t(address);
  if (!io_window(bank, a)) {
    count_access(address);
    recomp_bus_write8(ctx, bank, a, value);
    return;
  }
  const uint64_t offset = access_begin(ctx, address, true);
  count_access(address);
  note_hdmaen_write(a, false);
  const bool port = apu_port(a);
  if (port) interp_bridge_flush_apu(ctx);
  recomp_bus_write8(ctx, bank, a, value);
  if (port) sync_apu_port();
  access_done(ctx, offset);
  check_access_costs();
}

// A write to plain memory that the write log or the WRAM watch sees.
[[gnu::noinline]] void write_direct_seen(CpuState* ctx, const GuestPage& pg, uint32_t address, uint8_t value) {
  guest_page_write8(ctx, pg, address, value);
}

[[gnu::always_inline]] inline void bus_write8(CpuState* ctx, uint32_t address, uint8_t value) {
  ++g_counters.write_count;
  g_progress = 1;
  const GuestPage& pg = page_of(address);
  // A noted page's write takes the byte path whole (writes are few).
  if ((pg.flags & (GUEST_PAGE_WRITE | GUEST_PAGE_NOTED)) != GUEST_PAGE_WRITE) return write_mapped(ctx, address, value);
  g_step_bus += bus_charge(pg.cost);
  address &= kPc24;
  if (g_write_reports || guest_page_watched(pg, uint16_t(address))) return write_direct_seen(ctx, pg, address, value);
  guest_page_write8<true>(ctx, pg, address, value);
}

[[gnu::noinline]] void write_io_pair(CpuState* ctx, uint32_t lo, uint32_t hi, uint16_t value) {
  g_irq_check = 1;
  const uint16_t a = uint16_t(lo);
  ++g_counters.write_count;
  g_progress = 1;
  const uint64_t offset = access_begin(ctx, lo, true);
  count_access(lo);
  count_access(hi);
  note_hdmaen_write(a, true);
  const bool port = apu_port(a) || apu_port(uint16_t(a + 1));
  if (port) interp_bridge_flush_apu(ctx);
  recomp_bus_write16(ctx, uint8_t(lo >> 16), a, value);
  if (port) sync_apu_port();
  access_done(ctx, offset);
  check_access_costs();
}

[[gnu::always_inline]] inline bool bus_write16(CpuState* ctx, uint32_t lo, uint32_t hi, uint16_t value,
                                               bool read_modify_write) {
  if (read_modify_write || !io_pair(lo, hi)) return false;  // the core writes the bytes itself
  write_io_pair(ctx, lo, hi, value);
  return true;
}

// The bus callbacks the Cpu record carries (cpu_step and the profiled steps
// call them) ...
uint8_t interp_bus_fetch(void* opaque, uint32_t address) { return bus_fetch(static_cast<CpuState*>(opaque), address); }
bool interp_bus_read(void* opaque, uint32_t lo, uint32_t hi, uint16_t* out) {
  return bus_read16(static_cast<CpuState*>(opaque), lo, hi, out);
}
void interp_bus_write(void* opaque, uint32_t address, uint8_t value) {
  bus_write8(static_cast<CpuState*>(opaque), address, value);
}
bool interp_bus_write16(void* opaque, uint32_t lo, uint32_t hi, uint16_t value, bool read_modify_write) {
  return bus_write16(static_cast<CpuState*>(opaque), lo, hi, value, read_modify_write);
}

// ... and the same bus compiled into the interpreter's instruction bodies,
// so that plain memory costs no call (bridge_step).
struct BridgeBus {
  [[gnu::always_inline]] static CpuState* state(Cpu* c) { return static_cast<CpuState*>(c->ctx); }
  [[gnu::always_inline]] static uint8_t read8(Cpu* c, uint32_t a) { return bus_fetch(state(c), a); }
  [[gnu::always_inline]] static void write8(Cpu* c, uint32_t a, uint8_t v) { bus_write8(state(c), a, v); }
  [[gnu::always_inline]] static bool read16(Cpu* c, uint32_t lo, uint32_t hi, uint16_t* out) {
    return bus_read16(state(c), lo, hi, out);
  }
  [[gnu::always_inline]] static bool write16(Cpu* c, uint32_t lo, uint32_t hi, uint16_t v, bool read_modify_write) {
    return bus_write16(state(c), lo, hi, v, read_modify_write);
  }
  // Two operand bytes of one plain page, neither polled nor noted: what two
  // fetch_direct calls do, with one look-up.
  [[gnu::always_inline]] static bool fetch16(Cpu* c, uint32_t address, uint16_t* out) {
    const GuestPage& pg = page_of(address);
    const uint32_t at = address & GUEST_PAGE_OFFSET;
    if ((pg.flags & (GUEST_PAGE_READ | GUEST_PAGE_POLLED | GUEST_PAGE_NOTED)) != GUEST_PAGE_READ ||
        at == GUEST_PAGE_OFFSET)
      return false;
    const uint8_t lo = pg.host[at], hi = pg.host[at + 1];
    g_step_bus += 2 * bus_charge(pg.cost);
    state(c)->open_bus = hi;
    *out = uint16_t(lo | hi << 8);
    return true;
  }
};

// One instruction or interrupt entry of an entry's Cpu, whose callbacks are
// the ones above.
[[gnu::noinline]] uint32_t bridge_step(Cpu* c) { return cpu_step_with<BridgeBus>(c); }

// The same bus for an instruction that may cross an HDMA point: every
// access meets the point first, and pairs of plain bytes go one at a time.
struct TraceBus {
  static void meet(Cpu* c, uint32_t address, bool write, uint32_t cost) {
    uint32_t idle = cpu_idle_cycles_before(c, address, write);
    if (idle < g_trace.idle) idle = g_trace.idle;  // code bytes after internal cycles (JSL's bank byte)
    g_trace.idle = idle;
    hdma_meet_access(BridgeBus::state(c), (g_step_bus >> 32) + uint64_t(kInternalCycleCost) * idle, cost);
  }
  static uint8_t read8(Cpu* c, uint32_t a) {
    meet(c, a, false, access_cost(a & kPc24));
    return BridgeBus::read8(c, a);
  }
  static void write8(Cpu* c, uint32_t a, uint8_t v) {
    meet(c, a, true, access_cost(a & kPc24));
    BridgeBus::write8(c, a, v);
  }
  static bool read16(Cpu* c, uint32_t lo, uint32_t hi, uint16_t* out) {
    if (!io_pair(lo, hi)) return false;
    meet(c, lo, false, access_cost(lo & kPc24) + access_cost(hi & kPc24));
    return read_io_pair(BridgeBus::state(c), lo, hi, out);
  }
  static bool write16(Cpu* c, uint32_t lo, uint32_t hi, uint16_t v, bool read_modify_write) {
    if (read_modify_write || !io_pair(lo, hi)) return false;
    meet(c, lo, true, access_cost(lo & kPc24) + access_cost(hi & kPc24));
    write_io_pair(BridgeBus::state(c), lo, hi, v);
    return true;
  }
};

[[gnu::noinline]] uint32_t traced_step(Cpu* c) {
  trace_begin(true);
  return cpu_step_with<TraceBus>(c);
}

// Near an HDMA point: whether the instruction at the CPU's PC may reach
// past it, from its opcode's longest time (its table's cycles and 3 more
// for wide data, DL and an index, each of 12 master cycles at most). An
// interrupt entry, or code the page table does not hold, is traced anyway.
[[gnu::noinline]] bool hdma_may_cross(const Cpu* c, uint64_t clock) {
  if (c->irq_wanted || c->nmi_wanted) return true;
  const uint32_t pc = pc_of(c);
  const GuestPage& pg = page_of(pc);
  if (!(pg.flags & GUEST_PAGE_READ)) return true;
  const uint32_t longest = (uint32_t(cpu_core::kCycleTable[pg.host[pc & GUEST_PAGE_OFFSET]]) + 3) * 12;
  return clock + longest > g_hdma_at;
}

// One instruction, charged as its bus accesses plus 6 master cycles for
// every CPU cycle without one; traced when it may cross an HDMA point (the
// pause it meets is on the clock, `delta` is the instruction's own time).
[[gnu::always_inline]] inline uint32_t step_instruction(Cpu* c, CpuState* ctx, uint64_t* delta) {
  const bool traced = hdma_within_reach(ctx->master_clock) && hdma_may_cross(c, ctx->master_clock);
  g_step_bus = 0;
  g_saved.in_instruction = 1;
  uint32_t cycles = traced ? traced_step(c) : bridge_step(c);
  g_saved.in_instruction = 0;
  if (cycles < 1) cycles = 1;
  g_saved.step_bus_cycles = g_step_bus >> 32;
  g_saved.step_bus_transfers = uint32_t(g_step_bus);
  const uint32_t transfers = g_saved.step_bus_transfers;
  *delta = g_saved.step_bus_cycles + uint64_t(kInternalCycleCost) * (cycles > transfers ? cycles - transfers : 0);
  if (traced) [[unlikely]] hdma_meet_end(ctx, *delta);
  return cycles;
}

// ---- events, names, yields ---------------------------------------------------------

void log_event(uint32_t from, uint32_t to, uint8_t reason, uint8_t action, uint16_t s) {
  const InterpResumeEvent event{from,
                                to,
                                int32_t(recomp_frame_counter()),
                                s,
                                reason,
                                action,
                                uint8_t(g_nesting),
                                uint8_t(g_sched_depth)};
  interp_diag_resume_event(&event);
}

// "interp@$XXXXXX", kept for the process: the call stack holds the pointer.
const char* entry_name(uint32_t pc) {
  for (uint32_t i = 0; i < kNameSlots; ++i) {
    NameSlot& slot = g_names[(i - pc * kNameProbeStride) & (kNameSlots - 1)];
    if (!slot.used) {
      slot.used = 1;
      slot.key = pc;
      std::snprintf(slot.name, sizeof slot.name, "interp@$%06X", unsigned(pc));
      return slot.name;
    }
    if (slot.key == pc) return slot.name;
  }
  return "interp@(table full)";
}

// Stores the registers, hands APU time over and leaves with 1.
int leave(InterpEntry* e) {
  interp_copy_registers_out(&e->cpu, e->ctx);
  interp_bridge_flush_apu(e->ctx);
  return 1;
}

void restart_passes(InterpEntry* e, uint32_t pc) {
  e->pass = 0;
  if (e->out_restart_pc) *e->out_restart_pc = pc;
}

int step_cap_exit(InterpEntry* e) {
  interp_diag_step_cap(e);
  if (!e->interrupt) interp_set_resume_pc(pc_of(&e->cpu), INTERP_REASON_STEP_CAP, e->cpu.s);
  interp_copy_registers_out(&e->cpu, e->ctx);
  interp_bridge_flush_apu(e->ctx);
  return 0;
}

// A jump or call target without a body, seen while coverage capture is on.
void note_gap(InterpEntry* e, uint32_t site, uint32_t target, uint8_t kind) {
  const Cpu& c = e->cpu;
  const uint8_t mxe = uint8_t(c.flag_m << 1 | c.flag_x | c.flag_e << 2);
  const int32_t record = tier2_note_site(site, target, mxe, kind, 0);
  if (record < 0) return;
  tier2_site_observed(record);
  tier2_note_ram_routine(target, site, mxe);
}

bool has_body(InterpEntry* e, uint32_t target) {
  if (!recomp_dispatch_installed()) return false;  // the floor: no translated code at all
  interp_copy_registers_out(&e->cpu, e->ctx);  // the lookup reads M and X from CpuState
  return recomp_dispatch_has_body(e->ctx, target);
}

// ---- hooks and lists ---------------------------------------------------------------

// Runs the PC hooks of pc; true when one sent the interpreter elsewhere.
bool run_pc_hooks(InterpEntry* e, uint32_t pc) {
  bool ran = false;
  g_redirect = Redirect{};
  for (uint32_t i = 0; i < e->pc_hook_count; ++i) {
    const InterpPcHook& hook = e->pc_hooks[i];
    if (!hook.fn || !same_pc23(hook.pc, pc)) continue;
    if (!ran) {
      interp_copy_registers_out(&e->cpu, e->ctx);
      before_foreign_code();
      ran = true;
    }
    hook.fn(e->ctx, pc, e->cpu.flag_m, e->cpu.flag_x);
  }
  if (!ran) return false;
  interp_copy_registers_in(e->ctx, &e->cpu);
  after_foreign_code();
  if (!g_redirect.set) return false;
  jump_to(&e->cpu, uint32_t(g_redirect.bank) << 16 | g_redirect.pc);
  g_redirect = Redirect{};
  return true;
}

bool at_exit_pc(const InterpEntry* e, uint32_t pc) {
  for (int i = 0; i < e->exit_count; ++i)
    if (same_pc23(e->exit_pcs[i], pc)) return true;
  return false;
}

bool at_poll_pc(const InterpEntry* e, uint32_t pc) {
  for (uint32_t i = 0; i < e->poll_count; ++i)
    if ((e->poll_pcs[i] & kPc24) == pc) return true;
  return false;
}

// A call target kept on the interpreter even when it has a body.
bool kept_interpreted(const InterpEntry* e, uint32_t target) {
  const Switches& sw = switches();
  if (sw.has_target && same_pc23(sw.target, target)) return true;
  if (e->exclude_count && filter_has(g_exclude_filter, target)) {
    for (uint32_t i = 0; i < e->exclude_count; ++i)
      if (same_pc23(e->exclude_pcs[i], target)) return true;
  }
  return interp_diag_target_listed(target);
}

// ---- calls ---------------------------------------------------------------------------

void continue_after_call(InterpEntry* e, uint32_t call_pc, uint8_t op, uint32_t target) {
  const uint32_t length = op == kOpJsl ? 4 : 3;
  const uint32_t next = (call_pc & 0xFF0000) | uint16_t(call_pc + length + recomp_dispatch_flags(target));
  jump_to(&e->cpu, next);
  if (e->restart_after_bounce) restart_passes(e, next);
}

// A JSR, JSR (a,X) or JSL has just run: interpret the target, or bounce it
// to its translated body. True when the entry ends with *result.
bool handle_call(InterpEntry* e, uint32_t call_pc, uint8_t op, uint16_t s_before, int* result) {
  Cpu* cpu = &e->cpu;
  CpuState* ctx = e->ctx;
  const uint32_t target = pc_of(cpu);
  const Switches& sw = switches();
  const bool interpret = (e->scheduler && sw.bounce_off) || kept_interpreted(e, target);
  if (interpret || !has_body(e, target)) {
    // has_body has run already when the target was not kept interpreted.
    if (e->tier2 && (!interpret || !has_body(e, target))) note_gap(e, call_pc, target, TIER2_SITE_CALL_GAP);
    if (e->ibr_watch)
      std::fprintf(stderr, "[ibr] call op=$%02X pc=$%06X -> $%06X (interp into target) sp=$%04X\n", unsigned(op),
                   unsigned(call_pc), unsigned(target), unsigned(cpu->s));
    return false;
  }

  if (g_saved.pending_apu >= sw.apu_threshold) interp_bridge_flush_apu(ctx);
  before_foreign_code();
  ++g_counters.bounces;
  interp_bridge_set_active(0);
  if (e->bounce_hook) e->bounce_hook(target, cpu->flag_m, cpu->flag_x);
  interp_note_edge(call_pc, target, INTERP_EDGE_AOT_CALL, op, cpu->s);
  g_interp_pc = 0;
  const int r = recomp_dispatch_call(ctx, target, op == kOpJsl ? RECOMP_CALL_JSL : RECOMP_CALL_JSR);
  interp_bridge_set_active(1);
  interp_copy_registers_in(ctx, cpu);
  after_foreign_code();
  if (e->ibr_watch)
    std::fprintf(stderr, "[ibr] call op=$%02X pc=$%06X -> $%06X sp_pre=$%04X aot_ret=%d sp_post=$%04X\n",
                 unsigned(op), unsigned(call_pc), unsigned(target), unsigned(s_before), r, unsigned(cpu->s));

  if (r == 0) {
    continue_after_call(e, call_pc, op, target);
    return false;
  }
  if (!g_unwind.armed) {
    if (r == 1 && (cpu->s <= g_owner_entry_s || e->scheduler)) {
      continue_after_call(e, call_pc, op, target);
      return false;
    }
    if (e->scheduler) {
      if (g_contained_bails < kContainedBailReports) {
        ++g_contained_bails;
        std::fprintf(stderr,
                     "[interp_bridge] yield-mode NLR exit (non-unwind) _air=%d target=$%06X frame=%d site=$%06X "
                     "sp_pre=$%04X sp=$%04X s_enter=$%04X - contained bail\n",
                     r, unsigned(target), int(recomp_frame_counter()), unsigned(call_pc), unsigned(s_before),
                     unsigned(cpu->s), unsigned(g_owner_entry_s));
      }
      leave(e);
      *result = 0;
      return true;
    }
    interp_copy_registers_out(cpu, ctx);
    *result = g_nesting < 2 ? 1 : r + 2;
    return true;
  }
  // A yield armed further in: pass it outward, or take it here.
  if (g_nesting > g_unwind.depth) {
    interp_copy_registers_out(cpu, ctx);
    *result = 1;
    return true;
  }
  const uint32_t to = g_unwind.target_pc;
  g_unwind = Unwind{};
  log_event(call_pc, to, INTERP_REASON_YIELD_UNWIND, INTERP_ACTION_UNWIND_CONSUME, cpu->s);
  interp_note_edge(call_pc, to, INTERP_EDGE_EXTERNAL, op, cpu->s);
  const InterpUnwindNote note{target, s_before, cpu->s, to, g_yield_owner.yield_pc, g_sched_depth, g_nesting};
  interp_diag_unwind_consumed(e, &note);
  jump_to(cpu, to);
  return false;
}

// ---- the step loop -------------------------------------------------------------------

// What an entry's loop decides once, before its first instruction.
struct LoopPlan {
  uint64_t step_cap;
  uint64_t apu_threshold;
  bool resume;
  bool plain_call;
  bool resume_gates;  // resume entries, when the gates are in force
  bool poll_gates;    // yield-owner entries, and plain calls nested under one, when the gates are in force
  bool rare_before;  // any duty before an instruction that most entries never have
  bool rare_after;   // coverage capture or per-step diagnostics
};

enum class Before { kStep, kLeave, kAgain };

// Everything that comes before an instruction, in its order. Without the
// rare duties (kRare false: no write-log copies, interrupt frame, PC hooks,
// poll gates, exit PCs, step hook or poll PCs) only the resume checks are
// left: the due IRQ, the deadline and the resume gates.
template <bool kRare, bool kResume>
inline Before before_step(InterpEntry* e, uint32_t pc, const LoopPlan& plan, int* result) {
  Cpu* const cpu = &e->cpu;
  CpuState* const ctx = e->ctx;
  if constexpr (kRare) {
    if (e->interrupt && !e->escaped && int(cpu->s) - int(e->exit_s) >= 3) e->escaped = 1;
    if (e->wlog_state) interp_copy_registers_out(cpu, ctx);
  }
  if (kResume && !e->first_pass && !cpu->flag_i && irq_due_now()) {
    *result = interp_bridge_yield(ctx, cpu, pc, e->mode, INTERP_REASON_IRQ_PENDING);
    return Before::kLeave;
  }
  e->first_pass = 0;
  if ((kResume || (kRare && e->escaped)) && g_saved.deadline && ctx->master_clock >= g_saved.deadline) {
    interp_set_resume_pc(pc, INTERP_REASON_DEADLINE, cpu->s);
    *result = leave(e);
    return Before::kLeave;
  }
  if (kResume && plan.resume_gates && wait_gates_resume(e, result))
    return *result == INTERP_REPLAY_STOPPED ? Before::kAgain : Before::kLeave;
  if constexpr (kRare) {
    if (e->pc_hook_count && filter_has(g_hook_filter, pc) && run_pc_hooks(e, pc)) {
      if (++e->pass >= plan.step_cap) {
        *result = step_cap_exit(e);
        return Before::kLeave;
      }
      return Before::kAgain;
    }
    if (plan.poll_gates && wait_gates_poll(e, result)) return Before::kLeave;
    if (e->exit_count && mask_has(e->exit_mask, pc) && at_exit_pc(e, pc)) {
      interp_copy_registers_out(cpu, ctx);
      interp_bridge_flush_apu(ctx);
      if (recomp_dispatch_has_body(ctx, pc)) {
        before_foreign_code();
        recomp_dispatch_call(ctx, pc, RECOMP_CALL_NONE);
      }
      *result = 1;
      return Before::kLeave;
    }
    if (e->step_hook) {
      interp_copy_registers_out(cpu, ctx);  // the hook sees the registers in CpuState
      before_foreign_code();
      e->step_hook(pc, cpu->flag_m, cpu->flag_x);
      after_foreign_code();
    }
    if (e->poll_count) g_at_poll_pc = mask_has(e->poll_mask, pc) && at_poll_pc(e, pc);
  }
  return Before::kStep;
}

// Opcodes the loop acts on after they ran.
constexpr bool acts_after(uint8_t op) {
  return op == kOpRti || op == kOpJmpIndirect || op == kOpJmpIndexed || op == kOpJmlIndirect || op == kOpJsr ||
         op == kOpJsl || op == kOpJsrIndexed || op == kOpRts || op == kOpRtl;
}
constexpr struct ActsAfter {
  bool op[256];
  constexpr ActsAfter() : op() {
    for (int i = 0; i < 256; ++i) op[i] = acts_after(uint8_t(i));
  }
} kActsAfter;
static_assert(!kActsAfter.op[0], "a step that fetched nothing reports opcode 0 and is not acted on");

// The step loop. kRare: the entry has duties before or after instructions
// that most entries never have (plan.rare_before, plan.rare_after); without
// them the loop is compiled without their tests. kResume: the floor's main
// line (plan.resume).
template <bool kRare, bool kResume>
int run_loop(InterpEntry* e, const LoopPlan& plan) {
  Cpu* const cpu = &e->cpu;
  CpuState* const ctx = e->ctx;
  for (;;) {
    if (io_ignored) recomp_abort_countdown();  // may long-jump out of the frame
    const uint32_t pc = pc_of(cpu);
    g_interp_pc = pc;
    int result;
    const Before before = kRare && plan.rare_before ? before_step<true, kResume>(e, pc, plan, &result)
                                                    : before_step<false, kResume>(e, pc, plan, &result);
    if (before == Before::kLeave) return result;
    if (before == Before::kAgain) continue;

    const uint16_t s_before = cpu->s;
    uint8_t mx_before = 0, e_before = 0;
    uint16_t d_before = 0;
    if (kRare && plan.rare_after) {  // what coverage and the diagnostics record of the instruction
      mx_before = uint8_t(cpu->flag_m << 1 | cpu->flag_x);
      e_before = cpu->flag_e;
      d_before = cpu->d;
    }
    uint64_t delta;
    const uint32_t cycles = step_instruction(cpu, ctx, &delta);
    const uint32_t transfers = g_saved.step_bus_transfers;
    ctx->cpu_cycles += cycles;
    ctx->master_clock += delta;
    meet_refresh(ctx);
    console_after_step(ctx->master_clock);
    ++g_counters.steps;
    if constexpr (kResume) {  // the gates record each pass's cost
      e->last_cycles = cycles;
      e->last_delta = delta;
    }
    const bool executed = transfers != 0;  // a waiting or stopped core fetches nothing
    const uint8_t op = executed ? cpu->opcode : 0;
    const uint32_t next_pc = pc_of(cpu);
    if (kRare && plan.rare_after && e->tier2) {
      tier2_cost_sample(pc, mx_before, e_before, cycles);
      if (++g_tier2_steps % kTier2TickSteps == 0) tier2_frame_tick();
    }
    if (e->apu_accumulate) {
      g_saved.pending_apu += delta;
      if (g_saved.pending_apu >= plan.apu_threshold) interp_bridge_flush_apu(ctx);
    }
    if (kRare && plan.rare_after && e->diag_steps) {
      InterpStepInfo step;
      step.pc = pc;
      step.next_pc = next_pc;
      step.s_before = s_before;
      step.d_before = d_before;
      step.opcode = op;
      step.executed = executed;
      step.mx_before = mx_before;
      step.e_before = e_before;
      step.cycles = cycles;
      step.bus_transfers = transfers;
      step.bus_cycles = g_saved.step_bus_cycles;
      step.master_delta = delta;
      interp_diag_step(e, &step);
    }

    // Progress in resume mode: a write or a changed polled value (g_progress
    // is set where their counts move) restarts the pass count, so only a
    // loop that changes nothing meets the cap. (APU time stays batched at
    // the threshold: the guest sees the APU only through its ports, and
    // every port access hands the pending time over first.)
    if (kResume && g_progress) {
      g_progress = 0;
      e->seen_writes = g_counters.write_count;
      e->seen_changes = g_counters.polled_changes;
      restart_passes(e, next_pc);
    }
    if (cpu->stopped | cpu->waiting) {
      if (cpu->stopped) {
        // STP halts the CPU until reset: no code, no interrupt runs from here.
        g_saved.guest_stopped = 1;
        interp_set_resume_pc(next_pc, INTERP_REASON_STP, cpu->s);
        return leave(e);
      }
      cpu->waiting = 0;  // a plain call drops the WAI and goes on
      if (!plan.plain_call) {
        g_saved.guest_waiting = 1;
        interp_set_resume_pc(next_pc, INTERP_REASON_WAI, cpu->s);
        return leave(e);
      }
    }
    if (kActsAfter.op[op]) {  // (op is 0, BRK, when nothing was fetched)
      switch (op) {
        case kOpRti:
          if (e->interrupt) return leave(e);
          break;
        case kOpJmpIndirect:
        case kOpJmpIndexed:
        case kOpJmlIndirect:
          if (e->tier2 && !has_body(e, next_pc)) note_gap(e, pc, next_pc, TIER2_SITE_GOTO_GAP);
          break;
        case kOpJsr:
        case kOpJsl:
        case kOpJsrIndexed:
          if (handle_call(e, pc, op, s_before, &result)) return result;
          break;
        case kOpRts:
        case kOpRtl:
          if (e->ibr_watch)
            std::fprintf(stderr, "[ibr] ret  op=$%02X pc=$%06X sp=$%04X (s_enter=$%04X exit=%d)\n", unsigned(op),
                         unsigned(pc), unsigned(cpu->s), unsigned(e->exit_s),
                         int(plan.plain_call && cpu->s > e->exit_s));
          if (plan.plain_call && cpu->s > e->exit_s) {
            if (e->out_return_pc) *e->out_return_pc = next_pc;
            return leave(e);
          }
          break;
        default:
          break;
      }
    }
    if (++e->pass >= plan.step_cap) return step_cap_exit(e);
  }
}

// The registers Cpu holds from `a` through `flag_e`, PC included.
inline uint8_t* cpu_regs(Cpu* c) { return reinterpret_cast<uint8_t*>(&c->a); }
static_assert(offsetof(Cpu, flag_e) + 1 - offsetof(Cpu, a) == INTERP_REPLAY_REGS, "A through E are contiguous");

int run_entry(InterpEntry* e) {
  const Switches& sw = switches();
  LoopPlan plan;
  plan.step_cap = sw.step_cap;
  plan.apu_threshold = sw.apu_threshold;
  plan.resume = e->mode == INTERP_MODE_RESUME;
  plan.plain_call = e->mode == INTERP_MODE_CALL && !e->interrupt;
  const bool gates = wait_gates_enabled();
  plan.resume_gates = gates && plan.resume;
  plan.poll_gates = gates && ((e->scheduler && !plan.resume) || (plan.plain_call && g_yield_owner.set && g_nesting >= 2));
  plan.rare_before = e->wlog_state || e->interrupt || e->pc_hook_count || plan.poll_gates || e->exit_count ||
                     e->step_hook || e->poll_count;
  plan.rare_after = e->tier2 || e->diag_steps;
  const bool rare = plan.rare_before || plan.rare_after;
  if (plan.resume) return rare ? run_loop<true, true>(e, plan) : run_loop<false, true>(e, plan);
  return rare ? run_loop<true, false>(e, plan) : run_loop<false, false>(e, plan);
}

}  // namespace

// ---- public -------------------------------------------------------------------------

int interp_bridge_enter(CpuState* ctx, uint32_t pc, uint16_t exit_s, uint32_t* out_restart_pc,
                        uint32_t* out_return_pc, int32_t mode, uint16_t flag_address, uint8_t wanted_flag,
                        bool restart_after_bounce, const uint32_t* exit_pcs, int exit_count, bool interrupt) {
  InterpEntry e;
  std::memset(&e, 0, sizeof e);
  e.ctx = ctx;
  e.entry_pc = pc & kPc24;
  e.mode = mode;
  e.exit_s = exit_s;
  e.interrupt = interrupt;
  e.scheduler = mode != INTERP_MODE_CALL;
  e.first_pass = 1;
  e.wlog_state = std::getenv("CORVELQUIN_WLOG_STATE") != nullptr;  // read at each entry
  e.tier2 = tier2_capture_enabled();
  e.out_restart_pc = out_restart_pc;
  e.out_return_pc = out_return_pc;
  e.exit_pcs = exit_pcs;
  e.exit_count = exit_pcs && exit_count > 0 ? exit_count : 0;
  e.restart_after_bounce = restart_after_bounce;
  e.flag_address = flag_address;
  e.wanted_flag = wanted_flag;
  e.seen_writes = g_counters.write_count;
  e.seen_changes = g_counters.polled_changes;
  if (mode == INTERP_MODE_RESUME) g_progress = 0;
  if (const GameSideExports* gs = recomp_game_side()) {
    e.pc_hooks = gs->interp_pc_hooks;
    e.pc_hook_count = gs->interp_pc_hooks ? gs->interp_pc_hook_count : 0;
    e.exclude_pcs = gs->interp_exclude_pcs;
    e.exclude_count = gs->interp_exclude_pcs ? gs->interp_exclude_count : 0;
    e.poll_pcs = gs->interp_poll_pcs;
    e.poll_count = gs->interp_poll_pcs ? gs->interp_poll_count : 0;
    if (e.poll_count > RECOMP_INTERP_POLL_PC_SLOTS) e.poll_count = RECOMP_INTERP_POLL_PC_SLOTS;
    e.step_hook = gs->interp_step_hook;
    e.bounce_hook = gs->interp_bounce_hook;
  }
  filter_update(&g_hook_filter, e.pc_hooks, e.pc_hook_count, [](const InterpPcHook& h) { return h.pc; });
  filter_update(&g_exclude_filter, e.exclude_pcs, e.exclude_count, [](uint32_t pc) { return pc; });
  e.exit_mask = small_mask(e.exit_pcs, uint32_t(e.exit_count));
  e.poll_mask = small_mask(e.poll_pcs, e.poll_count);
  e.diag_steps = interp_diag_step_wanted();
  e.ibr_watch = interp_diag_ibr_watched(e.entry_pc);
  e.apu_accumulate = interp_apu_accumulates(recomp_apu_timed_mode(), recomp_in_frame(), cart_is(CART_SA1));
  e.sdd1 = cart_is(CART_SDD1);
  g_sdd1_board = e.sdd1;

  Cpu& cpu = e.cpu;
  cpu.ctx = ctx;
  cpu.read8 = interp_bus_fetch;
  cpu.write8 = interp_bus_write;
  cpu.read16 = interp_bus_read;
  cpu.write16 = interp_bus_write16;
  interp_copy_registers_in(ctx, &cpu);
  jump_to(&cpu, e.entry_pc);

  // Entry bookkeeping, all undone on the way out.
  const uint32_t was_active = interp_bridge_set_active(1);
  const InterpYieldOwner saved_yield_owner = g_yield_owner;
  const uint16_t saved_owner_s = g_owner_entry_s;
  const char* const saved_name = g_entry_name;
  const Cpu* const saved_cpu = g_step_cpu;
  const uint8_t saved_apu_accumulate = g_entry_apu_accumulate;
  g_step_cpu = &cpu;
  g_entry_apu_accumulate = e.apu_accumulate;
  if (e.scheduler) {
    ++g_sched_depth;
    if (mode != INTERP_MODE_RESUME)
      g_yield_owner = InterpYieldOwner{uint32_t(mode) & kPc24, flag_address, wanted_flag, 1, g_nesting + 1};
  }
  ++g_nesting;
  g_owner_entry_s = exit_s;
  g_entry_name = entry_name(e.entry_pc);
  recomp_stack_push(g_entry_name);
  after_foreign_code();
  interp_diag_entry(&e);

  const int result = run_entry(&e);

  before_foreign_code();
  g_step_cpu = saved_cpu;
  g_entry_apu_accumulate = saved_apu_accumulate;
  g_interp_pc = 0;
  recomp_stack_leave();
  g_entry_name = saved_name;
  --g_nesting;
  if (e.scheduler) --g_sched_depth;
  g_yield_owner = saved_yield_owner;
  g_owner_entry_s = saved_owner_s;
  if (e.scheduler && g_unwind.armed) {
    g_unwind.armed = 0;
    std::fprintf(stderr, "[interp_bridge] stale LLE yield unwind cleared at scheduler exit (pc=$%06X)\n",
                 unsigned(g_unwind.target_pc));
  }
  interp_bridge_set_active(was_active);
  return result;
}

int interp_bridge_enter_interrupt(CpuState* ctx, uint32_t vector_target) {
  return interp_bridge_enter(ctx, vector_target, ctx->s, nullptr, nullptr, INTERP_MODE_CALL, 0, 0, false, nullptr, 0,
                             true);
}

int interp_bridge_resume(CpuState* ctx, uint32_t pc) {
  return interp_bridge_enter(ctx, pc, ctx->s, nullptr, nullptr, INTERP_MODE_RESUME, 0, 0, false, nullptr, 0, false);
}

int interp_bridge_yield(CpuState* ctx, Cpu* cpu, uint32_t pc, int32_t mode, uint8_t reason) {
  pc &= kPc24;
  if (mode != INTERP_MODE_CALL) {
    interp_set_resume_pc(pc, reason, cpu->s);
  } else {
    log_event(g_saved.resume_pc, pc, reason, INTERP_ACTION_UNWIND_ARM, cpu->s);
    g_unwind = Unwind{1, pc, g_nesting - 1};
  }
  interp_copy_registers_out(cpu, ctx);
  interp_bridge_flush_apu(ctx);
  return 1;
}


// ---- translated bodies on the interpreter's time line ------------------------------
//
// A body runs between an entry's bounce and its return with the entry's
// clock, refresh and console bookkeeping, and times its accesses as the
// step loop times an instruction's: the same charge after each instruction,
// the same catch-up around each I/O-window access. The active flag is held
// around its I/O accesses, as for the interpreter's own.

namespace {

// A body's access to the I/O window (a byte, or a pair inside it), `offset`
// master cycles into its instruction: the console there, APU time handed
// over first at a port and the port synchronised after a write, the active
// flag held as for the interpreter's own accesses.
template <typename Access>
void body_io(CpuState* ctx, uint32_t address, bool pair, bool write, uint32_t offset, Access access) {
  const uint16_t a = uint16_t(address);
  const uint32_t was_active = interp_bridge_set_active(1);
  const uint64_t moved = access_begin_at(ctx, offset, address);
  const bool port = apu_port(a) || (pair && apu_port(uint16_t(a + 1)));
  if (port) interp_bridge_flush_apu(ctx);
  access();
  if (write) note_hdmaen_write(a, pair);
  if (port && write) sync_apu_port();
  access_done(ctx, moved);
  interp_bridge_set_active(was_active);
  if (write) check_access_costs();
}

}  // namespace

extern "C" {

int interp_body_due(CpuState* ctx) {
  const bool due = (!ctx->flag_i && irq_due_now()) || (g_saved.deadline && ctx->master_clock >= g_saved.deadline);
  if (due) ++g_counters.body_due_hand_backs;
  return due;
}

int interp_body_hand_back(CpuState* ctx, uint32_t pc) {
  pc &= kPc24;
  ctx->p = recomp_cpu_state_packed_p(ctx);
  log_event(g_saved.resume_pc, pc, INTERP_REASON_YIELD_PRIMITIVE, INTERP_ACTION_UNWIND_ARM, ctx->s);
  g_unwind = Unwind{1, pc, g_nesting};  // consumed by the entry whose bounce ran the body
  ++g_counters.body_hand_backs;
  return 1;
}

uint32_t interp_body_access_cost(uint32_t address) { return access_cost(address & kPc24); }

const uint8_t* interp_body_cost_table(void) {
  check_access_costs();
  return &g_access_cost[0][0];
}

uint8_t interp_body_read8(CpuState* ctx, uint32_t address, uint32_t offset) {
  address &= kPc24;
  const GuestPage& pg = page_of(address);
  if ((pg.flags & (GUEST_PAGE_READ | GUEST_PAGE_NOTED)) == GUEST_PAGE_READ) {
    const uint8_t v = pg.host[address & GUEST_PAGE_OFFSET];
    ctx->open_bus = v;
    return v;
  }
  g_irq_check = 1;
  const uint8_t bank = uint8_t(address >> 16);
  const uint16_t a = uint16_t(address);
  if (!io_window(bank, a)) return recomp_bus_read8(ctx, bank, a);
  uint8_t v = 0;
  body_io(ctx, address, false, false, offset, [&] { v = recomp_bus_read8(ctx, bank, a); });
  return v;
}

uint16_t interp_body_read16(CpuState* ctx, uint32_t address, uint32_t offset) {
  address &= kPc24;
  if (mdmaen_pair(address)) [[unlikely]] {
    const uint8_t lo = interp_body_read8(ctx, address, offset);
    return uint16_t(lo | interp_body_read8(ctx, address + 1, offset + access_cost(address)) << 8);
  }
  g_irq_check = 1;
  uint16_t v = 0;
  body_io(ctx, address, true, false, offset,
          [&] { v = recomp_bus_read16(ctx, uint8_t(address >> 16), uint16_t(address)); });
  return v;
}

void interp_body_write8(CpuState* ctx, uint32_t address, uint8_t value, uint32_t offset) {
  address &= kPc24;
  const GuestPage& pg = page_of(address);
  if ((pg.flags & (GUEST_PAGE_WRITE | GUEST_PAGE_NOTED)) == GUEST_PAGE_WRITE) {
    if (g_write_reports || guest_page_watched(pg, uint16_t(address))) return write_direct_seen(ctx, pg, address, value);
    return guest_page_write8<true>(ctx, pg, address, value);
  }
  g_irq_check = 1;
  const uint8_t bank = uint8_t(address >> 16);
  const uint16_t a = uint16_t(address);
  if (!io_window(bank, a)) return recomp_bus_write8(ctx, bank, a, value);
  body_io(ctx, address, false, true, offset, [&] { recomp_bus_write8(ctx, bank, a, value); });
}

void interp_body_write16(CpuState* ctx, uint32_t address, uint16_t value, uint32_t offset) {
  address &= kPc24;
  if (mdmaen_pair(address)) [[unlikely]] {
    interp_body_write8(ctx, address, uint8_t(value), offset);
    interp_body_write8(ctx, address + 1, uint8_t(value >> 8), offset + access_cost(address));
    return;
  }
  g_irq_check = 1;
  body_io(ctx, address, true, true, offset,
          [&] { recomp_bus_write16(ctx, uint8_t(address >> 16), uint16_t(address), value); });
}

int interp_body_charge(CpuState* ctx, uint32_t cycles, uint32_t bus_cycles, uint32_t transfers) {
  if (cycles < 1) cycles = 1;
  const uint64_t delta = bus_cycles + uint64_t(kInternalCycleCost) * (cycles > transfers ? cycles - transfers : 0);
  if (g_trace.on) [[unlikely]] {
    hdma_meet_end(ctx, delta);
    g_body_trace = 0;
  }
  ctx->cpu_cycles += cycles;
  ctx->master_clock += delta;
  meet_refresh(ctx);
  console_after_step(ctx->master_clock);
  if (g_entry_apu_accumulate) {
    g_saved.pending_apu += delta;
    if (g_saved.pending_apu >= switches().apu_threshold) interp_bridge_flush_apu(ctx);
  }
  if (hdma_within_reach(ctx->master_clock)) [[unlikely]] body_trace_arm(ctx);
  return interp_body_due(ctx);
}

const uint8_t* interp_body_trace_flag(CpuState* ctx) {
  g_bodies_trace = 1;
  body_trace_arm(ctx);
  return &g_body_trace;
}

void interp_body_access(CpuState* ctx, uint32_t address, uint32_t offset, uint32_t bytes) {
  if (!g_trace.on) return;
  address &= kPc24;
  const uint32_t first = access_cost(address);
  if (bytes > 1 && mdmaen_pair(address)) {  // two accesses, as interp_body_read16 and write16 make them
    hdma_meet_access(ctx, offset, first);
    hdma_meet_access(ctx, offset + first, access_cost(address + 1));
    return;
  }
  hdma_meet_access(ctx, offset, first + (bytes > 1 ? access_cost((address + 1) & kPc24) : 0));
}

}  // extern "C"

const InterpBridgeCounters* interp_bridge_counters(void) { return &g_counters; }
uint64_t interp_bridge_pending_apu(void) { return g_saved.pending_apu; }

void interp_replay_regs_take(InterpReplayPass* pass, const Cpu* cpu) {
  std::memcpy(pass->regs, cpu_regs(const_cast<Cpu*>(cpu)), INTERP_REPLAY_REGS);
}
void interp_replay_regs_put(const InterpReplayPass* pass, Cpu* cpu) {
  std::memcpy(cpu_regs(cpu), pass->regs, INTERP_REPLAY_REGS);
}

namespace {

// The PB:PC a pass's registers hold.
uint32_t replay_pc(const InterpReplayPass& pass) {
  Cpu regs{};
  interp_replay_regs_put(&pass, &regs);
  return pc_of(&regs);
}

}  // namespace

bool interp_bridge_replay(InterpEntry* e, const InterpReplayPass* passes, uint32_t count, uint8_t irq_reason,
                          uint8_t deadline_reason, int* result) {
  if (!count) return false;
  Cpu* const cpu = &e->cpu;
  CpuState* const ctx = e->ctx;
  const Switches& sw = switches();
  constexpr size_t kFlagI = offsetof(Cpu, flag_i) - offsetof(Cpu, a);
  for (uint32_t i = 0;;) {
    // What the step loop does after the instruction of pass i ...
    const InterpReplayPass& p = passes[i];
    const uint32_t following = i + 1 == count ? 0 : i + 1;
    uint32_t cycles = p.cycles;
    uint64_t delta = p.delta;
    const uint64_t start = ctx->master_clock;
    bool stopped = false;
    ctx->cpu_cycles += cycles;
    ctx->master_clock += delta;
    ctx->open_bus = p.open_bus;
    meet_refresh(ctx);
    if (ctx->master_clock >= g_catch_up_at) [[unlikely]] {
      if (start < g_hdma_at && start + delta > g_hdma_at && ctx->master_clock == start + delta) {
        // The pass crosses an HDMA point: it runs instead, for the cycle HDMA
        // stops it at, and the loop must go on as recorded (else the
        // interpreter takes it from the instruction after it).
        ctx->cpu_cycles -= cycles;
        ctx->master_clock = start;
        interp_replay_regs_put(&p, cpu);
        cycles = step_instruction(cpu, ctx, &delta);
        ctx->cpu_cycles += cycles;
        ctx->master_clock += delta;
        meet_refresh(ctx);
        InterpReplayPass now;
        interp_replay_regs_take(&now, cpu);
        stopped = std::memcmp(now.regs, passes[following].regs, INTERP_REPLAY_REGS) != 0;
      }
      if (ctx->master_clock >= g_catch_up_at) {
        // The next cycle is the next pass's opcode fetch.
        if (!stopped) g_next_cycle = replay_pc(passes[following]);
        console_catch_up(ctx->master_clock);
        g_next_cycle = kNextCycleFetch;
      }
    }
    ++g_counters.steps;
    e->last_cycles = cycles;
    e->last_delta = delta;
    if (e->apu_accumulate) {
      g_saved.pending_apu += delta;
      if (g_saved.pending_apu >= sw.apu_threshold) interp_bridge_flush_apu(ctx);
    }
    if (stopped) [[unlikely]] {
      ++e->pass;
      *result = INTERP_REPLAY_STOPPED;
      return true;
    }
    i = following;
    const InterpReplayPass& next = passes[i];
    if (++e->pass >= sw.step_cap) {
      interp_replay_regs_put(&next, cpu);
      *result = step_cap_exit(e);
      return true;
    }
    // ... and before the next one.
    if (!next.regs[kFlagI] && irq_due_now()) {
      interp_replay_regs_put(&next, cpu);
      *result = interp_bridge_yield(ctx, cpu, pc_of(cpu), e->mode, irq_reason);
      return true;
    }
    if (g_saved.deadline && ctx->master_clock >= g_saved.deadline) {
      interp_replay_regs_put(&next, cpu);
      interp_set_resume_pc(pc_of(cpu), deadline_reason, cpu->s);
      *result = leave(e);
      return true;
    }
  }
}

void interp_bridge_set_deadline(uint64_t master_cycle) { g_saved.deadline = master_cycle; }
uint64_t interp_bridge_deadline(void) { return g_saved.deadline; }
uint32_t interp_resume_pc(void) { return g_saved.resume_pc; }

void interp_set_resume_pc(uint32_t pc, uint8_t reason, uint16_t s) {
  pc &= kPc24;
  log_event(g_saved.resume_pc, pc, reason, INTERP_ACTION_SET, s);
  g_saved.resume_pc = pc;
}

bool interp_bridge_stopped(void) { return g_saved.guest_stopped != 0; }

void interp_bridge_clear_stopped(void) { g_saved.guest_stopped = 0; }

bool interp_take_yield(void) {
  const bool waiting = g_saved.guest_waiting != 0;
  g_saved.guest_waiting = 0;
  return waiting;
}

uint64_t interp_bridge_refresh_point(uint64_t clock) {
  refresh_resync(clock);
  return g_refresh_at;
}

bool interp_bridge_irq_due(void) {
  const Snes* s = g_snes;
  if (!s) return false;
  if (s->timeup) return true;
  const Cart* c = s->cart;
  if (!c) return false;
  return (c->gsu && c->gsu->irq_line) || (c->cx4 && cx4_irq_pending(c->cx4)) || (c->sa1 && sa1_irq_pending(c->sa1));
}

void interp_set_redirect(uint8_t bank, uint16_t pc) { g_redirect = Redirect{1, bank, pc}; }

void interp_copy_registers_out(const Cpu* c, CpuState* ctx) {
  ctx->a = c->a;
  ctx->x = c->x;
  ctx->y = c->y;
  ctx->s = c->s;
  ctx->d = c->d;
  ctx->db = c->db;
  ctx->pb = c->pb;
  ctx->flag_m = c->flag_m;
  ctx->flag_x = c->flag_x;
  ctx->flag_e = c->flag_e;
  ctx->flag_n = c->flag_n;
  ctx->flag_v = c->flag_v;
  ctx->flag_z = c->flag_z;
  ctx->flag_c = c->flag_c;
  ctx->flag_i = c->flag_i;
  ctx->flag_d = c->flag_d;
  ctx->p = cpu_get_p(c);
}

void interp_copy_registers_in(const CpuState* ctx, Cpu* c) {
  c->a = ctx->a;
  c->x = ctx->x;
  c->y = ctx->y;
  c->s = ctx->s;
  c->d = ctx->d;
  c->db = ctx->db;
  c->pb = ctx->pb;
  c->flag_m = ctx->flag_m != 0;
  c->flag_x = ctx->flag_x != 0;
  c->flag_e = ctx->flag_e != 0;
  c->flag_n = ctx->flag_n != 0;
  c->flag_v = ctx->flag_v != 0;
  c->flag_z = ctx->flag_z != 0;
  c->flag_c = ctx->flag_c != 0;
  c->flag_i = ctx->flag_i != 0;
  c->flag_d = ctx->flag_d != 0;
  // The register widths the core relies on.
  if (c->flag_e) c->flag_m = c->flag_x = 1;
  if (c->flag_x) {
    c->x &= 0xFF;
    c->y &= 0xFF;
  }
}

void interp_bridge_flush_apu(CpuState* ctx) {
  if (switches().no_apu) {
    g_saved.pending_apu = 0;
    return;
  }
  if (!g_saved.pending_apu) return;
  host_emulation_lock();
  Snes* s = g_snes;
  uint64_t counted = 0;
  recomp_apu_touch_get(&counted, nullptr);
  // Anchored with an SA-1, or timed and anchored: the APU follows the guest
  // clock at the port sync below, so only the untimed touch anchor moves.
  const bool follows_clock = recomp_in_frame() && (cart_is(CART_SA1) || recomp_apu_timed_mode());
  if (!follows_clock && s) s->apu_cycles_owed += double(g_saved.pending_apu) * kApuClocksPerMasterCycle;
  recomp_apu_touch_set(counted, ctx->master_clock);
  if (!follows_clock && s) snes_run_apu_pending(s);
  recomp_apu_sync_cpu_port();
  host_emulation_unlock();
  g_saved.pending_apu = 0;
}

uint64_t interp_bridge_apu_threshold(void) { return switches().apu_threshold; }

// Untimed APU time with an SA-1 inside a frame is the one case where the
// bridge hands over no instruction time: the flush would only move the touch
// anchor, and the port sync keeps the APU with the guest.
bool interp_apu_accumulates(bool timed, bool anchored, bool sa1) { return timed || !anchored || !sa1; }

bool interp_is_polled_address(uint32_t address) {
  return polled(uint8_t(address >> 16), uint16_t(address), cart_is(CART_SDD1));
}

uint64_t interp_bridge_dma_pause(uint64_t held) {
  // Started by an access: the unit's time now, the rest when the access is done.
  if (g_in_access && g_snes) {
    g_dma_from = g_cpu_state.master_clock;
    return held;
  }
  return snes_cpu_resume(held, next_cycle_cost());
}

void interp_bridge_console_sync(void) { console_settle(); }

void interp_bridge_clock_moved(void) { after_foreign_code(); }

uint32_t interp_bridge_access_cost(uint32_t address) {
  check_access_costs();
  return access_cost(address);
}

uint64_t interp_step_cap_from(const char* value) {
  if (!value || !*value) return kDefaultStepCap;
  char* end = nullptr;
  const long long n = std::strtoll(value, &end, 10);
  if (end == value) return kDefaultStepCap;
  return n < static_cast<long long>(kMinStepCap) ? kMinStepCap : uint64_t(n);
}

uint64_t interp_apu_threshold_from(const char* value) {
  if (!value || !*value) return kDefaultApuThreshold;
  char* end = nullptr;
  const long long n = std::strtoll(value, &end, 0);
  if (end == value) return kDefaultApuThreshold;
  return n < 0 ? 0 : uint64_t(n);
}

void interp_bridge_reload_switches(void) { read_switches(); }

// ---- "SRBI" record ----------------------------------------------------------------------

namespace {

// Byte offsets of the record.
constexpr size_t kOffMagic = 0, kOffFlags = 4, kOffPending = 8, kOffWrites = 16, kOffPolledReads = 24, kOffPolledChanges = 32,
                 kOffStepCycles = 40, kOffStepTransfers = 48, kOffInInstruction = 52, kOffResumePc = 56,
                 kOffWaiting = 60, kOffDeadline = 64, kOffPolled = 72, kPolledEntryBytes = 8;
constexpr uint32_t kFlagStopped = 1;  // flags word: the guest executed STP
static_assert(kOffPolled + kPolledSlots * kPolledEntryBytes == INTERP_BRIDGE_STATE_BYTES, "SRBI is 584 bytes");

void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void put64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint32_t get32(const uint8_t* p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | p[i];
  return v;
}
uint64_t get64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

}  // namespace

bool interp_bridge_state_save(uint8_t* out, size_t capacity) {
  if (!out || capacity < INTERP_BRIDGE_STATE_BYTES) return false;
  std::memset(out, 0, INTERP_BRIDGE_STATE_BYTES);
  put32(out + kOffMagic, INTERP_BRIDGE_STATE_MAGIC);
  put32(out + kOffFlags, g_saved.guest_stopped ? kFlagStopped : 0);
  put64(out + kOffPending, g_saved.pending_apu);
  put64(out + kOffWrites, g_counters.write_count);
  put64(out + kOffPolledReads, g_counters.polled_reads);
  put64(out + kOffPolledChanges, g_counters.polled_changes);
  put64(out + kOffStepCycles, g_saved.step_bus_cycles);
  put32(out + kOffStepTransfers, g_saved.step_bus_transfers);
  put32(out + kOffInInstruction, g_saved.in_instruction);
  put32(out + kOffResumePc, g_saved.resume_pc);
  put32(out + kOffWaiting, g_saved.guest_waiting);
  put64(out + kOffDeadline, g_saved.deadline);
  for (int i = 0; i < kPolledSlots; ++i) {
    uint8_t* p = out + kOffPolled + i * kPolledEntryBytes;
    const uint64_t key = g_saved.polled[i];
    put32(p, uint32_t(key & kPc24));
    p[4] = uint8_t(key >> 24);
    p[5] = uint8_t(key >> 32 & 1);
  }
  return true;
}

bool interp_bridge_state_load(const uint8_t* record, size_t size) {
  if (!record || size < INTERP_BRIDGE_STATE_BYTES || get32(record + kOffMagic) != INTERP_BRIDGE_STATE_MAGIC)
    return false;
  // Values that address or flag are brought into range; counters are taken as they are.
  const uint32_t resume_pc = get32(record + kOffResumePc) & kPc24;
  wait_gates_reset();  // the passes they recorded belong to the run being left
  if (resume_pc != g_saved.resume_pc)
    log_event(g_saved.resume_pc, resume_pc, INTERP_REASON_ROLLBACK, INTERP_ACTION_RESTORE, g_cpu_state.s);
  g_saved.pending_apu = get64(record + kOffPending);
  g_counters.write_count = get64(record + kOffWrites);
  g_counters.polled_reads = get64(record + kOffPolledReads);
  g_counters.polled_changes = get64(record + kOffPolledChanges);
  g_saved.step_bus_cycles = get64(record + kOffStepCycles);
  g_saved.step_bus_transfers = get32(record + kOffStepTransfers);
  g_saved.in_instruction = get32(record + kOffInInstruction) != 0;
  g_saved.resume_pc = resume_pc;
  g_saved.guest_waiting = get32(record + kOffWaiting) != 0;
  g_saved.guest_stopped = (get32(record + kOffFlags) & kFlagStopped) != 0;  // older records: 0, running
  g_saved.deadline = get64(record + kOffDeadline);
  for (int i = 0; i < kPolledSlots; ++i) {
    const uint8_t* p = record + kOffPolled + i * kPolledEntryBytes;
    g_saved.polled[i] = polled_key(get32(p), p[4], p[5] != 0);
  }
  return true;
}

// ---- flags and depths ----------------------------------------------------------------------

uint32_t interp_bridge_active(void) { return g_active; }

uint32_t interp_bridge_set_active(uint32_t active) {
  const uint32_t previous = g_active;
  g_active = active ? 1 : 0;
  return previous;
}

uint32_t interp_bridge_pc(void) { return g_interp_pc; }
int32_t interp_bridge_nesting(void) { return g_nesting; }
int32_t interp_bridge_scheduler_depth(void) { return g_sched_depth; }
const char* interp_bridge_entry_name(void) { return g_entry_name; }

const InterpYieldOwner* interp_bridge_yield_owner(void) { return &g_yield_owner; }

bool interp_bridge_unwind_armed(uint32_t* target_pc, int32_t* depth) {
  if (!g_unwind.armed) return false;
  if (target_pc) *target_pc = g_unwind.target_pc;
  if (depth) *depth = g_unwind.depth;
  return true;
}

void interp_bridge_abandon_reset(void) {
  g_active = 0;
  g_nesting = 0;
  g_sched_depth = 0;
  g_unwind = Unwind{};
  g_yield_owner = InterpYieldOwner{};
  g_owner_entry_s = 0;
  g_interp_pc = 0;
  g_entry_name = nullptr;
  g_redirect = Redirect{};
  g_at_poll_pc = 0;
  g_saved.in_instruction = 0;
  g_in_access = 0;
  g_dma_from = kNoDma;
  console_invalidate();
  g_refresh_at = kRefreshUnknown;
  g_step_cpu = nullptr;
}
