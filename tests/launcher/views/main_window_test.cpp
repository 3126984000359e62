// The footer's answer to "why can't I press PLAY?", rule by rule, over
// models built from a config as the launcher builds them.
#include "launcher/views/frame/main_window.h"

#include <gtest/gtest.h>

#include <string>

#include "launcher/content/content_selection.h"
#include "tests/launcher/model_fixture.h"

namespace {

class PlayBlocker : public LauncherFolderTest {
 protected:
  int blocker(LauncherModel* m) { return hux_view_play_blocker(m, text_, sizeof text_); }
  char text_[320];
};

TEST_F(PlayBlocker, TheFirstRuleThatHoldsSaysWhy) {
  TestModel none = build();
  EXPECT_EQ(blocker(none.get()), 3);
  EXPECT_STREQ(text_, "Select a valid ROM first");

  write_text(path("game.sfc"), std::string(65536, '\0'));
  TestModel ready = build(path("game.sfc").c_str());
  EXPECT_EQ(blocker(ready.get()), 0);
  EXPECT_STREQ(text_, "");
  ready->job_running = 1;
  EXPECT_EQ(blocker(ready.get()), 5);
  EXPECT_STREQ(text_, "Wait for the current setup job to finish");

  // A host that expects one dump: another file shows its status and message.
  config_.expected_crc32 = 0x12345678;
  config_.has_expected_crc32 = 1;
  TestModel wrong = build(path("game.sfc").c_str());
  ASSERT_NE(wrong->content_message[0], '\0');
  EXPECT_EQ(blocker(wrong.get()), 6);
  char status[64];
  hux_model_content_status_text(wrong.get(), status, sizeof status);
  EXPECT_STREQ(text_, status);

  EXPECT_EQ(hux_view_play_blocker(nullptr, text_, sizeof text_), 0);
  EXPECT_EQ(hux_view_play_blocker(wrong.get(), nullptr, 0), 0);
}

// Over a paused game the button resumes it, unless another ROM is chosen:
// then the program restarts on that one, and the button says so.
TEST_F(PlayBlocker, OverAPausedGameAnotherRomRestartsInsteadOfResuming) {
  write_text(path("game.sfc"), std::string(65536, '\0'));
  write_text(path("other.sfc"), std::string(65536, '\1'));
  TestModel fresh = build(path("game.sfc").c_str());
  EXPECT_STREQ(hux_view_play_label(fresh.get()), "PLAY");
  config_.over_paused_game = 1;
  TestModel paused = build(path("game.sfc").c_str());
  EXPECT_STREQ(hux_view_play_label(paused.get()), "RESUME");
  hux_model_select_content(paused.get(), path("other.sfc").c_str());
  EXPECT_STREQ(hux_view_play_label(paused.get()), "RESTART");
  hux_model_select_content(paused.get(), path("game.sfc").c_str());
  EXPECT_STREQ(hux_view_play_label(paused.get()), "RESUME");
}

}  // namespace
