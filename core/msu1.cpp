// Placeholder: the MSU-1 is filled in by its own change; until then it is
// never active, so $2000-$2007 read as open bus.
#include "core/msu1.h"

namespace {
Msu1State g_msu1;
}

Msu1State* msu1_state(void) { return &g_msu1; }

void msu1_init(void) {}
void msu1_set_rom_path(const char* path) {}
bool msu1_active(void) { return false; }
uint8_t msu1_read_register(uint16_t address) { return 0; }
void msu1_write_register(uint16_t address, uint8_t value) {}
void msu1_mix(int16_t* frames, int count) {}
void msu1_detect_pack(void) {}
