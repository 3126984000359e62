// The mod runtime's C-callable entries, as the host and the console see them.
// Every entry is safe to call when no mod runtime is initialised: it then
// does nothing and reports "nothing to do" (0 or null).
#pragma once
#include <cstdint>

struct KnownDump;
struct ModLauncherProvider;

extern "C" {
void snes_mod_runtime_set_rom_catalog_c(const KnownDump* rows, int count);
int snes_mod_runtime_initialize_c(const char* mods_folder, const char* game_id, const char* expected_sha256);
const char* snes_mod_runtime_last_error_c(void);
int snes_mod_runtime_commit_c(const char* rom_path);
void snes_mod_runtime_activate_plugins_c(void);
const ModLauncherProvider* snes_mod_runtime_launcher_provider_c(void);
void snes_mod_runtime_frame_tick_c(void);
int snes_mod_runtime_filter_apu_write_c(uint16_t address, uint8_t value);
}

// Called for every VRAM data byte written through $2118/$2119 (CPU, general
// DMA or HDMA). Sets the watch's VRAM-dirty flag when the watch is enabled.
void mod_vram_watch_note_write(uint16_t vram_word_address);
// True (and cleared) when VRAM was written since the last call while the
// watch was enabled.
bool mod_vram_watch_take_dirty(void);
void mod_vram_watch_enable(bool on);

// Runs inside a commit: points CORVELQUIN_MSU1 at the MSU-1 resource folder of
// an enabled mod, or empties it. False with a reason in err on failure.
bool mod_apply_msu1_resources(char* err, int err_size);
