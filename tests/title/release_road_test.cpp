// The release road as a player meets it: scripts/package-release makes the
// package of this build's game, an older packaged copy is unpacked and
// played, a newer package is served from a loopback release service, the
// older copy's updater installs it, and the copy the install script starts
// plays on, with the player's saves and settings kept.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "host/app/updater.h"
#include "mods/zip_reader.h"
#include "tests/support/fake_release_service.h"
#include "tests/support/ordinary_user.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/wait_until.h"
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

// Starts `program` with `env` added, its output into `log`; as `user` when
// one is given.
pid_t start(const std::string& program, const Env& env, const fs::path& log, const OrdinaryUser* user = nullptr) {
  const std::vector<std::string> args = user ? user->command({program}) : std::vector<std::string>{program};
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    if (!std::freopen(log.c_str(), "w", stdout) || !std::freopen(log.c_str(), "a", stderr)) _exit(125);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

// Runs `f` with this process's standard output and error, and so those of
// the programs it starts, going to `log` (appended); what `f` returns.
template <class F>
auto with_output_to(const fs::path& log, F f) {
  std::fflush(stdout);
  std::fflush(stderr);
  const int saved_out = dup(1), saved_err = dup(2);
  const int log_fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  dup2(log_fd, 1);
  dup2(log_fd, 2);
  const auto result = f();
  std::fflush(stdout);
  std::fflush(stderr);
  dup2(saved_out, 1);
  dup2(saved_err, 2);
  close(saved_out);
  close(saved_err);
  close(log_fd);
  return result;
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
  // is on a loopback port, as docs/updates.md tells.
  const fs::path served = dir / "served";
  fs::create_directories(served);
  FakeReleaseService service(served.string());
  ASSERT_TRUE(service.up());
  const std::string new_zip = package("0.2.0", served, service.base());
  ASSERT_FALSE(new_zip.empty()) << read_file(dir / "package.log");
  // Its answer gives the package's size as the hosting service does, which
  // the download is held to.
  const std::string latest = read_file(served / "latest.json");
  UpdateRelease published{};
  ASSERT_EQ(update_parse_release(latest.data(), latest.size(), service.base().c_str(), &published), nullptr) << latest;
  EXPECT_TRUE(published.package_size_known) << latest;
  EXPECT_EQ(published.package_size, fs::file_size(new_zip));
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

// The newer release, 0.2.0, on a loopback release service the older copy's
// update.ini names; its program differs from the older one in its bytes (a
// tail an ELF loader ignores), so the one that runs can be told apart.
class ReleaseRoadFaults : public ReleaseRoad {
 protected:
  void SetUp() override {
    ReleaseRoad::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    old_program = read_file(exe);
    const fs::path served = dir / "served";
    fs::create_directories(served);
    service = std::make_unique<FakeReleaseService>(served.string());
    ASSERT_TRUE(service->up());
    const fs::path build = build_of(dir, "0.2.0", "newer program");
    new_program = read_file(build / "fablewick_test_side");
    ASSERT_FALSE(package("0.2.0", served, service->base(), build).empty()) << read_file(dir / "package.log");
    write_file(game / "update.ini", "[Update]\nReleaseInfoUrl = " + service->base() +
                                        "latest.json\nPackageUrlPrefix = " + service->base() + "\n");
  }

  // The older copy's updater, answered Yes: the script it started goes to
  // `installer`.
  UpdateOutcome update_older(UpdateInstaller* installer, char* why, size_t why_size) const {
    UpdateCheckHooks hooks{};
    const std::string exe_path = exe.string();
    hooks.exe_path = exe_path.c_str();
    hooks.ask = yes;
    *installer = UpdateInstaller{-1, -1};
    return update_check("0.1.0", &hooks, installer, why, why_size);
  }

  // Tools first on PATH: an mv that, about to rename something to a path
  // matching the pattern in mv.stop, marks the moment (mv.stopped) and
  // waits to be killed or for mv.go (two minutes at most), and that fails
  // for a path matching the pattern in mv.refuse; with `refuse_rm`, an rm
  // that removes nothing and fails.
  std::string tools_path(bool refuse_rm) const {
    const fs::path bin = dir / "bin";
    fs::create_directories(bin);
    const std::string stop = (dir / "mv.stop").string(), refuse = (dir / "mv.refuse").string();
    write_file(bin / "mv", "#!/bin/sh\neval \"last=\\${$#}\"\ncase $last in $(cat '" + stop +
                               "' 2>/dev/null)) : > '" + (dir / "mv.stopped").string() +
                               "'; n=0; while [ ! -e '" + (dir / "mv.go").string() +
                               "' ] && [ $n -lt 2400 ]; do sleep 0.05; n=$((n + 1)); done ;; esac\n"
                               "case $last in $(cat '" + refuse +
                               "' 2>/dev/null)) exit 1 ;; esac\nexec /bin/mv \"$@\"\n");
    fs::permissions(bin / "mv", fs::perms(0755));
    fs::remove(bin / "rm");
    if (refuse_rm) {
      write_file(bin / "rm", "#!/bin/sh\nexit 1\n");
      fs::permissions(bin / "rm", fs::perms(0755));
    }
    const char* path = std::getenv("PATH");
    return bin.string() + ":" + (path ? path : "/usr/bin:/bin");
  }

  // The older copy's updater installs the newer release; its script is
  // killed as it is about to rename something to `stop_at` (a shell
  // pattern). The files of the install, one relative path each.
  std::vector<std::string> install_killed_at(const std::string& stop_at) {
    write_file(dir / "mv.stop", stop_at + "\n");
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", tools_path(false).c_str(), 1);
    UpdateInstaller installer;
    char why[512] = "";
    testing::internal::CaptureStdout();
    const UpdateOutcome outcome = update_older(&installer, why, sizeof why);
    testing::internal::GetCapturedStdout();
    setenv("PATH", old_path.c_str(), 1);
    EXPECT_EQ(outcome, kUpdateStarted) << why;
    std::vector<std::string> files;
    if (outcome != kUpdateStarted) return files;
    const std::vector<std::string> work = names_starting(root, ".fwk-update-");
    EXPECT_EQ(work.size(), 1u);
    if (work.size() != 1) return files;
    std::istringstream listed(read_file(root / work[0] / "files"));
    for (std::string f; std::getline(listed, f);) files.push_back(f);

    close(installer.hold_fd);  // the older game has exited
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kTimeoutSeconds);
    while (!fs::exists(dir / "mv.stopped") && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(fs::exists(dir / "mv.stopped")) << "the script reached " << stop_at;
    at_the_kill = tree(root);
    kill(-installer.pid, SIGKILL);
    waitpid(installer.pid, nullptr, 0);
    for (int i = 0; i < 500 && kill(-installer.pid, 0) == 0; i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    fs::remove(dir / "mv.stop");
    fs::remove(dir / "mv.stopped");
    return files;
  }

  // The player starts the game (as `user` when one is given); it runs to
  // its end (at most kTimeoutSeconds), and `ran` gets what /proc/<pid>/exe
  // named, with the size of what it is, in order. The wait status.
  int start_and_watch(const Env& env, const fs::path& log, std::vector<std::string>* ran,
                      const OrdinaryUser* user = nullptr) {
    const pid_t pid = start((root / "FablewickCorvelquin").string(), env, log, user);
    EXPECT_GT(pid, 0);
    const std::string proc_exe = "/proc/" + std::to_string(pid) + "/exe";
    int status = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(kTimeoutSeconds);
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > until) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        break;
      }
      std::error_code ec;
      const fs::path target = fs::read_symlink(proc_exe, ec);
      const uintmax_t size = ec ? 0 : fs::file_size(proc_exe, ec);
      const std::string seen = target.string() + " " + std::to_string(size);
      if (!ec && ran && (ran->empty() || ran->back() != seen)) ran->push_back(seen);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return status;
  }

  const fs::path exe = game / "fablewick";
  std::unique_ptr<FakeReleaseService> service;
  std::string old_program, new_program;
  std::map<std::string, std::string> at_the_kill;  // every file below the copy when the script was killed
};

size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
  return n;
}

