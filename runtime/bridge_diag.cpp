// Interpreter bridge diagnostics: rings, dumps, reports, the target file and
// the trace switches.
#include "runtime/bridge_diag.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "core/cart/cart.h"
#include "core/chips/sdd1/sdd1.h"
#include "core/snes.h"
#include "runtime/frame_driver.h"
#include "runtime/game_side.h"
#include "runtime/guest_pages.h"
#include "runtime/interp_bridge.h"
#include "runtime/write_log.h"

namespace {

// The step, edge and event rings are indexed by their running total modulo the size. Once a ring
// is full the oldest record is overwritten while the total keeps counting, and dumps show at most
// the last size records.
constexpr uint32_t kStepRing = 8192;
constexpr uint32_t kEdgeRing = 16384;
constexpr uint32_t kEventRing = 1024;
constexpr int kEdgeMergeWindow = 8;   // a repeat of one of the last 8 edges only counts
constexpr int kEntryHead = 8;         // first steps kept per entry
constexpr uint32_t kEntryTrace = 256; // last steps kept per entry with CORVELQUIN_INTERP_TRACE
constexpr int kMaxDepth = 32;         // entries nested deeper share the last slot
constexpr int kCapReports = 32;
constexpr int kLowExecReports = 8;
constexpr int kCopReports = 8;
constexpr int kBailShown = 48;
constexpr int kTargetLineBytes = 64;  // 63 characters and the terminator
constexpr int kTrapExitCode = 43;
constexpr uint32_t kPc24 = 0xFFFFFF;
constexpr uint32_t kC2WatchFirst = 0xC2FC40, kC2WatchLast = 0xC2FF00;  // CORVELQUIN_C2WATCH's routine
constexpr int kC2WatchLines = 3000;
constexpr int32_t kYieldStackFrom = 5389;  // CORVELQUIN_YIELD_STACK_DIAG reports frames after this one

// One interpreter step in the global ring: its pc, the frame it ran in, S before the step and the
// opcode.
struct StepSlot {
  uint32_t pc;
  int32_t frame;
  uint16_t s;
  uint8_t opcode;
};

// A recorded control transfer. Repeats within the merge window raise count and last_frame, while
// from, to, kind, opcode, s and first_frame stay as first seen.
struct EdgeSlot {
  uint32_t from, to;
  int32_t first_frame, last_frame;
  uint32_t count;
  uint16_t s;
  uint8_t kind, opcode;
};

// One entry's own record, by nesting depth.
struct EntrySlot {
  // head keeps the entry's first kEntryHead steps. trace is a ring written only with
  // CORVELQUIN_INTERP_TRACE, indexed by steps modulo kEntryTrace. steps counts every step since
  // the entry began.
  uint32_t entry_pc;
  InterpTraceStep head[kEntryHead];
  int head_count;
  InterpTraceStep trace[kEntryTrace];
  uint64_t steps;
};

// Inclusive 24-bit pc range. on stays false when the variable is absent or does not parse as two
// hex numbers.
struct Range {
  bool on;
  uint32_t first, last;
};

struct Switches {
  bool trace;      // CORVELQUIN_INTERP_TRACE
  bool dtrace;     // CORVELQUIN_INTERP_DTRACE
  long pctrace;    // CORVELQUIN_INTERP_PCTRACE: every N passes; 0 = off
  bool xce;        // CORVELQUIN_XCE_TRACE
  bool trap_badpb; // CORVELQUIN_TRAP_BADPB
  bool c2watch;    // CORVELQUIN_C2WATCH
  bool halt_set;   // the write log's HALT is set: keep the steps its report shows
  Range cyc;       // CORVELQUIN_CYC_WATCH
  Range ibr;       // CORVELQUIN_IBRWATCH
  bool ibr_frame_set;
  long ibr_frame;  // CORVELQUIN_IBRWATCH_FRAME
};

StepSlot g_steps[kStepRing];
uint64_t g_step_total;
EdgeSlot g_edges[kEdgeRing];
uint64_t g_edge_total;
InterpResumeEvent g_events[kEventRing];
uint64_t g_event_total;
// One slot per nesting depth from 0 to kMaxDepth; see entry_slot for the clamping.
EntrySlot g_entries[kMaxDepth + 1];
int g_cap_reports;
// All ones, which no 24-bit pc equals, so the first step-cap report always prints its [diag] line.
uint32_t g_last_diag_pc = ~0u;
int g_low_exec_reports;
int g_cop_reports;
int g_c2watch_lines;
Switches g_sw;
// g_sw_read and g_targets_read make the environment and the target file be read once, until
// interp_diag_reset clears them.
bool g_sw_read;
std::vector<uint32_t> g_targets;
bool g_targets_read;

// Indexed by the recorded kind, reason or action code. edge_name, reason_name and action_name give
// "?" for codes past the end.
const char* const kEdgeNames[] = {"?", "branch", "jump", "call", "return", "vector", "external", "aot_call", "entry"};
const char* const kReasonNames[] = {"irq_pending", "deadline",        "d9_irq",      "d9_deadline",     "quiescent",
                                    "stable_poll", "joypad_wait",     "nested_handoff", "yield_flag",  "wai",
                                    "deadline_unwind", "yield_unwind", "yield_primitive", "step_cap",  "external",
                                    "rollback",    "stp"};
const char* const kActionNames[] = {"set", "unwind_arm", "unwind_consume", "restore"};

const char* edge_name(uint8_t kind) { return kind < std::size(kEdgeNames) ? kEdgeNames[kind] : "?"; }
const char* reason_name(uint8_t r) { return r < std::size(kReasonNames) ? kReasonNames[r] : "?"; }
const char* action_name(uint8_t a) { return a < std::size(kActionNames) ? kActionNames[a] : "?"; }

// A null stream means stderr for every dump.
inline FILE* stream(FILE* out) { return out ? out : stderr; }
inline int32_t frame_now(void) { return int32_t(recomp_frame_counter()); }

// "first-last", two hexadecimal PCs.
Range parse_range(const char* v) {
  Range r{};
  unsigned first = 0, last = 0;
  // Both numbers must parse, and each is masked to 24 bits. Example: "C2FC40-C2FF00" turns the
  // range on with first $C2FC40 and last $C2FF00.
  if (v && std::sscanf(v, "%x-%x", &first, &last) == 2) r = Range{true, first & kPc24, last & kPc24};
  return r;
}
inline bool in_range(const Range& r, uint32_t pc) { return r.on && pc >= r.first && pc <= r.last; }

// Reads every switch from the environment on first use, then returns the cached copy. A zero,
// negative or unparsable CORVELQUIN_INTERP_PCTRACE leaves pctrace at 0, which means off. The frame
// filter counts as set whenever its variable exists; an unparsable value then becomes frame 0.
const Switches& switches(void) {
  if (g_sw_read) return g_sw;
  g_sw = Switches{};
  g_sw.trace = std::getenv("CORVELQUIN_INTERP_TRACE") != nullptr;
  g_sw.dtrace = std::getenv("CORVELQUIN_INTERP_DTRACE") != nullptr;
  if (const char* v = std::getenv("CORVELQUIN_INTERP_PCTRACE")) {
    const long n = std::strtol(v, nullptr, 10);
    g_sw.pctrace = n > 0 ? n : 0;
  }
  g_sw.xce = std::getenv("CORVELQUIN_XCE_TRACE") != nullptr;
  g_sw.trap_badpb = std::getenv("CORVELQUIN_TRAP_BADPB") != nullptr;
  g_sw.c2watch = std::getenv("CORVELQUIN_C2WATCH") != nullptr;
  g_sw.halt_set = std::getenv("CORVELQUIN_WLOG_ADDR_HALT") != nullptr;
  g_sw.cyc = parse_range(std::getenv("CORVELQUIN_CYC_WATCH"));
  g_sw.ibr = parse_range(std::getenv("CORVELQUIN_IBRWATCH"));
  if (const char* v = std::getenv("CORVELQUIN_IBRWATCH_FRAME")) {
    g_sw.ibr_frame_set = true;
    g_sw.ibr_frame = std::strtol(v, nullptr, 10);
  }
  g_sw_read = true;
  return g_sw;
}

EntrySlot& entry_slot(void) {
  const int depth = interp_bridge_nesting();
  // Depth is clamped to 0..32. A negative depth uses slot 0, and entries nested deeper than 32 all
  // share slot 32, overwriting one another's record.
  return g_entries[depth < 0 ? 0 : depth > kMaxDepth ? kMaxDepth : depth];
}

// How many of `total` recorded entries (at most `size` kept) a dump shows.
uint64_t shown(int n, uint64_t total, uint32_t size) {
  // Example: n = 64 with 10 recorded in a ring of 8192 gives 10. n = 0 or a negative n asks for
  // everything kept, again 10. With 20,000 recorded, the kept count is capped at 8192.
  const uint64_t kept = total < size ? total : size;
  return n < 1 || uint64_t(n) > kept ? kept : uint64_t(n);
}

// ---- instruction lengths --------------------------------------------------------------
//
// Bytes of each opcode; 0 marks an immediate whose width follows M (-1 for X).
constexpr int8_t kLength[256] = {
    2, 2, 2, 2, 2, 2, 2, 2, 1, 0, 1, 1, 3, 3, 3, 4,   // $00
    2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,   // $10
    3, 2, 4, 2, 2, 2, 2, 2, 1, 0, 1, 1, 3, 3, 3, 4,   // $20
    2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,   // $30
    1, 2, 2, 2, 3, 2, 2, 2, 1, 0, 1, 1, 3, 3, 3, 4,   // $40
    2, 2, 2, 2, 3, 2, 2, 2, 1, 3, 1, 1, 4, 3, 3, 4,   // $50
    1, 2, 3, 2, 2, 2, 2, 2, 1, 0, 1, 1, 3, 3, 3, 4,   // $60
    2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,   // $70
    2, 2, 3, 2, 2, 2, 2, 2, 1, 0, 1, 1, 3, 3, 3, 4,   // $80
    2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,   // $90
    -1, 2, -1, 2, 2, 2, 2, 2, 1, 0, 1, 1, 3, 3, 3, 4, // $A0
    2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,   // $B0
    -1, 2, 2, 2, 2, 2, 2, 2, 1, 0, 1, 1, 3, 3, 3, 4,  // $C0
    2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,   // $D0
    -1, 2, 2, 2, 2, 2, 2, 2, 1, 0, 1, 1, 3, 3, 3, 4,  // $E0
    2, 2, 2, 2, 3, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,   // $F0
};

// The address after the instruction, had it not transferred control.
uint32_t fall_through(uint32_t pc, uint8_t opcode, uint8_t mx) {
  // Example: a length-0 opcode at $81FFFF with mx & 2 set takes 2 bytes, and 3 bytes with it
  // clear. Only the low 16 bits advance, so $81FFFF + 2 keeps bank $81 and gives $810001.
  int length = kLength[opcode];
  if (length == 0) length = (mx & 2) ? 2 : 3;
  if (length < 0) length = (mx & 1) ? 2 : 3;
  return (pc & 0xFF0000) | uint16_t(pc + uint32_t(length));
}

// Classifies a step whose next pc differed from its fall-through. Any opcode not listed counts as
// external.
uint8_t edge_kind(uint8_t op) {
  switch (op) {
    case 0x00: case 0x02: return INTERP_EDGE_VECTOR;
    case 0x10: case 0x30: case 0x50: case 0x70: case 0x80: case 0x82: case 0x90: case 0xB0: case 0xD0: case 0xF0:
      return INTERP_EDGE_BRANCH;
    case 0x20: case 0x22: case 0xFC: return INTERP_EDGE_CALL;
    case 0x40: case 0x60: case 0x6B: return INTERP_EDGE_RETURN;
    case 0x4C: case 0x5C: case 0x6C: case 0x7C: case 0xDC: return INTERP_EDGE_JUMP;
    default: return INTERP_EDGE_EXTERNAL;
  }
}

// The last `n` recorded steps as " $PC/OP", oldest first.
void print_prior_steps(FILE* f, uint64_t n) {
  // The last n steps of the global ring, clamped by shown to what the ring still keeps.
  const uint64_t count = shown(int(n), g_step_total, kStepRing);
  for (uint64_t i = g_step_total - count; i < g_step_total; ++i) {
    const StepSlot& s = g_steps[i % kStepRing];
    std::fprintf(f, " $%06X/%02X", unsigned(s.pc), unsigned(s.opcode));
  }
  std::fputc('\n', f);
}

void print_bail_of(const EntrySlot& slot, FILE* out) {
  // The entry's trace ring is copied to a local array, and that copy is printed with the head and
  // the step count.
  InterpTraceStep ring[kEntryTrace];
  std::memcpy(ring, slot.trace, sizeof ring);
  interp_print_bail_trace(slot.entry_pc, slot.head, slot.head_count, ring, long(slot.steps), out);
}

void trap_bad_bank(const InterpEntry* e, const InterpStepInfo* step) {
  const uint8_t pb = uint8_t(step->pc >> 16);
  // Returns at once unless the bank byte of pc is $40-$7D or $C0 and above. Otherwise it prints
  // the report, the entry's bail trace and 512 recent steps, flushes every stream, and exits the
  // process with 43.
  if (!((pb >= 0x40 && pb <= 0x7D) || pb >= 0xC0)) return;
  std::fprintf(stderr,
               "[trap-badpb] interp entered PB=$%02X at pc=$%06X op=$%02X frame=%d sp=$%04X \xE2\x80\x94 corrupted "
               "control transfer\n",
               unsigned(pb), unsigned(step->pc), unsigned(step->opcode), int(frame_now()), unsigned(step->s_before));
  print_bail_of(entry_slot(), stderr);
  interp_dump_recent(512, stderr);
  std::fflush(nullptr);
  std::exit(kTrapExitCode);
}

// CORVELQUIN_C2WATCH: a step of the routine at $C2FC40-$C2FF00 with its
// instruction bytes and, on an S-DD1 board, the ROM bank registers its
// reads go through ($4804-$4807; 00 on other boards). M, X, E and S are
// those before the step, DB and A those after it.
void c2watch_line(const InterpEntry* e, const InterpStepInfo* st) {
  const Cpu& c = e->cpu;
  int b[4];
  // Four bytes from pc on, wrapping within pc's bank the same way fall_through does.
  for (int i = 0; i < 4; ++i) b[i] = guest_page_peek(e->ctx, (st->pc & 0xFF0000) | uint16_t(st->pc + uint32_t(i)));
  uint8_t banks[4] = {};
  const Cart* cart = g_snes ? g_snes->cart : nullptr;
  if (cart && cart->type == CART_SDD1 && cart->sdd1) std::memcpy(banks, cart->sdd1->bank_register, sizeof banks);
  std::fprintf(stderr,
               "[c2w] f=%d pc=$%06X m=%u x=%u e=%u db=$%02X sp=$%04X a=$%04X b=%02X %02X %02X %02X r4804=%02X "
               "r4805=%02X r4806=%02X r4807=%02X\n",
               int(frame_now()), unsigned(st->pc), unsigned(st->mx_before >> 1 & 1), unsigned(st->mx_before & 1),
               unsigned(st->e_before), unsigned(c.db), unsigned(st->s_before), unsigned(c.a), unsigned(b[0] & 0xFF),
               unsigned(b[1] & 0xFF), unsigned(b[2] & 0xFF), unsigned(b[3] & 0xFF), unsigned(banks[0]),
               unsigned(banks[1]), unsigned(banks[2]), unsigned(banks[3]));
}

// The per-switch lines of one step.
void trace_lines(const InterpEntry* e, const InterpStepInfo* st, const Switches& sw, uint64_t entry_step) {
  const Cpu& c = e->cpu;
  // Printed only when the step changed D.
  if (sw.dtrace && c.d != st->d_before)
    std::fprintf(stderr, "[interp_d] f=%d pc=$%06X op=$%02X D=$%04X->$%04X S=$%04X->$%04X\n", int(frame_now()),
                 unsigned(st->pc), unsigned(st->opcode), unsigned(st->d_before), unsigned(c.d),
                 unsigned(st->s_before), unsigned(c.s));
  if (sw.pctrace) {
    const long step = long(entry_step);
    // The first four steps of each entry (entry_step 0-3) print pre- and post-step lines. Every
    // step whose index is a multiple of N also prints, step 0 included. Example: N = 100 prints
    // steps 0, 100, 200, and so on.
    if (entry_step < 4) {
      std::fprintf(stderr, "[pctrace] step=%ld pre-runOpcode pc=%06X\n", step, unsigned(st->pc));
      std::fprintf(stderr, "[pctrace] step=%ld post-runOpcode cyc=%d pc=%02X:%04X\n", step, int(st->cycles),
                   unsigned(st->next_pc >> 16), unsigned(st->next_pc & 0xFFFF));
    }
    if (entry_step % uint64_t(sw.pctrace) == 0)
      std::fprintf(stderr, "[pctrace] step=%ld pc=%06X op=%02X\n", step, unsigned(st->pc), unsigned(st->opcode));
  }
  if (sw.xce && st->executed && st->opcode == 0xFB)
    std::fprintf(stderr, "[xce] f=%d pc=$%06X e=%d->%d sp=$%04X\n", int(frame_now()), unsigned(st->pc),
                 int(st->e_before), int(c.flag_e), unsigned(c.s));
  if (in_range(sw.cyc, st->pc)) {
    // Cycles not spent on bus transfers, floored at 0 so the unsigned difference cannot wrap.
    const uint32_t internal = st->cycles > st->bus_transfers ? st->cycles - st->bus_transfers : 0;
    std::fprintf(stderr,
                 "[cyc] f=%d pc=$%06X op=$%02X cyc=%d bus_xfers=%u bus_master=%llu internal=%u master_delta=%llu\n",
                 int(frame_now()), unsigned(st->pc), unsigned(st->opcode), int(st->cycles),
                 unsigned(st->bus_transfers), static_cast<unsigned long long>(st->bus_cycles), internal,
                 static_cast<unsigned long long>(st->master_delta));
  }
  // At most kC2WatchLines lines are printed in all, counted until interp_diag_reset.
  if (sw.c2watch && st->executed && st->pc >= kC2WatchFirst && st->pc <= kC2WatchLast &&
      g_c2watch_lines < kC2WatchLines) {
    ++g_c2watch_lines;
    c2watch_line(e, st);
  }
  // The remaining reports need CORVELQUIN_INTERP_TRACE and a step that executed.
  if (!sw.trace || !st->executed) return;
  // A step from $8000 or above in its bank to a target whose low 16 bits are below $8000. Reported
  // at most 8 times, each with the last 64 steps.
  if ((st->pc & 0x8000) && (st->next_pc & 0xFFFF) < 0x8000 && g_low_exec_reports < kLowExecReports) {
    ++g_low_exec_reports;
    std::fprintf(stderr, "[interp_low_exec] from=$%06X/%02X to=$%06X m=%u x=%u db=$%02X sp=$%04X a=$%04X prior:",
                 unsigned(st->pc), unsigned(st->opcode), unsigned(st->next_pc), unsigned(c.flag_m),
                 unsigned(c.flag_x), unsigned(c.db), unsigned(c.s), unsigned(c.a));
    print_prior_steps(stderr, 64);
  }
  // Steps with opcode $02, reported at most 8 times, each with the last 16 steps.
  if (st->opcode == 0x02 && g_cop_reports < kCopReports) {
    ++g_cop_reports;
    std::fprintf(stderr, "[interp_cop] pc=$%06X m=%u x=%u db=$%02X sp=$%04X a=$%04X prior:", unsigned(st->pc),
                 unsigned(c.flag_m), unsigned(c.flag_x), unsigned(c.db), unsigned(c.s), unsigned(c.a));
    print_prior_steps(stderr, 16);
  }
}

}  // namespace

