/*
 * Fakes the netplay service for launcher tests. The constructor fills a NetplayServiceTable with
 * capture-less lambdas that recover the fake from the table's ctx pointer, log the slot name and
 * its arguments, then answer from public fields the test sets beforehand. Rooms, seats, chat,
 * queues and downloads change through the slots themselves, while advance moves time forward to
 * finish sign-in and count down a match offer; poll calls it with zero. Most status fields let a
 * call succeed at 0 and are returned as the failure otherwise. The newest constructed fake is kept
 * globally for clock_ms, and host_lobby may hold a real loopback UDP port until leave_lobby or
 * destruction.
 */
#include "tests/launcher/netplay/fake_netplay_service.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// The most recently constructed fake, read by clock_ms; it is cleared only when that same fake is
// destroyed, so destroying an older one leaves it in place.
FakeNetplayService* g_live = nullptr;

// Copies text into a fixed char array, truncating to N-1 characters with a terminator; null writes
// an empty string.
template <size_t N>
void put(char (&field)[N], const char* text) {
  std::snprintf(field, N, "%s", text ? text : "");
}

// Joins a call's arguments with '|' so last_args holds one string per call; {"a", "", "b"} gives
// "a||b".
std::string join(std::initializer_list<std::string> parts) {
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += '|';
    out += p;
  }
  return out;
}

// Logs a null argument as "(null)" so it stays distinguishable from an empty one.
std::string str(const char* s) { return s ? s : "(null)"; }
std::string num(long v) { return std::to_string(v); }

int port_after_colon(const char* text) {
  const char* colon = text ? std::strrchr(text, ':') : nullptr;
  return colon ? std::atoi(colon + 1) : 0;
}

}  // namespace

// The slot bodies; a friend so they reach the service's private state.
struct FakeNetplaySlots {
  // Every slot receives the ctx the constructor stored, which is the fake itself.
  static FakeNetplayService* f(void* ctx) { return static_cast<FakeNetplayService*>(ctx); }
  // Appends to the ordered call log and overwrites that slot's previous arguments, so last_args
  // shows only the latest call; returning the fake lets slots chain a field access.
  static FakeNetplayService* log(void* ctx, const char* slot, std::string args = {}) {
    FakeNetplayService* s = f(ctx);
    s->calls.emplace_back(slot);
    s->last_args[slot] = std::move(args);
    return s;
  }
  // list_mode 1 selects the LAN lobbies; any other value selects the server lobbies.
  static std::vector<NetplayLobbyRow>& list(FakeNetplayService* s) {
    return s->list_mode == 1 ? s->lan_lobbies : s->server_lobbies;
  }
  // Searches server lobbies before LAN ones whatever list_mode is, comparing at most the id
  // field's size so an unterminated row id is not read past its field.
  static const NetplayLobbyRow* find_lobby(FakeNetplayService* s, const char* id) {
    for (auto* l : {&s->server_lobbies, &s->lan_lobbies})
      for (const NetplayLobbyRow& r : *l)
        if (std::strncmp(r.id, id, sizeof r.id) == 0) return &r;
    return nullptr;
  }
  // Replaces the member list: a host sits alone at seat 0, while a joiner sits at seat 1 behind a
  // ready remote "Host" at seat 0. The local name falls back to default_name when no player name
  // was set.
  static void enter_room(FakeNetplayService* s, const char* id, bool as_host, int seats) {
    s->in_room = true;
    s->host = as_host;
    s->room_id = id;
    s->seat_count = seats;
    s->members.clear();
    const char* me = s->player_name.empty() ? s->default_name.c_str() : s->player_name.c_str();
    if (as_host) {
      s->members.push_back(FakeNetplayService::member(0, me, 1, 1, 0));
    } else {
      s->members.push_back(FakeNetplayService::member(0, "Host", 1, 0, 1));
      s->members.push_back(FakeNetplayService::member(1, me, 0, 1, 0));
    }
  }
  // Only members with a non-empty name count as occupying a seat.
  static NetplayMember* at_seat(FakeNetplayService* s, int seat) {
    for (NetplayMember& m : s->members)
      if (m.seat == seat && m.name[0]) return &m;
    return nullptr;
  }

