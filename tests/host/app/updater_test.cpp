// The release check and the update against a stand-in release service on a
// loopback port (a small python3 HTTP server): a newer release is offered,
// downloaded, checked and swapped in with the player's files kept; an equal
// one is not offered; malformed, hostile and late answers and a download that
// fails its checksum leave the install exactly as it was. Also update.ini,
// the release folder rule and the swap script's way back from a failed step.
#include "host/app/updater.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "base/checksums.h"
#include "platform/process.h"
#include "tests/mods/zip_fixtures.h"
#include "tests/support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

const char kServiceScript[] = FW_SOURCE_DIR "/tests/host/app/fake_release_service.py";
const char kPackageName[] = "fablewick-0.2.0-linux-x64.zip";

std::string sha256_hex(const Bytes& bytes) {
  uint8_t digest[32];
  sha256_digest(bytes.data(), bytes.size(), digest);
  char hex[65];
  hex_lower(digest, sizeof digest, hex);
  return hex;
}

// Every file below a folder with its bytes, by relative path.
std::map<std::string, std::string> tree(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) files[e.path().lexically_relative(root).string()] = read_text(e.path().string());
  return files;
}

bool wait_for_exit(pid_t pid, int* status, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (waitpid(pid, status, WNOHANG) == pid) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, status, 0);
  return false;
}

// The system's own python3 (a version manager's shim on PATH can take
// seconds to start), else the first on PATH; null when there is none.
const char* python(void) {
  if (access("/usr/bin/python3", X_OK) == 0) return "/usr/bin/python3";
  return std::system("command -v python3 >/dev/null 2>&1") == 0 ? "python3" : nullptr;
}

