/*
 * Decides what the PLAY button and a window close do, and runs the mod commit that must succeed
 * before the launcher hands over the ROM. The synchronous path, commit_for, calls hux_mods_commit
 * and then rechecks the BIOS when the console uses one with a verify hook. The asynchronous path
 * goes through active_prep_job: it asks the provider with hux_prep_job_query and arms a worker
 * that the frame loop starts and later collects in hux_prep_job_collect. Results reach the caller
 * only through the model's launch_result, resumes_paused_game and status_line. Auto-prepare shares
 * the job's request record with the PLAY commit.
 */
#include "launcher/jobs/play_commit.h"

#include <cstdio>
#include <cstring>

#include "base/host_log.h"
#include "base/text_util.h"
#include "launcher/consoles/bios.h"
#include "launcher/content/content_selection.h"
#include "launcher/content/rom_patch.h"
#include "launcher/jobs/mod_calls.h"
#include "launcher/jobs/settings_ops.h"

namespace {

void set_status(LauncherModel* m, const char* text) {
  str_copy_utf8(m->status_line, sizeof m->status_line, text, std::strlen(text));
}

// A failed mod step: the sentence stays where the player can read it, and in
// the log for whoever reads that instead.
void show_failure(LauncherModel* m, const char* text, bool open_mods_page) {
  // A null or empty text falls back to kModFailedText, so a failure never leaves the status line
  // empty.
  const char* sentence = text && *text ? text : kModFailedText;
  set_status(m, sentence);
  host_say(stderr, "launcher: %s\n", sentence);
  if (open_mods_page) hux_model_set_page(m, kPageMods);
}

// The job's sentence: its message, else its error.
void fail(PrepJob* job, LauncherModel* m) { show_failure(m, job->message[0] ? job->message : job->error, true); }

void succeed(LauncherModel* m) {
  // Clearing the status drops any earlier failure sentence.
  m->status_line[0] = '\0';
  m->launch_result = kLaunchPlay;
}

// The provider is compared by pointer; request_rom is a std::string, so == compares its contents
// with path.
bool same_request(const PrepJob* job, const ModLauncherProvider* p, const char* path) {
  return job->request_recorded && job->request_provider == p && job->request_rom == path;
}

// The commit without a loop for `path`.
bool commit_for(LauncherModel* m, const char* path) {
  // Sized like the status line, so the provider's sentence fits when copied there.
  char error[kModelStatusSize];
  if (!hux_mods_commit(m->mods, path, error, sizeof error)) {
    show_failure(m, error, false);
    return false;
  }
  // The BIOS is checked only after a successful commit, and only when the BIOS is used and the
  // hook is set.
  if (m->bios_used && m->bios_verify2_hook) {
    hux_model_verify_bios(m);
    if (!m->bios_ok) {
      show_failure(m, m->bios_message, false);
      return false;
    }
  }
  return true;
}

// Back to the paused game: the ROM it plays, whatever the pages chose.
void resume_paused_game(LauncherModel* m) {
  m->launch_result = kLaunchPlay;
  m->resumes_paused_game = 1;
}

}  // namespace

bool hux_view_play_resumes_as_is(const LauncherModel* m) {
  if (!m || !m->over_paused_game) return false;
  // Example: over a paused game with nothing selected, this is true; with a playable selection
  // that is not a copy of the paused ROM, it is false and PLAY proceeds normally.
  return !m->content_selected || hux_model_content_unplayable(m) || m->content_copy_of_paused;
}

bool hux_view_play_enabled(const LauncherModel* m) {
  if (m && m->job_running) return false;  // RESUME too waits for the setup job
  return hux_view_play_resumes_as_is(m) || hux_model_ready_to_play(m) || hux_model_play_needs_bios_prepare(m);
}

void hux_view_play_pressed(LauncherModel* m) {
  if (!hux_view_play_enabled(m)) return;
  if (hux_view_play_resumes_as_is(m)) {
    // As closing the window: the plan for the paused game's ROM, and that game goes on.
    (void)hux_view_close_over_game(active_prep_job, m);
    return;
  }
  if (hux_model_play_needs_bios_prepare(m)) {
    hux_model_show_bios_popup(m);
    return;
  }
  // When patch preparation fails, the Mods page opens only if a patch was offered and patching is
  // enabled.
  if (hux_model_prepare_patched_rom(m)) {
    // A file the game would refuse keeps the launcher open with the reason.
    if (hux_model_launch_checks_out(m)) hux_view_play_commit(m);
  }
  else if (m->rom_patch_offered && m->settings.rom_patch_enabled) hux_model_set_page(m, kPageMods);
}

bool hux_view_commit_direct(LauncherModel* m) { return !m || commit_for(m, hux_model_launch_path(m)); }

