/*
 * Connects the launcher model to each console's binding files. kind_of turns the profile id into a
 * console kind, and each entry point switches on that kind to read or write the matching store:
 * the game's keybinds.ini rows, the PlayStation keybinds, N64 input.cfg, the NES, Genesis and Game
 * Boy files, the SNES gamepad map and per-pad profiles, and the per-pad input.ini store for
 * PlayStation and N64. Paths live in g_bridge, set by hux_bind_load_all; when empty, bare default
 * file names are used. Most writes are followed by refreshing the model's label text, so the page
 * shows what the files now hold.
 */
#include "launcher/bindings/bind_bridge.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/text_util.h"
#include "launcher/bindings/bind_config_ini.h"
#include "launcher/consoles/inputcfg_n64.h"
#include "launcher/model/ini_set.h"
#include "launcher/bindings/keybinds_file.h"
#include "launcher/consoles/keybinds_gb.h"
#include "launcher/consoles/keybinds_genesis.h"
#include "launcher/consoles/keybinds_nes.h"
#include "launcher/consoles/keybinds_psx.h"
#include "launcher/bindings/pad_store.h"
#include "launcher/bindings/seats.h"

namespace {

// Size of every path buffer here; longer paths are cut short by snprintf.
constexpr size_t kPathSize = 1024;
// Device indexes passed to the hux_inputcfg_n64_* calls: keyboard entries and gamepad entries.
constexpr int kN64Keyboard = 0;  // input.cfg devices
constexpr int kN64Pad = 1;
// Used by the SNES seat when the pad's profile has no "Deadzone" value.
constexpr int kDefaultDeadzone = 10;  // percent, a pad without a saved profile
// Label text for any key or pad input with nothing usable to show.
constexpr const char kUnbound[] = "(unbound)";

enum ConsoleKind { kKindSnes, kKindGba, kKindPsx, kKindN64, kKindNes, kKindGenesis, kKindGameBoy, kKindOther };

// Empty strings mean the host gave no path, and callers fall back to default file names.
struct BridgeState {
  char config_path[kPathSize] = "";
  char keys_path[kPathSize] = "";
};

BridgeState g_bridge;

// Keyboard table rows of the 12-action (Up, Down, Left, Right, A, B, X, Y, L,
// R, Start, Select) and 10-action kinds.
const int kRows12[12] = {8, 9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7};
// The 10-action kind has no X or Y, so table rows 2 and 3 are skipped; its action 6 (L) maps to
// row 4.
const int kRows10[10] = {8, 9, 10, 11, 0, 1, 4, 5, 6, 7};

// A null model, profile or id compares as "" and lands on kKindOther; "gb" and "gbc" share one
// kind.
ConsoleKind kind_of(const LauncherModel* m) {
  const char* id = m && m->profile && m->profile->id ? m->profile->id : "";
  if (!std::strcmp(id, "snes")) return kKindSnes;
  if (!std::strcmp(id, "gba")) return kKindGba;
  if (!std::strcmp(id, "psx")) return kKindPsx;
  if (!std::strcmp(id, "n64")) return kKindN64;
  if (!std::strcmp(id, "nes")) return kKindNes;
  if (!std::strcmp(id, "genesis")) return kKindGenesis;
  if (!std::strcmp(id, "gb") || !std::strcmp(id, "gbc")) return kKindGameBoy;
  return kKindOther;
}

// The keyboard rows of a keybinds.ini kind, and how many actions it has.
const int* key_rows(ConsoleKind k, int* count) {
  *count = k == kKindGba ? 10 : 12;
  // GBA is the only 10-action kind; SNES and every other kind use the 12-row table.
  return k == kKindGba ? kRows10 : kRows12;
}

// The host's keybinds path when given, else the bare fallback name chosen by the caller.
const char* keys_or(const char* fallback) { return g_bridge.keys_path[0] ? g_bridge.keys_path : fallback; }

template <size_t N>
void copy_label(char (&dst)[N], const char* text) {
  // Truncates to the label array and writes an empty label for null text.
  std::snprintf(dst, N, "%s", text ? text : "");
}

// A null, empty or "Gamepad" name counts as generic and is replaced by a better one where
// possible.
bool generic_name(const char* name) { return !name || !*name || !std::strcmp(name, "Gamepad"); }

// Players are 1-based; seats and model rows are 0-based (player - 1).
bool valid_player(int player, int last) { return player >= 1 && player <= last; }

const char* seat_guid(const LauncherModel* m, int seat) { return m->settings.pad_guid[seat]; }

bool gamepad_seat(const LauncherModel* m, int seat) {
  // A gamepad seat needs both the gamepad source and a recorded GUID.
  return m->settings.seat_source[seat] == kSeatGamepad && m->settings.pad_guid[seat][0];
}

struct StorePath {
  const PadBindSpec* layout;  // the kind's pad inputs and input.ini sections
  char path[kPathSize];
};

// The pad store of the PlayStation or N64 kind, with its input.ini.
StorePath store_of(ConsoleKind k) {
  // Any kind other than N64 gets the PlayStation layout and path; only those two kinds are passed
  // in.
  StorePath s{k == kKindN64 ? &kPadSpecN64 : &kPadSpecPsx, {}};
  // Each kind's input.ini sits beside its own file: input.cfg for N64, keybinds.ini for
  // PlayStation.
  if (k == kKindN64) hux_bind_n64_input_ini_path(s.path, sizeof s.path);
  else hux_bind_psx_input_ini_path(s.path, sizeof s.path);
  return s;
}

void set_pad_name(LauncherModel* m, int seat, const char* name) {
  // Control characters are dropped and the name is cut to the model's buffer.
  hux_ini_copy_printable(m->seat_pad_name[seat], sizeof m->seat_pad_name[seat], name);
}

// A seat's name for the store: its own when not generic, else the default name.
void seat_name_or_default(const LauncherModel* m, int seat, char* out, size_t size) {
  // A generic seat name is replaced by the GUID-based default.
  if (!generic_name(m->seat_pad_name[seat])) std::snprintf(out, size, "%s", m->seat_pad_name[seat]);
  else hux_bind_default_pad_name(seat_guid(m, seat), out, size);
}

const LauncherPad* pad_with_guid(const LauncherPad* pads, int count, const char* guid) {
  // Null pads or a null or empty GUID find nothing; the first pad with an equal GUID wins.
  for (int i = 0; pads && guid && *guid && i < count; i++)
    if (!std::strcmp(pads[i].guid, guid)) return &pads[i];
  return nullptr;
}

void pad_source_labels(LauncherModel* m, ConsoleKind k, int player) {
  const StorePath store = store_of(k);
  // N64 has kN64Inputs pad inputs; PlayStation uses the model's action count.
  const int actions = k == kKindN64 ? kN64Inputs : kModelActions;
  // A player beyond the model's seats is looked up with an empty GUID.
  const char* guid = player <= kModelSeats ? seat_guid(m, player - 1) : "";
  for (int a = 0; a < actions; a++)
    hux_pad_store_source_label(store.layout, store.path, guid, a, m->pad_label[player - 1][a], kModelLabelSize);
}

}  // namespace

