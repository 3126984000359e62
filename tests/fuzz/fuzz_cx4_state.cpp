// Loads corrupted Cx4 save blocks, then runs the unit: the block carries the
// program cache, so a patched block is an arbitrary program with arbitrary
// registers, stack, DMA and bus state. Every loaded value that indexes the
// cache, data RAM, data ROM or the stack, sizes a DMA or a wait, or feeds
// the clock must have been brought into range by the load, and no catch-up
// may run away. Input: see fuzz_block_input.h.
#include <cstdint>
#include <vector>

#include "base/save_stream.h"
#include "core/chips/cx4/cx4.h"
#include "tests/fuzz/fuzz_block_input.h"

namespace {

struct Board {
  std::vector<uint8_t> rom = std::vector<uint8_t>(0x20000);
  std::vector<uint8_t> sram = std::vector<uint8_t>(0x2000);
  Cx4 cx4{};
  Board() {
    uint32_t seed = 11;
    for (uint8_t& b : rom) {
      seed = seed * 1664525u + 1013904223u;
      b = uint8_t(seed >> 24);
    }
    cx4.rom = rom.data();
    cx4.rom_size = uint32_t(rom.size());
    cx4.sram = sram.data();
    cx4.sram_size = uint32_t(sram.size());
    for (uint32_t i = 0; i < 1024; ++i) cx4.data_rom[i] = i * 0x010203u & 0xFFFFFF;
    cx4.data_rom_loaded = 1;
  }
};

// A block from a unit in the middle of a program that loops through its
// registers, data RAM and a bus read.
std::vector<uint8_t> base_image() {
  static Board b;
  Cx4* c = &b.cx4;
  cx4_reset(c);
  const uint16_t program[] = {0x6060, 0x8401, 0xE060, 0x6813, 0xE800, 0x602E, 0x1C00, 0x2806, 0x0800, 0x3C00};
  for (uint32_t i = 0; i < 10; ++i) {
    b.rom[i * 2] = uint8_t(program[i]);
    b.rom[i * 2 + 1] = uint8_t(program[i] >> 8);
  }
  cx4_catch_up(c, 100);
  cx4_snes_write(c, 0x7F4A, 0x80);  // program ROM base $008000
  cx4_snes_write(c, 0x7F4F, 0x00);
  cx4_catch_up(c, 20000);
  std::vector<uint8_t> image(CX4_STATE_BYTES);
  SaveStream out = save_stream_builder(image.data(), image.size(), 0);
  cx4_serialize(c, &out);
  return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<uint8_t> base = base_image();
  static Board board;
  if (size < 2) return 0;

  const FuzzBlock block = fuzz_block_from_input(base, data, size);

  Cx4* c = &board.cx4;
  cx4_reset(c);
  SaveStream in = save_stream_loader(block.image.data(), block.length, 0);
  cx4_serialize(c, &in);

  // Run it: the first catch-up re-bases, the next ones run.
  uint64_t t = 1000;
  for (int i = 0; i < 4; ++i, t += 30000) cx4_catch_up(c, t);
  // The 65816 side over the whole window, then a restart of the program.
  for (uint32_t a = 0x6000; a < 0x8000; a += 0x3F) (void)cx4_snes_read(c, uint16_t(a));
  for (uint16_t a = 0x7F40; a < 0x7F80; ++a) (void)cx4_read_vector(c, a);
  cx4_snes_write(c, 0x7F53, 0);
  cx4_snes_write(c, 0x7F4F, data[0]);
  for (int i = 0; i < 4; ++i, t += 30000) cx4_catch_up(c, t);
  return 0;
}
