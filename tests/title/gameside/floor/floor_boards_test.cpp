// The coprocessor boards on the floor game side: one fixture ROM per board
// (tests/roms/board_*.s) runs headless from a scratch folder, with the files
// it needs beside it, and shows its chip's work: results in work RAM checked
// against the chip's own arithmetic, the picture and work RAM against golden
// hashes. States carry each board's blocks (save, run, load, run again gives
// the same frames; run-ahead shows the frames ahead), and a state of one
// board is refused by another with the reason.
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

#include "core/cart/cart.h"
#include "core/chips/cx4/cx4.h"
#include "core/chips/dsp1/dsp1.h"
#include "core/chips/dsp1/hle_math.h"
#include "core/chips/msu1/msu1.h"
#include "core/ppu/ppu.h"
#include "core/chips/sa1/sa1.h"
#include "core/snes.h"
#include "core/chips/superfx/superfx.h"
#include "host/saves/savestate.h"
#include "host/saves/snapshot.h"
#include "runtime/game_side.h"
#include "tests/roms/sdd1_fixture_data.h"
#include "tests/support/msu1_pack.h"
#include "tests/support/scratch_folder.h"
#include "tests/title/gameside/floor/floor_run.h"
#include "title/gameside/floor/floor_firmware.h"

namespace floor_boards_test {

namespace {

using floor_test::FloorRun;
using floor_test::FloorRunSetup;
using floor_test::record;
using floor_test::state_image;
using floor_test::Trace;

uint32_t snes_colour(uint16_t c) { return floor_test::full_brightness(c & 31, (c >> 5) & 31, (c >> 10) & 31); }

void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  write_text(path, std::string(bytes.begin(), bytes.end()));
}

// The synthetic Cx4 data ROM: word i = i x $031337 + $101 (24 bits, little-endian).
uint32_t cx4_word(uint32_t i) { return (i * 0x031337u + 0x000101u) & 0xFFFFFF; }
std::vector<uint8_t> cx4_data_rom() {
  std::vector<uint8_t> out;
  for (uint32_t i = 0; i < 1024; ++i)
    for (int b = 0; b < 3; ++b) out.push_back(uint8_t(cx4_word(i) >> (8 * b)));
  return out;
}

// The MSU-1 fixture's data file: byte i = 7i + 3.
std::vector<uint8_t> msu_data() {
  std::vector<uint8_t> out(4096);
  for (size_t i = 0; i < out.size(); ++i) out[i] = uint8_t(i * 7 + 3);
  return out;
}

// A fixture copied into a folder as game.sfc, with the files it needs.
enum class Board { kSuperFx, kSa1, kSdd1, kDsp1LoRom, kDsp1HiRom, kCx4, kMsu1, kLoRom, kSuperFxBusy };

struct BoardCase {
  Board board;
  const char* name;
  const char* fixture;
};
const BoardCase kBoards[] = {
    {Board::kSuperFx, "SuperFX", "board_superfx.sfc"}, {Board::kSa1, "SA-1", "board_sa1.sfc"},
    {Board::kSdd1, "S-DD1", "board_sdd1.sfc"},         {Board::kDsp1LoRom, "DSP-1 LoROM", "board_dsp1.sfc"},
    {Board::kDsp1HiRom, "DSP-1 HiROM", "board_dsp1_hirom.sfc"},
    {Board::kCx4, "Cx4", "board_cx4.sfc"},             {Board::kMsu1, "MSU-1", "board_msu1.sfc"},
    {Board::kLoRom, "LoROM", "floor_irq.sfc"},
};
// States are also taken with the GSU in the middle of a program.
const BoardCase kSuperFxBusy{Board::kSuperFxBusy, "SuperFX, busy", "superfx_busy.sfc"};

std::vector<BoardCase> state_cases() {
  std::vector<BoardCase> all(std::begin(kBoards), std::end(kBoards));
  all.push_back(kSuperFxBusy);
  return all;
}

// The ROM's bytes, put in `folder` as game.sfc with what the board needs.
std::vector<uint8_t> place(const std::string& folder, const BoardCase& c) {
  const std::vector<uint8_t> rom = floor_test::read_rom(c.fixture);
  write_bytes(folder + "/game.sfc", rom);
  if (c.board == Board::kCx4) write_bytes(folder + "/cx4.rom", cx4_data_rom());
  if (c.board == Board::kMsu1) {
    write_bytes(folder + "/game.msu", msu_data());
    msu1_test::Msu1Pack pack;  // for its track writer; the track goes beside the ROM
    pack.write_track("game-1.pcm", msu1_test::frames(4410), 0);
    std::filesystem::copy_file(pack.path("game-1.pcm"), folder + "/game-1.pcm",
                               std::filesystem::copy_options::overwrite_existing);
  }
  return rom;
}

class FloorBoards : public ScratchFolderTest {
 protected:
  void SetUp() override {
    ScratchFolderTest::SetUp();
    unsetenv("CORVELQUIN_MSU1");
    unsetenv(kFloorDsp1ImplSwitch);
    unsetenv(kFloorDsp1RomSwitch);
  }
  // A run of the board's fixture from this folder.
  std::unique_ptr<FloorRun> start(const BoardCase& c, int runahead = 0) {
    const std::vector<uint8_t> rom = place(dir_, c);
    return std::make_unique<FloorRun>(rom, std::vector<HeadlessPad>{}, FloorRunSetup{path("game.sfc"), runahead});
  }
  const BoardCase& board(Board b) {
    return *std::find_if(std::begin(kBoards), std::end(kBoards), [b](const BoardCase& c) { return c.board == b; });
  }
};

// ---- each board's fixture -------------------------------------------------------

TEST_F(FloorBoards, SuperFxPlotsLinesAndFillsIntoItsRamAndTheCpuShowsThem) {
  auto run = start(board(Board::kSuperFx));
  ASSERT_TRUE(run->started);
  EXPECT_EQ(g_snes->cart->type, CART_SUPERFX);
  EXPECT_EQ(g_snes->cart->sram_size, 0x8000u);  // the expansion header's 32 KiB
  EXPECT_EQ(g_sram_size, 0x8000u);              // kept: the header says it has a battery
  run->run_to(10);
  EXPECT_EQ(WRAM[0x0107], 0xA5);
  EXPECT_EQ(FloorRun::wram16(0x0104), 0x0108);  // the NMI vector while the GSU owns ROM
  EXPECT_EQ(WRAM[0x0102], 1);                   // one GSU interrupt, for the second program
  EXPECT_EQ(WRAM[0x0103] & 0x80, 0x80);         // SFR's IRQ bit, read by the handler
  EXPECT_EQ(g_snes->cart->gsu->irq_line, 0);    // and that read acknowledged it

  const uint16_t palette[16] = {0x0000, 0x7FFF, 0x001F, 0x03E0, 0x7C00, 0x03FF, 0x7C1F, 0x7FE0,
                                0x0010, 0x0200, 0x4000, 0x0210, 0x4010, 0x4200, 0x2108, 0x5294};
  // Bitmap line y shows on screen row y - 1: with no vertical scroll the
  // first row shown is BG line 1.
  const auto at = [&](int x, int y) { return run->pixel(x, y - 1); };
  EXPECT_EQ(at(16, 8), snes_colour(palette[3]));   // the filled rectangle's corners
  EXPECT_EQ(at(79, 39), snes_colour(palette[3]));
  EXPECT_EQ(at(80, 39), 0u);
  EXPECT_EQ(at(15, 8), 0u);
  for (int i = 1; i < 100; i += 11) EXPECT_EQ(at(96 + i, i), snes_colour(palette[5])) << "diagonal " << i;
  for (int x = 0; x < 200; x += 13) EXPECT_EQ(at(x, 127 - x / 2), snes_colour(palette[9])) << "slope " << x;
  for (int c = 1; c <= 15; ++c) {
    EXPECT_EQ(at(128 + 8 * c, 100), snes_colour(palette[c])) << "block " << c;
    EXPECT_EQ(at(131 + 8 * c, 115), snes_colour(palette[c])) << "block " << c;
    EXPECT_EQ(at(132 + 8 * c, 115), 0u) << "block " << c;
  }
  EXPECT_EQ(at(100, 150), 0u);  // below the GSU's 128 lines
  EXPECT_EQ(run->picture_crc(), 2337842738u);
  EXPECT_EQ(FloorRun::wram_crc(), 3595331733u);
}

TEST_F(FloorBoards, Sa1WorksOnItsOwnCpuAndInterruptsBothWays) {
  auto run = start(board(Board::kSa1));
  ASSERT_TRUE(run->started);
  EXPECT_EQ(g_snes->cart->type, CART_SA1);
  EXPECT_EQ(g_snes->cart->sa1->bwram_size, 0x2000u);
  run->run_to(10);
  ASSERT_EQ(WRAM[0x0106], 0xA5);
  EXPECT_EQ(WRAM[0x0102], 2);     // two interrupts from the SA-1
  EXPECT_EQ(WRAM[0x0103], 0x81);  // SFR: IRQ, message 1
  EXPECT_EQ(WRAM[0x0104], 0x82);  // and message 2, after the S-CPU's interrupt
  EXPECT_EQ(WRAM[0x0105], 0x82);  // CFR as the SA-1's handler saw it: IRQ, message 2
  for (int i = 1; i <= 15; ++i) {
    const uint16_t colour = uint16_t(((0x1234 * i) & 0x7FFF) ^ 0x001F);
    EXPECT_EQ(FloorRun::wram16(0x0110 + 2 * (i - 1)), colour) << i;
    EXPECT_EQ(run->pixel(16 * (i - 1) + 8, 100), snes_colour(colour)) << i;
  }
  EXPECT_EQ(run->picture_crc(), 2481657223u);
  EXPECT_EQ(FloorRun::wram_crc(), 2750973911u);
}

TEST_F(FloorBoards, Sdd1DecompressesOnTheDmaPathThroughItsBankRegisters) {
  auto run = start(board(Board::kSdd1));
  ASSERT_TRUE(run->started);
  EXPECT_EQ(g_snes->cart->type, CART_SDD1);
  run->run_to(10);
  ASSERT_EQ(WRAM[0x0105], 0xA5);
  EXPECT_EQ(WRAM[0x0102], 0x00);         // $D0: the second MiB, past the image
  EXPECT_EQ(WRAM[0x0103] & 0xF0, 0xC0);  // $D0 after $4805 = 0: the tilemap's header byte
  EXPECT_EQ(WRAM[0x0104], 0x00);         // both transfers used up their channel
  const std::vector<uint8_t> tiles = sdd1_fixture::tiles(), tilemap = sdd1_fixture::tilemap();
  for (size_t w = 0; w < tiles.size() / 2; ++w)
    ASSERT_EQ(g_ppu->vram[w], uint16_t(tiles[2 * w] | tiles[2 * w + 1] << 8)) << "tile word " << w;
  for (size_t w = 0; w < tilemap.size() / 2; ++w)
    ASSERT_EQ(g_ppu->vram[0x400 + w], uint16_t(tilemap[2 * w] | tilemap[2 * w + 1] << 8)) << "map word " << w;
  EXPECT_EQ(run->picture_crc(), 284143977u);
  EXPECT_EQ(FloorRun::wram_crc(), 4164568375u);
}

// The fixture's commands as the DSP-1's own arithmetic answers them.
std::vector<uint16_t> dsp1_expected() {
  struct Command {
    uint8_t code;
    std::vector<uint16_t> in;
  };
  const Command commands[] = {
      {0x00, {0x4000, 0x4000}},
      {0x20, {0x4000, 0x4000}},
      {0x10, {0x3000, 0x0002}},
      {0x04, {0x2000, 0x1000}},
      {0x08, {0x0100, 0x0200, 0x0300}},
      {0x28, {0x0400, 0x0300, 0x0000}},
      {0x0C, {0x4000, 0x1000, 0x0800}},
      {0x02, {0x0000, 0x0000, 0x0100, 0x0400, 0x0200, 0x1000, 0x0800}},
      {0x06, {0x0100, 0x0200, 0x0000}},
  };
  int16_t math[DSP1_MATH_WORDS] = {};
  std::vector<uint16_t> out;
  for (const Command& c : commands) {
    uint16_t words[4];
    uint32_t n = 0;
    EXPECT_TRUE(dsp1_hle_execute(math, c.code, c.in.data(), uint32_t(c.in.size()), words, 4, &n)) << int(c.code);
    out.insert(out.end(), words, words + n);
  }
  return out;
}

TEST_F(FloorBoards, Dsp1AnswersACommandSequenceOnLoRomAndHiRomBoards) {
  const std::vector<uint16_t> expected = dsp1_expected();
  ASSERT_EQ(expected.size(), 18u);
  struct Case {
    Board board;
    uint8_t type;
    uint32_t picture, wram;
  };
  // Both boards answer alike: the same picture and work RAM.
  for (const Case& c : {Case{Board::kDsp1LoRom, CART_DSP1_LOROM, 527052250u, 2809528996u},
                        Case{Board::kDsp1HiRom, CART_DSP1_HIROM, 527052250u, 2809528996u}}) {
    SCOPED_TRACE(board(c.board).name);
    auto run = start(board(c.board));
    ASSERT_TRUE(run->started);
    EXPECT_EQ(g_snes->cart->type, c.type);
    EXPECT_EQ(g_snes->cart->dsp1->hle, 1u);  // no firmware anywhere: the high-level path
    run->run_to(10);
    ASSERT_EQ(WRAM[0x0102], 0xA5);
    EXPECT_EQ(WRAM[0x0103], 0x5A);  // the board's battery RAM
    EXPECT_EQ(FloorRun::wram16(0x0104), 2 * expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(FloorRun::wram16(0x0110 + 2 * uint32_t(i)), expected[i]) << i;
    EXPECT_EQ(expected[0], 0x2000);
    EXPECT_EQ(expected[1], 0x2001);
    EXPECT_EQ(run->pixel(8, 100), snes_colour(expected[0]));
    EXPECT_EQ(run->picture_crc(), c.picture);
    EXPECT_EQ(FloorRun::wram_crc(), c.wram);
  }
}

TEST_F(FloorBoards, Cx4RunsItsProgramOverTheDataRom) {
  auto run = start(board(Board::kCx4));
  ASSERT_TRUE(run->started);
  EXPECT_EQ(g_snes->cart->type, CART_CX4);
  EXPECT_EQ(g_snes->cart->cx4->data_rom_loaded, 1);
  run->run_to(10);
  ASSERT_EQ(WRAM[0x0103], 0xA5);
  EXPECT_EQ(WRAM[0x0102], 1);  // the second run's interrupt
  EXPECT_EQ(WRAM[0x0104], 0);  // stopped after the first
  uint32_t sum = 0;
  for (uint32_t i = 0; i < 16; ++i) sum = (sum + cx4_word(i)) & 0xFFFFFF;
  const uint32_t product = (sum * 0x12) & 0xFFFFFF;
  const auto word24 = [](uint32_t at) { return uint32_t(WRAM[at] | WRAM[at + 1] << 8 | WRAM[at + 2] << 16); };
  EXPECT_EQ(word24(0x0110), sum);
  EXPECT_EQ(word24(0x0113), product);
  EXPECT_EQ(word24(0x0116), sum);  // R0 through the register window
  EXPECT_EQ(run->picture_crc(), 3300350049u);
  EXPECT_EQ(FloorRun::wram_crc(), 3425589006u);
}

TEST_F(FloorBoards, Msu1ComesOnForADataFileBesideTheRom) {
  auto run = start(board(Board::kMsu1));
  ASSERT_TRUE(run->started);
  EXPECT_TRUE(msu1_active());
  run->run_to(20);
  EXPECT_EQ(WRAM[0x0102], 1);     // "S-MSU1"
  EXPECT_EQ(WRAM[0x0103], 0x31);  // playing, repeat
  const uint16_t nmis = FloorRun::wram16(0x0100);
  ASSERT_GT(nmis, 10);
  const std::vector<uint8_t> data = msu_data();
  const size_t at = 2u * (nmis - 1);
  EXPECT_EQ(FloorRun::wram16(0x0104), uint16_t(data[at] | data[at + 1] << 8));
  EXPECT_EQ(run->picture_crc(), 2798398886u);
  EXPECT_EQ(FloorRun::wram_crc(), 4214585086u);
}

TEST_F(FloorBoards, WithoutADataFileMsu1StaysOff) {
  const BoardCase& c = board(Board::kMsu1);
  write_bytes(path("game.sfc"), floor_test::read_rom(c.fixture));
  FloorRun run(floor_test::read_rom(c.fixture), {}, FloorRunSetup{path("game.sfc")});
  ASSERT_TRUE(run.started);
  EXPECT_FALSE(msu1_active());
  run.run_to(5);
  EXPECT_EQ(WRAM[0x0102], 0);  // no "S-MSU1"
}

// ---- states -------------------------------------------------------------------------

TEST_F(FloorBoards, SaveRunLoadRunAgainGivesTheSameFrames) {
  for (const BoardCase& c : state_cases()) {
    SCOPED_TRACE(c.name);
    auto run = start(c);
    ASSERT_TRUE(run->started);
    run->run_to(3);  // mid-way: the chips are still at work
    const std::vector<uint8_t> image = state_image();
    ASSERT_FALSE(image.empty());
    const Trace first = record(*run, 12);
    ASSERT_TRUE(savestate_load_memory(image.data(), image.size()));
    run->session.frame = 3;
    const Trace again = record(*run, 12);
    EXPECT_EQ(again.pictures, first.pictures);
    EXPECT_EQ(again.wram, first.wram);
  }
}

TEST_F(FloorBoards, RunAheadShowsTheFramesAheadOnEveryBoard) {
  for (const BoardCase& c : state_cases()) {
    SCOPED_TRACE(c.name);
    uint32_t picture_at_14, wram_at_12;
    {
      auto plain = start(c);
      ASSERT_TRUE(plain->started);
      plain->run_to(12);
      wram_at_12 = FloorRun::wram_crc();
      plain->run_to(14);
      picture_at_14 = plain->picture_crc();
    }
    auto ahead = start(c, 2);
    ASSERT_TRUE(ahead->started);
    ahead->run_to(12);
    EXPECT_EQ(ahead->picture_crc(), picture_at_14);  // shown two frames ahead
    EXPECT_EQ(FloorRun::wram_crc(), wram_at_12);     // the guest itself is at frame 12
  }
}

TEST_F(FloorBoards, AStateOfAnotherBoardIsRefusedWithTheReason) {
  std::vector<std::vector<uint8_t>> images;
  for (const BoardCase& c : kBoards) {
    auto run = start(c);
    ASSERT_TRUE(run->started) << c.name;
    run->run_to(4);
    images.push_back(state_image());
    ASSERT_FALSE(images.back().empty()) << c.name;
  }
  const auto dsp1 = [](Board b) { return b == Board::kDsp1LoRom || b == Board::kDsp1HiRom; };
  for (size_t target = 0; target < std::size(kBoards); ++target) {
    const BoardCase& t = kBoards[target];
    auto run = start(t);
    ASSERT_TRUE(run->started);
    run->run_to(2);
    for (size_t source = 0; source < std::size(kBoards); ++source) {
      const BoardCase& s = kBoards[source];
      // The MSU-1 fixture is a LoROM cartridge: its states are the LoROM one's kind.
      const bool same_kind = source == target || ((s.board == Board::kMsu1 || s.board == Board::kLoRom) &&
                                                  (t.board == Board::kMsu1 || t.board == Board::kLoRom));
      if (same_kind) continue;
      SCOPED_TRACE(std::string(s.name) + " state on " + t.name);
      const uint32_t wram = FloorRun::wram_crc();
      const uint64_t clock = g_cpu_state.master_clock;
      testing::internal::CaptureStderr();
      EXPECT_FALSE(savestate_load_memory(images[source].data(), images[source].size()));
      testing::internal::GetCapturedStderr();
      EXPECT_EQ(FloorRun::wram_crc(), wram);
      EXPECT_EQ(g_cpu_state.master_clock, clock);
      const char* why = recomp_state_refusal();
      ASSERT_NE(why, nullptr);
      std::string expected;
      if (dsp1(s.board) != dsp1(t.board))
        expected = dsp1(s.board) ? "it was saved on a cartridge with a DSP-1" : "it was saved on a cartridge without a DSP-1";
      else
        expected = std::string("it was saved on ") + (s.name[0] == 'S' && s.name[1] != 'u' ? "an " : "a ") +
                   (s.board == Board::kMsu1 ? "LoROM" : s.name) + " cartridge";
      EXPECT_EQ(std::string(why), expected);
    }
    ASSERT_TRUE(savestate_load_memory(images[target].data(), images[target].size()));  // its own still loads
    EXPECT_EQ(recomp_state_refusal(), nullptr);
  }
}

TEST_F(FloorBoards, AnOlderStateWithoutTheMsu1BlockLoadsWithMsu1Stopped) {
  auto run = start(board(Board::kMsu1));
  ASSERT_TRUE(run->started);
  run->run_to(5);
  ASSERT_TRUE(msu1_state()->playing);
  std::vector<uint8_t> image = state_image();
  ASSERT_FALSE(image.empty());
  // Version 10: the same image without the 24-byte MSU-1 block, which sits
  // right in front of the game side's block ("FLR3").
  const char kGameBlock[] = "FLR3";
  const auto block = std::find_end(image.begin(), image.end(), kGameBlock, kGameBlock + 4);
  ASSERT_NE(block, image.end());
  image.erase(block - MSU1_STATE_BYTES, block);
  image[4] = 10;
  ASSERT_TRUE(savestate_load_memory(image.data(), image.size()));
  EXPECT_FALSE(msu1_state()->playing);
  run->run_to(8);  // and the game goes on
  EXPECT_GT(FloorRun::wram16(0x0100), 5);
}

TEST_F(FloorBoards, AStateKeepsTheMsu1DataAndTrackPositions) {
  auto run = start(board(Board::kMsu1));
  ASSERT_TRUE(run->started);
  run->run_to(6);
  const std::vector<uint8_t> image = state_image();
  const uint16_t last = FloorRun::wram16(0x0104);
  run->run_to(12);
  // The track moves on elsewhere (another track selected, stopped).
  msu1_write_register(0x2004, 2);
  msu1_write_register(0x2005, 0);
  ASSERT_FALSE(msu1_state()->playing);
  ASSERT_TRUE(savestate_load_memory(image.data(), image.size()));
  EXPECT_TRUE(msu1_state()->playing);
  EXPECT_EQ(msu1_state()->track, 1);
  EXPECT_EQ(msu1_state()->volume, 0xC0);
  EXPECT_EQ(FloorRun::wram16(0x0104), last);
  run->session.frame = 6;
  run->run_to(7);
  const std::vector<uint8_t> data = msu_data();
  const size_t at = 2u * (FloorRun::wram16(0x0100) - 1);
  EXPECT_EQ(FloorRun::wram16(0x0104), uint16_t(data[at] | data[at + 1] << 8));  // the next word, not a later one
}

// The track's place is the console's, in snapshots as in states: run-ahead
// loads one every frame, and the sound it plays was made before the frames
// ahead, so the track must go back with the rest of the console.
TEST_F(FloorBoards, ASnapshotLoadPutsThePlayingTrackBackWithTheConsole) {
  auto run = start(board(Board::kMsu1));
  ASSERT_TRUE(run->started);
  run->run_to(4);
  std::vector<uint8_t> snapshot(snapshot_size_bound());
  snapshot.resize(snapshot_save(snapshot.data(), snapshot.size()));
  ASSERT_FALSE(snapshot.empty());
  const uint64_t frame = msu1_state()->play_frame;
  const uint16_t phase = msu1_state()->play_phase;
  run->run_to(7);
  ASSERT_NE(msu1_state()->play_frame, frame);  // 3 x 534 sound frames: 2,205 track frames on (around the loop)
  ASSERT_TRUE(snapshot_load(snapshot.data(), snapshot.size()));
  EXPECT_TRUE(msu1_state()->playing);
  EXPECT_EQ(msu1_state()->play_frame, frame);
  EXPECT_EQ(msu1_state()->play_phase, phase);
}

// ---- firmware -----------------------------------------------------------------------

TEST_F(FloorBoards, TheCx4IsRefusedWithoutItsDataRomNamingWhereItLooked) {
  const BoardCase& c = board(Board::kCx4);
  const std::vector<uint8_t> rom = floor_test::read_rom(c.fixture);
  std::filesystem::create_directory(path("roms"));
  write_bytes(path("roms/game.sfc"), rom);
  write_bytes(path("roms/cx4.bin"), cx4_data_rom());     // another name
  write_bytes(path("cx4.rom"), std::vector<uint8_t>(100));  // another size: skipped
  testing::internal::CaptureStderr();
  FloorRun refused(rom, {}, FloorRunSetup{path("roms/game.sfc")});
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(refused.started);
  const char* why = recomp_rom_refusal();
  ASSERT_NE(why, nullptr);
  EXPECT_EQ(std::string(why), "this cartridge needs the Cx4 data ROM cx4.rom (3072 bytes), which was not found beside "
                              "the ROM (" + path("roms") + ") or in the working folder (" + dir_ + ")");
  // Beside the ROM, or in the working folder, it plays.
  for (const char* where : {"roms/cx4.rom", "cx4.rom"}) {
    std::filesystem::remove(path("roms/cx4.rom"));
    write_bytes(path(where), cx4_data_rom());
    FloorRun run(rom, {}, FloorRunSetup{path("roms/game.sfc")});
    EXPECT_TRUE(run.started) << where;
  }
}

TEST_F(FloorBoards, TheDsp1RunsItsFirmwareWhenOneIsFoundAndTheSwitchPicksThePath) {
  const BoardCase& c = board(Board::kDsp1LoRom);
  const std::vector<uint8_t> rom = floor_test::read_rom(c.fixture);
  std::filesystem::create_directory(path("roms"));
  write_bytes(path("roms/game.sfc"), rom);
  const std::vector<uint8_t> firmware(DSP1_FIRMWARE_BYTES, 0);  // a program of no-ops: it only has to run
  struct Case {
    const char* name;
    const char* file;  // firmware written here (relative), or null
    const char* impl;  // CORVELQUIN_DSP1_IMPL, or null
    const char* rom;   // CORVELQUIN_DSP1_ROM, or null
    bool plays;
    uint32_t hle;
  };
  const Case cases[] = {
      {"no firmware", nullptr, nullptr, nullptr, true, 1},
      {"dsp1b.rom beside the ROM", "roms/dsp1b.rom", nullptr, nullptr, true, 0},
      {"dsp1.rom in the working folder", "dsp1.rom", nullptr, nullptr, true, 0},
      {"HLE asked for despite the firmware", "roms/dsp1b.rom", "hle", nullptr, true, 1},
      {"LLE without firmware", nullptr, "LLE", nullptr, false, 0},
      {"a firmware named by the switch", "elsewhere.bin", nullptr, "elsewhere.bin", true, 0},
      {"LLE with a missing named firmware", nullptr, "LLE", "missing.bin", false, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    for (const char* f : {"roms/dsp1b.rom", "dsp1.rom", "elsewhere.bin"}) std::filesystem::remove(path(f));
    if (k.file) write_bytes(path(k.file), firmware);
    if (k.impl) setenv(kFloorDsp1ImplSwitch, k.impl, 1);
    if (k.rom) setenv(kFloorDsp1RomSwitch, path(k.rom).c_str(), 1);
    testing::internal::CaptureStderr();
    {
      FloorRun run(rom, {}, FloorRunSetup{path("roms/game.sfc")});
      testing::internal::GetCapturedStderr();
      EXPECT_EQ(run.started, k.plays);
      if (run.started) {
        EXPECT_EQ(g_snes->cart->dsp1->hle, k.hle);
        run.run_to(2);
        if (!k.hle) {
          EXPECT_GT(g_snes->cart->dsp1->dsp_cycles, 0u);  // the firmware ran
        }
      } else {
        const char* why = recomp_rom_refusal();
        ASSERT_NE(why, nullptr);
        EXPECT_NE(std::string(why).find(k.rom ? "missing.bin" : "dsp1b.rom or dsp1.rom"), std::string::npos) << why;
      }
    }
    unsetenv(kFloorDsp1ImplSwitch);
    unsetenv(kFloorDsp1RomSwitch);
  }
}

TEST_F(FloorBoards, AStateOfTheOtherDsp1PathIsRefused) {
  const std::vector<uint8_t> rom = place(dir_, board(Board::kDsp1LoRom));
  std::vector<uint8_t> hle_image;
  {
    FloorRun run(rom, {}, FloorRunSetup{path("game.sfc")});
    ASSERT_TRUE(run.started);
    run.run_to(3);
    hle_image = state_image();
  }
  write_bytes(path("dsp1.rom"), std::vector<uint8_t>(DSP1_FIRMWARE_BYTES, 0));
  testing::internal::CaptureStderr();
  FloorRun run(rom, {}, FloorRunSetup{path("game.sfc")});
  ASSERT_TRUE(run.started);
  ASSERT_EQ(g_snes->cart->dsp1->hle, 0u);
  EXPECT_FALSE(savestate_load_memory(hle_image.data(), hle_image.size()));
  testing::internal::GetCapturedStderr();
  ASSERT_NE(recomp_state_refusal(), nullptr);
  EXPECT_EQ(std::string(recomp_state_refusal()), "it was saved without the DSP-1 firmware");
}

}  // namespace

}  // namespace floor_boards_test
