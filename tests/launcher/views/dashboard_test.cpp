// The home page and its sections as the player meets them, in Dear ImGui
// frames without a display: what the game card says for each kind of ROM
// and whether PLAY follows, a patch taken from the card being what PLAY
// hands out, the sections each console's profile brings, the password and
// battery save rows, and the rules of the cover gallery's artwork folder.
// Buttons are pressed the way keyboard navigation presses them.
#include "launcher/views/home/dashboard.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <unistd.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <string>
#include <vector>

#include "base/checksums.h"
#include "launcher/consoles/password_save.h"
#include "launcher/content/content_selection.h"
#include "launcher/content/rom_patch.h"
#include "launcher/jobs/settings_ops.h"
#include "launcher/model/dashboard_cards.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/theme.h"
#include "launcher/model/view_state.h"
#include "launcher/views/frame/main_window.h"
#include "launcher/views/common/pages.h"
#include "launcher/views/common/widgets.h"
#include "launcher/window/picker_browser.h"
#include "tests/launcher/dialog_double.h"
#include "tests/launcher/imgui_frames.h"
#include "tests/launcher/imgui_press.h"
#include "tests/launcher/model_fixture.h"
#include "tests/support/env_scope.h"

namespace dashboard_test {

namespace {

namespace fs = std::filesystem;

using dialog_double::answer;
using dialog_double::starts;
using dialog_double::titles;
using imgui_press::Scope;
using imgui_press::click_at;
using imgui_press::click_in;
using imgui_press::locate;
using imgui_press::window_shown;

// A ROM of 64 KiB with a pattern.
std::string rom_bytes() {
  std::string rom(65536, '\0');
  for (size_t i = 0; i < rom.size(); ++i) rom[i] = char(i * 7);
  return rom;
}
std::string patched_bytes() { return msu1_patched(rom_bytes()); }

class DashboardFrames : public LauncherFolderTest {
 protected:
  void SetUp() override {
    LauncherFolderTest::SetUp();
    context_ = headless_imgui_context(1100, 880);
    hux_theme_default(&theme_);
    dialog_double::install();
    native_picker_failed = false;
    password_editing = false;
    write_text(path("game.sfc"), rom_bytes());
  }
  void TearDown() override {
    dialog_double::remove();
    hux_picker_finish(nullptr);
    native_picker_failed = false;
    password_editing = false;
    hux_view_free_gallery();
    ImGui::DestroyContext(context_);
    LauncherFolderTest::TearDown();
  }

  // A few frames of the main window (header, page, footer, popups) at a
  // logical width; the text the last one drew, as Dear ImGui's log has it.
  // The log runs into a file: the main window ends it when it ends.
  std::string frames(LauncherModel* m, float width = 1100, int count = 3) {
    ImGui::GetIO().DisplaySize = ImVec2(width, 880);
    const std::string log = path("frame.log");
    for (int i = 0; i < count; ++i) {
      fs::remove(log);
      ImGui::NewFrame();
      ImGui::LogToFile(-1, log.c_str());
      hux_view_main_window(m, &theme_, width);
      ImGui::LogFinish();
      ImGui::Render();
    }
    return read_text(log);
  }
  // One frame of a window "##alone" of 700 x 600 with what `draw` adds; the
  // text it drew.
  template <typename Draw>
  std::string draw_alone(Draw draw) {
    const std::string log = path("frame.log");
    fs::remove(log);
    ImGui::GetIO().DisplaySize = ImVec2(700, 600);
    ImGui::NewFrame();
    ImGui::LogToFile(-1, log.c_str());
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(700, 600));
    ImGui::Begin("##alone", nullptr, ImGuiWindowFlags_NoDecoration);
    draw();
    ImGui::End();
    ImGui::Render();
    return read_text(log);
  }
  // Clicks a button (or a checkbox) with the mouse, as a player does: a
  // disabled one takes no click. `label` is its id inside the window
  // `window` (a top-level window's name, or a child's own id such as
  // "game"), under `scopes` pushed ids.
  void press(LauncherModel* m, const char* window, const char* label, std::vector<Scope> scopes = {}) {
    const float width = ImGui::GetIO().DisplaySize.x;
    click_in([&] { frames(m, width, 1); }, window, label, scopes);
    frames(m, width, 2);
  }