void hux_view_play_commit(LauncherModel* m) {
  if (!m) return;
  PrepJob* job = active_prep_job;
  // Without a job no frame loop runs, so the commit and BIOS check happen synchronously here.
  if (!job) {
    if (hux_view_commit_direct(m)) m->launch_result = kLaunchPlay;
    return;
  }
  const char* path = hux_model_launch_path(m);
  if (job->running) return;
  // Reset so an earlier auto-prepare failure neither blocks this attempt nor leaves its old
  // sentence.
  job->request_failed = 0;
  job->message[0] = '\0';
  const ModLauncherProvider* p = m->mods;
  if (!p || !p->provider_commit) {
    succeed(m);
  } else if (m->over_paused_game || !p->async_prepare) {
    if (hux_mods_commit(p, path, job->message, sizeof job->message)) succeed(m);
    else fail(job, m);
  } else if (p->prepare_query && p->prepare_begin) {
    void* handle = nullptr;
    if (!hux_prep_job_begin(job, p, &handle) || !hux_prep_job_record_request(job, p, path, handle)) {
      fail(job, m);
      return;
    }
    switch (hux_prep_job_query(job, p, path, true)) {
      case 1:
        succeed(m);
        break;
      case 2:  // the worker starts at the end of this frame
        break;
      default:
        fail(job, m);
    }
  } else {
    // An asynchronous provider without query/begin always commits on the worker; launch_after
    // makes its success start the game.
    job->launch_after = 1;
    if (!hux_prep_job_start(job, p->provider_commit, p->provider_error, p->context, path, p->prepare_with_progress))
      fail(job, m);
  }
}

bool hux_view_close_over_game(PrepJob* job, LauncherModel* m) {
  if (!m) return true;
  // The commit always runs first; after a failed close, the flag lets the next close resume even
  // if the commit fails again.
  if (commit_for(m, m->paused_rom_path) || (job && job->close_commit_failed)) {
    resume_paused_game(m);
    return true;
  }
  if (job) job->close_commit_failed = 1;
  hux_model_set_page(m, kPageMods);
  return false;
}

void hux_view_resume_on_close(LauncherModel* m) {
  if (!m) return;
  (void)commit_for(m, m->paused_rom_path);  // a failure leaves its sentence; the game goes on all the same
  resume_paused_game(m);
}

bool hux_prep_job_collect(PrepJob* job, LauncherModel* m, uint8_t* close_requested) {
  // The acquire load pairs with the worker's release store of done, so ok and error read
  // afterwards are the worker's own.
  if (job->running && job->done.load(std::memory_order_acquire)) {
    if (job->thread.joinable()) job->thread.join();
    job->running = 0;
    // A pending close takes priority: the job's result is not applied.
    if (job->close_after_job || *close_requested) {
      *close_requested = 1;
      job->close_after_job = 0;  // handed on: the close is the loop's now
    } else if (job->cancel.load(std::memory_order_acquire)) {
      str_copy_utf8(job->message, sizeof job->message, kPrepCanceledText, std::strlen(kPrepCanceledText));
      fail(job, m);
    } else if (job->ok.load(std::memory_order_relaxed)) {
      m->status_line[0] = '\0';
      // launch_after separates a PLAY job from an auto-prepare job, whose success only clears the
      // status.
      if (job->launch_after) m->launch_result = kLaunchPlay;
    } else {
      fail(job, m);
    }
  }
  if (job->running) return false;
  // A failed commit clears the close request so the loop keeps running and shows the Mods page.
  if (*close_requested && m->launch_result == kLaunchRunning && m->over_paused_game && !m->job_running &&
      !hux_view_close_over_game(job, m))
    *close_requested = 0;
  return *close_requested || m->launch_result != kLaunchRunning;
}

void hux_view_auto_prepare(LauncherModel* m) {
  PrepJob* job = active_prep_job;
  if (!job || !m || job->running || m->over_paused_game) return;
  const ModLauncherProvider* p = m->mods;
  if (!p || !p->async_prepare || !p->provider_commit || !p->prepare_query || !p->prepare_begin) return;
  const char* path = hux_model_launch_path(m);
  // An empty path is skipped, and a failed request is not retried until the provider or path
  // changes.
  if (!*path || (job->request_failed && same_request(job, p, path))) return;
  void* handle = nullptr;
  if (!hux_prep_job_begin(job, p, &handle)) {
    // Recording with a null handle makes same_request match next frame, so the failure is not
    // repeated.
    hux_prep_job_record_request(job, p, path, nullptr);
    job->request_failed = 1;
    fail(job, m);
    return;
  }
  // A new handle means the plan changed, so the same provider and path are asked again.
  if (same_request(job, p, path) && job->request_plan == handle) return;  // the plan has not changed
  if (!hux_prep_job_record_request(job, p, path, handle)) {
    fail(job, m);
    return;
  }
  // launch_after is false, so a job armed here never starts the game; an answer of 2 leaves the
  // status as it is.
  const int answer = hux_prep_job_query(job, p, path, false);
  if (answer == 3) fail(job, m);
  else if (answer == 1) m->status_line[0] = '\0';
}
