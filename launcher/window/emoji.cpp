/*
 * Finds emoji in UTF-8 text and turns one emoji cluster into an RGBA bitmap, drawing flags from a
 * loaded sheet image and everything else through an installable renderer. hux_emoji_length_at
 * measures one emoji sequence against the two code-point tables below, and hux_emoji_next_cluster
 * joins such sequences across U+200D into clusters. Two file-scope records hold the shared state:
 * g_renderer keeps the installed function and its one-time probe result, and g_sheet keeps the
 * sheet's pixels and which cells hold a flag. hux_emoji_render tries the sheet before the
 * renderer, and installing a renderer resets the probe so the next availability check tests the
 * new one.
 */
#include "launcher/window/emoji.h"

#include <cstdlib>
#include <cstring>

#include "launcher/window/launcher_window.h"

namespace {

constexpr uint32_t kReplacement = 0xFFFD;
constexpr uint32_t kZwj = 0x200D;
constexpr uint32_t kVs16 = 0xFE0F;  // emoji presentation selector
constexpr uint32_t kKeycap = 0x20E3;
constexpr uint32_t kCancelTag = 0xE007F;
// One cell per letter A..Z on each side of the flag sheet; a sheet whose width or height is not a
// multiple of this is refused.
constexpr int kSheetCells = 26;

struct Range {
  uint32_t first, last;
};

// Shown as emoji by default.
constexpr Range kEmojiDefault[] = {
    {0x231A, 0x231B},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},
    {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},   {0x26D4, 0x26D4},
    {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},   {0x26FA, 0x26FA},   {0x26FD, 0x26FD},
    {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},
    {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F201, 0x1F201}, {0x1F21A, 0x1F21A}, {0x1F22F, 0x1F22F},
    {0x1F232, 0x1F236}, {0x1F238, 0x1F23A}, {0x1F250, 0x1F251}, {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF},
    {0x1F7E0, 0x1F7EB}, {0x1F900, 0x1F9FF}, {0x1FA70, 0x1FAFF},
};

// Emoji only when U+FE0F follows.
constexpr Range kEmojiWithVs16[] = {
    {0xA9, 0xA9},       {0xAE, 0xAE},       {0x203C, 0x203C},   {0x2049, 0x2049},   {0x2122, 0x2122},
    {0x2139, 0x2139},   {0x2194, 0x2199},   {0x21A9, 0x21AA},   {0x2328, 0x2328},   {0x23CF, 0x23CF},
    {0x23ED, 0x23EF},   {0x23F1, 0x23F2},   {0x23F8, 0x23FA},   {0x24C2, 0x24C2},   {0x25AA, 0x25AB},
    {0x25B6, 0x25B6},   {0x25C0, 0x25C0},   {0x25FB, 0x25FC},   {0x2600, 0x2604},   {0x260E, 0x260E},
    {0x2611, 0x2611},   {0x2618, 0x2618},   {0x261D, 0x261D},   {0x2620, 0x2620},   {0x2622, 0x2623},
    {0x2626, 0x2626},   {0x262A, 0x262A},   {0x262E, 0x262F},   {0x2638, 0x263A},   {0x2640, 0x2640},
    {0x2642, 0x2642},   {0x265F, 0x2660},   {0x2663, 0x2663},   {0x2665, 0x2666},   {0x2668, 0x2668},
    {0x267B, 0x267B},   {0x267E, 0x267E},   {0x2692, 0x2692},   {0x2694, 0x2697},   {0x2699, 0x2699},
    {0x269B, 0x269C},   {0x26A0, 0x26A0},   {0x26A2, 0x26A7},   {0x26B0, 0x26B1},   {0x26C8, 0x26CD},
    {0x26CF, 0x26CF},   {0x26D1, 0x26D1},   {0x26D3, 0x26D3},   {0x26E9, 0x26E9},   {0x26EB, 0x26F1},
    {0x26F4, 0x26F4},   {0x26F7, 0x26F9},   {0x2702, 0x2704},   {0x2708, 0x2709},   {0x270C, 0x270D},
    {0x270F, 0x270F},   {0x2712, 0x2712},   {0x2714, 0x2714},   {0x2716, 0x2716},   {0x271D, 0x271D},
    {0x2721, 0x2721},   {0x2733, 0x2734},   {0x2744, 0x2744},   {0x2747, 0x2747},   {0x2763, 0x2764},
    {0x27A1, 0x27A1},   {0x2934, 0x2935},   {0x2B05, 0x2B07},   {0x3030, 0x3030},   {0x303D, 0x303D},
    {0x3297, 0x3297},   {0x3299, 0x3299},   {0x1F170, 0x1F171}, {0x1F17E, 0x1F17F}, {0x1F202, 0x1F202},
    {0x1F237, 0x1F237},
};

