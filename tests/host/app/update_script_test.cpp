// The install script on a file system that runs out of room: a tmpfs of its
// own, limited to a few pages or inodes beyond what the copy and its
// prepared update already take, so that each run finds the disk full at
// another step, from the save backup to the last mark of its journal.
// Whatever step it is, the run ends in its own failure path: every file of
// the copy is whole, all old (or all new once the install stood), no
// NAME.fwk-new and no work folder is left, no save backup cut short is
// left or announced, it says "Update failed" with the system's reason, and
// it starts the game again, telling it why. A next start with room again
// finds nothing to finish.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/app/updater.h"
#include "platform/process.h"
#include "tests/support/process_gone.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/shell_scan.h"
#include "tests/support/small_disk.h"
#include "tests/support/wait_until.h"

namespace update_script_test {

namespace {

namespace fs = std::filesystem;

// The files the update installs, as they stand before and after it.
struct Installed {
  const char* path;
  std::string before, after;  // empty: no such file
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class UpdateScriptFullDisk : public ScratchFolderTest {
 protected:
  void SetUp() override {
    ScratchFolderTest::SetUp();
    fs::create_directories(dir_ + "/fs");
    std::string why;
    if (!disk_.open(dir_ + "/fs", &why)) GTEST_SKIP() << why;
    root_ = disk_.path() + "/Fablewick Recomp";
    work_ = root_ + "/.fwk-update-test";
    // The entry programs say which one was started, its process id and what
    // it was told, outside the small disk.
    const auto entry = [&](const char* which) {
      return "#!/bin/sh\nprintf '%s\\n%s' \"$$\" \"${CORVELQUIN_UPDATE_FAILED-}\" > '" + dir_ + "/" + which +
             ".part'\nmv '" + dir_ + "/" + which + ".part' '" + dir_ + "/" + which + "'\n";
    };
    files_ = {
        {"FablewickCorvelquin", entry("old started"), entry("new started")},
        {"build/fablewick", std::string(2 * kSmallDiskPage + 100, 'o'), std::string(3 * kSmallDiskPage, 'n')},
        {"README.txt", "old readme", "new readme"},
        {"tools/new.txt", "", "a new folder"},
    };
    saves_ = {{"save.srm", std::string(2 * kSmallDiskPage, 's')}, {"second.srm", "second save"}};
  }

  // The copy as the game leaves it when it hands over to the script: the
  // package unpacked and listed in the work folder.
  void arrange() {
    fs::remove_all(root_);
    fs::remove(dir_ + "/old started");
    fs::remove(dir_ + "/new started");
    fs::create_directories(root_ + "/corvelquin");
    fs::create_directories(root_ + "/build/saves");
    write_text(root_ + "/rom_identity.txt", "expected dump\n");
    write_text(root_ + "/build/game.sfc", "rom");
    write_text(root_ + "/build/rom.cfg", "game.sfc\n");
    write_text(root_ + "/rom.cfg", "gone.sfc\n");  // the player's, naming a ROM that went
    for (const auto& [name, bytes] : saves_) write_text(root_ + "/build/saves/" + name, bytes);
    std::string list;
    for (const Installed& f : files_) {
      if (!f.before.empty()) write_text(root_ + "/" + f.path, f.before);
      fs::create_directories(fs::path(work_ + "/pkg/" + f.path).parent_path());
      write_text(work_ + "/pkg/" + f.path, f.after);
      list += std::string(f.path) + "\n";
    }
    for (const std::string& program : {root_ + "/FablewickCorvelquin", work_ + "/pkg/FablewickCorvelquin"})
      fs::permissions(program, fs::perms(0755));
    write_text(work_ + "/files", list);
    write_text(work_ + "/version", "v0.2.0\n");
    write_text(work_ + "/update.sh", kUpdateSwapScript);
  }

  // Runs the script as the game starts it (its process id, its input
  // closed once it has exited); the exit status, what it said in `said`.
  int run(std::string* said) {
    const std::string script = work_ + "/update.sh", log = dir_ + "/log.txt";
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const char* argv[] = {"/bin/sh", script.c_str(), root_.c_str(), work_.c_str(), "1", "v0.2.0", nullptr};
    int code = -1;
    const PlatformSpawn spawn{argv, nullptr, nullptr, fd, fd, true, false};
    EXPECT_TRUE(platform_run(&spawn, &code));
    ::close(fd);
    *said = read_text(log);
    return code;
  }

  // What the started entry program was told; empty when it did not start.
  // It has ended: while it runs, its folder and its file take room on the
  // disk, which the next run would find taken.
  std::string started(const char* which) const {
    const std::string path = dir_ + "/" + which;
    if (!wait_until([&] { return fs::exists(path); })) return std::string();
    const std::string said = read_text(path);
    const size_t end = said.find('\n');
    EXPECT_TRUE(end != std::string::npos && process_gone_within(std::stoi(said.substr(0, end)), kWaitPatienceMs)) << said;
    return "started: " + said.substr(end + 1);
  }

  // Every file of the install whole and all of one side: true for new.
  void expect_all(bool is_new) const {
    for (const Installed& f : files_) {
      const std::string want = is_new ? f.after : f.before, place = root_ + "/" + f.path;
      if (want.empty()) {
        EXPECT_FALSE(fs::exists(place)) << f.path;
        continue;
      }
      EXPECT_EQ(read_text(place), want) << f.path << (is_new ? " is not the new one" : " is not the old one");
    }
  }

  // One run with `pages` and `inodes` of room beyond what the copy takes.
  // Its exit status.
  int run_with_room(uint64_t pages, uint64_t inodes) {
    EXPECT_TRUE(disk_.roomy());
    arrange();
    EXPECT_TRUE(disk_.limit(pages, inodes));
    std::string said;
    const int code = run(&said);
    SCOPED_TRACE(said);
    EXPECT_TRUE(code == 0 || code == 1 || code == 3) << "a full disk is no reason to leave files unput back";

    // Every file whole: all old, or all new once the install stood.
    expect_all(code != 1);
    for (const auto& [name, bytes] : saves_) EXPECT_EQ(read_text(root_ + "/build/saves/" + name), bytes);
    for (const auto& e : fs::recursive_directory_iterator(root_)) {
      const std::string name = e.path().filename().string();
      EXPECT_FALSE(contains(name, ".fwk-")) << "left behind: " << e.path();
      EXPECT_FALSE(contains(name, "incomplete")) << "a save backup cut short is left: " << e.path();
    }
    // A save backup left is whole, and one is named only where there is one.
    std::vector<std::string> backups;
    if (fs::exists(root_ + "/save-backups"))
      for (const auto& e : fs::directory_iterator(root_ + "/save-backups")) backups.push_back(e.path().string());
    EXPECT_LE(backups.size(), 1u);
    for (const std::string& b : backups)
      for (const auto& [name, bytes] : saves_) EXPECT_EQ(read_text(b + "/" + name), bytes) << b;
    // A sentence that says the backup failed names no copy of the saves.
    EXPECT_FALSE(contains(said, "backup failed") && contains(said, "A copy of your saves is in "));
    if (contains(said, "A copy of your saves is in ")) {
      EXPECT_EQ(backups.size(), 1u);
      if (!backups.empty()) {
        EXPECT_TRUE(contains(said, "A copy of your saves is in " + backups[0]));
      }
    }

    if (code == 0) {
      EXPECT_FALSE(contains(said, "Update failed"));
      EXPECT_EQ(read_text(root_ + "/rom.cfg"), root_ + "/build/game.sfc\n") << "the player's rom.cfg names the ROM";
      EXPECT_EQ(started("new started"), "started: ");
    } else {
      // Said, with the system's reason, and the game started again (the
      // new one where the install stood) and told the same.
      EXPECT_TRUE(contains(said, "Update failed: ")) << code;
      EXPECT_TRUE(contains(said, "(No space left on device)")) << code;
      const std::string told = started(code == 1 ? "old started" : "new started");
      EXPECT_EQ(told.rfind("started: Update failed: ", 0), 0u) << told;
      EXPECT_TRUE(contains(told, "(No space left on device). ")) << told;
      if (code == 1) {
        EXPECT_TRUE(contains(told, "Your game, saves and settings were not changed")) << told;
        EXPECT_TRUE(contains(told, "The update to v0.2.0 is offered again at the next start.")) << told;
      }
    }

    // A start with room again finds nothing to finish, undo or claim.
    EXPECT_TRUE(disk_.roomy());
    char text[1536];
    testing::internal::CaptureStdout();
    const UpdateRecovery r = update_recover(root_.c_str(), text, sizeof text);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(r, kUpdateRecoveryNone) << out << text;
    expect_all(code != 1);
    return code;
  }

  SmallDisk disk_;
  std::string root_, work_;
  std::vector<Installed> files_;
  std::map<std::string, std::string> saves_;
};

TEST_F(UpdateScriptFullDisk, EachStepThatFindsTheDiskFullEndsInTheFailurePath) {
  // The room runs out of inodes (the save backup's folders and files, the
  // journal's marks, the new folders, the links that keep the old files)
  // or of pages (the save backup's bytes, the journal's lines, rom.cfg):
  // one more each run, until the install goes through.
  struct Kind {
    const char* name;
    bool pages;
  } kinds[] = {{"inodes", false}, {"pages", true}};
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.name);
    int failed = 0, committed = 0;
    for (uint64_t room = 0;; room++) {
      SCOPED_TRACE("room " + std::to_string(room));
      const int code = run_with_room(k.pages ? room : 100000, k.pages ? 100000 : room);
      if (HasFatalFailure() || code == 0) break;
      failed++;
      if (code == 3) committed++;
      ASSERT_LT(room, 60u) << "the install never went through";
    }
    // Every step that takes room was met full: several before the files
    // were put in place, and after it (rom.cfg, the journal's end).
    EXPECT_GE(failed, k.pages ? 4 : 12);
    EXPECT_GE(committed, 1);
  }
}

// No command of the install script redirects a special built-in (the
// rebuild script is held to the same scan in the codegen tests).
TEST(UpdateScriptText, NoSpecialBuiltInIsRedirected) {
  // The scan itself, on the faults it is for.
  for (const char* fault : {": > \"$work/begun\" || fail x", "cp a b && : > \"$mark\"", "exec > \"$log\"",
                            "  set -u 2> \"$x\"", "  exec 4>&1"})
    EXPECT_TRUE(shell_line_redirects_special_builtin(fault)) << fault;
  EXPECT_FALSE(shell_line_redirects_special_builtin("  exec 3>&-"));
  EXPECT_FALSE(shell_line_redirects_special_builtin("command exec < /dev/null || :"));
  EXPECT_FALSE(shell_line_redirects_special_builtin("  { command exec 4>&1; } 2>/dev/null || return 1"));

  for (const std::string& line : shell_special_builtins_redirected(kUpdateSwapScript)) ADD_FAILURE() << line;
}

}  // namespace

}  // namespace update_script_test
