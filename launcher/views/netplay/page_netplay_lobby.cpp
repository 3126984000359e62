// The netplay mode chooser (page 8), the sign-in page (page 9), the lobby
// browser (page 3), the lobby browser's footer actions and the popups that
// create or join a room. Everything they know comes from the netplay
// service table (host/app/netplay_service.h); without one the lobby browser
// draws nothing and the other two pages skip every call.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/jobs/settings_ops.h"
#include "launcher/model/launcher_model.h"
#include "launcher/netplay/moderation.h"
#include "launcher/netplay/netplay_ops.h"
#include "launcher/text_copy.h"
#include "launcher/views/netplay/netplay_views.h"
#include "launcher/views/common/escape_layer.h"
#include "launcher/views/common/pages.h"
#include "launcher/views/common/widgets.h"

namespace {

// go_online writes this into lobby_status. The lobby browser recognises it by its first ten
// characters, "Connecting", and then either clears it once connected or replaces it with a failure
// message.
constexpr const char* kConnecting = "Connecting to lobby server\xE2\x80\xA6";
constexpr uint64_t kSavedSignInWaitMs = 5000;  // the mode chooser waits this long for a saved sign-in
constexpr uint64_t kBrowserWaitMs = 10000;     // the sign-in page offers a retry after this long

// View-only state that lasts across frames, kept in one process-wide instance. Each waiting flag
// pairs with the time next to it and is driven by waited(): while the flag is true, the time holds
// when that wait began. host_error keeps the message from hux_net_create_lobby under the Create
// button until Cancel is pressed or the popup is found closed.
struct NetViewState {
  // Gates the one-time setup in hux_page_lobby_browser; only hux_view_netplay_reset clears it
  // again.
  bool first_browse_done;  // once per process
  bool mode_waiting;
  uint64_t mode_wait_since;
  bool sign_in_waiting;
  uint64_t sign_in_wait_since;
  char host_error[160];
};
// Value-initialised, so every flag starts false, both times start at zero and host_error starts
// empty.
NetViewState g_view{};

// Takes the text first and the colour second, the reverse of hux_view_text_in, so the calls below
// read text-first.
void colored(const char* text, int color) { hux_view_text_in(color, text); }
void wrapped(const char* text, float width, int color) { hux_view_net_wrapped(text, width, color); }
void tooltip(const char* text, int flags = 0) { hux_view_net_tooltip(text, flags); }

// Every page treats a null result as "no netplay service". A model that exists but has
// netplay_available cleared gives null, the same as a null model.
NetplayServiceTable* live_table(LauncherModel* m) { return m && m->netplay_available ? m->netplay : nullptr; }

// Called once per frame before any state is read, so the values drawn that frame reflect the
// service's latest work. Like every table entry, poll is optional and checked before the call.
void poll(NetplayServiceTable* t) {
  if (t && t->poll) t->poll(t->ctx);
}

// Milliseconds since the timer started, starting it on first use.
uint64_t waited(bool& running, uint64_t& since) {
  const uint64_t now = hux_net_now_ms();
  // First call: if now is 1000, since becomes 1000 and the result is 0. A later call at 6200
  // returns 5200. Callers stop the timer by clearing the flag, so the next wait counts from zero
  // again.
  if (!running) {
    running = true;
    since = now;
  }
  return now - since;
}

// Mode 2 is the server list; mode 1 is LAN. Clearing lobby_list_requested makes the lobby browser
// call hux_net_refresh on its next frame. The "Connecting" status lets the browser later tell
// whether the connection attempt succeeded or failed.
void go_online(LauncherModel* m) {
  m->lobby_list_mode = 2;
  m->lobby_list_requested = 0;
  hux_copy_text(m->lobby_status, kConnecting);
  hux_model_set_page(m, kPageNetplay);
}

}  // namespace

// Also clears first_browse_done, so the next visit to the lobby browser repeats its one-time
// setup. It also clears both wait timers and any host error.
void hux_view_netplay_reset(void) { g_view = NetViewState{}; }

// ---- Page 8: the mode chooser

