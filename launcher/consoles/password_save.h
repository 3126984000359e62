// The game password some titles of the launcher family continue from (twelve
// digits 1..8, kept as a small record inside the battery save or as a line of
// a text file), and importing and clearing the battery save. This title
// names no password file; the battery-save operations serve its SRAM file.
//
// The battery save is the player's progress: it is only ever replaced
// through a temporary file and a rename, and cleared or replaced only after
// a backup of it exists ("<save>.launcher.bak", a name of its own so the
// host's ".bak" rotation cannot overwrite it).
#pragma once
#include <cstdint>

#include "launcher/model/launcher_model.h"

constexpr int kPasswordRecordSize = 22;
constexpr int kPasswordDigits = 12;
// Salt of the record's check byte.
constexpr uint8_t kPasswordCheckSeed = 0xA5;

// The check byte over twelve digits: h = seed ^ d0, then h = h * 33 ^ d.
uint8_t hux_password_check_byte(const uint8_t digits[kPasswordDigits]);

// Stores a password the player typed (null counts as empty): into the record
// of the save file, or as a line of the text file when the host names only
// that. A text with anything but the digits 1..8, blanks and dashes, or
// without exactly twelve digits, changes nothing.
void hux_model_write_password(LauncherModel* model, const char* text);
// The stored password in the form "1234-5678-1234", or "" when there is none.
void hux_model_read_password(LauncherModel* model);

// The backup name of the battery save: "<save>.launcher.bak".
bool hux_battery_backup_path(const char* save_path, char* out, size_t capacity);
// Moves the battery save aside: true when it was backed up and then deleted;
// nothing is deleted unless the backup was written whole. False also when
// there is no save.
bool hux_model_clear_battery_save(LauncherModel* model);
// Replaces the battery save with a copy of `path` (the picker's choice),
// after backing up the current save; the save is never left half-written.
// A file that is empty, or whose size is not the cartridge's battery RAM
// (`battery_save_bytes`, when known), is refused: false with the reason in
// `battery_save_message`, and nothing changed.
bool hux_model_import_battery_save(LauncherModel* model, const char* path);
