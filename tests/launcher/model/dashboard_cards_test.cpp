// The card table: its rows, the visibility tests, the tiled cards' geometry,
// the growing child windows and the draw dispatch of a page, run in Dear
// ImGui frames without a display.
#include "launcher/model/dashboard_cards.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <memory>
#include <string>
#include <vector>

#include "launcher/model/launcher_model.h"
#include "launcher/model/platform_profile.h"
#include "launcher/model/theme.h"
#include "launcher/views/frame/frame_loop.h"
#include "launcher/views/common/imgui_compat.h"
#include "launcher/model/view_state.h"
#include "tests/launcher/imgui_frames.h"

namespace dashboard_cards_test {

namespace {

// A model is built per console: the platform fills a local config, the model is initialised from
// it, and its profile is looked up by the same id.
std::unique_ptr<LauncherModel> model_for(const char* console) {
  auto m = std::make_unique<LauncherModel>();
  LauncherConfig config{};
  hux_config_apply_platform(console, &config);
  hux_model_init(m.get(), nullptr, &config, nullptr);
  m->profile = hux_profile_by_id(console);
  return m;
}

// The table ends at the first row with a null id. The assert stops the loop after twelve rows if
// that row is missing. hux_card_find returns the row's own address, not a copy.
TEST(DashboardCards, TableRowsAndLookup) {
  const char* ids[] = {"game",  "controller", "identity", "save",  "tpak",    "video",
                       "audio", "input",      "system",   "solar", "hotkeys", "controller_config"};
  const int tabs[] = {0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 2};
  const int columns[] = {0, 1, 1, 2, 1, 0, 1, 1, 1, 1, 2, 2};
  const DashboardCard* t = hux_dashboard_cards();
  int n = 0;
  for (; t[n].id; ++n) {
    ASSERT_LT(n, 12);
    EXPECT_STREQ(t[n].id, ids[n]);
    EXPECT_EQ(t[n].tab, tabs[n]) << ids[n];
    EXPECT_EQ(t[n].column, columns[n]) << ids[n];
    EXPECT_NE(t[n].draw, nullptr);
    EXPECT_EQ(hux_card_find(ids[n]), &t[n]);
  }
  EXPECT_EQ(n, 12);
  EXPECT_EQ(hux_card_find("credits"), nullptr);
  EXPECT_EQ(hux_card_find(nullptr), nullptr);
  auto m = model_for("snes");
  EXPECT_EQ(hux_card_shown(m.get(), "credits"), nullptr);  // listed but not in the table: nothing
  EXPECT_EQ(hux_pak_kind_row(2), hux_pak_kind_row(0));   // unknown kinds read as "None"
  EXPECT_EQ(hux_pak_kind_row(-1)->draw, nullptr);
  // Kind 1 is the one row that carries the "Transfer Pak" label.
  EXPECT_STREQ(hux_pak_kind_row(1)->label, "Transfer Pak");
}

// The cases share one model per console and run in order, so each setup adds to the earlier ones.
// For example, "system" is shown after bios_used is set, then hidden once bios_not_required is set
// as well.
TEST(DashboardCards, VisibilityTests) {
  auto snes = model_for("snes");
  auto psx = model_for("psx");
  auto n64 = model_for("n64");
  auto nds = model_for("nds");
  struct Case {
    LauncherModel* m;
    const char* card;
    void (*setup)(LauncherModel*);
    bool shown;
  } cases[] = {
      {snes.get(), "game", nullptr, true},
      {snes.get(), "identity", nullptr, false},
      {snes.get(), "identity", [](LauncherModel* m) { m->identity_card_offered = 1; }, true},
      {snes.get(), "save", [](LauncherModel* m) { m->has_battery_save = 0; }, false},
      {snes.get(), "save", [](LauncherModel* m) { m->has_battery_save = 1; }, true},
      {psx.get(), "save", [](LauncherModel* m) { m->has_battery_save = 0; }, true},  // memory cards
      {nds.get(), "save", [](LauncherModel* m) { m->has_battery_save = 1; }, false},
      {snes.get(), "solar", nullptr, false},
      {snes.get(), "solar", [](LauncherModel* m) { m->solar_sensor_offered = 1; }, true},
      {snes.get(), "system", nullptr, false},
      {snes.get(), "system", [](LauncherModel* m) { m->bios_used = 1; }, true},
      {snes.get(), "system", [](LauncherModel* m) { m->bios_not_required = 1; }, false},
      {snes.get(), "input", nullptr, false},
      {snes.get(), "input", [](LauncherModel* m) { m->virtual_stylus_offered = 1; }, true},
      {psx.get(), "input", [](LauncherModel* m) { m->max_players = 4; }, true},  // multitap
      // No seat with a pak kind that draws: no Transfer Pak card.
      {n64.get(), "tpak", [](LauncherModel* m) { m->tpak_offered = 1; }, false},
      {n64.get(), "tpak", [](LauncherModel* m) { m->settings.tpak_override[1] = 1; }, true},
      {n64.get(), "tpak", [](LauncherModel* m) { m->tpak_offered = 0; }, false},
  };
  for (const Case& c : cases) {
    // setup changes the shared model, and the change stays in place for the later cases of that
    // console.
    if (c.setup) c.setup(c.m);
    EXPECT_EQ(hux_card_shown(c.m, c.card) != nullptr, c.shown) << c.m->profile->id << " " << c.card;
  }
}

// With 300-wide tiles and a 16 gap, two tiles need 616, so a width of 500 gives one per row and
// 700 gives two. A width below a tile's narrows the tile to the whole width.
TEST(DashboardCards, TileGeometry) {
  auto psx = model_for("psx");
  struct Case {
    int memcard_slots, quick_mods, width, gap;
    SaveCardLayout want;
  } cases[] = {
      {2, 0, 500, 16, {2, 2, 300, 1}},   // two 300-wide tiles, one per row
      {2, 0, 700, 16, {2, 2, 300, 2}},
      {0, 0, 700, 16, {2, 2, 300, 2}},   // a profile count of 0 ...
      {3, 0, 700, 16, {2, 2, 300, 2}},   // ... or 3 draws two slots
      {1, 1, 1000, 16, {1, 2, 300, 2}},  // the Quick Mods tile joins
      {2, 0, 200, 16, {2, 2, 200, 1}},   // narrower than a tile: the whole width
  };
  // A copy of the profile is changed rather than the one from the lookup. It lives until the end
  // of the test, after the model's last use.
  PlatformProfile profile = *psx->profile;
  psx->profile = &profile;
  for (const Case& c : cases) {
    profile.memcard_slots = c.memcard_slots;
    psx->save_card_flag = uint8_t(c.quick_mods);
    const SaveCardLayout l = hux_save_card_layout(psx.get(), c.width, c.gap);
    EXPECT_EQ(l.slots, c.want.slots) << c.width;
    EXPECT_EQ(l.tiles, c.want.tiles) << c.width;
    EXPECT_EQ(l.tile_width, c.want.tile_width) << c.width;
    EXPECT_EQ(l.per_row, c.want.per_row) << c.width;
  }

  auto n64 = model_for("n64");
  n64->max_players = 4;
  n64->tpak_seats = 4;
  for (int seat : {0, 2, 3}) n64->settings.tpak_override[seat] = 1;
  // Overrides on seats 0, 2 and 3 give three cards, listed by seat, so the second is seat 2. Two
  // go on a row, each (700 - 16) / 2 = 342 wide.
  TpakCardLayout t = hux_tpak_card_layout(n64.get(), 700, 16);
  ASSERT_EQ(t.count, 3);
  EXPECT_EQ(t.seats[1], 2);
  EXPECT_EQ(t.per_row, 2);
  EXPECT_EQ(t.column_width, (700 - 16) / 2);
  n64->max_players = 2;  // seats beyond the local ones do not count
  t = hux_tpak_card_layout(n64.get(), 700, 16);
  EXPECT_EQ(t.count, 1);
  EXPECT_EQ(t.per_row, 1);
  EXPECT_EQ(t.column_width, 700);
}

// Each test gets a headless 1200 by 900 Dear ImGui context, destroyed again in TearDown, plus the
// default theme.
class CardFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    context_ = headless_imgui_context(1200, 900);
    hux_theme_default(&theme_);
  }
  void TearDown() override { ImGui::DestroyContext(context_); }
  template <typename Draw>
  void frame(Draw draw) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1200, 900));
    ImGui::Begin("##test", nullptr, ImGuiWindowFlags_NoDecoration);
    draw();
    ImGui::End();
    ImGui::Render();
  }
  // Child windows drawn in the last frame whose own name is "<id>_...".
  std::vector<const ImGuiWindow*> children(const std::string& id) {
    std::vector<const ImGuiWindow*> out;
    for (const ImGuiWindow* w : GImGui->Windows) {
      const std::string name = w->Name;
      // rfind returns npos when the name has no '/', and npos + 1 wraps to 0, so the whole name is
      // then compared. Active keeps only windows drawn in the last frame.
      if (w->Active && name.compare(name.rfind('/') + 1, id.size() + 1, id + "_") == 0) out.push_back(w);
    }
    return out;
  }
  ImGuiContext* context_ = nullptr;
  LauncherTheme theme_{};
};

