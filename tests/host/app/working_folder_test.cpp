#include "host/app/working_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "host/config/config_writer.h"
#include "tests/host/crash/report_check.h"

namespace working_folder_test {

using report_check::read_file;
using report_check::TempWorkDir;

namespace {

std::string cwd() {
  char buf[4096];
  return getcwd(buf, sizeof buf) ? buf : "";
}

void touch(const std::string& path, const std::string& text = "[General]\n") {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(f) << path;
  std::fputs(text.c_str(), f);
  std::fclose(f);
}

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

bool refuse_probe(const char*) { return false; }

// Runs in a scratch folder (the working folder) with the executable's path
// pointing into it; overrides are undone afterwards.
class WorkingFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path.empty());
    root_ = cwd();
  }
  void TearDown() override {
    exe_set_module_path_override(nullptr);
    exe_set_module_link_for_tests(nullptr);
    working_folder_set_write_probe(nullptr);
  }
  std::string mkdirs(const std::string& rel) {
    std::filesystem::create_directories(root_ + "/" + rel);
    return root_ + "/" + rel;
  }
  // Anchors with standard output and error captured.
  void anchor(const char* program_path) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    host_anchor_working_folder(program_path);
    out_ = ::testing::internal::GetCapturedStdout();
    err_ = ::testing::internal::GetCapturedStderr();
  }
  TempWorkDir dir_;
  std::string root_, out_, err_;
};

