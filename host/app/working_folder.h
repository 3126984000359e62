// The executable's folder and the working folder. The configuration, the
// saves folder and the assets resolve against the working folder; rom.cfg
// and keybinds.ini are looked up beside the executable, or in the working
// folder when the executable's folder is not writable.
#pragma once
#include <cstddef>

// The write probe created (and removed) to test the executable's folder.
constexpr const char kWriteProbeName[] = ".corvelquin_write_probe";

// 1 when the executable's full path was stored and fit (shorter than size):
// where the running program's file is, or was when it has since been
// removed or replaced (the kernel's " (deleted)" mark is not part of it).
int exe_module_path(char* buffer, size_t size);
// The executable's folder with a trailing "/", or "./" when the module path
// cannot be had (query failed, empty, 1024 characters or longer, no
// separator). Returns the formatted length.
int exe_dir(char* buffer, size_t size);
// 1 with the executable's file name without its folder; 0 when it does not
// fit or the module path is unavailable. Linux executables carry no
// extension, so nothing is stripped.
int exe_base_name(char* buffer, size_t size);
// 1 with the executable's folder followed by `name`; 0 for a null name or
// buffer, size 0, the "./" fallback of exe_dir, or a result that does not fit.
int path_in_exe_dir(const char* name, char* buffer, size_t size);
// The same for the files a player keeps beside the executable (rom.cfg,
// keybinds.ini), except when the anchoring found the executable's folder not
// writable: they then go to the working folder with config.ini and the
// saves (1 with the absolute path there).
int path_in_player_dir(const char* name, char* buffer, size_t size);
// 1 with the absolute form of a non-empty path (joined to the working folder,
// "." and ".." resolved lexically, nothing looked up on disk) when it is
// shorter than 1024 characters and than size; 0 otherwise, buffer untouched.
int path_make_absolute(const char* path, char* buffer, size_t size);

// 1 when the path opens for reading as a file (a folder does not).
int file_exists(const char* path);

// 1 when the working folder became the executable's folder: it must pass the
// write probe first. Prints why on standard error when it declines.
int host_anchor_to_exe_dir(void);

// The whole anchoring, run when no "--config" was given: the executable's
// folder when writable; else the first folder among the current one, its
// parent and its grandparent that holds config.ini; then a missing config.ini
// is generated from the default text (in the folder of `program_path`,
// argv[0], when the current one refuses it). Logs where it settled.
void host_anchor_working_folder(const char* program_path);

// ---- Seams for tests ---------------------------------------------------

// Stands in for the executable's path (null: the real one again).
void exe_set_module_path_override(const char* path);
// Reads the executable's path from the symbolic link `link` in place of
// /proc/self/exe (null: that again).
void exe_set_module_link_for_tests(const char* link);
// Creates and removes the write probe at `path`; true when that worked.
using WriteProbeFn = bool (*)(const char* path);
// Replaces the probe (null: the real one again) and forgets what an earlier
// anchoring found.
void working_folder_set_write_probe(WriteProbeFn probe);
