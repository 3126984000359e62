// I/O register dispatch for translated code: catch-up before the H/V latch
// and before every write, the controller strobe, port order of 16-bit APU
// writes, the direct VRAM word path, the I/O-ignored mode, the coprocessor
// and DMA register windows and the ring position.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/emu_lock.h"
#include "mods/mod_hooks.h"
#include "runtime/io_dispatch.h"
#include "tests/runtime/guest_bus_rig.h"
#include "tests/support/runtime/recording_apu_hooks.h"

namespace io_dispatch_test {

namespace {

using bus_test::BusRig;

TEST(IoDispatch, WritesAndTheHvLatchCatchTheConsoleUpToTheGuestClock) {
  BusRig rig;
  g_cpu_state.master_clock = 5000;
  BusRig::r8(0x002137);
  EXPECT_EQ(rig.snes()->master_cycles, 5000u);
  EXPECT_EQ(rig.snes()->hpos, 5000 - MASTER_CYCLES_PER_LINE * 3);
  g_cpu_state.master_clock = 9000;
  BusRig::r8(0x002100);  // other reads leave the console where it is
  EXPECT_EQ(rig.snes()->master_cycles, 5000u);
  BusRig::w8(0x004202, 3);
  EXPECT_EQ(rig.snes()->master_cycles, 9000u);
}

TEST(IoDispatch, ControllerStrobeFromTranslatedCodeReachesThePorts) {
  BusRig rig;
  recomp_set_pad(0, 0x0001 | 0x0100);  // B and A
  BusRig::w8(0x004016, 1);
  BusRig::w8(0x004016, 0);
  std::vector<uint8_t> bits;
  for (int i = 0; i < 9; ++i) bits.push_back(BusRig::r8(0x004016) & 1);
  EXPECT_EQ(bits, (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0, 1}));
  recomp_set_pad(0, 0);
}

TEST(IoDispatch, SixteenBitApuWritesPortOneBeforePortZero) {
  BusRig rig;
  RecordingApuHooks bus;
  BusRig::w16(0x002140, 0x2211);
  BusRig::w16(0x002142, 0x4433);
  ASSERT_EQ(bus.log.size(), 4u);
  EXPECT_EQ(bus.log[0].b_address, 0x41);
  EXPECT_EQ(bus.log[0].value, 0x22);
  EXPECT_EQ(bus.log[1].b_address, 0x40);
  EXPECT_EQ(bus.log[2].b_address, 0x43);
  EXPECT_EQ(bus.log[3].b_address, 0x42);
  // $217F's partner is the WRAM port, not an APU port: low byte first, and
  // the high byte lands in work RAM.
  bus.log.clear();
  rig.snes()->wram_port = 0x100;
  BusRig::w16(0x00217F, 0x9988);
  ASSERT_EQ(bus.log.size(), 1u);
  EXPECT_EQ(bus.log[0].b_address, 0x7F);
  EXPECT_EQ(rig.tc->wram[0x100], 0x99);
}

TEST(IoDispatch, PairReadOfApuPortsTakesBothPortsThroughTheReadHooks) {
  BusRig rig;
  rig.tc->apu.out_ports[2] = 0x12;
  rig.tc->apu.out_ports[3] = 0x34;
  RecordingApuHooks bus;  // answers $A0, $A1, ... and logs the addresses
  EXPECT_EQ(BusRig::r16(0x002142), 0xA1A0);
  ASSERT_EQ(bus.log.size(), 2u);
  EXPECT_EQ(bus.log[0].b_address, 0x42);
  EXPECT_EQ(bus.log[1].b_address, 0x43);
  EXPECT_EQ(g_cpu_state.open_bus, 0xA1);
  EXPECT_EQ(host_emulation_lock_depth(), 0);
}

TEST(IoDispatch, PairReadOfApuPortsWithoutHooksReadsTheOutputPorts) {
  BusRig rig;
  rig.tc->apu.out_ports[1] = 0x56;
  rig.tc->apu.out_ports[2] = 0x78;
  EXPECT_EQ(BusRig::r16(0x002145), 0x7856);  // mirrors: ports 1 and 2
  rig.tc->apu.out_ports[3] = 0x9A;
  rig.snes()->wram_port = 0x200;
  rig.tc->wram[0x200] = 0xBC;
  EXPECT_EQ(BusRig::r16(0x00217F), 0xBC9A);  // port 3, then WMDATA
  EXPECT_EQ(rig.snes()->wram_port, 0x201u);
}

std::vector<std::pair<uint32_t, uint8_t>> g_vram_bytes;
void vram_observer(uint32_t byte_address, uint8_t value) { g_vram_bytes.push_back({byte_address, value}); }

TEST(IoDispatch, VramWordWriteWrapsItsAddressAndTellsBothWatchersOfEachByte) {
  BusRig rig;
  Ppu* ppu = rig.tc->ppu.get();
  ppu->vram_address = 0x7FFF;
  ppu->vmain_step = 1;
  ppu_vram_write_observer = vram_observer;
  g_vram_bytes.clear();
  ModVramWatch* watch = mod_vram_watch_state();
  watch->enabled = 1;
  watch->vram_changed = 0;

  BusRig::w16(0x002118, 0xBEEF);
  EXPECT_EQ(ppu->vram[0x7FFF], 0xBEEF);
  EXPECT_EQ(watch->vram_changed, 1);
  watch->vram_changed = 0;
  BusRig::w16(0x002118, 0xCAFE);
  EXPECT_EQ(ppu->vram[0x0000], 0xCAFE);
  EXPECT_EQ(ppu->vram_address, 0x8001);  // 16 bits held, 15 used
  EXPECT_EQ(ppu->vram_write_count, 2);
  const std::vector<std::pair<uint32_t, uint8_t>> expected = {
      {0xFFFE, 0xEF}, {0xFFFF, 0xBE}, {0x0000, 0xFE}, {0x0001, 0xCA}};
  EXPECT_EQ(g_vram_bytes, expected);
  EXPECT_EQ(watch->vram_changed, 1);

  ppu->vmain_step = 32;
  BusRig::w16(0x802118, 0x0102);  // any system bank
  EXPECT_EQ(ppu->vram[0x0001], 0x0102);
  EXPECT_EQ(ppu->vram_address, 0x8021);

  ppu_vram_write_observer = nullptr;
  watch->enabled = 0;
}

int g_write_hook_calls;
int count_write(uint16_t, uint8_t) {
  ++g_write_hook_calls;
  return 0;
}

TEST(IoDispatch, IgnoredModeDropsApuPortWritesBeforeAnyHookOrTheApu) {
  BusRig rig;
  recomp_apu_write_hook_table[0] = count_write;
  recomp_apu_write_hook_count = 1;
  g_write_hook_calls = 0;
  io_ignored = 1;
  BusRig::w8(0x002141, 0x77);
  EXPECT_EQ(g_write_hook_calls, 0);
  EXPECT_EQ(rig.tc->apu.in_ports[1], 0);
  io_ignored = 0;
  BusRig::w8(0x002141, 0x77);
  EXPECT_EQ(g_write_hook_calls, 1);
  EXPECT_EQ(rig.tc->apu.in_ports[1], 0x77);
  recomp_apu_write_hook_table[0] = nullptr;
  recomp_apu_write_hook_count = 0;
}

TEST(IoDispatch, CpuAndDmaRegistersAndUndrivenAddresses) {
  BusRig rig;
  BusRig::w8(0x004202, 12);
  BusRig::w8(0x004203, 11);
  EXPECT_EQ(BusRig::r16(0x004216), 132);
  BusRig::w16(0x004352, 0xABCD);
  EXPECT_EQ(BusRig::r16(0x004352), 0xABCD);
  EXPECT_EQ(rig.tc->dma.channels[5].a_address, 0xABCD);
  g_cpu_state.open_bus = 0x3E;
  for (uint32_t a : {0x002000u, 0x002184u, 0x003000u, 0x004000u, 0x004400u, 0x004800u, 0x005FFFu})
    EXPECT_EQ(BusRig::r8(a), 0x3E) << std::hex << a;
  BusRig::w8(0x00420C, 0x05);
  EXPECT_EQ(snes_last_hdmaen(), 0x05);
}

TEST(IoDispatch, Sa1RegisterAndIramWindowsGoToTheSa1) {
  BusRig rig(CART_SA1, 0x2000);
  BusRig::w8(0x002229, 0xFF);  // SIWP: the S-CPU may write every I-RAM page
  BusRig::w8(0x003000, 0x5C);
  EXPECT_EQ(rig.tc->sa1->iram[0], 0x5C);
  EXPECT_EQ(BusRig::r8(0x003000), 0x5C);
  EXPECT_EQ(snes_read(rig.snes(), 0x003000), 0x5C);
  g_cpu_state.open_bus = 0x21;
  EXPECT_EQ(BusRig::r8(0x002400), 0x21);
}

TEST(IoDispatch, RingPositionGoesThroughTheLockAndNeedsAConsole) {
  EXPECT_EQ(recomp_dsp_ring_pos_get(), 0u);
  recomp_dsp_ring_pos_set(5);  // no console: nothing
  BusRig rig;
  rig.tc->dsp->ring_read = 100;
  rig.tc->dsp->ring_write = 100;
  recomp_dsp_ring_pos_set(140);
  EXPECT_EQ(recomp_dsp_ring_pos_get(), 140u);
  EXPECT_EQ(host_emulation_lock_depth(), 0);
}

}  // namespace

