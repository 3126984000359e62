// keybinds.ini: the twelve SNES controller buttons of each player that plays
// on the keyboard, as SDL scancodes, and the pad word they make each pass.
#pragma once
#include <cstdint>

// The file's key names, in table order.
enum KeybindButton {
  kKbA, kKbB, kKbX, kKbY, kKbL, kKbR, kKbStart, kKbSelect, kKbUp, kKbDown, kKbLeft, kKbRight,
  kKbButtonCount
};
constexpr int kKeybindPlayers = 8;

struct KeyBindings {
  int32_t scancode[kKeybindPlayers][kKbButtonCount];  // SDL scancodes, 0 = unbound
  char path[512];                                     // the file this table belongs to
  uint32_t extra_players_seen;                        // players 3-8 whose section was read (bit 0 = player 3)
};

extern KeyBindings g_keybinds;

// Points the table at "keybinds.ini" in the folder of `program_path` (the
// current folder when it has none), resets the defaults and reads the file,
// writing a default file when there is none. The desktop main passes the
// executable's own path, so the file stays beside it however the program
// was started and wherever the working folder moved.
void keybinds_init(const char* program_path);
void keybinds_read(const char* path);   // "[Keybinds] Loaded %s"
void keybinds_write(const char* path);  // "[Keybinds] Wrote %s", or a warning when it cannot be written
// The SNES pad word of a player (1..8; other numbers read player 1's keys)
// from SDL's keyboard state array (SDL_NUM_SCANCODES entries); 0 without one.
uint16_t keybinds_pad_word(const uint8_t* keyboard_state, int player);
// An SDL scancode name or one of the short aliases (enter, esc, lshift...); 0 when none.
int32_t keybinds_key_from_name(const char* name);
// Removes white space at both ends, moving the rest to the start of the text.
void keybinds_trim(char* text);
