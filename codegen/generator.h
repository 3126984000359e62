// Running the project's generator on the player's ROM: the generate callback
// of `LauncherConfig` (the setup-job worker's job kind 0), the JSON progress
// lines the generator writes, the rebuild log and the failure sentence the
// player sees.
//
// The generator is the project's Python command-line tool:
//   <python> <cli> generate --project-root <root> --rom <rom> --cfg-dir <cfg>
//     --out-dir <out> [--funcs-h <header>] [--cfg-roots]
//     [--expected-crc32 <hex>] [--expected-sha256 <hex>] --json-progress
// started from an argument vector in the project root. It writes one JSON
// object per line on standard output: {"event":"phase","phase":...,
// "message":...,"pct":0.5}, {"event":"log","message":...} or
// {"event":"error","message":...}; other lines are plain log lines. Its exit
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
// error-looking lines (the newest six) and the hint for files dated in the
// future.
void codegen_log_line(const char* line);

// "<what> failed (exit <code>)." with the hint, the newest two kept lines and
// the log's path, as far as `capacity` allows; the whole story goes to
// standard error.
void codegen_failure_text(char* out, size_t capacity, const char* what, int exit_code);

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

// Forgets the kept lines and the hint, and closes the log.
void codegen_generator_reset_for_tests(void);
