// Shared by the DMA tests: programming a channel through its registers, as a
// game does, and reading a register pair back.
#pragma once
#include <cstdint>

#include "core/snes.h"

// $43x0 DMAP, $43x1 B address, $43x2-$43x4 A address (24-bit), $43x5/6 size.
inline void dma_rig_program(Snes* s, uint32_t ch, uint8_t dmap, uint8_t b_address, uint32_t a, uint16_t size) {
  const uint32_t base = 0x4300 | (ch << 4);
  snes_write(s, base + 0, dmap);
  snes_write(s, base + 1, b_address);
  snes_write(s, base + 2, uint8_t(a));
  snes_write(s, base + 3, uint8_t(a >> 8));
  snes_write(s, base + 4, uint8_t(a >> 16));
  snes_write(s, base + 5, uint8_t(size));
  snes_write(s, base + 6, uint8_t(size >> 8));
}

// Little-endian register pair at address, address + 1.
inline uint16_t dma_rig_read_pair(Snes* s, uint32_t address) {
  return uint16_t(snes_read(s, address) | snes_read(s, address + 1) << 8);
}
