#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

extern char** environ;

namespace {

constexpr long kPollNanoseconds = 5000000;  // 5 ms between looks at the child

// posix_spawn's records, released whatever happens.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

bool start(const char* const* argv, SpawnSetup* s, pid_t* pid) {
  if (!argv || !argv[0]) return false;
  posix_spawn_file_actions_addopen(&s->actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  char* const* args = const_cast<char* const*>(argv);
  return posix_spawnp(pid, argv[0], &s->actions, &s->attributes, args, environ) == 0;
}

int64_t now_ms(void) {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

int status_code(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return kProcessSignalled;
}

}  // namespace

int platform_run(const char* const* argv, int stdout_fd, int timeout_ms) {
  SpawnSetup s;
  // dup2 onto a descriptor clears its close-on-exec flag in the child.
  if (stdout_fd >= 0) posix_spawn_file_actions_adddup2(&s.actions, stdout_fd, STDOUT_FILENO);
  pid_t pid = 0;
  if (!start(argv, &s, &pid)) return kProcessNotStarted;
  const int64_t deadline = now_ms() + (timeout_ms > 0 ? timeout_ms : 0);
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return status_code(status);
    if (done < 0 && errno != EINTR) return kProcessNotStarted;
    if (now_ms() >= deadline) {
      kill(pid, SIGKILL);
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return kProcessTimedOut;
    }
    const timespec pause{0, kPollNanoseconds};
    nanosleep(&pause, nullptr);
  }
}

bool platform_spawn_detached(const char* const* argv, const char* cwd, int fd3, pid_t* pid) {
  SpawnSetup s;
  posix_spawnattr_setflags(&s.attributes, POSIX_SPAWN_SETSID);
  if (cwd && *cwd) posix_spawn_file_actions_addchdir_np(&s.actions, cwd);
  // A descriptor already numbered 3 is copied first: dup2 onto itself would
  // keep its close-on-exec flag.
  const int copy = fd3 == 3 ? fcntl(fd3, F_DUPFD_CLOEXEC, 4) : -1;
  if (fd3 >= 0) posix_spawn_file_actions_adddup2(&s.actions, copy >= 0 ? copy : fd3, 3);
  pid_t child = 0;
  const bool started = start(argv, &s, &child);
  if (copy >= 0) close(copy);
  if (started && pid) *pid = child;
  return started;
}
