// Screenshots of real windows against reference pictures kept in the tree,
// with a tolerance for the small differences of font rasterising and
// blending between machines. FW_UPDATE_REFERENCE=1 writes the screenshot as
// the new reference instead: look at it first.
#pragma once
#include <gtest/gtest.h>
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

struct Image {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
};

// Any picture stb reads (PNG, BMP, ...) as RGB; empty when it cannot be read.
inline Image load_picture(const std::string& path) {
  Image im;
  int n = 0;
  if (stbi_uc* px = stbi_load(path.c_str(), &im.w, &im.h, &n, 3)) {
    im.rgb.assign(px, px + size_t(im.w) * size_t(im.h) * 3);
    stbi_image_free(px);
  }
  return im;
}

// A picture of one colour.
inline Image plain_picture(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
  Image im;
  im.w = w;
  im.h = h;
  for (size_t i = 0; i < size_t(w) * size_t(h); ++i) im.rgb.insert(im.rgb.end(), {r, g, b});
  return im;
}

// The picture at half size (each pixel the mean of a 2 x 2 block).
inline Image halve_picture(const Image& in) {
  Image out;
  out.w = in.w / 2;
  out.h = in.h / 2;
  out.rgb.resize(size_t(out.w) * size_t(out.h) * 3);
  for (int y = 0; y < out.h; ++y)
    for (int x = 0; x < out.w; ++x)
      for (int c = 0; c < 3; ++c) {
        int sum = 0;
        for (int dy = 0; dy < 2; ++dy)
          for (int dx = 0; dx < 2; ++dx)
            sum += in.rgb[(size_t(2 * y + dy) * size_t(in.w) + size_t(2 * x + dx)) * 3 + size_t(c)];
        out.rgb[(size_t(y) * size_t(out.w) + size_t(x)) * 3 + c] = uint8_t(sum / 4);
      }
  return out;
}

// How far two pictures of one size are apart: the mean absolute difference
// per channel, and the share of pixels that differ by more than 64 in some
// channel. Pictures of different sizes are as far apart as can be.
struct PictureDifference {
  double mean = 1e9;
  double far_share = 1;
};
inline PictureDifference compare_pictures(const Image& a, const Image& b) {
  PictureDifference d;
  if (a.w != b.w || a.h != b.h || a.rgb.empty()) return d;
  double sum = 0;
  size_t far = 0;
  for (size_t i = 0; i < a.rgb.size(); i += 3) {
    int worst = 0;
    for (int c = 0; c < 3; ++c) {
      const int diff = std::abs(int(a.rgb[i + size_t(c)]) - int(b.rgb[i + size_t(c)]));
      sum += diff;
      worst = std::max(worst, diff);
    }
    far += worst > 64;
  }
  d.mean = sum / double(a.rgb.size());
  d.far_share = double(far) / double(a.rgb.size() / 3);
  return d;
}

// The screenshot at `shot` looks like the reference picture at `reference`.
inline void expect_like_reference(const std::string& shot, const std::string& reference) {
  const Image got = load_picture(shot);
  ASSERT_FALSE(got.rgb.empty()) << shot;
  const char* update = std::getenv("FW_UPDATE_REFERENCE");
  if (update && *update == '1') {
    stbi_write_png(reference.c_str(), got.w, got.h, 3, got.rgb.data(), got.w * 3);
    return;
  }
  const PictureDifference d = compare_pictures(got, load_picture(reference));
  EXPECT_LT(d.mean, 1.5) << shot << " against " << reference;
  EXPECT_LT(d.far_share, 0.005) << shot << " against " << reference;
}
