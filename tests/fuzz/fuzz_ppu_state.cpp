// Loads PPU blocks built from the input, then works the ports a little and
// renders a few lines from them on both renderers: every loaded register or
// latch that indexes VRAM, OAM, CGRAM or a line buffer must be in range,
// whatever the block held. A line depends on nothing but the state and the
// lines before it in the frame, so a few lines chosen by the input reach
// every drawer a whole frame would.
//
// Input: byte 0: bit 7 set = the rest is the block as it stands (header
// checks included); otherwise bits 0-1 pick the widescreen margin (0, 8, 64
// or 272 pixels), bit 2 lifts the sprite limits, bit 3 draws the lines per
// pixel first (then layered; else the other way round), bit 4 adds an HD
// Mode 7 surface of scale 2 and bit 5 takes the game side's widescreen
// inputs (clip configuration, HUD and sprite settings, narrower side
// margins, the margin hook, both tile sources, overlay sprites, capture
// rectangles) from the input too, bit 6 makes the block a "PPU1" (with the
// latch tail) instead of a "PPU0", and the rest fills the register block
// and then, repeated, CGRAM, OAM, VRAM (and the latches) under a valid
// header. The last three bytes of the input pick the lines drawn.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

#include "base/save_stream.h"
#include "core/ppu/ppu.h"
#include "core/ppu/render.h"
#include "core/ppu/tile_source.h"
#include "core/ppu/widescreen.h"

