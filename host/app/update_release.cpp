/*
 * Reads the answer of a release lookup into an UpdateRelease: the version tag, the package's
 * address, its SHA-256 and, when given, its size. A small cursor over the JSON text walks it once.
 * Unknown keys are skipped. A second copy of a key that matters is refused. Nesting and kept text
 * length are bounded. Beside it sit version parsing and comparison, and an address check that
 * allows https to any plain host name but http only to the loopback host.
 */
#include "host/app/update_release.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/text_util.h"

namespace {

// parse_list counts each open object or array, so the 33rd level fails instead of recursing deeper
// through skip_value.
constexpr int kMaxDepth = 32;            // nesting of arrays and objects
// A longer text is cut while parsing; keep_text then empties it, so an overlong tag or address
// counts as absent.
constexpr size_t kMaxKept = kUpdateUrlSize;  // longest text value kept
// Eighteen nines is below 2^63, so v * 10 + digit in whole_number can never overflow 64 bits.
constexpr int kMaxNumberDigits = 18;     // significant digits of a version's number or a size (fits in 63 bits)
// Matched without regard to case (str_after_prefix_ci), so "SHA256:" works too.
constexpr const char kDigestPrefix[] = "sha256:";

// ---- Versions and addresses --------------------------------------------------

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A whole number at `*p` (a version's, a size in bytes): digits, at most
// kMaxNumberDigits of them significant; moves past it.
bool whole_number(const char** p, uint64_t* out) {
  const char* s = *p;
  while (*s == '0' && is_digit(s[1])) s++;  // leading zeros say nothing
  // The skip above stops on the last zero before a digit, so "007" counts one digit and a lone "0"
  // stays one digit worth 0; leading zeros never use up the 18-digit limit.
  uint64_t v = 0;
  int digits = 0;
  for (; is_digit(*s); s++) {
    if (++digits > kMaxNumberDigits) return false;
    v = v * 10 + uint64_t(*s - '0');
  }
  // Nothing at `*p` was a digit: `*p` and `*out` are left untouched.
  if (digits == 0) return false;
  *out = v;
  *p = s;
  return true;
}

// '%' passes here for update_url_kind, but plain_tail refuses it on its own, so a package path
// never holds a percent escape.
bool path_char(char c) {
  return is_alpha(c) || is_digit(c) || c == '.' || c == '_' || c == '~' || c == '-' || c == '/' || c == '+' ||
         c == '%';
}

// "127.d.d.d" with each part 0..255, as the whole host.
bool loopback_v4(const char* host, size_t n) {
  const std::string h(host, n);
  int parts[4], used = 0;
  // The host is not NUL-terminated at `n`, hence the copy. %n must equal `n`, so "127.0.0.1000"
  // stops after "100" with used 11 against 12 and is refused.
  if (std::sscanf(h.c_str(), "%3d.%3d.%3d.%3d%n", &parts[0], &parts[1], &parts[2], &parts[3], &used) != 4 ||
      size_t(used) != n)
    return false;
  // %d would also take signs and leading blanks; only digits and dots may appear.
  for (int i = 0; i < (int)n; i++)
    if (!is_digit(h[size_t(i)]) && h[size_t(i)] != '.') return false;
  for (int part : parts)
    if (part < 0 || part > 255) return false;
  return parts[0] == 127;
}

// ---- The answer's JSON -------------------------------------------------------

// A cursor over the answer. The first error is kept.
struct Json {
  // The next unread byte; `end` is one past the last byte and is never read.
  const char* p;
  const char* end;
  // The count of currently open objects and arrays.
  int depth;
  // Null until the first failure; later failures keep this first message.
  const char* error;
};

// Returns false so that callers can write `return fail(...)`; later failures do not replace the
// first message.
bool fail(Json& j, const char* why) {
  if (!j.error) j.error = why;
  return false;
}

// Only JSON's four blank characters are skipped.
void skip_blank(Json& j) {
  while (j.p < j.end && (*j.p == ' ' || *j.p == '\t' || *j.p == '\n' || *j.p == '\r')) j.p++;
}

// Peeks after skipping blanks; the character itself is not consumed.
bool at(Json& j, char c) {
  skip_blank(j);
  return j.p < j.end && *j.p == c;
}

// Encodes one code point as UTF-8, for example U+00E9: 0xE9 >> 6 gives lead byte 0xC3, and 0xE9 &
// 0x3F gives 0xA9. The caller never passes surrogates or zero.
void put_utf8(std::string* out, uint32_t cp) {
  if (cp < 0x80) {
    out->push_back(char(cp));
  } else if (cp < 0x800) {
    out->push_back(char(0xC0 | cp >> 6));
    out->push_back(char(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(char(0xE0 | cp >> 12));
    out->push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(char(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(char(0xF0 | cp >> 18));
    out->push_back(char(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(char(0x80 | (cp & 0x3F)));
  }
}

bool hex4(Json& j, uint32_t* out) {
  // All four characters must be there before any is read; `j.p` moves only on success.
  if (j.end - j.p < 4) return fail(j, "the answer has a broken \\u escape");
  uint32_t v = 0;
  for (int i = 0; i < 4; i++) {
    const int d = hex_digit_value(j.p[i]);
    if (d < 0) return fail(j, "the answer has a broken \\u escape");
    v = v << 4 | uint32_t(d);
  }
  j.p += 4;
  *out = v;
  return true;
}

// A string (the cursor on its opening quote) with its escapes decoded into
// `out` (null: only checked). A text longer than kMaxKept is cut and
// `*too_long` set.
bool parse_string(Json& j, std::string* out, bool* too_long) {
  if (!at(j, '"')) return fail(j, "the answer is not the JSON of a release");
  j.p++;
  std::string scratch;
  std::string* text = out ? out : &scratch;
  text->clear();
  if (too_long) *too_long = false;
  while (j.p < j.end) {
    const unsigned char c = static_cast<unsigned char>(*j.p++);
    if (c == '"') return true;
    if (c < 0x20) return fail(j, "the answer has a control character in a text");
    // The size before this character, so a character that would pass kMaxKept is dropped whole and
    // a multi-byte UTF-8 sequence is never split.
    const size_t before = text->size();
    if (c != '\\') {
      text->push_back(char(c));
    } else {
      // A backslash as the text's last byte falls through to "ends inside a text".
      if (j.p >= j.end) break;
      const char e = *j.p++;
      uint32_t cp = 0;
      switch (e) {
        case '"': case '\\': case '/': text->push_back(e); break;
        case 'b': text->push_back('\b'); break;
        case 'f': text->push_back('\f'); break;
        case 'n': text->push_back('\n'); break;
        case 'r': text->push_back('\r'); break;
        case 't': text->push_back('\t'); break;
        case 'u':
          if (!hex4(j, &cp)) return false;
          // A low surrogate with no high one before it is refused.
          if (cp >= 0xDC00 && cp <= 0xDFFF) return fail(j, "the answer has a broken \\u escape");
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            uint32_t low = 0;
            if (j.end - j.p < 2 || j.p[0] != '\\' || j.p[1] != 'u') return fail(j, "the answer has a broken \\u escape");
            j.p += 2;
            if (!hex4(j, &low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return fail(j, "the answer has a broken \\u escape");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          // A NUL would cut the text wherever it is used later.
          if (cp == 0) return fail(j, "the answer has a NUL in a text");
          put_utf8(text, cp);
          break;
        default: return fail(j, "the answer has an unknown escape");
      }
    }
    // Once the text is full, later characters are still read and checked, but each is dropped;
    // unkept scratch text is emptied instead.
    if (text->size() > kMaxKept) {
      text->resize(before);
      if (too_long) *too_long = true;
      if (!out) text->clear();
    }
  }
  return fail(j, "the answer ends inside a text");
}

// Compares the exact bytes only, so "trueX" leaves "X" for the caller to refuse.
bool parse_literal(Json& j, const char* word) {
  const size_t n = std::strlen(word);
  if (size_t(j.end - j.p) < n || std::memcmp(j.p, word, n) != 0) return fail(j, "the answer is not the JSON of a release");
  j.p += n;
  return true;
}

// Only the number's extent is found, never its value: any run of digits, dots, e, E and signs that
// holds at least one digit, such as 12.5e+3, passes.
bool parse_number(Json& j) {
  const char* start = j.p;
  if (j.p < j.end && *j.p == '-') j.p++;
  int digits = 0;
  while (j.p < j.end && (is_digit(*j.p) || *j.p == '.' || *j.p == 'e' || *j.p == 'E' || *j.p == '+' || *j.p == '-')) {
    if (is_digit(*j.p)) digits++;
    j.p++;
  }
  if (digits == 0 || j.p == start) return fail(j, "the answer is not the JSON of a release");
  return true;
}

// Declared ahead because parse_object and parse_array call back into it for nested values.
bool skip_value(Json& j);

// An object or an array (the cursor on `open`): `item` parses each member
// or element, blanks before it skipped.
template <class Item>
bool parse_list(Json& j, char open, char close, Item item) {
  if (!at(j, open)) return fail(j, "the answer is not the JSON of a release");
  // Counted before the open bracket is consumed; the 33rd open level fails.
  if (++j.depth > kMaxDepth) return fail(j, "the answer nests too deeply");
  j.p++;
  // "{}" and "[]" skip the item loop. A trailing comma, as in "[1,]", calls the item on ']', which
  // fails.
  if (!at(j, close)) {
    for (;;) {
      skip_blank(j);
      if (!item()) return false;
      if (at(j, ',')) {
        j.p++;
        continue;
      }
      if (at(j, close)) break;
      return fail(j, "the answer is not the JSON of a release");
    }
  }
  // Consumes the closing bracket and leaves the level, so depth returns to its value before the
  // list.
  j.p++;
  j.depth--;
  return true;
}

// An object: `member` is called with each key, the cursor on its value, and
// must parse that value.
template <class Member>
bool parse_object(Json& j, Member member) {
  return parse_list(j, '{', '}', [&] {
    std::string key;
    bool long_key = false;
    if (!parse_string(j, &key, &long_key)) return false;
    if (!at(j, ':')) return fail(j, "the answer is not the JSON of a release");
    j.p++;
    skip_blank(j);
    // A key longer than kMaxKept is passed as empty, so it matches no known key and its value is
    // skipped.
    return member(long_key ? std::string() : key);
  });
}

template <class Element>
bool parse_array(Json& j, Element element) {
  return parse_list(j, '[', ']', element);
}

// Any other first character goes to parse_number, which fails unless it finds a digit.
bool skip_value(Json& j) {
  skip_blank(j);
  if (j.p >= j.end) return fail(j, "the answer ends too early");
  switch (*j.p) {
    case '{': return parse_object(j, [&](const std::string&) { return skip_value(j); });
    case '[': return parse_array(j, [&] { return skip_value(j); });
    case '"': return parse_string(j, nullptr, nullptr);
    case 't': return parse_literal(j, "true");
    case 'f': return parse_literal(j, "false");
    case 'n': return parse_literal(j, "null");
    default: return parse_number(j);
  }
}

// A text value kept once: a second one of the same key is refused.
bool keep_text(Json& j, std::string* slot, bool* seen, const char* what_twice) {
  // The key is marked seen even when its value turns out not to be a text, so a second copy is
  // refused in every case.
  if (*seen) return fail(j, what_twice);
  *seen = true;
  if (!at(j, '"')) return skip_value(j);  // not a text: as if absent
  bool too_long = false;
  if (!parse_string(j, slot, &too_long)) return false;
  // An overlong text is kept as empty, the same as a missing one.
  if (too_long) slot->clear();
  return true;
}

struct Asset {
  std::string url, digest;
  bool has_url = false, has_digest = false, has_size = false;
  // Kept as text and read at the end of update_parse_release; a size given as a string is skipped
  // and leaves this empty, so the size is unknown.
  std::string size;  // the number's text; empty when it is not a number
};

// A number value kept once, as its text; any other value is as if absent.
bool keep_number(Json& j, std::string* slot, bool* seen, const char* what_twice) {
  if (*seen) return fail(j, what_twice);
  *seen = true;
  skip_blank(j);
  const char* start = j.p;
  // Only a value starting with '-' or a digit is taken; true, null, a text or a list is skipped
  // and the slot stays empty.
  if (j.p >= j.end || !(*j.p == '-' || is_digit(*j.p))) return skip_value(j);
  if (!parse_number(j)) return false;
  slot->assign(start, size_t(j.p - start));
  return true;
}

bool ends_with(const std::string& s, const char* suffix) {
  const size_t n = std::strlen(suffix);
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// The address after the project's prefix: path elements of plain characters,
// no "." or ".." element, no empty one.
bool plain_tail(const char* tail) {
  // Every '/'-separated element must be non-empty, neither "." nor "..", and made of path
  // characters without '%'. "v1.2/p" passes, while "v1.2//p", "../p" and "v1.2/" fail.
  if (!*tail) return false;
  const char* element = tail;
  for (const char* p = tail;; p++) {
    if (*p == '/' || *p == '\0') {
      const size_t n = size_t(p - element);
      if (n == 0 || (n == 1 && element[0] == '.') || (n == 2 && element[0] == '.' && element[1] == '.')) return false;
      if (*p == '\0') return true;
      element = p + 1;
    } else if (!path_char(*p) || *p == '%') {
      return false;
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------

bool update_version_parse(const char* text, UpdateVersion* out) {
  if (!text) return false;
  const char* p = text;
  if (*p == 'v' || *p == 'V') p++;
  UpdateVersion v{};
  if (!whole_number(&p, &v.major) || *p++ != '.' || !whole_number(&p, &v.minor)) return false;
  if (*p == '.') {
    p++;
    if (!whole_number(&p, &v.patch)) return false;
  }
  if (*p != '\0') return false;
  if (out) *out = v;
  return true;
}

// Field by field from major down, as numbers, so 1.10 is newer than 1.9.
int update_version_compare(const UpdateVersion* a, const UpdateVersion* b) {
  const uint64_t x[3] = {a->major, a->minor, a->patch}, y[3] = {b->major, b->minor, b->patch};
  for (int i = 0; i < 3; i++)
    if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
  return 0;
}

UpdateUrlKind update_url_kind(const char* url) {
  if (!url) return kUpdateUrlRefused;
  const size_t n = std::strlen(url);
  // Must fit, with its terminator, in a buffer of kUpdateUrlSize.
  if (n == 0 || n >= kUpdateUrlSize) return kUpdateUrlRefused;
  UpdateUrlKind kind;
  const char* host;
  if (const char* rest = str_after_prefix(url, "https://")) {
    kind = kUpdateUrlHttps;
    host = rest;
  } else if (const char* rest2 = str_after_prefix(url, "http://")) {
    kind = kUpdateUrlLoopbackHttp;
    host = rest2;
  } else {
    return kUpdateUrlRefused;
  }
  const char* host_end = host;
  if (*host == '[') {
    // Only the exact "[::1]" is taken as a bracketed host, and only with http.
    if (std::strncmp(host, "[::1]", 5) != 0 || kind != kUpdateUrlLoopbackHttp) return kUpdateUrlRefused;
    host_end = host + 5;
  } else {
    while (is_alpha(*host_end) || is_digit(*host_end) || *host_end == '.' || *host_end == '-') host_end++;
    // The host is letters, digits, dots and hyphens, and does not start with a dot or hyphen.
    if (host_end == host || *host == '.' || *host == '-') return kUpdateUrlRefused;
    if (kind == kUpdateUrlLoopbackHttp && !loopback_v4(host, size_t(host_end - host))) return kUpdateUrlRefused;
  }
  const char* p = host_end;
  if (*p == ':') {
    const char* digits = ++p;
    while (is_digit(*p)) p++;
    // A port needs one to five digits after ':'.
    if (p == digits || p - digits > 5) return kUpdateUrlRefused;
  }
  if (*p != '/') return kUpdateUrlRefused;
  for (; *p; p++)
    if (!path_char(*p)) return kUpdateUrlRefused;
  return kind;
}

// Null on success, otherwise the reason in words. `out` gets its version and tag before the later
// checks, so a failing call may leave part of it written.
const char* update_parse_release(const char* text, size_t size, const char* package_prefix, UpdateRelease* out) {
  if (!text || !out) return "there is no answer";
  // Anything past kUpdateAnswerMax is not looked at, so a longer answer usually fails as cut
  // short.
  if (size > kUpdateAnswerMax) size = kUpdateAnswerMax;
  Json j{text, text + size, 0, nullptr};
  std::string tag;
  bool has_tag = false, has_assets = false;
  std::vector<Asset> assets;

  const bool ok = parse_object(j, [&](const std::string& key) {
    if (key == "tag_name") return keep_text(j, &tag, &has_tag, "the answer names two versions");
    if (key != "assets") return skip_value(j);
    if (has_assets) return fail(j, "the answer has two lists of packages");
    has_assets = true;
    // An "assets" that is not an array is skipped, which later reads as "no Linux package".
    if (!at(j, '[')) return skip_value(j);
    return parse_array(j, [&] {
      // Elements that are not objects are skipped; only objects become Assets.
      if (!at(j, '{')) return skip_value(j);
      Asset a;
      const bool read = parse_object(j, [&](const std::string& k) {
        if (k == "browser_download_url") return keep_text(j, &a.url, &a.has_url, "a package has two addresses");
        if (k == "digest") return keep_text(j, &a.digest, &a.has_digest, "a package has two checksums");
        if (k == "size") return keep_number(j, &a.size, &a.has_size, "a package has two sizes");
        return skip_value(j);
      });
      if (read) assets.push_back(std::move(a));
      return read;
    });
  });
  if (!ok) return j.error ? j.error : "the answer is not the JSON of a release";
  skip_blank(j);
  // Only blanks may follow the closing brace.
  if (j.p != j.end) return "the answer has text after the release";

  if (tag.empty()) return "the answer names no version";
  // The size check keeps the copy into `out->tag` below from ever being cut.
  if (tag.size() >= kUpdateTagSize || !update_version_parse(tag.c_str(), &out->version))
    return "the answer's version is not a version number";
  std::snprintf(out->tag, sizeof out->tag, "%s", tag.c_str());

  const size_t suffix = std::strlen(kUpdatePackageSuffix);
  const Asset* package = nullptr;
  for (const Asset& a : assets)
    if (a.url.size() > suffix && ends_with(a.url, kUpdatePackageSuffix)) {
      package = &a;
      // The first asset whose address ends in the package suffix is the one used; later matches
      // are ignored even if the first fails a later check.
      break;
    }
  if (!package) return "the release has no Linux package";

  // The prefix must be an address update_url_kind accepts and must end in '/', so the package's
  // tail starts at a path element.
  if (!package_prefix || !*package_prefix || package_prefix[std::strlen(package_prefix) - 1] != '/' ||
      update_url_kind(package_prefix) == kUpdateUrlRefused)
    return "the updater's package address setting is not a usable address";
  const char* tail = str_after_prefix(package->url.c_str(), package_prefix);
  if (package->url.size() >= kUpdateUrlSize || std::strlen(package->url.c_str()) != package->url.size() || !tail ||
      !plain_tail(tail) || update_url_kind(package->url.c_str()) == kUpdateUrlRefused)
    return "the package is not offered under the project's own release address";
  std::snprintf(out->package_url, sizeof out->package_url, "%s", package->url.c_str());

  const char* hex = str_after_prefix_ci(package->digest.c_str(), kDigestPrefix);
  if (!hex || std::strlen(hex) != 64) return "the release publishes no SHA-256 for its package";
  // Two hex digits make each byte, high nibble first, so "ab" gives 0xAB; upper-case digits are
  // accepted only as far as hex_digit_value accepts them.
  for (int i = 0; i < 32; i++) {
    const int hi = hex_digit_value(hex[2 * i]), lo = hex_digit_value(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return "the release publishes no SHA-256 for its package";
    out->package_sha256[i] = uint8_t(hi << 4 | lo);
  }

  // GitHub's answer gives the package's size beside its digest: a download
  // of another length is cut short or overlong on the way.
  out->package_size_known = !package->size.empty();
  // The whole text must be one whole number: "-5" has no leading digit and "1.5" leaves ".5"
  // behind, so both are refused.
  out->package_size = 0;
  const char* bytes = package->size.c_str();
  if (out->package_size_known && (!whole_number(&bytes, &out->package_size) || *bytes))
    return "the release gives a size of its package that is not a number of bytes";
  return nullptr;
}
