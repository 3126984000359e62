// Writing the settings record back into config.ini without destroying the
// player's file, and the text of a new config.ini.
//
// The writer replaces the lines of its known keys in place (a commented-out
// "#Key = ..." line too), drops the obsolete [Sound] keys Msu1Enabled and
// Msu1Dir, appends missing keys to their sections and missing sections at the
// end, and keeps every other line, comment and section as it was.
#pragma once
#include <cstddef>

#include "base/text_util.h"

// One setting the writer owns: `[section] key = value`.
struct KvsRow {
  const char* section;
  const char* key;
  char value[600];  // at most 599 characters; longer values are cut
  int written;      // 1 once placed in the output (or when the row is not to be written)
};
constexpr int kConfigRowCount = 39;

// Merges the record into the file (null: "config.ini"). A file that exists but
// cannot be read whole is left alone with a warning rather than rebuilt from
// nothing; an unwritable one gets "Warning: unable to write config file".
void WriteConfigFile(const char* path);

// The start-up migrations: log each one that happened while loading and
// rewrite the configuration file (null: "config.ini") so it takes the new value.
void ConfigApplyMigrations(const char* config_path);

// The text written as a new config.ini: the title's own text when it has one,
// else the built-in text (with the alternate hotkey layout folded in).
const char* host_default_config_text(void);
// The title's own default text (null: none). The text must outlive the program's use of it.
void config_set_title_default_text(const char* text);

// config.local.ini is an overlay for one machine: a rewrite of config.ini
// keeps config.ini's own line for every row the overlay changed, unless the
// record has changed that row since (the player's own choice, which is
// written). LoadConfigFile calls these around an overlay's load; the
// record's rows before and after it are kept until config_reset_state.
void config_overlay_begin(void);
void config_overlay_end(void);
void config_overlay_forget(void);

// The rows, in their fixed order, formatted from the record.
void config_build_rows(KvsRow rows[kConfigRowCount]);
// Merges rows into an old file text of `old_size` bytes (any bytes, NULs
// included), appending the result to `out`.
void config_merge_text(KvsRow* rows, int count, const char* old_text, size_t old_size, ByteBuffer* out);

// The row of a section and key (ASCII case-insensitive); a missing row is an
// internal fault and ends the program.
KvsRow* FindKvsRow(KvsRow* rows, int count, const char* section, const char* key);
void SetKvsRow(KvsRow* rows, int count, const char* section, const char* key, const char* fmt, ...)
    __attribute__((format(printf, 5, 6)));
void AppendKeyValueLine(ByteBuffer* out, const KvsRow* row);  // "key = value\n"
void TextBufferAppend(ByteBuffer* out, const char* text);