  static void fill(NetplayServiceTable& t) {
    // Server, lobby list, identity
    t.get_lobby_url = [](void* c) { return log(c, "get_lobby_url")->lobby_url.c_str(); };
    t.set_lobby_url = [](void* c, const char* url) { log(c, "set_lobby_url", str(url))->lobby_url = url ? url : ""; };
    // connect only starts an attempt; poll finishes it after connect_polls calls.
    t.connect = [](void* c) {
      FakeNetplayService* s = log(c, "connect");
      s->connecting = true;
      s->polls_left_ = s->connect_polls;
    };
    t.is_connected = [](void* c) { return log(c, "is_connected")->connected ? 1 : 0; };
    t.poll = [](void* c) {
      FakeNetplayService* s = log(c, "poll");
      // A negative connect_polls keeps the attempt pending forever; otherwise it ends on poll
      // number connect_polls (the first poll for 0 or 1), e.g. 3 polls count 2, 1, 0.
      // connect_fails then decides whether it connected.
      if (s->connecting && s->polls_left_ >= 0 && --s->polls_left_ <= 0) {
        s->connecting = false;
        s->connected = !s->connect_fails;
      }
      // Each poll also runs advance with no elapsed time, so sign-in and offer state settle
      // without moving the clock.
      s->advance(0);
    };
    t.set_player_name = [](void* c, const char* n) { log(c, "set_player_name", str(n))->player_name = n ? n : ""; };
    t.default_player_name = [](void* c) { return log(c, "default_player_name")->default_name.c_str(); };
    t.refresh_lobbies = [](void* c) { log(c, "refresh_lobbies"); };
    t.lobby_count = [](void* c) {
      FakeNetplayService* s = log(c, "lobby_count");
      return int(list(s).size());
    };
    t.get_lobby = [](void* c, int i, NetplayLobbyRow* out) {
      FakeNetplayService* s = log(c, "get_lobby", num(i));
      const auto& l = list(s);
      // Out-of-range indices and a null out return 0 and write nothing.
      if (i < 0 || size_t(i) >= l.size() || !out) return 0;
      std::memcpy(out, &l[size_t(i)], sizeof *out);  // raw: a hostile row's bytes arrive as they are
      return 1;
    };
    t.default_local_address = [](void* c, char* out, int size) {
      FakeNetplayService* s = log(c, "default_local_address", num(size));
      // An empty default_address means none is known; otherwise it is copied, truncated to size.
      if (s->default_address.empty() || !out || size < 1) return 0;
      std::snprintf(out, size_t(size), "%s", s->default_address.c_str());
      return 1;
    };
    t.public_address = [](void* c, char* out, int size) {
      FakeNetplayService* s = log(c, "public_address", num(size));
      if (s->public_ip.empty() || !out || size < 1) return 0;
      std::snprintf(out, size_t(size), "%s", s->public_ip.c_str());
      return 1;
    };
    t.host_lobby = [](void* c, const char* name, const char* bind, const char* password, const LauncherSettings*,
                      int lan_only, int max_players) {
      FakeNetplayService* s =
          log(c, "host_lobby", join({str(name), str(bind), str(password), num(lan_only), num(max_players)}));
      // A preset host_status fails the call before any port or room state changes.
      if (s->host_status) return s->host_status;
      // Any previously held socket is closed first; a failing socket or bind returns -4 without
      // entering a room, otherwise the port stays occupied until leave_lobby or destruction.
      if (s->hold_host_port) {
        s->release_port();
        const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port_after_colon(bind)));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
          if (fd >= 0) close(fd);
          return -4;
        }
        s->held_socket_ = fd;
      }
      s->host_password = password ? password : "";
      // The host's room id is the bind text, and its seat count is max_players.
      enter_room(s, bind ? bind : "", true, max_players);
      return 0;
    };
    t.join_lobby = [](void* c, const char* id, const char* password, const char* bind) {
      FakeNetplayService* s = log(c, "join_lobby", join({str(id), str(password), str(bind)}));
      s->join_password = password ? password : "";
      // INT_MIN means no preset; any other join_status is returned as is, and 0 also enters a
      // two-seat room under the requested id without looking up a lobby.
      if (s->join_status != INT_MIN) {
        if (s->join_status == 0) enter_room(s, id ? id : "", false, 2);
        return s->join_status;
      }
      const NetplayLobbyRow* row = id ? find_lobby(s, id) : nullptr;
      // Unknown ids fail with -3 when they start with "lan:" and with -1 otherwise.
      if (!row) return id && std::strncmp(id, "lan:", 4) == 0 ? -3 : -1;
      auto pw = s->lobby_passwords.find(row->id);
      // A locked lobby needs an entry in lobby_passwords under its id equal to the password given;
      // a locked lobby with no entry always fails with -2.
      if (row->locked && (pw == s->lobby_passwords.end() || pw->second != s->join_password)) return -2;
      // The room takes the row's own id and its max_players as seat count.
      enter_room(s, row->id, false, row->max_players);
      return 0;
    };
    t.leave_lobby = [](void* c) {
      FakeNetplayService* s = log(c, "leave_lobby");
      // Leaving also releases any port that host_lobby held.
      s->in_room = s->host = false;
      s->members.clear();
      s->release_port();
    };
    t.in_lobby = [](void* c) { return log(c, "in_lobby")->in_room ? 1 : 0; };

    // Room members and the match
    t.is_host = [](void* c) { return log(c, "is_host")->host ? 1 : 0; };
    t.member_count = [](void* c) { return int(log(c, "member_count")->members.size()); };
    t.get_member = [](void* c, int i, NetplayMember* out) {
      FakeNetplayService* s = log(c, "get_member", num(i));
      if (i < 0 || size_t(i) >= s->members.size() || !out) return 0;
      std::memcpy(out, &s->members[size_t(i)], sizeof *out);
      return 1;
    };
    t.move_member = [](void* c, int from, int to) {
      FakeNetplayService* s = log(c, "move_member", join({num(from), num(to)}));
      if (!s->host) return -1;  // host rights are the service's to enforce
      NetplayMember* m = at_seat(s, from);
      // The source seat must be occupied and the target free before move_status can fail the move.
      if (!m || at_seat(s, to)) return -1;
      if (s->move_status) return s->move_status;
      m->seat = to;
      return 0;
    };
    t.set_mods_ready = [](void* c, int all) { log(c, "set_mods_ready", num(all))->mods_ready = all; };
    t.start_match = [](void* c, const LauncherSettings*) {
      FakeNetplayService* s = log(c, "start_match");
      if (!s->host) return -1;
      if (s->start_status) return s->start_status;
      // With match_on_start the match is ready at once, seating the local player at their current
      // seat, or -1 with no local member; a preset session_id is kept and 0 becomes 4242.
      if (s->match_on_start) {
        s->match_pending = true;
        s->session.valid = 1;
        const NetplayMember* me = s->local_member();
        s->session.local_seat = me ? me->seat : -1;
        if (!s->session.session_id) s->session.session_id = 4242;
      }
      return 0;
    };
    t.match_ready = [](void* c) { return log(c, "match_ready")->match_pending ? 1 : 0; };
    t.release_match = [](void* c) { log(c, "release_match")->match_pending = false; };
    t.get_match_session = [](void* c, MatchSession* out) {
      FakeNetplayService* s = log(c, "get_match_session");
      // A session is reported only while a match is pending, so after release_match this returns
      // 0.
      if (!s->match_pending || !out) return 0;
      *out = s->session;
      return 1;
    };
    t.get_local_address = [](void* c, int i, NetplayLocalAddress* out) {
      FakeNetplayService* s = log(c, "get_local_address", num(i));
      if (i < 0 || size_t(i) >= s->local_addresses.size() || !out) return 0;
      std::memcpy(out, &s->local_addresses[size_t(i)], sizeof *out);
      return 1;
    };
    t.kick_member = [](void* c, int seat) {
      FakeNetplayService* s = log(c, "kick_member", num(seat));
      if (!s->host) return;
      // Removes whoever sits in that seat unless they are the host; calls from a non-host change
      // nothing.
      s->members.erase(std::remove_if(s->members.begin(), s->members.end(),
                                      [&](const NetplayMember& m) { return m.seat == seat && !m.is_host; }),
                       s->members.end());
    };
    t.last_error = [](void* c) { return log(c, "last_error")->last_error.c_str(); };
    t.clear_error = [](void* c) { log(c, "clear_error")->last_error.clear(); };

    // Match settings and lobby kind
    t.get_input_delay = [](void* c) { return log(c, "get_input_delay")->input_delay; };
    t.set_input_delay = [](void* c, int v) { log(c, "set_input_delay", num(v))->input_delay = v; };
    // Both room flags always answer 0.
    t.room_flag_a = [](void* c) {
      log(c, "room_flag_a");
      return 0;
    };
    t.room_seat_count = [](void* c) { return log(c, "room_seat_count")->seat_count; };
    t.room_flag_b = [](void* c) {
      log(c, "room_flag_b");
      return 0;
    };
    t.get_rollback = [](void* c) { return log(c, "get_rollback")->rollback; };
    t.set_rollback = [](void* c, int on) { log(c, "set_rollback", num(on))->rollback = on; };
    t.get_input_prediction = [](void* c) { return log(c, "get_input_prediction")->input_prediction; };
    t.set_input_prediction = [](void* c, int v) { log(c, "set_input_prediction", num(v))->input_prediction = v; };
    t.get_multitap_analog = [](void* c) { return log(c, "get_multitap_analog")->multitap_analog; };
    t.set_multitap_analog = [](void* c, int on) { log(c, "set_multitap_analog", num(on))->multitap_analog = on; };
    t.is_connecting = [](void* c) { return log(c, "is_connecting")->connecting ? 1 : 0; };
    t.cancel_downloads = [](void* c) {
      FakeNetplayService* s = log(c, "cancel_downloads");
      // Cancelling sets overall progress to -1 and drops every per-entry progress.
      s->download_all_percent = -1;
      s->entry_progress.clear();
    };
    t.download_all_progress = [](void* c) { return log(c, "download_all_progress")->download_all_percent; };
    t.transfer_error = [](void* c, char* out, int size) {
      FakeNetplayService* s = log(c, "transfer_error", num(size));
      if (s->transfer_error_text.empty() || !out || size < 1) return 0;
      std::snprintf(out, size_t(size), "%s", s->transfer_error_text.c_str());
      return 1;
    };
    t.lobby_kinds_offered = [](void* c) { return log(c, "lobby_kinds_offered")->lobby_kinds ? 1 : 0; };
    t.get_lobby_kind = [](void* c) { return log(c, "get_lobby_kind")->lobby_kind; };
    t.set_lobby_kind = [](void* c, int k) { log(c, "set_lobby_kind", num(k))->lobby_kind = k; };
    t.plan_changed = [](void* c) { log(c, "plan_changed"); };

    // Lobby mod plan
    t.plan_entry_count = [](void* c) { return int(log(c, "plan_entry_count")->plan.size()); };
    t.get_plan_entry = [](void* c, int i, NetplayPlanEntry* out) {
      FakeNetplayService* s = log(c, "get_plan_entry", num(i));
      if (i < 0 || size_t(i) >= s->plan.size() || !out) return 0;
      std::memcpy(out, &s->plan[size_t(i)], sizeof *out);
      return 1;
    };
    t.missing_mod_count = [](void* c) { return log(c, "missing_mod_count")->missing_mods; };
    t.download_all = [](void* c) {
      FakeNetplayService* s = log(c, "download_all");
      // A successful download_all starts overall progress at 0; a non-zero status leaves it
      // unchanged.
      if (!s->download_all_status) s->download_all_percent = 0;
      return s->download_all_status;
    };
    t.downloads_offered = [](void* c) { return log(c, "downloads_offered")->downloads ? 1 : 0; };
    t.download_entry = [](void* c, int i) {
      FakeNetplayService* s = log(c, "download_entry", num(i));
      // One entry download at a time: any entry at 0..99 percent makes a new request fail with -2,
      // while entries at 100 or below 0 do not block.
      for (const auto& [index, percent] : s->entry_progress)
        if (percent >= 0 && percent <= 99) return -2;
      s->entry_progress[i] = 0;
      return 0;
    };
    t.entry_download_progress = [](void* c, int i) {
      FakeNetplayService* s = log(c, "entry_download_progress", num(i));
      auto it = s->entry_progress.find(i);
      // Entries never requested report -1.
      return it == s->entry_progress.end() ? -1 : it->second;
    };

    // Seats, swaps, spectators, memory cards
    t.request_seat = [](void* c, int seat) {
      FakeNetplayService* s = log(c, "request_seat", num(seat));
      // seat_status overrides; otherwise the local member moves only to a free seat, and with no
      // local member the call fails with -1.
      if (s->seat_status) return s->seat_status;
      NetplayMember* me = s->local_member();
      if (!me || at_seat(s, seat)) return -1;
      me->seat = seat;
      return 0;
    };
    t.request_swap = [](void* c, int seat) {
      FakeNetplayService* s = log(c, "request_swap", num(seat));
      // A successful request is answered at once: swap_result becomes 1 until clear_swap_result.
      if (!s->swap_status) s->swap_result = 1;
      return s->swap_status;
    };
    t.pending_swap_request = [](void* c, char* name, int size, int* from) {
      FakeNetplayService* s = log(c, "pending_swap_request", num(size));
      // An empty pending_swap_name means no request waits; the name and seat are each written only
      // when their pointer is given.
      if (s->pending_swap_name.empty()) return 0;
      if (name && size > 0) std::snprintf(name, size_t(size), "%s", s->pending_swap_name.c_str());
      if (from) *from = s->pending_swap_seat;
      return 1;
    };
    t.answer_swap_request = [](void* c, int accept) {
      FakeNetplayService* s = log(c, "answer_swap_request", num(accept));
      // Accepting exchanges seats between the local member and whoever sits at the requesting
      // seat; accepted or not, the request is cleared.
      if (accept) {
        NetplayMember* me = s->local_member();
        NetplayMember* other = at_seat(s, s->pending_swap_seat);
        if (me && other) std::swap(me->seat, other->seat);
      }
      s->pending_swap_name.clear();
      s->pending_swap_seat = -1;
    };
    t.swap_request_result = [](void* c) { return log(c, "swap_request_result")->swap_result; };
    t.clear_swap_result = [](void* c) { log(c, "clear_swap_result")->swap_result = 0; };
    t.get_spectators_allowed = [](void* c) { return log(c, "get_spectators_allowed")->spectators_allowed; };
    t.set_spectators_allowed = [](void* c, int on) {
      log(c, "set_spectators_allowed", num(on))->spectators_allowed = on;
    };
    t.spectators_offered = [](void* c) { return log(c, "spectators_offered")->spectators_offered ? 1 : 0; };
    t.spectator_capacity = [](void* c) { return log(c, "spectator_capacity")->spectator_capacity; };
    t.spectator_seat_base = [](void* c, int zero) { return log(c, "spectator_seat_base", num(zero))->spectator_base; };
    t.set_memory_card = [](void* c, int has, int offer) {
      FakeNetplayService* s = log(c, "set_memory_card", join({num(has), num(offer)}));
      if (NetplayMember* me = s->local_member()) {
        me->has_card = has;
        // A negative offer leaves card_offered as it was.
        if (offer >= 0) me->card_offered = offer;
      }
    };
    t.guest_cards_allowed = [](void* c) { return log(c, "guest_cards_allowed")->guest_cards ? 1 : 0; };
    t.set_guest_cards_allowed = [](void* c, int allow) {
      FakeNetplayService* s = log(c, "set_guest_cards_allowed", num(allow));
      // Only the host can change whether guests may use cards.
      if (s->host) s->guest_cards = allow != 0;
    };

    // Chat, online players, names, sign-in, moderation
    t.lobby_chat_send = [](void* c, const char* text) {
      FakeNetplayService* s = log(c, "lobby_chat_send", str(text));
      if (s->chat_send_status) return s->chat_send_status;
      // Sent lines are stored as local rows under player_name with empty account and message ids;
      // an empty player_name makes the row a system row, as chat decides.
      s->add_chat(s->lobby_chat, FakeNetplayService::chat(s->player_name.c_str(), text, "", "", 1));
      return 0;
    };
    t.lobby_chat_count = [](void* c) { return int(log(c, "lobby_chat_count")->lobby_chat.size()); };
    t.get_lobby_chat = [](void* c, int i, NetplayChatRow* out) {
      FakeNetplayService* s = log(c, "get_lobby_chat", num(i));
      if (i < 0 || size_t(i) >= s->lobby_chat.size() || !out) return 0;
      std::memcpy(out, &s->lobby_chat[size_t(i)], sizeof *out);
      return 1;
    };
    t.host_may_spectate = [](void* c) { return log(c, "host_may_spectate")->host_spectate ? 1 : 0; };
    t.online_player_count = [](void* c) { return int(log(c, "online_player_count")->online.size()); };
    t.get_online_player = [](void* c, int i, NetplayOnlinePlayer* out) {
      FakeNetplayService* s = log(c, "get_online_player", num(i));
      if (i < 0 || size_t(i) >= s->online.size() || !out) return 0;
      std::memcpy(out, &s->online[size_t(i)], sizeof *out);
      return 1;
    };
    t.server_chat_send = [](void* c, const char* text) {
      FakeNetplayService* s = log(c, "server_chat_send", str(text));
      if (s->chat_send_status) return s->chat_send_status;
      s->add_chat(s->server_chat, FakeNetplayService::chat(s->player_name.c_str(), text, "", "", 1));
      return 0;
    };
    t.server_chat_count = [](void* c) { return int(log(c, "server_chat_count")->server_chat.size()); };
    t.get_server_chat = [](void* c, int i, NetplayChatRow* out) {
      FakeNetplayService* s = log(c, "get_server_chat", num(i));
      if (i < 0 || size_t(i) >= s->server_chat.size() || !out) return 0;
      std::memcpy(out, &s->server_chat[size_t(i)], sizeof *out);
      return 1;
    };
    t.check_name = [](void* c, const char* name) {
      FakeNetplayService* s = log(c, "check_name", str(name));
      const std::string n = name ? name : "";
      // Answers 1 for any name listed in rejected_names and 0 otherwise, null counting as the
      // empty name.
      return std::find(s->rejected_names.begin(), s->rejected_names.end(), n) != s->rejected_names.end() ? 1 : 0;
    };
    t.sign_in_offered = [](void* c) { return log(c, "sign_in_offered")->sign_in_offered ? 1 : 0; };
    t.start_sign_in = [](void* c) {
      FakeNetplayService* s = log(c, "start_sign_in");
      if (s->start_sign_in_status) return s->start_sign_in_status;
      // State 1 is pending from the current now_ms; advance later moves it to 2 or 3.
      s->sign_in_state = 1;
      s->sign_in_started_ = s->now_ms;
      return 0;
    };
    t.sign_in_state = [](void* c) { return log(c, "sign_in_state")->sign_in_state; };
    t.account_name = [](void* c) { return log(c, "account_name")->account_name.c_str(); };
    t.account_handle = [](void* c) { return log(c, "account_handle")->account_handle.c_str(); };
    t.sign_in_error = [](void* c) { return log(c, "sign_in_error")->sign_in_error_text.c_str(); };
    t.sign_out = [](void* c) { log(c, "sign_out")->sign_in_state = 0; };
    t.set_account_name = [](void* c, const char* name) {
      FakeNetplayService* s = log(c, "set_account_name", str(name));
      const std::string n = name ? name : "";
      // set_account_status wins, otherwise a rejected name returns 1; in both cases account_name
      // stays unchanged.
      if (s->set_account_status ||
          std::find(s->rejected_names.begin(), s->rejected_names.end(), n) != s->rejected_names.end())
        return s->set_account_status ? s->set_account_status : 1;
      s->account_name = n;
      return 0;
    };
    t.report_messages = [](void* c, const char* const* ids, int count, const char* reason, const char* note) {
      FakeNetplayService* s = log(c, "report_messages", join({num(count), str(reason), str(note)}));
      if (s->report_status) return s->report_status;
      // Each id becomes one report row "id|reason|note"; null ids record nothing whatever count
      // says.
      for (int i = 0; ids && i < count; i++) s->reports.push_back(join({str(ids[i]), str(reason), str(note)}));
      return 0;
    };
    t.set_blocked = [](void* c, const char* ids) { log(c, "set_blocked", str(ids))->blocked = ids ? ids : ""; };

    // Automatch, connection types, counts, hand-off
    t.set_list_mode = [](void* c, int mode) { log(c, "set_list_mode", num(mode))->list_mode = mode; };
    t.automatch_offered = [](void* c) { return log(c, "automatch_offered")->automatch ? 1 : 0; };
    t.queue_count = [](void* c) { return int(log(c, "queue_count")->queues.size()); };
    t.get_queue = [](void* c, int i, NetplayQueue* out) {
      FakeNetplayService* s = log(c, "get_queue", num(i));
      if (i < 0 || size_t(i) >= s->queues.size() || !out) return 0;
      std::memcpy(out, &s->queues[size_t(i)], sizeof *out);
      return 1;
    };
    t.join_queue = [](void* c, const char* id) {
      FakeNetplayService* s = log(c, "join_queue", str(id));
      if (s->queue_status) return s->queue_status;
      s->queued_id = id ? id : "";
      // Joining sets automatch state 1; an accepted offer later sets 3, a declined one back to 1.
      s->automatch_state = 1;
      return 0;
    };
    t.leave_queue = [](void* c) {
      FakeNetplayService* s = log(c, "leave_queue");
      s->automatch_state = 0;
      s->queued_id.clear();
    };
    t.automatch_state = [](void* c) { return log(c, "automatch_state")->automatch_state; };
    t.queue_seconds = [](void* c) { return log(c, "queue_seconds")->queue_seconds; };
    t.queue_waiting = [](void* c) { return log(c, "queue_waiting")->queue_waiting; };
    t.get_match_offer = [](void* c, NetplayMatchOffer* out) {
      FakeNetplayService* s = log(c, "get_match_offer");
      if (!s->has_offer || !out) return 0;
      *out = s->offer;
      return 1;
    };
    t.answer_match_offer = [](void* c, int accept) {
      FakeNetplayService* s = log(c, "answer_match_offer", num(accept));
      s->offer_answer = accept;
      s->automatch_state = accept ? 3 : 1;
    };
    t.matchmaking_message = [](void* c) { return log(c, "matchmaking_message")->matchmaking_text.c_str(); };
    t.connection_type_count = [](void* c) { return int(log(c, "connection_type_count")->connection_types.size()); };
    // An out-of-range index returns null and leaves *id unset.
    t.get_connection_type = [](void* c, int i, int* id) -> const char* {
      FakeNetplayService* s = log(c, "get_connection_type", num(i));
      if (i < 0 || size_t(i) >= s->connection_types.size()) return nullptr;
      if (id) *id = s->connection_types[size_t(i)].first;
      return s->connection_types[size_t(i)].second.c_str();
    };
    t.current_connection_type = [](void* c) { return log(c, "current_connection_type")->connection_type; };
    t.set_connection_type = [](void* c, int id) {
      FakeNetplayService* s = log(c, "set_connection_type", num(id));
      // Only the host can change the connection type.
      if (s->host) s->connection_type = id;
    };
    t.players_for_mode = [](void* c, int lan) {
      FakeNetplayService* s = log(c, "players_for_mode", num(lan));
      return lan ? s->players_lan : s->players_online;
    };
    t.rollback_for_players = [](void* c, int n) { return log(c, "rollback_for_players", num(n))->rollback_players; };
    t.accept_launch_record = [](void* c, const char* text, char* why, int size) {
      FakeNetplayService* s = log(c, "accept_launch_record", str(text));
      // On failure the reason text is copied into why when a buffer is given; the status is
      // returned either way.
      if (s->launch_status && why && size > 0) std::snprintf(why, size_t(size), "%s", s->launch_why.c_str());
      return s->launch_status;
    };
    t.first_browse_a = [](void* c, int one) { log(c, "first_browse_a", num(one)); };
    t.match_relay = [](void* c, char* out, int size) {
      FakeNetplayService* s = log(c, "match_relay", num(size));
      if (s->relay_text.empty() || !out || size < 1) return 0;
      std::snprintf(out, size_t(size), "%s", s->relay_text.c_str());
      return 1;
    };
    t.set_local_ready = [](void* c, int ready) {
      FakeNetplayService* s = log(c, "set_local_ready", num(ready));
      s->local_ready = ready;
      // Readiness is also mirrored onto the local member when there is one.
      if (NetplayMember* me = s->local_member()) me->ready = ready;
    };
    t.host_carries_match = [](void* c) { return log(c, "host_carries_match")->carries_match ? 1 : 0; };
    t.first_browse_b = [](void* c, int one) { log(c, "first_browse_b", num(one)); };
  }
};

