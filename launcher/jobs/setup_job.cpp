#include "launcher/jobs/setup_job.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>

#include "base/host_log.h"
#include "launcher/consoles/bios.h"
#include "launcher/content/content_selection.h"
#include "launcher/consoles/discs.h"
#include "launcher/jobs/mod_calls.h"
#include "launcher/content/selection_files.h"

namespace {

constexpr size_t kResultSize = 512;
constexpr size_t kErrorSize = kModelErrorSize;

// Constant-initialised, so the first starter cannot race a lazy creation.
std::mutex g_lock;
// Guarded by g_lock.
SetupJob g_job;
bool g_worker_alive;      // a worker thread runs: from its start to its final report
std::thread* g_thread;    // the last worker's thread until it is joined
uint32_t g_run_counter;   // the last launcher run number handed out
bool g_exit_join_armed;   // the process joins a running worker before it ends

template <size_t N>
void copy_text(char (&dst)[N], const char* src) {
  std::snprintf(dst, N, "%s", src ? src : "");
}

bool has_text(const char* s) { return s && *s; }

const char* text_or(const char* text, const char* fallback) { return has_text(text) ? text : fallback; }

// Which launcher run a model belongs to; handed out on its first job. A model
// built afresh (hux_model_init zero-fills it) has none, so it can never
// collect a job of an earlier run, even at the same address.
uint32_t run_of(LauncherModel* m) {
  if (!m->job_run) {
    std::lock_guard<std::mutex> hold(g_lock);
    if (++g_run_counter == 0) ++g_run_counter;
    m->job_run = g_run_counter;
  }
  return m->job_run;
}

// Under g_lock.
bool owns_job(const LauncherModel* m) { return m->job_run && g_job.owner == m && g_job.owner_run == m->job_run; }

// Under g_lock: the finished worker's thread, for the caller to join.
std::thread* take_finished_thread(void) {
  if (g_worker_alive) return nullptr;
  std::thread* t = g_thread;
  g_thread = nullptr;
  return t;
}

void join_and_free(std::thread* t) {
  if (!t) return;
  if (t->joinable()) {
    if (t->get_id() == std::this_thread::get_id()) t->detach();  // exit() called from inside a hook
    else t->join();
  }
  delete t;
}

// An orderly end of the process never cuts a hook off halfway through its
// files: it waits for a worker that still runs, after asking it to stop
// (the programs a generate or rebuild runs end with the launcher).
void join_worker_at_exit(void) {
  std::thread* t;
  bool alive;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    t = g_thread;
    g_thread = nullptr;
    alive = g_worker_alive;
    if (alive) g_job.stop_requested = 1;
  }
  if (t && alive) host_say(stderr, "[launcher] waiting for the setup job to finish before exiting\n");
  join_and_free(t);
}

// A BIOS switch in progress is undone: the previous BIOS comes back.
void roll_back_bios_switch(LauncherModel* m) {
  if (m->has_previous_bios) hux_model_restore_previous_bios(m);
}

// A BIOS switch in progress is adopted: the previous BIOS is forgotten.
void confirm_bios_switch(LauncherModel* m) {
  if (!m->has_previous_bios) return;
  m->has_previous_bios = 0;
  m->previous_bios[0] = '\0';
  hux_model_save_selections(m);
}

bool has_prepare_hook(const LauncherModel* m) { return m->prepare_progress_fn || m->prepare_fn; }

// Under g_lock: a prepare job's success that no poll took and none will (a
// new job takes the record, or the launcher ends): its hook to let go of
// what it kept for the rebuild, for the caller to call once the lock is
// released; the job counts as collected.
void (*take_abandoned_prepare(void))(void) {
  if (g_worker_alive || !g_job.done || !g_job.owner || g_job.kind != kJobPrepare || !g_job.ok) return nullptr;
  g_job.owner = nullptr;
  g_job.owner_run = 0;
  return g_job.rebuild_abandoned_fn;
}

void call_if_set(void (*fn)(void)) {
  if (fn) fn();
}

// Whether a job of this kind builds in the project (nothing can while its
// folder's name stands in the way).
bool job_builds(int kind) {
  return kind == kJobPrepare || kind == kJobRebuild || kind == kJobFmvOptimize || kind == kJobFmvTiming ||
         kind == kJobBiosPrepare;
}

