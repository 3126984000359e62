// The release check and the update against a stand-in release service on a
// loopback port (a small python3 HTTP server): a newer release is offered,
// downloaded, checked and swapped in with the player's files kept; an equal
// one is not offered; malformed, hostile and late answers and a download that
// fails its checksum leave the install exactly as it was. Also update.ini,
// the release folder rule and the swap script's way back from a failed step.
// The install under faults: a save written while it runs, the script killed
// while placing or swapping (the next start completes or undoes it), a
// stalled download cancelled, a download abandoned.
#include "host/app/updater.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "base/checksums.h"
#include "host/app/update_offer.h"
#include "platform/file_lock.h"
#include "platform/process.h"
#include "tests/mods/zip_fixtures.h"
#include "tests/support/fake_release_service.h"
#include "tests/support/ordinary_user.h"
#include "tests/support/process_gone.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/small_disk.h"
#include "tests/support/wait_until.h"

namespace updater_test {

namespace {

namespace fs = std::filesystem;

const char kPackageName[] = "fablewick-0.2.0-linux-x64.zip";
// The new game program: it carries its version as the title does, after a
// marker and ended by a NUL.
const std::string kNewGame("new game\0fablewick-release-version:0.2.0\0", 41);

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

// Waits until no process of the group `pgid` is left, `seconds` at most.
void wait_for_group_gone(pid_t pgid, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (kill(-pgid, 0) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

struct Asked {
  int count = 0;
  std::string caption, text;
  int answer = 1;
};
Asked* g_asked = nullptr;

// What an install being finished reported, last call kept.
struct Progress {
  int calls = 0, last_done = 0, last_total = 0;
  std::string version, last_phase;
};
void record_progress(void* ctx, const char* version, const char* phase, int done, int total) {
  auto* p = static_cast<Progress*>(ctx);
  p->calls++;
  p->version = version;
  p->last_phase = phase;
  p->last_done = done;
  p->last_total = total;
}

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
        zip_file("fablewick-0.2.0/build/fablewick", kNewGame),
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
    hooks_.query_timeout_ms = kWaitPatienceMs;  // the local service answers; a loaded machine may take its time
  }
  void TearDown() override {
    if (path_changed_) setenv("PATH", old_path_.c_str(), 1);
    g_asked = nullptr;
    service_.reset();
    ScratchFolderTest::TearDown();
  }

  static ZipItem entry_program(const std::string& text) {
    ZipItem it = zip_file("fablewick-0.2.0/FablewickCorvelquin", text);
    it.external = uint32_t(0100755) << 16;
    return it;
  }
  // The package and a release answer naming it, with its size in bytes
  // when `size` is not negative.
  void serve(const Bytes& package, const std::string& digest, const std::string& tag = "v0.2.0",
             long long size = -1) {
    const std::string url = service_->base() + "download/v0.2.0/" + kPackageName;
    write_text(served_ + "/download/v0.2.0/" + kPackageName, std::string(package.begin(), package.end()));
    answer(R"({"tag_name": ")" + tag + R"(", "assets": [{"name": "w", "browser_download_url": ")" +
           service_->base() + R"(download/v0.2.0/fablewick-0.2.0-windows-x64.zip", "digest": "sha256:00"},
           {"name": "l", "digest": "sha256:)" + digest + R"(", "browser_download_url": ")" + url + "\"" +
           (size >= 0 ? ", \"size\": " + std::to_string(size) : std::string()) + "}]}");
  }
  void answer(const std::string& json) { write_text(served_ + "/latest.json", json); }
  // A release whose package host never answers (the service holds /slow/
  // for 30 s).
  void stalled_release(UpdateSettings* settings, UpdateRelease* release) const {
    update_settings_read((root_ + "/build/update.ini").c_str(), settings);
    *release = UpdateRelease{};
    std::snprintf(release->tag, sizeof release->tag, "v0.2.0");
    update_version_parse(release->tag, &release->version);
    std::snprintf(settings->package_prefix, sizeof settings->package_prefix, "%s", service_->base().c_str());
    std::snprintf(release->package_url, sizeof release->package_url, "%sslow/%s", service_->base().c_str(),
                  kPackageName);
  }

  UpdateOutcome check(std::string* out) {
    testing::internal::CaptureStdout();
    installer_ = UpdateInstaller{-1, -1};
    const UpdateOutcome o = update_check("0.1.0", &hooks_, &installer_);
    *out = testing::internal::GetCapturedStdout();
    return o;
  }
  // A check whose update is not started: its reason, and the step that
  // failed when `step` is not null.
  std::string failed_check(UpdateStep* step = nullptr) {
    testing::internal::CaptureStdout();
    char why[512] = "";
    EXPECT_EQ(update_check("0.1.0", &hooks_, &installer_, why, sizeof why, step), kUpdateFailed);
    testing::internal::GetCapturedStdout();
    return why;
  }
  // The next start: the release is offered again, its package fetched
  // afresh and installed once the game has exited.
  void installed_at_next_start() {
    service_->requests();
    const int asked = asked_.count;
    std::string out;
    ASSERT_EQ(check(&out), kUpdateStarted) << out;
    EXPECT_EQ(asked_.count, asked + 1);
    const std::string requests = service_->requests();
    EXPECT_NE(requests.find("GET /latest.json"), std::string::npos) << requests;
    EXPECT_NE(requests.find(std::string("GET /download/v0.2.0/") + kPackageName), std::string::npos) << requests;
    close(installer_.hold_fd);
    int status = 0;
    ASSERT_TRUE(wait_for_exit(installer_.pid, &status, 30));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(read_text(root_ + "/README.txt"), "new readme");
  }
  // Puts an `mv` first on PATH that counts its calls and, at call `at`,
  // runs `then` (a shell line) before going on; "stop" there marks the
  // moment and waits to be killed.
  void slow_mv(int at, const std::string& then) {
    write_mv(at, then);
    const std::string bin = dir_ + "/bin";
    old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (bin + ":" + old_path_).c_str(), 1);
    path_changed_ = true;
  }
  // The same `mv`, rewritten (the script finds it anew at every call).
  void write_mv(int at, const std::string& then) const {
    const std::string bin = dir_ + "/bin";
    fs::create_directories(bin);
    write_text(bin + "/mv", "#!/bin/sh\nn=$(($(cat '" + dir_ + "/mv.count' 2>/dev/null || echo 0) + 1))\necho $n > '" +
                                dir_ + "/mv.count'\nif [ $n = " + std::to_string(at) + " ]; then " + then +
                                "; fi\nexec /bin/mv \"$@\"\n");
    fs::permissions(bin + "/mv", fs::perms(0755));
  }
  std::string stop_line() const { return ": > '" + dir_ + "/mv.stopped'; sleep 60"; }
  // Kills the install script and every process it started. Its own
  // children (a stand-in mv) hold the install lock too until they are gone;
  // on a busy machine that is a moment after the script itself. A machine
  // whose last process of the group lingers (a zombie nobody reaps) has
  // closed its descriptors already.
  void kill_installer() const {
    kill(-installer_.pid, SIGKILL);
    int status = 0;
    wait_for_exit(installer_.pid, &status, 10);
    wait_for_group_gone(installer_.pid, 10);
  }
  bool wait_for_file(const std::string& path, int seconds) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!fs::exists(path) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return fs::exists(path);
  }
  // The player's files as they stood, without the backups an install makes.
  std::map<std::string, std::string> install_tree() const {
    auto files = tree(root_);
    for (auto it = files.begin(); it != files.end();)
      it = it->first.rfind("save-backups/", 0) == 0 ? files.erase(it) : std::next(it);
    return files;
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
  std::string old_path_;
  bool path_changed_ = false;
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
  EXPECT_EQ(read_text(root_ + "/build/fablewick"), kNewGame);
  EXPECT_EQ(read_text(root_ + "/tools/new.txt"), "a new folder");
  EXPECT_EQ(read_text(root_ + "/build/config.ini"), "[Sound]\nVolume = 35\n") << "settings are kept";
  EXPECT_EQ(read_text(root_ + "/build/saves/save.srm"), "my save") << "saves are kept";
  EXPECT_FALSE(fs::exists(root_ + "/build/old.state"));
  EXPECT_FALSE(fs::exists(root_ + "/ignored.txt"));
  EXPECT_FALSE(fs::exists(root_ + "/outside"));
  EXPECT_TRUE(work_folders().empty());
  EXPECT_FALSE(fs::exists(root_ + "/rom.cfg")) << "no rom.cfg is made beside the entry program";

  std::vector<std::string> backups;
  for (const auto& e : fs::directory_iterator(root_ + "/save-backups")) backups.push_back(e.path().string());
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_NE(backups[0].find("_before_v0.2.0"), std::string::npos) << backups[0];
  EXPECT_EQ(read_text(backups[0] + "/save.srm"), "my save");

  // The new entry program was started in the release folder. Its shell
  // makes the file before it writes the line: wait for the line.
  const auto deadline = std::chrono::steady_clock::now() + kWaitPatience;
  while (read_text(root_ + "/started.txt") != "started\n" && std::chrono::steady_clock::now() < deadline)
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
    // Given up on after the query's 2.5 s, long before the late answer's 30 s.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << "the check waits a bounded time";
    EXPECT_NE(out.find(c.want), std::string::npos) << out;
  }
  EXPECT_EQ(asked_.count, 0);
  EXPECT_EQ(service_->requests().find("/download/"), std::string::npos) << "no package was fetched";
  EXPECT_EQ(unchanged(), before);
}

