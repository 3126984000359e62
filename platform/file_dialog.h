// The desktop's file dialogs: open a file, save a file, choose a folder.
// Linux has no system dialog a program can call directly, so this runs
// zenity, else kdialog, as a child process with an argument vector (never a
// shell: titles, patterns and folders reach the helper as they are) and reads
// the chosen path from its output. The answer is taken only when it is one
// line that fits the caller's buffer and names something that exists (a
// folder for the folder dialog; for the save dialog, a name whose folder
// exists).
#pragma once
#include <cstddef>

struct FileDialogFilter {
  const char* label;     // "SNES ROMs (*.sfc;*.smc)"
  const char* patterns;  // "*.sfc;*.smc"; "*.*" means every file
};

enum FileDialogKind : int {
  kFileDialogOpen = 0,
  kFileDialogSave = 1,
  kFileDialogFolder = 2,
};

struct FileDialogRequest {
  FileDialogKind kind;
  const char* title;  // null: the helper's own
  const FileDialogFilter* filters;
  int filter_count;  // below 1: no filter
  const char* start_folder;  // where it opens: a folder (for open and save, with a trailing "/") or, for open
                             // and save, a file; null or empty: the current folder
};

// Answers of platform_file_dialog.
enum FileDialogAnswer : int {
  kFileDialogNoHelper = -1,  // no helper program could show the dialog
  kFileDialogCancelled = 0,  // also: an answer that is not one existing path, or does not fit
  kFileDialogChosen = 1,     // the path is in `out`, NUL-terminated
};

// Shows the dialog and blocks until the player answers. `out` is emptied
// first; a null `out` or a size of 0 answers kFileDialogCancelled at once.
int platform_file_dialog(const FileDialogRequest* request, char* out, size_t out_size);

// True when zenity or kdialog is an executable file on PATH, or a hook stands
// in for them.
bool platform_file_dialog_native_available(void);

// The open dialog for the desktop's ROM choice: 1 with the chosen file's full
// path in `out`, 0 when cancelled, when no chooser could run, or when the
// path does not fit. `cli_hint` names the command-line way round a missing
// chooser ("--rom"), which is then printed on standard error.
int platform_open_file_dialog(const char* title, const FileDialogFilter* filters, int filter_count,
                              const char* cli_hint, char* out, size_t out_size);

// Answers dialogs in place of the real helpers (tests); null restores them.
// The hook's answer is platform_file_dialog's.
using FileDialogHook = int (*)(const FileDialogRequest* request, char* out, size_t out_size);
void platform_file_dialog_set_hook(FileDialogHook hook);
