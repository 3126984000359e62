#include "host/app/relaunch.h"

#include <sys/types.h>

#include <cstdio>
#include <cstring>

#include "host/app/working_folder.h"
#include "platform/process.h"

namespace {
RelaunchRequest g_request;
}  // namespace

RelaunchRequest* host_relaunch_request(void) { return &g_request; }

int relaunch_build_args(const RelaunchRequest* r, const char* config_path, const char* out[kRelaunchMaxArgs]) {
  int n = 0;
  out[n++] = r->launcher ? "--launcher" : "--no-launcher";
  if (config_path && *config_path) {
    out[n++] = "--config";
    out[n++] = config_path;
  }
  if (r->resume) {
    out[n++] = "--resume-state";
    out[n++] = r->resume_path;
  }
  out[n++] = "--rom";
  out[n++] = r->rom_path;
  return n;
}

int host_relaunch(int argc, const char* const* argv) {
  char exe[kRelaunchPathSize];
  if (!exe_module_path(exe, sizeof exe)) {
    std::fputs("[relaunch] cannot determine this executable's path\n", stderr);
    return 0;
  }
  // The arguments reach the new process as they are: no shell, no quoting.
  constexpr int kMaxArgv = 64;
  if (argc < 0 || argc > kMaxArgv - 2) {
    std::fprintf(stderr, "[relaunch] too many arguments (%d)\n", argc);
    return 0;
  }
  const char* child_argv[kMaxArgv];
  child_argv[0] = exe;
  for (int i = 0; i < argc; ++i) child_argv[i + 1] = argv[i];
  child_argv[argc + 1] = nullptr;

  // The new process inherits standard input, output and error only: not the
  // log file, the audio device, a lock or a socket this one still holds.
  PlatformSpawn how{child_argv, nullptr, nullptr, -1, -1, false, false};
  how.close_other_fds = true;
  pid_t pid;
  const int err = platform_spawn(&how, &pid);
  if (err != 0) {
    std::fprintf(stderr, "[relaunch] posix_spawn failed (%d): %s: %s\n", err, std::strerror(err), exe);
    return 0;
  }
  return 1;
}
