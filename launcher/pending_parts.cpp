// Stand-ins for launcher modules not built yet; see pending_parts.h. Each
// returns at once. Only what the model needs to stay consistent is done
// here: the settings are copied out.
#include "launcher/pending_parts.h"

#include <cstdio>
#include <cstring>

#include "launcher/selection_files.h"

// ---- Discs

int hux_model_disc_count(const LauncherModel* m) { return m ? m->disc_count : 0; }
const char* hux_model_disc_path(const LauncherModel*, int) { return ""; }
int hux_model_located_disc_count(const LauncherModel*) { return 0; }
void hux_model_match_disc(LauncherModel* m) {
  if (m && m->disc_count < 1) m->disc_index = -1;
}
void hux_model_probe_disc_identity(LauncherModel*) {}

// ---- Settings operations

void hux_model_store_settings(LauncherModel* m, LauncherSettings* out) {
  if (!m) return;
  if (out) *out = m->settings;
  hux_model_save_rom_cfg(m);
}

// ---- BIOS, memory cards, Transfer Pak, game password

void hux_model_verify_bios(LauncherModel*) {}
void hux_model_probe_memcard(LauncherModel*, int) {}
void hux_model_probe_tpak_cart(LauncherModel*, int) {}
void hux_model_read_password(LauncherModel*) {}

// ---- Binding files

void hux_bind_load_all(LauncherModel*, const char*, const char*) {}

// ---- Native dialogs

bool hux_picker_selftest(void) { return false; }

// ---- Netplay launch hand-off

bool hux_netplay_handoff(LauncherSettings*, const LauncherConfig*, const char*, char*, size_t, int*) { return false; }
