// The PPU's bus side: register ports $2100-$213F, VRAM/OAM/CGRAM ports,
// reset, the "PPU0" save-state block, the output binding and frame latches.
#include "core/ppu/ppu.h"

#include <cstdlib>
#include <cstring>

#include "base/save_stream.h"
#include "core/console_hooks.h"
#include "core/ppu/replay.h"
#include "core/ppu/tile_source.h"
#include "core/ppu/tracker.h"
#include "core/snes.h"

// Null until the game side sets it; vram_write calls it with the byte address (word address × 2,
// plus 1 for the high byte) and the byte written.
PpuVramWriteObserver ppu_vram_write_observer;
// All bits set by default, so every layer draws until ppu_set_output reads the environment
// override once.
uint8_t ppu_layer_mask = 0xFF;

namespace {

bool g_layer_mask_read;  // CORVELQUIN_LAYER_MASK is read at the first ppu_set_output only

// 32767: every VRAM index is masked with this, so a 16-bit word address of 0x8000 or above wraps
// onto the 32768-word array instead of indexing past it.
constexpr uint16_t kVramMask = PPU_VRAM_WORDS - 1;

// A BGnHOFS/BGnVOFS-style 16-bit value from the new byte and a write latch.
inline uint16_t latched(uint8_t value, uint8_t latch) { return uint16_t(value << 8 | latch); }

// Low table: the even byte only fills oam_latch, and the odd byte stores both bytes at word
// oam_address, so a lone first byte changes nothing in OAM. High table: each byte lands directly
// at 512 + (address & 15) × 2 + flip, so addresses 16-255 reuse the same 32 bytes. Example:
// address 0x13 with the flip set writes byte 519. The 8-bit address advances after the second
// byte, and its wrap to 0 switches to the other table.
void oam_write(Ppu* p, uint8_t value) {
  if (p->oam_high_table) {
    p->oam[PPU_OAM_HIGH_TABLE + (p->oam_address & 15) * 2 + p->oam_flip] = value;
    p->oam_write_count++;
    if (p->oam_flip) {
      if (++p->oam_address == 0) p->oam_high_table = 0;
    }
    p->oam_flip ^= 1;
    return;
  }
  if (!p->oam_flip) {
    p->oam_latch = value;
    p->oam_flip = 1;
    return;
  }
  p->oam[p->oam_address * 2] = p->oam_latch;
  p->oam[p->oam_address * 2 + 1] = value;
  p->oam_write_count++;
  if (++p->oam_address == 0) p->oam_high_table = 1;
  p->oam_flip = 0;
}

// Unlike writes, reads take each byte straight from OAM with no latch. The address steps and the
// table switches exactly as in oam_write, so reads and writes share one port position.
uint8_t oam_read(Ppu* p) {
  uint8_t v;
  if (p->oam_high_table) {
    v = p->oam[PPU_OAM_HIGH_TABLE + (p->oam_address & 15) * 2 + p->oam_flip];
    if (p->oam_flip && ++p->oam_address == 0) p->oam_high_table = 0;
  } else {
    v = p->oam[p->oam_address * 2 + p->oam_flip];
    if (p->oam_flip && ++p->oam_address == 0) p->oam_high_table = 1;
  }
  p->oam_flip ^= 1;
  return v;
}

// With translation 0, ppu_vram_remap_address would return vram_address unchanged, so the ternary
// only skips the call. The observer, the console hook and the widescreen learner all see the
// translated address. The increment applies to the untranslated vram_address, and only on the byte
// VMAIN bit 7 selects.
void vram_write(Ppu* p, uint8_t value, bool high) {
  const uint16_t a = ((p->vmain_translation & 3) ? ppu_vram_remap_address(p) : p->vram_address) & kVramMask;
  uint16_t& word = p->vram[a];
  word = high ? uint16_t((word & 0x00FF) | value << 8) : uint16_t((word & 0xFF00) | value);
  p->vram_write_count++;
  if (ppu_vram_write_observer) ppu_vram_write_observer(uint32_t(a) * 2 + (high ? 1 : 0), value);
  if (g_console_hooks.vram_write) g_console_hooks.vram_write(a);
  ppu_ws_learn_vram_write(a, word);
  if (high == bool(p->vmain_inc_high)) p->vram_address = uint16_t(p->vram_address + p->vmain_step);
}

// Returns a byte of the prefetch word, not of VRAM at the current address. Only the byte that
// triggers the increment refills the prefetch, and it does so before the address moves.
uint8_t vram_read(Ppu* p, bool high) {
  const uint8_t v = high ? uint8_t(p->vram_prefetch >> 8) : uint8_t(p->vram_prefetch);
  if (high == bool(p->vmain_inc_high)) {
    p->vram_prefetch = p->vram[ppu_vram_remap_address(p) & kVramMask];
    p->vram_address = uint16_t(p->vram_address + p->vmain_step);
  }
  return v;
}

// Called after each VMADDL/VMADDH write, so the first $2139/$213A read returns the word at the new
// address.
void reload_prefetch(Ppu* p) { p->vram_prefetch = p->vram[ppu_vram_remap_address(p) & kVramMask]; }

// $2115 VMAIN: bits 0-1 the step (1, 32, 128, 128), bits 2-3 the address
// translation, bit 7 increment after the high byte.
void set_vmain(Ppu* p, uint8_t value) {
  // Index 3 also gives 128, so this table cannot be inverted exactly.
  static const uint8_t kSteps[4] = {1, 32, 128, 128};
  p->vmain_step = kSteps[value & 3];
  p->vmain_translation = (value >> 2) & 3;
  p->vmain_inc_high = value >> 7;
}

uint8_t vmain_of(const Ppu* p) {
  // Inverse of set_vmain for the save-state byte. A step of 128 encodes as 2, so a VMAIN written
  // with step bits 3 comes back as 2, with the same behaviour. Example: 0x81 decodes to step 32
  // with the high-byte increment and re-encodes as 0x81.
  const uint8_t step = p->vmain_step == 32 ? 1 : p->vmain_step == 128 ? 2 : 0;
  return uint8_t((p->vmain_inc_high ? 0x80 : 0) | (p->vmain_translation & 3) << 2 | step);
}

// The one fix-up of a loaded block: fields later used as indexes or shifts
// are brought back to the widths their registers can produce.
void sanitize_loaded(Ppu* p) {
  // Masks follow the register widths: 10-bit BG scrolls, 13-bit Mode 7 centre and offsets, 15-bit
  // colour, three selection bytes, and two logic bytes of which 12 bits are kept.
  PpuRegisters& r = p->regs;
  for (int i = 0; i < 4; ++i) {
    r.bg_hofs[i] &= 0x3FF;
    r.bg_vofs[i] &= 0x3FF;
  }
  r.m7x = int16_t(r.m7x & 0x1FFF);
  r.m7y = int16_t(r.m7y & 0x1FFF);
  r.m7hofs = int16_t(r.m7hofs & 0x1FFF);
  r.m7vofs = int16_t(r.m7vofs & 0x1FFF);
  r.fixed_color &= 0x7FFF;
  r.window_sel &= 0xFFFFFF;
  r.window_logic &= 0x0FFF;
}

// The "PPU1" latch tail (layout in core/ppu/ppu.h) out of the record or, when
// loading, back into it; flags travel as 0/1, VMAIN as its register byte.
void latch_block(Ppu* p, SaveStream* s) {
  // Zero-initialised, so the four trailing bytes 28-31 are written as zeros on save.
  uint8_t b[PPU_LATCH_BYTES] = {};
  const auto put16 = [&](int at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
  };
  const auto get16 = [&](int at) { return uint16_t(b[at] | b[at + 1] << 8); };
  const auto bit = [](uint8_t v) { return uint8_t(v ? 1 : 0); };
  put16(0, p->vram_address);
  put16(2, p->vram_prefetch);
  b[4] = vmain_of(p);
  b[5] = p->cgram_address;
  b[6] = bit(p->cgram_flip);
  b[7] = p->cgram_latch;
  b[8] = p->oam_address;
  b[9] = bit(p->oam_high_table);
  b[10] = bit(p->oam_flip);
  b[11] = p->oam_latch;
  b[12] = bit(p->time_over);
  b[13] = bit(p->range_over);
  b[14] = p->scroll_latch;
  b[15] = p->hscroll_latch;
  b[16] = bit(p->mosaic_start_line);
  b[17] = p->m7_latch;
  b[18] = bit(p->interlace_field);
  b[19] = bit(p->overscan_latch);
  b[20] = bit(p->interlace_latch);
  b[21] = bit(p->counters_latched);
  put16(22, p->ophct);
  put16(24, p->opvct);
  b[26] = bit(p->ophct_flip);
  b[27] = bit(p->opvct_flip);
  stream_bytes(s, b, sizeof b);
  // The record changes only after a complete, successful read of all 32 bytes; a save or a failed
  // read leaves it untouched.
  if (!save_stream_loading(s) || s->failed) return;
  p->vram_address = get16(0);
  p->vram_prefetch = get16(2);
  // Goes through set_vmain, so the restored step is always 1, 32 or 128 whatever byte 4 holds.
  set_vmain(p, b[4]);
  p->cgram_address = b[5];
  p->cgram_flip = bit(b[6]);
  p->cgram_latch = b[7];
  p->oam_address = b[8];
  p->oam_high_table = bit(b[9]);
  p->oam_flip = bit(b[10]);
  p->oam_latch = b[11];
  p->time_over = bit(b[12]);
  p->range_over = bit(b[13]);
  p->scroll_latch = b[14];
  p->hscroll_latch = b[15];
  p->mosaic_start_line = bit(b[16]);
  p->m7_latch = b[17];
  p->interlace_field = bit(b[18]);
  p->overscan_latch = bit(b[19]);
  p->interlace_latch = bit(b[20]);
  p->counters_latched = bit(b[21]);
  // The counters are 9-bit, and the mask keeps a loaded value in the range $213C/$213D can report.
  p->ophct = get16(22) & 0x1FF;
  p->opvct = get16(24) & 0x1FF;
  p->ophct_flip = bit(b[26]);
  p->opvct_flip = bit(b[27]);
}

// The OAM port and the sprite tracker, out of the record (kExport) or back in.
// The port flags travel as 0/1.
template <bool kExport>
void move_render_state(Ppu* p, PpuRenderState* st) {
  // Export copies record → state and import copies state → record. The static_assert keeps the raw
  // copy from ever crossing a field of a different width.
  const auto move = [](auto& state_field, auto& ppu_field) {
    static_assert(sizeof state_field == sizeof ppu_field, "render state fields mirror the record");
    if constexpr (kExport)
      std::memcpy(&state_field, &ppu_field, sizeof state_field);
    else
      std::memcpy(&ppu_field, &state_field, sizeof state_field);
  };
  move(st->oam_address, p->oam_address);
  move(st->oam_low_latch, p->oam_latch);
  move(st->last_tracked_line, p->tracker_last_line);
  move(st->last_x, p->tracker_last_x);
  move(st->sprite_identity, p->tracker_identity);
  move(st->seen_mask, p->tracker_seen);
  move(st->motion_countdown, p->tracker_countdown);
  // The OAM port flags are normalised to 0/1 in both directions, so any nonzero byte in a trailer
  // loads as 1.
  if constexpr (kExport) {
    st->oam_high_table = p->oam_high_table ? 1 : 0;
    st->oam_flip = p->oam_flip ? 1 : 0;
  } else {
    p->oam_high_table = st->oam_high_table ? 1 : 0;
    p->oam_flip = st->oam_flip ? 1 : 0;
  }
}

}  // namespace

