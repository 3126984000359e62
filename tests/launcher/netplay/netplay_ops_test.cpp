// The launcher's side of the netplay service table over the scriptable
// service: records cut at their fields, the model's start from the table,
// connecting, joining, the error codes, the network settings file, local
// addresses, names, the blocked list, hosting and reports.
#include "launcher/netplay/netplay_ops.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "launcher/jobs/settings_ops.h"
#include "launcher/netplay/moderation.h"
#include "launcher/netplay/netplay_address.h"
#include "tests/launcher/model_fixture.h"
#include "tests/launcher/netplay/fake_netplay_service.h"

namespace netplay_ops_test {

namespace {

template <size_t N>
void fill(char (&field)[N], char c) {
  // Every byte, including the last, gets `c`. A reader must add its own terminator instead of
  // trusting the service's.
  std::memset(field, c, N);  // no terminator anywhere: a faulty service
}

class NetplayOps : public LauncherFolderTest {
 protected:
  void SetUp() override {
    LauncherFolderTest::SetUp();
    hux_net_reset_blocked();
    // The moderation list is loaded from the scratch folder. hux_moderation_set in the
    // blocked-list test then works on a list that does not outlive the test.
    hux_moderation_load(path(".").c_str());  // the list's file stays in the scratch folder
    config_.netplay_enabled = 1;
    config_.netplay = &fake_.table;
    // "Robin" is what the default lobby name ("Robin's Lobby") and the hosting arguments are built
    // from in later tests.
    std::snprintf(settings_.player_name, sizeof settings_.player_name, "%s", "Robin");
  }
  void TearDown() override {
    hux_moderation_read(nullptr);
    LauncherFolderTest::TearDown();
  }
  FakeNetplayService fake_;
};

// A UDP socket bound on loopback for the test's life, as another program
// holding a port would be.
struct HeldPort {
  int fd = -1;
  // Stays -1 if the socket or bind fails; the hosting test asserts it is not -1 before relying on
  // the port being taken.
  explicit HeldPort(int port) {
    fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(fd);
      fd = -1;
    }
  }
  ~HeldPort() {
    if (fd >= 0) close(fd);
  }
};

// Each field arrives with no NUL. strlen equal to the field size - 1 shows the getter keeps all
// but the last byte and terminates there.
TEST_F(NetplayOps, RecordsFromTheServiceEndAtTheirFieldsWhateverTheServiceWrote) {
  NetplayLobbyRow bad{};
  fill(bad.id, 'i');
  fill(bad.name, 'n');
  fill(bad.country, 'c');
  bad.players = 1;
  fake_.server_lobbies = {bad};
  NetplayMember member{};
  fill(member.name, 'm');
  fill(member.account_id, 'a');
  fill(member.country, 'c');
  fill(member.needed_files, 'f');
  fake_.members = {member};
  NetplayChatRow chat{};
  fill(chat.name, 'n');
  fill(chat.message_id, 'i');
  fill(chat.account_id, 'a');
  fill(chat.text, 't');
  fake_.server_chat = {chat};
  NetplayPlanEntry plan{};
  fill(plan.package_id, 'p');
  fill(plan.features, 'f');
  fake_.plan = {plan};

  NetplayLobbyRow row;
  ASSERT_TRUE(hux_net_get_lobby(&fake_.table, 0, &row));
  EXPECT_EQ(std::strlen(row.id), sizeof row.id - 1);
  EXPECT_EQ(std::strlen(row.name), sizeof row.name - 1);
  EXPECT_EQ(std::strlen(row.country), sizeof row.country - 1);
  EXPECT_EQ(row.players, 1);
  NetplayMember m;
  ASSERT_TRUE(hux_net_get_member(&fake_.table, 0, &m));
  EXPECT_EQ(std::strlen(m.name), sizeof m.name - 1);
  EXPECT_EQ(std::strlen(m.account_id), sizeof m.account_id - 1);
  EXPECT_EQ(std::strlen(m.needed_files), sizeof m.needed_files - 1);
  NetplayChatRow c;
  ASSERT_TRUE(hux_net_get_chat_row(&fake_.table, fake_.table.get_server_chat, 0, &c));
  EXPECT_EQ(std::strlen(c.text), sizeof c.text - 1);
  EXPECT_EQ(std::strlen(c.message_id), sizeof c.message_id - 1);
  NetplayPlanEntry e;
  ASSERT_TRUE(hux_net_get_plan_entry(&fake_.table, 0, &e));
  EXPECT_EQ(std::strlen(e.features), sizeof e.features - 1);

  // Missing rows and slots answer with a zeroed record.
  EXPECT_FALSE(hux_net_get_lobby(&fake_.table, 1, &row));
  EXPECT_EQ(row.id[0], '\0');
  fake_.table.get_member = nullptr;
  EXPECT_FALSE(hux_net_get_member(&fake_.table, 0, &m));
  // A null table fails in the same way as a missing slot.
  EXPECT_FALSE(hux_net_get_lobby(nullptr, 0, &row));
}

TEST_F(NetplayOps, TheModelTakesNameUrlPlayersAndRollbackFromTheTable) {
  settings_.player_name[0] = '\0';
  fake_.default_name = "Guest 12";
  fake_.lobby_url = "wss://lobby.example.test/fablewick";
  fake_.players_online = 4;
  fake_.players_lan = 2;
  fake_.rollback_players = 0;
  // With no saved player name the model takes the service's default name and builds "<name>'s
  // Lobby" from it. net_players and rollback come from the table.
  TestModel m = build();
  EXPECT_TRUE(m->netplay_available);
  EXPECT_STREQ(m->settings.player_name, "Guest 12");
  EXPECT_STREQ(m->lobby_name, "Guest 12's Lobby");
  EXPECT_STREQ(m->lobby_url, "wss://lobby.example.test/fablewick");
  EXPECT_EQ(m->net_players, 4);
  EXPECT_EQ(m->rollback, 0);
  EXPECT_EQ(hux_model_netplay_player_count(m.get(), 1), 2);
  fake_.players_lan = 12;
  // With argument 1 the count follows players_lan, and 12 comes back as 8, so that count is
  // capped.
  EXPECT_EQ(hux_model_netplay_player_count(m.get(), 1), 8);
}

TEST_F(NetplayOps, WithoutATableOrWithoutTheSwitchNothingIsAvailableAndNothingIsCalled) {
  config_.netplay_enabled = 0;
  TestModel off = build();
  EXPECT_FALSE(off->netplay_available);
  config_.netplay_enabled = 1;
  config_.netplay = nullptr;
  TestModel none = build();
  EXPECT_FALSE(none->netplay_available);
  EXPECT_EQ(hux_net_table(none.get()), nullptr);
  // With no table each of these calls returns without effect. The empty call log shows the fake
  // was never reached.
  hux_net_connect(none.get());
  hux_net_refresh(none.get());
  hux_net_join_selected(none.get());
  hux_net_local_addresses(none.get());
  hux_net_host_action(none.get());
  EXPECT_FALSE(hux_net_in_room(none.get()));
  EXPECT_TRUE(fake_.calls.empty());
}

TEST_F(NetplayOps, ConnectAsksOnceAndTheListFollows) {
  TestModel m = build();
  fake_.clear_log();
  // Connect sends the player name and asks for a lobby list. The status shows the connecting text
  // with a trailing ellipsis.
  hux_net_connect(m.get());
  EXPECT_EQ(fake_.count("connect"), 1);
  EXPECT_EQ(fake_.last_args["set_player_name"], "Robin");
  EXPECT_TRUE(m->lobby_list_requested);
  EXPECT_STREQ(m->lobby_status, "Connecting to lobby server\xE2\x80\xA6");
  // A second connect while still connecting does not reconnect, but it does ask for a lobby list
  // again, so refresh_lobbies is counted twice.
  hux_net_connect(m.get());  // still connecting: no second attempt
  EXPECT_EQ(fake_.count("connect"), 1);
  EXPECT_EQ(fake_.count("refresh_lobbies"), 2);

  m->lobby_list_mode = 1;
  m->selected_lobby = 3;
  // A refresh sends the list mode, clears the status and drops the selection to -1.
  hux_net_refresh(m.get());
  EXPECT_EQ(fake_.last_args["set_list_mode"], "1");
  EXPECT_EQ(m->lobby_status[0], '\0');
  EXPECT_EQ(m->selected_lobby, -1);
}

TEST_F(NetplayOps, JoiningTheSelectedRow) {
  fake_.server_lobbies = {FakeNetplayService::lobby("s1", "Open", 1, 4),
                          FakeNetplayService::lobby("s2", "Locked", 1, 2, 1),
                          FakeNetplayService::lobby("lan:192.168.1.20:7777", "LAN", 1, 0)};
  TestModel m = build();
  // -1 means nothing selected. An index past the rows, such as 7, is treated as a lobby that has
  // gone.
  m->selected_lobby = -1;
  hux_net_join_selected(m.get());
  EXPECT_STREQ(m->lobby_status, "Select a lobby from the server list.");
  m->selected_lobby = 7;
  hux_net_join_selected(m.get());
  EXPECT_STREQ(m->lobby_status, "Selected lobby is no longer available.");

  // A locked row asks for its password first; nothing is joined.
  std::snprintf(m->join_password, sizeof m->join_password, "%s", "old");
  m->selected_lobby = 1;
  // The popup opens and the stale "old" password is cleared, so it is never sent to a locked
  // lobby.
  hux_net_join_selected(m.get());
  EXPECT_TRUE(m->join_lobby_popup);
  EXPECT_EQ(m->join_password[0], '\0');
  EXPECT_FALSE(fake_.called("join_lobby"));

  // A LAN row marks a LAN room at the address after "lan:"; seats come from
  // the game when the row gives fewer than 2.
  m->selected_lobby = 2;
  hux_net_join_selected(m.get());
  EXPECT_TRUE(m->lan_room);
  EXPECT_STREQ(m->room_address, "192.168.1.20:7777");
  EXPECT_EQ(m->room_seats, 2);
  const std::string args = fake_.last_args["join_lobby"];
  EXPECT_EQ(args.rfind("lan:192.168.1.20:7777||0.0.0.0:", 0), 0u) << args;

  m->selected_lobby = 0;
  // An online row clears the LAN flag and address. Its own 4 seats are used.
  hux_net_join_selected(m.get());
  EXPECT_FALSE(m->lan_room);
  EXPECT_EQ(m->room_address[0], '\0');
  EXPECT_EQ(m->room_seats, 4);

  // -3 on a server-list join names the LAN/Direct IP case. Any unlisted status gives the generic
  // sentence.
  fake_.join_status = -3;
  hux_net_join_selected(m.get());
  EXPECT_STREQ(m->lobby_status,
               "No LAN/Direct IP lobby at that address. If the host is online, join from the server list.");
  fake_.join_status = -7;
  hux_net_join_selected(m.get());
  EXPECT_STREQ(m->lobby_status, "Could not join lobby.");
}

TEST_F(NetplayOps, TheLockedJoinAndJoinDirectHandThePasswordToTheServiceAndSayWhatWentWrong) {
  fake_.server_lobbies = {FakeNetplayService::lobby("s2", "Locked", 1, 2, 1)};
  fake_.lobby_passwords["s2"] = "secret";
  TestModel m = build();
  m->selected_lobby = 0;
  std::snprintf(m->join_password, sizeof m->join_password, "%s", "wrong");
  m->join_lobby_popup = 1;
  // A wrong password reports "Incorrect password." and keeps the popup open for another try.
  EXPECT_FALSE(hux_net_join_locked(m.get()));
  EXPECT_STREQ(m->lobby_status, "Incorrect password.");
  EXPECT_TRUE(m->join_lobby_popup);
  std::snprintf(m->join_password, sizeof m->join_password, "%s", "secret");
  EXPECT_TRUE(hux_net_join_locked(m.get()));
  EXPECT_FALSE(m->join_lobby_popup);
  EXPECT_EQ(fake_.join_password, "secret");

  const struct {
    int status;
    const char* text;
  } kCases[] = {
      {-2, "Incorrect password."},
      {-3, "No response from that IP:port. Check the host is in the LAN waiting room, UDP is forwarded, and the "
           "firewall allows the game port."},
      {-9, "Could not join (lobby full, already started, or game/version mismatch)."},
  };
  // Each failing status keeps the direct-join popup open and shows its own sentence.
  for (const auto& c : kCases) {
    fake_.join_status = c.status;
    m->join_direct_popup = 1;
    EXPECT_FALSE(hux_net_join_direct(m.get()));
    EXPECT_STREQ(m->lobby_status, c.text);
    EXPECT_TRUE(m->join_direct_popup);
  }
  fake_.join_status = 0;
  std::snprintf(m->direct_host, sizeof m->direct_host, "%s", "10.0.0.5");
  std::snprintf(m->direct_port, sizeof m->direct_port, "%s", "7790");
  EXPECT_TRUE(hux_net_join_direct(m.get()));
  // Direct join sends "lan:<host>:<port>|<password>|..." using the password still in
  // join_password. It marks a LAN room at that address.
  EXPECT_EQ(fake_.last_args["join_lobby"].rfind("lan:10.0.0.5:7790|secret|", 0), 0u);
  EXPECT_TRUE(m->lan_room);
  EXPECT_STREQ(m->room_address, "10.0.0.5:7790");
  EXPECT_FALSE(m->join_direct_popup);

  // Passwords never reach a file of the launcher.
  hux_net_settings_save(m.get());
  // Every regular file under the working folder is searched. This is wider than the settings file,
  // so a password written anywhere would be found.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(".")) {
    if (!entry.is_regular_file()) continue;
    EXPECT_EQ(read_text(entry.path().string()).find("secret"), std::string::npos) << entry.path();
  }
}

