// Starting other programs: always with an argument vector (never through a
// shell, so no text becomes a command by accident), standard input from
// /dev/null, and the rest of the descriptors this process marked
// close-on-exec left behind.
#pragma once
#include <sys/types.h>

// What a finished run ended with.
enum : int {
  kProcessNotStarted = -1,  // the program could not be started
  kProcessTimedOut = -2,    // killed after the time limit
  kProcessSignalled = -3,   // ended by a signal of its own
};

// Runs `argv` (null-terminated; argv[0] is looked up on PATH when it holds no
// "/") and waits at most `timeout_ms` for it; one that takes longer is killed
// (SIGKILL) and reaped. Its standard output goes to `stdout_fd` when that is
// 0 or more, else it shares this process's. Returns its exit status (0..255)
// or one of the negative codes above.
int platform_run(const char* const* argv, int stdout_fd, int timeout_ms);

// Starts `argv` as a program that outlives this process: a session of its
// own, `cwd` as its working folder (null: this one's), standard input from
// /dev/null, and descriptor `fd3` (when 0 or more) as its descriptor 3. The
// caller may reap it with waitpid. True with its id in `pid`.
bool platform_spawn_detached(const char* const* argv, const char* cwd, int fd3, pid_t* pid);
