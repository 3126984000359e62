/*
 * Keeps two in-memory tables of keyboard scancodes, one per player, and moves them to and from
 * keybinds.ini. classify reads a line by the game's rules; parse_text uses it to fill only rows
 * under [player1] or [player2]. Writing re-reads the file and passes its bytes through merge_text,
 * which rewrites those rows in place from the tables and adds missing rows and sections, then
 * replaces the file. The tables and the current path are process globals shared by get, set,
 * reset, load and save.
 */
#include "launcher/bindings/keybinds_file.h"

#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "base/host_log.h"
#include "base/text_util.h"
#include "host/config/keybinds.h"

namespace {

// classify copies at most this many characters of a line and drops the rest before trimming.
constexpr size_t kMaxLine = 255;  // characters per line the game reads; the rest is ignored
constexpr int kPlayers = 2;

// Row index order; kDefaults and every table use it, with l3 and r3 left unbound (0).
const char* const kRowNames[kKeybindRows] = {"a",  "b",    "x",    "y",     "l",  "r",  "start", "select",
                                             "up", "down", "left", "right", "l2", "r2", "l3",    "r3"};
const int32_t kDefaults[kKeybindRows] = {
    SDL_SCANCODE_X,  SDL_SCANCODE_Z,    SDL_SCANCODE_S,    SDL_SCANCODE_A,     SDL_SCANCODE_C,
    SDL_SCANCODE_V,  SDL_SCANCODE_RETURN, SDL_SCANCODE_RSHIFT, SDL_SCANCODE_UP, SDL_SCANCODE_DOWN,
    SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT, SDL_SCANCODE_Q,  SDL_SCANCODE_E,     0,
    0,
};

// Written only when creating a file; an existing file keeps its own text.
const char kHeader[] =
    "# Controller Keybinds\n"
    "# Edit values to customize. Restart the game to apply.\n"
    "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
    "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
    "# Backspace, Escape, Backslash. Use \"None\" to leave a button unbound.\n"
    "#\n"
    "# l2/r2/l3/r3 are only used by systems with a deeper button set than\n"
    "# SNES (e.g. PSX L2/R2 shoulders, L3/R3 stick clicks); harmless if unused.\n"
    "#\n"
    "# Both players default to the same keys. Only a player whose Input\n"
    "# source is Keyboard reads them, so this is not a conflict unless you\n"
    "# put BOTH players on the keyboard -- rebind one if you do.\n"
    "\n";

struct KeyTables {
  int32_t keys[kPlayers][kKeybindRows];
  char path[kKeybindsPathSize];
};

KeyTables make_defaults(void) {
  KeyTables t{};
  for (auto& player : t.keys) std::memcpy(player, kDefaults, sizeof kDefaults);
  std::snprintf(t.path, sizeof t.path, "keybinds.ini");
  return t;
}

// Both tables start with the defaults and the path with the bare file name.
KeyTables g_tables = make_defaults();

// Example: players 0, 1 and 3 all use table 0; only 2 uses table 1.
int table_of(int player) { return player == 2 ? 1 : 0; }

// ---- One line as the game reads it -------------------------------------------------------

enum LineKind { kLineOther, kLineSection, kLineRow };

struct Line {
  LineKind kind;
  int player;  // a section line: 0 player1, 1 player2, -1 any other
  int row;     // a row line
  char value[kMaxLine + 1];
};

Line classify(std::string_view raw) {
  Line l{kLineOther, -1, -1, {}};
  char text[kMaxLine + 1];
  const size_t n = std::min(raw.size(), kMaxLine);
  std::memcpy(text, raw.data(), n);
  text[n] = '\0';
  keybinds_trim(text);
  if (!text[0] || text[0] == '#' || text[0] == ';') return l;
  if (text[0] == '[') {
    char* name = text + 1;
    if (char* close = std::strchr(name, ']')) *close = '\0';
    l.kind = kLineSection;
    // Names compare exactly, so "[Player1]" is a section of no player and the rows under it are
    // ignored.
    l.player = !std::strcmp(name, "player1") ? 0 : !std::strcmp(name, "player2") ? 1 : -1;
    return l;
  }
  char* eq = std::strchr(text, '=');
  if (!eq) return l;
  *eq = '\0';
  // The key is trimmed again after the "=" cut: "  Start = Return" gives row 6 with value
  // "Return".
  keybinds_trim(text);
  for (char* c = text; *c; ++c) *c = char(std::tolower(static_cast<unsigned char>(*c)));
  for (int r = 0; r < kKeybindRows; r++) {
    if (std::strcmp(text, kRowNames[r]) != 0) continue;
    l.kind = kLineRow;
    l.row = r;
    // A key that is not a row name leaves the line as kLineOther.
    std::snprintf(l.value, sizeof l.value, "%s", eq + 1);
    keybinds_trim(l.value);
    break;
  }
  return l;
}

std::vector<std::string_view> split_lines(const char* text, size_t size) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t i = 0; i < size; i++) {
    if (text[i] != '\n') continue;
    // CRs stay in the views; classify's trim removes them.
    lines.emplace_back(text + start, i - start);
    start = i + 1;
  }
  // Trailing text without LF is still a line, and a final LF makes no empty one.
  if (start < size) lines.emplace_back(text + start, size - start);
  return lines;
}

