// Coprocessor firmware the floor game side loads while it builds a board:
// the DSP-1's program and data ROM, and the Cx4's data ROM. Neither is part
// of a cartridge image; each is looked for under fixed file names beside the
// ROM (the folder of recomp_rom_path), then in the working folder.
//
//   DSP-1  "dsp1b.rom", then "dsp1.rom" (8,192 bytes: the program ROM as
//          2,048 three-byte little-endian words, then the data ROM as 1,024
//          two-byte words). CORVELQUIN_DSP1_ROM names a file to use instead.
//          CORVELQUIN_DSP1_IMPL picks the path: "HLE" computes the commands
//          directly, "LLE" runs the firmware (the ROM is refused without
//          one); unset, the firmware runs when one is found, else HLE.
//   Cx4    "cx4.rom" (3,072 bytes: 1,024 three-byte little-endian words).
//          Without it the ROM is refused.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr const char kFloorDsp1RomSwitch[] = "CORVELQUIN_DSP1_ROM";
constexpr const char kFloorDsp1ImplSwitch[] = "CORVELQUIN_DSP1_IMPL";

struct FloorFirmware {
  std::vector<uint8_t> bytes;  // empty: none
  std::string path;            // the file it came from
};

// The DSP-1's path and firmware: true with *lle and, for the low-level path,
// the firmware; false with the reason for the player in `why` (LLE asked for
// without a usable firmware image).
bool floor_dsp1_setup(bool* lle, FloorFirmware* firmware, std::string* why);
// The Cx4's data ROM; false with the reason for the player in `why`.
bool floor_cx4_setup(FloorFirmware* data_rom, std::string* why);

// Looks for the first of `names` that holds exactly `size` bytes, beside the
// ROM and then in the working folder; a file of another size is skipped with
// a line on standard error. False when none was found, with the places
// searched in `where` ("beside the ROM (<folder>) or in the working folder
// (<folder>)").
bool floor_find_firmware(const std::vector<const char*>& names, size_t size, FloorFirmware* out, std::string* where);