// The child's height is n line heights with spacing, less the last item spacing, plus padding
// above and below. It is checked growing from 3 lines to 7 and shrinking to 1.
TEST_F(CardFrames, GrowingChildFollowsItsContent) {
  int lines = 3;
  auto draw = [&] {
    // The end call runs whether or not the begin call let the lines be drawn.
    if (hux_child_begin_growing("grow", 300, true))
      for (int i = 0; i < lines; ++i) ImGui::Text("line %d", i);
    hux_child_end_growing();
    ImGui::Text("after");
  };
  const ImGuiStyle& style = ImGui::GetStyle();
  auto expected = [&](int n) {
    return n * ImGui::GetTextLineHeightWithSpacing() - style.ItemSpacing.y + 2 * style.WindowPadding.y;
  };
  // Several frames are drawn before each check, so that the child's size can catch up with content
  // measured in an earlier frame.
  for (int i = 0; i < 3; ++i) frame(draw);
  ASSERT_EQ(children("grow").size(), 1u);
  EXPECT_FLOAT_EQ(children("grow")[0]->Size.y, expected(3));
  EXPECT_FLOAT_EQ(children("grow")[0]->Size.x, 300);
  lines = 7;
  frame(draw);
  frame(draw);
  EXPECT_FLOAT_EQ(children("grow")[0]->Size.y, expected(7));
  lines = 1;
  frame(draw);
  frame(draw);
  EXPECT_FLOAT_EQ(children("grow")[0]->Size.y, expected(1));
}

