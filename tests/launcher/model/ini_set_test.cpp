// The line-preserving INI key setter: one key changes, every other byte of
// the player's file stays; refused values leave the file alone; the file is
// replaced through a temporary sibling, never rewritten in place.
#include "launcher/model/ini_set.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/scratch_folder.h"

namespace ini_set_test {

namespace {

// Each test gets a scratch folder from this fixture; `path()` names a file inside it, and
// `write_text`/`read_text` put and read whole files there.
class IniSet : public ScratchFolderTest {};

// Each case gives the starting bytes (or no file), the section, key and value to set, and the
// exact bytes expected afterwards. The output is compared whole, so the ` = ` spacing, the line
// endings and the final LF all count.
TEST_F(IniSet, ChangesOneKeyAndKeepsEverythingElse) {
  struct Case {
    const char* what;
    const char* before;  // null: no file
    const char* section;
    const char* key;
    const char* value;
    // The whole file as it must read after the call, compared byte for byte.
    const char* after;
  } cases[] = {
      {"new file", nullptr, "KeyMap", "Reset", "Ctrl+R", "[KeyMap]\nReset = Ctrl+R\n"},
      {"new section after a last line without LF", "[Sound]\nAudio = 1", "KeyMap", "Pause", "P",
       "[Sound]\nAudio = 1\n\n[KeyMap]\nPause = P\n"},
      {"new section after a blank last line", "[Sound]\nAudio = 1\n\n", "KeyMap", "Pause", "P",
       "[Sound]\nAudio = 1\n\n[KeyMap]\nPause = P\n"},
      {"section matched ignoring case, key spelt as the caller spells it", "[keymap]\nreset = F1\n", "KeyMap", "Reset",
       "F2", "[keymap]\nReset = F2\n"},
      {"commented-out key comes back", "[KeyMap]\n  # WindowBigger = x\nPause = P\n", "KeyMap", "WindowBigger", "F3",
       "[KeyMap]\nWindowBigger = F3\nPause = P\n"},
      {"a live key wins over a commented one", "[KeyMap]\n# WindowBigger = x\nPause = P\nWindowBigger=F1\n", "KeyMap",
       "WindowBigger", "F3", "[KeyMap]\n# WindowBigger = x\nPause = P\nWindowBigger = F3\n"},
      {"new key after the last non-blank line; blank lines stay", "[A]\nx = 1\n\n\n[B]\ny = 2\n", "A", "z", "3",
       "[A]\nx = 1\nz = 3\n\n\n[B]\ny = 2\n"},
      {"a section of blank lines gets the key right after its header", "[A]\n\n\n[B]\n", "A", "z", "3",
       "[A]\nz = 3\n\n\n[B]\n"},
      {"Controls does not match ControlsP2", "[GamepadMap]\nControlsP2 = B\n", "GamepadMap", "Controls", "A",
       "[GamepadMap]\nControlsP2 = B\nControls = A\n"},
      {"only the section's own lines are touched", "[A]\nk = 1\n[B]\nk = 2\n", "B", "k", "9",
       "[A]\nk = 1\n[B]\nk = 9\n"},
      {"CRLF lines come back as LF lines", "[A]\r\nk = 1\r\n# note\r\n", "A", "k", "2", "[A]\nk = 2\n# note\n"},
      {"a null value is empty", "[A]\nk = 1\n", "A", "k", nullptr, "[A]\nk = \n"},
      {"comments after values and ; lines are left as they are", "[A]\n; k = old\nk = 1 # keep\n", "A", "k", "2",
       "[A]\n; k = old\nk = 2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The same file name is reused for every case, so it is removed first. Without this, a case
    // whose `before` is null would start from the previous case's file instead of from no file.
    const std::string file = path("config.ini");
    std::filesystem::remove(file);
    if (c.before) write_text(file, c.before);
    // Every case here must succeed, including the one that creates the file from nothing.
    EXPECT_TRUE(hux_ini_set(file.c_str(), c.section, c.key, c.value));
    EXPECT_EQ(read_text(file), c.after);
  }
}

// Each refused call must return false and leave the file exactly as written. The file is rewritten
// before each case, so a case that wrongly changed it cannot hide a fault in the next one.
TEST_F(IniSet, RefusesWhatWouldBreakTheFile) {
  const std::string file = path("config.ini");
  const std::string before = "[Graphics]\nShader = a.glsl\n";
  // 800 characters is longer than the 767-character line limit named in the last case.
  const std::string too_long(800, 'x');
  struct Case {
    const char* what;
    const char* section;
    const char* key;
    const char* value;
  } cases[] = {
      {"line feed in the value injects a line", "Graphics", "Shader", "x.glsl\n[General]\nSkipLauncher = 1"},
      {"carriage return in the value", "Graphics", "Shader", "x.glsl\rFullscreen = 2"},
      {"other control character", "Graphics", "Shader", "x\x01y"},
      {"line break in the key", "Graphics", "Sha\nder", "v"},
      {"bracket in the section", "Graph]ics", "Shader", "v"},
      {"equals sign in the key", "Graphics", "Sha=der", "v"},
      {"no key", "Graphics", "", "v"},
      {"a line longer than 767 characters", "Graphics", "Shader", too_long.c_str()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts every case from the same two lines.
    write_text(file, before);
    EXPECT_FALSE(hux_ini_set(file.c_str(), c.section, c.key, c.value));
    EXPECT_EQ(read_text(file), before);
  }
  // A tab is a control character the setter accepts, so the refusal of `\x01` above does not
  // extend to every control byte.
  EXPECT_TRUE(hux_ini_set(file.c_str(), "Graphics", "Shader", "tab\tis fine"));
}

TEST_F(IniSet, NeverRebuildsAFileItCannotRead) {
  // A folder where the file should be: it exists but cannot be read as text.
  const std::string dir = path("config.ini");
  // A directory at the file's path exists but cannot be read as text.
  std::filesystem::create_directory(dir);
  // The call must fail, and the directory must not be replaced by a newly built file.
  EXPECT_FALSE(hux_ini_set(dir.c_str(), "A", "k", "v"));
  EXPECT_TRUE(std::filesystem::is_directory(dir));
}

TEST_F(IniSet, ReplacesTheFileInsteadOfWritingIntoIt) {
  const std::string file = path("config.ini");
  const std::string before = "[A]\nk = 1\n";
  write_text(file, before);
  // A second name for the old file: an in-place rewrite would change it too.
  ASSERT_EQ(link(file.c_str(), path("old.ini").c_str()), 0);
  // An unusual mode is set so the check below can tell it apart from whatever mode a newly created
  // file would get.
  chmod(file.c_str(), 0640);
  ASSERT_TRUE(hux_ini_set(file.c_str(), "A", "k", "2"));
  EXPECT_EQ(read_text(file), "[A]\nk = 2\n");
  EXPECT_EQ(read_text(path("old.ini")), before);
  // The temporary sibling must not be left behind after a successful replace.
  EXPECT_FALSE(std::filesystem::exists(file + ".tmp"));
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  // Masking with 0777 compares only the permission bits, not the file-type bits of `st_mode`.
  EXPECT_EQ(st.st_mode & 0777, 0640u) << "the player's permissions stay";
}

}  // namespace

}  // namespace ini_set_test
