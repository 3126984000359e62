// The GSU as the 65816 sees it and its clock: the register window, the IRQ
// at STOP, the ROM buffer started from the 65816 side, the fixed vector bytes
// and open RAM while the GSU owns the buses, the cache window; cycle costs of
// uncached, filled and cached fetches and of the multipliers; re-basing,
// idle time, the step budget, recompiled entries, the GO-start log, and a
// board without RAM.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/cart/cart.h"
#include "tests/core/chips/superfx/superfx_rig.h"

namespace superfx_bus_test {

namespace {

using superfx_rig::Rig;

TEST(SuperFxBus, RegisterWindow) {
  Rig rig;
  rig.write(0x3000, 0x34);
  rig.write(0x3001, 0x12);
  EXPECT_EQ(rig.get(0), 0x1234);
  rig.write(0x3034, 0xFF);
  EXPECT_EQ(rig.read(0x3034), 0x7F);  // program bank
  EXPECT_EQ(rig.read(0x303B), 0x04);  // version
  EXPECT_EQ(rig.read(0x3035), 0x00);  // nothing there
  rig.write(0x3037, 0xFF);
  EXPECT_EQ(rig.gsu.cfgr, 0xA0);
  rig.write(0x303A, 0xFF);
  EXPECT_EQ(rig.gsu.scmr, 0x3F);
  rig.write(0x3039, 0xFF);
  EXPECT_EQ(rig.gsu.clsr, 0x01);
  // A program's CACHE shows in CBR.
  rig.write(0x3034, 0x00);
  ASSERT_TRUE(rig.run_program({0x01, 0x01, 0x01, 0x02, 0x00, 0x01}));
  EXPECT_EQ(rig.read(0x303E), 0x00);
  EXPECT_EQ(rig.read(0x303F), 0x80);
}

TEST(SuperFxBus, StopRaisesTheIrqUntilSfrHighIsRead) {
  Rig rig;
  ASSERT_TRUE(rig.run_program({0x00, 0x01}));
  EXPECT_EQ(rig.gsu.irq_line, 1);
  EXPECT_EQ(rig.read(0x3031) & 0x80, 0x80);
  EXPECT_EQ(rig.gsu.irq_line, 0);
  EXPECT_EQ(rig.read(0x3031) & 0x80, 0x00);

  rig.write(0x3037, 0x80);  // IRQ masked
  ASSERT_TRUE(rig.run_program({0x00, 0x01}));
  EXPECT_EQ(rig.gsu.irq_line, 0);
  EXPECT_EQ(rig.read(0x3031) & 0x80, 0x00);
}

TEST(SuperFxBus, WritingR14StartsTheRomBuffer) {
  Rig rig;  // 10.7 MHz: a memory access is 6 master cycles
  rig.rom[Rig::rom_at(0x00, 0x9123)] = 0x77;
  gsu_catch_up(&rig.gsu, 1000);
  rig.set(14, 0x9123);
  EXPECT_TRUE(rig.read(0x3030) & 0x40);
  gsu_catch_up(&rig.gsu, 1005);
  EXPECT_TRUE(rig.read(0x3030) & 0x40);
  gsu_catch_up(&rig.gsu, 1006);
  EXPECT_FALSE(rig.read(0x3030) & 0x40);
  EXPECT_EQ(rig.gsu.rom_buf, 0x77);
}

TEST(SuperFxBus, TheGsuOwnsRomAndRamWhileRunning) {
  Rig rig;
  Cart cart;
  cart_setup(&cart, CART_SUPERFX, rig.rom.data(), uint32_t(rig.rom.size()), rig.ram.data(), uint32_t(rig.ram.size()));
  cart.gsu = &rig.gsu;
  rig.rom[0x7FEA] = 0x34;  // $00:FFEA
  rig.ram[0x0010] = 0x99;
  EXPECT_EQ(cart_read(&cart, 0x00, 0xFFEA), 0x34);
  EXPECT_EQ(cart_read(&cart, 0x70, 0x0010), 0x99);

  rig.write(0x303A, 0x18);     // RON and RAN
  rig.code({0x05, 0xFE, 0x01});  // BRA to itself
  rig.start();
  ASSERT_TRUE(rig.running());
  EXPECT_EQ(cart_read(&cart, 0x00, 0xFFEA), 0x08);  // NMI vector reads $0108
  EXPECT_EQ(cart_read(&cart, 0x00, 0xFFEB), 0x01);
  EXPECT_EQ(cart_read(&cart, 0x00, 0xFFEE), 0x0C);  // IRQ vector reads $010C
  EXPECT_EQ(cart_read(&cart, 0x70, 0x0010), 0x00);  // open bus
  cart_write(&cart, 0x70, 0x0011, 0x42);            // writes still land
  EXPECT_EQ(rig.ram[0x0011], 0x42);

  rig.write(0x3030, 0x00);  // the 65816 stops it
  EXPECT_EQ(cart_read(&cart, 0x00, 0xFFEA), 0x34);
  EXPECT_EQ(cart_read(&cart, 0x70, 0x0010), 0x99);
}

TEST(SuperFxBus, CodeWrittenIntoTheCacheRunsFromIt) {
  Rig rig;
  // Program address $0000 lies in the cache window (CBR 0); ROM behind it
  // holds something else.
  rig.code({0xD2, 0x00, 0x01}, 0x0000);
  const uint8_t line[16] = {0xD1, 0x00, 0x01};  // INC R1 ; STOP
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(rig.gsu.cache_valid[0], 0);
    rig.write(uint16_t(0x3100 + i), line[i]);
  }
  EXPECT_EQ(rig.gsu.cache_valid[0], 1);  // the line's last byte completes it
  EXPECT_EQ(rig.read(0x3100), 0xD1);
  rig.start(0x0000);
  ASSERT_TRUE(rig.run());
  EXPECT_EQ(rig.get(1), 1);
  EXPECT_EQ(rig.get(2), 0);
  // Stopping the GSU from the 65816 side drops the cache.
  rig.code({0x05, 0xFE, 0x01});
  rig.start();
  rig.write(0x3030, 0x00);
  EXPECT_EQ(rig.gsu.cache_valid[0], 0);
  EXPECT_EQ(rig.gsu.cbr, 0);
}

TEST(SuperFxBus, CacheFillsOnceAndHitsAfterwards) {
  // $8000 CACHE ; ten INC R1 ; STOP. At 21 MHz a ROM access is 5 master
  // cycles and a cache hit 1.
  struct Case {
    uint8_t clsr;
    int64_t first, again, after_pbr_write;
  };
  // first: 2 uncached fetches before CACHE takes effect, a 16-byte line fill,
  //        9 hits for the INCs after the fill, 1 for the STOP's fetch.
  // again: CACHE to the same base keeps the line: 13 hits.
  // after a PBR write the line fills again: 16 accesses + 12 hits.
  const Case cases[] = {{1, 5 + 5 + 16 * 5 + 9 + 1, 13, 16 * 5 + 12}, {0, 6 + 6 + 16 * 6 + 18 + 2, 26, 16 * 6 + 24}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.clsr));
    Rig rig;
    rig.write(0x3039, c.clsr);
    rig.code({0x02, 0xD1, 0xD1, 0xD1, 0xD1, 0xD1, 0xD1, 0xD1, 0xD1, 0xD1, 0xD1, 0x00, 0x01});
    rig.start();
    ASSERT_TRUE(rig.run(100000, 7));
    EXPECT_EQ(Rig::last_run_cycles(), c.first);
    rig.start();
    ASSERT_TRUE(rig.run(100000, 7));
    EXPECT_EQ(Rig::last_run_cycles(), c.again);
    rig.write(0x3034, 0x00);
    rig.start();
    ASSERT_TRUE(rig.run(100000, 7));
    EXPECT_EQ(Rig::last_run_cycles(), c.after_pbr_write);
    EXPECT_EQ(rig.get(1), 30);
  }
}

