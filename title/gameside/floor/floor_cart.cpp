// ROM inspection for the floor game side: copier header, internal header,
// board type and its RAM, and the boards refused.
#include "title/gameside/floor/floor_cart.h"

#include <cstdio>
#include <initializer_list>

#include "base/host_log.h"
#include "base/rom_identity.h"
#include "core/cart/cart.h"

namespace {

constexpr uint32_t kLoRomHeader = 0x7FC0;
constexpr uint32_t kHiRomHeader = 0xFFC0;
constexpr uint32_t kExHiRomHeader = 0x40FFC0;

// Header bytes (offsets from the header start, $FFC0).
constexpr uint32_t kMapMode = 0x15;
constexpr uint32_t kChipset = 0x16;
constexpr uint32_t kSramCode = 0x18;
constexpr uint32_t kDeveloper = 0x1A;
constexpr uint32_t kResetVector = 0x3C;
// The expansion header in front of it ($FFB0-$FFBF) exists when the
// developer byte is $33; its $FFBD gives the SuperFX RAM as 1 KiB << n.
constexpr uint8_t kExpansionDeveloper = 0x33;
constexpr uint32_t kExpansionRamBack = 3;  // $FFBD = header start - 3

uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// What a reset handler starts with. The 65816 leaves reset in emulation mode
// and a program's first instructions mask interrupts (SEI, STZ $4200), leave
// emulation mode (CLC, XCE), clear decimal mode (CLD), size the registers
// (SEP, REP), load one (LDA #, LDX #, as for forced blank) or jump to its
// code (JMP, JML). Bytes of text, zeros or noise rarely give one.
bool starts_reset_code(uint8_t opcode) {
  switch (opcode) {
    case 0x78:  // SEI
    case 0x9C:  // STZ abs
    case 0x18:  // CLC
    case 0xFB:  // XCE
    case 0xD8:  // CLD
    case 0xE2:  // SEP #
    case 0xC2:  // REP #
    case 0xA9:  // LDA #
    case 0xA2:  // LDX #
    case 0x4C:  // JMP abs
    case 0x5C:  // JML long
      return true;
    default:
      return false;
  }
}

void say(char* why, size_t why_size, const char* text) {
  if (why && why_size) std::snprintf(why, why_size, "%s", text);
}

// The board a header describes, or CART_NONE with the name of the chip this
// console does not have in `missing`.
uint8_t board_of(uint8_t chipset, uint8_t map_mode, bool hirom, const char** missing) {
  *missing = nullptr;
  const uint8_t mode = map_mode & 0x0F;
  if (mode == 3) return CART_SA1;
  if (!romid_type_has_coprocessor(chipset)) return hirom ? CART_HIROM : CART_LOROM;
  switch (chipset >> 4) {
    case 0x0:
      return hirom ? CART_DSP1_HIROM : CART_DSP1_LOROM;
    case 0x1:
      return CART_SUPERFX;
    case 0x2:
      *missing = "OBC1";
      return CART_NONE;
    case 0x3:
      return CART_SA1;
    case 0x4:
      return CART_SDD1;
    case 0x5:
      *missing = "S-RTC";
      return CART_NONE;
    case 0xF:
      if (chipset == 0xF3) return CART_CX4;
      if ((chipset == 0xF5 || chipset == 0xF9) && mode == 0xA) *missing = "SPC7110";
      else if (chipset == 0xF5) *missing = "ST018";
      else if (chipset == 0xF6) *missing = "ST010/ST011";
      else *missing = "custom coprocessor";
      return CART_NONE;
    default:
      *missing = "unknown coprocessor";
      return CART_NONE;
  }
}

// The board's RAM from the header: the SuperFX's from the expansion header
// (a default when there is none), every other board's from the size code.
uint32_t board_ram(const uint8_t* h, uint8_t type) {
  if (type == CART_SUPERFX) {
    const uint8_t code = h[kDeveloper] == kExpansionDeveloper ? *(h - kExpansionRamBack) : 0;
    if (code == 0) return FLOOR_GSU_RAM_DEFAULT;
    if (code <= FLOOR_MAX_GSU_RAM_CODE) return 1024u << code;
    host_say(stderr, "[floor] expansion header RAM size code $%02X is out of range; the SuperFX gets %u KiB\n",
             unsigned(code), FLOOR_GSU_RAM_DEFAULT / 1024);
    return FLOOR_GSU_RAM_DEFAULT;
  }
  // Battery RAM: 1 KiB << code. Codes beyond what a board maps are not sizes.
  const uint8_t code = h[kSramCode];
  if (code > FLOOR_MAX_SRAM_CODE)
    host_say(stderr, "[floor] header battery RAM size code $%02X is out of range; no battery RAM\n", unsigned(code));
  return code && code <= FLOOR_MAX_SRAM_CODE ? 1024u << code : 0;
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
    if (!romid_header_is_sound(image, image_size, offset)) continue;
    const int score = romid_score_header(image, image_size, offset);
    if (score > best_score) {
      best_score = score;
      best = offset;
    }
  }
  if (best_score < 0) {
    // A slot that names a chip or a battery but fails the test is a damaged
    // header, not none: played as bare LoROM the game would run without its
    // coprocessor or lose its saves, and a HiROM image would be refused as
    // having no header at all.
    for (const uint32_t offset : {kLoRomHeader, kHiRomHeader, kExHiRomHeader})
      if (romid_damaged_header_fault(image, image_size, offset, why, why_size)) return false;
    // No header: the layout comes from the image. LoROM puts the vectors at
    // the end of its first bank, where the header would be.
    const uint8_t* h = image + kLoRomHeader;
    info.reset_vector = le16(h + kResetVector);
    // The entry must lie in the bank's code, below the header and vectors
    // ($FFC0), at what a reset handler starts with: text has no vector
    // there, and erased or random bytes rarely point at such an instruction.
    if (image_size > FLOOR_MAX_HEADERLESS_BYTES || info.reset_vector < 0x8000 || info.reset_vector >= 0xFFC0 ||
        !starts_reset_code(image[info.reset_vector - 0x8000])) {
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
  const char* missing = nullptr;
  info.chipset = h[kChipset];
  info.type = board_of(info.chipset, h[kMapMode], best == kHiRomHeader, &missing);
  if (missing) {
    if (why && why_size)
      std::snprintf(why, why_size, "this cartridge needs the %s chip (header byte $%02X), which this console does not have",
                    missing, unsigned(info.chipset));
    return false;
  }
  info.reset_vector = le16(h + kResetVector);
  if (info.reset_vector < 0x8000) {
    if (why && why_size)
      std::snprintf(why, why_size, "the reset vector ($%04X) does not point into ROM: the image is damaged",
                    unsigned(info.reset_vector));
    return false;
  }
  info.header_offset = best;
  info.sram_size = board_ram(h, info.type);
  // The SuperFX's and the SA-1's RAM is work RAM first: only a battery
  // makes it a save. Other boards' RAM is there to be kept.
  const bool work_ram = info.type == CART_SUPERFX || info.type == CART_SA1;
  info.battery = info.sram_size && (!work_ram || romid_type_has_battery(info.chipset));
  if (out) *out = info;
  return true;
}

const char* floor_board_name(uint8_t type) {
  switch (type) {
    case CART_LOROM:
      return "LoROM";
    case CART_HIROM:
      return "HiROM";
    case CART_SUPERFX:
      return "SuperFX";
    case CART_CX4:
      return "Cx4";
    case CART_DSP1_LOROM:
      return "DSP-1 LoROM";
    case CART_DSP1_HIROM:
      return "DSP-1 HiROM";
    case CART_SA1:
      return "SA-1";
    case CART_SDD1:
      return "S-DD1";
    default:
      return "unknown";
  }
}
