// Dsp1: the DSP-1 math coprocessor of cartridge types 5 and 6, a NEC
// uPD77C25 running a fixed program, reached through its data register DR
// (selector 0) and status register SR (selector 1).
//
// One record serves two implementations, chosen per record by the game side
// (`hle`): the high-level path computes each command's results directly
// (core/chips/dsp1/hle_math.h) behind the same DR/SR handshake; the low-level path
// interprets the uPD77C25 program ROM, which the game side loads from a
// firmware file (dsp1_load_firmware). Both run at 7.6 MHz and are caught up
// lazily to the 21.477 MHz master clock before the 65816 touches them.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/chips/dsp1/hle_math.h"

struct SaveStream;

constexpr uint32_t DSP1_CLOCK_HZ = 7600000;
constexpr uint32_t DSP1_MASTER_HZ = 21477272;
constexpr uint32_t DSP1_PROGRAM_WORDS = 2048;  // 24-bit instructions
constexpr uint32_t DSP1_DATA_ROM_WORDS = 1024;
// Firmware image: the program ROM as 3-byte little-endian words, then the
// data ROM as 2-byte little-endian words.
constexpr uint32_t DSP1_FIRMWARE_BYTES = DSP1_PROGRAM_WORDS * 3 + DSP1_DATA_ROM_WORDS * 2;
constexpr uint32_t DSP1_STATE_BYTES = 716;  // dsp1_serialize's block
constexpr uint32_t DSP1_HISTORY = 32;       // host accesses kept for the stop report
// Instructions one low-level catch-up may run (about 16 frames of DSP time).
// The rest of a longer gap is dropped with a one-time report.
constexpr uint32_t DSP1_STEP_BUDGET = 1u << 21;

// Indexes into Dsp1::sr_bits.
enum Dsp1SrBit : uint8_t {
  DSP1_SR_P0 = 0,
  DSP1_SR_P1 = 1,
  DSP1_SR_EI = 2,
  DSP1_SR_SIC = 3,
  DSP1_SR_SOC = 4,
  DSP1_SR_DRC = 5,  // 1: DR moves 8 bits per access, 0: 16 bits in two
  DSP1_SR_DMA = 6,
  DSP1_SR_DRS = 7,  // 16-bit mode: one byte of the word has moved
  DSP1_SR_USF0 = 8,
  DSP1_SR_USF1 = 9,
  DSP1_SR_RQM = 10,  // the DSP asks the host to access DR
  DSP1_SR_BITS = 11,
};

// Indexes into Dsp1::flags_a / flags_b.
enum Dsp1Flag : uint8_t {
  DSP1_FLAG_OV0 = 0,
  DSP1_FLAG_OV1 = 1,
  DSP1_FLAG_Z = 2,
  DSP1_FLAG_C = 3,
  DSP1_FLAG_S0 = 4,
  DSP1_FLAG_S1 = 5,
  DSP1_FLAGS = 6,
};

// High-level protocol phases.
enum Dsp1Phase : uint8_t {
  DSP1_PHASE_COMMAND = 0,  // waiting for a command byte
  DSP1_PHASE_INPUT = 1,
  DSP1_PHASE_OUTPUT = 2,
  DSP1_PHASE_STOPPED = 3,  // an unsupported or failed command; until reset
};

// One recorded host access to DR (high-level path).
struct Dsp1Access {
  uint64_t master_time;
  uint8_t value;
  uint8_t write;
  uint8_t status;  // SR high byte: RQM bit 7, DRS bit 4, DRC bit 2
  uint8_t phase;
  uint8_t command;
  uint8_t input_index;   // bytes
  uint8_t output_index;  // bytes
};

