// Shared by the guest-bus, I/O-dispatch and APU-sync tests: a whole console
// (whose APU sync sees no wall-clock time pass) with translated code's
// register record pointed at its work RAM, the frame clock cleared, and short
// names for 24-bit bus accesses.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "runtime/apu_sync.h"
#include "runtime/frame_driver.h"
#include "runtime/game_side.h"
#include "runtime/guest_bus.h"
#include "runtime/io_dispatch.h"
#include "tests/support/runtime/runtime_console.h"

namespace bus_test {

// A raw image whose every byte is recognisable from its offset (no header:
// the mapping does not read one).
inline std::vector<uint8_t> pattern_rom(uint32_t size) {
  std::vector<uint8_t> rom(size);
  for (uint32_t i = 0; i < size; ++i) rom[i] = uint8_t(i ^ (i >> 8) ^ (i >> 16) * 7);
  return rom;
}

// A board: cartridge type, battery RAM and ROM sizes.
struct Board {
  uint8_t type;
  uint32_t sram_size;
  uint32_t rom_size;
};

inline std::string board_name(const Board& b) {
  char text[64];
  std::snprintf(text, sizeof text, "type %u, SRAM $%X, ROM $%X", b.type, b.sram_size, b.rom_size);
  return text;
}

struct BusRig {
  std::unique_ptr<RuntimeTestConsole> tc;

  explicit BusRig(uint8_t cart_type = CART_LOROM, uint32_t sram_size = 0x2000, uint32_t rom_size = 0x100000) {
    TestConsoleOptions options;
    options.cart_type = cart_type;
    options.sram_size = sram_size;
    tc = std::make_unique<RuntimeTestConsole>(pattern_rom(rom_size), options);
    g_cpu_state = CpuState{};
    g_cpu_state.wram = tc->snes.wram;
    io_ignored = 0;
    recomp_set_in_frame(false);
    *recomp_frame_clock() = RecompFrameClock{};
    recomp_set_frame_counter(0);
  }
  ~BusRig() {
    g_cpu_state = CpuState{};
    recomp_io_counters_reset();
    recomp_set_in_frame(false);
  }
  BusRig(const BusRig&) = delete;
  BusRig& operator=(const BusRig&) = delete;

  Snes* snes() { return &tc->snes; }
  Cart* cart() { return &tc->cart; }

  static uint8_t r8(uint32_t a) { return recomp_bus_read8(&g_cpu_state, uint8_t(a >> 16), uint16_t(a)); }
  static uint16_t r16(uint32_t a) { return recomp_bus_read16(&g_cpu_state, uint8_t(a >> 16), uint16_t(a)); }
  static void w8(uint32_t a, uint8_t v) { recomp_bus_write8(&g_cpu_state, uint8_t(a >> 16), uint16_t(a), v); }
  static void w16(uint32_t a, uint16_t v) { recomp_bus_write16(&g_cpu_state, uint8_t(a >> 16), uint16_t(a), v); }
};

// A game side whose WRAM watch hook records the offsets it is told of, in
// g_watched, while it lives.
inline std::vector<uint32_t> g_watched;
inline void watch_hook(uint32_t offset, uint32_t) { g_watched.push_back(offset); }

struct WatchedGameSide {
  GameInfo info{};
  GameSideExports e{};
  WatchedGameSide() {
    info.frame_entry = [] {};
    e.abi_version = GAME_SIDE_ABI_VERSION;
    e.struct_size = sizeof e;
    e.game_info = &info;
    e.snes_init = [](const uint8_t*, uint32_t) { return true; };
    e.wram_watch_hook = watch_hook;
    recomp_install_game_side(&e);
    g_watched.clear();
  }
  ~WatchedGameSide() {
    // The runtime keeps the pointer: reinstall a record that outlives this one.
    static GameInfo quiet_info;
    static GameSideExports quiet;
    quiet_info = info;
    quiet = e;
    quiet.game_info = &quiet_info;
    quiet.wram_watch_hook = nullptr;
    recomp_install_game_side(&quiet);
  }
  WatchedGameSide(const WatchedGameSide&) = delete;
  WatchedGameSide& operator=(const WatchedGameSide&) = delete;
};

}  // namespace bus_test
