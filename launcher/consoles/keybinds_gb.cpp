/*
 * Keeps the Game Boy keyboard table, two key slots per action, and syncs it with the
 * "keyboard.<action>.<slot>" lines of a prefs file that holds other lines too. Loading copies
 * defaults, overlays the file and then dedupes so each nonzero key sits in at most one slot; set
 * keeps that rule by clearing the new key from every other slot first. Writes re-read the current
 * file, replace or append only these sixteen lines, and give up when the file exists but cannot be
 * read. A stored 0 means no key and is written as "none".
 */
#include "launcher/consoles/keybinds_gb.h"

#include <SDL_scancode.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/bindings/bind_files.h"

namespace {

constexpr size_t kMaxLine = 255;
const char* const kActionNames[kGbActions] = {"up", "down", "left", "right", "a", "b", "start", "select"};
// A slot value of 0 means no key, so start has only one default key.
const int32_t kDefaults[kGbActions][kGbSlots] = {
    {SDL_SCANCODE_UP, SDL_SCANCODE_W},
    {SDL_SCANCODE_DOWN, SDL_SCANCODE_S},
    {SDL_SCANCODE_LEFT, SDL_SCANCODE_A},
    {SDL_SCANCODE_RIGHT, SDL_SCANCODE_D},
    {SDL_SCANCODE_Z, SDL_SCANCODE_J},
    {SDL_SCANCODE_X, SDL_SCANCODE_K},
    {SDL_SCANCODE_RETURN, 0},
    {SDL_SCANCODE_BACKSPACE, SDL_SCANCODE_RSHIFT},
};

struct GbKeys {
  int32_t keys[kGbActions][kGbSlots];
  bool loaded;
};
GbKeys g_gb;

void defaults(void) { std::memcpy(g_gb.keys, kDefaults, sizeof g_gb.keys); }

// Example: action 4, slot 1 gives "keyboard.a.1".
std::string key_text(int action, int slot) {
  return std::string("keyboard.") + kActionNames[action] + "." + std::to_string(slot);
}

// Marks the table loaded without deduping; reset relies on this so a later getter does not re-read
// the file over the restored defaults.
void load_without_cleaning(const char* path) {
  defaults();
  if (path) hux_keybinds_gb_read(path);
  g_gb.loaded = true;
}

void ensure_loaded(const char* path) {
  if (!g_gb.loaded) hux_keybinds_gb_load(path);
}

// Keeper order for slots holding the same key: a key that is not the slot's
// default wins, then slot 0, then the earlier action (the lower rank wins).
int keeper_rank(int action, int slot) {
  const bool is_default = g_gb.keys[action][slot] == kDefaults[action][slot];
  // Example: a non-default key in action 2 slot 1 ranks 0 + 10 + 2 = 12 and beats the same key as
  // a default in action 0 slot 0, ranked 100 + 0 + 0 = 100.
  return (is_default ? 100 : 0) + slot * 10 + action;
}

}  // namespace

const char* hux_keybinds_gb_action_name(int action) {
  return action >= 0 && action < kGbActions ? kActionNames[action] : "";
}

void hux_keybinds_gb_read(const char* path) {
  std::vector<std::string> lines;
  if (hux_bind_read_lines(path, &lines) != kBindFileRead) return;
  for (std::string& raw : lines) {
    if (raw.size() > kMaxLine) continue;
    char* line = raw.data();
    while (*line == ' ' || *line == '\t') line++;
    // Lines starting with '#' or ';' after leading blanks are comments.
    if (*line == '#' || *line == ';') continue;
    char* eq = std::strchr(line, '=');
    if (!eq) continue;
    *eq = '\0';
    const std::string key = hux_bind_trim(line);
    char* value = eq + 1;
    while (*value == ' ' || *value == '\t') value++;
    value = hux_bind_trim(value);
    for (int a = 0; a < kGbActions; a++)
      for (int s = 0; s < kGbSlots; s++) {
        // Keys must match exactly after trimming, case included.
        if (key != key_text(a, s)) continue;
        int32_t code = 0;
        // Only "key:<n>" with n in range or "none" change a slot; any other value leaves the slot
        // as it was.
        if (std::strncmp(value, "key:", 4) == 0 && hux_bind_parse_int(value + 4, &code) && code >= 0 &&
            code < kHuxKeyCodeLimit)
          g_gb.keys[a][s] = code;
        else if (std::strcmp(value, "none") == 0)
          g_gb.keys[a][s] = 0;
      }
  }
}

