/*
 * Compares the platform's calendar conversion with gmtime_r over many timestamps. Checks that the
 * module walk reports the running executable exactly once, with a span that covers its own code,
 * and that it honours its cap. Checks that the machine description and memory figures are
 * plausible.
 */
#include "platform/sysinfo.h"

#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

namespace sysinfo_test {

namespace {

TEST(PlatformUtc, AgreesWithGmtime) {
  // Epoch, leap days, century rules, before 1970, far future.
  std::vector<int64_t> times = {0, -1, 951782400, 951868799, 4107542399, 4107542400, -2208988800,
                                1700000000, 253402300799};
  // Steps of 37 days plus 3607 s (3,200,407 s) move the time of day by an hour and seven seconds
  // each time, so the roughly 4,700 samples from -5e9 to 1e10 fall on many dates and hours.
  for (int64_t t = -5000000000; t < 10000000000; t += 86400 * 37 + 3607) times.push_back(t);
  for (int64_t t : times) {
    const time_t tt = time_t(t);
    struct tm want;
    ASSERT_TRUE(gmtime_r(&tt, &want));
    PlatformUtc got;
    platform_utc_from_unix(t, &got);
    ASSERT_EQ(got.year, want.tm_year + 1900) << t;
    ASSERT_EQ(got.month, want.tm_mon + 1) << t;
    ASSERT_EQ(got.day, want.tm_mday) << t;
    ASSERT_EQ(got.hour, want.tm_hour) << t;
    ASSERT_EQ(got.minute, want.tm_min) << t;
    ASSERT_EQ(got.second, want.tm_sec) << t;
  }
}

TEST(PlatformModules, ListsTheExecutableOnceWithItsSpan) {
  char exe[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  exe[n] = '\0';
  struct Seen {
    std::string exe;
    int hits = 0;
    uint64_t base = 0, size = 0;
    int total = 0;
  } seen{exe};
  ASSERT_TRUE(platform_visit_modules(
      [](void* ctx, uint64_t base, uint64_t size, const char* path) {
        auto* s = static_cast<Seen*>(ctx);
        ++s->total;
        if (s->exe == path) ++s->hits, s->base = base, s->size = size;
      },
      &seen, 256));
  EXPECT_EQ(seen.hits, 1);
  // An address in this program's own code must fall in the span reported for the executable; the
  // walk function's address is used.
  const uint64_t here = uint64_t(uintptr_t(reinterpret_cast<const void*>(&platform_visit_modules)));
  EXPECT_GE(here, seen.base);
  EXPECT_LT(here, seen.base + seen.size);
  EXPECT_GT(seen.total, 1);  // libc and friends as well

  int capped = 0;
  // A cap of 1 stops the walk after the first module, so the callback runs once.
  platform_visit_modules([](void* ctx, uint64_t, uint64_t, const char*) { ++*static_cast<int*>(ctx); }, &capped, 1);
  EXPECT_EQ(capped, 1);
}

TEST(PlatformOs, DescribesThisMachine) {
  const PlatformOsInfo* os = platform_os_info();
  EXPECT_GT(os->major, 0u);
  EXPECT_GT(os->cpus, 0u);
  uint64_t total = 0, avail = 0;
  ASSERT_TRUE(platform_memory_mb(&total, &avail));
  EXPECT_GT(total, 0u);
  EXPECT_LE(avail, total);
}

}  // namespace

}  // namespace sysinfo_test