TEST(IoDispatch, StatusRegistersFillTheirUndrivenBitsFromTheBus) {
  BusRig rig;
  Snes* s = rig.snes();
  struct Case {
    uint16_t address;
    uint8_t open_bus;
    uint8_t undriven;  // bits the register does not drive
  };
  for (const Case& c : {Case{0x4210, 0x42, 0x70}, Case{0x4210, 0x00, 0x70}, Case{0x4211, 0x42, 0x7F},
                        Case{0x4211, 0xFF, 0x7F}, Case{0x4212, 0x42, 0x3E}, Case{0x4212, 0xFF, 0x3E}}) {
    s->nmi_flag = 0;
    s->timeup = 0;
    g_cpu_state.open_bus = c.open_bus;
    const uint8_t v = BusRig::r8(c.address);
    EXPECT_EQ(v & c.undriven, c.open_bus & c.undriven) << std::hex << c.address << " bus " << int(c.open_bus);
    if (c.address == 0x4210) {
      EXPECT_EQ(v & 0x0F, 0x02);  // the CPU's version stays driven
    }
  }
  // A 16-bit read: $4211's undriven bits carry the byte just read from $4210.
  s->nmi_flag = 1;
  g_cpu_state.open_bus = 0x00;
  const uint16_t pair = BusRig::r16(0x004210);
  EXPECT_EQ(pair & 0xFF, 0x82);
  EXPECT_EQ(pair >> 8, 0x82 & 0x7F);
}

