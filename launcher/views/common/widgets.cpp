/*
 * Drawing helpers shared by the pages. Colours and metrics come from an explicit theme, else the
 * running theme set by hux_view_set_theme, else a default built once. The text fitting trims with
 * an ellipsis at the end or the start, and word-wraps into byte ranges of the source text.
 * Decorations are drawn in theme colours, and images are fitted into a box, with a drawn cartridge
 * when a texture is missing. Further helpers draw flags and the primary action button, and build
 * asset paths and merged fonts. Everything draws into the current Dear ImGui window, so each call
 * must come inside a frame.
 */
#include "launcher/views/common/widgets.h"

#include <SDL.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/text_util.h"
#include "launcher/launcher.h"
#include "launcher/window/emoji.h"

namespace {

constexpr const char kEllipsis[] = "\xE2\x80\xA6";  // U+2026
// The extra pixels placed after each character of a section header.
constexpr float kLetterSpacing = 2.2f;
constexpr int kRegionalIndicatorOffset = 127397;  // 'A' + this = U+1F1E6

// Only the pointer is stored, so the theme passed to hux_view_set_theme must stay alive for as
// long as it is set.
const LauncherTheme* g_theme = nullptr;

const LauncherTheme& theme_or_default(const LauncherTheme* theme) {
  if (theme) return *theme;
  if (g_theme) return *g_theme;
  static LauncherTheme fallback;
  // The default theme is filled once, the first time no other theme is available, through the
  // one-time initialisation of a function-local static.
  static const bool made = (hux_theme_default(&fallback), true);
  (void)made;
  return fallback;
}

ImVec4 vec(const LauncherThemeRgba& c) { return ImVec4(c.r, c.g, c.b, c.a); }

// UTF-8 continuation bytes have the form 10xxxxxx.
bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

bool blank(char c) { return c == ' ' || c == '\t'; }

// The texture's GL name is carried as Dear ImGui's ImTextureID by way of uintptr_t.
ImTextureID texture_id(const LauncherTexture& t) { return reinterpret_cast<ImTextureID>(uintptr_t(t.id)); }

bool usable(const LauncherTexture& t) { return t.id && t.width > 0 && t.height > 0; }

// The byte length of the UTF-8 character at p (at least 1).
size_t char_length(const char* p, const char* end) {
  uint32_t c = 0;
  const size_t n = hux_utf8_decode(p, size_t(end - p), &c);
  // An undecodable byte counts as one character, so loops over text always move forward.
  return n ? n : 1;
}

}  // namespace

// ---- The running theme

const LauncherTheme* hux_view_theme(void) { return g_theme; }
void hux_view_set_theme(const LauncherTheme* theme) { g_theme = theme; }

ImVec4 hux_view_color(int which) {
  // An index outside the theme's colours gives opaque white instead of reading past the array.
  if (which < 0 || which >= kThemeColorCount) return ImVec4(1, 1, 1, 1);
  return vec(theme_or_default(nullptr).colors[which]);
}

ImU32 hux_view_style_scaled(const LauncherThemeRgba& c, float factor) {
  // Only alpha is scaled. A factor of 0.5 on an alpha of 0.8 gives 0.4.
  return ImGui::ColorConvertFloat4ToU32(ImVec4(c.r, c.g, c.b, c.a * factor));
}

ImU32 hux_view_color_u32(int which, float alpha_factor) {
  if (which < 0 || which >= kThemeColorCount) return IM_COL32_WHITE;
  return hux_view_style_scaled(theme_or_default(nullptr).colors[which], alpha_factor);
}

float hux_view_metric(int which) {
  if (which < 0 || which >= kThemeMetricCount) return 0;
  return theme_or_default(nullptr).metrics[which];
}

// ---- Text

