// RecordingApuHooks: the B-bus recorder in the first slots of the runtime's
// APU port-hook tables, where translated code's $2140-$217F accesses go. A
// write is logged and swallowed, a read answered with a fresh value and
// logged; the slots come back as they were when it is destroyed.
#pragma once
#include "runtime/game_side.h"
#include "tests/support/recording_bbus.h"

struct RecordingApuHooks : BbusRecorder {
  RecordingApuHooks();
  ~RecordingApuHooks() override;

 private:
  ApuPortWriteHook saved_write_hook_;
  ApuPortReadHook saved_read_hook_;
  uint32_t saved_write_count_;
  uint32_t saved_read_count_;
};
