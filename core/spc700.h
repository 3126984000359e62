// Spc: the SPC700, the APU's 8-bit processor. spc_step runs one whole
// instruction against the APU address space (apu_read / apu_write) and
// returns its cycle count.
#pragma once
#include <cstdint>

struct Apu;
struct SaveStream;

struct Spc {
  Apu* apu;  // the owning APU
  uint8_t a, x, y, sp;
  uint16_t pc;
  uint8_t flag_c, flag_z, flag_v, flag_n, flag_i, flag_h, flag_p, flag_b;  // 0 or 1 each
  uint8_t halted;  // set by SLEEP / STOP
  uint8_t cycles;  // cycle count of the instruction under way
};

uint8_t spc_step(Spc* spc);
void spc_execute(Spc* spc, uint8_t opcode);
void spc_reset(Spc* spc);
void spc_serialize(Spc* spc, SaveStream* stream);