// Refused for what it says itself, a package changes nothing, and its
// release is remembered in update.ini: the next check neither offers nor
// fetches it.
TEST_F(Updater, APackageRefusedForWhatItSaysChangesNothingAndIsNotOfferedAgain) {
  Bytes no_entry = build_zip({zip_file("fablewick-0.2.0/README.txt", "new readme")});
  // Labelled v0.2.0 by its release, the package is another version, or says
  // none: installed, it would start as the old one and be offered again at
  // every start.
  Bytes older = build_zip({entry_program("x"), zip_file("fablewick-0.2.0/build/fablewick",
                                                        std::string("old\0fablewick-release-version:0.1.0\0", 36))});
  Bytes torn = build_zip({entry_program("x"), zip_file("fablewick-0.2.0/build/fablewick", kNewGame),
                          zip_file("fablewick-0.2.0/corvelquin/version.txt", "0.3.0\n")});
  Bytes unnamed = build_zip({entry_program("x"), zip_file("fablewick-0.2.0/build/fablewick", "a game")});
  Bytes climbing = build_zip({entry_program("x"), zip_file("fablewick-0.2.0/README.txt", "new readme"),
                              zip_file("fablewick-0.2.0/../rom_identity.txt", "a climbing entry")});
  // The directory records another CRC-32 than the entry's bytes have: every
  // download of these published bytes decodes the same.
  ZipItem mistaken = zip_file("fablewick-0.2.0/README.txt", "new readme");
  mistaken.crc = 0x12345678;
  Bytes bad_crc = build_zip({entry_program("x"), mistaken});
  const std::string unpacked = "The update could not be unpacked. The game will run as is.",
                    checked = "The update did not pass its check. The game will run as is.";
  struct Case {
    const char* name;
    Bytes package;
    std::string digest;
    const char* want;
    std::string heading;  // the step that failed, as the player is told
  } cases[] = {
      {"no entry program", no_entry, sha256_hex(no_entry), "has no FablewickCorvelquin", checked},
      {"an entry whose CRC does not match", bad_crc, sha256_hex(bad_crc),
       "ZIP entry checksum failed: fablewick-0.2.0/README.txt", unpacked},
      {"climbing entry", climbing, sha256_hex(climbing),
       "has an entry that leaves its folder: fablewick-0.2.0/../rom_identity.txt", unpacked},
      {"an older program", older, sha256_hex(older), "the update package is version 0.1.0, not v0.2.0 as its release says",
       checked},
      {"another version listed", torn, sha256_hex(torn), "the update package is version 0.3.0, not v0.2.0", checked},
      {"no version", unnamed, sha256_hex(unnamed), "does not say which version it is", checked},
  };
  const std::string ini = root_ + "/build/update.ini", settings = read_text(ini);
  const auto before = tree(root_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_text(ini, settings);  // nothing refused yet
    serve(c.package, c.digest);
    testing::internal::CaptureStdout();
    char why[512] = "";
    UpdateStep step = kUpdateStepStart;
    EXPECT_EQ(update_check("0.1.0", &hooks_, &installer_, why, sizeof why, &step), kUpdateFailed);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(c.want), std::string::npos) << out;
    // The player is shown the step that failed and the reason, not only a
    // line on standard output.
    char shown[768];
    update_refusal_text(step, why, shown, sizeof shown);
    EXPECT_EQ(std::string(shown), c.heading + "\n\nThe reason: " + why + ".");
    EXPECT_NE(std::string(why).find(c.want), std::string::npos) << why;
    EXPECT_NE(std::string(why).find(". Fablewick Recomp v0.2.0 will not be offered again; the next release will be"),
              std::string::npos)
        << why;
    auto after = tree(root_);
    EXPECT_EQ(after["build/update.ini"], settings + "RefusedRelease = v0.2.0 sha256:" + c.digest + "\n");
    after["build/update.ini"] = settings;
    EXPECT_EQ(after, before);
    EXPECT_TRUE(work_folders().empty());

    service_->requests();
    const int asked = asked_.count;
    std::string again;
    EXPECT_EQ(check(&again), kUpdateRefusedBefore) << again;
    EXPECT_EQ(asked_.count, asked) << "not offered again";
    EXPECT_NE(again.find("[update] v0.2.0 was refused before"), std::string::npos) << again;
    EXPECT_EQ(service_->requests().find("/download/"), std::string::npos) << "nor fetched";
  }
  EXPECT_EQ(asked_.count, 6);
}

TEST_F(Updater, ARefusedReleaseIsOfferedAgainOnlyAsAnotherRelease) {
  // Labelled v0.2.0 by its release, the package is 0.1.0.
  const Bytes mislabelled = build_zip(
      {entry_program("x"), zip_file("fablewick-0.2.0/build/fablewick",
                                    std::string("old\0fablewick-release-version:0.1.0\0", 36))});
  // Packages that would put a file where this install has a folder, or a
  // folder where it has a file: the player's tree is in the way, not the
  // package.
  const auto clashing = [&](const char* tag, const ZipItem& item) {
    const std::string version = std::string(tag + 1) + "\n";
    return build_zip({entry_program("x"), item, zip_file("fablewick-0.2.0/corvelquin/version.txt", version)});
  };
  const Bytes file_on_folder = clashing("v0.5.0", zip_file("fablewick-0.2.0/build", "a file where a folder is"));
  const Bytes folder_on_file = clashing("v0.6.0", zip_file("fablewick-0.2.0/README.txt/x", "a folder where a file is"));
  const std::string ini = root_ + "/build/update.ini";
  serve(mislabelled, sha256_hex(mislabelled));
  std::string out;
  ASSERT_EQ(check(&out), kUpdateFailed) << out;
  ASSERT_EQ(asked_.count, 1);
  asked_.answer = 0;  // what is offered from here on is declined
  struct Step {
    const char* name;
    std::function<void()> arrange;
    UpdateOutcome want;
    const char* said;  // in what the check or the refusal says
  } steps[] = {
      {"the same release", [] {}, kUpdateRefusedBefore, "refused before"},
      {"the same tag with its package published anew", [&] { serve(package_, sha256_hex(package_)); },
       kUpdateDeclined, "latest v0.2.0"},
      {"the refused package again", [&] { serve(mislabelled, sha256_hex(mislabelled)); }, kUpdateRefusedBefore,
       "refused before"},
      {"a new tag", [&] { serve(mislabelled, sha256_hex(mislabelled), "v0.2.1"); }, kUpdateDeclined,
       "latest v0.2.1"},
      // Refusals for this machine's sake are not remembered: a release file
      // the server does not have, a refusal update.ini cannot note.
      {"a download that fails",
       [&] {
         asked_.answer = 1;
         serve(mislabelled, sha256_hex(mislabelled), "v0.3.0");
         fs::remove(served_ + "/download/v0.2.0/" + kPackageName);
       },
       kUpdateFailed, "was not found on the server"},
      {"and its next check", [&] { asked_.answer = 0; }, kUpdateDeclined, "latest v0.3.0"},
      {"update.ini read-only",
       [&] {
         asked_.answer = 1;
         serve(mislabelled, sha256_hex(mislabelled), "v0.4.0");
         fs::permissions(ini, fs::perms(0444));
       },
       kUpdateFailed, "the refused release cannot be noted"},
      {"and its next check", [&] { asked_.answer = 0; }, kUpdateDeclined, "latest v0.4.0"},
      {"a file where the install has a folder",
       [&] {
         fs::permissions(ini, fs::perms(0644));
         asked_.answer = 1;
         serve(file_on_folder, sha256_hex(file_on_folder), "v0.5.0");
       },
       kUpdateFailed, "the update would replace the folder build"},
      {"and its next check", [&] { asked_.answer = 0; }, kUpdateDeclined, "latest v0.5.0"},
      {"a folder where the install has a file",
       [&] {
         asked_.answer = 1;
         serve(folder_on_file, sha256_hex(folder_on_file), "v0.6.0");
       },
       kUpdateFailed, "the update would replace the file README.txt"},
      {"and its next check", [&] { asked_.answer = 0; }, kUpdateDeclined, "latest v0.6.0"},
  };
  int asked = asked_.count;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.arrange();
    service_->requests();
    testing::internal::CaptureStdout();
    char why[512] = "";
    const UpdateOutcome o = update_check("0.1.0", &hooks_, &installer_, why, sizeof why);
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(o, step.want) << out;
    EXPECT_NE(out.find(step.said), std::string::npos) << out;
    EXPECT_EQ(asked_.count - asked, step.want == kUpdateRefusedBefore ? 0 : 1);
    asked = asked_.count;
    EXPECT_EQ(std::string(why).find("offered again"), std::string::npos) << why;
    if (step.want != kUpdateFailed) {
      EXPECT_EQ(service_->requests().find("/download/"), std::string::npos) << "nothing fetched";
    }
    EXPECT_TRUE(work_folders().empty());
  }
  EXPECT_NE(read_text(ini).find("RefusedRelease = v0.2.0 sha256:" + sha256_hex(mislabelled) + "\n"),
            std::string::npos)
      << "the one refusal noted stays";
  EXPECT_NE(read_text(ini).find("ReleaseInfoUrl = " + service_->base() + "latest.json\n"), std::string::npos);
  EXPECT_EQ(read_text(root_ + "/build/fablewick"), "old game");
}

