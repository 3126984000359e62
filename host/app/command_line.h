// The program's command line: options, their messages and the usage text.
// Every message goes to standard error; the usage asked for with "--help"
// goes to standard output. A parse that stops (returns 0) ends
// the run with kCliExitUsage; the caller does the exit, so the parser stays
// testable.
#pragma once
#include <cstdint>
#include <cstdio>

constexpr int kCliExitUsage = 2;  // exit code of a rejected command line
constexpr int kCliPathSize = 1024;

struct CommandLineOptions {
  const char* rom;            // "--rom" or the positional argument; null when none
  const char* config;         // "--config" path
  const char* script;         // "--script" path
  const char* framedump_dir;  // "--framedump" folder
  const char* resume_state;   // "--resume-state" path
  int32_t paused;             // "--paused"
  int32_t launcher;           // "--launcher"
  int32_t no_launcher;        // "--no-launcher"
  int32_t expose_coverage_mod;  // "--expose-coverage-mod"
  int32_t coverage_capture;   // "--coverage-capture=": -1 not given, 0 off, 1 on
  int32_t help;               // "--help" or "-h"
  // Absolute forms of the five paths; each pointer above points into its
  // buffer when the path could be made absolute, else at the argument.
  char rom_abs[kCliPathSize];
  char config_abs[kCliPathSize];
  char script_abs[kCliPathSize];
  char framedump_dir_abs[kCliPathSize];
  char resume_state_abs[kCliPathSize];
};

// Zeroes and fills `options` in one pass over argv[1..]. Returns 1 to go on,
// 0 to stop (the message, and the usage where it belongs, already printed);
// null arguments give 0. The vector is compacted to argv[0], the arguments
// not consumed (for cli_reject_unknown), then a null; *argc becomes their count.
// With "--help" it returns 1 before any further check.
int cli_parse(int* argc, char** argv, CommandLineOptions* options);

// 1 when no remaining argument is an option; otherwise reports the first one
// ("unknown option: %s") with the usage and `extra`, and returns 0.
int cli_reject_unknown(int argc, char** argv, const char* program, const char* extra);

// The usage ("<game>" for a null or empty program name), then `extra` when
// not empty, on standard error (beside a refusal's message).
void cli_print_usage(const char* program, const char* extra);
// The same on `out`: "--help" asked for it, so it goes to standard output.
void cli_write_usage(FILE* out, const char* program, const char* extra);
