// The shared widgets over recorded labels, with the launcher's real fonts
// and no window: ellipsis, wrapping, status marks, the glyph cache and its
// caps, fonts and their fallbacks, the small text and path helpers.
#include "launcher/views/common/widgets.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <string>
#include <vector>

#include "launcher/views/common/imgui_compat.h"
#include "launcher/views/common/view_setup.h"
#include "launcher/window/emoji.h"

namespace widgets_test {

namespace {

// A Dear ImGui frame with the launcher's fonts and style, for measuring and
// drawing without a window.
class WidgetFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    context_ = ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;  // nothing written beside the test
    hux_theme_default(&theme_);
    hux_view_set_theme(&theme_);
    hux_view_glyph_cache_reset(clock);
    now_ = 100.0;
    ::testing::internal::CaptureStderr();
    hux_view_build_font_atlas(&theme_, 1.0f, hux_view_font_paths());
    ::testing::internal::GetCapturedStderr();
    hux_view_apply_style(&theme_);
    begin();
  }
  void TearDown() override {
    ImGui::End();
    ImGui::EndFrame();
    hux_view_set_theme(nullptr);
    hux_emoji_set_renderer(nullptr, nullptr);
    hux_view_glyph_cache_reset(nullptr);
    ImGui::DestroyContext(context_);
  }
  void begin() {
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(800, 600);
    io.DeltaTime = 1.0f / 60;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(800, 600));
    ImGui::Begin("test", nullptr, ImGuiWindowFlags_NoDecoration);
  }
  static float width(const std::string& s) { return ImGui::CalcTextSize(s.data(), s.data() + s.size()).x; }
  static std::string ellipsis(const char* text, float w, size_t out_size = 512) {
    std::vector<char> out(out_size);
    hux_view_text_ellipsis(text, w, out.data(), out.size());
    return out.data();
  }
  static double clock(void) { return now_; }

  static double now_;
  ImGuiContext* context_ = nullptr;
  LauncherTheme theme_{};
};
double WidgetFrame::now_ = 0;

const std::string kEll = "\xE2\x80\xA6";

bool valid_utf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    uint32_t c = 0;
    const size_t n = hux_utf8_decode(s.data() + i, s.size() - i, &c);
    if (c == 0xFFFD && n == 1) return false;
    i += n;
  }
  return true;
}

// Labels the pages show: ROM paths, dump names, player names in several
// scripts, sentences.
const char* const kLabels[] = {
    "/home/player/Games/SNES/Fablewick (USA) [!].sfc",
    "C:\\Users\\Player\\Downloads\\Fablewick (USA).smc",
    "Fablewick (USA) \xE2\x80\x94 Rev 1",
    "Pok\xC3\xA9mon \xE3\x83\x9D\xE3\x82\xB1\xE3\x83\xA2\xE3\x83\xB3 \xE2\x98\x85 Trainer",
    "%s%n%x %% not a format",
    "Headered (.smc) and headerless (.sfc) copies of the right dump both work.",
};

TEST_F(WidgetFrame, EllipsisKeepsTheEndAndFits) {
  const char* path = "/home/player/Games/SNES/Fablewick (USA).sfc";
  // Room for "…" and the file name: exactly that.
  EXPECT_EQ(ellipsis(path, width(kEll + "Fablewick (USA).sfc")), kEll + "Fablewick (USA).sfc");
  // Less room than "…" alone: "…".
  EXPECT_EQ(ellipsis(path, width(kEll) - 1), kEll);
  EXPECT_EQ(ellipsis(path, 0), kEll);
  // Room for all of it: all of it.
  EXPECT_EQ(ellipsis(path, width(path)), path);
  EXPECT_EQ(ellipsis(nullptr, 100), "");

  for (const char* label : kLabels) {
    const std::string text = label;
    for (float w = 0; w < width(text) + 20; w += 7) {
      const std::string got = ellipsis(label, w);
      ASSERT_TRUE(valid_utf8(got)) << label << " at " << w;
      if (got == text) {
        EXPECT_LE(width(got), w);
        continue;
      }
      ASSERT_EQ(got.compare(0, kEll.size(), kEll), 0) << got;
      const std::string tail = got.substr(kEll.size());
      EXPECT_EQ(text.compare(text.size() - tail.size(), tail.size(), tail), 0) << got;  // a tail of the text
      if (!tail.empty()) {
        EXPECT_LE(width(got), w) << got;
      }
    }
  }
  // A small output buffer keeps whole characters.
  const std::string cut = ellipsis(kLabels[3], 1000, 10);
  EXPECT_TRUE(valid_utf8(cut));
  EXPECT_LE(cut.size(), 9u);
}