// The stand-in release service: serves a folder; its port comes on its first
// line, then one line per request.
class FakeReleaseService {
 public:
  explicit FakeReleaseService(const std::string& folder) {
    const char* py = python();
    int fds[2];
    if (!py || pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[1], STDOUT_FILENO);
      close(fds[0]);
      close(fds[1]);
      execlp(py, py, kServiceScript, folder.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    out_ = fds[0];
    std::string line;
    char c;
    while (read(out_, &c, 1) == 1 && c != '\n') line += c;
    port_ = std::atoi(line.c_str());
    fcntl(out_, F_SETFL, O_NONBLOCK);
  }
  ~FakeReleaseService() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }
  bool up() const { return port_ > 0; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  // The requests seen since the last call.
  std::string requests() {
    std::string text;
    char chunk[512];
    for (ssize_t n; (n = read(out_, chunk, sizeof chunk)) > 0;) text.append(chunk, size_t(n));
    return text;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int port_ = 0;
};

struct Asked {
  int count = 0;
  std::string caption, text;
  int answer = 1;
};
Asked* g_asked = nullptr;

int ask(const char* caption, const char* text) {
  g_asked->count++;
  g_asked->caption = caption;
  g_asked->text = text;
  return g_asked->answer;
}

class Updater : public ScratchFolderTest {
 protected:
  void SetUp() override {
    ScratchFolderTest::SetUp();
    if (!python()) GTEST_SKIP() << "no python3 for the release service";
    root_ = dir_ + "/Fablewick Recomp";  // a blank in the folder, as players have
    served_ = dir_ + "/served";
    fs::create_directories(root_ + "/corvelquin");
    fs::create_directories(root_ + "/build/saves");
    fs::create_directories(served_ + "/download/v0.2.0");
    write_text(root_ + "/rom_identity.txt", "expected dump\n");
    write_text(root_ + "/build/fablewick", "old game");
    write_text(root_ + "/build/config.ini", "[Sound]\nVolume = 35\n");
    write_text(root_ + "/build/saves/save.srm", "my save");
    write_text(root_ + "/build/game.sfc", "rom");
    write_text(root_ + "/build/rom.cfg", "game.sfc\n");
    write_text(root_ + "/FablewickCorvelquin", "old entry");
    write_text(root_ + "/README.txt", "old readme");
    exe_ = root_ + "/build/fablewick";

    service_ = std::make_unique<FakeReleaseService>(served_);
    ASSERT_TRUE(service_->up());
    write_text(root_ + "/build/update.ini", "[Update]\nReleaseInfoUrl = " + service_->base() +
                                                "latest.json\nPackageUrlPrefix = " + service_->base() + "download/\n");
    package_ = build_zip({
        zip_dir("fablewick-0.2.0/"),
        entry_program("#!/bin/sh\necho started > started.txt\n"),
        zip_file("fablewick-0.2.0/README.txt", "new readme"),
        zip_file("fablewick-0.2.0/build/fablewick", "new game"),
        zip_file("fablewick-0.2.0/build/config.ini", "[Sound]\nVolume = 100\n"),
        zip_file("fablewick-0.2.0/build/saves/save.srm", "their save"),
        zip_file("fablewick-0.2.0/build/old.state", "a state"),
        zip_file("fablewick-0.2.0/tools/new.txt", "a new folder"),
        zip_file("outside/ignored.txt", "not part of the package"),
    });
    serve(package_, sha256_hex(package_));
    g_asked = &asked_;
    hooks_.exe_path = exe_.c_str();
    hooks_.ask = ask;
    hooks_.query_timeout_ms = 5000;
  }
  void TearDown() override {
    g_asked = nullptr;
    service_.reset();
    ScratchFolderTest::TearDown();
  }

  static ZipItem entry_program(const std::string& text) {
    ZipItem it = zip_file("fablewick-0.2.0/FablewickCorvelquin", text);
    it.external = uint32_t(0100755) << 16;
    return it;
  }
  // The package and a release answer naming it.
  void serve(const Bytes& package, const std::string& digest, const std::string& tag = "v0.2.0") {
    const std::string url = service_->base() + "download/v0.2.0/" + kPackageName;
    write_text(served_ + "/download/v0.2.0/" + kPackageName, std::string(package.begin(), package.end()));
    answer(R"({"tag_name": ")" + tag + R"(", "assets": [{"name": "w", "browser_download_url": ")" +
           service_->base() + R"(download/v0.2.0/fablewick-0.2.0-windows-x64.zip", "digest": "sha256:00"},
           {"name": "l", "digest": "sha256:)" + digest + R"(", "browser_download_url": ")" + url + "\"}]}");
  }
  void answer(const std::string& json) { write_text(served_ + "/latest.json", json); }

  UpdateOutcome check(std::string* out) {
    testing::internal::CaptureStdout();
    installer_ = UpdateInstaller{-1, -1};
    const UpdateOutcome o = update_check("0.1.0", &hooks_, &installer_);
    *out = testing::internal::GetCapturedStdout();
    return o;
  }
  std::vector<std::string> work_folders() const {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(root_))
      if (e.path().filename().string().rfind(".fwk-update-", 0) == 0) found.push_back(e.path().string());
    return found;
  }

  std::string root_, served_, exe_;
  std::unique_ptr<FakeReleaseService> service_;
  Bytes package_;
  Asked asked_;
  UpdateCheckHooks hooks_{};
  UpdateInstaller installer_{-1, -1};
};

