// Shared by the interpreter-bridge tests: a LoROM console around a ROM of
// hand-assembled routines, translated code's registers in native mode with
// 16-bit registers, and helpers for the guest stack and call-mode entries.
#pragma once
#include <cstdint>
#include <memory>

#include "runtime/dispatch.h"
#include "runtime/frame_driver.h"
#include "runtime/guest_bus.h"
#include "runtime/interp_bridge.h"
#include "tests/support/rom_builder.h"
#include "tests/support/runtime/runtime_console.h"

namespace bridge_test {

constexpr uint16_t kStackTop = 0x1FF0;
constexpr uint16_t kCallerReturn = 0xC0DE;  // what a call-mode test "pushed" before entering

struct BridgeRig {
  std::unique_ptr<RuntimeTestConsole> tc;

  explicit BridgeRig(const RomBuilder& rom, uint8_t cart_type = CART_LOROM) {
    TestConsoleOptions options;
    options.cart_type = cart_type;
    tc = std::make_unique<RuntimeTestConsole>(rom.build(), options);
    tc->snes.inline_hdma_off = 1;  // as the floor runs it
    g_cpu_state = CpuState{};
    g_cpu_state.wram = tc->snes.wram;
    g_cpu_state.s = kStackTop;
    g_cpu_state.flag_i = 1;
    io_ignored = 0;
    recomp_set_in_frame(false);
    recomp_dram_refresh_set(0, 0);
    interp_bridge_set_deadline(0);
    interp_take_yield();
    recomp_dispatch_clear_counters();
  }
  ~BridgeRig() {
    recomp_dispatch_install(nullptr, 0, nullptr, 0);
    recomp_dispatch_clear_counters();
    interp_bridge_set_deadline(0);
    interp_take_yield();
    recomp_set_in_frame(false);
    g_cpu_state = CpuState{};
  }
  BridgeRig(const BridgeRig&) = delete;
  BridgeRig& operator=(const BridgeRig&) = delete;

  uint8_t* wram() { return tc->snes.wram; }

  // The 65816 pushes the high byte first, at S, then S - 1 (bank 0).
  static void push8(uint8_t v) { g_cpu_state.wram[g_cpu_state.s--] = v; }
  static void push16(uint16_t v) {
    push8(uint8_t(v >> 8));
    push8(uint8_t(v));
  }
  static uint16_t peek16(uint16_t at) {
    return uint16_t(g_cpu_state.wram[at] | g_cpu_state.wram[uint16_t(at + 1)] << 8);
  }

  // Translated code calling a routine without a body: push a return address
  // as JSR would, then run the routine until its RTS.
  static int call(uint32_t pc, uint32_t* return_pc = nullptr) {
    push16(kCallerReturn);
    return interp_bridge_enter(&g_cpu_state, pc, g_cpu_state.s, nullptr, return_pc, INTERP_MODE_CALL, 0, 0, false,
                               nullptr, 0, false);
  }
};

inline uint32_t fnv1a(const uint8_t* bytes, size_t n) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < n; ++i) h = (h ^ bytes[i]) * 16777619u;
  return h;
}

inline uint32_t le32(const uint8_t* p) { return uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24); }
inline uint64_t le64(const uint8_t* p) { return le32(p) | uint64_t(le32(p + 4)) << 32; }

}  // namespace bridge_test
