/*
 * Builds a per-frame picture of the netplay room from the service table, and carries out the
 * host's start, the launch of a negotiated match and the seat moves dragged on the room page.
 * hux_net_room_snapshot reads members through hux_net_get_member into seat-indexed arrays, then
 * tallies seated, not-ready and file-needing members into joined text fields. hux_net_room_member
 * and hux_net_room_drop read that snapshot back. hux_net_start_match settles delay and prediction
 * from the largest remote latency, asks the service to start, and hands over to
 * hux_net_launch_match when the match is already negotiated.
 */
#include "launcher/netplay/room_match.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/host_log.h"
#include "base/text_util.h"
#include "launcher/content/content_selection.h"
#include "launcher/jobs/mod_edits.h"
#include "launcher/jobs/settings_ops.h"
#include "launcher/model/launcher_model.h"
#include "launcher/netplay/lobby_plan.h"
#include "launcher/netplay/netplay_ops.h"
#include "launcher/text_copy.h"

namespace {

// Appends `text` (", " first when the field is not empty); what does not fit
// is cut at a character boundary and later appends add nothing.
template <size_t N>
void append_joined(char (&dst)[N], const std::string& text) {
  // The length is bounded by N - 1, so a field without a NUL still yields an offset inside the
  // array, and the copy gets the N - len bytes that remain.
  size_t len = strnlen(dst, N - 1);
  // The separator is added only after the first entry, so a list reads "a, b" with no leading
  // comma.
  const std::string piece = (len ? ", " : "") + text;
  str_copy_utf8(dst + len, N - len, piece.data(), piece.size());
}

const char* noun(const LauncherModel* m) { return m->media_noun && *m->media_noun ? m->media_noun : "ROM"; }

// A missing slot gives no members. The answer is clamped to 0..64, so a negative or huge count
// cannot run the member loops wild.
int member_count(const NetplayServiceTable* t) {
  return t->member_count ? std::clamp(t->member_count(t->ctx), 0, 64) : 0;
}

}  // namespace

bool hux_net_room_linked(const NetplayServiceTable* t, int seats) {
  // The kind is the host's own choice; a guest's service may answer 0 for a
  // linked room it joined, so a room of four seats or more where kinds are
  // offered at all counts as linked (a standard room has two seats).
  if (!t || seats < 4) return false;
  if (t->get_lobby_kind && t->get_lobby_kind(t->ctx) == 1) return true;
  return t->lobby_kinds_offered && t->lobby_kinds_offered(t->ctx) != 0;
}

void hux_net_room_snapshot(LauncherModel* m, const NetplayServiceTable* t, NetplayRoomSnapshot* s) {
  if (!s) return;
  // Zeroing first means each counter and text starts empty, and the early returns below still
  // leave two seats.
  std::memset(s, 0, sizeof *s);
  s->seats = 2;
  if (!m || !t) return;
  s->is_host = t->is_host && t->is_host(t->ctx);
  const int count = member_count(t);

  // Seat count by precedence: a service answer above 1 wins and is remembered, capped at 8, in
  // room_seats; otherwise the remembered value is used; otherwise the console's player count. For
  // example, an answer of 12 stores 8, and the clamp gives 8 seats.
  int seats = t->room_seat_count ? t->room_seat_count(t->ctx) : 0;
  if (seats > 1)
    m->room_seats = std::min(seats, kRoomMaxSeats);
  else if (m->room_seats >= 1)
    seats = m->room_seats;
  else
    seats = hux_model_netplay_player_count(m, m->lan_room);
  s->seats = std::clamp(seats, 2, kRoomMaxSeats);

  // A base below 1 switches the spectator table off by zeroing its capacity, so every spectator
  // lookup fails.
  if (t->spectators_offered && t->spectators_offered(t->ctx)) {
    s->spectator_capacity =
        t->spectator_capacity ? std::clamp(t->spectator_capacity(t->ctx), 0, kRoomMaxSpectators) : 0;
    s->spectator_base = t->spectator_seat_base ? t->spectator_seat_base(t->ctx, 0) : 0;
    if (s->spectator_base < 1) s->spectator_capacity = 0;
  }

  for (int i = 0; i < count; i++) {
    NetplayMember member;
    // Records the service did not fill, and negative seats, are skipped. A later member at the
    // same seat overwrites an earlier one.
    if (!hux_net_get_member(t, i, &member) || member.seat < 0) continue;
    if (member.spectator) {
      // For example, with base 8, seat 9 lands in slot 1. The 64-bit subtraction keeps extreme
      // seat numbers from overflowing before the range check.
      const int64_t slot = int64_t(member.seat) - s->spectator_base;
      if (slot < 0 || slot >= s->spectator_capacity) continue;
      s->spectators[slot] = member;
      s->spectator_occupied[slot] = member.name[0] != '\0';
    } else if (member.seat < kRoomMaxSeats) {
      s->members[member.seat] = member;
      s->occupied[member.seat] = member.name[0] != '\0';
    }
  }

  // Only seats below the room's count are tallied. The host is counted as seated but never as not
  // ready or needing files.
  for (int seat = 0; seat < s->seats; seat++) {
    if (!s->occupied[seat]) continue;
    s->seated++;
    const NetplayMember& mb = s->members[seat];
    if (mb.is_host) continue;
    // A member needs files when the mods are known, the member is not this player, no mod is
    // missing, and files are still missing.
    if (mb.mods_known && !mb.is_local && mb.missing_mods <= 0 && mb.missing_files > 0) {
      s->needs_files++;
      append_joined(s->needs_files_text,
                    std::string(mb.name) + " (" + hux_view_mod_requirements(m, mb.needed_files) + ")");
    }
    if (!mb.ready || (mb.mods_known && mb.missing_mods > 0)) {
      s->not_ready++;
      append_joined(s->not_ready_names, mb.name);
    }
  }

  // Labels may fill their field, so each one is measured with strnlen against the field's size.
  const std::vector<HuxMissingFile> files = hux_net_plan_files(m, t);
  s->plan_files = int32_t(files.size());
  for (const HuxMissingFile& f : files)
    append_joined(s->plan_file_names,
                  std::string(f.resource.label, strnlen(f.resource.label, sizeof f.resource.label)));

  s->local_not_ready = !hux_model_ready_to_play(m);
  s->linked = hux_net_room_linked(t, s->seats);
}

