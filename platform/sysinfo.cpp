/*
 * Answers system questions without stdio, locale or time-zone code: a UTC date from seconds,
 * kernel version, CPU count and brand, memory totals and the mapped files. The /proc readers share
 * for_each_proc_line, which hands each complete line from a fixed caller buffer to a callback, so
 * memory use is bounded by those buffers. OS details are gathered once, on the first
 * platform_os_info call.
 */
#include "platform/sysinfo.h"

#include <fcntl.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace {

// Days since 1970-01-01 to a civil date (Howard Hinnant's algorithm), so the
// crash path never needs gmtime_r and its time-zone lock.
void civil_from_days(int64_t z, int* y, int* m, int* d) {
  // Worked example: day 0 gives z 719468, era 4, doe 135080, yoe 369, doy 306, mp 10, hence day 1,
  // month 1 and year 369 + 1600 + 1 = 1970.
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;                                   // [0, 146096]
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // [0, 399]
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);            // [0, 365]
  const int64_t mp = (5 * doy + 2) / 153;                                 // [0, 11]
  *d = int(doy - (153 * mp + 2) / 5 + 1);
  *m = int(mp < 10 ? mp + 3 : mp - 9);
  *y = int(yoe + era * 400 + (*m <= 2));
}

uint32_t parse_u32(const char** p) {
  uint32_t v = 0;
  while (**p >= '0' && **p <= '9') v = v * 10 + uint32_t(*(*p)++ - '0');
  return v;
}

uint64_t parse_hex(const char** p) {
  uint64_t v = 0;
  for (;;) {
    char c = **p;
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return v;
    v = (v << 4) | uint64_t(d);
    ++*p;
  }
}

PlatformOsInfo gather_os_info() {
  PlatformOsInfo info{};
  struct utsname u;
  if (uname(&u) == 0) {
    const char* p = u.release;
    info.major = parse_u32(&p);
    // A release such as "5.15.0-91-generic" gives 5, 15 and 0; parsing stops at the '-', and
    // missing parts stay 0 from the zeroed struct.
    if (*p == '.') ++p, info.minor = parse_u32(&p);
    if (*p == '.') ++p, info.patch = parse_u32(&p);
  }
#if defined(__x86_64__)
  info.arch = 9;
#elif defined(__aarch64__)
  info.arch = 12;
#elif defined(__i386__)
  info.arch = 0;
#else
  info.arch = 0xFFFF;
#endif
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  info.cpus = n > 0 ? uint32_t(n) : 0;
#if defined(__x86_64__) || defined(__i386__)
  unsigned a, b, c, d;
  // Extended leaf 0x80000000 reports the highest extended leaf; the brand needs leaves 0x80000002
  // to 0x80000004, 16 register bytes each, 48 in all.
  if (__get_cpuid(0x80000000u, &a, &b, &c, &d) && a >= 0x80000004u) {
    uint32_t regs[12];
    for (unsigned leaf = 0; leaf < 3; ++leaf)
      __get_cpuid(0x80000002u + leaf, &regs[leaf * 4], &regs[leaf * 4 + 1], &regs[leaf * 4 + 2], &regs[leaf * 4 + 3]);
    std::memcpy(info.cpu_brand, regs, 48);
    info.cpu_brand[48] = '\0';
  }
#endif
  return info;
}

// Streams a /proc text file line by line through a fixed buffer; lines longer
// than the buffer are skipped whole.
template <typename LineFn>
bool for_each_proc_line(const char* path, char* buf, size_t cap, LineFn&& fn) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  size_t have = 0;
  bool skipping = false;  // inside a line that did not fit
  for (;;) {
    // At most cap-1 bytes are read, leaving room for the NUL a final unterminated line gets.
    const ssize_t r = read(fd, buf + have, cap - 1 - have);
    if (r < 0) {
      if (errno == EINTR) continue;
      // A read error ends the scan, yet the function still returns true with the lines already
      // delivered.
      break;
    }
    if (r == 0) break;
    have += size_t(r);
    size_t start = 0;
    for (size_t i = 0; i < have; ++i) {
      if (buf[i] != '\n') continue;
      buf[i] = '\0';
      if (!skipping) fn(buf + start);
      skipping = false;
      start = i + 1;
    }
    // The unfinished tail moves to the front so the next read completes it.
    std::memmove(buf, buf + start, have - start);
    have -= start;
    // A full buffer without a newline is thrown away, and skipping keeps the rest of that line
    // from reaching the callback.
    if (have == cap - 1) {  // a line longer than the buffer
      have = 0;
      skipping = true;
    }
  }
  if (have && !skipping) {
    buf[have] = '\0';
    fn(buf);
  }
  close(fd);
  return true;
}

}  // namespace

