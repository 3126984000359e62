#include "launcher/netplay/moderation.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/text_util.h"

namespace {

struct ModerationEntry {
  char id[kModerationIdSize];
  char label[kModerationLabelSize];
  int32_t state;  // 1 ignored, 2 blocked
};

struct ModerationList {
  ModerationEntry entries[kModerationMaxEntries];
  int count = 0;
  char path[1024] = "";
  bool path_set = false;  // a usable path; cleared while the file there could not be read
};

ModerationList g_list;

constexpr char kHeader[] =
    "# Players you have chosen not to hear from, or not to meet.\n"
    "#\n"
    "# The key on the left is an opaque account id from the lobby server.\n"
    "# The name on the right is only a LABEL, so this file is readable --\n"
    "# it is never matched on, and it is whatever the player was last\n"
    "# called. Renaming does not escape this list, and nobody inherits an\n"
    "# entry by taking a name.\n"
    "#\n"
    "#   [ignored]  their chat is hidden\n"
    "#   [blocked]  hidden everywhere, and the matchmaker is asked not to\n"
    "#              pair you\n"
    "#\n"
    "# Written by the launcher; safe to edit by hand while it is closed.\n";

bool blank(char c) { return c == ' ' || c == '\t'; }

int find(const char* id) {
  if (!id || !*id) return -1;
  for (int i = 0; i < g_list.count; i++)
    if (std::strcmp(g_list.entries[i].id, id) == 0) return i;
  return -1;
}

// Control characters (below 0x20, and DEL) become blanks, then the label is
// trimmed and kept to 63 bytes without splitting a UTF-8 sequence.
void store_label(char* out, const char* label) {
  char text[kModerationLabelSize * 4];
  str_copy_utf8(text, sizeof text, label, std::strlen(label));
  for (char* p = text; *p; p++)
    if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7F) *p = ' ';
  str_copy_utf8(out, kModerationLabelSize, text, hux_moderation_trim(text));
  hux_moderation_trim(out);  // the cut may end on a blank
}

// Adds an entry read from the file or given by a page; the id is valid.
ModerationEntry* append(const char* id) {
  if (g_list.count >= kModerationMaxEntries) return nullptr;
  ModerationEntry* e = &g_list.entries[g_list.count++];
  *e = ModerationEntry{};
  std::memcpy(e->id, id, std::strlen(id) + 1);
  return e;
}

// One trimmed entry line under an [ignored] or [blocked] section.
void parse_entry(char* line, int section) {
  char* label = std::strchr(line, '=');
  if (label) *label++ = '\0';
  hux_moderation_trim(line);
  if (!hux_moderation_valid_id(line) || find(line) >= 0) return;  // a repeated id keeps its first place
  ModerationEntry* e = append(line);
  e->state = section;
  if (label) store_label(e->label, label);
}

// The next line without its LF into `line` (NUL bytes end the text early).
// False at the end of the stream; *too_long when the line had more than
// kModerationLineMax bytes (the rest of it is consumed).
bool next_line(FILE* file, char (&line)[kModerationLineMax + 1], bool* too_long) {
  size_t n = 0;
  int c;
  *too_long = false;
  while ((c = std::getc(file)) != EOF && c != '\n') {
    if (n < kModerationLineMax)
      line[n++] = char(c);
    else
      *too_long = true;
  }
  line[n] = '\0';
  return c != EOF || n || *too_long;
}

void append_group(std::string* text, int state, const char* name) {
  bool any = false;
  for (int i = 0; i < g_list.count; i++) {
    const ModerationEntry& e = g_list.entries[i];
    if (e.state != state) continue;
    if (!any) *text += std::string("\n[") + name + "]\n";
    any = true;
    *text += e.id;
    *text += " = ";
    *text += e.label;
    *text += '\n';
  }
}

}  // namespace

size_t hux_moderation_trim(char* text) {
  if (!text) return 0;
  size_t start = 0;
  while (blank(text[start])) start++;
  size_t n = std::strlen(text + start);
  if (start) std::memmove(text, text + start, n + 1);
  while (n && (blank(text[n - 1]) || text[n - 1] == '\r' || text[n - 1] == '\n')) text[--n] = '\0';
  return n;
}

bool hux_moderation_valid_id(const char* id) {
  if (!id) return false;
  const size_t n = std::strlen(id);
  if (n == 0 || n >= kModerationIdSize) return false;
  for (size_t i = 0; i < n; i++) {
    const unsigned char c = static_cast<unsigned char>(id[i]);
    if (c <= 0x20 || c == 0x7F || c == '=' || c == '[' || c == '#' || c == ';') return false;
  }
  return true;
}

