/*
 * Runs a provider's preparation or commit call on a worker thread and carries the outcome back to
 * the UI thread through the PrepJob record. Start arms the record, launch_thread creates the
 * thread at the end of the frame, and the worker calls prepare_fn with the progress callback, or
 * commit_fn. The worker writes ok and error before the release store of done. Begin,
 * record_request and query serve the UI thread's request path; exceptions from the provider calls
 * they make become a sentence in message. Teardown and cancel_on_close stop a progress-aware job
 * by setting cancel, which only the progress callback reads.
 */
#include "launcher/jobs/prep_job.h"

#include <cstring>
#include <exception>

#include "base/text_util.h"
#include "launcher/jobs/mod_calls.h"

PrepJob* active_prep_job = nullptr;

namespace {

// Separate texts for a throw on the UI thread and a throw on the worker.
constexpr const char kUiCallbackThrew[] = "The mod preparation callback raised an exception.";
constexpr const char kWorkerCallbackThrew[] = "The mod operation raised an exception.";

template <size_t N>
void put(char (&dst)[N], const char* text) {
  // A null text is copied as an empty string.
  str_copy_utf8(dst, N, text ? text : "", text ? std::strlen(text) : 0);
}

// An exception's own sentence, or the default one when it has none.
template <size_t N>
void put_exception(char (&dst)[N], const std::exception& e) {
  put(dst, e.what() && *e.what() ? e.what() : kModFailedText);
}

// Copies a path (null: "") into an owned string; false with the reason in
// `error` when there is no memory for it.
template <size_t N>
bool copy_path(std::string* dst, const char* path, char (&error)[N]) {
  // The string assignment can throw on allocation; that becomes the sentence in `error`.
  try {
    *dst = path ? path : "";
    return true;
  } catch (const std::exception& e) {
    put_exception(error, e);
    return false;
  }
}

}  // namespace

bool hux_prep_job_start(PrepJob* job, PrepCommitFn commit, PrepErrorFn error, void* context, const char* rom_path,
                        PrepProgressPrepareFn prepare) {
  // A running job is refused before copy_path runs, so an armed or working job keeps its rom_path.
  if (!job || job->running || !commit || !copy_path(&job->rom_path, rom_path, job->error)) return false;
  job->commit_fn = commit;
  job->error_fn = error;
  job->provider_ctx = context;
  job->prepare_fn = prepare;
  // Reset before a new run, so an earlier cancel does not stop this one.
  job->cancel.store(false, std::memory_order_release);
  {
    std::lock_guard<std::mutex> hold(job->mutex);
    job->progress = -1.0f;
    job->progress_text[0] = '\0';
  }
  job->error[0] = '\0';
  job->ok.store(false, std::memory_order_relaxed);
  // done is cleared before running is set, since collect tests both.
  job->done.store(false, std::memory_order_release);
  job->running = 1;
  job->start_requested = 1;
  return true;
}

bool hux_prep_job_begin(PrepJob* job, const ModLauncherProvider* provider, void** handle) {
  *handle = nullptr;
  try {
    if (!provider || !provider->prepare_begin) {
      put(job->message, kModFailedText);
      job->request_failed = 1;
      return false;
    }
    *handle = provider->prepare_begin(provider->context);
    return true;
  } catch (const std::exception& e) {
    put_exception(job->message, e);
  } catch (...) {
    put(job->message, kUiCallbackThrew);
  }
  job->request_failed = 1;
  return false;
}

bool hux_prep_job_record_request(PrepJob* job, const ModLauncherProvider* provider, const char* rom_path,
                                 void* handle) {
  // Copies first, so a failed copy leaves the previous record intact.
  if (!copy_path(&job->request_rom, rom_path, job->message)) return false;
  job->request_provider = provider;
  job->request_plan = handle;
  job->request_recorded = 1;
  job->request_failed = 0;
  return true;
}

