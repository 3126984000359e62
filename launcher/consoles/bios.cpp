/*
 * Keeps the model's BIOS choice and its status in step with the host's verify hooks.
 * hux_model_verify_bios recomputes bios_ok, the message and its flags from settings.bios_path, and
 * every operation that changes the path calls it afterwards. hux_model_select_bios sorts a picked
 * file into taken, refused or needing preparation. Outside setup it parks the file in
 * pending_bios_path and raises the switch popup, which confirm or cancel then settle.
 * previous_bios holds the path to return to after a switch, and an empty path stands for the
 * host's OpenBIOS.
 */
#include "launcher/consoles/bios.h"

#include <cstring>

#include "host/app/working_folder.h"
#include "launcher/jobs/setup_job.h"
#include "launcher/content/selection_files.h"
#include "launcher/text_copy.h"

namespace {

constexpr char kUsingOpenBios[] = "Using OpenBIOS.";
constexpr char kVerifyFailed[] = "BIOS verification failed.";

bool has_text(const char* s) { return s && *s; }

// The BIOS path to keep: absolute when it can be made so, as given otherwise;
// false when it does not fit the settings (a cut path names another file).
bool bios_path_of(const char* path, char (&out)[sizeof(LauncherSettings::bios_path)]) {
  // An empty path stays empty, since it stands for OpenBIOS.
  if (!has_text(path)) {
    out[0] = '\0';
    return true;
  }
  if (path_make_absolute(path, out, sizeof out)) return true;
  // When the path cannot be made absolute, it is kept as given only if it fits whole.
  if (std::strlen(path) >= sizeof out) return false;
  hux_copy_text(out, path);
  return true;
}

// Calls the host's verify hook for a BIOS path; -1 when the host has none.
int ask_host(const LauncherModel* m, const char* bios_path, BiosCheckResult* result) {
  *result = BiosCheckResult{};
  // The two-hook form also gets the host's context and the selected content path, or "" with no
  // content; it wins when both hooks are set.
  int answer;
  if (m->bios_verify2_hook)
    answer = m->bios_verify2_hook(m->bios_hook_ctx, bios_path, m->content_selected ? m->content_path : "", result);
  else if (m->bios_verify_hook)
    answer = m->bios_verify_hook(bios_path, result);
  else
    return -1;
  // The host's message need not end in a NUL, so the last byte is forced to one.
  result->message[sizeof result->message - 1] = '\0';
  // Any nonzero answer becomes 1, so callers see exactly -1, 0 or 1.
  return answer != 0;
}

void take_answer(LauncherModel* m, const BiosCheckResult& r) {
  m->bios_not_required = r.not_required != 0;
  // A BIOS the host calls not required counts as OK even when it is not usable.
  m->bios_ok = r.not_required || r.usable;
  m->bios_message_ok = r.message_ok != 0;
}

bool job_running(const LauncherModel* m) { return m->job_running; }

}  // namespace

void hux_model_verify_bios(LauncherModel* m) {
  if (!m) return;
  m->bios_message[0] = '\0';
  m->bios_ok = m->bios_message_ok = m->bios_needs_prepare = 0;
  m->bios_not_required = m->bios_message_is_error = 0;
  // A title that uses no BIOS is OK, with no message.
  if (!m->bios_used) {
    m->bios_ok = 1;
    return;
  }
  BiosCheckResult r;
  // The host is asked even for an empty path, where it judges OpenBIOS.
  const int answer = ask_host(m, m->settings.bios_path, &r);
  if (!m->settings.bios_path[0]) {
    // With no hook, OpenBIOS is assumed OK; a refusal leaves bios_ok at 0 with the failure text.
    if (answer < 0) {
      m->bios_ok = 1;
      hux_copy_text(m->bios_message, kUsingOpenBios);
    } else if (answer == 0) {
      hux_copy_text(m->bios_message, kVerifyFailed);
    } else {
      take_answer(m, r);
      if (r.message[0])
        hux_copy_text(m->bios_message, r.message);
      else if (m->bios_ok && !has_text(m->bios_name))
        hux_copy_text(m->bios_message, kUsingOpenBios);
    }
    return;
  }
  if (answer < 0) {
    // Without a hook, a retail path is OK exactly when the file exists.
    m->bios_ok = file_exists(m->settings.bios_path) != 0;
    if (!m->bios_ok) hux_copy_text(m->bios_message, "BIOS file not found.");
  } else if (answer == 0) {
    hux_copy_text(m->bios_message, kVerifyFailed);
  } else {
    take_answer(m, r);
    m->bios_needs_prepare = r.needs_prepare != 0;
    // The host's message replaces the old one even when it is empty.
    hux_copy_text(m->bios_message, r.message);
  }
}

