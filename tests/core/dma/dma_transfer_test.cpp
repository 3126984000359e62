// General DMA through $420B: every transfer pattern in both directions with
// each A-address step, checked byte by byte against a recording B bus; the
// 64 KiB size-0 burst; channel order; the WMDATA port; the VRAM hook; and
// the step loop's countdown and table indexes under odd values.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "core/dma/dma.h"
#include "core/snes.h"
#include "tests/core/dma/dma_rig.h"
#include "tests/support/recording_bbus.h"
#include "tests/support/test_console.h"

namespace dma_transfer_test {

namespace {

// B-address offsets of byte 0, 1, 2, 3 of each pattern, as the hardware
// documents them.
constexpr uint8_t kOffsets[8][4] = {
    {0, 0, 0, 0}, {0, 1, 0, 1}, {0, 0, 0, 0}, {0, 0, 1, 1},
    {0, 1, 2, 3}, {0, 1, 0, 1}, {0, 0, 0, 0}, {0, 0, 1, 1},
};

enum class Step { Increment, Decrement, Fixed, FixedAndDecrement };

const char* step_name(Step s) {
  switch (s) {
    case Step::Increment: return "Increment";
    case Step::Decrement: return "Decrement";
    case Step::Fixed: return "Fixed";
    default: return "FixedAndDecrement";
  }
}

using ModeCase = std::tuple<int, bool, Step>;  // pattern, B bus to A bus, A-address step

class DmaModeTest : public ::testing::TestWithParam<ModeCase> {};

TEST_P(DmaModeTest, MovesEachByteBetweenThePatternsBAddressAndTheSteppedAAddress) {
  const auto [mode, from_b, step] = GetParam();
  auto tc = make_test_console();
  Snes& s = tc->snes;
  tc->place(230, 0);  // VBlank: no HDMA line during the burst
  RecordingBbus bus;

  const bool fixed = step == Step::Fixed || step == Step::FixedAndDecrement;
  const bool decrement = step == Step::Decrement || step == Step::FixedAndDecrement;
  constexpr uint32_t kStart = 0x2008;  // bank $7E
  constexpr uint16_t kSize = 11;       // not a whole number of 4-byte patterns
  constexpr uint8_t kBase = 0x44;      // B address $2144
  for (uint32_t i = 0x1F00; i < 0x2100; ++i) tc->wram[i] = uint8_t(i * 7 + 3);
  std::vector<uint8_t> model(tc->wram.begin(), tc->wram.end());

  const uint8_t dmap = uint8_t(mode | fixed << 3 | decrement << 4 | from_b << 7);
  dma_rig_program(&s, 2, dmap, kBase, 0x7E0000 | kStart, kSize);
  snes_write(&s, 0x00420B, 0x04);

  ASSERT_EQ(bus.log.size(), kSize);
  uint32_t a = kStart;
  for (uint32_t i = 0; i < kSize; ++i) {
    const BbusAccess& got = bus.log[i];
    SCOPED_TRACE("byte " + std::to_string(i));
    EXPECT_EQ(got.b_address, kBase + kOffsets[mode][i & 3]);
    EXPECT_EQ(got.read, from_b);
    if (from_b)
      model[a] = got.value;  // the B byte lands at the A address of this step
    else
      EXPECT_EQ(got.value, tc->wram[a]);
    if (!fixed) a = decrement ? a - 1 : a + 1;
  }
  EXPECT_TRUE(tc->wram == model) << "A-bus memory differs from the byte-by-byte model";

  // The registers show where the channel stopped: count 0, address advanced.
  EXPECT_EQ(dma_rig_read_pair(&s, 0x4325), 0);
  EXPECT_EQ(dma_rig_read_pair(&s, 0x4322), a);
  EXPECT_EQ(snes_read(&s, 0x4324), 0x7E);
  EXPECT_EQ(tc->dma.channels[2].dma_enabled, 0);
  EXPECT_EQ(tc->dma.channels[2].unit_index, 0);
  EXPECT_EQ(tc->dma.dma_active, 0);
  EXPECT_EQ(tc->dma.dma_countdown, 0u);
}

INSTANTIATE_TEST_SUITE_P(AllPatterns, DmaModeTest,
                         ::testing::Combine(::testing::Range(0, 8), ::testing::Bool(),
                                            ::testing::Values(Step::Increment, Step::Decrement, Step::Fixed,
                                                              Step::FixedAndDecrement)),
                         [](const ::testing::TestParamInfo<ModeCase>& info) {
                           return "Mode" + std::to_string(std::get<0>(info.param)) +
                                  (std::get<1>(info.param) ? "BtoA" : "AtoB") + step_name(std::get<2>(info.param));
                         });

TEST(DmaTransfer, SizeZeroMoves65536BytesAndWrapsTheAddressInsideItsBank) {
  auto tc = make_test_console();
  Snes& s = tc->snes;
  tc->place(230, 0);
  for (uint32_t i = 0; i < 0x10000; ++i) {
    tc->wram[i] = uint8_t(i ^ (i >> 8));          // bank $7E
    tc->wram[0x10000 + i] = uint8_t(~(i >> 3));   // bank $7F, never read
  }
  RecordingBbus bus;
  bus.log.reserve(0x10000);
  dma_rig_program(&s, 0, 0x00, 0x40, 0x7E8000, 0);
  snes_write(&s, 0x00420B, 0x01);

  ASSERT_EQ(bus.log.size(), 0x10000u);
  size_t mismatches = 0;
  for (uint32_t i = 0; i < 0x10000; ++i) {
    const uint32_t a = (0x8000 + i) & 0xFFFF;
    if (bus.log[i].b_address != 0x40 || bus.log[i].value != tc->wram[a] || bus.log[i].read) ++mismatches;
  }
  EXPECT_EQ(mismatches, 0u);
  EXPECT_EQ(dma_rig_read_pair(&s, 0x4302), 0x8000);  // all the way round
  EXPECT_EQ(dma_rig_read_pair(&s, 0x4305), 0);
  EXPECT_EQ(snes_read(&s, 0x4304), 0x7E);
}

TEST(DmaTransfer, ChannelsRunLowestFirstEachToItsEnd) {
  auto tc = make_test_console();
  Snes& s = tc->snes;
  tc->place(230, 0);
  RecordingBbus bus;
  tc->wram[0x100] = 0x11;
  tc->wram[0x101] = 0x12;
  tc->wram[0x200] = 0x21;
  tc->wram[0x201] = 0x22;
  tc->wram[0x202] = 0x23;
  dma_rig_program(&s, 5, 0x00, 0x48, 0x7E0200, 3);
  dma_rig_program(&s, 1, 0x01, 0x40, 0x7E0100, 2);
  dma_rig_program(&s, 3, 0x00, 0x4C, 0x7E0300, 9);  // not enabled
  snes_write(&s, 0x00420B, 0x22);

  const std::vector<BbusAccess> expected = {
      {230, 0x40, 0x11, false}, {230, 0x41, 0x12, false},  // channel 1
      {230, 0x48, 0x21, false}, {230, 0x48, 0x22, false}, {230, 0x48, 0x23, false},  // channel 5
  };
  EXPECT_EQ(bus.log, expected);
  EXPECT_EQ(tc->dma.channels[3].size, 9);
}

TEST(DmaTransfer, FixedSourceToWmdataFillsWorkRamThroughItsPort) {
  auto tc = make_test_console();
  Snes& s = tc->snes;
  tc->place(230, 0);
  tc->wram[0x0010] = 0x5A;
  snes_write(&s, 0x002181, 0x00);
  snes_write(&s, 0x002182, 0xFE);
  snes_write(&s, 0x002183, 0x01);  // $7F:FE00
  dma_rig_program(&s, 0, 0x08, 0x80, 0x7E0010, 0x300);  // fixed source; the port wraps past the top
  snes_write(&s, 0x00420B, 0x01);
  for (uint32_t i = 0; i < 0x300; ++i) {
    const uint32_t o = (0x1FE00 + i) & 0x1FFFF;
    ASSERT_EQ(tc->wram[o], 0x5A) << "work RAM offset " << o;
  }
  EXPECT_EQ(s.wram_port, 0x100u);
  EXPECT_EQ(tc->wram[0x100], 0);  // one past the fill
  EXPECT_EQ(tc->wram[0x1FDFF], 0);  // one before it
}

TEST(DmaTransfer, VramHookHearsOfChannelsTowardTheVramDataPorts) {
  struct Told {
    uint8_t bank;
    uint16_t address, vram, size;
    bool operator==(const Told&) const = default;
  };
  static std::vector<Told> told;
  told.clear();
  auto tc = make_test_console();
  Snes& s = tc->snes;
  tc->place(230, 0);
  tc->ppu->vram_address = 0x1234;
  snes_vram_dma_hook = [](uint8_t bank, uint16_t address, uint16_t vram, uint16_t size) {
    told.push_back({bank, address, vram, size});
  };
  dma_rig_program(&s, 0, 0x01, 0x18, 0x7E4000, 0x40);
  dma_rig_program(&s, 1, 0x00, 0x19, 0x7F1000, 0x20);
  dma_rig_program(&s, 2, 0x00, 0x22, 0x7E5000, 0x10);  // CGRAM: not told
  snes_write(&s, 0x00420B, 0x07);
  snes_write(&s, 0x00420B, 0x00);  // nothing armed: nothing told
  snes_vram_dma_hook = nullptr;
  const std::vector<Told> expected = {{0x7E, 0x4000, 0x1234, 0x40}, {0x7F, 0x1000, 0x1234, 0x20}};
  EXPECT_EQ(told, expected);
}

// The step loop with a count left that is odd or far beyond what the arming
// and transfers ever leave must still end, and soon.
TEST(DmaTransfer, CountdownSaturatesSoAnOddCountCannotWrap) {
  auto tc = make_test_console();
  Dma& d = tc->dma;
  for (uint32_t odd : {1u, 3u, 7u, 29u}) {
    d.dma_countdown = odd;
    d.dma_active = 1;
    uint32_t steps = 0;
    while (dma_step_general(&d) && steps < 1000) ++steps;
    EXPECT_LE(steps, odd / 2 + 2) << "countdown " << odd;
    EXPECT_EQ(d.dma_countdown, 0u);
    EXPECT_EQ(d.dma_active, 0);
  }
}

// $420B runs the transfer to its end in one go; stepping it until
// dma_step_general answers false must move the same bytes, in the same
// order, and leave the same channel registers.
TEST(DmaTransfer, RunningToTheEndMovesWhatStepByStepMoves) {
  struct Channel {
    uint32_t ch;
    uint8_t dmap, b_address;
    uint32_t a;
    uint16_t size;
  };
  const std::vector<std::vector<Channel>> setups = {
      {{0, 0x01, 0x18, 0x7E4000, 0x41}, {3, 0x00, 0x40, 0x7F1000, 7}},                         // VRAM pair, APU port
      {{1, 0x04, 0x40, 0x7E2000, 13}, {2, 0x83, 0x41, 0x7E3000, 9}, {7, 0x08, 0x22, 0x7E0010, 5}},  // B to A, fixed
      {{5, 0x12, 0x80, 0x7E6000, 0x30}, {6, 0x08, 0x42, 0x7E0020, 3}},                         // decrement to WMDATA
  };
  for (size_t k = 0; k < setups.size(); ++k) {
    SCOPED_TRACE(k);
    struct After {
      std::vector<BbusAccess> log;
      std::vector<uint8_t> wram, vram, channels;
      uint32_t countdown;
      uint8_t active;
    } after[2];
    for (int run = 0; run < 2; ++run) {
      auto tc = make_test_console();
      Snes& s = tc->snes;
      tc->place(230, 0);
      RecordingBbus bus;
      for (uint32_t i = 0; i < tc->wram.size(); ++i) tc->wram[i] = uint8_t(i * 13 + 5);
      uint8_t mask = 0;
      for (const Channel& c : setups[k]) {
        dma_rig_program(&s, c.ch, c.dmap, c.b_address, c.a, c.size);
        mask |= uint8_t(1u << c.ch);
      }
      dma_enable_channels(&tc->dma, mask, false);
      if (run == 0) {
        while (dma_step_general(&tc->dma)) {
        }
      } else {
        dma_run_general(&tc->dma);
      }
      After& a = after[run];
      a.log = bus.log;
      a.wram.assign(tc->wram.begin(), tc->wram.end());
      a.vram.assign(reinterpret_cast<const uint8_t*>(tc->ppu->vram),
                    reinterpret_cast<const uint8_t*>(tc->ppu->vram) + sizeof tc->ppu->vram);
      a.channels.assign(reinterpret_cast<const uint8_t*>(tc->dma.channels),
                        reinterpret_cast<const uint8_t*>(tc->dma.channels) + sizeof tc->dma.channels);
      a.countdown = tc->dma.dma_countdown;
      a.active = tc->dma.dma_active;
    }
    EXPECT_FALSE(after[0].log.empty());
    EXPECT_EQ(after[1].log, after[0].log);
    EXPECT_EQ(after[1].wram, after[0].wram);
    EXPECT_EQ(after[1].vram, after[0].vram);
    EXPECT_EQ(after[1].channels, after[0].channels);
    EXPECT_EQ(after[1].countdown, after[0].countdown);
    EXPECT_EQ(after[1].active, after[0].active);
  }
}

// Pattern and position index tables; stray values are masked where used.
TEST(DmaTransfer, PatternAndPositionAreMaskedWhereTheyIndexTables) {
  auto tc = make_test_console();
  Snes& s = tc->snes;
  tc->place(230, 0);
  RecordingBbus bus;
  dma_rig_program(&s, 0, 0x00, 0x40, 0x7E0000, 4);
  tc->dma.channels[0].mode = 0x0C;       // pattern 4: 0, 1, 2, 3
  tc->dma.channels[0].unit_index = 0xFE;  // position 2
  snes_write(&s, 0x00420B, 0x01);
  ASSERT_EQ(bus.log.size(), 4u);
  const uint8_t expected[4] = {0x42, 0x43, 0x40, 0x41};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(bus.log[i].b_address, expected[i]) << i;
}

}  // namespace

}  // namespace dma_transfer_test
