// Text and path helpers for the configuration, key-binding and shader-preset
// readers, and the whole-file read and safe replace those readers and writers
// share.
//
// Text is 8-bit (UTF-8 passes through untouched). A blank is a space or a tab;
// case-insensitive comparisons fold only ASCII A-Z. The parsing routines work
// destructively on a modifiable buffer: they write NULs into it and advance a
// cursor (a pointer to a text pointer; a null text pointer means the text is
// used up).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>

// Growable byte buffer, owned by its user and freed with std::free(data).
struct ByteBuffer {
  uint8_t* data;
  uint64_t size;      // bytes in use
  uint64_t capacity;  // bytes allocated
};

// Skips blanks, then takes the field up to the next `delimiter` (replaced by
// NUL; the cursor moves behind it) or to the end (the cursor becomes null).
// Blanks at the field's end stay. Null when the cursor is already null.
char* str_split_next(char** cursor, char delimiter);

// Takes the text up to the next LF (the cursor moves behind it, or becomes
// null at the end), cuts it at its first "#", removes trailing blanks, CR and
// LF and leading blanks. The result may be empty. Null when the cursor is null.
char* str_next_line(char** cursor);

// Skips blanks and takes one word: a word opened by a double quote runs to the
// next double quote (or the end) and comes back without its quotes; any other
// word runs to the next blank or the end. Blanks behind it are skipped. At the
// end of the text (or with a null cursor) the word is empty.
char* str_next_word(char** cursor);

// Null when the line holds no "=" (the line is untouched). Otherwise ends the
// key at the first "=" with its trailing blanks removed and returns the value
// behind it with its leading blanks skipped.
char* split_key_value(char* line);

// Accepts exactly 0, 1, true, false, yes, no, on, off (any case). With `out`:
// stores 0/1 and returns true, or returns false leaving `out` alone. Without:
// returns the value, false for any other text.
bool parse_bool(const char* text, uint8_t* out);

// The value of a hexadecimal digit (either case), -1 for any other character.
int hex_digit_value(char c);

bool str_ieq(const char* a, const char* b);  // ASCII case-insensitive equality

// The character set of the player's locale (LC_CTYPE from the environment,
// without changing the process's own locale) into `name` ("unknown" when it
// cannot be told); true when it is UTF-8. Paths are bytes on Linux, but names
// typed in another character set do not match the UTF-8 names we write.
bool locale_charset_is_utf8(char* name, size_t size);
// The text behind `prefix` when `text` begins with it, else null.
const char* str_after_prefix(const char* text, const char* prefix);     // exact case
const char* str_after_prefix_ci(const char* text, const char* prefix);  // ASCII case-insensitive
inline char* str_after_prefix(char* text, const char* prefix) {
  return const_cast<char*>(str_after_prefix(static_cast<const char*>(text), prefix));
}
inline char* str_after_prefix_ci(char* text, const char* prefix) {
  return const_cast<char*>(str_after_prefix_ci(static_cast<const char*>(text), prefix));
}

// Copies `length` bytes of `text` into `dst` (capacity bytes, terminated);
// what does not fit is cut, and the cut never splits a UTF-8 sequence: it
// moves back to the start of the sequence it would split. Returns the bytes
// copied. Nothing happens for a zero capacity.
size_t str_copy_utf8(char* dst, size_t capacity, const char* text, size_t length);

// Breaks `text` in place into lines of at most `columns` characters (UTF-8
// sequences count once) by turning the last space before each overlong
// point into a line feed. Existing line feeds stay; a word longer than a line
// (a path) stays whole on a line of its own.
void str_wrap_words(char* text, size_t columns);

// A new text (std::free it): `path` up to and including its last "/" or "\"
// (nothing when it has none), followed by `name`.
char* path_replace_name(const char* path, const char* name);

// Stores a new copy of `text` (or null for a null text) in the slot and frees
// the old one.
void str_replace_dup(char** slot, const char* text);

template <typename T>
void free_and_null(T** slot) {
  std::free(*slot);
  *slot = nullptr;
}

// Appends n bytes; the capacity grows to the larger of the new size and
// capacity * 1.5 + 8.
void buf_append(ByteBuffer* buffer, const void* bytes, size_t n);

// ---------------------------------------------------------------------------
// Whole files the player edits (config.ini, keybinds.ini).

enum FileReadStatus {
  kFileReadOk = 0,
  kFileReadMissing,  // nothing there (the name or a folder on its way does not exist)
  kFileReadFailed,   // something is there but could not be read whole
};

// Reads a whole file into a new NUL-terminated buffer (std::free it); the
// byte count goes to *size when asked. Returns null with *status Missing or
// Failed; a failed read is never passed off as an empty file, so callers can
// refuse to write over what they could not read. Running out of memory is
// fatal ("malloc failed").
char* read_text_file(const char* path, uint64_t* size, FileReadStatus* status);

// Reads a whole file a player names in a setting (shader presets, their
// sources and lookup images) into a new NUL-terminated buffer (std::free it).
// Only regular files are read: a folder, FIFO or device fails at once
// without blocking. Every failure, running out of memory included, returns
// null with *status Missing or Failed and is never fatal: a bad setting must
// not end the game.
char* read_user_file(const char* path, uint64_t* size, FileReadStatus* status);

// Replaces `path` with `size` bytes without ever leaving it half-written: the
// bytes go to the sibling "<path>.tmp", which is flushed to disk and renamed
// over the file (a symlinked path is written through to its target). An
// existing target that we may not write stays untouched. False when nothing
// was replaced.
bool write_file_replace(const char* path, const void* data, size_t size);
