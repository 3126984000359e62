/*
 * Reads and writes the launcher's binding sections of config.ini: hotkey labels from [KeyMap], the
 * two players' twelve-name pad lists in [GamepadMap], and per-gamepad keys in [Controller.<guid>].
 * Every reader goes through for_each_line, which takes the file text from one process-wide cache;
 * config_text reloads it only when stat reports a different path, device, inode, size or
 * modification time. for_each_key adds section tracking and "key = value" splitting on top. Every
 * writer goes through hux_bind_config_set, which changes one key and then invalidates the cache so
 * the next read reloads. Pad edits are read-modify-write: read the current list, replace one slot,
 * join and write the whole list back.
 */
#include "launcher/bindings/bind_config_ini.h"

#include <SDL.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/text_util.h"
#include "launcher/bindings/bind_bridge.h"
#include "launcher/model/ini_set.h"

namespace {

constexpr size_t kLineJoinMax = 767;   // a joined Controls value
// controller_value cuts each section name to this length before comparing, and controller_set
// refuses a guid whose section name would be longer.
constexpr size_t kSectionNameMax = 95;  // "Controller.<guid>" as compared

// Indexed by hotkey number; kHotkeyDefaults below runs in the same order, and an empty default
// gives an empty label until [KeyMap] names the key.
const char* const kHotkeyKeys[kModelHotkeys] = {
    "Fullscreen",   "Reset",         "Pause",      "PauseDimmed", "Turbo",       "WindowBigger",
    "WindowSmaller", "VolumeUp",     "VolumeDown", "DisplayPerf", "ToggleRenderer", "SolarBrighter",
    "SolarDimmer",  "SolarLive",     "Rewind",     "SaveStateMenu", "OpenLauncher", "TurboToggle"};
const char* const kHotkeyDefaults[kModelHotkeys] = {"Alt+Return", "Ctrl+R", "Shift+P", "P",  "Tab",  "",
                                                    "",           "Keypad +", "Keypad -", "F", "R", "",
                                                    "",           "",       "F8",      "F7", "Ctrl+L", "F9"};

// In file order, so position 4 ("Back") is Select and position 5 is Start.
const char* const kDefaultPadMap[kSnesPadButtons] = {"DpadUp", "DpadDown", "DpadLeft", "DpadRight", "Back", "Start",
                                                     "B",      "A",        "Y",        "X",         "Lb",   "Rb"};
// List position of each launcher SNES action (Up, Down, Left, Right, A, B, X,
// Y, L, R, Start, Select).
const int kActionPosition[kSnesPadButtons] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};

// ---- config.ini, read again only when it changed ----------------------------------------

struct ConfigCache {
  // False forces the next config_text call to read the file again; cleared by a failed stat and by
  // every writer.
  bool valid = false;
  std::string path;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  struct timespec modified = {};
  // A failed read is remembered too, so an unchanged unreadable file is not read again on every
  // call.
  bool readable = false;
  // Assigned with an explicit size, so NUL bytes from the file are kept.
  std::string text;
};

// One cache for all readers, with no locking.
ConfigCache g_cache;

// The text of config.ini, or null when it cannot be read.
const std::string* config_text(void) {
  const char* path = hux_bind_config_path();
  struct stat st;
  // Invalidating here means a file that disappears and comes back is read again even if its stat
  // values match the old ones.
  if (stat(path, &st) != 0) {
    g_cache.valid = false;
    return nullptr;
  }
  // The path is compared too, so a changed bridge path forces a reload; modification times match
  // only to the nanosecond.
  if (g_cache.valid && g_cache.path == path && g_cache.device == st.st_dev && g_cache.inode == st.st_ino &&
      g_cache.size == st.st_size && g_cache.modified.tv_sec == st.st_mtim.tv_sec &&
      g_cache.modified.tv_nsec == st.st_mtim.tv_nsec)
    return g_cache.readable ? &g_cache.text : nullptr;
  size_t size = 0;
  char* text = hux_bind_read_file(path, &size);
  g_cache.valid = true;
  g_cache.path = path;
  g_cache.device = st.st_dev;
  g_cache.inode = st.st_ino;
  g_cache.size = st.st_size;
  g_cache.modified = st.st_mtim;
  g_cache.readable = text != nullptr;
  // With no text this assigns zero bytes, since hux_bind_read_file reports size 0 on failure.
  g_cache.text.assign(text ? text : "", size);
  std::free(text);
  return g_cache.readable ? &g_cache.text : nullptr;
}

