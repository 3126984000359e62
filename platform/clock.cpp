/*
 * Reads CLOCK_MONOTONIC, which does not move when the wall clock is set.
 */
#include "platform/clock.h"

#include <time.h>

uint64_t platform_monotonic_ns(void) {
  struct timespec ts;
  if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return 0;
  return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

// Truncates: 1999999 ns gives 1 ms.
uint64_t platform_monotonic_ms(void) { return platform_monotonic_ns() / 1000000u; }
