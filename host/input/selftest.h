// Self-tests: switches (read once through host_getenv) that exercise host
// features at a given frame of the main loop without a player.
//
//   OVERLAY_SELFTEST_PAD = N  a virtual gamepad ("corvelquin self-test pad",
//       SDL's virtual joystick of gamepad type, 6 axes, 15 buttons) is the
//       only pad that plays. At frame N it holds Select+R (the save-state
//       browser's gesture), at N + 60 Select+R3 (rewind), on other frames
//       nothing; at N + 120 it reports whether both overlays opened. Inside an
//       overlay's modal loop the watchdog walks the overlay with the pad and
//       closes it.
//   OVERLAY_SELFTEST = N      at frame N, once: opens the save-state browser
//       as its chord does, draws 30 overlay frames, then with
//       OVERLAY_SELFTEST_SAVEONLY saves the selected slot with X, with
//       OVERLAY_SELFTEST_SAVELOAD saves it with X and loads it back with A;
//       closes the browser. A browser that does not open, a save or load
//       that does not happen or a browser that stays open fails the test.
//   OVERLAY_SELFTEST_LOADAT = N  at frame N, once: opens the browser and
//       loads the selected slot with A (the state an earlier OVERLAY_SELFTEST
//       saved); a load that does not happen fails the test.
//   VOLUME_DEMO = N           at frame N, once: the volume one step down.
//   INGAME_LAUNCHER_SELFTEST = N  with the title's in-game launcher: at
//       frame N, once, the in-game launcher is asked for (host/app/
//       ingame_launcher.h); after it applied settings without a restart, a
//       screenshot is asked for. INGAME_LAUNCHER_SELFTEST_RESTART makes it
//       restart as for a setting a running game cannot take.
//
// Virtual gamepads get SDL's automatic mapping: button i is game-controller
// button i (0 south, 4 back, 8 right stick, 10 right shoulder, 12 d-pad
// down, 13 d-pad left), so the default pad map reads them as Select, R, R3, B.
// Main thread only; this file and selftest.cpp hold the SDL calls.
#pragma once
#include <cstdint>

enum SelftestPhase : int {
  SELFTEST_PHASE_NONE = 0,
  SELFTEST_PHASE_BROWSER = 1,
  SELFTEST_PHASE_REWIND = 2,
};

// At start-up, before the gamepads are enumerated: with OVERLAY_SELFTEST_PAD
// set, attaches and opens the self-test pad and makes it the only pad that
// plays. Prints "[overlay_selftest_pad] virtual gamepad attached" (or
// "FAILED to attach", which fails the test).
void selftest_pad_attach(void);
// Once per main-loop pass, after the events, with the frames run so far:
// the self-test pad's presses, the browser self-tests and VOLUME_DEMO.
void host_selftest_frame(uint32_t frame);
// Called by an overlay's modal loop on every pump while the self-test pad
// drives it: records the overlay as opened, moves in it and presses B to
// close it. True when the overlay must close itself (it did not close from
// the pad within 40 pumps; reported as a failure).
bool selftest_pad_watchdog(uint32_t pumps);
// Releases all 15 buttons of the self-test pad.
void selftest_pad_release_all(void);

// What the tests look at.
bool selftest_pad_exists(void);
bool selftest_failed(void);
int selftest_phase(void);
uint32_t selftest_phases_opened(void);  // bit (1 << phase) per overlay that opened
// Detaches the self-test pad and forgets the switches (tests).
void selftest_reset(void);
