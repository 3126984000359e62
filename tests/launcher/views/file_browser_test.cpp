// The built-in browser and the preparation window as the player meets them:
// in Dear ImGui frames without a display, clicked with the mouse, also with
// keys and clicks faster than slow frames (through the launcher's input
// event queue), and in a real window (Xvfb) whose pictures are compared
// with reference images.
#include "launcher/views/common/file_browser.h"
#include "launcher/views/common/imgui_compat.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>
#include <imgui_internal.h>
#include <stb/stb_image_write.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/video/gl_loader.h"
#include "launcher/jobs/prep_job.h"
#include "launcher/model/theme.h"
#include "launcher/views/common/prepare_modal.h"
#include "launcher/window/launcher_script.h"
#include "launcher/window/launcher_window.h"
#include "launcher/window/picker_browser.h"
#include "tests/launcher/imgui_frames.h"
#include "tests/launcher/model_fixture.h"
#include "tests/support/env_scope.h"
#include "tests/support/keep_loaded.h"

namespace file_browser_test {

namespace {

namespace fs = std::filesystem;

std::vector<std::string> g_done;

const char kNonUtf8[] = "caf\xE9.sfc";

// A folder of ROMs whose names a player may really have.
void make_fixture(const std::string& roms) {
  fs::create_directories(roms + "/Saves");
  fs::create_directories(roms + "/Music packs");
  for (const char* name : {"Game One.sfc", "notes.txt", "-rf.sfc", "it's \"quoted\".sfc", "a##b.sfc", "100%.sfc",
                           kNonUtf8})
    write_text(roms + "/" + name, "rom");
}

void open_browser(int kind, const std::string& start) {
  PickerRequest r;
  r.kind = kind;
  r.title = "Select ROM";
  r.patterns = {"*.sfc"};
  r.description = "SNES ROM (.sfc)";
  r.start_path = start;
  r.completion = [](const char* path) { g_done.push_back(path ? path : "(null)"); };
  hux_picker_open_builtin(nullptr, std::move(r));
}

// A progress-aware job half-way through, as the preparation window shows it.
void show_job_at_half(PrepJob* job) {
  job->running = 1;
  job->prepare_fn = [](void*, const char*, ModProgressFn, void*) { return 1; };
  hux_prep_job_progress(job, 0.5f, "Converting music");
  active_prep_job = job;
}

// SDL's events as a player's keyboard and mouse send them.
SDL_Event key_event(Uint32 type, SDL_Scancode code, SDL_Keycode sym, Uint16 mod = KMOD_NONE) {
  SDL_Event e{};
  e.type = type;
  e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.scancode = code;
  e.key.keysym.sym = sym;
  e.key.keysym.mod = mod;
  return e;
}

void press(std::vector<SDL_Event>* out, SDL_Scancode code, SDL_Keycode sym, Uint16 mod = KMOD_NONE) {
  out->push_back(key_event(SDL_KEYDOWN, code, sym, mod));
  out->push_back(key_event(SDL_KEYUP, code, sym, mod));
}

void type_text(std::vector<SDL_Event>* out, const char* text) {
  SDL_Event t{};
  t.type = SDL_TEXTINPUT;
  std::snprintf(t.text.text, sizeof t.text.text, "%s", text);
  out->push_back(t);
}

// A letter key typed: down, its character, up.
void type_letter(std::vector<SDL_Event>* out, char letter) {
  const SDL_Scancode code = SDL_Scancode(SDL_SCANCODE_A + (letter - 'a'));
  out->push_back(key_event(SDL_KEYDOWN, code, SDL_Keycode(letter)));
  const char text[2] = {letter, '\0'};
  type_text(out, text);
  out->push_back(key_event(SDL_KEYUP, code, SDL_Keycode(letter)));
}

// The mouse `which` moves to `at`; clicks there, the second click of a
// double-click with SDL's count 2.
void move_to(std::vector<SDL_Event>* out, ImVec2 at, Uint32 which = 0) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.which = which;
  e.motion.x = int(at.x);
  e.motion.y = int(at.y);
  out->push_back(e);
}

void click_events(std::vector<SDL_Event>* out, ImVec2 at, Uint8 clicks, Uint32 which = 0) {
  SDL_Event e{};
  e.button.which = which;
  e.button.button = SDL_BUTTON_LEFT;
  e.button.clicks = clicks;
  e.button.x = int(at.x);
  e.button.y = int(at.y);
  e.type = SDL_MOUSEBUTTONDOWN;
  e.button.state = SDL_PRESSED;
  out->push_back(e);
  e.type = SDL_MOUSEBUTTONUP;
  e.button.state = SDL_RELEASED;
  out->push_back(e);
}

void double_click_events(std::vector<SDL_Event>* out, ImVec2 at, Uint32 which = 0) {
  move_to(out, at, which);
  click_events(out, at, 1, which);
  click_events(out, at, 2, which);
}

// Takes this frame's events and hands them on as the launcher's frame loop
// does.
void take_events(void) {
  SDL_Event e;
  while (hux_input_next(&e)) {
    hux_pointer_event(&e);
    if (hux_nav_key_event(&e)) hux_input_apply(&e);
  }
}

const ImGuiWindow* window_named(const std::string& part) {
  for (const ImGuiWindow* w : GImGui->Windows)
    if (w->Active && std::string(w->Name).find(part) != std::string::npos) return w;
  return nullptr;
}

// Where the browser's rows and buttons are, from the last frame's windows.
struct BrowserLayout {
  const ImGuiWindow* popup = nullptr;
  const ImGuiWindow* list = nullptr;
  bool found() const { return popup && list; }
  ImVec2 row(int i) const {
    const float step = ImGui::GetFontSize() + ImGui::GetStyle().ItemSpacing.y;
    return ImVec2(list->DC.CursorStartPos.x + 40, list->DC.CursorStartPos.y + step * i + ImGui::GetFontSize() / 2);
  }
  // The bottom row: the main button (180 wide), then "Cancel".
  ImVec2 button(bool cancel) const {
    const ImGuiStyle& s = ImGui::GetStyle();
    const float y = popup->Pos.y + popup->Size.y - s.WindowPadding.y - 17;
    const float x = popup->Pos.x + s.WindowPadding.x + (cancel ? 180 + s.ItemSpacing.x + 55 : 90);
    return ImVec2(x, y);
  }
};

BrowserLayout browser_layout() { return {window_named("##builtin_picker_modal"), window_named("##builtin_picker_entries")}; }

// Dear ImGui frames with no display. Each frame draws the launcher's main window with the
// browser's popup, or the preparation window.
class BrowserFrames : public LauncherFolderTest {
 protected:
  void SetUp() override {
    LauncherFolderTest::SetUp();
    g_done.clear();
    context_ = headless_imgui_context(1200, 900);
    hux_theme_default(&theme_);
    roms_ = path("roms");
    make_fixture(roms_);
  }
  void TearDown() override {
    hux_picker_finish(nullptr);
    g_done.clear();
    hux_input_reset();
    ImGui::DestroyContext(context_);
    LauncherFolderTest::TearDown();
  }
  void frame() {
    if (from_events_) {
      hux_input_frame_begin();
      take_events();
      hux_pointer_apply();
      hux_nav_before_frame();
    }
    ImGui::NewFrame();
    if (from_events_) {
      hux_nav_after_new_frame();
      hux_pointer_after_new_frame();
    }
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1200, 900));
    ImGui::Begin("##launcher", nullptr, ImGuiWindowFlags_NoDecoration);
    hux_view_builtin_picker_popup(nullptr, &theme_);
    ImGui::End();
    ImGui::Render();
  }
  // The browser open on the fixture, after the frames its popup needs to settle.
  BrowserLayout open_and_settle() {
    open_browser(kPickOpen, roms_);
    frame();
    frame();
    return browser_layout();
  }
  void click(ImVec2 at) {
    headless_click([&] { frame(); }, at);
  }
  // From here on, frames take the input layer's events, with the keys as
  // the SDL back end maps them.
  void use_events() {
    from_events_ = true;
    headless_keyboard_nav();
    hux_pointer_reset();
    hux_nav_reset();
    hux_input_reset();
  }
  // Events that all arrive before one frame, then that frame and the frames
  // after it until none waits, each slow (half a second, as on a machine
  // busy with a compile).
  void deliver(const std::vector<SDL_Event>& events) {
    for (const SDL_Event& e : events) hux_input_push(&e);
    ImGui::GetIO().DeltaTime = 0.5f;
    for (int i = 0; i < 100 && (i == 0 || hux_input_carried()); ++i) frame();
    EXPECT_FALSE(hux_input_carried());
    ImGui::GetIO().DeltaTime = 1.0f / 60;
    frame();
  }
  // Two clicks in a row at `at`, a frame apart: a double-click.
  void double_click(ImVec2 at) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = at;
    frame();
    for (int i = 0; i < 2; ++i) {
      io.MouseDown[0] = true;
      frame();
      io.MouseDown[0] = false;
      frame();
    }
  }
  ImGuiContext* context_ = nullptr;
  LauncherTheme theme_{};
  std::string roms_;
  bool from_events_ = false;
};

