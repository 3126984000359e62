#include "runtime/dispatch.h"

#include <cinttypes>
#include <cstdio>
#include <vector>

#include "base/host_services.h"
#include "runtime/guest_bus.h"

namespace {

constexpr uint32_t kPcMask = 0xFFFFFF;
constexpr uint32_t kFnvOffsetBasis = 2166136261u;
constexpr uint32_t kFnvPrime = 16777619u;
constexpr size_t kWhyBytes = 256;

const DispatchEntry* g_table;  // null: nothing is found
uint32_t g_count;
// The table's pcs in a packed array: a search touches 4 bytes per step
// instead of a 48-byte row (a 20,000-row table's keys fit in 80 KB).
std::vector<uint32_t> g_keys;
const RamGuardRecord* g_guard;
uint32_t g_guard_count;

struct RefusalSite {
  uint32_t pc;
  uint64_t count;
};
RefusalSite g_sites[RECOMP_RAM_GUARD_SITES];
int g_sites_used;

uint64_t g_hits;    // recomp_dispatch_call found a body
uint64_t g_misses;  // it did not

bool is_power_of_two(uint64_t n) { return n && !(n & (n - 1)); }

// Binary search for an equal key: its index, or -1. The halving step is a
// conditional move rather than a branch: a lookup's path through a large
// table is unpredictable, and mispredicted branches cost more than the
// memory reads.
template <typename Key>
int64_t search(const Key* rows, uint32_t count, uint32_t pc, uint32_t (*key_of)(const Key&)) {
  if (count == 0) return -1;
  const Key* base = rows;
  uint32_t n = count;
  while (n > 1) {
    const uint32_t half = n / 2;
    base = key_of(base[half]) <= pc ? base + half : base;
    n -= half;
  }
  return key_of(*base) == pc ? base - rows : -1;
}
uint32_t plain_key(const uint32_t& pc) { return pc; }
uint32_t guard_key(const RamGuardRecord& row) { return row.pc; }

// Index of the first row whose pc is not above the previous row's, or -1.
template <typename Row>
int64_t first_out_of_order(const Row* rows, uint32_t count) {
  for (uint32_t i = 1; i < count; ++i)
    if (rows[i].pc <= rows[i - 1].pc) return i;
  return -1;
}

template <typename Row>
bool check_order(const char* name, const Row* rows, uint32_t count, char* why, size_t why_size) {
  if (!rows) return true;
  const int64_t bad = first_out_of_order(rows, count);
  if (bad < 0) return true;
  if (why && why_size)
    std::snprintf(why, why_size,
                  "The game side's %s is not in ascending order: row %" PRId64 " (PC $%06X) does not come after "
                  "row %" PRId64 " (PC $%06X).",
                  name, bad, unsigned(rows[bad].pc), bad - 1, unsigned(rows[bad - 1].pc));
  return false;
}

inline bool wram_bank(uint32_t pc) { return (pc >> 17) == (0x7E >> 1); }

inline RecompBody mode_body(const DispatchEntry* row, const CpuState* ctx) {
  return row->body[((ctx->flag_m & 1) << 1) | (ctx->flag_x & 1)];
}

// The same routine in the other half of the bank map, when both banks reach
// the same ROM byte there.
inline bool mirror_of(uint32_t pc, uint32_t* mirror) {
  if (!recomp_bus_rom_mirror(pc)) return false;
  *mirror = pc ^ RECOMP_MIRROR_BANK_BIT;
  return true;
}

RecompBody body_with_mirror(CpuState* ctx, uint32_t pc) {
  if (!g_table) return nullptr;  // nothing to find, under any mirror
  pc &= kPcMask;
  if (RecompBody body = recomp_dispatch_body(ctx, pc)) return body;
  uint32_t mirror;
  return mirror_of(pc, &mirror) ? recomp_dispatch_body(ctx, mirror) : nullptr;
}

}  // namespace

bool recomp_dispatch_tables_ordered(const DispatchEntry* table, uint32_t count, const RamGuardRecord* guard,
                                    uint32_t guard_count, char* why, size_t why_size) {
  return check_order("dispatch table", table, count, why, why_size) &&
         check_order("RAM guard table", guard, guard_count, why, why_size);
}

void recomp_dispatch_install(const DispatchEntry* table, uint32_t count, const RamGuardRecord* guard,
                             uint32_t guard_count) {
  char why[kWhyBytes];
  if (!recomp_dispatch_tables_ordered(table, count, guard, guard_count, why, sizeof why)) host_fatal_error(why);
  g_table = count ? table : nullptr;
  g_count = table ? count : 0;
  g_keys.resize(g_count);
  for (uint32_t i = 0; i < g_count; ++i) g_keys[i] = table[i].pc;
  g_guard = guard_count ? guard : nullptr;
  g_guard_count = guard ? guard_count : 0;
}