// Rotates the low 8, 9 or 10 bits left by 3 and keeps the bits above. Example for mode 1: address
// 0x0021 becomes ((0x21 << 3) & 0xFF) | ((0x21 >> 5) & 7) = 0x08 | 1 = 0x0009.
uint16_t ppu_vram_remap_address(const Ppu* ppu) {
  const uint16_t a = ppu->vram_address;
  switch (ppu->vmain_translation & 3) {
    case 1:  // 2 bpp tile rows: rotate the low 8 bits
      return uint16_t(((a << 3) & 0xFF) | ((a >> 5) & 7) | (a & 0xFF00));
    case 2:  // 4 bpp: the low 9 bits
      return uint16_t(((a << 3) & 0x1FF) | ((a >> 6) & 7) | (a & 0xFE00));
    case 3:  // 8 bpp: the low 10 bits
      return uint16_t(((a << 3) & 0x3FF) | ((a >> 7) & 7) | (a & 0xFC00));
    default:
      return a;
  }
}

void ppu_write_register(Ppu* ppu, uint8_t reg, uint8_t value) {
  // VMDATA first, straight to VRAM (a VRAM DMA's thousands of bytes): the
  // write log neither journals nor replays it.
  if ((reg & 0xFE) == 0x18) return vram_write(ppu, value, reg & 1);
  // Every other port write, including OAM and CGRAM data, is logged before it takes effect.
  ppu_replay_note_write(ppu, reg, value);
  PpuRegisters& r = ppu->regs;
  switch (reg) {
    case 0x00: r.inidisp = value; break;
    case 0x01: r.obsel = value; break;
    // Writing either OAMADD half reloads the internal address from both stored halves and restarts
    // the byte pair. The same reload happens at VBlank in ppu_begin_vblank.
    case 0x02:
      r.oamaddl = value;
      ppu->oam_address = value;
      ppu->oam_high_table = r.oamaddh & 1;
      ppu->oam_flip = 0;
      break;
    case 0x03:
      r.oamaddh = value;
      ppu->oam_high_table = value & 1;
      ppu->oam_address = r.oamaddl;
      ppu->oam_flip = 0;
      break;
    case 0x04: oam_write(ppu, value); break;
    case 0x05: r.bgmode = value; break;
    case 0x06:
      r.mosaic = value;
      // A MOSAIC write clears mosaic_start_line, which is otherwise saved and restored with the
      // latches.
      ppu->mosaic_start_line = 0;
      break;
    case 0x07: case 0x08: case 0x09: case 0x0A: r.bgsc[reg - 0x07] = value; break;
    case 0x0B: r.bg_nba = uint16_t((r.bg_nba & 0xFF00) | value); break;
    case 0x0C: r.bg_nba = uint16_t((r.bg_nba & 0x00FF) | value << 8); break;
    // $210D also feeds Mode 7 HOFS through the separate Mode 7 latch. n maps 0x0D, 0x0F, 0x11 and
    // 0x13 to BG1-BG4. Example: a prior VOFS write left scroll_latch = 0x22 while hscroll_latch =
    // 0x35; writing 0x01 gives (0x0122 & 0x3F8) | 5 = 0x125.
    case 0x0D: case 0x0F: case 0x11: case 0x13: {
      if (reg == 0x0D) {
        r.m7hofs = int16_t(latched(value, ppu->m7_latch) & 0x1FFF);
        ppu->m7_latch = value;
      }
      // Coarse scroll from the shared latch, fine scroll from the HOFS latch.
      const int n = (reg - 0x0D) >> 1;
      r.bg_hofs[n] = uint16_t((latched(value, ppu->scroll_latch) & 0x3F8) | (ppu->hscroll_latch & 7));
      ppu->scroll_latch = ppu->hscroll_latch = value;
      break;
    }
    case 0x0E: case 0x10: case 0x12: case 0x14: {
      if (reg == 0x0E) {
        r.m7vofs = int16_t(latched(value, ppu->m7_latch) & 0x1FFF);
        ppu->m7_latch = value;
      }
      const int n = (reg - 0x0E) >> 1;
      // Unlike HOFS, all 10 bits come from the new byte and the shared latch; hscroll_latch stays
      // as it was.
      r.bg_vofs[n] = uint16_t(latched(value, ppu->scroll_latch) & 0x3FF);
      ppu->scroll_latch = value;
      break;
    }
    case 0x15: set_vmain(ppu, value); break;
    // A change of either address half refills the prefetch from the new (translated) address.
    case 0x16:
      ppu->vram_address = uint16_t((ppu->vram_address & 0xFF00) | value);
      reload_prefetch(ppu);
      break;
    case 0x17:
      ppu->vram_address = uint16_t((ppu->vram_address & 0x00FF) | value << 8);
      reload_prefetch(ppu);
      break;
    case 0x18: vram_write(ppu, value, false); break;
    case 0x19: vram_write(ppu, value, true); break;
    case 0x1A: r.m7sel = value; break;
    case 0x1B: case 0x1C: case 0x1D: case 0x1E: {
      // The matrix values keep all 16 bits, signed, with no mask. M7B's high byte is the last byte
      // written, which the $2134-$2136 product reads.
      int16_t* m = reg == 0x1B ? &r.m7a : reg == 0x1C ? &r.m7b : reg == 0x1D ? &r.m7c : &r.m7d;
      *m = int16_t(latched(value, ppu->m7_latch));
      ppu->m7_latch = value;
      break;
    }
    case 0x1F:
      // Masked to 13 bits, so the stored value is never negative here.
      r.m7x = int16_t(latched(value, ppu->m7_latch) & 0x1FFF);
      ppu->m7_latch = value;
      break;
    case 0x20:
      r.m7y = int16_t(latched(value, ppu->m7_latch) & 0x1FFF);
      ppu->m7_latch = value;
      break;
    // Setting the CGRAM address restarts the byte pair, so the next $2122 byte is taken as a low
    // byte.
    case 0x21:
      ppu->cgram_address = value;
      ppu->cgram_flip = 0;
      break;
    case 0x22:
      if (!ppu->cgram_flip) {
        ppu->cgram_latch = value;
      } else {
        // Stores the full 16 bits of the pair, bit 15 included; the $213B read drops it.
        ppu->cgram[ppu->cgram_address] = latched(value, ppu->cgram_latch);
        ppu->cgram_address++;  // wraps at 256
      }
      ppu->cgram_flip ^= 1;
      break;
    case 0x23: case 0x24: case 0x25: {
      // $2123, $2124 and $2125 replace bytes 0, 1 and 2 of window_sel.
      const int shift = (reg - 0x23) * 8;
      r.window_sel = (r.window_sel & ~(0xFFu << shift)) | uint32_t(value) << shift;
      break;
    }
    case 0x26: case 0x27: case 0x28: case 0x29: r.wh[reg - 0x26] = value; break;
    case 0x2A: r.window_logic = uint16_t((r.window_logic & 0xFF00) | value); break;
    case 0x2B: r.window_logic = uint16_t((r.window_logic & 0x00FF) | value << 8); break;
    case 0x2C: r.tm = value; break;
    case 0x2D: r.ts = value; break;
    case 0x2E: r.tmw = value; break;
    case 0x2F: r.tsw = value; break;
    case 0x30: r.cgwsel = value; break;
    case 0x31: r.cgadsub = value; break;
    case 0x32: {
      // COLDATA: bits 5-7 select red, green, blue; bits 0-4 the intensity.
      const uint16_t c = value & 0x1F;
      // Several select bits may be set in one write. Example: 0xF0 sets all three channels to 16.
      if (value & 0x80) r.fixed_color = uint16_t((r.fixed_color & ~(0x1F << 10)) | c << 10);
      if (value & 0x40) r.fixed_color = uint16_t((r.fixed_color & ~(0x1F << 5)) | c << 5);
      if (value & 0x20) r.fixed_color = uint16_t((r.fixed_color & ~0x1F) | c);
      break;
    }
    case 0x33: r.setini = value; break;
    default: break;  // $2134-$21FF: read-only or absent
  }
}

