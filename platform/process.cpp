#include "platform/process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <dirent.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

extern char** environ;

namespace {

bool g_close_range_refused;  // set by tests: close_range reports ENOSYS
bool g_fd_list_hidden;       // set by tests: /proc/self/fd cannot be opened, as without /proc

// close_range(2) as the kernel answers it (kernels before 5.9, and seccomp
// profiles that predate it, answer ENOSYS or EPERM).
int close_range_or_refused(unsigned first, unsigned last, int flags) {
  if (g_close_range_refused) {
    errno = ENOSYS;
    return -1;
  }
  return close_range(first, last, flags);
}

// Closes one descriptor, or with `cloexec` marks it close-on-exec.
void close_one(int fd, bool cloexec) {
  if (cloexec) fcntl(fd, F_SETFD, FD_CLOEXEC);
  else close(fd);
}

// The descriptors from `first` to `last` that are open, as /proc/self/fd
// lists them (read with getdents64 into a stack buffer: opendir allocates),
// closed or marked. False when the list cannot be read (no /proc, or no
// descriptor left to read it with). Async-signal-safe.
bool close_listed(unsigned first, unsigned last, bool cloexec) {
  if (g_fd_list_hidden) return false;
  const int dir = open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  alignas(8) char buf[2048];
  bool read_all = false;
  for (;;) {
    const long n = syscall(SYS_getdents64, dir, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      read_all = n == 0;
      break;
    }
    bool closed = false;
    for (long off = 0; off < n;) {
      const auto* d = reinterpret_cast<const struct dirent64*>(buf + off);
      off += d->d_reclen;
      const char* p = d->d_name;
      if (*p < '0' || *p > '9') continue;  // "." and ".."
      uint64_t fd = 0;
      while (*p >= '0' && *p <= '9' && fd <= UINT32_MAX) fd = fd * 10 + uint64_t(*p++ - '0');
      if (fd == uint64_t(dir) || fd < first || fd > last) continue;
      close_one(int(fd), cloexec);
      closed = !cloexec;
    }
    // A listing read while its entries go may skip some: it is read again
    // from its start until a pass closes nothing.
    if (closed && lseek(dir, 0, SEEK_SET) != 0) break;
  }
  close(dir);
  return read_all;
}

// Without the list: poll(2) tells the open descriptors from the others
// (POLLNVAL) for a batch at a time, up to `open_max` (the descriptor limit,
// read before any fork). Async-signal-safe.
void close_polled(unsigned first, unsigned last, bool cloexec, long open_max) {
  constexpr int kBatch = 256;
  const uint64_t end = std::min(uint64_t(last) + 1, uint64_t(open_max > 0 ? open_max : 1024));
  pollfd batch[kBatch];
  for (uint64_t base = first; base < end; base += kBatch) {
    const int count = int(std::min<uint64_t>(kBatch, end - base));
    for (int i = 0; i < count; i++) batch[i] = pollfd{int(base + uint64_t(i)), 0, 0};
    int rc;
    do rc = poll(batch, nfds_t(count), 0);
    while (rc < 0 && errno == EINTR);
    for (int i = 0; i < count; i++)
      if (rc < 0 || !(batch[i].revents & POLLNVAL)) close_one(batch[i].fd, cloexec);
  }
}

// Closes (with `cloexec`: marks close-on-exec) every descriptor from `first`
// to `last`: in one call where the kernel takes close_range, else those that
// are open, one by one. Async-signal-safe.
void close_descriptors(unsigned first, unsigned last, bool cloexec, long open_max) {
  if (first > last || close_range_or_refused(first, last, cloexec ? CLOSE_RANGE_CLOEXEC : 0) == 0) return;
  if (!close_listed(first, last, cloexec)) close_polled(first, last, cloexec, open_max);
}

// The highest descriptor number a process may hold, plus one.
long descriptor_limit(void) {
  const long most = sysconf(_SC_OPEN_MAX);
  return most > 0 ? most : 1024;
}

// In a forked child: the descriptors, folder and session `how` asks for.
// The report pipe moves above descriptor 3 first, out of the way of the ones
// set up here (`report_fd` follows it). Async-signal-safe calls only. 0, or
// the errno value of what failed.
int child_setup(const PlatformSpawn* how, int* report_fd, long open_max) {
  int err = 0;
  if (*report_fd <= 3) {
    const int moved = fcntl(*report_fd, F_DUPFD_CLOEXEC, 4);
    if (moved < 0) return errno;
    *report_fd = moved;
  }
  if (how->stdin_fd >= 0 && dup2(how->stdin_fd, STDIN_FILENO) < 0) err = errno;
  if (!err && how->stdin_fd < 0 && how->stdin_null) {
    const int fd = open("/dev/null", O_RDONLY);
    if (fd < 0 || dup2(fd, STDIN_FILENO) < 0) err = errno;
    if (fd > STDIN_FILENO) close(fd);
  }
  if (!err && how->stdout_fd >= 0 && dup2(how->stdout_fd, STDOUT_FILENO) < 0) err = errno;
  if (!err && how->stderr_fd >= 0 && dup2(how->stderr_fd, STDERR_FILENO) < 0) err = errno;
  // dup2 onto itself would keep close-on-exec: the flag is cleared instead.
  if (!err && how->fd3 == 3 && fcntl(3, F_SETFD, 0) < 0) err = errno;
  if (!err && how->fd3 >= 0 && how->fd3 != 3 && dup2(how->fd3, 3) < 0) err = errno;
  if (!err && how->cwd && *how->cwd && chdir(how->cwd) != 0) err = errno;
  if (!err && how->new_session && !how->group_ends_with_parent && setsid() < 0) err = errno;
  if (!err && how->close_other_fds) {
    // Everything above the ones set up but the report pipe (close-on-exec).
    const unsigned first = how->fd3 >= 0 ? 4 : STDERR_FILENO + 1;
    if (unsigned(*report_fd) > first) close_descriptors(first, unsigned(*report_fd) - 1, false, open_max);
    close_descriptors(unsigned(*report_fd) + 1, ~0U, false, open_max);
  }
  return err;
}

// In a forked child: execs the program; on failure its errno goes to the
// report pipe and the child ends.
[[noreturn]] void child_exec(const PlatformSpawn* how, char* const* envp, int report_fd, int err) {
  if (!err) {
    execve(how->argv[0], const_cast<char* const*>(how->argv), envp);
    err = errno;
  }
  ssize_t n;
  do n = write(report_fd, &err, sizeof err);
  while (n < 0 && errno == EINTR);
  _exit(127);
}

// In the parent: the report pipe says whether the program started (exec
// closed it) or why not (an errno value); a child that failed is reaped.
int collect_report(int report[2], pid_t child, pid_t* pid) {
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

// The report pipe and the fork: 0 with the child's id in `child` (0 in the
// child), else the errno value with nothing left open.
int fork_reporting(int report[2], pid_t* child) {
  if (pipe2(report, O_CLOEXEC) != 0) return errno;
  *child = fork();
  if (*child >= 0) return 0;
  const int err = errno;
  close(report[0]);
  close(report[1]);
  return err;
}

// fork and exec for what posix_spawn cannot set up (the parent-death
// signal). Between fork and exec the child makes only async-signal-safe
// calls; a failure before exec comes back as errno through a pipe that exec
// closes.
int spawn_forked(const PlatformSpawn* how, pid_t* pid) {
  int report[2];
  const pid_t parent = getpid();
  char* const* envp = how->envp ? const_cast<char* const*>(how->envp) : environ;
  const long open_max = descriptor_limit();
  pid_t child = -1;
  if (const int err = fork_reporting(report, &child)) return err;
  if (child == 0) {
    int err = 0;
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) err = errno;
    // The parent may have ended before the signal was armed.
    else if (getppid() != parent) _exit(127);
    if (!err) err = child_setup(how, &report[1], open_max);
    child_exec(how, envp, report[1], err);
  }
  return collect_report(report, child, pid);
}

// ---- A process group that ends with us ----------------------------------------------------
//
// PR_SET_PDEATHSIG reaches only the direct child: a build's CMake, Ninja and
// compilers would run on as orphans when this process is killed (a link
// finished seconds after the launcher was gone), and Ninja runs each command
// in a process group of its own, out of reach of a signal to ours. So the
// child we start is a supervisor, forked and never exec'd (async-signal-safe
// calls only: it is the copy of a threaded process), which
//   - starts the program as the leader of a new process group;
//   - is a child subreaper: whatever of the program's tree loses its parent
//     (Ninja's commands once Ninja is gone) is reparented to it, where it can
//     be found, killed and reaped;
//   - looks every 20 ms at three things: the program's end, its own parent
//     (getppid() changes when this process ends, however it ends: nothing of
//     ours has to run for it to notice), and a pending kEndGroupSignal
//     (platform_end_group: the group is to end now);
//   - then ends the group: SIGTERM (Ninja stops its commands and removes
//     their half-written outputs, a script's trap puts its files back), up
//     to 2 s for the group to go, SIGKILL for what is left of it, then
//     SIGKILL for every process still reparented to it (read from
//     /proc/thread-self/children), each with the group it leads;
//   - and ends the way the program ended (its exit code, or its signal), so
//     that waiting for the supervisor is waiting for the program.
// It ignores the terminal's signals (Ctrl-C reaches our whole process group)
// because it must outlive us to do its work; the program's group is not
// ours, so those signals do not reach it: it ends with us, through the
// supervisor.

constexpr long kWatchNanoseconds = 20000000;  // 20 ms between looks at the program and our parent
constexpr long kStepNanoseconds = 5000000;    // 5 ms between looks while the group ends
constexpr int64_t kTermGraceMs = 2000;        // SIGTERM to SIGKILL: room for a trap on a busy machine
constexpr int64_t kSweepMs = 1000;            // at most this long after SIGKILL for the orphans to go
const int kQuietSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};
// platform_end_group's request. The supervisor keeps it blocked with its
// default action, so it stays pending until the next look.
constexpr int kEndGroupSignal = SIGUSR1;

