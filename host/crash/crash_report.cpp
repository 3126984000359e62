/*
 * Builds the environment half of the post-mortem JSON report and wires up the crash hooks.
 * crash_install_hooks registers crash_signal_handler for the fatal signals and crash_atexit_hook
 * for a normal exit, and both end in the post-mortem writer, which calls crash_json_environment
 * and json_escape from here to fill its sections. The report path lives in g_report_folder and
 * g_report_path. These are relative until crash_settle_report_folder replaces them with the
 * absolute working folder. crash_preserve_report copies a finished report beside it under a
 * UTC-stamped name. Routines the signal handler reaches write through fixed SigOut buffers and raw
 * descriptors instead of stdio.
 */
#include "host/crash/crash_report.h"

#include <fcntl.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/crash_context.h"
#include "base/host_log.h"
#include "base/host_services.h"
#include "host/crash/post_mortem.h"
#include "platform/crash_signals.h"
#include "platform/sigsafe_out.h"
#include "platform/sysinfo.h"
#include "platform/threads_info.h"

namespace {

constexpr const char kReportName[] = "last_run_report.json";
// The folder buffers and getcwd's buffer share this size, so crash_settle_report_folder can copy a
// whole cwd buffer into g_report_folder byte for byte.
constexpr size_t kFolderSize = 1024;

// Reports and their copies land in the working folder: "." until the desktop
// main has settled it, then its absolute path.
char g_report_folder[kFolderSize] = ".";
// Sized for the longest folder (kFolderSize - 1 bytes), one slash, and the name, with sizeof
// kReportName also covering the NUL.
char g_report_path[kFolderSize + sizeof kReportName] = "last_run_report.json";
// Set by crash_skip_exit_report and cleared when the folder is settled; crash_atexit_hook honours
// it only while no fatal error is recorded.
bool g_exit_report_skipped = false;
// Upper limit handed to platform_visit_modules on how many modules it lists.
constexpr int kMaxModules = 256;
// The enabled pass on which the drill fires; counting starts at 1, so 119 passes run normally
// first.
constexpr uint32_t kDrillPass = 120;

// Length of the UTF-8 sequence a lead byte starts (1 for ASCII and stray bytes).
size_t utf8_sequence_length(unsigned char c) {
  // Bytes 0xF8-0xFF and bare continuation bytes 0x80-0xBF come out as length 1; e.g. 0xF9 passes
  // the 0xE0 test but is above 0xEF, so it returns 1.
  if (c >= 0xF0 && c <= 0xF7) return 4;
  if (c >= 0xE0) return c <= 0xEF ? 3 : 1;
  if (c >= 0xC0) return 2;
  return 1;
}

// Context threaded through platform_visit_modules into write_module: the output and how many
// entries were written, so every entry after the first gets a leading comma.
struct ModuleWriter {
  SigOut* out;
  int count;
};

void write_module(void* ctx, uint64_t base, uint64_t size, const char* path) {
  auto* w = static_cast<ModuleWriter*>(ctx);
  char esc[1024];
  json_escape(esc, sizeof esc, path);
  sigout_printf(w->out, "%s\n    {\"base\": %llu, \"size\": %llu, \"path\": \"%s\"}", w->count ? "," : "",
                (unsigned long long)base, (unsigned long long)size, esc);
  ++w->count;
}

void write_build(SigOut* o) {
  char game[128], tag[128];
  json_escape(game, sizeof game, host_build_game());
  json_escape(tag, sizeof tag, host_build_tag());
  // No PE header on Linux: the time stamp is always 0.
  sigout_printf(o, "  \"build\": {\"game\": \"%s\", \"version\": \"%s\", \"pe_timestamp\": %u},\n", game, tag, 0u);
}

void write_os(SigOut* o) {
  const PlatformOsInfo* os = platform_os_info();
  uint64_t total = 0, avail = 0;
  platform_memory_mb(&total, &avail);
  char brand[128];
  json_escape(brand, sizeof brand, os->cpu_brand);
  sigout_printf(o,
                "  \"os\": {\"platform\": \"linux\", \"version\": \"%u.%u.%u\", \"arch\": %u, \"cpus\": %u, "
                "\"cpu_brand\": \"%s\", \"ram_total_mb\": %llu, \"ram_avail_mb\": %llu},\n",
                os->major, os->minor, os->patch, os->arch, os->cpus, brand, (unsigned long long)total,
                (unsigned long long)avail);
}

void write_sdl(SigOut* o) {
  HostSdlInfo sdl;
  host_sdl_info(&sdl);
  char video[64], audio[64];
  json_escape(video, sizeof video, sdl.video_driver ? sdl.video_driver : "(none)");
  json_escape(audio, sizeof audio, sdl.audio_driver ? sdl.audio_driver : "(none)");
  sigout_printf(o,
                "  \"sdl\": {\"compiled\": \"%u.%u.%u\", \"linked\": \"%u.%u.%u\", \"video_driver\": \"%s\", "
                "\"audio_driver\": \"%s\"},\n",
                sdl.compiled[0], sdl.compiled[1], sdl.compiled[2], sdl.linked[0], sdl.linked[1], sdl.linked[2],
                video, audio);
}

void write_modules(SigOut* o) {
  sigout_puts(o, "  \"modules\": [");
  ModuleWriter w{o, 0};
  // A failed visit closes the array on the same line; entries already written stay, still
  // comma-separated, so the JSON remains valid.
  if (!platform_visit_modules(write_module, &w, kMaxModules)) {
    sigout_puts(o, "],\n");
    return;
  }
  sigout_puts(o, "\n  ],\n");
}

void write_breadcrumbs(SigOut* o, bool from_signal) {
  // The result is passed back to host_log_report_unlock at the end, pairing the two calls whatever
  // the lock outcome.
  const bool locked = host_log_report_lock(from_signal);
  const uint32_t idx = host_log_write_index();
  sigout_printf(o, "  \"breadcrumbs\": {\"write_idx\": %u, \"events\": [", idx);
  // Breadcrumbs are fetched by index until host_log_breadcrumb returns null; the order is whatever
  // that accessor yields.
  for (uint32_t i = 0;; ++i) {
    const HostBreadcrumb* e = host_log_breadcrumb(i);
    if (!e) break;
    char msg[384];
    // Bounded by the slot: read unlocked after a crash, a line may be half-copied.
    json_escape(msg, sizeof msg, e->message, sizeof e->message);
    sigout_printf(o, "%s\n    {\"t_ms\": %u, \"msg\": \"%s\"}", i ? "," : "", e->t_ms, msg);
  }
  sigout_puts(o, "\n  ]},\n");
  if (const char* fatal = host_fatal_text()) {
    char esc[1024];
    // At most 512 bytes of the fatal text are read; json_escape stops early if escapes fill the
    // 1024-byte buffer.
    json_escape(esc, sizeof esc, fatal, 512);
    sigout_printf(o, "  \"fatal\": \"%s\",\n", esc);
  }
  host_log_report_unlock(locked);
}

// Keeps the store from being proven undefined and removed, and from being
// caught by the sanitizers before it faults.
__attribute__((noinline, no_sanitize("address", "undefined"))) void store_to_address_zero() {
  // The address comes from a volatile static, so the compiler cannot see that it is null at the
  // store.
  static volatile uintptr_t zero = 0;
  *reinterpret_cast<volatile int*>(zero) = 0;
}

}  // namespace

