// Write log and call trace.
#include "runtime/write_log.h"

#include <cstdlib>
#include <cstring>

#include "runtime/call_stack.h"
#include "runtime/frame_driver.h"
#include "runtime/game_side.h"
#include "runtime/guest_bus.h"
#include "runtime/guest_pages.h"
#include "runtime/interp_bridge.h"

namespace {

// Default line cap for the write log; wlog_addr_init and wlog_reload both put it back, and
// CORVELQUIN_WLOG_ADDR_CAP can replace it.
constexpr long long kDefaultLineCap = 2000000;
constexpr int kDefaultMaxCalls = 3;
constexpr int kHaltDumpLines = 512;
constexpr int kHaltExitCode = 42;
constexpr size_t kNameBytes = 80;  // 79 characters and the terminator

// kUnread means the environment has not been read yet. The first ask settles kOff or kOn, so a
// failed open is not tried again until wlog_reload.
enum class Tri : uint8_t { kUnread, kOff, kOn };

struct AddrLog {
  Tri state;
  FILE* file;
  uint16_t first, last;
  // Compared after lines is incremented. A cap of 0 or less logs nothing, and strtoll gives 0 for
  // text it cannot parse.
  long long cap;
  // Counts every write in range, including those past the cap, which are neither printed nor
  // checked for the HALT.
  long long lines;
  bool registers;     // CORVELQUIN_WLOG_STATE
  long halt_offset;   // work-RAM offset; -1 = none
  unsigned halt_min;
  WlogHaltDump dump;
};

// The trace keeps two flags. active gates wlog_call_trace_write, and in_call gates
// wlog_call_trace_end; begin sets both and end clears both.
struct CallTrace {
  Tri state;
  FILE* file;
  int max_calls;
  int calls;        // traced calls that wrote something
  bool active;      // writes are recorded
  bool in_call;
  bool header;      // the "# CALL" line is out
  char name[kNameBytes];
  // Registers saved at begin, because the "# CALL" header is printed later, at the call's first
  // write.
  uint16_t a, x, y;
  uint8_t m, xf, db, pb;
};

// Initializers follow the field order; halt_offset -1 keeps the HALT off until
// CORVELQUIN_WLOG_ADDR_HALT parses.
AddrLog g_log = {Tri::kUnread, nullptr, 0, 0, kDefaultLineCap, 0, false, -1, 0, nullptr};
CallTrace g_trace = {Tri::kUnread, nullptr, kDefaultMaxCalls, 0, false, false, false, {}, 0, 0, 0, 0, 0, 0, 0};

const char* routine_name(void) {
  const char* name = recomp_stack_current();
  // "?" when no recompiled routine is on the stack.
  return name ? name : "?";
}

// Reads bank 00 without touching I/O; a negative result marks a byte that is not plain memory.
int peek00(uint16_t address) { return guest_page_peek(&g_cpu_state, address); }

// Upper-case hex of a value in `digits` places, or dashes when it is not
// plain memory (v < 0). out holds digits + 1 characters.
void put_hex(char* out, int v, int digits) {
  static const char kDigits[] = "0123456789ABCDEF";
  // Nibbles come out most significant first: v=0x1234 with 4 digits gives shifts 12, 8, 4, 0 and
  // prints "1234"; v=-1 gives "----".
  for (int i = 0; i < digits; ++i) out[i] = v < 0 ? '-' : kDigits[(v >> (4 * (digits - 1 - i))) & 15];
  out[digits] = 0;
}

// The byte at D + offset, or "--".
void put_byte(char (&out)[3], uint16_t offset) { put_hex(out, peek00(uint16_t(g_cpu_state.d + offset)), 2); }

// The word at D + offset, or "----" when either byte is not plain memory.
void put_word(char (&out)[5], uint16_t offset) {
  const int lo = peek00(uint16_t(g_cpu_state.d + offset));
  const int hi = peek00(uint16_t(g_cpu_state.d + offset + 1));
  // Little-endian: with D=$0100 and offset $3E, the bytes at $013E and $013F form hi<<8|lo.
  put_hex(out, lo < 0 || hi < 0 ? -1 : hi << 8 | lo, 4);
}

void write_registers(FILE* f) {
  const CpuState& c = g_cpu_state;
  char p36[3], p34[5], p38[5], p3c[5], p3e[5], p42[3], p46[3], p4a[3], p4e[3], p52[3], p53[3], p54[5], p56[3],
      p57[3];
  // p36 is printed straight after "p34=" with no separator, so p36=12 and p34=3456 show as
  // "p34=123456".
  put_byte(p36, 0x36);
  put_word(p34, 0x34);
  put_word(p38, 0x38);
  put_word(p3c, 0x3C);
  put_word(p3e, 0x3E);
  put_byte(p42, 0x42);
  put_byte(p46, 0x46);
  put_byte(p4a, 0x4A);
  put_byte(p4e, 0x4E);
  put_byte(p52, 0x52);
  put_byte(p53, 0x53);
  put_word(p54, 0x54);
  put_byte(p56, 0x56);
  put_byte(p57, 0x57);
  std::fprintf(f,
               " A=%04X X=%04X Y=%04X S=%04X D=%04X DB=%02X M=%u Xf=%u IPC=%06X p34=%s%s p38=%s p3C=%s p3E=%s p42=%s "
               "p46=%s p4A=%s p4E=%s p52=%s p53=%s p54=%s p56=%s p57=%s",
               unsigned(c.a), unsigned(c.x), unsigned(c.y), unsigned(c.s), unsigned(c.d), unsigned(c.db),
               unsigned(c.flag_m), unsigned(c.flag_x), unsigned(interp_bridge_pc()), p36, p34, p38, p3c, p3e, p42,
               p46, p4a, p4e, p52, p53, p54, p56, p57);
}

// The HALT: the write reached the watched work-RAM byte with a large enough value.
void halt_check(uint8_t bank, uint16_t address, uint16_t value, int width) {
  const int offset = recomp_bus_wram_offset(bank, address);
  if (offset < 0) return;
  unsigned byte;
  // A 2-byte write one below the watched byte reaches it through its high byte. With halt_offset
  // $0100, value $AB12 written at offset $00FF checks $AB.
  if (offset == g_log.halt_offset)
    byte = value & 0xFF;
  else if (width == 2 && offset + 1 == g_log.halt_offset)
    byte = value >> 8;
  else
    return;
  if (byte < g_log.halt_min) return;
  std::fprintf(stderr,
               "[wlog_addr] HALT: write of %02X to g_ram[%04lX] at frame=%d func=%s IPC=%06X -- exiting for "
               "post-mortem\n",
               byte, static_cast<long>(g_log.halt_offset), int(recomp_frame_counter()), routine_name(),
               unsigned(interp_bridge_pc()));
  // The history dump and fflush(nullptr) run before exit, so stderr and both logs are complete
  // when the process ends with code 42.
  if (g_log.dump) g_log.dump(kHaltDumpLines, stderr);
  std::fflush(nullptr);
  std::exit(kHaltExitCode);
}

}  // namespace

