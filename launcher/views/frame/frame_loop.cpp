#include "launcher/views/frame/frame_loop.h"

#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstdlib>

#include "base/host_log.h"
#include "host/video/gl_loader.h"
#include "launcher/bindings/bind_bridge.h"
#include "launcher/jobs/play_commit.h"
#include "launcher/jobs/prep_job.h"
#include "launcher/jobs/settings_ops.h"
#include "launcher/jobs/setup_job.h"
#include "launcher/launcher.h"
#include "launcher/launcher_front_end.h"
#include "launcher/model/dashboard_cards.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/theme.h"
#include "launcher/netplay/moderation.h"
#include "launcher/views/common/imgui_compat.h"
#include "launcher/views/frame/main_window.h"
#include "launcher/views/common/pages.h"
#include "launcher/views/common/prepare_modal.h"
#include "launcher/views/common/view_setup.h"
#include "launcher/views/common/widgets.h"
#include "launcher/window/emoji.h"
#include "launcher/window/launcher_script.h"
#include "launcher/window/launcher_window.h"

namespace {

constexpr const char kFlagSheet[] = "assets/img/flags.png";
constexpr int kColumns = 3;
constexpr int kEventWaitMs = 16;  // an idle launcher still draws about 60 frames a second

// What the loop keeps for the pages while it runs.
struct PadState {
  LauncherPad slots[kLauncherPadSlots];
  int count = 0;
  bool used = false;
  uint32_t held = 0;     // buttons held on any pad at the last refresh
  uint32_t pressed = 0;  // buttons that went down this frame
};
PadState g_pads;

bool env_first_is_1(const char* name) {
  const char* v = std::getenv(name);
  return v && v[0] == '1';
}

int env_int(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::atoi(v) : 0;
}

void rescale_event(SDL_Event* e, float units) {
  if (units == 1.0f || units <= 0) return;
  switch (e->type) {
    case SDL_MOUSEMOTION:
      e->motion.x = int(float(e->motion.x) / units);
      e->motion.y = int(float(e->motion.y) / units);
      e->motion.xrel = int(float(e->motion.xrel) / units);
      e->motion.yrel = int(float(e->motion.yrel) / units);
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      e->button.x = int(float(e->button.x) / units);
      e->button.y = int(float(e->button.y) / units);
      break;
    case SDL_MOUSEWHEEL:
      e->wheel.mouseX = int(float(e->wheel.mouseX) / units);
      e->wheel.mouseY = int(float(e->wheel.mouseY) / units);
      break;
    default: break;
  }
}

// This window's close (its close button, Alt+F4): SDL adds an SDL_QUIT only
// when it is the program's last window, which over a paused game it is not.
bool closes(const SDL_Event& e, const LauncherWindow* w) {
  return e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE &&
         e.window.windowID == SDL_GetWindowID(w->window);
}

// A close request waits for a running preparation worker.
void request_close(LauncherWindow* w, PrepJob* job) {
  if (job->running) job->close_after_job = 1;
  else w->close_requested = 1;
}

void handle_event(SDL_Event* e, LauncherWindow* w, LauncherModel* m, PrepJob* job) {
  hux_pointer_event(e);
  rescale_event(e, w->window_units_per_logical);
  if (e->type == SDL_QUIT) w->quit_requested = 1;
  if (e->type == SDL_QUIT || closes(*e, w)) request_close(w, job);
  if (!job->running && hux_view_capture_event(m, e)) return;  // a binding capture took it
  if (e->type == SDL_JOYBUTTONDOWN || e->type == SDL_CONTROLLERBUTTONDOWN) g_pads.used = true;
  if (e->type == SDL_CONTROLLERBUTTONDOWN && e->cbutton.button < 32) g_pads.pressed |= 1u << e->cbutton.button;
  if (hux_nav_key_event(e)) hux_input_apply(e);
}

void refresh_pads(LauncherModel* m) {
  g_pads.count = hux_pads_refresh(g_pads.slots, kLauncherPadSlots, m->gyro_offered);
  uint32_t held = 0;
  for (int i = 0; i < g_pads.count; ++i) held |= hux_pads_buttons(g_pads.slots[i].instance_id);
  g_pads.pressed |= held & ~g_pads.held;
  g_pads.held = held;
  hux_bind_assign_pads(m, g_pads.slots, g_pads.count);
  hux_bind_snes_assign_pads(m, g_pads.slots, g_pads.count);
  hux_view_capture_frame(m, g_pads.slots, g_pads.count);
}

bool gamepad_navigation(const LauncherModel* m, const PrepJob& job) {
  const bool capturing = m->capturing || m->capture_hotkey || m->capture_camera || m->map_all_active;
  return g_pads.used && !capturing && !job.running;
}

bool running(const LauncherWindow* w, const LauncherModel* m, const PrepJob& job) {
  return (m->launch_result == kLaunchRunning && !w->close_requested) || job.running || m->job_running;
}

// Ahead of PLAY, when nothing else is going on.
bool auto_prepare_now(const LauncherWindow* w, const LauncherModel* m) {
  const int p = m->page;
  return m->launch_result == kLaunchRunning && !w->close_requested && m->content_selected && !m->job_running &&
         p != kPageNetplay && p != kPageLobby && p != kPageNetplayMode && p != kPageSignIn &&
         !ImGui::IsAnyItemActive() && !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
}

}  // namespace

