// The generator's progress protocol, and its run from the generate callback.
#include "codegen/generator.h"

#include <sys/wait.h>

#include <algorithm>
#include <cmath>

#include "codegen/codegen_driver.h"
#include "codegen/rebuild.h"
#include "host/app/working_folder.h"
#include "launcher/jobs/setup_job.h"
#include "launcher/model/launcher_model.h"
#include "platform/file_lock.h"
#include "tests/codegen/codegen_fixture.h"
#include "tests/support/process_gone.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/wait_until.h"

namespace generator_test {

namespace {

using namespace codegen_test;

struct Report {
  float fraction;
  std::string text;  // "(null)" for none
  bool operator==(const Report& o) const {
    return text == o.text && (fraction == o.fraction || (std::isnan(fraction) && std::isnan(o.fraction)));
  }
};

std::ostream& operator<<(std::ostream& os, const Report& r) { return os << "{" << r.fraction << ", " << r.text << "}"; }

std::vector<Report> g_reports;

// The names in a folder, sorted; empty when it does not exist.
std::vector<std::string> files_in(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}
void record(void*, float fraction, const char* text) { g_reports.push_back({fraction, text ? text : "(null)"}); }

TEST(CodegenJsonString, ReadsTheFieldsValue) {
  struct Case {
    const char* json;
    const char* field;
    size_t capacity;
    int ok;
    const char* value;
  };
  const Case cases[] = {
      {R"({"event":"phase","message":"hi"})", "message", 64, 1, "hi"},
      {R"({"message": "blank after the colon"})", "message", 64, 1, "blank after the colon"},
      {R"({"message":"a\"b\\c\/d\te\n"})", "message", 64, 1, "a\"b\\c/d\te\n"},
      {R"({"message":"\u0041\u00e9\u12\u007f"})", "message", 64, 1, "A???"},
      {R"({"message":"tail\)", "message", 64, 1, "tail\\"},
      {R"({"message":"unterminated)", "message", 64, 1, "unterminated"},
      {R"({"message":"truncated to the capacity"})", "message", 6, 1, "trunc"},
      {R"({"message":""})", "message", 64, 0, ""},
      {R"({"message":42})", "message", 64, 0, ""},
      {R"({"other":"x"})", "message", 64, 0, ""},
      // A field name inside another string is not the field.
      {R"({"log":"say \"message\":\"fake\"","message":"real"})", "message", 64, 1, "real"},
      {R"({"note":"\"message\":\"only in text\""})", "message", 64, 0, ""},
      {R"({"messages":"x","message":"y"})", "message", 64, 1, "y"},
      {"", "message", 64, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    char out[64];
    EXPECT_EQ(codegen_json_string(c.json, c.field, out, c.capacity), c.ok);
    EXPECT_STREQ(out, c.value);
  }
  char out[4] = "abc";
  EXPECT_EQ(codegen_json_string(nullptr, "x", out, sizeof out), 0);
  EXPECT_STREQ(out, "");
}

TEST(CodegenJsonString, ReadsPct) {
  struct Case {
    const char* json;
    float pct;
  };
  const Case cases[] = {
      {R"({"pct":0.5})", 0.5f},   {R"({"pct": 1})", 1.0f},       {R"({"pct":-2})", -2.0f},
      {R"({"pct":"x"})", -1.0f},  {R"({"pct":nan})", -1.0f},     {R"({"pct":1e999})", -1.0f},
      {R"({"a":1})", -1.0f},      {R"({"msg":"\"pct\":0.7"})", -1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(codegen_json_pct(c.json), c.pct);
  }
}

