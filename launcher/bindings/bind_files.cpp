/*
 * Shared file helpers for the binding files: read a file as lines, write lines or text whole
 * through write_file_replace, walk INI-style lines with callbacks, find a "key =" line by index,
 * parse strict int32 values, trim and name keys. The usual path is read_lines into a vector, then
 * walk_ini or find_key_line over it, then write_lines. walk_ini writes NULs into the strings it
 * visits, so a vector that must be written back needs find_key_line or an unwalked copy.
 */
#include "launcher/bindings/bind_files.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "base/text_util.h"
#include "host/config/keybinds.h"

HuxBindFileStatus hux_bind_read_lines(const char* path, std::vector<std::string>* lines) {
  // Cleared even on failure, so callers never see old lines.
  lines->clear();
  uint64_t size = 0;
  FileReadStatus status;
  char* text = path && *path ? read_user_file(path, &size, &status) : nullptr;
  // A null or empty path counts as failed, not missing, so callers never create a file for it.
  if (!text) return path && *path && status == kFileReadMissing ? kBindFileMissing : kBindFileFailed;
  size_t start = 0;
  // Runs to i == size inclusive so a last line without LF is still emitted.
  for (size_t i = 0; i <= size_t(size); i++) {
    if (i < size && text[i] != '\n') continue;
    if (i == size && start == i) break;  // a final LF makes no empty line
    size_t end = i;
    // A CR is dropped only before an LF: "a\r\nb\r" gives "a" and "b\r".
    if (i < size && end > start && text[end - 1] == '\r') end--;
    lines->emplace_back(text + start, end - start);
    start = i + 1;
  }
  std::free(text);
  return kBindFileRead;
}

bool hux_bind_write_text(const char* path, const std::string& text) {
  return path && *path && write_file_replace(path, text.data(), text.size());
}

bool hux_bind_write_lines(const char* path, const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    // Every line gets an LF, so a file read without a final LF is written back with one.
    text += '\n';
  }
  return hux_bind_write_text(path, text);
}

void hux_bind_walk_ini(std::vector<std::string>& lines, size_t max_line, bool need_close,
                       const std::function<void(const char* section)>& on_section,
                       const std::function<void(char* key, char* value)>& on_entry) {
  for (std::string& raw : lines) {
    // Length is measured before trimming, blanks included.
    if (raw.size() > max_line) continue;
    char* line = hux_bind_trim(raw.data());
    if (!*line || *line == '#' || *line == ';') continue;
    if (*line == '[') {
      char* close = std::strchr(line, ']');
      if (!close && need_close) continue;
      if (close) *close = '\0';
      // The name is not trimmed: "[ x ]" gives " x ".
      on_section(line + 1);
      continue;
    }
    // The first "=" splits, so a value may itself hold "=".
    char* eq = std::strchr(line, '=');
    if (!eq) continue;
    *eq = '\0';
    on_entry(hux_bind_trim(line), hux_bind_trim(eq + 1));
  }
}

int hux_bind_find_key_line(const std::vector<std::string>& lines, size_t begin, size_t end, const std::string& key) {
  for (size_t i = begin; i < end && i < lines.size(); i++) {
    const std::string& line = lines[i];
    size_t p = line.find_first_not_of(" \t");
    // The key is case-sensitive; "ab =" does not match key "a", because the next non-blank after
    // "a" is "b".
    if (p == std::string::npos || line.compare(p, key.size(), key) != 0) continue;
    p = line.find_first_not_of(" \t", p + key.size());
    if (p != std::string::npos && line[p] == '=') return int(i);
  }
  return -1;
}

bool hux_bind_parse_int(const char* text, int32_t* out) {
  if (!text) return false;
  // "-" alone, "+5" and " 5" all fail the digit checks.
  const char* digits = text[0] == '-' ? text + 1 : text;
  if (!std::isdigit(static_cast<unsigned char>(digits[0]))) return false;
  for (const char* p = digits; *p; p++)
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
  errno = 0;
  const long long v = std::strtoll(text, nullptr, 10);
  if (errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
  *out = int32_t(v);
  return true;
}

char* hux_bind_trim(char* text) {
  if (!text) return text;
  size_t n = std::strlen(text);
  while (n && std::isspace(static_cast<unsigned char>(text[n - 1]))) text[--n] = '\0';
  while (std::isspace(static_cast<unsigned char>(*text))) text++;
  return text;
}

std::string hux_bind_key_name(int32_t code) {
  // Example: code 515 gives "Mouse3".
  if (code >= kHuxMouseCodeFirst && code <= kHuxMouseCodeLast)
    return "Mouse" + std::to_string(code - kHuxMouseCodeFirst + 1);
  const char* name = keybinds_key_name(code);
  return *name ? name : "None";
}
