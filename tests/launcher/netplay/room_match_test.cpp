// The room as the page sees it, the host's start of a match with the input
// delay and prediction settled from round-trip times, and the launch that
// hands the negotiated MatchSession to the host, against the fake service.
#include "launcher/netplay/room_match.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "launcher/netplay/lobby_plan.h"
#include "launcher/netplay/netplay_ops.h"
#include "tests/launcher/model_fixture.h"
#include "tests/launcher/netplay/fake_netplay_service.h"

namespace room_match_test {

namespace {

// Each test starts in a room this player hosts, seated in P1 as Ada with Bo in P2, and a ROM file
// in the scratch folder; the model reads the fake service through the function table wired into
// the config.
class RoomMatch : public LauncherFolderTest {
 protected:
  void SetUp() override {
    LauncherFolderTest::SetUp();
    // A 32 KiB file of one repeated byte is enough for the build to select and verify a game,
    // which the launch tests rely on.
    write_text(path("game.sfc"), std::string(0x8000, '\x5a'));
    config_.netplay_enabled = 1;
    config_.netplay = &service_.table;
    service_.in_room = true;
    service_.host = true;
    service_.members = {FakeNetplayService::member(0, "Ada", 1, 1), FakeNetplayService::member(1, "Bo")};
  }
  // Builds a model that has the ROM written in SetUp as its selected game.
  TestModel ready_model() { return build(path("game.sfc").c_str()); }
  // Fills a fresh snapshot from the service's current state, so a test that changes the fake
  // between calls sees the new room.
  NetplayRoomSnapshot snapshot(LauncherModel* m) {
    NetplayRoomSnapshot s;
    hux_net_room_snapshot(m, &service_.table, &s);
    return s;
  }

