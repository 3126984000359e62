/*
 * Holds the single CrashSources record the runtime fills, and readers that give defaults for null
 * slots: zeroed registers, null names and depth 0.
 */
#include "base/crash_context.h"

#include "platform/sigsafe_out.h"

namespace {
CrashSources g_sources{};
}

CrashSources* crash_sources(void) { return &g_sources; }

void crash_read_cpu(CrashCpuRegs* out) {
  *out = CrashCpuRegs{};
  if (g_sources.cpu_regs) g_sources.cpu_regs(out);
}

const char* crash_recomp_current(void) {
  return g_sources.recomp_current ? *g_sources.recomp_current : nullptr;
}

int crash_recomp_depth(void) { return g_sources.recomp_depth ? *g_sources.recomp_depth : 0; }

const char* crash_recomp_slot(int slot) {
  if (!g_sources.recomp_names || slot < 0 || slot >= kCrashRecompSlots) return nullptr;
  return g_sources.recomp_names[slot];
}

void crash_print_recomp_stack(SigOut* out) {
  const int depth = crash_recomp_depth();
  sigout_printf(out, "Recomp call stack (%d deep):\n", depth);
  // Depth is clamped to 0..64. A negative depth prints no rows; past 64 only the stored names
  // print, slot 63 first, so row 0 is the innermost kept name.
  const int shown = depth < 0 ? 0 : depth > kCrashRecompSlots ? kCrashRecompSlots : depth;
  for (int i = 0; i < shown; ++i) {
    const char* name = crash_recomp_slot(shown - 1 - i);
    sigout_printf(out, "  [%d] %s\n", i, name ? name : "(null)");
  }
}
