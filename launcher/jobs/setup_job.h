// Long setup work (generating the game's sources, scheduling the rebuild,
// installing the build toolchain, FMV optimisation, compiling a BIOS,
// importing content for a mod) on one background thread while the launcher
// keeps drawing.
//
// One process-wide `SetupJob` record carries a request to the worker and the
// result back; it is guarded by one statically initialised mutex. The hooks
// that do the work come from the host's config (or the mod provider) and are
// copied into the record when the job starts: the worker never touches the
// model, and the hooks see only the job's strings and the progress callback.
//
// A job belongs to the model that started it and to that model's launcher
// run (`owner_run`): a model built later, even at the same address, never
// collects an old job. Only one worker thread exists at a time in the
// process; every starter checks that under the lock. The thread stays
// joinable: the poll joins it after collecting, and the launcher's exit
// asks it to stop and waits for it (bounded) through hux_job_finish_for_exit.
//
// Starters, the poll and the gates run on the UI thread; hux_job_progress
// runs on any thread.
#pragma once
#include <cstdint>

#include "launcher/model/launcher_model.h"

enum SetupJobKind : int32_t {
  kJobPrepare = 0,        // generate sources / prepare a disc image
  kJobRebuild = 1,        // schedule the rebuild
  kJobToolchain = 2,      // install or update the build toolchain
  kJobFmvOptimize = 3,    // PGO / FMV optimisation
  kJobFmvTiming = 4,      // FMV timing
  kJobBiosPrepare = 5,    // compile a BIOS for this build
  kJobContentImport = 6,  // the mod provider imports game content
};

struct SetupJob {
  const LauncherModel* owner;  // the model that started the job; null once collected
  uint32_t owner_run;          // that model's launcher run (LauncherModel::job_run)
  char input[512];             // content path or BIOS path
  char result[512];            // prepared content path, rebuild script path, or "ok"
  char error[kModelErrorSize];  // the hook's error sentence (and what it quotes)
  char progress_text[256];     // latest progress sentence
  char zip_path[512];          // toolchain pack (install mode 0)
  char id_a[96], id_b[96], id_c[96];  // package, feature and resource ids of a content import
  char resource_path[1024];
  float progress;  // latest fraction, -1 unknown
  int32_t kind;    // SetupJobKind
  int32_t mode;    // toolchain install mode: 0 from zip_path, 1 download when missing, 2 force update
  int32_t ok;      // the hook reported success
  int32_t deferred_start;  // the next frame starts the thread (hux_job_retry_start)
  int32_t done;            // the worker finished
  int32_t progress_dirty;  // new progress waits for the poll
  int32_t stop_requested;  // the launcher is ending: hooks that run programs end them
  // The hooks of this job, copied from the model when it started.
  HuxPrepareFn prepare_fn;
  HuxJobFn job_fn;
  HuxToolchainInstallFn toolchain_fn;
  HuxBiosPrepareFn bios_fn;
  const ModLauncherProvider* provider;
  // A prepare job's: called when its success is not followed by the rebuild.
  void (*rebuild_abandoned_fn)(void);
};

// The progress callback every hook gets, with the job as its context. A
// negative fraction means "unknown" and leaves the bar as it is; an empty or
// null text leaves the status text.
void hux_job_progress(void* job, float fraction, const char* text);

// Starts the worker on the model's job; 0 (with "Failed to start prepare
// thread." in job_error and the job dropped) when no thread could be made.
int hux_job_start_thread(LauncherModel* model);
// The thread body: runs the job's hook and reports under the lock.
void hux_job_worker(SetupJob* job);
// Once per frame while the model's job runs: progress into the model and,
// once the worker is done, the result turned into model state.
void hux_job_poll(LauncherModel* model);
// Once per frame: starts a job whose start was left to the next frame.
void hux_job_retry_start(LauncherModel* model);

// At launcher exit (the window closed): a job of this model that was never
// started is dropped; a running one is asked to stop (a generate or rebuild
// ends its programs' whole process group at once, and the rebuild puts the
// previous game back) and gets up to `timeout_ms` to finish (its thread is
// then joined). True when no worker runs any more; otherwise the thread
// stays joinable and the next starter, poll or exit joins it (the process's
// exit asks it to stop, too).
bool hux_job_finish_for_exit(LauncherModel* model, int timeout_ms);
// For the hooks, with the `job` they were given (null: never): true once the
// job was asked to stop.
bool hux_job_stop_requested(void* job);
// True while a worker thread runs (any launcher run's).
bool hux_job_worker_busy(void);

// ---- Starters: each does nothing while the model's job_running is set

void hux_model_setup_prepare_step(LauncherModel* model);
void hux_model_prepare_disc(LauncherModel* model, const char* path);
void hux_job_start_rebuild(LauncherModel* model);
void hux_model_toolchain_step(LauncherModel* model);
void hux_job_start_fmv_optimize(LauncherModel* model);
void hux_job_start_fmv_timing(LauncherModel* model);
void hux_job_start_content_import(LauncherModel* model, const char* id_a, const char* id_b, const char* id_c,
                                  const char* resource_path);

// ---- Gates of the first-run setup page

bool hux_model_toolchain_step_done(const LauncherModel* model);
bool hux_model_can_generate(const LauncherModel* model);
// "Continue to launcher": when the gate of hux_model_can_generate holds,
// saves the selections and closes the setup page. True when it did.
bool hux_model_finish_setup(LauncherModel* model);
// Why the generate step cannot run now, or null.
const char* hux_model_generate_blocker(const LauncherModel* model);
bool hux_model_setup_uses_prepare(const LauncherModel* model);
bool hux_model_setup_generate_offered(const LauncherModel* model);
void hux_model_setup_generate(LauncherModel* model);
void hux_model_skip_msu1_patch(LauncherModel* model);
void hux_model_keep_toolchain(LauncherModel* model);