  // The fake's table is what both the config and the direct calls use, so its log and fields show
  // what each call reached.
  FakeNetplayService service_;
};

// Delay-sync adds one frame once the round trip passes 33 ms, so 34 gives 5, and stops at 20
// however large. Rollback steps at 50, 80, 120, 160 and 200 ms to 5, 7, 8, 9 and 10. Negative
// round trips fall to the floor of 4 in both modes.
TEST(RoomMatchRules, AutomaticDelayAndPrediction) {
  struct Case {
    int rtt;
    bool rollback;
    int delay;
  } cases[] = {
      {0, false, 4},  {33, false, 4}, {34, false, 5}, {600, false, 20}, {-40, false, 4}, {2000000000, false, 20},
      {-1, true, 4},  {49, true, 4},  {50, true, 5},  {79, true, 5},    {80, true, 7},   {119, true, 7},
      {120, true, 8}, {159, true, 8}, {160, true, 9}, {199, true, 9},   {200, true, 10}, {900, true, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rtt) + (c.rollback ? " ms, rollback" : " ms, delay-sync"));
    EXPECT_EQ(c.delay, hux_net_auto_input_delay(c.rtt, c.rollback));
  }
  // Prediction is the delay plus four, kept between 6 and 16: 3 gives 7, 1 and 0 give 6, 12 and 20
  // give 16.
  const int predictions[][2] = {{4, 8}, {5, 9}, {10, 14}, {3, 7}, {1, 6}, {0, 6}, {12, 16}, {20, 16}};
  for (const auto& p : predictions) EXPECT_EQ(p[1], hux_net_auto_input_prediction(p[0])) << "delay " << p[0];
}

// Of the extra rows, only Watcher is placed. Nine is at seat 9, past four seats. Below is a
// spectator under the base of 10, and Minus has a negative seat. That leaves Ada, Bo and Cy
// seated.
TEST_F(RoomMatch, SnapshotPlacesMembersAndDropsSeatsOutsideTheRoom) {
  service_.seat_count = 4;
  service_.spectators_offered = true;
  service_.spectator_capacity = 9;  // more than the page shows
  service_.spectator_base = 10;
  NetplayMember far = FakeNetplayService::member(9, "Nine");
  NetplayMember below = FakeNetplayService::member(9, "Below");
  below.spectator = 1;
  NetplayMember watcher = FakeNetplayService::member(13, "Watcher");
  watcher.spectator = 1;
  // Cy is built with the last argument zero and is the one row reported as not ready.
  NetplayMember cy = FakeNetplayService::member(3, "Cy", 0, 0, 0);
  NetplayMember negative = FakeNetplayService::member(-3, "Minus");
  service_.members.insert(service_.members.end(), {far, below, watcher, cy, negative});

  TestModel m = ready_model();
  const NetplayRoomSnapshot s = snapshot(m.get());
  EXPECT_EQ(4, s.seats);
  EXPECT_EQ(4, m->room_seats) << "the service's seat count is kept";
  // The nine spectator places the service offers are cut to the four the snapshot holds.
  EXPECT_EQ(4, s.spectator_capacity);
  EXPECT_EQ(10, s.spectator_base);
  EXPECT_EQ(3, s.seated);
  EXPECT_TRUE(s.occupied[0] && s.occupied[1] && !s.occupied[2] && s.occupied[3]);
  // Watcher at seat 13 lands in spectator row 13 - 10 = 3, and only that row is occupied.
  EXPECT_STREQ("Watcher", s.spectators[3].name);
  EXPECT_EQ(1, s.spectator_occupied[0] + s.spectator_occupied[1] + s.spectator_occupied[2] + s.spectator_occupied[3]);
  EXPECT_EQ(1, s.not_ready);
  EXPECT_STREQ("Cy", s.not_ready_names);
  EXPECT_TRUE(s.is_host);
  EXPECT_FALSE(s.local_not_ready);

  // A spectator base below 1 means no spectator table.
  service_.spectator_base = 0;
  // With the base at 0 the same members give no spectator table at all.
  EXPECT_EQ(0, snapshot(m.get()).spectator_capacity);
}

// Dee is ready in seat terms but lacks mods, which is counted as not ready. Eve lacks files, which
// is reported separately with the list of what she needs.
TEST_F(RoomMatch, SnapshotNamesWhoIsNotReadyOrStillNeedsFiles) {
  NetplayMember mods = FakeNetplayService::member(2, "Dee");
  mods.mods_known = 1;
  mods.missing_mods = 1;
  NetplayMember files = FakeNetplayService::member(3, "Eve");
  files.mods_known = 1;
  files.missing_files = 2;
  // The expected text keeps only what follows "pack/". The empty entry, the entry without that
  // prefix and the second bios do not appear.
  std::strcpy(files.needed_files, "pack/other_rom;;nosl;pack/bios;pack/bios");
  service_.seat_count = 4;
  service_.members.push_back(mods);
  service_.members.push_back(files);
  TestModel m = ready_model();
  const NetplayRoomSnapshot s = snapshot(m.get());
  EXPECT_EQ(1, s.not_ready);
  EXPECT_STREQ("Dee", s.not_ready_names) << "missing mods counts as not ready";
  EXPECT_EQ(1, s.needs_files);
  EXPECT_STREQ("Eve (other_rom, bios)", s.needs_files_text) << "without a provider the feature ids stand in, each once";

  // Long names fill the field and stop there, cut at a character boundary.
  service_.members.clear();
  service_.seat_count = 8;
  // Eight seats of names, each with three two-byte UTF-8 letters, overflow the names field. Of the
  // eight rows built with the last argument zero, seven are reported.
  for (int seat = 0; seat < 8; seat++) {
    std::string name = "Spieler-\xc3\xa4\xc3\xb6\xc3\xbc-" + std::string(20, char('a' + seat));
    service_.members.push_back(FakeNetplayService::member(seat, name.c_str(), seat == 0, seat == 0, 0));
  }
  const NetplayRoomSnapshot full = snapshot(m.get());
  EXPECT_EQ(7, full.not_ready);
  const size_t len = std::strlen(full.not_ready_names);
  EXPECT_LT(len, sizeof full.not_ready_names);
  // 0xC3 is the lead byte of each two-byte letter here, so a string ending on it would hold half a
  // character.
  EXPECT_NE(0xC3, static_cast<unsigned char>(full.not_ready_names[len - 1])) << "no half character at the end";
}

// Case three has kind 0 with kinds offered, so the room is still linked. Case five has the same
// kind without the offer and is not, and a three-seat room is never linked.
TEST_F(RoomMatch, LinkedConsolesForTheLinkedKindOrWhereKindsAreOffered) {
  // A room of four seats or more is linked when the service reports the
  // linked kind, or when it offers kinds at all (a guest's service may answer
  // 0: the kind is the host's choice, and a standard room has two seats).
  struct Case {
    int seats;
    bool kinds_offered;
    int kind;
    bool kind_slot;
    bool linked;
  } cases[] = {
      {4, true, 1, true, true},  {8, false, 1, true, true},  {4, true, 0, true, true},  {4, true, 0, false, true},
      {4, false, 0, true, false}, {3, true, 1, true, false}, {2, false, 0, true, false},
  };
  TestModel m = ready_model();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.seats) + " seats, kind " + std::to_string(c.kind));
    service_.seat_count = c.seats;
    service_.lobby_kinds = c.kinds_offered;
    service_.lobby_kind = c.kind;
    FakeNetplayService fresh;
    // Leaves the table's lobby-kind slot either filled or empty, to check that an empty slot
    // changes nothing when kinds are offered.
    service_.table.get_lobby_kind = c.kind_slot ? fresh.table.get_lobby_kind : nullptr;
    EXPECT_EQ(c.linked, snapshot(m.get()).linked);
  }
}

