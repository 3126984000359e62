// Coverage records: discovery sites, routines run from work RAM and the cost
// of interpreted instructions, kept in memory for the journal and the
// checkpoint, and their JSON objects.
#include <cstdlib>
#include <cstring>

#include "base/crash_context.h"
#include "base/json_text.h"
#include "core/cpu/cpu.h"
#include "runtime/frame_driver.h"
#include "runtime/game_side.h"
#include "runtime/tier2_coverage.h"
#include "runtime/tier2_internal.h"

namespace {

// Masks an address to the 24-bit bus range; it is applied to a RAM routine's entry and first
// caller before they are compared or stored.
constexpr uint32_t kPc24 = 0xFFFFFF;
// The cost functions write the same product as minus pc24 * 34383u.
constexpr uint32_t kHashStride = uint32_t(-34383);  // both tables start at key * -34,383 (mod 2^32)

// Sites: records in a growable array, found through an index of record
// number + 1 (0 = empty) with linear probing. The index has twice the slots
// of the largest array, so a probe always ends.
constexpr uint32_t kSiteIndexSlots = 1u << 17;
// Capacity runs 256, 512 and so on up to 65536 by doubling. The next doubling, 131072, is refused
// by grow_sites, so at most 65536 records exist and the index is at most half full.
constexpr uint32_t kFirstSites = 256;
constexpr uint32_t kMaxSites = 65536;
static_assert(kMaxSites < kSiteIndexSlots, "the site index always has an empty slot");

// Costs: open addressing over a fixed table, at most 32 probes.
constexpr uint32_t kCostSlots = 1u << 17;
// A key whose 32 slots, counted from its start, are all held by other keys is not stored; the
// sample is counted in dropped.
constexpr uint32_t kCostProbes = 32;

// Fingerprints are checked again on the first 64 hits, then every 256th.
constexpr uint64_t kRecheckAll = 64;
// Because hits is raised after the check, a routine's bytes are hashed again on calls with hits 1
// to 63, then at 256, 512, 768 and so on. Once it is marked nondeterministic it is never hashed
// again.
constexpr uint64_t kRecheckEvery = 256;

constexpr uint32_t kFnvOffset = 2166136261u;
constexpr uint32_t kFnvPrime = 16777619u;

// Size of the buffer that json_escape writes the fallback reason into before it is printed.
constexpr size_t kReasonBytes = 256;  // an escaped fallback reason

// One slot of the cost table, keyed by pc24, entry_mx, emulation and processor together. A nonzero
// used marks the slot taken; slots are cleared only all at once, by tier2_records_forget.
struct CostSample {
  uint32_t pc24;
  uint8_t entry_mx;   // M << 1 | X
  uint8_t emulation;  // E
  uint8_t used;
  uint8_t processor;  // 0 main CPU, 1 SA-1
  uint64_t count;     // interpreted executions
  uint64_t cycles;    // their CPU cycles
};

// records is reallocated as it grows, while index holds record numbers rather than pointers, so
// the index stays valid when the array moves. Entries are number + 1 so that calloc's zeroed
// memory reads as empty.
struct Sites {
  Tier2SiteRecord* records;
  uint32_t count;
  uint32_t capacity;
  uint32_t* index;
  // Counts both a failed index allocation and a refused or failed growth.
  uint64_t overflowed;  // sites that could not be recorded
};

// A fixed table filled in first-seen order and searched linearly. overflow counts calls for new
// work-RAM routines that found the table full; calls for routines already present still count
// hits.
struct Routines {
  Tier2RamRoutine table[TIER2_RAM_ROUTINES];
  uint32_t count;
  uint64_t overflow;
};

// slots is allocated on the first sample. After a failed calloc, unavailable stops later samples
// from retrying, and each of them is counted in dropped instead.
struct Costs {
  CostSample* slots;
  bool unavailable;  // the table could not be allocated
  uint64_t dropped;
};

// Zero-initialised at startup, so every table starts empty with null storage; tier2_records_forget
// returns them to this state.
Sites g_sites;
Routines g_routines;
Costs g_costs;

int32_t frame_now(void) { return int32_t(recomp_frame_counter()); }

// Room for one more site record; false at the limit or without memory.
bool grow_sites(void) {
  Sites& s = g_sites;
  if (s.count < s.capacity) return true;
  // From 0 the first capacity is 256; after that, each full array doubles it.
  const uint32_t capacity = s.capacity ? s.capacity * 2 : kFirstSites;
  if (capacity > kMaxSites) return false;
  // On failure realloc leaves the old block as it was, so existing records survive and only the
  // new one is refused.
  void* grown = std::realloc(s.records, size_t(capacity) * sizeof(Tier2SiteRecord));
  if (!grown) return false;
  s.records = static_cast<Tier2SiteRecord*>(grown);
  s.capacity = capacity;
  return true;
}

// The counting the callers leave to the record: a pending hit.
int32_t count_pending(uint32_t number) {
  Tier2SiteRecord& r = g_sites.records[number];
  ++r.pending_hits;
  r.sequence = tier2_next_sequence();
  // Only the first pending hit of a record writes a journal row; later hits change the record in
  // memory only, with its sequence raised each time.
  if (!(r.journal_flags & TIER2_JOURNALED_PENDING)) {
    r.journal_flags |= TIER2_JOURNALED_PENDING;
    tier2_journal_row(&r);
  }
  // Returns the record number so tier2_note_site can pass it straight through.
  return int32_t(number);
}

// The 512 bytes from a work-RAM address on, wrapping at the end of its bank
// as a 16-bit program counter would. Read from the array, not through the
// guest bus: a look must not change the open-bus byte or reach I/O.
void peek_wram(uint32_t pc24, uint8_t out[TIER2_RAM_ROUTINE_BYTES]) {
  // Uses the state's own work-RAM pointer when it is set, else the WRAM array.
  const uint8_t* wram = g_cpu_state.wram ? g_cpu_state.wram : WRAM;
  // For $7F:FFF0 the base is 0x10000 and the offsets run 0xFFF0 to 0xFFFF, then from 0x0000 on, so
  // all 512 bytes stay inside bank $7F.
  const uint32_t bank_base = (pc24 >> 16 & 1) << 16;  // $7E at 0, $7F at 64 KiB
  for (uint32_t i = 0; i < TIER2_RAM_ROUTINE_BYTES; ++i) out[i] = wram[bank_base | uint16_t(pc24 + i)];
}

// 32-bit FNV-1a over the bytes. tier2_note_ram_routine compares it with the hash taken at first
// sight to notice code that has changed.
uint32_t fnv1a(const uint8_t* bytes, size_t n) {
  uint32_t h = kFnvOffset;
  for (size_t i = 0; i < n; ++i) h = (h ^ bytes[i]) * kFnvPrime;
  return h;
}

// start is the key's hash. An empty slot met while probing is claimed and then matched at once, so
// a new key starts with count 1. Slots are never freed one by one, so a stored key always sits
// before the first empty slot of its probe run.
inline void cost_add(uint32_t start, uint8_t processor, uint32_t pc24, uint8_t mx, uint8_t emulation,
                     uint32_t cycles) {
  Costs& c = g_costs;
  if (!c.slots) {
    if (!c.unavailable) c.slots = static_cast<CostSample*>(std::calloc(kCostSlots, sizeof(CostSample)));
    if (!c.slots) {
      c.unavailable = true;
      ++c.dropped;
      return;
    }
  }
  for (uint32_t i = 0; i < kCostProbes; ++i) {
    // Probing wraps at the end of the table by masking with 2^17 - 1.
    CostSample& s = c.slots[(start + i) & (kCostSlots - 1)];
    if (!s.used) s = CostSample{pc24, mx, emulation, 1, processor, 0, 0};
    if (s.pc24 == pc24 && s.entry_mx == mx && s.emulation == emulation && s.processor == processor) {
      ++s.count;
      s.cycles += cycles;
      return;
    }
  }
  ++c.dropped;
}

// mx carries M in bit 1 and X in bit 0, so 2 gives "M1X0". Site and routine records pass
// entry_mxe, whose bit 2 (E) is dropped here and printed separately as emulation.
const char* mx_name(uint8_t mx) {
  static const char* const kNames[4] = {"M0X0", "M0X1", "M1X0", "M1X1"};
  return kNames[mx & 3];
}

// Any kind not listed, unknown values included, is named indirect_dispatch.
const char* kind_name(uint8_t kind) {
  switch (kind) {
    case TIER2_SITE_INDIRECT_GOTO: return "indirect_goto";
    case TIER2_SITE_BANK_MISS: return "bank_miss";
    case TIER2_SITE_CALL_GAP: return "call_gap";
    case TIER2_SITE_GOTO_GAP: return "goto_gap";
    default: return "indirect_dispatch";
  }
}

const char* processor_name(uint8_t processor) {
  switch (processor) {
    case 0: return "snes_cpu";
    case 1: return "sa1";
    default: return "unknown";
  }
}

// There is no comma before the first element and one before each later element, so no trailing
// comma is ever written.
const char* separator(uint32_t i) { return i ? ",\n" : "\n"; }

}  // namespace

