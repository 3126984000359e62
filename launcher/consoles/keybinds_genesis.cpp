/*
 * Keeps key and pad bindings for four players, twelve buttons each, and syncs them with the
 * [input.p1]..[input.p4] sections of an INI file shared with other settings. The first getter or
 * setter loads defaults for every player, then the file's "key." and "pad." lines in those
 * sections. Each setter updates one binding and then rewrites that player's section in place
 * through write_player, which re-reads the file so every line outside the player's own survives.
 * Keys are stored as scancodes and pad bindings as kind, index and direction.
 */
#include "launcher/consoles/keybinds_genesis.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/bindings/bind_files.h"

namespace {

// Lines longer than this are ignored by the INI walk.
constexpr size_t kMaxLine = 511;
const char* const kButtonNames[kGenesisButtons] = {"Up", "Down",  "Left", "Right", "A", "B",
                                                   "C",  "Start", "X",    "Y",     "Z", "Mode"};
// Scancodes: Up Down Left Right Z X C Return A S D Backspace for player 1,
// I K J L N M comma Right-Shift U O P slash for player 2.
const int32_t kDefaultKeys[2][kGenesisButtons] = {
    {82, 81, 80, 79, 29, 27, 6, 40, 4, 22, 7, 42},
    {12, 14, 13, 15, 17, 16, 54, 229, 24, 18, 19, 56},
};
// SDL gamepad buttons: d-pad 11-14, B 1, A 0, X 2, Start 6, Y 3, shoulders 9/10, Back 4.
const int32_t kDefaultPadButtons[kGenesisButtons] = {11, 12, 13, 14, 1, 0, 2, 6, 3, 9, 10, 4};

struct GenesisInput {
  int32_t keys[kGenesisPlayers][kGenesisButtons];
  GenesisPadBinding pads[kGenesisPlayers][kGenesisButtons];
  bool loaded;
};
GenesisInput g_gen;

void ensure_loaded(const char* path) {
  if (!g_gen.loaded) hux_keybinds_genesis_load(path);
}

bool in_range(int player, int button) {
  return player >= 0 && player < kGenesisPlayers && button >= 0 && button < kGenesisButtons;
}

// Player 0 gives "[input.p1]"; used both to match sections when reading and as the header when
// writing.
std::string section_line(int player) { return "[input.p" + std::to_string(player + 1) + "]"; }

// The digits at the start of `text` as a number when they end at `stop` or
// at the end of the text.
bool leading_number(const char* text, char stop, int32_t* out) {
  // Example: "3:-" with stop ':' parses "3", and "12" with no colon parses the whole text;
  // negative numbers return false.
  const char* end = std::strchr(text, stop);
  const std::string digits = end ? std::string(text, size_t(end - text)) : std::string(text);
  return hux_bind_parse_int(digits.c_str(), out) && *out >= 0;
}

// Any value it does not recognise leaves the binding as none, so a bad line clears the default
// rather than keeping it. Example: "axis:3:-" gives axis 3 with direction -1, while "axis:3" gives
// +1 because the last colon is then the one after "axis", followed by a digit.
void read_pad(GenesisPadBinding* pad, const char* value) {
  *pad = {kGenesisPadNone, 0, 0};
  int32_t n = 0;
  if (std::strncmp(value, "button:", 7) == 0) {
    if (hux_bind_parse_int(value + 7, &n) && n >= 0) *pad = {kGenesisPadButton, n, 0};
  } else if (std::strncmp(value, "axis:", 5) == 0 && leading_number(value + 5, ':', &n)) {
    const char* last = std::strrchr(value, ':');
    *pad = {kGenesisPadAxis, n, last[1] == '-' ? -1 : 1};
  }
}

void read_lines(std::vector<std::string>& lines) {
  // -1 means the current section is no player section, so keys before any header or in other
  // sections are ignored.
  int player = -1;
  hux_bind_walk_ini(
      lines, kMaxLine, true,
      [&](const char* name) {
        // Reset on every header so a player's keys stop at the next section.
        player = -1;
        for (int p = 0; p < kGenesisPlayers; p++)
          if (section_line(p) == "[" + std::string(name) + "]") player = p;
      },
      [&](char* key, char* value) {
        if (player < 0) return;
        int32_t code = 0;
        if (std::strncmp(key, "key.", 4) == 0) {
          const int b = hux_keybinds_genesis_button_index(key + 4);
          // Unknown button names and out-of-range or unparsable codes keep the current key.
          if (b >= 0 && hux_bind_parse_int(value, &code) && code >= 0 && code < kHuxKeyCodeLimit)
            g_gen.keys[player][b] = code;
        } else if (std::strncmp(key, "pad.", 4) == 0) {
          const int b = hux_keybinds_genesis_button_index(key + 4);
          if (b >= 0) read_pad(&g_gen.pads[player][b], value);
        }
      });
}

std::string key_line(int player, int b) {
  return std::string("key.") + kButtonNames[b] + " = " + std::to_string(g_gen.keys[player][b]);
}

std::string pad_line(int player, int b) {
  const GenesisPadBinding& pad = g_gen.pads[player][b];
  std::string value = "none";
  if (pad.kind == kGenesisPadButton) value = "button:" + std::to_string(pad.index);
  // Written as "axis:<n>:-" or "axis:<n>:+", the form read_pad reads back.
  if (pad.kind == kGenesisPadAxis) value = "axis:" + std::to_string(pad.index) + (pad.direction < 0 ? ":-" : ":+");
  return std::string("pad.") + kButtonNames[b] + " = " + value;
}

bool is_blank(const std::string& line) { return line.find_first_not_of(" \t") == std::string::npos; }

}  // namespace

