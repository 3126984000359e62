// The rebuild and the hand-off to the rebuilt executable.
//
// The rebuild callback (the setup-job worker's job kind 1) writes
// "recomp_deferred_rebuild.sh" into the build folder and runs it while the
// launcher shows its progress: the script configures the build folder for
// the generated game side (every time: a cache made for the setup build, or
// left by a failed configure, must not decide), builds the target with CMake
// into the rebuild log and records the new executable (path, size, SHA-256).
// Its output drives the progress modal (its phase lines, Ninja's "[n/m]").
// A failure ends the job with the reason, the telling lines and the log's
// path, and is noted in the build folder for the next start of the setup
// build to show. Success ends the launcher with the rebuild result; the host
// then calls codegen_exit_for_rebuild, which starts the rebuilt game. The
// project links the executable under another name and renames a whole copy
// over it (cmake/FwLinkAside.cmake), which replaces a running executable's
// file without touching the running program, so the build need not wait for
// the setup build to exit, even when the setup build is the file being
// rebuilt, and the executable is a whole program whenever the build stops.
// A failure is named after the step that failed: the copy of the game kept
// while it is rebuilt, the configure, the build or the link.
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
// In the build folder: how the last generate or rebuild ended when it did not
// succeed (a failure, or "stopped" written at its start and never replaced),
// as the sentence the next start of the setup build shows.
constexpr const char kRebuildFailedName[] = "corvelquin_rebuild_failed.txt";
constexpr const char kGenerateStoppedText[] =
    "Generating the game's sources was stopped before it finished (the launcher ended while it ran). Choose "
    "\"Generate & rebuild\" to run it again.";
constexpr const char kRebuildStoppedText[] =
    "The last rebuild was stopped before it finished (the launcher ended while it ran); the game was not rebuilt. "
    "Choose \"Generate & rebuild\" to build it again.";
// In the build folder while a configure runs or after it failed: the next
// rebuild configures afresh.
constexpr const char kConfigureFailedName[] = "corvelquin_configure_failed";
// In the build folder from the moment the rebuild's copy of the executable is
// in place until the build has succeeded: while it is there, the copy
// ("<executable>.previous") is the game to put back.
constexpr const char kBuildUnfinishedName[] = "corvelquin_build_unfinished";

// The build folder's lock (flock): one generate or rebuild at a time in a
// build folder, across processes. A run holds it from its start to its end,
// and the programs it starts get it as their descriptor 3, so it stays held
// until the last of them has ended, whatever becomes of this process. 1 when
// it is held now (or there is no build folder to lock), else 0 with the
// sentence saying another run is alive in `error`.
int codegen_lock_build_folder(char* error, size_t capacity);
void codegen_unlock_build_folder(void);
// The held lock's descriptor, -1 when none.
int codegen_build_lock_fd(void);
// True while a generate or rebuild holds the build folder's lock (this
// process's or another's). It looks with a shared lock for an instant, which
// a start waits for: a look never refuses a start.
bool codegen_run_alive(void);
// How long a start waits for such a look: 250 ms here, a second in the
// script run by hand; `seconds` (more than 0) for both from now on, 0 (or
// codegen_reset_for_tests) those again. A seam for tests, whose look a
// loaded machine may let go later than that.
void codegen_set_probe_wait_for_tests(int seconds);

// The held lock stays held for the next run of this process (the rebuild a
// successful generate is followed by), which takes it over: no other run
// can start in between. It goes when that run ends, or with this process.
void codegen_carry_build_lock(void);
// Lets go of a carried lock that no run will take over (the launcher's
// rebuild_abandoned_fn).
void codegen_release_carried_lock(void);
// True when the held lock was carried over to this run (which now owns it).
bool codegen_take_carried_lock(void);

// Holds the build folder's lock for a scope (unless an outer scope holds it).
class CodegenRunLock {
 public:
  // False, with the sentence in `error`, while another run is alive.
  bool take(char* error, size_t capacity) {
    if (codegen_take_carried_lock()) {
      mine_ = true;
      return true;
    }
    const bool outer = codegen_build_lock_fd() >= 0;
    if (!codegen_lock_build_folder(error, capacity)) return false;
    mine_ = !outer;
    return true;
  }
  // Keeps the lock past this scope for the next run (codegen_carry_build_lock).
  void carry() {
    if (!mine_) return;
    codegen_carry_build_lock();
    mine_ = false;
  }
  ~CodegenRunLock() {
    if (mine_) codegen_unlock_build_folder();
  }

