/*
 * Runs the platform file dialog and reports its answer as one HuxPickerAnswer code. run_dialog
 * joins the patterns into a single filter and maps the platform's result to that code. The open
 * dialog then checks the chosen name against the patterns again and refuses a mismatch with a
 * warning. g_warning, when set, shows that warning in place of host_warning_box. The self-test
 * runs one unfiltered open dialog and prints its outcome.
 */
#include "launcher/window/file_picker.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/host_log.h"
#include "base/host_services.h"
#include "platform/file_dialog.h"

namespace {

constexpr const char kRefusedText[] =
    "That file type is not allowed for this picker.\n"
    "Please choose a file matching the filter (for PlayStation discs, select the .cue sheet).";
constexpr size_t kSelftestPathSize = 4096;

HuxPickerWarningFn g_warning = nullptr;

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// The dialog, its answer copied out whole or not at all.
int run_dialog(FileDialogKind kind, const char* title, const char* const* patterns, int count,
               const char* description, const char* start, char* out, size_t size) {
  // Refused before the buffer is touched, so a size-0 buffer is never written.
  if (!out || !size) return kPickerUnavailable;
  out[0] = '\0';
  std::string joined;
  // Null and empty patterns are skipped: {"*.cue", "", "*.bin"} joins to "*.cue;*.bin".
  for (int i = 0; patterns && i < count; ++i) {
    if (!patterns[i] || !*patterns[i]) continue;
    if (!joined.empty()) joined += ';';
    joined += patterns[i];
  }
  // The filter label falls back to the joined patterns, and the filter is passed only when at
  // least one pattern survived.
  const FileDialogFilter filter = {description && *description ? description : joined.c_str(), joined.c_str()};
  const bool filtered = !joined.empty();
  const FileDialogRequest request = {kind, title, filtered ? &filter : nullptr, filtered ? 1 : 0, start};
  const int r = platform_file_dialog(&request, out, size);
  // Every platform answer other than no helper and chosen is reported as cancelled.
  if (r == kFileDialogNoHelper) return kPickerUnavailable;
  return r == kFileDialogChosen ? kPickerChosen : kPickerCancelled;
}

}  // namespace

void hux_picker_set_warning_box(HuxPickerWarningFn fn) { g_warning = fn; }

int hux_picker_check_filter(const char* title, const char* const* patterns, int count, char* path) {
  if (count < 1 || !patterns) return 0;
  const char* ext = nullptr;
  if (path && *path) {
    const char* name = path;
    // The extension is taken from the last path component, so "/games/v1.2/disc" has none, while
    // "v1.2" alone gives ".2".
    for (const char* p = path; *p; ++p)
      if (*p == '/' || *p == '\\') name = p + 1;
    ext = std::strrchr(name, '.');
  }
  for (int i = 0; path && *path && i < count; ++i) {
    const char* pat = patterns[i];
    if (!pat || !*pat) continue;
    // A catch-all pattern accepts any name, even one without an extension.
    if (!std::strcmp(pat, "*") || !std::strcmp(pat, "*.*")) return 0;
    // Only patterns of the form "*.x" are compared; anything else, such as "disc*", never matches.
    if (pat[0] != '*' || pat[1] != '.' || !pat[2] || !ext) continue;
    const char* a = pat + 1;  // ".cue"
    const char* b = ext;
    while (*a && *b && lower(*a) == lower(*b)) ++a, ++b;
    if (!*a && !*b) return 0;
  }
  const char* caption = title && *title ? title : "Select file";
  if (g_warning) g_warning(caption, kRefusedText);
  else host_warning_box(caption, kRefusedText);
  if (path) path[0] = '\0';
  return 1;
}

int hux_picker_open_file(const char* title, const char* const* patterns, int count, const char* description,
                         char* out, size_t size, const char* start) {
  const char* caption = title ? title : "Select file";
  const int r = run_dialog(kFileDialogOpen, caption, patterns, count, description, start, out, size);
  if (r != kPickerChosen) return r;
  // A refused file becomes a cancel; check_filter has already emptied the buffer.
  return hux_picker_check_filter(caption, patterns, count, out) == 0 ? kPickerChosen : kPickerCancelled;
}

int hux_picker_save_file(const char* title, const char* const* patterns, int count, const char* description,
                         char* out, size_t size, const char* start) {
  return run_dialog(kFileDialogSave, title ? title : "Save file", patterns, count, description, start, out, size);
}

int hux_picker_select_folder(const char* title, const char* start, char* out, size_t size) {
  return run_dialog(kFileDialogFolder, title ? title : "Select folder", nullptr, 0, nullptr, start ? start : "", out,
                    size);
}

bool hux_picker_selftest(void) {
  const char* v = std::getenv("HUXSHELL_PICKER_SELFTEST");
  if (!v || !*v || !std::strcmp(v, "0") || !std::strcmp(v, "false")) return false;
  // Out before the dialog starts: its helper shares standard output's file.
  host_say(stdout, "[picker-selftest] native_available=%d\n", platform_file_dialog_native_available() ? 1 : 0);
  // A static buffer keeps the 4096-byte path off the stack.
  static char path[kSelftestPathSize];
  const int r = run_dialog(kFileDialogOpen, "Select game file", nullptr, 0, nullptr, nullptr, path, sizeof path);
  // Counts as chosen only with a non-empty path.
  const bool chosen = r == kPickerChosen && path[0];
  host_say(stdout, "[picker-selftest] result=%d path=[%s]\n", chosen ? 1 : 0, chosen ? path : "");
  host_say(stdout, "[picker-selftest] builtin_fallback=%s\n", r == kPickerUnavailable ? "yes" : "no");
  return true;
}
