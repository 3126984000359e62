// Publishing a finished file under its final name without replacing what is
// already there.
#include "platform/dir_publish.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "tests/support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

class FilePublish : public ScratchFolderTest {};

TEST_F(FilePublish, RenamesOnlyOntoAFreeName) {
  write_text(path("new.tmp"), "new");
  write_text(path("taken"), "the player's");
  EXPECT_EQ(platform_rename_file_noreplace(path("new.tmp").c_str(), path("taken").c_str()), EEXIST);
  EXPECT_EQ(read_text(path("taken")), "the player's");
  EXPECT_EQ(read_text(path("new.tmp")), "new");

  EXPECT_EQ(platform_rename_file_noreplace(path("new.tmp").c_str(), path("free").c_str()), 0);
  EXPECT_EQ(read_text(path("free")), "new");
  EXPECT_FALSE(fs::exists(path("new.tmp")));
  EXPECT_EQ(platform_rename_file_noreplace(path("missing").c_str(), path("other").c_str()), ENOENT);
}

}  // namespace