namespace {

// Bytes of the input, over and over.
struct Bytes {
  const uint8_t* data;
  size_t size, at;
  uint8_t next() { return size ? data[at++ % size] : 0; }
  void fill(void* out, size_t n) {
    for (size_t i = 0; i < n; ++i) static_cast<uint8_t*>(out)[i] = next();
  }
};

// Tags anywhere in either screen's margins.
void scribble_hook(Ppu* p, int line, int screen, void* context) {
  const uint8_t seed = *static_cast<const uint8_t*>(context);
  uint16_t* buf = screen ? p->sub_line : p->main_line;
  for (int x = -p->margin; x < 0; x += 3) buf[PPU_LINE_ORIGIN + x] = uint16_t(seed * 257 + x * 31 + line);
}

// The widest capture-surface row the inputs below can ask for, in pixels.
constexpr int kMaxCaptureColumns = 1 + 255 * 3;

struct WideInputs {
  std::vector<uint16_t> learned = std::vector<uint16_t>(PPU_WS_MAP_CELLS);
  std::vector<uint8_t> present = std::vector<uint8_t>(PPU_WS_MAP_CELLS / 8);
  std::vector<uint8_t> stamps = std::vector<uint8_t>(PPU_WS_MAP_CELLS);
  uint16_t overlay_pixels[32 * 32];
  PpuOverlaySprite overlays[4];
  // Surfaces as wide as a row can be: what they held before is never read.
  std::vector<uint32_t> surfaces[PPU_CAPTURE_LAYERS];
  uint8_t hook_seed;
  WideInputs() {
    for (auto& surface : surfaces) surface.resize(size_t(kMaxCaptureColumns) * 224);
  }
};

void take_widescreen_inputs(Ppu* p, Bytes& in, int margin) {
  static WideInputs w;
  in.fill(&p->ws_clip, sizeof p->ws_clip);
  for (uint8_t* setting : {&p->hud_flags, &p->hud_left_end_x, &p->hud_right_start_x, &p->hud_sprites1_first,
                           &p->hud_sprites1_count, &p->hud_line, &p->hud_sprites2_first, &p->hud_sprites2_count,
                           &p->ws_layer_enable, &p->bg3_ws_start_line, &p->capture_selector})
    *setting = in.next();
  p->sprite_wrap_on = in.next() & 1;
  in.fill(p->sprite_wrap_exempt, sizeof p->sprite_wrap_exempt);
  p->right_list_on = in.next() & 1;
  in.fill(p->right_list, sizeof p->right_list);
  in.fill(p->tracker_countdown, sizeof p->tracker_countdown);
  if (in.next() & 1) {
    p->margin_left = uint16_t(in.next() % (margin + 1));
    p->margin_right = uint16_t(in.next() % (margin + 1));
  }
  w.hook_seed = in.next();
  p->margin_hook = (w.hook_seed & 1) ? scribble_hook : nullptr;
  p->margin_hook_context = &w.hook_seed;
  for (int layer = 0; layer < 2; ++layer) {
    WideTileSource& t = ppu_ws_tile_sources[layer];
    in.fill(&t, sizeof t);
    t.learned = w.learned.data();
    t.present = w.present.data();
    t.stale = nullptr;
    t.stamps = w.stamps.data();
    t.tilemap_source = p->vram;
  }
  in.fill(w.overlay_pixels, sizeof w.overlay_pixels);
  for (PpuOverlaySprite& o : w.overlays) {
    in.fill(&o, sizeof o);
    o.width = uint16_t(o.width % 33);
    o.height = uint16_t(o.height % 33);
    o.stride = 32;
    o.pixels = w.overlay_pixels;
  }
  p->overlay_sprites = (in.next() & 1) ? w.overlays : nullptr;
  p->overlay_count = 4;
  for (int l = 0; l < PPU_CAPTURE_LAYERS; ++l) {
    const int columns = 1 + in.next() * 3;
    p->capture_surface[l] = (in.next() & 1) ? w.surfaces[l].data() : nullptr;
    p->capture_width[l] = uint32_t(columns * 4);
    in.fill(&p->capture_rects[l], sizeof p->capture_rects[l]);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  ++data;
  --size;

  static std::vector<uint8_t> image;
  if (mode & 0x80) {
    image.assign(data, data + size);
  } else {
    const bool latches = mode & 0x40;
    const uint32_t payload = latches ? PPU_STATE_PAYLOAD_LATCHES : PPU_STATE_PAYLOAD;
    image.resize(8 + payload);
    const uint32_t header[2] = {latches ? PPU_STATE_MAGIC_LATCHES : PPU_STATE_MAGIC, payload};
    std::memcpy(image.data(), header, sizeof header);
    // The input over and over (zeros without one).
    if (!size) std::memset(image.data() + 8, 0, payload);
    for (size_t i = 0; size && i < payload; i += size)
      std::memcpy(image.data() + 8 + i, data, std::min(size, payload - i));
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
  const uint32_t limits = (mode & 4) ? PPU_RENDER_NO_LIMITS : 0;
  ppu_set_output(ppu.get(), frame.data(), (256 + 2 * margin) * 4, limits);
  ppu_set_widescreen_margin(ppu.get(), margin);
  static std::vector<uint32_t> hd(size_t(256 + 2 * PPU_MAX_MARGIN) * 2 * 224 * 2);
  const bool with_hd = !(mode & 0x80) && (mode & 0x10);
  ppu->hd7_pixels = with_hd ? hd.data() : nullptr;
  ppu->hd7_width = uint32_t(256 + 2 * margin);
  ppu->hd7_scale = 2;
  ppu->hd7_lines = 224;
  ppu->hd7_stride = int64_t(ppu->hd7_width) * 2 * 4;
  const bool wide_inputs = !(mode & 0x80) && (mode & 0x20);
  if (wide_inputs) {
    Bytes in{data, size, size / 2};
    take_widescreen_inputs(ppu.get(), in, margin);
  }
  // Line 0 starts the frame (the field, the sprite flags), then three lines
  // of it on each renderer.
  int lines[3];
  for (int i = 0; i < 3; ++i) lines[i] = 1 + (size > size_t(i) ? data[size - 1 - i] : 0) % 224;
  const uint32_t first = (mode & 8) ? 0 : PPU_RENDER_LAYERED;
  for (const uint32_t renderer : {first, first ^ PPU_RENDER_LAYERED}) {
    ppu_set_output(ppu.get(), frame.data(), (256 + 2 * margin) * 4, renderer | limits);
    ppu_render_line(ppu.get(), 0);
    for (const int line : lines) ppu_render_line(ppu.get(), line);
  }
  if (wide_inputs) {
    // The game side's inputs outlive neither this input nor the record.
    ppu_ws_tile_sources[0] = ppu_ws_tile_sources[1] = WideTileSource{};
    for (int l = 0; l < PPU_CAPTURE_LAYERS; ++l) ppu->capture_surface[l] = nullptr;
    ppu->overlay_sprites = nullptr;
    ppu->margin_hook = nullptr;
  }
  return 0;
}
