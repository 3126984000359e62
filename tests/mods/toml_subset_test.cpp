/*
 * Checks the small TOML-like value parsers against tables of inputs: quoted strings with escapes,
 * comment stripping and trimming, booleans, signed and unsigned integers, offset=byte pairs,
 * comma-separated poke lists and feature references. Most cases prime the output with a sentinel
 * before the call, so one case checks both the return value and whether a failure left the output
 * alone. The quoting test round-trips every nonzero byte through toml_quote_string and
 * toml_parse_string and checks that the quoted form passes comment stripping whole.
 */
#include "mods/toml_subset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace toml_subset_test {

namespace {

// The closing quote is the last character of the trimmed text. An unescaped inner quote is kept as
// a character, and a backslash just before that last quote escapes it, so "abc\" has no closing
// quote and fails.
TEST(TomlSubset, StringsDecodeEscapesAndOnlyTheLastQuoteCloses) {
  const struct {
    const char* text;
    bool ok;
    const char* value;
  } cases[] = {
      {R"("a\"b")", true, "a\"b"},
      {R"("a"b")", true, "a\"b"},  // an inner quote without a backslash is a character
      {R"("")", true, ""},
      {"  \"x\\ty\\n\\r\\\\\"  ", true, "x\ty\n\r\\"},
      {R"("abc\")", false, nullptr},  // a backslash right before the closing quote
      {R"("a\xb")", false, nullptr},
      {"'single'", false, nullptr},
      {"\"", false, nullptr},
      {"\"open", false, nullptr},
      {"bare", false, nullptr},
  };
  for (const auto& c : cases) {
    // The loop checks the output only on success; what a failure leaves behind is checked
    // separately after the loop.
    std::string out = "untouched";
    EXPECT_EQ(toml_parse_string(c.text, &out), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(out, c.value) << c.text;
    }
  }
  // A bad escape leaves what was decoded before it; a text that is no quoted
  // string at all leaves the output alone.
  std::string out = "untouched";
  // The parser has already appended "ab" when it meets the unknown escape \q, so the output holds
  // that partial text rather than the sentinel.
  EXPECT_FALSE(toml_parse_string(R"("ab\q")", &out));
  EXPECT_EQ(out, "ab");
  out = "untouched";
  EXPECT_FALSE(toml_parse_string("x", &out));
  EXPECT_EQ(out, "untouched");
}

TEST(TomlSubset, QuotingRoundTripsEveryByte) {
  std::string all;
  // c runs from 1 to 255, so the sample holds 255 distinct bytes and no NUL.
  for (int c = 1; c < 256; ++c) all.push_back(char(c));
  const std::string samples[] = {"", "tab\there", "line\nfeed\r\n", "quote\" and \\ backslash", all};
  for (const std::string& s : samples) {
    const std::string q = toml_quote_string(s);
    std::string back;
    ASSERT_TRUE(toml_parse_string(q, &back)) << q;
    EXPECT_EQ(back, s);
    // The quoted form survives comment stripping whole, "#" included.
    EXPECT_EQ(toml_strip_comment("k = " + q + " # note"), "k = " + q + " ");
  }
  // Quote, backslash, newline, carriage return and tab each become a two-character escape; other
  // characters are copied as they are.
  EXPECT_EQ(toml_quote_string("a\"\\\n\r\tb"), R"("a\"\\\n\r\tb")");
}