// ---- Paths -------------------------------------------------------------------------------

const char* hux_bind_config_path(void) { return g_bridge.config_path[0] ? g_bridge.config_path : "config.ini"; }

// Also serves the PlayStation keybinds, which use the same keybinds.ini name.
const char* hux_bind_nes_keys_path(void) { return keys_or("keybinds.ini"); }

void hux_bind_psx_input_ini_path(char* out, size_t size) { hux_path_sibling(keys_or("keybinds.ini"), "input.ini", out, size); }

void hux_bind_n64_input_ini_path(char* out, size_t size) { hux_path_sibling(keys_or("input.cfg"), "input.ini", out, size); }

// ---- Labels ------------------------------------------------------------------------------

const char* hux_bind_key_label(int code) {
  static const char* const kMouse[5] = {"Mouse1", "Mouse2", "Mouse3", "Mouse4", "Mouse5"};
  // Codes 513 to 517 are mouse buttons outside SDL's scancode range; 514 gives "Mouse2".
  if (code >= 513 && code <= 517) return kMouse[code - 513];
  // Zero, negative and out-of-range codes have no name.
  if (code <= 0 || code >= SDL_NUM_SCANCODES) return kUnbound;
  const char* name = SDL_GetScancodeName(SDL_Scancode(code));
  // SDL can return an empty name for a scancode it does not name.
  return name && *name ? name : kUnbound;
}

void hux_bind_pad_input_label(int kind, int code, int direction, char* out, size_t capacity) {
  if (!out || !capacity) return;
  char label[kModelLabelSize];
  const char* name = nullptr;
  // Kind 1 is a controller button and kind 2 an axis with its direction sign; an axis at direction
  // -1 reads like "leftx-", an unnamed axis "axis+".
  if (kind == 1) {
    name = SDL_GameControllerGetStringForButton(SDL_GameControllerButton(code));
    std::snprintf(label, sizeof label, "%s", name && *name ? name : kUnbound);
  } else if (kind == 2) {
    name = SDL_GameControllerGetStringForAxis(SDL_GameControllerAxis(code));
    std::snprintf(label, sizeof label, "%s%c", name && *name ? name : "axis", direction < 0 ? '-' : '+');
  } else {
    std::snprintf(label, sizeof label, "%s", kUnbound);
  }
  // Built in a local buffer first, so a smaller capacity still receives a truncated label.
  std::snprintf(out, capacity, "%s", label);
}

void hux_bind_default_pad_name(const char* guid, char* out, size_t size) {
  if (!out || !size) return;
  const size_t n = guid ? std::strlen(guid) : 0;
  // No GUID gives "Controller"; up to 7 characters are shown whole; longer GUIDs show an ellipsis
  // and their last 8 characters.
  if (n == 0) std::snprintf(out, size, "Controller");
  else if (n < 8) std::snprintf(out, size, "Controller %s", guid);
  else std::snprintf(out, size, "Controller \u2026%s", guid + n - 8);
}

