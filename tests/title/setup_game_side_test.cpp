// The setup build: its SnesInit ends the run with the setup-build message.
#include <gtest/gtest.h>

#include "runtime/game_side.h"

namespace setup_game_side_test {

namespace {

TEST(SetupGameSide, ExportsInstall) {
  const GameSideExports* e = game_side_exports();
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(recomp_install_game_side(e));
  EXPECT_STREQ(e->game_info->name, "fablewick");
  EXPECT_STREQ(e->game_info->state_prefix, "save");
  EXPECT_NE(e->game_info->frame_render, nullptr);
  EXPECT_NE(e->game_info->frame_state_reset, nullptr);
  EXPECT_EQ(e->game_info->state_write, nullptr);
  EXPECT_EQ(e->dispatch_count, 0u);
}

TEST(SetupGameSideDeathTest, SnesInitEndsTheRunSayingWhatToDo) {
  const uint8_t rom[16] = {};
  // What to do, and no fatal error (which would keep a crash report).
  EXPECT_EXIT(game_side_exports()->snes_init(rom, sizeof rom), testing::ExitedWithCode(1),
              "This is a setup build: it has no game code of its own and cannot play a ROM\\.\n"
              "It builds the playable game from the game's project folder .*CORVELQUIN_PROJECT_ROOT.*"
              "\"Generate & rebuild\".*scripts/sample-project");
}

}  // namespace

}  // namespace setup_game_side_test
