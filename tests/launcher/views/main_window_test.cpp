// The footer's answer to "why can't I press PLAY?", rule by rule, over
// models built from a config as the launcher builds them; and the footer's
// layout at the widths a player gives the window, measured with the
// launcher's own fonts and style.
#include "launcher/views/frame/main_window.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <string>
#include <vector>

#include "launcher/content/content_selection.h"
#include "launcher/model/theme.h"
#include "launcher/views/common/pages.h"
#include "launcher/views/common/view_setup.h"
#include "launcher/views/common/widgets.h"
#include "tests/launcher/imgui_press.h"
#include "tests/launcher/model_fixture.h"

namespace main_window_test {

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

int g_update_check = 1;
int update_check_get(void) { return g_update_check; }
void update_check_set(int on) { g_update_check = on; }

// The main window over a paused game, with the title's update box beside
// "Skip launcher on boot", drawn headless with the launcher's fonts.
class FooterLayout : public LauncherFolderTest {
 protected:
  void SetUp() override {
    LauncherFolderTest::SetUp();
    context_ = ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    hux_theme_default(&theme_);
    hux_view_set_theme(&theme_);
    ::testing::internal::CaptureStderr();
    hux_view_build_font_atlas(&theme_, 1.0f, hux_view_font_paths());
    ::testing::internal::GetCapturedStderr();
    hux_view_apply_style(&theme_);
    write_text(path("game.sfc"), std::string(65536, '\0'));
    config_.over_paused_game = 1;
    config_.extra_setting_label = kUpdateLabel;
    config_.extra_setting_description = "Look for a newer release when the game starts.";
    config_.extra_setting_get_fn = update_check_get;
    config_.extra_setting_set_fn = update_check_set;
  }
  void TearDown() override {
    hux_view_free_gallery();
    hux_view_set_theme(nullptr);
    ImGui::DestroyContext(context_);
    LauncherFolderTest::TearDown();
  }
  void frame(LauncherModel* m, float width) {
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(width, kHeight);
    io.DeltaTime = 1.0f / 60;
    ImGui::NewFrame();
    hux_view_main_window(m, &theme_, width);
    ImGui::Render();
  }
  static float box_width(const char* label) {
    return ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x + ImGui::CalcTextSize(label).x;
  }

