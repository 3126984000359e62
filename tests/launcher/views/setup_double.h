// A stand-in for the setup pipeline behind a setup build's launcher: the
// config it attaches (its texts, flags and callbacks), and callbacks whose
// answers a test chooses. Each callback may report one progress step and
// then hold until the test lets it go (or a named file appears, for a
// window test that waits for its screenshot), so a test sees the job
// running. Nothing compiles: the generate callback answers a made-up
// prepared path, the rebuild callback a made-up script path.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "host/app/launcher_records.h"
#include "launcher/jobs/setup_job.h"
#include "tests/support/wait_until.h"

namespace setup_double {

// What one callback does when it is called.
struct Step {
  bool ok = true;
  std::string error;           // its sentence when it fails
  float progress = -1;         // one progress report first (-1: none)
  std::string progress_text;
  bool hold = false;           // waits for release() (or hold_file) before answering
  std::string hold_file;       // a file whose appearance also lets it go
  bool stoppable = false;      // a stop asked of the job also lets it go, and it fails
};

struct Pipeline {
  std::mutex lock;
  std::condition_variable changed;
  Step install, generate, rebuild;
  int usable = 0;          // the toolchain can be located
  int update = 0;          // the update check finds a newer pack
  std::string installed_version, latest_version;
  // What the callbacks were asked, and what they did.
  int install_calls = 0, generate_calls = 0, rebuild_calls = 0;
  int install_mode = -1;
  std::string install_zip, generate_input, rebuild_input;
  bool reported = false;  // the holding callback has made its progress report
  bool released = false;
  int stopped_calls = 0;  // callbacks a stop let go
};

inline Pipeline& pipeline() {
  static Pipeline p;
  return p;
}

inline void reset() {
  Pipeline& p = pipeline();
  std::lock_guard<std::mutex> hold(p.lock);
  p.install = p.generate = p.rebuild = Step{};
  p.usable = p.update = 0;
  p.installed_version.clear();
  p.latest_version.clear();
  p.install_calls = p.generate_calls = p.rebuild_calls = 0;
  p.install_mode = -1;
  p.install_zip.clear();
  p.generate_input.clear();
  p.rebuild_input.clear();
  p.reported = p.released = false;
  p.stopped_calls = 0;
}

// Lets a holding callback answer.
inline void release() {
  Pipeline& p = pipeline();
  std::lock_guard<std::mutex> hold(p.lock);
  p.released = true;
  p.changed.notify_all();
}

// Waits (bounded) until a holding callback has made its report.
inline bool wait_reported() {
  Pipeline& p = pipeline();
  std::unique_lock<std::mutex> hold(p.lock);
  return p.changed.wait_for(hold, kWaitPatience, [&] { return p.reported; });
}

// Waits (bounded) until no setup-job worker runs any more.
inline bool wait_worker_done() {
  return wait_until([] { return !hux_job_worker_busy(); });
}

// Runs a step on the worker: the progress report, the hold, the answer.
inline int run(Step Pipeline::*which, HuxProgressFn progress, void* job, char* error, size_t error_size) {
  Pipeline& p = pipeline();
  Step step;
  {
    std::lock_guard<std::mutex> hold(p.lock);
    step = p.*which;
  }
  if (step.progress >= 0 && progress) progress(job, step.progress, step.progress_text.c_str());
  bool stopped = false;
  if (step.hold) {
    std::unique_lock<std::mutex> hold(p.lock);
    p.reported = true;
    p.changed.notify_all();
    const auto deadline = std::chrono::steady_clock::now() + kWaitPatience;
    while (!p.released && std::chrono::steady_clock::now() < deadline) {
      std::error_code ec;
      if (!step.hold_file.empty() && std::filesystem::exists(step.hold_file, ec)) break;
      if (step.stoppable && (stopped = hux_job_stop_requested(job))) break;
      p.changed.wait_for(hold, std::chrono::milliseconds(20));
    }
    p.released = false;
    p.reported = false;
    if (stopped) {
      ++p.stopped_calls;
      std::snprintf(error, error_size, "Stopped.");
      return 0;
    }
  }
  if (!step.ok) std::snprintf(error, error_size, "%s", step.error.c_str());
  return step.ok ? 1 : 0;
}

inline int usable(void) {
  std::lock_guard<std::mutex> hold(pipeline().lock);
  return pipeline().usable;
}

inline int install(int mode, const char* zip, char* error, size_t error_size, HuxProgressFn progress, void* job) {
  {
    Pipeline& p = pipeline();
    std::lock_guard<std::mutex> hold(p.lock);
    ++p.install_calls;
    p.install_mode = mode;
    p.install_zip = zip ? zip : "";
  }
  const int ok = run(&Pipeline::install, progress, job, error, error_size);
  if (ok) {
    std::lock_guard<std::mutex> hold(pipeline().lock);
    pipeline().usable = 1;
  }
  return ok;
}

inline int check_update(char* installed, size_t installed_size, char* latest, size_t latest_size) {
  Pipeline& p = pipeline();
  std::lock_guard<std::mutex> hold(p.lock);
  std::snprintf(installed, installed_size, "%s", p.installed_version.c_str());
  std::snprintf(latest, latest_size, "%s", p.latest_version.c_str());
  return p.update;
}

// A generate or rebuild call: counted, its input kept, then the step; a
// step that succeeds answers `answer` (null: the input itself).
inline int run_counted(Step Pipeline::*which, int Pipeline::*calls, std::string Pipeline::*asked, const char* input,
                       const char* answer, char* result, size_t result_size, char* error, size_t error_size,
                       HuxProgressFn progress, void* job) {
  {
    Pipeline& p = pipeline();
    std::lock_guard<std::mutex> hold(p.lock);
    ++(p.*calls);
    p.*asked = input ? input : "";
  }
  const int ok = run(which, progress, job, error, error_size);
  if (ok) std::snprintf(result, result_size, "%s", answer ? answer : input ? input : "");
  return ok;
}

inline int generate(const char* input, char* result, size_t result_size, char* error, size_t error_size,
                    HuxProgressFn progress, void* job) {
  return run_counted(&Pipeline::generate, &Pipeline::generate_calls, &Pipeline::generate_input, input, nullptr, result,
                     result_size, error, error_size, progress, job);
}

inline int rebuild(const char* input, char* result, size_t result_size, char* error, size_t error_size,
                   HuxProgressFn progress, void* job) {
  return run_counted(&Pipeline::rebuild, &Pipeline::rebuild_calls, &Pipeline::rebuild_input, input,
                     "/tmp/recomp_deferred_rebuild.sh", result, result_size, error, error_size, progress, job);
}

// Installed tools older than the pack the project pins: the update offer.
inline void offer_update() {
  Pipeline& p = pipeline();
  std::lock_guard<std::mutex> hold(p.lock);
  p.usable = 1;
  p.update = 1;
  p.installed_version = "1.4.2";
  p.latest_version = "1.5.0";
}

// The setup part of a config as the pipeline attaches it to a setup build
// that knows its build folder.
inline void attach(LauncherConfig* c) {
  c->codegen_present = 1;
  c->toolchain_usable_fn = usable;
  c->toolchain_install_fn = install;
  c->toolchain_check_update_fn = check_update;
  c->prepare_progress_fn = generate;
  c->setup_step_label = "Generate C sources & rebuild";
  c->setup_generating_text = "Generating sources\u2026";
  c->setup_building_text = "Sources ready \u2014 building\u2026";
  c->toolchain_managed = 1;
  c->setup_generate_step = 1;
  c->setup_project_text = "Project folder: /home/player/fablewick";
  c->setup_project_folder = "/home/player/fablewick";
  c->toolchain_source_url = "https://github.com/vantrel/toolchains";
  c->setup_action_label = "Generate & rebuild\u2026";
  c->rebuild_offered = 1;
  c->rebuild_exits = 1;
  c->setup_action_description =
      "Regenerates sources with the local corvelquin SDK, then quits and rebuilds via a helper so the running "
      "executable is not replaced while it runs. You must legally own this ROM.";
  c->rebuild_scheduling_text = "Scheduling rebuild\u2026";
  c->rebuild_exiting_text = "Exiting for the rebuild \u2014 the build runs after this window closes\u2026";
  c->rebuild_fn = rebuild;
  c->force_setup = 1;
  c->setup_build = 1;
}

}  // namespace setup_double