// Bytes that are not the published ones are the transfer's or the server's
// fault, not the release's: a failed download, said as such, and only the
// digest of what came is remembered. The next start offers the release
// again, fetches it afresh and installs the published package, and the
// memory of the mismatch goes.
TEST_F(Updater, WrongBytesOnceThenThePublishedPackageInstallsAtTheNextStart) {
  const std::string address = served_ + "/download/v0.2.0/" + kPackageName, ini = root_ + "/build/update.ini";
  const std::string settings = read_text(ini);
  const Bytes older = build_zip({entry_program("x"), zip_file("fablewick-0.2.0/README.txt", "an older build")});
  const Bytes half(package_.begin(), package_.begin() + std::ptrdiff_t(package_.size() / 2));
  struct Case {
    const char* name;
    std::function<void()> wrong, right;  // what the host serves the first time, and then
    Bytes came;                          // the wrong bytes
  } cases[] = {
      // HTTP/1.0 with no Content-Length, closed halfway: curl ends with 0.
      {"a close-delimited answer cut short", [&] { write_text(address + ".cut-once", ""); }, [] {}, half},
      {"an older file at the package's address",
       [&] { write_text(address, std::string(older.begin(), older.end())); },
       [&] { write_text(address, std::string(package_.begin(), package_.end())); }, older},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(root_ + "/started.txt");
    const auto before = install_tree();
    c.wrong();
    service_->requests();
    UpdateStep step = kUpdateStepStart;
    const std::string why = failed_check(&step);
    EXPECT_NE(why.find("the download failed: what came does not match its published SHA-256"), std::string::npos)
        << why;
    EXPECT_EQ(why.find("will not be offered again"), std::string::npos) << why;
    EXPECT_EQ(step, kUpdateStepDownload);
    char shown[768];
    update_refusal_text(step, why.c_str(), shown, sizeof shown);
    EXPECT_EQ(std::string(shown).rfind("The update could not be downloaded. The game will run as is.\n\n", 0), 0u)
        << shown;
    EXPECT_NE(service_->requests().find(std::string("GET /download/v0.2.0/") + kPackageName), std::string::npos);
    EXPECT_FALSE(fs::exists(address + ".cut-once")) << "the host served the package";
    EXPECT_EQ(read_text(ini), settings + "MismatchedDownload = v0.2.0 sha256:" + sha256_hex(package_) +
                                  " mismatch:" + sha256_hex(c.came) + "\n")
        << "only what came is remembered";
    auto after = install_tree();
    after["build/update.ini"] = settings;
    EXPECT_EQ(after, before);
    EXPECT_TRUE(work_folders().empty());

    c.right();
    installed_at_next_start();
    if (HasFatalFailure()) return;
    EXPECT_EQ(read_text(root_ + "/build/fablewick"), kNewGame);
    EXPECT_EQ(read_text(ini), settings) << "the published bytes came: the mismatch is forgotten";
    // The started entry program writes into the release folder: it is done
    // before the next case looks at the folder.
    const auto deadline = std::chrono::steady_clock::now() + kWaitPatience;
    while (read_text(root_ + "/started.txt") != "started\n" && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The copy as it was (a save backup named for the same second would
    // stand in the next install's way).
    write_text(root_ + "/README.txt", "old readme");
    write_text(root_ + "/build/fablewick", "old game");
    fs::remove_all(root_ + "/save-backups");
  }
}

// The same wrong bytes twice under one published digest are the release's
// own package, not the way's fault: the second download notes the release
// as refused, once, saying so, and the next check neither offers nor fetches
// it. Any other run of wrong bytes is never noted: each is a failed
// download, and the release is offered again.
TEST_F(Updater, OnlyTheSameWrongBytesTwiceUnderOnePublishedDigestBarARelease) {
  const std::string ini = root_ + "/build/update.ini", settings = read_text(ini);
  const std::string published = sha256_hex(package_), other = sha256_hex(Bytes{'x'});
  const Bytes a = build_zip({entry_program("a")}), b = build_zip({entry_program("b")}),
              c = build_zip({entry_program("c")}), nothing;
  struct Download {
    Bytes bytes;         // what the host serves
    std::string digest;  // what the release publishes for it
    const char* tag;
    long long size = -1;  // the package's size the release publishes, when not negative
  };
  struct Case {
    const char* name;
    std::vector<Download> downloads;
    bool read_only;  // update.ini cannot be written
    bool noted;      // the last download notes the release as refused
  } cases[] = {
      {"the same bytes twice", {{a, published, "v0.2.0"}, {a, published, "v0.2.0"}}, false, true},
      {"the same bytes of the published size twice",
       {{a, published, "v0.2.0", (long long)a.size()}, {a, published, "v0.2.0", (long long)a.size()}}, false, true},
      {"different bytes each time", {{a, published, "v0.2.0"}, {b, published, "v0.2.0"}, {c, published, "v0.2.0"}},
       false, false},
      {"the bytes of the download before the last",
       {{a, published, "v0.2.0"}, {b, published, "v0.2.0"}, {a, published, "v0.2.0"}}, false, false},
      {"the same bytes under another published digest", {{a, published, "v0.2.0"}, {a, other, "v0.2.0"}}, false,
       false},
      {"the same bytes under another tag", {{a, published, "v0.2.0"}, {a, published, "v0.2.1"}}, false, false},
      {"nothing twice", {{nothing, published, "v0.2.0"}, {nothing, published, "v0.2.0"}}, false, false},
      {"the same bytes twice, update.ini read-only", {{a, published, "v0.2.0"}, {a, published, "v0.2.0"}}, true,
       false},
  };
  const auto before = install_tree();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    write_text(ini, settings);
    if (k.read_only) fs::permissions(ini, fs::perms(0444));
    asked_.answer = 1;
    std::string why;
    UpdateStep step = kUpdateStepStart;
    for (size_t i = 0; i < k.downloads.size(); i++) {
      SCOPED_TRACE(i);
      const Download& d = k.downloads[i];
      serve(d.bytes, d.digest, d.tag, d.size);
      service_->requests();
      why = failed_check(&step);
      EXPECT_NE(service_->requests().find(std::string("GET /download/v0.2.0/") + kPackageName), std::string::npos);
      const bool last_noted = k.noted && i + 1 == k.downloads.size();
      EXPECT_EQ(step, last_noted ? kUpdateStepCheck : kUpdateStepDownload);
      if (!last_noted) {
        EXPECT_NE(why.find("the download failed: what came does not match its published SHA-256"),
                  std::string::npos)
            << why;
        EXPECT_EQ(why.find("will not be offered again"), std::string::npos) << why;
        EXPECT_EQ(read_text(ini).find("RefusedRelease"), std::string::npos);
      }
    }
    fs::permissions(ini, fs::perms(0644));
    auto after = install_tree();
    after["build/update.ini"] = settings;
    EXPECT_EQ(after, before);
    EXPECT_TRUE(work_folders().empty());
    const std::string tag = k.downloads.back().tag;

    service_->requests();
    const int asked = asked_.count;
    asked_.answer = 0;
    std::string out;
    if (k.noted) {
      EXPECT_NE(why.find("the package published for v0.2.0 does not match the SHA-256 published with it"),
                std::string::npos)
          << why;
      EXPECT_NE(why.find(". Fablewick Recomp v0.2.0 will not be offered again; the next release will be"),
                std::string::npos)
          << why;
      char shown[768];
      update_refusal_text(step, why.c_str(), shown, sizeof shown);
      EXPECT_EQ(std::string(shown), "The update did not pass its check. The game will run as is.\n\n"
                                    "The reason: " + why + ".");
      EXPECT_EQ(read_text(ini), settings + "RefusedRelease = v0.2.0 sha256:" + published + " mismatch:" +
                                    sha256_hex(a) + "\n")
          << "noted once, and the mismatch it stands for no longer remembered apart";

      EXPECT_EQ(check(&out), kUpdateRefusedBefore) << out;
      EXPECT_EQ(asked_.count, asked) << "not offered again";
      EXPECT_NE(out.find("[update] v0.2.0 was refused before because its published package does not match the "
                         "SHA-256 published with it; it is not offered again"),
                std::string::npos)
          << out;
      EXPECT_EQ(service_->requests().find("/download/"), std::string::npos) << "nor fetched";
    } else {
      EXPECT_EQ(read_text(ini).find("RefusedRelease"), std::string::npos);
      EXPECT_EQ(check(&out), kUpdateDeclined) << out;
      EXPECT_EQ(asked_.count, asked + 1) << "offered again";
      EXPECT_NE(out.find("latest " + tag), std::string::npos) << out;
    }
  }
}

// A download whose length is not the size its release publishes (GitHub's
// answer gives it beside the digest) is a failed download, said as such
// and never noted: a way that cuts every download at one size (a proxy's
// cap, a close-delimited hop) brings the same wrong bytes each time while
// the published package matches. curl is told the size and ends an answer
// that announces more; one that goes on past it unannounced is ended too.
// The release is offered again, and installs once the package comes whole.
TEST_F(Updater, ADownloadOfAnotherLengthThanThePublishedSizeIsAFailedDownloadNeverNoted) {
  const std::string address = served_ + "/download/v0.2.0/" + kPackageName, ini = root_ + "/build/update.ini";
  const std::string settings = read_text(ini), whole(package_.begin(), package_.end());
  const std::string size = std::to_string(package_.size()), half = std::to_string(package_.size() / 2);
  const std::string cut = "the download failed: it was cut short on the way (" + half + " of " + size +
                          " bytes came); the update is offered again at the next start";
  const std::string longer = "the download failed: it is longer than the " + size +
                             " bytes published for the package; the update is offered again at the next start";
  struct Case {
    const char* name;
    std::string served, close_at;  // the host's file, and where every answer of it ends (empty: announced whole)
    std::string said;
  } cases[] = {
      {"cut at the same byte, close-delimited", whole, half, cut},
      {"longer, its length announced", whole + "more", "", longer},
      {"longer, close-delimited", whole + "more", std::to_string(1 << 30), longer},
  };
  serve(package_, sha256_hex(package_), "v0.2.0", (long long)package_.size());
  const auto before = install_tree();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_text(address, c.served);
    if (!c.close_at.empty()) write_text(address + ".close-at", c.close_at);
    for (int i = 0; i < 2; i++) {
      SCOPED_TRACE(i);
      service_->requests();
      UpdateStep step = kUpdateStepStart;
      EXPECT_EQ(failed_check(&step), c.said);
      EXPECT_EQ(step, kUpdateStepDownload);
      EXPECT_NE(service_->requests().find(std::string("GET /download/v0.2.0/") + kPackageName), std::string::npos);
      EXPECT_EQ(read_text(ini), settings) << "nothing noted";
      EXPECT_EQ(install_tree(), before);
      EXPECT_TRUE(work_folders().empty());
    }
    // Offered again.
    const int asked = asked_.count;
    asked_.answer = 0;
    std::string out;
    EXPECT_EQ(check(&out), kUpdateDeclined) << out;
    EXPECT_EQ(asked_.count, asked + 1);
    asked_.answer = 1;
    fs::remove(address + ".close-at");
  }
  write_text(address, whole);
  installed_at_next_start();
  EXPECT_EQ(read_text(ini), settings);
}

