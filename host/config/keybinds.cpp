/*
 * Keeps a global table of SDL scancodes for each player and button, reads and writes it as the
 * text file keybinds.ini, and turns SDL's keyboard state into SNES pad words. keybinds_init
 * chooses the path, installs the defaults and then parses the file. A missing file gets a default
 * one written; an unreadable one is left as it is. Parsing tracks the current [playerN] section
 * and resolves each button's value through SDL key names or short aliases. Writing always emits
 * players 1 and 2, and emits players 3-8 only when their section was read or they hold a key.
 */
#include "host/config/keybinds.h"

#include <SDL.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/host_log.h"
#include "base/text_util.h"

KeyBindings g_keybinds;

namespace {

// These three tables share the KeybindButton index: entry 0 is "a", pad bit 8 (A), default key X.
const char* const kButtonNames[kKbButtonCount] = {"a",     "b",      "x",  "y",    "l",    "r",
                                                  "start", "select", "up", "down", "left", "right"};
// SNES pad bit of each button: 0 B, 1 Y, 2 Select, 3 Start, 4 Up, 5 Down,
// 6 Left, 7 Right, 8 A, 9 X, 10 L, 11 R.
const uint8_t kButtonPadBit[kKbButtonCount] = {8, 0, 9, 1, 10, 11, 3, 2, 4, 5, 6, 7};
// Players 1 and 2 share the same keys: only a player whose input source is
// the keyboard reads them.
const int32_t kDefaultKeys[kKbButtonCount] = {
    SDL_SCANCODE_X,      SDL_SCANCODE_Z,      SDL_SCANCODE_S,  SDL_SCANCODE_A,    SDL_SCANCODE_C,
    SDL_SCANCODE_V,      SDL_SCANCODE_RETURN, SDL_SCANCODE_RSHIFT, SDL_SCANCODE_UP, SDL_SCANCODE_DOWN,
    SDL_SCANCODE_LEFT,   SDL_SCANCODE_RIGHT,
};
constexpr size_t kMaxLine = 255;  // characters per line; the rest of a longer line is ignored

const char kHeader[] =
    "# SNES Controller Keybinds\n"
    "# Edit values to customize. Restart the game to apply.\n"
    "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
    "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
    "# Backspace, Escape, Backslash. Use \"None\" to leave a button unbound.\n"
    "#\n"
    "# Both players default to the same keys. Only a player whose Input\n"
    "# source is Keyboard reads them, so this is not a conflict unless you\n"
    "# put BOTH players on the keyboard -- rebind one if you do.\n"
    "\n";

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// All eight rows are zeroed first, so players 3-8 start unbound. extra_players_seen is cleared so
// that the read which follows rebuilds it.
void set_defaults(void) {
  std::memset(g_keybinds.scancode, 0, sizeof g_keybinds.scancode);
  std::memcpy(g_keybinds.scancode[0], kDefaultKeys, sizeof kDefaultKeys);
  std::memcpy(g_keybinds.scancode[1], kDefaultKeys, sizeof kDefaultKeys);
  g_keybinds.extra_players_seen = 0;
}

// The record a section line selects (0-based), or -1.
int section_player(char* line) {
  // Text after ']' is cut off, so "[player5] x" is read as "player5". That sets bit 2 (5-3) and
  // returns record 4. Names like "player9", "player10" or "Player1" return -1, and their keys are
  // skipped.
  char* name = line + 1;
  if (char* close = std::strchr(name, ']')) *close = '\0';
  if (!std::strcmp(name, "player1")) return 0;
  if (!std::strcmp(name, "player2")) return 1;
  const char* digit = str_after_prefix(name, "player");
  if (digit && digit[0] >= '3' && digit[0] <= '8' && !digit[1]) {
    g_keybinds.extra_players_seen |= 1u << (digit[0] - '3');
    return digit[0] - '1';
  }
  return -1;
}

void parse_text(char* text) {
  int player = -1;
  // Splits the buffer in place at each newline; cursor becomes null after the last line.
  for (char* cursor = text; cursor;) {
    char* line = cursor;
    char* lf = std::strchr(line, '\n');
    cursor = lf ? lf + 1 : nullptr;
    if (lf) *lf = '\0';
    // A line is cut at kMaxLine characters before trimming, so an over-long value is truncated
    // rather than rejected.
    if (std::strlen(line) > kMaxLine) line[kMaxLine] = '\0';
    keybinds_trim(line);
    if (!*line || *line == '#' || *line == ';') continue;
    if (*line == '[') {
      player = section_player(line);
      continue;
    }
    char* eq = std::strchr(line, '=');
    // Lines without '=' and keys before any recognised section are ignored.
    if (!eq || player < 0) continue;
    *eq = '\0';
    char* value = eq + 1;
    keybinds_trim(line);
    keybinds_trim(value);
    // Only the key name is lower-cased, so "Start" matches "start"; the value goes to the name
    // lookup as written.
    for (char* c = line; *c; ++c) *c = char(std::tolower(static_cast<unsigned char>(*c)));
    for (int b = 0; b < kKbButtonCount; ++b) {
      // A name that resolves to nothing stores 0, which unbinds the button instead of keeping its
      // previous key.
      if (!std::strcmp(line, kButtonNames[b])) g_keybinds.scancode[player][b] = keybinds_key_from_name(value);
    }
  }
}

void append_player(ByteBuffer* out, int player) {
  char line[96];
  std::snprintf(line, sizeof line, "[player%d]\n", player + 1);
  buf_append(out, line, std::strlen(line));
  for (int b = 0; b < kKbButtonCount; ++b) {
    const char* name = keybinds_key_name(g_keybinds.scancode[player][b]);
    // Names are padded to 7 columns so the '=' signs line up. An unbound key, whose name is empty,
    // is written as "None".
    std::snprintf(line, sizeof line, "%-7s = %s\n", kButtonNames[b], *name ? name : "None");
    buf_append(out, line, std::strlen(line));
  }
  buf_append(out, "\n", 1);
}

bool player_has_keys(int player) {
  for (int b = 0; b < kKbButtonCount; ++b) {
    if (g_keybinds.scancode[player][b]) return true;
  }
  return false;
}

}  // namespace

