#include "base/json_text.h"

#include <gtest/gtest.h>

#include <cstring>

namespace json_text_test {

namespace {

struct EscapeCase {
  const char* in;
  size_t cap;
  const char* out;
};

TEST(JsonEscape, FollowsTheOneRule) {
  const EscapeCase cases[] = {
      {"plain", 64, "plain"},
      {"a\"b\\c", 64, "a\\\"b\\\\c"},
      {"l1\nl2\r\tx", 64, "l1\\nl2\\r\\tx"},
      {"\x01\x1f", 64, "\\u0001\\u001f"},
      {"caf\xc3\xa9 \xe2\x9c\x93", 64, "caf\xc3\xa9 \xe2\x9c\x93"},  // UTF-8 copied
      {"", 64, ""},
      {nullptr, 64, ""},
      // Cut before a character once fewer than 7 bytes remain.
      {"abcdefghij", 8, "ab"},
      {"abcdefghij", 10, "abcd"},
      {"ab\x01", 10, "ab\\u0001"},
      // Never half a UTF-8 character: 3 bytes fit, the 2-byte "é" is dropped whole.
      {"ab\xc3\xa9zz", 9, "ab"},
      // An input already cut inside a character loses the fragment.
      {"path/\xe2\x9c", 64, "path/"},
  };
  for (const auto& c : cases) {
    char out[64];
    const size_t n = json_escape(out, c.cap, c.in);
    EXPECT_STREQ(out, c.out) << "input " << (c.in ? c.in : "(null)") << " cap " << c.cap;
    EXPECT_EQ(n, std::strlen(c.out));
  }
}

TEST(JsonEscape, StopsAtTheInputBound) {
  const char unterminated[4] = {'a', 'b', 'c', 'd'};
  char out[16];
  json_escape(out, sizeof out, unterminated, 3);
  EXPECT_STREQ(out, "abc");
}

}  // namespace

}  // namespace json_text_test
