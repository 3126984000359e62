// Sdd1: the S-DD1 board: a memory controller that maps the ROM into banks
// $C0-$FF through four 1 MiB bank registers ($4804-$4807) and can fold parts
// of the LoROM area, and a decompressor that serves compressed graphics to
// DMA and to CPU reads of the DMA source address.
//
// The decompressor is the S-DD1's scheme: eight bit generators fed by
// Golomb-coded run lengths, a probability estimator with 32 contexts walking a
// 33-state evolution table, a context model over the bits already decoded of
// each bitplane, and output logic that assembles bitplane bytes. A transfer
// is decompressed whole at its first byte into a heap buffer that the
// following reads index.
#pragma once
#include <cstdint>

struct SaveStream;

constexpr uint32_t SDD1_STATE_BYTES = 118;       // sdd1_serialize's block
constexpr uint32_t SDD1_MAX_TRANSFER = 0x10000;  // a size of 0 means 65,536 bytes

struct Sdd1DmaChannel {
  uint8_t armed;
  uint32_t source;        // 24-bit address of the compressed data
  uint32_t input_cursor;  // next compressed byte
  uint32_t bytes_left;    // 1-65,536 while armed
  uint8_t decompressed;   // the transfer has been decoded into buffer
  uint8_t* buffer;        // owned heap block or null
  uint32_t buffer_length;
  uint32_t read_position;
};

struct Sdd1CpuChannel {
  uint32_t source;  // 24-bit, snooped from the channel's $43x2-$43x4
  uint16_t size;    // snooped from $43x5/$43x6; 0 = 65,536
  uint8_t active;
  uint8_t* buffer;  // owned heap block or null
  uint32_t buffer_length;
  uint32_t read_position;
};

struct Sdd1 {
  uint8_t decomp_enable;     // $4800: channels whose DMA may decompress
  uint8_t decomp_pending;    // $4801: channels armed for decompression
  uint8_t bank_register[4];  // $4804-$4807, stored as value & $8F
  uint8_t* rom;
  uint32_t rom_size;
  Sdd1DmaChannel dma[8];
  Sdd1CpuChannel cpu[8];
};

// One decompression in progress. Input is read through the memory
// controller, one byte at a time, from a 24-bit address.
struct Sdd1Decompressor {
  const Sdd1* sdd1;
  uint32_t input_address;     // 24-bit address of the current input byte
  uint32_t start_address;     // where the stream (its header byte) began
  uint8_t bit_count;          // bits of the current input byte already used, 0-7
  uint8_t mps_count[8];       // per bit generator: MPS bits left in its run
  uint8_t lps_flag[8];        // per bit generator: the run ends with an LPS
  uint8_t context_state[32];  // per context: evolution-table state, 0-32
  uint8_t context_mps[32];    // per context: the more probable bit
  uint8_t bitplane_type;      // header & $C0
  uint8_t context_bits_type;  // header & $30
  uint8_t current_bitplane;   // 0-7
  uint16_t previous_bits[8];  // per bitplane: its last decoded bits, newest in bit 0
  uint16_t bit_number;        // bits decoded so far (wraps)
  uint16_t output_length;     // bytes to produce; 0 = 65,536
};

uint8_t sdd1_read_register(Sdd1* sdd1, uint16_t address);
void sdd1_write_register(Sdd1* sdd1, uint16_t address, uint8_t value);
void sdd1_snoop_dma_register(Sdd1* sdd1, uint16_t address, uint8_t value);  // every CPU write to $43xx
// $420B starting a channel that reads from banks $C0-$FF: armed when the
// channel's bit is set in both $4800 and $4801 and there is a ROM.
void sdd1_arm_channel(Sdd1* sdd1, uint32_t channel, uint32_t source_address, uint32_t size);
bool sdd1_channel_armed(const Sdd1* sdd1, uint32_t channel);
uint8_t sdd1_dma_read(Sdd1* sdd1, uint32_t channel, uint8_t a_bank, uint8_t b_address);
// CPU read of banks $C0-$FF at $8000-$FFFF: true and *out when a decompressed
// block armed for the CPU answers.
bool sdd1_cpu_read(Sdd1* sdd1, uint32_t address, uint8_t* out);
// Memory controller. Bits 20-21 of the address pick the bank register.
uint32_t sdd1_mmc_map(const Sdd1* sdd1, uint32_t address);
int32_t sdd1_mmc_rom_offset(const Sdd1* sdd1, uint32_t address);  // -1 beyond the ROM or without one
int32_t sdd1_lorom_offset(const Sdd1* sdd1, uint8_t bank, uint16_t offset);  // -1 when not folded ROM
uint8_t sdd1_read_rom(const Sdd1* sdd1, uint32_t address);
uint8_t sdd1_read_rom_checked(const Sdd1* sdd1, uint32_t address);  // 0 for null

// The decompressor's parts, in the order a decompression uses them.
uint8_t sdd1_input_byte(const Sdd1Decompressor* d);  // the byte at input_address
// Starts a decompression of `length` bytes (0 = 65,536) whose header byte is
// at `address`.
void sdd1_decompressor_init(Sdd1Decompressor* d, const Sdd1* sdd1, uint32_t address, uint32_t length);
// Writes the decompressor's output_length bytes to `out`.
void sdd1_output_logic(Sdd1Decompressor* d, uint8_t* out);
uint8_t sdd1_context_model(Sdd1Decompressor* d);  // one decoded bit
uint8_t sdd1_bits_generator(Sdd1Decompressor* d, uint8_t n, bool* end_of_run);  // generator n's next bit
uint8_t sdd1_golomb_codeword(Sdd1Decompressor* d, uint8_t n);  // 1 + n bits (1 when it starts with 0)
// The whole decompression: `length` bytes (1-65,536) from the stream at
// `address` into `out`; returns the address where the input stopped.
uint32_t sdd1_decompress(const Sdd1* sdd1, uint32_t address, uint8_t* out, uint32_t length);

void sdd1_reset(Sdd1* sdd1);
// Frees the transfer buffers (the game side's teardown; reset does it too).
void sdd1_free_buffers(Sdd1* sdd1);
void sdd1_serialize(Sdd1* sdd1, SaveStream* stream);
bool sdd1_debug_enabled(void);  // CORVELQUIN_SDD1_DEBUG, read once
