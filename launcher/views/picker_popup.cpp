// The built-in file browser's modal popup. Stand-in until the browser is
// built: the dialogs of launcher/window/file_picker answer every pick.
#include "launcher/views/pages.h"

void hux_view_picker_popup(LauncherModel*, const LauncherTheme*) {}