// A RefusedRelease note bars the release it names: the note of a package
// refused for what it says, which is also what an older version wrote for
// a download that did not match, and the note of a lasting mismatch.
// Anything else in it bars nothing.
TEST_F(Updater, WhichRefusalNotesBarARelease) {
  const std::string ini = root_ + "/build/update.ini", settings = read_text(ini);
  const std::string published = sha256_hex(package_), received = sha256_hex(Bytes{'x'});
  const std::string mismatch = "v0.2.0 sha256:" + published + " mismatch:";
  struct Case {
    const char* name;
    std::string line;
    const char* said;  // the check's line when it bars the release; null when it does not
  } cases[] = {
      {"an older version's note", "RefusedRelease = v0.2.0 sha256:" + published,
       "[update] v0.2.0 was refused before; it is not offered again"},
      {"a lasting mismatch", "RefusedRelease = " + mismatch + received,
       "refused before because its published package does not match"},
      {"another tag", "RefusedRelease = v0.1.9 sha256:" + published + " mismatch:" + received, nullptr},
      {"another published digest", "RefusedRelease = v0.2.0 sha256:" + received + " mismatch:" + received, nullptr},
      {"a received digest cut short", "RefusedRelease = " + mismatch + received.substr(1), nullptr},
      {"a received digest that is not hex", "RefusedRelease = " + mismatch + std::string(64, 'g'), nullptr},
      {"more after the received digest", "RefusedRelease = " + mismatch + received + " x", nullptr},
      {"longer than a note can be", "RefusedRelease = " + mismatch + received + std::string(kUpdateRefusedSize, '0'),
       nullptr},
      {"only a remembered mismatch", "MismatchedDownload = " + mismatch + received, nullptr},
  };
  asked_.answer = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_text(ini, settings + c.line + "\n");
    const int asked = asked_.count;
    std::string out;
    EXPECT_EQ(check(&out), c.said ? kUpdateRefusedBefore : kUpdateDeclined) << out;
    EXPECT_EQ(asked_.count, asked + (c.said ? 0 : 1));
    if (c.said) {
      EXPECT_NE(out.find(c.said), std::string::npos) << out;
    }
  }
  EXPECT_EQ(service_->requests().find("/download/"), std::string::npos);
}

// The copy on a small file system of its own, to fill it up. Its build/
// folder (the game, update.ini, the saves) stays where it was, a link to it:
// a refusal could be noted in update.ini while the disk is full.
class UpdaterFullDisk : public Updater {
 protected:
  void SetUp() override {
    Updater::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    fs::create_directories(dir_ + "/fs");
    std::string why;
    if (!disk_.open(dir_ + "/fs", &why)) GTEST_SKIP() << why;
    const std::string moved = disk_.path() + "/Fablewick Recomp";
    fs::create_directories(moved);
    for (const auto& e : fs::directory_iterator(root_)) {
      const fs::path to = moved / e.path().filename();
      if (e.path().filename() == "build") fs::create_directory_symlink(e.path(), to);
      else fs::copy(e.path(), to, fs::copy_options::recursive);
    }
    root_ = moved;
    exe_ = root_ + "/build/fablewick";
    hooks_.exe_path = exe_.c_str();
  }
  SmallDisk disk_;
};