// Calls `line` for each line of config.ini (split at LF, leading blanks
// skipped, trailing white space cut; empty lines skipped) with a modifiable
// copy. False when the file cannot be read.
template <typename Fn>
bool for_each_line(Fn&& line) {
  const std::string* text = config_text();
  if (!text) return false;
  // The appended LF guarantees memchr always finds one, so lf is never null; this copies the whole
  // text on every call.
  std::string copy = *text + '\n';  // every line, the last one too, ends in LF
  char* cursor = copy.data();
  char* const end = cursor + copy.size();
  while (cursor < end) {
    char* lf = static_cast<char*>(std::memchr(cursor, '\n', size_t(end - cursor)));
    *lf = '\0';
    char* l = hux_bind_trim(cursor);
    // The callback returns false to stop early; the walk still reports true because the file was
    // read.
    if (*l && !line(l)) break;
    cursor = lf + 1;
  }
  return true;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The name of a "[" line up to "]" (cut there, in place).
char* section_name(char* line) {
  char* name = line + 1;
  // A "[" line with no "]" takes the rest of the line as its name.
  if (char* close = std::strchr(name, ']')) *close = '\0';
  return name;
}

// Splits "key = value" in place: the key loses trailing blanks, the value its
// leading blanks. Null when the line has no "=".
char* split_line(char* line) {
  char* eq = std::strchr(line, '=');
  if (!eq) return nullptr;
  // Lines arrive already trimmed, so "Controls  =  DpadUp" gives key "Controls" and value
  // "DpadUp".
  char* k = eq;
  while (k > line && is_blank(k[-1])) k--;
  *k = '\0';
  *eq = '\0';
  char* value = eq + 1;
  while (is_blank(*value)) value++;
  return value;
}

void cut_comment(char* value) {
  // "B # note" becomes "B".
  if (char* hash = std::strchr(value, '#')) *hash = '\0';
  hux_bind_trim(value);
}

// Calls `fn(key, value)` for each "key = value" line in every section named
// `section` (ASCII case ignored); "#" lines are skipped and the value is cut
// at its first "#". `fn` returns false to stop.
template <typename Fn>
void for_each_key(const char* section, Fn&& fn) {
  // Every section with a matching name counts, so keys in repeated sections are all visited.
  bool inside = false;
  for_each_line([&](char* line) {
    if (*line == '[') {
      inside = str_ieq(section_name(line), section);
      return true;
    }
    if (*line == '#' || !inside) return true;
    char* value = split_line(line);
    if (!value) return true;
    cut_comment(value);
    // The key is the line itself, cut where split_line put its NULs.
    return fn(line, value);
  });
}

// Only player 1 maps to ControlsP2; any other number reads and writes Controls.
const char* gamepad_key(int player) { return player == 1 ? "ControlsP2" : "Controls"; }

bool controller_section(const char* guid, char* out, size_t size) {
  // Only a formatting error fails; an over-long guid is truncated, and controller_value cuts file
  // section names to the same length so the two still compare alike.
  return std::snprintf(out, size, "Controller.%s", guid) > 0;
}

}  // namespace

// ---- Helpers -----------------------------------------------------------------------------

char* hux_bind_read_file(const char* path, size_t* size) {
  // Zeroed first so every failure reports size 0.
  if (size) *size = 0;
  if (!path) return nullptr;
  uint64_t n = 0;
  FileReadStatus status;
  char* text = read_text_file(path, &n, &status);
  if (text && size) *size = size_t(n);
  return text;
}

bool hux_bind_config_set(const char* section, const char* key, const char* value) {
  const bool ok = hux_ini_set(hux_bind_config_path(), section, key, value);
  // Invalidated whether or not the write succeeded, so the next read stats and reloads.
  g_cache.valid = false;
  return ok;
}

void hux_bind_config_forget(void) { g_cache.valid = false; }

// ---- Hotkeys -----------------------------------------------------------------------------

