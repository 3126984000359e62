// The NES key bindings: "keybinds.ini" of the NES runtime, with the keys of
// up to four players, the Zapper switches and twelve camera keys. The
// launcher writes the whole file only when there is none; afterwards it
// changes single keys with the line-preserving INI setter, so the player's
// edits and the gamepad sections stay.
//
// One process-wide state, read once; every getter and setter reads the file
// first when it has not been read yet. UI thread only.
#pragma once
#include <cstdint>

constexpr int kNesKeyPlayers = 4;
constexpr int kNesKeyActions = 8;  // up, down, left, right, a, b, start, select
constexpr int kNesCameraKeys = 12;

const char* hux_keybinds_nes_action_name(int action);
const char* hux_keybinds_nes_camera_name(int index);

// Defaults, then the file: a missing file is written whole, camera keys an
// existing file does not name are added to its [camera] section.
void hux_keybinds_nes_load(const char* path);
void hux_keybinds_nes_read(const char* path);
void hux_keybinds_nes_write(const char* path);
int32_t hux_keybinds_nes_get(const char* path, int player, int action);
int32_t hux_keybinds_nes_camera_key(const char* path, int index);
void hux_keybinds_nes_set(const char* path, int player, int action, int32_t code);
void hux_keybinds_nes_camera_set(const char* path, int index, int32_t code);
// Player 1's and 2's default keys (3 and 4 unbound), all eight written.
void hux_keybinds_nes_reset_player(const char* path, int player);
void hux_keybinds_nes_camera_reset(const char* path);
void hux_keybinds_nes_zapper_flags(const char* path, bool* mouse, bool* crosshair);
void hux_keybinds_nes_set_zapper(const char* path, bool mouse, bool crosshair);
