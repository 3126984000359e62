// The launcher's colour scheme per console id.
#include "launcher/model/theme.h"

#include <gtest/gtest.h>

#include <cstring>

namespace theme_test {

namespace {

// Colour as 0xRRGGBB from the stored floats.
uint32_t hex(const LauncherThemeRgba& c) {
  // Scales each channel from 0..1 to 0..255 and rounds half up, so colours compare as exact
  // integers; for example r = 0.604 gives 0.604*255+0.5 = 154.52, which truncates to 154 (0x9A).
  auto byte = [](float f) { return uint32_t(f * 255.0f + 0.5f); };
  return byte(c.r) << 16 | byte(c.g) << 8 | byte(c.b);
}

TEST(Theme, DefaultScheme) {
  LauncherTheme t;
  // hux_theme_default returns the same pointer it filled, and the assert checks that.
  ASSERT_EQ(hux_theme_default(&t), &t);
  const uint32_t want[kThemeColorCount] = {0x0A0D16, 0x121725, 0x141A28, 0x202A3E, 0x1B2335, 0x253047,
                                           0x2B3550, 0x9A5CFF, 0x6E3FCF, 0xFFFFFF, 0x9A5CFF, 0xECEEF6,
                                           0x8790A8, 0x46E39B, 0xF5B23C, 0x38E1E6, 0x000000};
  for (int i = 0; i < kThemeColorCount; i++) {
    EXPECT_EQ(hex(t.colors[i]), want[i]) << i;
    // Every colour is opaque except the scanline colour, whose alpha is 0.18.
    EXPECT_FLOAT_EQ(t.colors[i].a, i == kThemeScanline ? 0.18f : 1.0f) << i;
  }
  // The accent's red byte 0x9A is 154/255, about 0.6039, so this ties the hex expectation back to
  // the stored float within 0.001.
  EXPECT_NEAR(t.colors[kThemeAccent].r, 0.604f, 0.001f);
  const float metrics[kThemeMetricCount] = {4, 8, 16, 24, 6, 14, 44, 18, 34, 13, 2.5f};
  for (int i = 0; i < kThemeMetricCount; i++) EXPECT_FLOAT_EQ(t.metrics[i], metrics[i]) << i;
  EXPECT_EQ(t.scanlines, 1);
}

TEST(Theme, VariantsByConsoleId) {
  LauncherTheme def;
  hux_theme_default(&def);
  struct Case {
    const char* id;
    uint32_t accent;  // colour 7; 0: the whole default scheme
    uint32_t link;    // colour 10
    int32_t scanlines;
  } cases[] = {
      {nullptr, 0, 0, 0},
      {"snes", 0, 0, 0},
      {"smsgg", 0, 0, 0},
      {"N6", 0, 0, 0},
      {"", 0, 0, 0},
      {"psx", 0x2E7DFF, 0x2E7DFF, 0},
      {"PS1", 0x2E7DFF, 0x2E7DFF, 0},
      {"gba", 0x766DF1, 0x766DF1, 0},
      {"nds", 0x14C9E2, 0x5492ED, 0},
      {"n64", 0xE03A2F, 0x3473E0, 0},
      {"NES", 0xE53227, 0xE53227, 1},
      {"GBC", 0xDB3D9D, 0x9A5CFF, 0},
      {"gbc", 0xDB3D9D, 0x9A5CFF, 0},
      {"gb", 0x8BAC0F, 0x9A5CFF, 0},
      {"genesis", 0x17A2E6, 0x17A2E6, 1},
  };
  for (const Case& c : cases) {
    // A null char* cannot label the trace, so the null case prints "(null)" instead.
    SCOPED_TRACE(c.id ? c.id : "(null)");
    LauncherTheme t;
    hux_theme_for_console(&t, c.id);
    // A zero accent marks ids such as null, empty or unlisted ones that must leave the whole theme
    // byte-for-byte equal to the default; the table expects "GBC" and "gbc" to match alike.
    if (!c.accent) {
      EXPECT_EQ(std::memcmp(&t, &def, sizeof t), 0) << "exactly the default scheme";
      continue;
    }
    EXPECT_EQ(hex(t.colors[kThemeAccent]), c.accent);
    EXPECT_EQ(hex(t.colors[kThemeLink]), c.link);
    EXPECT_EQ(t.scanlines, c.scanlines);
    // Apart from accent, link and scanlines, a variant must leave every colour from kThemeSuccess
    // to the end, and all metrics, byte-identical to the default.
    for (int i = kThemeSuccess; i < kThemeColorCount; i++)
      EXPECT_EQ(std::memcmp(&t.colors[i], &def.colors[i], sizeof t.colors[i]), 0) << "colour " << i << " stays";
    EXPECT_EQ(std::memcmp(t.metrics, def.metrics, sizeof t.metrics), 0);
  }
}

}  // namespace

}  // namespace theme_test
