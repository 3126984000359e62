// The launcher's own gamepads: it opens the connected pads itself so the
// player can bind buttons and navigate, apart from the game's input code.
// The frame loop refreshes the list once per frame (new pads opened and
// logged, pads that went away closed, gyro switched on and read while a page
// wants motion) and closes every pad when the window closes.
//
// Buttons and axes are numbered as SDL's game-controller enumerations:
// SDL 2 has 21 buttons (0..20, the same numbers as SDL 3's first 21) and 6
// axes. UI thread only.
#pragma once
#include <cstdint>

constexpr int kLauncherPadSlots = 8;
constexpr int kLauncherPadIdleLimit = 7999;  // |axis| up to this counts as at rest

// One connected pad, as the frame loop lists it.
struct LauncherPad {
  uint32_t instance_id;  // SDL's joystick instance id
  char name[64];         // "Gamepad" when SDL gives none; control characters shown as "?"
  char guid[40];         // SDL's GUID text
  int32_t gyro;          // gyro available and on
  float gyro_z;          // the gyro's third value (rad/s), when on
};

struct _SDL_GameController;  // SDL_GameController

// Fills up to min(capacity, 8) records with the connected pads in SDL's
// order, opens new ones into free slots (a pad with no free slot is listed
// but not opened) and closes slots whose pad is no longer listed. With
// `want_gyro` each open pad's gyro is switched on and read; without, it is
// switched off. Returns the number of records filled (0 for null records or
// a capacity below 1).
int hux_pads_refresh(LauncherPad* records, int capacity, int want_gyro);
// The open pad of an instance id, or null.
_SDL_GameController* hux_pads_slot_by_id(uint32_t instance_id);
// True when the pad has no slot, or no button is down and every axis is
// within +-7,999.
bool hux_pads_idle(uint32_t instance_id);
// Bit i set for each button i held down; 0 for a pad without a slot.
uint32_t hux_pads_buttons(uint32_t instance_id);
// Switches off the gyros the launcher switched on and closes every pad.
void hux_pads_close_all(void);
