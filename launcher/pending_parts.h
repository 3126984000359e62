// Entry points of launcher modules that are not part of this build yet
// (settings operations, the setup-job worker, the binding files, the
// native-dialog self-test and the netplay launch hand-off). The model and `run_window` call them already; until each
// module arrives its entry answers at once, as that module's absence requires
// (pending_parts.cpp). A module that arrives takes its declarations into its
// own header and its definitions out of pending_parts.cpp.
#pragma once
#include <cstddef>

#include "launcher/launcher_model.h"

// ---- Settings operations
// Copies the live settings to `out` (when not null), then remembers the ROM.
void hux_model_store_settings(LauncherModel* model, LauncherSettings* out);

// ---- Setup-job worker
// The setup page's prepare action (a BIOS switch starts it). Without the
// worker no job can run, so a BIOS switch in progress is rolled back.
void hux_model_setup_prepare_step(LauncherModel* model);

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
