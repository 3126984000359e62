#include "host/app/working_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "base/host_log.h"
#include "base/text_util.h"
#include "host/config/config_writer.h"

namespace {

constexpr size_t kPathLimit = 1024;      // longest module or made-absolute path, NUL included
constexpr size_t kCwdLimit = 4064;       // the working folder searched for config.ini, NUL included
constexpr size_t kFallbackFolderLimit = 1012;  // leaves room for "/config.ini"

char g_module_override[PATH_MAX];
bool g_module_overridden = false;
// The link that names the running program's file.
constexpr const char kRunningImageLink[] = "/proc/self/exe";
char g_module_link[PATH_MAX] = "/proc/self/exe";

bool real_write_probe(const char* path) {
  // O_EXCL|O_NOFOLLOW: a symlink planted under the probe's name is never
  // followed, so the probe cannot create or truncate a file elsewhere.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      close(fd);
      unlink(path);
      return true;
    }
    // A probe left by a run that was killed between creating and removing it:
    // remove the name (a link, never its target) and try once more.
    if (errno != EEXIST || unlink(path) != 0) return false;
  }
  return false;
}

WriteProbeFn g_write_probe = real_write_probe;
bool g_exe_dir_refused;  // the anchoring found the executable's folder not writable

bool is_separator(char c) { return c == '/' || c == '\\'; }

const char* last_separator(const char* s) {
  const char* last = nullptr;
  for (; *s; ++s)
    if (is_separator(*s)) last = s;
  return last;
}

bool path_present(const char* path) {
  struct stat st;
  return lstat(path, &st) == 0;
}

// Writes the default text as a new config.ini. A file already there (one we
// could not read, say) is the player's and is never replaced.
bool generate_config(const char* path) {
  if (path_present(path)) return false;
  const char* text = host_default_config_text();
  return write_file_replace(path, text, std::strlen(text));
}

// Moves into the parent or grandparent when that holds config.ini and the
// current folder does not.
void find_config_upwards() {
  char dir[kCwdLimit];
  if (!getcwd(dir, sizeof dir)) return;
  for (int step = 0; step < 3; ++step) {
    if (step > 0) {
      char* cut = const_cast<char*>(last_separator(dir));
      if (!cut) return;
      *cut = '\0';
    }
    const char* folder = dir[0] ? dir : "/";  // cutting "/x" leaves the root
    char path[kCwdLimit + 16];
    std::snprintf(path, sizeof path, "%s/config.ini", dir);
    if (!file_exists(path)) continue;
    if (step > 0) {
      host_say(stdout, "Found config.ini in %s\n", folder);
      if (chdir(folder) != 0) host_say(stderr, "Warning: could not chdir to %s\n", folder);
    }
    return;
  }
}

// A missing config.ini is generated in the working folder; when that folder
// refuses it, beside the program (the folder of argv[0]).
void ensure_config_file(const char* program_path) {
  if (file_exists("config.ini")) return;
  if (generate_config("config.ini")) {
    host_say(stdout, "[config.ini] Generated config.ini in the anchored directory\n");
    return;
  }
  const char* sep = program_path ? last_separator(program_path) : nullptr;
  if (!sep || size_t(sep - program_path) >= kFallbackFolderLimit) return;
  char folder[kFallbackFolderLimit];
  std::snprintf(folder, sizeof folder, "%.*s", int(sep - program_path), program_path);
  char path[kFallbackFolderLimit + 16];
  std::snprintf(path, sizeof path, "%s/config.ini", folder);
  if (file_exists(path)) {
    // Already there: use it as it is.
  } else if (generate_config(path)) {
    host_say(stdout, "[config.ini] Generated %s\n", path);
  } else {
    host_say(stderr, "Warning: could not write default config.ini to %s\n", path);
    return;
  }
  if (chdir(folder[0] ? folder : "/") != 0) host_say(stderr, "Warning: could not chdir to %s\n", folder);
}

// The kernel names a program whose file was removed or renamed over (a
// rebuild's rename, an update) "<path> (deleted)": the path is where the
// program's file was, and is now, after a replacement. The mark is taken off
// unless the name is the running file's own (a file really called so).
size_t drop_deleted_mark(char* path, size_t len) {
  constexpr char kMark[] = " (deleted)";
  constexpr size_t kMarkLen = sizeof kMark - 1;
  if (len <= kMarkLen || std::strcmp(path + len - kMarkLen, kMark) != 0) return len;
  struct stat named, running;
  if (stat(path, &named) == 0 && stat(g_module_link, &running) == 0 && named.st_dev == running.st_dev &&
      named.st_ino == running.st_ino)
    return len;
  path[len - kMarkLen] = '\0';
  return len - kMarkLen;
}

}  // namespace

void exe_set_module_link_for_tests(const char* link) {
  std::snprintf(g_module_link, sizeof g_module_link, "%s", link ? link : kRunningImageLink);
}

void exe_set_module_path_override(const char* path) {
  g_module_overridden = path != nullptr;
  std::snprintf(g_module_override, sizeof g_module_override, "%s", path ? path : "");
}

void working_folder_set_write_probe(WriteProbeFn probe) {
  g_write_probe = probe ? probe : real_write_probe;
  g_exe_dir_refused = false;
}

