/*
 * Assembles a cartridge image in memory. The constructor checks the size and writes the title, map
 * mode, region and developer bytes into the internal header. The chained setters place bytes at
 * CPU addresses that offset_of translates into image offsets. build stamps the size code and
 * checksum onto a copy of the image. The header lies at image offset $7FC0 for LoROM and $FFC0 for
 * HiROM; both are CPU $00:FFC0.
 */
#include "tests/support/rom_builder.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

RomBuilder::RomBuilder(RomMapping mapping, uint32_t size, const char* title) : mapping_(mapping), image_(size, 0) {
  const uint32_t minimum = mapping == RomMapping::LoRom ? 0x8000 : 0x10000;
  // size & (size - 1) is non-zero unless size is a power of two, e.g. 0x18000 & 0x17FFF = 0x10000,
  // which is rejected.
  if (size < minimum || (size & (size - 1))) throw std::invalid_argument("ROM size must be a power of two");
  uint8_t* h = image_.data() + header_offset();
  std::memset(h, ' ', 21);
  // A title longer than 21 bytes is cut, and a shorter one keeps the space padding.
  std::memcpy(h, title, std::min<size_t>(21, std::strlen(title)));
  h[0x15] = mapping == RomMapping::LoRom ? 0x20 : 0x21;  // map mode
  h[0x19] = 0x01;  // region
  h[0x1A] = 0x33;  // developer id
}

uint32_t RomBuilder::header_offset() const { return mapping_ == RomMapping::LoRom ? 0x7FC0 : 0xFFC0; }

uint32_t RomBuilder::offset_of(uint32_t address) const {
  const uint32_t bank = (address >> 16) & 0xFF, a = address & 0xFFFF;
  // For LoROM, $81:8005 gives (1 << 15) | 5 = $8005. For HiROM, $C1:0005 gives (1 << 16) | 5 =
  // $10005.
  const uint32_t linear = mapping_ == RomMapping::LoRom ? ((bank & 0x7F) << 15) | (a & 0x7FFF) : ((bank & 0x3F) << 16) | a;
  return linear % uint32_t(image_.size());
}

RomBuilder& RomBuilder::put(uint32_t address, std::initializer_list<uint8_t> bytes) {
  return put(address, bytes.begin(), uint32_t(bytes.size()));
}

RomBuilder& RomBuilder::put(uint32_t address, const uint8_t* bytes, uint32_t count) {
  // Consecutive CPU addresses within a bank; the 16-bit address wraps.
  for (uint32_t i = 0; i < count; ++i) {
    // The bank stays fixed, so three bytes put at $00:FFFF land at $00:FFFF, $00:0000 and
    // $00:0001.
    const uint32_t at = (address & 0xFF0000) | ((address + i) & 0xFFFF);
    image_[offset_of(at)] = bytes[i];
  }
  return *this;
}

RomBuilder& RomBuilder::put16(uint32_t address, uint16_t value) {
  return put(address, {uint8_t(value), uint8_t(value >> 8)});
}

RomBuilder& RomBuilder::vectors(uint16_t reset, uint16_t nmi, uint16_t irq) {
  put16(0xFFE4, irq);    // native COP
  put16(0xFFE6, irq);    // native BRK
  put16(0xFFEA, nmi);    // native NMI
  put16(0xFFEE, irq);    // native IRQ
  put16(0xFFFA, nmi);    // emulation NMI
  put16(0xFFFC, reset);  // reset
  put16(0xFFFE, irq);    // emulation IRQ/BRK
  return *this;
}

RomBuilder& RomBuilder::cart_type(uint8_t type) {
  image_[header_offset() + 0x16] = type;
  return *this;
}

RomBuilder& RomBuilder::sram_code(uint8_t code) {
  image_[header_offset() + 0x18] = code;
  return *this;
}

// Offset $010203 gives 31 + $0102 * 7 + $010203 = 67888, which truncates to $30.
uint8_t RomBuilder::pattern_at(uint32_t offset) { return uint8_t((offset >> 16) * 31 + (offset >> 8) * 7 + offset); }

RomBuilder& RomBuilder::fill_pattern() {
  const uint32_t h = header_offset();
  for (uint32_t i = 0; i < image_.size(); ++i)
    if (i < h || i >= h + 0x40) image_[i] = pattern_at(i);
  return *this;
}

std::vector<uint8_t> RomBuilder::build() const {
  std::vector<uint8_t> rom = image_;
  uint8_t* h = rom.data() + header_offset();
  uint8_t code = 0;
  while ((size_t(1024) << code) < rom.size()) ++code;
  h[0x17] = code;
  // Checksum and complement always sum to $1FE, so seed them before summing.
  h[0x1C] = 0xFF;
  h[0x1D] = 0xFF;
  h[0x1E] = 0x00;
  h[0x1F] = 0x00;
  uint32_t sum = 0;
  for (uint8_t b : rom) sum += b;
  const uint16_t checksum = uint16_t(sum), complement = uint16_t(~checksum);
  h[0x1C] = uint8_t(complement);
  h[0x1D] = uint8_t(complement >> 8);
  h[0x1E] = uint8_t(checksum);
  h[0x1F] = uint8_t(checksum >> 8);
  return rom;
}
