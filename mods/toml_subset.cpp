/*
 * Turns the value text of a TOML line into booleans, numbers, quoted strings and comma lists, and
 * quotes strings for the writer. Every parser trims first, and the number parsers share
 * accumulate_digits with its overflow check. The list parsers split with for_each_comma_piece and
 * stop at the first piece their callback rejects. toml_quote_string escapes exactly the five
 * characters that toml_parse_string decodes, so quoting and then parsing gives back the same text.
 */
#include "mods/toml_subset.h"

namespace {

// The same six characters isspace accepts in the "C" locale.
bool is_toml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // 99 is above every base used, so accumulate_digits rejects the character.
  return 99;
}

// Digits of `base` from `text` into a 64-bit value; false on an empty run, a
// character that is no digit of the base, or overflow.
bool accumulate_digits(std::string_view text, unsigned base, uint64_t* out) {
  if (text.empty()) return false;
  uint64_t v = 0;
  for (char c : text) {
    const unsigned d = unsigned(digit_value(c));
    if (d >= base) return false;
    // Checks before multiplying: with v = 1844674407370955161 in base 10, d = 6 fails because
    // (UINT64_MAX - 6) / 10 is 1844674407370955160, while d = 5 passes and gives UINT64_MAX.
    if (v > (UINT64_MAX - d) / base) return false;
    v = v * base + d;
  }
  *out = v;
  return true;
}

// Pieces of `text` between commas, empty pieces included.
template <typename Fn>
bool for_each_comma_piece(std::string_view text, Fn fn) {
  // "a,,b" gives "a", "" and "b"; "" gives one empty piece, and a trailing comma gives a trailing
  // empty piece.
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    const std::string_view piece = text.substr(start, comma == std::string_view::npos ? text.npos : comma - start);
    if (!fn(piece)) return false;
    if (comma == std::string_view::npos) return true;
    start = comma + 1;
  }
}

// Splits "left=right" at the first "=" and parses both sides as unsigned numbers.
bool parse_pair(std::string_view text, uint32_t* left, uint32_t* right) {
  // A second "=" ends up in the right side, where the number parse rejects it.
  const size_t eq = text.find('=');
  if (eq == std::string_view::npos) return false;
  return toml_parse_u32(text.substr(0, eq), left) && toml_parse_u32(text.substr(eq + 1), right);
}

}  // namespace

std::string toml_trim(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && is_toml_space(text[b])) ++b;
  while (e > b && is_toml_space(text[e - 1])) --e;
  return std::string(text.substr(b, e - b));
}

// Example: x = "a\"#b" # c is cut at the second "#", because the escaped quote does not close the
// string.
std::string toml_strip_comment(std::string_view line) {
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted && c == '\\') {
      ++i;  // whatever follows is part of the string
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == '#' && !quoted) {
      return std::string(line.substr(0, i));
    }
  }
  return std::string(line);
}

bool toml_parse_bool(std::string_view text, bool* out) {
  const std::string t = toml_trim(text);
  if (t == "true") {
    *out = true;
    return true;
  }
  if (t == "false") {
    *out = false;
    return true;
  }
  return false;
}

bool toml_parse_i64(std::string_view text, int64_t* out) {
  const std::string t = toml_trim(text);
  std::string_view digits = t;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  uint64_t magnitude;
  if (!accumulate_digits(digits, 10, &magnitude)) return false;
  // A negative magnitude may reach 2^63, so "-9223372036854775808" passes and 0 - magnitude
  // converts to INT64_MIN. A bare sign leaves no digits and fails.
  const uint64_t limit = negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
  if (magnitude > limit) return false;
  *out = negative ? int64_t(0 - magnitude) : int64_t(magnitude);
  return true;
}

