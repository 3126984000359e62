/*
 * Tests how the launcher chooses a ROM: from the command line, from the path remembered in rom.cfg
 * beside the executable, or from a file dialog, each checked against SHA-256 hashes of known
 * dumps. SetUp points the executable path into a bin folder under the working folder. It swaps the
 * dialog for a queue of scripted answers and the warning box for a recorder, then writes three
 * sample files. pick runs rom_pick_verified with a built argv and captures stdout and stderr. Each
 * test can then check the exact launcher lines, the dialog count, the boxes and whether rom.cfg
 * changed. rom_file_problem, rom_image_problem and the rom.cfg helpers are also tested directly.
 */
#include "host/app/rom_choice.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "base/checksums.h"
#include "platform/file_dialog.h"
#include "tests/host/crash/report_check.h"

namespace rom_choice_test {

using report_check::read_file;
using report_check::TempWorkDir;

namespace {

// Scripted player: each dialog takes the next answer ("" cancels).
std::deque<std::string> g_answers;
// Counts every dialog opened, cancelled ones included, so tests can assert that a good
// command-line or remembered ROM opens none.
int g_dialogs = 0;
// Hook for the platform dialog: returns 1 with the next queued path copied into out, or 0 for a
// cancel. An exhausted queue also cancels, so a picker that keeps asking ends instead of looping.
int answer_dialog(const FileDialogRequest* request, char* out, size_t size) {
  ++g_dialogs;
  // Every dialog the picker opens must carry this title; a mismatch fails the test but the dialog
  // is still answered.
  EXPECT_STREQ(request->title, "Select SNES ROM");
  // An empty answer is consumed before cancelling, so the next dialog gets the following answer;
  // an empty queue has nothing to pop.
  if (g_answers.empty() || g_answers.front().empty()) {
    if (!g_answers.empty()) g_answers.pop_front();
    return 0;
  }
  // snprintf truncates a path longer than size rather than writing past the caller's buffer.
  std::snprintf(out, size, "%s", g_answers.front().c_str());
  g_answers.pop_front();
  return 1;
}

// One warning box as shown, kept in order in g_boxes so tests can check how many appeared and what
// each said.
struct Box {
  std::string caption, text;
};
std::vector<Box> g_boxes;
// Copies caption and text into std::string at once, so the record stays valid whatever becomes of
// the caller's buffers.
void capture_box(const char* caption, const char* text) { g_boxes.push_back({caption, text}); }

// Binary mode writes the bytes exactly, embedded NULs included. ASSERT_TRUE in a void helper
// returns only from this helper, so the calling test goes on after a failed open.
void write_bytes(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(f);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// A 32-byte digest becomes 64 lowercase hex digits plus the terminator, hence 65. This builds
// catalog rows that match the sample files.
std::string sha256_hex(const std::string& b) {
  uint8_t d[32];
  char hex[65];
  sha256_digest(b.data(), b.size(), d);
  hex_lower(d, 32, hex);
  return hex;
}

class RomChoice : public ::testing::Test {
 protected:
  void SetUp() override {
    char buf[4096];
    // Every expected path is built from root_, the working folder at SetUp, so a relative argument
    // like "good.sfc" must resolve to root_/good.sfc.
    ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
    root_ = buf;
    std::filesystem::create_directories(root_ + "/bin");
    // The picker sees its executable at root_/bin/game, so rom.cfg is expected at
    // root_/bin/rom.cfg, which is what cfg() reads.
    exe_set_module_path_override((root_ + "/bin/game").c_str());
    platform_file_dialog_set_hook(answer_dialog);
    rom_choice_set_warning_box(capture_box);
    // The globals outlive each test, so answers, dialog count and boxes are reset here.
    g_answers.clear();
    g_dialogs = 0;
    g_boxes.clear();
    write_bytes(root_ + "/good.sfc", good_);
    write_bytes(root_ + "/japan.sfc", japan_);
    // A ZIP signature in front of the good bytes: the hash cannot match, and the refusal must come
    // from the leading bytes.
    write_bytes(root_ + "/game.zip", std::string("PK\x03\x04", 4) + good_);
    // ctx_ points into expected_ and rows_, so it is valid only while this fixture lives; its 2 is
    // the number of rows in rows_.
    ctx_ = {expected_.c_str(), rows_, 2, "Fablewick", nullptr};
  }
  void TearDown() override {
    // Clears the overrides and hooks so no later test inherits this fixture's folder, dialog or
    // box.
    exe_set_module_path_override(nullptr);
    platform_file_dialog_set_hook(nullptr);
    rom_choice_set_warning_box(nullptr);
  }
  // rom_pick_verified with argv {"game", args...}, output captured.
  int pick(std::vector<const char*> args, const RomPickContext* ctx) {
    // argv[0] is "game". const_cast is needed because the callee takes char**. A terminating null
    // follows as in a real argv, but argc leaves it out.
    std::vector<char*> argv = {const_cast<char*>("game")};
    for (const char* a : args) argv.push_back(const_cast<char*>(a));
    argv.push_back(nullptr);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // On success the chosen path is written into path_; on failure tests expect it to read as an
    // empty string.
    const int r = rom_pick_verified(int(argv.size() - 1), argv.data(), path_, sizeof path_, ctx);
    out_ = ::testing::internal::GetCapturedStdout();
    err_ = ::testing::internal::GetCapturedStderr();
    return r;
  }
  std::string cfg() { return read_file(root_ + "/bin/rom.cfg"); }

  TempWorkDir dir_;
  std::string root_;
  // Two 4096-byte files of different letters, so their hashes differ and each matches exactly one
  // row of rows_.
  const std::string good_ = std::string(4096, 'G');
  const std::string japan_ = std::string(4096, 'J');
  const std::string expected_ = sha256_hex(good_);
  const std::string japan_sha_ = sha256_hex(japan_);
  // Declared after expected_ and japan_sha_, because members initialize in declaration order and
  // the rows keep their c_str pointers. The Japan row's last field is the sentence appended to its
  // wrong-ROM message.
  const KnownDump rows_[2] = {
      {"Fablewick (USA)", expected_.c_str(), nullptr, nullptr, nullptr},
      {"Fablewick (Japan)", japan_sha_.c_str(), nullptr, nullptr, "It is another release."},
  };
  RomPickContext ctx_;
  char path_[1024];
  std::string out_, err_;
};

// The choice is remembered only once the ROM has loaded (the desktop main
// writes rom.cfg then): choosing alone leaves rom.cfg as it was.
TEST_F(RomChoice, CommandLineRomIsTakenButNotYetRemembered) {
  ASSERT_EQ(pick({"good.sfc"}, &ctx_), 1);
  EXPECT_EQ(std::string(path_), root_ + "/good.sfc");
  EXPECT_EQ(out_, "[Launcher] ROM: " + root_ + "/good.sfc\n");
  EXPECT_EQ(err_, "");
  // Choosing alone must not create rom.cfg.
  EXPECT_FALSE(std::filesystem::exists(root_ + "/bin/rom.cfg"));
  EXPECT_EQ(g_dialogs, 0);
}

// Named on the command line but holding nothing to play: one line naming the
// file and the reason, no box, no dialog, nothing remembered.
TEST_F(RomChoice, CommandLineFileWithNothingToPlayIsRefusedInOneLine) {
  write_bytes(root_ + "/empty.sfc", "");
  std::filesystem::create_directories(root_ + "/folder.sfc");
  // rom.cfg already names a good ROM, to show that a refused command-line file neither falls back
  // to it nor rewrites it.
  write_bytes(root_ + "/bin/rom.cfg", root_ + "/good.sfc\n");
  struct Case {
    const char* arg;
    const RomPickContext* ctx;
    std::string line;
  } cases[] = {
      {"missing.sfc", &ctx_, "Cannot play " + root_ + "/missing.sfc: there is no such file.\n"},
      {"missing.sfc", nullptr, "Cannot play " + root_ + "/missing.sfc: there is no such file.\n"},
      {"empty.sfc", &ctx_, "Cannot play " + root_ + "/empty.sfc: the file is empty.\n"},
      {"folder.sfc", nullptr, "Cannot play " + root_ + "/folder.sfc: it is a folder, not a file.\n"},
      {"game.zip", &ctx_, "Cannot play " + root_ + "/game.zip: zipped ROMs are not supported: unpack it first.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    // Each refusal returns 0, with or without a context.
    EXPECT_EQ(pick({c.arg}, c.ctx), 0);
    EXPECT_EQ(err_, c.line);
    EXPECT_EQ(out_, "");
    EXPECT_TRUE(g_boxes.empty());
    EXPECT_EQ(g_dialogs, 0);
    EXPECT_EQ(cfg(), root_ + "/good.sfc\n");
  }
}

TEST_F(RomChoice, FileProblemsInWords) {
  write_bytes(root_ + "/empty.sfc", "");
  ASSERT_EQ(mkfifo((root_ + "/pipe.sfc").c_str(), 0600), 0);  // no writer: an open would wait
  write_bytes(root_ + "/locked.sfc", "x");
  ASSERT_EQ(chmod((root_ + "/locked.sfc").c_str(), 0), 0);
  // Under root, mode 0 does not stop reading, so then the locked file is expected to have no
  // problem.
  const bool root_reads_anything = access((root_ + "/locked.sfc").c_str(), R_OK) == 0;
  struct Case {
    std::string path;
    const char* want;  // null: nothing wrong
  } cases[] = {
      {root_ + "/good.sfc", nullptr},
      {root_ + "/nothere.sfc", "there is no such file"},
      {root_ + "/good.sfc/below", "there is no such file"},
      {root_ + "/bin", "it is a folder, not a file"},
      {root_ + "/empty.sfc", "the file is empty"},
      {"/dev/null", "it could not be read"},  // there, but no regular file
      {root_ + "/pipe.sfc", "it could not be read"},
      {root_ + "/locked.sfc", root_reads_anything ? nullptr : "permission to read it is denied"},
      {"", "no file was named"},
  };
  for (const Case& c : cases) {
    const char* got = rom_file_problem(c.path.c_str());
    if (c.want) {
      ASSERT_NE(got, nullptr) << c.path;
      EXPECT_STREQ(got, c.want) << c.path;
    } else {
      EXPECT_EQ(got, nullptr) << c.path << ": " << got;
    }
  }
  // A null path is reported the same as an empty one.
  EXPECT_STREQ(rom_file_problem(nullptr), "no file was named");
}

// Each case pairs leading bytes with the expected message. A two-byte "PK" is too short to be
// refused, and 32768 zero bytes are no archive.
TEST(RomImage, AnArchiveIsNoRomWhateverItsName) {
  struct Case {
    std::string bytes;
    const char* want;  // null: nothing wrong
  } cases[] = {
      {std::string("PK\x03\x04rest", 8), "zipped ROMs are not supported: unpack it first"},
      {std::string("\x1F\x8B\x08\x00", 4), "gzipped ROMs are not supported: unpack it first"},
      {std::string("Rar!\x1A\x07\x00", 7), "RAR archives are not supported: unpack it first"},
      {std::string("\x37\x7A\xBC\xAF\x27\x1C\x00", 7), "7-Zip archives are not supported: unpack it first"},
      {std::string(32768, '\0'), nullptr},
      {std::string("PK"), nullptr},
  };
  for (const Case& c : cases) {
    const char* got = rom_image_problem(c.bytes.data(), c.bytes.size());
    if (c.want) EXPECT_STREQ(got, c.want);
    else EXPECT_EQ(got, nullptr) << got;
  }
}

TEST_F(RomChoice, WrongDumpOnTheCommandLineRunsWithAWarning) {
  // "--x" starts with "-" and is skipped. japan.sfc is the first candidate and is taken, and
  // good.sfc after it is never looked at.
  ASSERT_EQ(pick({"--x", "japan.sfc", "good.sfc"}, &ctx_), 1);
  const std::string japan = root_ + "/japan.sfc";
  EXPECT_EQ(std::string(path_), japan);
  // rfind with position 0 tests whether err_ starts with the message.
  EXPECT_EQ(err_.rfind("[Launcher] Wrong ROM: '" + japan + "'\n[Launcher] This is Fablewick (Japan). Fablewick needs "
                       "Fablewick (USA) (SHA-256 " + expected_ + "). It is another release.\n",
                       0),
            0u)
      << err_;
  EXPECT_NE(err_.find("[Launcher] Warning: continuing anyway with an unverified ROM\n"), std::string::npos);
  // A wrong dump named on the command line warns on stderr only, with no box.
  EXPECT_TRUE(g_boxes.empty());
  EXPECT_FALSE(std::filesystem::exists(root_ + "/bin/rom.cfg"));
}

// A stale rom.cfg (the file was deleted) goes to the dialog without a box;
// a ZIP chosen there is refused with a box and the dialog opens again;
// cancelling ends the choice.
TEST_F(RomChoice, RetryLoopUntilCancelled) {
  // The CRLF ending is stripped on reading: the error line names deleted.sfc with no carriage
  // return.
  write_bytes(root_ + "/bin/rom.cfg", root_ + "/deleted.sfc\r\n");
  g_answers = {root_ + "/game.zip", ""};
  EXPECT_EQ(pick({"-"}, &ctx_), 0);  // an argument beginning with "-" is no candidate
  EXPECT_EQ(g_dialogs, 2);
  EXPECT_STREQ(path_, "");
  EXPECT_NE(err_.find("[Launcher] ROM unreadable: '" + root_ + "/deleted.sfc'\n[Launcher] This file could not be read."),
            std::string::npos)
      << err_;
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0].caption, "Archive, not a ROM");
  EXPECT_EQ(g_boxes[0].text,
            "This is a ZIP archive, not a ROM. Extract it first, then select the .sfc or .smc file that was inside."
            "\n\nPlease select the correct ROM file.");
  EXPECT_NE(err_.find("[Launcher] No ROM selected - exiting.\n"), std::string::npos);
  EXPECT_EQ(out_, "");
  EXPECT_EQ(cfg(), root_ + "/deleted.sfc\r\n");  // nothing chosen, nothing rewritten
}

TEST_F(RomChoice, RefusedThenAcceptedFromTheDialog) {
  // The Japan file is refused with a "Wrong ROM" box and the dialog opens again; the good file is
  // then accepted.
  g_answers = {root_ + "/japan.sfc", root_ + "/good.sfc"};
  ASSERT_EQ(pick({}, &ctx_), 1);
  EXPECT_EQ(g_dialogs, 2);
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0].caption, "Wrong ROM");
  EXPECT_EQ(std::string(path_), root_ + "/good.sfc");
  EXPECT_FALSE(std::filesystem::exists(root_ + "/bin/rom.cfg"));
  EXPECT_EQ(out_, "[Launcher] ROM: " + root_ + "/good.sfc\n");