// ---- sites -------------------------------------------------------------------------------

int32_t tier2_note_site(uint32_t site_pc24, uint32_t target_pc24, uint8_t entry_mxe, uint8_t kind, int mode) {
  // -1 here, on a failed allocation and for a full array; tier2_site_observed ignores -1.
  if (!tier2_capture_on()) return -1;
  Sites& s = g_sites;
  if (!s.index) {
    s.index = static_cast<uint32_t*>(std::calloc(kSiteIndexSlots, sizeof(uint32_t)));
    if (!s.index) {
      ++s.overflowed;
      return -1;
    }
  }
  // The start slot mixes all four key fields, so hits that differ in any one field usually start
  // apart; the full comparison below keeps them as separate records either way.
  uint32_t slot = (target_pc24 * kHashStride ^ uint32_t(entry_mxe) << 8 ^ kind ^ site_pc24) & (kSiteIndexSlots - 1);
  // Probing ends at the matching record or at the first empty slot, which always exists.
  for (;; slot = (slot + 1) & (kSiteIndexSlots - 1)) {
    const uint32_t ref = s.index[slot];
    if (!ref) break;
    const Tier2SiteRecord& r = s.records[ref - 1];
    // With mode zero or above, a hit only looks the record up; a negative mode also counts a
    // pending hit.
    if (r.site_pc24 == site_pc24 && r.target_pc24 == target_pc24 && r.entry_mxe == entry_mxe && r.site_kind == kind)
      return mode >= 0 ? int32_t(ref - 1) : count_pending(ref - 1);
  }
  // Growth is tried only after a miss. slot is still the empty slot where probing stopped, and the
  // new number is stored there.
  if (!grow_sites()) {
    ++s.overflowed;
    return -1;
  }
  const uint32_t number = s.count++;
  Tier2SiteRecord& r = s.records[number];
  // Clears every counter and flag of the new record before its key is written.
  r = Tier2SiteRecord{};
  r.site_pc24 = site_pc24;
  r.target_pc24 = target_pc24;
  r.entry_mxe = entry_mxe;
  r.site_kind = kind;
  const GameSideExports* gs = recomp_game_side();
  // The fallback reason is resolved once, when the record is created, using the game side's
  // records if it exports any.
  const void* reasons = gs ? gs->tier2_fallback_records : nullptr;
  r.fallback_reason = tier2_fallback_reason(target_pc24, entry_mxe, reasons, reasons ? gs->tier2_fallback_record_count : 0);
  r.first_frame = r.last_frame = frame_now();
  // The record reaches the index only after it is filled.
  s.index[slot] = number + 1;
  return mode >= 0 ? int32_t(number) : count_pending(number);
}