TEST(CodegenProgressLine, RecordedLinesBecomeProgressAndLog) {
  g_reports.clear();
  struct Case {
    const char* line;
    std::vector<Report> reports;
    bool logged;
  };
  const Case cases[] = {
      {R"({"event":"phase","phase":"scan","message":"Scanning banks","pct":0.5})", {{0.5f, "Scanning banks"}}, false},
      {R"({"event":"phase","message":"No pct"})", {{-1, "No pct"}}, false},
      {R"({"event":"phase","phase":"emit","message":""})", {{-1, "emit"}}, false},
      {R"({"event":"phase"})", {{-1, "(null)"}}, false},
      {R"({"event":"log","message":"wrote bank 00"})", {{-1, "wrote bank 00"}}, true},
      {R"({"event":"error","message":"error: bad opcode"})", {{-1, "error: bad opcode"}}, true},
      {R"({"event":"log","message":""})", {}, false},
      {R"({"event":"mystery","message":"x"})", {}, false},
      {R"({"event":"phase","pct":0.3,"message":"trunc)", {{0.3f, "trunc"}}, false},
      {"{not json at all", {}, false},
      {"plain output line", {}, true},
      {"", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    g_reports.clear();
    testing::internal::CaptureStderr();
    codegen_progress_line(c.line, record, nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_reports, c.reports);
    EXPECT_EQ(!err.empty(), c.logged) << err;
  }
  // Without a callback JSON lines are dropped; plain ones are still logged.
  testing::internal::CaptureStderr();
  codegen_progress_line(R"({"event":"log","message":"x"})", nullptr, nullptr);
  codegen_progress_line("plain", nullptr, nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "  plain\n");
}

class CodegenGenerator : public ::testing::Test {
 protected:
  void SetUp() override {
    codegen_reset_for_tests();
    g_reports.clear();
    env_.set("CORVELQUIN_NO_HANDOFF", "1");
    env_.unset("CORVELQUIN_PROJECT_ROOT");
    env_.unset("CORVELQUIN_BUILD_DIR");
    root_ = tmp_.path() / kAwkwardName;
    make_project_root(root_, read_file(fs::path(FW_SOURCE_DIR) / "tests/codegen/fixtures/fake_generator.py"));
    const fs::path exe = root_ / "build" / "fablewick";
    write_file(exe, "", true);
    exe_set_module_path_override(exe.c_str());
    env_.set("FAKE_GEN_ARGV", (tmp_.path() / "argv").string());
    env_.set("FAKE_GEN_LINES", (tmp_.path() / "lines").string());
    write_file(tmp_.path() / "lines", "");
    for (const char* v : {"FAKE_GEN_EXIT", "FAKE_GEN_STDERR", "FAKE_GEN_WAIT", "FAKE_GEN_NO_MARKER"}) env_.unset(v);
    rom_ = tmp_.path() / "roms $(touch pwned)" / "my \"rom\" 'v1'.sfc";
    write_file(rom_, std::string(0x8000, '\0'));
  }
  void TearDown() override {
    exe_set_module_path_override(nullptr);
    codegen_reset_for_tests();
  }
  void attach(const char* funcs_header = nullptr) {
    desc_ = CodegenDescriptor{};
    desc_.title = "Fablewick";
    desc_.cmake_target = desc_.exe_base_name = "fablewick";
    desc_.cfg_roots = 1;
    desc_.funcs_header = funcs_header;
    desc_.expected_crc32 = "0123abcd";
    config_ = LauncherConfig{};
    codegen_attach(&config_, &desc_);
    ASSERT_EQ(config_.codegen_present, 1);
  }
  int generate() {
    result_[0] = error_[0] = '\0';
    testing::internal::CaptureStderr();
    const int ok = config_.prepare_progress_fn(rom_.c_str(), result_, sizeof result_, error_, sizeof error_, record,
                                               nullptr);
    err_ = testing::internal::GetCapturedStderr();
    return ok;
  }
  // The generator's working folder, then its arguments.
  std::vector<std::string> generator_argv() {
    const std::string raw = read_file(tmp_.path() / "argv");
    std::vector<std::string> items;
    size_t start = 0;
    for (size_t end; (end = raw.find('\0', start)) != std::string::npos; start = end + 1)
      items.push_back(raw.substr(start, end - start));
    return items;
  }

  TempDir tmp_;
  EnvGuard env_;
  fs::path root_, rom_;
  CodegenDescriptor desc_{};
  LauncherConfig config_{};
  char result_[512], error_[512];
  std::string err_;
};

TEST_F(CodegenGenerator, TheCommandLineReachesTheGeneratorWordForWord) {
  attach();
  ASSERT_EQ(generate(), 1) << error_;
  EXPECT_EQ(std::string(result_), rom_.string());
  // Python keeps the script as argv[0]: the rest arrives as given, in the
  // project root.
  const std::vector<std::string> expected = {root_.string(), "generate", "--project-root", root_.string(),
                                             "--rom", rom_.string(), "--cfg-dir", "recomp", "--out-dir", "src/.gen-new",
                                             "--funcs-h", "recomp/funcs.h", "--cfg-roots", "--expected-crc32",
                                             "0123abcd", "--json-progress"};
  EXPECT_EQ(generator_argv(), expected);
  EXPECT_FALSE(file_named_below(tmp_.path(), "pwned"));
  EXPECT_EQ(g_reports.front(), (Report{0.02f, "Starting corvelquin generate\u2026"}));
  EXPECT_EQ(g_reports.back(), (Report{1.0f, "Generate complete"}));
  // The staging folder took the output folder's place, whole.
  EXPECT_EQ(files_in(root_ / "src" / "gen"), (std::vector<std::string>{"dispatch_v2.c", "game_side.c"}));
  EXPECT_EQ(files_in(root_ / "src"), (std::vector<std::string>{"gen"}));
}

TEST_F(CodegenGenerator, AnEmptyFunctionsHeaderIsLeftOut) {
  attach("");
  ASSERT_EQ(generate(), 1) << error_;
  const std::vector<std::string> got = generator_argv();
  EXPECT_EQ(std::find(got.begin(), got.end(), "--funcs-h"), got.end());
}

TEST_F(CodegenGenerator, RecordedOutputIsReadLineByLine) {
  const std::string long_line = "x" + std::string(2000, 'y');
  write_file(tmp_.path() / "lines",
             "{\"event\":\"phase\",\"phase\":\"a\",\"message\":\"first\",\"pct\":0.25}\r\n" +
                 std::string("plain\0with nul\n", 15) + long_line + "\n" +
                 "{\"event\":\"error\",\"message\":\"error: \\\"quoted\\\" \\u00ff\"}\n"
                 "{\"event\":\"phase\",\"message\":\"last, no line end\",\"pct\":0.9}");
  attach();
  ASSERT_EQ(generate(), 1) << error_;
  const std::vector<Report> expected = {{0.02f, "Starting corvelquin generate\u2026"},
                                        {0.25f, "first"},
                                        {-1, "error: \"quoted\" ?"},
                                        {0.9f, "last, no line end"},
                                        {1.0f, "Generate complete"}};
  EXPECT_EQ(g_reports, expected);
  EXPECT_TRUE(contains(err_, "  plain with nul\n")) << err_;
  // A line longer than 1,023 characters keeps its first 1,023.
  EXPECT_TRUE(contains(err_, "  " + long_line.substr(0, kGeneratorLineMax) + "\n"));
  EXPECT_FALSE(contains(err_, long_line.substr(0, kGeneratorLineMax + 1)));
  // The log file has the banner and the logged lines.
  const std::string log = read_file(root_ / "build" / kRebuildLogName);
  EXPECT_TRUE(contains(log, "\n==== corvelquin generate ====\n")) << log;
  EXPECT_TRUE(contains(log, "error: \"quoted\" ?\n"));
}

TEST_F(CodegenGenerator, TheExitCodeDecidesAndTheFailureQuotesTheNewestErrors) {
  attach();
  env_.set("FAKE_GEN_EXIT", "3");
  EXPECT_EQ(generate(), 0);
  EXPECT_STREQ(error_, "ROM verification failed (wrong dump).");

  std::string lines;
  for (int i = 1; i <= 7; i++) lines += "error " + std::to_string(i) + "\n";
  lines += "Files are still dirty after 100 tries\n";
  write_file(tmp_.path() / "lines", lines);
  env_.set("FAKE_GEN_EXIT", "7");
  EXPECT_EQ(generate(), 0);
  const std::string log_path = (root_ / "build" / kRebuildLogName).string();
  // The generator's own last four lines, in the order it wrote them.
  EXPECT_EQ(std::string(error_),
            "corvelquin generate failed (exit 7).\nFiles in this folder are dated in the future (zip from another "
            "time zone). In this folder run: find . -exec touch {} +\nerror 5\nerror 6\nerror 7\nFiles are still "
            "dirty after 100 tries\nLog: " +
                log_path);
  EXPECT_TRUE(contains(err_, "corvelquin-codegen: corvelquin generate failed (exit 7)\n"));
  EXPECT_TRUE(contains(err_, "corvelquin-codegen:   error 2\n"));  // six kept, oldest first
  EXPECT_FALSE(contains(err_, "corvelquin-codegen:   error 1\n"));
  EXPECT_TRUE(contains(err_, "corvelquin-codegen: full log: " + log_path + "\n"));

  // A run starts with an empty ring.
  write_file(tmp_.path() / "lines", "");
  EXPECT_EQ(generate(), 0);
  EXPECT_EQ(std::string(error_), "corvelquin generate failed (exit 7).\nLog: " + log_path);
}

// A generator that fails with a Python traceback on standard error: the
// player sees its last lines, the log keeps all of it, and the sources a
// failed run wrote are never used.
TEST_F(CodegenGenerator, TheGeneratorsOwnLastLinesAreShownAndAllOfItIsLogged) {
  write_file(tmp_.path() / "stderr",
             "Traceback (most recent call last):\n  File \"corvelquin_cli.py\", line 9, in <module>\n    main()\n"
             "  File \"corvelquin_cli.py\", line 5, in main\n    translate(bank)\n"
             "ValueError: bank $C2 has no reset vector\n");
  env_.set("FAKE_GEN_STDERR", (tmp_.path() / "stderr").string());
  write_file(tmp_.path() / "lines", "{\"event\":\"phase\",\"message\":\"Translating\",\"pct\":0.5}\n");
  env_.set("FAKE_GEN_EXIT", "1");
  attach();
  EXPECT_EQ(generate(), 0);
  const std::string log_path = (root_ / "build" / kRebuildLogName).string();
  EXPECT_EQ(std::string(error_),
            "corvelquin generate failed (exit 1).\n    main()\n  File \"corvelquin_cli.py\", line 5, in main\n    "
            "translate(bank)\nValueError: bank $C2 has no reset vector\nLog: " +
                log_path);
  const std::string log = read_file(log_path);
  EXPECT_TRUE(contains(log, "Traceback (most recent call last):\n  File \"corvelquin_cli.py\", line 9")) << log;
  EXPECT_TRUE(contains(log, "ValueError: bank $C2 has no reset vector\n")) << log;
  EXPECT_FALSE(fs::exists(root_ / "src" / "gen"));
  EXPECT_FALSE(fs::exists(root_ / "src" / ".gen-new"));
  // The log ends with the outcome, and the next start says it again.
  const std::string outcome = "\ncorvelquin generate failed (exit 1).\n";
  EXPECT_EQ(log.substr(log.size() - std::min(log.size(), outcome.size())), outcome) << log;
  const std::string failure = error_;
  codegen_reset_for_tests();
  attach();
  ASSERT_NE(config_.setup_notice, nullptr);
  EXPECT_EQ(std::string(config_.setup_notice), "The last generation of the game's sources failed. " + failure);

  // A run that exits 0 without the completeness marker has not finished its
  // set: the sources already in place stay.
  env_.unset("FAKE_GEN_STDERR");
  env_.unset("FAKE_GEN_EXIT");
  ASSERT_EQ(generate(), 1) << error_;
  env_.set("FAKE_GEN_NO_MARKER", "1");
  write_file(root_ / "src" / "gen" / "old.c", "/* from the run before */\n");
  EXPECT_EQ(generate(), 0);
  EXPECT_EQ(std::string(error_), "corvelquin generate ended without writing src/gen/dispatch_v2.c: its output is "
                                 "incomplete and was not used.");
  EXPECT_EQ(files_in(root_ / "src" / "gen"),
            (std::vector<std::string>{"dispatch_v2.c", "game_side.c", "old.c"}));
  EXPECT_EQ(files_in(root_ / "src"), (std::vector<std::string>{"gen"}));
}

// The generator cut short: the program running it killed with SIGKILL while
// the generator has written part of its output. The generator ends with it,
// the output folder still holds the last complete set, and the next run
// replaces that with its own whole set.
TEST_F(CodegenGenerator, AKilledRunLeavesTheLastWholeSetAndTakesTheGeneratorAlong) {
  attach();
  ASSERT_EQ(generate(), 1) << error_;
  write_file(root_ / "src" / "gen" / "old.c", "/* from the run before */\n");
  const fs::path waiting = tmp_.path() / "waiting";
  env_.set("FAKE_GEN_WAIT", waiting.string());
  std::fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    char result[512], error[1024];
    codegen_generate(rom_.c_str(), result, sizeof result, error, sizeof error, nullptr, nullptr);
    _exit(0);
  }
  ASSERT_TRUE(wait_until([&] { return fs::exists(waiting); }));
  const pid_t generator = pid_t(std::stol(read_file(waiting)));
  EXPECT_TRUE(fs::exists(root_ / "src" / ".gen-new" / "game_side.c"));
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_TRUE(process_gone_within(generator, kStandInEndMs)) << "the generator outlived the program that started it";
  // The next start says the run was stopped, and names the log as a
  // failure's notice does.
  codegen_reset_for_tests();
  attach();
  ASSERT_NE(config_.setup_notice, nullptr);
  const std::string log = "\nLog: " + (root_ / "build" / kRebuildLogName).string();
  EXPECT_EQ(std::string(config_.setup_notice), kGenerateStoppedText + log);
  // What a build would glob: the last whole set, nothing of the cut run.
  EXPECT_EQ(files_in(root_ / "src" / "gen"),
            (std::vector<std::string>{"dispatch_v2.c", "game_side.c", "old.c"}));

  env_.unset("FAKE_GEN_WAIT");
  ASSERT_EQ(generate(), 1) << error_;
  // Until the rebuild that follows has ended, a stop would be the rebuild's.
  codegen_reset_for_tests();
  attach();
  ASSERT_NE(config_.setup_notice, nullptr);
  EXPECT_EQ(std::string(config_.setup_notice), kRebuildStoppedText + log);
  EXPECT_EQ(files_in(root_ / "src" / "gen"), (std::vector<std::string>{"dispatch_v2.c", "game_side.c"}));
  EXPECT_EQ(files_in(root_ / "src"), (std::vector<std::string>{"gen"}));
}