// A linear scan, so the tables need no particular order.
template <size_t N>
bool in(const Range (&table)[N], uint32_t c) {
  for (const Range& r : table)
    if (c >= r.first && c <= r.last) return true;
  return false;
}

bool regional_indicator(uint32_t c) { return c >= 0x1F1E6 && c <= 0x1F1FF; }
bool skin_tone(uint32_t c) { return c >= 0x1F3FB && c <= 0x1F3FF; }
bool tag_character(uint32_t c) { return c >= 0xE0020 && c <= 0xE007E; }

// The code point at `at` (0 past the end) and its byte count.
uint32_t peek(const char* s, size_t length, size_t at, size_t* used) {
  // At or past the end this answers 0 with used 0; callers compare the result against specific
  // non-zero code points, so reaching the end never matches any of them.
  uint32_t c = 0;
  *used = at < length ? hux_utf8_decode(s + at, length - at, &c) : 0;
  return c;
}

// probed and available cache the single probe of render; hux_emoji_set_renderer resets both.
struct Renderer {
  const char* name = nullptr;
  HuxEmojiRenderFn render = nullptr;
  bool probed = false;
  bool available = false;
};
Renderer g_renderer;

// present holds one byte per cell at row * 26 + column, filled when the sheet loads, so lookups
// never scan pixels.
struct FlagSheet {
  uint8_t* pixels = nullptr;
  int width = 0, height = 0;
  int cell_width = 0, cell_height = 0;
  uint8_t present[kSheetCells * kSheetCells] = {};
};
FlagSheet g_sheet;

void clear(EmojiBitmap* out) {
  if (out) *out = EmojiBitmap{};
}

// Lowercase letters fold to uppercase, and anything else gives -1, which hux_flag_available treats
// as absent.
int letter_index(char c) {
  if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return c >= 'A' && c <= 'Z' ? c - 'A' : -1;
}

}  // namespace

// Example: C3 A9 has the 110xxxxx lead, giving c = 0x03 and need = 2; the continuation adds A9 &
// 0x3F = 0x29, so c = (3 << 6) | 0x29 = 0xE9 with 2 bytes used. A stray continuation byte, a lead
// of F8 or above, or a cut or broken sequence yields U+FFFD for one byte, so the caller
// resynchronises at the next byte.
size_t hux_utf8_decode(const char* bytes, size_t length, uint32_t* code_point) {
  uint32_t c = 0;
  size_t used = 0;
  if (bytes && length) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    size_t need = 0;
    if (b[0] < 0x80) c = b[0], used = 1;
    else if ((b[0] & 0xE0) == 0xC0) c = b[0] & 0x1F, need = 2;
    else if ((b[0] & 0xF0) == 0xE0) c = b[0] & 0x0F, need = 3;
    else if ((b[0] & 0xF8) == 0xF0) c = b[0] & 0x07, need = 4;
    if (need) {
      // Length is checked before any continuation byte is read, so a sequence cut by length is
      // never read past its end.
      bool ok = length >= need;
      for (size_t i = 1; ok && i < need; ++i) ok = (b[i] & 0xC0) == 0x80;
      if (ok) {
        for (size_t i = 1; i < need; ++i) c = (c << 6) | (b[i] & 0x3F);
        used = need;
      }
    }
    if (!used) c = kReplacement, used = 1;
  }
  if (code_point) *code_point = c;
  return used;
}

