#include "codegen/rebuild.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/checksums.h"
#include "base/text_util.h"
#include "codegen/codegen.h"
#include "codegen/codegen_driver.h"
#include "codegen/generator.h"
#include "codegen/toolchain.h"
#include "launcher/launcher.h"
#include "platform/file_lock.h"
#include "platform/process.h"

namespace {

constexpr size_t kRequestSize = 512;
constexpr size_t kRecordMax = 4095;

// The script's fixed part. Its variables come first, each one single-quoted
// word; nothing below ever pastes a value into a command unquoted ($JOBS is
// digits or empty, checked before it is written).
constexpr const char kScriptBody[] = R"SH(
say() { printf '%s\n' "$*"; }

fail() {
  printf '\n%s\n' "$1"
  # Only someone at a terminal can press a key; a detached run just ends.
  if [ -t 0 ] && [ -t 1 ]; then
    printf 'Press Enter to close this window.'
    read -r _ || true
  fi
  exit 1
}

# Runs a command with its output shown and appended to the log, and returns
# the command's own status (POSIX sh has no pipefail).
logged() {
  exec 4>&1
  status=$( { { "$@" 3>&- 4>&- 2>&1; echo $? >&3; } | tee -a "$LOG" >&4; } 3>&1 )
  exec 4>&-
  return "${status:-1}"
}

say "Waiting for $GAME to exit..."
# The setup build holds a lock on the build folder until it is gone.
flock "$LOCK_DIR" true || fail "Could not wait for $GAME to exit."

if [ -n "$PACK" ] && [ -f "$PACK/env.sh" ]; then
  . "$PACK/env.sh"
fi
cd "$ROOT" || fail "The project folder is gone: $ROOT"
printf '\n==== corvelquin rebuild ====\n' >> "$LOG"

if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
  # Files dated in the future (unpacked in another time zone) would keep the
  # build busy forever: they get the time of now.
  find "$ROOT" -samefile "$BUILD_DIR" -prune -o -newermt now -exec touch -c -- {} + 2>/dev/null
  say "Configuring..."
  # The game alone: a player's machine need not have the test and benchmark
  # libraries.
  logged "$CMAKE" -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFW_TESTS=OFF -DFW_BENCH=OFF ||
    fail "Configure failed. Fix the errors above, then retry."
fi

say "Building..."
logged "$CMAKE" --build "$BUILD_DIR" --parallel $JOBS --target "$TARGET" ||
  fail "Build failed. Fix the errors above, then rebuild manually."

# What the setup build may hand over to at its next start: exactly this file.
if [ -n "$RECORD" ]; then
  if real=$(realpath -e -- "$EXE") && size=$(stat -L -c %s -- "$EXE") && sum=$(sha256sum < "$EXE") &&
    mkdir -p -- "$RECORD_DIR" &&
    printf 'path=%s\nsize=%s\nsha256=%.64s\n' "$real" "$size" "$sum" > "$RECORD.tmp" &&
    mv -f -- "$RECORD.tmp" "$RECORD"; then
    :
  else
    say "Could not record the rebuilt $GAME; start it from $BUILD_DIR yourself."
  fi
fi

say "Starting $GAME..."
setsid "$EXE" --launcher &
exit 0
)SH";

void report(HuxProgressFn progress, void* job, float fraction, const char* text) {
  if (progress) progress(job, fraction, text);
}

// The folder of `path` (text before its last "/"), resolved, then "/" and its
// name: the same text whether or not the file exists yet.
bool resolved_name(const char* path, std::string* out) {
  const char* slash = std::strrchr(path, '/');
  if (!slash || !slash[1]) return false;
  const std::string folder = slash == path ? std::string("/") : std::string(path, size_t(slash - path));
  char real[PATH_MAX];
  if (!realpath(folder.c_str(), real)) return false;
  *out = std::string(real) + (std::strcmp(real, "/") == 0 ? "" : "/") + (slash + 1);
  return true;
}

