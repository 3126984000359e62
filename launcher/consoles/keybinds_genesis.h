// The Genesis input settings: sections [input.p1] .. [input.p4] of the
// Genesis runtime's "settings.ini", which holds other settings as well. Each
// player has a key (SDL scancode) and a pad binding per button; a change
// rewrites only the lines of that player's section and keeps every other line.
//
// One process-wide state, read once; every getter and setter reads the file
// first when it has not been read yet. UI thread only.
#pragma once
#include <cstdint>

constexpr int kGenesisPlayers = 4;
constexpr int kGenesisButtons = 12;  // Up Down Left Right A B C Start X Y Z Mode

enum GenesisPadKind : int32_t { kGenesisPadNone = 0, kGenesisPadButton = 1, kGenesisPadAxis = 2 };

struct GenesisPadBinding {
  int32_t kind;       // GenesisPadKind
  int32_t index;      // SDL gamepad button or axis
  int32_t direction;  // +1 or -1 for an axis, 0 otherwise
};

// 0..11 for an exact button name, -1 otherwise.
int hux_keybinds_genesis_button_index(const char* name);
const char* hux_keybinds_genesis_button_name(int button);

void hux_keybinds_genesis_load(const char* path);
void hux_keybinds_genesis_read(const char* path);
void hux_keybinds_genesis_defaults(int player);
int32_t hux_keybinds_genesis_get_key(const char* path, int player, int button);
void hux_keybinds_genesis_get_pad(const char* path, int player, int button, int32_t* kind, int32_t* index,
                                  int32_t* direction);
void hux_keybinds_genesis_set_key(const char* path, int player, int button, int32_t scancode);
void hux_keybinds_genesis_set_pad(const char* path, int player, int button, int32_t kind, int32_t index,
                                  int32_t direction);
void hux_keybinds_genesis_reset_player(const char* path, int player);
// Rewrites the player's section: its 24 lines replaced or added, the section
// appended when the file has none; every other line stays.
void hux_keybinds_genesis_write_player(const char* path, int player);
// Skips leading blanks and tabs; cuts trailing blanks, tabs, CR and LF.
char* hux_keybinds_genesis_trim(char* text);
