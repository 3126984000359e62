// The chat panel and the match settings without a display: peer text drawn
// as data, ignored and blocked senders hidden (never this player's own
// lines), what is sent and what is kept, and the match values a guest
// follows, clamped.
#include "launcher/views/netplay/room_panels.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/model/theme.h"
#include "launcher/netplay/moderation.h"
#include "launcher/netplay/netplay_ops.h"
#include "launcher/views/frame/main_window.h"
#include "launcher/views/common/widgets.h"
#include "launcher/window/emoji.h"
#include "mods/mod_launcher_provider.h"
#include "tests/launcher/imgui_frames.h"
#include "tests/launcher/imgui_press.h"
#include "tests/launcher/model_fixture.h"
#include "tests/launcher/netplay/fake_netplay_service.h"

namespace room_panels_test {

namespace {

// Each test gets its own headless Dear ImGui context and a fake service that says it is in a room;
// config_ is pointed at the fake's table here, before any test calls build(), so the model a test
// builds reaches the fake and nothing else.
class RoomPanels : public LauncherFolderTest {
 protected:
  void SetUp() override {
    LauncherFolderTest::SetUp();
    context_ = headless_imgui_context(1100, 880);
    hux_theme_default(&theme_);
    // Emoji stay as their own bytes: no renderer, no glyphs from earlier tests.
    hux_emoji_set_renderer(nullptr, nullptr);
    hux_view_glyph_cache_reset(nullptr);
    hux_moderation_load(path(".").c_str());  // the list's file stays in the scratch folder
    hux_view_room_reset();
    // The launcher reads time from the fake's clock, so fake_.advance moves the swap-decline
    // countdown forward without real waiting.
    hux_net_set_clock(FakeNetplayService::clock_ms);
    config_.netplay_enabled = 1;
    config_.netplay = &fake_.table;
    fake_.in_room = true;
  }
  void TearDown() override {
    hux_moderation_read(nullptr);
    // The clock goes back to null so no later test reads a fake that this fixture owns.
    hux_net_set_clock(nullptr);
    // SetUp made this context, so it must go before the next test makes its own.
    ImGui::DestroyContext(context_);
    LauncherFolderTest::TearDown();
  }
  // One frame of the room chat inside a window; the text it drew.
  template <typename Draw>
  std::string frame(Draw draw) {
    const std::string log = path("frame.log");
    // Dear ImGui's file log opens for appending, so the previous frame's file is removed first or
    // its text would still match.
    std::filesystem::remove(log);
    ImGui::NewFrame();
    // A fixed position and size keep the wrapping of chat lines the same on every frame.
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(600, 500));
    ImGui::Begin("room");
    // The log starts inside the window, after Begin, so only what draw() puts in the window is
    // captured.
    ImGui::LogToFile(-1, log.c_str());
    draw();
    ImGui::LogFinish();
    ImGui::End();
    ImGui::Render();
    return read_text(log);
  }
  // The seen counter and the refocus flag point into the model, so they carry over from one frame
  // to the next as they would in the room page.
  std::string chat(LauncherModel* m) {
    return frame([&] {
      const HuxChatSlots slots{fake_.table.lobby_chat_send, fake_.table.lobby_chat_count, fake_.table.get_lobby_chat};
      const HuxChatPanel panel{"lobby_chat",
                               "CHAT",
                               "Say hello.",
                               "Message the lobby",
                               "Chat is not available.",
                               m->lobby_chat_input,
                               sizeof m->lobby_chat_input,
                               &m->lobby_chat_seen,
                               &m->lobby_chat_refocus};
      hux_view_chat(m, &theme_, &fake_.table, slots, panel);
    });
  }

