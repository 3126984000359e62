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

// ---- Netplay launch hand-off

bool hux_netplay_handoff(LauncherSettings*, const LauncherConfig*, const char*, char*, size_t, int*) { return false; }

// ---- Settings operations, seats and capture, Transfer Pak, setup jobs

void hux_model_set_page(LauncherModel* m, int page) {
  if (m && page >= 0 && page <= kPageLast) m->page = page;
}

int hux_capture_begin_key(LauncherModel* m, int action) {
  const int count = m && m->profile ? m->profile->action_count : 12;
  if (m && action >= 0 && action < count && action < kModelActions) {
    m->capture_shortcut = m->capture_hotkey = m->capture_camera = 0;
    m->capture_binding = m->capturing = 1;
    m->capture_action = action;
    m->capture_slot = 0;
    m->capture_pad = 0;
  }
  return count;
}

int hux_capture_begin_pad(LauncherModel* m, int action) {
  const int count = hux_capture_begin_key(m, action);
  if (m && m->capturing) m->capture_pad = 1;
  return count;
}

void hux_capture_begin_hotkey(LauncherModel* m, int hotkey) {
  if (!m || hotkey < 0 || hotkey >= kModelHotkeys) return;
  m->capturing = 0;
  m->capture_camera = 0;
  m->capture_hotkey = 1;
  m->hotkey_index = hotkey;
}

int hux_model_local_seat_count(const LauncherModel* m) {
  if (!m) return 0;
  int n = m->max_players < 1 ? 1 : m->max_players > 8 ? 8 : m->max_players;
  if (!(m->profile && m->profile->all_seats_local) && m->tpak_seats < n) n = m->tpak_seats;
  return n < 0 ? 0 : n > 4 ? 4 : n;
}

int hux_model_seat_pak_kind(const LauncherModel* m, int seat) {
  if (!m || seat < 0 || seat >= hux_model_local_seat_count(m)) return 0;
  const int o = m->settings.tpak_override[seat];
  if (o == 1) return 1;
  if (o == -1) return 0;
  return m->settings.tpak_rom[seat][0] ? 1 : 0;
}

static bool is_psx(const LauncherModel* m) { return m->profile && m->profile->id && !std::strcmp(m->profile->id, "psx"); }

bool hux_model_multitap_offered(const LauncherModel* m) { return m && m->max_players > 2 && is_psx(m); }

bool hux_model_multitap_analog_offered(const LauncherModel* m) {
  return hux_model_multitap_offered(m) && !(!m->controller_types_from_profile && m->default_controller_type == 2);
}

bool hux_model_virtual_stylus_offered(const LauncherModel* m) { return m && m->virtual_stylus_offered; }

bool hux_model_bios_card_visible(const LauncherModel* m) { return m && m->bios_used && !m->bios_not_required; }

void hux_model_set_tpak_cart_rom(LauncherModel*, int, const char*) {}
void hux_model_set_tpak_cart_save(LauncherModel*, int, const char*) {}
void hux_model_remove_tpak_cart(LauncherModel*, int) {}
void hux_model_toggle_tpak(LauncherModel*, int) {}

void hux_job_start_content_import(LauncherModel*, const char*, const char*, const char*, const char*) {}
