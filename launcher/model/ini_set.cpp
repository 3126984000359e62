/*
 * Sets one key in INI text while keeping the other lines' bytes, except for line endings. The text
 * is split on "\n", dropping a "\r" just before it. The section header is found ignoring ASCII
 * case, and the target line is chosen inside that section. The lines are then joined again, each
 * followed by "\n". hux_ini_set reads the file, runs hux_ini_set_text on it and writes the result
 * through write_file_replace. The control-character test and the printable copy are shared with
 * callers that must keep a value on one line.
 */
#include "launcher/model/ini_set.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/text_util.h"

namespace {

// Lengths are measured as the full text "key = value", and as the section name plus its two
// brackets. A section name may therefore be at most 93 characters.
constexpr size_t kMaxLine = 767;    // "key = value"
constexpr size_t kMaxSection = 95;  // "[section]"

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view skip_blanks(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && is_blank(s[i])) i++;
  return s.substr(i);
}

bool is_blank_line(std::string_view s) { return skip_blanks(s).empty(); }

// Folds ASCII A–Z only. Other bytes, including UTF-8 letters, must match exactly.
bool starts_with_nocase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); i++) {
    char a = s[i], b = prefix[i];
    if (a >= 'A' && a <= 'Z') a = char(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = char(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

// Equal lengths plus a full-length prefix match give whole-string equality that ignores case.
bool equal_nocase(std::string_view a, std::string_view b) { return a.size() == b.size() && starts_with_nocase(a, b); }

// Any line whose first non-blank character is "[" ends the current section, even without a closing
// "]".
bool is_section_line(std::string_view line) {
  const std::string_view s = skip_blanks(line);
  return !s.empty() && s[0] == '[';
}

// The name of a section line: after "[" up to the first "]" (or the end).
std::string_view section_name(std::string_view line) {
  std::string_view s = skip_blanks(line).substr(1);
  const size_t close = s.find(']');
  return close == std::string_view::npos ? s : s.substr(0, close);
}

// `text` starts with the key as a whole word: optional blanks and "=" follow.
bool names_key(std::string_view text, std::string_view key) {
  // Example: key "Scale" matches "scale = 2" and "SCALE=2" but not "ScaleMode = 1", because only
  // blanks and then "=" may follow the key.
  if (!starts_with_nocase(text, key)) return false;
  const std::string_view rest = skip_blanks(text.substr(key.size()));
  return !rest.empty() && rest[0] == '=';
}

bool live_key_line(std::string_view line, std::string_view key) {
  const std::string_view s = skip_blanks(line);
  // Only "#" marks a comment here. A line starting with ";" matches neither this test nor the
  // commented test, so it is never replaced.
  return !(s.size() && s[0] == '#') && names_key(s, key);
}

bool commented_key_line(std::string_view line, std::string_view key) {
  const std::string_view s = skip_blanks(line);
  return !s.empty() && s[0] == '#' && names_key(skip_blanks(s.substr(1)), key);
}

// A trailing "\n" adds no empty line, while a last piece without "\n" still becomes a line. NUL
// bytes stay inside their lines because each string is built with an explicit length.
std::vector<std::string> split_lines(const char* text, size_t size) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < size; i++) {
    if (text[i] != '\n') continue;
    size_t end = i;
    if (end > start && text[end - 1] == '\r') end--;
    lines.emplace_back(text + start, size_t(end - start));
    start = i + 1;
  }
  if (start < size) lines.emplace_back(text + start, size_t(size - start));
  return lines;
}

}  // namespace

bool hux_ini_text_has_control(const char* text) {
  // Null text returns false. Bytes 0x80 and above pass, so UTF-8 text is accepted; only bytes
  // below 0x20 other than tab, and 0x7F, count.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); p && *p; p++)
    if ((*p < 0x20 && *p != '\t') || *p == 0x7F) return true;
  return false;
}

