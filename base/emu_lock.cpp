#include "base/emu_lock.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace {

std::recursive_mutex g_emulation_mutex;
thread_local HostThreadState t_state;
RecompDeferredHook g_deferred_hook;  // set once at start-up, before the audio thread runs
bool g_deferred_hook_suppressed;     // main thread only: a hidden run-ahead frame is running
std::atomic<uint32_t> g_unbalanced_unlocks;  // releases without a lock; reported at powers of two

bool is_power_of_two(uint32_t n) { return n && !(n & (n - 1)); }

}  // namespace

HostThreadState* host_thread_state(void) { return &t_state; }

void host_emulation_lock(void) {
  g_emulation_mutex.lock();
  ++t_state.lock_depth;
}

void host_emulation_unlock(void) {
  if (t_state.lock_depth <= 0) {
    // Unlocking a mutex this thread does not hold is undefined; refuse it.
    const uint32_t n = ++g_unbalanced_unlocks;
    if (is_power_of_two(n)) std::fprintf(stderr, "[lock] emulation lock released without being held (%u times)\n", n);
    return;
  }
  --t_state.lock_depth;
  g_emulation_mutex.unlock();
  if (t_state.lock_depth == 0 && t_state.throttle_enabled) recomp_run_deferred_hook();
}

int32_t host_emulation_lock_depth(void) { return t_state.lock_depth; }

void host_emulation_unlock_to_depth(int32_t depth) {
  if (depth < 0) depth = 0;
  while (t_state.lock_depth > depth) host_emulation_unlock();
}

void host_emulation_mutex_lock(void) { g_emulation_mutex.lock(); }
void host_emulation_mutex_unlock(void) { g_emulation_mutex.unlock(); }

void host_set_throttle_enabled(bool enabled) { t_state.throttle_enabled = enabled ? 1 : 0; }

void recomp_set_deferred_hook(RecompDeferredHook hook) { g_deferred_hook = hook; }

void recomp_suppress_deferred_hook(bool suppressed) { g_deferred_hook_suppressed = suppressed; }

void recomp_run_deferred_hook(void) {
  if (!g_deferred_hook || g_deferred_hook_suppressed) return;
  if (t_state.deferred_hook_guard) return;
  t_state.deferred_hook_guard = 1;
  g_deferred_hook();
  t_state.deferred_hook_guard = 0;
}
