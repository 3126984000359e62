// Placeholder: the SA-1 is filled in by its own change. Its SNES side reads
// the open-bus value, drops writes, maps no pointer and never runs.
#include "core/sa1.h"

uint8_t sa1_snes_read(Sa1* sa1, uint8_t bank, uint16_t offset, uint8_t open_bus) { return open_bus; }
void sa1_snes_write(Sa1* sa1, uint8_t bank, uint16_t offset, uint8_t value) {}
const uint8_t* sa1_snes_pointer(Sa1* sa1, uint8_t bank, uint16_t offset) { return nullptr; }
void sa1_write_register(Sa1* sa1, uint16_t address, uint8_t value) {}
void sa1_write_dma_register(Sa1* sa1, uint16_t address, uint8_t value) {}
uint8_t sa1_read_rom(Sa1* sa1, uint8_t bank, uint16_t offset, uint8_t open_bus) { return open_bus; }
const uint8_t* sa1_rom_pointer(Sa1* sa1, uint8_t bank, uint16_t offset) { return nullptr; }
void sa1_dma(Sa1* sa1) {}
uint8_t sa1_char_conversion(Sa1* sa1, uint32_t bwram_offset) { return 0; }
bool sa1_irq_pending(const Sa1* sa1) { return false; }
void sa1_note_snes_address(Sa1* sa1, uint32_t address) {
  if (sa1) sa1->snes_access_address = address & 0xFFFFFF;
}
void sa1_run_to(Sa1* sa1, uint64_t master_time) {}
void sa1_tick_hv(Sa1* sa1, uint32_t master_cycles) {}
void sa1_reset(Sa1* sa1) {}
void sa1_serialize(Sa1* sa1, SaveStream* stream) {}
