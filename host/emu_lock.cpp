#include "host/emu_lock.h"

#include <mutex>

namespace {
std::recursive_mutex g_emulation_mutex;
thread_local int32_t t_depth;  // nesting depth on this thread
}  // namespace

void host_emulation_lock(void) {
  g_emulation_mutex.lock();
  ++t_depth;
}

// The deferred hook at the outermost release arrives with the audio stream.
void host_emulation_unlock(void) {
  --t_depth;
  g_emulation_mutex.unlock();
}

int32_t host_emulation_lock_depth(void) { return t_depth; }
