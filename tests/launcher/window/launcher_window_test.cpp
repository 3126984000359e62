// The launcher window's sizing rules, and under a display (Xvfb) the window
// itself at a forced scale and usable area, its textures and its icon.
#include "launcher/window/launcher_window.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/video/gl_loader.h"
#include "tests/support/env_scope.h"
#include "tests/support/keep_loaded.h"
#include "tests/support/scratch_folder.h"

namespace launcher_window_test {

namespace {

// A 64-unit margin is taken off the area, and one factor shrinks both sides. For example, 1024x700
// leaves 960x636; the factor min(960/1100, 636/880) ≈ 0.7227 gives 795x636, and the width is
// raised to its 820 floor. 2000x500 in 1000x1936 halves to 1000x250, and the height is raised to
// 600. In 700x500 the room of 636x436 is smaller than the floors, so 545x436 stays.
TEST(LauncherWindowRules, ShrinkToUsableArea) {
  struct Case {
    int w, h, area_w, area_h, want_w, want_h;
  } cases[] = {
      {1100, 880, 1024, 700, 820, 636},    // shrunk to 795 x 636, width raised to the floor
      {1100, 880, 1920, 1080, 1100, 880},  // fits
      {1100, 880, 1164, 944, 1100, 880},   // fits exactly inside the 64-unit margin
      {1100, 880, 64, 700, 1100, 880},     // no room at all: left alone
      {2000, 500, 1064, 2000, 1000, 600},  // width sets the factor; height raised to 600
      {1100, 880, 700, 500, 545, 436},     // no room for the floors
  };
  for (const Case& c : cases) {
    int w = c.w, h = c.h;
    hux_platform_shrink_to_area(&w, &h, c.area_w, c.area_h);
    EXPECT_EQ(w, c.want_w) << c.area_w << "x" << c.area_h;
    EXPECT_EQ(h, c.want_h) << c.area_w << "x" << c.area_h;
  }
}

// A forced scale is used only above 1 and up to 4. With 1.5 the window is 1.5 × 1100x880 =
// 1650x1320, and logical size is window size over units, 1100x880. With nothing forced, a display
// scale of 2 becomes the ui_scale, while window units stay 1:1 with logical.
TEST(LauncherWindowRules, ForcedScaleAndMetrics) {
  struct Case {
    const char* forced;
    int w, h, pw, ph;
    float display;
    float scale;
    int lw, lh;
    float units;
  } cases[] = {
      {nullptr, 1100, 880, 1100, 880, 0.0f, 1.0f, 1100, 880, 1.0f},  // no scale reported
      {"1", 1100, 880, 1100, 880, 1.0f, 1.0f, 1100, 880, 1.0f},     // 1 is ignored
      {"5", 1100, 880, 1100, 880, 1.0f, 1.0f, 1100, 880, 1.0f},     // above 4 is ignored
      {"1.5", 1650, 1320, 1650, 1320, 1.0f, 1.5f, 1100, 880, 1.5f}, // the pages scale
      {nullptr, 1100, 880, 2200, 1760, 2.0f, 2.0f, 1100, 880, 1.0f}, // the system scales the window
  };
  for (const Case& c : cases) {
    // A fresh scope per case restores the environment, and a null value unsets the variable.
    EnvScope env;
    env.set("ZEP_FORCE_SCALE", c.forced);
    LauncherWindow w{};
    hux_platform_apply_metrics(&w, c.w, c.h, c.pw, c.ph, c.display);
    EXPECT_FLOAT_EQ(w.ui_scale, c.scale) << (c.forced ? c.forced : "-");
    EXPECT_EQ(w.logical_width, c.lw);
    EXPECT_EQ(w.logical_height, c.lh);
    EXPECT_FLOAT_EQ(w.window_units_per_logical, c.units);
    EXPECT_EQ(w.pixel_width, c.pw);
  }
}

// An image header claiming 5,000 x 4,000 pixels and nothing else.
void write_huge_png_header(const std::string& path) {
  // A PNG signature and header chunk only, with no image data, so the refusal can come only from
  // the header's size.
  static const unsigned char png[] = {
      0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
      0, 0, 0x13, 0x88,  // width 5000
      0, 0, 0x0F, 0xA0,  // height 4000
      8, 6, 0, 0, 0, 0, 0, 0, 0};
  write_text(path, std::string(reinterpret_cast<const char*>(png), sizeof png));
}

TEST(LauncherWindowRules, ImagesAboveThePixelCapAreRefusedFromTheHeader) {
  ScratchFolder dir;
  write_huge_png_header("huge.png");
  int w = -1, h = -1;
  // A refused image writes neither output, so w keeps its -1.
  EXPECT_EQ(hux_image_load_rgba("huge.png", &w, &h), nullptr);
  EXPECT_EQ(w, -1);
  const unsigned char px[4 * 2] = {1, 2, 3, 255, 4, 5, 6, 128};
  ASSERT_TRUE(stbi_write_png("small.png", 2, 1, 4, px, 8));
  uint8_t* pixels = hux_image_load_rgba("small.png", &w, &h);
  ASSERT_NE(pixels, nullptr);
  EXPECT_EQ(w, 2);
  EXPECT_EQ(h, 1);
  // Index 7 is the second pixel's alpha, showing that alpha passes through unchanged.
  EXPECT_EQ(pixels[7], 128);
  hux_image_free(pixels);
  EXPECT_EQ(hux_image_load_rgba("missing.png", &w, &h), nullptr);
  EXPECT_EQ(hux_image_load_rgba(nullptr, &w, &h), nullptr);
}

// ---- With a display -----------------------------------------------------------------------

class LauncherWindowGui : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("ZEP_FORCE_SCALE", "1.5");
    env_.set("ZEP_FORCE_USABLE_BOUNDS", "2560x1600");
    // Unset, so no automation script runs while this window is open.
    env_.set("ZEP_SCRIPT", nullptr);
    hux_platform_set_quit_on_close(1);
    const auto before = loaded_objects();
    ASSERT_TRUE(platform_open(&window_, "Launcher test", 1100, 880)) << SDL_GetError();
    keep_loaded_since(before);
  }
  void TearDown() override {
    // Closing must clear the window pointer; TearDown checks this.
    hux_platform_close(&window_);
    EXPECT_EQ(window_.window, nullptr);
  }
  // The texture's pixels, read back from the GPU.
  std::vector<uint8_t> read_back(const LauncherTexture& t) {
    std::vector<uint8_t> out(size_t(t.width) * t.height * 4);
    glBindTexture(GL_TEXTURE_2D, t.id);
    // Pack alignment 1 keeps rows unpadded, so the buffer's width × height × 4 size holds.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return out;
  }
  EnvScope env_;
  LauncherWindow window_{};
  ScratchFolder dir_;
};

