// The launcher with the keyboard alone, in Dear ImGui frames without a
// display, with the keys handed in as the frame loop hands them on: every
// control of every page is reached with the arrow keys and with Tab (in the
// order the page draws them, Shift+Tab the other way round, disabled ones
// passed over), and Return or keypad Enter presses the focused button as
// Space does, while Return in a text field only commits the text.
#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "host/app/rom_choice.h"
#include "launcher/bindings/seats.h"
#include "launcher/content/content_selection.h"
#include "launcher/jobs/play_commit.h"
#include "launcher/jobs/settings_ops.h"
#include "launcher/launcher.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/theme.h"
#include "launcher/views/common/imgui_compat.h"
#include "launcher/views/common/pages.h"
#include "launcher/views/common/view_setup.h"
#include "launcher/views/common/widgets.h"
#include "launcher/views/frame/main_window.h"
#include "launcher/window/picker_browser.h"
#include "mods/mod_launcher_provider.h"
#include "tests/launcher/dialog_double.h"
#include "tests/launcher/imgui_frames.h"
#include "tests/launcher/imgui_press.h"
#include "tests/launcher/model_fixture.h"

namespace keyboard_nav_test {

namespace {

using imgui_press::item_id;

constexpr float kWidth = 1100, kHeight = 880;

// A focused item and the window it lives in.
struct Spot {
  ImGuiID id;
  ImGuiWindow* window;
};

class KeyboardNav : public LauncherFolderTest {
 protected:
  void SetUp() override {
    LauncherFolderTest::SetUp();
    context_ = headless_imgui_context(kWidth, kHeight);
    headless_keyboard_nav();
    hux_theme_default(&theme_);
    hux_view_set_theme(&theme_);
    hux_nav_reset();
    dialog_double::install();
    native_picker_failed = false;
    config_.credits_text = "Made by hand.";
    write_text(path("game.sfc"), std::string(65536, '\0'));
    save_ = path("game.srm");
    write_text(save_, std::string(8192, '\0'));
    config_.battery_save_path = save_.c_str();
  }
  void TearDown() override {
    dialog_double::remove();
    hux_picker_finish(nullptr);
    native_picker_failed = false;
    hux_view_free_gallery();
    hux_view_set_theme(nullptr);
    ImGui::DestroyContext(context_);
    LauncherFolderTest::TearDown();
  }

  // One frame of the main window, with the frame loop's calls around
  // Dear ImGui's new frame.
  void frame(LauncherModel* m, int count = 1) {
    for (int i = 0; i < count; ++i) {
      ImGuiIO& io = ImGui::GetIO();
      io.DisplaySize = ImVec2(width_, height_);
      io.DeltaTime = 1.0f / 60;
      hux_nav_before_frame();
      ImGui::NewFrame();
      hux_nav_after_new_frame();
      hux_view_main_window(m, &theme_, width_);
      ImGui::Render();
    }
  }
  // A key goes down for a frame and up, as SDL reports it; then frames
  // enough for a move to land (and pass over disabled items). As in the
  // frame loop, a binding capture takes the key before Dear ImGui sees it.
  // `in_the_frame` runs after the key went down, before that frame.
  void key(LauncherModel* m, SDL_Keycode sym, SDL_Scancode code, uint16_t mod = KMOD_NONE,
           const std::function<void()>& in_the_frame = nullptr) {
    ImGuiIO& io = ImGui::GetIO();
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = sym;
    e.key.keysym.scancode = code;
    e.key.keysym.mod = mod;
    if (!hux_view_capture_event(m, &e) && hux_nav_key_event(&e)) io.KeysDown[code] = true;  // what the back end does
    io.KeyShift = (mod & KMOD_SHIFT) != 0;
    if (in_the_frame) in_the_frame();
    frame(m);
    e.type = SDL_KEYUP;
    if (hux_nav_key_event(&e)) io.KeysDown[code] = false;
    io.KeyShift = false;
    frame(m, 4);
  }
  void tab(LauncherModel* m, bool back = false) { key(m, SDLK_TAB, SDL_SCANCODE_TAB, back ? KMOD_LSHIFT : 0); }
  Spot focused() const { return {GImGui->NavId, GImGui->NavWindow}; }
  // The focus put on an item, shown as the keys leave it.
  void focus(LauncherModel* m, const Spot& s) {
    ImGui::SetFocusID(s.id, s.window);
    GImGui->NavDisableHighlight = false;
    frame(m, 2);
  }

  // Browse For ROM by Return, where no desktop picker exists: the built-in
  // browser opens with its file field taking the keyboard.
  bool open_browser(LauncherModel* m) {
    dialog_double::remove();
    native_picker_failed = true;
    frame(m, 3);
    ImGuiWindow* game = imgui_press::find_window("game");
    if (!game) return false;
    focus(m, {item_id("game", "Browse For ROM", {"game_file"}), game});
    key(m, SDLK_RETURN, SDL_SCANCODE_RETURN);
    frame(m, 2);
    return hux_picker_browser()->open;
  }
  // Browse For ROM in the built-in browser, a path typed into its file field
  // and Return.
  void choose_typed(LauncherModel* m, const std::string& typed) {
    ASSERT_TRUE(open_browser(m));
    ImGui::GetIO().AddInputCharactersUTF8(typed.c_str());
    frame(m, 2);
    key(m, SDLK_RETURN, SDL_SCANCODE_RETURN);
  }

