/*
 * Writes the JSON post-mortem report to crash_report_path, either from ordinary exit and fatal
 * paths (post_mortem) or from the fatal-signal handler (post_mortem_from_signal). Both reach
 * write_report, which takes a process-wide lock, opens the file and emits sections in a fixed
 * order. That order is reason and time, the environment sections from crash_report.cpp, fault,
 * status, emulated CPU and WRAM windows, recompiled stack, module stdio sections, placeholders and
 * the thread list. The from_signal flag picks a separate buffer, bounds the wait for the lock and
 * skips stdio-based sections. Afterwards, crash reports and reports made after a fatal error are
 * copied aside through crash_preserve_report.
 */
#include "host/crash/post_mortem.h"

#include <fcntl.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/crash_context.h"
#include "base/host_log.h"
#include "host/crash/crash_report.h"
#include "platform/sigsafe_out.h"
#include "platform/threads_info.h"

namespace {

// Capacity handed to platform_list_threads; at most this many threads are listed.
constexpr int kMaxThreads = 256;
// Frames printed for the failing thread, counted from the failing frame.
constexpr int kMaxFrames = 24;

pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
// Lets the signal path see that the failing thread already holds g_lock, where waiting would never
// end; atomic because the handler reads it without the mutex.
std::atomic<int> g_lock_owner{0};  // thread id holding g_lock, 0 when free

// Separate buffers: a crash report may start while another thread is still
// inside an ordinary one.
char g_buf_normal[16384];
// write_report sizes its SigOut by g_buf_normal for either buffer, so the two must stay the same
// size.
char g_buf_signal[16384];

// A labelled WRAM slice: key already holds the indentation, quoted name and ": ", and is printed
// verbatim before the byte array.
struct WramWindow {
  const char* key;
  uint32_t offset;  // from $7E:0000
  uint32_t count;
};
// The last window's offset lies past the first 64 KiB; post_mortem_bytes prints an empty array
// when wram_size does not cover it.
const WramWindow kWramWindows[] = {
    {"    \"GameMode_0100\": ", 0x0100, 16},       {"    \"DP_0080\": ", 0x0080, 32},
    {"    \"DP_low_0000\": ", 0x0000, 32},         {"    \"sprite_type_009E\": ", 0x009E, 12},
    {"    \"sprite_status_14C8\": ", 0x14C8, 12}, {"    \"player_state_1925\": ", 0x1925, 32},
    {"    \"init_sig_7F8000\": ", 0x18000, 4},
};

// Takes the report lock. From a signal handler: a report this very thread
// was writing when it failed is simply written over; another thread's report
// gets a few seconds to finish, then the crash report goes ahead regardless.
bool report_lock(bool from_signal) {
  const int self = platform_current_tid();
  if (!from_signal) {
    pthread_mutex_lock(&g_lock);
  } else {
    // Returns false without locking: the interrupted report is overwritten, and report_unlock then
    // leaves the mutex alone.
    if (g_lock_owner.load() == self) return false;
    int tries = 0;
    while (pthread_mutex_trylock(&g_lock) != 0) {
      // Up to 3000 tries with a 1 ms sleep each, about three seconds, before writing without the
      // lock.
      if (++tries > 3000) return false;
      const struct timespec ms = {0, 1000000};
      nanosleep(&ms, nullptr);
    }
  }
  // The owner is recorded only after the mutex is held; paths that fail return false, so the
  // caller never unlocks.
  g_lock_owner.store(self);
  return true;
}

void report_unlock(bool locked) {
  // Unlocks only when report_lock actually took the mutex, clearing the owner before releasing it.
  if (!locked) return;
  g_lock_owner.store(0);
  pthread_mutex_unlock(&g_lock);
}

// Messages on standard error; ordinary code flushes stdio first so the lines
// stay in order.
void eprint_flushed(bool from_signal, SigOut* line) {
  // fflush is not async-signal-safe, so the signal path skips it.
  if (!from_signal) std::fflush(stderr);
  sigout_flush(line);
}

void post_mortem_bytes(SigOut* o, uint32_t offset, uint32_t count) {
  const CrashSources* src = crash_sources();
  sigout_putc(o, '[');
  // Absent or out-of-range WRAM yields an empty array; e.g. offset 0x1925 with count 32 needs
  // wram_size of at least 0x1945.
  if (src->wram && offset + count <= src->wram_size)
    for (uint32_t i = 0; i < count; ++i) sigout_printf(o, i ? ",%u" : "%u", unsigned(src->wram[offset + i]));
  sigout_putc(o, ']');
}

void post_mortem_cpu_wram(SigOut* o) {
  CrashCpuRegs r;
  crash_read_cpu(&r);
  sigout_printf(o,
                "  \"cpu\": {\n    \"A\": %u, \"X\": %u, \"Y\": %u, \"S\": %u, \"D\": %u,\n"
                "    \"DB\": %u, \"PB\": %u, \"P\": %u,\n"
                "    \"m_flag\": %u, \"x_flag\": %u, \"emulation\": %u\n  },\n",
                r.a, r.x, r.y, r.s, r.d, r.db, r.pb, r.p, r.m_flag, r.x_flag, r.emulation);
  sigout_puts(o, "  \"wram\": {\n");
  // The last window gets no trailing comma, which keeps the object valid JSON.
  const size_t n = sizeof kWramWindows / sizeof kWramWindows[0];
  for (size_t i = 0; i < n; ++i) {
    sigout_puts(o, kWramWindows[i].key);
    post_mortem_bytes(o, kWramWindows[i].offset, kWramWindows[i].count);
    sigout_puts(o, i + 1 < n ? ",\n" : "\n");
  }
  sigout_puts(o, "  },\n");
}

void write_seh(SigOut* o, const CrashFault* fault) {
  // No fault (exit paths) or a SIGABRT fault writes null; only instruction failures get the
  // object.
  if (!fault || !fault->exception) {
    sigout_puts(o, "  \"seh\": null,\n");
    return;
  }
  const char* func = crash_recomp_current();
  char esc[256];
  json_escape(esc, sizeof esc, func ? func : "(none)");
  sigout_printf(o, "  \"seh\": {\n    \"code\": %d,\n    \"address\": %llu,\n    \"last_recomp_func\": \"%s\"",
                fault->signal, (unsigned long long)fault->address, esc);
  if (fault->access >= 0) {
    static const char* const kinds[] = {"read", "write", "execute"};
    // The index is clamped to 2 so an out-of-range access value cannot read past the table.
    sigout_printf(o, ",\n    \"access\": \"%s\",\n    \"fault_addr\": %llu", kinds[fault->access > 2 ? 2 : fault->access],
                  (unsigned long long)fault->fault_addr);
  }
  sigout_puts(o, "\n  },\n");
}

void write_status(SigOut* o) {
  const CrashSources* src = crash_sources();
  // Unset callbacks read as 0; the two write indexes are always written as 0.
  const int32_t frame = src->frame ? src->frame() : 0;
  const uint64_t cycles = src->main_cycles ? src->main_cycles() : 0;
  sigout_printf(o,
                "  \"status\": {\n    \"frame\": %d,\n    \"main_cycles\": %llu,\n    \"trace_write_idx\": %llu,\n"
                "    \"dbpb_write_idx\": %llu\n  },\n",
                int(frame), (unsigned long long)cycles, 0ull, 0ull);
}

void write_recomp_stack(SigOut* o) {
  const int depth = crash_recomp_depth();
  const char* current = crash_recomp_current();
  char esc[256];
  json_escape(esc, sizeof esc, current ? current : "(none)");
  sigout_printf(o, "  \"recomp_stack\": {\n    \"top\": %d,\n    \"last_func\": \"%s\",\n    \"frames\": [", depth, esc);
  // Clamped to 0..kCrashRecompSlots for the loop while top still prints the raw depth; e.g. depth
  // -1 prints an empty frames array.
  const int shown = depth < 0 ? 0 : depth > kCrashRecompSlots ? kCrashRecompSlots : depth;
  // Slots are printed from the highest shown one down to 0, each name escaped from at most 127
  // bytes.
  for (int slot = shown - 1; slot >= 0; --slot) {
    const char* name = crash_recomp_slot(slot);
    json_escape(esc, sizeof esc, name ? name : "?", 127);
    sigout_printf(o, "%s\"%s\"", slot == shown - 1 ? "" : ",", esc);
  }
  sigout_puts(o, "]\n  },\n");
}

// A module's stdio section, appended at the report's current end (the dup'd
// descriptor shares the file offset).
void write_file_section(SigOut* o, void (*fn)(FILE*), bool from_signal) {
  // fdopen, fprintf and fclose are not async-signal-safe, hence the skip; the flush places the
  // module's text after everything already buffered.
  if (!fn || from_signal) return;
  sigout_flush(o);
  // A duplicate, so fclose closes only it and o->fd stays open for the rest of the report.
  const int fd = fcntl(o->fd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return;
  FILE* f = fdopen(fd, "w");
  if (!f) {
    close(fd);
    return;
  }
  fn(f);
  // fclose flushes f; since the offset is shared, later SigOut writes continue after the module's
  // text.
  std::fclose(f);
}

void post_mortem_stack_frames(SigOut* o, const PlatformRegs* regs) {
  void* pcs[64];
  const int n = platform_backtrace(pcs, 64);
  // Inside a signal handler the walk starts in the handler; the failing
  // frame is the one at the saved instruction pointer.
  int first = 0;
  // If pc is 0 or never matches a frame, printing starts at index 0, handler frames included.
  for (int i = 0; i < n; ++i)
    if (regs->pc && uint64_t(uintptr_t(pcs[i])) == regs->pc) {
      first = i;
      break;
    }
  // Stops after kMaxFrames entries, at the end of the walk, or at a null pc; file and line are
  // always "?" and 0.
  for (int i = first, k = 0; i < n && k < kMaxFrames && pcs[i]; ++i, ++k) {
    const char* sym = platform_symbol_name(pcs[i]);
    char name[256];
    json_escape(name, sizeof name, sym ? sym : "?");
    sigout_printf(o, "%s{\"i\":%d,\"pc\":%llu,\"name\":\"%s\",\"file\":\"?\",\"line\":%lu}", k ? "," : "", k,
                  (unsigned long long)uintptr_t(pcs[i]), name, 0ul);
  }
}

// Every thread with its id and name; only the calling (failing) thread has
// registers and frames: others cannot be stopped from inside the process.
void post_mortem_threads(SigOut* o, const CrashFault* fault) {
  int tids[kMaxThreads];
  const int n = platform_list_threads(tids, kMaxThreads);
  // A failed listing still ends the report's last member, threads_error, with no trailing comma.
  if (n < 0) {
    sigout_puts(o, "  \"threads\": [],\n  \"threads_error\": \"snapshot_failed\"\n");
    return;
  }
  const int self = platform_current_tid();
  sigout_puts(o, "  \"threads\": [\n");
  for (int i = 0; i < n; ++i) {
    PlatformRegs regs{};
    if (tids[i] == self) {
      // The failing thread's registers come from the signal context when there is one, otherwise
      // they are captured here; other threads keep zeroed registers.
      if (!(fault && platform_regs_from_ucontext(fault->ucontext, &regs))) platform_capture_regs(&regs);
    }
    char raw[128], name[256];
    platform_thread_name(tids[i], raw, sizeof raw);
    json_escape(name, sizeof name, raw);
    sigout_printf(o, "%s    {\"tid\":%lu,\"name\":\"%s\",\"rip\":%llu,\"rsp\":%llu,\"rbp\":%llu,\"frames\":[",
                  i ? ",\n" : "", (unsigned long)tids[i], name, (unsigned long long)regs.pc,
                  (unsigned long long)regs.sp, (unsigned long long)regs.fp);
    if (tids[i] == self) post_mortem_stack_frames(o, &regs);
    sigout_puts(o, "]}");
  }
  sigout_puts(o, "\n  ]\n");
}

void write_report(const char* reason, const CrashFault* fault, bool from_signal) {
  const bool locked = report_lock(from_signal);
  // Only reasons "seh" and "signal" count as crashes; other reports are copied only after a fatal
  // error.
  const bool crash = reason && (std::strcmp(reason, "seh") == 0 || std::strcmp(reason, "signal") == 0);
  char* buf = from_signal ? g_buf_signal : g_buf_normal;
  char line_buf[512];
  SigOut line;
  sigout_init(&line, 2, line_buf, sizeof line_buf);

  const char* report_path = crash_report_path();
  // O_TRUNC: each report replaces the previous one at this path; preserved copies keep older
  // crashes.
  const int fd = open(report_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    const int e = errno;
    // The signal path prints the raw errno number instead of calling strerror.
    if (from_signal) sigout_printf(&line, "[post_mortem] cannot write %s: errno %d\n", report_path, e);
    else sigout_printf(&line, "[post_mortem] cannot write %s: %s\n", report_path, std::strerror(e));
    eprint_flushed(from_signal, &line);
    // The lock is released on this early return as well.
    report_unlock(locked);
    return;
  }
  SigOut o;
  sigout_init(&o, fd, buf, sizeof g_buf_normal);
  char esc[128], stamp[32];
  json_escape(esc, sizeof esc, reason ? reason : "unknown");
  crash_utc_text(stamp, sizeof stamp, false);
  sigout_printf(&o, "{\n  \"reason\": \"%s\",\n  \"timestamp\": \"%s\",\n", esc, stamp);
  crash_json_environment(&o, from_signal);
  write_seh(&o, fault);
  write_status(&o);
  post_mortem_cpu_wram(&o);
  write_recomp_stack(&o);
  const CrashSources* src = crash_sources();
  // Module sections sit between recomp_stack and the placeholders; each must end with a comma,
  // since further members always follow.
  write_file_section(&o, src->stack_balance, from_signal);
  write_file_section(&o, src->unresolved_abandons, from_signal);
  write_file_section(&o, src->dispatch_log, from_signal);
  crash_json_disabled(&o);
  write_file_section(&o, src->execution_share, from_signal);
  sigout_puts(&o,
              "  \"trace_recent\": {\"disabled\": true},\n"
              "  \"dbpb_recent\": {\"disabled\": true},\n"
              "  \"scoped_tripwire\": {\"disabled\": true},\n"
              "  \"px_tripwire\": {\"disabled\": true},\n");
  // post_mortem_threads writes the last member with no trailing comma, so the closing brace
  // follows directly.
  post_mortem_threads(&o, fault);
  sigout_puts(&o, "}\n");
  sigout_flush(&o);
  // Everything is flushed and closed before crash_preserve_report reopens the file by path and
  // copies it.
  close(fd);

  // The copy is made while the lock is still held, so another locked report cannot overwrite the
  // file mid-copy.
  if (crash || host_has_fatal()) {
    if (const char* copy = crash_preserve_report(report_path)) {
      sigout_printf(&line, "[post_mortem] crash report preserved: %s\n", copy);
      eprint_flushed(from_signal, &line);
    }
  }
  report_unlock(locked);
}

}  // namespace

// The ordinary path waits for the lock without limit and may include the stdio-based module
// sections.
void post_mortem(const char* reason, const CrashFault* fault) { write_report(reason, fault, false); }

// The signal path bounds its lock wait, uses its own buffer and leaves out the stdio-based
// sections.
void post_mortem_from_signal(const char* reason, const CrashFault* fault) { write_report(reason, fault, true); }

// Prints through a stack buffer to descriptor 2 without stdio, which lets crash_signal_handler
// call it between its own flushes.
void host_print_cpu_state(void) {
  CrashCpuRegs r;
  crash_read_cpu(&r);
  char buf[160];
  SigOut o;
  sigout_init(&o, 2, buf, sizeof buf);
  sigout_printf(&o, "  CpuState: A=%04X X=%04X Y=%04X S=%04X D=%04X DB=%02X PB=%02X P=%02X m=%u x=%u e=%u\n", r.a,
                r.x, r.y, r.s, r.d, r.db, r.pb, r.p, r.m_flag, r.x_flag, r.emulation);
  sigout_flush(&o);
}