// Traces: with rollback, 95 ms gives 7. With delay-sync, 100 ms gives (100 + 32) / 33 = 4 frames,
// plus 3 = 7. 600 ms gives 19 + 3, capped at 20.
int hux_net_auto_input_delay(int rtt, bool rollback) {
  rtt = std::max(rtt, 0);
  if (rollback) {
    if (rtt < 50) return 4;
    if (rtt < 80) return 5;
    if (rtt < 120) return 7;
    if (rtt < 160) return 8;
    if (rtt < 200) return 9;
    return 10;
  }
  // Adding 32 rounds up to whole frames, and the 64-bit sum cannot overflow. A round trip of 0
  // gives 0 frames and so the floor of 4; 1 ms gives 1 frame, plus 3 = 4.
  const int frames = int((int64_t(rtt) + 32) / 33);
  return frames == 0 ? 4 : std::min(frames + 3, 20);
}

// Delay 1 gives 6, delay 5 gives 9, and delay 12 or more gives 16.
int hux_net_auto_input_prediction(int delay) { return std::min(delay >= 2 ? delay + 4 : 6, 16); }

void hux_net_start_match(LauncherModel* m, const NetplayServiceTable* t) {
  if (!m || !t) return;
  if (t->set_rollback) t->set_rollback(t->ctx, m->rollback);

  int rtt = 0;
  const int count = member_count(t);
  // Only remote members count, and unfilled records are skipped. Without remote members the round
  // trip stays 0.
  for (int i = 0; i < count; i++) {
    NetplayMember member;
    if (hux_net_get_member(t, i, &member) && !member.is_local) rtt = std::max(rtt, member.latency_ms);
  }

  // A hand-set value is neither recomputed nor re-sent here.
  if (!m->manual_input_delay && t->set_input_delay) {
    m->input_delay = hux_net_auto_input_delay(rtt, m->rollback);
    t->set_input_delay(t->ctx, m->input_delay);
  }
  // Prediction follows whatever delay the model now holds, computed or hand-set.
  if (m->rollback && !m->manual_input_prediction && t->set_input_prediction) {
    m->input_prediction = hux_net_auto_input_prediction(m->input_delay);
    t->set_input_prediction(t->ctx, m->input_prediction);
  }
  // A missing count slot is reported as all mods present.
  if (t->set_mods_ready) t->set_mods_ready(t->ctx, !t->missing_mod_count || t->missing_mod_count(t->ctx) == 0);

  // A missing start slot is treated like a refused start.
  if (!t->start_match || t->start_match(t->ctx, &m->settings) != 0) {
    hux_copy_text(m->lobby_status, "Could not start lobby (need at least two players, or server rejected start).");
    return;
  }
  m->lobby_status[0] = '\0';
  // When the match is not yet negotiated, the status says so and nothing launches from this call.
  if (t->match_ready && t->match_ready(t->ctx))
    hux_net_launch_match(m);
  else
    hux_copy_text(m->lobby_status, "Starting match…");
}