const DispatchEntry* recomp_dispatch_find(uint32_t pc) {
  if (!g_table) return nullptr;
  const int64_t i = search(g_keys.data(), g_count, pc & kPcMask, plain_key);
  return i < 0 ? nullptr : &g_table[i];
}

RecompBody recomp_dispatch_body(CpuState* ctx, uint32_t pc) {
  const DispatchEntry* row = recomp_dispatch_find(pc);
  if (!row) return nullptr;
  const RecompBody body = mode_body(row, ctx);
  return body && !recomp_ram_guard_refuses(ctx, pc) ? body : nullptr;
}

const RamGuardRecord* recomp_ram_guard_find(uint32_t pc) {
  if (!g_table || !g_guard) return nullptr;
  const int64_t i = search(g_guard, g_guard_count, pc & kPcMask, guard_key);
  return i < 0 ? nullptr : &g_guard[i];
}

uint32_t recomp_ram_guard_fingerprint(const uint8_t* wram, uint32_t pc, uint32_t length) {
  const uint32_t base = (pc >> 16 & 1) << 16;  // bank $7F is the second 64 KiB
  uint16_t address = uint16_t(pc);
  uint32_t hash = kFnvOffsetBasis;
  for (uint32_t i = 0; i < length; ++i, ++address) hash = (hash ^ wram[base | address]) * kFnvPrime;
  return hash;
}

bool recomp_ram_guard_refuses(CpuState* ctx, uint32_t pc) {
  pc &= kPcMask;
  if (!wram_bank(pc)) return false;
  const RamGuardRecord* row = recomp_ram_guard_find(pc);
  if (row) {
    // Guarded code is always in WRAM: peek at it directly, so a lookup moves
    // neither the open bus nor the cartridge's access note.
    const uint32_t hash = recomp_ram_guard_fingerprint(ctx->wram ? ctx->wram : WRAM, pc, row->length);
    if (hash == row->fnv) return false;
    const uint64_t n = recomp_ram_guard_count_site(pc);
    if (is_power_of_two(n)) {
      std::fprintf(stderr,
                   "[ram-guard] $%06X live WRAM bytes no longer match the recompiled snapshot (expected FNV %08X, "
                   "got %08X); running interpreter floor [x%llu]\n",
                   unsigned(pc), unsigned(row->fnv), unsigned(hash), (unsigned long long)n);
      std::fflush(stderr);
    }
    return true;
  }
  const uint64_t n = recomp_ram_guard_count_site(pc);
  if (is_power_of_two(n)) {
    std::fprintf(stderr,
                 "[ram-guard] $%06X has an AOT body but no guard record; refusing to bounce, running interpreter "
                 "floor [x%llu]\n",
                 unsigned(pc), (unsigned long long)n);
    std::fflush(stderr);
  }
  return true;
}

uint64_t recomp_ram_guard_count_site(uint32_t pc) {
  RefusalSite* site = nullptr;
  for (int i = 0; i < g_sites_used && !site; ++i)
    if (g_sites[i].pc == pc) site = &g_sites[i];
  if (!site) {
    if (g_sites_used < RECOMP_RAM_GUARD_SITES) {
      site = &g_sites[g_sites_used++];
      *site = RefusalSite{pc, 0};
    } else {
      site = &g_sites[0];  // a full table lends its first slot
    }
  }
  return ++site->count;
}

bool recomp_dispatch_has_body(CpuState* ctx, uint32_t pc) { return body_with_mirror(ctx, pc) != nullptr; }

bool recomp_dispatch_installed(void) { return g_table != nullptr; }

uint8_t recomp_dispatch_flags(uint32_t pc) {
  if (!g_table) return 0;
  pc &= kPcMask;
  const DispatchEntry* row = recomp_dispatch_find(pc);
  uint32_t mirror;
  if (!row && mirror_of(pc, &mirror)) row = recomp_dispatch_find(mirror);
  return row ? row->inline_bytes : 0;
}

int recomp_dispatch_call(CpuState* ctx, uint32_t pc, uint8_t call_kind) {
  const RecompBody body = body_with_mirror(ctx, pc);
  if (!body) {
    ++g_misses;
    return 0;
  }
  ++g_hits;
  ctx->call_kind = call_kind;
  return body(ctx);
}

uint64_t recomp_dispatch_hits(void) { return g_hits; }
uint64_t recomp_dispatch_misses(void) { return g_misses; }

void recomp_dispatch_clear_counters(void) {
  g_hits = g_misses = 0;
  g_sites_used = 0;
  for (RefusalSite& s : g_sites) s = RefusalSite{};
}

void recomp_report_dispatch_log(FILE* out) {
  std::fputs("  \"dispatch_log\": {\"disabled\":true,\"total\":0,\"shown\":0,\"events\":[]},\n", out);
}
