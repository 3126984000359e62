// The host log: "[host +S.mmms] text" lines on standard error, timed from the
// first line, with the last 160 lines kept in a breadcrumb ring so a crash
// report can show what happened just before. Also the fatal text and the
// build identity that reports carry.
#pragma once
#include <cstdint>
#include <cstdio>

// One log line (cut to 191 characters). Any thread may log.
void host_log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// A line for a person (what a hotkey did, a device found, a file that could
// not be written, a setting refused) on standard output or standard error:
// both are fully buffered, so it is flushed at once, as host_log flushes,
// and shows when it happens, not when a buffer fills or the program ends.
// The other stream is flushed first, so the lines keep their order where
// both reach one terminal or log. Traces stay buffered. Any thread.
void host_say(FILE* stream, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Records a fatal text for the crash report and logs "FATAL: %s".
void host_fatal_log(const char* message);
bool host_has_fatal(void);
// Stores the game name and build tag the reports carry (each cut to 63
// characters; null keeps the current one) and logs "host_report: %s %s".
void host_report(const char* game, const char* build_tag);
const char* host_build_game(void);  // "unknown" until host_report
const char* host_build_tag(void);   // "dev" until host_report

// ---- Breadcrumb access for the crash report writer ----------------------

constexpr int kBreadcrumbCount = 160;       // lines kept
constexpr int kBreadcrumbMessageSize = 192;  // bytes per line, NUL included

struct HostBreadcrumb {
  uint32_t t_ms;                          // milliseconds since the first log line
  char message[kBreadcrumbMessageSize];   // NUL-terminated
};

// Takes the lock that guards the ring and the fatal text. From a signal
// handler it only tries for a short while (the holder may be the thread that
// crashed); the result says whether the lock is held, and goes to the unlock.
bool host_log_report_lock(bool from_signal);
void host_log_report_unlock(bool locked);
// With the lock held: the count of lines ever logged, the i-th of the last
// min(count, 160) lines oldest first, and the fatal text (null when none).
uint32_t host_log_write_index(void);
const HostBreadcrumb* host_log_breadcrumb(uint32_t i);
const char* host_fatal_text(void);