void keybinds_trim(char* text) {
  size_t n = std::strlen(text);
  while (n && is_space(text[n - 1])) text[--n] = '\0';
  size_t lead = 0;
  while (is_space(text[lead])) ++lead;
  if (lead) std::memmove(text, text + lead, n - lead + 1);
}

const char* keybinds_key_name(int32_t scancode) {
  // Zero and out-of-range codes return "" without calling SDL.
  if (scancode <= 0 || scancode >= SDL_NUM_SCANCODES) return "";
  const char* name = SDL_GetScancodeName(SDL_Scancode(scancode));
  return name ? name : "";
}

int32_t keybinds_key_from_name(const char* name) {
  if (!name || !*name) return 0;
  const SDL_Scancode sc = SDL_GetScancodeFromName(name);
  // SDL's own names are tried first; the aliases are only a fallback.
  if (sc != SDL_SCANCODE_UNKNOWN) return sc;
  static const struct {
    const char* alias;
    int32_t scancode;
  } kAliases[] = {
      {"enter", SDL_SCANCODE_RETURN},   {"return", SDL_SCANCODE_RETURN}, {"tab", SDL_SCANCODE_TAB},
      {"space", SDL_SCANCODE_SPACE},    {"lshift", SDL_SCANCODE_LSHIFT}, {"rshift", SDL_SCANCODE_RSHIFT},
      {"lctrl", SDL_SCANCODE_LCTRL},    {"rctrl", SDL_SCANCODE_RCTRL},   {"backslash", SDL_SCANCODE_BACKSLASH},
      {"escape", SDL_SCANCODE_ESCAPE},  {"esc", SDL_SCANCODE_ESCAPE},    {"backspace", SDL_SCANCODE_BACKSPACE},
  };
  char lower[32];
  size_t n = 0;
  // The name is lower-cased into at most 31 characters, so a longer name is truncated before the
  // alias comparison.
  for (; name[n] && n < sizeof lower - 1; ++n) lower[n] = char(std::tolower(static_cast<unsigned char>(name[n])));
  lower[n] = '\0';
  for (const auto& a : kAliases) {
    if (!std::strcmp(lower, a.alias)) return a.scancode;
  }
  return 0;
}

