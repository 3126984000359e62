// The game password record and the battery save's import and clear: the
// save is never deleted or overwritten before a whole backup of it exists.
#include "launcher/consoles/password_save.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "tests/launcher/model_fixture.h"

namespace password_save_test {

namespace {

namespace fs = std::filesystem;

// Tests the password record and the battery-save import and clear through the launcher model.
// with_save points config_ at game.sav in the test folder before build, so the model writes a
// 22-byte record into that save at the chosen offset. BatterySave points config_ at
// saves/save.srm, whose backup is save.srm.launcher.bak, apart from the host's own save.srm.bak.
class Password : public LauncherFolderTest {
 protected:
  // config_ keeps save_'s c_str, so save_ is assigned before it and must not change while the
  // model uses it.
  TestModel with_save(int offset, int min_size = 0) {
    save_ = path("game.sav");
    config_.password_save_path = save_.c_str();
    config_.password_offset = offset;
    config_.password_min_save_size = min_size;
    return build();
  }
  std::string save_;
};

TEST_F(Password, WrittenIntoTheSaveAndReadBack) {
  struct Case {
    const char* what;
    int offset;
    size_t before;
    size_t after;
  } cases[] = {
      {"a small save grows to the least size", 0, 100, 2048},
      {"a record beyond it grows the save to fit", 4090, 100, 4112},
      {"a larger save keeps its size", 16, 8192, 8192},
  };
  // The record's size follows from the middle case: 4090 plus 22 ends the save at 4112; with
  // min_save_size 0 a 100-byte save still ends at 2048.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestModel m = with_save(c.offset);
    write_text(save_, std::string(c.before, 'x'));
    hux_model_write_password(m.get(), "1234 5678 -\t8765");
    // Spaces, tabs and dashes between digits are dropped, and the twelve digits come back in fours
    // joined by dashes.
    EXPECT_STREQ(m->password_text, "1234-5678-8765");
    const std::string bytes = read_text(save_);
    ASSERT_EQ(bytes.size(), c.after);
    EXPECT_EQ(bytes.substr(0, std::min<size_t>(c.before, size_t(c.offset))),
              std::string(std::min<size_t>(c.before, size_t(c.offset)), 'x'))
        << "the bytes before the record stay";
    EXPECT_EQ(bytes.substr(size_t(c.offset), 8), std::string("QZTPASS\0", 8));
    EXPECT_EQ(bytes[size_t(c.offset) + 8], 1);
    EXPECT_EQ(bytes[size_t(c.offset) + 9], 1);
    // After the 8-byte tag comes a byte reading 1, then the twelve digits one per byte at offsets
    // 9 to 20, here 1 first and 5 last, and the check byte at 21.
    EXPECT_EQ(bytes[size_t(c.offset) + 20], 5);
  }
}

TEST_F(Password, RefusesAnythingButTwelveDigitsOneToEight) {
  TestModel m = with_save(0);
  hux_model_write_password(m.get(), "1111-2222-3333");
  const std::string stored = read_text(save_);
  // Each text is refused: a 9, a 0, eleven or thirteen digits, an x where a separator goes, empty
  // and null; the save and the shown text stay as after the first write.
  for (const char* text : std::initializer_list<const char*>{"1111-2222-3339", "0111-2222-3333", "1111-2222-333",
                                                             "1111-2222-3333-1", "1111x222-3333", "", nullptr}) {
    SCOPED_TRACE(text ? text : "(null)");
    hux_model_write_password(m.get(), text);
    EXPECT_EQ(read_text(save_), stored);
    EXPECT_STREQ(m->password_text, "1111-2222-3333");
  }
}

TEST_F(Password, ATamperedRecordReadsAsNone) {
  TestModel m = with_save(0);
  hux_model_write_password(m.get(), "123412341234");
  std::string bytes = read_text(save_);
  bytes[9] = 2;  // one digit changed, the old check byte kept
  write_text(save_, bytes);
  hux_model_read_password(m.get());
  EXPECT_STREQ(m->password_text, "");
  bytes[9] = 9;  // a digit out of range, whatever the check byte
  write_text(save_, bytes);
  hux_model_read_password(m.get());
  EXPECT_STREQ(m->password_text, "");
}

TEST_F(Password, TextFileWhenTheHostNamesNoSave) {
  const std::string text_path = path("password.txt");
  config_.password_text_path = text_path.c_str();
  TestModel m = build();
  // With only a text path nothing is checked: any text is stored as one line ending in a newline.
  hux_model_write_password(m.get(), "ANY TEXT 99");
  EXPECT_EQ(read_text(text_path), "ANY TEXT 99\n");
  EXPECT_STREQ(m->password_text, "ANY TEXT 99");
  write_text(text_path, "first\r\nsecond\n");
  hux_model_read_password(m.get());
  // Reading keeps only the first line, without its \r.
  EXPECT_STREQ(m->password_text, "first");
}

class BatterySave : public LauncherFolderTest {
 protected:
  // The saves folder exists before build, and the backup's name adds .launcher.bak to the save's
  // so the host's .bak file is left alone.
  void SetUp() override {
    LauncherFolderTest::SetUp();
    fs::create_directories(path("saves"));
    save_ = path("saves/save.srm");
    backup_ = save_ + ".launcher.bak";
    config_.battery_save_path = save_.c_str();
  }
  std::string save_, backup_;
};

TEST_F(BatterySave, ClearKeepsABackupFirst) {
  write_text(save_, "progress");
  write_text(save_ + ".bak", "the host's own backup");
  TestModel m = build();
  EXPECT_TRUE(hux_model_clear_battery_save(m.get()));
  // Cleared is empty, not missing: a missing save would send the game to its
  // own ".bak", the very progress the player cleared.
  EXPECT_TRUE(fs::exists(save_));
  EXPECT_EQ(read_text(save_), "");
  EXPECT_EQ(read_text(backup_), "progress");
  EXPECT_EQ(read_text(save_ + ".bak"), "the host's own backup");
  // An empty save has nothing to clear, and the earlier progress in the backup is not replaced by
  // the empty file.
  EXPECT_FALSE(hux_model_clear_battery_save(m.get())) << "nothing to clear";
  EXPECT_EQ(read_text(backup_), "progress") << "and the backup stays";
}

TEST_F(BatterySave, ClearNeverDeletesWithoutABackup) {
  write_text(save_, "progress");
  // Something the backup cannot replace sits at its name.
  fs::create_directories(backup_);
  write_text(backup_ + "/keep", "x");
  TestModel m = build();
  EXPECT_FALSE(hux_model_clear_battery_save(m.get()));
  EXPECT_EQ(read_text(save_), "progress");
}

TEST_F(BatterySave, ImportReplacesTheSaveWholeAfterItsBackup) {
  write_text(path("other.srm"), "imported");
  TestModel m = build();
  EXPECT_TRUE(hux_model_import_battery_save(m.get(), path("other.srm").c_str()));
  EXPECT_EQ(read_text(save_), "imported");
  EXPECT_FALSE(fs::exists(backup_)) << "no save yet: no backup";

  write_text(path("newer.srm"), "newer");
  EXPECT_TRUE(hux_model_import_battery_save(m.get(), path("newer.srm").c_str()));
  EXPECT_EQ(read_text(save_), "newer");
  // The second import first backs up the save it replaces, the bytes of the first import.
  EXPECT_EQ(read_text(backup_), "imported");
  EXPECT_FALSE(fs::exists(save_ + ".tmp"));

  // A file that cannot be read leaves the save as it was.
  EXPECT_FALSE(hux_model_import_battery_save(m.get(), path("missing.srm").c_str()));
  EXPECT_STREQ(m->battery_save_message, "Not imported: missing.srm could not be read.");
  fs::create_directories(path("folder.srm"));
  EXPECT_FALSE(hux_model_import_battery_save(m.get(), path("folder.srm").c_str()));
  EXPECT_EQ(read_text(save_), "newer");
  // A null path is refused like an unreadable file.
  EXPECT_FALSE(hux_model_import_battery_save(m.get(), nullptr));

  // No backup possible: no import.
  fs::remove(backup_);
  fs::create_directories(backup_);
  write_text(backup_ + "/keep", "x");
  // With the backup's name blocked by a directory, import refuses and the save keeps its bytes.
  EXPECT_FALSE(hux_model_import_battery_save(m.get(), path("other.srm").c_str()));
  EXPECT_EQ(read_text(save_), "newer");
}

// Only a file the size of the cartridge's 8 KiB battery RAM is taken; what is
// refused says why in one line and leaves the save and its backup alone.
TEST_F(BatterySave, ImportTakesOnlyAFileTheSizeOfTheBatteryRam) {
  // The save starts each case as 8192 o's, so a refused import shows as unchanged bytes.
  const std::string before(8192, 'o');
  struct Case {
    const char* what;
    uint32_t battery;  // the ROM check's battery RAM size, 0 unknown
    size_t size;
    const char* message;  // "" imported
  } cases[] = {
      {"exactly the battery RAM", 8192, 8192, ""},
      {"empty", 8192, 0, "Not imported: cand.srm is empty; the save is unchanged."},
      {"far too big", 8192, 300000,
       "Not imported: cand.srm is 300000 bytes, but this cartridge's battery save is 8192 bytes."},
      {"with a 512-byte footer", 8192, 8192 + 512,
       "Not imported: cand.srm is 8704 bytes, but this cartridge's battery save is 8192 bytes."},
      {"half of it", 8192, 4096,
       "Not imported: cand.srm is 4096 bytes, but this cartridge's battery save is 8192 bytes."},
      {"any size while the RAM's is not known", 0, 300, ""},
      {"but never empty", 0, 0, "Not imported: cand.srm is empty; the save is unchanged."},
      {"nor beyond any battery RAM", 0, (16u << 20) + 1,
       "Not imported: cand.srm is 16777217 bytes, too large for a battery save."},
  };
  TestModel m = build();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_text(save_, before);
    fs::remove(backup_);
    std::string bytes(c.size, '\0');
    // Letters cycling a to z make the candidate differ from before at every size but 0.
    for (size_t i = 0; i < c.size; i++) bytes[i] = char('a' + i % 26);
    write_text(path("cand.srm"), bytes);
    // battery_save_bytes is set per case; 0 leaves the RAM size unknown, so any non-empty size up
    // to 16 MiB, 16777216 bytes, passes and one byte more is refused.
    m->battery_save_bytes = c.battery;
    // An old message is planted so each call must overwrite it, with an empty string on success.
    std::snprintf(m->battery_save_message, sizeof m->battery_save_message, "an earlier refusal");
    const bool imported = !*c.message;
    EXPECT_EQ(hux_model_import_battery_save(m.get(), path("cand.srm").c_str()), imported);
    EXPECT_STREQ(m->battery_save_message, c.message);
    EXPECT_TRUE(read_text(save_) == (imported ? bytes : before)) << "the save holds the wrong bytes";
    if (imported)
      EXPECT_TRUE(read_text(backup_) == before) << "the backup holds the wrong bytes";
    else
      EXPECT_FALSE(fs::exists(backup_)) << "a refusal makes no backup";
    EXPECT_FALSE(fs::exists(save_ + ".tmp"));
  }
  // Clearing forgets the refusal.
  EXPECT_FALSE(hux_model_import_battery_save(m.get(), path("missing.srm").c_str()));
  // Clearing empties battery_save_message, which the failed import just set.
  EXPECT_TRUE(hux_model_clear_battery_save(m.get()));
  EXPECT_STREQ(m->battery_save_message, "");
}

}  // namespace

}  // namespace password_save_test
