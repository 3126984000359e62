// Monotonic time for profiling counters and pacing.
#pragma once
#include <cstdint>

// Nanoseconds since an arbitrary fixed point; 0 when the clock cannot be read.
uint64_t platform_monotonic_ns(void);
// The same clock in milliseconds.
uint64_t platform_monotonic_ms(void);
