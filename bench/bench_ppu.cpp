// PPU costs per frame: replaying a frame whose write log is full (4,096
// register writes plus eight OAM snapshots), the way the frame renderer
// walks it line by line; rendering a busy 256 x 224 frame on either path,
// also with its palette changing on every line, in hires (also interlaced)
// and pseudo-hires, and 384 pixels wide under a widescreen configuration;
// and Mode 7 in perspective with HD surfaces.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "core/ppu/ppu.h"
#include "core/ppu/render.h"
#include "core/ppu/replay.h"
#include "core/ppu/tile_source.h"
#include "core/ppu/widescreen.h"
#include "core/snes.h"
#include "tests/support/test_console.h"

namespace {

// Logs one full frame: scroll, window and colour writes spread over every
// line (HDMA-like), and OAM and CGRAM runs every 25 lines.
void log_full_frame(TestConsole* tc) {
  Ppu* p = tc->ppu.get();
  ppu_replay_arm(p);
  static const uint8_t kRegs[] = {0x0D, 0x0D, 0x0E, 0x0E, 0x26, 0x27, 0x32, 0x2C};
  uint32_t logged = 0;
  for (uint16_t line = 0; line < 224 && logged < PPU_REPLAY_MAX_WRITES; ++line) {
    tc->place(line, 1100);
    for (int i = 0; i < 19 && logged < PPU_REPLAY_MAX_WRITES; ++i, ++logged)
      ppu_write_register(p, kRegs[i & 7], uint8_t(line + i));
    if (line % 25 == 10) {
      ppu_write_register(p, 0x02, 0);
      ppu_write_register(p, 0x04, uint8_t(line));
      ppu_write_register(p, 0x04, 0);
      ppu_write_register(p, 0x21, 0);
      ppu_write_register(p, 0x22, uint8_t(line));
      ppu_write_register(p, 0x22, 0);
    }
  }
  tc->place(VBLANK_START_LINE, 0);
  ppu_replay_vblank_swap();
}

void BM_ReplayFullLogFrame(benchmark::State& state) {
  auto tc = make_test_console();
  Ppu* p = tc->ppu.get();
  log_full_frame(tc.get());
  const PpuReplayFrame* closed = ppu_replay_frame(0);
  if (!closed || closed->write_count != int32_t(PPU_REPLAY_MAX_WRITES) || closed->oam_count != 8) {
    state.SkipWithError("the frame's log is not full");
    return;
  }
  uint8_t hdmaen;
  for (auto _ : state) {
    ppu_replay_begin(p);
    ppu_replay_until_line(p, 261);
    ppu_replay_take_hdmaen(&hdmaen);
    for (int line = 1; line <= 224; ++line) {
      ppu_replay_until_line(p, line - 1);
      ppu_replay_take_hdmaen(&hdmaen);
    }
    ppu_replay_end(p);
    benchmark::DoNotOptimize(p->regs);
  }
}
BENCHMARK(BM_ReplayFullLogFrame)->Unit(benchmark::kMicrosecond);

// Mode 1 with BG1-BG3 full of varied tiles (both priorities, flips, all
// palettes), 128 sprites of 16 and 32 pixels spread over the screen, both
// windows on BG1, BG2, the sprites and the colour window, and half-add
// colour math with BG3 on the sub screen.
void busy_mode1_frame(Ppu* p) {
  uint32_t seed = 12345;
  const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  const auto w = [p](uint8_t reg, uint8_t v) { ppu_write_register(p, reg, v); };
  for (uint32_t i = 0x2000; i < 0x8000; ++i) p->vram[i] = uint16_t(next() >> 8);  // characters
  for (uint32_t i = 0x1000; i < 0x1C00; ++i) p->vram[i] = uint16_t(next() >> 16);  // maps: any entry
  for (int i = 0; i < 256; ++i) p->cgram[i] = uint16_t(next() >> 17);
  w(0x00, 0x0F);
  w(0x01, 0x63);  // sprites at 0x6000, 16 and 32 pixels
  w(0x05, 0x01);
  w(0x07, 0x10);
  w(0x08, 0x14);
  w(0x09, 0x18);
  w(0x0B, 0x32);
  w(0x0C, 0x04);
  for (int i = 0; i < 128; ++i) {
    w(0x02, uint8_t(i * 2));
    w(0x03, 0);
    w(0x04, uint8_t(next() >> 24));         // X
    w(0x04, uint8_t((next() >> 24) % 224)); // Y
    w(0x04, uint8_t(next() >> 24));         // tile
    w(0x04, uint8_t(next() >> 24));         // attributes
  }
  for (int i = 0; i < 32; ++i) p->oam[PPU_OAM_HIGH_TABLE + i] = 0xAA;  // all large, X < 256
  w(0x23, 0xA3);  // BG1 W1 inverted, BG2 both windows
  w(0x25, 0x2A);  // sprites: both windows; colour window: W1
  w(0x26, 40);
  w(0x27, 120);
  w(0x28, 100);
  w(0x29, 200);
  w(0x2A, 0x04);  // BG2: AND
  w(0x2C, 0x17);
  w(0x2D, 0x04);
  w(0x2E, 0x13);
  w(0x30, 0x12);  // sub screen operand, math inside the colour window
  w(0x31, 0x43);  // half add on BG1 and BG2
}

// A PPU showing the busy mode 1 frame into `frame` (256 x 224) with these
// render flags.
std::unique_ptr<Ppu> busy_mode1_ppu(std::vector<uint32_t>& frame, uint32_t flags) {
  std::unique_ptr<Ppu> p(new Ppu{});
  ppu_reset(p.get());
  frame.assign(256 * 224, 0);
  ppu_set_output(p.get(), frame.data(), 256 * 4, flags);
  busy_mode1_frame(p.get());
  return p;
}

// Renders whole frames (lines 0-224) as long as the benchmark runs.
void render_frames(benchmark::State& state, Ppu* p, const std::vector<uint32_t>& frame) {
  for (auto _ : state) {
    for (int line = 0; line <= 224; ++line) ppu_render_line(p, line);
    benchmark::DoNotOptimize(frame.data());
  }
}

// The busy mode 1 frame on the layered path (arg 1) and on the per-pixel
// path (arg 0), which the R key switches to at run time: goal under 2 ms.
void BM_RenderMode1Frame(benchmark::State& state) {
  std::vector<uint32_t> frame;
  const std::unique_ptr<Ppu> p = busy_mode1_ppu(frame, state.range(0) ? PPU_RENDER_LAYERED : 0);
  render_frames(state, p.get(), frame);
  state.counters["range_over"] = p->range_over;
}
BENCHMARK(BM_RenderMode1Frame)->ArgName("layered")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// Mode 5 (hires) as busy as the mode 1 frame: BG1 (4 bpp) and BG2 (2 bpp)
// full of varied tiles on both screens, 16x16 tiles on BG2, the same 128
// sprites, windows and half-add colour math; the arg is SETINI: 3 adds
// interlace (448 rows of BG, the fields alternating frame by frame) and
// sprite interlace. On the layered path. Goal: each at most 1.2 times the
// layered busy mode 1 frame.
void BM_RenderHiresFrame(benchmark::State& state) {
  std::vector<uint32_t> frame;
  const std::unique_ptr<Ppu> p = busy_mode1_ppu(frame, PPU_RENDER_LAYERED);
  const auto w = [&p](uint8_t reg, uint8_t v) { ppu_write_register(p.get(), reg, v); };
  w(0x05, 0x25);  // mode 5, BG2 16x16
  w(0x2C, 0x13);
  w(0x2D, 0x03);
  w(0x2E, 0x13);
  w(0x2F, 0x03);
  w(0x33, uint8_t(state.range(0)));
  render_frames(state, p.get(), frame);
}
BENCHMARK(BM_RenderHiresFrame)->ArgName("setini")->Arg(0)->Arg(3)->Unit(benchmark::kMicrosecond);

// The busy mode 1 frame in pseudo-hires (SETINI bit 3): the sub screen
// (BG2 and BG3 on it) shows in every column. On the layered path.
void BM_RenderPseudoHiresFrame(benchmark::State& state) {
  std::vector<uint32_t> frame;
  const std::unique_ptr<Ppu> p = busy_mode1_ppu(frame, PPU_RENDER_LAYERED);
  ppu_write_register(p.get(), 0x2D, 0x06);
  ppu_write_register(p.get(), 0x33, 0x08);
  render_frames(state, p.get(), frame);
}
BENCHMARK(BM_RenderPseudoHiresFrame)->Unit(benchmark::kMicrosecond);

// The busy mode 1 frame 64 pixels wider on each side (384 x 224), as a
// widescreen title configures it: BG1 from the tilemap with a HUD split on
// its top lines, BG2 wrapped into the margins, BG3's HUD lines anchored at
// the edges, sprite wrap and edge clip, HUD sprites, and BG1's tile source
// on repeat detection; on the layered path (arg 1) and per pixel (arg 0).
void BM_RenderWidescreenFrame(benchmark::State& state) {
  std::unique_ptr<Ppu> p(new Ppu{});
  ppu_reset(p.get());
  constexpr int kMargin = 64;
  std::vector<uint32_t> frame((256 + 2 * kMargin) * 224);
  ppu_set_output(p.get(), frame.data(), (256 + 2 * kMargin) * 4, state.range(0) ? PPU_RENDER_LAYERED : 0);
  ppu_set_widescreen_margin(p.get(), kMargin);
  busy_mode1_frame(p.get());
  p->hud_flags = 0x80 | 24;  // BG3's first 23 lines are HUD lines
  p->hud_left_end_x = 48;
  p->hud_right_start_x = 208;
  p->hud_line = 24;
  p->hud_sprites1_count = 8;
  p->bg3_ws_start_line = 24;
  p->sprite_wrap_on = 1;
  p->ws_clip.wrap_fill_mask = 0x02;
  p->ws_clip.hud_line_start[0][0] = 1;
  p->ws_clip.hud_line_end[0][0] = 24;
  p->ws_clip.hud_column_start[0][0] = 40;
  p->ws_clip.hud_column_end[0][0] = 216;
  WideTileSource& source = ppu_ws_tile_sources[0];
  source = WideTileSource{};
  source.enabled = 1;
  source.repeat_detect = 1;
  source.tilemap_base = 0x1000;
  source.tilemap_source = p->vram;
  render_frames(state, p.get(), frame);
  source = WideTileSource{};
}
BENCHMARK(BM_RenderWidescreenFrame)->ArgName("layered")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// The busy mode 1 frame replayed and rendered on the layered path while its
// palette changes on every line: each line's H-blank rewrites 16 colours by
// DMA (a gradient behind every layer), as an H-IRQ handler does. Goal:
// under 1 ms.
void BM_RenderPaletteEveryLine(benchmark::State& state) {
  auto tc = make_test_console();
  Ppu* p = tc->ppu.get();
  std::vector<uint32_t> frame(256 * 224);
  ppu_set_output(p, frame.data(), 256 * 4, PPU_RENDER_LAYERED);
  busy_mode1_frame(p);
  ppu_replay_arm(p);
  ppu_source_tag = PPU_SOURCE_DMA;
  for (uint16_t line = 0; line < 224; ++line) {
    tc->place(line, 1100);
    ppu_write_register(p, 0x21, uint8_t(line & 0xF0));
    for (int i = 0; i < 16; ++i) {
      ppu_write_register(p, 0x22, uint8_t(line * 3 + i));
      ppu_write_register(p, 0x22, uint8_t(line >> 3));
    }
  }
  ppu_source_tag = PPU_SOURCE_CPU;
  tc->place(VBLANK_START_LINE, 0);
  ppu_replay_vblank_swap();
  const PpuReplayFrame* closed = ppu_replay_frame(0);
  if (!closed || closed->cgram_count != 224 * 16) {
    state.SkipWithError("the frame's palette log is not as built");
    return;
  }
  for (auto _ : state) {
    ppu_replay_begin(p);
    ppu_replay_until_line(p, 261);
    ppu_render_line(p, 0);
    for (int line = 1; line <= 224; ++line) {
      ppu_replay_until_line(p, line - 1);
      ppu_render_line(p, line);
    }
    ppu_replay_end(p);
    benchmark::DoNotOptimize(frame.data());
  }
}
BENCHMARK(BM_RenderPaletteEveryLine)->Unit(benchmark::kMicrosecond);

// A Mode 7 floor in perspective: the matrix changes on every line as HDMA
// writes it, the plane is random tiles, sprites stand on it; rendered with
// an HD Mode 7 surface of scale 1, 2 and 4 (scale 1 copies the normal
// output). Goal at scale 4: under 4 ms.
void BM_Mode7PerspectiveFrame(benchmark::State& state) {
  const int scale = int(state.range(0));
  std::unique_ptr<Ppu> p(new Ppu{});
  ppu_reset(p.get());
  std::vector<uint32_t> frame(256 * 224);
  ppu_set_output(p.get(), frame.data(), 256 * 4, PPU_RENDER_LAYERED);
  std::vector<uint32_t> surface(size_t(256) * scale * 224 * scale);
  p->hd7_pixels = surface.data();
  p->hd7_stride = int64_t(256) * scale * 4;
  p->hd7_width = 256;
  p->hd7_lines = 224;
  p->hd7_scale = uint32_t(scale);

  uint32_t seed = 777;
  const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  const auto w = [&p](uint8_t reg, uint8_t v) { ppu_write_register(p.get(), reg, v); };
  const auto w16 = [&w](uint8_t reg, int v) {
    w(reg, uint8_t(v));
    w(reg, uint8_t(v >> 8));
  };
  for (uint32_t i = 0; i < 0x4000; ++i) p->vram[i] = uint16_t(next() >> 8);
  for (int i = 0; i < 256; ++i) p->cgram[i] = uint16_t(next() >> 17);
  for (int i = 0; i < 128; ++i) {
    p->oam[i * 4] = uint8_t(next() >> 24);
    p->oam[i * 4 + 1] = uint8_t((next() >> 24) % 224);
    p->oam[i * 4 + 2] = uint8_t(next() >> 24);
    p->oam[i * 4 + 3] = uint8_t(0x30 | ((next() >> 24) & 0x0F));
  }
  w(0x00, 0x0F);
  w(0x01, 0x02);
  w(0x05, 0x07);
  w(0x1A, 0x00);
  w16(0x1F, 128);
  w16(0x20, 300);
  w16(0x0D, 0);
  w16(0x0E, 200);
  w(0x2C, 0x11);
  // A 30-degree turn, scaled per line by the distance to the horizon.
  int a[225], b[225];
  for (int line = 0; line <= 224; ++line) {
    const double z = 4096.0 / (line + 32);
    a[line] = int(z * 0.866);
    b[line] = int(z * 0.5);
  }
  for (auto _ : state) {
    for (int line = 0; line <= 224; ++line) {
      w16(0x1B, a[line]);
      w16(0x1C, b[line]);
      w16(0x1D, -b[line]);
      w16(0x1E, a[line]);
      ppu_render_line(p.get(), line);
    }
    benchmark::DoNotOptimize(surface.data());
  }
}
BENCHMARK(BM_Mode7PerspectiveFrame)->ArgName("scale")->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMicrosecond);

}  // namespace
