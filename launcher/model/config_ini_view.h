// The launcher's view of the host's config.ini: the keys it shows are read
// straight from the file into `LauncherSettings` before the model is built,
// and at exit only the values the player changed are written back, one key
// at a time through the line-preserving setter, so every other line stays as
// the host or the player left it. Only for the SNES profile (a config whose
// console name is "SUPER NINTENDO"); for any other console both directions do
// nothing.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "host/app/launcher_records.h"

struct LauncherModel;

enum ConfigIniKind : int32_t {
  kIniKindInteger = 0,
  kIniKindBoolean = 1,
  kIniKindString = 2,
  kIniKindOutputMethod = 3,  // "SDL", "SDL-Software", "OpenGL"
  kIniKindSyncMode = 4,      // "1"/"true", "0"/"false", "adaptive"
  kIniKindAspect = 5,        // "4:3", "8:7", "1:1"
};

// One row of the table: a section and key of config.ini bound to a settings
// field of `width` bytes, applying only while its gate (a LauncherConfig
// flag; null: always) is non-zero.
struct ConfigIniRow {
  const char* section;
  const char* key;
  size_t offset;  // of the field in LauncherSettings
  size_t width;
  int32_t LauncherConfig::*gate;
  int32_t kind;    // ConfigIniKind
  int32_t lo, hi;  // accepted numbers
};

constexpr int kConfigIniRowCount = 26;
const ConfigIniRow* hux_config_ini_rows(void);  // kConfigIniRowCount rows

// The sentence a new string setting gets when config.ini cannot store it.
constexpr const char kConfigIniCommentCharText[] = "This path contains # or ; and cannot be stored in config.ini.";
constexpr const char kConfigIniControlCharText[] =
    "This path contains a line break or another control character and cannot be stored in config.ini.";

// 1 when the config's console name is "SUPER NINTENDO" (ASCII case ignored).
int hux_profile_is_snes(const LauncherConfig* config);

// The config's config.ini path, or "config.ini" when it names none.
const char* hux_config_ini_path(const LauncherConfig* config);

// Reads the table's keys into `settings`; nothing without settings, without a
// config, for another console or when the file cannot be opened.
void hux_settings_load_config_ini(LauncherSettings* settings, const LauncherConfig* config);

// The same over an open stream, from its current position (the gate and
// console checks included).
void hux_settings_read_config_ini(LauncherSettings* settings, const LauncherConfig* config, FILE* file);

// Stores one value by the row's kind; an unacceptable text leaves the field.
void hux_config_parse_value(const ConfigIniRow* row, const char* value, LauncherSettings* settings);

// Writes every value that differs from `initial` (the snapshot taken before
// the pages ran) through hux_ini_set, then EnableGamepad1/2 when a seat's
// source changed. A new string that config.ini cannot hold (see
// hux_config_ini_string_problem) is skipped and logged.
void hux_settings_write_config_ini(const LauncherSettings* current, const LauncherSettings* initial,
                                   const LauncherConfig* config);

// Null when a new string setting can be stored in config.ini; otherwise the
// sentence that says why not (a "#" or ";", which the host reads as a
// comment, or a control character, which would break the line).
const char* hux_config_ini_string_problem(const char* text);

// For the setters of string settings (shader, MSU-1 folder, pad GUID): true
// when `text` can be stored; otherwise false with the sentence in the model's
// status_line, so the player learns at once why the choice will not last.
bool hux_model_check_config_ini_string(LauncherModel* model, const char* text);