  ImGuiContext* context_ = nullptr;
  LauncherTheme theme_{};
};

bool has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// The game's check of a ROM, refusing every file.
int refuse_rom(void*, const char*, const uint8_t*, size_t, char* why, size_t why_size, char*, size_t, uint32_t*) {
  std::snprintf(why, why_size, "the header is not a SNES one");
  return 0;
}

// ---- The game card's verdicts

TEST_F(DashboardFrames, EveryKindOfRomShowsItsVerdictAndPlayFollows) {
  const std::string rom = rom_bytes();
  uint8_t sha256[32];
  sha256_digest(rom.data(), rom.size(), sha256);
  const std::string other_sha1 = sha1_hex_of("another dump"), this_sha1 = sha1_hex_of(rom);
  const LauncherCatalogRow rows[] = {{"Fablewick (Rev 1)", nullptr, other_sha1.c_str(), nullptr, 1, nullptr},
                                     {"Fablewick (Proto)", nullptr, this_sha1.c_str(), nullptr, 0, nullptr}};
  struct Case {
    const char* name;
    const char* rom;  // null: none chosen
    bool expects;     // the host names the dump it needs
    bool catalog;
    bool refused;     // the game's own check refuses the file
    const char* status;
    const char* message;  // part of the message under it; null: no message
    bool plays;
  };
  const Case cases[] = {
      {"verified", "game.sfc", true, false, false, "ROM verified", nullptr, true},
      {"unverified", "game.sfc", false, false, false, "ROM not verified", nullptr, true},
      {"wrong", "game.sfc", false, true, false, "Wrong ROM", "This is Fablewick (Proto). Fablewick needs", false},
      {"missing file", "gone.sfc", false, false, false, "ROM unreadable", "could not be opened", false},
      {"empty file", "empty.sfc", false, false, false, "ROM unreadable", "empty", false},
      {"zip", "game.zip", false, false, false, "Archive, not a ROM", "archive, not a ROM", false},
      {"none", nullptr, false, false, false, "No ROM loaded", nullptr, false},
      // Its own heading, not the "not verified" of a ROM the game plays.
      {"refused", "game.sfc", false, false, true, "Cannot play this file", "The game cannot play", false},
  };
  write_text(path("empty.sfc"), "");
  write_text(path("game.zip"), std::string("PK\x03\x04", 4) + std::string(60, '\0'));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    config_.expected_sha256 = c.expects ? sha256 : nullptr;
    config_.expected_sha256_count = c.expects ? 1 : 0;
    config_.catalog = c.catalog ? rows : nullptr;
    config_.catalog_count = c.catalog ? 2 : 0;
    config_.rom_check_fn = c.refused ? refuse_rom : nullptr;
    TestModel m = build(c.rom ? path(c.rom).c_str() : nullptr);
    const std::string text = frames(m.get());
    EXPECT_TRUE(has(text, c.status)) << text;
    EXPECT_EQ(has(text, "not verified"), std::strcmp(c.status, "ROM not verified") == 0) << text;
    EXPECT_EQ(has(text, "Copy details"), c.message != nullptr) << text;
    EXPECT_TRUE(!c.message || has(text, c.message)) << text;
    EXPECT_TRUE(!c.rom || has(text, c.rom)) << text;
    EXPECT_TRUE(has(text, "Browse For ROM")) << text;
    // Red exactly when PLAY will not start the chosen file.
    EXPECT_EQ(hux_model_content_unplayable(m.get()), c.rom && !c.plays);
    press(m.get(), "footer", "##play");
    EXPECT_EQ(m->launch_result, c.plays ? kLaunchPlay : kLaunchRunning);
  }
}

TEST_F(DashboardFrames, CopyDetailsPutsTheChecksumsOnTheClipboard) {
  const LauncherCatalogRow row = {"Fablewick (Rev 1)", nullptr, "00112233445566778899aabbccddeeff00112233", nullptr, 1,
                                  nullptr};
  config_.catalog = &row;
  config_.catalog_count = 1;
  TestModel m = build(path("game.sfc").c_str());
  frames(m.get());
  EXPECT_FALSE(has(frames(m.get()), "Copied"));
  press(m.get(), "game", "###copy_details");
  EXPECT_TRUE(has(frames(m.get()), "Copied")) << "the button says it copied";
  const std::string clip = ImGui::GetClipboardText();
  EXPECT_TRUE(has(clip, "Fablewick: ROM not recognized\n")) << clip;
  EXPECT_TRUE(has(clip, ("SHA-1: " + sha1_hex_of(rom_bytes())).c_str())) << clip;
  EXPECT_TRUE(has(clip, "Required: ")) << clip;
}

