// FlatBus: 16 MiB of plain memory behind a Cpu's bus callbacks, for tests of
// anything that drives a Cpu. Every 24-bit address is its own byte (no
// mirrors, no I/O). Accesses can be logged, and the optional 16-bit fast
// paths can be attached, or attached and made to decline, so the fallback to
// byte accesses can be watched.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "core/cpu/cpu.h"

struct BusAccess {
  enum Kind : uint8_t { kRead8, kWrite8, kRead16, kWrite16 };
  Kind kind;
  uint32_t address;       // low address for 16-bit accesses
  uint32_t high_address;  // 16-bit accesses only
  uint16_t value;
  bool read_modify_write;  // 16-bit writes only
  bool operator==(const BusAccess&) const = default;
};

struct FlatBus {
  static constexpr uint32_t kSize = 1u << 24;
  std::unique_ptr<uint8_t[]> mem;  // kSize bytes, zeroed
  bool logging = false;
  std::vector<BusAccess> log;
  bool decline16 = false;  // the 16-bit callbacks answer false (untouched memory)
};

void flat_bus_init(FlatBus* bus);
// Points the CPU's callbacks at the bus; `fast16` adds the 16-bit paths.
void flat_bus_attach(FlatBus* bus, Cpu* cpu, bool fast16);

void flat_bus_load(FlatBus* bus, uint32_t address, const uint8_t* bytes, size_t n);
void flat_bus_load(FlatBus* bus, uint32_t address, std::initializer_list<uint8_t> bytes);
uint8_t flat_bus_peek(const FlatBus* bus, uint32_t address);
uint16_t flat_bus_peek16(const FlatBus* bus, uint32_t address);  // little-endian, 24-bit wrap
void flat_bus_poke16(FlatBus* bus, uint32_t address, uint16_t value);

// The callbacks themselves, for owners that wrap them.
uint8_t flat_bus_read8(void* ctx, uint32_t address);
void flat_bus_write8(void* ctx, uint32_t address, uint8_t value);
bool flat_bus_read16(void* ctx, uint32_t low, uint32_t high, uint16_t* out);
bool flat_bus_write16(void* ctx, uint32_t low, uint32_t high, uint16_t value, bool read_modify_write);
