// Builds LoROM and HiROM images for tests: code and data placed at 24-bit
// CPU addresses, native-mode vectors, and an internal header whose map mode,
// size code and checksum score as a real cartridge's would.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <vector>

enum class RomMapping : uint8_t { LoRom, HiRom };

class RomBuilder {
 public:
  // size: power of two, at least 32 KiB (LoROM) or 64 KiB (HiROM).
  RomBuilder(RomMapping mapping, uint32_t size, const char* title = "FABLEWICK TEST");

  // Linear image offset of a ROM address (LoROM: $8000-$FFFF of any bank or
  // any bank with bit 6 set; HiROM: $8000-$FFFF or banks $40-$7D/$C0-$FF),
  // wrapped into the image.
  uint32_t offset_of(uint32_t address) const;
  RomBuilder& put(uint32_t address, std::initializer_list<uint8_t> bytes);
  RomBuilder& put(uint32_t address, const uint8_t* bytes, uint32_t count);
  RomBuilder& put16(uint32_t address, uint16_t value);
  // Native-mode NMI, IRQ (also COP/BRK) and the reset vector, bank 0 addresses.
  RomBuilder& vectors(uint16_t reset, uint16_t nmi, uint16_t irq);
  // Header bytes: cartridge type ($FFD6) and SRAM size code ($FFD8: 1 KiB << code).
  RomBuilder& cart_type(uint8_t type);
  RomBuilder& sram_code(uint8_t code);
  // Fills every byte with a pattern derived from its image offset, so that
  // each offset is recognisable in mapping tests (header left as it is).
  RomBuilder& fill_pattern();

  // Finalises size code and checksum and returns the image.
  std::vector<uint8_t> build() const;

  // The pattern byte fill_pattern stores at an image offset.
  static uint8_t pattern_at(uint32_t offset);

 private:
  uint32_t header_offset() const;
  RomMapping mapping_;
  std::vector<uint8_t> image_;
};