void hux_model_set_bios_path(LauncherModel* m, const char* path) {
  if (!m) return;
  char full[sizeof m->settings.bios_path];
  // A path too long to keep leaves everything as it was.
  if (!bios_path_of(path, full)) return;
  hux_copy_text(m->settings.bios_path, full);
  // An explicit choice ends any switch in progress, so nothing is left to restore or confirm.
  m->has_previous_bios = 0;
  m->previous_bios[0] = '\0';
  m->pending_bios_path[0] = '\0';
  hux_model_verify_bios(m);
  hux_model_save_selections(m);
}

void hux_model_select_bios(LauncherModel* m, const char* path) {
  if (!m) return;
  char chosen[sizeof m->settings.bios_path];
  if (!bios_path_of(path, chosen)) return;
  // Picking the current path again does nothing, OpenBIOS twice included.
  if (std::strcmp(chosen, m->settings.bios_path) == 0) return;  // also: both empty
  BiosCheckResult r;
  const int answer = ask_host(m, chosen, &r);
  if (answer < 0) {
    hux_model_set_bios_path(m, chosen);
    return;
  }
  if (answer == 0) {
    r = BiosCheckResult{};
    hux_copy_text(r.message, kVerifyFailed);
    // A non-empty file the host refuses goes down the preparation branch below, carrying the
    // failure message.
    r.needs_prepare = chosen[0] != '\0';
  }
  if (!chosen[0]) {
    hux_model_set_bios_path(m, "");
    return;
  }
  // A file that is neither usable nor preparable shows an error and keeps the current BIOS.
  if (!r.usable && !r.needs_prepare) {
    hux_copy_text(m->bios_message, r.message[0] ? r.message : "That file is not a usable BIOS.");
    m->bios_message_is_error = 1;
    return;
  }
  if (r.needs_prepare) {
    hux_copy_text(m->pending_bios_path, chosen);
    const char* message = r.message[0] ? r.message
                                       : "This retail BIOS is not compiled into the current build. Generate & "
                                         "rebuild to add it (or Use OpenBIOS).";
    hux_copy_text(m->bios_message, message);
    // Outside setup the choice waits in pending_bios_path for the popup's confirm or cancel.
    if (!m->setup_active) {
      m->bios_switch_popup = 1;
      return;
    }
    // Only the first switch records a path to restore, so several picks in one setup still return
    // to the BIOS before them.
    if (!m->has_previous_bios) {
      m->has_previous_bios = 1;
      hux_copy_text(m->previous_bios, m->settings.bios_path);
    }
    // In setup the path is taken at once, and the selections are not saved.
    hux_copy_text(m->settings.bios_path, chosen);
    // verify_bios clears bios_message, so the step's text is saved first and put back if
    // verification leaves none.
    char step_message[sizeof m->bios_message];
    hux_copy_text(step_message, message);
    hux_model_verify_bios(m);
    if (!m->bios_message[0]) hux_copy_text(m->bios_message, step_message);
    return;
  }
  hux_model_set_bios_path(m, chosen);
}

