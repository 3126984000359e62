/*
 * Keeps the NES keyboard bindings for four players, twelve camera keys and two zapper flags, read
 * from an INI-style keybinds file whose values are key names rather than numbers. The first getter
 * or setter loads: defaults, then the [player1]..[player4], [zapper] and [camera] sections; a
 * missing file is created with the full default text, and camera keys the file lacks are added to
 * it. Each setter updates the table and changes only its own lines through hux_ini_set, so the
 * rest of the file, including the gamepad sections, stays as it is.
 */
#include "launcher/consoles/keybinds_nes.h"

#include <SDL_scancode.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/config/keybinds.h"
#include "launcher/bindings/bind_files.h"
#include "launcher/model/ini_set.h"

namespace {

// Lines longer than this are skipped by the INI walk.
constexpr size_t kMaxLine = 255;
const char* const kActionNames[kNesKeyActions] = {"up", "down", "left", "right", "a", "b", "start", "select"};
// The order of the keys in a written player section.
constexpr int kWriteOrder[kNesKeyActions] = {4, 5, 7, 6, 0, 1, 2, 3};
// Rows for players 1 and 2 only; players 3 and 4 default to key 0.
const int32_t kDefaultKeys[2][kNesKeyActions] = {
    {SDL_SCANCODE_UP, SDL_SCANCODE_DOWN, SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT, SDL_SCANCODE_Z, SDL_SCANCODE_X,
     SDL_SCANCODE_RETURN, SDL_SCANCODE_BACKSLASH},
    {SDL_SCANCODE_W, SDL_SCANCODE_S, SDL_SCANCODE_A, SDL_SCANCODE_D, SDL_SCANCODE_K, SDL_SCANCODE_L,
     SDL_SCANCODE_BACKSLASH, SDL_SCANCODE_RSHIFT},
};
const char* const kCameraNames[kNesCameraKeys] = {"look_up",        "look_down",     "look_left", "look_right",
                                                  "roll_left",      "roll_right",    "zoom_in",   "zoom_out",
                                                  "sprite_smaller", "sprite_larger", "reset",     "toggle"};
const int32_t kCameraDefaults[kNesCameraKeys] = {
    SDL_SCANCODE_KP_8, SDL_SCANCODE_KP_2, SDL_SCANCODE_KP_4,    SDL_SCANCODE_KP_6,
    SDL_SCANCODE_KP_7, SDL_SCANCODE_KP_9, SDL_SCANCODE_KP_PLUS, SDL_SCANCODE_KP_MINUS,
    SDL_SCANCODE_KP_1, SDL_SCANCODE_KP_3, SDL_SCANCODE_KP_5,    SDL_SCANCODE_KP_0,
};

struct NesKeys {
  int32_t keys[kNesKeyPlayers][kNesKeyActions];
  int32_t camera[kNesCameraKeys];
  bool camera_named[kNesCameraKeys];  // the file named this camera key
  // Both default to true when the file does not set them.
  bool mouse, crosshair;
  bool loaded;
};
NesKeys g_nes;

// kNone marks sections whose keys are ignored.
enum Section { kNone, kPlayer, kZapper, kCamera };

void defaults(void) {
  for (int p = 0; p < kNesKeyPlayers; p++)
    for (int a = 0; a < kNesKeyActions; a++) g_nes.keys[p][a] = p < 2 ? kDefaultKeys[p][a] : 0;
  for (int i = 0; i < kNesCameraKeys; i++) {
    g_nes.camera[i] = kCameraDefaults[i];
    g_nes.camera_named[i] = false;
  }
  g_nes.mouse = g_nes.crosshair = true;
}

void ensure_loaded(const char* path) {
  if (!g_nes.loaded) hux_keybinds_nes_load(path);
}

int index_of(const char* name, const char* const* names, int count) {
  for (int i = 0; i < count; i++)
    if (std::strcmp(name, names[i]) == 0) return i;
  return -1;
}

void lower(char* s) {
  // Each byte goes through unsigned char before tolower, keeping the argument in the range tolower
  // accepts.
  for (; *s; s++) *s = char(std::tolower(static_cast<unsigned char>(*s)));
}

// The value is copied into 16 bytes, so at most 15 characters are compared; the match ignores
// case, so "Yes" is true while "on" is false.
bool is_true(const char* value) {
  char v[16];
  std::snprintf(v, sizeof v, "%s", value);
  lower(v);
  return !std::strcmp(v, "true") || !std::strcmp(v, "1") || !std::strcmp(v, "yes");
}

void read_lines(std::vector<std::string>& lines) {
  Section section = kNone;
  int player = 0;
  hux_bind_walk_ini(
      lines, kMaxLine, false,
      [&](const char* name) {
        section = kNone;
        // Only "player1" to "player4" match: "player5" fails the digit range and "player10" fails
        // the terminator check. Section names are case-sensitive, unlike keys.
        if (std::strncmp(name, "player", 6) == 0 && name[6] >= '1' && name[6] <= '4' && !name[7]) {
          section = kPlayer;
          player = name[6] - '1';
        } else if (!std::strcmp(name, "zapper")) {
          section = kZapper;
        } else if (!std::strcmp(name, "camera")) {
          section = kCamera;
        }
      },
      [&](char* key, char* value) {
        // Keys are lowercased in place so "Up" and "UP" both match "up"; values keep their case
        // for keybinds_key_from_name.
        lower(key);
        if (section == kPlayer) {
          const int a = index_of(key, kActionNames, kNesKeyActions);
          if (a >= 0) g_nes.keys[player][a] = keybinds_key_from_name(value);
        } else if (section == kZapper) {
          if (!std::strcmp(key, "mouse")) g_nes.mouse = is_true(value);
          if (!std::strcmp(key, "crosshair")) g_nes.crosshair = is_true(value);
        } else if (section == kCamera) {
          const int i = index_of(key, kCameraNames, kNesCameraKeys);
          if (i >= 0) {
            g_nes.camera[i] = keybinds_key_from_name(value);
            // Recorded so load can add the camera keys the file does not name.
            g_nes.camera_named[i] = true;
          }
        }
      });
}

// Stores the key's name, not its code, and ignores whether hux_ini_set succeeded.
void set_line(const char* path, const char* section, const char* key, int32_t code) {
  (void)hux_ini_set(path, section, key, hux_bind_key_name(code).c_str());
}

std::string player_section(int player) { return "player" + std::to_string(player + 1); }

void append_key_line(std::string& text, const char* name, int32_t code) {
  text += name;
  text += " = ";
  text += hux_bind_key_name(code);
  text += "\n";
}

}  // namespace