char* hux_view_text_ellipsis(const char* text, float width, char* out, size_t out_size) {
  // With no buffer, or one of size zero, out is returned untouched.
  if (!out || !out_size) return out;
  const char* t = text ? text : "";
  const size_t length = std::strlen(t);
  // Text that fits whole is copied as it is, though str_copy_utf8 still limits it to out_size.
  if (ImGui::CalcTextSize(t, t + length).x <= width) {
    str_copy_utf8(out, out_size, t, length);
    return out;
  }
  // The tails that start a character, from the longest: the first that fits
  // after "…" wins. Narrower the further in it starts, so a binary search
  // finds the same one.
  std::vector<size_t> starts;
  // The search starts at 1, because the tail starting at 0 is the whole text, which has already
  // failed to fit.
  for (size_t i = 1; i < length; ++i)
    if (!continuation(t[i])) starts.push_back(i);
  std::string candidate;
  auto fits = [&](size_t i) {
    candidate.assign(kEllipsis);
    candidate.append(t + i, length - i);
    return ImGui::CalcTextSize(candidate.data(), candidate.data() + candidate.size()).x <= width;
  };
  // For "abcdef" where "…def" fits but "…cdef" does not, starts holds offsets 1 to 5. The search
  // settles on index 2 (offset 3), giving "…def".
  size_t lo = 0, hi = starts.size();  // the answer is the first index in [lo, hi) that fits
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (fits(starts[mid])) hi = mid;
    else lo = mid + 1;
  }
  candidate.assign(kEllipsis);
  // When no tail fits, the ellipsis is shown alone.
  if (lo < starts.size()) candidate.append(t + starts[lo], length - starts[lo]);
  str_copy_utf8(out, out_size, candidate.data(), candidate.size());
  return out;
}

char* hux_view_text_prefix_ellipsis(const char* text, float width, char* out, size_t out_size) {
  if (!out || !out_size) return out;
  // The buffer is cleared first, so every early return below leaves an empty string.
  out[0] = '\0';
  const char* t = text ? text : "";
  const size_t len = std::strlen(t);
  // The text is kept whole only when it fits both the width and the buffer with its terminator.
  if (len < out_size && ImGui::CalcTextSize(t, t + len).x <= width) {
    std::memcpy(out, t, len + 1);
    return out;
  }
  // A buffer that cannot hold the ellipsis with its null gets the empty string.
  if (out_size < sizeof kEllipsis) return out;
  // Drop from the end, a whole UTF-8 sequence at a time, until the prefix
  // and the ellipsis fit (the buffer and the width).
  const float ellipsis = ImGui::CalcTextSize(kEllipsis).x;
  // The cut begins at the most bytes that leave room for the ellipsis and its null, and never
  // beyond the text.
  size_t cut = std::min(len, out_size - sizeof kEllipsis);
  for (;;) {
    while (cut > 0 && continuation(t[cut])) --cut;
    if (cut == 0 || ImGui::CalcTextSize(t, t + cut).x + ellipsis <= width) break;
    --cut;
  }
  std::memcpy(out, t, cut);
  // sizeof kEllipsis includes its null, so this copy also terminates the string.
  std::memcpy(out + cut, kEllipsis, sizeof kEllipsis);
  return out;
}

void hux_view_text_clipped(const char* text, float width, const ImVec4* color) {
  const char* t = text ? text : "";
  // The buffer holds the whole text plus the ellipsis, so trimming is limited only by the width,
  // never by the buffer's size.
  std::vector<char> out(std::strlen(t) + sizeof kEllipsis + 1);
  hux_view_text_ellipsis(t, width, out.data(), out.size());
  if (color) ImGui::PushStyleColor(ImGuiCol_Text, *color);
  ImGui::TextUnformatted(out.data());
  if (color) ImGui::PopStyleColor();
}

// The result is the full line count even when it exceeds max_lines. With lines null, the function
// only counts. Each line is stored as byte offsets into text.
int hux_view_wrap_lines(const char* text, float width, HuxTextLine* lines, int max_lines) {
  if (!text || !*text) return 0;
  ImFont* font = ImGui::GetFont();
  // CalcWordWrapPositionA takes a scale against the font's base size, so the current font size is
  // turned into one.
  const float scale = font->FontSize > 0 ? ImGui::GetFontSize() / font->FontSize : 1.0f;
  const float wrap = width > 1.0f ? width : 1.0f;
  int count = 0;
  auto add = [&](const char* b, const char* e) {
    while (e > b && blank(e[-1])) --e;
    if (lines && count < max_lines) lines[count] = {int32_t(b - text), int32_t(e - text)};
    ++count;
  };
  const char* paragraph = text;
  for (;;) {
    const char* end = std::strchr(paragraph, '\n');
    if (!end) end = paragraph + std::strlen(paragraph);
    const char* s = paragraph;
    // An empty paragraph, such as between two "\n", still counts as one empty line.
    if (s == end) add(s, s);
    while (s < end) {
      const char* eol = font->CalcWordWrapPositionA(scale, s, end, wrap);
      // The position always moves forward, so a single character that is too wide gets a line of
      // its own.
      if (eol <= s) eol = s + char_length(s, end);  // a character wider than the line
      if (eol > end) eol = end;
      add(s, eol);
      s = eol;
      while (s < end && blank(*s)) ++s;
    }
    if (!*end) break;
    paragraph = end + 1;
    // "a\n" yields two lines, "a" and an empty one. "a\nb" also yields two, "a" and "b".
    if (!*paragraph) {  // a text ending in "\n" ends with an empty line
      add(paragraph, paragraph);
      break;
    }
  }
  return count;
}