void hux_model_restore_previous_bios(LauncherModel* m) {
  if (!m || !m->has_previous_bios) return;
  hux_copy_text(m->settings.bios_path, m->previous_bios);
  m->has_previous_bios = 0;
  m->previous_bios[0] = '\0';
  m->pending_bios_path[0] = '\0';
  hux_model_verify_bios(m);
  hux_model_save_selections(m);
}

void hux_model_confirm_bios_switch(LauncherModel* m) {
  if (!m || job_running(m)) return;
  m->bios_switch_popup = 0;
  // The current path becomes the one to restore; the pending path is then taken and the prepare
  // step starts.
  m->has_previous_bios = 1;
  hux_copy_text(m->previous_bios, m->settings.bios_path);
  hux_copy_text(m->settings.bios_path, m->pending_bios_path);
  hux_model_verify_bios(m);
  hux_model_setup_prepare_step(m);
}

void hux_model_cancel_bios_switch(LauncherModel* m) {
  if (!m) return;
  m->bios_switch_popup = 0;
  m->pending_bios_path[0] = '\0';
  // A popup raised by a prepare request sends the player back to setup.
  if (m->bios_prepare_requested) {
    m->bios_prepare_requested = 0;
    m->setup_active = 1;
  }
  hux_model_verify_bios(m);
}

bool hux_model_bios_card_visible(const LauncherModel* m) { return m && m->bios_used && !m->bios_not_required; }

bool hux_model_bios_missing(const LauncherModel* m) { return hux_model_bios_card_visible(m) && !m->bios_ok; }

bool hux_model_play_needs_bios_prepare(const LauncherModel* m) {
  if (!m || !m->bios_used || job_running(m) || !m->content_selected) return false;
  // Content whose size text is "--" never needs it.
  if (std::strcmp(m->content_size_text, "--") == 0) return false;
  // Neither does media kind 1 while disc_state is 0 or 3.
  if (m->profile && m->profile->media_kind == 1 && (m->disc_state == 0 || m->disc_state == 3)) return false;
  // OpenBIOS never needs preparing.
  if (!m->settings.bios_path[0]) return false;
  // With a BIOS name set, only needs_prepare counts; without one, a failed verification counts
  // too.
  return has_text(m->bios_name) ? m->bios_needs_prepare : (m->bios_needs_prepare || !m->bios_ok);
}

void hux_model_show_bios_popup(LauncherModel* m) {
  if (m) m->bios_popup_open = 1;
}

void hux_model_dismiss_bios_popup(LauncherModel* m) {
  if (m) m->bios_popup_open = 0;
}

void hux_model_bios_popup_prepare(LauncherModel* m) {
  if (!m || job_running(m)) return;
  m->bios_popup_open = 0;
  hux_model_setup_prepare_step(m);
}

void hux_model_bios_popup_use_openbios(LauncherModel* m) {
  if (!m) return;
  m->bios_popup_open = 0;
  hux_model_select_bios(m, "");
}

bool hux_model_can_prepare_bios(const LauncherModel* m) { return m && m->setup_jobs_available && m->bios_prepare_fn; }

// Each label falls back to fixed text when the host's own is null or empty.
const char* hux_model_prepare_bios_label(const LauncherModel* m) {
  return m && has_text(m->bios_prepare_button_label) ? m->bios_prepare_button_label : "Prepare BIOS";
}

const char* hux_model_prepare_this_bios_label(const LauncherModel* m) {
  return m && has_text(m->bios_prepare_label) ? m->bios_prepare_label : "Prepare this BIOS";
}

const char* hux_model_bios_not_in_build_text(const LauncherModel* m) {
  return m && has_text(m->bios_not_in_build_text)
             ? m->bios_not_in_build_text
             : "This BIOS is not part of the build yet. Preparing it compiles a backend from your own image on "
               "this machine, once; no disc or rebuild is needed. Or switch back to OpenBIOS to play now.";
}
