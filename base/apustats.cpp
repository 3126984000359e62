// APU telemetry recorder: port-event ring, audio-flow counters and the
// once-a-second statistics line.
#include "base/apustats.h"

#include <cstdlib>
#include <cstring>

#include "base/emu_lock.h"
#include "platform/clock.h"

namespace {

constexpr uint32_t kEventMask = APUSTATS_EVENT_RING - 1;
constexpr uint64_t kRunSplitEntries = 16384;  // log entries after which an open drop run counts as a new one
constexpr int kAudibleLimit = 256;            // a dropped sample beyond +-256 is audible
constexpr uint64_t kLineIntervalMs = 1000;

struct PortBook {
  uint8_t spc_read;   // last value the SPC700 read
  uint8_t cpu_read;   // last value the CPU read
  uint8_t spc_write;  // last value the SPC700 wrote
  uint8_t cpu_wrote;  // the CPU wrote the port since the SPC700's last read
  uint8_t spc_wrote;  // the SPC700 wrote the port since the CPU's last read
};

struct Recorder {
  ApuPortEvent events[APUSTATS_EVENT_RING];
  uint64_t event_count;  // events ever appended
  PortBook ports[4];
  ApuStatsCounters c;
  int context;             // 1: the APU runs for the CPU side
  uint64_t log_entries;    // port events, S-DSP writes, consume reports and drop runs
  bool run_open;           // a drop run is open
  uint64_t run_start;      // log_entries when the open run began
  uint64_t sync_calls;     // private: clock-sync reports
  uint64_t apu_cycles[2];  // private: APU cycles run for the audio side [0] and the CPU side [1]
  // Statistics line.
  bool output_resolved;  // CORVELQUIN_AUDIO_STATS has been read
  FILE* output;          // null: off
  bool header_written;
  bool line_emitted;     // a line (or the attempt) happened; last_line_ms is valid
  uint64_t last_line_ms;
};

Recorder g;
uint32_t (*g_frame_source)(void);  // the guest frame counter; events carry 0 without one

uint64_t (*g_ticks_ms)(void) = platform_monotonic_ms;

bool audible(int16_t s) { return s < -kAudibleLimit || s > kAudibleLimit; }

void close_run(void) { g.run_open = false; }

void write_line(uint64_t now_ms) {
  if (!g.output_resolved) {
    g.output_resolved = true;
    g.output = apustats_open_output(std::getenv("CORVELQUIN_AUDIO_STATS"));
  }
  if (!g.output) return;
  if (!g.header_written) {
    g.header_written = true;
    std::fputs(
        "# ms produced consumed dropped dropped_audible drop_runs underflows consume_calls occupancy hiwater "
        "prod_cpu prod_audio missing_frames priming\n",
        g.output);
  }
  const ApuStatsCounters& c = g.c;
  std::fprintf(g.output, "%llu %llu %llu %llu %llu %llu %llu %llu %u %u %llu %llu %llu %llu\n",
               (unsigned long long)now_ms, (unsigned long long)c.produced, (unsigned long long)c.consumed,
               (unsigned long long)c.dropped, (unsigned long long)c.dropped_audible, (unsigned long long)c.drop_runs,
               (unsigned long long)c.underflows, (unsigned long long)c.consume_calls, c.occupancy, c.hiwater,
               (unsigned long long)c.prod_cpu, (unsigned long long)c.prod_audio,
               (unsigned long long)c.missing_frames, (unsigned long long)c.priming);
  std::fflush(g.output);
}

void maybe_write_line(void) {
  if (g.output_resolved && !g.output) return;  // switched off: no clock read either
  const uint64_t now = g_ticks_ms();
  if (g.line_emitted && now - g.last_line_ms < kLineIntervalMs) return;
  g.line_emitted = true;
  g.last_line_ms = now;
  write_line(now);
}

// A read is recorded when it differs from the reader's previous read of the
// port or the other side has written the port since; recording it clears
// the other side's flag.
void record_read(uint8_t kind, uint8_t port, uint8_t value, uint8_t* last, uint8_t* other_wrote) {
  if (value == *last && !*other_wrote) return;
  *last = value;
  *other_wrote = 0;
  apustats_append_event(kind, port, value);
}

}  // namespace

const char* apustats_event_name(uint8_t kind) {
  switch (kind) {
    case APU_EVENT_CPU_WRITE_REQUEST: return "cpu_wr";
    case APU_EVENT_SPC_READ: return "spc_rd";
    case APU_EVENT_SPC_WRITE: return "spc_wr";
    case APU_EVENT_CPU_READ: return "cpu_rd";
    case APU_EVENT_CPU_APPLIED: return "cpu_ap";
    default: return "?";
  }
}

void apustats_set_context(int context) { g.context = context; }

