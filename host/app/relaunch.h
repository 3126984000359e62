// Starting the executable again once the in-game launcher asked for it (a
// setting a running game cannot take, another ROM). The restart happens only
// after the whole shut-down, so the restarted game finds config.ini, the
// battery save and the resume state written.
#pragma once
#include <cstddef>

constexpr size_t kRelaunchPathSize = 1024;
constexpr int kRelaunchMaxArgs = 8;

struct RelaunchRequest {
  bool restart;       // start the executable again at shut-down
  bool resume;        // pass the resume state
  bool launcher;      // open the launcher in the new process (else --no-launcher)
  char rom_path[kRelaunchPathSize];
  char resume_path[kRelaunchPathSize];
};

// The request the in-game launcher fills; empty until then.
RelaunchRequest* host_relaunch_request(void);

// The arguments of the restart (argv[0] not included), pointing into the
// request and `config_path`: "--launcher" or "--no-launcher"; "--config" and
// the path when one was given; "--resume-state" and its path when asked;
// "--rom" and the ROM path. Returns the count (at most kRelaunchMaxArgs).
int relaunch_build_args(const RelaunchRequest* request, const char* config_path,
                        const char* out[kRelaunchMaxArgs]);

// Replaces this process with the executable at this program's path
// (exe_module_path: after a rebuild or an update there, the new program)
// given `argv` (argc entries, argv[0] excluded) as its arguments, passed as
// they are (no shell): the same process id, terminal and process group, so
// Ctrl+C in the terminal and whoever waits for the process reach the
// restarted game. When no file is at the path or it cannot be started, the
// running program's own file (/proc/self/exe, there as long as it runs)
// starts instead, told the same path as argv[0]. It inherits standard input,
// output and error only, and the signal setup the process was started with.
// Returns only when nothing could be started (each reason on standard
// error).
void host_relaunch(int argc, const char* const* argv);
// The exit code of a run whose restart could not start the executable again:
// the failure exit of the shut-down.
constexpr int kRelaunchExitFailed = 1;
// Stands in for /proc/self/exe as the running program's file (null: that
// again).
void host_relaunch_set_image_for_tests(const char* path);

// Replaces this process with the program at `exe` (absolute), given this
// process's own arguments (argv[0] excepted): for a program an update
// replaced under the running process. The new program keeps this process's
// id and inherits standard input, output and error only. Returns only when
// it could not be started (the reason on standard error).
void host_restart_afresh(const char* exe);