void hux_view_text_in(int color, const char* text, bool wrapped) {
  const ImVec4 c = hux_view_color(color);
  if (wrapped) {
    hux_view_text_wrapped(text ? text : "", 0, &c);
    return;
  }
  ImGui::PushStyleColor(ImGuiCol_Text, c);
  ImGui::TextUnformatted(text ? text : "");
  ImGui::PopStyleColor();
}

void hux_view_text_wrapped(const char* text, float width, const ImVec4* color) {
  const char* t = text ? text : "";
  const float w = width > 0 ? width : ImGui::GetContentRegionAvail().x;
  // The first pass counts the lines and the second fills exactly that many. The vector holds at
  // least one entry, so the buffer exists even for empty text.
  const int n = hux_view_wrap_lines(t, w, nullptr, 0);
  std::vector<HuxTextLine> lines(size_t(n > 0 ? n : 1));
  hux_view_wrap_lines(t, w, lines.data(), n);
  if (color) ImGui::PushStyleColor(ImGuiCol_Text, *color);
  // Empty text still emits one item, so the layout moves down a line.
  if (n == 0) ImGui::TextUnformatted("");
  for (int i = 0; i < n; ++i) ImGui::TextUnformatted(t + lines[size_t(i)].begin, t + lines[size_t(i)].end);
  if (color) ImGui::PopStyleColor();
}

void hux_view_center_text(float row_height, float item_height) {
  // A row 40 tall with an item 20 tall moves the cursor down by 10.
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (row_height - item_height) / 2);
}

// ---- Decorations and images

void hux_view_section_header(const char* title, const LauncherTheme* theme) {
  const char* t = hux_text(title);
  const float h = ImGui::GetTextLineHeight();
  const ImU32 color = hux_view_style_scaled(theme_or_default(theme).colors[kThemeLink], 1.0f);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImDrawList* draw = ImGui::GetWindowDrawList();
  // An accent bar 3 pixels wide, from 12% to 90% of the line height, sits left of the title.
  draw->AddRectFilled(ImVec2(at.x, at.y + 0.12f * h), ImVec2(at.x + 3, at.y + 0.9f * h), color, 1.5f);
  float x = at.x + 10;
  const char* end = t + std::strlen(t);
  // Each character is drawn on its own, with kLetterSpacing after it. The Dummy then reserves the
  // widened width, so following items do not overlap it.
  for (const char* p = t; p < end;) {
    const size_t n = char_length(p, end);
    draw->AddText(ImVec2(x, at.y), color, p, p + n);
    x += ImGui::CalcTextSize(p, p + n).x + kLetterSpacing;
    p += n;
  }
  ImGui::Dummy(ImVec2(x - at.x, h));
  ImGui::Spacing();
}

void hux_view_frame_shadow(ImDrawList* draw, ImVec2 min, ImVec2 max, float rounding, const LauncherThemeRgba& color,
                           float strength, int layers) {
  if (!draw || layers < 1) return;
  // Layers are drawn from the outermost in, each one 2 units per step beyond the rectangle, with
  // alpha rising inward. With 6 layers and strength 1, the outermost gets about 0.017 and the
  // innermost 0.1, and the layers stack.
  for (int k = layers; k >= 1; --k) {
    const float m = 2.0f * float(k);
    const float alpha = float(layers - k + 1) * (strength * 0.1f) / float(layers);
    draw->AddRectFilled(ImVec2(min.x - m, min.y - m), ImVec2(max.x + m, max.y + m),
                        hux_view_style_scaled(color, alpha), rounding + m);
  }
}

