// Interpreter bridge: runs guest code that has no translated body (code in
// work RAM, code the generator missed, interrupt handlers, the whole game on
// the interpreter floor) on the 65816 interpreter core, one instruction at a
// time against the guest bus. It charges each instruction to the guest
// master clock and the APU, bounces calls whose targets have translated
// bodies back to translated code, and leaves when the routine returns, the
// scheduler's deadline passes, an interrupt is due, the guest waits, or a
// wait-loop gate decides the guest is only spinning.
//
// Three entry modes: a call (translated code or a hook runs a routine until
// it returns past the exit S), an interrupt (a handler runs until RTI), and a
// resume (the floor continues the guest's main line until the next yield).
//
// Registers: the entry loads the interpreter's registers from CpuState and
// stores them back whenever someone else may look (hooks, gates, bounces,
// every exit), not before every instruction; CORVELQUIN_WLOG_STATE (any
// value, read at each entry) stores them before every instruction too, for
// the write log's register dump. The bridge reaches the bus, the clock and
// the DRAM refresh through g_cpu_state, so ctx must be &g_cpu_state.
//
// Console time: the console catches up to master_clock at least whenever
// its state can be seen (before every access to the I/O window, before
// hooks, gates and bounces, at every exit) and whenever a timer IRQ may have
// fired, which is exactly where a catch-up after every instruction would
// differ. With inline HDMA on, it catches up after every instruction.
//
// Frame thread only. Every C++ frame of an entry may be crossed by the frame
// driver's long jump (recomp_abort_countdown): entries own nothing with a
// destructor, and interp_bridge_abandon_reset forgets their state.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/cpu/cpu.h"
#include "runtime/game_side.h"

// ---- Entry modes and resume-PC reasons --------------------------------------

constexpr int32_t INTERP_MODE_CALL = 0;     // run until the routine returns past the exit S
constexpr int32_t INTERP_MODE_RESUME = -2;  // the floor's main line
// Any other mode value is a yield-owner call: the yield PC whose wait loop
// ends the run.

enum InterpResumeReason : uint8_t {
  INTERP_REASON_IRQ_PENDING = 0,
  INTERP_REASON_DEADLINE = 1,
  INTERP_REASON_D9_IRQ = 2,
  INTERP_REASON_D9_DEADLINE = 3,
  INTERP_REASON_QUIESCENT = 4,
  INTERP_REASON_STABLE_POLL = 5,
  INTERP_REASON_JOYPAD_WAIT = 6,
  INTERP_REASON_NESTED_HANDOFF = 7,
  INTERP_REASON_YIELD_FLAG = 8,
  INTERP_REASON_WAI = 9,
  INTERP_REASON_DEADLINE_UNWIND = 10,
  INTERP_REASON_YIELD_UNWIND = 11,
  INTERP_REASON_YIELD_PRIMITIVE = 12,
  INTERP_REASON_STEP_CAP = 13,
  INTERP_REASON_EXTERNAL = 14,
  INTERP_REASON_ROLLBACK = 15,
  INTERP_REASON_STP = 16,
};
enum InterpResumeAction : uint8_t {
  INTERP_ACTION_SET = 0,
  INTERP_ACTION_UNWIND_ARM = 1,
  INTERP_ACTION_UNWIND_CONSUME = 2,
  INTERP_ACTION_RESTORE = 3,
};

// ---- Entry state --------------------------------------------------------------

