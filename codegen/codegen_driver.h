// The setup pipeline's process-wide state, shared by its modules: filled by
// attaching (codegen/discovery.cpp), read by the toolchain, the generator run
// and the rebuild. Not for use outside codegen/.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "codegen/codegen.h"

constexpr size_t kCodegenRootSize = 1024;
constexpr size_t kCodegenPathSize = 1100;
constexpr size_t kCodegenToolSize = 512;

struct CodegenDriver {
  const CodegenDescriptor* descriptor;
  int32_t attached;
  int32_t rebuild_scheduled;       // set by a successful schedule, read at exit
  char project_root[kCodegenRootSize];  // absolute
  char cli_path[kCodegenPathSize];
  char python_path[kCodegenToolSize];  // filled by locating the tools
  char cmake_path[kCodegenToolSize];
  char build_dir[kCodegenPathSize];
  char rebuilt_exe[kCodegenPathSize];
  char rebuild_script[kCodegenPathSize];
  char display_name[128];
  char cfg_dir[256];
  char out_dir[256];
  char funcs_header[256];
  char cmake_target[256];
  int32_t use_funcs_header;
  int32_t use_cfg_roots;
  char exe_dir[kCodegenPathSize];     // the executable's folder, with its trailing "/"; "" when unknown
  char exe_path[kCodegenPathSize];    // the running executable; "" when unknown
  char exe_name[256];                 // the descriptor's exe_base_name
  char active_pack[kCodegenPathSize];  // the toolchain pack in use, "" for the system's tools
  char root_text[kCodegenRootSize + 32];  // "Project folder: ..." for the setup page
  // Why the build cannot be run in the project's or the build folder (a
  // character of its path), as the setup page says it; "" when it can.
  char blocked_text[2 * kCodegenPathSize];
};

CodegenDriver* codegen_driver(void);

// The descriptor's string, or `fallback` when it is null.
const char* codegen_text_or(const char* text, const char* fallback);

// True when the environment variable is set, not empty and does not begin
// with "0".
bool codegen_env_on(const char* name);

// True when `path` exists as a regular file (following links) or folder.
bool codegen_is_file(const char* path);
bool codegen_is_dir(const char* path);

// The environment for every program the driver starts: ours, with the
// toolchain's variables in place (codegen/toolchain.cpp keeps them). `extra`
// entries ("NAME=value") replace or add on top.
std::vector<std::string> codegen_child_environment(const std::vector<std::string>& extra = {});
// Pointers into `env` for an envp, null-terminated.
std::vector<const char*> codegen_envp(const std::vector<std::string>& env);

// Copies `text` into `out` (capacity), truncated, always terminated.
void codegen_copy(char* out, size_t capacity, const char* text);
template <size_t N>
void codegen_copy(char (&out)[N], const char* text) {
  codegen_copy(out, N, text);
}

// The sentence for a folder we could not write into: "Cannot write to
// <folder>: ..." saying "read-only" for a read-only file system or a folder
// without write permission, else the system's reason.
void codegen_unwritable_text(char* out, size_t capacity, const char* folder, int err);

// Reads at most `max` bytes of a regular file into `out`; false when it is
// missing, not a regular file or unreadable.
bool codegen_read_head(const char* path, std::string* out, size_t max);

// Runs a program (argv, envp, working folder as for PlatformSpawn) with its
// standard output captured, at most `max` bytes kept (the rest is drained).
// True when it ran; its exit code in `exit_code`.
bool codegen_run_capture(const char* const* argv, const char* const* envp, const char* cwd, std::string* out,
                         size_t max, int* exit_code);
