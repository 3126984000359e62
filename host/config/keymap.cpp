#include "host/config/keymap.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>

#include "base/host_services.h"
#include "base/text_util.h"
#include "host/config/config_messages.h"

const uint8_t kControllerCommandPadBit[12] = {4, 5, 6, 7, 2, 3, 8, 0, 9, 1, 10, 11};

const KeyMapCommand kKeyMapCommands[kKeyMapCommandRows] = {
    {"Null", 0, 65535},
    {"Controls", kCmdP1Buttons, 12},
    {"ControlsP2", kCmdP2Buttons, 12},
    {"ControlsP3", 81, 12},
    {"ControlsP4", 93, 12},
    {"ControlsP5", 105, 12},
    {"ControlsP6", 117, 12},
    {"ControlsP7", 129, 12},
    {"ControlsP8", 141, 12},
    {"Load", kCmdLoadSlot1, 20},
    {"Save", kCmdSaveSlot1, 20},
    {"Fullscreen", kCmdFullscreen, 1},
    {"Reset", kCmdReset, 1},
    {"Pause", kCmdPause, 1},
    {"PauseDimmed", kCmdPauseDimmed, 1},
    {"Turbo", kCmdTurbo, 1},
    {"WindowBigger", kCmdWindowBigger, 1},
    {"WindowSmaller", kCmdWindowSmaller, 1},
    {"VolumeUp", kCmdVolumeUp, 1},
    {"VolumeDown", kCmdVolumeDown, 1},
    {"DisplayPerf", kCmdDisplayPerf, 1},
    {"ToggleRenderer", kCmdToggleRenderer, 1},
    {"ToggleWidescreen", kCmdToggleWidescreen, 1},
    {"SaveStateMenu", kCmdSaveStateMenu, 1},
    {"Rewind", kCmdRewind, 1},
    {"Screenshot", kCmdScreenshot, 1},
    {"OpenLauncher", kCmdOpenLauncher, 1},
    {"ToggleVSync", kCmdToggleVSync, 1},
    {"ToggleFrameBlend", kCmdToggleFrameBlend, 1},
    {"ToggleRunAhead", kCmdToggleRunAhead, 1},
};

