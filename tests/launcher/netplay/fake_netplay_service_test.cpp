// The netplay test double itself: the answers the page tests build on.
#include "tests/launcher/netplay/fake_netplay_service.h"

#include <gtest/gtest.h>

#include <cstring>

namespace fake_netplay_service_test {

// join_lobby answers -2 for a locked lobby whose password does not match lobby_passwords, and -3
// for an id that neither lobby list holds; neither refusal puts the service in a room.
TEST(FakeNetplayService, JoinsByIdAndChecksLockedLobbiesPassword) {
  FakeNetplayService f;
  f.server_lobbies = {FakeNetplayService::lobby("a1", "Open", 1, 2), FakeNetplayService::lobby("b2", "Shut", 1, 4, 1)};
  f.lobby_passwords["b2"] = "pw";
  NetplayServiceTable& t = f.table;
  EXPECT_EQ(t.join_lobby(t.ctx, "b2", "", "0.0.0.0:7778"), -2);
  EXPECT_EQ(t.join_lobby(t.ctx, "lan:10.0.0.9:7777", "", "0.0.0.0:7778"), -3);
  EXPECT_FALSE(t.in_lobby(t.ctx));
  EXPECT_EQ(t.join_lobby(t.ctx, "b2", "pw", "0.0.0.0:7778"), 0);
  EXPECT_TRUE(t.in_lobby(t.ctx));
  // The lobby row listed 1 of its players, and after the join the room counts 2, so the joining
  // player is added as a member.
  EXPECT_EQ(t.member_count(t.ctx), 2);
  EXPECT_EQ(f.last_args["join_lobby"], "b2|pw|0.0.0.0:7778");
  // The count includes both refused calls, while last_args keeps only the arguments of the latest
  // call.
  EXPECT_EQ(f.count("join_lobby"), 3);
}

TEST(FakeNetplayService, RefusesAGuestsMoveAndStartButLetsTheHostNegotiateAMatch) {
  FakeNetplayService f;
  NetplayServiceTable& t = f.table;
  ASSERT_EQ(t.host_lobby(t.ctx, "Room", "127.0.0.1:7777", "", nullptr, 1, 4), 0);
  // Bo is added to members directly, as if a guest had arrived at seat 1.
  f.members.push_back(FakeNetplayService::member(1, "Bo"));
  // Clearing host while still in the room makes the service treat the caller as a guest, so it
  // refuses the move and the start itself.
  f.host = false;
  EXPECT_NE(t.move_member(t.ctx, 1, 2), 0);
  EXPECT_NE(t.start_match(t.ctx, nullptr), 0);
  f.host = true;
  EXPECT_EQ(t.move_member(t.ctx, 1, 2), 0);
  EXPECT_EQ(t.start_match(t.ctx, nullptr), 0);
  // match_on_start is true by default, so an accepted start_match makes the match ready at once,
  // without any call to advance.
  ASSERT_TRUE(t.match_ready(t.ctx));
  MatchSession s{};
  ASSERT_TRUE(t.get_match_session(t.ctx, &s));
  EXPECT_EQ(s.valid, 1u);
  EXPECT_EQ(s.local_seat, 0);
  t.release_match(t.ctx);
  EXPECT_FALSE(t.match_ready(t.ctx));
}

TEST(FakeNetplayService, SignInFinishesOnItsClock) {
  FakeNetplayService f;
  f.sign_in_offered = true;
  f.sign_in_fails = true;
  f.sign_in_error_text = "denied";
  NetplayServiceTable& t = f.table;
  ASSERT_EQ(t.start_sign_in(t.ctx), 0);
  // sign_in_after_ms is 3000 by default, so the sign-in is still in state 1 at 2999 ms and ends at
  // 3000 ms, in state 3 because sign_in_fails is set.
  f.advance(2999);
  EXPECT_EQ(t.sign_in_state(t.ctx), 1);
  f.advance(1);
  EXPECT_EQ(t.sign_in_state(t.ctx), 3);
  EXPECT_STREQ(t.sign_in_error(t.ctx), "denied");
  // clock_ms reads the newest live instance, which here is f.
  EXPECT_EQ(FakeNetplayService::clock_ms(), 3000u);
}

TEST(FakeNetplayService, ChatRowsCarryGrowingSerialsAndAnOfferCountsDown) {
  FakeNetplayService f;
  NetplayServiceTable& t = f.table;
  // The sent message takes serial 1 at index 0, so the row added next gets serial 2 at index 1.
  ASSERT_EQ(t.server_chat_send(t.ctx, "hi"), 0);
  f.add_chat(f.server_chat, FakeNetplayService::chat("Bo", "yo", "acc-bo", "m2"));
  NetplayChatRow row{};
  ASSERT_TRUE(t.get_server_chat(t.ctx, 1, &row));
  EXPECT_EQ(row.serial, 2);
  EXPECT_STREQ(row.message_id, "m2");
  f.automatch_state = 2;
  f.has_offer = true;
  // Each 1000 ms step counts the offer down by one second; when it reaches zero, the offer is
  // declined on its own and the state drops from 2 to 1.
  f.offer.seconds_left = 2;
  f.advance(1000);
  EXPECT_EQ(f.offer.seconds_left, 1);
  f.advance(1000);
  EXPECT_EQ(t.automatch_state(t.ctx), 1);  // declined by itself
}

TEST(FakeNetplayService, AClearedTableKeepsOnlyItsContext) {
  FakeNetplayService f;
  f.clear_slots();
  EXPECT_EQ(f.table.ctx, &f);
  EXPECT_EQ(f.table.poll, nullptr);
  EXPECT_EQ(f.table.first_browse_b, nullptr);
}

}  // namespace fake_netplay_service_test
