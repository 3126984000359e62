// Run-ahead: hidden frames run past the shown one to cut input latency, then
// the console is put back from a snapshot.
#pragma once

constexpr int kRunAheadMaxFrames = 4;

// True while run-ahead is on (at least one frame ahead) and a console exists.
bool runahead_active(void);
// Frames to run ahead, clamped to 0..4; a change prints "[runahead] %d
// frame(s)" (with " (off)" for 0) on standard error.
void runahead_set_frames(int frames);
int runahead_frames(void);
