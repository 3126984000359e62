// Until mod packages are supported this runtime has no packages: it accepts
// every plan, offers no provider table and runs no hooks. The VRAM watch is
// real, since the PPU reports to it on every VRAM byte.
#include "mods/mod_runtime_c.h"

#include <cstdio>
#include <cstdlib>

namespace {
bool g_watch_enabled = false;
bool g_vram_dirty = false;
}  // namespace

extern "C" {
void snes_mod_runtime_set_rom_catalog_c(const KnownDump* rows, int count) {
  (void)rows;
  (void)count;
}

int snes_mod_runtime_initialize_c(const char* mods_folder, const char* game_id, const char* expected_sha256) {
  (void)mods_folder;
  (void)game_id;
  (void)expected_sha256;
  return 1;
}

const char* snes_mod_runtime_last_error_c(void) { return ""; }

int snes_mod_runtime_commit_c(const char* rom_path) {
  (void)rom_path;
  char err[128];
  return mod_apply_msu1_resources(err, int(sizeof err)) ? 1 : 0;
}

void snes_mod_runtime_activate_plugins_c(void) {}

const ModLauncherProvider* snes_mod_runtime_launcher_provider_c(void) { return nullptr; }

void snes_mod_runtime_frame_tick_c(void) {}

int snes_mod_runtime_filter_apu_write_c(uint16_t address, uint8_t value) {
  (void)address;
  (void)value;
  return 0;
}
}

void mod_vram_watch_note_write(uint16_t vram_word_address) {
  (void)vram_word_address;
  if (g_watch_enabled) g_vram_dirty = true;
}

bool mod_vram_watch_take_dirty(void) {
  bool d = g_vram_dirty;
  g_vram_dirty = false;
  return d;
}

void mod_vram_watch_enable(bool on) { g_watch_enabled = on; }

bool mod_apply_msu1_resources(char* err, int err_size) {
  // No enabled mod carries MSU-1 resources.
  if (setenv("CORVELQUIN_MSU1", "", 1) != 0) {
    std::snprintf(err, size_t(err_size), "cannot clear MSU-1 resource environment");
    return false;
  }
  return true;
}
