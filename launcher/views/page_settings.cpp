// Page 1, settings. Stand-in until the page is built: the cards the profile
// lists for the settings page.
#include "launcher/model/dashboard_cards.h"
#include "launcher/views/frame_loop.h"
#include "launcher/views/pages.h"

void hux_page_settings(LauncherModel* model, const LauncherTheme* theme) {
  hux_draw_page_cards(model, theme, kTabSettings);
}
