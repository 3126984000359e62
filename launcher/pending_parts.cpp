// Stand-ins for launcher modules not built yet; see pending_parts.h. Each
// returns at once. Only what the model needs to stay consistent is done
// here: the settings are copied out.
#include "launcher/pending_parts.h"

#include <cstdio>
#include <cstring>

#include "launcher/bios.h"
#include "launcher/selection_files.h"

// ---- Settings operations

void hux_model_store_settings(LauncherModel* m, LauncherSettings* out) {
  if (!m) return;
  if (out) *out = m->settings;
  hux_model_save_rom_cfg(m);
}

// ---- Setup-job worker

void hux_model_setup_prepare_step(LauncherModel* m) {
  if (!m) return;
  hux_model_restore_previous_bios(m);
  m->setup_job_from_setup_page = 0;
}

// ---- Binding files

void hux_bind_load_all(LauncherModel*, const char*, const char*) {}

// ---- Native dialogs

bool hux_picker_selftest(void) { return false; }

// ---- Netplay launch hand-off

bool hux_netplay_handoff(LauncherSettings*, const LauncherConfig*, const char*, char*, size_t, int*) { return false; }
