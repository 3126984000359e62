// Page 0, the dashboard. Stand-in until the page is built: the cards the
// profile lists for the home page.
#include "launcher/model/dashboard_cards.h"
#include "launcher/views/frame_loop.h"
#include "launcher/views/pages.h"

void hux_page_dashboard(LauncherModel* model, const LauncherTheme* theme, float) {
  hux_draw_page_cards(model, theme, kTabDashboard);
}

void hux_view_dashboard_popups(LauncherModel*, const LauncherTheme*) {}

void hux_view_free_gallery(void) {}