// The write log's HALT shows the recent history: installed before main.
void interp_install_halt_dump(void) { wlog_set_halt_dump(interp_dump_recent); }
namespace {
// Its initialiser runs during static initialisation, so the halt dump is installed before main.
[[maybe_unused]] const bool g_halt_dump_installed = (interp_install_halt_dump(), true);
}  // namespace

void interp_note_edge(uint32_t from, uint32_t to, uint8_t kind, uint8_t opcode, uint16_t s) {
  const int32_t frame = frame_now();
  // Searches the last kEdgeMergeWindow edges, newest first, for the same from, to and kind.
  // Example: a back edge from $808010 to $808000 taken on every pass keeps one record with a
  // rising count, unless 8 or more newer edges were recorded since.
  const uint64_t recent = g_edge_total < kEdgeMergeWindow ? g_edge_total : kEdgeMergeWindow;
  for (uint64_t i = 1; i <= recent; ++i) {
    EdgeSlot& e = g_edges[(g_edge_total - i) % kEdgeRing];
    if (e.from == from && e.to == to && e.kind == kind) {
      ++e.count;
      e.last_frame = frame;
      return;
    }
  }
  // A new record starts with count 1 and with first_frame equal to last_frame.
  g_edges[g_edge_total % kEdgeRing] = EdgeSlot{from, to, frame, frame, 1, s, kind, opcode};
  ++g_edge_total;
}