void hux_ini_copy_printable(char* out, size_t size, const char* text) {
  if (!out || !size) return;
  size_t n = 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  for (; p && *p && n + 1 < size; p++)
    if (*p >= 0x20 && *p != 0x7F) out[n++] = char(*p);
  // Reached only when input remains, that is, when the buffer filled before the text ended.
  if (p && *p) {
    // Cut short: a UTF-8 character split at the end goes as a whole.
    size_t start = n;
    while (start > 0 && (static_cast<unsigned char>(out[start - 1]) & 0xC0) == 0x80) start--;
    if (start > 0 && (static_cast<unsigned char>(out[start - 1]) & 0x80)) {
      const unsigned lead = static_cast<unsigned char>(out[start - 1]);
      const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
      // Example: size 4 and "ab€" (E2 82 AC) copies "a", "b", E2 and stops with n = 3. Walking
      // back finds the lead byte E2, which needs 3 bytes. Only 1 byte is present, so n drops to 2
      // and the result is "ab".
      if (n - (start - 1) < length) n = start - 1;
    }
  }
  out[n] = '\0';
}

bool hux_ini_set_text(const char* text, size_t size, const char* section, const char* key, const char* value,
                      std::string* out) {
  if (!value) value = "";
  if (!section || !key || !*key || !out) return false;
  // A "]" would end the header early and an "=" would split the key, so such names are refused
  // rather than written in a form that reads back differently.
  if (std::strchr(section, ']') || std::strchr(key, '=')) return false;
  if (hux_ini_text_has_control(section) || hux_ini_text_has_control(key) || hux_ini_text_has_control(value))
    return false;
  const std::string new_line = std::string(key) + " = " + value;
  if (new_line.size() > kMaxLine || std::strlen(section) + 2 > kMaxSection) return false;

  // A null text edits an empty file, so the result is just the new section header and the key
  // line.
  std::vector<std::string> lines = split_lines(text ? text : "", text ? size : 0);
  size_t header = lines.size();
  for (size_t i = 0; i < lines.size(); i++) {
    // The first matching header wins; a repeated section of the same name later in the file is
    // never edited.
    if (is_section_line(lines[i]) && equal_nocase(section_name(lines[i]), section)) {
      header = i;
      break;
    }
  }
  if (header == lines.size()) {
    // Adds one empty separator line unless the file is empty or already ends with an empty line.
    if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
    lines.push_back("[" + std::string(section) + "]");
    lines.push_back(new_line);
  } else {
    size_t end = header + 1;
    while (end < lines.size() && !is_section_line(lines[end])) end++;
    size_t at = end;
    // The first pass looks for a live line. The second pass runs only when the first found nothing
    // (at == end), so a live line always beats a commented one.
    for (size_t i = header + 1; i < end && at == end; i++)
      if (live_key_line(lines[i], key)) at = i;
    for (size_t i = header + 1; i < end && at == end; i++)
      if (commented_key_line(lines[i], key)) at = i;
    if (at != end) {
      lines[at] = new_line;
    } else {
      // When the section holds only blank lines, after stays at the header and the key goes right
      // below it. Trailing blank lines stay after the new line.
      size_t after = header;
      for (size_t i = header + 1; i < end; i++)
        if (!is_blank_line(lines[i])) after = i;
      lines.insert(lines.begin() + std::ptrdiff_t(after + 1), new_line);
    }
  }

  // Every line gets "\n", so the output always ends with a newline, even if the input did not.
  out->clear();
  for (const std::string& line : lines) {
    out->append(line);
    out->push_back('\n');
  }
  return true;
}

bool hux_ini_set(const char* path, const char* section, const char* key, const char* value) {
  if (!path || !*path) return false;
  uint64_t size = 0;
  FileReadStatus status = kFileReadOk;
  char* text = read_text_file(path, &size, &status);
  // A missing file is edited as an empty one, so the key gets created. Any other read failure
  // returns false before anything is written.
  if (!text && status != kFileReadMissing) return false;  // never rebuild a file we could not read
  std::string out;
  const bool ok = hux_ini_set_text(text, text ? size_t(size) : 0, section, key, value, &out);
  std::free(text);
  return ok && write_file_replace(path, out.data(), out.size());
}