// A comment begins at the first '#' outside double quotes. Inside quotes a backslash hides the
// next character from the scan. Single quotes are not quotes here, so 'a#b' is cut at its '#'.
TEST(TomlSubset, CommentsStartOutsideQuotes) {
  const struct {
    const char* line;
    const char* kept;
  } cases[] = {
      {R"(k = "a#b" # c)", R"(k = "a#b" )"},
      {R"(k = "a\"#b" #c)", R"(k = "a\"#b" )"},  // the escaped quote does not close
      {R"(k = "a\\" # c)", R"(k = "a\\" )"},     // an escaped backslash, then the closing quote
      {"k = plain # c", "k = plain "},
      {R"(k = \"x # c)", R"(k = \"x # c)"},  // a backslash outside quotes hides nothing: the quote opens
      {"k = 'a#b'", "k = 'a"},
      {"# whole line", ""},
      {"no comment", "no comment"},
  };
  for (const auto& c : cases) EXPECT_EQ(toml_strip_comment(c.line), c.kept) << c.line;
  // Space, tab, vertical tab, form feed, CR and LF are removed at both ends, while the inner space
  // is kept.
  EXPECT_EQ(toml_trim(" \t\v\f\r\n x y \r\n"), "x y");
  EXPECT_EQ(toml_trim(" \t "), "");
}

TEST(TomlSubset, BooleansAndSignedIntegers) {
  bool b = false;
  // Only the exact lowercase words are accepted; surrounding whitespace is allowed, as "true  "
  // shows.
  EXPECT_TRUE(toml_parse_bool("true  ", &b));
  EXPECT_TRUE(b);
  EXPECT_TRUE(toml_parse_bool("false", &b));
  EXPECT_FALSE(b);
  for (const char* bad : {"True", "1", "", "yes", "\"true\""}) EXPECT_FALSE(toml_parse_bool(bad, &b)) << bad;

  const struct {
    const char* text;
    bool ok;
    int64_t value;
  } cases[] = {
      {"+7", true, 7},
      {"-3", true, -3},
      {" 42 ", true, 42},
      {"9223372036854775807", true, INT64_MAX},
      {"-9223372036854775808", true, INT64_MIN},
      {"9223372036854775808", false, 0},
      {"-9223372036854775809", false, 0},
      {"99999999999999999999999", false, 0},
      {"0x10", false, 0},
      {"1_000", false, 0},
      {"", false, 0},
      {"+", false, 0},
      {"- 1", false, 0},
      {"1.5", false, 0},
      {"\"5\"", false, 0},
  };
  // Only an optional sign followed by decimal digits is accepted, across the full int64 range.
  // INT64_MIN parses, and one past either end fails: "9223372036854775808" overflows by 1.
  for (const auto& c : cases) {
    // 12345 is a sentinel: a failing case must leave it unchanged.
    int64_t v = 12345;
    EXPECT_EQ(toml_parse_i64(c.text, &v), c.ok) << c.text;
    EXPECT_EQ(v, c.ok ? c.value : 12345) << c.text;
  }
}

// Unlike the signed parser, this one takes 0x/0X hex, octal after a leading 0, a leading + or -0,
// and a value wrapped in double quotes, with spaces inside the quotes trimmed. The range is 0 to
// 0xFFFFFFFF.
TEST(TomlSubset, UnsignedNumbersTakeBasesQuotesAndTheLimit) {
  const struct {
    const char* text;
    bool ok;
    uint32_t value;
  } cases[] = {
      {"0x10", true, 16},
      {"0X1f", true, 31},
      {"010", true, 8},
      {"0", true, 0},
      {"42", true, 42},
      {"\"42\"", true, 42},
      {"\" 0x8000 \"", true, 0x8000},
      {"+5", true, 5},
      {"-0", true, 0},
      {"0xFFFFFFFF", true, 0xFFFFFFFFu},
      {"4294967295", true, 0xFFFFFFFFu},
      {"0x100000000", false, 0},
      {"4294967296", false, 0},
      {"0x1FFFFFFFFFFFFFFFF", false, 0},  // beyond 64 bits
      {"-1", false, 0},
      {"'42'", false, 0},
      {"\"\"", false, 0},
      {"08", false, 0},  // not an octal digit
      {"0x", false, 0},
      {"12abc", false, 0},
      {"", false, 0},
  };
  for (const auto& c : cases) {
    // 777 is a sentinel: a refused value must not be written.
    uint32_t v = 777;
    EXPECT_EQ(toml_parse_u32(c.text, &v), c.ok) << c.text;
    EXPECT_EQ(v, c.ok ? c.value : 777u) << c.text;
  }
}

// Offsets go up to 0x1FFFF, and 0x20000 is refused. Bytes go up to 255. Exactly one '=' with text
// on both sides is required. Any failure leaves both outputs at their primed values.
TEST(TomlSubset, OffsetBytePairs) {
  uint32_t off = 1;
  uint8_t byte = 2;
  EXPECT_TRUE(toml_parse_offset_byte("0x1FFFF=255", &off, &byte));
  EXPECT_EQ(off, 0x1FFFFu);
  EXPECT_EQ(byte, 255);
  for (const char* bad : {"0x20000=0", "0=256", "0x100", "=1", "1=", "1=2=3"}) {
    off = 1;
    byte = 2;
    EXPECT_FALSE(toml_parse_offset_byte(bad, &off, &byte)) << bad;
    EXPECT_EQ(off, 1u) << bad;
    EXPECT_EQ(byte, 2) << bad;
  }
}

// A poke list is address=value pieces separated by commas. Addresses go up to 0xFFFFFF and values
// up to 255.
TEST(TomlSubset, PokeLists) {
  std::vector<ModBootPoke> pokes;
  ASSERT_TRUE(toml_parse_poke_list("0x7E10=1, 0x7E11=0x80", &pokes));
  ASSERT_EQ(pokes.size(), 2u);
  EXPECT_EQ(pokes[0].address, 0x7E10u);
  EXPECT_EQ(pokes[0].value, 1);
  EXPECT_EQ(pokes[1].address, 0x7E11u);
  EXPECT_EQ(pokes[1].value, 0x80);

  for (const char* empty : {"", " , ,, ", "1=1,"}) {
    // The vector is pre-filled with three entries. Only the return value is checked here: empty or
    // blank pieces are skipped rather than refused.
    pokes.assign(3, ModBootPoke{});
    EXPECT_TRUE(toml_parse_poke_list(empty, &pokes)) << empty;
  }
  // Eight entries are accepted and a ninth is refused, so a list holds at most eight pokes.
  const std::string eight = "1=1,2=2,3=3,4=4,5=5,6=6,7=7,0xFFFFFF=8";
  EXPECT_TRUE(toml_parse_poke_list(eight, &pokes));
  EXPECT_EQ(pokes.size(), 8u);
  for (const std::string& bad : {eight + ",9=9", std::string("0x1000000=1"), std::string("1=256"), std::string("1=1,nope")}) {
    EXPECT_FALSE(toml_parse_poke_list(bad, &pokes)) << bad;
  }
  // Entries before the bad piece stay; callers drop the whole value.
  EXPECT_FALSE(toml_parse_poke_list("1=1, 2=2, x", &pokes));
  // The earlier calls left entries in the vector. A size of 2 rather than more shows that each
  // call starts from an empty list.
  EXPECT_EQ(pokes.size(), 2u);
}

// Each piece must be pack/feature with exactly one '/' and text on both sides, trimmed of
// whitespace. Unlike poke lists, an empty input, an empty piece or a trailing comma is refused.
TEST(TomlSubset, FeatureReferences) {
  std::vector<std::string> refs;
  ASSERT_TRUE(toml_parse_feature_refs(" pack.a/main ,\tpack-b/extra", &refs));
  EXPECT_EQ(refs, (std::vector<std::string>{"pack.a/main", "pack-b/extra"}));
  for (const char* bad : {"", "a/b,", "/b", "a/", "a/b/c", "a/b,,c/d", "ab", " "}) {
    EXPECT_FALSE(toml_parse_feature_refs(bad, &refs)) << bad;
  }
}

}  // namespace

}  // namespace toml_subset_test
