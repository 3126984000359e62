// Save-state tests: a fake game side with every state hook, whose block
// carries what an owner keeps beside the console blocks (the guest clock and
// the interpreter core's pending-interrupt bytes) plus a progress counter of
// its own, and a fixture that works in a scratch folder with that game side
// installed.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/save_stream.h"
#include "core/snes.h"
#include "host/saves/savestate.h"
#include "host/video/osd.h"
#include "runtime/frame_driver.h"
#include "runtime/game_side.h"
#include "tests/core/snes_state_rig.h"
#include "tests/host/crash/report_check.h"

namespace savestate_rig {

constexpr uint32_t kBlockMagic = 0x454B4146;  // "FAKE"

// The game side's block as it lies in an image.
struct SideBlock {
  uint32_t magic;
  uint64_t master_clock;
  uint8_t irq_wanted, nmi_wanted, waiting, stopped;
  uint32_t counter;
};

struct FakeSide {
  GameInfo info{};
  snes_state_rig::Rig* rig = nullptr;  // the interpreter core whose bytes travel in the block
  uint32_t counter = 0;                // the game side's own progress
  bool gate = true;
  const char* guard = nullptr;  // guard id; null: unguarded images
  bool validate_result = true;
  bool write_block = true;      // false: the game side adds nothing to an image
  int fail_reads = 0;           // the reader refuses this many blocks, whatever they hold
  int gates = 0, validates = 0, reads = 0, post_loads = 0;
  int read_version = -1, post_load_version = -1;
};
inline FakeSide g_side;

inline void side_write(SaveStream* s) {
  if (!g_side.write_block) return;
  SideBlock b{kBlockMagic, g_snes ? g_snes->master_cycles : 0, 0, 0, 0, 0, g_side.counter};
  if (snes_state_rig::Rig* r = g_side.rig) {
    b.irq_wanted = r->cpu.irq_wanted;
    b.nmi_wanted = r->cpu.nmi_wanted;
    b.waiting = r->cpu.waiting;
    b.stopped = r->cpu.stopped;
  }
  stream_field(s, &b.magic);
  stream_field(s, &b.master_clock);
  stream_bytes(s, &b.irq_wanted, 4);
  stream_field(s, &b.counter);
}

// Reads the block whole before it changes anything, as a careful game side does.
inline void side_read(SaveStream* s, int version) {
  ++g_side.reads;
  g_side.read_version = version;
  SideBlock b{};
  stream_field(s, &b.magic);
  stream_field(s, &b.master_clock);
  stream_bytes(s, &b.irq_wanted, 4);
  stream_field(s, &b.counter);
  const bool refuse = g_side.fail_reads > 0;
  if (refuse) --g_side.fail_reads;
  if (s->failed || b.magic != kBlockMagic || refuse) {
    s->failed = 1;
    return;
  }
  g_cpu_state.master_clock = b.master_clock;
  g_side.counter = b.counter;
  if (snes_state_rig::Rig* r = g_side.rig) {
    r->cpu.irq_wanted = b.irq_wanted;
    r->cpu.nmi_wanted = b.nmi_wanted;
    r->cpu.waiting = b.waiting;
    r->cpu.stopped = b.stopped;
  }
}

inline void side_post_load(int version) {
  ++g_side.post_loads;
  g_side.post_load_version = version;
  if (g_side.rig) g_side.rig->sync_cpu_from_regs();
}

inline bool side_gate(void) {
  ++g_side.gates;
  return g_side.gate;
}
inline const char* side_guard(void) { return g_side.guard; }
inline bool side_validate(const void*, size_t) {
  ++g_side.validates;
  return g_side.validate_result;
}
inline void side_frame(void) {}

// A scratch working folder with the fake game side installed.
struct SavestateTest : testing::Test {
  report_check::TempWorkDir dir;

  void SetUp() override {
    ASSERT_FALSE(dir.path.empty());
    g_side = FakeSide{};
    GameInfo& i = g_side.info;
    i.name = "fake";
    i.frame_entry = side_frame;
    i.state_write = side_write;
    i.state_read = side_read;
    i.state_post_load = side_post_load;
    i.state_gate = side_gate;
    i.guard_id = side_guard;
    i.state_validate = side_validate;
    recomp_install_game_info(&i);
    g_cpu_state = CpuState{};
    g_cpu_state.wram = WRAM;
    osd_reset();
    savestate_set_folder(nullptr);
    savestate_set_rom_identity(nullptr);
  }
  void TearDown() override {
    savestate_set_folder(nullptr);
    savestate_set_rom_identity(nullptr);
    recomp_install_game_info(nullptr);
    savestate_set_preserve_audio(false);
    snes_set_state_version(SAVESTATE_VERSION);
    osd_reset();
    g_side = FakeSide{};
  }
};

// The machine's state as an image (console blocks and the game side's
// block); empty when it cannot be built.
inline std::vector<uint8_t> machine_image(void) {
  std::vector<uint8_t> image(savestate_build_image(nullptr, 0));
  if (image.empty() || savestate_build_image(image.data(), image.size()) != image.size()) image.clear();
  return image;
}

inline std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(f);
}

// "" when equal, else where the first difference lies.
inline std::string first_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size()) return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return "byte " + std::to_string(i);
  return "";
}

}  // namespace savestate_rig
