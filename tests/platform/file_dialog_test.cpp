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

namespace file_dialog_test {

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
    // mkdtemp replaces the X's to give each test its own folder.
    char tmpl[] = "/tmp/fw_dialog_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    const char* path = std::getenv("PATH");
    old_path_ = path ? path : "";
    setenv("PATH", dir_.c_str(), 1);
    std::filesystem::create_directories(dir_ + "/roms");
    std::ofstream(dir_ + "/roms/My Game (USA).sfc") << "rom";
    std::ofstream(dir_ + "/roms/game.smc") << "rom";
  }
  void TearDown() override {
    setenv("PATH", old_path_.c_str(), 1);
    std::filesystem::remove_all(dir_);
  }
  // A chooser that prints `answer` and exits with `code`.
  void chooser(const std::string& name, const std::string& answer, int code) {
    const std::string file = dir_ + "/" + name;
    std::ofstream f(file);
    // printf '%s\0' keeps arguments with spaces or newlines apart. The answer is printed without
    // an added newline, so callers pass "\n" when they want one.
    f << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" << dir_ << "/" << name << ".args'\n"
      << "printf '%s' '" << answer << "'\nexit " << code << "\n";
    f.close();
    // The execute bit is what makes a script count as a chooser, as NoChooser shows.
    chmod(file.c_str(), 0755);
  }
  std::vector<std::string> args_of(const std::string& name) {
    std::ifstream f(dir_ + "/" + name + ".args", std::ios::binary);
    // A missing .args file means that chooser never ran, so the result is empty.
    if (!f) return {};
    std::stringstream ss;
    ss << f.rdbuf();
    std::vector<std::string> out;
    std::string all = ss.str(), one;
    // Every argument ends with a NUL, so nothing is left in one after the last one.
    for (char c : all) {
      if (c) one += c;
      else out.push_back(std::move(one)), one.clear();
    }
    return out;
  }
  int open(char* out, size_t size, const char* title = "Select SNES ROM") {
    ::testing::internal::CaptureStderr();
    // The ROM call takes both filters and "--rom" as the option named in its message when no
    // chooser exists.
    const int r = platform_open_file_dialog(title, kFilters, 2, "--rom", out, size);
    err_ = ::testing::internal::GetCapturedStderr();
    return r;
  }
  int ask(const FileDialogRequest& request, char* out, size_t size) {
    ::testing::internal::CaptureStderr();
    const int r = platform_file_dialog(&request, out, size);
    err_ = ::testing::internal::GetCapturedStderr();
    return r;
  }
  std::string dir_, old_path_, err_;
};

// With both choosers present, zenity is used and kdialog never runs. Each filter becomes "label |
// patterns", with ';' turned into spaces and "*.*" into "*".
TEST_F(FileDialog, ZenityWithAnArgumentVector) {
  const std::string rom = dir_ + "/roms/My Game (USA).sfc";
  chooser("zenity", rom + "\n", 0);
  chooser("kdialog", "/wrong", 0);
  char out[256];
  // Shell syntax in the title reaches the chooser untouched: no shell runs.
  ASSERT_EQ(open(out, sizeof out, "Pick 'one' $(touch x) ; *"), 1);
  EXPECT_EQ(std::string(out), rom);
  const std::vector<std::string> expect = {"--file-selection", "--title", "Pick 'one' $(touch x) ; *",
                                           "--file-filter", "SNES ROMs (*.sfc;*.smc) | *.sfc *.smc",
                                           "--file-filter", "All Files (*.*) | *"};
  EXPECT_EQ(args_of("zenity"), expect);
  EXPECT_TRUE(args_of("kdialog").empty());
}

// Patterns, labels and start folders built to break out of a shell command
// line arrive as single arguments, and nothing they name runs.
TEST_F(FileDialog, HostileTextNeverReachesAShell) {
  const std::string marker = dir_ + "/pwned";
  const std::string evil = "*.x;$(touch " + marker + ");`touch " + marker + "`";
  const FileDialogFilter filters[] = {{"a' | touch x; '", evil.c_str()}};
  chooser("zenity", "", 1);
  char out[256];
  // zenity exits 1, which counts as a cancel.
  const FileDialogRequest open_request = {kFileDialogOpen, "\"; touch x", filters, 1, nullptr};
  EXPECT_EQ(ask(open_request, out, sizeof out), kFileDialogCancelled);
  const std::vector<std::string> zenity = {"--file-selection", "--title", "\"; touch x", "--file-filter",
                                           "a' | touch x; ' | *.x $(touch " + marker + ") `touch " + marker + "`"};
  EXPECT_EQ(args_of("zenity"), zenity);

  // Removing zenity makes kdialog the only chooser.
  std::filesystem::remove(dir_ + "/zenity");
  chooser("kdialog", "", 1);
  const std::string folder = "-$(touch " + marker + ")";
  const FileDialogRequest folder_request = {kFileDialogFolder, nullptr, nullptr, 0, folder.c_str()};
  EXPECT_EQ(ask(folder_request, out, sizeof out), kFileDialogCancelled);
  // A folder that starts with "-" cannot pass for an option.
  const std::vector<std::string> kdialog = {"--getexistingdirectory", "./" + folder};
  EXPECT_EQ(args_of("kdialog"), kdialog);
  EXPECT_FALSE(std::filesystem::exists(marker));
  // "x" is relative to the working directory; it checks that the "touch x" in the title and label
  // never ran.
  EXPECT_FALSE(std::filesystem::exists("x"));
}