bool blank(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r'; });
}

std::string row_line(int table, int row) {
  const int32_t code = g_tables.keys[table][row];
  // Codes outside 1 .. SDL_NUM_SCANCODES-1, and scancodes SDL has no name for, are written as
  // "None".
  const char* name = code > 0 && code < SDL_NUM_SCANCODES ? SDL_GetScancodeName(SDL_Scancode(code)) : "";
  char line[96];
  // The row name is padded to seven columns, e.g. "a       = X".
  std::snprintf(line, sizeof line, "%-7s = %s", kRowNames[row], name && *name ? name : "None");
  return line;
}

void append_section(std::vector<std::string>& out, int table) {
  out.push_back(table == 0 ? "[player1]" : "[player2]");
  for (int r = 0; r < kKeybindRows; r++) out.push_back(row_line(table, r));
  // A blank line follows each appended section.
  out.emplace_back();
}

}  // namespace

const char* hux_keybinds_row_name(int row) { return row >= 0 && row < kKeybindRows ? kRowNames[row] : nullptr; }

int32_t hux_keybinds_default(int row) { return row >= 0 && row < kKeybindRows ? kDefaults[row] : 0; }

const char* hux_keybinds_path(void) { return g_tables.path; }

void hux_keybinds_parse_text(const char* text, size_t size) {
  // Starts at -1 so rows before any section are ignored.
  int player = -1;
  // The game reads the file as one C string: a NUL byte ends it.
  if (text) size = strnlen(text, size);
  for (std::string_view raw : split_lines(text ? text : "", text ? size : 0)) {
    const Line l = classify(raw);
    // Any other section resets player to -1, so its rows do not touch the tables.
    if (l.kind == kLineSection) player = l.player;
    else if (l.kind == kLineRow && player >= 0) g_tables.keys[player][l.row] = keybinds_key_from_name(l.value);
  }
}

void hux_keybinds_read(const char* path) {
  if (!path || !*path) return;
  uint64_t size = 0;
  FileReadStatus status;
  char* text = read_text_file(path, &size, &status);
  // The read status is not checked; an unreadable file leaves the tables as they are.
  if (!text) return;
  hux_keybinds_parse_text(text, size_t(size));
  std::free(text);
  host_say(stdout, "[Keybinds] Loaded %s\n", path);
}