TEST_F(Updater, NewerReleaseIsOfferedCheckedAndSwappedInKeepingThePlayersFiles) {
  std::string out;
  ASSERT_EQ(check(&out), kUpdateStarted) << out;
  EXPECT_EQ(asked_.count, 1);
  EXPECT_EQ(asked_.caption, "Fablewick Recomp - update available");
  EXPECT_EQ(asked_.text.rfind("Fablewick Recomp v0.2.0 is available (you have 0.1.0).\n\nUpdate now?", 0), 0u);
  EXPECT_NE(out.find("[update] installed 0.1.0, latest v0.2.0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("[update] updater started for v0.2.0; exiting\n"), std::string::npos) << out;
  const std::string requests = service_->requests();
  EXPECT_NE(requests.find("GET /latest.json"), std::string::npos) << requests;
  EXPECT_NE(requests.find(std::string("GET /download/v0.2.0/") + kPackageName), std::string::npos) << requests;

  // While the game runs nothing is replaced.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(read_text(root_ + "/README.txt"), "old readme");
  EXPECT_EQ(read_text(root_ + "/FablewickCorvelquin"), "old entry");
  ASSERT_EQ(work_folders().size(), 1u);
  EXPECT_EQ(fs::status(work_folders()[0]).permissions() & fs::perms::all, fs::perms::owner_all)
      << "the work folder is this user's alone";

  // The game exits: its end of the pipe closes.
  close(installer_.hold_fd);
  int status = 0;
  ASSERT_TRUE(wait_for_exit(installer_.pid, &status, 30));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  EXPECT_EQ(read_text(root_ + "/README.txt"), "new readme");
  EXPECT_EQ(read_text(root_ + "/build/fablewick"), "new game");
  EXPECT_EQ(read_text(root_ + "/tools/new.txt"), "a new folder");
  EXPECT_EQ(read_text(root_ + "/build/config.ini"), "[Sound]\nVolume = 35\n") << "settings are kept";
  EXPECT_EQ(read_text(root_ + "/build/saves/save.srm"), "my save") << "saves are kept";
  EXPECT_FALSE(fs::exists(root_ + "/build/old.state"));
  EXPECT_FALSE(fs::exists(root_ + "/ignored.txt"));
  EXPECT_FALSE(fs::exists(root_ + "/outside"));
  EXPECT_TRUE(work_folders().empty());
  EXPECT_EQ(read_text(root_ + "/rom.cfg"), root_ + "/build/game.sfc\n") << "the game's ROM is kept";

  std::vector<std::string> backups;
  for (const auto& e : fs::directory_iterator(root_ + "/save-backups")) backups.push_back(e.path().string());
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_NE(backups[0].find("_before_v0.2.0"), std::string::npos) << backups[0];
  EXPECT_EQ(read_text(backups[0] + "/save.srm"), "my save");

  // The new entry program was started in the release folder.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!fs::exists(root_ + "/started.txt") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(read_text(root_ + "/started.txt"), "started\n");
}

TEST_F(Updater, NothingNewerIsNotOffered) {
  for (const char* tag : {"v0.1.0", "0.1", "0.0.9"}) {
    serve(package_, sha256_hex(package_), tag);
    std::string out;
    EXPECT_EQ(check(&out), kUpdateUpToDate) << tag << "\n" << out;
    EXPECT_NE(out.find(std::string("latest ") + tag), std::string::npos) << out;
  }
  EXPECT_EQ(asked_.count, 0);
  EXPECT_EQ(service_->requests().find("/download/"), std::string::npos);
}

TEST_F(Updater, UnusableAnswersLeaveTheGameAlone) {
  const std::string base = service_->base();
  const std::string url = base + "download/v0.2.0/" + kPackageName, digest = sha256_hex(package_);
  struct Case {
    const char* name;
    std::string info_url;  // ReleaseInfoUrl
    std::string json;      // latest.json
    const char* want;
  } cases[] = {
      {"malformed", base + "latest.json", "{\"tag_name\": \"v0.2.0\", ", "release information refused"},
      {"missing", base + "nothing.json", "", "no release information (offline?)"},
      {"late", base + "slow/latest.json", "", "no release information (offline?)"},
      {"hostile tag", base + "latest.json",
       R"({"tag_name": "v9.0.0\"; touch /tmp/x; \"", "assets": [{"digest": "sha256:)" + digest +
           R"(", "browser_download_url": ")" + url + "\"}]}",
       "not a version number"},
      {"hostile address", base + "latest.json",
       R"({"tag_name": "v9.0.0", "assets": [{"digest": "sha256:)" + digest + R"(", "browser_download_url": ")" +
           base + "download/../../etc/x-linux-x64.zip\"}]}",
       "project's own release address"},
      {"foreign host", base + "latest.json",
       R"({"tag_name": "v9.0.0", "assets": [{"digest": "sha256:)" + digest +
           R"(", "browser_download_url": "https://evil.example/download/v9/x-linux-x64.zip"}]})",
       "project's own release address"},
      {"plain http elsewhere", "http://example.org/latest.json", "", "address setting is not a usable address"},
  };
  const auto unchanged = [&] {
    auto files = tree(root_);
    files.erase("build/update.ini");  // each case points it elsewhere
    return files;
  };
  const auto before = unchanged();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_text(root_ + "/build/update.ini", "[Update]\nReleaseInfoUrl = " + c.info_url + "\nPackageUrlPrefix = " +
                                                base + "download/\n");
    if (!c.json.empty()) answer(c.json);
    hooks_.query_timeout_ms = 2500;
    const auto start = std::chrono::steady_clock::now();
    std::string out;
    EXPECT_EQ(check(&out), kUpdateNoRelease) << out;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6)) << "the check waits a bounded time";
    EXPECT_NE(out.find(c.want), std::string::npos) << out;
  }
  EXPECT_EQ(asked_.count, 0);
  EXPECT_EQ(service_->requests().find("/download/"), std::string::npos) << "no package was fetched";
  EXPECT_EQ(unchanged(), before);
}

