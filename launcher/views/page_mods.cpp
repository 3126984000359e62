// Page 4, the mod manager. Stand-in until the page is built: the section
// header and the status line, where a refused PLAY leaves its sentence.
#include <imgui.h>

#include "launcher/model/launcher_model.h"
#include "launcher/model/theme.h"
#include "launcher/views/pages.h"
#include "launcher/views/widgets.h"

void hux_page_mods(LauncherModel* m, const LauncherTheme* theme) {
  hux_view_section_header("MODS", theme);
  if (m->status_line[0]) {
    const ImVec4 warning = hux_view_color(kThemeWarning);
    hux_view_text_wrapped(m->status_line, 0, &warning);
  }
}
