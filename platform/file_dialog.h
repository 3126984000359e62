// The desktop's open-file dialog. Linux has no system dialog a program can
// call directly, so this runs zenity, else kdialog, as a child process and
// reads the chosen path from its output. Without either, the dialog counts as
// cancelled after a message that tells the player how to name the file on the
// command line instead.
#pragma once
#include <cstddef>

struct FileDialogFilter {
  const char* label;     // "SNES ROMs (*.sfc;*.smc)"
  const char* patterns;  // "*.sfc;*.smc"; "*.*" means every file
};

// 1 with the chosen file's full path in `out` (NUL-terminated), 0 when
// cancelled, when no chooser could run, or when the path does not fit.
// `cli_hint` names the command-line way round a missing chooser ("--rom").
// Blocks until the player answers.
int platform_open_file_dialog(const char* title, const FileDialogFilter* filters, int filter_count,
                              const char* cli_hint, char* out, size_t out_size);

// Answers dialogs in place of the real choosers (tests); null restores them.
using FileDialogHook = int (*)(const char* title, const FileDialogFilter* filters, int filter_count, char* out,
                               size_t out_size);
void platform_file_dialog_set_hook(FileDialogHook hook);

