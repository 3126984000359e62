/*
 * Serves a Cpu's byte callbacks, and optionally its 16-bit ones, from a LoRomBus that is passed
 * back to each callback as its context. Every access first asks wram_offset whether the address
 * lands in work RAM. A read outside work RAM falls to ROM at $8000-$FFFF or reads 0, and a write
 * outside it is dropped. lorom_bus_load_file fills the ROM and lorom_bus_attach wires the
 * callbacks; while the ROM is empty, ROM reads return 0.
 */
#include "tests/support/lorom_bus.h"

#include <fstream>
#include <iterator>

namespace {

// Work RAM offset of a 24-bit address, or -1.
int32_t wram_offset(uint32_t address) {
  const uint32_t bank = address >> 16, offset = address & 0xFFFF;
  // Banks $7E and $7F map linearly, so $7F:1234 gives (1 << 16) | $1234 = $11234, which is inside
  // the 128 KiB vector.
  if (bank == 0x7E || bank == 0x7F) return int32_t((bank & 1) << 16 | offset);
  // Masking with 0x7F folds $80-$BF onto $00-$3F, so $80:0100 and $00:0100 both give $0100.
  if ((bank & 0x7F) < 0x40 && offset < 0x2000) return int32_t(offset);
  return -1;
}

uint8_t read8(void* ctx, uint32_t address) {
  const LoRomBus* bus = static_cast<LoRomBus*>(ctx);
  const int32_t w = wram_offset(address);
  if (w >= 0) return bus->wram[size_t(w)];
  const uint32_t offset = address & 0xFFFF;
  if (offset < 0x8000 || bus->rom.empty()) return 0;
  // Each bank adds 32 KiB, so $81:8005 gives (1 << 15) | 5 = $8005. The modulo then mirrors an
  // address that lies past a smaller image.
  const uint32_t at = ((address >> 16) & 0x7F) << 15 | (offset & 0x7FFF);
  return bus->rom[at % bus->rom.size()];
}

void write8(void* ctx, uint32_t address, uint8_t value) {
  LoRomBus* bus = static_cast<LoRomBus*>(ctx);
  const int32_t w = wram_offset(address);
  if (w >= 0) bus->wram[size_t(w)] = value;
}

bool read16(void* ctx, uint32_t low, uint32_t high, uint16_t* out) {
  const LoRomBus* bus = static_cast<LoRomBus*>(ctx);
  const int32_t lo = wram_offset(low), hi = wram_offset(high);
  // Each half is resolved on its own, so a pair that straddles $7E:FFFF and $7F:0000 still lands
  // at $FFFF and $10000.
  if (lo < 0 || hi < 0) return false;
  *out = uint16_t(bus->wram[size_t(lo)] | bus->wram[size_t(hi)] << 8);
  return true;
}

bool write16(void* ctx, uint32_t low, uint32_t high, uint16_t value, bool) {
  LoRomBus* bus = static_cast<LoRomBus*>(ctx);
  const int32_t lo = wram_offset(low), hi = wram_offset(high);
  if (lo < 0 || hi < 0) return false;
  bus->wram[size_t(lo)] = uint8_t(value);
  bus->wram[size_t(hi)] = uint8_t(value >> 8);
  return true;
}

}  // namespace

bool lorom_bus_load_file(LoRomBus* bus, const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  bus->rom.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  // The whole file is read, and the load counts as a success only if at least one byte arrived.
  return !bus->rom.empty();
}

void lorom_bus_attach(LoRomBus* bus, Cpu* cpu, bool fast16) {
  cpu->ctx = bus;
  cpu->read8 = read8;
  cpu->write8 = write8;
  cpu->read16 = fast16 ? read16 : nullptr;
  cpu->write16 = fast16 ? write16 : nullptr;
}
