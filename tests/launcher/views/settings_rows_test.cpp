// The settings page's pieces in Dear ImGui frames without a display: the
// one- and two-column layout, the control width rule and the table combo,
// the rows that read "disabled" or another caption, the fast-forward and
// hotkey arithmetic, and the shader presets under the shader folder.
#include "launcher/views/settings/settings_sections.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/bindings/bind_bridge.h"
#include "launcher/launcher.h"
#include "launcher/model/dashboard_cards.h"
#include "launcher/model/theme.h"
#include "launcher/model/view_state.h"
#include "launcher/views/controller/controller_views.h"
#include "launcher/views/common/pages.h"
#include "launcher/views/common/widgets.h"
#include "tests/launcher/imgui_frames.h"
#include "tests/launcher/imgui_press.h"
#include "tests/launcher/model_fixture.h"

namespace settings_rows_test {

namespace fs = std::filesystem;

namespace {

// A model as the desktop host builds it, and frames of a window `width`
// units wide drawn by a callback.
class SettingsFrames : public LauncherFolderTest {
 protected:
  void SetUp() override {
    LauncherFolderTest::SetUp();
    context_ = headless_imgui_context(1600, 1200);
    hux_theme_default(&theme_);
    hux_view_set_theme(&theme_);
  }
  void TearDown() override {
    hux_view_shader_set_folder(nullptr);
    hux_view_set_theme(nullptr);
    ImGui::DestroyContext(context_);
    LauncherFolderTest::TearDown();
  }
  template <typename Draw>
  void frame(float width, Draw draw) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(width, 1200));
    ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
    draw();
    ImGui::End();
    ImGui::EndFrame();
  }
  // The content width the page sees in a window `width` wide.
  static float content_of(float width) { return width - 2 * ImGui::GetStyle().WindowPadding.x; }
  float two_column_least() {
    const float gap = theme_.metrics[kThemeSpacing];
    return 2 * (ImGui::CalcTextSize(kSettingsWidestLabel).x + kOptionControlMin + 3 * gap) + gap;
  }
  // A child window of the page drawn in the last frame, by its id.
  static ImGuiWindow* child(const char* id) {
    const std::string part = std::string("/") + id + "_";
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
      if (std::string(w->Name).find(part) != std::string::npos && w->LastFrameActive == ImGui::GetFrameCount())
        return w;
    return nullptr;
  }
  void draw_page(LauncherModel* m, float width, int frames = 3) {
    for (int i = 0; i < frames; ++i) frame(width, [&] { hux_page_settings(m, &theme_); });
  }

  ImGuiContext* context_ = nullptr;
  LauncherTheme theme_{};
};

TEST_F(SettingsFrames, OneColumnOnePixelShortOfTwoAndAFixedLeftColumnWithoutDisplayOptions) {
  TestModel m = build();
  m->profile = hux_profile_by_id("snes");
  frame(800, [] {});  // a frame to measure in
  const float least = two_column_least();
  // One unit short: one column, every child as wide as the page and growing.
  const float narrow = least - 1 + 2 * ImGui::GetStyle().WindowPadding.x;
  draw_page(m.get(), narrow);
  ASSERT_NE(child("set_l"), nullptr);
  ASSERT_NE(child("set_r"), nullptr);
  EXPECT_FALSE(hux_settings_two_columns);
  EXPECT_FLOAT_EQ(child("set_l")->Size.x, content_of(narrow));
  EXPECT_FLOAT_EQ(child("set_r")->Size.x, content_of(narrow));
  EXPECT_GT(child("set_r")->Pos.y, child("set_l")->Pos.y + child("set_l")->Size.y);  // stacked

  // Exactly wide enough: two columns side by side.
  m->shader_offered = m->vsync_offered = m->run_ahead_offered = m->frame_blend_offered = 0;
  m->renderer_offered = m->rewind_offered = 0;
  ASSERT_FALSE(hux_view_has_display_options(m.get()));
  const float wide = least + 2 * ImGui::GetStyle().WindowPadding.x;
  draw_page(m.get(), wide);
  EXPECT_TRUE(hux_settings_two_columns);
  const ImGuiWindow* left = child("set_l");
  const ImGuiWindow* right = child("set_r");
  ASSERT_TRUE(left && right);
  EXPECT_FLOAT_EQ(left->Pos.y, right->Pos.y);
  EXPECT_GT(right->Pos.x, left->Pos.x + left->Size.x);
  // None of the left column's growing options: it stays 240 high.
  EXPECT_FLOAT_EQ(left->Size.y, kSettingsFixedColumnHeight);
}