// Bo's 95 ms and Far's 130 ms make the slowest peer 130 ms. Ada's 900 ms is her own row and is
// ignored. Under rollback, 130 ms falls in the 120 to 159 band, giving a delay of 8 and a
// prediction of 8 + 4 = 12, which go to both the model and the service.
TEST_F(RoomMatch, StartSettlesDelayFromTheSlowestPeerAndLaunches) {
  service_.members[1].latency_ms = 95;
  NetplayMember far = FakeNetplayService::member(2, "Far");
  far.latency_ms = 130;
  service_.members.push_back(far);
  service_.members[0].latency_ms = 900;  // this player's own row never counts
  service_.seat_count = 3;
  service_.session.local_seat = 0;
  service_.session.session_id = 77;
  // A marker byte in the service's part of the session record shows that the launch copies the
  // record whole into the settings.
  service_.session.service_b[5] = 0xEE;
  TestModel m = ready_model();
  hux_net_start_match(m.get(), &service_.table);

  EXPECT_EQ(8, m->input_delay);
  EXPECT_EQ(12, m->input_prediction);
  EXPECT_EQ(8, service_.input_delay);
  EXPECT_EQ(12, service_.input_prediction);
  EXPECT_EQ(1, service_.mods_ready);
  EXPECT_EQ(kLaunchPlay, m->launch_result);
  EXPECT_EQ(1u, m->settings.match_session.valid);
  EXPECT_EQ(77u, m->settings.match_session.session_id);
  EXPECT_EQ(0xEE, m->settings.match_session.service_b[5]) << "the service's bytes come along";
  EXPECT_TRUE(service_.called("release_match"));
  EXPECT_STREQ("", m->lobby_status);
}

// The first start keeps a manual delay of 3 and derives a prediction of 7 from it. Because the
// fake negotiates no match, the page waits with a status and no launch.
TEST_F(RoomMatch, ManualValuesStayAndDelaySyncSendsNoPrediction) {
  TestModel m = ready_model();
  m->manual_input_delay = 1;
  m->input_delay = 3;
  service_.match_on_start = false;
  hux_net_start_match(m.get(), &service_.table);
  EXPECT_EQ(3, m->input_delay);
  EXPECT_FALSE(service_.called("set_input_delay"));
  EXPECT_EQ(7, m->input_prediction);
  EXPECT_STREQ("Starting match…", m->lobby_status);
  EXPECT_EQ(kLaunchRunning, m->launch_result);

  // The second start clears the log and switches to delay-sync. Bo's 34 ms then gives delay 5, no
  // prediction call is made and the service is told rollback is off.
  service_.clear_log();
  m->manual_input_delay = 0;
  m->rollback = 0;
  service_.members[1].latency_ms = 34;
  hux_net_start_match(m.get(), &service_.table);
  EXPECT_EQ(5, m->input_delay);
  EXPECT_FALSE(service_.called("set_input_prediction"));
  EXPECT_EQ(0, service_.rollback);
}

