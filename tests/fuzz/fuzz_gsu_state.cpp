// Loads corrupted GSU save blocks, then runs the GSU and reaches it from the
// 65816 side: every loaded value that indexes the register file, the cache,
// the pixel caches, ROM or RAM, or sizes a wait, must have been brought into
// range by the load. The block is a real one from a program in the middle of
// plotting, with the input's patches applied, so short inputs reach every
// field.
//
// Input: see fuzz_block_input.h.
#include <cstdint>
#include <vector>

#include "base/save_stream.h"
#include "core/chips/superfx/superfx.h"
#include "tests/fuzz/fuzz_block_input.h"

namespace {

// $00:8000: CACHE, then a loop of GETC, PLOT, STW, LDW, RPIX and a MERGE
// that keeps every unit busy.
const uint8_t kProgram[] = {
    0x02,              // CACHE
    0xFE, 0x00, 0x90,  // IWT R14,#$9000
    0xFD, 0x07, 0x80,  // IWT R13,#$8007
    0xDF,              // 8007 GETC
    0xDE,              // INC R14
    0x4C,              // PLOT
    0xB1, 0x32,        // FROM R1 ; STW (R2)
    0x12, 0x43,        // TO R2 ; LDW (R3)
    0x3D, 0x4C,        // RPIX
    0x70,              // MERGE
    0xD2,              // INC R2
    0x3C,              // LOOP
    0x01,              // NOP
    0x00, 0x01,        // STOP
};

struct Board {
  std::vector<uint8_t> rom = std::vector<uint8_t>(0x40000);
  std::vector<uint8_t> ram = std::vector<uint8_t>(0x8000);
  Gsu gsu{};

  Board() {
    uint32_t seed = 11;
    for (uint8_t& b : rom) {
      seed = seed * 1664525u + 1013904223u;
      b = uint8_t(seed >> 24);
    }
    for (size_t i = 0; i < sizeof kProgram; ++i) rom[i] = kProgram[i];
    gsu.rom = rom.data();
    gsu.rom_size = uint32_t(rom.size());
    gsu.ram = ram.data();
    gsu.ram_size = uint32_t(ram.size());
  }
  void start() {
    gsu_reset(&gsu);
    gsu_write_register(&gsu, 0x303A, 0x02);  // 4 bpp, 128 lines
    gsu_write_register(&gsu, 0x3018, 0x40);  // R12: 64 passes
    gsu_write_register(&gsu, 0x301E, 0x00);
    gsu_write_register(&gsu, 0x301F, 0x80);
  }
};

std::vector<uint8_t> base_image() {
  static Board b;
  b.start();
  gsu_catch_up(&b.gsu, 3001);
  std::vector<uint8_t> image(GSU_STATE_BYTES);
  SaveStream s = save_stream_builder(image.data(), image.size(), 0);
  gsu_serialize(&b.gsu, &s);
  return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<uint8_t> base = base_image();
  static Board board;
  if (size < 2) return 0;

  const FuzzBlock block = fuzz_block_from_input(base, data, size);

  Gsu* g = &board.gsu;
  board.start();
  SaveStream in = save_stream_loader(block.image.data(), block.length, 0);
  gsu_serialize(g, &in);

  // The 65816 side over the whole window, then a stretch of running.
  for (uint16_t a = 0x3000; a < 0x3300; a += 7) (void)gsu_read_register(g, a);
  (void)gsu_snes_read_ram(g, 0x1FFFF, 0);
  (void)gsu_snes_read_rom(g, 0x3FFFFF);
  gsu_catch_up(g, g->clock_cursor + 20000);
  gsu_write_register(g, 0x3100 + (data[0] & 0xFF), data[1]);
  gsu_catch_up(g, g->clock_cursor + 20000);
  return 0;
}