size_t hux_emoji_length_at(const char* s, size_t length) {
  size_t n = 0;
  const uint32_t c = peek(s, length, 0, &n);
  if (!n) return 0;
  size_t at = n, used = 0;
  uint32_t next = peek(s, length, at, &used);
  // A pair of regional indicators is one emoji; a lone one still counts alone (its own bytes).
  if (regional_indicator(c)) return regional_indicator(next) ? at + used : at;
  // Digits, '#' and '*' count only as keycaps: for example "1", U+FE0F, U+20E3 gives 1 + 3 + 3 = 7
  // bytes, while a bare "1" gives 0 and stays plain text.
  if (c == '#' || c == '*' || (c >= '0' && c <= '9')) {
    if (next == kVs16) {
      at += used;
      next = peek(s, length, at, &used);
    }
    return next == kKeycap ? at + used : 0;
  }
  if (in(kEmojiDefault, c)) {
    if (next == kVs16) {
      at += used;
      next = peek(s, length, at, &used);
    }
    // Skin-tone code points lie inside the default table themselves; the !skin_tone(c) test stops
    // one of them from absorbing a second one.
    if (skin_tone(next) && !skin_tone(c)) {
      at += used;
      next = peek(s, length, at, &used);
    }
    // Tags count only as a complete sequence closed by the cancel tag.
    size_t tags = at;
    // tags walks ahead tentatively while at stays before the tag run, so an unclosed run leaves at
    // unchanged and the tags are excluded.
    while (tag_character(next)) {
      tags += used;
      next = peek(s, length, tags, &used);
    }
    if (tags > at && next == kCancelTag) at = tags + used;
    return at;
  }
  if (in(kEmojiWithVs16, c) && next == kVs16) {
    at += used;
    next = peek(s, length, at, &used);
    if (skin_tone(next)) at += used;
    return at;
  }
  return 0;
}

// Steps through the text one code point at a time from `from`. At the first emoji, each following
// U+200D plus another emoji is absorbed into it. A U+200D that is not followed by an emoji ends
// the cluster before that U+200D. When no emoji is found, false is returned and start and
// cluster_length are left untouched.
bool hux_emoji_next_cluster(const char* text, size_t length, size_t from, size_t* start, size_t* cluster_length) {
  if (!text || !start || !cluster_length) return false;
  for (size_t p = from; p < length;) {
    size_t b = hux_emoji_length_at(text + p, length - p);
    if (b > 0) {
      for (;;) {
        size_t used = 0;
        // The !used test stops at the end of the text, where peek answers 0 with no bytes.
        if (peek(text, length, p + b, &used) != kZwj || !used) break;
        const size_t more = hux_emoji_length_at(text + p + b + used, length - p - b - used);
        if (!more) break;
        b += used + more;
      }
      *start = p;
      *cluster_length = b;
      return true;
    }
    uint32_t ignored;
    // length - p is non-zero here, so decode uses at least one byte and the scan always advances.
    p += hux_utf8_decode(text + p, length - p, &ignored);
  }
  return false;
}

void hux_emoji_set_renderer(const char* name, HuxEmojiRenderFn render) {
  g_renderer = Renderer{};
  g_renderer.name = name;
  g_renderer.render = render;
}