TEST_F(NetplayOps, PortTextsOutside1To65535AreRefused) {
  // Empty text, 0, values over 65535, non-digits, a sign and over-long numbers are all refused.
  // Only 1 through 65535 pass.
  for (const char* bad : {"", "0", "65536", "99999", "12a", "-1", "123456"})
    EXPECT_FALSE(hux_net_port_text_valid(bad)) << bad;
  for (const char* good : {"1", "7777", "65535"}) EXPECT_TRUE(hux_net_port_text_valid(good)) << good;
}

TEST_F(NetplayOps, ErrorCodesBecomeSentencesAndAreCleared) {
  TestModel m = build();
  const struct {
    const char* code;
    const char* text;
  } kCases[] = {
      {"need_players", "Need two players before starting."},
      {"not_host", "Only the host can start the match."},
      {"game_mismatch", "This lobby is for a different game."},
      {"host_relay_spectators", "A match carried by the host can't include spectators. Remove them and press Play again."},
      {"cooldown", "Matchmaking: Cooldown For Declining"},
      {"weird%s%n", "Lobby error: weird%s%n"},
  };
  // Each known code maps to a sentence and clears the service's error. An unknown code is shown
  // after "Lobby error: " as plain text, and its % signs are printed as they stand.
  for (const auto& c : kCases) {
    fake_.last_error = c.code;
    hux_net_error_text(m.get(), &fake_.table);
    EXPECT_STREQ(m->lobby_status, c.text) << c.code;
    EXPECT_EQ(fake_.last_error, "") << c.code;
  }
  fake_.matchmaking_text = "wait 30 s";
  // For "cooldown" the service's matchmaking text is used when it has one; otherwise the fixed
  // cooldown sentence is shown.
  fake_.last_error = "cooldown";
  hux_net_error_text(m.get(), &fake_.table);
  EXPECT_STREQ(m->lobby_status, "Matchmaking: wait 30 s");

  fake_.last_error = "name_rejected";
  // A rejected player name clears the name, shows an error and reopens the name popup as a prompt.
  hux_net_error_text(m.get(), &fake_.table);
  EXPECT_STREQ(m->name_error, "That name can't be used. Please pick another one.");
  EXPECT_EQ(m->settings.player_name[0], '\0');
  EXPECT_TRUE(m->player_name_popup && m->player_name_prompted);
  fake_.last_error = "lobby_name_rejected";
  // A rejected lobby name reopens the host popup with its own error.
  hux_net_error_text(m.get(), &fake_.table);
  EXPECT_TRUE(m->host_lobby_popup);
  EXPECT_STREQ(m->lobby_name_error, "That lobby name can't be used. Please rename the lobby.");

  // No error, no call to clear one.
  fake_.clear_log();
  // With no pending error nothing is cleared, so the service sees no clear_error call.
  hux_net_error_text(m.get(), &fake_.table);
  EXPECT_FALSE(fake_.called("clear_error"));
}