int hux_prep_job_query(PrepJob* job, const ModLauncherProvider* provider, const char* rom_path, bool launch_after) {
  job->message[0] = '\0';
  const char* path = rom_path ? rom_path : "";
  try {
    if (!provider || !provider->prepare_query) {
      put(job->message, kModFailedText);
      return 3;
    }
    const int answer = provider->prepare_query(provider->context, path);
    // The provider's answer: 1 ready, 0 needs preparation; any other value is a failure, reported
    // with the provider's error text.
    if (answer == 1) return 1;
    if (answer == 0) {
      job->launch_after = launch_after ? 1 : 0;
      return hux_prep_job_start(job, provider->provider_commit, provider->provider_error, provider->context, path,
                                provider->prepare_with_progress)
                 ? 2
                 : 3;
    }
    hux_mods_failure_text(provider->provider_error, provider->context, job->message, sizeof job->message);
    return 3;
  } catch (const std::exception& e) {
    put_exception(job->message, e);
  } catch (...) {
    put(job->message, kUiCallbackThrew);
  }
  // Only the exception paths set request_failed here.
  job->request_failed = 1;
  return 3;
}

void hux_prep_job_launch_thread(PrepJob* job) {
  // Cleared before the attempt, so a failed thread creation is not retried on the next frame.
  if (!job || !job->start_requested) return;
  job->start_requested = 0;
  try {
    if (job->thread.joinable()) job->thread.join();  // collected jobs are joined already; never lose one
    job->thread = std::thread(hux_prep_job_worker, job);
  } catch (const std::exception& e) {
    // A thread that cannot be made ends like a failed worker: done is set, so the next collect
    // reports `error`.
    put_exception(job->error, e);
    job->ok.store(false, std::memory_order_relaxed);
    job->done.store(true, std::memory_order_release);
  }
}

void hux_prep_job_worker(PrepJob* job) {
  bool ok = false;
  try {
    const char* path = job->rom_path.c_str();
    const int answer = job->prepare_fn ? job->prepare_fn(job->provider_ctx, path, hux_prep_job_progress, job)
                                       : job->commit_fn(job->provider_ctx, path);
    ok = answer != 0;
    if (!ok) hux_mods_failure_text(job->error_fn, job->provider_ctx, job->error, sizeof job->error);
  } catch (const std::exception& e) {
    ok = false;
    put_exception(job->error, e);
  } catch (...) {
    ok = false;
    put(job->error, kWorkerCallbackThrew);
  }
  // A relaxed store suffices, because the release store of done orders it.
  job->ok.store(ok, std::memory_order_relaxed);
  job->done.store(true, std::memory_order_release);  // last: publishes ok and error
}

int hux_prep_job_progress(void* user, float fraction, const char* text) {
  PrepJob* job = static_cast<PrepJob*>(user);
  if (!job || job->cancel.load(std::memory_order_acquire)) return 0;
  std::lock_guard<std::mutex> hold(job->mutex);
  job->progress = fraction >= 0.0f && fraction <= 1.0f ? fraction : -1.0f;  // NaN fails both tests
  put(job->progress_text, text);
  // Checked again after storing, so a cancel set in the meantime reaches the provider now.
  return job->cancel.load(std::memory_order_acquire) ? 0 : 1;
}

void hux_prep_job_teardown(PrepJob* job) {
  if (!job) return;
  // Only prepare_fn can see a cancel; a commit_fn worker is simply waited for by the join.
  if (job->prepare_fn) job->cancel.store(true, std::memory_order_release);
  if (job->thread.joinable()) job->thread.join();
  job->thread = std::thread();
  // Swapping with an empty string releases the path's memory.
  std::string().swap(job->rom_path);
}

void hux_prep_job_cancel_on_close(PrepJob* job, bool close_requested) {
  if (!job || !job->running) return;
  // close_after_job stays set, so cancel is set again on every later frame until the job is
  // collected.
  if (close_requested) job->close_after_job = 1;
  if (job->close_after_job && job->prepare_fn) job->cancel.store(true, std::memory_order_release);
}
