// Emoji clusters against fixed vectors, the flag sheet and the routing of a
// cluster to the sheet or to the colour-emoji renderer.
#include "launcher/window/emoji.h"

#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/scratch_folder.h"

namespace emoji_test {

namespace {

// UTF-8 of a list of code points.
std::string u8(std::initializer_list<uint32_t> cps) {
  std::string s;
  for (uint32_t c : cps) {
    if (c < 0x80) s += char(c);
    else if (c < 0x800) s += char(0xC0 | (c >> 6)), s += char(0x80 | (c & 0x3F));
    else if (c < 0x10000)
      s += char(0xE0 | (c >> 12)), s += char(0x80 | ((c >> 6) & 0x3F)), s += char(0x80 | (c & 0x3F));
    else
      s += char(0xF0 | (c >> 18)), s += char(0x80 | ((c >> 12) & 0x3F)), s += char(0x80 | ((c >> 6) & 0x3F)),
          s += char(0x80 | (c & 0x3F));
  }
  return s;
}

TEST(Emoji, Utf8Decode) {
  struct Case {
    std::string bytes;
    uint32_t cp;
    size_t used;
  } cases[] = {
      {"", 0, 0},
      {"A", 'A', 1},
      {"\xC3\xA9", 0xE9, 2},
      {"\xE2\x82\xAC", 0x20AC, 3},
      {"\xF0\x9F\x98\x80", 0x1F600, 4},
      {"\xC0\x80", 0, 2},          // overlong, not rejected
      {"\xED\xA0\x80", 0xD800, 3}, // a surrogate, not rejected
      {"\x80", 0xFFFD, 1},         // a lone continuation byte
      {"\xE2\x82", 0xFFFD, 1},     // cut short
      {"\xE2\x41\x41", 0xFFFD, 1},
      {"\xF8\x80\x80\x80", 0xFFFD, 1},
  };
  for (const Case& c : cases) {
    uint32_t cp = 123;
    EXPECT_EQ(hux_utf8_decode(c.bytes.data(), c.bytes.size(), &cp), c.used) << c.bytes;
    EXPECT_EQ(cp, c.cp) << c.bytes;
  }
}

TEST(Emoji, LengthAtFixedVectors) {
  const uint32_t kTagsEngland[] = {0xE0067, 0xE0062, 0xE0065, 0xE006E, 0xE0067};
  std::string flag_tags = u8({0x1F3F4});
  for (uint32_t t : kTagsEngland) flag_tags += u8({t});
  struct Case {
    std::string text;
    size_t length;
  } cases[] = {
      {u8({'1', 0xFE0F, 0x20E3}), 7},     // keycap
      {u8({'#', 0x20E3}), 4},
      {"1", 0},                           // a digit alone is no emoji
      {u8({'1', 0xFE0F}), 0},
      {u8({0x2764}), 0},                  // text by default
      {u8({0x2764, 0xFE0F}), 6},
      {u8({0x261D, 0xFE0F, 0x1F3FD}), 10},  // with a skin tone
      {u8({0x1F600}), 4},
      {u8({0x1F600, 0xFE0F}), 7},
      {u8({0x1F44D, 0x1F3FB}), 8},
      {u8({0x1F3FB, 0x1F3FC}), 4},        // a skin tone takes no second one
      {flag_tags + u8({0xE007F}), 4 + 5 * 4 + 4},  // subdivision flag
      {flag_tags, 4},                     // tags without the cancel tag are left out
      {u8({0x1F1EF, 0x1F1F5}), 8},        // a flag pair
      {u8({0x1F1EF}) + "x", 4},           // a lone regional indicator
      {"a", 0},
      {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(hux_emoji_length_at(c.text.data(), c.text.size()), c.length) << c.text;
}

TEST(Emoji, ClustersFixedVectors) {
  const std::string family = u8({0x1F468, 0x200D, 0x1F469, 0x200D, 0x1F467});
  struct Case {
    std::string text;
    size_t from;
    bool found;
    size_t start, length;
  } cases[] = {
      {"hi " + family + "!", 0, true, 3, family.size()},
      {family + u8({0x200D}), 0, true, 0, family.size()},           // a trailing joiner is left out
      {u8({0x1F600, 0x200D}) + "a", 0, true, 0, 4},
      {"\xFF" + u8({0x1F600}), 0, true, 1, 4},                      // an invalid byte is stepped over
      {u8({0x1F600, ' ', 0x1F601}), 1, true, 5, 4},                 // from the given position
      {"plain text", 0, false, 0, 0},
      {u8({0x1F1FA, 0x1F1F8, 0x1F1EC, 0x1F1E7}), 0, true, 0, 8},    // flags pair up
      {u8({0x1F1FA, 0x1F1F8, 0x1F1EC, 0x1F1E7}), 8, true, 8, 8},
  };
  for (const Case& c : cases) {
    size_t start = 99, length = 99;
    EXPECT_EQ(hux_emoji_next_cluster(c.text.data(), c.text.size(), c.from, &start, &length), c.found) << c.text;
    if (!c.found) continue;
    EXPECT_EQ(start, c.start) << c.text;
    EXPECT_EQ(length, c.length) << c.text;
  }
  size_t s, l;
  EXPECT_FALSE(hux_emoji_next_cluster(nullptr, 3, 0, &s, &l));
  EXPECT_FALSE(hux_emoji_next_cluster("abc", 3, 0, nullptr, &l));
}

TEST(Emoji, FlagLetters) {
  char a = 0, b = 0;
  const std::string jp = u8({0x1F1EF, 0x1F1F5});
  EXPECT_TRUE(hux_flag_letters(jp.data(), jp.size(), &a, &b));
  EXPECT_EQ(a, 'J');
  EXPECT_EQ(b, 'P');
  const std::string az = u8({0x1F1E6, 0x1F1FF});
  EXPECT_TRUE(hux_flag_letters(az.data(), az.size(), &a, &b));
  EXPECT_EQ(b, 'Z');
  const std::string one = u8({0x1F1EF});
  EXPECT_FALSE(hux_flag_letters(one.data(), one.size(), &a, &b));
  const std::string three = jp + u8({0x1F1EF});
  EXPECT_FALSE(hux_flag_letters(three.data(), three.size(), &a, &b));
  const std::string smile_pair = u8({0x1F600, 0x1F600});
  EXPECT_FALSE(hux_flag_letters(smile_pair.data(), smile_pair.size(), &a, &b));
}

// A stand-in colour-emoji renderer: a 2 x 3 opaque white block.
int g_renders = 0;
bool fake_render(const char*, size_t, int, EmojiBitmap* out) {
  ++g_renders;
  out->width = 2;
  out->height = 3;
  out->pixels = static_cast<uint8_t*>(std::calloc(2 * 3, 4));
  return out->pixels != nullptr;
}

class FlagSheet : public ::testing::Test {
 protected:
  void TearDown() override {
    hux_flags_unload();
    hux_emoji_set_renderer(nullptr, nullptr);
  }
  // A 26 x 26 sheet of cw x ch cells; only the listed cells have pixels.
  void write_sheet(const char* path, int cw, int ch, std::initializer_list<std::pair<char, char>> cells,
                   int width = 0, int height = 0) {
    const int w = width ? width : cw * 26, h = height ? height : ch * 26;
    std::vector<uint8_t> px(size_t(w) * h * 4, 0);
    for (auto [first, second] : cells)
      for (int y = 0; y < ch; ++y)
        for (int x = 0; x < cw; ++x) {
          uint8_t* p = &px[(size_t((first - 'A') * ch + y) * w + size_t((second - 'A') * cw + x)) * 4];
          p[0] = x < cw / 2 ? 200 : 0;  // left half red, right half blue
          p[2] = x < cw / 2 ? 0 : 200;
          p[3] = 255;
        }
    ASSERT_TRUE(stbi_write_png(path, w, h, 4, px.data(), w * 4));
  }
  ScratchFolder dir_;
};

TEST_F(FlagSheet, LoadsOnlyGridsOf26) {
  write_sheet("flags.png", 20, 15, {{'J', 'P'}});  // 520 x 390
  ASSERT_TRUE(hux_flags_load("flags.png"));
  EXPECT_TRUE(hux_flags_loaded());
  EXPECT_TRUE(hux_flag_available('J', 'P'));
  EXPECT_TRUE(hux_flag_available('j', 'p'));
  EXPECT_FALSE(hux_flag_available('P', 'J'));
  EXPECT_FALSE(hux_flag_available('1', 'P'));

  write_sheet("odd.png", 20, 15, {{'U', 'S'}}, 521, 390);
  write_sheet("tiny.png", 1, 1, {{'U', 'S'}});  // 26 x 26: cells of one pixel
  write_sheet("small.png", 1, 1, {}, 25, 26);
  EXPECT_FALSE(hux_flags_load("odd.png"));
  EXPECT_FALSE(hux_flags_load("small.png"));
  EXPECT_FALSE(hux_flags_load("missing.png"));
  EXPECT_FALSE(hux_flags_load(""));
  EXPECT_TRUE(hux_flag_available('J', 'P'));  // the previous sheet stays
  EXPECT_TRUE(hux_flags_load("tiny.png"));
  EXPECT_TRUE(hux_flag_available('U', 'S'));
  EXPECT_FALSE(hux_flag_available('J', 'P'));
}

TEST_F(FlagSheet, RendersScaledFromItsCell) {
  write_sheet("flags.png", 20, 15, {{'J', 'P'}});
  ASSERT_TRUE(hux_flags_load("flags.png"));
  EmojiBitmap b{};
  ASSERT_TRUE(hux_flag_render('J', 'P', 30, &b));
  EXPECT_EQ(b.width, 40);
  EXPECT_EQ(b.height, 30);
  EXPECT_EQ(b.pixels[0], 200);  // left: red, opaque
  EXPECT_EQ(b.pixels[3], 255);
  const uint8_t* right = b.pixels + (size_t(29) * 40 + 39) * 4;
  EXPECT_EQ(right[2], 200);
  EXPECT_EQ(right[0], 0);
  hux_emoji_free(&b);
  EXPECT_EQ(b.pixels, nullptr);
  EXPECT_EQ(b.width, 0);

  ASSERT_TRUE(hux_flag_render('J', 'P', 7, &b));  // shrunk: a box filter over each block
  EXPECT_EQ(b.width, 9);
  EXPECT_EQ(b.pixels[3], 255);
  hux_emoji_free(&b);
  EXPECT_FALSE(hux_flag_render('U', 'S', 30, &b));  // no such cell
  EXPECT_FALSE(hux_flag_render('J', 'P', 0, &b));
  EXPECT_EQ(b.pixels, nullptr);
}

TEST_F(FlagSheet, ClustersGoToTheSheetElseTheRenderer) {
  const std::string jp = u8({0x1F1EF, 0x1F1F5}), us = u8({0x1F1FA, 0x1F1F8}), smile = u8({0x1F600});
  EmojiBitmap b{};
  // No renderer in this build: the provider is "none" and only flags draw.
  EXPECT_STREQ(hux_emoji_provider_name(), "none");
  EXPECT_FALSE(hux_emoji_available());
  EXPECT_FALSE(hux_emoji_render(smile.data(), smile.size(), 16, &b));
  write_sheet("flags.png", 20, 15, {{'J', 'P'}});
  ASSERT_TRUE(hux_flags_load("flags.png"));
  ASSERT_TRUE(hux_emoji_render(jp.data(), jp.size(), 30, &b));
  EXPECT_EQ(b.width, 40);
  hux_emoji_free(&b);
  EXPECT_FALSE(hux_emoji_render(us.data(), us.size(), 30, &b));

  hux_emoji_set_renderer("test", fake_render);
  g_renders = 0;
  EXPECT_STREQ(hux_emoji_provider_name(), "test");
  EXPECT_EQ(g_renders, 1);  // the probe
  ASSERT_TRUE(hux_emoji_render(jp.data(), jp.size(), 30, &b));  // the sheet wins whatever the renderer
  EXPECT_EQ(b.width, 40);
  hux_emoji_free(&b);
  EXPECT_EQ(g_renders, 1);
  ASSERT_TRUE(hux_emoji_render(us.data(), us.size(), 30, &b));  // a pair the sheet lacks
  EXPECT_EQ(b.width, 2);
  hux_emoji_free(&b);
  EXPECT_FALSE(hux_emoji_render(smile.data(), smile.size(), 0, &b));
  EXPECT_FALSE(hux_emoji_render(nullptr, 4, 16, &b));
  EXPECT_EQ(g_renders, 2);
}

}  // namespace

}  // namespace emoji_test