void hux_keybinds_gb_dedupe(void) {
  for (int a = 0; a < kGbActions; a++)
    for (int s = 0; s < kGbSlots; s++) {
      const int32_t code = g_gb.keys[a][s];
      // Empty slots are not keys and may repeat freely.
      if (!code) continue;
      int best_a = a, best_s = s;
      for (int b = 0; b < kGbActions; b++)
        for (int t = 0; t < kGbSlots; t++)
          if (g_gb.keys[b][t] == code && keeper_rank(b, t) < keeper_rank(best_a, best_s)) {
            best_a = b;
            best_s = t;
          }
      // Clears every other slot holding the code, keeping the lowest rank; when the outer loop
      // later reaches a cleared slot it sees 0 and skips it.
      for (int b = 0; b < kGbActions; b++)
        for (int t = 0; t < kGbSlots; t++)
          if (g_gb.keys[b][t] == code && (b != best_a || t != best_s)) g_gb.keys[b][t] = 0;
    }
}

void hux_keybinds_gb_load(const char* path) {
  load_without_cleaning(path);
  hux_keybinds_gb_dedupe();
}

int32_t hux_keybinds_gb_get(const char* path, int action, int slot) {
  ensure_loaded(path);
  return action >= 0 && action < kGbActions && slot >= 0 && slot < kGbSlots ? g_gb.keys[action][slot] : 0;
}

void hux_keybinds_gb_clear_key_elsewhere(int32_t code, int action, int slot) {
  if (!code) return;
  for (int a = 0; a < kGbActions; a++)
    for (int s = 0; s < kGbSlots; s++)
      if ((a != action || s != slot) && g_gb.keys[a][s] == code) g_gb.keys[a][s] = 0;
}

void hux_keybinds_gb_set(const char* path, int action, int slot, int32_t code) {
  // Invalid arguments return before loading, so nothing is read or written for them; a code of 0
  // stores an empty slot.
  if (action < 0 || action >= kGbActions || slot < 0 || slot >= kGbSlots || code < 0 || code >= kHuxKeyCodeLimit)
    return;
  ensure_loaded(path);
  hux_keybinds_gb_clear_key_elsewhere(code, action, slot);
  g_gb.keys[action][slot] = code;
  if (path) hux_keybinds_gb_write(path);
}

void hux_keybinds_gb_reset(const char* path) {
  if (!g_gb.loaded) load_without_cleaning(path);
  defaults();
  if (path) hux_keybinds_gb_write(path);
}

void hux_keybinds_gb_write(const char* path) {
  std::vector<std::string> lines;
  if (hux_bind_read_lines(path, &lines) == kBindFileFailed) return;  // never replace what we could not read
  for (int a = 0; a < kGbActions; a++)
    for (int s = 0; s < kGbSlots; s++) {
      const std::string key = key_text(a, s);
      const std::string line = g_gb.keys[a][s] ? key + "=key:" + std::to_string(g_gb.keys[a][s]) : key + "=none";
      // Searches the whole file for the key line; a missing file gives an empty list, so all
      // sixteen lines are appended in action, slot order.
      const int at = hux_bind_find_key_line(lines, 0, lines.size(), key);
      if (at >= 0)
        lines[size_t(at)] = line;
      else
        lines.push_back(line);
    }
  (void)hux_bind_write_lines(path, lines);
}
