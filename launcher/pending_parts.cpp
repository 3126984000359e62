// Stand-ins for launcher modules not built yet; see pending_parts.h. Each
// returns at once. Only what the model needs to stay consistent is done
// here: the content path is recorded (so PLAY hands it back), the settings
// are copied out, and the launch path follows the content.
#include "launcher/pending_parts.h"

#include <cstdio>
#include <cstring>

// ---- Content selection and play readiness (identification arrives with its module)

void hux_model_select_content(LauncherModel* m, const char* path) {
  if (!m) return;
  m->content_selected = path && *path;
  std::snprintf(m->content_path, sizeof m->content_path, "%s", m->content_selected ? path : "");
  m->patched_rom_path[0] = '\0';
  m->patched_rom_sha1[0] = '\0';
}

const char* hux_model_launch_path(const LauncherModel* m) {
  if (!m) return "";
  return m->patched_rom_path[0] ? m->patched_rom_path : m->content_path;
}

// ---- Selection files

int hux_model_load_selections(const LauncherConfig*, const char*, char* out, size_t size) {
  if (out && size) out[0] = '\0';
  return 0;
}

void hux_model_save_rom_cfg(LauncherModel*) {}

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