// Closing the launcher while the generator runs: the generate job is asked
// to stop, the generator ends at once, the output folder keeps the last
// whole set, the job ends as stopped and no rebuild follows; the next start
// says it was stopped.
TEST_F(CodegenGenerator, ClosingTheLauncherStopsTheGenerator) {
  attach();
  ASSERT_EQ(generate(), 1) << error_;
  const fs::path waiting = tmp_.path() / "waiting";
  env_.set("FAKE_GEN_WAIT", waiting.string());
  ScratchFolder here;  // the model keeps its selections in the working folder
  LauncherSettings settings{};
  auto model = std::make_unique<LauncherModel>();
  hux_model_init(model.get(), &settings, &config_, "");
  hux_model_prepare_disc(model.get(), rom_.c_str());
  ASSERT_TRUE(model->job_running) << model->job_error;
  ASSERT_TRUE(wait_until([&] { return fs::exists(waiting); }));
  const pid_t generator = pid_t(std::stol(read_file(waiting)));

  // The window closes: the launcher's exit stops the job and waits for it.
  ASSERT_TRUE(hux_job_finish_for_exit(model.get(), kWaitPatienceMs));
  hux_job_poll(model.get());
  ASSERT_FALSE(model->job_running);
  EXPECT_TRUE(process_gone_within(generator, 0));
  EXPECT_STREQ(model->job_error, kGenerateStoppedText);
  EXPECT_EQ(files_in(root_ / "src"), (std::vector<std::string>{"gen"}));
  EXPECT_EQ(files_in(root_ / "src" / "gen"), (std::vector<std::string>{"dispatch_v2.c", "game_side.c"}));
  codegen_reset_for_tests();
  attach();
  ASSERT_NE(config_.setup_notice, nullptr);
  EXPECT_EQ(std::string(config_.setup_notice),
            kGenerateStoppedText + std::string("\nLog: ") + (root_ / "build" / kRebuildLogName).string());
}