const char* hux_keybinds_nes_action_name(int action) {
  return action >= 0 && action < kNesKeyActions ? kActionNames[action] : "";
}

const char* hux_keybinds_nes_camera_name(int index) {
  return index >= 0 && index < kNesCameraKeys ? kCameraNames[index] : "";
}

void hux_keybinds_nes_read(const char* path) {
  std::vector<std::string> lines;
  if (hux_bind_read_lines(path, &lines) == kBindFileRead) read_lines(lines);
}

void hux_keybinds_nes_load(const char* path) {
  defaults();
  std::vector<std::string> lines;
  switch (hux_bind_read_lines(path, &lines)) {
    case kBindFileRead:
      read_lines(lines);
      // After reading, each camera key the file lacks is written with its default, so the file
      // lists all twelve from then on.
      for (int i = 0; i < kNesCameraKeys; i++)
        if (!g_nes.camera_named[i]) set_line(path, "camera", kCameraNames[i], g_nes.camera[i]);
      break;
    case kBindFileMissing:
      // A missing file is created from the table, which at this point holds only defaults.
      hux_keybinds_nes_write(path);
      break;
    case kBindFileFailed:
      break;  // someone's file we cannot read: not replaced
  }
  // Set even when the file could not be read, so defaults are used and the read is not retried.
  g_nes.loaded = true;
}

