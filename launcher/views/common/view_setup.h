// What the frame loop sets up for the pages and they share while it runs:
// the font atlas and the style built from the theme, the display scale, the
// backdrop behind the main window, and the launcher's texture set.
//
// Fonts. The launcher looks for its fonts under "assets/fonts/" beside the
// executable first. Where a file is not there, the Debian packages stand in
// (fonts-lato, fonts-noto-core, fonts-noto-cjk): Lato-Regular for Latin text,
// the Japanese face of Noto Sans CJK, Noto Sans Symbols 2 for symbols. A
// missing Latin font falls back to Dear ImGui's built-in font; a missing
// Japanese or symbol font is skipped; nothing fails. The emoji outline font
// is only ever the asset file, and with Dear ImGui's 16-bit characters its
// ranges above U+FFFF cannot be loaded: colour emoji come through the glyph
// cache (widgets.h) instead.
//
// Scale. Sizes are in logical UI units: a display scale above 1 draws the
// same layout with more pixels (framebuffer scale) and fonts rasterised at
// the scale (their glyphs shrunk back by ImFont::Scale), never by
// multiplying the style's sizes.
//
// UI thread only.
#pragma once
#include <imgui.h>

#include <string>

#include "launcher/model/theme.h"
#include "launcher/window/launcher_window.h"

struct LauncherModel;

// ---- Fonts
struct HuxFontFile {
  std::string path;  // empty: none found
  int face;          // face of a collection (.ttc)
};
struct HuxFontPaths {
  HuxFontFile latin, japanese, symbols, emoji;
};
// The four fonts, each the asset file when it opens, else its Debian stand-in.
HuxFontPaths hux_view_font_paths(void);
// Clears and fills the font atlas of the current context (no GPU work): the
// Latin font (or the built-in one) at the theme's font size rasterised at
// `scale`, with the Japanese and symbol fonts merged in and the glyph
// cache's emoji added; then builds it and copies the emoji pixels in.
void hux_view_build_font_atlas(const LauncherTheme* theme, float scale, const HuxFontPaths& fonts);
// The atlas as above, then the renderer's font texture and the style.
void hux_view_build_fonts(const LauncherTheme* theme, float scale, const HuxFontPaths& fonts);
// The style of Dear ImGui's dark preset with the theme's sizes and colours.
void hux_view_apply_style(const LauncherTheme* theme);

// ---- Display scale, once per frame after the back ends' new frame: the
// display in logical units, the framebuffer scale, and the mouse position
// in logical units where the system does not scale the window itself.
void hux_view_display_scale(const LauncherWindow* window);

// ---- Backdrop: the theme's gradient, the accent glow over the top 90 units
// and, with the theme's scanlines, lines every 3 units above every window.
void hux_view_backdrop(ImVec2 position, ImVec2 size);

// ---- Textures (zero: not loaded; every page treats a zero one as absent)
struct HuxViewTextures {
  LauncherTexture boxart, pad, pad_extra1, pad_extra2, brand_mark, header_extra, memcard;
  LauncherTexture cart[5];  // empty, red, blue, yellow, green
  LauncherTexture tpak_empty;
  LauncherTexture verdict[4];  // ok, warn, bad, none
};
const HuxViewTextures& hux_view_textures(void);
// Loads the set for the model's profile from "assets/img/" (the boxart from
// the model's own path when it has one). Needs the window's GL context.
void hux_view_load_textures(const LauncherModel* model);
void hux_view_free_textures(void);
// Whether a TGA file's header names 32 bits per pixel (read from its first
// 18 bytes; false for a short or missing file).
bool hux_view_tga_is_32bit(const char* path);
