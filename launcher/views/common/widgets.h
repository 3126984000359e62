// The widgets and text drawing every launcher page shares: the running theme
// and its colours, text cut with an ellipsis, wrapped text, emoji inside
// ordinary text (through the glyph cache), the section header, soft shadows,
// the cover-art box and image fitting, table rows with check and cross
// marks, country flags, the primary action button, asset paths and the
// fallback fonts.
//
// Rules for the pages that use them:
// - Every text that comes from the host, a mod or a peer (titles, file
//   names, credits, player and lobby names, chat) is drawn as data: through
//   these widgets, ImGui::TextUnformatted or a "%s" format; never as a
//   format string of its own.
// - Player-entered text goes through hux_view_text_emoji before it is drawn,
//   so its emoji show as glyphs when a colour-emoji renderer is installed;
//   hux_view_emoji_text_plain turns such text back before it is stored.
// - Colours and sizes come from the running theme (hux_view_theme), never
//   from constants of a page.
//
// Everything here runs on the UI thread inside a Dear ImGui frame, except
// where a function says it needs no frame (the pure text helpers with a
// context that has fonts, the glyph cache and the path helpers).
#pragma once
#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "launcher/model/theme.h"
#include "launcher/window/launcher_window.h"

// ---- The running theme
// The theme the frame loop runs with (null outside a launcher run: the
// colour helpers then answer the default theme's colours).
const LauncherTheme* hux_view_theme(void);
void hux_view_set_theme(const LauncherTheme* theme);
// A theme colour (LauncherThemeColor) as Dear ImGui wants it.
ImVec4 hux_view_color(int which);
// The colour with its alpha multiplied by `factor`, packed to 32 bits.
ImU32 hux_view_style_scaled(const LauncherThemeRgba& color, float factor);
ImU32 hux_view_color_u32(int which, float alpha_factor = 1.0f);
// A theme size (LauncherThemeMetric) in UI units.
float hux_view_metric(int which);

// ---- Text
// `text` cut from the front to fit `width` pixels of the current font: the
// text itself when it fits, else "…" followed by the longest tail that fits
// (so a path keeps its file name), else "…" alone. Never cuts inside a UTF-8
// sequence. Writes at most out_size - 1 bytes and a terminator; returns out.
char* hux_view_text_ellipsis(const char* text, float width, char* out, size_t out_size);
// `text` cut at the end to fit `width` of the current font: the text when it
// fits, else the longest prefix followed by "…" that fits, else "…" alone.
// Cuts only between UTF-8 sequences. At most out_size - 1 bytes.
char* hux_view_text_prefix_ellipsis(const char* text, float width, char* out, size_t out_size);
// hux_view_text_ellipsis's cut text, drawn as one line in `color` (null: the
// text colour).
void hux_view_text_clipped(const char* text, float width, const ImVec4* color = nullptr);

// One line of wrapped text: bytes [begin, end) of the text.
struct HuxTextLine {
  int32_t begin;
  int32_t end;
};
// Breaks `text` into the lines it takes at `width` pixels of the current
// font: at blanks where it can, inside a word only when one word is wider
// than the line; "\n" always breaks; blanks at a break are dropped. Fills up
// to `max_lines` records and returns the number of lines the whole text
// takes (0 for null or empty text).
int hux_view_wrap_lines(const char* text, float width, HuxTextLine* lines, int max_lines);
// Draws `text` wrapped at `width` (0 or less: the rest of the line) in
// `color` (null: the text colour), line by line as hux_view_wrap_lines cut it.
void hux_view_text_wrapped(const char* text, float width = 0.0f, const ImVec4* color = nullptr);
// Draws `text` (null: nothing) as data, in the theme colour `color`
// (a kTheme* index), wrapped at the window edge when `wrapped`.
void hux_view_text_in(int color, const char* text, bool wrapped = false);
// Moves the cursor down by (row height - item height) / 2.
void hux_view_center_text(float row_height, float item_height);

// ---- Emoji through the glyph cache
// Colour emoji are drawn as glyphs of the font atlas: every distinct emoji
// cluster met in a text is rendered once (launcher/window/emoji.h) and given
// a code point of the Private Use Area, kGlyphCodeFirst + its index. Dear
// ImGui 1.86 keeps 16-bit characters, so the range stays in the Basic
// Multilingual Plane (U+E000..U+E3FF for the 1,024 entries).
constexpr uint32_t kGlyphCodeFirst = 0xE000;
constexpr int kGlyphCacheMax = 1024;
constexpr size_t kGlyphPixelBudget = size_t(8) << 20;  // RGBA bytes over all entries
// Peers choose the clusters a lobby or chat shows: at most this many new
// clusters are rendered in any one second, the rest wait (drawn as their own
// bytes until then), and the atlas is rebuilt for new glyphs at most once
// per kGlyphRebuildGap seconds, however many arrived.
constexpr int kGlyphNewPerSecond = 16;
constexpr double kGlyphRebuildGap = 0.25;