TEST_F(WidgetFrame, WrappingBreaksAtBlanksAndKeepsEveryWord) {
  const std::string credits =
      "Programming: A. Person <https://example.org/~a>\n\nMusic: B. Person\nThanks to everyone who tested "
      "Fablewick on their own hardware and wrote down what they saw.";
  std::vector<std::string> labels(std::begin(kLabels), std::end(kLabels));
  labels.push_back(credits);
  labels.push_back(std::string(120, 'W'));  // one word wider than any line
  for (const std::string& text : labels) {
    for (float w : {40.0f, 120.0f, 300.0f, 2000.0f}) {
      HuxTextLine lines[64];
      const int n = hux_view_wrap_lines(text.c_str(), w, lines, 64);
      ASSERT_GT(n, 0);
      ASSERT_LE(n, 64);
      // The lines are the text in order; only blanks and line ends lie
      // between them, and a line with a blank in it fits.
      int32_t at = 0;
      for (int i = 0; i < n; ++i) {
        ASSERT_LE(at, lines[i].begin);
        ASSERT_LE(lines[i].begin, lines[i].end);
        for (int32_t k = at; k < lines[i].begin; ++k) EXPECT_TRUE(text[size_t(k)] == ' ' || text[size_t(k)] == '\n');
        const std::string line = text.substr(size_t(lines[i].begin), size_t(lines[i].end - lines[i].begin));
        EXPECT_TRUE(valid_utf8(line)) << line;
        if (line.find(' ') != std::string::npos) {
          EXPECT_LE(width(line), w + 1) << '"' << line << "\" at " << w;
        }
        at = lines[i].end;
      }
      for (size_t k = size_t(at); k < text.size(); ++k) EXPECT_TRUE(text[k] == ' ' || text[k] == '\n');
    }
  }
  // Words that fit a line are never cut: every break falls on a blank, or
  // after punctuation (a long address breaks after its dots).
  HuxTextLine cl[64];
  const int cn = hux_view_wrap_lines(credits.c_str(), 300, cl, 64);
  ASSERT_GT(cn, 3);
  for (int i = 1; i < cn; ++i) {
    if (cl[i - 1].end == cl[i].begin) {
      EXPECT_NE(std::strchr(".,;:!?", credits[size_t(cl[i].begin) - 1]), nullptr) << i;
    }
  }
  // A word wider than the line is cut where it must be.
  EXPECT_GT(hux_view_wrap_lines(std::string(120, 'W').c_str(), 300, cl, 64), 1);
  HuxTextLine one[4];
  EXPECT_EQ(hux_view_wrap_lines("a\n\nb", 500, one, 4), 3);  // the empty line counts
  EXPECT_EQ(one[1].begin, one[1].end);
  EXPECT_EQ(hux_view_wrap_lines("", 500, one, 4), 0);
  EXPECT_EQ(hux_view_wrap_lines(nullptr, 500, one, 4), 0);
}

// The colours of the vertices a draw call added after `from`.
std::vector<ImU32> colours_since(int from) {
  const ImDrawList* draw = ImGui::GetWindowDrawList();
  std::vector<ImU32> out;
  for (int i = from; i < draw->VtxBuffer.Size; ++i) out.push_back(draw->VtxBuffer[i].col);
  return out;
}

TEST_F(WidgetFrame, StatusMarksAreACheckOrACrossInTheirColours) {
  const float h = ImGui::GetTextLineHeight();
  for (const bool ok : {true, false}) {
    const int from = ImGui::GetWindowDrawList()->VtxBuffer.Size;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    hux_view_status_mark(ok, &theme_);
    const std::vector<ImU32> colours = colours_since(from);
    ASSERT_FALSE(colours.empty());
    const ImU32 want = hux_view_style_scaled(theme_.colors[ok ? kThemeSuccess : kThemeWarning], 1);
    for (const ImU32 c : colours) EXPECT_EQ(c & 0x00FFFFFF, want & 0x00FFFFFF) << ok;
    EXPECT_FLOAT_EQ(ImGui::GetItemRectSize().x, h);
    EXPECT_FLOAT_EQ(ImGui::GetItemRectSize().y, h);
    EXPECT_FLOAT_EQ(ImGui::GetItemRectMin().y, at.y);
    // A check is one polyline, a cross two lines: they draw differently.
    const ImDrawList* draw = ImGui::GetWindowDrawList();
    bool inside = true;
    for (int i = from; i < draw->VtxBuffer.Size; ++i) {
      const ImVec2 p = draw->VtxBuffer[i].pos;
      inside = inside && p.x > at.x - 2 && p.x < at.x + h + 2 && p.y > at.y - 2 && p.y < at.y + h + 2;
    }
    EXPECT_TRUE(inside);
  }
}

