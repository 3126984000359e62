// The GSU's save block: its byte layout, a program saved at many points
// in the middle (cache, ROM and RAM buffers and pixel caches in flight) and
// loaded into a fresh record runs on exactly like the original, a damaged
// block loads into range, and console states with and without the block.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/save_stream.h"
#include "core/snes.h"
#include "tests/core/snes_state_tools.h"
#include "tests/core/chips/superfx/superfx_rig.h"
#include "tests/support/rom_builder.h"
#include "tests/support/test_console.h"

namespace superfx_state_test {

namespace {

using superfx_rig::Rig;

std::vector<uint8_t> save_block(Gsu* g) {
  std::vector<uint8_t> block(GSU_STATE_BYTES);
  SaveStream out = save_stream_builder(block.data(), block.size(), 0);
  gsu_serialize(g, &out);
  EXPECT_FALSE(out.failed);
  EXPECT_EQ(out.position, GSU_STATE_BYTES);
  return block;
}

bool load_block(Gsu* g, const std::vector<uint8_t>& block) {
  SaveStream in = save_stream_loader(block.data(), block.size(), 0);
  gsu_serialize(g, &in);
  return !in.failed;
}

TEST(SuperFxState, BlockLayout) {
  Rig rig;
  Gsu& g = rig.gsu;
  g.r[0].value = 0x1122;
  g.r[0].written = 1;
  g.r[15].value = 0xA1B2;
  g.sfr = 0x8074;  // R with the ROM buffer's wait below
  g.pbr = 0x05;
  g.rombr = 0x06;
  g.rambr = 0x01;
  g.cbr = 0x8120;
  const uint8_t regs72[8] = {0x11, 0x22, 0x33, 0x14, 0x01, 0x04, 0x80, 0x01};
  g.scbr = regs72[0], g.scmr = regs72[1], g.colr = regs72[2], g.por = regs72[3];
  g.bramr = regs72[4], g.vcr = regs72[5], g.cfgr = regs72[6], g.clsr = regs72[7];
  g.pipe = 0xD1;
  g.last_ram_addr = 0x1234;
  g.sreg = 3;
  g.dreg = 9;
  g.rom_buf_wait = 5;
  g.rom_buf = 0x9A;
  g.ram_buf_wait = 4;
  g.ram_buf_addr = 0x4321;
  g.ram_buf = 0x7B;
  g.cache[0] = 0xC0;
  g.cache[511] = 0xC1;
  g.cache_valid[31] = 1;
  g.pixcache[0] = {0x0123, 0x81, {1, 2, 3, 4, 5, 6, 7, 8}};
  g.pixcache[1] = {0x1FFF, 0xFF, {9, 10, 11, 12, 13, 14, 15, 16}};
  g.clock_cursor = 0x0102030405060708ull;
  g.owed = -2;
  g.irq_line = 1;
  const std::vector<uint8_t> b = save_block(&g);
  struct Field {
    uint32_t at;
    std::vector<uint8_t> bytes;
  };
  const Field fields[] = {
      {0, {0x22, 0x11, 0x01}},
      {60, {0xB2, 0xA1}},
      {64, {0x74, 0x80, 0x05, 0x06, 0x01}},
      {70, {0x20, 0x81}},
      {72, {regs72, regs72 + 8}},
      {80, {0xD1}},
      {82, {0x34, 0x12, 0x03, 0x09}},
      {88, {0x05, 0x00, 0x00, 0x00, 0x9A}},
      {96, {0x04, 0x00, 0x00, 0x00, 0x21, 0x43, 0x7B, 0xC0}},
      {614, {0xC1}},
      {646, {0x01}},
      {648, {0x23, 0x01, 0x81, 1, 2, 3, 4, 5, 6, 7, 8}},
      {660, {0xFF, 0x1F, 0xFF, 9, 10, 11, 12, 13, 14, 15, 16}},
      {672, {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}},
      {680, {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {688, {0x01}},
  };
  for (const Field& f : fields) {
    SCOPED_TRACE(f.at);
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + f.at, b.begin() + f.at + f.bytes.size()), f.bytes);
  }
  Rig other;
  ASSERT_TRUE(load_block(&other.gsu, b));
  EXPECT_EQ(save_block(&other.gsu), b);
}

// 64 rows of 64 pixels whose colours come from ROM through GETC, a store per
// row through the RAM buffer, then RPIX.
const std::vector<uint8_t> kDrawing = {
    0x02,              // 8000 CACHE
    0xFE, 0x00, 0x90,  // 8001 IWT R14,#$9000
    0xF3, 0x40, 0x00,  // 8004 IWT R3,#64
    0xA2, 0x00,        // 8007 IBT R2,#0
    0xA0, 0x00,        // 8009 IBT R0,#0
    0xA1, 0x00,        // 800B row: IBT R1,#0
    0xAC, 0x40,        // 800D IBT R12,#64
    0xFD, 0x12, 0x80,  // 800F IWT R13,#$8012
    0xDF,              // 8012 GETC
    0xDE,              // 8013 INC R14
    0x4C,              // 8014 PLOT
    0x3C,              // 8015 LOOP
    0x01,              // 8016 NOP
    0xB1, 0x32,        // 8017 FROM R1 ; STW (R2)
    0xD2,              // 8019 INC R2
    0xE3,              // 801A DEC R3
    0x08, 0xEE,        // 801B BNE row
    0x01,              // 801D NOP
    0x3D, 0x4C,        // 801E RPIX
    0x00, 0x01,        // 8020 STOP
};

void setup_drawing(Rig* rig) {
  for (size_t i = 0; i < kDrawing.size(); ++i) rig->rom[i] = kDrawing[i];
  uint32_t seed = 99;
  for (uint32_t i = 0; i < 0x2000; ++i) {
    seed = seed * 1103515245u + 12345u;
    rig->rom[0x1000 + i] = uint8_t(seed >> 24);
  }
  rig->write(0x303A, 0x01);  // 4 bpp
  rig->write(0x3038, 0x08);  // screen at 8 KiB, clear of the row stores
}

void run_to(Rig* rig, uint64_t t, uint64_t slice) {
  while (rig->gsu.clock_cursor < t) gsu_catch_up(&rig->gsu, std::min(t, rig->gsu.clock_cursor + slice));
}

TEST(SuperFxState, SavedMidProgramRunsOnIdentically) {
  Rig reference;
  setup_drawing(&reference);
  reference.start();
  ASSERT_TRUE(reference.run(10000000, 97));
  const int64_t length = Rig::last_run_cycles();
  ASSERT_GT(length, 20000);

  for (uint64_t cut : {uint64_t(101), uint64_t(1237), uint64_t(7771), uint64_t(20011), uint64_t(40009), uint64_t(length - 3)}) {
    SCOPED_TRACE(cut);
    Rig a;
    setup_drawing(&a);
    a.start();
    run_to(&a, cut, 97);
    ASSERT_TRUE(a.running());
    const std::vector<uint8_t> block = save_block(&a.gsu);
    const std::vector<uint8_t> ram = a.ram;

    Rig b;
    setup_drawing(&b);
    b.ram = ram;
    ASSERT_TRUE(load_block(&b.gsu, block));
    EXPECT_EQ(b.gsu.next_pc, a.gsu.next_pc);
    run_to(&a, uint64_t(length) + 1000, 97);
    run_to(&b, uint64_t(length) + 1000, 97);
    EXPECT_FALSE(b.running());
    EXPECT_EQ(b.ram, a.ram);
    EXPECT_EQ(b.ram, reference.ram);
    EXPECT_EQ(save_block(&b.gsu), save_block(&a.gsu));
  }
}

TEST(SuperFxState, ADamagedBlockLoadsIntoRange) {
  Rig rig;
  setup_drawing(&rig);
  rig.start();
  run_to(&rig, 5000, 97);
  std::vector<uint8_t> block = save_block(&rig.gsu);
  block[66] = 0xFF;  // pbr
  block[68] = 0xFE;  // rambr
  block[84] = 0xF3;  // sreg
  block[85] = 0xFF;  // dreg
  block[88] = 0xE8;  // rom_buf_wait 1000
  block[89] = 0x03;
  for (int i = 96; i < 100; ++i) block[i] = 0xFF;  // ram_buf_wait -1
  block[615] = 7;                                  // cache_valid
  block[648] = 0xFF;                               // primary tag $7FFF, mask full
  block[649] = 0x7F;
  block[650] = 0xFF;
  Rig loaded;
  setup_drawing(&loaded);
  ASSERT_TRUE(load_block(&loaded.gsu, block));
  const Gsu& g = loaded.gsu;
  EXPECT_EQ(g.pbr, 0x7F);
  EXPECT_EQ(g.rambr, 0);
  EXPECT_EQ(g.sreg, 3);
  EXPECT_EQ(g.dreg, 15);
  EXPECT_LE(g.rom_buf_wait, 6);
  EXPECT_GE(g.ram_buf_wait, 0);
  EXPECT_EQ(g.cache_valid[0], 1);
  EXPECT_EQ(g.pixcache[0].tag, 0x1FFF);
  EXPECT_EQ(g.next_pc, (0x7Fu << 16) | uint16_t(g.r[15].value - 1));
  run_to(&loaded, 200000, 97);  // runs on inside its memories
}

TEST(SuperFxState, ShortBlockFailsAndLeavesTheRecord) {
  Rig rig;
  setup_drawing(&rig);
  rig.start();
  run_to(&rig, 3000, 97);
  const std::vector<uint8_t> before = save_block(&rig.gsu);
  std::vector<uint8_t> block = before;
  block[64] = 0;
  block.resize(GSU_STATE_BYTES - 1);
  EXPECT_FALSE(load_block(&rig.gsu, block));
  EXPECT_EQ(save_block(&rig.gsu), before);
}

std::unique_ptr<TestConsole> superfx_console() {
  TestConsoleOptions options;
  options.cart_type = CART_SUPERFX;
  options.sram_size = 0x10000;
  return std::make_unique<TestConsole>(RomBuilder(RomMapping::LoRom, 0x100000).fill_pattern().build(), options);
}

std::vector<uint8_t> console_image(Snes* snes, uint32_t version) {
  snes_set_state_version(version);
  SaveStream sizer = save_stream_sizer(0);
  snes_serialize(snes, &sizer);
  std::vector<uint8_t> image(sizer.position);
  SaveStream out = save_stream_builder(image.data(), image.size(), 0);
  snes_serialize(snes, &out);
  snes_set_state_version(10);
  EXPECT_FALSE(out.failed);
  return image;
}

bool load_console(Snes* snes, const std::vector<uint8_t>& image, uint32_t version) {
  snes_set_state_version(version);
  SaveStream in = save_stream_loader(image.data(), image.size(), 0);
  snes_serialize(snes, &in);
  snes_set_state_version(10);
  return !in.failed && in.position == image.size();
}

TEST(SuperFxState, ConsoleStatesCarryTheBlockFromVersionNine) {
  auto tc = superfx_console();
  Gsu* g = tc->gsu.get();
  EXPECT_EQ(g->ram, tc->sram.data());
  gsu_write_register(g, 0x3006, 0x42);  // R3
  gsu_write_register(g, 0x3030, GSU_SFR_Z);
  const std::vector<uint8_t> v10 = console_image(&tc->snes, 10);
  const std::vector<uint8_t> v8 = console_image(&tc->snes, 8);
  const std::vector<uint8_t> v9 = console_image(&tc->snes, 9);
  EXPECT_EQ(v9.size(), v8.size() + GSU_STATE_BYTES);

  gsu_write_register(g, 0x3006, 0x00);
  ASSERT_TRUE(load_console(&tc->snes, v10, 10));
  EXPECT_EQ(g->r[3].value, 0x42);

  // An older state has no GSU: it loads, and the GSU starts idle rather than
  // running on from whatever it did before.
  tc->rom[0] = 0x05;  // $00:8000 BRA to itself
  tc->rom[1] = 0xFE;
  tc->rom[2] = 0x01;
  gsu_write_register(g, 0x301E, 0x00);
  gsu_write_register(g, 0x301F, 0x80);
  ASSERT_TRUE(g->sfr & GSU_SFR_GO);
  ASSERT_TRUE(load_console(&tc->snes, v8, 8));
  EXPECT_FALSE(g->sfr & GSU_SFR_GO);
  EXPECT_EQ(g->r[3].value, 0);
  EXPECT_EQ(g->ram, tc->sram.data());
}

}  // namespace

}  // namespace superfx_state_test
