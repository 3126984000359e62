// APU telemetry: a passive recorder of CPU<->SPC700 port traffic and of the
// S-DSP output ring's fill, for diagnosing sound timing problems. Every entry
// is cheap enough to call on every port access and every output frame.
#pragma once
#include <cstdint>

struct ApuPortEvent {
  uint64_t sample;    // produced-frame counter when the event happened
  uint32_t frame;     // guest frame counter
  uint16_t scanline;  // 0: no annotation
  uint16_t hclock;    // 0: no annotation
  uint8_t kind;       // 4 cpu_wr, 5 spc_rd, 6 spc_wr, 7 cpu_rd, 8 cpu_ap
  uint8_t port;       // 0..3
  uint8_t value;
  uint8_t reserved;
};

void apustats_set_context(int cpu_side);  // 1 while the APU runs for the CPU side
void apustats_note_block(int16_t left, int16_t right, bool dropped, uint32_t ring_fill);
void apustats_note_consume(uint64_t read_pos_before, uint32_t frames, uint32_t fill_after);
void apustats_note_priming(uint32_t ring_fill);
void apustats_note_underflow(uint32_t ring_fill, uint32_t missing_frames);
void apustats_cpu_port_write_request(uint8_t port, uint8_t value);
void apustats_cpu_port_write(uint8_t port, uint8_t value);
void apustats_cpu_port_read(uint8_t port, uint8_t value);
void apustats_spc_port_read(uint8_t port, uint8_t value);
void apustats_spc_port_write(uint8_t port, uint8_t value);
void apustats_note_dsp_event(uint8_t reg, uint8_t value);
void apustats_note_sync(int flag, uint64_t apu_cycles);
void apustats_add_apu_cycles(bool cpu_side, uint64_t cycles);
void apustats_append_event(uint8_t kind, uint8_t port, uint8_t value);
// Copies events from index `from` on (at most n); returns how many.
uint32_t apustats_copy_events(uint64_t from, uint32_t n, ApuPortEvent* out, uint64_t* first_held, uint64_t* total);