const LauncherPad* hux_view_pad_slots(int* count) {
  if (count) *count = g_pads.count;
  return g_pads.slots;
}

bool hux_view_pad_used(void) { return g_pads.used; }

bool hux_view_pad_pressed(int button) { return button >= 0 && button < 32 && (g_pads.pressed >> button) & 1u; }

void hux_draw_page_cards(LauncherModel* m, const LauncherTheme* t, int tab) {
  const char* const* ids = m && m->profile && tab >= 0 && tab < 3 ? m->profile->dashboard_columns[tab] : nullptr;
  if (!ids) return;
  const float gap = t ? t->metrics[kThemeSpacing] : 16.0f;
  const float width = (ImGui::GetContentRegionAvail().x - gap * (kColumns - 1)) / kColumns;
  for (int column = 0; column < kColumns; ++column) {
    if (column) ImGui::SameLine(0, gap);
    char id[24];  // "##column" and any int
    std::snprintf(id, sizeof id, "##column%d", column);
    if (ImGui::BeginChild(id, ImVec2(width > 1 ? width : 1, 0), false, ImGuiWindowFlags_NavFlattened)) {
      for (const char* const* card = ids; *card; ++card) {
        const DashboardCard* row = hux_card_shown(m, *card);
        if (!row || row->tab != tab || row->column != column) continue;
        ImGui::PushID(*card);
        row->draw(m, t);
        ImGui::PopID();
      }
    }
    ImGui::EndChild();
  }
}

