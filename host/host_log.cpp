/*
 * Writes each formatted message to standard error as one line, stamped with the time since the
 * first call, then flushes.
 */
#include "host/host_log.h"

#include <cstdarg>
#include <cstdio>

#include "platform/clock.h"

namespace {
uint64_t g_base_ns = 0;
}

void host_log(const char* fmt, ...) {
  const uint64_t now = platform_monotonic_ns();
  // The first call fixes the base. A zero clock reading is stored as 1, because 0 marks the base
  // as unset.
  if (!g_base_ns) g_base_ns = now ? now : 1;
  const uint64_t ms = (now - g_base_ns) / 1000000u;
  char line[384];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  std::fprintf(stderr, "[host +%u.%03us] %s\n", unsigned(ms / 1000), unsigned(ms % 1000), line);
  std::fflush(stderr);
}

void host_fatal_log(const char* message) { host_log("FATAL: %s", message ? message : "(null)"); }
