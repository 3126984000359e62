// The S-DD1 on a whole console: its registers, decompression through $420B
// DMA and through CPU reads of the snooped source address, and its save-state
// block, including what a load does to transfers in flight.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/save_stream.h"
#include "core/chips/sdd1/sdd1.h"
#include "tests/core/dma/dma_rig.h"
#include "tests/core/snes_state_tools.h"
#include "tests/support/sdd1_encoder.h"
#include "tests/support/test_console.h"

namespace sdd1_board_test {

namespace {

constexpr uint32_t kRomBytes = 0x200000;
// CPU reads decompress only at $8000-$FFFF of banks $C0-$FF.
constexpr uint32_t kStreamOffset = 0x158000;  // $D5:8000 once $4805 = 1
constexpr uint32_t kStreamAddress = 0xD58000;
constexpr uint32_t kWramTarget = 0x2000;

// 4bpp-like tiles: a few shapes on a flat background.
std::vector<uint8_t> tile_data(uint32_t length) {
  std::vector<uint8_t> v(length);
  // Builds the uncompressed block the encoder packs. Bytes alternate between $18 and $7E every 8
  // bytes, are inverted in bytes 16-31 of each 32, and have their low 2 bits flipped by (i/64)&3.
  // For example, i=16 gives $18^$FF = $E7, and i=64 gives $18^1 = $19.
  for (uint32_t i = 0; i < length; ++i)
    v[i] = uint8_t(((i / 2) % 8 < 4 ? 0x18 : 0x7E) ^ ((i & 16) ? 0xFF : 0) ^ ((i / 64) & 3));
  return v;
}

// Holds the plain data, its encoded stream and the console built over them; s points at the
// console's Snes inside the heap-held TestConsole.
struct Sdd1Board {
  std::vector<uint8_t> data;
  std::vector<uint8_t> stream;
  std::unique_ptr<TestConsole> tc;
  Snes* s = nullptr;

  explicit Sdd1Board(uint32_t length = 0x800, uint8_t header = SDD1_PLANES_4 | 0x10) : data(tile_data(length)) {
    stream = sdd1_encode(data, header);
    std::vector<uint8_t> rom(kRomBytes);
    // Fills the ROM with a pattern so that plain ROM reads differ from the decoded data; several
    // tests tell the two apart by this.
    for (uint32_t i = 0; i < kRomBytes; ++i) rom[i] = uint8_t(i ^ (i >> 8) ^ 0x5A);
    // The stream must fit between kStreamOffset and the 2 MiB end; a 64 KiB block of 2-plane data
    // is the largest used here.
    std::memcpy(&rom[kStreamOffset], stream.data(), stream.size());
    TestConsoleOptions o;
    o.cart_type = CART_SDD1;
    o.sram_size = 0x2000;
    tc = std::make_unique<TestConsole>(std::move(rom), o);
    s = &tc->snes;
    // Bank register 1 covers $D0-$DF, so $D5:8000 maps to 1 MiB + $058000 = $158000, which is
    // kStreamOffset.
    snes_write(s, 0x004805, 0x01);  // banks $D0-$DF: the second MiB
  }

  Sdd1* chip() { return tc->sdd1.get(); }

  // Channel `ch` moves `size` bytes from the stream to WRAM through WMDATA.
  void dma_to_wram(uint32_t ch, uint16_t size, uint32_t source = kStreamAddress) {
    snes_write(s, 0x002181, uint8_t(kWramTarget));
    snes_write(s, 0x002182, uint8_t(kWramTarget >> 8));
    snes_write(s, 0x002183, 0x00);
    // Channel ch is set to move size bytes from source to B-bus $80 (WMDATA), which writes at the
    // address set in $2181-$2183.
    dma_rig_program(s, ch, 0x00, 0x80, source, size);
    // Starts the channel through $420B; whether the bytes come decoded depends on $4800/$4801 and
    // on the source bank.
    snes_write(s, 0x00420B, uint8_t(1u << ch));
  }