uint8_t ppu_read_register(Ppu* ppu, uint8_t reg) {
  PpuRegisters& r = ppu->regs;
  switch (reg) {
    case 0x34: case 0x35: case 0x36: {
      // MPYL/M/H: M7A (signed 16) x the last byte written to M7B (signed 8).
      const int32_t product = int32_t(r.m7a) * int32_t(int8_t(uint16_t(r.m7b) >> 8));
      return uint8_t(product >> ((reg - 0x34) * 8));
    }
    case 0x37:  // SLHV: latch the H/V counters
      // Without a console record the counters keep their old values, but the flips and the latched
      // flag still change.
      if (g_snes) {
        uint32_t vpos = 0, hpos = 0;
        snes_strobe_position(g_snes, &vpos, &hpos);
        ppu->ophct = uint16_t(snes_dot_at(hpos, snes_line_cycles(g_snes, vpos)));
        ppu->opvct = uint16_t(vpos & 0x1FF);
      }
      // Resetting the flips makes the next $213C/$213D read start with the low byte.
      ppu->ophct_flip = ppu->opvct_flip = 0;
      ppu->counters_latched = 1;
      return 0;
    case 0x38: return oam_read(ppu);
    case 0x39: return vram_read(ppu, false);
    case 0x3A: return vram_read(ppu, true);
    case 0x3B: {
      const uint16_t c = ppu->cgram[ppu->cgram_address];
      uint8_t v;
      if (!ppu->cgram_flip) {
        v = uint8_t(c);
      } else {
        // Only bits 8-14 come back in the high byte, and the address advances after it, as in the
        // write path.
        v = uint8_t(c >> 8) & 0x7F;
        ppu->cgram_address++;
      }
      ppu->cgram_flip ^= 1;
      return v;
    }
    case 0x3C: {
      // Low 8 bits first, then bit 8 alone.
      const uint8_t v = ppu->ophct_flip ? uint8_t((ppu->ophct >> 8) & 1) : uint8_t(ppu->ophct);
      ppu->ophct_flip ^= 1;
      return v;
    }
    case 0x3D: {
      const uint8_t v = ppu->opvct_flip ? uint8_t((ppu->opvct >> 8) & 1) : uint8_t(ppu->opvct);
      ppu->opvct_flip ^= 1;
      return v;
    }
    case 0x3E:  // STAT77: PPU1 version 1
      return uint8_t(ppu->time_over << 7 | ppu->range_over << 6 | 1);
    case 0x3F: {  // STAT78: PPU2 version 3; the read releases the counter latch
      const uint8_t v = uint8_t((ppu->interlace_field & 1) << 7 | (ppu->counters_latched & 1) << 6 | 3);
      // Besides reporting the latched flag, this read clears it and restarts both counter byte
      // pairs.
      ppu->ophct_flip = ppu->opvct_flip = 0;
      ppu->counters_latched = 0;
      return v;
    }
    default:
      return 0;
  }
}

