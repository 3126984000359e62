// Loads PPU blocks built from the input, then works the ports a little and
// renders a whole frame from them: every loaded register or latch that
// indexes VRAM, OAM, CGRAM or a line buffer must be in range, whatever the
// block held.
//
// Input: byte 0: bit 7 set = the rest is the block as it stands (header
// checks included); otherwise bits 0-1 pick the widescreen margin (0, 8, 64
// or 272 pixels), bit 2 lifts the sprite limits, bit 3 draws every line per
// pixel, bit 4 adds an HD Mode 7 surface of scale 2 and bit 5 makes the
// block a "PPU1" (with the latch tail) instead of a "PPU0", and the rest
// fills the register block and then, repeated, CGRAM, OAM, VRAM (and the
// latches) under a valid header.
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

#include "base/save_stream.h"
#include "core/ppu.h"
#include "core/ppu_render.h"
#include "core/ppu_widescreen.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  ++data;
  --size;

  std::vector<uint8_t> image;
  if (mode & 0x80) {
    image.assign(data, data + size);
  } else {
    const bool latches = mode & 0x20;
    const uint32_t payload = latches ? PPU_STATE_PAYLOAD_LATCHES : PPU_STATE_PAYLOAD;
    image.resize(8 + payload);
    const uint32_t header[2] = {latches ? PPU_STATE_MAGIC_LATCHES : PPU_STATE_MAGIC, payload};
    std::memcpy(image.data(), header, sizeof header);
    for (size_t i = 0; size && i < payload; ++i) image[8 + i] = data[i % size];
  }

  static std::unique_ptr<Ppu> ppu(new Ppu{});
  static std::vector<uint32_t> frame(size_t(256 + 2 * PPU_MAX_MARGIN) * 224);
  ppu_reset(ppu.get());
  SaveStream s = save_stream_loader(image.data(), image.size(), 0);
  ppu_serialize(ppu.get(), &s);
  if (s.failed) return 0;
  // The ports go on from the loaded latches: VRAM, CGRAM and OAM data both
  // ways, the counters.
  for (uint8_t reg : {0x18, 0x19, 0x22, 0x22, 0x04, 0x04}) ppu_write_register(ppu.get(), reg, 0x5A);
  for (uint8_t reg : {0x38, 0x39, 0x3A, 0x3B, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F}) (void)ppu_read_register(ppu.get(), reg);

  static const int kMargins[4] = {0, 8, 64, PPU_MAX_MARGIN};
  const int margin = kMargins[mode & 3];
  ppu_set_output(ppu.get(), frame.data(), (256 + 2 * margin) * 4,
                 ((mode & 8) ? 0 : PPU_RENDER_LAYERED) | ((mode & 4) ? PPU_RENDER_NO_LIMITS : 0));
  ppu_set_widescreen_margin(ppu.get(), margin);
  static std::vector<uint32_t> hd(size_t(256 + 2 * PPU_MAX_MARGIN) * 2 * 224 * 2);
  const bool with_hd = !(mode & 0x80) && (mode & 0x10);
  ppu->hd7_pixels = with_hd ? hd.data() : nullptr;
  ppu->hd7_width = uint32_t(256 + 2 * margin);
  ppu->hd7_scale = 2;
  ppu->hd7_lines = 224;
  ppu->hd7_stride = int64_t(ppu->hd7_width) * 2 * 4;
  for (int line = 0; line <= 224; ++line) ppu_render_line(ppu.get(), line);
  return 0;
}
