/*
 * Opens the folder and takes flock on that descriptor, so the descriptor itself is the handle and
 * closing it drops the lock.
 */
#include "platform/file_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

int platform_lock_dir(const char* path, bool exclusive, bool wait) {
  const int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  const int op = (exclusive ? LOCK_EX : LOCK_SH) | (wait ? 0 : LOCK_NB);
  int rc;
  // A signal arriving mid-wait retries instead of failing.
  do rc = flock(fd, op);
  while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

void platform_unlock_dir(int handle) {
  if (handle >= 0) close(handle);
}