// The package comes whole, but its files do not fit: the player's disk is
// at fault, not the package, so the release is offered again and installs
// once there is room. A megabyte of zeros that DEFLATE packs into a few
// hundred bytes fills the room left after the download.
TEST_F(UpdaterFullDisk, APackageThatDoesNotFitIsNotNotedAndInstallsOnceThereIsRoom) {
  const Bytes roomy = build_zip({entry_program("#!/bin/sh\n"), zip_file("fablewick-0.2.0/build/fablewick", kNewGame),
                                 zip_file("fablewick-0.2.0/README.txt", "new readme"),
                                 zip_file("fablewick-0.2.0/data.bin", std::string(1 << 20, '\0'))});
  ASSERT_LT(roomy.size(), 4 * kSmallDiskPage);
  serve(roomy, sha256_hex(roomy));
  const std::string ini = root_ + "/build/update.ini", settings = read_text(ini);
  const auto before = install_tree();
  ASSERT_TRUE(disk_.limit(8, 100));
  UpdateStep step = kUpdateStepStart;
  const std::string why = failed_check(&step);
  EXPECT_NE(why.find("cannot extract archive entry: fablewick-0.2.0/data.bin: No space left on device"),
            std::string::npos)
      << why;
  EXPECT_EQ(step, kUpdateStepUnpack);
  EXPECT_EQ(why.find("offered again"), std::string::npos) << why;
  EXPECT_EQ(read_text(ini), settings) << "nothing noted";
  EXPECT_EQ(install_tree(), before);
  EXPECT_TRUE(work_folders().empty());

  ASSERT_TRUE(disk_.roomy());
  installed_at_next_start();
  if (HasFatalFailure()) return;
  EXPECT_EQ(fs::file_size(root_ + "/data.bin"), 1u << 20);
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

// ---- Under faults -----------------------------------------------------------------------------

TEST_F(Updater, SavesWrittenWhileTheInstallRunsAreKept) {
  // The game saves as it closes, and a copy started meanwhile saves while
  // the files are swapped: both saves stand afterwards, the backup holds the
  // save from before.
  slow_mv(7, "printf 'saved during the install' > '" + root_ + "/build/saves/save.srm'; printf 'new' > '" + root_ +
                 "/build/saves/second.srm'");
  std::string out;
  ASSERT_EQ(check(&out), kUpdateStarted) << out;
  write_text(root_ + "/build/saves/save.srm", "saved at exit");
  close(installer_.hold_fd);
  int status = 0;
  ASSERT_TRUE(wait_for_exit(installer_.pid, &status, 30));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(read_text(root_ + "/README.txt"), "new readme");
  EXPECT_EQ(read_text(root_ + "/build/saves/save.srm"), "saved during the install");
  EXPECT_EQ(read_text(root_ + "/build/saves/second.srm"), "new");
  EXPECT_EQ(read_text(root_ + "/build/config.ini"), "[Sound]\nVolume = 35\n");
  std::vector<std::string> backups;
  for (const auto& e : fs::directory_iterator(root_ + "/save-backups")) backups.push_back(e.path().string());
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_EQ(read_text(backups[0] + "/save.srm"), "saved at exit");
}

// The script knows where the list of files ends by the count the game
// writes beside it: a list that reads as ending early (a read error ends a
// "while read" as the end does; here its last line is gone once the game
// has written it) installs nothing.
TEST_F(Updater, AListThatReadsShortOfTheGamesCountInstallsNothing) {
  const auto before = install_tree();
  std::string out;
  ASSERT_EQ(check(&out), kUpdateStarted) << out;
  ASSERT_EQ(work_folders().size(), 1u);
  const std::string files = work_folders()[0] + "/files";
  std::string list = read_text(files);
  ASSERT_GE(std::count(list.begin(), list.end(), '\n'), 4);
  list.resize(list.rfind('\n', list.size() - 2) + 1);
  write_text(files, list);
  close(installer_.hold_fd);
  int status = 0;
  ASSERT_TRUE(wait_for_exit(installer_.pid, &status, 30));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_EQ(install_tree(), before);
  EXPECT_TRUE(work_folders().empty());
}

// Another window's install of this copy waits for that window to close, or
// runs (its work folder holds its list and is locked): a Yes here is
// refused before anything is downloaded. Another window's download is no
// install yet (it may be cancelled): this one goes on, and the copy's lock
// puts the two installs one after the other.
TEST_F(Updater, AYesWhileAnotherWindowsInstallOfTheCopyIsUnderWayDownloadsNothing) {
  const std::string other = root_ + "/.fwk-update-other1";
  fs::create_directories(other);
  write_text(other + "/files", "README.txt\n");
  const int lock = platform_lock_dir(other.c_str(), true, false);
  ASSERT_GE(lock, 0);
  const auto before = install_tree();
  service_->requests();
  UpdateStep step = kUpdateStepDownload;
  const std::string why = failed_check(&step);
  EXPECT_EQ(why, "an update of this copy is under way already, from another window of the game");
  EXPECT_EQ(step, kUpdateStepOtherWindow);
  EXPECT_EQ(service_->requests().find("/download/"), std::string::npos) << "nothing downloaded";
  EXPECT_EQ(install_tree(), before);
  EXPECT_EQ(work_folders(), std::vector<std::string>{other});

  fs::remove(other + "/files");
  installed_at_next_start();
  platform_unlock_dir(lock);
  fs::remove_all(other);
}

// Another window installed the release while this game ran (the copy says
// so in corvelquin/version.txt): this older game neither offers it nor, when
// the offer came before, downloads it again, whose install would change
// nothing but start the game a second time. An older version in the copy
// is updated as ever.
TEST_F(Updater, AReleaseAnotherWindowInstalledMeanwhileIsNeitherOfferedNorDownloaded) {
  service_->requests();
  for (const char* listed : {"v0.2.0\n", "0.3\n"}) {
    write_text(root_ + "/corvelquin/version.txt", listed);
    std::string out;
    EXPECT_EQ(check(&out), kUpdateUpToDate) << listed << out;
    EXPECT_NE(out.find("[update] v0.2.0 is in this copy already (installed while this game ran)"), std::string::npos)
        << out;
  }
  EXPECT_EQ(asked_.count, 0);

  // The offer was made before the other install ended: the Yes finds it in
  // place.
  const auto before = install_tree();
  UpdateSettings settings;
  update_settings_read((root_ + "/build/update.ini").c_str(), &settings);
  UpdateRelease release{};
  std::snprintf(release.tag, sizeof release.tag, "v0.2.0");
  update_version_parse(release.tag, &release.version);
  std::snprintf(release.package_url, sizeof release.package_url, "%sdownload/v0.2.0/%s", service_->base().c_str(),
                kPackageName);
  UpdateDownload d;
  UpdateStep step = kUpdateStepDownload;
  char why[512] = "";
  EXPECT_FALSE(update_download_begin(root_.c_str(), &release, &settings, &d, why, sizeof why, &step));
  EXPECT_EQ(step, kUpdateStepOtherWindow);
  EXPECT_STREQ(why, "Fablewick Recomp v0.2.0 is in this copy already: another window of the game installed it. It "
                    "plays from the game's next start");
  char text[768];
  update_refusal_text(step, why, text, sizeof text);
  EXPECT_EQ(std::string(text).rfind("This window does not update the game. It runs as is.\n\nThe reason: ", 0), 0u)
      << text;
  EXPECT_EQ(service_->requests().find("/download/"), std::string::npos) << "nothing downloaded";
  EXPECT_EQ(install_tree(), before);
  EXPECT_TRUE(work_folders().empty());

  write_text(root_ + "/corvelquin/version.txt", "0.1.0\n");
  installed_at_next_start();
}

// A save backup an install left incomplete is swept at a start only while
// no install holds the copy: the one that does may be copying into it.
TEST_F(Updater, AnIncompleteSaveBackupIsSweptOnlyWhileNoInstallHoldsTheCopy) {
  const std::string cut = root_ + "/save-backups/2030-01-01_000000_before_v0.2.0.incomplete";
  fs::create_directories(cut);
  write_text(cut + "/save.srm", "my s");
  char text[256];
  testing::internal::CaptureStdout();
  const int copy = platform_lock_dir(root_.c_str(), true, false);
  ASSERT_GE(copy, 0);
  EXPECT_EQ(update_recover(root_.c_str(), text, sizeof text), kUpdateRecoveryNone);
  EXPECT_TRUE(fs::exists(cut + "/save.srm"));
  platform_unlock_dir(copy);
  EXPECT_EQ(update_recover(root_.c_str(), text, sizeof text), kUpdateRecoveryNone);
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(fs::exists(cut));
}

TEST_F(Updater, AnInstallKilledAtAnyStepIsCompletedOrUndoneAtTheNextStart) {
  // Four files to install (three replace old ones): mv call 1 names the
  // save backup whole, 2-5 place the files, 6-9 rename them into place, each
  // after its old file was kept by a link.
  const auto before = install_tree();
  struct Case {
    const char* name;
    int stop_at;            // the mv call the script is killed at, or
    const char* stop_file;  // the rename of this file into its place
    bool lose_a_file;       // a file of the package vanishes before the next start
    bool next_rename_fails; // the next start's first rename fails
    UpdateRecovery want;
  } cases[] = {
      {"placing", 3, nullptr, false, false, kUpdateRecoveryCompleted},
      {"replacing the last file", 9, nullptr, false, false, kUpdateRecoveryCompleted},
      {"between keeping the old executable and renaming the new one in", 0, "build/fablewick", false, false,
       kUpdateRecoveryCompleted},
      {"the same, and the rename fails at the next start", 0, "build/fablewick", false, true,
       kUpdateRecoveryRolledBack},
      {"placing, package damaged", 4, nullptr, true, false, kUpdateRecoveryRolledBack},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_ + "/bin");
    fs::remove(dir_ + "/mv.count");
    fs::remove(dir_ + "/mv.stopped");
    fs::remove_all(root_ + "/save-backups");
    slow_mv(c.stop_at, stop_line());
    std::string out;
    ASSERT_EQ(check(&out), kUpdateStarted) << out;
    if (c.stop_file) {
      ASSERT_EQ(work_folders().size(), 1u);
      std::istringstream listed(read_text(work_folders()[0] + "/files"));
      std::vector<std::string> files;
      for (std::string f; std::getline(listed, f);) files.push_back(f);
      const auto at = std::find(files.begin(), files.end(), c.stop_file);
      ASSERT_NE(at, files.end());
      write_mv(int(files.size()) + 2 + int(at - files.begin()), stop_line());
    }
    close(installer_.hold_fd);
    ASSERT_TRUE(wait_for_file(dir_ + "/mv.stopped", 30));
    // Wherever it stops, every file of the copy holds its name: a start can
    // run and finish the install.
    for (const auto& [path, bytes] : before) EXPECT_TRUE(fs::exists(root_ + "/" + path)) << "missing: " << path;
    if (c.stop_file) {
      const std::string kept = work_folders()[0] + "/old/" + c.stop_file, place = root_ + "/" + c.stop_file;
      EXPECT_TRUE(fs::equivalent(kept, place)) << "the old file is kept and still in place";
      EXPECT_EQ(read_text(place), before.at(c.stop_file));
    }

    // While the script works, a start of the game finds the copy busy and
    // changes nothing.
    char text[1024];
    EXPECT_EQ(update_recover(root_.c_str(), text, sizeof text), kUpdateRecoveryBusy);
    EXPECT_NE(std::string(text).find("is being installed"), std::string::npos) << text;

    kill_installer();
    ASSERT_EQ(work_folders().size(), 1u);
    if (c.lose_a_file) {
      // One of the files still waiting in the package.
      const std::string work = work_folders()[0];
      std::istringstream listed(read_text(work + "/files"));
      bool lost = false;
      for (std::string f; !lost && std::getline(listed, f);) lost = fs::remove(work + "/pkg/" + f);
      ASSERT_TRUE(lost);
    }
    setenv("PATH", old_path_.c_str(), 1);
    path_changed_ = false;
    if (c.next_rename_fails) {
      fs::remove(dir_ + "/mv.count");
      slow_mv(1, "exit 1");
    }

    testing::internal::CaptureStdout();
    EXPECT_TRUE(update_recovery_pending(root_.c_str()));
    Progress seen;
    EXPECT_EQ(update_recover(root_.c_str(), text, sizeof text, record_progress, &seen), c.want);
    testing::internal::GetCapturedStdout();
    if (path_changed_) setenv("PATH", old_path_.c_str(), 1);
    path_changed_ = false;
    // The start-up window was told how far it came, file by file.
    EXPECT_EQ(seen.version, "v0.2.0");
    EXPECT_EQ(seen.last_total, 4) << "four files to install";
    EXPECT_GE(seen.calls, 1);
    if (c.want == kUpdateRecoveryCompleted) {
      EXPECT_EQ(seen.last_phase, "replacing");
      EXPECT_EQ(seen.last_done, 4);
    }
    char lines[3][96];
    update_recovery_lines("v0.2.0", "replacing", 3, 4, lines);
    EXPECT_STREQ(lines[0], "FINISHING THE UPDATE TO v0.2.0");
    EXPECT_STREQ(lines[1], "REPLACING FILE 3 OF 4");
    EXPECT_FALSE(update_recovery_pending(root_.c_str()));
    EXPECT_TRUE(work_folders().empty());
    for (const auto& e : fs::recursive_directory_iterator(root_))
      EXPECT_NE(e.path().extension(), ".fwk-new") << "left behind: " << e.path();
    if (c.want == kUpdateRecoveryCompleted) {
      EXPECT_NE(std::string(text).find("It has now been completed"), std::string::npos) << text;
      EXPECT_EQ(read_text(root_ + "/README.txt"), "new readme");
      EXPECT_EQ(read_text(root_ + "/build/fablewick"), kNewGame);
      EXPECT_EQ(read_text(root_ + "/tools/new.txt"), "a new folder");
      EXPECT_EQ(read_text(root_ + "/build/saves/save.srm"), "my save");
      EXPECT_EQ(read_text(root_ + "/build/config.ini"), "[Sound]\nVolume = 35\n");
      // Back to the old copy for the next case.
      for (const auto& [path, bytes] : before) write_text(root_ + "/" + path, bytes);
      fs::remove_all(root_ + "/tools");
      fs::remove(root_ + "/rom.cfg");
    } else {
      EXPECT_NE(std::string(text).find("It has been undone"), std::string::npos) << text;
      EXPECT_EQ(install_tree(), before);
    }
    EXPECT_EQ(update_recover(root_.c_str(), text, sizeof text), kUpdateRecoveryNone);
  }
}

// An undo cut short is taken up by the next start as an undo, never
// finished as an install. The undo takes the journal's "placed" mark away
// before it puts anything back: the start then places the files anew, meets
// those the undo put back (gone from the package and from beside their
// names), fails and undoes the rest. With the mark left it would rename the
// remaining new files in beside the old ones put back, and call the mix of
// old and new files installed.
TEST_F(Updater, AnUndoCutShortIsUndoneAtTheNextStartNeverFinished) {
  const auto before = install_tree();
  // An mv first on PATH: the fourth rename of a new file into its place
  // fails, and the undo that follows is killed as it puts back its second
  // old file (one is back, the others not yet).
  const std::string bin = dir_ + "/bin";
  fs::create_directories(bin);
  const auto counted = [&](const char* name, int at, const std::string& then) {
    const std::string count = dir_ + "/" + name;
    return "n=$(($(cat '" + count + "' 2>/dev/null || echo 0) + 1)); echo $n > '" + count + "'; if [ $n = " +
           std::to_string(at) + " ]; then " + then + "; fi";
  };
  write_text(bin + "/mv", "#!/bin/sh\neval \"from=\\${$(($# - 1))}\"\ncase $from in\n  *.fwk-new) " +
                              counted("renames", 4, "exit 1") + " ;;\n  */old/*) " +
                              counted("put-backs", 2, stop_line()) + " ;;\nesac\nexec /bin/mv \"$@\"\n");
  fs::permissions(bin + "/mv", fs::perms(0755));
  old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (bin + ":" + old_path_).c_str(), 1);
  path_changed_ = true;
  std::string out;
  ASSERT_EQ(check(&out), kUpdateStarted) << out;
  close(installer_.hold_fd);
  ASSERT_TRUE(wait_for_file(dir_ + "/mv.stopped", 30));
  kill_installer();
  setenv("PATH", old_path_.c_str(), 1);
  path_changed_ = false;
  // Cut in the middle of the undo: some old files are back, some new ones
  // still stand in their places.
  ASSERT_NE(install_tree(), before);

  char text[1536];
  testing::internal::CaptureStdout();
  const UpdateRecovery r = update_recover(root_.c_str(), text, sizeof text);
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(r, kUpdateRecoveryRolledBack) << log << text;
  EXPECT_NE(std::string(text).find("It has been undone"), std::string::npos) << text;
  EXPECT_EQ(install_tree(), before) << log;
  EXPECT_TRUE(work_folders().empty());
}