TEST_F(NetplayOps, TheNetworkSettingsFileLivesInSavesNetplayAndReadsBackItsLines) {
  TestModel m = build();
  std::snprintf(m->lobby_url, sizeof m->lobby_url, "%s", "wss://one.example");
  std::snprintf(m->advertised_ip, sizeof m->advertised_ip, "%s", "192.168.1.4");
  m->preferred_ip[0] = '\0';
  std::snprintf(m->host_port, sizeof m->host_port, "%s", "7790");
  // The empty preferred_ip is saved as the advertised address. The file has three key=value lines
  // in a fixed order.
  hux_net_settings_save(m.get());
  ASSERT_TRUE(std::filesystem::is_regular_file("saves/netplay/network settings"));
  EXPECT_FALSE(std::filesystem::exists("saves\\netplay"));
  EXPECT_EQ(read_text("saves/netplay/network settings"),
            "lobby_url=wss://one.example\npreferred_ip=192.168.1.4\npreferred_port=7790\n");

  // Loading strips the "\r" and skips lines without "=" and unknown keys. A later lobby_url
  // overrides an earlier empty one. The 400-character key line is skipped. preferred_ip sets both
  // the advertised and preferred addresses. The loaded URL is also sent to the service.
  write_text("saves/netplay/network settings",
             "lobby_url=\r\npreferred_ip=10.0.0.2\r\nnonsense\npreferred_port=7800\r\nother=1\nlobby_url=wss://two\r\n" +
                 std::string(400, 'x') + "=y\n");
  TestModel n = build();
  fake_.clear_log();
  hux_net_settings_load(n.get());
  EXPECT_STREQ(n->lobby_url, "wss://two");
  EXPECT_STREQ(n->advertised_ip, "10.0.0.2");
  EXPECT_STREQ(n->preferred_ip, "10.0.0.2");
  EXPECT_STREQ(n->host_port, "7800");
  EXPECT_EQ(fake_.last_args["set_lobby_url"], "wss://two");
}