// The install script is killed between the two steps of one file's
// replacement: its old file kept in the work folder, the new one not yet
// renamed into its place. For the executable and for the entry program.
class InstallKilledWithinOneFile : public ReleaseRoadFaults, public testing::WithParamInterface<const char*> {};

TEST_P(InstallKilledWithinOneFile, TheNextStartCompletesTheInstallAndRunsTheNewProgram) {
  const std::string killed_at = GetParam();
  const auto before = tree(root);
  const std::vector<std::string> files = install_killed_at((root / killed_at).string());
  ASSERT_NE(std::find(files.begin(), files.end(), killed_at), files.end());
  ASSERT_FALSE(HasFailure());

  // Between the steps: the old file is kept in the work folder and still
  // holds its name, and so does every other file of the copy: the copy can
  // start and its start can finish the install.
  const std::string work = names_starting(root, ".fwk-update-").at(0);
  EXPECT_TRUE(fs::equivalent(root / work / "old" / killed_at, root / killed_at)) << "the old file is kept";
  EXPECT_EQ(at_the_kill.at(killed_at), before.at(killed_at)) << "the old file is in place";
  EXPECT_TRUE(fs::exists(root / (killed_at + ".fwk-new")));
  for (const auto& [path, bytes] : before) EXPECT_TRUE(at_the_kill.count(path)) << "missing at the kill: " << path;

  // The player starts the game again: the start finishes the install, then
  // the program now installed runs in its place (the same process id, as
  // the entry program's exec gave it), and nothing of the older one's
  // session is written anywhere. The older program finishing the install
  // may see its file replaced; from the newer program's start on, nothing
  // else runs.
  std::vector<std::string> ran;
  const int status = start_and_watch(headless_env(30), dir / "second.log", &ran);
  const std::string log = read_file(dir / "second.log");
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log;
  EXPECT_TRUE(contains(log, "[update] an update to v0.2.0 was cut short; finishing it: exit 0")) << log;
  EXPECT_EQ(count_of(log, "[update] starting " + exe.string() + " afresh"), 1u) << log;
  EXPECT_TRUE(contains(log, "exit: RUN_FRAMES reached")) << log;
  const std::string newer = exe.string() + " " + std::to_string(new_program.size());
  const auto first_newer = std::find(ran.begin(), ran.end(), newer);
  ASSERT_NE(first_newer, ran.end()) << "the newer program ran";
  for (auto it = first_newer; it != ran.end(); ++it) EXPECT_EQ(*it, newer) << "ran after the newer program started";

  // File by file: the package's files are the new ones, the player's files
  // are as they were, no file is left beside its place, and nothing was
  // written into a work folder (none is left).
  const auto after = tree(root);
  EXPECT_EQ(read_file(root / "corvelquin" / "version.txt"), "0.2.0\n");
  EXPECT_EQ(read_file(exe), new_program);
  EXPECT_EQ(names_starting(root, ".fwk-"), std::vector<std::string>{});
  for (const auto& [path, bytes] : after) {
    EXPECT_FALSE(contains(path, ".fwk-")) << path;
    const auto was = at_the_kill.find(path);
    if (was == at_the_kill.end()) {
      EXPECT_EQ(path.rfind("build/", 0), 0u) << "a session writes beside its program only: " << path;
      continue;
    }
    if (was->second == bytes) continue;
    // Changed since the kill: a file the install swapped in, or what the
    // newer program's session wrote beside itself (its battery save).
    const bool swapped = std::find(files.begin(), files.end(), path) != files.end();
    EXPECT_TRUE(swapped || path.rfind("build/saves/", 0) == 0) << "changed: " << path;
  }
  for (const auto& [path, bytes] : at_the_kill) {
    if (!contains(path, ".fwk-")) {
      EXPECT_TRUE(after.count(path)) << "lost: " << path;
    }
  }
  EXPECT_EQ(read_file(game / "config.ini"), "[Graphics]\nRenderer = software\n");
  EXPECT_EQ(read_file(game / "keybinds.ini"), "# mine\n");
}