namespace {

constexpr uint32_t kSdlScancodeMask = 1u << 30;  // SDLK_SCANCODE_MASK
constexpr int kKeyBuckets = 255;
constexpr int kPadChains = kPadPlayers * kPadButtonsPerPlayer;  // 136
// Entries are linked by 1-based u16 indexes; these caps keep them in range.
constexpr uint32_t kMaxKeyEntries = 10240;
constexpr uint32_t kMaxPadEntries = 1024;

struct KeyBindingEntry {
  uint16_t code;
  uint16_t command;
  uint16_t next;  // 1-based, 0 ends the chain
};

struct PadBindingEntry {
  uint32_t modifier_mask;
  uint16_t command;
  uint16_t next;  // 1-based, 0 ends the chain
};

// Gamepad button names, tried in this order as case-insensitive prefixes.
const struct {
  const char* name;
  uint8_t button;
} kPadButtonNames[] = {
    {"Back", 4},      {"Guide", 5},      {"Start", 6},     {"L3", 7},         {"R3", 8},
    {"L1", 9},        {"R1", 10},        {"DpadUp", 11},   {"DpadDown", 12},  {"DpadLeft", 13},
    {"DpadRight", 14}, {"L2", 15},       {"R2", 16},       {"Lb", 9},         {"Rb", 10},
    {"A", 0},         {"B", 1},          {"X", 2},         {"Y", 3},
};

// SNES button order of the controller commands: d-pad up, down, left, right,
// back, start, east, south, north, west, left and right shoulder.
const uint8_t kDefaultPadButtons[12] = {11, 12, 13, 14, 4, 6, 1, 0, 3, 2, 9, 10};

struct KeyMapState {
  uint16_t buckets[kKeyBuckets];  // 1-based index of the first entry, 0 = empty
  KeyBindingEntry* keys;
  uint32_t key_count;
  uint16_t pad_heads[kPadChains];  // 1-based, 0 = empty
  PadBindingEntry* pads;
  uint32_t pad_count;
  bool rows_seen[kKeyMapCommandRows];
  uint8_t players_with_pad_map;  // bit per player
  bool alternate_layout;
  bool volume_keys_migrated;
};

KeyMapState g_map;

struct DefaultKeyTable {
  uint16_t keys[kCmdCount];  // key code per command id, 0 = none
};

// Player 1's controller keys are keybinds.ini's alone: no [KeyMap] default
// binds them, so a key the player moves there (or in the launcher) does not
// stay bound here as well. A Controls line in [KeyMap] still binds its keys.
constexpr DefaultKeyTable builtin_default_keys() {
  DefaultKeyTable t{};
  for (int i = 0; i < 10; ++i) {
    t.keys[kCmdLoadSlot1 + i] = uint16_t(0x23A + i);                 // F1..F10
    t.keys[kCmdSaveSlot1 + i] = uint16_t(kKeyModShift | (0x23A + i));  // Shift+F1..F10
  }
  t.keys[kCmdFullscreen] = kKeyModAlt | 0x0D;  // Alt+Return
  t.keys[kCmdReset] = kKeyModCtrl | 'r';
  t.keys[kCmdPause] = kKeyModShift | 'p';
  t.keys[kCmdPauseDimmed] = 'p';
  t.keys[kCmdTurbo] = 0x09;  // Tab
  t.keys[kCmdDisplayPerf] = 'f';
  t.keys[kCmdToggleRenderer] = 'r';
  t.keys[kCmdToggleWidescreen] = kKeyModAlt | 'w';
  t.keys[kCmdVolumeUp] = 0x257;       // Keypad +
  t.keys[kCmdVolumeDown] = 0x256;     // Keypad -
  t.keys[kCmdSaveStateMenu] = 0x244;  // F11
  t.keys[kCmdRewind] = 0x245;         // F12
  return t;
}

constexpr DefaultKeyTable kBuiltinDefaultKeys = builtin_default_keys();
DefaultKeyTable g_default_keys = kBuiltinDefaultKeys;

bool is_slot_command(uint16_t c) { return c >= kCmdLoadSlot1 && c < kCmdSaveSlot1 + 20; }
bool is_menu_command(uint16_t c) { return c == kCmdSaveStateMenu || c == kCmdRewind; }

// Grows a binding array in steps of `step` entries; false when it is full.
template <typename Entry>
bool reserve_entry(Entry** entries, uint32_t count, uint32_t step, uint32_t cap) {
  if (count % step) return true;
  if (count >= cap) return false;
  void* grown = std::realloc(*entries, sizeof(Entry) * (count + step));
  if (!grown) host_fatal_error("realloc failure");
  *entries = static_cast<Entry*>(grown);
  return true;
}

enum class KeyAdd { kAdded, kDuplicate, kFull };

KeyAdd add_key_binding(uint16_t code, uint16_t command) {
  if (!code) return KeyAdd::kDuplicate;
  uint16_t& bucket = g_map.buckets[code % kKeyBuckets];
  uint16_t tail = 0;  // 1-based index of the chain's last entry
  for (uint16_t i = bucket; i; i = g_map.keys[i - 1].next) {
    KeyBindingEntry& old = g_map.keys[i - 1];
    if (old.code == code) {
      // The state menu and rewind keys win over a slot bound to the same key,
      // in either order.
      if (is_menu_command(command) && is_slot_command(old.command)) {
        old.command = command;
        return KeyAdd::kAdded;
      }
      return (is_menu_command(old.command) && is_slot_command(command)) ? KeyAdd::kAdded : KeyAdd::kDuplicate;
    }
    tail = i;
  }
  // Growing moves the entries, so the chain is linked by index afterwards.
  if (!reserve_entry(&g_map.keys, g_map.key_count, 256, kMaxKeyEntries)) return KeyAdd::kFull;
  g_map.keys[g_map.key_count] = {code, command, 0};
  const uint16_t added = uint16_t(++g_map.key_count);
  if (tail) {
    g_map.keys[tail - 1].next = added;
  } else {
    bucket = added;
  }
  return KeyAdd::kAdded;
}

int popcount(uint32_t v) { return __builtin_popcount(v); }

// The player whose controller buttons a row binds, or -1.
int row_player(uint16_t first_id) {
  if (first_id >= kCmdP1Buttons && first_id < kCmdP2Buttons) return 0;
  if (first_id >= kCmdP2Buttons && first_id < kCmdP2Buttons + 12) return 1;
  if (first_id >= kCmdP3Buttons && first_id < kCmdP3Buttons + 72) return 2 + (first_id - kCmdP3Buttons) / 12;
  return -1;
}

void skip_blanks(const char** p) {
  while (**p == ' ' || **p == '\t') ++*p;
}

// One chord such as "Lb + A": every button but the last is a modifier.
void bind_pad_chord(const char* entry, int player, uint16_t command) {
  const char* p = entry;
  uint32_t mask = 0;
  for (;;) {
    skip_blanks(&p);
    int button = -1;
    for (const auto& n : kPadButtonNames) {
      if (const char* rest = str_after_prefix_ci(p, n.name)) {
        button = n.button;
        p = rest;
        break;
      }
    }
    if (button < 0) break;
    skip_blanks(&p);
    if (*p == '+') {
      mask |= 1u << button;
      ++p;
      continue;
    }
    if (*p) break;
    AddPadBinding(player * kPadButtonsPerPlayer + button, mask, command);
    return;
  }
  config_message("Unknown gamepad button: '%s'\n", entry);
}

}  // namespace