TEST_F(BrowserFrames, ThePopupListsAndTheMousePicks) {
  BrowserLayout l = open_and_settle();
  ASSERT_TRUE(l.found());
  EXPECT_FLOAT_EQ(l.popup->Size.x, 720);
  EXPECT_FLOAT_EQ(l.popup->Pos.x + 360, 600) << "centred";
  EXPECT_NEAR(l.popup->Pos.y + l.popup->Size.y / 2, 450, 1);
  EXPECT_FLOAT_EQ(l.list->Size.y, 300);
  // Rows: "Music packs", "Saves", then the ROMs in name order.
  ASSERT_EQ(hux_picker_listing(ImGui::GetTime()).size(), 8u);
  frame();
  EXPECT_TRUE(ImGui::GetIO().WantTextInput) << "the file field has the keyboard";

  click(l.row(4));  // "a##b.sfc": the row is one item, its "##" only text
  EXPECT_EQ(hux_picker_name_path(), roms_ + "/a##b.sfc");
  click(l.row(0));
  EXPECT_EQ(hux_picker_folder_path(), roms_ + "/Music packs");
  EXPECT_STREQ(hux_picker_browser()->name, "");
  hux_picker_set_folder(roms_);
  frame();
  click(l.row(5));
  EXPECT_EQ(hux_picker_name_path(), roms_ + "/" + kNonUtf8);
  l = browser_layout();
  click(l.button(false));
  ASSERT_EQ(g_done, std::vector<std::string>{roms_ + "/" + kNonUtf8});
  frame();
  EXPECT_FALSE(ImGui::IsPopupOpen("##builtin_picker_modal", ImGuiPopupFlags_AnyPopupId));
  EXPECT_EQ(window_named("##builtin_picker_modal"), nullptr);
}

