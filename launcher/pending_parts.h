// Entry points of launcher modules that are not part of this build yet
// (content identification and selection, selection files, settings
// operations, BIOS, discs, memory cards and the Transfer Pak, the game
// password, the binding files and the netplay launch hand-off). The model
// and `run_window` call them already; until each module arrives its entry
// answers at once, as that module's absence requires (pending_parts.cpp).
// A module that arrives takes its declarations into its own header and its
// definitions out of pending_parts.cpp.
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

// ---- Netplay launch hand-off
// True when a netplay launch record took the call over; `*result` is then
// what run_window returns.
bool hux_netplay_handoff(LauncherSettings* settings, const LauncherConfig* config, const char* current_rom_path,
                         char* out_path, size_t out_capacity, int* result);

// ---- Settings operations, seats and capture, Transfer Pak, setup jobs (the
// card table and the automation script call these; each stand-in does the
// one field change its name says, nothing more)
// The page shown: 0..kPageLast; other values are ignored.
void hux_model_set_page(LauncherModel* model, int page);
// Binding capture of a key, a pad button or a hotkey (0..17).
int hux_capture_begin_key(LauncherModel* model, int action);
int hux_capture_begin_pad(LauncherModel* model, int action);
void hux_capture_begin_hotkey(LauncherModel* model, int hotkey);
// Seats that carry a controller-pak slot: 0..4.
int hux_model_local_seat_count(const LauncherModel* model);
// A seat's pak: 0 none, 1 Transfer Pak.
int hux_model_seat_pak_kind(const LauncherModel* model, int seat);
bool hux_model_multitap_offered(const LauncherModel* model);
bool hux_model_multitap_analog_offered(const LauncherModel* model);
bool hux_model_virtual_stylus_offered(const LauncherModel* model);
bool hux_model_bios_card_visible(const LauncherModel* model);
void hux_model_set_tpak_cart_rom(LauncherModel* model, int seat, const char* path);
void hux_model_set_tpak_cart_save(LauncherModel* model, int seat, const char* path);
void hux_model_remove_tpak_cart(LauncherModel* model, int seat);
void hux_model_toggle_tpak(LauncherModel* model, int seat);
// Starts the mod content import as a setup job.
void hux_job_start_content_import(LauncherModel* model, const char* package_id, const char* feature_id,
                                  const char* resource_id, const char* path);
