// What the crash report says about the machine: kernel version, processor,
// memory, the mapped modules, and the UTC calendar time. Everything marked
// signal-safe reads /proc with open/read/close and formats without the C
// library's locale or heap.
#pragma once
#include <cstddef>
#include <cstdint>

struct PlatformUtc {
  int year, month, day;        // month 1-12, day 1-31
  int hour, minute, second;
};

// Calendar date of a Unix time (proleptic Gregorian, UTC); pure and signal-safe.
void platform_utc_from_unix(int64_t seconds, PlatformUtc* out);
// The current UTC time; false when the clock cannot be read. Signal-safe.
bool platform_utc_now(PlatformUtc* out);

struct PlatformOsInfo {
  uint32_t major, minor, patch;  // leading numbers of the kernel release (0 when unreadable)
  uint32_t arch;                 // processor architecture code: 9 x86-64, 12 ARM64, 0 x86, 0xFFFF other
  uint32_t cpus;                 // processors online
  char cpu_brand[49];            // CPUID brand string; empty when the processor has none
};
// Gathered on the first call and kept; call it once before any crash can
// happen (the crash hooks' installation does) so a signal handler only reads
// the kept copy.
const PlatformOsInfo* platform_os_info(void);

// Total and available physical memory in MiB from /proc/meminfo; false when
// unreadable. Signal-safe.
bool platform_memory_mb(uint64_t* total, uint64_t* avail);

// Calls `fn` for each file mapped into the process (from /proc/self/maps),
// at most `max` times: base is its lowest mapped address, size the span up to
// its highest. Returns false when the map cannot be read. Signal-safe.
typedef void (*PlatformModuleFn)(void* ctx, uint64_t base, uint64_t size, const char* path);
bool platform_visit_modules(PlatformModuleFn fn, void* ctx, int max);
