// The console's memory map, the WRAM port, the CPU I/O registers and the
// multiply/divide unit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/console_hooks.h"
#include "core/snes.h"
#include "tests/support/rom_builder.h"
#include "tests/support/test_console.h"

namespace snes_bus_test {

namespace {

// One call to the write watch hook, kept so the test can check it afterwards.
struct Watched {
  uint32_t offset;
  uint8_t value;
  std::string tag;
};
// The hook is a bare function pointer with no context argument, so its calls are collected in a
// global.
std::vector<Watched> g_watched;
void watch(uint32_t offset, uint8_t value, const char* tag) { g_watched.push_back({offset, value, tag}); }

// Work RAM is 128 KiB in banks $7E-$7F, and its first 8 KiB also appear at $0000-$1FFF in the
// system banks. The address $7F0000 therefore lands at offset 0x10000.
TEST(SnesBus, WorkRamAndItsLowMirror) {
  auto tc = make_test_console();
  Snes& s = tc->snes;
  snes_write(&s, 0x7E1234, 0xAB);
  EXPECT_EQ(tc->wram[0x1234], 0xAB);
  EXPECT_EQ(snes_read(&s, 0x001234), 0xAB);
  EXPECT_EQ(snes_read(&s, 0xBF1234), 0xAB);  // every system bank mirrors $0000-$1FFF
  snes_write(&s, 0x7F0000, 0xCD);
  EXPECT_EQ(tc->wram[0x10000], 0xCD);
  snes_write(&s, 0x801FFF, 0xEF);
  EXPECT_EQ(tc->wram[0x1FFF], 0xEF);
  EXPECT_EQ(snes_read(&s, 0x7E2000), 0x00);  // not mirrored above $1FFF
}

// The tag shows which path made the write: a direct bank $7E/$7F store, the low mirror, or the
// WMDATA port. The port's address steps by one after each access, so the B-bus write at $80 lands
// at 0x31.
TEST(SnesBus, WramWritesReachTheWatchHookWithTheirTag) {
  auto tc = make_test_console();
  Snes& s = tc->snes;
  g_watched.clear();
  snes_write_watch_hook = watch;
  snes_write(&s, 0x7F0010, 1);
  snes_write(&s, 0x000020, 2);
  snes_write(&s, 0x002181, 0x30);  // WMADD = $00030
  snes_write(&s, 0x002180, 3);
  snes_write_bbus(&s, 0x80, 4);
  snes_write_watch_hook = nullptr;
  ASSERT_EQ(g_watched.size(), 4u);
  EXPECT_EQ(g_watched[0].offset, 0x10010u);
  EXPECT_EQ(g_watched[0].tag, "snes_write");
  EXPECT_EQ(g_watched[1].offset, 0x20u);
  EXPECT_EQ(g_watched[1].tag, "snes_write_mirror");
  EXPECT_EQ(g_watched[2].offset, 0x30u);
  EXPECT_EQ(g_watched[2].tag, "wmdata");
  EXPECT_EQ(g_watched[3].offset, 0x31u);
  EXPECT_EQ(g_watched[3].value, 4);
}

// WMADD is 17 bits wide: $2181 supplies the low byte, $2182 the middle byte and bit 0 of $2183 the
// top bit. From 0x1FFFF, one access wraps the port to 0.
TEST(SnesBus, WmdataWalksTheWholeWorkRamAndWraps) {
  auto tc = make_test_console();
  Snes& s = tc->snes;
  snes_write(&s, 0x002181, 0xFF);
  snes_write(&s, 0x002182, 0xFF);
  snes_write(&s, 0x002183, 0xFF);  // only bit 0 counts
  EXPECT_EQ(s.wram_port, 0x1FFFFu);
  snes_write(&s, 0x002180, 0x11);
  snes_write(&s, 0x002180, 0x22);
  EXPECT_EQ(tc->wram[0x1FFFF], 0x11);
  EXPECT_EQ(tc->wram[0x00000], 0x22);
  EXPECT_EQ(s.wram_port, 1u);
  // The port is rewound so the two bytes just written can be read back in order.
  s.wram_port = 0x1FFFF;
  EXPECT_EQ(snes_read(&s, 0x002180), 0x11);
  EXPECT_EQ(snes_read(&s, 0x002180), 0x22);
  // The address registers read nothing.
  EXPECT_EQ(snes_read(&s, 0x002181), 0);
  EXPECT_EQ(snes_read(&s, 0x0021FF), 0);
}

// The port is masked to 17 bits before each use. 0xFFFFFFFF becomes 0x1FFFF and then steps to 0;
// 0x12345678 becomes 0x05678.
TEST(SnesBus, WmdataMasksAPortLoadedOutOfRange) {
  auto tc = make_test_console();
  Snes& s = tc->snes;
  tc->wram[0x1FFFF] = 0x5A;
  s.wram_port = 0xFFFFFFFF;  // as a state file may carry it
  EXPECT_EQ(snes_read_bbus(&s, 0x80), 0x5A);
  EXPECT_EQ(s.wram_port, 0u);
  s.wram_port = 0x12345678;
  snes_write_bbus(&s, 0x80, 0x77);
  EXPECT_EQ(tc->wram[0x05678], 0x77);
}

TEST(SnesBus, CartridgeAnswersItsBanks) {
  auto tc = make_test_console();
  Snes& s = tc->snes;
  EXPECT_EQ(snes_read(&s, 0x808000), tc->rom[0]);  // $80:8000 is LoROM offset 0
  // Bank 1 begins at ROM offset 0x8000, so $01:8123 reads offset 0x8123. Bank $40 begins at
  // 0x200000.
  EXPECT_EQ(snes_read(&s, 0x018123), tc->rom[0x8123]);
  EXPECT_EQ(snes_read(&s, 0x408123), tc->rom[0x200123 % tc->rom.size()]);  // offsets wrap into the image
  EXPECT_EQ(snes_read(&s, 0x005000), 0);  // unmapped on a LoROM board
}

// Writing WRMPYB ($4203) multiplies it by WRMPYA ($4202), and the product appears in $4216/$4217
// before the next read. The clock and position checks show the multiply takes no time.
TEST(SnesBus, MultiplyIsReadyAtOnceAndCostsNoTime) {
  auto tc = make_test_console();
  Snes& s = tc->snes;
  // The reset values come from WRMPYA 0xFF times 0xFF and WRDIV 0xFFFF divided by 0xFF.
  EXPECT_EQ(s.rdmpy, 0xFE01);  // reset values
  EXPECT_EQ(s.rddiv, 0x0101);
  const uint64_t clock = s.master_cycles;
  const uint16_t hpos = s.hpos;
  const struct {
    uint8_t a, b;
    uint16_t product;
  } cases[] = {{0xFF, 0xFF, 0xFE01}, {0x12, 0x10, 0x0120}, {0x00, 0xFF, 0x0000}, {0x80, 0x02, 0x0100}};
  for (const auto& c : cases) {
    snes_write(&s, 0x004202, c.a);
    snes_write(&s, 0x004203, c.b);
    EXPECT_EQ(snes_read(&s, 0x004216) | (snes_read(&s, 0x004217) << 8), c.product);
  }
  EXPECT_EQ(s.master_cycles, clock);
  EXPECT_EQ(s.hpos, hpos);
}

// Writing the divisor to $4206 divides the 16-bit dividend from $4204/$4205. The quotient goes to
// $4214/$4215 and the remainder to $4216/$4217, the product's registers. For example, 0x1234 /
// 0x10 gives 0x123 remainder 4.
TEST(SnesBus, DivideIncludingByZero) {
  auto tc = make_test_console();
  Snes& s = tc->snes;
  const struct {
    uint16_t dividend;
    uint8_t divisor;
    uint16_t quotient, remainder;
  } cases[] = {
      {0x1234, 0x10, 0x0123, 0x0004},
      {0xFFFF, 0xFF, 0x0101, 0x0000},
      {0x0005, 0x07, 0x0000, 0x0005},
      {0x1234, 0x00, 0xFFFF, 0x1234},  // division by zero: all ones and the dividend back
      {0x0000, 0x00, 0xFFFF, 0x0000},
  };
  for (const auto& c : cases) {
    snes_write(&s, 0x004204, uint8_t(c.dividend));
    snes_write(&s, 0x004205, uint8_t(c.dividend >> 8));
    snes_write(&s, 0x004206, c.divisor);
    EXPECT_EQ(snes_read(&s, 0x004214) | (snes_read(&s, 0x004215) << 8), c.quotient) << c.dividend << "/" << +c.divisor;
    EXPECT_EQ(snes_read(&s, 0x004216) | (snes_read(&s, 0x004217) << 8), c.remainder)
        << c.dividend << "/" << +c.divisor;
  }
}

TEST(SnesBus, NmitimenAndTimerRegisters) {
  auto tc = make_test_console();
  Snes& s = tc->snes;
  // 0xB1 sets bit 7 (NMI), bit 5 (V-IRQ), bit 4 (H-IRQ) and bit 0 (auto-joypad).
  snes_write(&s, 0x004200, 0xB1);
  EXPECT_EQ(s.nmi_enable, 1);
  EXPECT_EQ(s.v_irq_enable, 1);
  EXPECT_EQ(s.h_irq_enable, 1);
  EXPECT_EQ(s.auto_joypad_enable, 1);
  snes_write(&s, 0x004207, 0x34);
  snes_write(&s, 0x004208, 0xFF);  // only bit 0
  snes_write(&s, 0x004209, 0x56);
  snes_write(&s, 0x00420A, 0x03);
  // HTIME is 9 bits: 0x34 plus bit 0 of 0xFF gives 0x134. VTIME is 0x56 plus bit 0 of 0x03, giving
  // 0x156.
  EXPECT_EQ(s.htime, 0x134);
  EXPECT_EQ(s.vtime, 0x156);

  s.timeup = 1;
  s.auto_joypad_busy = 100;
  // Bit 7 of $4211 reports TIMEUP. The busy count set above does not appear in this register.
  EXPECT_EQ(snes_read(&s, 0x004211), 0x80);
  EXPECT_EQ(snes_read(&s, 0x004211), 0x00);  // read clears it
  s.timeup = 1;
  snes_write(&s, 0x004200, 0x80);  // both IRQ enables off: the line drops; auto-joypad off
  EXPECT_EQ(s.timeup, 0);
  EXPECT_EQ(s.auto_joypad_busy, 0);
  EXPECT_EQ(s.h_irq_enable + s.v_irq_enable, 0);
}

// A VTIME write with V-IRQ on, a value below the current visible line, and the line before VBlank
// is recorded: how often, which value, and which line. A value ahead of the line, or any write
// made during VBlank, is not recorded.
TEST(SnesBus, VtimeBehindTheVisibleLineIsNoted) {
  auto tc = make_test_console();
  Snes& s = tc->snes;
  snes_write(&s, 0x004200, 0x20);  // V-IRQ on
  snes_write(&s, 0x00420A, 0x00);
  tc->place(100, 0);
  snes_write(&s, 0x004209, 50);
  EXPECT_EQ(s.vtime_behind_count, 1u);
  EXPECT_EQ(s.vtime_behind_value, 50);
  EXPECT_EQ(s.vtime_behind_line, 100);
  snes_write(&s, 0x004209, 150);  // ahead: nothing
  tc->place(230, 0);
  snes_write(&s, 0x004209, 50);  // in VBlank: nothing
  EXPECT_EQ(s.vtime_behind_count, 1u);
}

TEST(SnesBus, ApuPortsOfTheBareConsoleActAtOnceAndGoThroughTheHooksWhenSet) {
  auto tc = make_test_console();
  Snes& s = tc->snes;
  // The hooks are global, so they are saved here and restored before the checks.
  const ConsoleHooks saved = g_console_hooks;
  g_console_hooks.apu_port_read = nullptr;
  g_console_hooks.apu_port_write = nullptr;
  tc->apu.out_ports[1] = 0x5A;
  EXPECT_EQ(snes_read(&s, 0x002141), 0x5A);
  EXPECT_EQ(snes_read(&s, 0x002145), 0x5A);  // $2140-$217F mirror the four ports
  snes_write(&s, 0x002142, 0x33);
  EXPECT_EQ(tc->apu.in_ports[2], 0x33);

  // These are static so the lambdas capture nothing and convert to plain function pointers.
  static uint8_t read_b, write_b, write_v;
  g_console_hooks.apu_port_read = [](Snes*, uint8_t b) {
    read_b = b;
    return uint8_t(0xC3);
  };
  g_console_hooks.apu_port_write = [](Snes*, uint8_t b, uint8_t v) {
    write_b = b;
    write_v = v;
  };
  // The hook receives the low byte of the B-bus address ($2177 gives 0x77). When set, it replaces
  // the port arrays for both reads and writes.
  EXPECT_EQ(snes_read(&s, 0x002177), 0xC3);
  snes_write(&s, 0x002141, 0x99);
  g_console_hooks = saved;
  EXPECT_EQ(read_b, 0x77);
  EXPECT_EQ(write_b, 0x41);
  EXPECT_EQ(write_v, 0x99);
  EXPECT_EQ(tc->apu.in_ports[1], 0);  // the hook took the write
}

TEST(SnesBus, ResetKeepsTheClockAndClearsWorkRamOnlyWhenHard) {
  auto tc = make_test_console();
  Snes& s = tc->snes;
  s.master_cycles = 123456;
  s.pad_word[0] = 0x0ABC;
  s.irq_count = 9;
  tc->wram[0x100] = 7;
  s.h_irq_enable = s.timeup = s.nmi_flag = 1;
  tc->place(100, 500);
  s.wram_port = 0x1234;
  snes_reset(&s, false);
  EXPECT_EQ(tc->wram[0x100], 7);
  EXPECT_EQ(s.master_cycles, 123456u);
  EXPECT_EQ(s.pad_word[0], 0x0ABC);
  EXPECT_EQ(s.irq_count, 9u);
  EXPECT_EQ(s.hpos + s.vpos + s.wram_port, 0u);
  EXPECT_EQ(s.h_irq_enable + s.timeup + s.nmi_flag, 0);
  EXPECT_EQ(s.htime, 0x1FF);
  EXPECT_EQ(s.vtime, 0x1FF);
  EXPECT_EQ(s.wrmpya, 0xFF);
  EXPECT_EQ(s.wrdiv, 0xFFFF);
  EXPECT_EQ(tc->regs.s, 0x0100);
  EXPECT_EQ(tc->regs.flag_e + tc->regs.flag_m + tc->regs.flag_x + tc->regs.flag_i, 4);
  snes_reset(&s, true);
  EXPECT_EQ(tc->wram[0x100], 0);
}

}  // namespace

}  // namespace snes_bus_test