TEST_F(BrowserFrames, CancelAndRefusalsStayInTheBrowser) {
  BrowserLayout l = open_and_settle();
  ASSERT_TRUE(l.found());
  click(l.button(false));  // nothing chosen
  EXPECT_STREQ(hux_picker_browser()->message, "Select an existing file matching: SNES ROM (.sfc)");
  EXPECT_TRUE(g_done.empty());
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_TRUE(ImGui::GetIO().WantTextInput) << "the file field took the keyboard";
  l = browser_layout();
  ASSERT_TRUE(l.found()) << "still open";
  click(l.button(true));
  EXPECT_EQ(g_done, std::vector<std::string>{"(null)"});
  frame();
  EXPECT_EQ(window_named("##builtin_picker_modal"), nullptr);
  EXPECT_STREQ(hux_picker_browser()->title, "Select file");

  // A browser a page draws inline never opens the popup.
  PickerRequest r;
  r.inline_browser = 1;
  hux_picker_open_builtin(nullptr, std::move(r));
  frame();
  EXPECT_EQ(window_named("##builtin_picker_modal"), nullptr);
}

// A double-click on a file chooses it, as Return on its row does; one on a
// folder opens that folder only, not also the row its second click lands on
// in the folder's listing.
TEST_F(BrowserFrames, ADoubleClickChoosesAFileAndOpensAFolderOnce) {
  fs::create_directories(roms_ + "/Music packs/Deeper");
  BrowserLayout l = open_and_settle();
  ASSERT_TRUE(l.found());
  double_click(l.row(0));  // "Music packs"; then its "Deeper" lies under the pointer
  frame();
  EXPECT_EQ(hux_picker_folder_path(), roms_ + "/Music packs");
  EXPECT_TRUE(g_done.empty());
  hux_picker_set_folder(roms_);
  frame();
  l = browser_layout();
  double_click(l.row(4));  // "a##b.sfc"
  EXPECT_EQ(g_done, std::vector<std::string>{roms_ + "/a##b.sfc"});
}

