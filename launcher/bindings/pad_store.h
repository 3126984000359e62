// input.ini of the console kinds whose runtimes read gamepad layouts per
// physical pad (the PlayStation and N64 kinds of the launcher family): one
// default layout, and per remembered pad (keyed by its SDL joystick GUID
// text) a layout, a display name and a deadzone.
//
// One small in-memory image of the file per console description (`PadBindSpec`),
// loaded once per path, repaired and upgraded on load, and rewritten after
// every change. Only the [gamepads], [mapping] and [mapping.<guid>] sections
// belong to the store: every other line of the file is carried through. The
// file is replaced through a temporary sibling, and a file that exists but
// cannot be read is never rewritten. Names, read from the file or reported by
// a device or typed by a player, lose their control characters and the blanks
// at either end (as the file reads them back), and a GUID that could not
// stand in a section name is refused. UI thread only.
//
// A source is an SDL gamepad name: a button as SDL names it ("a", "back",
// "dpup", ...) or an axis name followed by "+" or "-" ("leftx-"); lower case,
// at most 47 characters; empty means unbound.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

constexpr int kPadStoreActions = 24;
constexpr int kPadStoreEntries = 16;
constexpr int kPadSourceSize = 48;
constexpr int HUX_PAD_MAX_STORES = 4;

struct PadBindSpec {
  const char* const* action_names;     // lower-case keys of the file
  const char* const* default_sources;  // one per action ("" or null: none)
  int32_t action_count;                // clamped to 0..24 wherever used
  int32_t dup_check_count;             // length of the action range checked for duplicates
  int32_t default_deadzone;            // percent, for new pads and unknown GUIDs
  int32_t key_width;                   // below 1: the longest action name, at least 11
  const char* header;                  // the top of a new file
  const char* const* upgrade_markers;  // null-terminated line prefixes; a file with none is rewritten
  int32_t dup_check_start;             // first action of the checked range
};

struct PadBindEntry {
  char guid[40];
  char name[64];  // "" = none
  int32_t name_custom;
  int32_t deadzone;  // percent 0..100
  char sources[kPadStoreActions][kPadSourceSize];
  int32_t in_use;
};

struct PadBindStore {
  const PadBindSpec* spec;  // owner of the slot; null = free
  char default_row[kPadStoreActions][kPadSourceSize];
  PadBindEntry entries[kPadStoreEntries];
  int32_t loaded;
  char path[1024];
};

extern const PadBindSpec kPadSpecPsx;
extern const PadBindSpec kPadSpecN64;

// Every operation takes the PadBindSpec and the file (null: "input.ini"), loads the
// store first and works on the entry whose GUID equals the given text.
PadBindStore* hux_pad_store_for_spec(const PadBindSpec* spec);
PadBindStore* hux_pad_store_load(const PadBindSpec* spec, const char* path);
PadBindStore* hux_pad_store_reload(const PadBindSpec* spec, const char* path);
int hux_pad_store_known_count(const PadBindSpec* spec, const char* path);
int hux_pad_store_known_pad(const PadBindSpec* spec, const char* path, int index, char* guid_out, size_t guid_size,
                            char* name_out, size_t name_size);
void hux_pad_store_source_label(const PadBindSpec* spec, const char* path, const char* guid, int action, char* out,
                                size_t size);
void hux_pad_store_name(const PadBindSpec* spec, const char* path, const char* guid, char* out, size_t size);
int hux_pad_store_name_is_custom(const PadBindSpec* spec, const char* path, const char* guid);
int hux_pad_store_deadzone(const PadBindSpec* spec, const char* path, const char* guid);
void hux_pad_store_forget(const PadBindSpec* spec, const char* path, const char* guid);
void hux_pad_store_remember_pad(const PadBindSpec* spec, const char* path, const char* guid, const char* name,
                                int deadzone);
void hux_pad_store_set_custom_name(const PadBindSpec* spec, const char* path, const char* guid, const char* name);
void hux_pad_store_reset_pad(const PadBindSpec* spec, const char* path, const char* guid);
void hux_pad_store_set_profile(const PadBindSpec* spec, const char* path, const char* guid, const char* name,
                               int custom, int deadzone);
// One source from a captured input: kind 1 SDL button, kind 2 SDL axis with
// the sign of `direction`; any other kind unbinds.
void hux_pad_store_set_source(const PadBindSpec* spec, const char* path, const char* guid, int action, int kind,
                              int code, int direction);
// `name` beside `reference` (after its last "/" or "\"), or `name` alone.
void hux_path_sibling(const char* reference, const char* name, char* out, size_t size);
// Writes the store's image into `path`, carrying the file's foreign lines.
bool hux_pad_store_write(PadBindStore* store, const char* path);
// The same in memory: the file text written over an old file's bytes (null
// with size 0: no file).
std::string hux_pad_store_render(const PadBindStore* store, const char* old_text, size_t old_size);
// Reads a file's text into the store (defaults first, all entries freed).
void hux_pad_store_parse_text(PadBindStore* store, const char* text, size_t size);
// Gives each action of the checked range that took another's default its own
// back (default row and every pad); true when anything changed.
bool hux_pad_store_repair(PadBindStore* store);
// Every slot freed (for tests: a fresh process).
void hux_pad_store_reset_all(void);
