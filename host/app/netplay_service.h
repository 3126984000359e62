// The netplay service a host may hand to the launcher (`LauncherConfig`
// field `netplay`): everything that talks to a lobby server, a transport, a
// relay or a sign-in provider sits behind this one table of C function
// pointers, and the launcher has no networking of its own. This program
// hands no table; the layout is shared with services built elsewhere, so
// every record below and the table itself are pinned.
//
// Conventions of every slot: booleans are int (non-zero = true); a function
// that fills a caller's record answers non-zero when it did (the caller
// zero-fills the record first and treats it as absent on 0); actions answer 0
// on success and 0 or a negative code otherwise; returned texts are UTF-8
// owned by the service (null and "" both mean none). Every slot may be null;
// all calls come from the launcher's UI thread and must return promptly.
#pragma once
#include <cstddef>
#include <cstdint>

#include "host/app/launcher_records.h"

// One row of the lobby list.
struct NetplayLobbyRow {
  char id[40];  // handed back to join_lobby; "lan:<host>:<port>" for a LAN/Direct IP row
  char name[160];
  int32_t players;
  int32_t max_players;
  int32_t locked;             // a password is needed
  int32_t latency_ms;         // to the lobby's host; negative = unknown
  int32_t kind;               // 0 standard, 1 two linked consoles
  char country[4];            // two-letter code of the host
  int32_t spectators_allowed;
  int32_t max_spectators;
  int32_t spectators;
  int32_t latency_estimated;  // latency_ms is an estimate
};
static_assert(sizeof(NetplayLobbyRow) == 240);
static_assert(offsetof(NetplayLobbyRow, players) == 200);
static_assert(offsetof(NetplayLobbyRow, country) == 220);
static_assert(offsetof(NetplayLobbyRow, latency_estimated) == 236);

// One member of the room.
struct NetplayMember {
  int32_t seat;          // players 0..7; spectators from spectator_seat_base on
  char name[64];         // empty: the seat is empty
  char account_id[40];   // moderation list key; empty for a signed-out player
  int32_t ready;         // has selected a verified copy of the game
  int32_t is_host;
  int32_t latency_ms;    // round trip; negative = unknown
  int32_t is_local;
  int32_t bios_known;    // the three BIOS fields are valid (disc consoles)
  int32_t has_scph_bios;
  int32_t uses_openbios;
  int32_t spectator;
  int32_t card_supported;
  int32_t has_card;
  int32_t card_offered;
  char country[4];
  int32_t mods_known;    // the mod fields below are valid
  int32_t missing_mods;
  int32_t missing_files;
  char needed_files[256];  // ";"-separated keys of the files still to select
};
static_assert(sizeof(NetplayMember) == 424);
static_assert(offsetof(NetplayMember, account_id) == 68);
static_assert(offsetof(NetplayMember, ready) == 108);
static_assert(offsetof(NetplayMember, country) == 152);
static_assert(offsetof(NetplayMember, needed_files) == 168);

// One chat line of the room or the server.
struct NetplayChatRow {
  char name[64];
  char message_id[40];  // handed to report_messages
  char account_id[40];
  char text[256];
  int32_t from_local;
  int32_t system;  // no sender
  int32_t serial;  // grows with every new line
};
static_assert(sizeof(NetplayChatRow) == 412);
static_assert(offsetof(NetplayChatRow, text) == 144);
static_assert(offsetof(NetplayChatRow, serial) == 408);

struct NetplayOnlinePlayer {
  char name[64];
  char account_id[40];
  char country[4];
  char where[64];  // the lobby the player is in
  int32_t in_lobby;
  int32_t hosting;
  int32_t is_local;
};
static_assert(sizeof(NetplayOnlinePlayer) == 184);
static_assert(offsetof(NetplayOnlinePlayer, where) == 108);
static_assert(offsetof(NetplayOnlinePlayer, is_local) == 180);

// An automatch queue.
struct NetplayQueue {
  char id[48];  // handed to join_queue
  char label[64];
  char description[128];
  char release[52];
};
static_assert(sizeof(NetplayQueue) == 292);
static_assert(offsetof(NetplayQueue, release) == 240);

// The opponent of a found automatch.
struct NetplayMatchOffer {
  char name[64];
  char handle[64];
  char country[4];
  char queue[64];
  int32_t latency_ms;    // negative = unknown
  int32_t seconds_left;  // until the offer declines itself
};
static_assert(sizeof(NetplayMatchOffer) == 204);
static_assert(offsetof(NetplayMatchOffer, latency_ms) == 196);

struct NetplayLocalAddress {
  char address[64];
  char label[64];  // the network's name; may be empty
};
static_assert(sizeof(NetplayLocalAddress) == 128);