size_t json_escape(char* out, size_t cap, const char* in, size_t in_max) {
  if (!cap) return 0;
  size_t o = 0;
  size_t seq_start = 0;  // where the UTF-8 sequence being copied began
  size_t seq_left = 0;   // continuation bytes it still needs
  for (size_t i = 0; in && i < in_max && in[i]; ++i) {
    if (cap - o < 7) break;
    const unsigned char c = static_cast<unsigned char>(in[i]);
    // A continuation byte while a sequence is open only counts down; any other byte starts a new
    // sequence at the current output position. E.g. 0xE2 sets seq_left to 2, and the next two
    // 10xxxxxx bytes bring it to 0. Bytes from 0x80 up are copied unchanged by the default branch.
    if (seq_left && (c & 0xC0) == 0x80) {
      --seq_left;
    } else {
      seq_left = 0;
      seq_start = o;
      if (c >= 0x80) seq_left = utf8_sequence_length(c) - 1;
    }
    switch (c) {
      case '"': out[o++] = '\\', out[o++] = '"'; break;
      case '\\': out[o++] = '\\', out[o++] = '\\'; break;
      case '\n': out[o++] = '\\', out[o++] = 'n'; break;
      case '\r': out[o++] = '\\', out[o++] = 'r'; break;
      case '\t': out[o++] = '\\', out[o++] = 't'; break;
      default:
        if (c < 0x20) {
          static const char hex[] = "0123456789abcdef";
          out[o++] = '\\', out[o++] = 'u', out[o++] = '0', out[o++] = '0';
          out[o++] = hex[c >> 4], out[o++] = hex[c & 15];
        } else {
          out[o++] = char(c);
        }
    }
  }
  // A text cut inside a multi-byte character (here, or earlier: a log line cut
  // at 191 bytes, a thread name cut by the kernel) would leave invalid UTF-8
  // that JSON readers reject: drop the partial character.
  if (seq_left) o = seq_start;
  // In range: the loop always keeps at least seven bytes spare, and seq_start never lies beyond o.
  out[o] = '\0';
  return o;
}