bool end_requested(void) {
  sigset_t pending;
  return sigpending(&pending) == 0 && sigismember(&pending, kEndGroupSignal) == 1;
}

void nap(long nanoseconds) {
  timespec t{0, nanoseconds};
  while (nanosleep(&t, &t) < 0 && errno == EINTR) {
  }
}

int64_t monotonic_ms(void) {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// A fork that runs no fork handlers: in the supervisor, a copy of a threaded
// process, a handler could wait for a lock held by a thread that is not
// there.
pid_t plain_fork(void) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  return _Fork();
#else
  return fork();
#endif
}

// Reaps every ended child, noting the program's status when it is among
// them. True when no child is left at all.
bool reap_children(pid_t program, int* status, bool* reaped) {
  for (;;) {
    int st = 0;
    const pid_t got = waitpid(-1, &st, WNOHANG);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno == ECHILD;
    if (got == 0) return false;
    if (got == program) {
      *status = st;
      *reaped = true;
    }
  }
}

// SIGKILL for every process reparented to us, and for the group each leads
// (Ninja's commands lead their own).
void kill_children(void) {
  const int fd = open("/proc/thread-self/children", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;  // no such file: the orphans are reaped when they end
  char buf[512];
  long pid = 0;
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; i++) {
      if (buf[i] >= '0' && buf[i] <= '9') {
        if (pid < 100000000) pid = pid * 10 + (buf[i] - '0');
        continue;
      }
      if (pid > 1) {
        kill(-pid_t(pid), SIGKILL);
        kill(pid_t(pid), SIGKILL);
      }
      pid = 0;
    }
  }
  if (pid > 1) {
    kill(-pid_t(pid), SIGKILL);
    kill(pid_t(pid), SIGKILL);
  }
  close(fd);
}