  ImGuiContext* context_ = nullptr;
  LauncherTheme theme_{};
  FakeNetplayService fake_;
};

// A plain search: unlike a search that turns breaks into blanks, a newline in `part` must match a
// real line end.
bool has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// Five rows go in: a system line, a sender whose name and text are format strings, a blocked
// sender, an ignored sender, and this player's own row under the ignored account.
TEST_F(RoomPanels, ChatDrawsPeerTextAsDataAndHidesListedSenders) {
  fake_.add_chat(fake_.lobby_chat, FakeNetplayService::chat("", "Bo joined the room."));
  fake_.add_chat(fake_.lobby_chat,
                 FakeNetplayService::chat("%s%n", "%s%n%x %99999999d {0} \xF0\x9F\x8E\x89", "acct-x"));
  fake_.add_chat(fake_.lobby_chat, FakeNetplayService::chat("Mallory", "blocked words", "acct-mallory"));
  fake_.add_chat(fake_.lobby_chat, FakeNetplayService::chat("Ivy", "ignored words", "acct-ivy"));
  fake_.add_chat(fake_.lobby_chat, FakeNetplayService::chat("Me", "my own words", "acct-ivy", "", 1));
  // The list is set after the rows are added, so hiding happens when the panel is drawn, not when
  // a row arrives.
  hux_moderation_set("acct-mallory", "Mallory", kModerationBlocked);
  hux_moderation_set("acct-ivy", "Ivy", kModerationIgnored);
  TestModel m = build();
  const std::string text = chat(m.get());
  EXPECT_TRUE(has(text, "Bo joined the room.")) << text;
  EXPECT_TRUE(has(text, "%s%n")) << text;
  EXPECT_TRUE(has(text, "%s%n%x %99999999d {0} \xF0\x9F\x8E\x89")) << text;
  EXPECT_FALSE(has(text, "blocked words")) << text;
  EXPECT_FALSE(has(text, "ignored words")) << text;
  EXPECT_TRUE(has(text, "my own words")) << "this player's own line shows even under an ignored id\n" << text;
  // Five even though two rows are hidden: the counter follows the rows the service holds, not the
  // rows drawn.
  EXPECT_EQ(5, m->lobby_chat_seen) << "the view follows the newest line";
  // With rows present, the panel's empty-chat line is not drawn.
  EXPECT_FALSE(has(text, "Say hello.")) << text;
}

TEST_F(RoomPanels, OnlyTheNewestRowsAreRead) {
  for (int i = 0; i < kChatRowsShown + 50; i++)
    fake_.add_chat(fake_.lobby_chat, FakeNetplayService::chat("Spam", ("line " + std::to_string(i)).c_str()));
  TestModel m = build();
  // The log is emptied after build(), so the count below holds only the reads made by this one
  // frame.
  fake_.clear_log();
  const std::string text = chat(m.get());
  EXPECT_EQ(kChatRowsShown, fake_.count("get_lobby_chat"));
  EXPECT_FALSE(has(text, "line 49\n")) << text;
  EXPECT_TRUE(has(text, ("line " + std::to_string(kChatRowsShown + 49)).c_str())) << text;
}

TEST_F(RoomPanels, WhatIsSentAndWhatIsKept) {
  struct Case {
    const char* typed;
    const char* sent;  // null: nothing sent
  } cases[] = {
      {"  hello there \t", "hello there"},
      {" \t  ", nullptr},
      {"%s%n", "%s%n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    char out[1024];
    // The call returns true only when text is left after trimming; spaces and tabs on both ends
    // go, and a blank-only line sends nothing.
    EXPECT_EQ(c.sent != nullptr, hux_view_chat_text(c.typed, out, sizeof out));
    if (c.sent) {
      EXPECT_STREQ(c.sent, out);
    }
  }
}

// Passing false draws the guest's view: the host's values are copied into the model and clamped,
// so 30 for delay becomes 20, prediction 1 becomes 2, and rollback 0 stays 0.
TEST_F(RoomPanels, GuestsFollowTheHostsMatchValuesClamped) {
  fake_.input_delay = 30;
  fake_.input_prediction = 1;
  fake_.rollback = 0;
  TestModel m = build();
  const std::string text = frame([&] { hux_view_match_settings(m.get(), &theme_, &fake_.table, false); });
  EXPECT_EQ(20, m->input_delay);
  EXPECT_EQ(2, m->input_prediction);
  EXPECT_EQ(0, m->rollback);
  EXPECT_TRUE(has(text, "(set by the host)")) << text;
  EXPECT_FALSE(fake_.called("set_input_delay")) << "a guest's view sends nothing";
}

// The room page itself: a row dragged by its handle onto another seat.
class RoomPage : public RoomPanels {
 protected:
  void SetUp() override {
    RoomPanels::SetUp();
    // A 64 KiB file of zeros stands as the game ROM the room page needs before it draws the seats.
    write_text(path("game.sfc"), std::string(65536, '\0'));
    fake_.seat_count = 4;
    fake_.members = {FakeNetplayService::member(0, "Ada", 1, 0), FakeNetplayService::member(1, "Bo", 0, 1),
                     FakeNetplayService::member(2, "Cy")};
  }
  // One untouched frame; the drag and click helpers call this between input changes.
  void draw(LauncherModel* m) {
    ImGui::NewFrame();
    hux_view_main_window(m, &theme_, 1100);
    ImGui::Render();
  }
  // Two frames of the page; the text the last one drew.
  std::string logged(LauncherModel* m) {
    // The first frame lets windows and popups opened by the model settle, so the logged second
    // frame shows the page as a user would see it.
    draw(m);
    const std::string log = path("page.log");
    std::filesystem::remove(log);
    ImGui::NewFrame();
    ImGui::LogToFile(-1, log.c_str());
    hux_view_main_window(m, &theme_, 1100);
    ImGui::LogFinish();
    ImGui::Render();
    return read_text(log);
  }
  // Drags seat `from`'s handle onto seat `to`'s row over a few frames.
  void drag(LauncherModel* m, int from, int to) {
    auto frame = [&] { draw(m); };
    // Three frames first, so the table rows exist and have positions before their handles are
    // located.
    for (int i = 0; i < 3; i++) frame();
    ImVec2 a, b;
    // locate can fail fatally; wrapping it stops the drag here instead of pressing at an unset
    // point.
    ASSERT_NO_FATAL_FAILURE(
        a = imgui_press::locate(frame, "lobby_seats", "##member_drag_handle", {"lobby_players", from}));
    ASSERT_NO_FATAL_FAILURE(
        b = imgui_press::locate(frame, "lobby_seats", "##member_drag_handle", {"lobby_players", to}));
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = a;
    frame();
    // The button goes down over the handle on a frame of its own, so the press lands on the handle
    // before any movement.
    io.MouseDown[0] = true;
    frame();
    for (int step = 1; step <= 4; step++) {
      // Four steps from a to b, each 40 px right of the straight line; at step 2 the pointer is
      // halfway between the two handles.
      io.MousePos = ImVec2(a.x + (b.x - a.x) * step / 4 + 40, a.y + (b.y - a.y) * step / 4);
      frame();
    }
    io.MouseDown[0] = false;
    frame();
    // -FLT_MAX is how Dear ImGui marks the mouse as absent, so later frames see no hover left over
    // from the drag.
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    frame();
  }
};

TEST_F(RoomPage, AGuestDraggingTheirRowAsksForTheSeat) {
  TestModel m = build(path("game.sfc").c_str());
  // Bo, this player, is in seat 1; dragging that row to the open seat 3 asks the service for the
  // seat instead of moving anyone.
  ASSERT_NO_FATAL_FAILURE(drag(m.get(), 1, 3));
  EXPECT_EQ("3", fake_.last_args["request_seat"]);
  EXPECT_EQ(3, fake_.local_member()->seat) << "the fake grants an open seat";
  EXPECT_FALSE(fake_.called("move_member"));
}

TEST_F(RoomPage, TheHostDraggingAGuestMovesThem) {
  // The local flag moves from Bo to Ada, who is host, so the drag moves another member directly.
  fake_.host = true;
  fake_.members[0].is_local = 1;
  fake_.members[1].is_local = 0;
  TestModel m = build(path("game.sfc").c_str());
  ASSERT_NO_FATAL_FAILURE(drag(m.get(), 2, 3));
  // The move is reported as member's seat then target seat, joined by a bar.
  EXPECT_EQ("2|3", fake_.last_args["move_member"]);
  EXPECT_EQ(3, fake_.members[2].seat);
}

TEST_F(RoomPage, KeepMySeatDeclinesSwapRequestsForThirtySeconds) {
  fake_.pending_swap_name = "Cy";
  fake_.pending_swap_seat = 2;
  TestModel m = build(path("game.sfc").c_str());
  auto frame = [&] { draw(m.get()); };
  for (int i = 0; i < 3; i++) frame();
  ASSERT_TRUE(imgui_press::window_shown("Swap seats?"));
  imgui_press::click_in(frame, "Swap seats?", "Keep my seat");
  EXPECT_EQ("0", fake_.last_args["answer_swap_request"]);
  EXPECT_EQ(1, fake_.local_member()->seat) << "Bo keeps P2";

  // Asked again within the 30 seconds: declined without a word.
  fake_.advance(10000);
  // The request is posted again for each round the test checks.
  fake_.pending_swap_name = "Cy";
  fake_.pending_swap_seat = 2;
  fake_.clear_log();
  const std::string text = logged(m.get());
  EXPECT_FALSE(imgui_press::window_shown("Swap seats?"));
  EXPECT_EQ("0", fake_.last_args["answer_swap_request"]);
  EXPECT_TRUE(has(text, "Declining seat requests for another 21 s.")) << text;

  // After them the question comes back; "Swap" moves Bo to Cy's seat.
  fake_.advance(21000);
  fake_.pending_swap_name = "Cy";
  fake_.pending_swap_seat = 2;
  for (int i = 0; i < 3; i++) frame();
  ASSERT_TRUE(imgui_press::window_shown("Swap seats?"));
  imgui_press::click_in(frame, "Swap seats?", "Swap");
  EXPECT_EQ("1", fake_.last_args["answer_swap_request"]);
  EXPECT_EQ(2, fake_.local_member()->seat);
}

TEST_F(RoomPage, LinkedConsolesAndASingleTable) {
  // Kind 1 groups the seats by console; with Cy in P3 the second console is not empty.
  fake_.lobby_kind = 1;
  TestModel m = build(path("game.sfc").c_str());
  std::string text = logged(m.get());
  EXPECT_TRUE(has(text, "DOR-Ariz lobby")) << text;
  EXPECT_TRUE(has(text, "Console A \xE2\x80\x94 Players 1 & 2")) << text;
  EXPECT_FALSE(has(text, "Console B is empty")) << "Cy sits in P3\n" << text;
  // Removing Cy leaves only seats on the first console, which brings up the empty-console notice.
  fake_.members.pop_back();
  text = logged(m.get());
  EXPECT_TRUE(has(text, "Console B is empty \xE2\x80\x94 the match will start as a standard 2-player race.")) << text;

  // A standard room without spectators: one table without a title.
  fake_.lobby_kind = 0;
  fake_.host = true;
  text = logged(m.get());
  EXPECT_FALSE(has(text, "DOR-Ariz")) << text;
  EXPECT_FALSE(has(text, "Spectators")) << text;
  EXPECT_TRUE(has(text, "Drag a row to move a player to another seat.")) << text;
}

// A provider with one feature whose files the test flips between chosen
// and missing.
struct FilesProvider {
  std::vector<ModResourceInfo> files;
  // The table's context is this object, so the provider must stay where it is while config_ points
  // at its table.
  ModLauncherProvider table{};
  FilesProvider() {
    table.context = this;
    table.provider_feature_resource_count = [](void* c, const char*, const char*) {
      return int(static_cast<FilesProvider*>(c)->files.size());
    };
    table.provider_feature_resource_get = [](void* c, const char*, const char*, int i, ModResourceInfo* out) {
      auto* self = static_cast<FilesProvider*>(c);
      if (i < 0 || size_t(i) >= self->files.size()) return 0;
      *out = self->files[size_t(i)];
      return 1;
    };
  }
  void add(const char* id, const char* label) {
    ModResourceInfo r{};
    std::snprintf(r.id, sizeof r.id, "%s", id);
    std::snprintf(r.label, sizeof r.label, "%s", label);
    // Every file added is required, so while it is not satisfied it counts as missing.
    r.required = 1;
    files.push_back(r);
  }
};

// The popup follows the list of missing required files: it opens when that list grows, and Later
// hides it only while the list stays the same.
TEST_F(RoomPage, ModFilesNeededOpensWhenTheListGrows) {
  FilesProvider provider;
  provider.add("rom", "Other game ROM");
  config_.mods = &provider.table;
  NetplayPlanEntry e{};
  std::snprintf(e.package_id, sizeof e.package_id, "%s", "crossover");
  std::snprintf(e.name, sizeof e.name, "%s", "Crossover");
  std::snprintf(e.features, sizeof e.features, "%s", "boss_rush");
  e.installed = 1;
  fake_.plan = {e};
  TestModel m = build(path("game.sfc").c_str());
  std::string text = logged(m.get());
  EXPECT_TRUE(imgui_press::window_shown("Mod files needed"));
  EXPECT_TRUE(has(text, "Other game ROM")) << text;

  // "Later" puts it away while the list stays the same.
  auto frame = [&] { draw(m.get()); };
  imgui_press::click_in(frame, "Mod files needed", "Later");
  logged(m.get());
  EXPECT_FALSE(imgui_press::window_shown("Mod files needed"));

  // Chosen: the list empties; a new missing file opens it again.
  provider.files[0].satisfied = 1;
  logged(m.get());
  EXPECT_FALSE(imgui_press::window_shown("Mod files needed"));
  // A second required file makes the list grow again, which reopens the popup with the new file
  // named.
  provider.add("pal", "Palette");
  text = logged(m.get());
  EXPECT_TRUE(imgui_press::window_shown("Mod files needed"));
  EXPECT_TRUE(has(text, "Palette")) << text;
}

}  // namespace

}  // namespace room_panels_test
