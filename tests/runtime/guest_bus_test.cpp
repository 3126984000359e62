// The guest bus: one memory with the console bus on every board, the pair
// rules at bank and image edges, the open-bus byte, the WRAM watch, access
// cycles, mirrors, counters and the DRAM refresh charge.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "tests/runtime/guest_bus_rig.h"

namespace guest_bus_test {

namespace {

using bus_test::Board;
using bus_test::board_name;
using bus_test::BusRig;
using bus_test::g_watched;
using bus_test::WatchedGameSide;

inline bool io_window(uint32_t a) {
  const uint16_t o = uint16_t(a);
  return !(a & 0x400000) && o >= 0x2000 && o < 0x6000;
}

// Offsets of interest in every bank, plus a few from anywhere.
std::vector<uint32_t> sample_addresses(void) {
  static const uint16_t kEdges[] = {0x0000, 0x0001, 0x1FFE, 0x1FFF, 0x6000, 0x6001, 0x7FFE,
                                    0x7FFF, 0x8000, 0x8001, 0xFFBF, 0xFFC0, 0xFFFE, 0xFFFF};
  std::mt19937 rng(12345);
  std::vector<uint32_t> out;
  for (uint32_t bank = 0; bank < 256; ++bank) {
    for (uint16_t o : kEdges) out.push_back(bank << 16 | o);
    for (int i = 0; i < 6; ++i) out.push_back(bank << 16 | (rng() & 0xFFFF));
  }
  return out;
}

// Bytes whose value the console bus defines the same way: work RAM and
// everything the board maps (the guest bus gives open bus, the console 0, for
// addresses that nothing drives).
bool comparable(const Cart* c, uint32_t a) {
  const uint8_t bank = uint8_t(a >> 16);
  if (io_window(a)) return false;
  if (recomp_bus_wram_offset(bank, uint16_t(a)) >= 0) return true;
  if (c->type == CART_SUPERFX || c->type == CART_SA1) return true;
  return cart_map(c, bank, uint16_t(a)).kind != CART_MAP_UNMAPPED;
}

class OneMemory : public testing::TestWithParam<Board> {};

TEST_P(OneMemory, GuestAndConsoleBusesReadAndWriteTheSameBytes) {
  const Board board = GetParam();
  BusRig rig(board.type, board.sram_size, board.rom_size);
  Snes* s = rig.snes();
  const Cart* c = rig.cart();
  for (uint32_t i = 0; i < rig.tc->sram.size(); ++i) rig.tc->sram[i] = uint8_t(0x5A ^ i * 3);
  for (uint32_t i = 0; i < WRAM_SIZE; ++i) rig.tc->wram[i] = uint8_t(i * 11 + 1);

  uint32_t compared = 0, written = 0;
  for (uint32_t a : sample_addresses()) {
    const uint8_t bank = uint8_t(a >> 16);
    const uint32_t next = (a & 0xFF0000) | uint16_t(a + 1);
    // Every address is read, comparable or not: ASan watches the image ends.
    const uint8_t guest = BusRig::r8(a);
    const uint16_t pair = BusRig::r16(a);
    if (!comparable(c, a)) continue;
    ASSERT_EQ(guest, snes_read(s, a)) << board_name(board) << std::hex << " at $" << a;
    EXPECT_EQ(uint8_t(pair), guest) << std::hex << "$" << a;
    if (comparable(c, next)) {
      ASSERT_EQ(pair >> 8, snes_read(s, next)) << board_name(board) << std::hex << " high byte of $" << a;
    }
    ++compared;

    // Writable memory: a write through either bus is seen through the other.
    const bool ram = recomp_bus_wram_offset(bank, uint16_t(a)) >= 0 || recomp_bus_sram_offset(bank, uint16_t(a)) >= 0;
    if (!ram) continue;
    const uint8_t v = uint8_t(a * 13 + 7);
    BusRig::w8(a, v);
    ASSERT_EQ(snes_read(s, a), v) << board_name(board) << std::hex << " guest write at $" << a;
    snes_write(s, a, uint8_t(~v));
    ASSERT_EQ(BusRig::r8(a), uint8_t(~v)) << board_name(board) << std::hex << " console write at $" << a;
    ++written;
  }
  EXPECT_GT(compared, 1000u);
  EXPECT_GT(written, 100u);
}

INSTANTIATE_TEST_SUITE_P(
    EveryBoard, OneMemory,
    testing::Values(Board{CART_LOROM, 0, 0x100000}, Board{CART_LOROM, 0x8000, 0x0C0000},
                    Board{CART_HIROM, 0x2000, 0x100000}, Board{CART_HIROM, 0, 0x0C0000},
                    Board{CART_SUPERFX, 0x8000, 0x100000}, Board{CART_CX4, 0x2000, 0x100000},
                    Board{CART_DSP1_LOROM, 0x800, 0x100000}, Board{CART_DSP1_HIROM, 0x800, 0x0C0000},
                    Board{CART_SA1, 0x2000, 0x100000}, Board{CART_SDD1, 0x2000, 0x100000},
                    Board{CART_LOROM, 0x2000, 0x8000}, Board{CART_HIROM, 0x2000, 0x10000}));

// Battery RAM that the console and DMA see must take translated code's
// writes too, including the boards and banks whose windows differ from the
// plain LoROM ones.
TEST(GuestBus, BatteryRamTakesWritesOnEveryBoardThatHasIt) {
  struct Case {
    uint8_t type;
    uint32_t address;
  };
  const Case cases[] = {
      {CART_LOROM, 0x700000}, {CART_LOROM, 0xF00123}, {CART_LOROM, 0xFE0000}, {CART_LOROM, 0xFF7FFF},
      {CART_CX4, 0x700000},   {CART_CX4, 0xF10010},   {CART_SDD1, 0x700000},  {CART_SDD1, 0x7D7FFF},
      {CART_HIROM, 0x306000}, {CART_HIROM, 0xBF7FFF}, {CART_DSP1_LOROM, 0x206000},
  };
  for (const Case& k : cases) {
    BusRig rig(k.type, 0x8000);
    BusRig::w8(k.address, 0xC3);
    const int offset = recomp_bus_sram_offset(uint8_t(k.address >> 16), uint16_t(k.address));
    ASSERT_GE(offset, 0) << int(k.type) << std::hex << " $" << k.address;
    EXPECT_EQ(rig.tc->sram[uint32_t(offset)], 0xC3) << int(k.type) << std::hex << " $" << k.address;
    EXPECT_EQ(cart_read(rig.cart(), uint8_t(k.address >> 16), uint16_t(k.address)), 0xC3);
  }
}

TEST(GuestBus, PairsStayInTheirBank) {
  BusRig rig(CART_LOROM, 0, 0x100000);
  rig.tc->wram[0xFFFF] = 0x11;
  rig.tc->wram[0x0000] = 0x22;
  EXPECT_EQ(BusRig::r16(0x7EFFFF), 0x2211);  // not $7F:0000
  rig.tc->wram[0x1FFFF] = 0x33;
  rig.tc->wram[0x10000] = 0x55;
  EXPECT_EQ(BusRig::r16(0x7FFFFF), 0x5533);  // $7F:0000, not $80:0000
  // $00:1FFF: the high byte is the I/O register $2000, which nothing drives.
  rig.tc->wram[0x1FFF] = 0x44;
  EXPECT_EQ(BusRig::r16(0x001FFF), 0x4444);
  EXPECT_EQ(recomp_io_access_count(), 256u);
  // ROM at a bank's end: the high byte is $80:0000, the low-RAM mirror.
  const uint32_t last = (0x80 & 0x7F) << 15 | 0x7FFF;
  EXPECT_EQ(BusRig::r16(0x80FFFF), uint16_t(rig.tc->rom[last] | 0x22 << 8));
}

TEST(GuestBus, RomPairAtTheImagesLastByteReadsNothingBeyondIt) {
  // HiROM, 1 MiB: $CF:FFFF and $FF:FFFF both map to the image's last byte.
  BusRig rig(CART_HIROM, 0, 0x100000);
  const uint8_t last = rig.tc->rom[0xFFFFF];
  EXPECT_EQ(BusRig::r16(0xFFFFFF), uint16_t(last | rig.tc->rom[0xF0000] << 8));
  // An image that is not a power of two wraps modulo its size.
  BusRig odd(CART_LOROM, 0, 0x18000);  // three 32 KiB banks
  const uint8_t end = odd.tc->rom[0x17FFF];
  EXPECT_EQ(BusRig::r16(0x02FFFF), uint16_t(end | odd.tc->wram[0] << 8));
  EXPECT_EQ(BusRig::r16(0x82FFFE), uint16_t(odd.tc->rom[0x17FFE] | end << 8));
  EXPECT_EQ(g_cpu_state.open_bus, end);
}

TEST(GuestBus, LoRomPairAcrossTheHalfBankTakesEachBytesOwnRomOffset) {
  // $41:7FFF and $41:8000 mirror the same 32 KiB bank: not adjacent bytes of
  // the image.
  BusRig rig(CART_LOROM, 0, 0x100000);
  const uint32_t base = (0x41u << 15) & 0xFFFFF;
  EXPECT_EQ(BusRig::r16(0x417FFF), uint16_t(rig.tc->rom[base | 0x7FFF] | rig.tc->rom[base] << 8));
}

TEST(GuestBus, UndrivenLoRomWindowAndRomWritesLeaveOnlyTheOpenBus) {
  BusRig rig(CART_LOROM, 0, 0x100000);
  g_cpu_state.open_bus = 0x9C;
  EXPECT_EQ(BusRig::r8(0x006000), 0x9C);
  const std::vector<uint8_t> rom_before = rig.tc->rom;
  BusRig::w8(0x808000, 0x55);
  EXPECT_EQ(g_cpu_state.open_bus, 0x55);
  EXPECT_EQ(rig.tc->rom, rom_before);
  EXPECT_EQ(BusRig::r8(0x808000), rig.tc->rom[0]);
  EXPECT_EQ(g_cpu_state.open_bus, rig.tc->rom[0]);
}

TEST(GuestBus, WramWatchSeesTheWatchedBytesAndOneOffsetPerWord) {
  BusRig rig;
  WatchedGameSide side;
  BusRig::w8(0x7E1E71, 1);  // below the window
  BusRig::w8(0x001E72, 1);  // low-RAM mirror: the same offset
  BusRig::w8(0x7E1E79, 1);
  BusRig::w8(0x7F1E72, 1);  // bank $7F: another offset
  BusRig::w16(0x7E1E74, 0x1234);
  BusRig::w16(0x7E1E71, 0x1234);
  BusRig::w16(0x7E1E78, 0x1234);
  BusRig::w16(0x7E1E7A, 0x1234);
  EXPECT_EQ(g_watched, (std::vector<uint32_t>{0x1E72, 0x1E79, 0x1E75, 0x1E71, 0x1E79}));
  EXPECT_EQ(rig.tc->wram[0x1E74], 0x34);
  EXPECT_EQ(rig.tc->wram[0x1E75], 0x12);
}

TEST(GuestBus, AccessCyclesFollowTheRegionAndFastRom) {
  BusRig rig;
  struct Case {
    uint32_t address;
    uint32_t slow, fast;
  };
  const Case cases[] = {
      {0x004100, 12, 12}, {0x004016, 12, 12}, {0x002140, 6, 6},   {0x004200, 6, 6},  {0x000100, 8, 8},
      {0x006000, 8, 8},   {0x008000, 8, 8},   {0x808000, 8, 6},   {0xC00000, 8, 6},  {0x7E0000, 8, 8},
      {0x400000, 8, 8},   {0x805FFF, 6, 6},   {0xBFFFFF, 8, 6},   {0x3FFFFF, 8, 8},
  };
  for (const Case& k : cases) EXPECT_EQ(recomp_bus_access_cycles(k.address), k.slow) << std::hex << k.address;
  BusRig::w8(0x00420D, 0x01);
  for (const Case& k : cases) EXPECT_EQ(recomp_bus_access_cycles(k.address), k.fast) << std::hex << k.address;
  BusRig::w8(0x80420D, 0xFE);
  EXPECT_EQ(recomp_bus_access_cycles(0x808000), 8u);
  BusRig::w8(0x00420D, 0x01);
  recomp_io_counters_reset();
  EXPECT_EQ(recomp_bus_access_cycles(0x808000), 8u) << "a reset clears FastROM";
}

TEST(GuestBus, CountsIoAccessesOncePerAccessAndApuPortsTwice) {
  BusRig rig;
  BusRig::r8(0x002100);
  BusRig::w8(0x802141, 0);
  BusRig::r16(0x002140);
  BusRig::w16(0x004202, 0x0102);
  BusRig::r8(0x7E2140);  // WRAM, not I/O
  BusRig::r8(0x402140);  // not a system bank
  EXPECT_EQ(recomp_io_access_count(), 4u * 256);
  EXPECT_EQ(recomp_apu_port_access_count(), 2u * 256);
  recomp_io_counters_set(5, 6);
  EXPECT_EQ(recomp_io_access_count(), 5u);
  EXPECT_EQ(recomp_apu_port_access_count(), 6u);
}

TEST(GuestBus, RomPointerNeverNullAndMirrorsCompareRealRomBytes) {
  {
    BusRig rig(CART_LOROM, 0x2000, 0x100000);
    EXPECT_EQ(recomp_rom_pointer(0x808000), rig.tc->rom.data());
    const uint8_t* fallback = recomp_rom_pointer(0x7E0000);
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(recomp_rom_pointer(0x006000), fallback);
    EXPECT_TRUE(recomp_bus_rom_mirror(0x008000));
    EXPECT_TRUE(recomp_bus_rom_mirror(0x9FFFFF));
    EXPECT_FALSE(recomp_bus_rom_mirror(0x400000)) << "only HiROM boards test banks $40 and up";
    EXPECT_FALSE(recomp_bus_hirom_mirror(0xC00000));
  }
  {
    BusRig rig(CART_HIROM, 0x2000, 0x100000);
    EXPECT_TRUE(recomp_bus_hirom_mirror(0x400000));
    EXPECT_TRUE(recomp_bus_hirom_mirror(0xFDFFFF));
    EXPECT_FALSE(recomp_bus_hirom_mirror(0x7E0000));
    EXPECT_FALSE(recomp_bus_hirom_mirror(0xFE0000)) << "outside $C0-$FD";
    EXPECT_TRUE(recomp_bus_rom_mirror(0x408000));
    EXPECT_TRUE(recomp_bus_rom_mirror(0x008000));
    EXPECT_FALSE(recomp_bus_rom_mirror(0x006000)) << "battery RAM, not ROM";
  }
  EXPECT_TRUE(recomp_bus_rom_mirror(0x808000)) << "no console";
  EXPECT_NE(recomp_rom_pointer(0x808000), nullptr);
}

TEST(GuestBus, DramRefreshChargesFortyCyclesPerLineAndDropsLongGaps) {
  BusRig rig;
  recomp_dram_refresh_set(0, 0);
  g_cpu_state.master_clock = 1000;
  recomp_dram_refresh_account();  // anchor 0: nothing charged, anchor = 1000
  EXPECT_EQ(g_cpu_state.master_clock, 1000u);
  g_cpu_state.master_clock += 3 * MASTER_CYCLES_PER_LINE + 10;
  recomp_dram_refresh_account();
  EXPECT_EQ(g_cpu_state.master_clock, 1000u + 3 * MASTER_CYCLES_PER_LINE + 10 + 120);
  uint64_t remainder, anchor;
  recomp_dram_refresh_get(&remainder, &anchor);
  EXPECT_EQ(remainder, 10u);
  EXPECT_EQ(anchor, g_cpu_state.master_clock);

  // 4097 lines without an account: dropped, not charged.
  g_cpu_state.master_clock += 4097ull * MASTER_CYCLES_PER_LINE;
  const uint64_t before = g_cpu_state.master_clock;
  recomp_dram_refresh_account();
  EXPECT_EQ(g_cpu_state.master_clock, before);
  recomp_dram_refresh_get(&remainder, nullptr);
  EXPECT_EQ(remainder, 0u);

  g_cpu_state.master_clock += 5000;
  recomp_dram_refresh_sync();
  recomp_dram_refresh_get(nullptr, &anchor);
  EXPECT_EQ(anchor, g_cpu_state.master_clock);
  recomp_dram_refresh_set(1363, g_cpu_state.master_clock);
  g_cpu_state.master_clock += 1;
  recomp_dram_refresh_account();
  recomp_dram_refresh_get(&remainder, nullptr);
  EXPECT_EQ(remainder, 0u);
}

}  // namespace

}  // namespace guest_bus_test