// Folders that cannot be written are named, and no log that does not exist is.
TEST_F(CodegenGenerator, AFolderThatCannotBeWrittenIsSaid) {
  char text[512];
  codegen_unwritable_text(text, sizeof text, "/p/build", EROFS);
  EXPECT_STREQ(text, "Cannot write to /p/build: it is on a read-only file system. Copy the project to a folder you "
                     "can write to.");
  codegen_unwritable_text(text, sizeof text, "/p/build", EACCES);
  EXPECT_STREQ(text, "Cannot write to /p/build: the folder is read-only for you. Copy the project to a folder you "
                     "can write to, or make it writable.");
  codegen_unwritable_text(text, sizeof text, "/p/build", ENOTDIR);
  EXPECT_STREQ(text, "Cannot write to /p/build: Not a directory.");

  // A build folder that is a file: the log cannot be opened there.
  fs::remove_all(root_ / "build");
  write_file(root_ / "build", "not a folder\n");
  attach();
  EXPECT_EQ(generate(), 0);
  EXPECT_EQ(std::string(error_), "Cannot write to " + (root_ / "build").string() + ": Not a directory.");
  EXPECT_FALSE(file_named_below(tmp_.path(), std::string(kRebuildLogName)));
  if (geteuid() == 0) return;  // permissions do not stop root
  fs::remove(root_ / "build");
  fs::create_directories(root_ / "build");
  fs::create_directories(root_ / "src");
  fs::permissions(root_ / "src", fs::perms(0555));
  EXPECT_EQ(generate(), 0);
  fs::permissions(root_ / "src", fs::perms(0755));
  EXPECT_EQ(std::string(error_), "Cannot write to " + (root_ / "src").string() +
                                     ": the folder is read-only for you. Copy the project to a folder you can write "
                                     "to, or make it writable.");
}