void hux_moderation_read(FILE* file) {
  g_list.count = 0;
  if (!file) return;
  int section = kModerationNone;  // entries before any section are not read
  char line[kModerationLineMax + 1];
  bool too_long = false;
  while (g_list.count < kModerationMaxEntries && next_line(file, line, &too_long)) {
    // A longer line is skipped whole: read in pieces, its tail could pass for an entry.
    if (too_long || hux_moderation_trim(line) == 0 || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[')
      section = std::strcmp(line, "[ignored]") == 0   ? kModerationIgnored
                : std::strcmp(line, "[blocked]") == 0 ? kModerationBlocked
                                                      : kModerationNone;
    else if (section != kModerationNone)
      parse_entry(line, section);
  }
}

int hux_moderation_load(const char* folder) {
  g_list.count = 0;
  g_list.path_set = false;
  const int n = std::snprintf(g_list.path, sizeof g_list.path, "%s/moderation.ini",
                              folder && *folder ? folder : ".");
  // A cut path would name another file.
  if (n <= 0 || size_t(n) >= sizeof g_list.path) {
    g_list.path[0] = '\0';
    return -1;
  }
  FILE* f = std::fopen(g_list.path, "rb");
  if (!f) {
    if (errno != ENOENT) return -1;  // there, but not ours to overwrite blindly
    g_list.path_set = true;
    return 0;
  }
  hux_moderation_read(f);
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) {
    g_list.count = 0;
    return -1;
  }
  g_list.path_set = true;
  return 1;
}

std::string hux_moderation_file_text(void) {
  std::string text = kHeader;
  append_group(&text, kModerationIgnored, "ignored");
  append_group(&text, kModerationBlocked, "blocked");
  return text;
}

int hux_moderation_save(void) {
  if (!g_list.path_set) return -1;
  const std::string text = hux_moderation_file_text();
  return write_file_replace(g_list.path, text.data(), text.size()) ? 0 : -1;
}

void hux_moderation_set(const char* id, const char* label, int state) {
  if (!hux_moderation_valid_id(id)) return;
  if (state != kModerationNone && state != kModerationIgnored && state != kModerationBlocked) return;
  const int i = find(id);
  if (state == kModerationNone) {
    if (i < 0) return;
    g_list.entries[i] = g_list.entries[--g_list.count];
  } else {
    ModerationEntry* e = i >= 0 ? &g_list.entries[i] : append(id);
    if (!e) return;
    if (label) {
      char cleaned[kModerationLabelSize];
      store_label(cleaned, label);
      if (cleaned[0]) std::memcpy(e->label, cleaned, sizeof cleaned);
    }
    e->state = state;
  }
  hux_moderation_save();
}

int hux_moderation_count(void) { return g_list.count; }

bool hux_moderation_entry(int index, char* id, size_t id_size, char* label, size_t label_size, int* state) {
  if (index < 0 || index >= g_list.count) return false;
  const ModerationEntry& e = g_list.entries[index];
  if (id && id_size) str_copy_utf8(id, id_size, e.id, std::strlen(e.id));
  if (label && label_size) str_copy_utf8(label, label_size, e.label, std::strlen(e.label));
  if (state) *state = e.state;
  return true;
}

int hux_moderation_state(const char* id) {
  const int i = find(id);
  return i < 0 ? kModerationNone : g_list.entries[i].state;
}

bool hux_moderation_is_listed(const char* id) { return hux_moderation_state(id) != kModerationNone; }
bool hux_moderation_is_blocked(const char* id) { return hux_moderation_state(id) == kModerationBlocked; }

int hux_moderation_blocked_ids(char* buffer, size_t size) {
  const bool write = buffer && size;
  if (write) buffer[0] = '\0';
  size_t needed = 0, used = 0;
  for (int i = 0; i < g_list.count; i++) {
    const ModerationEntry& e = g_list.entries[i];
    if (e.state != kModerationBlocked) continue;
    const size_t n = std::strlen(e.id);
    needed += n + (needed ? 1 : 0);
    if (!write) continue;
    const size_t sep = used ? 1 : 0;
    if (used + sep + n + 1 > size) continue;  // skipped, still counted
    if (sep) buffer[used++] = ';';
    std::memcpy(buffer + used, e.id, n + 1);
    used += n;
  }
  return int(needed);
}
