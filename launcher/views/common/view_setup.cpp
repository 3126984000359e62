/*
 * Sets up what the pages draw with. It chooses each font file (the bundled asset, else a system
 * file), fills and uploads the Dear ImGui font atlas at the display density, turns the theme into
 * an ImGui style, maps the display and mouse to logical units, paints the backdrop, and loads and
 * frees the shared textures held in g_textures. hux_view_build_fonts runs the atlas build,
 * recreates the OpenGL font texture and only then applies the style, so a change of theme or scale
 * goes through it. hux_view_load_textures starts from a zeroed set, and hux_view_free_textures
 * deletes every texture and zeroes the set again.
 */
#include "launcher/views/common/view_setup.h"

#include <SDL.h>
#include <imgui_impl_opengl3.h>

#include <cfloat>
#include <cstdio>
#include <cstring>

#include "launcher/bindings/seats.h"
#include "launcher/model/launcher_model.h"
#include "launcher/views/common/imgui_compat.h"
#include "launcher/views/common/widgets.h"
#include "launcher/window/emoji.h"

namespace {

// The asset names, and the Debian files that stand in for them on Linux.
struct FontChoice {
  const char* asset;
  // Passed to Dear ImGui as FontNo when the system file is used, so the right face of a collection
  // file is picked. Asset files always use face 0.
  const char* system;  // null: no stand-in
  int system_face;
};
constexpr FontChoice kLatin = {"assets/fonts/LatoLatin-Regular.ttf", "/usr/share/fonts/truetype/lato/Lato-Regular.ttf",
                               0};
// Face 0 of the collection is Noto Sans CJK JP.
constexpr FontChoice kJapanese = {"assets/fonts/NotoSansJP-Subset.ttf",
                                  "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 0};
constexpr FontChoice kSymbols = {"assets/fonts/NotoSansSymbols2-Regular.ttf",
                                 "/usr/share/fonts/truetype/noto/NotoSansSymbols2-Regular.ttf", 0};
constexpr FontChoice kEmoji = {"assets/fonts/OpenMoji-black-glyf.ttf", nullptr, 0};

// Pairs of first and last code points, ended by 0 as Dear ImGui expects. They are static because
// the atlas keeps the pointer until it is built.
constexpr ImWchar kLatinRanges[] = {0x0020, 0x00FF, 0x2010, 0x2027, 0};
constexpr ImWchar kSymbolRanges[] = {0x2000, 0x206F, 0x2190, 0x21FF, 0x2300, 0x23FF, 0x2460, 0x24FF, 0x25A0,
                                     0x25FF, 0x2600, 0x26FF, 0x2700, 0x27BF, 0x2B00, 0x2BFF, 0};

constexpr float kGlowHeight = 90.0f;
// The fraction of the height where the gradient turns. On a backdrop 600 units tall, the top
// colour blends into the bottom colour over the first 252 units, then back to the top colour over
// the rest.
constexpr float kGradientMiddle = 0.42f;
constexpr float kScanlineStep = 3.0f;

HuxViewTextures g_textures;
// The backend line is printed once per process, even though the atlas is rebuilt on every theme or
// scale change.
bool g_backend_line_printed = false;

// Existence is tested by opening the file for reading. An empty path is false without a call.
bool opens(const std::string& path) {
  if (path.empty()) return false;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::fclose(f);
  return true;
}

// The asset is tried first with face 0, then the system file with its own face. When neither
// opens, the path is empty, and the atlas builder then skips that font because opens fails on it.
HuxFontFile choose(const FontChoice& c) {
  std::string asset = hux_view_asset_path(c.asset);
  if (opens(asset)) return {asset, 0};
  if (c.system && opens(c.system)) return {c.system, c.system_face};
  return {std::string(), 0};
}

ImVec4 vec(const LauncherThemeRgba& c) { return ImVec4(c.r, c.g, c.b, c.a); }

std::string img(const char* name) { return hux_view_asset_path((std::string("assets/img/") + name).c_str()); }

bool named(const char* name) { return name && *name; }

}  // namespace

// ---- Fonts

HuxFontPaths hux_view_font_paths(void) { return {choose(kLatin), choose(kJapanese), choose(kSymbols), choose(kEmoji)}; }

void hux_view_build_font_atlas(const LauncherTheme* theme, float scale, const HuxFontPaths& fonts) {
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  atlas->Clear();
  // A scale of 0 or less is treated as 1, so the fonts are never rasterised at size 0.
  const float density = scale > 0 ? scale : 1.0f;
  LauncherTheme fallback;
  const LauncherTheme* t = theme ? theme : hux_theme_default(&fallback);
  // When the theme's font size is missing (0 or less), 18 is used. With size 18 and scale 2,
  // glyphs are rasterised at 36 pixels, and the Scale set below draws them back at 18 logical
  // units.
  const float size = t->metrics[kThemeFontSize] > 0 ? t->metrics[kThemeFontSize] : 18.0f;

  ImFontConfig main;
  main.OversampleH = main.OversampleV = 2;
  main.FontNo = fonts.latin.face;
  ImFont* font = nullptr;
  if (opens(fonts.latin.path))
    font = atlas->AddFontFromFileTTF(fonts.latin.path.c_str(), size * density, &main, kLatinRanges);
  // Dear ImGui's built-in font is used when the Latin file is missing or fails to load, so font is
  // never null for the steps that follow.
  if (!font) {
    ImFontConfig builtin;
    builtin.SizePixels = size * density;
    font = atlas->AddFontDefault(&builtin);
  }
  if (opens(fonts.japanese.path)) {
    ImFontConfig jp;
    // MergeMode adds the Japanese glyphs to the font added just before (the Latin or built-in
    // one), so a single font serves both scripts.
    jp.MergeMode = true;
    jp.OversampleH = jp.OversampleV = 2;
    jp.FontNo = fonts.japanese.face;
    atlas->AddFontFromFileTTF(fonts.japanese.path.c_str(), size * density, &jp, atlas->GetGlyphRangesJapanese());
  }
  // The symbols are merged the same way through hux_view_read_font, which does its own check that
  // the file opens and takes size and density separately.
  hux_view_read_font(fonts.symbols.path.c_str(), size, density, kSymbolRanges, fonts.symbols.face);
  // The emoji outline font's ranges lie above U+FFFF, out of reach of 16-bit
  // characters: nothing of it can be loaded here.

  hux_view_glyph_cache(atlas, font, size * density);
  atlas->Build();
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  atlas->GetTexDataAsRGBA32(&pixels, &w, &h);
  hux_view_glyph_cache_upload(atlas, pixels, w, h);
  if (font) font->Scale = 1.0f / density;  // drawn at the logical size
  hux_view_fonts_built();
  if (!g_backend_line_printed) {
    g_backend_line_printed = true;
    std::fprintf(stderr, "[hux] color emoji backend: %s; flags: %s\n", hux_emoji_provider_name(),
                 hux_flags_loaded() ? "bundled sheet" : "provider");
  }
}

// The atlas must be rebuilt before the OpenGL texture is recreated, or the old texture would be
// uploaded. The style comes last.
void hux_view_build_fonts(const LauncherTheme* theme, float scale, const HuxFontPaths& fonts) {
  hux_view_build_font_atlas(theme, scale, fonts);
  ImGui_ImplOpenGL3_DestroyFontsTexture();
  ImGui_ImplOpenGL3_CreateFontsTexture();
  hux_view_apply_style(theme);
}

void hux_view_apply_style(const LauncherTheme* theme) {
  // The style starts from a fresh dark preset on every call, so nothing from an earlier theme
  // survives. It replaces the context's style as a whole at the end.
  ImGuiStyle style;
  ImGui::StyleColorsDark(&style);
  LauncherTheme fallback;
  const LauncherTheme* t = theme ? theme : hux_theme_default(&fallback);
  const float* m = t->metrics;
  style.WindowPadding = ImVec2(m[kThemePanelPadding], m[kThemePanelPadding]);
  // ItemSpacing and FramePadding share the same pair: the theme's spacing across and its small
  // spacing down.
  style.ItemSpacing = ImVec2(m[kThemeSpacing], m[kThemeSpacingSmall]);
  style.FramePadding = ImVec2(m[kThemeSpacing], m[kThemeSpacingSmall]);
  style.FrameRounding = style.GrabRounding = m[kThemeFrameRounding];
  style.WindowRounding = style.ChildRounding = m[kThemeWindowRounding];
  style.FrameBorderSize = style.ChildBorderSize = 1.0f;
  ImVec4* c = style.Colors;
  const LauncherThemeRgba* k = t->colors;
  c[ImGuiCol_Text] = vec(k[kThemeText]);
  c[ImGuiCol_TextDisabled] = vec(k[kThemeLabel]);
  c[ImGuiCol_WindowBg] = vec(k[kThemeBgTop]);
  c[ImGuiCol_ChildBg] = c[ImGuiCol_PopupBg] = c[ImGuiCol_ScrollbarBg] = vec(k[kThemePanel]);
  c[ImGuiCol_Border] = c[ImGuiCol_Separator] = c[ImGuiCol_ScrollbarGrab] = vec(k[kThemeBorder]);
  c[ImGuiCol_FrameBg] = c[ImGuiCol_Button] = vec(k[kThemeFrame]);
  c[ImGuiCol_FrameBgHovered] = c[ImGuiCol_FrameBgActive] = c[ImGuiCol_ScrollbarGrabHovered] =
      c[ImGuiCol_ButtonHovered] = c[ImGuiCol_Header] = c[ImGuiCol_HeaderHovered] = vec(k[kThemeHover]);
  c[ImGuiCol_CheckMark] = c[ImGuiCol_ButtonActive] = c[ImGuiCol_HeaderActive] = vec(k[kThemeAccent]);
  c[ImGuiCol_NavHighlight] = vec(k[kThemeNav]);
  // The link colour is kept outside ImGuiStyle, so it is set on its own.
  hux_set_link_color(vec(k[kThemeLink]));
  ImGui::GetStyle() = style;
}

// ---- Display scale

void hux_view_display_scale(const LauncherWindow* w) {
  // The function leaves the back end's values in place when the window's units already equal
  // logical ones, or when the logical size is not valid.
  if (!w || !w->window || w->window_units_per_logical == 1.0f || w->logical_width < 1 || w->logical_height < 1) return;
  ImGuiIO& io = ImGui::GetIO();
  // A minimized window reports a display size of zero.
  if (SDL_GetWindowFlags(w->window) & SDL_WINDOW_MINIMIZED) {
    io.DisplaySize = ImVec2(0, 0);
    return;
  }
  io.DisplaySize = ImVec2(float(w->logical_width), float(w->logical_height));
  io.DisplayFramebufferScale = ImVec2(w->ui_scale, w->ui_scale);
  // The back end reads the mouse in window units; the pages lay out in
  // logical ones.
  if (io.MousePos.x > -FLT_MAX / 2 && w->window_units_per_logical > 0)
    io.MousePos = ImVec2(io.MousePos.x / w->window_units_per_logical, io.MousePos.y / w->window_units_per_logical);
}

// ---- Backdrop

void hux_view_backdrop(ImVec2 p, ImVec2 size) {
  const LauncherTheme* t = hux_view_theme();
  LauncherTheme fallback;
  if (!t) t = hux_theme_default(&fallback);
  ImDrawList* back = ImGui::GetBackgroundDrawList();
  const ImU32 top = hux_view_style_scaled(t->colors[kThemeBgTop], 1);
  const ImU32 mid = hux_view_style_scaled(t->colors[kThemeBgBottom], 1);
  const float split = p.y + size.y * kGradientMiddle;
  back->AddRectFilledMultiColor(p, ImVec2(p.x + size.x, split), top, top, mid, mid);
  back->AddRectFilledMultiColor(ImVec2(p.x, split), ImVec2(p.x + size.x, p.y + size.y), mid, mid, top, top);
  // The glow starts at 10% of the accent's alpha and fades to 0 over the top kGlowHeight units.
  const ImU32 glow = hux_view_style_scaled(t->colors[kThemeAccent], 0.1f);
  const ImU32 none = hux_view_style_scaled(t->colors[kThemeAccent], 0.0f);
  back->AddRectFilledMultiColor(p, ImVec2(p.x + size.x, p.y + kGlowHeight), glow, glow, none, none);
  if (!t->scanlines) return;
  // The scanlines go on the foreground draw list, so they lie over every window: one unit tall and
  // kScanlineStep apart.
  ImDrawList* front = ImGui::GetForegroundDrawList();
  const ImU32 line = hux_view_style_scaled(t->colors[kThemeScanline], 1);
  for (float y = p.y; y < p.y + size.y; y += kScanlineStep)
    front->AddRectFilled(ImVec2(p.x, y), ImVec2(p.x + size.x, y + 1), line);
}

// ---- Textures

const HuxViewTextures& hux_view_textures(void) { return g_textures; }

bool hux_view_tga_is_32bit(const char* path) {
  FILE* f = path ? std::fopen(path, "rb") : nullptr;
  if (!f) return false;
  unsigned char header[18];
  const size_t n = std::fread(header, 1, sizeof header, f);
  std::fclose(f);
  // Byte 16 of the 18-byte TGA header is the pixel depth.
  return n == sizeof header && header[16] == 32;
}

void hux_view_load_textures(const LauncherModel* m) {
  // The set is zeroed first, so any texture that is not loaded this time reads as absent.
  g_textures = HuxViewTextures{};
  const PlatformProfile* p = m ? m->profile : nullptr;
  g_textures.boxart = hux_texture_load(
      (m && named(m->boxart_path) ? hux_view_asset_path(m->boxart_path) : img("boxart.tga")).c_str());
  const std::string pad = img(p && named(p->pad_image) ? p->pad_image : "pad.tga");
  // A controller picture without an alpha channel is keyed on its corner colour.
  g_textures.pad = hux_view_tga_is_32bit(pad.c_str()) ? hux_texture_load(pad.c_str())
                                                      : hux_texture_load_keyed(pad.c_str(), 24);
  if (p && named(p->pad_image_analog)) g_textures.pad_extra1 = hux_texture_load(img(p->pad_image_analog).c_str());
  if (p && named(p->pad_image_digital)) g_textures.pad_extra2 = hux_texture_load(img(p->pad_image_digital).c_str());
  // A null brand_image selects the default file, while a non-null empty one loads no brand mark.
  const char* brand = p && p->brand_image ? p->brand_image : "brand_mark.tga";
  if (*brand) g_textures.brand_mark = hux_texture_load(img(brand).c_str());
  if (p && named(p->wordmark_image)) g_textures.header_extra = hux_texture_load(img(p->wordmark_image).c_str());
  // The cartridge and tpak images are loaded only when the model has at least one local seat. The
  // verdict and memory card images are always loaded.
  if (m && hux_model_local_seat_count(m) >= 1) {
    static const char* const kCarts[5] = {"cart_empty.tga", "cart_red.tga", "cart_blue.tga", "cart_yellow.tga",
                                          "cart_green.tga"};
    for (int i = 0; i < 5; ++i) g_textures.cart[i] = hux_texture_load(img(kCarts[i]).c_str());
    g_textures.tpak_empty = hux_texture_load(img("tpak_empty.tga").c_str());
  }
  static const char* const kVerdicts[4] = {"verdict_ok.tga", "verdict_warn.tga", "verdict_bad.tga",
                                           "verdict_none.tga"};
  for (int i = 0; i < 4; ++i) g_textures.verdict[i] = hux_texture_load(img(kVerdicts[i]).c_str());
  g_textures.memcard = hux_texture_load(img("memcard.tga").c_str());
}

void hux_view_free_textures(void) {
  HuxViewTextures& t = g_textures;
  for (LauncherTexture* x : {&t.boxart, &t.pad, &t.pad_extra1, &t.pad_extra2, &t.brand_mark, &t.header_extra,
                             &t.memcard, &t.tpak_empty})
    hux_texture_delete(x);
  for (LauncherTexture& x : t.cart) hux_texture_delete(&x);
  for (LauncherTexture& x : t.verdict) hux_texture_delete(&x);
  // Every texture is deleted first, then the set is zeroed, so later reads of hux_view_textures
  // see each one as absent.
  t = HuxViewTextures{};
}
