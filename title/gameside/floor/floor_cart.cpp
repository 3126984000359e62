// ROM inspection for the floor game side: copier header, internal header,
// board type and battery RAM size, and the boards refused.
#include "title/gameside/floor/floor_cart.h"

#include <cstdio>
#include <initializer_list>

#include "base/rom_identity.h"
#include "core/cart.h"

namespace {

constexpr uint32_t kLoRomHeader = 0x7FC0;
constexpr uint32_t kHiRomHeader = 0xFFC0;
constexpr uint32_t kExHiRomHeader = 0x40FFC0;
constexpr int kMinScore = 2;  // a fitting map mode, a checksum pair or a printable title

// Header bytes (offsets from the header start, $FFC0).
constexpr uint32_t kMapMode = 0x15;
constexpr uint32_t kChipset = 0x16;
constexpr uint32_t kSramCode = 0x18;
constexpr uint32_t kResetVector = 0x3C;

void say(char* why, size_t why_size, const char* text) {
  if (why && why_size) std::snprintf(why, why_size, "%s", text);
}

// The coprocessor a chipset byte names, or null for ROM, RAM and battery only.
const char* coprocessor_name(uint8_t chipset, uint8_t map_mode) {
  if ((map_mode & 0x0F) == 3) return "SA-1";
  if ((chipset & 0x0F) < 3) return nullptr;  // $x0-$x2: ROM, RAM, battery
  switch (chipset >> 4) {
    case 0x0:
      return "DSP-1";
    case 0x1:
      return "SuperFX";
    case 0x2:
      return "OBC1";
    case 0x3:
      return "SA-1";
    case 0x4:
      return "S-DD1";
    case 0x5:
      return "S-RTC";
    case 0xF:
      if (chipset == 0xF3) return "Cx4";
      if (chipset == 0xF5 || chipset == 0xF9) return "SPC7110";
      if (chipset == 0xF6) return "ST010/ST011";
      return "custom coprocessor";
    default:
      return "unknown coprocessor";
  }
}

}  // namespace

bool floor_inspect_rom(const uint8_t* file, size_t size, FloorCartInfo* out, char* why, size_t why_size) {
  FloorCartInfo info{};
  if (!file || size == 0) {
    say(why, why_size, "the ROM file is empty");
    return false;
  }
  info.skip = uint32_t(romid_copier_header_bytes(size));
  const uint8_t* image = file + info.skip;
  const size_t image_size = size - info.skip;
  if (image_size < FLOOR_MIN_ROM_BYTES || image_size > 0xFFFFFFFFu) {
    if (why && why_size)
      std::snprintf(why, why_size, "the ROM image is too small: %zu bytes (a cartridge image holds at least 32 KiB)",
                    image_size);
    return false;
  }
  info.size = uint32_t(image_size);

  // The best-scoring header; a tie goes to the LoROM place.
  uint32_t best = 0;
  int best_score = -1;
  for (const uint32_t offset : {kLoRomHeader, kHiRomHeader, kExHiRomHeader}) {
    const int score = romid_score_header(image, image_size, offset);
    if (score > best_score) {
      best_score = score;
      best = offset;
    }
  }
  if ((best_score & ~1) < kMinScore) {
    // No header: the layout comes from the image. LoROM puts the vectors at
    // the end of its first bank, where the header would be.
    const uint8_t* h = image + kLoRomHeader;
    info.reset_vector = uint16_t(h[kResetVector] | h[kResetVector + 1] << 8);
    // The entry must lie in the bank's code, below the header and vectors
    // ($FFC0): erased or random bytes rarely point there.
    if (image_size > FLOOR_MAX_HEADERLESS_BYTES || info.reset_vector < 0x8000 || info.reset_vector >= 0xFFC0) {
      say(why, why_size, "no SNES cartridge header found (this is not a LoROM or HiROM image)");
      return false;
    }
    info.header_offset = kLoRomHeader;
    info.type = CART_LOROM;
    info.headerless = true;
    if (out) *out = info;
    return true;
  }
  const uint8_t* h = image + best;
  if (best == kExHiRomHeader || (best == kHiRomHeader && (h[kMapMode] & 0x0F) == 5)) {
    say(why, why_size, "ExHiROM cartridges (more than 4 MiB) are not supported");
    return false;
  }
  if (const char* chip = coprocessor_name(h[kChipset], h[kMapMode])) {
    if (why && why_size)
      std::snprintf(why, why_size, "this cartridge needs the %s chip (header byte $%02X), which this build cannot run yet",
                    chip, unsigned(h[kChipset]));
    return false;
  }
  info.reset_vector = uint16_t(h[kResetVector] | h[kResetVector + 1] << 8);
  if (info.reset_vector < 0x8000) {
    if (why && why_size)
      std::snprintf(why, why_size, "the reset vector ($%04X) does not point into ROM: the image is damaged",
                    unsigned(info.reset_vector));
    return false;
  }
  info.header_offset = best;
  info.type = best == kHiRomHeader ? CART_HIROM : CART_LOROM;

  // Battery RAM: 1 KiB << code. Codes beyond what a board maps are not sizes.
  const uint8_t code = h[kSramCode];
  if (code > FLOOR_MAX_SRAM_CODE)
    std::fprintf(stderr, "[floor] header battery RAM size code $%02X is out of range; no battery RAM\n", unsigned(code));
  info.sram_size = code && code <= FLOOR_MAX_SRAM_CODE ? 1024u << code : 0;
  if (out) *out = info;
  return true;
}
