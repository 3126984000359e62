// The post-mortem report: every run ends by writing "last_run_report.json" in
// the working folder (reason "atexit" after a normal exit, "signal" after a
// fatal signal), one JSON object with the environment, the last log lines,
// the guest registers, windows of work RAM, the recompiled call stack, the
// runtime's sections and the threads with the failing one's native stack.
// After a crash or a fatal error the report is also kept under a time-stamped
// name. Reports are written one at a time.
#pragma once

struct CrashFault;

// Writes the report from ordinary code (the exit hook); `fault` is null there.
void post_mortem(const char* reason, const CrashFault* fault);
// The same from a fatal-signal handler: signal-safe calls only, and the
// sections other modules write with stdio are left out.
void post_mortem_from_signal(const char* reason, const CrashFault* fault);

// "  CpuState: A=%04X X=%04X ..." on standard error (written directly, so the
// crash handler may call it).
void host_print_cpu_state(void);