void wlog_addr_init(void) {
  // Set to off first, so every early return below leaves the log off and the environment is not
  // read again.
  g_log.state = Tri::kOff;
  const char* spec = std::getenv("CORVELQUIN_WLOG_ADDR");
  unsigned first = 0, last = 0;
  char path[512] = {};
  // All three fields must parse and the path must be non-empty. The path takes the rest of the
  // line and may hold colons: "7E00:7E1F:/tmp/w.log" gives first $7E00 and last $7E1F.
  if (!spec || std::sscanf(spec, "%x:%x:%511[^\n]", &first, &last, path) != 3 || !path[0]) return;
  // The "e" mode flag is glibc's close-on-exec.
  g_log.file = std::fopen(path, "we");
  if (!g_log.file) return;
  // Unbuffered, so each line reaches the file as it is written.
  std::setvbuf(g_log.file, nullptr, _IONBF, 0);
  g_log.first = uint16_t(first);
  g_log.last = uint16_t(last);
  g_log.lines = 0;
  g_log.state = Tri::kOn;
  g_log.cap = kDefaultLineCap;
  // Base 0 accepts decimal, 0x hexadecimal and leading-0 octal.
  if (const char* cap = std::getenv("CORVELQUIN_WLOG_ADDR_CAP")) g_log.cap = std::strtoll(cap, nullptr, 0);
  // Only presence matters: even an empty value turns the register dump on.
  g_log.registers = std::getenv("CORVELQUIN_WLOG_STATE") != nullptr;
  g_log.halt_offset = -1;
  unsigned offset = 0, minimum = 0;
  if (const char* halt = std::getenv("CORVELQUIN_WLOG_ADDR_HALT")) {
    // Both fields are required; otherwise the HALT stays off.
    if (std::sscanf(halt, "%x:%x", &offset, &minimum) == 2) {
      g_log.halt_offset = long(offset);
      g_log.halt_min = minimum;
    }
  }
}

bool wlog_addr_log_on(void) {
  if (g_log.state == Tri::kUnread) wlog_addr_init();
  return g_log.state == Tri::kOn;
}

