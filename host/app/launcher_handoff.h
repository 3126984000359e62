// Handing the game over to the launcher and taking the player's settings
// back: the host fills `LauncherConfig` and `LauncherSettings` from its title
// and its configuration record, calls the launcher, and copies what the
// player changed back into the configuration.
//
// The launcher is a layer above the host, so the host reaches it only through
// the entry points the program installs (`host_install_launcher`, done by the
// title's main). A program without a launcher installs none and chooses its
// ROM without one.
#pragma once
#include <cstddef>
#include <cstdint>

#include "base/rom_identity.h"
#include "host/app/launcher_records.h"

struct DesktopDescriptor;

// The launcher's entry points as the host calls them. Null slots are parts
// this program does not have.
struct HostLauncherEntry {
  // 0 PLAY (the chosen ROM in `rom_out`), 1 quit, 2 the launcher could not
  // run (settings untouched), 3 rebuild requested, 4 closed by a disc check.
  int (*run_window)(const char* window_title, LauncherSettings* settings, LauncherConfig* config, const char* folder,
                    const char* current_rom_path, char* rom_out, size_t rom_out_size);
  void (*set_ingame_mode)(int on);  // 1 around the launcher over a paused game
  // Fills the console part of a zero-filled config; 1 for a known console id.
  int (*apply_platform)(const char* console_id, LauncherConfig* config);
  // The setup pipeline's part of the config (labels, job hooks, gates).
  void (*attach_setup)(LauncherConfig* config, const char* title);
  // After result 3: starts the rebuild and ends the process.
  void (*exit_for_rebuild)(const char* rom_path);
};

// Null uninstalls. The record must outlive its use.
void host_install_launcher(const HostLauncherEntry* entry);
// The installed entry points, null when none (or no run_window).
const HostLauncherEntry* host_launcher(void);

// What the hand-off needs of the desktop start-up: the title, its known
// dumps and identity, and whether the mod runtime came up.
struct LauncherHostInputs {
  const DesktopDescriptor* descriptor;
  const KnownDump* known_dumps;  // the desktop's catalog (the title's rows and the expected dump)
  int known_dump_count;
  bool identity_ok;  // the expected SHA-256 and CRC-32 parsed
  uint8_t identity_sha256[32];
  uint32_t identity_crc;
  bool mods_ready;  // the mod runtime was initialised
};

// Zero-fills and fills both records from the title and the configuration
// record. `config_path` is the --config path (null: the working folder's
// config.ini). `in_game`: the launcher opens over a paused game (no battery
// save path, no setup pipeline). The records borrow texts owned here; they
// stay valid until the next build.
void host_build_launcher_config(const LauncherHostInputs* inputs, LauncherSettings* settings, LauncherConfig* config,
                                const char* config_path, int in_game);

// Copies the settings the host takes back into the configuration record, then
// rewrites config.ini (`config_path`, null: "config.ini") and reloads the key
// and pad maps from it.
void host_apply_launcher_settings(const DesktopDescriptor* descriptor, const LauncherSettings* settings,
                                  const char* config_path);

// 1 when a catalog row is this title's own dump: with a 64-digit expected
// SHA-256, exactly when the row's SHA-256 equals it; otherwise when the row's
// SHA-1 is one of the title's further dumps. Case is ignored.
int host_catalog_row_is_title(const DesktopDescriptor* descriptor, const KnownDump* row);

// The launcher's header callback: one sentence naming the cartridge header of
// an unknown image ("Its header reads ..."); non-zero when one was found.
int host_describe_rom_header(void* context, const uint8_t* data, size_t size, char* out, size_t out_size);

// What the desktop does after the stand-alone launcher.
enum DesktopLauncherAction {
  kLauncherActionPlay,      // the ROM in rom_out; remembered in rom.cfg
  kLauncherActionFallBack,  // choose the ROM without the launcher
  kLauncherActionExit,      // end the run with *exit_code
};

// The stand-alone launcher run of the start-up: builds the records, runs the
// launcher with `initial_rom` (null: none), takes the settings back and maps
// the result. Without installed entry points it falls back at once.
DesktopLauncherAction desktop_run_launcher(const LauncherHostInputs* inputs, const char* window_title,
                                           const char* config_path, const char* initial_rom, char* rom_out,
                                           size_t rom_out_size, int* exit_code);