// Presses that all arrive between two slow frames each count, in the order
// they came, in the file field that has the keyboard when the browser opens.
TEST_F(BrowserFrames, EveryKeyPressWithinOneFrameCountsInOrder) {
  struct Case {
    const char* what;
    std::vector<SDL_Event> before;  // delivered first, in frames of their own
    std::vector<SDL_Event> events;
    const char* name;  // the file field's text after them
  };
  std::vector<SDL_Event> backspaces, letters, back_then_letter, shift_held, shift_select;
  type_text(&backspaces, "abcdefghij");
  for (int i = 0; i < 8; ++i) press(&backspaces, SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE);
  type_letter(&letters, 'a');  // the field reads characters before keys
  press(&letters, SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE);
  type_letter(&letters, 'b');
  // Fast fingers: "a" goes down before Backspace comes up.
  type_text(&back_then_letter, "xy");
  back_then_letter.push_back(key_event(SDL_KEYDOWN, SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE));
  type_letter(&back_then_letter, 'a');
  back_then_letter.push_back(key_event(SDL_KEYUP, SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE));
  // Shift held, then Left pressed and Shift let go before Left: Left
  // selects the "c" the "z" replaces, Shift still down in its frame.
  type_text(&shift_held, "abc");
  shift_held.push_back(key_event(SDL_KEYDOWN, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT));
  shift_select.push_back(key_event(SDL_KEYDOWN, SDL_SCANCODE_LEFT, SDLK_LEFT, KMOD_LSHIFT));
  shift_select.push_back(key_event(SDL_KEYUP, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT));
  shift_select.push_back(key_event(SDL_KEYUP, SDL_SCANCODE_LEFT, SDLK_LEFT));
  type_letter(&shift_select, 'z');
  const Case cases[] = {{"ten characters, eight Backspaces", {}, backspaces, "ab"},
                        {"a, Backspace, b", {}, letters, "b"},
                        {"xy, Backspace, a", {}, back_then_letter, "xa"},
                        {"abc, Shift+Left, z", shift_held, shift_select, "abz"}};
  use_events();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(open_and_settle().found());
    frame();
    ASSERT_TRUE(ImGui::GetIO().WantTextInput) << "the file field has the keyboard";
    if (!c.before.empty()) deliver(c.before);
    deliver(c.events);
    EXPECT_STREQ(hux_picker_browser()->name, c.name);
    hux_picker_finish(nullptr);
    frame();
  }
}

// Clicks whose events all arrive between two frames, the frames half a
// second apart (longer than Dear ImGui's own double-click time): a click
// counts where it was made though the pointer moved on at once, and a
// double-click's four events make one by SDL's count, as the mouse's own
// double-click does.
TEST_F(BrowserFrames, ClicksWithinOneSlowFramePressChooseAndOpenAFolderOnce) {
  fs::create_directories(roms_ + "/Music packs/Deeper");
  use_events();
  BrowserLayout l = open_and_settle();
  ASSERT_TRUE(l.found());
  std::vector<SDL_Event> click_away, on_folder, on_file;
  move_to(&click_away, l.button(false));  // the main button, nothing chosen yet
  click_events(&click_away, l.button(false), 1);
  move_to(&click_away, ImVec2(5, 5));
  deliver(click_away);
  EXPECT_STREQ(hux_picker_browser()->message, "Select an existing file matching: SNES ROM (.sfc)");
  l = browser_layout();
  double_click_events(&on_folder, l.row(0));  // "Music packs"; then its "Deeper" lies under the pointer
  deliver(on_folder);
  EXPECT_EQ(hux_picker_folder_path(), roms_ + "/Music packs");
  EXPECT_TRUE(g_done.empty());
  hux_picker_set_folder(roms_);
  frame();
  l = browser_layout();
  double_click_events(&on_file, l.row(4));  // "a##b.sfc"
  deliver(on_file);
  EXPECT_EQ(g_done, std::vector<std::string>{roms_ + "/a##b.sfc"});
}