TEST_F(WorkingFolder, ExecutableFolderAndNames) {
  char buf[1024];
  struct Case {
    const char* module;
    const char* dir;
    const char* base;  // null: exe_base_name fails
  } cases[] = {
      {"/opt/game/bin/fablewick", "/opt/game/bin/", "fablewick"},
      {"/opt/game/Game.EXE", "/opt/game/", "Game.EXE"},  // nothing to strip on Linux
      {"/fablewick", "/", "fablewick"},
      {"fablewick", "./", "fablewick"},  // no folder in the path
      {"", "./", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.module);
    exe_set_module_path_override(c.module);
    EXPECT_EQ(exe_dir(buf, sizeof buf), int(std::strlen(c.dir)));
    EXPECT_STREQ(buf, c.dir);
    ASSERT_EQ(exe_base_name(buf, sizeof buf), 1);
    EXPECT_STREQ(buf, c.base);
  }

  // A module path of 1024 characters or more falls back to "./".
  const std::string deep = "/" + std::string(1030, 'd') + "/game";
  exe_set_module_path_override(deep.c_str());
  exe_dir(buf, sizeof buf);
  EXPECT_STREQ(buf, "./");
  EXPECT_EQ(path_in_exe_dir("rom.cfg", buf, sizeof buf), 0);
  EXPECT_EQ(exe_module_path(buf, sizeof buf), 0);

  // Names that do not fit are refused.
  exe_set_module_path_override("/opt/game/fablewick");
  char tiny[9];
  EXPECT_EQ(exe_base_name(tiny, sizeof tiny), 0);
  EXPECT_EQ(exe_module_path(tiny, sizeof tiny), 0);
  EXPECT_EQ(path_in_exe_dir("rom.cfg", buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "/opt/game/rom.cfg");
  EXPECT_EQ(path_in_exe_dir("rom.cfg", tiny, sizeof tiny), 0);
  EXPECT_EQ(path_in_exe_dir(nullptr, buf, sizeof buf), 0);
  EXPECT_EQ(path_in_exe_dir("rom.cfg", buf, 0), 0);
  exe_set_module_path_override("game");
  EXPECT_EQ(path_in_exe_dir("rom.cfg", buf, sizeof buf), 0);

  // The real executable is this test program.
  exe_set_module_path_override(nullptr);
  ASSERT_EQ(exe_base_name(buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "fw_tests_host");
  exe_dir(buf, sizeof buf);
  EXPECT_EQ(std::string(buf) + "fw_tests_host", std::filesystem::canonical("/proc/self/exe").string());
}

// The kernel names a program whose file was removed or renamed over
// "<path> (deleted)"; the path is the program's file all the same (a stand-in
// link here reads as /proc/self/exe would). A file really called so, which is
// the one the link leads to, keeps its whole name.
TEST_F(WorkingFolder, AReplacedExecutableIsNamedByItsPath) {
  touch(root_ + "/game");             // the new file at the path
  touch(root_ + "/named (deleted)");  // a file really called so
  struct Case {
    const char* target;  // what the link reads
    std::string path;    // exe_module_path then
    const char* base;
  } cases[] = {
      {"game (deleted)", root_ + "/game", "game"},       // renamed over
      {"gone (deleted)", root_ + "/gone", "gone"},       // removed
      {"named (deleted)", root_ + "/named (deleted)", "named (deleted)"},
      {"game", root_ + "/game", "game"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const std::string link = root_ + "/exe-link";
    std::remove(link.c_str());
    ASSERT_EQ(symlink((root_ + "/" + c.target).c_str(), link.c_str()), 0);
    exe_set_module_link_for_tests(link.c_str());
    char buf[1024];
    ASSERT_EQ(exe_module_path(buf, sizeof buf), 1);
    EXPECT_EQ(std::string(buf), c.path);
    ASSERT_EQ(exe_base_name(buf, sizeof buf), 1);
    EXPECT_STREQ(buf, c.base);
    exe_dir(buf, sizeof buf);
    EXPECT_EQ(std::string(buf), root_ + "/");
  }
}

TEST_F(WorkingFolder, MakeAbsoluteResolvesByTextAlone) {
  const std::string here = cwd();
  const std::string up = here.substr(0, here.rfind('/'));
  struct Case {
    std::string in, out;  // out "" : refused
  } cases[] = {
      {"/a/b/../c", "/a/c"},
      {"/a/./b//c/", "/a/b/c/"},
      {"/..", "/"},
      {"/a/../..", "/"},
      {"x.sfc", here + "/x.sfc"},
      {"./not/yet/../there", here + "/not/there"},
      {"../r.sav", up + "/r.sav"},
      {"", ""},
      {"/" + std::string(1023, 'p'), ""},  // 1024 characters: too long
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    char buf[1024] = "untouched";
    EXPECT_EQ(path_make_absolute(c.in.c_str(), buf, sizeof buf), c.out.empty() ? 0 : 1);
    EXPECT_EQ(std::string(buf), c.out.empty() ? "untouched" : c.out);
  }
  char small[6] = "keep";
  EXPECT_EQ(path_make_absolute("/a/bcdef", small, sizeof small), 0);
  EXPECT_STREQ(small, "keep");
  EXPECT_EQ(path_make_absolute("/a/b", small, sizeof small), 1);
  EXPECT_STREQ(small, "/a/b");
  EXPECT_EQ(path_make_absolute(nullptr, small, sizeof small), 0);
}

TEST_F(WorkingFolder, FileExistsMeansAReadableFile) {
  touch("f.txt");
  mkdirs("folder");
  EXPECT_EQ(file_exists("f.txt"), 1);
  EXPECT_EQ(file_exists("folder"), 0);
  EXPECT_EQ(file_exists("missing"), 0);
  EXPECT_EQ(file_exists(""), 0);
  EXPECT_EQ(file_exists(nullptr), 0);
}

TEST_F(WorkingFolder, AnchorsToAWritableExecutableFolder) {
  const std::string bin = mkdirs("bin");
  mkdirs("start");
  ASSERT_EQ(chdir("start"), 0);
  exe_set_module_path_override((bin + "/game").c_str());
  anchor((bin + "/game").c_str());
  EXPECT_EQ(cwd(), bin);
  EXPECT_NE(err_.find("[Launcher] Config/saves anchored to '" + bin + "/'.\n"), std::string::npos) << err_;
  EXPECT_NE(err_.find("config dir anchored: " + bin + " (exe-dir anchor: ok)"), std::string::npos) << err_;
  EXPECT_FALSE(exists(bin + "/.corvelquin_write_probe"));
  // No config.ini there yet: the default text is written.
  EXPECT_EQ(out_, "[config.ini] Generated config.ini in the anchored directory\n");
  EXPECT_EQ(read_file(bin + "/config.ini"), host_default_config_text());
  EXPECT_FALSE(exists(root_ + "/start/config.ini"));

  // A second start finds it and writes nothing.
  touch(bin + "/config.ini", "mine\n");
  anchor(nullptr);
  EXPECT_EQ(out_, "");
  EXPECT_EQ(read_file(bin + "/config.ini"), "mine\n");
}

// A probe left behind by a killed run does not make the folder look
// read-only, and a symlink planted under the probe's name is never followed.
TEST_F(WorkingFolder, LeftoverOrPlantedProbe) {
  const std::string bin = mkdirs("bin");
  exe_set_module_path_override((bin + "/game").c_str());
  touch(bin + "/.corvelquin_write_probe");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(host_anchor_to_exe_dir(), 1);
  ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(exists(bin + "/.corvelquin_write_probe"));

  ASSERT_EQ(chdir(root_.c_str()), 0);
  ASSERT_EQ(symlink((root_ + "/victim").c_str(), (bin + "/.corvelquin_write_probe").c_str()), 0);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(host_anchor_to_exe_dir(), 1);
  ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(exists(root_ + "/victim"));
  EXPECT_FALSE(exists(bin + "/.corvelquin_write_probe"));
}

TEST_F(WorkingFolder, DeclinedAnchorStaysOrMovesUpToConfig) {
  working_folder_set_write_probe(refuse_probe);
  const std::string bin = mkdirs("bin");
  exe_set_module_path_override((bin + "/game").c_str());
  struct Case {
    const char* config_in;  // folder under the root holding config.ini; null: none
    const char* settle;     // where the run ends up
    bool found_message;
  } cases[] = {
      {"a/b/c", "a/b/c", false},  // in the current folder
      {"a/b", "a/b", true},       // parent
      {"a", "a", true},           // grandparent
      {nullptr, "a/b/c", false},  // nowhere: generated in the current folder
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config_in ? c.config_in : "(none)");
    std::filesystem::remove_all(root_ + "/a");
    mkdirs("a/b/c");
    if (c.config_in) touch(root_ + "/" + c.config_in + "/config.ini", "kept\n");
    ASSERT_EQ(chdir((root_ + "/a/b/c").c_str()), 0);
    anchor((bin + "/game").c_str());
    const std::string settle = root_ + "/" + c.settle;
    EXPECT_EQ(cwd(), settle);
    EXPECT_NE(err_.find("[Launcher] Executable directory '" + bin +
                        "/' is not writable; config and saves stay in the current directory.\n"),
              std::string::npos)
        << err_;
    EXPECT_NE(err_.find("config dir anchored: " + settle + " (exe-dir anchor: declined)"), std::string::npos) << err_;
    if (c.found_message) {
      EXPECT_EQ(out_, "Found config.ini in " + settle + "\n");
    }
    if (c.config_in) {
      EXPECT_EQ(read_file(settle + "/config.ini"), "kept\n");
    } else {
      EXPECT_EQ(out_, "[config.ini] Generated config.ini in the anchored directory\n");
      EXPECT_EQ(read_file(settle + "/config.ini"), host_default_config_text());
    }
    EXPECT_FALSE(exists(bin + "/config.ini"));
    // The files otherwise beside the executable follow config.ini.
    char where[1024];
    ASSERT_EQ(path_in_player_dir("keybinds.ini", where, sizeof where), 1);
    EXPECT_EQ(std::string(where), settle + "/keybinds.ini");
  }
}

TEST_F(WorkingFolder, FallbackFolderNoExeFolderAtAll) {
  // Without a folder in the module path the anchor declines silently.
  exe_set_module_path_override("game");
  mkdirs("w/x/y");  // deep enough that the upward search stays in the scratch folder
  ASSERT_EQ(chdir("w/x/y"), 0);
  anchor(nullptr);
  EXPECT_EQ(err_.find("[Launcher] Executable"), std::string::npos) << err_;
  EXPECT_EQ(read_file("config.ini"), host_default_config_text());
}

// A working folder that takes no file (here: removed from under us) sends
// the default config.ini beside the program, and the run follows it there.
TEST_F(WorkingFolder, GeneratesBesideTheProgramWhenTheFolderRefuses) {
  working_folder_set_write_probe(refuse_probe);
  const std::string bin = mkdirs("bin");
  exe_set_module_path_override((bin + "/game").c_str());
  const std::string gone = mkdirs("gone");
  ASSERT_EQ(chdir(gone.c_str()), 0);
  ASSERT_EQ(rmdir(gone.c_str()), 0);
  anchor((bin + "/game").c_str());
  EXPECT_EQ(out_, "[config.ini] Generated " + bin + "/config.ini\n");
  EXPECT_EQ(read_file(bin + "/config.ini"), host_default_config_text());
  EXPECT_EQ(cwd(), bin);

  // Nowhere to write: a warning, and the run goes on where it is.
  const std::string gone2 = mkdirs("gone2");
  ASSERT_EQ(chdir(gone2.c_str()), 0);
  ASSERT_EQ(rmdir(gone2.c_str()), 0);
  anchor((root_ + "/nosuch/game").c_str());
  EXPECT_NE(err_.find("Warning: could not write default config.ini to " + root_ + "/nosuch/config.ini\n"),
            std::string::npos)
      << err_;
  EXPECT_NE(err_.find("config dir anchored: (unknown) (exe-dir anchor: declined)"), std::string::npos) << err_;
  ASSERT_EQ(chdir(root_.c_str()), 0);
}

// Something already named config.ini that cannot be read as a file is the
// player's; it is never replaced by the default text.
TEST_F(WorkingFolder, UnreadableConfigIsNotReplaced) {
  working_folder_set_write_probe(refuse_probe);
  exe_set_module_path_override("/nonexistent/game");
  mkdirs("w/x/y/config.ini");
  touch(root_ + "/w/x/y/config.ini/inside");
  ASSERT_EQ(chdir("w/x/y"), 0);
  anchor(nullptr);
  EXPECT_EQ(out_, "");
  EXPECT_EQ(cwd(), root_ + "/w/x/y");
  EXPECT_TRUE(exists(root_ + "/w/x/y/config.ini/inside"));
}

}  // namespace

}  // namespace working_folder_test
