// A small file system of a test's own, to run code on a disk that fills
// up: a tmpfs whose room is set in pages and inodes beyond what it already
// holds. It needs a mount namespace (root, or a user namespace where the
// system allows one); a test skips where there is none.
#pragma once
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

constexpr uint64_t kSmallDiskPage = 4096;

// A tmpfs mounted at `point` in a mount namespace of its own (and, for a
// user that is not root, a user namespace of its own), held by a child
// process: it goes when the child ends, and nothing else on the machine
// sees it. This process and the programs it starts reach it through the
// child's root, /proc/<pid>/root.
class SmallDisk {
 public:
  // Empty when the file system cannot be mounted here; `why` says why.
  bool open(const std::string& point, std::string* why) {
    int to[2], from[2];
    if (pipe2(to, O_CLOEXEC) != 0 || pipe2(from, O_CLOEXEC) != 0) return false;
    holder_ = fork();
    if (holder_ == 0) {
      ::close(to[1]);
      ::close(from[0]);
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      hold(point.c_str(), to[0], from[1]);
    }
    ::close(to[0]);
    ::close(from[1]);
    to_ = to[1];
    from_ = from[0];
    const int error = answer();
    if (error != 0) {
      *why = std::string("no tmpfs of the test's own: ") + std::strerror(error);
      return false;
    }
    path_ = "/proc/" + std::to_string(holder_) + "/root" + point;
    return true;
  }
  ~SmallDisk() {
    if (to_ >= 0) ::close(to_);
    if (from_ >= 0) ::close(from_);
    if (holder_ > 0) waitpid(holder_, nullptr, 0);
  }
  const std::string& path() const { return path_; }

  // Room for `pages` pages and `inodes` inodes more than are taken now.
  bool limit(uint64_t pages, uint64_t inodes) {
    struct statvfs st;
    if (statvfs(path_.c_str(), &st) != 0) return false;
    const uint64_t used_pages = st.f_blocks - st.f_bfree, used_inodes = st.f_files - st.f_ffree;
    return set((used_pages + pages) * kSmallDiskPage, used_inodes + inodes);
  }
  bool roomy() { return set(64u << 20, 100000); }

 private:
  bool set(uint64_t bytes, uint64_t inodes) {
    const uint64_t ask[2] = {bytes, inodes};
    return write(to_, ask, sizeof ask) == ssize_t(sizeof ask) && answer() == 0;
  }
  int answer() {
    int error = EIO;
    return read(from_, &error, sizeof error) == ssize_t(sizeof error) ? error : EIO;
  }

  // The child: mounts, says how it went, then remounts with the sizes it is
  // given until its input closes.
  [[noreturn]] static void hold(const char* point, int in, int out) {
    int error = 0;
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (uid == 0) {
      if (unshare(CLONE_NEWNS) != 0) error = errno;
    } else if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
      error = errno;
    } else {
      char map[64];
      const auto put = [&](const char* file, const char* text) {
        const int fd = ::open(file, O_WRONLY | O_CLOEXEC);
        const bool ok = fd >= 0 && write(fd, text, std::strlen(text)) == ssize_t(std::strlen(text));
        if (fd >= 0) ::close(fd);
        if (!ok && !error) error = errno ? errno : EPERM;
      };
      put("/proc/self/setgroups", "deny");
      std::snprintf(map, sizeof map, "0 %u 1", unsigned(uid));
      put("/proc/self/uid_map", map);
      std::snprintf(map, sizeof map, "0 %u 1", unsigned(gid));
      put("/proc/self/gid_map", map);
    }
    const unsigned long flags = MS_NOSUID | MS_NODEV;
    if (!error && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) error = errno;
    if (!error && mount("fw-small-disk", point, "tmpfs", flags, "size=64m,nr_inodes=100000,mode=0755") != 0)
      error = errno;
    if (write(out, &error, sizeof error) != ssize_t(sizeof error) || error) _exit(1);
    uint64_t ask[2];
    while (read(in, ask, sizeof ask) == ssize_t(sizeof ask)) {
      char options[96];
      std::snprintf(options, sizeof options, "size=%llu,nr_inodes=%llu", (unsigned long long)ask[0],
                    (unsigned long long)ask[1]);
      error = mount(nullptr, point, nullptr, MS_REMOUNT | flags, options) == 0 ? 0 : errno;
      if (write(out, &error, sizeof error) != ssize_t(sizeof error)) break;
    }
    _exit(0);
  }

  pid_t holder_ = -1;
  int to_ = -1, from_ = -1;
  std::string path_;
};