 private:
  bool mine_ = false;
};

// The rebuild callback: writes the script and runs it; on success the result
// is the rebuilt executable's path.
int codegen_schedule_rebuild(const char* input, char* result, size_t result_size, char* error, size_t error_size,
                             HuxProgressFn progress, void* job);

// Writes the script into the build folder (its path into the driver). 1 on
// success, else 0 with one sentence in `error`.
int codegen_write_rebuild_helper(char* error, size_t capacity);

// Runs the written script with its progress reported; 1 when it succeeded,
// else 0 with the failure text in `error` (also noted for the next start).
// `job` is the setup job's record: when the launcher asks it to stop, the
// script's process group is ended (its trap puts the previous game back),
// and the run is said as stopped unless the new executable is in place
// (it differs from the one the build began with, after the script put
// back what an earlier run left). A script killed outright once its build
// had put the new executable in place has succeeded: what it left undone
// after the build (recording the new executable, removing its copy and its
// mark) is done by running it again with "--finish", or, where that cannot
// be done yet (its record on a full disk), left with the mark for the next
// start. A kill before that is named after the step under way, quoting no
// line.
int codegen_run_rebuild(char* error, size_t error_size, HuxProgressFn progress, void* job);

// What a rebuild ended outright after its new program was in place left in
// `build_dir` (its mark and its copy, no record, the note that it did not
// finish) is finished as its script's "--finish" does: only when the mark
// says the new program `exe` is in place, and only with the folder's lock
// taken at once (never beside a live run). Cheap when there is nothing to do.
// A finish that cannot be done yet (its record on a full disk) leaves the
// mark and the copy for a later start.
void codegen_finish_left_rebuild(const char* build_dir, const char* exe);

// Whether the rebuild's mark in `build_dir` says that its build's new
// program is in place: the mark is whole and names a file `exe` no longer
// is. The script reads and writes its mark with the form this program gives
// it (codegen_rebuild_script_text), so the two read a mark the same.
bool codegen_rebuild_mark_says_placed(const char* build_dir, const char* exe);

// The mark's whole text as the script writes it when its build finds `exe`
// as that file is now (its first line names no file when there is none).
std::string codegen_rebuild_mark_text(const char* exe);

// How the last generate or rebuild in this build folder ended when it did
// not succeed: 1 with the sentence in `out`. While the mark says that a
// rebuild's new game is in place, the sentence is what its last finish in
// this process said (the notice it left as it began, that the game was not
// rebuilt, is not true).
int codegen_last_rebuild_failure(char* out, size_t capacity);

// Notes `text` as the sentence for the next start (atomically replaced), or
// forgets it; nothing without a build folder.
void codegen_note_unfinished(const char* text);
void codegen_forget_unfinished(void);

// The script's text for the driver's current paths.
std::string codegen_rebuild_script_text(void);

// Whether the build can be run in `folder`. CMake, Ninja and the project's
// build description take every character of a folder's path but these: a
// double quote, a backslash, ";", "|", "[", "]", "#", "<", ">", "*", "?", a
// tab and a line break, and "$" where CMake reads it as a variable ("${",
// or "$", a name and "{" as in "$ENV{") or passes it to Ninja as one ("$(",
// a name and ")" as in "$(HOME)"). 1 when its path holds none of them, else
// 0 with one sentence in `out` that names the folder in the path holding
// the first one, what it holds and what to do. `build_folder`: the path is
// the build folder's, else the project's.
int codegen_folder_buildable(const char* folder, bool build_folder, char* out, size_t capacity);

// A value as one single-quoted shell word: ' becomes '\''.
std::string codegen_shell_quote(const char* value);

// Where our rebuild records `exe` (its folder resolved): 1 with the path.
int codegen_rebuild_record_path(const char* exe, char* out, size_t capacity);

// 1 when the record for `exe` names exactly this file: its resolved path,
// its size and its SHA-256.
int codegen_rebuild_record_matches(const char* exe);

// Hands over to the rebuilt executable when it is ours and not older than
// the running one: it replaces this process (as codegen_exit_for_rebuild
// does), marked by CORVELQUIN_SETUP_HANDOFF=1. Returns only when no hand-off
// happened, or it could not be started (said on standard error).
void codegen_handoff_to_rebuilt(void);
