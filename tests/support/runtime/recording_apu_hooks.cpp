/*
 * Puts the shared B-bus recorder into slot 0 of the runtime's APU port-hook tables and sets both
 * hook counts to 1. Slot 0 and the counts are saved first, so the destructor can put them back.
 */
#include "tests/support/runtime/recording_apu_hooks.h"

namespace {

int record_write(uint16_t address, uint8_t value) {
  // The port address is cut to its low byte, so $2141 is logged as $41.
  BbusRecorder::live()->note_write(uint8_t(address), value);
  return 1;  // swallowed: the APU never sees it
}

int record_read(uint16_t address, uint8_t* byte) {
  *byte = BbusRecorder::live()->note_read(uint8_t(address));
  return 1;
}

}  // namespace

RecordingApuHooks::RecordingApuHooks()
    : saved_write_hook_(recomp_apu_write_hook_table[0]),
      saved_read_hook_(recomp_apu_read_hook_table[0]),
      saved_write_count_(recomp_apu_write_hook_count),
      saved_read_count_(recomp_apu_read_hook_count) {
  recomp_apu_write_hook_table[0] = record_write;
  recomp_apu_read_hook_table[0] = record_read;
  recomp_apu_write_hook_count = 1;
  recomp_apu_read_hook_count = 1;
}

RecordingApuHooks::~RecordingApuHooks() {
  recomp_apu_write_hook_table[0] = saved_write_hook_;
  recomp_apu_read_hook_table[0] = saved_read_hook_;
  recomp_apu_write_hook_count = saved_write_count_;
  recomp_apu_read_hook_count = saved_read_count_;
}