TEST_F(NetplayOps, LocalAddressesPickThePreferredOneOrTheFirst) {
  NetplayLocalAddress a{}, b{}, dup{};
  std::snprintf(a.address, sizeof a.address, "%s", "192.168.1.4");
  std::snprintf(b.address, sizeof b.address, "%s", "10.0.0.9");
  std::snprintf(b.label, sizeof b.label, "%s", "VPN");
  dup = a;
  fake_.local_addresses = {a, dup, b};
  TestModel m = build();
  std::snprintf(m->preferred_ip, sizeof m->preferred_ip, "%s", "10.0.0.9");
  hux_net_local_addresses(m.get());
  EXPECT_EQ(m->local_address_count, 2);
  EXPECT_STREQ(m->advertised_ip, "10.0.0.9");
  std::snprintf(m->preferred_ip, sizeof m->preferred_ip, "%s", "172.16.0.1");
  hux_net_local_addresses(m.get());
  EXPECT_STREQ(m->advertised_ip, "192.168.1.4");
  EXPECT_STREQ(m->preferred_ip, "192.168.1.4");

  fake_.local_addresses.clear();
  fake_.default_address = "192.168.0.2";
  // With no listed addresses, the service's default address becomes one entry labelled "Local
  // network". With neither, "Unavailable" is advertised.
  hux_net_local_addresses(m.get());
  ASSERT_EQ(m->local_address_count, 1);
  EXPECT_STREQ(m->local_addresses[0].label, "Local network");
  EXPECT_STREQ(m->advertised_ip, "192.168.0.2");
  fake_.default_address.clear();
  hux_net_local_addresses(m.get());
  EXPECT_STREQ(m->advertised_ip, "Unavailable");
}

