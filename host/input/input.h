// Input: keyboard hotkeys and gamepad buttons reach the game and the host
// through numbered commands (host/keymap.h). A command is a controller button
// of one of eight players or a host action (state slots, pause, turbo,
// window, volume, renderer, overlays). The main loop hands every event here
// first, and combines the pad words below into the console's input each pass.
//
// Gamepads: eight pad slots, one per player. SDL's game-controller API drives
// mapped pads and its joystick API unmapped ("raw") devices. Devices are
// identified by SDL joystick instance ids; SDL2's device-added events carry a
// device index instead, which is turned into the instance id on arrival.
// Button numbers are SDL's game-controller buttons 0-14 (south, east, west,
// north, back, guide, start, left stick, right stick, left shoulder, right
// shoulder, d-pad up, down, left, right) plus 15 and 16 for the left and
// right trigger; each press looks up its command in the pad map with the
// buttons held, and its release ends the command that press started.
//
// Main thread only. This file and input.cpp hold the input code's SDL calls.
#pragma once
#include <cstdint>

union SDL_Event;
struct _SDL_Joystick;

constexpr int kHostPlayers = 8;
constexpr int kPadSlotButtons = 17;  // SDL buttons 0-14, 15 left trigger, 16 right trigger
constexpr int kPadSdlButtons = 15;   // buttons that arrive as button events
constexpr int kTriggerPressAt = 16000;    // trigger axis value that presses its button
constexpr int kTriggerReleaseBelow = 12000;  // below this the trigger's button is released

// The pad words the main loop reads each pass (12-bit SNES pad words, bit
// order B, Y, Select, Start, Up, Down, Left, Right, A, X, L, R).
struct HostPadWords {
  uint32_t keyboard;                 // players 1 and 2 from keybinds.ini, player 2 << 12 (rewritten each pass)
  uint32_t command;                  // players 1 and 2 from [KeyMap] controller commands, player 2 << 12
  uint32_t gamepad;                  // players 1 and 2 from gamepads, player 2 << 12
  uint16_t keyboard_more[6];         // players 3..8 from keybinds.ini (rewritten each pass)
  uint16_t command_more[6];          // players 3..8 from [KeyMap] controller commands
  uint16_t gamepad_more[6];          // players 3..8 from gamepads
  uint8_t stick[kHostPlayers];       // D-pad bits (Up 0x10, Down 0x20, Left 0x40, Right 0x80) from each left stick
  bool joystick[kHostPlayers];       // a gamepad is assigned to the player
};
extern HostPadWords g_pad_words;

// One player's gamepad. The slot's stick direction is g_pad_words.stick[player].
struct PadSlot {
  uint32_t pressed;                     // held buttons: bits 0-14 SDL buttons, 15 left trigger, 16 right trigger
  int32_t joystick_id;                  // SDL joystick instance id; -1 = free
  _SDL_Joystick* joystick;              // the open handle of a raw (unmapped) device
  uint8_t raw;                          // 1 for a raw joystick, 0 for a gamepad
  uint8_t player;                       // 0-7
  uint16_t commands[kPadSlotButtons];   // the command each held button's press started
  int16_t stick_x, stick_y;             // last left-stick axis values
};

// A pad chord that opens an overlay: every pad bit held on player 1's pad
// word and every raw bit held on player 1's gamepad. Fires once per press.
struct PadGesture {
  uint16_t pad_bits;  // SNES pad bits
  uint32_t raw_bits;  // pad-slot button bits (0x80 left stick, 0x100 right stick)
  uint8_t enabled;
  uint8_t latch;      // fired and not yet released
};
extern PadGesture g_rewind_gesture;
extern PadGesture g_launcher_gesture;

// ---- Commands ----------------------------------------------------------------

// Runs one command (press or release); 0 does nothing. Controller buttons act
// on press and release, host commands on press only, except Turbo (held).
void host_dispatch_command(uint32_t command, bool pressed);
// The 0-based player of a controller-button command, -1 for anything else.
int host_command_player(uint32_t command);
// Whether a command acts inside a netplay match: controller buttons and the
// window, performance display, volume and screenshot commands.
bool host_command_allowed_in_match(uint32_t command);

