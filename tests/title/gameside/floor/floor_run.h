// A ROM running headless on the floor game side, for the regression tests:
// the fixture ROMs and the demo, fixed pad-1 schedules, and hashes of the
// picture, work RAM and S-DSP output to compare with golden values.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/checksums.h"
#include "bench/headless_run.h"
#include "core/ppu/ppu.h"
#include "core/snes.h"
#include "host/saves/savestate.h"
#include "runtime/game_side.h"

namespace floor_test {

inline std::vector<uint8_t> read_rom(const char* name) {
  std::ifstream in(std::string(FW_ROM_DIR) + "/" + name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The renderers the fixture pictures are checked through: the layered fast
// path and the per-pixel path.
inline constexpr uint32_t kRenderers[] = {PPU_RENDER_LAYERED, 0};
inline const char* renderer_name(uint32_t flags) { return flags ? "layered" : "per-pixel"; }

// The output pixel (0x00RRGGBB) of 5-bit channels at full brightness.
inline uint32_t full_brightness(int r, int g, int b) {
  return uint32_t((r << 3 | r >> 2) << 16 | (g << 3 | g >> 2) << 8 | (b << 3 | b >> 2));
}

// What a run may need besides the ROM's bytes.
struct FloorRunSetup {
  std::string rom_path;  // the ROM's file (firmware and MSU-1 files beside it); "" for none
  int runahead = 0;      // frames shown ahead of the guest
};

struct FloorRun {
  HeadlessSession session;
  std::vector<int16_t> audio;
  std::string rom_path;
  bool started = false;

  explicit FloorRun(const std::vector<uint8_t>& rom, std::vector<HeadlessPad> pad1 = {}, FloorRunSetup setup = {}) {
    session.pad1_events = std::move(pad1);
    session.audio = &audio;
    rom_path = setup.rom_path;
    session.rom_path = rom_path.c_str();
    session.runahead = setup.runahead;
    started = !rom.empty() && headless_session_start(&session, rom.data(), rom.size());
  }
  explicit FloorRun(const char* rom_name, std::vector<HeadlessPad> pad1 = {}) : FloorRun(read_rom(rom_name), pad1) {}
  ~FloorRun() { headless_session_end(&session); }
  FloorRun(const FloorRun&) = delete;
  FloorRun& operator=(const FloorRun&) = delete;

  // Draws the following frames with the layered fast path (PPU_RENDER_LAYERED)
  // or per pixel (0).
  void use_renderer(uint32_t render_flags) {
    session.render_flags = render_flags;
    ppu_set_output(g_ppu, session.pixels.data(), HEADLESS_WIDTH * 4, render_flags);
  }
  // Runs until `frame` frames have run in all.
  void run_to(uint32_t frame) {
    if (frame > session.frame) headless_session_run(&session, frame - session.frame);
  }
  uint32_t picture_crc() const { return crc32(session.pixels.data(), session.pixels.size() * 4); }
  uint32_t audio_crc() const { return crc32(audio.data(), audio.size() * 2); }
  static uint32_t wram_crc() { return crc32(WRAM, WRAM_SIZE); }
  static uint16_t wram16(uint32_t offset) { return uint16_t(WRAM[offset] | WRAM[offset + 1] << 8); }
  uint32_t pixel(int x, int y) const { return session.pixels[size_t(y) * HEADLESS_WIDTH + x]; }
};

// The machine's state image now; empty when it could not be built.
inline std::vector<uint8_t> state_image() {
  std::vector<uint8_t> image(savestate_build_image(nullptr, 0));
  if (!image.empty() && savestate_build_image(image.data(), image.size()) != image.size()) image.clear();
  return image;
}

// Picture and work-RAM hashes of the next frames, one each.
struct Trace {
  std::vector<uint32_t> pictures, wram;
  bool operator==(const Trace&) const = default;
};

inline Trace record(FloorRun& run, uint32_t frames) {
  Trace t;
  for (uint32_t i = 0; i < frames; ++i) {
    run.run_to(run.session.frame + 1);
    t.pictures.push_back(run.picture_crc());
    t.wram.push_back(FloorRun::wram_crc());
  }
  return t;
}

}  // namespace floor_test