// Claims the record for `req` and shows the job on the model; then starts
// the worker unless the start is left to the next frame. `title` null keeps
// the model's job title. False when the job did not start (one that would
// build where nothing can is refused with the reason).
bool start_job(LauncherModel* m, SetupJob& req, const char* title, const char* status, bool deferred) {
  if (has_text(m->setup_blocked_text) && job_builds(req.kind)) {
    copy_text(m->job_error, m->setup_blocked_text);
    return false;
  }
  req.owner = m;
  req.owner_run = run_of(m);
  req.progress = -1;
  req.deferred_start = deferred;
  if (req.kind == kJobPrepare) req.rebuild_abandoned_fn = m->rebuild_abandoned_fn;
  std::thread* finished = nullptr;
  void (*abandoned)(void) = nullptr;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_worker_alive) {
      // Only a worker of an earlier launcher window can still run here: this
      // model's own job would have job_running set.
      copy_text(m->job_error, "A setup job from an earlier launcher window is still finishing; try again in a moment.");
      return false;
    }
    finished = take_finished_thread();
    abandoned = take_abandoned_prepare();
    g_job = req;
  }
  join_and_free(finished);
  call_if_set(abandoned);
  m->job_running = 1;
  m->job_spinner = 0;
  m->job_progress = -1;
  m->job_error[0] = '\0';
  if (title) copy_text(m->job_title, title);
  copy_text(m->job_status, status);
  return deferred || hux_job_start_thread(m) != 0;
}

const char* missing_hook_error(int kind) {
  switch (kind) {
    case kJobPrepare: return "No prepare callback.";
    case kJobRebuild: return "No rebuild callback.";
    case kJobToolchain: return "No toolchain ensure callback.";
    case kJobFmvOptimize: return "No PGO optimize callback.";
    case kJobFmvTiming: return "No FMV timing optimize callback.";
    case kJobBiosPrepare: return "No BIOS prepare callback.";
    default: return "";
  }
}

// Step 5 of a finished job: the first-run setup page comes back when the job
// came from it or this build cannot play without it.
void reopen_setup_page(LauncherModel* m) {
  if (m->setup_job_from_setup_page || m->setup_build) {
    m->setup_active = 1;
    m->toolchain_step_done = 1;
  }
  m->setup_job_from_setup_page = 0;
}

void finish_content_import(LauncherModel* m, bool ok, const char* error) {
  m->job_title[0] = m->job_status[0] = '\0';
  copy_text(m->status_line, ok ? "Content imported. Changes apply on PLAY."
                               : text_or(error, "Content import failed; previous selection retained."));
}

// "<what> — continue with ..." naming what the next step asks for: the BIOS
// and the disc where the console uses both, else the game file.
void tools_ready_status(LauncherModel* m, const char* what) {
  const char* noun = has_text(m->media_noun) ? m->media_noun : "ROM";
  char text[kModelStatusSize];
  if (m->bios_used && m->profile && m->profile->media_kind == 1)
    std::snprintf(text, sizeof text, "%s \u2014 continue with BIOS and disc.", what);
  else if (m->bios_used)
    std::snprintf(text, sizeof text, "%s \u2014 continue with BIOS and %s.", what, noun);
  else
    std::snprintf(text, sizeof text, "%s \u2014 continue with your %s.", what, noun);
  copy_text(m->job_status, text);
}

void finish_toolchain(LauncherModel* m, bool ok, const char* error) {
  m->job_title[0] = '\0';
  if (!ok) {
    m->job_status[0] = '\0';
    copy_text(m->job_error, text_or(error, "Toolchain install failed."));
    return;
  }
  m->toolchain_ok = 1;
  m->toolchain_update_available = 0;
  m->toolchain_kept = 0;
  m->toolchain_step_done = 1;
  m->job_error[0] = '\0';
  tools_ready_status(m, "Build tools ready");
}

void finish_bios_prepare(LauncherModel* m, bool ok, const char* error) {
  m->job_title[0] = '\0';
  if (!ok) {
    roll_back_bios_switch(m);
    m->job_status[0] = '\0';
    copy_text(m->job_error, text_or(error, "BIOS prepare failed."));
    return;
  }
  confirm_bios_switch(m);
  hux_model_verify_bios(m);
  m->job_error[0] = '\0';
  copy_text(m->job_status, text_or(m->bios_ready_text, "BIOS ready."));
}