void interp_diag_entry(const InterpEntry* entry) {
  // Restarts the slot for this depth by zeroing its head and step counts. The trace ring is reused
  // without clearing. An entry edge from the current resume pc to the entry pc is then recorded.
  EntrySlot& slot = entry_slot();
  slot.entry_pc = entry->entry_pc;
  slot.head_count = 0;
  slot.steps = 0;
  interp_note_edge(interp_resume_pc(), entry->entry_pc, INTERP_EDGE_ENTRY, 0, entry->cpu.s);
  if (entry->ibr_watch)
    std::fprintf(stderr, "[ibr] ENTER frame=%d pc=$%06X s_exit=$%04X cpu->S=$%04X\n", int(frame_now()),
                 unsigned(entry->entry_pc), unsigned(entry->exit_s), unsigned(entry->cpu.s));
}

bool interp_diag_ibr_watched(uint32_t entry_pc) {
  const Switches& sw = switches();
  // True when entry_pc lies in the CORVELQUIN_IBRWATCH range and, if CORVELQUIN_IBRWATCH_FRAME is
  // set, the current frame equals it.
  return in_range(sw.ibr, entry_pc & kPc24) && (!sw.ibr_frame_set || sw.ibr_frame == long(frame_now()));
}

void interp_diag_unwind_consumed(const InterpEntry* entry, const InterpUnwindNote* n) {
  if (entry->ibr_watch)
    std::fprintf(stderr, "[ibr] yield-unwind -> $%06X sp=$%04X yield_pc=$%06X sched=%d depth=%d\n",
                 unsigned(n->resume), unsigned(n->sp), unsigned(n->yield_pc), n->sched, n->depth);
  // This variable is read from the environment on every call, not through switches().
  if (std::getenv("CORVELQUIN_YIELD_STACK_DIAG") && frame_now() > kYieldStackFrom)
    std::fprintf(stderr, "[yield_stack] frame=%d bounce=$%06X sp_pre=$%04X sp_unwind=$%04X resume=$%06X\n",
                 int(frame_now()), unsigned(n->bounce), unsigned(n->sp_pre), unsigned(n->sp), unsigned(n->resume));
}

