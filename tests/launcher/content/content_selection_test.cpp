// Selecting the content: measuring, reading and identifying the file, the
// sentences for files that cannot be played, and the predicates that enable
// PLAY.
#include "launcher/content/content_selection.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "base/checksums.h"
#include "tests/launcher/model_fixture.h"

namespace content_selection_test {

namespace {

namespace fs = std::filesystem;

// Builds on LauncherFolderTest, which provides path(), write_text(), config_ and build() for a
// model over a scratch folder.
class ContentSelection : public LauncherFolderTest {
 protected:
  // A sparse file: its size costs no disk space.
  void make_sized(const std::string& name, off_t size) {
    // O_TRUNC resets the size on a rerun; ftruncate then sets the size without writing data, so a
    // 64 MiB file stays cheap.
    const int fd = open(path(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, size), 0);
    close(fd);
  }
};

// The huge file is 64 MiB plus one byte: it is refused by size alone, but its size text still
// shows "64.00 MB (512 Mbit)", rounded to two places. A folder named like a ROM cannot be opened
// and gets the same sentence as a missing file.
TEST_F(ContentSelection, FilesThatCannotBePlayed) {
  make_sized("mib.sfc", 1 << 20);
  make_sized("empty.sfc", 0);
  make_sized("huge.sfc", (off_t(64) << 20) + 1);
  fs::create_directories(path("folder.sfc"));
  struct Case {
    const char* what;
    const char* file;
    int verdict;
    const char* size_text;
    const char* message;
  } cases[] = {
      {"a 1 MiB ROM", "mib.sfc", kContentNotVerified, "1.00 MB (8 Mbit)", ""},
      {"a missing file", "gone.sfc", kContentUnreadable, "--",
       "This file could not be opened. It may have been moved or deleted."},
      {"an empty file", "empty.sfc", kContentUnreadable, "--", "This file is empty."},
      {"a file above the cartridge limit is refused unread", "huge.sfc", kContentUnreadable, "64.00 MB (512 Mbit)",
       "This file is too large to be a ROM."},
      {"a folder", "folder.sfc", kContentUnreadable, "--",
       "This file could not be opened. It may have been moved or deleted."},
  };
  // One model serves every case, so each selection must fully replace the previous file's verdict,
  // size text and message.
  TestModel m = build();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    hux_model_select_content(m.get(), path(c.file).c_str());
    // A file that cannot be played still counts as selected, so its name and message can be shown.
    EXPECT_TRUE(m->content_selected);
    EXPECT_STREQ(m->content_file_name, c.file);
    EXPECT_EQ(m->content_verdict, c.verdict);
    EXPECT_STREQ(m->content_size_text, c.size_text);
    EXPECT_STREQ(m->content_message, c.message);
    // With nothing to verify against, any readable ROM may play; these never.
    EXPECT_EQ(hux_model_ready_to_play(m.get()), c.verdict == kContentNotVerified);
  }
  // Selecting null clears the selection and restores the placeholder name and size text.
  hux_model_select_content(m.get(), nullptr);
  EXPECT_FALSE(m->content_selected);
  EXPECT_STREQ(m->content_file_name, "(none)");
  EXPECT_STREQ(m->content_size_text, "--");
}

// With content_fixed set, a different path is ignored. Selecting the same path again reads and
// hashes the file anew, which the changed CRC shows.
TEST_F(ContentSelection, FixedContentTakesOnlyItself) {
  write_text(path("game.sfc"), "first");
  write_text(path("other.sfc"), "other");
  config_.content_fixed = 1;
  TestModel m = build(path("game.sfc").c_str());
  const std::string before = m->content_crc32_hex;
  hux_model_select_content(m.get(), path("other.sfc").c_str());
  EXPECT_EQ(m->content_path, path("game.sfc"));
  write_text(path("game.sfc"), "changed");
  hux_model_select_content(m.get(), path("game.sfc").c_str());
  EXPECT_NE(m->content_crc32_hex, before) << "the same path is identified again";
}

// build() reads config_, so the expected SHA-256 is set before each build. With no expectation an
// unrecognized ROM may play; with patching on, a patch path must be given. A running setup job
// blocks PLAY and mod editing alike.
TEST_F(ContentSelection, ReadyToPlay) {
  const std::string good = "the right dump";
  write_text(path("good.sfc"), good);
  write_text(path("bad.sfc"), "another dump");
  write_text(path("fix.ips"), "PATCH");
  uint8_t digest[32];
  sha256_digest(good.data(), good.size(), digest);
  struct Case {
    const char* what;
    bool expect;  // the host expects a dump
    const char* rom;
    bool patch_on;
    const char* patch;
    bool job;
    bool ready;
  } cases[] = {
      {"the verified ROM", true, "good.sfc", false, "", false, true},
      {"the wrong ROM", true, "bad.sfc", false, "", false, false},
      {"an unrecognized ROM when nothing is expected", false, "bad.sfc", false, "", false, true},
      {"ROM patching on without a patch file", true, "good.sfc", true, "", false, false},
      {"ROM patching on with a patch file", true, "good.sfc", true, "fix.ips", false, true},
      {"while a setup job runs", true, "good.sfc", false, "", true, false},
  };
  // Set once for every case, because the patch rows need patching to be offered at all.
  config_.rom_patch_offered = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    config_.expected_sha256 = c.expect ? digest : nullptr;
    config_.expected_sha256_count = c.expect ? 1 : 0;
    TestModel m = build(path(c.rom).c_str());
    m->settings.rom_patch_enabled = c.patch_on;
    std::snprintf(m->settings.rom_patch_path, sizeof m->settings.rom_patch_path, "%s", c.patch);
    m->job_running = c.job;
    EXPECT_EQ(hux_model_ready_to_play(m.get()), c.ready);
    // Mods are editable exactly when no job is running.
    EXPECT_TRUE(hux_model_mods_editable(m.get()) == !c.job);
  }
}