// Every field except the saved binding, HD Mode 7 and capture surfaces is zeroed, including VRAM,
// CGRAM and OAM and the other game-side inputs: margin hook, overlays, widescreen clip and capture
// rectangles.
void ppu_reset(Ppu* ppu) {
  // The host's output binding and the game side's surfaces survive a reset.
  uint32_t* output = ppu->output;
  const int32_t pitch = ppu->output_pitch;
  const uint32_t flags = ppu->render_flags;
  uint32_t* hd7_pixels = ppu->hd7_pixels;
  const int64_t hd7_stride = ppu->hd7_stride;
  const uint32_t hd7_width = ppu->hd7_width, hd7_lines = ppu->hd7_lines, hd7_scale = ppu->hd7_scale;
  uint32_t capture_width[PPU_CAPTURE_LAYERS];
  uint32_t* capture_surface[PPU_CAPTURE_LAYERS];
  std::memcpy(capture_width, ppu->capture_width, sizeof capture_width);
  std::memcpy(capture_surface, ppu->capture_surface, sizeof capture_surface);

  // A whole-record memset; it works only while Ppu holds plain data with no constructors or owning
  // members.
  std::memset(static_cast<void*>(ppu), 0, sizeof *ppu);

  ppu->output = output;
  ppu->output_pitch = pitch;
  ppu->render_flags = flags;
  ppu->hd7_pixels = hd7_pixels;
  ppu->hd7_stride = hd7_stride;
  ppu->hd7_width = hd7_width;
  ppu->hd7_lines = hd7_lines;
  ppu->hd7_scale = hd7_scale;
  std::memcpy(ppu->capture_width, capture_width, sizeof capture_width);
  std::memcpy(ppu->capture_surface, capture_surface, sizeof capture_surface);
  // A zero step would never advance the address; 1 is what VMAIN = 0 decodes to.
  ppu->vmain_step = 1;
  // Runs after the memset, so its own settings are not wiped.
  ppu_reset_sprite_tracker(ppu);
}

