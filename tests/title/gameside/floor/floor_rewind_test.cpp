// Rewind on the demo ROM, end to end: going back n snapshots and playing the
// same input forward again gives the very frames of the first run: the same
// pictures, work RAM and state images (the S-DSP output ring left out: a
// state load restarts the sound output).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/checksums.h"
#include "core/apu/apu.h"
#include "core/apu/dsp.h"
#include "core/snes.h"
#include "host/saves/rewind.h"
#include "tests/core/snes_state_tools.h"
#include "tests/title/gameside/floor/floor_run.h"

namespace floor_rewind_test {

namespace {

using floor_test::FloorRun;

constexpr int kInterval = 4;
constexpr int kDepth = 16;
constexpr uint32_t kFrames = 200;

// Pad words that change every few frames (B, Start, directions, A).
uint16_t pad_at(uint32_t frame) {
  static const uint16_t kWords[] = {0, 0x080, 0x040, 0x010, 0x020, 0x100, 0x001, 0x008, 0x180, 0x021};
  return kWords[(frame * 7 / 9 + frame / 13) % (sizeof kWords / sizeof kWords[0])];
}

uint32_t image_without_ring() {
  std::vector<uint8_t> image = floor_test::state_image();
  if (image.empty()) return 0;
  Dsp* dsp = g_snes->apu->dsp;
  for (const auto& [field, size] : {std::pair<const void*, uint64_t>{dsp->ring, sizeof dsp->ring},
                                    {&dsp->ring_write, sizeof dsp->ring_write},
                                    {&dsp->ring_read, sizeof dsp->ring_read}}) {
    const uint64_t at = 8 + snes_state_offset_of(g_snes, field, size);
    std::memset(&image[at], 0, size);
  }
  return crc32(image.data(), image.size());
}

struct Frame {
  uint32_t picture, wram, image;
  bool operator==(const Frame&) const = default;
};

// Runs frame `frame` (counting from 0) with its pad word, as the desktop loop
// does: the frame, then the thumbnail and the capture.
Frame step(FloorRun& run, uint32_t frame) {
  run.session.pad1 = pad_at(frame);
  run.run_to(run.session.frame + 1);
  rewind_thumbnail(run.session.pixels.data(), HEADLESS_WIDTH, HEADLESS_HEIGHT);
  rewind_capture();
  return {run.picture_crc(), FloorRun::wram_crc(), image_without_ring()};
}

struct FloorRewind : testing::Test {
  void SetUp() override {
    for (const char* n : {"CORVELQUIN_REWIND", "CORVELQUIN_REWIND_DEPTH", "CORVELQUIN_REWIND_INTERVAL"}) unsetenv(n);
    rewind_free();
    rewind_configure(true, kDepth, kInterval);
    rewind_init();
  }
  void TearDown() override {
    rewind_free();
    rewind_configure(true, REWIND_DEFAULT_DEPTH, REWIND_DEFAULT_INTERVAL);
  }
};

TEST_F(FloorRewind, GoingBackAndPlayingTheSameInputGivesTheSameFrames) {
  for (int back : {1, 5, kDepth - 1}) {
    SCOPED_TRACE(testing::Message() << back << " snapshots back");
    rewind_free();
    rewind_init();
    FloorRun run("demo.sfc");
    ASSERT_TRUE(run.started);
    std::vector<Frame> first;
    for (uint32_t f = 0; f < kFrames; ++f) first.push_back(step(run, f));
    ASSERT_EQ(rewind_info().count, kDepth);

    ASSERT_EQ(rewind_open(), 1);
    for (int k = 0; k < back; ++k) rewind_step(-1);
    rewind_commit();
    ASSERT_EQ(rewind_info().count, kDepth - back) << "the snapshot was refused";

    // The newest snapshot was taken after frame 200; each older one an
    // interval before it.
    const uint32_t from = kFrames - uint32_t(back * kInterval);
    EXPECT_EQ(FloorRun::wram_crc(), first[from - 1].wram);
    EXPECT_EQ(image_without_ring(), first[from - 1].image);
    run.session.frame = from;
    for (uint32_t f = from; f < kFrames; ++f) ASSERT_EQ(step(run, f), first[f]) << "frame " << f;
  }
}

// Going back twice, the second time past the first commit, over a stretch
// played with other input in between.
TEST_F(FloorRewind, ASecondRewindReachesPastTheFirst) {
  FloorRun run("demo.sfc");
  ASSERT_TRUE(run.started);
  std::vector<Frame> first;
  for (uint32_t f = 0; f < kFrames; ++f) first.push_back(step(run, f));

  ASSERT_EQ(rewind_open(), 1);
  for (int k = 0; k < 3; ++k) rewind_step(-1);
  rewind_commit();
  // Other input for 5 intervals: those snapshots are a different history.
  for (uint32_t f = 0; f < 5 * kInterval; ++f) {
    run.session.pad1 = 0x100;
    run.run_to(run.session.frame + 1);
    rewind_capture();
  }
  ASSERT_EQ(rewind_open(), 1);
  // Past the other stretch (5 snapshots) to frame 188, and two more back.
  for (int k = 0; k < 5 + 2; ++k) rewind_step(-1);
  rewind_commit();

  const uint32_t from = kFrames - 5 * kInterval;
  run.session.frame = from;
  for (uint32_t f = from; f < kFrames; ++f) ASSERT_EQ(step(run, f), first[f]) << "frame " << f;
}

}  // namespace

}  // namespace floor_rewind_test
