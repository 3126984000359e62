// Running the project's generator on the player's ROM: the generate callback
// of `LauncherConfig` (the setup-job worker's job kind 0), the JSON progress
// lines the generator writes, the rebuild log and the failure sentence the
// player sees.
//
// The generator is the project's Python command-line tool:
//   <python> <cli> generate --project-root <root> --rom <rom> --cfg-dir <cfg>
//     --out-dir <out> [--funcs-h <header>] [--cfg-roots]
//     [--expected-crc32 <hex>] [--expected-sha256 <hex>] --json-progress
// started from an argument vector in the project root, and ended when this
// process ends. <out> is a staging folder beside the output folder
// ("src/.gen-new" for "src/gen"), which takes the output folder's place only
// when the generator succeeded and wrote the completeness marker (the
// descriptor's `generated_marker`): the output folder holds a whole set of
// sources or none, whenever the run stops. It writes one JSON
// object per line on standard output: {"event":"phase","phase":...,
// "message":...,"pct":0.5}, {"event":"log","message":...} or
// {"event":"error","message":...}; other lines are plain log lines. Its
// standard error is logged line by line and quoted like them. Its exit
// code decides the outcome: 0 success, 3 the ROM is not the expected dump.
//
// The rebuild log ("corvelquin_rebuild.log" in the build folder) receives
// every logged line, and later the rebuild script's build output.
#pragma once
#include <cstddef>

#include "host/app/launcher_records.h"

constexpr size_t kGeneratorLineMax = 1023;  // longer lines keep their first 1,023 characters
constexpr const char kRebuildLogName[] = "corvelquin_rebuild.log";

// The generate callback: on success the result is the ROM path and the answer 1.
int codegen_generate(const char* rom_path, char* result, size_t result_size, char* error, size_t error_size,
                     HuxProgressFn progress, void* job);

// Runs the generator and feeds its lines to codegen_progress_line. 1 when it
// exited with 0; otherwise 0 with the failure sentence in `error`.
int codegen_run_generator(const char* rom_path, HuxProgressFn progress, void* job, char* error, size_t capacity);

// Splits the generator's output into lines: LF ends a line, CR is dropped,
// a NUL reads as a blank, a line longer than kGeneratorLineMax keeps its
// first kGeneratorLineMax characters, and a last line without LF counts once
// the output ends (codegen_lines_finish).
struct GeneratorLines {
  char line[kGeneratorLineMax + 1];
  size_t length;
};
using GeneratorLineFn = void (*)(const char* line, void* context);
void codegen_lines_feed(GeneratorLines* lines, const char* bytes, size_t n, GeneratorLineFn fn, void* context);
void codegen_lines_finish(GeneratorLines* lines, GeneratorLineFn fn, void* context);

// One line of the generator's standard output (without its line end).
void codegen_progress_line(const char* line, HuxProgressFn progress, void* job);

// Writes "  <line>" to standard error and the line to the rebuild log, keeps
// it among the last four lines a failure quotes, keeps error-looking lines
// (the newest six) and the hint for files dated in the future.
void codegen_log_line(const char* line);

// "<what> failed (exit <code>)." with the hint, the program's last four
// lines (oldest first, the newest kept when room is short) and the log's
// path when the log is open, as far as `capacity` allows; the whole story
// goes to standard error.
void codegen_failure_text(char* out, size_t capacity, const char* what, int exit_code);
// The same for a build: CMake's first error (the line naming the file and
// line) and the first line of its message are quoted, else the newest two
// error-looking lines (the last lines are the build tool's summary), else
// the last lines.
void codegen_build_failure_text(char* out, size_t capacity, const char* what, int exit_code);
// Keeps the line among the last lines, error-looking lines and the hint,
// without logging it (the rebuild script writes its own output to the log).
void codegen_note_line(const char* line);
// Forgets the kept and last lines and the hint: a new run's story starts.
void codegen_clear_quoted_lines(void);

// Runs a program whose whole process group (and what it leaves orphaned)
// ends with it and with this process, its standard output and
// standard error split into lines (as codegen_lines_feed does) for `on_out`
// and `on_err`. The group also ends as soon as the setup job `job` (null:
// none) is asked to stop; a job asked to stop before the start starts
// nothing (ECANCELED). `lock_fd` (-1: none) is the program's descriptor 3.
// True when it started, with its exit code (-1 after a signal); false with
// the errno value in `spawn_error`.
bool codegen_run_lines(const char* const* argv, const char* const* envp, const char* cwd, GeneratorLineFn on_out,
                       GeneratorLineFn on_err, void* context, void* job, int lock_fd, int* exit_code,
                       int* spawn_error);

// The string value of "field" in a JSON object's text: the first occurrence
// of the quoted field name outside any string, followed by ":" (blanks
// allowed) and a string. Escapes \b \f \n \r \t give their control
// characters, \uXXXX gives printable ASCII or "?", any other escaped
// character stands for itself. 1 when a non-empty value was read (truncated
// to capacity - 1).
int codegen_json_string(const char* json, const char* field, char* out, size_t capacity);

// The number after "pct": (blanks skipped), or -1 when absent, not a number
// or not finite.
float codegen_json_pct(const char* json);

// Opens the rebuild log in the build folder (creating the folder) unless it is
// open; 1 when it is open.
int codegen_open_rebuild_log(void);
// The log's path ("" before it was opened).
const char* codegen_rebuild_log_path(void);
// The errno value of the last failed open, 0 when none failed.
int codegen_rebuild_log_error(void);

// Forgets the kept lines and the hint, and closes the log.
void codegen_generator_reset_for_tests(void);
