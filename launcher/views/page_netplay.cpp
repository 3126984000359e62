// The lobby room (page 7) and its header and footer parts. Stand-ins until
// the room is built: this host supplies no netplay service, so they are
// reached only by a host that does.
#include <imgui.h>

#include "launcher/model/launcher_model.h"
#include "launcher/views/pages.h"
#include "launcher/views/widgets.h"

void hux_page_lobby_room(LauncherModel*, const LauncherTheme* theme) {
  hux_view_section_header("NETPLAY", theme);
  hux_view_text_wrapped("Netplay is not part of this build.");
}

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
