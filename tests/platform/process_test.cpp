// Starting outside programs: standard input from a descriptor of ours, and
// the bounded wait that kills a child which takes too long.
#include "platform/process.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_lock.h"
#include "tests/support/process_gone.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/wait_until.h"

namespace process_test {

namespace {

class PlatformProcess : public ScratchFolderTest {};

TEST_F(PlatformProcess, StandardInputComesFromTheGivenDescriptor) {
  int in[2];
  ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
  const std::string text = "two words; $(not run)\n";
  ASSERT_EQ(write(in[1], text.data(), text.size()), ssize_t(text.size()));
  close(in[1]);
  const int out = open(path("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(out, 0);
  const char* argv[] = {"/bin/cat", nullptr};
  // stdin_fd wins over stdin_null.
  PlatformSpawn spawn{argv, nullptr, nullptr, out, -1, true, false};
  spawn.stdin_fd = in[0];
  int code = -9;
  ASSERT_TRUE(platform_run(&spawn, &code));
  close(in[0]);
  close(out);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(read_text(path("out")), text);
}

TEST(PlatformWaitFor, ExitCodeSignalOrKilledAfterTheTimeout) {
  struct Case {
    const char* script;
    int timeout_ms;
    int want;
  } cases[] = {
      {"exit 7", 60000, 7},
      {"kill -TERM $$", 60000, -1},
      {"exec sleep 60", 100, kPlatformTimedOut},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const char* argv[] = {"/bin/sh", "-c", c.script, nullptr};
    const PlatformSpawn spawn{argv, nullptr, nullptr, -1, -1, true, false};
    pid_t pid = 0;
    ASSERT_EQ(platform_spawn(&spawn, &pid), 0);
    EXPECT_EQ(platform_wait_for(pid, c.timeout_ms), c.want);
    // Reaped in every case: nothing is left to wait for.
    errno = 0;
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
  }
}

// A process standing for ours that starts `script` (sh -c) in "/" with its
// output on `out` and the option given, and waits to be killed.
pid_t parent_running(const char* script, int out, bool PlatformSpawn::*option) {
  const pid_t parent = fork();
  if (parent != 0) return parent;
  const char* argv[] = {"/bin/sh", "-c", script, nullptr};
  PlatformSpawn spawn{argv, nullptr, "/", out, -1, true, false};
  spawn.*option = true;
  pid_t child;
  if (platform_spawn(&spawn, &child) != 0) _exit(3);
  close(out);
  pause();
  _exit(0);
}

// A child started to die with its parent: the parent killed with SIGKILL
// takes it along; the options that posix_spawn would handle still apply, and
// a program that cannot be started is an error, not a child.
TEST_F(PlatformProcess, AChildThatDiesWithItsParent) {
  int ids[2];
  ASSERT_EQ(pipe2(ids, O_CLOEXEC), 0);
  const pid_t parent = parent_running("pwd; echo $$; exec sleep 60", ids[1], &PlatformSpawn::die_with_parent);
  ASSERT_GE(parent, 0);
  close(ids[1]);
  std::string out;
  char buf[64];
  ssize_t n;
  while (out.find('\n', out.find('\n') + 1) == std::string::npos && (n = read(ids[0], buf, sizeof buf)) > 0)
    out.append(buf, size_t(n));
  close(ids[0]);
  ASSERT_EQ(out.rfind("/\n", 0), 0u) << out;  // started in the folder asked for
  const pid_t child = pid_t(std::stol(out.substr(2)));
  ASSERT_GT(child, 0);
  EXPECT_EQ(kill(child, 0), 0);
  kill(parent, SIGKILL);
  waitpid(parent, nullptr, 0);
  EXPECT_TRUE(process_gone_within(child, kStandInEndMs));

  const char* missing[] = {"/nonexistent/program", nullptr};
  PlatformSpawn spawn{missing, nullptr, nullptr, -1, -1, true, false};
  spawn.die_with_parent = true;
  pid_t pid = -1;
  EXPECT_EQ(platform_spawn(&spawn, &pid), ENOENT);
  EXPECT_EQ(pid, -1);
}

// Reads the pipe to its end: what the program and everything holding the
// pipe wrote.
std::string read_all(int fd) {
  std::string out;
  char buf[256];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
    if (n > 0) out.append(buf, size_t(n));
  return out;
}

std::vector<pid_t> pids_in(const std::string& text) {
  std::vector<pid_t> pids;
  std::istringstream words(text);
  for (long pid; words >> pid;) pids.push_back(pid_t(pid));
  return pids;
}

// A program whose group ends with its parent: killed with SIGKILL, the
// parent takes along the program, a process of its group, one that ignores
// SIGTERM, and one that left the group for a session of its own (as Ninja's
// commands leave Ninja's group) and lost its parent: all of them, after the
// 2 s SIGTERM grace and the sweep, long before they would end by themselves.
TEST_F(PlatformProcess, AGroupThatEndsWithItsParentEvenWhenItIsKilled) {
  int ids[2];
  ASSERT_EQ(pipe2(ids, O_CLOEXEC), 0);
  const pid_t parent = parent_running(
      "pwd; sleep 60 & echo $!; (trap '' TERM; exec sleep 60) & echo $!; sh -c 'setsid sleep 60 & echo $!'; "
      "echo $$; exec sleep 60",
      ids[1], &PlatformSpawn::group_ends_with_parent);
  ASSERT_GE(parent, 0);
  close(ids[1]);
  std::string out;
  char buf[64];
  ssize_t n;
  while (std::count(out.begin(), out.end(), '\n') < 5 && (n = read(ids[0], buf, sizeof buf)) > 0)
    out.append(buf, size_t(n));
  ASSERT_EQ(out.rfind("/\n", 0), 0u) << out;  // started in the folder asked for
  const std::vector<pid_t> pids = pids_in(out.substr(2));
  ASSERT_EQ(pids.size(), 4u) << out;
  for (const pid_t pid : pids) EXPECT_EQ(kill(pid, 0), 0) << pid;
  EXPECT_NE(getpgid(pids[3]), getpgid(0));  // a group of its own: the terminal's signals miss it
  const auto killed = std::chrono::steady_clock::now();
  kill(parent, SIGKILL);
  waitpid(parent, nullptr, 0);
  for (const pid_t pid : pids) EXPECT_TRUE(process_gone_within(pid, kStandInEndMs)) << pid;
  EXPECT_LT(std::chrono::steady_clock::now() - killed, std::chrono::milliseconds(kStandInEndMs));
  EXPECT_EQ(read_all(ids[0]), "");  // nobody holds the pipe any more
  close(ids[0]);
}

// Waiting for such a program gives its own exit code or signal; what it
// leaves running ends with it; a program that cannot start is an error.
TEST_F(PlatformProcess, AGroupThatEndsWithItsProgram) {
  struct Case {
    const char* script;
    int want;
  } cases[] = {
      {"exit 7", 7},
      {"kill -TERM $$", -1},
      {"sleep 60 & echo $!; setsid sleep 60 & echo $!", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    const char* argv[] = {"/bin/sh", "-c", c.script, nullptr};
    PlatformSpawn spawn{argv, nullptr, nullptr, out[1], -1, true, false};
    spawn.group_ends_with_parent = true;
    pid_t pid = -1;
    ASSERT_EQ(platform_spawn(&spawn, &pid), 0);
    close(out[1]);
    const std::string text = read_all(out[0]);  // its end: the leftovers hold the pipe until they go
    close(out[0]);
    EXPECT_EQ(platform_wait(pid), c.want);
    for (const pid_t left : pids_in(text)) EXPECT_TRUE(process_gone_within(left, kStandInEndMs)) << left;
  }
  const char* missing[] = {"/nonexistent/program", nullptr};
  PlatformSpawn spawn{missing, nullptr, nullptr, -1, -1, true, false};
  spawn.group_ends_with_parent = true;
  pid_t pid = -1;
  EXPECT_EQ(platform_spawn(&spawn, &pid), ENOENT);
  EXPECT_EQ(pid, -1);
}

// Where close_range is missing or refused, the open descriptors are closed
// one by one, found in /proc/self/fd or, where that cannot be read, with
// poll(2) up to the descriptor limit: with descriptors of ours open (not
// close-on-exec), one of them just below a raised limit, a program started
// with close_other_fds holds only standard input, output and error, and for
// a group that ends with us platform_spawn returns once the program runs
// (the supervisor lets go of the report pipe), so a program writing more
// than a pipe holds (64 KiB) is read while it writes. The spawn runs in a
// process of its own, bounded: with the report pipe held, spawn and program
// wait for each other for ever.
TEST_F(PlatformProcess, WithoutCloseRangeOnlyTheOpenDescriptorsAreClosed) {
  constexpr size_t kBytes = 100000;
  for (const bool listed : {true, false}) {
    for (bool PlatformSpawn::*option : {&PlatformSpawn::group_ends_with_parent, &PlatformSpawn::die_with_parent}) {
      SCOPED_TRACE(listed ? "listed in /proc/self/fd" : "found with poll");
      const std::string fds_path = path("fds");
      const pid_t helper = fork();
      ASSERT_GE(helper, 0);
      if (helper == 0) {
        platform_refuse_close_range_for_tests(true);
        platform_hide_fd_list_for_tests(!listed);
        rlimit limit{};
        if (getrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(3);
        limit.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(3);
        const int high = int(std::min<rlim_t>(limit.rlim_cur, 1 << 20) - 1);
        const int stray = open("/dev/null", O_RDONLY);
        const int listing = open(fds_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        int out[2];
        if (stray < 0 || dup2(stray, 40) < 0 || dup2(stray, high) < 0 || listing < 0 || pipe2(out, O_CLOEXEC) != 0)
          _exit(3);
        const char* argv[] = {"/bin/sh", "-c", "ls /proc/self/fd >&2; head -c 100000 /dev/zero", nullptr};
        PlatformSpawn spawn{argv, nullptr, nullptr, out[1], listing, true, false};
        spawn.close_other_fds = true;
        spawn.*option = true;
        pid_t pid;
        if (platform_spawn(&spawn, &pid) != 0) _exit(4);
        close(out[1]);
        size_t got = 0;
        char buf[4096];
        for (ssize_t n; (n = read(out[0], buf, sizeof buf)) != 0;)
          if (n > 0) got += size_t(n);
          else if (errno != EINTR) break;
        _exit(got != kBytes ? 5 : platform_wait(pid) != 0 ? 6 : 0);
      }
      EXPECT_EQ(platform_wait_for(helper, kWaitPatienceMs), 0);
      const std::string fds = read_text(fds_path);
      // What ls holds: standard input, output and error, and the folder it reads.
      EXPECT_EQ(fds, "0\n1\n2\n3\n");
    }
  }
}

// A group that ends with us ends sooner when asked: SIGTERM first (the
// program's trap runs), every process of the group goes, and waiting gives
// the program's own exit code. Its descriptor 3, a folder lock of ours, stays
// held until the program ends, whatever we do with our handle.
TEST_F(PlatformProcess, AGroupEndsWhenAskedKeepingItsDescriptorThree) {
  const int lock = platform_lock_dir(dir_.c_str(), true, false);
  ASSERT_GE(lock, 0);
  int out[2];
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  const char* argv[] = {"/bin/sh", "-c",
                        "trap 'echo stopped; exit 143' TERM; sleep 60 & echo $!; [ /dev/fd/3 -ef . ] && echo locked; wait",
                        nullptr};
  PlatformSpawn spawn{argv, nullptr, dir_.c_str(), out[1], -1, true, false};
  spawn.group_ends_with_parent = true;
  spawn.close_other_fds = true;
  spawn.fd3 = lock;
  pid_t pid = -1;
  ASSERT_EQ(platform_spawn(&spawn, &pid), 0);
  close(out[1]);
  platform_unlock_dir(lock);
  std::string text;
  char buf[64];
  ssize_t n;
  while (std::count(text.begin(), text.end(), '\n') < 2 && (n = read(out[0], buf, sizeof buf)) > 0)
    text.append(buf, size_t(n));
  const std::vector<pid_t> sleeper = pids_in(text);
  ASSERT_FALSE(sleeper.empty()) << text;
  EXPECT_TRUE(text.find("\nlocked\n") != std::string::npos) << text;
  EXPECT_LT(platform_lock_dir(dir_.c_str(), true, false), 0);  // the program holds it
  ASSERT_EQ(platform_end_group(pid), 0);
  text += read_all(out[0]);
  close(out[0]);
  EXPECT_EQ(platform_wait(pid), 143);
  EXPECT_TRUE(text.find("stopped\n") != std::string::npos) << text;
  EXPECT_TRUE(process_gone_within(sleeper[0], kStandInEndMs));
  const int again = platform_lock_dir(dir_.c_str(), true, false);
  EXPECT_GE(again, 0);
  platform_unlock_dir(again);
}

// A process replaced by another program (an updated executable started in
// its place): the same process id, the arguments given, and of the old
// process's descriptors only standard input, output and error, close-on-exec
// or not.
TEST_F(PlatformProcess, ExecReplacesTheProcessKeepingOnlyTheStandardDescriptors) {
  const std::string out_path = path("out");
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || dup2(out, STDOUT_FILENO) < 0) _exit(3);
    const int stray = open("/dev/null", O_RDONLY);  // not close-on-exec
    if (stray < 0) _exit(3);
    const char* argv[] = {"/bin/sh", "-c", "echo $$ \"$1\"; ls /proc/$$/fd", "sh", "one arg", nullptr};
    platform_exec(argv);
    _exit(4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::string said = read_text(out_path);
  EXPECT_EQ(said.rfind(std::to_string(pid) + " one arg\n", 0), 0u) << said;
  // The shell's own: 0-2, and the one ls reads the folder with (3) at most;
  // the stray descriptor and the file's own (both 3 or above) are gone.
  const std::string fds = said.substr(said.find('\n') + 1);
  EXPECT_TRUE(fds == "0\n1\n2\n" || fds == "0\n1\n2\n3\n") << fds;

  // A program that cannot be started: the call returns why (in a child, as
  // the call marks every descriptor close-on-exec on its way).
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const char* missing[] = {"/nonexistent/program", nullptr};
    _exit(platform_exec(missing) == ENOENT ? 0 : 1);
  }
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Exec in another working folder with another environment, the file run
// given apart from the name the program is told (argv[0]): a hand-over to a
// rebuilt game. A failure, a folder that cannot be entered or a program
// that cannot be run, leaves this process in its own working folder.
TEST_F(PlatformProcess, ExecTakesTheFolderTheEnvironmentAndTheFileToRun) {
  const std::string out_path = path("out");
  const std::string folder = path("game folder");
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    char here[4096];
    if (!getcwd(here, sizeof here)) _exit(3);
    const char* argv[] = {"the game", "-c", "echo \"$0|$(pwd)|$ONLY|${HOME-unset}\"", nullptr};
    const char* env[] = {"ONLY=this", nullptr};
    const std::string gone = path("gone");
    const PlatformExec no_folder{argv, "/bin/sh", env, gone.c_str()};
    const PlatformExec no_program{argv, "/nonexistent/sh", env, folder.c_str()};
    char now[4096];
    if (platform_exec(&no_folder) != ENOENT || !getcwd(now, sizeof now) || std::strcmp(now, here) != 0) _exit(4);
    if (platform_exec(&no_program) != ENOENT || !getcwd(now, sizeof now) || std::strcmp(now, here) != 0) _exit(5);
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || dup2(out, STDOUT_FILENO) < 0) _exit(6);
    const PlatformExec how{argv, "/bin/sh", env, folder.c_str()};
    platform_exec(&how);
    _exit(7);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(read_text(out_path), "the game|" + folder + "|this|unset\n");
}

// The bits of a "SigBlk:" or "SigIgn:" line of /proc/<pid>/status (bit
// n - 1 for signal n); 0 when the line is not there.
uint64_t status_mask(const std::string& status, const std::string& field) {
  const size_t at = status.find("\n" + field + ":\t");
  return at == std::string::npos ? 0 : std::strtoull(status.c_str() + at + field.size() + 3, nullptr, 16);
}

bool ignored_now(int sig) {
  struct sigaction now;
  return sigaction(sig, nullptr, &now) == 0 && !(now.sa_flags & SA_SIGINFO) && now.sa_handler == SIG_IGN;
}

bool blocked_now(int sig) {
  sigset_t mask;
  return sigprocmask(SIG_SETMASK, nullptr, &mask) == 0 && sigismember(&mask, sig) == 1;
}

// A program that replaces this process starts with the signal setup this
// process was started with, not with the one its run made: a SIGINT the run
// blocked is not blocked (Ctrl-C reaches the program) and a SIGTERM it
// ignored is at its default action, while a SIGHUP ignored from the start
// (nohup) stays ignored, even after the run gave it a handler. An exec that
// fails leaves the run's own setup as it was.
TEST_F(PlatformProcess, ExecHandsOnTheSignalSetupTheProcessWasStartedWith) {
  const std::string out_path = path("status");
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGHUP, SIG_IGN);
    platform_note_start_signals_for_tests();  // as started: SIGHUP ignored, nothing blocked
    signal(SIGTERM, SIG_IGN);
    signal(SIGHUP, [](int) {});
    sigset_t interrupt;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    sigprocmask(SIG_BLOCK, &interrupt, nullptr);

    const char* missing[] = {"/nonexistent/program", nullptr};
    if (platform_exec(missing) != ENOENT) _exit(3);
    if (!ignored_now(SIGTERM) || ignored_now(SIGHUP) || !blocked_now(SIGINT)) _exit(4);

    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || dup2(out, STDOUT_FILENO) < 0) _exit(5);
    const char* argv[] = {"/bin/cat", "/proc/self/status", nullptr};
    platform_exec(argv);
    _exit(6);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::string text = read_text(out_path);
  const uint64_t blocked = status_mask(text, "SigBlk"), ignored = status_mask(text, "SigIgn");
  const auto bit = [](int sig) { return uint64_t(1) << (sig - 1); };
  EXPECT_EQ(blocked, 0u) << text;
  EXPECT_EQ(ignored & bit(SIGTERM), 0u) << text;
  EXPECT_NE(ignored & bit(SIGHUP), 0u) << text;
}

}  // namespace

}  // namespace process_test
