// The selection files: what counts as a remembered path, where the files are
// looked for, and what the launcher writes back (and where).
#include "launcher/content/selection_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/checksums.h"
#include "launcher/content/content_selection.h"
#include "tests/launcher/model_fixture.h"

namespace selection_files_test {

namespace {

namespace fs = std::filesystem;

// Adds nothing to LauncherFolderTest, so path(), write_text(), read_text(), build() and config_
// used below come from that fixture or its header.
class SelectionFiles : public LauncherFolderTest {};

// Before each case, neither rom.cfg copy exists. The case then writes the copies it names and
// checks two things: the count hux_cfg_read_line returns, and, only when a path was found, the
// path it hands back.
TEST_F(SelectionFiles, ReadLineTakesOnlyPathsThatStillOpen) {
  write_text(path("game.sfc"), "rom");
  write_text(path("other.sfc"), "rom");
  // A directory with a ROM's name, so the "a folder is no file" case shows that a path which
  // exists but is a directory is refused.
  fs::create_directories(path("folder.sfc"));
  const std::string game = path("game.sfc"), other = path("other.sfc");
  struct Case {
    const char* what;
    std::string here;    // rom.cfg in the working folder ("" none)
    std::string beside;  // rom.cfg beside the executable ("" none)
    // The expected return: 1 when a path was taken, 0 when no copy gave one.
    int found;
    std::string out;
  } cases[] = {
      {"the working folder's file", game + "\n", other + "\n", 1, game},
      {"a first line with CR and LF", game + "\r\nsecond line\n", "", 1, game},
      {"no line feed at the end", game, "", 1, game},
      {"beside the executable when the working folder has none", "", other + "\n", 1, other},
      {"a deleted file falls through to the next copy", path("gone.sfc") + "\n", other + "\n", 1, other},
      {"a deleted file and nothing else", path("gone.sfc") + "\n", "", 0, ""},
      {"an empty first line", "\n" + game + "\n", "", 0, ""},
      {"a folder is no file", path("folder.sfc") + "\n", "", 0, ""},
      {"a line longer than 1,023 characters", "/" + std::string(1023, 'x') + "\n", "", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both copies go before every case, so a file left by the case before cannot answer for this
    // one.
    fs::remove(path("rom.cfg"));
    fs::remove(path("bin/rom.cfg"));
    if (!c.here.empty()) write_text(path("rom.cfg"), c.here);
    if (!c.beside.empty()) write_text(path("bin/rom.cfg"), c.beside);
    // The buffer starts as "stale", and out is compared only when c.found is set, so a miss is
    // judged by the return value alone.
    char out[1024] = "stale";
    EXPECT_EQ(hux_cfg_read_line("rom.cfg", out, sizeof out), c.found);
    if (c.found) {
      EXPECT_EQ(out, c.out);
    }
  }
  // A path that does not fit the caller's buffer is not cut into another one.
  write_text(path("rom.cfg"), game + "\n");
  // Even the bare name "game.sfc" needs 9 bytes with its terminator, so 8 bytes cannot hold the
  // full path, and the call must answer 0 rather than a truncated path.
  char small[8];
  EXPECT_EQ(hux_cfg_read_line("rom.cfg", small, sizeof small), 0);
}

// The order traced below is: the host's ROM path, then the file named by rom_cfg_name, then
// rom.cfg, then disc.cfg. The first path that opens is the answer.
TEST_F(SelectionFiles, LoadFallsBackFromTheHostsNameToRomCfgThenDiscCfg) {
  write_text(path("game.sfc"), "rom");
  write_text(path("disc.cue"), "cue");
  char out[1024];
  // The host's ROM opens: it wins and nothing is read.
  write_text(path("rom.cfg"), path("disc.cue") + "\n");
  // 0 here means the host's own ROM stands. This holds although rom.cfg names disc.cue, a file
  // that also opens.
  EXPECT_EQ(hux_model_load_selections(&config_, path("game.sfc").c_str(), out, sizeof out), 0);

  config_.rom_cfg_name = "fablewick.cfg";
  // The host's ROM is missing and fablewick.cfg does not exist yet, so the answer comes from
  // rom.cfg.
  EXPECT_EQ(hux_model_load_selections(&config_, "missing.sfc", out, sizeof out), 1);
  EXPECT_EQ(out, path("disc.cue")) << "the host's file is missing: rom.cfg";
  write_text(path("fablewick.cfg"), path("game.sfc") + "\n");
  // Now fablewick.cfg exists and outranks rom.cfg, which still names disc.cue. A null host path
  // skips the first step.
  EXPECT_EQ(hux_model_load_selections(&config_, nullptr, out, sizeof out), 1);
  EXPECT_EQ(out, path("game.sfc"));
  fs::remove(path("fablewick.cfg"));
  fs::remove(path("rom.cfg"));
  // disc.cfg holds two lines, but only its first is taken, so the answer is disc.cue, not
  // game.sfc.
  write_text(path("disc.cfg"), path("disc.cue") + "\n" + path("game.sfc") + "\n");
  EXPECT_EQ(hux_model_load_selections(&config_, nullptr, out, sizeof out), 1);
  EXPECT_EQ(out, path("disc.cue"));
  config_.rom_cfg_name = "disc.cfg";
  fs::remove(path("disc.cfg"));
  // With every file gone the answer is 0, also when the host's own cfg name is disc.cfg.
  EXPECT_EQ(hux_model_load_selections(&config_, nullptr, out, sizeof out), 0);
}

TEST_F(SelectionFiles, WriteLineWritesThroughATemporaryFileOrDeletes) {
  hux_cfg_write_line(path("bin").c_str(), "bios.cfg", "/bios/scph.bin");
  EXPECT_EQ(read_text(path("bin/bios.cfg")), "/bios/scph.bin\n");
  // The write goes through bios.cfg.tmp, and once the real file holds the line, no .tmp file may
  // be left.
  EXPECT_FALSE(fs::exists(path("bin/bios.cfg.tmp")));
  // A trailing slash on the folder names the same file. An empty line deletes the file instead of
  // leaving it empty.
  hux_cfg_write_line((path("bin") + "/").c_str(), "bios.cfg", "");
  EXPECT_FALSE(fs::exists(path("bin/bios.cfg")));
  // A null folder writes rom.cfg where path("rom.cfg") points, the working folder in the first
  // test's terms.
  hux_cfg_write_line(nullptr, "rom.cfg", "/roms/a.sfc");
  EXPECT_EQ(read_text(path("rom.cfg")), "/roms/a.sfc\n");
  const std::string long_folder = path(std::string(1100, 'f'));
  hux_cfg_write_line(long_folder.c_str(), "rom.cfg", "x");  // too long a path: nothing, no crash
}

// Records the selection_saved_fn calls: how many came and the last rom and bios strings passed.
struct Saved {
  int calls = 0;
  std::string rom, bios;
};
// ctx is the Saved installed as selection_hook_ctx. The strings are copied so the test can read
// them after the save returns.
void on_saved(void* ctx, const char* rom, const char* bios) {
  Saved* s = static_cast<Saved*>(ctx);
  s->calls++;
  s->rom = rom;
  s->bios = bios;
}

// A cartridge save writes the ROM's path into rom.cfg and disc.cfg in both folders. It deletes
// each bios.cfg that held an old path, and it reports to the hook once, with an empty bios.
TEST_F(SelectionFiles, SaveSelectionsOfACartridgeRom) {
  write_text(path("game.sfc"), "rom");
  write_text(path("bios.cfg"), "/old/bios\n");
  write_text(path("bin/bios.cfg"), "/old/bios\n");
  Saved saved;
  config_.selection_saved_fn = on_saved;
  config_.selection_hook_ctx = &saved;
  TestModel m = build(path("game.sfc").c_str());
  hux_model_save_selections(m.get());
  // "" is the working folder and "bin/" the folder beside the executable, as in the first test's
  // case fields.
  for (const char* folder : {"", "bin/"}) {
    SCOPED_TRACE(folder);
    EXPECT_EQ(read_text(path(std::string(folder) + "rom.cfg")), path("game.sfc") + "\n");
    EXPECT_EQ(read_text(path(std::string(folder) + "disc.cfg")), path("game.sfc") + "\n");
    EXPECT_FALSE(fs::exists(path(std::string(folder) + "bios.cfg")));
  }
  EXPECT_EQ(saved.calls, 1);
  EXPECT_EQ(saved.rom, path("game.sfc"));
  EXPECT_EQ(saved.bios, "");

  // A host that keeps the selections itself is only told.
  fs::remove(path("rom.cfg"));
  // With the host keeping the selections, no rom.cfg appears, yet the hook still runs, so calls
  // goes from 1 to 2.
  m->selection_files_by_host = 1;
  hux_model_save_selections(m.get());
  EXPECT_FALSE(fs::exists(path("rom.cfg")));
  EXPECT_EQ(saved.calls, 2);
}

TEST_F(SelectionFiles, SaveRomCfgRemembersOnlyWhatMayPlay) {
  const std::string rom_text = "a ROM of some bytes";
  write_text(path("game.sfc"), rom_text);
  write_text(path("other.sfc"), "other bytes");
  uint8_t digest[32];
  // The digest of exactly the bytes in game.sfc, so game.sfc matches it and other.sfc ("other
  // bytes") does not.
  sha256_digest(rom_text.data(), rom_text.size(), digest);
  struct Case {
    const char* what;
    bool expectation;
    const char* rom;
    bool setup_jobs;
    bool written;
  } cases[] = {
      {"a verified ROM", true, "game.sfc", false, true},
      {"an unverified ROM while the host expects one", true, "other.sfc", false, false},
      {"any readable ROM when the host expects nothing", false, "other.sfc", false, true},
      {"a missing file", false, "gone.sfc", false, false},
      {"while the setup pipeline is attached", true, "game.sfc", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(path("rom.cfg"));
    fs::remove(path("bin/rom.cfg"));
    // The pointer and the count are set together: one digest, or none with a count of 0.
    config_.expected_sha256 = c.expectation ? digest : nullptr;
    config_.expected_sha256_count = c.expectation ? 1 : 0;
    TestModel m = build(c.rom);  // relative: stored as a full path
    // With the setup pipeline attached, even the verified game.sfc is not written.
    m->setup_jobs_available = c.setup_jobs;
    hux_model_save_rom_cfg(m.get());
    // Only the working folder's copy decides whether anything was written. The bin copy is
    // compared only when something was.
    EXPECT_EQ(fs::exists(path("rom.cfg")), c.written);
    if (c.written) {
      EXPECT_EQ(read_text(path("rom.cfg")), path(c.rom) + "\n");
      EXPECT_EQ(read_text(path("bin/rom.cfg")), path(c.rom) + "\n");
    }
  }
}

// The game's check as the host hands it in, cut down to what these files
// need: a cartridge image holds at least 32 KiB and a LoROM header there.
int game_check(void*, const char*, const uint8_t* data, size_t size, char* why, size_t why_size, char* save_path,
               size_t save_size, uint32_t* save_bytes) {
  // Both outputs are cleared first, so a caller finds an empty save path and 0 bytes whatever the
  // verdict.
  if (save_path && save_size) save_path[0] = '\0';
  if (save_bytes) *save_bytes = 0;
  // A 100-byte file fails the size test, since 100 < 0x8000 (32768). A 0x8000-byte file passes it
  // and then needs byte 0x7FD5 to be 0x20.
  const char* problem = size < 0x8000 ? "the ROM image is too small" : data[0x7FD5] != 0x20 ? "no SNES header" : nullptr;
  if (problem && why && why_size) std::snprintf(why, why_size, "%s", problem);
  // 1 lets the game play. On a refusal, 0 comes back with the reason in `why`, which snprintf
  // truncates to why_size.
  return problem ? 0 : 1;
}

// Whatever verdict refuses the chosen file, neither the launcher's exit nor a
// setup step writes it into rom.cfg (or disc.cfg, which a start falls back
// to): the ROM remembered before stays the next start's choice.
TEST_F(SelectionFiles, NoFileAnyVerdictRefusesIsRemembered) {
  // 0x8000 zero bytes with the one byte game_check looks for. good.sfc and other.sfc hold exactly
  // this image.
  std::string rom(0x8000, '\0');
  rom[0x7FD5] = 0x20;  // map mode: LoROM
  write_text(path("good.sfc"), rom);
  write_text(path("other.sfc"), rom);
  std::string another = rom;
  // Differs from good.sfc only in byte 0, so game_check passes it, but its SHA-256 differs from
  // good_digest.
  another[0] = 1;
  write_text(path("another.sfc"), another);
  write_text(path("empty.sfc"), "");
  write_text(path("zipped.sfc"), std::string("PK\x03\x04", 4) + std::string(0x9000, 'z'));
  // 100 bytes, under game_check's 0x8000-byte minimum.
  write_text(path("short.sfc"), std::string(100, '\x11'));
  std::string text;
  while (text.size() < 0x10000) text += "Fablewick plays one SNES game. Close the window to quit.\n";
  write_text(path("readme.sfc"), text);
  write_text(path("huge.sfc"), "");
  // One byte past kContentLimitCartridge, the case this row calls too large.
  fs::resize_file(path("huge.sfc"), kContentLimitCartridge + 1);  // sparse: nothing is written
  // game_check takes the host's place as the ROM check.
  config_.rom_check_fn = game_check;
  uint8_t good_digest[32];
  sha256_digest(rom.data(), rom.size(), good_digest);
  struct Case {
    const char* file;
    const char* verdict;
    bool remembered;
    bool expects_good = false;  // the host expects good.sfc's dump
  } cases[] = {
      {"other.sfc", "a ROM the game plays", true},
      {"empty.sfc", "empty (unreadable)", false},
      {"huge.sfc", "too large to be a ROM (unreadable)", false},
      {"zipped.sfc", "a ZIP renamed .sfc (archive)", false},
      {"short.sfc", "a 100-byte file (the game: too small)", false},
      {"readme.sfc", "a text file (the game: no header)", false},
      {"another.sfc", "a ROM the game plays, but not the dump the host expects", false, true},
  };
  // Every selection file starts each run holding good.sfc. A refused file must leave that line in
  // place.
  const std::string good = path("good.sfc") + "\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.verdict);
    const std::string expected = c.remembered ? path(c.file) + "\n" : good;
    for (const bool at_exit : {true, false}) {
      SCOPED_TRACE(at_exit ? "launcher exit" : "setup step");
      // All four copies are reset before each run, so a write from the previous run cannot make
      // this one pass.
      for (const char* file : {"rom.cfg", "bin/rom.cfg", "disc.cfg", "bin/disc.cfg"}) write_text(path(file), good);
      config_.expected_sha256 = c.expects_good ? good_digest : nullptr;
      config_.expected_sha256_count = c.expects_good ? 1 : 0;
      TestModel m = build(path(c.file).c_str());
      if (at_exit) {
        hux_model_save_rom_cfg(m.get());
      } else {
        hux_model_save_selections(m.get());
      }
      EXPECT_EQ(read_text(path("rom.cfg")), expected);
      EXPECT_EQ(read_text(path("bin/rom.cfg")), expected);
      // disc.cfg is checked only after hux_model_save_selections. The exit path is judged on the
      // two rom.cfg copies.
      if (!at_exit) {
        EXPECT_EQ(read_text(path("disc.cfg")), expected);
      }
    }
  }
}

// Closing the window over the paused game resumes that game: a playable file
// chosen meanwhile is not remembered; RESTART (PLAY) remembers it.
TEST_F(SelectionFiles, AWindowClosedOverThePausedGameKeepsItsRom) {
  // Both files hold the same image that passes game_check, so only resumes_paused_game decides
  // what is remembered.
  std::string rom(0x8000, '\0');
  rom[0x7FD5] = 0x20;  // map mode: LoROM
  write_text(path("game.sfc"), rom);
  write_text(path("other.sfc"), rom);
  config_.rom_check_fn = game_check;
  for (const bool closed : {true, false}) {
    SCOPED_TRACE(closed ? "closed" : "RESTART");
    write_text(path("rom.cfg"), path("game.sfc") + "\n");
    TestModel m = build(path("other.sfc").c_str());
    // true: the window closed over the paused game, so rom.cfg must keep game.sfc. false: RESTART,
    // so other.sfc is written.
    m->resumes_paused_game = closed;
    hux_model_save_rom_cfg(m.get());
    EXPECT_EQ(read_text(path("rom.cfg")), path(closed ? "game.sfc" : "other.sfc") + "\n");
  }
}

// hux_cfg_first_line returns 1 with the first line, minus its CR and LF, in out. It returns 0 for
// an empty first line, an empty stream, or a line too long for 1024 bytes: 1024 characters plus
// the terminator, and also 4000 characters with no line end.
TEST(SelectionFileLine, FirstLineOfAStream) {
  struct Case {
    std::string text;
    int found;
    const char* out;
  } cases[] = {
      {"/a/b.sfc\r\n", 1, "/a/b.sfc"},
      {"/a/b.sfc\n\n", 1, "/a/b.sfc"},
      {"\r\n", 0, ""},
      {"", 0, ""},
      {std::string(1023, 'p') + "\r\n", 1, nullptr},
      {std::string(1024, 'p') + "\n", 0, ""},
      {std::string(4000, 'p'), 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.size());
    FILE* f = fmemopen(const_cast<char*>(c.text.data()), c.text.size(), "rb");
    // fmemopen may refuse a zero size, so the empty case reads a fresh one-byte "w+" stream, which
    // holds nothing to read.
    if (c.text.empty()) f = fmemopen(nullptr, 1, "w+");
    ASSERT_NE(f, nullptr);
    // Filled with 'x', so a missing terminator would show in the string comparisons below.
    std::vector<char> out(1024, 'x');
    EXPECT_EQ(hux_cfg_first_line(f, out.data(), out.size()), c.found);
    if (c.found && c.out) {
      EXPECT_STREQ(out.data(), c.out);
    }
    // A null `out` marks the 1023-character case. Those characters and the terminator fill all
    // 1024 bytes exactly.
    if (c.found && !c.out) {
      EXPECT_EQ(std::string(out.data()), std::string(1023, 'p'));
    }
    std::fclose(f);
  }
}

}  // namespace

}  // namespace selection_files_test
