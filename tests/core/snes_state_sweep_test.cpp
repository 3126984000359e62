// Damaged states: images cut short at and around every block boundary, and
// images with single bits flipped through every small block, load without a
// crash and leave every loaded index and bound in range, so the console can
// run on (run under ASan to catch stray accesses).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/core/snes_state_rig.h"

namespace snes_state_sweep_test {

namespace {

using namespace snes_state_rig;

// A state of the demo in play: timers, DMA channels, the APU driver and the
// pad all hold the values a real game leaves.
struct Sample {
  Rig rig;
  std::vector<uint8_t> image;
  Sample() : rig(read_rom(FW_ROM_DIR "/demo.sfc")) {
    rig.snes().pad_word[0] = 0x0FFF;
    rig.snes().htime = 0x40;
    rig.snes().h_irq_enable = 1;
    rig.run_to(9 * MASTER_CYCLES_PER_FRAME + 100000);
    image = rig.save().image;
  }
};

Sample& sample() {
  static Sample s;
  return s;
}

// Block boundaries of the sample image.
std::vector<uint64_t> boundaries(Snes* snes) {
  auto at = [&](const void* field, uint64_t length) { return snes_state_offset_of(snes, field, length); };
  const uint64_t dma = at(&snes->dma->channels[0].b_address, 1);
  return {0,
          24,
          at(snes->apu->ram, sizeof snes->apu->ram),
          dma,
          dma + 222,
          dma + 222 + 8,
          at(&snes->hpos, 2),
          at(snes->wram, 128 * 1024),
          at(&snes->wram_port, 4),
          at(&snes->pad_latch, 1),
          at(joypad_ports()->pad, sizeof joypad_ports()->pad),
          at(&snes->nmi_flag, 1),
          image_size(snes)};
}

std::string load_and_check(Snes* snes, const std::vector<uint8_t>& image, uint64_t length) {
  SaveStream in = save_stream_loader(image.data(), length, 0);
  snes_set_state_version(SNES_STATE_VERSION);
  snes_serialize(snes, &in);
  if (const char* bad = snes_state_out_of_range(snes)) return std::string(bad) + " after load";
  snes_state_exercise(snes);
  if (const char* bad = snes_state_out_of_range(snes)) return std::string(bad) + " after running";
  return "";
}

TEST(SnesStateSweep, TruncatedImagesFailAndLeaveTheConsoleInRange) {
  Sample& s = sample();
  Snes* snes = &s.rig.snes();
  std::vector<uint64_t> cuts;
  for (uint64_t b : boundaries(snes))
    for (int64_t d : {-1, 0, 1}) cuts.push_back(uint64_t(std::max<int64_t>(0, int64_t(b) + d)));
  for (uint64_t at = 0; at < s.image.size(); at += 4099) cuts.push_back(at);
  for (uint64_t length : cuts) {
    if (length >= s.image.size()) continue;
    SCOPED_TRACE(length);
    EXPECT_EQ(load_and_check(snes, s.image, length), "");
    SaveStream in = save_stream_loader(s.image.data(), length, 0);
    snes_serialize(snes, &in);
    EXPECT_TRUE(in.failed);
  }
}

TEST(SnesStateSweep, BitFlipsInEverySmallBlockLeaveTheConsoleInRange) {
  Sample& s = sample();
  Snes* snes = &s.rig.snes();
  const std::vector<uint64_t> b = boundaries(snes);
  // [start, end) ranges of bytes whose every bit is flipped: CPU registers,
  // the APU's I/O after its RAM, the SPC700 registers, DMA, the PPU header and
  // registers, the timing block, and WMADD through the RDNMI flag; and the
  // head of the S-DSP block. The big memories hold data only; a few of their
  // bytes stand for the rest.
  const uint64_t dsp = b[2] + 65536 + 40;
  const std::pair<uint64_t, uint64_t> ranges[] = {
      {0, 24}, {b[2] + 65536, dsp}, {dsp, dsp + 256}, {b[3] - 15, b[3]}, {b[3], b[5] + 64}, {b[6], b[6] + 96}, {b[8], b[12]},
  };
  std::vector<uint64_t> offsets;
  for (const auto& [from, to] : ranges)
    for (uint64_t at = from; at < to; ++at) offsets.push_back(at);
  for (uint64_t at = 24; at < s.image.size(); at += 1021) offsets.push_back(at);

  std::vector<uint8_t> image = s.image;
  for (uint64_t at : offsets) {
    for (int bit = 0; bit < 8; ++bit) {
      image[at] ^= uint8_t(1u << bit);
      const std::string bad = load_and_check(snes, image, image.size());
      image[at] ^= uint8_t(1u << bit);
      ASSERT_EQ(bad, "") << "byte " << at << " bit " << bit;
    }
  }
}

}  // namespace

}  // namespace snes_state_sweep_test
