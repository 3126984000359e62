// The floor game side end to end: ROMs run headless for fixed frames with
// fixed inputs and match golden hashes of the picture, work RAM and sound;
// state saves, loads and resets resume exactly; broken images are refused.
//
// A golden value that stops matching means the console's behaviour changed:
// check the new picture with fablewick-headless --frame-png before taking
// the new value.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/apu/apu.h"
#include "core/apu/dsp.h"
#include "core/ppu/ppu.h"
#include "core/snes.h"
#include "host/saves/savestate.h"
#include "runtime/frame_driver.h"
#include "runtime/game_side.h"
#include "runtime/interp_floor.h"
#include "tests/support/msu1_pack.h"
#include "tests/support/rom_builder.h"
#include "tests/title/gameside/floor/floor_run.h"

namespace floor_game_side_test {

namespace {

using floor_test::FloorRun;
using floor_test::record;
using floor_test::state_image;
using floor_test::Trace;

// The demo ROM's work RAM (demo_ram.inc) and pad bits.
constexpr uint32_t kPlayerX = 0x0100, kPlayerY = 0x0102, kFrameCount = 0x0104, kTuneStarted = 0x010C;
constexpr uint16_t kPadDown = 0x020, kPadRight = 0x080;

// ---- the demo ROM -------------------------------------------------------------

constexpr uint32_t kDemoPictureAt60 = 860422923u;  // the picture after 60 frames without input

TEST(FloorDemo, GoldenFrameWorkRamAndSound) {
  FloorRun run("demo.sfc");
  ASSERT_TRUE(run.started);
  run.run_to(60);
  EXPECT_EQ(FloorRun::wram16(kPlayerX), 120);
  EXPECT_EQ(FloorRun::wram16(kPlayerY), 144);
  // NMI on from frame 7, after the APU upload and the start-up's long DMAs
  // (a VBlank inside a DMA is a frame of its own, its NMI comes when the
  // transfer ends).
  EXPECT_EQ(FloorRun::wram16(kFrameCount), 53);
  EXPECT_EQ(WRAM[kTuneStarted], 1);
  EXPECT_EQ(run.picture_crc(), kDemoPictureAt60);
  EXPECT_EQ(FloorRun::wram_crc(), 1332483294u);
  EXPECT_EQ(run.audio_crc(), 3080515736u);
  // 534 stereo frames a frame: the start-up's long DMAs push frames past their
  // VBlank, and the frames they hold make up for it.
  EXPECT_EQ(run.audio.size(), 64080u);
}

TEST(FloorDemo, ThePerPixelRendererDrawsTheGoldenFrameToo) {
  FloorRun run("demo.sfc");
  ASSERT_TRUE(run.started);
  run.use_renderer(0);
  run.run_to(60);
  EXPECT_EQ(run.picture_crc(), kDemoPictureAt60);
}

TEST(FloorDemo, ThePadMovesThePlayer) {
  // Right for frames 10-19, nothing, then down from frame 30 on.
  FloorRun run("demo.sfc", {{10, kPadRight}, {20, 0}, {30, kPadDown}});
  ASSERT_TRUE(run.started);
  run.run_to(60);
  EXPECT_EQ(FloorRun::wram16(kPlayerX), 120 + 10);
  EXPECT_EQ(FloorRun::wram16(kPlayerY), 144 + 30);
  EXPECT_EQ(run.picture_crc(), 3546645101u);
}

TEST(FloorDemo, TheTuneStartsAndTheApuAnswers) {
  FloorRun run("demo.sfc");
  ASSERT_TRUE(run.started);
  uint32_t started_at = 0;
  for (uint32_t frame = 1; frame <= 30 && !started_at; ++frame) {
    run.run_to(frame);
    if (g_snes->apu->out_ports[0] == 0x01) started_at = frame;
  }
  EXPECT_EQ(started_at, 8u);
  EXPECT_EQ(snes_read(g_snes, 0x2140), 0x01);  // the driver echoes the start command
  // Sound from then on: the S-DSP output is not silent.
  const size_t before = run.audio.size();
  run.run_to(started_at + 30);
  int peak = 0;
  for (size_t i = before; i < run.audio.size(); ++i) peak = std::max(peak, std::abs(int(run.audio[i])));
  EXPECT_GT(peak, 1000);
}

TEST(FloorDemo, ACopierHeaderChangesNothing) {
  std::vector<uint8_t> rom(512, 0);
  const std::vector<uint8_t> plain = floor_test::read_rom("demo.sfc");
  rom.insert(rom.end(), plain.begin(), plain.end());
  uint32_t with_header;
  {
    FloorRun run(rom);
    ASSERT_TRUE(run.started);
    run.run_to(20);
    with_header = run.picture_crc();
  }
  FloorRun run(plain);
  run.run_to(20);
  EXPECT_EQ(run.picture_crc(), with_header);
}

// ---- fixture ROMs ----------------------------------------------------------------

TEST(FloorFixtures, InterruptsHdmaAndWait) {
  // floor_irq.s: NMI each frame, V-IRQ at line 112, WAI main line in decimal mode.
  FloorRun run("floor_irq.sfc");
  ASSERT_TRUE(run.started);
  run.run_to(10);
  EXPECT_EQ(FloorRun::wram16(0x0100), 9);        // NMIs: none in the first frame
  EXPECT_EQ(FloorRun::wram16(0x0102), 10);       // one IRQ per frame
  EXPECT_EQ(FloorRun::wram16(0x0104), 19);       // the main line wakes after each
  EXPECT_EQ(WRAM[0x0106], 0x19);                 // its decimal-mode count
  EXPECT_EQ(WRAM[0x0107] & 0x0C, 0x04);          // the handler runs with I set and D clear
  EXPECT_EQ(WRAM[0x0108], 0x0A);                 // so its ADC is binary
  EXPECT_EQ(WRAM[0x0109] & 0x08, 0x08);          // the interrupted code's P had D set
  EXPECT_EQ(WRAM[0x010C], 0x00);                 // PB of the interrupted code
  // Red above the IRQ line, blue below; HDMA dims lines 32-63.
  const uint32_t bright_red = run.pixel(100, 10), dim_red = run.pixel(100, 40), blue = run.pixel(100, 200);
  EXPECT_EQ(bright_red & 0xFFFF, 0u);
  EXPECT_GT(bright_red >> 16, dim_red >> 16);
  EXPECT_EQ(blue & 0xFFFF00, 0u);
  EXPECT_NE(blue & 0xFF, 0u);
  EXPECT_EQ(run.pixel(100, 70), bright_red);
  int first_blue = -1;
  for (int y = 0; y < HEADLESS_HEIGHT && first_blue < 0; ++y)
    if (run.pixel(0, y) == blue) first_blue = y;
  EXPECT_EQ(first_blue, 112);  // the handler's CGRAM write lands late in line 112
  EXPECT_EQ(run.picture_crc(), 3805685262u);
  EXPECT_EQ(FloorRun::wram_crc(), 1312008107u);
}

TEST(FloorFixtures, HiRomWithBatteryRam) {
  FloorRun run("floor_hirom.sfc");
  ASSERT_TRUE(run.started);
  EXPECT_EQ(g_sram_size, 2048u);
  run.run_to(10);
  EXPECT_EQ(FloorRun::wram16(0x0010), 9);
  EXPECT_EQ(WRAM[0x0012], 'H');  // $C0:0000 is the image's first byte
  EXPECT_EQ(WRAM[0x0013], 'I');
  EXPECT_EQ(WRAM[0x0014], 0xA5);
  EXPECT_EQ(g_sram[0], 0xA5);
  EXPECT_EQ(run.pixel(0, 0), run.pixel(255, 223));
  EXPECT_EQ(run.picture_crc(), 2774040542u);
}

TEST(FloorFixtures, AVoiceKeyedOnWithOnlyGainWrittenSoundsAtTheGainLevel) {
  // dsp_gain.s: after reset only VOL, PITCH and GAIN ($40, direct) are
  // written before KON. ADSR1 is still 0 from the reset, which is GAIN mode.
  FloorRun run("dsp_gain.sfc");
  ASSERT_TRUE(run.started);
  run.run_to(30);
  ASSERT_EQ(WRAM[0x0100], 0x5A);  // the sound program runs
  const Dsp* dsp = g_snes->apu->dsp;
  EXPECT_EQ(dsp->regs[0x08], 0x40);  // ENVX: GAIN $40 is level $400
  EXPECT_EQ(WRAM[0x0101], 0x40);     // as the SPC700 reads it
  // A constant sample of 1,024: Gaussian 1,024, voice out 1,024 x $400 >> 11
  // = 512 (OUTX 4), volume $7F: 127 x 512 >> 6 = 1,016, main $7F: 1,008.
  EXPECT_EQ(WRAM[0x0102], 4);
  ASSERT_GE(run.audio.size(), 2u);
  EXPECT_EQ(run.audio[run.audio.size() - 2], 1008);
  EXPECT_EQ(run.audio.back(), 1008);
  EXPECT_EQ(run.audio_crc(), 2121668617u);
}

// floor_plot.s: the main line plots into a work-RAM bitmap without pause and
// moves 128 sprites once a frame; the NMI copies bitmap and sprite table by
// DMA. Code runs from bank $80 with FastROM on.
constexpr uint32_t kPlotFrames = 0x0000, kPlotSeen = 0x0002, kPlotCount = 0x0008, kPlotOam = 0x0200;

TEST(FloorFixtures, PlottingMainLineAndMovingSprites) {
  FloorRun run("floor_plot.sfc");
  ASSERT_TRUE(run.started);
  run.run_to(60);
  EXPECT_EQ(FloorRun::wram16(kPlotFrames), 57);  // NMIs: none in the first frame, nor while the set-up runs
  EXPECT_EQ(FloorRun::wram16(kPlotSeen), 57);    // the sprites moved once for each
  EXPECT_EQ(FloorRun::wram16(kPlotCount), 10624);  // every instruction's cost decides how far the curve got
  EXPECT_EQ(WRAM[kPlotOam], 57);                 // sprite 0 steps (+1, +1) a frame from (0, 0)
  EXPECT_EQ(WRAM[kPlotOam + 1], 57);
  EXPECT_EQ(run.picture_crc(), 2743141287u);
  EXPECT_EQ(FloorRun::wram_crc(), 3017081385u);
  EXPECT_EQ(run.audio_crc(), 750092085u);
  EXPECT_EQ(run.audio.size(), 64080u);
}

TEST(FloorFixtures, Msu1ThroughTheGuestBus) {
  msu1_test::Msu1Pack pack;
  std::vector<uint8_t> data(16);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(0x40 + i);
  pack.write_file("game.msu", data);
  pack.write_track("game-1.pcm", msu1_test::frames(100), 0);
  setenv("CORVELQUIN_MSU1", pack.path("game").c_str(), 1);
  testing::internal::CaptureStdout();
  FloorRun run("msu1_probe.sfc");
  testing::internal::GetCapturedStdout();
  unsetenv("CORVELQUIN_MSU1");
  ASSERT_TRUE(run.started);
  run.run_to(3);
  ASSERT_EQ(WRAM[0x010C], 0xA5);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&WRAM[0x0100]), 6), "S-MSU1");
  EXPECT_EQ(std::vector<uint8_t>(&WRAM[0x0106], &WRAM[0x010A]), std::vector<uint8_t>({0x44, 0x45, 0x46, 0x47}));
  EXPECT_EQ(WRAM[0x010A], 0x31);  // revision 1, playing, repeat
  EXPECT_EQ(WRAM[0x010B], 0x09);  // track 2 missing: not playing
}

