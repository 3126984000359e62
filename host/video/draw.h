// The software drawing kit every overlay shares: an 8 x 8 bitmap font,
// rectangles, circles, button badges and scaled blits with alpha, all on plain
// 32-bit pixel arrays that the output back ends place over the game picture.
//
// Pixels are 0xAARRGGBB (bytes B, G, R, A in memory). Shape and text targets
// are (pixels, width, height) with rows of exactly `width` pixels; the blits
// take a destination row pitch in bytes instead. Every pixel write is clipped
// to the target, so any position or size may be passed.
#pragma once
#include <cstdint>

// The 8 rows of a glyph of the built-in font, top row first, bit 0 the
// leftmost pixel. Codes outside 32-126 give the "?" glyph.
const uint8_t* draw_font_glyph(int code);

// Paints glyph rows (as draw_font_glyph gives them) at (x, y), each font pixel
// a scale x scale block.
void draw_glyph_bits(uint32_t* pixels, int width, int height, int x, int y, const uint8_t* rows, uint32_t colour,
                     int scale);

// One glyph; a-z are folded to A-Z and codes outside 32-90 draw "?".
void draw_glyph(uint32_t* pixels, int width, int height, int x, int y, int ch, uint32_t colour, int scale);
// Glyphs left to right, 8 x scale pixels apart.
void draw_text(uint32_t* pixels, int width, int height, int x, int y, const char* text, uint32_t colour, int scale);

void draw_fill_rect(uint32_t* pixels, int width, int height, int x, int y, int w, int h, uint32_t colour);
// One-pixel edges: rows y and y + h - 1 over w pixels, columns x and x + w - 1
// over h pixels.
void draw_rect_outline(uint32_t* pixels, int width, int height, int x, int y, int w, int h, uint32_t colour);
// Every pixel whose offsets from the centre satisfy dx^2 + dy^2 <= r^2.
void draw_filled_circle(uint32_t* pixels, int width, int height, int cx, int cy, int r, uint32_t colour);
// A pad-button badge 19 pixels across: a ring in the colour around a dark disc
// with the glyph in the middle.
void draw_button_badge(uint32_t* pixels, int width, int height, int x, int y, int glyph, uint32_t colour);

// Scales the source into the rectangle (x, y, w, h) by point sampling (output
// row i takes source row src_h * i / h, column j source column src_w * j / w)
// and composes each pixel by its alpha: 0 leaves the destination, 255 stores
// the source, anything between mixes the colour channels and stores alpha
// 0xFF. Nothing is drawn for a null pointer, a size below 1 or a pitch below
// 4 x width (the rows would overlap and run past the buffer).
void draw_blit_rect(uint32_t* dst, int pitch, int width, int height, const uint32_t* src, int src_w, int src_h,
                    int x, int y, int w, int h);

// The largest centred rectangle with the source's aspect ratio inside a
// width x height target; false (and zeros) when a size is below 1.
bool draw_fit_rect(int width, int height, int src_w, int src_h, int* x, int* y, int* w, int* h);
// draw_blit_rect into the draw_fit_rect rectangle.
void draw_blit_fit(uint32_t* dst, int pitch, int width, int height, const uint32_t* src, int src_w, int src_h);

// Point-sampled copy of the whole source over the whole destination, alpha
// ignored. Refused like draw_blit_rect, and for a source pitch below
// 4 x src_w.
void draw_resample_nearest(uint32_t* dst, int pitch, int width, int height, const uint32_t* src, int src_pitch,
                           int src_w, int src_h);
