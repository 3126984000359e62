// The one place that knows which binding file serves which console kind (the
// profile id): it loads the files when run_window starts, keeps the model's
// binding labels in step with them, routes every captured key or pad input to
// the right file, gives connected gamepads to gamepad seats each frame and
// carries out the controller page's profile actions.
//
//   "snes"            keybinds.ini (12 actions), config.ini [GamepadMap] and [Controller.<guid>]
//   "gba"             keybinds.ini (10 actions)
//   "psx"             its key file (two keys per action) and input.ini beside it
//   "n64"             input.cfg and input.ini beside it
//   "nes", "genesis", "gb", "gbc"   their own key files
//   any other id      as "snes" without pad bindings
//
// The SNES kinds' keybinds.ini is the file the game reads: the host names it
// in the config's `keybinds_path` (beside the executable); without one it is
// "keybinds.ini" in the working folder. Players are 1-based, seats 0-based.
// Operations for another kind, a player out of range, an action beyond the
// kind's count, a missing GUID or an empty new name do nothing. Device and
// typed pad names lose their control characters before they reach a file.
// UI thread only.
#pragma once
#include <cstddef>

#include "launcher/model/launcher_model.h"
#include "launcher/window/launcher_pads.h"

// Remembers both paths (copied; null or empty: the kind's default names),
// loads the kind's files and refreshes every label.
void hux_bind_load_all(LauncherModel* model, const char* config_path, const char* keybinds_path);
// config.ini of the bindings ("config.ini" before any load).
const char* hux_bind_config_path(void);
// The key file the NES kind uses ("keybinds.ini" when the config names none).
const char* hux_bind_nes_keys_path(void);
void hux_bind_psx_input_ini_path(char* out, size_t size);
void hux_bind_n64_input_ini_path(char* out, size_t size);

void hux_bind_refresh_seat_labels(LauncherModel* model, int player);
void hux_bind_refresh_all_labels(LauncherModel* model);
// "(unbound)" for 0, "Mouse1".."Mouse5" for 513..517, else SDL's scancode name.
const char* hux_bind_key_label(int code);
void hux_bind_pad_input_label(int kind, int code, int direction, char* out, size_t capacity);
// The name of a gamepad that reports none: "Controller", "Controller <guid>"
// for a GUID shorter than 8, else "Controller …" and its last 8 characters.
void hux_bind_default_pad_name(const char* guid, char* out, size_t size);

void hux_bind_set_key(LauncherModel* model, int player, int action, int key);
void hux_bind_set_key_slot(LauncherModel* model, int player, int action, int slot, int key);
void hux_bind_set_pad(LauncherModel* model, int player, int action, int kind, int code, int direction);
void hux_bind_n64_set(LauncherModel* model, int player, int input, int index, int kind, int value);
void hux_bind_nes_camera_set(LauncherModel* model, int index, int key);
void hux_bind_nes_camera_reset(LauncherModel* model);
void hux_bind_nes_camera_labels(LauncherModel* model);
// A hotkey into [KeyMap]: "Ctrl+", "Alt+", "Shift+" by the SDL modifier bits,
// then SDL's key name; key 0 writes "None".
void hux_bind_set_hotkey(LauncherModel* model, int hotkey, int key, int modifiers);
void hux_bind_reset_player(LauncherModel* model, int player);

void hux_bind_snes_save_profile(LauncherModel* model, int player);
void hux_bind_psx_save_profile(LauncherModel* model, int player);
void hux_bind_n64_save_profile(LauncherModel* model, int player);
void hux_bind_psx_save_keyboard(LauncherModel* model, int player);
void hux_bind_snes_forget_profile(LauncherModel* model, int player);
void hux_bind_psx_forget_pad(LauncherModel* model, int player);
void hux_bind_n64_forget_pad(LauncherModel* model, int player);
void hux_bind_snes_rename(LauncherModel* model, int player, const char* name);
void hux_bind_psx_rename(LauncherModel* model, int player, const char* name);
void hux_bind_n64_rename(LauncherModel* model, int player, const char* name);

void hux_bind_snes_slot_from_pad(LauncherModel* model, int player);
void hux_bind_psx_slot_from_pad(LauncherModel* model, int seat);
void hux_bind_psx_default_pad_name(LauncherModel* model);
// Per frame, after the pad list was refreshed: "psx" then "snes".
void hux_bind_assign_pads(LauncherModel* model, const LauncherPad* pads, int count);
void hux_bind_snes_assign_pads(LauncherModel* model, const LauncherPad* pads, int count);
// At a PLAY or rebuild exit: the PlayStation store remembers every gamepad seat's pad.
void hux_bind_save_pad_names(LauncherModel* model, const LauncherPad* pads, int count);
bool hux_bind_pad_in_use(const LauncherModel* model, int seat, const char* guid);

// The PlayStation store's remembered pads, for the input-source list.
int hux_padbinds_known_count(void);
int hux_padbinds_known_pad(int index, char* guid_out, size_t guid_size, char* name_out, size_t name_size);
int hux_padbinds_name_is_custom(const char* guid);

bool hux_model_is_gameboy(const LauncherModel* model);
// `text` (of `length` bytes) equals `string` of that length, ASCII case ignored.
bool hux_span_equal_nocase(const char* text, size_t length, const char* string);
