// Panels the netplay pages embed: the "ROOM" panel (how players reach the
// room), the "MATCH SETTINGS" section (connection type, input delay,
// rollback prediction, multitap analog; the host sets them, guests see
// them) and a chat panel (the room chat and the lobby server's chat).
// UI thread only, inside a Dear ImGui frame.
#pragma once
#include <cstddef>
#include <cstdint>

#include "host/app/netplay_service.h"

struct LauncherModel;
struct LauncherTheme;

// The three slots one chat reads and writes.
struct HuxChatSlots {
  int (*send)(void* ctx, const char* text);
  int (*count)(void* ctx);
  int (*get)(void* ctx, int index, NetplayChatRow* out);
};
// The chat rows drawn at most: the newest ones, however many the service
// reports (each row's emoji are turned into glyphs every frame it shows).
constexpr int kChatRowsShown = 200;

void hux_view_room_address(LauncherModel* model, const LauncherTheme* theme, const NetplayServiceTable* table);
void hux_view_match_settings(LauncherModel* model, const LauncherTheme* theme, const NetplayServiceTable* table,
                             bool host);
// The host reads the service's match values again the next time the match
// settings draw (the Lobby Settings popup was opened).
void hux_view_match_settings_resync(void);

// Tests: forgets the room page's own state (declined swap requests, the
// dismissed "Game ROM needed", the match settings read, the mod popups).
void hux_view_room_reset(void);

struct HuxChatPanel {
  const char* id;
  const char* title;
  const char* empty_text;
  const char* hint;
  const char* failure_text;
  char* input;  // the model's input buffer
  size_t input_size;
  int32_t* seen;     // serial of the last row scrolled to
  uint8_t* refocus;  // the field takes the keyboard focus next frame
};
// One chat: the log (peer names and lines drawn as data, ignored or blocked
// senders hidden), the input field and "Send".
void hux_view_chat(LauncherModel* model, const LauncherTheme* theme, const NetplayServiceTable* table,
                   const HuxChatSlots& slots, const HuxChatPanel& panel);
// The input's text as it is sent: leading and trailing blanks dropped, emoji
// glyphs turned back into their characters. False for a text of blanks only.
bool hux_view_chat_text(const char* input, char* out, size_t out_size);