TEST_F(SettingsFrames, AProfileWithoutAnAudioCardDrawsItsFurtherCardsInTheNormalFlow) {
  TestModel m = build();
  m->solar_sensor_offered = 1;
  static const char* const kIds[] = {"video", "solar", "hotkeys", nullptr};
  PlatformProfile profile = *hux_profile_by_id("snes");
  profile.dashboard_columns[kTabSettings] = kIds;
  m->profile = &profile;
  draw_page(m.get(), 1100);
  EXPECT_NE(child("set_l"), nullptr);
  EXPECT_EQ(child("set_r"), nullptr);
  EXPECT_EQ(child("set_r_solar"), nullptr);

  // With the audio card, SOLAR SENSOR goes under it in its own child.
  static const char* const kWithAudio[] = {"video", "audio", "solar", "hotkeys", nullptr};
  profile.dashboard_columns[kTabSettings] = kWithAudio;
  draw_page(m.get(), 1100);
  const ImGuiWindow* audio = child("set_r");
  const ImGuiWindow* solar = child("set_r_solar");
  ASSERT_TRUE(audio && solar);
  EXPECT_FLOAT_EQ(solar->Pos.x, audio->Pos.x);
  EXPECT_FLOAT_EQ(solar->Pos.y, audio->Pos.y + audio->Size.y + theme_.metrics[kThemeSpacing]);

  // A card whose visible test fails is not drawn and leaves no gap.
  m->solar_sensor_offered = 0;
  draw_page(m.get(), 1100);
  EXPECT_EQ(child("set_r_solar"), nullptr);
}

TEST_F(SettingsFrames, ControlWidthAndTableCombo) {
  const float gap = theme_.metrics[kThemeSpacing];
  frame(400, [&] {
    const float pad = ImGui::GetStyle().FramePadding.x;
    const float avail = ImGui::GetContentRegionAvail().x;
    // Room enough: what the content needs (at least 150).
    EXPECT_FLOAT_EQ(hux_view_control_width("Zoom", &theme_, 10, false), kOptionControlMin);
    EXPECT_FLOAT_EQ(hux_view_control_width("Zoom", &theme_, 200, true), 2 * pad + 200 + ImGui::GetFrameHeight());
    // Too little room: the room, but never below 150.
    const float room = avail - ImGui::CalcTextSize("Zoom").x - gap;
    EXPECT_FLOAT_EQ(hux_view_control_width("Zoom", &theme_, room, false), room);
    const std::string wide(60, 'W');
    EXPECT_FLOAT_EQ(hux_view_control_width(wide.c_str(), &theme_, 10, false), kOptionControlMin);
    // A label wider than the row: the control one gap after it.
    const float start = ImGui::GetCursorPosX();
    const float x = hux_view_option_label(wide.c_str(), &theme_, kOptionControlMin);
    EXPECT_FLOAT_EQ(x, start + ImGui::CalcTextSize(wide.c_str()).x + gap);
    ImGui::NewLine();
    // A current value outside the table: empty preview, the value returned.
    EXPECT_EQ(hux_view_table_combo("Run-ahead", &theme_, "##ra", kRunAheadDepths, 5, 9), 9);
    EXPECT_EQ(hux_view_table_combo("Run-ahead", &theme_, "##ra2", kRunAheadDepths, 5, 2), 2);
  });
}

