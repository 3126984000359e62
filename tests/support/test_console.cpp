#include "tests/support/test_console.h"

#include "runtime/apu_sync.h"
#include "runtime/game_side.h"
#include "runtime/guest_bus.h"
#include "tests/support/rom_builder.h"

namespace {
// The untimed APU sync makes up wall-clock time while no audio device drains
// the output ring; a test console's clock stands still instead, so the APU
// runs only for the port traffic a test makes.
uint64_t frozen_ms(void) { return 1000; }
}  // namespace

TestConsole::TestConsole(std::vector<uint8_t> rom_image, const TestConsoleOptions& options)
    : ppu(new Ppu{}), rom(std::move(rom_image)), sram(options.sram_size, 0), wram(WRAM_SIZE, 0) {
  saved_snes_ = g_snes;
  saved_ppu_ = g_ppu;
  saved_regs_ = g_cpu_regs;
  saved_sram_ = g_sram;
  saved_sram_size_ = g_sram_size;
  saved_ports_ = *joypad_ports();

  cart_setup(&cart, options.cart_type, rom.data(), uint32_t(rom.size()), sram.empty() ? nullptr : sram.data(),
             uint32_t(sram.size()));
  cart.sync_clock = &sync_clock;
  if (options.coprocessor) {
    switch (options.cart_type) {
      case CART_SUPERFX:
        gsu.reset(new Gsu{});
        cart.gsu = gsu.get();
        break;
      case CART_CX4:
        cx4.reset(new Cx4{});
        cx4->rom = rom.data();
        cx4->rom_size = uint32_t(rom.size());
        cx4->sram = cart.sram;
        cx4->sram_size = cart.sram_size;
        cart.cx4 = cx4.get();
        break;
      case CART_DSP1_LOROM:
      case CART_DSP1_HIROM:
        dsp1.reset(new Dsp1{});
        cart.dsp1 = dsp1.get();
        break;
      case CART_SA1:
        sa1.reset(new Sa1{});
        sa1->rom = rom.data();
        sa1->rom_size = uint32_t(rom.size());
        cart.sa1 = sa1.get();
        break;
      case CART_SDD1:
        sdd1.reset(new Sdd1{});
        sdd1->rom = rom.data();
        sdd1->rom_size = uint32_t(rom.size());
        cart.sdd1 = sdd1.get();
        break;
      default:
        break;
    }
  }

  spc.apu = &apu;
  apu.spc = &spc;
  dsp.reset(new Dsp{});
  dsp->apu_ram = apu.ram;
  apu.dsp = dsp.get();
  dsp_reset(dsp.get());
  dma.snes = &snes;
  snes.cpu_regs = &regs;
  snes.apu = &apu;
  snes.ppu = ppu.get();
  snes.dma = &dma;
  snes.cart = &cart;
  snes.wram = wram.data();

  g_snes = &snes;
  g_ppu = ppu.get();
  g_cpu_regs = &regs;
  g_sram = cart.sram;
  g_sram_size = cart.sram_size;
  joypad_set_multitap(0, false);
  joypad_set_multitap(1, false);
  snes_reset(&snes, true);
  recomp_io_counters_reset();
  recomp_apu_sync_reset(0);
  recomp_apu_set_tick_source(frozen_ms);
}

TestConsole::~TestConsole() {
  dsp_free_mirror(dsp.get());
  sdd1_free_buffers(sdd1.get());
  g_snes = saved_snes_;
  g_ppu = saved_ppu_;
  g_cpu_regs = saved_regs_;
  g_sram = saved_sram_;
  g_sram_size = saved_sram_size_;
  *joypad_ports() = saved_ports_;
  recomp_apu_set_tick_source(nullptr);
}

void TestConsole::place(uint16_t vpos, uint16_t hpos) {
  snes.vpos = vpos;
  snes.hpos = hpos;
  snes.in_vblank = vpos >= VBLANK_START_LINE;
}

std::unique_ptr<TestConsole> make_test_console(const TestConsoleOptions& options) {
  return std::make_unique<TestConsole>(RomBuilder(RomMapping::LoRom, 0x100000).fill_pattern().build(), options);
}
