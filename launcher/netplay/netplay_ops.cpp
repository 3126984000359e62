/*
 * Connects the launcher model's pages to the netplay service, a table of optional callbacks
 * sharing one context pointer; the table is reached only when the model has netplay_available set,
 * and each callback is checked before it is called. Record getters zero a fixed-size record, let
 * the service fill it and then end every text field. The operations turn service status codes and
 * error codes into sentences in the model's text fields, and set the popup flags the pages read.
 * Lobby URL, address and port persist as three key=value lines. File-scope state is a replaceable
 * clock and the last blocked list sent.
 */
#include "launcher/netplay/netplay_ops.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "launcher/jobs/settings_ops.h"
#include "launcher/model/launcher_model.h"
#include "launcher/netplay/moderation.h"
#include "launcher/netplay/netplay_address.h"
#include "launcher/text_copy.h"

namespace {

constexpr const char* kConnecting = "Connecting to lobby server\xE2\x80\xA6";
constexpr const char* kNameRejected = "That name can't be used. Please pick another one.";
constexpr const char* kLobbyNameRejected = "That lobby name can't be used. Please rename the lobby.";
constexpr const char* kNoBindPort = "No free UDP port near 7778. Try again.";

uint64_t steady_ms() {
  using namespace std::chrono;
  // Milliseconds from the monotonic clock; only differences between readings mean anything, since
  // the epoch is unspecified.
  return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// The clock hux_net_now_ms reads; hux_net_set_clock swaps it, and a null swap restores this steady
// clock.
HuxNetClockFn g_clock = steady_ms;

template <size_t N>
void end_field(char (&field)[N]) {
  // Forces a terminator into the last byte, so a field the service filled to the brim is still
  // read as at most N-1 characters.
  field[N - 1] = '\0';
}

template <size_t N>
void set_text(char (&dst)[N], const char* text) {
  hux_copy_text(dst, text);
}

bool starts_with(const char* text, const char* prefix) {
  return text && std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

NetplayServiceTable* table_of(LauncherModel* m) {
  // Writable twin of hux_net_table: null for a null model or when netplay is not available, so
  // callers need one null check.
  return m && m->netplay_available ? m->netplay : nullptr;
}

// The settings file's three lines, written whole through a sibling.
void write_settings(const LauncherModel* m) {
  // If the directory cannot be made, the call returns and the old settings file is left as it was.
  std::error_code ec;
  std::filesystem::create_directories("saves/netplay", ec);
  if (ec) return;
  const std::string path = kNetSettingsPath;
  const std::string tmp = path + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) return;
  // A chosen preferred address wins; otherwise whatever is advertised now is saved.
  const char* ip = m->preferred_ip[0] ? m->preferred_ip : m->advertised_ip;
  // The keys match the ones hux_net_settings_read accepts, so a saved file loads back into the
  // same fields.
  std::fprintf(f, "lobby_url=%s\npreferred_ip=%s\npreferred_port=%s\n", m->lobby_url, ip, m->host_port);
  const bool ok = std::fflush(f) == 0;
  // The rename runs only after flush and close succeed; on any failure the temporary file is
  // removed and the previous settings file stays whole.
  if (std::fclose(f) != 0 || !ok || std::rename(tmp.c_str(), path.c_str()) != 0) std::remove(tmp.c_str());
}

// After a join: a "lan:" id marks a LAN/Direct IP room at the address after it.
void enter_joined_room(LauncherModel* m, const char* id, int max_players) {
  const bool lan = starts_with(id, "lan:");
  m->lan_room = lan;
  set_text(m->room_address, lan ? id + 4 : "");
  // A seat count below 2, such as the 0 a direct join passes, falls back to the model's player
  // count for LAN or online play.
  m->room_seats = max_players >= 2 ? max_players : hux_model_netplay_player_count(m, lan);
}

// Maps a service error code to a sentence, or null for a code it does not know. The before-table
// is checked first, then the start-error text, which depends on whether the host carries the
// match, then the after-table, so a code both the start-error text and the after-table know gets
// the start-error wording.
const char* error_sentence(const char* code, const NetplayServiceTable* t, bool* lobby_status) {
  struct Row {
    const char* code;
    const char* text;
  };
  static const Row kBefore[] = {
      {"password_invalid", "That password can't be used. Use a shorter one without control characters."},
      {"need_players", "Need two players before starting."},
      {"missing_endpoints", "Peer connection info missing \xE2\x80\x94 have guests rejoin, then retry Play."},
  };
  static const Row kAfter[] = {
      {"host_slot_fixed", "Host stays in seat 1. Rearrange guests among the other seats."},
      {"not_host", "Only the host can start the match."},
      {"not_all_ready",
       "The lobby server is outdated and cannot check that every player is ready. Retry Play, or update the lobby "
       "server."},
      {"connect_timeout_ice",
       "Online connection timed out. Allow the game through your firewall, then rejoin and retry."},
      {"connect_timeout_lan",
       "LAN connection timed out. Check the address, firewall, and that both players are still in the lobby."},
      {"peer_disconnected", "The other player stopped responding. Rejoin to retry."},
      {"transport_unavailable", "Online transport could not start. This build must include ICE/NAT traversal."},
      {"netplay_start_failed", "Netplay could not start. Check the log and retry."},
      {"disc_mismatch", "Disc dump does not match the host (TOC / tracks). Mount the same supported .cue dump."},
      {"version_mismatch", "Game version does not match the lobby."},
      {"game_mismatch", "This lobby is for a different game."},
      {"peer_needs_mods",
       "Cannot start yet: a player is missing mods this lobby uses. Open Mods to see who, or turn the mod off."},
      {"peer_not_ready", "Cannot start yet: a player has not selected their copy of the game."},
      {"local_not_ready", "Cannot start yet: select your copy of the game first."},
      {"peer_needs_files",
       "Cannot start yet: a player has not selected the files this lobby's mods need (a ROM of another game)."},
      {"need_mods",
       "This lobby needs mods you do not have. Open Mods to see which, install them, then join again."},
      {"mod_offer_too_large", "Too many mods installed to announce to the lobby. Remove some and try again."},
  };
  *lobby_status = true;
  for (const Row& r : kBefore)
    if (!std::strcmp(code, r.code)) return r.text;
  // Zero when there is no table or no host_carries_match callback.
  const int carried = t && t->host_carries_match ? t->host_carries_match(t->ctx) : 0;
  if (const char* start = hux_netplay_start_error_text(code, carried)) return start;
  for (const Row& r : kAfter)
    if (!std::strcmp(code, r.code)) return r.text;
  return nullptr;
}

// Remembers the blocked-id list last handed to the service, so an unchanged list is not sent
// again; has_sent false means nothing has been sent on the current connection.
struct BlockedPush {
  char sent[10496];
  bool has_sent;
};
BlockedPush g_blocked{};

}  // namespace

// ---- Clock

HuxNetClockFn hux_net_set_clock(HuxNetClockFn clock) {
  // Returns the previous clock so a caller can put it back; null installs steady_ms, so g_clock is
  // never null.
  const HuxNetClockFn old = g_clock;
  g_clock = clock ? clock : steady_ms;
  return old;
}

uint64_t hux_net_now_ms(void) { return g_clock(); }

// ---- The table and its records

const NetplayServiceTable* hux_net_table(const LauncherModel* m) {
  // Null for a null model or when netplay is not available; every getter below treats a null table
  // as failure.
  return m && m->netplay_available ? m->netplay : nullptr;
}

// Turns a null service string into an empty one so it can be printed or compared directly.
const char* hux_net_text(const char* text) { return text ? text : ""; }
bool hux_net_has_text(const char* text) { return text && *text; }

// One overload per record type, chosen by fetch from the record's static type; each ends every
// char-array field of that record and leaves the other fields as the service wrote them.
void hux_net_terminate(NetplayLobbyRow* r) {
  end_field(r->id);
  end_field(r->name);
  end_field(r->country);
}
void hux_net_terminate(NetplayMember* m) {
  end_field(m->name);
  end_field(m->account_id);
  end_field(m->country);
  end_field(m->needed_files);
}
void hux_net_terminate(NetplayChatRow* r) {
  end_field(r->name);
  end_field(r->message_id);
  end_field(r->account_id);
  end_field(r->text);
}
void hux_net_terminate(NetplayOnlinePlayer* p) {
  end_field(p->name);
  end_field(p->account_id);
  end_field(p->country);
  end_field(p->where);
}
void hux_net_terminate(NetplayQueue* q) {
  end_field(q->id);
  end_field(q->label);
  end_field(q->description);
  end_field(q->release);
}
void hux_net_terminate(NetplayMatchOffer* o) {
  end_field(o->name);
  end_field(o->handle);
  end_field(o->country);
  end_field(o->queue);
}
void hux_net_terminate(NetplayLocalAddress* a) {
  end_field(a->address);
  end_field(a->label);
}
void hux_net_terminate(NetplayPlanEntry* e) {
  end_field(e->package_id);
  end_field(e->version);
  end_field(e->name);
  end_field(e->status);
  end_field(e->host_runs);
  end_field(e->features);
}

namespace {

// Shared body of the indexed getters: the record is zeroed, the service slot fills it, and on a
// null table, a missing slot or a failed fill it is zeroed again, so a caller never sees half a
// record. Only a successful fill is terminated.
template <typename Record, typename Slot>
bool fetch(const NetplayServiceTable* t, Slot slot, int index, Record* out) {
  if (!out) return false;
  std::memset(static_cast<void*>(out), 0, sizeof *out);
  if (!t || !slot || !slot(t->ctx, index, out)) {
    std::memset(static_cast<void*>(out), 0, sizeof *out);
    return false;
  }
  hux_net_terminate(out);
  return true;
}

}  // namespace

bool hux_net_get_lobby(const NetplayServiceTable* t, int i, NetplayLobbyRow* out) {
  // The table is tested before its member is read, so a null table reaches fetch with a null slot
  // and fails there.
  return fetch(t, t ? t->get_lobby : nullptr, i, out);
}
bool hux_net_get_member(const NetplayServiceTable* t, int i, NetplayMember* out) {
  return fetch(t, t ? t->get_member : nullptr, i, out);
}
bool hux_net_get_online_player(const NetplayServiceTable* t, int i, NetplayOnlinePlayer* out) {
  return fetch(t, t ? t->get_online_player : nullptr, i, out);
}
bool hux_net_get_queue(const NetplayServiceTable* t, int i, NetplayQueue* out) {
  return fetch(t, t ? t->get_queue : nullptr, i, out);
}
bool hux_net_get_local_address(const NetplayServiceTable* t, int i, NetplayLocalAddress* out) {
  return fetch(t, t ? t->get_local_address : nullptr, i, out);
}
bool hux_net_get_plan_entry(const NetplayServiceTable* t, int i, NetplayPlanEntry* out) {
  return fetch(t, t ? t->get_plan_entry : nullptr, i, out);
}
// The chat getter comes from the caller rather than the table, since the caller chooses which chat
// list to read.
bool hux_net_get_chat_row(const NetplayServiceTable* t, HuxNetChatRowFn get, int i, NetplayChatRow* out) {
  return fetch(t, get, i, out);
}
// The match offer has no index, so it does not go through fetch, but it follows the same rule:
// reset before the call and again on failure.
bool hux_net_get_match_offer(const NetplayServiceTable* t, NetplayMatchOffer* out) {
  if (!out) return false;
  *out = NetplayMatchOffer{};
  if (!t || !t->get_match_offer || !t->get_match_offer(t->ctx, out)) {
    *out = NetplayMatchOffer{};
    return false;
  }
  hux_net_terminate(out);
  return true;
}

bool hux_net_get_text(const NetplayServiceTable* t, HuxNetTextFn get, char* out, size_t size) {
  if (!out || size == 0) return false;
  std::memset(out, 0, size);
  // The service takes an int capacity, so sizes above INT_MAX are clamped; a 64-byte buffer passes
  // 64.
  const int cap = size > 0x7FFFFFFF ? 0x7FFFFFFF : int(size);
  if (!t || !get || !get(t->ctx, out, cap)) {
    out[0] = '\0';
    return false;
  }
  out[size - 1] = '\0';
  // True only when the service succeeded and wrote at least one character; an empty answer counts
  // as failure.
  return out[0] != '\0';
}

// ---- State the pages read

bool hux_net_sign_in_offered(const LauncherModel* m) {
  const NetplayServiceTable* t = hux_net_table(m);
  // Offered only when all three sign-in callbacks exist, so code behind this test can call
  // sign_in_state and account_name without checking them again.
  return t && t->sign_in_offered && t->sign_in_state && t->account_name && t->sign_in_offered(t->ctx);
}

int hux_net_sign_in_state(const LauncherModel* m) {
  const NetplayServiceTable* t = hux_net_table(m);
  // Reports 0 whenever sign-in is not offered, without asking the service.
  return hux_net_sign_in_offered(m) ? t->sign_in_state(t->ctx) : 0;
}

bool hux_net_signed_in_named(const LauncherModel* m) {
  const NetplayServiceTable* t = hux_net_table(m);
  // Needs the service to report state 2 and to have a non-empty account name.
  return t && t->sign_in_state && t->account_name && t->sign_in_state(t->ctx) == 2 &&
         hux_net_has_text(t->account_name(t->ctx));
}

bool hux_net_in_room(const LauncherModel* m) {
  const NetplayServiceTable* t = hux_net_table(m);
  // The service's own answer wins; only a table without in_lobby falls back to the model's LAN
  // room flag.
  if (t && t->in_lobby) return t->in_lobby(t->ctx) != 0;
  return m && m->lan_room;
}

const char* hux_net_display_name(const LauncherModel* m) {
  if (!m) return "";
  // Copied at once: the service's text is only valid until its next call.
  static char name[64];
  if (hux_net_signed_in_named(m)) {
    const NetplayServiceTable* t = hux_net_table(m);
    hux_copy_text(name, t->account_name(t->ctx));
    return name;
  }
  // Without a named sign-in, the locally saved player name is used, possibly empty.
  return m->settings.player_name;
}

bool hux_net_needs_name(const LauncherModel* m) {
  // A name is needed only when there is neither a named sign-in nor a saved player name.
  return m && !hux_net_signed_in_named(m) && !m->settings.player_name[0];
}

// ---- Operations

void hux_net_connect(LauncherModel* m) {
  NetplayServiceTable* t = table_of(m);
  if (!t) return;
  // The saved name goes to the service before any connect, so a new connection starts with it.
  if (m->settings.player_name[0] && t->set_player_name) t->set_player_name(t->ctx, m->settings.player_name);
  const bool connected = t->is_connected && t->is_connected(t->ctx);
  const bool connecting = t->is_connecting && t->is_connecting(t->ctx);
  // Connects only when neither connected nor connecting, so repeated calls do not start a second
  // connection; the lobby list is refreshed and marked as requested either way.
  if (!connected && !connecting && t->connect) t->connect(t->ctx);
  if (t->refresh_lobbies) t->refresh_lobbies(t->ctx);
  m->lobby_list_requested = 1;
  // An existing connection leaves the status line as it is.
  if (!connected) set_text(m->lobby_status, kConnecting);
}

void hux_net_refresh(LauncherModel* m) {
  NetplayServiceTable* t = table_of(m);
  if (!m) return;
  // List mode 1, the same mode that makes hosting LAN-only, refreshes through set_list_mode
  // without connecting and clears the status; other modes go through hux_net_connect.
  if (m->lobby_list_mode == 1) {
    if (t && t->set_list_mode) t->set_list_mode(t->ctx, 1);
    if (t && t->refresh_lobbies) t->refresh_lobbies(t->ctx);
    m->lobby_list_requested = 1;
    m->lobby_status[0] = '\0';
  } else {
    hux_net_connect(m);
  }
  // The list is being fetched again and its indexes may shift, so the old selection is dropped.
  m->selected_lobby = -1;
}

void hux_net_joined(LauncherModel* m, const char* id, int max_players) { enter_joined_room(m, id, max_players); }

void hux_net_join_selected(LauncherModel* m) {
  NetplayServiceTable* t = table_of(m);
  if (!m) return;
  if (m->selected_lobby < 0) {
    set_text(m->lobby_status, "Select a lobby from the server list.");
    return;
  }
  NetplayLobbyRow row;
  // The row is fetched again at join time; a row that is gone or has an empty id means the list
  // changed since it was shown.
  if (!hux_net_get_lobby(t, m->selected_lobby, &row) || !row.id[0]) {
    set_text(m->lobby_status, "Selected lobby is no longer available.");
    return;
  }
  // A locked lobby opens the password popup with an empty password; the join itself happens in
  // hux_net_join_locked.
  if (row.locked) {
    m->join_password[0] = '\0';
    m->join_lobby_popup = 1;
    return;
  }
  // The table is non-null here because the lobby fetch above succeeded.
  if (!t->join_lobby) return;
  char bind[32];
  // A nonzero result means no local bind address could be found, so no join is tried.
  if (hux_net_default_bind_address(bind, sizeof bind) != 0) {
    set_text(m->lobby_status, kNoBindPort);
    return;
  }
  const int status = t->join_lobby(t->ctx, row.id, "", bind);
  // Status 0 is a join and -3 means no LAN/Direct IP lobby answered; any other status gets the
  // general sentence.
  if (status == 0) {
    enter_joined_room(m, row.id, row.max_players);
  } else if (status == -3) {
    set_text(m->lobby_status,
             "No LAN/Direct IP lobby at that address. If the host is online, join from the server list.");
  } else {
    set_text(m->lobby_status, "Could not join lobby.");
  }
}

void hux_net_error_text(LauncherModel* m, const NetplayServiceTable* t) {
  if (!m || !t || !t->last_error) return;
  // The code is copied before clear_error below, since that call may free the service's text.
  std::string code = hux_net_text(t->last_error(t->ctx));  // copied: clear_error may free it
  if (code.empty()) return;
  // A rejected name also clears the saved name and reopens the name popup marked as prompted, so
  // the player must choose a new one.
  if (code == "name_rejected") {
    set_text(m->name_error, kNameRejected);
    m->settings.player_name[0] = '\0';
    m->player_name_popup = 1;
    m->player_name_prompted = 1;
  } else if (code == "lobby_name_rejected") {
    set_text(m->lobby_name_error, kLobbyNameRejected);
    m->host_lobby_popup = 1;
  } else if (code == "cooldown") {
    const char* note = t->matchmaking_message ? hux_net_text(t->matchmaking_message(t->ctx)) : "";
    // The service's matchmaking note is shown when it has one; otherwise a fixed cooldown sentence
    // follows the prefix.
    std::snprintf(m->lobby_status, sizeof m->lobby_status, "Matchmaking: %s", *note ? note : "Cooldown For Declining");
  } else {
    bool to_status = false;
    const char* text = error_sentence(code.c_str(), t, &to_status);
    if (text) set_text(m->lobby_status, text);
    else std::snprintf(m->lobby_status, sizeof m->lobby_status, "Lobby error: %s", code.c_str());
  }
  // Every non-empty error is cleared after it is shown, so the next poll does not report it twice.
  if (t->clear_error) t->clear_error(t->ctx);
}

void hux_net_settings_read(LauncherModel* m, FILE* f) {
  if (!m || !f) return;
  char line[320];
  while (std::fgets(line, sizeof line, f)) {
    // A read is a whole line when it holds the newline or the file ended; a 320-byte buffer holds
    // at most 319 characters of a line.
    const bool whole = std::strchr(line, '\n') || std::feof(f);
    line[std::strcspn(line, "\n")] = '\0';
    // Cutting at '\r' as well strips the carriage return of CRLF files.
    line[std::strcspn(line, "\r")] = '\0';
    if (!whole) {  // a longer line is skipped whole: its tail could pass for a key
      int c;
      while ((c = std::fgetc(f)) != EOF && c != '\n') {
      }
      continue;
    }
    char* eq = std::strchr(line, '=');
    // Lines without '=' or with nothing after it are skipped, so "lobby_url=" keeps the value
    // already in the model.
    if (!eq || !eq[1]) continue;
    *eq = '\0';
    const char* value = eq + 1;
    if (!std::strcmp(line, "lobby_url")) {
      set_text(m->lobby_url, value);
    } else if (!std::strcmp(line, "preferred_ip")) {
      // A saved address fills both the advertised and the preferred address, and
      // hux_net_local_addresses later keeps it only if it is still one of this machine's
      // addresses.
      set_text(m->advertised_ip, value);
      set_text(m->preferred_ip, value);
    } else if (!std::strcmp(line, "preferred_port")) {
      set_text(m->host_port, value);
    }
  }
}

void hux_net_settings_load(LauncherModel* m) {
  if (!m) return;
  // With no settings file the model keeps its current values.
  if (FILE* f = std::fopen(kNetSettingsPath, "rb")) {
    hux_net_settings_read(m, f);
    std::fclose(f);
  }
  NetplayServiceTable* t = table_of(m);
  // Only a non-empty URL is passed on, so an empty field leaves the service on its own default.
  if (t && t->set_lobby_url && m->lobby_url[0]) t->set_lobby_url(t->ctx, m->lobby_url);
}

void hux_net_settings_save(const LauncherModel* m) {
  if (m) write_settings(m);
}

void hux_net_local_addresses(LauncherModel* m) {
  if (!m) return;
  const NetplayServiceTable* t = hux_net_table(m);
  m->local_address_count = 0;
  // Asks for at most 8 addresses and stops at the first failed fetch; empty and repeated addresses
  // are skipped.
  for (int i = 0; i < 8 && t && t->get_local_address; i++) {
    NetplayLocalAddress a;
    if (!hux_net_get_local_address(t, i, &a)) break;
    if (!a.address[0]) continue;
    bool listed = false;
    for (int k = 0; k < m->local_address_count && !listed; k++)
      listed = std::strcmp(m->local_addresses[k].address, a.address) == 0;
    if (!listed) m->local_addresses[m->local_address_count++] = a;
  }
  // When the service listed nothing, its single default address is used under a fixed label.
  if (m->local_address_count == 0 && t && t->default_local_address) {
    char address[64];
    if (hux_net_get_text(t, t->default_local_address, address, sizeof address)) {
      NetplayLocalAddress& a = m->local_addresses[m->local_address_count++];
      a = NetplayLocalAddress{};
      set_text(a.address, address);
      set_text(a.label, "Local network");
    }
  }
  if (m->local_address_count == 0) {
    // No address at all is marked "Unavailable", which hux_net_create_lobby_allowed refuses.
    set_text(m->advertised_ip, "Unavailable");
    return;
  }
  // The address matching the preference, or the advertised one, is kept; with no match the first
  // listed address is chosen.
  const char* want = m->preferred_ip[0] ? m->preferred_ip : m->advertised_ip;
  int pick = 0;
  for (int k = 0; k < m->local_address_count; k++)
    if (!std::strcmp(m->local_addresses[k].address, want)) {
      pick = k;
      break;
    }
  char chosen[64];
  hux_copy_text(chosen, m->local_addresses[pick].address);
  set_text(m->advertised_ip, chosen);
  // Both fields get the same choice, so write_settings saves the address actually advertised.
  set_text(m->preferred_ip, chosen);
}

void hux_net_open_player_name(LauncherModel* m) {
  if (!m) return;
  // The edit field starts from the current display name, the account name when signed in with a
  // name.
  set_text(m->player_name_edit, hux_net_display_name(m));
  m->name_error[0] = '\0';
  m->player_name_popup = 1;
}

void hux_net_cancel_player_name(LauncherModel* m) {
  if (!m) return;
  char name[64];
  // Copied first because hux_net_display_name may return its shared buffer.
  hux_copy_text(name, hux_net_display_name(m));
  set_text(m->player_name_edit, name);
  m->player_name_popup = 0;
  m->name_error[0] = '\0';
  // With no name to fall back on, the prompt is re-armed and the page leaves for the dashboard.
  if (!name[0]) {
    m->player_name_prompted = 0;
    hux_model_set_page(m, kPageDashboard);
  }
}

bool hux_net_save_player_name(LauncherModel* m) {
  if (!m || !m->player_name_edit[0]) return false;
  NetplayServiceTable* t = table_of(m);
  // A nonzero check_name result means the name is refused; nothing is changed and the popup stays
  // open.
  if (t && t->check_name && t->check_name(t->ctx, m->player_name_edit)) {
    set_text(m->name_error, kNameRejected);
    return false;
  }
  const bool signed_in = t && t->sign_in_state && t->sign_in_state(t->ctx) == 2;
  if (!signed_in) {
    char old_default[96];
    std::snprintf(old_default, sizeof old_default, "%s's Lobby", m->settings.player_name);
    // The lobby name counts as custom unless empty or equal to the default built from the old
    // name: with old name "Ann", "Ann's Lobby" follows a rename to "Bo" and becomes "Bo's Lobby",
    // while "Friday games" is kept.
    const bool custom_lobby = m->lobby_name[0] && std::strcmp(m->lobby_name, old_default) != 0;
    set_text(m->settings.player_name, m->player_name_edit);
    if (!custom_lobby) {
      const char* owner = hux_net_signed_in_named(m) ? hux_net_display_name(m) : m->settings.player_name;
      std::snprintf(m->lobby_name, sizeof m->lobby_name, "%s's Lobby", owner);
    }
    if (t && t->set_player_name) t->set_player_name(t->ctx, m->settings.player_name);
  } else {
    // Signed in, the account name is changed instead, and a nonzero answer means the service
    // refused it; the saved player name is left alone.
    if (t->set_account_name && t->set_account_name(t->ctx, m->player_name_edit)) {
      set_text(m->name_error, kNameRejected);
      return false;
    }
    if (t->set_player_name) t->set_player_name(t->ctx, m->player_name_edit);
  }
  m->player_name_popup = 0;
  m->name_error[0] = '\0';
  return true;
}

// Forgets what was sent, so the next push sends the full list again.
void hux_net_reset_blocked(void) { g_blocked = BlockedPush{}; }

void hux_net_push_blocked(LauncherModel* m) {
  NetplayServiceTable* t = table_of(m);
  if (!t || !t->set_blocked) return;
  // While disconnected nothing is sent and the memory is dropped, so a new connection receives the
  // full list.
  if (!(t->is_connected && t->is_connected(t->ctx))) {
    g_blocked.has_sent = false;
    return;
  }
  char ids[sizeof g_blocked.sent];
  hux_moderation_blocked_ids(ids, sizeof ids);
  // An identical list to the one last sent is not sent again.
  if (g_blocked.has_sent && std::strcmp(ids, g_blocked.sent) == 0) return;
  std::memcpy(g_blocked.sent, ids, sizeof ids);
  g_blocked.has_sent = true;
  t->set_blocked(t->ctx, ids);
}

// ---- Footer actions

void hux_net_host_action(LauncherModel* m) {
  if (!m) return;
  // Hosting needs ready content and a name, in that order; each failure shows its message or popup
  // and stops.
  if (!hux_model_netplay_content_ready(m)) {
    set_text(m->lobby_status,
             m->disc_netplay_message[0] ? m->disc_netplay_message : "Mount the supported .cue dump before hosting.");
    return;
  }
  if (hux_net_needs_name(m)) {
    hux_net_open_player_name(m);
    return;
  }
  // List mode 1 makes this a LAN-only lobby, which skips connecting to the lobby server.
  m->host_lan_only = m->lobby_list_mode == 1;
  if (!m->host_lan_only) hux_net_connect(m);
  // Addresses are refreshed so the host popup offers the current ones.
  hux_net_local_addresses(m);
  if (!m->lobby_name[0]) std::snprintf(m->lobby_name, sizeof m->lobby_name, "%s's Lobby", hux_net_display_name(m));
  // The password is cleared each time the popup opens.
  m->lobby_password[0] = '\0';
  m->host_lobby_popup = 1;
}

void hux_net_open_network_settings(LauncherModel* m) {
  if (!m) return;
  const NetplayServiceTable* t = hux_net_table(m);
  // The URL field shows the service's current URL, or empty when the service cannot report one.
  set_text(m->lobby_url, t && t->get_lobby_url ? t->get_lobby_url(t->ctx) : "");
  m->network_settings_popup = 1;
}

void hux_net_automatch_toggle(const NetplayServiceTable* t, bool queued, LauncherModel* m) {
  if (!t || !m) return;
  // Already queued, the toggle leaves the queue.
  if (queued) {
    if (t->leave_queue) t->leave_queue(t->ctx);
    return;
  }
  // More than one queue lets the player choose in the chooser popup instead of joining directly.
  if (t->queue_count && t->queue_count(t->ctx) > 1) {
    m->automatch_chooser_popup = 1;
    return;
  }
  if (!t->join_queue) return;
  // The empty queue id is passed when at most one queue exists; a nonzero result shows the
  // service's note when it has one.
  if (t->join_queue(t->ctx, "") != 0) {
    const char* note = t->matchmaking_message ? hux_net_text(t->matchmaking_message(t->ctx)) : "";
    set_text(m->lobby_status, *note ? note : "Could not join the automatch queue.");
  } else {
    m->lobby_status[0] = '\0';
  }
}

// ---- Host Lobby, Join Direct, Join Lobby

bool hux_net_port_text_valid(const char* text) {
  // Accepts 1 to 5 plain digits with a value from 1 to 65535: "00080" passes as 80, "0", "65536"
  // and "+80" fail.
  if (!text || !*text || std::strlen(text) > 5) return false;
  long v = 0;
  for (const char* p = text; *p; p++) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + (*p - '0');
  }
  return v >= 1 && v <= 65535;
}

