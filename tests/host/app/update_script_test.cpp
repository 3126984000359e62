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
//
// Two install scripts of one copy, started together or one while the other
// installs: they run one after the other, and each acts on what the other
// left.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
#include "platform/file_lock.h"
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

// Two installs of one copy, each started as the game hands over to it (its
// work folder locked on descriptor 3, its input a pipe the game holds until
// it exits), in a folder whose name a shell would take apart or run were it
// not quoted. The copy's lock puts them one after the other, however they
// came to run: the copy ends on a whole program, a whole save backup of
// each install that made one is kept under a name of its own, neither fails
// for what the other made, and what each says is true.
const char kWaiting[] = "Waiting for another install of this copy to end...";

class UpdateScriptTwoInstalls : public ScratchFolderTest {
 protected:
  void SetUp() override {
    ScratchFolderTest::SetUp();
    root_ = dir_ + "/Fable wick 'q' \"d\" $HOME `x` $(y) [1]";
    first_ = root_ + "/.fwk-update-first1";
    second_ = root_ + "/.fwk-update-secnd2";
    // The entry programs write what they were told into starts/, outside
    // the copy, whole.
    fs::create_directories(dir_ + "/starts");
    const auto entry = [&](const char* which) {
      return "#!/bin/sh\nf='" + dir_ + "/starts/" + which + ".'$$\nprintf '%s' \"${CORVELQUIN_UPDATE_FAILED-}\" > " +
             "\"$f.part\" && /bin/mv \"$f.part\" \"$f\"\n";
    };
    files_ = {
        {"build/fablewick", "old game", "new game"},
        {"README.txt", "old readme", "new readme"},
        {"tools/new.txt", "", "a new folder"},
        {"FablewickCorvelquin", entry("old"), entry("new")},
    };
    saves_ = {{"save.srm", "my save"}, {"second.srm", "second save"}};
    fs::create_directories(root_ + "/corvelquin");
    fs::create_directories(root_ + "/build/saves");
    write_text(root_ + "/rom_identity.txt", "expected dump\n");
    for (const auto& [name, bytes] : saves_) write_text(root_ + "/build/saves/" + name, bytes);
    for (const Installed& f : files_)
      if (!f.before.empty()) write_text(root_ + "/" + f.path, f.before);
    fs::permissions(root_ + "/FablewickCorvelquin", fs::perms(0755));
    // Both installs make their save backups in the same second.
    fs::create_directories(dir_ + "/bin-date");
    write_text(dir_ + "/bin-date/date", "#!/bin/sh\necho 2030-01-01_000000\n");
    fs::permissions(dir_ + "/bin-date/date", fs::perms(0755));
  }
  // A script a failed check left held or waiting goes with its group.
  void TearDown() override {
    for (const pid_t pid : running_) {
      ::kill(-pid, SIGKILL);
      platform_wait(pid);
    }
    ScratchFolderTest::TearDown();
  }

  // The copy as it was before any install, no game started from it yet.
  void old_copy() const {
    fs::remove_all(root_ + "/save-backups");
    for (const auto& e : fs::directory_iterator(dir_ + "/starts")) fs::remove(e.path());
    for (const Installed& f : files_) {
      fs::remove(root_ + "/" + f.path);
      if (!f.before.empty()) write_text(root_ + "/" + f.path, f.before);
    }
    fs::permissions(root_ + "/FablewickCorvelquin", fs::perms(0755));
  }

  // A work folder as the game leaves it for the script: the package
  // unpacked and listed. `lacking` is left out of the package. With a
  // `version`, the package is that version and says so in its
  // corvelquin/version.txt.
  void prepare(const std::string& work, const char* lacking = "", const char* version = nullptr) const {
    std::string list;
    for (const Installed& f : files_) {
      list += std::string(f.path) + "\n";
      if (std::strcmp(f.path, lacking) == 0) continue;
      fs::create_directories(fs::path(work + "/pkg/" + f.path).parent_path());
      write_text(work + "/pkg/" + f.path, f.after);
    }
    size_t count = files_.size();
    if (version) {
      fs::create_directories(work + "/pkg/corvelquin");
      write_text(work + "/pkg/corvelquin/version.txt", std::string(version) + "\n");
      list += "corvelquin/version.txt\n";
      count++;
    }
    fs::permissions(work + "/pkg/FablewickCorvelquin", fs::perms(0755));
    write_text(work + "/files", list);
    write_text(work + "/files.count", std::to_string(count) + "\n");
    write_text(work + "/version", "v" + std::string(version ? version : "0.2.0") + "\n");
    write_text(work + "/update.sh", kUpdateSwapScript);
  }

