// Loads corrupted SA-1 save blocks, then uses the board: every loaded value
// that indexes ROM, I-RAM or BW-RAM, sizes a shift or bounds a loop must
// have been brought into range by the load. The block is a real one from a
// running board with the input's patches applied, so short inputs reach
// every field.
//
// Input: see fuzz_block_input.h.
#include <cstdint>
#include <vector>

#include "base/save_stream.h"
#include "core/cpu/cpu.h"
#include "core/chips/sa1/sa1.h"
#include "tests/fuzz/fuzz_block_input.h"

namespace {

// The SA-1 CPU's bus for the run: I-RAM at $0000-$07FF and $3000-$37FF,
// the DMA registers, ROM through the super-MMC elsewhere.
uint8_t bus_read(void* ctx, uint32_t address) {
  Sa1* s = static_cast<Sa1*>(ctx);
  const uint16_t offset = uint16_t(address);
  if (!(address & 0x400000) && (offset < 0x0800 || (offset >= 0x3000 && offset < 0x3800))) return s->iram[offset & 0x7FF];
  return sa1_read_rom(s, uint8_t(address >> 16), offset, 0);
}

void bus_write(void* ctx, uint32_t address, uint8_t value) {
  Sa1* s = static_cast<Sa1*>(ctx);
  const uint16_t offset = uint16_t(address);
  if (address & 0x400000) return;
  if (offset < 0x0800 || (offset >= 0x3000 && offset < 0x3800))
    s->iram[offset & 0x7FF] = value;
  else if (offset >= 0x2231 && offset <= 0x2237)
    sa1_write_dma_register(s, offset, value);
}

struct Board {
  std::vector<uint8_t> rom = std::vector<uint8_t>(0x20000);
  std::vector<uint8_t> bwram = std::vector<uint8_t>(0x8000);
  Sa1 sa1{};
  Cpu cpu{};

  Board() {
    uint32_t seed = 7;
    for (uint8_t& b : rom) {
      seed = seed * 1664525u + 1013904223u;
      b = uint8_t(seed >> 24);
    }
    // $00:8000: a loop that stores into I-RAM and restarts DMAs.
    const uint8_t code[] = {0xE8, 0x8E, 0x00, 0x30, 0x8D, 0x36, 0x22, 0x80, 0xF7};
    for (size_t i = 0; i < sizeof code; ++i) rom[i] = code[i];
    sa1.rom = rom.data();
    sa1.rom_size = uint32_t(rom.size());
    sa1.bwram = bwram.data();
    sa1.bwram_size = uint32_t(bwram.size());
    cpu.ctx = &sa1;
    cpu.read8 = bus_read;
    cpu.write8 = bus_write;
    sa1.cpu = &cpu;
  }
};

std::vector<uint8_t> base_image() {
  static Board b;
  sa1_reset(&b.sa1);
  sa1_write_register(&b.sa1, 0x2204, 0x80);  // CRV $8000
  sa1_write_register(&b.sa1, 0x2200, 0x00);
  b.sa1.regs[SA1_DCNT_ENABLE] = 1;
  b.sa1.regs[SA1_DTC] = 32;
  b.sa1.regs[SA1_TMC_HEN] = 1;
  b.sa1.regs[SA1_HCNT] = 50;
  sa1_write_register(&b.sa1, 0x2231, 0x05);
  sa1_run_to(&b.sa1, 20000);
  std::vector<uint8_t> image(SA1_STATE_BYTES);
  SaveStream s = save_stream_builder(image.data(), image.size(), 0);
  sa1_serialize(&b.sa1, &s);
  return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<uint8_t> base = base_image();
  static Board board;
  if (size < 2) return 0;

  const FuzzBlock block = fuzz_block_from_input(base, data, size);

  Sa1* s = &board.sa1;
  sa1_reset(s);
  SaveStream in = save_stream_loader(block.image.data(), block.length, 0);
  sa1_serialize(s, &in);

  // The SNES side over every window, with and without character conversion.
  const uint8_t banks[] = {0x00, 0x3F, 0x40, 0x47, 0x4F, 0x80, 0xC0, 0xFF};
  const uint16_t offsets[] = {0x0000, 0x2300, 0x3000, 0x37FF, 0x6000, 0x7FFF, 0x8000, 0xFFEA, 0xFFFF};
  for (int conversion = 0; conversion < 2; ++conversion) {
    s->char_conv_active = uint8_t(conversion);
    for (uint8_t bank : banks)
      for (uint16_t offset : offsets) {
        (void)sa1_snes_read(s, bank, offset, 0);
        (void)sa1_snes_pointer(s, bank, offset);
        sa1_snes_write(s, bank, offset, uint8_t(bank ^ offset));
      }
  }
  sa1_dma(s);
  sa1_run_to(s, s->master_cursor + 4000);
  sa1_tick_hv(s, 70000);
  return 0;
}
