// Controller ports and multitap: the serial interface at $4016/$4017, the
// automatic read at the start of VBlank into $4218-$421F, and the multitap's
// pad-pair select through WRIO ($4201) with its read-back through RDIO ($4213).
// Up to eight seats: 2 without multitap, 5 with one, 8 with two.
#pragma once
#include <cstdint>

struct Snes;
struct SaveStream;

// Button word: 12 bits shifted out bit 0 first: B, Y, Select, Start, Up,
// Down, Left, Right, A, X, L, R. Bits 12-15 are 0.
struct JoypadPorts {
  uint16_t pad[8];          // button word of seats 0-7
  uint8_t present[8];       // seat is connected
  uint8_t multitap[2];      // multitap plugged into port 1, port 2
  uint8_t select[2];        // pad-pair select of port 1 (WRIO bit 6), port 2 (WRIO bit 7)
  uint16_t latched[8];      // seat words latched for serial reading
  uint8_t bit_position[4];  // serial position, index port x 2 + line
  uint16_t auto_word[4];    // automatic-read results, bit-reversed: $4218/9, $421A/B, $421C/D, $421E/F
  uint8_t auto_valid;       // an automatic read has happened
};

JoypadPorts* joypad_ports(void);  // the process-wide record

void joypad_set_pad(uint32_t seat, uint16_t word);
void joypad_set_multitap(uint32_t port, bool plugged);
bool joypad_multitap_on_port(uint32_t port);
uint32_t joypad_seat_count(void);
void joypad_write_latch(Snes* snes, uint8_t value);           // $4016 write
uint8_t joypad_serial_read(Snes* snes, uint32_t port);        // $4016 (port 0) / $4017 (port 1)
void joypad_write_wrio(Snes* snes, uint8_t value);            // $4201
uint8_t joypad_read_rdio(void);                               // $4213
void joypad_auto_read(Snes* snes);                            // at line 225 with auto-joypad on
// $4218-$421F as the last automatic read left them; without a multitap the
// plain ports give the host's current words instead.
uint8_t joypad_read_auto_register(Snes* snes, uint16_t address);
// $4218-$421F as the hardware shows them `bits` bits (0-16) into the
// automatic read in progress, 16 once it is over: every register was cleared
// as the read started and holds its first `bits` bits in its low bits. 0
// before any automatic read.
uint8_t joypad_read_auto_register_at(uint16_t address, uint32_t bits);
void joypad_reset(void);
void joypad_serialize(SaveStream* stream);
