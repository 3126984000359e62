/*
 * Maps the SA-1 CPU's address space onto the chip's record: every byte access goes to the 2 KiB
 * internal RAM window, the register blocks (writes at $2200-$22FF, reads at $2300-$23FF), BW-RAM
 * as bytes or as 2- or 4-bit bitmap pixels, the vector registers, or ROM. Register state lives in
 * the `regs` byte array, and multi-byte values are packed little-endian by the helpers below.
 * Writing the high byte of MB runs the arithmetic unit, and the variable-length reader pulls bits
 * from ROM at VDA/VBIT. sa1_bus_attach wires these handlers into a Cpu.
 */
#include "core/chips/sa1/bus.h"

#include "core/cpu/cpu.h"

namespace {

inline uint16_t reg16(const Sa1* s, int at) { return uint16_t(s->regs[at] | s->regs[at + 1] << 8); }
inline uint32_t reg24(const Sa1* s, int at) { return reg16(s, at) | uint32_t(s->regs[at + 2]) << 16; }
// Stores the low `bytes` bytes of v, low byte first, and drops the rest, so a 5-byte store keeps
// 40 bits.
inline void set_reg(Sa1* s, int at, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s->regs[at + i] = uint8_t(v >> (8 * i));
}

// Bit 6 clear means banks $00-$3F and $80-$BF.
inline bool system_bank(uint8_t bank) { return !(bank & 0x40); }

uint8_t* bwram_byte(Sa1* s, uint32_t offset) {
  if (!s->bwram || !s->bwram_size) return nullptr;
  const uint32_t size = s->bwram_size;
  // A power-of-two size wraps by mask, any other size by modulo: with 0x2000 bytes, offset 0x2005
  // lands on byte 5.
  return s->bwram + ((size & (size - 1)) == 0 ? offset & (size - 1) : offset % size);
}

// Bitmap view: pixel `index` of BW-RAM read as 4 or 2 bits per pixel, low
// bits first.
uint8_t* bitmap_byte(Sa1* s, uint32_t index, uint32_t* shift, uint8_t* mask) {
  // Any non-zero BBF selects 2 bits per pixel, four to a byte: pixel 6 is byte 1, shift 4. At 4
  // bits, pixel 6 is byte 3, shift 0.
  const bool two_bpp = s->regs[SA1_BUS_BBF];
  *shift = two_bpp ? (index & 3) * 2 : (index & 1) * 4;
  *mask = two_bpp ? 0x03 : 0x0F;
  return bwram_byte(s, two_bpp ? index >> 2 : index >> 1);
}

// -1, or the BW-RAM offset (bit 31 clear) or bitmap pixel index (bit 31 set)
// behind an SA-1 address.
constexpr uint32_t kBitmap = 0x80000000u;
// The result is 64-bit so that -1 stays apart from offsets tagged with bit 31. In system banks,
// $6000-$7FFF shows the 8 KiB block that BMAP picks: with bit 7 set it is a 7-bit block of bitmap
// pixels, otherwise a 5-bit block of bytes. For example, BMAP 0x03 and offset $6010 give offset
// 0x6010.
int64_t bwram_target(const Sa1* s, uint8_t bank, uint16_t offset) {
  if (system_bank(bank) && (offset & 0xE000) == 0x6000) {
    const uint8_t bmap = s->regs[SA1_BMAP];
    return bmap & 0x80 ? int64_t(kBitmap | uint32_t(bmap & 0x7F) << 13 | (offset & 0x1FFF))
                       : int64_t(uint32_t(bmap & 0x1F) << 13 | (offset & 0x1FFF));
  }
  if ((bank & 0xF0) == 0x40) return uint32_t(bank & 0x0F) << 16 | offset;
  if ((bank & 0xF0) == 0x60) return kBitmap | uint32_t(bank & 0x0F) << 16 | offset;
  return -1;
}

// $0000-$07FF and $3000-$37FF both reach the same 2 KiB, since callers mask the offset with 0x7FF.
inline bool iram_window(uint8_t bank, uint16_t offset) {
  return system_bank(bank) && (offset < 0x0800 || (offset >= 0x3000 && offset < 0x3800));
}

// ---- arithmetic unit ------------------------------------------------------

constexpr int64_t kMr40Max = (int64_t(1) << 39) - 1, kMr40Min = -(int64_t(1) << 39);

int64_t mr_signed(const Sa1* s) {
  uint64_t v = 0;
  for (int i = 4; i >= 0; --i) v = v << 8 | s->regs[SA1_BUS_MR + i];
  // The five MR bytes are read high byte first; shifting up 24 and back sign-extends from bit 39.
  return int64_t(v << 24) >> 24;  // sign-extend 40 bits
}

// Mode 0 is a signed 16x16 product. Mode 1 divides the signed MA by the unsigned MB. Modes 2 and 3
// add the product to the 40-bit MR and set OF on overflow; nothing here clears OF again.
void run_arithmetic(Sa1* s) {
  const int16_t ma = int16_t(reg16(s, SA1_BUS_MA));
  const uint16_t mb = reg16(s, SA1_BUS_MB);
  const int64_t product = int64_t(ma) * int16_t(mb);
  switch (s->regs[SA1_BUS_MCNT] & 3) {
    case 0:
      set_reg(s, SA1_BUS_MR, uint64_t(product), 5);
      break;
    case 1: {
      if (mb == 0) {  // no divisor: quotient and remainder read 0
        set_reg(s, SA1_BUS_MR, 0, 5);
        break;
      }
      int32_t remainder = ma % int32_t(mb);
      // With MA = -7 and MB = 2, -7 % 2 is -1 and becomes 1, so the quotient is (-7 - 1) / 2 = -4.
      if (remainder < 0) remainder += mb;  // the remainder is never negative
      const int32_t quotient = (ma - remainder) / int32_t(mb);
      set_reg(s, SA1_BUS_MR, uint64_t(uint16_t(quotient)) | uint64_t(uint16_t(remainder)) << 16, 5);
      break;
    }
    default: {
      const int64_t sum = mr_signed(s) + product;
      if (sum > kMr40Max || sum < kMr40Min) s->regs[SA1_BUS_OF] = 1;
      set_reg(s, SA1_BUS_MR, uint64_t(sum), 5);
      break;
    }
  }
}

// ---- variable-length bit reads ---------------------------------------------

uint32_t varlen_width(const Sa1* s) {
  const uint8_t w = s->regs[SA1_SIDE_VARLEN_WIDTH];
  // Widths 1-16 are used as they are; 0 or anything above 16 counts as 16.
  return w >= 1 && w <= 16 ? w : 16;
}

uint16_t varlen_data(Sa1* s) {
  // Three ROM bytes from VDA, wrapping at 24 bits, shifted right by VBIT (0-7), always cover the
  // next 16 bits.
  const uint32_t a = reg24(s, SA1_BUS_VDA);
  uint32_t v = 0;
  for (uint32_t i = 0; i < 3; ++i) {
    const uint32_t at = (a + i) & 0xFFFFFF;
    v |= uint32_t(sa1_read_rom(s, uint8_t(at >> 16), uint16_t(at), 0)) << (8 * i);
  }
  return uint16_t(v >> (s->regs[SA1_BUS_VBIT] & 7));
}

void varlen_advance(Sa1* s, uint32_t bits) {
  // VBIT 5 plus width 12 is 17, so VDA moves on 2 bytes and VBIT becomes 1.
  const uint32_t position = (s->regs[SA1_BUS_VBIT] & 7) + bits;
  set_reg(s, SA1_BUS_VDA, (reg24(s, SA1_BUS_VDA) + (position >> 3)) & 0xFFFFFF, 3);
  s->regs[SA1_BUS_VBIT] = uint8_t(position & 7);
}

// ---- registers ---------------------------------------------------------------

uint8_t read_register(Sa1* s, uint16_t address) {
  const uint8_t* r = s->regs;
  switch (address) {
    case 0x2301:  // CFR
      // Pending IRQ, timer, DMA and NMI flags sit in bits 7-4, and the message in the low nibble.
      return uint8_t(r[SA1_PENDING_IRQ] << 7 | r[SA1_PENDING_TIMER] << 6 | r[SA1_PENDING_DMA] << 5 |
                     r[SA1_PENDING_NMI] << 4 | (r[SA1_CCNT_MESSAGE] & 0x0F));
    case 0x2302:
      // timer_h counts in quarter dots, so the high byte is (timer_h >> 2) >> 8.
      return uint8_t(s->timer_h >> 2);  // HCR, in dots
    case 0x2303:
      return uint8_t(s->timer_h >> 10);
    case 0x2304:
      return uint8_t(s->timer_v);  // VCR
    case 0x2305:
      return uint8_t(s->timer_v >> 8);
    case 0x2306:
    case 0x2307:
    case 0x2308:
    case 0x2309:
    case 0x230A:
      return r[SA1_BUS_MR + (address - 0x2306)];
    case 0x230B:
      return uint8_t(r[SA1_BUS_OF] << 7);
    case 0x230C:
      return uint8_t(varlen_data(s));
    // Only the high-byte read moves the stream on in auto mode, so the low byte must be read
    // first.
    case 0x230D: {
      const uint8_t v = uint8_t(varlen_data(s) >> 8);
      if (r[SA1_BUS_VAUTO]) varlen_advance(s, varlen_width(s));
      return v;
    }
    default:
      return 0;
  }
}

void write_register(Sa1* s, uint16_t address, uint8_t v) {
  uint8_t* r = s->regs;
  switch (address) {
    case 0x2209:  // SCNT
      // Bit 7 can raise the SFR IRQ flag but never clears it.
      if (v & 0x80) r[SA1_SFR_IRQ] = 1;
      r[SA1_SCNT_IRQ_VECTOR] = (v >> 6) & 1;
      r[SA1_SCNT_NMI_VECTOR] = (v >> 4) & 1;
      r[SA1_SCNT_MESSAGE] = v & 0x0F;
      break;
    case 0x220A:  // CIE
      r[SA1_CIE_IRQ] = v >> 7;
      r[SA1_CIE_TIMER] = (v >> 6) & 1;
      r[SA1_CIE_DMA] = (v >> 5) & 1;
      r[SA1_CIE_NMI] = (v >> 4) & 1;
      break;
    case 0x220B:  // CIC
      if (v & 0x80) r[SA1_PENDING_IRQ] = 0;
      if (v & 0x40) r[SA1_PENDING_TIMER] = 0;
      if (v & 0x20) r[SA1_PENDING_DMA] = 0;
      if (v & 0x10) r[SA1_PENDING_NMI] = 0;
      break;
    case 0x220C:
    case 0x220D:
    case 0x220E:
    case 0x220F:  // SNV, SIV
      r[SA1_SNV + (address - 0x220C)] = v;
      break;
    case 0x2210:  // TMC
      r[SA1_TMC_LINEAR] = v >> 7;
      r[SA1_TMC_VEN] = (v >> 1) & 1;
      r[SA1_TMC_HEN] = v & 1;
      break;
    case 0x2211:  // CTR: restart the timer
      s->timer_h = 0;
      s->timer_v = 0;
      break;
    case 0x2212:
    case 0x2214:
      r[SA1_HCNT + (address - 0x2212)] = v;
      break;
    case 0x2213:
    case 0x2215:
      // The high bytes keep only bit 0.
      r[SA1_HCNT + (address - 0x2212)] = v & 1;  // 9-bit positions
      break;
    case 0x2225:
      r[SA1_BMAP] = v;
      break;
    case 0x2227:
      r[SA1_CBWE] = v >> 7;
      break;
    case 0x2230:  // DCNT
      r[SA1_DCNT_ENABLE] = v >> 7;
      r[SA1_DCNT_PRIORITY] = (v >> 6) & 1;
      r[SA1_DCNT_CHAR] = (v >> 5) & 1;
      r[SA1_DCNT_CHAR_SNES] = (v >> 4) & 1;
      r[SA1_DCNT_DEST] = (v >> 2) & 1;
      r[SA1_DCNT_SOURCE] = v & 3;
      break;
    case 0x2238:
    case 0x2239:
      r[SA1_DTC + (address - 0x2238)] = v;
      break;
    case 0x223F:
      r[SA1_BUS_BBF] = v >> 7;
      break;
    // Modes 2 and 3 zero MR and OF as they are chosen, so a sum starts from 0.
    case 0x2250:  // MCNT; choosing the cumulative sum clears it
      r[SA1_BUS_MCNT] = v & 3;
      if (v & 2) {
        set_reg(s, SA1_BUS_MR, 0, 5);
        r[SA1_BUS_OF] = 0;
      }
      break;
    case 0x2251:
    case 0x2252:
    case 0x2253:
      r[SA1_BUS_MA + (address - 0x2251)] = v;
      break;
    // This write starts the operation, so MCNT, MA and MB's low byte must be written before it.
    case 0x2254:
      r[SA1_BUS_MB + 1] = v;
      run_arithmetic(s);
      break;
    case 0x2258:  // VBD; in fixed mode each write moves on by the width
      r[SA1_SIDE_VARLEN_WIDTH] = (v & 0x0F) ? (v & 0x0F) : 16;
      r[SA1_BUS_VAUTO] = v >> 7;
      // With bit 7 clear the write itself advances by the width just stored, and reads then never
      // advance.
      if (!(v & 0x80)) varlen_advance(s, varlen_width(s));
      break;
    case 0x2259:
    case 0x225A:
      r[SA1_BUS_VDA + (address - 0x2259)] = v;
      break;
    case 0x225B:  // the top byte starts reading at bit 0
      r[SA1_BUS_VDA + 2] = v;
      r[SA1_BUS_VBIT] = 0;
      break;
    default:
      // $2231-$2237 go to the DMA unit; other unlisted addresses are ignored.
      if (address >= 0x2231 && address <= 0x2237) sa1_write_dma_register(s, address, v);
      break;
  }
}

// CNV, CIV and CRV answer the SA-1's own vector fetches.
int vector_register(uint8_t bank, uint16_t offset) {
  // Only banks $00 and $80, at $FFEA-$FFFF: NMI fetches use CNV, IRQ fetches CIV and reset CRV,
  // and the low address bit picks the byte. Any other address gives -1 and falls through to ROM.
  if ((bank & 0x7F) != 0 || offset < 0xFFEA) return -1;
  switch (offset & 0xFFFE) {
    case 0xFFEA:
    case 0xFFFA:
      return SA1_CNV + (offset & 1);
    case 0xFFEE:
    case 0xFFFE:
      return SA1_CIV + (offset & 1);
    case 0xFFFC:
      return SA1_CRV + (offset & 1);
    default:
      return -1;
  }
}

}  // namespace