INSTANTIATE_TEST_SUITE_P(Files, InstallKilledWithinOneFile, testing::Values("build/fablewick", "FablewickCorvelquin"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param) == "FablewickCorvelquin" ? "EntryProgram" : "Executable";
                         });

// An install cut short whose work folder cannot be removed once it is
// over: the start that finishes it says so once in its log, starts the
// installed program afresh once, and that one plays. With the folder's
// rename refused too, the folder stays, marked over: a later start says
// nothing of an update, finishes and restarts for nothing, removes what is
// left (it does not need the script's rm) and plays.
class InstallFolderNotRemoved : public ReleaseRoadFaults, public testing::WithParamInterface<bool> {};

TEST_P(InstallFolderNotRemoved, TheStartRestartsOnceAndPlays) {
  const bool rename_refused = GetParam();
  // Killed between keeping the old executable and renaming the new one in.
  install_killed_at((root / "build" / "fablewick").string());
  ASSERT_FALSE(HasFailure());
  ASSERT_EQ(names_starting(root, ".fwk-update-").size(), 1u);

  if (rename_refused) write_file(dir / "mv.refuse", "*/.fwk-done-*\n");
  Env env = headless_env(30);
  env.push_back({"PATH", tools_path(true)});
  for (int run = 1; run <= 2; run++) {
    SCOPED_TRACE("start " + std::to_string(run));
    const size_t first = run == 1 ? 1u : 0u;  // the start that finishes the install, once
    const fs::path log_path = dir / ("start" + std::to_string(run) + ".log");
    const int status = start_and_watch(env, log_path, nullptr);
    const std::string log = read_file(log_path);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log;
    EXPECT_EQ(count_of(log, "[update] an update to v0.2.0 was cut short; finishing it: exit 0"), first) << log;
    EXPECT_EQ(count_of(log, "[update] starting " + exe.string() + " afresh"), first) << log;
    EXPECT_EQ(count_of(log, "could not be removed"), first) << log;
    EXPECT_EQ(count_of(log, "cannot be removed"), 0u) << "said once, by the script\n" << log;
    EXPECT_TRUE(contains(log, "exit: RUN_FRAMES reached")) << log;
    EXPECT_EQ(read_file(exe), new_program);
    EXPECT_EQ(names_starting(root, ".fwk-done-"), std::vector<std::string>{}) << "removed by the restarted program";
    EXPECT_EQ(names_starting(root, ".fwk-update-").size(), run == 1 && rename_refused ? 1u : 0u);
  }
  EXPECT_EQ(read_file(root / "corvelquin" / "version.txt"), "0.2.0\n");
}