bool toml_parse_u32(std::string_view text, uint32_t* out) {
  std::string t = toml_trim(text);
  // The size check keeps a lone quote as an ordinary character, which then fails the digit parse.
  if (t.size() > 1 && (t[0] == '"' || t[0] == '\'')) {
    std::string content;
    if (!toml_parse_string(t, &content)) return false;  // single quotes never pass
    t = toml_trim(content);
  }
  std::string_view rest = t;
  bool negative = false;
  if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
    negative = rest[0] == '-';
    rest.remove_prefix(1);
  }
  unsigned base = 10;
  // "0x1F" gives 31 and "017" gives 15; "0" reads as the octal digit 0, "08" fails, and "0x" alone
  // leaves no digits and fails.
  if (rest.size() >= 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X')) {
    base = 16;
    rest.remove_prefix(2);
  } else if (!rest.empty() && rest[0] == '0') {
    base = 8;  // the leading 0 is itself an octal digit
  }
  uint64_t v;
  if (!accumulate_digits(rest, base, &v)) return false;
  // "-0" gives 0, while "-1" wraps to 2^64 - 1 and fails the limit below.
  if (negative) v = 0 - v;
  if (v > 0xFFFFFFFFu) return false;
  *out = uint32_t(v);
  return true;
}

bool toml_parse_string(std::string_view text, std::string* out) {
  const std::string t = toml_trim(text);
  if (t.size() < 2 || t.front() != '"' || t.back() != '"') return false;
  out->clear();
  const size_t end = t.size() - 1;  // the closing quote
  for (size_t i = 1; i < end; ++i) {
    const char c = t[i];
    if (c != '\\') {
      out->push_back(c);  // an unescaped inner quote is an ordinary character
      continue;
    }
    // For "a\" with its quotes, the backslash is the last inner character, so the escape would
    // consume the closing quote.
    if (++i >= end) return false;  // a backslash right before the closing quote
    switch (t[i]) {
      case '"': out->push_back('"'); break;
      case '\\': out->push_back('\\'); break;
      case 'n': out->push_back('\n'); break;
      case 'r': out->push_back('\r'); break;
      case 't': out->push_back('\t'); break;
      default: return false;
    }
  }
  return true;
}

bool toml_parse_offset_byte(std::string_view text, uint32_t* offset, uint8_t* byte) {
  uint32_t o, b;
  if (!parse_pair(text, &o, &b)) return false;
  if (o >= 0x20000 || b > 0xFF) return false;
  *offset = o;
  *byte = uint8_t(b);
  return true;
}

bool toml_parse_poke_list(std::string_view text, std::vector<ModBootPoke>* out) {
  out->clear();
  return for_each_comma_piece(text, [&](std::string_view raw) {
    const std::string piece = toml_trim(raw);
    if (piece.empty()) return true;
    uint32_t address, value;
    if (!parse_pair(piece, &address, &value)) return false;
    if (address > 0xFFFFFF || value > 0xFF) return false;
    out->push_back(ModBootPoke{address, uint8_t(value)});
    // The ninth entry makes the size 9, so the parse fails with that entry already in the list.
    return out->size() <= 8;
  });
}

// Only spaces and tabs are trimmed here, and an empty piece fails because it has no "/": "a/b,
// c/d" passes, while "a/b,", "/b" and "a/b/c" fail.
bool toml_parse_feature_refs(std::string_view text, std::vector<std::string>* out) {
  out->clear();
  const bool ok = for_each_comma_piece(text, [&](std::string_view piece) {
    while (!piece.empty() && (piece.front() == ' ' || piece.front() == '\t')) piece.remove_prefix(1);
    while (!piece.empty() && (piece.back() == ' ' || piece.back() == '\t')) piece.remove_suffix(1);
    const size_t slash = piece.find('/');
    if (slash == std::string_view::npos || slash == 0 || slash + 1 == piece.size()) return false;
    if (piece.find('/', slash + 1) != std::string_view::npos) return false;
    out->emplace_back(piece);
    return true;
  });
  // Every piece was checked; this also rejects an empty result.
  return ok && !out->empty();
}

std::string toml_quote_string(std::string_view text) {
  std::string q;
  q.reserve(text.size() + 2);
  q.push_back('"');
  // Bytes other than these five are copied as they are. Because a quote inside the value is always
  // escaped, toml_strip_comment never takes a "#" in it for a comment.
  for (char c : text) {
    switch (c) {
      case '\\': q += "\\\\"; break;
      case '"': q += "\\\""; break;
      case '\n': q += "\\n"; break;
      case '\r': q += "\\r"; break;
      case '\t': q += "\\t"; break;
      default: q.push_back(c); break;
    }
  }
  q.push_back('"');
  return q;
}
