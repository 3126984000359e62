/*
 * Runs the launcher's Dear ImGui frame loop over an SDL window with an OpenGL context, and draws
 * the model's current page as three columns of cards. hux_cards_backend_run creates the ImGui
 * context, applies the theme scaled to the window, starts the SDL and OpenGL3 backends, parses the
 * automation script and loads the flag sheet. It then loops until the model's launch_result leaves
 * kLaunchRunning. Each frame polls events, refreshes pads and metrics, draws hux_frame_draw_page
 * (which maps the page to a tab for hux_draw_page_cards), clears, renders, steps the script and
 * swaps. On exit it shuts everything down and returns the result.
 */
#include "launcher/views/frame_loop.h"

#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>

#include <cstdio>

#include "host/video/gl_loader.h"
#include "launcher/model/dashboard_cards.h"
#include "launcher/window/emoji.h"
#include "launcher/launcher_front_end.h"
#include "launcher/model/launcher_model.h"
#include "launcher/window/launcher_pads.h"
#include "launcher/window/launcher_script.h"
#include "launcher/window/launcher_window.h"
#include "launcher/model/theme.h"

namespace {

// Loaded only when no flag sheet is loaded yet; if it is missing, a notice is printed and the run
// goes on.
constexpr const char kFlagSheet[] = "assets/img/flags.png";
// Every tab is laid out as this many equal-width columns side by side.
constexpr int kColumns = 3;

ImVec4 rgba(const LauncherThemeRgba& c) { return ImVec4(c.r, c.g, c.b, c.a); }

// The scheme's colours on the ImGui style the cards draw with.
void apply_theme(const LauncherTheme* t, float scale) {
  ImGuiStyle& style = ImGui::GetStyle();
  // Starts from the dark preset so every colour the theme leaves unset still has a value; with a
  // null theme only the preset and the scale apply.
  ImGui::StyleColorsDark(&style);
  if (t) {
    ImVec4* c = style.Colors;
    c[ImGuiCol_WindowBg] = rgba(t->colors[kThemeBgTop]);
    // Chained assignments give several ImGui roles one theme colour, e.g. child windows and popups
    // both take the panel colour.
    c[ImGuiCol_ChildBg] = c[ImGuiCol_PopupBg] = rgba(t->colors[kThemePanel]);
    c[ImGuiCol_FrameBg] = c[ImGuiCol_Button] = rgba(t->colors[kThemeFrame]);
    c[ImGuiCol_FrameBgHovered] = c[ImGuiCol_ButtonHovered] = rgba(t->colors[kThemeHover]);
    c[ImGuiCol_Border] = c[ImGuiCol_Separator] = rgba(t->colors[kThemeBorder]);
    c[ImGuiCol_Text] = rgba(t->colors[kThemeText]);
    c[ImGuiCol_TextDisabled] = rgba(t->colors[kThemeLabel]);
    c[ImGuiCol_CheckMark] = c[ImGuiCol_ButtonActive] = rgba(t->colors[kThemeAccent]);
    style.FrameRounding = t->metrics[kThemeFrameRounding];
    style.ChildRounding = style.WindowRounding = t->metrics[kThemeWindowRounding];
  }
  // Runs after the theme's roundings are set, so they scale too: a FrameRounding of 4 at scale 2
  // becomes 8.
  style.ScaleAllSizes(scale);
  ImGui::GetIO().FontGlobalScale = scale;
}

}  // namespace

void hux_draw_page_cards(LauncherModel* m, const LauncherTheme* t, int tab) {
  // ids stays null unless there is a model with a profile and tab is 0..2; the list it points to
  // ends at a null entry.
  const char* const* ids = m && m->profile && tab >= 0 && tab < 3 ? m->profile->dashboard_columns[tab] : nullptr;
  if (!ids) return;
  const float gap = t ? t->metrics[kThemeSpacing] : 16.0f;
  // Splits the free width after the gaps, e.g. 1000 wide with gap 16 gives (1000 - 32) / 3 ≈ 322.7
  // per column.
  const float width = (ImGui::GetContentRegionAvail().x - gap * (kColumns - 1)) / kColumns;
  for (int column = 0; column < kColumns; ++column) {
    // Columns 1 and 2 sit on column 0's line with exactly `gap` between them.
    if (column) ImGui::SameLine(0, gap);
    char id[24];  // "##column" and any int
    std::snprintf(id, sizeof id, "##column%d", column);
    // Width is floored at 1 because ImGui reads a zero or negative child width as relative to the
    // remaining space.
    if (ImGui::BeginChild(id, ImVec2(width > 1 ? width : 1, 0), false)) {
      // Every column walks the whole list and keeps only cards whose tab and column match, so list
      // order is the top-to-bottom order within a column; a null row is skipped.
      for (const char* const* card = ids; *card; ++card) {
        const DashboardCard* row = hux_card_shown(m, *card);
        if (!row || row->tab != tab || row->column != column) continue;
        // The card id scopes each card's widget ids, so two cards can use the same labels.
        ImGui::PushID(*card);
        row->draw(m, t);
        ImGui::PopID();
      }
    }
    // EndChild is called whether or not BeginChild returned true, as ImGui requires.
    ImGui::EndChild();
  }
}