TEST(SuperFxBus, MultiplierCosts) {
  // CACHE ; instruction ; STOP, run twice so every fetch hits: four fetches
  // plus the operand bytes plus the instruction's own time.
  struct Case {
    const char* name;
    std::vector<uint8_t> op;
    uint8_t clsr, cfgr;
    int64_t cycles;
  };
  const Case cases[] = {
      {"NOP", {0x01}, 1, 0x00, 4},
      {"IWT: two operand fetches", {0xF1, 0x00, 0x00}, 1, 0x00, 6},
      {"MULT: a cycle more on the slow multiplier", {0x81}, 1, 0x00, 5},
      {"MULT on the fast multiplier", {0x81}, 1, 0x20, 4},
      {"FMULT", {0x9F}, 1, 0x00, 4 + 7},
      {"FMULT on the fast multiplier", {0x9F}, 1, 0x20, 4 + 3},
      {"MULT at 10.7 MHz", {0x81}, 0, 0x00, 8 + 2},
      {"FMULT at 10.7 MHz", {0x9F}, 0, 0x00, 8 + 14},
      {"FMULT fast at 10.7 MHz", {0x9F}, 0, 0x20, 8 + 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.write(0x3039, c.clsr);
    rig.write(0x3037, c.cfgr);
    std::vector<uint8_t> program = {0x02};
    program.insert(program.end(), c.op.begin(), c.op.end());
    program.push_back(0x00);
    program.push_back(0x01);
    std::copy(program.begin(), program.end(), rig.rom.begin());
    for (int pass = 0; pass < 2; ++pass) {
      rig.start();
      ASSERT_TRUE(rig.run(100000, 7));
    }
    EXPECT_EQ(Rig::last_run_cycles(), c.cycles);
  }
}

TEST(SuperFxBus, AnEarlierTimeRebasesWithoutRunning) {
  Rig rig;
  rig.code({0xD1, 0x05, 0xFD, 0x01});  // INC R1 ; BRA back ; NOP
  gsu_catch_up(&rig.gsu, 10000);
  rig.start();
  gsu_catch_up(&rig.gsu, 5000);
  EXPECT_EQ(rig.gsu.clock_cursor, 5000u);
  EXPECT_EQ(rig.gsu.owed, 0);
  EXPECT_EQ(rig.get(1), 0);
  gsu_catch_up(&rig.gsu, 5005);  // below a step's worth: nothing runs
  EXPECT_EQ(rig.get(1), 0);
}

TEST(SuperFxBus, AnIdleGsuSpendsAllOwedTimeAtOnce) {
  Rig rig;
  rig.set(14, 0x8000);  // a ROM buffer load in flight
  testing::internal::CaptureStderr();
  gsu_catch_up(&rig.gsu, uint64_t(1) << 40);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_LT(rig.gsu.owed, GSU_MIN_OWED_CYCLES);
  EXPECT_FALSE(rig.read(0x3030) & 0x40);  // the buffer still finished
}

TEST(SuperFxBus, ResetKeepsTheClock) {
  Rig rig;
  constexpr uint64_t kUptime = 5000000000ull;
  gsu_catch_up(&rig.gsu, kUptime);
  gsu_reset(&rig.gsu);
  EXPECT_EQ(rig.gsu.clock_cursor, kUptime);
  rig.code({0xD1, 0x05, 0xFD, 0x01});  // INC R1 ; BRA back ; NOP
  rig.start();
  gsu_catch_up(&rig.gsu, kUptime + 600);
  // 600 cycles of a three-instruction loop, not the whole uptime.
  EXPECT_GT(rig.get(1), 0);
  EXPECT_LT(rig.get(1), 100);
  GsuGoEntry e{};
  ASSERT_EQ(gsu_trace_copy(&e, 1), 1u);
  EXPECT_EQ(e.go_time, kUptime);
  EXPECT_EQ(e.stop_time, 0u);
}

TEST(SuperFxBus, TheStepBudgetLeavesTheRestOwedAndReportsOnce) {
  Rig rig;
  rig.write(0x3039, 1);
  rig.code({0x05, 0xFE, 0x01});  // BRA to itself
  rig.start();
  testing::internal::CaptureStderr();
  const uint64_t t = rig.gsu.clock_cursor + (uint64_t(1) << 32);
  gsu_catch_up(&rig.gsu, t);
  const int64_t left = rig.gsu.owed;
  gsu_catch_up(&rig.gsu, t + 1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(rig.running());
  // A call runs 2,000,000 steps of at most two 5-cycle fetches each.
  EXPECT_GT(left, int64_t(1) << 31);
  EXPECT_LT(rig.gsu.owed, left);
  EXPECT_GT(rig.gsu.owed, left - 20000000);
  const std::string line = "[superfx] catch-up step budget";
  ASSERT_NE(err.find(line), std::string::npos);
  EXPECT_EQ(err.find(line, err.find(line) + 1), std::string::npos);
}

// Recompiled entries: the body replaces the instructions at its address when
// it says so.
struct EntryLog {
  int calls = 0;
  uint32_t address = 0, index3 = 0;
  bool take = true;
};
void entry_body(Gsu* g, uint32_t address, void* context, uint32_t index3) {
  EntryLog* log = static_cast<EntryLog*>(context);
  log->calls++;
  log->address = address;
  log->index3 = index3;
  if (!log->take) return;
  g->r[5].value = 0x5555;
  g->entry_taken = 1;
  g->entry_resume = 0x8010;
}

TEST(SuperFxBus, RecompiledEntriesReplaceInterpretation) {
  struct Case {
    const char* name;
    bool take, sorted;
  };
  const Case cases[] = {{"taken", true, true}, {"declined", false, true}, {"unsorted table", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    // $8000 NOP ; NOP ; IWT R0 ; $8005 INC R1 ; STOP ... $8010 INC R2 ; STOP
    rig.code({0x01, 0x01, 0xF0, 0x00, 0x00, 0xD1, 0x00, 0x01});
    rig.code({0xD2, 0x00, 0x01}, 0x8010);
    EntryLog first, second, other;
    first.take = second.take = c.take;
    std::vector<GsuEntry> table = {{0x018000, entry_body, &other}, {0x008005, entry_body, &first},
                                   {0x008005, entry_body, &second}};
    if (!c.sorted) std::swap(table[0], table[2]);  // the first match in table order is then `second`
    rig.gsu.entries = table.data();
    rig.gsu.entry_count = uint16_t(table.size());
    rig.start();
    ASSERT_TRUE(rig.run());
    EntryLog& called = c.sorted ? first : second;
    EXPECT_EQ(called.calls, 1);
    EXPECT_EQ(called.address, 0x008005u);
    EXPECT_EQ(called.index3, c.sorted ? 3u : 0u);
    EXPECT_EQ((c.sorted ? second : first).calls, 0);
    EXPECT_EQ(other.calls, 0);
    EXPECT_EQ(rig.get(1), c.take ? 0 : 1);
    EXPECT_EQ(rig.get(2), c.take ? 1 : 0);
    EXPECT_EQ(rig.get(5), c.take ? 0x5555 : 0);
  }
}

TEST(SuperFxBus, GoStartLogKeepsTheNewestRuns) {
  Rig rig;
  rig.code({0x00, 0x01}, 0x8000);
  rig.code({0x00, 0x01}, 0x9000);
  rig.code({0x00, 0x01}, 0x8000, 0x02);
  rig.start(0x8000);
  rig.run();
  rig.start(0x9000);
  rig.run();
  rig.start(0x8000, 0x02);
  rig.run();
  GsuGoEntry e[2] = {};
  ASSERT_EQ(gsu_trace_copy(e, 2), 2u);
  EXPECT_EQ(e[0].pc24, 0x009000u);
  EXPECT_EQ(e[1].pc24, 0x028000u);
  EXPECT_GT(e[1].go_time, e[0].stop_time - 1);
  EXPECT_GT(e[1].stop_time, e[1].go_time);
}

TEST(SuperFxBus, ABoardWithoutRamStaysInsideItsStandIn) {
  std::vector<uint8_t> rom(0x8000);
  const uint8_t program[] = {
      0xA0, 0x0F, 0x4E,        // COLOR 15
      0xF1, 0xF0, 0x00,        // IWT R1,#$F0
      0xF2, 0x9F, 0x00,        // IWT R2,#$9F
      0x4C, 0x3D, 0x4C,        // PLOT ; RPIX
      0xF3, 0xFF, 0xFF,        // IWT R3,#$FFFF
      0x33, 0x43,              // STW (R3) ; LDW (R3)
      0x3E, 0xF0, 0xFE, 0xFF,  // SM ($FFFE),R0
      0x00, 0x01,
  };
  std::copy(std::begin(program), std::end(program), rom.begin());
  Gsu gsu{};
  gsu.rom = rom.data();
  gsu.rom_size = uint32_t(rom.size());
  gsu_reset(&gsu);
  gsu_write_register(&gsu, 0x303A, 0x03);  // 8 bpp
  gsu_write_register(&gsu, 0x301E, 0x00);
  gsu_write_register(&gsu, 0x301F, 0x80);
  gsu_catch_up(&gsu, 100000);
  EXPECT_FALSE(gsu.sfr & GSU_SFR_GO);
  EXPECT_NE(gsu.ram, nullptr);
  EXPECT_EQ(gsu.ram_mask, gsu.ram_size - 1);
  gsu_snes_write_ram(&gsu, 0x1FFFF, 1);
  (void)gsu_snes_read_ram(&gsu, 0x1FFFF, 0);

  // No ROM either: fetches and the ROM buffer read the stand-in.
  Gsu bare{};
  gsu_write_register(&bare, 0x301C, 0x34);
  gsu_write_register(&bare, 0x301F, 0x80);
  gsu_catch_up(&bare, 1000);
  EXPECT_EQ(gsu_snes_read_rom(&bare, 0x3FFFFF), 0);
}

}  // namespace

}  // namespace superfx_bus_test
