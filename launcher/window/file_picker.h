// The launcher's file and folder dialogs: the wrapper the file picker calls.
// It fills in default titles, reports the answer in one small code and checks
// an opened file against the dialog's patterns, because the system dialog
// lets the player type any name. The dialogs themselves are the platform's
// (zenity or kdialog, run without a shell); where neither exists the answer
// is -1 and the caller opens the built-in browser instead.
//
// Every dialog blocks the calling thread (the UI thread) until the player
// closes it.
#pragma once
#include <cstddef>

// Answers of the three dialogs. The buffer is emptied before the dialog
// opens; a chosen path is copied whole (a path that does not fit counts as
// no choice) and always terminated.
enum HuxPickerAnswer : int {
  kPickerUnavailable = -1,  // null buffer, size 0, or no dialog helper on this system
  kPickerCancelled = 0,     // also: the open dialog's file was refused by the patterns
  kPickerChosen = 1,
};

// `patterns` ("*.cue", "*") count `count`; none when count < 1 or null.
// `description` labels the filter (the patterns themselves when null).
// `start` is where the dialog opens: a folder ending in "/", or a file to
// start on (null or "": the current folder).
int hux_picker_open_file(const char* title, const char* const* patterns, int count, const char* description,
                         char* out, size_t size, const char* start = nullptr);
int hux_picker_save_file(const char* title, const char* const* patterns, int count, const char* description,
                         char* out, size_t size, const char* start = nullptr);
// `start` is the folder the dialog opens in ("" or null: the current one).
int hux_picker_select_folder(const char* title, const char* start, char* out, size_t size);

// 0 when the file's extension matches a "*.ext" pattern (ASCII case
// ignored), a pattern is "*" or "*.*", or there are no patterns; otherwise
// shows the refusal warning titled `title`, empties `path` and answers 1.
int hux_picker_check_filter(const char* title, const char* const* patterns, int count, char* path);

// Runs the picker self-test when HUXSHELL_PICKER_SELFTEST asks for it
// (anything but unset, empty, "0" or "false"): prints its report on standard
// output and answers true, and the launcher then opens no window.
bool hux_picker_selftest(void);

// Shows the refusal warning in place of the system's message box (tests);
// null restores the message box.
using HuxPickerWarningFn = void (*)(const char* title, const char* message);
void hux_picker_set_warning_box(HuxPickerWarningFn fn);