TEST_F(Updater, APackageThatFailsItsChecksOrWouldReplaceAFolderChangesNothing) {
  Bytes no_entry = build_zip({zip_file("fablewick-0.2.0/README.txt", "new readme")});
  Bytes folder_clash = build_zip({entry_program("x"), zip_file("fablewick-0.2.0/build", "a file where a folder is")});
  struct Case {
    const char* name;
    Bytes package;
    std::string digest;
    const char* want;
  } cases[] = {
      {"checksum", package_, sha256_hex(no_entry), "does not match its published SHA-256"},
      {"no entry program", no_entry, sha256_hex(no_entry), "has no FablewickCorvelquin"},
      {"folder clash", folder_clash, sha256_hex(folder_clash), "would replace the folder build"},
  };
  const auto before = tree(root_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    serve(c.package, c.digest);
    std::string out;
    EXPECT_EQ(check(&out), kUpdateFailed) << out;
    EXPECT_NE(out.find(c.want), std::string::npos) << out;
    EXPECT_EQ(tree(root_), before);
    EXPECT_TRUE(work_folders().empty());
  }
  EXPECT_EQ(asked_.count, 3);
}

TEST_F(Updater, NoRequestOutsideAReleaseOrWhenTurnedOff) {
  const std::string ini = root_ + "/build/update.ini";
  struct Case {
    const char* name;
    std::function<void()> arrange, undo;
  } cases[] = {
      {"turned off", [&] { ASSERT_TRUE(update_settings_write_check(ini.c_str(), 0)); },
       [&] { ASSERT_TRUE(update_settings_write_check(ini.c_str(), 1)); }},
      {"a checkout", [&] { fs::create_directories(root_ + "/.git"); }, [&] { fs::remove(root_ + "/.git"); }},
      {"no release markers", [&] { fs::remove(root_ + "/rom_identity.txt"); },
       [&] { write_text(root_ + "/rom_identity.txt", "x"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    std::string out;
    EXPECT_EQ(check(&out), kUpdateSkipped) << out;
    EXPECT_EQ(out, "");
    c.undo();
  }
  EXPECT_EQ(update_check("dev", &hooks_, nullptr), kUpdateSkipped) << "an unparsable installed version";
  EXPECT_EQ(service_->requests(), "");
}

TEST_F(Updater, DeclinedUpdateFetchesNoPackage) {
  asked_.answer = 0;
  std::string out;
  EXPECT_EQ(check(&out), kUpdateDeclined) << out;
  EXPECT_EQ(service_->requests().find("/download/"), std::string::npos);
  EXPECT_TRUE(work_folders().empty());
}

// ---- update.ini, the release folder, the swap script ---------------------------------------

TEST(UpdateSettings, CheckOnStartIsWrittenKeepingEveryOtherLine) {
  ScratchFolder folder;
  const std::string ini = folder.path + "/update.ini";
  UpdateSettings s;
  update_settings_read(ini.c_str(), &s);
  EXPECT_EQ(s.check_on_start, 1) << "absent counts as on";
  EXPECT_STREQ(s.release_info_url, kUpdateDefaultReleaseInfoUrl);

  ASSERT_TRUE(update_settings_write_check(ini.c_str(), 0));
  EXPECT_EQ(read_text(ini), "[Update]\nCheckOnStart = 0\n");
  write_text(ini, "# mine\n[update]\nReleaseInfoUrl = https://e.org/x\ncheckonstart=1\n\n[Other]\nCheckOnStart = 7\n");
  ASSERT_TRUE(update_settings_write_check(ini.c_str(), 0));
  EXPECT_EQ(read_text(ini), "# mine\n[update]\nReleaseInfoUrl = https://e.org/x\nCheckOnStart = 0\n\n[Other]\n"
                            "CheckOnStart = 7\n");
  update_settings_read(ini.c_str(), &s);
  EXPECT_EQ(s.check_on_start, 0);
  EXPECT_STREQ(s.release_info_url, "https://e.org/x");
  write_text(ini, "[Update]\nPackageUrlPrefix = https://e.org/d/\n[Other]\nx = 1");
  ASSERT_TRUE(update_settings_write_check(ini.c_str(), 1));
  EXPECT_EQ(read_text(ini), "[Update]\nPackageUrlPrefix = https://e.org/d/\nCheckOnStart = 1\n[Other]\nx = 1\n");
  write_text(ini, "[Update]\nCheckOnStart = maybe\n");
  update_settings_read(ini.c_str(), &s);
  EXPECT_EQ(s.check_on_start, 1) << "not a number counts as on";
}

TEST(UpdateReleaseFolder, TheExecutablesFolderOrOneOfTwoAboveIt) {
  ScratchFolder folder;
  const std::string root = folder.path + "/r";
  fs::create_directories(root + "/a/b/c");
  char out[1024];
  bool checkout = true;
  EXPECT_FALSE(update_find_release_folder((root + "/a/b/game").c_str(), out, sizeof out, &checkout));
  write_text(root + "/rom_identity.txt", "x");
  EXPECT_FALSE(update_find_release_folder((root + "/a/b/game").c_str(), out, sizeof out, &checkout))
      << "both markers are needed";
  write_text(root + "/corvelquin", "");
  EXPECT_TRUE(update_find_release_folder((root + "/a/game").c_str(), out, sizeof out, &checkout));
  EXPECT_EQ(std::string(out), root);
  EXPECT_FALSE(checkout);
  EXPECT_TRUE(update_find_release_folder((root + "/a/b/game").c_str(), out, sizeof out, &checkout));
  EXPECT_FALSE(update_find_release_folder((root + "/a/b/c/game").c_str(), out, sizeof out, &checkout))
      << "three folders up is too far";
  fs::create_directories(root + "/.git");
  EXPECT_TRUE(update_find_release_folder((root + "/game").c_str(), out, sizeof out, &checkout));
  EXPECT_TRUE(checkout);
}

TEST(UpdateSwapScript, AFailedStepPutsBackWhatItMoved) {
  ScratchFolder folder;
  const std::string root = folder.path, work = root + "/.fwk-update-test";
  fs::create_directories(work + "/pkg");
  write_text(root + "/a.txt", "old a");
  write_text(root + "/b.txt", "old b");
  write_text(work + "/pkg/a.txt", "new a");
  write_text(work + "/files", "a.txt\nb.txt\n");  // b.txt is missing from the package
  write_text(root + "/update.sh", kUpdateSwapScript);
  const std::string script = root + "/update.sh", log = root + "/log.txt";
  const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const char* argv[] = {"/bin/sh", script.c_str(), root.c_str(), work.c_str(), "1", "0.2.0", nullptr};
  int code = -1;
  const PlatformSpawn spawn{argv, nullptr, nullptr, fd, fd, true, false};
  ASSERT_TRUE(platform_run(&spawn, &code));
  EXPECT_EQ(code, 1);
  close(fd);
  const std::string said = read_text(log);
  EXPECT_NE(said.find("Update failed: cannot place b.txt"), std::string::npos) << said;
  EXPECT_NE(said.find("Your game, saves and settings were not changed by the failed step."), std::string::npos)
      << said;
  EXPECT_EQ(read_text(root + "/a.txt"), "old a");
  EXPECT_EQ(read_text(root + "/b.txt"), "old b");
  EXPECT_FALSE(fs::exists(root + "/a.txt.fwk-new"));
  EXPECT_FALSE(fs::exists(work));

  // A work folder outside the release folder is never touched.
  const char* stray[] = {"/bin/sh", script.c_str(), root.c_str(), "/tmp", "1", "0.2.0", nullptr};
  const PlatformSpawn stray_spawn{stray, nullptr, nullptr, -1, -1, true, false};
  ASSERT_TRUE(platform_run(&stray_spawn, &code));
  EXPECT_EQ(code, 1);
}

}  // namespace
