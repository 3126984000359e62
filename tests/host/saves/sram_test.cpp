// Battery saves: loading, saving twice, short files, the backup when the save
// is missing, the one-time migration of the older file name, and the publish
// sequence failing or stopping dead (a simulated crash) at each of its file
// calls: a whole copy is always on disk and the next start loads it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <cstring>
#include <string>
#include <vector>

#include "host/saves/savestate.h"
#include "host/saves/sram.h"
#include "runtime/game_side.h"
#include "tests/host/saves/savestate_rig.h"

namespace sram_test {

namespace {

using savestate_rig::read_file;
using savestate_rig::write_file;

constexpr uint32_t kSramBytes = 0x800;
const std::string kPath = std::string(kSavesFolder) + "/" + kSramName;
const std::string kBak = kPath + ".bak";
const std::string kTmp = kPath + ".tmp";

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

std::vector<uint8_t> pattern(uint8_t seed, size_t n = kSramBytes) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed + i * 31);
  return v;
}

void frame_entry(void) {}

struct Sram : testing::Test {
  report_check::TempWorkDir dir;
  std::vector<uint8_t> sram = std::vector<uint8_t>(kSramBytes, 0);
  uint8_t* saved_sram = g_sram;
  uint32_t saved_size = g_sram_size;
  GameInfo info{};

  void SetUp() override {
    ASSERT_FALSE(dir.path.empty());
    g_sram = sram.data();
    g_sram_size = kSramBytes;
    info.name = "fake";
    info.frame_entry = frame_entry;
    recomp_install_game_info(&info);
  }
  void TearDown() override {
    file_publish_set_ops(nullptr);
    recomp_install_game_info(nullptr);
    g_sram = saved_sram;
    g_sram_size = saved_size;
  }
  // Fills the battery RAM in place (g_sram points into it).
  void set_sram(const std::vector<uint8_t>& bytes) { std::copy(bytes.begin(), bytes.end(), sram.begin()); }
  // Puts files in place: an empty vector leaves the name absent.
  static void lay_out(const std::vector<uint8_t>& path, const std::vector<uint8_t>& bak) {
    std::filesystem::remove_all(kSavesFolder);
    savestate_make_folders();
    if (!path.empty()) {
      ASSERT_TRUE(write_file(kPath, path));
    }
    if (!bak.empty()) {
      ASSERT_TRUE(write_file(kBak, bak));
    }
  }
  // sram_load into a cleared RAM, with what it printed.
  std::string load_fresh() {
    std::fill(sram.begin(), sram.end(), 0);
    testing::internal::CaptureStderr();
    sram_load();
    return testing::internal::GetCapturedStderr();
  }
};

TEST_F(Sram, ATitleWithoutBatteryRamTouchesNoFile) {
  for (uint32_t size : {0u, kSramBytes}) {
    g_sram = size ? nullptr : sram.data();
    g_sram_size = size;
    EXPECT_EQ(sram_save(), 1);
    sram_load();
    EXPECT_FALSE(exists(kSavesFolder));
  }
}

TEST_F(Sram, SavingTwiceKeepsTheFirstInTheBackup) {
  const std::vector<uint8_t> first = pattern(1), second = pattern(2);
  set_sram(first);
  ASSERT_EQ(sram_save(), 1);
  EXPECT_EQ(read_file(kPath), first);
  EXPECT_FALSE(exists(kBak)) << "a first save has nothing to keep";
  set_sram(second);
  ASSERT_EQ(sram_save(), 1);
  EXPECT_EQ(read_file(kPath), second);
  EXPECT_EQ(read_file(kBak), first);
  EXPECT_FALSE(exists(kTmp));
  EXPECT_EQ(load_fresh(), "");
  EXPECT_EQ(sram, second);
}

TEST_F(Sram, AShortFileFillsWhatItHas) {
  lay_out(pattern(3, 100), {});
  std::fill(sram.begin(), sram.end(), 0xAA);
  testing::internal::CaptureStderr();
  sram_load();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error reading saves/save.srm\n");
  const std::vector<uint8_t> head = pattern(3, 100);
  EXPECT_TRUE(std::equal(head.begin(), head.end(), sram.begin()));
  EXPECT_EQ(sram[100], 0xAA);
  EXPECT_EQ(sram.back(), 0xAA);
}

