// S-DD1 decompression speed, in decompressed bytes per second. A DMA asks
// for at most a few tens of KiB per frame, so the goal is 100 MB/s on
// graphics: far beyond what any frame can use.
//
//   BM_Sdd1Decompress/<data>: one 64 KiB block, decoder alone.
//   BM_Sdd1DmaToVram: the same graphics block through $420B to VRAM, every
//   byte through the DMA and the PPU's data port.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/chips/sdd1/sdd1.h"
#include "core/snes.h"
#include "tests/support/sdd1_encoder.h"
#include "tests/support/test_console.h"

namespace {

constexpr uint32_t kBlock = 0x10000;

// 16-colour artwork: shaded discs and bars on a dark background, as 4bpp
// SNES tiles (planes 0/1 of 8 rows, then planes 2/3).
std::vector<uint8_t> tiles_4bpp() {
  constexpr int kWidth = 256, kHeight = 512;  // 32 x 64 tiles = 64 KiB
  std::vector<uint8_t> pixels(kWidth * kHeight, 1);
  for (int i = 0; i < 60; ++i) {
    const int cx = (i * 97) % kWidth, cy = (i * 61 + i * i) % kHeight, r = 6 + (i * 13) % 22;
    for (int y = -r; y <= r; ++y)
      for (int x = -r; x <= r; ++x) {
        const int px = cx + x, py = cy + y;
        if (px < 0 || py < 0 || px >= kWidth || py >= kHeight || x * x + y * y > r * r) continue;
        pixels[py * kWidth + px] = uint8_t(2 + (i % 5) * 2 + ((x + y) > r / 2 ? 1 : 0));
      }
  }
  for (int y = 0; y < kHeight; y += 48)
    for (int x = 0; x < kWidth; ++x) pixels[y * kWidth + x] = 15;
  std::vector<uint8_t> out;
  out.reserve(kBlock);
  for (int ty = 0; ty < kHeight / 8; ++ty)
    for (int tx = 0; tx < kWidth / 8; ++tx)
      for (int pair = 0; pair < 2; ++pair)
        for (int row = 0; row < 8; ++row)
          for (int plane = pair * 2; plane < pair * 2 + 2; ++plane) {
            uint8_t b = 0;
            for (int x = 0; x < 8; ++x)
              b = uint8_t(b << 1 | ((pixels[(ty * 8 + row) * kWidth + tx * 8 + x] >> plane) & 1));
            out.push_back(b);
          }
  return out;
}

// Mode 7-like bytes: one colour index per pixel, smooth gradients.
std::vector<uint8_t> mode7_bytes() {
  std::vector<uint8_t> v(kBlock);
  for (uint32_t i = 0; i < kBlock; ++i) {
    const double x = double(i % 256), y = double(i / 256);
    v[i] = uint8_t(16 + int(8 * std::sin(x / 19.0) + 8 * std::cos(y / 23.0)) / 2);
  }
  return v;
}

std::vector<uint8_t> noise() {
  std::vector<uint8_t> v(kBlock);
  uint32_t seed = 99;
  for (uint8_t& b : v) {
    seed = seed * 1664525u + 1013904223u;
    b = uint8_t(seed >> 24);
  }
  return v;
}

struct Compressed {
  std::vector<uint8_t> rom;
  Sdd1 sdd1{};

  Compressed(const std::vector<uint8_t>& data, uint8_t header) {
    const std::vector<uint8_t> stream = sdd1_encode(data, header);
    rom.assign(0x100000, 0);
    std::memcpy(rom.data(), stream.data(), stream.size());
    sdd1.rom = rom.data();
    sdd1.rom_size = uint32_t(rom.size());
    sdd1_reset(&sdd1);
  }
};

void run_decompress(benchmark::State& state, const std::vector<uint8_t>& data, uint8_t header) {
  Compressed c(data, header);
  std::vector<uint8_t> out(kBlock);
  for (auto _ : state) {
    sdd1_decompress(&c.sdd1, 0xC00000, out.data(), kBlock);
    benchmark::DoNotOptimize(out.data());
  }
  if (out != data) state.SkipWithError("decompressed block differs");
  state.SetBytesProcessed(int64_t(state.iterations()) * kBlock);
}

void BM_Sdd1Decompress_Tiles4bpp(benchmark::State& state) { run_decompress(state, tiles_4bpp(), 0x80); }
void BM_Sdd1Decompress_Mode7(benchmark::State& state) { run_decompress(state, mode7_bytes(), 0xC0); }
void BM_Sdd1Decompress_Noise(benchmark::State& state) { run_decompress(state, noise(), 0x80); }
BENCHMARK(BM_Sdd1Decompress_Tiles4bpp)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Sdd1Decompress_Mode7)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Sdd1Decompress_Noise)->Unit(benchmark::kMicrosecond);

void BM_Sdd1DmaToVram(benchmark::State& state) {
  const std::vector<uint8_t> data = tiles_4bpp();
  const std::vector<uint8_t> stream = sdd1_encode(data, 0x80);
  std::vector<uint8_t> rom(0x200000, 0);
  std::memcpy(&rom[0x100000], stream.data(), stream.size());
  TestConsoleOptions o;
  o.cart_type = CART_SDD1;
  TestConsole tc(std::move(rom), o);
  Snes* s = &tc.snes;
  snes_dma_time_hook = [](Snes*, uint64_t) {};
  snes_write(s, 0x004804, 0x01);  // banks $C0-$CF: the second MiB
  snes_write(s, 0x002115, 0x80);  // VMAIN: step after the high byte
  for (auto _ : state) {
    snes_write(s, 0x002116, 0x00);
    snes_write(s, 0x002117, 0x00);
    const uint8_t regs[] = {0x01, 0x18, 0x00, 0x00, 0xC0, 0x00, 0x00};  // pattern 1, $C0:0000, 65,536 bytes
    for (uint32_t i = 0; i < sizeof regs; ++i) snes_write(s, 0x4300 + i, regs[i]);
    snes_write(s, 0x004800, 0x01);
    snes_write(s, 0x004801, 0x01);
    snes_write(s, 0x00420B, 0x01);
  }
  snes_dma_time_hook = nullptr;
  if (std::memcmp(tc.ppu->vram, data.data(), kBlock) != 0) state.SkipWithError("VRAM differs");
  state.SetBytesProcessed(int64_t(state.iterations()) * kBlock);
}
BENCHMARK(BM_Sdd1DmaToVram)->Unit(benchmark::kMicrosecond);

}  // namespace
