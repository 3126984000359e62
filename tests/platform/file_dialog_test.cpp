#include "platform/file_dialog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const FileDialogFilter kFilters[] = {
    {"SNES ROMs (*.sfc;*.smc)", "*.sfc;*.smc"},
    {"All Files (*.*)", "*.*"},
};

// Stand-in chooser programs in a folder that alone makes up PATH. Each
// records its arguments (NUL-separated) and answers as told.
class FileDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/fw_dialog_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    const char* path = std::getenv("PATH");
    old_path_ = path ? path : "";
    setenv("PATH", dir_.c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", old_path_.c_str(), 1);
    std::filesystem::remove_all(dir_);
  }
  // A chooser that prints `answer` and exits with `code`.
  void chooser(const std::string& name, const std::string& answer, int code) {
    const std::string file = dir_ + "/" + name;
    std::ofstream f(file);
    f << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" << dir_ << "/" << name << ".args'\n"
      << "printf '%s' '" << answer << "'\nexit " << code << "\n";
    f.close();
    chmod(file.c_str(), 0755);
  }
  std::vector<std::string> args_of(const std::string& name) {
    std::ifstream f(dir_ + "/" + name + ".args", std::ios::binary);
    if (!f) return {};
    std::stringstream ss;
    ss << f.rdbuf();
    std::vector<std::string> out;
    std::string all = ss.str(), one;
    for (char c : all) {
      if (c) one += c;
      else out.push_back(std::move(one)), one.clear();
    }
    return out;
  }
  int open(char* out, size_t size, const char* title = "Select SNES ROM") {
    ::testing::internal::CaptureStderr();
    const int r = platform_open_file_dialog(title, kFilters, 2, "--rom", out, size);
    err_ = ::testing::internal::GetCapturedStderr();
    return r;
  }
  std::string dir_, old_path_, err_;
};

TEST_F(FileDialog, ZenityWithAnArgumentVector) {
  chooser("zenity", "/roms/My Game (USA).sfc\n", 0);
  chooser("kdialog", "/wrong", 0);
  char out[256];
  // Shell syntax in the title reaches the chooser untouched: no shell runs.
  ASSERT_EQ(open(out, sizeof out, "Pick 'one' $(touch x) ; *"), 1);
  EXPECT_STREQ(out, "/roms/My Game (USA).sfc");
  const std::vector<std::string> expect = {"--file-selection", "--title", "Pick 'one' $(touch x) ; *",
                                           "--file-filter", "SNES ROMs (*.sfc;*.smc) | *.sfc *.smc",
                                           "--file-filter", "All Files (*.*) | *"};
  EXPECT_EQ(args_of("zenity"), expect);
  EXPECT_TRUE(args_of("kdialog").empty());
}

TEST_F(FileDialog, CancelEndsWithoutTryingTheOther) {
  chooser("zenity", "", 1);
  chooser("kdialog", "/wrong", 0);
  char out[256] = "old";
  EXPECT_EQ(open(out, sizeof out), 0);
  EXPECT_STREQ(out, "");
  EXPECT_TRUE(args_of("kdialog").empty());
  EXPECT_EQ(err_, "");
}

TEST_F(FileDialog, KdialogWhenZenityIsMissingOrCannotShow) {
  chooser("kdialog", "/roms/game.smc\n", 0);
  const std::vector<std::string> expect = {"--title", "Select SNES ROM", "--getopenfilename", ".",
                                           "*.sfc *.smc|SNES ROMs (*.sfc;*.smc)\n*|All Files (*.*)"};
  char out[256];
  ASSERT_EQ(open(out, sizeof out), 1);
  EXPECT_STREQ(out, "/roms/game.smc");
  EXPECT_EQ(args_of("kdialog"), expect);

  chooser("zenity", "", 255);  // no display, say
  out[0] = '\0';
  ASSERT_EQ(open(out, sizeof out), 1);
  EXPECT_STREQ(out, "/roms/game.smc");
}

TEST_F(FileDialog, NoChooserNamesTheCommandLineOption) {
  char out[256] = "old";
  EXPECT_EQ(open(out, sizeof out), 0);
  EXPECT_STREQ(out, "");
  EXPECT_NE(err_.find("zenity or kdialog"), std::string::npos) << err_;
  EXPECT_NE(err_.find("--rom <path>"), std::string::npos) << err_;
}

TEST_F(FileDialog, AnswerThatDoesNotFitIsNoChoice) {
  chooser("zenity", "/roms/a-rather-long-name.sfc", 0);
  char out[8] = "old";
  EXPECT_EQ(open(out, sizeof out), 0);
  EXPECT_STREQ(out, "");
  chooser("zenity", "", 0);  // "OK" with nothing chosen
  EXPECT_EQ(open(out, sizeof out), 0);
}

int answer_hook(const char* title, const FileDialogFilter* filters, int count, char* out, size_t size) {
  std::snprintf(out, size, "%s|%s|%d", title, filters[1].patterns, count);
  return 1;
}

TEST_F(FileDialog, HookAnswersInsteadOfAChooser) {
  chooser("zenity", "/wrong", 0);
  platform_file_dialog_set_hook(answer_hook);
  char out[64];
  EXPECT_EQ(open(out, sizeof out), 1);
  platform_file_dialog_set_hook(nullptr);
  EXPECT_STREQ(out, "Select SNES ROM|*.*|2");
  EXPECT_TRUE(args_of("zenity").empty());
}

}  // namespace
