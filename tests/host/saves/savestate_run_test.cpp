// Save states of a running game: the demo program, driven by the interpreter
// core over the console bus, saved to a slot, run on, loaded and run again
// must give the same frames; states of the older versions load; a sweep of
// truncated and bit-flipped copies of a real state file either loads or
// leaves the game exactly as it was; a game side that refuses its block gets
// the machine back; snapshot loads keep the audio going, and a state file's
// load drops the sound that waited unplayed at the save.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <cstring>
#include <string>
#include <vector>

#include "core/apu/apu.h"
#include "core/apu/dsp.h"
#include "core/ppu/render.h"
#include "host/audio/audio_output.h"
#include "host/audio/mixer.h"
#include "host/saves/savestate.h"
#include "tests/core/snes_state_tools.h"
#include "tests/host/saves/savestate_rig.h"
#include "tests/support/runtime/runtime_console.h"

namespace savestate_run_test {

namespace {

using namespace savestate_rig;
using snes_state_rig::Rig;

constexpr uint64_t kFrame = MASTER_CYCLES_PER_FRAME;
constexpr uint16_t kPadRight = 1u << 7;

const std::vector<uint8_t>& demo_rom() {
  static const std::vector<uint8_t> rom = snes_state_rig::read_rom(FW_ROM_DIR "/demo.sfc");
  return rom;
}

// What a run ends in: the console's blocks, the owner's bytes and the picture.
struct Outcome {
  std::vector<uint8_t> console;
  uint64_t master_cycles;
  uint8_t waiting;
  std::vector<uint32_t> picture;
};

// The S-DSP's ring is played out first, as a sound device does: its read
// counter is the host's, and a state file's load drops what waited at the
// save, so the runs agree on it only once the ring is drained.
Outcome outcome_of(Rig& r) {
  Dsp* dsp = r.snes().apu->dsp;
  dsp_ring_consume(dsp, dsp_ring_available(dsp));
  Outcome o{r.save().image, r.snes().master_cycles, r.cpu.waiting, std::vector<uint32_t>(256 * 224)};
  Ppu* ppu = r.snes().ppu;
  ppu_set_output(ppu, o.picture.data(), 256 * 4, PPU_RENDER_LAYERED);
  for (int line = 0; line <= 224; ++line) ppu_render_line(ppu, line);
  ppu_set_output(ppu, nullptr, 0, 0);
  return o;
}

void expect_same(const Outcome& a, const Outcome& b) {
  EXPECT_EQ(first_difference(a.console, b.console), "");
  EXPECT_EQ(a.master_cycles, b.master_cycles);
  EXPECT_EQ(a.waiting, b.waiting);
  EXPECT_TRUE(a.picture == b.picture) << "the frames differ";
}

// Saves as a game side would: the register record is brought up to date
// first, and the save leaves emulation mode in the core as in the record.
bool save_slot(Rig& r, int slot) {
  r.sync_regs_from_cpu();
  const bool ok = savestate_slot_action(SLOT_ACTION_SAVE, slot);
  r.sync_cpu_from_regs();
  return ok;
}

// The machine as an image, taken the same way.
std::vector<uint8_t> live_image(Rig& r) {
  r.sync_regs_from_cpu();
  std::vector<uint8_t> image = machine_image();
  r.sync_cpu_from_regs();
  return image;
}

// The demo with Right held, attached to the game side and run to `at`.
std::unique_ptr<Rig> demo_at(uint64_t at) {
  auto r = std::make_unique<Rig>(demo_rom());
  g_side.rig = r.get();
  r->snes().pad_word[0] = kPadRight;
  r->run_to(at);
  return r;
}

using SavestateRun = SavestateTest;

TEST_F(SavestateRun, SaveLoadContinueGivesTheSameFrames) {
  ASSERT_FALSE(demo_rom().empty());
  // In play, mid-frame and inside VBlank.
  for (const uint64_t at : {8 * kFrame + 200001, 9 * kFrame + 330003}) {
    SCOPED_TRACE(at);
    const std::unique_ptr<Rig> rig = demo_at(at);
    Rig& a = *rig;
    ASSERT_TRUE(save_slot(a, 0));
    const uint64_t saved_at = a.snes().master_cycles;
    a.run_for(3 * kFrame + 777);
    const Outcome first = outcome_of(a);

    // Back into the same console, from the slot file.
    ASSERT_TRUE(savestate_slot_action(SLOT_ACTION_LOAD, 0));
    EXPECT_EQ(a.snes().master_cycles, saved_at) << "the console clock comes from the game side's block";
    a.run_to(first.master_cycles);
    expect_same(first, outcome_of(a));

    // Into a console that never ran.
    Rig b(demo_rom());
    g_side.rig = &b;
    b.snes().pad_word[0] = kPadRight;
    ASSERT_TRUE(savestate_slot_action(SLOT_ACTION_LOAD, 0));
    b.run_to(first.master_cycles);
    expect_same(first, outcome_of(b));
  }
}

// ---- Older versions --------------------------------------------------------

struct VersionCase {
  const char* what;
  uint32_t version;
  bool old_dma;     // the 216-byte DMA block, recognised by the PPU tag behind it
  bool old_timing;  // the 40-byte timing block
  bool pad, ports, nmi;  // blocks 11-13
};

const VersionCase kVersions[] = {
    {"version 6", 6, false, false, false, false, false},
    {"version 6, short DMA and timing blocks", 6, true, true, false, false, false},
    {"version 7", 7, false, false, true, false, false},
    {"version 7, short DMA and timing blocks", 7, true, true, true, false, false},
    {"version 8, short DMA block", 8, true, false, true, true, false},
    {"version 9", 9, false, false, true, true, false},
    {"version 10", 10, false, false, true, true, true},
};

void append(std::vector<uint8_t>* out, const std::vector<uint8_t>& from, uint64_t at, uint64_t n) {
  out->insert(out->end(), from.begin() + long(at), from.begin() + long(at + n));
}

// A state file of an older version made from a current image of the console
// (its PPU block without the latch tail, as every older build wrote it).
std::vector<uint8_t> older_image(Snes* s, const std::vector<uint8_t>& current, const VersionCase& c,
                                 const std::vector<uint8_t>& game_block) {
  const uint64_t dma = snes_state_offset_of(s, &s->dma->channels[0].b_address, 1);
  const uint64_t ppu = snes_state_offset_of(s, &s->ppu->regs, sizeof s->ppu->regs) - 8;
  const uint64_t timing = snes_state_offset_of(s, &s->hpos, 2);
  const uint64_t wram = snes_state_offset_of(s, s->wram, 128 * 1024);
  const uint64_t pad = snes_state_offset_of(s, &s->pad_latch, 1);
  const uint64_t ports = pad + 7, nmi = ports + 58;
  std::vector<uint8_t> image = {'S', 'L', 'T', 'R', uint8_t(c.version), 0, 0, 0};
  append(&image, current, 0, dma);
  if (c.old_dma) {
    append(&image, current, dma, 208);      // the channels
    append(&image, current, dma + 210, 5);  // countdown and active flag
    image.insert(image.end(), 3, 0);
  } else {
    append(&image, current, dma, ppu - dma);
  }
  const std::vector<uint8_t> old_ppu = snes_state_old_ppu_block(&current[ppu]);
  image.insert(image.end(), old_ppu.begin(), old_ppu.end());
  const uint64_t cart = ppu + 8 + PPU_STATE_PAYLOAD_LATCHES;
  if (c.old_timing) {
    append(&image, current, cart, timing - cart);
    append(&image, current, timing, 26);
    const uint8_t tail[14] = {s->in_vblank, s->auto_joypad_enable, uint8_t(s->auto_joypad_busy),
                              uint8_t(s->auto_joypad_busy >> 8), 0, 0, uint8_t(s->rdmpy), uint8_t(s->rdmpy >> 8),
                              uint8_t(s->wrdiv), uint8_t(s->wrdiv >> 8), uint8_t(s->rddiv), uint8_t(s->rddiv >> 8),
                              0, 0};
    image.insert(image.end(), tail, tail + sizeof tail);
    append(&image, current, wram, pad - wram);
  } else {
    append(&image, current, cart, pad - cart);
  }
  if (c.pad) append(&image, current, pad, 7);
  if (c.ports) append(&image, current, ports, 58);
  if (c.nmi) append(&image, current, nmi, 1);
  image.insert(image.end(), game_block.begin(), game_block.end());
  return image;
}

TEST_F(SavestateRun, EachOlderVersionTheReadersAcceptLoads) {
  const std::unique_ptr<Rig> rig = demo_at(9 * kFrame + 1234);
  Rig& a = *rig;
  const std::vector<uint8_t> full = live_image(a);
  const std::vector<uint8_t> current = a.save().image;  // the console's blocks alone
  ASSERT_EQ(full.size(), 8 + current.size() + 20);
  const std::vector<uint8_t> game_block(full.end() - 20, full.end());
  const std::vector<uint8_t> wram(a.tc->wram);
  const std::vector<uint16_t> vram(a.snes().ppu->vram, a.snes().ppu->vram + 0x8000);
  const CpuRegs regs = a.tc->regs;
  const uint64_t saved_at = a.snes().master_cycles;
  a.snes().nmi_flag = 1;
  const std::vector<uint8_t> with_nmi_flag = a.save().image;
  for (const VersionCase& c : kVersions) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> image = older_image(&a.snes(), with_nmi_flag, c, game_block);
    Rig b(demo_rom());
    g_side.rig = &b;
    b.run_to(2 * kFrame);
    ASSERT_TRUE(savestate_load_memory(image.data(), image.size()));
    EXPECT_EQ(g_side.read_version, int(c.version));
    EXPECT_EQ(g_side.post_load_version, int(c.version));
    EXPECT_EQ(snes_state_version(), c.version) << "the layout stays chosen until the next walk";
    EXPECT_EQ(b.snes().master_cycles, saved_at);
    EXPECT_TRUE(b.tc->wram == wram);
    EXPECT_TRUE(std::equal(vram.begin(), vram.end(), b.snes().ppu->vram));
    EXPECT_EQ(std::memcmp(&b.tc->regs, &regs, sizeof regs), 0);
    EXPECT_EQ(b.snes().nmi_flag, c.nmi ? 1 : 0);
    EXPECT_EQ(snes_state_out_of_range(&b.snes()), nullptr);
    b.run_for(kFrame);  // and the game goes on
    EXPECT_EQ(snes_state_out_of_range(&b.snes()), nullptr);
    g_side.rig = &a;
  }
  // The title's minimum keeps the older ones out.
  g_side.info.min_state_version = 8;
  for (const VersionCase& c : kVersions) {
    const std::vector<uint8_t> image = older_image(&a.snes(), with_nmi_flag, c, game_block);
    EXPECT_EQ(savestate_load_memory(image.data(), image.size()), c.version >= 8) << c.what;
  }
}

// ---- Corrupt files -----------------------------------------------------------

// File offsets worth cutting or changing at: where blocks and fields begin.
std::vector<uint64_t> landmarks(Snes* s) {
  struct Field {
    const void* at;
    uint64_t length;
  } fields[] = {
      {s->cpu_regs, sizeof(CpuRegs)},
      {s->apu->ram, sizeof s->apu->ram},
      {&s->dma->channels[0].b_address, 1},
      {&s->ppu->regs, sizeof s->ppu->regs},
      {&s->hpos, 2},
      {s->wram, 128 * 1024},
      {&s->wram_port, 4},
      {&s->pad_latch, 1},
      {&s->nmi_flag, 1},
  };
  std::vector<uint64_t> out;
  for (const Field& f : fields) {
    const uint64_t at = snes_state_offset_of(s, f.at, f.length);
    EXPECT_NE(at, UINT64_MAX);
    out.push_back(8 + at);
  }
  out.push_back(out[3] - 8);  // the PPU block's tag
  return out;
}

TEST_F(SavestateRun, TruncatedAndBitFlippedStateFilesLoadOrChangeNothing) {
  const std::unique_ptr<Rig> rig = demo_at(9 * kFrame + 4321);
  Rig& a = *rig;
  ASSERT_TRUE(save_slot(a, 1));
  char path[SAVESTATE_PATH_MAX];
  savestate_slot_path(1, path, sizeof path);
  const std::vector<uint8_t> file = read_file(path);
  a.run_for(kFrame + 99);  // the live game moves on from the file
  const std::vector<uint8_t> live = live_image(a);
  const uint64_t live_clock = a.snes().master_cycles;
  const uint64_t size = file.size();

  std::vector<uint64_t> cuts = {0, 1, 4, 7, 8, 9, size - 1, size - 19, size - 20, size - 21};
  for (uint64_t at : landmarks(&a.snes()))
    for (int64_t d : {-9, -8, -1, 0, 1, 7, 8})
      if (at + d > 0 && at + d < size) cuts.push_back(uint64_t(int64_t(at) + d));
  for (uint64_t at = 13; at < size; at += 4099) cuts.push_back(at);

  struct Flip {
    uint64_t at;
    uint8_t mask;
  };
  std::vector<Flip> flips;
  for (uint64_t at = 0; at < 8; ++at) flips.push_back({at, uint8_t(1u << at)});
  for (uint64_t at : landmarks(&a.snes()))
    for (uint64_t d = 0; d < 8 && at + d < size; ++d) flips.push_back({at + d, 0x80});
  for (uint64_t at = size - 20; at < size; ++at) flips.push_back({at, 0x04});
  for (uint64_t at = 3; at < size; at += 997) flips.push_back({at, uint8_t(1u << (at % 8))});

  int loaded = 0, refused = 0;
  auto check = [&](const std::vector<uint8_t>& image, const std::string& what) {
    SCOPED_TRACE(what);
    const uint64_t generation = recomp_state_generation();
    const int post_loads = g_side.post_loads;
    if (savestate_load_memory(image.data(), image.size())) {
      ++loaded;
      EXPECT_EQ(snes_state_out_of_range(&a.snes()), nullptr);
      EXPECT_EQ(recomp_state_generation(), generation + 1);
      ASSERT_TRUE(savestate_load_memory(live.data(), live.size()));  // back to the live game
      return;
    }
    ++refused;
    EXPECT_EQ(recomp_state_generation(), generation);
    EXPECT_EQ(g_side.post_loads, post_loads);
    EXPECT_EQ(a.snes().master_cycles, live_clock);
    EXPECT_EQ(snes_state_version(), SAVESTATE_VERSION);
    ASSERT_EQ(first_difference(live_image(a), live), "") << "a refused load changed the game";
  };
  for (uint64_t cut : cuts)
    check(std::vector<uint8_t>(file.begin(), file.begin() + long(cut)), "cut to " + std::to_string(cut));
  for (const Flip& f : flips) {
    std::vector<uint8_t> image = file;
    image[f.at] ^= f.mask;
    check(image, "flip at " + std::to_string(f.at));
  }
  EXPECT_GT(loaded, 100) << "flips in memory contents load";
  EXPECT_GT(refused, 40);
}

TEST_F(SavestateRun, AGameBlockTheGameRefusesPutsTheMachineBack) {
  const std::unique_ptr<Rig> rig = demo_at(9 * kFrame);
  Rig& a = *rig;
  const std::vector<uint8_t> image = live_image(a);
  a.run_for(kFrame / 3);
  g_side.counter = 77;
  const std::vector<uint8_t> live = live_image(a);
  // Live values outside the blocks a load may touch.
  a.tc->regs.flag_e = 1;
  a.tc->dma.hdma_pending = 0x21;
  const int32_t vram_writes = a.snes().ppu->vram_write_count;
  const uint64_t generation = recomp_state_generation();
  const uint64_t clock = a.snes().master_cycles;

  g_side.fail_reads = 1;
  EXPECT_FALSE(savestate_load_memory(image.data(), image.size()));
  EXPECT_EQ(g_side.reads, 2) << "the failed block, then the live block put back";
  EXPECT_EQ(g_side.post_loads, 0);
  EXPECT_EQ(recomp_state_generation(), generation);
  EXPECT_EQ(a.snes().master_cycles, clock);
  EXPECT_EQ(a.tc->regs.flag_e, 1);
  EXPECT_EQ(a.tc->dma.hdma_pending, 0x21);
  EXPECT_EQ(a.snes().ppu->vram_write_count, vram_writes);
  a.tc->regs.flag_e = 0;
  EXPECT_EQ(g_side.counter, 77u);
  EXPECT_EQ(first_difference(live_image(a), live), "");
}

// ---- Audio across a load -----------------------------------------------------

// The S-DSP's output ring across a load: a snapshot load (run-ahead) keeps
// the live ring and the host's voices; a rewind image brings its own ring;
// a state file's unplayed frames (the host's backlog at the save: sound
// from before the saved instant) are dropped, so what plays first after the
// load is the state's own sound. Both of these prime the output again.
TEST_F(SavestateRun, ALoadKeepsTakesOrDropsTheOutputRing) {
  auto console = make_runtime_test_console();
  Dsp* dsp = console->dsp.get();
  // The image's ring: 2,200 frames waiting at the save.
  for (uint32_t i = 0; i < DSP_RING_FRAMES; ++i) dsp->ring[i] = DspFrame{int16_t(7 * i), int16_t(-7 * int(i))};
  dsp->ring_write = 9000;
  dsp->ring_read = 6800;
  DspRingSnapshot saved;
  dsp_ring_capture(dsp, &saved);
  const std::vector<uint8_t> image = machine_image();
  const std::string file = dir.path + "/state.sav";
  ASSERT_TRUE(savestate_save_file(file.c_str()));

  static const int16_t sample[4] = {1, 2, 3, 4};
  ASSERT_TRUE(mixer_set_sample(1, sample, 2, 32000, 2));
  const MixerPlay play{1, 0, 100, 1024, true, 0, 2};
  enum Kind { kSnapshot, kRewind, kFile };
  for (const Kind kind : {kSnapshot, kRewind, kFile}) {
    SCOPED_TRACE(kind == kSnapshot ? "snapshot" : kind == kRewind ? "rewind image" : "state file");
    for (uint32_t i = 0; i < DSP_RING_FRAMES; ++i) dsp->ring[i] = DspFrame{int16_t(i), int16_t(-int(i))};
    dsp->ring_write = 3000;
    dsp->ring_read = 1000;
    DspRingSnapshot live;
    dsp_ring_capture(dsp, &live);
    const uint32_t voice = mixer_play(&play);
    ASSERT_NE(voice, 0u);
    audio_resampler_state()->priming = false;

    savestate_set_preserve_audio(kind == kSnapshot);
    if (kind == kFile)
      ASSERT_TRUE(savestate_load_file(file.c_str()));
    else
      ASSERT_TRUE(savestate_load_memory(image.data(), image.size()));
    DspRingSnapshot after;
    dsp_ring_capture(dsp, &after);
    switch (kind) {
      case kSnapshot: EXPECT_EQ(std::memcmp(&live, &after, sizeof live), 0); break;
      case kRewind: EXPECT_EQ(std::memcmp(&saved, &after, sizeof saved), 0); break;
      case kFile:
        EXPECT_EQ(after.ring_write, 9000u);
        EXPECT_EQ(after.ring_read, 9000u) << "nothing waits to be played";
        break;
    }
    EXPECT_EQ(mixer_playing(voice), kind == kSnapshot);
    EXPECT_EQ(audio_resampler_state()->priming, kind != kSnapshot) << "a plain load primes the output again";
    mixer_stop_all();
  }
  savestate_set_preserve_audio(false);
  mixer_clear_sample(1);
}

}  // namespace

}  // namespace savestate_run_test
