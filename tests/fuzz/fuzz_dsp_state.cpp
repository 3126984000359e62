// Loads corrupted S-DSP save blocks, then runs the chip: every loaded value
// that indexes RAM, the FIR history or the ring must have been brought into
// range by the load. The block is a real one from a running chip with the
// input's patches applied, so short inputs reach every field.
//
// Input: byte 0 picks the interpolation mode; bytes 1-2 (little-endian), when
// nonzero, cut the block to that many bytes (a failed, partial load); then
// 3-byte patches: block offset (u16, modulo the block size) and the new byte.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "base/save_stream.h"
#include "core/apu/dsp.h"

namespace {

constexpr size_t kBlock = 33664;

// APU RAM with pseudo-random BRR data everywhere, and a block saved from a
// chip playing all eight voices with echo over it.
struct Base {
  std::vector<uint8_t> ram = std::vector<uint8_t>(65536);
  std::vector<uint8_t> image = std::vector<uint8_t>(kBlock);

  Base() {
    uint32_t seed = 1;
    for (uint8_t& b : ram) {
      seed = seed * 1664525u + 1013904223u;
      b = uint8_t(seed >> 24);
    }
    auto dsp = std::make_unique<Dsp>();
    std::vector<uint8_t> scratch = ram;
    dsp->apu_ram = scratch.data();
    dsp_reset(dsp.get());
    const uint8_t regs[][2] = {{0x5D, 0x20}, {0x6D, 0xC0}, {0x7D, 0x02}, {0x0D, 0x40}, {0x2C, 0x40},
                               {0x3C, 0x40}, {0x0C, 0x7F}, {0x1C, 0x7F}, {0x2D, 0x0C}, {0x3D, 0x80},
                               {0x4D, 0xFF}, {0x6C, 0x1A}, {0x4C, 0xFF}};
    for (int v = 0; v < 8; ++v) {
      dsp_write_register(dsp.get(), uint8_t(v << 4 | 0x0), 0x50);
      dsp_write_register(dsp.get(), uint8_t(v << 4 | 0x1), 0x50);
      dsp_write_register(dsp.get(), uint8_t(v << 4 | 0x3), uint8_t(v + 4));
      dsp_write_register(dsp.get(), uint8_t(v << 4 | 0x4), uint8_t(v * 17));
      dsp_write_register(dsp.get(), uint8_t(v << 4 | 0x5), uint8_t(0x8F | (v & 1 ? 0 : 0x70)));
      dsp_write_register(dsp.get(), uint8_t(v << 4 | 0x7), uint8_t(0x90 + v));
      dsp_write_register(dsp.get(), uint8_t(v << 4 | 0xF), uint8_t(v * 23));
    }
    for (const auto& r : regs) dsp_write_register(dsp.get(), r[0], r[1]);
    for (int i = 0; i < 3000; ++i) dsp_produce_sample(dsp.get());
    SaveStream s = save_stream_builder(image.data(), image.size(), 0);
    dsp_serialize(dsp.get(), &s);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Base base;
  static std::vector<uint8_t> ram(65536);
  static std::vector<uint8_t> image(kBlock);
  static std::unique_ptr<Dsp> dsp = std::make_unique<Dsp>();
  if (size < 3) return 0;

  ram = base.ram;
  image = base.image;
  size_t length = size_t(data[1] | data[2] << 8);
  if (length == 0 || length > kBlock) length = kBlock;
  for (size_t i = 3; i + 3 <= size; i += 3) image[size_t(data[i] | data[i + 1] << 8) % kBlock] = data[i + 2];

  dsp->apu_ram = ram.data();
  dsp_reset(dsp.get());
  SaveStream s = save_stream_loader(image.data(), length, 0);
  dsp_serialize(dsp.get(), &s);

  dsp_set_interpolation_mode(data[0] % 3);
  for (int i = 0; i < 256; ++i) dsp_produce_sample(dsp.get());
  const uint32_t fill = dsp_ring_available(dsp.get());
  if (fill > DSP_RING_FRAMES) __builtin_trap();
  int16_t l, r;
  for (uint32_t i = 0; i < fill; i += 97) dsp_ring_peek(dsp.get(), i, &l, &r);
  dsp_ring_consume(dsp.get(), fill / 2);
  dsp_ring_set_write_pos(dsp.get(), dsp->ring_read + uint32_t(data[0]) * 1000u);
  if (dsp_ring_available(dsp.get()) > DSP_RING_FRAMES) __builtin_trap();
  return 0;
}
