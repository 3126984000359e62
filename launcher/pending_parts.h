// Entry points of launcher modules that are not part of this build yet
// (content identification and selection, selection files, BIOS, discs,
// memory cards and the Transfer Pak, the game password, the binding files,
// the native-dialog self-test, the netplay launch hand-off, the mod provider
// table and the NES key file). The model, `run_window`, the setup-job worker
// and the settings operations call them already; until each module arrives
// its entry answers at once, as that module's absence requires
// (pending_parts.cpp). A module that arrives takes its declarations into its
// own header and its definitions out of pending_parts.cpp.
#pragma once
#include <cstddef>

#include "launcher/launcher_model.h"

// ---- Content selection and play readiness
// Records `path` as the content and identifies it.
void hux_model_select_content(LauncherModel* model, const char* path);
// The prepared patched ROM when there is one, else the content path; "" for null.
const char* hux_model_launch_path(const LauncherModel* model);

// ---- Selection files
// The remembered content at start: 1 with the path in `out`.
int hux_model_load_selections(const LauncherConfig* config, const char* current_rom_path, char* out, size_t size);
// Remembers the selected ROM at launcher exit.
void hux_model_save_rom_cfg(LauncherModel* model);

// ---- BIOS, memory cards, Transfer Pak, game password
void hux_model_verify_bios(LauncherModel* model);
void hux_model_probe_memcard(LauncherModel* model, int slot);
void hux_model_probe_tpak_cart(LauncherModel* model, int seat);
void hux_model_read_password(LauncherModel* model);

// ---- Native dialogs
// Runs the file-picker self-test when the environment asks for it; true when it ran.
bool hux_picker_selftest(void);

// ---- Netplay launch hand-off
// True when a netplay launch record took the call over; `*result` is then
// what run_window returns.
bool hux_netplay_handoff(LauncherSettings* settings, const LauncherConfig* config, const char* current_rom_path,
                         char* out_path, size_t out_capacity, int* result);

// ---- Used by the setup-job worker and the settings operations; each arrives
// with its own module.

// Selection files: remembers ROM, disc and BIOS after a change.
void hux_model_save_selections(LauncherModel* model);
// BIOS: puts the BIOS in use before a switch back (verified, selections saved).
void hux_model_restore_previous_bios(LauncherModel* model);
// Discs: how many discs of the set have a path that opens.
int hux_model_located_disc_count(const LauncherModel* model);
// Content identification: the id of the selected renderer into renderer_name.
void hux_model_update_renderer_name(LauncherModel* model);

// The mod provider table: whether it imports content for a mod, and the import
// itself (any thread; `progress` gets `job`). The VSync query names an enabled
// feature whose record sets `forces_vsync_off` (the field agreed with the
// provider) in `out`; false when none does.
bool hux_mods_import_available(const ModLauncherProvider* provider);
int hux_mods_import_content(const ModLauncherProvider* provider, const char* id_a, const char* id_b, const char* id_c,
                            const char* resource_path, const char* input, HuxProgressFn progress, void* job,
                            char* error, size_t error_size);
bool hux_mods_vsync_off_feature(const ModLauncherProvider* provider, char* out, size_t size);

// NES key file: both light-gun switches at once.
void hux_keybinds_nes_set_zapper(const char* path, int mouse, int crosshair);

// ---- Binding files
// Loads the console's binding files and refreshes every label.
void hux_bind_load_all(LauncherModel* model, const char* config_path, const char* keybinds_path);
// The key file of the NES kind ("keybinds.ini" until the binding files arrive).
const char* hux_bind_nes_keys_path(void);