// Keys wait while Tab moves the keyboard focus: a name typed, Tab, Tab and
// Return (down before the second Tab is up) all before one frame press
// Cancel, two stops on from the field, not the main button one stop on.
TEST_F(BrowserFrames, ReturnAfterTabsWithinOneFramePressesWhereTheTabsLeadTo) {
  use_events();
  ASSERT_TRUE(open_and_settle().found());
  std::vector<SDL_Event> events;
  type_text(&events, "Game One.sfc");
  press(&events, SDL_SCANCODE_TAB, SDLK_TAB);
  events.push_back(key_event(SDL_KEYDOWN, SDL_SCANCODE_TAB, SDLK_TAB));
  events.push_back(key_event(SDL_KEYDOWN, SDL_SCANCODE_RETURN, SDLK_RETURN));
  events.push_back(key_event(SDL_KEYUP, SDL_SCANCODE_TAB, SDLK_TAB));
  events.push_back(key_event(SDL_KEYUP, SDL_SCANCODE_RETURN, SDLK_RETURN));
  deliver(events);
  EXPECT_EQ(g_done, std::vector<std::string>{"(null)"});
}

TEST_F(BrowserFrames, ThePreparationWindowShowsProgressAndCancels) {
  PrepJob job;
  show_job_at_half(&job);
  auto draw = [&] {
    ImGui::NewFrame();
    hux_view_prepare_modal(&theme_);
    ImGui::Render();
  };
  draw();
  draw();
  const ImGuiWindow* w = window_named("Preparing game##launch_commit");
  ASSERT_NE(w, nullptr);
  EXPECT_FLOAT_EQ(w->Size.x, 420);
  EXPECT_FLOAT_EQ(w->Pos.x + 210, 600);
  // The Cancel button is the last row.
  const ImGuiStyle& s = ImGui::GetStyle();
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = ImVec2(w->Pos.x + s.WindowPadding.x + 10, w->Pos.y + w->Size.y - s.WindowPadding.y - 5);
  draw();
  io.MouseDown[0] = true;
  draw();
  io.MouseDown[0] = false;
  draw();
  EXPECT_TRUE(job.cancel.load());
  draw();
  active_prep_job = nullptr;
}

// ---- In a real window --------------------------------------------------------------------------

// Pixels of two RGB pictures of the same size that differ by more than
// `tolerance` in any channel.
int count_differing(const uint8_t* a, const uint8_t* b, int pixels, int tolerance) {
  int n = 0;
  for (int i = 0; i < pixels; ++i)
    for (int c = 0; c < 3; ++c)
      if (std::abs(int(a[i * 4 + c]) - int(b[i * 4 + c])) > tolerance) {
        ++n;
        break;
      }
  return n;
}