void hux_page_netplay_mode(LauncherModel* m, const LauncherTheme* theme) {
  // t may be null; poll() then does nothing, and the sign-in state is only read when sign-in is
  // offered.
  NetplayServiceTable* t = live_table(m);
  hux_view_display_size_combo(m);
  poll(t);
  hux_view_section_header("NETPLAY", theme);
  const float avail = ImGui::GetContentRegionAvail().x;
  // Example: avail 1000 gives two 420-pixel cards. Avail 800 gives (800 - 30) / 2 = 385, so the
  // second card starts at 385 + 24 = 409 and ends at 794, still inside the region.
  const float w = avail > 900 ? 420 : (avail - 30) / 2;
  wrapped("How do you want to play? You can change this any time by coming back here.", std::min(760.0f, avail),
          kThemeLabel);
  ImGui::Dummy(ImVec2(0, 18));
  const ImVec2 top = ImGui::GetCursorPos();
  if (hux_view_mode_card(theme, "lan", "LAN / Direct IP",
                         "Play with someone on your network, or connect straight to an address they give you. No "
                         "account, no lobby server.",
                         w, 0)) {
    // The LAN card clears the status rather than setting "Connecting". The browser's connection
    // check then never replaces it with "Could not reach lobby server".
    m->lobby_list_mode = 1;
    m->lobby_list_requested = 0;
    m->lobby_status[0] = '\0';
    hux_model_set_page(m, kPageNetplay);
  }
  const bool offered = hux_net_sign_in_offered(m);
  // The branches below treat 1 as pending, 2 as signed in and 3 as failed. When sign-in is not
  // offered the state stays 0 and the table entry is never called.
  const int state = offered ? t->sign_in_state(t->ctx) : 0;
  bool checking = false, still_checking = false;
  // The timer runs only while the saved sign-in is pending; any other state resets it. Example:
  // pending for 4 s means checking, so the online card is disabled. At 5 s the card is enabled
  // again and the "still checking" line appears.
  if (offered && state == 1) {
    const uint64_t ms = waited(g_view.mode_waiting, g_view.mode_wait_since);
    checking = ms < kSavedSignInWaitMs;
    still_checking = !checking;
  } else {
    g_view.mode_waiting = false;
  }
  const char* text = checking ? "Checking your saved sign-in\xE2\x80\xA6"
                     : offered ? "Find players on the lobby server. Sign in with Discord so your name is yours across "
                                 "sessions."
                               : "Find players on the lobby server. This server does not offer sign-in, so you will "
                                 "play as a guest.";
  ImGui::SetCursorPos(ImVec2(top.x + w + 24, top.y));
  // When sign-in is offered and the user is not signed in (including a pending check past 5 s),
  // the click goes to the sign-in page. When signed in, or when the server offers no sign-in, it
  // goes straight to the lobby browser.
  if (hux_view_mode_card(theme, "online", "Online Netplay", text, w, 1, !checking)) {
    if (offered && state != 2) hux_model_set_page(m, kPageSignIn);
    else go_online(m);
  }
  // The status line sits a fixed 190 pixels below the top of the cards, whatever height the cards
  // drew at.
  ImGui::SetCursorPos(ImVec2(top.x, top.y + 190));
  if (offered && state == 2) {
    colored("Signed in as", kThemeLabel);
    ImGui::SameLine(0, 6);
    hux_view_net_emoji(t->account_name(t->ctx), kThemeSuccess, 128);
  } else if (still_checking) {
    colored("Still checking your saved sign-in \xE2\x80\x94 you can continue as a guest.", kThemeLabel);
  } else if (offered && state == 3) {
    char line[320];
    char why[256];
    // A missing sign_in_error entry gives an empty reason. With an empty reason no dash is added,
    // so the line is just "Not signed in".
    hux_copy_text(why, t->sign_in_error ? t->sign_in_error(t->ctx) : "");
    std::snprintf(line, sizeof line, "Not signed in%s%s", why[0] ? " \xE2\x80\x94 " : "", why);
    wrapped(line, 760, kThemeWarning);
  }
}

// ---- Page 9: sign-in

void hux_page_sign_in(LauncherModel* m, const LauncherTheme* theme) {
  NetplayServiceTable* t = live_table(m);
  poll(t);
  // Without a table the state is 0. The page then shows the sign-in button, but start() does
  // nothing.
  const int state = t && t->sign_in_state ? t->sign_in_state(t->ctx) : 0;
  // Once signing in completes (seen after poll), this frame jumps to the lobby browser without
  // drawing the page.
  if (state == 2) {
    go_online(m);
    return;
  }
  hux_view_section_header("SIGN IN", theme);
  wrapped("Signing in with Discord gives you a name that is yours across sessions and devices, on this server and any "
          "other that uses it.",
          640, kThemeText);
  wrapped("Online play on this server needs an account. LAN and Direct IP do not \xE2\x80\x94 go back and pick those to "
          "play without signing in.",
          640, kThemeLabel);
  ImGui::Dummy(ImVec2(0, 16));
  // Guards both the table and its optional start_sign_in entry, since the page is drawn even when
  // the table is null.
  auto start = [&] {
    if (t && t->start_sign_in) t->start_sign_in(t->ctx);
  };
  if (state == 1) {
    // Uses its own timer, separate from the mode chooser's, so the two waits never share a start
    // time.
    const uint64_t ms = waited(g_view.sign_in_waiting, g_view.sign_in_wait_since);
    colored("Waiting for Discord\xE2\x80\xA6", kThemeLink);
    wrapped("Finish signing in on the page that opened in your browser. This screen will move on by itself.", 640,
            kThemeLabel);
    // Strictly more than 10 s. The retry click moves the start time to now while keeping the timer
    // running, so the button hides again for another 10 s.
    if (ms > kBrowserWaitMs) {
      wrapped("Still waiting. If the browser never opened, or you closed the page, start again:", 640, kThemeText);
      if (ImGui::Button("Retry Discord Sign In", ImVec2(240, 36))) {
        g_view.sign_in_wait_since = hux_net_now_ms();
        start();
      }
    }
  } else {
    // Any state other than pending resets the timer, so a new attempt starts its 10 s count from
    // zero.
    g_view.sign_in_waiting = false;
    if (ImGui::Button("Sign in with Discord", ImVec2(240, 40))) start();
    // The error is shown only in the failed state, and only when the service returns a non-empty
    // reason.
    if (state == 3 && t && t->sign_in_error) {
      char why[256];
      hux_copy_text(why, t->sign_in_error(t->ctx));
      if (why[0]) wrapped(why, 640, kThemeWarning);
    }
  }
  ImGui::Dummy(ImVec2(0, 20));
  if (ImGui::Button("Back", ImVec2(120, 34))) hux_model_set_page(m, kPageNetplayMode);
}

// ---- Page 3: the lobby browser