TEST_F(Sram, AMissingSaveIsTakenFromItsBackup) {
  lay_out({}, pattern(4));
  EXPECT_EQ(load_fresh(), "[saves] saves/save.srm is missing; loaded saves/save.srm.bak\n");
  EXPECT_EQ(sram, pattern(4));
  // The next save writes the name without losing the backup first.
  set_sram(pattern(5));
  ASSERT_EQ(sram_save(), 1);
  EXPECT_EQ(read_file(kPath), pattern(5));
  EXPECT_EQ(read_file(kBak), pattern(4));
}

TEST_F(Sram, TheOlderFileNameMigratesOnce) {
  lay_out({}, {});
  ASSERT_TRUE(write_file("saves/fake.srm", pattern(6)));
  EXPECT_EQ(load_fresh(), "[saves] migrated legacy saves/fake.srm -> saves/save.srm\n");
  EXPECT_EQ(sram, pattern(6));
  EXPECT_EQ(read_file(kPath), pattern(6));
  EXPECT_EQ(read_file("saves/fake.srm"), pattern(6)) << "the older file stays";

  ASSERT_TRUE(write_file("saves/fake.srm", pattern(7)));
  EXPECT_EQ(load_fresh(), "") << "the second start finds the current name";
  EXPECT_EQ(sram, pattern(6));

  // No name, or a name that would be cut: nothing to migrate.
  for (const std::string& name : {std::string(), std::string(60, 'n')}) {
    lay_out({}, {});
    ASSERT_TRUE(write_file("saves/" + name + ".srm", pattern(8)));
    info.name = name.c_str();
    EXPECT_EQ(load_fresh(), "");
    EXPECT_FALSE(exists(kPath));
  }
}

TEST_F(Sram, ASaveThatCannotBeReadIsNeverMigratedOver) {
  lay_out({}, {});
  ASSERT_EQ(mkdir(kPath.c_str(), 0777), 0);  // there, but not a file we can read
  ASSERT_TRUE(write_file("saves/fake.srm", pattern(9)));
  EXPECT_EQ(load_fresh(), "Error reading saves/save.srm\n");
  EXPECT_EQ(sram, std::vector<uint8_t>(kSramBytes, 0));
  EXPECT_EQ(read_file("saves/fake.srm"), pattern(9));
}

TEST_F(Sram, PublishRefusesBadArguments) {
  EXPECT_EQ(file_publish_atomic(nullptr, "x", 1), 0);
  EXPECT_EQ(file_publish_atomic("", "x", 1), 0);
  EXPECT_EQ(file_publish_atomic("f", nullptr, 1), 0);
  EXPECT_EQ(file_publish_atomic("f", nullptr, 0), 1);
  EXPECT_EQ(read_file("f"), std::vector<uint8_t>{});
}

// ---- Faults in the publish sequence -----------------------------------------

// Counts the publish's file calls; at one of them either fails (errno EIO,
// nothing done) or stops dead: that call and every later one do nothing, as
// if the process had died there (a write that dies writes half its bytes).
struct Injector {
  enum Mode { kNone, kFail, kCrash } mode = kNone;
  int at = 0;  // 1-based call number
  int calls = 0;
  bool dead = false;
  std::vector<std::string> names;  // every call, in order
};
Injector g_inj;

// True when the call must not go ahead.
bool intercept(const std::string& name) {
  g_inj.names.push_back(name);
  if (g_inj.dead) return true;
  if (++g_inj.calls != g_inj.at) return false;
  if (g_inj.mode == Injector::kCrash) g_inj.dead = true;
  errno = EIO;
  return g_inj.mode != Injector::kNone;
}

std::string base(const char* path) {
  const std::string p = path;
  return p.substr(p.rfind('/') + 1);
}

const FilePublishOps* sys(void) { return file_publish_system_ops(); }

int inj_open(const char* path, int flags, int mode) {
  return intercept("open " + base(path)) ? -1 : sys()->open(path, flags, mode);
}
long inj_write(int fd, const void* data, size_t size) {
  if (intercept("write")) {
    if (g_inj.dead && g_inj.names.size() == size_t(g_inj.at)) (void)sys()->write(fd, data, size / 2);  // torn
    return -1;
  }
  return sys()->write(fd, data, size);
}
int inj_fsync(int fd) { return intercept("fsync") ? -1 : sys()->fsync(fd); }
int inj_close(int fd) {
  // A dead process's descriptors close too; the test must not leak them.
  if (intercept("close")) {
    (void)sys()->close(fd);
    return -1;
  }
  return sys()->close(fd);
}
int inj_unlink(const char* path) { return intercept("unlink " + base(path)) ? -1 : sys()->unlink(path); }
int inj_link(const char* from, const char* to) { return intercept("link") ? -1 : sys()->link(from, to); }
int inj_rename(const char* from, const char* to) { return intercept("rename") ? -1 : sys()->rename(from, to); }

