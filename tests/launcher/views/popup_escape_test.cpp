// Escape over each popup of the launcher, in Dear ImGui frames without a
// display, drawn as the frame loop draws them (the main window; the setup
// page alone while a setup job runs; the preparation window alone while a
// mod prepares): one press takes the popup's Cancel, else its way out that
// changes nothing (Back, Close, Later, Keep my seat), and nothing else; a
// popup that must be answered keeps its place and says on its face that
// Escape does not close it.
#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "launcher/bindings/seats.h"
#include "launcher/content/content_selection.h"
#include "launcher/jobs/prep_job.h"
#include "launcher/jobs/settings_ops.h"
#include "launcher/launcher.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/theme.h"
#include "launcher/netplay/moderation.h"
#include "launcher/netplay/netplay_ops.h"
#include "launcher/views/common/imgui_compat.h"
#include "launcher/views/common/pages.h"
#include "launcher/views/common/prepare_modal.h"
#include "launcher/views/common/widgets.h"
#include "launcher/views/frame/main_window.h"
#include "launcher/views/netplay/netplay_views.h"
#include "launcher/views/netplay/room_panels.h"
#include "launcher/views/setup/page_setup.h"
#include "launcher/window/picker_browser.h"
#include "tests/launcher/imgui_frames.h"
#include "tests/launcher/imgui_press.h"
#include "tests/launcher/jobs/fake_mods.h"
#include "tests/launcher/model_fixture.h"
#include "tests/launcher/netplay/fake_netplay_service.h"
#include "tests/launcher/views/setup_double.h"

namespace popup_escape_test {

namespace {

using imgui_press::window_shown;

// Whether a frame's text holds `part`; the log breaks wrapped text into
// lines, so a line break counts as a blank.
bool has(std::string text, const std::string& part) {
  for (char& c : text)
    if (c == '\n') c = ' ';
  return text.find(part) != std::string::npos;
}

bool any_popup(void) { return ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel); }

class PopupEscape : public LauncherFolderTest {
 protected:
  void SetUp() override {
    LauncherFolderTest::SetUp();
    context_ = headless_imgui_context(1100, 880);
    headless_keyboard_nav();
    hux_theme_default(&theme_);
    hux_view_set_theme(&theme_);
    hux_nav_reset();
    hux_view_netplay_reset();
    hux_view_room_reset();
    hux_net_reset_blocked();
    hux_moderation_load(path(".").c_str());  // the list's file stays in the scratch folder
    hux_net_set_clock(FakeNetplayService::clock_ms);
    setup_double::reset();
    write_text(path("game.sfc"), std::string(65536, '\0'));
    std::snprintf(settings_.player_name, sizeof settings_.player_name, "%s", "Robin");
  }
  void TearDown() override {
    setup_double::release();
    setup_double::wait_worker_done();
    active_prep_job = nullptr;
    hux_picker_finish(nullptr);
    hux_net_set_clock(nullptr);
    hux_view_set_theme(nullptr);
    ImGui::DestroyContext(context_);
    LauncherFolderTest::TearDown();
  }

  // One frame as the frame loop draws it; the text it drew (Dear ImGui's
  // log ends with the first popup or window that ends).
  std::string frame(LauncherModel* m) {
    hux_model_poll_toolchain_check(m);
    hux_nav_before_frame();
    return logged_frame(path("frame.log"), [&] {
      hux_nav_after_new_frame();
      if (active_prep_job && active_prep_job->running) hux_view_prepare_modal(&theme_);
      else if (m->job_running) hux_page_first_run_setup(m, &theme_);
      else hux_view_main_window(m, &theme_, 1100);
    });
  }
  std::string frames(LauncherModel* m, int count = 3) {
    std::string text;
    for (int i = 0; i < count; ++i) text = frame(m);
    return text;
  }
  auto drawer(LauncherModel* m) {
    return [this, m] { frame(m); };
  }
  // Escape goes down for a frame and up, as the back end hands it on; the
  // text of the last of the frames after.
  std::string escape(LauncherModel* m) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeysDown[SDL_SCANCODE_ESCAPE] = true;
    frame(m);
    io.KeysDown[SDL_SCANCODE_ESCAPE] = false;
    return frames(m, 4);
  }

