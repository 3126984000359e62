// The two blocks the S-DD1 fixture (board_sdd1.s) decompresses by DMA, as
// plain bytes: fw_sdd1pack compresses them into the ROM, the floor tests
// compare VRAM with them. No outside data: both are drawn from formulas.
#pragma once
#include <cstdint>
#include <vector>

namespace sdd1_fixture {

constexpr uint32_t kTiles = 64;               // 2 bits per pixel, 16 bytes each
constexpr uint32_t kMapColumns = 32, kMapRows = 28;

// 64 tiles of rings, stripes and checks: plane bytes of row r of tile t.
inline std::vector<uint8_t> tiles() {
  std::vector<uint8_t> out;
  for (uint32_t t = 0; t < kTiles; ++t) {
    for (uint32_t r = 0; r < 8; ++r) {
      const uint32_t d = r < 4 ? 3 - r : r - 4;  // distance from the middle rows
      const uint8_t ring = uint8_t((0xFF >> d) & (0xFF << d));
      const uint8_t stripe = uint8_t(0x81 << (r & 3) | 0x0F >> (t & 3));
      const uint8_t check = (r + t) & 1 ? 0xAA : 0x55;
      out.push_back(uint8_t(ring ^ (t * 5)));                  // plane 0
      out.push_back(uint8_t((t & 8 ? stripe : check) ^ t));    // plane 1
    }
  }
  return out;
}

// A 32 x 28 tilemap (little-endian words): tile (x + 3y) & 63, palette 0,
// every fourth diagonal flipped horizontally.
inline std::vector<uint8_t> tilemap() {
  std::vector<uint8_t> out;
  for (uint32_t y = 0; y < kMapRows; ++y) {
    for (uint32_t x = 0; x < kMapColumns; ++x) {
      const uint16_t entry = uint16_t(((x + 3 * y) & 63) | ((x + y) & 4 ? 0x4000 : 0));
      out.push_back(uint8_t(entry));
      out.push_back(uint8_t(entry >> 8));
    }
  }
  return out;
}

}  // namespace sdd1_fixture
