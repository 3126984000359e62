// Overlay loops: the save-state browser (host/saves/statemenu.h) and the
// rewind filmstrip (host/saves/rewind.h) freeze the guest and run a modal
// loop of their own inside one pass of the main loop. What they share lives
// here: the event pump that keeps keys, pads and window close working while
// the guest is frozen, the present that draws the frozen picture at double
// size with the overlay on top, and the entry and exit rules (audio paused,
// buttons masked, pacing and audio resynchronised).
//
// Main thread only.
#pragma once
#include <cstdint>

struct LoopState;

constexpr uint32_t OVERLAY_PUMP_MS = 8;  // sleep between overlay pumps
constexpr uint32_t OVERLAY_REPEAT_FIRST_MS = 350, OVERLAY_REPEAT_MS = 90;

typedef void (*OverlayKeyFn)(int key, bool repeat);

// Every modal loop over the frozen guest (these overlays and the in-game
// launcher) starts and ends the same way. Freezing logs `message`, sets the
// overlay-active flag and pauses the audio device. Thawing clears the flag,
// resynchronises the audio stream and pauses or resumes the device as the
// game is; it returns player 1's buttons held now, for the main loop's
// overlay mask.
void overlay_freeze(const char* message);
uint32_t overlay_thaw(LoopState* loop);

// Drains the SDL event queue: pad events go to the input code; quit clears
// `running`; a key-down calls `key` (with the browser's key handler, a key
// bound to one of player 1's buttons is first pressed as that button); a
// key-up goes through host_handle_key_up, so whatever the key started ends.
void overlay_pump_events(LoopState* loop, OverlayKeyFn key);
// One overlay frame: the last presented picture at twice its size with the
// browser (fitted, centred) or the filmstrip (across the bottom) over it.
void overlay_present(void);
// The same with a panel of our own (w x h pixels) fitted over the picture.
void overlay_present_panel(const uint32_t* panel, int w, int h);

// A small window of its own for a wait before the game's window exists (an
// install being finished at start-up): a panel of w x h pixels shown at
// twice its size. Opening starts SDL's video, closing stops it again. False
// when no window can be opened (no display): the wait goes on without one.
// Showing also takes the window's events, so it keeps answering; closing it
// does not stop the wait (the panel says so).
bool overlay_status_window_open(const char* title, int w, int h);
void overlay_status_window_show(const uint32_t* panel, int w, int h);
void overlay_status_window_close(void);

// The filmstrip's keys: Enter or Space commit, Escape closes, Left and Right
// step (unless the keyboard also sends them as player 1's pad, which steps).
void rewind_overlay_key(int key, bool repeat);

// The modal loops; each returns the pad buttons held at its end, which the
// main loop keeps from the game until they are released.
uint32_t host_rewind_overlay(LoopState* loop);
uint32_t host_statemenu_overlay(LoopState* loop);

// The filmstrip's pad handling for one pump, apart for tests: newly pressed
// Left/Right step, A commits, B closes; a single held direction repeats
// after 350 ms, then every 90 ms.
struct RewindPadState {
  uint32_t previous;   // pad word of the previous pump
  int held_dir;        // 0, -1 Left, +1 Right
  uint32_t pressed_at, repeated_at;  // ms
};
void rewind_overlay_pad(RewindPadState* s, uint32_t pad, uint32_t now_ms);

// Back to the state at process start (tests): the dump switches may write again.
void overlay_reset(void);