int hux_net_host_max_players(const LauncherModel* m) {
  if (!m) return 2;
  const int n = hux_model_netplay_player_count(m, m->host_lan_only);
  // The player count is capped at 8; a null model gives 2.
  return n < 8 ? n : 8;
}

bool hux_net_create_lobby_allowed(const LauncherModel* m) {
  // "Unavailable" and "Detecting..." are placeholder texts, not addresses, so they block creation.
  return m && hux_net_port_text_valid(m->host_port) && m->advertised_ip[0] &&
         std::strcmp(m->advertised_ip, "Unavailable") != 0 && std::strcmp(m->advertised_ip, "Detecting...") != 0 &&
         hux_model_netplay_content_ready(m);
}

bool hux_net_create_lobby(LauncherModel* m, char* error, size_t error_size) {
  NetplayServiceTable* t = table_of(m);
  if (!m || !t || !error || error_size == 0) return false;
  auto fail = [&](const char* fmt, const char* arg) {
    std::snprintf(error, error_size, fmt, arg);
    return false;
  };
  // A rejected lobby name goes to the lobby name error field rather than the error buffer, so the
  // buffer is left untouched.
  if (m->lobby_name[0] && t->check_name && t->check_name(t->ctx, m->lobby_name)) {
    set_text(m->lobby_name_error, kLobbyNameRejected);
    return false;
  }
  if (!hux_model_netplay_content_ready(m))
    return fail("%s", m->disc_netplay_message[0] ? m->disc_netplay_message : "Disc TOC not valid for netplay.");
  if (!t->host_lobby) return false;
  const bool lan = m->host_lan_only;
  if (!lan) hux_net_connect(m);
  char address[96];
  std::snprintf(address, sizeof address, "%s:%s", m->advertised_ip[0] ? m->advertised_ip : "127.0.0.1",
                m->host_port[0] ? m->host_port : "7777");
  const int port = hux_net_port_of(address);
  char port_text[16];
  std::snprintf(port_text, sizeof port_text, "%d", port);
  static const char* const kLanPortBusy = "Port %s is already in use. Choose a different port for this LAN lobby.";
  static const char* const kNoPortNear = "No free UDP port near %s. Try again.";
  // Online lobbies may move to a free port found by hux_net_free_port_from within its range of 32,
  // and the address is rewritten to it; LAN lobbies need the exact port, since guests type it.
  if (!lan) {
    const int free_port = hux_net_free_port_from(port, 32);
    if (free_port < 0 || hux_net_with_port(address, sizeof address, free_port) != 0) return fail(kNoPortNear, port_text);
  } else if (!hux_net_port_is_free(port)) {
    return fail(kLanPortBusy, port_text);
  }
  const int max = hux_net_host_max_players(m);
  // Clamped to between 2 and the host maximum: with a maximum of 4, 6 becomes 4 and 0 becomes 2.
  m->net_players = std::max(2, std::min(max, m->net_players));
  // Rollback, prediction and delay settings are pushed before the lobby is created so the new
  // lobby uses them.
  if (t->set_rollback) t->set_rollback(t->ctx, m->rollback);
  if (t->set_input_prediction) t->set_input_prediction(t->ctx, m->input_prediction);
  if (t->set_input_delay) t->set_input_delay(t->ctx, m->input_delay);
  const int status = t->host_lobby(t->ctx, m->lobby_name[0] ? m->lobby_name : "Netplay Lobby", address,
                                   m->lobby_password, &m->settings, lan ? 1 : 0, m->net_players);
  // Status -4 reports the port taken by the time the lobby opened.
  if (status == -4) return fail(lan ? kLanPortBusy : kNoPortNear, port_text);
  if (status != 0) return fail("%s", "Could not create lobby.");
  const char* colon = std::strchr(address, ':');
  // The stored port comes from the final address, so a port moved by the free-port search is the
  // one saved.
  set_text(m->host_port, colon ? colon + 1 : "");
  set_text(m->room_address, address);
  char chosen[64];
  hux_copy_text(chosen, m->advertised_ip);
  set_text(m->preferred_ip, chosen);
  write_settings(m);
  m->room_seats = m->net_players;
  error[0] = '\0';
  // A lobby counts as a LAN room when hosted LAN-only or when the lobby server is not connected.
  m->lan_room = lan || !(t->is_connected && t->is_connected(t->ctx));
  m->host_lobby_popup = 0;
  return true;
}