// A start status of -1 and a table with no start slot both end in the same message. With two mods
// missing, the service is never told that mods are ready.
TEST_F(RoomMatch, RefusedStartAndMissingModsAreReported) {
  TestModel m = ready_model();
  service_.missing_mods = 2;
  service_.start_status = -1;
  hux_net_start_match(m.get(), &service_.table);
  EXPECT_EQ(0, service_.mods_ready);
  EXPECT_STREQ("Could not start lobby (need at least two players, or server rejected start).", m->lobby_status);
  EXPECT_EQ(kLaunchRunning, m->launch_result);

  service_.table.start_match = nullptr;
  // The status is blanked first so that the second assertion proves the message was written again.
  m->lobby_status[0] = '\0';
  hux_net_start_match(m.get(), &service_.table);
  EXPECT_STREQ("Could not start lobby (need at least two players, or server rejected start).", m->lobby_status);
}

// The start is accepted but not yet matched. The launch that follows finds no pending match and no
// valid session, so nothing launches and no release is requested.
TEST_F(RoomMatch, PeerLeavingMidStartLaunchesNothing) {
  TestModel m = ready_model();
  service_.match_on_start = false;
  hux_net_start_match(m.get(), &service_.table);
  EXPECT_STREQ("Starting match…", m->lobby_status);

  // The guest leaves before the match is negotiated: the service drops the
  // start and reports why; the room is back to one seated player.
  service_.members.pop_back();
  service_.match_pending = false;
  service_.session.valid = 0;
  service_.last_error = "peer_disconnected";
  hux_net_launch_match(m.get());
  EXPECT_EQ(kLaunchRunning, m->launch_result);
  EXPECT_EQ(0u, m->settings.match_session.valid);
  EXPECT_FALSE(service_.called("release_match"));
  EXPECT_EQ(1, snapshot(m.get()).seated);

  // A record the service fills but marks invalid is no match either.
  service_.match_pending = true;
  hux_net_launch_match(m.get());
  EXPECT_EQ(kLaunchRunning, m->launch_result);
}

// With no ROM selected, a valid pending match is released back to the service and refused. The
// reason goes both to stderr and to the lobby status.
TEST_F(RoomMatch, MatchWithoutAVerifiedGameIsReleasedAndRefused) {
  TestModel m = build();  // no game selected
  service_.match_pending = true;
  service_.session.valid = 1;
  testing::internal::CaptureStderr();
  hux_net_launch_match(m.get());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ("netplay: launch refused: no verified ROM selected\n", err);
  EXPECT_STREQ("Cannot start: select your ROM first.", m->lobby_status);
  EXPECT_TRUE(service_.called("release_match"));
  EXPECT_EQ(kLaunchRunning, m->launch_result);
  EXPECT_EQ(0u, m->settings.match_session.valid);
}

// A mods provider whose apply records the game path it was given and returns a set result. Zero is
// treated as failure and one as success by the launch.
struct LobbyModsProvider {
  int apply_result = 0;
  std::string applied;
  static int apply(void* c, const char* path) {
    auto* p = static_cast<LobbyModsProvider*>(c);
    p->applied = path ? path : "";
    return p->apply_result;
  }
  static const char* error(void*) { return "The lobby's texture pack needs a newer game."; }
};

// A failed apply leaves the match held: nothing is released and nothing launches, and the
// provider's error is shown in both status fields. Once apply returns 1, the same pending match
// launches and is released.
TEST_F(RoomMatch, ModsThatFailToApplyKeepTheMatchPending) {
  LobbyModsProvider provider;
  ModLauncherProvider table{};
  table.context = &provider;
  table.apply_lobby_mods = LobbyModsProvider::apply;
  table.provider_error = LobbyModsProvider::error;
  config_.mods = &table;
  TestModel m = ready_model();
  service_.match_pending = true;
  service_.session.valid = 1;
  hux_net_launch_match(m.get());
  EXPECT_EQ(path("game.sfc"), provider.applied);
  EXPECT_STREQ("Cannot start: The lobby's texture pack needs a newer game.", m->lobby_status);
  EXPECT_STREQ("The lobby's texture pack needs a newer game.", m->status_line);
  EXPECT_FALSE(service_.called("release_match"));
  EXPECT_EQ(kLaunchRunning, m->launch_result);

  provider.apply_result = 1;
  hux_net_launch_match(m.get());
  EXPECT_EQ(kLaunchPlay, m->launch_result);
  EXPECT_TRUE(service_.called("release_match"));
}