void hux_emoji_probe(void) {
  if (g_renderer.probed) return;
  // Marked before rendering, so a failing probe is not retried until a new renderer is installed.
  g_renderer.probed = true;
  if (!g_renderer.render) return;
  EmojiBitmap b{};
  // Counts as available only when the renderer answers true and also returns a non-empty bitmap;
  // the bitmap is released in every case.
  g_renderer.available = g_renderer.render("\xF0\x9F\x98\x80", 4, 16, &b) && b.pixels && b.width > 0 && b.height > 0;
  hux_emoji_free(&b);
}

bool hux_emoji_available(void) {
  hux_emoji_probe();
  return g_renderer.available;
}

const char* hux_emoji_provider_name(void) {
  // A renderer that is installed but fails its probe is reported as "none", the same as no
  // renderer.
  return hux_emoji_available() && g_renderer.name ? g_renderer.name : "none";
}

void hux_emoji_free(EmojiBitmap* bitmap) {
  if (!bitmap) return;
  // Released with std::free because renderers and hux_flag_render allocate with malloc.
  std::free(bitmap->pixels);
  *bitmap = EmojiBitmap{};
}

bool hux_emoji_render(const char* cluster, size_t length, int pixel_height, EmojiBitmap* out) {
  if (!out) return false;
  clear(out);
  if (!cluster || !length || pixel_height <= 0) return false;
  char first = 0, second = 0;
  // A pair that has a cell in the sheet never reaches the renderer; a pair missing from the sheet
  // falls through to it like any other cluster.
  if (hux_flag_letters(cluster, length, &first, &second) && hux_flag_available(first, second))
    return hux_flag_render(first, second, pixel_height, out);
  if (!hux_emoji_available()) return false;
  // A true answer that comes with an empty bitmap is treated as a failure, and whatever the
  // renderer allocated is freed.
  if (g_renderer.render(cluster, length, pixel_height, out) && out->pixels && out->width > 0 && out->height > 0)
    return true;
  hux_emoji_free(out);
  return false;
}

// ---- Flag sheet

bool hux_flags_load(const char* path) {
  if (!path || !*path) return false;
  int w = 0, h = 0;
  uint8_t* pixels = hux_image_load_rgba(path, &w, &h);  // refuses images above 16 M pixels
  if (!pixels) return false;
  // Each side must be at least 26 pixels and a multiple of 26, so every cell is at least 1x1; for
  // example, 520 x 390 gives 20 x 15 cells.
  if (w <= 25 || h <= 25 || w % kSheetCells || h % kSheetCells) {
    hux_image_free(pixels);
    return false;
  }
  // The old sheet is dropped only after the new one is validated, so a failed load keeps the
  // previous sheet.
  hux_flags_unload();
  g_sheet.pixels = pixels;
  g_sheet.width = w;
  g_sheet.height = h;
  g_sheet.cell_width = w / kSheetCells;
  g_sheet.cell_height = h / kSheetCells;
  for (int row = 0; row < kSheetCells; ++row)
    for (int col = 0; col < kSheetCells; ++col) {
      bool any = false;
      for (int y = 0; y < g_sheet.cell_height && !any; ++y) {
        // The start of pixel row row * cell_height + y at column col * cell_width, 4 bytes per
        // pixel; the scan of a cell stops at its first non-zero alpha.
        const uint8_t* p = pixels + (size_t(row * g_sheet.cell_height + y) * w + size_t(col * g_sheet.cell_width)) * 4;
        for (int x = 0; x < g_sheet.cell_width && !any; ++x) any = p[x * 4 + 3] != 0;
      }
      g_sheet.present[row * kSheetCells + col] = any;
    }
  return true;
}

bool hux_flags_loaded(void) { return g_sheet.pixels != nullptr; }

void hux_flags_unload(void) {
  hux_image_free(g_sheet.pixels);
  g_sheet = FlagSheet{};
}

