/*
 * Draws the modal that stands in for the pages while the preparation job in active_prep_job runs.
 * Each frame it takes one snapshot of the job's progress and sentence under the job's mutex, then
 * draws the bar, the sentence and a line about what happens when the job finishes. Cancel is
 * offered only when the job has a prepare function and is not already canceling. Cancel and Escape
 * only set the job's atomic cancel flag, and the window stays up for as long as active_prep_job is
 * set.
 */
#include "launcher/views/common/prepare_modal.h"

#include <imgui.h>

#include <cmath>
#include <cstring>
#include <mutex>

#include "launcher/jobs/prep_job.h"
#include "launcher/launcher.h"
#include "launcher/model/theme.h"
#include "launcher/views/common/escape_layer.h"
#include "launcher/views/common/imgui_compat.h"

namespace {

constexpr float kWindowWidth = 420;
constexpr float kBarHeight = 12;

void wrapped(const char* text) {
  ImGui::PushTextWrapPos(0);
  ImGui::TextUnformatted(hux_text(text));
  ImGui::PopTextWrapPos();
}

}  // namespace

void hux_view_progress_bar(float fraction, float height) { hux_progress_bar(fraction, ImVec2(0, height)); }

void hux_view_prepare_modal(const LauncherTheme* t) {
  PrepJob* job = active_prep_job;
  if (!job) return;
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  // The pivot of (0.5, 0.5) with ImGuiCond_Always puts the window's centre on the viewport's
  // centre every frame, so it cannot be moved or left off-centre.
  ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  // A height of 0 lets Dear ImGui fit the window to its contents on that axis, so only the width
  // is fixed.
  ImGui::SetNextWindowSize(ImVec2(kWindowWidth, 0), ImGuiCond_Always);
  if (t) {
    const LauncherThemeRgba& bg = t->colors[kThemeBgTop];
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(bg.r, bg.g, bg.b, bg.a));
  } else {
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImGui::GetStyleColorVec4(ImGuiCol_WindowBg));
  }
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                 ImGuiWindowFlags_NoSavedSettings;
  if (ImGui::Begin(hux_text("Preparing game##launch_commit"), nullptr, flags)) {
    ImGui::TextUnformatted(hux_text("Preparing your game..."));
    float progress;
    char text[kPrepTextSize];
    {
      // Both values are copied in one locked step, so the bar and the sentence come from the same
      // report, and the lock is released before any drawing.
      std::lock_guard<std::mutex> hold(job->mutex);
      progress = job->progress;
      std::memcpy(text, job->progress_text, sizeof text);
    }
    // The copied text is terminated by hand, so a provider that filled the whole buffer still
    // yields a valid C string.
    text[sizeof text - 1] = '\0';
    hux_view_progress_bar(progress, kBarHeight);
    if (text[0]) wrapped(text);
    wrapped(job->close_after_job ? "Closing when preparation finishes."
                                 : "Checking and preparing your selected content. Please wait.");
    // This acquire load pairs with the release store below, so once it reads true the Canceling
    // line replaces the button.
    const bool canceling = job->cancel.load(std::memory_order_acquire);
    if (job->prepare_fn && !canceling) {
      // Escape is this Cancel: the provider stops at its next progress report.
      if (ImGui::Button(hux_text("Cancel")) || hux_view_escape_for(kEscapeJob))
        job->cancel.store(true, std::memory_order_release);
    } else if (canceling) {
      ImGui::TextUnformatted(hux_text("Canceling preparation..."));
    } else {
      // A provider without progress reports is one call that cannot be told to stop.
      wrapped("This mod prepares in one step that cannot be stopped part-way, so Escape does not close this "
              "window.");
    }
  }
  // End and PopStyleColor run whether or not Begin returned true, as Dear ImGui requires. The
  // background colour is popped only after End, so it covers the whole window.
  ImGui::End();
  ImGui::PopStyleColor();
  hux_view_escape_frame_end(nullptr);
}