const char* hux_bind_hotkey_key(int hotkey) {
  // Out-of-range numbers give null instead of indexing past the table.
  return hotkey >= 0 && hotkey < kModelHotkeys ? kHotkeyKeys[hotkey] : nullptr;
}

void hux_bind_load_hotkey_labels(LauncherModel* m) {
  if (!m) return;
  // Defaults first, so hotkeys the file does not mention keep them.
  for (int i = 0; i < kModelHotkeys; i++)
    std::snprintf(m->hotkey_label[i], sizeof m->hotkey_label[i], "%s", kHotkeyDefaults[i]);
  // The callback never stops the walk, so when a key appears twice the last line wins.
  for_each_key("KeyMap", [&](const char* key, const char* value) {
    for (int i = 0; i < kModelHotkeys; i++) {
      if (!str_ieq(key, kHotkeyKeys[i])) continue;
      // An empty value, "None" or "(unbound)" (ASCII case ignored) all show as "(unbound)".
      const bool unbound = !*value || str_ieq(value, "None") || str_ieq(value, "(unbound)");
      std::snprintf(m->hotkey_label[i], sizeof m->hotkey_label[i], "%s", unbound ? "(unbound)" : value);
    }
    return true;
  });
}

// ---- [GamepadMap] ------------------------------------------------------------------------

void hux_bind_snes_read_gamepad_map(int player, SnesPadNames out) {
  // Defaults first: a line with fewer than twelve names, e.g. "A, B", changes only slots 0 and 1,
  // and names past the twelfth are ignored.
  for (int i = 0; i < kSnesPadButtons; i++) std::snprintf(out[i], kSnesPadNameSize, "%s", kDefaultPadMap[i]);
  for_each_key("GamepadMap", [&](const char* key, char* value) {
    if (!str_ieq(key, gamepad_key(player))) return true;
    char* cursor = value;
    for (int i = 0; i < kSnesPadButtons && cursor; i++) {
      char* piece = cursor;
      char* comma = std::strchr(cursor, ',');
      cursor = comma ? comma + 1 : nullptr;
      if (comma) *comma = '\0';
      // Each piece is trimmed, so "DpadUp , DpadDown" fills "DpadUp"; an empty piece such as the
      // middle of "A,,B" stores "" and later shows as "(unbound)".
      std::snprintf(out[i], kSnesPadNameSize, "%s", hux_bind_trim(piece));
    }
    return false;  // the first Controls line is the one the setter keeps
  });
}

void hux_bind_snes_gamepad_map_by_action(int player, SnesPadNames out) {
  SnesPadNames list;
  hux_bind_snes_read_gamepad_map(player, list);
  // Example: action 4 (A) takes list position 6, "B" in the defaults; whole 48-byte slots are
  // copied.
  for (int k = 0; k < kSnesPadButtons; k++) std::memcpy(out[k], list[kActionPosition[k]], kSnesPadNameSize);
}

bool hux_bind_snes_write_gamepad_map(int player, const SnesPadNames names) {
  std::string value;
  for (int i = 0; i < kSnesPadButtons; i++) {
    // The reader trims each piece, so the blank after the comma does not end up in the names.
    if (i) value += ", ";
    // strnlen caps a slot with no NUL at its full size.
    value.append(names[i], strnlen(names[i], kSnesPadNameSize));
  }
  if (value.size() > kLineJoinMax) value.resize(kLineJoinMax);
  return hux_bind_config_set("GamepadMap", gamepad_key(player), value.c_str());
}

bool hux_bind_snes_reset_gamepad_map(int player) {
  SnesPadNames names;
  // Reset writes the defaults as a full value rather than removing the key.
  for (int i = 0; i < kSnesPadButtons; i++) std::snprintf(names[i], kSnesPadNameSize, "%s", kDefaultPadMap[i]);
  return hux_bind_snes_write_gamepad_map(player, names);
}