// One entry's state, on the entering C frame (plain data: the frame driver's
// long jump may cross it). The wait-loop gates and the diagnostics read it.
struct InterpEntry {
  Cpu cpu;          // the interpreter; registers loaded from and stored to ctx
  CpuState* ctx;
  uint32_t entry_pc;  // 24-bit
  int32_t mode;       // INTERP_MODE_CALL, INTERP_MODE_RESUME or a yield PC
  uint16_t exit_s;    // a call ends when RTS/RTL lifts S above this
  uint8_t interrupt;  // interrupt mode: a call that ends at RTI
  uint8_t escaped;    // interrupt mode: S rose 3 or more above exit_s
  uint8_t scheduler;  // mode != INTERP_MODE_CALL
  uint8_t first_pass;
  uint8_t wlog_state;       // store the registers before every instruction
  uint8_t tier2;            // coverage capture was on at entry
  uint8_t apu_accumulate;   // instruction costs go to the pending APU cycles
  uint8_t sdd1;             // the cartridge is an S-DD1 (every address of the other banks is polled)
  uint8_t diag_steps;       // the diagnostics record every instruction (interp_diag_step_wanted)
  uint8_t ibr_watch;        // CORVELQUIN_IBRWATCH covers this entry: its calls, returns and hand-offs print
  uint8_t gates;            // resume mode: what the wait gates may do (WaitGatesScope), settled at their first look
  uint64_t pass;            // passes since the last progress restart; the step cap counts these
  uint64_t seen_writes;     // resume mode: write count at the last progress check
  uint64_t seen_changes;    // resume mode: polled changes at the last progress check
  uint64_t last_delta;      // resume mode: master cycles the previous instruction charged
  uint32_t last_cycles;     // resume mode: its CPU cycles
  uint32_t* out_restart_pc; // PC where the pass counter last restarted (may be null)
  uint32_t* out_return_pc;  // PC after the RTS/RTL that ended a call (may be null)
  const uint32_t* exit_pcs;  // the entry ends at these PCs (23 bits compared)
  int exit_count;
  uint64_t exit_mask;       // PC slots (interp_pc_slot & 63) of the exit PCs: most PCs are ruled out by one bit
  uint64_t poll_mask;       // the same for the registered poll PCs
  uint8_t restart_after_bounce;  // restart the pass counter after each bounce
  uint16_t flag_address;    // yield-owner: bank-$00 flag the owner waits on
  uint8_t wanted_flag;      // yield-owner: the flag value that ends the wait
  // Game-side inputs, read once per entry.
  const InterpPcHook* pc_hooks;
  uint32_t pc_hook_count;
  const uint32_t* exclude_pcs;
  uint32_t exclude_count;
  const uint32_t* poll_pcs;
  uint32_t poll_count;
  InterpStepHook step_hook;
  InterpStepHook bounce_hook;
};

// Counters the gates and the coverage report read (plain module state).
struct InterpBridgeCounters {
  uint64_t write_count;           // writes through the bridge's write callbacks
  uint64_t polled_reads;          // reads of polled addresses
  uint64_t polled_reads_outside;  // ... made by an instruction not at a registered poll PC
  uint64_t polled_changes;        // polled reads that returned a new value for their address
  uint64_t non_rom_reads;         // reads the page table does not answer: I/O, coprocessor windows, open bus
                                  // (plain memory, which only the CPU changes, is not counted)
  uint64_t bounces;               // calls handed to translated bodies
  uint64_t steps;                 // interpreted instructions
  uint64_t body_hand_backs;       // translated bodies that left the rest of a routine to the interpreter
  uint64_t body_due_hand_backs;   // ... of those, at an interrupt due or the deadline (interp_body_due)
};
const InterpBridgeCounters* interp_bridge_counters(void);
// Master cycles the bridge has charged but not yet handed to the APU.
uint64_t interp_bridge_pending_apu(void);

// ---- Entries ------------------------------------------------------------------

// interp_bridge_enter (declared with C linkage in runtime/game_side.h, for
// translated code) runs guest code from pc (24-bit). Results: 1 when the
// entry ended normally (return, RTI, yield, WAI, deadline, exit PC); 0 at the
// step cap and for a contained bail in a scheduler mode; in a nested plain
// call a body's nonzero result r comes back as r + 2. out_restart_pc
// receives the PC where the pass count last restarted (progress in resume
// mode, or after a bounce when restart_after_bounce asks for it).
// An interrupt handler at the vector target, with the current S, until RTI.
int interp_bridge_enter_interrupt(CpuState* ctx, uint32_t vector_target);
// The guest's main line from pc, with the current S.
int interp_bridge_resume(CpuState* ctx, uint32_t pc);

// Leaves at pc with a reason: in a scheduler mode pc becomes the resume PC
// (a "set" event); in a plain call a yield unwind is armed for pc one
// nesting level out. Stores the registers, hands the pending APU time over,
// returns 1. For the gates; mode is the entry's.
int interp_bridge_yield(CpuState* ctx, Cpu* cpu, uint32_t pc, int32_t mode, uint8_t reason);

