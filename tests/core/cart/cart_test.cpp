// Cartridge mapping: every board's reads, writes and ROM pointer agree with
// one map, battery RAM windows land where the boards put them, and no
// address reaches outside the ROM or battery RAM.
#include <gtest/gtest.h>

#include <vector>

#include "core/cart/cart.h"
#include "core/chips/dsp1/dsp1.h"
#include "core/chips/sdd1/sdd1.h"
#include "tests/support/rom_builder.h"
#include "tests/support/test_console.h"

namespace cart_test {

namespace {

std::vector<uint8_t> pattern_rom(uint32_t size) {
  std::vector<uint8_t> rom(size);
  for (uint32_t i = 0; i < size; ++i) rom[i] = RomBuilder::pattern_at(i);
  return rom;
}

std::unique_ptr<TestConsole> board(uint8_t type, uint32_t rom_size, uint32_t sram_size) {
  TestConsoleOptions o;
  o.cart_type = type;
  o.sram_size = sram_size;
  return std::make_unique<TestConsole>(pattern_rom(rom_size), o);
}

// One offset from every class the boards tell apart.
const uint16_t kOffsets[] = {0x0000, 0x1FFF, 0x2000, 0x2FFF, 0x3000, 0x32FF, 0x3300, 0x4800, 0x4807, 0x4808,
                             0x5FFF, 0x6000, 0x6FFF, 0x7000, 0x7FFF, 0x8000, 0xBFFF, 0xFFBF, 0xFFC0, 0xFFFF};

struct Board {
  const char* name;
  uint8_t type;
  uint32_t rom_size;
  uint32_t sram_size;
};

const Board kBoards[] = {
    {"none", CART_NONE, 0x100000, 0},
    {"lorom", CART_LOROM, 0x100000, 0},
    {"lorom_sram", CART_LOROM, 0x100000, 0x8000},
    {"lorom_odd_size", CART_LOROM, 0x180000, 0x2000},
    {"hirom", CART_HIROM, 0x200000, 0},
    {"hirom_sram", CART_HIROM, 0x300000, 0x2000},
    {"superfx", CART_SUPERFX, 0x100000, 0x8000},
    {"cx4", CART_CX4, 0x100000, 0x2000},
    {"dsp1_lorom", CART_DSP1_LOROM, 0x100000, 0x800},
    {"dsp1_hirom", CART_DSP1_HIROM, 0x200000, 0x800},
    {"sa1", CART_SA1, 0x100000, 0x2000},
    {"sdd1", CART_SDD1, 0x400000, 0x2000},
};

class CartBoards : public testing::TestWithParam<Board> {};

// For every bank and offset class: cart_read, cart_write and
// cart_rom_pointer tell the same story as cart_map, and every index lies
// inside its memory (ASan catches a stray one).
TEST_P(CartBoards, ReadWriteAndPointerAgreeWithTheMap) {
  const Board& b = GetParam();
  auto tc = board(b.type, b.rom_size, b.sram_size);
  Cart* cart = &tc->cart;
  for (uint32_t bank = 0; bank < 256; ++bank) {
    for (uint16_t offset : kOffsets) {
      SCOPED_TRACE(testing::Message() << b.name << " $" << std::hex << bank << ":" << offset);
      const CartMapping m = cart_map(cart, uint8_t(bank), offset);
      const uint8_t* p = cart_rom_pointer(cart, uint8_t(bank), offset);
      if (b.type == CART_SUPERFX) {
        EXPECT_EQ(p, nullptr);  // SuperFX ROM is read through the GSU
        continue;
      }
      if (b.type == CART_SA1) {
        EXPECT_EQ(m.kind, CART_MAP_CHIP);
        const uint8_t v = cart_read(cart, uint8_t(bank), offset);  // the SA-1 answers every access
        if (p) {
          EXPECT_EQ(v, *p);  // its ROM pointer shows the byte the read gives
        }
        continue;
      }
      if ((bank & 0xFE) == 0x7E) {
        EXPECT_EQ(p, nullptr);
      }
      switch (m.kind) {
        case CART_MAP_ROM: {
          ASSERT_LT(m.index, tc->rom.size());
          ASSERT_EQ(p, tc->rom.data() + m.index);
          EXPECT_EQ(cart_read(cart, uint8_t(bank), offset), *p);
          cart_write(cart, uint8_t(bank), offset, uint8_t(~*p));
          EXPECT_EQ(tc->rom[m.index], RomBuilder::pattern_at(m.index));  // ROM is read-only
          break;
        }
        case CART_MAP_SRAM: {
          ASSERT_LT(m.index, tc->sram.size());
          EXPECT_EQ(p, nullptr);
          const uint8_t v = uint8_t(bank ^ offset ^ 0x5A);
          cart_write(cart, uint8_t(bank), offset, v);
          EXPECT_EQ(tc->sram[m.index], v);
          EXPECT_EQ(cart_read(cart, uint8_t(bank), offset), v);
          break;
        }
        case CART_MAP_CHIP:
          EXPECT_EQ(p, nullptr);
          (void)cart_read(cart, uint8_t(bank), offset);  // reaches the chip; placeholders answer 0
          break;
        default:
          EXPECT_EQ(p, nullptr);
          EXPECT_EQ(cart_read(cart, uint8_t(bank), offset), 0);
          break;
      }
    }
  }
}

// A 16-bit access at the image's last byte: the second byte (the next
// offset in the bank, wrapping at $FFFF, or the next 24-bit address) maps
// back inside the image.
TEST_P(CartBoards, WordAtTheLastRomByteStaysInside) {
  const Board& b = GetParam();
  auto tc = board(b.type, b.rom_size, b.sram_size);
  for (uint32_t bank = 0; bank < 256; ++bank) {
    for (uint32_t offset = 0x8000; offset <= 0xFFFF; offset += 0x7FFF) {
      const uint8_t* p = cart_rom_pointer(&tc->cart, uint8_t(bank), uint16_t(offset));
      if (!p || p != tc->rom.data() + tc->rom.size() - 1) continue;
      (void)cart_read(&tc->cart, uint8_t(bank), uint16_t(offset + 1));
      const uint32_t next = ((bank << 16) | offset) + 1;
      const uint8_t* q = cart_rom_pointer(&tc->cart, uint8_t(next >> 16), uint16_t(next));
      if (q) {
        EXPECT_GE(q, tc->rom.data());
        EXPECT_LT(q, tc->rom.data() + tc->rom.size());
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(All, CartBoards, testing::ValuesIn(kBoards),
                         [](const testing::TestParamInfo<Board>& info) { return std::string(info.param.name); });

TEST(CartMapping, LoRomBatteryRam) {
  auto tc = board(CART_LOROM, 0x400000, 0x8000);
  Cart* c = &tc->cart;
  cart_write(c, 0x70, 0x0000, 0x42);
  EXPECT_EQ(cart_read(c, 0xF0, 0x0000), 0x42);  // $70 and $F0 share the RAM
  EXPECT_EQ(tc->sram[0], 0x42);
  EXPECT_EQ(cart_read(c, 0x70, 0x8000), tc->rom[0x380000]);
  EXPECT_EQ(cart_rom_pointer(c, 0x70, 0x0000), nullptr);
  cart_write(c, 0x7D, 0x7FFF, 0x17);
  EXPECT_EQ(tc->sram[((0xDu << 15) | 0x7FFF) & 0x7FFF], 0x17);

  auto plain = board(CART_LOROM, 0x400000, 0);
  EXPECT_EQ(cart_rom_pointer(&plain->cart, 0x70, 0x0000), plain->rom.data() + 0x380000);
}

TEST(CartMapping, HiRomBatteryRam) {
  auto tc = board(CART_HIROM, 0x400000, 0x2000);
  Cart* c = &tc->cart;
  cart_write(c, 0x20, 0x6000, 0x99);
  EXPECT_EQ(tc->sram[0x40000 & 0x1FFF], 0x99);
  EXPECT_EQ(cart_read(c, 0xA0, 0x6000), 0x99);
  EXPECT_EQ(cart_read(c, 0x40, 0x6000), tc->rom[0x006000]);
  EXPECT_EQ(cart_read(c, 0xC1, 0x0000), tc->rom[0x010000]);
  EXPECT_EQ(cart_read(c, 0x01, 0x8000), tc->rom[0x018000]);
}

TEST(CartMapping, Dsp1Boards) {
  auto lo = board(CART_DSP1_LOROM, 0x100000, 0x800);
  EXPECT_EQ(cart_map(&lo->cart, 0x00, 0x6000).kind, CART_MAP_CHIP);  // data register
  EXPECT_EQ(cart_map(&lo->cart, 0x80, 0x7000).kind, CART_MAP_CHIP);  // status register
  cart_write(&lo->cart, 0x20, 0x6001, 0x3C);
  EXPECT_EQ(lo->sram[1], 0x3C);
  EXPECT_EQ(cart_read(&lo->cart, 0xA0, 0x6801), 0x3C);  // index a & (size - 1)

  // LoROM DSP-1 cartridges also decode the chip in the ROM area: in banks
  // $20-$3F/$A0-$BF at $8000-$FFFF up to 1 MiB of ROM, in banks $60-$6F/$E0-$EF
  // at $0000-$7FFF beyond; bit 14 picks the status register.
  EXPECT_EQ(cart_map(&lo->cart, 0x30, 0x8000).kind, CART_MAP_CHIP);
  EXPECT_EQ(cart_map(&lo->cart, 0xBF, 0xFFFF).kind, CART_MAP_CHIP);
  EXPECT_EQ(cart_map(&lo->cart, 0x1F, 0x8000).kind, CART_MAP_ROM);
  lo->dsp1->hle = 1;  // waiting for a command: SR reads RQM and DRC, DR reads 0
  dsp1_reset(lo->dsp1.get());
  EXPECT_EQ(cart_read(&lo->cart, 0x30, 0xC000), 0x84);
  EXPECT_EQ(cart_read(&lo->cart, 0x30, 0xBFFF), 0x00);
  auto big = board(CART_DSP1_LOROM, 0x200000, 0);
  big->dsp1->hle = 1;
  dsp1_reset(big->dsp1.get());
  EXPECT_EQ(cart_map(&big->cart, 0x20, 0x8000).kind, CART_MAP_ROM);
  EXPECT_EQ(cart_map(&big->cart, 0x60, 0x0000).kind, CART_MAP_CHIP);
  EXPECT_EQ(cart_map(&big->cart, 0xEF, 0x7FFF).kind, CART_MAP_CHIP);
  EXPECT_EQ(cart_read(&big->cart, 0x60, 0x4000), 0x84);
  EXPECT_EQ(cart_map(&big->cart, 0x60, 0x8000).kind, CART_MAP_ROM);

  auto hi = board(CART_DSP1_HIROM, 0x200000, 0x800);
  EXPECT_EQ(cart_map(&hi->cart, 0x1F, 0x7FFF).kind, CART_MAP_CHIP);
  EXPECT_EQ(cart_map(&hi->cart, 0x30, 0x8000).kind, CART_MAP_ROM);  // HiROM boards: only $6000-$7FFF
  EXPECT_EQ(cart_map(&hi->cart, 0x3F, 0x6000).kind, CART_MAP_SRAM);
  EXPECT_EQ(cart_read(&hi->cart, 0xC0, 0x1234), hi->rom[0x1234]);
}

TEST(CartMapping, Sdd1MemoryController) {
  auto tc = board(CART_SDD1, 0x400000, 0x2000);
  Cart* c = &tc->cart;
  EXPECT_EQ(cart_map(c, 0x00, 0x4800).kind, CART_MAP_CHIP);
  EXPECT_EQ(cart_read(c, 0xC0, 0x1234), tc->rom[0x001234]);
  EXPECT_EQ(cart_read(c, 0xE0, 0x1234), tc->rom[0x200000 + 0x1234]);  // bank register 2 = 2
  tc->sdd1->bank_register[2] = 3;
  EXPECT_EQ(cart_read(c, 0xE5, 0x4321), tc->rom[0x300000 + 0x54321]);
  tc->sdd1->bank_register[2] = 5;  // beyond the 4 MiB image
  EXPECT_EQ(cart_map(c, 0xE0, 0x0000).kind, CART_MAP_UNMAPPED);
  EXPECT_EQ(cart_read(c, 0xE0, 0x0000), 0);
  // LoROM area, folded by bit 7 of $4807 for banks $A0-$BF.
  EXPECT_EQ(cart_read(c, 0xA0, 0x8000), tc->rom[0x100000]);
  tc->sdd1->bank_register[3] = 0x83;
  EXPECT_EQ(cart_read(c, 0xA0, 0x8000), tc->rom[0]);
  EXPECT_EQ(cart_rom_pointer(c, 0xA0, 0x8000), tc->rom.data());
  // Battery RAM below $C0 only: $F0 belongs to the memory controller.
  EXPECT_EQ(cart_map(c, 0x70, 0x0000).kind, CART_MAP_SRAM);
  EXPECT_EQ(cart_map(c, 0xF0, 0x0000).kind, CART_MAP_ROM);
}

TEST(CartMapping, TypeZeroAndEmptyRomMapNothing) {
  auto none = board(CART_NONE, 0x8000, 0);
  EXPECT_EQ(cart_read(&none->cart, 0x00, 0x8000), 0);
  EXPECT_EQ(cart_rom_pointer(&none->cart, 0x00, 0x8000), nullptr);

  Cart empty;
  cart_setup(&empty, CART_LOROM, nullptr, 0, nullptr, 0);
  EXPECT_EQ(cart_read(&empty, 0x80, 0x8000), 0);  // no modulo by zero
  EXPECT_EQ(cart_rom_pointer(&empty, 0x80, 0x8000), nullptr);
  uint8_t byte = 0;
  cart_setup(&empty, CART_HIROM, &byte, 0, nullptr, 0);
  EXPECT_EQ(cart_read(&empty, 0xC0, 0x0000), 0);
  EXPECT_EQ(cart_read(nullptr, 0xC0, 0x0000), 0);
  EXPECT_EQ(cart_rom_pointer(nullptr, 0xC0, 0x0000), nullptr);
}

TEST(CartMapping, CpuAccessAddressReachesTheSa1OnEveryAccess) {
  auto sa1 = board(CART_SA1, 0x100000, 0);
  cart_note_access(&sa1->cart, 0x00, 0x2200);
  EXPECT_EQ(sa1->cart.cpu_access_address, 0x002200u);
  (void)cart_read(&sa1->cart, 0x00, 0x2200);  // the catch-up hands it to the SA-1 first
  EXPECT_EQ(sa1->sa1->snes_access_address, 0x002200u);
}

TEST(CartMapping, BatteryRamSizeMustBeAPowerOfTwo) {
  uint8_t sram[3];
  Cart c;
  EXPECT_DEBUG_DEATH(cart_setup(&c, CART_LOROM, nullptr, 0, sram, 3), "power of two");
}

// Images from the ROM builder read back through the boards they are made
// for: code and data where they were placed, the vectors, and a header whose
// checksum and complement agree with the image.
TEST(CartMapping, RomBuilderImagesMapWhereTheyArePlaced) {
  const struct {
    RomMapping mapping;
    uint8_t type;
    uint32_t data_address;
  } cases[] = {{RomMapping::LoRom, CART_LOROM, 0x81A000}, {RomMapping::HiRom, CART_HIROM, 0xC21234}};
  for (const auto& c : cases) {
    const std::vector<uint8_t> image =
        RomBuilder(c.mapping, 0x40000).vectors(0x8000, 0x8100, 0x8200).put(0x008000, {0x78, 0x18, 0xFB})
            .put(c.data_address, {0xDE, 0xAD}).build();
    TestConsoleOptions o;
    o.cart_type = c.type;
    TestConsole tc(image, o);
    EXPECT_EQ(snes_read(&tc.snes, 0x00FFFC), 0x00);
    EXPECT_EQ(snes_read(&tc.snes, 0x00FFFD), 0x80);
    EXPECT_EQ(snes_read(&tc.snes, 0x00FFEA), 0x00);
    EXPECT_EQ(snes_read(&tc.snes, 0x00FFEB), 0x81);
    EXPECT_EQ(snes_read(&tc.snes, 0x008002), 0xFB);
    EXPECT_EQ(snes_read(&tc.snes, c.data_address + 1), 0xAD);

    const uint32_t header = c.mapping == RomMapping::LoRom ? 0x7FC0 : 0xFFC0;
    EXPECT_EQ(image[header + 0x15], c.mapping == RomMapping::LoRom ? 0x20 : 0x21);
    EXPECT_EQ(image[header + 0x17], 8);  // 1 KiB << 8 = 256 KiB
    const uint16_t complement = uint16_t(image[header + 0x1C] | image[header + 0x1D] << 8);
    const uint16_t checksum = uint16_t(image[header + 0x1E] | image[header + 0x1F] << 8);
    EXPECT_EQ(uint16_t(complement ^ checksum), 0xFFFF);
    uint32_t sum = 0;
    for (uint8_t byte : image) sum += byte;
    EXPECT_EQ(uint16_t(sum), checksum);
  }
}

}  // namespace

}  // namespace cart_test
