#include "base/host_log.h"

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/clock.h"

namespace {

// Statically initialised, so there is no first-use race and a signal handler
// can try it without anything being created.
pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;

HostBreadcrumb g_ring[kBreadcrumbCount];
uint32_t g_write_idx = 0;  // lines ever logged; entry = index mod 160
uint64_t g_base_ms = 0;    // monotonic milliseconds of the first line
bool g_base_taken = false;
char g_fatal[512];
std::atomic<bool> g_has_fatal{false};  // read without the lock by crash paths
char g_game[64] = "unknown";
char g_tag[64] = "dev";

void copy_cut(char* dst, size_t cap, const char* src) {
  size_t n = std::strlen(src);
  if (n >= cap) n = cap - 1;
  std::memcpy(dst, src, n);
  dst[n] = '\0';
}

}  // namespace

void host_log(const char* fmt, ...) {
  char line[kBreadcrumbMessageSize];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);

  pthread_mutex_lock(&g_lock);
  const uint64_t now_ms = platform_monotonic_ms();
  if (!g_base_taken) {
    g_base_ms = now_ms;
    g_base_taken = true;
  }
  const uint32_t t_ms = uint32_t(now_ms - g_base_ms);
  HostBreadcrumb& e = g_ring[g_write_idx % kBreadcrumbCount];
  e.t_ms = t_ms;
  std::memcpy(e.message, line, sizeof line);
  ++g_write_idx;
  pthread_mutex_unlock(&g_lock);

  std::fprintf(stderr, "[host +%u.%03us] %s\n", t_ms / 1000, t_ms % 1000, line);
  std::fflush(stdout);
  std::fflush(stderr);
}

void host_say(FILE* stream, const char* fmt, ...) {
  std::fflush(stream == stdout ? stderr : stdout);
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(stream, fmt, ap);
  va_end(ap);
  std::fflush(stream);
}

void host_fatal_log(const char* message) {
  const char* text = message ? message : "(null)";
  pthread_mutex_lock(&g_lock);
  copy_cut(g_fatal, sizeof g_fatal, text);
  g_has_fatal = true;
  pthread_mutex_unlock(&g_lock);
  host_log("FATAL: %s", text);
}

bool host_has_fatal(void) { return g_has_fatal.load(); }

void host_report(const char* game, const char* build_tag) {
  if (game) copy_cut(g_game, sizeof g_game, game);
  if (build_tag) copy_cut(g_tag, sizeof g_tag, build_tag);
  host_log("host_report: %s %s", g_game, g_tag);
}

const char* host_build_game(void) { return g_game; }
const char* host_build_tag(void) { return g_tag; }

bool host_log_report_lock(bool from_signal) {
  if (!from_signal) return pthread_mutex_lock(&g_lock) == 0;
  // The ring is held only for a copy of one line; a holder that does not let
  // go within these tries is the thread that crashed, and the ring is read
  // as it stands.
  for (int tries = 0; tries < 1000; ++tries) {
    if (pthread_mutex_trylock(&g_lock) == 0) return true;
    sched_yield();
  }
  return false;
}

void host_log_report_unlock(bool locked) {
  if (locked) pthread_mutex_unlock(&g_lock);
}

uint32_t host_log_write_index(void) { return g_write_idx; }

const HostBreadcrumb* host_log_breadcrumb(uint32_t i) {
  const uint32_t n = g_write_idx < kBreadcrumbCount ? g_write_idx : kBreadcrumbCount;
  if (i >= n) return nullptr;
  return &g_ring[(g_write_idx - n + i) % kBreadcrumbCount];
}

const char* host_fatal_text(void) { return g_has_fatal ? g_fatal : nullptr; }
