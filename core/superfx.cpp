// Placeholder: the SuperFX is filled in by its own change; until then it
// never runs, its registers and memories read 0 and writes are ignored.
#include "core/superfx.h"

void gsu_catch_up(Gsu* gsu, uint64_t master_time) {}
uint8_t gsu_read_register(Gsu* gsu, uint16_t address) { return 0; }
void gsu_write_register(Gsu* gsu, uint16_t address, uint8_t value) {}
uint8_t gsu_snes_read_ram(Gsu* gsu, uint32_t address, uint8_t open_bus) { return open_bus; }
uint8_t gsu_snes_read_rom(Gsu* gsu, uint32_t address) { return 0; }
void gsu_snes_write_ram(Gsu* gsu, uint32_t address, uint8_t value) {}
void gsu_reset(Gsu* gsu) {}
void gsu_serialize(Gsu* gsu, SaveStream* stream) {}
uint32_t gsu_trace_copy(GsuGoEntry* out, uint32_t n) { return 0; }
