// The recompiled call stack: translated bodies and interpreter-bridge entries
// push their names here so that a crash, an off-rails ROM pointer or a
// write-log line can say which guest routine was running. Entering a routine
// whose name begins with the traced prefix arms the write log's call trace.
//
// The push, pop and leave entries and the abandon recorder are declared with
// C linkage in runtime/game_side.h; generated code calls them from there.
#pragma once
#include <cstdint>
#include <cstdio>

#include "runtime/game_side.h"

constexpr int RECOMP_STACK_SLOTS = 64;           // names kept; deeper pushes are dropped
constexpr int RECOMP_ABANDON_SITE_SLOTS = 64;    // distinct unresolved-abandon sites kept
constexpr const char* RECOMP_STACK_NONE = "(none)";

// depth = 0 at the start of every frame; the current name stays.
void recomp_stack_frame_reset(void);
// "Recomp call stack (%d deep):" then "  [%d] %s" per slot, innermost first,
// on standard error.
void recomp_stack_print(void);
int recomp_stack_depth(void);            // 0..64
const char* recomp_stack_current(void);  // innermost name; "(none)" when nothing runs

// Post-mortem report sections (complete lines, each ending ",\n").
void recomp_report_unresolved_abandons(FILE* out);
void recomp_report_stack_balance(FILE* out);

// Points the crash reporter's call-stack slots and both report sections at
// this module (host/crash_context.h).
void recomp_stack_wire_crash_sources(void);

// The write log's call-trace entries, replaceable for tests; null restores
// the write log's own.
struct RecompCallTraceOps {
  bool (*armed)(void);
  void (*begin)(const char* name);
  void (*end)(void);
};
void recomp_stack_set_call_trace_ops(const RecompCallTraceOps* ops);

// Forgets the unresolved-abandon table (counts included).
void recomp_abandon_sites_clear(void);