void keymap_clear_keys(void) {
  std::memset(g_map.buckets, 0, sizeof g_map.buckets);
  free_and_null(&g_map.keys);
  g_map.key_count = 0;
  std::memset(g_map.rows_seen, 0, sizeof g_map.rows_seen);
}

void keymap_clear_pads(void) {
  std::memset(g_map.pad_heads, 0, sizeof g_map.pad_heads);
  free_and_null(&g_map.pads);
  g_map.pad_count = 0;
  g_map.players_with_pad_map = 0;
}

int keymap_find_row(const char* name) {
  for (int row = 0; row < kKeyMapCommandRows; ++row) {
    if (str_ieq(name, kKeyMapCommands[row].name)) return row;
  }
  return -1;
}

uint16_t keymap_key_code(uint32_t sdl_keycode) {
  return uint16_t((sdl_keycode & 0x1FF) | ((sdl_keycode & kSdlScancodeMask) ? kKeyScancodeBased : 0));
}

uint32_t keymap_key_from_name(const char* name) {
  // Keycodes of letter keys are lower case; a lone capital names the same key.
  if (name[0] >= 'A' && name[0] <= 'Z' && name[1] == '\0') return uint32_t(name[0] - 'A' + 'a');
  return uint32_t(SDL_GetKeyFromName(name));
}

bool AddKeyBinding(uint16_t key_code, uint16_t command) {
  const KeyAdd r = add_key_binding(key_code, command);
  if (r == KeyAdd::kFull) config_message("Warning: Too many keys, binding of key code 0x%X ignored\n", key_code);
  return r == KeyAdd::kAdded;
}

uint16_t LookupKeyBinding(uint32_t sdl_keycode, uint16_t sdl_mod) {
  if (sdl_keycode & ~(kSdlScancodeMask | 0x1FFu)) return 0;
  uint16_t code = keymap_key_code(sdl_keycode);
  // A modifier key pressed on its own is not its own modifier.
  if ((sdl_mod & KMOD_ALT) && sdl_keycode != SDLK_LALT && sdl_keycode != SDLK_RALT) code |= kKeyModAlt;
  if ((sdl_mod & KMOD_CTRL) && sdl_keycode != SDLK_LCTRL && sdl_keycode != SDLK_RCTRL) code |= kKeyModCtrl;
  if ((sdl_mod & KMOD_SHIFT) && sdl_keycode != SDLK_LSHIFT && sdl_keycode != SDLK_RSHIFT) code |= kKeyModShift;
  for (uint16_t i = g_map.buckets[code % kKeyBuckets]; i; i = g_map.keys[i - 1].next) {
    if (g_map.keys[i - 1].code == code) return g_map.keys[i - 1].command;
  }
  return 0;
}

void AddPadBinding(int pad_index, uint32_t modifier_mask, uint16_t command) {
  if (pad_index < 0 || pad_index >= kPadChains) return;
  if (!reserve_entry(&g_map.pads, g_map.pad_count, 64, kMaxPadEntries)) {
    config_message("Warning: Too many joypad keys, binding ignored\n");
    return;
  }
  // Chains run from the most modifier buttons to the fewest, newest first
  // among equals, so the first satisfied chord is the most specific one.
  const int bits = popcount(modifier_mask);
  uint16_t* link = &g_map.pad_heads[pad_index];
  while (*link && popcount(g_map.pads[*link - 1].modifier_mask) > bits) link = &g_map.pads[*link - 1].next;
  g_map.pads[g_map.pad_count] = {modifier_mask, command, *link};
  *link = uint16_t(++g_map.pad_count);
}

uint16_t LookupPadBinding(int pad_index, uint32_t held) {
  if (pad_index < 0 || pad_index >= kPadChains) return 0;
  for (uint16_t i = g_map.pad_heads[pad_index]; i; i = g_map.pads[i - 1].next) {
    if ((g_map.pads[i - 1].modifier_mask & ~held) == 0) return g_map.pads[i - 1].command;
  }
  return 0;
}

