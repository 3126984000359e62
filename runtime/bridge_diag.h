// Interpreter bridge diagnostics: the rings of recent steps, control
// transfers and resume-PC writes, the step-cap and bail reports, the target
// file of call targets kept on the interpreter, and the bridge's trace
// switches. The bridge calls these at fixed points of its loop.
//
// Everything goes to standard error unless a stream is passed (a null FILE
// means standard error). Dump counts below 1 or above what is recorded mean
// every recorded entry.
//
// The bridge hands over every interpreted instruction only while a switch
// that needs them is on (CORVELQUIN_INTERP_TRACE, _DTRACE, _PCTRACE,
// CORVELQUIN_XCE_TRACE, CORVELQUIN_CYC_WATCH, CORVELQUIN_C2WATCH,
// CORVELQUIN_TRAP_BADPB) or the write log's HALT is set (its report shows
// the recent steps); otherwise the
// recent-steps ring stays empty and only the bridge's own edges (bounces,
// entries, yield unwinds) and the resume events are kept.
#pragma once
#include <cstdint>
#include <cstdio>

struct InterpEntry;

// Kinds of control transfer.
enum InterpEdgeKind : uint8_t {
  INTERP_EDGE_BRANCH = 1,
  INTERP_EDGE_JUMP = 2,
  INTERP_EDGE_CALL = 3,
  INTERP_EDGE_RETURN = 4,
  INTERP_EDGE_VECTOR = 5,
  INTERP_EDGE_EXTERNAL = 6,
  INTERP_EDGE_AOT_CALL = 7,
  INTERP_EDGE_ENTRY = 8,
};

// One interpreted instruction, as the bridge saw it.
struct InterpStepInfo {
  uint32_t pc;             // 24-bit address of the instruction
  uint32_t next_pc;        // PB:PC after it
  uint16_t s_before;       // S before it
  uint16_t d_before;       // D before it
  uint8_t opcode;          // its first byte (0 when no instruction ran: a waiting or stopped core)
  uint8_t executed;        // the core fetched an instruction
  uint8_t mx_before;       // M << 1 | X before it
  uint8_t e_before;        // E before it
  uint32_t cycles;         // CPU cycles charged (at least 1)
  uint32_t bus_transfers;  // bus accesses it made
  uint64_t bus_cycles;     // master cycles of those accesses
  uint64_t master_delta;   // master cycles charged to master_clock
};

// One write of the resume PC (or an unwind armed or consumed).
struct InterpResumeEvent {
  uint32_t from_pc;
  uint32_t to_pc;
  int32_t frame;
  uint16_t s;
  uint8_t reason;  // InterpResumeReason
  uint8_t action;  // InterpResumeAction
  uint8_t depth;   // nesting depth
  uint8_t sched;   // scheduler depth
};

// Records a control transfer.
void interp_note_edge(uint32_t from, uint32_t to, uint8_t kind, uint8_t opcode, uint16_t s);
// An entry begins (its registers are loaded, nothing has run yet).
void interp_diag_entry(const InterpEntry* entry);
// After every interpreted instruction, while interp_diag_step_wanted says so.
void interp_diag_step(const InterpEntry* entry, const InterpStepInfo* step);
// Whether the diagnostics record interpreted instructions (the recent-steps
// ring, edges, traces): asked at each entry, so that the step loop builds
// and hands over InterpStepInfo only then.
bool interp_diag_step_wanted(void);
// A resume event.
void interp_diag_resume_event(const InterpResumeEvent* event);
// An entry reached the step cap (before it logs its resume PC and leaves).
void interp_diag_step_cap(const InterpEntry* entry);
// The call target is listed in the target file (keep it interpreted).
bool interp_diag_target_listed(uint32_t pc);

// CORVELQUIN_IBRWATCH=first-last: whether an entry at this PC prints its
// lines ("[ibr] ENTER", its calls, returns and yield hand-offs); with
// CORVELQUIN_IBRWATCH_FRAME only in that frame. The bridge asks once per
// entry and keeps the answer in InterpEntry::ibr_watch.
bool interp_diag_ibr_watched(uint32_t entry_pc);
// A yield unwind consumed at a call site: the entry's "[ibr] yield-unwind"
// line when watched, and with CORVELQUIN_YIELD_STACK_DIAG (read each time)
// "[yield_stack]" after frame 5389, where the title's late yield faults
// were seen.
struct InterpUnwindNote {
  uint32_t bounce;    // the call that returned with the unwind
  uint16_t sp_pre;    // S before that call
  uint16_t sp;        // S after it
  uint32_t resume;    // where interpretation goes on
  uint32_t yield_pc;  // the owner's yield PC
  int sched, depth;   // scheduler and nesting depths
};
void interp_diag_unwind_consumed(const InterpEntry* entry, const InterpUnwindNote* note);

// ---- Dumps ----------------------------------------------------------------------

// "[interp_recent] last %d interp steps (of %llu total):", one line per step,
// oldest first; then the last n / 4 edges and the last 64 resume events.
void interp_dump_recent(int n, FILE* out);
void interp_dump_edges(int n, FILE* out);
void interp_dump_resume_log(int n, FILE* out);

// One step of an entry's trace.
struct InterpTraceStep {
  uint32_t pc;
  uint8_t opcode;
  uint8_t mx;  // M << 1 | X
  uint16_t s;
};
// The bail report of an entry: its first steps (at most 8 shown) and the
// last min(48, total) of its step ring (256 entries, slot = step mod 256).
void interp_print_bail_trace(uint32_t entry_pc, const InterpTraceStep* first, int first_count,
                             const InterpTraceStep* ring, long total, FILE* out);

// ---- Target file ------------------------------------------------------------------

// Reads CORVELQUIN_LLE_INTERP_TARGET_FILE once: each line that begins with a
// hexadecimal number lists one 24-bit call target; other lines are skipped,
// and so is the rest of a line longer than 63 characters.
void interp_load_target_file(void);
// Ascending order of two PCs (qsort / bsearch).
int interp_compare_pc(const uint32_t* a, const uint32_t* b);

// Forgets the rings, the reports' counts, the target list and the switches
// (tests).
void interp_diag_reset(void);
