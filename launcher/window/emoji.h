// Emoji in launcher texts (player names, chat, lobby names, mod
// descriptions): finding emoji clusters in UTF-8 text and turning one cluster
// into an RGBA bitmap for the glyph cache. Country flags (pairs of regional
// indicators) come from a flag sheet image when it has the pair; every other
// emoji goes to the colour-emoji renderer.
//
// This build has no colour-emoji renderer of its own: the provider is
// "none", rendering answers false and the text is drawn plain. A renderer can
// be installed through hux_emoji_set_renderer.
//
// Process-wide state (the probe, the sheet); UI thread only.
#pragma once
#include <cstddef>
#include <cstdint>

// width x height RGBA pixels, 8 bits a channel, straight alpha, rows top to
// bottom; owned by the record until hux_emoji_free.
struct EmojiBitmap {
  int32_t width;
  int32_t height;
  uint8_t* pixels;
};

// Decodes one code point: the bytes used (0 for length 0; an invalid byte
// gives U+FFFD and 1). Overlong forms and surrogates are not rejected.
size_t hux_utf8_decode(const char* bytes, size_t length, uint32_t* code_point);
// Length of the emoji starting at the first byte; 0 when none starts there.
size_t hux_emoji_length_at(const char* bytes, size_t length);
// The first emoji cluster (emoji joined by U+200D) at or after `from`.
bool hux_emoji_next_cluster(const char* text, size_t length, size_t from, size_t* start, size_t* cluster_length);

// A flag from the sheet, else the renderer at `pixel_height`; false (output
// cleared) when neither can draw it.
bool hux_emoji_render(const char* cluster, size_t length, int pixel_height, EmojiBitmap* out);
// Renders U+1F600 at 16 pixels once per process and remembers the answer.
void hux_emoji_probe(void);
bool hux_emoji_available(void);
// The renderer's name when it works, else "none".
const char* hux_emoji_provider_name(void);
void hux_emoji_free(EmojiBitmap* bitmap);

// A colour-emoji renderer: true with `out` filled (allocated with malloc).
using HuxEmojiRenderFn = bool (*)(const char* text, size_t length, int pixel_size, EmojiBitmap* out);
// Installs a renderer (null: none) and forgets the probe's answer.
void hux_emoji_set_renderer(const char* name, HuxEmojiRenderFn render);

// ---- The flag sheet: a 26 x 26 grid of cells, row = first letter, column =
// second letter (A..Z). A cell with any pixel of non-zero alpha has a flag.
bool hux_flags_load(const char* path);
bool hux_flags_loaded(void);
// Drops the sheet (tests).
void hux_flags_unload(void);
// The letters of a flag cluster: exactly two regional indicators (8 bytes).
bool hux_flag_letters(const char* bytes, size_t length, char* first, char* second);
// Letters in either case.
bool hux_flag_available(char first, char second);
// The flag scaled from its cell to `height` pixels (box filter).
bool hux_flag_render(char first, char second, int height, EmojiBitmap* out);
