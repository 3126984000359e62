// Placeholder: the APU (SPC700 side, timers, S-DSP clocking and the timed
// port queue) is filled in by its own change. Until then the APU runs no
// code; CPU port writes land in in_ports at once and out_ports stay 0.
#include "core/apu.h"

#include <cstring>

uint8_t apu_read(Apu* apu, uint16_t address) { return apu->ram[address]; }
void apu_write(Apu* apu, uint16_t address, uint8_t value) { apu->ram[address] = value; }
void apu_cycle(Apu* apu) { apu->apu_cycles++; }
void apu_run(Apu* apu, uint32_t cycles) { apu_run_cycles(apu, cycles); }
void apu_run_cycles(Apu* apu, uint32_t cycles) { apu->apu_cycles += cycles; }
bool apu_run_to_clock(Apu* apu, uint64_t guest_time, uint32_t budget) { return true; }
bool apu_queue_port_write(Apu* apu, uint8_t port, uint8_t value, uint64_t guest_time) {
  apu->in_ports[port & 3] = value;
  return true;
}
void apu_write_port_now(Apu* apu, uint8_t port, uint8_t value) { apu->in_ports[port & 3] = value; }
void apu_apply_due_port_writes(Apu* apu) {}
void apu_port_queue_capture(const Apu* apu, ApuPortQueueSnapshot* snapshot) {}
void apu_port_queue_restore(Apu* apu, const ApuPortQueueSnapshot* snapshot) {}
void apu_reset(Apu* apu) {
  Spc* spc = apu->spc;
  Dsp* dsp = apu->dsp;
  std::memset(apu, 0, sizeof *apu);
  apu->spc = spc;
  apu->dsp = dsp;
  apu->ipl_enabled = 1;
  apu->spc_cycles_left = 7;
}
void apu_serialize(Apu* apu, SaveStream* stream) {}
