// The console's save-state walk: every chip's block in one fixed order
// through a SaveStream, the same code for saving and loading, plus the
// console record's own blocks and the rules that let older states (versions
// 6-10) load.
//
//   1  CpuRegs                        24 bytes
//   2  APU RAM and I/O           65,576 (then S-DSP 33,664 and SPC700 15)
//   5  DMA                      222, or the older 216
//   6  PPU "PPU0" block          66,664
//   7  cartridge                 varies with the board
//   8  timing and I/O registers  96, or the older 40
//   9  work RAM                 131,072
//  10  WMADD                          4
//  11  pad latch and shift            7  (version 7 on)
//  12  controller ports              58  (version 8 on)
//  13  RDNMI flag                     1  (version 10 on)
//  14  MSU-1                         24  (version 11 on; older: MSU-1 stopped)
//
// Numbers are stored little-endian, as the host keeps them.
#include <bit>
#include <cmath>
#include <limits>

#include "base/save_stream.h"
#include "core/apu/apu.h"
#include "core/cart/cart.h"
#include "core/dma/dma.h"
#include "core/joypad/joypad.h"
#include "core/chips/msu1/msu1.h"
#include "core/ppu/ppu.h"
#include "core/snes.h"

static_assert(std::endian::native == std::endian::little, "state blocks move fields in host byte order");
static_assert(std::numeric_limits<double>::is_iec559, "apu_cycles_owed is stored as an IEEE 754 double");

namespace {

constexpr uint32_t kWramBytes = 128 * 1024;
constexpr uint32_t kOldLayoutMaxVersion = 7;  // states up to this version may carry the 216/40-byte blocks
constexpr uint32_t kPadBlockVersion = 7;      // first version with block 11
constexpr uint32_t kPortsBlockVersion = 8;    // first version with block 12
constexpr uint32_t kNmiFlagVersion = 10;      // first version with block 13
constexpr uint32_t kMsu1Version = 11;         // first version with block 14
constexpr uint16_t kTimerRegisterMask = 0x1FF;  // HTIME and VTIME are 9 bits
constexpr uint8_t kPadBitsMax = 16;             // serial bits counted per port saturate here

// Bytes of no meaning: zeros on save, skipped on load.
void reserved(SaveStream* s, uint64_t n) {
  uint8_t scratch[20] = {};  // the longest reserved run (timing block bytes 60-79)
  stream_bytes(s, scratch, n);
}

// Bytes 0-25 of the timing block, the same in both layouts.
void timing_head(Snes* s, SaveStream* st) {
  stream_field(st, &s->hpos);                // 0-1
  stream_field(st, &s->vpos);                // 2-3
  stream_field(st, &s->timeup_line);         // 4-5 (older states: 0, none)
  stream_field(st, &s->timeup_pos);          // 6-7
  stream_field(st, &s->apu_cycles_owed);     // 8-15
  stream_field(st, &s->h_irq_enable);        // 16
  stream_field(st, &s->v_irq_enable);        // 17
  stream_field(st, &s->nmi_enable);          // 18
  reserved(st, 1);                           // 19
  stream_field(st, &s->htime);               // 20-21
  stream_field(st, &s->vtime);               // 22-23
  stream_field(st, &s->nmi_taken);           // 24
  stream_field(st, &s->timeup);              // 25
}

// Block 8, 96 bytes: the record's fields from hpos to rddiv at fixed offsets.
void timing_block(Snes* s, SaveStream* st) {
  timing_head(s, st);                        // 0-25
  reserved(st, 2);                           // 26-27
  stream_field(st, &s->irq_count);           // 28-31
  stream_field(st, &s->irq_silent_frames);   // 32-35
  stream_field(st, &s->irq_silent_vtime);    // 36-37
  stream_field(st, &s->irq_fired);           // 38
  reserved(st, 1);                           // 39
  stream_field(st, &s->irq_late_count);      // 40-43
  stream_field(st, &s->irq_late_key);        // 44-47
  stream_field(st, &s->irq_late_line);       // 48-49
  stream_field(st, &s->irq_late_by);         // 50-51
  stream_field(st, &s->vtime_behind_count);  // 52-55
  stream_field(st, &s->vtime_behind_value);  // 56-57
  stream_field(st, &s->vtime_behind_line);   // 58-59
  reserved(st, 20);                          // 60-79
  stream_field(st, &s->in_vblank);           // 80
  stream_field(st, &s->inline_hdma_off);     // 81
  stream_field(st, &s->auto_joypad_enable);  // 82
  reserved(st, 1);                           // 83
  stream_field(st, &s->auto_joypad_busy);    // 84-85
  stream_field(st, &s->wrio_bit7);           // 86
  stream_field(st, &s->wrmpya);              // 87
  stream_field(st, &s->rdmpy);               // 88-89
  stream_field(st, &s->wrdiv);               // 90-91
  stream_field(st, &s->rddiv);               // 92-93
  reserved(st, 2);                           // 94-95
}

// The older 40-byte timing block, read only (states are never written in
// it). What it lacks (the IRQ statistics, inline_hdma_off, WRIO bit 7 and
// WRMPYA) loads as 0.
void old_timing_block(Snes* s, SaveStream* st) {
  if (save_stream_loading(st)) {
    s->irq_count = s->irq_silent_frames = 0;
    s->irq_silent_vtime = 0;
    s->irq_fired = 0;
    s->irq_late_count = s->irq_late_key = 0;
    s->irq_late_line = s->irq_late_by = 0;
    s->vtime_behind_count = 0;
    s->vtime_behind_value = s->vtime_behind_line = 0;
    s->inline_hdma_off = 0;
    s->wrio_bit7 = s->wrmpya = 0;
  }
  timing_head(s, st);                        // 0-25
  stream_field(st, &s->in_vblank);           // 26 (any nonzero byte is 1)
  stream_field(st, &s->auto_joypad_enable);  // 27 (any nonzero byte is 1)
  stream_field(st, &s->auto_joypad_busy);    // 28-29
  reserved(st, 2);                           // 30-31
  stream_field(st, &s->rdmpy);               // 32-33
  stream_field(st, &s->wrdiv);               // 34-35
  stream_field(st, &s->rddiv);               // 36-37
  reserved(st, 2);                           // 38-39
}

// Block 11, 7 bytes.
void pad_block(Snes* s, SaveStream* st) {
  stream_field(st, &s->pad_latch);
  stream_field(st, &s->pad_bit_count[0]);
  stream_field(st, &s->pad_bit_count[1]);
  stream_field(st, &s->pad_shift[0]);
  stream_field(st, &s->pad_shift[1]);
}

inline void make_bit(uint8_t* flag) { *flag = *flag != 0; }

// The console record's loaded fields, brought into the ranges the console
// itself keeps them in; a state the console wrote passes unchanged.
void sanitize_console(Snes* s) {
  snes_sanitize_timing(s);  // hpos, vpos, apu_cycles_owed, wram_port, in_vblank
  s->htime &= kTimerRegisterMask;
  s->vtime &= kTimerRegisterMask;
  uint8_t* flags[] = {&s->h_irq_enable, &s->v_irq_enable,    &s->nmi_enable,         &s->nmi_taken,
                      &s->timeup,       &s->irq_fired,       &s->inline_hdma_off,    &s->auto_joypad_enable,
                      &s->wrio_bit7,    &s->pad_latch,       &s->nmi_flag};
  for (uint8_t* f : flags) make_bit(f);
  if (s->auto_joypad_busy > AUTO_JOYPAD_BUSY_CYCLES) s->auto_joypad_busy = AUTO_JOYPAD_BUSY_CYCLES;
  for (uint8_t& count : s->pad_bit_count)
    if (count > kPadBitsMax) count = kPadBitsMax;
}

}  // namespace