TEST_F(LauncherWindowGui, OpensAtTheForcedScaleCentredInTheForcedArea) {
  EXPECT_FLOAT_EQ(window_.ui_scale, 1.5f);
  int w = 0, h = 0, x = 0, y = 0;
  SDL_GetWindowSize(window_.window, &w, &h);
  SDL_GetWindowPosition(window_.window, &x, &y);
  EXPECT_EQ(w, 1650);
  EXPECT_EQ(h, 1320);
  EXPECT_EQ(window_.logical_width, 1100);
  EXPECT_EQ(window_.logical_height, 880);
  EXPECT_FLOAT_EQ(window_.window_units_per_logical, 1.5f);
  int top = 0, left = 0, bottom = 0, right = 0;
  SDL_GetWindowBordersSize(window_.window, &top, &left, &bottom, &right);
  // Centred in the forced area, less the borders; with no borders this gives x = (2560 - 1650) / 2
  // = 455.
  EXPECT_EQ(x, left + (2560 - 1650 - left - right) / 2);
  EXPECT_EQ(y, top + (1600 - 1320 - top - bottom) / 2);
  EXPECT_NE(window_.gl_context, nullptr);
  EXPECT_TRUE(gl_version_at_least(3, 3));

  hux_platform_swap(&window_);
  SDL_SetWindowSize(window_.window, 900, 600);
  // 900x600 window units over a scale of 1.5 gives 600x400 logical.
  hux_platform_update_metrics(&window_);
  EXPECT_EQ(window_.logical_width, 600);
  EXPECT_EQ(window_.logical_height, 400);
}

