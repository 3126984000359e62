// Starting outside programs: standard input from a descriptor of ours, and
// the bounded wait that kills a child which takes too long.
#include "platform/process.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tests/support/scratch_folder.h"

namespace {

class PlatformProcess : public ScratchFolderTest {};

TEST_F(PlatformProcess, StandardInputComesFromTheGivenDescriptor) {
  int in[2];
  ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
  const std::string text = "two words; $(not run)\n";
  ASSERT_EQ(write(in[1], text.data(), text.size()), ssize_t(text.size()));
  close(in[1]);
  const int out = open(path("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(out, 0);
  const char* argv[] = {"/bin/cat", nullptr};
  // stdin_fd wins over stdin_null.
  PlatformSpawn spawn{argv, nullptr, nullptr, out, -1, true, false};
  spawn.stdin_fd = in[0];
  int code = -9;
  ASSERT_TRUE(platform_run(&spawn, &code));
  close(in[0]);
  close(out);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(read_text(path("out")), text);
}

TEST(PlatformWaitFor, ExitCodeSignalOrKilledAfterTheTimeout) {
  struct Case {
    const char* script;
    int timeout_ms;
    int want;
  } cases[] = {
      {"exit 7", 60000, 7},
      {"kill -TERM $$", 60000, -1},
      {"exec sleep 60", 100, kPlatformTimedOut},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const char* argv[] = {"/bin/sh", "-c", c.script, nullptr};
    const PlatformSpawn spawn{argv, nullptr, nullptr, -1, -1, true, false};
    pid_t pid = 0;
    ASSERT_EQ(platform_spawn(&spawn, &pid), 0);
    EXPECT_EQ(platform_wait_for(pid, c.timeout_ms), c.want);
    // Reaped in every case: nothing is left to wait for.
    errno = 0;
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
  }
}

}  // namespace