namespace {

// Draws one lobby row at service index `index`. The same number is used as the ImGui ID and as
// selected_lobby. The selectable spans all columns and allows overlap so the Join button in the
// last column still receives clicks. A double-click first selects the row, then joins it.
void lobby_row(LauncherModel* m, const LauncherTheme* theme, const NetplayLobbyRow& row, int index) {
  ImGui::PushID(index);
  ImGui::TableNextRow(0, 32);
  ImGui::TableSetColumnIndex(0);
  const float row_top = ImGui::GetCursorPosY();
  if (ImGui::Selectable("##lobby_row", m->selected_lobby == index,
                        ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowItemOverlap |
                            ImGuiSelectableFlags_AllowDoubleClick,
                        ImVec2(0, 32))) {
    m->selected_lobby = index;
    // Selecting a row clears the status line, so a warning from an earlier attempt does not stay
    // on screen.
    m->lobby_status[0] = '\0';
    if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) hux_net_join_selected(m);
  }
  // Centres text vertically in the 32-pixel row. Example: a 16-pixel line height gives an offset
  // of (32 - 16) / 2 = 8.
  const float text_y = row_top + (32 - ImGui::GetTextLineHeight()) / 2;
  ImGui::SameLine(0, 0);
  ImGui::SetCursorPosY(text_y);
  hux_view_flag(theme, row.country);
  // Kind 1 and the locked flag are independent, so both tags can appear together, with the kind
  // tag first.
  const char* tags = row.kind == 1 && row.locked ? "  [DOR-Ariz] [locked]"
                     : row.locked                ? "  [locked]"
                     : row.kind == 1             ? "  [DOR-Ariz]"
                                                 : "";
  char name[200];
  // An empty name shows as "Unnamed lobby". The converted name plus tags must fit in 240 bytes;
  // snprintf cuts anything longer.
  hux_view_text_emoji(row.name[0] ? row.name : "Unnamed lobby", name, sizeof name);
  char label[240];
  std::snprintf(label, sizeof label, "%s%s", name, tags);
  ImGui::SetCursorPosY(text_y);
  hux_view_text_clipped(label, ImGui::GetContentRegionAvail().x);
  char cell[32];
  ImGui::TableSetColumnIndex(1);
  ImGui::SetCursorPosY(text_y);
  std::snprintf(cell, sizeof cell, "%d/%d", row.players, row.max_players);
  ImGui::TextUnformatted(cell);
  ImGui::TableSetColumnIndex(2);
  ImGui::SetCursorPosY(text_y);
  // Spectator counts appear only when spectators are allowed and the maximum is above zero;
  // otherwise the cell reads "No".
  if (row.spectators_allowed && row.max_spectators > 0) {
    std::snprintf(cell, sizeof cell, "%d/%d", row.spectators, row.max_spectators);
    ImGui::TextUnformatted(cell);
  } else {
    colored("No", kThemeLabel);
  }
  ImGui::TableSetColumnIndex(3);
  ImGui::SetCursorPosY(text_y);
  // A negative latency means unknown and shows a dash. Estimated values get a "~" prefix and the
  // label colour.
  if (row.latency_ms < 0) {
    colored("\xE2\x80\x94", kThemeLabel);
  } else {
    std::snprintf(cell, sizeof cell, row.latency_estimated ? "~%d ms" : "%d ms", row.latency_ms);
    colored(cell, row.latency_estimated ? kThemeLabel : kThemeText);
  }
  ImGui::TableSetColumnIndex(4);
  ImGui::SetCursorPosY(row_top + 4);
  const bool ready = hux_model_netplay_content_ready(m);
  ImGui::BeginDisabled(!ready);
  // The theme's frame padding is for taller buttons: in 24 pixels the
  // caption would start below the middle.
  const float pad_y = std::max(0.0f, (24.0f - ImGui::GetFontSize()) / 2);
  // Example: a 16-pixel font gives (24 - 16) / 2 = 4 pixels of vertical padding. Fonts of 24
  // pixels or larger give 0, because of the max.
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(ImGui::GetStyle().FramePadding.x, pad_y));
  const bool join = ImGui::Button("Join", ImVec2(64, 24));
  ImGui::PopStyleVar();
  ImGui::EndDisabled();
  if (join) {
    if (ready) {
      // hux_net_join_selected acts on selected_lobby, so the row is selected before joining.
      m->selected_lobby = index;
      m->lobby_status[0] = '\0';
      hux_net_join_selected(m);
    } else {
      hux_copy_text(m->lobby_status, m->disc_netplay_message[0] ? m->disc_netplay_message
                                                                : "Mount the supported .cue dump before joining.");
    }
  }
  ImGui::PopID();
}

// Each frame this tells the service which list to serve (LAN for mode 1, the server for any other
// mode), then reads rows by index. A row that hux_net_get_lobby cannot fetch is skipped, but the
// others keep their index, so selection and IDs still match the service's numbering.
void lobby_list(LauncherModel* m, const LauncherTheme* theme, NetplayServiceTable* t) {
  colored("LOBBIES", kThemeLink);
  if (m->lobby_status[0]) wrapped(m->lobby_status, 0, kThemeWarning);
  hux_net_push_blocked(m);
  if (t->set_list_mode) t->set_list_mode(t->ctx, m->lobby_list_mode == 1 ? 1 : 2);
  const int rows = t->lobby_count ? t->lobby_count(t->ctx) : 0;
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(14, 3));
  if (ImGui::BeginTable("netplay_lobby_table", 5, ImGuiTableFlags_RowBg)) {
    ImGui::TableSetupColumn("Lobby", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("Players", ImGuiTableColumnFlags_WidthFixed, 64);
    ImGui::TableSetupColumn("Spectators", ImGuiTableColumnFlags_WidthFixed, 82);
    ImGui::TableSetupColumn("Latency", ImGuiTableColumnFlags_WidthFixed, 64);
    ImGui::TableSetupColumn("Join", ImGuiTableColumnFlags_WidthFixed, 80);
    ImGui::TableHeadersRow();
    int shown = 0;
    for (int i = 0; i < rows; i++) {
      NetplayLobbyRow row;
      if (!hux_net_get_lobby(t, i, &row)) continue;
      lobby_row(m, theme, row, i);
      shown++;
    }
    // The placeholder also appears when the service reports rows but none of them could be
    // fetched.
    if (!shown) {
      ImGui::TableNextRow(0, 32);
      ImGui::TableSetColumnIndex(0);
      hux_view_center_text(32, ImGui::GetTextLineHeight());
      colored("No lobbies yet - host one.", kThemeLabel);
      // Steps through columns 1 to 4 so the placeholder row enters every column, as a lobby row
      // does.
      for (int c = 1; c < 5; c++) ImGui::TableSetColumnIndex(c);
    }
    ImGui::EndTable();
  }
  ImGui::PopStyleVar();
}

}  // namespace