[[noreturn]] void supervise(pid_t program, pid_t parent) {
  int status = 0;
  bool reaped = false;
  while (!reap_children(program, &status, &reaped) && !reaped && getppid() == parent && !end_requested())
    nap(kWatchNanoseconds);
  const bool orphaned = getppid() != parent;
  // The group's id stays taken while any member lives; once it is empty the
  // kill finds nobody (a new group under that id would need the process ids
  // to wrap around within these milliseconds).
  kill(-program, SIGTERM);
  for (const int64_t end = monotonic_ms() + kTermGraceMs; monotonic_ms() < end; nap(kStepNanoseconds)) {
    reap_children(program, &status, &reaped);
    if (kill(-program, 0) != 0 && errno == ESRCH) break;
  }
  kill(-program, SIGKILL);
  for (const int64_t end = monotonic_ms() + kSweepMs; monotonic_ms() < end; nap(kStepNanoseconds)) {
    if (reap_children(program, &status, &reaped)) break;
    kill_children();
  }
  if (orphaned || !reaped) _exit(1);  // nobody waits for the answer
  if (WIFEXITED(status)) _exit(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    // The same signal ends us, without a core file of this copy.
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    const int sig = WTERMSIG(status);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigaction(sig, &dfl, nullptr);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    sigprocmask(SIG_UNBLOCK, &one, nullptr);
    kill(getpid(), sig);
  }
  _exit(127);
}