bool interp_diag_step_wanted(void) {
  const Switches& sw = switches();
  // True when any switch that uses per-step data is on.
  return sw.trace || sw.dtrace || sw.pctrace || sw.xce || sw.trap_badpb || sw.cyc.on || sw.c2watch || sw.halt_set;
}

void interp_diag_step(const InterpEntry* entry, const InterpStepInfo* step) {
  const Switches& sw = switches();
  // The trap runs before anything is recorded and may end the process.
  if (sw.trap_badpb && step->executed) trap_bad_bank(entry, step);
  g_steps[g_step_total % kStepRing] = StepSlot{step->pc, frame_now(), step->s_before, step->opcode};
  ++g_step_total;

  EntrySlot& slot = entry_slot();
  const InterpTraceStep t{step->pc, step->opcode, step->mx_before, step->s_before};
  if (slot.head_count < kEntryHead) slot.head[slot.head_count++] = t;
  if (sw.trace) slot.trace[slot.steps % kEntryTrace] = t;
  // entry_step is this step's zero-based index within the entry.
  const uint64_t entry_step = slot.steps++;

  // Only transfers are recorded: an executed step whose next pc differs from its fall-through. An
  // untaken branch therefore adds no edge.
  if (step->executed && step->next_pc != fall_through(step->pc, step->opcode, step->mx_before))
    interp_note_edge(step->pc, step->next_pc, edge_kind(step->opcode), step->opcode, step->s_before);
  trace_lines(entry, step, sw, entry_step);
}