// Each case builds its own room and records which of the three slots the drop reached and with
// what arguments. The host moves members directly, and a guest can only request a seat or a swap.
TEST_F(RoomMatch, DroppedRowsBecomeMovesSeatRequestsOrSwaps) {
  // Ada hosts in P1, Bo sits in P2, Cy in P3; seat 4 is open; the spectator
  // table starts at seat 10 and holds Wes in S1.
  struct Case {
    const char* what;
    bool host;  // this player (Ada as host, Bo as guest)
    int from, to;
    bool onto_spectators;
    bool may_spectate;
    bool swap_slot;
    int move_status;
    const char* call;    // the slot the drop must reach, with its arguments ("" none)
    const char* status;  // lobby_status afterwards
  } cases[] = {
      {"host moves a guest to an open seat", true, 1, 3, false, false, true, 0, "move_member 1|3", ""},
      {"the service refuses the host's move", true, 1, 3, false, false, true, -1, "move_member 1|3",
       "Could not move Bo to P4."},
      {"host moves a guest into the spectator table", true, 1, 11, true, false, true, 0, "move_member 1|11", ""},
      {"host moves themselves out of play when the room allows it", true, 0, 11, true, true, true, 0,
       "move_member 0|11", ""},
      {"host cannot leave play when the room needs them seated", true, 0, 11, true, false, true, 0, "",
       "This room cannot run the match with the host in the spectator table."},
      {"host drags themselves onto a guest: a swap request", true, 0, 2, false, false, true, 0, "request_swap 2", ""},
      {"guest drags another player: nothing", false, 2, 3, false, false, true, 0, "", ""},
      {"guest asks for an open seat", false, 1, 3, false, false, true, 0, "request_seat 3", ""},
      {"guest asks to swap with another guest", false, 1, 2, false, false, true, 0, "request_swap 2", ""},
      {"guest without swaps", false, 1, 2, false, false, false, 0, "", "P3 is taken."},
      {"guest into an open spectator seat", false, 1, 12, true, false, true, 0, "request_seat 12", ""},
      {"guest swapping in for the host from the spectator table", false, 10, 0, false, false, true, 0, "",
       "This room cannot run the match with the host in the spectator table."},
      {"a row dropped on itself", true, 1, 1, false, false, true, 0, "", ""},
      {"an empty row dragged", true, 3, 1, false, false, true, 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeNetplayService fresh;
    fresh.in_room = true;
    fresh.host = c.host;
    fresh.seat_count = 4;
    fresh.spectators_offered = true;
    fresh.spectator_capacity = 4;
    fresh.spectator_base = 10;
    fresh.host_spectate = c.may_spectate;
    fresh.move_status = c.move_status;
    NetplayMember wes = FakeNetplayService::member(10, "Wes");
    wes.spectator = 1;
    fresh.members = {FakeNetplayService::member(0, "Ada", 1, c.host), FakeNetplayService::member(1, "Bo", 0, !c.host),
                     FakeNetplayService::member(2, "Cy"), wes};
    // For the case dropped from the spectator table, Wes is made the local player in place of Bo,
    // so the guest dragging is the one in S1.
    if (c.from == 10) fresh.members[3].is_local = 1, fresh.members[1].is_local = 0;
    // Without a swap slot, a guest dropped on a taken seat gets only the "taken" status.
    if (!c.swap_slot) fresh.table.request_swap = nullptr;
    config_.netplay = &fresh.table;
    TestModel m = ready_model();
    NetplayRoomSnapshot room;
    hux_net_room_snapshot(m.get(), &fresh.table, &room);
    fresh.clear_log();
    // The log is cleared after the snapshot, so only the drop's calls are compared.
    hux_net_room_drop(m.get(), &fresh.table, &room, c.from, c.to, c.onto_spectators);
    std::string reached;
    for (const char* slot : {"move_member", "request_seat", "request_swap"})
      if (fresh.called(slot)) reached = std::string(slot) + " " + fresh.last_args[slot];
    EXPECT_EQ(c.call, reached);
    EXPECT_STREQ(c.status, m->lobby_status);
  }
}

}  // namespace

}  // namespace room_match_test
