/*
 * Checks the drawing routines on plain 32-bit pixel buffers: the font table, scaled glyphs and
 * text, clipping of every shape at every edge, pixel counts of shapes, alpha blending, point
 * sampling, byte row pitches, the fitted-rectangle maths and raw resampling. Canvas supplies a
 * row-major buffer whose row pitch is its width, so blit calls pass w * 4 bytes. The clipping
 * check draws each shape twice, once into a small guarded buffer and once into a large canvas
 * offset by a margin, and requires both to match pixel for pixel.
 */
#include "host/video/draw.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <vector>

namespace draw_test {

namespace {

// Opaque black background and opaque white ink. count() of either tells how many pixels a call
// touched.
constexpr uint32_t kBg = 0xFF000000;
constexpr uint32_t kInk = 0xFFFFFFFF;

struct Canvas {
  int w, h;
  std::vector<uint32_t> px;
  Canvas(int w_, int h_, uint32_t fill = kBg) : w(w_), h(h_), px(size_t(w_) * h_, fill) {}
  uint32_t at(int x, int y) const { return px[size_t(y) * w + x]; }
  uint32_t* data() { return px.data(); }
  int count(uint32_t c) const {
    int n = 0;
    for (uint32_t p : px) n += p == c;
    return n;
  }
};

// The font pixel (c, r) of a code, as draw_font_glyph stores it.
bool font_ink(int code, int c, int r) { return (draw_font_glyph(code)[r] >> c) & 1; }

// Codes 33 to 126 must each set some bit, and the mask 0x81 keeps columns 0 and 7 clear. Codes
// outside the printable range are compared by pointer, so they must return the very row table used
// for '?'.
TEST(DrawFont, EveryPrintableCodeHasInkAndOthersAreTheQuestionMark) {
  for (int code = 33; code <= 126; code++) {
    const uint8_t* g = draw_font_glyph(code);
    int ink = 0;
    for (int r = 0; r < 8; r++) ink += __builtin_popcount(g[r]);
    EXPECT_GT(ink, 0) << "code " << code;
    // Columns 0 and 7 stay empty so cut edges lose no ink and glyphs keep a gap.
    for (int r = 0; r < 8; r++) EXPECT_EQ(g[r] & 0x81, 0) << "code " << code << " row " << r;
  }
  EXPECT_EQ(std::memcmp(draw_font_glyph(' '), "\0\0\0\0\0\0\0\0", 8), 0);
  EXPECT_EQ(draw_font_glyph(127), draw_font_glyph('?'));
  EXPECT_EQ(draw_font_glyph(31), draw_font_glyph('?'));
  EXPECT_EQ(draw_font_glyph(-1), draw_font_glyph('?'));
}

TEST(DrawGlyph, ScaledBlocksFollowTheFontBits) {
  for (int scale : {1, 3}) {
    Canvas c(40, 40);
    draw_glyph(c.data(), c.w, c.h, 5, 2, 'R', kInk, scale);
    for (int y = 0; y < c.h; y++)
      for (int x = 0; x < c.w; x++) {
        // Integer division truncates toward zero, so at scale 3 the column x = 4 gives fc 0, not
        // -1. The x >= 5 and y >= 2 tests are what keep such pixels outside the glyph.
        const int fc = (x - 5) / scale, fr = (y - 2) / scale;
        const bool inside = x >= 5 && y >= 2 && fc < 8 && fr < 8;
        EXPECT_EQ(c.at(x, y), inside && font_ink('R', fc, fr) ? kInk : kBg) << x << "," << y << " scale " << scale;
      }
  }
}

TEST(DrawText, LowerCaseFoldsAndCodesPastZDrawTheQuestionMark) {
  const struct {
    const char* text;
    const char* same_as;
  } cases[] = {{"abc", "ABC"}, {"~", "?"}, {"{|}", "???"}, {"z", "Z"}, {"\x7f", "?"}};
  for (const auto& t : cases) {
    Canvas a(64, 12), b(64, 12);
    draw_text(a.data(), a.w, a.h, 1, 2, t.text, kInk, 1);
    draw_text(b.data(), b.w, b.h, 1, 2, t.same_as, kInk, 1);
    EXPECT_EQ(a.px, b.px) << t.text;
  }
  // Glyphs advance 8 x scale pixels.
  Canvas one(64, 20), two(64, 20);
  draw_text(one.data(), one.w, one.h, 0, 0, "II", kInk, 2);
  draw_glyph(two.data(), two.w, two.h, 0, 0, 'I', kInk, 2);
  // At scale 2 the second glyph starts 16 pixels on, the 8 x scale advance.
  draw_glyph(two.data(), two.w, two.h, 16, 0, 'I', kInk, 2);
  EXPECT_EQ(one.px, two.px);
}

// Clipping: a shape drawn into a small target must equal the same shape drawn
// into a large canvas around it and cut back, and must not touch memory on
// either side of the target (a right-edge overrun would wrap into the next
// row and show up in the comparison).
using ShapeFn = std::function<void(uint32_t* px, int w, int h, int x, int y)>;

void expect_clipped_like_cropped(const char* name, const ShapeFn& shape, int x, int y) {
  // M = 64 keeps every shape at every place used below (at least 30 pixels off the target) wholly
  // inside the big canvas, so it shows the uncut shape. kGuard sentinel words sit before and after
  // the 23 x 17 target.
  constexpr int W = 23, H = 17, M = 64, kGuard = 32;
  constexpr uint32_t kSentinel = 0xDEADBEEF;
  Canvas big(W + 2 * M, H + 2 * M);
  // The big canvas draws the same shape shifted by the margin; its window at (M, M) is what the
  // small target should hold.
  shape(big.data(), big.w, big.h, x + M, y + M);
  std::vector<uint32_t> buf(size_t(W) * H + 2 * kGuard, kSentinel);
  uint32_t* target = buf.data() + kGuard;
  std::fill(target, target + W * H, kBg);
  shape(target, W, H, x, y);
  for (int i = 0; i < kGuard; i++) {
    ASSERT_EQ(buf[i], kSentinel) << name << " wrote before the target at " << x << "," << y;
    ASSERT_EQ(buf[kGuard + W * H + i], kSentinel) << name << " wrote past the target at " << x << "," << y;
  }
  // The target rows have no padding, so a right-edge overrun lands at the start of the next row
  // and fails this comparison.
  for (int ty = 0; ty < H; ty++)
    for (int tx = 0; tx < W; tx++)
      ASSERT_EQ(target[ty * W + tx], big.at(tx + M, ty + M))
          << name << " at " << x << "," << y << " pixel " << tx << "," << ty;
}

TEST(DrawClipping, EveryShapeIsCutAtEveryEdge) {
  // A 6 x 5 opaque gradient with one half-transparent and one transparent pixel, so blending and
  // skipping are also compared at the cut edges.
  static uint32_t sprite[6 * 5];
  for (int i = 0; i < 30; i++) sprite[i] = 0xFF000000u | uint32_t(i * 0x050301);
  sprite[7] = 0x80FFFFFF;  // one half-transparent pixel
  sprite[8] = 0x00FFFFFF;  // one transparent pixel
  const struct {
    const char* name;
    ShapeFn fn;
  } shapes[] = {
      {"fill_rect", [](uint32_t* p, int w, int h, int x, int y) { draw_fill_rect(p, w, h, x, y, 9, 7, kInk); }},
      {"outline", [](uint32_t* p, int w, int h, int x, int y) { draw_rect_outline(p, w, h, x, y, 9, 7, kInk); }},
      {"circle", [](uint32_t* p, int w, int h, int x, int y) { draw_filled_circle(p, w, h, x, y, 6, kInk); }},
      {"glyph x2", [](uint32_t* p, int w, int h, int x, int y) { draw_glyph(p, w, h, x, y, 'W', kInk, 2); }},
      {"text", [](uint32_t* p, int w, int h, int x, int y) { draw_text(p, w, h, x, y, "M#@", kInk, 1); }},
      {"badge", [](uint32_t* p, int w, int h, int x, int y) { draw_button_badge(p, w, h, x, y, 'A', kInk); }},
      {"blit",
       [](uint32_t* p, int w, int h, int x, int y) { draw_blit_rect(p, w * 4, w, h, sprite, 6, 5, x, y, 13, 9); }},
  };
  // Across each edge and corner, wholly outside on each side, and inside.
  const struct {
    int x, y;
  } places[] = {{-5, 4},  {18, 4},   {6, -4},   {6, 13},   {-6, -5},  {19, -3}, {-4, 14}, {20, 12},
                {-30, 4}, {30, 4},   {6, -30},  {6, 30},   {5, 5},    {0, 0},   {22, 16}, {-8, -8}};
  for (const auto& s : shapes)
    for (const auto& at : places) expect_clipped_like_cropped(s.name, s.fn, at.x, at.y);
}

TEST(DrawClipping, ExtremeCoordinatesDrawNothingAndDoNotOverflow) {
  Canvas c(16, 16);
  // Positions and sizes near INT_MAX or INT_MIN, or scales up to INT_MAX, would overflow if added
  // naively. Each call must touch none of the 256 pixels.
  draw_fill_rect(c.data(), c.w, c.h, INT_MAX - 2, INT_MAX - 2, INT_MAX, INT_MAX, kInk);
  draw_fill_rect(c.data(), c.w, c.h, INT_MIN, INT_MIN, 5, 5, kInk);
  draw_rect_outline(c.data(), c.w, c.h, INT_MAX, INT_MAX, INT_MAX, INT_MAX, kInk);
  draw_filled_circle(c.data(), c.w, c.h, INT_MAX, INT_MIN, 1000, kInk);
  draw_glyph(c.data(), c.w, c.h, INT_MAX - 3, 0, 'M', kInk, INT_MAX);
  draw_text(c.data(), c.w, c.h, INT_MIN, 0, "MMMM", kInk, 1 << 28);
  draw_blit_rect(c.data(), 64, c.w, c.h, c.data(), 16, 16, INT_MAX, INT_MAX, INT_MAX, INT_MAX);
  EXPECT_EQ(c.count(kBg), 256);
  // A rectangle covering everything from far outside fills the whole target.
  draw_fill_rect(c.data(), c.w, c.h, INT_MIN / 2, INT_MIN / 2, INT_MAX, INT_MAX, kInk);
  EXPECT_EQ(c.count(kInk), 256);
}

TEST(DrawShapes, OutlineCircleAndBadgeCoverTheRightPixels) {
  Canvas c(20, 20);
  draw_rect_outline(c.data(), c.w, c.h, 2, 3, 5, 3, kInk);
  EXPECT_EQ(c.count(kInk), 12);  // rows 3 and 5 over 5 pixels, plus the two middle ends
  EXPECT_EQ(c.at(4, 4), kBg);
  Canvas d(20, 20);
  // Radius 0 covers only the centre pixel. Radius 2 covers 1 + 3 + 5 + 3 + 1 = 13 pixels.
  draw_filled_circle(d.data(), d.w, d.h, 10, 10, 0, kInk);
  EXPECT_EQ(d.count(kInk), 1);
  draw_filled_circle(d.data(), d.w, d.h, 10, 10, 2, kInk);
  EXPECT_EQ(d.count(kInk), 13);  // dx^2 + dy^2 <= 4
  Canvas b(30, 30);
  draw_button_badge(b.data(), b.w, b.h, 3, 4, 'B', 0xFF00FF00);
  // The asserts put the badge centre at (12, 13): its ring is at distance 9 and its dark disc at
  // 8, and the glyph starts 5 pixels in at (8, 9).
  EXPECT_EQ(b.at(12, 4), 0xFF00FF00u);  // ring: dy = -9
  EXPECT_EQ(b.at(12, 5), 0xFF171B25u);  // disc: dy = -8
  EXPECT_EQ(b.at(3 + 5 + 1, 4 + 5), 0xFF00FF00u);  // 'B' row 0, column 1
}

TEST(DrawBlit, AlphaComposition) {
  const struct {
    uint32_t src, dst, expect;
  } cases[] = {
      {0x00FFFFFF, 0x12345678, 0x12345678},  // transparent leaves the destination
      {0xFF0A0B0C, 0x12345678, 0xFF0A0B0C},  // opaque stores the source as is
      {0x80FF0000, 0x000000FF, 0xFF80007F},  // 128 : 127, alpha becomes opaque
      {0x01FFFFFF, 0xFF000000, 0xFF010101},
      {0xFE000000, 0xFFFFFFFF, 0xFF010101},
  };
  for (const auto& t : cases) {
    uint32_t d = t.dst;
    draw_blit_rect(&d, 4, 1, 1, &t.src, 1, 1, 0, 0, 1, 1);
    EXPECT_EQ(d, t.expect) << std::hex << t.src << " over " << t.dst;
  }
}

TEST(DrawBlit, PointSamplingUpAndDown) {
  const uint32_t src[4] = {0xFF000001, 0xFF000002, 0xFF000003, 0xFF000004};  // 2 x 2
  Canvas up(4, 4);
  // Doubling a 2 x 2 source gives each source pixel a 2 x 2 block. Halving a 4 x 4 source takes
  // every second sample, so it reads indices 0, 2, 8 and 10.
  draw_blit_rect(up.data(), 16, 4, 4, src, 2, 2, 0, 0, 4, 4);
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 4; x++) EXPECT_EQ(up.at(x, y), src[(y / 2) * 2 + x / 2]);
  uint32_t big[16];
  for (int i = 0; i < 16; i++) big[i] = 0xFF000000u | uint32_t(i);
  Canvas down(2, 2);
  draw_blit_rect(down.data(), 8, 2, 2, big, 4, 4, 0, 0, 2, 2);
  EXPECT_EQ(down.at(0, 0), big[0]);
  EXPECT_EQ(down.at(1, 0), big[2]);
  EXPECT_EQ(down.at(0, 1), big[8]);
  EXPECT_EQ(down.at(1, 1), big[10]);
}

TEST(DrawBlit, RowPitchIsHonouredAndTooSmallAPitchIsRefused) {
  const uint32_t src = 0xFFABCDEF;
  // Rows of 3 pixels stored 5 apart: the 2 padding pixels stay untouched.
  std::vector<uint32_t> padded(5 * 2, kBg);
  // Pitches are in bytes: 20 is 5 pixels per row, so columns 3 and 4 must stay kBg.
  draw_blit_rect(padded.data(), 20, 3, 2, &src, 1, 1, 0, 0, 3, 2);
  for (int y = 0; y < 2; y++)
    for (int x = 0; x < 5; x++) EXPECT_EQ(padded[y * 5 + x], x < 3 ? src : kBg);
  // A pitch below 4 x width would write past a pitch x height buffer.
  for (int pitch : {0, -12, 8, 11}) {
    std::vector<uint32_t> buf(3 * 2, kBg);
    draw_blit_rect(buf.data(), pitch, 3, 2, &src, 1, 1, 0, 0, 3, 2);
    draw_blit_fit(buf.data(), pitch, 3, 2, &src, 1, 1);
    draw_resample_nearest(buf.data(), pitch, 3, 2, &src, 4, 1, 1);
    EXPECT_EQ(buf, std::vector<uint32_t>(6, kBg)) << "pitch " << pitch;
  }
  std::vector<uint32_t> buf(3 * 2, kBg);
  // A source pitch of 0 bytes is below 4 x 1, so the resample draws nothing.
  draw_resample_nearest(buf.data(), 12, 3, 2, &src, 0, 1, 1);  // source pitch too small
  EXPECT_EQ(buf, std::vector<uint32_t>(6, kBg));
}

TEST(DrawBlit, NullPointersAndEmptySizesDrawNothing) {
  Canvas c(4, 4);
  const uint32_t src = kInk;
  draw_blit_rect(nullptr, 16, 4, 4, &src, 1, 1, 0, 0, 4, 4);
  draw_blit_rect(c.data(), 16, 4, 4, nullptr, 1, 1, 0, 0, 4, 4);
  draw_blit_rect(c.data(), 16, 4, 4, &src, 0, 1, 0, 0, 4, 4);
  draw_blit_rect(c.data(), 16, 4, 4, &src, 1, 1, 0, 0, 0, 4);
  draw_blit_rect(c.data(), 16, 4, 4, &src, 1, 1, 0, 0, 4, -1);
  draw_blit_fit(c.data(), 16, 4, 4, &src, 1, 0);
  EXPECT_EQ(c.count(kBg), 16);
}

TEST(DrawBlitFit, LargestCentredRectangleWithTheSourceShape) {
  const struct {
    int W, H, w, h;
    int x, y, dw, dh;
  } cases[] = {
      {100, 100, 200, 100, 0, 25, 100, 50},  // wide source: full width
      {100, 100, 100, 200, 25, 0, 50, 100},  // tall source: full height
      {640, 480, 256, 224, 46, 0, 548, 479},  // integer steps: 480 x 256 / 224, then 224 x 548 / 256
      {512, 448, 256, 224, 0, 0, 512, 448},  // same shape fills
      {7, 5, 1, 1, 1, 0, 5, 5},
  };
  for (const auto& t : cases) {
    int x, y, w, h;
    ASSERT_TRUE(draw_fit_rect(t.W, t.H, t.w, t.h, &x, &y, &w, &h));
    EXPECT_EQ((std::vector<int>{x, y, w, h}), (std::vector<int>{t.x, t.y, t.dw, t.dh}))
        << t.W << "x" << t.H << " <- " << t.w << "x" << t.h;
  }
  int x, y, w, h;
  EXPECT_FALSE(draw_fit_rect(0, 10, 4, 4, &x, &y, &w, &h));
  EXPECT_FALSE(draw_fit_rect(10, 10, 4, 0, &x, &y, &w, &h));
  // The blit lands in that rectangle.
  Canvas c(100, 100);
  const uint32_t src[2] = {0xFF111111, 0xFF222222};
  // A 2 x 1 source fits 100 x 100 as 100 x 50 at y 25, so rows 25 to 74 are drawn and rows 24 and
  // 75 stay kBg.
  draw_blit_fit(c.data(), 400, 100, 100, src, 2, 1);
  EXPECT_EQ(c.at(0, 24), kBg);
  EXPECT_EQ(c.at(0, 25), src[0]);
  EXPECT_EQ(c.at(99, 74), src[1]);
  EXPECT_EQ(c.at(99, 75), kBg);
}

TEST(DrawResampleNearest, CopiesEverySampleAndIgnoresAlpha) {
  // A 3 x 2 source in rows 4 pixels apart, spread over 6 x 4.
  const uint32_t src[8] = {0x00000001, 0x10000002, 0x20000003, 0xEEEEEEEE,
                           0x30000004, 0x40000005, 0x50000006, 0xEEEEEEEE};
  Canvas c(6, 4);
  // Source rows are 16 bytes apart, so the 0xEEEEEEEE fourth columns are never sampled. Each
  // sample, low alphas included, is copied unblended into a 2 x 2 block.
  draw_resample_nearest(c.data(), 24, 6, 4, src, 16, 3, 2);
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 6; x++) EXPECT_EQ(c.at(x, y), src[(y / 2) * 4 + x / 2]) << x << "," << y;
}

}  // namespace

}  // namespace draw_test
