// The launcher's side of the netplay service table: safe access to the
// table's slots and records, and the operations the netplay pages share
// (connecting, refreshing and joining the lobby list, the service's error
// codes as sentences, the network settings file, local addresses, the
// player's names, the blocked list, and the lobby browser's footer actions).
//
// The table is the host's and borrowed: nothing here writes to it or keeps
// what it returned past the call. Every slot may be null, and every call
// site tests the model's `netplay_available`, the table and the slot first.
// Records the service fills are copied into caller-owned, zero-filled
// records and every text field is then terminated at its width, so a
// service that fills a field to its last byte cannot make the launcher read
// past it. Passwords typed into the netplay popups are handed to the service
// and never written to any file.
//
// UI thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "host/app/netplay_service.h"

struct LauncherModel;

// ---- Clock of the netplay pages' timers (milliseconds, monotonic)
using HuxNetClockFn = uint64_t (*)(void);
// Null puts the steady clock back; returns the clock that was in place.
HuxNetClockFn hux_net_set_clock(HuxNetClockFn clock);
uint64_t hux_net_now_ms(void);

// ---- The table
// The model's table while netplay is available, else null.
const NetplayServiceTable* hux_net_table(const LauncherModel* model);
// A text the service returned: "" for null.
const char* hux_net_text(const char* text);
bool hux_net_has_text(const char* text);

// Record getters: zero the record, call the slot, terminate every text
// field at its width. False (the record zeroed) when the table or the slot
// is missing or the service did not fill it.
bool hux_net_get_lobby(const NetplayServiceTable* table, int index, NetplayLobbyRow* out);
bool hux_net_get_member(const NetplayServiceTable* table, int index, NetplayMember* out);
bool hux_net_get_online_player(const NetplayServiceTable* table, int index, NetplayOnlinePlayer* out);
bool hux_net_get_queue(const NetplayServiceTable* table, int index, NetplayQueue* out);
bool hux_net_get_match_offer(const NetplayServiceTable* table, NetplayMatchOffer* out);
bool hux_net_get_local_address(const NetplayServiceTable* table, int index, NetplayLocalAddress* out);
bool hux_net_get_plan_entry(const NetplayServiceTable* table, int index, NetplayPlanEntry* out);
// A chat row through any row slot (get_lobby_chat or get_server_chat).
using HuxNetChatRowFn = int (*)(void* ctx, int index, NetplayChatRow* out);
bool hux_net_get_chat_row(const NetplayServiceTable* table, HuxNetChatRowFn get, int index, NetplayChatRow* out);
// Text filled into a caller's buffer by a (ctx, buffer, size) slot; the
// buffer ends in a NUL either way. False when missing, unfilled or empty.
using HuxNetTextFn = int (*)(void* ctx, char* out, int size);
bool hux_net_get_text(const NetplayServiceTable* table, HuxNetTextFn get, char* out, size_t size);

// The terminations the getters apply, for records that arrive otherwise.
void hux_net_terminate(NetplayLobbyRow* row);
void hux_net_terminate(NetplayMember* member);
void hux_net_terminate(NetplayChatRow* row);
void hux_net_terminate(NetplayOnlinePlayer* player);
void hux_net_terminate(NetplayQueue* queue);
void hux_net_terminate(NetplayMatchOffer* offer);
void hux_net_terminate(NetplayLocalAddress* address);
void hux_net_terminate(NetplayPlanEntry* entry);

// ---- State the pages read
// Sign-in as the page sees it: offered only when sign_in_offered,
// sign_in_state and account_name all exist and sign_in_offered answers
// true; the state is 0 when not offered.
bool hux_net_sign_in_offered(const LauncherModel* model);
int hux_net_sign_in_state(const LauncherModel* model);
// Signed in (state 2) with a non-empty account name.
bool hux_net_signed_in_named(const LauncherModel* model);
// Whether the player is in a room: in_lobby, or `lan_room` without that slot.
bool hux_net_in_room(const LauncherModel* model);
// The name others see: the account name when signed in, else `player_name`.
const char* hux_net_display_name(const LauncherModel* model);
// Whether the player has no name at all (neither of the above).
bool hux_net_needs_name(const LauncherModel* model);

// ---- Operations
// Takes the match the service negotiated (match_ready answered true): with
// a valid session and the game ready to play, the session goes into the
// live settings, the service is told and the launcher ends with PLAY;
// otherwise the match is released with a status sentence.
void hux_net_launch_match(LauncherModel* model);
void hux_net_connect(LauncherModel* model);
void hux_net_refresh(LauncherModel* model);
void hux_net_join_selected(LauncherModel* model);
// After a successful join of lobby `id` whose row says `max_players`.
void hux_net_joined(LauncherModel* model, const char* id, int max_players);
void hux_net_error_text(LauncherModel* model, const NetplayServiceTable* table);
// The network settings file, relative to the working folder.
constexpr const char* kNetSettingsPath = "saves/netplay/network settings";
void hux_net_settings_load(LauncherModel* model);
// The file's lines from an open stream: "lobby_url", "preferred_ip" and
// "preferred_port" with a non-empty value, each cut to its field; lines of
// 320 characters or more are skipped whole, other keys ignored.
void hux_net_settings_read(LauncherModel* model, FILE* file);
void hux_net_settings_save(const LauncherModel* model);
void hux_net_local_addresses(LauncherModel* model);
void hux_net_open_player_name(LauncherModel* model);
void hux_net_push_blocked(LauncherModel* model);
// Forgets what the blocked-list push last sent (a new launcher run).
void hux_net_reset_blocked(void);
// The Player Name popup's Save: false (with `name_error`) when refused.
bool hux_net_save_player_name(LauncherModel* model);
// The Player Name popup's Cancel.
void hux_net_cancel_player_name(LauncherModel* model);
// Footer actions of the lobby browser.
void hux_net_host_action(LauncherModel* model);
void hux_net_open_network_settings(LauncherModel* model);
void hux_net_automatch_toggle(const NetplayServiceTable* table, bool queued, LauncherModel* model);
// The Host Lobby popup's "Create Lobby" gate and action (`error` is the
// popup's own error line, `error_size` bytes); true when the lobby was made.
bool hux_net_create_lobby_allowed(const LauncherModel* model);
bool hux_net_create_lobby(LauncherModel* model, char* error, size_t error_size);
// The largest player count the Host Lobby popup offers.
int hux_net_host_max_players(const LauncherModel* model);
// The Join Direct and Join Lobby popups' actions; true when joined.
bool hux_net_port_text_valid(const char* text);
bool hux_net_join_direct(LauncherModel* model);
bool hux_net_join_locked(LauncherModel* model);
// The Report Message popup's reason codes and labels (7 of each).
constexpr int kNetReportReasons = 7;
const char* hux_net_report_code(int reason);
const char* hux_net_report_label(int reason);
// "Send Report": true when the service took it.
bool hux_net_send_report(LauncherModel* model);