bool crash_utc_text(char* out, size_t cap, bool file_name_form) {
  PlatformUtc t;
  SigOut o;
  // Descriptor -1: the SigOut only formats into out. When the clock fails nothing is printed, and
  // the false result tells the caller not to rely on the text.
  sigout_init(&o, -1, out, cap);
  const bool ok = platform_utc_now(&t);
  if (ok) {
    if (file_name_form)
      sigout_printf(&o, "%04d%02d%02d_%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
    else
      sigout_printf(&o, "%04d-%02d-%02dT%02d:%02d:%02dZ", t.year, t.month, t.day, t.hour, t.minute, t.second);
  }
  sigout_cstr(&o);
  return ok;
}

// Section order is fixed, and each writer ends its member with ",\n", so the caller must write
// further members after these.
void crash_json_environment(SigOut* out, bool from_signal) {
  write_build(out);
  write_os(out);
  write_sdl(out);
  write_modules(out);
  write_breadcrumbs(out, from_signal);
}

// Fixed placeholders that keep the report's shape: each section is present with disabled set.
void crash_json_disabled(SigOut* out) {
  sigout_puts(out,
              "  \"ppu_frames\": {\"disabled\":true,\"snaps\":[]},\n"
              "  \"wram_probes\": {\"disabled\":true},\n"
              "  \"dma_events\": {\"disabled\":true,\"events\":[]},\n");
}

const char* crash_preserve_report(const char* report_path) {
  // Static so the returned path outlives the call without allocating; each call overwrites it.
  static char path[kFolderSize + 64];
  const int in = open(report_path, O_RDONLY | O_CLOEXEC);
  if (in < 0) return nullptr;
  char stamp[32];
  // Copies "unknown" with its NUL (8 bytes), so an unreadable clock names the copy
  // crash_report_unknown.json and a later one replaces it.
  if (!crash_utc_text(stamp, sizeof stamp, true)) std::memcpy(stamp, "unknown", 8);
  SigOut name;
  sigout_init(&name, -1, path, sizeof path);
  sigout_printf(&name, "%s/crash_report_%s.json", g_report_folder, stamp);
  sigout_cstr(&name);
  // O_TRUNC: copies stamped within the same second share a name, and the later one replaces the
  // earlier.
  const int out = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) {
    close(in);
    return nullptr;
  }
  char chunk[4096];
  bool ok = true;
  for (;;) {
    const ssize_t n = read(in, chunk, sizeof chunk);
    // An interrupted read is retried; end of file (0) ends the copy with success, and an error
    // ends it with failure.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    if (!sigsafe_write_all(out, chunk, size_t(n))) {
      ok = false;
      break;
    }
  }
  close(in);
  // close can report a deferred write error, so it counts too; the path is returned only when
  // reading, writing and closing all succeeded.
  if (close(out) != 0) ok = false;
  return ok ? path : nullptr;
}

// SIGABRT gets 150 instead of 128 + 6 = 134; SIGSEGV (11) gives 139.
int crash_exit_status(int sig) { return sig == SIGABRT ? 150 : 128 + sig; }

