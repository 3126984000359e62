// The frame driver's watch traces and S-DSP output trace.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "core/apu/dsp.h"
#include "runtime/frame_trace.h"

namespace frame_trace_test {

namespace {

// A scratch file from std::tmpfile that is closed when the struct goes out of scope; text()
// returns everything written to it so far.
struct TempFile {
  FILE* f = std::tmpfile();
  ~TempFile() { std::fclose(f); }
  std::string text() {
    std::fflush(f);
    // The write position sits at the end of the file, so ftell gives the length of everything
    // written.
    std::string out(size_t(std::ftell(f)), '\0');
    std::rewind(f);
    out.resize(std::fread(out.data(), 1, out.size(), f));
    // Seeking back to the end makes later writes append after the existing text, and makes the
    // next ftell report the full length again.
    std::fseek(f, 0, SEEK_END);
    return out;
  }
};

TEST(FrameTrace, WatchListsEveryByteFirstThenOnlyChanges) {
  TempFile file;
  uint8_t shadow[3];
  WatchTrace trace = {file.f, 0, shadow, 3};
  uint8_t bytes[3] = {0x00, 0x7F, 0xFF};
  // The trace's frame field starts at 0, so this first call is reported as f:1.
  watch_trace_frame(&trace, bytes);
  const size_t first_frame_bytes = file.text().size();
  EXPECT_EQ(file.text(),
            "{\"f\":1,\"adr\":\"0x00000\",\"old\":\"0x00\",\"val\":\"0x00\"}\n"
            "{\"f\":1,\"adr\":\"0x00001\",\"old\":\"0x00\",\"val\":\"0x7f\"}\n"
            "{\"f\":1,\"adr\":\"0x00002\",\"old\":\"0x00\",\"val\":\"0xff\"}\n");

  bytes[2] = 0x10;
  watch_trace_frame(&trace, bytes);
  // The frame count still advances here, which is why the change below is reported as f:4 and not
  // f:3.
  watch_trace_frame(&trace, bytes);  // nothing changed: no lines
  bytes[0] = 0xA5;
  watch_trace_frame(&trace, bytes);
  const std::string later = file.text().substr(first_frame_bytes);
  EXPECT_EQ(later,
            "{\"f\":2,\"adr\":\"0x00002\",\"old\":\"0xff\",\"val\":\"0x10\"}\n"
            "{\"f\":4,\"adr\":\"0x00000\",\"old\":\"0x00\",\"val\":\"0xa5\"}\n");
}

TEST(FrameTrace, DspOutputWritesNewRingFramesAfterTheFirst) {
  TempFile file;
  std::unique_ptr<Dsp> dsp(new Dsp{});
  // Frames are written at slot DSP_RING_FRAMES-1 and then at slot 0, so the second call must read
  // across the wrap.
  dsp->ring_write = DSP_RING_FRAMES - 1;  // the next frames wrap around the ring
  DspOutTrace trace = {file.f, 0, false};
  dspout_trace_frame(&trace, dsp.get());
  EXPECT_EQ(file.text(), "") << "the first frame only remembers the count";

  dsp->ring[DSP_RING_FRAMES - 1] = {0x0102, -2};
  dsp->ring[0] = {-32768, 32767};
  dsp->ring_write += 2;
  dspout_trace_frame(&trace, dsp.get());
  const std::string raw = file.text();
  // Each sample is two bytes, low byte first: 0x0102 gives 02 01, -2 gives FE FF, -32768 gives 00
  // 80 and 32767 gives FF 7F.
  const std::string expected("\x02\x01\xFE\xFF\x00\x80\xFF\x7F", 8);
  EXPECT_EQ(raw, expected) << "s16 little-endian, left then right";

  // Wound back (a snapshot put an earlier write position back): nothing to
  // write, and the trace follows on from there.
  dsp->ring_write -= 100;
  dspout_trace_frame(&trace, dsp.get());
  EXPECT_EQ(file.text().size(), 8u);
  dsp->ring_write += 1;
  dspout_trace_frame(&trace, dsp.get());
  // One new ring frame adds 4 bytes, two s16 samples.
  EXPECT_EQ(file.text().size(), 12u);
}

}  // namespace

}  // namespace frame_trace_test