// One mod of the lobby's plan.
struct NetplayPlanEntry {
  char package_id[96];
  char version[32];
  char name[64];
  int32_t installed;  // this machine has the package
  char status[96];
  int32_t built_in;
  uint8_t service_only[4];  // not read by the launcher
  char host_runs[192];      // newline-separated lines of what the host runs
  char features[192];       // comma-separated feature ids whose files each player supplies
};
static_assert(sizeof(NetplayPlanEntry) == 684);
static_assert(offsetof(NetplayPlanEntry, built_in) == 292);
static_assert(offsetof(NetplayPlanEntry, host_runs) == 300);
static_assert(offsetof(NetplayPlanEntry, features) == 492);

// 125 pointer-sized entries: the context, then 124 slots in a fixed order.
// Reserved slots are never called and are null.
struct NetplayServiceTable {
  void* ctx;  // handed back as every call's first argument

  // Server, lobby list, identity
  const char* (*get_lobby_url)(void* ctx);
  void (*set_lobby_url)(void* ctx, const char* url);
  void (*connect)(void* ctx);
  int (*is_connected)(void* ctx);
  void (*poll)(void* ctx);
  void (*set_player_name)(void* ctx, const char* name);
  const char* (*default_player_name)(void* ctx);
  void (*refresh_lobbies)(void* ctx);
  int (*lobby_count)(void* ctx);
  int (*get_lobby)(void* ctx, int index, NetplayLobbyRow* out);
  int (*default_local_address)(void* ctx, char* out, int size);
  int (*public_address)(void* ctx, char* out, int size);
  int (*host_lobby)(void* ctx, const char* name, const char* bind, const char* password,
                    const LauncherSettings* settings, int lan_only, int max_players);  // -4: port in use
  int (*join_lobby)(void* ctx, const char* lobby_id, const char* password,
                    const char* bind);  // -2 wrong password, -3 no LAN lobby there
  void (*leave_lobby)(void* ctx);
  int (*in_lobby)(void* ctx);

  // Room members and the match (17)
  int (*is_host)(void* ctx);
  int (*member_count)(void* ctx);
  int (*get_member)(void* ctx, int index, NetplayMember* out);
  int (*move_member)(void* ctx, int from_seat, int to_seat);
  void* reserved_21;
  void* reserved_22;
  void (*set_mods_ready)(void* ctx, int all_present);
  int (*start_match)(void* ctx, const LauncherSettings* settings);
  int (*match_ready)(void* ctx);
  void (*release_match)(void* ctx);
  int (*get_match_session)(void* ctx, MatchSession* out);
  int (*get_local_address)(void* ctx, int index, NetplayLocalAddress* out);
  void (*kick_member)(void* ctx, int seat);
  const char* (*last_error)(void* ctx);  // a short code; "" = none
  void (*clear_error)(void* ctx);

  // Match settings and lobby kind (32)
  int (*get_input_delay)(void* ctx);
  void (*set_input_delay)(void* ctx, int frames);
  int (*room_flag_a)(void* ctx);
  void* reserved_35;
  int (*room_seat_count)(void* ctx);
  int (*room_flag_b)(void* ctx);
  void* reserved_38;
  int (*get_rollback)(void* ctx);
  void (*set_rollback)(void* ctx, int on);
  int (*get_input_prediction)(void* ctx);
  void (*set_input_prediction)(void* ctx, int frames);
  int (*get_multitap_analog)(void* ctx);
  void (*set_multitap_analog)(void* ctx, int on);
  int (*is_connecting)(void* ctx);
  void* reserved_46_49[4];
  void (*cancel_downloads)(void* ctx);
  int (*download_all_progress)(void* ctx);  // 0..99 running, anything else idle
  int (*transfer_error)(void* ctx, char* out, int size);
  int (*lobby_kinds_offered)(void* ctx);
  int (*get_lobby_kind)(void* ctx);
  void (*set_lobby_kind)(void* ctx, int kind);
  void (*plan_changed)(void* ctx);

  // Lobby mod plan (57)
  int (*plan_entry_count)(void* ctx);
  int (*get_plan_entry)(void* ctx, int index, NetplayPlanEntry* out);
  int (*missing_mod_count)(void* ctx);
  // Mods fetched from the host: the launcher calls these only after the
  // player confirmed the download. A service installs a fetched package only
  // when its SHA-256 is the one the host announced for that plan entry, and
  // only through the mods provider's archive installer (provider_install:
  // sanitised paths, size limits, manifest checks); packages are data, no
  // code of theirs runs here.
  int (*download_all)(void* ctx);
  int (*downloads_offered)(void* ctx);
  int (*download_entry)(void* ctx, int index);           // -2: a download is running
  int (*entry_download_progress)(void* ctx, int index);  // 0..99 running, -2 failed

