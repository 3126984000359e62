/*
 * Keeps the PlayStation keyboard bindings in one process-wide table, with a primary and a second
 * key for each player and action. The table is filled from the INI file on the first getter or
 * setter call. Loading starts from the defaults, lays the [playerN] sections over them, and
 * rewrites the file whole when it is missing or names no counted action. Every setter changes the
 * table and then rebuilds the whole file from it.
 */
#include "launcher/consoles/keybinds_psx.h"

#include <SDL_scancode.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/config/keybinds.h"
#include "launcher/bindings/bind_files.h"

namespace {

constexpr size_t kMaxLine = 255;

const char* const kActionNames[kPsxKeyActions] = {
    "up",    "down",    "left",    "right",    "triangle", "circle",  "cross",   "square",
    "l1",    "l2",      "r1",      "r2",       "l3",       "r3",      "start",   "select",
    "ls_up", "ls_down", "ls_left", "ls_right", "rs_up",    "rs_down", "rs_left", "rs_right",
};
// Parallel to kActionNames. The left-stick directions share the arrow keys with the d-pad, and the
// right stick starts unbound (0).
const int32_t kDefaultKeys[kPsxKeyActions] = {
    SDL_SCANCODE_UP,
    SDL_SCANCODE_DOWN,
    SDL_SCANCODE_LEFT,
    SDL_SCANCODE_RIGHT,
    SDL_SCANCODE_A,
    SDL_SCANCODE_S,
    SDL_SCANCODE_X,
    SDL_SCANCODE_Z,
    SDL_SCANCODE_Q,
    SDL_SCANCODE_E,
    SDL_SCANCODE_W,
    SDL_SCANCODE_R,
    SDL_SCANCODE_T,
    SDL_SCANCODE_Y,
    SDL_SCANCODE_RETURN,
    SDL_SCANCODE_RSHIFT,
    SDL_SCANCODE_UP,
    SDL_SCANCODE_DOWN,
    SDL_SCANCODE_LEFT,
    SDL_SCANCODE_RIGHT,
    0,
    0,
    0,
    0,
};

// Lines naming these tell a PlayStation file from an older or foreign one.
bool is_counted(int action) { return (action >= 4 && action <= 8) || action == 10 || (action >= 16 && action <= 23); }

// Both tables are indexed [player][action], and 0 means unbound. As a namespace-scope global it
// starts zeroed with loaded false, so the first access triggers a load.
struct PsxKeys {
  int32_t primary[kPsxKeyPlayers][kPsxKeyActions];
  int32_t second[kPsxKeyPlayers][kPsxKeyActions];
  bool loaded;
};
PsxKeys g_keys;

void ensure_loaded(const char* path) {
  // Once the table is loaded, the path of later calls is not read again.
  if (!g_keys.loaded) hux_keybinds_psx_load(path);
}

bool in_range(int player, int action) {
  return player >= 0 && player < kPsxKeyPlayers && action >= 0 && action < kPsxKeyActions;
}

int action_of(const char* name) {
  for (int a = 0; a < kPsxKeyActions; a++)
    if (std::strcmp(name, kActionNames[a]) == 0) return a;
  return -1;
}

// "player%d" with 1..5: that player (0-based); anything else -1.
int section_player(const char* name) {
  // For example, "player2" gives 1, and a name that does not start with "player" gives -1 without
  // parsing.
  const char* rest = std::strncmp(name, "player", 6) == 0 ? name + 6 : nullptr;
  int32_t n = 0;
  return rest && hux_bind_parse_int(rest, &n) && n >= 1 && n <= kPsxKeyPlayers ? n - 1 : -1;
}

}  // namespace

const char* hux_keybinds_psx_action_name(int action) {
  return action >= 0 && action < kPsxKeyActions ? kActionNames[action] : "";
}

void hux_keybinds_psx_defaults(void) {
  for (int p = 0; p < kPsxKeyPlayers; p++)
    for (int a = 0; a < kPsxKeyActions; a++) {
      g_keys.primary[p][a] = kDefaultKeys[a];
      g_keys.second[p][a] = 0;
    }
}

int32_t hux_keybinds_psx_key_from_name(const char* text) {
  if (!text || !*text) return 0;
  if (const int32_t sdl = keybinds_key_from_name(text)) return sdl;  // SDL's names, then the common aliases
  char lower[32];
  size_t n = 0;
  // The lowercased copy stops at 31 characters, so a longer name can match no alias.
  for (; text[n] && n < sizeof lower - 1; n++) lower[n] = char(std::tolower(static_cast<unsigned char>(text[n])));
  lower[n] = '\0';
  static const struct {
    const char* alias;
    int32_t code;
  } kAliases[] = {
      {"lalt", SDL_SCANCODE_LALT},     {"ralt", SDL_SCANCODE_RALT},     {"lmb", kHuxMouseCodeFirst},
      {"mmb", kHuxMouseCodeFirst + 1}, {"rmb", kHuxMouseCodeFirst + 2},
  };
  for (const auto& a : kAliases)
    if (std::strcmp(lower, a.alias) == 0) return a.code;
  // For example, "Mouse3" lowercases to "mouse3" and gives kHuxMouseCodeFirst + 2, the same code
  // as "rmb". "mouse6" gives 0.
  if (std::strncmp(lower, "mouse", 5) == 0 && lower[5] >= '1' && lower[5] <= '5' && lower[6] == '\0')
    return kHuxMouseCodeFirst + (lower[5] - '1');
  return 0;  // "none" and anything unknown
}

