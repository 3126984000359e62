/*
 * Tests the frame blender, which averages each incoming frame with the previous one.
 * frameblend_avg is checked byte by byte against a slow reference mean. A history made by
 * frameblend_create stores the first frame unchanged and answers 0. Each later frame of the same
 * shape is then averaged with the previous input, and the call answers 1. Invalidating or changing
 * the shape starts over; frameblend_apply_keep blends without replacing the stored frame; bad
 * pitches or arguments answer 0 and leave everything untouched.
 */
#include "host/video/frame_blend.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

namespace frame_blend_test {

namespace {

// Lets History free the blender through frameblend_destroy when a test leaves, even when an ASSERT
// returns early.
struct HistoryDeleter {
  void operator()(FrameBlendHistory* h) const { frameblend_destroy(h); }
};
using History = std::unique_ptr<FrameBlendHistory, HistoryDeleter>;
History make_history() { return History(frameblend_create()); }

// The per-byte mean rounded down, computed the slow way.
uint32_t byte_mean(uint32_t p, uint32_t q) {
  uint32_t out = 0;
  // Each of the four bytes is summed on its own, so no carry crosses into the next byte: bytes
  // 0xFF and 0x01 give 0x100 / 2 = 0x80.
  for (int s = 0; s < 32; s += 8) out |= ((((p >> s) & 0xFF) + ((q >> s) & 0xFF)) / 2) << s;
  return out;
}

std::vector<uint32_t> random_frame(size_t n, uint32_t seed) {
  // A fixed seed makes every frame reproducible, and each pixel is a full 32-bit word, top byte
  // included.
  std::mt19937 rng(seed);
  std::vector<uint32_t> v(n);
  for (auto& p : v) p = rng();
  return v;
}

TEST(FrameBlendAverage, IsTheExactPerByteMeanRoundedDown) {
  // In the 0x80808080 and 0x7F7F7F7F case each byte is (0x80 + 0x7F) / 2 = 0xFF / 2 = 0x7F, which
  // shows the halves are rounded down.
  const struct {
    uint32_t p, q, avg;
  } cases[] = {
      {0xFF000000, 0xFFFFFFFF, 0xFF7F7F7F},
      {0x12345678, 0x12345678, 0x12345678},
      {0x00000001, 0x00000000, 0x00000000},
      {0x01010101, 0x00000000, 0x00000000},
      {0x80808080, 0x7F7F7F7F, 0x7F7F7F7F},
      {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
      {0x00FF00FF, 0xFF00FF00, 0x7F7F7F7F},
  };
  for (const auto& t : cases) {
    EXPECT_EQ(frameblend_avg(t.p, t.q), t.avg) << std::hex << t.p << " " << t.q;
    // Swapping the arguments checks that the average does not depend on their order.
    EXPECT_EQ(frameblend_avg(t.q, t.p), t.avg);
  }
  for (uint32_t p : random_frame(2000, 1)) {
    // Multiplying by an odd constant gives a second word whose bytes differ from p's without
    // needing another generator.
    const uint32_t q = p * 2654435761u;
    ASSERT_EQ(frameblend_avg(p, q), byte_mean(p, q));
  }
}

TEST(FrameBlend, FirstFrameIsStoredThenEachFrameIsBlendedWithThePrevious) {
  auto h = make_history();
  ASSERT_TRUE(h);
  // Widths that end in every remainder of the four-pixel steps.
  for (int w : {1, 3, 4, 5, 7, 8, 13}) {
    const int ht = 3;
    const auto a = random_frame(size_t(w) * ht, 10 + w), b = random_frame(size_t(w) * ht, 20 + w),
               c = random_frame(size_t(w) * ht, 30 + w);
    // Each width starts with nothing stored, so its first call must answer 0.
    frameblend_invalidate(h.get());
    auto f = a;
    EXPECT_EQ(frameblend_apply(h.get(), f.data(), w, ht, w * 4), 0);
    EXPECT_EQ(f, a) << "first frame comes back unchanged";
    f = b;
    EXPECT_EQ(frameblend_apply(h.get(), f.data(), w, ht, w * 4), 1);
    for (size_t i = 0; i < f.size(); i++) ASSERT_EQ(f[i], byte_mean(a[i], b[i])) << "width " << w << " pixel " << i;
    f = c;  // blended with b as it came in, not with the blended picture
    EXPECT_EQ(frameblend_apply(h.get(), f.data(), w, ht, w * 4), 1);
    for (size_t i = 0; i < f.size(); i++) ASSERT_EQ(f[i], byte_mean(b[i], c[i]));
  }
}

TEST(FrameBlend, InvalidateAndSizeChangesStartOver) {
  auto h = make_history();
  const auto a = random_frame(16, 1), b = random_frame(16, 2);
  auto f = a;
  frameblend_apply(h.get(), f.data(), 4, 4, 16);
  frameblend_invalidate(h.get());
  f = b;
  EXPECT_EQ(frameblend_apply(h.get(), f.data(), 4, 4, 16), 0);
  EXPECT_EQ(f, b);
  // The same pixels as another shape are another frame.
  f = a;
  // The same 16 pixels as 8x2 rather than 4x4 differ in shape, so the call answers 0 and stores
  // them.
  EXPECT_EQ(frameblend_apply(h.get(), f.data(), 8, 2, 32), 0);
  EXPECT_EQ(f, a);
  EXPECT_EQ(h->blend_width, 8);
  EXPECT_EQ(h->blend_height, 2);
  // The buffer grows for a larger frame and is kept for a smaller one.
  auto big = random_frame(64, 3);
  frameblend_apply(h.get(), big.data(), 8, 8, 32);
  EXPECT_EQ(h->blend_capacity, 64u);
  // The 16-pixel frame fits the 64-pixel buffer, which is kept rather than shrunk.
  frameblend_apply(h.get(), f.data(), 4, 4, 16);
  EXPECT_EQ(h->blend_capacity, 64u);
  frameblend_invalidate(nullptr);
  frameblend_destroy(nullptr);
}

TEST(FrameBlend, PaddedRowsAreHonouredAndShortPitchesRefused) {
  auto h = make_history();
  // The stride counts pixels, so the pitch passed is stride * 4 = 32 bytes.
  constexpr int w = 5, ht = 3, stride = 8;  // pixels per row in memory
  const uint32_t kPad = 0xA5A5A5A5;
  // Filling the rows with kPad lets the check below see that the padding past column w is never
  // written.
  std::vector<uint32_t> a(stride * ht, kPad), b(stride * ht, kPad);
  const auto pa = random_frame(w * ht, 4), pb = random_frame(w * ht, 5);
  for (int y = 0; y < ht; y++)
    for (int x = 0; x < w; x++) {
      a[y * stride + x] = pa[y * w + x];
      b[y * stride + x] = pb[y * w + x];
    }
  EXPECT_EQ(frameblend_apply(h.get(), a.data(), w, ht, stride * 4), 0);
  EXPECT_EQ(frameblend_apply(h.get(), b.data(), w, ht, stride * 4), 1);
  for (int y = 0; y < ht; y++)
    for (int x = 0; x < stride; x++)
      EXPECT_EQ(b[y * stride + x], x < w ? byte_mean(pa[y * w + x], pb[y * w + x]) : kPad) << x << "," << y;

  auto c = pa;
  // A copy of the whole history, compared after the refused calls below.
  const auto before = *h;
  // A pitch of zero, a negative one, one byte short of a 20-byte row and a single pixel are all
  // refused.
  for (int pitch : {0, -20, w * 4 - 1, 4}) {
    EXPECT_EQ(frameblend_apply(h.get(), c.data(), w, ht, pitch), 0) << pitch;
    EXPECT_EQ(frameblend_apply_keep(h.get(), c.data(), w, ht, pitch), 0) << pitch;
  }
  EXPECT_EQ(frameblend_apply(nullptr, c.data(), w, ht, w * 4), 0);
  EXPECT_EQ(frameblend_apply(h.get(), nullptr, w, ht, w * 4), 0);
  EXPECT_EQ(frameblend_apply(h.get(), c.data(), 0, ht, w * 4), 0);
  EXPECT_EQ(frameblend_apply(h.get(), c.data(), w, -1, w * 4), 0);
  EXPECT_EQ(c, pa);
  EXPECT_EQ(h->blend_valid, before.blend_valid);
  EXPECT_EQ(h->blend_width, before.blend_width);
}

TEST(FrameBlend, KeepBlendsWithoutChangingTheStoredFrame) {
  auto h = make_history();
  const auto a = random_frame(24, 6), b = random_frame(24, 7), c = random_frame(24, 8);
  auto f = c;
  EXPECT_EQ(frameblend_apply_keep(h.get(), f.data(), 6, 4, 24), 0);  // nothing stored yet
  EXPECT_EQ(f, c);
  f = a;
  frameblend_apply(h.get(), f.data(), 6, 4, 24);
  const std::vector<uint32_t> stored(h->blend_pixels, h->blend_pixels + 24);
  // The second round still averages with a, which shows that keep left the stored frame alone.
  for (int round = 0; round < 2; round++) {
    f = b;
    EXPECT_EQ(frameblend_apply_keep(h.get(), f.data(), 6, 4, 24), 1);
    for (size_t i = 0; i < f.size(); i++) ASSERT_EQ(f[i], byte_mean(a[i], b[i]));
    EXPECT_EQ(std::vector<uint32_t>(h->blend_pixels, h->blend_pixels + 24), stored);
  }
  // Another size: prepares the history and answers 0.
  f = b;
  EXPECT_EQ(frameblend_apply_keep(h.get(), f.data(), 4, 6, 16), 0);
  EXPECT_EQ(f, b);
  EXPECT_FALSE(h->blend_valid);
  frameblend_invalidate(h.get());
  EXPECT_EQ(frameblend_apply_keep(h.get(), f.data(), 4, 6, 16), 0);
}

}  // namespace

}  // namespace frame_blend_test