void tier2_site_observed(int32_t record) {
  // Negative and out-of-range numbers, such as the -1 of a failed note, are ignored.
  if (!tier2_capture_on() || record < 0 || uint32_t(record) >= g_sites.count) return;
  Tier2SiteRecord& r = g_sites.records[record];
  ++r.observed_hits;
  r.sequence = tier2_next_sequence();
  r.last_frame = frame_now();
  // As with pending hits, only the first observed hit writes a journal row.
  if (!(r.journal_flags & TIER2_JOURNALED_OBSERVED)) {
    r.journal_flags |= TIER2_JOURNALED_OBSERVED;
    tier2_journal_row(&r);
  }
}

const char* tier2_fallback_reason(uint32_t target_pc24, uint8_t entry_mxe, const void* records, uint32_t count) {
  const GameSideExports* gs = recomp_game_side();
  const char* reason =
      gs && gs->tier2_fallback_resolver ? gs->tier2_fallback_resolver(target_pc24, entry_mxe, records, count) : nullptr;
  // A null or empty reason from the resolver, or the lack of a resolver, gives the default.
  return reason && *reason ? reason : "exact_entry_unavailable";
}

uint32_t tier2_site_count(void) { return g_sites.count; }

const Tier2SiteRecord* tier2_site(int32_t record) {
  // The record lives in the growable array, so creating a later site can move it through realloc,
  // and tier2_records_forget frees it.
  return record >= 0 && uint32_t(record) < g_sites.count ? &g_sites.records[record] : nullptr;
}

