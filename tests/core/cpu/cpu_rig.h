// Test rig for the 65816 core: a Cpu on a FlatBus with the reset vector
// pointing at $00:8000, and helpers to put one instruction there and run it.
#pragma once
#include <cstdint>
#include <initializer_list>

#include "core/cpu/cpu.h"
#include "tests/support/flat_bus.h"

// P bits.
constexpr uint8_t kN = 0x80, kV = 0x40, kM = 0x20, kX = 0x10, kD = 0x08, kI = 0x04, kZ = 0x02, kC = 0x01;

struct CpuRig {
  FlatBus bus;
  Cpu cpu{};

  explicit CpuRig(bool fast16 = false) {
    flat_bus_init(&bus);
    flat_bus_attach(&bus, &cpu, fast16);
    flat_bus_poke16(&bus, 0xFFFC, 0x8000);
    cpu_reset(&cpu);
  }

  // Native mode with the given P (M and X from it); S at $1FF0.
  void native(uint8_t p) {
    cpu.flag_e = 0;
    cpu.s = 0x1FF0;
    set_p(p);
  }
  void set_p(uint8_t p) {
    cpu.flag_n = p >> 7 & 1;
    cpu.flag_v = p >> 6 & 1;
    cpu.flag_m = p >> 5 & 1;
    cpu.flag_x = p >> 4 & 1;
    cpu.flag_d = p >> 3 & 1;
    cpu.flag_i = p >> 2 & 1;
    cpu.flag_z = p >> 1 & 1;
    cpu.flag_c = p & 1;
  }
  uint8_t p() const {
    return uint8_t(cpu.flag_n << 7 | cpu.flag_v << 6 | cpu.flag_m << 5 | cpu.flag_x << 4 | cpu.flag_d << 3 |
                   cpu.flag_i << 2 | cpu.flag_z << 1 | cpu.flag_c);
  }
  // Puts code at PB:PC.
  void code(std::initializer_list<uint8_t> bytes) { flat_bus_load(&bus, pc24(), bytes); }
  uint32_t pc24() const { return uint32_t(cpu.pb) << 16 | cpu.pc; }
  uint32_t step() { return cpu_step(&cpu); }
  void log_on() {
    bus.log.clear();
    bus.logging = true;
  }
};