TEST_F(Updater, ASaveBackupKilledMidwayIsRemovedAtTheNextStartAndByTheNextInstall) {
  // A cp that, copying the saves into the backup, writes half a save there
  // and waits to be killed.
  const std::string bin = dir_ + "/bin", stopped = dir_ + "/cp.stopped";
  fs::create_directories(bin);
  write_text(bin + "/cp", "#!/bin/sh\neval \"last=\\${$#}\"\ncase $last in *.incomplete/) printf 'my s' > "
                          "\"$last/save.srm\"; : > '" + stopped + "'; sleep 60 ;; esac\nexec /bin/cp \"$@\"\n");
  fs::permissions(bin + "/cp", fs::perms(0755));
  old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
  const auto backups = [&] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(root_ + "/save-backups")) names.push_back(e.path().filename());
    return names;
  };
  for (const bool next_install : {false, true}) {
    SCOPED_TRACE(next_install ? "the next install" : "the next start");
    fs::remove(stopped);
    setenv("PATH", (bin + ":" + old_path_).c_str(), 1);
    path_changed_ = true;
    std::string out;
    ASSERT_EQ(check(&out), kUpdateStarted) << out;
    close(installer_.hold_fd);
    ASSERT_TRUE(wait_for_file(stopped, 30));
    const auto cut = backups();
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_NE(cut[0].find("_before_v0.2.0.incomplete"), std::string::npos) << cut[0];
    EXPECT_EQ(read_text(root_ + "/save-backups/" + cut[0] + "/save.srm"), "my s");

    // While the install runs, a start leaves the copy it is making alone.
    char text[1024];
    testing::internal::CaptureStdout();
    EXPECT_EQ(update_recover(root_.c_str(), text, sizeof text), kUpdateRecoveryBusy);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(backups(), cut);

    kill_installer();
    setenv("PATH", old_path_.c_str(), 1);
    path_changed_ = false;

    int status = 0;
    if (next_install) {
      ASSERT_EQ(check(&out), kUpdateStarted) << out;
      close(installer_.hold_fd);
      ASSERT_TRUE(wait_for_exit(installer_.pid, &status, 30));
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      EXPECT_EQ(read_text(root_ + "/README.txt"), "new readme");
      const auto left = backups();
      ASSERT_EQ(left.size(), 1u);
      EXPECT_EQ(left[0].find(".incomplete"), std::string::npos) << left[0];
      EXPECT_EQ(read_text(root_ + "/save-backups/" + left[0] + "/save.srm"), "my save");
    }
    // The killed install's download goes at the next start, and with it a
    // copy cut short, without a word to the player.
    testing::internal::CaptureStdout();
    EXPECT_EQ(update_recover(root_.c_str(), text, sizeof text), kUpdateRecoveryCleaned);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_STREQ(text, "");
    EXPECT_TRUE(work_folders().empty());
    for (const std::string& name : backups()) EXPECT_EQ(name.find(".incomplete"), std::string::npos) << log;
    EXPECT_EQ(backups().size(), next_install ? 1u : 0u);
  }
}

TEST_F(Updater, AnInstallThatIsOverIsNotTakenUpAgainByTheRestartedProgram) {
  // An install that stood (committed) when it was cut short, whose folder
  // the script cannot remove (its rm fails), and in the second case cannot
  // even rename for removal.
  const std::string bin = dir_ + "/bin";
  fs::create_directories(bin);
  write_text(bin + "/rm", "#!/bin/sh\nexit 1\n");
  fs::permissions(bin + "/rm", fs::perms(0755));
  old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (bin + ":" + old_path_).c_str(), 1);
  path_changed_ = true;
  const std::string work = root_ + "/.fwk-update-abc123", done = root_ + "/.fwk-done-abc123";
  char text[1024];
  // A start that finds nothing to take up: no window, no script, no
  // message, nothing to restart for.
  const auto quiet_start = [&] {
    EXPECT_FALSE(update_recovery_pending(root_.c_str()));
    testing::internal::CaptureStdout();
    EXPECT_EQ(update_recover(root_.c_str(), text, sizeof text), kUpdateRecoveryNone);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_STREQ(text, "");
  };
  for (const bool rename_refused : {false, true}) {
    SCOPED_TRACE(rename_refused ? "rename refused" : "removal refused");
    fs::create_directories(work);
    for (const char* name : {"begun", "placed", "committed"}) write_text(work + "/" + name, "");
    write_text(work + "/files", "README.txt\n");
    write_text(work + "/version", "v0.2.0\n");
    if (rename_refused) {
      write_text(bin + "/mv", "#!/bin/sh\neval \"last=\\${$#}\"\ncase $last in */.fwk-done-*) exit 1 ;; esac\n"
                              "exec /bin/mv \"$@\"\n");
      fs::permissions(bin + "/mv", fs::perms(0755));
    }

    // The start that finishes it: the script says once that the folder
    // stays, and the game is restarted.
    testing::internal::CaptureStdout();
    EXPECT_EQ(update_recover(root_.c_str(), text, sizeof text), kUpdateRecoveryCompleted);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[update] The update's work folder " + (rename_refused ? work : done) +
                       " could not be removed."),
              std::string::npos)
        << out;
    EXPECT_EQ(fs::exists(work), rename_refused);
    EXPECT_EQ(fs::exists(done), !rename_refused);

    // The restarted program, told so, takes it up no more. What the script
    // renamed it removes.
    setenv("CORVELQUIN_UPDATE_FINISHED", "xyz789,abc123", 1);
    quiet_start();
    EXPECT_FALSE(fs::exists(done));
    EXPECT_EQ(fs::exists(work), rename_refused) << "a journal is never removed in part";
    unsetenv("CORVELQUIN_UPDATE_FINISHED");

    // A later start on its own finds the folder marked over: it says nothing,
    // finishes nothing and restarts for nothing, and removes what is left
    // (it does not need the script's rm).
    EXPECT_TRUE(!rename_refused || fs::exists(work + "/over"));
    quiet_start();
    EXPECT_FALSE(fs::exists(work));
  }
}

TEST_F(Updater, AStalledDownloadShowsItAndCanBeCancelledAndAnAbandonedOneIsCleanedUp) {
  UpdateSettings settings;
  UpdateRelease release;
  stalled_release(&settings, &release);
  UpdateDownload d;
  char why[512] = "";
  // A descriptor of the game's that is not close-on-exec (a library's, say)
  // must not reach curl.
  const std::string stray_path = dir_ + "/stray";
  write_text(stray_path, "");
  const int stray = open(stray_path.c_str(), O_RDONLY);
  ASSERT_GE(stray, 3);
  ASSERT_TRUE(update_download_begin(root_.c_str(), &release, &settings, &d, why, sizeof why)) << why;
  close(stray);
  EXPECT_EQ(update_download_step(&d, 300, why, sizeof why), kUpdateDownloadRunning) << why;
  EXPECT_EQ(d.bytes, 0u);
  // curl opens descriptors of its own (its socket); of ours it holds none
  // but standard input, output and error: not the stray one, not the work
  // folder's lock, not the package file.
  for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(d.curl) + "/fd")) {
    const std::string target = fs::read_symlink(e.path()).string();
    EXPECT_NE(target, stray_path) << "fd " << e.path().filename();
    EXPECT_EQ(target.find(root_), std::string::npos) << "fd " << e.path().filename() << ": " << target;
  }
  ASSERT_EQ(work_folders().size(), 1u);
  // What the player sees while nothing comes.
  char lines[3][96];
  update_progress_lines(release.tag, d.bytes, 0, lines);
  EXPECT_STREQ(lines[0], "DOWNLOADING UPDATE v0.2.0");
  EXPECT_STREQ(lines[1], "0.0 MIB RECEIVED");
  EXPECT_STREQ(lines[2], "ESC: CANCEL");
  update_progress_lines(release.tag, 3 * 1024 * 1024 + 512 * 1024, 42000, lines);
  EXPECT_STREQ(lines[1], "3.5 MIB - NO DATA FOR 42 S");

  // Another start meanwhile leaves a download in progress alone.
  char text[256];
  EXPECT_EQ(update_recover(root_.c_str(), text, sizeof text), kUpdateRecoveryNone);
  ASSERT_EQ(work_folders().size(), 1u);

  const pid_t curl = d.curl;
  update_download_cancel(&d);
  EXPECT_TRUE(work_folders().empty());
  EXPECT_NE(kill(curl, 0), 0) << "curl is gone";

  // A download whose game was killed: its folder is unlocked at the next
  // start, which removes it.
  const std::string abandoned = root_ + "/.fwk-update-abc123";
  fs::create_directories(abandoned);
  write_text(abandoned + "/package.zip", "half a package");
  testing::internal::CaptureStdout();
  EXPECT_EQ(update_recover(root_.c_str(), text, sizeof text), kUpdateRecoveryCleaned);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("removed the unfinished update download"), std::string::npos);
  EXPECT_EQ(text[0], '\0') << "nothing to tell the player";
  EXPECT_TRUE(work_folders().empty());
}

TEST_F(Updater, CurlEndsWithTheGameEvenWhileNothingComes) {
  // A game killed during a stalled download: curl goes with it instead of
  // waiting out its two-minute stall limit with parent 1.
  UpdateSettings settings;
  UpdateRelease release;
  stalled_release(&settings, &release);
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t game = fork();
  if (game == 0) {
    UpdateDownload d;
    char why[256];
    pid_t curl = 0;
    if (update_download_begin(root_.c_str(), &release, &settings, &d, why, sizeof why)) curl = d.curl;
    if (write(report[1], &curl, sizeof curl) != sizeof curl) _exit(1);
    for (;;) pause();
  }
  close(report[1]);
  pid_t curl = 0;
  ASSERT_EQ(read(report[0], &curl, sizeof curl), ssize_t(sizeof curl));
  close(report[0]);
  ASSERT_GT(curl, 0);
  EXPECT_EQ(kill(curl, 0), 0) << "curl runs";
  kill(game, SIGKILL);
  waitpid(game, nullptr, 0);
  EXPECT_TRUE(process_gone_within(curl, kStandInEndMs)) << "curl ended with the game";
  // The killed game's work folder is removed at the next start.
  char text[256];
  testing::internal::CaptureStdout();
  EXPECT_EQ(update_recover(root_.c_str(), text, sizeof text), kUpdateRecoveryCleaned);
  testing::internal::GetCapturedStdout();
}