const char* hux_bind_snes_pad_name(int kind, int code, int direction) {
  static const char* const kButtons[] = {"A",  "B",  "X",  "Y",      "Back",     "Guide",    "Start",   "L3",
                                         "R3", "Lb", "Rb", "DpadUp", "DpadDown", "DpadLeft", "DpadRight"};
  // Kind 0 stores an empty name, which reads back as unbound.
  if (kind == 0) return "";
  // Button codes index kButtons in SDL's game-controller button order; codes 15 and above have no
  // name and are refused.
  if (kind == 1) return code >= 0 && code < int(sizeof kButtons / sizeof *kButtons) ? kButtons[code] : nullptr;
  // Only the two triggers with a non-negative direction get names; stick axes give null.
  if (kind == 2 && direction >= 0) {
    if (code == SDL_CONTROLLER_AXIS_TRIGGERLEFT) return "L2";
    if (code == SDL_CONTROLLER_AXIS_TRIGGERRIGHT) return "R2";
  }
  return nullptr;
}

void hux_bind_snes_pad_label(const char* name, char* out, size_t capacity) {
  if (!out || !capacity) return;
  static const struct {
    const char* name;
    const char* label;
  } kLabels[] = {{"DpadUp", "D-Pad Up"}, {"DpadDown", "D-Pad Down"}, {"DpadLeft", "D-Pad Left"},
                 {"DpadRight", "D-Pad Right"}, {"Back", "Back"}, {"Guide", "Guide"}, {"Start", "Start"},
                 {"L1", "L1"}, {"Lb", "L1"}, {"R1", "R1"}, {"Rb", "R1"}, {"L2", "L2"}, {"R2", "R2"},
                 {"L3", "L3"}, {"R3", "R3"}};
  // Null or empty shows "(unbound)"; any name not in the table shows as it is.
  const char* label = name && *name ? name : "(unbound)";
  for (const auto& l : kLabels)
    if (name && str_ieq(name, l.name)) label = l.label;
  std::snprintf(out, capacity, "%s", label);
}

int hux_bind_snes_set_pad(LauncherModel* m, int player, int action, int kind, int code, int direction) {
  if (!m || player < 0 || player > 1 || action < 0 || action > 11) return 0;
  const char* name = hux_bind_snes_pad_name(kind, code, direction);
  // An input with no name is refused before the file is touched.
  if (!name) return 0;
  SnesPadNames list;
  hux_bind_snes_read_gamepad_map(player, list);
  // The action is turned into its file position, e.g. action 10 (Start) into slot 5.
  std::snprintf(list[kActionPosition[action]], kSnesPadNameSize, "%s", name);
  if (!hux_bind_snes_write_gamepad_map(player, list)) return 0;
  // The label changes only after the write succeeded, so the model shows what the file holds.
  hux_bind_snes_pad_label(name, m->pad_label[player][action], sizeof m->pad_label[player][action]);
  return 1;
}

// ---- [Controller.<guid>] -----------------------------------------------------------------

int hux_bind_snes_controller_value(const char* guid, const char* key, char* out, size_t capacity) {
  // Cleared first so every failure leaves an empty string.
  if (out && capacity) out[0] = '\0';
  if (!guid || !*guid || !key || !out || !capacity) return 0;
  char want[kSectionNameMax + 1];
  if (!controller_section(guid, want, sizeof want)) return 0;
  bool selected = false, found = false;
  // Walks lines directly rather than through for_each_key: ";" lines are skipped too and values
  // are not cut at "#".
  const bool readable = for_each_line([&](char* line) {
    if (*line == '#' || *line == ';') return true;
    if (*line == '[') {
      char* name = section_name(line);
      if (std::strlen(name) > kSectionNameMax) name[kSectionNameMax] = '\0';
      selected = str_ieq(name, want);
      return true;
    }
    if (!selected) return true;
    char* value = split_line(line);
    // The first matching key in a selected section wins, since the walk then stops.
    if (!value || !str_ieq(line, key)) return true;
    std::snprintf(out, capacity, "%s", hux_bind_trim(value));
    found = true;
    return false;
  });
  // An empty value returns 0 even when the key was found.
  return readable && found && out[0] ? 1 : 0;
}

bool hux_bind_snes_controller_set(const char* guid, const char* key, const char* value) {
  char section[kSectionNameMax + 1];
  // Unlike the reader, a section name that would be truncated is refused rather than written.
  if (!guid || !*guid || std::snprintf(section, sizeof section, "Controller.%s", guid) >= int(sizeof section))
    return false;
  return hux_bind_config_set(section, key, value);
}