void hux_bind_refresh_seat_labels(LauncherModel* m, int player) {
  if (!m || !valid_player(player, kModelSeats)) return;
  const int p = player - 1;
  const ConsoleKind k = kind_of(m);
  // Each kind reads its own file. PlayStation reads two key slots per action, N64 reads entry 0 of
  // the keyboard device for each input, and Genesis reads a key and a pad input for each of 12
  // buttons.
  switch (k) {
    case kKindPsx:
      for (int a = 0; a < kModelActions; a++) {
        copy_label(m->key_label[p][a], hux_bind_key_label(hux_keybinds_psx_get(hux_bind_nes_keys_path(), p, a, 0)));
        copy_label(m->key2_label[p][a], hux_bind_key_label(hux_keybinds_psx_get(hux_bind_nes_keys_path(), p, a, 1)));
      }
      pad_source_labels(m, k, player);
      return;
    case kKindNes:
      // Bindings kept in settings are not labelled from the keybinds file.
      if (m->bindings_in_settings) return;
      for (int a = 0; a < 8; a++)
        copy_label(m->key_label[p][a], hux_bind_key_label(hux_keybinds_nes_get(hux_bind_nes_keys_path(), p, a)));
      return;
    case kKindGenesis: {
      const char* path = keys_or("settings.ini");
      for (int b = 0; b < 12; b++) {
        copy_label(m->key_label[p][b], hux_bind_key_label(hux_keybinds_genesis_get_key(path, p, b)));
        int kind = 0, index = 0, direction = 0;
        hux_keybinds_genesis_get_pad(path, p, b, &kind, &index, &direction);
        hux_bind_pad_input_label(kind, index, direction, m->pad_label[p][b], kModelLabelSize);
      }
      return;
    }
    case kKindGameBoy:
      // The Game Boy has a single player, labelled in row 0.
      if (player != 1) return;
      for (int a = 0; a < 8; a++) {
        copy_label(m->key_label[0][a], hux_bind_key_label(hux_keybinds_gb_get(keys_or("runtime_prefs.ini"), a, 0)));
        copy_label(m->key2_label[0][a], hux_bind_key_label(hux_keybinds_gb_get(keys_or("runtime_prefs.ini"), a, 1)));
      }
      return;
    case kKindN64:
      for (int i = 0; i < kN64Inputs; i++) {
        int kind = 0, value = -1;
        hux_inputcfg_n64_get(keys_or("input.cfg"), kN64Keyboard, i, 0, &kind, &value);
        hux_inputcfg_n64_label(kind, value, m->key_label[p][i], kModelLabelSize);
      }
      pad_source_labels(m, k, player);
      return;
    default: break;
  }
  // SNES, GBA and the other kinds keep keys for two players only.
  if (player > 2) return;
  int count;
  const int* rows = key_rows(k, &count);
  for (int a = 0; a < count; a++) copy_label(m->key_label[p][a], hux_bind_key_label(hux_keybinds_get(player, rows[a])));
  if (k != kKindSnes) return;
  SnesPadNames names;
  // Only SNES has a gamepad map; its button names are read per action and turned into labels.
  hux_bind_snes_gamepad_map_by_action(p, names);
  for (int a = 0; a < kSnesPadButtons; a++) hux_bind_snes_pad_label(names[a], m->pad_label[p][a], kModelLabelSize);
}

void hux_bind_refresh_all_labels(LauncherModel* m) {
  for (int player = 1; player <= kModelSeats; player++) hux_bind_refresh_seat_labels(m, player);
}

void hux_bind_nes_camera_labels(LauncherModel* m) {
  // Only NES has camera keys, and they are read from the keybinds file.
  if (!m || kind_of(m) != kKindNes) return;
  for (int i = 0; i < kModelCameraKeys; i++)
    copy_label(m->camera_label[i], hux_bind_key_label(hux_keybinds_nes_camera_key(hux_bind_nes_keys_path(), i)));
}

// ---- Loading -----------------------------------------------------------------------------

void hux_bind_load_all(LauncherModel* m, const char* config_path, const char* keybinds_path) {
  // The paths are stored first because every call below reads them; a null path becomes empty and
  // falls back to a default name.
  std::snprintf(g_bridge.config_path, sizeof g_bridge.config_path, "%s", config_path ? config_path : "");
  std::snprintf(g_bridge.keys_path, sizeof g_bridge.keys_path, "%s", keybinds_path ? keybinds_path : "");
  hux_bind_config_forget();
  if (!m) return;
  const ConsoleKind k = kind_of(m);
  switch (k) {
    case kKindPsx: {
      hux_keybinds_psx_load(hux_bind_nes_keys_path());
      const StorePath store = store_of(k);
      hux_pad_store_reload(store.layout, store.path);
      // Runs after the store reload, so generic seat names are replaced from the freshly loaded
      // store.
      hux_bind_psx_default_pad_name(m);
      break;
    }
    case kKindN64: {
      hux_inputcfg_n64_reload(keys_or("input.cfg"));
      const StorePath store = store_of(k);
      hux_pad_store_reload(store.layout, store.path);
      break;
    }
    case kKindNes:
      // Zapper and crosshair come from the keybinds file, or from pending settings when bindings
      // live there; a pending value of 0 or more means on.
      if (!m->bindings_in_settings) {
        hux_keybinds_nes_load(hux_bind_nes_keys_path());
        bool mouse = true, crosshair = true;
        hux_keybinds_nes_zapper_flags(hux_bind_nes_keys_path(), &mouse, &crosshair);
        m->zapper_on = mouse;
        m->crosshair_on = crosshair;
      } else {
        m->zapper_on = m->settings.zapper_pending >= 0;
        m->crosshair_on = m->settings.crosshair_pending >= 0;
      }
      break;
    case kKindGenesis: hux_keybinds_genesis_load(keys_or("settings.ini")); break;
    case kKindGameBoy: hux_keybinds_gb_load(keys_or("runtime_prefs.ini")); break;
    default:
      // The game's own keybinds.ini: the host names its path; the file name
      // is always keybinds.ini.
      hux_keybinds_load(g_bridge.keys_path[0] ? g_bridge.keys_path : nullptr);
      break;
  }
  // Labels are refreshed only after the kind's file has been loaded.
  hux_bind_refresh_all_labels(m);
  hux_bind_nes_camera_labels(m);
  hux_bind_load_hotkey_labels(m);
}

// ---- Captured inputs ---------------------------------------------------------------------

