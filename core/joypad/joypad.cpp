// Controller ports. Each port has two data lines, D0 and D1: a plain pad
// answers on D0 only; a multitap answers on both, with the pad pair chosen by
// the port's select line (WRIO bit 6 for port 1, bit 7 for port 2). Without
// any multitap the console's two host words stand for seats 0 and 1.
#include "core/joypad/joypad.h"

#include <cstring>

#include "base/save_stream.h"
#include "core/snes.h"

namespace {

JoypadPorts g_ports;

constexpr uint16_t kButtonMask = 0x0FFF;  // 12 buttons, bits 12-15 read 0
constexpr uint8_t kPresenceBit = 16;      // serial position a multitap answers presence at
constexpr int kNoSeat = -1;

bool any_multitap() { return g_ports.multitap[0] || g_ports.multitap[1]; }

// The line a port's serial position is kept for: a multitap port keeps a
// second position for the pad pair chosen while its select is 0.
uint32_t active_line(uint32_t port) { return g_ports.multitap[port] && !g_ports.select[port] ? 1 : 0; }

// The seat behind a port's data line, or kNoSeat.
int joypad_serial_seat(uint32_t port, uint32_t line) {
  const bool first_pair = g_ports.select[port] != 0;
  if (port == 0) {
    if (!g_ports.multitap[0]) return line == 0 ? 0 : kNoSeat;
    return int((first_pair ? 0 : 2) + line);
  }
  // Port 2 numbers its seats after port 1's: one seat, or four on a multitap.
  const int first = g_ports.multitap[0] ? 4 : 1;
  if (!g_ports.multitap[1]) return line == 0 ? first : kNoSeat;
  return first + (first_pair ? 0 : 2) + int(line);
}

// Without a multitap the host writes the two seats into the console.
void refresh_host_seats(const Snes* snes) {
  if (any_multitap() || !snes) return;
  g_ports.pad[0] = snes->pad_word[0] & kButtonMask;
  g_ports.pad[1] = snes->pad_word[1] & kButtonMask;
}

// Latches every seat for serial reading from position 0.
void latch_all(Snes* snes) {
  refresh_host_seats(snes);
  std::memcpy(g_ports.latched, g_ports.pad, sizeof g_ports.latched);
  std::memset(g_ports.bit_position, 0, sizeof g_ports.bit_position);
  if (snes) {
    snes->pad_shift[0] = g_ports.latched[0];
    snes->pad_shift[1] = g_ports.latched[1];
  }
}

uint16_t reverse16(uint16_t v) {
  v = uint16_t((v & 0x5555) << 1 | (v >> 1 & 0x5555));
  v = uint16_t((v & 0x3333) << 2 | (v >> 2 & 0x3333));
  v = uint16_t((v & 0x0F0F) << 4 | (v >> 4 & 0x0F0F));
  return uint16_t(v << 8 | v >> 8);
}

// One data bit of a line at a serial position.
uint8_t joypad_serial_bit(const Snes* snes, uint32_t port, uint32_t line, uint32_t position) {
  const int seat = joypad_serial_seat(port, line);
  if (seat == kNoSeat) return 0;
  if (snes->pad_latch) {
    // While latched a multitap drives D0 low and D1 high; a pad shows B live.
    if (g_ports.multitap[port]) return uint8_t(line);
    const uint16_t word = any_multitap() ? g_ports.pad[seat] : snes->pad_word[seat] & kButtonMask;
    return word & 1;
  }
  if (position < 16) return (g_ports.latched[seat] >> position) & 1;
  if (position == kPresenceBit && g_ports.multitap[port]) return g_ports.present[seat];
  return 1;  // a drained shift register reads 1
}

void mark_present_seats() {
  const uint32_t count = joypad_seat_count();
  for (uint32_t seat = 0; seat < count; ++seat) g_ports.present[seat] = 1;
}

}  // namespace

JoypadPorts* joypad_ports(void) { return &g_ports; }

void joypad_set_pad(uint32_t seat, uint16_t word) {
  if (seat < 8) g_ports.pad[seat] = word & kButtonMask;
}

void joypad_set_multitap(uint32_t port, bool plugged) {
  if (port > 1 || (g_ports.multitap[port] != 0) == plugged) return;
  g_ports.multitap[port] = plugged;
  mark_present_seats();
}

bool joypad_multitap_on_port(uint32_t port) { return port <= 1 && g_ports.multitap[port]; }

uint32_t joypad_seat_count(void) {
  if (g_ports.multitap[0] && g_ports.multitap[1]) return 8;
  return any_multitap() ? 5 : 2;
}

