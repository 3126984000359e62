// The room a player sits in before a netplay match, as the netplay service
// reports it, and the start and launch of the match.
//
// The room page and its footer draw from one picture of the room, rebuilt
// from the service every frame it is needed: who sits where, who is not
// ready or still has files to select, whether this player hosts. The host
// starts the match from it: unless set by hand, the input delay and the
// rollback prediction window are settled from the largest round-trip time
// among the other members, then the service is asked to start. When the
// service reports a negotiated match, its MatchSession goes into the
// model's settings and the launcher ends with PLAY.
//
// Everything the service answers is outside input: seats and counts are
// range-checked before use, texts are cut to their fields. What the launcher
// allows (who may move or kick whom) only shapes the page; the service
// enforces it. UI thread only.
#pragma once
#include <cstdint>

#include "host/app/netplay_service.h"

struct LauncherModel;

constexpr int kRoomMaxSeats = 8;
constexpr int kRoomMaxSpectators = 4;

struct NetplayRoomSnapshot {
  NetplayMember members[kRoomMaxSeats];          // by seat
  uint8_t occupied[kRoomMaxSeats];               // the member at that seat has a name
  NetplayMember spectators[kRoomMaxSpectators];  // by seat - spectator_base
  uint8_t spectator_occupied[kRoomMaxSpectators];
  int32_t seats;               // player seats, 2..8
  int32_t spectator_capacity;  // 0..4
  int32_t spectator_base;      // seat number of the first spectator seat
  int32_t seated;              // occupied player seats
  int32_t not_ready;
  char not_ready_names[160];  // ", "-joined
  int32_t needs_files;
  char needs_files_text[256];  // "name (file, file), name (file)"
  int32_t plan_files;          // files this player must select for the lobby's mods
  char plan_file_names[160];
  uint8_t local_not_ready;
  uint8_t is_host;
  uint8_t linked;  // two linked consoles, two players each
};

// Builds the picture of the room (zeroed first). Null arguments leave a
// zeroed snapshot with two seats.
void hux_net_room_snapshot(LauncherModel* model, const NetplayServiceTable* table, NetplayRoomSnapshot* out);

// The automatic input delay (frames) for the largest round-trip time `rtt_ms`
// among the other members: with rollback a step table from 4 (below 50 ms) to
// 10 (200 ms and more); with delay-sync the frames the round trip takes at
// 33 ms a frame, plus 3, at least 4 and at most 20. A negative time counts
// as 0.
int hux_net_auto_input_delay(int rtt_ms, bool rollback);
// The automatic rollback prediction window for an input delay: delay + 4
// (6 for a delay below 2), at most 16.
int hux_net_auto_input_prediction(int input_delay);

// The host's PLAY in the room: settles delay and prediction (unless set by
// hand), tells the service whether every mod is present, asks it to start
// and launches at once when the match is already negotiated. A refused start
// leaves its sentence in `lobby_status`.
void hux_net_start_match(LauncherModel* model, const NetplayServiceTable* table);

// hux_net_launch_match (netplay_ops.h) takes a negotiated match: it lives
// in room_match.cpp. The lobby's mods are applied first; when that fails the
// match stays pending and is tried again next frame.

// This player's slot-1 memory card for a PlayStation room: -1 on other
// consoles, 0 without a usable card, 1 with one.
int hux_net_local_card_state(const LauncherModel* model);

// The linked-consoles rule: a room of at least four seats whose service
// reports the lobby kind 1. A service that only offers kinds, or answers
// kind 0, gives a standard room.
bool hux_net_room_linked(const NetplayServiceTable* table, int seats);

// A row dropped on a seat of the room page: `dragged_seat` is the seat of
// the dragged row (looked up in whichever table holds it), `target_seat`
// the seat of the row it was dropped on, in the spectator table when
// `onto_spectators`. The host moves members (move_member); a guest can only
// move themselves, by asking for an empty seat or for a swap. Every refusal
// leaves its sentence in `lobby_status`. What the service does with the
// request is its own decision: it enforces who may move whom.
void hux_net_room_drop(LauncherModel* model, const NetplayServiceTable* table, const NetplayRoomSnapshot* room,
                       int dragged_seat, int target_seat, bool onto_spectators);
// The member at a seat of one table, or null for an empty or unknown seat.
const NetplayMember* hux_net_room_member(const NetplayRoomSnapshot* room, int seat, bool spectators);
