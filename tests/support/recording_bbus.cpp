/*
 * Routes the console's APU port hooks to one process-wide recorder. g_recorder points at the most
 * recently constructed BbusRecorder and is cleared by its destructor. The hook functions forward
 * each read and write to that recorder, tagged with the console's current line. RecordingBbus
 * saves the hooks it replaces when it is constructed and puts them back when it is destroyed.
 */
#include "tests/support/recording_bbus.h"

#include <cstdio>

#include "core/console_hooks.h"
#include "core/snes.h"

namespace {

BbusRecorder* g_recorder;

uint16_t current_line() { return g_snes ? g_snes->vpos : 0; }

uint8_t console_read(Snes*, uint8_t b_address) { return g_recorder->note_read(b_address); }
void console_write(Snes*, uint8_t b_address, uint8_t value) { g_recorder->note_write(b_address, value); }

}  // namespace

BbusRecorder::BbusRecorder() { g_recorder = this; }
BbusRecorder::~BbusRecorder() { g_recorder = nullptr; }
BbusRecorder* BbusRecorder::live() { return g_recorder; }

void BbusRecorder::note_write(uint8_t b_address, uint8_t value) {
  log.push_back({current_line(), b_address, value, false});
}

uint8_t BbusRecorder::note_read(uint8_t b_address) {
  // The post-increment makes the first read answer 0xA0 and the next 0xA1. Being a uint8_t, the
  // value wraps from 0xFF back to 0.
  const uint8_t v = next_read++;
  log.push_back({current_line(), b_address, v, true});
  return v;
}

RecordingBbus::RecordingBbus()
    : saved_read_(g_console_hooks.apu_port_read), saved_write_(g_console_hooks.apu_port_write) {
  g_console_hooks.apu_port_read = console_read;
  g_console_hooks.apu_port_write = console_write;
}

RecordingBbus::~RecordingBbus() {
  g_console_hooks.apu_port_read = saved_read_;
  g_console_hooks.apu_port_write = saved_write_;
}

void PrintTo(const BbusAccess& a, std::ostream* os) {
  char text[40];
  std::snprintf(text, sizeof text, "line %u %c $21%02X=$%02X", unsigned(a.line), a.read ? 'r' : 'w', a.b_address,
                a.value);
  *os << text;
}