TEST_F(Updater, TheCheckRunsInTheBackground) {
  write_text(root_ + "/build/update.ini", "[Update]\nReleaseInfoUrl = " + service_->base() +
                                              "slow/latest.json\nPackageUrlPrefix = " + service_->base() +
                                              "download/\n");
  // A check that waited would take the whole query time (the answer comes
  // after 30 s): that is long enough for a loaded machine to start curl.
  hooks_.query_timeout_ms = 10000;
  UpdateCheck c;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(update_check_begin("0.1.0", &hooks_, &c), kUpdatePending);
  EXPECT_EQ(update_check_poll(&c, 0), kUpdatePending);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(hooks_.query_timeout_ms))
      << "nothing waits for it";
  testing::internal::CaptureStdout();
  UpdateOutcome o;
  while ((o = update_check_poll(&c, 100)) == kUpdatePending) {
  }
  EXPECT_EQ(o, kUpdateNoRelease);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("no release information"), std::string::npos);

  // An answer that comes is offered.
  write_text(root_ + "/build/update.ini", "[Update]\nReleaseInfoUrl = " + service_->base() +
                                              "latest.json\nPackageUrlPrefix = " + service_->base() + "download/\n");
  ASSERT_EQ(update_check_begin("0.1.0", &hooks_, &c), kUpdatePending);
  testing::internal::CaptureStdout();
  while ((o = update_check_poll(&c, 100)) == kUpdatePending) {
  }
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(o, kUpdateAvailable);
  char text[1024];
  update_offer_text(&c, text, sizeof text);
  EXPECT_EQ(std::string(text).rfind("Fablewick Recomp v0.2.0 is available (you have 0.1.0).", 0), 0u) << text;
  // It says what follows the install: a released build starts as it is; a
  // copy holding the game's project is built in the setup window first.
  EXPECT_NE(std::string(text).find("installed, and the new version starts."), std::string::npos) << text;
  EXPECT_EQ(std::string(text).find("Generate & rebuild"), std::string::npos) << text;
  write_text(root_ + "/corvelquin/corvelquin_cli.py", "");
  update_offer_text(&c, text, sizeof text);
  EXPECT_NE(std::string(text).find("the setup window opens: press Generate & rebuild there"), std::string::npos)
      << text;

  // In the game window the text is broken at blanks into lines that fit.
  std::vector<std::string> lines;
  update_wrap_text("one two three\n\nfour", 9, &lines);
  EXPECT_EQ(lines, (std::vector<std::string>{"one two", "three", "", "four"}));
  update_wrap_text("abcdefghijkl", 5, &lines);
  EXPECT_EQ(lines, (std::vector<std::string>{"abcde", "fghij", "kl"}));
}

// The offer comes up in the middle of play: for its first half second no
// press answers it, and afterwards only a press that began after it
// appeared. A pad word at each look, in time order.
TEST(UpdateOfferInput, OnlyAPressBegunAfterTheOfferAndItsFirstHalfSecondAnswers) {
  constexpr uint32_t kA = 0x0100, kB = 0x0001;
  struct Look {
    uint64_t ms;
    uint32_t pad, counts;
  } looks[] = {
      {1000, kA, 0},        // A held from the game as the offer appears
      {1008, kA, 0},
      {1016, 0, 0},         // released...
      {1024, kA, 0},        // ...and pressed at once: a reflex, in the first half second
      {1600, kA, 0},        // still held after it: began too early
      {1608, 0, 0},
      {1616, kA | kB, kA | kB},  // pressed afresh: both count
      {1624, kA | kB, 0},        // held: counted once
  };
  OfferInput in = offer_input_open(looks[0].ms, looks[0].pad);
  for (const Look& l : looks) EXPECT_EQ(offer_input_pad(&in, l.ms, l.pad), l.counts) << l.ms;

  // Where the half second ends, for the pad and for a key.
  in = offer_input_open(1000, 0);
  EXPECT_EQ(offer_input_pad(&in, 1499, 0), 0u);
  EXPECT_EQ(offer_input_pad(&in, 1500, kB), kB);
  struct Key {
    uint64_t ms;
    bool repeat, counts;
  } keys[] = {{1000, false, false}, {1499, false, false}, {1500, false, true}, {1700, true, false}};
  for (const Key& k : keys) EXPECT_EQ(offer_input_key(&in, k.ms, k.repeat), k.counts) << k.ms;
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
  EXPECT_TRUE(update_copy_updates((root + "/a/game").c_str(), out, sizeof out));
  EXPECT_EQ(std::string(out), root);
  EXPECT_FALSE(update_copy_updates((root + "/a/game").c_str(), out, root.size())) << "no room for the folder";
  EXPECT_TRUE(update_find_release_folder((root + "/a/b/game").c_str(), out, sizeof out, &checkout));
  EXPECT_FALSE(update_find_release_folder((root + "/a/b/c/game").c_str(), out, sizeof out, &checkout))
      << "three folders up is too far";
  fs::create_directories(root + "/.git");
  EXPECT_TRUE(update_find_release_folder((root + "/game").c_str(), out, sizeof out, &checkout));
  EXPECT_TRUE(checkout);
  EXPECT_FALSE(update_copy_updates((root + "/game").c_str(), nullptr, 0)) << "a checkout never updates";
  EXPECT_FALSE(update_copy_updates((root + "/a/b/c/game").c_str(), nullptr, 0)) << "nor a build folder";
}

// Runs the swap script on the release folder `root` and its work folder
// `work` as the game hands over (its process id "1", gone); its exit status,
// what it said in `said`.
int run_swap_script(const std::string& root, const std::string& work, std::string* said) {
  write_text(root + "/update.sh", kUpdateSwapScript);
  const std::string script = root + "/update.sh", log = root + "/log.txt";
  const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const char* argv[] = {"/bin/sh", script.c_str(), root.c_str(), work.c_str(), "1", "0.2.0", nullptr};
  int code = -1;
  const PlatformSpawn spawn{argv, nullptr, nullptr, fd, fd, true, false};
  EXPECT_TRUE(platform_run(&spawn, &code));
  close(fd);
  *said = read_text(log);
  return code;
}

TEST(UpdateSwapScript, AFailedStepPutsBackWhatItMoved) {
  ScratchFolder folder;
  const std::string root = folder.path, work = root + "/.fwk-update-test";
  fs::create_directories(work + "/pkg");
  write_text(root + "/a.txt", "old a");
  write_text(root + "/b.txt", "old b");
  write_text(work + "/pkg/a.txt", "new a");
  write_text(work + "/files", "a.txt\nb.txt\n");  // b.txt is missing from the package
  std::string said;
  EXPECT_EQ(run_swap_script(root, work, &said), 1);
  EXPECT_NE(said.find("Update failed: cannot place b.txt"), std::string::npos) << said;
  EXPECT_NE(said.find("Your game, saves and settings were not changed by the failed step."), std::string::npos)
      << said;
  EXPECT_EQ(read_text(root + "/a.txt"), "old a");
  EXPECT_EQ(read_text(root + "/b.txt"), "old b");
  EXPECT_FALSE(fs::exists(root + "/a.txt.fwk-new"));
  EXPECT_FALSE(fs::exists(work));

  // A work folder outside the release folder is never touched.
  EXPECT_EQ(run_swap_script(root, "/tmp", &said), 1);
  EXPECT_NE(said.find("/tmp is not an update folder"), std::string::npos) << said;
}

TEST(UpdateSwapScript, AFailedJournalWriteAfterAWholeSaveBackupNamesItsStep) {
  // The copy of the saves is made whole; the list of the saves as they
  // were, written into the work folder next, cannot be (a folder stands
  // in its place).
  ScratchFolder folder;
  const std::string root = folder.path, work = root + "/.fwk-update-test";
  fs::create_directories(work + "/pkg");
  fs::create_directories(work + "/saves.before");
  fs::create_directories(root + "/build/saves");
  write_text(root + "/build/saves/save.srm", "my save");
  write_text(root + "/a.txt", "old a");
  write_text(work + "/pkg/a.txt", "new a");
  write_text(work + "/files", "a.txt\n");
  std::string said;
  EXPECT_EQ(run_swap_script(root, work, &said), 1);
  EXPECT_NE(said.find("Update failed: cannot write the list of your saves in " + work + " (Is a directory)"),
            std::string::npos)
      << said;
  EXPECT_EQ(said.find("backup failed"), std::string::npos) << said;
  std::vector<fs::path> backups;
  for (const auto& e : fs::directory_iterator(root + "/save-backups")) backups.push_back(e.path());
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_EQ(backups[0].extension(), ".0") << "named whole: " << backups[0];
  EXPECT_EQ(read_text((backups[0] / "save.srm").string()), "my save");
  EXPECT_NE(said.find("A copy of your saves is in " + backups[0].string()), std::string::npos) << said;
  EXPECT_EQ(read_text(root + "/a.txt"), "old a");
  EXPECT_FALSE(fs::exists(work));
}

// The list of files put where the script opens it but cannot read it: a
// folder (reads fail with EISDIR) or the reading shell's own memory file,
// whose first page is never mapped (reads fail with EIO). A "while read"
// loop ends on either as at the end of the list.
struct UnreadableList {
  const char* name;
  void (*put)(const std::string& files);
};
const UnreadableList kUnreadableLists[] = {
    {"a folder in its place", [](const std::string& files) { fs::create_directories(files); }},
    {"a read error", [](const std::string& files) { fs::create_symlink("/proc/self/mem", files); }},
};

// A work folder whose list names two files: a.txt replaces an old one, b.txt
// is new. Its list is put in place by `list`.
void unreadable_work(const std::string& root, const std::string& work, const UnreadableList& list) {
  fs::create_directories(work + "/pkg");
  write_text(root + "/a.txt", "old a");
  write_text(work + "/pkg/a.txt", "new a");
  write_text(work + "/pkg/b.txt", "new b");
  write_text(work + "/files.count", "2\n");
  write_text(work + "/version", "v0.2.0\n");
  list.put(work + "/files");
}

