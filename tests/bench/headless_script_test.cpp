// Input scripts driving the demo ROM through the headless runner's engine:
// presses that move the player, a value wait, dumps, a state load that
// replays a run exactly, a console reset and a renderer toggle.
//
// Demo work RAM: $0100 player X (starts at 120, +1 per frame of Right),
// $0104 the frame count of its NMI.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "host/input/script.h"
#include "host/saves/savestate.h"
#include "tests/support/scratch_folder.h"
#include "tests/title/gameside/floor/floor_run.h"

namespace headless_script_test {

namespace {

using floor_test::FloorRun;

constexpr uint32_t kPlayerX = 0x100;
constexpr uint32_t kFrameCount = 0x104;

class HeadlessScript : public ScratchFolderTest {
 protected:
  void SetUp() override {
    ScratchFolderTest::SetUp();
    setenv("CORVELQUIN_DUMP_DIR", "dumps", 1);
  }
  void TearDown() override {
    unsetenv("CORVELQUIN_DUMP_DIR");
    ScratchFolderTest::TearDown();
  }

  // Runs `text` as the session's script to its end (at most `limit` frames);
  // returns the frames that ran and keeps what the script printed.
  uint32_t run_script(FloorRun* run, const std::string& text, uint32_t limit = 2000) {
    script_ = InputScript{};
    testing::internal::CaptureStderr();
    script_parse_text(&script_, text.data(), text.size(), "test.txt");
    run->session.script = &script_;
    const uint32_t ran = headless_session_run(&run->session, limit);
    run->session.script = nullptr;
    printed_ = testing::internal::GetCapturedStderr();
    return ran;
  }

  InputScript script_{};
  std::string printed_;
};

TEST_F(HeadlessScript, PressesMoveThePlayerAndAValueWaitSeesIt) {
  FloorRun run("demo.sfc");
  ASSERT_TRUE(run.started);
  const uint32_t ran = run_script(&run,
                                  "wait 10\n"
                                  "press right 40\n"
                                  "until16 0100 == A0 10   # 120 + 40\n"
                                  "dump walked\n"
                                  "press p1:left 8\n"
                                  "wait 2\n"
                                  "quit\n");
  EXPECT_TRUE(script_.finished);
  EXPECT_FALSE(script_.timed_out);
  // 10 waiting, 40 pressed, 1 moving on, 8 pressed, 1 moving on, 2 waiting.
  EXPECT_EQ(ran, 62u) << printed_;
  EXPECT_NE(printed_.find("until 00100 ok after 0 frames"), std::string::npos) << printed_;
  EXPECT_NE(printed_.find("script f=51 dump walked ok"), std::string::npos) << printed_;
  EXPECT_EQ(FloorRun::wram16(kPlayerX), 0xA0 - 8);

  const std::string wram = read_text(path("dumps/walked.wram.bin"));
  ASSERT_EQ(wram.size(), 131072u);
  EXPECT_EQ(uint8_t(wram[kPlayerX]), 0xA0) << "the dump holds the machine at its line";
  EXPECT_EQ(read_text(path("dumps/walked.fb.bmp")).size(), 54u + 768 * 224);
}

TEST_F(HeadlessScript, AStateLoadReplaysTheRunFromTheSavedFrame) {
  FloorRun run("demo.sfc");
  ASSERT_TRUE(run.started);
  run.run_to(60);
  savestate_make_folders();
  ASSERT_TRUE(savestate_slot_action(SLOT_ACTION_SAVE, 1));  // the hotkeys' and the scripts' slot 2

  // From the saved frame: two frames without buttons, then the walk. A
  // loadstate takes the same two frames (its own and the one moving on).
  run_script(&run, "wait 2\npress right 20\nwait 5\ndump direct\nquit\n");
  ASSERT_TRUE(script_.finished) << printed_;
  const uint16_t walked_to = FloorRun::wram16(kPlayerX);
  EXPECT_EQ(walked_to, 120 + 20);

  run_script(&run,
             "press left 30\n"
             "wait 45\n"
             "loadstate 2\n"
             "press right 20\n"
             "wait 5\n"
             "dump replayed\n"
             "quit\n");
  ASSERT_TRUE(script_.finished) << printed_;
  EXPECT_EQ(printed_.find("loadstate 2 failed"), std::string::npos) << printed_;
  EXPECT_EQ(FloorRun::wram16(kPlayerX), walked_to);
  EXPECT_EQ(read_text(path("dumps/replayed.wram.bin")), read_text(path("dumps/direct.wram.bin")));
  EXPECT_EQ(read_text(path("dumps/replayed.fb.bgrx")), read_text(path("dumps/direct.fb.bgrx")));
  EXPECT_EQ(read_text(path("dumps/replayed.vram.bin")), read_text(path("dumps/direct.vram.bin")));

  run_script(&run, "loadstate 9\nquit\n");
  EXPECT_NE(printed_.find("loadstate 9 failed"), std::string::npos) << "an empty slot is reported: " << printed_;
}

TEST_F(HeadlessScript, AResetStartsTheGameOver) {
  FloorRun run("demo.sfc");
  ASSERT_TRUE(run.started);
  run.run_to(100);
  const uint16_t frames_before = FloorRun::wram16(kFrameCount);
  run_script(&run, "press right 30\nreset\nuntil16 0100 == 78 600  # the player back at the start\nquit\n");
  ASSERT_TRUE(script_.finished);
  EXPECT_FALSE(script_.timed_out) << printed_;
  EXPECT_LT(FloorRun::wram16(kFrameCount), frames_before) << "the game's own frame count started over";
}

TEST_F(HeadlessScript, TheRendererToggleReachesThePpu) {
  FloorRun run("demo.sfc");
  ASSERT_TRUE(run.started);
  run.use_renderer(PPU_RENDER_LAYERED);
  run_script(&run, "renderer toggle\npress a\nquit\n");
  EXPECT_NE(printed_.find("renderer=reference"), std::string::npos) << printed_;
  EXPECT_EQ(run.session.render_flags & PPU_RENDER_LAYERED, 0u);
  EXPECT_EQ(g_ppu->render_flags & PPU_RENDER_LAYERED, 0u);
  run_script(&run, "renderer toggle\npress a\nquit\n");
  EXPECT_NE(printed_.find("renderer=new"), std::string::npos) << printed_;
  EXPECT_EQ(run.session.render_flags & PPU_RENDER_LAYERED, PPU_RENDER_LAYERED);
}

}  // namespace

}  // namespace headless_script_test