// Per-frame order: one-time setup, name prompt, list request, poll, error text and match launch,
// then status reconciliation, then layout. The match check comes after poll so a match that
// becomes ready is launched in the same frame.
void hux_page_lobby_browser(LauncherModel* m, const LauncherTheme* theme) {
  NetplayServiceTable* t = live_table(m);
  if (!t) return;
  hux_view_display_size_combo(m);
  if (!g_view.first_browse_done) {
    g_view.first_browse_done = true;
    hux_net_settings_load(m);
    // Both one-time calls pass 1, and first_browse_b runs before first_browse_a. The local
    // addresses gathered next feed the host popup's address combo.
    if (t->first_browse_b) t->first_browse_b(t->ctx, 1);
    if (t->first_browse_a) t->first_browse_a(t->ctx, 1);
    hux_net_local_addresses(m);
  }
  // player_name_prompted is set before opening, so closing the name popup does not reopen it on
  // the next frame.
  if (hux_net_needs_name(m) && !m->player_name_popup && !m->player_name_prompted) {
    m->player_name_prompted = 1;
    hux_net_open_player_name(m);
  }
  // Runs whenever the flag is clear. go_online and the LAN card clear it, so each entry into the
  // page asks for a fresh list.
  if (!m->lobby_list_requested) hux_net_refresh(m);
  poll(t);
  hux_net_error_text(m, t);
  if (t->match_ready && t->match_ready(t->ctx)) hux_net_launch_match(m);

  const bool connected = t->is_connected && t->is_connected(t->ctx);
  const bool connecting = t->is_connecting && t->is_connecting(t->ctx);
  // Ten is the length of "Connecting". Connected clears that status. Not connected, not connecting
  // and already requested replaces it with the failure text. The failure text no longer starts
  // with "Connecting", so it is not rewritten on later frames.
  const bool status_connecting = std::strncmp(m->lobby_status, "Connecting", 10) == 0;
  if (connected && status_connecting) m->lobby_status[0] = '\0';
  else if (!connected && !connecting && m->lobby_list_requested && status_connecting)
    hux_copy_text(m->lobby_status, "Could not reach lobby server.");

  const ImVec2 region = ImGui::GetContentRegionAvail();
  // Any mode other than 1 counts as the server list.
  const bool server = m->lobby_list_mode != 1;
  // The online-players panel needs both table entries and at least 880 pixels of width. The list
  // then gets region.x - 320 (a 300-pixel panel plus a 20-pixel gap). Example: 1000 wide leaves
  // 680 for the list.
  const bool online_panel = server && t->online_player_count && t->get_online_player && region.x >= 880;
  // Chat needs a live connection and more than 430 pixels of height. It takes a 230-pixel band at
  // the bottom. Example: height 600 with 8-pixel spacing leaves 600 - 230 - 8 = 362 for the top
  // row.
  const bool chat = server && t->server_chat_send && t->server_chat_count && t->get_server_chat && connected &&
                    region.y > 430;
  const float list_width = online_panel ? region.x - 320 : region.x;
  const float top_height = chat ? region.y - 230 - ImGui::GetStyle().ItemSpacing.y : region.y;
  // One transparent child background covers the list, the panel and the chat, and it is popped
  // once after all three.
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  if (ImGui::BeginChild("netplay_lobbies", ImVec2(list_width, top_height))) lobby_list(m, theme, t);
  ImGui::EndChild();
  if (online_panel) {
    ImGui::SameLine(0, 20);
    if (ImGui::BeginChild("netplay_online", ImVec2(300, top_height))) hux_view_players_online(m, theme, t);
    ImGui::EndChild();
  }
  if (chat) {
    if (ImGui::BeginChild("netplay_server_chat", ImVec2(region.x, 230))) hux_view_server_chat(m, theme, t);
    ImGui::EndChild();
  }
  ImGui::PopStyleColor();
}

// ---- Host Lobby

