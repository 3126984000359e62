/*
 * Runs the mod provider's commit for the launch path and turns its result into model state. Both
 * public calls go through commit_mods, which leaves a sentence in the status line on failure.
 * hux_view_play_commit then either sets the launch result or sends the player to the Mods page.
 * hux_view_commit_direct adds the BIOS check after a successful commit.
 */
#include "launcher/views/play_commit.h"

#include <cstdio>

#include "launcher/consoles/bios.h"
#include "launcher/content/content_selection.h"
#include "launcher/jobs/settings_ops.h"
#include "launcher/model/launcher_model.h"
#include "mods/mod_launcher_provider.h"

namespace {

constexpr const char kModFailed[] = "The mod operation failed.";

void set_status(LauncherModel* m, const char* text) {
  std::snprintf(m->status_line, sizeof m->status_line, "%s", text ? text : "");
}

// The provider's commit for the launch path; false with its sentence.
bool commit_mods(LauncherModel* m) {
  const ModLauncherProvider* p = m->mods;
  // A model with no provider, or a provider with no commit, counts as success, as does a commit
  // that returns non-zero.
  if (!p || !p->provider_commit || p->provider_commit(p->context, hux_model_launch_path(m))) return true;
  const char* why = p->provider_error ? p->provider_error(p->context) : nullptr;
  // An empty provider error falls back to the fixed sentence, so the status line is never left
  // blank on failure.
  set_status(m, why && *why ? why : kModFailed);
  return false;
}

}  // namespace

bool hux_view_commit_direct(LauncherModel* m) {
  if (!m) return true;
  if (!commit_mods(m)) return false;
  if (m->bios_used && m->bios_verify2_hook) {
    hux_model_verify_bios(m);
    if (!m->bios_ok) {
      set_status(m, m->bios_message);
      return false;
    }
  }
  return true;
}

void hux_view_play_commit(LauncherModel* m) {
  if (!m) return;
  if (commit_mods(m)) {
    m->status_line[0] = '\0';
    m->launch_result = kLaunchPlay;
    return;
  }
  // The status line already holds the sentence commit_mods wrote.
  std::fprintf(stderr, "launcher: PLAY refused: %s\n", m->status_line);
  hux_model_set_page(m, kPageMods);
}