void interp_diag_resume_event(const InterpResumeEvent* event) {
  // Events are stored in the ring by value.
  g_events[g_event_total % kEventRing] = *event;
  ++g_event_total;
}

void interp_diag_step_cap(const InterpEntry* e) {
  const Switches& sw = switches();
  const Cpu& c = e->cpu;
  // The pc the interpreter stopped at, built from PB and PC.
  const uint32_t pc = uint32_t(c.pb) << 16 | c.pc;
  const int op = guest_page_peek(e->ctx, pc);
  const EntrySlot& slot = entry_slot();
  // The full cap report prints at most 32 times until reset. It lists the entry's head steps and
  // the last 8 edges.
  if (g_cap_reports < kCapReports) {
    ++g_cap_reports;
    const int flag = guest_page_peek(e->ctx, e->flag_address);
    std::fprintf(stderr,
                 "[interp_cap] entry=$%06X last=$%06X op=$%02X m=%u x=%u db=$%02X sp=$%04X a=$%04X flag=$%02X\n",
                 unsigned(e->entry_pc), unsigned(pc), unsigned(op & 0xFF), unsigned(c.flag_m), unsigned(c.flag_x),
                 unsigned(c.db), unsigned(c.s), unsigned(c.a), unsigned(flag & 0xFF));
    std::fprintf(stderr, "[interp_cap] head:");
    for (int i = 0; i < slot.head_count; ++i)
      std::fprintf(stderr, " $%06X/%02X", unsigned(slot.head[i].pc), unsigned(slot.head[i].opcode));
    std::fprintf(stderr, "\n[interp_cap] edges:");
    const uint64_t edges = shown(kEdgeMergeWindow, g_edge_total, kEdgeRing);
    for (uint64_t i = g_edge_total - edges; i < g_edge_total; ++i) {
      const EdgeSlot& ed = g_edges[i % kEdgeRing];
      std::fprintf(stderr, " $%06X>$%06X(%s x%u)", unsigned(ed.from), unsigned(ed.to), edge_name(ed.kind),
                   unsigned(ed.count));
    }
    std::fputc('\n', stderr);
  }
  // The [diag] line prints only when the stop pc differs from the previous report's, so repeated
  // caps at one pc print it once.
  if (pc != g_last_diag_pc) {
    g_last_diag_pc = pc;
    std::fprintf(stderr, "[diag] PC=$%06X op=$%02X m=%u x=%u db=$%02X a=$%04X x16=$%04X y16=$%04X sp=$%04X\n",
                 unsigned(pc), unsigned(op & 0xFF), unsigned(c.flag_m), unsigned(c.flag_x), unsigned(c.db),
                 unsigned(c.a), unsigned(c.x), unsigned(c.y), unsigned(c.s));
    if (op == 0xCD) {  // CMP absolute: its operand, read without side effects
      const int lo = guest_page_peek(e->ctx, (pc & 0xFF0000) | uint16_t(pc + 1));
      const int hi = guest_page_peek(e->ctx, (pc & 0xFF0000) | uint16_t(pc + 2));
      // Negative peeks are treated as unreadable. The operand is then skipped, and an unreadable
      // memory byte prints as --.
      if (lo >= 0 && hi >= 0) {
        const uint16_t operand = uint16_t(hi << 8 | lo);
        const int mem = guest_page_peek(e->ctx, uint32_t(c.db) << 16 | operand);
        if (mem >= 0)
          std::fprintf(stderr, "  -> CMP $%04X mem=$%02X\n", unsigned(operand), unsigned(mem));
        else
          std::fprintf(stderr, "  -> CMP $%04X mem=--\n", unsigned(operand));
      }
    }
  }
  if (sw.trace) {
    print_bail_of(slot, stderr);
    interp_dump_edges(64, stderr);
    interp_dump_resume_log(32, stderr);
  }
}