FakeNetplayService::FakeNetplayService() {
  // ctx must point at this fake before any slot runs, since each lambda casts it back.
  table.ctx = this;
  FakeNetplaySlots::fill(table);
  g_live = this;
}

// Closes any port still held from host_lobby.
FakeNetplayService::~FakeNetplayService() {
  release_port();
  if (g_live == this) g_live = nullptr;
}

int FakeNetplayService::count(const char* slot) const {
  // Counts how many times a slot ran since the last clear_log.
  return int(std::count(calls.begin(), calls.end(), std::string(slot)));
}

void FakeNetplayService::clear_log() {
  calls.clear();
  last_args.clear();
}

// Leaves every slot null while ctx still points at this fake.
void FakeNetplayService::clear_slots() {
  void* ctx = table.ctx;
  table = NetplayServiceTable{};
  table.ctx = ctx;
}

void FakeNetplayService::advance(uint64_t ms) {
  now_ms += ms;
  // Sign-in completes once sign_in_after_ms has passed since start_sign_in, e.g. started at 100
  // with 500 it completes at 600; UINT64_MAX keeps it pending, and sign_in_fails picks 3 over 2.
  if (sign_in_state == 1 && sign_in_after_ms != UINT64_MAX && now_ms - sign_in_started_ >= sign_in_after_ms)
    sign_in_state = sign_in_fails ? 3 : 2;
  // An offer counts itself down by whole seconds and declines itself at 0.
  if (automatch_state == 2 && has_offer) {
    // Leftover milliseconds carry across calls: advancing 600 and then 600 takes one second off on
    // the second call and keeps 200.
    offer_tick_ += ms;
    while (offer_tick_ >= 1000 && offer.seconds_left > 0) {
      offer_tick_ -= 1000;
      offer.seconds_left--;
    }
    if (offer.seconds_left <= 0) {
      automatch_state = 1;
      has_offer = false;
    }
  } else {
    // Outside an active offer the partial second is dropped, so the next offer counts from a full
    // second.
    offer_tick_ = 0;
  }
}

