// Shared by the save-state tests and the fuzz target: images and the
// positions of fields in them, the ranges every loaded console value must be
// in after any load, failed or not, and a short run of everything that
// indexes memory or loops by those values.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/save_stream.h"
#include "core/apu/apu.h"
#include "core/cpu/regs.h"
#include "core/dma/dma.h"
#include "core/joypad/joypad.h"
#include "core/ppu/ppu.h"
#include "core/snes.h"

// Image size of the console as it stands (a sizing pass, current version).
inline uint64_t snes_state_image_size(Snes* snes) {
  snes_set_state_version(SNES_STATE_VERSION);
  SaveStream sizer = save_stream_sizer(0);
  snes_serialize(snes, &sizer);
  return sizer.position;
}

// A current-version image of the console; empty when the walk failed.
inline std::vector<uint8_t> snes_state_save_image(Snes* snes) {
  std::vector<uint8_t> image(snes_state_image_size(snes));
  SaveStream out = save_stream_builder(image.data(), image.size(), 0);
  snes_serialize(snes, &out);
  if (out.failed || out.position != image.size()) image.clear();
  return image;
}

// Position at which a current-version walk of the console transfers the
// field; UINT64_MAX when it never does.
inline uint64_t snes_state_offset_of(Snes* snes, const void* field, uint64_t length) {
  uint64_t at = UINT64_MAX;
  SaveStream sizer = save_stream_sizer(0);
  sizer.watch_address = field;
  sizer.watch_length = length;
  sizer.watch_out = &at;
  snes_set_state_version(SNES_STATE_VERSION);
  snes_serialize(snes, &sizer);
  return at;
}

// The PPU block of a current image (at `block`) as the builds before the
// latch tail wrote it: "PPU0", its payload size, registers and memories.
inline std::vector<uint8_t> snes_state_old_ppu_block(const uint8_t* block) {
  std::vector<uint8_t> out(8 + PPU_STATE_PAYLOAD);
  const uint32_t header[2] = {PPU_STATE_MAGIC, PPU_STATE_PAYLOAD};
  std::memcpy(out.data(), header, sizeof header);
  std::memcpy(out.data() + 8, block + 8, PPU_STATE_PAYLOAD);
  return out;
}

// Null when every checked value is in range, else the first one that is not.
inline const char* snes_state_out_of_range(const Snes* s) {
  auto bit = [](uint8_t v) { return v <= 1; };
  if (s->hpos >= MASTER_CYCLES_PER_LINE) return "hpos";
  if (s->vpos >= LINES_PER_FRAME) return "vpos";
  if (s->in_vblank != (s->vpos >= VBLANK_START_LINE)) return "in_vblank";
  if (!std::isfinite(s->apu_cycles_owed) || s->apu_cycles_owed < 0) return "apu_cycles_owed";
  if (s->htime > 0x1FF || s->vtime > 0x1FF) return "htime/vtime";
  if (s->wram_port > 0x1FFFF) return "wram_port";
  if (s->auto_joypad_busy > AUTO_JOYPAD_BUSY_CYCLES) return "auto_joypad_busy";
  if (s->pad_bit_count[0] > 16 || s->pad_bit_count[1] > 16) return "pad_bit_count";
  const uint8_t flags[] = {s->h_irq_enable, s->v_irq_enable, s->nmi_enable,         s->nmi_taken,
                           s->timeup,       s->irq_fired,    s->inline_hdma_off,    s->auto_joypad_enable,
                           s->wrio_bit7,    s->pad_latch,    s->nmi_flag};
  for (uint8_t f : flags)
    if (!bit(f)) return "console flag byte";
  const CpuRegs* r = s->cpu_regs;
  const uint8_t cpu_flags[] = {r->flag_c, r->flag_z, r->flag_v, r->flag_n, r->flag_i,
                               r->flag_d, r->flag_x, r->flag_m, r->flag_e};
  for (uint8_t f : cpu_flags)
    if (!bit(f)) return "CPU flag byte";
  if (r->flag_e) return "E after the walk";
  if (r->flag_x && (r->x > 0xFF || r->y > 0xFF)) return "index high byte under X";
  for (const DmaChannel& c : s->dma->channels)
    if (c.mode > 7 || c.unit_index > 3) return "DMA pattern";
  const JoypadPorts* p = joypad_ports();
  for (uint8_t v : p->present)
    if (!bit(v)) return "pad present";
  if (!bit(p->multitap[0]) || !bit(p->multitap[1]) || !bit(p->select[0]) || !bit(p->select[1]))
    return "multitap/select";
  return nullptr;
}

// A frame of the timing loop and a little more (HDMA, VBlank, auto-joypad,
// timer IRQs), the WMADD port, the serial and automatic pad reads, a general
// DMA left in progress and the APU time owed.
inline void snes_state_exercise(Snes* s) {
  uint32_t left = MASTER_CYCLES_PER_FRAME + 2 * MASTER_CYCLES_PER_LINE;
  while (left > 0) {
    const uint32_t ran = snes_run_cycles(s, left < 4096 ? left : 4096);
    if (ran == 0) break;
    left -= ran;
  }
  for (int i = 0; i < 3; ++i) (void)snes_read(s, 0x002180);
  snes_write(s, 0x002180, 0x5A);
  for (int i = 0; i < 20; ++i) {
    (void)snes_read(s, 0x004016);
    (void)snes_read(s, 0x004017);
  }
  for (uint32_t a = 0x4210; a <= 0x421F; ++a) (void)snes_read(s, a);
  for (uint32_t steps = 0; dma_step_general(s->dma) && steps < (1u << 20); ++steps) {
  }
  snes_run_apu_pending(s);
}
