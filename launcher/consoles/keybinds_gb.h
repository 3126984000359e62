// The Game Boy key preferences: lines "keyboard.<action>.<slot>" of the Game
// Boy runtime's "runtime_prefs.ini", two key slots per action, one key per
// slot at most once in the table. The launcher rewrites only its own sixteen
// lines and keeps every other line of the file.
//
// One process-wide table, read once. UI thread only.
#pragma once
#include <cstdint>

constexpr int kGbActions = 8;  // up down left right a b start select
constexpr int kGbSlots = 2;

const char* hux_keybinds_gb_action_name(int action);

// Defaults, the file when a path is given, then the repeat cleaning.
void hux_keybinds_gb_load(const char* path);
int32_t hux_keybinds_gb_get(const char* path, int action, int slot);
// Stores a key (0..511; mouse codes are not stored), clears it from every
// other slot and writes the file when a path is given.
void hux_keybinds_gb_set(const char* path, int action, int slot, int32_t code);
void hux_keybinds_gb_reset(const char* path);
void hux_keybinds_gb_read(const char* path);
void hux_keybinds_gb_write(const char* path);
// Leaves each key on one slot: a key chosen over a default, slot 0 over
// slot 1, an earlier action over a later one.
void hux_keybinds_gb_dedupe(void);
void hux_keybinds_gb_clear_key_elsewhere(int32_t code, int action, int slot);
