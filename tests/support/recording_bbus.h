// RecordingBbus: a recording stand-in for the B bus at $2140-$217F. It takes
// the console's APU port hooks, so every B-bus access there from the CPU, DMA
// or HDMA is logged: a write is swallowed, a read is answered with a fresh
// value (0xA0, 0xA1, ...). Each entry carries the console line it happened
// on. One recorder at a time; the hooks it replaced come back when it is
// destroyed. RecordingApuHooks (tests/support/runtime) records translated
// code's accesses the same way.
#pragma once
#include <cstdint>
#include <ostream>
#include <vector>

struct BbusAccess {
  uint16_t line;      // g_snes->vpos at the access (0 without a console)
  uint8_t b_address;  // $40-$7F
  uint8_t value;
  bool read;
  bool operator==(const BbusAccess&) const = default;
};
// Readable failure messages: "line 3 w $2141=$5A".
void PrintTo(const BbusAccess& a, std::ostream* os);

struct BbusRecorder {
  std::vector<BbusAccess> log;
  uint8_t next_read = 0xA0;  // the value the next read answers; advances by 1

  BbusRecorder();
  virtual ~BbusRecorder();
  BbusRecorder(const BbusRecorder&) = delete;
  BbusRecorder& operator=(const BbusRecorder&) = delete;

  // The one live recorder logs an access (null without one).
  static BbusRecorder* live();
  void note_write(uint8_t b_address, uint8_t value);
  uint8_t note_read(uint8_t b_address);
};

struct RecordingBbus : BbusRecorder {
  RecordingBbus();
  ~RecordingBbus() override;

 private:
  uint8_t (*saved_read_)(struct Snes*, uint8_t);
  void (*saved_write_)(struct Snes*, uint8_t, uint8_t);
};
