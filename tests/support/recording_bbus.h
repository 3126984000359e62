// RecordingBbus: a recording stand-in for the B bus at $2140-$217F. It sits
// in the first APU port-hook slots, so every B-bus write there (from the CPU,
// DMA or HDMA) is logged and swallowed, and every read is answered with a
// fresh value (0xA0, 0xA1, ...) and logged. Each entry carries the console
// line it happened on. One recorder at a time; the hooks it replaced come
// back when it is destroyed.
#pragma once
#include <cstdint>
#include <ostream>
#include <vector>

#include "runtime/game_side.h"

struct BbusAccess {
  uint16_t line;      // g_snes->vpos at the access (0 without a console)
  uint8_t b_address;  // $40-$7F
  uint8_t value;
  bool read;
  bool operator==(const BbusAccess&) const = default;
};
// Readable failure messages: "line 3 w $2141=$5A".
void PrintTo(const BbusAccess& a, std::ostream* os);

struct RecordingBbus {
  std::vector<BbusAccess> log;
  uint8_t next_read = 0xA0;  // the value the next read answers; advances by 1

  RecordingBbus();
  ~RecordingBbus();
  RecordingBbus(const RecordingBbus&) = delete;
  RecordingBbus& operator=(const RecordingBbus&) = delete;

 private:
  ApuPortWriteHook saved_write_hook_;
  ApuPortReadHook saved_read_hook_;
  uint32_t saved_write_count_;
  uint32_t saved_read_count_;
};
