// Recording sink for APU telemetry. Until the recorder is built every entry
// accepts its report and keeps nothing.
#include "host/apustats.h"

// Each entry below ignores its arguments and returns at once, so a caller on every port access or
// output frame pays only for the call itself.
void apustats_set_context(int) {}
void apustats_note_block(int16_t, int16_t, bool, uint32_t) {}
void apustats_note_consume(uint64_t, uint32_t, uint32_t) {}
void apustats_note_priming(uint32_t) {}
void apustats_note_underflow(uint32_t, uint32_t) {}
void apustats_cpu_port_write_request(uint8_t, uint8_t) {}
void apustats_cpu_port_write(uint8_t, uint8_t) {}
void apustats_cpu_port_read(uint8_t, uint8_t) {}
void apustats_spc_port_read(uint8_t, uint8_t) {}
void apustats_spc_port_write(uint8_t, uint8_t) {}
void apustats_note_dsp_event(uint8_t, uint8_t) {}
void apustats_note_sync(int, uint64_t) {}
void apustats_add_apu_cycles(bool, uint64_t) {}
void apustats_append_event(uint8_t, uint8_t, uint8_t) {}
uint32_t apustats_copy_events(uint64_t, uint32_t, ApuPortEvent*, uint64_t* first_held, uint64_t* total) {
  // A non-null out-pointer is set to zero and out is never written, so callers see an empty log
  // with no events held.
  if (first_held) *first_held = 0;
  if (total) *total = 0;
  return 0;
}
