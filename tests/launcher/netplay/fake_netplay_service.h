// A scriptable netplay service for the launcher's netplay pages: it fills
// every slot of a NetplayServiceTable and answers from state the test sets
// up and changes between frames (sign-in, a lobby list that changes under
// the page, rooms with members, seats, chat and a mod plan, automatch, a
// negotiated MatchSession). It talks to no server. The only real network
// use is optional: a hosted lobby can hold a UDP socket on the loopback
// port it was given (`hold_host_port`), so the launcher's port probe sees
// the port taken as a real transport would leave it.
//
// Every call is logged by slot name (`calls`, `count`, `last_args`); a test
// removes a slot by setting it to null in `table`, or all of them with
// `clear_slots`. Texts the service returns stay valid until the state that
// holds them changes. The service enforces host rights itself (a guest's
// move or kick is refused), as a real one must: the launcher only gates its
// buttons.
//
// Time: `now_ms` is the service's clock; `advance` moves it and runs what
// became due (a sign-in finishing, an offer counting down). `clock_ms` reads
// the clock of the newest live instance, for code that takes a clock
// function.
#pragma once
#include <climits>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "host/app/netplay_service.h"

class FakeNetplayService {
 public:
  FakeNetplayService();
  ~FakeNetplayService();
  FakeNetplayService(const FakeNetplayService&) = delete;
  FakeNetplayService& operator=(const FakeNetplayService&) = delete;

  NetplayServiceTable table{};  // hand &table to LauncherConfig::netplay

  // ---- Call log
  std::vector<std::string> calls;                    // slot names in call order
  std::map<std::string, std::string> last_args;      // slot name -> its last arguments, "a|b|c"
  int count(const char* slot) const;                 // calls of one slot
  bool called(const char* slot) const { return count(slot) > 0; }
  void clear_log();
  void clear_slots();  // every slot null (ctx kept)

  // ---- Clock
  uint64_t now_ms = 0;
  void advance(uint64_t ms);
  static uint64_t clock_ms();  // the newest live instance's now_ms (0 without one)

  // ---- Server connection and identity
  std::string lobby_url = "wss://lobby.example.test";
  bool connected = false;
  bool connecting = false;
  int connect_polls = 1;        // polls a connect takes; below 0: it never succeeds
  bool connect_fails = false;   // the attempt ends unconnected
  std::string player_name;      // the last set_player_name
  std::string default_name = "Guest";
  std::string public_ip = "203.0.113.7";  // "" = not known

  // ---- Lobby lists (list_mode 1 shows lan_lobbies, 2 server_lobbies)
  int list_mode = 2;
  std::vector<NetplayLobbyRow> server_lobbies;
  std::vector<NetplayLobbyRow> lan_lobbies;
  std::map<std::string, std::string> lobby_passwords;  // lobby id -> password
  int join_status = INT_MIN;  // forced join_lobby answer; INT_MIN: answer from the lists
  int host_status = 0;        // host_lobby answer
  static NetplayLobbyRow lobby(const char* id, const char* name, int players, int max_players, int locked = 0,
                               int latency_ms = 40);

  // ---- Local addresses
  std::vector<NetplayLocalAddress> local_addresses;
  std::string default_address;  // default_local_address; "" = none
  bool hold_host_port = false;  // host_lobby binds a UDP socket on 127.0.0.1:<port of bind>

  // ---- Room
  bool in_room = false;
  bool host = false;
  std::string room_id;
  std::string host_password;   // the last host_lobby password (kept in memory only)
  std::string join_password;   // the last join_lobby password
  std::vector<NetplayMember> members;
  int seat_count = 2;
  int move_status = 0;     // answer of an allowed move_member
  int seat_status = 0;     // request_seat answer
  int swap_status = 0;     // request_swap answer
  std::string pending_swap_name;  // non-empty: somebody asks to swap
  int pending_swap_seat = -1;
  int swap_result = 0;     // 1 waiting, 2 accepted, -1 declined
  int local_ready = -1;    // last set_local_ready
  static NetplayMember member(int seat, const char* name, int is_host = 0, int is_local = 0, int ready = 1);
  NetplayMember* local_member();

  // ---- Match settings
  int input_delay = 6;
  int rollback = 1;
  int input_prediction = 10;
  int multitap_analog = 0;
  bool lobby_kinds = false;
  int lobby_kind = 0;
  int spectators_allowed = 0;
  bool spectators_offered = false;
  int spectator_capacity = 0;
  int spectator_base = 0;
  bool host_spectate = false;
  bool guest_cards = true;
  std::vector<std::pair<int, std::string>> connection_types;
  int connection_type = 0;
  std::string relay_text;
  bool carries_match = false;
  int players_lan = 0;      // players_for_mode(1); 0 = no opinion
  int players_online = 0;   // players_for_mode(0)
  int rollback_players = -1;  // rollback_for_players answer (negative = keep)

  // ---- The match
  int start_status = 0;
  bool match_on_start = true;  // an accepted start_match makes the match ready at once
  bool match_pending = false;
  MatchSession session{};      // get_match_session's record (valid set by start or the test)
  int mods_ready = -1;         // last set_mods_ready
  int launch_status = 0;       // accept_launch_record
  std::string launch_why;

  // ---- Mod plan
  std::vector<NetplayPlanEntry> plan;
  int missing_mods = 0;
  bool downloads = true;
  int download_all_status = 0;
  int download_all_percent = -1;
  std::map<int, int> entry_progress;  // index -> percent (-2 failed)
  std::string transfer_error_text;

  // ---- Chat, online players, moderation
  std::vector<NetplayChatRow> lobby_chat;
  std::vector<NetplayChatRow> server_chat;
  int chat_send_status = 0;
  std::vector<NetplayOnlinePlayer> online;
  std::vector<std::string> rejected_names;  // check_name refuses these (and set_account_name)
  std::vector<std::string> reports;         // "id|reason|note" per report
  int report_status = 0;
  std::string blocked;                      // last set_blocked
  static NetplayChatRow chat(const char* name, const char* text, const char* account_id = "",
                             const char* message_id = "", int from_local = 0);
  void add_chat(std::vector<NetplayChatRow>& to, NetplayChatRow row);  // gives the row the next serial

  // ---- Sign-in (start_sign_in -> 1; after sign_in_after_ms: 2, or 3 when sign_in_fails)
  bool sign_in_offered = false;
  int sign_in_state = 0;
  int start_sign_in_status = 0;
  uint64_t sign_in_after_ms = 3000;  // UINT64_MAX: never finishes by itself
  bool sign_in_fails = false;
  std::string account_name = "Ada";
  std::string account_handle = "ada";
  std::string sign_in_error_text;
  int set_account_status = 0;

  // ---- Automatch
  bool automatch = false;
  std::vector<NetplayQueue> queues;
  int automatch_state = 0;
  int queue_status = 0;
  std::string queued_id;
  int queue_seconds = 0;
  int queue_waiting = 0;
  bool has_offer = false;
  NetplayMatchOffer offer{};
  int offer_answer = -1;
  std::string matchmaking_text;
  static NetplayQueue queue(const char* id, const char* label, const char* description = "");

  // ---- Errors
  std::string last_error;  // a code; "" = none

 private:
  uint64_t sign_in_started_ = 0;
  int polls_left_ = 0;
  int chat_serial_ = 0;
  int held_socket_ = -1;
  uint64_t offer_tick_ = 0;
  void release_port();
  friend struct FakeNetplaySlots;
};