bool hux_net_join_direct(LauncherModel* m) {
  NetplayServiceTable* t = table_of(m);
  if (!m || !t || !t->join_lobby) return false;
  char id[96];
  std::snprintf(id, sizeof id, "lan:%s:%s", m->direct_host[0] ? m->direct_host : "127.0.0.1",
                m->direct_port[0] ? m->direct_port : "7777");
  char bind[32];
  if (hux_net_default_bind_address(bind, sizeof bind) != 0) {
    set_text(m->lobby_status, kNoBindPort);
    return false;
  }
  const int status = t->join_lobby(t->ctx, id, m->join_password, bind);
  if (status == 0) {
    // Passing 0 seats makes enter_joined_room fall back to the model's player count.
    enter_joined_room(m, id, 0);
    m->lobby_status[0] = '\0';
    m->join_direct_popup = 0;
    return true;
  }
  // Status -2 is a wrong password and -3 no answer from that address; every other failure gets the
  // general sentence.
  set_text(m->lobby_status,
           status == -2   ? "Incorrect password."
           : status == -3 ? "No response from that IP:port. Check the host is in the LAN waiting room, UDP is "
                            "forwarded, and the firewall allows the game port."
                          : "Could not join (lobby full, already started, or game/version mismatch).");
  return false;
}