  // Tab from the focused item until it comes round again: every item Tab
  // stops at, in order (Shift+Tab: backwards).
  std::vector<Spot> tab_cycle(LauncherModel* m, bool back = false) {
    std::vector<Spot> seen;
    for (int i = 0; i < 200; ++i) {
      tab(m, back);
      const Spot s = focused();
      if (std::any_of(seen.begin(), seen.end(), [&](const Spot& o) { return o.id == s.id; })) break;
      seen.push_back(s);
    }
    return seen;
  }
  // Every item the arrow keys reach from `start`, walking each of the four
  // arrows from each item found.
  std::map<ImGuiID, Spot> arrow_reach(LauncherModel* m, Spot start) {
    static const struct {
      SDL_Keycode sym;
      SDL_Scancode code;
    } kArrows[] = {{SDLK_UP, SDL_SCANCODE_UP},
                   {SDLK_DOWN, SDL_SCANCODE_DOWN},
                   {SDLK_LEFT, SDL_SCANCODE_LEFT},
                   {SDLK_RIGHT, SDL_SCANCODE_RIGHT}};
    std::map<ImGuiID, Spot> reached{{start.id, start}};
    std::deque<Spot> queue{start};
    while (!queue.empty()) {
      const Spot from = queue.front();
      queue.pop_front();
      for (const auto& arrow : kArrows) {
        focus(m, from);
        key(m, arrow.sym, arrow.code);
        const Spot to = focused();
        if (to.id && reached.emplace(to.id, to).second) queue.push_back(to);
      }
    }
    return reached;
  }
  static std::vector<ImGuiID> ids(const std::vector<Spot>& spots) {
    std::vector<ImGuiID> out;
    for (const Spot& s : spots) out.push_back(s.id);
    return out;
  }
  static size_t index_of(const std::vector<ImGuiID>& list, ImGuiID id) {
    return size_t(std::find(list.begin(), list.end(), id) - list.begin());
  }

