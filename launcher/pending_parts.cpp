// Stand-ins for launcher modules not built yet; see pending_parts.h. Each
// returns at once. Only what the model needs to stay consistent is done
// here: the content path is recorded (so PLAY hands it back), the launch path
// follows the content, a BIOS switch can be undone, the selected renderer's
// id is kept, and located discs are counted.
#include "launcher/pending_parts.h"

#include <cstdio>
#include <cstring>

#include "launcher/seats.h"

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

// ---- BIOS and Transfer Pak

int hux_model_seat_pak_kind(const LauncherModel* m, int seat) {
  if (!m || seat < 0 || seat >= hux_model_local_seat_count(m)) return 0;
  const int o = m->settings.tpak_override[seat];
  if (o == 1) return 1;
  if (o == -1) return 0;
  return m->settings.tpak_rom[seat][0] ? 1 : 0;
}

bool hux_model_bios_card_visible(const LauncherModel* m) { return m && m->bios_used && !m->bios_not_required; }

void hux_model_set_tpak_cart_rom(LauncherModel*, int, const char*) {}
void hux_model_set_tpak_cart_save(LauncherModel*, int, const char*) {}
void hux_model_remove_tpak_cart(LauncherModel*, int) {}
void hux_model_toggle_tpak(LauncherModel*, int) {}

// ---- Used by the setup-job worker, the settings operations and the binding bridge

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

// The other consoles' binding files: nothing is bound and nothing is written.

void hux_keybinds_psx_load(const char*) {}
int hux_keybinds_psx_get(const char*, int, int, int) { return 0; }
void hux_keybinds_psx_set(const char*, int, int, int, int) {}
void hux_keybinds_psx_reset_player(const char*, int) {}
void hux_keybinds_psx_save(const char*) {}
void hux_inputcfg_n64_reload(const char*) {}
void hux_inputcfg_n64_get(const char*, int, int, int, int* kind, int* value) {
  if (kind) *kind = 0;
  if (value) *value = -1;
}
void hux_inputcfg_n64_set(const char*, int, int, int, int, int) {}
void hux_inputcfg_n64_reset(const char*, int) {}
void hux_inputcfg_n64_label(int, int, char* out, size_t capacity) {
  if (out && capacity) std::snprintf(out, capacity, "(unbound)");
}
void hux_keybinds_nes_load(const char*) {}
int hux_keybinds_nes_get(const char*, int, int) { return 0; }
void hux_keybinds_nes_set(const char*, int, int, int) {}
void hux_keybinds_nes_reset_player(const char*, int) {}
int hux_keybinds_nes_camera_key(const char*, int) { return 0; }
void hux_keybinds_nes_camera_set(const char*, int, int) {}
void hux_keybinds_nes_camera_reset(const char*) {}
void hux_keybinds_nes_zapper_flags(const char*, int* mouse, int* crosshair) {
  if (mouse) *mouse = 1;
  if (crosshair) *crosshair = 1;
}
void hux_keybinds_nes_set_zapper(const char*, int, int) {}
void hux_keybinds_genesis_load(const char*) {}
int hux_keybinds_genesis_get_key(const char*, int, int) { return 0; }
void hux_keybinds_genesis_get_pad(const char*, int, int, int* kind, int* index, int* direction) {
  if (kind) *kind = 0;
  if (index) *index = 0;
  if (direction) *direction = 0;
}
void hux_keybinds_genesis_set_key(const char*, int, int, int) {}
void hux_keybinds_genesis_set_pad(const char*, int, int, int, int, int) {}
void hux_keybinds_genesis_reset_player(const char*, int) {}
void hux_keybinds_gb_load(const char*) {}
int hux_keybinds_gb_get(const char*, int, int) { return 0; }
void hux_keybinds_gb_set(const char*, int, int, int) {}
void hux_keybinds_gb_reset(const char*) {}