void hux_view_image_fit(const LauncherTexture& texture, float box_height, float box_width) {
  const LauncherTheme& th = theme_or_default(nullptr);
  ImDrawList* draw = ImGui::GetWindowDrawList();
  if (usable(texture)) {
    // The image is scaled uniformly to fit inside the box and then centred across it. A 200 by 100
    // texture in a box 300 wide and 150 tall is scaled by 1.5 to 300 by 150.
    const float s = std::min(box_width / float(texture.width), box_height / float(texture.height));
    const ImVec2 size(float(texture.width) * s, float(texture.height) * s);
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (box_width - size.x) / 2);
    const ImVec2 a = ImGui::GetCursorScreenPos(), b(a.x + size.x, a.y + size.y);
    draw->AddImageRounded(texture_id(texture), a, b, ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE, 4.0f);
    draw->AddRect(a, b, hux_view_style_scaled(th.colors[kThemeBorder], 1), 4.0f, 0, 1.0f);
    ImGui::Dummy(size);
    return;
  }
  // A cartridge: the card, its label plate, three contacts and a window.
  const float w = std::min(box_width, 0.72f * box_height);
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (box_width - w) / 2);
  const ImVec2 a = ImGui::GetCursorScreenPos(), b(a.x + w, a.y + box_height);
  draw->AddRectFilled(a, b, hux_view_style_scaled(th.colors[kThemePanelHover], 1), 6.0f);
  draw->AddRect(a, b, hux_view_style_scaled(th.colors[kThemeBorder], 1), 6.0f, 0, 1.0f);
  const float e = 0.52f * w, v = 1.04f * e;
  const float left = a.x + (w - e) / 2, top = a.y + (box_height - v) / 2;
  const float right = left + e, bottom = top + v;
  draw->AddRectFilled(ImVec2(left, top), ImVec2(right, bottom), hux_view_style_scaled(th.colors[kThemeAccentDeep], 1),
                      0.1f * e);
  for (int i = 0; i < 3; ++i) {
    const float x = left + (0.2f + 0.24f * float(i)) * e;
    draw->AddRectFilled(ImVec2(x, top - 0.05f * v), ImVec2(x + 0.12f * e, top + 0.1f * v),
                        hux_view_style_scaled(th.colors[kThemeAccent], 1), 0.03f * e);
  }
  draw->AddRectFilled(ImVec2(left + 0.16f * e, top + 0.3f * v), ImVec2(right - 0.16f * e, bottom - 0.16f * v),
                      hux_view_style_scaled(th.colors[kThemePanel], 1), 0.04f * e);
  ImGui::Dummy(ImVec2(w, box_height));
}

void hux_view_image_fit_small(const LauncherTexture& texture, float width, float height) {
  // A missing texture still reserves the full box, so the layout does not shift.
  if (!usable(texture)) {
    ImGui::Dummy(ImVec2(width, height));
    return;
  }
  const float s = std::min(width / float(texture.width), height / float(texture.height));
  ImGui::Image(texture_id(texture), ImVec2(float(texture.width) * s, float(texture.height) * s));
}

bool hux_view_image_box(const LauncherTexture& texture, float box_width, float box_height, const char* id) {
  float s = 0;
  if (box_width > 0 && box_height > 0 && texture.width > 0 && texture.height > 0)
    s = std::min(box_height / float(texture.height), box_width / float(texture.width));
  const ImVec2 size(float(texture.width) * s, float(texture.height) * s);
  // Without a texture id, or with a size of zero, nothing is drawn and no item is added. s stays 0
  // when any dimension is not positive.
  if (!texture.id || size.x <= 0 || size.y <= 0) return false;
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (box_width - size.x) / 2);
  const ImVec2 a = ImGui::GetCursorScreenPos();
  ImGui::GetWindowDrawList()->AddImage(texture_id(texture), a, ImVec2(a.x + size.x, a.y + size.y));
  // An invisible button over the image supplies the click result.
  return ImGui::InvisibleButton(id && *id ? id : "##image", size);
}

void hux_view_status_mark(bool ok, const LauncherTheme* theme, const ImVec4* shade) {
  const float h = ImGui::GetTextLineHeight();
  const LauncherTheme& th = theme_or_default(theme);
  const ImU32 color =
      shade ? ImGui::GetColorU32(*shade) : hux_view_style_scaled(th.colors[ok ? kThemeSuccess : kThemeWarning], 1);
  const ImVec2 o = ImGui::GetCursorScreenPos();
  ImDrawList* draw = ImGui::GetWindowDrawList();
  auto at = [&](float x, float y) { return ImVec2(o.x + x * h, o.y + y * h); };
  if (ok) {
    const ImVec2 tick[3] = {at(0.16f, 0.5f), at(0.4f, 0.76f), at(0.84f, 0.24f)};
    draw->AddPolyline(tick, 3, color, 0, 2.0f);
  } else {
    draw->AddLine(at(0.22f, 0.26f), at(0.78f, 0.74f), color, 2.0f);
    draw->AddLine(at(0.78f, 0.26f), at(0.22f, 0.74f), color, 2.0f);
  }
  ImGui::Dummy(ImVec2(h, h));
}