class BrowserGui : public LauncherFolderTest {
 protected:
  void SetUp() override {
    LauncherFolderTest::SetUp();
    env_.set("ZEP_FORCE_SCALE", nullptr);
    env_.set("ZEP_SCRIPT", nullptr);
    env_.set("ZEP_FORCE_USABLE_BOUNDS", "1280x1024");
    hux_platform_set_quit_on_close(1);
    const auto before = loaded_objects();
    ASSERT_TRUE(platform_open(&window_, "Browser test", 900, 700)) << SDL_GetError();
    keep_loaded_since(before);
    context_ = ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::StyleColorsDark();
    ImGui_ImplSDL2_InitForOpenGL(window_.window, window_.gl_context);
    hux_pointer_reset();
    hux_nav_reset();
    hux_input_reset();
    ImGui_ImplOpenGL3_Init("#version 330 core");
    hux_theme_default(&theme_);
    g_done.clear();
    roms_ = path("roms");
    make_fixture(roms_);
  }
  void TearDown() override {
    hux_picker_finish(nullptr);
    hux_input_reset();
    if (context_) {
      ImGui_ImplOpenGL3_Shutdown();
      ImGui_ImplSDL2_Shutdown();
      ImGui::DestroyContext(context_);
    }
    hux_platform_close(&window_);
    LauncherFolderTest::TearDown();
  }
  // One frame of a launcher whose page is empty but for what `draw` adds,
  // its events taken and handed on as the launcher's frame loop does; with
  // a shot name, the frame is saved as a PNG (into FW_SHOT_DIR when set).
  template <typename Draw>
  void frame(Draw draw, const char* shot = nullptr) {
    hux_input_poll(0);
    take_events();
    hux_platform_update_metrics(&window_);
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    hux_pointer_apply();
    hux_nav_before_frame();
    ImGui::NewFrame();
    hux_nav_after_new_frame();
    hux_pointer_after_new_frame();
    draw();
    ImGui::Render();
    glViewport(0, 0, window_.pixel_width, window_.pixel_height);
    const LauncherThemeRgba& bg = theme_.colors[kThemeBgTop];
    glClearColor(bg.r, bg.g, bg.b, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    if (shot) {
      const char* dir = std::getenv("FW_SHOT_DIR");
      const std::string file = (dir && *dir ? std::string(dir) : dir_) + "/" + shot;
      ASSERT_TRUE(hux_script_screenshot(file.c_str(), window_.pixel_width, window_.pixel_height));
      shots_.push_back(file);
    }
    hux_platform_swap(&window_);
  }
  void launcher_page() {
    const ImGuiViewport* v = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(v->Pos);
    ImGui::SetNextWindowSize(v->Size);
    ImGui::Begin("##launcher", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::TextUnformatted("The launcher's page");
    hux_view_builtin_picker_popup(nullptr, &theme_);
    ImGui::End();
  }
  // Events that all reach SDL's queue before one frame, then that frame and
  // those after it until none waits.
  template <typename Draw>
  void deliver(const std::vector<SDL_Event>& events, Draw draw) {
    for (SDL_Event e : events) ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    for (int i = 0; i < 100 && (i == 0 || hux_input_carried()); ++i) frame(draw);
    EXPECT_FALSE(hux_input_carried());
    frame(draw);
  }
  // The pointer moved, and clicked, as the automation script does it.
  void move_mouse(ImVec2 at) { hux_script_move_pointer(&window_, int(at.x), int(at.y)); }
  void click(ImVec2 at) { hux_script_click(&window_, int(at.x), int(at.y)); }
  // The saved picture's rectangle against a reference picture of the
  // source tree (tests/launcher/views/reference/), channel tolerance 24 and
  // at most 0.5 % of the pixels off. FW_UPDATE_REFERENCE=1 writes it instead.
  void expect_like_reference(const std::string& shot, const ImRect& r, const char* reference) {
    int w = 0, h = 0;
    uint8_t* whole = hux_image_load_rgba(shot.c_str(), &w, &h);
    ASSERT_NE(whole, nullptr);
    const int x0 = int(r.Min.x), y0 = int(r.Min.y), cw = int(r.GetWidth()), ch = int(r.GetHeight());
    ASSERT_TRUE(x0 >= 0 && y0 >= 0 && x0 + cw <= w && y0 + ch <= h);
    std::vector<uint8_t> crop(size_t(cw) * ch * 4);
    for (int y = 0; y < ch; ++y)
      std::memcpy(&crop[size_t(y) * cw * 4], whole + (size_t(y0 + y) * w + x0) * 4, size_t(cw) * 4);
    hux_image_free(whole);
    const std::string ref = std::string(FW_SOURCE_DIR) + "/tests/launcher/views/reference/" + reference;
    const char* update = std::getenv("FW_UPDATE_REFERENCE");
    if (update && *update == '1') {
      std::vector<uint8_t> rgb(size_t(cw) * ch * 3);
      for (size_t i = 0; i < size_t(cw) * ch; ++i) std::memcpy(&rgb[i * 3], &crop[i * 4], 3);
      ASSERT_TRUE(stbi_write_png(ref.c_str(), cw, ch, 3, rgb.data(), cw * 3));
      return;
    }
    int rw = 0, rh = 0;
    uint8_t* want = hux_image_load_rgba(ref.c_str(), &rw, &rh);
    ASSERT_NE(want, nullptr) << ref;
    ASSERT_EQ(rw, cw);
    ASSERT_EQ(rh, ch);
    EXPECT_LE(count_differing(crop.data(), want, cw * ch, 24), cw * ch / 200) << shot << " against " << ref;
    hux_image_free(want);
  }
  EnvScope env_;
  LauncherWindow window_{};
  ImGuiContext* context_ = nullptr;
  LauncherTheme theme_{};
  std::string roms_;
  std::vector<std::string> shots_;
};

TEST_F(BrowserGui, TheBrowserListsHostileNamesAndTheMousePicksOne) {
  open_browser(kPickOpen, roms_);
  move_mouse(ImVec2(4, 4));  // nothing hovered in the reference picture
  for (int i = 0; i < 3; ++i) frame([&] { launcher_page(); });
  frame([&] { launcher_page(); }, "browser.png");
  BrowserLayout l = browser_layout();
  ASSERT_TRUE(l.found());
  expect_like_reference(shots_.back(), l.list->Rect(), "browser_list.png");

  click(l.row(2));  // "-rf.sfc"
  for (int i = 0; i < 3; ++i) frame([&] { launcher_page(); });
  EXPECT_EQ(hux_picker_name_path(), roms_ + "/-rf.sfc");
  frame([&] { launcher_page(); }, "browser_selected.png");
  click(browser_layout().button(false));
  for (int i = 0; i < 3; ++i) frame([&] { launcher_page(); });
  EXPECT_EQ(g_done, std::vector<std::string>{roms_ + "/-rf.sfc"});
  EXPECT_EQ(window_named("##builtin_picker_modal"), nullptr);
}

// Through SDL's queue and back end in a real window: eight Backspaces and
// a double-click, each all between two frames, all count.
TEST_F(BrowserGui, PressesAndADoubleClickBetweenTwoFramesAllCount) {
  const auto page = [&] { launcher_page(); };
  open_browser(kPickOpen, roms_);
  move_mouse(ImVec2(4, 4));
  for (int i = 0; i < 4; ++i) frame(page);
  ASSERT_TRUE(ImGui::GetIO().WantTextInput) << "the file field has the keyboard";
  std::vector<SDL_Event> keys;
  type_text(&keys, "abcdefghij");
  for (int i = 0; i < 8; ++i) press(&keys, SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE);
  deliver(keys, page);
  EXPECT_STREQ(hux_picker_browser()->name, "ab");
  frame(page, "browser_backspaces.png");
  const BrowserLayout l = browser_layout();
  ASSERT_TRUE(l.found());
  std::vector<SDL_Event> clicks;
  double_click_events(&clicks, l.row(4), kScriptMouseId);  // "a##b.sfc"
  deliver(clicks, page);
  EXPECT_EQ(g_done, std::vector<std::string>{roms_ + "/a##b.sfc"});
}

TEST_F(BrowserGui, ThePreparationWindowLooksRight) {
  PrepJob job;
  show_job_at_half(&job);
  for (int i = 0; i < 3; ++i) frame([&] { hux_view_prepare_modal(&theme_); });
  frame([&] { hux_view_prepare_modal(&theme_); }, "prepare.png");
  const ImGuiWindow* w = window_named("Preparing game##launch_commit");
  ASSERT_NE(w, nullptr);
  expect_like_reference(shots_.back(), w->Rect(), "prepare_window.png");
  // Unknown progress, a close waiting for the job: the sweeping band.
  hux_prep_job_progress(&job, -1, "Checking the texture pack");
  job.close_after_job = 1;
  for (int i = 0; i < 20; ++i) frame([&] { hux_view_prepare_modal(&theme_); });
  frame([&] { hux_view_prepare_modal(&theme_); }, "prepare_unknown.png");
  active_prep_job = nullptr;
}

}  // namespace

}  // namespace file_browser_test