void hux_net_launch_match(LauncherModel* m) {
  const NetplayServiceTable* t = hux_net_table(m);
  if (!t || !t->get_match_session) return;
  MatchSession session{};
  // With no session, or an invalid one, the match is left untouched.
  if (!t->get_match_session(t->ctx, &session) || !session.valid) return;

  // The refusal releases the match, so the service is not left holding it.
  if (!hux_model_ready_to_play(m)) {
    host_say(stderr, "netplay: launch refused: no verified %s selected\n", noun(m));
    std::snprintf(m->lobby_status, sizeof m->lobby_status, "Cannot start: select your %s first.", noun(m));
    if (t->release_match) t->release_match(t->ctx);
    return;
  }

  const ModLauncherProvider* p = m->mods;
  // On failure the match is not released, so it stays pending.
  if (p && p->apply_lobby_mods && !p->apply_lobby_mods(p->context, m->content_path)) {
    // The provider's sentence, or the general one when it has none.
    hux_mods_set_failed(m);
    const std::string text = std::string("Cannot start: ") + m->status_line;
    str_copy_utf8(m->lobby_status, sizeof m->lobby_status, text.data(), text.size());
    return;
  }

  // The session is copied into the settings before the match is released. Setting the launch
  // result to PLAY is what ends the launcher.
  m->settings.match_session = session;
  if (t->release_match) t->release_match(t->ctx);
  host_say(stderr, "[launcher] netplay match %u starts, seat %d\n", session.session_id, session.local_seat);
  m->launch_result = kLaunchPlay;
}

int hux_net_local_card_state(const LauncherModel* m) {
  // Any profile other than one whose id is "psx" answers -1.
  if (!m || !m->profile || !m->profile->id || std::strcmp(m->profile->id, "psx") != 0) return -1;
  // Slot 1 switched off answers 0.
  if (!m->settings.memcard_enabled[0]) return 0;
  // The probe reads the card when a reader exists; without one the card is
  // taken as usable.
  if (m->settings.memcard_path[0][0] && m->memcard_reader_hook) return m->memcard_read[0] ? 1 : 0;
  return 1;
}

const NetplayMember* hux_net_room_member(const NetplayRoomSnapshot* s, int seat, bool spectators) {
  if (!s) return nullptr;
  if (spectators) {
    const int64_t slot = int64_t(seat) - s->spectator_base;
    return slot >= 0 && slot < s->spectator_capacity && s->spectator_occupied[slot] ? &s->spectators[slot] : nullptr;
  }
  return seat >= 0 && seat < s->seats && s->occupied[seat] ? &s->members[seat] : nullptr;
}

void hux_net_room_drop(LauncherModel* m, const NetplayServiceTable* t, const NetplayRoomSnapshot* s, int from, int to,
                       bool onto_spectators) {
  if (!m || !t || !s || from == to) return;
  const char* prefix = onto_spectators ? "S" : "P";
  // Row numbers are 1-based labels: player seat 2 reads P3, and spectator seat 9 with base 8 reads
  // S2.
  const int row = onto_spectators ? to - s->spectator_base + 1 : to + 1;
  // The spectator table is checked first. With base 2, seat 3 is also spectator slot 1, and an
  // occupied spectator there is taken as the dragged row.
  bool from_spectators = hux_net_room_member(s, from, true) != nullptr;
  const NetplayMember* mover = hux_net_room_member(s, from, from_spectators);
  if (!mover) {
    from_spectators = false;
    mover = hux_net_room_member(s, from, false);
  }
  if (!mover) return;
  const NetplayMember* target = hux_net_room_member(s, to, onto_spectators);
  const bool across = from_spectators != onto_spectators;
  const bool self = mover->is_local != 0;
  const bool may_spectate = t->host_may_spectate && t->host_may_spectate(t->ctx);

  // A host with the move slot moves others directly. It moves itself only across tables, and only
  // when the host may spectate; any other self-move falls through to the request path below.
  if (s->is_host && t->move_member && (!self || (across && may_spectate))) {
    if (t->move_member(t->ctx, from, to) != 0)
      std::snprintf(m->lobby_status, sizeof m->lobby_status, "Could not move %s to %s%d.", mover->name, prefix, row);
    return;
  }
  // A guest may move only themselves.
  if (!s->is_host && !self) return;

  auto ask_seat = [&] {
    if (t->request_seat && t->request_seat(t->ctx, to) == 0) return;
    std::snprintf(m->lobby_status, sizeof m->lobby_status, "Could not move to %s%d (seat refused by the host).", prefix,
                  row);
  };
  auto ask_swap = [&] {
    if (!t->request_swap)
      std::snprintf(m->lobby_status, sizeof m->lobby_status, "%s%d is taken.", prefix, row);
    else if (t->request_swap(t->ctx, to) != 0)
      std::snprintf(m->lobby_status, sizeof m->lobby_status, "Could not ask %s to swap seats.", target->name);
  };

  if (across) {
    // A guest dropping onto an empty seat of the other table just asks for that seat.
    if (!s->is_host && !target) return ask_seat();
    // A move that would leave the host watching instead of playing.
    const bool host_out = (s->is_host && onto_spectators) || (target && target->is_host && from_spectators);
    if (host_out && !may_spectate) {
      hux_copy_text(m->lobby_status, "This room cannot run the match with the host in the spectator table.");
      return;
    }
  }
  // An occupied target asks for a swap; an empty one asks for the seat.
  if (target)
    ask_swap();
  else
    ask_seat();
}