TEST_F(NetplayOps, PlayerNamesAndTheDefaultLobbyName) {
  TestModel m = build();
  EXPECT_STREQ(m->lobby_name, "Robin's Lobby");
  std::snprintf(m->player_name_edit, sizeof m->player_name_edit, "%s", "Sam");
  // Saving a name sends it to the service. Because the lobby name was still the default, it
  // follows the new name.
  EXPECT_TRUE(hux_net_save_player_name(m.get()));
  EXPECT_STREQ(m->settings.player_name, "Sam");
  EXPECT_STREQ(m->lobby_name, "Sam's Lobby");  // the default follows the name
  EXPECT_EQ(fake_.player_name, "Sam");
  std::snprintf(m->lobby_name, sizeof m->lobby_name, "%s", "Speedruns only");
  std::snprintf(m->player_name_edit, sizeof m->player_name_edit, "%s", "Alex");
  EXPECT_TRUE(hux_net_save_player_name(m.get()));
  EXPECT_STREQ(m->lobby_name, "Speedruns only");  // a name of the player's own stays

  fake_.rejected_names = {"Bad"};
  m->player_name_popup = 1;
  std::snprintf(m->player_name_edit, sizeof m->player_name_edit, "%s", "Bad");
  // A rejected name shows an error, keeps the popup open and leaves the saved name as it was.
  EXPECT_FALSE(hux_net_save_player_name(m.get()));
  EXPECT_STREQ(m->name_error, "That name can't be used. Please pick another one.");
  EXPECT_TRUE(m->player_name_popup);
  EXPECT_STREQ(m->settings.player_name, "Alex");

  // Signed in: the account is renamed; the account's name is what others see.
  fake_.sign_in_offered = true;
  fake_.sign_in_state = 2;
  std::snprintf(m->player_name_edit, sizeof m->player_name_edit, "%s", "Ada L");
  EXPECT_TRUE(hux_net_save_player_name(m.get()));
  EXPECT_EQ(fake_.account_name, "Ada L");
  EXPECT_STREQ(hux_net_display_name(m.get()), "Ada L");
  EXPECT_FALSE(hux_net_needs_name(m.get()));

  // Cancel with no name at all goes home and may prompt again.
  fake_.sign_in_state = 0;
  m->settings.player_name[0] = '\0';
  m->player_name_prompted = 1;
  m->page = kPageNetplay;
  // Cancelling with no name leaves the netplay page for the dashboard. It clears the prompted flag
  // so the prompt can appear again.
  hux_net_cancel_player_name(m.get());
  EXPECT_EQ(m->page, kPageDashboard);
  EXPECT_FALSE(m->player_name_prompted);
}

