// Placeholder: the DSP-1 is filled in by its own change; until then it reads
// 0 and ignores writes.
#include "core/dsp1.h"

void dsp1_run_to_clock(Dsp1* dsp1, uint64_t master_time) {}
uint8_t dsp1_read(Dsp1* dsp1, uint8_t selector) { return 0; }
void dsp1_write(Dsp1* dsp1, uint8_t selector, uint8_t value) {}
void dsp1_reset(Dsp1* dsp1) {}
void dsp1_serialize(Dsp1* dsp1, SaveStream* stream) {}