// Save adds --save and a folder request adds --directory on zenity. A zenity folder start gets a
// trailing '/', and a missing folder start becomes "./". kdialog gets "." when no start is given,
// and filters as "patterns|label".
TEST_F(FileDialog, StartAndKindArguments) {
  struct Case {
    FileDialogKind kind;
    const char* start;
    std::vector<std::string> zenity, kdialog;
  } cases[] = {
      {kFileDialogSave, nullptr,
       {"--file-selection", "--title", "T", "--save", "--file-filter", "Saves | *.srm"},
       {"--title", "T", "--getsavefilename", ".", "*.srm|Saves"}},
      {kFileDialogFolder, "/music",
       {"--file-selection", "--title", "T", "--directory", "--filename", "/music/"},
       {"--title", "T", "--getexistingdirectory", "/music"}},
      {kFileDialogFolder, nullptr,
       {"--file-selection", "--title", "T", "--directory", "--filename", "./"},
       {"--title", "T", "--getexistingdirectory", "."}},
      // Open and save start where asked: in a folder, or on a file; a start
      // that looks like an option is made a relative path.
      {kFileDialogOpen, "/saves/",
       {"--file-selection", "--title", "T", "--filename", "/saves/", "--file-filter", "Saves | *.srm"},
       {"--title", "T", "--getopenfilename", "/saves/", "*.srm|Saves"}},
      {kFileDialogSave, "/saves/game.srm",
       {"--file-selection", "--title", "T", "--save", "--filename", "/saves/game.srm", "--file-filter",
        "Saves | *.srm"},
       {"--title", "T", "--getsavefilename", "/saves/game.srm", "*.srm|Saves"}},
      {kFileDialogOpen, "-rf/",
       {"--file-selection", "--title", "T", "--filename", "./-rf/", "--file-filter", "Saves | *.srm"},
       {"--title", "T", "--getopenfilename", "./-rf/", "*.srm|Saves"}},
  };
  const FileDialogFilter saves[] = {{"Saves", "*.srm"}};
  char out[256];
  for (const Case& c : cases) {
    const FileDialogRequest request = {c.kind, "T", saves, 1, c.start};
    chooser("zenity", "", 1);
    EXPECT_EQ(ask(request, out, sizeof out), kFileDialogCancelled);
    EXPECT_EQ(args_of("zenity"), c.zenity);
    // Exit code 255 means zenity cannot show, so kdialog is tried. Exit code 1 is a cancel and
    // ends the call.
    chooser("zenity", "", 255);  // cannot show: kdialog is next
    chooser("kdialog", "", 1);
    EXPECT_EQ(ask(request, out, sizeof out), kFileDialogCancelled);
    EXPECT_EQ(args_of("kdialog"), c.kdialog);
    std::filesystem::remove(dir_ + "/kdialog");
  }
}

// Only one line naming what the dialog asked for is taken as the answer.
TEST_F(FileDialog, AnswerMustNameWhatWasAskedFor) {
  std::filesystem::create_directories(dir_ + "/music");
  const std::string rom = dir_ + "/roms/game.smc";
  struct Case {
    FileDialogKind kind;
    std::string answer;
    int expect;
  } cases[] = {
      {kFileDialogOpen, rom, kFileDialogChosen},
      {kFileDialogOpen, dir_ + "/roms/missing.sfc", kFileDialogCancelled},
      {kFileDialogOpen, dir_ + "/roms", kFileDialogCancelled},  // a folder is no file
      {kFileDialogOpen, rom + "\n" + rom, kFileDialogCancelled},
      {kFileDialogFolder, dir_ + "/music", kFileDialogChosen},
      {kFileDialogFolder, rom, kFileDialogCancelled},
      {kFileDialogSave, dir_ + "/music/new.srm", kFileDialogChosen},  // need not exist yet
      {kFileDialogSave, dir_ + "/nowhere/new.srm", kFileDialogCancelled},
      {kFileDialogSave, dir_ + "/music", kFileDialogCancelled},
  };
  for (const Case& c : cases) {
    chooser("zenity", c.answer + "\n", 0);
    const FileDialogRequest request = {c.kind, "T", nullptr, 0, nullptr};
    // "old" shows that a refused answer clears the output rather than leaving it.
    char out[512] = "old";
    EXPECT_EQ(ask(request, out, sizeof out), c.expect) << c.answer;
    EXPECT_EQ(std::string(out), c.expect == kFileDialogChosen ? c.answer : "") << c.answer;
  }
}