// True when the setup page's step 5 follows (after a failure).
bool finish_prepare(LauncherModel* m, bool ok, const char* result, const char* error) {
  // A hook that reports success without naming the prepared file has not
  // prepared anything the launcher could play.
  if (!ok || !has_text(result)) {
    if (ok) call_if_set(m->rebuild_abandoned_fn);
    roll_back_bios_switch(m);
    m->job_status[0] = '\0';
    copy_text(m->job_error, text_or(error, "Disc prepare failed."));
    return true;
  }
  hux_model_select_content(m, result);
  m->job_error[0] = '\0';
  if (!m->rebuild_offered || !m->rebuild_fn) {
    call_if_set(m->rebuild_abandoned_fn);
    confirm_bios_switch(m);
    m->setup_job_from_setup_page = 0;
    m->rebuild_requested = 1;
    copy_text(m->job_status, text_or(m->setup_building_text, "Disc ready."));
    return false;
  }
  copy_text(m->job_status, text_or(m->setup_building_text, "Sources ready \u2014 starting build\u2026"));
  hux_job_start_rebuild(m);  // the rebuild keeps setup_job_from_setup_page
  if (!m->job_running) call_if_set(m->rebuild_abandoned_fn);  // it did not start
  return false;
}

// True when the setup page's step 5 follows (after a failure).
bool finish_build(LauncherModel* m, int kind, bool ok, const char* result, const char* error) {
  const int k = kind == kJobRebuild ? 0 : kind == kJobFmvOptimize ? 1 : 2;
  static const char* const kDone[3] = {"Build complete.", "FMV optimize complete.", "FMV timing applied."};
  static const char* const kRestarting[3] = {"Build complete \u2014 restarting\u2026",
                                             "FMV optimize complete \u2014 restarting\u2026",
                                             "FMV timing applied \u2014 restarting\u2026"};
  static const char* const kFailed[3] = {"Rebuild failed.", "FMV optimize failed.", "FMV timing apply failed."};
  if (!ok || !has_text(result)) {
    roll_back_bios_switch(m);
    m->job_status[0] = '\0';
    copy_text(m->job_error, text_or(error, kFailed[k]));
    return true;
  }
  copy_text(m->rebuild_script_path, result);
  confirm_bios_switch(m);
  m->setup_job_from_setup_page = 0;
  hux_model_save_selections(m);
  m->rebuild_requested = 1;
  const char* host_text[3] = {m->rebuild_exiting_text, m->fmv_optimize_done_text, m->fmv_timing_done_text};
  copy_text(m->job_status, text_or(host_text[k], kDone[k]));
  m->job_error[0] = '\0';
  if (m->rebuild_exits) {
    copy_text(m->job_status, kRestarting[k]);
    m->launch_result = kLaunchRebuild;
  }
  return false;
}

// The shared gate of "Generate" and "Continue to launcher".
bool setup_gate(const LauncherModel* m) {
  if (m->job_running || !m->content_selected || !m->content_path[0]) return false;
  if (m->bios_used && !m->bios_ok) return false;
  if (m->disc_count >= 2 && hux_model_located_disc_count(m) < m->disc_count) return false;
  if (m->setup_build && !m->rebuild_requested) return false;
  if (m->profile && m->profile->media_kind == 1) {
    if (m->disc_state == 0 || m->disc_state == 3) return false;
    if (m->netplay_available && !m->disc_netplay_ok) return false;
  }
  return true;
}

}  // namespace

// ---- Worker ------------------------------------------------------------------------------

void hux_job_progress(void* job, float fraction, const char* text) {
  auto* j = static_cast<SetupJob*>(job);
  if (!j) return;
  std::lock_guard<std::mutex> hold(g_lock);
  j->progress = fraction;
  if (has_text(text)) copy_text(j->progress_text, text);
  j->progress_dirty = 1;
}

