#include "platform/process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

extern char** environ;

int platform_spawn(const PlatformSpawn* how, pid_t* pid) {
  if (!how || !how->argv || !how->argv[0] || !pid) return EINVAL;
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
  if (!err && how->cwd && *how->cwd) err = posix_spawn_file_actions_addchdir_np(&actions, how->cwd);
  if (!err && how->new_session) err = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  if (!err)
    err = posix_spawn(pid, how->argv[0], &actions, &attr, const_cast<char* const*>(how->argv),
                      how->envp ? const_cast<char* const*>(how->envp) : environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return err;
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
