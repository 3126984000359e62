// The main loop: one guest frame per pass at the simulation rate, with the
// event pump, pause and turbo, pad words into the console, presentation and
// the frame-limit, state-trace and profiling switches; and `FramePacer`, the
// small deadline calculator that times it.
//
// The pacer has two clocks: the next guest frame and the next presentation.
// Without a title presentation rate every guest frame is presented once and
// only the guest clock is waited on; with one (the title's `present_rate`),
// passes between guest frames present interpolated pictures with a blend
// factor from the pacer.
//
// Main thread only. The audio thread meets the loop through the emulation
// lock and the throttle flag, which is set around the guest frame only.
#pragma once
#include <cstdint>

// ---- Frame pacer ------------------------------------------------------------

constexpr double kDefaultSimulationHz = 60.098811862;  // NTSC: 21.477 MHz / (262 x 1364 master cycles)
constexpr double kDefaultDisplayHz = 60.0;

struct FramePacer {
  double next_sim;          // seconds: when the next guest frame is due
  double next_present;      // seconds: when the next presentation is due
  double sim_hz;            // guest frames per second
  double display_hz;        // presentations per second
  uint64_t sim_steps;       // guest frames counted
  uint64_t presents;        // presentations counted
  uint64_t missed_periods;  // presentation periods skipped because a present came late
};

// A rate that is not finite or not positive becomes 60.098811862 (guest) or
// 60 (display); both deadlines become `now`; the counters start at 0.
void pacer_init(FramePacer* p, double now, double sim_hz, double display_hz);
bool pacer_sim_due(const FramePacer* p, double now);      // now >= next_sim
bool pacer_present_due(const FramePacer* p, double now);  // now >= next_present
// After a guest frame of `periods` frame lengths: the guest deadline moves on
// by that much; a frame that ended past it re-anchors the deadline one period
// from now (no burst of catch-up frames) unless the title runs free. Returns
// the new deadline.
double pacer_frame_done(FramePacer* p, double now, bool free_running, double periods);
// After a presentation: the next one is due a period later, skipping whole
// periods a late present missed (counted). Returns the new deadline.
double pacer_presented(FramePacer* p, double now);
// The earlier deadline (the guest one when the presentation deadline is NaN).
double pacer_next_wake(const FramePacer* p);
// How far the current guest frame period has run, 0..1 (NaN gives 1).
double pacer_blend_alpha(const FramePacer* p, double now);

// The clock the loop waits on; tests put in their own (null: the host's).
struct LoopClock {
  double (*now)(void);            // seconds, monotonic
  void (*sleep_ms)(uint32_t ms);  // 0 yields
};
void main_loop_set_clock(const LoopClock* clock);
// Waits until `wake` (seconds): sleeps to about half a millisecond before it
// and spins with zero-length sleeps through the last 1.5 ms.
void pacer_sleep_until(double wake);

// ---- Loop state -------------------------------------------------------------

// The loop's record that the overlay loops and the in-game launcher receive.
struct LoopState {
  bool running;       // clearing it ends the loop at the next check
  bool profiling;     // the profile is collecting
  bool audio_paused;  // the audio device's last paused state
  uint32_t frames;    // guest frames run so far
};

// What the title's post-frame hook is told.
struct FrameStats {
  uint32_t frame;            // frames run, this one included
  double seconds;            // since the loop started
  double guest_seconds;      // this frame's guest work
  uint32_t audio_rate_hz;    // output rate; 0 without audio
};

// Flags other host parts set and the loop reads.
struct HostFlags {
  bool paused;
  bool turbo;                // held: pacing off, 15 of 16 frames hidden
  bool want_state_menu;      // overlay requests (hotkeys, self-tests)
  bool want_rewind;
  bool want_ingame_launcher;
  bool pacer_resync;         // re-anchor the pacer before the next frame
  bool overlay_active;       // an overlay's modal loop is running
  bool config_dirty;         // a hotkey changed a setting: config.ini is rewritten at exit
};
extern HostFlags g_host_flags;

// After a state load (and a console reset): the title's state-restored hook,
// the blend history forgotten and a pacer resynchronisation.
void host_after_state_load(void);

// The frame capture run-ahead calls (host/saves/runahead.h), with the
// loop's frame counter as data: RUNAHEAD_CAPTURE_RENDER runs the game side's
// frame render, RUNAHEAD_CAPTURE_SHOW produces the video frame of the frame
// shown (numbered as the frame the loop is running).
void runahead_capture_callback(void* frame_counter, int phase);

// ---- Running the loop -------------------------------------------------------

constexpr const char kStopLoopEnded[] = "loop ended";
constexpr const char kStopQuitEvent[] = "SDL_QUIT event";
constexpr const char kStopRunFrames[] = "RUN_FRAMES reached";
constexpr const char kStopScriptQuit[] = "script quit";
constexpr const char kStopScriptTimedOut[] = "script until timed out";
constexpr const char kStopUpdate[] = "an update waits to be installed";

// Reads the diagnostic switches (RUN_FRAMES, STATE_TRACE, STATE_TRACE_START_FRAME,
// FRAME_TIMING, HOST_PROFILE, HOST_PROFILE_START_FRAME), takes the start
// times, the presentation rate and starts the pacer. `loop` starts running at
// frame 0. Installs run-ahead's frame capture with `loop`'s frame counter,
// which must outlive the loop.
void main_loop_prepare(LoopState* loop);
// Runs passes until `loop->running` is cleared; returns the stop reason.
const char* main_loop_run(LoopState* loop);
// The exit report: closes the state trace, writes the frame-timing table,
// logs the exit, video and frame-service lines and the profile.
void main_loop_finish(const LoopState* loop);
// The game stands still (true) or runs again (false): held time is left out
// of the frame rate main_loop_finish logs.
void main_loop_hold(bool held);
// Player 1's pad word as the overlays read it: the stick, the keyboard (read
// now), the keyboard's controller commands and the gamepad, 12 bits.
uint32_t host_player1_pad_word(void);
// Ends the loop from outside a pass (overlays, scripts) with a reason.
void main_loop_stop(LoopState* loop, const char* reason);

// Marks the end of a present stage (the output path's present_stage link).
void main_loop_present_stage(int output_stage);
