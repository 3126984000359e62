// The colour-emoji glyph cache behind hux_view_text_emoji (widgets.h): one
// entry per distinct cluster for the whole process, each with a fixed
// private code point, rendered at the font's pixel size and packed into the
// font atlas by the font builder.
#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "launcher/views/common/widgets.h"
#include "launcher/window/emoji.h"

namespace {

// This is the size of the edit callback's scratch buffers, so text beyond 1023 bytes is cut there.
constexpr size_t kEditBufferSize = 1024;

// code_point is kGlyphCodeFirst plus the entry's index, fixed at insertion. That lets code points
// map back to entries. atlas_rect stays -1 until the entry is placed in an atlas.
struct GlyphEntry {
  std::string cluster;
  uint32_t code_point;
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;  // RGBA, width x height x 4
  bool ready = false;
  int atlas_rect = -1;
};

double sdl_seconds(void) { return double(SDL_GetTicks64()) / 1000.0; }

struct GlyphCache {
  std::vector<GlyphEntry> entries;
  std::unordered_map<std::string, int> index;
  int pixel_size = 0;  // 0 until the first font build
  // Sums the RGBA bytes of every rendered entry, for the check against kGlyphPixelBudget.
  size_t pixel_total = 0;
  // Set when a new glyph becomes ready, and cleared by hux_view_fonts_built.
  bool dirty = false;
  // The -1e9 start makes the first rebuild and the first quota window due at once.
  double last_build = -1e9;
  // The rate window: clusters rendered since window_start (one second).
  double window_start = -1e9;
  int window_count = 0;
  // The clock can be swapped through hux_view_glyph_cache_reset.
  HuxClockFn now = sdl_seconds;
};

GlyphCache& cache(void) {
  static GlyphCache c;
  return c;
}

// Renders an entry at the cache's pixel size, within the pixel budget.
void render(GlyphCache& c, GlyphEntry& e) {
  // Old pixels are dropped first, so the entry is not ready whenever the budget is spent or
  // rendering fails. The budget is checked before rendering, so the last glyph may push the total
  // past it.
  e.ready = false;
  e.pixels.clear();
  e.pixels.shrink_to_fit();
  if (c.pixel_total >= kGlyphPixelBudget) return;
  EmojiBitmap bitmap{};
  if (!hux_emoji_render(e.cluster.data(), e.cluster.size(), c.pixel_size, &bitmap)) return;
  // For example, a 32x32 bitmap takes 4096 bytes.
  const size_t bytes = size_t(bitmap.width) * size_t(bitmap.height) * 4;
  if (bitmap.pixels && bitmap.width > 0 && bitmap.height > 0) {
    e.width = bitmap.width;
    e.height = bitmap.height;
    e.pixels.assign(bitmap.pixels, bitmap.pixels + bytes);
    c.pixel_total += bytes;
    e.ready = true;
  }
  hux_emoji_free(&bitmap);
}

// Whether one more new cluster may be rendered now; counts it when so.
bool take_quota(GlyphCache& c) {
  const double now = c.now();
  // The window is fixed at one second. If it starts at 10.0, new clusters are refused from the
  // moment the count reaches kGlyphNewPerSecond until 11.0.
  if (now - c.window_start >= 1.0) {
    c.window_start = now;
    c.window_count = 0;
  }
  if (c.window_count >= kGlyphNewPerSecond) return false;
  ++c.window_count;
  return true;
}

// Appends up to `n` bytes while room is left below out_size - 1.
size_t append(char* out, size_t at, size_t out_size, const char* bytes, size_t n) {
  // One byte is left for the terminator. For example, out_size 8 at offset 5 leaves room for 2
  // bytes.
  const size_t room = at + 1 < out_size ? out_size - 1 - at : 0;
  const size_t take = n < room ? n : room;
  std::memcpy(out + at, bytes, take);
  return at + take;
}

}  // namespace