// A page draws only the cards its profile lists whose visibility test passes, each in its table
// column. The column shows up as "##column1" or "##column2" in the child's name.
TEST_F(CardFrames, PagesDrawTheCardsTheProfileLists) {
  auto nds = model_for("nds");
  nds->identity_card_offered = 1;
  nds->identity_note = "Shown to other players.";
  for (int i = 0; i < 2; ++i) frame([&] { hux_draw_page_cards(nds.get(), &theme_, kTabDashboard); });
  const std::vector<const ImGuiWindow*> identity = children("identity");
  ASSERT_EQ(identity.size(), 1u);
  EXPECT_NE(std::string(identity[0]->Name).find("##column1"), std::string::npos) << identity[0]->Name;
  EXPECT_GT(identity[0]->Size.y, 3 * ImGui::GetTextLineHeight());

  // The visibility test is applied on every frame, so one frame after the gate closes the card is
  // gone.
  nds->identity_card_offered = 0;  // its test now fails: not drawn
  frame([&] { hux_draw_page_cards(nds.get(), &theme_, kTabDashboard); });
  EXPECT_TRUE(children("identity").empty());

  // Settings: the fixed or growing display card, audio and hotkeys; a card
  // of another page is never drawn there.
  auto snes = model_for("snes");
  for (int i = 0; i < 2; ++i) frame([&] { hux_draw_page_cards(snes.get(), &theme_, kTabSettings); });
  EXPECT_EQ(children("disp").size(), 1u);
  EXPECT_EQ(children("audio").size(), 1u);
  EXPECT_EQ(children("hotkeys").size(), 1u);
  EXPECT_NE(std::string(children("hotkeys")[0]->Name).find("##column2"), std::string::npos);
  EXPECT_TRUE(children("identity").empty());

  // A memory-card console: the save card's two tiles, each an outer and an inner child.
  auto psx = model_for("psx");
  // mcc and mcp name a tile's outer and inner child. Their indices 0 and 1 are the two slots.
  for (int i = 0; i < 2; ++i) frame([&] { hux_draw_page_cards(psx.get(), &theme_, kTabDashboard); });
  EXPECT_EQ(children("mcc0").size(), 1u);
  EXPECT_EQ(children("mcp1").size(), 1u);
  EXPECT_FLOAT_EQ(children("mcc1")[0]->Size.x, float(kCardTileWidth));
  EXPECT_FALSE(save_card_tall);  // read and cleared
}

// With two settings columns the video and audio cards grow only when aspect_mask and
// language_count are set. With one column both grow even on a zeroed model. The shared flag ends
// true, as it was set at the start.
TEST_F(CardFrames, VideoAndAudioCardsGrowOnlyWithContent) {
  hux_settings_two_columns = true;
  LauncherModel bare{};
  EXPECT_FALSE(hux_card_video_grows(&bare));
  EXPECT_FALSE(hux_card_audio_grows(&bare));
  bare.aspect_mask = 1;
  bare.language_count = 1;
  EXPECT_TRUE(hux_card_video_grows(&bare));
  EXPECT_TRUE(hux_card_audio_grows(&bare));
  LauncherModel none{};
  hux_settings_two_columns = false;  // one column: both grow
  EXPECT_TRUE(hux_card_video_grows(&none));
  EXPECT_TRUE(hux_card_audio_grows(&none));
  hux_settings_two_columns = true;
}

}  // namespace

}  // namespace dashboard_cards_test
