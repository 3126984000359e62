// Pieces the netplay pages share (the lobby browser and the room): a large
// clickable card, the right-click menu of a player name, a read-only text
// field, the "PLAYERS ONLINE" panel, the account widget, the display-size
// choice, the netplay popups and the modal frame they use. Peer texts
// (names, lobby names, chat) are drawn as data, through
// hux_view_text_emoji. UI thread only, inside a Dear ImGui frame.
#pragma once
#include <cstddef>
#include <cstdint>

#include "host/app/netplay_service.h"

struct LauncherModel;
struct LauncherTheme;

// Text helpers (lines in one colour: hux_view_text_in): wrapped text in a
// theme colour (LauncherThemeColor), player text through the emoji glyphs
// (into `size` bytes, at most 640), and a tooltip over the item drawn last.
void hux_view_net_wrapped(const char* text, float width, int color);
void hux_view_net_emoji(const char* text, int color, size_t size = 128);
void hux_view_net_tooltip(const char* text, int hovered_flags = 0);

// A 150-pixel card of `width` with a title and wrapped text; style 0 has a
// navigation-coloured border when hovered, style 1 an accent one. True when
// clicked. The cursor continues 164 pixels below the card's top.
bool hux_view_mode_card(const LauncherTheme* theme, const char* id, const char* title, const char* text, float width,
                        int style, bool enabled = true);
// The right-click menu ("##player_menu") of the item drawn last: ignore or
// block the account, report the chat line `message_id` (may be null or
// empty), open the moderation list. Only in the lobby-server list mode.
void hux_view_player_menu(LauncherModel* model, const LauncherTheme* theme, const char* account_id, const char* name,
                          const char* message_id);
// A single-line read-only field without a label over `buffer`.
void hux_view_readonly_field(const char* id, const char* buffer, size_t size, const LauncherTheme* theme);
// The "PLAYERS ONLINE" panel of the lobby browser.
void hux_view_players_online(LauncherModel* model, const LauncherTheme* theme, const NetplayServiceTable* table);
// The sign-in state in the Player Name popup; true while signed in.
bool hux_view_account_widget(LauncherModel* model, const LauncherTheme* theme);
// "Your display": the host's display sizes for netplay, when it gave two or more.
void hux_view_display_size_combo(LauncherModel* model);

// A netplay modal: opened every frame while `flag` is set, centred when it
// appears, `width` wide (0: as wide as its content); the body runs inside
// it, and the popup closes the frame its flag is cleared.
template <typename Body>
void hux_view_net_modal(const char* name, uint8_t& flag, float width, Body body);

// The popups, each drawn every frame by the main window (they draw nothing
// while their flag is clear).
void hux_view_player_name_popup(LauncherModel* model, const LauncherTheme* theme);
void hux_view_network_settings_popup(LauncherModel* model, const LauncherTheme* theme);
void hux_view_moderation_popup(LauncherModel* model, const LauncherTheme* theme);
void hux_view_report_popup(LauncherModel* model, const LauncherTheme* theme);
void hux_view_host_lobby_popup(LauncherModel* model, const LauncherTheme* theme);
void hux_view_join_lobby_popup(LauncherModel* model, const LauncherTheme* theme);
void hux_view_join_direct_popup(LauncherModel* model, const LauncherTheme* theme);
void hux_view_automatch_popup(LauncherModel* model, const LauncherTheme* theme);

// The lobby server's chat under the lobby list.
void hux_view_server_chat(LauncherModel* model, const LauncherTheme* theme, const NetplayServiceTable* table);

// Tests: forgets the pages' own state (the first lobby-browser visit, the
// sign-in timers, the Host Lobby error line).
void hux_view_netplay_reset(void);

// ---- Template body
#include <imgui.h>

template <typename Body>
void hux_view_net_modal(const char* name, uint8_t& flag, float width, Body body) {
  if (!flag) return;
  ImGui::OpenPopup(name);
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x / 2, vp->Pos.y + vp->Size.y / 2), ImGuiCond_Appearing,
                          ImVec2(0.5f, 0.5f));
  if (width > 0) ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0), ImVec2(width, 1e6f));
  if (!ImGui::BeginPopupModal(name, nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings))
    return;
  body();
  if (!flag) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}
