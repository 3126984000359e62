// Run-ahead: hides input latency. After each real frame the machine is
// snapshotted, run 1-4 more frames in secret with the same input (only the
// last of them is drawn and shown), and put back from the snapshot: the
// player sees that many frames into the future while the guest advances by
// one frame. The hidden frames' sound never reaches the output ring.
//
// Main thread only.
#pragma once
#include <cstdint>

constexpr int kRunAheadMaxFrames = 4;

// The host's frame capture. RUNAHEAD_CAPTURE_RENDER: the frame just run does
// its own render work (the game side's frame_render) with the console's
// hidden_frame set, so nothing is drawn; run-ahead asks for it for every
// frame that is not shown. RUNAHEAD_CAPTURE_SHOW: the frame just run is the
// one shown: render and present it as the host shows any frame.
enum RunAheadCapturePhase : int {
  RUNAHEAD_CAPTURE_RENDER = 0,
  RUNAHEAD_CAPTURE_SHOW = 1,
};
typedef void (*RunAheadCapture)(void* data, int phase);
void runahead_set_capture(RunAheadCapture capture, void* data);

// One displayed frame with the frame's input (as for recomp_run_frame):
// 1 when it ran the frame (and showed one), 0 when the caller must run it
// normally (run-ahead off, no console, no capture).
int runahead_run_frame(int32_t input);

// True while run-ahead is on (at least one frame ahead) and a console exists.
bool runahead_active(void);
// Frames to run ahead, clamped to 0..4 (more than 4 says so: "[runahead] %d
// frames is more than run-ahead takes; using 4"); a change prints
// "[runahead] %d frame(s)" (with " (off)" for 0) on standard error.
void runahead_set_frames(int frames);
int runahead_frames(void);
// CORVELQUIN_RUNAHEAD, read directly: a decimal number becomes the frame
// count as runahead_set_frames takes it; unset or empty does nothing,
// anything else is reported and ignored.
void runahead_from_env(void);
// The number of a text: true and the count (negative gives 0) for a decimal
// number.
bool runahead_parse_frames(const char* text, int* frames);

// Frames whose snapshot could not be taken (they ran without look-ahead).
// Reported on standard error the first time and at each power of two.
uint64_t runahead_snapshot_failures(void);

// Frees the snapshot buffer (at exit).
void runahead_free(void);