TEST_F(DashboardFrames, TheGameFileButtonOpensThePickerAndItsChoiceIsTheContent) {
  TestModel m = build();
  write_text(path("other.sfc"), rom_bytes());
  answer = path("other.sfc");
  frames(m.get());
  press(m.get(), "game", "Browse For ROM", {"game_file"});
  ASSERT_EQ(titles.size(), 1u);
  EXPECT_EQ(titles[0], "Select ROM");
  EXPECT_STREQ(m->content_path, path("other.sfc").c_str());
  // A cancelled picker changes nothing.
  answer.clear();
  press(m.get(), "game", "Browse For ROM", {"game_file"});
  EXPECT_STREQ(m->content_path, path("other.sfc").c_str());
}

// Without a desktop picker Browse For ROM opens the built-in browser
// itself: the card offers no second button, says nothing of the failure and
// keeps its layout.
TEST_F(DashboardFrames, WithoutADesktopPickerBrowseForRomOpensTheBuiltInBrowser) {
  dialog_double::remove();
  EnvScope env;
  fs::create_directories(path("empty_bin"));
  env.set("PATH", path("empty_bin").c_str());
  TestModel m = build(path("game.sfc").c_str());
  frames(m.get());
  const ImVec2 before = locate([&] { frames(m.get(), 1100, 1); }, "game", "Browse For ROM", {"game_file"});
  press(m.get(), "game", "Browse For ROM", {"game_file"});
  ASSERT_TRUE(hux_picker_browser()->open);
  EXPECT_STREQ(hux_picker_browser()->title, "Select ROM");
  hux_picker_finish(nullptr);
  const std::string text = frames(m.get());
  EXPECT_FALSE(has(text, "(built-in)")) << text;
  EXPECT_FALSE(has(text, "could not run")) << text;
  const ImVec2 after = locate([&] { frames(m.get(), 1100, 1); }, "game", "Browse For ROM", {"game_file"});
  EXPECT_EQ(before.x, after.x);
  EXPECT_EQ(before.y, after.y);
  press(m.get(), "game", "Browse For ROM", {"game_file"});
  ASSERT_TRUE(hux_picker_browser()->open);
  hux_picker_finish(path("game.sfc").c_str());
  EXPECT_STREQ(m->content_path, path("game.sfc").c_str());
}

// ---- A patch taken from the card is what PLAY starts

TEST_F(DashboardFrames, TheMsu1PatchFromTheCardIsTheRomPlayHandsOut) {
  const std::string rom = rom_bytes();
  const std::string patched = patched_bytes();
  Msu1Offer offer;
  offer_msu1(&config_, rom, path("msu1.ips"), &offer);
  TestModel m = build(path("game.sfc").c_str());
  std::string text = frames(m.get());
  ASSERT_TRUE(has(text, "MSU-1 patch available")) << text;
  press(m.get(), "msu1_patch_block", "Patch ROM");
  text = frames(m.get());
  EXPECT_FALSE(has(text, "MSU-1 patch available")) << text;
  EXPECT_TRUE(has(text, "ROM verified")) << text;
  EXPECT_TRUE(has(text, "game.msu1.sfc")) << text;
  press(m.get(), "footer", "##play");
  ASSERT_EQ(m->launch_result, kLaunchPlay);
  EXPECT_STREQ(hux_model_launch_path(m.get()), path("game.msu1.sfc").c_str());
  EXPECT_EQ(read_text(hux_model_launch_path(m.get())), patched);
  EXPECT_EQ(read_text(path("game.sfc")), rom);  // the original is never modified
}

TEST_F(DashboardFrames, SkippingTheMsu1PatchPlaysTheRomAsItIs) {
  Msu1Offer offer;
  offer_msu1(&config_, rom_bytes(), path("msu1.ips"), &offer);
  TestModel m = build(path("game.sfc").c_str());
  frames(m.get());
  press(m.get(), "msu1_patch_block", "Skip (Play Unpatched)");
  EXPECT_FALSE(has(frames(m.get()), "MSU-1 patch available"));
  press(m.get(), "footer", "##play");
  EXPECT_EQ(m->launch_result, kLaunchPlay);
  EXPECT_STREQ(hux_model_launch_path(m.get()), path("game.sfc").c_str());
  EXPECT_FALSE(fs::exists(path("game.msu1.sfc")));
}

