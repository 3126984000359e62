// Interpreter wait-loop gates: the stable-state detector and the D9 gate.
// Both hand a recognised loop to interp_bridge_replay, which charges its
// instructions' recorded costs exactly as interpreting them would.
#include "runtime/wait_gates.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/cart/cart.h"
#include "core/dma/dma.h"
#include "core/snes.h"
#include "runtime/game_side.h"
#include "runtime/guest_pages.h"

namespace {

constexpr uint32_t kRingSlots = 64;           // one per pass: slot = pass mod 64
constexpr uint64_t kMatchWindow = 256;        // a tuple older than this many passes is not compared
constexpr uint32_t kMaxLoopPasses = 32;       // longest loop fast-forwarded
constexpr uint64_t kHashMultiplier = 0x9E3779B97F4A7C15ull;

// The D9 wait: LDA $D9 ; BEQ $84B2 at $C0:84B2, while the V-IRQ waits for line 216.
constexpr uint32_t kD9Load = 0xC084B2, kD9Branch = 0xC084B4;
constexpr uint8_t kD9Bytes[4] = {0xA5, 0xD9, 0xF0, 0xFC};
constexpr uint16_t kD9Flag = 0x00D9;  // work RAM, bank $00
constexpr uint16_t kD9Vtime = 216;
constexpr uint32_t kInternalCycle = 6;  // master cycles of a CPU cycle without a bus access

// The state before one pass: the registers and the bridge's counters.
struct Tuple {
  InterpReplayPass pass;  // registers; the cost arrives with the next pass
  uint64_t writes;
  uint64_t non_rom;
  uint64_t changes;         // polled values that changed
  uint64_t polled;          // polled reads
  uint64_t polled_outside;  // polled reads away from registered poll PCs
  uint64_t number;          // the bridge's step count before the pass
  uint32_t repeat;          // earlier identical tuples in a row
  bool has_regs;
  bool has_cost;
};

struct Switches {
  bool d9;
  bool poll;        // the poll gates
  bool yield_diag;  // CORVELQUIN_YIELD_DIAG
};

// The poll gates' loop cache: the state at the target of a short backward
// transfer.
constexpr uint32_t kLoopCacheSlots = 4;
constexpr uint32_t kBackwardReach = 64;  // bytes
constexpr uint64_t kOwnerPatience = 16;  // passes of the owner's entry before it leaves its wait anyway
constexpr int kYieldDiagLines = 64;
struct LoopCacheSlot {
  bool used;
  uint32_t pc;
  uint8_t regs[INTERP_REPLAY_REGS];
  uint64_t writes, non_rom, number;
};
// The joypad wait: LDA $4218 ; BNE +5 ; LDA $4219 ; then BEQ back.
constexpr uint8_t kJoypadWait[8] = {0xAD, 0x18, 0x42, 0xD0, 0x05, 0xAD, 0x19, 0x42};
constexpr uint8_t kOpBeq = 0xF0;

Tuple g_ring[kRingSlots];
uint64_t g_bucket[kRingSlots];  // per hash bucket: the ring slots whose tuple hashes there
uint8_t g_slot_bucket[kRingSlots];
uint64_t g_replayed;
uint64_t g_last_non_rom;  // the bridge's non-ROM read count at the last look
uint64_t g_non_rom_at;    // the step count when it last moved
Switches g_switches;
bool g_switches_read;
bool g_all_off;
LoopCacheSlot g_loop_cache[kLoopCacheSlots];
uint32_t g_loop_cache_next;
uint32_t g_prev_pc;       // the poll gates' previous instruction
uint64_t g_prev_number;   // and the step count before it
int g_yield_diag_lines;

bool gate_on(const char* variable) {
  const char* v = std::getenv(variable);
  return !v || !*v || v[0] == '0';
}

const Switches& switches(void) {
  if (!g_switches_read) {
    g_switches.d9 = gate_on("CORVELQUIN_NO_D9FF");
    g_switches.poll = gate_on("CORVELQUIN_NO_POLLGATE");
    g_switches.yield_diag = std::getenv("CORVELQUIN_YIELD_DIAG") != nullptr;
    g_switches_read = true;
  }
  return g_switches;
}

uint64_t mix(uint64_t h, uint64_t v) { return (h ^ v) * kHashMultiplier; }

// The bucket of the fields a fast-forward compares (not the polled-read
// counts: a loop that polls work RAM raises them on every pass).
uint32_t bucket_of(const Tuple& t) {
  uint64_t h = 0;
  uint64_t words[3] = {};
  std::memcpy(words, t.pass.regs, INTERP_REPLAY_REGS);
  for (uint64_t w : words) h = mix(h, w);
  h = mix(h, t.writes);
  h = mix(h, t.non_rom);
  h = mix(h, t.changes);
  return uint32_t(h >> 58);
}

bool same_state(const Tuple& a, const Tuple& b) {
  return a.writes == b.writes && a.non_rom == b.non_rom && a.changes == b.changes &&
         std::memcmp(a.pass.regs, b.pass.regs, INTERP_REPLAY_REGS) == 0;
}

void store(uint32_t slot, const Tuple& t, uint32_t b) {
  g_bucket[g_slot_bucket[slot]] &= ~(uint64_t(1) << slot);
  g_ring[slot] = t;
  g_slot_bucket[slot] = uint8_t(b);
  g_bucket[b] |= uint64_t(1) << slot;
}

inline uint32_t pc24(const Cpu& c) { return uint32_t(c.pb) << 16 | c.pc; }

bool hooked(const InterpEntry* e, uint32_t pc) {
  for (uint32_t i = 0; i < e->pc_hook_count; ++i)
    if (e->pc_hooks[i].fn && ((e->pc_hooks[i].pc ^ pc) & 0x7FFFFF) == 0) return true;
  for (int i = 0; i < e->exit_count; ++i)
    if (((e->exit_pcs[i] ^ pc) & 0x7FFFFF) == 0) return true;
  return false;
}

// What the gates may do in this entry. No loop is replayed where the entry
// has a duty at every instruction (interrupt mode, a step hook, coverage
// capture, step diagnostics) or a coprocessor runs beside the CPU (the
// SuperFX, SA-1 or Cx4 could end the loop at any pass); then only the
// quiescent exit is left, and only without a deadline.
WaitGatesScope scope_of(const InterpEntry* e) {
  const Snes* s = g_snes;
  const Cart* c = s ? s->cart : nullptr;
  const bool coprocessor = c && (c->type == CART_SUPERFX || c->type == CART_SA1 || c->type == CART_CX4);
  if (s && !coprocessor && !e->interrupt && !e->step_hook && !e->tier2 && !e->diag_steps) return WAIT_GATES_ALL;
  return interp_bridge_deadline() ? WAIT_GATES_NOTHING : WAIT_GATES_LEAVE_ONLY;
}

// Whether anything but the loop's own instructions could act while it is
// charged without running: what rules replays out for the whole entry,
// I/O-ignored mode (the game side may set it between two instructions),
// HDMA feeding work RAM while the console runs it inline, a PC hook or exit
// PC inside the loop.
bool replay_allowed(const InterpEntry* e, const InterpReplayPass* passes, uint32_t count) {
  if (io_ignored || e->gates != WAIT_GATES_ALL) return false;
  const Snes* s = g_snes;
  if (!s->inline_hdma_off && s->dma) {
    for (const DmaChannel& ch : s->dma->channels)
      if (ch.hdma_enabled && !ch.hdma_terminated && ch.b_address >= 0x7D && ch.b_address <= 0x83) return false;
  }
  if (e->pc_hook_count || e->exit_count) {
    for (uint32_t i = 0; i < count; ++i) {
      Cpu probe{};
      interp_replay_regs_put(&passes[i], &probe);
      if (hooked(e, pc24(probe))) return false;
    }
  }
  return true;
}

// ---- the D9 gate ----------------------------------------------------------------

// The four bytes at $C0:84B2 as the bus reads them now (no side effects: ROM
// through the page table only; a page the table does not answer is no match).
bool d9_bytes_match(const CpuState* ctx) {
  for (uint32_t i = 0; i < sizeof kD9Bytes; ++i)
    if (guest_page_peek(ctx, kD9Load + i) != kD9Bytes[i]) return false;
  return true;
}

// At $84B4 right after LDA $D9 loaded 0, with $00D9 still 0: the loop is two
// passes that repeat until the deadline or the IRQ.
bool d9_gate(InterpEntry* e, int* result) {
  const Cpu& c = e->cpu;
  if (pc24(c) != kD9Branch) return false;
  if (c.flag_i || !c.flag_m || c.flag_e || c.d != 0 || !c.flag_z || c.flag_n || (c.a & 0xFF) != 0) return false;
  const Snes* s = g_snes;
  if (!s || !s->v_irq_enable || s->vtime != kD9Vtime) return false;
  CpuState* ctx = e->ctx;
  if (guest_page_peek(ctx, kD9Flag) != 0 || !d9_bytes_match(ctx)) return false;

  InterpReplayPass loop[2];
  // BEQ taken (native mode): opcode, displacement, one internal cycle.
  interp_replay_regs_take(&loop[0], &c);
  loop[0].cycles = 3;
  loop[0].delta = interp_bridge_access_cost(kD9Branch) + interp_bridge_access_cost(kD9Branch + 1) + kInternalCycle;
  loop[0].open_bus = kD9Bytes[3];
  // LDA $D9 (8-bit, D = 0): opcode, operand, the byte.
  Cpu load = c;
  load.pc = uint16_t(kD9Load);
  interp_replay_regs_take(&loop[1], &load);
  loop[1].cycles = 3;
  loop[1].delta =
      interp_bridge_access_cost(kD9Load) + interp_bridge_access_cost(kD9Load + 1) + interp_bridge_access_cost(kD9Flag);
  loop[1].open_bus = 0;
  if (!replay_allowed(e, loop, 2)) return false;
  const uint64_t before = e->pass;
  interp_bridge_replay(e, loop, 2, INTERP_REASON_D9_IRQ, INTERP_REASON_D9_DEADLINE, result);
  g_replayed += e->pass - before;
  return true;
}

// ---- the stable-state detector ----------------------------------------------------

bool stable_state(InterpEntry* e, int* result) {
  const InterpBridgeCounters& k = *interp_bridge_counters();
  const uint64_t n = k.steps;

  // The previous pass's cost arrives now (when that pass was this entry's
  // last instruction and was recorded).
  if (n > 0 && e->last_cycles) {
    Tuple& prev = g_ring[(n - 1) % kRingSlots];
    if (prev.has_regs && prev.number == n - 1) {
      prev.pass.cycles = e->last_cycles;
      prev.pass.delta = e->last_delta;
      prev.pass.open_bus = e->ctx->open_bus;
      prev.has_cost = true;
    }
  }

  // A loop that reads I/O is never charged without running: the detector
  // starts looking once two of the longest loops have passed without I/O.
  if (k.non_rom_reads != g_last_non_rom) {
    g_last_non_rom = k.non_rom_reads;
    g_non_rom_at = n;
    return false;
  }
  if (n - g_non_rom_at < 2 * kMaxLoopPasses) return false;

  Tuple t{};
  interp_replay_regs_take(&t.pass, &e->cpu);
  t.writes = k.write_count;
  t.non_rom = k.non_rom_reads;
  t.changes = k.polled_changes;
  t.polled = k.polled_reads;
  t.polled_outside = k.polled_reads_outside;
  t.number = n;
  t.has_regs = true;

  // The most recent earlier pass in the same state.
  const Tuple* match = nullptr;
  const uint32_t bucket = bucket_of(t);
  for (uint64_t mask = g_bucket[bucket]; mask; mask &= mask - 1) {
    const Tuple& o = g_ring[__builtin_ctzll(mask)];
    if (!o.has_regs || o.number >= n || n - o.number > kMatchWindow || !same_state(o, t)) continue;
    if (!match || o.number > match->number) match = &o;
  }
  t.repeat = match ? match->repeat + 1 : 0;

  bool left = false;
  if (match && match->repeat >= 1) {
    const uint64_t length = n - match->number;
    const uint64_t deadline = interp_bridge_deadline();
    if (deadline && length <= kMaxLoopPasses) {
      // Every pass of the loop, with its cost, from the matched one on.
      InterpReplayPass loop[kMaxLoopPasses];
      bool complete = true;
      for (uint64_t i = 0; i < length && complete; ++i) {
        const Tuple& p = g_ring[(match->number + i) % kRingSlots];
        complete = p.number == match->number + i && p.has_regs && p.has_cost;
        loop[i] = p.pass;
      }
      if (complete && replay_allowed(e, loop, uint32_t(length))) {
        const uint64_t before = e->pass;
        interp_bridge_replay(e, loop, uint32_t(length), INTERP_REASON_IRQ_PENDING, INTERP_REASON_DEADLINE, result);
        g_replayed += e->pass - before;
        left = true;
      }
    } else if (!deadline && match->polled == t.polled && match->polled_outside == t.polled_outside) {
      // Nothing ends this wait inside the entry: its scheduler decides.
      *result = interp_bridge_yield(e->ctx, &e->cpu, uint32_t(e->cpu.pb) << 16 | e->cpu.pc, e->mode,
                                    INTERP_REASON_QUIESCENT);
      left = true;
    }
  }
  if (!left) store(uint32_t(n % kRingSlots), t, bucket);
  return left;
}

// ---- poll and owner gates -------------------------------------------------------------

// The same registers and counters at the target of a short backward transfer
// within 256 passes: the loop polls something that does not change.
bool stable_poll(InterpEntry* e, uint32_t pc, uint64_t n, int* result) {
  const bool consecutive = n == g_prev_number + 1;
  const bool backward = consecutive && (g_prev_pc >> 16) == (pc >> 16) && pc < g_prev_pc &&
                        g_prev_pc - pc <= kBackwardReach;
  g_prev_pc = pc;
  g_prev_number = n;
  if (!backward) return false;
  const InterpBridgeCounters& k = *interp_bridge_counters();
  InterpReplayPass now;
  interp_replay_regs_take(&now, &e->cpu);
  for (LoopCacheSlot& slot : g_loop_cache) {
    if (!slot.used || slot.pc != pc) continue;
    if (slot.writes == k.write_count && slot.non_rom == k.non_rom_reads && n - slot.number <= kMatchWindow &&
        std::memcmp(slot.regs, now.regs, INTERP_REPLAY_REGS) == 0) {
      *result = interp_bridge_yield(e->ctx, &e->cpu, pc, e->mode, INTERP_REASON_STABLE_POLL);
      return true;
    }
    slot.writes = k.write_count;
    slot.non_rom = k.non_rom_reads;
    slot.number = n;
    std::memcpy(slot.regs, now.regs, INTERP_REPLAY_REGS);
    return false;
  }
  LoopCacheSlot& slot = g_loop_cache[g_loop_cache_next];
  g_loop_cache_next = (g_loop_cache_next + 1) % kLoopCacheSlots;
  slot = LoopCacheSlot{true, pc, {}, k.write_count, k.non_rom_reads, n};
  std::memcpy(slot.regs, now.regs, INTERP_REPLAY_REGS);
  return false;
}

// A BEQ about to be taken back to a read of joypad 1's auto-read result.
bool joypad_wait(InterpEntry* e, uint32_t pc, int* result) {
  const Cpu& c = e->cpu;
  if (!c.flag_z || guest_page_peek(e->ctx, pc) != kOpBeq) return false;
  const int disp = guest_page_peek(e->ctx, (pc & 0xFF0000) | uint16_t(pc + 1));
  if (disp < 0x80) return false;  // forward, or not plain memory
  for (uint32_t i = 0; i < sizeof kJoypadWait; ++i)
    if (guest_page_peek(e->ctx, (pc & 0xFF0000) | uint16_t(pc - 8 + i)) != kJoypadWait[i]) return false;
  const uint32_t target = (pc & 0xFF0000) | uint16_t(pc + 2 + int8_t(disp));
  *result = interp_bridge_yield(e->ctx, &e->cpu, target, e->mode, INTERP_REASON_JOYPAD_WAIT);
  return true;
}

// The owner's wait: LDA flag ; BNE self, with the flag in bank $00.
bool owner_loop_at(const InterpEntry* e, uint32_t pc, uint16_t flag) {
  const uint8_t loop[5] = {0xAD, uint8_t(flag), uint8_t(flag >> 8), 0xD0, 0xFB};
  for (uint32_t i = 0; i < sizeof loop; ++i)
    if (guest_page_peek(e->ctx, (pc & 0xFF0000) | uint16_t(pc + i)) != loop[i]) return false;
  return true;
}

bool owner_gates(InterpEntry* e, uint32_t pc, int* result) {
  const InterpYieldOwner* owner = interp_bridge_yield_owner();
  if (!owner->set) return false;
  Cpu& c = e->cpu;
  const bool plain_call = e->mode == INTERP_MODE_CALL && !e->interrupt;
  if (plain_call && interp_bridge_nesting() >= 2 && pc == owner->yield_pc) {
    const int flag = guest_page_peek(e->ctx, owner->flag_address);
    if (flag != owner->wanted_flag) return false;
    if (e->ibr_watch)
      std::fprintf(stderr, "[ibr] nested yield hand-off -> $%06X sp=$%04X flag=$%02X owner_depth=%d\n", unsigned(pc),
                   unsigned(c.s), unsigned(flag & 0xFF), int(owner->depth));
    *result = interp_bridge_yield(e->ctx, &c, pc, INTERP_MODE_CALL, INTERP_REASON_NESTED_HANDOFF);
    return true;
  }
  if (!e->scheduler || e->mode == INTERP_MODE_RESUME || pc != (uint32_t(e->mode) & 0xFFFFFF)) return false;
  const int flag = guest_page_peek(e->ctx, e->flag_address);
  if (flag == e->wanted_flag) {
    *result = interp_bridge_yield(e->ctx, &c, pc, e->mode, INTERP_REASON_YIELD_FLAG);
    return true;
  }
  // The loop is left to run as it stands: its registers are the guest's.
  if (!owner_loop_at(e, pc, e->flag_address) || e->pass <= kOwnerPatience) return false;
  if (switches().yield_diag && g_yield_diag_lines < kYieldDiagLines) {
    ++g_yield_diag_lines;
    std::fprintf(stderr, "[yield_diag] pc=$%06X flag=$%02X want=$%02X m=%u x=%u db=$%02X sp=$%04X a=$%04X z=%u\n",
                 unsigned(pc), unsigned(flag & 0xFF), unsigned(e->wanted_flag), unsigned(c.flag_m),
                 unsigned(c.flag_x), unsigned(c.db), unsigned(c.s), unsigned(c.a), unsigned(c.flag_z));
  }
  interp_copy_registers_out(&c, e->ctx);  // leaves without an event
  interp_bridge_flush_apu(e->ctx);
  *result = 1;
  return true;
}

}  // namespace

