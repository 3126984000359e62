// What the binding files of the other consoles of the launcher family share:
// reading a file as lines, writing it whole through a temporary sibling,
// finding a "key =" line, strict decimal numbers and key names.
//
// These files are also read (and some rewritten) by those consoles'
// runtimes and edited by players, so a file that exists but cannot be read
// is never replaced, and a rewrite keeps every line it does not own, however
// long.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum HuxBindFileStatus : int {
  kBindFileRead = 0,
  kBindFileMissing,  // nothing there: the launcher may create it
  kBindFileFailed,   // there, but not readable: leave it alone
};

// The file split at LF; a CR before the LF is dropped, a final LF makes no
// empty line. Lines keep any length.
HuxBindFileStatus hux_bind_read_lines(const char* path, std::vector<std::string>* lines);
// Writes the lines, each followed by LF, through "<path>.tmp" and a rename.
bool hux_bind_write_lines(const char* path, const std::vector<std::string>& lines);
bool hux_bind_write_text(const char* path, const std::string& text);

// Walks INI-style lines. A line longer than `max_line` is skipped (it cannot
// be one of ours); the rest are trimmed, and empty lines and lines starting
// with "#" or ";" skipped. A line starting with "[" gives its name (cut at
// "]") to `on_section`; with `need_close` a line without "]" is skipped. A
// line with "=" gives its trimmed key and value to `on_entry`. The lines'
// text is cut up on the way.
void hux_bind_walk_ini(std::vector<std::string>& lines, size_t max_line, bool need_close,
                       const std::function<void(const char* section)>& on_section,
                       const std::function<void(char* key, char* value)>& on_entry);

// The index of the first line in [begin, end) that, after blanks and tabs,
// starts with `key` followed by optional blanks and "="; -1 when none.
int hux_bind_find_key_line(const std::vector<std::string>& lines, size_t begin, size_t end, const std::string& key);

// An optional "-" and decimal digits, nothing else, within int32; false
// leaves *out alone.
bool hux_bind_parse_int(const char* text, int32_t* out);

// Removes white space (space, tab, CR, LF, VT, FF) at the end, in place, and
// returns the text after its leading white space; null stays null.
char* hux_bind_trim(char* text);

// The name a binding file carries for a key code: SDL's scancode name,
// "Mouse1".."Mouse5" for the mouse codes 513..517, "None" for 0 and for a
// code without a name.
std::string hux_bind_key_name(int32_t code);

constexpr int32_t kHuxMouseCodeFirst = 513;  // mouse button 1
constexpr int32_t kHuxMouseCodeLast = 517;   // mouse button 5
constexpr int32_t kHuxKeyCodeLimit = 512;    // SDL scancodes are below this
