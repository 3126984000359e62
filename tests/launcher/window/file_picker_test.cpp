// The launcher's dialog wrapper: answers and default titles through the
// platform's dialog seam, the pattern check on opened files, and the picker
// self-test.
#include "launcher/window/file_picker.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "launcher/launcher.h"
#include "platform/file_dialog.h"

namespace file_picker_test {

namespace {

// Holds what the last dialog request carried. The strings are copies of the request's text:
// "(null)" stands for a null title or start folder, and label and patterns come from the first
// filter only, or are empty when there is none.
struct Seen {
  int calls = 0;
  FileDialogRequest request{};
  std::string title, label, patterns, start;
};
// Shared state between the hook, the warning box and the tests. SetUp resets all of it before each
// test.
Seen g_seen;
int g_answer = kFileDialogChosen;
std::string g_path;
std::vector<std::string> g_boxes;

// Stands in for the platform dialog. It records the request, writes g_path into the caller's
// buffer (snprintf truncates it to size) and returns g_answer as the platform's result.
int answer(const FileDialogRequest* r, char* out, size_t size) {
  g_seen.calls++;
  g_seen.request = *r;
  g_seen.title = r->title ? r->title : "(null)";
  g_seen.label = r->filter_count ? r->filters[0].label : "";
  g_seen.patterns = r->filter_count ? r->filters[0].patterns : "";
  g_seen.start = r->start_folder ? r->start_folder : "(null)";
  std::snprintf(out, size, "%s", g_path.c_str());
  return g_answer;
}

// Stands in for the warning box. Each call appends "title|message", so the tests can count
// warnings and match their text.
void box(const char* title, const char* message) { g_boxes.push_back(std::string(title) + "|" + message); }

class FilePicker : public ::testing::Test {
 protected:
  // The default answer is "chosen" with an upper-case ".CUE" path, so every test starts by
  // exercising the case-insensitive extension match.
  void SetUp() override {
    g_seen = Seen{};
    g_answer = kFileDialogChosen;
    g_path = "/games/disc.CUE";
    g_boxes.clear();
    platform_file_dialog_set_hook(answer);
    hux_picker_set_warning_box(box);
  }
  // Removes both hooks and the self-test variable, so a later suite sees neither the fakes nor a
  // self-test run.
  void TearDown() override {
    platform_file_dialog_set_hook(nullptr);
    hux_picker_set_warning_box(nullptr);
    unsetenv("HUXSHELL_PICKER_SELFTEST");
  }
};

// hux_picker_check_filter returns 1 on refusal. It then shows exactly one warning and empties the
// path in place; on acceptance it leaves the path untouched. A null title still produces a box.
TEST_F(FilePicker, FilterCheck) {
  const char* cue[] = {"*.cue"};
  const char* bin_cue[] = {"*.bin", "*.cue"};
  const char* any[] = {"*.sfc", "*"};
  const char* odd[] = {"cue", nullptr, ""};
  struct Case {
    const char* const* patterns;
    int count;
    const char* path;
    int refused;
  } cases[] = {
      {cue, 1, "/games/disc.CUE", 0},           // case ignored
      {cue, 1, "/games/my.game.cue", 0},        // the last dot counts
      {cue, 1, "C:\\games\\disc.cue", 0},       // either separator
      {cue, 1, "/games.cue/disc", 1},           // a dot in a folder is no extension
      {cue, 1, "/games/disc.cue.bak", 1},
      {bin_cue, 2, "/games/track.bin", 0},
      {bin_cue, 2, "/games/disc.iso", 1},
      {any, 2, "/games/anything", 0},
      {odd, 3, "/games/disc.cue", 1},           // no usable pattern refuses every file
      {cue, 0, "/games/disc.iso", 0},           // no patterns: accepted
      {nullptr, 2, "/games/disc.iso", 0},
      {cue, 1, "", 1},
  };
  for (const Case& c : cases) {
    g_boxes.clear();
    // The path goes into a writable buffer because a refusal clears it in place.
    char path[128];
    std::snprintf(path, sizeof path, "%s", c.path);
    EXPECT_EQ(hux_picker_check_filter(nullptr, c.patterns, c.count, path), c.refused) << c.path;
    EXPECT_EQ(g_boxes.size(), size_t(c.refused)) << c.path;
    EXPECT_EQ(std::string(path), c.refused ? "" : c.path) << c.path;
  }
  // With a title given, the box uses that title followed by the fixed refusal message.
  char path[] = "/x.iso";
  g_boxes.clear();
  hux_picker_check_filter("Select disc", cue, 1, path);
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0],
            "Select disc|That file type is not allowed for this picker.\nPlease choose a file matching the filter "
            "(for PlayStation discs, select the .cue sheet).");
}