TEST_F(SettingsFrames, RunAheadRowHandsItsValueOnEveryFrameWithoutChangingIt) {
  TestModel m = build();
  m->run_ahead_offered = 1;
  for (int v : {0, 3}) {
    m->settings.run_ahead = v;
    frame(600, [&] { hux_view_run_ahead_row(m.get(), &theme_); });
    EXPECT_EQ(m->settings.run_ahead, v);
  }
}

// Rows that hand their value over on every frame change nothing while the
// player does nothing: not a scale the table does not list (7 from
// config.ini), not a run-ahead depth, not the rewind rows' stored values.
TEST_F(SettingsFrames, DrawingEverySectionChangesNoSetting) {
  TestModel m = build();
  m->profile = hux_profile_by_id("snes");
  m->rewind_offered = m->scanlines_offered = m->antialiasing_offered = m->fmv_filter_offered = 1;
  m->audio_option_offered = m->msu1_offered = m->solar_sensor_offered = 1;
  m->settings.window_scale = 7;
  m->settings.run_ahead = 3;
  m->settings.rewind_enabled = 0;
  m->settings.rewind_depth = 150;
  m->settings.scanlines = 1;
  static const char* const kIds[] = {"video", "audio", "solar", "hotkeys", nullptr};
  PlatformProfile profile = *m->profile;
  profile.dashboard_columns[kTabSettings] = kIds;
  m->profile = &profile;
  const LauncherSettings before = m->settings;
  for (float width : {1100.0f, 500.0f}) draw_page(m.get(), width);
  EXPECT_EQ(std::memcmp(&before, &m->settings, sizeof before), 0);
  EXPECT_EQ(m->settings.window_scale, 7);
}

TEST_F(SettingsFrames, FastForwardSpeedsAndHotkeyColumns) {
  TestModel m = build();
  m->ff_speed_scale = 10;
  m->ff_speed_min = 10;
  m->ff_speed_max = 50;
  m->settings.fast_forward = 30;
  EXPECT_EQ(hux_view_fast_forward_value(m.get(), 7.3f), 50);  // typed above the top: the top
  EXPECT_EQ(hux_view_fast_forward_value(m.get(), 0.2f), 10);
  EXPECT_EQ(hux_view_fast_forward_value(m.get(), 2.45f), 25);  // a half goes up
  EXPECT_EQ(hux_view_fast_forward_value(m.get(), NAN), 30);

  EXPECT_EQ(hux_view_hotkey_columns(200), 1);
  EXPECT_EQ(hux_view_hotkey_columns(560), 2);
  EXPECT_EQ(hux_view_hotkey_columns(1200), 3);
  EXPECT_EQ(hux_view_hotkey_columns(5000), 3);

  m->profile = hux_profile_by_id("snes");
  m->solar_sensor_offered = 0;
  m->ingame_launcher = 0;
  EXPECT_EQ(hux_view_hotkey_set(m.get()), 0xC7FFu);
  m->solar_sensor_offered = 1;
  m->ingame_launcher = 1;
  EXPECT_EQ(hux_view_hotkey_set(m.get()), 0xC7FFu | 0x3800u | 0x10000u);
  m->profile = nullptr;
  m->solar_sensor_offered = m->ingame_launcher = 0;
  EXPECT_EQ(hux_view_hotkey_set(m.get()), 0x7FFu);
}

// The controller page's shortcut table carries the fast-forward speeds
// above it: a preset pressed there is the speed the game gets.
TEST_F(SettingsFrames, TheControllerShortcutTableHasTheFastForwardSpeeds) {
  TestModel m = build();
  static const char* const names[] = {"Fast-forward", "Rewind"};
  m->shortcut_names = names;
  m->shortcut_count = 2;
  m->ff_speed_scale = 10;
  m->ff_speed_min = 10;
  m->ff_speed_max = 50;
  m->settings.fast_forward = 20;
  auto draw = [&] { frame(1100, [&] { hux_view_assist_shortcuts(m.get(), &theme_); }); };
  draw();
  imgui_press::click_in(draw, "page", "4x");
  EXPECT_EQ(m->settings.fast_forward, 40);
}