  // An mv first on PATH that, at its call `at`, marks the moment (held)
  // and goes on only once the test says so (go).
  void hold_at(int at) const {
    fs::create_directories(dir_ + "/bin-hold");
    write_text(dir_ + "/bin-hold/mv", "#!/bin/sh\nn=$(($(cat '" + dir_ + "/mv.count' 2>/dev/null || echo 0) + 1))\n"
                                      "echo $n > '" + dir_ + "/mv.count'\nif [ $n = " + std::to_string(at) +
                                      " ]; then\n  : > '" + dir_ + "/held'\n  while [ ! -e '" + dir_ +
                                      "/go' ]; do sleep 0.05; done\nfi\nexec /bin/mv \"$@\"\n");
    fs::permissions(dir_ + "/bin-hold/mv", fs::perms(0755));
  }

  struct Run {
    pid_t pid = -1;
    int hold = -1;  // the game's end of the script's input
    std::string log, said;
    int code = -3;
  };
  // Starts the script on `work` as the game does, installing `version`;
  // with `held`, under the mv of hold_at.
  Run start(const std::string& work, const char* name, bool held, const char* version = "v0.2.0") {
    Run run;
    run.log = dir_ + "/" + name + ".log";
    int hold[2];
    EXPECT_EQ(pipe2(hold, O_CLOEXEC), 0);
    const int lock = platform_lock_dir(work.c_str(), true, false);
    EXPECT_GE(lock, 0);
    const int out = ::open(run.log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::vector<std::string> env;
    for (char** e = environ; *e; e++)
      if (std::strncmp(*e, "PATH=", 5) != 0) env.push_back(*e);
    const char* path = std::getenv("PATH");
    env.push_back("PATH=" + (held ? dir_ + "/bin-hold:" : std::string()) + dir_ + "/bin-date:" +
                  (path ? path : "/usr/bin:/bin"));
    std::vector<const char*> envp;
    for (const std::string& e : env) envp.push_back(e.c_str());
    envp.push_back(nullptr);
    const std::string script = work + "/update.sh";
    const char* argv[] = {"/bin/sh", script.c_str(), root_.c_str(), work.c_str(), "1", version, nullptr};
    PlatformSpawn spawn{argv, envp.data(), nullptr, out, out, false, true};
    spawn.stdin_fd = hold[0];
    spawn.fd3 = lock;
    spawn.close_other_fds = true;
    EXPECT_EQ(platform_spawn(&spawn, &run.pid), 0);
    running_.push_back(run.pid);
    ::close(hold[0]);
    ::close(out);
    platform_unlock_dir(lock);  // the script's copy holds it
    run.hold = hold[1];
    return run;
  }
  // Its game exits.
  static void game_exits(Run* run) {
    if (run->hold >= 0) ::close(run->hold);
    run->hold = -1;
  }
  // Waits for it to end.
  void finish(Run* run) {
    game_exits(run);
    run->code = platform_wait_for(run->pid, kWaitPatienceMs);
    run->said = read_text(run->log);
    running_.erase(std::remove(running_.begin(), running_.end(), run->pid), running_.end());
  }

  // The first install started with the tools of bin-hold and its game gone;
  // once they hold it under the copy's lock, the second (installing
  // `second_version`), its game gone too, until it says it waits for the
  // lock. False when either did not get there.
  bool meet(Run* a, Run* b, const char* first_version = "v0.2.0", const char* second_version = "v0.2.0") {
    *a = start(first_, "first", true, first_version);
    game_exits(a);
    if (!wait_until([&] { return fs::exists(dir_ + "/held"); })) {
      ADD_FAILURE() << "the first was not held\n" << read_text(a->log);
      return false;
    }
    *b = start(second_, "second", false, second_version);
    game_exits(b);
    if (!wait_until([&] { return contains(read_text(b->log), kWaiting); })) {
      ADD_FAILURE() << "the second does not wait\n" << read_text(b->log);
      return false;
    }
    return true;
  }

  // What the `count` started entry programs were told, sorted.
  std::vector<std::string> starts(size_t count) const {
    std::vector<std::string> told;
    const auto whole = [&] {
      told.clear();
      for (const auto& e : fs::directory_iterator(dir_ + "/starts"))
        if (e.path().extension() != ".part") told.push_back(read_text(e.path().string()));
      return told.size() >= count;
    };
    EXPECT_TRUE(wait_until(whole)) << told.size() << " of " << count << " started";
    std::sort(told.begin(), told.end());
    return told;
  }

  // The save backups, each checked whole.
  std::vector<std::string> backups() const {
    std::vector<std::string> names;
    if (!fs::exists(root_ + "/save-backups")) return names;
    for (const auto& e : fs::directory_iterator(root_ + "/save-backups")) {
      names.push_back(e.path().filename().string());
      for (const auto& [name, bytes] : saves_) EXPECT_EQ(read_text(e.path().string() + "/" + name), bytes) << e.path();
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // The copy holds the new program whole, the saves as they were, and
  // nothing of an install.
  void expect_new_copy() const {
    for (const Installed& f : files_) EXPECT_EQ(read_text(root_ + "/" + f.path), f.after) << f.path;
    for (const auto& [name, bytes] : saves_) EXPECT_EQ(read_text(root_ + "/build/saves/" + name), bytes);
    for (const auto& e : fs::recursive_directory_iterator(root_)) {
      const std::string name = e.path().filename().string();
      EXPECT_FALSE(contains(name, ".fwk-")) << "left behind: " << e.path();
      EXPECT_FALSE(contains(name, "incomplete")) << "left behind: " << e.path();
    }
  }

  std::string root_, first_, second_;
  std::vector<Installed> files_;
  std::map<std::string, std::string> saves_;
  std::vector<pid_t> running_;  // scripts started and not waited for
};

const char kDone[] = "Done. Fablewick Recomp v0.2.0 starts now.";
const char kInPlace[] = "Fablewick Recomp v0.2.0 is installed already: every file of it is in place, so nothing was "
                        "changed.";
const char kBackup[] = "2030-01-01_000000_before_v0.2.0";

TEST_F(UpdateScriptTwoInstalls, StartedTogetherOneInstallsAndTheOtherFindsItInPlace) {
  prepare(first_);
  prepare(second_);
  Run a = start(first_, "first", false), b = start(second_, "second", false);
  game_exits(&a);
  game_exits(&b);
  finish(&a);
  finish(&b);
  SCOPED_TRACE("first:\n" + a.said + "\nsecond:\n" + b.said);
  EXPECT_EQ(a.code, 0);
  EXPECT_EQ(b.code, 0);
  // Whichever came first installed; the other found every file in place.
  EXPECT_NE(contains(a.said, kDone), contains(b.said, kDone));
  EXPECT_NE(contains(a.said, kInPlace), contains(b.said, kInPlace));
  EXPECT_NE(contains(a.said, kDone), contains(a.said, kInPlace));
  EXPECT_FALSE(contains(a.said + b.said, "Update failed"));
  EXPECT_EQ(starts(2), (std::vector<std::string>{"", ""}));
  expect_new_copy();
  EXPECT_EQ(backups(), std::vector<std::string>{kBackup});
}

// The first install is held under the copy's lock at one of its steps; the
// second starts then and waits, touching nothing, until the first ends.
TEST_F(UpdateScriptTwoInstalls, TheSecondWaitsForTheFirstAndActsOnWhatItLeft) {
  struct Case {
    const char* name;
    int hold_at;              // the first's mv call it is held at: 2 places its first file, 7 replaces its second
    const char* first_lacks;  // a file missing from the first's package: it fails and puts back what it moved
    bool kill_first;          // the first is killed while held
  } cases[] = {
      {"the first installs", 7, "", false},
      {"the first fails", 2, "tools/new.txt", false},
      {"the first is killed", 7, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* name : {"/mv.count", "/held", "/go"}) fs::remove(dir_ + name);
    old_copy();
    prepare(first_, c.first_lacks);
    prepare(second_);
    hold_at(c.hold_at);

    Run a, b;
    ASSERT_TRUE(meet(&a, &b));
    // Waiting, the second has made nothing: no journal, its package whole,
    // the one save backup the first's.
    EXPECT_FALSE(fs::exists(second_ + "/begun"));
    for (const Installed& f : files_) EXPECT_EQ(read_text(second_ + "/pkg/" + f.path), f.after) << f.path;
    EXPECT_EQ(backups(), std::vector<std::string>{kBackup});

    if (c.kill_first) {
      ::kill(-a.pid, SIGKILL);
      finish(&a);
    } else {
      write_text(dir_ + "/go", "");
      finish(&a);
    }
    finish(&b);
    SCOPED_TRACE("first:\n" + a.said + "\nsecond:\n" + b.said);
    EXPECT_FALSE(contains(b.said, "(No such file or directory)"));
    EXPECT_FALSE(contains(a.said + b.said, "offered again")) << "the other install may put it in place";
    if (c.kill_first) {
      // The second installs nothing over an install cut short, and says so;
      // the game it starts finishes the first one.
      EXPECT_EQ(b.code, 1);
      const std::string told = "Update failed: an earlier update of this copy was cut short: the game finishes or "
                               "undoes it when it starts. Your game, saves and settings were not changed by the "
                               "failed step.";
      EXPECT_EQ(starts(1), std::vector<std::string>{told});
      EXPECT_FALSE(contains(b.said, "A copy of your saves"));
      EXPECT_FALSE(fs::exists(second_));
      char text[1536];
      testing::internal::CaptureStdout();
      EXPECT_EQ(update_recover(root_.c_str(), text, sizeof text), kUpdateRecoveryCompleted);
      testing::internal::GetCapturedStdout();
      EXPECT_EQ(backups(), std::vector<std::string>{kBackup});
    } else if (*c.first_lacks) {
      // The first fails on its own package and puts back what it moved; the
      // second then installs, with a save backup of its own.
      EXPECT_EQ(a.code, 1);
      EXPECT_TRUE(contains(a.said, "Update failed: cannot place tools/new.txt (missing from the package)"));
      EXPECT_TRUE(contains(a.said, "Your game, saves and settings were not changed by the failed step."));
      EXPECT_TRUE(contains(a.said, "A copy of your saves is in " + root_ + "/save-backups/" + kBackup + "\n"));
      EXPECT_EQ(b.code, 0);
      EXPECT_TRUE(contains(b.said, kDone));
      EXPECT_EQ(backups(), (std::vector<std::string>{kBackup, kBackup + std::string("-2")}));
      const std::vector<std::string> told = starts(2);
      ASSERT_EQ(told.size(), 2u);
      EXPECT_EQ(told[0], "");
      EXPECT_EQ(told[1], "Update failed: cannot place tools/new.txt (missing from the package). Your game, saves and "
                         "settings were not changed by the failed step. A copy of your saves is in " +
                             root_ + "/save-backups/" + kBackup + ".");
    } else {
      EXPECT_EQ(a.code, 0);
      EXPECT_TRUE(contains(a.said, kDone));
      EXPECT_EQ(b.code, 0);
      EXPECT_TRUE(contains(b.said, kInPlace));
      EXPECT_FALSE(contains(b.said, "Update failed"));
      EXPECT_EQ(starts(2), (std::vector<std::string>{"", ""}));
      EXPECT_EQ(backups(), std::vector<std::string>{kBackup});
    }
    expect_new_copy();
    if (HasFailure()) return;
  }
}

// The copy of the saves the first install makes while it holds the copy's
// lock is its own: the second, started meanwhile, waits for the lock before
// it sweeps save backups cut short (NAME.incomplete), so it never takes
// the first one's copy in the making for one.
TEST_F(UpdateScriptTwoInstalls, TheSecondLeavesTheFirstsSaveBackupInTheMakingAlone) {
  prepare(first_);
  prepare(second_);
  // A cp first on PATH that, copying the saves into the backup, has copied
  // one of them when it marks the moment and waits to go on.
  fs::create_directories(dir_ + "/bin-hold");
  write_text(dir_ + "/bin-hold/cp", "#!/bin/sh\neval \"last=\\${$#}\"\ncase $last in\n  *.incomplete/)\n"
                                    "    printf 'my save' > \"$last/save.srm\"\n    : > '" + dir_ + "/held'\n"
                                    "    while [ ! -e '" + dir_ + "/go' ]; do sleep 0.05; done ;;\nesac\n"
                                    "exec /bin/cp \"$@\"\n");
  fs::permissions(dir_ + "/bin-hold/cp", fs::perms(0755));
  const std::string making = root_ + "/save-backups/" + kBackup + ".incomplete";
  Run a, b;
  ASSERT_TRUE(meet(&a, &b));
  EXPECT_EQ(read_text(making + "/save.srm"), "my save") << "the first's copy in the making is left alone";
  write_text(dir_ + "/go", "");
  finish(&a);
  finish(&b);
  SCOPED_TRACE("first:\n" + a.said + "\nsecond:\n" + b.said);
  EXPECT_EQ(a.code, 0);
  EXPECT_TRUE(contains(a.said, kDone));
  EXPECT_EQ(b.code, 0);
  EXPECT_TRUE(contains(b.said, kInPlace));
  EXPECT_EQ(starts(2), (std::vector<std::string>{"", ""}));
  expect_new_copy();
  EXPECT_EQ(backups(), std::vector<std::string>{kBackup});
}

// Every install's copy of the saves has a name of its own, however many
// were made in the same second before it: the next free number.
TEST_F(UpdateScriptTwoInstalls, AThirdSaveBackupInOneSecondTakesTheNextNumber) {
  const std::vector<std::string> earlier = {kBackup, kBackup + std::string("-2")};
  for (const std::string& name : earlier) {
    fs::create_directories(root_ + "/save-backups/" + name);
    for (const auto& [file, bytes] : saves_) write_text(root_ + "/save-backups/" + name + "/" + file, bytes);
    write_text(root_ + "/save-backups/" + name + "/mark", name);
  }
  prepare(first_);
  Run run = start(first_, "first", false);
  finish(&run);
  SCOPED_TRACE(run.said);
  EXPECT_EQ(run.code, 0);
  EXPECT_TRUE(contains(run.said, kDone));
  EXPECT_EQ(starts(1), std::vector<std::string>{""});
  expect_new_copy();
  EXPECT_EQ(backups(), (std::vector<std::string>{kBackup, kBackup + std::string("-2"), kBackup + std::string("-3")}));
  for (const std::string& name : earlier) EXPECT_EQ(read_text(root_ + "/save-backups/" + name + "/mark"), name);
  EXPECT_FALSE(fs::exists(root_ + "/save-backups/" + kBackup + "-3/mark"));
}

// The newer release's install takes the copy first and the older one's
// waits for it (two windows whose downloads overlapped, the newer release
// published between their checks): the older one then changes nothing,
// says so naming both versions, and starts the game as it is, the newer.
TEST_F(UpdateScriptTwoInstalls, AnOlderVersionWaitingForANewerOneChangesNothingAndSaysSo) {
  write_text(root_ + "/corvelquin/version.txt", "0.1.0\n");
  prepare(first_, "", "0.3.0");
  prepare(second_, "", "0.2.0");
  write_text(second_ + "/pkg/build/fablewick", "game 0.2.0");
  hold_at(2);
  Run a, b;
  ASSERT_TRUE(meet(&a, &b, "v0.3.0"));
  write_text(dir_ + "/go", "");
  finish(&a);
  finish(&b);
  SCOPED_TRACE("first:\n" + a.said + "\nsecond:\n" + b.said);
  EXPECT_EQ(a.code, 0);
  EXPECT_TRUE(contains(a.said, "Done. Fablewick Recomp v0.3.0 starts now."));
  EXPECT_EQ(b.code, 0);
  EXPECT_TRUE(contains(b.said, "\nFablewick Recomp v0.2.0 was not installed: this copy holds 0.3.0, a newer version, "
                               "so nothing was changed.\nFablewick Recomp 0.3.0 starts now.\n"));
  EXPECT_FALSE(contains(b.said, "Done"));
  EXPECT_FALSE(contains(a.said + b.said, "Update failed"));
  EXPECT_EQ(starts(2), (std::vector<std::string>{"", ""}));
  expect_new_copy();
  EXPECT_EQ(read_text(root_ + "/corvelquin/version.txt"), "0.3.0\n");
  EXPECT_EQ(backups(), std::vector<std::string>{"2030-01-01_000000_before_v0.3.0"});
}

// Which version is older is the game's rule (update_version_parse and
// update_version_compare: numbers in turn, 1.10 after 1.9, leading zeros
// saying nothing), read from the copy's corvelquin/version.txt as the game
// reads it: an install whose version is older than the copy's changes
// nothing; one of the same version, a newer one, or over a copy whose file
// names no version installs.
TEST_F(UpdateScriptTwoInstalls, AnInstallIsOlderThanTheCopyByTheGamesOwnRule) {
  struct Case {
    const char* held;     // the copy's corvelquin/version.txt; null: none
    const char* version;  // the install's
    bool older;
  } cases[] = {
      {"0.3.0\n", "v0.2.0", true},
      {"1.10.0\n", "1.9.0", true},
      {"1.9.0\n", "v1.10.0", false},
      {"0.2.0\n", "v0.2.0", false},
      {"v0.2\n", "0.2.0", false},
      {"0.2.1\n", "V0.2", true},
      {"0010.2.3\n", "10.2.2", true},
      {"2.0.0\n", "1.999.999", true},
      {"0.3.0 \t\r\n", "v0.2.0", true},
      {"0.3.0\r \n", "v0.2.0", true},
      {"999999999999999999.0.1\n", "999999999999999999.0.0", true},
      {"9999999999999999999.0\n", "v0.2.0", false},
      {"1.2.3-beta\n", "v0.2.0", false},
      {"1.2.3.4\n", "v0.2.0", false},
      {"3\n", "v0.2.0", false},
      {"\n", "v0.2.0", false},
      {nullptr, "v0.2.0", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.held ? c.held : "(none)") + " held, installing " + c.version);
    old_copy();
    fs::remove(root_ + "/corvelquin/version.txt");
    if (c.held) write_text(root_ + "/corvelquin/version.txt", c.held);
    // The game's own reading: the copy holds a version newer than the
    // install's when it holds the one just after it.
    UpdateVersion next{};
    ASSERT_TRUE(update_version_parse(c.version, &next));
    next.patch++;
    EXPECT_EQ(update_copy_holds(root_.c_str(), &next), c.older) << "the table is not the game's rule";

    prepare(first_);
    Run run = start(first_, "first", false, c.version);
    finish(&run);
    SCOPED_TRACE(run.said);
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(starts(1), std::vector<std::string>{""});
    if (c.older) {
      std::string held = c.held;
      held.resize(held.find_first_of(" \r\n"));
      EXPECT_TRUE(contains(run.said, std::string("Fablewick Recomp ") + c.version + " was not installed: this copy "
                                     "holds " + held + ", a newer version, so nothing was changed."));
      for (const Installed& f : files_) {
        EXPECT_EQ(read_text(root_ + "/" + f.path), f.before) << f.path;
      }
      EXPECT_EQ(backups(), std::vector<std::string>{});
      EXPECT_FALSE(fs::exists(first_));
    } else {
      EXPECT_TRUE(contains(run.said, std::string("Done. Fablewick Recomp ") + c.version + " starts now."));
      expect_new_copy();
    }
    if (HasFailure()) return;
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
