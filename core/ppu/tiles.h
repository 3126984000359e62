// Tile fetches shared by the PPU's drawers: tilemap entries of a background
// layer and planar character rows, one VRAM row of a 2, 4 or 8 bpp character
// decoded into eight colour indices at once.
#pragma once
#include <cstdint>
#include <cstring>

#include "core/ppu/ppu.h"
#include "core/ppu/tile_source.h"

namespace ppu_tiles {

// For a bitplane byte, each pixel's bit moved to bit 0 of its own byte of a
// u64: leftmost pixel (bit 7) in byte 0, or mirrored for a flipped row.
struct PlanarTables {
  uint64_t normal[256];
  uint64_t flipped[256];
};

constexpr PlanarTables make_planar_tables() {
  PlanarTables t{};
  for (int b = 0; b < 256; ++b) {
    for (int i = 0; i < 8; ++i) {
      if (b >> (7 - i) & 1) t.normal[b] |= uint64_t(1) << (8 * i);
      if (b >> i & 1) t.flipped[b] |= uint64_t(1) << (8 * i);
    }
  }
  return t;
}

inline constexpr PlanarTables kPlanar = make_planar_tables();

// The VRAM every renderer fetch reads: the override when the game side set one.
inline const uint16_t* render_vram(const Ppu* p) { return p->vram_override ? p->vram_override : p->vram; }

// Eight pixels of the row whose plane-0/1 word is at `address`: colour
// index of screen pixel i in byte i. Planes 2/3 lie 8 words further, 4-7 at
// 16 and 24 (word addresses wrap at 32K words).
template <int kBpp>
inline uint64_t decode_row(const uint16_t* vram, uint32_t address, bool hflip) {
  const uint64_t* t = hflip ? kPlanar.flipped : kPlanar.normal;
  uint64_t px = 0;
  for (int pair = 0; pair < kBpp / 2; ++pair) {
    const uint16_t w = vram[(address + 8 * pair) & (PPU_VRAM_WORDS - 1)];
    px |= t[w & 0xFF] << (2 * pair) | t[w >> 8] << (2 * pair + 1);
  }
  return px;
}

// Eight lanes at once (the x86-64 baseline, SSE2, and any other vector unit
// the compiler targets); byte i of a decoded row is pixel i on a
// little-endian host.
typedef uint8_t PixelBytes __attribute__((vector_size(8)));
typedef uint16_t PixelLanes __attribute__((vector_size(16)));

// Eight decoded pixels as 16-bit lanes.
inline PixelLanes pixel_lanes(uint64_t px) {
  PixelBytes bytes;
  std::memcpy(&bytes, &px, sizeof bytes);
  return __builtin_convertvector(bytes, PixelLanes);
}

// Writes tag | colour over the line pixels whose decoded colour is non-zero.
inline void overwrite8(uint16_t* out, uint64_t px, uint16_t tag) {
  const PixelLanes c = pixel_lanes(px);
  const PixelLanes drawn = PixelLanes(c != 0);
  PixelLanes o;
  std::memcpy(&o, out, sizeof o);
  o = ((c | tag) & drawn) | (o & ~drawn);
  std::memcpy(out, &o, sizeof o);
}

// One background layer's fetch parameters for a line.
struct BgLayer {
  const uint16_t* vram;
  int layer;           // 0-3 BG1-BG4
  uint8_t sc;          // BGnSC: map base (bits 2-7), 64 columns (bit 0), 64 rows (bit 1)
  uint32_t name_base;  // character base, words
  int shift;           // 3 for 8x8 tiles, 4 for 16x16
  int hofs, vofs;
};

inline BgLayer bg_layer(const Ppu* p, int layer, bool big_tiles) {
  BgLayer b;
  b.vram = render_vram(p);
  b.layer = layer;
  b.sc = p->regs.bgsc[layer];
  b.name_base = uint32_t((p->regs.bg_nba >> (4 * layer)) & 15) * 0x1000;
  b.shift = big_tiles ? 4 : 3;
  b.hofs = p->regs.bg_hofs[layer] & 0x3FF;
  b.vofs = p->regs.bg_vofs[layer] & 0x3FF;
  return b;
}

inline bool big_tiles(const Ppu* p, int layer) { return (p->regs.bgmode >> (4 + layer)) & 1; }

inline bool mosaic_on(const Ppu* p, int layer) { return (p->regs.mosaic >> 4) >= 1 && (p->regs.mosaic >> layer & 1); }

// Tilemap entry at scrolled (x, y) for tiles 8 << (hshift - 3) pixels wide
// and 8 << (vshift - 3) high (hires modes have 16-pixel-wide 8-high tiles).
inline uint16_t map_entry_at(const BgLayer& b, int x, int y, int hshift, int vshift, uint32_t* address = nullptr) {
  uint32_t a = uint32_t(b.sc & 0xFC) << 8 | uint32_t((y >> vshift) & 31) << 5 | uint32_t((x >> hshift) & 31);
  if ((b.sc & 1) && (x >> (hshift + 5) & 1)) a += 0x400;
  if ((b.sc & 2) && (y >> (vshift + 5) & 1)) a += (b.sc & 1) ? 0x800 : 0x400;
  a &= PPU_VRAM_WORDS - 1;
  if (address) *address = a;
  return b.vram[a];
}

// Tilemap entry at scrolled (x, y), both 0-1023.
inline uint16_t map_entry(const BgLayer& b, int x, int y, uint32_t* address = nullptr) {
  return map_entry_at(b, x, y, b.shift, b.shift, address);
}

// Word address of entry e's character row at scrolled (x, y): a 16-pixel
// wide or high tile picks the 8x8 character of x's or y's half, mirrored by
// the flips. `words` = 4 x bpp words per character.
inline uint32_t char_row_address(const BgLayer& b, uint16_t e, int x, int y, bool wide, bool tall, uint32_t words) {
  const bool hflip = e & 0x4000, vflip = e & 0x8000;
  uint32_t ch = e & 0x3FF;
  if (wide) ch += uint32_t((x >> 3) & 1) ^ (hflip ? 1 : 0);
  if (tall) ch += 16 * (uint32_t((y >> 3) & 1) ^ (vflip ? 1 : 0));
  ch &= 0x3FF;
  const int row = vflip ? 7 - (y & 7) : y & 7;
  return b.name_base + ch * words + uint32_t(row);
}

// The eight pixels of entry e's character row at scrolled (x, y).
template <int kBpp>
inline uint64_t tile_row(const BgLayer& b, uint16_t e, int x, int y) {
  const bool big = b.shift == 4;
  return decode_row<kBpp>(b.vram, char_row_address(b, e, x, y, big, big, 4 * kBpp), e & 0x4000);
}

// A 16x16 BG1/BG2 pixel right of the screen under the widescreen tile
// source, at screen X `x` (scrolled column sx, tilemap row y): the entry
// comes from the source, and the pixel's place inside the 16x16 tile from
// the source's map coordinates, so a learned tile is drawn whole however
// the scroll cuts it. Returns the colour (0 = transparent); *entry the entry.
template <int kBpp>
inline uint8_t tile16_source_pixel(const BgLayer& b, int x, int sx, int y, uint16_t* entry) {
  uint32_t address;
  uint16_t e = map_entry(b, sx, y, &address);
  e = ppu_ws_tile_lookup(b.layer, x, y, uint16_t(b.hofs), uint16_t(address), e);
  const int64_t mx = int64_t(ppu_ws_tile_source_offset_x(b.layer)) + x;
  const int column = mx >= 0 ? int(mx & 15) : sx & 15;
  const int64_t my =
      ((int64_t(y) - ppu_ws_tile_source_anchor_y(b.layer)) & 0x3FF) + int64_t(ppu_ws_tile_source_origin_y(b.layer));
  const int row = int(my & 15);
  *entry = e;
  const uint64_t px = decode_row<kBpp>(b.vram, char_row_address(b, e, column, row, true, true, 4 * kBpp), e & 0x4000);
  return uint8_t(px >> (8 * (column & 7)));
}

template <int kBpp>
inline uint16_t palette_base(uint16_t e) {
  if constexpr (kBpp == 8) return 0;
  return uint16_t(((e >> 10) & 7) * (kBpp == 2 ? 4 : 16));
}

}  // namespace ppu_tiles
