// The frame loop the pages run in (run_window's `backend_run`), as far as
// this build has pages: Dear ImGui over the launcher window, the pad list,
// the automation script and the card pages. It is the seam the pages plug
// into: the page switch in hux_frame_draw_page is where the header, footer,
// PLAY and the other pages join.
#pragma once

struct LauncherModel;
struct LauncherTheme;
struct LauncherWindow;

// Runs frames until the model's launch result is set (closing the window
// quits); returns it.
int hux_cards_backend_run(LauncherWindow* window, LauncherModel* model, const LauncherTheme* theme);
// Draws the current page's cards into a window that fills the display.
void hux_frame_draw_page(LauncherModel* model, const LauncherTheme* theme);
// Draws the cards the profile lists for a tab (0..2), each in its column.
void hux_draw_page_cards(LauncherModel* model, const LauncherTheme* theme, int tab);