bool interp_diag_target_listed(uint32_t pc) {
  // Loads the target file on first use. An empty list answers false for every pc.
  interp_load_target_file();
  if (g_targets.empty()) return false;
  const uint32_t key = pc & kPc24;
  // Binary search over the list, which was sorted with interp_compare_pc when it was loaded.
  return std::bsearch(&key, g_targets.data(), g_targets.size(), sizeof(uint32_t), [](const void* a, const void* b) {
           return interp_compare_pc(static_cast<const uint32_t*>(a), static_cast<const uint32_t*>(b));
         }) != nullptr;
}

void interp_dump_recent(int n, FILE* out) {
  FILE* f = stream(out);
  const uint64_t count = shown(n, g_step_total, kStepRing);
  std::fprintf(f, "[interp_recent] last %d interp steps (of %llu total):\n", int(count),
               static_cast<unsigned long long>(g_step_total));
  for (uint64_t i = g_step_total - count; i < g_step_total; ++i) {
    const StepSlot& s = g_steps[i % kStepRing];
    std::fprintf(f, "  f%-6d $%06X op=%02X sp=%04X\n", int(s.frame), unsigned(s.pc), unsigned(s.opcode),
                 unsigned(s.s));
  }
  // The number of edges shown is a quarter of n, or n itself when that quarter is below 1.
  // Example: n = 512 shows 128 edges, and n = 3 shows 3.
  interp_dump_edges(n / 4 < 1 ? n : n / 4, out);
  interp_dump_resume_log(64, out);
}

