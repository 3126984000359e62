// Placeholder: the controller ports are filled in by their own change. The
// serial and automatic reads answer 0 (no buttons) until then.
#include "core/joypad.h"

#include <cstring>

namespace {
JoypadPorts g_ports;
}

JoypadPorts* joypad_ports(void) { return &g_ports; }

void joypad_set_pad(uint32_t seat, uint16_t word) {
  if (seat < 8) g_ports.pad[seat] = word & 0xFFF;
}
void joypad_set_multitap(uint32_t port, bool plugged) {}
bool joypad_multitap_on_port(uint32_t port) { return false; }
uint32_t joypad_seat_count(void) { return 2; }
void joypad_write_latch(Snes* snes, uint8_t value) {}
uint8_t joypad_serial_read(Snes* snes, uint32_t port) { return 0; }
void joypad_write_wrio(Snes* snes, uint8_t value) {}
uint8_t joypad_read_rdio(void) { return 0; }
void joypad_auto_read(Snes* snes) {}
uint8_t joypad_read_auto_register(Snes* snes, uint16_t address) { return 0; }
void joypad_reset(void) {
  const uint8_t multitap[2] = {g_ports.multitap[0], g_ports.multitap[1]};
  std::memset(&g_ports, 0, sizeof g_ports);
  g_ports.multitap[0] = multitap[0];
  g_ports.multitap[1] = multitap[1];
}
void joypad_serialize(SaveStream* stream) {}