  // It loaded and was remembered: at the next start it verifies and no dialog opens.
  ASSERT_EQ(romcfg_write(path_), 1);
  g_dialogs = 0;
  ASSERT_EQ(pick({}, &ctx_), 1);
  EXPECT_EQ(g_dialogs, 0);
}

// Without a catalog or an expected hash any readable file is taken, but a
// remembered file that is gone still is not.
TEST_F(RomChoice, EmptyContextStillNeedsAReadableFile) {
  // rom.cfg names a missing file, so even without a context the picker goes to the dialog, and the
  // Japan file is taken without any box.
  write_bytes(root_ + "/bin/rom.cfg", root_ + "/deleted.sfc\n");
  g_answers = {root_ + "/japan.sfc"};
  ASSERT_EQ(pick({}, nullptr), 1);
  EXPECT_EQ(g_dialogs, 1);
  EXPECT_TRUE(g_boxes.empty());
  EXPECT_EQ(std::string(path_), root_ + "/japan.sfc");
}

TEST_F(RomChoice, RomCfgReadAndWrite) {
  // Prefilled with "junk" to show that a failed read still clears the buffer.
  char buf[256] = "junk";
  EXPECT_EQ(romcfg_read(buf, sizeof buf), 0);  // no file
  EXPECT_STREQ(buf, "");
  // A null buffer or a zero size returns 0 and writes nothing.
  EXPECT_EQ(romcfg_read(nullptr, 10), 0);
  EXPECT_EQ(romcfg_read(buf, 0), 0);

  // Only the first line counts: an empty one fails though a second line follows.
  write_bytes(root_ + "/bin/rom.cfg", "\r\n/second/line\n");
  EXPECT_EQ(romcfg_read(buf, sizeof buf), 0);  // empty first line
  // Both trailing carriage returns are stripped, while the inner space is kept.
  write_bytes(root_ + "/bin/rom.cfg", "/roms/a b.sfc\r\r\n/ignored\n");
  EXPECT_EQ(romcfg_read(buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "/roms/a b.sfc");

  // Null or empty paths are refused and leave the existing rom.cfg untouched.
  EXPECT_EQ(romcfg_write(nullptr), 0);
  EXPECT_EQ(romcfg_write(""), 0);
  EXPECT_EQ(cfg(), "/roms/a b.sfc\r\r\n/ignored\n");
  EXPECT_EQ(romcfg_write("/roms/c.sfc"), 1);
  EXPECT_EQ(cfg(), "/roms/c.sfc\n");
  // No rom.cfg.tmp is left beside the file after a write.
  EXPECT_FALSE(std::filesystem::exists(root_ + "/bin/rom.cfg.tmp"));

  // Without an executable folder it lives in the working folder.
  exe_set_module_path_override("game");
  EXPECT_EQ(romcfg_write("/roms/d.sfc"), 1);
  EXPECT_EQ(read_file("rom.cfg"), "/roms/d.sfc\n");
}

}  // namespace

}  // namespace rom_choice_test
