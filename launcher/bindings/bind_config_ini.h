// The binding sections of config.ini the launcher shares with the game:
// [KeyMap] (the game's hotkeys), [GamepadMap] Controls / ControlsP2 (the pad
// layout of players 1 and 2, twelve button names in the SNES order Up, Down,
// Left, Right, Select, Start, A, B, X, Y, L, R) and [Controller.<guid>] (a
// saved profile per gamepad: Controls, Name, NameCustom, Deadzone).
//
// Readers take config.ini from a cache that is read again only when the
// file's modification time, size or identity changes, or after the launcher
// wrote it: the frame loop asks for pad names every frame. Writers change one
// key at a time through hux_ini_set (temp file and rename, control
// characters refused). The file is the binding bridge's config path. UI
// thread only.
#pragma once
#include <cstddef>

#include "launcher/bindings/bind_files.h"
#include "launcher/model/launcher_model.h"

constexpr int kSnesPadButtons = 12;
constexpr int kSnesPadNameSize = 48;
using SnesPadNames = char[kSnesPadButtons][kSnesPadNameSize];

// The [KeyMap] key of hotkey 0..17 ("Fullscreen" ... "TurboToggle"), null otherwise.
const char* hux_bind_hotkey_key(int hotkey);
// Each hotkey label from the defaults, then from [KeyMap].
void hux_bind_load_hotkey_labels(LauncherModel* model);

// Player 0's Controls or player 1's ControlsP2, the defaults where the file
// says nothing.
void hux_bind_snes_read_gamepad_map(int player, SnesPadNames out);
// The same list by the launcher's SNES action order (Up, Down, Left, Right,
// A, B, X, Y, L, R, Start, Select).
void hux_bind_snes_gamepad_map_by_action(int player, SnesPadNames out);
bool hux_bind_snes_write_gamepad_map(int player, const SnesPadNames names);
bool hux_bind_snes_reset_gamepad_map(int player);
// Stores one captured input (kind 0 nothing, 1 SDL button, 2 SDL axis with
// its direction) for player 0/1 and action 0..11: 1 when stored, 0 when
// refused (no name for the input) or the file could not be written.
int hux_bind_snes_set_pad(LauncherModel* model, int player, int action, int kind, int code, int direction);
// The name written for a captured input; null when it has none.
const char* hux_bind_snes_pad_name(int kind, int code, int direction);
// The label of a [GamepadMap] name ("DpadUp" -> "D-Pad Up", "" -> "(unbound)").
void hux_bind_snes_pad_label(const char* name, char* out, size_t capacity);
// One value of [Controller.<guid>] into `out`: 1 when it is not empty.
int hux_bind_snes_controller_value(const char* guid, const char* key, char* out, size_t capacity);
// Sets one key of [Controller.<guid>]; false when refused or not written.
bool hux_bind_snes_controller_set(const char* guid, const char* key, const char* value);

// The whole file in a new NUL-terminated buffer (std::free it); null with
// size 0 when it cannot be read.
char* hux_bind_read_file(const char* path, size_t* size);
// Sets a key of config.ini (the bridge's path) and forgets the cached text.
bool hux_bind_config_set(const char* section, const char* key, const char* value);
// Forgets the cached config.ini text (after another writer changed it).
void hux_bind_config_forget(void);
