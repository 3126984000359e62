// Snapshots and run-ahead on the floor game side, end to end.
//
// A snapshot must hold every variable that decides the frames after it: put
// back after the machine went elsewhere (other input, a freshly built
// console), the same input must give the same frames, sound, state images and
// snapshots again. Run-ahead must show what a plain run shows that many
// frames later and play exactly the plain run's sound.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/checksums.h"
#include "core/apu/apu.h"
#include "core/apu/dsp.h"
#include "core/snes.h"
#include "host/saves/runahead.h"
#include "host/saves/snapshot.h"
#include "runtime/frame_driver.h"
#include "runtime/game_side.h"
#include "tests/core/snes_state_tools.h"
#include "tests/title/gameside/floor/floor_run.h"

namespace floor_snapshot_test {

namespace {

using floor_test::FloorRun;

constexpr uint16_t kPadB = 0x001, kPadStart = 0x008, kPadUp = 0x010, kPadDown = 0x020, kPadLeft = 0x040,
                   kPadRight = 0x080, kPadA = 0x100;

// What one frame leaves behind: its picture, its sound, the state image (the
// S-DSP output ring left out: snapshot loads keep the live ring, and the
// runner drains it every frame) and the snapshot trailer.
struct FrameOutcome {
  uint32_t picture, audio, image, trailer;
  bool operator==(const FrameOutcome&) const = default;
};

std::ostream& operator<<(std::ostream& o, const FrameOutcome& f) {
  return o << "{picture " << f.picture << " audio " << f.audio << " image " << f.image << " trailer " << f.trailer
           << "}";
}

// The state image as a hash, the S-DSP output ring (and, with
// `without_audio`, the whole audio unit) left out.
uint32_t image_crc(bool without_audio) {
  std::vector<uint8_t> image = floor_test::state_image();
  if (image.empty()) return 0;
  Dsp* dsp = g_snes->apu->dsp;
  if (without_audio) {
    // Blocks 2-4 (APU, S-DSP, SPC700) lie between the register block and the DMA block.
    const uint64_t from = 8 + snes_state_offset_of(g_snes, g_snes->apu->ram, sizeof g_snes->apu->ram);
    const uint64_t to = 8 + snes_state_offset_of(g_snes, &g_snes->dma->channels[0].b_address, 1);
    std::memset(&image[from], 0, to - from);
  }
  // The image leads with its 8-byte header; the ring's counters follow it.
  const uint64_t ring = 8 + snes_state_offset_of(g_snes, dsp->ring, sizeof dsp->ring);
  const uint64_t write = 8 + snes_state_offset_of(g_snes, &dsp->ring_write, sizeof dsp->ring_write);
  const uint64_t read = 8 + snes_state_offset_of(g_snes, &dsp->ring_read, sizeof dsp->ring_read);
  std::memset(&image[ring], 0, sizeof dsp->ring);
  std::memset(&image[write], 0, sizeof dsp->ring_write);
  std::memset(&image[read], 0, sizeof dsp->ring_read);
  return crc32(image.data(), image.size());
}

uint32_t image_without_ring() { return image_crc(false); }

uint32_t trailer_crc() {
  static SnapshotTrailer t;
  host_state_capture(&t);
  return crc32(&t, sizeof t);
}

std::vector<FrameOutcome> play(FloorRun& run, const std::vector<uint16_t>& pads) {
  std::vector<FrameOutcome> out;
  for (uint16_t pad : pads) {
    run.session.pad1 = pad;
    const size_t heard = run.audio.size();
    run.run_to(run.session.frame + 1);
    const uint32_t audio = crc32(run.audio.data() + heard, (run.audio.size() - heard) * 2);
    out.push_back({run.picture_crc(), audio, image_without_ring(), trailer_crc()});
  }
  return out;
}

// Pad words a player might hold, changing every few frames.
std::vector<uint16_t> random_pads(std::mt19937* rng, size_t frames) {
  static const uint16_t kWords[] = {0, kPadRight, kPadLeft, kPadUp, kPadDown, kPadA, kPadB, kPadStart,
                                    kPadRight | kPadA, kPadDown | kPadB};
  std::vector<uint16_t> pads;
  uint16_t held = 0;
  for (size_t i = 0; i < frames; ++i) {
    if ((*rng)() % 4 == 0) held = kWords[(*rng)() % (sizeof kWords / sizeof kWords[0])];
    pads.push_back(held);
  }
  return pads;
}

struct SnapshotCase {
  const char* rom;
  uint32_t first_frame;  // the earliest frame a snapshot is taken after; 0 = any
  uint32_t last_frame;   // the latest
};

// Every floor fixture and the demo. floor_long_dma holds the CPU in one DMA
// across frames 1-4 (the console lags the guest clock there); floor_latches
// goes on from the PPU's port latches every frame; floor_joypad_fill reads
// the joypad registers while they fill, floor_dma_sound carries APU time
// ahead of the frames' minimum.
const SnapshotCase kSnapshotCases[] = {
    {"demo.sfc", 1, 160},          {"floor_irq.sfc", 1, 40},        {"floor_hirom.sfc", 1, 40},
    {"floor_long_dma.sfc", 1, 4},  {"floor_long_dma.sfc", 5, 30},   {"floor_open_bus.sfc", 1, 30},
    {"floor_stp.sfc", 1, 30},      {"floor_latches.sfc", 1, 30},    {"ppu_gradient.sfc", 1, 30},
    {"ppu_sprite_sizes.sfc", 1, 30}, {"dsp_gain.sfc", 1, 40},  {"floor_rdnmi_phase.sfc", 1, 40},
    {"floor_joypad_fill.sfc", 1, 30}, {"floor_dma_sound.sfc", 1, 60},
};

TEST(FloorSnapshots, EverythingTheNextFramesDependOnComesBack) {
  std::mt19937 rng(20240611);
  std::vector<uint8_t> snapshot(snapshot_size_bound());
  for (const SnapshotCase& c : kSnapshotCases) {
    for (int round = 0; round < 3; ++round) {
      const uint32_t at = c.first_frame + rng() % (c.last_frame - c.first_frame + 1);
      const bool fresh_console = round == 2;
      SCOPED_TRACE(testing::Message() << c.rom << " snapshot after frame " << at
                                      << (fresh_console ? ", loaded into a fresh console" : ""));
      const std::vector<uint16_t> before = random_pads(&rng, at);
      const std::vector<uint16_t> after = random_pads(&rng, 24);
      const std::vector<uint16_t> elsewhere = random_pads(&rng, 1 + rng() % 20);

      std::vector<FrameOutcome> first, again;
      uint64_t size = 0;
      {
        FloorRun run(c.rom);
        ASSERT_TRUE(run.started);
        play(run, before);
        size = snapshot_save(snapshot.data(), snapshot.size());
        ASSERT_NE(size, 0u);
        first = play(run, after);
        play(run, elsewhere);
        if (!fresh_console) {
          ASSERT_TRUE(snapshot_load(snapshot.data(), size));
          again = play(run, after);
        }
      }
      if (fresh_console) {
        FloorRun run(c.rom);
        ASSERT_TRUE(run.started);
        play(run, random_pads(&rng, 3));
        ASSERT_TRUE(snapshot_load(snapshot.data(), size));
        again = play(run, after);
      }
      ASSERT_EQ(again.size(), first.size());
      for (size_t i = 0; i < first.size(); ++i) ASSERT_EQ(again[i], first[i]) << "frame " << at + 1 + i;
    }
  }
}

// A snapshot load is no state change for the host and keeps the sound the
// output ring already holds.
TEST(FloorSnapshots, ALoadKeepsTheGenerationAndTheOutputRing) {
  FloorRun run("demo.sfc");
  ASSERT_TRUE(run.started);
  run.run_to(80);
  std::vector<uint8_t> snapshot(snapshot_size_bound());
  const uint64_t size = snapshot_save(snapshot.data(), snapshot.size());
  ASSERT_NE(size, 0u);
  run.session.audio = nullptr;
  run.run_to(90);
  Dsp* dsp = g_snes->apu->dsp;
  const uint32_t ring_write = dsp->ring_write, ring_read = dsp->ring_read;
  const uint64_t generation = recomp_state_generation();
  ASSERT_TRUE(snapshot_load(snapshot.data(), size));
  EXPECT_EQ(recomp_state_generation(), generation);
  EXPECT_EQ(dsp->ring_write, ring_write);
  EXPECT_EQ(dsp->ring_read, ring_read);
  EXPECT_EQ(recomp_frame_counter(), 80u);
}

// ---- run-ahead -------------------------------------------------------------------

struct Shown {
  std::vector<uint32_t> pictures;  // one per frame shown
  std::vector<uint32_t> machine;   // the state image after each frame (ring left out)
  std::vector<uint32_t> shown;     // run-ahead: the state image of each frame shown, the audio unit left out
  std::vector<uint32_t> silent;    // the state image after each frame, the audio unit left out
  std::vector<int16_t> audio;
};

// Run-ahead's frame capture as the runner's, also taking the state image of
// the machine that made the frame shown. Frames ahead leave the audio unit
// behind (it catches up only when the guest touches its ports), so that is
// left out.
void capture_and_look(void* data, int phase) {
  recomp_game_info()->frame_render();
  if (phase == RUNAHEAD_CAPTURE_SHOW) static_cast<Shown*>(data)->shown.push_back(image_crc(true));
}

// One ROM run several ways from the same start: every run begins from a
// snapshot taken before the first frame, so counters the process keeps across
// consoles start equal too.
struct ShownRuns {
  FloorRun run;
  std::vector<uint8_t> start;
  uint64_t start_size = 0;

