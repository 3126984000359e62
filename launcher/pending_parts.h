// Entry points of launcher modules that are not part of this build yet
// (content identification and selection, selection files, BIOS, discs,
// memory cards and the Transfer Pak, the game password, the mod provider
// table and the other consoles' binding files). The model, `run_window`, the
// setup-job worker, the settings operations, the binding bridge and the
// dashboard cards call them already; until each module arrives its entry
// answers at once, as that module's absence requires (pending_parts.cpp). A
// module that arrives takes its declarations into its own header and its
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

// ---- BIOS, memory cards, Transfer Pak, game password
void hux_model_verify_bios(LauncherModel* model);
void hux_model_probe_memcard(LauncherModel* model, int slot);
void hux_model_probe_tpak_cart(LauncherModel* model, int seat);
void hux_model_read_password(LauncherModel* model);

// ---- BIOS and Transfer Pak (the card table calls these; each stand-in does
// the one field change its name says, nothing more)
// A seat's pak: 0 none, 1 Transfer Pak.
int hux_model_seat_pak_kind(const LauncherModel* model, int seat);
bool hux_model_bios_card_visible(const LauncherModel* model);
void hux_model_set_tpak_cart_rom(LauncherModel* model, int seat, const char* path);
void hux_model_set_tpak_cart_save(LauncherModel* model, int seat, const char* path);
void hux_model_remove_tpak_cart(LauncherModel* model, int seat);
void hux_model_toggle_tpak(LauncherModel* model, int seat);

// ---- Used by the setup-job worker, the settings operations and the binding
// bridge; each arrives with its own module.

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

// The other consoles' binding files. Players and actions are 0-based; out of
// range reads 0 and writes nothing. Each setter writes its file at once.
void hux_keybinds_psx_load(const char* path);
int hux_keybinds_psx_get(const char* path, int player, int action, int slot);
void hux_keybinds_psx_set(const char* path, int player, int action, int slot, int code);
void hux_keybinds_psx_reset_player(const char* path, int player);
void hux_keybinds_psx_save(const char* path);
void hux_inputcfg_n64_reload(const char* path);
void hux_inputcfg_n64_get(const char* path, int device, int input, int bind, int* kind, int* value);
void hux_inputcfg_n64_set(const char* path, int device, int input, int bind, int kind, int value);
void hux_inputcfg_n64_reset(const char* path, int device);
void hux_inputcfg_n64_label(int kind, int value, char* out, size_t capacity);
void hux_keybinds_nes_load(const char* path);
int hux_keybinds_nes_get(const char* path, int player, int action);
void hux_keybinds_nes_set(const char* path, int player, int action, int code);
void hux_keybinds_nes_reset_player(const char* path, int player);
int hux_keybinds_nes_camera_key(const char* path, int index);
void hux_keybinds_nes_camera_set(const char* path, int index, int code);
void hux_keybinds_nes_camera_reset(const char* path);
void hux_keybinds_nes_zapper_flags(const char* path, int* mouse, int* crosshair);
void hux_keybinds_nes_set_zapper(const char* path, int mouse, int crosshair);
void hux_keybinds_genesis_load(const char* path);
int hux_keybinds_genesis_get_key(const char* path, int player, int button);
void hux_keybinds_genesis_get_pad(const char* path, int player, int button, int* kind, int* index, int* direction);
void hux_keybinds_genesis_set_key(const char* path, int player, int button, int code);
void hux_keybinds_genesis_set_pad(const char* path, int player, int button, int kind, int index, int direction);
void hux_keybinds_genesis_reset_player(const char* path, int player);
void hux_keybinds_gb_load(const char* path);
int hux_keybinds_gb_get(const char* path, int action, int slot);
void hux_keybinds_gb_set(const char* path, int action, int slot, int code);
void hux_keybinds_gb_reset(const char* path);
