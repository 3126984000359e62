/*
 * Tests text helpers for config-style text. Cursor routines cut a writable buffer in place and
 * hand back one piece per call; the collect template drives any of them until they return null.
 * Further tests cover key/value splitting, boolean words, ASCII-only case folding, UTF-8-aware
 * copying and word wrapping, path joining, and the heap string and byte buffer helpers. The file
 * tests read and replace whole files inside a ScratchFolderTest folder, using its path, write_text
 * and read_text helpers.
 */
#include "base/text_util.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/scratch_folder.h"

namespace text_util_test {

namespace {

// Runs a cursor routine over a copy of `text` until it returns null (or
// `limit` results), collecting the results.
template <typename Next>
std::vector<std::string> collect(const std::string& text, Next next, int limit = 16) {
  // Cursor routines write terminators into the text, so it is copied into a mutable vector with
  // its own trailing NUL.
  std::vector<char> buf(text.begin(), text.end());
  buf.push_back('\0');
  char* cursor = buf.data();
  std::vector<std::string> out;
  // The limit makes a routine that never returns null fail the test instead of looping forever.
  while (int(out.size()) < limit) {
    const char* item = next(&cursor);
    if (!item) break;
    out.emplace_back(item);
  }
  return out;
}

using Strings = std::vector<std::string>;

TEST(TextUtil, NextLineCutsCommentsAndBlanks) {
  const struct {
    const char* text;
    Strings lines;
  } cases[] = {
      {"a = 1 # note", {"a = 1"}},
      {"a\n", {"a", ""}},  // an empty last line, then nothing
      {"  \tkey = v \t\r\nnext\r", {"key = v", "next"}},
      {"# only a comment\n\n[Sec]", {"", "", "[Sec]"}},
      {"x = \"a#b\"", {"x = \"a"}},  // "#" starts a comment even inside quotes
      {"", {""}},
  };
  for (const auto& c : cases) {
    // str_next_line trims blanks, tabs and carriage returns at both ends and drops text from '#';
    // even empty input yields one empty line before null.
    EXPECT_EQ(collect(c.text, str_next_line), c.lines) << c.text;
  }
}

TEST(TextUtil, SplitNextKeepsTrailingBlanks) {
  const auto comma = [](char** cur) { return str_split_next(cur, ','); };
  // Leading blanks are skipped but trailing ones kept, so " b " becomes "b "; two commas give
  // three empty pieces.
  EXPECT_EQ(collect("a, b ,c", comma), (Strings{"a", "b ", "c"}));
  EXPECT_EQ(collect(",,", comma), (Strings{"", "", ""}));
  EXPECT_EQ(collect("  solo", comma), (Strings{"solo"}));
  const auto by_x = [](char** cur) { return str_split_next(cur, 'x'); };
  // Any character can separate, and the blank after 'x' is skipped like any leading blank.
  EXPECT_EQ(collect("800x 600", by_x), (Strings{"800", "600"}));
}

TEST(TextUtil, NextWordHandlesQuotes) {
  const struct {
    const char* text;
    const char* word;
    const char* rest;
  } cases[] = {
      {"\"my file.ini\" rest", "my file.ini", "rest"},
      {"  plain \t next more", "plain", "next more"},
      {"\"unterminated word", "unterminated word", ""},
      {"last", "last", ""},
      {"   ", "", ""},
      {"\"\" after", "", "after"},
  };
  for (const auto& c : cases) {
    // The copy includes the terminator because str_next_word writes into the buffer.
    std::vector<char> buf(c.text, c.text + std::strlen(c.text) + 1);
    char* cursor = buf.data();
    EXPECT_STREQ(str_next_word(&cursor), c.word) << c.text;
    // After each word the cursor points at the rest with its leading blanks skipped, or at an
    // empty string at the end; it is never null here.
    ASSERT_NE(cursor, nullptr);
    EXPECT_STREQ(cursor, c.rest) << c.text;
  }
  char* none = nullptr;
  // A null cursor yields an empty word rather than null.
  EXPECT_STREQ(str_next_word(&none), "");
}

TEST(TextUtil, SplitKeyValue) {
  const struct {
    const char* line;
    const char* key;
    const char* value;  // null: no "=" and the line stays as it was
  } cases[] = {
      {"Key  =  Value", "Key", "Value"},
      {"Key\t=\tValue with = sign ", "Key", "Value with = sign "},
      {"a=", "a", ""},
      {"=v", "", "v"},
      {"NoEquals here", "NoEquals here", nullptr},
  };
  for (const auto& c : cases) {
    std::vector<char> buf(c.line, c.line + std::strlen(c.line) + 1);
    // The line is cut at the first '='; blanks around the key and before the value are trimmed,
    // while the value's trailing blanks and any later '=' are kept.
    const char* value = split_key_value(buf.data());
    EXPECT_STREQ(buf.data(), c.key) << c.line;
    if (c.value) {
      EXPECT_STREQ(value, c.value) << c.line;
    } else {
      EXPECT_EQ(value, nullptr) << c.line;
    }
  }
}

TEST(TextUtil, ParseBool) {
  const struct {
    const char* text;
    bool accepted;
    uint8_t value;
  } cases[] = {
      {"0", true, 0},      {"1", true, 1},     {"true", true, 1},  {"FALSE", true, 0}, {"Yes", true, 1},
      {"no", true, 0},     {"oN", true, 1},    {"off", true, 0},   {"tru", false, 0},  {"yes please", false, 0},
      {"", false, 0},      {"2", false, 0},    {" 1", false, 0},
  };
  for (const auto& c : cases) {
    // out starts at 7, so a rejected text must leave it unchanged.
    uint8_t out = 7;
    EXPECT_EQ(parse_bool(c.text, &out), c.accepted) << c.text;
    EXPECT_EQ(out, c.accepted ? c.value : 7) << c.text;
    // With a null out, the return is the parsed value itself: true only for an accepted true word.
    EXPECT_EQ(parse_bool(c.text, nullptr), c.accepted && c.value) << c.text;
  }
}

TEST(TextUtil, ComparisonsFoldOnlyAscii) {
  EXPECT_TRUE(str_ieq("KeyMap", "kEYmAP"));
  EXPECT_FALSE(str_ieq("KeyMap", "KeyMa"));
  EXPECT_FALSE(str_ieq("\xC3\x89", "\xC3\xA9"));  // É and é are different bytes
  EXPECT_STREQ(str_after_prefix("!include x", "!include "), "x");
  // A plain prefix must match case exactly; the _ci form folds ASCII case, and a text shorter than
  // the prefix gives null.
  EXPECT_EQ(str_after_prefix("!Include x", "!include "), nullptr);
  EXPECT_STREQ(str_after_prefix_ci("SHIFT+F1", "Shift+"), "F1");
  EXPECT_EQ(str_after_prefix_ci("Shi", "Shift+"), nullptr);
}

TEST(TextUtil, CopyCutsOnlyBetweenUtf8Characters) {
  struct Case {
    std::string text;
    size_t capacity;
    std::string want;
  } cases[] = {
      {"abc", 4, "abc"},
      {"abcd", 4, "abc"},
      {"ab\xC3\xA9", 4, "ab"},             // a two-byte character would be split
      {"a\xC3\xA9", 4, "a\xC3\xA9"},       // it just fits
      {"\xE2\x82\xAC\xE2\x82\xAC", 5, "\xE2\x82\xAC"},  // three-byte characters
      {"a\xF0\x9F\x98\x80", 6, "a\xF0\x9F\x98\x80"},
      {"a\xF0\x9F\x98\x80" "b", 5, "a"},    // never half of a four-byte character
      {"\x80\x80\x80\x80\x80", 3, "\x80\x80"},  // broken text is cut like bytes
      {"abc", 1, ""},
  };
  for (const Case& c : cases) {
    char out[8];
    // Filling with 'z' makes a missing terminator show up as extra bytes in std::string(out).
    std::memset(out, 'z', sizeof out);
    // Capacity counts the terminator, so capacity 4 holds at most three bytes; the return is the
    // byte count without the terminator.
    const size_t n = str_copy_utf8(out, c.capacity, c.text.data(), c.text.size());
    EXPECT_EQ(std::string(out), c.want) << c.text << " into " << c.capacity;
    EXPECT_EQ(n, c.want.size());
  }
  char untouched = 'z';
  // Capacity 0 writes nothing, not even a terminator.
  EXPECT_EQ(str_copy_utf8(&untouched, 0, "abc", 3), 0u);
  EXPECT_EQ(untouched, 'z');
}

TEST(TextUtil, WrapWordsBreaksAtTheLastSpaceThatFits) {
  const struct {
    const char* text;
    size_t columns;
    const char* wrapped;
  } cases[] = {
      {"aaa bbb", 5, "aaa\nbbb"},
      {"aaa bbb", 7, "aaa bbb"},                   // fits exactly
      {"aaaaa b", 5, "aaaaa\nb"},                 // the space itself overflows
      {"a b c d e f", 3, "a b\nc d\ne f"},
      {"ab\ncd ef gh", 5, "ab\ncd ef\ngh"},        // a line feed starts a new line
      {"see /a/very/long/path here", 8, "see\n/a/very/long/path\nhere"},
      {"\xc3\xa9\xc3\xa9\xc3\xa9 x", 5, "\xc3\xa9\xc3\xa9\xc3\xa9 x"},  // UTF-8 counts a character once
      {"", 4, ""},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    // Wrapping is in place and every case keeps its length, so a break turns a space into a line
    // feed; a word longer than the columns stays whole on its own line.
    str_wrap_words(text.data(), c.columns);
    EXPECT_EQ(text, c.wrapped) << c.text << " at " << c.columns;
  }
}

TEST(TextUtil, PathReplaceName) {
  const struct {
    const char* path;
    const char* name;
    const char* joined;
  } cases[] = {
      {"dir\\sub\\config.ini", "other.ini", "dir\\sub\\other.ini"},
      {"config.ini", "other.ini", "other.ini"},
      {"/etc/app/config.ini", "inc/more.ini", "/etc/app/inc/more.ini"},
      {"a/b\\c", "d", "a/b\\d"},
      {"dir/", "x", "dir/x"},
  };
  for (const auto& c : cases) {
    // Everything up to the last '/' or '\\' is kept and the name is appended; the result is heap
    // memory released with std::free.
    char* joined = path_replace_name(c.path, c.name);
    EXPECT_STREQ(joined, c.joined);
    std::free(joined);
  }
}

TEST(TextUtil, ReplaceDupAndFreeAndNull) {
  char* slot = nullptr;
  // Each call puts a heap copy of the text in the slot; free_and_null then releases it and leaves
  // the slot null.
  str_replace_dup(&slot, "first");
  str_replace_dup(&slot, "second");
  EXPECT_STREQ(slot, "second");
  free_and_null(&slot);
  EXPECT_EQ(slot, nullptr);
}

TEST(TextUtil, BufAppendGrowsAndKeepsBytes) {
  // A zero-initialized buffer starts empty; buf_append grows it and copies embedded NUL bytes like
  // any other byte.
  ByteBuffer b{};
  std::string expect;
  for (int i = 0; i < 100; ++i) {
    const std::string piece = "piece" + std::to_string(i) + std::string(1, '\0');
    buf_append(&b, piece.data(), piece.size());
    expect += piece;
    ASSERT_GE(b.capacity, b.size);
  }
  ASSERT_EQ(b.size, expect.size());
  EXPECT_EQ(std::memcmp(b.data, expect.data(), expect.size()), 0);
  std::free(b.data);
}

class TextFileTest : public ScratchFolderTest {};

TEST_F(TextFileTest, ReadTellsMissingFromUnreadable) {
  FileReadStatus status;
  uint64_t size = 99;
  // A missing file and a missing parent folder both report kFileReadMissing, unlike a path that
  // exists but cannot be read.
  EXPECT_EQ(read_text_file(path("absent.ini").c_str(), &size, &status), nullptr);
  EXPECT_EQ(status, kFileReadMissing);
  EXPECT_EQ(read_text_file(path("absent/deeper.ini").c_str(), &size, &status), nullptr);
  EXPECT_EQ(status, kFileReadMissing);

  // A folder where a file is expected exists but cannot be read.
  std::filesystem::create_directory(path("folder.ini"));
  EXPECT_EQ(read_text_file(path("folder.ini").c_str(), &size, &status), nullptr);
  EXPECT_EQ(status, kFileReadFailed);

  write_text(path("empty.ini"), "");
  char* text = read_text_file(path("empty.ini").c_str(), &size, &status);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(status, kFileReadOk);
  EXPECT_EQ(size, 0u);
  EXPECT_STREQ(text, "");
  std::free(text);

  // The content holds an embedded NUL, so size must count every byte, and one extra NUL is placed
  // after them.
  const std::string big = std::string(10000, 'x') + std::string(1, '\0') + "tail";
  write_text(path("big.ini"), big);
  text = read_text_file(path("big.ini").c_str(), &size, &status);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(size, big.size());
  EXPECT_EQ(std::string(text, size), big);
  EXPECT_EQ(text[size], '\0');
  std::free(text);
}

TEST_F(TextFileTest, ReplaceWritesWholeFileAndKeepsItsMode) {
  const std::string p = path("config.ini");
  ASSERT_TRUE(write_file_replace(p.c_str(), "new\n", 4));
  EXPECT_EQ(read_text(p), "new\n");

  // A mode set between two writes must survive the second replace.
  chmod(p.c_str(), 0640);
  ASSERT_TRUE(write_file_replace(p.c_str(), "second\n", 7));
  EXPECT_EQ(read_text(p), "second\n");
  struct stat st;
  ASSERT_EQ(stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // No temporary file named after the target with a .tmp suffix is left behind.
  EXPECT_FALSE(std::filesystem::exists(p + ".tmp"));
}

TEST_F(TextFileTest, ReplaceLeavesReadOnlyFilesAlone) {
  const std::string p = path("config.ini");
  write_text(p, "mine\n");
  // On a read-only file, replace returns false and leaves the old contents in place.
  chmod(p.c_str(), 0444);
  EXPECT_FALSE(write_file_replace(p.c_str(), "x", 1));
  EXPECT_EQ(read_text(p), "mine\n");
  EXPECT_FALSE(std::filesystem::exists(p + ".tmp"));

  std::filesystem::create_directory(path("folder.ini"));
  // A folder at the target path makes replace fail, and the folder stays as it was.
  EXPECT_FALSE(write_file_replace(path("folder.ini").c_str(), "x", 1));
  EXPECT_TRUE(std::filesystem::is_directory(path("folder.ini")));
}

TEST_F(TextFileTest, ReplaceWritesThroughASymlink) {
  std::filesystem::create_directory(path("dotfiles"));
  write_text(path("dotfiles/config.ini"), "old\n");
  // config.ini is a symlink into dotfiles; the replace must write the target file and leave the
  // link itself a link.
  std::filesystem::create_symlink(path("dotfiles/config.ini"), path("config.ini"));
  ASSERT_TRUE(write_file_replace(path("config.ini").c_str(), "new\n", 4));
  EXPECT_TRUE(std::filesystem::is_symlink(path("config.ini")));
  EXPECT_EQ(read_text(path("dotfiles/config.ini")), "new\n");
}

}  // namespace

}  // namespace text_util_test