constexpr FilePublishOps kInjected = {inj_open, inj_write, inj_fsync, inj_close, inj_unlink, inj_link, inj_rename};

int publish_with(Injector::Mode mode, int at) {
  g_inj = Injector{};
  g_inj.mode = mode;
  g_inj.at = at;
  file_publish_set_ops(&kInjected);
  testing::internal::CaptureStderr();
  const int result = sram_save();
  (void)testing::internal::GetCapturedStderr();
  file_publish_set_ops(nullptr);
  return result;
}

TEST_F(Sram, TheCallsOfAPublishInOrder) {
  lay_out(pattern(10), pattern(11));
  set_sram(pattern(12));
  ASSERT_EQ(publish_with(Injector::kNone, 0), 1);
  EXPECT_EQ(g_inj.names, (std::vector<std::string>{"open save.srm.tmp", "write", "fsync", "close",
                                                   "unlink save.srm.bak", "link", "rename", "open .", "fsync",
                                                   "close"}));
}

TEST_F(Sram, ACrashAtAnyCallLeavesAWholeCopyThatTheNextStartLoads) {
  struct Case {
    const char* what;
    std::vector<uint8_t> previous;  // empty: no save yet
  } cases[] = {{"replacing a save", pattern(20)}, {"the first save", {}}};
  for (const Case& c : cases) {
    lay_out(c.previous, pattern(21));
    set_sram(pattern(22));
    ASSERT_EQ(publish_with(Injector::kNone, 0), 1);
    const int calls = g_inj.calls;
    const std::vector<std::string> names = g_inj.names;
    const int rename_at = int(std::find(names.begin(), names.end(), "rename") - names.begin()) + 1;
    for (int at = 1; at <= calls; ++at) {
      SCOPED_TRACE(std::string(c.what) + ": dies at call " + std::to_string(at) + " (" + names[at - 1] + ")");
      lay_out(c.previous, pattern(21));
      set_sram(pattern(22));
      publish_with(Injector::kCrash, at);
      // On disk after the "crash": the save is the old one or the new one, whole.
      const std::vector<uint8_t> on_disk = read_file(kPath);
      if (at > rename_at) {
        EXPECT_EQ(on_disk, pattern(22));
      } else if (!c.previous.empty()) {
        EXPECT_EQ(on_disk, c.previous);
      }
      // The next start.
      const std::string said = load_fresh();
      if (at > rename_at) {
        EXPECT_EQ(sram, pattern(22)) << said;
      } else if (!c.previous.empty()) {
        EXPECT_EQ(sram, c.previous) << said;
      } else {
        EXPECT_EQ(sram, pattern(21)) << "with no save yet the backup beside it is the newest whole copy";
      }
    }
  }
}

TEST_F(Sram, AFailedCallNeverLosesThePreviousSave) {
  lay_out(pattern(30), pattern(31));
  set_sram(pattern(32));
  ASSERT_EQ(publish_with(Injector::kNone, 0), 1);
  const std::vector<std::string> names = g_inj.names;
  for (int at = 1; at <= int(names.size()); ++at) {
    const std::string& name = names[at - 1];
    SCOPED_TRACE("fails at call " + std::to_string(at) + " (" + name + ")");
    lay_out(pattern(30), pattern(31));
    set_sram(pattern(32));
    // Writing the temporary file and the final rename are the steps a publish
    // cannot do without; a refused unlink or link falls back to copying the
    // backup, and the folder's flush comes after the new save is in place.
    const bool essential = at <= 4 || name == "rename";
    const int result = publish_with(Injector::kFail, at);
    EXPECT_EQ(result, essential ? 0 : 1);
    EXPECT_FALSE(exists(kTmp)) << "a failed publish cleans up";
    if (result) {
      EXPECT_EQ(read_file(kPath), pattern(32));
      EXPECT_EQ(read_file(kBak), pattern(30));
    } else {
      EXPECT_EQ(read_file(kPath), pattern(30));
    }
  }
}

}  // namespace

}  // namespace sram_test