// The focus ring lies 2 pixels outside the button, and PLAY ends at the
// footer's right edge: the ring is drawn past its window's edge, as ImGui
// draws its own buttons' ring, instead of being cut off there.
TEST_F(WidgetFrame, ThePrimaryButtonsFocusRingCrossesItsWindowsEdge) {
  const ImU32 ring = hux_view_style_scaled(theme_.colors[kThemeNav], 1) & 0x00FFFFFF;
  ImGuiID id = 0;
  const ImDrawList* draw = nullptr;
  float edge = 0;
  for (int frame = 0; frame < 2; ++frame) {
    if (frame) {
      ImGui::End();
      ImGui::EndFrame();
      begin();
    }
    ASSERT_TRUE(ImGui::BeginChild("footer", ImVec2(300, 80), false));
    ImGuiWindow* child = ImGui::GetCurrentWindow();
    if (id) {
      ImGui::SetFocusID(id, child);
      GImGui->NavDisableHighlight = false;
    }
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x - 120);
    hux_view_primary_button("##play", "PLAY", ImVec2(120, 40), true, true);
    id = ImGui::GetItemID();
    edge = ImGui::GetItemRectMax().x;
    EXPECT_FLOAT_EQ(edge, child->Rect().Max.x);  // the button ends at the child's edge
    draw = ImGui::GetWindowDrawList();
    ImGui::EndChild();
  }
  int outside = 0, cut = 0;
  for (const ImDrawCmd& cmd : draw->CmdBuffer)
    for (unsigned i = 0; i < cmd.ElemCount; ++i) {
      const ImDrawVert& v = draw->VtxBuffer[int(cmd.VtxOffset + draw->IdxBuffer[int(cmd.IdxOffset + i)])];
      if ((v.col & 0x00FFFFFF) != ring || v.pos.x <= edge + 1) continue;
      ++outside;
      if (v.pos.x > cmd.ClipRect.z) ++cut;
    }
  EXPECT_GT(outside, 0);  // focused: the ring is drawn, partly right of the edge
  EXPECT_EQ(cut, 0);
}

// ---- The glyph cache ---------------------------------------------------------------------------

int g_renders = 0;
int g_side = 8;
bool test_render(const char*, size_t, int pixel_size, EmojiBitmap* out) {
  ++g_renders;
  out->width = out->height = g_side ? g_side : pixel_size;
  const size_t n = size_t(out->width) * size_t(out->height) * 4;
  out->pixels = static_cast<uint8_t*>(std::malloc(n));
  std::memset(out->pixels, 0xAB, n);
  return true;
}

std::string emoji(uint32_t c) {
  char b[4];
  return std::string(b, size_t(hux_view_utf8_encode(c, b)));
}

// The i-th distinct single-code-point emoji of the default-emoji blocks.
std::string nth_emoji(int i) {
  if (i < 768) return emoji(0x1F300 + uint32_t(i));
  if (i < 768 + 80) return emoji(0x1F600 + uint32_t(i - 768));
  if (i < 768 + 80 + 128) return emoji(0x1F680 + uint32_t(i - 848));
  return emoji(0x1F900 + uint32_t(i - 976));
}

std::string to_glyphs(const std::string& text, size_t out_size = 256) {
  std::vector<char> out(out_size);
  hux_view_text_emoji(text.c_str(), out.data(), out.size());
  return out.data();
}

std::string to_plain(const std::string& text) {
  std::vector<char> out(text.size() * 8 + 16);
  hux_view_emoji_text_plain(text.c_str(), out.data(), out.size());
  return out.data();
}

class GlyphCache : public WidgetFrame {
 protected:
  void SetUp() override {
    WidgetFrame::SetUp();
    g_renders = 0;
    g_side = 8;
    hux_emoji_set_renderer("test", test_render);
    ASSERT_TRUE(hux_emoji_available());  // its probe renders once
    g_renders = 0;
    hux_view_glyph_cache_reset(clock);  // as before the first font build
  }
  void build() { hux_view_glyph_cache(ImGui::GetIO().Fonts, nullptr, 18.0f); }
};

