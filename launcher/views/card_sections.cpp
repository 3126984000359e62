// The one section still standing in (see card_sections.h): QUICK MODS draws
// its header, nothing more. The other sections are built in their pages'
// files (page_dashboard.cpp, content_sections.cpp, save_sections.cpp,
// settings_display.cpp, settings_sections.cpp, page_controller.cpp).
#include "launcher/views/card_sections.h"

#include "launcher/views/imgui_compat.h"

void hux_view_quick_mods(LauncherModel*, const LauncherTheme* theme) { hux_view_section_header("QUICK MODS", theme); }