INSTANTIATE_TEST_SUITE_P(Refused, InstallFolderNotRemoved, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "RenameAndRemoval" : "Removal");
                         });

// An install cut short that the next start cannot complete (the new
// executable's rename refused then): the start undoes it, says the update
// is offered again later and starts afresh once, and the program it
// restarts as keeps that word: it plays without asking the release service.
TEST_F(ReleaseRoadFaults, AnUndoneInstallIsNotOfferedAgainByTheRestartedProgram) {
  const std::string executable = (root / "build" / "fablewick").string();
  install_killed_at(executable);
  ASSERT_FALSE(HasFailure());
  service->requests();  // the install's own question
  write_file(dir / "mv.refuse", executable + "\n");
  Env env = headless_env(120);
  env.push_back({"PATH", tools_path(false)});
  const int status = start_and_watch(env, dir / "undone.log", nullptr);
  const std::string log = read_file(dir / "undone.log");
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log;
  EXPECT_EQ(count_of(log, "[update] an update to v0.2.0 was cut short; finishing it: exit 1"), 1u) << log;
  EXPECT_EQ(count_of(log, "[update] starting " + exe.string() + " afresh"), 1u) << log;
  EXPECT_EQ(count_of(log, "[update] the update is offered again at the next start"), 1u) << log;
  EXPECT_TRUE(contains(log, "exit: RUN_FRAMES reached")) << log;
  EXPECT_EQ(read_file(exe), old_program);
  EXPECT_EQ(names_starting(root, ".fwk-"), std::vector<std::string>{});
  EXPECT_FALSE(contains(service->requests(), "GET /latest.json")) << "the restarted program asked";
}

