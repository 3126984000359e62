// The mod system's C-callable entries: the whole interface between the mod
// runtime (written with exceptions and standard containers) and the plain-C
// rest of the program. No exception leaves an entry: each one reports it as
// "mods: <entry> failed: <text>" on standard error, keeps "Mods are
// unavailable: <text>" as the last error and returns 0, null or nothing.
//
// Every entry is safe to call when no mod runtime is initialised: the commit
// then succeeds doing nothing, the provider is null and activation calls
// nothing.
#pragma once
#include <cstdint>
#include <string_view>

#include "mods/mod_launcher_provider.h"

struct KnownDump;

extern "C" {
// The title's known dumps (kept by pointer for the process) for the wrong-ROM
// sentences of ROM resources. Count below 1 or null rows: no rows.
void snes_mod_runtime_set_rom_catalog_c(const KnownDump* rows, int count);
// Null folder: "mods" in the working folder; null id or digest: "". 1 when
// the runtime is ready, else 0 with the reason in the last error.
int snes_mod_runtime_initialize_c(const char* mods_folder, const char* game_id, const char* expected_sha256);
// The last error ("" when none), valid until the next mod call.
const char* snes_mod_runtime_last_error_c(void);
// Null path: no ROM check. 0 when the plan is refused (the last error says why).
int snes_mod_runtime_commit_c(const char* rom_path);
void snes_mod_runtime_activate_plugins_c(void);
// The launcher's table while the runtime is initialised, else null.
const ModLauncherProvider* snes_mod_runtime_launcher_provider_c(void);
// Once per visible frame: the frame-tick hooks in order. A hook that throws
// ends the list for this frame.
void snes_mod_runtime_frame_tick_c(void);
// Each CPU write to an APU port ($2140-$217F): the filters in order until one
// answers non-zero (1: the write is dropped). A filter that throws ends the
// list and the write goes through.
int snes_mod_runtime_filter_apu_write_c(uint16_t address, uint8_t value);
}

// The PPU's report of each VRAM data byte written through $2118/$2119 (CPU,
// general DMA or HDMA): sets the watch's vram_changed while it is enabled.
void mod_vram_watch_note_write(uint16_t vram_word_address);

// The failure report every entry and provider function makes: one line on
// standard error, and "Mods are unavailable: <message>" as the last error.
void mod_report_failure(const char* entry, std::string_view message);
// The same for whatever is being thrown; call only inside a catch block.
void mod_report_current_exception(const char* entry);

// The table the provider entry hands out (also while not initialised, for tests).
const ModLauncherProvider* mod_launcher_provider(void);