// One pass of a loop the wait-loop gates fast-forward: the registers before
// its instruction (Cpu from `a` through `flag_e`, PC included) and what that
// instruction charged.
constexpr size_t INTERP_REPLAY_REGS = 23;
struct InterpReplayPass {
  uint8_t regs[INTERP_REPLAY_REGS];
  uint8_t open_bus;  // the last byte the instruction read
  uint32_t cycles;   // CPU cycles
  uint64_t delta;    // master cycles charged to master_clock
};
// Copies the registers of a Cpu into a pass record, and back.
void interp_replay_regs_take(InterpReplayPass* pass, const Cpu* cpu);
void interp_replay_regs_put(const InterpReplayPass* pass, Cpu* cpu);

// Charges a loop's passes in turn, from passes[0] on (the entry stands
// before passes[0], whose registers are the interpreter's, its checks done),
// exactly as the step loop charges the instructions themselves: cycles,
// master clock, DRAM refresh, console catch-ups, open bus, APU time, pass
// count. Stops before the first pass at which the step loop would leave (an
// IRQ due with that pass's I clear, the deadline reached) or at the step cap,
// puts that pass's registers into the interpreter and leaves as the loop
// would, logging irq_reason or deadline_reason. A pass that may cross an
// HDMA point is run rather than charged (the cycle HDMA stops the CPU at
// lies inside it). Only for loops that write nothing, read no I/O and run no
// coprocessor: the guest cannot tell the difference. Returns true with
// *result (false only for an empty loop); *result is INTERP_REPLAY_STOPPED
// when a pass it ran went otherwise than recorded: the entry goes on from
// the instruction after that pass.
constexpr int INTERP_REPLAY_STOPPED = -0x7FFF;
bool interp_bridge_replay(InterpEntry* entry, const InterpReplayPass* passes, uint32_t count, uint8_t irq_reason,
                          uint8_t deadline_reason, int* result);

// ---- Scheduler interface --------------------------------------------------------

// Master cycle at which resume and escaped interrupt entries leave; 0 = none.
void interp_bridge_set_deadline(uint64_t master_cycle);
uint64_t interp_bridge_deadline(void);
uint32_t interp_resume_pc(void);
// Sets the resume PC and logs a "set" event with the reason.
void interp_set_resume_pc(uint32_t pc, uint8_t reason, uint16_t s);
// True when the guest executed WAI since the last call; clears it.
bool interp_take_yield(void);
// True once the guest executed STP: its CPU stays halted (no code, NMI, IRQ
// or frame entry) until a console reset clears it.
bool interp_bridge_stopped(void);
void interp_bridge_clear_stopped(void);
// The first DRAM refresh point at or after `clock` (master cycles, the
// guest clock's time line): the CPU meets it at its first cycle boundary
// there or later and stands still for DRAM_REFRESH_CYCLES.
uint64_t interp_bridge_refresh_point(uint64_t clock);
// An IRQ source is due: the console's timer IRQ line, a SuperFX with its IRQ
// line raised, a Cx4 or SA-1 with its IRQ pending.
bool interp_bridge_irq_due(void);

// A PC hook may send the interpreter elsewhere with interp_set_redirect
// (runtime/game_side.h): the loop continues at bank:pc once the hooks of the
// current PC have run.

// ---- Registers, APU time, polled addresses -----------------------------------------

// A, X, Y, S, D, DB, PB and the nine flags into CpuState, p rebuilt.
void interp_copy_registers_out(const Cpu* cpu, CpuState* ctx);
// The same registers from CpuState into the interpreter (PC untouched). With
// E set M and X are 1; with X set the index registers' high bytes are 0.
void interp_copy_registers_in(const CpuState* ctx, Cpu* cpu);

// Hands the pending APU cycles to the APU (under the emulation lock) and
// brings the APU up to the guest for a port access.
void interp_bridge_flush_apu(CpuState* ctx);
// CORVELQUIN_LLE_APU_FLUSH_THRESH (read once): pending master cycles that
// trigger a flush; 1024 by default.
uint64_t interp_bridge_apu_threshold(void);
// Whether interpreted instructions add their cost to the pending APU cycles:
// always, except with an untimed APU clock that a frame has anchored on an
// SA-1 cartridge.
bool interp_apu_accumulates(bool timed, bool anchored, bool sa1);

