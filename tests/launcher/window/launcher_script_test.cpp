// The automation script: the parser, each command's effect on the model and
// the SDL events it pushes, waiting, modal frames, and under a display a
// whole launcher run that writes its screenshots.
#include "launcher/window/launcher_script.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "launcher/launcher.h"
#include "launcher/launcher_front_end.h"
#include "launcher/model/launcher_model.h"
#include "launcher/window/launcher_window.h"
#include "launcher/model/platform_profile.h"
#include "launcher/model/theme.h"
#include "launcher/views/frame/frame_loop.h"
#include "launcher/model/view_state.h"
#include "mods/mod_launcher_provider.h"
#include "tests/support/keep_loaded.h"
#include "tests/support/scratch_folder.h"

namespace launcher_script_test {

namespace {

// Builds n commands "wait:0;wait:1;…", each ended by ";", so the parser sees n non-empty commands;
// with n = 70 this overruns the 64-command cap.
std::string many_commands(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "wait:" + std::to_string(i) + ";";
  return s;
}

// Each case parses afresh and checks the count, the active flag, every kept command and the one
// log line. The cases show that empty and blank segments are dropped, leading spaces are trimmed
// but trailing ones are kept ("shot:a b.png "), and "=" is not special.
TEST(LauncherScriptParse, Table) {
  const std::string seventy = many_commands(70);
  const std::string long_text = "text:" + std::string(3000, 'x');
  struct Case {
    const char* text;
    std::vector<std::string> commands;
  } cases[] = {
      {nullptr, {}},
      {"", {}},
      {";;  ; ", {}},
      {"view:settings", {"view:settings"}},
      {"  view:settings;; shot:a b.png ;quit", {"view:settings", "shot:a b.png ", "quit"}},
      {"text:a=b", {"text:a=b"}},
  };
  // Every parse replaces the previous script, which is why each case's count matches only its own
  // list.
  for (const Case& c : cases) {
    ::testing::internal::CaptureStderr();
    hux_script_parse_text(c.text);
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(hux_script_command_count(), int(c.commands.size())) << (c.text ? c.text : "(null)");
    // The script is active only when at least one command was kept, so null, empty and all-blank
    // text leave it inactive.
    EXPECT_EQ(hux_script_active(), !c.commands.empty());
    for (size_t i = 0; i < c.commands.size(); ++i) EXPECT_EQ(hux_script_command(int(i)), c.commands[i]);
    // The count line is logged only for a non-empty script; an empty one logs nothing.
    EXPECT_EQ(log, c.commands.empty() ? "" : "[dbg] script: " + std::to_string(c.commands.size()) + " commands\n");
  }
  ::testing::internal::CaptureStderr();
  hux_script_parse_text(seventy.c_str());  // the first 64 are kept
  ::testing::internal::GetCapturedStderr();
  // 70 commands in, kScriptMaxCommands (64) kept, so "wait:63" is the last one.
  EXPECT_EQ(hux_script_command_count(), kScriptMaxCommands);
  EXPECT_STREQ(hux_script_command(63), "wait:63");
  // An index past the kept count reads as null, not as an empty string.
  EXPECT_EQ(hux_script_command(64), nullptr);
  ::testing::internal::CaptureStderr();
  hux_script_parse_text(long_text.c_str());  // 2,047 characters of the variable
  ::testing::internal::GetCapturedStderr();
  // The 3,005-character command is cut to kScriptTextSize - 1 characters, which leaves room for
  // the terminator; comparing against the constant keeps the test right if the size changes.
  EXPECT_EQ(std::string(hux_script_command(0)).size(), kScriptTextSize - 1);
}

// The function returns how many bytes of the text fit in max without splitting a UTF-8 sequence.
// For example, 30 'a' plus a 2-byte é gives 32 bytes, and cutting at 31 would split é, so the
// piece is 30. 27 'a' plus a 4-byte sequence ends exactly at 31, so all 31 bytes fit. Bytes that
// are all continuation bytes have no start to back up to, so the cut stays at max.
TEST(LauncherScriptParse, TextPiecesKeepCharactersWhole) {
  struct Case {
    std::string text;
    size_t max;
    size_t piece;
  } cases[] = {
      {"", 31, 0},
      {"abc", 31, 3},
      {std::string(40, 'a'), 31, 31},
      {std::string(30, 'a') + "\xC3\xA9", 31, 30},             // é would straddle the cut
      {std::string(29, 'a') + "\xE2\x82\xAC" + "b", 31, 29},  // so would €
      {std::string(27, 'a') + "\xF0\x9F\x98\x80" + "b", 31, 31},
      {std::string(40, '\x80'), 31, 31},  // not UTF-8: cut anyway
  };
  for (const Case& c : cases) EXPECT_EQ(hux_script_text_piece(c.text.data(), c.text.size(), c.max), c.piece);
}

// Commands run against a model; SDL's event queue only (no display).
class LauncherScript : public ::testing::Test {
 protected:
  // Only SDL's event subsystem starts, with no video, so "shot:" has no window to read. Flushing
  // the queue leaves only the events that commands push.
  void SetUp() override {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
    model_ = std::make_unique<LauncherModel>();
    hux_model_init(model_.get(), nullptr, nullptr, nullptr);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  }
  void TearDown() override {
    // The script lives outside any object (no handle is passed), so parsing null clears it and the
    // next test starts with no script.
    hux_script_parse_text(nullptr);
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
  }
  void parse(const std::string& text) {
    ::testing::internal::CaptureStderr();
    hux_script_parse_text(text.c_str());
    ::testing::internal::GetCapturedStderr();
  }
  // One frame: the step's answer; its log in log_.
  bool step(bool modal = false) {
    ::testing::internal::CaptureStderr();
    // A modal frame gets no model, so the step function must hold back commands that need one;
    // both kinds of frame are given a null window.
    const bool done = modal ? hux_script_step_modal(nullptr) : hux_script_step(nullptr, model_.get());
    log_ = ::testing::internal::GetCapturedStderr();
    return done;
  }
  // Drains the whole queue, so each call returns only what was pushed since the last one.
  std::vector<SDL_Event> events() {
    std::vector<SDL_Event> out;
    SDL_Event e;
    while (SDL_PollEvent(&e)) out.push_back(e);
    return out;
  }
  std::unique_ptr<LauncherModel> model_;
  std::string log_;
};

// One command runs per step and is checked after its step. "player:" clamps to 0..7 (99 gives 7,
// -4 gives 0), and a "mod-select:" value that is not a number reads as 0.
TEST_F(LauncherScript, CommandsChangeTheModel) {
  struct Case {
    const char* command;
    bool (*check)(const LauncherModel&);
  } cases[] = {
      {"view:settings", [](const LauncherModel& m) { return m.page == kPageSettings; }},
      {"view:nowhere", [](const LauncherModel& m) { return m.page == kPageSettings; }},  // nothing changes
      {"view:credits", [](const LauncherModel& m) { return m.page == kPageCredits; }},
      {"view:netplay_mode", [](const LauncherModel& m) { return m.page == kPageNetplayMode; }},
      {"player:3", [](const LauncherModel& m) { return m.selected_seat == 3; }},
      {"player:99", [](const LauncherModel& m) { return m.selected_seat == 7; }},
      {"player:-4", [](const LauncherModel& m) { return m.selected_seat == 0; }},
      {"capbtn:2", [](const LauncherModel& m) { return m.capturing && m.capture_action == 2 && !m.capture_pad; }},
      {"cappad:5", [](const LauncherModel& m) { return m.capturing && m.capture_action == 5 && m.capture_pad; }},
      {"caphk:4", [](const LauncherModel& m) { return m.capture_hotkey && m.hotkey_index == 4 && !m.capturing; }},
      {"mod-select:6", [](const LauncherModel&) { return mods_selected_feature == 6; }},
      {"mod-select:x", [](const LauncherModel&) { return mods_selected_feature == 0; }},  // not a number: 0
  };
  std::string script;
  // All the commands go into one script, in order, so state carries over: "view:nowhere" is
  // checked against the settings page that the step before it left.
  for (const Case& c : cases) script += std::string(c.command) + ";";
  parse(script);
  for (const Case& c : cases) {
    EXPECT_FALSE(step()) << c.command;
    EXPECT_TRUE(c.check(*model_)) << c.command;
  }
  model_->lobby_list_requested = 1;
  // Besides changing the page, "view:netplay" clears a pending lobby-list request.
  parse("view:netplay");
  step();
  EXPECT_EQ(model_->page, kPageNetplay);
  EXPECT_EQ(model_->lobby_list_requested, 0);
}

TEST_F(LauncherScript, EndsWithQuitOrAfterTheLastCommand) {
  // "wait:2" holds for three frames (its own plus two), so "bogus" runs on the fourth step and
  // only logs; "quit" ends on the fifth, and "view:settings" after it never runs.
  parse("wait:2;bogus;quit;view:settings");
  EXPECT_FALSE(step());  // wait:2
  EXPECT_FALSE(step());
  EXPECT_FALSE(step());
  EXPECT_FALSE(step());  // bogus
  EXPECT_EQ(log_, "[dbg] unknown command: bogus\n");
  EXPECT_TRUE(step());  // quit
  EXPECT_EQ(model_->launch_result, kLaunchQuit);
  EXPECT_EQ(model_->page, kPageDashboard);  // nothing after quit ran

  // The launcher is reset to running so the next script is not treated as already decided.
  model_->launch_result = kLaunchRunning;
  parse("player:1");
  EXPECT_FALSE(step());
  // A script that ends without "quit" quits on the step after its last command.
  EXPECT_TRUE(step());  // after the last command: quit
  EXPECT_EQ(model_->launch_result, kLaunchQuit);
  EXPECT_FALSE(step());  // a decided launcher runs nothing

  hux_script_parse_text(nullptr);
  model_->launch_result = kLaunchRunning;
  // With no script loaded, the step never reports an end and leaves launch_result alone.
  EXPECT_FALSE(step());  // no script: nothing ever ends
  EXPECT_EQ(model_->launch_result, kLaunchRunning);
}

TEST_F(LauncherScript, WaitReadyHoldsWhileAJobOrAToolchainCheckRuns) {
  // The same hold-and-release check runs once for each busy flag, reached through a pointer to
  // member.
  for (uint8_t LauncherModel::*busy : {&LauncherModel::job_running, &LauncherModel::toolchain_check_pending}) {
    parse("wait-ready;player:2");
    model_->selected_seat = 0;
    model_.get()->*busy = 1;
    // While the flag is set, "wait-ready" holds every frame and "player:2" does not run.
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(step());
    EXPECT_EQ(model_->selected_seat, 0);
    model_.get()->*busy = 0;
    // Once the flag clears, "wait-ready" takes one frame to pass and "player:2" runs on the frame
    // after.
    EXPECT_FALSE(step());  // wait-ready passes
    EXPECT_FALSE(step());
    EXPECT_EQ(model_->selected_seat, 2);
  }
}

TEST_F(LauncherScript, ModalFramesRunOnlyWhatNeedsNoModel) {
  parse("view:settings;shot:x.png;quit");
  // In a modal frame, "view:" is held back without being consumed and without a log, so the next
  // normal frame still runs it.
  EXPECT_FALSE(step(true));  // view: waits for a model
  EXPECT_EQ(log_, "");
  EXPECT_FALSE(step());      // a normal frame runs it
  EXPECT_EQ(model_->page, kPageSettings);
  EXPECT_FALSE(step(true));  // shot: runs (and fails without a window)
  // "shot:" needs no model, so it runs in a modal frame; with no window it logs a failure instead
  // of stopping the script.
  EXPECT_EQ(log_, "[dbg] shot FAILED -> x.png\n");
  EXPECT_TRUE(step(true));   // quit
}

TEST_F(LauncherScript, EventsForPadsKeysTextAndClicks) {
  // 29 + 3 + 1 = 33 bytes, which is too long for one 31-byte piece, and the € would straddle the
  // cut at 31.
  const std::string text = std::string(29, 'a') + "\xE2\x82\xAC" + "b";  // 33 bytes, € at the first cut
  // There are thirteen commands, one per step below. Events pushed: a button down and up (2); axis
  // 2 (1); escape down and up (2); Return down and up (2); a click at 12.5,30 as motion, down and
  // up (3); the text in two pieces (2); shift+tab down and up (2). That is 14 in all. Button 40,
  // axis 6, value 40,000, the unknown key and the clicks at 1e30 and nan push nothing.
  parse("padbutton:3;padbutton:40;padaxis:2,-32768;padaxis:6,0;padaxis:1,40000;key:escape;key:Return;"
        "key:NoSuchKey;click:1e30,5;click:nan,5;click:12.5,30;text:" + text + ";key:shift+tab");
  std::vector<SDL_Event> all;
  for (int i = 0; i < 13; ++i) {
    step();
    for (const SDL_Event& e : events()) all.push_back(e);
    // Index 7 is the eighth command, "key:NoSuchKey", which only logs.
    if (i == 7) {
      EXPECT_EQ(log_, "[dbg] unknown key: NoSuchKey\n");
    }
  }
  ASSERT_EQ(all.size(), 14u);
  EXPECT_EQ(all[0].type, SDL_CONTROLLERBUTTONDOWN);
  EXPECT_EQ(all[0].cbutton.which, SDL_JoystickID(kScriptPadId));
  EXPECT_EQ(all[0].cbutton.button, 3);
  EXPECT_EQ(all[1].type, SDL_CONTROLLERBUTTONUP);
  EXPECT_EQ(all[2].type, SDL_CONTROLLERAXISMOTION);  // button 40, axis 6 and 40,000 pushed nothing
  EXPECT_EQ(all[2].caxis.axis, 2);
  EXPECT_EQ(all[2].caxis.value, -32768);
  EXPECT_EQ(all[3].type, SDL_KEYDOWN);
  EXPECT_EQ(all[3].key.keysym.sym, SDLK_ESCAPE);
  EXPECT_EQ(all[4].type, SDL_KEYUP);
  // all[5] is Return's key-down and all[6] its key-up.
  EXPECT_EQ(all[5].key.keysym.sym, SDLK_RETURN);
  EXPECT_EQ(all[7].type, SDL_MOUSEMOTION);
  // The click's 12.5 is turned into the whole pixel 12.
  EXPECT_EQ(all[7].motion.x, 12);
  EXPECT_EQ(all[8].type, SDL_MOUSEBUTTONDOWN);
  EXPECT_EQ(all[8].button.button, SDL_BUTTON_LEFT);
  EXPECT_EQ(all[8].button.clicks, 1);
  EXPECT_EQ(all[8].button.y, 30);
  EXPECT_EQ(all[9].type, SDL_MOUSEBUTTONUP);
  ASSERT_EQ(all[10].type, SDL_TEXTINPUT);
  // The pieces follow hux_script_text_piece: the cut backs up before the € and leaves 29 bytes;
  // the € and "b" come next.
  EXPECT_EQ(std::string(all[10].text.text), std::string(29, 'a'));
  EXPECT_EQ(std::string(all[11].text.text), "\xE2\x82\xAC" "b");
  // Shift held for the press only: the key-up leaves nothing held.
  EXPECT_EQ(all[12].key.keysym.sym, SDLK_TAB);
  EXPECT_EQ(all[12].key.keysym.mod, KMOD_LSHIFT);
  EXPECT_EQ(all[13].type, SDL_KEYUP);
  EXPECT_EQ(all[13].key.keysym.mod, KMOD_NONE);
}

// The text is 56 + 200 = 256 bytes. At most 255 are typed, but that cut would end inside an é, so
// 254 arrive. Each event holds at most 31 bytes, since SDL's text event keeps room for its
// terminator.
TEST_F(LauncherScript, LongTextIsCutToWholeCharacters) {
  std::string text;
  for (int i = 0; i < 100; ++i) text += "\xC3\xA9";  // 200 bytes of é
  text = std::string(56, 'a') + text;                 // byte 255 falls inside an é
  parse("text:" + text);
  step();
  std::string typed;
  for (const SDL_Event& e : events()) {
    ASSERT_EQ(e.type, SDL_TEXTINPUT);
    EXPECT_LE(std::string(e.text.text).size(), 31u);
    typed += e.text.text;
  }
  EXPECT_EQ(typed, text.substr(0, 254));
}

// A provider that answers one feature.
int feature_get(void*, int index, ModFeatureInfo* out) {
  // Only index 1 is answered, with package "pkg" and feature "feat"; every other index reports no
  // feature.
  if (index != 1) return 0;
  std::snprintf(out->package_id, sizeof out->package_id, "pkg");
  std::snprintf(out->feature_id, sizeof out->feature_id, "feat");
  return 1;
}

// The six commands: a valid import after selecting feature 1, an id 96 characters long, an
// argument with no colon, then a selection of 5 (a feature the provider does not answer) and
// another import. None of them stops the script; the seventh step is the end-of-script quit.
TEST_F(LauncherScript, ResourceImportNeedsAFeatureAndAShortId) {
  ModLauncherProvider provider{};
  provider.provider_feature_get = feature_get;
  model_->mods = &provider;
  const std::string long_id(96, 'r');
  parse("mod-select:1;resource-import:music:/data/track.pcm;resource-import:" + long_id +
        ":/x;resource-import:no-colon;mod-select:5;resource-import:music:/y");
  for (int i = 0; i < 6; ++i) EXPECT_FALSE(step());  // none of them stops the script
  EXPECT_TRUE(step());
}

// ---- A whole launcher run under a display -------------------------------------------------

// The real window, with the GL stack it loads kept loaded for the leak check.
bool open_pinned(LauncherWindow* window, const char* title, int width, int height) {
  // The snapshot is taken before opening, so only what the window's open loaded is kept loaded.
  const auto before = loaded_objects();
  const bool ok = platform_open(window, title, width, height);
  keep_loaded_since(before);
  return ok;
}

TEST(LauncherScriptGui, RunWritesTheScreenshots) {
  ScratchFolder dir;
  // Seven commands. The hidden window and forced usable bounds let the run work under a headless
  // display.
  setenv("ZEP_SCRIPT", "shot:home.png; view:settings;wait:1;shot:settings.png;size:640x480;wait:1;shot:small.png", 1);
  setenv("ZEP_TEST_HIDDEN", "1", 1);
  setenv("ZEP_FORCE_USABLE_BOUNDS", "1280x1024", 1);
  // Static, because the front end is held by pointer until it is reset below.
  static const LauncherFrontEnd kFrontEnd = {open_pinned, hux_platform_set_icon, hux_platform_close,
                                             hux_platform_set_quit_on_close, backend_run};
  hux_set_front_end(&kFrontEnd);
  LauncherConfig config{};
  hux_config_apply_platform("snes", &config);
  LauncherSettings settings{};
  ::testing::internal::CaptureStderr();
  const int result = run_window("Script", &settings, &config, ".", nullptr, nullptr, 0);
  const std::string log = ::testing::internal::GetCapturedStderr();
  // Front end and environment are restored before any assertion, so a failure cannot leave them
  // set for later tests.
  hux_set_front_end(nullptr);
  unsetenv("ZEP_SCRIPT");
  unsetenv("ZEP_TEST_HIDDEN");
  unsetenv("ZEP_FORCE_USABLE_BOUNDS");

  EXPECT_EQ(result, kRunWindowQuit);  // the script's end closes the launcher
  EXPECT_NE(log.find("[dbg] script: 7 commands"), std::string::npos) << log;
  EXPECT_NE(log.find("[hux] no flag sheet at assets/img/flags.png; flags fall back to the emoji provider"),
            std::string::npos);
  struct Shot {
    const char* path;
    int w, h;
  } shots[] = {{"home.png", 1100, 880}, {"settings.png", 1100, 880}, {"small.png", 640, 480}};
  std::vector<std::vector<uint8_t>> images;
  for (const Shot& s : shots) {
    EXPECT_NE(log.find("[dbg] shot -> " + std::string(s.path) + " (" + std::to_string(s.w) + "x" +
                       std::to_string(s.h) + ")"),
              std::string::npos)
        << log;
    int w = 0, h = 0, n = 0;
    // Asking for 3 channels gives RGB whatever the file stores, so pixel offsets are width × 3 per
    // row.
    stbi_uc* px = stbi_load(s.path, &w, &h, &n, 3);
    ASSERT_NE(px, nullptr) << s.path;
    EXPECT_EQ(w, s.w);
    EXPECT_EQ(h, s.h);
    images.emplace_back(px, px + size_t(w) * h * 3);
    stbi_image_free(px);
  }
  // The theme's backdrop fills the bottom corner (its gradient comes back to
  // the top colour there); the two pages differ.
  LauncherTheme theme;
  hux_theme_default(&theme);
  const auto& bg = theme.colors[kThemeBgTop];
  // The first pixel of the bottom row: row 879 × 1100 × 3 = 2,900,700.
  const size_t corner = (size_t(880 - 1) * 1100) * 3;
  EXPECT_NEAR(images[0][corner + 0], bg.r * 255, 6);
  EXPECT_NEAR(images[0][corner + 1], bg.g * 255, 6);
  EXPECT_NEAR(images[0][corner + 2], bg.b * 255, 6);
  EXPECT_NE(images[0], images[1]);
}

}  // namespace

}  // namespace launcher_script_test