int hux_keybinds_genesis_button_index(const char* name) {
  for (int b = 0; name && b < kGenesisButtons; b++)
    if (std::strcmp(name, kButtonNames[b]) == 0) return b;
  return -1;
}

const char* hux_keybinds_genesis_button_name(int button) {
  return button >= 0 && button < kGenesisButtons ? kButtonNames[button] : "";
}

char* hux_keybinds_genesis_trim(char* text) {
  while (*text == ' ' || *text == '\t') text++;
  size_t n = std::strlen(text);
  while (n && (text[n - 1] == ' ' || text[n - 1] == '\t' || text[n - 1] == '\r' || text[n - 1] == '\n'))
    text[--n] = '\0';
  return text;
}

void hux_keybinds_genesis_defaults(int player) {
  if (player < 0 || player >= kGenesisPlayers) return;
  for (int b = 0; b < kGenesisButtons; b++) {
    // Players 3 and 4 start with key 0; every player gets the same default pad buttons.
    g_gen.keys[player][b] = player < 2 ? kDefaultKeys[player][b] : 0;
    g_gen.pads[player][b] = {kGenesisPadButton, kDefaultPadButtons[b], 0};
  }
}

void hux_keybinds_genesis_read(const char* path) {
  std::vector<std::string> lines;
  // A missing or unreadable file leaves the table unchanged.
  if (hux_bind_read_lines(path, &lines) == kBindFileRead) read_lines(lines);
}

void hux_keybinds_genesis_load(const char* path) {
  for (int p = 0; p < kGenesisPlayers; p++) hux_keybinds_genesis_defaults(p);
  hux_keybinds_genesis_read(path);
  g_gen.loaded = true;
}

int32_t hux_keybinds_genesis_get_key(const char* path, int player, int button) {
  ensure_loaded(path);
  return in_range(player, button) ? g_gen.keys[player][button] : 0;
}

void hux_keybinds_genesis_get_pad(const char* path, int player, int button, int32_t* kind, int32_t* index,
                                  int32_t* direction) {
  ensure_loaded(path);
  // Out-of-range requests report kind 0 (none) with index and direction 0.
  const GenesisPadBinding pad = in_range(player, button) ? g_gen.pads[player][button] : GenesisPadBinding{0, 0, 0};
  if (kind) *kind = pad.kind;
  if (index) *index = pad.index;
  if (direction) *direction = pad.direction;
}

