// Threads and native stacks of this process for crash reports: thread ids and
// names from /proc/self/task, registers from a signal's ucontext or a capture
// of the caller's own, frames from the unwinder, symbols from the dynamic
// symbol table (the executable links with -rdynamic). Another thread's
// registers and stack cannot be read from here: Linux has no way to suspend a
// sibling thread from inside the process.
#pragma once
#include <cstddef>
#include <cstdint>

int platform_current_tid(void);  // kernel thread id (signal-safe)

// Fills up to `max` thread ids of this process in directory order; returns the
// count, or -1 when the task list cannot be read. Signal-safe.
int platform_list_threads(int* tids, int max);

// The thread's name ("comm", at most 15 bytes); empty when unreadable. Signal-safe.
void platform_thread_name(int tid, char* out, size_t cap);

struct PlatformRegs {
  uint64_t pc, sp, fp;  // instruction, stack and frame pointers
};
// Registers saved in a signal handler's ucontext; false on an unknown architecture.
bool platform_regs_from_ucontext(const void* ucontext, PlatformRegs* out);
// Registers of the calling thread (a capture taken inside this call).
bool platform_capture_regs(PlatformRegs* out);

// Loads the unwinder ahead of time: its first use may allocate, which a
// signal handler must not. Call once at start-up.
void platform_backtrace_prepare(void);
// Return addresses of the calling thread's stack, innermost first; returns the count.
int platform_backtrace(void** pcs, int max);
// Exported symbol that contains `pc`, or null. Reads the loader's tables
// without allocating; it does take the loader's lock, so a crash inside
// dlopen on another thread can stall it (the crash watchdog ends that).
const char* platform_symbol_name(const void* pc);
