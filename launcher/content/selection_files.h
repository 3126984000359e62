// The player's choices between runs, one line each: `rom.cfg` (the selected
// ROM; the desktop host reads it too), `disc.cfg` (the disc, or a disc set
// one path per line) and `bios.cfg`. Looked up in the working folder, then
// beside the executable; a remembered path counts only while the file it
// names still opens.
#pragma once
#include <cstddef>
#include <cstdio>

#include "launcher/model/launcher_model.h"

// 1 when the first line of `name` (working folder first, then beside the
// executable) is not empty, is at most 1,023 characters, names a file that
// opens for reading and fits in `out` (the line without its CR/LF). 0
// otherwise, also for a null out or zero capacity.
int hux_cfg_read_line(const char* name, char* out, size_t capacity);
// The first line of an open selection file: 1 when it is not empty, at most
// 1,023 characters and fits in `out` (CR and LF removed). The file is not
// checked.
int hux_cfg_first_line(FILE* file, char* out, size_t capacity);

// Writes "value\n" to `name` in `folder` (null: the working folder), through a
// temporary sibling; an empty or null value deletes the file. Nothing when
// the name is empty or the joined path is 1,100 characters or longer.
void hux_cfg_write_line(const char* folder, const char* name, const char* value);

// The remembered content at start: 0 when `current_rom_path` opens (the
// host's ROM wins); else 1 with the path in `out` from the ROM selection file,
// then rom.cfg, then disc.cfg.
int hux_model_load_selections(const LauncherConfig* config, const char* current_rom_path, char* out, size_t size);

// Remembers the selected ROM at launcher exit: only one PLAY would start
// (never a refused file; only a verified one when the host has expectations;
// nothing when the window was closed over the paused game, which goes on).
void hux_model_save_rom_cfg(LauncherModel* model);

// Remembers ROM, disc set and BIOS after a change, and tells the host; a
// refused cartridge file leaves rom.cfg and disc.cfg as they were.
void hux_model_save_selections(LauncherModel* model);