TEST(FloorFixtures, EveryLineKeepsItsOwnPalette) {
  // ppu_gradient.s: the backdrop colour changes on every line, by HDMA on
  // rows 0-111 and by a DMA from an H-IRQ on rows 112-223; row r shows
  // $4000 | r. Both renderers.
  for (const uint32_t renderer : floor_test::kRenderers) {
    SCOPED_TRACE(floor_test::renderer_name(renderer));
    FloorRun run("ppu_gradient.sfc");
    ASSERT_TRUE(run.started);
    run.use_renderer(renderer);
    run.run_to(10);
    EXPECT_EQ(FloorRun::wram16(0x0100), 9);          // NMIs: none in the first frame
    EXPECT_EQ(FloorRun::wram16(0x0102), 10 * 112);   // one IRQ per line 112-223
    for (int row = 0; row < HEADLESS_HEIGHT; ++row) {
      const uint32_t expected = floor_test::full_brightness(row & 31, row >> 5, 16);
      ASSERT_EQ(run.pixel(0, row), expected) << "row " << row;
      ASSERT_EQ(run.pixel(255, row), expected) << "row " << row;
    }
    EXPECT_EQ(run.picture_crc(), 2786323413u);
  }
}

TEST(FloorFixtures, SpriteSizeCodesSixAndSevenDrawAtTheirRealHeights) {
  // ppu_sprite_sizes.s: each 8-row block of a sprite is grey (block + 1);
  // code 6 above row 150, code 7 from there on.
  const auto grey = [](int c) { return floor_test::full_brightness(c, c, c); };
  // A sprite at (x, y), w x h, shows block (r - y) / 8 on row r; `flip`
  // turns each 16-row half of a 16x32 sprite upside down in place.
  const auto sprite_rows = [&](FloorRun& run, int x, int y, int w, int h, bool flip) {
    for (int row = y - 1; row <= y + h; ++row) {
      for (const int column : {x - 1, x, x + w - 1, x + w}) {
        const int r = row - y;
        const bool inside = r >= 0 && r < h && column >= x && column < x + w;
        const int block = !flip ? r / 8 : (r < 16 ? 15 - r : 47 - r) / 8;
        ASSERT_EQ(run.pixel(column, row), inside ? grey(1 + block) : 0u)
            << "sprite at " << x << "," << y << ": column " << column << " row " << row;
      }
    }
  };
  for (const uint32_t renderer : floor_test::kRenderers) {
    SCOPED_TRACE(floor_test::renderer_name(renderer));
    FloorRun run("ppu_sprite_sizes.sfc");
    ASSERT_TRUE(run.started);
    run.use_renderer(renderer);
    run.run_to(10);
    EXPECT_EQ(FloorRun::wram16(0x0100), 9);
    sprite_rows(run, 100, 8, 16, 32, false);    // code 6 small: 16x32
    sprite_rows(run, 140, 8, 32, 64, false);    // code 6 large: 32x64
    sprite_rows(run, 200, 8, 16, 32, true);     // flipped half by half
    sprite_rows(run, 100, 160, 16, 32, false);  // code 7 small: 16x32
    sprite_rows(run, 140, 160, 32, 32, false);  // code 7 large: 32x32
    // Nine 32x64 sprites on rows 76-139 need 36 columns a line: sprite 0 keeps 2.
    for (const int row : {76, 100, 139}) {
      const uint32_t shade = grey(1 + (row - 76) / 8);
      for (int x = 0; x < 256; ++x) ASSERT_EQ(run.pixel(x, row), x >= 16 && x < 28 ? 0u : shade) << x << "," << row;
    }
    EXPECT_EQ(g_ppu->time_over, 1);
    EXPECT_EQ(run.picture_crc(), 1218172185u);
  }
}

