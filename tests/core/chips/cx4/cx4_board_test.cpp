// The Cx4 seen from the 65816: its register window and data RAM, the
// interrupt vectors it supplies while busy, and its save-state block with
// what a load does to the clock.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/save_stream.h"
#include "tests/core/chips/cx4/cx4_rig.h"
#include "tests/core/snes_state_tools.h"
#include "tests/support/test_console.h"

namespace cx4_board_test {

namespace {

// Each case writes one byte and reads it straight back, so a read that differs from the write
// shows which bits the register keeps: $7F4E keeps 7 bits of $FF, giving $7F, and $7F4C keeps only
// bit 1 of $FE, giving $02.
TEST(Cx4Window, RegistersReadBackAsStored) {
  struct Case {
    uint16_t address;
    uint8_t write, read;
  };
  // The order matters: the R0 bytes at $7F80-$7F82 are checked as a whole after the loop.
  const Case kCases[] = {
      {0x7F40, 0x12, 0x12}, {0x7F41, 0x34, 0x34}, {0x7F42, 0x56, 0x56},  // DMA source
      {0x7F43, 0x78, 0x78}, {0x7F44, 0x9A, 0x9A},                        // DMA length
      {0x7F45, 0xBC, 0xBC}, {0x7F46, 0xDE, 0xDE},                        // DMA destination
      {0x7F49, 0x01, 0x01}, {0x7F4A, 0x02, 0x02}, {0x7F4B, 0x03, 0x03},  // program ROM base
      {0x7F4C, 0xFE, 0x02},                                              // slot locks
      {0x7F4D, 0x44, 0x44}, {0x7F4E, 0xFF, 0x7F},                        // program page, 15 bits
      {0x7F50, 0xA5, 0x25},                                              // wait states
      {0x7F51, 0x03, 0x01}, {0x7F52, 0xFE, 0x00},
      {0x7F60, 0x11, 0x11}, {0x7F7F, 0x22, 0x22},  // vectors
      {0x7F80, 0x56, 0x56}, {0x7F81, 0x34, 0x34}, {0x7F82, 0x12, 0x12},  // R0
      {0x7FAF, 0x99, 0x99},                                              // R15 bits 16-23
      {0x7FB0, 0x77, 0x00}, {0x7F58, 0xFF, 0x00}, {0x7F5A, 0xFF, 0x00},  // nothing there
      {0x7C00, 0x55, 0x00}, {0x6F3F, 0x55, 0x00},
  };
  // One rig serves every case, so each write leaves its state for the checks after the loop.
  Cx4Rig rig;
  for (const Case& t : kCases) {
    rig.write(t.address, t.write);
    EXPECT_EQ(rig.read(t.address), t.read) << std::hex << t.address;
  }
  // The three bytes assemble low first: $56 at $7F80, $34 at $7F81 and $12 at $7F82 give $123456.
  EXPECT_EQ(rig.c->gpr[0], 0x123456u);
  EXPECT_EQ(rig.read(0x7FC0), 0x56);  // R0-R15 again at $7FC0
  // $6FC2 is $7FC2 less $1000, so it reads byte 2 of R0, the $12 stored at $7F82.
  EXPECT_EQ(rig.read(0x6FC2), 0x12);  // and the window at $6C00 as well
  // The $A5 written to $7F50 read back as $25: each nibble keeps 3 bits, so the high nibble $A
  // becomes 2 for ROM and the low nibble 5 stays for RAM.
  EXPECT_EQ(rig.c->rom_wait, 2);
  EXPECT_EQ(rig.c->ram_wait, 5);
}

// Data RAM is 3,072 bytes at $6000-$6BFF and appears again at $7000-$7BFF; the pointer lookup
// gives null outside those ranges.
TEST(Cx4Window, DataRamFillsBothHalvesOfTheWindow) {
  Cx4Rig rig;
  rig.write(0x6000, 0x11);
  rig.write(0x6BFF, 0x22);
  EXPECT_EQ(rig.c->data_ram[0], 0x11);
  EXPECT_EQ(rig.c->data_ram[0xBFF], 0x22);
  EXPECT_EQ(rig.read(0x7000), 0x11);
  EXPECT_EQ(rig.read(0x7BFF), 0x22);
  EXPECT_EQ(cx4_data_ram_pointer(rig.c, 0x7BFF), &rig.c->data_ram[0xBFF]);
  EXPECT_EQ(cx4_data_ram_pointer(rig.c, 0x6C00), nullptr);
  EXPECT_EQ(cx4_data_ram_pointer(rig.c, 0x5FFF), nullptr);
  EXPECT_EQ(cx4_data_ram_pointer(rig.c, 0x8000), nullptr);
  // An address below the window reads 0.
  EXPECT_EQ(rig.read(0x5000), 0x00);
}

TEST(Cx4Window, TheCartridgeTakesVectorsFromTheWindowWhileBusy) {
  auto tc = make_test_console({CART_CX4, 0x2000});
  Cart* cart = &tc->cart;
  Cx4* c = tc->cx4.get();
  cart_write(cart, 0x00, 0x7F6A, 0x34);  // NMI vector $FFEA-$FFEB
  cart_write(cart, 0x00, 0x7F6B, 0x12);
  // This is the ROM's own byte, read while the unit is idle, for the comparison once it stops.
  const uint8_t rom_byte = cart_read(cart, 0x00, 0xFFEA);
  // A DMA within ROM locks the unit with the DMA pending: busy until $7F53.
  const uint8_t regs[8] = {0x00, 0x80, 0x00, 0x04, 0x00, 0x00, 0x90, 0x00};
  // The last of the eight writes, to $7F47, starts a DMA of 4 bytes from $008000 to $009000, so
  // both source and destination are in ROM.
  for (uint16_t i = 0; i < 8; ++i) cart_write(cart, 0x00, uint16_t(0x7F40 + i), regs[i]);
  tc->sync_clock += 1000;
  // While busy, $FFE0-$FFFF is served from $7F60-$7F7F, so $FFEA takes the byte written to $7F6A.
  EXPECT_EQ(cart_read(cart, 0x00, 0xFFEA), 0x34);
  // The vectors are served in bank $80 as well as in bank $00.
  EXPECT_EQ(cart_read(cart, 0x80, 0xFFEB), 0x12);
  EXPECT_EQ(c->locked, 1);
  // Writing $7F53 stops the unit and unlocks it, so the ROM byte shows at $FFEA again.
  cart_write(cart, 0x00, 0x7F53, 0x00);
  EXPECT_EQ(cart_read(cart, 0x00, 0xFFEA), rom_byte);
}

// ---- save state ----------------------------------------------------------

std::vector<uint8_t> save_block(Cx4* c) {
  // The buffer is exactly one block long, and the position check shows that serializing fills all
  // of it.
  std::vector<uint8_t> image(CX4_STATE_BYTES);
  SaveStream out = save_stream_builder(image.data(), image.size(), 0);
  cx4_serialize(c, &out);
  EXPECT_FALSE(out.failed);
  EXPECT_EQ(out.position, CX4_STATE_BYTES);
  return image;
}

void load_block(Cx4* c, const std::vector<uint8_t>& image) {
  SaveStream in = save_stream_loader(image.data(), image.size(), 0);
  cx4_serialize(c, &in);
  EXPECT_FALSE(in.failed);
}

// A sizer stream stores nothing; it reports through watch_out the offset at which the watched
// address and length are serialized.
uint64_t offset_of(Cx4* c, const void* field, uint64_t length) {
  // This value stays when no serialized field matches, so the comparison in the caller fails.
  uint64_t at = UINT64_MAX;
  SaveStream sizer = save_stream_sizer(0);
  sizer.watch_address = field;
  sizer.watch_length = length;
  sizer.watch_out = &at;
  cx4_serialize(c, &sizer);
  return at;
}

// Offsets are fixed so that a saved image keeps its meaning; the unlisted gaps, such as 4098-4103,
// belong to fields this table does not check.
TEST(Cx4State, BlockLayout) {
  Cx4Rig rig;
  Cx4* c = rig.c;
  struct Field {
    const void* address;
    uint64_t length, offset;
  };
  const Field kFields[] = {
      {c->cache, 1024, 0},          {c->data_ram, 3072, 1024},   {&c->page, 2, 4096},
      {&c->acc, 4, 4104},           {&c->p, 2, 4108},            {&c->mul, 8, 4112},
      {&c->dpr, 4, 4136},           {c->gpr, 64, 4140},          {&c->locked, 1, 4208},
      {c->vectors, 32, 4212},       {c->slot_tag, 8, 4252},      {&c->rom_base, 4, 4260},
      {&c->start_pc, 1, 4266},      {&c->dma_pending, 1, 4268},  {&c->dma_src, 4, 4272},
      {&c->dma_len, 2, 4280},       {&c->bus_wait, 1, 4284},     {&c->bus_addr, 4, 4288},
      {c->stack, 32, 4292},         {&c->irq_line, 1, 4324},     {&c->owed, 8, 4325},
      {&c->clock_rem, 4, 4333},
  };
  for (const Field& f : kFields) EXPECT_EQ(offset_of(c, f.address, f.length), f.offset) << f.offset;
}

TEST(Cx4State, ARunningProgramSavedAndLoadedRunsOnTheSame) {
  Cx4Rig from;
  from.program(0, {0x6060, 0x8401, 0xE060, 0x0800});  // R0 += 1 forever
  from.start(0, 0);
  from.advance(12345);
  const std::vector<uint8_t> image = save_block(from.c);

  Cx4Rig to;
  to.program(0, {0x6060, 0x8401, 0xE060, 0x0800});
  // Without a re-base, this clock would charge the loaded unit about 2^40 cycles of work on its
  // first catch-up.
  to.clock = uint64_t(1) << 40;  // a later session: its clock is far ahead
  load_block(to.c, image);
  // The load leaves the cursor unset, so the next catch-up only takes the current clock as its
  // base.
  EXPECT_EQ(to.c->clock_cursor, CX4_CLOCK_UNSET);
  // Saving again straight after the load gives identical bytes, so loading changes no saved field.
  EXPECT_EQ(save_block(to.c), image);
  to.advance(0);  // the first catch-up after the load only re-bases
  EXPECT_EQ(to.c->gpr[0], from.c->gpr[0]);
  from.advance(5000);
  to.advance(5000);
  EXPECT_EQ(to.c->gpr[0], from.c->gpr[0]);
  EXPECT_EQ(to.c->pc, from.c->pc);
  EXPECT_EQ(to.c->owed, from.c->owed);
}

TEST(Cx4State, LoadedValuesAreBroughtIntoRange) {
  Cx4Rig rig;
  std::vector<uint8_t> image(CX4_STATE_BYTES, 0xFF);
  // Offset 4332 is the last of the 8 bytes of owed; $7F there with $FF below makes the largest
  // positive count.
  image[4332] = 0x7F;  // owed: the largest positive count
  load_block(rig.c, image);
  Cx4* c = rig.c;
  // Every one-byte flag that loads as $FF is reduced to 1.
  for (uint8_t b : {c->flag_n, c->flag_z, c->flag_c, c->flag_v, c->irq_flag, c->locked, c->stopped, c->irq_mask,
                    c->reg_7f52, c->suspended, c->cache_load, c->cache_slot, c->slot_lock[0], c->slot_lock[1],
                    c->dma_pending, c->bus_wait, c->bus_read, c->bus_write, c->irq_line})
    EXPECT_EQ(b, 1);
  // 15-bit fields keep $7FFF, 24-bit registers keep $FFFFFF, the product 48 bits and the stack
  // entries 23 bits.
  EXPECT_EQ(c->page, 0x7FFF);
  EXPECT_EQ(c->p, 0x7FFF);
  EXPECT_EQ(c->prog_page, 0x7FFF);
  EXPECT_EQ(c->acc, 0xFFFFFFu);
  EXPECT_EQ(c->mul, 0xFFFFFFFFFFFFull);
  EXPECT_EQ(c->gpr[15], 0xFFFFFFu);
  EXPECT_EQ(c->stack[7], 0x7FFFFFu);
  EXPECT_EQ(c->rom_wait, 7);
  EXPECT_EQ(c->slot_tag[0], 0xFFFFFFFFu) << "no page: a tag no address matches";
  // The owed count loaded near 2^63 is cut down to 2^21.
  EXPECT_EQ(c->owed, int64_t(1) << 21);
  EXPECT_LT(c->clock_rem, 21477272u);
  // And it runs: the first catch-up re-bases, then, locked, it lets the time pass.
  rig.advance(100000);
  EXPECT_EQ(c->owed, int64_t(1) << 21);
  rig.advance(100000);
  EXPECT_EQ(c->owed, 0);
}

// In the console image the Cx4 block starts right after the 8 KiB of battery RAM, and hpos follows
// the block.
TEST(Cx4State, TheConsoleImageCarriesTheBlockAfterBatteryRam) {
  auto tc = make_test_console({CART_CX4, 0x2000});
  Snes* s = &tc->snes;
  const uint64_t sram_at = snes_state_offset_of(s, tc->sram.data(), 0x2000);
  EXPECT_EQ(snes_state_offset_of(s, tc->cx4->cache, sizeof tc->cx4->cache), sram_at + 0x2000);
  EXPECT_EQ(snes_state_offset_of(s, &s->hpos, 2), sram_at + 0x2000 + CX4_STATE_BYTES);
}

}  // namespace

}  // namespace cx4_board_test
