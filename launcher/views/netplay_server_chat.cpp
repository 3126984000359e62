// The lobby server's chat under the lobby list: everyone online for this
// game. Lines of ignored or blocked players are hidden (never this player's
// own); names and lines are peer text, drawn as data. The room's chat panel
// draws chats the same way; once it is built this becomes a call to it
// with the server's three chat slots.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/model/launcher_model.h"
#include "launcher/netplay/moderation.h"
#include "launcher/netplay/netplay_ops.h"
#include "launcher/views/netplay_views.h"
#include "launcher/views/widgets.h"

// Draws nothing unless the model and all three server chat slots are present. Every widget below
// sits under the "server_chat" ID, so the "##chat_log" and "##chat_edit" names are scoped by it.
void hux_view_server_chat(LauncherModel* m, const LauncherTheme* theme, const NetplayServiceTable* t) {
  if (!m || !t || !t->server_chat_count || !t->get_server_chat || !t->server_chat_send) return;
  ImGui::PushID("server_chat");
  hux_view_net_colored("SERVER CHAT", kThemeLink);
  // The log takes the height left after one input row and a 10-pixel margin, but never less than
  // 80. For example, 300 available with a 20-pixel frame gives 300 - 20 - 10 = 270.
  const float log_height = std::max(80.0f, ImGui::GetContentRegionAvail().y - ImGui::GetFrameHeight() - 10);
  if (ImGui::BeginChild("##chat_log", ImVec2(0, log_height), true)) {
    const int n = t->server_chat_count(t->ctx);
    // last_serial starts at the serial already scrolled to, so a frame with no new rows leaves the
    // scroll alone.
    int last_serial = m->server_chat_seen, shown = 0;
    for (int i = 0; i < n; i++) {
      NetplayChatRow row;
      if (!hux_net_get_chat_row(t, t->get_server_chat, i, &row)) continue;
      // The serial and the count are updated before the system and moderation checks. Hidden lines
      // therefore still move the scroll and keep the empty-log sentence away.
      last_serial = row.serial;
      shown++;
      char text[640];
      hux_view_text_emoji(row.text, text, sizeof text);
      // System rows are drawn as one label-coloured line with no name or menu, and the moderation
      // check never applies to them.
      if (row.system) {
        hux_view_net_wrapped(text, 0, kThemeLabel);
        continue;
      }
      // The player's own lines stay visible even when their account is listed.
      if (!row.from_local && hux_moderation_is_listed(row.account_id)) continue;
      // The row index scopes each row's name and player menu, so repeated names do not share
      // widget IDs.
      ImGui::PushID(i);
      // An empty name shows as "?". Own lines use the success colour and everyone else's the
      // accent colour.
      hux_view_net_emoji(row.name[0] ? row.name : "?", row.from_local ? kThemeSuccess : kThemeAccent, 128);
      if (!row.from_local) hux_view_player_menu(m, theme, row.account_id, row.name, row.message_id);
      ImGui::SameLine();
      hux_view_text_wrapped(text);
      ImGui::PopID();
    }
    if (!shown)
      hux_view_net_wrapped("Everyone online for this game sees this \xE2\x80\x94 no history, only what is said while you "
                           "are here.",
                           0, kThemeLabel);
    // Scrolls to the bottom only when the last row's serial differs from the recorded one, then
    // records it. This lets the player scroll back between new lines.
    if (last_serial != m->server_chat_seen) {
      ImGui::SetScrollHereY(1.0f);
      m->server_chat_seen = last_serial;
    }
  }
  ImGui::EndChild();
  ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - 80);
  // Set after Enter sent a line, so the field takes the keyboard again and the player can keep
  // typing.
  if (m->server_chat_refocus) {
    ImGui::SetKeyboardFocusHere();
    m->server_chat_refocus = 0;
  }
  const bool enter = ImGui::InputTextWithHint("##chat_edit", "Message everyone playing this game\xE2\x80\xA6",
                                              m->server_chat_input, sizeof m->server_chat_input,
                                              ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackEdit,
                                              hux_view_emoji_edit_callback);
  if (enter) m->server_chat_refocus = 1;
  ImGui::SameLine();
  // Enter in the field sends just as the button does.
  if (ImGui::Button("Send", ImVec2(72, 0)) || enter) {
    const char* begin = m->server_chat_input;
    while (*begin == ' ' || *begin == '\t') begin++;
    // Spaces and tabs are trimmed at both ends. A text of blanks only has length 0: nothing is
    // sent and the input stays as typed.
    size_t length = std::strlen(begin);
    while (length && (begin[length - 1] == ' ' || begin[length - 1] == '\t')) length--;
    if (length) {
      // The trimmed text is a part of the input buffer, so a buffer of the same size always holds
      // it plus its terminator.
      char trimmed[sizeof m->server_chat_input];
      std::memcpy(trimmed, begin, length);
      trimmed[length] = '\0';
      char plain[1024];
      hux_view_emoji_text_plain(trimmed, plain, sizeof plain);
      // A failed send keeps the input for another try and reports in the lobby status line. Only a
      // successful send clears the input.
      if (t->server_chat_send(t->ctx, plain) != 0)
        std::snprintf(m->lobby_status, sizeof m->lobby_status, "%s", "Server chat is not available right now.");
      else
        m->server_chat_input[0] = '\0';
    }
  }
  ImGui::PopID();
}