TEST(FloorFixtures, PseudoHiresColourMathWorksOnBothHalvesOfAColumn) {
  // ppu_hires_math.s: main screen A (20, 10, 2) on even tile columns and B
  // (6, 24, 12) on odd ones, sub screen S (4, 6, 26) except X 160-191,
  // fixed colour grey 8. A column shows the average of its sub half (S, or
  // F where the sub screen is transparent, through the colour math of the
  // column to its left, against that column's main colour) and its main
  // half (the main colour against S, or F where it is transparent).
  using floor_test::full_brightness;
  struct Rgb {
    int r, g, b;
  };
  const Rgb A{20, 10, 2}, B{6, 24, 12}, S{4, 6, 26}, F{8, 8, 8};
  const auto sub = [](Rgb x, Rgb y) {
    return Rgb{std::max(x.r - y.r, 0), std::max(x.g - y.g, 0), std::max(x.b - y.b, 0)};
  };
  const auto half_add = [](Rgb x, Rgb y) { return Rgb{(x.r + y.r) / 2, (x.g + y.g) / 2, (x.b + y.b) / 2}; };
  const auto add = [](Rgb x, Rgb y) { return Rgb{x.r + y.r, x.g + y.g, x.b + y.b}; };
  const auto column = [](Rgb sub_half, Rgb main_half) {
    const uint32_t a = full_brightness(sub_half.r, sub_half.g, sub_half.b);
    const uint32_t b = full_brightness(main_half.r, main_half.g, main_half.b);
    return ((a ^ b) & 0xFEFEFE) / 2 + (a & b);
  };
  const struct {
    int x, row;
    uint32_t expected;
    const char* why;
  } cases[] = {
      // Rows 0-111: BG1 minus the sub screen.
      {0, 50, column(S, sub(A, S)), "first column: its left neighbour is the backdrop, which takes no math"},
      {4, 50, column(sub(S, A), sub(A, S)), "S minus A left of it, A minus S"},
      {8, 50, column(sub(S, A), sub(B, S)), "the left neighbour is the last column of A"},
      {12, 50, column(sub(S, B), sub(B, S)), "inside B"},
      {160, 50, column(sub(F, B), sub(A, F)), "no sub screen: the fixed colour on both sides"},
      {161, 50, column(sub(F, A), sub(A, F)), "the operand of a sub half is the main colour left of it, never the fixed colour"},
      // Rows from 112 on: BG1 plus the sub screen halved, inside X 100-163.
      {50, 150, column(S, A), "outside the window: no math"},
      {100, 150, column(S, half_add(A, S)), "the window's first column: its left neighbour is outside"},
      {101, 150, column(half_add(S, A), half_add(A, S)), "inside"},
      {104, 150, column(half_add(S, A), half_add(B, S)), "inside, left of it A"},
      {164, 150, column(add(F, A), A), "right of the window: the left neighbour's math, unhalved as its sub screen was transparent"},
      {165, 150, column(F, A), "outside"},
  };
  for (const uint32_t renderer : floor_test::kRenderers) {
    SCOPED_TRACE(floor_test::renderer_name(renderer));
    FloorRun run("ppu_hires_math.sfc");
    ASSERT_TRUE(run.started);
    run.use_renderer(renderer);
    run.run_to(10);
    EXPECT_EQ(FloorRun::wram16(0x0100), 9);
    for (const auto& c : cases)
      EXPECT_EQ(run.pixel(c.x, c.row), c.expected) << c.why << " (" << c.x << ", " << c.row << ")";
    EXPECT_EQ(run.picture_crc(), 3087415321u);
  }
}

