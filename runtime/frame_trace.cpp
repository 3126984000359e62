// The frame driver's WRAM, APU-RAM, S-DSP-register and S-DSP-output traces.
#include "runtime/frame_trace.h"

#include <cstdlib>

#include "core/apu/apu.h"
#include "core/apu/dsp.h"
#include "core/snes.h"
#include "runtime/game_side.h"

namespace {

constexpr uint32_t kWramTraceBytes = 0x2000;     // WRAM $0000-$1FFF
constexpr uint32_t kApuRamTraceBytes = 0x10000;  // all of APU RAM
constexpr uint32_t kDspRegTraceBytes = 128;      // the S-DSP register file
constexpr uint32_t kFlushEveryFrames = 30;

enum class Switch : uint8_t { unread, off, on };

// One switch: its variable read once, its file opened at the first frame it
// traces.
struct TraceSwitch {
  const char* variable;
  const char* mode;  // fopen mode
  Switch state;
  const char* path;
  FILE* file;
};

// The open file, or null while the switch is off (or just went off).
FILE* trace_file(TraceSwitch* s) {
  if (s->state == Switch::unread) {
    const char* v = std::getenv(s->variable);
    s->path = v;
    s->state = v && *v ? Switch::on : Switch::off;
  }
  if (s->state != Switch::on) return nullptr;
  if (!s->file) {
    s->file = std::fopen(s->path, s->mode);
    if (!s->file) s->state = Switch::off;
  }
  return s->file;
}

TraceSwitch g_wram_switch = {"CORVELQUIN_WRAM_TRACE_FILE", "ae", Switch::unread, nullptr, nullptr};
TraceSwitch g_apuram_switch = {"CORVELQUIN_APURAM_TRACE_FILE", "ae", Switch::unread, nullptr, nullptr};
TraceSwitch g_dspreg_switch = {"CORVELQUIN_DSPREG_TRACE_FILE", "ae", Switch::unread, nullptr, nullptr};
TraceSwitch g_dspout_switch = {"CORVELQUIN_DSPOUT", "wbe", Switch::unread, nullptr, nullptr};

uint8_t g_wram_shadow[kWramTraceBytes];
uint8_t g_apuram_shadow[kApuRamTraceBytes];
uint8_t g_dspreg_shadow[kDspRegTraceBytes];
WatchTrace g_wram_trace = {nullptr, 0, g_wram_shadow, kWramTraceBytes};
WatchTrace g_apuram_trace = {nullptr, 0, g_apuram_shadow, kApuRamTraceBytes};
WatchTrace g_dspreg_trace = {nullptr, 0, g_dspreg_shadow, kDspRegTraceBytes};
DspOutTrace g_dspout_trace = {nullptr, 0, false};

void put_s16(FILE* f, int16_t v) {
  const uint16_t u = uint16_t(v);
  std::fputc(u & 0xFF, f);
  std::fputc(u >> 8, f);
}

}  // namespace

void watch_trace_frame(WatchTrace* t, const uint8_t* bytes) {
  const uint32_t frame = ++t->frame;
  if (frame == 1) {
    for (uint32_t i = 0; i < t->size; ++i)
      std::fprintf(t->file, "{\"f\":%u,\"adr\":\"0x%05x\",\"old\":\"0x00\",\"val\":\"0x%02x\"}\n", frame, i,
                   unsigned(bytes[i]));
  } else {
    for (uint32_t i = 0; i < t->size; ++i) {
      if (bytes[i] == t->shadow[i]) continue;
      std::fprintf(t->file, "{\"f\":%u,\"adr\":\"0x%05x\",\"old\":\"0x%02x\",\"val\":\"0x%02x\"}\n", frame, i,
                   unsigned(t->shadow[i]), unsigned(bytes[i]));
    }
  }
  for (uint32_t i = 0; i < t->size; ++i) t->shadow[i] = bytes[i];
  if (frame % kFlushEveryFrames == 0) std::fflush(t->file);
}

void dspout_trace_frame(DspOutTrace* t, const Dsp* dsp) {
  const uint32_t now = dsp_ring_write_pos(dsp);
  const uint32_t fresh = now - t->written;  // the counters are free-running
  // The first frame only remembers the count. A jump of more than the ring
  // (the write position wound back by a snapshot or a state load) has no
  // frames left to write: start again from the current count.
  if (t->started && fresh <= DSP_RING_FRAMES) {
    for (uint32_t pos = t->written; pos != now; ++pos) {
      const DspFrame& f = dsp->ring[pos & (DSP_RING_FRAMES - 1)];
      put_s16(t->file, f.left);
      put_s16(t->file, f.right);
    }
  }
  t->started = true;
  t->written = now;
}

void frame_traces_run(void) {
  if (FILE* f = trace_file(&g_wram_switch)) {
    g_wram_trace.file = f;
    watch_trace_frame(&g_wram_trace, WRAM);
  }
  Apu* apu = g_snes ? g_snes->apu : nullptr;
  if (apu) {
    if (FILE* f = trace_file(&g_apuram_switch)) {
      g_apuram_trace.file = f;
      watch_trace_frame(&g_apuram_trace, apu->ram);
    }
  }
  Dsp* dsp = apu ? apu->dsp : nullptr;
  if (dsp) {
    if (FILE* f = trace_file(&g_dspreg_switch)) {
      uint8_t regs[kDspRegTraceBytes];
      for (uint32_t r = 0; r < kDspRegTraceBytes; ++r) regs[r] = dsp_read_register(dsp, uint8_t(r));
      g_dspreg_trace.file = f;
      watch_trace_frame(&g_dspreg_trace, regs);
    }
    if (FILE* f = trace_file(&g_dspout_switch)) {
      g_dspout_trace.file = f;
      dspout_trace_frame(&g_dspout_trace, dsp);
    }
  }
}