// Static clock that reads the live fake's now_ms, or 0 when no fake exists.
uint64_t FakeNetplayService::clock_ms() { return g_live ? g_live->now_ms : 0; }

// Texts longer than a field are truncated, and the country is left empty.
NetplayLobbyRow FakeNetplayService::lobby(const char* id, const char* name, int players, int max_players, int locked,
                                          int latency_ms) {
  NetplayLobbyRow r{};
  put(r.id, id);
  put(r.name, name);
  r.players = players;
  r.max_players = max_players;
  r.locked = locked;
  r.latency_ms = latency_ms;
  put(r.country, "");
  return r;
}

NetplayMember FakeNetplayService::member(int seat, const char* name, int is_host, int is_local, int ready) {
  NetplayMember m{};
  m.seat = seat;
  put(m.name, name);
  m.is_host = is_host;
  m.is_local = is_local;
  m.ready = ready;
  // Local members report latency -1, remote ones a fixed 35.
  m.latency_ms = is_local ? -1 : 35;
  return m;
}

NetplayMember* FakeNetplayService::local_member() {
  for (NetplayMember& m : members)
    if (m.is_local) return &m;
  return nullptr;
}

NetplayChatRow FakeNetplayService::chat(const char* name, const char* text, const char* account_id,
                                        const char* message_id, int from_local) {
  NetplayChatRow r{};
  put(r.name, name);
  put(r.text, text);
  put(r.account_id, account_id);
  put(r.message_id, message_id);
  r.from_local = from_local;
  // A row with no name is marked as a system line.
  r.system = !name || !*name;
  return r;
}

void FakeNetplayService::add_chat(std::vector<NetplayChatRow>& to, NetplayChatRow row) {
  // One counter numbers both lobby and server chat, so serials increase across the two lists.
  row.serial = ++chat_serial_;
  to.push_back(row);
}

NetplayQueue FakeNetplayService::queue(const char* id, const char* label, const char* description) {
  NetplayQueue q{};
  put(q.id, id);
  put(q.label, label);
  put(q.description, description);
  return q;
}

void FakeNetplayService::release_port() {
  // Resets to -1 after closing, so a repeated call closes nothing.
  if (held_socket_ >= 0) close(held_socket_);
  held_socket_ = -1;
}
