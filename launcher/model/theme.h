// The launcher's colour scheme, chosen once per launcher run from the
// config's console id: a dark violet default, and for the other console
// kinds of the launcher family a variant of the first thirteen colours and
// the backdrop scanlines. The frame loop applies it to the UI style and the
// widgets draw with it.
#pragma once
#include <cstdint>

enum LauncherThemeColor : int {
  kThemeBgTop = 0,       // window background, backdrop top and bottom
  kThemeBgBottom = 1,    // backdrop gradient middle
  kThemePanel = 2,       // child, popup and scrollbar backgrounds
  kThemePanelHover = 3,  // highlighted panels, placeholder fills
  kThemeFrame = 4,       // frames and buttons
  kThemeHover = 5,       // hovered and active frames, buttons, headers
  kThemeBorder = 6,      // borders, separators, scrollbar grab
  kThemeAccent = 7,      // check marks, active buttons, accent glow
  kThemeAccentDeep = 8,  // primary button fill
  kThemeButtonText = 9,  // primary button label
  kThemeLink = 10,       // text links
  kThemeText = 11,
  kThemeLabel = 12,    // labels, disabled text
  kThemeSuccess = 13,  // good states
  kThemeWarning = 14,
  kThemeNav = 15,       // navigation cursor
  kThemeScanline = 16,  // backdrop scanlines
  kThemeColorCount = 17,
};

// Sizes in UI units.
enum LauncherThemeMetric : int {
  kThemeGapSmallest = 0,
  kThemeSpacingSmall = 1,
  kThemeSpacing = 2,
  kThemePanelPadding = 3,
  kThemeFrameRounding = 4,
  kThemeWindowRounding = 5,
  kThemeMetric6 = 6,  // 44 in every scheme
  kThemeFontSize = 7,
  kThemeMetric8 = 8,  // 34 in every scheme
  kThemeMetric9 = 9,  // 13 in every scheme
  kThemeFocusThickness = 10,
  kThemeMetricCount = 11,
};

struct LauncherThemeRgba {
  float r, g, b, a;  // 0..1
};

struct LauncherTheme {
  LauncherThemeRgba colors[kThemeColorCount];
  float metrics[kThemeMetricCount];
  int32_t scanlines;  // the backdrop carries dark lines every 3 units in the scanline colour
};

// The default scheme; returns `out`.
LauncherTheme* hux_theme_default(LauncherTheme* out);
// The default scheme, then the variant the console id chooses by its first
// characters (ASCII case ignored): "PS", "GBA", "NDS", "N64", "NES", "GBC",
// "GB", "GE". Anything else, and null, keeps the default. Returns `out`.
LauncherTheme* hux_theme_for_console(LauncherTheme* out, const char* console_id);
