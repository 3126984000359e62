// PLAY and the mod-preparation job against a fake provider table: when PLAY
// is enabled, the synchronous commit and its sentences, closing over a
// paused game, and the background job with progress, cancel, failure and
// success, driven frame by frame as the launcher's frame loop drives it.
// The PrepJob suite runs real worker threads (CI runs it under
// ThreadSanitizer too).
#include "launcher/jobs/play_commit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/checksums.h"
#include "launcher/content/content_selection.h"
#include "launcher/jobs/mod_calls.h"
#include "launcher/views/frame/main_window.h"
#include "tests/launcher/model_fixture.h"

namespace play_commit_test {

namespace {

using namespace std::chrono_literals;

// A mod provider whose answers the test sets. Its asynchronous members run
// on the job's worker thread: what they touch is atomic or under `lock`.
struct FakeProvider {
  ModLauncherProvider table{};
  std::string error;  // provider_error's answer
  std::atomic<int> commit_result{1};
  std::mutex lock;
  std::vector<std::string> commits;  // paths handed to commit or prepare
  int query_answer = 0;
  int queries = 0;
  int begins = 0;
  void* plan = reinterpret_cast<void*>(1);
  enum Throw { kNone, kStd, kOther };
  std::atomic<int> throws{kNone};  // what commit, prepare or begin throws
  std::atomic<bool> release{false};  // a blocking prepare or commit may finish
  std::atomic<bool> blocking{false};
  std::atomic<bool> inside{false};  // the worker is inside the call
  std::atomic<bool> saw_stop{false};

  static FakeProvider* of(void* c) { return static_cast<FakeProvider*>(c); }
  void record(const char* path) {
    std::lock_guard<std::mutex> hold(lock);
    commits.push_back(path ? path : "(null)");
  }
  void maybe_throw() {
    if (throws == kStd) throw std::runtime_error("The package index is unreadable.");
    if (throws == kOther) throw 42;
  }
  static int commit(void* c, const char* path) {
    FakeProvider* f = of(c);
    f->record(path);
    f->inside = true;
    while (f->blocking && !f->release) std::this_thread::sleep_for(1ms);
    f->maybe_throw();
    return f->commit_result;
  }
  static const char* error_text(void* c) { return of(c)->error.c_str(); }
  static int query(void* c, const char*) {
    of(c)->queries++;
    return of(c)->query_answer;
  }
  static void* begin(void* c) {
    FakeProvider* f = of(c);
    f->begins++;
    f->maybe_throw();
    return f->plan;
  }
  static int prepare(void* c, const char* path, ModProgressFn progress, void* user) {
    FakeProvider* f = of(c);
    f->record(path);
    if (!progress(user, 0.25f, "Unpacking textures")) return f->saw_stop = true, 0;
    f->inside = true;
    while (f->blocking && !f->release) {
      if (!progress(user, 0.25f, "Unpacking textures")) return f->saw_stop = true, 0;
      std::this_thread::sleep_for(1ms);
    }
    f->maybe_throw();
    return f->commit_result;
  }