  std::vector<uint8_t> wram(uint32_t length) const {
    return std::vector<uint8_t>(tc->wram.begin() + kWramTarget, tc->wram.begin() + kWramTarget + length);
  }
  std::vector<uint8_t> rom_at(uint32_t offset, uint32_t length) const {
    return std::vector<uint8_t>(tc->rom.begin() + offset, tc->rom.begin() + offset + length);
  }
};

TEST(Sdd1Registers, ReadBackAsStored) {
  Sdd1Board b;
  struct Case {
    uint16_t address;
    uint8_t write, read;
  };
  // Only the low 4 bits and bit 7 of $4804-$4807 are kept, so $FF reads $8F, $12 reads $02 and $70
  // reads 0. $4802/$4803 always read 0.
  const Case kCases[] = {
      {0x4800, 0xA5, 0xA5}, {0x4801, 0x3C, 0x3C}, {0x4802, 0xFF, 0x00}, {0x4803, 0xFF, 0x00},
      {0x4804, 0xFF, 0x8F}, {0x4805, 0x12, 0x02}, {0x4806, 0x85, 0x85}, {0x4807, 0x70, 0x00},
  };
  for (const Case& c : kCases) {
    snes_write(b.s, c.address, c.write);
    EXPECT_EQ(snes_read(b.s, c.address), c.read) << std::hex << c.address;
    // The same registers appear in bank $80.
    EXPECT_EQ(snes_read(b.s, 0x800000 | c.address), c.read) << std::hex << c.address;
  }
  // $4808-$480F are not the chip's: reads give 0 and writes change nothing.
  sdd1_write_register(b.chip(), 0x480C, 0x77);
  EXPECT_EQ(sdd1_read_register(b.chip(), 0x480C), 0);
  EXPECT_EQ(sdd1_read_register(b.chip(), 0x4808), 0);
  // Bank register 0 still holds the $8F written to $4804 above, so the $480C write did not reach
  // it.
  EXPECT_EQ(b.chip()->bank_register[0], 0x8F);

  sdd1_reset(b.chip());
  // Reset clears $4800-$4804 except that bank registers 1-3 take 1, 2 and 3.
  const uint8_t after_reset[] = {0, 0, 0, 0, 0, 1, 2, 3};
  for (uint16_t a = 0; a < 8; ++a) EXPECT_EQ(sdd1_read_register(b.chip(), 0x4800 + a), after_reset[a]) << a;
}

TEST(Sdd1Registers, BankRegistersPickEachMegabyteOfBanksC0ToFF) {
  Sdd1Board b;
  Sdd1* c = b.chip();
  snes_write(b.s, 0x004806, 0x01);  // banks $E0-$EF
  for (uint32_t offset : {0x000000u, 0x012345u, 0x0FFFFFu})
    EXPECT_EQ(sdd1_mmc_rom_offset(c, 0xE00000 + offset), int32_t(0x100000 + offset));
  EXPECT_EQ(snes_read(b.s, 0xEF8000), b.tc->rom[0x1F8000]);
  // Register 5 gives $512345, past the 2 MiB image, so the offset is -1 and the bus reads 0.
  snes_write(b.s, 0x004806, 0x05);  // 5 MiB: beyond this 2 MiB image
  EXPECT_EQ(sdd1_mmc_map(c, 0xE12345), 0x512345u);
  EXPECT_EQ(sdd1_mmc_rom_offset(c, 0xE12345), -1);
  EXPECT_EQ(snes_read(b.s, 0xE12345), 0);
  EXPECT_EQ(sdd1_lorom_offset(c, 0xA0, 0x8000), 0x100000);
  snes_write(b.s, 0x004807, 0x83);
  EXPECT_EQ(sdd1_lorom_offset(c, 0xA0, 0x8000), 0);
  EXPECT_EQ(sdd1_lorom_offset(c, 0x40, 0x8000), -1);
}

TEST(Sdd1Dma, EnabledChannelDecompressesItsTransfer) {
  Sdd1Board b;
  snes_write(b.s, 0x004800, 0x08);
  snes_write(b.s, 0x004801, 0x08);
  b.dma_to_wram(3, 0x800);
  EXPECT_EQ(b.wram(0x800), b.data);
  // $4801's bit clears once the decoded block is used up, but $4800's bit stays.
  EXPECT_EQ(snes_read(b.s, 0x004801), 0x00) << "the channel's bit clears when its data is used up";
  EXPECT_FALSE(sdd1_channel_armed(b.chip(), 3));
  EXPECT_EQ(b.chip()->dma[3].buffer, nullptr);
  EXPECT_EQ(b.chip()->dma[3].source, kStreamAddress);
  // The input cursor ends inside the stream, after its start and no further than its last byte.
  EXPECT_GT(b.chip()->dma[3].input_cursor, kStreamAddress);
  EXPECT_LE(b.chip()->dma[3].input_cursor, kStreamAddress + b.stream.size());

  // The bit cleared: the same transfer again copies the stream itself.
  b.dma_to_wram(3, 0x800);
  // With $4801 clear, the channel copies raw ROM bytes from kStreamOffset.
  EXPECT_EQ(b.wram(0x800), b.rom_at(kStreamOffset, 0x800));
}

TEST(Sdd1Dma, ChannelNeedsBothRegistersAndASourceInBanksC0ToFF) {
  struct Case {
    uint8_t r4800, r4801;
    uint32_t source;
    bool decompressed;
  };
  // A channel decodes only when its bit is set in both $4800 and $4801 and its source is in banks
  // $C0-$FF. Bit 1 does not enable channel 0, and source $15:8000 fails the bank test.
  const Case kCases[] = {
      {0x01, 0x01, kStreamAddress, true},   {0x01, 0x00, kStreamAddress, false},
      {0x00, 0x01, kStreamAddress, false},  {0x02, 0x02, kStreamAddress, false},
      {0xFF, 0xFF, kStreamAddress, true},   {0x01, 0x01, 0x158000, false},  // a source below bank $C0
  };
  for (const Case& c : kCases) {
    Sdd1Board b;
    snes_write(b.s, 0x004800, c.r4800);
    snes_write(b.s, 0x004801, c.r4801);
    b.dma_to_wram(0, 0x100, c.source);
    if (c.decompressed)
      EXPECT_EQ(b.wram(0x100), std::vector<uint8_t>(b.data.begin(), b.data.begin() + 0x100));
    else
      EXPECT_NE(b.wram(0x100), std::vector<uint8_t>(b.data.begin(), b.data.begin() + 0x100));
  }
}

TEST(Sdd1Dma, SizeZeroDecompresses65536Bytes) {
  // A DMA size of 0 means 65536 bytes, so the block is SDD1_MAX_TRANSFER long.
  Sdd1Board b(SDD1_MAX_TRANSFER, SDD1_PLANES_2 | 0x30);
  snes_write(b.s, 0x004800, 0x80);
  snes_write(b.s, 0x004801, 0x80);
  b.dma_to_wram(7, 0x0000);
  EXPECT_EQ(b.wram(SDD1_MAX_TRANSFER), b.data);
  EXPECT_EQ(snes_read(b.s, 0x004801), 0x00);
}

TEST(Sdd1Cpu, ReadsOfTheSnoopedSourceServeTheBlockInOrder) {
  Sdd1Board b(0x40);
  // Only the channel's source is programmed; the chip watches it, and each CPU read at that
  // address returns the next decoded byte.
  dma_rig_program(b.s, 1, 0x00, 0x18, kStreamAddress, 0x40);  // snooped, never started
  snes_write(b.s, 0x004800, 0x02);
  snes_write(b.s, 0x004801, 0x02);
  std::vector<uint8_t> got;
  for (int i = 0; i < 0x20; ++i) got.push_back(snes_read(b.s, kStreamAddress));
  // Other addresses stay plain ROM meanwhile.
  EXPECT_EQ(snes_read(b.s, kStreamAddress + 1), b.tc->rom[kStreamOffset + 1]);
  for (int i = 0x20; i < 0x40; ++i) got.push_back(snes_read(b.s, kStreamAddress));
  EXPECT_EQ(got, b.data);
  // After the last byte the channel is done and the address is ROM again.
  EXPECT_EQ(snes_read(b.s, 0x004801), 0x00);
  // The block is freed after its last byte is read.
  EXPECT_EQ(b.chip()->cpu[1].buffer, nullptr);
  EXPECT_EQ(snes_read(b.s, kStreamAddress), b.tc->rom[kStreamOffset]);
}

TEST(Sdd1Cpu, ClearingTheChannelDropsItsBlockAndReenablingStartsOver) {
  Sdd1Board b(0x40);
  dma_rig_program(b.s, 2, 0x00, 0x18, kStreamAddress, 0x40);
  snes_write(b.s, 0x004800, 0x04);
  snes_write(b.s, 0x004801, 0x04);
  for (int i = 0; i < 5; ++i) snes_read(b.s, kStreamAddress);
  ASSERT_NE(b.chip()->cpu[2].buffer, nullptr);
  // Clearing the channel's $4801 bit frees its block and marks it inactive.
  snes_write(b.s, 0x004801, 0x00);
  EXPECT_EQ(b.chip()->cpu[2].buffer, nullptr);
  EXPECT_EQ(b.chip()->cpu[2].active, 0);
  EXPECT_EQ(snes_read(b.s, kStreamAddress), b.tc->rom[kStreamOffset]);
  snes_write(b.s, 0x004801, 0x04);
  EXPECT_EQ(snes_read(b.s, kStreamAddress), b.data[0]);
  EXPECT_EQ(snes_read(b.s, kStreamAddress), b.data[1]);
  // A new source for the channel: the old block is gone too.
  snes_write(b.s, 0x004322, 0x01);
  EXPECT_EQ(b.chip()->cpu[2].buffer, nullptr);
  EXPECT_EQ(b.chip()->cpu[2].source, kStreamAddress + 1);
}

// ---- Save state ----------------------------------------------------------

std::vector<uint8_t> save_block(Sdd1* s) {
  std::vector<uint8_t> image(SDD1_STATE_BYTES);
  SaveStream out = save_stream_builder(image.data(), image.size(), 0);
  sdd1_serialize(s, &out);
  EXPECT_FALSE(out.failed);
  // The serializer must write exactly SDD1_STATE_BYTES, no more and no less.
  EXPECT_EQ(out.position, SDD1_STATE_BYTES);
  return image;
}

void load_block(Sdd1* s, const std::vector<uint8_t>& image) {
  SaveStream in = save_stream_loader(image.data(), image.size(), 0);
  sdd1_serialize(s, &in);
  EXPECT_FALSE(in.failed);
}

TEST(Sdd1State, BlockLayout) {
  Sdd1Board b;
  Sdd1* c = b.chip();
  c->decomp_enable = 0x81;
  c->decomp_pending = 0x42;
  c->bank_register[0] = 0x03;
  c->bank_register[3] = 0x87;
  c->dma[0] = {1, 0xC12345, 0xC12400, 0x1234, 1, nullptr, 0, 0};
  c->dma[7] = {0, 0xFEDCBA, 0x000001, 0x10000, 0, nullptr, 0, 0};
  const std::vector<uint8_t> image = save_block(c);
  // The first 6 bytes are decomp_enable, decomp_pending and four bank registers. Registers 1 and 2
  // keep their values from the constructor and from reset.
  const std::vector<uint8_t> head = {0x81, 0x42, 0x03, 0x01, 0x02, 0x87};
  EXPECT_EQ(std::vector<uint8_t>(image.begin(), image.begin() + 6), head);
  // Each channel takes 14 bytes: armed, source, input_cursor and bytes_left as 4-byte
  // little-endian values, then decompressed.
  const std::vector<uint8_t> ch0 = {1, 0x45, 0x23, 0xC1, 0, 0x00, 0x24, 0xC1, 0, 0x34, 0x12, 0, 0, 1};
  EXPECT_EQ(std::vector<uint8_t>(image.begin() + 6, image.begin() + 20), ch0);
  // Channel 7 starts at 6 + 7×14 = 104 and ends the block; bytes_left $10000 is stored as 00 00 01
  // 00.
  const std::vector<uint8_t> ch7 = {0, 0xBA, 0xDC, 0xFE, 0, 0x01, 0, 0, 0, 0, 0, 1, 0, 0};
  EXPECT_EQ(std::vector<uint8_t>(image.begin() + 104, image.end()), ch7);

  Sdd1Board to;
  load_block(to.chip(), image);
  EXPECT_EQ(save_block(to.chip()), image);
}

TEST(Sdd1State, TheConsoleImageCarriesTheBlockAfterBatteryRam) {
  Sdd1Board b;
  uint64_t sram_at = snes_state_offset_of(b.s, b.tc->sram.data(), 0x2000);
  // The S-DD1 block follows the 8 KiB of battery RAM, and hpos follows the block.
  EXPECT_EQ(snes_state_offset_of(b.s, &b.chip()->decomp_enable, 1), sram_at + 0x2000);
  EXPECT_EQ(snes_state_offset_of(b.s, &b.s->hpos, 2), sram_at + 0x2000 + SDD1_STATE_BYTES);
}

TEST(Sdd1State, ALoadDropsTransferBuffersAndAnAlreadyDecodedChannelGivesZeros) {
  Sdd1Board b;
  Sdd1* c = b.chip();
  // Bits 0 and 4 enable channels 0 and 4 in both registers.
  snes_write(b.s, 0x004800, 0x11);
  snes_write(b.s, 0x004801, 0x11);
  sdd1_arm_channel(c, 0, kStreamAddress, 0x800);
  EXPECT_EQ(sdd1_dma_read(c, 0, 0xD5, 0x18), b.data[0]);
  ASSERT_NE(c->dma[0].buffer, nullptr);
  dma_rig_program(b.s, 4, 0x00, 0x18, kStreamAddress, 0x40);
  EXPECT_EQ(snes_read(b.s, kStreamAddress), b.data[0]);
  ASSERT_NE(c->cpu[4].buffer, nullptr);

  // A state saved in the middle of both: the DMA channel armed, decoded, 5
  // bytes left.
  std::vector<uint8_t> image = save_block(c);
  // Byte 6+9 is the low byte of channel 0's bytes_left. $0800 is stored as 00 08 00 00 and becomes
  // 05 00 00 00, so 5 bytes are left.
  image[6 + 9] = 5;  // bytes_left
  image[6 + 10] = image[6 + 11] = 0;

  // A dry run leaves the live buffers alone.
  SaveStream dry = save_stream_dry_run(image.data(), image.size(), 0);
  sdd1_serialize(c, &dry);
  EXPECT_NE(c->dma[0].buffer, nullptr);

  load_block(c, image);
  EXPECT_EQ(c->dma[0].buffer, nullptr);
  EXPECT_EQ(c->cpu[4].buffer, nullptr);
  // The CPU channel stays active because bit 4 is still set in $4800 and $4801.
  EXPECT_EQ(c->cpu[4].active, 1);  // still enabled in both registers
  EXPECT_TRUE(sdd1_channel_armed(c, 0));
  // The loaded channel is marked decoded but has no buffer, so it yields zeros until its 5 bytes
  // are spent and then disarms.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(sdd1_dma_read(c, 0, 0xD5, 0x18), 0) << i;
  EXPECT_FALSE(sdd1_channel_armed(c, 0));
  EXPECT_EQ(c->decomp_pending & 0x01, 0);
  // The CPU channel decodes its block afresh.
  EXPECT_EQ(snes_read(b.s, kStreamAddress), b.data[0]);
}

TEST(Sdd1State, LoadedValuesAreBroughtIntoRange) {
  Sdd1Board b;
  std::vector<uint8_t> image(SDD1_STATE_BYTES, 0xFF);
  load_block(b.chip(), image);
  Sdd1* c = b.chip();
  // Loading masks each bank register with $8F, so $FF becomes $8F.
  for (uint8_t r : c->bank_register) EXPECT_EQ(r, 0x8F);
  for (const Sdd1DmaChannel& ch : c->dma) {
    EXPECT_EQ(ch.armed, 1);
    EXPECT_EQ(ch.decompressed, 1);
    // Addresses are cut to 24 bits and bytes_left is capped at SDD1_MAX_TRANSFER.
    EXPECT_EQ(ch.source, 0xFFFFFFu);
    EXPECT_EQ(ch.input_cursor, 0xFFFFFFu);
    EXPECT_EQ(ch.bytes_left, SDD1_MAX_TRANSFER);
  }
  // Undecoded channels with the largest count decode into bounded buffers.
  for (Sdd1DmaChannel& ch : c->dma) ch.decompressed = 0;
  for (uint32_t ch = 0; ch < 8; ++ch) sdd1_dma_read(c, ch, 0xFF, 0x18);
  // Each buffer is sized to the capped count and never beyond it.
  EXPECT_EQ(c->dma[7].buffer_length, SDD1_MAX_TRANSFER);
}

}  // namespace

}  // namespace sdd1_board_test
