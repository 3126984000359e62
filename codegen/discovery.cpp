// Finding the project root and attaching the setup pipeline to the launcher.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/host_log.h"
#include "codegen/codegen.h"
#include "codegen/codegen_driver.h"
#include "codegen/generator.h"
#include "codegen/rebuild.h"
#include "codegen/toolchain.h"
#include "host/app/launcher_handoff.h"
#include "host/app/launcher_records.h"
#include "host/app/working_folder.h"

namespace {

constexpr int kSearchDepth = 8;  // the start folder and seven ancestors

const char kDefaultCliScript[] = "corvelquin/corvelquin_cli.py";
const char kDefaultMarkerCfg[] = "recomp/bank00.cfg";

// The folder above `path` (absolute or relative), as text: trailing
// separators are dropped, then everything from the last separator on; "/"
// above a top-level folder, "." for a name without a separator.
void parent_of(const char* path, char* out, size_t capacity) {
  size_t n = std::strlen(path);
  while (n > 1 && (path[n - 1] == '/' || path[n - 1] == '\\')) n--;
  size_t cut = n;
  while (cut > 0 && path[cut - 1] != '/' && path[cut - 1] != '\\') cut--;
  if (cut == 0) {
    codegen_copy(out, capacity, ".");
    return;
  }
  size_t keep = cut - 1;                    // drop the separator itself
  while (keep > 0 && (path[keep - 1] == '/' || path[keep - 1] == '\\')) keep--;
  if (keep == 0) keep = 1;                  // the root folder keeps its "/"
  std::snprintf(out, capacity, "%.*s", int(keep), path);
}

// Tests `start` and its ancestors; 1 with the first root found.
int search_upward(const char* start, char* out, size_t capacity) {
  char folder[kCodegenRootSize];
  codegen_copy(folder, start);
  for (int level = 0; level < kSearchDepth; level++) {
    if (codegen_root_has_markers(folder)) {
      if (std::strlen(folder) >= capacity) return 0;
      codegen_copy(out, capacity, folder);
      return 1;
    }
    char parent[kCodegenRootSize];
    parent_of(folder, parent, sizeof parent);
    if (std::strcmp(parent, folder) == 0) break;
    codegen_copy(folder, parent);
  }
  return 0;
}

}  // namespace

int codegen_root_has_markers(const char* folder) {
  if (!folder || !*folder) return 0;
  const CodegenDescriptor* d = codegen_driver()->descriptor;
  const char* cli = d ? codegen_text_or(d->cli_script, kDefaultCliScript) : kDefaultCliScript;
  const char* marker = d ? codegen_text_or(d->marker_cfg, kDefaultMarkerCfg) : kDefaultMarkerCfg;
  char path[kCodegenPathSize];
  return codegen_path_join(path, sizeof path, folder, cli) && codegen_is_file(path) &&
         codegen_path_join(path, sizeof path, folder, marker) && codegen_is_file(path);
}

int codegen_find_project_root(char* out, size_t capacity) {
  if (!out || !capacity) return 0;
  const CodegenDescriptor* d = codegen_driver()->descriptor;
  const char* var = d ? codegen_text_or(d->project_root_env, "CORVELQUIN_PROJECT_ROOT") : "CORVELQUIN_PROJECT_ROOT";
  const char* named = std::getenv(var);
  char folder[kCodegenRootSize];
  if (named && *named && path_make_absolute(named, folder, sizeof folder) && codegen_root_has_markers(folder) &&
      std::strlen(folder) < capacity) {
    codegen_copy(out, capacity, folder);
    return 1;
  }
  // The executable's own folder first: it tells which project this program
  // belongs to, where the working folder may be anywhere.
  const char* exe = codegen_driver()->exe_dir;
  if (exe[0] && search_upward(exe, out, capacity)) return 1;
  if (getcwd(folder, sizeof folder) && search_upward(folder, out, capacity)) return 1;
  return 0;
}