bool hux_net_join_locked(LauncherModel* m) {
  NetplayServiceTable* t = table_of(m);
  if (!m || !t) return false;
  NetplayLobbyRow row;
  // Joins the selected row again, now with the password typed in the popup.
  if (!hux_net_get_lobby(t, m->selected_lobby, &row) || !t->join_lobby) return false;
  char bind[32];
  if (hux_net_default_bind_address(bind, sizeof bind) != 0) {
    set_text(m->lobby_status, kNoBindPort);
    return false;
  }
  const int status = t->join_lobby(t->ctx, row.id, m->join_password, bind);
  if (status != 0) {
    set_text(m->lobby_status, status == -2   ? "Incorrect password."
                              : status == -3 ? "No LAN/Direct IP lobby at that address."
                                             : "Could not join lobby.");
    return false;
  }
  enter_joined_room(m, row.id, row.max_players);
  m->join_lobby_popup = 0;
  m->lobby_status[0] = '\0';
  return true;
}

// ---- Report Message

const char* hux_net_report_code(int r) {
  static const char* const kCodes[kNetReportReasons] = {"harassment", "hate_speech",    "threats", "sexual_content",
                                                        "spam",       "cheating_claim", "other"};
  // Any index outside the list maps to the first entry, as does hux_net_report_label below; the
  // two lists match index by index.
  return kCodes[r >= 0 && r < kNetReportReasons ? r : 0];
}

const char* hux_net_report_label(int r) {
  static const char* const kLabels[kNetReportReasons] = {"Harassment", "Hate speech",    "Threats", "Sexual content",
                                                         "Spam",       "Cheating claim", "Something else"};
  return kLabels[r >= 0 && r < kNetReportReasons ? r : 0];
}

bool hux_net_send_report(LauncherModel* m) {
  NetplayServiceTable* t = table_of(m);
  if (!m || !t || !t->report_messages || !m->report_message_id[0]) return false;
  // An out-of-range reason is reset to 0 in the model as well, so the popup shows the reason
  // actually sent.
  if (m->report_reason < 0 || m->report_reason >= kNetReportReasons) m->report_reason = 0;
  const char* ids[1] = {m->report_message_id};
  // Reports exactly one message; a nonzero result keeps the popup open with an error line.
  if (t->report_messages(t->ctx, ids, 1, hux_net_report_code(m->report_reason), m->report_note) != 0) {
    set_text(m->report_error, "Could not send the report. Are you still connected?");
    return false;
  }
  m->report_popup = 0;
  set_text(m->lobby_status, "Report sent to the moderation queue.");
  return true;
}