// The ROM PATCH section (the Mods page shows it): the chosen patch is
// applied at PLAY and the launch path is the patched copy.
TEST_F(DashboardFrames, ThePlayersRomPatchIsWhatTheGameRuns) {
  write_text(path("fix.ips"), kMsu1Ips);
  const std::string rom = rom_bytes();
  uint8_t sha256[32];
  sha256_digest(rom.data(), rom.size(), sha256);
  config_.expected_sha256 = sha256;
  config_.expected_sha256_count = 1;
  config_.rom_patch_offered = 1;
  const std::string cache = path("patched");
  fs::create_directories(cache);
  config_.rom_patch_cache_dir = cache.c_str();
  TestModel m = build(path("game.sfc").c_str());
  auto section = [&] { return draw_alone([&] { hux_view_rom_patch(m.get(), &theme_); }); };
  auto press_in_section = [&](const char* label) { click_in(section, "##rom_patch", label); };
  std::string text = section();
  EXPECT_TRUE(has(text, "No patch selected")) << text;
  press_in_section("Clear");  // disabled without a patch: nothing happens
  press_in_section("Enable ROM patch");
  EXPECT_EQ(m->settings.rom_patch_enabled, 0);
  EXPECT_TRUE(has(section(), "Select a patch file first.")) << section();

  answer = path("fix.ips");
  press_in_section("Browse...");
  ASSERT_EQ(titles.back(), "Select ROM patch");
  EXPECT_STREQ(m->settings.rom_patch_path, path("fix.ips").c_str());
  if (!m->settings.rom_patch_enabled) press_in_section("Enable ROM patch");
  ASSERT_EQ(m->settings.rom_patch_enabled, 1);
  ASSERT_TRUE(hux_model_prepare_patched_rom(m.get())) << m->rom_patch_status;
  EXPECT_EQ(read_text(hux_model_launch_path(m.get())), patched_bytes());
  EXPECT_EQ(std::string(hux_model_launch_path(m.get())).rfind(cache, 0), 0u);
  text = section();
  EXPECT_TRUE(has(text, m->rom_patch_status)) << text;

  press_in_section("Clear");
  EXPECT_STREQ(m->settings.rom_patch_path, "");
}

// ---- Where each picker starts

// Each picker opens where its answer is likely to be, with a name only when
// that name is the answer: the ROM picker on the chosen ROM, Import in the
// save's folder with no name, the patch picker on the patch chosen before or
// in the ROM's folder. The built-in browser starts alike, and a path typed
// into its file field replaces the name there (the whole field is selected).
TEST_F(DashboardFrames, EachPickerStartsWhereItsAnswerIsLikelyToBe) {
  fs::create_directories(path("saves"));
  const std::string save = path("saves/game.srm");
  config_.battery_save_path = save.c_str();
  config_.rom_patch_offered = 1;
  write_text(path("fix.ips"), kMsu1Ips);
  TestModel m = build(path("game.sfc").c_str());
  frames(m.get());
  auto patch_section = [&] { return draw_alone([&] { hux_view_rom_patch(m.get(), &theme_); }); };
  press(m.get(), "game", "Browse For ROM", {"game_file"});
  press(m.get(), "game", "Import", {"battery"});
  patch_section();
  click_in(patch_section, "##rom_patch", "Browse...");
  answer = path("fix.ips");
  click_in(patch_section, "##rom_patch", "Browse...");
  click_in(patch_section, "##rom_patch", "Browse...");
  const std::vector<std::string> want = {path("game.sfc"), path("saves") + "/", dir_ + "/", dir_ + "/",
                                         path("fix.ips")};
  EXPECT_EQ(starts, want);

  // The built-in browser: Import in the save's folder with an empty name.
  dialog_double::remove();
  native_picker_failed = true;
  frames(m.get());
  press(m.get(), "game", "Import", {"battery"});
  ASSERT_TRUE(hux_picker_browser()->open);
  EXPECT_EQ(hux_picker_folder_path(), path("saves"));
  EXPECT_STREQ(hux_picker_browser()->name, "");
  hux_picker_finish(nullptr);
  press(m.get(), "game", "Browse For ROM", {"game_file"});
  ASSERT_TRUE(hux_picker_browser()->open);
  EXPECT_EQ(hux_picker_folder_path(), dir_);
  EXPECT_STREQ(hux_picker_browser()->name, "game.sfc");
  // The field took the keyboard with its text selected: typing replaces it.
  frames(m.get(), 1100, 2);
  ImGui::GetIO().AddInputCharactersUTF8("other.sfc");
  frames(m.get(), 1100, 2);
  EXPECT_STREQ(hux_picker_browser()->name, "other.sfc");
}