void codegen_attach(LauncherConfig* config, const CodegenDescriptor* desc) {
  if (!config || !desc || !desc->cmake_target || !desc->exe_base_name) return;
  CodegenDriver* d = codegen_driver();
  *d = CodegenDriver{};
  d->descriptor = desc;
  codegen_copy(d->display_name, codegen_text_or(desc->title, "Game"));
  codegen_copy(d->cfg_dir, codegen_text_or(desc->cfg_dir, "recomp"));
  codegen_copy(d->out_dir, codegen_text_or(desc->out_dir, "src/gen"));
  if (!desc->funcs_header) {
    codegen_copy(d->funcs_header, "recomp/funcs.h");
    d->use_funcs_header = 1;
  } else {
    codegen_copy(d->funcs_header, desc->funcs_header);
    d->use_funcs_header = desc->funcs_header[0] != '\0';
  }
  codegen_copy(d->cmake_target, desc->cmake_target);
  codegen_copy(d->exe_name, desc->exe_base_name);
  d->use_cfg_roots = desc->cfg_roots != 0;
  // exe_dir answers "./" when it cannot tell: then the folder is unknown.
  char dir[kCodegenPathSize];
  if (exe_dir(dir, sizeof dir) > 0 && std::strcmp(dir, "./") != 0 && dir[0] == '/') codegen_copy(d->exe_dir, dir);
  if (!exe_module_path(d->exe_path, sizeof d->exe_path)) d->exe_path[0] = '\0';

  if (!codegen_find_project_root(d->project_root, sizeof d->project_root)) return;
  if (!codegen_path_join(d->cli_path, sizeof d->cli_path, d->project_root,
                         codegen_text_or(desc->cli_script, kDefaultCliScript)) ||
      !codegen_is_file(d->cli_path)) {
    d->project_root[0] = '\0';
    return;
  }
  char scratch[256];
  toolchain_locate_tools(scratch, sizeof scratch);
  std::snprintf(d->root_text, sizeof d->root_text, "Project folder: %s", d->project_root);
  host_say(stderr, "corvelquin-codegen: project root %s\n", d->project_root);

  config->codegen_present = 1;
  config->toolchain_usable_fn = toolchain_usable;
  config->toolchain_install_fn = toolchain_install;
  config->toolchain_check_update_fn = toolchain_check_update;
  config->toolchain_missing_text_fn = toolchain_missing_text;
  config->toolchain_in_use_text_fn = toolchain_in_use_text;
  config->prepare_progress_fn = codegen_generate;
  config->setup_step_label = "Generate C sources & rebuild";
  config->setup_generating_text = "Generating sources\u2026";
  config->setup_building_text = "Sources ready \u2014 building\u2026";
  config->toolchain_managed = 1;
  config->setup_generate_step = 1;
  config->setup_project_text = d->root_text;
  config->setup_project_folder = d->project_root;
  static ToolchainPin pin;
  const bool pinned = toolchain_read_pin(&pin);
  config->toolchain_nothing_to_download = !pinned;
  if (pinned && pin.source[0]) config->toolchain_source_url = pin.source;
  d->attached = 1;

  // A relative folder in the variable means one below the working folder now.
  const char* var = codegen_text_or(desc->build_dir_env, "CORVELQUIN_BUILD_DIR");
  const char* build_env = std::getenv(var);
  bool have_build = false;
  if (build_env && *build_env)
    have_build = path_make_absolute(build_env, d->build_dir, sizeof d->build_dir) != 0;
  else
    have_build = codegen_path_join(d->build_dir, sizeof d->build_dir, d->project_root,
                                   codegen_text_or(desc->build_folder, "build")) != 0;
  if (!have_build) d->build_dir[0] = '\0';

  // A path the build cannot take is said before anything runs, and every
  // job that would build refuses with the same sentence.
  if (!codegen_folder_buildable(d->project_root, false, d->blocked_text, sizeof d->blocked_text) ||
      (have_build && !codegen_folder_buildable(d->build_dir, true, d->blocked_text, sizeof d->blocked_text)))
    config->setup_blocked_text = d->blocked_text;

  const bool offer_rebuild =
      have_build && codegen_path_join(d->rebuilt_exe, sizeof d->rebuilt_exe, d->build_dir, desc->exe_base_name);
  if (offer_rebuild) {
    config->setup_action_label = "Generate & rebuild\u2026";
    config->rebuild_offered = 1;
    config->rebuild_exits = 1;
    config->setup_action_description = codegen_text_or(
        desc->description_with_build,
        "Generates the game's sources from your ROM, then builds the game here, showing its progress (several "
        "minutes), and starts it. You must legally own this ROM.");
    config->rebuild_scheduling_text = "Building the game\u2026";
    config->rebuild_exiting_text = "Build complete \u2014 starting the game\u2026";
    config->rebuild_fn = codegen_schedule_rebuild;
    config->rebuild_abandoned_fn = codegen_release_carried_lock;
    // A rebuild killed after its new game was in place is finished first: its
    // notice would say the game was not rebuilt, and the hand-off needs its
    // record.
    codegen_finish_left_rebuild(d->build_dir, d->rebuilt_exe);
    // A generate or rebuild that failed or was stopped is said again until
    // one succeeds. While one runs (another launcher's, or the script run
    // by hand), the note in its folder is its own and says nothing yet.
    static char notice[1024];
    if (!codegen_run_alive() && codegen_last_rebuild_failure(notice, sizeof notice)) config->setup_notice = notice;
  } else {
    d->rebuilt_exe[0] = '\0';
    config->setup_action_label = "Generate sources\u2026";
    config->setup_action_description = codegen_text_or(
        desc->description_without_build,
        "Regenerates sources with the local corvelquin SDK. CMake/build dir not found \u2014 rebuild manually with "
        "cmake --build, then relaunch.");
    config->setup_building_text = "Sources generated. Rebuild manually, then relaunch.";
  }
  if (offer_rebuild) codegen_handoff_to_rebuilt();
  config->force_setup = 1;
  config->setup_build = 1;
}

void codegen_attach_for_title(LauncherConfig* config, const char* title) {
  static char name[256];
  if (!exe_base_name(name, sizeof name) || !name[0]) return;
  static CodegenDescriptor desc;
  desc = CodegenDescriptor{};
  desc.title = title;
  desc.cmake_target = name;
  desc.exe_base_name = name;
  desc.cfg_roots = 1;
  codegen_attach(config, &desc);
}

const HostLauncherEntry* codegen_launcher_entry(const HostLauncherEntry* launcher) {
  static HostLauncherEntry entry;
  entry = launcher ? *launcher : HostLauncherEntry{};
  entry.attach_setup = codegen_attach_for_title;
  entry.exit_for_rebuild = codegen_exit_for_rebuild;
  return &entry;
}

void codegen_reset_for_tests(void) {
  codegen_unlock_build_folder();
  codegen_set_probe_wait_for_tests(0);
  toolchain_reset_for_tests();
  codegen_generator_reset_for_tests();
  *codegen_driver() = CodegenDriver{};
}
