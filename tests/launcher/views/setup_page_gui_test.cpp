// The first-run setup of a setup build in a real window (CI runs these under
// Xvfb), driven by ZEP_SCRIPT over a stand-in of the setup pipeline: each
// step as the player sees it against reference pictures, the progress modal
// while a job holds, a failure with the step's reason, and the rebuild that
// ends the launcher.
//
// A job the script photographs holds until its screenshot file exists, so
// the picture is taken while the job runs, however loaded the machine is.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>

#include "launcher/launcher.h"
#include "tests/launcher/views/launcher_gui.h"
#include "tests/launcher/views/setup_double.h"

namespace setup_page_gui_test {

namespace {

using namespace launcher_gui;
namespace fs = std::filesystem;

// Where the script clicks, in the 1100 x 880 window (the modal is centred,
// so its buttons move with its height).
constexpr const char kToolsDownloadBox[] = "click:270,539";
constexpr const char kZipDownloadBox[] = "click:270,453";
constexpr const char kToolsNext[] = "click:323,603";
constexpr const char kGenerate[] = "click:373,561";
constexpr const char kFailedQuit[] = "click:419,664";
constexpr const char kUpdateSkip[] = "click:480,622";
constexpr const char kSkippedGenerate[] = "click:373,561";
constexpr const char kToolsReadyGenerate[] = "click:373,581";
constexpr const char kBlockedGenerate[] = "click:373,628";

class SetupPageGui : public LauncherGuiTest {
 protected:
  void SetUp() override {
    LauncherGuiTest::SetUp();
    if (IsSkipped()) return;
    setup_double::reset();
    setup_double::attach(&config_);
  }
  void TearDown() override {
    setup_double::release();
    setup_double::wait_worker_done();
    LauncherGuiTest::TearDown();
  }
  // Every script starts once the toolchain check has answered (a loaded
  // machine may start its thread after the model's wait).
  std::string shots(const std::string& script) { return "size:1100x880;wait-ready;wait:4;" + script; }
  // Copies the screenshots into FW_SHOT_DIR when it is set, to be looked at.
  void keep(std::initializer_list<const char*> names) {
    const char* dir = std::getenv("FW_SHOT_DIR");
    if (!dir || !*dir) return;
    for (const char* name : names)
      if (fs::exists(name)) fs::copy_file(name, std::string(dir) + "/" + name, fs::copy_options::overwrite_existing);
  }
};

// Without build tools: the tools step, its offline zip road, the install's
// progress, then the content step, whose generator failure comes back under
// the step with the generator's words; Quit ends the launcher.
TEST_F(SetupPageGui, EachStepThenAFailedGenerate) {
  setup_double::Pipeline& p = setup_double::pipeline();
  p.install.hold = true;
  p.install.hold_file = path("progress.png");
  p.install.progress = 0.4f;
  p.install.progress_text = "Unpacking toolchain\xE2\x80\xA6";
  p.generate.ok = false;
  p.generate.error = "corvelquin generate failed: bank 03: unknown opcode $42 at $03:8123";
  const std::string script = std::string("shot:tools.png;") + kToolsDownloadBox + ";wait:4;shot:tools_zip.png;" +
                             kZipDownloadBox + ";wait:4;" + kToolsNext + ";wait:4;shot:progress.png;wait-ready;wait:4;" +
                             "shot:content.png;" + kGenerate + ";wait:4;wait-ready;wait:4;shot:failed.png;" +
                             kFailedQuit + ";wait:30;shot:still_open.png";
  const int r = run(shots(script));
  keep({"tools.png", "tools_zip.png", "progress.png", "content.png", "failed.png"});
  EXPECT_EQ(r, kRunWindowQuit) << log_;
  EXPECT_FALSE(fs::exists("still_open.png")) << "Quit did not end the launcher";
  expect_like_reference("tools_zip.png", "setup_tools_zip.png");
  expect_like_reference("progress.png", "setup_progress.png");
  expect_like_reference("failed.png", "setup_failed.png");
  EXPECT_EQ(p.install_calls, 1);
  EXPECT_EQ(p.install_mode, 1);
  EXPECT_EQ(p.generate_calls, 1);
  EXPECT_EQ(p.rebuild_calls, 0);
}

// An older pack: the update offer, kept for the session; then the generate
// and rebuild end the launcher with the rebuild request.
TEST_F(SetupPageGui, TheUpdateKeptThenTheRebuildEndsTheLauncher) {
  setup_double::Pipeline& p = setup_double::pipeline();
  setup_double::offer_update();
  const std::string script = std::string("shot:update.png;") + kUpdateSkip + ";wait:4;shot:kept.png;" +
                             kSkippedGenerate + ";wait:30;wait-ready;wait:30;shot:still_open.png";
  const int r = run(shots(script));
  keep({"update.png", "kept.png"});
  EXPECT_EQ(r, kRunWindowRebuild) << log_;
  expect_like_reference("update.png", "setup_update.png");
  EXPECT_EQ(p.install_calls, 0);
  EXPECT_EQ(p.generate_calls, 1);
  EXPECT_EQ(p.rebuild_calls, 1);
  EXPECT_FALSE(fs::exists("still_open.png")) << "the rebuild did not end the launcher";
  char request[512];
  ASSERT_EQ(hux_rebuild_request(request, sizeof request), 1);
  EXPECT_STREQ(request, "/tmp/recomp_deferred_rebuild.sh");
}

// Escape by keys: on the ROM step (reached by installing the tools) it is
// Back, to the build tools step, where it changes nothing (the step says
// so) and the setup stays.
TEST_F(SetupPageGui, EscapeGoesBackFromTheRomStepAndLeavesTheToolsStep) {
  const int r = run(shots(std::string(kToolsNext) + ";wait:4;wait-ready;wait:4;shot:rom_step.png;key:escape;wait:4;"
                          "shot:back.png;key:escape;wait:4;shot:stays.png;quit"));
  keep({"rom_step.png", "back.png", "stays.png"});
  EXPECT_EQ(r, kRunWindowQuit) << log_;
  expect_like_reference("back.png", "setup_tools_back.png");
  expect_like_reference("stays.png", "setup_tools_back.png");
  const PictureDifference moved = compare_pictures(load_picture("rom_step.png"), load_picture("back.png"));
  EXPECT_GT(moved.far_share, 0.01) << "the first Escape did not go back";
}

// A project whose folder's name the build cannot take: the content step
// says so under the project folder, and its disabled action starts nothing.
TEST_F(SetupPageGui, AFolderTheBuildCannotTakeIsSaidAndNothingStarts) {
  setup_double::Pipeline& p = setup_double::pipeline();
  p.usable = 1;
  config_.setup_project_text = "Project folder: /home/player/My \"Games\"/fablewick";
  config_.setup_blocked_text =
      "The game cannot be rebuilt here because the folder name \u201cMy \"Games\"\u201d in the project's path holds a "
      "double quote (\"), which the build cannot take: rename that folder or move the project to a path without it, "
      "then start the game again.";
  const int r = run(shots(std::string("shot:blocked.png;") + kBlockedGenerate + ";wait:30;quit"));
  keep({"blocked.png"});
  EXPECT_EQ(r, kRunWindowQuit) << log_;
  expect_like_reference("blocked.png", "setup_blocked.png");
  EXPECT_EQ(p.generate_calls, 0);
  EXPECT_EQ(p.rebuild_calls, 0);
}

// Closing the launcher while a generate runs stops it (a real one ends its
// programs' process group) instead of waiting for it, and no rebuild
// follows: the launcher ends with quit.
TEST_F(SetupPageGui, ClosingDuringAJobStopsIt) {
  setup_double::Pipeline& p = setup_double::pipeline();
  p.usable = 1;
  p.generate.hold = true;
  p.generate.stoppable = true;
  const int r = run(shots(std::string(kToolsReadyGenerate) + ";wait:30;quit"));
  EXPECT_EQ(r, kRunWindowQuit) << log_;
  EXPECT_EQ(p.generate_calls, 1);
  EXPECT_EQ(p.stopped_calls, 1);
  EXPECT_EQ(p.rebuild_calls, 0);
  char request[512];
  EXPECT_EQ(hux_rebuild_request(request, sizeof request), 0);
}

}  // namespace

}  // namespace setup_page_gui_test
