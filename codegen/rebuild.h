// The deferred rebuild and the hand-off to the rebuilt executable.
//
// A running executable must not be replaced under itself, so the rebuild runs
// after it exits: the schedule-rebuild callback (the setup-job worker's job
// kind 1) writes "recomp_deferred_rebuild.sh" into the build folder; when the
// launcher closes with the rebuild result the host calls
// codegen_exit_for_rebuild, which locks the build folder, starts the script
// in a session of its own (in a terminal window when one can be opened) and
// ends the process. The script waits for that lock (released when the
// process is gone, whatever its id becomes), configures when the build
// folder has no CMake cache yet, builds the target with CMake and Ninja into
// the rebuild log, records the new executable (path, size, SHA-256) and
// starts it with "--launcher".
//
// At the next start of a setup build, the attach step hands over to the
// rebuilt executable, but only when our own rebuild's record still matches
// it byte for byte and it is not older than the running executable.
//
// The record lives outside the build folder, in the player's state folder
// ($XDG_STATE_HOME, else ~/.local/state, "corvelquin/rebuilds/"), one file per
// rebuilt executable.
#pragma once
#include <cstddef>
#include <string>

#include "host/app/launcher_records.h"

constexpr const char kRebuildScriptName[] = "recomp_deferred_rebuild.sh";

// The rebuild callback: writes the script; on success the result is its path.
int codegen_schedule_rebuild(const char* input, char* result, size_t result_size, char* error, size_t error_size,
                             HuxProgressFn progress, void* job);

// Writes the script into the build folder (its path into the driver). 1 on
// success, else 0 with one sentence in `error`.
int codegen_write_rebuild_helper(char* error, size_t capacity);

// The script's text for the driver's current paths.
std::string codegen_rebuild_script_text(void);

// A value as one single-quoted shell word: ' becomes '\''.
std::string codegen_shell_quote(const char* value);

// Where our rebuild records `exe` (its folder resolved): 1 with the path.
int codegen_rebuild_record_path(const char* exe, char* out, size_t capacity);

// 1 when the record for `exe` names exactly this file: its resolved path,
// its size and its SHA-256.
int codegen_rebuild_record_matches(const char* exe);

// Hands over to the rebuilt executable when it is ours and not older than
// the running one; returns only when no hand-off happened.
void codegen_handoff_to_rebuilt(void);
