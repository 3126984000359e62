// The built-in file browser (window/picker_browser.h holds its state and
// rules): drawn inside a page's own layout, or by the main window as a modal
// popup.
#pragma once

struct LauncherModel;
struct LauncherTheme;

// Draws the open browser; `modal`: it sits in a popup, which is closed when
// the browser finishes. Nothing when the browser is closed.
void hux_view_builtin_picker(LauncherModel* model, const LauncherTheme* theme, bool modal);
// The main window's popup "##builtin_picker_modal": opened on every frame
// while a browser that is not drawn inline is open; 720 wide, centred, not
// movable, its height following the browser.
void hux_view_builtin_picker_popup(LauncherModel* model, const LauncherTheme* theme);