void wlog_addr_log_write(uint8_t bank, uint16_t address, uint16_t value, int width, const char* via) {
  // Only the 16-bit address is compared, so the range matches in every bank.
  if (!wlog_addr_log_on() || address < g_log.first || address > g_log.last) return;
  if (++g_log.lines > g_log.cap) return;
  const int w = width == 2 ? 2 : 1;
  // A byte write shows only the low byte, as 2 hex digits; a word write shows 4.
  const unsigned shown = w == 2 ? value : value & 0xFFu;
  std::fprintf(g_log.file, "f%-6d %02X:%04X=%0*X w%d %s%s%s", int(recomp_frame_counter()), unsigned(bank),
               unsigned(address), 2 * w, shown, w, routine_name(), via ? " via=" : "", via ? via : "");
  if (g_log.registers) write_registers(g_log.file);
  std::fputc('\n', g_log.file);
  // Checked after the line is out, so the write that triggers the HALT is in the log.
  if (g_log.halt_offset >= 0) halt_check(bank, address, value, w);
}

void wlog_set_halt_dump(WlogHaltDump dump) { g_log.dump = dump; }

void wlog_call_trace_open(void) {
  if (g_trace.state != Tri::kUnread) return;
  g_trace.state = Tri::kOff;
  const char* path = std::getenv("CORVELQUIN_WLOG");
  // An unset or empty CORVELQUIN_WLOG leaves the trace off for good, until wlog_reload.
  if (!path || !*path) return;
  g_trace.file = std::fopen(path, "we");
  if (!g_trace.file) return;
  g_trace.state = Tri::kOn;
  g_trace.max_calls = kDefaultMaxCalls;
  // With atoi, a value of 0 or below means no call is ever traced.
  if (const char* max = std::getenv("CORVELQUIN_WLOG_MAXCALLS")) g_trace.max_calls = std::atoi(max);
  g_trace.calls = 0;
}

bool wlog_call_trace_armed(void) {
  wlog_call_trace_open();
  return g_trace.file && g_trace.calls < g_trace.max_calls;
}

void wlog_call_trace_begin(const char* name) {
  wlog_call_trace_open();
  // At the maximum, begin does nothing, so active stays false and writes of that call are not
  // recorded.
  if (!g_trace.file || g_trace.calls >= g_trace.max_calls) return;
  const CpuState& c = g_cpu_state;
  // snprintf cuts longer names to 79 characters.
  std::snprintf(g_trace.name, sizeof g_trace.name, "%s", name ? name : "?");
  g_trace.a = c.a;
  g_trace.x = c.x;
  g_trace.y = c.y;
  g_trace.m = c.flag_m;
  g_trace.xf = c.flag_x;
  g_trace.db = c.db;
  g_trace.pb = c.pb;
  g_trace.in_call = true;
  g_trace.active = true;
  // Header deferred to the first write, so a call that writes nothing prints no lines.
  g_trace.header = false;
}

bool wlog_call_trace_active(void) { return g_trace.active; }

void wlog_call_trace_write(uint8_t bank, uint16_t address, uint16_t value, int width) {
  if (!g_trace.active || !g_trace.file) return;
  if (!g_trace.header) {
    std::fprintf(g_trace.file, "# CALL %d %s A=%04X X=%04X Y=%04X M=%d Xf=%d DB=%02X PB=%02X\n", g_trace.calls,
                 g_trace.name, unsigned(g_trace.a), unsigned(g_trace.x), unsigned(g_trace.y), int(g_trace.m),
                 int(g_trace.xf), unsigned(g_trace.db), unsigned(g_trace.pb));
    g_trace.header = true;
  }
  const int w = width == 2 ? 2 : 1;
  std::fprintf(g_trace.file, "%02X:%04X=%0*X w%d\n", unsigned(bank), unsigned(address), 2 * w,
               w == 2 ? unsigned(value) : unsigned(value & 0xFF), w);
}

void wlog_call_trace_end(void) {
  if (!g_trace.in_call) return;
  g_trace.in_call = false;
  g_trace.active = false;
  // Only calls that printed a header are counted, so calls counts the calls with output.
  if (!g_trace.header || !g_trace.file) return;  // wrote nothing: no lines, not counted
  const CpuState& c = g_cpu_state;
  std::fprintf(g_trace.file, "# EXIT %d A=%04X X=%04X Y=%04X M=%d Xf=%d DB=%02X\n", g_trace.calls, unsigned(c.a),
               unsigned(c.x), unsigned(c.y), int(c.flag_m), int(c.flag_x), unsigned(c.db));
  // Incremented after "# EXIT", so a call's CALL and EXIT lines share one index.
  ++g_trace.calls;
  std::fflush(g_trace.file);
}

void wlog_reload(void) {
  if (g_log.file) std::fclose(g_log.file);
  if (g_trace.file) std::fclose(g_trace.file);
  // The dump installed at start-up survives the reset; both files are closed first.
  const WlogHaltDump dump = g_log.dump;
  g_log = AddrLog{Tri::kUnread, nullptr, 0, 0, kDefaultLineCap, 0, false, -1, 0, dump};
  g_trace = CallTrace{Tri::kUnread, nullptr, kDefaultMaxCalls, 0, false, false, false, {}, 0, 0, 0, 0, 0, 0, 0};
}
