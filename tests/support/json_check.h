// A strict JSON checker for the reports the program writes (RFC 8259 grammar
// and UTF-8): crash reports, the post-mortem report, coverage journals and
// checkpoints.
#pragma once
#include <cctype>
#include <cstring>
#include <string>

namespace json_check {

// A recursive-descent checker: p walks forward through [p, end) and every method returns false at
// the first byte that breaks the grammar, leaving p there.
struct Json {
  const char* p;
  const char* end;
  // Nesting level of value calls; value rejects anything deeper than 64.
  int depth = 0;

  void ws() {
    while (p < end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t')) ++p;
  }
  // Consumes s only when every byte of it is present.
  bool lit(const char* s) {
    const size_t n = std::strlen(s);
    if (size_t(end - p) < n || std::memcmp(p, s, n) != 0) return false;
    p += n;
    return true;
  }
  bool utf8() {  // one multi-byte character starting at p
    const unsigned char c = static_cast<unsigned char>(*p);
    // The lead byte gives the count of continuation bytes: F0–F4 take 3, E0–EF take 2, C2–DF take
    // 1; C0, C1, F5 and up and a stray continuation byte are rejected.
    int n = c >= 0xF0 && c <= 0xF4 ? 3 : c >= 0xE0 && c <= 0xEF ? 2 : c >= 0xC2 && c <= 0xDF ? 1 : -1;
    // The character needs n + 1 bytes, so end - p must exceed n.
    if (n < 0 || end - p <= n) return false;
    for (int i = 1; i <= n; ++i)
      if ((static_cast<unsigned char>(p[i]) & 0xC0) != 0x80) return false;
    p += n + 1;
    return true;
  }
  bool string() {
    if (!lit("\"")) return false;
    while (p < end) {
      const unsigned char c = static_cast<unsigned char>(*p);
      if (c == '"') return ++p, true;
      // Raw control characters must be escaped inside a string.
      if (c < 0x20) return false;
      if (c == '\\') {
        ++p;
        if (p >= end) return false;
        if (*p == 'u') {
          for (int i = 1; i <= 4; ++i)
            if (p + i >= end || !std::isxdigit(static_cast<unsigned char>(p[i]))) return false;
          // Skips the u and its four hex digits.
          p += 5;
        } else if (std::strchr("\"\\/bfnrt", *p)) {
          ++p;
        } else {
          return false;
        }
      } else if (c >= 0x80) {
        if (!utf8()) return false;
      } else {
        ++p;
      }
    }
    // The text ended before a closing quote.
    return false;
  }
  bool number() {
    if (p < end && *p == '-') ++p;
    if (p >= end || !std::isdigit(static_cast<unsigned char>(*p))) return false;
    // A leading zero takes one digit only, so in "012" the 1 is left over and fails in members or
    // valid_json.
    if (*p == '0') ++p;
    else
      while (p < end && std::isdigit(static_cast<unsigned char>(*p))) ++p;
    if (p < end && *p == '.') {
      ++p;
      if (p >= end || !std::isdigit(static_cast<unsigned char>(*p))) return false;
      while (p < end && std::isdigit(static_cast<unsigned char>(*p))) ++p;
    }
    if (p < end && (*p == 'e' || *p == 'E')) {
      ++p;
      if (p < end && (*p == '+' || *p == '-')) ++p;
      if (p >= end || !std::isdigit(static_cast<unsigned char>(*p))) return false;
      while (p < end && std::isdigit(static_cast<unsigned char>(*p))) ++p;
    }
    return true;
  }
  bool value() {
    // With 65 nested brackets this fails; depth is not restored on that path, but the whole check
    // has already failed.
    if (++depth > 64) return false;
    ws();
    bool ok;
    if (p >= end) ok = false;
    else if (*p == '{') ok = members('}', true);
    else if (*p == '[') ok = members(']', false);
    else if (*p == '"') ok = string();
    else if (*p == 't') ok = lit("true");
    else if (*p == 'f') ok = lit("false");
    else if (*p == 'n') ok = lit("null");
    else ok = number();
    --depth;
    ws();
    return ok;
  }
  // Serves both objects and arrays; p is on the opening bracket, and object adds the key and colon
  // before each value.
  bool members(char close, bool object) {
    ++p;
    ws();
    // An empty container is accepted right after its opening bracket.
    if (p < end && *p == close) return ++p, true;
    for (;;) {
      if (object) {
        ws();
        if (!string()) return false;
        ws();
        if (!lit(":")) return false;
      }
      if (!value()) return false;
      if (p < end && *p == ',') {
        // After a comma another value must follow: in "[1,]" the ] reaches number and fails.
        ++p;
        continue;
      }
      if (p < end && *p == close) return ++p, true;
      return false;
    }
  }
};

// True when `text` is exactly one valid JSON value (surrounding blanks allowed).
inline bool valid_json(const std::string& text) {
  Json j{text.data(), text.data() + text.size()};
  // The whole text must be used, so "1 2" fails though 1 alone is valid.
  return j.value() && j.p == j.end;
}

}  // namespace json_check
