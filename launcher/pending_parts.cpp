// Stand-ins for launcher modules not built yet; see pending_parts.h. Each
// returns at once. Only what the model needs to stay consistent is done
// here: the content path is recorded (so PLAY hands it back), the launch path
// follows the content, a BIOS switch can be undone, the selected renderer's
// id is kept, and located discs are counted.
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

// ---- BIOS, memory cards, Transfer Pak, game password

void hux_model_verify_bios(LauncherModel*) {}
void hux_model_probe_memcard(LauncherModel*, int) {}
void hux_model_probe_tpak_cart(LauncherModel*, int) {}
void hux_model_read_password(LauncherModel*) {}

// ---- Native dialogs

bool hux_picker_selftest(void) { return false; }

// ---- Netplay launch hand-off

bool hux_netplay_handoff(LauncherSettings*, const LauncherConfig*, const char*, char*, size_t, int*) { return false; }

// ---- Used by the setup-job worker and the settings operations

void hux_model_save_selections(LauncherModel*) {}

void hux_model_restore_previous_bios(LauncherModel* m) {
  if (!m || !m->has_previous_bios) return;
  std::snprintf(m->settings.bios_path, sizeof m->settings.bios_path, "%s", m->previous_bios);
  m->has_previous_bios = 0;
  m->previous_bios[0] = '\0';
  m->pending_bios_path[0] = '\0';
  hux_model_verify_bios(m);
  hux_model_save_selections(m);
}

int hux_model_located_disc_count(const LauncherModel* m) {
  int located = 0;
  for (int i = 0; m && i < m->disc_count; i++) {
    const char* path = m->disc_paths[i][0] ? m->disc_paths[i] : m->disc_rows[i].default_path;
    if (FILE* f = path && *path ? std::fopen(path, "rb") : nullptr) {
      std::fclose(f);
      located++;
    }
  }
  return located;
}

void hux_model_update_renderer_name(LauncherModel* m) {
  if (!m) return;
  const int i = m->settings.renderer_index;
  const char* id = m->renderer_ids && i >= 0 && i < m->renderer_count ? m->renderer_ids[i] : nullptr;
  std::snprintf(m->settings.renderer_name, sizeof m->settings.renderer_name, "%.63s", id ? id : "");
}

bool hux_mods_import_available(const ModLauncherProvider*) { return false; }

int hux_mods_import_content(const ModLauncherProvider*, const char*, const char*, const char*, const char*,
                            const char*, HuxProgressFn, void*, char* error, size_t error_size) {
  if (error && error_size) error[0] = '\0';
  return 0;
}

bool hux_mods_vsync_off_feature(const ModLauncherProvider*, char* out, size_t size) {
  if (out && size) out[0] = '\0';
  return false;
}

void hux_keybinds_nes_set_zapper(const char*, int, int) {}

// ---- Binding files

void hux_bind_load_all(LauncherModel*, const char*, const char*) {}
const char* hux_bind_nes_keys_path(void) { return "keybinds.ini"; }
