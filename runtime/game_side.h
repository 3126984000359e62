/* The game-side interface: every record and symbol that the game side (the
 * translated game code, or a substitute such as the setup or floor game
 * side) supplies to the runtime and the console, or reads from them.
 *
 * This header is C-compatible so generated code may be C or C++.
 *
 * How a game side plugs in
 * ------------------------
 * A game side is a static library linked into the executable. It defines one
 * exported function, game_side_exports(), returning a GameSideExports record
 * of pointers: its GameInfo, its SnesInit, its tables and its hook tables.
 * The executable's main passes that record to recomp_install_game_side()
 * before anything else of the runtime runs. The runtime library never
 * references a game-side symbol, so the setup, floor and generated game sides
 * all link the same runtime library.
 *
 * Records and tables handed over live for the process; the runtime and the
 * console only read them and never free them. A null pointer or zero count
 * means the feature is absent.
 *
 * Start-up order (the desktop main): recomp_install_game_side(exports),
 * recomp_install_game_info(exports->game_info), exports->snes_init(rom, size).
 *
 * Duties of a game side
 * ---------------------
 * SnesInit builds the console for the ROM: the Snes record and its chip
 * records, the console globals below (g_snes, g_ppu, g_cpu_regs) and the SRAM
 * pointer and size; it points g_cpu_state.wram and the console's wram at WRAM.
 * It returns false when the ROM cannot be used, after naming the reason with
 * recomp_refuse_rom (the host then ends the run with one line naming the
 * file and that reason).
 *
 * A floor-style game side (one whose frames start from the reset vector on
 * the interpreter floor) must, in SnesInit and in its reset_hook, put
 * g_cpu_state into the 65816 power-on state (E = M = X = I = 1, decimal flag
 * 0, S = $01FF, D = DB = PB = 0; recomp_cpu_state_power_on does this) and call
 * interp_frame_state_reset, so the next frame starts again from the reset
 * vector. The runtime does neither: g_cpu_state starts zeroed (native mode,
 * 16-bit A and index registers, which mis-decodes a reset routine's 8-bit
 * immediates), and recomp_reset leaves g_cpu_state alone and puts the
 * console's own register record (g_cpu_regs) in native mode with 16-bit
 * registers, never in the emulation mode of a power-on.
 *
 * Abandoning a frame: while io_ignored is set, recomp_abort_countdown counts
 * abort_countdown down and, when it runs out during the frame entry, long
 * jumps back into recomp_run_frame, which finishes the frame without the rest
 * of the entry. Every C++ frame between GameInfo.frame_entry and that call is
 * crossed without unwinding, so none may own an object with a destructor (no
 * std::string, vector, lock guard or unique_ptr): keep them C-style. The
 * emulation lock taken inside the entry is released down to the depth held
 * when the frame began, and the interpreter bridge forgets its entry state.
 *
 * A substitute game side must also supply GameInfo's state_write, state_read
 * and reset_hook, and keep g_cpu_state in a state a frame can resume from
 * (the power-on state above after a reset), or save states and console resets
 * will not resume the guest correctly: the console's blocks do not carry the
 * game side's own resume state.
 *
 * Stack convention of a translated body
 * -------------------------------------
 * A body is entered through recomp_dispatch_call with call_kind set to how
 * the guest reached it. When the interpreter bridge bounces a JSR, JSR (a,X)
 * or JSL to a body, the call instruction has already executed: its return
 * address (the address of the call's last byte, plus the bank for JSL) is on
 * the guest stack, and inline parameter bytes are found through it as on the
 * console. The body pops that return address itself before it returns 0,
 * according to call_kind, so S is back where it was before the call:
 *   RECOMP_CALL_JSR (2) -> 2 bytes, RECOMP_CALL_JSL (3) -> 3 bytes,
 *   RECOMP_CALL_NONE (0) -> nothing (entered without a call: the body of an
 *   exit PC of a bridge entry, after which that entry ends).
 * On result 0 the bridge takes the body's registers from CpuState and
 * resumes at the call's address + 3 (JSR) or + 4 (JSL) + the entry's
 * inline_bytes, in the caller's bank; the return address the body popped is
 * not consulted. A nonzero result asks the caller to yield and leaves the
 * stack as the guest has it at that point; the bridge gives nonzero results
 * their meaning (1: the routine returned some other way, or hands a yield
 * outward).
 *
 * A body that calls guest code without a body (interp_bridge_enter in call
 * mode) first pushes a return address as the call would, and passes the S
 * after the push as the exit S: the entry ends when an RTS or RTL lifts S
 * above it.
 */
