// Setting one key of an INI file that the player and the host also edit
// (config.ini above all): every other line, comment and section stays as it
// was. The file is rewritten whole through a temporary sibling that is
// flushed and renamed over it, so it is never left half-written.
#pragma once
#include <cstddef>
#include <string>

// Sets `key = value` in `[section]` (section and key matched ignoring case; a
// null value means ""). In the section the first live `key =` line is
// replaced, else the first commented-out `# key =` line, else the line goes
// after the section's last non-blank line; a missing section is appended.
// Refused (false, the file untouched): a null path, section or key; a section
// with "]" or a key with "="; any text holding a line break or another
// control character (it would inject lines); a file that exists but cannot be
// read; a line longer than 767 characters. False as well when the file cannot
// be written.
bool hux_ini_set(const char* path, const char* section, const char* key, const char* value);

// The same edit on a file's bytes (`text` may hold any bytes, NULs included;
// null with size 0 is a missing file): the new file's bytes in `out`. False,
// with `out` untouched, for the refusals above.
bool hux_ini_set_text(const char* text, size_t size, const char* section, const char* key, const char* value,
                      std::string* out);

// True when `text` holds a control character (line breaks included) that a
// one-line INI value cannot carry; tabs are allowed.
bool hux_ini_text_has_control(const char* text);

// Copies `text` (null: "") into `out` without its control characters (line
// breaks, tabs and the rest), cut to the buffer: for names a device reports or
// a player types before they reach a one-line value of a binding file.
void hux_ini_copy_printable(char* out, size_t size, const char* text);