// Checks go in this order: IRAM, registers, BW-RAM, vectors, ROM. Putting vectors before ROM lets
// the SA-1's own vectors override the ROM's at $FFEA-$FFFF; unmapped reads give 0.
uint8_t sa1_bus_read(void* ctx, uint32_t address) {
  Sa1* s = static_cast<Sa1*>(ctx);
  const uint8_t bank = uint8_t(address >> 16);
  const uint16_t offset = uint16_t(address);
  if (iram_window(bank, offset)) return s->iram[offset & 0x7FF];
  if (system_bank(bank) && offset >= 0x2300 && offset < 0x2400) return read_register(s, offset);
  const int64_t bw = bwram_target(s, bank, offset);
  if (bw >= 0) {
    if (!(bw & kBitmap)) {
      const uint8_t* p = bwram_byte(s, uint32_t(bw));
      return p ? *p : 0;
    }
    uint32_t shift;
    uint8_t mask;
    const uint8_t* p = bitmap_byte(s, uint32_t(bw) & ~kBitmap, &shift, &mask);
    // A bitmap read returns the pixel in the low bits, with the upper bits zero.
    return p ? uint8_t((*p >> shift) & mask) : 0;
  }
  const int vector = vector_register(bank, offset);
  if (vector >= 0) return s->regs[vector];
  if ((system_bank(bank) && offset >= 0x8000) || bank >= 0xC0) return sa1_read_rom(s, bank, offset, 0);
  return 0;
}