// The sentence above the cards, checked again at most every two seconds,
// belongs to one file: the same name in another folder is looked at anew.
TEST_F(SettingsFrames, TheSaveNoteFollowsTheFileItNames) {
  TestModel m = build();
  m->is_snes_profile = 1;
  for (const char* dir : {"locked", "open"}) {
    fs::create_directories(path(dir));
    write_text(path(dir) + "/config.ini", "[Graphics]\n");
  }
  ASSERT_EQ(chmod(path("locked/config.ini").c_str(), 0444), 0);
  testing::internal::CaptureStderr();
  hux_bind_load_all(m.get(), "config.ini", "keybinds.ini");
  testing::internal::GetCapturedStderr();
  fs::current_path(path("locked"));
  EXPECT_NE(std::string(hux_view_settings_save_note(m.get(), 10.0)).find("(the file is read-only)"),
            std::string::npos);
  fs::current_path(path("open"));
  EXPECT_STREQ(hux_view_settings_save_note(m.get(), 10.5), "");
  fs::current_path(path("locked"));
  EXPECT_STRNE(hux_view_settings_save_note(m.get(), 10.6), "");
  // Another console keeps no config.ini: no sentence.
  m->is_snes_profile = 0;
  EXPECT_STREQ(hux_view_settings_save_note(m.get(), 10.7), "");
  fs::current_path(path(""));
}

// The AUDIO section's "Output device" row: drawn only with the host's
// device list; its combo offers "(system default)" and every named device,
// and the entry clicked is the setting the host takes back.
TEST_F(SettingsFrames, TheOutputDeviceRowOffersTheHostsDevicesAndTakesThePick) {
  TestModel m = build();
  const auto text = [&] {
    return logged_window(path("audio.log"), ImVec2(600, 900), [&] { hux_view_audio(m.get(), &theme_); });
  };
  const auto draw = [&] { text(); };
  const auto has = [](const std::string& t, const char* part) { return t.find(part) != std::string::npos; };
  EXPECT_FALSE(has(text(), "Output device")) << "no list, no row";
  static const char* const kDevices[] = {"Built-in Audio Analog Stereo", "", "USB Headset"};
  m->audio_choice_count = 3;
  EXPECT_FALSE(has(text(), "Output device")) << "a count without a list is none";

  m->audio_choices = kDevices;
  std::string shown = text();
  EXPECT_TRUE(has(shown, "Output device")) << shown;
  EXPECT_TRUE(has(shown, "(system default)")) << "the preview while none is chosen\n" << shown;
  EXPECT_FALSE(has(shown, "USB Headset")) << "the list is closed\n" << shown;

  // Open, the list; then the headset.
  imgui_press::click_in(draw, "##alone", "##audiodev");
  shown = text();
  EXPECT_TRUE(has(shown, "Built-in Audio Analog Stereo")) << shown;
  EXPECT_TRUE(has(shown, "USB Headset")) << shown;
  imgui_press::click_in(draw, "##Combo_00", "###dev2");
  EXPECT_STREQ(m->settings.audio_device, "USB Headset");
  shown = text();
  EXPECT_TRUE(has(shown, "USB Headset")) << "the preview names the pick\n" << shown;

  // Back to the system default.
  imgui_press::click_in(draw, "##alone", "##audiodev");
  imgui_press::click_in(draw, "##Combo_00", "(system default)");
  EXPECT_STREQ(m->settings.audio_device, "");
}

// ---- Shader presets