// Encodes the value as 1 to 4 UTF-8 bytes. Above 0x10FFFF it writes nothing and returns 0. For
// example, 0xE9 gives C3 A9.
int hux_view_utf8_encode(uint32_t c, char out[4]) {
  if (c < 0x80) {
    out[0] = char(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = char(0xC0 | (c >> 6));
    out[1] = char(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = char(0xE0 | (c >> 12));
    out[1] = char(0x80 | ((c >> 6) & 0x3F));
    out[2] = char(0x80 | (c & 0x3F));
    return 3;
  }
  if (c > 0x10FFFF) return 0;
  out[0] = char(0xF0 | (c >> 18));
  out[1] = char(0x80 | ((c >> 12) & 0x3F));
  out[2] = char(0x80 | ((c >> 6) & 0x3F));
  out[3] = char(0x80 | (c & 0x3F));
  return 4;
}

uint32_t hux_view_glyph_insert(const char* cluster, size_t length) {
  GlyphCache& c = cache();
  // Before the first font build (pixel size 0), this returns 0, meaning the cluster is drawn as it
  // is.
  if (c.pixel_size < 1 || !cluster || !length) return 0;
  const std::string key(cluster, length);
  const auto found = c.index.find(key);
  if (found != c.index.end()) {
    const GlyphEntry& e = c.entries[size_t(found->second)];
    // A cluster that failed stays cached as not ready. It is rendered again only when the pixel
    // size changes.
    return e.ready ? e.code_point : 0;
  }
  if (int(c.entries.size()) >= kGlyphCacheMax || c.pixel_total >= kGlyphPixelBudget) return 0;
  // A refusal adds no entry, so the same cluster can succeed on a later frame.
  if (!take_quota(c)) return 0;  // asked again on a later frame
  GlyphEntry e;
  e.cluster = key;
  e.code_point = kGlyphCodeFirst + uint32_t(c.entries.size());
  render(c, e);
  if (e.ready) c.dirty = true;
  const uint32_t answer = e.ready ? e.code_point : 0;
  // The entry is kept even when rendering failed, so its code point stays taken.
  c.index.emplace(key, int(c.entries.size()));
  c.entries.push_back(std::move(e));
  return answer;
}

void hux_view_text_emoji(const char* text, char* out, size_t out_size) {
  if (!out || !out_size) return;
  out[0] = '\0';
  if (!text) return;
  const size_t length = std::strlen(text);
  size_t p = 0, at = 0;
  // Copies the plain text up to each cluster, then either the cluster's private code point or its
  // original bytes.
  while (p < length && at + 1 < out_size) {
    size_t start = 0, cluster = 0;
    const bool found = hux_emoji_next_cluster(text, length, p, &start, &cluster) && cluster > 0;
    if (!found) start = length;
    at = append(out, at, out_size, text + p, start - p);
    if (!found || at + 1 >= out_size) break;
    const uint32_t code = hux_view_glyph_insert(text + start, cluster);
    if (code) {
      char bytes[4];
      const int n = hux_view_utf8_encode(code, bytes);
      // The glyph is written only if all its bytes and the terminator fit; otherwise the loop
      // stops.
      if (at + size_t(n) + 1 > out_size) break;  // never half a character
      at = append(out, at, out_size, bytes, size_t(n));
    } else {
      at = append(out, at, out_size, text + start, cluster);
    }
    p = start + cluster;
  }
  out[at] = '\0';
}

// Reverses hux_view_text_emoji by mapping code points in the cache's range back to their cluster
// bytes. An invalid byte (a single byte of 0x80 or more) is copied as it is. Copying stops at the
// first piece that does not fit.
void hux_view_emoji_text_plain(const char* text, char* out, size_t out_size) {
  if (!out || !out_size) return;
  out[0] = '\0';
  if (!text) return;
  const GlyphCache& c = cache();
  const size_t length = std::strlen(text);
  size_t p = 0, at = 0;
  while (p < length) {
    uint32_t code = 0;
    const size_t used = hux_utf8_decode(text + p, length - p, &code);
    const bool valid = !(used == 1 && static_cast<unsigned char>(text[p]) >= 0x80);
    const char* piece = text + p;
    size_t n = used;
    if (valid && code >= kGlyphCodeFirst && code < kGlyphCodeFirst + c.entries.size()) {
      const std::string& cluster = c.entries[code - kGlyphCodeFirst].cluster;
      piece = cluster.data();
      n = cluster.size();
    }
    if (at + n + 1 > out_size) break;
    std::memcpy(out + at, piece, n);
    at += n;
    p += used;
  }
  out[at] = '\0';
}

void hux_view_glyph_cache(ImFontAtlas* atlas, ImFont* font, float size) {
  GlyphCache& c = cache();
  // Rounds to the nearest pixel, so 15.6 becomes 16. A new size resets pixel_total and renders
  // every entry again at that size.
  const int pixel_size = int(size + 0.5f);
  if (pixel_size != c.pixel_size) {
    c.pixel_size = pixel_size;
    c.pixel_total = 0;
    for (GlyphEntry& e : c.entries) render(c, e);
  }
  for (GlyphEntry& e : c.entries) {
    // The rect is reset on every build, so entries that are not ready, or any entry when no font
    // or atlas is given, get none. Each glyph advances width + 1 and is centred vertically by
    // (size - height) / 2.
    e.atlas_rect = -1;
    if (!font || !atlas || !e.ready) continue;
    e.atlas_rect = atlas->AddCustomRectFontGlyph(font, ImWchar(e.code_point), e.width, e.height, float(e.width + 1),
                                                 ImVec2(0, (size - float(e.height)) / 2));
  }
}

// Runs after packing. It copies each packed glyph row by row, clamped to its rect, with an atlas
// stride of atlas_width * 4. A rect reaching past the atlas is skipped.
void hux_view_glyph_cache_upload(ImFontAtlas* atlas, uint8_t* rgba, int atlas_width, int atlas_height) {
  if (!atlas || !rgba) return;
  for (const GlyphEntry& e : cache().entries) {
    if (!e.ready || e.atlas_rect < 0) continue;
    const ImFontAtlasCustomRect* r = atlas->GetCustomRectByIndex(e.atlas_rect);
    if (!r || !r->IsPacked()) continue;
    const int w = e.width < r->Width ? e.width : r->Width;
    const int h = e.height < r->Height ? e.height : r->Height;
    if (r->X + w > atlas_width || r->Y + h > atlas_height) continue;
    for (int y = 0; y < h; ++y)
      std::memcpy(rgba + (size_t(r->Y + y) * size_t(atlas_width) + r->X) * 4, e.pixels.data() + size_t(y) * e.width * 4,
                  size_t(w) * 4);
  }
}

bool hux_view_fonts_dirty(void) { return cache().dirty; }

bool hux_view_fonts_rebuild_due(void) {
  GlyphCache& c = cache();
  // A rebuild is due only when the cache is dirty and at least kGlyphRebuildGap seconds have
  // passed since the last build.
  return c.dirty && c.now() - c.last_build >= kGlyphRebuildGap;
}

void hux_view_fonts_built(void) {
  GlyphCache& c = cache();
  c.dirty = false;
  c.last_build = c.now();
}

// On each edit, this turns the glyphs back into clusters and then converts again, so a newly typed
// emoji becomes a glyph. The buffer is left alone if nothing changed or the result does not fit.
int hux_view_emoji_edit_callback(ImGuiInputTextCallbackData* data) {
  if (!data || data->EventFlag != ImGuiInputTextFlags_CallbackEdit || !data->Buf) return 0;
  char plain[kEditBufferSize], glyphs[kEditBufferSize];
  hux_view_emoji_text_plain(data->Buf, plain, sizeof plain);
  hux_view_text_emoji(plain, glyphs, sizeof glyphs);
  const int length = int(std::strlen(glyphs));
  if (std::strcmp(glyphs, data->Buf) == 0 || length >= data->BufSize) return 0;
  // The cursor goes where the converted text before it ends.
  int cursor = data->CursorPos < 0 ? 0 : data->CursorPos > data->BufTextLen ? data->BufTextLen : data->CursorPos;
  if (cursor > int(kEditBufferSize) - 1) cursor = int(kEditBufferSize) - 1;
  char prefix[kEditBufferSize], prefix_plain[kEditBufferSize], prefix_glyphs[kEditBufferSize];
  std::memcpy(prefix, data->Buf, size_t(cursor));
  prefix[cursor] = '\0';
  // The text before the cursor is converted on its own. Its converted length becomes the new
  // cursor position, capped at the full length.
  hux_view_emoji_text_plain(prefix, prefix_plain, sizeof prefix_plain);
  hux_view_text_emoji(prefix_plain, prefix_glyphs, sizeof prefix_glyphs);
  data->DeleteChars(0, data->BufTextLen);
  data->InsertChars(0, glyphs);
  const int at = int(std::strlen(prefix_glyphs));
  data->CursorPos = data->SelectionStart = data->SelectionEnd = at < length ? at : length;
  return 0;
}

HuxGlyphCacheStats hux_view_glyph_cache_stats(void) {
  const GlyphCache& c = cache();
  // ready counts the entries whose glyph rendered.
  HuxGlyphCacheStats s{int(c.entries.size()), 0, c.pixel_total, c.pixel_size};
  for (const GlyphEntry& e : c.entries) s.ready += e.ready;
  return s;
}

void hux_view_glyph_cache_reset(HuxClockFn now) {
  GlyphCache& c = cache();
  // Replaces the whole cache, entries included. A null clock means the SDL clock.
  c = GlyphCache{};
  c.now = now ? now : sdl_seconds;
}