void hux_job_worker(SetupJob* job) {
  if (!job) return;
  SetupJob req;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    req = *job;
  }
  // The hooks write into buffers of this thread; the record takes the
  // answer under the lock, so the UI thread never reads a half-written text.
  char result[kResultSize] = "";
  char error[kErrorSize] = "";
  int ok = 0;
  const char* missing = nullptr;
  switch (req.kind) {
    case kJobPrepare:
      if (req.job_fn) ok = req.job_fn(req.input, result, sizeof result, error, sizeof error, hux_job_progress, job);
      else if (req.prepare_fn) ok = req.prepare_fn(req.input, result, sizeof result, error, sizeof error);
      else missing = missing_hook_error(req.kind);
      break;
    case kJobRebuild:
    case kJobFmvOptimize:
    case kJobFmvTiming:
      if (req.job_fn) ok = req.job_fn(req.input, result, sizeof result, error, sizeof error, hux_job_progress, job);
      else missing = missing_hook_error(req.kind);
      break;
    case kJobToolchain:
      if (req.toolchain_fn)
        ok = req.toolchain_fn(req.mode, req.zip_path[0] ? req.zip_path : nullptr, error, sizeof error,
                              hux_job_progress, job);
      else missing = missing_hook_error(req.kind);
      break;
    case kJobBiosPrepare:
      if (req.bios_fn) ok = req.bios_fn(req.input, error, sizeof error, hux_job_progress, job);
      else missing = missing_hook_error(req.kind);
      break;
    case kJobContentImport:
      ok = hux_mods_import_content(req.provider, req.id_a, req.id_b, req.id_c, req.resource_path, req.input,
                                   hux_job_progress, job, error, sizeof error);
      break;
    default: break;
  }
  result[sizeof result - 1] = error[sizeof error - 1] = '\0';
  ok = ok != 0;
  if (missing) copy_text(error, missing);
  if (ok && (req.kind == kJobToolchain || req.kind == kJobBiosPrepare)) copy_text(result, "ok");

  std::lock_guard<std::mutex> hold(g_lock);
  std::memcpy(job->result, result, sizeof result);
  std::memcpy(job->error, error, sizeof error);
  job->ok = ok;
  job->done = 1;
  g_worker_alive = false;
}

int hux_job_start_thread(LauncherModel* m) {
  if (!m) return 0;
  std::thread* finished = nullptr;
  bool started = false;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    if (owns_job(m) && !g_worker_alive && !g_job.done) {
      finished = take_finished_thread();
      g_job.deferred_start = 0;
      try {
        g_thread = new std::thread(hux_job_worker, &g_job);
        g_worker_alive = true;
        started = true;
      } catch (const std::exception&) {
        g_job.owner = nullptr;
        g_job.owner_run = 0;
      }
      if (started && !g_exit_join_armed) g_exit_join_armed = std::atexit(join_worker_at_exit) == 0;
    }
  }
  join_and_free(finished);
  if (started) return 1;
  m->job_running = 0;
  copy_text(m->job_error, "Failed to start prepare thread.");
  m->job_status[0] = '\0';
  return 0;
}

void hux_job_retry_start(LauncherModel* m) {
  if (!m || !m->job_running) return;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    if (!owns_job(m) || !g_job.deferred_start) return;
  }
  // The status line takes the error's first sentence (it is one here).
  if (!hux_job_start_thread(m))
    std::snprintf(m->status_line, sizeof m->status_line, "%.*s", int(sizeof m->status_line - 1), m->job_error);
}

void hux_job_poll(LauncherModel* m) {
  if (!m || !m->job_running) return;
  m->job_spinner += 0.02f;
  if (m->job_spinner > 1.0f) m->job_spinner = 0;

  char result[kResultSize], error[kErrorSize];
  int kind, ok;
  std::thread* finished;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    const bool mine = owns_job(m);
    if (mine && g_job.progress_dirty) {
      if (g_job.progress >= 0) m->job_progress = g_job.progress > 1 ? 1.0f : g_job.progress;
      if (g_job.progress_text[0]) copy_text(m->job_status, g_job.progress_text);
      g_job.progress_dirty = 0;
    }
    if (!mine || !g_job.done) return;
    std::memcpy(result, g_job.result, sizeof result);
    std::memcpy(error, g_job.error, sizeof error);
    kind = g_job.kind;
    ok = g_job.ok;
    g_job.owner = nullptr;
    g_job.owner_run = 0;
    finished = take_finished_thread();
  }
  join_and_free(finished);
  m->job_running = 0;
  m->job_progress = -1;

  switch (kind) {
    case kJobContentImport: finish_content_import(m, ok, error); return;
    case kJobToolchain: finish_toolchain(m, ok, error); return;
    case kJobBiosPrepare: finish_bios_prepare(m, ok, error); break;
    case kJobPrepare:
      if (!finish_prepare(m, ok, result, error)) return;
      break;
    default:
      if (!finish_build(m, kind, ok, result, error)) return;
      break;
  }
  reopen_setup_page(m);
}