  // The netplay service, with Bo (this player) in a room of three.
  void netplay(bool in_room) {
    config_.netplay_enabled = 1;
    config_.netplay = &fake_->table;
    fake_->connected = true;
    fake_->in_room = in_room;
    fake_->seat_count = 4;
    fake_->members = {FakeNetplayService::member(0, "Ada", 1, 0), FakeNetplayService::member(1, "Bo", 0, 1),
                     FakeNetplayService::member(2, "Cy")};
  }
  // A plan entry of the host's that this player lacks.
  static NetplayPlanEntry missing_entry(void) {
    NetplayPlanEntry e{};
    std::snprintf(e.package_id, sizeof e.package_id, "%s", "turbo-music");
    std::snprintf(e.name, sizeof e.name, "%s", "Turbo Music");
    std::snprintf(e.version, sizeof e.version, "%s", "0.9");
    return e;
  }

  ImGuiContext* context_ = nullptr;
  LauncherTheme theme_{};
  std::unique_ptr<FakeNetplayService> fake_;  // a new one for each row
  fake_mods::Fake mods_;
  ModLauncherProvider mods_table_{};
  PrepJob job_;
};

// A mod's provider that prepares with progress reports (and so can stop).
int prepare_with_progress(void*, const char*, ModProgressFn, void*) { return 1; }