uint64_t tier2_overflowed_tuples(void) { return g_sites.overflowed; }

// ---- routines in work RAM ------------------------------------------------------------------

void tier2_note_ram_routine(uint32_t entry_pc24, uint32_t caller_pc24, uint8_t entry_mxe) {
  if (!tier2_capture_on()) return;
  entry_pc24 &= kPc24;
  const uint8_t bank = uint8_t(entry_pc24 >> 16);
  // Only routines in banks $7E and $7F are recorded; others are ignored without counting as
  // overflow.
  if (bank != 0x7E && bank != 0x7F) return;
  Routines& t = g_routines;
  Tier2RamRoutine* r = nullptr;
  for (uint32_t i = 0; i < t.count && !r; ++i)
    if (t.table[i].entry_pc24 == entry_pc24 && t.table[i].entry_mxe == entry_mxe) r = &t.table[i];
  if (!r) {
    if (t.count == TIER2_RAM_ROUTINES) {
      ++t.overflow;
      return;
    }
    r = &t.table[t.count++];
    // Zeroed so that hits, likely_len and nondeterministic start at 0.
    std::memset(r, 0, sizeof *r);
    r->entry_pc24 = entry_pc24;
    r->first_caller = caller_pc24 & kPc24;
    r->entry_mxe = entry_mxe;
    r->first_frame = frame_now();
    // The bytes and their hash are taken at first sight and kept as the reference for later
    // rechecks.
    peek_wram(entry_pc24, r->bytes);
    r->hash = fnv1a(r->bytes, sizeof r->bytes);
  } else if (!r->nondeterministic && (r->hits < kRecheckAll || r->hits % kRecheckEvery == 0)) {
    uint8_t now[TIER2_RAM_ROUTINE_BYTES];
    peek_wram(entry_pc24, now);
    // A single differing hash marks the routine nondeterministic for good.
    if (fnv1a(now, sizeof now) != r->hash) r->nondeterministic = true;
  }
  // Counts every call for the routine, the first one included.
  ++r->hits;
}

uint32_t tier2_ram_routine_count(void) { return g_routines.count; }