  // Seats, swaps, spectators, memory cards (64)
  int (*request_seat)(void* ctx, int seat);
  int (*request_swap)(void* ctx, int seat);
  int (*pending_swap_request)(void* ctx, char* name, int name_size, int* from_seat);
  void (*answer_swap_request)(void* ctx, int accept);
  int (*swap_request_result)(void* ctx);  // 1 waiting, 2 accepted, -1 declined
  void (*clear_swap_result)(void* ctx);
  int (*get_spectators_allowed)(void* ctx);
  void (*set_spectators_allowed)(void* ctx, int on);
  int (*spectators_offered)(void* ctx);
  int (*spectator_capacity)(void* ctx);
  void* reserved_74;
  void* reserved_75;
  int (*spectator_seat_base)(void* ctx, int zero);
  void (*set_memory_card)(void* ctx, int has_card, int offer);
  int (*guest_cards_allowed)(void* ctx);
  void (*set_guest_cards_allowed)(void* ctx, int allow);

  // Chat, online players, names, sign-in, moderation (80)
  int (*lobby_chat_send)(void* ctx, const char* text);
  int (*lobby_chat_count)(void* ctx);
  int (*get_lobby_chat)(void* ctx, int index, NetplayChatRow* out);
  int (*host_may_spectate)(void* ctx);
  int (*online_player_count)(void* ctx);
  int (*get_online_player)(void* ctx, int index, NetplayOnlinePlayer* out);
  int (*server_chat_send)(void* ctx, const char* text);
  int (*server_chat_count)(void* ctx);
  int (*get_server_chat)(void* ctx, int index, NetplayChatRow* out);
  int (*check_name)(void* ctx, const char* name);  // non-zero: rejected
  int (*sign_in_offered)(void* ctx);
  int (*start_sign_in)(void* ctx);
  int (*sign_in_state)(void* ctx);  // 0 out, 1 waiting for the browser, 2 in, 3 failed
  const char* (*account_name)(void* ctx);
  const char* (*account_handle)(void* ctx);
  const char* (*sign_in_error)(void* ctx);
  void (*sign_out)(void* ctx);
  int (*set_account_name)(void* ctx, const char* name);  // non-zero: refused
  int (*report_messages)(void* ctx, const char* const* ids, int count, const char* reason, const char* note);
  void (*set_blocked)(void* ctx, const char* ids);  // ";"-joined account ids

  // Automatch, connection types, counts, hand-off (100)
  void (*set_list_mode)(void* ctx, int mode);  // 1 LAN/Direct IP, 2 the lobby server
  int (*automatch_offered)(void* ctx);
  int (*queue_count)(void* ctx);
  int (*get_queue)(void* ctx, int index, NetplayQueue* out);
  int (*join_queue)(void* ctx, const char* queue_id);
  void (*leave_queue)(void* ctx);
  int (*automatch_state)(void* ctx);  // 0 idle, 1 queued, 2 found, 3 waiting for the opponent
  int (*queue_seconds)(void* ctx);
  int (*queue_waiting)(void* ctx);
  int (*get_match_offer)(void* ctx, NetplayMatchOffer* out);
  void (*answer_match_offer)(void* ctx, int accept);
  const char* (*matchmaking_message)(void* ctx);
  int (*connection_type_count)(void* ctx);
  const char* (*get_connection_type)(void* ctx, int index, int* id);  // the label; null = skip
  int (*current_connection_type)(void* ctx);
  void (*set_connection_type)(void* ctx, int id);
  int (*players_for_mode)(void* ctx, int lan_room);
  int (*rollback_for_players)(void* ctx, int players);
  // The launch record a game process was started with; 0 = accepted, else
  // the service may leave a reason in `why` (`why_size` bytes).
  int (*accept_launch_record)(void* ctx, const char* text, char* why, int why_size);
  void* reserved_119;
  void (*first_browse_a)(void* ctx, int one);
  int (*match_relay)(void* ctx, char* out, int size);
  void (*set_local_ready)(void* ctx, int ready);
  int (*host_carries_match)(void* ctx);
  void (*first_browse_b)(void* ctx, int one);
};

#define FW_NETPLAY_SLOT(name, index) \
  static_assert(offsetof(NetplayServiceTable, name) == (index) * sizeof(void*), #name " sits at its slot")
FW_NETPLAY_SLOT(in_lobby, 16);
FW_NETPLAY_SLOT(set_mods_ready, 23);
FW_NETPLAY_SLOT(release_match, 26);
FW_NETPLAY_SLOT(get_match_session, 27);
FW_NETPLAY_SLOT(last_error, 30);
FW_NETPLAY_SLOT(is_connecting, 45);
FW_NETPLAY_SLOT(cancel_downloads, 50);
FW_NETPLAY_SLOT(plan_entry_count, 57);
FW_NETPLAY_SLOT(request_seat, 64);
FW_NETPLAY_SLOT(spectator_seat_base, 76);
FW_NETPLAY_SLOT(lobby_chat_send, 80);
FW_NETPLAY_SLOT(set_blocked, 99);
FW_NETPLAY_SLOT(set_list_mode, 100);
FW_NETPLAY_SLOT(accept_launch_record, 118);
FW_NETPLAY_SLOT(first_browse_b, 124);
#undef FW_NETPLAY_SLOT
static_assert(sizeof(NetplayServiceTable) == 125 * sizeof(void*));