  static constexpr const char* kUpdateLabel = "Check for updates on start";
  static constexpr float kHeight = 600;
  ImGuiContext* context_ = nullptr;
  LauncherTheme theme_{};
};

// Every footer item whole inside the window and the footer, none over
// another, at any width from 480 units up; the boxes side by side where
// there is room, else one above the other (at 800 units), their labels
// whole down to 640 units (the buttons narrow first), then cut.
TEST_F(FooterLayout, NoItemCoversAnotherAtAnyWidth) {
  TestModel m = build(path("game.sfc").c_str());
  ASSERT_EQ(m->page, kPageDashboard);
  const char* const ids[] = {"###Skip launcher on boot", "###Check for updates on start", "QUIT GAME", "##play"};
  for (const float width : {1280.0f, 1100.0f, 1024.0f, 900.0f, 800.0f, 720.0f, 640.0f, 560.0f, 480.0f}) {
    SCOPED_TRACE(width);
    auto draw = [&] { frame(m.get(), width); };
    for (int i = 0; i < 3; ++i) draw();
    std::vector<ImRect> rects;
    for (const char* id : ids) rects.push_back(imgui_press::item_rect(draw, "footer", id));
    const ImVec2 pad = ImGui::GetStyle().WindowPadding;
    const float footer_top = kHeight - pad.y - kFooterHeight;
    for (size_t i = 0; i < rects.size(); ++i) {
      SCOPED_TRACE(ids[i]);
      EXPECT_GE(rects[i].Min.x, pad.x - 0.5f);
      EXPECT_LE(rects[i].Max.x, width - pad.x + 0.5f);
      EXPECT_GE(rects[i].Min.y, footer_top);
      EXPECT_LE(rects[i].Max.y, kHeight - pad.y + 0.5f);
      for (size_t j = i + 1; j < rects.size(); ++j) EXPECT_FALSE(rects[i].Overlaps(rects[j])) << "over " << ids[j];
    }
    const ImRect& skip = rects[0];
    const ImRect& update = rects[1];
    if (width >= 1024) {
      EXPECT_EQ(skip.Min.y, update.Min.y) << "side by side";
    }
    if (width <= 800) {
      EXPECT_GE(update.Min.y, skip.Max.y) << "one above the other";
    }
    const bool update_whole = update.GetWidth() >= box_width(kUpdateLabel) - 0.5f;
    const bool skip_whole = skip.GetWidth() >= box_width("Skip launcher on boot") - 0.5f;
    if (width >= 640) {
      EXPECT_TRUE(update_whole && skip_whole) << update.GetWidth() << " " << skip.GetWidth();
    }
    if (width <= 480) {
      EXPECT_FALSE(update_whole || skip_whole) << update.GetWidth() << " " << skip.GetWidth();
    }
    // The buttons keep room for their labels.
    EXPECT_GE(rects[2].GetWidth(), ImGui::CalcTextSize("QUIT GAME").x + 2 * ImGui::GetStyle().FramePadding.x);
    EXPECT_GE(rects[3].GetWidth(), ImGui::CalcTextSize("RESUME").x + 2 * ImGui::GetStyle().FramePadding.x);
  }
}

// PLAY's tooltip stands above the footer, its right edge on PLAY's: it
// covers neither the button nor the footer, for a one-line reason, for a
// status with its message, and for what RESUME will do.
TEST_F(FooterLayout, PlaysTooltipStandsAboveTheFooter) {
  // Over a paused game, RESUME passing over a file the game refuses says so.
  write_text(path("empty.sfc"), "");
  TestModel refused = build(path("game.sfc").c_str());
  hux_model_select_content(refused.get(), path("empty.sfc").c_str());
  // Without one, a PLAY that is not enabled says why.
  config_.over_paused_game = 0;
  TestModel none = build();
  config_.expected_crc32 = 0x12345678;
  config_.has_expected_crc32 = 1;
  TestModel wrong = build(path("game.sfc").c_str());
  for (LauncherModel* m : {none.get(), wrong.get(), refused.get()}) {
    auto draw = [&] { frame(m, 1100); };
    for (int i = 0; i < 3; ++i) draw();
    const ImRect play = imgui_press::item_rect(draw, "footer", "##play");
    imgui_press::hover(draw, "footer", "##play");
    const ImGuiWindow* tip = nullptr;
    for (const ImGuiWindow* w : GImGui->Windows)
      if (w->Active && (w->Flags & ImGuiWindowFlags_Tooltip)) tip = w;
    ASSERT_NE(tip, nullptr) << "no tooltip over PLAY";
    const ImRect shown = tip->Rect();
    EXPECT_FALSE(shown.Overlaps(play));
    EXPECT_LE(shown.Max.y, imgui_press::find_window("footer")->Pos.y);
    EXPECT_NEAR(shown.Max.x, play.Max.x, 1.0f);
    EXPECT_GE(shown.Min.x, 0.0f);
    ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
  }
}

// A cut label still names its box: the whole label in the tooltip, with
// the title's description; ticking it reaches the title.
TEST_F(FooterLayout, ACutLabelShowsWholeInItsTooltipAndTheBoxStillTicks) {
  TestModel m = build(path("game.sfc").c_str());
  auto draw = [&] { frame(m.get(), 480); };
  for (int i = 0; i < 3; ++i) draw();
  const std::string log = path("tip.log");
  imgui_press::hover(draw, "footer", "###Check for updates on start");
  const std::string text = logged_frame(log, [&] { hux_view_main_window(m.get(), &theme_, 480); });
  EXPECT_NE(text.find(kUpdateLabel), std::string::npos) << text;
  EXPECT_NE(text.find("Look for a newer release"), std::string::npos) << text;
  g_update_check = 1;
  imgui_press::click_in(draw, "footer", "###Check for updates on start");
  EXPECT_EQ(g_update_check, 0);
}

}  // namespace

}  // namespace main_window_test
