// The SA-1 board as the SNES sees it: super-MMC ROM mapping, vector
// replacement, SFR, I-RAM and BW-RAM windows with their write protection,
// DMA, character conversion, the timer and the save block.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/core/chips/sa1/sa1_rig.h"
#include "tests/support/rom_builder.h"

namespace sa1_board_test {

namespace {

// ---- ROM through the super-MMC ----------------------------------------------

struct RomCase {
  // Becomes the suffix of each parameterised test's name, so it must stay a valid identifier.
  const char* name;
  // The bank and offset together form the SNES address that is read.
  uint8_t bank;
  uint16_t offset;
  uint16_t bank_register;  // $2220-$2223
  uint8_t value;
  uint32_t rom_offset;  // expected, before wrapping into the image
};

// Bit 7 of a bank register selects the register's own 1 MiB block; without it, banks $00-$1F,
// $20-$3F, $80-$9F and $A0-$BF fall in blocks 0 to 3. Example: $00:8000 with $2220 = $82 is block
// 2 plus LoROM offset 0, giving $200000, while $02 gives $000000. Banks $C0-$FF always take their
// register's block plus the low bank nibble times 64 KiB, so $D5:4321 with $2221 = 0 gives
// $054321.
const RomCase kRomCases[] = {
    {"cxb_unmapped_ignores_bank", 0x00, 0x8000, 0x2220, 0x02, 0x000000},
    {"cxb_mapped_bank2", 0x00, 0x8000, 0x2220, 0x82, 0x200000},
    {"cxb_mapped_keeps_low_20_bits", 0x1F, 0xFFFF, 0x2220, 0x83, 0x3FFFFF},
    {"dxb_group_1_linear", 0x20, 0x8000, 0x2221, 0x05, 0x100000},
    {"exb_group_2_linear", 0x80, 0x8123, 0x2222, 0x00, 0x200123},
    {"fxb_group_3_mapped", 0xBF, 0xFFFF, 0x2223, 0x81, 0x1FFFFF},
    {"c0_uses_cxb_register", 0xC0, 0x0000, 0x2220, 0x01, 0x100000},
    {"d5_uses_dxb_register", 0xD5, 0x4321, 0x2221, 0x00, 0x054321},
    {"ff_uses_fxb_register", 0xFF, 0xFFFF, 0x2223, 0x02, 0x2FFFFF},
};

class Sa1Rom : public testing::TestWithParam<RomCase> {};

// All four ROM entry points are checked against one offset, so the pointer fast path and the byte
// read cannot drift apart.
TEST_P(Sa1Rom, ReadPointerAndSnesReadAgreeOnTheMappedOffset) {
  const RomCase& c = GetParam();
  Sa1Board b(0x400000);
  // A patterned image makes each byte differ, so a wrong offset shows as a wrong value rather than
  // an equal zero.
  b.rom = RomBuilder(RomMapping::LoRom, 0x400000).fill_pattern().build();
  // The chip reads through its own pointer, so it has to follow the newly built image.
  b.sa1.rom = b.rom.data();
  b.write(c.bank_register, c.value);
  // The mask wraps the expected offset into the 4 MiB image.
  const uint32_t at = c.rom_offset & 0x3FFFFF;
  EXPECT_EQ(sa1_rom_pointer(&b.sa1, c.bank, c.offset), b.rom.data() + at);
  // $42 is the open-bus value, which would come back only if the address were treated as unmapped.
  EXPECT_EQ(sa1_read_rom(&b.sa1, c.bank, c.offset, 0x42), b.rom[at]);
  EXPECT_EQ(sa1_snes_read(&b.sa1, c.bank, c.offset, 0x42), b.rom[at]);
  EXPECT_EQ(sa1_snes_pointer(&b.sa1, c.bank, c.offset), b.rom.data() + at);
}

INSTANTIATE_TEST_SUITE_P(Mapping, Sa1Rom, testing::ValuesIn(kRomCases),
                         [](const testing::TestParamInfo<RomCase>& i) { return i.param.name; });

// After reset the four registers hold 0 to 3, so $C8:1234 is image offset $081234 and $D0:1234
// moves into block 1 at $101234: one linear 4 MiB run.
TEST(Sa1Rom, ResetBankRegistersMapBanksC0ToFfLinearly) {
  Sa1Board b(0x400000);
  for (uint32_t bank = 0xC0; bank <= 0xFF; bank += 0x08)
    EXPECT_EQ(sa1_rom_pointer(&b.sa1, uint8_t(bank), 0x1234), b.rom.data() + ((bank - 0xC0) << 16 | 0x1234));
}

TEST(Sa1Rom, OddSizedRomWrapsByModulo) {
  // A 3 MiB image leaves a ROM size that is not a power of two.
  Sa1Board b(0x300000);  // 3 MiB
  b.write(0x2223, 0x03);
  // $2223 = 3 puts $F0:0010 at block 3, which is $300010; modulo 3 MiB this gives $10, where a bit
  // mask would give the wrong byte.
  EXPECT_EQ(sa1_rom_pointer(&b.sa1, 0xF0, 0x0010), b.rom.data() + 0x000010);  // $300010 % 3 MiB
}

// These addresses fall outside ROM, I-RAM, BW-RAM and the SFR: the I/O page, bank $50, bank $7D,
// the low page of $80, $3800 just past the 2 KiB I-RAM window, and $3F:5FFF.
TEST(Sa1Rom, UnmappedAreasGiveTheOpenBusAndNoPointer) {
  Sa1Board b;
  for (auto [bank, offset] : {std::pair<uint8_t, uint16_t>{0x00, 0x4000}, {0x50, 0x0000}, {0x7D, 0x8000},
                              {0x80, 0x1000}, {0x00, 0x3800}, {0x3F, 0x5FFF}}) {
    SCOPED_TRACE(testing::Message() << std::hex << int(bank) << ":" << offset);
    // The read returns the caller's open-bus byte and also records it in the board's open_bus.
    EXPECT_EQ(sa1_snes_read(&b.sa1, bank, offset, 0x5C), 0x5C);
    EXPECT_EQ(b.sa1.open_bus, 0x5C);
    // A null pointer here means callers must use the byte read and not a cached pointer.
    EXPECT_EQ(sa1_snes_pointer(&b.sa1, bank, offset), nullptr);
  }
  // A board with no ROM at all answers a ROM read with the open-bus argument.
  Sa1Board empty(0);
  empty.sa1.rom = nullptr;
  EXPECT_EQ(sa1_read_rom(&empty.sa1, 0x00, 0x8000, 0x77), 0x77);
  EXPECT_EQ(sa1_rom_pointer(&empty.sa1, 0x00, 0x8000), nullptr);
}

// Every entry point takes a null record: reads give the open bus, the IRQ line is low, and the
// rest return without effect.
TEST(Sa1Rom, NullRecordReadsOpenBusAndDropsWrites) {
  EXPECT_EQ(sa1_snes_read(nullptr, 0x00, 0x8000, 0x3C), 0x3C);
  EXPECT_EQ(sa1_snes_pointer(nullptr, 0x00, 0x8000), nullptr);
  sa1_snes_write(nullptr, 0x00, 0x2200, 0);
  EXPECT_FALSE(sa1_irq_pending(nullptr));
  sa1_run_to(nullptr, 100);
  sa1_reset(nullptr);
  sa1_serialize(nullptr, nullptr);
}

TEST(Sa1Rom, SnesNmiAndIrqVectorsComeFromSnvAndSivWhenSwitched) {
  Sa1Board b;
  // Under LoROM, $00:FFEA is image offset $7FEA, so the plain vector bytes are told apart from the
  // replaced ones.
  b.rom[0x7FEA] = 0x11;  // $00:FFEA in the image
  b.rom[0x7FEE] = 0x22;
  b.sa1.regs[SA1_SNV] = 0x34;
  b.sa1.regs[SA1_SNV + 1] = 0x12;
  b.sa1.regs[SA1_SIV] = 0x78;
  b.sa1.regs[SA1_SIV + 1] = 0x56;
  EXPECT_EQ(sa1_snes_read(&b.sa1, 0x00, 0xFFEA, 0), 0x11);
  EXPECT_EQ(sa1_snes_read(&b.sa1, 0x00, 0xFFEE, 0), 0x22);
  b.sa1.regs[SA1_SCNT_NMI_VECTOR] = 1;
  // With the NMI switch on, $FFEA and $FFEB read SNV low then high, in both $00 and $80.
  EXPECT_EQ(sa1_snes_read(&b.sa1, 0x00, 0xFFEA, 0), 0x34);
  EXPECT_EQ(sa1_snes_read(&b.sa1, 0x80, 0xFFEB, 0), 0x12);
  // No pointer is given for a replaced vector, so a pointer cannot bypass the replacement.
  EXPECT_EQ(sa1_snes_pointer(&b.sa1, 0x00, 0xFFEA), nullptr);
  EXPECT_EQ(sa1_snes_read(&b.sa1, 0x00, 0xFFEE, 0), 0x22);  // IRQ switch still off
  b.sa1.regs[SA1_SCNT_IRQ_VECTOR] = 1;
  EXPECT_EQ(sa1_snes_read(&b.sa1, 0x80, 0xFFEE, 0), 0x78);
  EXPECT_EQ(sa1_snes_read(&b.sa1, 0x00, 0xFFEF, 0), 0x56);
  // Only banks $00 and $80 are replaced; $01:FFEA is LoROM offset $FFEA.
  EXPECT_EQ(sa1_snes_read(&b.sa1, 0x01, 0xFFEA, 0), b.rom[0xFFEA]);  // bank $01 is plain ROM
}

// ---- SNES-side registers ------------------------------------------------------

TEST(Sa1Registers, SfrShowsTheFlagsAndSicClearsThem) {
  Sa1Board b;
  uint8_t* r = b.sa1.regs;
  // The four SFR flags are the IRQ flag, the DMA flag and both vector switches.
  r[SA1_SFR_IRQ] = r[SA1_SFR_DMA] = r[SA1_SCNT_IRQ_VECTOR] = r[SA1_SCNT_NMI_VECTOR] = 1;
  r[SA1_SCNT_MESSAGE] = 0x0A;
  // $FA is those four flags in bits 7 to 4, with message $A in the low nibble.
  EXPECT_EQ(sa1_snes_read(&b.sa1, 0x00, 0x2300, 0), 0xFA);
  EXPECT_EQ(sa1_snes_read(&b.sa1, 0x80, 0x2301, 0x33), 0x33);  // only $2300 reads back
  // SIC bit 7 clears the IRQ flag ($FA becomes $7A), and bit 5 clears the DMA flag ($7A becomes
  // $5A); the other bits of SFR stay as they were.
  sa1_snes_write(&b.sa1, 0x00, 0x2202, 0x80);
  EXPECT_EQ(sa1_snes_read(&b.sa1, 0x00, 0x2300, 0), 0x7A);
  sa1_snes_write(&b.sa1, 0x00, 0x2202, 0x20);
  EXPECT_EQ(sa1_snes_read(&b.sa1, 0x00, 0x2300, 0), 0x5A);
}

TEST(Sa1Registers, CcntSetsPendingRequestsAndMessage) {
  Sa1Board b;
  // $97 sets bit 7 (IRQ), bit 4 (NMI) and message 7, and clears bit 5, the reset bit.
  b.write(0x2200, 0x97);  // IRQ, NMI, message 7, out of reset
  const uint8_t* r = b.sa1.regs;
  EXPECT_EQ(r[SA1_CCNT_IRQ], 1);
  EXPECT_EQ(r[SA1_CCNT_NMI], 1);
  EXPECT_EQ(r[SA1_CCNT_MESSAGE], 7);
  EXPECT_EQ(r[SA1_CCNT_RESET], 0);
  EXPECT_EQ(r[SA1_PENDING_IRQ], 1);
  EXPECT_EQ(r[SA1_PENDING_NMI], 1);
  // The pending latches are set by a 1 but are not cleared by a later 0, while the CCNT copies
  // follow each write; $40 sets only the wait bit.
  b.write(0x2200, 0x40);  // a later write keeps the pending requests
  EXPECT_EQ(r[SA1_PENDING_IRQ], 1);
  EXPECT_EQ(r[SA1_PENDING_NMI], 1);
  EXPECT_EQ(r[SA1_CCNT_WAIT], 1);
  EXPECT_EQ(r[SA1_CCNT_IRQ], 0);
}

struct IrqCase {
  uint8_t sie;  // $2201
  uint8_t sfr_irq, sfr_dma;
  bool pending;
};

TEST(Sa1Registers, IrqTowardTheSnesNeedsAnEnabledPendingSource) {
  // SIE bit 7 enables the IRQ flag and bit 5 the DMA flag. The line is raised only when an enabled
  // bit meets a set flag, so $A0 with both flags clear stays low.
  const IrqCase cases[] = {
      {0x00, 1, 1, false}, {0x80, 1, 0, true}, {0x80, 0, 1, false},
      {0x20, 0, 1, true},  {0x20, 1, 0, false}, {0xA0, 0, 0, false},
  };
  for (const IrqCase& c : cases) {
    Sa1Board b;
    b.write(0x2201, c.sie);
    b.sa1.regs[SA1_SFR_IRQ] = c.sfr_irq;
    b.sa1.regs[SA1_SFR_DMA] = c.sfr_dma;
    EXPECT_EQ(sa1_irq_pending(&b.sa1), c.pending) << "SIE $" << std::hex << int(c.sie);
  }
}

TEST(Sa1Registers, CdmaClampsDepthAndWidthCodes) {
  Sa1Board b;
  // The low two bits are the depth code and bits 2 to 4 the width code; 3 is clamped to 2 and 7 to
  // 5. $09 decodes to depth 1 and width 2.
  b.write(0x2231, 0x1F);  // depth 3, width 7
  EXPECT_EQ(b.sa1.regs[SA1_CDMA_DEPTH], 2);
  EXPECT_EQ(b.sa1.regs[SA1_CDMA_WIDTH], 5);
  EXPECT_EQ(b.sa1.regs[SA1_CDMA_END], 0);
  b.write(0x2231, 0x09);
  EXPECT_EQ(b.sa1.regs[SA1_CDMA_DEPTH], 1);
  EXPECT_EQ(b.sa1.regs[SA1_CDMA_WIDTH], 2);
}

TEST(Sa1Registers, ResetLeavesThePowerOnState) {
  Sa1Board b;
  b.sa1.regs[SA1_PENDING_NMI] = 1;
  b.sa1.iram[5] = 9;
  b.sa1.master_cursor = 1234;
  b.sa1.timer_h = 77;
  // Reset sets the chip's registers, I-RAM, scheduling cursor, timer and open bus back to fixed
  // values; it does not keep what was there.
  sa1_reset(&b.sa1);
  const uint8_t* r = b.sa1.regs;
  EXPECT_EQ(r[SA1_CCNT_RESET], 1);
  EXPECT_EQ(r[SA1_PENDING_NMI], 0);
  // The bank registers come back as 0 to 3, which gives the linear mapping tested above.
  EXPECT_EQ((std::vector<uint8_t>{r[SA1_CXB_BANK], r[SA1_CXB_BANK + 1], r[SA1_CXB_BANK + 2], r[SA1_CXB_BANK + 3]}),
            (std::vector<uint8_t>{0, 1, 2, 3}));
  // BWPA 15 protects the whole BW-RAM until a write enable is set.
  EXPECT_EQ(r[SA1_BWPA], 15);
  EXPECT_EQ(r[SA1_SIDE_VARLEN_WIDTH], 16);
  EXPECT_EQ(b.sa1.iram[5], 0);
  EXPECT_EQ(b.sa1.master_cursor, 0u);
  EXPECT_EQ(b.sa1.timer_h, 0u);
  EXPECT_EQ(b.sa1.open_bus, 0xFF);
}

// ---- I-RAM and BW-RAM windows -------------------------------------------------

TEST(Sa1Memory, IramWritesFollowTheSiwpPageBits) {
  Sa1Board b;
  // SIWP has one bit for each 256-byte page of the 2 KiB I-RAM; $05 opens pages 0 and 2 only.
  b.write(0x2229, 0x05);  // pages 0 and 2
  for (uint16_t page = 0; page < 8; ++page) {
    const uint16_t at = uint16_t(0x3000 + page * 0x100 + 0x42);
    sa1_snes_write(&b.sa1, 0x80, at, uint8_t(0xA0 + page));
    const bool enabled = page == 0 || page == 2;
    // A write to a closed page is dropped, and its byte stays 0.
    EXPECT_EQ(b.sa1.iram[at & 0x7FF], enabled ? 0xA0 + page : 0) << "page " << page;
    // Reads and pointers work on every page whatever the SIWP setting.
    EXPECT_EQ(sa1_snes_read(&b.sa1, 0x00, at, 0), b.sa1.iram[at & 0x7FF]);
    EXPECT_EQ(sa1_snes_pointer(&b.sa1, 0x00, at), b.sa1.iram + (at & 0x7FF));
  }
}

TEST(Sa1Memory, BwramIsProtectedAfterResetUntilSbwe) {
  Sa1Board b(0x10000, 0x40000);
  // After reset, with BWPA 15 and no SBWE, writes through both the $6000 window and banks $40-$4F
  // are dropped.
  for (auto [bank, offset] : {std::pair<uint8_t, uint16_t>{0x00, 0x6000}, {0x40, 0x0000}, {0x4F, 0xFFFF}}) {
    sa1_snes_write(&b.sa1, bank, offset, 0x99);
  }
  EXPECT_EQ(std::count(b.bwram.begin(), b.bwram.end(), 0x99), 0);
  // SBWE, bit 7 of $2226, lifts the protection; $43:2100 is BW-RAM offset $32100.
  b.write(0x2226, 0x80);
  sa1_snes_write(&b.sa1, 0x43, 0x2100, 0x99);
  EXPECT_EQ(b.bwram[0x32100], 0x99);
  EXPECT_EQ(sa1_snes_read(&b.sa1, 0x43, 0x2100, 0), 0x99);
}

struct ProtectCase {
  uint8_t bwpa;
  uint32_t offset;  // SNES bank $40-$4F offset
  bool sbwe, cbwe;
  bool written;
};

TEST(Sa1Memory, BwpaProtectsTheAreaBelow256ShiftedByIt) {
  // The protected area is the first 256 << BWPA bytes: BWPA 0 covers $000-$0FF and BWPA 4 covers
  // $000-$FFF. Either SBWE or CBWE lifts it.
  const ProtectCase cases[] = {
      {0, 0x00FF, false, false, false}, {0, 0x0100, false, false, true},  {4, 0x0FFF, false, false, false},
      {4, 0x1000, false, false, true},  {4, 0x0000, true, false, true},   {4, 0x0000, false, true, true},
      {0, 0x400FF, false, false, false},  // judged on the low 18 bits: $400FF is $000FF
  };
  for (const ProtectCase& c : cases) {
    Sa1Board b(0x10000, 0x80000);
    b.write(0x2228, c.bwpa);
    b.write(0x2226, c.sbwe ? 0x80 : 0);
    b.sa1.regs[SA1_CBWE] = c.cbwe;
    // The bank is $40 plus the offset's 64 KiB part, so $400FF is written through bank $44.
    sa1_snes_write(&b.sa1, uint8_t(0x40 + (c.offset >> 16)), uint16_t(c.offset), 0x5A);
    EXPECT_EQ(b.bwram[c.offset], c.written ? 0x5A : 0) << "BWPA " << int(c.bwpa) << " offset $" << std::hex << c.offset;
  }
}

TEST(Sa1Memory, BmapsSelectsTheBlockAtSnes6000) {
  // BMAPS picks the 8 KiB BW-RAM block shown at $6000-$7FFF.
  Sa1Board b(0x10000, 0x10000);
  b.write(0x2226, 0x80);
  b.write(0x2224, 0x03);
  // Block 3 starts at $6000, so $00:6123 lands at BW-RAM $6123, and $BF:7FFF lands at its last
  // byte, $7FFF.
  sa1_snes_write(&b.sa1, 0x00, 0x6123, 0x66);
  EXPECT_EQ(b.bwram[0x6123], 0x66);
  EXPECT_EQ(sa1_snes_pointer(&b.sa1, 0xBF, 0x7FFF), b.bwram.data() + 0x7FFF);
  b.write(0x2224, 0x09);  // block 9 lies past 64 KiB and wraps to block 1
  // Block 9 starts at $12000, which modulo 64 KiB is $2000.
  EXPECT_EQ(sa1_snes_pointer(&b.sa1, 0x00, 0x6000), b.bwram.data() + 0x2000);
}

TEST(Sa1Memory, NoBwramReadsOpenBus) {
  // With a zero-size BW-RAM a write goes nowhere, even when SBWE is set.
  Sa1Board b(0x10000, 0);
  b.write(0x2226, 0x80);
  sa1_snes_write(&b.sa1, 0x40, 0x0000, 1);
  EXPECT_EQ(sa1_snes_read(&b.sa1, 0x40, 0x0000, 0xE1), 0xE1);
  EXPECT_EQ(sa1_snes_pointer(&b.sa1, 0x40, 0x0000), nullptr);
}

// ---- DMA -----------------------------------------------------------------------

struct DmaCase {
  const char* name;
  // Bit 7 enables the transfer, bits 0-1 choose the source (0 ROM, 1 BW-RAM, 2 I-RAM), and bit 2
  // sends it to BW-RAM in place of I-RAM.
  uint8_t dcnt;          // $2230 as the SA-1 writes it
  uint32_t source;       // SDA
  uint32_t destination;  // DDA
  uint32_t cost;         // extra SA-1 cycles for 16 bytes
};

// ROM to I-RAM costs one cycle per byte (16 in all); each other route costs two.
const DmaCase kDmaCases[] = {
    {"rom_to_iram", 0x80, 0x008100, 0x000200, 16},
    {"bwram_to_iram", 0x81, 0x000100, 0x000200, 32},
    {"iram_to_iram", 0x82, 0x000010, 0x000200, 32},
    {"rom_to_bwram", 0x84, 0x008100, 0x000300, 32},
    {"iram_to_bwram", 0x86, 0x000010, 0x000300, 32},
};

class Sa1Dma : public testing::TestWithParam<DmaCase> {};

TEST_P(Sa1Dma, CopiesSixteenBytesAndChargesPerByte) {
  const DmaCase& c = GetParam();
  Sa1Board b;
  for (int i = 0; i < 16; ++i) {
    // LoROM $00:8100 is image offset $0100. Each source gets its own byte run, so the copied bytes
    // show which source was read.
    b.rom[0x0100 + i] = uint8_t(0x10 + i);  // $00:8100
    b.bwram[0x0100 + i] = uint8_t(0x40 + i);
    b.sa1.iram[0x0010 + i] = uint8_t(0x70 + i);
  }
  // CBWE lifts the write protection left by reset, so a transfer to BW-RAM is not dropped.
  b.sa1.regs[SA1_CBWE] = 1;
  b.side_write(0x2230, c.dcnt);
  b.side_write(0x2238, 16);
  b.side_write(0x2239, 0);
  // SDA is three bytes at $2232-$2234, low byte first.
  for (int i = 0; i < 3; ++i) b.side_write(0x2232 + i, uint8_t(c.source >> (8 * i)));
  const bool to_bwram = c.dcnt & 0x04;
  b.side_write(0x2235, uint8_t(c.destination));
  b.side_write(0x2236, uint8_t(c.destination >> 8));
  EXPECT_EQ(b.sa1.extra_cycles, to_bwram ? 0u : c.cost);  // I-RAM transfers start on $2236
  b.side_write(0x2237, uint8_t(c.destination >> 16));
  EXPECT_EQ(b.sa1.extra_cycles, c.cost);  // BW-RAM transfers on $2237, nothing runs twice

  // The first byte expected follows from the source bits in DCNT.
  const uint8_t first = (c.dcnt & 3) == 0 ? 0x10 : (c.dcnt & 3) == 1 ? 0x40 : 0x70;
  for (int i = 0; i < 16; ++i) {
    const uint8_t got = to_bwram ? b.bwram[c.destination + i] : b.sa1.iram[c.destination + i];
    EXPECT_EQ(got, first + i) << "byte " << i;
  }
  const uint8_t* r = b.sa1.regs;
  // When the transfer ends, DTC has run down to zero, the DMA pending flag is set, and both
  // addresses have moved on by the 16 bytes.
  EXPECT_EQ(r[SA1_DTC] | r[SA1_DTC + 1], 0);
  EXPECT_EQ(r[SA1_PENDING_DMA], 1);
  EXPECT_EQ(uint32_t(r[SA1_SDA] | r[SA1_SDA + 1] << 8 | r[SA1_SDA + 2] << 16), c.source + 16);
  EXPECT_EQ(uint32_t(r[SA1_DDA] | r[SA1_DDA + 1] << 8 | r[SA1_DDA + 2] << 16), c.destination + 16);
}

INSTANTIATE_TEST_SUITE_P(Routes, Sa1Dma, testing::ValuesIn(kDmaCases),
                         [](const testing::TestParamInfo<DmaCase>& i) { return i.param.name; });

TEST(Sa1Dma, NothingRunsWhileDmaIsDisabled) {
  Sa1Board b;
  // Without bit 7, writing the destination starts nothing: no cycles are charged and no flag is
  // set.
  b.side_write(0x2230, 0x00);
  b.side_write(0x2238, 4);
  b.side_write(0x2236, 0x02);
  b.side_write(0x2237, 0x00);
  EXPECT_EQ(b.sa1.extra_cycles, 0u);
  EXPECT_EQ(b.sa1.regs[SA1_PENDING_DMA], 0);
}

TEST(Sa1Dma, BwramDestinationKeepsTheWriteProtection) {
  Sa1Board b;
  // With BWPA 15 and no enables, the byte is dropped, but the transfer still costs its 2 cycles.
  b.side_write(0x2230, 0x86);  // I-RAM to BW-RAM, protection on (BWPA 15, no enables)
  b.sa1.iram[0] = 0xAB;
  b.side_write(0x2238, 1);
  b.side_write(0x2235, 0x00);
  b.side_write(0x2236, 0x00);
  b.side_write(0x2237, 0x00);
  EXPECT_EQ(b.bwram[0], 0);
  EXPECT_EQ(b.sa1.extra_cycles, 2u);
}

TEST(Sa1Dma, ZeroCountMoves65536Bytes) {
  Sa1Board b;
  // DTC is 0 after reset, which counts as 65,536 bytes; ROM to I-RAM at one cycle a byte gives
  // 65,536 cycles.
  b.side_write(0x2230, 0x80);
  b.side_write(0x2236, 0x00);
  EXPECT_EQ(b.sa1.extra_cycles, 65536u);
}

// ---- character conversion ------------------------------------------------------

// Arms a conversion read by the SNES: source BW-RAM 0, buffer at I-RAM $100.
void arm_conversion(Sa1Board& b, uint8_t cdma) {
  // $B0 sets the enable bit and the conversion bits. The SNES then sets the CDMA mode, the BW-RAM
  // source 0 and the I-RAM buffer $0100, and the write to $2236 arms the conversion.
  b.side_write(0x2230, 0xB0);
  b.write(0x2231, cdma);
  b.write(0x2232, 0);
  b.write(0x2233, 0);
  b.write(0x2234, 0);
  b.write(0x2235, 0x00);
  b.write(0x2236, 0x01);
}

TEST(Sa1CharConversion, TwoBppRowSplitsIntoPlanesWithPixelZeroInBit7) {
  Sa1Board b;
  // In 2 bpp, pixel 0 sits in the lowest two bits. Plane 0 is then pixels 0 and 2, giving $A0, and
  // plane 1 is pixels 0 and 1, giving $C0.
  b.bwram[0] = 0x1B;  // pixels 3, 2, 1, 0, 0, 0, 0, 0
  b.bwram[1] = 0x00;
  arm_conversion(b, 0x02);  // 2 bpp, one character per row
  EXPECT_EQ(b.sa1.char_conv_active, 1);
  EXPECT_EQ(b.sa1.regs[SA1_SFR_DMA], 1);
  // A SNES read from the BW-RAM window converts the row into the I-RAM buffer and answers from
  // that buffer.
  EXPECT_EQ(sa1_snes_read(&b.sa1, 0x40, 0x0000, 0), 0xA0);
  EXPECT_EQ(b.sa1.iram[0x100], 0xA0);
  EXPECT_EQ(b.sa1.iram[0x101], 0xC0);
  EXPECT_EQ(sa1_snes_read(&b.sa1, 0x40, 0x0001, 0), 0xC0);
  b.write(0x2231, 0x80);  // end: BW-RAM reads are plain again
  EXPECT_EQ(b.sa1.char_conv_active, 0);
  EXPECT_EQ(sa1_snes_read(&b.sa1, 0x40, 0x0000, 0), 0x1B);
}

TEST(Sa1CharConversion, EightBppPlanesLandInPairs) {
  Sa1Board b;
  // Each of the eight pixels sets a single bit, so plane p holds only pixel p, in bit 7 - p.
  for (int x = 0; x < 8; ++x) b.bwram[x] = uint8_t(1 << x);  // pixel x has only bit x set
  arm_conversion(b, 0x00);
  (void)sa1_snes_read(&b.sa1, 0x40, 0x0000, 0);
  // Planes 0 and 1 fill bytes 0 and 1 of the buffer, and each later pair moves on 16 bytes: plane
  // 5 lands at $100 + 2 x 16 + 1.
  for (int p = 0; p < 8; ++p)
    EXPECT_EQ(b.sa1.iram[0x100 + (p >> 1) * 16 + (p & 1)], 0x80 >> p) << "plane " << p;
}

TEST(Sa1CharConversion, CharacterNumberWalksAlongThenDownTheBitmap) {
  // 2 bpp, 4 characters per bitmap row (8 bytes a row). Character 1 starts
  // 2 bytes into the bitmap; character 4 starts 8 rows down.
  Sa1Board b;
  // With 4 characters per row and 2 bytes per character row, a bitmap row is 8 bytes long, so
  // character 1 starts at byte 2 and character 4 starts 8 rows down, at byte 64.
  b.bwram[2] = 0x03;          // character 1, row 0: pixel 0 = 3
  b.bwram[8 * 8 + 1] = 0xC0;  // character 4, row 0: pixel 7 = 3
  arm_conversion(b, 0x0A);
  // A 2 bpp character takes 16 bytes, so the read at 16 x 1 asks for character 1; pixel 0 = 3 sets
  // bit 7 in both planes.
  EXPECT_EQ(sa1_snes_read(&b.sa1, 0x40, 16 * 1, 0), 0x80);
  EXPECT_EQ(b.sa1.iram[0x101], 0x80);
  // $C0 in the second byte is pixel 7 = 3, which becomes bit 0 of each plane; the buffer is
  // written over for the new character.
  EXPECT_EQ(sa1_snes_read(&b.sa1, 0x40, 16 * 4, 0), 0x01);
  EXPECT_EQ(b.sa1.iram[0x101], 0x01);
  EXPECT_EQ(sa1_snes_read(&b.sa1, 0x40, 16 * 4 + 1, 0), 0x01);  // within a character nothing converts again
}

// ---- timer -----------------------------------------------------------------------

TEST(Sa1Timer, CountersWrapPerMode) {
  struct Case {
    uint8_t linear;
    uint32_t h;
    uint16_t v;
    uint32_t ticks;
    uint32_t h_after;
    uint16_t v_after;
  };
  const Case cases[] = {
      {0, 0, 0, 1364 * 2 + 5, 5, 2},      // H/V: 1364 master cycles a line
      {0, 1363, 261, 1, 0, 0},            // last line wraps to 0
      {1, 0, 0, 2048 * 3 + 7, 7, 3},      // linear: 2048 a line
      {1, 2047, 511, 1, 0, 0},            // V wraps after 511
      {0, 2000, 400, 1364 + 3, 2, 1},     // linear-mode values left in H/V mode wrap at the next tick
      {0, 5, 300, 1364 * 262, 5, 261},    // ... and V out of range wraps to 0 at its next line
  };
  for (const Case& c : cases) {
    Sa1Board b;
    b.sa1.regs[SA1_TMC_LINEAR] = c.linear;
    b.sa1.timer_h = c.h;
    b.sa1.timer_v = c.v;
    sa1_tick_hv(&b.sa1, c.ticks);
    EXPECT_EQ(b.sa1.timer_h, c.h_after) << "from " << c.h << "," << c.v << " + " << c.ticks;
    EXPECT_EQ(b.sa1.timer_v, c.v_after) << "from " << c.h << "," << c.v << " + " << c.ticks;
  }
}

struct TimerCase {
  const char* name;
  uint8_t tmc;           // $2210
  // In both modes the H match is counted in dots of 4 master cycles, so HCNT 10 falls at tick 40
  // of the line.
  uint16_t hcnt, vcnt;   // match position (dots) and line
  uint32_t before;       // ticks that must not match yet
};

const TimerCase kTimerCases[] = {
    {"h_match", 0x01, 10, 0, 39},                // H = 40 master cycles
    {"h_and_v_match", 0x03, 10, 2, 2 * 1364 + 39},
    {"v_match_alone", 0x02, 0, 3, 3 * 1364 - 1},  // H = 0 of line 3
    {"linear_h_and_v", 0x83, 5, 1, 2048 + 19},
};

class Sa1Timer : public testing::TestWithParam<TimerCase> {};

TEST_P(Sa1Timer, MatchRaisesTheTimerIrqOnItsTick) {
  const TimerCase& c = GetParam();
  // Splitting the same ticks into batches of 1, 7 or 1000 must give the same match tick, so a
  // batch cannot step over a match.
  for (uint32_t split : {1u, 7u, 1000u}) {  // however the ticks are grouped
    Sa1Board b;
    b.side_write(0x2210, c.tmc);
    b.side_write(0x2212, uint8_t(c.hcnt));
    b.side_write(0x2214, uint8_t(c.vcnt));
    for (uint32_t done = 0; done < c.before;) {
      const uint32_t n = std::min(split, c.before - done);
      sa1_tick_hv(&b.sa1, n);
      done += n;
    }
    EXPECT_EQ(b.sa1.regs[SA1_PENDING_TIMER], 0) << "split " << split;
    sa1_tick_hv(&b.sa1, 1);
    EXPECT_EQ(b.sa1.regs[SA1_PENDING_TIMER], 1) << "split " << split;
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, Sa1Timer, testing::ValuesIn(kTimerCases),
                         [](const testing::TestParamInfo<TimerCase>& i) { return i.param.name; });

TEST(Sa1Timer, NoMatchEnabledNeverRaises) {
  Sa1Board b;
  // Three whole frames of 262 lines of 1364 ticks pass with no match bits set in TMC.
  sa1_tick_hv(&b.sa1, 3 * 357368);
  EXPECT_EQ(b.sa1.regs[SA1_PENDING_TIMER], 0);
}

// ---- save block -------------------------------------------------------------------

std::vector<uint8_t> save_block(Sa1* s) {
  // The 16 spare bytes let an oversized write show up as a larger block, since the image is cut to
  // the stream's final position.
  std::vector<uint8_t> image(SA1_STATE_BYTES + 16);
  SaveStream out = save_stream_builder(image.data(), image.size(), 0);
  sa1_serialize(s, &out);
  image.resize(out.position);
  return image;
}

TEST(Sa1State, BlockIs2238BytesWithOrWithoutACpuRecord) {
  Sa1Board b;
  EXPECT_EQ(save_block(&b.sa1).size(), SA1_STATE_BYTES);
  // The block keeps its size without a CPU record, so the layout does not depend on one being
  // attached.
  b.sa1.cpu = nullptr;
  EXPECT_EQ(save_block(&b.sa1).size(), SA1_STATE_BYTES);
  SaveStream sizer = save_stream_sizer(0);
  sa1_serialize(&b.sa1, &sizer);
  EXPECT_EQ(sizer.position, SA1_STATE_BYTES);
}

TEST(Sa1State, RoundTripRestoresEveryField) {
  Sa1Board a;
  a.start(0x8000);
  // The loop keeps changing A and PC, so the CPU part of the block is not at its reset values.
  a.code({0x1A, 0x80, 0xFD});  // INC A; BRA -3
  a.steps(25);
  a.sa1.iram[0x7FF] = 0x31;
  a.sa1.regs[SA1_PENDING_TIMER] = 1;
  a.sa1.timer_v = 77;
  a.sa1.char_conv_active = 1;
  a.sa1.snes_access_address = 0x123456;
  const std::vector<uint8_t> image = save_block(&a.sa1);

  Sa1Board b;
  SaveStream in = save_stream_loader(image.data(), image.size(), 0);
  sa1_serialize(&b.sa1, &in);
  EXPECT_FALSE(in.failed);
  // Saving the loaded board again must give the same bytes, which covers every serialised field at
  // once.
  EXPECT_EQ(save_block(&b.sa1), image);
  EXPECT_EQ(b.cpu.a, a.cpu.a);
  EXPECT_EQ(b.cpu.pc, a.cpu.pc);
  EXPECT_EQ(b.sa1.master_cursor, a.sa1.master_cursor);
}

TEST(Sa1State, LoadClampsCodesThatIndexTables) {
  Sa1Board a;
  std::vector<uint8_t> image = save_block(&a.sa1);
  // The block starts with the CPU state, followed by the register block, the I-RAM and then the
  // remaining fields.
  uint8_t* regs = image.data() + kCpuStateBytes;
  regs[SA1_CDMA_DEPTH] = 0xFF;
  regs[SA1_CDMA_WIDTH] = 0x40;
  regs[SA1_CXB_BANK + 2] = 0xF9;
  regs[SA1_BWPA] = 0xE3;
  regs[SA1_BMAPS] = 0xFF;
  regs[SA1_DCNT_SOURCE] = 0x0E;
  const size_t timer_h_at = kCpuStateBytes + SA1_REGISTER_BLOCK_SIZE + SA1_IRAM_SIZE + 16;
  // This sets the top byte of timer_h, 16 bytes past the I-RAM.
  image[timer_h_at + 3] = 0x80;  // timer_h far out of range

  Sa1Board b;
  SaveStream in = save_stream_loader(image.data(), image.size(), 0);
  sa1_serialize(&b.sa1, &in);
  const uint8_t* r = b.sa1.regs;
  // Out-of-range codes are clamped as they load: depth $FF becomes 2, width $40 becomes 5, bank
  // $F9 becomes 1, BWPA $E3 becomes 3, BMAPS $FF becomes $1F and source $0E becomes 2.
  EXPECT_EQ(r[SA1_CDMA_DEPTH], 2);
  EXPECT_EQ(r[SA1_CDMA_WIDTH], 5);
  EXPECT_EQ(r[SA1_CXB_BANK + 2], 1);
  EXPECT_EQ(r[SA1_BWPA], 3);
  EXPECT_EQ(r[SA1_BMAPS], 0x1F);
  EXPECT_EQ(r[SA1_DCNT_SOURCE], 2);
  EXPECT_LT(b.sa1.timer_h, 2048u);

  // The clamped codes drive a conversion that stays inside its memories.
  b.sa1.char_conv_active = 1;
  (void)sa1_snes_read(&b.sa1, 0x40, 0x0000, 0);
  (void)sa1_snes_read(&b.sa1, 0x00, 0x8000, 0);
}

TEST(Sa1State, DryRunLeavesTheRecordAlone) {
  Sa1Board a;
  a.sa1.regs[SA1_CDMA_DEPTH] = 1;
  std::vector<uint8_t> image = save_block(&a.sa1);
  image[kCpuStateBytes + SA1_CDMA_DEPTH] = 0xFF;
  Sa1Board b;
  b.sa1.regs[SA1_CDMA_DEPTH] = 1;
  // A dry run reads through the whole block, so its position reaches the full length, but it
  // writes nothing into the record, so the loaded $FF never reaches it.
  SaveStream dry = save_stream_dry_run(image.data(), image.size(), 0);
  sa1_serialize(&b.sa1, &dry);
  EXPECT_EQ(dry.position, SA1_STATE_BYTES);
  EXPECT_EQ(b.sa1.regs[SA1_CDMA_DEPTH], 1);
}

}  // namespace

}  // namespace sa1_board_test