namespace {

FileReadStatus load_file(const char* path) {
  FileReadStatus status;
  char* text = read_text_file(path, nullptr, &status);
  if (!text) return status;
  parse_text(text);
  std::free(text);
  host_say(stdout, "[Keybinds] Loaded %s\n", path);
  return status;
}

}  // namespace

// The status is discarded, so here a missing file neither writes a file nor warns.
void keybinds_read(const char* path) { (void)load_file(path); }

void keybinds_write(const char* path) {
  ByteBuffer out{};
  // sizeof - 1 leaves out the array's terminating NUL.
  buf_append(&out, kHeader, sizeof kHeader - 1);
  append_player(&out, 0);
  append_player(&out, 1);
  // Bit p-2 is the player numbered p+1, since bit 0 is player 3.
  for (int p = 2; p < kKeybindPlayers; ++p) {
    if ((g_keybinds.extra_players_seen & (1u << (p - 2))) || player_has_keys(p)) append_player(&out, p);
  }
  if (write_file_replace(path, out.data, size_t(out.size))) host_say(stdout, "[Keybinds] Wrote %s\n", path);
  else host_say(stderr, "Warning: could not write %s; the controller keys stay the defaults\n", path);
  std::free(out.data);
}

void keybinds_path_for(const char* program_path, char* out, size_t size) {
  if (!out || !size) return;
  size_t folder = 0;
  for (size_t i = 0; program_path && program_path[i]; ++i) {
    if (program_path[i] == '/' || program_path[i] == '\\') folder = i + 1;
  }
  // The folder is kept only when it plus 14 bytes fits both the table's path and out; otherwise
  // the bare name is used. For example, "/opt/game/run" gives folder=10 and
  // "/opt/game/keybinds.ini".
  if (folder == 0 || folder + 14 > sizeof g_keybinds.path || folder + 14 > size) {
    std::snprintf(out, size, "keybinds.ini");
  } else {
    std::snprintf(out, size, "%.*skeybinds.ini", int(folder), program_path);
  }
}

void keybinds_init(const char* program_path) {
  keybinds_path_for(program_path, g_keybinds.path, sizeof g_keybinds.path);
  set_defaults();

  const FileReadStatus status = load_file(g_keybinds.path);
  if (status == kFileReadMissing) {
    keybinds_write(g_keybinds.path);
  } else if (status == kFileReadFailed) {
    // Never replace a file the player may have edited just because it could
    // not be read this time.
    host_say(stderr, "Warning: unable to read %s; using the default keys and leaving the file as it was\n",
             g_keybinds.path);
  }
}

uint16_t keybinds_pad_word(const uint8_t* keyboard_state, int player) {
  if (!keyboard_state) return 0;
  // Players 2-8 map to records 1-7. Player 1, 0 and any other number all read record 0, so player
  // 3 reads record 2.
  const int record = (player >= 2 && player <= kKeybindPlayers) ? player - 1 : 0;
  uint16_t word = 0;
  for (int b = 0; b < kKbButtonCount; ++b) {
    const int32_t sc = g_keybinds.scancode[record][b];
    // The range check guards the index into keyboard_state. For example, holding A's key (b=0)
    // sets bit 8, giving 0x0100.
    if (sc > 0 && sc < SDL_NUM_SCANCODES && keyboard_state[sc]) word |= uint16_t(1u << kButtonPadBit[b]);
  }
  return word;
}
