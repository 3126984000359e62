// The Mods page over the real mod provider and a packages folder, in Dear
// ImGui frames without a display, clicked as a player clicks: a package that
// does not load is listed with its reason; a feature switched on asks for
// its file; options change through their widgets; an archive is installed;
// a version is rolled back to and removed; and what the PLAY commit writes
// is what the page showed. Then, over a fake provider, what the page does
// with a provider that refuses, with manifest texts that look like format
// strings, and with a text option.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "launcher/jobs/mod_edits.h"
#include "launcher/jobs/play_commit.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/theme.h"
#include "launcher/model/view_state.h"
#include "launcher/views/common/imgui_compat.h"
#include "launcher/views/mods/mod_views.h"
#include "launcher/views/common/card_sections.h"
#include "launcher/views/common/pages.h"
#include "launcher/window/picker_browser.h"
#include "mods/mod_runtime_c.h"
#include "runtime/variants.h"
#include "tests/launcher/dialog_double.h"
#include "tests/launcher/imgui_frames.h"
#include "tests/launcher/imgui_press.h"
#include "tests/launcher/jobs/fake_mods.h"
#include "tests/launcher/model_fixture.h"
#include "tests/launcher/views/mods_folder.h"
#include "tests/mods/zip_fixtures.h"

namespace page_mods_test {

namespace {

namespace fs = std::filesystem;
using imgui_press::Scope;
using mod_fixtures::feature;
using mod_fixtures::manifest;

class ModsPageFrames : public LauncherFolderTest {
 protected:
  void SetUp() override {
    LauncherFolderTest::SetUp();
    recomp_variant_reset();
    context_ = headless_imgui_context(1100, 800);
    hux_theme_default(&theme_);
    dialog_double::install();
    mods_selected_feature = 0;
    write_text(path("game.sfc"), mod_fixtures::target_rom());
  }
  void TearDown() override {
    dialog_double::remove();
    hux_picker_finish(nullptr);
    ImGui::DestroyContext(context_);
    recomp_variant_reset();
    LauncherFolderTest::TearDown();
  }
  void start_mods() { ASSERT_NO_FATAL_FAILURE(mods_folder::start(path("mods"), &config_)); }

  // One frame of the page alone in a 1100 x 800 window; the text it drew.
  std::string frame(LauncherModel* m) {
    ImGui::GetIO().DisplaySize = ImVec2(1100, 800);
    return logged_window(path("frame.log"), ImVec2(1100, 800), [&] { hux_page_mods(m, &theme_); });
  }
  std::string frames(LauncherModel* m, int count = 3) {
    std::string text;
    for (int i = 0; i < count; ++i) text = frame(m);
    return text;
  }
  void press(LauncherModel* m, const char* window, const char* label, std::vector<Scope> scopes = {}) {
    imgui_press::click_in([&] { frame(m); }, window, label, scopes);
    frames(m, 2);
  }
  // Opens a combo and clicks its entry `index` (entries carry the id `entry`).
  void choose(LauncherModel* m, const char* window, const char* combo, std::vector<Scope> scopes, const char* entry,
              int index) {
    press(m, window, combo, scopes);
    press(m, "##Combo_00", entry, {index});
  }
  const ModLauncherProvider* p() const { return config_.mods; }
  ModFeatureInfo feature_info(const char* id) {
    for (int i = 0; i < p()->provider_feature_count(nullptr); ++i) {
      ModFeatureInfo f{};
      if (p()->provider_feature_get(nullptr, i, &f) && std::string(f.feature_id) == id) return f;
    }
    ADD_FAILURE() << id;
    return {};
  }

