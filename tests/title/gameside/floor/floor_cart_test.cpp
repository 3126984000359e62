// What the floor game side makes of a ROM file: copier header, board,
// battery RAM, and the images it refuses with a sentence.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/rom_identity.h"
#include "core/cart/cart.h"
#include "tests/support/rom_builder.h"
#include "title/gameside/floor/floor_cart.h"

namespace floor_cart_test {

namespace {

constexpr uint8_t kMapMode = 0x15;

// A ROM with a reset vector into ROM; header bytes poked afterwards.
std::vector<uint8_t> rom(RomMapping mapping, uint32_t size, uint8_t chipset = 0x00, uint8_t sram_code = 0) {
  RomBuilder b(mapping, size);
  b.vectors(0x8000, 0x8000, 0x8000).cart_type(chipset).sram_code(sram_code);
  return b.build();
}

uint32_t header_of(RomMapping mapping) { return mapping == RomMapping::LoRom ? 0x7FC0 : 0xFFC0; }

TEST(FloorCart, ReadsTheBoardFromTheHeader) {
  struct Case {
    const char* name;
    RomMapping mapping;
    uint32_t size;
    uint8_t sram_code;
    uint8_t type;
    uint32_t sram_size;
  };
  const Case cases[] = {
      {"LoROM 32 KiB", RomMapping::LoRom, 0x8000, 0, CART_LOROM, 0},
      {"LoROM 1 MiB with 8 KiB battery RAM", RomMapping::LoRom, 0x100000, 3, CART_LOROM, 0x2000},
      {"HiROM 64 KiB", RomMapping::HiRom, 0x10000, 0, CART_HIROM, 0},
      {"HiROM 2 MiB with 256 KiB battery RAM", RomMapping::HiRom, 0x200000, 8, CART_HIROM, 0x40000},
      {"a size code past what boards map means no battery RAM", RomMapping::LoRom, 0x8000, 12, CART_LOROM, 0},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> image = rom(c.mapping, c.size, 0x02, c.sram_code);
    FloorCartInfo info{};
    ASSERT_TRUE(floor_inspect_rom(image.data(), image.size(), &info, nullptr, 0)) << c.name;
    EXPECT_EQ(info.type, c.type) << c.name;
    EXPECT_EQ(info.skip, 0u) << c.name;
    EXPECT_EQ(info.size, c.size) << c.name;
    EXPECT_EQ(info.header_offset, header_of(c.mapping)) << c.name;
    EXPECT_EQ(info.sram_size, c.sram_size) << c.name;
    EXPECT_EQ(info.reset_vector, 0x8000) << c.name;
  }
}

TEST(FloorCart, SkipsACopierHeader) {
  for (const RomMapping mapping : {RomMapping::LoRom, RomMapping::HiRom}) {
    std::vector<uint8_t> image(512, 0xEE);
    const std::vector<uint8_t> plain = rom(mapping, 0x20000);
    image.insert(image.end(), plain.begin(), plain.end());
    FloorCartInfo info{};
    ASSERT_TRUE(floor_inspect_rom(image.data(), image.size(), &info, nullptr, 0));
    EXPECT_EQ(info.skip, 512u);
    EXPECT_EQ(info.size, 0x20000u);
    EXPECT_EQ(info.type, mapping == RomMapping::LoRom ? CART_LOROM : CART_HIROM);
  }
}

// Homebrew often has no header: the image is then taken as LoROM when its
// reset vector points into the first bank's code, at what a reset handler
// starts with.
TEST(FloorCart, AnImageWithoutAHeaderPlaysAsLoRom) {
  for (const uint32_t size : {0x8000u, 0x20000u, FLOOR_MAX_HEADERLESS_BYTES}) {
    std::vector<uint8_t> image(size, 0);
    image[0x7FFC] = 0x34;  // reset vector $8234
    image[0x7FFD] = 0x82;
    image[0x0234] = 0x78;  // SEI there ($00:8234 is file offset $0234)
    FloorCartInfo info{};
    ASSERT_TRUE(floor_inspect_rom(image.data(), image.size(), &info, nullptr, 0)) << size;
    EXPECT_TRUE(info.headerless);
    EXPECT_EQ(info.type, CART_LOROM);
    EXPECT_EQ(info.reset_vector, 0x8234);
    EXPECT_EQ(info.sram_size, 0u);
    EXPECT_EQ(info.size, size);
  }
  FloorCartInfo info{};
  const std::vector<uint8_t> headed = rom(RomMapping::LoRom, 0x8000);
  ASSERT_TRUE(floor_inspect_rom(headed.data(), headed.size(), &info, nullptr, 0));
  EXPECT_FALSE(info.headerless);
}

TEST(FloorCart, ReadsTheCoprocessorBoardsAndTheirRam) {
  struct Case {
    const char* name;
    RomMapping mapping;
    uint8_t chipset, map_mode, sram_code, expansion_ram;  // expansion_ram: $FFBD, 0 = none
    uint8_t type;
    uint32_t ram;
    bool battery;
  };
  const Case cases[] = {
      {"SuperFX without an expansion header", RomMapping::LoRom, 0x13, 0x20, 0, 0, CART_SUPERFX, 0x10000, false},
      {"SuperFX with 32 KiB in the expansion header", RomMapping::LoRom, 0x15, 0x20, 0, 5, CART_SUPERFX, 0x8000, true},
      {"SuperFX with a battery", RomMapping::LoRom, 0x1A, 0x20, 0, 6, CART_SUPERFX, 0x10000, true},
      {"SA-1 with 8 KiB BW-RAM and a battery", RomMapping::LoRom, 0x35, 0x23, 3, 0, CART_SA1, 0x2000, true},
      {"SA-1 with BW-RAM only", RomMapping::LoRom, 0x34, 0x23, 2, 0, CART_SA1, 0x1000, false},
      {"SA-1 by its map mode alone", RomMapping::LoRom, 0x02, 0x23, 1, 0, CART_SA1, 0x800, true},
      {"S-DD1", RomMapping::LoRom, 0x45, 0x22, 3, 0, CART_SDD1, 0x2000, true},
      {"DSP-1 on a LoROM board", RomMapping::LoRom, 0x05, 0x20, 1, 0, CART_DSP1_LOROM, 0x800, true},
      {"DSP-1 on a HiROM board", RomMapping::HiRom, 0x03, 0x21, 0, 0, CART_DSP1_HIROM, 0, false},
      {"Cx4", RomMapping::LoRom, 0xF3, 0x20, 0, 0, CART_CX4, 0, false},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> image = rom(c.mapping, c.mapping == RomMapping::LoRom ? 0x8000 : 0x10000, c.chipset, c.sram_code);
    const uint32_t h = header_of(c.mapping);
    image[h + kMapMode] = c.map_mode;
    if (c.expansion_ram) {
      image[h + 0x1A] = 0x33;  // the developer id that announces the expansion header
      image[h - 3] = c.expansion_ram;
    }
    FloorCartInfo info{};
    ASSERT_TRUE(floor_inspect_rom(image.data(), image.size(), &info, nullptr, 0)) << c.name;
    EXPECT_EQ(info.type, c.type) << c.name;
    EXPECT_EQ(info.sram_size, c.ram) << c.name;
    EXPECT_EQ(info.battery, c.battery) << c.name;
  }
}

TEST(FloorCart, RefusesImagesItCannotRunWithAReason) {
  struct Case {
    const char* name;
    std::vector<uint8_t> image;
    const char* reason;  // part of the sentence
  };
  std::vector<uint8_t> exhirom = rom(RomMapping::HiRom, 0x10000);
  exhirom[0xFFC0 + kMapMode] = 0x25;
  std::vector<uint8_t> spc7110 = rom(RomMapping::HiRom, 0x10000, 0xF9);
  spc7110[0xFFC0 + kMapMode] = 0x3A;
  std::vector<uint8_t> low_reset = RomBuilder(RomMapping::LoRom, 0x8000).vectors(0x1234, 0x8000, 0x8000).build();
  std::vector<uint8_t> cut = rom(RomMapping::LoRom, 0x20000);
  cut.resize(0x7000);
  std::vector<uint8_t> headerless_big(FLOOR_MAX_HEADERLESS_BYTES + 0x8000, 0);
  headerless_big[0x7FFD] = 0x80;
  headerless_big[0x0000] = 0x78;  // SEI at the reset vector $8000
  std::vector<uint8_t> vector_at_filler(0x20000, 0);
  vector_at_filler[0x7FFD] = 0x82;  // reset vector $8200, where only zeros (BRK) stand
  const Case cases[] = {
      {"empty file", {}, "empty"},
      {"cut below one bank", cut, "too small"},
      {"copier header and nothing else", std::vector<uint8_t>(512 + 1024, 0), "too small"},
      {"no header and erased bytes for vectors", std::vector<uint8_t>(0x10000, 0xFF), "no SNES cartridge header"},
      {"no header and a reset vector below ROM", std::vector<uint8_t>(0x10000, 0x12), "no SNES cartridge header"},
      {"no header and larger than 4 MiB", headerless_big, "no SNES cartridge header"},
      {"no header and a reset vector at zero filler", vector_at_filler, "no SNES cartridge header"},
      {"OBC1", rom(RomMapping::LoRom, 0x8000, 0x25), "needs the OBC1 chip (header byte $25), which this console does not have"},
      {"S-RTC", rom(RomMapping::HiRom, 0x10000, 0x55), "S-RTC"},
      {"SPC7110", spc7110, "SPC7110"},
      {"ST010/ST011", rom(RomMapping::LoRom, 0x8000, 0xF6), "ST010/ST011"},
      {"ST018", rom(RomMapping::LoRom, 0x8000, 0xF5), "ST018"},
      {"ExHiROM", exhirom, "ExHiROM"},
      {"reset vector outside ROM", low_reset, "reset vector ($1234)"},
  };
  for (const Case& c : cases) {
    char why[160] = {};
    FloorCartInfo info{};
    EXPECT_FALSE(floor_inspect_rom(c.image.data(), c.image.size(), &info, why, sizeof why)) << c.name;
    EXPECT_NE(std::string(why).find(c.reason), std::string::npos) << c.name << ": " << why;
  }
}

// A header slot that names a chip or a battery but fails the soundness test
// (a map byte that does not fit, no checksum pair) is a damaged or altered
// cartridge: refused with the header's fault. The LoROM ones here have a
// reset vector at an SEI, so taken as having no header they would play as a
// bare LoROM, without the SuperFX and with saves never kept; the HiROM one
// was refused as having no header at all.
TEST(FloorCart, ADamagedHeaderThatNamesAChipOrABatteryIsRefusedWithItsFault) {
  struct Case {
    const char* name;
    RomMapping mapping;
    uint8_t type, sram_code, map_mode;
    uint16_t reset;
    const char* reason;  // part of the sentence
  };
  const Case cases[] = {
      {"SuperFX, map byte $00, no checksum pair", RomMapping::LoRom, 0x13, 0, 0x00, 0x8000,
       "the cartridge header at $7FC0 names a coprocessor (type $13, RAM size $00) but is damaged: map mode $00 does "
       "not fit there, checksum $0000 and complement $0000 do not pair"},
      {"battery, map byte $00, no checksum pair", RomMapping::LoRom, 0x02, 3, 0x00, 0x8000,
       "the cartridge header at $7FC0 names battery RAM (type $02, RAM size $03) but is damaged: map mode $00"},
      {"SuperFX with a battery", RomMapping::LoRom, 0x1A, 5, 0x00, 0x8000, "names a coprocessor and battery RAM"},
      {"a RAM size alone", RomMapping::LoRom, 0x00, 3, 0x00, 0x8000, "names battery RAM (type $00, RAM size $03)"},
      {"HiROM with a battery, map byte $00", RomMapping::HiRom, 0x02, 3, 0x00, 0x8000,
       "the cartridge header at $FFC0 names battery RAM"},
      {"SuperFX with a fitting map mode and a reset vector below ROM", RomMapping::LoRom, 0x13, 0, 0x20, 0x1234,
       "but is damaged: reset vector $1234 is not in ROM, checksum $0000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RomBuilder b(c.mapping, c.mapping == RomMapping::LoRom ? 0x20000 : 0x40000);
    b.vectors(c.reset, 0x8000, 0x8000).cart_type(c.type).sram_code(c.sram_code).put(0x8000, {0x78});  // SEI
    std::vector<uint8_t> image = b.build();
    const uint32_t h = header_of(c.mapping);
    image[h + kMapMode] = c.map_mode;
    for (uint32_t i = 0x1C; i < 0x20; ++i) image[h + i] = 0;  // no checksum pair
    ASSERT_FALSE(romid_header_is_sound(image.data(), image.size(), h));
    char why[256] = {};
    FloorCartInfo info{};
    EXPECT_FALSE(floor_inspect_rom(image.data(), image.size(), &info, why, sizeof why));
    EXPECT_NE(std::string(why).find(c.reason), std::string::npos) << why;
    EXPECT_FALSE(floor_inspect_rom(image.data(), image.size(), nullptr, nullptr, 0)) << "refused without a reason buffer too";
  }
}

// Text as a player might pick it by mistake (a README, a log), `size` bytes
// of prose from its `shift`th character on.
constexpr char kProse[] =
    "Fablewick 1.5 plays one SNES game! Close the window to quit; the battery save is written on the way out.\n"
    "A file that cannot be played is refused in one line that names it and says why.\n";
std::vector<uint8_t> text_file(size_t size, size_t shift = 0) {
  const size_t n = sizeof kProse - 1;
  std::vector<uint8_t> out(size);
  for (size_t i = 0; i < size; ++i) out[i] = uint8_t(kProse[(i + shift) % n]);
  return out;
}
// The shift that puts one of `wanted` at byte `at` of the text.
size_t shift_for(size_t at, const std::string& wanted) {
  const size_t n = sizeof kProse - 1;
  for (size_t shift = 0; shift < n; ++shift)
    if (wanted.find(kProse[(at + shift) % n]) != std::string::npos) return shift;
  return 0;
}

std::vector<uint8_t> noise(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> out(size);
  for (uint8_t& b : out) b = uint8_t(random());
  return out;
}

// Files that are no cartridge image at all are refused as having no header,
// whatever their size: not read as a board, and never as a cartridge that
// needs a chip. A text's title place is printable, and its blanks, digits and
// punctuation can read as a fitting map mode, so each text here scores as a
// header would by its title (the first look a header got).
TEST(FloorCart, FilesThatAreNoCartridgeImageAreRefusedAsHavingNoHeader) {
  struct Case {
    const char* name;
    std::vector<uint8_t> image;
    bool text;
  };
  const Case cases[] = {
      {"text, 32 KiB", text_file(0x8000), true},
      {"text, 64 KiB", text_file(0x10000), true},
      {"text, 4 MiB", text_file(0x400000), true},
      {"text with a blank at the LoROM map mode ($7FD5)", text_file(0x10000, shift_for(0x7FD5, " 023")), true},
      {"text with a digit or ! at the HiROM map mode ($FFD5)", text_file(0x10000, shift_for(0xFFD5, "!15%")), true},
      {"text with a copier header's 512 bytes", text_file(0x8000 + 512), true},
      {"random bytes, 64 KiB", noise(0x10000, 1), false},
      {"random bytes, 1 MiB", noise(0x100000, 2), false},
      {"zeros, 32 KiB", std::vector<uint8_t>(0x8000, 0), false},
      {"zeros, 4 MiB", std::vector<uint8_t>(0x400000, 0), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t skip = romid_copier_header_bytes(c.image.size());
    if (c.text) {
      // A printable title: 2 (or the title and a fitting map mode: 4).
      const int score = romid_score_header(c.image.data() + skip, c.image.size() - skip, 0x7FC0);
      EXPECT_GE(score, 2);
    }
    char why[160] = {};
    FloorCartInfo info{};
    EXPECT_FALSE(floor_inspect_rom(c.image.data(), c.image.size(), &info, why, sizeof why));
    EXPECT_STREQ(why, "no SNES cartridge header found (this is not a LoROM or HiROM image)");
  }
  // The two map-mode cases are what their names say.
  EXPECT_TRUE(romid_map_mode_fits(text_file(0x10000, shift_for(0x7FD5, " 023"))[0x7FD5], 0x7FC0));
  EXPECT_TRUE(romid_map_mode_fits(text_file(0x10000, shift_for(0xFFD5, "!15%"))[0xFFD5], 0xFFC0));

  // Noise passes as a ROM only by rare chance: a header needs a checksum
  // pair (1 in 65,536) or a fitting map mode with a reset vector into ROM
  // (1 in 85 at the LoROM place, 1 in 128 at the HiROM one), an image without
  // one a reset vector at one of eleven first instructions (1 in 47). Half of
  // all noise passed on the vector alone.
  int passed = 0;
  for (uint32_t seed = 100; seed < 356; ++seed) {
    const std::vector<uint8_t> image = noise(0x10000, seed);
    passed += floor_inspect_rom(image.data(), image.size(), nullptr, nullptr, 0);
  }
  EXPECT_LT(passed, 256 / 20);
}

// Every fixture ROM the build assembles is a cartridge image the floor
// plays, and together they hold every board the console has.
TEST(FloorCart, EveryFixtureRomPassesAndTheyCoverEveryBoard) {
  std::set<uint8_t> boards;
  int roms = 0;
  for (const auto& entry : std::filesystem::directory_iterator(FW_ROM_DIR)) {
    if (entry.path().extension() != ".sfc") continue;
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    char why[160] = {};
    FloorCartInfo info{};
    ASSERT_TRUE(floor_inspect_rom(image.data(), image.size(), &info, why, sizeof why)) << why;
    EXPECT_EQ(info.headerless, entry.path().filename() == "headerless.sfc");
    boards.insert(info.type);
    ++roms;
  }
  EXPECT_GE(roms, 40);
  const std::set<uint8_t> all = {CART_LOROM, CART_HIROM,      CART_SUPERFX, CART_CX4,
                                 CART_DSP1_LOROM, CART_DSP1_HIROM, CART_SA1,     CART_SDD1};
  EXPECT_EQ(boards, all);
}

}  // namespace

}  // namespace floor_cart_test
