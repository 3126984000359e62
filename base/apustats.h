// APU telemetry: a passive recorder of CPU<->SPC700 port traffic and of the
// S-DSP output ring's fill, for diagnosing sound timing problems (a command
// byte written before the sound program read the previous one, a ring that
// overflows or runs dry). Every entry is cheap enough to call on every port
// access and every output frame. Callers hold the emulation lock, except
// apustats_copy_events, which takes it itself.
//
// CORVELQUIN_AUDIO_STATS (read once, under that plain name) prints one line
// of audio-flow counters a second: unset, empty or "0" off; "1" to standard
// error; any other value is a file path opened for appending (so a typo such
// as "yes" makes a file of that name in the working folder; a path that does
// not open turns the lines off).
#pragma once
#include <cstdint>
#include <cstdio>

constexpr uint32_t APUSTATS_EVENT_RING = 65536;  // port events kept

// Event kinds.
enum : uint8_t {
  APU_EVENT_CPU_WRITE_REQUEST = 4,  // "cpu_wr": a CPU write request to a port
  APU_EVENT_SPC_READ = 5,           // "spc_rd": the SPC700 read a changed CPU-to-APU port
  APU_EVENT_SPC_WRITE = 6,          // "spc_wr": the SPC700 wrote a changed APU-to-CPU port
  APU_EVENT_CPU_READ = 7,           // "cpu_rd": the CPU read a changed APU-to-CPU port
  APU_EVENT_CPU_APPLIED = 8,        // "cpu_ap": a CPU write reached the APU's input port
};

struct ApuPortEvent {
  uint64_t sample;    // produced-frame counter when the event happened
  uint32_t frame;     // guest frame counter
  uint16_t scanline;  // 0: no annotation
  uint16_t hclock;    // 0: no annotation
  uint8_t kind;       // APU_EVENT_*
  uint8_t port;       // 0..3
  uint8_t value;
  uint8_t reserved;
};

// The audio-flow counters, in the order of the statistics line.
struct ApuStatsCounters {
  uint64_t produced;         // S-DSP output frames
  uint64_t consumed;         // frames taken from the ring
  uint64_t dropped;          // output frames that found the ring full
  uint64_t dropped_audible;  // dropped frames with a sample outside -256..256
  uint64_t drop_runs;        // runs of consecutive dropped frames
  uint64_t underflows;       // underflow reports
  uint64_t consume_calls;    // consume reports
  uint32_t occupancy;        // ring fill of the latest report of any kind
  uint32_t hiwater;          // largest fill of a produced-frame report
  uint64_t prod_cpu;         // frames produced while the APU ran for the CPU side
  uint64_t prod_audio;       // frames produced in context 2
  uint64_t missing_frames;   // frames missing in underflow reports
  uint64_t priming;          // priming reports
};

// The name of an event kind in the state dump ("cpu_wr" ...); "?" for others.
const char* apustats_event_name(uint8_t kind);

void apustats_set_context(int context);  // 1 while the APU runs for the CPU side, else 0
void apustats_note_block(int16_t left, int16_t right, bool dropped, uint32_t ring_fill);
void apustats_note_consume(uint64_t read_pos_before, uint32_t frames, uint32_t fill_after);
void apustats_note_priming(uint32_t ring_fill);
void apustats_note_underflow(uint32_t ring_fill, uint32_t missing_frames);
void apustats_cpu_port_write_request(uint8_t port, uint8_t value);
void apustats_cpu_port_write(uint8_t port, uint8_t value);
void apustats_cpu_port_read(uint8_t port, uint8_t value);
void apustats_spc_port_read(uint8_t port, uint8_t value);
void apustats_spc_port_write(uint8_t port, uint8_t value);
void apustats_note_dsp_event(uint8_t reg, uint8_t value);  // closes a drop run
void apustats_note_sync(int flag, uint64_t apu_cycles);
void apustats_add_apu_cycles(bool cpu_side, uint64_t cycles);
void apustats_append_event(uint8_t kind, uint8_t port, uint8_t value);
// Under the emulation lock: *total = events ever recorded, *first_held = the
// oldest still in the ring; copies events max(from, *first_held) .. total-1,
// at most n, in order. Returns how many were copied.
uint32_t apustats_copy_events(uint64_t from, uint32_t n, ApuPortEvent* out, uint64_t* first_held, uint64_t* total);
void apustats_counters(ApuStatsCounters* out);

// The DMA event table of the state dump. No events are recorded: the query
// always answers 0 rows.
struct DmaEventRow {
  int32_t frame;
  int32_t line;
  uint8_t raster;   // 1 "raster" (HDMA), 0 "cpu"
  uint8_t channel;
  uint8_t b_to_a;   // 1 "B2A", 0 "A2B"
  uint8_t source_bank;
  uint16_t source;
  uint8_t b_reg;    // $21xx
  uint16_t dest;
  uint32_t size;
};
uint32_t dma_events_query(int32_t frame, DmaEventRow* out, uint32_t n, bool* truncated);

// ---- Statistics output ----------------------------------------------------

// The stream a CORVELQUIN_AUDIO_STATS value asks for: null (off), stderr,
// or a file opened for appending (null when it does not open).
FILE* apustats_open_output(const char* value);
// Milliseconds for the statistics line; the system's monotonic clock unless
// a test installs its own (null restores it).
void apustats_set_tick_source(uint64_t (*ticks_ms)(void));
// Back to the start-of-process state: counters, rings, port bookkeeping, and
// the statistics switch unresolved (a file it opened is closed). The program
// never calls it; tests do.
void apustats_reset(void);
// Where events read the guest frame counter (the runtime sets it at start-up).
void apustats_set_frame_source(uint32_t (*frame_counter)(void));
