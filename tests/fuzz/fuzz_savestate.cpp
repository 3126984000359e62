// Loads whole save-state files, as a player's shared file or a resume state
// would arrive, into a running console with a game side that adds its own
// block. Whatever the file holds, a load either succeeds and leaves every
// loaded index and bound in range (the console then runs on), or is refused
// and leaves the machine exactly as it was, byte for byte, clock included.
//
// Input: byte 0 bit 0 turns the title's guard id on; bit 1 takes the rest of
// the input as the whole file (read as a state file is, its ROM record and
// all, while the fuzzed ROM plays). Otherwise the file is a real state image of
// the console, wrapped for a guarded title after these changes: bits 2-4 of
// byte 0, when nonzero, make the header version 5 + n (6-12); bytes 1-3
// (little-endian), when nonzero, cut the image to that many bytes; then
// 4-byte patches: image offset (u24, modulo the size) and the new byte.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "base/save_stream.h"
#include "core/snes.h"
#include "host/saves/savestate.h"
#include "runtime/frame_driver.h"
#include "runtime/game_side.h"
#include "tests/core/snes_state_tools.h"
#include "tests/support/runtime/runtime_console.h"

namespace {

constexpr uint32_t kBlockMagic = 0x5A5A4746;
uint32_t g_progress;  // the game side's own state
const char* g_guard;  // the title's guard id, or null

// The game side's block: a tag, the guest clock and its progress; read whole
// before anything changes.
void side_write(SaveStream* s) {
  uint32_t magic = kBlockMagic;
  uint64_t clock = g_snes->master_cycles;
  stream_field(s, &magic);
  stream_field(s, &clock);
  stream_field(s, &g_progress);
}

void side_read(SaveStream* s, int) {
  uint32_t magic = 0, progress = 0;
  uint64_t clock = 0;
  stream_field(s, &magic);
  stream_field(s, &clock);
  stream_field(s, &progress);
  if (s->failed || magic != kBlockMagic) {
    s->failed = 1;
    return;
  }
  g_cpu_state.master_clock = clock;
  g_progress = progress;
}

const char* side_guard(void) { return g_guard; }
void side_frame(void) {}

std::vector<uint8_t> image_of_machine(void) {
  std::vector<uint8_t> image(savestate_build_image(nullptr, 0));
  if (image.empty() || savestate_build_image(image.data(), image.size()) != image.size()) std::abort();
  return image;
}

struct World {
  std::unique_ptr<RuntimeTestConsole> console = make_runtime_test_console({CART_LOROM, 0x800});
  GameInfo info{};
  std::vector<uint8_t> plain, guarded;  // the console's state as files

  World() {
    info.name = "fuzz";
    info.frame_entry = side_frame;
    info.state_write = side_write;
    info.state_read = side_read;
    info.guard_id = side_guard;
    recomp_install_game_info(&info);
    g_cpu_state.wram = WRAM;
    snes_state_exercise(&console->snes);  // a frame of the timing loop, the ports, a DMA
    console->snes.master_cycles = 987654;
    g_progress = 4242;
    plain = image_of_machine();
    g_guard = "fuzz-title";
    guarded = image_of_machine();
    g_guard = nullptr;
    SaveRomIdentity rom{};
    rom.crc32 = 0x12345678;
    std::memset(rom.sha256, 0x5A, sizeof rom.sha256);
    std::memcpy(rom.title, "FUZZ", 5);
    savestate_set_rom_identity(&rom);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World world;
  if (size < 1) return 0;
  g_guard = (data[0] & 1) ? "fuzz-title" : nullptr;
  const std::vector<uint8_t>& base = g_guard ? world.guarded : world.plain;

  std::vector<uint8_t> file;
  if (data[0] & 2) {
    file.assign(data + 1, data + size);
  } else {
    // The patches go into the plain image; a guarded title gets it wrapped
    // afterwards, so they reach the loader behind an intact guard.
    std::vector<uint8_t> payload = world.plain;
    const uint32_t version = (data[0] >> 2) & 7;
    if (version) payload[4] = uint8_t(5 + version);
    if (size >= 4) {
      const size_t cut = size_t(data[1] | data[2] << 8 | data[3] << 16);
      if (cut != 0 && cut < payload.size()) payload.resize(cut);
    }
    for (size_t i = 4; i + 4 <= size && !payload.empty(); i += 4)
      payload[size_t(data[i] | data[i + 1] << 8 | data[i + 2] << 16) % payload.size()] = data[i + 3];
    if (g_guard) {
      file.assign(STATE_GUARD_HEAD_BYTES, 0);
      file.insert(file.end(), payload.begin(), payload.end());
      file.resize(file.size() + 4);
      if (state_guard_wrap(file.data(), file.size(), payload.size(), g_guard) != file.size()) std::abort();
    } else {
      file.swap(payload);
    }
  }

  Snes* s = &world.console->snes;
  const std::vector<uint8_t> before = image_of_machine();
  const uint64_t clock = s->master_cycles;
  const uint64_t generation = recomp_state_generation();
  const bool loaded = (data[0] & 2) ? savestate_load_file_bytes(file.data(), file.size(), "fuzz.sav")
                                    : savestate_load_memory(file.data(), file.size());
  if (!loaded) {
    if (recomp_state_generation() != generation || s->master_cycles != clock) std::abort();
    if (image_of_machine() != before) std::abort();  // a refused load changed the game
    return 0;
  }
  if (snes_state_out_of_range(s)) std::abort();
  snes_state_exercise(s);
  if (snes_state_out_of_range(s)) std::abort();
  // Back to the known state for the next input.
  if (!savestate_load_memory(base.data(), base.size())) std::abort();
  return 0;
}
