// Starting outside programs: always from an argument vector, never through a
// shell, so a path or a name with spaces, quotes or "$(...)" in it reaches the
// program as one argument and runs nothing. Optionally in another folder, with
// another environment, with standard output on a descriptor of ours, or in a
// session of its own. Also the search of a program along a PATH list.
#pragma once
#include <sys/types.h>

#include <cstddef>

struct PlatformSpawn {
  const char* const* argv;  // argv[0] is the program's path (no PATH search); null-terminated
  const char* const* envp;  // null-terminated; null: this process's environment
  const char* cwd;          // the child's working folder; null: ours
  int stdout_fd;            // the child's standard output; -1: ours
  int stderr_fd;            // the child's standard error; -1: ours
  bool stdin_null;          // standard input from /dev/null instead of ours
  bool new_session;         // a session of its own: no terminal, no signals of our process group
  int stdin_fd = -1;        // the child's standard input (over stdin_null); -1: as stdin_null says
  bool close_other_fds = false;  // the child inherits no descriptor above 2 (above 3 with fd3), close-on-exec or not
  // The child is killed (SIGKILL) when the thread that started it ends, and
  // so when this process ends however it ends: for helpers whose half-done
  // work is worthless once nobody reads it. The starting thread must outlive
  // the child (it waits for it).
  bool die_with_parent = false;
  int fd3 = -1;             // passed to the child as its descriptor 3 (a lock it goes on holding); -1: none
  // The child leads a process group of its own, and that whole group, with
  // whatever it leaves orphaned (Ninja runs each command in a group of its
  // own), ends when the child exits and when this process ends, however it
  // ends (SIGKILL too): within a second, SIGTERM first, so a build tool can
  // stop its commands and a script can put its files back. For builds and
  // generators whose work is worthless once nobody reads it. The id given
  // back is that of a small supervisor process: waiting for it gives the
  // child's own exit code or signal; platform_end_group ends the group
  // sooner. Over die_with_parent; not with new_session, nor with
  // platform_wait_for (its SIGKILL would end the supervisor, not the group).
  bool group_ends_with_parent = false;
};

// Starts the program; 0 with its id in `pid`, else the errno value (a missing
// program, a working folder that cannot be entered, ...).
int platform_spawn(const PlatformSpawn* how, pid_t* pid);

// For a program started with group_ends_with_parent (`pid` as given back):
// ends its group now, as when this process ends (SIGTERM, up to 2 s, then
// SIGKILL). Returns at once (0, or the errno value); platform_wait then
// gives the program's own exit code or signal.
int platform_end_group(pid_t pid);

struct PlatformExec {
  const char* const* argv;         // null-terminated; argv[0] is what the program is told it was started as
  const char* program = nullptr;   // the file to run (no PATH search); null: argv[0]
  const char* const* envp = nullptr;  // null-terminated; null: this process's environment
  const char* cwd = nullptr;       // the program's working folder; null or empty: ours
};

// Replaces this process with the program: the same process id, terminal and
// process group. The program inherits standard input, output and error
// only, and starts with the signal mask and the ignored signals this process
// was started with (every other signal at its default action), not with what
// this run set up. Returns only on failure, with the errno value (a working
// folder that cannot be entered, a program that cannot be run); this
// process's own signal setup and working folder are then as before (its
// descriptors above standard error stay close-on-exec).
int platform_exec(const PlatformExec* how);
// The same for argv[0] with this process's environment and working folder.
int platform_exec(const char* const* argv);

// Waits for the child; its exit code 0..255, or -1 when it ended by a signal
// or could not be waited for.
int platform_wait(pid_t pid);

// Waits at most `timeout_ms` for the child; one that takes longer is killed
// (SIGKILL) and reaped. Its exit code 0..255, -1 when it ended by a signal or
// could not be waited for, kPlatformTimedOut when it was killed.
constexpr int kPlatformTimedOut = -2;
int platform_wait_for(pid_t pid, int timeout_ms);

// Starts and waits: true when the program ran, with its exit code in
// `exit_code` (-1 after a signal).
bool platform_run(const PlatformSpawn* how, int* exit_code);

// The first executable regular file called `name` in the folders of the
// ":"-separated `path_list` (an empty element is the working folder), like a
// shell's command search. `name` must not contain "/". True with the path in
// `out` when one was found and fits.
bool platform_find_program(const char* name, const char* path_list, char* out, size_t capacity);

// For tests: what platform_exec takes as the signal setup this process was
// started with is read again now.
void platform_note_start_signals_for_tests(void);
// For tests: this layer's close_range calls answer ENOSYS from now on (also
// in the copies it forks to start programs), as on kernels before 5.9 or
// under seccomp profiles that refuse it: the open descriptors are closed one
// by one, as /proc/self/fd lists them.
void platform_refuse_close_range_for_tests(bool refuse);
// For tests: /proc/self/fd cannot be read from now on (also in the copies
// this layer forks), as where /proc is not mounted: without close_range, the
// open descriptors are found with poll(2) up to the descriptor limit.
void platform_hide_fd_list_for_tests(bool hide);