TEST_F(NetplayOps, TheBlockedListIsSentOnceAndAgainAfterAReconnection) {
  TestModel m = build();
  hux_moderation_set("acc-1", "One", kModerationBlocked);
  hux_moderation_set("acc-2", "Two", kModerationIgnored);
  // Only blocked entries are sent, joined with ';'; ignored ones are not. Nothing is sent while
  // disconnected, and an unchanged list is not resent.
  hux_net_push_blocked(m.get());
  EXPECT_FALSE(fake_.called("set_blocked"));  // not connected
  fake_.connected = true;
  hux_net_push_blocked(m.get());
  hux_net_push_blocked(m.get());
  EXPECT_EQ(fake_.count("set_blocked"), 1);
  EXPECT_EQ(fake_.blocked, "acc-1");
  hux_moderation_set("acc-3", "Three", kModerationBlocked);
  hux_net_push_blocked(m.get());
  EXPECT_EQ(fake_.blocked, "acc-1;acc-3");
  fake_.connected = false;
  // Going offline and back resends the same list. That makes three set_blocked calls in all.
  hux_net_push_blocked(m.get());
  fake_.connected = true;
  hux_net_push_blocked(m.get());
  EXPECT_EQ(fake_.count("set_blocked"), 3);
}

TEST_F(NetplayOps, HostingOnlineMovesToTheNextFreePortAndALanRoomSaysThePortIsTaken) {
  TestModel m = build();
  std::snprintf(m->advertised_ip, sizeof m->advertised_ip, "%s", "127.0.0.1");
  // A port well away from the join range, held by "another program".
  const int base = 47310;
  HeldPort held(base);
  ASSERT_GE(held.fd, 0);
  std::snprintf(m->host_port, sizeof m->host_port, "%d", base);
  std::snprintf(m->lobby_password, sizeof m->lobby_password, "%s", "hunter2");
  char error[160] = "";
  m->host_lan_only = 1;
  // The held port makes a LAN-only lobby fail with a port-in-use message before the service is
  // asked to host.
  EXPECT_FALSE(hux_net_create_lobby(m.get(), error, sizeof error));
  EXPECT_EQ(std::string(error), "Port " + std::to_string(base) +
                                    " is already in use. Choose a different port for this LAN lobby.");
  EXPECT_FALSE(fake_.called("host_lobby"));

  m->host_lan_only = 0;
  fake_.connected = true;
  m->host_lobby_popup = 1;
  // Online, the port moves from `base` to the free `base + 1`. The host arguments are
  // "name|ip:port|password|0|players", and the seats match net_players.
  ASSERT_TRUE(hux_net_create_lobby(m.get(), error, sizeof error)) << error;
  EXPECT_STREQ(m->host_port, std::to_string(base + 1).c_str());
  EXPECT_EQ(fake_.last_args["host_lobby"],
            "Robin's Lobby|127.0.0.1:" + std::to_string(base + 1) + "|hunter2|0|" + std::to_string(m->net_players));
  EXPECT_FALSE(m->lan_room);  // online and connected
  EXPECT_FALSE(m->host_lobby_popup);
  EXPECT_EQ(m->room_seats, m->net_players);
  EXPECT_TRUE(fake_.in_room && fake_.host);
  // The settings file has the port used, and no password.
  const std::string file = read_text("saves/netplay/network settings");
  EXPECT_NE(file.find("preferred_port=" + std::to_string(base + 1) + "\n"), std::string::npos) << file;
  EXPECT_EQ(file.find("hunter2"), std::string::npos);

  // A -4 from the service on a LAN lobby gives the same port-in-use message, although base + 5 is
  // not held here. A -1 gives the generic failure.
  fake_.host_status = -4;
  m->host_lan_only = 1;
  std::snprintf(m->host_port, sizeof m->host_port, "%d", base + 5);
  EXPECT_FALSE(hux_net_create_lobby(m.get(), error, sizeof error));
  EXPECT_EQ(std::string(error), "Port " + std::to_string(base + 5) +
                                    " is already in use. Choose a different port for this LAN lobby.");
  fake_.host_status = -1;
  EXPECT_FALSE(hux_net_create_lobby(m.get(), error, sizeof error));
  EXPECT_STREQ(error, "Could not create lobby.");
  fake_.host_status = 0;
  // A rejected lobby name fills lobby_name_error, as the error-code path does.
  fake_.rejected_names = {"Robin's Lobby"};
  EXPECT_FALSE(hux_net_create_lobby(m.get(), error, sizeof error));
  EXPECT_STREQ(m->lobby_name_error, "That lobby name can't be used. Please rename the lobby.");
}

