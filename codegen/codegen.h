// The setup pipeline: turns an executable built without the game's
// translated code (a setup build) into the playable one when the game's
// project folder is at hand. It finds the project root (the folder holding
// the generator script and the title's configuration), attaches its setup
// texts, gates and job hooks to the launcher's `LauncherConfig`, and at the
// end of attaching hands over to an executable that an earlier rebuild of
// ours produced.
//
// The launcher's setup-job worker runs the hooks: the generate callback
// (codegen/generator.h), the schedule-rebuild callback and the toolchain
// callbacks (codegen/toolchain.h). The rebuild job builds the game while the
// launcher shows its progress (codegen/rebuild.h) and then ends the launcher
// with the rebuild result; the host then calls codegen_exit_for_rebuild,
// which replaces the process with the rebuilt game.
//
// One driver per process: attaching happens at most once, during start-up on
// the main thread; afterwards its paths stay fixed.
#pragma once
#include <cstddef>
#include <cstdint>

struct LauncherConfig;
struct HostLauncherEntry;

// What the host tells the driver. Every string may be null: the default.
struct CodegenDescriptor {
  const char* title;                      // "Game": log banners, the rebuild terminal's title
  const char* project_root_env;           // "CORVELQUIN_PROJECT_ROOT"
  const char* build_dir_env;              // "CORVELQUIN_BUILD_DIR"
  const char* force_setup_env;            // "CORVELQUIN_FORCE_SETUP"
  const char* cli_script;                 // "corvelquin/corvelquin_cli.py", relative to the root
  const char* marker_cfg;                 // "recomp/bank00.cfg": the second marker of a root
  const char* cfg_dir;                    // "recomp"
  const char* out_dir;                    // "src/gen"
  const char* funcs_header;               // null: "recomp/funcs.h"; empty: none
  const char* generated_marker;           // "src/gen/dispatch_v2.c"
  const char* build_folder;               // "build", below the root
  const char* cmake_target;               // required: what the rebuild builds
  const char* exe_base_name;              // required: the executable's file name
  const char* expected_crc32;             // handed to the generator when given
  const char* expected_sha256;            // handed to the generator when given
  int32_t cfg_roots;                      // "--cfg-roots" when non-zero
  const char* description_with_build;     // the setup description when a build folder is known
  const char* description_without_build;  // ... and without one
};

// Builds this executable's descriptor (title, target and executable name both
// the running executable's name, cfg_roots 1) and attaches. Without the
// executable's name nothing happens. May end the process (the hand-off).
void codegen_attach_for_title(LauncherConfig* config, const char* title);

// Attaches: fills the setup part of `config` when a project root with its
// generator script is found, then offers the hand-off. Does nothing for a
// null config or descriptor, or without `cmake_target` or `exe_base_name`.
// The descriptor must outlive the process's use of the driver.
void codegen_attach(LauncherConfig* config, const CodegenDescriptor* descriptor);

// The project root: the folder named by the descriptor's root variable when
// it holds the markers; else the first folder holding them among the
// executable's folder and its seven ancestors, then the working folder and
// its seven ancestors. 1 with the absolute path in `out`, else 0.
int codegen_find_project_root(char* out, size_t capacity);

// 1 when both the generator script and the marker file exist under `folder`
// as files (not folders).
int codegen_root_has_markers(const char* folder);

// After the launcher's rebuild result: writes `rom_path` (when not empty) to
// rom.cfg in the working folder, lets go of the build folder's lock and
// replaces this process with the rebuilt game given "--launcher" (or, when
// no rebuild ran, the kept path), in the project's folder with the setup
// pipeline's environment: the same process id and terminal, so whoever
// waits for this process waits for the game. When it cannot be started, the
// reason is on standard error and the process ends with status 1. Never
// returns.
[[noreturn]] void codegen_exit_for_rebuild(const char* rom_path);

// At the start of a game the setup pipeline may have rebuilt: a rebuild of
// this executable, in its own folder, that was ended outright after its new
// program was in place is finished (its record written, its copy and marks
// removed). One look at a file when there is nothing to do.
void codegen_finish_rebuild_at_start(void);

// The launcher's entry points with the setup pipeline's two slots filled, for
// a setup build's main to install (host_install_launcher). `launcher` is the
// launcher's own record; the result is a copy that lives for the process.
const HostLauncherEntry* codegen_launcher_entry(const HostLauncherEntry* launcher);

// "%s%s%s": the folder, "/" unless it already ends in "/" or "\", the name.
// 1 when it fits in `capacity`.
int codegen_path_join(char* out, size_t capacity, const char* folder, const char* name);
// Creates every missing folder of `path` (paths of 1,399 characters or more
// are left alone).
void codegen_mkdir_p(const char* path);

// ---- Seams for tests -----------------------------------------------------

// Forgets the attachment (and the kept generate log) as a fresh process would
// have it, with the waits it starts with.
void codegen_reset_for_tests(void);