TEST_F(GlyphCache, EmojiBecomePrivateCodePointsAndBack) {
  const std::string text = "hi " + emoji(0x1F600) + " and " + emoji(0x1F600) + "!";
  EXPECT_EQ(to_glyphs(text), text);  // no font build yet: left as it is
  EXPECT_EQ(g_renders, 0);
  build();
  const std::string glyphs = to_glyphs(text);
  EXPECT_EQ(glyphs, "hi " + emoji(kGlyphCodeFirst) + " and " + emoji(kGlyphCodeFirst) + "!");
  EXPECT_EQ(g_renders, 1);  // the same cluster twice is one glyph
  EXPECT_EQ(to_plain(glyphs), text);
  EXPECT_TRUE(hux_view_fonts_dirty());
  // A code point that does not fit whole ends the conversion.
  EXPECT_EQ(to_glyphs("ab" + emoji(0x1F600), 5), "ab");
  EXPECT_EQ(to_glyphs("ab" + emoji(0x1F600), 6), "ab" + emoji(kGlyphCodeFirst));
  // Invalid bytes pass through the reverse unchanged.
  EXPECT_EQ(to_plain("\xFF" "a\xE2"), "\xFF" "a\xE2");
}

TEST_F(GlyphCache, NewGlyphsAreCappedPerSecondAndRebuildsCoalesce) {
  build();
  hux_view_fonts_built();
  std::string many;
  for (int i = 0; i < kGlyphNewPerSecond + 4; ++i) many += nth_emoji(i);
  std::string got = to_glyphs(many, 4096);
  // This second's quota became glyphs; the rest keep their bytes for now.
  std::string want;
  for (int i = 0; i < kGlyphNewPerSecond + 4; ++i)
    want += i < kGlyphNewPerSecond ? emoji(kGlyphCodeFirst + uint32_t(i)) : nth_emoji(i);
  EXPECT_EQ(got, want);
  EXPECT_EQ(g_renders, kGlyphNewPerSecond);
  // One rebuild for the whole burst, and not before the gap has passed.
  EXPECT_TRUE(hux_view_fonts_dirty());
  EXPECT_FALSE(hux_view_fonts_rebuild_due());
  now_ += kGlyphRebuildGap;
  EXPECT_TRUE(hux_view_fonts_rebuild_due());
  hux_view_fonts_built();
  EXPECT_FALSE(hux_view_fonts_dirty());
  // A second later the rest get theirs.
  now_ += 1.0;
  got = to_glyphs(many, 4096);
  EXPECT_EQ(got.find(nth_emoji(kGlyphNewPerSecond)), std::string::npos);
  EXPECT_EQ(hux_view_glyph_cache_stats().entries, kGlyphNewPerSecond + 4);
}

TEST_F(GlyphCache, TheCacheStopsAt1024EntriesAndItsPixelBudget) {
  build();
  for (int i = 0; i < kGlyphCacheMax; ++i) {
    if (i % kGlyphNewPerSecond == 0) now_ += 1.0;
    ASSERT_EQ(hux_view_glyph_insert(nth_emoji(i).data(), nth_emoji(i).size()), kGlyphCodeFirst + uint32_t(i)) << i;
  }
  now_ += 1.0;
  const std::string last = nth_emoji(kGlyphCacheMax);
  EXPECT_EQ(hux_view_glyph_insert(last.data(), last.size()), 0u);
  EXPECT_EQ(to_glyphs(last), last);
  EXPECT_EQ(hux_view_glyph_cache_stats().entries, kGlyphCacheMax);
  EXPECT_EQ(emoji(kGlyphCodeFirst + kGlyphCacheMax - 1), "\xEE\x8F\xBF");  // U+E3FF: still 16 bits

  hux_view_glyph_cache_reset(clock);
  build();
  g_side = 1024;  // 4 MiB a glyph: two fill the budget
  for (int i = 0; i < 3; ++i) {
    const std::string e = nth_emoji(i);
    EXPECT_EQ(hux_view_glyph_insert(e.data(), e.size()), i < 2 ? kGlyphCodeFirst + uint32_t(i) : 0u) << i;
  }
  EXPECT_EQ(hux_view_glyph_cache_stats().pixel_bytes, kGlyphPixelBudget);
}