void hux_frame_draw_page(LauncherModel* m, const LauncherTheme* t) {
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->Pos);
  ImGui::SetNextWindowSize(viewport->Size);
  // Covers the whole main viewport every frame, cannot be moved, keeps no ini state and never
  // comes in front of popups.
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;
  if (ImGui::Begin("##launcher", nullptr, flags)) {
    switch (m->page) {
      case kPageDashboard:
        hux_draw_page_cards(m, t, kTabDashboard);
        break;
      case kPageSettings:
        hux_draw_page_cards(m, t, kTabSettings);
        break;
      case kPageController:
        hux_draw_page_cards(m, t, kTabController);
        break;
      default:  // pages that are not part of this build
        break;
    }
  }
  // End is paired with Begin even when Begin returned false.
  ImGui::End();
}

int hux_cards_backend_run(LauncherWindow* w, LauncherModel* m, const LauncherTheme* t) {
  // Without a window or a model nothing is set up, and quit is returned.
  if (!w || !w->window || !m) return kLaunchQuit;
  IMGUI_CHECKVERSION();
  ImGuiContext* context = ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;  // the layout is the pages', not a file's
  // Scale is floored at 1, e.g. 2 units per logical pixel doubles padding, rounding and fonts.
  apply_theme(t, w->window_units_per_logical > 1 ? w->window_units_per_logical : 1.0f);
  ImGui_ImplSDL2_InitForOpenGL(w->window, w->gl_context);
  ImGui_ImplOpenGL3_Init("#version 330 core");
  // Parsed before the first frame, so hux_script_step can act from the first frame on.
  hux_script_parse();
  if (!hux_flags_loaded() && !hux_flags_load(kFlagSheet))
    std::fprintf(stderr, "[hux] no flag sheet at assets/img/flags.png; flags fall back to the emoji provider\n");

  LauncherPad pads[kLauncherPadSlots];
  // Ends only when something sets launch_result away from kLaunchRunning: a close event below, or
  // model or script code.
  while (m->launch_result == kLaunchRunning) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      // ImGui sees every event, including the ones that quit.
      ImGui_ImplSDL2_ProcessEvent(&e);
      // Quits on SDL_QUIT or on a close of this window's id; close events for other windows are
      // ignored.
      if (e.type == SDL_QUIT ||
          (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE &&
           e.window.windowID == SDL_GetWindowID(w->window)))
        m->launch_result = kLaunchQuit;
    }
    hux_pads_refresh(pads, kLauncherPadSlots, 0);
    hux_platform_update_metrics(w);
    // Polled each frame so the toolchain check's result is in the model before the page is drawn.
    hux_model_poll_toolchain_check(m);

    // Both backends start their frame before ImGui::NewFrame.
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    hux_frame_draw_page(m, t);
    ImGui::Render();
    // Uses the pixel size so the whole drawable is covered, whatever the window-unit size.
    glViewport(0, 0, w->pixel_width, w->pixel_height);
    // With a null theme the clear is black; alpha is always forced to 1.
    const LauncherThemeRgba bg = t ? t->colors[kThemeBgTop] : LauncherThemeRgba{0, 0, 0, 1};
    glClearColor(bg.r, bg.g, bg.b, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    // The script's screenshot reads this frame before it is shown.
    hux_script_step(w, m);
    // Swap comes after the script step, so a screenshot sees the rendered frame before it is
    // shown.
    hux_platform_swap(w);
  }
  // Teardown runs in the reverse order of setup, and the context is destroyed last.
  hux_pads_close_all();
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext(context);
  return m->launch_result;
}