  FakeProvider() {
    table.context = this;
    table.provider_commit = commit;
    table.provider_error = error_text;
  }
  // Background preparation: with `query_begin` the provider is asked first
  // (auto-prepare); with `progress` it reports progress and can be stopped.
  void make_async(bool query_begin, bool progress) {
    table.async_prepare = 1;
    table.prepare_query = query_begin ? query : nullptr;
    table.prepare_begin = query_begin ? begin : nullptr;
    table.prepare_with_progress = progress ? prepare : nullptr;
  }
  size_t commit_count() {
    std::lock_guard<std::mutex> hold(lock);
    return commits.size();
  }
};

class PlayFixture : public LauncherFolderTest {
 protected:
  void SetUp() override {
    LauncherFolderTest::SetUp();
    write_text(path("game.sfc"), "a readable ROM");
    model_ = build(path("game.sfc").c_str());
    model_->mods = &fake_.table;
    active_prep_job = &job_;
  }
  void TearDown() override {
    fake_.release = true;
    hux_prep_job_teardown(&job_);
    active_prep_job = nullptr;
    LauncherFolderTest::TearDown();
  }
  LauncherModel* m() { return model_.get(); }
  // One pass of the frame loop as far as the job goes: collect, cancel on a
  // close request, auto-prepare (when asked), start the worker. True when the
  // loop would end.
  bool frame(bool auto_prepare = false) {
    if (hux_prep_job_collect(&job_, m(), &close_)) return true;
    hux_prep_job_cancel_on_close(&job_, close_ && job_.running);
    if (auto_prepare && !job_.running) hux_view_auto_prepare(m());
    if (job_.start_requested && close_) job_.close_after_job = 1;
    hux_prep_job_launch_thread(&job_);
    return false;
  }
  // Frames until the job has been collected; false when it never is.
  bool run_until_idle() {
    const auto limit = std::chrono::steady_clock::now() + kWaitPatience;
    while (std::chrono::steady_clock::now() < limit) {
      const bool end = frame();
      if (!job_.running) return true;
      if (end) return false;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }
  // PLAY with a provider that prepares in the background and blocks until
  // released; the worker is started. False when it never reached the provider.
  bool play_blocking(bool progress) {
    fake_.make_async(false, progress);
    fake_.blocking = true;
    fake_.release = false;
    fake_.inside = false;
    fake_.saw_stop = false;
    hux_view_play_commit(m());
    frame();
    return wait_inside();
  }
  // Waits until the worker is inside the provider; false when it never gets there.
  bool wait_inside() {
    const auto limit = std::chrono::steady_clock::now() + kWaitPatience;
    while (!fake_.inside && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(1ms);
    return fake_.inside;
  }

  FakeProvider fake_;
  TestModel model_;
  PrepJob job_;
  uint8_t close_ = 0;
};

// ---- PLAY on the UI thread

using PlayCommit = PlayFixture;

TEST_F(PlayCommit, PlayIsEnabledExactlyWhenTheContentIsReady) {
  const std::string good = "the right dump";
  write_text(path("good.sfc"), good);
  write_text(path("bad.sfc"), "another dump");
  uint8_t digest[32];
  sha256_digest(good.data(), good.size(), digest);
  config_.expected_sha256 = digest;
  config_.expected_sha256_count = 1;
  struct Case {
    const char* rom;
    bool job;
    bool enabled;
  } cases[] = {
      {nullptr, false, false},      // nothing selected
      {"bad.sfc", false, false},    // the wrong dump
      {"good.sfc", true, false},    // a setup job runs
      {"good.sfc", false, true},
      {"missing.sfc", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rom ? c.rom : "(none)");
    TestModel t = build(c.rom ? path(c.rom).c_str() : nullptr);
    t->mods = &fake_.table;
    t->job_running = c.job;
    fake_.commits.clear();
    EXPECT_EQ(hux_view_play_enabled(t.get()), c.enabled);
    EXPECT_EQ(hux_view_play_enabled(t.get()), hux_model_ready_to_play(t.get()));
    hux_view_play_pressed(t.get());
    EXPECT_EQ(t->launch_result, c.enabled ? kLaunchPlay : kLaunchRunning);
    ASSERT_EQ(fake_.commits.size(), c.enabled ? 1u : 0u);
    if (c.enabled) {
      EXPECT_EQ(fake_.commits[0], path("good.sfc"));
    }
  }
}

TEST_F(PlayCommit, SynchronousCommitEndsInPlayOrInTheProvidersSentence) {
  struct Case {
    const char* what;
    bool has_commit;
    int result;
    const char* error;
    int throws;
    int launch;
    const char* status;
  } cases[] = {
      {"no commit member", false, 0, "", FakeProvider::kNone, kLaunchPlay, ""},
      {"committed", true, 1, "", FakeProvider::kNone, kLaunchPlay, ""},
      {"refused", true, 0, "The ROM does not match the mods' target game.", FakeProvider::kNone, kLaunchRunning,
       "The ROM does not match the mods' target game."},
      {"refused without a sentence", true, 0, "", FakeProvider::kNone, kLaunchRunning, "The mod operation failed."},
      {"threw", true, 1, "", FakeProvider::kStd, kLaunchRunning, "The package index is unreadable."},
      {"threw something else", true, 1, "", FakeProvider::kOther, kLaunchRunning,
       "The mod operation raised an exception."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestModel t = build(path("game.sfc").c_str());
    t->mods = &fake_.table;
    std::snprintf(t->status_line, sizeof t->status_line, "an old sentence");
    fake_.table.provider_commit = c.has_commit ? FakeProvider::commit : nullptr;
    fake_.commit_result = c.result;
    fake_.error = c.error;
    fake_.throws = c.throws;
    testing::internal::CaptureStderr();
    hux_view_play_commit(t.get());
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(t->launch_result, c.launch);
    EXPECT_STREQ(t->status_line, c.status);
    if (c.launch == kLaunchPlay) {
      EXPECT_EQ(t->page, kPageDashboard);
      EXPECT_EQ(log, "");
    } else {
      EXPECT_EQ(t->page, kPageMods) << "the Mods page opens so the player can fix the selection";
      EXPECT_EQ(log, std::string("launcher: ") + c.status + "\n");
    }
    EXPECT_FALSE(job_.running) << "a synchronous provider never starts a worker";
  }
  fake_.throws = FakeProvider::kNone;
  // Without a provider at all PLAY goes ahead.
  TestModel bare = build(path("game.sfc").c_str());
  hux_view_play_commit(bare.get());
  EXPECT_EQ(bare->launch_result, kLaunchPlay);
}

TEST_F(PlayCommit, AFailedCommitKeepsTheLauncherOpenWithItsSentence) {
  fake_.commit_result = 0;
  fake_.error = "Feature \"hd-pack\" needs a newer game build.";
  hux_view_play_commit(m());
  EXPECT_FALSE(frame()) << "nothing ends the loop";
  EXPECT_EQ(m()->launch_result, kLaunchRunning);
  EXPECT_STREQ(m()->status_line, fake_.error.c_str());
  // PLAY stays available: fixed, the next press plays.
  fake_.commit_result = 1;
  EXPECT_TRUE(hux_view_play_enabled(m()));
  hux_view_play_pressed(m());
  EXPECT_EQ(m()->launch_result, kLaunchPlay);
  EXPECT_STREQ(m()->status_line, "");
  EXPECT_TRUE(frame());
}

TEST_F(PlayCommit, ClosingOverAPausedGameResumesOnlyAfterTheCommitOrASecondClose) {
  m()->over_paused_game = 1;
  fake_.commit_result = 0;
  fake_.error = "The music pack's folder is missing.";
  close_ = 1;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(frame()) << "the window stays open so the player can read why";
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "launcher: The music pack's folder is missing.\n");
  EXPECT_EQ(close_, 0);
  EXPECT_EQ(m()->launch_result, kLaunchRunning);
  EXPECT_EQ(m()->page, kPageMods);
  EXPECT_STREQ(m()->status_line, "The music pack's folder is missing.");
  EXPECT_FALSE(frame());
  // The player read it and closes again: the game resumes.
  close_ = 1;
  testing::internal::CaptureStderr();
  EXPECT_TRUE(frame());
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(m()->launch_result, kLaunchPlay);
  EXPECT_EQ(fake_.commits.size(), 2u);

  // A commit that succeeds resumes at the first close.
  TestModel t = build(path("game.sfc").c_str());
  t->mods = &fake_.table;
  t->over_paused_game = 1;
  PrepJob other;
  fake_.commit_result = 1;
  uint8_t close = 1;
  EXPECT_TRUE(hux_prep_job_collect(&other, t.get(), &close));
  EXPECT_EQ(t->launch_result, kLaunchPlay);

  // The stand-alone launcher just closes (the frame loop makes that a quit).
  TestModel alone = build(path("game.sfc").c_str());
  alone->mods = &fake_.table;
  close = 1;
  const size_t commits = fake_.commits.size();
  EXPECT_TRUE(hux_prep_job_collect(&other, alone.get(), &close));
  EXPECT_EQ(alone->launch_result, kLaunchRunning);
  EXPECT_EQ(fake_.commits.size(), commits);
}

// The footer's main button over a paused game and without one, and what
// pressing it commits. Over the paused game only another ROM the game plays
// is a RESTART; a file the game refuses, a copy of the paused ROM (other
// path, same bytes) or no file at all leave RESUME, which goes back to the
// paused game as closing the window does: the plan for its ROM, and
// `resumes_paused_game` (its ROM handed back, rom.cfg untouched).
TEST_F(PlayCommit, TheMainButtonResumesThePausedGameUnlessAnotherPlayableRomIsChosen) {
  write_text(path("game.sfc"), std::string(65536, '\0'));
  write_text(path("copy.sfc"), std::string(65536, '\0'));
  write_text(path("other.sfc"), std::string(65536, '\1'));
  write_text(path("empty.sfc"), "");
  write_text(path("demo.zip"), std::string("PK\x03\x04", 4) + std::string(60, '\0'));
  struct Case {
    const char* name;
    bool paused;         // over a paused game of game.sfc
    const char* chosen;  // null: nothing chosen
    const char* label;
    bool enabled;
    const char* tip;        // part of the hover text; null: none
    const char* committed;  // the file the plan is committed for; null: nothing happens
    bool resumes_as_is;
  } cases[] = {
      {"the paused ROM", true, "game.sfc", "RESUME", true, nullptr, "game.sfc", false},
      {"an empty file", true, "empty.sfc", "RESUME", true, "cannot play the chosen file", "game.sfc", true},
      {"a zip", true, "demo.zip", "RESUME", true, "cannot play the chosen file", "game.sfc", true},
      {"a byte-identical copy", true, "copy.sfc", "RESUME", true, "a copy of the paused game's ROM: the game resumes",
       "game.sfc", true},
      {"another playable ROM", true, "other.sfc", "RESTART", true, "restarts on the chosen ROM", "other.sfc", false},
      {"nothing chosen", true, nullptr, "RESUME", true, nullptr, "game.sfc", true},
      {"no game: a ROM", false, "other.sfc", "PLAY", true, nullptr, "other.sfc", false},
      {"no game: an empty file", false, "empty.sfc", "PLAY", false, nullptr, nullptr, false},
      {"no game: a copy", false, "copy.sfc", "PLAY", true, nullptr, "copy.sfc", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    config_.over_paused_game = c.paused;
    TestModel t = build(path("game.sfc").c_str());
    t->mods = &fake_.table;
    testing::internal::CaptureStderr();
    hux_model_select_content(t.get(), c.chosen ? path(c.chosen).c_str() : nullptr);
    testing::internal::GetCapturedStderr();
    EXPECT_STREQ(hux_view_play_label(t.get()), c.label);
    EXPECT_EQ(hux_view_play_enabled(t.get()), c.enabled);
    EXPECT_EQ(hux_view_play_resumes_as_is(t.get()), c.resumes_as_is);
    const char* tip = hux_view_play_tip(t.get());
    if (c.tip) {
      EXPECT_NE(std::string(tip ? tip : "").find(c.tip), std::string::npos) << (tip ? tip : "(none)");
    } else {
      EXPECT_EQ(tip, nullptr) << tip;
    }
    fake_.commits.clear();
    testing::internal::CaptureStderr();
    hux_view_play_pressed(t.get());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(t->launch_result, c.committed ? kLaunchPlay : kLaunchRunning);
    EXPECT_EQ(fake_.commits, c.committed ? std::vector<std::string>{path(c.committed)} : std::vector<std::string>{});
    EXPECT_EQ(t->resumes_paused_game, c.resumes_as_is);
  }
}

// While a setup job runs, the main button over a paused game still says
// what it would do, greyed: RESUME over a file the game refuses, RESTART
// over another playable ROM. A press does nothing until the job ends.
TEST_F(PlayCommit, ARunningSetupJobGreysTheMainButtonWithoutChangingIt) {
  write_text(path("game.sfc"), std::string(65536, '\0'));
  write_text(path("other.sfc"), std::string(65536, '\1'));
  write_text(path("demo.zip"), std::string("PK\x03\x04", 4) + std::string(60, '\0'));
  const struct {
    const char* chosen;
    const char* label;
  } cases[] = {{"demo.zip", "RESUME"}, {"game.sfc", "RESUME"}, {"other.sfc", "RESTART"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chosen);
    config_.over_paused_game = 1;
    TestModel t = build(path("game.sfc").c_str());
    t->mods = &fake_.table;
    testing::internal::CaptureStderr();
    hux_model_select_content(t.get(), path(c.chosen).c_str());
    testing::internal::GetCapturedStderr();
    t->job_running = 1;
    EXPECT_STREQ(hux_view_play_label(t.get()), c.label);
    EXPECT_FALSE(hux_view_play_enabled(t.get()));
    fake_.commits.clear();
    hux_view_play_pressed(t.get());
    EXPECT_EQ(t->launch_result, kLaunchRunning);
    EXPECT_TRUE(fake_.commits.empty());
    t->job_running = 0;
    EXPECT_STREQ(hux_view_play_label(t.get()), c.label) << "the same once the job ended";
    EXPECT_TRUE(hux_view_play_enabled(t.get()));
  }
}

// Over a paused game a close goes back to that game whatever the pages
// chose: the plan is committed for the ROM it plays, and run_window hands
// that ROM back.
TEST_F(PlayCommit, ClosingOverAPausedGameGoesBackToItsRomWhateverIsChosen) {
  write_text(path("empty.sfc"), "");
  write_text(path("other.sfc"), "another readable ROM");
  config_.over_paused_game = 1;
  for (const char* chosen : {"empty.sfc", "other.sfc"}) {
    SCOPED_TRACE(chosen);
    TestModel t = build(path("game.sfc").c_str());
    t->mods = &fake_.table;
    hux_model_select_content(t.get(), path(chosen).c_str());
    fake_.commits.clear();
    PrepJob job;
    uint8_t close = 1;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(hux_prep_job_collect(&job, t.get(), &close));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(t->launch_result, kLaunchPlay);
    EXPECT_EQ(t->resumes_paused_game, 1);
    EXPECT_EQ(fake_.commits, std::vector<std::string>{path("game.sfc")});
  }
}

TEST_F(PlayCommit, WithoutAFrameLoopTheCommitIsDirect) {
  active_prep_job = nullptr;
  fake_.commit_result = 0;
  fake_.error = "Two enabled features replace the same file.";
  testing::internal::CaptureStderr();
  hux_view_play_commit(m());
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(m()->launch_result, kLaunchRunning);
  EXPECT_STREQ(m()->status_line, "Two enabled features replace the same file.");
  EXPECT_EQ(m()->page, kPageDashboard);
  fake_.commit_result = 1;
  hux_view_play_commit(m());
  EXPECT_EQ(m()->launch_result, kLaunchPlay);
  EXPECT_TRUE(hux_view_commit_direct(nullptr));
}

// ---- The background job

using PrepJobRun = PlayFixture;

TEST_F(PrepJobRun, ProgressReachesTheWindowAndSuccessStartsTheGame) {
  fake_.make_async(false, true);
  fake_.blocking = true;
  hux_view_play_commit(m());
  EXPECT_TRUE(job_.running);
  EXPECT_TRUE(job_.start_requested);
  EXPECT_EQ(m()->launch_result, kLaunchRunning);
  EXPECT_FALSE(frame());
  ASSERT_TRUE(wait_inside());
  {
    std::lock_guard<std::mutex> hold(job_.mutex);
    EXPECT_EQ(job_.progress, 0.25f);
    EXPECT_STREQ(job_.progress_text, "Unpacking textures");
  }
  // PLAY again while it runs: ignored.
  hux_view_play_commit(m());
  EXPECT_FALSE(frame());
  EXPECT_EQ(fake_.commit_count(), 1u);
  fake_.release = true;
  ASSERT_TRUE(run_until_idle());
  EXPECT_EQ(m()->launch_result, kLaunchPlay);
  EXPECT_STREQ(m()->status_line, "");
  EXPECT_EQ(fake_.commits[0], path("game.sfc"));
  EXPECT_TRUE(frame());
}

TEST_F(PrepJobRun, CancelStopsTheProviderAndSaysSo) {
  ASSERT_TRUE(play_blocking(true));
  job_.cancel.store(true);  // the window's Cancel button
  ASSERT_TRUE(run_until_idle());
  EXPECT_TRUE(fake_.saw_stop);
  EXPECT_EQ(m()->launch_result, kLaunchRunning);
  EXPECT_STREQ(m()->status_line, "Preparation canceled.");
  EXPECT_EQ(m()->page, kPageMods);
  EXPECT_FALSE(frame());
}

TEST_F(PrepJobRun, FailuresOnTheWorkerBecomeOneSentence) {
  struct Case {
    bool progress;
    int result;
    const char* error;
    int throws;
    const char* status;
  } cases[] = {
      {true, 0, "Not enough disk space for the texture cache.", FakeProvider::kNone,
       "Not enough disk space for the texture cache."},
      {false, 0, "", FakeProvider::kNone, "The mod operation failed."},
      {true, 1, "", FakeProvider::kStd, "The package index is unreadable."},
      {false, 1, "", FakeProvider::kOther, "The mod operation raised an exception."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    fake_.make_async(false, c.progress);
    fake_.commit_result = c.result;
    fake_.error = c.error;
    fake_.throws = c.throws;
    m()->page = kPageDashboard;
    testing::internal::CaptureStderr();
    hux_view_play_commit(m());
    ASSERT_TRUE(run_until_idle());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string("launcher: ") + c.status + "\n");
    EXPECT_EQ(m()->launch_result, kLaunchRunning);
    EXPECT_STREQ(m()->status_line, c.status);
    EXPECT_EQ(m()->page, kPageMods);
  }
}

TEST_F(PrepJobRun, ACloseWaitsForTheJobAndCancelsOnlyAProgressAwareOne) {
  for (bool progress : {false, true}) {
    SCOPED_TRACE(progress ? "progress-aware" : "commit only");
    TestModel t = build(path("game.sfc").c_str());
    t->mods = &fake_.table;
    model_ = std::move(t);
    close_ = 0;
    job_.close_after_job = 0;
    ASSERT_TRUE(play_blocking(progress));
    close_ = 1;  // the window's close button
    EXPECT_FALSE(frame()) << "the loop goes on while the worker runs";
    EXPECT_TRUE(job_.close_after_job);
    EXPECT_EQ(job_.cancel.load(), progress);
    if (!progress) {
      std::this_thread::sleep_for(20ms);
      EXPECT_FALSE(frame());
      EXPECT_TRUE(job_.running) << "a job that cannot be stopped is waited for";
      fake_.release = true;
    }
    const auto limit = std::chrono::steady_clock::now() + kWaitPatience;
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() < limit) ended = frame();
    EXPECT_TRUE(ended);
    EXPECT_FALSE(job_.running);
    EXPECT_EQ(close_, 1);
    EXPECT_EQ(m()->launch_result, kLaunchRunning) << "a close never starts the game";
    EXPECT_EQ(fake_.saw_stop.load(), progress);
  }
}

TEST_F(PrepJobRun, ProgressOutsideZeroToOneIsUnknown) {
  const struct {
    float in, out;
  } cases[] = {{0.0f, 0.0f}, {1.0f, 1.0f}, {0.4f, 0.4f}, {1.5f, -1.0f}, {-0.1f, -1.0f}, {NAN, -1.0f}};
  for (const auto& c : cases) {
    EXPECT_EQ(hux_prep_job_progress(&job_, c.in, nullptr), 1);
    EXPECT_EQ(job_.progress, c.out) << c.in;
    EXPECT_STREQ(job_.progress_text, "");
  }
  job_.cancel.store(true);
  EXPECT_EQ(hux_prep_job_progress(&job_, 0.5f, "late"), 0);
  EXPECT_EQ(job_.progress, -1.0f) << "a canceled job takes no more progress";
}

TEST_F(PrepJobRun, AutoPrepareAsksAheadOfPlayOncePerRomAndPlan) {
  fake_.make_async(true, true);
  fake_.query_answer = 0;  // needs preparing
  EXPECT_FALSE(frame(true));
  EXPECT_EQ(fake_.queries, 1);
  EXPECT_TRUE(job_.running);
  EXPECT_FALSE(job_.launch_after);
  ASSERT_TRUE(run_until_idle());
  EXPECT_EQ(m()->launch_result, kLaunchRunning) << "auto-prepare never starts the game";

  // Same ROM and plan: not asked again.
  fake_.query_answer = 1;
  frame(true);
  frame(true);
  EXPECT_EQ(fake_.queries, 1);
  // The plan changed: asked again, and it is ready.
  fake_.plan = reinterpret_cast<void*>(2);
  frame(true);
  EXPECT_EQ(fake_.queries, 2);
  EXPECT_FALSE(job_.running);

  // PLAY asks once more; ready, so it plays at once.
  hux_view_play_commit(m());
  EXPECT_EQ(fake_.queries, 3);
  EXPECT_EQ(m()->launch_result, kLaunchPlay);
}

TEST_F(PrepJobRun, AFailedAutoPrepareIsNotRepeatedForTheSameRom) {
  fake_.make_async(true, true);
  fake_.query_answer = 7;  // the provider's error
  fake_.error = "The mods' state file is locked.";
  testing::internal::CaptureStderr();
  frame(true);
  EXPECT_STREQ(m()->status_line, "The mods' state file is locked.");
  EXPECT_EQ(m()->page, kPageMods);
  frame(true);
  frame(true);
  EXPECT_EQ(fake_.queries, 1);

  // A plan handle that cannot be had: recorded as failed, not asked again.
  fake_.plan = reinterpret_cast<void*>(3);
  fake_.throws = FakeProvider::kOther;
  frame(true);
  EXPECT_STREQ(m()->status_line, "The mod preparation callback raised an exception.");
  const int begins = fake_.begins;
  frame(true);
  EXPECT_EQ(fake_.begins, begins);

  // Another ROM asks again.
  fake_.throws = FakeProvider::kNone;
  fake_.query_answer = 1;
  write_text(path("other.sfc"), "another ROM");
  hux_model_select_content(m(), path("other.sfc").c_str());
  frame(true);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(fake_.queries, 2);
  EXPECT_STREQ(m()->status_line, "");
}

TEST_F(PrepJobRun, TeardownStopsAndJoinsARunningJob) {
  ASSERT_TRUE(play_blocking(true));
  hux_prep_job_teardown(&job_);  // the loop ends under it
  EXPECT_TRUE(fake_.saw_stop);
  EXPECT_FALSE(job_.thread.joinable());
}

}  // namespace

}  // namespace play_commit_test