bool hux_flag_letters(const char* bytes, size_t length, char* first, char* second) {
  if (!bytes || length != 8) return false;
  const auto* b = reinterpret_cast<const unsigned char*>(bytes);
  // Checks both 4-byte sequences, at offsets 0 and 4, with the same byte pattern.
  for (int i = 0; i < 8; i += 4)
    if (b[i] != 0xF0 || b[i + 1] != 0x9F || b[i + 2] != 0x87 || b[i + 3] < 0xA6 || b[i + 3] > 0xBF) return false;
  // The letter is the last byte minus 0xA6: 0xA6 gives 'A' and 0xBF gives 'Z'.
  if (first) *first = char('A' + (b[3] - 0xA6));
  if (second) *second = char('A' + (b[7] - 0xA6));
  return true;
}

bool hux_flag_available(char first, char second) {
  const int r = letter_index(first), c = letter_index(second);
  // The first letter picks the row and the second letter picks the column, matching the layout
  // hux_flags_load indexed.
  return g_sheet.pixels && r >= 0 && c >= 0 && g_sheet.present[r * kSheetCells + c];
}

bool hux_flag_render(char first, char second, int height, EmojiBitmap* out) {
  if (!out) return false;
  clear(out);
  if (!hux_flag_available(first, second) || height <= 0) return false;
  const int cw = g_sheet.cell_width, ch = g_sheet.cell_height;
  // Keeps the cell's aspect ratio, rounded: with a 20 x 15 cell and height 30, 30 * 20 / 15 + 0.5
  // = 40.5, so width = 40.
  const double exact_width = double(height) * cw / ch + 0.5;
  // The negated comparison also refuses NaN; sides above 2^20 are refused before the size product
  // reaches malloc.
  if (!(exact_width >= 1) || exact_width > 1 << 20 || height > 1 << 20) return false;
  const int width = int(exact_width);
  auto* pixels = static_cast<uint8_t*>(std::malloc(size_t(width) * size_t(height) * 4));
  if (!pixels) return false;
  const int x0 = letter_index(second) * cw, y0 = letter_index(first) * ch;
  for (int y = 0; y < height; ++y) {
    // Destination row y averages source rows [y*ch/height, (y+1)*ch/height), at least one row and
    // capped at ch. With ch 15 and height 30, y = 0 gives rows 0..1, so upscaling repeats source
    // pixels.
    const int sy = int(int64_t(y) * ch / height);
    int ey = int(int64_t(y + 1) * ch / height);
    if (ey < sy + 1) ey = sy + 1;
    if (ey > ch) ey = ch;
    for (int x = 0; x < width; ++x) {
      const int sx = int(int64_t(x) * cw / width);
      int ex = int(int64_t(x + 1) * cw / width);
      if (ex < sx + 1) ex = sx + 1;
      if (ex > cw) ex = cw;
      double sum[3] = {}, alpha = 0;
      int count = 0;
      for (int yy = sy; yy < ey; ++yy)
        for (int xx = sx; xx < ex; ++xx) {
          const uint8_t* p = g_sheet.pixels + (size_t(y0 + yy) * g_sheet.width + size_t(x0 + xx)) * 4;
          // Colour is summed weighted by alpha, so transparent pixels in the box do not darken or
          // tint the result.
          const double a = p[3] / 255.0;
          for (int k = 0; k < 3; ++k) sum[k] += p[k] * a;
          alpha += a;
          ++count;
        }
      uint8_t* d = pixels + (size_t(y) * width + size_t(x)) * 4;
      // A fully transparent box gives transparent black.
      if (!count || alpha <= 0) {
        d[0] = d[1] = d[2] = d[3] = 0;
        continue;
      }
      // Dividing by the summed alpha returns to straight alpha, and the output alpha is the box's
      // mean alpha.
      for (int k = 0; k < 3; ++k) d[k] = uint8_t(sum[k] / alpha + 0.5);
      d[3] = uint8_t(alpha / count * 255.0 + 0.5);
    }
  }
  out->width = width;
  out->height = height;
  out->pixels = pixels;
  return true;
}
