// The first-run setup of a setup build as the player meets it, in Dear ImGui
// frames without a display, over a stand-in of the setup pipeline: the build
// tools step (download, offline zip, update), the content step, the generate
// and rebuild jobs with their progress, each failure with the reason the
// step gave, and the progress modal's status rules. Buttons are pressed with
// the mouse; frames are drawn as the frame loop draws them (the main window,
// or the setup page alone while a job runs).
#include "launcher/views/setup/page_setup.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/jobs/setup_job.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/theme.h"
#include "launcher/views/frame/main_window.h"
#include "launcher/views/common/pages.h"
#include "launcher/views/common/widgets.h"
#include "launcher/window/picker_browser.h"
#include "tests/launcher/dialog_double.h"
#include "tests/launcher/imgui_frames.h"
#include "tests/launcher/imgui_press.h"
#include "tests/launcher/model_fixture.h"
#include "tests/launcher/views/setup_double.h"

namespace setup_page_test {

namespace {

namespace fs = std::filesystem;
using imgui_press::window_shown;

// Title of the setup window. window_shown looks it up by this name, and press clicks inside it
// unless a test names another window.
constexpr const char kSetup[] = "First-run setup";
// Title of the progress modal. frame() checks it in the frame where a job starts, and the job
// tests check it while a held job runs.
constexpr const char kProgress[] = "Setup progress";

using dialog_double::answer;
using dialog_double::titles;

// Whether a frame's text holds `part`; the log breaks wrapped text into
// lines, so a line break counts as a blank.
bool has(std::string text, const std::string& part) {
  // text is taken by value, so turning its line breaks into blanks leaves the caller's string
  // alone. For example, "Build\ntools" becomes "Build tools" and matches. A part that itself holds
  // a line break can therefore never match.
  for (char& c : text)
    if (c == '\n') c = ' ';
  // An empty part always matches, since find of "" returns 0.
  return text.find(part) != std::string::npos;
}

// Each test gets its own headless 1100 x 880 Dear ImGui context, a reset pipeline double attached
// to config_, the dialog double, and a 64 KiB file game.sfc in the test folder that tests hand to
// build() and to the dialog as the ROM.
class SetupFrames : public LauncherFolderTest {
 protected:
  void SetUp() override {
    LauncherFolderTest::SetUp();
    context_ = headless_imgui_context(1100, 880);
    hux_theme_default(&theme_);
    // The pipeline is reset before attach and before any test body runs, so a test's own Step
    // settings and flags made after SetUp are the only ones in force.
    setup_double::reset();
    setup_double::attach(&config_);
    config_.console_name = "SUPER NINTENDO";
    dialog_double::install();
    // Cleared so every test starts on the dialog double.
    // TheRomPickerStartsOnTheRomElseInTheProjectFolder sets it to reach the built-in browser, and
    // that choice must not carry into the next test.
    native_picker_failed = false;
    // 65536 zero bytes: the ROM file that build(path("game.sfc")) and the picker answers point at.
    write_text(path("game.sfc"), std::string(65536, '\0'));
  }
  void TearDown() override {
    // Release must come first. A callback still holding would otherwise wait out its full
    // kWaitPatience, and wait_worker_done would give up before it ended.
    setup_double::release();
    // No worker may still run when the next test resets the shared pipeline or when this context
    // is destroyed.
    setup_double::wait_worker_done();
    dialog_double::remove();
    hux_picker_finish(nullptr);
    // Destroyed last, after the worker and the picker are done, since both may still touch the
    // model drawn in this context.
    ImGui::DestroyContext(context_);
    LauncherFolderTest::TearDown();
  }

  // One frame as the frame loop draws it; the text it drew (Dear ImGui's
  // log, which ends with the first popup or tooltip that ends).
  std::string frame(LauncherModel* m) {
    const std::string log = path("frame.log");
    // The log is removed first, so read_text returns only what this frame wrote and never an
    // earlier frame's text.
    fs::remove(log);
    // The toolchain check is polled every frame, as the frame loop does, so an answer from its
    // thread reaches the model before the page is drawn.
    hux_model_poll_toolchain_check(m);
    ImGui::NewFrame();
    ImGui::LogToFile(-1, log.c_str());
    // Read before drawing, because a press handled while this frame draws may start a job. A
    // change from false to true marks the start frame.
    const bool was_running = m->job_running;
    // While a job runs, only the setup page is drawn (which shows the progress modal), not the
    // main window.
    if (m->job_running) hux_page_first_run_setup(m, &theme_);
    else hux_view_main_window(m, &theme_, 1100);
    ImGui::LogFinish();
    // The frame in which a job started: the progress modal was drawn in it.
    if (m->job_running && !was_running) progress_in_start_frame_ = window_shown(kProgress);
    ImGui::Render();
    // Read after LogFinish, which has closed the file.
    return read_text(log);
  }
  // Only the last frame's text is returned. The earlier frames let windows and popups opened by
  // the previous frame appear before the text is read.
  std::string frames(LauncherModel* m, int count = 3) {
    std::string text;
    for (int i = 0; i < count; ++i) text = frame(m);
    return text;
  }
  // The closure keeps this and the model pointer, so imgui_press can redraw the same model as
  // often as it needs while it moves the mouse and clicks.
  auto drawer(LauncherModel* m) {
    return [this, m] { frame(m); };
  }
  void press(LauncherModel* m, const char* label, const char* window = kSetup) {
    imgui_press::click_in(drawer(m), window, label);
  }
  // The tooltip's text while the mouse rests on an item.
  std::string tooltip(LauncherModel* m, const char* label) {
    imgui_press::hover(drawer(m), kSetup, label);
    const std::string text = frame(m);
    // The mouse is moved to -FLT_MAX, Dear ImGui's position for no mouse, and one frame is drawn.
    // This closes the tooltip so it cannot cover the next press.
    ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    frame(m);
    return text;
  }
  // Lets the held job answer and draws until it is collected.
  std::string finish_job(LauncherModel* m) {
    // A job that does not hold finishes on its own, so this release only matters for a holding
    // step. It is reset by the double when the hold ends, so it lets go of a single hold.
    setup_double::release();
    EXPECT_TRUE(setup_double::wait_worker_done());
    // Three frames let the model collect the finished job and show its result or its error.
    std::string text = frames(m, 3);
    // A job that starts the next one (generate, then rebuild).
    for (int i = 0; i < 5 && m->job_running; ++i) {
      EXPECT_TRUE(setup_double::wait_worker_done());
      text = frames(m, 3);
    }
    return text;
  }