namespace {

using bus_test::BusRig;

// How many lines of `text` start with `prefix`.
size_t lines_starting(const std::string& text, const std::string& prefix) {
  size_t n = 0;
  for (size_t at = 0; at < text.size();) {
    if (text.compare(at, prefix.size(), prefix) == 0) ++n;
    const size_t end = text.find('\n', at);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return n;
}

// CORVELQUIN_APU_PORT_DIAG: a pair read of $2140 prints when its word
// changed (256 lines at most); byte and word writes to the ports print with
// the guest clock.
TEST(IoDispatch, ApuPortDiagnosticsPrintChangedReadsAndEveryWrite) {
  BusRig rig;
  setenv("CORVELQUIN_APU_PORT_DIAG", "", 1);
  recomp_io_diag_reload();
  testing::internal::CaptureStderr();
  rig.tc->apu.out_ports[0] = 0xAA;
  rig.tc->apu.out_ports[1] = 0xBB;
  BusRig::r16(0x002140);
  BusRig::r16(0x002140);  // the same word: no line
  BusRig::r16(0x002142);  // another pair: no line
  for (int i = 0; i < 300; ++i) {
    rig.tc->apu.out_ports[0] = uint8_t(i);
    BusRig::r16(0x002140);
  }
  g_cpu_state.master_clock = 1234;
  BusRig::w8(0x002141, 0x5A);
  BusRig::w16(0x002142, 0x1234);
  const std::string err = testing::internal::GetCapturedStderr();
  unsetenv("CORVELQUIN_APU_PORT_DIAG");
  recomp_io_diag_reload();
  EXPECT_NE(err.find("[apu_port] read $2140=BBAA pc-master=0 pending=0\n"), std::string::npos)
      << err.substr(0, 300);
  EXPECT_EQ(lines_starting(err, "[apu_port] read "), 256u);
  EXPECT_NE(err.find("[apu_port] write $2141=5A master=1234\n"), std::string::npos);
  EXPECT_NE(err.find("[apu_port] writew $2142=1234 master=1234\n"), std::string::npos);
  // The word reaches the ports high byte first, each byte a write of its own.
  const size_t high = err.find("[apu_port] write $2143=12"), low = err.find("[apu_port] write $2142=34");
  ASSERT_NE(high, std::string::npos);
  EXPECT_LT(high, low);
}

// CORVELQUIN_REGWRITE_DIAG: every byte written to $2100-$42FF is named
// before and after; other writes are not.
TEST(IoDispatch, RegisterWriteDiagnosticsBracketEachWriteInItsWindow) {
  BusRig rig;
  setenv("CORVELQUIN_REGWRITE_DIAG", "1", 1);
  recomp_io_diag_reload();
  testing::internal::CaptureStderr();
  BusRig::w8(0x002100, 0x8F);
  BusRig::w16(0x00420B, 0x0000);  // $420B and $420C
  BusRig::w8(0x004300, 0x01);     // DMA registers lie past the window
  BusRig::w8(0x0020FF, 0x01);
  const std::string err = testing::internal::GetCapturedStderr();
  unsetenv("CORVELQUIN_REGWRITE_DIAG");
  recomp_io_diag_reload();
  EXPECT_EQ(err,
            "[regwrite] -> $2100 = 8F\n[regwrite]    $2100 done\n"
            "[regwrite] -> $420B = 00\n[regwrite]    $420B done\n"
            "[regwrite] -> $420C = 00\n[regwrite]    $420C done\n");
}

}  // namespace

}  // namespace io_dispatch_test
