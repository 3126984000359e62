// The Game Boy keys in runtime_prefs.ini: one key per slot, the launcher's
// sixteen lines rewritten and every other line kept.
#include "launcher/consoles/keybinds_gb.h"

#include <SDL_scancode.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/scratch_folder.h"

namespace keybinds_gb_test {

namespace {

namespace fs = std::filesystem;

// Tests the Game Boy keyboard bindings kept as keyboard.<action>.<slot>=key:<scancode> lines.
// hux_keybinds_gb_load fills a table that get reads by action and slot, set rebinds one slot and
// rewrites the file, and reset followed by load brings the defaults back. Each test writes the
// file and loads it before reading, so get answers from what load last read or set last changed.
// file_ is a relative name, resolved in the working directory.
class GbKeys : public ScratchFolderTest {
 protected:
  std::string file_ = "runtime_prefs.ini";
  int32_t get(int a, int s) { return hux_keybinds_gb_get(file_.c_str(), a, s); }
};

// Action indices into the Game Boy table; select is used below as the bare 7, the index the file
// names in keyboard.select.1.
constexpr int kUp = 0, kDown = 1, kA = 4, kB = 5, kStart = 6;

TEST_F(GbKeys, LoadingLeavesEachKeyOnOneSlot) {
  // Each case loads a file where one code could sit on two slots and checks that only one keeps
  // it: in the first, key:22 is SDL_SCANCODE_S, chosen for up slot 0, so down's slot 1, which
  // holds S without the file, reads 0.
  struct Case {
    const char* what;
    const char* file;
    int action, slot;
    int32_t code;
    int cleared_action, cleared_slot;
  } cases[] = {
      {"a chosen key beats another slot's default", "keyboard.up.0=key:22\n", kUp, 0, SDL_SCANCODE_S, kDown, 1},
      {"slot 0 beats slot 1", "keyboard.a.1=key:10\nkeyboard.b.0=key:10\n", kB, 0, 10, kA, 1},
      {"the earlier action wins", "keyboard.a.0=key:10\nkeyboard.b.0=key:10\n", kA, 0, 10, kB, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_text(file_, c.file);
    hux_keybinds_gb_load(file_.c_str());
    EXPECT_EQ(get(c.action, c.slot), c.code);
    EXPECT_EQ(get(c.cleared_action, c.cleared_slot), 0);
  }
}

TEST_F(GbKeys, ValuesThatCount) {
  write_text(file_,
             "  keyboard.start.0 = key:44  \r\n"
             "keyboard.a.0=Key:40\n"
             "keyboard.b.0=none\n"
             "keyboard.select.1=key:600\n"
             "#keyboard.up.0=key:4\n"
             "[section]\nkeyboard.down.0=key:7\n");
  hux_keybinds_gb_load(file_.c_str());
  EXPECT_EQ(get(kStart, 0), SDL_SCANCODE_SPACE);
  EXPECT_EQ(get(kA, 0), SDL_SCANCODE_Z) << "\"Key:\" is not \"key:\"";
  EXPECT_EQ(get(kB, 0), 0);
  // 600 lies past the scancode range, so the line is dropped and select slot 1 keeps right shift.
  EXPECT_EQ(get(7, 1), SDL_SCANCODE_RSHIFT) << "600 is no scancode";
  // The line starting with # is a comment, so up keeps its default.
  EXPECT_EQ(get(kUp, 0), SDL_SCANCODE_UP);
  EXPECT_EQ(get(kDown, 0), SDL_SCANCODE_D) << "sections do not matter";
}

TEST_F(GbKeys, SetMovesTheKeyAndRewritesOnlyItsLines) {
  write_text(file_, "volume=3\n# keep me\nkeyboard.up.0 = key:82\n");
  hux_keybinds_gb_load(file_.c_str());
  hux_keybinds_gb_set(file_.c_str(), kA, 0, SDL_SCANCODE_W);  // up's slot 1 held W
  EXPECT_EQ(get(kA, 0), SDL_SCANCODE_W);
  EXPECT_EQ(get(kUp, 1), 0);
  hux_keybinds_gb_set(file_.c_str(), kA, 0, 514);  // a mouse button: not stored
  EXPECT_EQ(get(kA, 0), SDL_SCANCODE_W);
  const std::string text = read_text(file_);
  // rfind at position 0 is a prefix test: the file's own lines come first, up.0 rewritten without
  // the spaces around =, then up.1 written as none.
  EXPECT_EQ(text.rfind("volume=3\n# keep me\nkeyboard.up.0=key:82\nkeyboard.up.1=none\n", 0), 0u) << text;
  EXPECT_NE(text.find("\nkeyboard.a.0=key:26\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nkeyboard.start.1=none\n"), std::string::npos);
  hux_keybinds_gb_load(file_.c_str());
  EXPECT_EQ(get(kA, 0), SDL_SCANCODE_W);
  EXPECT_EQ(get(kUp, 1), 0);
  // reset writes the defaults into the file; the load after it reads W back onto up's slot 1.
  hux_keybinds_gb_reset(file_.c_str());
  hux_keybinds_gb_load(file_.c_str());
  EXPECT_EQ(get(kUp, 1), SDL_SCANCODE_W);
}

}  // namespace

}  // namespace keybinds_gb_test