TEST_F(FileDialog, CancelEndsWithoutTryingTheOther) {
  chooser("zenity", "", 1);
  chooser("kdialog", "/wrong", 0);
  char out[256] = "old";
  // A cancel returns 0, clears the output and prints nothing. kdialog is not tried even though it
  // would answer.
  EXPECT_EQ(open(out, sizeof out), 0);
  EXPECT_STREQ(out, "");
  EXPECT_TRUE(args_of("kdialog").empty());
  EXPECT_EQ(err_, "");
}

TEST_F(FileDialog, KdialogWhenZenityIsMissingOrCannotShow) {
  const std::string rom = dir_ + "/roms/game.smc";
  chooser("kdialog", rom + "\n", 0);
  // Filters are joined with a newline, each as "patterns|label". With no start folder, "." is
  // passed.
  const std::vector<std::string> expect = {"--title", "Select SNES ROM", "--getopenfilename", ".",
                                           "*.sfc *.smc|SNES ROMs (*.sfc;*.smc)\n*|All Files (*.*)"};
  char out[256];
  ASSERT_EQ(open(out, sizeof out), 1);
  EXPECT_EQ(std::string(out), rom);
  EXPECT_EQ(args_of("kdialog"), expect);

  // zenity is now present, but exiting 255 sends the call on to kdialog.
  chooser("zenity", "", 255);  // no display, say
  out[0] = '\0';
  ASSERT_EQ(open(out, sizeof out), 1);
  EXPECT_EQ(std::string(out), rom);
}

// Without a helper the general dialog says so (-1, so a built-in browser can
// take over); the ROM choice names the command-line option instead.
TEST_F(FileDialog, NoChooser) {
  EXPECT_FALSE(platform_file_dialog_native_available());
  char out[256] = "old";
  const FileDialogRequest request = {kFileDialogOpen, "T", nullptr, 0, nullptr};
  // The general call returns kFileDialogNoHelper and prints nothing.
  EXPECT_EQ(ask(request, out, sizeof out), kFileDialogNoHelper);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(err_, "");

  std::snprintf(out, sizeof out, "old");
  // The ROM call instead returns 0 and prints a message naming both choosers and the "--rom"
  // option.
  EXPECT_EQ(open(out, sizeof out), 0);
  EXPECT_STREQ(out, "");
  EXPECT_NE(err_.find("zenity or kdialog"), std::string::npos) << err_;
  EXPECT_NE(err_.find("--rom <path>"), std::string::npos) << err_;

  chooser("kdialog", "", 1);
  EXPECT_TRUE(platform_file_dialog_native_available());
  std::filesystem::remove(dir_ + "/kdialog");
  chooser("zenity", "", 1);
  // Without the execute bit the file does not count, so no chooser is available.
  chmod((dir_ + "/zenity").c_str(), 0644);  // not executable: not a helper
  EXPECT_FALSE(platform_file_dialog_native_available());
}

TEST_F(FileDialog, AnswerThatDoesNotFitIsNoChoice) {
  chooser("zenity", dir_ + "/roms/game.smc", 0);
  char out[8] = "old";
  // The path does not fit in 8 bytes, so it counts as no choice and the output is emptied rather
  // than truncated.
  EXPECT_EQ(open(out, sizeof out), 0);
  EXPECT_STREQ(out, "");
  chooser("zenity", "", 0);  // "OK" with nothing chosen
  // Exit code 0 with an empty answer also returns 0.
  EXPECT_EQ(open(out, sizeof out), 0);
}

int answer_hook(const FileDialogRequest* request, char* out, size_t size) {
  // The hook gets the full request, so its printout shows the kind, title, second filter and count
  // that the ROM call sent.
  std::snprintf(out, size, "%d|%s|%s|%d", request->kind, request->title, request->filters[1].patterns,
                request->filter_count);
  return 1;
}

TEST_F(FileDialog, HookAnswersInsteadOfAChooser) {
  chooser("zenity", "/wrong", 0);
  platform_file_dialog_set_hook(answer_hook);
  char out[64];
  EXPECT_EQ(open(out, sizeof out), 1);
  // The hook is global state, so it is cleared before the checks to keep later tests on the
  // choosers.
  platform_file_dialog_set_hook(nullptr);
  EXPECT_STREQ(out, "0|Select SNES ROM|*.*|2");
  EXPECT_TRUE(args_of("zenity").empty());
}

}  // namespace

}  // namespace file_dialog_test
