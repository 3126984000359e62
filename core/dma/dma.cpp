// DMA and HDMA. General DMA runs as one burst inside the $420B write: the
// console charges its time up front, arms the channels here and then calls
// dma_step_general until it answers false. HDMA runs one line at HDMA_H_POSITION of
// each visible line and reloads its tables as each frame begins.
#include "core/dma/dma.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/save_stream.h"
#include "core/cart/cart.h"
#include "core/ppu/ppu.h"
#include "core/ppu/replay.h"
#include "core/chips/sdd1/sdd1.h"
#include "core/snes.h"

SnesVramDmaHook snes_vram_dma_hook;

namespace {

// B-address offsets of successive bytes within each transfer pattern.
constexpr uint8_t kPatternOffsets[8][4] = {
    {0, 0, 0, 0}, {0, 1, 0, 1}, {0, 0, 0, 0}, {0, 0, 1, 1},
    {0, 1, 2, 3}, {0, 1, 0, 1}, {0, 0, 0, 0}, {0, 0, 1, 1},
};
// Bytes one HDMA line moves per pattern.
constexpr uint8_t kHdmaUnitBytes[8] = {1, 2, 2, 4, 4, 4, 2, 4};

// Step countdown of a general DMA: arming adds 16, each byte 6 and each
// channel's end 8, and every idle step takes 2. Between steps it never holds
// more than 16 + 6 + 8; a loaded state is held to that bound.
constexpr uint32_t kCountdownArm = 16;
constexpr uint32_t kCountdownByte = 6;
constexpr uint32_t kCountdownChannelEnd = 8;
constexpr uint32_t kCountdownIdleStep = 2;
constexpr uint32_t kCountdownMax = kCountdownArm + kCountdownByte + kCountdownChannelEnd;

// Save-state block sizes: the current layout, and the older one whose
// successor block ("PPU0" + its u32 length) starts right after it.
constexpr uint32_t kBlockBytes = 222;
constexpr uint32_t kOldBlockBytes = 216;
constexpr uint32_t kPpuBlockLength = 66656;

// Trace caps, one per family of debug lines.
constexpr uint32_t kCfgTraceCap = 40;
constexpr uint32_t kSdd1ArmTraceCap = 20;
constexpr uint32_t kChannelTraceCap = 50;
constexpr uint32_t kByteTraceCap = 30;

uint32_t g_cfg_traces[3];  // $43x2, $43x3, $43x4 lines printed
uint32_t g_sdd1_arm_traces;
uint32_t g_channel_traces;
uint32_t g_sdd1_byte_traces;
uint32_t g_cgram_byte_traces;
bool g_not_rom_warned;  // the "not ROM" warning prints once per process

Sdd1* armed_sdd1(const Dma* dma) {
  const Cart* cart = dma->snes ? dma->snes->cart : nullptr;
  return cart && cart->type == CART_SDD1 ? cart->sdd1 : nullptr;
}

// $420B step 1: a LoROM board has no ROM below $8000, so a source there in
// banks $80 and up is a sign of a mapping mistake worth one line.
void warn_source_not_rom(const Dma* dma, uint8_t mask) {
  if (g_not_rom_warned || !dma->snes || !dma->snes->cart) return;
  const uint8_t type = dma->snes->cart->type;
  if (type != CART_LOROM && type != CART_DSP1_LOROM) return;
  for (int ch = 0; ch < 8; ++ch) {
    const DmaChannel& c = dma->channels[ch];
    if (!(mask & (1u << ch)) || c.from_b || c.a_bank < 0x80 || c.a_address >= 0x8000) continue;
    g_not_rom_warned = true;
    std::fprintf(stderr, "[dma] channel %d armed from $%02X:%04X, which is not ROM on this cartridge (%u bytes to $21%02X)\n",
                 ch, c.a_bank, c.a_address, c.size ? unsigned(c.size) : 65536u, c.b_address);
    return;
  }
}

// $420B on an S-DD1 board: the channel and the chip's enable registers.
void trace_sdd1_arming(uint32_t ch, const DmaChannel& c, const Sdd1* sdd1) {
  if (!dma_debug_enabled() || g_sdd1_arm_traces >= kSdd1ArmTraceCap) return;
  g_sdd1_arm_traces++;
  std::fprintf(stderr, "[DMA_SDD1_ARM] ch%u mode=%d bAdr=$%02X src=%02X:%04X size=$%04X r4800=$%02X r4801=$%02X\n", ch,
               c.mode & 7, c.b_address, c.a_bank, c.a_address, c.size, sdd1->decomp_enable, sdd1->decomp_pending);
}

// $420B toward the VRAM ($2118/9) or CGRAM ($2121/2) ports.
void trace_video_channel(uint32_t ch, const DmaChannel& c, const Ppu* ppu) {
  const bool video_port = c.b_address == 0x18 || c.b_address == 0x19 || c.b_address == 0x21 || c.b_address == 0x22;
  if (!video_port || !dma_debug_enabled() || g_channel_traces >= kChannelTraceCap) return;
  g_channel_traces++;
  std::fprintf(stderr, "[DMA_CH%u] mode=%d bAdr=$%02X src=%02X:%04X size=$%04X vmadd=$%04X fixed=%d dec=%d fromB=%d\n",
               ch, c.mode & 7, c.b_address, c.a_bank, c.a_address, c.size, ppu->vram_address, c.fixed, c.decrement,
               c.from_b);
}

void trace_address_write(uint32_t channel, uint32_t reg, uint8_t value, const DmaChannel& c, uint8_t old_bank) {
  const uint32_t family = reg - 2;  // $x2, $x3, $x4
  if (g_cfg_traces[family] >= kCfgTraceCap) return;
  g_cfg_traces[family]++;
  const unsigned port = (channel << 4) | reg;  // low byte of $43xR
  if (reg == 2)
    std::fprintf(stderr, "[DMA_CFG] ch%u $43%01X(aAdr_lo)=$%02X -> aAdr=$%04X\n", channel, port, value, c.a_address);
  else if (reg == 3)
    std::fprintf(stderr, "[DMA_CFG] ch%u $43%01X(aAdr_hi)=$%02X -> aAdr=$%04X\n", channel, port, value, c.a_address);
  else
    std::fprintf(stderr, "[DMA_CFG] ch%u $43%01X(bank)=$%02X (was $%02X) src=$%02X:%04X\n", channel, port, value,
                 old_bank, c.a_bank, c.a_address);
}

// Bytes of no meaning: zeros on save, skipped on load.
void stream_reserved(SaveStream* s, uint64_t n) {
  uint8_t scratch[8] = {};
  stream_bytes(s, scratch, n);
}

// One channel record: 26 bytes.
void channel_serialize(DmaChannel* c, SaveStream* s) {
  stream_field(s, &c->b_address);
  stream_reserved(s, 1);
  stream_field(s, &c->a_address);
  stream_field(s, &c->a_bank);
  stream_reserved(s, 1);
  stream_field(s, &c->size);
  stream_field(s, &c->indirect_bank);
  stream_reserved(s, 1);
  stream_field(s, &c->table_address);
  stream_field(s, &c->line_counter);
  stream_field(s, &c->spare_register);
  stream_field(s, &c->dma_enabled);
  stream_field(s, &c->hdma_enabled);
  stream_field(s, &c->mode);
  stream_field(s, &c->fixed);
  stream_field(s, &c->decrement);
  stream_field(s, &c->indirect);
  stream_field(s, &c->from_b);
  stream_field(s, &c->dmap_bit5);
  stream_field(s, &c->hdma_do_transfer);
  stream_field(s, &c->hdma_terminated);
  stream_field(s, &c->unit_index);
  stream_reserved(s, 1);
}

// A loaded block may hold any byte anywhere: the pattern and its position
// index tables, the countdown bounds the step loop, and the flags are bits.
void sanitize_loaded(Dma* dma) {
  for (DmaChannel& c : dma->channels) {
    c.mode &= 7;
    c.unit_index &= 3;
    c.dma_enabled = c.dma_enabled != 0;
    c.hdma_enabled = c.hdma_enabled != 0;
    c.fixed &= 1;
    c.decrement &= 1;
    c.indirect &= 1;
    c.from_b &= 1;
    c.dmap_bit5 &= 1;
    c.hdma_do_transfer = c.hdma_do_transfer != 0;
    c.hdma_terminated = c.hdma_terminated != 0;
  }
  if (dma->dma_countdown > kCountdownMax) dma->dma_countdown = kCountdownMax;
  dma->dma_active = dma->dma_active != 0;
}

// HDMA moves one unit of the channel's pattern, always A bus to B bus.
void hdma_transfer_unit(Dma* dma, uint32_t ch) {
  DmaChannel& c = dma->channels[ch];
  const uint8_t mode = c.mode & 7;
  ppu_source_tag = PPU_SOURCE_HDMA;
  for (uint32_t j = 0; j < kHdmaUnitBytes[mode]; ++j) {
    const uint8_t b = uint8_t(c.b_address + kPatternOffsets[mode][j]);
    if (c.indirect)
      dma_transfer_byte(dma, c.size++, c.indirect_bank, b, false, ch);
    else
      dma_transfer_byte(dma, c.table_address++, c.a_bank, b, false, ch);
  }
  ppu_source_tag = PPU_SOURCE_CPU;
}

// The A-bus side of a transfer cannot reach the B bus ($2100-$21FF) or the
// DMA registers ($420B, $420C, $4300-$437F) of the system banks: there it
// reads 0 and writes nothing. A transfer or an HDMA table aimed there can
// never start, re-arm or rewrite a DMA from inside one.
inline bool a_bus_unreachable(uint32_t address) {
  if (address & 0x400000) return false;
  const uint16_t a = uint16_t(address);
  return (a & 0xFF00) == 0x2100 || a == 0x420B || a == 0x420C || (a >= 0x4300 && a <= 0x437F);
}

uint8_t a_bus_read(Snes* snes, uint32_t address) { return a_bus_unreachable(address) ? 0 : snes_read(snes, address); }

void a_bus_write(Snes* snes, uint32_t address, uint8_t value) {
  if (!a_bus_unreachable(address)) snes_write(snes, address, value);
}

// Restart a channel's table from its start address.
void hdma_restart(Dma* dma, uint32_t ch) {
  DmaChannel& c = dma->channels[ch];
  dma->hdma_pending &= uint8_t(~(1u << ch));
  c.table_address = c.a_address;
  dma_hdma_fetch_entry(dma, ch);
  c.unit_index = 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Registers $43x0-$43xF.

uint8_t dma_read_register(Dma* dma, uint16_t address) {
  const DmaChannel& c = dma->channels[(address >> 4) & 7];
  switch (address & 0xF) {
    case 0x0:
      return uint8_t(c.from_b << 7 | c.indirect << 6 | c.dmap_bit5 << 5 | c.decrement << 4 | c.fixed << 3 |
                     (c.mode & 7));
    case 0x1:
      return c.b_address;
    case 0x2:
      return uint8_t(c.a_address);
    case 0x3:
      return uint8_t(c.a_address >> 8);
    case 0x4:
      return c.a_bank;
    case 0x5:
      return uint8_t(c.size);
    case 0x6:
      return uint8_t(c.size >> 8);
    case 0x7:
      return c.indirect_bank;
    case 0x8:
      return uint8_t(c.table_address);
    case 0x9:
      return uint8_t(c.table_address >> 8);
    case 0xA:
      return c.line_counter;
    case 0xB:
    case 0xF:
      return c.spare_register;
    default:  // $43xC-$43xE
      return 0;
  }
}

void dma_write_register(Dma* dma, uint16_t address, uint8_t value) {
  const uint32_t ch = (address >> 4) & 7;
  const uint32_t reg = address & 0xF;
  DmaChannel& c = dma->channels[ch];
  const uint8_t old_bank = c.a_bank;
  switch (reg) {
    case 0x0:
      c.mode = value & 7;
      c.fixed = (value >> 3) & 1;
      c.decrement = (value >> 4) & 1;
      c.dmap_bit5 = (value >> 5) & 1;
      c.indirect = (value >> 6) & 1;
      c.from_b = value >> 7;
      break;
    case 0x1:
      c.b_address = value;
      break;
    case 0x2:
      c.a_address = uint16_t((c.a_address & 0xFF00) | value);
      break;
    case 0x3:
      c.a_address = uint16_t((c.a_address & 0x00FF) | (value << 8));
      break;
    case 0x4:
      c.a_bank = value;
      break;
    case 0x5:
      c.size = uint16_t((c.size & 0xFF00) | value);
      break;
    case 0x6:
      c.size = uint16_t((c.size & 0x00FF) | (value << 8));
      break;
    case 0x7:
      c.indirect_bank = value;
      break;
    case 0x8:
      c.table_address = uint16_t((c.table_address & 0xFF00) | value);
      break;
    case 0x9:
      c.table_address = uint16_t((c.table_address & 0x00FF) | (value << 8));
      break;
    case 0xA:
      c.line_counter = value;
      break;
    case 0xB:
    case 0xF:
      c.spare_register = value;
      break;
    default:  // $43xC-$43xE hold nothing
      break;
  }
  if (reg >= 2 && reg <= 4 && dma_debug_enabled()) trace_address_write(ch, reg, value, c, old_bank);
}

// ---------------------------------------------------------------------------
// General DMA ($420B) and HDMA enable ($420C).

void dma_enable_channels(Dma* dma, uint8_t mask, bool hdma) {
  if (hdma) {
    for (uint32_t ch = 0; ch < 8; ++ch) {
      DmaChannel& c = dma->channels[ch];
      const uint8_t bit = uint8_t(1u << ch);
      if (mask & bit) {
        // Enabled mid-frame: the table starts at the next HDMA line.
        if (!c.hdma_enabled) dma->hdma_pending |= bit;
      } else {
        dma->hdma_pending &= uint8_t(~bit);
      }
      c.hdma_enabled = (mask & bit) ? 1 : 0;
    }
    return;
  }

  warn_source_not_rom(dma, mask);
  for (uint32_t ch = 0; ch < 8; ++ch) dma->channels[ch].dma_enabled = (mask >> ch) & 1;
  dma->dma_active = mask != 0;
  if (!mask) return;
  dma->dma_countdown += kCountdownArm;

  Snes* snes = dma->snes;
  if (!snes) return;
  Sdd1* sdd1 = armed_sdd1(dma);
  if (sdd1) {
    for (uint32_t ch = 0; ch < 8; ++ch)
      if (mask & (1u << ch)) trace_sdd1_arming(ch, dma->channels[ch], sdd1);
    // Compressed sources live in banks $C0-$FF; the S-DD1 decodes them as the
    // channel reads.
    for (uint32_t ch = 0; ch < 8; ++ch) {
      const DmaChannel& c = dma->channels[ch];
      if ((mask & (1u << ch)) && !c.from_b && c.a_bank >= 0xC0)
        sdd1_arm_channel(sdd1, ch, uint32_t(c.a_bank) << 16 | c.a_address, c.size);
    }
  }
  const Ppu* ppu = snes->ppu;
  if (!ppu) return;
  for (uint32_t ch = 0; ch < 8; ++ch) {
    if (!(mask & (1u << ch))) continue;
    const DmaChannel& c = dma->channels[ch];
    if ((c.b_address == 0x18 || c.b_address == 0x19) && snes_vram_dma_hook)
      snes_vram_dma_hook(c.a_bank, c.a_address, ppu->vram_address, c.size);
    trace_video_channel(ch, c, ppu);
  }
}

namespace {

// One byte of the lowest armed channel, or the end of the burst when none is
// left. Kept apart from the idle steps, which are three of every four calls.
void step_channel(Dma* dma) {
  uint32_t ch = 0;
  while (ch < 8 && !dma->channels[ch].dma_enabled) ++ch;
  if (ch == 8) {
    dma->dma_active = 0;
    return;
  }
  DmaChannel& c = dma->channels[ch];
  const uint8_t unit = c.unit_index & 3;
  ppu_source_tag = PPU_SOURCE_DMA;
  dma_transfer_byte(dma, c.a_address, c.a_bank, uint8_t(c.b_address + kPatternOffsets[c.mode & 7][unit]),
                    c.from_b, ch);
  ppu_source_tag = PPU_SOURCE_CPU;
  c.unit_index = (unit + 1) & 3;
  dma->dma_countdown += kCountdownByte;
  if (!c.fixed) c.a_address = uint16_t(c.decrement ? c.a_address - 1 : c.a_address + 1);  // bank stays
  if (--c.size == 0) {
    c.unit_index = 0;
    c.dma_enabled = 0;
    dma->dma_countdown += kCountdownChannelEnd;
  }
}

// A channel whose bytes all go the plain way: A bus to B bus, no S-DD1
// decompression, no byte traces. Nothing a byte does can change that before
// the channel ends (the B bus reaches no DMA or S-DD1 register).
bool plain_channel(Dma* dma, uint32_t ch) {
  if (dma->channels[ch].from_b || dma_debug_enabled()) return false;
  const Sdd1* sdd1 = armed_sdd1(dma);
  return !sdd1 || !sdd1_channel_armed(sdd1, ch);
}

// All of a plain channel's bytes, as that many step_channel calls move them
// (the countdown between them is 0 in a whole burst): work RAM is read in
// place, everything else through the A bus.
void run_plain_channel(Dma* dma, uint32_t ch) {
  DmaChannel& c = dma->channels[ch];
  Snes* snes = dma->snes;
  const uint8_t* offsets = kPatternOffsets[c.mode & 7];
  const uint8_t bank = c.a_bank;
  uint8_t* wram = snes ? snes->wram : nullptr;
  const bool wram_bank = (bank & 0xFE) == 0x7E, system_bank = !(bank & 0x40);
  const int step = c.fixed ? 0 : c.decrement ? -1 : 1;
  do {
    const uint8_t unit = c.unit_index & 3;
    const uint16_t a = c.a_address;
    ppu_source_tag = PPU_SOURCE_DMA;
    uint8_t value;
    if (wram_bank)
      value = wram[uint32_t(bank & 1) << 16 | a];
    else if (system_bank && a < 0x2000)
      value = wram[a];
    else
      value = a_bus_read(snes, uint32_t(bank) << 16 | a);
    snes_write_bbus(snes, uint8_t(c.b_address + offsets[unit]), value);
    ppu_source_tag = PPU_SOURCE_CPU;
    c.unit_index = (unit + 1) & 3;
    c.a_address = uint16_t(a + step);
  } while (--c.size != 0);
  c.unit_index = 0;
  c.dma_enabled = 0;
  dma->dma_countdown = kCountdownByte + kCountdownChannelEnd;
}

}  // namespace

bool dma_step_general(Dma* dma) {
  if (!dma->dma_active) return false;
  if (dma->dma_countdown) {
    // Saturating: an odd count must not wrap into four billion idle steps.
    dma->dma_countdown = dma->dma_countdown > kCountdownIdleStep ? dma->dma_countdown - kCountdownIdleStep : 0;
    return true;
  }
  step_channel(dma);
  return true;
}

void dma_run_general(Dma* dma) {
  // An idle step only counts the countdown down (by 2, to 0), and every
  // byte waits for it to reach 0: skipping to 0 moves the same bytes.
  while (dma->dma_active) {
    dma->dma_countdown = 0;
    uint32_t ch = 0;
    while (ch < 8 && !dma->channels[ch].dma_enabled) ++ch;
    if (ch < 8 && plain_channel(dma, ch))
      run_plain_channel(dma, ch);
    else
      step_channel(dma);
  }
}

void dma_transfer_byte(Dma* dma, uint16_t a_address, uint8_t a_bank, uint8_t b_address, bool from_b,
                       uint32_t channel) {
  Snes* snes = dma->snes;
  const uint32_t full = uint32_t(a_bank) << 16 | a_address;
  if (from_b) {
    a_bus_write(snes, full, snes_read_bbus(snes, b_address));
    return;
  }
  uint8_t value;
  Sdd1* sdd1 = armed_sdd1(dma);
  if (sdd1 && sdd1_channel_armed(sdd1, channel)) {
    value = sdd1_dma_read(sdd1, channel, a_bank, b_address);
    if (dma_debug_enabled() && g_sdd1_byte_traces < kByteTraceCap) {
      g_sdd1_byte_traces++;
      std::fprintf(stderr, "[SDD1_DMA] ch%u bAdr=$%02X val=$%02X\n", channel, b_address, value);
    }
  } else {
    value = a_bus_read(snes, full);
  }
  if ((b_address == 0x21 || b_address == 0x22) && dma_debug_enabled() && g_cgram_byte_traces < kByteTraceCap) {
    g_cgram_byte_traces++;
    std::fprintf(stderr, "[DMA_CGRAM] ch%u bAdr=$%02X val=$%02X src=%02X:%04X fullAddr=%06X\n", channel, b_address,
                 value, a_bank, a_address, full);
  }
  snes_write_bbus(snes, b_address, value);
}

// ---------------------------------------------------------------------------
// HDMA.

namespace {

// Bus time HDMA takes from the CPU, in master cycles, once the DMA unit has
// the bus and its clock has ticked: the frame's start and each line with a
// channel at work pay a set-up of 10; every channel at work reads the table
// byte at its position on every line (the next entry's line counter, which
// it keeps on the entry's last line), its first line counter at the frame's
// start; every byte moved pays its own, and so does an indirect entry's
// address. With the waits for the unit's clock and for the CPU's next cycle
// (runtime/interp_bridge.cpp) the CPU loses about 18 cycles a line on
// average beside the channels' and the bytes' 8 each.
constexpr uint32_t kHdmaOverhead = 10;
constexpr uint32_t kHdmaCounterRead = 8;
constexpr uint32_t kHdmaByte = 8;
constexpr uint32_t kHdmaIndirectRead = 16;

// The table reads of the entry just fetched beyond its line counter: an
// indirect entry's address. An indirect channel spends the time of those
// reads after the table's end byte too: of one byte, or of both while a
// later channel is still at work this frame (the table position stays on
// the end byte's next).
uint32_t indirect_cycles(const Dma* dma, uint32_t ch) {
  const DmaChannel& c = dma->channels[ch];
  if (!c.indirect) return 0;
  if (!c.hdma_terminated) return kHdmaIndirectRead;
  bool later = false;
  for (uint32_t k = ch + 1; k < 8 && !later; ++k) {
    const DmaChannel& n = dma->channels[k];
    later = n.hdma_enabled && (!n.hdma_terminated || (dma->hdma_pending >> k & 1));
  }
  return later ? kHdmaIndirectRead : kHdmaIndirectRead / 2;
}

// One HDMA line; kTransfer false walks the tables (reads, pointers and
// counters) without moving the bytes.
template <bool kTransfer>
uint32_t hdma_line(Dma* dma) {
  uint32_t cycles = 0;
  for (uint32_t ch = 0; ch < 8; ++ch) {
    DmaChannel& c = dma->channels[ch];
    if (!c.hdma_enabled) continue;
    if (dma->hdma_pending & (1u << ch)) {
      hdma_restart(dma, ch);  // a fresh table moves nothing on its first line
      cycles += kHdmaCounterRead + indirect_cycles(dma, ch);
      continue;
    }
    if (c.hdma_terminated) continue;
    cycles += kHdmaCounterRead;
    if (c.hdma_do_transfer) {
      const uint32_t bytes = kHdmaUnitBytes[c.mode & 7];
      if (kTransfer)
        hdma_transfer_unit(dma, ch);
      else if (c.indirect)
        c.size = uint16_t(c.size + bytes);
      else
        c.table_address = uint16_t(c.table_address + bytes);
      cycles += kHdmaByte * bytes;
    }
    // Bit 7 of the count repeats the transfer on every line of the entry;
    // without it only the entry's first line transfers.
    c.line_counter--;
    c.hdma_do_transfer = c.line_counter >> 7;
    if (!(c.line_counter & 0x7F)) {
      dma_hdma_fetch_entry(dma, ch);
      cycles += indirect_cycles(dma, ch);
    }
  }
  return cycles ? cycles + kHdmaOverhead : 0;
}

}  // namespace

uint32_t dma_hdma_init_frame(Dma* dma) {
  uint32_t cycles = 0;
  // Every enabled channel is at work from here until its table ends.
  // No value the reference recorded needs this (no fixture starts an indirect table with its end byte).
  for (DmaChannel& c : dma->channels)
    if (c.hdma_enabled) c.hdma_terminated = 0;
  for (uint32_t ch = 0; ch < 8; ++ch) {
    if (!dma->channels[ch].hdma_enabled) continue;
    hdma_restart(dma, ch);
    cycles += kHdmaCounterRead + indirect_cycles(dma, ch);
  }
  return cycles ? cycles + kHdmaOverhead : 0;
}

void dma_hdma_fetch_entry(Dma* dma, uint32_t ch) {
  DmaChannel& c = dma->channels[ch & 7];
  Snes* snes = dma->snes;
  const uint32_t bank = uint32_t(c.a_bank) << 16;
  const uint8_t count = a_bus_read(snes, bank | c.table_address++);
  c.line_counter = count;
  c.hdma_terminated = count == 0;
  if (c.indirect && count) {
    const uint8_t lo = a_bus_read(snes, bank | c.table_address++);
    const uint8_t hi = a_bus_read(snes, bank | c.table_address++);
    c.size = uint16_t(lo | hi << 8);  // the indirect data address
  }
  c.hdma_do_transfer = !c.hdma_terminated;
}

uint32_t dma_hdma_run_line(Dma* dma) { return hdma_line<true>(dma); }

uint32_t dma_hdma_walk_line(Dma* dma) { return hdma_line<false>(dma); }

uint8_t dma_hdma_pending_mask(const Dma* dma) { return dma ? dma->hdma_pending : 0; }

void dma_set_hdma_pending_mask(Dma* dma, uint8_t mask) {
  if (dma) dma->hdma_pending = mask;
}

// ---------------------------------------------------------------------------
// Reset, state and switches.

void dma_reset(Dma* dma) {
  for (DmaChannel& c : dma->channels) {
    c.b_address = 0xFF;
    c.a_address = 0xFFFF;
    c.a_bank = 0xFF;
    c.size = 0xFFFF;
    c.indirect_bank = 0xFF;
    c.table_address = 0xFFFF;
    c.line_counter = 0xFF;
    c.spare_register = 0xFF;
    c.dma_enabled = 0;
    c.hdma_enabled = 0;
    c.mode = 7;
    c.fixed = 1;
    c.decrement = 1;
    c.indirect = 1;
    c.from_b = 1;
    c.dmap_bit5 = 1;
    c.hdma_do_transfer = 0;
    c.hdma_terminated = 0;
    c.unit_index = 0;
  }
  dma->hdma_pending = 0;
  dma->dma_countdown = 0;
  dma->dma_active = 0;
}

bool dma_old_layout_ahead(SaveStream* s) {
  if (s->writing || !s->peek) return false;
  uint8_t marker[8];
  if (!s->peek(s, kOldBlockBytes, marker, sizeof marker)) return false;
  const uint32_t length = uint32_t(marker[4]) | uint32_t(marker[5]) << 8 | uint32_t(marker[6]) << 16 |
                          uint32_t(marker[7]) << 24;
  return std::memcmp(marker, "PPU0", 4) == 0 && length == kPpuBlockLength;
}

void dma_serialize(Dma* dma, SaveStream* s) {
  const bool old_layout = dma_old_layout_ahead(s);
  for (DmaChannel& c : dma->channels) channel_serialize(&c, s);
  if (!old_layout) stream_reserved(s, 2);
  stream_field(s, &dma->dma_countdown);
  stream_field(s, &dma->dma_active);
  stream_reserved(s, old_layout ? 3 : 7);
  if (save_stream_loading(s)) sanitize_loaded(dma);
}

bool dma_debug_enabled(void) {
  static const bool on = std::getenv("CORVELQUIN_DMA_DEBUG") != nullptr;
  return on;
}

static_assert(8 * 26 + 2 + 4 + 1 + 7 == kBlockBytes, "the DMA block is 222 bytes");
static_assert(8 * 26 + 4 + 1 + 3 == kOldBlockBytes, "the older DMA block is 216 bytes");
