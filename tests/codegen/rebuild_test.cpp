// The deferred rebuild script, run against a stand-in CMake, and the hand-off
// to the rebuilt executable.
#include "codegen/rebuild.h"

#include "base/checksums.h"
#include "codegen/codegen_driver.h"
#include "codegen/generator.h"
#include "codegen/toolchain.h"
#include "host/app/working_folder.h"
#include "platform/file_lock.h"
#include "tests/codegen/codegen_fixture.h"

namespace {

using namespace codegen_test;

// Configures by writing a CMake cache, builds by writing the executable (a
// script that notes its arguments, working folder and hand-off variable),
// and says what it was asked on its output.
constexpr const char kFakeCmake[] = R"SH(#!/bin/sh
echo "fake cmake:" "$@"
if [ "$1" = "-S" ]; then
  [ -n "$FAKE_CONFIGURE_FAIL" ] && { echo "CMake Error: no compiler"; exit 5; }
  mkdir -p "$4" && : > "$4/CMakeCache.txt"
  exit 0
fi
build=$2
target=
while [ $# -gt 0 ]; do
  [ "$1" = "--target" ] && target=$2
  shift
done
[ -n "$FAKE_BUILD_FAIL" ] && { echo "error: it broke"; exit 9; }
printf '#!/bin/sh\n{ pwd; printf "%%s|" "$@"; echo "handoff=$CORVELQUIN_SETUP_HANDOFF"; } > "$0.started"\n' > "$build/$target"
chmod +x "$build/$target"
)SH";

class CodegenRebuild : public ::testing::Test {
 protected:
  void SetUp() override {
    codegen_reset_for_tests();
    for (const char* v : {"CORVELQUIN_NO_HANDOFF", "CORVELQUIN_SETUP_HANDOFF", "CORVELQUIN_PROJECT_ROOT",
                          "CORVELQUIN_BUILD_DIR", "FAKE_BUILD_FAIL", "FAKE_CONFIGURE_FAIL"})
      env_.unset(v);
    env_.set("XDG_STATE_HOME", (tmp_.path() / "state").string());
    env_.set("CMAKE_BUILD_PARALLEL_LEVEL", "3");
    root_ = tmp_.path() / kAwkwardName;
    make_project_root(root_);
    build_ = root_ / "build";
    exe_ = build_ / "fablewick";
    // The running setup build lives elsewhere unless a test says otherwise.
    running_ = tmp_.path() / "setup" / "fablewick";
    write_file(running_, "#!/bin/sh\n", true);
    fs::last_write_time(running_, fs::file_time_type::clock::now() - std::chrono::hours(1));
    fs::create_directories(build_);
    exe_set_module_path_override(running_.c_str());
    env_.set("CORVELQUIN_PROJECT_ROOT", root_.string());
  }
  void TearDown() override {
    exe_set_module_path_override(nullptr);
    codegen_reset_for_tests();
  }
  void attach() {
    desc_ = CodegenDescriptor{};
    desc_.title = "Fable'wick \"$(touch pwned)\"";
    desc_.cmake_target = desc_.exe_base_name = "fablewick";
    config_ = LauncherConfig{};
    codegen_attach(&config_, &desc_);
  }
  // Schedules the rebuild with the stand-in CMake.
  void schedule() {
    env_.set("CORVELQUIN_NO_HANDOFF", "1");
    attach();
    ASSERT_EQ(config_.rebuild_offered, 1);
    const fs::path cmake = tmp_.path() / "tools $x" / "cmake";
    write_file(cmake, kFakeCmake, true);
    char result[512], error[256];
    ASSERT_EQ(config_.rebuild_fn("", result, sizeof result, error, sizeof error, nullptr, nullptr), 1) << error;
    EXPECT_EQ(fs::path(result), build_ / kRebuildScriptName);
    // The schedule located the real tools; the script is written again for
    // the stand-in.
    codegen_copy(codegen_driver()->cmake_path, cmake.c_str());
    ASSERT_EQ(codegen_write_rebuild_helper(error, sizeof error), 1) << error;
  }
  // Runs the script; returns its exit code, its output in `out_`.
  int run_script(pid_t* pid_out = nullptr) {
    const std::string sh = "/bin/sh";
    const std::string script = (build_ / kRebuildScriptName).string();
    const char* argv[] = {sh.c_str(), script.c_str(), nullptr};
    const int fd = open((tmp_.path() / "script.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    PlatformSpawn spawn{argv, nullptr, root_.c_str(), fd, fd, true, false};
    pid_t pid;
    EXPECT_EQ(platform_spawn(&spawn, &pid), 0);
    close(fd);
    if (pid_out) {
      *pid_out = pid;
      return 0;
    }
    return finish(pid);
  }
  int finish(pid_t pid) {
    const int code = platform_wait(pid);
    out_ = read_file(tmp_.path() / "script.out");
    return code;
  }
  // What the started executable noted, once it has (bounded wait).
  std::string started() {
    const fs::path marker = fs::path(exe_.string() + ".started");
    for (int i = 0; i < 200 && !fs::exists(marker); i++) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return read_file(marker);
  }
  // A record as our rebuild writes it.
  void write_record(const fs::path& exe) {
    char record[1100], sha[65];
    ASSERT_EQ(codegen_rebuild_record_path(exe.c_str(), record, sizeof record), 1);
    ASSERT_TRUE(toolchain_file_sha256(exe.c_str(), sha));
    write_file(record, "path=" + fs::canonical(exe).string() + "\nsize=" + std::to_string(fs::file_size(exe)) +
                           "\nsha256=" + sha + "\n");
  }

  TempDir tmp_;
  EnvGuard env_;
  fs::path root_, build_, exe_, running_;
  CodegenDescriptor desc_{};
  LauncherConfig config_{};
  std::string out_;
};

TEST(CodegenShellQuote, EveryValueIsOneWord) {
  EXPECT_EQ(codegen_shell_quote("plain"), "'plain'");
  EXPECT_EQ(codegen_shell_quote("it's"), "'it'\\''s'");
  EXPECT_EQ(codegen_shell_quote(""), "''");
  EXPECT_EQ(codegen_shell_quote("$(x) `y` \"z\" ;&|\n"), "'$(x) `y` \"z\" ;&|\n'");
}

TEST_F(CodegenRebuild, TheScriptIsValidShellWithEveryValueQuoted) {
  schedule();
  const std::string text = read_file(build_ / kRebuildScriptName);
  EXPECT_EQ(text.rfind("#!/bin/sh\n", 0), 0u);
  EXPECT_TRUE(contains(text, "ROOT=" + codegen_shell_quote(root_.c_str()) + "\n")) << text;
  EXPECT_TRUE(contains(text, "GAME='Fable'\\''wick \"$(touch pwned)\"'\n")) << text;
  EXPECT_TRUE(contains(text, "JOBS='3'\n"));
  EXPECT_EQ(text.find('\r'), std::string::npos);
  const std::string script = (build_ / kRebuildScriptName).string();
  const char* argv[] = {"/bin/sh", "-n", script.c_str(), nullptr};
  PlatformSpawn spawn{argv, nullptr, nullptr, -1, -1, true, false};
  int code = -1;
  ASSERT_TRUE(platform_run(&spawn, &code));
  EXPECT_EQ(code, 0);
}

TEST_F(CodegenRebuild, TheScriptWaitsForTheLockBuildsRecordsAndStarts) {
  schedule();
  // The setup build's lock: the script must not start before it is gone.
  const int lock = platform_lock_dir(build_.c_str(), true, false);
  ASSERT_GE(lock, 0);
  pid_t pid;
  run_script(&pid);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_FALSE(fs::exists(build_ / "CMakeCache.txt"));
  EXPECT_FALSE(contains(read_file(tmp_.path() / "script.out"), "fake cmake"));
  platform_unlock_dir(lock);
  ASSERT_EQ(finish(pid), 0) << out_;

  EXPECT_TRUE(contains(out_, "Configuring...")) << out_;
  EXPECT_TRUE(contains(out_, "fake cmake: -S " + root_.string() + " -B " + build_.string() +
                                 " -G Ninja -DCMAKE_BUILD_TYPE=Release -DFW_TESTS=OFF -DFW_BENCH=OFF\n"))
      << out_;
  EXPECT_TRUE(contains(out_, "fake cmake: --build " + build_.string() + " --parallel 3 --target fablewick")) << out_;
  const std::string log = read_file(build_ / kRebuildLogName);
  EXPECT_TRUE(contains(log, "fake cmake: --build ")) << log;
  // Started from the project root with "--launcher" only.
  EXPECT_EQ(started(), root_.string() + "\n--launcher|handoff=\n");
  EXPECT_EQ(codegen_rebuild_record_matches(exe_.c_str()), 1);
  EXPECT_FALSE(file_named_below(tmp_.path(), "pwned"));

  // With a CMake cache the configure step is skipped; a changed executable
  // no longer matches the record until the next successful build.
  write_file(exe_, "#!/bin/sh\necho tampered\n", true);
  EXPECT_EQ(codegen_rebuild_record_matches(exe_.c_str()), 0);
  fs::remove(exe_.string() + ".started");
  ASSERT_EQ(run_script(), 0) << out_;
  EXPECT_FALSE(contains(out_, "Configuring...")) << out_;
  EXPECT_TRUE(contains(out_, "fake cmake: --build ")) << out_;
  started();
  EXPECT_EQ(codegen_rebuild_record_matches(exe_.c_str()), 1);
}

TEST_F(CodegenRebuild, FailuresEndTheScriptWithTheirSentenceAndNoRecord) {
  schedule();
  env_.set("FAKE_CONFIGURE_FAIL", "1");
  EXPECT_EQ(run_script(), 1);
  EXPECT_TRUE(contains(out_, "CMake Error: no compiler")) << out_;
  EXPECT_TRUE(contains(out_, "\nConfigure failed. Fix the errors above, then retry.\n")) << out_;
  env_.unset("FAKE_CONFIGURE_FAIL");
  env_.set("FAKE_BUILD_FAIL", "1");
  EXPECT_EQ(run_script(), 1);
  EXPECT_TRUE(contains(out_, "\nBuild failed. Fix the errors above, then rebuild manually.\n")) << out_;
  EXPECT_FALSE(contains(out_, "Press Enter"));  // no terminal: nothing waits for a key
  EXPECT_TRUE(contains(read_file(build_ / kRebuildLogName), "error: it broke\n"));
  EXPECT_FALSE(fs::exists(exe_));
  EXPECT_EQ(codegen_rebuild_record_matches(exe_.c_str()), 0);
}

TEST_F(CodegenRebuild, ScheduleNeedsAnAttachedProject) {
  char result[64], error[128];
  EXPECT_EQ(codegen_schedule_rebuild("", result, sizeof result, error, sizeof error, nullptr, nullptr), 0);
  EXPECT_STREQ(error, "Project tree is not available.");
}

// ---- Hand-off ----------------------------------------------------------------------------

class CodegenHandoff : public CodegenRebuild {
 protected:
  void SetUp() override {
    CodegenRebuild::SetUp();
    write_file(exe_, "#!/bin/sh\n{ pwd; printf '%s|' \"$@\"; echo \"handoff=$CORVELQUIN_SETUP_HANDOFF\"; } > \"$0.started\"\n",
               true);
  }
  // Attaches in a child process: 0 when it handed over and ended, 7 when
  // attaching returned.
  void expect_handoff(bool happens, const char* says) {
    EXPECT_EXIT(
        {
          attach();
          std::fflush(nullptr);
          _exit(7);
        },
        testing::ExitedWithCode(happens ? 0 : 7), says);
  }
};

TEST_F(CodegenHandoff, OurRebuiltExecutableIsStartedInstead) {
  write_record(exe_);
  expect_handoff(true, "this is the setup build; the rebuilt game is .* starting it instead");
  EXPECT_EQ(started(), root_.string() + "\n--launcher|handoff=1\n");
}

TEST_F(CodegenHandoff, AnExecutableWithoutOurRecordIsNotStarted) {
  expect_handoff(false, "is not the executable this setup's rebuild produced; not starting it");
  write_record(exe_);
  write_file(exe_, "#!/bin/sh\necho planted\n", true);  // same place, other bytes
  expect_handoff(false, "is not the executable this setup's rebuild produced");
  EXPECT_FALSE(fs::exists(exe_.string() + ".started"));
}

TEST_F(CodegenHandoff, ANewerSetupBuildDoesNotHandOver) {
  write_record(exe_);
  fs::last_write_time(running_, fs::file_time_type::clock::now() + std::chrono::hours(1));
  expect_handoff(false, "fablewick is newer than the rebuilt game in build/");
}

TEST_F(CodegenHandoff, TheSwitchesStopIt) {
  write_record(exe_);
  env_.set("CORVELQUIN_NO_HANDOFF", "1");
  expect_handoff(false, "");
  env_.set("CORVELQUIN_NO_HANDOFF", "0");
  env_.set("CORVELQUIN_SETUP_HANDOFF", "1");  // set by a hand-off for the started one
  expect_handoff(false, "");
  env_.unset("CORVELQUIN_SETUP_HANDOFF");
  expect_handoff(true, "starting it instead");
}

TEST_F(CodegenHandoff, TheRebuiltExecutableItselfDoesNothing) {
  write_record(exe_);
  exe_set_module_path_override(exe_.c_str());
  expect_handoff(false, "");
}

}  // namespace
