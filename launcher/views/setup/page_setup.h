// The first-run setup's own pieces beyond its page entry (pages.h): the
// "Setup progress" modal, the console family its texts are chosen by, the
// two picker completions only the setup hands out, and the text rules the
// page draws by. UI thread only; the text rules need a Dear ImGui context
// with fonts but no frame.
#pragma once
#include <cstddef>
#include <string>

#include "launcher/window/picker_browser.h"

struct LauncherModel;
struct LauncherTheme;

// The "Setup progress" modal over a running setup job: its title, the job's
// status held to two lines, the progress bar and the job's error.
void hux_view_setup_progress(LauncherModel* model, const LauncherTheme* theme);

// The family of a console name, ASCII case ignored: 1 PlayStation ("PLAYSTATION",
// "PSX", "PS1"), 2 Game Boy Advance ("GAME BOY ADVANCE", "GBA"), 3 Super
// Nintendo ("SUPER NINTENDO", "SNES"), else 0 (also for null or "").
int hux_view_console_family(const char* name);

// Completions of the setup's pickers; a cancelled picker (null) changes
// nothing. The toolchain zip's path becomes the model's offline pack and
// clears the job error; a path too long to keep whole is refused with a
// sentence in the job error instead of being cut. The disc completion starts
// the prepare job on the chosen file.
PickerCompletion hux_pick_done_toolchain_zip(LauncherModel* model);
PickerCompletion hux_pick_done_prepare_disc(LauncherModel* model);

// The most the progress modal shows of a status, in bytes.
constexpr size_t kSetupStatusShown = 259;

// `text` as the progress modal shows it at `width` pixels of the current
// font: the text itself when it wraps to at most `max_lines` lines and fits
// kSetupStatusShown bytes, else the longest prefix that does with "…"
// appended (blanks before the "…" dropped). Never cuts inside a UTF-8
// sequence.
std::string hux_view_status_fit(const char* text, float width, int max_lines);

// Whether the progress modal draws a status as a warning: it begins with
// "WARNING" or holds "Do not close" or "DO NOT".
bool hux_view_status_is_warning(const char* text);

// The label of a link to a source repository: the first two parts of the
// address's path ("owner/name") when it has two, else its host; the address
// itself when it has neither.
std::string hux_view_repo_label(const char* url);