void hux_view_table_row(const char* label, const char* value, const LauncherTheme* theme, bool with_mark, bool ok) {
  const LauncherTheme& th = theme_or_default(theme);
  ImGui::TableNextRow();
  ImGui::TableSetColumnIndex(0);
  ImGui::PushStyleColor(ImGuiCol_Text, vec(th.colors[kThemeLabel]));
  ImGui::TextUnformatted(hux_text(label));
  ImGui::PopStyleColor();
  ImGui::TableSetColumnIndex(1);
  ImGui::TextUnformatted(hux_text(value));
  // TableSetColumnIndex returns false for a column that is not visible, and the mark is then
  // skipped.
  if (with_mark && ImGui::TableSetColumnIndex(2)) hux_view_status_mark(ok, &th);
}

void hux_view_flag(const LauncherTheme* theme, const char* letters) {
  // Only the first two characters are used. Lowercase letters are uppercased, and anything other
  // than two letters draws nothing.
  if (!letters || !letters[0] || !letters[1]) return;
  char a = letters[0], b = letters[1];
  if (a >= 'a' && a <= 'z') a = char(a - 'a' + 'A');
  if (b >= 'a' && b <= 'z') b = char(b - 'a' + 'A');
  if (a < 'A' || a > 'Z' || b < 'A' || b > 'Z') return;
  const bool renderer = hux_emoji_available() && std::strcmp(hux_emoji_provider_name(), "directwrite") != 0;
  if (hux_flag_available(a, b) || renderer) {
    char pair[9];
    // Each letter is shifted into the regional indicator block. Each code point takes at most 4
    // UTF-8 bytes, so the 9-byte buffer holds both plus the null.
    int n = hux_view_utf8_encode(uint32_t(a) + kRegionalIndicatorOffset, pair);
    n += hux_view_utf8_encode(uint32_t(b) + kRegionalIndicatorOffset, pair + n);
    pair[n] = '\0';
    char shown[32];
    hux_view_text_emoji(pair, shown, sizeof shown);
    ImGui::TextUnformatted(shown);
    // The tooltip shows the two letters, because a flag glyph alone may not say which country it
    // stands for.
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%c%c", a, b);
  } else {
    ImGui::PushStyleColor(ImGuiCol_Text, vec(theme_or_default(theme).colors[kThemeLabel]));
    // With no flag glyph and no suitable emoji renderer, the letters are shown in brackets in the
    // label colour.
    ImGui::Text("[%c%c]", a, b);
    ImGui::PopStyleColor();
  }
  // Both branches keep the next item on the same line, 6 pixels after the flag.
  ImGui::SameLine(0, 6);
}

// ---- The primary action button

