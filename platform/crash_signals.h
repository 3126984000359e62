// Fatal-signal hooks. SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT run one
// handler on an alternate stack (so a stack overflow can still be reported).
// On entry the default actions are put back, so a fault inside the handler
// ends the process instead of recursing; a second thread that faults at the
// same moment waits while the first one reports; a watchdog alarm ends the
// process with the same status should the report hang.
#pragma once
#include <signal.h>

// Writes the report; must not return (it ends with platform_crash_exit).
typedef void (*PlatformCrashFn)(int sig, const siginfo_t* info, void* ucontext);
// Exit status for a fatal signal (used by the watchdog and when the handler returns).
typedef int (*PlatformCrashStatusFn)(int sig);

// Installs the handler for the calling thread's alternate stack and all five
// signals; false when a signal could not be hooked.
bool platform_crash_signals_install(PlatformCrashFn fn, PlatformCrashStatusFn status);
// Seconds the handler may run before the watchdog ends the process.
constexpr unsigned kCrashWatchdogSeconds = 10;
// Ends the process at once: no exit functions, no stdio flush.
[[noreturn]] void platform_crash_exit(int status);
