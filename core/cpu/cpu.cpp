// 65816 interpreter core over the Cpu's bus callbacks (the core itself is
// core/cpu/cpu_core.h), its access timing table, reset, state and profiling.
#include "core/cpu/cpu.h"

#include "core/cpu/cpu_core.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "base/save_stream.h"
#include "platform/clock.h"

uint32_t cpu_last_opcode_address = 0;

namespace cpu_core {

uint64_t g_total_cycles = 0;
uint64_t g_total_instructions = 0;
int g_brk_reports = 0;
uint8_t g_switches = kSwitchesUnread;
uint32_t g_phase_steps = 0;
CpuProfile g_profile;

}  // namespace cpu_core

namespace {

using namespace cpu_core;
using CallbackCore = cpu_core::Core<CallbackBus>;

// Internal cycles (no bus access) ahead of an opcode's data access, for an
// owner that times every access at its own cycle (cpu_idle_cycles_before).
// The low bits count the ones every execution has. Those that depend on the
// registers (DL != 0 in the direct-page modes, an index that crosses a page
// or is 16 bits wide in the indexed reads) are counted into `cycles` as the
// address is formed: kIdleDynamic marks the modes that have them. Absolute
// and long accesses have none at all (0).
constexpr uint8_t kIdleFixed = 0x03;    // fixed internal cycles ahead of the access
constexpr uint8_t kIdleDynamic = 0x10;  // direct page, or an indexed read
constexpr uint8_t kIdleRmw = 0x20;      // read-modify-write: its write follows one more
constexpr uint8_t kIdleXWidth = 0x40;   // the data width follows X rather than M

struct IdleTable {
  uint8_t info[256];
  constexpr void set(std::initializer_list<uint8_t> ops, uint8_t value) {
    for (const uint8_t op : ops) info[op] = value;
  }
  constexpr IdleTable() : info() {
    // The seven accumulator families by addressing mode (base + mode).
    for (const uint8_t base : {0x00, 0x20, 0x40, 0x60, 0xA0, 0xC0, 0xE0}) {
      for (const uint8_t mode : {0x05, 0x07, 0x11, 0x12, 0x17, 0x19, 0x1D})
        info[base + mode] = kIdleDynamic;          // dp, [dp], (dp),Y, (dp), [dp],Y, abs,Y, abs,X
      info[base + 0x01] = kIdleDynamic | 1;        // (dp,X): the index is added first
      info[base + 0x15] = kIdleDynamic | 1;        // dp,X
      info[base + 0x03] = 1;                       // sr: S is added first
      info[base + 0x13] = 2;                       // (sr),Y: S, then Y
    }
    // Stores, BIT and STZ; indexed writes always take their index cycle.
    set({0x85, 0x87, 0x92, 0x97, 0x64, 0x24, 0x3C}, kIdleDynamic);
    set({0x81, 0x91, 0x95, 0x74, 0x34}, kIdleDynamic | 1);
    set({0x83, 0x99, 0x9D, 0x9E}, 1);
    set({0x93}, 2);
    set({0xA6, 0xBE, 0xA4, 0xBC, 0xE4, 0xC4, 0x86, 0x84}, kIdleDynamic | kIdleXWidth);
    set({0xB6, 0xB4, 0x96, 0x94}, kIdleDynamic | kIdleXWidth | 1);
    // Read-modify-write.
    set({0x06, 0x26, 0x46, 0x66, 0xC6, 0xE6, 0x04, 0x14}, kIdleDynamic | kIdleRmw);
    set({0x16, 0x36, 0x56, 0x76, 0xD6, 0xF6}, kIdleDynamic | kIdleRmw | 1);
    set({0x0E, 0x2E, 0x4E, 0x6E, 0xCE, 0xEE, 0x0C, 0x1C}, kIdleRmw);
    set({0x1E, 0x3E, 0x5E, 0x7E, 0xDE, 0xFE}, kIdleRmw | 1);
    // Stack: a push after one internal cycle, a pull or return after two.
    set({0x48, 0xDA, 0x5A, 0x08, 0x8B, 0x0B, 0x4B, 0x62, 0x20, 0x7C}, 1);
    set({0x68, 0xFA, 0x7A, 0x28, 0xAB, 0x2B, 0x60, 0x6B, 0x40}, 2);
  }
};
constexpr IdleTable kIdle;

bool switch_on(const char* name, bool zero_means_off) {
  const char* v = std::getenv(name);
  if (!v) return false;
  if (!zero_means_off) return true;
  return v[0] != '\0' && v[0] != '0';
}

__attribute__((noinline)) uint32_t cpu_step_profiled(Cpu* c) {
  if (g_switches & kSwitchesUnread) {
    g_switches = 0;
    if (switch_on("CORVELQUIN_INTERP_OPCODE_HIST", true)) g_switches |= kSwitchOpcodeHist;
    if (switch_on("CORVELQUIN_PHASE_MS", false)) g_switches |= kSwitchPhase;
    g_profile.opcode_hist_on = g_switches & kSwitchOpcodeHist;
    g_profile.phase_on = g_switches & kSwitchPhase;
  }
  if ((g_switches & kSwitchPhase) && (++g_phase_steps & 7) == 0) {
    const uint32_t at = (uint32_t(c->pb) << 16) + c->pc;
    CpuPhaseBucket& b = g_profile.phase[uint32_t(at * 0x9E3779B1u) >> 20];
    b.count++;
    b.last_address = at;
  }
  return CallbackCore::cpu_step_impl<true>(c);
}

}  // namespace

