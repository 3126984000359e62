// The netplay mode chooser, the sign-in page, the lobby browser and their
// popups in Dear ImGui frames without a display, over the scriptable
// netplay service: what each state shows, where the cards lead, the sign-in
// timers on an injected clock, a lobby list that changes under the page,
// hostile names, and a launcher without a service.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "launcher/model/launcher_model.h"
#include "launcher/model/theme.h"
#include "launcher/netplay/moderation.h"
#include "launcher/netplay/netplay_ops.h"
#include "launcher/views/frame/main_window.h"
#include "launcher/views/netplay/netplay_views.h"
#include "tests/launcher/imgui_frames.h"
#include "tests/launcher/imgui_press.h"
#include "tests/launcher/model_fixture.h"
#include "tests/launcher/netplay/fake_netplay_service.h"

namespace netplay_pages_test {

namespace {

namespace fs = std::filesystem;
using imgui_press::click_in;

// True when `part` occurs anywhere in the logged frame text, so a check passes whatever text
// surrounds the expected words.
bool has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// Each test gets a fresh headless ImGui context, the default theme, the fake service wired in as
// the launcher's netplay table, a player named Robin and a 64 KiB ROM, so `build_ready` yields a
// model with a game to play.
class NetplayPages : public LauncherFolderTest {
 protected:
  // The base SetUp runs first because `path` and the moderation list rely on the scratch folder it
  // provides.
  void SetUp() override {
    LauncherFolderTest::SetUp();
    // 1100 px is wide enough for the full footer; the narrow-footer test shrinks the display to
    // 700 px to get the gathered menu.
    context_ = headless_imgui_context(1100, 880);
    hux_theme_default(&theme_);
    // Both resets run before any frame so netplay view state and the blocked list left by an
    // earlier test cannot change what this one draws.
    hux_view_netplay_reset();
    hux_net_reset_blocked();
    hux_moderation_load(path(".").c_str());  // the list's file stays in the scratch folder
    // Sign-in and offer timers read the fake's clock from here on, so `fake_.advance` moves them
    // without real waiting.
    hux_net_set_clock(FakeNetplayService::clock_ms);
    config_.netplay_enabled = 1;
    // The table lives inside `fake_`, so every slot the views call lands in the fake, which
    // records the call in `calls` and `last_args`.
    config_.netplay = &fake_.table;
    // A non-empty name keeps the player-name popup shut; the one test that wants the prompt clears
    // it first.
    std::snprintf(settings_.player_name, sizeof settings_.player_name, "%s", "Robin");
    write_text(path("game.sfc"), std::string(65536, '\0'));
  }
  void TearDown() override {
    // The clock is detached before the context goes, so no later test reads this fixture's fake
    // time.
    hux_net_set_clock(nullptr);
    ImGui::DestroyContext(context_);
    LauncherFolderTest::TearDown();
  }
  // Frames of the main window; the text the last one drew.
  std::string frames(LauncherModel* m, int count = 2) {
    // The log lives in the scratch folder, which TearDown removes along with it.
    const std::string log = path("frame.log");
    for (int i = 0; i < count; ++i) {
      // The file is deleted before each frame so the returned text holds only what the last frame
      // drew, not an accumulation of earlier ones.
      fs::remove(log);
      ImGui::NewFrame();
      ImGui::LogToFile(-1, log.c_str());
      // The window width comes from the display size, so changing `DisplaySize` before a call
      // changes the layout, as the narrow-footer test does.
      hux_view_main_window(m, &theme_, ImGui::GetIO().DisplaySize.x);
      ImGui::LogFinish();
      ImGui::Render();
    }
    return read_text(log);
  }
  // `click_in` drives single frames until the labelled item, found under the window and scope ids,
  // is clicked; two more frames follow so state changed by the click is drawn before the test
  // reads it.
  void press(LauncherModel* m, const char* window, const char* label, std::vector<imgui_press::Scope> scopes = {}) {
    click_in([&] { frames(m, 1); }, window, label, scopes);
    frames(m, 2);
  }
  TestModel build_ready() { return build(path("game.sfc").c_str()); }