// Builds the complete file: players 1 and 2, the current zapper flags and camera keys, then two
// fixed gamepad sections that read_lines does not parse.
void hux_keybinds_nes_write(const char* path) {
  std::string text =
      "# NES Controller Keybinds\n"
      "# Edit key names to customize. Use SDL key names.\n"
      "# Common keys: Z, X, Tab, Return, Up, Down, Left, Right\n"
      "# A, B, C, ..., W, S, D, K, L, Space, Left Shift, Right Shift\n"
      "\n";
  // Only players 1 and 2 get a section here.
  for (int p = 0; p < 2; p++) {
    text += "[" + player_section(p) + "]\n";
    for (int a : kWriteOrder) append_key_line(text, kActionNames[a], g_nes.keys[p][a]);
    text += "\n";
  }
  text += "[zapper]\n";
  text += "# Mouse as the Zapper light gun (default on for Zapper games):\n";
  text += "# left click = trigger, mouse position = aim.  Set false to disable.\n";
  text += std::string("mouse = ") + (g_nes.mouse ? "true" : "false") + "\n";
  text += "# Show a crosshair at the aim point (and hide the OS cursor).\n";
  text += std::string("crosshair = ") + (g_nes.crosshair ? "true" : "false") + "\n\n";
  text += "[camera]\n";
  text += "# Optional Voxel/3D camera keys. Gamepad look defaults to the right stick.\n";
  for (int i = 0; i < kNesCameraKeys; i++) append_key_line(text, kCameraNames[i], g_nes.camera[i]);
  text +=
      "\n"
      "# Gamepad bindings (SDL game-controller button names).\n"
      "# Values may list multiple buttons separated by commas, e.g. \"a, b\".\n"
      "# Valid names: a b x y back start guide leftshoulder rightshoulder\n"
      "#   leftstick rightstick dpup dpdown dpleft dpright (use \"none\" to unbind).\n"
      "# deadzone: left-stick threshold 0-32767.  analog: stick also moves the d-pad.\n"
      "# Names are positional (a=bottom, b=right, x=left, y=top on an Xbox pad).\n"
      "\n";
  for (int pad = 1; pad <= 2; pad++) {
    text += "[gamepad" + std::to_string(pad) + "]\n";
    text +=
        "a = a,b\nb = x,y\nselect = back\nstart = start\nup = dpup\ndown = dpdown\nleft = dpleft\n"
        "right = dpright\ndeadzone = 16000\nanalog = true\n\n";
  }
  (void)hux_bind_write_text(path, text);
}

int32_t hux_keybinds_nes_get(const char* path, int player, int action) {
  ensure_loaded(path);
  // Out-of-range players or actions return 0.
  if (player < 0 || player >= kNesKeyPlayers || action < 0 || action >= kNesKeyActions) return 0;
  return g_nes.keys[player][action];
}

int32_t hux_keybinds_nes_camera_key(const char* path, int index) {
  ensure_loaded(path);
  return index >= 0 && index < kNesCameraKeys ? g_nes.camera[index] : 0;
}

void hux_keybinds_nes_set(const char* path, int player, int action, int32_t code) {
  ensure_loaded(path);
  if (player < 0 || player >= kNesKeyPlayers || action < 0 || action >= kNesKeyActions) return;
  g_nes.keys[player][action] = code;
  // Only this one line changes in the file, written as the key's name.
  set_line(path, player_section(player).c_str(), kActionNames[action], code);
}

void hux_keybinds_nes_camera_set(const char* path, int index, int32_t code) {
  ensure_loaded(path);
  if (index < 0 || index >= kNesCameraKeys) return;
  g_nes.camera[index] = code;
  set_line(path, "camera", kCameraNames[index], code);
}

void hux_keybinds_nes_reset_player(const char* path, int player) {
  ensure_loaded(path);
  if (player < 0 || player >= kNesKeyPlayers) return;
  const std::string section = player_section(player);
  for (int a = 0; a < kNesKeyActions; a++) {
    // Players 3 and 4 reset to 0; each of the eight lines is written by its own hux_ini_set call.
    g_nes.keys[player][a] = player < 2 ? kDefaultKeys[player][a] : 0;
    set_line(path, section.c_str(), kActionNames[a], g_nes.keys[player][a]);
  }
}

void hux_keybinds_nes_camera_reset(const char* path) {
  ensure_loaded(path);
  for (int i = 0; i < kNesCameraKeys; i++) {
    g_nes.camera[i] = kCameraDefaults[i];
    set_line(path, "camera", kCameraNames[i], g_nes.camera[i]);
  }
}

void hux_keybinds_nes_zapper_flags(const char* path, bool* mouse, bool* crosshair) {
  ensure_loaded(path);
  if (mouse) *mouse = g_nes.mouse;
  if (crosshair) *crosshair = g_nes.crosshair;
}

// Both flags are written on every call, even when only one changed.
void hux_keybinds_nes_set_zapper(const char* path, bool mouse, bool crosshair) {
  ensure_loaded(path);
  g_nes.mouse = mouse;
  g_nes.crosshair = crosshair;
  (void)hux_ini_set(path, "zapper", "mouse", mouse ? "true" : "false");
  (void)hux_ini_set(path, "zapper", "crosshair", crosshair ? "true" : "false");
}
