/*
 * Builds the launcher's colour scheme. hux_theme_default fills every colour from a table of
 * 0xRRGGBB values, gives the scanline colour its own alpha, copies the metrics and turns scanlines
 * on. hux_theme_for_console starts from that default and lays the first variant whose prefix
 * matches the console id over colours 0..12 and the scanline switch. Colours 13..16 and the
 * metrics never change per console.
 */
#include "launcher/model/theme.h"

#include <cctype>
#include <cstddef>

namespace {

// Covers indexes kThemeBgTop through kThemeLabel.
constexpr int kVariantColors = 13;       // colours 0..12 change per console; the rest stay
// No 0xRRGGBB entry can equal this value, so it never hides a real colour.
constexpr uint32_t kKeep = 0xFFFFFFFFu;  // a variant entry that keeps the default colour

// Unpacks 0xRRGGBB into 0..1 floats. For example, 0x9A5CFF gives r = 154/255 ≈ 0.60, g = 92/255 ≈
// 0.36, b = 1.0 and alpha 1.
constexpr LauncherThemeRgba rgb(uint32_t hex, float alpha = 1.0f) {
  return {float((hex >> 16) & 0xFF) / 255.0f, float((hex >> 8) & 0xFF) / 255.0f, float(hex & 0xFF) / 255.0f, alpha};
}

// Indexed by LauncherThemeColor, so the order must follow that enum; the last entry is the black
// scanline colour.
constexpr uint32_t kDefaultColors[kThemeColorCount] = {
    0x0A0D16, 0x121725, 0x141A28, 0x202A3E, 0x1B2335, 0x253047, 0x2B3550, 0x9A5CFF, 0x6E3FCF,
    0xFFFFFF, 0x9A5CFF, 0xECEEF6, 0x8790A8, 0x46E39B, 0xF5B23C, 0x38E1E6, 0x000000,
};
// Only the scanline colour gets this alpha; every other default colour is opaque.
constexpr float kScanlineAlpha = 0.18f;
// Listed in LauncherThemeMetric order; for example, the font size is 18 and the focus thickness is
// 2.5.
constexpr float kDefaultMetrics[kThemeMetricCount] = {4, 8, 16, 24, 6, 14, 44, 18, 34, 13, 2.5f};

struct Variant {
  const char* prefix;  // compared with the id's first characters, case ignored
  uint32_t colors[kVariantColors];
  int32_t scanlines;
};

// In the order they are tried: "GBA" and "GBC" before "GB".
constexpr Variant kVariants[] = {
    {"PS",
     {0x0A0C14, 0x10141F, 0x121826, 0x1C2740, 0x161D2E, 0x212D45, 0x283248, 0x2E7DFF, 0x1A5AD6, 0xFFFFFF, 0x2E7DFF,
      0xE8ECF5, 0x7E8AA3},
     0},
    {"GBA",
     {0x0C0B17, 0x151325, 0x18162A, 0x25223F, 0x1E1C33, 0x292645, 0x343053, 0x766DF1, 0x534ABD, 0xFFFFFF, 0x766DF1,
      0xEBEAF4, 0x8682A5},
     0},
    {"NDS",
     {0x090B0E, 0x0F1216, 0x13161A, 0x1D2228, 0x181C21, 0x222A31, 0x343C44, 0x14C9E2, 0x0C8DAA, 0x050B0E, 0x5492ED,
      0xECF0F4, 0x8E98A3},
     0},
    {"N64",
     {0x131416, 0x1B1C1F, 0x191A1D, 0x25272B, 0x202125, 0x2D2F34, 0x34363C, 0xE03A2F, 0xAF251D, 0xFFFFFF, 0x3473E0,
      0xEDEEF1, 0x8A8E98},
     0},
    {"NES",
     {0x0D0E10, 0x16181B, 0x191B1E, 0x26292E, 0x202327, 0x2C3036, 0x33373D, 0xE53227, 0xA81E17, 0xFFFFFF, 0xE53227,
      0xECECEE, 0x8A8E96},
     1},
    {"GBC",
     {0x0E0A10, 0x17101A, 0x1A121D, 0x281B2D, 0x211725, 0x2E2034, 0x3C2943, 0xDB3D9D, 0xA42873, 0xFFFFFF, kKeep,
      0xEFEAF1, 0x988A9E},
     0},
    {"GB",
     {0x0B0E08, 0x12170D, 0x151A0F, 0x1F2716, 0x192012, 0x242D19, 0x2E3820, 0x8BAC0F, 0x608219, 0x0B0E08, kKeep,
      0xE9EDE0, 0x8B9279},
     0},
    {"GE",
     {0x090C13, 0x0F1521, 0x111826, 0x1B273C, 0x151D2D, 0x1F2C43, 0x26344C, 0x17A2E6, 0x0E73B3, 0xFFFFFF, 0x17A2E6,
      0xE9EDF5, 0x7F8BA4},
     1},
};

// Only the id is upper-cased, so every prefix must be written in capitals. An id shorter than the
// prefix fails: "G" does not match "GB", but "gbc" matches "GBC".
bool starts_with_nocase(const char* id, const char* prefix) {
  for (; *prefix; id++, prefix++)
    if (!*id || std::toupper(static_cast<unsigned char>(*id)) != *prefix) return false;
  return true;
}

}  // namespace

// Value-initialising first leaves any field the loops do not set at zero.
LauncherTheme* hux_theme_default(LauncherTheme* out) {
  if (!out) return out;
  *out = LauncherTheme{};
  for (int i = 0; i < kThemeColorCount; i++) out->colors[i] = rgb(kDefaultColors[i]);
  out->colors[kThemeScanline].a = kScanlineAlpha;
  for (int i = 0; i < kThemeMetricCount; i++) out->metrics[i] = kDefaultMetrics[i];
  out->scanlines = 1;
  return out;
}

// A null out makes hux_theme_default return null, which ends the call here. For example, "psx"
// takes the "PS" colours with scanlines off, and "genesis" takes "GE" with scanlines on.
LauncherTheme* hux_theme_for_console(LauncherTheme* out, const char* console_id) {
  if (!hux_theme_default(out) || !console_id) return out;
  for (const Variant& v : kVariants) {
    if (!starts_with_nocase(console_id, v.prefix)) continue;
    for (int i = 0; i < kVariantColors; i++)
      if (v.colors[i] != kKeep) out->colors[i] = rgb(v.colors[i]);
    out->scanlines = v.scanlines;
    // Only the first matching variant applies.
    break;
  }
  return out;
}
