// LoRomBus: the smallest LoROM console map a fixture program needs, behind a
// Cpu's bus callbacks: 128 KiB of work RAM at $7E-$7F with its first 8 KiB
// mirrored at $0000-$1FFF of banks $00-$3F and $80-$BF, and the ROM in 32 KiB
// banks at $8000-$FFFF. Everything else reads 0 and ignores writes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/cpu/cpu.h"

struct LoRomBus {
  std::vector<uint8_t> rom;
  std::vector<uint8_t> wram = std::vector<uint8_t>(128 * 1024);
};

// Reads a ROM image from a file; false when it cannot be read or is empty.
bool lorom_bus_load_file(LoRomBus* bus, const std::string& path);
// Points the CPU's callbacks at the bus; `fast16` adds 16-bit paths that
// serve work RAM and decline everything else.
void lorom_bus_attach(LoRomBus* bus, Cpu* cpu, bool fast16);