  ImGuiContext* context_ = nullptr;
  LauncherTheme theme_{};
};

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(ModsPageFrames, EverythingThePageChangesIsWhatPlayCommits) {
  mods_folder::install_all(path("mods"));
  ASSERT_NO_FATAL_FAILURE(start_mods());
  TestModel m = build(path("game.sfc").c_str());
  m->page = kPageMods;

  std::string text = frames(m.get());
  EXPECT_TRUE(has(text, "1 mod package could not be loaded")) << text;
  EXPECT_TRUE(has(text, "broken.pack")) << text;  // its folder, under its reason
  for (const char* shown : {"Widescreen HUD", "MSU-1 Music", "Interface", "Audio"})
    EXPECT_TRUE(has(text, shown)) << shown << " in\n" << text;

  // The HUD: on, then its three options through their widgets.
  const char* list = "##mod_feature_list";
  const char* detail = "##mod_feature_detail";
  press(m.get(), list, "##row", {"Interface", "hud.pack", "hud"});
  press(m.get(), list, "##enabled", {"Interface", "hud.pack", "hud"});
  EXPECT_EQ(feature_info("hud").enabled, 1);
  press(m.get(), detail, "##bool", {"shadow"});
  choose(m.get(), detail, "##choice", {"layout"}, "##c", 1);
  press(m.get(), detail, "+", {"scale", "##integer"});  // 3 + 3
  text = frames(m.get());
  EXPECT_TRUE(has(text, "Right side")) << text;
  EXPECT_STREQ(m->status_line, "");

  // The music: switched on, it asks for its folder at once.
  fs::create_directories(path("tracks"));
  dialog_double::answer = path("tracks");
  press(m.get(), list, "##enabled", {"Audio", "music.pack", "msu"});
  ASSERT_EQ(dialog_double::titles, std::vector<std::string>{"Music tracks"});
  EXPECT_STREQ(m->status_line, "Music tracks verified. Changes apply on PLAY.");

  // An archive installed from the packages view.
  const Bytes zip = build_zip({zip_file("manifest.toml", manifest("extra.pack", "2.0.0", feature("extra", "", "Extra")))});
  std::ofstream(path("extra.snesmod"), std::ios::binary)
      .write(reinterpret_cast<const char*>(zip.data()), std::streamsize(zip.size()));
  dialog_double::answer = path("extra.snesmod");
  press(m.get(), "##alone", "Installed packages");
  press(m.get(), "##alone", "Install .snesmod");
  EXPECT_STREQ(m->status_line, "Package installed. Changes apply when you press PLAY.");
  EXPECT_TRUE(fs::exists(path("mods/packages/extra.pack/2.0.0/manifest.toml")));

  // HUD back to 1.0.0; removing the version in use needs its features off.
  text = frames(m.get());
  EXPECT_TRUE(has(text, "2.0.0")) << text;
  int hud_index = -1;
  for (int i = 0; i < p()->provider_package_count(nullptr); ++i) {
    ModPackageInfo info{};
    if (p()->provider_package_get(nullptr, i, &info) && std::string(info.id) == "hud.pack") hud_index = i;
  }
  ASSERT_GE(hud_index, 0);
  press(m.get(), "##mod_list", "##package", {hud_index});
  choose(m.get(), "##mod_detail", "##mod_version", {}, "##v", 0);
  EXPECT_EQ(std::string(feature_info("hud").package_version), "1.0.0");
  press(m.get(), "##mod_detail", "Remove");
  press(m.get(), "Remove mod package?", "Remove");
  EXPECT_STREQ(m->status_line, "Disable this package's features before removing it.");
  EXPECT_TRUE(fs::exists(path("mods/packages/hud.pack/1.0.0")));
  // Remove 1.1.0 instead: not in use, so it goes while the HUD stays on.
  ASSERT_EQ(p()->provider_remove(nullptr, "hud.pack", "1.1.0"), 1);
  EXPECT_FALSE(fs::exists(path("mods/packages/hud.pack/1.1.0")));

  // PLAY commits the selection the page showed.
  text = frames(m.get());
  ASSERT_TRUE(hux_view_commit_direct(m.get())) << m->status_line;
  const std::string state = read_text(path("mods/state.toml"));
  for (const char* line : {"version = \"1.0.0\"", "shadow = \"true\"", "layout = \"right\"", "scale = \"6\"",
                           "id = \"tracks\""})
    EXPECT_TRUE(has(state, line)) << line << " in\n" << state;
  EXPECT_TRUE(has(state, path("tracks"))) << state;
}

// ---- Over a fake provider

class ModsPageFake : public ModsPageFrames {
 protected:
  void SetUp() override {
    ModsPageFrames::SetUp();
    table_ = fake_mods::table(&fake_);
    config_.mods = &table_;
  }
  fake_mods::Fake fake_;
  ModLauncherProvider table_{};
};

int g_opened = 0;
std::string g_opened_url;
int record_open(const char* url) {
  ++g_opened;
  g_opened_url = url;
  return 0;
}

TEST_F(ModsPageFake, ManifestTextsAreDrawnAsTheyAreAndNothingOpensByItself) {
  ModFeatureInfo f = fake_mods::feature("fmt.pack", "fmt", "%s%n%x ##hidden", 1, "%d group");
  fake_mods::put(f.description, "Shows 100%% of %s.");
  fake_mods::put(f.author, "Eve and Mallory");
  fake_mods::put(f.links[0].name, "Eve");
  fake_mods::put(f.links[0].url, "file:///etc/passwd");
  fake_mods::put(f.links[1].name, "Mallory");
  fake_mods::put(f.links[1].url, "https://mallory.example/");
  f.link_count = 2;
  fake_mods::put(f.source_url, "javascript:alert(1)");
  fake_.features = {f};
  TestModel m = build();
  hux_set_open_url(record_open);
  g_opened = 0;
  const std::string text = frames(m.get());
  hux_set_open_url(nullptr);
  for (const char* shown : {"%s%n%x ##hidden", "%d group", "Shows 100%% of %s.", "Eve", "Mallory", "Project page"})
    EXPECT_TRUE(has(text, shown)) << shown << " in\n" << text;
  EXPECT_EQ(g_opened, 0);
  EXPECT_FALSE(hux_url_openable(f.links[0].url));
  EXPECT_FALSE(hux_url_openable(f.source_url));
  EXPECT_TRUE(hux_url_openable(f.links[1].url));
}

// The author line's links, clicked: only a web address reaches the opener,
// and hovering any link shows the address it names.
TEST_F(ModsPageFake, OnlyWebLinksOpenAndEachShowsWhereItGoes) {
  ModLinkInfo links[2] = {};
  fake_mods::put(links[0].name, "Eve");
  fake_mods::put(links[0].url, "file:///etc/passwd");
  fake_mods::put(links[1].name, "Mallory");
  fake_mods::put(links[1].url, "https://mallory.example/");
  const std::string log = path("author.log");
  auto draw = [&] {
    logged_window(log, ImVec2(600, 200), [&] { hux_view_mod_author("Eve and Mallory", links, 2, &theme_); });
  };
  draw();
  // The pieces follow "by: " with no gap, from the window's padding.
  const ImVec2 pad = ImGui::GetStyle().WindowPadding;
  const float y = pad.y + ImGui::GetTextLineHeight() / 2;
  const float eve = pad.x + ImGui::CalcTextSize("by: ").x + ImGui::CalcTextSize("Eve").x / 2;
  const float mallory = pad.x + ImGui::CalcTextSize("by: Eve and ").x + ImGui::CalcTextSize("Mallory").x / 2;
  hux_set_open_url(record_open);
  g_opened = 0;
  imgui_press::click_at(draw, ImVec2(eve, y));
  EXPECT_EQ(g_opened, 0);
  imgui_press::click_at(draw, ImVec2(mallory, y));
  EXPECT_EQ(g_opened, 1);
  EXPECT_EQ(g_opened_url, "https://mallory.example/");
  ImGui::GetIO().MousePos = ImVec2(eve, y);
  draw();
  draw();
  hux_set_open_url(nullptr);
  EXPECT_TRUE(has(read_text(log), "file:///etc/passwd")) << read_text(log);
}

// Quick Mods lists the features marked for it; a click on the name
// switches the feature as the box does.
TEST_F(ModsPageFake, QuickModsListsTheMarkedFeaturesAndTheirNamesSwitchThem) {
  fake_.features = {fake_mods::feature("p", "b", "Beta"), fake_mods::feature("p", "a", "Alpha"),
                    fake_mods::feature("p", "hidden", "Not marked")};
  fake_.features[0].quick_mod = fake_.features[1].quick_mod = 1;
  TestModel m = build();
  const std::string log = path("quick.log");
  auto draw = [&] { logged_window(log, ImVec2(300, 250), [&] { hux_view_quick_mods(m.get(), &theme_); }); };
  draw();
  draw();
  const std::string text = read_text(log);
  EXPECT_LT(text.find("Alpha"), text.find("Beta")) << text;
  EXPECT_FALSE(has(text, "Not marked")) << text;
  imgui_press::click_in(draw, "##quick_mod_list", "##enabled", {"p", "b"});
  EXPECT_EQ(fake_.calls.back(), "enable p/b 1");
  // The name beside the box: the row's second item, on the box's line.
  const ImVec2 box = imgui_press::locate(draw, "##quick_mod_list", "##enabled", {"p", "a"});
  imgui_press::click_at(draw, ImVec2(box.x + ImGui::GetFrameHeight() + 10, box.y));
  EXPECT_EQ(fake_.calls.back(), "enable p/a 1");
}

// The selection outlives a search that hides it, and moves to the first
// listed feature once its own feature stops counting.
TEST_F(ModsPageFake, TheSelectionStaysThroughASearchAndMovesWhenItsFeatureGoes) {
  fake_.features = {fake_mods::feature("p", "z", "Zed", 0, "B"), fake_mods::feature("p", "a", "Alpha", 0, "A"),
                    fake_mods::feature("cap", "capture", "Capture", 1, "A")};
  fake_.features[2].gated = 1;  // counts only while on
  TestModel m = build();
  mods_selected_feature = 2;
  std::strcpy(m->mods_search, "no such thing");
  std::string text = frames(m.get());
  EXPECT_TRUE(has(text, "No matching features.")) << text;
  EXPECT_EQ(mods_selected_feature, 2);
  EXPECT_TRUE(has(text, "Capture")) << text;  // still in the detail pane
  m->mods_search[0] = '\0';
  press(m.get(), "##mod_feature_list", "##enabled", {"A", "cap", "capture"});  // switched off: gone
  EXPECT_EQ(fake_.calls.back(), "enable cap/capture 0");
  text = frames(m.get());
  EXPECT_EQ(mods_selected_feature, 1) << "Alpha, first in group order";
  EXPECT_FALSE(has(text, "Capture")) << text;
}

TEST_F(ModsPageFake, ARefusedValueLeavesItsSentenceAndTheStoredValueShowsAgain) {
  fake_.features = {fake_mods::feature("p", "f", "Feature", 1)};
  fake_.features[0].option_count = 3;
  ModOptionInfo scale = fake_mods::option("scale", "Scale", 2, "3");
  scale.max = 10;
  scale.step = 3;
  ModOptionInfo name = fake_mods::option("name", "Name", 3, "Ann");
  ModOptionInfo locked = fake_mods::option("lock", "Locked", 0, "true");
  locked.locked = 1;
  fake_.options = {scale, name, locked};
  TestModel m = build();
  frames(m.get());
  const char* detail = "##mod_feature_detail";

  // Typed as 8, stored as 6 (the step grid from 0).
  press(m.get(), detail, "", {"scale", "##integer"});
  ImGui::GetIO().AddInputCharactersUTF8("8");
  frames(m.get(), 2);
  press(m.get(), "##alone", "Disable all");  // a click elsewhere ends the edit
  ASSERT_FALSE(fake_.calls.empty());
  EXPECT_EQ(fake_.calls[0], "option p/f/scale=6");

  // A text option sends nothing while typing, once on leaving the field;
  // the provider refuses it and the stored value shows again.
  fake_.features[0].enabled = 1;
  fake_.calls.clear();
  fake_.refuse = "option p/f/name";
  fake_.refusal = "Name must be ASCII";
  press(m.get(), detail, "##text", {"name"});
  ImGui::GetIO().AddInputCharactersUTF8("Z");
  frames(m.get(), 2);
  EXPECT_TRUE(fake_.calls.empty());
  imgui_press::click_at([&] { frame(m.get()); }, ImVec2(1090, 790));
  frames(m.get(), 2);
  ASSERT_EQ(fake_.calls.size(), 1u);
  EXPECT_EQ(fake_.calls[0], "option p/f/name=AnnZ");
  const std::string text = frames(m.get());
  EXPECT_STREQ(m->status_line, "Name must be ASCII");
  EXPECT_TRUE(has(text, "Name must be ASCII")) << text;

  // A locked option takes no click.
  fake_.calls.clear();
  press(m.get(), detail, "##bool", {"lock"});
  EXPECT_TRUE(fake_.calls.empty());
}

TEST_F(ModsPageFake, WithoutFeatureSlotsOnlyThePackagesViewShows) {
  table_.provider_feature_option_get = nullptr;
  fake_.packages = {fake_mods::removable_package("a.pack", "Alpha", "1.0")};
  TestModel m = build();
  const std::string text = frames(m.get());
  EXPECT_EQ(m->mods_show_packages, 1);
  EXPECT_FALSE(has(text, "Installed packages")) << text;
  EXPECT_TRUE(has(text, "Alpha\n1.0  [disabled]") || has(text, "[disabled]")) << text;
  press(m.get(), "##mod_detail", "Enabled");
  EXPECT_EQ(fake_.calls.back(), "package a.pack 1");
}

}  // namespace

}  // namespace page_mods_test