TEST(ShaderPresetNames, PresetsHiddenPathsAndShownNames) {
  for (const char* p : {"a.glsl", "b.GLSLP", "dir/c.Glsl"}) EXPECT_TRUE(hux_view_shader_is_preset(p)) << p;
  for (const char* p : {"a.txt", "glsl", "a.glsl.bak", "", static_cast<const char*>(nullptr)}) EXPECT_FALSE(hux_view_shader_is_preset(p));
  for (const char* p : {"_old/a.glsl", ".git/a.glsl", "crt/_wip/a.glsl", "crt/.a.glsl"})
    EXPECT_TRUE(hux_view_shader_hidden(p)) << p;
  for (const char* p : {"crt/a_b.glsl", "a.glsl", "crt.old/a.glsl"}) EXPECT_FALSE(hux_view_shader_hidden(p)) << p;
  const struct {
    const char* relative;
    const char* shown;
  } cases[] = {{"crt/crt-royale.glslp", "Crt Crt Royale"},
               {"Retro/scan-lines.glsl", "Retro Scan Lines"},
               {"warm_tint.glsl", "Warm Tint"},
               {"v1.2/x.glsl", "V1.2 X"}};
  for (const auto& c : cases) EXPECT_EQ(hux_view_shader_display_name(c.relative), c.shown) << c.relative;
}

TEST_F(SettingsFrames, ScanListsVisiblePresetsSortedAndStoresThemUnderAssetsShaders) {
  // The folder beside the executable is the build's: point the row at one here.
  const std::string root = path("assets/shaders");
  hux_view_shader_set_folder(root.c_str());
  for (const char* dir : {"crt", "_drafts", ".cache", "Retro"}) fs::create_directories(root + "/" + dir);
  for (const char* file : {"crt/crt-royale.glslp", "_drafts/a.glsl", ".cache/b.glsl", "Retro/scan-lines.glsl",
                           "notes.txt", "amber.glsl"})
    write_text(root + "/" + file, "x\n");
  hux_view_shader_scan();
  std::vector<std::string> names;
  for (const HuxShaderPreset& p : hux_view_shader_presets()) names.push_back(p.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Amber", "Crt Crt Royale", "Retro Scan Lines"}));

  TestModel m = build();
  m->console_name = "SUPER NINTENDO";
  const HuxShaderPreset& royale = hux_view_shader_presets()[1];
  // Whatever the working folder is.
  fs::create_directories(path("elsewhere"));
  fs::current_path(path("elsewhere"));
  EXPECT_EQ(hux_view_shader_stored_text(m.get(), royale), "assets/shaders/crt/crt-royale.glslp");
  // ...and the stored text names the preset from there too.
  EXPECT_EQ(hux_view_shader_preview("assets/shaders/crt/crt-royale.glslp"), "Crt Crt Royale");
  // Another console: the path from the working folder.
  m->console_name = "OTHER";
  EXPECT_EQ(hux_view_shader_stored_text(m.get(), royale), "../assets/shaders/crt/crt-royale.glslp");
  fs::current_path(path(""));

  // Other spellings of the same file name the preset; anything else is "Custom".
  for (const std::string& stored : {std::string("assets/shaders/crt/crt-royale.glslp"),
                                    std::string("./assets/shaders/crt/../crt/crt-royale.glslp"),
                                    root + "/crt/crt-royale.glslp"})
    EXPECT_EQ(hux_view_shader_preview(stored.c_str()), "Crt Crt Royale") << stored;
  write_text(path("mine.glsl"), "x\n");
  EXPECT_EQ(hux_view_shader_preview("mine.glsl"), "Custom");
  EXPECT_EQ(hux_view_shader_preview("missing.glsl"), "Custom");
  EXPECT_EQ(hux_view_shader_preview(""), "None");
  EXPECT_FALSE(hux_view_shader_matches(royale, ""));
  EXPECT_FALSE(hux_view_shader_matches(royale, nullptr));

  // No shader folder: no presets, and a stored path still reads "Custom".
  fs::remove_all(root);
  hux_view_shader_scan();
  EXPECT_TRUE(hux_view_shader_presets().empty());
  EXPECT_EQ(hux_view_shader_preview("assets/shaders/crt/crt-royale.glslp"), "Custom");
}

}  // namespace

}  // namespace settings_rows_test
