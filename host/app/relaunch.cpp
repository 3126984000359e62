#include "host/app/relaunch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/host_log.h"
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

namespace {

// The running program's own file, whatever became of its name.
constexpr const char kRunningImage[] = "/proc/self/exe";
char g_image[kRelaunchPathSize] = "/proc/self/exe";

// Replaces this process with `program` (null: argv[0]) given `argv`;
// returns only when that failed, with the reason on standard error, which
// names the program as `name`.
void exec_or_say(const char* const* argv, const char* program = nullptr, const char* name = nullptr) {
  // Whatever is buffered belongs to this run's output; exec would drop it.
  std::fflush(nullptr);
  const PlatformExec how{argv, program};
  const int err = platform_exec(&how);
  host_say(stderr, "[relaunch] %s cannot be started: %s\n", name ? name : argv[0], std::strerror(err));
}

}  // namespace

void host_relaunch_set_image_for_tests(const char* path) {
  std::snprintf(g_image, sizeof g_image, "%s", path ? path : kRunningImage);
}

void host_relaunch(int argc, const char* const* argv) {
  char exe[kRelaunchPathSize];
  if (!exe_module_path(exe, sizeof exe)) {
    host_say(stderr, "[relaunch] cannot determine this executable's path\n");
    return;
  }
  // The arguments reach the new program as they are: no shell, no quoting.
  constexpr int kMaxArgv = 64;
  if (argc < 0 || argc > kMaxArgv - 2) {
    host_say(stderr, "[relaunch] too many arguments (%d)\n", argc);
    return;
  }
  const char* new_argv[kMaxArgv];
  new_argv[0] = exe;
  for (int i = 0; i < argc; ++i) new_argv[i + 1] = argv[i];
  new_argv[argc + 1] = nullptr;
  // The program now at the path (after a rebuild or an update, the new
  // one); when nothing there can be started, this program again, from the
  // file it runs from, which lives on while it runs.
  struct stat st;
  if (stat(exe, &st) == 0) exec_or_say(new_argv);
  else host_say(stderr, "[relaunch] %s is no longer there; starting the running program again\n", exe);
  exec_or_say(new_argv, g_image, "the running program");
}

void host_restart_afresh(const char* exe) {
  // This process's arguments as it was started, before any parsing took
  // some of them out.
  // (/proc gives its files no size: read to the end.)
  std::string all;
  const int fd = ::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
  char chunk[4096];
  for (ssize_t n; fd >= 0 && ((n = ::read(fd, chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR));)
    if (n > 0) all.append(chunk, size_t(n));
  if (fd >= 0) ::close(fd);
  std::vector<std::string> args;
  for (size_t at = 0; at < all.size();) {
    const size_t end = all.find('\0', at);
    args.push_back(all.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  std::vector<const char*> argv = {exe};
  for (size_t i = 1; i < args.size(); i++) argv.push_back(args[i].c_str());
  argv.push_back(nullptr);
  exec_or_say(argv.data());
}