namespace {

int read_lines(std::vector<std::string>& lines) {
  int player = -1, counted = 0;
  hux_bind_walk_ini(
      lines, kMaxLine, false, [&](const char* section) { player = section_player(section); },
      [&](char* key, char* value) {
        // Keys before any section, or in a section that section_player rejects, are skipped.
        if (player < 0) return;
        for (char* c = key; *c; c++) *c = char(std::tolower(static_cast<unsigned char>(*c)));
        const int action = action_of(key);
        if (action < 0) return;
        // Only the first comma splits the value: the primary key is before it and the second key
        // after it. With no comma the second slot is set to 0.
        char* comma = std::strchr(value, ',');
        if (comma) *comma = '\0';
        g_keys.primary[player][action] = hux_keybinds_psx_key_from_name(hux_bind_trim(value));
        g_keys.second[player][action] = comma ? hux_keybinds_psx_key_from_name(hux_bind_trim(comma + 1)) : 0;
        // Each matching line counts, so a repeated key counts twice even though the later line
        // wins.
        if (is_counted(action)) counted++;
      });
  return counted;
}

}  // namespace

// Lays the file over the current table without restoring defaults or marking it loaded. Returns 0
// also when the file could not be read.
int hux_keybinds_psx_read(const char* path) {
  std::vector<std::string> lines;
  return hux_bind_read_lines(path, &lines) == kBindFileRead ? read_lines(lines) : 0;
}

void hux_keybinds_psx_load(const char* path) {
  hux_keybinds_psx_defaults();
  std::vector<std::string> lines;
  const HuxBindFileStatus status = hux_bind_read_lines(path, &lines);
  if (status == kBindFileRead) {
    // A player whose primaries all came out unbound, for example every line "None", gets the
    // default primaries back. The second keys read for that player stay.
    if (read_lines(lines) > 0) {
      for (int p = 0; p < kPsxKeyPlayers; p++) {
        bool any = false;
        for (int a = 0; a < kPsxKeyActions; a++) any = any || g_keys.primary[p][a] != 0;
        if (!any)
          for (int a = 0; a < kPsxKeyActions; a++) g_keys.primary[p][a] = kDefaultKeys[a];
      }
    } else {
      // read_lines may already have overwritten some entries, such as "up" or "start", so the
      // defaults are restored before the file is replaced.
      hux_keybinds_psx_defaults();
      hux_keybinds_psx_write(path);
    }
  } else if (status == kBindFileMissing) {
    hux_keybinds_psx_write(path);
  }
  // This is set even when the read failed in another way, which keeps the defaults without writing
  // and does not retry the read.
  g_keys.loaded = true;
}

// The text is built from g_keys alone, so other lines the file held do not appear in it.
void hux_keybinds_psx_write(const char* path) {
  std::string text =
      "# Dunvexile Keyboard Keybinds (keyboard -> DualShock).\n"
      "# Written by huxshell's launcher (psx_keybinds-compatible format);\n"
      "# also read/regenerated by the game's own runtime. Edit values and\n"
      "# restart, or rebind live in the launcher's Controls page.\n"
      "# Use SDL key names, or \"None\" to leave an input unbound.\n"
      "\n";
  char line[128];
  for (int p = 0; p < kPsxKeyPlayers; p++) {
    std::snprintf(line, sizeof line, "[player%d]\n", p + 1);
    text += line;
    for (int a = 0; a < kPsxKeyActions; a++) {
      const std::string primary = hux_bind_key_name(g_keys.primary[p][a]);
      // %-9s pads the action name to nine columns so the "=" signs line up. The second key follows
      // a comma only when it is bound.
      if (g_keys.second[p][a])
        std::snprintf(line, sizeof line, "%-9s = %s, %s\n", kActionNames[a], primary.c_str(),
                      hux_bind_key_name(g_keys.second[p][a]).c_str());
      else
        std::snprintf(line, sizeof line, "%-9s = %s\n", kActionNames[a], primary.c_str());
      text += line;
    }
    text += "\n";
  }
  (void)hux_bind_write_text(path, text);
}

void hux_keybinds_psx_save(const char* path) {
  ensure_loaded(path);
  hux_keybinds_psx_write(path);
}

int32_t hux_keybinds_psx_get(const char* path, int player, int action, int slot) {
  ensure_loaded(path);
  if (!in_range(player, action)) return 0;
  // Slot 1 is the second key, and any other slot value reads the primary.
  return slot == 1 ? g_keys.second[player][action] : g_keys.primary[player][action];
}

void hux_keybinds_psx_set(const char* path, int player, int action, int slot, int32_t code) {
  ensure_loaded(path);
  if (!in_range(player, action)) return;
  int32_t& mine = slot == 1 ? g_keys.second[player][action] : g_keys.primary[player][action];
  int32_t& other = slot == 1 ? g_keys.primary[player][action] : g_keys.second[player][action];
  // One key can't fill both slots of an action. Setting the second slot to the current primary X
  // leaves primary 0 and second X. Code 0 only unbinds this slot.
  if (code && code == other) other = 0;
  mine = code;
  hux_keybinds_psx_write(path);
}

void hux_keybinds_psx_reset_player(const char* path, int player) {
  ensure_loaded(path);
  // An out-of-range player changes nothing and writes nothing.
  if (player < 0 || player >= kPsxKeyPlayers) return;
  for (int a = 0; a < kPsxKeyActions; a++) {
    g_keys.primary[player][a] = kDefaultKeys[a];
    g_keys.second[player][a] = 0;
  }
  hux_keybinds_psx_write(path);
}
