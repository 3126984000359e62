// The deferred rebuild script, run against a stand-in CMake, and the hand-off
// to the rebuilt executable.
#include "codegen/rebuild.h"

#include "base/checksums.h"
#include "codegen/codegen_driver.h"
#include "codegen/generator.h"
#include "codegen/toolchain.h"
#include "host/app/working_folder.h"
#include "launcher/jobs/setup_job.h"
#include "launcher/launcher.h"
#include "launcher/launcher_front_end.h"
#include "launcher/model/launcher_model.h"
#include "platform/file_lock.h"
#include "tests/codegen/codegen_fixture.h"
#include "tests/support/held_child.h"
#include "tests/support/process_gone.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/shell_scan.h"
#include "tests/support/small_disk.h"
#include "tests/support/wait_until.h"

#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <regex>

namespace rebuild_test {

namespace {

using namespace codegen_test;

// Reports its version; configures by appending its -D options to a CMake
// cache (a failed configure leaves a broken cache behind, as CMake's does,
// and a broken cache fails every configure after it); builds by printing
// Ninja's progress lines as Ninja prints them on a pipe (a command's counted
// line once it has ended, then for a failed one "FAILED:", its command and
// its output) and linking the executable as the project does,
// under "<name>.link", then renaming a whole copy over it: a script that
// notes the game side the cache names, its arguments, working folder and
// hand-off variable.
constexpr const char kFakeCmake[] = R"SH(#!/bin/sh
if [ "$1" = "--version" ]; then echo "cmake version 3.25.1"; exit 0; fi
echo "fake cmake:" "$@"
if [ "$1" = "-S" ]; then
  build=$4
  mkdir -p "$build"
  if [ -n "$FAKE_CONFIGURE_FAIL" ]; then
    echo broken > "$build/CMakeCache.txt"
    printf '%s\n' "CMake Error at host/CMakeLists.txt:12 (add_library):" "  Cannot find source file:" "" "    gone.cpp" "" \
      "CMake Error at host/CMakeLists.txt:12 (add_library):" "  No SOURCES given to target: host" "" "" \
      "-- Configuring incomplete, errors occurred!" "See also \"$build/CMakeFiles/CMakeError.log\"."
    exit 5
  fi
  if grep -q broken "$build/CMakeCache.txt" 2>/dev/null; then echo "CMake Error: loading 'build.ninja'"; exit 6; fi
  shift 4
  printf '%s\n' "$@" >> "$build/CMakeCache.txt"
  exit 0
fi
build=$2
target=
while [ $# -gt 0 ]; do
  [ "$1" = "--target" ] && target=$2
  shift
done
echo "[1/4] Building C object a.o"
echo "[2/4] Building C object b.o"
[ -n "$FAKE_BUILD_FAIL" ] && { echo "FAILED: b.o"; echo "cc -c b.c -o b.o"; echo "b.c:3:1: error: it broke"; echo "ninja: build stopped: subcommand failed."; exit 9; }
echo "[3/4] Building C object c.o"
# Ninja runs the link (which removes its old output first) and waits; it
# names a command (as it does on a pipe) once that has ended.
[ -n "$FAKE_BUILD_WAIT" ] && { "$(dirname "$0")/ninja" "$build/$target.link"; exit $?; }
echo "[4/4] Linking CXX executable $target.link"
[ -n "$FAKE_LINK_FAIL" ] && { rm -f "$build/$target.link"; printf partial > "$build/$target.link"; echo "FAILED: $target.link"; echo "c++ a.o b.o c.o -o $target.link"; echo "ld: main.o: undefined reference to 'gone'"; echo "ninja: build stopped: subcommand failed."; exit 9; }
side=$(sed -n 's/^-DGAME_SIDE=//p' "$build/CMakeCache.txt" | tail -n 1)
printf '#!/bin/sh\n# side=%s\n{ pwd; printf "%%s|" "$@"; echo "handoff=$CORVELQUIN_SETUP_HANDOFF"; } > "$0.started.tmp"\n/bin/mv -f -- "$0.started.tmp" "$0.started"\n' "$side" > "$build/$target.link"
chmod +x "$build/$target.link"
/bin/cp -p "$build/$target.link" "$build/$target.placing" && /bin/mv -f "$build/$target.placing" "$build/$target"
)SH";

// Ninja, in the build's process group, runs the link in a session of its own
// (as Ninja runs every command in a group of its own) and waits for it; the
// linker removes the old executable, writes part of the new one, notes the
// ids of CMake, Ninja and itself in $FAKE_BUILD_WAIT and takes its time.
constexpr const char kFakeNinja[] = R"SH(#!/bin/sh
FAKE_PIDS="$PPID $$" setsid "$(dirname "$0")/ld" "$1" &
wait
)SH";
constexpr const char kFakeLinker[] = R"SH(#!/bin/sh
rm -f -- "$1"
printf partial > "$1"
echo "$FAKE_PIDS $$" > "$FAKE_BUILD_WAIT.tmp"
mv -f -- "$FAKE_BUILD_WAIT.tmp" "$FAKE_BUILD_WAIT"
exec sleep 60
)SH";

// sha256sum as the script finds it on its PATH: with $FAKE_SUM_WAIT set and
// no such file yet, it notes its id in that file and waits (the script is
// recording the new game); otherwise it is the system's.
constexpr const char kFakeSum[] = R"SH(#!/bin/sh
if [ -n "$FAKE_SUM_WAIT" ] && ! [ -e "$FAKE_SUM_WAIT" ]; then
  echo "$$" > "$FAKE_SUM_WAIT.tmp"
  /bin/mv -f -- "$FAKE_SUM_WAIT.tmp" "$FAKE_SUM_WAIT"
  exec sleep 60
fi
exec /usr/bin/sha256sum "$@"
)SH";

// cp and rm as the script finds them on its PATH. With $FAKE_COPY_WAIT set, a
// copy writes part of its output, notes the id of the script that started it
// in that file and waits; with $FAKE_COPY_FULL set, it writes part and fails
// as on a full disk. With $FAKE_REMOVE_WAIT set, the removal of one
// ".previous" file alone waits likewise; with $FAKE_REMOVE_KILL set, the
// first such removal kills its whole process group (the script's, as an
// out-of-memory kill does) and notes it in that file. Otherwise they are the
// system's.
constexpr const char kFakeCopy[] = R"SH(#!/bin/sh
for target; do :; done
if [ -n "$FAKE_COPY_FULL" ]; then
  printf partial > "$target"
  echo "cp: error writing '$target': No space left on device" >&2
  exit 1
fi
if [ -n "$FAKE_COPY_WAIT" ]; then
  printf partial > "$target"
  echo "$PPID" > "$FAKE_COPY_WAIT.tmp"
  /bin/mv -f -- "$FAKE_COPY_WAIT.tmp" "$FAKE_COPY_WAIT"
  exec sleep 60
fi
exec /bin/cp "$@"
)SH";
constexpr const char kFakeRemove[] = R"SH(#!/bin/sh
if [ -n "$FAKE_REMOVE_WAIT" ] && [ $# -eq 3 ]; then
  case $3 in
    *.previous)
      echo "$PPID" > "$FAKE_REMOVE_WAIT.tmp"
      /bin/mv -f -- "$FAKE_REMOVE_WAIT.tmp" "$FAKE_REMOVE_WAIT"
      exec sleep 60 ;;
  esac
fi
if [ -n "$FAKE_REMOVE_KILL" ] && [ $# -eq 3 ] && ! [ -e "$FAKE_REMOVE_KILL" ]; then
  case $3 in
    *.previous) : > "$FAKE_REMOVE_KILL"; kill -KILL 0 ;;
  esac
fi
exec /bin/rm "$@"
)SH";

constexpr const char kLinkInterrupted[] = "Link interrupted: the rebuild was ended before it finished.";

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

struct Report {
  float fraction;
  std::string text;
};
std::vector<Report> g_reports;
void record(void*, float fraction, const char* text) { g_reports.push_back({fraction, text ? text : ""}); }

