// Save, run, load, run again: the demo program, driven by the interpreter
// core over the console bus, must end both runs in the same console state,
// whether the state goes back into the console that saved it (run-ahead,
// rewind) or into a freshly reset one (a state file at start-up).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/core/snes_state_rig.h"

namespace snes_state_run_test {

namespace {

using namespace snes_state_rig;

constexpr uint64_t kFrame = MASTER_CYCLES_PER_FRAME;
constexpr uint32_t kFrameCount = 0x0104;  // demo RAM: frames counted by its NMI
constexpr uint32_t kPlayerX = 0x0100;     // demo RAM: player position, moved by the pad

const std::vector<uint8_t>& demo_rom() {
  static const std::vector<uint8_t> rom = read_rom(FW_ROM_DIR "/demo.sfc");
  return rom;
}

uint16_t wram16(Snes& s, uint32_t at) { return uint16_t(s.wram[at] | s.wram[at + 1] << 8); }

// "" when equal, else where the first difference lies.
std::string first_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size()) return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) {
      char text[96];
      std::snprintf(text, sizeof text, "byte %zu: %02X vs %02X", i, a[i], b[i]);
      return text;
    }
  return "";
}

struct SavePoint {
  const char* what;
  uint64_t at;   // master cycles from power-on
  bool in_play;  // the set-up (VMAIN, VRAM uploads) is over
};

// Points spread over the program's life: set-up, the APU upload handshake
// (the CPU polls ports the APU answers), mid-frame with the tune playing, and
// inside VBlank while the NMI handler runs or the main loop waits in WAI.
const SavePoint kSavePoints[] = {
    {"set-up", kFrame / 2 + 1, false},
    {"upload handshake", 4 * kFrame + 123457, false},
    {"visible line", 8 * kFrame + 200001, true},
    {"vblank", 9 * kFrame + 330003, true},
};

constexpr uint64_t kRun = 3 * kFrame + 777;

TEST(SnesStateRun, SaveRunLoadRunEndsInTheSameConsoleState) {
  ASSERT_FALSE(demo_rom().empty());
  for (const SavePoint& point : kSavePoints) {
    SCOPED_TRACE(point.what);
    Rig a(demo_rom());
    a.snes().pad_word[0] = 1u << 7;  // Right held: the player walks
    a.run_to(point.at);
    const SavedState start = a.save();
    a.run_for(kRun);
    const SavedState first = a.save();
    ASSERT_NE(first_difference(start.image, first.image), "") << "the run changed nothing";

    // Back into the same console.
    a.load(start);
    a.run_to(start.owner.master_cycles + kRun);
    const SavedState again = a.save();
    EXPECT_EQ(first_difference(first.image, again.image), "");
    EXPECT_EQ(again.owner.master_cycles, first.owner.master_cycles);
    EXPECT_EQ(a.cpu.waiting, first.owner.waiting);

    // Into a console that never ran. The PPU's port latches (VRAM address,
    // VMAIN, CGRAM address) are not in the state, so this holds only once the
    // program is past the set-up that wrote them for its uploads.
    if (!point.in_play) continue;
    Rig b(demo_rom());
    b.snes().pad_word[0] = 1u << 7;
    b.load(start);
    b.run_to(start.owner.master_cycles + kRun);
    const SavedState fresh = b.save();
    EXPECT_EQ(first_difference(first.image, fresh.image), "");
  }
}

TEST(SnesStateRun, TheDemoRunsOnAfterALoad) {
  // A state from the middle of play keeps the game's own progress: frames go
  // on counting from where the state was, and the held pad moves the player.
  Rig a(demo_rom());
  a.snes().pad_word[0] = 1u << 7;
  a.run_to(10 * kFrame);
  const SavedState start = a.save();
  const uint16_t frames = wram16(a.snes(), kFrameCount);
  const uint16_t x = wram16(a.snes(), kPlayerX);
  ASSERT_GT(frames, 0);

  Rig b(demo_rom());
  b.snes().pad_word[0] = 1u << 7;
  b.load(start);
  b.run_for(5 * kFrame);
  EXPECT_EQ(wram16(b.snes(), kFrameCount), frames + 5);
  EXPECT_EQ(wram16(b.snes(), kPlayerX), x + 5);
}

}  // namespace

}  // namespace snes_state_run_test
