// Fuzzes the floor game side's two readers of outside bytes: the ROM file
// (copier header, header scoring, board and battery RAM) and its block at
// the end of a save state (registers, clocks, resume point, bridge record).
// Whatever the bytes, a ROM is refused or builds a console that runs a
// frame; a state is refused and changes nothing, or loads and runs a frame.
//
// Byte 0 bit 0 clear: the rest is a ROM file; short inputs are also laid
// over the header of a 32 KiB LoROM or 64 KiB HiROM image (bit 1), which
// reaches the board checks. Bit 0 set: the rest is XORed onto the end of a
// real state image of a small ROM's run (its game block), which then loads;
// zero bytes keep the block as it was saved.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/snes.h"
#include "host/saves/savestate.h"
#include "runtime/frame_driver.h"
#include "runtime/game_side.h"
#include "runtime/interp_floor.h"
#include "tests/support/rom_builder.h"

namespace {

void install(void) {
  static bool done = [] {
    setenv("CORVELQUIN_INTERP_STEP_CAP", "1000", 1);  // garbage code meets the cap fast
    const GameSideExports* e = game_side_exports();
    if (!recomp_install_game_side(e)) __builtin_trap();
    recomp_install_game_info(e->game_info);
    return true;
  }();
  (void)done;
}

void run_frame(void) {
  recomp_run_frame(0);
  interp_render_frame();
}

void fuzz_rom(const uint8_t* data, size_t size, bool hirom) {
  std::vector<uint8_t> file(data, data + size);
  if (size <= 64) {
    RomBuilder b(hirom ? RomMapping::HiRom : RomMapping::LoRom, hirom ? 0x10000 : 0x8000);
    std::vector<uint8_t> image = b.vectors(0x8000, 0x8000, 0x8000).build();
    std::memcpy(&image[hirom ? 0xFFC0 : 0x7FC0], data, size);
    file = image;
  }
  if (game_side_exports()->snes_init(file.data(), uint32_t(file.size()))) run_frame();
}

// A small ROM: NMI on, a WAI main line and an NMI that counts.
const std::vector<uint8_t>& base_rom(void) {
  static const std::vector<uint8_t> rom = [] {
    RomBuilder b(RomMapping::LoRom, 0x8000);
    b.put(0x008000, {0x78, 0x18, 0xFB,              // SEI ; CLC ; XCE
                     0xA9, 0x80, 0x8D, 0x00, 0x42,  // LDA #$80 ; STA $4200
                     0xEE, 0x10, 0x00,              // INC $0010
                     0xCB, 0x80, 0xFA});            // WAI ; BRA
    b.put(0x008100, {0xEE, 0x11, 0x00, 0x40});      // INC $0011 ; RTI
    return b.vectors(0x8000, 0x8100, 0x8100).build();
  }();
  return rom;
}

// The small ROM's console after a few frames, and its state image.
std::vector<uint8_t> base_image(void) {
  const std::vector<uint8_t>& rom = base_rom();
  if (!game_side_exports()->snes_init(rom.data(), uint32_t(rom.size()))) __builtin_trap();
  for (int i = 0; i < 3; ++i) run_frame();
  std::vector<uint8_t> out(savestate_build_image(nullptr, 0));
  if (out.empty() || savestate_build_image(out.data(), out.size()) != out.size()) __builtin_trap();
  return out;
}

void fuzz_state(const uint8_t* data, size_t size) {
  std::vector<uint8_t> image = base_image();
  const size_t n = size < image.size() ? size : image.size();
  uint8_t* const tail = &image[image.size() - n];
  for (size_t i = 0; i < n; ++i) tail[i] ^= data[i];
  const CpuState before = g_cpu_state;
  if (savestate_load_memory(image.data(), image.size())) {
    run_frame();
  } else if (std::memcmp(&before, &g_cpu_state, sizeof before) != 0) {
    __builtin_trap();  // a refused load changed the machine
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  install();
  if (data[0] & 1)
    fuzz_state(data + 1, size - 1);
  else
    fuzz_rom(data + 1, size - 1, (data[0] & 2) != 0);
  return 0;
}