class CodegenRebuild : public ::testing::Test {
 protected:
  void SetUp() override {
    codegen_reset_for_tests();
    g_reports.clear();
    for (const char* v : {"CORVELQUIN_NO_HANDOFF", "CORVELQUIN_SETUP_HANDOFF", "CORVELQUIN_PROJECT_ROOT",
                          "CORVELQUIN_BUILD_DIR", "FAKE_BUILD_FAIL", "FAKE_CONFIGURE_FAIL", "FAKE_LINK_FAIL",
                          "FAKE_BUILD_WAIT", "FAKE_COPY_WAIT", "FAKE_COPY_FULL", "FAKE_REMOVE_WAIT",
                          "FAKE_REMOVE_KILL", "FAKE_SUM_WAIT", "VANTREL_TOOLCHAIN_DIR"})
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
    // The stand-in CMake is the one the tools are located with.
    cmake_ = tmp_.path() / "tools $x \"quoted\"; & more" / "cmake";
    write_file(cmake_, kFakeCmake, true);
    write_file(cmake_.parent_path() / "ninja", kFakeNinja, true);
    write_file(cmake_.parent_path() / "ld", kFakeLinker, true);
    env_.set("CMAKE", cmake_.string());
    const fs::path bin = tmp_.path() / "fake bin";
    write_file(bin / "cp", kFakeCopy, true);
    write_file(bin / "rm", kFakeRemove, true);
    write_file(bin / "sha256sum", kFakeSum, true);
    env_.set("PATH", bin.string() + ":" + std::getenv("PATH"));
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
  // What a stopped rebuild leaves for the next start: the sentence and the
  // log's path, with the file's line end (or none, as the setup page gets it).
  std::string stopped_notice(const char* end = "\n") const {
    return std::string(kRebuildStoppedText) + "\nLog: " + (build_ / kRebuildLogName).string() + end;
  }
  // Runs the rebuild job with the stand-in CMake: 1 when it succeeded.
  int rebuild() {
    env_.set("CORVELQUIN_NO_HANDOFF", "1");
    attach();
    EXPECT_EQ(config_.rebuild_offered, 1);
    if (!config_.rebuild_fn) return 0;
    result_[0] = error_[0] = '\0';
    testing::internal::CaptureStderr();
    const int ok = config_.rebuild_fn("", result_, sizeof result_, error_, sizeof error_, record, nullptr);
    err_ = testing::internal::GetCapturedStderr();
    return ok;
  }
  // Writes the script as the job does, without running it.
  void write_script() {
    env_.set("CORVELQUIN_NO_HANDOFF", "1");
    attach();
    char error[256];
    ASSERT_EQ(toolchain_usable(), 1);
    ASSERT_EQ(codegen_write_rebuild_helper(error, sizeof error), 1) << error;
  }
  // Runs the script by hand (with its standard output closed, its errors
  // alone are kept); returns its exit code, its output in `out_`.
  int run_script(const char* arg = nullptr, bool no_output = false) {
    const std::string sh = "/bin/sh";
    const std::string script = (build_ / kRebuildScriptName).string();
    const char* open_argv[] = {sh.c_str(), script.c_str(), arg, nullptr};
    const char* closed_argv[] = {sh.c_str(), "-c", "exec /bin/sh \"$@\" >&-", "sh", script.c_str(), arg, nullptr};
    const char* const* argv = no_output ? closed_argv : open_argv;
    const int fd = open((tmp_.path() / "script.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    PlatformSpawn spawn{argv, nullptr, root_.c_str(), fd, fd, true, false};
    pid_t pid;
    EXPECT_EQ(platform_spawn(&spawn, &pid), 0);
    close(fd);
    const int code = platform_wait(pid);
    out_ = read_file(tmp_.path() / "script.out");
    return code;
  }
  // What the started executable noted, once it has (the stand-ins write the
  // note whole, renamed into place).
  std::string started() {
    const fs::path marker = fs::path(exe_.string() + ".started");
    wait_until([&] { return fs::exists(marker); });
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
  // Starts the rebuild job in a child process standing for the launcher.
  pid_t rebuild_in_child() {
    codegen_reset_for_tests();
    env_.set("CORVELQUIN_NO_HANDOFF", "1");
    attach();
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
      char result[512], error[1024];
      config_.rebuild_fn("", result, sizeof result, error, sizeof error, nullptr, nullptr);
      _exit(0);
    }
    return child;
  }
  // A rebuild killed together with its launcher while it recorded its new
  // game (already in place), from the game before: its copy, its mark and
  // the notice that it did not finish are left, and no record.
  void kill_with_the_new_game_in_place() {
    write_file(exe_, "#!/bin/sh\n# the game before\n", true);
    char record[1100];
    ASSERT_EQ(codegen_rebuild_record_path(exe_.c_str(), record, sizeof record), 1);
    fs::remove(record);  // the stand-in builds the same bytes every time
    const fs::path waiting = tmp_.path() / "recording";
    fs::remove(waiting);
    env_.set("FAKE_SUM_WAIT", waiting.string());
    const pid_t child = rebuild_in_child();
    ASSERT_GE(child, 0);
    const std::vector<pid_t> sum = pids_written(waiting);
    ASSERT_EQ(sum.size(), 1u);
    const pid_t group = kill_group_of(sum[0]);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    wait_group_gone(group);
    EXPECT_TRUE(process_gone_within(sum[0], kStandInEndMs));
    env_.unset("FAKE_SUM_WAIT");
    ASSERT_TRUE(contains(read_file(exe_), "# side=generated\n"));
    ASSERT_TRUE(fs::exists(exe_.string() + ".previous"));
    ASSERT_TRUE(fs::exists(build_ / kBuildUnfinishedName));
    EXPECT_EQ(codegen_rebuild_record_matches(exe_.c_str()), 0);
    EXPECT_EQ(read_file(build_ / kRebuildFailedName), stopped_notice());
  }
  // The same, held at its link: the ids of CMake, Ninja and the linker.
  std::vector<pid_t> rebuild_held_at_link(pid_t* child) {
    const fs::path waiting = tmp_.path() / "linking";
    env_.set("FAKE_BUILD_WAIT", waiting.string());
    *child = rebuild_in_child();
    env_.unset("FAKE_BUILD_WAIT");
    return *child < 0 ? std::vector<pid_t>{} : pids_written(waiting);
  }
  // The rebuild job with the stand-in's configure failing, as a run that
  // changes nothing of its own; its result.
  int rebuild_failing_at_configure() {
    env_.set("FAKE_CONFIGURE_FAIL", "1");
    codegen_reset_for_tests();
    const int ok = rebuild();
    env_.unset("FAKE_CONFIGURE_FAIL");
    fs::remove(build_ / "CMakeCache.txt");
    return ok;
  }
  // Kills the whole process group of `pid` at once, as a power cut or an
  // out-of-memory kill does; the group's id, 0 when there is none.
  static pid_t kill_group_of(pid_t pid) {
    const pid_t group = getpgid(pid);
    EXPECT_GT(group, 1);
    if (group <= 1) return 0;
    kill(-group, SIGKILL);
    return group;
  }
  // Waits until every member of a killed group has ended: one still exiting
  // would close or free files after the test went on (a disk made full
  // after the kill would then have room again). Called once whatever else a
  // power cut ends (the launcher) is killed too: a launcher left alive
  // meanwhile would see its script's end and finish the run itself.
  static void wait_group_gone(pid_t group) {
    if (group) {
      EXPECT_TRUE(group_gone_within(group, kStandInEndMs));
    }
  }
  // The process ids written into `file`, once it is there (bounded wait).
  static std::vector<pid_t> pids_written(const fs::path& file) {
    wait_until([&] { return fs::exists(file); });
    std::vector<pid_t> pids;
    std::istringstream words(read_file(file));
    for (long pid; words >> pid;) pids.push_back(pid_t(pid));
    return pids;
  }
  bool reported(const std::string& text) const {
    for (const Report& r : g_reports)
      if (r.text == text) return true;
    return false;
  }

  // A small project for the system's CMake, Ninja and C compiler that
  // links its executable as ours does (cmake/FwLinkAside.cmake), with
  // commands a test can hold; false when a tool is missing. With SLOW_LINK
  // set, the link writes part of its output, notes its id and takes its
  // time; with SLOW_WAIT set, the command that writes slow.c notes its id
  // and takes its time; with LATE_AFTER set, the compile of late.c ends
  // only once that file (the rebuild log) holds Ninja's "FAILED:" line.
  bool use_small_real_project(const char* name = "small project $x 'q'") {
    for (const char* tool : {"cmake", "ninja", "cc"})
      if (which(tool).empty()) return false;
    // CMake cannot build below a folder with a double quote or ";" in its name.
    root_ = tmp_.path() / name;
    make_project_root(root_);
    write_file(root_ / "CMakeLists.txt",
               "cmake_minimum_required(VERSION 3.20)\nproject(small C)\n"
               "add_custom_command(OUTPUT slow.c COMMAND sh ${CMAKE_SOURCE_DIR}/slow.sh slow.c VERBATIM)\n"
               "add_executable(fablewick main.c late.c ${CMAKE_BINARY_DIR}/slow.c)\n"
               "include(\"" FW_SOURCE_DIR "/cmake/FwLinkAside.cmake\")\nfw_link_aside(fablewick)\n"
               "set_target_properties(fablewick PROPERTIES RULE_LAUNCH_LINK \"sh " +
                   (tmp_.path() / "slow-link.sh").string() + "\" RULE_LAUNCH_COMPILE \"sh " +
                   (tmp_.path() / "compile.sh").string() + "\")\n");
    write_file(tmp_.path() / "slow-link.sh",
               "if [ -n \"$SLOW_LINK\" ]; then printf partial > fablewick.link; echo $$ > \"$SLOW_LINK.tmp\"; "
               "mv \"$SLOW_LINK.tmp\" \"$SLOW_LINK\"; sleep 60; fi\nexec \"$@\"\n");
    write_file(tmp_.path() / "compile.sh",
               "case \"$*\" in *late.c*) [ -z \"$LATE_AFTER\" ] || for i in $(seq 2400); do "
               "grep -q '^FAILED:' \"$LATE_AFTER\" 2>/dev/null && break; sleep 0.05; done ;; esac\nexec \"$@\"\n");
    write_file(root_ / "slow.sh",
               "if [ -n \"$SLOW_WAIT\" ]; then echo $$ > \"$SLOW_WAIT.tmp\"; mv \"$SLOW_WAIT.tmp\" \"$SLOW_WAIT\"; "
               "sleep 60; fi\necho 'int slow(void) { return 0; }' > \"$1\"\n");
    write_file(root_ / "main.c", "int main(void) { return 0; }\n");
    write_file(root_ / "late.c", "int late(void) { return 0; }\n");
    build_ = root_ / "build";
    exe_ = build_ / "fablewick";
    env_.set("CORVELQUIN_PROJECT_ROOT", root_.string());
    env_.set("CMAKE", which("cmake"));
    return true;
  }

  TempDir tmp_;
  EnvGuard env_;
  fs::path root_, build_, exe_, running_, cmake_;
  CodegenDescriptor desc_{};
  LauncherConfig config_{};
  char result_[512], error_[1024];
  std::string out_, err_;
};

TEST(CodegenShellQuote, EveryValueIsOneWord) {
  EXPECT_EQ(codegen_shell_quote("plain"), "'plain'");
  EXPECT_EQ(codegen_shell_quote("it's"), "'it'\\''s'");
  EXPECT_EQ(codegen_shell_quote(""), "''");
  EXPECT_EQ(codegen_shell_quote("$(x) `y` \"z\" ;&|\n"), "'$(x) `y` \"z\" ;&|\n'");
}

// What a folder's path may hold for the build: everything but what CMake,
// Ninja or the project's build description cannot take, and that is named,
// the first one found, with the folder in the path that holds it.
TEST(CodegenBuildFolder, WhatTheBuildCannotTakeIsNamedWithItsFolder) {
  struct Case {
    const char* path;
    const char* folder;  // the folder the sentence names; null: the build takes the path
    const char* what;
  } cases[] = {
      {"/home/ann/My \"Games\"/fablewick", "My \"Games\"", "a double quote (\")"},
      {"/p/a\\b/game", "a\\b", "a backslash (\\)"},
      {"/p/one;two", "one;two", "a semicolon (;)"},
      {"/p/x|y", "x|y", "a vertical bar (|)"},
      {"/p/Game [USA]/src", "Game [USA]", "a square bracket ([)"},
      {"/p/Game ]", "Game ]", "a square bracket (])"},
      {"/p/#1", "#1", "a number sign (#)"},
      {"/p/a>b", "a>b", "an angle bracket (>)"},
      {"/p/<a", "<a", "an angle bracket (<)"},
      {"/p/a*", "a*", "an asterisk (*)"},
      {"/p/why?", "why?", "a question mark (?)"},
      {"/p/a\tb", "a b", "a tab"},
      {"/p/a\nb", "a b", "a line break"},
      {"/p/a\rb", "a b", "a line break"},
      {"/p/cost ${x}", "cost ${x}", "\u201c${\u201d"},
      {"/p/$ENV{HOME}", "$ENV{HOME}", "\u201c$ENV{\u201d"},
      {"/p/my$a.b-c{", "my$a.b-c{", "\u201c$a.b-c{\u201d"},
      {"/p/a$(HOME)b", "a$(HOME)b", "\u201c$(HOME)\u201d"},
      {"/p/$()", "$()", "\u201c$()\u201d"},
      {"/first;/then\"", "first;", "a semicolon (;)"},
      // Taken: blanks, quotes, shell words, other marks, letters of any
      // language, control characters other than tabs and line breaks.
      {"/p/it's a $HOME `x` $(touch pwned) & (v1.0) {x} ~!@%^=+,: \u00e9\u65e5 $ $$ $ {x} $((1)) $(a-b)", nullptr,
       nullptr},
      {"/p/\x01\x1b\x7f\xe9", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    char out[1024] = "";
    EXPECT_EQ(codegen_folder_buildable(c.path, false, out, sizeof out), c.folder ? 0 : 1);
    if (!c.folder) {
      EXPECT_STREQ(out, "");
      continue;
    }
    EXPECT_EQ(std::string(out), std::string("The game cannot be rebuilt here because the folder name \u201c") +
                                    c.folder + "\u201d in the project's path holds " + c.what +
                                    ", which the build cannot take: rename that folder or move the project to a "
                                    "path without it, then start the game again.");
  }
  char out[1024];
  ASSERT_EQ(codegen_folder_buildable("/out/#1/build", true, out, sizeof out), 0);
  EXPECT_STREQ(out,
               "The game cannot be rebuilt here because the folder name \u201c#1\u201d in the build folder's path "
               "holds a number sign (#), which the build cannot take: rename that folder or choose another build "
               "folder, then start the game again.");
}

// A project whose path holds a double quote: the setup says why before
// anything runs, and the generate and rebuild jobs refuse with the same
// sentence, running nothing and noting nothing for the next start; so too a
// build folder named elsewhere whose path the build cannot take.
TEST_F(CodegenRebuild, AFolderTheBuildCannotTakeIsRefusedBeforeAnythingRuns) {
  struct Case {
    const char* name;
    fs::path root;
    const char* build_dir;  // CORVELQUIN_BUILD_DIR below the test's folder, or null
    const char* folder;     // the folder the sentence names
  } cases[] = {
      {"a double quote in the project's path", tmp_.path() / "My \"Games\"" / "project", nullptr, "My \"Games\""},
      {"a number sign in the build folder's path", tmp_.path() / "project", "builds #2", "builds #2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    root_ = c.root;
    make_project_root(root_);
    build_ = c.build_dir ? tmp_.path() / c.build_dir : root_ / "build";
    fs::create_directories(build_);
    env_.set("CORVELQUIN_PROJECT_ROOT", root_.string());
    if (c.build_dir) env_.set("CORVELQUIN_BUILD_DIR", build_.string());
    codegen_reset_for_tests();
    env_.set("CORVELQUIN_NO_HANDOFF", "1");
    attach();
    ASSERT_NE(config_.setup_blocked_text, nullptr);
    const std::string said = config_.setup_blocked_text;
    EXPECT_TRUE(contains(said, std::string("the folder name \u201c") + c.folder + "\u201d in the " +
                                   (c.build_dir ? "build folder's" : "project's") + " path"))
        << said;
    // The page still names the project and offers its steps.
    EXPECT_EQ(config_.codegen_present, 1);
    ASSERT_NE(config_.prepare_progress_fn, nullptr);
    ASSERT_NE(config_.rebuild_fn, nullptr);

    const std::string rom = (tmp_.path() / "game.sfc").string();
    write_file(rom, std::string(32768, '\0'));
    char result[512] = "", error[1024] = "";
    EXPECT_EQ(config_.prepare_progress_fn(rom.c_str(), result, sizeof result, error, sizeof error, record, nullptr), 0);
    EXPECT_EQ(std::string(error), said);
    error[0] = '\0';
    EXPECT_EQ(config_.rebuild_fn("", result, sizeof result, error, sizeof error, record, nullptr), 0);
    EXPECT_EQ(std::string(error), said);
    EXPECT_TRUE(g_reports.empty());
    EXPECT_TRUE(fs::is_empty(build_)) << "the build folder was written";
    EXPECT_FALSE(fs::exists(root_ / "src"));
    env_.unset("CORVELQUIN_BUILD_DIR");
  }
}

TEST_F(CodegenRebuild, TheScriptIsValidShellWithEveryValueQuoted) {
  write_script();
  const std::string text = read_file(build_ / kRebuildScriptName);
  EXPECT_EQ(text.rfind("#!/bin/sh\n", 0), 0u);
  EXPECT_TRUE(contains(text, "ROOT=" + codegen_shell_quote(root_.c_str()) + "\n")) << text;
  EXPECT_TRUE(contains(text, "GEN_DIR=" + codegen_shell_quote((root_ / "src" / "gen").c_str()) + "\n")) << text;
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

// Neither a failed redirection of a special built-in nor anything else ends
// the script before its failure path.
TEST_F(CodegenRebuild, TheScriptRedirectsNoSpecialBuiltIn) {
  write_script();
  for (const std::string& line : shell_special_builtins_redirected(read_file(build_ / kRebuildScriptName)))
    ADD_FAILURE() << line;
}

// Started with its standard output closed, the script builds, or reaches
// its failure path, with the build's output and its outcome in the log.
TEST_F(CodegenRebuild, TheScriptWithoutStandardOutputReachesItsEnd) {
  write_script();
  const fs::path log = build_ / kRebuildLogName;
  struct Case {
    const char* fault;
    int code;
    std::string last;
  } cases[] = {
      {nullptr, 0, "Build complete: " + exe_.string()},
      {"FAKE_CONFIGURE_FAIL", 1, "Configure failed. Fix the errors above, then retry."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault ? c.fault : "no fault");
    fs::remove(log);
    if (c.fault) env_.set(c.fault, "1");
    EXPECT_EQ(run_script(nullptr, true), c.code) << out_;
    if (c.fault) env_.unset(c.fault);
    const std::string text = read_file(log);
    EXPECT_TRUE(contains(text, "fake cmake: -S ")) << text;
    EXPECT_TRUE(ends_with(text, "\n" + c.last + "\n")) << text;
    EXPECT_FALSE(fs::exists(exe_.string() + ".previous"));
    EXPECT_FALSE(fs::exists(build_ / kBuildUnfinishedName));
  }
}

// The job runs the script with its progress shown, and the game it builds is
// the generated one even where the build folder was configured for the setup
// build (as docs/setup-and-rebuild.md configures build/).
TEST_F(CodegenRebuild, TheJobBuildsTheGeneratedGameWhateverTheCacheSays) {
  write_file(build_ / "CMakeCache.txt", "-DGAME_SIDE=setup\n");
  ASSERT_EQ(rebuild(), 1) << error_ << err_;
  EXPECT_EQ(fs::path(result_), exe_);
  EXPECT_TRUE(contains(err_, "fake cmake: -S " + root_.string() + " -B " + build_.string() +
                                 " -DGAME_SIDE=generated -DGAME_SIDE_DIR=" + (root_ / "src" / "gen").string() + "\n"))
      << err_;
  EXPECT_TRUE(contains(err_, "fake cmake: --build " + build_.string() + " --parallel 3 --target fablewick")) << err_;
  EXPECT_TRUE(contains(read_file(exe_), "# side=generated\n"));
  EXPECT_TRUE(reported("Configuring the build\u2026"));
  EXPECT_TRUE(reported("Building the game (this can take several minutes)\u2026"));
  EXPECT_TRUE(reported("Building the game\u2026 step 2 of 4"));
  EXPECT_TRUE(reported("Build complete \u2014 starting the game\u2026"));
  for (size_t i = 1; i < g_reports.size(); i++) EXPECT_GE(g_reports[i].fraction, g_reports[i - 1].fraction);
  const std::string log = read_file(build_ / kRebuildLogName);
  EXPECT_TRUE(contains(log, "[4/4] Linking CXX executable fablewick")) << log;
  EXPECT_EQ(codegen_rebuild_record_matches(exe_.c_str()), 1);
  EXPECT_FALSE(fs::exists(exe_.string() + ".started"));  // the launcher starts it, at exit
  EXPECT_FALSE(file_named_below(tmp_.path(), "pwned"));
}

// A fresh build folder is configured for the game alone; run by hand with
// --start the script also starts the game.
TEST_F(CodegenRebuild, TheScriptRunByHandConfiguresBuildsRecordsAndStarts) {
  write_script();
  ASSERT_EQ(run_script("--start"), 0) << out_;
  EXPECT_TRUE(contains(out_, "Configuring...")) << out_;
  EXPECT_TRUE(contains(out_, "fake cmake: -S " + root_.string() + " -B " + build_.string() +
                                 " -G Ninja -DCMAKE_BUILD_TYPE=Release -DFW_TESTS=OFF -DFW_BENCH=OFF "
                                 "-DGAME_SIDE=generated -DGAME_SIDE_DIR=" +
                                 (root_ / "src" / "gen").string() + "\n"))
      << out_;
  EXPECT_TRUE(contains(out_, "Starting Fable'wick \"$(touch pwned)\"...")) << out_;
  // Started from the project root with "--launcher" only.
  EXPECT_EQ(started(), root_.string() + "\n--launcher|handoff=\n");
  EXPECT_EQ(codegen_rebuild_record_matches(exe_.c_str()), 1);

  // A changed executable no longer matches the record until the next
  // successful build; that one configures again, keeping the cache.
  write_file(exe_, "#!/bin/sh\necho tampered\n", true);
  EXPECT_EQ(codegen_rebuild_record_matches(exe_.c_str()), 0);
  ASSERT_EQ(run_script(), 0) << out_;
  EXPECT_TRUE(contains(out_, "fake cmake: -S " + root_.string() + " -B " + build_.string() + " -DGAME_SIDE=generated"))
      << out_;
  EXPECT_FALSE(contains(out_, "Starting ")) << out_;
  EXPECT_EQ(codegen_rebuild_record_matches(exe_.c_str()), 1);
  EXPECT_FALSE(file_named_below(tmp_.path(), "pwned"));
}

// A configure that fails leaves a cache that would fail every configure
// after it: once the cause is gone, the next rebuild succeeds. The failure is
// said with its reason and the log, in the job and at the next start, until
// a rebuild succeeds.
TEST_F(CodegenRebuild, AFailedRebuildIsSaidAndCanBeRetried) {
  const std::string log = (build_ / kRebuildLogName).string();
  env_.set("FAKE_CONFIGURE_FAIL", "1");
  EXPECT_EQ(rebuild(), 0);
  // CMake's first error, which names the file and line, and what it says.
  EXPECT_EQ(std::string(error_),
            "Configure failed (exit 1).\nCMake Error at host/CMakeLists.txt:12 (add_library):\nCannot find source "
            "file:\nLog: " +
                log);
  EXPECT_TRUE(ends_with(read_file(log), "\nConfigure failed. Fix the errors above, then retry.\n"));
  EXPECT_TRUE(fs::exists(build_ / "CMakeCache.txt"));
  codegen_reset_for_tests();
  attach();
  ASSERT_NE(config_.setup_notice, nullptr);
  EXPECT_EQ(std::string(config_.setup_notice), "The last rebuild did not finish. " + std::string(error_));

  env_.unset("FAKE_CONFIGURE_FAIL");
  env_.set("FAKE_BUILD_FAIL", "1");
  codegen_reset_for_tests();
  EXPECT_EQ(rebuild(), 0);
  // The error lines, not the build tool's summary.
  EXPECT_EQ(std::string(error_), "Build failed (exit 1).\nFAILED: b.o\nb.c:3:1: error: it broke\nLog: " + log);
  EXPECT_TRUE(contains(read_file(log), "b.c:3:1: error: it broke\n"));
  EXPECT_TRUE(ends_with(read_file(log), "\nBuild failed. Fix the errors above, then retry.\n"));
  EXPECT_FALSE(fs::exists(exe_));
  EXPECT_EQ(codegen_rebuild_record_matches(exe_.c_str()), 0);

  env_.unset("FAKE_BUILD_FAIL");
  codegen_reset_for_tests();
  ASSERT_EQ(rebuild(), 1) << error_ << err_;
  EXPECT_TRUE(contains(read_file(exe_), "# side=generated\n"));
  EXPECT_TRUE(ends_with(read_file(log), "\nBuild complete: " + exe_.string() + "\n"));
  codegen_reset_for_tests();
  attach();
  EXPECT_EQ(config_.setup_notice, nullptr);

  // A link that fails leaves the executable before it in place, and is
  // named as the step that failed.
  const std::string before = read_file(exe_);
  const auto dated = fs::last_write_time(exe_);
  env_.set("FAKE_LINK_FAIL", "1");
  codegen_reset_for_tests();
  EXPECT_EQ(rebuild(), 0);
  EXPECT_EQ(std::string(error_), "Link failed (exit 1).\nFAILED: fablewick.link\nld: main.o: undefined reference to 'gone'\nLog: " + log);
  EXPECT_EQ(read_file(exe_), before);
  EXPECT_EQ(fs::last_write_time(exe_), dated);
  EXPECT_FALSE(fs::exists(exe_.string() + ".previous"));
  EXPECT_EQ(codegen_rebuild_record_matches(exe_.c_str()), 1);  // still the game a setup build hands over to
}

// The program running the rebuild killed outright while the link runs: every
// process of the build (CMake, Ninja, and the linker Ninja put in a session
// of its own) ends with it, the previous executable is back, the log
// says how it ended and the next start says it too.
TEST_F(CodegenRebuild, AKilledRebuildTakesItsProcessesAlongAndKeepsThePreviousGame) {
  ASSERT_EQ(rebuild(), 1) << error_ << err_;
  const std::string before = read_file(exe_);
  pid_t child;
  const std::vector<pid_t> pids = rebuild_held_at_link(&child);
  ASSERT_EQ(pids.size(), 3u);
  EXPECT_EQ(read_file(exe_.string() + ".link"), "partial");
  EXPECT_EQ(read_file(exe_), before);  // whole while the link runs
  EXPECT_EQ(read_file(build_ / kRebuildFailedName), stopped_notice());
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  for (const pid_t pid : pids) EXPECT_TRUE(process_gone_within(pid, kStandInEndMs)) << pid;
  // The script's trap puts the game back within the grace its group gets.
  EXPECT_TRUE(wait_until([&] { return !fs::exists(exe_.string() + ".previous"); }));
  EXPECT_EQ(read_file(exe_), before);
  EXPECT_TRUE(ends_with(read_file(build_ / kRebuildLogName), "\nRebuild stopped before it finished.\n"));
  codegen_reset_for_tests();
  attach();
  ASSERT_NE(config_.setup_notice, nullptr);
  EXPECT_EQ(std::string(config_.setup_notice), stopped_notice(""));
}

// The whole process group of the script (and the linker's, in the group Ninja
// made for it) killed outright while the link runs, as an out-of-memory kill
// does, with the launcher alive: the executable is the whole previous game
// at every instant and starts, the failure is said as the build's (Ninja
// names a command only once it has ended), and the next rebuild builds the
// new game and leaves no copy behind.
TEST_F(CodegenRebuild, ALinkKilledOutrightLeavesTheWholePreviousGame) {
  ASSERT_EQ(rebuild(), 1) << error_ << err_;
  write_file(exe_, "#!/bin/sh\n# the game before\n: > \"$0.started\"\n", true);
  const std::string before = read_file(exe_);
  pid_t child;
  const std::vector<pid_t> pids = rebuild_held_at_link(&child);
  ASSERT_EQ(pids.size(), 3u);
  EXPECT_EQ(read_file(exe_), before);
  for (const pid_t pid : {pids[0], pids[2]}) {
    const pid_t group = getpgid(pid);
    ASSERT_GT(group, 1);
    kill(-group, SIGKILL);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);  // the launcher goes on
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (const pid_t pid : pids) EXPECT_TRUE(process_gone_within(pid, kStandInEndMs)) << pid;
  EXPECT_EQ(read_file(exe_), before);
  EXPECT_EQ(fs::status(exe_).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  const char* argv[] = {exe_.c_str(), nullptr};
  PlatformSpawn start{argv, nullptr, nullptr, -1, -1, true, false};
  int code = -1;
  ASSERT_TRUE(platform_run(&start, &code));
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(fs::exists(exe_.string() + ".started"));
  // The step under way is named, and no line of the build is quoted as the
  // failure's: none failed.
  EXPECT_EQ(read_file(build_ / kRebuildFailedName),
            std::string("The last rebuild did not finish. ") + kLinkInterrupted + "\nLog: " +
                (build_ / kRebuildLogName).string() + "\n");

  codegen_reset_for_tests();
  ASSERT_EQ(rebuild(), 1) << error_ << err_;
  EXPECT_TRUE(contains(read_file(exe_), "# side=generated\n"));
  for (const char* left : {".previous", ".previous.tmp"}) EXPECT_FALSE(fs::exists(exe_.string() + left)) << left;
  EXPECT_FALSE(fs::exists(build_ / kBuildUnfinishedName));
  EXPECT_FALSE(fs::exists(build_ / kRebuildFailedName));
}

// Each step that fails is named in the job's sentence and the next start's
// notice: the copy of the game kept while it is rebuilt (here on a full
// disk), the configure, the build and the link. The game before stays, and
// no copy or record is left behind.
TEST_F(CodegenRebuild, AFailureIsNamedAfterItsStep) {
  ASSERT_EQ(rebuild(), 1) << error_ << err_;
  const std::string log = (build_ / kRebuildLogName).string();
  struct Case {
    const char* fault;
    const char* said;
  } cases[] = {
      {"FAKE_COPY_FULL",
       "Backup copy failed (exit 1).\ncp: error writing '#.previous.tmp': No space left on device\nLog: "},
      {"FAKE_CONFIGURE_FAIL",
       "Configure failed (exit 1).\nCMake Error at host/CMakeLists.txt:12 (add_library):\nCannot find source "
       "file:\nLog: "},
      {"FAKE_BUILD_FAIL", "Build failed (exit 1).\nFAILED: b.o\nb.c:3:1: error: it broke\nLog: "},
      {"FAKE_LINK_FAIL", "Link failed (exit 1).\nFAILED: fablewick.link\nld: main.o: undefined reference to 'gone'\nLog: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    write_file(exe_, "#!/bin/sh\n# the game before\n", true);
    std::string said = c.said;
    if (said.find('#') != std::string::npos) said.replace(said.find('#'), 1, exe_.string());
    said += log;
    env_.set(c.fault, "1");
    codegen_reset_for_tests();
    EXPECT_EQ(rebuild(), 0);
    env_.unset(c.fault);
    fs::remove(build_ / "CMakeCache.txt");
    EXPECT_EQ(std::string(error_), said);
    EXPECT_EQ(read_file(build_ / kRebuildFailedName), "The last rebuild did not finish. " + said + "\n");
    EXPECT_EQ(read_file(exe_), "#!/bin/sh\n# the game before\n");
    for (const char* left : {".previous", ".previous.tmp"}) EXPECT_FALSE(fs::exists(exe_.string() + left)) << left;
    EXPECT_FALSE(fs::exists(build_ / kBuildUnfinishedName));
  }
}

// The script's whole process group killed outright after the build put the
// new game in place, before the script removed its copy and wrote the
// record: no failure is said, the launcher finishes what the script left
// (no copy, no unfinished-build record, the record a setup build hands over
// by) and the job succeeds with the new game.
TEST_F(CodegenRebuild, AKillAfterTheNewGameIsInPlaceIsNoFailure) {
  ASSERT_EQ(rebuild(), 1) << error_ << err_;
  write_file(exe_, "#!/bin/sh\n# the game before\n", true);
  const fs::path killed = tmp_.path() / "killed";
  env_.set("FAKE_REMOVE_KILL", killed.string());
  codegen_reset_for_tests();
  ASSERT_EQ(rebuild(), 1) << error_ << err_;
  EXPECT_TRUE(fs::exists(killed));  // the kill happened
  EXPECT_EQ(fs::path(result_), exe_);
  EXPECT_TRUE(contains(read_file(exe_), "# side=generated\n"));
  for (const char* left : {".previous", ".previous.tmp"}) EXPECT_FALSE(fs::exists(exe_.string() + left)) << left;
  EXPECT_FALSE(fs::exists(build_ / kBuildUnfinishedName));
  EXPECT_FALSE(fs::exists(build_ / kRebuildFailedName));
  EXPECT_EQ(codegen_rebuild_record_matches(exe_.c_str()), 1);
  EXPECT_TRUE(ends_with(read_file(build_ / kRebuildLogName), "\nBuild complete: " + exe_.string() + "\n"));
}

// The script's whole process group killed outright while it keeps its copy
// of the game, the launcher alive: the notice names that step and quotes no
// line (CMake's configure, which succeeded, tells nothing of it).
TEST_F(CodegenRebuild, AKillNamesTheStepUnderWay) {
  ASSERT_EQ(rebuild(), 1) << error_ << err_;
  const fs::path waiting = tmp_.path() / "copying";
  env_.set("FAKE_COPY_WAIT", waiting.string());
  const pid_t child = rebuild_in_child();
  ASSERT_GE(child, 0);
  const std::vector<pid_t> script = pids_written(waiting);
  env_.unset("FAKE_COPY_WAIT");
  ASSERT_EQ(script.size(), 1u);
  kill_group_of(script[0]);
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(read_file(build_ / kRebuildFailedName),
            "The last rebuild did not finish. Backup copy interrupted: the rebuild was ended before it finished.\nLog: " +
                (build_ / kRebuildLogName).string() + "\n");
}

// The rebuild's lines go to standard error, which the program buffers fully
// (4,096 bytes): each reaches it as the build prints it, not once the buffer
// fills or the program ends, so a terminal follows a rebuild of several
// minutes as it goes. A child standing for the launcher, with such a buffer
// on a pipe, is held at each step the job reports; at the build's third step
// the pipe holds the run's head line and the build's line for that step.
HeldChild* g_held;  // in the child
void hold_at_step(void*, float, const char* text) { g_held->stop(text); }

TEST_F(CodegenRebuild, ItsLinesReachABufferedStandardErrorWhileItRuns) {
  env_.set("CORVELQUIN_NO_HANDOFF", "1");
  attach();
  HeldChild held;
  const pid_t child = held.start(stderr);
  ASSERT_GE(child, 0);
  if (child == 0) {
    g_held = &held;
    char result[512], error[1024];
    _exit(config_.rebuild_fn("", result, sizeof result, error, sizeof error, hold_at_step, nullptr) == 1 ? 0 : 4);
  }
  const std::string head = "corvelquin-codegen: ==== rebuild: " + (build_ / kRebuildScriptName).string() + " ====\n";
  int held_at_third = 0;
  for (std::string step; held.next_step(&step);) {
    if (step == "Building the game\u2026 step 3 of 4") {
      held_at_third++;
      const std::string said = held.output();
      EXPECT_TRUE(contains(said, head)) << said;
      EXPECT_TRUE(contains(said, "\n  [3/4] Building C object c.o\n")) << said;
    }
    ASSERT_TRUE(held.go_on());
  }
  EXPECT_EQ(held_at_third, 1);
  const int status = held.end();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// The parent of a process, from /proc; 0 when it is gone.
pid_t parent_of(pid_t pid) {
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  const size_t paren = stat.rfind(')');
  if (paren == std::string::npos) return 0;
  std::istringstream fields(stat.substr(paren + 2));
  std::string state;
  long ppid = 0;
  fields >> state >> ppid;
  return pid_t(ppid);
}

// The rebuild cut short while it copies the executable aside, and after the
// build succeeded but before the copy is removed; stopped (the program
// running it ends, the script's trap runs) or cut by a power failure
// (everything killed at once, the next rebuild finds what is left). The
// executable is never replaced by a copy cut short, nor by a copy older than
// a build that finished; the next rebuild leaves no copy behind.
TEST_F(CodegenRebuild, ARebuildCutShortNeverPutsAnOlderOrPartialCopyBack) {
  ASSERT_EQ(rebuild(), 1) << error_ << err_;
  const std::string built = read_file(exe_);
  const fs::path waiting = tmp_.path() / "waiting";
  struct Case {
    const char* name;
    const char* wait_at;
    bool power_cut;
    bool build_finished;  // the executable is the new build's
  } cases[] = {
      {"stopped while copying", "FAKE_COPY_WAIT", false, false},
      {"power cut while copying", "FAKE_COPY_WAIT", true, false},
      {"stopped after the build", "FAKE_REMOVE_WAIT", false, true},
      {"power cut after the build", "FAKE_REMOVE_WAIT", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(exe_, "#!/bin/sh\n# the game before\n", true);
    const std::string want = c.build_finished ? built : read_file(exe_);
    fs::remove(waiting);
    env_.set(c.wait_at, waiting.string());
    const pid_t child = rebuild_in_child();
    ASSERT_GE(child, 0);
    const std::vector<pid_t> script = pids_written(waiting);
    ASSERT_EQ(script.size(), 1u);
    const pid_t group = c.power_cut ? kill_group_of(script[0]) : 0;
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    wait_group_gone(group);
    // Stopped after the build, the trap's own removal of the copy waits
    // again: the script goes with the SIGKILL after the 2 s grace.
    EXPECT_TRUE(process_gone_within(script[0], kStandInEndMs));
    EXPECT_EQ(read_file(exe_), want);
    env_.unset(c.wait_at);

    // The next rebuild, failing at its configure, leaves the game as it is.
    EXPECT_EQ(rebuild_failing_at_configure(), 0);
    EXPECT_EQ(read_file(exe_), want);
    for (const char* left : {".previous", ".previous.tmp"}) EXPECT_FALSE(fs::exists(exe_.string() + left)) << left;
    EXPECT_FALSE(fs::exists(build_ / kBuildUnfinishedName));
    codegen_reset_for_tests();
  }
}

// One run at a time in a build folder: while a rebuild runs (its script holds
// the folder's lock as its descriptor 3), a second launcher's start shows no
// "stopped" notice, its generate and rebuild are refused with a sentence
// that says why and change nothing, and the script run by hand refuses too.
// Once the run has ended, the notice is shown.
TEST_F(CodegenRebuild, ASecondRunIsRefusedWhileOneIsAlive) {
  ASSERT_EQ(rebuild(), 1) << error_ << err_;
  pid_t child;
  const std::vector<pid_t> pids = rebuild_held_at_link(&child);
  ASSERT_EQ(pids.size(), 3u);
  const std::string notice = read_file(build_ / kRebuildFailedName);
  EXPECT_EQ(notice, stopped_notice());
  // The script's shell holds the lock, the build's commands do not.
  auto holds_lock = [&](pid_t pid) {
    std::error_code ec;
    return fs::equivalent("/proc/" + std::to_string(pid) + "/fd/3", build_, ec);
  };
  pid_t script = 0;
  for (pid_t p = parent_of(pids[0]); p > 1 && p != child; p = parent_of(p))
    if (holds_lock(p)) script = p;
  ASSERT_GT(script, 0);
  for (const pid_t pid : pids) EXPECT_FALSE(holds_lock(pid)) << pid;

  codegen_reset_for_tests();
  attach();
  EXPECT_TRUE(codegen_run_alive());
  EXPECT_EQ(config_.setup_notice, nullptr);
  const std::string busy = "A generate or rebuild is already running in " + build_.string() +
                           " (from another launcher window, or the rebuild script run by hand). Wait for it to "
                           "finish, then try again.";
  EXPECT_EQ(rebuild(), 0);
  EXPECT_EQ(std::string(error_), busy);
  ASSERT_NE(config_.prepare_progress_fn, nullptr);
  const std::string rom = (tmp_.path() / "game.sfc").string();
  write_file(rom, std::string(32768, '\0'));
  EXPECT_EQ(config_.prepare_progress_fn(rom.c_str(), result_, sizeof result_, error_, sizeof error_, record, nullptr),
            0);
  EXPECT_EQ(std::string(error_), busy);
  EXPECT_EQ(run_script(), 1);
  EXPECT_EQ(out_, "Another rebuild is running in " + build_.string() + ": wait for it to finish, then run this again.\n");
  EXPECT_EQ(read_file(exe_.string() + ".link"), "partial");  // the running link's, untouched
  EXPECT_EQ(read_file(build_ / kRebuildFailedName), notice);
  EXPECT_FALSE(fs::exists(root_ / "src" / ".gen-new"));

  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  for (const pid_t pid : pids) EXPECT_TRUE(process_gone_within(pid, kStandInEndMs)) << pid;
  EXPECT_TRUE(process_gone_within(script, kStandInEndMs));
  EXPECT_FALSE(codegen_run_alive());
  codegen_reset_for_tests();
  attach();
  ASSERT_NE(config_.setup_notice, nullptr);
  EXPECT_EQ(std::string(config_.setup_notice), stopped_notice(""));
}

// Another launcher window looking whether a run is alive holds the build
// folder's lock for an instant: a real start at that instant waits for it
// and starts, and the look itself never reads another look as a live run.
// The looks here are let go 50 and 200 ms after their threads start, which a
// loaded machine may start late: the starts wait as long as it takes.
TEST_F(CodegenRebuild, ALookAtALiveRunNeverRefusesARealStart) {
  codegen_set_probe_wait_for_tests(int(kWaitPatience.count()));
  attach();
  const int look = platform_lock_dir(build_.c_str(), false, false);  // as codegen_run_alive holds it
  ASSERT_GE(look, 0);
  EXPECT_FALSE(codegen_run_alive());
  std::thread let_go([look] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    platform_unlock_dir(look);
  });
  char error[512] = "";
  EXPECT_EQ(codegen_lock_build_folder(error, sizeof error), 1) << error;
  let_go.join();
  EXPECT_GE(codegen_build_lock_fd(), 0);
  codegen_unlock_build_folder();
  // The script run by hand waits for a look too.
  write_script();
  const int again = platform_lock_dir(build_.c_str(), false, false);
  ASSERT_GE(again, 0);
  std::thread let_go_again([again] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    platform_unlock_dir(again);
  });
  EXPECT_EQ(run_script(), 0) << out_;
  let_go_again.join();
}

// Closing the launcher while the rebuild job runs: the job is asked to stop,
// the build's whole process group (and the linker in a session of its own)
// ends at once, the previous game is back, and the job ends as stopped
// without starting the game. So too from the state a rebuild killed outright
// may leave (the executable gone, its copy and the mark there), which the
// script puts back before it builds: the copy put back is no new game.
TEST_F(CodegenRebuild, ClosingTheLauncherStopsTheRebuild) {
  ASSERT_EQ(rebuild(), 1) << error_ << err_;
  const std::string before = read_file(exe_);
  const fs::path waiting = tmp_.path() / "linking";
  for (const bool repaired : {false, true}) {
    SCOPED_TRACE(repaired ? "from the state a kill left" : "from a whole executable");
    if (repaired) {
      fs::rename(exe_, exe_.string() + ".previous");
      write_file(build_ / kBuildUnfinishedName, "");
    }
    fs::remove(waiting);
    env_.set("FAKE_BUILD_WAIT", waiting.string());
    codegen_reset_for_tests();
    attach();
    ScratchFolder here;  // the model keeps its selections in the working folder
    LauncherSettings settings{};
    auto model = std::make_unique<LauncherModel>();
    hux_model_init(model.get(), &settings, &config_, "");
    hux_job_start_rebuild(model.get());
    ASSERT_TRUE(model->job_running) << model->job_error;
    const std::vector<pid_t> pids = pids_written(waiting);
    env_.unset("FAKE_BUILD_WAIT");
    ASSERT_EQ(pids.size(), 3u);
    EXPECT_EQ(read_file(exe_), before);

    // The window closes: the launcher's exit stops the job and waits for it.
    ASSERT_TRUE(hux_job_finish_for_exit(model.get(), kWaitPatienceMs));
    hux_job_poll(model.get());
    ASSERT_FALSE(model->job_running);
    for (const pid_t pid : pids) EXPECT_TRUE(process_gone_within(pid, 0)) << pid;
    EXPECT_EQ(read_file(exe_), before);
    EXPECT_FALSE(fs::exists(exe_.string() + ".previous"));
    EXPECT_FALSE(fs::exists(build_ / kBuildUnfinishedName));
    EXPECT_STREQ(model->job_error, "The rebuild was stopped before it finished; the game was not rebuilt.");
    EXPECT_EQ(model->launch_result, kLaunchRunning);
    EXPECT_TRUE(ends_with(read_file(build_ / kRebuildLogName), "\nRebuild stopped before it finished.\n"));
    EXPECT_EQ(read_file(build_ / kRebuildFailedName), stopped_notice());
    EXPECT_FALSE(codegen_run_alive());
  }
}

// A mark's name taken (here by a folder), so that writing it fails: the
// script reaches its own failure path and says why, the game before stays
// and no copy of it is left; run by hand, it ends with its sentence too.
TEST_F(CodegenRebuild, AMarkThatCannotBeWrittenEndsInTheFailurePath) {
  ASSERT_EQ(rebuild(), 1) << error_ << err_;
  const std::string game = "#!/bin/sh\n# the game before\n";
  struct Case {
    const char* mark;
    const char* head;
  } cases[] = {
      {kConfigureFailedName, "Configure failed (exit 1)."},
      {kBuildUnfinishedName, "Backup copy failed (exit 1)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mark);
    write_file(exe_, game, true);
    fs::create_directories(build_ / c.mark / "taken");
    const std::string said = "Cannot write " + (build_ / c.mark).string() + ": free some space in " +
                             build_.string() + " or make it writable, then retry.";
    codegen_reset_for_tests();
    EXPECT_EQ(rebuild(), 0);
    EXPECT_EQ(std::string(error_).rfind(c.head, 0), 0u) << error_;
    EXPECT_TRUE(ends_with(read_file(build_ / kRebuildLogName), "\n" + said + "\n"));
    EXPECT_EQ(read_file(exe_), game);
    for (const char* left : {".previous", ".previous.tmp"}) EXPECT_FALSE(fs::exists(exe_.string() + left)) << left;
    EXPECT_EQ(run_script(), 1);
    EXPECT_TRUE(ends_with(out_, "\n" + said + "\n")) << out_;
    EXPECT_EQ(read_file(exe_), game);
    EXPECT_FALSE(fs::exists(exe_.string() + ".previous"));
    fs::remove_all(build_ / c.mark);
  }
}

// The mark as the script writes it is read the same by the program and by
// the script itself (its "--finish" finishes a build whose new game is in
// place, else puts the game before back and says so): whole and naming the
// executable still in place, or nothing when there was none; whole with a
// new executable renamed over the one it names; cut short.
TEST_F(CodegenRebuild, AMarkTheScriptWroteIsReadTheSameByTheProgram) {
  ASSERT_EQ(rebuild(), 1) << error_ << err_;
  // The marks of two builds held at their link: with the executable there,
  // and with none.
  auto mark_written = [&](bool exe_there) {
    if (!exe_there) fs::remove(exe_);
    pid_t child;
    const std::vector<pid_t> pids = rebuild_held_at_link(&child);
    EXPECT_EQ(pids.size(), 3u);
    const std::string mark = read_file(build_ / kBuildUnfinishedName);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    for (const pid_t pid : pids) EXPECT_TRUE(process_gone_within(pid, kStandInEndMs)) << pid;
    fs::remove(tmp_.path() / "linking");
    return mark;
  };
  const std::string without = mark_written(false);
  ASSERT_FALSE(fs::exists(exe_));
  EXPECT_EQ(without, codegen_rebuild_mark_text(exe_.c_str()));
  write_file(exe_, "#!/bin/sh\n# the game before\n", true);
  const std::string before = mark_written(true);
  ASSERT_EQ(read_file(exe_), "#!/bin/sh\n# the game before\n");
  // The program names the file as the script did.
  EXPECT_EQ(before, codegen_rebuild_mark_text(exe_.c_str()));
  ASSERT_FALSE(without.empty());
  ASSERT_NE(without, before);
  struct Case {
    const char* name;
    std::string mark;
    bool replaced;  // a new executable renamed over the one the build found
    bool placed;
  } cases[] = {
      // First: the executable is still the very file the build found.
      {"the executable the build found", before, false, false},
      {"a new executable", before, true, true},
      {"a new executable where there was none", without, false, true},
      {"cut short", before.substr(0, before.find('\n') + 1), true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.replaced) {
      write_file(exe_.string() + ".new", "#!/bin/sh\n# the new game\n", true);
      fs::rename(exe_.string() + ".new", exe_);
    }
    write_file(build_ / kBuildUnfinishedName, c.mark);
    EXPECT_EQ(codegen_rebuild_mark_says_placed(build_.c_str(), exe_.c_str()), c.placed);
    EXPECT_EQ(run_script("--finish"), c.placed ? 0 : 1) << out_;
    EXPECT_TRUE(contains(out_, c.placed ? "Build complete: " : "ended before its new game was in place")) << out_;
    EXPECT_FALSE(fs::exists(build_ / kBuildUnfinishedName));
  }
}

// What a kill left beside the executable goes with the next rebuild (here
// one whose configure then fails, so that nothing of its own replaces it):
// the copy cut short, the copy of the link being placed, and the link
// itself, which a linker killed outright leaves cut short and Ninja could
// take as up to date. Without a trace of a kill, a link stays.
TEST_F(CodegenRebuild, TheNextRebuildRemovesWhatAKillLeft) {
  ASSERT_EQ(rebuild(), 1) << error_ << err_;
  const std::string game = read_file(exe_);
  const fs::path link = exe_.string() + ".link", placing = exe_.string() + ".placing";
  struct Case {
    const char* name;
    bool marked;   // the build had begun: its mark names the executable, still in place
    bool placing;  // the link's copy was being placed
    bool link_goes;
  } cases[] = {
      {"killed while it built", true, false, true},
      {"killed while the link was placed", false, true, true},
      {"not killed", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(exe_.string() + ".previous.tmp", "partial");
    write_file(link, "partial");
    if (c.placing) write_file(placing, "partial");
    if (c.marked) write_file(build_ / kBuildUnfinishedName, codegen_rebuild_mark_text(exe_.c_str()));
    EXPECT_EQ(rebuild_failing_at_configure(), 0);
    EXPECT_EQ(read_file(exe_), game);
    for (const fs::path& left : {fs::path(exe_.string() + ".previous.tmp"), placing, build_ / kBuildUnfinishedName})
      EXPECT_FALSE(fs::exists(left)) << left;
    EXPECT_EQ(fs::exists(link), !c.link_goes);
  }
}

// A rebuild killed together with its launcher while it recorded its new game
// (already in place): its copy, its mark and the notice that it did not
// finish are left, and no record. The next start of the setup build, or of
// the rebuilt game itself, finishes it as "--finish" does, but not while
// another run holds the build folder's lock.
TEST_F(CodegenRebuild, TheNextStartFinishesARebuildKilledWithItsGameInPlace) {
  ASSERT_EQ(rebuild(), 1) << error_ << err_;
  env_.set("CORVELQUIN_NO_HANDOFF", "1");
  for (const bool setup_build : {true, false}) {
    SCOPED_TRACE(setup_build ? "the setup build starts" : "the rebuilt game starts");
    auto start = [&] {
      codegen_reset_for_tests();
      if (setup_build) {
        attach();
        return;
      }
      exe_set_module_path_override(exe_.c_str());
      codegen_finish_rebuild_at_start();
      exe_set_module_path_override(running_.c_str());
    };
    ASSERT_NO_FATAL_FAILURE(kill_with_the_new_game_in_place());

    // Another run's lock, taken once the killed run's processes have let go
    // of theirs (a SIGKILLed script's exit may lag on a busy machine).
    int live = -1;
    wait_until([&] { return (live = platform_lock_dir(build_.c_str(), true, false)) >= 0; });
    ASSERT_GE(live, 0);
    start();
    platform_unlock_dir(live);
    EXPECT_TRUE(fs::exists(build_ / kBuildUnfinishedName));
    EXPECT_EQ(read_file(build_ / kRebuildFailedName), stopped_notice());

    start();
    EXPECT_EQ(codegen_rebuild_record_matches(exe_.c_str()), 1);
    EXPECT_TRUE(contains(read_file(exe_), "# side=generated\n"));
    for (const char* left : {".previous", ".previous.tmp"}) EXPECT_FALSE(fs::exists(exe_.string() + left)) << left;
    EXPECT_FALSE(fs::exists(build_ / kBuildUnfinishedName));
    EXPECT_FALSE(fs::exists(build_ / kRebuildFailedName));
    if (setup_build) {
      EXPECT_EQ(config_.setup_notice, nullptr);
    }
  }
}

// The rebuild killed with its game in place, on a disk that is full (a
// tmpfs of the test's own) when the next start of the setup build finishes
// it: the record cannot be written, so the finish leaves the mark and the
// copy for a later start, and the setup build says what the finish said
// (the folder is full), not that the game was not rebuilt. Run by hand, the
// finish's sentence is all it writes, and a rebuild's says the build folder
// is full, leaving both too. The next start with room finishes it. So too
// when the launcher, alive, finishes the killed script itself: the job has
// succeeded, with its new game in place.
TEST_F(CodegenRebuild, AFinishOnAFullDiskIsLeftForTheNextStart) {
  const fs::path point = tmp_.path() / "disk";
  fs::create_directories(point);
  SmallDisk disk;
  std::string why;
  if (!disk.open(point.string(), &why)) GTEST_SKIP() << why;
  // The disk is mounted in its holder's mount namespace: each step runs in
  // a child that enters it, where the disk has its own path. 0 when none of
  // the child's checks failed.
  const std::string ns = disk.path().substr(0, disk.path().rfind("/root/")) + "/ns/mnt";
  auto step = [&](const std::function<void()>& body) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
      const int fd = open(ns.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0 || setns(fd, CLONE_NEWNS) != 0 || chdir(tmp_.path().c_str()) != 0) _exit(77);
      body();
      std::fflush(nullptr);
      _exit(testing::Test::HasFailure() ? 1 : 0);
    }
    int status = -1;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  root_ = point / "project";
  build_ = root_ / "build";
  exe_ = build_ / "fablewick";
  env_.set("CORVELQUIN_PROJECT_ROOT", root_.string());
  const fs::path records = point / "state" / "corvelquin" / "rebuilds";
  env_.set("XDG_STATE_HOME", (point / "state").string());
  env_.set("CORVELQUIN_NO_HANDOFF", "1");
  const std::string finish_said = "The rebuilt Fable'wick \"$(touch pwned)\" is in place but not recorded yet: " +
                                  records.string() + " is full. Free some space there; the next start records it.";
  const std::string build_said = "Cannot write to " + (build_ / kRebuildLogName).string() + ": " + build_.string() +
                                 " is full. Free some space there, then retry.";
  // What a finish that could not be done leaves: the new game, its copy and
  // its mark, and no record.
  auto left = [&](const std::string& built) {
    EXPECT_EQ(read_file(exe_), built);
    EXPECT_TRUE(fs::exists(exe_.string() + ".previous"));
    EXPECT_TRUE(fs::exists(build_ / kBuildUnfinishedName));
    EXPECT_EQ(codegen_rebuild_record_matches(exe_.c_str()), 0);
  };
  // The next start with room: finished, and nothing said.
  auto finished = [&] {
    codegen_reset_for_tests();
    attach();
    EXPECT_EQ(config_.setup_notice, nullptr);
    EXPECT_EQ(codegen_rebuild_record_matches(exe_.c_str()), 1);
    EXPECT_TRUE(contains(read_file(exe_), "# side=generated\n"));
    for (const char* copy : {".previous", ".previous.tmp"}) EXPECT_FALSE(fs::exists(exe_.string() + copy));
    EXPECT_FALSE(fs::exists(build_ / kBuildUnfinishedName));
    EXPECT_FALSE(fs::exists(build_ / kRebuildFailedName));
  };

  const int made = step([&] {
    make_project_root(root_);
    ASSERT_EQ(rebuild(), 1) << error_ << err_;
    ASSERT_NO_FATAL_FAILURE(kill_with_the_new_game_in_place());
  });
  if (made == 77) GTEST_SKIP() << "the small disk's mount namespace cannot be entered";
  ASSERT_EQ(made, 0);
  // Full: the log, padded to whole pages, takes no line more either.
  const std::string log = disk.path() + "/project/build/" + kRebuildLogName;
  write_file(log, read_file(log) + std::string(kSmallDiskPage - fs::file_size(log) % kSmallDiskPage, '\n'));
  ASSERT_TRUE(disk.limit(0, 0));
  const int full = step([&] {
    const std::string built = read_file(exe_);
    codegen_reset_for_tests();
    attach();
    ASSERT_NE(config_.setup_notice, nullptr);
    EXPECT_EQ(std::string(config_.setup_notice), finish_said);
    left(built);
    codegen_reset_for_tests();
    EXPECT_EQ(run_script("--finish"), 1);
    EXPECT_EQ(out_, finish_said + "\n");
    left(built);
    EXPECT_EQ(run_script(), 1);
    EXPECT_EQ(out_, "\n" + build_said + "\n");
    left(built);
  });
  EXPECT_EQ(full, 0);
  ASSERT_TRUE(disk.roomy());
  EXPECT_EQ(step(finished), 0);

  // The launcher alive: the script killed while it records its new game,
  // once the disk is full.
  const int in_job = step([&] {
    write_file(exe_, "#!/bin/sh\n# the game before\n", true);
    char record[1100];
    ASSERT_EQ(codegen_rebuild_record_path(exe_.c_str(), record, sizeof record), 1);
    fs::remove(record);
    const fs::path waiting = tmp_.path() / "recording";
    fs::remove(waiting);
    env_.set("FAKE_SUM_WAIT", waiting.string());
    std::thread killer([&] {
      const std::vector<pid_t> sum = pids_written(waiting);
      ASSERT_EQ(sum.size(), 1u);
      EXPECT_TRUE(disk.limit(0, 0));
      kill_group_of(sum[0]);  // the launcher lives on: it finishes the run
    });
    codegen_reset_for_tests();
    EXPECT_EQ(rebuild(), 1) << error_ << err_;
    killer.join();
    EXPECT_TRUE(contains(err_, finish_said)) << err_;
    left(read_file(exe_));
    EXPECT_TRUE(contains(read_file(exe_), "# side=generated\n"));
    EXPECT_FALSE(fs::exists(build_ / kRebuildFailedName));
  });
  EXPECT_EQ(in_job, 0);
  ASSERT_TRUE(disk.roomy());
  EXPECT_EQ(step(finished), 0);
}

// The lock a generate carries to the rebuild that follows it is let go when
// the launcher says that rebuild will not run.
TEST_F(CodegenRebuild, ACarriedLockIsLetGoWhenNoRebuildFollows) {
  env_.set("CORVELQUIN_NO_HANDOFF", "1");
  attach();
  ASSERT_NE(config_.rebuild_abandoned_fn, nullptr);
  char error[512];
  ASSERT_EQ(codegen_lock_build_folder(error, sizeof error), 1) << error;
  codegen_carry_build_lock();
  EXPECT_GE(codegen_build_lock_fd(), 0);
  config_.rebuild_abandoned_fn();
  EXPECT_EQ(codegen_build_lock_fd(), -1);
  const int other = platform_lock_dir(build_.c_str(), true, false);  // another launcher's run may start
  EXPECT_GE(other, 0);
  platform_unlock_dir(other);
  // A lock held by a run of its own (not carried) stays.
  ASSERT_EQ(codegen_lock_build_folder(error, sizeof error), 1) << error;
  config_.rebuild_abandoned_fn();
  EXPECT_GE(codegen_build_lock_fd(), 0);
  codegen_unlock_build_folder();
}

// The system's CMake, Ninja and linker on a small project that links its
// executable as ours does (cmake/FwLinkAside.cmake): a rebuild killed while
// Ninja runs a command (in a process group of Ninja's making) ends every
// process between the launcher and that command with it; a link
// killed outright half-way (the script's group and the link's, with
// SIGKILL) leaves the executable before it whole, and it starts; a link
// that really fails leaves it in place too.
TEST_F(CodegenRebuild, ARealBuildKilledOrFailingKeepsThePreviousExecutable) {
  if (!use_small_real_project()) GTEST_SKIP() << "cmake, ninja or cc is not installed";
  ASSERT_EQ(rebuild(), 1) << error_ << err_;
  const std::string before = read_file(exe_);
  ASSERT_FALSE(before.empty());

  const fs::path waiting = tmp_.path() / "slow command";
  env_.set("SLOW_WAIT", waiting.string());
  fs::remove(build_ / "slow.c");
  const pid_t child = rebuild_in_child();
  ASSERT_GE(child, 0);
  const std::vector<pid_t> slow = pids_written(waiting);
  ASSERT_EQ(slow.size(), 1u);
  // The command, its shell, Ninja, CMake, the script's shells and the
  // supervisor: everything below the launcher.
  std::vector<pid_t> below = slow;
  for (pid_t p = parent_of(slow[0]); p > 1 && p != child; p = parent_of(p)) below.push_back(p);
  ASSERT_EQ(parent_of(below.back()), child);
  ASSERT_GE(below.size(), 5u);
  // Ninja ran the command in a group of its own, out of reach of the build's.
  EXPECT_NE(getpgid(slow[0]), getpgid(below[below.size() - 2]));
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  for (const pid_t pid : below) EXPECT_TRUE(process_gone_within(pid, kStandInEndMs)) << pid;
  EXPECT_EQ(read_file(exe_), before);
  EXPECT_EQ(read_file(build_ / kRebuildFailedName), stopped_notice());
  env_.unset("SLOW_WAIT");

  const fs::path linking = tmp_.path() / "slow link";
  env_.set("SLOW_LINK", linking.string());
  write_file(root_ / "main.c", "int main(void) { return 3; }\n");
  const pid_t launcher = rebuild_in_child();
  ASSERT_GE(launcher, 0);
  const std::vector<pid_t> link = pids_written(linking);
  ASSERT_EQ(link.size(), 1u);
  env_.unset("SLOW_LINK");
  EXPECT_EQ(read_file(exe_), before);
  // The link's group, and the script's (Ninja's): Ninja is the parent of the
  // link command's shell.
  const pid_t ninja = parent_of(parent_of(link[0]));
  ASSERT_GT(ninja, 1);
  const pid_t groups[] = {getpgid(link[0]), getpgid(ninja)};
  for (const pid_t group : groups) {
    ASSERT_GT(group, 1);
    kill(-group, SIGKILL);
  }
  int status = -1;
  ASSERT_EQ(waitpid(launcher, &status, 0), launcher);
  EXPECT_TRUE(process_gone_within(link[0], kStandInEndMs));
  EXPECT_EQ(read_file(exe_), before);
  const char* start[] = {exe_.c_str(), nullptr};
  PlatformSpawn run{start, nullptr, nullptr, -1, -1, true, false};
  int code = -1;
  ASSERT_TRUE(platform_run(&run, &code));
  EXPECT_EQ(code, 0);  // the game before, which ends with 0
  const std::string notice = read_file(build_ / kRebuildFailedName);
  EXPECT_EQ(notice.rfind(std::string("The last rebuild did not finish. ") + kLinkInterrupted + "\nLog: ", 0), 0u)
      << notice;
  EXPECT_FALSE(contains(notice, "Building C object")) << notice;

  write_file(root_ / "main.c", "int gone(void);\nint main(void) { return gone(); }\n");
  codegen_reset_for_tests();
  EXPECT_EQ(rebuild(), 0);
  EXPECT_TRUE(contains(error_, "gone")) << error_;
  EXPECT_EQ(std::string(error_).rfind("Link failed (exit 1).", 0), 0u) << error_;
  EXPECT_EQ(read_file(exe_), before);
  EXPECT_FALSE(fs::exists(exe_.string() + ".previous"));
  EXPECT_TRUE(ends_with(read_file(build_ / kRebuildLogName), "\nBuild failed. Fix the errors above, then retry.\n"));
}

// A compile error on the system's CMake, Ninja and compiler, in the two
// shapes Ninja's output takes on a pipe, where it names a command once it
// has ended, just before its "FAILED:" line: the only compile of a rebuild
// (the generated code changed) failing as "[n-1/n]", and a compile failing
// while another runs, whose counted line comes after the failure. Either is
// the build's failure, quoting the compiler's line with the file, the line
// and the error; the game before stays.
TEST_F(CodegenRebuild, ARealCompileErrorIsTheBuildsInBothNinjaShapes) {
  // Ninja misreads the compiler's dependency file of a source in a folder
  // whose name holds a single quote, and compiles it again every time: the
  // one-file rebuild needs a name without one.
  if (!use_small_real_project("small project $x")) GTEST_SKIP() << "cmake, ninja or cc is not installed";
  ASSERT_EQ(rebuild(), 1) << error_ << err_;
  const std::string before = read_file(exe_);
  const fs::path log = build_ / kRebuildLogName;
  struct Case {
    const char* name;
    bool late_changed;  // late.c is compiled too, and ends after the failure
    const char* shape;  // the lines as Ninja writes them (a regular expression)
  } cases[] = {
      {"the last compile fails", false, R"(\n\[1/2\] Building C object [^\n]*main\.c\.o\nFAILED: )"},
      {"a later job's line follows the failure", true,
       R"(\n\[1/3\] Building C object [^\n]*main\.c\.o\nFAILED: [\s\S]*\n\[2/3\] Building C object [^\n]*late\.c\.o\n)"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(root_ / "main.c", "int main(void) {\n  return gone_" + std::to_string(n) + ";\n}\n");
    if (c.late_changed) write_file(root_ / "late.c", "int late(void) { return " + std::to_string(n) + "; }\n");
    n++;
    fs::remove(log);
    env_.set("LATE_AFTER", log.string());
    codegen_reset_for_tests();
    EXPECT_EQ(rebuild(), 0);
    env_.unset("LATE_AFTER");
    const std::string said = error_;
    EXPECT_EQ(said.rfind("Build failed (exit 1).\n", 0), 0u) << said;
    EXPECT_TRUE(contains(said, (root_ / "main.c").string() + ":2:10: error: ")) << said;
    EXPECT_TRUE(contains(said, "gone_")) << said;
    EXPECT_FALSE(contains(said, "ninja: build stopped")) << said;
    EXPECT_TRUE(std::regex_search(read_file(log), std::regex(c.shape))) << read_file(log);
    EXPECT_EQ(read_file(exe_), before);
    EXPECT_FALSE(fs::exists(exe_.string() + ".previous"));
  }
}

TEST_F(CodegenRebuild, FailuresEndTheScriptWithTheirSentence) {
  write_script();
  env_.set("FAKE_CONFIGURE_FAIL", "1");
  EXPECT_EQ(run_script(), 1);
  EXPECT_TRUE(contains(out_, "CMake Error at host/CMakeLists.txt:12 (add_library):")) << out_;
  EXPECT_TRUE(contains(out_, "\nConfigure failed. Fix the errors above, then retry.\n")) << out_;
  env_.unset("FAKE_CONFIGURE_FAIL");
  env_.set("FAKE_BUILD_FAIL", "1");
  EXPECT_EQ(run_script(), 1);
  EXPECT_TRUE(contains(out_, "\nBuild failed. Fix the errors above, then retry.\n")) << out_;
  EXPECT_FALSE(contains(out_, "Press Enter"));  // no terminal: nothing waits for a key
}

TEST_F(CodegenRebuild, ScheduleNeedsAnAttachedProject) {
  char result[64], error[128];
  EXPECT_EQ(codegen_schedule_rebuild("", result, sizeof result, error, sizeof error, nullptr, nullptr), 0);
  EXPECT_STREQ(error, "Project tree is not available.");
}

// ---- Hand-off ----------------------------------------------------------------------------

// The stand-in game notes its process id, its folder, its arguments, the
// hand-off's variable and whether the build folder's lock is free, and ends
// with an exit code of its own.
constexpr const char kGame[] =
    "#!/bin/sh\n{ echo $$; pwd; printf '%s|' \"$@\"; echo \"handoff=$CORVELQUIN_SETUP_HANDOFF\"; "
    "flock -n \"$(dirname \"$0\")\" true && echo lock=free; } > \"$0.started.tmp\"\n"
    "/bin/mv -f -- \"$0.started.tmp\" \"$0.started\"\nexit 23\n";
constexpr int kGameExit = 23;

// The build folder a hand-over must have let go of by the time the setup
// build exits.
std::string g_locked_folder;
void exit_8_while_locked(void) {
  const int lock = platform_lock_dir(g_locked_folder.c_str(), true, false);
  if (lock < 0) _exit(8);
  platform_unlock_dir(lock);
}

// The launcher's pages, answered at once: Generate & rebuild, whose request
// is `g_request`.
std::string g_request;
bool open_nothing(LauncherWindow*, const char*, int, int) { return true; }
void close_nothing(LauncherWindow*) {}
int answer_rebuild(LauncherWindow*, LauncherModel* m, const LauncherTheme*) {
  std::snprintf(m->rebuild_script_path, sizeof m->rebuild_script_path, "%s", g_request.c_str());
  return kLaunchRebuild;
}
const LauncherFrontEnd kRebuildPages = {open_nothing, nullptr, close_nothing, nullptr, answer_rebuild};

class CodegenHandoff : public CodegenRebuild {
 protected:
  void SetUp() override {
    CodegenRebuild::SetUp();
    write_file(exe_, kGame, true);
  }
  // In the child process a death test runs: its process id, for the game to
  // be compared with.
  void note_pid() { write_file(tmp_.path() / "child.pid", std::to_string(getpid()) + "\n"); }
  std::string child_pid() { return read_file(tmp_.path() / "child.pid"); }
  // Attaches in a child process: the game's own exit code when it handed
  // over (the game replaced the child), 7 when attaching returned.
  void expect_handoff(bool happens, const char* says) {
    EXPECT_EXIT(
        {
          note_pid();
          attach();
          std::fflush(nullptr);
          _exit(7);
        },
        testing::ExitedWithCode(happens ? kGameExit : 7), says);
  }
};

TEST_F(CodegenHandoff, OurRebuiltExecutableIsStartedInstead) {
  write_record(exe_);
  expect_handoff(true, "this is the setup build; the rebuilt game is .* starting it instead");
  EXPECT_EQ(started(), child_pid() + root_.string() + "\n--launcher|handoff=1\nlock=free\n");
}

// After Generate & rebuild the launcher's process becomes the game its
// request names, in the project's folder: the same process, which ends when
// the game ends, with the game's exit code, and the build folder's lock let
// go first. A game that cannot be started is said, and the setup build ends
// with status 1. The exec closes every descriptor, the lock's too, so the
// game finds the folder free either way; the exec that fails shows the
// order: the folder is free already as the setup build exits (else 8).
TEST_F(CodegenHandoff, AfterARebuildTheLaunchersProcessBecomesTheGame) {
  env_.set("CORVELQUIN_NO_HANDOFF", "1");
  const std::string missing = (build_ / "missing").string();
  struct Case {
    std::string request;
    int code;
    std::string says;
  } cases[] = {
      {exe_.string(), kGameExit, "corvelquin-codegen: relaunching .*fablewick\n"},
      {missing, 1, "corvelquin-codegen: could not start .*missing: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    std::error_code ec;
    fs::remove(exe_.string() + ".started", ec);
    g_request = c.request;
    EXPECT_EXIT(
        {
          note_pid();
          attach();
          // What the launcher leaves: its request, and the folder's lock
          // from its last run.
          hux_set_front_end(&kRebuildPages);
          if (chdir(tmp_.path().c_str()) != 0) _exit(3);
          LauncherSettings settings{};
          LauncherConfig config{};
          char rom[64];
          if (run_window("Launcher", &settings, &config, ".", nullptr, rom, sizeof rom) != kRunWindowRebuild) _exit(4);
          char error[256];
          if (!codegen_lock_build_folder(error, sizeof error) || codegen_build_lock_fd() < 0) _exit(5);
          g_locked_folder = build_.string();
          std::atexit(exit_8_while_locked);
          codegen_exit_for_rebuild(nullptr);
        },
        testing::ExitedWithCode(c.code), c.says);
    if (c.code == kGameExit) {
      EXPECT_EQ(started(), child_pid() + root_.string() + "\n--launcher|handoff=\nlock=free\n");
    }
  }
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

}  // namespace rebuild_test