int spawn_supervised(const PlatformSpawn* how, pid_t* pid) {
  int report[2];
  const pid_t parent = getpid();
  char* const* envp = how->envp ? const_cast<char* const*>(how->envp) : environ;
  const long open_max = descriptor_limit();
  pid_t supervisor = -1;
  if (const int err = fork_reporting(report, &supervisor)) return err;
  if (supervisor == 0) {
    // Held back until they are ignored (the end request for good); the
    // program gets the mask we had.
    sigset_t quiet, old;
    sigemptyset(&quiet);
    for (const int sig : kQuietSignals) sigaddset(&quiet, sig);
    sigaddset(&quiet, kEndGroupSignal);
    sigprocmask(SIG_BLOCK, &quiet, &old);
    int err = 0;
    if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) err = errno;
    if (getppid() != parent) _exit(127);  // we are gone already
    const pid_t self = getpid();
    const pid_t program = err ? -1 : plain_fork();
    if (program == 0) {
      sigprocmask(SIG_SETMASK, &old, nullptr);
      int e = 0;
      if (setpgid(0, 0) != 0) e = errno;
      else if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) e = errno;  // a supervisor killed outright takes it along
      else if (getppid() != self) _exit(127);
      if (!e) e = child_setup(how, &report[1], open_max);
      child_exec(how, envp, report[1], e);
    }
    if (program < 0) child_exec(how, envp, report[1], err ? err : errno ? errno : EAGAIN);  // reports, never execs
    setpgid(program, program);  // before any signal to the group: it exists either way
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    for (const int sig : kQuietSignals) sigaction(sig, &ignore, nullptr);
    // An ignored signal would be dropped, a handler of ours never runs here.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigaction(kEndGroupSignal, &dfl, nullptr);
    sigaddset(&old, kEndGroupSignal);
    sigprocmask(SIG_SETMASK, &old, nullptr);
    // Ours and the launcher's descriptors (the report pipe among them, which
    // platform_spawn waits on): only the program keeps what it needs.
    close_descriptors(0, ~0U, false, open_max);
    supervise(program, parent);
  }
  return collect_report(report, supervisor, pid);
}

// ---- Signals across exec ------------------------------------------------------------------
//
// exec puts a handled signal back to its default action, but keeps an
// ignored signal ignored and the signal mask as it is: a program that
// replaces itself would hand on what its own run set up (a SIGPIPE it
// ignores, a SIGINT it blocked, so that Ctrl-C would no longer reach the new
// program). The new program starts instead with the mask and the ignored
// signals this process was started with (a SIGHUP that nohup ignores stays
// ignored), every other signal at its default action.

