// The release road as a player meets it: scripts/package-release makes the
// package of this build's game, an older packaged copy is unpacked and
// played, a newer package is served from a loopback release service, the
// older copy's updater installs it, and the copy the install script starts
// plays on, with the player's saves and settings kept.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "host/app/updater.h"
#include "mods/zip_reader.h"
#include "tests/support/fake_release_service.h"
#include "tests/support/scratch_folder.h"
#include "tests/title/desktop_run.h"

namespace release_road_test {

namespace {

using namespace desktop_run;

// Where the title keeps its version in the program's bytes: the marker, the
// number, then NULs to the end of the slot.
constexpr char kStampMarker[] = "fablewick-release-version:";

// The program `bytes` carrying `version` in place of its own, as a build of
// that version would; empty when it carries none or the slot has no room.
std::string restamped(std::string bytes, const std::string& version) {
  const size_t at = bytes.find(kStampMarker);
  if (at == std::string::npos) return std::string();
  const size_t from = at + sizeof kStampMarker - 1;
  size_t end = from;
  while (end < bytes.size() && bytes[end] != '\0') end++;
  while (end < bytes.size() && bytes[end] == '\0') end++;
  if (version.size() >= end - from) return std::string();
  bytes.replace(from, end - from, version + std::string(end - from - version.size(), '\0'));
  return bytes;
}

// A build folder in `dir` holding the test game side as version `version`
// (`tail` appended: bytes an ELF loader ignores, to tell programs apart).
fs::path build_of(const fs::path& dir, const std::string& version, const std::string& tail = "") {
  const fs::path build = dir / ("build-" + version);
  fs::create_directories(build);
  const std::string program = restamped(read_file(kTestSide), version);
  EXPECT_FALSE(program.empty()) << "the game carries its version";
  write_file(build / "fablewick_test_side", program + tail);
  fs::permissions(build / "fablewick_test_side", fs::perms(0755));
  return build;
}

// Runs the packaging script on `build`; its exit status, what it said in
// `log`.
int run_package_release(const fs::path& build, const std::string& options, const fs::path& log) {
  const std::string cmd = std::string("'") + python() + "' '" FW_SOURCE_DIR "/scripts/package-release' --build '" +
                          build.string() + "' --program fablewick_test_side " + options + " > '" + log.string() +
                          "' 2>&1";
  const int status = std::system(cmd.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Packages a build of `version` (made in `out`'s parent folder unless given);
// the zip's path, empty when it failed. With a release address the zip lies
// in a folder named after the tag.
std::string package(const std::string& version, const fs::path& out, const std::string& json_prefix = "",
                    fs::path build = fs::path()) {
  fs::create_directories(out.parent_path());
  if (build.empty()) build = build_of(out.parent_path(), version);
  std::string options = "--version " + version + " --out '" + out.string() + "'";
  if (!json_prefix.empty()) options += " --release-json '" + json_prefix + "'";
  if (run_package_release(build, options, out.parent_path() / "package.log") != 0) return std::string();
  const fs::path folder = json_prefix.empty() ? out : out / ("v" + version);
  return (folder / ("fablewick-" + version + "-linux-x64.zip")).string();
}

// Unpacks the package's folder into `into` as a player does, execute bits kept.
bool unpack(const std::string& zip, const fs::path& into) {
  std::vector<uint8_t> archive;
  std::vector<ZipEntry> entries;
  std::string why;
  if (!zip_read_archive_file(zip, &archive, &why) || !zip_read_directory(archive, &entries, &why) ||
      !zip_extract_to_staging(archive, entries, into, &why)) {
    ADD_FAILURE() << why;
    return false;
  }
  for (const ZipEntry& e : entries)
    if (!e.is_directory) fs::permissions(into / e.name, fs::perms(e.unix_mode & 0777));
  return true;
}

int yes(const char*, const char*) { return 1; }

// Every file below a folder with its bytes, by relative path.
std::map<std::string, std::string> tree(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) files[e.path().lexically_relative(root).string()] = read_file(e.path());
  return files;
}

// Version 0.1.0 packaged and unpacked into `root` as a player does, with a
// ROM, settings and bindings of the player's beside the game.
bool older_copy(const fs::path& dir, const fs::path& root) {
  const std::string zip = package("0.1.0", dir / "v1");
  if (zip.empty()) {
    ADD_FAILURE() << read_file(dir / "package.log");
    return false;
  }
  if (!unpack(zip, dir / "unpacked")) return false;
  fs::rename(dir / "unpacked" / "fablewick-0.1.0", root);
  write_rom(root / "build" / "Fablewick (USA).sfc");
  write_file(root / "build" / "config.ini", "[Graphics]\nRenderer = software\n");
  write_file(root / "build" / "keybinds.ini", "# mine\n");
  return true;
}

using Env = std::vector<std::pair<std::string, std::string>>;

// A run without a display or a player, ending after `frames` frames.
Env headless_env(int frames) {
  return {{"SDL_VIDEODRIVER", "dummy"},
          {"SDL_AUDIODRIVER", "dummy"},
          {"CORVELQUIN_NO_MESSAGEBOX", "1"},
          {"CORVELQUIN_NO_LAUNCHER", "1"},
          {"CORVELQUIN_RUN_FRAMES", std::to_string(frames)}};
}

// Starts `program` with `env` added, its output into `log`.
pid_t start(const std::string& program, const Env& env, const fs::path& log) {
  const pid_t pid = fork();
  if (pid == 0) {
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    if (!std::freopen(log.c_str(), "w", stdout) || !std::freopen(log.c_str(), "a", stderr)) _exit(125);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

// The older copy in a scratch folder, as a player unpacks it.
class ReleaseRoad : public testing::Test {
 protected:
  void SetUp() override {
    if (!python()) GTEST_SKIP() << "no python3 for the packaging script and the release service";
    ASSERT_TRUE(older_copy(dir, root));
  }
  ScratchFolder scratch;
  const fs::path dir = scratch.path;
  const fs::path root = dir / "Fablewick Recomp";
  const fs::path game = root / "build";
};

TEST_F(ReleaseRoad, APackagedCopyIsUpdatedFromALoopbackServiceAndPlaysOn) {
  // The older copy plays once.
  EXPECT_EQ(read_file(root / "corvelquin" / "version.txt"), "0.1.0\n");

  const Env env = headless_env(5);
  const std::string entry = (root / "FablewickCorvelquin").string();
  {
    const pid_t pid = start(entry, env, dir / "first.log");
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read_file(dir / "first.log");
  }
  fs::path sram;
  for (const auto& e : fs::recursive_directory_iterator(game / "saves"))
    if (e.is_regular_file() && e.path().extension() == ".srm") sram = e.path();
  ASSERT_FALSE(sram.empty()) << "the first run wrote its battery save\n" << read_file(dir / "first.log");
  const uint32_t frames_before = sram_frames(sram);
  EXPECT_GT(frames_before, 0u);

  // The newer release: the packaging script's output folder, served as it
  // is on a loopback port, as the README tells.
  const fs::path served = dir / "served";
  fs::create_directories(served);
  FakeReleaseService service(served.string());
  ASSERT_TRUE(service.up());
  const std::string new_zip = package("0.2.0", served, service.base());
  ASSERT_FALSE(new_zip.empty()) << read_file(dir / "package.log");
  write_file(game / "update.ini", "[Update]\nReleaseInfoUrl = " + service.base() + "latest.json\nPackageUrlPrefix = " +
                                      service.base() + "\n");

  // The older copy's updater: offered, downloaded, checked, handed over.
  // The copy the script starts afterwards inherits this environment.
  for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
  UpdateCheckHooks hooks{};
  const std::string exe = (game / "fablewick").string();
  hooks.exe_path = exe.c_str();
  hooks.ask = yes;
  UpdateInstaller installer{-1, -1};
  char why[512] = "";

  // A release whose package is missing on the server: the player is told
  // the file was not found, and nothing changed.
  fs::rename(new_zip, new_zip + ".away");
  testing::internal::CaptureStdout();
  EXPECT_EQ(update_check("0.1.0", &hooks, &installer, why, sizeof why), kUpdateFailed);
  testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string(why).find("the release file was not found on the server (HTTP 404)"), std::string::npos)
      << why;
  EXPECT_EQ(names_starting(root, ".fwk-update-"), std::vector<std::string>{});
  EXPECT_EQ(read_file(root / "corvelquin" / "version.txt"), "0.1.0\n");
  fs::rename(new_zip + ".away", new_zip);

  testing::internal::CaptureStdout();
  const UpdateOutcome outcome = update_check("0.1.0", &hooks, &installer, why, sizeof why);
  const std::string said = testing::internal::GetCapturedStdout();
  for (const auto& [k, v] : env) unsetenv(k.c_str());
  ASSERT_EQ(outcome, kUpdateStarted) << said << why;
  const std::string requests = service.requests();
  EXPECT_NE(requests.find("GET /v0.2.0/fablewick-0.2.0-linux-x64.zip"), std::string::npos) << requests;

  close(installer.hold_fd);  // the older game has exited
  int status = 0;
  ASSERT_EQ(waitpid(installer.pid, &status, 0), installer.pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(read_file(root / "corvelquin" / "version.txt"), "0.2.0\n");
  EXPECT_EQ(read_file(game / "config.ini"), "[Graphics]\nRenderer = software\n");
  EXPECT_EQ(read_file(game / "keybinds.ini"), "# mine\n");
  EXPECT_EQ(names_starting(root, ".fwk-update-"), std::vector<std::string>{});
  EXPECT_EQ(names_in(root / "save-backups").size(), 1u);

  // The updated copy, started by the script, plays on the same save.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kTimeoutSeconds);
  while (sram_frames(sram) <= frames_before && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_GT(sram_frames(sram), frames_before) << "the updated copy played";
}

TEST_F(ReleaseRoad, AnInstallKilledWhileSwappingIsCompletedAtTheNextStartWhichRunsTheNewProgram) {

  // The newer program differs from the older one in its bytes (a tail an
  // ELF loader ignores), so the one that runs can be told apart.
  const fs::path new_build = build_of(dir, "0.2.0", "newer program");
  const std::string new_program = read_file(new_build / "fablewick_test_side");
  const fs::path served = dir / "served";
  fs::create_directories(served);
  FakeReleaseService service(served.string());
  ASSERT_TRUE(service.up());
  ASSERT_FALSE(package("0.2.0", served, service.base(), new_build).empty()) << read_file(dir / "package.log");
  write_file(game / "update.ini", "[Update]\nReleaseInfoUrl = " + service.base() + "latest.json\nPackageUrlPrefix = " +
                                      service.base() + "\n");

  // An mv first on PATH that, at the call named in mv.stop, marks the moment
  // and waits to be killed: the install script is killed there.
  const fs::path bin = dir / "bin";
  fs::create_directories(bin);
  const std::string count = (dir / "mv.count").string(), stop = (dir / "mv.stop").string(),
                    stopped = (dir / "mv.stopped").string();
  write_file(bin / "mv", "#!/bin/sh\nn=$(($(cat '" + count + "' 2>/dev/null || echo 0) + 1))\necho $n > '" + count +
                             "'\nif [ $n = \"$(cat '" + stop + "')\" ]; then : > '" + stopped +
                             "'; sleep 60; fi\nexec /bin/mv \"$@\"\n");
  fs::permissions(bin / "mv", fs::perms(0755));
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
  UpdateCheckHooks hooks{};
  const std::string exe = (game / "fablewick").string();
  hooks.exe_path = exe.c_str();
  hooks.ask = yes;
  UpdateInstaller installer{-1, -1};
  char why[512] = "";
  testing::internal::CaptureStdout();
  const UpdateOutcome outcome = update_check("0.1.0", &hooks, &installer, why, sizeof why);
  testing::internal::GetCapturedStdout();
  setenv("PATH", old_path.c_str(), 1);
  ASSERT_EQ(outcome, kUpdateStarted) << why;

  // The script places each file (one mv each), then swaps them in (two mv
  // each: the old one aside, the new one in). It is killed as it is about
  // to move the game's executable aside: the files before it are swapped,
  // the executable and those after it are not.
  const std::vector<std::string> work = names_starting(root, ".fwk-update-");
  ASSERT_EQ(work.size(), 1u);
  std::istringstream listed(read_file(root / work[0] / "files"));
  std::vector<std::string> files;
  for (std::string f; std::getline(listed, f);) files.push_back(f);
  const auto at = std::find(files.begin(), files.end(), "build/fablewick");
  ASSERT_NE(at, files.end());
  write_file(stop, std::to_string(files.size() + 1 + 2 * size_t(at - files.begin())) + "\n");
  close(installer.hold_fd);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!fs::exists(stopped) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(fs::exists(stopped));
  kill(-installer.pid, SIGKILL);
  waitpid(installer.pid, nullptr, 0);
  for (int i = 0; i < 500 && kill(-installer.pid, 0) == 0; i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const std::string old_program = read_file(dir / "build-0.1.0" / "fablewick_test_side");
  EXPECT_EQ(read_file(exe), old_program) << "the older program is in place";
  const auto before = tree(root);

  // The player starts the game again: the start finishes the install, then
  // the program now installed runs in its place (the same process id, as
  // the entry program's exec gave it), and nothing of the older one's
  // session is written anywhere.
  const Env env = headless_env(30);
  const pid_t pid = start((root / "FablewickCorvelquin").string(), env, dir / "second.log");
  ASSERT_GT(pid, 0);
  // What /proc/<pid>/exe named, with the size of what it is, in order. The
  // older program finishing the install sees itself moved into the work
  // folder; from the newer program's start on, nothing else runs.
  std::vector<std::string> ran;
  const std::string proc_exe = "/proc/" + std::to_string(pid) + "/exe";
  int status = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(kTimeoutSeconds);
  while (waitpid(pid, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < until) {
    std::error_code ec;
    const fs::path target = fs::read_symlink(proc_exe, ec);
    const uintmax_t size = ec ? 0 : fs::file_size(proc_exe, ec);
    const std::string seen = target.string() + " " + std::to_string(size);
    if (!ec && (ran.empty() || ran.back() != seen)) ran.push_back(seen);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const std::string log = read_file(dir / "second.log");
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log;
  EXPECT_TRUE(contains(log, "[update] an update to v0.2.0 was cut short; finishing it: exit 0")) << log;
  EXPECT_TRUE(contains(log, "[update] starting " + exe + " afresh")) << log;
  EXPECT_TRUE(contains(log, "exit: RUN_FRAMES reached")) << log;
  const std::string newer = exe + " " + std::to_string(new_program.size());
  const auto first_newer = std::find(ran.begin(), ran.end(), newer);
  ASSERT_NE(first_newer, ran.end()) << "the newer program ran";
  for (auto it = first_newer; it != ran.end(); ++it) EXPECT_EQ(*it, newer) << "ran after the newer program started";

  // File by file: the package's files are the new ones, the player's files
  // are as they were, no file is left beside its place, and nothing was
  // written into a work folder (none is left).
  const auto after = tree(root);
  EXPECT_EQ(read_file(root / "corvelquin" / "version.txt"), "0.2.0\n");
  EXPECT_EQ(read_file(exe), new_program);
  EXPECT_EQ(names_starting(root, ".fwk-update-"), std::vector<std::string>{});
  for (const auto& [path, bytes] : after) {
    EXPECT_FALSE(contains(path, ".fwk-")) << path;
    const auto was = before.find(path);
    if (was == before.end()) {
      EXPECT_EQ(path.rfind("build/", 0), 0u) << "a session writes beside its program only: " << path;
      continue;
    }
    if (was->second == bytes) continue;
    // Changed since the kill: a file the install swapped in, or what the
    // newer program's session wrote beside itself (its battery save).
    const bool swapped = std::find(files.begin(), files.end(), path) != files.end();
    EXPECT_TRUE(swapped || path.rfind("build/saves/", 0) == 0) << "changed: " << path;
  }
  for (const auto& [path, bytes] : before) {
    if (!contains(path, ".fwk-")) {
      EXPECT_TRUE(after.count(path)) << "lost: " << path;
    }
  }
  EXPECT_EQ(read_file(game / "config.ini"), "[Graphics]\nRenderer = software\n");
  EXPECT_EQ(read_file(game / "keybinds.ini"), "# mine\n");
}

// scripts/package-release names a package after the version its program
// carries, whatever the source says: a --version that differs, or a program
// that carries no version, is refused and nothing is written.
TEST(PackageRelease, TheVersionIsTheOneTheProgramCarries) {
  if (!python()) GTEST_SKIP() << "no python3 for the packaging script";
  ScratchFolder scratch;
  const fs::path dir = scratch.path;
  const fs::path build = build_of(dir, "0.3.0");
  const fs::path bare = dir / "bare";
  fs::create_directories(bare);
  write_file(bare / "fablewick_test_side", "#!/bin/sh\n");
  struct Case {
    const char* name;
    fs::path build;
    std::string options;
    const char* said;  // refused with this, or null: packaged as 0.3.0
  } cases[] = {
      {"the program's own", build, "", nullptr},
      {"confirmed", build, "--version 0.3.0", nullptr},
      {"another", build, "--version 0.4.0", "is version 0.3.0, not 0.4.0"},
      {"an older", build, "--version 0.2.9", "is version 0.3.0, not 0.2.9"},
      {"none carried", bare, "--version 0.3.0", "carries no version"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path out = dir / "out";
    fs::remove_all(out);
    const int status = run_package_release(c.build, c.options + " --out '" + out.string() + "'", dir / "log");
    const std::string said = read_file(dir / "log");
    if (c.said) {
      EXPECT_EQ(status, 1) << said;
      EXPECT_TRUE(contains(said, c.said)) << said;
      EXPECT_EQ(names_in(out), std::vector<std::string>{});
      continue;
    }
    ASSERT_EQ(status, 0) << said;
    EXPECT_EQ(names_in(out), std::vector<std::string>{"fablewick-0.3.0-linux-x64.zip"});
    const fs::path unpacked = dir / "unpacked";
    fs::remove_all(unpacked);
    ASSERT_TRUE(unpack((out / "fablewick-0.3.0-linux-x64.zip").string(), unpacked));
    EXPECT_EQ(read_file(unpacked / "fablewick-0.3.0" / "corvelquin" / "version.txt"), "0.3.0\n");
    EXPECT_EQ(read_file(unpacked / "fablewick-0.3.0" / "build" / "fablewick"),
              read_file(build / "fablewick_test_side"));
  }
}

}  // namespace

}  // namespace release_road_test