TEST_F(NetplayOps, CreateLobbyNeedsAPortAndAKnownAddress) {
  TestModel m = build();
  std::snprintf(m->advertised_ip, sizeof m->advertised_ip, "%s", "192.168.1.4");
  // Port 0, an empty port and 65536 are refused. So is any of the placeholder or empty addresses
  // below, even with a valid port.
  for (const char* port : {"0", "", "65536"}) {
    std::snprintf(m->host_port, sizeof m->host_port, "%s", port);
    EXPECT_FALSE(hux_net_create_lobby_allowed(m.get())) << port;
  }
  std::snprintf(m->host_port, sizeof m->host_port, "%s", "7777");
  EXPECT_TRUE(hux_net_create_lobby_allowed(m.get()));
  for (const char* ip : {"Detecting...", "Unavailable", ""}) {
    std::snprintf(m->advertised_ip, sizeof m->advertised_ip, "%s", ip);
    EXPECT_FALSE(hux_net_create_lobby_allowed(m.get())) << ip;
  }
}

TEST_F(NetplayOps, FooterActions) {
  TestModel m = build();
  // Host Lobby without a name asks for one first.
  m->settings.player_name[0] = '\0';
  // With no player name, hosting opens the name popup instead of the host popup.
  hux_net_host_action(m.get());
  EXPECT_TRUE(m->player_name_popup);
  EXPECT_FALSE(m->host_lobby_popup);
  std::snprintf(m->settings.player_name, sizeof m->settings.player_name, "%s", "Robin");
  std::snprintf(m->lobby_password, sizeof m->lobby_password, "%s", "left over");
  m->lobby_list_mode = 1;
  // In list mode 1 hosting starts LAN-only, clears a leftover password and does not connect to the
  // server.
  hux_net_host_action(m.get());
  EXPECT_TRUE(m->host_lobby_popup);
  EXPECT_TRUE(m->host_lan_only);
  EXPECT_EQ(m->lobby_password[0], '\0');
  EXPECT_FALSE(fake_.called("connect"));  // a LAN room needs no server

  // Automatch: leave while queued, the chooser for several queues, else the default queue.
  fake_.automatch_state = 1;
  // While queued (state 1) the toggle leaves the queue. With several queues it opens the chooser.
  hux_net_automatch_toggle(&fake_.table, true, m.get());
  EXPECT_EQ(fake_.automatch_state, 0);
  fake_.queues = {FakeNetplayService::queue("q1", "Ranked"), FakeNetplayService::queue("q2", "Casual")};
  hux_net_automatch_toggle(&fake_.table, false, m.get());
  EXPECT_TRUE(m->automatch_chooser_popup);
  fake_.queues.resize(1);
  fake_.queue_status = -1;
  fake_.matchmaking_text = "Queue closed for maintenance";
  // A failed queue join shows the service's matchmaking text. A successful one joins with empty
  // arguments and sets the state to 1.
  hux_net_automatch_toggle(&fake_.table, false, m.get());
  EXPECT_STREQ(m->lobby_status, "Queue closed for maintenance");
  fake_.queue_status = 0;
  hux_net_automatch_toggle(&fake_.table, false, m.get());
  EXPECT_EQ(fake_.last_args["join_queue"], "");
  EXPECT_EQ(fake_.automatch_state, 1);

  fake_.lobby_url = "wss://now.example";
  m->lobby_url[0] = '\0';
  // Opening network settings fills an empty URL from the service and opens the popup.
  hux_net_open_network_settings(m.get());
  EXPECT_STREQ(m->lobby_url, "wss://now.example");
  EXPECT_TRUE(m->network_settings_popup);
}

