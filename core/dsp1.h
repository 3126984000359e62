// Dsp1: the DSP-1 math coprocessor of cartridge types 5 and 6, reached
// through its data register (selector 0) and status register (selector 1).
// One record serves both the high-level command path and the uPD77C25
// interpreter, chosen per record by the game side.
#pragma once
#include <cstdint>

struct SaveStream;

struct Dsp1Access {
  uint64_t master_time;
  uint8_t value;
  uint8_t write;
  uint8_t status;  // RQM bit 7, DRS bit 4, DRC bit 2
  uint8_t phase;
  uint8_t command;
  uint8_t input_index;
  uint8_t output_index;
};

constexpr uint32_t DSP1_HLE_STATE_BYTES = 104;

struct Dsp1 {
  uint32_t prog_rom[2048];  // 24 bits used (LLE)
  uint16_t data_rom[1024];
  uint16_t data_ram[256];
  uint16_t stack[16];
  uint16_t pc, rp, dp;
  uint8_t sp;
  uint16_t si, so;
  int16_t k, l, m, n;
  uint16_t acc_a, acc_b, tr, trb, dr;
  uint8_t sr_bits[11];  // P0, P1, EI, SIC, SOC, DRC, DMA, DRS, USF0, USF1, RQM
  uint8_t si_ack, so_ack;
  uint8_t flags_a[6], flags_b[6];  // OV0, OV1, Z, C, S0, S1
  uint32_t has_firmware;  // input: the program ROM is loaded
  uint32_t hle;           // input: use the high-level path
  uint32_t firmware_warned;
  uint32_t running;       // re-entry guard of dsp1_run_to_clock
  uint64_t last_master;   // master time caught up to
  uint32_t clock_rem;     // remainder of the clock conversion
  int64_t owed;           // LLE instructions still to run
  uint64_t dsp_cycles;
  uint64_t reads, writes;
  uint64_t trace_stamp;
  uint8_t trace_cmd;
  uint16_t trace_stage;
  uint16_t trace_inputs[7];
  uint8_t trace_input_count;
  Dsp1Access history[32];
  uint64_t history_count;
  uint8_t hle_state[DSP1_HLE_STATE_BYTES];
};

void dsp1_run_to_clock(Dsp1* dsp1, uint64_t master_time);
uint8_t dsp1_read(Dsp1* dsp1, uint8_t selector);  // 0 data register, 1 status register
void dsp1_write(Dsp1* dsp1, uint8_t selector, uint8_t value);
void dsp1_reset(Dsp1* dsp1);
void dsp1_serialize(Dsp1* dsp1, SaveStream* stream);
