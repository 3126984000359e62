// The player's moderation list: other netplay players they ignore (their chat
// is hidden) or block (hidden everywhere, and the matchmaker is asked not to
// pair them). Entries are keyed by the opaque account id the lobby server
// gives each signed-in player; the name beside it is only a label for whoever
// reads "moderation.ini" and is never matched on.
//
// One list per process, loaded once per launcher run and rewritten whole
// (through a temporary sibling) on every change. UI thread only.
//
// Ids and labels come from other players and the lobby server, so both are
// kept to what the file can hold unchanged: an id is 1..39 bytes, each a
// printable character other than "=", "[", "#" and ";" (no blanks, no control
// characters; bytes of UTF-8 sequences are allowed); control characters in a
// label become blanks. A line feed in a name can therefore never add entries,
// and every entry reads back as it was written.
#pragma once
#include <cstddef>
#include <cstdio>
#include <string>

constexpr int kModerationMaxEntries = 512;
constexpr size_t kModerationIdSize = 40;     // id buffer: 39 characters at most
constexpr size_t kModerationLabelSize = 64;  // label buffer: 63 bytes at most
constexpr size_t kModerationLineMax = 511;   // longer lines of the file are skipped whole

enum ModerationState : int {
  kModerationNone = 0,
  kModerationIgnored = 1,
  kModerationBlocked = 2,
};

// Empties the list and reads "<folder>/moderation.ini" ("." for a null or
// empty folder). 1 when the file was read; 0 when there is none; -1 when the
// path does not fit or a file is there but cannot be read, in which case the
// list stays empty and is never saved over that file (so an unreadable list
// is not lost).
int hux_moderation_load(const char* folder);
// Empties the list and reads entries from an open stream (the file's rules;
// no path is set). Reading stops when the list is full.
void hux_moderation_read(FILE* file);
// The whole file as the list stands: the header, then the ignored and the
// blocked entries (a group only when it has entries).
std::string hux_moderation_file_text(void);
// Writes the whole file; -1 when no usable path is set or it cannot be
// written, else 0.
int hux_moderation_save(void);
// Adds, changes (state 1 or 2) or removes (state 0) an entry and saves the
// file. Nothing happens for an invalid id or another state, for a new entry
// when the list is full, or for removing an id that is not listed. A label
// that is empty after trimming keeps the stored one. Removing moves the last
// entry into the freed place.
void hux_moderation_set(const char* id, const char* label, int state);

int hux_moderation_count(void);
// Copies entry `index` (any output may be null); false outside the list.
bool hux_moderation_entry(int index, char* id, size_t id_size, char* label, size_t label_size, int* state);
int hux_moderation_state(const char* id);  // 0 not listed, 1 ignored, 2 blocked
bool hux_moderation_is_listed(const char* id);
bool hux_moderation_is_blocked(const char* id);
// The blocked ids joined with ";" in list order, as many as fit in `buffer`
// (an id that does not fit is skipped); returns the length the whole text
// needs. The buffer may be null (size 0) to ask for the length only.
int hux_moderation_blocked_ids(char* buffer, size_t size);

// Trims in place: leading blanks and tabs (the text moves to the buffer's
// start), then trailing blanks, tabs, CR and LF. Returns the new length.
size_t hux_moderation_trim(char* text);
// True for an id the list accepts (see above).
bool hux_moderation_valid_id(const char* id);
