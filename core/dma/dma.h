// Dma: the eight DMA channels ($43x0-$43xF), general DMA started by $420B
// (a whole burst inside the register write) and HDMA, which moves a few
// bytes per channel on each visible line from tables in memory.
#pragma once
#include <cstdint>

struct Snes;
struct SaveStream;

struct DmaChannel {
  uint8_t b_address;       // $43x1 B-bus address low byte
  uint16_t a_address;      // $43x2/3 A-bus address: DMA source or destination, HDMA table start
  uint8_t a_bank;          // $43x4
  uint16_t size;           // $43x5/6 DMA byte count (0 = 65536), or the HDMA indirect address
  uint8_t indirect_bank;   // $43x7
  uint16_t table_address;  // $43x8/9 HDMA table position
  uint8_t line_counter;    // $43xA
  uint8_t spare_register;  // $43xB, also reached at $43xF
  uint8_t dma_enabled;     // armed by $420B, cleared when the count runs out
  uint8_t hdma_enabled;    // HDMAEN bit
  uint8_t mode;            // $43x0 bits 0-2: transfer pattern 0-7
  uint8_t fixed;           // $43x0 bit 3: A address fixed
  uint8_t decrement;       // $43x0 bit 4: A address decrements
  uint8_t indirect;        // $43x0 bit 6: HDMA indirect mode
  uint8_t from_b;          // $43x0 bit 7: B bus to A bus
  uint8_t dmap_bit5;       // $43x0 bit 5, kept for reads
  uint8_t hdma_do_transfer;  // transfer on the next HDMA line
  uint8_t hdma_terminated;   // the table ended for this frame
  uint8_t unit_index;        // position 0-3 within the transfer pattern
};

struct Dma {
  Snes* snes;            // the console whose bus the channels use
  uint8_t hdma_pending;  // bit i: channel i was HDMA-enabled mid-frame, starts at the next HDMA line
  DmaChannel channels[8];
  uint32_t dma_countdown;  // step countdown of the general DMA in progress
  uint8_t dma_active;      // a general DMA is in progress
};

// Game-side hook: told of every channel armed by $420B toward $2118/$2119,
// with the PPU's current VRAM word address. Null = nothing is told.
typedef void (*SnesVramDmaHook)(uint8_t a_bank, uint16_t a_address, uint16_t vram_word_address, uint16_t size);
extern SnesVramDmaHook snes_vram_dma_hook;

uint8_t dma_read_register(Dma* dma, uint16_t address);  // $43x0-$43xF
void dma_write_register(Dma* dma, uint16_t address, uint8_t value);
// $420B (hdma = false) or $420C (hdma = true).
void dma_enable_channels(Dma* dma, uint8_t mask, bool hdma);
// One step of the general DMA; false when none is in progress.
bool dma_step_general(Dma* dma);
// The general DMA to its end: the state dma_step_general leaves when called
// until it answers false, without the idle steps in between.
void dma_run_general(Dma* dma);
void dma_hdma_init_frame(Dma* dma);  // HDMA start of frame
void dma_hdma_run_line(Dma* dma);    // one HDMA line
void dma_hdma_fetch_entry(Dma* dma, uint32_t channel);
void dma_transfer_byte(Dma* dma, uint16_t a_address, uint8_t a_bank, uint8_t b_address, bool from_b,
                       uint32_t channel);
uint8_t dma_hdma_pending_mask(const Dma* dma);           // 0 for null
void dma_set_hdma_pending_mask(Dma* dma, uint8_t mask);  // null is ignored
void dma_reset(Dma* dma);
// The 222-byte block, or on load the older 216-byte one when the stream shows
// the PPU block's "PPU0" marker (with its u32 length 66,656) 216 bytes ahead.
// hdma_pending is in neither. A real load sanitizes what it read.
void dma_serialize(Dma* dma, SaveStream* stream);
// True when a loading (or dry-run) stream shows that marker 216 bytes past its
// position, i.e. the DMA block ahead is in the older layout. The console walk
// asks this once before the DMA block; it also decides the timing block.
bool dma_old_layout_ahead(SaveStream* stream);
bool dma_debug_enabled(void);  // CORVELQUIN_DMA_DEBUG, read once