void ParseKeyBindingList(char* value, uint16_t first_id, uint16_t count) {
  uint16_t command = first_id;
  uint32_t taken = 0;
  for (char* cursor = value; cursor && (count == 1 || taken < count); ++taken) {
    char* name = str_split_next(&cursor, ',');
    const bool advance = first_id != 0 && count != 1;
    if (*name && !str_ieq(name, "None") && !str_ieq(name, "(unbound)")) {
      static const struct {
        const char* prefix;
        uint16_t bit;
      } kModifiers[] = {{"Shift+", kKeyModShift}, {"Ctrl+", kKeyModCtrl}, {"Alt+", kKeyModAlt}};
      uint16_t mods = 0;
      for (bool more = true; more;) {
        more = false;
        for (const auto& m : kModifiers) {
          if (char* rest = str_after_prefix_ci(name, m.prefix)) {
            mods |= m.bit;
            name = rest;
            more = true;
          }
        }
      }
      uint32_t key = keymap_key_from_name(name);
      if (g_map.alternate_layout && mods == 0) {
        if (key == uint32_t(SDLK_F7) && command == kCmdLoadSlot1 + 6) key = SDLK_F11;
        if (key == uint32_t(SDLK_F8) && command == kCmdLoadSlot1 + 7) key = SDLK_F12;
      }
      // Older files put the volume keys on Shift+= / Shift+-, which clash
      // with keyboard layouts; they move to the keypad.
      if (mods == kKeyModShift && ((key == '=' && command == kCmdVolumeUp) || (key == '-' && command == kCmdVolumeDown))) {
        key = key == '=' ? SDLK_KP_PLUS : SDLK_KP_MINUS;
        mods = 0;
        g_map.volume_keys_migrated = true;
      }
      if (!key) {
        config_message("Unknown key: '%s'\n", name);
      } else {
        const KeyAdd r = add_key_binding(uint16_t(keymap_key_code(key) | mods), command);
        if (r == KeyAdd::kDuplicate) config_message("Duplicate key: '%s'\n", name);
        if (r == KeyAdd::kFull) config_message("Warning: Too many keys, '%s' not bound\n", name);
      }
    }
    if (advance) ++command;
  }
}

void ParsePadBindingList(char* value, uint16_t first_id, uint16_t count) {
  const int player = row_player(first_id);
  if (player >= 0) g_map.players_with_pad_map |= uint8_t(1u << player);
  uint16_t command = first_id;
  uint32_t taken = 0;
  for (char* cursor = value; cursor && taken < count; ++taken) {
    const char* entry = str_split_next(&cursor, ',');
    if (*entry) bind_pad_chord(entry, player < 0 ? 0 : player, command);
    if (command) ++command;
  }
}

void keymap_mark_row_seen(int row) {
  if (row >= 0 && row < kKeyMapCommandRows) g_map.rows_seen[row] = true;
}

void ApplyDefaultKeyBindings(void) {
  for (int row = 1; row < kKeyMapCommandRows; ++row) {
    if (g_map.rows_seen[row]) continue;
    const KeyMapCommand& r = kKeyMapCommands[row];
    for (uint16_t i = 0; i < r.count; ++i) (void)AddKeyBinding(g_default_keys.keys[r.first_id + i], uint16_t(r.first_id + i));
  }
}

void ApplyDefaultPadMaps(int players) {
  for (int p = 0; p < players && p < kPadPlayers; ++p) {
    if (g_map.players_with_pad_map & (1u << p)) continue;
    const uint16_t first = keymap_player_first_command(p);
    for (int k = 0; k < 12; ++k) AddPadBinding(p * kPadButtonsPerPlayer + kDefaultPadButtons[k], 0, uint16_t(first + k));
  }
}

void UseAlternateHotkeys(void) {
  g_map.alternate_layout = true;
  g_default_keys.keys[kCmdLoadSlot1 + 6] = 0x244;  // F11
  g_default_keys.keys[kCmdLoadSlot1 + 7] = 0x245;  // F12
  g_default_keys.keys[kCmdSaveStateMenu] = 0x240;  // F7
  g_default_keys.keys[kCmdRewind] = 0x241;         // F8
}

void EnableOpenLauncherKey(void) { g_default_keys.keys[kCmdOpenLauncher] = kKeyModCtrl | 'l'; }

bool keymap_alternate_hotkeys(void) { return g_map.alternate_layout; }

uint16_t keymap_default_key(uint16_t command) { return command < kCmdCount ? g_default_keys.keys[command] : 0; }

bool VolumeKeysMigrated(void) { return g_map.volume_keys_migrated; }

void keymap_reset_state(void) {
  keymap_clear_keys();
  keymap_clear_pads();
  g_map.alternate_layout = false;
  g_map.volume_keys_migrated = false;
  g_default_keys = kBuiltinDefaultKeys;
}
