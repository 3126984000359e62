// The boot ROM's upload handshake, driven from the 65816 side: a sound
// program sent byte by byte through the four ports ends up running and
// playing through the S-DSP.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "core/cpu/cpu.h"
#include "tests/core/apu/apu_rig.h"
#include "tests/support/lorom_bus.h"

namespace apu_boot_test {

namespace {

using apu_test::ApuRig;

// Runs until the S-DSP has made `frames` more frames; true when the output
// holds audible (nonzero) samples.
bool plays_sound(ApuRig& r, uint32_t frames) {
  dsp_ring_consume(&r.dsp, dsp_ring_available(&r.dsp));
  apu_run_cycles(&r.apu, frames * 32);
  EXPECT_EQ(dsp_ring_available(&r.dsp), frames);
  bool heard = false;
  for (uint32_t i = 0; i < dsp_ring_available(&r.dsp); ++i) {
    int16_t left, right;
    dsp_ring_peek(&r.dsp, i, &left, &right);
    heard |= left != 0 || right != 0;
  }
  return heard;
}

// The 65816 side of the boot protocol, modelled in C++: port writes either
// applied at once or queued with a guest time that advances as the CPU side
// waits.
struct CpuSide {
  ApuRig& r;
  bool queued;
  uint64_t guest = 0;  // guest-side APU clock

  void write(uint8_t port, uint8_t value) {
    if (queued) {
      ASSERT_TRUE(apu_queue_port_write(&r.apu, port, value, guest));
    } else {
      apu_write_port_now(&r.apu, port, value);
    }
  }
  void pass(uint32_t cycles) {
    guest += cycles;
    if (queued) {
      ASSERT_TRUE(apu_run_to_clock(&r.apu, guest, 1u << 20));
    } else {
      apu_run_cycles(&r.apu, cycles);
    }
  }
  // Polls an output port every 10 APU cycles, as a 65816 loop would.
  bool wait(uint8_t port, uint8_t value) {
    for (int i = 0; i < 20000; ++i) {
      if (r.apu.out_ports[port] == value) return true;
      pass(10);
    }
    return false;
  }

  struct Block {
    uint16_t address;
    std::vector<uint8_t> bytes;
  };
  void upload(const std::vector<Block>& blocks, uint16_t entry) {
    ASSERT_TRUE(wait(0, 0xAA));
    ASSERT_TRUE(wait(1, 0xBB));
    uint8_t kick = 0xCC;
    for (const Block& b : blocks) {
      write(2, uint8_t(b.address));
      write(3, uint8_t(b.address >> 8));
      write(1, 1);  // a block follows
      write(0, kick);
      ASSERT_TRUE(wait(0, kick));
      for (size_t i = 0; i < b.bytes.size(); ++i) {
        write(1, b.bytes[i]);
        write(0, uint8_t(i));
        ASSERT_TRUE(wait(0, uint8_t(i))) << "byte " << i << " of the block at $" << std::hex << b.address;
      }
      kick = uint8_t(b.bytes.size() + 1);  // two past the last index, never 0
      if (kick == 0) kick = 1;
    }
    write(2, uint8_t(entry));
    write(3, uint8_t(entry >> 8));
    write(1, 0);  // no block: jump
    write(0, kick);
    ASSERT_TRUE(wait(0, kick));
  }
};

class ApuBoot : public ::testing::TestWithParam<bool> {};

TEST_P(ApuBoot, UploadedProgramRunsAndPlays) {
  ApuRig r;
  r.apu.ram[0x0080] = 0x99;  // the boot program clears $0001-$00EF
  CpuSide cpu{r, GetParam()};
  // A 300-byte block crosses a page and wraps the index byte.
  std::vector<uint8_t> big(300);
  for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 7 + 3);
  cpu.upload({{apu_test::kSoundDataAt, apu_test::sound_data()},
              {0x1000, big},
              {apu_test::kSoundProgramAt, apu_test::sound_program()}},
             apu_test::kSoundProgramAt);
  if (HasFatalFailure()) return;

