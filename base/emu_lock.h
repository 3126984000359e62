// The emulation lock: one recursive mutex that serialises the main thread
// (guest frames, overlays, host features) and SDL's audio thread around the
// console. It counts its nesting per thread, so the outermost release on the
// main thread can run the deferred hook (the audio throttle) while nothing of
// the console is held.
#pragma once
#include <cstdint>

// Per-thread state of the lock and of the audio throttle (thread-local).
struct HostThreadState {
  uint8_t deferred_hook_guard;  // set while the deferred hook runs on this thread: it never re-enters
  uint8_t throttle_gave_up;     // the throttle stopped waiting because the ring did not drain in time
  uint8_t throttle_enabled;     // set by the main loop around a paced guest frame with an audio device open
  int32_t lock_depth;           // nesting depth of the emulation lock on this thread
  uint32_t ring_pos_at_give_up;  // the ring's read counter when the throttle gave up
};

// The calling thread's record.
HostThreadState* host_thread_state(void);

// Lock the mutex; depth + 1.
void host_emulation_lock(void);
// Depth - 1; unlock the mutex. When the depth is now 0 and this thread's
// throttle flag is set, runs the deferred hook (recomp_run_deferred_hook).
// A release without a matching lock on this thread is reported and ignored.
void host_emulation_unlock(void);
// Nesting depth of the lock on the calling thread.
int32_t host_emulation_lock_depth(void);
// Releases until the calling thread's depth is `depth` (nothing when it is
// already at or below it). A guest frame abandoned by a long jump lands here
// with the depth it saved before the jump.
void host_emulation_unlock_to_depth(int32_t depth);

// The mutex itself, without depth counting: the audio thread holds it around
// block production this way.
void host_emulation_mutex_lock(void);
void host_emulation_mutex_unlock(void);

// The throttle flag of the calling thread (main loop, around a paced frame).
void host_set_throttle_enabled(bool enabled);

// ---- Deferred hook --------------------------------------------------------

typedef void (*RecompDeferredHook)(void);
// Installs the hook the outermost release runs (the host installs its audio
// throttle); null removes it.
void recomp_set_deferred_hook(RecompDeferredHook hook);
// Runs the installed hook, unless there is none, it is suppressed, or the hook
// is already running on this thread.
void recomp_run_deferred_hook(void);
// The frame driver suppresses the hook while a hidden run-ahead frame runs:
// those frames must not wait for the audio device.
void recomp_suppress_deferred_hook(bool suppressed);