TEST(FloorFixtures, HiresTextOverAnInterlacedModeFiveBackground) {
  // ppu_hires_text.s: hires text on BG2 over BG1 stripes in mode 5 with
  // interlace, sprites moving. Both renderers draw the same frames, the
  // fields alternating.
  uint32_t pictures[2][2];
  for (const uint32_t renderer : floor_test::kRenderers) {
    SCOPED_TRACE(floor_test::renderer_name(renderer));
    FloorRun run("ppu_hires_text.sfc");
    ASSERT_TRUE(run.started);
    run.use_renderer(renderer);
    run.run_to(59);
    pictures[renderer != 0][0] = run.picture_crc();
    run.run_to(60);
    pictures[renderer != 0][1] = run.picture_crc();
    EXPECT_EQ(FloorRun::wram16(0x0100), 58);  // the start-up takes the first two frames
  }
  EXPECT_EQ(pictures[0][0], pictures[1][0]);
  EXPECT_EQ(pictures[0][1], pictures[1][1]);
  EXPECT_NE(pictures[1][0], pictures[1][1]);
  EXPECT_EQ(pictures[1][1], 3237888267u);
}

// ---- states and resets ------------------------------------------------------------

TEST(FloorStates, SaveRunLoadRunAgainGivesTheSameFrames) {
  for (const char* rom : {"demo.sfc", "floor_irq.sfc", "floor_plot.sfc"}) {
    FloorRun run(rom, {{50, kPadRight}, {70, kPadDown}});
    ASSERT_TRUE(run.started) << rom;
    run.run_to(60);
    const std::vector<uint8_t> image = state_image();
    ASSERT_FALSE(image.empty()) << rom;
    const Trace first = record(run, 30);

    ASSERT_TRUE(savestate_load_memory(image.data(), image.size())) << rom;
    run.session.frame = 60;  // the pad schedule goes back with it
    run.session.next_event = 1;
    run.session.pad1 = kPadRight;
    const Trace again = record(run, 30);
    EXPECT_EQ(again.pictures, first.pictures) << rom;
    EXPECT_EQ(again.wram, first.wram) << rom;
  }
}

