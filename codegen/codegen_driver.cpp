/*
 * Keeps the setup pipeline's single driver record and the small helpers its modules share: file
 * and folder checks through stat, path joining and folder creation in fixed buffers, reading the
 * head of a file with a byte cap, and running a child program with its standard output captured
 * through a pipe before waiting for it.
 */
#include "codegen/codegen_driver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/process.h"

namespace {
CodegenDriver g_driver;
}  // namespace

CodegenDriver* codegen_driver(void) { return &g_driver; }

const char* codegen_text_or(const char* text, const char* fallback) { return text ? text : fallback; }

bool codegen_env_on(const char* name) {
  const char* v = name ? std::getenv(name) : nullptr;
  // "0" and "01" count as off; "1" or "yes" as on.
  return v && *v && *v != '0';
}

bool codegen_is_file(const char* path) {
  struct stat st;
  return path && *path && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool codegen_is_dir(const char* path) {
  struct stat st;
  return path && *path && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

void codegen_copy(char* out, size_t capacity, const char* text) {
  if (out && capacity) std::snprintf(out, capacity, "%s", text ? text : "");
}

int codegen_path_join(char* out, size_t capacity, const char* folder, const char* name) {
  if (!out || !capacity || !folder || !name) return 0;
  const size_t n = std::strlen(folder);
  // A trailing separator is reused: ("a/", "b") and ("a", "b") both give "a/b".
  const bool has_sep = n && (folder[n - 1] == '/' || folder[n - 1] == '\\');
  const int len = std::snprintf(out, capacity, "%s%s%s", folder, has_sep ? "" : "/", name);
  // snprintf returns the untruncated length, so a result of capacity or more means the path was
  // cut; "a/b" (3) fits a capacity of 4.
  return len > 0 && size_t(len) < capacity;
}

void codegen_mkdir_p(const char* path) {
  if (!path) return;
  const size_t n = std::strlen(path);
  if (n == 0 || n >= 1399) return;
  char buf[1400];
  std::memcpy(buf, path, n + 1);
  // Starting at 1 keeps a leading "/" from turning into an empty name; "/x/y" creates "/x", then
  // "/x/y" below.
  for (size_t i = 1; i < n; i++) {
    if (buf[i] != '/' && buf[i] != '\\') continue;
    const char keep = buf[i];
    buf[i] = '\0';
    // Each result goes unchecked, so folders that already exist are passed over.
    mkdir(buf, 0777);
    buf[i] = keep;
  }
  mkdir(buf, 0777);
}

void codegen_unwritable_text(char* out, size_t capacity, const char* folder, int err) {
  if (!out || !capacity) return;
  const char* f = folder && *folder ? folder : ".";
  if (err == EROFS)
    std::snprintf(out, capacity, "Cannot write to %s: it is on a read-only file system. Copy the project to a folder "
                  "you can write to.", f);
  else if (err == EACCES || err == EPERM)
    std::snprintf(out, capacity, "Cannot write to %s: the folder is read-only for you. Copy the project to a folder "
                  "you can write to, or make it writable.", f);
  else
    std::snprintf(out, capacity, "Cannot write to %s: %s.", f, std::strerror(err ? err : EIO));
}

bool codegen_read_head(const char* path, std::string* out, size_t max) {
  out->clear();
  if (!codegen_is_file(path)) return false;
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[4096];
  bool ok = true;
  while (out->size() < max) {
    // Each read asks only for what is left below `max`, so `out` never grows past it.
    const ssize_t n = read(fd, buf, std::min(sizeof buf, max - out->size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    out->append(buf, size_t(n));
  }
  close(fd);
  return ok;
}

bool codegen_run_capture(const char* const* argv, const char* const* envp, const char* cwd, std::string* out,
                         size_t max, int* exit_code) {
  out->clear();
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  PlatformSpawn spawn{argv, envp, cwd, fds[1], -1, true, false};
  pid_t pid;
  const int err = platform_spawn(&spawn, &pid);
  // The parent's copy of the write end must close, or the read loop below would never see end of
  // file once the child exits.
  close(fds[1]);
  if (err != 0) {
    close(fds[0]);
    return false;
  }
  char buf[4096];
  for (;;) {
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Reading continues past `max` so the child never stalls on a full pipe.
    if (out->size() < max) out->append(buf, std::min(size_t(n), max - out->size()));
  }
  close(fds[0]);
  const int code = platform_wait(pid);
  if (exit_code) *exit_code = code;
  return true;
}