// An install cut short whose list of files can no longer be read, in a copy
// that holds a folder the player cannot read (another user's, as lost+found
// is at the top of a file system), started by the player as an ordinary
// user: the start undoes the install from its journal, says in its log
// which folder it could not search, and the old game starts afresh and
// plays, at this start and the next.
TEST_F(ReleaseRoadFaults, AsAnOrdinaryUserACutInstallWithoutItsListIsUndoneAndTheOldGamePlays) {
  OrdinaryUser user;
  std::string why;
  if (!user.open(&why)) GTEST_SKIP() << why;
  install_killed_at((root / "build" / "fablewick").string());
  ASSERT_FALSE(HasFailure());
  const fs::path work = root / names_starting(root, ".fwk-update-").at(0);
  fs::remove(work / "files");
  fs::create_directory(work / "files");  // reads of it fail
  OrdinaryUser::let_through(dir);
  user.own(root);
  const fs::path unreadable = root / "lost+found";
  fs::create_directory(unreadable);  // root's when the tests run as root
  fs::permissions(unreadable, user.as_root() ? fs::perms::owner_all : fs::perms::none);
  for (int run = 1; run <= 2; run++) {
    SCOPED_TRACE("start " + std::to_string(run));
    const size_t first = run == 1 ? 1u : 0u;  // the start that undoes the install, once
    const fs::path log_path = dir / ("start" + std::to_string(run) + ".log");
    const int status = start_and_watch(headless_env(30), log_path, nullptr, &user);
    const std::string log = read_file(log_path);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log;
    EXPECT_EQ(count_of(log, "[update] an update to v0.2.0 was cut short; finishing it: exit 1"), first) << log;
    EXPECT_EQ(count_of(log, "[update] The folder " + unreadable.string() +
                                " cannot be read, so it was not searched for the update's files."),
              first)
        << log;
    EXPECT_EQ(count_of(log, "It has been undone"), first) << log;
    EXPECT_EQ(count_of(log, "[update] starting " + exe.string() + " afresh"), first) << log;
    EXPECT_FALSE(contains(log, "could not be completed or undone")) << log;
    EXPECT_TRUE(contains(log, "exit: RUN_FRAMES reached")) << log;
  }
  fs::permissions(unreadable, fs::perms(0755));
  // The game ran as that user: its battery save is the user's.
  size_t saves = 0;
  for (const auto& e : fs::recursive_directory_iterator(game / "saves")) {
    struct stat st;
    if (e.path().extension() != ".srm" || ::stat(e.path().c_str(), &st) != 0) continue;
    EXPECT_EQ(st.st_uid, user.uid()) << e.path();
    saves++;
  }
  EXPECT_GE(saves, 1u);
  EXPECT_TRUE(read_file(exe) == old_program) << "the copy's game is not the old one";  // no diff of programs
  EXPECT_EQ(read_file(root / "corvelquin" / "version.txt"), "0.1.0\n");
  EXPECT_EQ(names_starting(root, ".fwk-"), std::vector<std::string>{});
}

