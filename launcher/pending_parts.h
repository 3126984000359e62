// Entry points of launcher modules that are not part of this build yet
// (content identification and selection, selection files, settings
// operations, BIOS, discs, memory cards and the Transfer Pak, the game
// password, the binding files, the native-dialog self-test and the netplay
// launch hand-off). The model and `run_window` call them already; until each
// module arrives its entry answers at once, as that module's absence requires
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

// ---- Settings operations
// Copies the live settings to `out` (when not null), then remembers the ROM.
void hux_model_store_settings(LauncherModel* model, LauncherSettings* out);

// ---- BIOS, memory cards, Transfer Pak, game password
void hux_model_verify_bios(LauncherModel* model);
void hux_model_probe_memcard(LauncherModel* model, int slot);
void hux_model_probe_tpak_cart(LauncherModel* model, int seat);
void hux_model_read_password(LauncherModel* model);

// ---- Binding files
// Loads the console's binding files and refreshes every label.
void hux_bind_load_all(LauncherModel* model, const char* config_path, const char* keybinds_path);

// ---- Native dialogs
// Runs the file-picker self-test when the environment asks for it; true when it ran.
bool hux_picker_selftest(void);

// ---- Netplay launch hand-off
// True when a netplay launch record took the call over; `*result` is then
// what run_window returns.
bool hux_netplay_handoff(LauncherSettings* settings, const LauncherConfig* config, const char* current_rom_path,
                         char* out_path, size_t out_capacity, int* result);
