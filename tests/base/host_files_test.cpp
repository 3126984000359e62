#include <gtest/gtest.h>

#include <cstdlib>

#include "base/host_services.h"

namespace host_files_test {

namespace {

const int kNoMessageBox = setenv("CORVELQUIN_NO_MESSAGEBOX", "1", 1);

// /proc/self/mem is a regular file we may open that fails at the first read
// (address 0 is unmapped): a broken read ends the program rather than passing
// for a missing file.
TEST(ReadWholeFileDeathTest, BrokenReadIsFatal) {
  EXPECT_EXIT(read_whole_file("/proc/self/mem", nullptr), ::testing::ExitedWithCode(1), "fread failed");
}

}  // namespace

}  // namespace host_files_test
