// Shared by the Cx4 tests: a Cx4 on a 256 KiB LoROM image with 8 KiB of
// cartridge RAM and a synthetic data ROM (the real one is not ours to ship),
// hand-assembled programs placed at program pages, and ways to run them by
// cycles or to completion.
#pragma once
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

#include "core/chips/cx4/cx4.h"

// The synthetic data ROM: entry i is i * $010203 (24 bits), so every entry
// is recognisable.
inline uint32_t cx4_rig_data_rom(uint32_t i) { return (i * 0x010203u) & 0xFFFFFF; }

struct Cx4Rig {
  static constexpr uint32_t kRomBase = 0x008000;  // page n at ROM offset n * 512
  std::vector<uint8_t> rom = std::vector<uint8_t>(0x40000);
  std::vector<uint8_t> sram = std::vector<uint8_t>(0x2000);
  std::unique_ptr<Cx4> cx4 = std::make_unique<Cx4>();
  Cx4* c = cx4.get();
  uint64_t clock = 1000;  // master cycles handed to the last catch-up

  explicit Cx4Rig(bool with_data_rom = true) {
    for (uint32_t i = 0; i < rom.size(); ++i) rom[i] = uint8_t(i * 7 + (i >> 8));
    for (uint32_t page = 0; page < 4; ++page)  // programs start from NOPs
      std::memset(&rom[page * 512], 0, 512);
    *c = Cx4{};
    c->rom = rom.data();
    c->rom_size = uint32_t(rom.size());
    c->sram = sram.data();
    c->sram_size = uint32_t(sram.size());
    if (with_data_rom) {
      uint8_t image[CX4_DATA_ROM_BYTES];
      for (uint32_t i = 0; i < 1024; ++i)
        for (uint32_t b = 0; b < 3; ++b) image[i * 3 + b] = uint8_t(cx4_rig_data_rom(i) >> (8 * b));
      cx4_load_firmware(c, image, sizeof image);
    }
    cx4_reset(c);
    cx4_catch_up(c, clock);  // the clock starts here
    write(0x7F49, uint8_t(kRomBase));
    write(0x7F4A, uint8_t(kRomBase >> 8));
    write(0x7F4B, uint8_t(kRomBase >> 16));
  }

  void write(uint16_t address, uint8_t value) { cx4_snes_write(c, address, value); }
  uint8_t read(uint16_t address) { return cx4_snes_read(c, address); }

  // Instruction words from word `at` of a program page.
  void program(uint32_t page, std::initializer_list<uint16_t> words, uint32_t at = 0) {
    for (uint16_t w : words) {
      rom[page * 512 + at * 2] = uint8_t(w);
      rom[page * 512 + at * 2 + 1] = uint8_t(w >> 8);
      ++at;
    }
  }

  // $7F4D-$7F4F: the program page, then the start.
  void start(uint16_t page, uint8_t pc) {
    write(0x7F4D, uint8_t(page));
    write(0x7F4E, uint8_t(page >> 8));
    write(0x7F4F, pc);
  }

  // Loads a page into slot 0 ahead of the start: with slot 1 selected, the
  // load goes to the other slot. A program that starts there may run on
  // into slot 1.
  void preload_slot0(uint16_t page) {
    write(0x7F4D, uint8_t(page));
    write(0x7F4E, uint8_t(page >> 8));
    write(0x7F48, 0x01);
    advance(2000);
  }

  // Hands the Cx4 `master` more master cycles in one catch-up.
  void advance(uint64_t master) {
    clock += master;
    cx4_catch_up(c, clock);
  }

  // Runs until the unit is stopped with nothing pending (or a master-cycle
  // limit passes); true when it stopped.
  bool run(uint64_t limit = 5000000) {
    for (uint64_t spent = 0; spent < limit; spent += 2000) {
      advance(2000);
      if (c->stopped && !cx4_busy(c) && !c->locked) return true;
    }
    return false;
  }

  // Gives the unit exactly n Cx4 cycles in one catch-up.
  void run_cycles(int64_t n) {
    c->owed = n;
    c->clock_rem = 0;
    c->clock_cursor = clock;
    clock += 1;  // converts to less than one cycle
    cx4_catch_up(c, clock);
  }
};

// Cycles from the start of the program to its HALT, included: the least n
// for which n cycles leave the unit stopped.
inline int64_t cx4_rig_cycles_to_stop(const Cx4Rig& from) {
  int64_t lo = 1, hi = 1 << 20;
  while (lo < hi) {
    const int64_t mid = (lo + hi) / 2;
    Cx4Rig probe;
    *probe.c = *from.c;
    probe.rom = from.rom;
    probe.c->rom = probe.rom.data();
    probe.c->sram = probe.sram.data();
    probe.clock = from.clock;
    probe.run_cycles(mid);
    if (probe.c->stopped)
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo;
}