bool wait_gates_enabled(void) { return !g_all_off; }

bool wait_gates_resume_check(InterpEntry* e, int* result) {
  if (e->gates == WAIT_GATES_UNSETTLED) {
    e->gates = scope_of(e);
    if (e->gates == WAIT_GATES_NOTHING) return false;  // and never asked again in this entry
  }
  if (e->gates == WAIT_GATES_ALL && e->cpu.pb == WAIT_GATES_D9_BANK && switches().d9 && d9_gate(e, result)) return true;
  if (e->pass < WAIT_GATES_SETTLE_PASSES) return false;
  return stable_state(e, result);
}

bool wait_gates_poll(InterpEntry* e, int* result) {
  interp_bridge_console_sync();
  const uint32_t pc = uint32_t(e->cpu.pb) << 16 | e->cpu.pc;
  if (switches().poll) {
    const uint64_t n = interp_bridge_counters()->steps;
    if (stable_poll(e, pc, n, result) || joypad_wait(e, pc, result)) return true;
  }
  return owner_gates(e, pc, result);
}

void wait_gates_reload_switches(void) { g_switches_read = false; }

void wait_gates_set_all_off(bool off) { g_all_off = off; }

void wait_gates_reset(void) {
  std::memset(g_loop_cache, 0, sizeof g_loop_cache);
  g_prev_number = 0;
  std::memset(g_ring, 0, sizeof g_ring);
  std::memset(g_bucket, 0, sizeof g_bucket);
  std::memset(g_slot_bucket, 0, sizeof g_slot_bucket);
}

uint64_t wait_gates_replayed_passes(void) { return g_replayed; }