void apustats_note_block(int16_t left, int16_t right, bool dropped, uint32_t ring_fill) {
  ApuStatsCounters& c = g.c;
  if (dropped) {
    if (!g.run_open || g.log_entries - g.run_start >= kRunSplitEntries) {
      g.run_open = true;
      ++c.drop_runs;
      ++g.log_entries;
      g.run_start = g.log_entries;
    }
    ++c.dropped;
    if (audible(left) || audible(right)) ++c.dropped_audible;
  } else {
    close_run();
  }
  ++c.produced;
  if (g.context == 1) ++c.prod_cpu;
  if (g.context == 2) ++c.prod_audio;
  if (ring_fill > c.hiwater) c.hiwater = ring_fill;
  c.occupancy = ring_fill;
  maybe_write_line();
}

void apustats_note_consume(uint64_t, uint32_t frames, uint32_t fill_after) {
  g.c.consumed += frames;
  ++g.c.consume_calls;
  g.c.occupancy = fill_after;
  ++g.log_entries;
  close_run();
}

void apustats_note_priming(uint32_t ring_fill) {
  ++g.c.priming;
  g.c.occupancy = ring_fill;
}

void apustats_note_underflow(uint32_t ring_fill, uint32_t missing_frames) {
  ++g.c.underflows;
  g.c.missing_frames += missing_frames;
  g.c.occupancy = ring_fill;
}

void apustats_append_event(uint8_t kind, uint8_t port, uint8_t value) {
  ApuPortEvent& e = g.events[g.event_count & kEventMask];
  e.sample = g.c.produced;
  e.frame = g_frame_source ? g_frame_source() : 0;
  e.scanline = 0;
  e.hclock = 0;
  e.kind = kind;
  e.port = port;
  e.value = value;
  e.reserved = 0;
  ++g.event_count;
  ++g.log_entries;
}

void apustats_cpu_port_write_request(uint8_t port, uint8_t value) {
  apustats_append_event(APU_EVENT_CPU_WRITE_REQUEST, port & 3, value);
}

void apustats_cpu_port_write(uint8_t port, uint8_t value) {
  port &= 3;
  g.ports[port].cpu_wrote = 1;
  apustats_append_event(APU_EVENT_CPU_APPLIED, port, value);
}

void apustats_cpu_port_read(uint8_t port, uint8_t value) {
  PortBook& p = g.ports[port & 3];
  record_read(APU_EVENT_CPU_READ, port & 3, value, &p.cpu_read, &p.spc_wrote);
}

void apustats_spc_port_read(uint8_t port, uint8_t value) {
  PortBook& p = g.ports[port & 3];
  record_read(APU_EVENT_SPC_READ, port & 3, value, &p.spc_read, &p.cpu_wrote);
}

void apustats_spc_port_write(uint8_t port, uint8_t value) {
  PortBook& p = g.ports[port & 3];
  p.spc_wrote = 1;
  if (value == p.spc_write) return;
  p.spc_write = value;
  apustats_append_event(APU_EVENT_SPC_WRITE, port & 3, value);
}

void apustats_note_dsp_event(uint8_t, uint8_t) {
  ++g.log_entries;
  close_run();
}

void apustats_note_sync(int, uint64_t) { ++g.sync_calls; }

void apustats_add_apu_cycles(bool cpu_side, uint64_t cycles) { g.apu_cycles[cpu_side ? 1 : 0] += cycles; }

uint32_t apustats_copy_events(uint64_t from, uint32_t n, ApuPortEvent* out, uint64_t* first_held, uint64_t* total) {
  host_emulation_lock();
  const uint64_t count = g.event_count;
  const uint64_t first = count > APUSTATS_EVENT_RING ? count - APUSTATS_EVENT_RING : 0;
  uint32_t copied = 0;
  if (out) {
    for (uint64_t i = from > first ? from : first; i < count && copied < n; ++i) out[copied++] = g.events[i & kEventMask];
  }
  host_emulation_unlock();
  if (first_held) *first_held = first;
  if (total) *total = count;
  return copied;
}

void apustats_counters(ApuStatsCounters* out) {
  if (out) *out = g.c;
}

uint32_t dma_events_query(int32_t, DmaEventRow*, uint32_t, bool* truncated) {
  if (truncated) *truncated = false;
  return 0;
}

FILE* apustats_open_output(const char* value) {
  if (!value || !*value || std::strcmp(value, "0") == 0) return nullptr;
  if (std::strcmp(value, "1") == 0) return stderr;
  return std::fopen(value, "ae");
}

void apustats_set_tick_source(uint64_t (*ticks_ms)(void)) { g_ticks_ms = ticks_ms ? ticks_ms : platform_monotonic_ms; }

void apustats_reset(void) {
  if (g.output && g.output != stderr) std::fclose(g.output);
  std::memset(&g, 0, sizeof g);
}

void apustats_set_frame_source(uint32_t (*frame_counter)(void)) { g_frame_source = frame_counter; }
