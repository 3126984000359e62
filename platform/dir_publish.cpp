#include "platform/dir_publish.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

int platform_rename_dir_noreplace(const char* from, const char* to) {
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  const int err = errno;
  if (err != EINVAL && err != ENOSYS) return err;
  // No RENAME_NOREPLACE here: claim the name with an exclusive mkdir, then
  // replace the empty folder we own (rename onto an empty folder succeeds).
  if (mkdir(to, 0755) != 0) return errno;
  if (rename(from, to) == 0) return 0;
  const int rename_err = errno;
  (void)rmdir(to);
  return rename_err;
}

int platform_rename_file_noreplace(const char* from, const char* to) {
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  const int err = errno;
  if (err != EINVAL && err != ENOSYS) return err;
  if (link(from, to) == 0) {
    (void)unlink(from);
    return 0;
  }
  const int link_err = errno;
  if (link_err != EPERM && link_err != EOPNOTSUPP && link_err != ENOSYS) return link_err;
  // No links either (FAT and the like): the small window between the check
  // and the rename is what such a file system allows.
  struct stat st;
  if (lstat(to, &st) == 0) return EEXIST;
  return rename(from, to) == 0 ? 0 : errno;
}

int platform_replace_dir(const char* from, const char* to, const char* aside) {
  struct stat st;
  if (lstat(to, &st) != 0) {
    if (errno != ENOENT) return errno;
    return rename(from, to) == 0 ? 0 : errno;
  }
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_EXCHANGE) == 0) return 0;
  const int err = errno;
  if (err != EINVAL && err != ENOSYS) return err;
  if (rename(to, aside) != 0) return errno;
  if (rename(from, to) != 0) {
    const int rename_err = errno;
    (void)rename(aside, to);
    return rename_err;
  }
  return rename(aside, from) == 0 ? 0 : errno;
}

int platform_sync_dir(const char* path) {
  const int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int rc = fsync(fd) == 0 ? 0 : errno;
  close(fd);
  return rc;
}
