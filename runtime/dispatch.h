// Dispatch table and RAM guard: finds the translated body for a 24-bit
// program counter and the M and X flags at entry, treats a routine in a
// mirrored ROM bank as the same routine, and refuses bodies of work-RAM
// routines whose bytes have changed since they were translated (the
// interpreter then runs the live bytes). The interpreter bridge is the only
// caller of recomp_dispatch_call.
//
// Frame thread only: the refusal sites and the hit and miss counters are
// plain module state.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "runtime/game_side.h"

constexpr int RECOMP_RAM_GUARD_SITES = 32;  // refusing sites counted apart; a 33rd counts on the first
constexpr uint32_t RECOMP_MIRROR_BANK_BIT = 0x800000;  // pc XOR this: the same routine in the mirror bank

// Installs the game side's tables (recomp_install_game_side does this).
// Both must be strictly ascending by pc: a table out of order would make the
// binary search miss rows, so it ends the program through host_fatal_error
// with a sentence naming the table and the first row out of order. Null or
// a count of 0 installs no table.
void recomp_dispatch_install(const DispatchEntry* table, uint32_t count, const RamGuardRecord* guard,
                             uint32_t guard_count);

// The check the install makes, without ending the program: true when both
// tables are strictly ascending; otherwise false, with the sentence the
// install would show written to `why` (cut to `why_size`; `why` may be null).
bool recomp_dispatch_tables_ordered(const DispatchEntry* table, uint32_t count, const RamGuardRecord* guard,
                                    uint32_t guard_count, char* why, size_t why_size);

// Exact row of a 24-bit pc (binary search), or null.
const DispatchEntry* recomp_dispatch_find(uint32_t pc);
// The body for pc under the current M and X flags, when the RAM guard does
// not refuse it; null otherwise. No mirror rule.
RecompBody recomp_dispatch_body(CpuState* ctx, uint32_t pc);

// Exact guard row of a 24-bit pc (binary search), or null.
const RamGuardRecord* recomp_ram_guard_find(uint32_t pc);
// True when the body at pc must not run: a routine in bank $7E/$7F whose live
// bytes no longer hash to its guard row, or that has no guard row. Refusals
// are counted per site and reported on standard error at the 1st, 2nd, 4th,
// 8th ... refusal of a site. Other banks are never refused.
bool recomp_ram_guard_refuses(CpuState* ctx, uint32_t pc);
// Adds one refusal to the site's count and returns the new count.
uint64_t recomp_ram_guard_count_site(uint32_t pc);

// Under the mirror rule: pc, then (when pc and pc XOR $800000 reach the same
// ROM byte) the mirror.
bool recomp_dispatch_has_body(CpuState* ctx, uint32_t pc);
// A dispatch table is installed (without one no pc has a body).
bool recomp_dispatch_installed(void);
// inline_bytes of pc's row (mirror rule), 0 when there is none.
uint8_t recomp_dispatch_flags(uint32_t pc);
// Runs pc's body (mirror rule) with call_kind set (RECOMP_CALL_*) and returns
// its result; 0 and a miss when there is no body.
int recomp_dispatch_call(CpuState* ctx, uint32_t pc, uint8_t call_kind);

// Calls that found a body, and calls that did not.
uint64_t recomp_dispatch_hits(void);
uint64_t recomp_dispatch_misses(void);
// Forgets the counters and the refusal sites (tables stay installed).
void recomp_dispatch_clear_counters(void);

// 32-bit FNV-1a over a WRAM routine's live bytes, read without touching the
// guest bus: bank $7E/$7F from the given address on, wrapping within the bank.
uint32_t recomp_ram_guard_fingerprint(const uint8_t* wram, uint32_t pc, uint32_t length);

// The post-mortem report's "dispatch_log" line.
void recomp_report_dispatch_log(FILE* out);