TEST_F(NetplayOps, AReportSendsOnlyTheMessageIdReasonAndNote) {
  TestModel m = build();
  std::snprintf(m->report_message_id, sizeof m->report_message_id, "%s", "msg-9");
  std::snprintf(m->report_note, sizeof m->report_note, "%s", "slurs");
  // 42 lies outside the reason list, so the first reason ("harassment") is sent.
  m->report_reason = 42;  // outside the list: the first reason
  m->report_popup = 1;
  fake_.report_status = -1;
  // A failed send keeps the popup open with an error. A successful one records "id|reason|note",
  // closes the popup and sets the status.
  EXPECT_FALSE(hux_net_send_report(m.get()));
  EXPECT_STREQ(m->report_error, "Could not send the report. Are you still connected?");
  EXPECT_TRUE(m->report_popup);
  fake_.report_status = 0;
  EXPECT_TRUE(hux_net_send_report(m.get()));
  ASSERT_EQ(fake_.reports.size(), 1u);
  EXPECT_EQ(fake_.reports[0], "msg-9|harassment|slurs");
  EXPECT_FALSE(m->report_popup);
  EXPECT_STREQ(m->lobby_status, "Report sent to the moderation queue.");
  EXPECT_STREQ(hux_net_report_label(6), "Something else");
}

TEST_F(NetplayOps, ANegotiatedMatchEndsTheLauncherWithItsSessionOnlyWhenTheGameIsReady) {
  // A ROM file exists on disk but none is selected in the model, which leads to the second
  // launch's refusal.
  write_text("game.sfc", std::string(65536, '\0'));
  TestModel m = build();
  fake_.match_pending = true;
  fake_.session.valid = 0;  // filled, but describes no match
  // A session that is not valid changes nothing, and the match stays pending.
  hux_net_launch_match(m.get());
  EXPECT_EQ(m->launch_result, kLaunchRunning);
  EXPECT_TRUE(fake_.match_pending);

  fake_.session.valid = 1;
  fake_.session.session_id = 77;
  // A valid session without a selected ROM is released. The launcher keeps running and no session
  // is copied into the settings.
  hux_net_launch_match(m.get());  // no ROM selected: refused and released
  EXPECT_EQ(m->launch_result, kLaunchRunning);
  EXPECT_FALSE(fake_.match_pending);
  EXPECT_EQ(m->settings.match_session.valid, 0u);
}

TEST_F(NetplayOps, InRoomFollowsTheServiceOrTheLanFlagWithoutIt) {
  TestModel m = build();
  fake_.in_room = true;
  // The service's in_lobby answer wins over the model's LAN flag. Only without that slot does
  // lan_room decide.
  EXPECT_TRUE(hux_net_in_room(m.get()));
  fake_.in_room = false;
  m->lan_room = 1;
  EXPECT_FALSE(hux_net_in_room(m.get()));
  fake_.table.in_lobby = nullptr;
  EXPECT_TRUE(hux_net_in_room(m.get()));
}

TEST_F(NetplayOps, TheClockCanBeReplaced) {
  // Static so the lambda below needs no capture and can convert to a plain function pointer.
  static uint64_t fixed = 1234;
  // Setting a clock returns the previous one. Passing nullptr brings back a clock that no longer
  // returns the fixed value.
  const HuxNetClockFn old = hux_net_set_clock([] { return fixed; });
  EXPECT_EQ(hux_net_now_ms(), 1234u);
  hux_net_set_clock(old);
  hux_net_set_clock(nullptr);
  EXPECT_NE(hux_net_now_ms(), 1234u);
}

}  // namespace

}  // namespace netplay_ops_test
