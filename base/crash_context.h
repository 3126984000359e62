// Where the crash hooks and the post-mortem report read the runtime's state:
// the guest registers and work RAM, the frame and cycle counters, the
// recompiled call stack, and the report sections other modules write. The
// runtime fills the slots once at start-up; every empty slot has a safe
// default, so a report written before (or without) the runtime stays whole.
#pragma once
#include <cstdint>
#include <cstdio>

struct SigOut;

struct CrashCpuRegs {
  uint16_t a, x, y, s, d;                 // accumulator, index, stack, direct page
  uint8_t db, pb, p;                      // data bank, program bank, status
  uint8_t m_flag, x_flag, emulation;      // the M, X and E flags as 0/1
};

constexpr int kCrashRecompSlots = 64;  // names the recompiled call stack keeps

struct CrashSources {
  // Slots below are read from signal handlers: plain loads and short
  // functions only, no locks, no allocation.
  void (*cpu_regs)(CrashCpuRegs* out);  // guest CPU registers; zeros when unset
  const uint8_t* wram;                  // work RAM from $7E:0000; null: no bytes listed
  uint32_t wram_size;                   // bytes at wram (128 KiB)
  int32_t (*frame)(void);               // guest frame counter; 0 when unset
  uint64_t (*main_cycles)(void);        // the runtime's main cycle counter; 0 when unset
  // Recompiled call stack: the depth (it keeps counting past 64 while the
  // names stop), 64 name slots with the innermost at depth - 1, and the
  // innermost name ("(none)" when nothing runs).
  const int* recomp_depth;
  const char* const* recomp_names;
  const char* const* recomp_current;

  // Report sections written with stdio by their modules. They run for
  // reports written outside a signal handler only (atexit, fatal errors);
  // a report written from a fault handler leaves them out.
  void (*stack_balance)(FILE*);
  void (*unresolved_abandons)(FILE*);
  void (*dispatch_log)(FILE*);
  void (*execution_share)(FILE*);
};

// The one record; the runtime sets its slots.
CrashSources* crash_sources(void);

// Readers with the defaults applied.
void crash_read_cpu(CrashCpuRegs* out);
// Innermost recompiled function name, or null when the stack is not wired.
const char* crash_recomp_current(void);
// Recompiled call stack depth (0 when not wired).
int crash_recomp_depth(void);
// Name in slot 0..63; null when missing.
const char* crash_recomp_slot(int slot);
// "Recomp call stack (%d deep):" and "  [%d] %s" per slot, innermost first.
void crash_print_recomp_stack(SigOut* out);
