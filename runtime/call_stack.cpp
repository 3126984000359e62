// The recompiled call stack and its two post-mortem report sections.
//
// Frame thread only. The crash handlers read the slots, the depth and the
// current name without a lock: names are static strings owned by the caller,
// so a torn read at worst shows a neighbouring name.
#include "runtime/call_stack.h"

#include <cstdlib>
#include <cstring>

#include "base/crash_context.h"
#include "runtime/frame_driver.h"
#include "runtime/write_log.h"

static_assert(RECOMP_STACK_SLOTS == kCrashRecompSlots, "the crash reporter lists every slot");

namespace {

const char* g_names[RECOMP_STACK_SLOTS];
int g_depth;                              // 0..64
const char* g_current = RECOMP_STACK_NONE;  // innermost name, read by the crash handlers
int g_traced_depth = -1;                  // slot whose push armed the call trace; -1 none

const RecompCallTraceOps kWriteLogOps = {wlog_call_trace_armed, wlog_call_trace_begin, wlog_call_trace_end};
const RecompCallTraceOps* g_trace = &kWriteLogOps;

struct AbandonSite {
  uint32_t pc;         // 24-bit site
  uint64_t hits;
  int32_t first_frame;
  int32_t last_frame;
  uint8_t last_hv;     // H/V byte seen at the last hit
};
AbandonSite g_sites[RECOMP_ABANDON_SITE_SLOTS];
int g_site_count;
uint64_t g_abandon_total;     // every hit, recorded or not
uint64_t g_abandon_overflow;  // hits of new sites that found the table full

// CORVELQUIN_WLOG_FUNC_PREFIX, read once; unset or empty gives the default.
const char* traced_prefix(void) {
  static const char* prefix = [] {
    const char* v = std::getenv("CORVELQUIN_WLOG_FUNC_PREFIX");
    return v && *v ? v : "vram_payload_handler_M";
  }();
  return prefix;
}

const char* innermost(void) { return g_depth > 0 ? g_names[g_depth - 1] : RECOMP_STACK_NONE; }

}  // namespace

extern "C" void recomp_stack_push(const char* name) {
  if (g_depth < RECOMP_STACK_SLOTS) {
    const int slot = g_depth;
    g_names[slot] = name;
    g_depth = slot + 1;
    if (g_traced_depth < 0 && name && g_trace->armed()) {
      const char* prefix = traced_prefix();
      if (std::strncmp(name, prefix, std::strlen(prefix)) == 0) {
        g_traced_depth = slot;
        g_trace->begin(name);
      }
    }
  } else if (std::getenv("CORVELQUIN_STACK_CAP_ABORT")) {
    std::fprintf(stderr, "\n[recomp-stack-cap] next=%s depth=%d\n", name ? name : "(null)", g_depth);
    recomp_stack_print();
    std::fflush(stderr);
    std::abort();
  }
  g_current = name;
}

extern "C" const char* recomp_stack_pop(void) {
  if (g_depth == 0) {
    g_current = RECOMP_STACK_NONE;
    return g_current;
  }
  if (g_depth == g_traced_depth + 1) {
    g_trace->end();
    g_traced_depth = -1;
  }
  --g_depth;
  g_current = innermost();
  return g_current;
}

extern "C" const char* recomp_stack_leave(void) { return recomp_stack_pop(); }

void recomp_stack_frame_reset(void) { g_depth = 0; }

int recomp_stack_depth(void) { return g_depth; }

const char* recomp_stack_current(void) { return g_current; }

void recomp_stack_print(void) {
  std::fprintf(stderr, "Recomp call stack (%d deep):\n", g_depth);
  for (int i = 0; i < g_depth && i < RECOMP_STACK_SLOTS; ++i) {
    const char* name = g_names[g_depth - 1 - i];
    std::fprintf(stderr, "  [%d] %s\n", i, name ? name : "(null)");
  }
}

void recomp_stack_set_call_trace_ops(const RecompCallTraceOps* ops) { g_trace = ops ? ops : &kWriteLogOps; }

extern "C" void recomp_note_unresolved_abandon(uint32_t site_pc24, uint8_t last_hv) {
  const int32_t frame = int32_t(recomp_frame_counter());
  site_pc24 &= 0xFFFFFF;
  ++g_abandon_total;
  for (int i = 0; i < g_site_count; ++i) {
    AbandonSite& s = g_sites[i];
    if (s.pc != site_pc24) continue;
    ++s.hits;
    s.last_frame = frame;
    s.last_hv = last_hv;
    return;
  }
  if (g_site_count == RECOMP_ABANDON_SITE_SLOTS) {
    ++g_abandon_overflow;
    return;
  }
  g_sites[g_site_count++] = AbandonSite{site_pc24, 1, frame, frame, last_hv};
}

void recomp_abandon_sites_clear(void) {
  g_site_count = 0;
  g_abandon_total = g_abandon_overflow = 0;
}

void recomp_report_unresolved_abandons(FILE* out) {
  std::fprintf(out,
               "  \"unresolved_abandons\": {\n    \"total_hits\": %llu,\n    \"distinct_sites\": %d,\n"
               "    \"overflowed_hits\": %llu,\n    \"sites\": [",
               (unsigned long long)g_abandon_total, g_site_count, (unsigned long long)g_abandon_overflow);
  for (int i = 0; i < g_site_count; ++i) {
    const AbandonSite& s = g_sites[i];
    std::fprintf(out,
                 "%s\n      {\"site\": \"0x%06X\", \"hits\": %llu, \"first_frame\": %d, \"last_frame\": %d, "
                 "\"last_hrv\": %u}",
                 i ? "," : "", unsigned(s.pc), (unsigned long long)s.hits, int(s.first_frame), int(s.last_frame),
                 unsigned(s.last_hv));
  }
  std::fputs("\n    ]\n  },\n", out);
}

void recomp_report_stack_balance(FILE* out) {
  std::fputs("  \"stack_balance\": [],\n", out);
  std::fputs("  \"stack_balance_disabled\": true,\n", out);
}

void recomp_stack_wire_crash_sources(void) {
  CrashSources* src = crash_sources();
  src->recomp_depth = &g_depth;
  src->recomp_names = g_names;
  src->recomp_current = &g_current;
  src->stack_balance = recomp_report_stack_balance;
  src->unresolved_abandons = recomp_report_unresolved_abandons;
}
