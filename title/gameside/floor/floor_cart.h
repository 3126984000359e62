// What the floor game side makes of a ROM file: the copier header it skips,
// the internal header it trusts (the best-scoring candidate with a checksum
// pair, or a fitting map mode and a reset vector into ROM), the board
// that header describes with its RAM, or why the image cannot run.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint32_t FLOOR_MIN_ROM_BYTES = 0x8000;  // one LoROM bank holds the header and the vectors
constexpr uint8_t FLOOR_MAX_SRAM_CODE = 8;        // 1 KiB << 8 = 256 KiB, the largest battery RAM mapped
constexpr uint8_t FLOOR_MAX_GSU_RAM_CODE = 7;     // 1 KiB << 7 = 128 KiB: the GSU's banks $70-$71
constexpr uint32_t FLOOR_GSU_RAM_DEFAULT = 0x10000;  // SuperFX RAM when no expansion header gives its size

struct FloorCartInfo {
  uint32_t skip;           // copier header bytes in front of the image (0 or 512)
  uint32_t size;           // image bytes after the copier header
  uint32_t header_offset;  // image offset of the internal header (0x7FC0 or 0xFFC0)
  uint8_t type;            // CartType
  uint8_t chipset;         // header byte $FFD6
  // The board's RAM, a power of two, 0 = none: battery RAM on LoROM, HiROM,
  // DSP-1, Cx4 and S-DD1 boards, the GSU's RAM on SuperFX boards, BW-RAM on
  // SA-1 boards.
  uint32_t sram_size;
  bool battery;            // that RAM is kept in the battery save
  uint16_t reset_vector;   // native-mode reset vector, $8000-$FFFF
  bool headerless;         // no header found: LoROM taken from the image itself
};

constexpr uint32_t FLOOR_MAX_HEADERLESS_BYTES = 0x400000;  // 4 MiB: the largest plain LoROM

// True when the floor can run the file's image; otherwise false with a
// sentence for the player in `why` (may be null): too small, no header,
// a board whose chips the console does not have. An image without a header
// (homebrew often has none; a printable title alone is none) is taken as
// LoROM when it is at most 4 MiB and its reset vector points into its first
// bank at an instruction a reset handler starts with (`headerless` set).
bool floor_inspect_rom(const uint8_t* file, size_t size, FloorCartInfo* out, char* why, size_t why_size);

// The board's name for the player ("LoROM", "SuperFX", "DSP-1 LoROM"...).
const char* floor_board_name(uint8_t type);
