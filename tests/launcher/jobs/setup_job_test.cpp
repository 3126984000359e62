// The setup-job worker: jobs run one at a time on their own thread, progress
// and results reach the model that started them, and a later launcher run
// (even a model at the same address) never collects an earlier run's job.
// CI also runs these tests under ThreadSanitizer (suite names SetupJob*).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "launcher/model/launcher_model.h"
#include "launcher/model/platform_profile.h"
#include "launcher/jobs/setup_job.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/wait_until.h"

namespace setup_job_test {

namespace {

using namespace std::chrono_literals;

// A gate a hook waits at until the test opens it.
struct Gate {
  std::mutex lock;
  std::condition_variable changed;
  bool open = true;
  bool entered = false;
  void close() {
    std::lock_guard<std::mutex> hold(lock);
    open = false;
    entered = false;
  }
  void release() {
    std::lock_guard<std::mutex> hold(lock);
    open = true;
    changed.notify_all();
  }
  void pass() {
    std::unique_lock<std::mutex> hold(lock);
    entered = true;
    changed.notify_all();
    changed.wait(hold, [&] { return open; });
  }
  bool wait_entered() {
    std::unique_lock<std::mutex> hold(lock);
    return changed.wait_for(hold, kWaitPatience, [&] { return entered; });
  }
};

// What the fake hooks answer; set by each test before it starts a job.
struct HookScript {
  int answer = 1;
  std::string result = "/tmp/prepared.sfc";
  std::string error;
  Gate gate;
  std::atomic<int> calls{0};
  std::string input;  // what the hook got (written by the worker before it reports)
  int mode = -1;
  bool zip_given = false;
  // Progress the hook reports before it waits at the gate.
  float progress = -2;
  const char* progress_text = nullptr;
};
HookScript* g_script = nullptr;

int fill_answer(const char* input, char* result, size_t result_size, char* error, size_t error_size,
                HuxProgressFn progress, void* job) {
  HookScript& s = *g_script;
  s.calls++;
  s.input = input ? input : "";
  if (progress && s.progress > -2) progress(job, s.progress, s.progress_text);
  s.gate.pass();
  if (result) std::snprintf(result, result_size, "%s", s.result.c_str());
  std::snprintf(error, error_size, "%s", s.error.c_str());
  return s.answer;
}

int job_hook(const char* input, char* result, size_t rs, char* error, size_t es, HuxProgressFn progress, void* job) {
  return fill_answer(input, result, rs, error, es, progress, job);
}
int plain_prepare(const char* input, char* result, size_t rs, char* error, size_t es) {
  return fill_answer(input, result, rs, error, es, nullptr, nullptr);
}
int toolchain_hook(int mode, const char* zip, char* error, size_t es, HuxProgressFn progress, void* job) {
  g_script->mode = mode;
  g_script->zip_given = zip != nullptr;
  return fill_answer(zip, nullptr, 0, error, es, progress, job);
}
int bios_hook(const char* bios, char* error, size_t es, HuxProgressFn progress, void* job) {
  return fill_answer(bios, nullptr, 0, error, es, progress, job);
}
// Reports progress until told to stop, while the UI thread polls. The stop
// flag is relaxed, so nothing but the job's own lock orders the two threads.
std::atomic<bool> g_stop_chatter{false};
int chatty_hook(const char*, char* result, size_t rs, char*, size_t, HuxProgressFn progress, void* job) {
  char text[32];
  for (int i = 0; !g_stop_chatter.load(std::memory_order_relaxed); i++) {
    std::snprintf(text, sizeof text, "Step %d", i);
    progress(job, float(i % 1000) / 1000, text);
  }
  std::snprintf(result, rs, "/tmp/chatty.sh");
  return 1;
}
// Reports progress until the launcher asks the job to stop, as a hook that
// runs a program does; then fails.
int stoppable_hook(const char*, char*, size_t, char* error, size_t es, HuxProgressFn progress, void* job) {
  g_script->calls++;
  g_script->gate.pass();
  while (!hux_job_stop_requested(job)) {
    progress(job, 0.5f, "Still building");
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::snprintf(error, es, "Stopped.");
  return 0;
}
int usable_yes(void) { return 1; }
int usable_no(void) { return 0; }

class SetupJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_script = &script_;
    hux_config_apply_platform("snes", &config_);
    config_.codegen_present = 1;
    config_.setup_generating_text = nullptr;
    model_ = std::make_unique<LauncherModel>();
    init();
  }
  void TearDown() override {
    script_.gate.release();
    EXPECT_TRUE(hux_job_finish_for_exit(nullptr, kWaitPatienceMs));
    g_script = nullptr;
  }
  void init(LauncherModel* m = nullptr) { hux_model_init(m ? m : model_.get(), &settings_, &config_, "/tmp/game.sfc"); }
  // Polls as the frame loop does until the model's job is collected.
  bool finish(LauncherModel* m = nullptr) {
    if (!m) m = model_.get();
    return wait_until([m] {
      hux_job_poll(m);
      return !m->job_running;
    });
  }

