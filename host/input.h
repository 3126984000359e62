// Input: keyboard hotkeys and gamepads reach the game and the host through
// numbered commands (host/keymap.h). The main loop hands every event here
// first, and combines the pad words below into the console's input each pass.
//
// This file is the seam the input module fills: the gamepad slots, button
// chords, pad gestures and most host commands are not built yet. What works
// now: Pause and PauseDimmed toggle the pause, Turbo runs while held; every
// other command is ignored and gamepad events are not taken.
#pragma once
#include <cstdint>

union SDL_Event;

constexpr int kHostPlayers = 8;

// The pad words the main loop reads each pass (12-bit SNES pad words, bit
// order B, Y, Select, Start, Up, Down, Left, Right, A, X, L, R).
struct HostPadWords {
  uint32_t keyboard;                 // players 1 and 2 from the keyboard, player 2 << 12 (rewritten each pass)
  uint32_t gamepad;                  // players 1 and 2 from gamepads, player 2 << 12
  uint16_t keyboard_more[6];         // players 3..8 from the keyboard (rewritten each pass)
  uint16_t command_more[6];          // players 3..8 from [KeyMap] controller commands
  uint16_t gamepad_more[6];          // players 3..8 from gamepads
  uint8_t stick[kHostPlayers];       // D-pad bits (Up 0x10, Down 0x20, Left 0x40, Right 0x80) from each left stick
  bool joystick[kHostPlayers];       // a gamepad is assigned to the player
};
extern HostPadWords g_pad_words;

// A joystick or gamepad event; true when it was taken (not for the loop).
bool host_handle_pad_event(const SDL_Event* event);
// A key press or release with SDL's keycode and modifier state: the bound
// command through host_dispatch_command.
void host_handle_key_down(uint32_t sdl_keycode, uint16_t sdl_mod, bool pressed);
// Runs one command (press or release); 0 does nothing.
void host_dispatch_command(uint32_t command, bool pressed);
// Enumerates the attached gamepads at start-up and assigns them to players.
void host_init_gamepads(void);
