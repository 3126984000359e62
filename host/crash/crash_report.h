// Crash hooks and the parts of the post-mortem report that describe the
// environment: the fatal-signal handler, the exit hook, the time-stamped copy
// of a crash report, the crash drill, and the build, os, sdl, modules and
// breadcrumbs sections. No minidumps on Linux: the report and its copy are
// the whole record of a crash.
#pragma once
#include <csignal>
#include <cstddef>
#include <cstdint>

struct SigOut;

// What a fatal signal tells about the failure.
struct CrashFault {
  int signal;            // the fatal signal
  bool exception;        // a failing instruction (SIGSEGV, SIGBUS, SIGILL, SIGFPE); false for SIGABRT
  uint64_t address;      // instruction pointer at the failure
  int access;            // SIGSEGV: 0 read, 1 write, 2 execute; -1 otherwise
  uint64_t fault_addr;   // the address that could not be accessed (SIGSEGV, SIGBUS)
  const void* ucontext;  // registers of the failing thread
};

// Installs the fatal-signal handler and the exit hook (the desktop main calls
// this once at start-up, before it sets up buffering of the standard streams).
void crash_install_hooks(void);
// The handler for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT: prints the
// crash line, the guest registers and the recompiled call stack, writes the
// report with reason "signal", keeps a copy, and ends the process with status
// 128 + signal (150 for SIGABRT) without running the exit functions.
void crash_signal_handler(int sig, const siginfo_t* info, void* ucontext);
int crash_exit_status(int sig);
// Exit function: writes the report with reason "atexit" (unless skipped, below).
void crash_atexit_hook(void);
// A normal exit from now on writes no report: for a run that ends before the
// working folder is settled (the usage asked for, a refused command line),
// which must leave nothing behind in the folder it was started from. A fatal
// error still writes its report.
void crash_skip_exit_report(void);
// The working folder is settled: reports and their copies go there, named by
// its absolute path, so the copy's path printed after a crash is where the
// file is (until then they go to the folder current at the time), and every
// normal exit writes its report again.
void crash_settle_report_folder(void);
// "last_run_report.json" in the report folder.
const char* crash_report_path(void);

// Copies a report to "crash_report_<UTC time>.json" in the crash folder;
// returns the copy's path (kept until the next call) or null. Signal-safe.
const char* crash_preserve_report(const char* report_path);

// Once per main-loop pass: with CORVELQUIN_CRASH_TEST set, the 120th pass ends
// the run on purpose ("die": the fatal-error path; anything else: a store to
// address 0, the fault path).
void crash_test_drill(void);
// Forgets the switch and the count, so the next pass reads the environment
// again: for a forked test child whose parent already ran main-loop passes.
void crash_test_drill_rearm(void);

// The environment sections (build, os, sdl, modules, breadcrumbs and, after a
// fatal error, fatal) and the three disabled sections. `from_signal` keeps
// to signal-safe calls.
void crash_json_environment(SigOut* out, bool from_signal);
void crash_json_disabled(SigOut* out);

// The one escaping rule for text in reports: backslash and double quote get a
// backslash, LF, CR and tab become \n, \r and \t, other bytes below 0x20 become
// \u00XX, everything else is copied. Reads at most `in_max` bytes of `in`
// (stopping at a NUL; null reads as empty) and stops before a character when
// fewer than seven bytes of `out` remain (room for the longest escape and the
// NUL); a UTF-8 character left incomplete at the end of the text is dropped.
// Returns the length written.
// Signal-safe.
size_t json_escape(char* out, size_t cap, const char* in, size_t in_max = SIZE_MAX);

// UTC time as "%Y-%m-%dT%H:%M:%SZ" (`file_name_form` false) or
// "%Y%m%d_%H%M%S" (true); false when the clock cannot be read. Signal-safe.
bool crash_utc_text(char* out, size_t cap, bool file_name_form);