void hux_bind_set_key(LauncherModel* m, int player, int action, int key) {
  if (!m) return;
  const ConsoleKind k = kind_of(m);
  switch (k) {
    case kKindN64:
      if (!valid_player(player, kModelSeats) || action < 0 || action >= kN64Inputs) return;
      // N64 keys always go to the keyboard device as kind 1, and every seat's labels are
      // refreshed.
      hux_inputcfg_n64_set(keys_or("input.cfg"), kN64Keyboard, action, 0, 1, key);
      hux_bind_refresh_all_labels(m);
      return;
    case kKindPsx:
    // Both kinds keep two key slots per action; this writes slot 0.
    case kKindGameBoy: hux_bind_set_key_slot(m, player, action, 0, key); return;
    case kKindNes:
      if (!valid_player(player, kModelSeats) || action < 0 || action >= 8) return;
      hux_keybinds_nes_set(hux_bind_nes_keys_path(), player - 1, action, key);
      break;
    case kKindGenesis:
      if (!valid_player(player, 2) || action < 0 || action >= 12) return;
      hux_keybinds_genesis_set_key(keys_or("settings.ini"), player - 1, action, key);
      break;
    default: {
      int count;
      const int* rows = key_rows(k, &count);
      if (!valid_player(player, 2) || action < 0 || action >= count) return;
      // The player and action pick a row in the two-player table, which is saved at once.
      hux_keybinds_set(player, rows[action], key);
      hux_keybinds_save();
      break;
    }
  }
  // Reached only by NES, Genesis and the keybinds.ini kinds, each after validating player and
  // action.
  copy_label(m->key_label[player - 1][action], hux_bind_key_label(key));
}

void hux_bind_set_key_slot(LauncherModel* m, int player, int action, int slot, int key) {
  if (!m) return;
  const ConsoleKind k = kind_of(m);
  if (k == kKindGameBoy) {
    // Game Boy accepts player 1 and 8 actions only.
    if (player != 1 || action < 0 || action >= 8) return;
    hux_keybinds_gb_set(keys_or("runtime_prefs.ini"), action, slot, key);
    hux_bind_refresh_seat_labels(m, 1);
  } else if (k == kKindPsx) {
    if (!valid_player(player, kModelSeats) || action < 0 || action >= kModelActions) return;
    hux_keybinds_psx_set(hux_bind_nes_keys_path(), player - 1, action, slot, key);
    // Both slots of every action are relabelled, since a key written to one action may change what
    // another shows.
    for (int a = 0; a < kModelActions; a++) {
      copy_label(m->key_label[player - 1][a],
                 hux_bind_key_label(hux_keybinds_psx_get(hux_bind_nes_keys_path(), player - 1, a, 0)));
      copy_label(m->key2_label[player - 1][a],
                 hux_bind_key_label(hux_keybinds_psx_get(hux_bind_nes_keys_path(), player - 1, a, 1)));
    }
  }
}

void hux_bind_set_pad(LauncherModel* m, int player, int action, int kind, int code, int direction) {
  if (!m) return;
  const ConsoleKind k = kind_of(m);
  if (k == kKindPsx || k == kKindN64) {
    const int actions = k == kKindN64 ? kN64Inputs : kModelActions;
    if (!valid_player(player, kModelSeats) || action < 0 || action >= actions) return;
    const int seat = player - 1;
    const char* guid = seat_guid(m, seat);
    // Pad bindings are stored per GUID, so a seat without one cannot bind.
    if (!guid[0]) return;
    const StorePath store = store_of(k);
    hux_pad_store_set_source(store.layout, store.path, guid, action, kind, code, direction);
    // Records the pad and its current name in the store along with the binding.
    hux_pad_store_remember_pad(store.layout, store.path, guid, m->seat_pad_name[seat], -1);
    hux_pad_store_source_label(store.layout, store.path, guid, action, m->pad_label[seat][action], kModelLabelSize);
    if (k == kKindN64) {
      // Converts to input.cfg kinds: a button becomes 2, an axis 3 (positive) or 4 (negative), and
      // anything else 0 with value -1. An axis with code 1 and direction -1 is written as kind 4,
      // value 1.
      const int bind_kind = kind == 1 ? 2 : kind == 2 ? (direction < 0 ? 4 : 3) : 0;
      hux_inputcfg_n64_set(keys_or("input.cfg"), kN64Pad, action, 0, bind_kind, bind_kind ? code : -1);
    }
  } else if (k == kKindSnes) {
    if (valid_player(player, 2)) hux_bind_snes_set_pad(m, player - 1, action, kind, code, direction);
  } else if (k == kKindGenesis) {
    if (!valid_player(player, 2) || action < 0 || action >= 12) return;
    hux_keybinds_genesis_set_pad(keys_or("settings.ini"), player - 1, action, kind, code, direction);
    hux_bind_pad_input_label(kind, code, direction, m->pad_label[player - 1][action], kModelLabelSize);
  }
}

void hux_bind_n64_set(LauncherModel* m, int player, int input, int index, int kind, int value) {
  if (!m || kind_of(m) != kKindN64 || !valid_player(player, kModelSeats) || input < 0 || input >= kN64Inputs) return;
  // Kind 1 always goes to the keyboard device; other kinds go to the pad device when the seat uses
  // a gamepad.
  const bool pad = kind != 1 && m->settings.seat_source[player - 1] == kSeatGamepad;
  hux_inputcfg_n64_set(keys_or("input.cfg"), pad ? kN64Pad : kN64Keyboard, input, index, kind, value);
  hux_bind_refresh_all_labels(m);
}

