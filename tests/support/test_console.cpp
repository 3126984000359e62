/*
 * Builds a bare test console and publishes it: the constructor saves the current globals and
 * joypad ports, sets up the cartridge around the ROM, attaches the coprocessor record that matches
 * the cart type, wires the APU, SPC, DSP, DMA and chip records into the Snes record, then
 * publishes it and resets. The destructor frees the DSP and SDD1 attachments and then restores
 * what was saved. TimedReads swaps the bridge_active hook the same way, for its own lifetime.
 */
#include "tests/support/test_console.h"

#include "core/console_hooks.h"
#include "tests/support/rom_builder.h"

TestConsole::TestConsole(std::vector<uint8_t> rom_image, const TestConsoleOptions& options)
    : ppu(new Ppu{}), rom(std::move(rom_image)), sram(options.sram_size, 0), wram(SNES_WRAM_BYTES, 0) {
  // Saved before anything is touched, so the destructor can put back exactly what the test found.
  saved_snes_ = g_snes;
  saved_ppu_ = g_ppu;
  saved_regs_ = g_cpu_regs;
  saved_ports_ = *joypad_ports();

  // An empty sram vector passes nullptr, so the cart gets no battery RAM.
  cart_setup(&cart, options.cart_type, rom.data(), uint32_t(rom.size()), sram.empty() ? nullptr : sram.data(),
             uint32_t(sram.size()));
  cart.sync_clock = &sync_clock;
  if (options.coprocessor) {
    switch (options.cart_type) {
      case CART_SUPERFX:
        gsu.reset(new Gsu{});
        gsu->rom = rom.data();
        gsu->rom_size = uint32_t(rom.size());
        gsu->ram = cart.sram;  // the board's RAM is the GSU's
        gsu->ram_size = cart.sram_size;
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
  // Reset only after apu_ram points at the APU's RAM.
  dsp_reset(dsp.get());
  dma.snes = &snes;
  snes.cpu_regs = &regs;
  snes.apu = &apu;
  snes.ppu = ppu.get();
  snes.dma = &dma;
  snes.cart = &cart;
  snes.wram = wram.data();

  // Published only once every pointer is wired, and before snes_reset runs.
  g_snes = &snes;
  g_ppu = ppu.get();
  g_cpu_regs = &regs;
  joypad_set_multitap(0, false);
  joypad_set_multitap(1, false);
  snes_reset(&snes, true);
}

TestConsole::~TestConsole() {
  dsp_free_attachments(dsp.get());
  sdd1_free_buffers(sdd1.get());
  g_snes = saved_snes_;
  g_ppu = saved_ppu_;
  g_cpu_regs = saved_regs_;
  *joypad_ports() = saved_ports_;
}

void TestConsole::place(uint16_t vpos, uint16_t hpos) {
  snes.vpos = vpos;
  snes.hpos = hpos;
  // Derived from the line alone: vpos equal to VBLANK_START_LINE counts as vblank, and one line
  // earlier does not.
  snes.in_vblank = vpos >= VBLANK_START_LINE;
}

std::unique_ptr<TestConsole> make_test_console(const TestConsoleOptions& options) {
  return std::make_unique<TestConsole>(RomBuilder(RomMapping::LoRom, 0x100000).fill_pattern().build(), options);
}

// The previous hook is taken in the initializer, so the destructor restores exactly it.
TimedReads::TimedReads() : saved_(g_console_hooks.bridge_active) {
  g_console_hooks.bridge_active = [] { return true; };
}

TimedReads::~TimedReads() { g_console_hooks.bridge_active = saved_; }