// One lock from a generate to the rebuild that follows it: between the two
// jobs no other run (another launcher window, the script run by hand) can
// take the build folder. The rebuild lets it go when it ends; a generate
// that fails lets it go at once.
TEST_F(CodegenGenerator, TheBuildFolderStaysLockedFromTheGenerateToItsRebuild) {
  const fs::path cmake = tmp_.path() / "tools" / "cmake";
  write_file(cmake, "#!/bin/sh\n[ \"$1\" = --version ] && { echo 'cmake version 3.25.1'; exit 0; }\nexit 1\n", true);
  env_.set("CMAKE", cmake.string());
  attach();
  const std::string build = (root_ / "build").string();
  auto taken_by_another = [&]() {
    const int fd = platform_lock_dir(build.c_str(), true, false);
    platform_unlock_dir(fd);
    return fd < 0;
  };
  ASSERT_EQ(generate(), 1) << error_;
  EXPECT_TRUE(taken_by_another());
  ASSERT_NE(config_.rebuild_fn, nullptr);
  testing::internal::CaptureStderr();
  EXPECT_EQ(config_.rebuild_fn("", result_, sizeof result_, error_, sizeof error_, nullptr, nullptr), 0);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::string(error_).rfind("Configure failed (exit 1).", 0), 0u) << error_;
  EXPECT_FALSE(taken_by_another());

  env_.set("FAKE_GEN_EXIT", "7");
  EXPECT_EQ(generate(), 0);
  EXPECT_FALSE(taken_by_another());
}

TEST_F(CodegenGenerator, WithoutAttachingOrARomNothingRuns) {
  char result[64], error[128];
  EXPECT_EQ(codegen_generate("x.sfc", result, sizeof result, error, sizeof error, record, nullptr), 0);
  EXPECT_STREQ(error, "Local codegen tools are not available.");
  attach();
  EXPECT_EQ(codegen_generate("", result, sizeof result, error, sizeof error, record, nullptr), 0);
  EXPECT_STREQ(error, "No ROM selected.");
}

}  // namespace

}  // namespace generator_test