void hux_bind_nes_camera_set(LauncherModel* m, int index, int key) {
  // Does nothing unless NES keeps its bindings in the keybinds file.
  if (!m || kind_of(m) != kKindNes || m->bindings_in_settings || index < 0 || index >= kModelCameraKeys) return;
  hux_keybinds_nes_camera_set(hux_bind_nes_keys_path(), index, key);
  copy_label(m->camera_label[index], hux_bind_key_label(key));
}

void hux_bind_nes_camera_reset(LauncherModel* m) {
  if (!m || kind_of(m) != kKindNes || m->bindings_in_settings) return;
  hux_keybinds_nes_camera_reset(hux_bind_nes_keys_path());
  hux_bind_nes_camera_labels(m);
}

void hux_bind_set_hotkey(LauncherModel* m, int hotkey, int key, int modifiers) {
  // An unknown hotkey has no config key, so nothing is written.
  const char* name = hux_bind_hotkey_key(hotkey);
  if (!m || !name) return;
  std::string text;
  if (key) {
    const char* key_name = SDL_GetKeyName(SDL_Keycode(key));
    if (key_name && *key_name) {
      // The masks match SDL's KMOD_CTRL, KMOD_ALT and KMOD_SHIFT. Prefixes always come in the
      // order Ctrl, Alt, Shift, so Shift with Ctrl on F5 reads "Ctrl+Shift+F5".
      if (modifiers & 0xC0) text += "Ctrl+";
      if (modifiers & 0x300) text += "Alt+";
      if (modifiers & 0x3) text += "Shift+";
      text += key_name;
    }
  }
  // At most 63 characters are stored.
  if (text.size() > 63) text.resize(63);
  // A zero key or a key SDL cannot name is stored as "None". The label changes only when the
  // config write succeeded.
  if (!hux_bind_config_set("KeyMap", name, text.empty() ? "None" : text.c_str())) return;
  copy_label(m->hotkey_label[hotkey], text.empty() ? kUnbound : text.c_str());
}

void hux_bind_reset_player(LauncherModel* m, int player) {
  if (!m) return;
  const ConsoleKind k = kind_of(m);
  switch (k) {
    case kKindN64: {
      if (!valid_player(player, kModelSeats)) return;
      const int seat = player - 1;
      // A gamepad seat resets its pad's stored bindings and the pad device; otherwise the keyboard
      // device is reset. All labels are refreshed afterwards.
      if (m->settings.seat_source[seat] == kSeatGamepad && seat_guid(m, seat)[0]) {
        const StorePath store = store_of(k);
        hux_pad_store_reset_pad(store.layout, store.path, seat_guid(m, seat));
        hux_inputcfg_n64_reset(keys_or("input.cfg"), kN64Pad);
      } else {
        hux_inputcfg_n64_reset(keys_or("input.cfg"), kN64Keyboard);
      }
      hux_bind_refresh_all_labels(m);
      return;
    }
    case kKindPsx: {
      if (!valid_player(player, kModelSeats)) return;
      const char* guid = seat_guid(m, player - 1);
      // A seat with a GUID resets that pad's store entry, whatever its source; otherwise the
      // player's keyboard keys are reset.
      if (guid[0]) {
        const StorePath store = store_of(k);
        hux_pad_store_reset_pad(store.layout, store.path, guid);
      } else {
        hux_keybinds_psx_reset_player(hux_bind_nes_keys_path(), player - 1);
      }
      break;
    }
    case kKindNes:
      if (!valid_player(player, kModelSeats)) return;
      hux_keybinds_nes_reset_player(hux_bind_nes_keys_path(), player - 1);
      break;
    case kKindGenesis:
      if (!valid_player(player, 2)) return;
      hux_keybinds_genesis_reset_player(keys_or("settings.ini"), player - 1);
      break;
    case kKindGameBoy:
      if (player != 1) return;
      hux_keybinds_gb_reset(keys_or("runtime_prefs.ini"));
      break;
    default:
      if (!valid_player(player, 2)) return;
      hux_keybinds_reset_player(player);
      hux_keybinds_save();
      // SNES also resets the player's gamepad map.
      if (k == kKindSnes) hux_bind_snes_reset_gamepad_map(player - 1);
      break;
  }
  hux_bind_refresh_seat_labels(m, player);
}

// ---- Choosing a gamepad for a seat -------------------------------------------------------

void hux_bind_snes_slot_from_pad(LauncherModel* m, int player) {
  if (!m || kind_of(m) != kKindSnes || !valid_player(player, 2)) return;
  const int seat = player - 1;
  const char* guid = seat_guid(m, seat);
  if (!guid[0]) return;
  char value[768];
  // The profile's "Controls" text becomes player 1's "Controls" or player 2's "ControlsP2" map.
  if (hux_bind_snes_controller_value(guid, "Controls", value, sizeof value))
    hux_bind_config_set("GamepadMap", seat == 0 ? "Controls" : "ControlsP2", value);
  if (hux_bind_snes_controller_value(guid, "Deadzone", value, sizeof value)) {
    // strtol turns text without digits into 0; the result is clamped, so "150" gives 100.
    const long percent = std::strtol(value, nullptr, 10);
    m->settings.deadzone[seat] = percent < 0 ? 0 : percent > 100 ? 100 : int(percent);
  } else {
    m->settings.deadzone[seat] = kDefaultDeadzone;
  }
  if (hux_bind_snes_controller_value(guid, "Name", value, sizeof value)) set_pad_name(m, seat, value);
  hux_bind_refresh_seat_labels(m, player);
}