// ---- Password and battery save rows

TEST_F(DashboardFrames, BatteryImportAndClearKeepTheBackup) {
  const std::string save = path("game.srm");
  config_.battery_save_path = save.c_str();
  TestModel m = build(path("game.sfc").c_str());
  std::string text = frames(m.get());
  EXPECT_TRUE(has(text, "no save yet")) << text;
  press(m.get(), "game", "Clear", {"battery"});  // disabled without a save
  EXPECT_FALSE(fs::exists(save + ".launcher.bak"));

  write_text(save, "old progress");
  write_text(path("from elsewhere.sav"), "imported progress");
  answer = path("from elsewhere.sav");
  EXPECT_TRUE(has(frames(m.get()), "game.srm"));
  press(m.get(), "game", "Import", {"battery"});
  EXPECT_EQ(titles.back(), "Import SRAM save");
  EXPECT_EQ(read_text(save), "imported progress");
  EXPECT_EQ(read_text(save + ".launcher.bak"), "old progress");

  press(m.get(), "game", "Clear", {"battery"});
  EXPECT_EQ(read_text(save), "") << "cleared: empty, so the game starts with empty battery RAM";
  EXPECT_EQ(read_text(save + ".launcher.bak"), "imported progress");
  EXPECT_TRUE(has(frames(m.get()), "no save yet"));
}

// The game's check of a ROM whose cartridge keeps 8 KiB of battery RAM, in
// the save its context names.
int battery_rom(void* ctx, const char*, const uint8_t*, size_t, char*, size_t, char* save, size_t save_size,
                uint32_t* bytes) {
  std::snprintf(save, save_size, "%s", static_cast<const char*>(ctx));
  if (bytes) *bytes = 8192;
  return 1;
}

TEST_F(DashboardFrames, ARefusedImportSaysWhyUnderTheSaveRow) {
  const std::string save = path("game.srm");
  config_.rom_check_fn = battery_rom;
  config_.rom_check_ctx = const_cast<char*>(save.c_str());
  write_text(save, std::string(8192, 'o'));
  write_text(path("big.srm"), std::string(300000, 'x'));
  answer = path("big.srm");
  TestModel m = build(path("game.sfc").c_str());
  std::string text = frames(m.get());
  EXPECT_TRUE(has(text, "game.srm")) << text;
  press(m.get(), "game", "Import", {"battery"});
  text = frames(m.get());
  EXPECT_TRUE(has(text, "Not imported: big.srm is 300000 bytes")) << text;
  EXPECT_TRUE(read_text(save) == std::string(8192, 'o'));
  EXPECT_FALSE(fs::exists(save + ".launcher.bak"));

  write_text(path("right.srm"), std::string(8192, 'n'));
  answer = path("right.srm");
  press(m.get(), "game", "Import", {"battery"});
  text = frames(m.get());
  EXPECT_FALSE(has(text, "Not imported")) << text;
  EXPECT_TRUE(read_text(save) == std::string(8192, 'n'));
  EXPECT_TRUE(read_text(save + ".launcher.bak") == std::string(8192, 'o'));
}

TEST_F(DashboardFrames, PasswordEditCancelKeepsItAndSaveStoresIt) {
  const std::string save = path("game.srm");
  config_.battery_save_path = save.c_str();
  config_.password_save_path = save.c_str();
  TestModel m = build(path("game.sfc").c_str());
  std::string text = frames(m.get());
  EXPECT_TRUE(has(text, "Password")) << text;
  EXPECT_TRUE(has(text, "(Not set)")) << text;

  press(m.get(), "game", "Edit", {"password"});
  ASSERT_TRUE(password_editing);
  std::snprintf(password_edit_buffer, sizeof password_edit_buffer, "1234 5678-8765");
  press(m.get(), "game", "Cancel", {"password"});
  EXPECT_FALSE(password_editing);
  EXPECT_STREQ(m->password_text, "");
  EXPECT_FALSE(fs::exists(save));

  press(m.get(), "game", "Edit", {"password"});
  std::snprintf(password_edit_buffer, sizeof password_edit_buffer, "1234 5678-8765");
  press(m.get(), "game", "Save", {"password"});
  EXPECT_FALSE(password_editing);
  EXPECT_STREQ(m->password_text, "1234-5678-8765");
  EXPECT_TRUE(has(frames(m.get()), "1234-5678-8765"));
}