  EXPECT_EQ(r.apu.ram[0x0080], 0);
  EXPECT_EQ(std::vector<uint8_t>(r.apu.ram + 0x1000, r.apu.ram + 0x1000 + big.size()), big);
  const std::vector<uint8_t>& program = apu_test::sound_program();
  EXPECT_EQ(std::vector<uint8_t>(r.apu.ram + 0x0200, r.apu.ram + 0x0200 + program.size()), program);
  EXPECT_EQ(r.spc.sp, 0xEF);

  ASSERT_TRUE(cpu.wait(0, 0x5A));  // the program ran
  EXPECT_EQ(r.apu.out_ports[1], 0xA5);
  EXPECT_EQ(dsp_read_register(&r.dsp, 0x5D), 0x03);  // DIR
  EXPECT_TRUE(plays_sound(r, 256));
}

INSTANTIATE_TEST_SUITE_P(Ports, ApuBoot, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Queued" : "Immediate"; });

// --- the same upload by a 65816 program ------------------------------------------

// A LoROM test bus with the APU ports at $2140-$217F of banks $00-$3F and
// $80-$BF; everything else goes to the plain LoROM bus.
struct PortBus {
  LoRomBus rom;
  CpuRead8 rom_read = nullptr;
  CpuWrite8 rom_write = nullptr;
  Apu* apu = nullptr;
};

bool is_port(uint32_t address) {
  const uint32_t bank = address >> 16, offset = address & 0xFFFF;
  return (bank & 0x7F) < 0x40 && offset >= 0x2140 && offset < 0x2180;
}
uint8_t port_bus_read(void* ctx, uint32_t address) {
  PortBus* b = static_cast<PortBus*>(ctx);
  return is_port(address) ? b->apu->out_ports[address & 3] : b->rom_read(&b->rom, address);
}
void port_bus_write(void* ctx, uint32_t address, uint8_t value) {
  PortBus* b = static_cast<PortBus*>(ctx);
  if (is_port(address)) {
    apu_write_port_now(b->apu, uint8_t(address & 3), value);
  } else {
    b->rom_write(&b->rom, address, value);
  }
}

TEST(ApuBootFromCpu, FixtureProgramUploadsAndStartsTheSoundDriver) {
  ApuRig r;
  PortBus bus;
  ASSERT_TRUE(lorom_bus_load_file(&bus.rom, FW_ROM_DIR "/apu_upload.sfc"));
  Cpu cpu{};
  lorom_bus_attach(&bus.rom, &cpu, false);
  bus.rom_read = cpu.read8;
  bus.rom_write = cpu.write8;
  bus.apu = &r.apu;
  cpu.ctx = &bus;
  cpu.read8 = port_bus_read;
  cpu.write8 = port_bus_write;
  cpu_reset(&cpu);

  // About 0.29 APU cycles per CPU cycle (6 master cycles each).
  double owed = 0;
  int steps = 0;
  while (!cpu.stopped && steps < 2000000) {
    owed += cpu_step(&cpu) * 6 * (17088.0 / 357368.0);
    const uint32_t n = uint32_t(owed);
    apu_run_cycles(&r.apu, n);
    owed -= n;
    ++steps;
  }
  ASSERT_TRUE(cpu.stopped) << "no STP after " << steps << " steps, PC $" << std::hex << cpu.pc << ", APU PC $"
                           << r.spc.pc;
  EXPECT_EQ(bus.rom.wram[0x0100], 0x5A);
  EXPECT_EQ(bus.rom.wram[0x0101], 0xA5);
  const std::vector<uint8_t>& program = apu_test::sound_program();
  EXPECT_EQ(std::vector<uint8_t>(r.apu.ram + 0x0200, r.apu.ram + 0x0200 + program.size()), program);
  EXPECT_TRUE(plays_sound(r, 256));
}

}  // namespace

}  // namespace apu_boot_test