void hux_bind_psx_slot_from_pad(LauncherModel* m, int seat) {
  if (!m || kind_of(m) != kKindPsx) return;
  // Out-of-range seats are clamped: -3 becomes seat 0.
  seat = seat < 0 ? 0 : seat >= kModelSeats ? kModelSeats - 1 : seat;
  if (!gamepad_seat(m, seat)) return;
  const StorePath store = store_of(kKindPsx);
  char name[64];
  hux_pad_store_name(store.layout, store.path, seat_guid(m, seat), name, sizeof name);
  // A generic stored name keeps the seat's current name.
  if (!generic_name(name)) set_pad_name(m, seat, name);
  m->settings.deadzone[seat] = hux_pad_store_deadzone(store.layout, store.path, seat_guid(m, seat));
  hux_bind_refresh_seat_labels(m, seat + 1);
}

void hux_bind_psx_default_pad_name(LauncherModel* m) {
  if (!m || kind_of(m) != kKindPsx) return;
  const StorePath store = store_of(kKindPsx);
  for (int seat = 0; seat < kModelSeats; seat++) {
    // Only gamepad seats still showing a generic name are renamed. The stored name is used, else
    // the GUID default.
    if (!gamepad_seat(m, seat) || !generic_name(m->seat_pad_name[seat])) continue;
    char name[64];
    hux_pad_store_name(store.layout, store.path, seat_guid(m, seat), name, sizeof name);
    if (generic_name(name)) hux_bind_default_pad_name(seat_guid(m, seat), name, sizeof name);
    set_pad_name(m, seat, name);
  }
}

bool hux_bind_pad_in_use(const LauncherModel* m, int seat, const char* guid) {
  if (!m || !guid || !*guid) return false;
  // Only other seats with the gamepad source count; the asking seat is skipped.
  for (int other = 0; other < kModelSeats; other++)
    if (other != seat && m->settings.seat_source[other] == kSeatGamepad && !std::strcmp(seat_guid(m, other), guid))
      return true;
  return false;
}

void hux_bind_snes_assign_pads(LauncherModel* m, const LauncherPad* pads, int count) {
  if (!m || kind_of(m) != kKindSnes) return;
  for (int seat = 0; seat < 2; seat++) {
    // Only gamepad seats that have no pad yet are filled here.
    if (m->settings.seat_source[seat] != kSeatGamepad || seat_guid(m, seat)[0]) continue;
    const int other = 1 - seat;
    for (int i = 0; pads && i < count; i++) {
      const LauncherPad& pad = pads[i];
      if (!pad.guid[0]) continue;
      // A pad already held by the other seat is passed over; the first remaining pad with a GUID
      // is taken and its saved profile loaded.
      if (m->settings.seat_source[other] == kSeatGamepad && !std::strcmp(seat_guid(m, other), pad.guid)) continue;
      hux_model_assign_seat_source(m, seat, kSeatGamepad, int(pad.instance_id), pad.name, pad.guid);
      hux_bind_snes_slot_from_pad(m, seat + 1);
      break;
    }
  }
  for (int seat = 0; seat < 2; seat++) {
    if (!gamepad_seat(m, seat)) continue;
    char name[64];
    const bool saved = hux_bind_snes_controller_value(seat_guid(m, seat), "Name", name, sizeof name);
    const LauncherPad* pad = pad_with_guid(pads, count, seat_guid(m, seat));
    // A saved profile name takes precedence over the name the pad reports.
    if (saved) set_pad_name(m, seat, name);
    else if (pad) set_pad_name(m, seat, pad->name);
    // The pad's instance id follows it across reconnects, named or not.
    if (pad) {
      m->seat_pad_id[seat] = int(pad->instance_id);
      // seat_gamepad stores the instance id plus one.
      m->settings.seat_gamepad[seat] = int(pad->instance_id) + 1;
    }
  }
}

void hux_bind_assign_pads(LauncherModel* m, const LauncherPad* pads, int count) {
  if (!m || kind_of(m) != kKindPsx) return;
  const StorePath store = store_of(kKindPsx);
  const int slots = hux_model_player_slot_count(m);
  for (int seat = 0; seat < slots; seat++) {
    if (m->settings.seat_source[seat] != kSeatGamepad) continue;
    if (!seat_guid(m, seat)[0]) {
      if (pads && count > 0) {
        const LauncherPad* chosen = &pads[0];
        // Takes the first connected pad no other gamepad seat uses, and falls back to the first
        // pad when all are taken.
        for (int i = 0; i < count; i++)
          if (!hux_bind_pad_in_use(m, seat, pads[i].guid)) {
            chosen = &pads[i];
            break;
          }
        hux_model_assign_seat_source(m, seat, kSeatGamepad, int(chosen->instance_id), chosen->name, chosen->guid);
      } else {
        // With no pads connected, the first known pad in the store that is not in use is assigned,
        // with instance id 0.
        const int known = hux_pad_store_known_count(store.layout, store.path);
        for (int i = 0; i < known; i++) {
          char guid[40], name[64];
          if (!hux_pad_store_known_pad(store.layout, store.path, i, guid, sizeof guid, name, sizeof name)) continue;
          if (hux_bind_pad_in_use(m, seat, guid)) continue;
          hux_model_assign_seat_source(m, seat, kSeatGamepad, 0, name, guid);
          break;
        }
      }
      // A seat still without a GUID has nothing to name.
      if (!seat_guid(m, seat)[0]) continue;
    }
    const char* guid = seat_guid(m, seat);
    char saved[64];
    hux_pad_store_name(store.layout, store.path, guid, saved, sizeof saved);
    if (const LauncherPad* pad = pad_with_guid(pads, count, guid)) {
      m->seat_pad_id[seat] = int(pad->instance_id);
      // A custom stored name wins over the reported one; an empty custom name leaves the seat's
      // name unchanged.
      if (hux_pad_store_name_is_custom(store.layout, store.path, guid)) {
        if (saved[0]) set_pad_name(m, seat, saved);
      } else if (!generic_name(pad->name)) {
        char reported[64];
        hux_ini_copy_printable(reported, sizeof reported, pad->name);
        // A changed, non-generic reported name is shown and remembered in the store.
        if (std::strcmp(reported, m->seat_pad_name[seat]) != 0) {
          set_pad_name(m, seat, reported);
          hux_pad_store_remember_pad(store.layout, store.path, guid, reported, -1);
        }
      }
    } else {
      // A disconnected pad keeps a non-generic saved name; otherwise a generic seat name becomes
      // the GUID default.
      m->seat_pad_id[seat] = 0;
      if (!generic_name(saved)) set_pad_name(m, seat, saved);
      else if (generic_name(m->seat_pad_name[seat])) hux_bind_default_pad_name(guid, m->seat_pad_name[seat], 64);
    }
  }
}

