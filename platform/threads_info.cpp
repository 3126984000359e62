/*
 * Reads thread ids and names from /proc/self/task with raw syscalls, takes pc, sp and fp out of a
 * ucontext (a signal's, or one captured here by getcontext), and wraps the unwinder and dladdr for
 * frames and symbol names. The functions share no state. The one order the code needs is
 * platform_backtrace_prepare before any backtrace inside a signal handler.
 */
#include "platform/threads_info.h"

#include <dirent.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/sigsafe_out.h"

int platform_current_tid(void) { return int(syscall(SYS_gettid)); }

// Reads the directory in 4096-byte chunks until getdents64 returns 0. Ids past max are still
// parsed but dropped, so the result never exceeds max.
int platform_list_threads(int* tids, int max) {
  // getdents64 straight into a stack buffer: opendir/readdir allocate.
  const int fd = open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  // Aligned because each record is read in place as a dirent64.
  alignas(8) char buf[4096];
  int count = 0;
  for (;;) {
    const long n = syscall(SYS_getdents64, fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      return -1;
    }
    if (n == 0) break;
    for (long off = 0; off < n;) {
      const auto* d = reinterpret_cast<const struct dirent64*>(buf + off);
      // Advanced before the name test, so skipping "." and ".." still moves to the next record.
      off += d->d_reclen;
      const char* p = d->d_name;
      if (*p < '0' || *p > '9') continue;  // "." and ".."
      int tid = 0;
      while (*p >= '0' && *p <= '9') tid = tid * 10 + (*p++ - '0');
      if (count < max) tids[count++] = tid;
    }
  }
  close(fd);
  return count;
}

void platform_thread_name(int tid, char* out, size_t cap) {
  if (!cap) return;
  out[0] = '\0';
  char path[64] = "/proc/self/task/";
  size_t n = std::strlen(path);
  // A non-positive tid becomes 0. The memcpy below copies "/comm" together with its terminator, 6
  // bytes.
  n += sigsafe_utoa(uint64_t(tid > 0 ? tid : 0), path + n);
  std::memcpy(path + n, "/comm", 6);
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  ssize_t r;
  // cap - 1 leaves room for the terminator. Trailing newlines and carriage returns are stripped
  // after the read.
  do r = read(fd, out, cap - 1);
  while (r < 0 && errno == EINTR);
  close(fd);
  size_t len = r > 0 ? size_t(r) : 0;
  while (len && (out[len - 1] == '\n' || out[len - 1] == '\r')) --len;
  out[len] = '\0';
}

// Zeroed first, so a null context or an unknown architecture leaves all three registers at 0.
bool platform_regs_from_ucontext(const void* ucontext, PlatformRegs* out) {
  *out = PlatformRegs{};
  if (!ucontext) return false;
  const auto* uc = static_cast<const ucontext_t*>(ucontext);
#if defined(__x86_64__)
  out->pc = uint64_t(uc->uc_mcontext.gregs[REG_RIP]);
  out->sp = uint64_t(uc->uc_mcontext.gregs[REG_RSP]);
  out->fp = uint64_t(uc->uc_mcontext.gregs[REG_RBP]);
  return true;
#elif defined(__aarch64__)
  out->pc = uint64_t(uc->uc_mcontext.pc);
  out->sp = uint64_t(uc->uc_mcontext.sp);
  // x29 is the frame pointer in the AArch64 calling convention.
  out->fp = uint64_t(uc->uc_mcontext.regs[29]);
  return true;
#else
  (void)uc;
  return false;
#endif
}

bool platform_capture_regs(PlatformRegs* out) {
  ucontext_t uc;
  if (getcontext(&uc) != 0) {
    *out = PlatformRegs{};
    return false;
  }
  return platform_regs_from_ucontext(&uc, out);
}

void platform_backtrace_prepare(void) {
  // One small unwind makes the unwinder load now. The addresses are discarded.
  void* pcs[4];
  (void)backtrace(pcs, 4);
}

int platform_backtrace(void** pcs, int max) { return max > 0 ? backtrace(pcs, max) : 0; }

const char* platform_symbol_name(const void* pc) {
  Dl_info info;
  if (!dladdr(pc, &info) || !info.dli_sname || !info.dli_sname[0]) return nullptr;
  return info.dli_sname;
}
