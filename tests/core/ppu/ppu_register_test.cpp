// PPU register ports: write and read side effects, latches and the memories.
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "core/console_hooks.h"
#include "core/ppu/ppu.h"
#include "core/ppu/replay.h"
#include "tests/support/test_console.h"

namespace ppu_register_test {

namespace {

// Builds a value-initialised Ppu and resets it, so each test starts from reset state and never
// sees another test's writes.
std::unique_ptr<Ppu> fresh_ppu() {
  std::unique_ptr<Ppu> p(new Ppu{});
  ppu_reset(p.get());
  return p;
}

// reg is the low byte of the $21xx port, so 0x18 is $2118 and 0x39 is $2139. Both helpers go
// through the public register entry points, so every side effect under test is the one a CPU
// access triggers.
void w(Ppu* p, uint8_t reg, uint8_t v) { ppu_write_register(p, reg, v); }
uint8_t r(Ppu* p, uint8_t reg) { return ppu_read_register(p, reg); }

// --- VRAM port ------------------------------------------------------------------

struct VramIncrementCase {
  // Returned by the instantiation's name generator as the gtest parameter name.
  const char* name;
  uint8_t vmain;
  std::vector<uint8_t> regs;       // $2118/$2119 writes in order (each writes 0xAB)
  // Has one entry per element of regs, and the loop indexes both together.
  std::vector<uint16_t> address;   // VRAM address after each write
};

class VramIncrement : public testing::TestWithParam<VramIncrementCase> {};

// After VMAIN is set, the address is loaded with 0x1000 (low byte to $2116, high byte to $2117),
// so each expected address is 0x1000 plus the steps taken so far.
TEST_P(VramIncrement, AddressAdvancesAfterTheConfiguredByte) {
  const VramIncrementCase& c = GetParam();
  auto p = fresh_ppu();
  // VMAIN bit 7 picks which data byte advances the address, and bits 0-1 pick the step. Trace for
  // high_step32 (0x81): the $2118 write leaves 0x1000, and the $2119 write adds 32, giving 0x1020.
  w(p.get(), 0x15, c.vmain);
  w(p.get(), 0x16, 0x00);
  w(p.get(), 0x17, 0x10);
  for (size_t i = 0; i < c.regs.size(); ++i) {
    w(p.get(), c.regs[i], 0xAB);
    EXPECT_EQ(p->vram_address, c.address[i]) << "after write " << i;
  }
}

// Covers both trigger bytes and step codes 0-3; code 3 (0x83) advances by 128, as code 2 does.
INSTANTIATE_TEST_SUITE_P(
    Ppu, VramIncrement,
    testing::Values(VramIncrementCase{"low_step1", 0x00, {0x18, 0x19, 0x18}, {0x1001, 0x1001, 0x1002}},
                    VramIncrementCase{"high_step1", 0x80, {0x18, 0x19, 0x19}, {0x1000, 0x1001, 0x1002}},
                    VramIncrementCase{"high_step32", 0x81, {0x18, 0x19}, {0x1000, 0x1020}},
                    VramIncrementCase{"low_step128", 0x02, {0x18, 0x18}, {0x1080, 0x1100}},
                    VramIncrementCase{"step_code3_is_128", 0x83, {0x19}, {0x1080}}),
    [](const testing::TestParamInfo<VramIncrementCase>& info) { return std::string(info.param.name); });

struct RemapCase {
  uint8_t mode;
  // expected is what ppu_vram_remap_address must return for vram_address under the given mode.
  uint16_t address, expected;
};

// Worked mode 1 case: low byte 0x21 has YYY = 001 and ccccc = 00001, and rotating gives 00001 001
// = 0x09. The upper bits (0xFF in the next case) pass unchanged, and mode 0 returns the address as
// is.
TEST(PpuRegisters, VramAddressTranslationRotatesTheLowBits) {
  // Mode 1: aaaaaaaa YYYccccc -> aaaaaaaa cccccYYY; mode 2 on 9 bits; mode 3 on 10.
  const RemapCase cases[] = {
      {0, 0x1234, 0x1234}, {1, 0x0021, 0x0009}, {1, 0xFF21, 0xFF09}, {1, 0x00E0, 0x0007},
      {2, 0x0041, 0x0009}, {2, 0xFE41, 0xFE09}, {2, 0x01C0, 0x0007}, {3, 0x0081, 0x0009},
      {3, 0xFC81, 0xFC09}, {3, 0x0380, 0x0007},
  };
  auto p = fresh_ppu();
  for (const RemapCase& c : cases) {
    // The translation mode sits in VMAIN bits 2-3, hence the shift; the step and trigger bits stay
    // 0.
    w(p.get(), 0x15, uint8_t(c.mode << 2));
    // Set directly rather than through $2116/$2117, so only the translation is exercised.
    p->vram_address = c.address;
    EXPECT_EQ(ppu_vram_remap_address(p.get()), c.expected) << "mode " << int(c.mode) << " address " << c.address;
  }
}

TEST(PpuRegisters, TranslatedWritesLandOnTileRows) {
  // 2 bpp remapping with step 1: eight consecutive words become eight rows
  // of one 8-word column, 8 words apart.
  auto p = fresh_ppu();
  // 0x84 means: advance after the $2119 byte, translation mode 1, step 1.
  w(p.get(), 0x15, 0x84);
  w(p.get(), 0x16, 0x00);
  w(p.get(), 0x17, 0x20);
  // Each pair of writes stores one word at the translated address. Word 0x2000 + i has ccccc = i
  // and YYY = 0, so it lands at 0x2000 + 8 i.
  for (int i = 0; i < 8; ++i) {
    w(p.get(), 0x18, uint8_t(i));
    w(p.get(), 0x19, 0x80);
  }
  // 0x8000 | i is the two bytes written: i low, 0x80 high.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(p->vram[0x2000 + 8 * i], 0x8000 | i) << i;
  // Word 0x2001 staying zero shows no byte went to the untranslated address.
  EXPECT_EQ(p->vram[0x2001], 0);
}

// A read returns a byte of the prefetched word. A read of the advancing byte first reloads the
// prefetch from the current address and then steps it, so the newer word only shows on the
// following read.
TEST(PpuRegisters, VramReadsComeThroughThePrefetch) {
  auto p = fresh_ppu();
  p->vram[0x0400] = 0x1122;
  p->vram[0x0401] = 0x3344;
  w(p.get(), 0x15, 0x00);  // advance after the low byte
  w(p.get(), 0x16, 0x00);
  w(p.get(), 0x17, 0x04);  // the address write reloads the prefetch
  // $213A returns the high byte and, with VMAIN bit 7 clear, leaves the address alone.
  EXPECT_EQ(r(p.get(), 0x3A), 0x11);
  EXPECT_EQ(r(p.get(), 0x39), 0x22);  // reloads from 0x400, then advances
  EXPECT_EQ(p->vram_address, 0x0401);
  EXPECT_EQ(r(p.get(), 0x39), 0x22);  // the prefetch still holds word 0x400
  EXPECT_EQ(r(p.get(), 0x3A), 0x33);  // now word 0x401
  EXPECT_EQ(p->vram_address, 0x0402);

  // With bit 7 set the roles swap: $2139 reads without advancing, and $213A reloads and advances.
  // The address write to 0x401 loads 0x3344 into the prefetch.
  w(p.get(), 0x15, 0x80);  // advance after the high byte
  w(p.get(), 0x16, 0x01);
  w(p.get(), 0x17, 0x04);
  EXPECT_EQ(r(p.get(), 0x39), 0x44);
  EXPECT_EQ(p->vram_address, 0x0401);
  EXPECT_EQ(r(p.get(), 0x3A), 0x33);
  EXPECT_EQ(p->vram_address, 0x0402);
}

// Records each observer call with its byte address and value; plain functions, so they fit the
// function-pointer hooks.
std::vector<std::pair<uint32_t, uint8_t>> g_observed;
void observe(uint32_t byte_address, uint8_t value) { g_observed.push_back({byte_address, value}); }
// Records the word address passed to the console's vram_write hook.
std::vector<uint16_t> g_hooked_words;
void hook_vram_write(uint16_t word_address) { g_hooked_words.push_back(word_address); }

TEST(PpuRegisters, VramWritesReachTheObserverAndTheVramHook) {
  auto p = fresh_ppu();
  g_observed.clear();
  g_hooked_words.clear();
  ppu_vram_write_observer = observe;
  // Both hooks are globals shared by every test, so the previous console hook is saved here and
  // both are put back right after the writes.
  void (*const saved_hook)(uint16_t) = g_console_hooks.vram_write;
  g_console_hooks.vram_write = hook_vram_write;
  // Bit 7 set with step 1: the address only moves after the $2119 byte, so both bytes hit word
  // 0x10.
  w(p.get(), 0x15, 0x80);
  w(p.get(), 0x16, 0x10);
  w(p.get(), 0x17, 0x00);
  w(p.get(), 0x18, 0x5A);
  w(p.get(), 0x19, 0xA5);
  ppu_vram_write_observer = nullptr;
  g_console_hooks.vram_write = saved_hook;
  EXPECT_EQ(g_hooked_words, (std::vector<uint16_t>{0x10, 0x10}));  // once per byte
  // The observer gets byte addresses: word 0x10 becomes byte 0x20 for the low byte and 0x21 for
  // the high byte.
  EXPECT_EQ(g_observed, (std::vector<std::pair<uint32_t, uint8_t>>{{0x20, 0x5A}, {0x21, 0xA5}}));
  EXPECT_EQ(p->vram[0x10], 0xA55A);
  // vram_write_count counts byte writes, two here.
  EXPECT_EQ(p->vram_write_count, 2);
}

// --- OAM port ---------------------------------------------------------------------

TEST(PpuRegisters, OamLowTableStoresWordPairs) {
  // OAM addresses are word addresses: $2102 = 3 with $2103 = 0 points at bytes 6 and 7.
  auto p = fresh_ppu();
  w(p.get(), 0x02, 0x03);
  w(p.get(), 0x03, 0x00);
  w(p.get(), 0x04, 0x11);
  // In the low table the first byte of a pair is only latched. The second write stores both bytes
  // and advances the word address by one.
  EXPECT_EQ(p->oam[6], 0) << "the first byte only latches";
  w(p.get(), 0x04, 0x22);
  EXPECT_EQ(p->oam[6], 0x11);
  EXPECT_EQ(p->oam[7], 0x22);
  EXPECT_EQ(p->oam_address, 4);
  // oam_write_count counts stored pairs, not bytes.
  EXPECT_EQ(p->oam_write_count, 1);

  w(p.get(), 0x04, 0x33);  // half a pair, then the address is rewritten
  // Rewriting $2102 restarts the pair. 0x44 therefore starts a new pair at word 5 (bytes 10 and
  // 11) instead of completing 0x33's pair.
  w(p.get(), 0x02, 0x05);
  w(p.get(), 0x04, 0x44);
  w(p.get(), 0x04, 0x55);
  EXPECT_EQ(p->oam[10], 0x44);
  EXPECT_EQ(p->oam[11], 0x55);
  EXPECT_EQ(p->oam[8], 0) << "the orphan byte was never stored";
}

// 512 byte writes from word 0 make 256 pairs that fill bytes 0-511. The word address then wraps to
// 0 with oam_high_table set, so the next writes go to oam[512].
TEST(PpuRegisters, OamHighTableTakesSingleBytesAndTheFullWalkWraps) {
  auto p = fresh_ppu();
  w(p.get(), 0x02, 0x00);
  w(p.get(), 0x03, 0x00);
  for (int i = 0; i < 512; ++i) w(p.get(), 0x04, uint8_t(i));
  EXPECT_EQ(p->oam[0], 0);
  EXPECT_EQ(p->oam[511], 0xFF);
  EXPECT_EQ(p->oam_high_table, 1) << "the low table is full: the port moved to the high table";
  EXPECT_EQ(p->oam_address, 0);

  // High table writes store single bytes and count one each, hence 256 + 32. Two bytes advance one
  // word, so 32 bytes leave the address at 16.
  for (int i = 0; i < 32; ++i) w(p.get(), 0x04, uint8_t(0xA0 + i));
  for (int i = 0; i < 32; ++i) EXPECT_EQ(p->oam[512 + i], 0xA0 + i) << i;
  EXPECT_EQ(p->oam_write_count, 256 + 32);
  // The high table repeats every 16 words up to the end of the word space.
  EXPECT_EQ(p->oam_high_table, 1);
  EXPECT_EQ(p->oam_address, 16);
  // 480 more bytes step 240 more words, from 16 to 256. That wraps to word 0 and clears
  // oam_high_table.
  for (int i = 32; i < 512; ++i) w(p.get(), 0x04, 0x00);
  EXPECT_EQ(p->oam_high_table, 0);
  EXPECT_EQ(p->oam_address, 0);
}

// Word 0xFE is byte 508. Reads take single bytes with no pair latch, so six reads cover 508-511
// and then oam[512] and oam[513] once the address has wrapped into the high table.
TEST(PpuRegisters, OamReadsWalkBothTables) {
  auto p = fresh_ppu();
  p->oam[508] = 0x12;
  p->oam[509] = 0x34;
  p->oam[510] = 0x56;
  p->oam[511] = 0x78;
  p->oam[512] = 0x9A;
  p->oam[513] = 0xBC;
  w(p.get(), 0x02, 0xFE);
  w(p.get(), 0x03, 0x00);
  const uint8_t expected[] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
  for (uint8_t e : expected) EXPECT_EQ(r(p.get(), 0x38), e);
  EXPECT_EQ(p->oam_high_table, 1);
  EXPECT_EQ(p->oam_address, 1);
}

TEST(PpuRegisters, VblankReloadsTheOamAddressUnlessForcedBlank) {
  auto p = fresh_ppu();
  // $2103 bit 0 selects the high table as part of the reload value. The two data bytes then move
  // the live address on to 0x41.
  w(p.get(), 0x02, 0x40);
  w(p.get(), 0x03, 0x01);
  w(p.get(), 0x04, 0x00);
  w(p.get(), 0x04, 0x00);
  EXPECT_EQ(p->oam_address, 0x41);
  // Entering vblank copies the last $2102/$2103 value back into the live address and the table
  // flag.
  ppu_begin_vblank(p.get());
  EXPECT_EQ(p->oam_address, 0x40);
  EXPECT_EQ(p->oam_high_table, 1);

  w(p.get(), 0x04, 0x00);
  w(p.get(), 0x04, 0x00);
  // INIDISP bit 7 (forced blank) makes the next vblank keep the live address.
  w(p.get(), 0x00, 0x80);
  ppu_begin_vblank(p.get());
  EXPECT_EQ(p->oam_address, 0x41);
}

// --- CGRAM port ---------------------------------------------------------------------

TEST(PpuRegisters, CgramDoubleWritesAndReads) {
  // CGRAM latches the first byte, stores the 16-bit word on the second write and advances the word
  // address; 0xFF wraps to 0.
  auto p = fresh_ppu();
  w(p.get(), 0x21, 0xFF);
  w(p.get(), 0x22, 0x34);
  EXPECT_EQ(p->cgram[0xFF], 0);
  w(p.get(), 0x22, 0xF2);  // bit 15 is stored as written
  EXPECT_EQ(p->cgram[0xFF], 0xF234);
  EXPECT_EQ(p->cgram_address, 0) << "the address wraps at 256";
  w(p.get(), 0x22, 0x01);
  w(p.get(), 0x22, 0x02);
  EXPECT_EQ(p->cgram[0], 0x0201);

  w(p.get(), 0x21, 0xFF);
  // Reads alternate the low and high bytes of one entry and advance after the high byte. 0xF234's
  // high byte comes back as 0xF2 & 0x7F.
  EXPECT_EQ(r(p.get(), 0x3B), 0x34);
  EXPECT_EQ(r(p.get(), 0x3B), 0x72) << "the high byte reads without bit 7";
  EXPECT_EQ(r(p.get(), 0x3B), 0x01);
  EXPECT_EQ(r(p.get(), 0x3B), 0x02);
  // Four reads from 0xFF cover entry 0xFF and then entry 0, leaving the address at 1.
  EXPECT_EQ(p->cgram_address, 1);
}

// --- Scroll, Mode 7 and colour registers --------------------------------------------

TEST(PpuRegisters, ScrollWritesShareTheirLatches) {
  // All scroll ports share one previous-byte latch. HOFS writes also keep a fine latch, the last
  // HOFS byte, whose low 3 bits supply the fine scroll.
  auto p = fresh_ppu();
  w(p.get(), 0x0D, 0x12);
  w(p.get(), 0x0D, 0x34);
  EXPECT_EQ(p->regs.bg_hofs[0], 0x012);  // 0x34 << 8 | (0x12 & 0xF8) | (0x12 & 7), 10 bits
  // The Mode 7 offset shares $210D and keeps 13 bits of 0x3412.
  EXPECT_EQ(p->regs.m7hofs, 0x1412);
  // A VOFS write moves the shared latch but not the fine-scroll latch.
  w(p.get(), 0x10, 0xF8);
  w(p.get(), 0x0F, 0x01);
  // 0x01 << 8 | (0xF8 & 0xF8) | (0x34 & 7) = 0x1FC. The coarse bits come from the VOFS byte, but
  // the fine bits come from the last HOFS byte.
  EXPECT_EQ(p->regs.bg_hofs[1], 0x1F8 | (0x34 & 7));
  w(p.get(), 0x12, 0x56);
  // Vertical offsets take the whole previous byte: 0x03 << 8 | 0x56.
  w(p.get(), 0x12, 0x03);
  EXPECT_EQ(p->regs.bg_vofs[2], 0x356);
}

struct MultiplyCase {
  int16_t m7a;
  uint8_t m7b_last;
  // The signed m7a times the sign-extended last M7B byte, cut to 24 bits.
  uint32_t product;  // 24 bits
};

// Worked cases: 0x1234 x 0x56 = 4660 x 86 = 400760 = 0x061D78; -32768 x -128 = 0x400000; 2 x 0xFF
// reads as 2 x -1 = -2, which is 0xFFFFFE in 24 bits.
TEST(PpuRegisters, Mode7MultiplyResultTakesTheLastM7bByte) {
  const MultiplyCase cases[] = {
      {0x1234, 0x56, 0x061D78},
      {-1, 0x02, 0xFFFFFE},
      {2, 0xFF, 0xFFFFFE},
      {-32768, 0x80, 0x400000},
      {0x7FFF, 0x7F, 0x3F7F81},
      {0x0100, 0x00, 0x000000},
  };
  auto p = fresh_ppu();
  for (const MultiplyCase& c : cases) {
    // $211B takes the low byte, then the high byte, through the Mode 7 latch.
    w(p.get(), 0x1B, uint8_t(c.m7a));
    w(p.get(), 0x1B, uint8_t(uint16_t(c.m7a) >> 8));
    // One $211C write is enough, because the product uses only that byte.
    w(p.get(), 0x1C, c.m7b_last);
    // The three reads at $2134-$2136 give the product low byte first.
    const uint32_t got = r(p.get(), 0x34) | r(p.get(), 0x35) << 8 | r(p.get(), 0x36) << 16;
    EXPECT_EQ(got, c.product & 0xFFFFFF) << c.m7a << " x " << int(int8_t(c.m7b_last));
  }
}

TEST(PpuRegisters, Mode7MatrixAndCentreUseTheMode7Latch) {
  auto p = fresh_ppu();
  // Two $211F writes of 0xFF give 0xFFFF, which is kept as 13 bits.
  w(p.get(), 0x1F, 0xFF);
  w(p.get(), 0x1F, 0xFF);
  EXPECT_EQ(p->regs.m7x, 0x1FFF);
  // 0x00 then 0x80 make 0x8000, which m7d holds as signed -32768.
  w(p.get(), 0x1E, 0x00);
  w(p.get(), 0x1E, 0x80);
  EXPECT_EQ(p->regs.m7d, -32768);
}

// $2132 bits 5, 6 and 7 select red, green and blue. The low 5 bits are written to each selected
// channel, and the other channels keep their value.
TEST(PpuRegisters, FixedColourChannelsBySelectBits) {
  struct Case {
    uint8_t value;
    uint16_t expected;
  };
  // Trace: 0xFF sets all channels to 31; 0x23 sets red to 3; 0x40 sets green to 0; 0x91 sets blue
  // to 0x11 (0x4403); 0x0F selects nothing, so nothing changes.
  const Case steps[] = {
      {0xE0 | 0x1F, 0x7FFF}, {0x20 | 0x03, 0x7FE3}, {0x40 | 0x00, 0x7C03}, {0x80 | 0x11, 0x4403}, {0x0F, 0x4403},
  };
  auto p = fresh_ppu();
  for (const Case& c : steps) {
    w(p.get(), 0x32, c.value);
    EXPECT_EQ(p->regs.fixed_color, c.expected) << int(c.value);
  }
}

TEST(PpuRegisters, WindowAndScreenRegistersFillTheirWords) {
  auto p = fresh_ppu();
  w(p.get(), 0x23, 0x12);
  w(p.get(), 0x24, 0x34);
  w(p.get(), 0x25, 0x56);
  w(p.get(), 0x2A, 0x9C);
  w(p.get(), 0x2B, 0x0E);
  w(p.get(), 0x0B, 0x21);
  w(p.get(), 0x0C, 0x43);
  w(p.get(), 0x30, 0x02);
  w(p.get(), 0x31, 0x81);
  w(p.get(), 0x40, 0x77);  // beyond $2133: ignored
  // $2123-$2125 pack low byte first into one word, and $212A/$212B and $210B/$210C pack the same
  // way.
  EXPECT_EQ(p->regs.window_sel, 0x563412u);
  EXPECT_EQ(p->regs.window_logic, 0x0E9C);
  EXPECT_EQ(p->regs.bg_nba, 0x4321);
  EXPECT_EQ(p->regs.cgwsel, 0x02);
  EXPECT_EQ(p->regs.cgadsub, 0x81);
}

// --- Counter latches and status ------------------------------------------------------

TEST(PpuRegisters, CounterLatchAndStatusReads) {
  // A whole console is needed because the counter latch reads the current line and cycle.
  auto console = make_test_console();
  Ppu* p = console->ppu.get();
  console->place(0x105, 4 * 0x150 + 4);  // dot $150 starts 4 cycles past 4 x $150: dots 323 and 327 are long
  // Reading $2137 latches both counters and itself reads 0.
  EXPECT_EQ(r(p, 0x37), 0);
  EXPECT_EQ(r(p, 0x3C), 0x50);
  EXPECT_EQ(r(p, 0x3C), 0x01);
  EXPECT_EQ(r(p, 0x3C), 0x50) << "the flip toggles";
  EXPECT_EQ(r(p, 0x3D), 0x05);
  EXPECT_EQ(r(p, 0x3D), 0x01);

  p->interlace_field = 1;
  // Bit 7 is interlace_field, bit 6 is set while a latch is held, and the low bits read 3.
  EXPECT_EQ(r(p, 0x3F), 0x80 | 0x40 | 3);
  EXPECT_EQ(r(p, 0x3F), 0x80 | 3) << "the read released the latch";
  EXPECT_EQ(r(p, 0x3C), 0x50) << "and reset the flips";

  p->time_over = 1;
  // Bit 7 reports time_over, bit 6 range_over, and the low bits read 1.
  EXPECT_EQ(r(p, 0x3E), 0x81);
  p->range_over = 1;
  EXPECT_EQ(r(p, 0x3E), 0xC1);
  EXPECT_EQ(r(p, 0x33), 0) << "write-only registers read 0";
}

TEST(PpuRegisters, ResetKeepsTheOutputBindingOnly) {
  auto p = fresh_ppu();
  uint32_t pixels[4];
  // Binds the frame buffer, the byte pitch and the flags that reset must keep, while TM, VRAM and
  // the step set by $2115 = 0x01 go back to their reset values.
  ppu_set_output(p.get(), pixels, 1024, PPU_RENDER_LAYERED);
  w(p.get(), 0x2C, 0x1F);
  w(p.get(), 0x15, 0x01);
  p->vram[5] = 9;
  ppu_reset(p.get());
  EXPECT_EQ(p->output, pixels);
  EXPECT_EQ(p->output_pitch, 1024);
  EXPECT_EQ(p->render_flags, PPU_RENDER_LAYERED);
  EXPECT_EQ(p->regs.tm, 0);
  EXPECT_EQ(p->vram[5], 0);
  EXPECT_EQ(p->vmain_step, 1);
  EXPECT_EQ(p->tracker_on, 1);
  // Reset also turns the tracker on with no line seen yet.
  EXPECT_EQ(p->tracker_last_line, -1);
}

}  // namespace

}  // namespace ppu_register_test