void hux_bind_save_pad_names(LauncherModel* m, const LauncherPad* pads, int count) {
  if (!m || kind_of(m) != kKindPsx) return;
  const StorePath store = store_of(kKindPsx);
  for (int seat = 0; seat < kModelSeats; seat++) {
    if (m->settings.seat_source[seat] != kSeatGamepad) continue;
    if (!seat_guid(m, seat)[0]) {
      if (!pads || count < 1) continue;
      const LauncherPad* chosen = &pads[0];
      for (int i = 0; i < count; i++) {
        bool used = false;
        // Unlike hux_bind_assign_pads, only lower seats are checked for a pad already in use.
        for (int lower = 0; lower < seat && !used; lower++)
          used = m->settings.seat_source[lower] == kSeatGamepad && !std::strcmp(seat_guid(m, lower), pads[i].guid);
        if (!used) {
          chosen = &pads[i];
          break;
        }
      }
      hux_model_assign_seat_source(m, seat, kSeatGamepad, int(chosen->instance_id), chosen->name, chosen->guid);
      if (!seat_guid(m, seat)[0]) continue;
    }
    const char* guid = seat_guid(m, seat);
    const int custom = hux_pad_store_name_is_custom(store.layout, store.path, guid);
    char name[64];
    // A custom name is kept, or replaced by the GUID default when empty. Otherwise the seat name
    // is used, replaced by the connected pad's reported name.
    if (custom) {
      hux_pad_store_name(store.layout, store.path, guid, name, sizeof name);
      if (!name[0]) hux_bind_default_pad_name(guid, name, sizeof name);
    } else {
      seat_name_or_default(m, seat, name, sizeof name);
      const LauncherPad* pad = pad_with_guid(pads, count, guid);
      if (pad && pad->name[0]) {
        hux_ini_copy_printable(name, sizeof name, pad->name);
        set_pad_name(m, seat, name);
        m->seat_pad_id[seat] = int(pad->instance_id);
      }
    }
    // The deadzone is clamped to 0 to 100 percent before it is stored.
    const int deadzone = m->settings.deadzone[seat] < 0 ? 0 : m->settings.deadzone[seat] > 100 ? 100 : m->settings.deadzone[seat];
    hux_pad_store_set_profile(store.layout, store.path, guid, name, custom, deadzone);
  }
}

// ---- Controller page actions -------------------------------------------------------------

void hux_bind_snes_save_profile(LauncherModel* m, int player) {
  if (!m || kind_of(m) != kKindSnes || !valid_player(player, 2)) return;
  const int seat = player - 1;
  const char* guid = seat_guid(m, seat);
  if (!guid[0]) return;
  SnesPadNames list;
  hux_bind_snes_read_gamepad_map(seat, list);
  std::string controls;
  // Joins the map's button names with ", " and keeps at most 767 characters, which fits the
  // 768-byte buffer that hux_bind_snes_slot_from_pad reads it back into.
  for (int i = 0; i < kSnesPadButtons; i++) (controls += i ? ", " : "") += list[i];
  if (controls.size() > 767) controls.resize(767);
  char deadzone[16];
  const int dz = m->settings.deadzone[seat];
  std::snprintf(deadzone, sizeof deadzone, "%d", dz < 0 ? 0 : dz > 100 ? 100 : dz);
  // When "Controls" cannot be written, neither the deadzone nor the name is written.
  if (!hux_bind_snes_controller_set(guid, "Controls", controls.c_str())) return;
  hux_bind_snes_controller_set(guid, "Deadzone", deadzone);
  // An empty seat name leaves the stored "Name" as it was.
  if (m->seat_pad_name[seat][0]) hux_bind_snes_controller_set(guid, "Name", m->seat_pad_name[seat]);
}