// Register writes go to $2200-$22FF, so the read-only $2300 block, ROM and vector writes are
// dropped.
void sa1_bus_write(void* ctx, uint32_t address, uint8_t value) {
  Sa1* s = static_cast<Sa1*>(ctx);
  const uint8_t bank = uint8_t(address >> 16);
  const uint16_t offset = uint16_t(address);
  if (iram_window(bank, offset)) {
    s->iram[offset & 0x7FF] = value;
    return;
  }
  if (system_bank(bank) && offset >= 0x2200 && offset < 0x2300) return write_register(s, offset, value);
  const int64_t bw = bwram_target(s, bank, offset);
  if (bw < 0) return;
  if (!(bw & kBitmap)) {
    if (uint8_t* p = bwram_byte(s, uint32_t(bw))) *p = value;
    return;
  }
  uint32_t shift;
  uint8_t mask;
  // Read-modify-write changes only the addressed pixel's bits and keeps its neighbours in the
  // byte.
  if (uint8_t* p = bitmap_byte(s, uint32_t(bw) & ~kBitmap, &shift, &mask))
    *p = uint8_t((*p & ~(mask << shift)) | (value & mask) << shift);
}

// Only the byte handlers are installed; the 16-bit hooks are set to null.
void sa1_bus_attach(Sa1* sa1, Cpu* cpu) {
  cpu->ctx = sa1;
  cpu->read8 = sa1_bus_read;
  cpu->write8 = sa1_bus_write;
  cpu->read16 = nullptr;
  cpu->write16 = nullptr;
  sa1->cpu = cpu;
}
