// Placeholder: the Cx4 is filled in by its own change; until then it never
// runs, is never busy and its window reads 0.
#include "core/cx4.h"

void cx4_catch_up(Cx4* cx4, uint64_t master_time) {}
uint8_t cx4_snes_read(Cx4* cx4, uint16_t address) { return 0; }
void cx4_snes_write(Cx4* cx4, uint16_t address, uint8_t value) {}
uint8_t cx4_read_vector(Cx4* cx4, uint16_t address) { return 0; }
bool cx4_busy(const Cx4* cx4) { return false; }
uint8_t cx4_irq_pending(const Cx4* cx4) { return cx4 ? cx4->irq_line : 0; }
uint8_t* cx4_data_ram_pointer(Cx4* cx4, uint16_t address) { return nullptr; }
void cx4_reset(Cx4* cx4) {}
void cx4_serialize(Cx4* cx4, SaveStream* stream) {}
bool cx4_load_firmware(Cx4* cx4, const uint8_t* bytes, uint32_t size) { return false; }