namespace {

void store_save_profile(LauncherModel* m, ConsoleKind k, int player) {
  if (!m || kind_of(m) != k || !valid_player(player, kModelSeats)) return;
  const int seat = player - 1;
  if (!gamepad_seat(m, seat)) return;
  const StorePath store = store_of(k);
  char name[64];
  seat_name_or_default(m, seat, name, sizeof name);
  const int custom = hux_pad_store_name_is_custom(store.layout, store.path, seat_guid(m, seat));
  const int dz = m->settings.deadzone[seat];
  hux_pad_store_set_profile(store.layout, store.path, seat_guid(m, seat), name, custom, dz < 0 ? 0 : dz > 100 ? 100 : dz);
  set_pad_name(m, seat, name);
  // PlayStation refreshes only this seat's labels; N64 refreshes every seat.
  if (k == kKindPsx) hux_bind_refresh_seat_labels(m, player);
  else hux_bind_refresh_all_labels(m);
}

void store_forget_pad(LauncherModel* m, ConsoleKind k, int player) {
  if (!m || kind_of(m) != k || !valid_player(player, kModelSeats)) return;
  char guid[40];
  // Copied because seat_guid points into the model, which the reassignments below may change.
  std::snprintf(guid, sizeof guid, "%s", seat_guid(m, player - 1));
  if (!guid[0]) return;
  const StorePath store = store_of(k);
  hux_pad_store_forget(store.layout, store.path, guid);
  // Every gamepad seat holding the forgotten pad falls back to the keyboard.
  for (int seat = 0; seat < kModelSeats; seat++)
    if (m->settings.seat_source[seat] == kSeatGamepad && !std::strcmp(seat_guid(m, seat), guid))
      hux_model_assign_seat_source(m, seat, kSeatKeyboard, 0, nullptr, nullptr);
  hux_bind_refresh_all_labels(m);
}

// The typed name without control characters; false when nothing is left or
// the seat has no pad.
bool rename_target(LauncherModel* m, ConsoleKind k, int player, int last, const char* name, char* clean,
                   size_t size) {
  if (!m || kind_of(m) != k || !valid_player(player, last) || !seat_guid(m, player - 1)[0]) return false;
  hux_ini_copy_printable(clean, size, name);
  // A name made only of control characters is refused.
  return clean[0] != '\0';
}

void store_rename(LauncherModel* m, ConsoleKind k, int player, const char* name) {
  char clean[64];
  if (!rename_target(m, k, player, kModelSeats, name, clean, sizeof clean)) return;
  const StorePath store = store_of(k);
  // The store marks the name as custom, so later pad reports do not replace it.
  hux_pad_store_set_custom_name(store.layout, store.path, seat_guid(m, player - 1), clean);
  set_pad_name(m, player - 1, clean);
}

}  // namespace

void hux_bind_psx_save_profile(LauncherModel* m, int player) { store_save_profile(m, kKindPsx, player); }

void hux_bind_n64_save_profile(LauncherModel* m, int player) { store_save_profile(m, kKindN64, player); }

void hux_bind_psx_save_keyboard(LauncherModel* m, int player) {
  if (!m || kind_of(m) != kKindPsx || !valid_player(player, kModelSeats)) return;
  hux_keybinds_psx_save(hux_bind_nes_keys_path());
  hux_bind_refresh_seat_labels(m, player);
}

void hux_bind_snes_forget_profile(LauncherModel* m, int player) {
  if (!m || kind_of(m) != kKindSnes || !valid_player(player, 2)) return;
  const char* guid = seat_guid(m, player - 1);
  if (!guid[0]) return;
  hux_bind_snes_controller_set(guid, "Controls", "");
  hux_bind_snes_controller_set(guid, "Name", "");
  // Clears the profile values and sets NameCustom to "0", so a reported name is no longer held
  // back.
  hux_bind_snes_controller_set(guid, "NameCustom", "0");
  hux_bind_snes_controller_set(guid, "Deadzone", "");
}

void hux_bind_psx_forget_pad(LauncherModel* m, int player) { store_forget_pad(m, kKindPsx, player); }

void hux_bind_n64_forget_pad(LauncherModel* m, int player) { store_forget_pad(m, kKindN64, player); }

void hux_bind_snes_rename(LauncherModel* m, int player, const char* name) {
  char clean[64];
  if (!rename_target(m, kKindSnes, player, 2, name, clean, sizeof clean)) return;
  const char* guid = seat_guid(m, player - 1);
  if (!hux_bind_snes_controller_set(guid, "Name", clean)) return;
  // NameCustom is set only when "Name" was written.
  hux_bind_snes_controller_set(guid, "NameCustom", "1");
  set_pad_name(m, player - 1, clean);
}

void hux_bind_psx_rename(LauncherModel* m, int player, const char* name) { store_rename(m, kKindPsx, player, name); }

void hux_bind_n64_rename(LauncherModel* m, int player, const char* name) { store_rename(m, kKindN64, player, name); }

// ---- The PlayStation store for the input-source list -------------------------------------

int hux_padbinds_known_count(void) {
  // These use the PlayStation store whatever console kind is loaded.
  const StorePath store = store_of(kKindPsx);
  return hux_pad_store_known_count(store.layout, store.path);
}

int hux_padbinds_known_pad(int index, char* guid_out, size_t guid_size, char* name_out, size_t name_size) {
  const StorePath store = store_of(kKindPsx);
  return hux_pad_store_known_pad(store.layout, store.path, index, guid_out, guid_size, name_out, name_size);
}

int hux_padbinds_name_is_custom(const char* guid) {
  const StorePath store = store_of(kKindPsx);
  return hux_pad_store_name_is_custom(store.layout, store.path, guid);
}

bool hux_model_is_gameboy(const LauncherModel* m) { return kind_of(m) == kKindGameBoy; }

bool hux_span_equal_nocase(const char* text, size_t length, const char* string) {
  // Lengths must match exactly. Case folding covers ASCII letters only, so "REPEAT" with length 6
  // equals "repeat".
  if (!text || !string || std::strlen(string) != length) return false;
  for (size_t i = 0; i < length; i++) {
    char a = text[i], b = string[i];
    if (a >= 'A' && a <= 'Z') a = char(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = char(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}