TEST_F(DashboardFrames, ALongSaveNameIsCutAtACharacterWithAnEllipsis) {
  const char* name = "\xC3\xA9t\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E long name of a save.srm";
  char out[132];
  ImGui::NewFrame();
  const float full = ImGui::CalcTextSize(name).x;
  EXPECT_STREQ(hux_view_text_prefix_ellipsis(name, full, out, sizeof out), name);
  EXPECT_STREQ(hux_view_text_prefix_ellipsis(name, 1, out, sizeof out), "\xE2\x80\xA6");
  for (float width = 8; width < full; width += 1) {
    hux_view_text_prefix_ellipsis(name, width, out, sizeof out);
    const size_t n = std::strlen(out);
    ASSERT_GE(n, 3u);
    ASSERT_EQ(std::string(out + n - 3), "\xE2\x80\xA6");
    const std::string prefix(out, n - 3);
    EXPECT_EQ(std::string(name).rfind(prefix, 0), 0u);
    // The cut never splits a sequence: the next byte of the name starts one.
    EXPECT_NE(static_cast<unsigned char>(name[prefix.size()]) & 0xC0, 0x80) << width;
    EXPECT_LE(ImGui::CalcTextSize(out).x, std::max(width, ImGui::CalcTextSize("\xE2\x80\xA6").x));
  }
  // The buffer bounds it too, still between sequences.
  char small[8];
  hux_view_text_prefix_ellipsis(name, 10000, small, sizeof small);
  EXPECT_STREQ(small, "\xC3\xA9t\xE2\x80\xA6");
  ImGui::EndFrame();
}

// ---- Layout and the sections each profile brings

TEST_F(DashboardFrames, TwoColumnsFrom820AndATallSaveCardFromThreePlayers) {
  TestModel snes = build(path("game.sfc").c_str());
  frames(snes.get(), 819);
  EXPECT_FALSE(window_shown("dash_l"));
  frames(snes.get(), 820);
  EXPECT_TRUE(window_shown("dash_l"));
  EXPECT_TRUE(window_shown("dash_r"));  // the controller card
  EXPECT_FALSE(window_shown("dash_ctrl"));

  hux_config_apply_platform("psx", &config_);
  config_.max_players = 2;
  TestModel two = build();
  const std::string text = frames(two.get(), 1100);
  EXPECT_TRUE(window_shown("dash_l"));
  EXPECT_FALSE(window_shown("dash_ctrl"));
  EXPECT_TRUE(has(text, "Memory Card 1") && has(text, "Memory Card 2")) << text;
  config_.max_players = 4;
  settings_.multitap = 1;
  TestModel four = build();
  frames(four.get(), 1100);
  EXPECT_TRUE(window_shown("dash_ctrl"));
  EXPECT_FALSE(save_card_tall);  // set only while the save card draws
}

// The rows a console's profile brings: a cartridge with a battery save, a
// disc console with its verdict, checklist and memory cards.
TEST_F(DashboardFrames, SectionsAppearPerProfile) {
  const std::string save = path("game.srm");
  config_.battery_save_path = save.c_str();
  TestModel snes = build(path("game.sfc").c_str());
  std::string text = frames(snes.get());
  for (const char* part : {"ROM not verified", "File", "Browse For ROM", "Save", "no save yet", "Import"})
    EXPECT_TRUE(has(text, part)) << part << "\n" << text;
  for (const char* part : {"Password", "Disc", "Memory Card", "SBI File", "required"})
    EXPECT_FALSE(has(text, part)) << part << "\n" << text;

  hux_config_apply_platform("psx", &config_);
  config_.battery_save_path = nullptr;
  TestModel psx = build();
  text = frames(psx.get());
  for (const char* part : {"No disc selected", "Serial", "ISO header", "SBI File", "Browse For Disc", "Memory Card 1",
                           "Memory Card 2", "Enabled", "? / 15", "New"})
    EXPECT_TRUE(has(text, part)) << part << "\n" << text;
  EXPECT_FALSE(has(text, "no save yet")) << text;
  // A card read by the host's hook shows its used blocks.
  psx->memcard_read[0] = 1;
  psx->memcard_mask[0] = 0x3F;
  EXPECT_TRUE(has(frames(psx.get()), "6 / 15"));
}