void interp_dump_edges(int n, FILE* out) {
  FILE* f = stream(out);
  const uint64_t count = shown(n, g_edge_total, kEdgeRing);
  std::fprintf(f, "[interp_edges] last %d control transfers (of %llu recorded):\n", int(count),
               static_cast<unsigned long long>(g_edge_total));
  for (uint64_t i = g_edge_total - count; i < g_edge_total; ++i) {
    const EdgeSlot& e = g_edges[i % kEdgeRing];
    std::fprintf(f, "  f%-6d..%-6d %-8s $%06X -> $%06X op=%02X sp=%04X x%u\n", int(e.first_frame),
                 int(e.last_frame), edge_name(e.kind), unsigned(e.from), unsigned(e.to), unsigned(e.opcode),
                 unsigned(e.s), unsigned(e.count));
  }
}

void interp_dump_resume_log(int n, FILE* out) {
  FILE* f = stream(out);
  const uint64_t count = shown(n, g_event_total, kEventRing);
  std::fprintf(f, "[interp_resume] last %d resume-PC writes (of %llu total):\n", int(count),
               static_cast<unsigned long long>(g_event_total));
  for (uint64_t i = g_event_total - count; i < g_event_total; ++i) {
    const InterpResumeEvent& e = g_events[i % kEventRing];
    std::fprintf(f, "  f%-6d %-15s %-14s $%06X -> $%06X sp=%04X depth=%d sched=%d\n", int(e.frame),
                 reason_name(e.reason), action_name(e.action), unsigned(e.from_pc), unsigned(e.to_pc), unsigned(e.s),
                 int(e.depth), int(e.sched));
  }
}

