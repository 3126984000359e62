// Per-frame traces of the frame driver, each behind its own environment
// switch (read once):
//   CORVELQUIN_WRAM_TRACE_FILE    changes of WRAM $0000-$1FFF, one JSON line a byte
//   CORVELQUIN_APURAM_TRACE_FILE  changes of the 64 KiB of APU RAM
//   CORVELQUIN_DSPREG_TRACE_FILE  changes of the 128 S-DSP registers
//   CORVELQUIN_DSPOUT             raw S-DSP output frames (s16 left, right)
// A switch is on when its variable is set and not empty; its value is the
// path. A file that does not open turns its switch off for good.
#pragma once
#include <cstdint>
#include <cstdio>

struct Dsp;

// A watch trace: a shadow of the watched bytes and a frame number of its own.
struct WatchTrace {
  FILE* file;
  uint32_t frame;    // frames traced so far; the first traced frame is 1
  uint8_t* shadow;   // the watched bytes as the last traced frame left them
  uint32_t size;     // watched bytes
};

// One traced frame: the first writes every byte with old 0x00, later frames
// only the bytes that differ from the shadow; the file is flushed every 30th
// frame. Addresses are offsets into bytes.
void watch_trace_frame(WatchTrace* trace, const uint8_t* bytes);

// The S-DSP output trace: the ring's write count as far as it was written.
struct DspOutTrace {
  FILE* file;
  uint32_t written;  // ring write count already in the file
  bool started;      // the first frame only remembers the count
};
void dspout_trace_frame(DspOutTrace* trace, const Dsp* dsp);

// The four traces for the frame that just ran, in the order above.
void frame_traces_run(void);