// The player's state folder for our records, or "" when there is none.
std::string state_folder(void) {
  const char* xdg = std::getenv("XDG_STATE_HOME");
  if (xdg && xdg[0] == '/') return std::string(xdg) + "/corvelquin/rebuilds";
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + "/.local/state/corvelquin/rebuilds";
  return std::string();
}

// "3" from CMAKE_BUILD_PARALLEL_LEVEL when it holds 1 to 4 digits, else "".
std::string parallel_jobs(void) {
  const char* v = std::getenv("CMAKE_BUILD_PARALLEL_LEVEL");
  if (!v || !*v || std::strlen(v) > 4) return std::string();
  for (const char* p = v; *p; p++)
    if (!std::isdigit(static_cast<unsigned char>(*p))) return std::string();
  return v;
}

std::string record_folder_of(const std::string& record) {
  const size_t slash = record.rfind('/');
  return slash == std::string::npos ? std::string() : record.substr(0, slash);
}

// Starts the script: in a terminal window when there is a display and a
// terminal to open (the player watches the build), else in a session of its
// own with our output. The script's own text sets every path it uses.
bool start_script(const CodegenDriver* d) {
  const std::vector<std::string> env = codegen_child_environment();
  const std::vector<const char*> envp = codegen_envp(env);
  char sh[kCodegenPathSize] = "/bin/sh";
  char terminal[kCodegenPathSize];
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* path = std::getenv("PATH");
  const bool windowed = ((display && *display) || (wayland && *wayland)) && path &&
                        platform_find_program("x-terminal-emulator", path, terminal, sizeof terminal);
  char title[200];
  std::snprintf(title, sizeof title, "%s - rebuilding", d->display_name);
  std::vector<const char*> argv;
  if (windowed) argv = {terminal, "-T", title, "-e", sh, d->rebuild_script, nullptr};
  else argv = {sh, d->rebuild_script, nullptr};
  PlatformSpawn spawn{argv.data(), envp.data(), d->project_root, -1, -1, true, true};
  pid_t pid;
  const int err = platform_spawn(&spawn, &pid);
  if (err != 0) std::fprintf(stderr, "corvelquin-codegen: cannot start %s: %s\n", argv[0], std::strerror(err));
  return err == 0;
}

}  // namespace

std::string codegen_shell_quote(const char* value) {
  std::string out = "'";
  for (const char* p = value ? value : ""; *p; p++) {
    if (*p == '\'') out += "'\\''";
    else out += *p;
  }
  out += "'";
  return out;
}

int codegen_rebuild_record_path(const char* exe, char* out, size_t capacity) {
  const std::string folder = state_folder();
  std::string name;
  if (!exe || folder.empty() || !resolved_name(exe, &name)) return 0;
  uint8_t digest[32];
  sha256_digest(name.data(), name.size(), digest);
  char hex[65];
  hex_lower(digest, sizeof digest, hex);
  const int n = std::snprintf(out, capacity, "%s/%s.txt", folder.c_str(), hex);
  return n > 0 && size_t(n) < capacity;
}

int codegen_rebuild_record_matches(const char* exe) {
  char record[kCodegenPathSize];
  std::string text;
  if (!codegen_rebuild_record_path(exe, record, sizeof record) || !codegen_read_head(record, &text, kRecordMax))
    return 0;
  std::string path, size, sha;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    if (line.rfind("path=", 0) == 0) path = line.substr(5);
    else if (line.rfind("size=", 0) == 0) size = line.substr(5);
    else if (line.rfind("sha256=", 0) == 0) sha = line.substr(7);
  }
  char real[PATH_MAX];
  struct stat st;
  if (path.empty() || !realpath(exe, real) || path != real || stat(real, &st) != 0 || !S_ISREG(st.st_mode) ||
      size != std::to_string(st.st_size))
    return 0;
  char digest[65];
  return toolchain_file_sha256(real, digest) && sha == digest;
}