// Two windows of the older copy whose downloads overlapped: one asked when
// 0.2.0 was the latest release, the other after 0.3.0 was published. The
// newer one's install takes the copy first, and the older one's waits for
// it under the copy's lock: it then changes nothing, says so naming both
// versions, and starts the game as it is, 0.3.0, which offers nothing (it
// is the latest).
TEST_F(ReleaseRoadFaults, TwoInstallsMeetingUnderTheLockTheNewerFirstLeaveTheNewer) {
  UpdateSettings settings;
  update_settings_read((game / "update.ini").c_str(), &settings);
  const char* refused = nullptr;
  UpdateRelease older{}, newer{};
  ASSERT_EQ(update_query_latest(&settings, kTimeoutSeconds * 1000, &older, &refused), kUpdateQueryOk) << refused;
  const fs::path build = build_of(dir, "0.3.0", "newest program");
  const std::string newest_program = read_file(build / "fablewick_test_side");
  ASSERT_FALSE(package("0.3.0", dir / "served", service->base(), build).empty()) << read_file(dir / "package.log");
  ASSERT_EQ(update_query_latest(&settings, kTimeoutSeconds * 1000, &newer, &refused), kUpdateQueryOk) << refused;
  ASSERT_STREQ(older.tag, "v0.2.0");
  ASSERT_STREQ(newer.tag, "v0.3.0");

  // Both download; neither install has begun.
  UpdateDownload downloads[2];
  const UpdateRelease* releases[2] = {&newer, &older};
  char why[512] = "";
  for (int i = 0; i < 2; i++)
    ASSERT_TRUE(update_download_begin(root.c_str(), releases[i], &settings, &downloads[i], why, sizeof why)) << why;
  for (UpdateDownload& d : downloads) {
    UpdateDownloadState state;
    while ((state = update_download_step(&d, 1000, why, sizeof why)) == kUpdateDownloadRunning) {
    }
    ASSERT_EQ(state, kUpdateDownloadDone) << why;
  }
  // Each window hands over to its script, whose output, and the game's it
  // starts, goes to a log of its own. The newer one's stops at its first
  // file placed (under the copy's lock) until the older one's waits.
  const Env env = headless_env(30);
  for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  write_file(dir / "mv.stop", "*.fwk-new\n");
  setenv("PATH", tools_path(false).c_str(), 1);
  UpdateInstaller newer_install{-1, -1}, older_install{-1, -1};
  const fs::path newer_log = dir / "newer.log", older_log = dir / "older.log";
  const bool newer_started = with_output_to(newer_log, [&] {
    return update_download_install(&downloads[0], &newer_install, why, sizeof why);
  });
  setenv("PATH", old_path.c_str(), 1);
  const bool older_started = with_output_to(older_log, [&] {
    return update_download_install(&downloads[1], &older_install, why, sizeof why);
  });
  for (const auto& [k, v] : env) unsetenv(k.c_str());
  ASSERT_TRUE(newer_started && older_started) << why;

  close(newer_install.hold_fd);  // the newer release's window closes first
  EXPECT_TRUE(wait_until([&] { return fs::exists(dir / "mv.stopped"); })) << read_file(newer_log);
  close(older_install.hold_fd);
  EXPECT_TRUE(wait_until([&] { return contains(read_file(older_log), "Waiting for another install of this copy"); }))
      << read_file(older_log);
  fs::remove(dir / "mv.stop");
  write_file(dir / "mv.go", "");
  int status = 0;
  ASSERT_EQ(waitpid(newer_install.pid, &status, 0), newer_install.pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ASSERT_EQ(waitpid(older_install.pid, &status, 0), older_install.pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // The game the older one started plays to its end. The one the newer
  // one started may have come while the older install still held its work
  // folder: it then said the copy is being installed and ended.
  EXPECT_TRUE(wait_until([&] { return contains(read_file(older_log), "exit: RUN_FRAMES reached"); }));
  EXPECT_TRUE(wait_until([&] {
    const std::string log = read_file(newer_log);
    return contains(log, "exit: RUN_FRAMES reached") || contains(log, "is being installed in this folder right now");
  }));
  const std::string said = read_file(older_log);
  SCOPED_TRACE("newer:\n" + read_file(newer_log) + "\nolder:\n" + said);
  EXPECT_TRUE(contains(read_file(newer_log), "Done. Fablewick Recomp v0.3.0 starts now."));
  EXPECT_TRUE(contains(said, "Fablewick Recomp v0.2.0 was not installed: this copy holds 0.3.0, a newer version, so "
                             "nothing was changed.\nFablewick Recomp 0.3.0 starts now.\n"));
  EXPECT_FALSE(contains(said, "Done."));
  EXPECT_FALSE(contains(read_file(newer_log) + said, "Update failed"));
  EXPECT_EQ(read_file(root / "corvelquin" / "version.txt"), "0.3.0\n");
  EXPECT_TRUE(read_file(exe) == newest_program) << "the copy's game is not 0.3.0's";  // no diff of programs
  EXPECT_EQ(names_starting(root, ".fwk-"), std::vector<std::string>{});

  // The game in the copy is the latest release: it offers nothing.
  UpdateCheckHooks hooks{};
  const std::string exe_path = exe.string();
  hooks.exe_path = exe_path.c_str();
  hooks.ask = yes;
  testing::internal::CaptureStdout();
  EXPECT_EQ(update_check("0.3.0", &hooks, nullptr), kUpdateUpToDate);
  const std::string checked = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(contains(checked, "[update] installed 0.3.0, latest v0.3.0")) << checked;
}

// An install that fails (the new executable's rename refused): the script
// puts back what it had replaced, says why and starts the older game again,
// which tells the player why (its warning box's text, in its log here) and
// does not offer the update again in that run; the next start asks again.
TEST_F(ReleaseRoadFaults, AFailedInstallStartsTheOldGameWhichSaysWhy) {
  const auto before = tree(root);
  write_file(dir / "mv.refuse", (root / "build" / "fablewick").string() + "\n");
  size_t asked = 0;  // the release service's answers so far (it hands each request over once)
  const auto latest_asked = [&] { return asked += count_of(service->requests(), "GET /latest.json"); };

  // The script and the game it starts inherit this environment and this
  // process's output, which goes to `log` meanwhile.
  const fs::path log = dir / "restarted.log";
  Env env = headless_env(30);
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  env.push_back({"PATH", tools_path(false)});
  for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
  UpdateInstaller installer;
  char why[512] = "";
  const UpdateOutcome outcome = with_output_to(log, [&] { return update_older(&installer, why, sizeof why); });
  for (const auto& [k, v] : env) unsetenv(k.c_str());
  setenv("PATH", old_path.c_str(), 1);
  ASSERT_EQ(outcome, kUpdateStarted) << why << read_file(log);
  EXPECT_EQ(latest_asked(), 1u);

  close(installer.hold_fd);  // the older game has exited
  int status = 0;
  ASSERT_EQ(waitpid(installer.pid, &status, 0), installer.pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << read_file(log);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kTimeoutSeconds);
  while (!contains(read_file(log), "exit: RUN_FRAMES reached") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const std::string said = read_file(log);

  // Put back: the copy is as it was, the older game ran again, and nothing
  // of the install is left.
  EXPECT_EQ(read_file(exe), old_program);
  EXPECT_EQ(read_file(root / "corvelquin" / "version.txt"), "0.1.0\n");
  EXPECT_EQ(names_starting(root, ".fwk-"), std::vector<std::string>{});
  for (const auto& [path, bytes] : before) {
    if (path.rfind("build/saves/", 0) != 0) {
      EXPECT_EQ(read_file(root / path), bytes) << path;
    }
  }
  EXPECT_TRUE(contains(said, "exit: RUN_FRAMES reached")) << said;
  // Said by the script, then by the game it started, which asked nothing.
  EXPECT_EQ(count_of(said, "Update failed: cannot replace build/fablewick"), 2u) << said;
  EXPECT_TRUE(contains(said, "[update] Update failed: cannot replace build/fablewick")) << said;
  EXPECT_TRUE(contains(said, "Your game, saves and settings were not changed by the failed step. The update to "
                             "v0.2.0 is offered again at the next start.")) << said;
  EXPECT_TRUE(contains(said, "[update] the update is offered again at the next start")) << said;
  EXPECT_EQ(latest_asked(), 1u) << "the restarted game did not ask again";

  // The next start asks again.
  const int next = start_and_watch(headless_env(120), dir / "next.log", nullptr);
  EXPECT_TRUE(WIFEXITED(next) && WEXITSTATUS(next) == 0) << read_file(dir / "next.log");
  EXPECT_FALSE(contains(read_file(dir / "next.log"), "Update failed")) << read_file(dir / "next.log");
  EXPECT_EQ(latest_asked(), 2u) << read_file(dir / "next.log");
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
    // The README and the topic pages it links, as the source has them.
    size_t pages = 0;
    for (const auto& e : fs::directory_iterator(FW_SOURCE_DIR "/docs")) {
      if (e.path().extension() != ".md") continue;
      ++pages;
      EXPECT_TRUE(read_file(unpacked / "fablewick-0.3.0" / "docs" / e.path().filename()) == read_file(e.path()))
          << "docs/" << e.path().filename().string() << " is not in the package as the source has it";
    }
    EXPECT_GT(pages, 0u);
    EXPECT_TRUE(read_file(unpacked / "fablewick-0.3.0" / "README.md") == read_file(FW_SOURCE_DIR "/README.md"))
        << "README.md is not in the package as the source has it";
  }
}

}  // namespace

}  // namespace release_road_test