// System banks: $0000-$1FFF, $2134-$217F, $3000-$32FF, $4016-$4017, $4212.
// Other banks: every address on an S-DD1 cartridge, none otherwise.
bool interp_is_polled_address(uint32_t address);

// For the game side's $420B time hook: the master cycles to put on the clock
// for a general DMA whose unit is busy `held` master cycles after the CPU's
// $420B write cycle. Within a timed access that is `held`: the refresh and
// HDMA lines on the way and the CPU's wait for a whole number of its next
// cycle follow as the access ends. Otherwise `held` and that wait at once.
uint64_t interp_bridge_dma_pause(uint64_t held);

// Brings a console that lags the guest clock up to it, where no timer IRQ
// can have fired in between (for the gates, before they read console state).
void interp_bridge_console_sync(void);
// A gate or hook that moved master_clock, ran the console or wrote MEMSEL
// outside the bus callbacks tells the bridge here, before the loop goes on.
void interp_bridge_clock_moved(void);
// Master cycles the bridge charges for one bus access at a 24-bit address:
// the guest bus's recomp_bus_access_cycles, held in a table.
uint32_t interp_bridge_access_cost(uint32_t address);

// ---- Environment switches ----------------------------------------------------------

// CORVELQUIN_INTERP_STEP_CAP: a decimal pass cap, at least 1000; unset, empty
// or not a number gives 2,000,000.
uint64_t interp_step_cap_from(const char* value);
// CORVELQUIN_LLE_APU_FLUSH_THRESH: an integer in C notation (0x.. hex, 0..
// octal); negative gives 0; unset, empty or not a number gives 1024.
uint64_t interp_apu_threshold_from(const char* value);
// The switches are read once; tests change the environment and read again.
void interp_bridge_reload_switches(void);

// ---- State ----------------------------------------------------------------------

constexpr size_t INTERP_BRIDGE_STATE_BYTES = 584;  // the "SRBI" record
constexpr uint32_t INTERP_BRIDGE_STATE_MAGIC = 0x49425253;  // "SRBI" little-endian

// Fills an "SRBI" record; false (nothing written) when capacity is short.
bool interp_bridge_state_save(uint8_t* out, size_t capacity);
// Restores from one; a short record or a wrong magic changes nothing (false).
bool interp_bridge_state_load(const uint8_t* record, size_t size);

// ---- Flags the console and the guest bus read -------------------------------------

// 1 while the bridge runs guest code. While it is set the console's $4212
// poll advance and the untimed APU touch sync stand still (the bridge charges
// the guest clock itself).
uint32_t interp_bridge_active(void);
// Sets the flag and returns the previous value (entries restore it on exit).
uint32_t interp_bridge_set_active(uint32_t active);
// Address of the instruction the bridge is running; 0 outside the bridge and
// while a bounced body runs.
uint32_t interp_bridge_pc(void);
// Nesting depth of entries in progress, and of those in a scheduler mode.
int32_t interp_bridge_nesting(void);
int32_t interp_bridge_scheduler_depth(void);
// Name of the innermost entry ("interp@$XXXXXX"), null outside the bridge.
const char* interp_bridge_entry_name(void);
// The innermost yield-owner entry's wait (the gates read it); set = 0 when
// no yield-owner entry is in progress.
struct InterpYieldOwner {
  uint32_t yield_pc;      // 24-bit
  uint16_t flag_address;  // bank $00
  uint8_t wanted_flag;
  uint8_t set;
  int32_t depth;          // nesting depth of that entry
};
const InterpYieldOwner* interp_bridge_yield_owner(void);
// The yield unwind armed for an outer entry: false when none is armed.
bool interp_bridge_unwind_armed(uint32_t* target_pc, int32_t* depth);

// A frame abandoned by a long jump out of guest code: forget the entry state
// of every bridge entry the jump crossed (active flag, nesting depths,
// yield-unwind state, owner state, interpreter PC, entry name), which their
// exits would otherwise have restored.
void interp_bridge_abandon_reset(void);
