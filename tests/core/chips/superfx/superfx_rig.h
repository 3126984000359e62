// A GSU on its own: 1 MiB of ROM and a RAM image, driven through the 65816
// side's registers and gsu_catch_up the way the cartridge drives it.
// Programs go into ROM bank $00 at $8000 (ROM offset 0); other banks through
// rom_at.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "core/chips/superfx/superfx.h"

namespace superfx_rig {

struct Rig {
  std::vector<uint8_t> rom = std::vector<uint8_t>(0x100000);
  std::vector<uint8_t> ram;
  Gsu gsu{};

  explicit Rig(uint32_t ram_size = 0x10000) : ram(ram_size) {
    gsu.rom = rom.data();
    gsu.rom_size = uint32_t(rom.size());
    gsu.ram = ram.data();
    gsu.ram_size = uint32_t(ram.size());
    gsu_reset(&gsu);
  }

  // ROM offset of a GSU address in banks $00-$3F (LoROM-style).
  static uint32_t rom_at(uint8_t bank, uint16_t address) { return (uint32_t(bank & 0x3F) << 15) | (address & 0x7FFF); }
  void code(std::initializer_list<uint8_t> bytes, uint16_t at = 0x8000, uint8_t bank = 0) {
    uint32_t o = rom_at(bank, at);
    for (uint8_t b : bytes) rom[o++] = b;
  }

  void write(uint16_t reg, uint8_t v) { gsu_write_register(&gsu, reg, v); }
  uint8_t read(uint16_t reg) { return gsu_read_register(&gsu, reg); }
  // R0-R14 through the register window (R15 high would start the GSU).
  void set(int n, uint16_t v) {
    write(uint16_t(0x3000 + 2 * n), uint8_t(v));
    write(uint16_t(0x3001 + 2 * n), uint8_t(v >> 8));
  }
  uint16_t get(int n) { return uint16_t(read(uint16_t(0x3000 + 2 * n)) | read(uint16_t(0x3001 + 2 * n)) << 8); }
  // SFR's low byte (flags) while stopped.
  void flags(uint8_t low) { write(0x3030, low); }

  // Writes PBR only when it changes: a PBR write drops the cache.
  void start(uint16_t pc = 0x8000, uint8_t pbr = 0) {
    if (pbr != gsu.pbr) write(0x3034, pbr);
    write(0x301E, uint8_t(pc));
    write(0x301F, uint8_t(pc >> 8));
  }
  bool running() const { return gsu.sfr & GSU_SFR_GO; }

  // Catches up in slices until the GSU stops; false when it still runs after
  // `limit` master cycles.
  bool run(uint64_t limit = 20000000, uint64_t slice = 4096) {
    const uint64_t end = gsu.clock_cursor + limit;
    while (running() && gsu.clock_cursor < end) gsu_catch_up(&gsu, gsu.clock_cursor + slice);
    return !running();
  }
  bool run_program(std::initializer_list<uint8_t> bytes) {
    code(bytes);
    start();
    return run();
  }

  // Master cycles of the last run, from the GO-start log.
  static int64_t last_run_cycles() {
    GsuGoEntry e{};
    if (gsu_trace_copy(&e, 1) != 1 || !e.stop_time) return -1;
    return int64_t(e.stop_time - e.go_time);
  }
};

// The colour at (x, y) of a 4 bpp, 128-line screen at RAM offset 0, decoded
// from the character layout: 16 characters per column, 32 bytes each, planes
// 0/1 interleaved per row, planes 2/3 sixteen bytes on.
inline uint8_t screen_pixel_4bpp(const std::vector<uint8_t>& ram, unsigned x, unsigned y) {
  const unsigned tile = (y >> 3) + (x >> 3) * 16;
  const unsigned row = tile * 32 + (y & 7) * 2;
  const unsigned bit = 7 - (x & 7);
  const unsigned offsets[4] = {row, row + 1, row + 16, row + 17};
  uint8_t v = 0;
  for (unsigned i = 0; i < 4; ++i) v = uint8_t(v | (((ram[offsets[i]] >> bit) & 1) << i));
  return v;
}

}  // namespace superfx_rig
