// The whole road, as a player takes it: in a copy of this project laid out
// by scripts/sample-project (as a contributor lays one out to walk the road
// by hand), whose build/ is configured for a setup build as
// docs/setup-and-rebuild.md says (GAME_SIDE=setup), the setup build runs the
// stand-in generator on the demo ROM, then the rebuild configures and
// compiles the project with the system's CMake and Ninja while the launcher
// shows its progress, and the rebuilt game starts and plays a few frames in
// a window. A second start of a setup build then hands over to that game.
// The project and ROM paths carry blanks, quotes and shell characters all
// the way.
//
// It compiles the project, so it runs once, in the release build, under its
// own ctest label ("road"). With ccache, the copy is configured with this
// build folder's compiler and flags, so the cache serves every object this
// build already compiled and only the generated game is compiled anew;
// without it, the rebuild compiles unoptimised.
#include <poll.h>
#include <sys/resource.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <sstream>

#include "codegen/rebuild.h"
#include "tests/codegen/codegen_fixture.h"

namespace road_test {

namespace {

using namespace codegen_test;

// The project's name holds what a shell would take apart and the build
// takes all the same: blanks, a single quote, "$(...)", backticks, "&",
// brackets and braces of other kinds, other marks and letters beyond ASCII.
// (A double quote, ";" and the rest the build cannot take are refused
// before anything runs: codegen_folder_buildable.) The ROM's path, which
// only the generator reads, has them.
constexpr const char kProjectName[] =
    "Fable wick's (v1.0) {x} ~!@%^=+,: \u00e9\u65e5 $(touch pwned) `touch pwned` & co";
constexpr const char kRomFolder[] = "my roms; 'quoted' \"too\" $(touch pwned)";
constexpr int kFrames = 30;
constexpr int kRoadTimeoutSeconds = 3600;

// Runs a program with its output (and that of everything it leaves running)
// collected until the last writer is gone or the time is up.
struct RoadRun {
  std::string output;
  int exit_code = -1;
  bool timed_out = false;
};

RoadRun run_until_quiet(const std::vector<std::string>& args, const std::vector<std::string>& env, const fs::path& cwd,
                        int timeout_seconds) {
  RoadRun r;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return r;
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  std::vector<const char*> envp;
  for (const std::string& e : env) envp.push_back(e.c_str());
  envp.push_back(nullptr);
  PlatformSpawn spawn{argv.data(), envp.data(), cwd.c_str(), fds[1], fds[1], true, false};
  pid_t pid;
  const int err = platform_spawn(&spawn, &pid);
  close(fds[1]);
  if (err != 0) {
    close(fds[0]);
    return r;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  char buf[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      r.timed_out = true;
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, int(std::min<long long>(left.count(), 1000))) <= 0) continue;
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    r.output.append(buf, size_t(n));
  }
  close(fds[0]);
  r.exit_code = platform_wait(pid);
  return r;
}

// This build folder's compiler, build type and flags, as -D arguments for
// configuring the copy the same way (the rebuild keeps a configured
// folder's cache).
std::vector<std::string> this_build_configuration() {
  std::map<std::string, std::string> cache;  // from its KEY:TYPE=VALUE lines
  std::istringstream lines(read_file(fs::path(FW_BINARY_DIR) / "CMakeCache.txt"));
  for (std::string line; std::getline(lines, line);) {
    const size_t colon = line.find(':'), eq = line.find('=');
    if (line.empty() || line[0] == '#' || line[0] == '/' || colon == std::string::npos || eq == std::string::npos ||
        colon > eq)
      continue;
    cache[line.substr(0, colon)] = line.substr(eq + 1);
  }
  std::string type = cache["CMAKE_BUILD_TYPE"];
  for (char& c : type) c = char(std::toupper(static_cast<unsigned char>(c)));
  std::vector<std::string> args;
  for (const std::string& key : std::initializer_list<std::string>{
           "CMAKE_BUILD_TYPE", "CMAKE_C_COMPILER", "CMAKE_CXX_COMPILER", "CMAKE_C_FLAGS", "CMAKE_CXX_FLAGS",
           "CMAKE_C_FLAGS_" + type, "CMAKE_CXX_FLAGS_" + type, "FW_WERROR"})
    if (const auto it = cache.find(key); it != cache.end()) args.push_back("-D" + key + "=" + it->second);
  return args;
}

TEST(CodegenRoadGui, FromTheSetupBuildToAPlayingRebuiltGame) {
  for (const char* tool : {"cmake", "ninja", "python3", "flock", "setsid", "sha256sum"})
    if (which(tool).empty()) GTEST_SKIP() << tool << " is not installed";
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (run under xvfb-run)";
  const fs::path demo = fs::path(FW_ROM_DIR) / "demo.sfc";
  ASSERT_TRUE(fs::exists(demo));

  TempDir tmp;
  const fs::path root = tmp.path() / kProjectName;
  {
    // The project, as scripts/sample-project lays it out; the setup build is
    // this build's own (below).
    RoadRun layout = run_until_quiet({FW_SOURCE_DIR "/scripts/sample-project", "--layout-only", root.string()},
                                     {"PATH=" + std::string(std::getenv("PATH"))}, tmp.path(), 300);
    ASSERT_EQ(layout.exit_code, 0) << layout.output;
  }
  const fs::path rom = tmp.path() / kRomFolder / "demo 'rom' (1).sfc";
  fs::create_directories(rom.parent_path());
  fs::copy_file(demo, rom);
  // The setup build, where a player unpacks it: the project's build folder.
  const fs::path build = root / "build";
  const fs::path setup = build / "fablewick";
  fs::create_directories(build);
  fs::copy_file(FW_BINARY_DIR "/fablewick_setup_driver", setup);

  const fs::path bin = tmp.path() / "bin";

  std::vector<std::string> env;
  auto replaced = [](const std::string& e) {
    for (const char* name : {"PATH=", "CORVELQUIN_", "XDG_STATE_HOME=", "CCACHE_BASEDIR=", "CCACHE_NOHASHDIR=", "GTEST_"})
      if (e.rfind(name, 0) == 0) return true;
    return false;
  };
  for (char** p = environ; *p; p++)
    if (!replaced(*p)) env.emplace_back(*p);
  env.push_back("PATH=" + bin.string() + ":" + std::getenv("PATH"));
  env.push_back("XDG_STATE_HOME=" + (tmp.path() / "state").string());
  env.push_back("CORVELQUIN_NO_LAUNCHER=1");
  env.push_back("CORVELQUIN_RUN_FRAMES=" + std::to_string(kFrames));
  env.push_back("SDL_AUDIODRIVER=dummy");
  env.push_back("CORVELQUIN_NO_MESSAGEBOX=1");
  // ccache: the copy's objects are this build's own (same compiler, same
  // flags, paths counted from the project root), so they come from the
  // cache. Without it the rebuild compiles the game unoptimised (the last -O
  // wins): what this test follows is the road, and that costs a third less.
  const std::string ccache = which("ccache");
  std::vector<std::string> configure_args;
  if (!ccache.empty()) {
    env.push_back("CMAKE_C_COMPILER_LAUNCHER=" + ccache);
    env.push_back("CMAKE_CXX_COMPILER_LAUNCHER=" + ccache);
    env.push_back("CCACHE_BASEDIR=" + root.string());
    env.push_back("CCACHE_NOHASHDIR=1");
    configure_args = this_build_configuration();
  } else {
    write_file(bin / "quick-compile", "#!/bin/sh\nexec \"$@\" -O0 -g0\n", true);
    env.push_back("CMAKE_C_COMPILER_LAUNCHER=" + (bin / "quick-compile").string());
    env.push_back("CMAKE_CXX_COMPILER_LAUNCHER=" + (bin / "quick-compile").string());
  }
  // A shared machine: the rebuild takes four jobs at most.
  env.push_back("CMAKE_BUILD_PARALLEL_LEVEL=4");

  // build/ configured for the setup build, as docs/setup-and-rebuild.md has
  // it: the cache says GAME_SIDE=setup, and the rebuild must build the
  // generated game all the same. (The setup build itself is the test's
  // driver, copied in.)
  {
    std::vector<std::string> args = {which("cmake"), "-S", root.string(), "-B", build.string(), "-G", "Ninja",
                                     "-DGAME_SIDE=setup"};
    args.insert(args.end(), configure_args.begin(), configure_args.end());
    RoadRun c = run_until_quiet(args, env, tmp.path(), 900);
    ASSERT_EQ(c.exit_code, 0) << c.output;
    ASSERT_TRUE(contains(read_file(build / "CMakeCache.txt"), "GAME_SIDE:STRING=setup"));
  }

  const auto start = std::chrono::steady_clock::now();
  RoadRun r = run_until_quiet({setup.string(), "--launcher", rom.string()}, env, tmp.path(), kRoadTimeoutSeconds);
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
  std::printf("[road] setup, generate, rebuild and %d frames took %lld s\n", kFrames, (long long)seconds.count());
  ASSERT_FALSE(r.timed_out) << r.output;
  EXPECT_EQ(r.exit_code, 0) << r.output;
  const std::string& out = r.output;
  EXPECT_TRUE(contains(out, "corvelquin-codegen: project root " + root.string())) << out;
  EXPECT_TRUE(contains(out, "corvelquin-codegen: ==== corvelquin generate ====")) << out;
  // The rebuild's progress reached the launcher, then the game started.
  EXPECT_TRUE(contains(out, "[driver] Configuring the build\u2026")) << out;
  EXPECT_TRUE(contains(out, "[driver] Building the game\u2026 step ")) << out;
  EXPECT_TRUE(contains(out, "corvelquin-codegen: starting the rebuilt game " + setup.string())) << out;
  EXPECT_TRUE(contains(read_file(build / "CMakeCache.txt"), "GAME_SIDE:STRING=generated"));
  EXPECT_TRUE(contains(out, "exit: RUN_FRAMES reached after " + std::to_string(kFrames) + " frames")) << out;

  EXPECT_TRUE(fs::exists(root / "src" / "gen" / "dispatch_v2.c"));
  EXPECT_EQ(read_file(build / "rom.cfg"), rom.string() + "\n");
  const std::string log = read_file(build / "corvelquin_rebuild.log");
  EXPECT_TRUE(contains(log, "==== corvelquin generate ====")) << log;
  EXPECT_TRUE(contains(log, " bodies for ")) << log;  // the rebuilt game runs translated routines
  EXPECT_TRUE(contains(log, "Linking CXX executable fablewick")) << log;
  // The log ends with the outcome; nothing is left for the next start to say.
  const std::string complete = "\nBuild complete: " + setup.string() + "\n";
  EXPECT_EQ(log.substr(log.size() - std::min(log.size(), complete.size())), complete) << log;
  EXPECT_FALSE(fs::exists(build / kRebuildFailedName));
  EXPECT_FALSE(fs::exists(setup.string() + ".previous"));
  // The rebuilt game expects exactly the ROM it was generated from.
  EXPECT_TRUE(contains(out, "rom resolved: " + rom.string())) << out;
  EXPECT_TRUE(contains(out, "] saves: saves\n")) << out;  // and keeps the saves folder itself for it
  setenv("XDG_STATE_HOME", (tmp.path() / "state").c_str(), 1);
  EXPECT_EQ(codegen_rebuild_record_matches(setup.c_str()), 1);
  unsetenv("XDG_STATE_HOME");

  // A setup build elsewhere in the project, older than the rebuilt game,
  // hands over to it at its next start.
  const fs::path other = root / "setup copy" / "fablewick";
  fs::create_directories(other.parent_path());
  fs::copy_file(FW_BINARY_DIR "/fablewick_setup_driver", other);
  fs::last_write_time(other, fs::last_write_time(setup) - std::chrono::hours(1));
  r = run_until_quiet({other.string(), "--launcher"}, env, tmp.path(), 300);
  ASSERT_FALSE(r.timed_out) << r.output;
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_TRUE(contains(r.output, "the rebuilt game is " + setup.string())) << r.output;
  EXPECT_TRUE(contains(r.output, "exit: RUN_FRAMES reached after " + std::to_string(kFrames) + " frames"))
      << r.output;

  EXPECT_FALSE(file_named_below(tmp.path(), "pwned"));
}

}  // namespace

}  // namespace road_test