void interp_print_bail_trace(uint32_t entry_pc, const InterpTraceStep* first, int first_count,
                             const InterpTraceStep* ring, long total, FILE* out) {
  FILE* f = stream(out);
  std::fprintf(f, "[interp_trace] BAIL entry=$%06X total_steps=%ld\n", unsigned(entry_pc), total);
  std::fprintf(f, "[interp_trace] entry path:\n");
  // At most 8 head steps, even when first_count is larger.
  for (int i = 0; first && i < first_count && i < kEntryHead; ++i)
    std::fprintf(f, "    [%d] $%06X op=$%02X\n", i, unsigned(first[i].pc), unsigned(first[i].opcode));
  // Shows the smaller of total and 48 steps, and none for a negative total. Example: total 300
  // prints steps 252-299, read from ring slots 252-255 and then 0-43.
  const long last = total < kBailShown ? (total < 0 ? 0 : total) : kBailShown;
  std::fprintf(f, "[interp_trace] last %ld steps (the spin):\n", last);
  for (long i = total - last; ring && i < total; ++i) {
    const InterpTraceStep& s = ring[uint64_t(i) % kEntryTrace];
    std::fprintf(f, "    $%06X op=$%02X\n", unsigned(s.pc), unsigned(s.opcode));
  }
}

// Runs once until interp_diag_reset. An unset or empty variable, or a file that cannot be opened,
// leaves the list empty.
void interp_load_target_file(void) {
  if (g_targets_read) return;
  g_targets_read = true;
  const char* path = std::getenv("CORVELQUIN_LLE_INTERP_TARGET_FILE");
  if (!path || !*path) return;
  FILE* f = std::fopen(path, "re");
  if (!f) return;
  g_targets.reserve(256);
  char line[kTargetLineBytes];
  while (std::fgets(line, sizeof line, f)) {
    const size_t length = std::strlen(line);
    // Only the first 63 characters of an over-long line are parsed.
    if (length == sizeof line - 1 && line[length - 1] != '\n') {
      // Over-long: what follows belongs to this line, not to a new one.
      for (int ch = std::fgetc(f); ch != EOF && ch != '\n'; ch = std::fgetc(f)) {
      }
    }
    char* end = nullptr;
    const unsigned long pc = std::strtoul(line, &end, 16);
    // A line must start with a hex digit. The line[0] != 0 test is needed because strchr also
    // matches the terminating 0 of its set.
    const bool hex_start = std::strchr("0123456789abcdefABCDEF", line[0]) != nullptr && line[0] != 0;
    // Values are masked to 24 bits, and text after the number is ignored. Duplicates are kept.
    if (hex_start && end != line) g_targets.push_back(uint32_t(pc) & kPc24);
  }
  std::fclose(f);
  // Sorted once after reading, which the bsearch in interp_diag_target_listed relies on.
  std::qsort(g_targets.data(), g_targets.size(), sizeof(uint32_t), [](const void* a, const void* b) {
    return interp_compare_pc(static_cast<const uint32_t*>(a), static_cast<const uint32_t*>(b));
  });
}

// Compares instead of subtracting, since the difference of two uint32_t values cast to int can
// have the wrong sign.
int interp_compare_pc(const uint32_t* a, const uint32_t* b) { return *a < *b ? -1 : *a > *b ? 1 : 0; }

void interp_diag_reset(void) {
  // Only totals and counters are zeroed. Ring contents stay, but they lie outside what the totals
  // show.
  g_step_total = g_edge_total = g_event_total = 0;
  g_cap_reports = g_low_exec_reports = g_cop_reports = g_c2watch_lines = 0;
  g_last_diag_pc = ~0u;
  // Switches and the target file are read again on next use.
  g_sw_read = false;
  g_targets.clear();
  g_targets_read = false;
  for (EntrySlot& s : g_entries) s.head_count = 0, s.steps = 0;
}
