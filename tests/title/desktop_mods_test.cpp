// Whole start-ups with mods, on SDL's dummy drivers: the plan committed for
// the ROM and the game run, a refused plan ending the run with its reason,
// mods that cannot start leaving the game to run without them, and a ROM
// named on the command line that is not the catalog's target.
#include <gtest/gtest.h>

#include "base/checksums.h"
#include "tests/title/desktop_run.h"

namespace desktop_mods_test {

namespace {

using namespace desktop_run;

constexpr const char kModsDriver[] = FW_BINARY_DIR "/fablewick_mods_driver";

// Hashes the bytes with SHA-256 and writes the 32-byte digest as 64 lowercase hex characters; the
// 65th byte of the buffer holds the terminator.
std::string sha256_hex(const std::string& bytes) {
  uint8_t digest[32];
  sha256_digest(bytes.data(), bytes.size(), digest);
  char hex[65];
  hex_lower(digest, 32, hex);
  return hex;
}

// A 64 KiB image filled with one byte, so the fills '\x11' and '\x22' give two ROMs with different
// hashes.
std::string rom_bytes(char fill) { return std::string(65536, fill); }

// Builds the manifest of package demo.pack 1.0.0, whose target is the given hash and whose one
// feature is "main"; feature_extra is appended inside that feature's table, so "default_enabled =
// true" turns it on and any text after it opens further tables.
std::string manifest(const std::string& sha, const std::string& feature_extra) {
  return "format_version = 1\nid = \"demo.pack\"\nversion = \"1.0.0\"\nname = \"Demo\"\n[[target]]\ngame_id = "
         "\"fablewick-usa\"\nrom_sha256 = \"" +
         sha + "\"\n[[feature]]\nid = \"main\"\nname = \"Main\"\n" + feature_extra;
}

TEST(DesktopMods, PlanIsCommittedOrRefusedBeforeTheGame) {
  const std::string target = rom_bytes('\x11'), other = rom_bytes('\x22');
  const std::string sha = sha256_hex(target);
  const std::string on = "default_enabled = true\n";
  struct Case {
    const char* what;
    std::string rom;
    std::string manifest;   // empty: none installed
    bool packages_is_file;  // the mods folder is broken
    int want_code;
    std::vector<std::string> want_err;
    bool want_game;
  } cases[] = {
      {"plan accepted", target, manifest(sha, on), false, 0, {}, true},
      {"plan refused",
       target,
       manifest(sha, on + "[[resource]]\nfeature = \"main\"\nid = \"pack\"\nlabel = \"Pack\"\n"),
       false,
       1,
       {"mods: plan rejected: Resolve the highlighted mod conflicts before Play.\n"},
       false},
      {"mods unavailable", target, "", true, 0, {"mods: unavailable: cannot create mods directory: "}, true},
      {"another ROM with a mod on",
       other,
       manifest(sha, on),
       false,
       1,
       {"mods: plan rejected: The selected ROM does not match this mod catalog target.\n"},
       false},
      {"another ROM with no mod on",
       other,
       manifest(sha, ""),
       false,
       0,
       {"mods: the ROM is not this mod catalog's target; no mod feature is on, so it plays without mods\n"},
       true},
  };
  // Each case gets a fresh Player, so no files or state carry over from the case before.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Player player(kModsDriver);
    write_file(player.path("rom.sfc"), c.rom);
    write_file(player.path("config.ini"), "[Graphics]\nRenderer = software\n");
    const fs::path mods = player.path("mods/preloaded");
    fs::create_directories(mods);
    // A plain file named packages sits where the driver expects a folder, so the mods folder
    // cannot be set up and the "mods unavailable" case runs without mods.
    if (c.packages_is_file) write_file(mods / "packages", "x");
    // An empty manifest means no package is installed at all.
    if (!c.manifest.empty()) {
      fs::create_directories(mods / "packages/demo.pack/1.0.0");
      write_file(mods / "packages/demo.pack/1.0.0/manifest.toml", c.manifest);
    }
    RunOptions o;
    o.args = {"rom.sfc"};
    // FW_EXPECTED_SHA256 is always the hash of the target ROM, so the cases that run the '\x22'
    // ROM present a dump that differs from the catalog's target.
    o.env = {{"SDL_VIDEODRIVER", "dummy"}, {"CORVELQUIN_RUN_FRAMES", "2"}, {"FW_EXPECTED_SHA256", sha}};
    const RunResult r = player.run(o);
    EXPECT_EQ(r.exit_code, c.want_code) << r.err;
    for (const std::string& w : c.want_err) EXPECT_TRUE(contains(r.err, w)) << "missing: " << w << "\n" << r.err;
    // "entering main loop" marks that the game ran; it must appear exactly when the case expects
    // the game to run.
    EXPECT_EQ(contains(r.err, "entering main loop"), c.want_game) << r.err;
    // The selection is saved only by a commit that went through.
    const bool committed = c.want_game && !c.packages_is_file;
    EXPECT_EQ(fs::exists(mods / "state.toml"), committed);
    if (committed) {
      EXPECT_TRUE(contains(read_file(mods / "state.toml"), "[[feature]]\npackage_id = \"demo.pack\"\nid = \"main\"\n"));
    }
  }
}

TEST(DesktopMods, TitleWithoutAnExpectedDumpRunsWithoutMods) {
  Player player(kModsDriver);
  write_file(player.path("rom.sfc"), rom_bytes('\x11'));
  write_file(player.path("config.ini"), "[Graphics]\nRenderer = software\n");
  RunOptions o;
  o.args = {"rom.sfc"};
  // An empty expected hash stands for a build that names no ROM dump, and the driver then reports
  // mods as off.
  o.env = {{"SDL_VIDEODRIVER", "dummy"}, {"CORVELQUIN_RUN_FRAMES", "2"}, {"FW_EXPECTED_SHA256", ""}};
  const RunResult r = player.run(o);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "mods: off (this build names no ROM dump for mod packages)\n")) << r.err;
  // Being off must not also be reported as a failure to start mods.
  EXPECT_FALSE(contains(r.err, "mods: unavailable")) << r.err;
  EXPECT_TRUE(contains(r.err, "entering main loop"));
}

}  // namespace

}  // namespace desktop_mods_test
