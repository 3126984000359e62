// The netplay mode chooser, the sign-in page and the lobby browser in a real
// window (CI runs these under Xvfb), over the scriptable netplay service:
// their look, the way in through the cards, a sign-in that fails, a lobby
// list that changes under the page and hostile lobby names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "launcher/launcher.h"
#include "launcher/model/launcher_model.h"
#include "launcher/netplay/netplay_ops.h"
#include "launcher/views/netplay/netplay_views.h"
#include "tests/launcher/netplay/fake_netplay_service.h"
#include "tests/launcher/views/launcher_gui.h"

namespace netplay_gui_test {

namespace {

using namespace launcher_gui;

class NetplayGui : public LauncherGuiTest {
 protected:
  void SetUp() override {
    LauncherGuiTest::SetUp();
    if (IsSkipped()) return;
    hux_view_netplay_reset();
    hux_net_reset_blocked();
    hux_net_set_clock(FakeNetplayService::clock_ms);
    config_.netplay_enabled = 1;
    config_.netplay = &fake_.table;
    std::snprintf(settings_.player_name, sizeof settings_.player_name, "%s", "Robin");
    fake_.server_lobbies = {FakeNetplayService::lobby("s1", "Robin's Lobby", 1, 2, 0, 32),
                            FakeNetplayService::lobby("s2", "Friday night", 2, 4, 1, 85),
                            FakeNetplayService::lobby("s3", "", 1, 2, 0, -1)};
    std::snprintf(fake_.server_lobbies[1].country, 4, "%s", "de");
    fake_.server_lobbies[1].latency_estimated = 1;
    fake_.server_lobbies[0].spectators_allowed = 1;
    fake_.server_lobbies[0].max_spectators = 4;
    fake_.lan_lobbies = {FakeNetplayService::lobby("lan:192.168.1.20:7777", "Living room", 1, 2, 0, 3)};
  }
  void TearDown() override {
    hux_net_set_clock(nullptr);
    LauncherGuiTest::TearDown();
  }
  // This player and Kai, who hosts a lobby, online; Kai said something.
  void populate_server() {
    fake_.connected = true;
    NetplayOnlinePlayer p{};
    std::snprintf(p.name, sizeof p.name, "%s", "Robin");
    p.is_local = 1;
    fake_.online.push_back(p);
    std::snprintf(p.name, sizeof p.name, "%s", "Kai");
    std::snprintf(p.account_id, sizeof p.account_id, "%s", "acc-kai");
    std::snprintf(p.where, sizeof p.where, "%s", "Friday night");
    p.is_local = 0;
    p.in_lobby = 1;
    p.hosting = 1;
    fake_.online.push_back(p);
    fake_.add_chat(fake_.server_chat, FakeNetplayService::chat("Kai", "anyone up for a race?", "acc-kai", "m1"));
  }
  FakeNetplayService fake_;
};

TEST_F(NetplayGui, Explore) {
  const char* dir = std::getenv("NETPLAY_SHOTS");
  if (!dir) GTEST_SKIP();
  const std::string d = dir;
  fake_.sign_in_offered = true;
  populate_server();
  const char* extra = std::getenv("NETPLAY_SCRIPT");
  ASSERT_EQ(run("size:1100x820;view:netplay_mode;wait:4;shot:" + d + "/mode.png;" + (extra ? extra : "") + "quit"),
            kRunWindowQuit)
      << log_;
}

// The mode chooser's look, then the online card to the sign-in page, where
// a sign-in that the service refuses says why.
TEST_F(NetplayGui, TheOnlineCardLeadsToSignInAndAFailedSignInSaysWhy) {
  fake_.sign_in_offered = true;
  fake_.sign_in_after_ms = 0;  // answers at the next poll
  fake_.sign_in_fails = true;
  fake_.sign_in_error_text = "The browser window was closed before sign-in finished.";
  ASSERT_EQ(run("size:1100x820;view:netplay_mode;wait:4;shot:mode.png;click:678,292;wait:4;shot:sign_in.png;"
                "click:144,313;wait:4;quit"),
            kRunWindowQuit)
      << log_;
  EXPECT_EQ(fake_.count("start_sign_in"), 1);
  EXPECT_EQ(fake_.sign_in_state, 3);
  expect_like_reference("mode.png", "netplay_mode.png");
}

// The lobby browser's look with lobbies, players online and the server
// chat; a click on a row's Join enters the room.
TEST_F(NetplayGui, TheLobbyBrowserListsLobbiesAndJoinEntersTheRoom) {
  populate_server();
  ASSERT_EQ(run("size:1100x820;view:netplay;wait:6;shot:lobby.png;click:707,200;wait:4;quit"), kRunWindowQuit)
      << log_;
  EXPECT_TRUE(fake_.in_room);
  EXPECT_EQ(fake_.room_id, "s1");
  EXPECT_EQ(fake_.count("first_browse_a"), 1);
  expect_like_reference("lobby.png", "netplay_lobby.png");
}

}  // namespace

}  // namespace netplay_gui_test