// Both the magic and the payload size must match the same form; a "PPU0" magic with the "PPU1"
// size is rejected.
bool ppu_state_header_known(uint32_t magic, uint32_t payload) {
  return (magic == PPU_STATE_MAGIC && payload == PPU_STATE_PAYLOAD) ||
         (magic == PPU_STATE_MAGIC_LATCHES && payload == PPU_STATE_PAYLOAD_LATCHES);
}

// header starts as the "PPU1" pair that a save writes. A load overwrites it with the stream's
// pair, which then chooses whether the latch tail follows.
void ppu_serialize(Ppu* ppu, SaveStream* s) {
  uint32_t header[2] = {PPU_STATE_MAGIC_LATCHES, PPU_STATE_PAYLOAD_LATCHES};
  const bool loading = save_stream_loading(s);
  uint32_t seen[2] = {};
  if (!s->writing && s->peek) {
    // Refuse a block that is not ours before anything of it moves, so a
    // misaligned stream never lands in VRAM.
    if (!s->peek(s, 0, seen, sizeof seen) || !ppu_state_header_known(seen[0], seen[1])) {
      s->failed = 1;
      return;
    }
  }
  stream_bytes(s, header, sizeof header);
  // A dry run stores nothing, not even the header: it walks the layout the
  // look-ahead saw (a dry run without one fails on the zero header).
  if (s->dry_run) std::memcpy(header, seen, sizeof header);
  if (!s->writing && (s->failed || !ppu_state_header_known(header[0], header[1]))) {
    s->failed = 1;
    return;
  }

  // The 64-byte register layout pinned by the header's static_asserts is the save format itself,
  // so reordering PpuRegisters changes saves.
  stream_bytes(s, &ppu->regs, sizeof ppu->regs);
  stream_bytes(s, ppu->cgram, sizeof ppu->cgram);
  // A load counts as one write to each memory it altered.
  const bool oam_changed = stream_bytes_changed(s, ppu->oam, PPU_OAM_BYTES);
  const bool vram_changed = stream_bytes_changed(s, ppu->vram, sizeof ppu->vram);
  if (header[0] == PPU_STATE_MAGIC_LATCHES) latch_block(ppu, s);  // "PPU0" leaves the latches as they are
  // Saves and dry runs stop here; only a real load bumps the counters and masks the fields.
  if (!loading) return;
  if (vram_changed) ppu->vram_write_count++;
  if (oam_changed) ppu->oam_write_count++;
  sanitize_loaded(ppu);
}

