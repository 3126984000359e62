// The lobby server's chat under the lobby list: everyone online for this
// game, through the chat panel the room uses, over the server's three chat
// slots. Lines of ignored or blocked players are hidden (never this
// player's own); names and lines are peer text, drawn as data.
#include "launcher/model/launcher_model.h"
#include "launcher/views/netplay/netplay_views.h"
#include "launcher/views/netplay/room_panels.h"

void hux_view_server_chat(LauncherModel* m, const LauncherTheme* theme, const NetplayServiceTable* t) {
  if (!m || !t || !t->server_chat_count || !t->get_server_chat || !t->server_chat_send) return;
  const HuxChatSlots slots{t->server_chat_send, t->server_chat_count, t->get_server_chat};
  const HuxChatPanel panel{
      "server_chat",
      "SERVER CHAT",
      "Everyone online for this game sees this \xE2\x80\x94 no history, only what is said while you "
      "are here.",
      "Message everyone playing this game\xE2\x80\xA6",
      "Server chat is not available right now.",
      m->server_chat_input,
      sizeof m->server_chat_input,
      &m->server_chat_seen,
      &m->server_chat_refocus};
  hux_view_chat(m, theme, t, slots, panel);
}
