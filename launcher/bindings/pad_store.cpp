/*
 * Keeps an in-memory image of a pad mapping file for each console description and keeps that file
 * in step with it. A load parses the text into a default row and up to 16 GUID-keyed entries,
 * repairs swapped defaults, and rewrites the file if it was missing, was repaired or lacks the
 * spec's marker lines. Later loads of the same path reuse the cached image. Each public mutator
 * loads first, changes one entry, then rewrites the whole file through render. Render drops the
 * owned sections of the old text and appends fresh ones after the lines it keeps. Stores live in a
 * fixed global array, one slot per spec pointer.
 */
#include "launcher/bindings/pad_store.h"

#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "base/text_util.h"
#include "launcher/model/ini_set.h"

namespace {

// Lines longer than kMaxLine are cut before parsing. The other limits size the section-name, key
// and [gamepads] GUID buffers, so longer text there is truncated, not rejected.
constexpr size_t kMaxLine = 255;
constexpr size_t kSectionMax = 95;
constexpr size_t kKeyMax = 31;
constexpr size_t kGuidKeyMax = 39;

// Names and defaults pair by index, and kPadSpecPsx gives 24 as the count, which matches both
// lists.
const char* const kPsxActions[] = {"up", "down", "left", "right", "triangle", "circle", "cross", "square",
                                   "l1", "l2", "r1", "r2", "l3", "r3", "start", "select",
                                   "ls_up", "ls_down", "ls_left", "ls_right", "rs_up", "rs_down", "rs_left", "rs_right"};
const char* const kPsxDefaults[] = {"dpup", "dpdown", "dpleft", "dpright", "y", "b", "a", "x",
                                    "leftshoulder", "lefttrigger", "rightshoulder", "righttrigger",
                                    "leftstick", "rightstick", "start", "back",
                                    "lefty-", "lefty+", "leftx-", "leftx+", "righty-", "righty+", "rightx-", "rightx+"};
// When a file has no line starting with one of these prefixes (after leading blanks), load
// rewrites it. The null ends the list.
const char* const kPsxMarkers[] = {"ls_", "rs_", nullptr};
// Becomes the top of the file only when render finds no foreign lines to keep.
const char kPsxHeader[] =
    "; Dunvexile input mapping. PSX buttons are active when any listed\n"
    "; source is pressed. Per-device overrides live in [mapping.<guid>].\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "\n"
    "[controller]\n"
    "enabled = true\n"
    "device = 0\n"
    "deadzone = 3277\n"
    "\n";

const char* const kN64Actions[] = {"a",     "b",         "z",          "start",       "dpad_up", "dpad_down",
                                   "dpad_left", "dpad_right", "l",        "r",           "c_up",    "c_down",
                                   "c_left", "c_right",  "stick_up",   "stick_down", "stick_left", "stick_right"};
const char* const kN64Defaults[] = {"a",       "b",      "lefttrigger+", "start",   "dpup",    "dpdown",
                                    "dpleft",  "dpright", "leftshoulder", "rightshoulder", "righty-", "righty+",
                                    "rightx-", "rightx+", "lefty-",       "lefty+",  "leftx-",  "leftx+"};
const char kN64Header[] =
    "; brackenmoor input mapping. An N64 input is active when its listed source is\n"
    "; pressed. Per-device overrides live in [mapping.<guid>], keyed by SDL\n"
    "; joystick GUID so each controller keeps its own layout.\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "; Keyboard binds are NOT here \u2014 they stay in the runners' own input.cfg.\n"
    "\n";

// Slots are matched by spec pointer; a slot whose spec is null is free.
PadBindStore g_stores[HUX_PAD_MAX_STORES];

int clamp_int(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Clamped to 0..24 so that no loop indexes past the kPadStoreActions rows of a store or entry.
int action_count(const PadBindSpec* spec) { return clamp_int(spec->action_count, 0, kPadStoreActions); }

const char* spec_default(const PadBindSpec* spec, int action) {
  // A null table or a null element both give "", which means unbound.
  const char* s = spec->default_sources ? spec->default_sources[action] : nullptr;
  return s ? s : "";
}

template <size_t N>
void copy_text(char (&dst)[N], const char* src) {
  // snprintf truncates to N-1 characters and always terminates; a null source copies "".
  std::snprintf(dst, N, "%s", src ? src : "");
}

void lower(char* s) {
  for (; *s; s++) *s = char(std::tolower(static_cast<unsigned char>(*s)));
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Works in place: it cuts trailing blanks in the buffer and returns a pointer past the leading
// ones.
char* trim(char* s) {
  while (is_space(*s)) s++;
  size_t n = std::strlen(s);
  while (n && is_space(s[n - 1])) s[--n] = '\0';
  return s;
}

// A pad's name as its "[gamepads]" line reads back: without control
// characters, and without the blanks at either end that the reader trims
// from a line (a name of blanks alone is none).
template <size_t N>
void copy_name(char (&dst)[N], const char* src) {
  char clean[N];
  hux_ini_copy_printable(clean, N, src);
  copy_text(dst, trim(clean));
}

// Treats null, empty and the fallback name "Gamepad" alike, so those never replace a real name and
// get a GUID-based label instead.
bool generic_name(const char* name) { return !name || !*name || !std::strcmp(name, "Gamepad"); }

// A GUID that can head a "[mapping.<guid>]" section and key a "[gamepads]"
// line: printable, without blanks, brackets or "=".
bool usable_guid(const char* guid) {
  // The GUID plus its terminator must fit the 40-byte field, so at most 39 characters are usable.
  if (!guid || !*guid || std::strlen(guid) >= sizeof PadBindEntry{}.guid) return false;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(guid); *p; p++)
    if (*p <= 0x20 || *p == 0x7F || *p == '[' || *p == ']' || *p == '=') return false;
  return true;
}

// Comparison is exact and case-sensitive; a null store or a null or empty GUID finds nothing.
PadBindEntry* find_entry(PadBindStore* store, const char* guid) {
  if (!store || !guid || !*guid) return nullptr;
  for (PadBindEntry& e : store->entries)
    if (e.in_use && !std::strcmp(e.guid, guid)) return &e;
  return nullptr;
}

// The entry of a GUID, created (defaults with the default row over them)
// when new; null for an unusable GUID or a full table.
PadBindEntry* entry_for(PadBindStore* store, const char* guid) {
  if (PadBindEntry* e = find_entry(store, guid)) return e;
  if (!store || !usable_guid(guid)) return nullptr;
  for (PadBindEntry& e : store->entries) {
    if (e.in_use) continue;
    // A reused slot is zeroed first so no field of a forgotten pad survives. For each action it
    // takes the file's [mapping] row where that is bound, and the spec default otherwise.
    e = PadBindEntry{};
    e.in_use = 1;
    e.deadzone = clamp_int(store->spec->default_deadzone, 0, 100);
    copy_text(e.guid, guid);
    for (int a = 0; a < action_count(store->spec); a++)
      copy_text(e.sources[a], store->default_row[a][0] ? store->default_row[a] : spec_default(store->spec, a));
    return &e;
  }
  return nullptr;
}

// A source line's value: cut at the first ",", trimmed, lower case; "none"
// and "disabled" unbind.
void set_source_text(const PadBindSpec* spec, char (*row)[kPadSourceSize], const char* key, const char* value) {
  // A key longer than 31 characters is cut and then matches no action; unknown keys are ignored
  // without error.
  char k[kKeyMax + 1];
  copy_text(k, key);
  lower(k);
  for (int a = 0; a < action_count(spec); a++) {
    if (std::strcmp(k, spec->action_names[a]) != 0) continue;
    char v[kPadSourceSize];
    copy_text(v, value);
    // Example: "LeftX- , a" becomes "leftx-": it is cut at the comma, trimmed, then lowered.
    if (char* comma = std::strchr(v, ',')) *comma = '\0';
    char* t = trim(v);
    lower(t);
    // Empty is the in-memory form of unbound; render writes it back as "none", so the value
    // round-trips.
    copy_text(row[a], !std::strcmp(t, "none") || !std::strcmp(t, "disabled") ? "" : t);
    return;
  }
}

void parse(PadBindStore* store, const char* text, size_t size) {
  const PadBindSpec* spec = store->spec;
  // Defaults and entries are reset before reading, so anything the text omits falls back to spec
  // defaults, and rows past the action count stay empty.
  for (int a = 0; a < kPadStoreActions; a++) copy_text(store->default_row[a], a < action_count(spec) ? spec_default(spec, a) : "");
  for (PadBindEntry& e : store->entries) e = PadBindEntry{};
  // A null text (no file) leaves just the defaults.
  if (!text) return;
  enum { kOther, kMapping, kEntry, kGamepads } section = kOther;
  PadBindEntry* entry = nullptr;
  std::string_view all(text, size);
  while (!all.empty()) {
    const size_t lf = all.find('\n');
    std::string_view raw = all.substr(0, lf);
    all = lf == std::string_view::npos ? std::string_view() : all.substr(lf + 1);
    char buf[kMaxLine + 1];
    // Anything past 255 bytes of a line is dropped.
    const size_t n = raw.size() < kMaxLine ? raw.size() : kMaxLine;
    std::memcpy(buf, raw.data(), n);
    buf[n] = '\0';
    char* line = trim(buf);
    // Blank lines and lines starting with "#" or ";" after trimming are skipped.
    if (!*line || *line == '#' || *line == ';') continue;
    if (*line == '[') {
      char name[kSectionMax + 1];
      copy_text(name, line + 1);
      // Text after "]" is ignored. Lowering means GUIDs from section names are stored in lower
      // case.
      if (char* close = std::strchr(name, ']')) *close = '\0';
      lower(name);
      section = kOther;
      entry = nullptr;
      if (!std::strcmp(name, "mapping")) {
        section = kMapping;
      } else if (!std::strcmp(name, "gamepads")) {
        section = kGamepads;
      } else if (!std::strncmp(name, "mapping.", 8) && name[8]) {
        section = kEntry;
        // This is null for an unusable GUID or a full table, and the entry check below then skips
        // that section's lines.
        entry = entry_for(store, name + 8);
      }
      continue;
    }
    // Only the first "=" splits the line, so the value may contain further "=". Lines without "="
    // are skipped.
    char* eq = std::strchr(line, '=');
    if (!eq) continue;
    *eq = '\0';
    char* key = trim(line);
    const char* value = eq + 1;
    while (is_space(*value)) value++;
    if (section == kMapping) {
      set_source_text(spec, store->default_row, key, value);
    } else if (section == kEntry && entry) {
      char k[kKeyMax + 1];
      copy_text(k, key);
      lower(k);
      // strtol gives 0 for non-numeric text, which clamps to 0.
      if (!std::strcmp(k, "deadzone")) entry->deadzone = clamp_int(int(std::strtol(value, nullptr, 10)), 0, 100);
      else if (!std::strcmp(k, "name_custom")) entry->name_custom = entry->name_custom || std::strtol(value, nullptr, 10) != 0;
      else if (!std::strcmp(k, "name")) {
        // Fills only an empty name, while a [gamepads] line always overwrites. The [gamepads] name
        // therefore wins whichever section comes first.
        if (!entry->name[0]) copy_name(entry->name, value);
      } else set_source_text(spec, entry->sources, key, value);
    } else if (section == kGamepads) {
      char guid[kGuidKeyMax + 1];
      copy_text(guid, key);
      lower(guid);
      // A [gamepads] line alone is enough to create an entry with the default layout.
      if (PadBindEntry* e = entry_for(store, guid)) copy_name(e->name, value);
    }
  }
}

// Of two actions of the checked range holding one source, the one that took
// the other's default gives it back.
bool repair_duplicates(const PadBindSpec* spec, char (*row)[kPadSourceSize]) {
  const int count = action_count(spec);
  // Both ends are clamped inside the action list; a count of 0 checks nothing.
  const int start = clamp_int(spec->dup_check_start, 0, count);
  const int end = clamp_int(start + spec->dup_check_count, start, count);
  bool changed = false;
  for (int i = start; i < end; i++) {
    // Unbound actions and those at their own default are skipped. Example for kPadSpecPsx (range
    // 0..3): up holds "dpdown" while down still holds its default "dpdown", so up gets "dpup"
    // back. If down held something else, nothing changes.
    if (!row[i][0] || !std::strcmp(row[i], spec_default(spec, i))) continue;
    for (int j = start; j < end; j++) {
      if (j == i || std::strcmp(spec_default(spec, j), row[i]) != 0 || std::strcmp(row[j], spec_default(spec, j)) != 0)
        continue;
      copy_text(row[i], spec_default(spec, i));
      changed = true;
      break;
    }
  }
  return changed;
}

// Called only when the spec has markers. A marker written after ";" does not count because the
// prefix test starts at the first non-blank character.
bool has_marker_line(const PadBindSpec* spec, const char* text, size_t size) {
  std::string_view all(text, size);
  while (!all.empty()) {
    const size_t lf = all.find('\n');
    std::string_view line = all.substr(0, lf);
    all = lf == std::string_view::npos ? std::string_view() : all.substr(lf + 1);
    while (!line.empty() && is_space(line.front())) line.remove_prefix(1);
    for (const char* const* m = spec->upgrade_markers; *m; m++)
      if (line.substr(0, std::strlen(*m)) == *m) return true;
  }
  return false;
}

// A null or empty path means "input.ini".
const char* store_path(const char* path) { return path && *path ? path : "input.ini"; }

// kPadSpecN64 gives 0, so its width is the longest of its names and 11, which is 11
// ("stick_right"). "%-*s" only pads, so longer keys such as "name_custom" under width 9 just run
// past the column.
int key_width(const PadBindSpec* spec) {
  if (spec->key_width >= 1) return spec->key_width;
  int width = 11;
  for (int a = 0; a < action_count(spec); a++) width = std::max<int>(width, int(std::strlen(spec->action_names[a])));
  return width;
}

void appendf(std::string& out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void appendf(std::string& out, const char* fmt, ...) {
  // Each appended line is cut at 511 characters.
  char line[512];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(line, sizeof line, fmt, args);
  va_end(args);
  out += line;
}

// An owned section of the store: [mapping], [mapping.<guid>], [gamepads].
bool owned_section(std::string_view line) {
  char name[kSectionMax + 1];
  // The caller guarantees a leading "[". The rest, up to 95 characters, is cut at "]" and lowered,
  // so "[Mapping.X]" is owned while "[mappingx]" and "[controller]" are not.
  const size_t n = line.size() - 1 < kSectionMax ? line.size() - 1 : kSectionMax;
  std::memcpy(name, line.data() + 1, n);
  name[n] = '\0';
  if (char* close = std::strchr(name, ']')) *close = '\0';
  lower(name);
  return !std::strcmp(name, "mapping") || !std::strncmp(name, "mapping.", 8) || !std::strcmp(name, "gamepads");
}

// Writes back to the path the store was loaded from. The result is not checked, so the in-memory
// change stays even when the write fails.
void rewrite(PadBindStore* store) { hux_pad_store_write(store, store->path); }

}  // namespace

// Fields follow PadBindSpec order. The psx spec checks actions 0..3 (up..right) for duplicates.
// The N64 spec checks 4..7 (dpad_up..dpad_right), has no markers and so is never rewritten for
// layout, and derives its key width.
const PadBindSpec kPadSpecPsx = {kPsxActions, kPsxDefaults, 24, 4, 10, 9, kPsxHeader, kPsxMarkers, 0};
const PadBindSpec kPadSpecN64 = {kN64Actions, kN64Defaults, 18, 4, 15, 0, kN64Header, nullptr, 4};

// Returns the slot already owned by this spec pointer. Otherwise it claims and zeroes the first
// free slot, and returns null when all four belong to other specs.
PadBindStore* hux_pad_store_for_spec(const PadBindSpec* spec) {
  if (!spec) return nullptr;
  for (PadBindStore& s : g_stores)
    if (s.spec == spec) return &s;
  for (PadBindStore& s : g_stores) {
    if (s.spec) continue;
    s = PadBindStore{};
    s.spec = spec;
    return &s;
  }
  std::fprintf(stderr, "[pad_binds] no free store for spec %p \u2014 raise HUX_PAD_MAX_STORES\n",
               static_cast<const void*>(spec));
  return nullptr;
}

void hux_pad_store_reset_all(void) {
  for (PadBindStore& s : g_stores) s = PadBindStore{};
}

PadBindStore* hux_pad_store_load(const PadBindSpec* spec, const char* path) {
  PadBindStore* store = hux_pad_store_for_spec(spec);
  if (!store) return nullptr;
  path = store_path(path);
  // A cached store is returned untouched. A different path reparses into the same slot, since
  // there is one store per spec rather than per path.
  if (store->loaded && !std::strcmp(store->path, path)) return store;
  copy_text(store->path, path);
  uint64_t size = 0;
  FileReadStatus status = kFileReadOk;
  // The status is not consulted here; the write below does its own read and refuses if an existing
  // file cannot be read.
  char* text = read_text_file(store->path, &size, &status);
  parse(store, text, text ? size_t(size) : 0);
  const bool repaired = hux_pad_store_repair(store);
  // This is false for a missing file, a repaired layout, or a file without any marker line when
  // the spec has markers.
  const bool current =
      text && !repaired && (!spec->upgrade_markers || has_marker_line(spec, text, size_t(size)));
  std::free(text);
  if (!current) hux_pad_store_write(store, store->path);  // missing, repaired, or an older layout
  // Set even when the write failed, so the next load returns the cached store and does not retry
  // until a reload.
  store->loaded = 1;
  return store;
}

PadBindStore* hux_pad_store_reload(const PadBindSpec* spec, const char* path) {
  // Clearing the flag forces the load below to re-read and re-parse the file.
  if (PadBindStore* store = hux_pad_store_for_spec(spec)) store->loaded = 0;
  return hux_pad_store_load(spec, path);
}

std::string hux_pad_store_render(const PadBindStore* store, const char* old_text, size_t old_size) {
  if (!store || !store->spec) return std::string();
  const PadBindSpec* spec = store->spec;
  std::string kept;
  bool owned = false;
  std::string_view all(old_text ? old_text : "", old_text ? old_size : 0);
  while (!all.empty()) {
    const size_t lf = all.find('\n');
    std::string_view line = all.substr(0, lf);
    all = lf == std::string_view::npos ? std::string_view() : all.substr(lf + 1);
    // Empty lines are never kept, so blank lines of foreign text do not survive a render.
    if (line.empty()) continue;
    std::string_view look = line;
    while (!look.empty() && (look.front() == ' ' || look.front() == '\t')) look.remove_prefix(1);
    // Ownership changes only at section headers, so every line under an owned header, comments
    // included, is dropped until the next foreign header. Lines before the first header are kept.
    if (!look.empty() && look.front() == '[') owned = owned_section(look);
    if (owned) continue;
    kept.append(line);
    kept.push_back('\n');
  }

  // The psx header brings its own [controller] section, which later renders keep as foreign lines.
  std::string out = kept.empty() ? std::string(spec->header ? spec->header : "") : kept;
  const int width = key_width(spec);
  const int count = action_count(spec);
  bool named = false;
  // [gamepads] is written only when at least one in-use entry has a name.
  for (const PadBindEntry& e : store->entries) named = named || (e.in_use && e.name[0]);
  if (named) {
    out += "[gamepads]\n";
    for (const PadBindEntry& e : store->entries)
      if (e.in_use && e.name[0]) appendf(out, "%s = %s\n", e.guid, e.name);
    out += "\n";
  }
  out += "[mapping]\n";
  for (int a = 0; a < count; a++)
    appendf(out, "%-*s = %s\n", width, spec->action_names[a], store->default_row[a][0] ? store->default_row[a] : "none");
  out += "\n";
  for (const PadBindEntry& e : store->entries) {
    if (!e.in_use) continue;
    appendf(out, "[mapping.%s]\n", e.guid);
    // Entries are written in slot order; the deadzone is clamped again in case a caller stored an
    // out-of-range value.
    appendf(out, "%-*s = %d\n", width, "deadzone", clamp_int(e.deadzone, 0, 100));
    appendf(out, "%-*s = %d\n", width, "name_custom", e.name_custom ? 1 : 0);
    for (int a = 0; a < count; a++)
      appendf(out, "%-*s = %s\n", width, spec->action_names[a], e.sources[a][0] ? e.sources[a] : "none");
    out += "\n";
  }
  return out;
}

void hux_pad_store_parse_text(PadBindStore* store, const char* text, size_t size) {
  if (store && store->spec) parse(store, text, size);
}

bool hux_pad_store_repair(PadBindStore* store) {
  if (!store || !store->spec) return false;
  bool repaired = repair_duplicates(store->spec, store->default_row);
  for (PadBindEntry& e : store->entries)
    if (e.in_use) repaired = repair_duplicates(store->spec, e.sources) || repaired;
  return repaired;
}

bool hux_pad_store_write(PadBindStore* store, const char* path) {
  if (!store || !store->spec) return false;
  path = store_path(path);
  uint64_t size = 0;
  FileReadStatus status = kFileReadOk;
  char* old_text = read_text_file(path, &size, &status);
  // Only a missing file is treated as empty; any other read failure aborts the write.
  if (!old_text && status != kFileReadMissing) return false;  // its foreign lines would be lost
  const std::string out = hux_pad_store_render(store, old_text, old_text ? size_t(size) : 0);
  std::free(old_text);
  return write_file_replace(path, out.data(), out.size());
}

int hux_pad_store_known_count(const PadBindSpec* spec, const char* path) {
  PadBindStore* store = hux_pad_store_load(spec, path);
  int n = 0;
  // Counts in-use slots after loading, wherever they sit in the table.
  for (int i = 0; store && i < kPadStoreEntries; i++) n += store->entries[i].in_use != 0;
  return n;
}

int hux_pad_store_known_pad(const PadBindSpec* spec, const char* path, int index, char* guid_out, size_t guid_size,
                            char* name_out, size_t name_size) {
  PadBindStore* store = hux_pad_store_load(spec, path);
  for (int i = 0, seen = 0; store && i < kPadStoreEntries; i++) {
    const PadBindEntry& e = store->entries[i];
    // The index counts only in-use entries, in slot order; an index past the last one returns 0
    // with the outputs untouched.
    if (!e.in_use || seen++ != index) continue;
    if (guid_out && guid_size) std::snprintf(guid_out, guid_size, "%s", e.guid);
    if (name_out && name_size) {
      const size_t n = std::strlen(e.guid);
      if (!generic_name(e.name)) std::snprintf(name_out, name_size, "%s", e.name);
      else if (n < 8) std::snprintf(name_out, name_size, "Controller");
      else std::snprintf(name_out, name_size, "Controller \u2026%s", e.guid + n - 8);
    }
    return 1;
  }
  return 0;
}

void hux_pad_store_source_label(const PadBindSpec* spec, const char* path, const char* guid, int action, char* out,
                                size_t size) {
  if (!out || !size) return;
  PadBindStore* store = hux_pad_store_load(spec, path);
  const char* label = "(unbound)";
  if (store && action >= 0 && action < action_count(spec)) {
    const PadBindEntry* e = find_entry(store, guid);
    // Lookup order is the pad's own source, then the file's [mapping] row, then the spec default,
    // then "(unbound)". An unknown GUID is not created here.
    if (e && e->sources[action][0]) label = e->sources[action];
    else if (store->default_row[action][0]) label = store->default_row[action];
    else if (spec_default(spec, action)[0]) label = spec_default(spec, action);
  }
  std::snprintf(out, size, "%s", label);
}

void hux_pad_store_name(const PadBindSpec* spec, const char* path, const char* guid, char* out, size_t size) {
  if (!out || !size) return;
  const PadBindEntry* e = find_entry(hux_pad_store_load(spec, path), guid);
  // An unknown GUID, or a failed load, yields "".
  std::snprintf(out, size, "%s", e ? e->name : "");
}

int hux_pad_store_name_is_custom(const PadBindSpec* spec, const char* path, const char* guid) {
  const PadBindEntry* e = find_entry(hux_pad_store_load(spec, path), guid);
  return e ? e->name_custom : 0;
}

int hux_pad_store_deadzone(const PadBindSpec* spec, const char* path, const char* guid) {
  const PadBindEntry* e = find_entry(hux_pad_store_load(spec, path), guid);
  if (e) return clamp_int(e->deadzone, 0, 100);
  // An unknown GUID gets the spec default unclamped, or 0 with a null spec.
  return spec ? spec->default_deadzone : 0;
}

void hux_pad_store_forget(const PadBindSpec* spec, const char* path, const char* guid) {
  PadBindStore* store = hux_pad_store_load(spec, path);
  PadBindEntry* e = find_entry(store, guid);
  if (!e) return;
  *e = PadBindEntry{};
  rewrite(store);
}

void hux_pad_store_remember_pad(const PadBindSpec* spec, const char* path, const char* guid, const char* name,
                                int deadzone) {
  PadBindStore* store = hux_pad_store_load(spec, path);
  PadBindEntry* e = entry_for(store, guid);
  if (!e) return;
  char reported[sizeof e->name];
  copy_name(reported, name);
  // A reported name replaces the stored one only if it is not generic and the stored name is not
  // custom (a custom flag with an empty name counts as unset).
  if (!generic_name(reported) && (!e->name_custom || !e->name[0])) copy_text(e->name, reported);
  // A negative deadzone keeps the stored one, and values above 100 are capped.
  if (deadzone >= 0) e->deadzone = deadzone > 100 ? 100 : deadzone;
  rewrite(store);
}

void hux_pad_store_set_custom_name(const PadBindSpec* spec, const char* path, const char* guid, const char* name) {
  char clean[sizeof PadBindEntry{}.name];
  copy_name(clean, name);
  // A name that cleans to empty does nothing and creates no entry.
  if (!guid || !*guid || !clean[0]) return;
  PadBindStore* store = hux_pad_store_load(spec, path);
  PadBindEntry* e = entry_for(store, guid);
  if (!e) return;
  copy_text(e->name, clean);
  e->name_custom = 1;
  rewrite(store);
}

void hux_pad_store_reset_pad(const PadBindSpec* spec, const char* path, const char* guid) {
  PadBindStore* store = hux_pad_store_load(spec, path);
  PadBindEntry* e = entry_for(store, guid);
  if (!e) return;
  // Uses the spec defaults, not the file's [mapping] row that entry_for uses for new pads.
  for (int a = 0; a < action_count(spec); a++) copy_text(e->sources[a], spec_default(spec, a));
  rewrite(store);
}

void hux_pad_store_set_profile(const PadBindSpec* spec, const char* path, const char* guid, const char* name,
                               int custom, int deadzone) {
  PadBindStore* store = hux_pad_store_load(spec, path);
  PadBindEntry* e = entry_for(store, guid);
  if (!e) return;
  char clean[sizeof e->name];
  copy_name(clean, name);
  // An empty name keeps the old one, while the custom flag is still overwritten.
  if (clean[0]) copy_text(e->name, clean);
  e->name_custom = custom != 0;
  // A negative deadzone restores the spec default.
  e->deadzone = deadzone >= 0 ? (deadzone > 100 ? 100 : deadzone) : clamp_int(spec->default_deadzone, 0, 100);
  rewrite(store);
}

void hux_pad_store_set_source(const PadBindSpec* spec, const char* path, const char* guid, int action, int kind,
                              int code, int direction) {
  PadBindStore* store = hux_pad_store_load(spec, path);
  if (!store || action < 0 || action >= action_count(spec)) return;
  PadBindEntry* e = entry_for(store, guid);
  if (!e) return;
  char* source = e->sources[action];
  // Cleared first, so any kind other than 1 or 2 leaves the action unbound.
  source[0] = '\0';
  if (kind == 1) {
    const char* name = SDL_GameControllerGetStringForButton(SDL_GameControllerButton(code));
    std::snprintf(source, kPadSourceSize, "%s", name ? name : "");
  } else if (kind == 2) {
    const char* name = SDL_GameControllerGetStringForAxis(SDL_GameControllerAxis(code));
    // Example: an axis SDL names "leftx" with direction -1 gives "leftx-"; direction 0 or above
    // gives "+".
    std::snprintf(source, kPadSourceSize, "%s%c", name ? name : "axis", direction < 0 ? '-' : '+');
  }
  // Lowered to match the form parse stores, since parse lowers every source.
  lower(source);
  rewrite(store);
}

void hux_path_sibling(const char* reference, const char* name, char* out, size_t size) {
  if (!out || !size) return;
  out[0] = '\0';
  if (!name) return;
  const char* slash = reference ? std::strrchr(reference, '/') : nullptr;
  const char* backslash = reference ? std::strrchr(reference, '\\') : nullptr;
  // The later of the two separators wins, so mixed paths split at their last folder.
  const char* sep = !slash ? backslash : !backslash ? slash : slash > backslash ? slash : backslash;
  if (!sep) {
    std::snprintf(out, size, "%s", name);
    return;
  }
  const size_t folder = size_t(sep - reference) + 1;
  // The folder part keeps its separator. Example: "cfg/run.ini" with "input.ini" gives
  // "cfg/input.ini".
  std::snprintf(out, size, "%.*s", int(folder), reference);
  const size_t used = std::strlen(out);
  // The result is silently truncated when out is too small.
  std::snprintf(out + used, size - used, "%s", name);
}
