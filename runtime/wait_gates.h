// Interpreter wait-loop gates: recognise a guest that only spins (waiting for
// VBlank, an IRQ or a flag an interrupt handler sets) and move the guest
// clock past the wait at once, or leave the interpreter with a reason. The
// bridge asks them before each instruction of its resume mode.
//
// Gates built here:
//   - the stable-state detector: a loop of 1 to 32 instructions that comes
//     back to the same registers without writing, without reading I/O and
//     without a changed polled value is fast-forwarded by charging its
//     recorded instruction costs pass by pass until the deadline or a due
//     IRQ (interp_bridge_replay). Nothing the guest can see differs from
//     interpreting it: the same registers, clocks, refresh, APU time and exit
//     PC. Without a deadline the same loop that reads no polled address ends
//     the entry with reason "quiescent" instead. Where no loop may be
//     replayed for the whole entry (a SuperFX, SA-1 or Cx4 beside the CPU
//     could end it, or the entry has a duty at every instruction) and a
//     deadline is set, the gates have nothing to do: that is settled at
//     their first look, and they cost nothing per instruction after it.
//   - the D9 gate (off with CORVELQUIN_NO_D9FF): this title's wait at
//     $C0:84B2 (LDA $D9 / BEQ $84B2) while the V-IRQ waits for line 216,
//     fast-forwarded the same way and left with "d9_irq" or "d9_deadline".
//     Its four bytes are compared each time: an S-DD1 board may map another
//     ROM bank at $C0.
//
// In yield-owner entries (and plain calls nested under one), wait_gates_poll:
//   - stable poll (off with CORVELQUIN_NO_POLLGATE): at the target of a
//     backward transfer of at most 64 bytes, the same registers, write count
//     and non-ROM read count as at its last visit within 256 passes: leave
//     with "stable_poll".
//   - joypad wait (same switch): a BEQ about to be taken back over
//     LDA $4218 / BNE / LDA $4219: leave with "joypad_wait" at its target.
//   - owner gates: a nested call at the owner's yield PC with the owner's
//     flag at its wanted value arms a "nested_handoff" unwind; the owner at
//     its own yield PC leaves with "yield_flag" when the flag has the wanted
//     value, and, when the code there is its LDA flag / BNE self wait, after
//     16 passes without an event. Its registers are left as they are (DB and
//     M are not forced to make the loop readable: the guest's state is its
//     own).
//
// Not built: the VBlank fast-forward ($4212 waits; it needs a resume entry
// without a deadline, which the floor never makes) and the poll-PC replay
// (the stable-state detector charges any loop exactly instead). The floor
// makes neither yield-owner entries nor nested calls under one, so there
// only the stable-state detector and the D9 gate are active.
#pragma once
#include <cstdint>

#include "runtime/interp_bridge.h"

// The stable-state detector looks at an entry only after this many passes
// without progress (a write or a changed polled value): loops that write are
// never stable, and the bridge skips the gates cheaply until then.
constexpr uint64_t WAIT_GATES_SETTLE_PASSES = 64;
constexpr uint8_t WAIT_GATES_D9_BANK = 0xC0;

// What the gates may do in a resume entry (InterpEntry::gates), settled at
// their first look: none of it changes while the entry runs (the deadline is
// set only between entries).
enum WaitGatesScope : uint8_t {
  WAIT_GATES_UNSETTLED = 0,
  WAIT_GATES_ALL = 1,         // replay a loop, or leave as quiescent without a deadline
  WAIT_GATES_LEAVE_ONLY = 2,  // no loop may be replayed; no deadline, so the quiescent exit remains
  WAIT_GATES_NOTHING = 3,     // no loop may be replayed and a deadline is set
};

// Whether any gate is in force: asked once per entry.
bool wait_gates_enabled(void);
// Resume mode, before the PC hooks. True when the entry ends with *result.
bool wait_gates_resume_check(InterpEntry* entry, int* result);
inline bool wait_gates_resume(InterpEntry* entry, int* result) {
  if (entry->pass < WAIT_GATES_SETTLE_PASSES && entry->cpu.pb != WAIT_GATES_D9_BANK) return false;
  if (entry->gates == WAIT_GATES_NOTHING) return false;
  return wait_gates_resume_check(entry, result);
}
// After the PC hooks, before each instruction of a yield-owner entry and of
// a plain call nested under one (generated code makes those; the floor
// makes neither, so there it never runs). True when the entry ends with
// *result.
bool wait_gates_poll(InterpEntry* entry, int* result);

// Switches (read once; a gate is on unless its variable is set to a value
// that is neither empty nor beginning with "0"). Tests set the environment
// and read again, or turn every gate off to compare runs.
void wait_gates_reload_switches(void);
void wait_gates_set_all_off(bool off);
// Forgets the recorded passes (a new run, a loaded state).
void wait_gates_reset(void);

// Passes fast-forwarded so far (for tests and benchmarks).
uint64_t wait_gates_replayed_passes(void);