uint32_t cpu_step(Cpu* c) {
  if (__builtin_expect(g_switches != 0, 0)) return cpu_step_profiled(c);
  return CallbackCore::cpu_step_impl<false>(c);
}

uint32_t cpu_idle_cycles_before(const Cpu* c, uint32_t address, bool write) {
  const uint8_t info = kIdle.info[c->opcode];
  if (!info) return 0;  // absolute and long accesses, most of all
  // Opcode and operand bytes come off PB:PC before any internal cycle (JSL's
  // bank byte and JSR (a,X)'s high byte aside).
  if ((address & 0xFFFFFF) == (uint32_t(c->pb) << 16 | c->pc)) return 0;
  uint32_t idle = info & kIdleFixed;
  if ((info & kIdleRmw) && write) ++idle;  // the modify cycle
  if (info & kIdleDynamic) {
    // What `cycles` gained beyond the table so far: DL != 0 and the index
    // cycle, plus a 16-bit access's extra bus cycles, counted just before it.
    const bool narrow = (info & kIdleXWidth) ? c->flag_x : c->flag_m;
    const int wide = narrow ? 0 : (info & kIdleRmw) ? 2 : 1;
    const int extra = int(c->cycles) - int(kCycleTable[c->opcode]) - wide;
    if (extra > 0) idle += uint32_t(extra);
  }
  return idle;
}

void cpu_reset(Cpu* c) {
  c->a = c->x = c->y = c->d = 0;
  c->s = 0x0100;
  c->pb = c->db = 0;
  c->flag_c = c->flag_z = c->flag_v = c->flag_n = c->flag_d = 0;
  c->flag_i = c->flag_x = c->flag_m = c->flag_e = 1;
  c->irq_wanted = c->nmi_wanted = c->waiting = c->stopped = 0;
  c->cycles = 0;
  const uint8_t lo = CallbackCore::bus_read8(c, kVectorReset);
  c->pc = uint16_t(lo | CallbackCore::bus_read8(c, kVectorReset + 1) << 8);
}

void cpu_serialize(Cpu* c, SaveStream* s) {
  if (!c || !s) return;
  s->transfer(s, &c->a, kCpuStateBytes);
  if (!save_stream_loading(s)) return;
  // Flag and request bytes are 0 or 1; M, X and the index high bytes obey
  // the same invariants a running CPU keeps (S is left alone: TCS/TXS may
  // legitimately have moved it out of page 1 in emulation mode).
  uint8_t* bytes[] = {&c->flag_c, &c->flag_z, &c->flag_v, &c->flag_n, &c->flag_i,     &c->flag_d,
                      &c->flag_x, &c->flag_m, &c->flag_e, &c->irq_wanted, &c->nmi_wanted, &c->waiting,
                      &c->stopped, &c->brk_report};
  for (uint8_t* b : bytes) *b = *b != 0;
  if (c->flag_e) c->flag_m = c->flag_x = 1;
  if (c->flag_x) {
    c->x &= 0xFF;
    c->y &= 0xFF;
  }
}

void cpu_set_brk_report(Cpu* c, bool on) {
  if (c) c->brk_report = on;
}

uint64_t cpu_total_cycles(void) { return g_total_cycles; }
uint64_t cpu_total_instructions(void) { return g_total_instructions; }

// The monotonic clock already counts nanoseconds, so the counter-to-ns factor
// a tick-based counter would need is 1 here.
uint64_t cpu_clock_ns(void) { return platform_monotonic_ns(); }

const CpuProfile* cpu_profile(void) { return &g_profile; }

void cpu_profile_reset(void) {
  std::memset(&g_profile, 0, sizeof g_profile);
  g_phase_steps = 0;
  g_switches = kSwitchesUnread;
}
