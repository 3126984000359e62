// Page 2, the controller page: the card-table row "controller_config" when
// the profile's controller page lists it and its test passes. The binding
// capture's event and pad hooks are stand-ins until the capture is built.
#include <cstring>

#include "launcher/model/dashboard_cards.h"
#include "launcher/model/launcher_model.h"
#include "launcher/views/pages.h"

void hux_page_controller(LauncherModel* m, const LauncherTheme* theme) {
  const char* const* ids = m && m->profile ? m->profile->dashboard_columns[kTabController] : nullptr;
  for (; ids && *ids; ++ids) {
    if (std::strcmp(*ids, "controller_config") != 0) continue;
    const DashboardCard* row = hux_card_find(*ids);
    if (row && (!row->visible || row->visible(m))) row->draw(m, theme);
    return;
  }
}

bool hux_view_capture_event(LauncherModel*, SDL_Event*) { return false; }

void hux_view_capture_frame(LauncherModel*, const LauncherPad*, int) {}