std::string codegen_rebuild_script_text(void) {
  const CodegenDriver* d = codegen_driver();
  char log[kCodegenPathSize] = "";
  codegen_path_join(log, sizeof log, d->build_dir, kRebuildLogName);
  char record[kCodegenPathSize] = "";
  if (!codegen_rebuild_record_path(d->rebuilt_exe, record, sizeof record)) record[0] = '\0';
  struct Var {
    const char* name;
    std::string value;
  };
  const Var vars[] = {
      {"LOCK_DIR", d->build_dir},
      {"CMAKE", d->cmake_path},
      {"BUILD_DIR", d->build_dir},
      {"EXE", d->rebuilt_exe},
      {"ROOT", d->project_root},
      {"TARGET", d->cmake_target},
      {"GAME", d->display_name},
      {"PACK", d->active_pack},
      {"LOG", log},
      {"RECORD", record},
      {"RECORD_DIR", record_folder_of(record)},
      {"JOBS", parallel_jobs()},
  };
  // A name with a line break would end the comment early: it stays on one line.
  std::string name = d->display_name;
  for (char& c : name)
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  std::string text = "#!/bin/sh\n# " + name + " - rebuilding. Written by the setup build; it runs once that has exited.\n";
  for (const Var& v : vars) text += std::string(v.name) + "=" + codegen_shell_quote(v.value.c_str()) + "\n";
  text += kScriptBody;
  return text;
}

int codegen_write_rebuild_helper(char* error, size_t capacity) {
  CodegenDriver* d = codegen_driver();
  if (!codegen_path_join(d->rebuild_script, sizeof d->rebuild_script, d->build_dir, kRebuildScriptName)) {
    d->rebuild_script[0] = '\0';
    codegen_copy(error, capacity, "Failed to form helper path.");
    return 0;
  }
  codegen_mkdir_p(d->build_dir);
  // An older record names the executable this rebuild replaces.
  char record[kCodegenPathSize];
  if (codegen_rebuild_record_path(d->rebuilt_exe, record, sizeof record)) std::remove(record);
  const std::string text = codegen_rebuild_script_text();
  if (!write_file_replace(d->rebuild_script, text.data(), text.size())) {
    char why[kCodegenPathSize + 64];
    std::snprintf(why, sizeof why, "Failed to write rebuild helper: %s", d->rebuild_script);
    codegen_copy(error, capacity, why);
    return 0;
  }
  return 1;
}

int codegen_schedule_rebuild(const char* input, char* result, size_t result_size, char* error, size_t error_size,
                             HuxProgressFn progress, void* job) {
  (void)input;
  CodegenDriver* d = codegen_driver();
  d->rebuild_scheduled = 0;
  if (!d->attached || !d->build_dir[0]) {
    codegen_copy(error, error_size, "Project tree is not available.");
    return 0;
  }
  char locate_error[256];
  if (!toolchain_locate_tools(locate_error, sizeof locate_error)) {
    report(progress, job, 0.02f, "Toolchain missing \u2014 fetching\u2026");
    if (!toolchain_install(1, nullptr, error, error_size, progress, job)) return 0;
  }
  if (!d->cmake_path[0]) {
    codegen_copy(error, error_size, "CMake build environment is not available.");
    return 0;
  }
  report(progress, job, 0.40f, "Scheduling the rebuild after exit\u2026");
  if (!codegen_write_rebuild_helper(error, error_size)) return 0;
  d->rebuild_scheduled = 1;
  codegen_copy(result, result_size, d->rebuild_script);
  report(progress, job, 1.0f, "Exiting so the rebuild can replace this executable\u2026");
  return 1;
}