// High-level command state; part of the save block, so its layout is fixed
// (little-endian).
struct Dsp1HleState {
  int16_t math[DSP1_MATH_WORDS];  // k0-k18
  uint16_t words[11];             // inputs 0-6, then outputs 0-3
  uint8_t phase;                  // Dsp1Phase
  uint8_t command;
  uint8_t input_count;   // words
  uint8_t output_count;  // words
  uint8_t input_index;   // bytes taken
  uint8_t output_index;  // bytes given
  uint8_t host_wrote;    // the host wrote DR while outputs were pending
  uint8_t stop_command;  // the command that stopped the unit
  uint32_t busy;         // DSP cycles until RQM rises
  uint16_t params[7];    // the inputs of the last $02
  uint8_t spare0[2];
  uint64_t last_access;  // master time of the last host access
  uint8_t access_seen;   // last_access is valid
  uint8_t spare1[7];
};
constexpr uint32_t DSP1_HLE_STATE_BYTES = 104;
static_assert(sizeof(Dsp1HleState) == DSP1_HLE_STATE_BYTES);
static_assert(offsetof(Dsp1HleState, words) == 38);
static_assert(offsetof(Dsp1HleState, phase) == 60);
static_assert(offsetof(Dsp1HleState, stop_command) == 67);
static_assert(offsetof(Dsp1HleState, busy) == 68);
static_assert(offsetof(Dsp1HleState, params) == 72);
static_assert(offsetof(Dsp1HleState, last_access) == 88);
static_assert(offsetof(Dsp1HleState, access_seen) == 96);
constexpr uint32_t DSP1_HLE_OUTPUT_WORD = 7;  // words[] index of output 0

struct Dsp1 {
  uint32_t prog_rom[DSP1_PROGRAM_WORDS];   // 24 bits used (low level)
  uint16_t data_rom[DSP1_DATA_ROM_WORDS];  // low level
  uint16_t data_ram[256];
  uint16_t stack[16];  // return addresses
  uint16_t pc, rp, dp;  // 11, 10 and 8 bits
  uint8_t sp;           // 4 bits
  uint16_t si, so;      // serial in and out
  int16_t k, l, m, n;   // multiplier: after every instruction M = (K x L) >> 15, N = (K x L) x 2
  uint16_t acc_a, acc_b, tr, trb, dr;
  uint8_t sr_bits[DSP1_SR_BITS];  // Dsp1SrBit, 0 or 1 each
  uint8_t si_ack, so_ack;
  uint8_t flags_a[DSP1_FLAGS], flags_b[DSP1_FLAGS];  // Dsp1Flag, 0 or 1 each
  uint32_t has_firmware;  // input: the program ROM is loaded
  uint32_t hle;           // input: use the high-level path
  uint32_t firmware_warned;
  uint32_t running;       // re-entry guard of dsp1_run_to_clock
  uint64_t last_master;   // master time caught up to; DSP1_UNANCHORED after reset or load
  uint32_t clock_rem;     // remainder of the clock conversion (0..21,477,271)
  int64_t owed;           // low-level instructions still to run
  uint64_t dsp_cycles;    // instructions run (low level)
  uint64_t reads, writes; // host accesses
  uint64_t trace_stamp;   // timing trace: dsp_cycles at the last stage
  uint8_t trace_cmd;
  uint16_t trace_stage;
  uint16_t trace_inputs[7];
  uint8_t trace_input_count;
  Dsp1Access history[DSP1_HISTORY];  // ring of the last host DR accesses
  uint64_t history_count;
  Dsp1HleState hle_state;
};

// The next catch-up takes its time as the base and runs nothing: the master
// clock is not reset with the DSP-1 and a state load may move it anywhere.
constexpr uint64_t DSP1_UNANCHORED = ~uint64_t(0);

void dsp1_run_to_clock(Dsp1* dsp1, uint64_t master_time);
uint8_t dsp1_read(Dsp1* dsp1, uint8_t selector);  // 0 data register, 1 status register
void dsp1_write(Dsp1* dsp1, uint8_t selector, uint8_t value);
void dsp1_reset(Dsp1* dsp1);
void dsp1_serialize(Dsp1* dsp1, SaveStream* stream);

// For the game side: fills prog_rom and data_rom from a firmware image of
// exactly DSP1_FIRMWARE_BYTES and sets has_firmware. Any other size is
// refused (false) and the record is left as it was.
bool dsp1_load_firmware(Dsp1* dsp1, const uint8_t* image, size_t size);

// SR as the 65816 sees it: bit 15 RQM, 14 USF1, 13 USF0, 12 DRS (0 in 8-bit
// mode), 11 DMA, 10 DRC, 9 SOC, 8 SIC, 7 EI, 1 P1, 0 P0.
uint16_t dsp1_pack_status(const Dsp1* dsp1);
// Runs one uPD77C25 instruction from prog_rom (the low-level path's step).
void dsp1_lle_step(Dsp1* dsp1);
