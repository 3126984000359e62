/*
 * Implements the flat bus: each address is masked to 24 bits and indexes one zeroed 16 MiB array,
 * and flat_bus_attach installs the four callbacks on a Cpu with the bus as its ctx. flat_bus_init
 * must run before any load, peek, poke or callback, since it allocates mem. The callbacks append a
 * BusAccess to log only while logging is set.
 */
#include "tests/support/flat_bus.h"

namespace {
// kSize is a power of two, so this is 0xFFFFFF; 0xFFFFFF + 1 wraps to 0 and 0x1000005 to 0x000005.
constexpr uint32_t kMask = FlatBus::kSize - 1;
}

void flat_bus_init(FlatBus* bus) {
  bus->mem = std::make_unique<uint8_t[]>(FlatBus::kSize);  // value-initialised: zero
  bus->logging = false;
  bus->log.clear();
  bus->decline16 = false;
}

// With fast16 false the 16-bit slots stay null, so a test can check the CPU with byte callbacks
// only.
void flat_bus_attach(FlatBus* bus, Cpu* cpu, bool fast16) {
  cpu->ctx = bus;
  cpu->read8 = flat_bus_read8;
  cpu->write8 = flat_bus_write8;
  cpu->read16 = fast16 ? flat_bus_read16 : nullptr;
  cpu->write16 = fast16 ? flat_bus_write16 : nullptr;
}

void flat_bus_load(FlatBus* bus, uint32_t address, const uint8_t* bytes, size_t n) {
  // Each byte is masked on its own, so a load that runs past 0xFFFFFF continues at address 0.
  for (size_t i = 0; i < n; i++) bus->mem[(address + i) & kMask] = bytes[i];
}

void flat_bus_load(FlatBus* bus, uint32_t address, std::initializer_list<uint8_t> bytes) {
  flat_bus_load(bus, address, bytes.begin(), bytes.size());
}

uint8_t flat_bus_peek(const FlatBus* bus, uint32_t address) { return bus->mem[address & kMask]; }

uint16_t flat_bus_peek16(const FlatBus* bus, uint32_t address) {
  // At 0xFFFFFF the low byte comes from 0xFFFFFF and the high byte from 0x000000.
  return uint16_t(bus->mem[address & kMask] | bus->mem[(address + 1) & kMask] << 8);
}

void flat_bus_poke16(FlatBus* bus, uint32_t address, uint16_t value) {
  bus->mem[address & kMask] = uint8_t(value);
  bus->mem[(address + 1) & kMask] = uint8_t(value >> 8);
}

uint8_t flat_bus_read8(void* ctx, uint32_t address) {
  FlatBus* bus = static_cast<FlatBus*>(ctx);
  const uint8_t v = bus->mem[address & kMask];
  if (bus->logging) bus->log.push_back({BusAccess::kRead8, address, 0, v, false});
  return v;
}

void flat_bus_write8(void* ctx, uint32_t address, uint8_t value) {
  FlatBus* bus = static_cast<FlatBus*>(ctx);
  bus->mem[address & kMask] = value;
  if (bus->logging) bus->log.push_back({BusAccess::kWrite8, address, 0, value, false});
}

bool flat_bus_read16(void* ctx, uint32_t low, uint32_t high, uint16_t* out) {
  FlatBus* bus = static_cast<FlatBus*>(ctx);
  // Declining leaves out, memory and the log untouched, so a logged run shows only the byte
  // accesses that follow.
  if (bus->decline16) return false;
  *out = uint16_t(bus->mem[low & kMask] | bus->mem[high & kMask] << 8);
  if (bus->logging) bus->log.push_back({BusAccess::kRead16, low, high, *out, false});
  return true;
}

bool flat_bus_write16(void* ctx, uint32_t low, uint32_t high, uint16_t value, bool read_modify_write) {
  FlatBus* bus = static_cast<FlatBus*>(ctx);
  if (bus->decline16) return false;
  bus->mem[low & kMask] = uint8_t(value);
  bus->mem[high & kMask] = uint8_t(value >> 8);
  // read_modify_write is only recorded; the stores are the same either way.
  if (bus->logging) bus->log.push_back({BusAccess::kWrite16, low, high, value, read_modify_write});
  return true;
}
