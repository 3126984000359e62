// A setup build of the title (no game code, the setup pipeline attached) whose
// launcher has no pages: its front end presses what the first-run setup
// would, in order: the build tools' "Next", then "Generate & rebuild" on the
// ROM named on the command line, and closes with the launcher's answer. The
// rest is the real program: start-up, attaching with its hand-off, the setup
// jobs on the worker (the generator, then the rebuild with its progress), and
// the exit into the rebuilt game.
//
// CORVELQUIN_NO_LAUNCHER is taken away while this program decides to open its
// launcher, and put back when the setup pipeline attaches, so every program
// it starts (the hand-off, the rebuild and the rebuilt executable) gets it.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "base/host_services.h"
#include "codegen/codegen.h"
#include "host/app/desktop_main.h"
#include "host/app/launcher_handoff.h"
#include "launcher/jobs/setup_job.h"
#include "launcher/launcher.h"
#include "launcher/launcher_front_end.h"
#include "launcher/model/launcher_model.h"
#include "runtime/game_side.h"
#include "title/fablewick_title.h"

namespace {

std::string g_no_launcher;  // the value taken away, "" when none

bool open_nothing(LauncherWindow* w, const char*, int width, int height) {
  w->logical_width = width;
  w->logical_height = height;
  return true;
}

void close_nothing(LauncherWindow*) {}

// Polls the model's job as the frame loop does until it ends (bounded: the
// rebuild compiles the game, which takes minutes on a busy machine).
void pump(LauncherModel* m) {
  std::string shown;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(50);
  while (m->job_running && m->launch_result == kLaunchRunning && std::chrono::steady_clock::now() < deadline) {
    hux_job_poll(m);
    if (shown != m->job_status) {
      shown = m->job_status;
      std::fprintf(stderr, "[driver] %s\n", shown.c_str());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

int press_setup_buttons(LauncherWindow*, LauncherModel* m, const LauncherTheme*) {
  if (!m->setup_jobs_available || !m->setup_active) {
    std::fprintf(stderr, "[driver] no first-run setup offered\n");
    return kLaunchQuit;
  }
  hux_model_toolchain_step(m);
  pump(m);
  if (!m->toolchain_step_done) {
    std::fprintf(stderr, "[driver] build tools: %s\n", m->job_error);
    return kLaunchQuit;
  }
  hux_model_prepare_disc(m, m->content_path);
  pump(m);
  if (m->launch_result != kLaunchRebuild) {
    std::fprintf(stderr, "[driver] generate & rebuild: %s\n", m->job_error);
    return kLaunchQuit;
  }
  return m->launch_result;
}

const LauncherFrontEnd kFrontEnd = {open_nothing, nullptr, close_nothing, nullptr, press_setup_buttons};

void attach_setup(LauncherConfig* config, const char* title) {
  if (!g_no_launcher.empty()) setenv("CORVELQUIN_NO_LAUNCHER", g_no_launcher.c_str(), 1);
  codegen_attach_for_title(config, title);
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* v = std::getenv("CORVELQUIN_NO_LAUNCHER")) {
    g_no_launcher = v;
    unsetenv("CORVELQUIN_NO_LAUNCHER");
  }
  const GameSideExports* side = game_side_exports();
  if (!recomp_install_game_side(side)) host_fatal_error("the game side does not match this runtime");
  hux_set_front_end(&kFrontEnd);
  static HostLauncherEntry entry = *codegen_launcher_entry(launcher_host_entry());
  entry.attach_setup = attach_setup;
  host_install_launcher(&entry);
  return corvelquin_desktop_main(fablewick_descriptor(side->game_info), argc, argv);
}