void platform_utc_from_unix(int64_t seconds, PlatformUtc* out) {
  int64_t days = seconds / 86400;
  int64_t rem = seconds % 86400;
  // % truncates toward zero, so negative times move to the day before: -1 gives day -1 and 86399
  // s, 1969-12-31 23:59:59.
  if (rem < 0) rem += 86400, --days;
  civil_from_days(days, &out->year, &out->month, &out->day);
  out->hour = int(rem / 3600);
  out->minute = int(rem / 60 % 60);
  out->second = int(rem % 60);
}

bool platform_utc_now(PlatformUtc* out) {
  struct timespec ts;
  if (clock_gettime(CLOCK_REALTIME, &ts) != 0) return false;
  platform_utc_from_unix(int64_t(ts.tv_sec), out);
  return true;
}

const PlatformOsInfo* platform_os_info(void) {
  static const PlatformOsInfo info = gather_os_info();
  return &info;
}

bool platform_memory_mb(uint64_t* total, uint64_t* avail) {
  char buf[512];
  uint64_t total_kb = 0, avail_kb = 0;
  bool got_total = false;
  const bool ok = for_each_proc_line("/proc/meminfo", buf, sizeof buf, [&](const char* line) {
    const char* p = line;
    uint64_t* dst = nullptr;
    if (std::strncmp(p, "MemTotal:", 9) == 0) dst = &total_kb, got_total = true, p += 9;
    else if (std::strncmp(p, "MemAvailable:", 13) == 0) dst = &avail_kb, p += 13;
    if (!dst) return;
    while (*p == ' ') ++p;
    uint64_t v = 0;
    while (*p >= '0' && *p <= '9') v = v * 10 + uint64_t(*p++ - '0');
    *dst = v;
  });
  *total = total_kb / 1024;
  *avail = avail_kb / 1024;
  // Only MemTotal is required; without a MemAvailable line avail reports 0.
  return ok && got_total;
}

bool platform_visit_modules(PlatformModuleFn fn, void* ctx, int max) {
  // A maps line: "start-end perms offset dev inode   path". Consecutive lines
  // of one file are its segments; they merge into one module.
  char buf[8192];        // stack, not static: a crash report may overlap a normal one
  char cur_path[4096];
  uint64_t cur_base = 0, cur_end = 0;
  int emitted = 0;
  cur_path[0] = '\0';
  auto emit = [&]() {
    // Beyond max, modules are still parsed but not reported.
    if (cur_path[0] && emitted < max) {
      fn(ctx, cur_base, cur_end - cur_base, cur_path);
      ++emitted;
    }
    cur_path[0] = '\0';
  };
  const bool ok = for_each_proc_line("/proc/self/maps", buf, sizeof buf, [&](const char* line) {
    const char* p = line;
    const uint64_t start = parse_hex(&p);
    if (*p != '-') return;
    ++p;
    const uint64_t end = parse_hex(&p);
    for (int field = 0; field < 4; ++field) {  // perms, offset, dev, inode
      while (*p == ' ') ++p;
      while (*p && *p != ' ') ++p;
    }
    while (*p == ' ') ++p;
    // Such lines return before emit, so one file's segments with anonymous mappings between them
    // still merge.
    if (*p != '/') return;  // anonymous, heap, stack, vdso
    // A merge keeps the first segment's start and the largest end, so the size spans any gaps
    // between segments.
    if (std::strcmp(p, cur_path) == 0) {
      if (end > cur_end) cur_end = end;
      return;
    }
    emit();
    const size_t n = std::strlen(p);
    // A path too long for cur_path is skipped; emit has already emptied cur_path, so nothing
    // merges into it.
    if (n >= sizeof cur_path) return;
    std::memcpy(cur_path, p, n + 1);
    cur_base = start;
    cur_end = end;
  });
  // The last module is reported only once the file has ended.
  emit();
  return ok;
}
