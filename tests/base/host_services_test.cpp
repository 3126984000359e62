#include "base/host_services.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "tests/host/crash/report_check.h"

namespace host_services_test {

using report_check::read_file;
using report_check::TempWorkDir;

namespace {

// Fatal paths must never wait on a modal box, whoever runs the binary.
const int kNoMessageBox = setenv("CORVELQUIN_NO_MESSAGEBOX", "1", 1);

struct EnvCase {
  const char* framework;  // CORVELQUIN_RUN_FRAMES (null: unset)
  const char* titled;     // FWT_RUN_FRAMES (null: unset)
  const char* prefix;     // the title's prefix
  const char* expect;     // null: no value
};

TEST(HostGetenv, FrameworkPrefixThenTitlePrefix) {
  const EnvCase cases[] = {
      {"7", "100", "FWT", "7"},
      {"", "100", "FWT", "100"},  // an empty value counts as unset
      {nullptr, "100", "FWT", "100"},
      {nullptr, "100", "", nullptr},  // no title prefix: only the framework name
      {nullptr, "", "FWT", nullptr},
      {nullptr, nullptr, "FWT", nullptr},
  };
  for (const auto& c : cases) {
    if (c.framework) setenv("CORVELQUIN_RUN_FRAMES", c.framework, 1);
    else unsetenv("CORVELQUIN_RUN_FRAMES");
    if (c.titled) setenv("FWT_RUN_FRAMES", c.titled, 1);
    else unsetenv("FWT_RUN_FRAMES");
    host_set_env_prefix(c.prefix);
    const char* v = host_getenv("RUN_FRAMES");
    if (c.expect) EXPECT_STREQ(v, c.expect);
    else EXPECT_EQ(v, nullptr) << v;
  }
  unsetenv("CORVELQUIN_RUN_FRAMES");
  unsetenv("FWT_RUN_FRAMES");
  host_set_env_prefix("");
}

TEST(HostGetenv, NameTooLongForTheKeyIsNotLookedUp) {
  // 85 characters after the prefix would be cut; the cut name must not match.
  const std::string name(90, 'N');
  const std::string cut = "CORVELQUIN_" + name.substr(0, 95 - 11);
  setenv(cut.c_str(), "wrong", 1);
  EXPECT_EQ(host_getenv(name.c_str()), nullptr);
  unsetenv(cut.c_str());
}

TEST(HostWritePpm, HeaderThenRgbBytesRowByRow) {
  TempWorkDir dir;
  // 2 x 2 pixels with one pixel of padding per row (pitch 12 bytes).
  const uint32_t px[] = {0x00112233, 0xFFAABBCC, 0xDEADBEEF, 0x00010203, 0x00040506, 0xDEADBEEF};
  host_write_ppm("a.ppm", px, 12, 2, 2, 5, false);
  const std::string f = read_file("a.ppm");
  const std::string expect = std::string("P6\n2 2\n255\n") + "\x11\x22\x33\xAA\xBB\xCC\x01\x02\x03\x04\x05\x06";
  EXPECT_EQ(f, expect);

  host_write_ppm("b.ppm", px, 8, 2, 1, 0, false);
  EXPECT_EQ(read_file("b.ppm").size(), 11u + 6u);
}

TEST(HostWritePpm, UnopenableFileIsLogged) {
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(host_write_ppm("/nonexistent-folder/x.ppm", nullptr, 0, 0, 0, 0, true));
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("screenshot: cannot open /nonexistent-folder/x.ppm"),
            std::string::npos);
}

// A device that is always full: the write fails, says so and claims nothing.
TEST(HostWritePpm, AFailedWriteIsReportedNotClaimed) {
  const uint32_t px[4] = {};
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(host_write_ppm("/dev/full", px, 8, 2, 2, 1, true));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("screenshot: could not write /dev/full"), std::string::npos) << err;
  EXPECT_EQ(err.find("wrote"), std::string::npos) << err;
}

TEST(ReadWholeFile, WholeFileNulTerminatedOrNull) {
  TempWorkDir dir;
  const std::string bytes("a\0b\nc", 5);
  FILE* f = std::fopen("f.bin", "wb");
  ASSERT_TRUE(f);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  std::fclose(std::fopen("empty", "wb"));
  ASSERT_EQ(mkdir("folder", 0755), 0);

  uint64_t size = 99;
  char* data = read_whole_file("f.bin", &size);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(std::string(data, 5), bytes);
  EXPECT_EQ(data[5], '\0');
  std::free(data);

  data = read_whole_file("empty", &size);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(data[0], '\0');
  std::free(data);

  size = 99;
  EXPECT_EQ(read_whole_file("missing", &size), nullptr);
  EXPECT_EQ(size, 99u);
  EXPECT_EQ(read_whole_file("folder", nullptr), nullptr);
}

TEST(HostFatalError, ExitsWithStatus1AndTheMessage) {
  EXPECT_EXIT(host_fatal_error("unable to load rom"), ::testing::ExitedWithCode(1),
              "FATAL: unable to load rom\nError: unable to load rom\n");
}

}  // namespace

}  // namespace host_services_test