  ImGuiContext* context_ = nullptr;
  LauncherTheme theme_{};
  // Set only by frame(), in the frame where a job starts. It is never cleared, so it shows the
  // last start seen in the test.
  bool progress_in_start_frame_ = false;
};

// ---- Build tools

TEST_F(SetupFrames, WithoutToolsTheSetupOpensOnBuildToolsAndNextShowsTheProgressAtOnce) {
  setup_double::Pipeline& p = setup_double::pipeline();
  // Holding keeps the install job running, so the test can look at the progress modal before
  // releasing it.
  p.install.hold = true;
  p.install.progress = 0.4f;
  p.install.progress_text = "Unpacking toolchain\xE2\x80\xA6";
  TestModel m = build(path("game.sfc").c_str());
  ASSERT_TRUE(m->setup_active);
  std::string text = frames(m.get());
  EXPECT_TRUE(window_shown(kSetup));
  for (const char* part :
       {"Build tools", "Fablewick builds game sources on your machine. Install the portable cmake/clang pack",
        "1. Portable toolchain",
        "Automatic download fetches the cmake-clang-v1 pack this project pins (version and SHA-256) and caches it",
        "Source / manual download:", "vantrel/toolchains", "Download latest portable toolchain", "Next", "Quit"})
    EXPECT_TRUE(has(text, part)) << part << "\n" << text;
  EXPECT_FALSE(has(text, "Installed:")) << text;
  EXPECT_FALSE(has(text, "no per-game version pin")) << text;
  // With a pinned pack and a source address, the model starts with automatic download on. Compare
  // 0 when nothing is pinned.
  EXPECT_EQ(m->toolchain_auto_download, 1);

  press(m.get(), "Next##tc_next");
  // The modal was already drawn in the frame in which Next started the job.
  EXPECT_TRUE(progress_in_start_frame_);
  ASSERT_TRUE(m->job_running);
  // After this returns, the worker has made its 0.4 report and holds, so job_progress and the
  // report text are ready to check.
  ASSERT_TRUE(setup_double::wait_reported());
  EXPECT_EQ(p.install_calls, 1);
  // Mode 1 with automatic download on. The zip road answers 0 and the update answers 2, as the
  // later tests check.
  EXPECT_EQ(p.install_mode, 1);  // download when missing
  text = frames(m.get(), 2);
  EXPECT_TRUE(window_shown(kProgress));
  // While the job runs, only the progress modal shows and the setup window is hidden.
  EXPECT_FALSE(window_shown(kSetup));
  for (const char* part : {"Installing build tools\xE2\x80\xA6", "Please wait \xE2\x80\x94 Fablewick is working. Do "
                                                                 "not close this window.",
                           "Unpacking toolchain\xE2\x80\xA6"})
    EXPECT_TRUE(has(text, part)) << part << "\n" << text;
  EXPECT_FLOAT_EQ(m->job_progress, 0.4f);

  text = finish_job(m.get());
  EXPECT_FALSE(m->job_running);
  // A successful install marks the tools step done and moves the setup on to the ROM step.
  EXPECT_TRUE(m->toolchain_step_done);
  EXPECT_TRUE(window_shown(kSetup));
  EXPECT_FALSE(window_shown(kProgress));
  EXPECT_TRUE(has(text, "Setup required")) << text;
  EXPECT_TRUE(has(text, "Build tools ready \xE2\x80\x94 continue with your ROM.")) << text;
}

TEST_F(SetupFrames, AFailedInstallShowsItsReasonAndNextTriesAgain) {
  setup_double::Pipeline& p = setup_double::pipeline();
  // No hold: the install fails at once, and finish_job only collects it.
  p.install.ok = false;
  p.install.error = "Toolchain download failed (curl exit 6). Check your network, or pick a cmake-clang-v1 zip you "
                    "downloaded.";
  TestModel m = build(path("game.sfc").c_str());
  frames(m.get());
  press(m.get(), "Next##tc_next");
  const std::string text = finish_job(m.get());
  EXPECT_FALSE(m->toolchain_step_done);
  // The install's error sentence reaches job_error unchanged.
  EXPECT_EQ(std::string(m->job_error), p.install.error);
  EXPECT_TRUE(has(text, "Build tools")) << text;
  EXPECT_TRUE(has(text, "Toolchain download failed (curl exit 6).")) << text;
  // The step stays on the tools step, so Next starts a second install. install_calls counts both
  // tries.
  press(m.get(), "Next##tc_next");
  finish_job(m.get());
  EXPECT_EQ(p.install_calls, 2);
}

// A project that pins no pack: the step promises no download and ticks
// none; it offers the system's tools and a zip, and Next, which nothing
// disables, looks for the tools again and says what is missing.
TEST_F(SetupFrames, WithNothingPinnedTheStepOffersNoDownload) {
  setup_double::Pipeline& p = setup_double::pipeline();
  config_.toolchain_nothing_to_download = 1;
  config_.toolchain_source_url = nullptr;
  // The model asks this callback for the first part of the sentence it shows when Next finds no
  // tools.
  config_.toolchain_missing_text_fn = [] { return "cmake was not found (no toolchain pack, none on PATH)."; };
  TestModel m = build(path("game.sfc").c_str());
  // With nothing pinned, automatic download starts off.
  EXPECT_EQ(m->toolchain_auto_download, 0);
  std::string text = frames(m.get());
  for (const char* part : {"Build tools", "with cmake, ninja, a C compiler and python3",
                           "This project pins no cmake-clang-v1 pack, so there is nothing to download.",
                           "Toolchain zip", "(none selected)", "Next"})
    EXPECT_TRUE(has(text, part)) << part << "\n" << text;
  for (const char* part : {"pins (version and SHA-256)", "Download latest portable toolchain",
                           "Its version must be the one this project pins", "Automatic download"})
    EXPECT_FALSE(has(text, part)) << part << "\n" << text;

  // usable() answers 0. Next then starts no install job: it only says what is missing.
  press(m.get(), "Next##tc_next");
  EXPECT_FALSE(m->job_running);
  EXPECT_EQ(p.install_calls, 0);
  EXPECT_FALSE(m->toolchain_step_done);
  text = frames(m.get());
  // The sentence is the callback's words followed by the model's own instructions for an unpinned
  // project.
  EXPECT_TRUE(has(text, "cmake was not found (no toolchain pack, none on PATH). This project pins no toolchain pack "
                        "to download: install cmake, ninja-build, a C compiler and python3, then press Next again, or "
                        "pick a cmake-clang-v1 zip."))
      << text;

  // The tools installed meanwhile: Next finds them.
  p.usable = 1;
  // Now usable() answers 1, so Next completes the step at once, with no job and no install call.
  press(m.get(), "Next##tc_next");
  EXPECT_FALSE(m->job_running);
  EXPECT_TRUE(m->toolchain_step_done);
  EXPECT_EQ(p.install_calls, 0);

  // With the tools there, a zip is no longer needed: the step says so by not
  // asking for one.
  press(m.get(), "Back");
  text = frames(m.get());
  EXPECT_TRUE(has(text, "Toolchain zip")) << text;
  EXPECT_FALSE(has(text, "Needed")) << text;
}

TEST_F(SetupFrames, WithoutDownloadTheStepAsksForAZip) {
  setup_double::Pipeline& p = setup_double::pipeline();
  TestModel m = build(path("game.sfc").c_str());
  frames(m.get());
  // An error set before the toggle; clicking the download box must not be what clears it. Browsing
  // a zip does, as checked below.
  std::snprintf(m->job_error, sizeof m->job_error, "%s", "an earlier failure");
  press(m.get(), "Download latest portable toolchain##tc");
  EXPECT_EQ(m->toolchain_auto_download, 0);
  std::string text = frames(m.get());
  for (const char* part : {"Toolchain zip", "cmake-clang-v1-*.zip", "Open vantrel-toolchains releases", "Needed",
                           "(none selected)"})
    EXPECT_TRUE(has(text, part)) << part << "\n" << text;
  // The tooltip of the disabled Next names both ways to enable it.
  EXPECT_EQ(tooltip(m.get(), "Next##tc_next").find("Enable automatic download or select a toolchain zip") !=
                std::string::npos,
            true);
  press(m.get(), "Next##tc_next");  // disabled: nothing starts
  EXPECT_FALSE(m->job_running);
  EXPECT_EQ(p.install_calls, 0);

  // A zip from the dialog: OK, and Next installs from it.
  write_text(path("cmake-clang-v1-linux-x64.zip"), "zip");
  answer = path("cmake-clang-v1-linux-x64.zip");
  press(m.get(), "Browse zip\xE2\x80\xA6##tc");
  // Exactly one dialog opened, with the zip picker's title.
  ASSERT_EQ(titles.size(), 1u);
  EXPECT_EQ(titles[0], "Select cmake-clang-v1 toolchain zip");
  EXPECT_EQ(std::string(m->toolchain_zip_path), answer);
  // Choosing a zip cleared the earlier error.
  EXPECT_STREQ(m->job_error, "");
  text = frames(m.get());
  EXPECT_TRUE(has(text, "OK")) << text;
  EXPECT_TRUE(has(text, "cmake-clang-v1-linux-x64.zip")) << text;
  press(m.get(), "Next##tc_next");
  finish_job(m.get());
  // Mode 0: install from the chosen zip, whose path is passed as it was picked.
  EXPECT_EQ(p.install_mode, 0);
  EXPECT_EQ(p.install_zip, answer);
  EXPECT_TRUE(m->toolchain_step_done);

  // Switching the download back on clears the error of the zip road.
  press(m.get(), "Back");
  std::snprintf(m->job_error, sizeof m->job_error, "%s", "a zip failure");
  // Turning the download back on drops the zip road's error.
  press(m.get(), "Download latest portable toolchain##tc");
  EXPECT_EQ(m->toolchain_auto_download, 1);
  EXPECT_STREQ(m->job_error, "");
}

// Tools that work are named on the tools step (Back leads there), and a
// rebuild that failed before is said, with its log, when the setup opens.
TEST_F(SetupFrames, TheToolsStepNamesTheToolsInUseAndTheLastFailureIsSaid) {
  // With tools usable, the setup opens on the ROM step; Back leads to the tools step.
  setup_double::pipeline().usable = 1;
  config_.toolchain_in_use_text_fn = [] {
    return "Using this system's build tools: /usr/bin/cmake, /usr/bin/python3, ninja and a C compiler.";
  };
  // The notice holds line breaks. has() turns them into blanks, so each line is still found on its
  // own.
  config_.setup_notice =
      "The last rebuild did not finish. Build failed (exit 1).\nb.c:3:1: error: it broke\nLog: "
      "/p/build/corvelquin_rebuild.log";
  TestModel m = build(path("game.sfc").c_str());
  std::string text = frames(m.get());
  EXPECT_TRUE(has(text, "Setup required")) << text;
  for (const char* part : {"The last rebuild did not finish. Build failed (exit 1).", "b.c:3:1: error: it broke",
                           "Log: /p/build/corvelquin_rebuild.log"})
    EXPECT_TRUE(has(text, part)) << part << "\n" << text;
  press(m.get(), "Back");
  text = frames(m.get());
  EXPECT_TRUE(has(text, "Build tools")) << text;
  // On the tools step, the in-use sentence gets the added words about Next.
  EXPECT_TRUE(has(text, "Using this system's build tools: /usr/bin/cmake, /usr/bin/python3, ninja and a C compiler. "
                        "Next goes on with them."))
      << text;
  // Next keeps the sentence on the ROM step, which has no Next to speak of.
  press(m.get(), "Next##tc_next");
  text = frames(m.get());
  EXPECT_TRUE(has(text, "Setup required")) << text;
  EXPECT_TRUE(has(text, "Using this system's build tools: /usr/bin/cmake, /usr/bin/python3, ninja and a C compiler."))
      << text;
  EXPECT_FALSE(has(text, "Next goes on")) << text;
}

TEST_F(SetupFrames, AnOlderPackOffersTheUpdateOrKeepingIt) {
  setup_double::Pipeline& p = setup_double::pipeline();
  setup_double::offer_update();
  TestModel m = build(path("game.sfc").c_str());
  // This waits for the asynchronous update check to answer before the first frame, so the first
  // frames already show the update step.
  ASSERT_TRUE(toolchain_check_answered(m.get()));
  std::string text = frames(m.get());
  for (const char* part : {"Toolchain update", "Fablewick found a newer portable cmake/clang pack.",
                           "Installed: 1.4.2   Latest: 1.5.0", "Download toolchain update", "Update", "Skip for now"})
    EXPECT_TRUE(has(text, part)) << part << "\n" << text;
  EXPECT_TRUE(has(tooltip(m.get(), "Skip for now##tc_skip"), "Keep the installed toolchain for this session."));
  // Skipping keeps the installed tools and moves on to the ROM step with a status saying so.
  press(m.get(), "Skip for now##tc_skip");
  text = frames(m.get());
  EXPECT_TRUE(has(text, "Setup required")) << text;
  EXPECT_TRUE(has(text, "Keeping current toolchain \xE2\x80\x94 continue with your ROM.")) << text;
  // Back shows the update again; Update downloads even though tools are there.
  press(m.get(), "Back");
  text = frames(m.get());
  EXPECT_TRUE(has(text, "Toolchain update")) << text;
  // Back cleared the status that the skip had set.
  EXPECT_STREQ(m->job_status, "");
  // The update button carries Next's id.
  press(m.get(), "Update##tc_next");
  finish_job(m.get());
  // Mode 2 downloads even though usable() answers 1.
  EXPECT_EQ(p.install_mode, 2);
  EXPECT_TRUE(m->toolchain_step_done);
}

// ---- Content, generate and rebuild

TEST_F(SetupFrames, TheContentStepAsksForThisTitlesRom) {
  setup_double::pipeline().usable = 1;
  // No ROM is given, so the ROM box shows Needed and the action is disabled.
  TestModel m = build();
  std::string text = frames(m.get());
  for (const char* part :
       {"Setup required",
        "Fablewick needs a playable Super Nintendo ROM before you can launch. Pick your file below (you must legally "
        "own this dump).",
        "Project folder: /home/player/fablewick", "1. ROM image", "Select your Super Nintendo ROM (.sfc / .smc).",
        "Needed", "(none selected)", "2. Generate C sources & rebuild", "Regenerates sources with the local",
        "Generate & rebuild\xE2\x80\xA6", "Back", "Quit"})
    EXPECT_TRUE(has(text, part)) << part << "\n" << text;
  // A setup build only ends through the rebuild, so no continue button is offered.
  EXPECT_FALSE(has(text, "Continue to launcher")) << text;  // a setup build ends with the rebuild
  EXPECT_TRUE(has(tooltip(m.get(), "Generate & rebuild\xE2\x80\xA6###setup_generate"), "Select a verified ROM first"));
  // The disabled action starts nothing.
  press(m.get(), "Generate & rebuild\xE2\x80\xA6###setup_generate");
  EXPECT_FALSE(m->job_running);

  answer = path("game.sfc");
  press(m.get(), "Browse ROM##setup");
  ASSERT_EQ(titles.size(), 1u);
  EXPECT_EQ(titles[0], "Select ROM");
  // The dialog's answer became the selected ROM.
  EXPECT_TRUE(m->content_selected);
  text = frames(m.get());
  EXPECT_TRUE(has(text, "OK")) << text;
  EXPECT_TRUE(has(text, "game.sfc")) << text;
  EXPECT_FALSE(has(text, "Needed")) << text;
}

// A project whose folder's name the build cannot take: the sentence shows
// on the tools step and under the project folder before anything runs, the
// action is disabled, and no job that builds starts however it is asked for
// (the model refuses with the sentence). Installing the tools builds
// nothing: it still runs.
TEST_F(SetupFrames, AFolderTheBuildCannotTakeIsSaidAndNothingBuilds) {
  setup_double::Pipeline& p = setup_double::pipeline();
  const char* said =
      "The game cannot be rebuilt here because the folder name \u201cMy \"Games\"\u201d in the project's path holds a "
      "double quote (\"), which the build cannot take: rename that folder or move the project to a path without it, "
      "then start the game again.";
  config_.setup_project_text = "Project folder: /home/player/My \"Games\"/fablewick";
  config_.setup_blocked_text = said;
  // Holding lets the test see that the install job does start despite the blocked folder.
  p.install.hold = true;
  TestModel m = build(path("game.sfc").c_str());
  std::string text = frames(m.get());
  EXPECT_TRUE(has(text, "Build tools")) << text;
  // The blocked sentence already shows on the tools step before anything has run.
  EXPECT_TRUE(has(text, said)) << text;

  press(m.get(), "Next##tc_next");
  // Installing builds nothing, so it is allowed to run.
  EXPECT_TRUE(m->job_running);
  text = finish_job(m.get());
  EXPECT_EQ(p.install_calls, 1);
  EXPECT_TRUE(m->toolchain_step_done);
  for (const char* part : {"Setup required", "Project folder: /home/player/My \"Games\"/fablewick", said,
                           "2. Generate C sources & rebuild"})
    EXPECT_TRUE(has(text, part)) << part << "\n" << text;
  EXPECT_TRUE(has(tooltip(m.get(), "Generate & rebuild\xE2\x80\xA6###setup_generate"),
                  "A folder's name stops the build: see above"));
  press(m.get(), "Generate & rebuild\xE2\x80\xA6###setup_generate");
  EXPECT_FALSE(m->job_running);

  // These calls go to the model directly, not through the button. Each refuses, leaves no job
  // running and puts the blocked sentence into job_error.
  hux_model_prepare_disc(m.get(), path("game.sfc").c_str());
  EXPECT_FALSE(m->job_running);
  EXPECT_STREQ(m->job_error, said);
  // Cleared, so the next check proves the rebuild path sets the sentence itself.
  m->job_error[0] = '\0';
  hux_job_start_rebuild(m.get());
  EXPECT_FALSE(m->job_running);
  EXPECT_STREQ(m->job_error, said);
  // Guards against a worker started anyway before the call counts are read.
  setup_double::wait_worker_done();
  EXPECT_EQ(p.generate_calls, 0);
  EXPECT_EQ(p.rebuild_calls, 0);
}

// The ROM picker starts on the chosen ROM, else in the project folder (not
// the home folder); the built-in browser alike, with an empty file name.
TEST_F(SetupFrames, TheRomPickerStartsOnTheRomElseInTheProjectFolder) {
  setup_double::pipeline().usable = 1;
  const std::string project = path("project");
  fs::create_directories(project);
  config_.setup_project_folder = project.c_str();
  // Each ROM dialog records its start path here.
  dialog_double::starts.clear();
  TestModel none = build();
  frames(none.get());
  // Trace: with no ROM chosen, the first two dialogs start in project + "/" (the second answers
  // game.sfc). The third starts on that ROM, which gives the three entries of want.
  press(none.get(), "Browse ROM##setup");
  answer = path("game.sfc");
  press(none.get(), "Browse ROM##setup");
  press(none.get(), "Browse ROM##setup");
  const std::vector<std::string> want = {project + "/", project + "/", path("game.sfc")};
  EXPECT_EQ(dialog_double::starts, want);

  dialog_double::remove();
  // With the dialog double removed and the native picker marked failed, Browse opens the built-in
  // browser instead.
  native_picker_failed = true;
  TestModel fresh = build();
  frames(fresh.get());
  press(fresh.get(), "Browse ROM##setup");
  ASSERT_TRUE(hux_picker_browser()->open);
  // The built-in browser shows the folder without the trailing slash, and its file name field is
  // empty.
  EXPECT_EQ(hux_picker_folder_path(), project);
  EXPECT_STREQ(hux_picker_browser()->name, "");
}

TEST_F(SetupFrames, GenerateShowsItsProgressThenTheRebuildEndsTheLauncher) {
  setup_double::Pipeline& p = setup_double::pipeline();
  p.usable = 1;
  // Generate holds after reporting 0.3, so the modal's text and job_progress can be read while it
  // runs.
  p.generate.hold = true;
  p.generate.progress = 0.3f;
  p.generate.progress_text = "Translating bank 3 of 8";
  TestModel m = build(path("game.sfc").c_str());
  frames(m.get());
  press(m.get(), "Generate & rebuild\xE2\x80\xA6###setup_generate");
  EXPECT_TRUE(progress_in_start_frame_);
  ASSERT_TRUE(m->job_running);
  ASSERT_TRUE(setup_double::wait_reported());
  std::string text = frames(m.get(), 2);
  // With no job title, the modal uses the action's label.
  EXPECT_TRUE(has(text, "Generate & rebuild\xE2\x80\xA6")) << text;  // no job title: the action's label
  EXPECT_TRUE(has(text, "Translating bank 3 of 8")) << text;
  EXPECT_FLOAT_EQ(m->job_progress, 0.3f);
  // Generate is asked with the selected ROM's path.
  EXPECT_EQ(p.generate_input, path("game.sfc"));

  // This releases generate. The generate double answers its own input as the prepared path, and
  // collecting it starts the rebuild, which finish_job also draws out.
  text = finish_job(m.get());
  EXPECT_EQ(p.rebuild_calls, 1);
  // The rebuild is asked with the same path the generate double answered.
  EXPECT_EQ(p.rebuild_input, path("game.sfc"));
  EXPECT_EQ(m->launch_result, kLaunchRebuild);
  // The rebuild double's fixed answer is kept as the script the launcher ends with.
  EXPECT_STREQ(m->rebuild_script_path, "/tmp/recomp_deferred_rebuild.sh");
}

TEST_F(SetupFrames, AFailedStepShowsItsReasonUnderTheStepAndCanBeRunAgain) {
  struct Case {
    const char* name;
    // A member pointer picks which Step of the pipeline fails in this case.
    setup_double::Step setup_double::Pipeline::*step;
    const char* reason;
    // Counts after the first try. A failing rebuild still follows one successful generate, so that
    // case expects 1 and 1.
    int generate_calls, rebuild_calls;  // after the first try
  };
  const Case cases[] = {
      {"generate", &setup_double::Pipeline::generate,
       "corvelquin generate failed: bank 03: unknown opcode $42 at $03:8123", 1, 0},
      {"rebuild", &setup_double::Pipeline::rebuild, "Could not write the rebuild script: No space left on device", 1,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fixture SetUp runs once for the whole loop, so each case resets the pipeline itself.
    setup_double::reset();
    setup_double::Pipeline& p = setup_double::pipeline();
    p.usable = 1;
    (p.*c.step).ok = false;
    (p.*c.step).error = c.reason;
    TestModel m = build(path("game.sfc").c_str());
    frames(m.get());
    press(m.get(), "Generate & rebuild\xE2\x80\xA6###setup_generate");
    const std::string text = finish_job(m.get());
    EXPECT_EQ(p.generate_calls, c.generate_calls);
    EXPECT_EQ(p.rebuild_calls, c.rebuild_calls);
    // A failed step keeps the launcher running, with the setup still active and its reason shown.
    EXPECT_EQ(m->launch_result, kLaunchRunning);
    EXPECT_TRUE(m->setup_active);
    EXPECT_STREQ(m->job_error, c.reason);
    EXPECT_TRUE(window_shown(kSetup));
    EXPECT_TRUE(has(text, "Setup required")) << text;
    EXPECT_TRUE(has(text, c.reason)) << text;
    // Pressing the action again runs generate once more. The failing step is still set to fail,
    // and only the generate count is checked.
    press(m.get(), "Generate & rebuild\xE2\x80\xA6###setup_generate");
    finish_job(m.get());
    EXPECT_EQ(p.generate_calls, c.generate_calls + 1);
  }
}

TEST_F(SetupFrames, WithoutABuildFolderGeneratingFinishesTheSetup) {
  setup_double::Pipeline& p = setup_double::pipeline();
  p.usable = 1;
  // With no rebuild offered, a successful generate ends the setup instead of starting a rebuild.
  config_.rebuild_offered = 0;
  config_.rebuild_exits = 0;
  config_.rebuild_fn = nullptr;
  config_.setup_action_label = "Generate sources\xE2\x80\xA6";
  config_.setup_building_text = "Sources generated. Rebuild manually, then relaunch.";
  TestModel m = build(path("game.sfc").c_str());
  frames(m.get());
  press(m.get(), "Generate sources\xE2\x80\xA6###setup_generate");
  finish_job(m.get());
  EXPECT_EQ(p.rebuild_calls, 0);
  EXPECT_FALSE(m->setup_active);
  EXPECT_EQ(m->launch_result, kLaunchRunning);
  EXPECT_FALSE(window_shown(kSetup));
  // Nothing is left open either: no popup at any level.
  EXPECT_FALSE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel));
}

TEST_F(SetupFrames, QuitInEitherStepEndsTheLauncher) {
  // usable 0 opens the tools step and 1 the ROM step. Quit ends the launcher from each. The
  // pipeline is not reset between the two, and only usable changes.
  for (int usable : {0, 1}) {
    SCOPED_TRACE(usable);
    setup_double::pipeline().usable = usable;
    TestModel m = build(path("game.sfc").c_str());
    const std::string text = frames(m.get());
    EXPECT_TRUE(has(text, usable ? "Setup required" : "Build tools")) << text;
    press(m.get(), "Quit");
    EXPECT_EQ(m->launch_result, kLaunchQuit);
  }
}

// A build that already carries the game code only confirms the ROM.
TEST_F(SetupFrames, AReadyBuildConfirmsTheRom) {
  // Not a setup build, and no managed toolchain: the page only asks to confirm a ROM.
  config_.setup_build = 0;
  config_.toolchain_managed = 0;
  TestModel none = build();
  ASSERT_TRUE(none->setup_active);
  std::string text = frames(none.get());
  EXPECT_TRUE(has(text, "Confirm ROM")) << text;
  EXPECT_TRUE(has(text, "This build is already ready. Confirm a playable ROM below \xE2\x80\x94 the previous pick "
                        "was cleared from settings."))
      << text;
  EXPECT_FALSE(has(text, "Generate")) << text;
  EXPECT_FALSE(has(text, "Back")) << text;
  // Without a ROM, the confirm button is disabled and says why in its tooltip.
  EXPECT_TRUE(has(tooltip(none.get(), "Confirm ROM###setup_continue"), "Select a ROM first"));

  TestModel m = build(path("game.sfc").c_str());
  // Forced on, so the confirm page shows even though this model already has a ROM.
  m->setup_active = 1;
  frames(m.get());
  press(m.get(), "Confirm ROM###setup_continue");
  EXPECT_FALSE(m->setup_active);
  EXPECT_EQ(m->launch_result, kLaunchRunning);
  frames(m.get());
  EXPECT_FALSE(window_shown(kSetup));
}

// ---- The progress modal

TEST_F(SetupFrames, TheProgressStatusKeepsTwoLinesAndWarnsInTheWarningColour) {
  TestModel m = build(path("game.sfc").c_str());
  // Nothing will ever finish this job. The test sets job_status and job_error directly and reads
  // the modal.
  m->job_running = 1;  // no worker: the page only shows the model's job
  auto height = [&](const char* status) {
    std::snprintf(m->job_status, sizeof m->job_status, "%s", status);
    frames(m.get(), 3);
    // The modal's height after three frames with that status.
    return imgui_press::find_window(kProgress)->Size.y;
  };
  // The warning colour appears in the modal only for a warning status.
  auto warns = [&] {
    // The modal counts as warning when any vertex it drew has exactly the warning colour.
    const ImU32 warning = hux_view_color_u32(kThemeWarning);
    for (const ImDrawVert& v : imgui_press::find_window(kProgress)->DrawList->VtxBuffer)
      if (v.col == warning) return true;
    return false;
  };
  const float one_line = height("Generating sources\xE2\x80\xA6");
  EXPECT_FALSE(warns());
  const std::string four_lines =
      "Generating sources for bank 00, bank 01, bank 02 and bank 03 from the ROM you chose, then the dispatch "
      "tables, the function headers and the build description, and after those the stand-in assets for every "
      "routine the translated code calls back into: this takes a while on a slow machine.";
  // A status of four lines or more is cut to the modal's two-line room, so the height does not
  // grow.
  EXPECT_EQ(height(four_lines.c_str()), one_line);
  const std::string text = frame(m.get());
  // The cut drops the tail and ends the kept text with an ellipsis.
  EXPECT_FALSE(has(text, "slow machine.")) << text;
  EXPECT_TRUE(has(text, "\xE2\x80\xA6")) << text;
  // A status starting with WARNING keeps the same height but is drawn in the warning colour.
  EXPECT_EQ(height("WARNING: the ROM's header names another region."), one_line);
  EXPECT_TRUE(warns());
  height("Build running. DO NOT turn off the machine.");
  EXPECT_TRUE(warns());
  height("");
  // An empty status still shows Working….
  EXPECT_TRUE(has(frame(m.get()), "Working\xE2\x80\xA6"));
  // A job error replaces the status in the modal and is drawn as a warning.
  std::snprintf(m->job_error, sizeof m->job_error, "%s", "The generator stopped: out of memory.");
  EXPECT_TRUE(has(frames(m.get(), 3), "The generator stopped: out of memory."));
  EXPECT_TRUE(warns());
  // Cleared, since no worker will finish this job.
  m->job_running = 0;
}

TEST(SetupText, StatusFitsTwoLinesOnWholeCharacters) {
  ImGuiContext* context = headless_imgui_context(800, 600);
  ImGui::NewFrame();
  const float width = 200;
  // A status that fits in two lines at 200 pixels comes back unchanged, with no ellipsis added.
  EXPECT_EQ(hux_view_status_fit("Scheduling rebuild\xE2\x80\xA6", width, 2), "Scheduling rebuild\xE2\x80\xA6");
  // Japanese text: three bytes a character, no blanks to break at.
  std::string long_text;
  for (int i = 0; i < 80; ++i) long_text += "\xE6\x97\xA5";
  // Three cases: characters of three bytes with no blanks, one long run of ASCII, and a word
  // followed by a run too long for a line.
  for (const std::string& text : {long_text, std::string(600, 'x'), std::string("word ") + std::string(300, 'w')}) {
    const std::string fit = hux_view_status_fit(text.c_str(), width, 2);
    // The result must at least hold the three-byte ellipsis it ends with.
    ASSERT_GE(fit.size(), 3u);
    EXPECT_EQ(fit.substr(fit.size() - 3), "\xE2\x80\xA6");
    EXPECT_LE(fit.size(), kSetupStatusShown);
    EXPECT_LE(hux_view_wrap_lines(fit.c_str(), width, nullptr, 0), 2);
    // The kept body is the start of the input, cut on a whole character.
    EXPECT_EQ(text.compare(0, fit.size() - 3, fit, 0, fit.size() - 3), 0);  // a prefix of the text
    // One character more would not fit.
    const std::string body = fit.substr(0, fit.size() - 3);
    // In these inputs a byte with its high bit set starts a three-byte character. For example, a
    // body of 10 such characters is 30 bytes long, so next is 33 and longer adds exactly one
    // character.
    const size_t next = body.size() + (text[body.size()] & 0x80 ? 3 : 1);
    const std::string longer = text.substr(0, next) + "\xE2\x80\xA6";
    // One more character must break the two-line limit or the byte limit kSetupStatusShown.
    EXPECT_TRUE(hux_view_wrap_lines(longer.c_str(), width, nullptr, 0) > 2 || longer.size() > kSetupStatusShown);
  }
  // A text of one line but more bytes than the modal keeps is cut too.
  const std::string wide(400, 'i');
  // At a width of 100000 the text fits on one line, so only the byte limit can cut it.
  EXPECT_LE(hux_view_status_fit(wide.c_str(), 100000, 2).size(), kSetupStatusShown);
  // EndFrame instead of Render, since nothing is drawn.
  ImGui::EndFrame();
  ImGui::DestroyContext(context);
}

TEST(SetupText, WarningsFamiliesAndRepositoryLabels) {
  // These three count as warnings; the lower-case forms below do not.
  for (const char* s : {"WARNING: low disk space", "Do not close the launcher", "Build running. DO NOT turn off"})
    EXPECT_TRUE(hux_view_status_is_warning(s)) << s;
  const char* const plain[] = {"Generating sources\xE2\x80\xA6", "warning: lower case", "do not close", "", nullptr};
  // Plain text, lower-case forms, empty and null are not warnings. Null must not crash.
  for (const char* s : plain)
    EXPECT_FALSE(hux_view_status_is_warning(s)) << (s ? s : "null");

  const struct {
    const char* name;
    int family;
  } families[] = {{"SUPER NINTENDO", 3}, {"Super Nintendo Entertainment System", 3}, {"snes", 3},
                  {"PlayStation", 1},    {"Sony PSX", 1},                           {"ps1", 1},
                  {"GAME BOY ADVANCE", 2}, {"gba", 2},                              {"NINTENDO 64", 0},
                  {"", 0},               {nullptr, 0}};
  // Names in any case and short names map to the same family. Unknown, empty and null give 0.
  for (const auto& f : families) EXPECT_EQ(hux_view_console_family(f.name), f.family) << (f.name ? f.name : "null");

  const struct {
    const char* url;
    const char* label;
  } repos[] = {{"https://github.com/vantrel/toolchains", "vantrel/toolchains"},
               {"https://github.com/vantrel/toolchains/releases/tag/v1.5.0", "vantrel/toolchains"},
               {"https://example.org/", "example.org"},
               {"https://example.org/packs?x=1", "example.org"},
               {"http://127.0.0.1:8000/", "127.0.0.1:8000"},
               {"no address", "no address"}};
  // GitHub addresses give owner/repository, whatever follows. Other addresses give the host with
  // its port. Text that is not an address comes back as it is.
  for (const auto& r : repos) EXPECT_EQ(hux_view_repo_label(r.url), r.label) << r.url;
}

TEST_F(SetupFrames, TheZipCompletionKeepsWholePathsOnly) {
  TestModel m = build();
  // A cancelled pick (null) leaves the zip path empty.
  hux_pick_done_toolchain_zip(m.get())(nullptr);
  EXPECT_STREQ(m->toolchain_zip_path, "");
  // One slash, as many z as the buffer has bytes, and .zip: too long to fit even without its
  // terminator. It is refused whole rather than cut, and an error saying so is set.
  const std::string too_long = "/" + std::string(sizeof m->toolchain_zip_path, 'z') + ".zip";
  hux_pick_done_toolchain_zip(m.get())(too_long.c_str());
  EXPECT_STREQ(m->toolchain_zip_path, "");
  EXPECT_TRUE(has(m->job_error, "too long")) << m->job_error;
  // A path that fits is kept whole, and the earlier error is cleared.
  hux_pick_done_toolchain_zip(m.get())("/home/player/cmake-clang-v1-linux-x64.zip");
  EXPECT_STREQ(m->toolchain_zip_path, "/home/player/cmake-clang-v1-linux-x64.zip");
  EXPECT_STREQ(m->job_error, "");
}

}  // namespace

}  // namespace setup_page_test
