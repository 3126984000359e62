// Test rigs for the SA-1 board.
//
// Sa1Board: an Sa1 record over its own ROM and BW-RAM, its CPU on the SA-1
// test bus, reset. Sa1ConsoleRig: a whole console with an SA-1 cartridge and
// the S-CPU stepping on the console bus, caught up the way the runtime does
// it (the SA-1 follows before every cartridge access and after every S-CPU
// step); it raises the S-CPU's NMI whenever that CPU waits (WAI), standing in
// for VBlank.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "base/save_stream.h"
#include "core/cart/cart.h"
#include "core/cpu/cpu.h"
#include "core/chips/sa1/sa1.h"
#include "core/snes.h"
#include "core/chips/sa1/bus.h"
#include "tests/support/test_console.h"

struct Sa1Board {
  std::vector<uint8_t> rom;
  std::vector<uint8_t> bwram;
  Sa1 sa1{};
  Cpu cpu{};

  explicit Sa1Board(uint32_t rom_size = 0x10000, uint32_t bwram_size = 0x2000) : rom(rom_size), bwram(bwram_size) {
    sa1.rom = rom.data();
    sa1.rom_size = rom_size;
    sa1.bwram = bwram_size ? bwram.data() : nullptr;
    sa1.bwram_size = bwram_size;
    sa1_bus_attach(&sa1, &cpu);
    sa1_reset(&sa1);
  }
  Sa1Board(const Sa1Board&) = delete;
  Sa1Board& operator=(const Sa1Board&) = delete;

  // Puts SA-1 code at $00:8000 (ROM offset 0).
  void code(std::initializer_list<uint8_t> bytes, uint32_t rom_offset = 0) {
    for (uint8_t b : bytes) rom[rom_offset++] = b;
  }
  void write(uint16_t address, uint8_t v) { sa1_write_register(&sa1, address, v); }
  // Vectors, then CCNT = 0: the SA-1 leaves reset at CRV.
  void start(uint16_t reset_pc, uint16_t nmi_pc = 0x8000, uint16_t irq_pc = 0x8000) {
    write(0x2203, uint8_t(reset_pc));
    write(0x2204, uint8_t(reset_pc >> 8));
    write(0x2205, uint8_t(nmi_pc));
    write(0x2206, uint8_t(nmi_pc >> 8));
    write(0x2207, uint8_t(irq_pc));
    write(0x2208, uint8_t(irq_pc >> 8));
    write(0x2200, 0x00);
  }
  // Runs exactly one catch-up pass (one instruction or interrupt entry).
  void step() { sa1_run_to(&sa1, sa1.master_cursor + 1); }
  void steps(int n) {
    for (int i = 0; i < n; ++i) step();
  }
  uint8_t read(uint32_t address) { return sa1_bus_read(&sa1, address); }
  void side_write(uint32_t address, uint8_t v) { sa1_bus_write(&sa1, address, v); }
};

// The whole state of a rig as one image: the S-CPU, the clock, work RAM and
// the cartridge (battery RAM, access address, SA-1 block).
struct Sa1ConsoleRig {
  std::unique_ptr<TestConsole> console;
  Sa1* sa1;
  Cpu sa1_cpu{};
  Cpu snes_cpu{};

  explicit Sa1ConsoleRig(std::vector<uint8_t> rom, uint32_t bwram_size = 0x2000) {
    TestConsoleOptions options;
    options.cart_type = CART_SA1;
    options.sram_size = bwram_size;
    console = std::make_unique<TestConsole>(std::move(rom), options);
    sa1 = console->sa1.get();
    sa1->bwram = console->cart.sram;  // BW-RAM is the board's battery RAM
    sa1->bwram_size = console->cart.sram_size;
    sa1_bus_attach(sa1, &sa1_cpu);
    sa1_reset(sa1);
    snes_cpu.ctx = this;
    snes_cpu.read8 = [](void* ctx, uint32_t a) {
      Sa1ConsoleRig* r = static_cast<Sa1ConsoleRig*>(ctx);
      cart_note_access(&r->console->cart, uint8_t(a >> 16), uint16_t(a));
      return snes_read(&r->console->snes, a);
    };
    snes_cpu.write8 = [](void* ctx, uint32_t a, uint8_t v) {
      Sa1ConsoleRig* r = static_cast<Sa1ConsoleRig*>(ctx);
      cart_note_access(&r->console->cart, uint8_t(a >> 16), uint16_t(a));
      snes_write(&r->console->snes, a, v);
    };
    cpu_reset(&snes_cpu);
  }
  Sa1ConsoleRig(const Sa1ConsoleRig&) = delete;  // the S-CPU's callbacks point at this record
  Sa1ConsoleRig& operator=(const Sa1ConsoleRig&) = delete;

  uint64_t clock() const { return console->snes.master_cycles; }

  // One S-CPU instruction or interrupt entry at 6 master cycles a CPU cycle.
  void step() {
    snes_cpu.irq_wanted = sa1_irq_pending(sa1);
    if (snes_cpu.waiting && !snes_cpu.irq_wanted) snes_cpu.nmi_wanted = 1;
    const uint32_t cycles = cpu_step(&snes_cpu);
    console->snes.master_cycles += uint64_t(cycles) * 6;
    console->sync_clock = console->snes.master_cycles;
    cart_sync_coprocessors(&console->cart, console->sync_clock);
  }
  // Steps until the S-CPU stops; false when it did not within max_steps.
  bool run_to_stop(uint64_t max_steps, uint64_t* steps_taken = nullptr) {
    uint64_t n = 0;
    while (!snes_cpu.stopped && n < max_steps) {
      step();
      n++;
    }
    if (steps_taken) *steps_taken = n;
    return snes_cpu.stopped;
  }

  uint8_t wram(uint32_t offset) const { return console->wram[offset]; }

  void serialize(SaveStream* s) {
    cpu_serialize(&snes_cpu, s);
    stream_field(s, &console->snes.master_cycles);
    stream_bytes(s, console->wram.data(), console->wram.size());
    cart_serialize(&console->cart, s);
    if (save_stream_loading(s)) console->sync_clock = console->snes.master_cycles;
  }
  std::vector<uint8_t> save() {
    SaveStream sizer = save_stream_sizer(0);
    serialize(&sizer);
    std::vector<uint8_t> image(sizer.position);
    SaveStream out = save_stream_builder(image.data(), image.size(), 0);
    serialize(&out);
    return image;
  }
  bool load(const std::vector<uint8_t>& image) {
    SaveStream in = save_stream_loader(image.data(), image.size(), 0);
    serialize(&in);
    return !in.failed && in.position == image.size();
  }
};
