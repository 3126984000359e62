// The netplay pages (3 lobby browser, 7 room, 8 mode, 9 sign-in), their
// header and footer parts and popups. Stand-ins until the pages are built:
// this host supplies no netplay service, so they are reached only by a host
// that does.
#include <imgui.h>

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
void hux_page_lobby_room(LauncherModel*, const LauncherTheme* theme) { not_built(theme); }
void hux_page_netplay_mode(LauncherModel*, const LauncherTheme* theme) { not_built(theme); }
void hux_page_sign_in(LauncherModel*, const LauncherTheme* theme) { not_built(theme); }

bool hux_net_in_room(const LauncherModel* m) { return m && m->lan_room; }

const char* hux_net_display_name(const LauncherModel* m) { return m ? m->player_name_edit : ""; }

void hux_net_open_player_name(LauncherModel*) {}

void hux_view_room_header(LauncherModel* m, const LauncherTheme*, float row_height) {
  const char* text = m->mods ? "Mods: vanilla match" : "LOBBY";
  const float width = ImGui::CalcTextSize(text).x;
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x - width);
  hux_view_center_text(row_height, ImGui::GetTextLineHeight());
  const ImVec4 link = hux_view_color(kThemeLink);
  ImGui::PushStyleColor(ImGuiCol_Text, link);
  ImGui::TextUnformatted(text);
  ImGui::PopStyleColor();
}

void hux_view_room_footer(LauncherModel*, const LauncherTheme*, float) {}
void hux_view_lobby_footer(LauncherModel*, const LauncherTheme*, float) {}
void hux_view_netplay_popups(LauncherModel*, const LauncherTheme*) {}
