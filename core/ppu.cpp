// Placeholder: the PPU registers and memories are filled in by their own
// change. Register reads give 0 and writes are ignored until then.
#include "core/ppu.h"

#include <cstring>

PpuVramWriteObserver ppu_vram_write_observer;

void ppu_write_register(Ppu* ppu, uint8_t reg, uint8_t value) {}
uint8_t ppu_read_register(Ppu* ppu, uint8_t reg) { return 0; }
uint16_t ppu_vram_remap_address(const Ppu* ppu) { return ppu->vram_address; }
void ppu_reset(Ppu* ppu) {
  uint32_t* output = ppu->output;
  const int32_t pitch = ppu->output_pitch;
  const uint32_t flags = ppu->render_flags;
  std::memset(ppu, 0, sizeof *ppu);
  ppu->output = output;
  ppu->output_pitch = pitch;
  ppu->render_flags = flags;
  ppu->vmain_step = 1;
}
void ppu_serialize(Ppu* ppu, SaveStream* stream) {}
void ppu_set_output(Ppu* ppu, uint32_t* pixels, int32_t pitch_bytes, uint32_t flags) {
  ppu->output = pixels;
  ppu->output_pitch = pitch_bytes;
  ppu->render_flags = flags;
}
void ppu_latch_overscan(Ppu* ppu) {}
void ppu_begin_vblank(Ppu* ppu) {}
void ppu_export_render_state(const Ppu* ppu, PpuRenderState* out) {}
void ppu_import_render_state(Ppu* ppu, const PpuRenderState* in) {}
