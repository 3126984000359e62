// Page 5, assist tools. Stand-in until the page is built: the section
// header; the page is offered when the host gives assist controls or
// shortcuts.
#include "launcher/model/launcher_model.h"
#include "launcher/views/pages.h"
#include "launcher/views/widgets.h"

void hux_page_assist_tools(LauncherModel* m, const LauncherTheme* theme) {
  hux_view_section_header(m->assist_mode ? "ASSIST CONTROLS" : "HOST SHORTCUTS", theme);
}

bool hux_view_assist_tools_offered(const LauncherModel* m) { return m && (m->assist_mode || m->shortcut_count > 0); }