void hux_keybinds_genesis_set_key(const char* path, int player, int button, int32_t scancode) {
  ensure_loaded(path);
  // Scancodes outside 0..kHuxKeyCodeLimit-1 return without writing.
  if (!in_range(player, button) || scancode < 0 || scancode >= kHuxKeyCodeLimit) return;
  g_gen.keys[player][button] = scancode;
  hux_keybinds_genesis_write_player(path, player);
}

void hux_keybinds_genesis_set_pad(const char* path, int player, int button, int32_t kind, int32_t index,
                                  int32_t direction) {
  ensure_loaded(path);
  if (!in_range(player, button) || kind < kGenesisPadNone || kind > kGenesisPadAxis) return;
  // The index is zeroed for none and the direction forced to +1 or -1 for an axis and 0 otherwise,
  // so pad_line and read_pad see one form of each binding.
  g_gen.pads[player][button] = {kind, kind == kGenesisPadNone ? 0 : index,
                                kind == kGenesisPadAxis ? (direction < 0 ? -1 : 1) : 0};
  hux_keybinds_genesis_write_player(path, player);
}

void hux_keybinds_genesis_reset_player(const char* path, int player) {
  ensure_loaded(path);
  if (player < 0 || player >= kGenesisPlayers) return;
  hux_keybinds_genesis_defaults(player);
  hux_keybinds_genesis_write_player(path, player);
}

void hux_keybinds_genesis_write_player(const char* path, int player) {
  if (player < 0 || player >= kGenesisPlayers) return;
  std::vector<std::string> lines;
  if (hux_bind_read_lines(path, &lines) == kBindFileFailed) return;  // never replace what we could not read
  std::vector<std::string> mine;
  // mine holds the 12 key lines then the 12 pad lines, so index i in the loop below maps to
  // mine[i].
  for (int b = 0; b < kGenesisButtons; b++) mine.push_back(key_line(player, b));
  for (int b = 0; b < kGenesisButtons; b++) mine.push_back(pad_line(player, b));

  const std::string header = section_line(player);
  size_t start = lines.size();
  // Finds the first line whose text after leading blanks starts with the header; trailing text
  // after the header is allowed.
  for (size_t i = 0; i < lines.size() && start == lines.size(); i++) {
    const size_t p = lines[i].find_first_not_of(" \t");
    if (p != std::string::npos && lines[i].compare(p, header.size(), header) == 0) start = i;
  }
  if (start == lines.size()) {
    // Adds a blank line before the new section unless the file is empty or already ends with one.
    if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
    lines.push_back(header);
    lines.insert(lines.end(), mine.begin(), mine.end());
    (void)hux_bind_write_lines(path, lines);
    return;
  }
  // Recomputed on each use because inserts below grow the section; the section ends at the next
  // line starting with '[' after blanks, or at the end of the file.
  auto section_end = [&] {
    size_t e = start + 1;
    while (e < lines.size()) {
      const size_t p = lines[e].find_first_not_of(" \t");
      if (p != std::string::npos && lines[e][p] == '[') break;
      e++;
    }
    return e;
  };
  for (int i = 0; i < 2 * kGenesisButtons; i++) {
    const std::string key =
        (i < kGenesisButtons ? std::string("key.") : std::string("pad.")) + kButtonNames[i % kGenesisButtons];
    const int at = hux_bind_find_key_line(lines, start + 1, section_end(), key);
    if (at >= 0) {
      lines[size_t(at)] = mine[size_t(i)];
      continue;
    }
    // A missing line goes after the section's last non-blank line, so blank lines before the next
    // section stay after it and successive inserts keep the key-then-pad order.
    size_t last = start;
    for (size_t j = start + 1; j < section_end(); j++)
      if (!is_blank(lines[j])) last = j;
    lines.insert(lines.begin() + long(last) + 1, mine[size_t(i)]);
  }
  (void)hux_bind_write_lines(path, lines);
}