void codegen_exit_for_rebuild(const char* rom_path) {
  char request[kRequestSize];
  if (!hux_rebuild_request(request, sizeof request)) {
    std::fprintf(stderr, "corvelquin-codegen: relaunch requested but no path\n");
    std::fflush(nullptr);
    std::exit(1);
  }
  if (rom_path && *rom_path) {
    std::string line = std::string(rom_path) + "\n";
    if (!write_file_replace("rom.cfg", line.data(), line.size()))
      std::fprintf(stderr, "corvelquin-codegen: could not write rom.cfg\n");
  }
  const CodegenDriver* d = codegen_driver();
  bool started;
  if (d->rebuild_scheduled) {
    // Held until this process is gone, however it ends: the script waits for
    // it instead of polling a process id that may be reused.
    if (platform_lock_dir(d->build_dir, true, false) < 0)
      std::fprintf(stderr, "corvelquin-codegen: could not lock %s; the rebuild may start early\n", d->build_dir);
    std::fprintf(stderr, "corvelquin-codegen: starting deferred rebuild helper\n");
    started = start_script(d);
  } else {
    std::fprintf(stderr, "corvelquin-codegen: relaunching %s\n", request);
    const std::vector<std::string> env = codegen_child_environment();
    const std::vector<const char*> envp = codegen_envp(env);
    const char* argv[] = {request, "--launcher", nullptr};
    PlatformSpawn spawn{argv, envp.data(), d->project_root[0] ? d->project_root : nullptr, -1, -1, false, true};
    pid_t pid;
    started = platform_spawn(&spawn, &pid) == 0;
  }
  if (!started) std::fprintf(stderr, "corvelquin-codegen: could not start the rebuild\n");
  std::fflush(nullptr);
  std::exit(started ? 0 : 1);
}

void codegen_handoff_to_rebuilt(void) {
  if (codegen_env_on("CORVELQUIN_NO_HANDOFF") || codegen_env_on("CORVELQUIN_SETUP_HANDOFF")) return;
  const CodegenDriver* d = codegen_driver();
  if (!codegen_is_file(d->rebuilt_exe)) return;
  char rebuilt[PATH_MAX];
  if (!realpath(d->rebuilt_exe, rebuilt)) return;
  char running[PATH_MAX];
  struct stat mine, theirs;
  if (d->exe_path[0] && realpath(d->exe_path, running)) {
    if (std::strcmp(running, rebuilt) == 0) return;  // this is the rebuilt executable
    if (stat(running, &mine) == 0 && stat(rebuilt, &theirs) == 0 &&
        (mine.st_mtim.tv_sec > theirs.st_mtim.tv_sec ||
         (mine.st_mtim.tv_sec == theirs.st_mtim.tv_sec && mine.st_mtim.tv_nsec > theirs.st_mtim.tv_nsec))) {
      std::fprintf(stderr,
                   "corvelquin-codegen: %s is newer than the rebuilt game in build/ \u2014 rebuild before playing, or "
                   "the update does nothing\n",
                   running);
      return;
    }
  }
  // Only what our own rebuild produced, byte for byte: a file planted in a
  // build folder is never started without the player.
  if (!codegen_rebuild_record_matches(d->rebuilt_exe)) {
    std::fprintf(stderr,
                 "corvelquin-codegen: %s is not the executable this setup's rebuild produced; not starting it\n",
                 rebuilt);
    return;
  }
  std::fprintf(stderr, "corvelquin-codegen: this is the setup build; the rebuilt game is %s \u2014 starting it instead\n",
               rebuilt);
  const std::vector<std::string> env = codegen_child_environment({"CORVELQUIN_SETUP_HANDOFF=1"});
  const std::vector<const char*> envp = codegen_envp(env);
  const char* argv[] = {rebuilt, "--launcher", nullptr};
  PlatformSpawn spawn{argv, envp.data(), d->project_root[0] ? d->project_root : nullptr, -1, -1, false, false};
  pid_t pid;
  const int err = platform_spawn(&spawn, &pid);
  if (err != 0) {
    std::fprintf(stderr, "corvelquin-codegen: could not start it (%d) \u2014 staying in the setup host\n", err);
    return;
  }
  std::fflush(nullptr);
  std::exit(0);
}