bool hux_view_primary_button(const char* id, const char* label, ImVec2 size, bool enabled, bool play_mark) {
  const LauncherTheme& th = theme_or_default(nullptr);
  // BeginDisabled stops a disabled button from being pressed or hovered. The result is also ANDed
  // with enabled at the end.
  ImGui::BeginDisabled(!enabled);
  const bool clicked = ImGui::InvisibleButton(id && *id ? id : "##primary", size);
  const bool hovered = enabled && ImGui::IsItemHovered();
  // The focus ring is drawn only while Dear ImGui shows keyboard or gamepad navigation.
  const bool focused = ImGui::IsItemFocused() && !GImGui->NavDisableHighlight;
  ImGui::EndDisabled();
  // A disabled button fades every colour it draws by the style's DisabledAlpha.
  const float fade = enabled ? 1.0f : ImGui::GetStyle().DisabledAlpha;
  const float rounding = th.metrics[kThemeFrameRounding];
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  ImDrawList* draw = ImGui::GetWindowDrawList();
  LauncherThemeRgba glow = th.colors[kThemeAccent];
  glow.a *= fade;
  hux_view_frame_shadow(draw, a, b, rounding, glow, hovered ? 1.15f : 1.0f, 6);
  draw->AddRectFilled(a, b, hux_view_style_scaled(th.colors[kThemeAccentDeep], fade), rounding);
  draw->PushClipRect(a, b, true);
  const ImU32 top = hux_view_style_scaled(th.colors[kThemeAccent], fade);
  const ImU32 bottom = hux_view_style_scaled(th.colors[kThemeAccentDeep], fade);
  draw->AddRectFilledMultiColor(a, b, top, top, bottom, bottom);
  draw->PopClipRect();
  draw->AddRect(a, b, hux_view_style_scaled(th.colors[kThemeAccent], (hovered ? 0.9f : 0.5f) * fade), rounding, 0,
                1.0f);
  if (focused) {
    // The ring lies outside the button: like ImGui's own focus ring it may
    // cross the window's edge (PLAY ends at the footer's right edge).
    const float thickness = th.metrics[kThemeFocusThickness];
    const ImVec2 ring_a(a.x - 2, a.y - 2), ring_b(b.x + 2, b.y + 2);
    draw->PushClipRect(ImVec2(ring_a.x - thickness, ring_a.y - thickness),
                       ImVec2(ring_b.x + thickness, ring_b.y + thickness), false);
    draw->AddRect(ring_a, ring_b, hux_view_style_scaled(th.colors[kThemeNav], 1), rounding + 2, 0, thickness);
    draw->PopClipRect();
  }
  const char* text = hux_text(label);
  // FindRenderedTextEnd stops at "##", so an ID suffix in the label is neither measured nor drawn.
  const char* text_end = ImGui::FindRenderedTextEnd(text);
  const ImVec2 ts = ImGui::CalcTextSize(text, text_end);
  constexpr float kMarkWidth = 11.0f, kMarkHeight = 12.1f, kMarkGap = 10.0f;
  // The text and optional play mark are centred as one group. With text 60 wide and the mark, the
  // total is 81, so on a button 200 wide drawing starts 59.5 in from the left.
  const float total = ts.x + (play_mark ? kMarkWidth + kMarkGap : 0);
  float x = a.x + (size.x - total) / 2;
  const float cy = (a.y + b.y) / 2;
  const ImU32 ink = hux_view_style_scaled(th.colors[kThemeButtonText], fade);
  if (play_mark) {
    draw->AddTriangleFilled(ImVec2(x, cy - kMarkHeight / 2), ImVec2(x, cy + kMarkHeight / 2),
                            ImVec2(x + kMarkWidth, cy), ink);
    x += kMarkWidth + kMarkGap;
  }
  draw->AddText(ImVec2(x, cy - ts.y / 2), ink, text, text_end);
  return clicked && enabled;
}

// ---- Paths and fonts

std::string hux_view_asset_path(const char* path) {
  std::string p = path ? path : "";
  // Backslashes become forward slashes. A path that starts with "/" or a drive letter and ":/" is
  // returned as it is.
  for (char& c : p)
    if (c == '\\') c = '/';
  const bool drive = p.size() >= 3 && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) && p[1] == ':' &&
                     p[2] == '/';
  if ((!p.empty() && p[0] == '/') || drive) return p;
  // The executable's folder is read once per process and the SDL string is freed. When SDL returns
  // null, the base is empty and the relative path is returned alone.
  static const std::string base = [] {
    std::string b;
    if (char* s = SDL_GetBasePath()) {
      b = s;
      SDL_free(s);
    }
    for (char& c : b)
      if (c == '\\') c = '/';
    return b;
  }();
  std::string out = base;
  // A "/" is added only when the base does not already end in one.
  if (!out.empty() && !p.empty() && out.back() != '/') out += '/';
  return out + p;
}

std::string hux_str_lower(std::string text) {
  // Only ASCII letters are lowered. UTF-8 bytes pass through unchanged.
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return text;
}

bool hux_view_read_font(const char* path, float size, float density, const ImWchar* ranges, int font_no) {
  // The file is opened first, so a missing file returns false before Dear ImGui tries to load it.
  if (!path || !*path || !ranges) return false;
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  std::fclose(f);
  const float d = density > 0 ? density : 1.0f;
  ImFontConfig config;
  // In merge mode, these glyphs join the last font added to the atlas, so a font that is not
  // merged must already be there.
  config.MergeMode = true;
  config.PixelSnapH = true;
  config.OversampleH = config.OversampleV = 2;
  config.FontNo = font_no;
  return ImGui::GetIO().Fonts->AddFontFromFileTTF(path, size * d, &config, ranges) != nullptr;
}
