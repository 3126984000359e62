// keybinds.ini of the SNES and GBA kinds (and every console kind without a
// key file of its own): the keyboard keys of players 1 and 2, 16 rows each,
// as SDL scancodes (0 unbound). It is the same file the game reads when it
// starts (host/config/keybinds.h); the two share it by its format alone, each
// reading what it knows.
//
// Reading follows the game's rules exactly: lines of at most 255 characters,
// trimmed, "#" and ";" lines skipped, sections "player1" and "player2"
// exactly, row names case-folded, values through the game's own key-name
// routine. Writing never rebuilds a file that exists: only the row lines of
// the [player1] and [player2] sections are rewritten in place (missing rows
// and sections are added), so the game's sections for players 3 to 8, the
// comments and every other line stay as they were. The file is replaced
// through a temporary sibling. UI thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

constexpr int kKeybindRows = 16;  // a b x y l r start select up down left right l2 r2 l3 r3
constexpr size_t kKeybindsPathSize = 512;

// The file's name of a row ("a" ... "r3"), null outside 0..15.
const char* hux_keybinds_row_name(int row);

// The file is "keybinds.ini" in the folder of `reference` (a path holding
// "/" or "\"), else "keybinds.ini" in the working folder. Reads it, or
// creates it from the tables when it does not exist; a file that exists but
// cannot be read is left alone.
void hux_keybinds_load(const char* reference);
// The current file ("keybinds.ini" before any load).
const char* hux_keybinds_path(void);
// Reads a file into the tables; an unreadable file leaves them as they are.
void hux_keybinds_read(const char* path);
// Writes the two tables into the file (see above). False when nothing was
// written: the file exists but cannot be read, or cannot be replaced.
bool hux_keybinds_write(const char* path);
bool hux_keybinds_save(void);  // to the current file

// Player 2 is the second table, any other player the first.
int32_t hux_keybinds_get(int player, int row);  // 0 for a row outside 0..15
void hux_keybinds_set(int player, int row, int32_t code);
void hux_keybinds_reset_player(int player);  // the 16 defaults
int32_t hux_keybinds_default(int row);

// The file text that writing produces from an old file's bytes (null with
// size 0: no file).
std::string hux_keybinds_merge_text(const char* old_text, size_t old_size);
// Reads a file's text into the tables.
void hux_keybinds_parse_text(const char* text, size_t size);
