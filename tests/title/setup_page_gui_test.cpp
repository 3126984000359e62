// The setup build as a player starts it, in a real window (CI runs these
// under Xvfb): with its project folder at hand the launcher opens on the
// first-run setup. Without build tools the setup asks for them: this
// project pins no pack, so it offers no download, and Next says what is
// missing; with the system's tools it goes straight to the ROM and
// "Generate & rebuild…", whose generator failure comes back under the step
// with the generator's own words. The script
// clicks in window units of the launcher's 800 x 600 window, waits for the
// toolchain check and each job to end ("wait-ready") before it looks, and
// takes a last picture that exists only when Quit did not end the launcher.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <initializer_list>
#include <string>

#include "tests/launcher/views/launcher_gui.h"
#include "tests/title/desktop_run.h"

namespace setup_page_gui_test {

namespace {

using namespace desktop_run;

// A generator that reads the ROM, then stops at an opcode it cannot translate.
constexpr const char kFailingGenerator[] =
    "import json, sys\n"
    "print(json.dumps({'event': 'phase', 'phase': 'load', 'message': 'Reading the ROM', 'pct': 0.1}), flush=True)\n"
    "print(json.dumps({'event': 'error', 'message': 'bank 03: unknown opcode $42 at $03:8123'}), flush=True)\n"
    "sys.exit(1)\n";

// The setup modal's buttons in the launcher's 800 x 600 window (the modal is
// centred, so they move with its height).
constexpr const char kClickNext[] = "click:173,510";
constexpr const char kClickToolsFailedQuit[] = "click:310,535";
constexpr const char kClickGenerate[] = "click:223,441";
constexpr const char kClickGenerateFailedQuit[] = "click:270,562";

class SetupPageGui : public WindowRun {
 protected:
  void TearDown() override {
    std::error_code ec;
    if (!root_.empty()) fs::remove_all(root_, ec);
  }
  // The project folder the setup build finds, with `generator` as its
  // generator script, in a short folder of its own (the setup shows its
  // path, which keeps the modal's layout the same wherever the tests run);
  // the player's ROM beside the executable.
  void make_project(const Player& player, const char* generator) {
    std::string tmpl = "/tmp/fw-setup.XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl.data()));
    root_ = tmpl;
    fs::create_directories(root_ / "corvelquin");
    fs::create_directories(root_ / "recomp");
    write_file(root_ / "corvelquin" / "corvelquin_cli.py", generator);
    write_file(root_ / "recomp" / "bank00.cfg", "# bank 00\n");
    write_rom(player.path("rom.sfc"));
  }
  // Runs the setup build on the project with a script; the build tools are
  // looked for only along `path`.
  RunResult run(const Player& player, const std::string& script, const std::string& path) {
    RunOptions o;
    o.args = {"--launcher", "rom.sfc"};
    o.env = {{"CORVELQUIN_PROJECT_ROOT", root_.string()},
             {"CORVELQUIN_BUILD_DIR", (root_ / "build").string()},
             {"VANTREL_TOOLCHAIN_CACHE", player.path("toolchains").string()},
             {"VANTREL_TOOLCHAIN_DIR", ""},
             {"XDG_STATE_HOME", player.path("state").string()},
             {"CMAKE", ""},
             {"PYTHON", ""},
             {"PATH", path},
             {"ZEP_SCRIPT", script},
             {"ZEP_FORCE_USABLE_BOUNDS", "1280x1024"},
             no_leak_check()};
    return player.run(o);
  }
  // Copies the run's screenshots into FW_SHOT_DIR when it is set, to be looked at.
  static void keep(const Player& player, std::initializer_list<const char*> names) {
    const char* dir = std::getenv("FW_SHOT_DIR");
    if (!dir || !*dir) return;
    std::error_code ec;
    for (const char* name : names)
      fs::copy_file(player.path(name), fs::path(dir) / name, fs::copy_options::overwrite_existing, ec);
  }

  fs::path root_;
};

TEST_F(SetupPageGui, WithoutBuildToolsTheSetupAsksForThemAndSaysWhatIsMissing) {
  Player player(kSetupSide);
  ASSERT_NO_FATAL_FAILURE(make_project(player, kFailingGenerator));
  fs::create_directories(player.path("empty"));
  const RunResult r = run(player,
                          std::string("size:800x600;wait-ready;wait:5;shot:tools.png;") + kClickNext +
                              ";wait:5;wait-ready;wait:5;shot:tools_failed.png;" + kClickToolsFailedQuit +
                              ";wait:30;shot:still_open.png",
                          player.path("empty").string());
  keep(player, {"tools.png", "tools_failed.png"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "corvelquin-codegen: project root " + root_.string())) << r.err;
  EXPECT_TRUE(contains(r.err, "launcher: opening GUI")) << r.err;
  EXPECT_TRUE(contains(r.err, "[dbg] shot -> tools_failed.png")) << r.err;
  EXPECT_TRUE(contains(r.err, "exit: player quit from the launcher")) << r.err;
  EXPECT_FALSE(fs::exists(player.path("still_open.png"))) << "Quit did not end the launcher";
  // What is missing under the step (the tools step shows no path).
  launcher_gui::expect_like_reference(player.path("tools_failed.png").string(), "setup_side_tools_failed.png");
}

TEST_F(SetupPageGui, WithToolsTheSetupOffersTheRomAndShowsTheGeneratorsFailure) {
  const char* system_path = std::getenv("PATH");
  Player player(kSetupSide);
  ASSERT_NO_FATAL_FAILURE(make_project(player, kFailingGenerator));
  const RunResult r = run(player,
                          std::string("size:800x600;wait-ready;wait:5;shot:content.png;") + kClickGenerate +
                              ";wait:5;wait-ready;wait:5;shot:generate_failed.png;" + kClickGenerateFailedQuit +
                              ";wait:30;shot:still_open.png",
                          system_path ? system_path : "/usr/bin:/bin");
  keep(player, {"content.png", "generate_failed.png"});
  if (contains(r.err, "was not found (no toolchain pack")) GTEST_SKIP() << "no system build tools";
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "[dbg] shot -> generate_failed.png")) << r.err;
  EXPECT_TRUE(contains(r.err, "bank 03: unknown opcode $42 at $03:8123")) << r.err;
  EXPECT_TRUE(contains(r.err, "exit: player quit from the launcher")) << r.err;
  EXPECT_FALSE(fs::exists(player.path("still_open.png"))) << "Quit did not end the launcher";
  EXPECT_FALSE(fs::exists(root_ / "build" / "recomp_deferred_rebuild.sh"));
}

}  // namespace

}  // namespace setup_page_gui_test