struct SignalSetup {
  sigset_t mask;
  sigset_t ignored;
};

bool ignores(const struct sigaction& action) {
  return !(action.sa_flags & SA_SIGINFO) && action.sa_handler == SIG_IGN;
}

SignalSetup read_signals(void) {
  SignalSetup s;
  sigemptyset(&s.ignored);
  sigprocmask(SIG_SETMASK, nullptr, &s.mask);
  for (int sig = 1; sig < NSIG; sig++) {
    struct sigaction now;
    if (sigaction(sig, nullptr, &now) == 0 && ignores(now)) sigaddset(&s.ignored, sig);
  }
  return s;
}

// Read before main, as the program was started.
SignalSetup g_start_signals = read_signals();

// What the way to exec changed, put back when exec fails.
struct sigaction g_own_actions[NSIG];
bool g_own_action_changed[NSIG];
sigset_t g_own_mask;

void start_signals_for_exec(void) {
  sigset_t all;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &g_own_mask);
  for (int sig = 1; sig < NSIG; sig++) {
    g_own_action_changed[sig] = false;
    struct sigaction now;
    if (sig == SIGKILL || sig == SIGSTOP || sigaction(sig, nullptr, &now) != 0) continue;
    const bool ignored_at_start = sigismember(&g_start_signals.ignored, sig) == 1;
    // A handler goes back to the default action by exec itself.
    if (ignores(now) == ignored_at_start) continue;
    struct sigaction want {};
    want.sa_handler = ignored_at_start ? SIG_IGN : SIG_DFL;
    sigemptyset(&want.sa_mask);
    g_own_action_changed[sig] = sigaction(sig, &want, &g_own_actions[sig]) == 0;
  }
  sigprocmask(SIG_SETMASK, &g_start_signals.mask, nullptr);
}

void own_signals_back(void) {
  sigset_t all;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, nullptr);
  for (int sig = 1; sig < NSIG; sig++)
    if (g_own_action_changed[sig]) sigaction(sig, &g_own_actions[sig], nullptr);
  sigprocmask(SIG_SETMASK, &g_own_mask, nullptr);
}

}  // namespace

int platform_spawn(const PlatformSpawn* how, pid_t* pid) {
  if (!how || !how->argv || !how->argv[0] || !pid) return EINVAL;
  if (how->group_ends_with_parent) return spawn_supervised(how, pid);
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

int platform_end_group(pid_t pid) { return kill(pid, kEndGroupSignal) == 0 ? 0 : errno; }

int platform_exec(const PlatformExec* how) {
  if (!how || !how->argv || !how->argv[0]) return EINVAL;
  const char* program = how->program ? how->program : how->argv[0];
  // Every descriptor above standard error closes at exec, however it was
  // opened.
  close_descriptors(STDERR_FILENO + 1, ~0U, true, descriptor_limit());
  // Our working folder, to go back to when the program cannot be run.
  int here = -1;
  if (how->cwd && *how->cwd) {
    here = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (here < 0 || chdir(how->cwd) != 0) {
      const int err = errno;
      if (here >= 0) close(here);
      return err;
    }
  }
  start_signals_for_exec();
  execve(program, const_cast<char* const*>(how->argv),
         how->envp ? const_cast<char* const*>(how->envp) : environ);
  const int err = errno;
  own_signals_back();  // this process goes on
  if (here >= 0) {
    if (fchdir(here) != 0) {
      // The folder we were in is out of reach: nothing better to stay in.
    }
    close(here);
  }
  return err;
}

int platform_exec(const char* const* argv) {
  const PlatformExec how{argv};
  return platform_exec(&how);
}

void platform_note_start_signals_for_tests(void) { g_start_signals = read_signals(); }

void platform_refuse_close_range_for_tests(bool refuse) { g_close_range_refused = refuse; }

void platform_hide_fd_list_for_tests(bool hide) { g_fd_list_hidden = hide; }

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