// A key press with SDL's keycode and modifier state: the bound command, or
// with none bound, I steps the S-DSP interpolation mode (written to
// "audio_interpolation.txt", shown as a toast). Repeated presses of a held key
// repeat the command its first press started.
void host_handle_key_down(uint32_t sdl_keycode, uint16_t sdl_mod, bool pressed);
// A key release: ends the command the key's press started, whatever the
// modifiers are now (a modifier pressed while a key is held must not leave
// the key's button or turbo stuck).
void host_handle_key_up(uint32_t sdl_keycode, uint16_t sdl_mod);
// Ends every command a held key started: after a window of our own (the
// in-game launcher) took the events, the game saw the presses but never the
// releases.
void host_release_keys(void);

// `Volume` + 5 x direction, clamped to 0..100; mix factor, config dirty, volume bar.
void host_step_volume(int direction);
// Console reset keeping battery RAM, then what a state load does afterwards.
void host_console_reset(void);

// ---- Gamepads ------------------------------------------------------------------

// A joystick or gamepad event; true when it was taken (not for the loop).
bool host_handle_pad_event(const SDL_Event* event);
PadSlot* host_pad_slot_by_device(int32_t joystick_id);  // null when no slot has it
PadSlot* host_pad_slot(int player);                     // 0-7, else null
void host_pad_axis(PadSlot* slot, int axis, int value);
void host_pad_button(PadSlot* slot, int button, bool pressed);

// SDL hints the input code needs before SDL starts: game-controller buttons
// by position (as SDL 3 numbers gamepad buttons), not by the printed labels.
void host_input_sdl_hints(void);
// Every slot free (joystick id -1), every gamepad word cleared, nothing remembered.
void host_pad_slots_reset(void);
// Enumerates the attached devices and assigns them to players.
// True when `folder` (/dev/input) holds an event device ("event*") this user
// may not read: only then does a start without pads hint at permissions.
bool host_input_devices_unreadable(const char* folder);
void host_init_gamepads(void);
// Assigns a gamepad (SDL joystick instance id) to a player; unmapped devices
// go to host_open_raw_joystick.
void host_open_gamepad(int32_t joystick_id);
void host_open_raw_joystick(int32_t joystick_id);
// Closes the raw joysticks, clears every slot and pad word, then enumerates again.
void host_reassign_gamepads(void);
// True when the player remembers another joystick that is still attached.
bool host_joystick_still_attached(int player, int32_t joystick_id);
// The joystick the launcher chose for a player (instance id), -1 for none.
void host_remember_joystick(int player, int32_t joystick_id);
// The self-test pad (instance id), -1 for none: while it exists only it is
// assigned to players, and it prefers player 1.
void host_set_selftest_pad(int32_t joystick_id);

// ---- Pad gestures --------------------------------------------------------------

// A chord of names joined by "+" or blanks: b y select back start up down
// left right a x l r add pad bits, l3 and r3 raw bits. Returns the number of
// buttons, or -1 after an unknown name (reported with `name` and `key_name`).
int host_parse_button_chord(const char* text, uint16_t* pad_bits, uint32_t* raw_bits, const char* name,
                            const char* key_name);
// The configured chord (or `default_text` when empty); "none" disables it;
// a chord of fewer than two buttons or with unknown names is reported and
// the default is used.
void host_parse_pad_gesture(PadGesture* gesture, const char* text, const char* default_text, const char* name,
                            const char* key_name);
// RewindGesture, and LauncherGesture when the title has an in-game launcher.
void host_parse_pad_gestures(bool ingame_launcher);
// True once when the chord becomes held; re-arms when it is released.
bool host_pad_gesture_fired(PadGesture* gesture, uint32_t held_pad, uint32_t raw_pressed);
// The main loop's check each pass with player 1's held pad word: sets the
// rewind and in-game launcher requests.
void host_poll_pad_gestures(uint32_t held_pad);

// Back to the state at process start (tests): slots, words, gestures,
// remembered joysticks and held keys. The devices in slots are closed.
void host_input_reset(void);
