// Interpreter floor: the frame scheduler that runs a guest with no
// translated code, from the reset and interrupt vectors up to the VBlank
// deadline, and renders the frame afterwards from the PPU's logged writes.
// The three frame entries (interp_run_frame, interp_render_frame,
// interp_frame_state_reset) are declared with C linkage in
// runtime/game_side.h.
//
// A frame runs from the start of VBlank (line 225) to the next one: the NMI
// handler first (when NMITIMEN enables it), then the main line through the
// bridge in slices that end at timer IRQs, at WAI and at the deadline. A
// CPU in WAI runs its 6-cycle internal cycles, held by DRAM refresh and
// HDMA, until it sees a request; idle time with IRQs masked moves the guest
// clock to the next IRQ position or by one line. The render replays the frame's logged PPU writes line by line
// and runs HDMA there (the console's inline HDMA is off while the floor runs).
//
// Every VBlank the console crosses is a frame. A DMA is charged to the guest
// clock in one lump, so a long one can carry it past the next VBlank: the
// frames whose VBlank falls inside it are "held" frames, in which the CPU
// runs nothing (the DMA holds it) while the console still reaches that
// VBlank, so the picture, the audio and the frame counter go on. The NMI of
// those VBlanks is taken once, when the CPU is free again. A guest that
// executed STP runs nothing (no NMI, no IRQ) until a console reset.
//
// The floor's resume point (where the main line continues, and whether it
// waits in WAI) is guest state: a game side that runs on the floor carries
// it in its save-state block (interp_floor_state_get / _set), so loads,
// rollbacks and resets resume at the right place.
//
// Frame thread only.
#pragma once
#include <cstdint>

#include "runtime/game_side.h"

// The console's timer IRQ, a SuperFX IRQ line, a Cx4 or SA-1 IRQ pending.
bool interp_irq_pending(void);

// Delivers an interrupt to the guest: pushes PB, PC (the floor's resume PC)
// and P on the bank-$00 stack as the interpreter core's own interrupt entry
// does (PB in emulation mode too: its RTI pulls PB in every mode), sets I
// and clears D as the 65816 does, and runs the handler at vector_target
// (bank $00) through the bridge until RTI, or until the deadline once it has
// left its frame. A handler that leaves its frame or waits moves the resume
// point.
void interp_enter_interrupt(uint16_t vector_target, uint64_t deadline);

// The floor's resume point: the 24-bit PC the main line continues at (0 =
// not started: the next frame takes the reset vector) and the WAI flag.
struct InterpFloorState {
  uint32_t resume_pc;
  uint8_t waiting;  // 0 or 1
};
InterpFloorState interp_floor_state_get(void);
// Puts a saved resume point back (PC masked to 24 bits, waiting to 0/1) and
// makes the bridge agree on the resume PC.
void interp_floor_state_set(const InterpFloorState* state);

// Master cycles the console is behind the guest clock between frames: 0,
// except while a DMA holds the CPU past a VBlank. A game side carries it in
// its save-state block and puts it back after a load (the load sets the
// console's counter to the guest clock).
uint64_t interp_floor_console_lag(void);
void interp_floor_restore_console_lag(uint64_t lag);

// Native-mode vector addresses in bank $00.
constexpr uint16_t INTERP_VECTOR_NMI = 0xFFEA;
constexpr uint16_t INTERP_VECTOR_IRQ = 0xFFEE;
constexpr uint16_t INTERP_VECTOR_RESET = 0xFFFC;

// Limits of one frame (see interp_run_frame).
constexpr int INTERP_FLOOR_MAX_SLICES = 1024;      // main-line slices, interrupts and idle steps
constexpr int INTERP_FLOOR_MAX_CATCH_UP = 1200;    // console advances at the frame end
constexpr uint32_t INTERP_FLOOR_IDLE_STEP = 1364;  // master cycles of idle time at most per step (one line)
// Master cycles the console may run past the frame's VBlank while the frame
// still runs (one line): the accesses of an instruction or handler that runs
// across the start of VBlank see the console at their own cycle, RDNMI's
// flag included, while a DMA still leaves the next VBlank to its own frame.
constexpr uint32_t INTERP_FLOOR_OVERRUN = 1364;
