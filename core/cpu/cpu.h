// 65816 interpreter core.
//
// A cycle-counting 65816 that knows nothing of the console: the owner (the
// interpreter bridge, or the SA-1 board for its own CPU) supplies the bus
// callbacks, decides how the returned CPU cycles map to master cycles and
// raises `irq_wanted` / `nmi_wanted` when it wants an interrupt taken.
//
// Addresses handed to the callbacks are 24-bit (bank << 16 | offset). Stack
// and direct-page accesses and the vectors use bank 0.
#pragma once
#include <cstddef>
#include <cstdint>

struct SaveStream;

// Every byte read: opcodes, operands, data, stack, vectors.
typedef uint8_t (*CpuRead8)(void* ctx, uint32_t address);
// Every byte write.
typedef void (*CpuWrite8)(void* ctx, uint32_t address, uint8_t value);
// Optional fast path for a 16-bit data, pointer or vector read. Returns true
// when `out` holds the word; false sends the core to two `read8` calls.
typedef bool (*CpuRead16)(void* ctx, uint32_t low_address, uint32_t high_address, uint16_t* out);
// Optional fast path for a 16-bit store (read_modify_write = false) or the
// write-back of a 16-bit read-modify-write (true). Returns true when the write
// is done; false sends the core to two `write8` calls.
typedef bool (*CpuWrite16)(void* ctx, uint32_t low_address, uint32_t high_address, uint16_t value,
                           bool read_modify_write);

struct Cpu {
  void* ctx;           // passed first to every callback
  CpuRead8 read8;      // required
  CpuWrite8 write8;    // required
  CpuRead16 read16;    // optional (null: byte reads)
  CpuWrite16 write16;  // optional (null: byte writes)

  // Registers, in the order and at the relative offsets of the console's
  // register record (its first 23 bytes; that record's spare byte is where
  // `irq_wanted` sits here). The 28 bytes from `a` through `brk_report` are
  // the save-state block.
  uint16_t a, x, y, s, pc, d;  // d: direct page register
  uint8_t pb, db;              // program bank, data bank
  // Status flags, one byte each, 0 or 1.
  uint8_t flag_c, flag_z, flag_v, flag_n, flag_i, flag_d, flag_x, flag_m, flag_e;

  uint8_t irq_wanted;  // an IRQ is requested; cleared when it is taken
  uint8_t nmi_wanted;  // an NMI is requested; cleared when it is taken
  uint8_t waiting;     // set by WAI, left on an interrupt request
  uint8_t stopped;     // set by STP, left only by cpu_reset
  uint8_t brk_report;  // print a report when BRK executes

  uint8_t cycles;  // CPU cycles of the instruction or interrupt entry in progress
  uint8_t opcode;  // first byte of the last instruction fetched (the owner asks what just ran)
};

// Size of the save-state block `cpu_serialize` moves (registers through
// `brk_report`).
constexpr size_t kCpuStateBytes = 28;
static_assert(offsetof(Cpu, pc) - offsetof(Cpu, a) == 8, "PC sits where the register record has it");
static_assert(offsetof(Cpu, pb) - offsetof(Cpu, a) == 12, "PB sits where the register record has it");
static_assert(offsetof(Cpu, flag_c) - offsetof(Cpu, a) == 14, "flags follow PB and DB");
static_assert(offsetof(Cpu, flag_e) - offsetof(Cpu, a) == 22, "E is the last flag byte");
static_assert(offsetof(Cpu, brk_report) + 1 - offsetof(Cpu, a) == kCpuStateBytes,
              "the state block is contiguous from A through brk_report");

// Runs one instruction or takes one interrupt; returns its CPU cycles. A
// stopped CPU, and a waiting one with no interrupt requested, return 1.
uint32_t cpu_step(Cpu* c);
// For an owner that times each access at its own cycle: the internal CPU
// cycles (no bus access) of the instruction in progress that come before the
// access it is making now at `address`, from inside a bus callback of
// cpu_step. Before a data access (load, store, BIT, compare, and the read or,
// with `write`, the write of a read-modify-write) they are the address
// arithmetic's (index, DL != 0, stack relative) and the modify cycle; before
// a push 1, before a pull or return 2; before opcode and operand fetches
// none. Pointer reads count as their instruction's data access.
uint32_t cpu_idle_cycles_before(const Cpu* c, uint32_t address, bool write);
// Power-on state; PC from the reset vector at $00FFFC. `brk_report` is kept.
// P as the flag bytes make it: N V M X D I Z C from bit 7 down.
inline uint8_t cpu_get_p(const Cpu* c) {
  return uint8_t(c->flag_n << 7 | c->flag_v << 6 | c->flag_m << 5 | c->flag_x << 4 | c->flag_d << 3 |
                 c->flag_i << 2 | c->flag_z << 1 | c->flag_c);
}

void cpu_reset(Cpu* c);
// Moves the 28-byte state block in either direction; a loaded block is
// brought back to a consistent register state. Nothing for a null argument.
void cpu_serialize(Cpu* c, SaveStream* s);
// Turns the BRK report on or off; a null CPU is ignored.
void cpu_set_brk_report(Cpu* c, bool on);

// Process-wide counters shared by every Cpu (plain, unsynchronised).
uint64_t cpu_total_cycles(void);        // cycles of executed instructions
uint64_t cpu_total_instructions(void);  // instructions executed
// PB << 16 | address of the last opcode fetched by any Cpu.
extern uint32_t cpu_last_opcode_address;

// Monotonic nanoseconds; 0 when the clock cannot be read.
uint64_t cpu_clock_ns(void);

// In-memory profiling tables, kept for inspection with a debugger or a test;
// nothing in the program reports them.
//  - per code page (opcode address >> 8): always kept.
//  - per opcode: every 64th instruction timed, with
//    CORVELQUIN_INTERP_OPCODE_HIST set, not empty and not starting with "0".
//  - PB:PC phase buckets: every 8th step, with CORVELQUIN_PHASE_MS set.
struct CpuPageProfile {
  uint64_t cycles;
  uint64_t instructions;
};
struct CpuOpcodeProfile {
  uint64_t samples;
  uint64_t nanoseconds;  // each sample capped at 2^32 - 1
};
struct CpuPhaseBucket {
  uint64_t count;
  uint32_t last_address;  // PB << 16 | PC
};
constexpr int kCpuCodePages = 65536;
constexpr int kCpuPhaseBuckets = 4096;
struct CpuProfile {
  CpuPageProfile pages[kCpuCodePages];
  CpuOpcodeProfile opcodes[256];
  CpuPhaseBucket phase[kCpuPhaseBuckets];
  bool opcode_hist_on;
  bool phase_on;
};
const CpuProfile* cpu_profile(void);
// Clears the tables and has the two switches read again at the next step.
void cpu_profile_reset(void);