void joypad_write_latch(Snes* snes, uint8_t value) {
  const uint8_t level = value & 1;
  const uint8_t was = snes ? snes->pad_latch : 0;
  if (level || was) {
    latch_all(snes);
    if (snes) snes->pad_bit_count[0] = snes->pad_bit_count[1] = 0;
  }
  if (snes) snes->pad_latch = level;
}

uint8_t joypad_serial_read(Snes* snes, uint32_t port) {
  if (!snes || port > 1) return 1;
  uint8_t& position = g_ports.bit_position[port * 2 + active_line(port)];
  const uint8_t value = uint8_t(joypad_serial_bit(snes, port, 0, position) | joypad_serial_bit(snes, port, 1, position) << 1);
  if (!snes->pad_latch) {
    if (position < 255) position++;
    if (!g_ports.multitap[port] && snes->pad_bit_count[port] < 16) snes->pad_bit_count[port]++;
  }
  return value;
}

void joypad_write_wrio(Snes* snes, uint8_t value) {
  (void)snes;
  g_ports.select[0] = (value >> 6) & 1;
  g_ports.select[1] = (value >> 7) & 1;
}

uint8_t joypad_read_rdio(void) { return uint8_t(g_ports.select[1] << 7 | g_ports.select[0] << 6); }

void joypad_auto_read(Snes* snes) {
  latch_all(snes);
  for (uint32_t port = 0; port < 2; ++port) {
    const int d0 = joypad_serial_seat(port, 0);
    const int d1 = joypad_serial_seat(port, 1);
    g_ports.auto_word[port] = reverse16(g_ports.latched[d0]);
    g_ports.auto_word[2 + port] = d1 == kNoSeat ? 0 : reverse16(g_ports.latched[d1]);
    // The automatic read shifted all 16 bits out of the pair it read.
    g_ports.bit_position[port * 2 + active_line(port)] = 16;
  }
  if (snes) snes->pad_bit_count[0] = snes->pad_bit_count[1] = 16;
  g_ports.auto_valid = 1;
}

uint8_t joypad_read_auto_register(Snes* snes, uint16_t address) {
  if (address < 0x4218 || address > 0x421F) return 0;
  const uint32_t pair = (address - 0x4218) / 2;
  uint16_t word = 0;
  if (!any_multitap()) {
    if (pair < 2 && snes) word = reverse16(snes->pad_word[pair] & kButtonMask);
  } else if (g_ports.auto_valid) {
    word = g_ports.auto_word[pair];
  }
  return (address & 1) ? uint8_t(word >> 8) : uint8_t(word);
}

uint8_t joypad_read_auto_register_at(uint16_t address, uint32_t bits) {
  if (address < 0x4218 || address > 0x421F || !g_ports.auto_valid || bits == 0) return 0;
  // Cleared as the read starts, then shifted left one bit at a time: after
  // `bits` bits the register holds the first ones in its low bits.
  const uint16_t word = bits >= 16 ? g_ports.auto_word[(address - 0x4218) / 2]
                                   : uint16_t(g_ports.auto_word[(address - 0x4218) / 2] >> (16 - bits));
  return (address & 1) ? uint8_t(word >> 8) : uint8_t(word);
}

void joypad_reset(void) {
  const uint8_t multitap[2] = {g_ports.multitap[0], g_ports.multitap[1]};
  std::memset(&g_ports, 0, sizeof g_ports);
  g_ports.multitap[0] = multitap[0];
  g_ports.multitap[1] = multitap[1];
  mark_present_seats();
}

void joypad_serialize(SaveStream* s) {
  if (!s) return;
  stream_bytes(s, g_ports.pad, sizeof g_ports.pad);
  stream_bytes(s, g_ports.present, sizeof g_ports.present);
  stream_bytes(s, g_ports.multitap, sizeof g_ports.multitap);
  stream_bytes(s, g_ports.select, sizeof g_ports.select);
  stream_bytes(s, g_ports.latched, sizeof g_ports.latched);
  stream_bytes(s, g_ports.bit_position, sizeof g_ports.bit_position);
  stream_bytes(s, g_ports.auto_word, sizeof g_ports.auto_word);
  stream_field(s, &g_ports.auto_valid);
  uint8_t reserved = 0;
  stream_field(s, &reserved);
  if (!save_stream_loading(s)) return;
  // The flags are single bits; the seat and port tables index by them.
  for (uint8_t& p : g_ports.present) p = p != 0;
  for (uint8_t& m : g_ports.multitap) m = m != 0;
  for (uint8_t& sel : g_ports.select) sel = sel != 0;
  g_ports.auto_valid = g_ports.auto_valid != 0;
}