// Each row opens one popup and presses Escape once: `escape` names what the
// press does, `done` checks it (what the way out did, and that nothing else
// happened). A popup that keeps its place names the sentence on its face.
TEST_F(PopupEscape, OneEscapeOverEachPopup) {
  struct Row {
    const char* popup;
    const char* escape;  // what one press does
    std::function<void()> prepare;                    // before the model is built
    std::function<void(LauncherModel*)> open;         // after it: the popup shows
    std::function<bool(LauncherModel*)> done;         // after one press
    const char* face = nullptr;                       // a popup that stays says this
    int presses = 1;  // a text field in edit mode is a layer of its own
  };
  const Row rows[] = {
      // ---- The home page and the settings
      {"Skip the launcher on boot?", "Cancel", nullptr, [](LauncherModel* m) { m->skip_launcher_popup = 1; },
       [](LauncherModel* m) { return !m->skip_launcher_popup && !m->settings.skip_launcher && !any_popup(); }},
      {"Restore default settings?", "Cancel", nullptr,
       [](LauncherModel* m) {
         m->settings.volume = 37;
         m->restore_defaults_popup = 1;
       },
       [](LauncherModel* m) { return !m->restore_defaults_popup && m->settings.volume == 37 && !any_popup(); }},
      {"Optimize FMV Playback?", "Cancel", nullptr, [](LauncherModel* m) { m->fmv_optimize_popup = 1; },
       [](LauncherModel* m) { return !m->fmv_optimize_popup && !m->job_running && !any_popup(); }},
      {"Apply FMV Timing Opt?", "Cancel", nullptr, [](LauncherModel* m) { m->fmv_timing_popup = 1; },
       [](LauncherModel* m) { return !m->fmv_timing_popup && !m->job_running && !any_popup(); }},
      {"Switch BIOS?", "Cancel", nullptr,
       [](LauncherModel* m) {
         std::snprintf(m->pending_bios_path, sizeof m->pending_bios_path, "%s", "/bios/retail.bin");
         m->bios_switch_popup = 1;
       },
       [](LauncherModel* m) { return !m->bios_switch_popup && !m->pending_bios_path[0] && !any_popup(); }},
      {"BIOS not ready to Play", "Cancel", nullptr, [](LauncherModel* m) { m->bios_popup_open = 1; },
       [](LauncherModel* m) { return !m->bios_popup_open && m->launch_result == kLaunchRunning && !any_popup(); }},
      {"Remove mod package?", "Cancel",
       [&] {
         mods_table_ = fake_mods::table(&mods_);
         mods_table_.provider_feature_option_get = nullptr;  // the packages view alone
         mods_.packages = {fake_mods::removable_package("a.pack", "Alpha", "1.0")};
         config_.mods = &mods_table_;
       },
       [&](LauncherModel* m) {
         hux_model_set_page(m, kPageMods);
         frames(m);
         imgui_press::click_in(drawer(m), "##mod_detail", "Remove");
         frames(m, 2);
       },
       [&](LauncherModel*) { return mods_.calls.empty() && !any_popup(); }},

      {"Rename Controller", "its name field, then Cancel", nullptr,
       [&](LauncherModel* m) {
         m->settings.seat_source[0] = kSeatGamepad;
         std::snprintf(m->settings.pad_guid[0], sizeof m->settings.pad_guid[0], "%s", "0300aa");
         std::snprintf(m->seat_pad_name[0], sizeof m->seat_pad_name[0], "%s", "Pad");
         hux_model_set_page(m, kPageController);
         frames(m);
         imgui_press::click_in(drawer(m), "cfg_src", "Rename");
         frames(m, 2);
         ASSERT_TRUE(ImGui::GetIO().WantTextInput) << "the name field takes the keyboard";
         ImGui::GetIO().AddInputCharactersUTF8("X");
       },
       [](LauncherModel* m) { return std::string(m->seat_pad_name[0]) == "Pad" && !any_popup(); }, nullptr, 2},

      // ---- The first-run setup of a setup build
      {"First-run setup, its build tools step", "nothing", [&] { setup_double::attach(&config_); }, nullptr,
       [](LauncherModel* m) {
         return window_shown("First-run setup") && m->setup_active && !m->toolchain_step_done &&
                m->launch_result == kLaunchRunning;
       },
       "Escape does not close the setup: finish it, or press Quit."},
      {"First-run setup, its ROM step after the build tools", "Back",
       [&] {
         setup_double::attach(&config_);
         setup_double::pipeline().usable = 1;
       },
       [](LauncherModel* m) { ASSERT_TRUE(m->toolchain_step_done) << "the tools work: the ROM step shows"; },
       [](LauncherModel* m) {
         return window_shown("First-run setup") && !m->toolchain_step_done && m->launch_result == kLaunchRunning;
       }},
      {"First-run setup, its ROM step without a build tools step", "nothing",
       [&] {
         setup_double::attach(&config_);
         config_.toolchain_managed = 0;
       },
       nullptr,
       [](LauncherModel* m) {
         return window_shown("First-run setup") && m->setup_active && m->launch_result == kLaunchRunning;
       },
       "Escape does not close the setup: finish it, or press Quit."},
      {"Setup progress", "nothing",
       [&] {
         setup_double::attach(&config_);
         setup_double::pipeline().install.hold = true;
       },
       [&](LauncherModel* m) {
         frames(m);
         imgui_press::click_in(drawer(m), "First-run setup", "Next##tc_next");
         ASSERT_TRUE(m->job_running);
         ASSERT_TRUE(setup_double::wait_reported());
       },
       [](LauncherModel* m) { return m->job_running && window_shown("Setup progress"); },
       "Escape does not stop it: what comes next needs its result."},
      {"Preparing game, a mod that reports progress", "Cancel", nullptr,
       [&](LauncherModel*) {
         job_.running = 1;
         job_.prepare_fn = prepare_with_progress;
         active_prep_job = &job_;
       },
       [&](LauncherModel*) { return job_.cancel.load(); }},
      {"Preparing game, a mod that prepares in one step", "nothing", nullptr,
       [&](LauncherModel*) {
         job_.running = 1;
         active_prep_job = &job_;
       },
       [&](LauncherModel*) { return !job_.cancel.load() && window_shown("Preparing game##launch_commit"); },
       "This mod prepares in one step that cannot be stopped part-way, so Escape does not close this window."},

      // ---- Netplay: the lobby browser's popups
      {"Player Name", "Cancel", [&] { netplay(false); },
       [](LauncherModel* m) {
         m->page = kPageNetplay;
         std::snprintf(m->player_name_edit, sizeof m->player_name_edit, "%s", "Robyn");
         m->player_name_popup = 1;
       },
       [&](LauncherModel* m) {
         return !m->player_name_popup && std::string(m->settings.player_name) == "Robin" &&
                !fake_->called("set_player_name") && !any_popup();
       }},
      {"Network Settings", "Cancel", [&] { netplay(false); },
       [&](LauncherModel* m) {
         m->page = kPageNetplay;
         frames(m);  // the first visit hands the service the saved address
         std::snprintf(m->lobby_url, sizeof m->lobby_url, "%s", "wss://typo");
         m->network_settings_popup = 1;
       },
       [&](LauncherModel* m) {
         return !m->network_settings_popup && std::string(m->lobby_url) == fake_->lobby_url &&
                !fake_->called("set_lobby_url") && !any_popup();
       }},
      {"Host Lobby", "Cancel", [&] { netplay(false); },
       [](LauncherModel* m) {
         m->page = kPageNetplay;
         m->host_lobby_popup = 1;
       },
       [&](LauncherModel* m) { return !m->host_lobby_popup && !fake_->called("host_lobby") && !any_popup(); }},
      {"Join Direct", "Cancel", [&] { netplay(false); },
       [](LauncherModel* m) {
         m->page = kPageNetplay;
         m->join_direct_popup = 1;
       },
       [&](LauncherModel* m) { return !m->join_direct_popup && !fake_->called("join_lobby") && !any_popup(); }},
      {"Join Lobby", "Cancel", [&] { netplay(false); },
       [](LauncherModel* m) {
         m->page = kPageNetplay;
         m->join_lobby_popup = 1;
       },
       [&](LauncherModel* m) { return !m->join_lobby_popup && !fake_->called("join_lobby") && !any_popup(); }},
      {"Automatch", "Cancel",
       [&] {
         netplay(false);
         fake_->automatch = true;
         fake_->queues = {FakeNetplayService::queue("ranked", "Ranked")};
       },
       [](LauncherModel* m) {
         m->page = kPageNetplay;
         m->automatch_chooser_popup = 1;
       },
       [&](LauncherModel* m) { return !m->automatch_chooser_popup && !fake_->called("join_queue") && !any_popup(); }},
      {"Match found", "nothing",
       [&] {
         netplay(false);
         fake_->automatch = true;
         fake_->automatch_state = 2;
         fake_->has_offer = true;
         std::snprintf(fake_->offer.name, sizeof fake_->offer.name, "%s", "Kai");
         fake_->offer.seconds_left = 8;
       },
       [](LauncherModel* m) { m->page = kPageNetplay; },
       [&](LauncherModel*) { return window_shown("Match found") && fake_->offer_answer == -1; },
       "Escape does not answer it: choose Accept or Decline."},
      {"Ignored & Blocked", "Close", [&] { netplay(false); },
       [](LauncherModel* m) {
         m->page = kPageNetplay;
         m->moderation_popup = 1;
       },
       [](LauncherModel* m) { return !m->moderation_popup && !any_popup(); }},
      {"Report Message", "Cancel", [&] { netplay(false); },
       [](LauncherModel* m) {
         m->page = kPageNetplay;
         std::snprintf(m->report_message_id, sizeof m->report_message_id, "%s", "m-1");
         m->report_popup = 1;
       },
       [&](LauncherModel* m) { return !m->report_popup && fake_->reports.empty() && !any_popup(); }},

      // ---- Netplay: the room's popups
      {"Lobby Settings", "Close", [&] { netplay(true); }, [](LauncherModel* m) { m->lobby_settings_popup = 1; },
       [](LauncherModel* m) { return !m->lobby_settings_popup && !any_popup(); }},
      {"Swap seats?", "Keep my seat",
       [&] {
         netplay(true);
         fake_->pending_swap_name = "Cy";
         fake_->pending_swap_seat = 2;
       },
       nullptr,
       [&](LauncherModel*) {
         return fake_->last_args["answer_swap_request"] == "0" && fake_->local_member()->seat == 1 && !any_popup();
       }},
      {"Game ROM needed", "Later", [&] { netplay(true); },
       [](LauncherModel* m) { ASSERT_FALSE(hux_model_ready_to_play(m)) << "no ROM chosen"; },
       [](LauncherModel* m) { return m->page == kPageLobby && !any_popup(); }},
      {"Lobby Mods", "Close",
       [&] {
         netplay(true);
         mods_table_ = fake_mods::table(&mods_);
         config_.mods = &mods_table_;
       },
       [](LauncherModel* m) { m->lobby_mods_popup = 1; },
       [](LauncherModel* m) { return !m->lobby_mods_popup && !any_popup(); }},
      {"Download from the host?", "Cancel (Lobby Mods stays)",
       [&] {
         netplay(true);
         mods_table_ = fake_mods::table(&mods_);
         config_.mods = &mods_table_;
         fake_->plan = {missing_entry()};
         fake_->missing_mods = 1;
       },
       [&](LauncherModel* m) {
         m->lobby_mods_popup = 1;
         frames(m);
         imgui_press::click_in(drawer(m), "##lobby_plan_list", "##get", {0});
         frames(m, 2);
       },
       [&](LauncherModel* m) {
         return !window_shown("Download from the host?") && window_shown("Lobby Mods") && m->lobby_mods_popup &&
                !fake_->called("download_entry") && !fake_->called("download_all");
       }},
      {"Mod files needed", "Later",
       [&] {
         netplay(true);
         mods_.resources = {fake_mods::resource("rom", "Other game ROM", 1)};
         mods_table_ = fake_mods::table(&mods_);
         config_.mods = &mods_table_;
         NetplayPlanEntry e = missing_entry();
         std::snprintf(e.features, sizeof e.features, "%s", "boss_rush");
         e.installed = 1;
         fake_->plan = {e};
       },
       nullptr, [](LauncherModel*) { return !any_popup(); }},
  };
  const LauncherConfig config = config_;
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.popup) + ": Escape takes " + row.escape);
    config_ = config;
    fake_ = std::make_unique<FakeNetplayService>();
    mods_ = fake_mods::Fake{};
    job_.running = 0;
    job_.prepare_fn = nullptr;
    job_.cancel = false;
    active_prep_job = nullptr;
    setup_double::release();
    ASSERT_TRUE(setup_double::wait_worker_done());
    setup_double::reset();
    hux_view_netplay_reset();
    hux_view_room_reset();
    if (row.prepare) row.prepare();
    // A room's own popups want the ROM that the room's "Game ROM needed" asks for.
    const bool rom = std::string(row.popup) != "Game ROM needed";
    TestModel m = build(rom ? path("game.sfc").c_str() : nullptr);
    ASSERT_TRUE(toolchain_check_answered(m.get()));
    frames(m.get());
    if (row.open) row.open(m.get());
    if (HasFatalFailure()) return;
    const std::string before = frames(m.get());
    const char* name = std::string(row.popup).rfind("First-run setup", 0) == 0 ? "First-run setup"
                       : std::string(row.popup).rfind("Preparing game", 0) == 0 ? "Preparing game##launch_commit"
                                                                                 : row.popup;
    ASSERT_TRUE(window_shown(name)) << "the popup did not open";
    fake_->clear_log();  // what the service hears from here on, the press made
    std::string after;
    for (int press = 1; press <= row.presses; ++press) {
      if (press > 1) {
        EXPECT_TRUE(window_shown(name)) << "press " << press - 1 << " closed more than its layer";
      }
      after = escape(m.get());
    }
    EXPECT_TRUE(row.done(m.get())) << "after one Escape";
    if (row.face) {
      EXPECT_TRUE(has(before, row.face)) << before;
      EXPECT_TRUE(has(after, row.face)) << after;
    }
    setup_double::release();
  }
}

}  // namespace

}  // namespace popup_escape_test
