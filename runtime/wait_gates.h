// Interpreter wait-loop gates: recognise a guest that only spins (waiting for
// VBlank, an IRQ, a joypad read or a flag an interrupt handler sets) and
// either leave the interpreter with a reason or move the guest clock past the
// wait at once. The bridge asks them before each instruction.
//
// Placeholder: the gates arrive with their own module; until then none
// fires and every instruction is interpreted.
#pragma once

struct InterpEntry;

// A gate that lets the loop go on after moving master_clock or running the
// console calls interp_bridge_clock_moved first (runtime/interp_bridge.h);
// one that reads console state calls interp_bridge_console_sync.

// Whether any gate is in force: asked once per entry, so that an entry
// without gates does not ask them before every instruction.
bool wait_gates_enabled(void);
// Resume mode, before the PC hooks: the D9FF gate, the VBlank fast-forward
// and the stable-state detector. True when the entry ends with *result.
bool wait_gates_resume(InterpEntry* entry, int* result);
// After the PC hooks, in yield-owner mode and in plain calls nested under a
// yield owner: the poll gates and the owner gates. True when the entry ends
// with *result.
bool wait_gates_poll(InterpEntry* entry, int* result);
