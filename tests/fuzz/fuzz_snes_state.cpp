// Loads corrupted whole-console states, then runs the console: whatever an
// image holds, a load (failed or not, in any version's layout) must leave
// every loaded index and bound in range, and the timing loop, HDMA, DMA, the
// WMADD port, the pad reads and the APU catch-up must run without touching
// memory outside their records. The image comes from a running console with
// the input's patches applied, so short inputs reach every field.
//
// Input: byte 0 picks the state version (6-11) and, with bit 7, the older
// DMA and timing blocks; bytes 1-3 (little-endian), when nonzero, cut the
// image to that many bytes (a failed, partial load); then 4-byte patches:
// image offset (u24, modulo the image size) and the new byte.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "base/save_stream.h"
#include "core/snes.h"
#include "tests/core/snes_state_tools.h"
#include "tests/support/runtime/runtime_console.h"

namespace {

constexpr uint32_t kDmaBytes = 222;
constexpr uint32_t kTimingBytes = 96;
constexpr uint32_t kOldTimingBytes = 40;

void reg(Snes* s, uint32_t address, uint8_t value) { snes_write(s, address, value); }

// HDMA on two channels from tables in work RAM, a general DMA set up on a
// third, H and V timer IRQs, auto-joypad and NMI, and a frame and a half run.
std::vector<uint8_t> base_image(RuntimeTestConsole& c) {
  Snes* s = &c.snes;
  const uint8_t table[] = {0x03, 0x11, 0x22, 0x83, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x00};
  std::memcpy(&c.wram[0x1000], table, sizeof table);
  for (uint32_t ch : {1u, 5u}) {
    const uint32_t base = 0x4300 + ch * 16;
    reg(s, base + 0, ch == 1 ? 0x01 : 0x44);
    reg(s, base + 1, 0x0D);
    reg(s, base + 2, 0x00);
    reg(s, base + 3, 0x10);
    reg(s, base + 4, 0x7E);
    reg(s, base + 7, 0x7E);
  }
  reg(s, 0x4320, 0x09);  // a general DMA's settings: fixed source, two registers
  reg(s, 0x4325, 0x40);
  reg(s, 0x420C, 0x22);
  reg(s, 0x4207, 0x80);
  reg(s, 0x4209, 0x30);
  reg(s, 0x4200, 0xB1);
  reg(s, 0x2181, 0x34);
  reg(s, 0x2183, 0x01);
  for (uint32_t left = MASTER_CYCLES_PER_FRAME * 3 / 2; left > 0;) {
    const uint32_t ran = snes_run_cycles(s, left < 5000 ? left : 5000);
    left -= ran;
    s->timeup = 0;
  }
  s->apu_cycles_owed = 300.5;
  return snes_state_save_image(s);
}

// The same state with the older 216-byte DMA and 40-byte timing blocks and
// without the blocks a version-7 state lacks.
std::vector<uint8_t> old_image(RuntimeTestConsole& c, const std::vector<uint8_t>& image) {
  const uint64_t dma = snes_state_offset_of(&c.snes, &c.dma.channels[0].b_address, 1);
  const uint64_t timing = snes_state_offset_of(&c.snes, &c.snes.hpos, 2);
  const uint64_t ports = snes_state_offset_of(&c.snes, joypad_ports()->pad, 16);
  std::vector<uint8_t> old(image.begin(), image.begin() + dma + 208);
  old.insert(old.end(), image.begin() + dma + 210, image.begin() + dma + 215);  // countdown, active
  old.insert(old.end(), 3, 0);                                                  // 216 bytes in all
  old.insert(old.end(), image.begin() + dma + kDmaBytes, image.begin() + timing + 26);
  old.insert(old.end(), image.begin() + timing + 80, image.begin() + timing + 80 + kOldTimingBytes - 26);
  old.insert(old.end(), image.begin() + timing + kTimingBytes, image.begin() + ports);
  return old;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::unique_ptr<RuntimeTestConsole> console = make_runtime_test_console({CART_LOROM, 0x800});
  static const std::vector<uint8_t> base = base_image(*console);
  static const std::vector<uint8_t> base_old = old_image(*console, base);
  if (size < 4) return 0;

  const bool old_layout = data[0] & 0x80;
  const uint32_t version = old_layout ? 6 + (data[0] & 1) : 6 + (data[0] % 6);
  std::vector<uint8_t> image = old_layout ? base_old : base;
  size_t length = size_t(data[1] | data[2] << 8 | data[3] << 16);
  if (length == 0 || length > image.size()) length = image.size();
  for (size_t i = 4; i + 4 <= size; i += 4)
    image[size_t(data[i] | data[i + 1] << 8 | data[i + 2] << 16) % image.size()] = data[i + 3];

  Snes* s = &console->snes;
  snes_set_state_version(version);
  SaveStream dry = save_stream_dry_run(image.data(), length, 0);
  snes_serialize(s, &dry);
  SaveStream in = save_stream_loader(image.data(), length, 0);
  snes_serialize(s, &in);
  snes_set_state_version(SNES_STATE_VERSION);
  if (snes_state_out_of_range(s)) std::abort();
  snes_state_exercise(s);
  if (snes_state_out_of_range(s)) std::abort();
  return 0;
}
