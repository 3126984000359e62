// The netplay mode chooser (page 8), the sign-in page (page 9), the lobby
// browser (page 3), the lobby browser's footer actions and the netplay
// popups. Stand-ins until the pages are built.
#include "launcher/model/launcher_model.h"
#include "launcher/views/pages.h"
#include "launcher/views/widgets.h"

namespace {

void not_built(const LauncherTheme* theme) {
  hux_view_section_header("NETPLAY", theme);
  hux_view_text_wrapped("Netplay is not part of this build.");
}

}  // namespace

void hux_page_lobby_browser(LauncherModel*, const LauncherTheme* theme) { not_built(theme); }
void hux_page_netplay_mode(LauncherModel*, const LauncherTheme* theme) { not_built(theme); }
void hux_page_sign_in(LauncherModel*, const LauncherTheme* theme) { not_built(theme); }

void hux_view_lobby_footer(LauncherModel*, const LauncherTheme*, float) {}
void hux_view_netplay_popups(LauncherModel*, const LauncherTheme*) {}