int exe_module_path(char* buffer, size_t size) {
  if (!buffer || !size) return 0;
  char path[PATH_MAX];
  size_t len;
  if (g_module_overridden) {
    len = std::strlen(g_module_override);
    std::memcpy(path, g_module_override, len + 1);
  } else {
    const ssize_t n = readlink(g_module_link, path, sizeof path - 1);
    if (n <= 0) return 0;
    len = size_t(n);
    path[len] = '\0';
    len = drop_deleted_mark(path, len);
  }
  if (len >= size) return 0;
  std::memcpy(buffer, path, len + 1);
  return 1;
}

int exe_dir(char* buffer, size_t size) {
  char path[kPathLimit];
  const char* sep = nullptr;
  if (exe_module_path(path, sizeof path) && path[0]) sep = last_separator(path);
  if (!sep) return std::snprintf(buffer, size, "./");
  return std::snprintf(buffer, size, "%.*s", int(sep - path + 1), path);
}

int exe_base_name(char* buffer, size_t size) {
  char path[PATH_MAX];
  if (!buffer || !size || !exe_module_path(path, sizeof path)) return 0;
  const char* sep = last_separator(path);
  const char* name = sep ? sep + 1 : path;
  const size_t len = std::strlen(name);
  if (len >= size) return 0;
  std::memcpy(buffer, name, len + 1);
  return 1;
}

int path_in_exe_dir(const char* name, char* buffer, size_t size) {
  if (!name || !buffer || !size) return 0;
  char dir[kPathLimit];
  exe_dir(dir, sizeof dir);
  if (!std::strcmp(dir, "./") || !std::strcmp(dir, ".")) return 0;
  const int n = std::snprintf(buffer, size, "%s%s", dir, name);
  if (n < 0 || size_t(n) >= size) {
    buffer[0] = '\0';
    return 0;
  }
  return 1;
}

int path_in_player_dir(const char* name, char* buffer, size_t size) {
  if (g_exe_dir_refused) return name && path_make_absolute(name, buffer, size);
  return path_in_exe_dir(name, buffer, size);
}

int path_make_absolute(const char* path, char* buffer, size_t size) {
  if (!path || !*path || !buffer || !size) return 0;
  char joined[kPathLimit * 2];
  if (path[0] == '/') {
    if (std::strlen(path) >= sizeof joined) return 0;
    std::strcpy(joined, path);
  } else {
    char cwd[kPathLimit];
    if (!getcwd(cwd, sizeof cwd)) return 0;
    const int n = std::snprintf(joined, sizeof joined, "%s/%s", cwd, path);
    if (n < 0 || size_t(n) >= sizeof joined) return 0;
  }

  // Resolve "." and ".." by the text alone, like the system's full-path
  // service: the folders need not exist yet ("--framedump out").
  char out[sizeof joined];
  size_t len = 0;
  const char* p = joined;
  while (*p) {
    while (*p == '/') ++p;
    const char* end = p;
    while (*end && *end != '/') ++end;
    const size_t part = size_t(end - p);
    if (part == 0 || (part == 1 && p[0] == '.')) {
      // nothing to add
    } else if (part == 2 && p[0] == '.' && p[1] == '.') {
      while (len > 0 && out[len - 1] != '/') --len;
      if (len > 0) --len;  // drop the separator too; ".." of the root stays the root
    } else {
      out[len++] = '/';
      std::memcpy(out + len, p, part);
      len += part;
    }
    p = end;
  }
  if (len == 0) out[len++] = '/';
  // A trailing separator marks a folder; keep it.
  const size_t jl = std::strlen(joined);
  if (jl > 1 && joined[jl - 1] == '/' && out[len - 1] != '/') out[len++] = '/';
  out[len] = '\0';
  if (len >= kPathLimit || len >= size) return 0;
  std::memcpy(buffer, out, len + 1);
  return 1;
}

int file_exists(const char* path) {
  if (!path || !*path) return 0;
  FILE* f = std::fopen(path, "rbe");
  if (!f) return 0;
  // Folders open too on Linux; they are no file.
  struct stat st;
  const bool file = fstat(fileno(f), &st) == 0 && !S_ISDIR(st.st_mode);
  std::fclose(f);
  return file;
}

int host_anchor_to_exe_dir(void) {
  char dir[kPathLimit];
  exe_dir(dir, sizeof dir);
  if (!std::strcmp(dir, "./") || !std::strcmp(dir, ".") || !std::strcmp(dir, ".\\")) return 0;
  char probe[kPathLimit];
  const int n = std::snprintf(probe, sizeof probe, "%s%s", dir, kWriteProbeName);
  g_exe_dir_refused = n < 0 || size_t(n) >= sizeof probe || !g_write_probe(probe);
  if (g_exe_dir_refused) {
    host_say(stderr,
             "[Launcher] Executable directory '%s' is not writable; config and saves stay in the current "
             "directory.\n",
             dir);
    return 0;
  }
  if (chdir(dir) != 0) {
    host_say(stderr, "[Launcher] Could not change directory to '%s'.\n", dir);
    return 0;
  }
  host_say(stderr, "[Launcher] Config/saves anchored to '%s'.\n", dir);
  return 1;
}

void host_anchor_working_folder(const char* program_path) {
  const int anchored = host_anchor_to_exe_dir();
  if (!anchored) find_config_upwards();
  ensure_config_file(program_path);
  char cwd[kCwdLimit];
  host_log("config dir anchored: %s (exe-dir anchor: %s)", getcwd(cwd, sizeof cwd) ? cwd : "(unknown)",
           anchored ? "ok" : "declined");
}