void snes_cpu_serialize(CpuRegs* r, SaveStream* s) {
  stream_bytes(s, r, sizeof *r);
  if (!save_stream_loading(s)) return;
  uint8_t* flags[] = {&r->flag_c, &r->flag_z, &r->flag_v, &r->flag_n, &r->flag_i,
                      &r->flag_d, &r->flag_x, &r->flag_m, &r->flag_e};
  for (uint8_t* f : flags) make_bit(f);
  // With 8-bit index registers the high bytes are 0; translated code built
  // for X = 1 may index with the whole register.
  if (r->flag_x) {
    r->x &= 0xFF;
    r->y &= 0xFF;
  }
}

void snes_serialize(Snes* snes, SaveStream* s) {
  const uint32_t version = snes_state_version();
  const bool loading = save_stream_loading(s);

  snes_cpu_serialize(snes->cpu_regs, s);  // 1
  apu_serialize(snes->apu, s);            // 2-4

  // 5. An older DMA block is recognised by the PPU block's marker 216 bytes
  // ahead. In a state of version 7 or older that also means the older timing
  // block; later versions kept the short DMA block for a while with the full
  // timing block. HDMA channels waiting for the next line are in neither
  // layout: the old states' loader dropped them.
  const bool old_layout = version <= kOldLayoutMaxVersion && dma_old_layout_ahead(s);
  dma_serialize(snes->dma, s);
  if (old_layout && loading) dma_set_hdma_pending_mask(snes->dma, 0);

  ppu_serialize(snes->ppu, s);                    // 6
  if (snes->cart) cart_serialize(snes->cart, s);  // 7

  if (old_layout)  // 8
    old_timing_block(snes, s);
  else
    timing_block(snes, s);

  stream_bytes(s, snes->wram, kWramBytes);  // 9
  stream_field(s, &snes->wram_port);        // 10

  if (version >= kPadBlockVersion) {  // 11
    pad_block(snes, s);
  } else if (loading) {
    snes->pad_latch = 0;
    snes->pad_bit_count[0] = snes->pad_bit_count[1] = 0;
    snes->pad_shift[0] = snes->pad_shift[1] = 0;
  }

  if (version >= kPortsBlockVersion) joypad_serialize(s);  // 12 (older: the ports stay as they are)

  if (version >= kNmiFlagVersion)  // 13
    stream_field(s, &snes->nmi_flag);
  else if (loading)
    snes->nmi_flag = 0;

  if (version >= kMsu1Version)  // 14
    msu1_serialize(s);
  else if (loading)
    msu1_stop();

  if (loading) sanitize_console(snes);
  // Saving leaves emulation mode too, so the console after a save matches
  // the console after loading that save (run-ahead relies on it).
  if (!s->dry_run) snes->cpu_regs->flag_e = 0;
}
