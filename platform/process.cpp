#include "platform/process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

extern char** environ;

namespace {

// fork and exec for what posix_spawn cannot set up (the parent-death
// signal). Between fork and exec the child makes only async-signal-safe
// calls; a failure before exec comes back as errno through a pipe that exec
// closes.
int spawn_forked(const PlatformSpawn* how, pid_t* pid) {
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return errno;
  const pid_t parent = getpid();
  char* const* envp = how->envp ? const_cast<char* const*>(how->envp) : environ;
  const pid_t child = fork();
  if (child < 0) {
    const int err = errno;
    close(report[0]);
    close(report[1]);
    return err;
  }
  if (child == 0) {
    int err = 0;
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) err = errno;
    // The parent may have ended before the signal was armed.
    else if (getppid() != parent) _exit(127);
    if (!err && how->stdin_fd >= 0 && dup2(how->stdin_fd, STDIN_FILENO) < 0) err = errno;
    if (!err && how->stdin_fd < 0 && how->stdin_null) {
      const int fd = open("/dev/null", O_RDONLY);
      if (fd < 0 || dup2(fd, STDIN_FILENO) < 0) err = errno;
      if (fd > STDIN_FILENO) close(fd);
    }
    if (!err && how->stdout_fd >= 0 && dup2(how->stdout_fd, STDOUT_FILENO) < 0) err = errno;
    if (!err && how->stderr_fd >= 0 && dup2(how->stderr_fd, STDERR_FILENO) < 0) err = errno;
    if (!err && how->cwd && *how->cwd && chdir(how->cwd) != 0) err = errno;
    if (!err && how->new_session && setsid() < 0) err = errno;
    if (!err && how->close_other_fds) {
      // Everything above standard error but the report pipe (close-on-exec).
      if (report[1] > STDERR_FILENO + 1) close_range(STDERR_FILENO + 1, unsigned(report[1]) - 1, 0);
      close_range(unsigned(report[1]) + 1, ~0U, 0);
    }
    if (!err) {
      execve(how->argv[0], const_cast<char* const*>(how->argv), envp);
      err = errno;
    }
    ssize_t n;
    do n = write(report[1], &err, sizeof err);
    while (n < 0 && errno == EINTR);
    _exit(127);
  }
  close(report[1]);
  int err = 0;
  ssize_t n;
  do n = read(report[0], &err, sizeof err);
  while (n < 0 && errno == EINTR);
  close(report[0]);
  if (n == ssize_t(sizeof err)) {
    int status;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return err ? err : ECHILD;
  }
  *pid = child;
  return 0;
}

}  // namespace

int platform_spawn(const PlatformSpawn* how, pid_t* pid) {
  if (!how || !how->argv || !how->argv[0] || !pid) return EINVAL;
  if (how->die_with_parent) return spawn_forked(how, pid);
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  if (posix_spawn_file_actions_init(&actions) != 0) return ENOMEM;
  if (posix_spawnattr_init(&attr) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return ENOMEM;
  }
  int err = 0;
  // dup2 clears close-on-exec on the copy, so the descriptors may be ours
  // with O_CLOEXEC and still reach the child.
  if (how->stdin_fd >= 0) err = posix_spawn_file_actions_adddup2(&actions, how->stdin_fd, STDIN_FILENO);
  else if (how->stdin_null) err = posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (!err && how->stdout_fd >= 0) err = posix_spawn_file_actions_adddup2(&actions, how->stdout_fd, STDOUT_FILENO);
  if (!err && how->stderr_fd >= 0) err = posix_spawn_file_actions_adddup2(&actions, how->stderr_fd, STDERR_FILENO);
  if (!err && how->fd3 >= 0) err = posix_spawn_file_actions_adddup2(&actions, how->fd3, 3);
  if (!err && how->close_other_fds) err = posix_spawn_file_actions_addclosefrom_np(&actions, how->fd3 >= 0 ? 4 : STDERR_FILENO + 1);
  if (!err && how->cwd && *how->cwd) err = posix_spawn_file_actions_addchdir_np(&actions, how->cwd);
  if (!err && how->new_session) err = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  if (!err)
    err = posix_spawn(pid, how->argv[0], &actions, &attr, const_cast<char* const*>(how->argv),
                      how->envp ? const_cast<char* const*>(how->envp) : environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return err;
}

int platform_exec(const char* const* argv) {
  if (!argv || !argv[0]) return EINVAL;
  // Every descriptor above standard error closes at exec, however it was
  // opened; the old way where the kernel lacks the flag.
  if (close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
    const long most = sysconf(_SC_OPEN_MAX);
    for (int fd = STDERR_FILENO + 1; fd < (most > 0 ? most : 1024); fd++) fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  execv(argv[0], const_cast<char* const*>(argv));
  return errno;
}

int platform_wait(pid_t pid) {
  int status = 0;
  pid_t got;
  do got = waitpid(pid, &status, 0);
  while (got < 0 && errno == EINTR);
  if (got != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

int platform_wait_for(pid_t pid, int timeout_ms) {
  constexpr long kPollNanoseconds = 5000000;  // 5 ms between looks at the child
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const int64_t deadline = int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000 + (timeout_ms > 0 ? timeout_ms : 0);
  for (;;) {
    int status = 0;
    const pid_t got = waitpid(pid, &status, WNOHANG);
    if (got == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (got < 0 && errno != EINTR) return -1;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000 >= deadline) {
      kill(pid, SIGKILL);
      platform_wait(pid);
      return kPlatformTimedOut;
    }
    const timespec pause{0, kPollNanoseconds};
    nanosleep(&pause, nullptr);
  }
}

bool platform_run(const PlatformSpawn* how, int* exit_code) {
  pid_t pid;
  if (platform_spawn(how, &pid) != 0) return false;
  const int code = platform_wait(pid);
  if (exit_code) *exit_code = code;
  return true;
}

bool platform_find_program(const char* name, const char* path_list, char* out, size_t capacity) {
  if (!name || !*name || std::strchr(name, '/') || !path_list || !*path_list) return false;
  for (const char* p = path_list;;) {
    const char* end = std::strchr(p, ':');
    const size_t n = end ? size_t(end - p) : std::strlen(p);
    char candidate[4096];
    const int len = n ? std::snprintf(candidate, sizeof candidate, "%.*s/%s", int(n), p, name)
                      : std::snprintf(candidate, sizeof candidate, "./%s", name);
    struct stat st;
    if (len > 0 && size_t(len) < sizeof candidate && stat(candidate, &st) == 0 && S_ISREG(st.st_mode) &&
        access(candidate, X_OK) == 0) {
      if (size_t(len) >= capacity) return false;
      std::memcpy(out, candidate, size_t(len) + 1);
      return true;
    }
    if (!end) return false;
    p = end + 1;
  }
}