bool hux_job_stop_requested(void* job) {
  if (!job) return false;
  std::lock_guard<std::mutex> hold(g_lock);
  return static_cast<const SetupJob*>(job)->stop_requested != 0;
}

bool hux_job_finish_for_exit(LauncherModel* m, int timeout_ms) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
  std::thread* finished = nullptr;
  void (*abandoned)(void) = nullptr;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_worker_alive) g_job.stop_requested = 1;
  }
  for (;;) {
    {
      std::lock_guard<std::mutex> hold(g_lock);
      if (m && owns_job(m) && g_job.deferred_start && !g_worker_alive) {
        g_job.owner = nullptr;  // never started: nothing to wait for
        g_job.owner_run = 0;
        g_job.deferred_start = 0;
      }
      if (!g_worker_alive) {
        finished = take_finished_thread();
        abandoned = take_abandoned_prepare();
        break;
      }
    }
    if (Clock::now() >= deadline) {
      host_say(stderr, "[launcher] a setup job is still running; it finishes in the background\n");
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  join_and_free(finished);
  call_if_set(abandoned);  // the launcher ends: no poll takes it now
  return true;
}

bool hux_job_worker_busy(void) {
  std::lock_guard<std::mutex> hold(g_lock);
  return g_worker_alive;
}

// ---- Starters ----------------------------------------------------------------------------

void hux_job_start_rebuild(LauncherModel* m) {
  if (!m || m->job_running) return;
  SetupJob req{};
  req.kind = kJobRebuild;
  req.job_fn = m->rebuild_fn;
  copy_text(req.input, m->content_path);
  start_job(m, req, nullptr, text_or(m->rebuild_scheduling_text, "Building game\u2026"), false);
}

void hux_model_prepare_disc(LauncherModel* m, const char* path) {
  if (!m || m->job_running || !has_prepare_hook(m) || !has_text(path)) return;
  if (std::strcmp(path, m->content_path) != 0) hux_model_select_content(m, path);
  hux_model_save_selections(m);
  SetupJob req{};
  req.kind = kJobPrepare;
  req.job_fn = m->prepare_progress_fn;
  req.prepare_fn = m->prepare_fn;
  copy_text(req.input, path);
  start_job(m, req, "", text_or(m->setup_generating_text, "Preparing disc image\u2026"), false);
}

namespace {

void start_fmv_job(LauncherModel* m, int kind) {
  const bool optimize = kind == kJobFmvOptimize;
  HuxJobFn fn = optimize ? m->pgo_optimize_fn : m->fmv_timing_fn;
  if (m->job_running || !fn) return;
  (optimize ? m->fmv_optimize_popup : m->fmv_timing_popup) = 0;
  if (!m->content_path[0]) {
    copy_text(m->job_error, optimize ? "Select a disc image before optimizing FMV."
                                     : "Select a disc image before applying FMV timing.");
    return;
  }
  SetupJob req{};
  req.kind = kind;
  req.job_fn = fn;
  copy_text(req.input, m->content_path);
  if (optimize)
    start_job(m, req, "Optimize FMV Playback",
              text_or(m->fmv_optimize_status_text, "Optimizing FMV (instrument \u2192 train \u2192 rebuild)\u2026"),
              false);
  else
    start_job(m, req, "Apply FMV Timing Opt",
              text_or(m->fmv_timing_status_text, "Regenerating sources and rebuilding\u2026"), false);
}

bool id_fits(const char* id) { return id && std::strlen(id) < sizeof SetupJob{}.id_a; }

}  // namespace

void hux_job_start_fmv_optimize(LauncherModel* m) {
  if (m) start_fmv_job(m, kJobFmvOptimize);
}

void hux_job_start_fmv_timing(LauncherModel* m) {
  if (m) start_fmv_job(m, kJobFmvTiming);
}

void hux_job_start_content_import(LauncherModel* m, const char* id_a, const char* id_b, const char* id_c,
                                  const char* resource_path) {
  if (!m || m->job_running || !hux_mods_import_available(m->mods)) return;
  const char* input = m->patched_rom_path[0] ? m->patched_rom_path : m->content_path;
  if (!input[0]) {
    copy_text(m->status_line, "Select your game image before importing content.");
    return;
  }
  SetupJob req{};
  if (!id_fits(id_a) || !id_fits(id_b) || !id_fits(id_c) || !has_text(resource_path) ||
      std::strlen(resource_path) >= sizeof req.resource_path || std::strlen(input) >= sizeof req.input) {
    copy_text(m->status_line, "The selected resource path is too long or invalid.");
    return;
  }
  req.kind = kJobContentImport;
  req.provider = m->mods;
  copy_text(req.id_a, id_a);
  copy_text(req.id_b, id_b);
  copy_text(req.id_c, id_c);
  copy_text(req.resource_path, resource_path);
  copy_text(req.input, input);
  start_job(m, req, "Importing game content", "Checking your files and preparing content...", true);
}

void hux_model_toolchain_step(LauncherModel* m) {
  if (!m || m->job_running) return;
  if (!m->toolchain_managed) {
    m->toolchain_ok = 1;
    m->toolchain_step_done = 1;
    return;
  }
  const bool update = m->toolchain_update_available && !m->toolchain_kept;
  const int mode = update ? 2 : 1;
  const char* title = update ? "Updating build tools\u2026" : "Installing build tools\u2026";
  const char* status = update ? "Downloading toolchain update\u2026" : "Downloading portable cmake/clang\u2026";
  if (mode == 1 && (m->toolchain_ok || (m->toolchain_usable_fn && m->toolchain_usable_fn()))) {
    m->toolchain_ok = 1;
    m->toolchain_step_done = 1;
    m->job_error[0] = '\0';
    // Which tools, as the host knows them: the system's or a pack.
    const char* in_use = m->toolchain_in_use_text_fn ? m->toolchain_in_use_text_fn() : nullptr;
    copy_text(m->job_status, has_text(in_use) ? in_use : "Using existing portable toolchain.");
    return;
  }
  if (!m->toolchain_install_fn) {
    copy_text(m->job_error, "Toolchain install is not available in this build.");
    return;
  }
  if (!m->toolchain_ok && !m->toolchain_auto_download && !m->toolchain_zip_path[0]) {
    if (!m->toolchain_nothing_to_download) {
      copy_text(m->job_error, "Select a cmake-clang-v1 toolchain zip, or enable automatic download.");
      return;
    }
    // Nothing to download: say what is missing and how to give it.
    const char* missing = m->toolchain_missing_text_fn ? m->toolchain_missing_text_fn() : nullptr;
    m->job_status[0] = '\0';
    std::snprintf(m->job_error, sizeof m->job_error,
                  "%s%sThis project pins no toolchain pack to download: install cmake, ninja-build, a C compiler and "
                  "python3, then press Next again, or pick a cmake-clang-v1 zip.",
                  has_text(missing) ? missing : "", has_text(missing) ? " " : "");
    return;
  }
  SetupJob req{};
  req.kind = kJobToolchain;
  req.toolchain_fn = m->toolchain_install_fn;
  if (m->toolchain_auto_download) {
    req.mode = mode;
  } else {
    req.mode = 0;
    copy_text(req.zip_path, m->toolchain_zip_path);
  }
  start_job(m, req, title, m->toolchain_auto_download ? status : "Installing toolchain from zip\u2026", false);
}

void hux_model_keep_toolchain(LauncherModel* m) {
  if (!m || !m->toolchain_managed || !m->toolchain_ok || !m->toolchain_update_available) return;
  m->toolchain_kept = 1;
  m->toolchain_step_done = 1;
  m->job_error[0] = '\0';
  tools_ready_status(m, "Keeping current toolchain");
}

void hux_model_setup_prepare_step(LauncherModel* m) {
  if (!m || m->job_running) return;
  if (!m->setup_jobs_available) {
    roll_back_bios_switch(m);
    m->setup_job_from_setup_page = 0;
    return;
  }
  m->setup_active = 0;
  m->bios_switch_popup = 0;
  m->bios_popup_open = 0;
  if (m->bios_prepare_fn && m->settings.bios_path[0]) {
    SetupJob req{};
    req.kind = kJobBiosPrepare;
    req.bios_fn = m->bios_prepare_fn;
    copy_text(req.input, m->settings.bios_path);
    start_job(m, req, text_or(m->bios_prepare_label, "Prepare this BIOS"),
              text_or(m->bios_compile_text, "Compiling your BIOS for this build\u2026"), false);
    return;
  }
  if (m->toolchain_managed) {
    if (m->toolchain_usable_fn && m->toolchain_usable_fn()) m->toolchain_ok = 1;
    if (!m->toolchain_ok) {
      const bool reopen = m->setup_job_from_setup_page || m->setup_build;
      if (reopen) {
        m->setup_active = 1;
        m->toolchain_step_done = 0;
      }
      m->setup_job_from_setup_page = 0;
      if (!reopen) roll_back_bios_switch(m);
      return;
    }
  }
  if (!m->content_selected || !has_prepare_hook(m)) {
    roll_back_bios_switch(m);
    m->setup_active = 1;
    m->toolchain_step_done = 1;
    m->setup_job_from_setup_page = 0;
    return;
  }
  hux_model_save_selections(m);
  SetupJob req{};
  req.kind = kJobPrepare;
  req.job_fn = m->prepare_progress_fn;
  req.prepare_fn = m->prepare_fn;
  copy_text(req.input, m->content_path);
  start_job(m, req, "", text_or(m->setup_generating_text, "Preparing disc image\u2026"), false);
}

// ---- Gates -------------------------------------------------------------------------------

bool hux_model_toolchain_step_done(const LauncherModel* m) {
  if (!m) return false;
  if (!m->toolchain_managed) return true;
  if (m->job_running) return false;
  const bool needs_tools = !m->toolchain_ok || (m->toolchain_update_available && !m->toolchain_kept);
  // With no pack pinned there is nothing to download: Next looks for the
  // system's tools again.
  if (needs_tools && !m->toolchain_auto_download)
    return m->toolchain_zip_path[0] != '\0' || m->toolchain_nothing_to_download;
  return true;
}

bool hux_model_can_generate(const LauncherModel* m) { return m && setup_gate(m); }

bool hux_model_finish_setup(LauncherModel* m) {
  if (!m || !setup_gate(m)) return false;
  hux_model_save_selections(m);
  m->setup_active = 0;
  m->job_status[0] = m->job_error[0] = '\0';
  return true;
}

const char* hux_model_generate_blocker(const LauncherModel* m) {
  if (!m || !m->setup_jobs_available || !m->bios_used || !m->settings.bios_path[0] || !m->bios_needs_prepare)
    return nullptr;
  if (m->job_running) return "Wait for the current job to finish";
  if (m->bios_prepare_fn) return nullptr;
  if (!has_prepare_hook(m)) return "Generate is unavailable (project/SDK not found)";
  if (!m->content_selected || !m->content_path[0] || std::strcmp(m->content_size_text, "--") == 0)
    return "Select a disc image first";
  if (m->disc_count >= 2 && hux_model_located_disc_count(m) < m->disc_count) return "Locate every disc of the set first";
  if (m->profile && m->profile->media_kind == 1 && (m->disc_state == 0 || m->disc_state == 3))
    return "Disc image not accepted";
  return nullptr;
}

bool hux_model_setup_uses_prepare(const LauncherModel* m) {
  return m && m->setup_jobs_available && !m->setup_build && has_prepare_hook(m);
}

bool hux_model_setup_generate_offered(const LauncherModel* m) {
  return m && m->setup_jobs_available && m->bios_used && m->settings.bios_path[0] && m->bios_needs_prepare;
}

void hux_model_setup_generate(LauncherModel* m) {
  if (!m || hux_model_generate_blocker(m)) return;
  if (m->setup_active) m->setup_job_from_setup_page = 1;
  hux_model_setup_prepare_step(m);
}

void hux_model_skip_msu1_patch(LauncherModel* m) {
  if (!m || !m->msu1_patch_applicable) return;
  m->msu1_patch_applicable = 0;
  m->msu1_patched = 1;  // answered: not offered again for this content
}
