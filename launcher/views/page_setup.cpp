// The first-run setup. Stand-in until the page is built: while a setup job
// runs, a window with its title, progress and status; while the setup page
// is asked for without a job, the same window with "Continue to launcher".
#include <imgui.h>

#include "launcher/jobs/setup_job.h"
#include "launcher/model/launcher_model.h"
#include "launcher/views/imgui_compat.h"
#include "launcher/views/pages.h"
#include "launcher/views/view_setup.h"
#include "launcher/views/widgets.h"

void hux_page_first_run_setup(LauncherModel* m, const LauncherTheme* theme) {
  if (!m->job_running && !m->setup_active) return;
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  if (m->job_running) hux_view_backdrop(vp->Pos, vp->Size);
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x / 2, vp->Pos.y + vp->Size.y / 2), ImGuiCond_Always,
                          ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(480, 0));
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                 ImGuiWindowFlags_NoSavedSettings;
  if (ImGui::Begin("Setup##first_run", nullptr, flags)) {
    hux_view_section_header(m->job_running && m->job_title[0] ? m->job_title : "SETUP", theme);
    if (m->job_running) hux_progress_bar(m->job_progress, ImVec2(0, 12));
    if (m->job_status[0]) hux_view_text_wrapped(m->job_status);
    if (m->job_error[0]) {
      const ImVec4 warning = hux_view_color(kThemeWarning);
      hux_view_text_wrapped(m->job_error, 0, &warning);
    }
    if (!m->job_running && ImGui::Button("Continue to launcher")) hux_model_finish_setup(m);
  }
  ImGui::End();
}
