// Placeholder: the SPC700 core is filled in by its own change; until then
// every step is a two-cycle no-op.
#include "core/spc700.h"

uint8_t spc_step(Spc* spc) {
  spc->cycles = 2;
  return 2;
}
void spc_execute(Spc* spc, uint8_t opcode) {}
void spc_reset(Spc* spc) {
  Apu* apu = spc->apu;
  *spc = Spc{};
  spc->apu = apu;
}
void spc_serialize(Spc* spc, SaveStream* stream) {}
