#include "base/host_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace host_log_test {

namespace {

const HostBreadcrumb* newest() {
  const uint32_t n = host_log_write_index();
  return host_log_breadcrumb((n < kBreadcrumbCount ? n : kBreadcrumbCount) - 1);
}

TEST(HostLog, RingKeepsTheLast160LinesInOrder) {
  const uint32_t before = host_log_write_index();
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 200; ++i) host_log("ring %d", i);
  ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(host_log_write_index(), before + 200);
  uint32_t last_t = 0;
  for (uint32_t i = 0; i < kBreadcrumbCount; ++i) {
    const HostBreadcrumb* e = host_log_breadcrumb(i);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(std::string(e->message), "ring " + std::to_string(40 + i));
    EXPECT_GE(e->t_ms, last_t);
    last_t = e->t_ms;
  }
  EXPECT_EQ(host_log_breadcrumb(kBreadcrumbCount), nullptr);
}

TEST(HostLog, LongLinesAreCutTo191Characters) {
  const std::string longer(250, 'x');
  ::testing::internal::CaptureStderr();
  host_log("%s", longer.c_str());
  const std::string printed = ::testing::internal::GetCapturedStderr();
  const HostBreadcrumb* e = newest();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(std::string(e->message), std::string(191, 'x'));
  EXPECT_NE(printed.find("s] " + std::string(191, 'x') + "\n"), std::string::npos);
  EXPECT_EQ(printed.find(std::string(192, 'x')), std::string::npos);
}

TEST(HostLog, FirstLineIsStampedZero) {
  // A fresh process, so this is its first line whatever ran before.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        host_log("first");
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "^\\[host \\+0\\.000s\\] first\n");
}

// With both streams fully buffered on one file, as the program keeps them, a
// said line is out at once, after whatever the other stream held before it;
// a plain print after it waits in its buffer (the child's end skips the
// flush at exit).
TEST(HostLog, ASaidLineIsOutAtOnceAfterTheOtherStreamsLines) {
  EXPECT_EXIT(
      {
        static char buffers[2][4096];
        std::setvbuf(stdout, buffers[0], _IOFBF, sizeof buffers[0]);
        std::setvbuf(stderr, buffers[1], _IOFBF, sizeof buffers[1]);
        if (dup2(STDERR_FILENO, STDOUT_FILENO) < 0) std::_Exit(2);
        std::fputs("a\n", stderr);
        host_say(stdout, "b %d\n", 1);
        std::fputs("c\n", stdout);
        host_say(stderr, "d %s\n", "2");
        std::fputs("never out\n", stdout);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "^a\nb 1\nc\nd 2\n$");
}

TEST(HostLog, FatalTextAndBuildIdentity) {
  // In a child: a recorded fatal text would follow every later report of this process.
  EXPECT_EXIT(
      {
        host_report("A game name that is much longer than sixty-three characters, cut to fit", nullptr);
        host_fatal_log(nullptr);
        EXPECT_EQ(std::string(host_build_game()),
                  std::string("A game name that is much longer than sixty-three characters, cu"));
        EXPECT_STREQ(host_build_tag(), "dev");
        EXPECT_TRUE(host_has_fatal());
        EXPECT_STREQ(host_fatal_text(), "(null)");
        std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0),
      "\\] host_report: A game name that is much longer than sixty-three characters, cu dev\n.*\\] FATAL: \\(null\\)\n");
}

}  // namespace

}  // namespace host_log_test