namespace {

// Any kind other than 1 gets the standard label.
const char* kind_label(int kind) {
  return kind == 1 ? "DOR-Ariz \xE2\x80\x94 2 consoles, 4 players" : "Standard \xE2\x80\x94 1 console, 2 players";
}

void host_players(LauncherModel* m, NetplayServiceTable* t, bool kinds, int kind) {
  const int max = hux_net_host_max_players(m);
  // Clamps the player count into 2..max every frame. Example: max 2 and a stored 4 gives 2; a
  // stored 0 also gives 2.
  m->net_players = std::min(max, std::max(m->net_players, 2));
  colored("Max Players", kThemeText);
  // The combo is locked when the host allows fewer than three players, or when lobby types are
  // offered, because the chosen type then fixes the count.
  const bool disabled = max < 3 || kinds;
  ImGui::SetNextItemWidth(140);
  ImGui::BeginDisabled(disabled);
  char shown[16];
  std::snprintf(shown, sizeof shown, "%d", m->net_players);
  if (ImGui::BeginCombo("##host_max_players", shown)) {
    for (int n = 2; n <= max; n++) {
      std::snprintf(shown, sizeof shown, "%d", n);
      if (ImGui::Selectable(shown, n == m->net_players)) {
        m->net_players = n;
        // A new player count asks the service for a matching rollback setting. A negative answer
        // leaves m->rollback unchanged; any other value sets it true or false.
        if (t->rollback_for_players) {
          const int rollback = t->rollback_for_players(t->ctx, n);
          if (rollback >= 0) m->rollback = rollback != 0;
        }
      }
    }
    ImGui::EndCombo();
  }
  ImGui::EndDisabled();
  ImGui::SameLine();
  // The online limit is capped at 8. The LAN note appears only when LAN-only hosting allows fewer
  // players than online hosting would.
  const int online_max = std::min(hux_model_netplay_player_count(m, 0), 8);
  char note[96];
  if (m->host_lan_only && max < online_max && !kinds) {
    std::snprintf(note, sizeof note, "(LAN / Direct IP rooms are %d-player)", max);
    colored(note, kThemeLabel);
    std::snprintf(note, sizeof note, "Host online for up to %d players.", online_max);
    colored(note, kThemeLabel);
  } else if (disabled) {
    // Explains the locked combo: the lobby type sets the count, or one console seats two, or the
    // game itself is two-player.
    colored(kinds ? (kind == 1 ? "(set by lobby type)" : "(one console seats 2)") : "(this game is 2-player)",
            kThemeLabel);
  }
}

void host_address_table(LauncherModel* m, const LauncherTheme* theme) {
  if (!ImGui::BeginTable("##host_lan_conn", 2)) return;
  ImGui::TableSetupColumn("ip", ImGuiTableColumnFlags_WidthFixed, 300);
  ImGui::TableSetupColumn("port", ImGuiTableColumnFlags_WidthFixed, 120);
  ImGui::TableNextRow();
  ImGui::TableSetColumnIndex(0);
  colored("Advertised IP Address", kThemeLabel);
  ImGui::TableSetColumnIndex(1);
  colored("Port", kThemeLabel);
  ImGui::TableNextRow();
  ImGui::TableSetColumnIndex(0);
  ImGui::SetNextItemWidth(-1);
  // With fewer than two local addresses there is nothing to choose, so the advertised IP is shown
  // read-only.
  if (m->local_address_count < 2) {
    hux_view_readonly_field("##host_ip", m->advertised_ip, sizeof m->advertised_ip, theme);
  } else {
    // Formats an address as "label (address)", or just the address when it has no label.
    auto label = [](const NetplayLocalAddress& a, char* out, size_t size) {
      if (a.label[0]) std::snprintf(out, size, "%s (%s)", a.label, a.address);
      else std::snprintf(out, size, "%s", a.address);
    };
    char current[160] = "";
    // The preview shows the entry whose address equals advertised_ip. If none matches, the preview
    // stays empty.
    for (int i = 0; i < m->local_address_count; i++)
      if (!std::strcmp(m->local_addresses[i].address, m->advertised_ip)) label(m->local_addresses[i], current, sizeof current);
    if (ImGui::BeginCombo("##host_ip", current)) {
      for (int i = 0; i < m->local_address_count; i++) {
        char item[160];
        label(m->local_addresses[i], item, sizeof item);
        // Two addresses can format to the same text, so the index gives each item its own ID.
        ImGui::PushID(i);
        if (ImGui::Selectable(item, !std::strcmp(m->local_addresses[i].address, m->advertised_ip))) {
          // Choosing an address updates both the advertised and the preferred address, then saves
          // settings right away.
          hux_copy_text(m->advertised_ip, m->local_addresses[i].address);
          hux_copy_text(m->preferred_ip, m->local_addresses[i].address);
          hux_net_settings_save(m);
        }
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
  }
  ImGui::TableSetColumnIndex(1);
  ImGui::SetNextItemWidth(-1);
  ImGui::InputText("##host_port", m->host_port, sizeof m->host_port, ImGuiInputTextFlags_CharsDecimal);
  // The port is saved once editing finishes, not on every keystroke.
  if (ImGui::IsItemDeactivatedAfterEdit()) hux_net_settings_save(m);
  ImGui::EndTable();
}

}  // namespace

void hux_view_host_lobby_popup(LauncherModel* m, const LauncherTheme* theme) {
  NetplayServiceTable* t = live_table(m);
  // Clearing the error while the popup is closed keeps a stale message from showing the next time
  // it opens.
  if (!t || !m->host_lobby_popup) {
    g_view.host_error[0] = '\0';
    return;
  }
  hux_view_net_modal("Host Lobby", m->host_lobby_popup, 520, [&] {
    colored("Lobby name", kThemeLabel);
    ImGui::SetNextItemWidth(430);
    // Any edit to the name clears the name error that was set earlier.
    if (ImGui::InputText("##host_lobby_name", m->lobby_name, sizeof m->lobby_name)) m->lobby_name_error[0] = '\0';
    if (m->lobby_name_error[0]) wrapped(m->lobby_name_error, 430, kThemeWarning);
    const bool kinds = t->lobby_kinds_offered && t->lobby_kinds_offered(t->ctx);
    int kind = 0;
    if (kinds) {
      // The lobby kind lives in the service: it is read every frame and written back on selection.
      // The local copy is updated too, so the rest of this frame draws with the new kind.
      kind = t->get_lobby_kind ? t->get_lobby_kind(t->ctx) : 0;
      colored("Lobby Type", kThemeText);
      ImGui::SetNextItemWidth(220);
      if (ImGui::BeginCombo("##host_lobby_kind", kind_label(kind))) {
        for (int k = 0; k < 2; k++)
          if (ImGui::Selectable(kind_label(k), k == kind) && t->set_lobby_kind) {
            t->set_lobby_kind(t->ctx, k);
            kind = k;
          }
        ImGui::EndCombo();
      }
      if (kind == 1) {
        ImGui::SameLine();
        colored("P1/P2 on console A, P3/P4 on console B", kThemeLabel);
      }
      // Sets the count before host_players runs, which then still clamps it to that host's
      // maximum.
      m->net_players = kind == 1 ? 4 : 2;
    }
    host_players(m, t, kinds, kind);
    // The spectators setting is stored by the service, not the model, and is offered only for
    // lobbies that are not LAN-only.
    if (!m->host_lan_only && t->get_spectators_allowed && t->set_spectators_allowed) {
      bool allow = t->get_spectators_allowed(t->ctx) != 0;
      if (ImGui::Checkbox("Allow Spectators", &allow)) t->set_spectators_allowed(t->ctx, allow ? 1 : 0);
      ImGui::SameLine();
      colored("up to 4, on top of the players", kThemeLabel);
    }
    host_address_table(m, theme);
    colored("Password (optional)", kThemeText);
    ImGui::SetNextItemWidth(430);
    ImGui::InputText("##host_password", m->lobby_password, sizeof m->lobby_password, ImGuiInputTextFlags_Password);
    if (hux_view_popup_cancel_button("Cancel", ImVec2(120, 0))) {
      g_view.host_error[0] = '\0';
      m->host_lobby_popup = 0;
    }
    ImGui::SameLine();
    const bool allowed = hux_net_create_lobby_allowed(m);
    ImGui::BeginDisabled(!allowed);
    const bool create = ImGui::Button("Create Lobby", ImVec2(150, 0));
    ImGui::EndDisabled();
    // The tooltip uses AllowWhenDisabled so it still shows when hovering the disabled Create
    // button.
    if (!hux_model_netplay_content_ready(m))
      tooltip(m->disc_netplay_message[0] ? m->disc_netplay_message : "Mount the supported .cue dump for netplay.",
              ImGuiHoveredFlags_AllowWhenDisabled);
    // Any error is written into host_error and stays until Cancel is pressed or the popup is found
    // closed.
    if (create && allowed) hux_net_create_lobby(m, g_view.host_error, sizeof g_view.host_error);
    if (g_view.host_error[0]) wrapped(g_view.host_error, 430, kThemeWarning);
  });
}

// ---- Join Direct and Join Lobby

void hux_view_join_direct_popup(LauncherModel* m, const LauncherTheme*) {
  // Joining needs a non-empty host and port text that hux_net_port_text_valid accepts. Failures
  // come back through lobby_status, which is shown above the buttons.
  hux_view_net_modal("Join Direct", m->join_direct_popup, 0, [&] {
    wrapped("Join a LAN/Direct IP lobby by IP (or pick a LAN row from the lobby list after Refresh \xE2\x80\x94 hosts "
            "announce via UDP broadcast). The host must create with LAN/Direct IP Only checked and keep the waiting "
            "room open. Use their LAN IP on the same network, or their Public IP with UDP port-forwarded to the host "
            "PC. Online (Dyrn) lobbies: join from the server list instead.",
            460, kThemeText);
    ImGui::SetNextItemWidth(280);
    ImGui::InputText("Host IP", m->direct_host, sizeof m->direct_host);
    ImGui::SetNextItemWidth(160);
    ImGui::InputText("Port", m->direct_port, sizeof m->direct_port, ImGuiInputTextFlags_CharsDecimal);
    ImGui::SetNextItemWidth(280);
    ImGui::InputText("Password (optional)", m->join_password, sizeof m->join_password, ImGuiInputTextFlags_Password);
    if (m->lobby_status[0]) wrapped(m->lobby_status, 460, kThemeWarning);
    if (hux_view_popup_cancel_button("Cancel", ImVec2(120, 0))) m->join_direct_popup = 0;
    ImGui::SameLine();
    const bool can = m->direct_host[0] && hux_net_port_text_valid(m->direct_port);
    ImGui::BeginDisabled(!can);
    if (ImGui::Button("Join Direct", ImVec2(140, 0)) && can) hux_net_join_direct(m);
    ImGui::EndDisabled();
  });
}

void hux_view_join_lobby_popup(LauncherModel* m, const LauncherTheme*) {
  // Used for locked lobbies: the password is entered here, then hux_net_join_locked makes the
  // attempt.
  hux_view_net_modal("Join Lobby", m->join_lobby_popup, 0, [&] {
    ImGui::SetNextItemWidth(320);
    ImGui::InputText("Password", m->join_password, sizeof m->join_password, ImGuiInputTextFlags_Password);
    if (m->lobby_status[0]) wrapped(m->lobby_status, 400, kThemeWarning);
    if (hux_view_popup_cancel_button("Cancel", ImVec2(120, 0))) m->join_lobby_popup = 0;
    ImGui::SameLine();
    if (ImGui::Button("Join", ImVec2(120, 0))) hux_net_join_locked(m);
  });
}

// ---- Automatch

void hux_view_automatch_popup(LauncherModel* m, const LauncherTheme* theme) {
  // Without a service table neither the queue chooser nor the match-found popup is drawn.
  NetplayServiceTable* t = live_table(m);
  if (!t) return;
  hux_view_net_modal("Automatch", m->automatch_chooser_popup, 0, [&] {
    wrapped("Pick a queue. The server owns these settings for the whole match -- both players agreed to them by "
            "queueing here, so neither side can change them once a pair is found.",
            420, kThemeText);
    const int n = t->queue_count ? t->queue_count(t->ctx) : 0;
    int shown = 0;
    // Queues that hux_net_get_queue cannot fetch are skipped and not counted. If every fetch
    // fails, the "no queues" warning appears.
    for (int i = 0; i < n; i++) {
      NetplayQueue q;
      if (!hux_net_get_queue(t, i, &q)) continue;
      shown++;
      ImGui::PushID(i);
      if (ImGui::Button(q.label[0] ? q.label : q.id, ImVec2(280, 34))) {
        // A missing join_queue entry counts as failure (-1), as does any nonzero status. The
        // chooser closes after any click, whether the join succeeded or not.
        const int status = t->join_queue ? t->join_queue(t->ctx, q.id) : -1;
        if (status != 0) {
          const char* note = t->matchmaking_message ? hux_net_text(t->matchmaking_message(t->ctx)) : "";
          hux_copy_text(m->lobby_status, *note ? note : "Could not join the automatch queue.");
        } else {
          m->lobby_status[0] = '\0';
        }
        m->automatch_chooser_popup = 0;
      }
      if (q.description[0]) wrapped(q.description, 420, kThemeLabel);
      if (q.release[0]) {
        char release[80];
        std::snprintf(release, sizeof release, "Release %s", q.release);
        colored(release, kThemeLabel);
      }
      ImGui::PopID();
    }
    if (!shown) colored("This server has no automatch queues.", kThemeWarning);
    if (hux_view_popup_cancel_button("Cancel", ImVec2(120, 0))) m->automatch_chooser_popup = 0;
  });

  // State 2 is an offer waiting for this player's answer; state 3 is waiting for the opponent's
  // answer. match_found_open makes OpenPopup run once per offer. It is cleared whenever the state
  // leaves 2 and 3, so the next offer opens again.
  const int state = t->automatch_state ? t->automatch_state(t->ctx) : 0;
  if (state != 2 && state != 3) {
    m->match_found_open = 0;
    if (ImGui::IsPopupOpen("Match found")) {
      // A modal can only close itself from inside; it sees the state and closes.
      if (ImGui::BeginPopupModal("Match found", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
      }
    }
    return;
  }
  if (!m->match_found_open) {
    m->match_found_open = 1;
    ImGui::OpenPopup("Match found");
  }
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  // The popup is centred on the main viewport only when it appears, and has no close button.
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x / 2, vp->Pos.y + vp->Size.y / 2), ImGuiCond_Appearing,
                          ImVec2(0.5f, 0.5f));
  if (!ImGui::BeginPopupModal("Match found", nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings))
    return;
  NetplayMatchOffer offer;
  // Without offer details the popup falls back to a generic line and hides the countdown.
  const bool has = hux_net_get_match_offer(t, &offer);
  if (has) {
    hux_view_flag(theme, offer.country);
    hux_view_net_emoji(offer.name[0] ? offer.name : "Opponent", kThemeText);
    char line[160];
    if (offer.handle[0]) {
      std::snprintf(line, sizeof line, "@%s", offer.handle);
      hux_view_net_emoji(line, kThemeLabel);
    }
    std::snprintf(line, sizeof line, "Queue: %s", offer.queue);
    hux_view_net_emoji(line, kThemeLabel);
    // A negative latency means the estimate is unknown.
    if (offer.latency_ms >= 0) std::snprintf(line, sizeof line, "Estimated latency: ~%d ms", offer.latency_ms);
    else std::snprintf(line, sizeof line, "Estimated latency: unknown");
    colored(line, kThemeLabel);
  } else {
    colored("An opponent is ready.", kThemeText);
  }
  if (state == 3) {
    char line[160];
    char who[80];
    hux_view_text_emoji(has && offer.name[0] ? offer.name : "the other player", who, sizeof who);
    std::snprintf(line, sizeof line, "Waiting for %s to accept...", who);
    colored(line, kThemeText);
    colored("If they decline you go back to the front of the queue, not the back.", kThemeLabel);
    colored("Escape does not close this: it closes when they answer.", kThemeLabel);
  } else {
    if (has) {
      char line[48];
      std::snprintf(line, sizeof line, "Auto-declines in %ds", offer.seconds_left);
      // Example: 6 seconds left shows in text colour; 5 or fewer shows in the warning colour.
      colored(line, offer.seconds_left > 5 ? kThemeText : kThemeWarning);
    }
    // 1 accepts and 0 declines. Nothing local changes here: the popup closes once the service's
    // state leaves 2 and 3.
    if (ImGui::Button("Accept", ImVec2(140, 34)) && t->answer_match_offer) t->answer_match_offer(t->ctx, 1);
    ImGui::SameLine();
    if (ImGui::Button("Decline", ImVec2(140, 34)) && t->answer_match_offer) t->answer_match_offer(t->ctx, 0);
    colored("Declining or letting this lapse puts you on a short queue cooldown.", kThemeLabel);
    // Both answers do something (a match, or a cooldown): Escape gives neither.
    colored("Escape does not answer it: choose Accept or Decline.", kThemeLabel);
  }
  ImGui::EndPopup();
}

// ---- The lobby browser's footer

void hux_view_lobby_footer(LauncherModel* m, const LauncherTheme*, float height) {
  // Buttons are 46 pixels tall and centred in the footer band. Example: height 80 gives a top of
  // origin.y + 17. The cursor is put back at the origin at the end, so the caller's layout is not
  // shifted.
  NetplayServiceTable* t = live_table(m);
  if (!t) return;
  const ImVec2 origin = ImGui::GetCursorPos();
  const float avail = ImGui::GetContentRegionAvail().x;
  const float top = origin.y + (height - 46) / 2;
  // Tells a table with no automatch entry apart from a server that answers no, and each case gets
  // its own tooltip.
  const bool has_offered = t->automatch_offered != nullptr;
  const bool offered = has_offered && t->automatch_offered(t->ctx);
  const int state = t->automatch_state ? t->automatch_state(t->ctx) : 0;
  const bool queued = state == 1;
  const bool offer_waits = state == 2 || state == 3;
  char label[80];
  {
    char raw[80];
    if (queued) {
      // Negative seconds are clamped to 0 and shown as minutes:seconds. Example: 125 gives 2:05.
      const int s = t->queue_seconds ? std::max(0, t->queue_seconds(t->ctx)) : 0;
      std::snprintf(raw, sizeof raw, "\xE2\x9A\xA1 %s %d:%02d", "Queued", s / 60, s % 60);
    } else {
      std::snprintf(raw, sizeof raw, "\xE2\x9A\xA1 %s", "Automatch");
    }
    hux_view_text_emoji(raw, label, sizeof label);
  }
  const int waiting = queued && t->queue_waiting ? t->queue_waiting(t->ctx) : 0;
  // Checked in order: no support, not offered, an offer waiting for an answer, queued, then idle.
  const char* tip = !has_offered ? "This build has no automatch support yet"
                    : !offered   ? "This lobby server does not offer automatch"
                    : offer_waits ? "Answer the match offer to continue"
                    : queued      ? (waiting > 0 ? "Others are waiting in this queue - click to leave"
                                                 : "Nobody else is waiting yet - click to leave")
                                  : "Queue for a match against anyone else waiting";
  // Automatch is disabled while an offer awaits an answer. While queued it stays enabled, and the
  // toggle receives `queued` so the click leaves the queue.
  const bool automatch_enabled = offered && !offer_waits;
  const bool lan = m->lobby_list_mode == 1;
  constexpr const char* kRefreshTip = "Reload server lobbies and rescan LAN/Direct IP";
  // At 708 pixels the wide layout's right-aligned button starts at 708 - 190 = 518, which is 18
  // pixels past Refresh's right edge at 380 + 120 = 500. Anything narrower collapses the actions
  // into a menu.
  if (avail < 708) {
    ImGui::SetCursorPos(ImVec2(origin.x, top));
    if (ImGui::Button("Actions##np_footer", ImVec2(160, 46))) ImGui::OpenPopup("##netplay_footer_menu");
    if (ImGui::BeginPopup("##netplay_footer_menu")) {
      // The menu items sit in a fixed 220 by 168 child, so they scroll when they do not fit.
      if (ImGui::BeginChild("##np_footer_scroll", ImVec2(220, 168))) {
        if (ImGui::Selectable("Host Lobby")) hux_net_host_action(m);
        if (ImGui::Selectable("Network Settings")) hux_net_open_network_settings(m);
        if (ImGui::Selectable("Refresh")) hux_net_refresh(m);
        tooltip(kRefreshTip);
        if (lan) {
          if (ImGui::Selectable("Join Direct")) {
            m->join_direct_popup = 1;
            ImGui::CloseCurrentPopup();
          }
        } else {
          if (ImGui::Selectable(label, false, automatch_enabled ? 0 : ImGuiSelectableFlags_Disabled))
            hux_net_automatch_toggle(t, queued, m);
          tooltip(tip, ImGuiHoveredFlags_AllowWhenDisabled);
        }
      }
      ImGui::EndChild();
      ImGui::EndPopup();
    }
  } else {
    ImGui::SetCursorPos(ImVec2(origin.x, top));
    if (hux_view_primary_button("##np_host", "Host Lobby", ImVec2(190, 46), true, false)) hux_net_host_action(m);
    ImGui::SetCursorPos(ImVec2(origin.x + 200, top));
    if (ImGui::Button("Network Settings", ImVec2(170, 46))) hux_net_open_network_settings(m);
    ImGui::SetCursorPos(ImVec2(origin.x + 380, top));
    if (ImGui::Button("Refresh", ImVec2(120, 46))) hux_net_refresh(m);
    tooltip(kRefreshTip);
    const float right = origin.x + avail - 190;
    ImGui::SetCursorPos(ImVec2(right, top));
    if (lan) {
      if (ImGui::Button("Join Direct", ImVec2(190, 46))) m->join_direct_popup = 1;
    } else {
      if (hux_view_primary_button("##np_automatch", label, ImVec2(190, 46), automatch_enabled, false))
        hux_net_automatch_toggle(t, queued, m);
      tooltip(tip, ImGuiHoveredFlags_AllowWhenDisabled);
      if (queued) {
        char line[32];
        std::snprintf(line, sizeof line, "%d waiting", waiting);
        const float w = ImGui::CalcTextSize(line).x;
        // The waiting count is centred under the 190-pixel automatch button, 2 pixels below it.
        ImGui::SetCursorPos(ImVec2(right + (190 - w) / 2, top + 46 + 2));
        colored(line, kThemeLabel);
      }
    }
  }
  ImGui::SetCursorPos(origin);
}

// ---- Every netplay popup, drawn by the main window

void hux_view_netplay_popups(LauncherModel* m, const LauncherTheme* theme) {
  // Draws every netplay popup each frame. Each one decides from its own flag, or from service
  // state, whether anything appears.
  if (!m || !m->netplay_available) return;
  hux_view_player_name_popup(m, theme);
  hux_view_network_settings_popup(m, theme);
  hux_view_host_lobby_popup(m, theme);
  hux_view_join_lobby_popup(m, theme);
  hux_view_join_direct_popup(m, theme);
  hux_view_automatch_popup(m, theme);
  hux_view_moderation_popup(m, theme);
  hux_view_report_popup(m, theme);
}
