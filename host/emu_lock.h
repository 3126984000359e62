// The emulation lock: one mutex that serialises the main thread (guest
// frames, overlays, host features) and SDL's audio thread around the
// console. It nests per thread; the outermost release on the main thread
// runs the deferred hook (the audio throttle).
#pragma once
#include <cstdint>

void host_emulation_lock(void);
void host_emulation_unlock(void);
// Nesting depth of the lock on the calling thread.
int32_t host_emulation_lock_depth(void);