const Tier2RamRoutine* tier2_ram_routine(uint32_t index) {
  return index < g_routines.count ? &g_routines.table[index] : nullptr;
}

uint64_t tier2_ram_routines_overflow(void) { return g_routines.overflow; }

// ---- instruction costs -----------------------------------------------------------------------

void tier2_cost_sample(uint32_t pc24, uint8_t mx, uint8_t emulation, uint32_t cycles) {
  if (!tier2_capture_on()) return;
  // The start slot is pc24 * kHashStride + mx * 17 + emulation, masked to the table. For pc24
  // $00:8000 with mx 3 and E 0 it is slot 32,819 (32,768 + 51).
  cost_add(uint32_t(mx) * 17 + emulation - pc24 * 34383u, 0, pc24, mx, emulation, cycles);
}

void tier2_cost_sample_coproc(uint8_t processor, uint32_t pc24, uint8_t mx, uint8_t emulation, uint32_t cycles) {
  if (!tier2_capture_on()) return;
  // Adding processor * 97 moves SA-1 samples of the same address to another start slot. processor
  // is also part of the key, so samples of the two processors never merge.
  cost_add(uint32_t(processor) * 97 + uint32_t(mx) * 17 + emulation - pc24 * 34383u, processor, pc24, mx, emulation,
           cycles);
}

uint64_t tier2_dropped_cost_samples(void) { return g_costs.dropped; }

// ---- JSON ---------------------------------------------------------------------------------

void tier2_write_site(FILE* f, const Tier2SiteRecord* s) {
  char reason[kReasonBytes];
  // A record without a reason prints the default.
  json_escape(reason, sizeof reason, s->fallback_reason ? s->fallback_reason : "exact_entry_unavailable");
  // emulation is bit 2 of entry_mxe.
  std::fprintf(f,
               "{\"site_pc24\":\"0x%06X\",\"target_pc24\":\"0x%06X\",\"entry_mx\":\"%s\",\"emulation\":%u,"
               "\"site_kind\":\"%s\",\"fallback_reason\":\"%s\",\"observed_hits\":%llu,\"completed_hits\":%llu,"
               "\"yielded_hits\":%llu,\"pending_hits\":%llu,\"bail_hits\":%llu,\"sequence\":%llu,"
               "\"first_frame\":%d,\"last_frame\":%d}",
               unsigned(s->site_pc24), unsigned(s->target_pc24), mx_name(s->entry_mxe), unsigned(s->entry_mxe >> 2 & 1),
               kind_name(s->site_kind), reason, (unsigned long long)s->observed_hits,
               (unsigned long long)s->completed_hits, (unsigned long long)s->yielded_hits,
               (unsigned long long)s->pending_hits, (unsigned long long)s->bail_hits, (unsigned long long)s->sequence,
               int(s->first_frame), int(s->last_frame));
}

// Writes only the elements, each on its own line after indent; the caller writes the brackets.
void tier2_write_sites(FILE* f, const char* indent) {
  for (uint32_t i = 0; i < g_sites.count; ++i) {
    std::fprintf(f, "%s%s", separator(i), indent);
    tier2_write_site(f, &g_sites.records[i]);
  }
}

