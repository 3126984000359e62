// The lobby room in a real window, over the fake netplay service: the seat
// tables, chat with hostile text and emoji, the kick button, the Lobby Mods
// popup with its download confirmation, and the host's PLAY that ends the
// launcher with the negotiated match in the settings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/launcher.h"
#include "launcher/views/netplay/room_panels.h"
#include "launcher/views/common/widgets.h"
#include "launcher/window/emoji.h"
#include "mods/mod_launcher_provider.h"
#include "tests/launcher/netplay/fake_netplay_service.h"
#include "tests/launcher/views/launcher_gui.h"

namespace room_gui_test {

namespace {

using namespace launcher_gui;

// A colour-emoji renderer for tests: every cluster is an orange disc.
bool disc_render(const char*, size_t, int size, EmojiBitmap* out) {
  out->width = out->height = size;
  out->pixels = static_cast<uint8_t*>(std::malloc(size_t(size) * size * 4));
  if (!out->pixels) return false;
  const float r = size / 2.0f;
  for (int y = 0; y < size; y++)
    for (int x = 0; x < size; x++) {
      uint8_t* p = out->pixels + (y * size + x) * 4;
      const float dx = x + 0.5f - r, dy = y + 0.5f - r;
      const bool in = dx * dx + dy * dy <= r * r;
      p[0] = 240, p[1] = 140, p[2] = 40, p[3] = in ? 255 : 0;
    }
  return true;
}

NetplayChatRow chat_row(const char* name, const char* text, const char* account, int serial, int local = 0,
                        int system = 0) {
  NetplayChatRow row = FakeNetplayService::chat(name, text, account, "", local);
  row.serial = serial;
  row.system = system;
  return row;
}

// Where the screenshots go: ROOM_SHOTS names a folder to keep them in.
std::string shot(const char* name) {
  const char* dir = std::getenv("ROOM_SHOTS");
  return (dir && *dir ? std::string(dir) + "/" : std::string()) + name;
}

class RoomGui : public LauncherGuiTest {
 protected:
  void SetUp() override {
    LauncherGuiTest::SetUp();
    if (IsSkipped()) return;
    hux_emoji_set_renderer("test", disc_render);
    hux_view_room_reset();
    config_.netplay_enabled = 1;
    config_.netplay = &service_.table;
    service_.in_room = true;
    service_.host = true;
    service_.seat_count = 4;
    service_.spectators_offered = true;
    service_.spectator_capacity = 2;
    service_.spectator_base = 8;
    NetplayMember bo = FakeNetplayService::member(1, "Bo \xF0\x9F\x8E\xAE", 0, 0, 1);  // a game pad emoji
    bo.latency_ms = 95;
    std::strcpy(bo.country, "se");
    NetplayMember cy = FakeNetplayService::member(2, "%s%n%x{0}", 0, 0, 0);
    cy.latency_ms = 140;
    NetplayMember wes = FakeNetplayService::member(8, "Wes");
    wes.spectator = 1;
    service_.members = {FakeNetplayService::member(0, "Ada", 1, 1), bo, cy, wes};
    service_.lobby_chat = {
        chat_row("", "Bo joined the room.", "", 1, 0, 1),
        chat_row("Bo \xF0\x9F\x8E\xAE", "gl hf \xF0\x9F\x8E\x89 %s %n %d%%", "acct-bo", 2),
        chat_row("%s%n%x{0}", "\x1b[31m<b>red</b>\x1b[0m %99999999s", "acct-cy", 3),
        chat_row("Ada", "ready when you are", "acct-ada", 4, 1),
    };
  }
  void TearDown() override {
    hux_emoji_set_renderer(nullptr, nullptr);
    hux_view_glyph_cache_reset(nullptr);
    LauncherGuiTest::TearDown();
  }

