// Hotkeys and gamepad buttons bound to numbered host commands.
//
// The key map takes `[KeyMap]` lists of SDL key names (with Shift+/Ctrl+/Alt+
// prefixes) and the pad map takes `[GamepadMap]` lists of button chords; both
// are completed by built-in defaults and looked up on every key or button press.
#pragma once
#include <cstdint>

// Command ids (0 = no command).
enum : uint16_t {
  kCmdNone = 0,
  kCmdP1Buttons = 1,   // 1-12: Up, Down, Left, Right, Select, Start, A, B, X, Y, L, R
  kCmdP2Buttons = 13,  // 13-24, same order
  kCmdLoadSlot1 = 25,  // 25-44: load state slot 1..20
  kCmdSaveSlot1 = 45,  // 45-64: save state slot 1..20
  kCmdFullscreen = 65,
  kCmdReset = 66,
  kCmdPause = 67,
  kCmdPauseDimmed = 68,
  kCmdTurbo = 69,
  kCmdWindowBigger = 70,
  kCmdWindowSmaller = 71,
  kCmdDisplayPerf = 72,
  kCmdToggleRenderer = 73,
  kCmdToggleWidescreen = 74,
  kCmdVolumeUp = 75,
  kCmdVolumeDown = 76,
  kCmdSaveStateMenu = 77,
  kCmdRewind = 78,
  kCmdScreenshot = 79,
  kCmdOpenLauncher = 80,
  kCmdP3Buttons = 81,  // 81-152: players 3..8, 12 each (player p starts at 81 + 12 * (p - 3))
  kCmdToggleVSync = 153,
  kCmdToggleFrameBlend = 154,
  kCmdToggleRunAhead = 155,
  kCmdCount = 156,
};

// The first command id of player p's (0-based) twelve controller buttons.
inline uint16_t keymap_player_first_command(int p) {
  if (p < 2) return uint16_t(kCmdP1Buttons + 12 * p);
  return uint16_t(kCmdP3Buttons + 12 * (p - 2));
}

// SNES pad bit (0 B, 1 Y, 2 Select, 3 Start, 4 Up, 5 Down, 6 Left, 7 Right,
// 8 A, 9 X, 10 L, 11 R) set by controller-button command k (0..11) of a player.
extern const uint8_t kControllerCommandPadBit[12];

// One named row of `[KeyMap]` / `[GamepadMap]`: a run of `count` command ids.
struct KeyMapCommand {
  const char* name;
  uint16_t first_id;
  uint16_t count;
};
constexpr int kKeyMapCommandRows = 30;
extern const KeyMapCommand kKeyMapCommands[kKeyMapCommandRows];
// The row named `name` (ASCII case-insensitive), or -1.
int keymap_find_row(const char* name);

// Key codes: low 9 bits of the SDL keycode, 0x200 for SDL's scancode-based
// keycodes (keycode bit 30), and these modifier bits.
enum : uint16_t {
  kKeyScancodeBased = 0x200,
  kKeyModAlt = 0x400,
  kKeyModShift = 0x800,
  kKeyModCtrl = 0x1000,
};
// The key code of an SDL keycode without modifiers; other keycode bits are dropped.
uint16_t keymap_key_code(uint32_t sdl_keycode);
// The SDL keycode for a key name, as `[KeyMap]` reads it (0 when unknown).
// A single letter names its key whatever its case.
uint32_t keymap_key_from_name(const char* name);

// Pad buttons: SDL gamepad buttons 0-14 plus 15 left trigger, 16 right trigger.
constexpr int kPadButtonsPerPlayer = 17;
constexpr int kPadPlayers = 8;

// Binds one key code to a command. Refused (false): key code 0, a key that is
// already bound (except that SaveStateMenu/Rewind take a key over from a
// load/save slot and keep it against one), or a full map.
bool AddKeyBinding(uint16_t key_code, uint16_t command);
// The command bound to an SDL keycode with the SDL modifier state, or 0.
uint16_t LookupKeyBinding(uint32_t sdl_keycode, uint16_t sdl_mod);
// Binds a chord: `pad_index` = player * 17 + button, `modifier_mask` one bit
// per other button that must be held.
void AddPadBinding(int pad_index, uint32_t modifier_mask, uint16_t command);
// The command of the most specific chord whose buttons are all in `held`, or 0.
uint16_t LookupPadBinding(int pad_index, uint32_t held);

// Binds a `[KeyMap]` value (comma-separated key names) to `count` commands
// from `first_id` (count 1: every entry binds the same command). Writes into
// the value.
void ParseKeyBindingList(char* value, uint16_t first_id, uint16_t count);
// Binds a `[GamepadMap]` value (comma-separated chords such as "Lb+A") to the
// row's commands. Writes into the value.
void ParsePadBindingList(char* value, uint16_t first_id, uint16_t count);

void keymap_mark_row_seen(int row);
// Binds the default key of every command in a row that no `[KeyMap]` line named.
void ApplyDefaultKeyBindings(void);
// Default pad layout for each of the first `players` players without a
// `[GamepadMap]` list of its own.
void ApplyDefaultPadMaps(int players);

// Every key binding (and the rows seen), or every pad binding, dropped.
void keymap_clear_keys(void);
void keymap_clear_pads(void);

// Default-table changes made before loading.
void UseAlternateHotkeys(void);
void EnableOpenLauncherKey(void);
bool keymap_alternate_hotkeys(void);
uint16_t keymap_default_key(uint16_t command);

// True once a VolumeUp "Shift+=" / VolumeDown "Shift+-" was moved to the keypad.
bool VolumeKeysMigrated(void);

// Back to the state at process start: empty maps, built-in defaults, no flags.
void keymap_reset_state(void);
