// Placeholder: the DMA/HDMA unit is filled in by its own change. Register
// reads give 0, writes and HDMA do nothing, and no general DMA is ever in
// progress, so a $420B write only charges its time.
#include "core/dma.h"

#include <cstring>

SnesVramDmaHook snes_vram_dma_hook;

uint8_t dma_read_register(Dma* dma, uint16_t address) { return 0; }
void dma_write_register(Dma* dma, uint16_t address, uint8_t value) {}
void dma_enable_channels(Dma* dma, uint8_t mask, bool hdma) {}
bool dma_step_general(Dma* dma) { return false; }
void dma_hdma_init_frame(Dma* dma) {}
void dma_hdma_run_line(Dma* dma) {}
void dma_hdma_fetch_entry(Dma* dma, uint32_t channel) {}
void dma_transfer_byte(Dma* dma, uint16_t a_address, uint8_t a_bank, uint8_t b_address, bool from_b,
                       uint32_t channel) {}
uint8_t dma_hdma_pending_mask(const Dma* dma) { return dma ? dma->hdma_pending : 0; }
void dma_set_hdma_pending_mask(Dma* dma, uint8_t mask) {
  if (dma) dma->hdma_pending = mask;
}
void dma_reset(Dma* dma) {
  Snes* snes = dma->snes;
  std::memset(dma, 0, sizeof *dma);
  dma->snes = snes;
}
void dma_serialize(Dma* dma, SaveStream* stream) {}
bool dma_debug_enabled(void) { return false; }