  FakeNetplayService service_;
};

// A look at the room under a script of one's own: ROOM_SHOTS=folder and
// ROOM_SCRIPT="size:...;shot:..." (shots relative to the folder).
TEST_F(RoomGui, Explore) {
  const char* script = std::getenv("ROOM_SCRIPT");
  if (!script || !std::getenv("ROOM_SHOTS")) GTEST_SKIP();
  std::string s = script;
  for (size_t at = 0; (at = s.find("shot:", at)) != std::string::npos; at += 5) s.insert(at + 5, shot(""));
  run(s + ";quit");
}

TEST_F(RoomGui, SeatsChatAndKick) {
  // Typing in the chat field, then Enter: blanks around the text go, the
  // emoji goes out as its own characters. Then the kick of P3.
  const std::string script =
      "size:1280x800;wait:4;click:600,620;wait:4;shot:" + shot("room.png") +
      ";click:1020,657;wait:2;text:  hi \xE2\x98\xBA %s  ;wait:2;key:Return;wait:3;click:816,320;wait:3;shot:" +
      shot("room_sent.png") + ";quit";
  ASSERT_EQ(run(script), kRunWindowQuit) << log_;
  EXPECT_EQ("hi \xE2\x98\xBA %s", service_.last_args["lobby_chat_send"]) << log_;
  EXPECT_EQ("2", service_.last_args["kick_member"]);
  EXPECT_EQ(3u, service_.members.size());
  EXPECT_TRUE(service_.called("set_local_ready"));
  EXPECT_EQ(1, service_.local_ready);
  expect_like_reference(shot("room.png"), "room.png");
}

// Escape over "Swap seats?" keeps the seat, as "Keep my seat" does.
TEST_F(RoomGui, EscapeKeepsMySeat) {
  service_.host = false;
  service_.members[0].is_local = 0;
  service_.members[1].is_local = 1;
  service_.pending_swap_name = "Cy";
  service_.pending_swap_seat = 2;
  ASSERT_EQ(run("size:1280x800;wait:4;shot:" + shot("swap.png") + ";key:escape;wait:4;shot:" +
                shot("swap_kept.png") + ";quit"),
            kRunWindowQuit)
      << log_;
  EXPECT_EQ("0", service_.last_args["answer_swap_request"]);
  EXPECT_EQ(1, service_.local_member()->seat) << "Bo keeps P2";
}

TEST_F(RoomGui, HostsPlayLaunchesWithTheNegotiatedMatch) {
  service_.members.erase(service_.members.begin() + 2);  // everyone left is ready
  service_.session.session_id = 9001;
  service_.session.service_a[7] = 0x5A;
  ASSERT_EQ(run("size:1280x800;wait:4;click:1150,730;wait:4;quit"), kRunWindowPlay) << log_;
  EXPECT_EQ(1u, settings_.match_session.valid);
  EXPECT_EQ(0, settings_.match_session.local_seat);
  EXPECT_EQ(9001u, settings_.match_session.session_id);
  EXPECT_EQ(0x5A, settings_.match_session.service_a[7]);
  EXPECT_EQ(7, service_.input_delay) << "from Bo's 95 ms with rollback";
  EXPECT_EQ(11, service_.input_prediction);
  EXPECT_FALSE(service_.match_pending) << "the launcher took the match";
  EXPECT_NE(std::string::npos, std::string(out_).find("game.sfc")) << out_;
}

// A guest sees the host's plan: what is installed, what is missing, a
// download that failed; every download asks first.
TEST_F(RoomGui, GuestLobbyModsAsksBeforeEachDownload) {
  ModLauncherProvider provider{};
  config_.mods = &provider;
  service_.host = false;
  service_.members[0].is_local = 0;
  service_.members[1].is_local = 1;
  auto entry = [](const char* id, const char* name, const char* version, int installed, const char* status) {
    NetplayPlanEntry e{};
    std::snprintf(e.package_id, sizeof e.package_id, "%s", id);
    std::snprintf(e.name, sizeof e.name, "%s", name);
    std::snprintf(e.version, sizeof e.version, "%s", version);
    std::snprintf(e.status, sizeof e.status, "%s", status);
    e.installed = installed;
    return e;
  };
  service_.plan = {entry("widescreen-hud", "Widescreen HUD", "1.2.0", 1, ""),
                   entry("turbo-music", "Turbo Music %s", "0.9", 0, ""),
                   entry("retrans", "Retranslation \xF0\x9F\x93\x9C", "2.0", 0, "")};
  std::snprintf(service_.plan[0].host_runs, sizeof service_.plan[0].host_runs, "%s", "HUD at 16:9\nNo borders");
  service_.entry_progress[2] = -2;
  service_.missing_mods = 2;
  const std::string script =
      "size:1280x800;wait:4;click:365,730;wait:4;click:700,130;wait:3;shot:" + shot("lobby_mods.png") +
      ";click:857,212;wait:3;shot:" + shot("lobby_mods_confirm.png") +
      ";click:611,461;wait:3;"                      // Cancel: nothing is fetched
      "click:857,250;wait:3;click:476,461;wait:3;"  // the failed one again, confirmed
      "click:472,502;wait:3;click:476,461;wait:3;"  // Download All, confirmed
      "quit";
  ASSERT_EQ(run(script), kRunWindowQuit) << log_;
  EXPECT_EQ(1, service_.count("download_entry"));
  EXPECT_EQ("2", service_.last_args["download_entry"]);
  EXPECT_EQ(1, service_.count("download_all"));
  expect_like_reference(shot("lobby_mods.png"), "lobby_mods.png");
}

// The host's side of Lobby Mods: the local features, each switch told to
// the service as a plan change, options under a feature that is on.
struct FeatureProvider {
  std::vector<ModFeatureInfo> features;
  std::vector<std::string> enabled_calls;
  ModLauncherProvider table{};
  FeatureProvider() {
    table.context = this;
    table.provider_feature_count = [](void* c) { return int(static_cast<FeatureProvider*>(c)->features.size()); };
    table.provider_feature_get = [](void* c, int i, ModFeatureInfo* out) {
      auto* self = static_cast<FeatureProvider*>(c);
      if (i < 0 || size_t(i) >= self->features.size()) return 0;
      *out = self->features[size_t(i)];
      return 1;
    };
    table.provider_feature_enable = [](void* c, const char* p, const char* f, int on) {
      auto* self = static_cast<FeatureProvider*>(c);
      self->enabled_calls.push_back(std::string(p) + "/" + f + "=" + std::to_string(on));
      for (ModFeatureInfo& feature : self->features)
        if (!std::strcmp(feature.feature_id, f)) feature.enabled = on;
      return 1;
    };
    table.provider_feature_option_get = [](void*, const char*, const char*, int i, ModOptionInfo* out) {
      if (i != 0) return 0;
      std::snprintf(out->id, sizeof out->id, "%s", "wide");
      std::snprintf(out->label, sizeof out->label, "%s", "Stretch the status bar");
      std::snprintf(out->value, sizeof out->value, "%s", "true");
      out->type = 0;
      return 1;
    };
  }
  static ModFeatureInfo feature(const char* package, const char* id, const char* name, int enabled, int options) {
    ModFeatureInfo f{};
    std::snprintf(f.package_id, sizeof f.package_id, "%s", package);
    std::snprintf(f.feature_id, sizeof f.feature_id, "%s", id);
    std::snprintf(f.name, sizeof f.name, "%s", name);
    std::snprintf(f.package_name, sizeof f.package_name, "%s", package);
    std::snprintf(f.package_version, sizeof f.package_version, "%s", "1.0");
    f.enabled = enabled;
    f.option_count = options;
    return f;
  }
};

TEST_F(RoomGui, HostPicksTheLobbysMods) {
  FeatureProvider provider;
  provider.features = {FeatureProvider::feature("hud-pack", "widescreen", "Widescreen HUD", 1, 1),
                       FeatureProvider::feature("music-pack", "remix", "Remixed music %s", 0, 0)};
  config_.mods = &provider.table;
  ASSERT_EQ(run("size:1280x800;wait:4;click:365,730;wait:4;shot:" + shot("lobby_mods_host.png") +
                ";click:414,220;wait:3;quit"),
            kRunWindowQuit)
      << log_;
  ASSERT_EQ(1u, provider.enabled_calls.size());
  EXPECT_EQ("music-pack/remix=1", provider.enabled_calls[0]);
  EXPECT_EQ(1, service_.count("plan_changed"));
}

}  // namespace

}  // namespace room_gui_test