// The settings page's "system" card, drawn on its own.
TEST_F(DashboardFrames, TheSystemSectionOfTheDiscAndGbaConsoles) {
  hux_config_apply_platform("psx", &config_);
  TestModel psx = build();
  LauncherModel* m = psx.get();
  auto card = [&] { return draw_alone([&] { hux_card_system(m, &theme_); }); };
  std::string text = card();
  EXPECT_TRUE(has(text, "BIOS OpenBIOS")) << text;
  EXPECT_FALSE(has(text, "Clear")) << text;
  std::snprintf(m->settings.bios_path, sizeof m->settings.bios_path, "%s", path("scph.bin").c_str());
  text = card();
  EXPECT_TRUE(has(text, "scph.bin")) << text;
  EXPECT_FALSE(has(text, "Clear")) << text;
  click_in(card, "system", "Use OpenBIOS");
  EXPECT_STREQ(m->settings.bios_path, "");

  hux_config_apply_platform("gba", &config_);
  TestModel gba = build(path("game.sfc").c_str());
  m = gba.get();
  text = card();
  EXPECT_TRUE(has(text, "Retail GBA BIOS required")) << text;
  EXPECT_FALSE(has(text, "Use OpenBIOS")) << text;
  answer = path("gba_bios.bin");
  write_text(answer, std::string(16384, '\x01'));
  click_in(card, "system", "Browse");
  EXPECT_EQ(titles.back(), "Select Game Boy Advance BIOS (gba_bios.bin)");
  EXPECT_STREQ(m->settings.bios_path, path("gba_bios.bin").c_str());
  EXPECT_TRUE(has(card(), "Clear"));
  click_in(card, "system", "Clear");
  EXPECT_STREQ(m->settings.bios_path, "");
}

TEST_F(DashboardFrames, AWindowTooShortForACoverShowsNone) {
  TestModel m = build(path("game.sfc").c_str());
  frames(m.get());
  ImGui::NewFrame();
  const float pad = 2 * ImGui::GetStyle().WindowPadding.y;
  EXPECT_EQ(hux_view_game_cover_height(m.get(), 2000, 400), 368);
  EXPECT_EQ(hux_view_game_cover_height(m.get(), 198 + pad + 200, 400), 200);
  EXPECT_EQ(hux_view_game_cover_height(m.get(), 198 + pad + 96, 400), 96);
  EXPECT_EQ(hux_view_game_cover_height(m.get(), 198 + pad + 95, 400), 0);
  m->has_battery_save = 1;  // a battery save row takes 96 of it
  EXPECT_EQ(hux_view_game_cover_height(m.get(), 198 + pad + 200, 400), 104);
  ImGui::EndFrame();
}

// ---- Disc list and BIOS popups

TEST_F(DashboardFrames, FindOtherDiscsOnlyOnceADiscIsThere) {
  hux_config_apply_platform("psx", &config_);
  std::string expected[3];
  LauncherDiscRow rows[3];
  for (int i = 0; i < 3; ++i) {
    expected[i] = path("moved/Game (Disc " + std::to_string(i + 1) + ").cue");
    rows[i] = {i + 1, nullptr, expected[i].c_str()};
  }
  config_.disc_set = rows;
  config_.disc_set_count = 3;
  for (const char* name : {"Game (Disc 1).cue", "Game (Disc 2).cue"}) write_text(path(name), "cue");
  TestModel m = build();
  auto list = [&] {
    return draw_alone([&] { hux_view_disc_list(m.get(), &theme_, nullptr, 0, nullptr, "All three discs are needed."); });
  };
  std::string text = list();
  EXPECT_TRUE(has(text, "0 of 3 located")) << text;
  EXPECT_TRUE(has(text, "Game (Disc 2).cue")) << text;  // the name to look for

  answer = path("Game (Disc 1).cue");
  click_in(list, "##setup_discs", "Browse", {0});  // disc 0's own id scope is its index
  ASSERT_EQ(titles.size(), 1u);
  EXPECT_EQ(titles.back(), "Select Disc 1 (.cue/.bin/.car/.chd)");
  EXPECT_TRUE(has(list(), "1 of 3 located"));
  const ImVec2 find = locate(list, "##alone", "Find other discs");
  click_at(list, find);
  EXPECT_STREQ(m->job_status, "Located 1 more disc image(s).");
  EXPECT_TRUE(has(list(), "2 of 3 located"));

  // With none located it is disabled.
  m->job_status[0] = '\0';
  for (auto& p : m->disc_paths) p[0] = '\0';
  EXPECT_TRUE(has(list(), "0 of 3 located"));
  click_at(list, find);
  EXPECT_STREQ(m->job_status, "");
}

