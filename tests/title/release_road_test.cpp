// The release road as a player meets it: scripts/package-release makes the
// package of this build's game, an older packaged copy is unpacked and
// played, a newer package is served from a loopback release service, the
// older copy's updater installs it, and the copy the install script starts
// plays on, with the player's saves and settings kept.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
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

// Runs the packaging script; the zip's path, empty when it failed. With a
// release address the zip lies in a folder named after the tag.
std::string package(const std::string& version, const fs::path& out, const std::string& json_prefix = "") {
  std::string cmd = std::string("'") + python() + "' '" FW_SOURCE_DIR "/scripts/package-release' --build '" FW_BINARY_DIR
                    "' --program fablewick_test_side --version " + version + " --out '" + out.string() + "'";
  fs::create_directories(out.parent_path());
  if (!json_prefix.empty()) cmd += " --release-json '" + json_prefix + "'";
  cmd += " > '" + (out.parent_path() / "package.log").string() + "' 2>&1";
  if (std::system(cmd.c_str()) != 0) return std::string();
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

TEST(ReleaseRoad, APackagedCopyIsUpdatedFromALoopbackServiceAndPlaysOn) {
  if (!python()) GTEST_SKIP() << "no python3 for the packaging script and the release service";
  ScratchFolder scratch;
  const fs::path dir = scratch.path;

  // The older copy, as a player unpacks it; it plays once.
  const std::string old_zip = package("0.1.0", dir / "v1");
  ASSERT_FALSE(old_zip.empty()) << read_file(dir / "package.log");
  ASSERT_TRUE(unpack(old_zip, dir / "unpacked"));
  const fs::path root = dir / "Fablewick Recomp";
  fs::rename(dir / "unpacked" / "fablewick-0.1.0", root);
  EXPECT_EQ(read_file(root / "corvelquin" / "version.txt"), "0.1.0\n");
  const fs::path game = root / "build";
  write_rom(game / "Fablewick (USA).sfc");
  write_file(game / "config.ini", "[Graphics]\nRenderer = software\n");
  write_file(game / "keybinds.ini", "# mine\n");

  const std::vector<std::pair<std::string, std::string>> env = {{"SDL_VIDEODRIVER", "dummy"},
                                                                {"SDL_AUDIODRIVER", "dummy"},
                                                                {"CORVELQUIN_NO_MESSAGEBOX", "1"},
                                                                {"CORVELQUIN_NO_LAUNCHER", "1"},
                                                                {"CORVELQUIN_RUN_FRAMES", "5"}};
  const std::string entry = (root / "FablewickCorvelquin").string();
  {
    const pid_t pid = fork();
    if (pid == 0) {
      for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
      if (!std::freopen((dir / "first.log").c_str(), "w", stdout) ||
          !std::freopen((dir / "first.log").c_str(), "a", stderr))
        _exit(125);
      execl(entry.c_str(), entry.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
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

}  // namespace

}  // namespace release_road_test