// Status and details texts for each verdict. Details are a header line, the file, the three
// hashes, the required dump and the message, each ending in a newline.
TEST_F(ContentSelection, TextsAboutTheContent) {
  const std::string good = "the right dump";
  write_text(path("good.sfc"), good);
  write_text(path("bad.sfc"), "another dump");
  uint8_t digest[32];
  sha256_digest(good.data(), good.size(), digest);
  char want[65];
  hex_lower(digest, 32, want);
  config_.expected_sha256 = digest;
  config_.expected_sha256_count = 1;
  TestModel m = build();
  char status[64], details[2048];
  hux_model_content_status_text(m.get(), status, sizeof status);
  EXPECT_STREQ(status, "No ROM loaded");

  hux_model_select_content(m.get(), path("good.sfc").c_str());
  hux_model_content_status_text(m.get(), status, sizeof status);
  EXPECT_STREQ(status, "ROM verified");
  EXPECT_TRUE(hux_model_content_verified(m.get()));

  hux_model_select_content(m.get(), path("bad.sfc").c_str());
  hux_model_content_status_text(m.get(), status, sizeof status);
  EXPECT_STREQ(status, "ROM not recognized");
  const int n = hux_model_content_details_text(m.get(), details, sizeof details);
  const std::string expected = std::string("Fablewick: ROM not recognized\nFile: ") + path("bad.sfc") +
                               "\nSHA-256: " + m->content_sha256_hex + "\nSHA-1: " + m->content_sha1_hex +
                               "\nCRC32: " + m->content_crc32_hex + "\nRequired: the ROM it was built from (SHA-256 " +
                               want + ")\n" + m->content_message + "\n";
  EXPECT_EQ(details, expected);
  // When the text fits, the return value is its full length.
  EXPECT_EQ(n, int(expected.size()));
  char tiny[10];
  // With a 10-byte buffer the return value is 9, the characters actually stored, not the length
  // the full text would need.
  EXPECT_EQ(hux_model_content_details_text(m.get(), tiny, sizeof tiny), 9);

  struct Row {
    int verdict;
    const char* text;
  } rows[] = {{kContentNotVerified, "Disc not verified"},
              {kContentWrongDump, "Wrong Disc"},
              {kContentArchive, "Archive, not a Disc"},
              {kContentUnreadable, "Disc unreadable"},
              {kContentNone, "Disc not recognized"}};
  // The media noun is placed into every status sentence; the verdict is forced directly, so no
  // file has to be read.
  m->media_noun = "Disc";
  for (const Row& r : rows) {
    m->content_verdict = r.verdict;
    hux_model_content_status_text(m.get(), status, sizeof status);
    EXPECT_STREQ(status, r.text);
  }
}

// Stands in for the host's SBI hook: it writes the disc path with a suffix as the new content and
// succeeds when an SBI name was given; the last two parameters are ignored.
int sbi_to_cue(const char* disc, const char* sbi, char* out, size_t size, char*, size_t) {
  std::snprintf(out, size, "%s.with-sbi", disc);
  return std::string(sbi).size() > 0;
}
// Answers with another SBI name, so following it would ask the hook again; the test expects the
// model to keep its current content instead.
int sbi_loop(const char*, const char*, char* out, size_t size, char*, size_t) {
  std::snprintf(out, size, "again.sbi");
  return 1;
}

// An SBI file only adds to a disc that is already selected. Without a disc, or without the host's
// hook, it sets job_error and selects nothing.
TEST_F(ContentSelection, SbiFilesBelongToTheCurrentDisc) {
  TestModel m = build();
  hux_model_select_content(m.get(), "track.SBI");
  EXPECT_STREQ(m->job_error, "Select a supported disc first, then select its matching SBI file.");
  EXPECT_FALSE(m->content_selected);

  write_text(path("game.cue"), "cue");
  hux_model_select_content(m.get(), path("game.cue").c_str());
  hux_model_select_content(m.get(), "track.sbi");
  EXPECT_STREQ(m->job_error, "Select a supported disc first, then select its matching SBI file.")
      << "without the host's hook";
  m->sbi_hook = sbi_to_cue;
  // "track.sbi" need not exist: the hook alone turns it into the path that is then selected.
  hux_model_select_content(m.get(), "track.sbi");
  EXPECT_EQ(m->content_path, path("game.cue") + ".with-sbi");
  m->sbi_hook = sbi_loop;
  hux_model_select_content(m.get(), "track.sbi");  // must not recurse for ever
  EXPECT_EQ(m->content_path, path("game.cue") + ".with-sbi");
}

// The launch path is the prepared patched ROM when one is set, otherwise the content path.
// Selecting content again, even the same file, drops the patched path; a null model gives "".
TEST_F(ContentSelection, LaunchPathFollowsThePreparedPatch) {
  write_text(path("game.sfc"), "rom");
  TestModel m = build(path("game.sfc").c_str());
  EXPECT_EQ(hux_model_launch_path(m.get()), path("game.sfc"));
  std::snprintf(m->patched_rom_path, sizeof m->patched_rom_path, "cache/abc-def.sfc");
  EXPECT_STREQ(hux_model_launch_path(m.get()), "cache/abc-def.sfc");
  hux_model_select_content(m.get(), path("game.sfc").c_str());
  EXPECT_EQ(hux_model_launch_path(m.get()), path("game.sfc"));
  EXPECT_STREQ(hux_model_launch_path(nullptr), "");
}

}  // namespace

}  // namespace content_selection_test