TEST(FloorStates, ALoadedStateShowsItsOwnPictureInTheFirstFrame) {
  FloorRun run("floor_irq.sfc");
  ASSERT_TRUE(run.started);
  run.run_to(5);
  const std::vector<uint8_t> image = state_image();
  ASSERT_FALSE(image.empty());
  run.run_to(6);
  const uint32_t next_picture = run.picture_crc();
  // The run goes elsewhere: colour math adds white to the backdrop, set
  // once and never written again.
  ppu_write_register(g_ppu, 0x30, 0x00);  // CGWSEL: math everywhere, fixed colour
  ppu_write_register(g_ppu, 0x31, 0x20);  // CGADSUB: add, on the backdrop
  ppu_write_register(g_ppu, 0x32, 0xEF);  // COLDATA: 15 on red, green and blue
  run.run_to(8);
  ASSERT_NE(run.picture_crc(), next_picture);
  ASSERT_TRUE(savestate_load_memory(image.data(), image.size()));
  run.run_to(9);
  EXPECT_EQ(run.picture_crc(), next_picture);
}

TEST(FloorStates, AStateWithoutAWholeGameBlockIsRefusedAndChangesNothing) {
  FloorRun run("demo.sfc");
  ASSERT_TRUE(run.started);
  run.run_to(30);
  const std::vector<uint8_t> image = state_image();
  ASSERT_FALSE(image.empty());
  const InterpFloorState floor = interp_floor_state_get();
  const uint64_t clock = g_cpu_state.master_clock;
  const uint32_t wram = FloorRun::wram_crc();
  // The game side's block closes the image: "FLR3", registers, clocks,
  // resume point, board, then the bridge's "SRBI" record.
  const char kMagic[] = "FLR3";
  const size_t block = size_t(std::find_end(image.begin(), image.end(), kMagic, kMagic + 4) - image.begin());
  ASSERT_LT(block, image.size() - 584);
  struct Damage {
    const char* name;
    size_t offset;
  };
  for (const Damage& d : {Damage{"block magic", block}, Damage{"bridge record magic", image.size() - 584}}) {
    std::vector<uint8_t> bad = image;
    bad[d.offset] ^= 0xFF;
    run.run_to(run.session.frame + 3);
    const uint32_t wram_now = FloorRun::wram_crc();
    const uint64_t clock_now = g_cpu_state.master_clock;
    EXPECT_FALSE(savestate_load_memory(bad.data(), bad.size())) << d.name;
    EXPECT_EQ(FloorRun::wram_crc(), wram_now) << d.name;
    EXPECT_EQ(g_cpu_state.master_clock, clock_now) << d.name;
  }
  std::vector<uint8_t> cut(image.begin(), image.end() - 100);
  EXPECT_FALSE(savestate_load_memory(cut.data(), cut.size()));
  // The console's blocks alone would load and leave the CPU where this run is.
  std::vector<uint8_t> console_only(image.begin(), image.begin() + ptrdiff_t(block));
  EXPECT_FALSE(savestate_load_memory(console_only.data(), console_only.size()));
  ASSERT_TRUE(savestate_load_memory(image.data(), image.size()));
  EXPECT_EQ(interp_floor_state_get().resume_pc, floor.resume_pc);
  EXPECT_EQ(g_cpu_state.master_clock, clock);
  EXPECT_EQ(FloorRun::wram_crc(), wram);
}