// The flag is set before the lookup, so the environment is read once even when the variable is
// unset. strtol with base 0 accepts hex, e.g. "0x0F" keeps BG1-BG4 and drops sprites. Text without
// digits parses as 0.
void ppu_set_output(Ppu* ppu, uint32_t* pixels, int32_t pitch_bytes, uint32_t flags) {
  if (!g_layer_mask_read) {
    g_layer_mask_read = true;
    const char* v = std::getenv("CORVELQUIN_LAYER_MASK");
    if (v && *v) ppu_layer_mask = uint8_t(std::strtol(v, nullptr, 0));
  }
  ppu->output = pixels;
  ppu->output_pitch = pitch_bytes;
  ppu->render_flags = flags;
}

// Latches SETINI bit 2.
void ppu_latch_overscan(Ppu* ppu) { ppu->overscan_latch = (ppu->regs.setini >> 2) & 1; }

void ppu_begin_vblank(Ppu* ppu) {
  // OAMADD reloads at VBlank unless the display is forced blank.
  if (!(ppu->regs.inidisp & 0x80)) {
    ppu->oam_address = ppu->regs.oamaddl;
    ppu->oam_high_table = ppu->regs.oamaddh & 1;
    ppu->oam_flip = 0;
  }
  ppu->interlace_latch = ppu->regs.setini & 1;
}

void ppu_frame_start(Ppu* ppu) {
  // Clears the sprite overflow flags that STAT77 reports, and toggles the field bit that STAT78
  // shows in bit 7.
  ppu->time_over = ppu->range_over = 0;
  ppu->interlace_field ^= 1;
}

bool ppu_export_render_state(const Ppu* ppu, PpuRenderState* out) {
  if (!ppu || !out) return false;
  // Zeroing first leaves the replay byte and the padding 0 for any PPU other than g_ppu.
  std::memset(out, 0, sizeof *out);
  // With kExport the record is only read, so casting away const does not modify it.
  move_render_state<true>(const_cast<Ppu*>(ppu), out);
  if (ppu != g_ppu) return true;
  return ppu_replay_snapshot(ppu, &out->replay);
}

void ppu_import_render_state(Ppu* ppu, const PpuRenderState* in) {
  if (!ppu || !in) return;
  move_render_state<false>(ppu, const_cast<PpuRenderState*>(in));
  // The replay is resumed only for the console's PPU, and only when the trailer says it describes
  // one.
  if (ppu == g_ppu && (in->replay & PPU_RENDER_REPLAY_KEPT)) ppu_replay_resume(ppu, in->replay);
}