  std::string save_;
  float width_ = kWidth, height_ = kHeight;
  ImGuiContext* context_ = nullptr;
  LauncherTheme theme_{};
};

// The home page: the card's buttons, the battery row, the player card's
// controls, the header's page buttons and the footer, by Tab in the order
// they are drawn and back by Shift+Tab, and every one of them by the arrows.
TEST_F(KeyboardNav, EveryControlOfTheHomePageIsReachedByTabAndByTheArrows) {
  TestModel m = build(path("game.sfc").c_str());
  frame(m.get(), 3);
  const ImGuiID settings = item_id("header", "Settings");
  const ImGuiID credits = item_id("header", "Credits");
  const ImGuiID browse = item_id("game", "Browse For ROM", {"game_file"});
  const ImGuiID import = item_id("game", "Import", {"battery"});
  const ImGuiID clear = item_id("game", "Clear", {"battery"});
  const ImGuiID skip = item_id("footer", "###Skip launcher on boot");
  const ImGuiID play = item_id("footer", "##play");
  EXPECT_EQ(focused().id, play) << "PLAY is the window's first focus";

  const std::vector<ImGuiID> forward = ids(tab_cycle(m.get()));
  const std::vector<ImGuiID> want = {settings, credits, browse, import, clear, skip, play};
  for (ImGuiID id : want) EXPECT_LT(index_of(forward, id), forward.size()) << "Tab missed an item";
  for (size_t i = 1; i < want.size(); ++i) EXPECT_LT(index_of(forward, want[i - 1]), index_of(forward, want[i]));
  EXPECT_GT(index_of(forward, skip), index_of(forward, clear) + 1) << "the player card lies between";
  EXPECT_EQ(forward.back(), play) << "round again from PLAY: the first item, the last PLAY";

  std::vector<ImGuiID> backward = ids(tab_cycle(m.get(), true));
  std::reverse(backward.begin(), backward.end());
  std::rotate(backward.begin(), backward.begin() + ptrdiff_t(index_of(backward, settings)), backward.end());
  std::vector<ImGuiID> forward_from_settings = forward;
  std::rotate(forward_from_settings.begin(),
              forward_from_settings.begin() + ptrdiff_t(index_of(forward_from_settings, settings)),
              forward_from_settings.end());
  EXPECT_EQ(backward, forward_from_settings) << "Shift+Tab walks the same items the other way";

  const std::map<ImGuiID, Spot> arrows = arrow_reach(m.get(), focused());
  for (ImGuiID id : forward) EXPECT_TRUE(arrows.count(id)) << "the arrows miss an item Tab reaches";
}

// A disabled button is no stop: without a save, Tab goes from Import past
// the disabled Clear to the next control.
TEST_F(KeyboardNav, TabPassesOverDisabledItems) {
  std::filesystem::remove(save_);
  TestModel m = build(path("game.sfc").c_str());
  frame(m.get(), 3);
  const ImGuiID import = item_id("game", "Import", {"battery"});
  const ImGuiID clear = item_id("game", "Clear", {"battery"});
  const std::vector<ImGuiID> forward = ids(tab_cycle(m.get()));
  ASSERT_LT(index_of(forward, import), forward.size());
  EXPECT_EQ(index_of(forward, clear), forward.size());
}

// Return and keypad Enter press the focused button: Settings opens its page.
TEST_F(KeyboardNav, ReturnAndKeypadEnterPressTheFocusedButton) {
  const struct {
    SDL_Keycode sym;
    SDL_Scancode code;
  } keys[] = {{SDLK_RETURN, SDL_SCANCODE_RETURN}, {SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER}};
  for (const auto& k : keys) {
    SCOPED_TRACE(k.sym);
    TestModel m = build(path("game.sfc").c_str());
    frame(m.get(), 3);
    ImGuiWindow* header = imgui_press::find_window("header");
    ASSERT_NE(header, nullptr);
    focus(m.get(), {item_id("header", "Settings"), header});
    key(m.get(), k.sym, k.code);
    EXPECT_EQ(m->page, kPageSettings);
  }
}

// In a small window the home page scrolls (one column); the settings page
// opened from it is drawn from its top from its first frame on, and so is
// the home page again (the pages share the body's region and its scroll).
TEST_F(KeyboardNav, EachPageOpensAtItsTop) {
  width_ = 700;
  height_ = 360;
  TestModel m = build(path("game.sfc").c_str());
  frame(m.get(), 3);
  ImGuiWindow* body = imgui_press::find_window("body");
  ASSERT_NE(body, nullptr);
  ASSERT_GT(body->ScrollMax.y, 50.0f) << "the home page must scroll at this height";
  ImGui::SetScrollY(body, 50);
  frame(m.get(), 2);
  ASSERT_EQ(body->Scroll.y, 50.0f);
  for (const int page : {kPageSettings, kPageDashboard}) {
    hux_model_set_page(m.get(), page);
    frame(m.get());  // its first frame is drawn from the top
    EXPECT_EQ(imgui_press::find_window("body")->Scroll.y, 0.0f) << page;
    frame(m.get());
    EXPECT_EQ(imgui_press::find_window("body")->Scroll.y, 0.0f) << page;
    ImGui::SetScrollY(imgui_press::find_window("body"), 50);
    frame(m.get(), 2);
  }
}

// In the built-in browser the file field takes the keyboard: Return there
// commits the typed path and chooses it, and does not press anything twice.
TEST_F(KeyboardNav, ReturnInTheBrowsersFileFieldChoosesTheTypedPath) {
  TestModel m = build(path("game.sfc").c_str());
  write_text(path("other.sfc"), std::string(65536, '\1'));
  ASSERT_TRUE(open_browser(m.get()));
  EXPECT_TRUE(ImGui::GetIO().WantTextInput) << "the file field has the keyboard";
  ImGui::GetIO().AddInputCharactersUTF8(path("other.sfc").c_str());
  frame(m.get(), 2);
  key(m.get(), SDLK_RETURN, SDL_SCANCODE_RETURN);
  EXPECT_FALSE(hux_picker_browser()->open);
  EXPECT_STREQ(m->content_path, path("other.sfc").c_str());
  frame(m.get(), 3);
  EXPECT_FALSE(hux_picker_browser()->open) << "the same Return opens no second picker";
}

// A path the browser refuses, however the refusal is asked for: the field
// the path came from takes the keyboard in edit mode with its text selected,
// so the next path typed replaces it, and the refusal's sentence stays until
// the text changes. The file field's path, refused by Return in the field
// (a path to nothing, or nothing at all), by its main button (Space, Return,
// keypad Enter, a click) or by a row of the list (Return, keypad Enter, a
// double-click on a link to nothing); a name to save as that is none, or in
// a folder that is not there; the folder field's Return on a folder that is
// not there; and, choosing a folder, one that went away.
TEST_F(KeyboardNav, AfterAnyRefusalTheBrowserFieldTakesTheNextPathTyped) {
  write_text(path("other.sfc"), std::string(65536, '\1'));
  std::filesystem::create_symlink(path("nowhere.sfc"), path("gone.sfc"));  // listed, but no file
  TestModel m = build(path("game.sfc").c_str());
  constexpr const char* kPopup = "##builtin_picker_modal";
  constexpr const char* kFile = "##builtin_picker_selected";
  constexpr const char* kFolder = "##builtin_picker_directory";
  const std::string matching = "Select an existing file matching: SNES ROM (.sfc)";
  auto type = [&](const std::string& text) {
    ImGui::GetIO().AddInputCharactersUTF8(text.c_str());
    frame(m.get(), 2);
  };
  // A path to nothing typed into the file field, then the focus on the main button.
  auto on_the_button = [&] {
    type(path("nothing.sfc"));
    tab(m.get());
    ASSERT_EQ(focused().id, item_id(kPopup, "###builtin_picker_main"));
  };
  auto on_the_gone_row = [&] {
    tab(m.get(), true);  // from the file field to the list
    focus(m.get(), {item_id("##builtin_picker_entries", "##row", {path("gone.sfc").c_str()}),
                    imgui_press::find_window("##builtin_picker_entries")});
  };
  auto click = [&](const char* id) { imgui_press::click_in([&] { frame(m.get()); }, kPopup, id); };
  struct Row {
    const char* way;
    int kind;
    std::function<void()> refuse;
    std::string refusal;
    const char* field;    // the field that takes the keyboard
    std::string replace;  // typed there next; Return then takes it
  };
  const Row rows[] = {
      {"Return in the file field, a path to nothing", kPickOpen,
       [&] {
         type(path("nothing.sfc"));
         key(m.get(), SDLK_RETURN, SDL_SCANCODE_RETURN);
       },
       matching, kFile, path("other.sfc")},
      {"Return in the file field, nothing in it", kPickOpen,
       [&] {
         key(m.get(), SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE);  // the selected text goes
         key(m.get(), SDLK_RETURN, SDL_SCANCODE_RETURN);
       },
       matching, kFile, path("other.sfc")},
      {"Space on the main button", kPickOpen,
       [&] {
         on_the_button();
         key(m.get(), SDLK_SPACE, SDL_SCANCODE_SPACE);
       },
       matching, kFile, path("other.sfc")},
      {"Return on the main button", kPickOpen,
       [&] {
         on_the_button();
         key(m.get(), SDLK_RETURN, SDL_SCANCODE_RETURN);
       },
       matching, kFile, path("other.sfc")},
      {"keypad Enter on the main button", kPickOpen,
       [&] {
         on_the_button();
         key(m.get(), SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER);
       },
       matching, kFile, path("other.sfc")},
      {"a click on the main button", kPickOpen,
       [&] {
         type(path("nothing.sfc"));
         click("###builtin_picker_main");
       },
       matching, kFile, path("other.sfc")},
      {"Return on a row", kPickOpen,
       [&] {
         on_the_gone_row();
         key(m.get(), SDLK_RETURN, SDL_SCANCODE_RETURN);
       },
       matching, kFile, path("other.sfc")},
      {"keypad Enter on a row", kPickOpen,
       [&] {
         on_the_gone_row();
         key(m.get(), SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER);
       },
       matching, kFile, path("other.sfc")},
      {"a double-click on a row", kPickOpen,
       [&] {
         ImVec2 at;
         ASSERT_NO_FATAL_FAILURE(at = imgui_press::locate([&] { frame(m.get()); }, "##builtin_picker_entries",
                                                          "##row", {path("gone.sfc").c_str()}));
         ImGuiIO& io = ImGui::GetIO();
         io.MousePos = at;
         frame(m.get());
         for (int click = 0; click < 2; ++click) {
           io.MouseDown[0] = true;
           frame(m.get());
           io.MouseDown[0] = false;
           frame(m.get());
         }
         io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
       },
       matching, kFile, path("other.sfc")},
      {"Save here without a name", kPickSave,
       [&] {
         key(m.get(), SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE);
         click("###builtin_picker_main");
       },
       "Type a file name to save as.", kFile, path("saved.sfc")},
      {"Save here in a folder that is not there", kPickSave,
       [&] {
         type(path("nowhere/saved.sfc"));
         tab(m.get());
         key(m.get(), SDLK_SPACE, SDL_SCANCODE_SPACE);
       },
       "That folder does not exist.", kFile, path("saved.sfc")},
      {"Return in the folder field, a folder to nothing", kPickOpen,
       [&] {
         click(kFolder);  // its whole text selected
         type(path("nowhere"));
         key(m.get(), SDLK_RETURN, SDL_SCANCODE_RETURN);
       },
       "That folder does not exist or cannot be opened.", kFolder, dir_},
      {"Use this folder on a folder that went away", kPickFolder,
       [&] {
         std::filesystem::remove(path("soon_gone"));
         click("###builtin_picker_main");
       },
       "Open an existing folder first.", kFolder, dir_},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.way);
    std::filesystem::create_directories(path("soon_gone"));
    std::string chosen = "(none)";
    PickerRequest r;
    r.kind = row.kind;
    r.patterns = {"*.sfc"};
    r.description = "SNES ROM (.sfc)";
    r.start_path = row.kind == kPickFolder ? path("soon_gone") : path("game.sfc");
    r.completion = [&](const char* p) { chosen = p ? p : "(null)"; };
    hux_picker_open_builtin(m.get(), std::move(r));
    frame(m.get(), 3);
    row.refuse();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(hux_picker_browser()->open);
    EXPECT_EQ(hux_picker_browser()->message, row.refusal);
    frame(m.get(), 3);
    EXPECT_TRUE(ImGui::GetIO().WantTextInput) << "no field in edit mode";
    EXPECT_EQ(GImGui->ActiveId, item_id(kPopup, row.field)) << "another field took the keyboard";
    EXPECT_EQ(hux_picker_browser()->message, row.refusal) << "the sentence stays";
    type(row.replace);
    const bool file = row.field == kFile;
    EXPECT_EQ(file ? hux_picker_name_path() : hux_picker_folder_path(), row.replace)
        << "what was typed did not replace the text";
    if (file) {
      EXPECT_STREQ(hux_picker_browser()->message, "") << "the sentence went with the text it spoke of";
    }
    key(m.get(), SDLK_RETURN, SDL_SCANCODE_RETURN);
    if (file) {
      EXPECT_EQ(chosen, row.replace);
    } else {
      EXPECT_STREQ(hux_picker_browser()->message, "");
      EXPECT_EQ(hux_picker_folder_path(), row.replace);
    }
    hux_picker_finish(nullptr);
    frame(m.get(), 2);
  }
}

// Save over a file that is there: the first press of "Save here" only arms
// "Overwrite", and the focus stays on the button for the second press,
// which saves.
TEST_F(KeyboardNav, SavingOverAFileArmsOverwriteOnTheButtonItself) {
  TestModel m = build(path("game.sfc").c_str());
  std::string chosen;
  PickerRequest r;
  r.kind = kPickSave;
  r.start_path = path("game.sfc");
  r.completion = [&](const char* p) { chosen = p ? p : "(null)"; };
  hux_picker_open_builtin(m.get(), std::move(r));
  frame(m.get(), 3);
  tab(m.get());
  const ImGuiID button = focused().id;
  ASSERT_EQ(button, item_id("##builtin_picker_modal", "###builtin_picker_main"));
  key(m.get(), SDLK_SPACE, SDL_SCANCODE_SPACE);
  EXPECT_STREQ(hux_picker_browser()->message, "That file already exists. Press Overwrite to replace it.");
  EXPECT_STREQ(hux_picker_main_label(), "Overwrite");
  frame(m.get(), 3);
  EXPECT_FALSE(ImGui::GetIO().WantTextInput);
  EXPECT_EQ(focused().id, button);
  key(m.get(), SDLK_SPACE, SDL_SCANCODE_SPACE);
  EXPECT_EQ(chosen, path("game.sfc"));
}

// The host's first look at a ROM's bytes, as its command line refuses them.
int host_rom_check(void*, const char*, const uint8_t* data, size_t size, char* why, size_t why_size, char*, size_t,
                   uint32_t*) {
  const char* problem = rom_image_problem(data, size);
  if (problem) std::snprintf(why, why_size, "%s", problem);
  return problem == nullptr;
}

// The path of an existing file of another type, typed into the built-in
// browser's file field, goes to the game card with Return, which refuses it
// with the reason the command line gives; a path to nothing stays in the
// browser, which says what it takes, and so does a path to something there
// that is no regular file, with the command line's reason.
TEST_F(KeyboardNav, TheBrowserTakesAnExistingFileOfAnyTypeToTheCard) {
  write_text(path("demo.zip"), std::string("PK\x03\x04", 4) + std::string(60, '\0'));
  config_.rom_check_fn = host_rom_check;
  TestModel m = build(path("game.sfc").c_str());
  choose_typed(m.get(), path("gone.zip"));
  ASSERT_TRUE(hux_picker_browser()->open);
  EXPECT_STREQ(hux_picker_browser()->message, "Select an existing file.");
  EXPECT_STREQ(m->content_path, path("game.sfc").c_str());
  hux_picker_finish(nullptr);

  choose_typed(m.get(), "/dev/null");
  ASSERT_TRUE(hux_picker_browser()->open);
  EXPECT_STREQ(hux_picker_browser()->message, "This file cannot be used: it could not be read.");
  EXPECT_STREQ(m->content_path, path("game.sfc").c_str());
  hux_picker_finish(nullptr);

  choose_typed(m.get(), path("demo.zip"));
  EXPECT_FALSE(hux_picker_browser()->open);
  EXPECT_STREQ(m->content_path, path("demo.zip").c_str());
  const uint8_t zip[] = {'P', 'K', 3, 4};
  EXPECT_EQ(std::string(m->content_message),
            std::string("The game cannot play this file: ") + rom_image_problem(zip, sizeof zip) + ".");
  char status[64];
  hux_model_content_status_text(m.get(), status, sizeof status);
  EXPECT_STREQ(status, "Cannot play this file");
  EXPECT_FALSE(hux_view_play_enabled(m.get()));
}

// The built-in browser's list by keys alone: Tab stops on it once (on the
// selected file's row) among the browser's other controls, the arrows walk
// its rows, Return on a folder opens it with the focus on its first row,
// Backspace goes back up with the focus on the folder left, and keypad
// Enter on a file chooses it.
TEST_F(KeyboardNav, TheBrowsersListWorksByKeys) {
  std::filesystem::create_directories(path("roms/more"));
  write_text(path("roms/a.sfc"), std::string(65536, '\1'));
  write_text(path("roms/b.sfc"), std::string(65536, '\2'));
  TestModel m = build(path("game.sfc").c_str());
  ASSERT_TRUE(open_browser(m.get()));
  const char* list = "##builtin_picker_entries";
  auto row = [&](const std::string& file) { return item_id(list, "##row", {file.c_str()}); };

  tab(m.get(), true);  // from the file field back to the list: the selected file's row
  EXPECT_EQ(focused().id, row(path("game.sfc")));
  const std::vector<Spot> cycle = tab_cycle(m.get());
  const size_t in_list = size_t(std::count_if(cycle.begin(), cycle.end(), [&](const Spot& s) {
    return s.window == imgui_press::find_window(list);
  }));
  EXPECT_EQ(in_list, 1u) << "the list is one Tab stop";
  EXPECT_EQ(cycle.size(), 7u) << "folder field, Up, Home, the list, file field, main button, Cancel";
  tab(m.get(), true);  // round again, the cycle ended on the file field
  ASSERT_EQ(focused().id, row(path("game.sfc")));

  // Up through the rows to the folder "roms" (the folders come first): a
  // folder highlighted is no file selected.
  for (int i = 0; i < 8 && focused().id != row(path("roms")); ++i) key(m.get(), SDLK_UP, SDL_SCANCODE_UP);
  ASSERT_EQ(focused().id, row(path("roms")));
  EXPECT_EQ(hux_picker_name_path(), "");
  key(m.get(), SDLK_RETURN, SDL_SCANCODE_RETURN);
  EXPECT_EQ(hux_picker_folder_path(), path("roms"));
  EXPECT_EQ(focused().id, row(path("roms/more"))) << "the folder's first row";
  key(m.get(), SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE);
  EXPECT_EQ(hux_picker_folder_path(), dir_);
  EXPECT_EQ(focused().id, row(path("roms"))) << "the folder left";
  key(m.get(), SDLK_RETURN, SDL_SCANCODE_RETURN);
  key(m.get(), SDLK_DOWN, SDL_SCANCODE_DOWN);
  key(m.get(), SDLK_DOWN, SDL_SCANCODE_DOWN);
  ASSERT_EQ(focused().id, row(path("roms/b.sfc")));
  EXPECT_EQ(hux_picker_name_path(), path("roms/b.sfc")) << "the highlighted file is the selection";
  key(m.get(), SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER);
  EXPECT_FALSE(hux_picker_browser()->open);
  EXPECT_STREQ(m->content_path, path("roms/b.sfc").c_str());
}

// The row the arrows reach is the selection: the file field shows it, and
// Tab on to "Use selected file" and Return choose it, not the file that was
// selected when the browser opened.
TEST_F(KeyboardNav, TheBrowsersMainButtonTakesTheHighlightedFile) {
  write_text(path("other.sfc"), std::string(65536, '\1'));
  TestModel m = build(path("game.sfc").c_str());
  ASSERT_TRUE(open_browser(m.get()));
  const char* list = "##builtin_picker_entries";
  tab(m.get(), true);  // the list, on the selected file's row
  ASSERT_EQ(focused().id, item_id(list, "##row", {path("game.sfc").c_str()}));
  key(m.get(), SDLK_DOWN, SDL_SCANCODE_DOWN);
  ASSERT_EQ(focused().id, item_id(list, "##row", {path("other.sfc").c_str()}));
  EXPECT_EQ(hux_picker_name_path(), path("other.sfc"));
  EXPECT_STREQ(hux_picker_browser()->name, path("other.sfc").c_str()) << "the field shows it";
  tab(m.get());  // the file field
  tab(m.get());  // "Use selected file"
  key(m.get(), SDLK_RETURN, SDL_SCANCODE_RETURN);
  EXPECT_FALSE(hux_picker_browser()->open);
  EXPECT_STREQ(m->content_path, path("other.sfc").c_str());
}

// Backspace jumps to the footer's main action from anywhere on the page:
// PLAY, also where NETPLAY stands beside it, and RESUME over a paused game,
// never the QUIT GAME beside it, so Backspace then Return goes on playing.
// The button beside stays one Tab away.
TEST_F(KeyboardNav, BackspaceJumpsToPlayOrResumeNotToTheButtonBesideIt) {
  const struct {
    const char* side;  // the button left of PLAY, null when none
    bool netplay, paused;
  } cases[] = {{nullptr, false, false}, {"NETPLAY", true, false}, {"QUIT GAME", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.side ? c.side : "PLAY alone");
    TestModel m = build(path("game.sfc").c_str());
    m->netplay_available = c.netplay;
    m->over_paused_game = c.paused;
    if (c.paused) std::snprintf(m->paused_rom_path, sizeof m->paused_rom_path, "%s", m->content_path);
    frame(m.get(), 3);
    ImGuiWindow* header = imgui_press::find_window("header");
    ASSERT_NE(header, nullptr);
    focus(m.get(), {item_id("header", "Settings"), header});
    key(m.get(), SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE);
    const ImGuiID play = item_id("footer", "##play");
    EXPECT_EQ(focused().id, play);
    EXPECT_STREQ(hux_view_play_label(m.get()), c.paused ? "RESUME" : "PLAY");
    if (c.side) {
      const std::vector<ImGuiID> forward = ids(tab_cycle(m.get()));
      EXPECT_LT(index_of(forward, item_id("footer", c.side)), forward.size()) << "Tab reaches it";
    }
    focus(m.get(), {item_id("header", "Settings"), header});
    key(m.get(), SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE);
    key(m.get(), SDLK_RETURN, SDL_SCANCODE_RETURN);
    EXPECT_EQ(m->launch_result, kLaunchPlay);
  }
}

// Over a paused game a file the game refuses, chosen with Browse For ROM,
// leaves RESUME: Backspace reaches it and Return resumes the paused game as
// it stands (its ROM handed back, rom.cfg untouched), while the card still
// says why the file was refused. Escape is RESUME too, unless something on
// the page takes it first (a text field, an open list); the stand-alone
// launcher has nothing to resume and Escape leaves it open.
TEST_F(KeyboardNav, OverAPausedGameARefusedPickLeavesResumeAndEscapeResumes) {
  write_text(path("demo.zip"), std::string("PK\x03\x04", 4) + std::string(60, '\0'));
  config_.over_paused_game = 1;
  TestModel m = build(path("game.sfc").c_str());
  choose_typed(m.get(), path("demo.zip"));
  ASSERT_FALSE(hux_picker_browser()->open);
  ASSERT_STREQ(m->content_path, path("demo.zip").c_str());
  EXPECT_NE(std::string(m->content_message).find("archive"), std::string::npos) << m->content_message;
  ImGuiWindow* header = imgui_press::find_window("header");
  ASSERT_NE(header, nullptr);
  focus(m.get(), {item_id("header", "Settings"), header});
  key(m.get(), SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE);
  EXPECT_EQ(focused().id, item_id("footer", "##play"));
  EXPECT_STREQ(hux_view_play_label(m.get()), "RESUME");
  key(m.get(), SDLK_RETURN, SDL_SCANCODE_RETURN);
  EXPECT_EQ(m->launch_result, kLaunchPlay);
  EXPECT_EQ(m->resumes_paused_game, 1);

  struct Case {
    const char* name;
    bool paused;
    bool browser;  // Escape in the built-in browser's file field
    bool list;     // Escape closing a settings list that Return opened
    bool resumes;
  } cases[] = {
      {"paused", true, false, false, true},
      {"in the browser", true, true, false, false},
      {"closing a list", true, false, true, false},
      {"stand-alone", false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    config_.over_paused_game = c.paused;
    TestModel t = build(path("game.sfc").c_str());
    frame(t.get(), 3);
    if (c.browser) {
      ASSERT_TRUE(open_browser(t.get()));
    }
    if (c.list) {
      hux_model_set_page(t.get(), kPageSettings);
      frame(t.get(), 4);
      bool opened = false;
      // The first of the page's items that Return opens a list on.
      for (const Spot& spot : tab_cycle(t.get())) {
        if (!std::strstr(spot.window->Name, "body")) continue;
        focus(t.get(), spot);
        key(t.get(), SDLK_RETURN, SDL_SCANCODE_RETURN);
        opened = imgui_press::window_shown("##Combo_00");
        if (opened) break;
        hux_model_set_page(t.get(), kPageSettings);
        frame(t.get(), 2);
      }
      ASSERT_TRUE(opened) << "no list on the settings page";
    }
    key(t.get(), SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
    EXPECT_EQ(t->launch_result, c.resumes ? kLaunchPlay : kLaunchRunning);
    EXPECT_EQ(t->resumes_paused_game, c.resumes);
    if (c.list) {
      EXPECT_FALSE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel));
    }
    hux_picker_finish(nullptr);
  }
}

// A mod provider with no packages: the Mods page shows its search field.
int no_packages(void*) { return 0; }
int no_package(void*, int, ModPackageInfo*) { return 0; }

// Escape closes the one layer in front, one layer a press, and only with
// nothing in front does it resume the paused game. Each row opens a layer
// and presses Escape until the game resumes: the first press closes that
// layer (the browser and the popup as their Cancel: nothing chosen, nothing
// set) and leaves the game paused; the next resumes it. A capture that came
// up in the frame of the press was not in front of it: that press closes
// nothing and leaves the capture, which the next press ends.
TEST_F(KeyboardNav, EscapeClosesTheOneLayerInFront) {
  ModLauncherProvider mods{};
  mods.provider_package_count = no_packages;
  mods.provider_package_get = no_package;
  struct Row {
    const char* layer;
    std::function<void(LauncherModel*)> open;
    std::function<bool(LauncherModel*)> closed;  // after the first press
    bool capture_with_the_press = false;
    int presses = 2;  // to resume
  };
  auto browser_closed = [&](LauncherModel* m) {
    return !hux_picker_browser()->open && std::string(m->content_path) == path("game.sfc");
  };
  auto no_popup = [](LauncherModel*) {
    return !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
  };
  const Row rows[] = {
      {"the built-in browser, its file field editing",
       [&](LauncherModel* m) {
         ASSERT_TRUE(open_browser(m));
         ASSERT_TRUE(ImGui::GetIO().WantTextInput);
       },
       browser_closed},
      {"the built-in browser, its list in focus",
       [&](LauncherModel* m) {
         ASSERT_TRUE(open_browser(m));
         tab(m, true);
         ASSERT_FALSE(ImGui::GetIO().WantTextInput);
       },
       browser_closed},
      {"the popup \"Skip the launcher on boot?\"",
       [&](LauncherModel* m) {
         m->skip_launcher_popup = 1;
         frame(m, 3);
         ASSERT_TRUE(imgui_press::window_shown("Skip the launcher on boot?"));
       },
       [&](LauncherModel* m) { return no_popup(m) && !m->skip_launcher_popup && !m->settings.skip_launcher; }},
      {"a settings list",
       [&](LauncherModel* m) {
         hux_model_set_page(m, kPageSettings);
         frame(m, 4);
         bool opened = false;
         // The first of the page's items that Return opens a list on.
         for (const Spot& spot : tab_cycle(m)) {
           if (!std::strstr(spot.window->Name, "body")) continue;
           focus(m, spot);
           key(m, SDLK_RETURN, SDL_SCANCODE_RETURN);
           opened = imgui_press::window_shown("##Combo_00");
           if (opened) break;
           hux_model_set_page(m, kPageSettings);
           frame(m, 2);
         }
         ASSERT_TRUE(opened) << "no list on the settings page";
       },
       no_popup},
      {"a text field editing",
       [&](LauncherModel* m) {
         m->mods = &mods;
         hux_model_set_page(m, kPageMods);
         frame(m, 4);
         focus(m, {item_id("body", "##mod_search"), imgui_press::find_window("body")});
         key(m, SDLK_RETURN, SDL_SCANCODE_RETURN);
         ASSERT_TRUE(ImGui::GetIO().WantTextInput);
       },
       [](LauncherModel*) { return !ImGui::GetIO().WantTextInput; }},
      {"a binding capture", [](LauncherModel* m) { hux_capture_begin_key(m, 3); },
       [](LauncherModel* m) { return !m->capturing; }},
      {"a binding capture begun in the frame of the press", nullptr,
       [](LauncherModel* m) { return m->capturing != 0; }, true, 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.layer);
    config_.over_paused_game = 1;
    TestModel m = build(path("game.sfc").c_str());
    std::snprintf(m->paused_rom_path, sizeof m->paused_rom_path, "%s", m->content_path);
    frame(m.get(), 3);
    if (row.open) row.open(m.get());
    if (HasFatalFailure()) return;
    key(m.get(), SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, KMOD_NONE, [&] {
      if (row.capture_with_the_press) hux_capture_begin_key(m.get(), 3);
    });
    EXPECT_EQ(m->launch_result, kLaunchRunning) << "the first press resumed the game";
    EXPECT_TRUE(row.closed(m.get())) << "the first press did not close the layer";
    for (int press = 2; press <= row.presses; ++press) {
      key(m.get(), SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
      EXPECT_EQ(m->launch_result, press == row.presses ? kLaunchPlay : kLaunchRunning) << "press " << press;
    }
    EXPECT_EQ(m->resumes_paused_game, 1);
    hux_picker_finish(nullptr);
  }
}

// Every page's controls: whatever Tab stops at, the arrows reach too.
TEST_F(KeyboardNav, OnEveryPageTheArrowsReachWhatTabReaches) {
  for (const int page : {kPageSettings, kPageController, kPageCredits, kPageAssistTools, kPageMods}) {
    SCOPED_TRACE(page);
    TestModel m = build(path("game.sfc").c_str());
    hux_model_set_page(m.get(), page);
    frame(m.get(), 4);
    const std::vector<Spot> cycle = tab_cycle(m.get());
    ASSERT_FALSE(cycle.empty());
    const std::map<ImGuiID, Spot> arrows = arrow_reach(m.get(), cycle.front());
    size_t missed = 0;
    for (const Spot& s : cycle) missed += arrows.count(s.id) ? 0 : 1;
    EXPECT_EQ(missed, 0u) << "of " << cycle.size() << " items";
  }
}

}  // namespace

}  // namespace keyboard_nav_test