TEST_F(DashboardFrames, TheBiosSwitchPopupClosesTheFrameAfterItsFlag) {
  hux_config_apply_platform("psx", &config_);
  TestModel m = build();
  std::snprintf(m->pending_bios_path, sizeof m->pending_bios_path, "%s", path("retail.bin").c_str());
  m->bios_switch_popup = 1;
  std::string text = frames(m.get());
  EXPECT_TRUE(window_shown("Switch BIOS?"));
  EXPECT_TRUE(has(text, "This retail BIOS is not compiled into the current build yet.")) << text;
  EXPECT_TRUE(has(text, "retail.bin")) << text;
  press(m.get(), "Switch BIOS?", "Cancel");
  EXPECT_EQ(m->bios_switch_popup, 0);
  frames(m.get());
  EXPECT_FALSE(window_shown("Switch BIOS?"));
}

// ---- Artwork folder of the cover gallery

TEST(CoverArtwork, VersionLikeNamesOnly) {
  for (const std::string& ok : std::vector<std::string>{"SLUS-01234", "a", "v1.2_3", std::string(64, 'x')})
    EXPECT_TRUE(hux_view_version_like(ok)) << ok;
  for (const std::string& bad : std::vector<std::string>{"", ".hidden", "..", "a/b", "..\\x", "S LUS", "caf\xC3\xA9", std::string(65, 'x')})
    EXPECT_FALSE(hux_view_version_like(bad)) << bad;
}

TEST(CoverArtwork, FrontBackDiscThenOthersEachInNameOrder) {
  std::vector<std::string> names = {"cover_back.png", "Front.JPG", "disc.tga", "alt.png", "b_front.png"};
  std::sort(names.begin(), names.end(), hux_path_less_by_art_kind);
  EXPECT_EQ(names, (std::vector<std::string>{"Front.JPG", "b_front.png", "cover_back.png", "disc.tga", "alt.png"}));
  EXPECT_EQ(hux_view_art_kind("/art/FRONT-back.png"), 0);
  EXPECT_EQ(hux_view_art_kind("/front/disc.png"), 2);  // the file name decides, not the folder
}

class ArtworkScan : public ScratchFolderTest {};

TEST_F(ArtworkScan, PicturesOnlyNoLinksNoGiantsAndNothingOutsideTheFolder) {
  const std::string art = path("artwork"), dir = art + "/SLUS-01234";
  fs::create_directories(dir + "/sub.png");
  for (const char* name : {"cover_back.png", "Front.JPG", "disc.tga", "alt.jpeg", "notes.txt", "noext"})
    write_text(dir + "/" + name, "x");
  fs::create_symlink(dir + "/alt.jpeg", dir + "/link_front.png");
  {
    std::ofstream giant(dir + "/giant_front.png", std::ios::binary);
    giant.seekp(std::streamoff(kGalleryMaxFileBytes));
    giant.put('x');  // one byte over the limit, sparse
  }
  write_text(path("secret_front.png"), "x");
  const std::vector<std::string> found = hux_view_scan_artwork(art, "SLUS-01234");
  std::vector<std::string> names;
  for (const std::string& p : found) names.push_back(fs::path(p).filename().string());
  EXPECT_EQ(names, (std::vector<std::string>{"Front.JPG", "cover_back.png", "disc.tga", "alt.jpeg"}));
  EXPECT_TRUE(fs::path(found[0]).is_absolute());
  EXPECT_TRUE(hux_view_scan_artwork(art, "..").empty());
  EXPECT_TRUE(hux_view_scan_artwork(art, "../artwork/SLUS-01234").empty());
  EXPECT_TRUE(hux_view_scan_artwork(art, "SLUS-99999").empty());  // no such folder
}

}  // namespace

}  // namespace dashboard_test