void crash_signal_handler(int sig, const siginfo_t* info, void* ucontext) {
  CrashFault fault{};
  fault.signal = sig;
  // SIGABRT is the one handled signal not raised by a failing instruction; write_seh prints null
  // for it.
  fault.exception = sig != SIGABRT;
  // Stays -1 unless the x86-64 error code below sets it, so only that case reports an access kind.
  fault.access = -1;
  fault.ucontext = ucontext;
  PlatformRegs regs;
  // The program counter comes from the saved context of the failing thread, not the handler's own
  // frame.
  if (platform_regs_from_ucontext(ucontext, &regs)) fault.address = regs.pc;
  if (info && (sig == SIGSEGV || sig == SIGBUS)) fault.fault_addr = uint64_t(uintptr_t(info->si_addr));
#if defined(__x86_64__)
  // The page-fault error code: bit 1 set for a write, bit 4 for an instruction fetch.
  if (sig == SIGSEGV && ucontext) {
    const uint64_t err = uint64_t(static_cast<const ucontext_t*>(ucontext)->uc_mcontext.gregs[REG_ERR]);
    // Execute takes precedence over write: err 0x12 gives 2, 0x02 gives 1, 0 gives 0.
    fault.access = (err & 0x10) ? 2 : (err & 0x2) ? 1 : 0;
  }
#endif

  // Buffered on descriptor 2 and flushed before host_print_cpu_state, which prints through its own
  // buffer, so the lines come out in order.
  char buf[2048];
  SigOut err;
  sigout_init(&err, 2, buf, sizeof buf);
  const char* func = crash_recomp_current();
  sigout_printf(&err, "\n*** CRASH (signal %d) in recomp func: %s ***\n", sig, func ? func : "(unknown)");
  if (fault.access >= 0) {
    static const char* const kinds[] = {"read", "write", "execute"};
    sigout_printf(&err, "    access violation: %s at 0x%016llX\n", kinds[fault.access],
                  (unsigned long long)fault.fault_addr);
  }
  sigout_flush(&err);
  host_print_cpu_state();
  crash_print_recomp_stack(&err);
  sigout_flush(&err);
  post_mortem_from_signal("signal", &fault);
  // Exits with crash_exit_status, the same status function handed to
  // platform_crash_signals_install.
  platform_crash_exit(crash_exit_status(sig));
}

void crash_atexit_hook(void) {
  // With skip set a normal exit writes nothing, but a recorded fatal error still gets its report.
  if (g_exit_report_skipped && !host_has_fatal()) return;
  post_mortem("atexit", nullptr);
}

void crash_skip_exit_report(void) { g_exit_report_skipped = true; }

void crash_settle_report_folder(void) {
  // Settling re-enables exit reports even if getcwd then fails and the relative names stay.
  g_exit_report_skipped = false;
  char cwd[kFolderSize];
  // A folder too long for the buffers keeps the relative names.
  if (!getcwd(cwd, sizeof cwd)) return;
  // Copies the whole buffer, bytes past the NUL included; both arrays are kFolderSize bytes.
  std::memcpy(g_report_folder, cwd, sizeof cwd);
  std::snprintf(g_report_path, sizeof g_report_path, "%s/%s", cwd, kReportName);
}

const char* crash_report_path(void) { return g_report_path; }

void crash_install_hooks(void) {
  // Everything a handler would otherwise do for the first time: read the
  // machine description, load the unwinder.
  platform_os_info();
  platform_backtrace_prepare();
  platform_crash_signals_install(crash_signal_handler, crash_exit_status);
  // The signal path writes its own report, so this hook covers exit() calls and returns from main.
  std::atexit(crash_atexit_hook);
}

namespace {
// Read lazily on the first pass so the environment is consulted once; crash_test_drill_rearm puts
// it back to this initial value.
struct CrashDrill {
  int enabled;        // -1 until the switch is read, then whether it is set and not empty
  const char* value;  // CORVELQUIN_CRASH_TEST as read
  uint32_t calls;     // main-loop passes counted while enabled
};
CrashDrill g_drill = {-1, nullptr, 0};
}  // namespace

void crash_test_drill(void) {
  if (g_drill.enabled < 0) {
    g_drill.value = std::getenv("CORVELQUIN_CRASH_TEST");
    g_drill.enabled = g_drill.value && *g_drill.value ? 1 : 0;
  }
  // The count advances only while enabled, and the comparison is equality, so the drill fires on
  // exactly the 120th enabled pass.
  if (!g_drill.enabled || ++g_drill.calls != kDrillPass) return;
  host_log("CORVELQUIN_CRASH_TEST firing (mode=%s)", g_drill.value);
  // "die" goes through host_fatal_error; any other value goes straight to the store at address
  // zero and the SIGSEGV handler path.
  if (std::strcmp(g_drill.value, "die") == 0) host_fatal_error("CORVELQUIN_CRASH_TEST=die drill");
  store_to_address_zero();
}

// Restores the exact initial state, so the next drill call rereads the environment and counts from
// zero.
void crash_test_drill_rearm(void) { g_drill = {-1, nullptr, 0}; }