#ifndef FABLEWICK_RUNTIME_GAME_SIDE_H
#define FABLEWICK_RUNTIME_GAME_SIDE_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#ifdef __cplusplus
#define GAME_SIDE_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
extern "C" {
#else
#define GAME_SIDE_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

typedef struct Snes Snes;
typedef struct Ppu Ppu;
typedef struct CpuRegs CpuRegs;
typedef struct SaveStream SaveStream;

/* Bumped whenever a record below changes layout. */
#define GAME_SIDE_ABI_VERSION 2u

/* ------------------------------------------------------------------------
 * GameInfo: the game side's entry points and hooks. Installed once before
 * SnesInit; only frame_entry is required, every other null slot is an absent
 * feature and is tested before every call. */
typedef struct GameInfo {
  const char* name;              /* short game name; "unknown" when null */
  const void* reserved0;         /* never read by the runtime; leave null */
  void (*frame_entry)(void);     /* required: runs one guest frame */
  void (*frame_render)(void);    /* renders the finished frame for the host */
  const void* reserved1;         /* never read by the runtime; leave null */
  const char* state_prefix;      /* name prefix of save-state files */
  void (*state_write)(SaveStream* stream);            /* the game side's block of a state image */
  void (*state_read)(SaveStream* stream, int version);
  void (*state_post_load)(int version);               /* after a successful state load */
  void (*frame_state_reset)(void);  /* forgets per-frame resume state; the runtime never calls it */
  void (*reset_hook)(void);         /* at the end of recomp_reset */
  int coverage_request;             /* nonzero asks for tier-2 coverage capture */
  int min_state_version;            /* lowest save-state version accepted */
  size_t (*snapshot_size)(void);                         /* bytes added to a snapshot */
  size_t (*snapshot_write)(void* buffer, size_t capacity); /* 0 = failure */
  bool (*snapshot_read)(const void* data, size_t length);
  const char* (*guard_id)(void);    /* identity text of the save-state guard wrapper */
  bool (*state_validate)(const void* image, size_t length);  /* may refuse a state image */
  bool (*state_gate)(void);         /* false refuses saving or loading now */
  bool (*input_filter)(int* input); /* may rewrite the frame's input word; false skips the frame */
  void (*post_frame)(void);         /* at the very end of every frame that ran */
} GameInfo;

GAME_SIDE_STATIC_ASSERT(offsetof(GameInfo, frame_entry) == 16 && offsetof(GameInfo, state_prefix) == 40 &&
                            offsetof(GameInfo, coverage_request) == 88 && offsetof(GameInfo, snapshot_size) == 96 &&
                            offsetof(GameInfo, post_frame) == 152 && sizeof(GameInfo) == 160,
                        "GameInfo slot order (64-bit pointers)");

/* ------------------------------------------------------------------------
 * CpuState: the translated code's 65816 register record (one global,
 * g_cpu_state). Read and written by translated code, the guest bus, the
 * interpreter bridge, the write log and the crash reports. */
enum {
  RECOMP_CALL_NONE = 0, /* entered without a call; the body pops nothing */
  RECOMP_CALL_JSR = 2,  /* entered by JSR: the body pops 2 bytes */
  RECOMP_CALL_JSL = 3,  /* entered by JSL: the body pops 3 bytes */
};

typedef struct CpuState {
  uint16_t a, x, y, s, d;
  uint8_t db, pb;
  uint8_t call_kind; /* RECOMP_CALL_* of the running body */
  uint8_t p;         /* N<<7|V<<6|M<<5|X<<4|D<<3|I<<2|Z<<1|C, rebuilt from the flag bytes */
  uint8_t flag_m, flag_x, flag_e, flag_n, flag_v, flag_z, flag_c, flag_i, flag_d; /* 0 or 1 */
  uint8_t open_bus;      /* last byte moved on the guest bus */
  uint8_t* wram;         /* WRAM */
  uint64_t cpu_cycles;   /* CPU cycles counted by translated code */
  uint64_t master_clock; /* guest master-cycle clock; the console catches up to it */
} CpuState;

/* P rebuilt from the flag bytes. */
static inline uint8_t recomp_cpu_state_packed_p(const CpuState* c) {
  return (uint8_t)(c->flag_n << 7 | c->flag_v << 6 | c->flag_m << 5 | c->flag_x << 4 | c->flag_d << 3 |
                   c->flag_i << 2 | c->flag_z << 1 | c->flag_c);
}

GAME_SIDE_STATIC_ASSERT(offsetof(CpuState, a) == 0 && offsetof(CpuState, d) == 8, "CpuState registers");
GAME_SIDE_STATIC_ASSERT(offsetof(CpuState, db) == 10 && offsetof(CpuState, pb) == 11 &&
                            offsetof(CpuState, call_kind) == 12 && offsetof(CpuState, p) == 13,
                        "CpuState bank and status bytes");
GAME_SIDE_STATIC_ASSERT(offsetof(CpuState, flag_m) == 14 && offsetof(CpuState, flag_d) == 22 &&
                            offsetof(CpuState, open_bus) == 23,
                        "CpuState flag bytes");
GAME_SIDE_STATIC_ASSERT(offsetof(CpuState, wram) == 24 && offsetof(CpuState, cpu_cycles) == 32 &&
                            offsetof(CpuState, master_clock) == 40 && sizeof(CpuState) == 48,
                        "CpuState clock fields (64-bit pointers)");

#define WRAM_SIZE 0x20000u /* bank $7E at $00000, bank $7F at $10000 */

/* ------------------------------------------------------------------------
 * Dispatch table and RAM guard. Both tables are strictly ascending by pc:
 * recomp_install_game_side checks them, and a table out of order ends the
 * program with a message naming the table and its first row out of order. */
typedef int (*RecompBody)(CpuState* ctx); /* 0: the guest routine returned; nonzero: yield */

typedef struct DispatchEntry {
  uint32_t pc;           /* 24-bit entry address */
  RecompBody body[4];    /* by (M << 1) | X at entry: [0] M0X0 [1] M0X1 [2] M1X0 [3] M1X1; null = none */
  uint8_t inline_bytes;  /* inline parameter bytes after a call to it, skipped on return */
} DispatchEntry;

typedef struct RamGuardRecord {
  uint32_t pc;     /* 24-bit entry address in bank $7E or $7F */
  uint32_t length; /* bytes fingerprinted from pc on */
  uint32_t fnv;    /* FNV-1a (32-bit) of those bytes at translation time */
} RamGuardRecord;

GAME_SIDE_STATIC_ASSERT(offsetof(DispatchEntry, body) == 8 && offsetof(DispatchEntry, inline_bytes) == 40 &&
                            sizeof(DispatchEntry) == 48,
                        "DispatchEntry layout");
GAME_SIDE_STATIC_ASSERT(sizeof(RamGuardRecord) == 12, "RamGuardRecord layout");

/* ------------------------------------------------------------------------
 * Hook types. */

/* APU port hooks, 8 slots each. A write hook returning nonzero swallows the
 * write (later hooks still run). A read hook may change *byte; nonzero ends
 * the walk. */
typedef int (*ApuPortWriteHook)(uint16_t address, uint8_t value);
typedef int (*ApuPortReadHook)(uint16_t address, uint8_t* byte);
#define RECOMP_APU_HOOK_SLOTS 8u

/* Called after a translated-code write to WRAM $1E72-$1E79, with the WRAM
 * offset and the interpreter's current instruction address (PB << 16 | PC). */
typedef void (*WramWatchHook)(uint32_t wram_offset, uint32_t pc24);

/* Tier-2 coverage: runs when capture turns off; names why a target has no
 * exact translated entry (records/count are the game side's own table). */
typedef void (*Tier2CaptureOffHook)(void);
typedef const char* (*Tier2FallbackResolver)(uint32_t target_pc24, uint8_t entry_mxe, const void* records,
                                             uint32_t count);

/* Interpreter bridge: per-step and per-bounce hooks, and PC hooks called when
 * the interpreter reaches a PC, with the registers stored in ctx and the M
 * and X flag bytes there; a PC hook may change ctx and send the interpreter
 * elsewhere with interp_set_redirect (runtime/interp_bridge.h). */
typedef void (*InterpStepHook)(uint32_t pc24, bool m, bool x);
typedef void (*InterpPcHookFn)(CpuState* ctx, uint32_t pc24, uint8_t m, uint8_t x);
typedef struct InterpPcHook {
  uint32_t pc; /* 24-bit; compared on 23 bits */
  InterpPcHookFn fn;
} InterpPcHook;
#define RECOMP_INTERP_POLL_PC_SLOTS 8u

/* Console hooks (see core/snes.h, core/dma/dma.h, core/ppu/ppu.h, core/chips/msu1/msu1.h). */
typedef void (*GameDmaTimeHook)(Snes* snes, uint64_t master_cycles);
typedef void (*GameWriteWatchHook)(uint32_t wram_offset, uint8_t value, const char* tag);
typedef void (*GameVramDmaHook)(uint8_t a_bank, uint16_t a_address, uint16_t vram_word_address, uint16_t size);
typedef void (*GameVramWriteObserver)(uint32_t vram_byte_address, uint8_t value);
typedef bool (*GameMsu1TrackResolver)(void* context, const char* base_path, uint16_t track, char* out_path,
                                      uint32_t out_size);

/* Mod plugin activation: run by the mod runtime when it activates plugins. */
typedef void (*ModPluginActivation)(void);

/* ------------------------------------------------------------------------
 * GameSideExports: what a game side hands the runtime in one record. */
typedef bool (*SnesInitFn)(const uint8_t* rom, uint32_t size);
/* Whether snes_init would take this ROM image, asked before anything is
 * built (the launcher asks before PLAY): true with the cartridge's battery
 * RAM in bytes (0: none) in `battery_bytes`, or false with the reason, a
 * lower-case phrase as recomp_refuse_rom takes, in `why`. */
typedef bool (*RomCheckFn)(const uint8_t* rom, uint32_t size, uint32_t* battery_bytes, char* why, size_t why_size);

typedef struct GameSideExports {
  uint32_t abi_version; /* GAME_SIDE_ABI_VERSION */
  uint32_t struct_size; /* sizeof(GameSideExports) */

  GameInfo* game_info;  /* required */
  SnesInitFn snes_init; /* required */

  /* Dispatch and guard tables, sorted ascending by pc. */
  const DispatchEntry* dispatch_table;
  uint32_t dispatch_count;
  const RamGuardRecord* guard_table;
  uint32_t guard_count;

  /* APU port hooks copied into the runtime's hook slots at install. */
  ApuPortWriteHook apu_port_write_hooks[RECOMP_APU_HOOK_SLOTS];
  uint32_t apu_port_write_hook_count;
  ApuPortReadHook apu_port_read_hooks[RECOMP_APU_HOOK_SLOTS];
  uint32_t apu_port_read_hook_count;

  WramWatchHook wram_watch_hook;
  /* Where the runtime's ROM pointer points when nothing maps; readable, at
   * least 4 bytes. Null: the runtime's own zeroed buffer. */
  const uint8_t* fallback_rom;
  uint32_t fallback_rom_size;

  /* Tier-2 coverage identity texts (null: empty or the default) and hooks. */
  const char* tier2_rom_sha256;
  const char* tier2_module_id;        /* default "main" */
  const char* tier2_program_digest;
  const char* tier2_generation_digest;
  const char* tier2_mapper;           /* default "unknown" */
  const uint32_t* tier2_total_tier_hits; /* game-side count the checkpoint prints; null = 0 */
  Tier2CaptureOffHook tier2_capture_off_hook;
  Tier2FallbackResolver tier2_fallback_resolver;
  const void* tier2_fallback_records;
  uint32_t tier2_fallback_record_count;

  /* Interpreter bridge inputs. The PC lists are constant tables: the bridge
   * indexes each list once per (pointer, count). */
  InterpStepHook interp_step_hook;
  InterpStepHook interp_bounce_hook;
  const InterpPcHook* interp_pc_hooks;
  uint32_t interp_pc_hook_count;
  const uint32_t* interp_exclude_pcs; /* never bounced (23 bits compared) */
  uint32_t interp_exclude_count;
  const uint32_t* interp_poll_pcs;    /* at most RECOMP_INTERP_POLL_PC_SLOTS */
  uint32_t interp_poll_count;

  /* Console hooks, copied into the console's hook globals at install. */
  GameDmaTimeHook snes_dma_time_hook;
  GameWriteWatchHook snes_write_watch_hook;
  GameVramDmaHook snes_vram_dma_hook;
  GameVramWriteObserver ppu_vram_write_observer;
  GameMsu1TrackResolver msu1_track_resolver;
  void* msu1_track_resolver_ctx;

  /* Mod plugin activation functions. */
  const ModPluginActivation* mod_plugin_activations;
  uint32_t mod_plugin_activation_count;

  /* The ROM dump the translated code was generated from, as lower-case hex
   * texts (null: the game side names none). The title expects that dump. */
  const char* source_dump_sha256; /* 64 digits */
  const char* source_dump_crc32;  /* 8 digits */

  /* Optional: the ROM check (null: only the host's own checks). */
  RomCheckFn rom_check;
} GameSideExports;

/* A record stamped with this ABI's version and size and holding the two
 * required slots; a game side fills its optional slots on the copy. */
static inline GameSideExports game_side_exports_base(GameInfo* game_info, SnesInitFn snes_init) {
  GameSideExports e;
  memset(&e, 0, sizeof e);
  e.abi_version = GAME_SIDE_ABI_VERSION;
  e.struct_size = (uint32_t)sizeof(GameSideExports);
  e.game_info = game_info;
  e.snes_init = snes_init;
  return e;
}

/* Defined by the game side (never referenced by the runtime library). */
const GameSideExports* game_side_exports(void);
bool SnesInit(const uint8_t* rom, uint32_t size);

/* ------------------------------------------------------------------------
 * Runtime services for the game side. */

/* Checks the record (ABI version, size, required slots) and installs it:
 * installs the dispatch and guard tables (a table out of order ends the
 * program), copies the APU port hooks and the console hooks into place.
 * False when the record cannot be used; nothing is installed then. */
bool recomp_install_game_side(const GameSideExports* exports);
/* The installed record, or null. */
const GameSideExports* recomp_game_side(void);

/* Why SnesInit refused the ROM, in words for the player: a game side that
 * returns false names the reason here (a lower-case phrase such as "no SNES
 * cartridge header found"; copied, cut to 1,023 bytes) instead of printing
 * it, so the host can say in one line which file it could not play and why.
 * recomp_rom_refusal gives the last reason, or null when none was given
 * since the last recomp_install_game_info. */
void recomp_refuse_rom(const char* why);
const char* recomp_rom_refusal(void);

/* The ROM file being started, as the host names it (set before SnesInit; ""
 * when the bytes came from nowhere in particular), so that a game side can
 * find files that belong beside it, such as coprocessor firmware. Setting
 * it also hands it to the MSU-1 (msu1_set_rom_path). A path of 4,096 bytes
 * or more is not kept (a cut path would name another file). */
void recomp_set_rom_path(const char* path);
const char* recomp_rom_path(void);

/* Why the game side's state_validate refused the state image offered, in
 * words for the player (a lower-case phrase; copied, cut to 255 bytes); the
 * host shows it with the failed load. A state load forgets the last reason
 * when it starts (recomp_refuse_state(NULL)); recomp_state_refusal gives it,
 * or null when none was given. */
void recomp_refuse_state(const char* why);
const char* recomp_state_refusal(void);

/* 65816 power-on state: E = M = X = I = 1, decimal flag 0, S = $01FF,
 * D = DB = PB = 0, A = X = Y = 0; p rebuilt; clocks and wram untouched. */
void recomp_cpu_state_power_on(CpuState* ctx);

/* Installs the game side's GameInfo (before SnesInit): frames run its
 * frame_entry; hooks are read from it at every use. Also wires the crash
 * reporter to the guest registers, WRAM, the frame counter and the call
 * stack. */
void recomp_install_game_info(GameInfo* info);
/* The installed GameInfo, or null. */
const GameInfo* recomp_game_info(void);

/* While io_ignored is set: abort_countdown -= 1, and when it was 1 the frame
 * entry under way is abandoned (see "Abandoning a frame" above). Ignored,
 * with a warning, outside a frame entry. The interpreter bridge calls it on
 * every step; translated code may too. */
void recomp_abort_countdown(void);

/* The recompiled call stack. Names are static strings owned by the caller.
 * push: at most 64 names are kept, a deeper push only changes the current
 * name. pop and leave (for bridge entries) return the new innermost name, or
 * "(none)". */
void recomp_stack_push(const char* name);
const char* recomp_stack_pop(void);
const char* recomp_stack_leave(void);
/* The game side's abandon handling may record a guest PC it could not
 * resolve, with the H/V byte it saw; the post-mortem report lists the sites
 * (the first 64 distinct ones, with counts). */
void recomp_note_unresolved_abandon(uint32_t site_pc24, uint8_t last_hv);

/* The interpreter floor's frame entries (runtime). */
void interp_run_frame(void);
void interp_render_frame(void);
void interp_frame_state_reset(void);

/* The interpreter bridge (runtime/interp_bridge.h has the rest). Translated
 * code runs a routine that has no body in call mode (mode 0): push the
 * return address as the call would, then enter with exit_s = S after the
 * push; the entry returns 1 once an RTS/RTL lifts S above exit_s (the PC it
 * returned to in *out_return_pc) and 0 at the step cap. Output pointers and
 * the exit-PC list may be null. */
int interp_bridge_enter(CpuState* ctx, uint32_t pc, uint16_t exit_s, uint32_t* out_restart_pc,
                        uint32_t* out_return_pc, int32_t mode, uint16_t flag_address, uint8_t wanted_flag,
                        bool restart_after_bounce, const uint32_t* exit_pcs, int exit_count, bool interrupt);
/* From a PC hook: the interpreter goes on at bank:pc once the hooks of the
 * current PC have run. */
void interp_set_redirect(uint8_t bank, uint16_t pc);

/* Translated bodies keep the interpreter's time: each guest instruction of a
 * body costs what the interpreter's step would, so a game runs the same
 * frames with or without its translation.
 *
 * interp_body_due: before an instruction. True when the interpreter would
 * stop in front of it (an IRQ source due while I is clear, or the scheduler's
 * deadline reached); the body then hands the rest of its routine back. While
 * io_ignored is set the body also calls recomp_abort_countdown before each
 * instruction, as the interpreter does.
 *
 * interp_body_hand_back: the interpreter entry that bounced to the body goes
 * on at pc (24-bit) with the registers in ctx, as if it had interpreted the
 * body's instructions itself: the rest of the routine, its return included,
 * runs there. Returns the body's result (1); a body that called another body
 * which handed back returns that result unchanged, before touching anything.
 *
 * interp_body_read8/16, interp_body_write8/16: a data access of the
 * instruction in progress, `offset` master cycles after its start (the bus
 * cycles of its earlier accesses plus 6 per internal cycle before this one):
 * an I/O-window access happens there on the console's time line, as the
 * interpreter times it; 16-bit forms are one access only for pairs inside
 * the I/O window (the caller splits the rest, as the interpreter's core
 * does), and a pair that reaches MDMAEN ($420A/$420B, $420B/$420C) is split
 * here, each byte at its own cycle, so that a DMA starts as its own byte's
 * write ends. interp_body_access_cost gives an access's master cycles;
 * interp_body_cost_table the same as a table of 4 x 128 bytes, by bank
 * quarter (address bits 22-23) and 512-byte granule (bits 9-15), kept
 * current in place as MEMSEL changes.
 *
 * interp_body_charge: after the instruction, its CPU cycles, the master
 * cycles of its bus accesses and their count; the clock, the DRAM refresh,
 * the console and the APU move as after an interpreted instruction. Returns
 * interp_body_due for the next instruction.
 *
 * interp_body_trace_flag: a body that calls it on entry, before its first
 * instruction, reads the byte at the returned address before each
 * instruction: while it is nonzero the instruction may cross the point where
 * HDMA stops the CPU, and the body reports each of its accesses with
 * interp_body_access before making it: opcode and operand bytes, and data
 * accesses (`bytes` 2 for a pair inside the I/O window, else 1), `offset` as
 * for a data access (for a code byte, 6 per internal cycle the instruction's
 * accesses so far came after), so that HDMA stops it at the cycle the console
 * would. A body that never asks keeps the instruction-level timing: HDMA
 * then stops it at its next I/O-window access or its instruction's end. */
int interp_body_due(CpuState* ctx);
int interp_body_hand_back(CpuState* ctx, uint32_t pc);
uint8_t interp_body_read8(CpuState* ctx, uint32_t address, uint32_t offset);
uint16_t interp_body_read16(CpuState* ctx, uint32_t address, uint32_t offset);
void interp_body_write8(CpuState* ctx, uint32_t address, uint8_t value, uint32_t offset);
void interp_body_write16(CpuState* ctx, uint32_t address, uint16_t value, uint32_t offset);
uint32_t interp_body_access_cost(uint32_t address);
const uint8_t* interp_body_cost_table(void);
int interp_body_charge(CpuState* ctx, uint32_t cycles, uint32_t bus_cycles, uint32_t transfers);
const uint8_t* interp_body_trace_flag(CpuState* ctx);
void interp_body_access(CpuState* ctx, uint32_t address, uint32_t offset, uint32_t bytes);

/* ------------------------------------------------------------------------
 * Runtime-owned globals the game side sets up or writes. */
extern CpuState g_cpu_state;      /* the translated code's registers */
extern uint8_t WRAM[WRAM_SIZE];   /* work RAM */
extern uint8_t* g_sram;           /* battery RAM seen by translated code; null = none */
extern uint32_t g_sram_size;      /* a power of two; 0 = none */
extern uint8_t io_ignored;        /* I/O-ignored mode; set only by the game side */
extern int32_t abort_countdown;   /* set only by the game side; see recomp_abort_countdown */

/* APU port hook slots (filled from the exports at install; the game side may
 * change them later; the count is re-read after every hook call). */
extern ApuPortWriteHook recomp_apu_write_hook_table[RECOMP_APU_HOOK_SLOTS];
extern uint32_t recomp_apu_write_hook_count;
extern ApuPortReadHook recomp_apu_read_hook_table[RECOMP_APU_HOOK_SLOTS];
extern uint32_t recomp_apu_read_hook_count;

/* Console globals (defined by the console core, set by SnesInit). */
extern Snes* g_snes;
extern Ppu* g_ppu;
extern CpuRegs* g_cpu_regs;

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* FABLEWICK_RUNTIME_GAME_SIDE_H */