  // The model remembers selections in the working folder: keep them out of
  // the folder the tests run from.
  ScratchFolder scratch_;
  HookScript script_;
  LauncherConfig config_{};
  LauncherSettings settings_{};
  std::unique_ptr<LauncherModel> model_;
};

// ---- Results of each kind of job -------------------------------------------------------

TEST_F(SetupJobTest, EachJobKindLeavesItsResultInTheModel) {
  struct Case {
    const char* name;
    void (*configure)(LauncherConfig&);
    void (*start)(LauncherModel*);
    int answer;
    const char* result;
    const char* error;
    // Expected:
    const char* status;
    const char* job_error;
    int launch_result;
    const char* script_path;
    bool rebuild_requested;
  };
  const Case cases[] = {
      {"rebuild that exits", [](LauncherConfig& c) { c.rebuild_fn = job_hook, c.rebuild_exits = 1; },
       hux_job_start_rebuild, 1, "/tmp/rebuild.sh", "", "Build complete \u2014 restarting\u2026", "",
       kLaunchRebuild, "/tmp/rebuild.sh", true},
      {"rebuild that stays", [](LauncherConfig& c) { c.rebuild_fn = job_hook, c.rebuild_exiting_text = "Done!"; },
       hux_job_start_rebuild, 1, "/tmp/rebuild.sh", "", "Done!", "", kLaunchRunning, "/tmp/rebuild.sh", true},
      {"rebuild that fails quietly", [](LauncherConfig& c) { c.rebuild_fn = job_hook; }, hux_job_start_rebuild, 0,
       "", "", "", "Rebuild failed.", kLaunchRunning, "", false},
      {"rebuild that names nothing", [](LauncherConfig& c) { c.rebuild_fn = job_hook; }, hux_job_start_rebuild, 1,
       "", "", "", "Rebuild failed.", kLaunchRunning, "", false},
      {"rebuild without a hook", [](LauncherConfig&) {}, hux_job_start_rebuild, 1, "", "", "",
       "No rebuild callback.", kLaunchRunning, "", false},
      {"fmv timing with its error", [](LauncherConfig& c) { c.fmv_timing_fn = job_hook; }, hux_job_start_fmv_timing,
       0, "", "Disk full.", "", "Disk full.", kLaunchRunning, "", false},
      {"fmv optimise that exits",
       [](LauncherConfig& c) { c.pgo_optimize_fn = job_hook, c.rebuild_exits = 1; }, hux_job_start_fmv_optimize, 1,
       "/tmp/s.sh", "", "FMV optimize complete \u2014 restarting\u2026", "", kLaunchRebuild, "/tmp/s.sh", true},
      {"toolchain failing without a sentence",
       [](LauncherConfig& c) {
         c.toolchain_managed = 1, c.toolchain_usable_fn = usable_no, c.toolchain_install_fn = toolchain_hook;
       },
       hux_model_toolchain_step, 0, "", "", "", "Toolchain install failed.", kLaunchRunning, "", false},
      {"toolchain installed",
       [](LauncherConfig& c) {
         c.toolchain_managed = 1, c.toolchain_usable_fn = usable_no, c.toolchain_install_fn = toolchain_hook;
       },
       hux_model_toolchain_step, 1, "", "", "Build tools ready \u2014 continue with your ROM.", "",
       kLaunchRunning, "", false},
      {"prepare without a rebuild", [](LauncherConfig& c) { c.prepare_fn = plain_prepare; },
       hux_model_setup_prepare_step, 1, "/tmp/prepared.sfc", "", "Disc ready.", "", kLaunchRunning, "", true},
      {"prepare failing", [](LauncherConfig& c) { c.prepare_progress_fn = job_hook; }, hux_model_setup_prepare_step,
       0, "", "", "", "Disc prepare failed.", kLaunchRunning, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    config_ = LauncherConfig{};
    hux_config_apply_platform("snes", &config_);
    config_.codegen_present = 1;
    c.configure(config_);
    init();
    script_.answer = c.answer;
    script_.result = c.result;
    script_.error = c.error;
    c.start(model_.get());
    ASSERT_TRUE(model_->job_running);
    ASSERT_TRUE(finish());
    EXPECT_STREQ(model_->job_status, c.status);
    EXPECT_STREQ(model_->job_error, c.job_error);
    EXPECT_EQ(model_->launch_result, c.launch_result);
    EXPECT_STREQ(model_->rebuild_script_path, c.script_path);
    EXPECT_EQ(model_->rebuild_requested != 0, c.rebuild_requested);
    EXPECT_EQ(model_->job_progress, -1.0f);
  }
}

TEST_F(SetupJobTest, PreparedSourcesSelectTheContentAndStartTheBuild) {
  config_.prepare_progress_fn = job_hook;
  config_.rebuild_fn = job_hook;
  config_.rebuild_offered = 1;
  init();
  script_.result = "/tmp/generated.sfc";
  hux_model_setup_prepare_step(model_.get());
  ASSERT_TRUE(model_->job_running);
  // The prepare job ends and the build follows at once, on the prepared file.
  ASSERT_TRUE(finish());
  EXPECT_STREQ(model_->content_path, "/tmp/generated.sfc");
  EXPECT_EQ(script_.calls, 2);
  EXPECT_EQ(script_.input, "/tmp/generated.sfc");
  EXPECT_STREQ(model_->rebuild_script_path, "/tmp/generated.sfc");
}

TEST_F(SetupJobTest, AFailedBiosPrepareRestoresThePreviousBios) {
  config_.bios_prepare_fn = bios_hook;
  init();
  std::snprintf(model_->settings.bios_path, sizeof model_->settings.bios_path, "new.bin");
  std::snprintf(model_->previous_bios, sizeof model_->previous_bios, "old.bin");
  model_->has_previous_bios = 1;
  model_->setup_job_from_setup_page = 1;
  script_.answer = 0;
  hux_model_setup_prepare_step(model_.get());
  ASSERT_TRUE(finish());
  EXPECT_EQ(script_.input, "new.bin");
  EXPECT_STREQ(model_->settings.bios_path, "old.bin");
  EXPECT_FALSE(model_->has_previous_bios);
  EXPECT_STREQ(model_->job_error, "BIOS prepare failed.");
  EXPECT_TRUE(model_->setup_active);  // back on the setup page it came from
}

// ---- Progress --------------------------------------------------------------------------

TEST_F(SetupJobTest, ProgressReachesTheModelWhileTheJobRuns) {
  struct Case {
    float fraction;
    const char* text;
    float bar;
    const char* status;
  };
  const Case cases[] = {
      {0.5f, "Halfway", 0.5f, "Halfway"},
      {-1.0f, "Text only", -1.0f, "Text only"},  // an unknown fraction leaves the bar
      {0.25f, "", 0.25f, "Building game\u2026"},  // an empty text leaves the status
  };
  config_.rebuild_fn = job_hook;
  for (const Case& c : cases) {
    init();
    script_.progress = c.fraction;
    script_.progress_text = c.text;
    script_.gate.close();
    hux_job_start_rebuild(model_.get());
    ASSERT_TRUE(script_.gate.wait_entered());
    hux_job_poll(model_.get());
    EXPECT_EQ(model_->job_progress, c.bar) << c.text;
    EXPECT_STREQ(model_->job_status, c.status);
    EXPECT_TRUE(model_->job_running);
    script_.gate.release();
    ASSERT_TRUE(finish());
  }
}

TEST_F(SetupJobTest, ProgressRacingThePoll) {
  config_.rebuild_fn = chatty_hook;
  init();
  g_stop_chatter.store(false, std::memory_order_relaxed);
  hux_job_start_rebuild(model_.get());
  // Polls while the hook reports: until the first report shows, then a while more.
  int after = 0;
  for (const auto until = std::chrono::steady_clock::now() + kWaitPatience;
       after < 200 && std::chrono::steady_clock::now() < until;) {
    hux_job_poll(model_.get());
    if (std::strncmp(model_->job_status, "Step ", 5) == 0) after++;
    std::this_thread::yield();
  }
  EXPECT_EQ(after, 200) << model_->job_status;
  g_stop_chatter.store(true, std::memory_order_relaxed);
  ASSERT_TRUE(finish());
  EXPECT_STREQ(model_->rebuild_script_path, "/tmp/chatty.sh");
}

TEST_F(SetupJobTest, SpinnerWrapsOnlyAfterPassingOne) {
  const struct {
    float before, after;
  } cases[] = {{0.0f, 0.02f}, {0.97f, 0.99f}, {0.99f, 0.0f}, {1.0f, 0.0f}};
  config_.rebuild_fn = job_hook;
  init();
  script_.gate.close();
  hux_job_start_rebuild(model_.get());
  for (const auto& c : cases) {
    model_->job_spinner = c.before;
    hux_job_poll(model_.get());
    EXPECT_NEAR(model_->job_spinner, c.after, 1e-5) << c.before;
  }
  script_.gate.release();
  ASSERT_TRUE(finish());
}

// ---- One job at a time, and runs kept apart -------------------------------------------

TEST_F(SetupJobTest, AJobThatRunsRefusesEveryOtherStart) {
  config_.rebuild_fn = job_hook;
  config_.pgo_optimize_fn = job_hook;
  config_.prepare_fn = plain_prepare;
  init();
  script_.gate.close();
  hux_job_start_rebuild(model_.get());
  ASSERT_TRUE(script_.gate.wait_entered());
  hux_job_start_fmv_optimize(model_.get());
  hux_model_setup_prepare_step(model_.get());
  hux_model_prepare_disc(model_.get(), "/tmp/other.cue");
  EXPECT_STREQ(model_->job_status, "Building game\u2026");
  EXPECT_STREQ(model_->content_path, "/tmp/game.sfc");
  script_.gate.release();
  ASSERT_TRUE(finish());
  EXPECT_EQ(script_.calls, 1);
}

// What a prepare hook kept for the rebuild that follows it (the setup
// pipeline keeps the build folder's lock) is let go once that rebuild will
// not run: none is offered, the prepare's success names nothing, or the
// window closes before the success is collected. It stays when the rebuild
// starts; a failed prepare kept nothing.
int g_let_go = 0;
void count_let_go(void) { g_let_go++; }

TEST_F(SetupJobTest, APrepareThatNoRebuildFollowsLetsGoOfWhatItKept) {
  struct Case {
    const char* name;
    bool offered;
    int answer;
    const char* result;
    bool window_closes;
    int let_go;
  } cases[] = {
      {"the rebuild follows", true, 1, "/tmp/generated.sfc", false, 0},
      {"no rebuild offered", false, 1, "/tmp/generated.sfc", false, 1},
      {"a success that names nothing", true, 1, "", false, 1},
      {"a failed prepare", true, 0, "", false, 0},
      {"the window closes before the poll", true, 1, "/tmp/generated.sfc", true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    config_ = LauncherConfig{};
    hux_config_apply_platform("snes", &config_);
    config_.codegen_present = 1;
    config_.prepare_progress_fn = job_hook;
    config_.rebuild_fn = job_hook;
    config_.rebuild_offered = c.offered;
    config_.rebuild_abandoned_fn = count_let_go;
    init();
    g_let_go = 0;
    script_.answer = c.answer;
    script_.result = c.result;
    hux_model_setup_prepare_step(model_.get());
    ASSERT_TRUE(model_->job_running);
    if (c.window_closes) {
      EXPECT_TRUE(wait_until([] { return !hux_job_worker_busy(); }));
      EXPECT_TRUE(hux_job_finish_for_exit(model_.get(), kWaitPatienceMs));
    } else {
      ASSERT_TRUE(finish());
    }
    EXPECT_EQ(g_let_go, c.let_go);
  }
}

TEST_F(SetupJobTest, ANewLauncherRunNeverSeesAnOldJob) {
  config_.rebuild_fn = job_hook;
  config_.rebuild_exits = 1;
  init();
  script_.gate.close();
  script_.result = "/tmp/old-run.sh";
  hux_job_start_rebuild(model_.get());
  ASSERT_TRUE(script_.gate.wait_entered());
  // The window closes mid-job; the exit gives up waiting and the job runs on.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(hux_job_finish_for_exit(model_.get(), 0));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("still running"), std::string::npos);

  // The next launcher run builds its model in the same place.
  init();
  EXPECT_FALSE(model_->job_running);
  hux_job_start_rebuild(model_.get());  // the old worker still runs: refused, and said so
  EXPECT_FALSE(model_->job_running);
  EXPECT_NE(std::string(model_->job_error).find("still finishing"), std::string::npos);
  // Even a model that believes it runs a job does not collect the old one.
  model_->job_running = 1;
  script_.gate.release();
  while (hux_job_worker_busy()) std::this_thread::sleep_for(1ms);
  for (int i = 0; i < 10; i++) hux_job_poll(model_.get());
  EXPECT_TRUE(model_->job_running);
  EXPECT_EQ(model_->launch_result, kLaunchRunning);
  EXPECT_STREQ(model_->rebuild_script_path, "");

  // Its own job runs and reports.
  init();
  script_.result = "/tmp/new-run.sh";
  hux_job_start_rebuild(model_.get());
  ASSERT_TRUE(finish());
  EXPECT_STREQ(model_->rebuild_script_path, "/tmp/new-run.sh");
  EXPECT_EQ(model_->launch_result, kLaunchRebuild);
}

TEST_F(SetupJobTest, ExitWaitsForARunningJob) {
  config_.rebuild_fn = job_hook;
  init();
  script_.gate.close();
  hux_job_start_rebuild(model_.get());
  ASSERT_TRUE(script_.gate.wait_entered());
  std::thread release([&] {
    std::this_thread::sleep_for(20ms);
    script_.gate.release();
  });
  EXPECT_TRUE(hux_job_finish_for_exit(model_.get(), kWaitPatienceMs));
  EXPECT_FALSE(hux_job_worker_busy());
  release.join();
}

// The launcher's exit (its window closed) asks a running job to stop and
// waits for it: a hook that runs a program ends it and fails, and the job is
// collected as a failure, never as a result that would start the game.
TEST_F(SetupJobTest, ExitStopsARunningJob) {
  config_.rebuild_fn = stoppable_hook;
  config_.rebuild_exits = 1;
  init();
  EXPECT_FALSE(hux_job_stop_requested(nullptr));
  script_.gate.close();
  hux_job_start_rebuild(model_.get());
  ASSERT_TRUE(script_.gate.wait_entered());
  script_.gate.release();
  EXPECT_TRUE(hux_job_finish_for_exit(model_.get(), kWaitPatienceMs));
  EXPECT_FALSE(hux_job_worker_busy());
  ASSERT_TRUE(finish());
  EXPECT_STREQ(model_->job_error, "Stopped.");
  EXPECT_EQ(model_->launch_result, kLaunchRunning);
  EXPECT_STREQ(model_->rebuild_script_path, "");

  // The next launcher run's job is not asked to stop.
  init();
  hux_job_start_rebuild(model_.get());
  ASSERT_TRUE(script_.gate.wait_entered());
  std::this_thread::sleep_for(20ms);
  hux_job_poll(model_.get());
  EXPECT_TRUE(model_->job_running);
  EXPECT_TRUE(hux_job_finish_for_exit(model_.get(), kWaitPatienceMs));
  EXPECT_EQ(script_.calls, 2);
}

// ---- Starters and gates ---------------------------------------------------------------

TEST_F(SetupJobTest, ToolchainStepChoosesItsMode) {
  struct Case {
    const char* name;
    int managed, usable, ok, update, kept, auto_download;
    const char* zip;
    bool install_fn;
    // Expected:
    bool job;
    int mode;
    bool zip_given;
    const char* status;
    const char* error;
  };
  const Case cases[] = {
      {"not managed", 0, 0, 0, 0, 0, 1, "", true, false, -1, false, "", ""},
      {"already usable", 1, 1, 0, 0, 0, 1, "", true, false, -1, false, "Using existing portable toolchain.", ""},
      {"download", 1, 0, 0, 0, 0, 1, "", true, true, 1, false, "Downloading portable cmake/clang\u2026", ""},
      {"update", 1, 1, 1, 1, 0, 1, "", true, true, 2, false, "Downloading toolchain update\u2026", ""},
      {"update declined", 1, 1, 1, 1, 1, 1, "", true, false, -1, false, "Using existing portable toolchain.", ""},
      {"from a zip", 1, 0, 0, 0, 0, 0, "/tmp/tc.zip", true, true, 0, true, "Installing toolchain from zip\u2026", ""},
      {"nothing to install from", 1, 0, 0, 0, 0, 0, "", true, false, -1, false, "",
       "Select a cmake-clang-v1 toolchain zip, or enable automatic download."},
      {"no installer", 1, 0, 0, 0, 0, 1, "", false, false, -1, false, "",
       "Toolchain install is not available in this build."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    init();
    model_->toolchain_managed = c.managed;
    model_->toolchain_usable_fn = c.usable ? usable_yes : usable_no;
    model_->toolchain_install_fn = c.install_fn ? toolchain_hook : nullptr;
    model_->toolchain_ok = c.ok;
    model_->toolchain_update_available = c.update;
    model_->toolchain_kept = c.kept;
    model_->toolchain_auto_download = c.auto_download;
    std::snprintf(model_->toolchain_zip_path, sizeof model_->toolchain_zip_path, "%s", c.zip);
    model_->job_status[0] = '\0';
    script_.mode = -1;
    hux_model_toolchain_step(model_.get());
    EXPECT_EQ(model_->job_running != 0, c.job);
    EXPECT_STREQ(model_->job_status, c.status);
    EXPECT_STREQ(model_->job_error, c.error);
    if (c.job) {
      ASSERT_TRUE(finish());
      EXPECT_EQ(script_.mode, c.mode);
      EXPECT_EQ(script_.zip_given, c.zip_given);
    }
  }
  // Usable tools the host can name (the system's, say) are named, not called
  // a pack.
  init();
  model_->toolchain_managed = 1;
  model_->toolchain_usable_fn = usable_yes;
  model_->toolchain_in_use_text_fn = [] { return "Using this system's build tools: /usr/bin/cmake, /usr/bin/python3."; };
  hux_model_toolchain_step(model_.get());
  EXPECT_FALSE(model_->job_running);
  EXPECT_STREQ(model_->job_status, "Using this system's build tools: /usr/bin/cmake, /usr/bin/python3.");
}

TEST_F(SetupJobTest, SetupGatesAnswerFromTheModel) {
  init();
  LauncherModel& m = *model_;
  m.toolchain_managed = 1;
  m.toolchain_ok = 0;
  m.toolchain_auto_download = 0;
  EXPECT_FALSE(hux_model_toolchain_step_done(&m));
  m.toolchain_nothing_to_download = 1;  // Next then looks for the system's tools again
  EXPECT_TRUE(hux_model_toolchain_step_done(&m));
  m.toolchain_nothing_to_download = 0;
  std::snprintf(m.toolchain_zip_path, sizeof m.toolchain_zip_path, "tc.zip");
  EXPECT_TRUE(hux_model_toolchain_step_done(&m));
  m.job_running = 1;
  EXPECT_FALSE(hux_model_toolchain_step_done(&m));
  EXPECT_FALSE(hux_model_can_generate(&m));
  m.job_running = 0;

  ASSERT_TRUE(m.content_selected);
  EXPECT_TRUE(hux_model_can_generate(&m));
  m.setup_build = 1;
  EXPECT_FALSE(hux_model_can_generate(&m));  // a build without game code first needs its rebuild
  m.rebuild_requested = 1;
  m.bios_used = 1;
  m.bios_ok = 0;  // the BIOS check ran at init with no BIOS in use
  EXPECT_FALSE(hux_model_can_generate(&m));
  m.bios_ok = 1;
  m.setup_active = 1;
  std::snprintf(m.job_status, sizeof m.job_status, "Disc ready.");
  EXPECT_TRUE(hux_model_finish_setup(&m));
  EXPECT_FALSE(m.setup_active);
  EXPECT_STREQ(m.job_status, "");

  // The generate step's blocker.
  EXPECT_EQ(hux_model_generate_blocker(&m), nullptr);  // the BIOS needs no preparing
  std::snprintf(m.settings.bios_path, sizeof m.settings.bios_path, "retail.bin");
  m.bios_needs_prepare = 1;
  EXPECT_TRUE(hux_model_setup_generate_offered(&m));
  EXPECT_STREQ(hux_model_generate_blocker(&m), "Generate is unavailable (project/SDK not found)");
  m.prepare_fn = plain_prepare;
  std::snprintf(m.content_size_text, sizeof m.content_size_text, "--");
  EXPECT_STREQ(hux_model_generate_blocker(&m), "Select a disc image first");
  m.job_running = 1;
  EXPECT_STREQ(hux_model_generate_blocker(&m), "Wait for the current job to finish");
}

TEST_F(SetupJobTest, FmvJobsNeedContent) {
  config_.pgo_optimize_fn = job_hook;
  config_.fmv_timing_fn = job_hook;
  hux_model_init(model_.get(), &settings_, &config_, nullptr);
  model_->fmv_optimize_popup = model_->fmv_timing_popup = 1;
  hux_job_start_fmv_optimize(model_.get());
  EXPECT_STREQ(model_->job_error, "Select a disc image before optimizing FMV.");
  hux_job_start_fmv_timing(model_.get());
  EXPECT_STREQ(model_->job_error, "Select a disc image before applying FMV timing.");
  EXPECT_FALSE(model_->fmv_optimize_popup || model_->fmv_timing_popup || model_->job_running);
}

TEST_F(SetupJobTest, SkippingTheMsu1PatchAnswersTheOffer) {
  init();
  model_->msu1_patch_applicable = 1;
  hux_model_skip_msu1_patch(model_.get());
  EXPECT_FALSE(model_->msu1_patch_applicable);
  EXPECT_TRUE(model_->msu1_patched);
}

}  // namespace

}  // namespace setup_job_test
