// The mod-preparation job: a mod provider that prepares its plan in the
// background (its `async_prepare` word set) gets the ROM on a worker thread
// while the launcher keeps drawing a progress window; auto-prepare asks such
// a provider ahead of PLAY whether preparation is needed, so a long one starts
// while the player still looks at the launcher.
//
// One `PrepJob` lives for one frame-loop run; `active_prep_job` points at it
// while the loop runs (the PLAY commit tells from it whether a loop runs).
// The PLAY commit and the frame loop's calls that apply a job's result to
// the model are in play_commit.h.
// The record is the only thing the worker shares with the UI thread: the
// worker writes `ok` and `error`, then `done` (release); the UI thread reads
// them only after it has seen `done` (acquire) and joined the thread. The
// progress pair is guarded by `mutex`; `cancel` is set by the UI thread and
// read by the worker's progress callback. Everything else, the request
// record included, belongs to the UI thread.
//
// Lifecycle: idle -> armed (`running`, `start_requested`) -> working (thread
// started at the end of the frame) -> finished (`done`) -> collected (joined,
// result applied, `running` cleared) -> idle.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "mods/mod_launcher_provider.h"

constexpr size_t kPrepTextSize = 1024;

// Shown when a job ended through the player's (or a closing window's) cancel.
constexpr const char kPrepCanceledText[] = "Preparation canceled.";

using PrepCommitFn = int (*)(void* context, const char* rom_path);
using PrepProgressPrepareFn = int (*)(void* context, const char* rom_path, ModProgressFn progress, void* user);
using PrepErrorFn = const char* (*)(void* context);

struct PrepJob {
  std::thread thread;              // joinable while a worker exists
  std::atomic<bool> done{false};   // the worker finished; written last (release)
  std::atomic<bool> cancel{false}; // the UI thread asks the provider to stop
  std::mutex mutex;                // guards progress and progress_text
  float progress = -1.0f;          // 0..1, or -1 unknown
  char progress_text[kPrepTextSize] = {};
  uint8_t running = 0;          // armed and not yet collected
  uint8_t start_requested = 0;  // the thread starts at the end of this frame
  std::atomic<bool> ok{false};  // the provider call succeeded
  PrepCommitFn commit_fn = nullptr;
  PrepProgressPrepareFn prepare_fn = nullptr;  // null: the worker calls commit_fn
  PrepErrorFn error_fn = nullptr;
  void* provider_ctx = nullptr;
  std::string rom_path;
  char error[kPrepTextSize] = {};  // the worker's or the start's sentence
  // The last auto-prepare request, so the same one is not asked twice.
  const ModLauncherProvider* request_provider = nullptr;
  std::string request_rom;
  void* request_plan = nullptr;  // the provider's plan handle; compared only
  uint8_t request_recorded = 0;
  uint8_t launch_after = 0;    // a successful job starts the game
  uint8_t request_failed = 0;  // the same provider and ROM are not asked again
  char message[kPrepTextSize] = {};  // the player's sentence; preferred over `error`
  uint8_t close_after_job = 0;       // a close request waits for the worker
  // A close over a paused game whose commit failed: the next close resumes
  // the game anyway (the player has seen the sentence).
  uint8_t close_commit_failed = 0;
};

// The running frame loop's job, null outside one.
extern PrepJob* active_prep_job;

// Arms the job: false while one is running or without a commit member; false
// with a sentence in `error` when the path cannot be copied. Otherwise the
// worker starts at the end of the frame (hux_prep_job_launch_thread).
bool hux_prep_job_start(PrepJob* job, PrepCommitFn commit, PrepErrorFn error, void* context, const char* rom_path,
                        PrepProgressPrepareFn prepare);
// The provider's plan handle into `handle`; false (with `message` and
// `request_failed` set) when the provider threw.
bool hux_prep_job_begin(PrepJob* job, const ModLauncherProvider* provider, void** handle);
// Remembers (provider, ROM, handle) as the last request; false with
// `message` set when the path cannot be copied.
bool hux_prep_job_record_request(PrepJob* job, const ModLauncherProvider* provider, const char* rom_path,
                                 void* handle);
// Asks the provider whether the ROM is prepared: 1 ready, 2 a job was armed
// (its success starts the game when `launch_after`), 3 failed (`message`).
int hux_prep_job_query(PrepJob* job, const ModLauncherProvider* provider, const char* rom_path, bool launch_after);

// End of a frame: starts the worker when one was requested. A thread that
// cannot be made ends the job as failed (`error`, `done`).
void hux_prep_job_launch_thread(PrepJob* job);
// The worker body.
void hux_prep_job_worker(PrepJob* job);
// The progress callback handed to the provider (`user` is the job): stores
// the fraction (-1 when outside 0..1 or not a number) and the text; 0 asks
// the provider to stop.
int hux_prep_job_progress(void* user, float fraction, const char* text);
// End of the frame loop: cancels a progress-aware job, joins the worker and
// releases the path.
void hux_prep_job_teardown(PrepJob* job);

// A close request while the worker runs (the frame loop, once per frame):
// a progress-aware job is asked to stop; the close itself waits for the job
// through `close_after_job`.
void hux_prep_job_cancel_on_close(PrepJob* job, bool close_requested);