  ImGuiContext* context_ = nullptr;
  LauncherTheme theme_{};
  FakeNetplayService fake_;
};

// With no service table, neither the footer entry nor any forced netplay page or popup draws lobby
// content, and the fake is never called.
TEST_F(NetplayPages, WithoutAServiceNoNetplayPageOpensAndNothingBreaks) {
  config_.netplay = nullptr;
  TestModel m = build_ready();
  std::string text = frames(m.get());
  EXPECT_FALSE(has(text, "NETPLAY")) << text;  // no way in from the footer
  for (int page : {kPageNetplay, kPageNetplayMode, kPageSignIn, kPageLobby}) {
    m->page = page;
    // All four popup flags are forced open on every page so each popup path is exercised without a
    // service.
    m->host_lobby_popup = m->player_name_popup = m->report_popup = m->join_direct_popup = 1;
    text = frames(m.get());
    EXPECT_FALSE(has(text, "LOBBIES")) << text;
    EXPECT_FALSE(has(text, "Host Lobby")) << text;
  }
  EXPECT_TRUE(fake_.calls.empty());
}

// A table whose slots are all null still allows the footer entry and both mode cards; the online
// card leads to an empty server list without a single recorded call.
TEST_F(NetplayPages, AServiceWithEverySlotMissingStillLeadsToAnEmptyLobbyList) {
  fake_.clear_slots();
  TestModel m = build_ready();
  m->page = kPageDashboard;
  std::string text = frames(m.get());
  ASSERT_TRUE(has(text, "NETPLAY")) << text;
  m->page = kPageNetplayMode;
  text = frames(m.get());
  EXPECT_TRUE(has(text, "LAN / Direct IP")) << text;
  EXPECT_TRUE(has(text, "Find players on the lobby server. This server does")) << text;
  // The `online` scope picks the online card's `##card` button out of the two cards sharing that
  // label.
  press(m.get(), "body", "##card", {"online"});
  EXPECT_EQ(m->page, kPageNetplay);
  // Mode 2 is the server list the online card selects; the LAN card selects mode 1.
  EXPECT_EQ(m->lobby_list_mode, 2);
  text = frames(m.get());
  EXPECT_TRUE(has(text, "No lobbies yet - host one.")) << text;
  EXPECT_TRUE(fake_.calls.empty());
}

TEST_F(NetplayPages, TheLanCardShowsTheLanListAndTheServiceHearsTheMode) {
  // The LAN row sits in a separate list from the server row, so the check below shows which list
  // the page reads for mode 1.
  fake_.lan_lobbies = {FakeNetplayService::lobby("lan:192.168.1.20:7777", "Living room", 1, 2, 0, 3)};
  fake_.server_lobbies = {FakeNetplayService::lobby("s1", "Server room", 1, 2)};
  TestModel m = build_ready();
  m->page = kPageNetplayMode;
  frames(m.get());
  press(m.get(), "body", "##card", {"lan"});
  EXPECT_EQ(m->page, kPageNetplay);
  EXPECT_EQ(m->lobby_list_mode, 1);
  // Three frames let the list fetched after the mode switch reach the drawn text.
  const std::string text = frames(m.get(), 3);
  EXPECT_TRUE(has(text, "Living room")) << text;
  EXPECT_FALSE(has(text, "Server room")) << text;
  EXPECT_TRUE(has(text, "Join Direct")) << text;  // the footer's LAN action
  EXPECT_EQ(fake_.last_args["set_list_mode"], "1");
}

TEST_F(NetplayPages, ASavedSignInIsWaitedForFiveSecondsOnTheInjectedClock) {
  fake_.sign_in_offered = true;
  fake_.sign_in_state = 1;
  // An unreachable completion time keeps the saved sign-in pending for the whole test.
  fake_.sign_in_after_ms = UINT64_MAX;
  TestModel m = build_ready();
  m->page = kPageNetplayMode;
  std::string text = frames(m.get());
  EXPECT_TRUE(has(text, "Checking your saved sign-in")) << text;
  press(m.get(), "body", "##card", {"online"});
  // Before the five-second limit the card ignores the click and the chooser stays.
  EXPECT_EQ(m->page, kPageNetplayMode);  // the card waits
  // 4900 ms is under the 5000 ms limit, so no hint yet; adding 1100 ms reaches 6000 ms, past it.
  fake_.advance(4900);
  text = frames(m.get());
  EXPECT_FALSE(has(text, "Still checking")) << text;
  fake_.advance(1100);
  text = frames(m.get());
  EXPECT_TRUE(has(text, "Still checking your saved sign-in \xE2\x80\x94 you can continue as a guest.")) << text;
  press(m.get(), "body", "##card", {"online"});
  // Past the limit the card gives way, but since sign-in has not finished it leads to the sign-in
  // page rather than the lobby list.
  EXPECT_EQ(m->page, kPageSignIn);  // not signed in yet: the sign-in page
}

TEST_F(NetplayPages, TheSignInPageWaitsOffersARetryAfterTenSecondsAndMovesOnWhenSignedIn) {
  fake_.sign_in_offered = true;
  fake_.sign_in_after_ms = 30000;
  TestModel m = build_ready();
  m->page = kPageSignIn;
  std::string text = frames(m.get());
  EXPECT_TRUE(has(text, "Signing in with Discord gives you")) << text;
  press(m.get(), "body", "Sign in with Discord");
  EXPECT_EQ(fake_.sign_in_state, 1);
  text = frames(m.get());
  EXPECT_TRUE(has(text, "Waiting for Discord")) << text;
  EXPECT_FALSE(has(text, "Still waiting")) << text;
  // 10001 ms is just past the ten-second limit that brings up the retry hint.
  fake_.advance(10001);
  text = frames(m.get());
  EXPECT_TRUE(has(text, "Still waiting.")) << text;
  press(m.get(), "body", "Retry Discord Sign In");
  // The retry calls `start_sign_in` again rather than only redrawing, so the count goes from 1 to
  // 2.
  EXPECT_EQ(fake_.count("start_sign_in"), 2);
  text = frames(m.get());
  EXPECT_FALSE(has(text, "Still waiting.")) << text;  // the retry restarted the timer
  // Advancing the full `sign_in_after_ms` lets the fake finish sign-in; the page then moves to the
  // online list (mode 2) on its own.
  fake_.advance(30000);
  frames(m.get());
  EXPECT_EQ(m->page, kPageNetplay);
  EXPECT_EQ(m->lobby_list_mode, 2);
}

TEST_F(NetplayPages, AFailedSignInSaysWhyOnBothPages) {
  fake_.sign_in_offered = true;
  fake_.sign_in_state = 3;
  // The `%s` in the error checks that the text is shown verbatim and is not used as a format.
  fake_.sign_in_error_text = "Discord said no (%s)";
  TestModel m = build_ready();
  m->page = kPageSignIn;
  std::string text = frames(m.get());
  EXPECT_TRUE(has(text, "Discord said no (%s)")) << text;
  EXPECT_TRUE(has(text, "Sign in with Discord")) << text;
  m->page = kPageNetplayMode;
  text = frames(m.get());
  EXPECT_TRUE(has(text, "Not signed in \xE2\x80\x94 Discord said no (%s)")) << text;
}

TEST_F(NetplayPages, TheFirstVisitReadsTheSettingsAndCallsTheFirstBrowseSlotsOnce) {
  fs::create_directories("saves/netplay");
  // The saved lobby address and port must reach the service and the model on the first visit to
  // the list.
  write_text("saves/netplay/network settings", "lobby_url=wss://saved.example\npreferred_port=7790\n");
  TestModel m = build_ready();
  m->page = kPageNetplay;
  frames(m.get(), 3);
  EXPECT_EQ(fake_.count("first_browse_a"), 1);
  EXPECT_EQ(fake_.count("first_browse_b"), 1);
  const auto b = std::find(fake_.calls.begin(), fake_.calls.end(), "first_browse_b");
  const auto a = std::find(fake_.calls.begin(), fake_.calls.end(), "first_browse_a");
  // Comparing iterator positions checks call order: `first_browse_b` was recorded before
  // `first_browse_a`.
  EXPECT_LT(b, a);
  EXPECT_EQ(fake_.lobby_url, "wss://saved.example");
  EXPECT_STREQ(m->host_port, "7790");
  // A second model in the same process must not repeat the first-browse calls, so the once-guard
  // is not kept in the model.
  TestModel again = build_ready();
  again->page = kPageNetplay;
  frames(again.get());
  EXPECT_EQ(fake_.count("first_browse_a"), 1);  // once per process
}

TEST_F(NetplayPages, APlayerWithoutANameIsAskedOnce) {
  settings_.player_name[0] = '\0';
  // With both the settings name and the service's default name empty, there is no name to fall
  // back on, so the prompt must appear.
  fake_.default_name = "";
  TestModel m = build_ready();
  m->page = kPageNetplay;
  std::string text = frames(m.get());
  EXPECT_TRUE(m->player_name_popup);
  EXPECT_TRUE(has(text, "Player name")) << text;
  // The test closes the popup itself; the next frames must not reopen it.
  m->player_name_popup = 0;
  frames(m.get());
  EXPECT_FALSE(m->player_name_popup);  // prompted already
}

TEST_F(NetplayPages, TheLobbyListChangesUnderThePage) {
  fake_.connected = true;
  fake_.server_lobbies = {FakeNetplayService::lobby("s1", "Alpha", 1, 2), FakeNetplayService::lobby("s2", "Beta", 1, 4),
                          FakeNetplayService::lobby("s3", "Gamma", 3, 4, 1)};
  TestModel m = build_ready();
  m->page = kPageNetplay;
  m->lobby_list_mode = 2;
  std::string text = frames(m.get(), 3);
  // Gamma is built with the extra flag set, which the list marks as locked, with two spaces before
  // the tag.
  EXPECT_TRUE(has(text, "Alpha") && has(text, "Beta") && has(text, "Gamma  [locked]")) << text;
  m->selected_lobby = 1;
  // Beta goes; the selected index now points at Gamma, then at nothing.
  fake_.server_lobbies.erase(fake_.server_lobbies.begin() + 1);
  text = frames(m.get());
  EXPECT_FALSE(has(text, "Beta")) << text;
  // With only Alpha left, index 1 points past the end, so joining reports the status text instead
  // of reading a missing row.
  fake_.server_lobbies.resize(1);
  hux_net_join_selected(m.get());
  EXPECT_STREQ(m->lobby_status, "Selected lobby is no longer available.");
  text = frames(m.get());
  EXPECT_TRUE(has(text, "Selected lobby is no longer available.")) << text;
  // An emptied list falls back to the empty-list message even while index 1 is still selected.
  fake_.server_lobbies.clear();
  text = frames(m.get());
  EXPECT_TRUE(has(text, "No lobbies yet - host one.")) << text;
}

TEST_F(NetplayPages, HostileNamesAreDrawnAsDataAndNeverReadPastTheirFields) {
  fake_.connected = true;
  NetplayLobbyRow long_row{};
  std::memset(long_row.id, 'i', sizeof long_row.id);
  // Filling every byte, terminator included, checks that drawing stops at each field's width.
  std::memset(long_row.name, 'W', sizeof long_row.name);  // no terminator at all
  std::memset(long_row.country, 'z', sizeof long_row.country);
  long_row.players = 1;
  long_row.max_players = 2;
  // A format-like name and invalid UTF-8 bytes must be drawn as plain text, not expanded or
  // allowed to cut the frame short.
  fake_.server_lobbies = {FakeNetplayService::lobby("s1", "%s%n%x%p", 1, 2),
                          FakeNetplayService::lobby("s2", "bad \xFF\xFE\xC3 utf8 \xE2\x82", 1, 2), long_row};
  NetplayOnlinePlayer p{};
  std::memset(p.name, 'P', sizeof p.name);
  std::memset(p.where, 'w', sizeof p.where);
  std::memset(p.account_id, 'a', sizeof p.account_id);
  fake_.online = {p};
  NetplayChatRow c{};
  std::memset(c.name, 'N', sizeof c.name);
  std::memset(c.text, 'T', sizeof c.text);
  std::memset(c.account_id, 'A', sizeof c.account_id);
  std::memset(c.message_id, 'M', sizeof c.message_id);
  c.serial = 1;
  // The chat holds one row with every field full and one whose name and text look like format
  // specifiers.
  fake_.server_chat = {c, FakeNetplayService::chat("%n%n", "%s%s%s", "acc-x", "m2")};
  TestModel m = build_ready();
  m->page = kPageNetplay;
  m->lobby_list_mode = 2;
  const std::string text = frames(m.get(), 3);
  EXPECT_TRUE(has(text, "%s%n%x%p")) << text;
  EXPECT_TRUE(has(text, "%s%s%s")) << text;
  EXPECT_TRUE(has(text, "utf8")) << text;
  // Unterminated fields end at their width: 63 letters of a 64-byte name.
  EXPECT_TRUE(has(text, (std::string(63, 'P') + " ").c_str())) << text;
  EXPECT_FALSE(has(text, std::string(64, 'P').c_str())) << text;
  EXPECT_TRUE(has(text, (std::string(63, 'N') + " ").c_str())) << text;
  EXPECT_FALSE(has(text, std::string(64, 'N').c_str())) << text;
  EXPECT_TRUE(has(text, "\xE2\x80\xA6WWWW")) << text;  // the overlong lobby name, cut to the column
  // Joining the overlong row hands the service an id cut to its field.
  m->selected_lobby = 2;
  hux_net_join_selected(m.get());
  // The fake joins the arguments with `|`, so the first 40 characters show the id cut to 39
  // letters followed by the separator.
  EXPECT_EQ(fake_.last_args["join_lobby"].substr(0, 40), std::string(39, 'i') + "|");
}

TEST_F(NetplayPages, TheMatchFoundOfferCountsDownAndIsAnswered) {
  fake_.automatch = true;
  fake_.connected = true;
  fake_.automatch_state = 2;
  fake_.has_offer = true;
  std::snprintf(fake_.offer.name, sizeof fake_.offer.name, "%s", "Kai");
  std::snprintf(fake_.offer.queue, sizeof fake_.offer.queue, "%s", "Ranked");
  fake_.offer.latency_ms = 48;
  // Eight seconds left; after advancing 3000 ms on the fake clock the popup must read 8 − 3 = 5
  // seconds.
  fake_.offer.seconds_left = 8;
  TestModel m = build_ready();
  m->page = kPageNetplay;
  std::string text = frames(m.get(), 3);
  EXPECT_TRUE(has(text, "Kai") && has(text, "Queue: Ranked") && has(text, "Estimated latency: ~48 ms")) << text;
  EXPECT_TRUE(has(text, "Auto-declines in 8s")) << text;
  fake_.advance(3000);
  text = frames(m.get());
  EXPECT_TRUE(has(text, "Auto-declines in 5s")) << text;
  press(m.get(), "Match found", "Accept");
  // Accepting sends answer 1 to the service; the popup then waits on the other player instead of
  // closing.
  EXPECT_EQ(fake_.offer_answer, 1);
  text = frames(m.get());
  EXPECT_TRUE(has(text, "Waiting for Kai to accept...")) << text;
  // When the service drops to state 0, the popup closes both as a model flag and on ImGui's popup
  // stack.
  fake_.automatch_state = 0;
  frames(m.get(), 3);
  EXPECT_FALSE(m->match_found_open);
  EXPECT_FALSE(ImGui::IsPopupOpen("Match found", ImGuiPopupFlags_AnyPopupId));
}

TEST_F(NetplayPages, TheHostLobbyPopupCreatesTheRoomAndTheMainWindowMovesIntoIt) {
  NetplayLocalAddress a{};
  std::snprintf(a.address, sizeof a.address, "%s", "127.0.0.1");
  // One local address is offered so the host popup has an address to advertise.
  fake_.local_addresses = {a};
  fake_.connected = true;
  TestModel m = build_ready();
  m->page = kPageNetplay;
  m->lobby_list_mode = 1;
  frames(m.get());
  press(m.get(), "footer", "##np_host");
  ASSERT_TRUE(m->host_lobby_popup);
  // The port is written straight into the model between frames, as if typed into the popup.
  std::snprintf(m->host_port, sizeof m->host_port, "%s", "47420");
  std::string text = frames(m.get());
  EXPECT_TRUE(has(text, "Advertised IP Address")) << text;
  press(m.get(), "Host Lobby", "Create Lobby");
  EXPECT_TRUE(fake_.in_room);
  EXPECT_FALSE(m->host_lobby_popup);
  EXPECT_TRUE(m->lan_room);
  // The move to the lobby page happens on the next frame, not inside the click.
  frames(m.get());
  EXPECT_EQ(m->page, kPageLobby);
}

// The service ends the room by itself: the room's popups and the match
// settings read go with it, so the next room opens without them.
TEST_F(NetplayPages, ARoomTheServiceEndedLeavesNoPopupForTheNextRoom) {
  fake_.connected = true;
  fake_.in_room = true;
  TestModel m = build_ready();
  m->page = kPageLobby;
  m->lan_room = 1;
  m->lobby_settings_popup = 1;
  m->lobby_mods_popup = 1;
  frames(m.get());
  ASSERT_EQ(m->page, kPageLobby);
  fake_.in_room = false;  // the host closed it
  frames(m.get());
  EXPECT_EQ(m->page, kPageNetplay);
  EXPECT_FALSE(m->lan_room);
  EXPECT_FALSE(m->lobby_settings_popup);
  EXPECT_FALSE(m->lobby_mods_popup);
  fake_.in_room = true;  // the next room
  frames(m.get());
  EXPECT_EQ(m->page, kPageLobby);
  // The mods popup must stay shut both as a flag and in ImGui, or the new room would inherit the
  // old one's popup.
  EXPECT_FALSE(m->lobby_mods_popup);
  EXPECT_FALSE(ImGui::IsPopupOpen("Lobby Mods", ImGuiPopupFlags_AnyPopupId));
}

TEST_F(NetplayPages, TheReportPopupSendsTheChosenReason) {
  fake_.connected = true;
  TestModel m = build_ready();
  m->page = kPageNetplay;
  std::snprintf(m->report_message_id, sizeof m->report_message_id, "%s", "m-1");
  std::snprintf(m->report_sender, sizeof m->report_sender, "%s", "Kai");
  m->report_popup = 1;
  std::string text = frames(m.get());
  EXPECT_TRUE(has(text, "Reporting a message from")) << text;
  // No reason is picked, so the first reason, harassment, is sent along with the message id and an
  // empty note.
  press(m.get(), "Report Message", "Send Report");
  ASSERT_EQ(fake_.reports.size(), 1u);
  EXPECT_EQ(fake_.reports[0], "m-1|harassment|");
  EXPECT_FALSE(m->report_popup);
}

TEST_F(NetplayPages, TheModerationListRemovesAnEntry) {
  // The entries are written to the list file in the scratch folder set up by SetUp.
  hux_moderation_set("acc-1", "One", kModerationBlocked);
  hux_moderation_set("acc-2", "Two", kModerationIgnored);
  TestModel m = build_ready();
  m->page = kPageNetplay;
  m->moderation_popup = 1;
  std::string text = frames(m.get());
  EXPECT_TRUE(has(text, "Blocked") && has(text, "Ignored")) << text;
  // Scope index 0 picks the first row's Remove button; the list drops from two entries to one.
  press(m.get(), "Ignored & Blocked", "Remove", {"##mod_list", 0});
  EXPECT_EQ(hux_moderation_count(), 1);
  press(m.get(), "Ignored & Blocked", "Close");
  EXPECT_FALSE(m->moderation_popup);
}

TEST_F(NetplayPages, JoinDirectFromTheLanFooterEntersTheRoomAtThatAddress) {
  TestModel m = build_ready();
  m->page = kPageNetplay;
  m->lobby_list_mode = 1;
  frames(m.get());
  press(m.get(), "footer", "Join Direct");
  ASSERT_TRUE(m->join_direct_popup);
  std::snprintf(m->direct_port, sizeof m->direct_port, "%s", "0");
  frames(m.get());
  // With port 0 the button does not accept the click, so no `join_lobby` reaches the fake.
  press(m.get(), "Join Direct", "Join Direct");  // port 0: the button takes no click
  EXPECT_FALSE(fake_.called("join_lobby"));
  std::snprintf(m->direct_port, sizeof m->direct_port, "%s", "7781");
  fake_.join_status = 0;
  press(m.get(), "Join Direct", "Join Direct");
  EXPECT_EQ(fake_.room_id, "lan:127.0.0.1:7781");
  EXPECT_FALSE(m->join_direct_popup);
  frames(m.get());
  EXPECT_EQ(m->page, kPageLobby);
  // The room address kept in the model is the same address and port without the `lan:` prefix.
  EXPECT_STREQ(m->room_address, "127.0.0.1:7781");
}

TEST_F(NetplayPages, ANarrowFooterGathersTheActionsInOneMenu) {
  TestModel m = build_ready();
  m->page = kPageNetplay;
  // Only the display is narrowed; `frames` passes its width to the main window, which switches the
  // footer to the single Actions menu.
  ImGui::GetIO().DisplaySize = ImVec2(700, 880);
  std::string text = frames(m.get());
  EXPECT_TRUE(has(text, "Actions")) << text;
  EXPECT_FALSE(has(text, "Network Settings")) << text;
  // The `##np_footer` suffix picks the menu button, whose visible label is just "Actions".
  press(m.get(), "footer", "Actions##np_footer");
  text = frames(m.get());
  EXPECT_TRUE(has(text, "Network Settings") && has(text, "Refresh")) << text;
}

}  // namespace

}  // namespace netplay_pages_test