// Text with every emoji cluster replaced by its glyph's code point (clusters
// without a glyph keep their bytes). A code point that does not fit whole
// before the terminator ends the conversion. Null text gives "".
void hux_view_text_emoji(const char* text, char* out, size_t out_size);
// The reverse: code points of the cache's range back to their clusters;
// invalid UTF-8 is copied byte by byte. A player who types a character of
// that range gets its cluster back, which is harmless.
void hux_view_emoji_text_plain(const char* text, char* out, size_t out_size);
// The code point of a cluster's glyph, rendering it on first use; 0 when it
// has none (fonts not built yet, renderer failed, caps reached, or this
// second's quota of new clusters used up).
uint32_t hux_view_glyph_insert(const char* cluster, size_t length);
// Called by the font builder before the atlas is built: renders again for a
// new size (rounded) and adds a custom glyph rectangle for every ready entry
// to `font` (null: none added).
void hux_view_glyph_cache(ImFontAtlas* atlas, ImFont* font, float size);
// After the atlas is built: copies the ready glyphs' pixels into the RGBA
// atlas (rows and columns limited to the smaller of glyph and rectangle).
void hux_view_glyph_cache_upload(ImFontAtlas* atlas, uint8_t* rgba, int atlas_width, int atlas_height);
// A new glyph asks for a font rebuild; the frame loop rebuilds when it is
// due (dirty and kGlyphRebuildGap seconds since the last build).
bool hux_view_fonts_dirty(void);
bool hux_view_fonts_rebuild_due(void);
void hux_view_fonts_built(void);  // clears the request, remembers the time
// Text-field edit callback that turns emoji into glyphs while typing; always 0.
int hux_view_emoji_edit_callback(ImGuiInputTextCallbackData* data);
// Glyph-cache state for tests: entries, ready entries, pixel bytes.
struct HuxGlyphCacheStats {
  int entries;
  int ready;
  size_t pixel_bytes;
  int pixel_size;
};
HuxGlyphCacheStats hux_view_glyph_cache_stats(void);
// Tests: empties the cache and the rate window; `now` (null: SDL's clock)
// gives seconds for the rate cap and the rebuild gap.
using HuxClockFn = double (*)(void);
void hux_view_glyph_cache_reset(HuxClockFn now);

// Standard UTF-8 of a code point, 1 to 4 bytes, no terminator; 0 for a code
// point above U+10FFFF.
int hux_view_utf8_encode(uint32_t code_point, char out[4]);

// ---- Decorations and images
// Section header: an accent bar and the (ASCII) title letter-spaced in the
// link colour; the cursor moves below it.
void hux_view_section_header(const char* title, const LauncherTheme* theme = nullptr);
// Soft shadow: `layers` rings around the rectangle, the outermost faintest;
// `strength` scales their alpha (1: a tenth of the colour's at the inner ring).
void hux_view_frame_shadow(ImDrawList* draw, ImVec2 min, ImVec2 max, float rounding, const LauncherThemeRgba& color,
                           float strength, int layers);
// Cover art fitted into a box and centred, framed; without a texture a
// drawn cartridge placeholder of the box's height.
void hux_view_image_fit(const LauncherTexture& texture, float box_height, float box_width);
// An image scaled into width x height keeping its aspect, at the cursor; a
// dummy of that size without a usable texture.
void hux_view_image_fit_small(const LauncherTexture& texture, float width, float height);
// A clickable image fitted into the box and centred horizontally; true when
// clicked. A texture of no size makes no visible or clickable area.
bool hux_view_image_box(const LauncherTexture& texture, float box_width, float box_height, const char* id);
// A check mark (ok, success colour) or a cross (warning colour), one text
// line square; `color` (may be null) in place of either.
void hux_view_status_mark(bool ok, const LauncherTheme* theme = nullptr, const ImVec4* color = nullptr);
// One row of a three-column table (label in the label colour, value, and
// optionally the status mark). Call between BeginTable and EndTable.
void hux_view_table_row(const char* label, const char* value, const LauncherTheme* theme, bool with_mark, bool ok);
// A country flag for two letters (either case) from the flag sheet or the
// emoji renderer, else "[XY]" in the label colour; nothing unless both are
// letters. The next item follows on the same line.
void hux_view_flag(const LauncherTheme* theme, const char* letters);

// ---- The primary action button
// A glowing accent button of `size` with `label` centred (and a play
// triangle before it when `play_mark`); `id` is the Dear ImGui id ("##play").
// True when clicked while enabled; a disabled one never counts as hovered.
bool hux_view_primary_button(const char* id, const char* label, ImVec2 size, bool enabled, bool play_mark);

// ---- Paths and fonts
// An asset path made absolute: backslashes become "/", an absolute path
// (leading "/" or "\", or a drive letter) is kept, anything else is taken
// from the executable's folder. An empty path gives that folder.
std::string hux_view_asset_path(const char* path);
// Lower-cases every ASCII letter in place; returns the text.
std::string hux_str_lower(std::string text);
// Merges a fallback font file into the font being built (the last one
// added) at `size` for `ranges`: nothing when the path is empty, the ranges
// are null or the file does not open. `font_no` picks a face of a
// collection (.ttc). True when it was added.
bool hux_view_read_font(const char* path, float size, float density, const ImWchar* ranges, int font_no = 0);