int backend_run(LauncherWindow* w, LauncherModel* m, const LauncherTheme* t) {
  if (!w || !w->window || !m) return kLaunchQuit;
  PrepJob job;
  active_prep_job = &job;
  hux_boot_mark("hux:backend_run:begin");
  IMGUI_CHECKVERSION();
  ImGuiContext* context = ImGui::CreateContext();
  g_pads = PadState{};
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // the layout is the pages', not a file's
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  const bool nav_always = env_first_is_1("ZEP_NAV_ALWAYS");
  LauncherTheme fallback;
  const LauncherTheme* theme = t ? t : hux_theme_default(&fallback);
  hux_view_set_theme(theme);
  ImGui_ImplSDL2_InitForOpenGL(w->window, w->gl_context);
  hux_pointer_reset();
  hux_nav_reset();
  hux_input_reset();
  ImGui_ImplOpenGL3_Init("#version 330");
  // Made now, so the font builds below replace the font texture instead of
  // the back end's first frame making a second one.
  ImGui_ImplOpenGL3_CreateDeviceObjects();
  hux_boot_mark("hux:imgui_gl_ready");

  hux_view_load_textures(m);
  if (!hux_flags_loaded() && !hux_flags_load(hux_view_asset_path(kFlagSheet).c_str()))
    host_say(stderr, "[hux] no flag sheet at assets/img/flags.png; flags fall back to the emoji provider\n");
  hux_boot_mark("hux:textures_loaded");
  const HuxFontPaths fonts = hux_view_font_paths();
  hux_script_parse();
  hux_moderation_load(hux_view_asset_path("").c_str());
  const int smoke_frames = env_int("ZEP_SMOKE_FRAMES");
  int frames_run = 0;
  float fonts_scale = 0;
  bool first_swap_done = false;

  for (;;) {
    if (w->quit_requested && !job.running && !m->job_running) break;  // no resume to commit
    if (hux_prep_job_collect(&job, m, &w->close_requested)) break;
    if (!running(w, m, job)) break;
    if (smoke_frames > 0 && ++frames_run > smoke_frames) {
      if (job.running) {
        job.close_after_job = 1;
      } else {
        w->close_requested = 1;
        if (!m->job_running) break;
      }
    }

    g_pads.pressed = 0;
    // At most one change of each key and button a frame: the rest of the
    // events wait, and the loop does not sleep while they do.
    hux_input_poll(kEventWaitMs);
    SDL_Event e;
    while (hux_input_next(&e)) handle_event(&e, w, m, &job);
    hux_platform_update_metrics(w);
    if (w->ui_scale != fonts_scale || hux_view_fonts_rebuild_due()) {
      hux_view_build_fonts(theme, w->ui_scale, fonts);
      fonts_scale = w->ui_scale;
      if (!first_swap_done) hux_boot_mark("hux:fonts_built");
    }
    if (!job.running) refresh_pads(m);
    hux_model_poll_toolchain_check(m);
    // The setup job is polled by the first-run setup page, drawn every frame while one runs.

    ImGui_ImplOpenGL3_NewFrame();
    if (gamepad_navigation(m, job)) io.ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
    else io.ConfigFlags &= ~ImGuiConfigFlags_NavEnableGamepad;
    ImGui_ImplSDL2_NewFrame();
    hux_pointer_apply();
    hux_view_display_scale(w);
    hux_nav_before_frame();
    ImGui::NewFrame();
    hux_nav_after_new_frame();
    hux_pointer_after_new_frame();
    if (nav_always) GImGui->NavDisableHighlight = false;
    if (job.running) hux_prep_job_cancel_on_close(&job, job.close_after_job || w->close_requested);

    if (job.running) hux_view_prepare_modal(theme);
    else if (m->job_running) hux_page_first_run_setup(m, theme);
    else hux_view_main_window(m, theme, float(w->logical_width));
    ImGui::Render();
    if (!job.running && auto_prepare_now(w, m)) hux_view_auto_prepare(m);
    if (job.start_requested) {
      if (w->close_requested) job.close_after_job = 1;
      hux_prep_job_launch_thread(&job);
    }

    glViewport(0, 0, w->pixel_width, w->pixel_height);
    const LauncherThemeRgba& bg = theme->colors[kThemeBgTop];
    glClearColor(bg.r, bg.g, bg.b, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    // The script's screenshot reads this frame before it is shown.
    if (job.running) {
      if (hux_script_step_modal(w)) job.close_after_job = 1;
    } else if (!m->job_running) {
      hux_script_step(w, m);
    } else if (hux_script_step_modal(w)) {
      w->close_requested = 1;
    }
    hux_job_retry_start(m);
    hux_platform_swap(w);
    if (!first_swap_done) {
      first_swap_done = true;
      hux_boot_mark("hux:first_swap");
    }
  }

  hux_boot_mark("hux:action_requested");
  hux_input_reset();  // events still carried were meant for these pages
  hux_pads_close_all();
  hux_boot_mark("hux:input_closed");
  hux_view_free_gallery();
  hux_view_free_textures();
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext(context);
  hux_view_set_theme(nullptr);
  hux_boot_mark("hux:backend_closed");

  // Closing over the paused game resumes that game, whatever ROM is chosen;
  // a commit that fails at this point has left its sentence on standard error.
  // A quit request ends it: the request goes back on SDL's queue, where the
  // game takes it as it does over its own window.
  if (w->quit_requested && !m->job_running) {
    m->launch_result = kLaunchQuit;
    if (m->over_paused_game) {
      SDL_Event quit{};
      quit.type = SDL_QUIT;
      SDL_PushEvent(&quit);
    }
  }
  if (w->close_requested && m->launch_result == kLaunchRunning && m->over_paused_game && !m->job_running)
    hux_view_resume_on_close(m);
  if (m->job_running) m->launch_result = kLaunchRunning;
  else if (w->close_requested && m->launch_result == kLaunchRunning) m->launch_result = kLaunchQuit;
  if (m->launch_result == kLaunchPlay || m->launch_result == kLaunchRebuild)
    hux_bind_save_pad_names(m, g_pads.slots, g_pads.count);
  active_prep_job = nullptr;
  hux_prep_job_teardown(&job);
  return m->launch_result;
}
