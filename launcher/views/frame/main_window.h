// The main window: what the launcher shows whenever no setup job owns the
// frame. It fills the viewport and is built anew every frame: a header with
// the brand mark, the game's title and the page buttons; the body, which
// shows the model's page (launcher/views/common/pages.h); a footer with PLAY and
// the page's own actions; and last every modal popup of the launcher.
// UI thread only, inside a Dear ImGui frame.
#pragma once
#include <cstddef>

struct LauncherModel;
struct LauncherTheme;

constexpr float kFooterHeight = 92.0f;

// One frame of the main window; `logical_width` goes to the dashboard.
void hux_view_main_window(LauncherModel* model, const LauncherTheme* theme, float logical_width);
// The footer, `height` high, at the cursor.
void hux_view_footer(LauncherModel* model, const LauncherTheme* theme, float height);
// The footer's main button: "PLAY", or over a paused game "RESTART" for
// another ROM the game plays (the program restarts on it) and "RESUME"
// otherwise: for the ROM it plays, a copy of it, a file the game cannot
// play, or none (hux_view_play_resumes_as_is).
const char* hux_view_play_label(const LauncherModel* model);
// The button's hover text over a paused game, what it will do (RESTART, or
// a RESUME that passes over the chosen file); null otherwise, where a PLAY
// that is not ready says why instead.
const char* hux_view_play_tip(const LauncherModel* model);
// Why PLAY is not ready, as its tooltip says it: 0 when it is ready, else
// the first rule that holds (1 BIOS missing, 2 BIOS not verified, 3 no
// content, 4 disc not verified, 5 setup job running, 6 the content has a
// message, 7 anything else) with its sentence in `out`; for 6 that is the
// one-line content status, shown above the model's content message.
int hux_view_play_blocker(const LauncherModel* model, char* out, size_t size);