void tier2_write_ram_routines(FILE* f, const char* indent) {
  for (uint32_t i = 0; i < g_routines.count; ++i) {
    const Tier2RamRoutine& r = g_routines.table[i];
    const bool known = r.likely_len != 0;
    // A likely_len of 0 counts as unknown: all 512 bytes are written and terminated is false. A
    // known length is capped at 512, so 40 gives 80 hex digits.
    const unsigned length = known && r.likely_len < TIER2_RAM_ROUTINE_BYTES ? r.likely_len : TIER2_RAM_ROUTINE_BYTES;
    std::fprintf(f,
                 "%s%s{\"entry_pc24\":\"0x%06X\",\"likely_len\":%u,\"terminated\":%s,\"hash\":\"0x%08X\","
                 "\"hits\":%llu,\"first_frame\":%d,\"first_caller\":\"0x%06X\",\"entry_mx\":\"%s\","
                 "\"emulation\":%u,\"nondeterministic\":%s,\"bytes\":\"",
                 separator(i), indent, unsigned(r.entry_pc24), length, known ? "true" : "false", unsigned(r.hash),
                 (unsigned long long)r.hits, int(r.first_frame), unsigned(r.first_caller), mx_name(r.entry_mxe),
                 unsigned(r.entry_mxe >> 2 & 1), r.nondeterministic ? "true" : "false");
    for (unsigned b = 0; b < length; ++b) std::fprintf(f, "%02X", r.bytes[b]);
    std::fputs("\"}", f);
  }
}

// Writes one member whose array ends in "],", for the caller to place inside an object ahead of
// further members. Rows come in slot order, and the array is empty when the table was never
// allocated.
void tier2_write_costs(FILE* f) {
  std::fprintf(f, "\"dropped_cost_samples\":%llu,\"costs\":[", (unsigned long long)g_costs.dropped);
  bool first = true;
  for (uint32_t i = 0; g_costs.slots && i < kCostSlots; ++i) {
    const CostSample& s = g_costs.slots[i];
    if (!s.used) continue;
    std::fprintf(f,
                 "%s{\"record_kind\":\"instruction\",\"site_pc24\":0,\"processor\":\"%s\",\"target_pc24\":\"0x%06X\","
                 "\"entry_mx\":\"M%uX%u\",\"emulation\":%u,\"interpreted_instructions\":%llu,\"guest_cycles\":%llu}",
                 first ? "" : ",", processor_name(s.processor), unsigned(s.pc24), unsigned(s.entry_mx >> 1 & 1),
                 unsigned(s.entry_mx & 1), unsigned(s.emulation), (unsigned long long)s.count,
                 (unsigned long long)s.cycles);
    first = false;
  }
  std::fputs("],", f);
}

void tier2_report_execution_share(FILE* f) {
  const uint64_t interp_insns = cpu_total_instructions(), interp_cycles = cpu_total_cycles();
  const uint64_t cpu_cycles = g_cpu_state.cpu_cycles;
  double interp_pct = 0, aot_pct = 0;
  // With cpu_cycles 0 both shares stay 0. Otherwise 250 interpreted cycles out of 1000 give
  // 25.0000 and 75.0000, and the interpreted share is capped at 100.
  if (cpu_cycles) {
    interp_pct = 100.0 * double(interp_cycles) / double(cpu_cycles);
    if (interp_pct > 100) interp_pct = 100;
    aot_pct = 100 - interp_pct;
  }
  std::fprintf(f,
               "  \"execution_share\": {\"frame\": %d, \"interp_insns\": %llu, \"interp_cycles\": %llu, "
               "\"cpu_cycles\": %llu, \"master_cycles\": %llu, \"interp_cycle_pct\": %.4f, \"aot_cycle_pct\": %.4f},\n",
               frame_now(), (unsigned long long)interp_insns, (unsigned long long)interp_cycles,
               (unsigned long long)cpu_cycles, (unsigned long long)g_cpu_state.master_clock, interp_pct, aot_pct);
}

// Adds the execution-share report to the crash sources, so it is written with a crash context.
void tier2_wire_crash_sources(void) { crash_sources()->execution_share = tier2_report_execution_share; }

// Frees all three tables and zeroes the state, unavailable included, so the next capture allocates
// afresh. Pointers from tier2_site then dangle, and pointers from tier2_ram_routine see zeroed
// rows.
void tier2_records_forget(void) {
  std::free(g_sites.records);
  std::free(g_sites.index);
  std::free(g_costs.slots);
  g_sites = Sites{};
  std::memset(&g_routines, 0, sizeof g_routines);
  g_costs = Costs{};
}