std::string hux_keybinds_merge_text(const char* old_text, size_t old_size) {
  std::vector<std::string> out;
  // No old file: the header and both sections, built only from the tables.
  if (!old_text) {
    std::string text(kHeader);
    std::vector<std::string> sections;
    append_section(sections, 0);
    append_section(sections, 1);
    for (const std::string& line : sections) text += line + "\n";
    return text;
  }
  bool seen[kPlayers] = {};
  bool written[kPlayers][kKeybindRows] = {};
  long anchor[kPlayers] = {-1, -1};  // the last non-blank line of each player's first section
  int player = -1;
  int first = -1;  // the player whose first section this is, -1 otherwise
  for (std::string_view raw : split_lines(old_text, old_size)) {
    // The line is cut at its first NUL, as the game reads it.
    const Line l = classify(raw.substr(0, raw.find('\0')));
    if (l.kind == kLineSection) {
      player = l.player;
      // Only a player's first section becomes an anchor; rows in a repeated section are still
      // rewritten.
      first = player >= 0 && !seen[player] ? player : -1;
      if (first >= 0) seen[first] = true;
      out.emplace_back(raw);
    } else if (l.kind == kLineRow && player >= 0) {
      // The row is rewritten from the table whatever its old value, and each duplicate row is
      // rewritten too.
      out.push_back(row_line(player, l.row));
      written[player][l.row] = true;
    } else {
      out.emplace_back(raw);
      // Blank lines do not move the anchor, so added rows go before a section's trailing blank
      // lines.
      if (blank(raw)) continue;
    }
    // A section header also sets the anchor, so an empty section takes its rows right after the
    // header.
    if (first >= 0) anchor[first] = long(out.size()) - 1;
  }
  // Rows no section named go after the last line of the player's first
  // section; the later section first, so the earlier anchor stays valid.
  const int order[kPlayers] = {anchor[0] > anchor[1] ? 0 : 1, anchor[0] > anchor[1] ? 1 : 0};
  for (int table : order) {
    if (!seen[table]) continue;
    std::vector<std::string> missing;
    for (int r = 0; r < kKeybindRows; r++)
      if (!written[table][r]) missing.push_back(row_line(table, r));
    // Example: anchors 3 and 10 insert at 11 first, then at 4, so the earlier index still points
    // at the right place.
    out.insert(out.begin() + anchor[table] + 1, missing.begin(), missing.end());
  }
  for (int table = 0; table < kPlayers; table++) {
    if (seen[table]) continue;
    // A blank separator is added only when the file does not already end with a blank line.
    if (!out.empty() && !blank(out.back())) out.emplace_back();
    append_section(out, table);
  }
  std::string text;
  for (const std::string& line : out) text += line + "\n";
  return text;
}

bool hux_keybinds_write(const char* path) {
  if (!path || !*path) return false;
  uint64_t size = 0;
  FileReadStatus status = kFileReadOk;
  char* old_text = read_text_file(path, &size, &status);
  if (!old_text && status != kFileReadMissing) return false;  // never rebuild a file we could not read
  // A missing file passes null, which merge_text turns into a new file.
  const std::string text = hux_keybinds_merge_text(old_text, old_text ? size_t(size) : 0);
  std::free(old_text);
  if (!write_file_replace(path, text.data(), text.size())) return false;
  host_say(stdout, "[Keybinds] Wrote %s\n", path);
  return true;
}

// Saves to the path the last load chose, or "keybinds.ini" before any load.
bool hux_keybinds_save(void) { return hux_keybinds_write(g_tables.path); }

void hux_keybinds_load(const char* reference) {
  size_t folder = 0;
  // Tracks the end of the last "/" or "\": "/games/snes/rom.sfc" gives "/games/snes/keybinds.ini".
  for (size_t i = 0; reference && reference[i]; i++)
    if (reference[i] == '/' || reference[i] == '\\') folder = i + 1;
  // Without a separator, or when the folder is too long for the buffer, the working folder is
  // used.
  if (folder && folder + 14 < sizeof g_tables.path)
    std::snprintf(g_tables.path, sizeof g_tables.path, "%.*skeybinds.ini", int(folder), reference);
  else
    std::snprintf(g_tables.path, sizeof g_tables.path, "keybinds.ini");
  uint64_t size = 0;
  FileReadStatus status = kFileReadOk;
  char* text = read_text_file(g_tables.path, &size, &status);
  if (text) {
    hux_keybinds_parse_text(text, size_t(size));
    std::free(text);
    host_say(stdout, "[Keybinds] Loaded %s\n", g_tables.path);
  } else if (status == kFileReadMissing) {
    // Only a missing file is created, from the current tables; any other read failure leaves both
    // file and tables alone.
    hux_keybinds_write(g_tables.path);
  }
}

int32_t hux_keybinds_get(int player, int row) {
  // Out-of-range rows give 0 (unbound) instead of indexing past the table.
  return row >= 0 && row < kKeybindRows ? g_tables.keys[table_of(player)][row] : 0;
}

void hux_keybinds_set(int player, int row, int32_t code) {
  if (row >= 0 && row < kKeybindRows) g_tables.keys[table_of(player)][row] = code;
}

void hux_keybinds_reset_player(int player) {
  // Copies all 16 defaults over the player's table.
  std::memcpy(g_tables.keys[table_of(player)], kDefaults, sizeof kDefaults);
}
