// A whole console for tests: the Snes record with every chip record, work
// RAM, a cartridge around a ROM image (plus battery RAM and the board's
// coprocessor record), wired as a game side's SnesInit would and reset.
// While it lives it is the published console (g_snes, g_ppu, g_cpu_regs);
// the previous globals come back when it is destroyed. The console is bare:
// tests of the runtime and above use RuntimeTestConsole
// (tests/support/runtime/runtime_console.h). The controller ports are
// one process-wide record whose multitaps survive a console reset: a test
// console starts with both unplugged and hands the record back as it found
// it when destroyed, so no test sees another's multitap.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "core/apu/apu.h"
#include "core/cart/cart.h"
#include "core/cpu/regs.h"
#include "core/chips/cx4/cx4.h"
#include "core/dma/dma.h"
#include "core/apu/dsp.h"
#include "core/chips/dsp1/dsp1.h"
#include "core/joypad/joypad.h"
#include "core/ppu/ppu.h"
#include "core/chips/sa1/sa1.h"
#include "core/chips/sdd1/sdd1.h"
#include "core/snes.h"
#include "core/apu/spc700.h"
#include "core/chips/superfx/superfx.h"

struct TestConsoleOptions {
  uint8_t cart_type = CART_LOROM;
  uint32_t sram_size = 0;      // battery RAM bytes (power of two), 0 = none
  bool coprocessor = true;     // attach the board's coprocessor record (types 3-8)
};

struct TestConsole {
  Snes snes{};
  CpuRegs regs{};
  Apu apu{};
  Spc spc{};
  Dma dma{};
  Cart cart{};
  std::unique_ptr<Ppu> ppu;
  std::unique_ptr<Dsp> dsp;  // reads its samples from apu.ram
  std::unique_ptr<Gsu> gsu;
  std::unique_ptr<Cx4> cx4;
  std::unique_ptr<Dsp1> dsp1;
  std::unique_ptr<Sa1> sa1;
  std::unique_ptr<Sdd1> sdd1;
  std::vector<uint8_t> rom;
  std::vector<uint8_t> sram;
  std::vector<uint8_t> wram;
  uint64_t sync_clock = 0;  // the cartridge's coprocessor clock

  TestConsole(std::vector<uint8_t> rom_image, const TestConsoleOptions& options = {});
  ~TestConsole();
  TestConsole(const TestConsole&) = delete;
  TestConsole& operator=(const TestConsole&) = delete;

  // Moves the console to a line and position (events between are skipped).
  void place(uint16_t vpos, uint16_t hpos);

 private:
  Snes* saved_snes_;
  Ppu* saved_ppu_;
  CpuRegs* saved_regs_;
  JoypadPorts saved_ports_;
};

// A console around a plain 1 MiB pattern-filled LoROM image.
std::unique_ptr<TestConsole> make_test_console(const TestConsoleOptions& options = {});

// While it lives, register reads count as the interpreter's, timed at their
// own cycle (the console's bridge_active hook answers true).
class TimedReads {
 public:
  TimedReads();
  ~TimedReads();
  TimedReads(const TimedReads&) = delete;
  TimedReads& operator=(const TimedReads&) = delete;

 private:
  bool (*saved_)(void);
};