TEST_F(LauncherWindowGui, TexturesFromFixtureImages) {
  // 3 x 2: the first pixel is magenta, the key colour.
  const unsigned char px[3 * 2 * 3] = {255, 0, 255, 250, 5, 250, 10, 20, 30,  //
                                       255, 0, 255, 240, 0, 255, 0, 0, 0};
  ASSERT_TRUE(stbi_write_png("keyed.png", 3, 2, 3, px, 9));
  struct Case {
    int tolerance;
    // Pixel 1 is 5 off magenta on every channel, so it is keyed from a tolerance of 5; pixel 4 is
    // 15 off in red, so it is keyed only at 15. Pixels 0 and 3 are exact matches, and -1 keys
    // nothing.
    uint8_t alpha[6];
  } cases[] = {
      {-1, {255, 255, 255, 255, 255, 255}},  // no key
      {0, {0, 255, 255, 0, 255, 255}},       // exact matches only
      {5, {0, 0, 255, 0, 255, 255}},         // within 5 on every channel
      {15, {0, 0, 255, 0, 0, 255}},
  };
  for (const Case& c : cases) {
    LauncherTexture t = hux_texture_from_file("keyed.png", c.tolerance);
    ASSERT_NE(t.id, 0u) << c.tolerance;
    EXPECT_EQ(t.width, 3);
    EXPECT_EQ(t.height, 2);
    const std::vector<uint8_t> got = read_back(t);
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(got[i * 4 + 3], c.alpha[i]) << "tolerance " << c.tolerance << " pixel " << i;
      // Keying changes alpha only; the colour channels stay as stored.
      EXPECT_EQ(got[i * 4 + 0], px[i * 3 + 0]);
    }
    hux_texture_delete(&t);
    EXPECT_EQ(t.id, 0u);
  }
  // With the tolerance clamped to 0 only exact magenta is keyed, so the first pixel's alpha is 0.
  LauncherTexture keyed = hux_texture_load_keyed("keyed.png", -7);  // clamped to 0
  EXPECT_EQ(read_back(keyed)[3], 0);
  hux_texture_delete(&keyed);
  // A plain load applies no key, so the magenta pixel stays opaque.
  LauncherTexture plain = hux_texture_load("keyed.png");
  EXPECT_EQ(read_back(plain)[3], 255);
  hux_texture_delete(&plain);
}

TEST_F(LauncherWindowGui, TexturesRefusedBeforeDecoding) {
  write_huge_png_header("huge.png");
  GLint max_side = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_side);
  ASSERT_GT(max_side, 0);
  ASSERT_LT(max_side + 1, 1 << 20);
  std::vector<unsigned char> row(size_t(max_side + 1) * 4, 200);
  // One pixel wider than the GPU allows; the check above keeps this width small enough to write.
  ASSERT_TRUE(stbi_write_png("wide.png", max_side + 1, 1, 4, row.data(), 0));
  write_text("broken.png", "not an image");
  for (const char* path : {"huge.png", "wide.png", "broken.png", "missing.png", ""}) {
    // Every refusal returns a zero texture: no id and no size.
    const LauncherTexture t = hux_texture_load(path);
    EXPECT_EQ(t.id, 0u) << path;
    EXPECT_EQ(t.width, 0) << path;
    EXPECT_EQ(t.height, 0) << path;
  }
  LauncherTexture none{};
  hux_texture_delete(&none);  // nothing to delete
}

TEST_F(LauncherWindowGui, IconFromAnImageOrLeftAlone) {
  const unsigned char px[4 * 4] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 0};
  ASSERT_TRUE(stbi_write_png("icon.png", 2, 2, 4, px, 8));
  write_huge_png_header("huge.png");
  // Set in turn from a usable image, an oversized one, an empty path and a null path; the window
  // must survive all four.
  hux_platform_set_icon(&window_, "icon.png");
  hux_platform_set_icon(&window_, "huge.png");
  hux_platform_set_icon(&window_, "");
  hux_platform_set_icon(&window_, nullptr);
  EXPECT_NE(window_.window, nullptr);
}

}  // namespace

}  // namespace launcher_window_test