TEST(FloorStates, AResetPlaysLikeAFreshStart) {
  Trace fresh;
  {
    FloorRun run("floor_irq.sfc");
    ASSERT_TRUE(run.started);
    fresh = record(run, 20);
  }
  FloorRun run("floor_irq.sfc");
  run.run_to(33);
  recomp_reset(RECOMP_RESET_KEEP_SRAM);
  const Trace after_reset = record(run, 20);
  EXPECT_EQ(after_reset.wram, fresh.wram);
  EXPECT_EQ(after_reset.pictures, fresh.pictures);
}

// ---- refused images -----------------------------------------------------------------

TEST(FloorGameSide, RefusesBrokenImagesWithTheReason) {
  const GameSideExports* e = game_side_exports();
  ASSERT_TRUE(recomp_install_game_side(e));
  std::vector<uint8_t> demo = floor_test::read_rom("demo.sfc");
  std::vector<uint8_t> cut(demo.begin(), demo.begin() + 0x4000);
  std::vector<uint8_t> noise(0x8000);
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = uint8_t(i * 7 + (i >> 8) * 13);
  std::vector<uint8_t> obc1 = RomBuilder(RomMapping::LoRom, 0x8000).vectors(0x8000, 0x8000, 0x8000).cart_type(0x25).build();
  struct Case {
    const char* name;
    std::vector<uint8_t> image;
    const char* reason;  // the start of what the host is told
  };
  const Case cases[] = {
      {"empty", {}, "the ROM file is empty"},
      {"cut", cut, "the ROM image is too small: 16384 bytes"},
      {"noise", noise, "no SNES cartridge header found"},
      {"OBC1", obc1, "this cartridge needs the OBC1 chip (header byte $25), which this console does not have"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recomp_install_game_info(e->game_info);  // forgets the last reason
    testing::internal::CaptureStderr();
    EXPECT_FALSE(e->snes_init(c.image.data(), uint32_t(c.image.size())));
    // The host says it, naming the file: the game side itself prints nothing.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    const char* reason = recomp_rom_refusal();
    ASSERT_NE(reason, nullptr);
    EXPECT_EQ(std::string(reason).rfind(c.reason, 0), 0u) << reason;
  }
  recomp_install_game_info(e->game_info);
  EXPECT_TRUE(e->snes_init(demo.data(), uint32_t(demo.size())));
  EXPECT_EQ(recomp_rom_refusal(), nullptr);
}

TEST(FloorGameSide, ExportsTheFloorEntriesAndStateHooks) {
  const GameSideExports* e = game_side_exports();
  ASSERT_TRUE(recomp_install_game_side(e));
  const GameInfo* info = e->game_info;
  EXPECT_EQ(info->frame_entry, &interp_run_frame);
  EXPECT_EQ(info->frame_render, &interp_render_frame);
  EXPECT_EQ(info->frame_state_reset, &interp_frame_state_reset);
  EXPECT_NE(info->state_write, nullptr);
  EXPECT_NE(info->state_read, nullptr);
  EXPECT_NE(info->reset_hook, nullptr);
  EXPECT_NE(info->state_validate, nullptr);
  EXPECT_NE(info->state_post_load, nullptr);
  EXPECT_EQ(e->dispatch_count, 0u);
  EXPECT_EQ(e->guard_count, 0u);
}

TEST(FloorGameSide, StartsInThePowerOnState) {
  FloorRun run("demo.sfc");
  ASSERT_TRUE(run.started);
  const CpuState& c = g_cpu_state;
  EXPECT_EQ(c.flag_e, 1);
  EXPECT_EQ(c.flag_m, 1);
  EXPECT_EQ(c.flag_x, 1);
  EXPECT_EQ(c.flag_i, 1);
  EXPECT_EQ(c.flag_d, 0);
  EXPECT_EQ(c.s, 0x01FF);
  EXPECT_EQ(c.pb, 0);
  EXPECT_EQ(c.db, 0);
  EXPECT_EQ(interp_floor_state_get().resume_pc, 0u);  // the first frame takes the reset vector
}

}  // namespace

}  // namespace floor_game_side_test
