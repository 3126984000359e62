// The launcher's one entry, `run_window`, and the small helpers the whole
// launcher core shares: boot-timing marks, the text hook, trimming and
// case-insensitive equality, the remembered rebuild request and the window
// size file `launcher-window.ini`.
//
// The same call serves the stand-alone launcher before a game starts and the
// in-game launcher over a paused game (`hux_set_ingame_mode`). Main thread
// only.
#pragma once
#include <cstddef>
#include <cstdio>

#include "host/app/launcher_handoff.h"
#include "host/app/launcher_records.h"

// run_window's results.
enum RunWindowResult : int {
  kRunWindowPlay = 0,         // settings stored, config.ini written, the launch path in `out`
  kRunWindowQuit = 1,         // settings stored, config.ini written, the match session cleared
  kRunWindowUnavailable = 2,  // no window (or the picker self-test ran): nothing stored
  kRunWindowRebuild = 3,      // as PLAY, and the rebuild request is kept
  kRunWindowDiscCheck = 4,    // closed by a disc console's identity hook, before anything is stored
};

// Runs the launcher until the player decides. `title` null: "Launcher";
// `settings` and `config` may each be null; `folder` is not read;
// `current_rom_path` may be null. `out` (capacity `out_capacity`) receives
// the launch path for PLAY and rebuild; `current_rom_path` when the window
// was closed over the paused game (the game goes on, whatever was chosen).
int run_window(const char* title, LauncherSettings* settings, LauncherConfig* config, const char* folder,
               const char* current_rom_path, char* out, size_t out_capacity);

// 1 before the in-game launcher's run_window, 0 after it: the window then
// keeps SDL running when it closes (1) or shuts it down (0).
void hux_set_ingame_mode(int on);

// The rebuild script path kept at the last rebuild exit: 1 with it in `out`
// (truncated), 0 when none is kept or there is no room.
int hux_rebuild_request(char* out, size_t capacity);

// One "[boot-timing]" line on standard error while PSX_LAUNCHER_BOOT_TIMING
// (or, when that is unset or empty, ZEP_BOOT_TIMING) is set to a value not
// beginning with "0". Null or empty labels print "?".
void hux_boot_mark(const char* label);

// The text itself, or "" for null: every label a page shows passes here.
const char* hux_text(const char* text);
// Skips leading white space, cuts trailing white space in place; returns the
// first non-blank character.
char* hux_str_trim(char* text);
// 1 when equal ignoring ASCII case, else 0.
int hux_str_equal_nocase(const char* a, const char* b);

// ---- launcher-window.ini: the window's logical size between runs

constexpr int kLauncherDefaultWidth = 1100;
constexpr int kLauncherDefaultHeight = 880;
constexpr int kLauncherMinLogical = 200;
constexpr int kLauncherMaxLogical = 16384;

// "launcher-window.ini" in the folder of `config_ini_path` (the part up to
// its last "/" or "\"); 0 when the path is empty or the result does not fit.
int hux_window_size_path(const char* config_ini_path, char* out, size_t capacity);
// Reads both sizes; 1 when both lines are valid (200..16384, nothing but
// white space after the number), else 0 and the outputs are untouched.
int hux_window_size_read(const char* path, int* width, int* height);
// The same over an open stream.
int hux_window_size_parse(FILE* file, int* width, int* height);
// Writes the file (through a temporary sibling); 0 when a size is out of range
// or the file cannot be written.
int hux_window_size_write(const char* path, int width, int height);

// The entry points the host calls, for the program to install
// (host_install_launcher).
const HostLauncherEntry* launcher_host_entry(void);