// Opening joins the patterns with ';' into one filter and defaults the title to "Select file". A
// chosen file that fails the patterns becomes kPickerCancelled with an empty buffer and one
// warning.
TEST_F(FilePicker, OpenChecksTheAnswerAgainstThePatterns) {
  const char* patterns[] = {"*.bin", "*.cue"};
  char out[256] = "old";
  EXPECT_EQ(hux_picker_open_file(nullptr, patterns, 2, "Disc images", out, sizeof out), kPickerChosen);
  EXPECT_STREQ(out, "/games/disc.CUE");
  EXPECT_EQ(g_seen.request.kind, kFileDialogOpen);
  EXPECT_EQ(g_seen.title, "Select file");
  EXPECT_EQ(g_seen.label, "Disc images");
  EXPECT_EQ(g_seen.patterns, "*.bin;*.cue");

  g_path = "/games/disc.iso";
  EXPECT_EQ(hux_picker_open_file("Pick", patterns, 2, nullptr, out, sizeof out), kPickerCancelled);
  EXPECT_STREQ(out, "");
  // With no description, the joined patterns become the filter's label.
  EXPECT_EQ(g_seen.label, "*.bin;*.cue");  // the patterns label a filter without a description
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0].substr(0, 5), "Pick|");
}

// Each platform answer maps to one picker result for all three dialogs, and the buffer is emptied
// unless a file was chosen.
TEST_F(FilePicker, AnswersOfTheThreeDialogs) {
  const char* srm[] = {"*.srm"};
  char out[256];
  struct Case {
    int platform_answer;
    int want;
  } cases[] = {{kFileDialogChosen, kPickerChosen},
               {kFileDialogCancelled, kPickerCancelled},
               {kFileDialogNoHelper, kPickerUnavailable}};
  for (const Case& c : cases) {
    g_answer = c.platform_answer;
    g_path = "/saves/game.srm";
    EXPECT_EQ(hux_picker_save_file(nullptr, srm, 1, nullptr, out, sizeof out), c.want);
    EXPECT_EQ(g_seen.request.kind, kFileDialogSave);
    EXPECT_EQ(g_seen.title, "Save file");
    EXPECT_EQ(std::string(out), c.want == kPickerChosen ? "/saves/game.srm" : "");

    g_path = "/music";
    EXPECT_EQ(hux_picker_select_folder(nullptr, nullptr, out, sizeof out), c.want);
    EXPECT_EQ(g_seen.request.kind, kFileDialogFolder);
    EXPECT_EQ(g_seen.title, "Select folder");
    // A null start folder reaches the platform as an empty string, not as null.
    EXPECT_EQ(g_seen.start, "");
    EXPECT_EQ(g_seen.request.filter_count, 0);
    EXPECT_EQ(hux_picker_open_file(nullptr, nullptr, 0, nullptr, out, sizeof out), c.want);
  }
  // No buffer: nothing is shown.
  g_seen.calls = 0;
  // A null buffer or a zero size returns kPickerUnavailable before any dialog is requested.
  EXPECT_EQ(hux_picker_open_file(nullptr, nullptr, 0, nullptr, nullptr, 10), kPickerUnavailable);
  EXPECT_EQ(hux_picker_save_file(nullptr, nullptr, 0, nullptr, out, 0), kPickerUnavailable);
  EXPECT_EQ(hux_picker_select_folder(nullptr, "/", nullptr, 0), kPickerUnavailable);
  EXPECT_EQ(g_seen.calls, 0);
}

// The self-test runs unless the variable is unset, empty, "0" or "false". It prints a
// native_available line first, then the result and path, and reports builtin_fallback=yes only
// when the platform has no helper.
TEST_F(FilePicker, SelftestReportsAndKeepsTheWindowShut) {
  struct Case {
    const char* value;
    bool runs;
    int platform_answer;
    const char* lines;
  } cases[] = {
      {nullptr, false, 0, ""},
      {"", false, 0, ""},
      {"0", false, 0, ""},
      {"false", false, 0, ""},
      {"1", true, kFileDialogChosen, "result=1 path=[/games/disc.CUE]\n[picker-selftest] builtin_fallback=no\n"},
      {"yes", true, kFileDialogCancelled, "result=0 path=[]\n[picker-selftest] builtin_fallback=no\n"},
      {"1", true, kFileDialogNoHelper, "result=0 path=[]\n[picker-selftest] builtin_fallback=yes\n"},
  };
  for (const Case& c : cases) {
    // The overwrite flag of 1 replaces the previous case's value.
    if (c.value) setenv("HUXSHELL_PICKER_SELFTEST", c.value, 1);
    else unsetenv("HUXSHELL_PICKER_SELFTEST");
    g_answer = c.platform_answer;
    g_seen.calls = 0;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(hux_picker_selftest(), c.runs);
    const std::string out = ::testing::internal::GetCapturedStdout();
    if (!c.runs) {
      EXPECT_EQ(out, "");
      EXPECT_EQ(g_seen.calls, 0);
      continue;
    }
    // rfind at position 0 checks that the output begins with this line.
    EXPECT_EQ(out.rfind("[picker-selftest] native_available=", 0), 0u) << out;
    EXPECT_NE(out.find("[picker-selftest] " + std::string(c.lines)), std::string::npos) << out;
    EXPECT_EQ(g_seen.title, "Select game file");
    EXPECT_EQ(g_seen.request.filter_count, 0);
  }
  // run_window answers "unavailable" without opening anything.
  setenv("HUXSHELL_PICKER_SELFTEST", "1", 1);
  ::testing::internal::CaptureStdout();
  // While the self-test variable is set, run_window returns kRunWindowUnavailable instead of
  // opening a window. Its captured output is discarded.
  EXPECT_EQ(run_window("T", nullptr, nullptr, ".", nullptr, nullptr, 0), kRunWindowUnavailable);
  ::testing::internal::GetCapturedStdout();
}

}  // namespace

}  // namespace file_picker_test
