// Publishing a finished file under its final name without replacing what is
// already there.
#include "platform/dir_publish.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "tests/support/scratch_folder.h"

namespace dir_publish_test {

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

// A folder put in another's place: the new one is there whole, the old one
// comes back where the new one was; with nothing in the place, a rename.
TEST_F(FilePublish, AFolderReplacesAnotherWhole) {
  fs::create_directories(path("new"));
  fs::create_directories(path("newer"));
  write_text(path("new/a.c"), "new a");
  write_text(path("new/b.c"), "new b");
  EXPECT_EQ(platform_replace_dir(path("new").c_str(), path("gen").c_str(), path("aside").c_str()), 0);
  EXPECT_EQ(read_text(path("gen/b.c")), "new b");
  EXPECT_FALSE(fs::exists(path("new")));

  write_text(path("newer/c.c"), "newer c");
  EXPECT_EQ(platform_replace_dir(path("newer").c_str(), path("gen").c_str(), path("aside").c_str()), 0);
  EXPECT_EQ(read_text(path("gen/c.c")), "newer c");
  EXPECT_FALSE(fs::exists(path("gen/a.c")));
  EXPECT_EQ(read_text(path("newer/a.c")), "new a");  // the old set, for the caller to remove
  EXPECT_FALSE(fs::exists(path("aside")));
  EXPECT_EQ(platform_replace_dir(path("missing").c_str(), path("gen").c_str(), path("aside").c_str()), ENOENT);
  EXPECT_EQ(read_text(path("gen/c.c")), "newer c");
}

}  // namespace

}  // namespace dir_publish_test
