#include "tests/support/recording_bbus.h"

#include <cstdio>

#include "core/snes.h"

namespace {

RecordingBbus* g_recorder;

uint16_t current_line() { return g_snes ? g_snes->vpos : 0; }

int record_write(uint16_t address, uint8_t value) {
  g_recorder->log.push_back({current_line(), uint8_t(address), value, false});
  return 1;  // swallowed: the APU never sees it
}

int record_read(uint16_t address, uint8_t* byte) {
  *byte = g_recorder->next_read++;
  g_recorder->log.push_back({current_line(), uint8_t(address), *byte, true});
  return 1;
}

}  // namespace

RecordingBbus::RecordingBbus()
    : saved_write_hook_(recomp_apu_write_hook_table[0]),
      saved_read_hook_(recomp_apu_read_hook_table[0]),
      saved_write_count_(recomp_apu_write_hook_count),
      saved_read_count_(recomp_apu_read_hook_count) {
  g_recorder = this;
  recomp_apu_write_hook_table[0] = record_write;
  recomp_apu_read_hook_table[0] = record_read;
  recomp_apu_write_hook_count = 1;
  recomp_apu_read_hook_count = 1;
}

RecordingBbus::~RecordingBbus() {
  recomp_apu_write_hook_table[0] = saved_write_hook_;
  recomp_apu_read_hook_table[0] = saved_read_hook_;
  recomp_apu_write_hook_count = saved_write_count_;
  recomp_apu_read_hook_count = saved_read_count_;
  g_recorder = nullptr;
}

void PrintTo(const BbusAccess& a, std::ostream* os) {
  char text[40];
  std::snprintf(text, sizeof text, "line %u %c $21%02X=$%02X", unsigned(a.line), a.read ? 'r' : 'w', a.b_address,
                a.value);
  *os << text;
}
