/*
 * Whole-file reads and flushed writes built on POSIX calls. Reads go through open_regular, which
 * opens the path first and checks the type on the open descriptor. hux_file_read_limited then
 * sizes its buffer from fstat and fills it with read_exact, and hux_file_size and
 * hux_file_read_all reuse the same path. Writes go through hux_write_file_synced, which
 * hux_publish_file runs on a temporary name before renaming it into place. hux_file_copy streams
 * blocks into its own temporary file and renames it the same way.
 */
#include "launcher/content/launcher_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/dir_publish.h"
#include "platform/sigsafe_out.h"

namespace {

// Stack buffer size for each read and write in hux_file_copy.
constexpr size_t kCopyBlock = 8192;

// Opens a regular file for reading; -1 for anything else. O_NONBLOCK keeps a
// FIFO from waiting for a writer; it is refused right after.
int open_regular(const char* path, struct stat* st) {
  if (!path || !*path) return -1;
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  // The type is checked on the opened descriptor, so the file checked is the one that gets read
  // even if the path changes in between.
  if (fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
    close(fd);
    return -1;
  }
  return fd;
}

// Loops until n bytes arrive and retries reads cut short by a signal. End of file before n bytes,
// or any other error, gives false.
bool read_exact(int fd, uint8_t* p, size_t n) {
  while (n > 0) {
    const ssize_t got = read(fd, p, n);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    n -= size_t(got);
  }
  return true;
}

}  // namespace

HuxReadStatus hux_file_read_limited(const char* path, uint64_t limit, uint8_t** out, size_t* size,
                                    uint64_t* file_size) {
  *out = nullptr;
  *size = 0;
  if (file_size) *file_size = 0;
  struct stat st;
  const int fd = open_regular(path, &st);
  if (fd < 0) return kHuxReadCannotOpen;
  // A negative reported size is taken as 0.
  const uint64_t length = st.st_size > 0 ? uint64_t(st.st_size) : 0;
  if (file_size) *file_size = length;
  // The SIZE_MAX - 1 bound keeps size_t(length) exact on platforms where size_t is narrower than
  // 64 bits.
  if (length > limit || length > SIZE_MAX - 1) {
    close(fd);
    return kHuxReadTooLarge;
  }
  // Allocating one byte for an empty file keeps a successful result non-null.
  uint8_t* data = static_cast<uint8_t*>(std::malloc(length ? size_t(length) : 1));
  const bool ok = data && read_exact(fd, data, size_t(length));
  close(fd);
  if (!ok) {
    std::free(data);
    return kHuxReadFailed;
  }
  *out = data;
  *size = size_t(length);
  return kHuxReadOk;
}

bool hux_file_size(const char* path, uint64_t* size) {
  struct stat st;
  const int fd = open_regular(path, &st);
  if (fd < 0) return false;
  close(fd);
  *size = st.st_size > 0 ? uint64_t(st.st_size) : 0;
  return true;
}

bool hux_file_read_all(const char* path, uint8_t** out, size_t* size) {
  return hux_file_read_limited(path, kHuxReadAllLimit, out, size, nullptr) == kHuxReadOk;
}

bool hux_write_file_synced(const char* path, const void* data, size_t size, bool exclusive) {
  if (!path || !*path) return false;
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC);
  const int fd = open(path, flags, exclusive ? 0600 : 0666);
  if (fd < 0) return false;
  // The descriptor is closed whatever the write did, and a failing close also fails the call,
  // since delayed write errors can be reported there.
  bool ok = sigsafe_write_all(fd, data, size) && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  if (!ok) (void)unlink(path);
  return ok;
}

HuxPublishResult hux_publish_file(const char* path, const char* tmp_path, const void* data, size_t size, bool replace) {
  if (!replace && hux_path_exists(path)) return kHuxTargetExists;
  if (!hux_write_file_synced(tmp_path, data, size, false)) return kHuxWriteFailed;
  // With replace, std::rename overwrites the target. Otherwise the platform call refuses an
  // existing target with EEXIST, which maps to kHuxTargetExists even when the file appeared after
  // the earlier existence check.
  const int err =
      replace ? (std::rename(tmp_path, path) == 0 ? 0 : errno) : platform_rename_file_noreplace(tmp_path, path);
  if (err != 0) {
    (void)unlink(tmp_path);
    return err == EEXIST ? kHuxTargetExists : kHuxPublishFailed;
  }
  return kHuxPublished;
}

bool hux_file_copy(const char* from, const char* to) {
  if (!to || !*to) return false;
  struct stat st;
  const int in = open_regular(from, &st);
  if (in < 0) return false;
  const std::string tmp = std::string(to) + ".tmp";
  const int out = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (out < 0) {
    close(in);
    return false;
  }
  bool ok = true;
  uint8_t block[kCopyBlock];
  for (;;) {
    const ssize_t got = read(in, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) ok = false;
    if (got <= 0) break;
    if (!sigsafe_write_all(out, block, size_t(got))) {
      ok = false;
      break;
    }
  }
  close(in);
  // fsync and close run even after a failed copy, so the descriptor is always released. ok stays
  // true only when both succeed.
  ok = fsync(out) == 0 && ok;
  ok = close(out) == 0 && ok;
  // The rename happens only when every step before it succeeded, so a failed copy never touches
  // the file at to.
  ok = ok && std::rename(tmp.c_str(), to) == 0;
  if (!ok) (void)unlink(tmp.c_str());
  return ok;
}

bool hux_path_exists(const char* path) {
  struct stat st;
  // lstat does not follow a symbolic link, so a link whose target is gone still counts as
  // existing.
  return path && *path && lstat(path, &st) == 0;
}
