#include "platform/crash_signals.h"

#include <unistd.h>

#include <atomic>
#include <cstring>

#include "platform/sigsafe_out.h"

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// Large enough for the report writer's locals, the unwinder and dladdr, also
// in sanitizer builds whose frames are bigger.
alignas(16) char g_alt_stack[256 * 1024];

PlatformCrashFn g_fn = nullptr;
PlatformCrashStatusFn g_status = nullptr;
std::atomic<int> g_handling{0};          // 1 once a thread is reporting
volatile sig_atomic_t g_exit_status = 1;  // for the watchdog

void restore_defaults() {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  for (int sig : kFatalSignals) sigaction(sig, &sa, nullptr);
}

void on_watchdog(int) {
  static const char msg[] = "\n*** crash report timed out ***\n";
  sigsafe_write_all(2, msg, sizeof msg - 1);
  _exit(g_exit_status);
}

void on_fatal(int sig, siginfo_t* info, void* ucontext) {
  restore_defaults();
  int expected = 0;
  if (!g_handling.compare_exchange_strong(expected, 1)) {
    // Another thread is writing the report and will end the process.
    for (;;) pause();
  }
  g_exit_status = g_status ? g_status(sig) : 128 + sig;
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_watchdog;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGALRM, &sa, nullptr);
  alarm(kCrashWatchdogSeconds);
  if (g_fn) g_fn(sig, info, ucontext);
  _exit(g_exit_status);
}

}  // namespace

bool platform_crash_signals_install(PlatformCrashFn fn, PlatformCrashStatusFn status) {
  g_fn = fn;
  g_status = status;
  stack_t ss;
  std::memset(&ss, 0, sizeof ss);
  ss.ss_sp = g_alt_stack;
  ss.ss_size = sizeof g_alt_stack;
  bool ok = sigaltstack(&ss, nullptr) == 0;
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_sigaction = on_fatal;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  for (int sig : kFatalSignals) ok = sigaction(sig, &sa, nullptr) == 0 && ok;
  return ok;
}

void platform_crash_exit(int status) { _exit(status); }