TEST_F(GlyphCache, TheAtlasCarriesTheGlyphs) {
  build();
  const std::string e = nth_emoji(0);
  ASSERT_EQ(hux_view_glyph_insert(e.data(), e.size()), kGlyphCodeFirst);
  ImGui::End();
  ImGui::EndFrame();
  hux_view_build_font_atlas(&theme_, 1.0f, hux_view_font_paths());
  const ImFontGlyph* glyph = ImGui::GetIO().Fonts->Fonts[0]->FindGlyphNoFallback(ImWchar(kGlyphCodeFirst));
  ASSERT_NE(glyph, nullptr);
  EXPECT_FLOAT_EQ(glyph->X1 - glyph->X0, 8.0f);
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  const int x = int(glyph->U0 * float(w) + 0.5f), y = int(glyph->V0 * float(h) + 0.5f);
  EXPECT_EQ(pixels[(size_t(y) * size_t(w) + size_t(x)) * 4], 0xAB);  // the renderer's pixels
  EXPECT_FALSE(hux_view_fonts_dirty());
  begin();
}

// ---- Fonts -------------------------------------------------------------------------------------

TEST_F(WidgetFrame, FontsCoverLatinJapaneseAndSymbolsOrFallBack) {
  const HuxFontPaths paths = hux_view_font_paths();
  ASSERT_FALSE(paths.latin.path.empty()) << "scripts/install-deps installs fonts-lato";
  ASSERT_FALSE(paths.japanese.path.empty()) << "scripts/install-deps installs fonts-noto-cjk";
  ASSERT_FALSE(paths.symbols.path.empty()) << "scripts/install-deps installs fonts-noto-core";
  const ImFont* font = ImGui::GetIO().Fonts->Fonts[0];
  for (const ImWchar c : {ImWchar('A'), ImWchar(0xE9), ImWchar(0x2026), ImWchar(0x30DD), ImWchar(0x6F22),
                          ImWchar(0x26A1), ImWchar(0x2654)})
    EXPECT_NE(font->FindGlyphNoFallback(c), nullptr) << std::hex << c;

  // Without any of the files: the built-in font, and nothing fails.
  ImGui::End();
  ImGui::EndFrame();
  HuxFontPaths none{{"/nonexistent/a.ttf", 0}, {"", 0}, {"/nonexistent/c.ttf", 0}, {"", 0}};
  hux_view_build_font_atlas(&theme_, 2.0f, none);
  font = ImGui::GetIO().Fonts->Fonts[0];
  EXPECT_NE(font->FindGlyphNoFallback('A'), nullptr);
  EXPECT_EQ(font->FindGlyphNoFallback(0x30DD), nullptr);
  EXPECT_FLOAT_EQ(font->Scale, 0.5f);  // rasterised at twice the size, drawn at the logical one
  begin();
}

// ---- Small helpers -----------------------------------------------------------------------------

TEST(ViewHelpers, Utf8Encoding) {
  struct Case {
    uint32_t c;
    std::string bytes;
  } cases[] = {{0x41, "A"},
               {0xE9, "\xC3\xA9"},
               {0x2026, "\xE2\x80\xA6"},
               {0xE000, "\xEE\x80\x80"},
               {0x1F600, "\xF0\x9F\x98\x80"},
               {0x10FFFF, "\xF4\x8F\xBF\xBF"},
               {0x110000, ""}};
  for (const Case& k : cases) {
    char b[4];
    EXPECT_EQ(std::string(b, size_t(hux_view_utf8_encode(k.c, b))), k.bytes) << std::hex << k.c;
  }
}

TEST(ViewHelpers, AssetPaths) {
  const std::string base = hux_view_asset_path("");
  ASSERT_FALSE(base.empty());
  EXPECT_EQ(base.back(), '/');
  EXPECT_EQ(hux_view_asset_path("assets\\img\\pad.tga"), base + "assets/img/pad.tga");
  EXPECT_EQ(hux_view_asset_path("C:\\Games\\art.png"), "C:/Games/art.png");
  EXPECT_EQ(hux_view_asset_path("/usr/share/x.png"), "/usr/share/x.png");
  EXPECT_EQ(hux_view_asset_path(nullptr), base);
  EXPECT_EQ(hux_str_lower("Mixed CASE 123 \xC3\x89"), "mixed case 123 \xC3\x89");
}

TEST(ViewHelpers, OnlyWebLinksOpen) {
  struct Case {
    const char* url;
    bool ok;
  } cases[] = {{"https://example.org/credits", true},
               {"HTTP://example.org", true},
               {"http://", false},
               {"file:///etc/passwd", false},
               {"javascript:alert(1)", false},
               {"-oProxyCommand=x", false},
               {"https://exa mple.org", false},
               {"https://example.org/\n", false},
               {"", false},
               {nullptr, false}};
  for (const Case& k : cases) EXPECT_EQ(hux_url_openable(k.url), k.ok) << (k.url ? k.url : "(null)");
}

}  // namespace

}  // namespace widgets_test
