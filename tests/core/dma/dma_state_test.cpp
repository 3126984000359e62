// DMA channel registers ($43x0-$43xF), reset values, and the save-state block
// in its current and older layouts, with the sanitizing of what a load reads.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/save_stream.h"
#include "core/dma/dma.h"
#include "core/snes.h"
#include "tests/core/dma/dma_rig.h"
#include "tests/support/recording_bbus.h"
#include "tests/support/test_console.h"

namespace dma_state_test {

namespace {

// The current block is 8 channels of 26 bytes (208), a reserved zero pair at 208-209, the u32
// countdown at 210-213, the active byte at 214, and zeros up to 222.
constexpr size_t kBlock = 222;
// The older block has the same 208 channel bytes, the countdown at 208-211 and the active byte at
// 212, and ends at 216, without the reserved pair.
constexpr size_t kOldBlock = 216;

TEST(DmaRegisters, EachRegisterReadsBackWhatWasWritten) {
  auto tc = make_test_console();
  Snes& s = tc->snes;
  // 0x30 + reg goes to every register of channel 5; two of them are then overwritten, and the rest
  // must read back unchanged.
  for (uint32_t reg = 0; reg < 16; ++reg) snes_write(&s, 0x4350 + reg, uint8_t(0x30 + reg));
  snes_write(&s, 0x4350, 0xAC);  // from B, bit 5, fixed, pattern 4
  snes_write(&s, 0x435B, 0x6B);
  // $435B and $435F share one byte, so the 0x6B written to $435B also replaces the 0x3F written to
  // $435F; $435C-$435E read 0 whatever was written.
  const uint8_t expected[16] = {0xAC, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37,
                                0x38, 0x39, 0x3A, 0x6B, 0x00, 0x00, 0x00, 0x6B};
  for (uint32_t reg = 0; reg < 16; ++reg) EXPECT_EQ(snes_read(&s, 0x4350 + reg), expected[reg]) << "$435" << reg;

  const DmaChannel& c = tc->dma.channels[5];
  // $43x0 splits into its fields: {value, pattern, fixed, decrement, bit 5, indirect, from B}.
  const uint8_t dmap[][7] = {{0xAC, 4, 1, 0, 1, 0, 1}, {0x53, 3, 0, 1, 0, 1, 0}};
  for (const auto& row : dmap) {
    snes_write(&s, 0x4350, row[0]);
    EXPECT_EQ(snes_read(&s, 0x4350), row[0]);
    const uint8_t got[6] = {c.mode, c.fixed, c.decrement, c.dmap_bit5, c.indirect, c.from_b};
    EXPECT_EQ(std::memcmp(got, row + 1, 6), 0) << std::hex << int(row[0]);
  }
  // The pairs are little-endian: $4352/$4353 hold 0x32 and 0x33, which gives 0x3332; size and
  // table address follow the same rule.
  EXPECT_EQ(c.a_address, 0x3332);
  EXPECT_EQ(c.size, 0x3635);
  EXPECT_EQ(c.table_address, 0x3938);
  // The other channels are untouched.
  EXPECT_EQ(snes_read(&s, 0x4341), 0xFF);
  EXPECT_EQ(snes_read(&s, 0x4361), 0xFF);
}

TEST(DmaRegisters, ResetLeavesEveryRegisterReadingFfExceptTheGap) {
  auto tc = make_test_console();
  Snes& s = tc->snes;
  // Every register starts at zero, so each 0xFF seen later must come from the reset.
  for (uint32_t a = 0x4300; a < 0x4380; ++a) snes_write(&s, a, 0x00);
  tc->dma.hdma_pending = 0x81;
  tc->dma.dma_countdown = 6;
  tc->dma.dma_active = 1;
  dma_reset(&tc->dma);
  for (uint32_t a = 0x4300; a < 0x4380; ++a) {
    const uint32_t reg = a & 0xF;
    EXPECT_EQ(snes_read(&s, a), (reg >= 0xC && reg <= 0xE) ? 0x00 : 0xFF) << std::hex << a;
  }
  // The reset keeps the link back to the console.
  EXPECT_EQ(tc->dma.snes, &s);
  EXPECT_EQ(tc->dma.hdma_pending, 0);
  EXPECT_EQ(tc->dma.dma_countdown, 0u);
  EXPECT_EQ(tc->dma.dma_active, 0);
}

// Fills every channel with distinct values through the registers and the
// record's own flags.
void fill_channels(Dma* d) {
  // k = ch * 16 makes every multi-byte field differ per channel, for example a_address 0x12C4 on
  // channel 3. The flags take different bits of ch, so all 8 channels differ, and mode and
  // unit_index stay inside the ranges a load keeps.
  for (uint32_t ch = 0; ch < 8; ++ch) {
    DmaChannel& c = d->channels[ch];
    const uint8_t k = uint8_t(ch * 16);
    c.b_address = uint8_t(0x10 + k);
    c.a_address = uint16_t(0x1234 + k * 3);
    c.a_bank = uint8_t(0x7E ^ k);
    c.size = uint16_t(0xBEEF - k);
    c.indirect_bank = uint8_t(0x40 + k);
    c.table_address = uint16_t(0x5678 + k);
    c.line_counter = uint8_t(0x81 + ch);
    c.spare_register = uint8_t(0xC0 | ch);
    c.dma_enabled = ch & 1;
    c.hdma_enabled = (ch >> 1) & 1;
    c.mode = uint8_t(ch);
    c.fixed = (ch >> 2) & 1;
    c.decrement = ch & 1;
    c.indirect = (ch >> 1) & 1;
    c.from_b = (ch >> 2) & 1;
    c.dmap_bit5 = 1;
    c.hdma_do_transfer = ch & 1;
    c.hdma_terminated = (ch >> 1) & 1;
    c.unit_index = uint8_t(ch & 3);
  }
  d->dma_countdown = 22;
  d->dma_active = 1;
}

std::vector<uint8_t> save_block(Dma* d) {
  // The buffer is 16 bytes longer than the block and filled with 0xEE, so the stream has room to
  // run on; the position check catches a block of the wrong size, and the buffer is then cut back
  // to kBlock.
  std::vector<uint8_t> buf(kBlock + 16, 0xEE);
  SaveStream s = save_stream_builder(buf.data(), buf.size(), 0);
  dma_serialize(d, &s);
  EXPECT_FALSE(s.failed);
  EXPECT_EQ(s.position, kBlock);
  buf.resize(kBlock);
  return buf;
}

// Fields are compared one by one, so padding inside DmaChannel does not matter. The Dma-level
// fields are left to each test.
bool same_channels(const Dma& a, const Dma& b) {
  for (int ch = 0; ch < 8; ++ch) {
    const DmaChannel &x = a.channels[ch], &y = b.channels[ch];
    if (x.b_address != y.b_address || x.a_address != y.a_address || x.a_bank != y.a_bank || x.size != y.size ||
        x.indirect_bank != y.indirect_bank || x.table_address != y.table_address ||
        x.line_counter != y.line_counter || x.spare_register != y.spare_register ||
        x.dma_enabled != y.dma_enabled || x.hdma_enabled != y.hdma_enabled || x.mode != y.mode ||
        x.fixed != y.fixed || x.decrement != y.decrement || x.indirect != y.indirect || x.from_b != y.from_b ||
        x.dmap_bit5 != y.dmap_bit5 || x.hdma_do_transfer != y.hdma_do_transfer ||
        x.hdma_terminated != y.hdma_terminated || x.unit_index != y.unit_index)
      return false;
  }
  return true;
}

TEST(DmaState, BlockLayoutIsByteExact) {
  Dma d{};
  fill_channels(&d);
  const std::vector<uint8_t> b = save_block(&d);
  // Channel 3 starts at 3 * 26 = 78. Within a channel the zero bytes at 1, 5 and 9 pad each
  // one-byte field next to a u16, and byte 25 closes the record.
  const uint8_t* ch3 = &b[3 * 26];
  const DmaChannel& c = d.channels[3];
  EXPECT_EQ(ch3[0], c.b_address);
  EXPECT_EQ(ch3[1], 0);
  EXPECT_EQ(ch3[2] | ch3[3] << 8, c.a_address);
  EXPECT_EQ(ch3[4], c.a_bank);
  EXPECT_EQ(ch3[5], 0);
  EXPECT_EQ(ch3[6] | ch3[7] << 8, c.size);
  EXPECT_EQ(ch3[8], c.indirect_bank);
  EXPECT_EQ(ch3[9], 0);
  EXPECT_EQ(ch3[10] | ch3[11] << 8, c.table_address);
  // Bytes 12-24 hold the thirteen one-byte fields in declaration order.
  const uint8_t tail[14] = {c.line_counter, c.spare_register, c.dma_enabled, c.hdma_enabled, c.mode, c.fixed,
                            c.decrement, c.indirect, c.from_b, c.dmap_bit5, c.hdma_do_transfer,
                            c.hdma_terminated, c.unit_index, 0};
  EXPECT_EQ(std::memcmp(ch3 + 12, tail, sizeof tail), 0);
  EXPECT_EQ(b[208] | b[209], 0);
  // 22 is the countdown set by fill_channels, stored little-endian.
  EXPECT_EQ(b[210] | b[211] << 8 | b[212] << 16 | b[213] << 24, 22);
  EXPECT_EQ(b[214], 1);
  for (size_t i = 215; i < kBlock; ++i) EXPECT_EQ(b[i], 0) << i;

  // A sizing stream counts the same bytes.
  SaveStream sizer = save_stream_sizer(0);
  dma_serialize(&d, &sizer);
  EXPECT_EQ(sizer.position, kBlock);
}

TEST(DmaState, LoadRestoresEveryFieldAndKeepsThePendingMask) {
  Dma saved{};
  fill_channels(&saved);
  const std::vector<uint8_t> b = save_block(&saved);

  Dma loaded{};
  dma_reset(&loaded);
  // hdma_pending is set before the load, so its survival shows that the load does not write it.
  loaded.hdma_pending = 0x5A;
  SaveStream s = save_stream_loader(b.data(), b.size(), 0);
  dma_serialize(&loaded, &s);
  EXPECT_FALSE(s.failed);
  EXPECT_EQ(s.position, kBlock);
  EXPECT_TRUE(same_channels(saved, loaded));
  EXPECT_EQ(loaded.dma_countdown, 22u);
  EXPECT_EQ(loaded.dma_active, 1);
  EXPECT_EQ(loaded.hdma_pending, 0x5A);  // not part of the block
}

TEST(DmaState, DryRunWalksTheBlockWithoutTouchingTheChannels) {
  Dma saved{};
  fill_channels(&saved);
  const std::vector<uint8_t> b = save_block(&saved);
  Dma live{};
  dma_reset(&live);
  // The copy taken before the load is what the channels must still equal afterwards.
  const Dma before = live;
  SaveStream s = save_stream_dry_run(b.data(), b.size(), 0);
  dma_serialize(&live, &s);
  EXPECT_FALSE(s.failed);
  EXPECT_EQ(s.position, kBlock);
  EXPECT_TRUE(same_channels(before, live));
}

// An image whose PPU block ("PPU0", u32 66,656) starts 216 bytes after the
// DMA block holds the older layout: no reserved pair before the countdown.
std::vector<uint8_t> old_layout_image(const Dma& d) {
  std::vector<uint8_t> img(kOldBlock + 8 + 32, 0);
  // save_block needs a mutable Dma, so it serializes a copy.
  Dma copy = d;
  std::vector<uint8_t> current = save_block(&copy);
  std::memcpy(img.data(), current.data(), 208);
  const uint32_t countdown = d.dma_countdown;
  // The countdown is copied in native byte order.
  std::memcpy(&img[208], &countdown, 4);
  img[212] = 0x40;  // any nonzero byte is active
  std::memcpy(&img[kOldBlock], "PPU0", 4);
  const uint32_t length = 66656;
  // The 32 zero bytes after the marker give the detection room to look past the block.
  std::memcpy(&img[kOldBlock + 4], &length, 4);
  return img;
}

TEST(DmaState, OlderLayoutIsRecognisedByThePpuMarkerBehindIt) {
  Dma saved{};
  fill_channels(&saved);
  saved.dma_countdown = 14;
  const std::vector<uint8_t> img = old_layout_image(saved);

  Dma loaded{};
  dma_reset(&loaded);
  SaveStream s = save_stream_loader(img.data(), img.size(), 0);
  EXPECT_TRUE(dma_old_layout_ahead(&s));
  dma_serialize(&loaded, &s);
  EXPECT_FALSE(s.failed);
  // The load takes 216 bytes, and the nonzero 0x40 at offset 212 loads as active 1.
  EXPECT_EQ(s.position, kOldBlock);
  EXPECT_TRUE(same_channels(saved, loaded));
  EXPECT_EQ(loaded.dma_countdown, 14u);
  EXPECT_EQ(loaded.dma_active, 1);

  SaveStream dry = save_stream_dry_run(img.data(), img.size(), 0);
  // No detection call is made before this dry run, yet it still stops at 216, so dma_serialize
  // decides the layout itself.
  dma_serialize(&loaded, &dry);
  EXPECT_EQ(dry.position, kOldBlock);

  // A marker with the wrong length, or none, keeps the current layout.
  std::vector<uint8_t> wrong = img;
  // Flipping the length's low bit gives 66,657, which no longer matches, so the load takes the
  // 222-byte layout.
  wrong[kOldBlock + 4] ^= 1;
  SaveStream w = save_stream_loader(wrong.data(), wrong.size(), 0);
  EXPECT_FALSE(dma_old_layout_ahead(&w));
  dma_serialize(&loaded, &w);
  EXPECT_EQ(w.position, kBlock);
}

TEST(DmaState, WritingNeverPeeksForTheOlderLayout) {
  Dma d{};
  fill_channels(&d);
  std::vector<uint8_t> img(kOldBlock + 8 + 32, 0);
  // These are the same marker and length that old_layout_image writes.
  std::memcpy(&img[kOldBlock], "PPU0\x60\x04\x01\x00", 8);
  SaveStream s = save_stream_builder(img.data(), img.size(), 0);
  EXPECT_FALSE(dma_old_layout_ahead(&s));
  dma_serialize(&d, &s);
  EXPECT_EQ(s.position, kBlock);
}

// A state may carry any byte: the loaded pattern, position and countdown are
// held to what the step loop can index and finish.
TEST(DmaState, LoadSanitizesIndexesFlagsAndTheCountdown) {
  Dma saved{};
  fill_channels(&saved);
  std::vector<uint8_t> b = save_block(&saved);
  uint8_t* ch0 = &b[0];
  // The offsets follow the channel layout (12 line_counter, 13 spare, 14 dma_enabled, 16 mode, 17
  // fixed, 20 from_b). Mode 0xFD is masked with 7 to give 5, and unit_index 0xFE is masked with 3
  // to give 2.
  ch0[16] = 0xFD;  // mode
  ch0[24] = 0xFE;  // unit_index
  ch0[17] = 0x80;  // fixed
  ch0[20] = 0x02;  // from_b
  ch0[14] = 0x10;  // dma_enabled
  // This countdown is odd and too large, and it must come back at 30 or less; active 0x33 loads as
  // 1.
  const uint32_t huge = 0xFFFFFFF1u;  // odd and enormous
  std::memcpy(&b[210], &huge, 4);
  b[214] = 0x33;

  auto tc = make_test_console();
  SaveStream s = save_stream_loader(b.data(), b.size(), 0);
  dma_serialize(&tc->dma, &s);
  const DmaChannel& c = tc->dma.channels[0];
  EXPECT_EQ(c.mode, 5);
  EXPECT_EQ(c.unit_index, 2);
  EXPECT_EQ(c.fixed, 0);
  EXPECT_EQ(c.from_b, 0);
  EXPECT_EQ(c.dma_enabled, 1);
  EXPECT_EQ(tc->dma.dma_active, 1);
  EXPECT_LE(tc->dma.dma_countdown, 30u);
  // The mask 0x9F drops bits 5 and 6. Pattern 5 with fixed, decrement and from B all clear leaves
  // 0x05.
  EXPECT_EQ(snes_read(&tc->snes, 0x4300) & 0x9F, 0x05);  // reads as the bits it stands for

  // The loaded burst runs out in a bounded number of steps, then a fresh
  // $420B works as usual.
  for (DmaChannel& ch : tc->dma.channels) ch.dma_enabled = 0;
  uint32_t steps = 0;
  while (dma_step_general(&tc->dma) && steps < 100) ++steps;
  EXPECT_LT(steps, 100u);

  tc->place(230, 0);
  RecordingBbus bus;
  tc->wram[0] = 0x77;
  dma_rig_program(&tc->snes, 0, 0x00, 0x40, 0x7E0000, 1);
  snes_write(&tc->snes, 0x00420B, 0x01);
  ASSERT_EQ(bus.log.size(), 1u);
  EXPECT_EQ(bus.log[0].value, 0x77);
}

TEST(DmaState, PendingMaskAccessorsTolerateNull) {
  // A null Dma reads as mask 0, and a write to it does nothing.
  EXPECT_EQ(dma_hdma_pending_mask(nullptr), 0);
  dma_set_hdma_pending_mask(nullptr, 0xFF);  // ignored
  Dma d{};
  dma_set_hdma_pending_mask(&d, 0xA5);
  EXPECT_EQ(dma_hdma_pending_mask(&d), 0xA5);
}

}  // namespace

}  // namespace dma_state_test