  ShownRuns(const char* rom, const std::vector<HeadlessPad>& pads)
      : run(floor_test::read_rom(rom), pads), start(snapshot_size_bound()) {
    if (run.started) start_size = snapshot_save(start.data(), start.size());
  }
  bool ready() const { return run.started && start_size != 0; }

  Shown play(int runahead, uint32_t frames) {
    Shown s;
    if (!snapshot_load(start.data(), start_size)) return s;
    run.session.frame = 0;
    run.session.next_event = 0;
    run.session.pad1 = 0;
    run.audio.clear();
    runahead_set_frames(runahead);
    runahead_set_capture(capture_and_look, &s);
    for (uint32_t i = 0; i < frames; ++i) {
      run.run_to(run.session.frame + 1);
      s.pictures.push_back(run.picture_crc());
      s.machine.push_back(image_without_ring());
      if (runahead == 0) s.silent.push_back(image_crc(true));
    }
    runahead_set_frames(0);
    s.audio = run.audio;
    return s;
  }
};

// The pad word a schedule holds at a frame.
uint16_t pad_at(const std::vector<HeadlessPad>& pads, uint32_t frame) {
  uint16_t held = 0;
  for (const HeadlessPad& p : pads)
    if (p.frame <= frame) held = p.buttons;
  return held;
}

TEST(FloorRunAhead, ShowsThePlainRunThatManyFramesLaterAndPlaysItsSound) {
  const std::vector<HeadlessPad> pads = {{40, kPadRight}, {70, kPadDown}, {71, kPadDown | kPadA}, {95, 0},
                                         {110, kPadLeft}, {150, kPadUp}};
  constexpr uint32_t kFrames = 180;
  for (const char* rom : {"demo.sfc", "floor_irq.sfc", "ppu_sprite_sizes.sfc"}) {
    ShownRuns runs(rom, pads);
    ASSERT_TRUE(runs.ready()) << rom;
    const Shown plain = runs.play(0, kFrames + kRunAheadMaxFrames);
    ASSERT_EQ(plain.pictures.size(), kFrames + kRunAheadMaxFrames) << rom;
    for (int n = 1; n <= kRunAheadMaxFrames; ++n) {
      SCOPED_TRACE(testing::Message() << rom << ", " << n << " frame(s) ahead");
      const Shown ahead = runs.play(n, kFrames);
      ASSERT_EQ(ahead.pictures.size(), kFrames);
      int compared = 0;
      for (uint32_t i = 0; i < kFrames; ++i) {
        // Frames ahead hold the frame's input: they match the plain run where
        // it held that input too.
        bool steady = true;
        for (int k = 1; k <= n; ++k) steady = steady && pad_at(pads, i + k) == pad_at(pads, i);
        if (!steady) continue;
        ++compared;
        ASSERT_EQ(ahead.pictures[i], plain.pictures[i + n]) << "frame " << i;
        ASSERT_EQ(ahead.shown[i], plain.silent[i + n]) << "the machine that made frame " << i;
      }
      EXPECT_GT(compared, int(kFrames) - 30);
      // The guest itself advanced by one frame per frame shown.
      for (uint32_t i = 0; i < kFrames; ++i) ASSERT_EQ(ahead.machine[i], plain.machine[i]) << "frame " << i;
      // The sound is the guest's own, never that of frames ahead.
      const size_t heard = ahead.audio.size();
      ASSERT_LE(heard, plain.audio.size());
      EXPECT_TRUE(std::equal(ahead.audio.begin(), ahead.audio.end(), plain.audio.begin()));
      EXPECT_GT(heard, size_t(kFrames) * 500 * 2);
      EXPECT_EQ(runahead_snapshot_failures(), 0u);
    }
  }
}

// While a DMA holds the CPU the console lags the guest clock (frames 1-4);
// run-ahead there leaves the guest exactly where a plain run is.
TEST(FloorRunAhead, ALongDmaHoldingTheCpu) {
  ShownRuns runs("floor_long_dma.sfc", {});
  ASSERT_TRUE(runs.ready());
  const Shown plain = runs.play(0, 14);
  for (int n = 1; n <= kRunAheadMaxFrames; ++n) {
    const Shown ahead = runs.play(n, 10);
    ASSERT_EQ(ahead.pictures.size(), 10u);
    for (size_t i = 0; i < ahead.pictures.size(); ++i) {
      EXPECT_EQ(ahead.machine[i], plain.machine[i]) << n << " ahead, frame " << i;
      EXPECT_EQ(ahead.pictures[i], plain.pictures[i + size_t(n)]) << n << " ahead, frame " << i;
      EXPECT_EQ(ahead.shown[i], plain.silent[i + size_t(n)]) << n << " ahead, frame " << i;
    }
  }
}

}  // namespace

}  // namespace floor_snapshot_test