TEST(UpdateSwapScript, AListThatCannotBeReadFailsTheInstallWithNothingMoved) {
  for (const UnreadableList& list : kUnreadableLists) {
    SCOPED_TRACE(list.name);
    ScratchFolder folder;
    const std::string root = folder.path, work = root + "/.fwk-update-test";
    unreadable_work(root, work, list);
    std::string said;
    EXPECT_EQ(run_swap_script(root, work, &said), 1) << said;
    EXPECT_NE(said.find("Update failed: the list of the update's files cannot be read to its end"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("Your game, saves and settings were not changed by the failed step."), std::string::npos)
        << said;
    EXPECT_EQ(said.find("Done"), std::string::npos) << said;
    EXPECT_EQ(read_text(root + "/a.txt"), "old a");
    EXPECT_FALSE(fs::exists(root + "/b.txt"));
    EXPECT_FALSE(fs::exists(work));
  }
}

// An install cut short is taken up at the next start, whose script cannot
// read the list. Its journal tells what to undo without it: old/ holds each
// old file replaced (a .fwk-none mark where there was none), and a file
// placed carries its .fwk-new name. The start undoes the install, says so,
// and the old game starts; only a replaced file that cannot be put back
// leaves the install neither done nor undone. A file of the player's saves
// that happens to carry such a name is no install's.
TEST(UpdateSwapScript, ACutInstallWhoseListCannotBeReadIsUndoneFromItsJournal) {
  struct Cut {
    const char* name;
    int placed;        // a.txt, then b.txt, moved beside their places
    bool placed_mark;  // the journal's "placed"
    int kept;          // of them, their old files kept in old/ (b.txt had none)
    int replaced;      // and renamed into their places
    bool blocked;      // a folder stands where a.txt was put back
    UpdateRecovery want;
  } cuts[] = {
      {"after begun, nothing placed", 0, false, 0, 0, false, kUpdateRecoveryRolledBack},
      {"while placing", 1, false, 0, 0, false, kUpdateRecoveryRolledBack},
      {"after placed", 2, true, 0, 0, false, kUpdateRecoveryRolledBack},
      {"between keeping a.txt and its rename", 2, true, 1, 0, false, kUpdateRecoveryRolledBack},
      {"after one replacement", 2, true, 1, 1, false, kUpdateRecoveryRolledBack},
      {"after both replacements", 2, true, 2, 2, false, kUpdateRecoveryRolledBack},
      {"a replaced file that cannot be put back", 2, true, 2, 2, true, kUpdateRecoveryDamaged},
  };
  const char* const names[] = {"a.txt", "b.txt"};
  for (const UnreadableList& list : kUnreadableLists) {
    for (const Cut& c : cuts) {
      SCOPED_TRACE(std::string(list.name) + ", " + c.name);
      ScratchFolder folder;
      const std::string root = folder.path, work = root + "/.fwk-update-test";
      unreadable_work(root, work, list);
      fs::create_directories(root + "/build/saves");
      write_text(root + "/build/saves/slot.fwk-new", "the player's");
      write_text(work + "/begun", "");
      for (int i = 0; i < c.placed; i++) fs::rename(work + "/pkg/" + names[i], root + "/" + names[i] + ".fwk-new");
      if (c.placed_mark) write_text(work + "/placed", "");
      if (c.kept > 0) fs::create_directories(work + "/old");
      if (c.kept > 0) fs::create_hard_link(root + "/a.txt", work + "/old/a.txt");
      if (c.kept > 1) write_text(work + "/old/b.txt.fwk-none", "");
      for (int i = 0; i < c.replaced; i++)
        fs::rename(root + "/" + names[i] + ".fwk-new", root + "/" + names[i]);
      if (c.blocked) {
        fs::remove(root + "/a.txt");
        fs::create_directories(root + "/a.txt/inside");
      }

      char text[1536];
      testing::internal::CaptureStdout();
      const UpdateRecovery r = update_recover(root.c_str(), text, sizeof text);
      const std::string out = testing::internal::GetCapturedStdout();
      EXPECT_EQ(r, c.want) << out;
      EXPECT_NE(out.find("Update failed: the list of the update's files cannot be read to its end"),
                std::string::npos)
          << out;
      EXPECT_EQ(out.find("Done"), std::string::npos) << out;
      EXPECT_FALSE(fs::exists(work + "/committed"));
      EXPECT_EQ(std::string(text).find("completed: the new version is installed"), std::string::npos) << text;
      EXPECT_EQ(read_text(root + "/build/saves/slot.fwk-new"), "the player's");
      if (c.want == kUpdateRecoveryRolledBack) {
        EXPECT_NE(out.find("finishing it: exit 1"), std::string::npos) << out;
        EXPECT_NE(std::string(text).find("It has been undone: the game is as it was before the update and starts now"),
                  std::string::npos)
            << text;
        EXPECT_EQ(read_text(root + "/a.txt"), "old a");
        EXPECT_FALSE(fs::exists(root + "/b.txt"));
        EXPECT_FALSE(fs::exists(work));
        for (const auto& e : fs::recursive_directory_iterator(root)) {
          if (e.path().filename() != "slot.fwk-new") {
            EXPECT_EQ(e.path().string().find(".fwk-"), std::string::npos) << "left behind: " << e.path();
          }
        }
        EXPECT_EQ(update_recover(root.c_str(), text, sizeof text), kUpdateRecoveryNone);
      } else {
        // What it could put back it did; what it could not waits in old/,
        // and the player is told so.
        EXPECT_NE(out.find("finishing it: exit 2"), std::string::npos) << out;
        EXPECT_NE(std::string(text).find("was interrupted last time and could not be completed or undone. The files "
                                         "it replaced are kept in " + work + "/old."),
                  std::string::npos)
            << text;
        EXPECT_EQ(read_text(work + "/old/a.txt"), "old a");
        EXPECT_FALSE(fs::exists(root + "/b.txt"));
        EXPECT_TRUE(fs::is_directory(root + "/a.txt"));
      }
    }
  }
}

// The same undo taken up by a start of the game as an ordinary user (whom a
// folder of mode 000 keeps out, as another user's lost+found keeps out all
// but root at the top of a file system). A folder of the copy that it
// cannot read is said in its log and left out of its search for the files
// it placed: the install is undone and the old game starts. Only old/, which
// holds the only copy of the files the install replaced, must be read
// whole: a folder in it that cannot be read leaves the install neither done
// nor undone, and the work folder with old/ stays.
TEST(UpdateSwapScript, AsAnOrdinaryUserAFolderTheUndoCannotReadFailsItOnlyInsideOld) {
  OrdinaryUser user;
  std::string why;
  if (!user.open(&why)) GTEST_SKIP() << why;
  struct Case {
    const char* name;
    const char* unreadable;  // a folder below the copy the user cannot read
    int want;                // the script's exit status
  } cases[] = {
      {"a folder at the copy's top", "lost+found", 1},
      {"a folder of old files kept in old/", ".fwk-update-test/old/tools", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    OrdinaryUser::let_through(folder.path);
    const std::string root = folder.path + "/copy", work = root + "/.fwk-update-test";
    // Cut after a.txt replaced its old file (kept in old/) and b.txt was
    // placed beside its place; tools/c.txt replaced its old one too.
    unreadable_work(root, work, kUnreadableLists[0]);
    write_text(work + "/begun", "");
    fs::rename(work + "/pkg/a.txt", root + "/a.txt.fwk-new");
    fs::rename(work + "/pkg/b.txt", root + "/b.txt.fwk-new");
    write_text(work + "/placed", "");
    fs::create_directories(work + "/old/tools");
    fs::create_directories(root + "/tools");
    fs::create_directories(root + "/lost+found");
    fs::create_hard_link(root + "/a.txt", work + "/old/a.txt");
    fs::rename(root + "/a.txt.fwk-new", root + "/a.txt");
    write_text(work + "/old/tools/c.txt", "old c");
    write_text(root + "/tools/c.txt", "new c");
    write_text(work + "/resume.sh", kUpdateSwapScript);
    user.own(root);
    fs::permissions(root + "/" + c.unreadable, fs::perms::none);

    const std::string log = folder.path + "/log.txt";
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const std::vector<std::string> args =
        user.command({"/bin/sh", work + "/resume.sh", root, work, "resume", "v0.2.0"});
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    int code = -1;
    const PlatformSpawn spawn{argv.data(), nullptr, root.c_str(), fd, fd, true, false};
    EXPECT_TRUE(platform_run(&spawn, &code));
    close(fd);
    // Readable again for the checks and the removal, also where a failed
    // undo renamed the work folder for its removal.
    std::error_code ec;
    for (const std::string& was : {std::string(c.unreadable), std::string(".fwk-done-test/old/tools")})
      fs::permissions(root + "/" + was, fs::perms(0755), ec);
    const std::string said = read_text(log);
    EXPECT_EQ(code, c.want) << said;
    EXPECT_NE(said.find("Update failed: the list of the update's files cannot be read to its end"),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("Done"), std::string::npos) << said;
    EXPECT_FALSE(fs::exists(root + "/b.txt"));
    if (c.want == 1) {
      EXPECT_NE(said.find("The folder " + root + "/lost+found cannot be read, so it was not searched for the "
                          "update's files.\n"),
                std::string::npos)
          << said;
      EXPECT_NE(said.find("Your game, saves and settings were not changed by the failed step."), std::string::npos)
          << said;
      EXPECT_EQ(read_text(root + "/a.txt"), "old a");
      EXPECT_EQ(read_text(root + "/tools/c.txt"), "old c");
      EXPECT_FALSE(fs::exists(root + "/b.txt.fwk-new"));
      EXPECT_FALSE(fs::exists(work));
    } else {
      EXPECT_NE(said.find("Some files could not be put back"), std::string::npos) << said;
      EXPECT_EQ(read_text(work + "/old/tools/c.txt"), "old c") << "the only copy of the old file stays";
      EXPECT_TRUE(fs::exists(work + "/begun")) << "a journal the next start takes up again";
    }
  }
}

}  // namespace

}  // namespace updater_test
