// DSP-1 high-level path: the DR/SR handshake the 65816 sees, command
// latencies, polling at a standing clock, raster repetition, the stop
// report, the clock conversion and the save block.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/save_stream.h"
#include "core/cart/cart.h"
#include "core/chips/dsp1/dsp1.h"
#include "tests/core/chips/dsp1/dsp1_rig.h"

namespace dsp1_protocol_test {

namespace {

using dsp1_test::Rig;
using Words = std::vector<uint16_t>;

// SR high byte: RQM $80, DRS $10, DRC $04.
constexpr uint8_t RQM = 0x80, DRS = 0x10, DRC = 0x04;

// W writes a byte to DR and R reads DR, both checked against value for R. SR reads the status high
// byte and checks it. SETTLE lets enough master time pass for any pending command to finish. Each
// W, R and SR is one host access that moves the rig's clock by one master cycle first.
enum Op { W, R, SR, SETTLE };
struct Step {
  Op op;
  // Defaults to 0, so SETTLE steps and checks that expect 0 need no value.
  uint8_t value = 0;  // written, or expected from R / SR
};

// Runs the steps strictly in order, since each status check depends on the accesses before it.
// Checks use EXPECT, so later steps still run after a mismatch, and each failure names the case
// and step index.
void play(Rig& rig, const std::vector<Step>& steps, const char* name) {
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    switch (s.op) {
      case W: rig.write(s.value); break;
      case R: EXPECT_EQ(rig.data(), s.value) << name << " step " << i; break;
      case SR: EXPECT_EQ(rig.status(), s.value) << name << " step " << i; break;
      case SETTLE: rig.settle(); break;
    }
  }
}

// In the status bytes, DRC set means the unit takes 8-bit command bytes and DRC clear means 16-bit
// words. DRS set means the low byte of a word has moved and the high byte is still due. For
// example, $4000 x $4000 gives $2000, read as $00 then $20.
TEST(Dsp1Protocol, CommandByteWordsInAndOut) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  // In the inverse case, input $6000, 0 gives two words, $5556 (read $56, $55) and $0001. SR reads
  // 0 between them until a settle.
  const Case cases[] = {
      {"multiply $4000 x $4000",
       {{SR, RQM | DRC},
        {W, 0x00}, {SR, 0},  // command taken: 16-bit mode, busy
        {SETTLE}, {SR, RQM},
        {W, 0x00}, {SR, RQM | DRS}, {W, 0x40}, {SR, 0},  // first word; busy between words
        {SETTLE}, {SR, RQM},
        {W, 0x00}, {W, 0x40}, {SR, 0},  // last word: computing
        {R, 0x00}, {SR, 0},             // a read while busy gives 0 and moves nothing
        {SETTLE}, {SR, RQM},
        {R, 0x00}, {SR, RQM | DRS}, {R, 0x20}, {SR, DRC},  // result $2000; back to 8-bit commands
        {SETTLE}, {SR, RQM | DRC}}},
      {"inverse gives two words",
       {{W, 0x10}, {SETTLE},
        {W, 0x00}, {W, 0x60}, {SETTLE}, {W, 0x00}, {W, 0x00}, {SETTLE},
        {R, 0x56}, {R, 0x55}, {SR, 0}, {SETTLE}, {SR, RQM}, {R, 0x01}, {R, 0x00}, {SETTLE}, {SR, RQM | DRC}}},
      {"no-operation command stays in 8-bit mode",
       {{W, 0x80}, {SR, DRC}, {SETTLE}, {SR, RQM | DRC}, {W, 0x00}, {SR, 0}}},
      {"SR writes are ignored", {{SR, RQM | DRC}}},
  };
  // Every case starts from a fresh HLE record, reset and anchored at master time 1000, so no state
  // carries over between cases.
  for (const Case& c : cases) {
    Rig rig(true);
    // Selector 1 writes to SR before each case. The one-step "SR writes are ignored" case shows
    // the status is still the reset RQM | DRC after that write.
    dsp1_write(rig.d.get(), 1, 0xFF);
    play(rig, c.steps, c.name);
  }
}

// Busy right after the last input byte: the command's latency.
TEST(Dsp1Protocol, CommandLatencies) {
  struct Case {
    const char* name;
    uint8_t command;
    Words in;
    uint32_t busy;
  };
  // The parameter command's latency varies with its first word and with its sixth word; compare
  // the four $0EE0 rows.
  const Case cases[] = {
      {"multiply", 0x00, {1, 2}, 4},
      {"radius", 0x08, {1, 2, 3}, 6},
      {"inverse", 0x10, {1, 0}, 40},
      {"range", 0x18, {1, 2, 3, 4}, 6},
      {"distance", 0x28, {1, 2, 3}, 65},
      {"parameters $0880", 0x02, {0x0880, 0, 0, 0x100, 0x80, 0, 0}, 529},
      {"parameters $0800", 0x02, {0x0800, 0, 0, 0x100, 0x80, 0, 0}, 483},
      {"parameters $0EE0 Aas $8000", 0x02, {0x0EE0, 0, 0, 0x100, 0x80, 0x8000, 0}, 505},
      {"parameters $0EE0 Aas $00C0", 0x02, {0x0EE0, 0, 0, 0x100, 0x80, 0x00C0, 0}, 517},
      {"parameters $0EE0", 0x02, {0x0EE0, 0, 0, 0x100, 0x80, 0, 0}, 521},
      {"parameters", 0x02, {0, 0, 0, 0x100, 0x80, 0, 0}, 503},
  };
  for (const Case& c : cases) {
    Rig rig(true);
    rig.write(c.command);
    // The settle lets the command byte finish before the first word arrives.
    rig.settle();
    // Input words are written one master cycle apart with no settle between them.
    for (uint16_t w : c.in) rig.write_word(w);
    EXPECT_EQ(rig.d->hle_state.busy, c.busy) << c.name;
    // RQM is still low while busy is nonzero.
    EXPECT_EQ(rig.status() & RQM, 0) << c.name;
  }
}

// The projection's latency depends on the first and sixth parameter words and on the X and Y
// inputs. For example, p0 $0800 with Y $0B0F gives 336 and with Y $0B10 gives 334.
TEST(Dsp1Protocol, ProjectionLatencyFollowsTheLastParameters) {
  struct Case {
    uint16_t p0, p5, x, y;
    uint32_t busy;
  };
  const Case cases[] = {
      {0x0800, 0x0000, 0x0000, 0x0B0F, 336}, {0x0800, 0x0000, 0x0000, 0x0B10, 334},
      {0x0EE0, 0x00C0, 0x0430, 0x0000, 327}, {0x0EE0, 0x8000, 0x0100, 0x0000, 339},
      {0x0EE0, 0x0000, 0x0430, 0x0000, 334}, {0x0EE0, 0x00C0, 0x0E60, 0x0080, 351},
      {0x0EE0, 0x00C0, 0x0E60, 0x0000, 353}, {0x0EE0, 0x8000, 0x0E60, 0x0000, 353},
      {0x0EE0, 0x0000, 0x0E60, 0x0000, 356}, {0x0EE0, 0x00C0, 0x0EE0, 0x0BD0, 346},
      {0x0EE0, 0x00C0, 0x0EE0, 0x0B10, 346}, {0x0EE0, 0x00C0, 0x0EE0, 0x0A50, 342},
      {0x0EE0, 0x00C0, 0x0EE0, 0x0000, 344}, {0x0EE0, 0x8000, 0x0EE0, 0x0000, 321},
      {0x0EE0, 0x0000, 0x0EE0, 0x0BD0, 298}, {0x0EE0, 0x0000, 0x0EE0, 0x0000, 338},
      {0x0EE0, 0x0000, 0x0500, 0x0000, 338}, {0x1234, 0x0000, 0x0000, 0x0000, 338},
  };
  for (const Case& c : cases) {
    Rig rig(true);
    // Loads the parameters with p0 and p5 from the case and reads the command's 4 output words.
    ASSERT_TRUE(rig.command(0x02, {c.p0, 0, 0, 0x100, 0x80, c.p5, 0}, nullptr, 4));
    rig.settle();
    rig.write(0x06);
    rig.settle();
    rig.write_word(c.x);
    rig.write_word(c.y);
    // The third word is the last input, so busy is sampled right after it.
    rig.write_word(0x40);
    EXPECT_EQ(rig.d->hle_state.busy, c.busy) << std::hex << c.p0 << " " << c.p5 << " " << c.x << " " << c.y;
  }
}

// Translated code may poll without the master clock moving: each access at
// an unchanged time is worth 6 DSP cycles, so RQM rises after
// ceil(latency / 6) polls.
TEST(Dsp1Protocol, PollingAtAStandingClockReachesRqm) {
  // Worked from the comment above: ceil(4/6) = 1, ceil(40/6) = 7, ceil(65/6) = 11, ceil(503/6) =
  // 84 and ceil(529/6) = 89 polls.
  struct Case {
    const char* name;
    uint8_t command;
    Words in;
    int polls;
  };
  const Case cases[] = {
      {"multiply (4 cycles)", 0x00, {0x4000, 0x4000}, 1},
      {"inverse (40 cycles)", 0x10, {0x6000, 0}, 7},
      {"distance (65 cycles)", 0x28, {3, 4, 0}, 11},
      {"parameters (503 cycles)", 0x02, {0, 0, 0, 0x100, 0x80, 0, 0}, 84},
      {"parameters $0880 (529 cycles)", 0x02, {0x0880, 0, 0, 0x100, 0x80, 0, 0}, 89},
  };
  for (const Case& c : cases) {
    for (int poll_data = 0; poll_data < 2; ++poll_data) {  // SR polls and DR polls both count
      Rig rig(true);
      rig.write(c.command);
      rig.settle();
      for (uint16_t w : c.in) rig.write_word(w);
      int polls = 0;
      bool rqm = false;
      // The cap of 1000 ends the loop if RQM never rises; polls then reads 1000 and the check
      // fails.
      while (!rqm && polls < 1000) {
        ++polls;
        // Calls dsp1_read directly instead of through the rig, so rig.now never moves and only the
        // per-access credit can advance the chip.
        dsp1_read(rig.d.get(), poll_data ? 0 : 1);
        // In the packed 16-bit status, RQM is bit 15, which is the $80 of the high byte the host
        // sees.
        rqm = dsp1_pack_status(rig.d.get()) & 0x8000;
      }
      EXPECT_EQ(polls, c.polls) << c.name << (poll_data ? " (DR)" : " (SR)");
    }
  }
}

TEST(Dsp1Protocol, RasterGoesOnLineByLineUntilTheHostWrites) {
  Rig rig(true);
  // The seventh parameter word $1000 feeds the raster values checked below.
  ASSERT_TRUE(rig.command(0x02, {0, 0, 0, 0x100, 0x80, 0, 0x1000}, nullptr, 4));
  rig.settle();
  Words out;
  ASSERT_TRUE(rig.command(0x0A, {2}, &out, 4));
  EXPECT_EQ(out, (Words{511, 0, 0, 553}));
  // The last byte of line 2 started line 3.
  EXPECT_EQ(rig.d->hle_state.phase, DSP1_PHASE_OUTPUT);
  // words[0] holds the line now being worked on, here 3.
  EXPECT_EQ(rig.d->hle_state.words[0], 3);
  EXPECT_EQ(rig.status(), RQM);  // settled inside command(): the next line is ready
  out.clear();
  for (int i = 0; i < 4; ++i) {
    out.push_back(rig.read_word());
    rig.settle();
  }
  EXPECT_EQ(out, (Words{506, 0, 0, 548}));

  // A host write during line 4's output ends the raster after that line.
  EXPECT_EQ(rig.read_word(), 506);  // line 4 gives the same value (12539 x 4 >> 15 = 1 as for line 3)
  rig.settle();
  rig.write(0x00);  // takes the place of an output byte
  rig.data();
  rig.settle();
  rig.read_word();
  rig.settle();
  rig.read_word();
  EXPECT_EQ(rig.d->hle_state.phase, DSP1_PHASE_COMMAND);
  rig.settle();
  EXPECT_EQ(rig.status(), RQM | DRC);
  // A multiply works normally afterwards, so the handshake is back in step.
  ASSERT_TRUE(rig.command(0x00, {0x4000, 0x4000}, &out, 1));
  EXPECT_EQ(out, (Words{0x2000}));
}

// The last byte of a raster line sets the next line's latency at once. Here that is 121 cycles,
// with SR reading 0.
TEST(Dsp1Protocol, RasterLineTimingAfterTheLastByte) {
  Rig rig(true);
  ASSERT_TRUE(rig.command(0x02, {0, 0, 0, 0x100, 0x80, 0, 0x1000}, nullptr, 4));
  rig.settle();
  ASSERT_TRUE(rig.command(0x0A, {0}, nullptr, 3));
  rig.read_word();
  EXPECT_EQ(rig.d->hle_state.busy, 121u);
  EXPECT_EQ(rig.status(), 0);
}

// Each case writes its bytes with a settle after each one. The stop must name the command byte
// that caused it, even when the stop only comes with a later input word.
TEST(Dsp1Protocol, StopReportsTheHistoryAndFreezesTheUnit) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    uint8_t command;
  };
  // The last case sends a normal parameter block whose seventh word is $4000, against $1000 in the
  // tests that run.
  const Case cases[] = {
      {"unsupported command", {0x01}, 0x01},
      {"command $81", {0x81}, 0x81},
      {"projection without parameters", {0x06, 1, 0, 2, 0, 3, 0}, 0x06},
      {"raster without parameters", {0x0A, 5, 0}, 0x0A},
      {"parameters with Azs out of range", {0x02, 0, 0, 0, 0, 0, 0, 0, 1, 0x80, 0, 0, 0, 0x00, 0x40}, 0x02},
  };
  for (const Case& c : cases) {
    Rig rig(true);
    // gtest's internal capture collects everything written to stderr until GetCapturedStderr.
    testing::internal::CaptureStderr();
    for (uint8_t b : c.bytes) {
      rig.write(b);
      rig.settle();
    }
    const std::string err = testing::internal::GetCapturedStderr();
    char line[160];
    // Builds the exact message for this case's command code, formatted as two hex digits.
    std::snprintf(line, sizeof line,
                  "[dsp1] HLE stopped on unsupported or invalid command %02x; rebuild with CORVELQUIN_DSP1_IMPL=LLE "
                  "and provide firmware\n",
                  unsigned(c.command));
    EXPECT_NE(err.find(line), std::string::npos) << c.name << ": " << err;
    size_t host_lines = 0;
    // Counts one "[dsp1-host]" report line per host access. Settles are not accesses, so the count
    // must equal the number of bytes written. Every case stays under the 32 lines the report
    // keeps.
    for (size_t at = err.find("[dsp1-host]"); at != std::string::npos; at = err.find("[dsp1-host]", at + 1)) ++host_lines;
    EXPECT_EQ(host_lines, c.bytes.size()) << c.name;
    EXPECT_EQ(rig.d->hle_state.stop_command, c.command) << c.name;

    // Stopped: RQM stays low, reads give 0 and writes change nothing.
    const Dsp1HleState before = rig.d->hle_state;
    for (uint8_t b : {0x00, 0x40, 0x80}) rig.write(b);
    rig.settle();
    // Only DRC stays set; RQM never rises again while stopped.
    EXPECT_EQ(rig.status(), DRC) << c.name;
    EXPECT_EQ(rig.data(), 0) << c.name;
    EXPECT_EQ(rig.d->hle_state.phase, DSP1_PHASE_STOPPED) << c.name;
    EXPECT_EQ(std::memcmp(before.words, rig.d->hle_state.words, sizeof before.words), 0) << c.name;

    dsp1_reset(rig.d.get());  // only a reset revives it
    rig.settle();
    EXPECT_EQ(rig.status(), RQM | DRC) << c.name;
  }
}

// A fresh rig is anchored at 1000, and the write first moves the clock to 1001. The status at that
// moment, $84, is RQM | DRC before the byte is taken.
TEST(Dsp1Protocol, StopReportShowsEachAccessAndKeepsTheLast32) {
  Rig rig(true);
  testing::internal::CaptureStderr();
  rig.write(0x01);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.substr(0, err.find('\n') + 1),
            "[dsp1-host] master=1001 W=01 sr=84 phase=0 command=00 input_byte=0 output_byte=0\n");

  Rig busy(true);
  // Each multiply is 7 accesses: the command byte, four input bytes and two output bytes. Five of
  // them make 35, and the stopping write makes 36.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(busy.command(0x00, {0x4000, 0x4000}, nullptr, 1));  // 7 accesses each
  busy.settle();
  testing::internal::CaptureStderr();
  busy.write(0x01);
  err = testing::internal::GetCapturedStderr();
  std::vector<std::string> lines;
  // Splits the captured text into lines and keeps only those that begin with the host tag.
  for (size_t at = 0, end; (end = err.find('\n', at)) != std::string::npos; at = end + 1)
    if (err.compare(at, 11, "[dsp1-host]") == 0) lines.push_back(err.substr(at, end - at));
  // 36 accesses minus the first 4 dropped leaves the 32 kept.
  ASSERT_EQ(lines.size(), 32u);
  // 36 accesses: the report starts at the fifth (the first command's last
  // input byte) and ends with the stopping write.
  EXPECT_NE(lines.front().find(" W=40 sr=90 phase=1 command=00 input_byte=3 output_byte=0"), std::string::npos)
      << lines.front();
  EXPECT_NE(lines.back().find(" W=01 sr=84 phase=0"), std::string::npos) << lines.back();
}

TEST(Dsp1Protocol, ThroughTheLoRomBoardWindow) {
  // $00:6000 is DR and $00:7000 SR on both DSP-1 boards; every access
  // catches the chip up to the board's clock first.
  std::vector<uint8_t> rom(0x100000, 0);
  // A bare record on the HLE path; cart_setup and cart_reset bring it into use through the board.
  Dsp1 dsp1{};
  dsp1.hle = 1;
  Cart cart;
  // A 1 MiB zero-filled ROM is enough for the DSP-1 LoROM board.
  cart_setup(&cart, CART_DSP1_LOROM, rom.data(), uint32_t(rom.size()), nullptr, 0);
  cart.dsp1 = &dsp1;
  uint64_t clock = 5000;
  // The board reads the master clock through this pointer on every DSP access.
  cart.sync_clock = &clock;
  cart_reset(&cart);
  // Polls SR at $00:7000, advancing the clock 8 master cycles after each miss, for at most 100
  // tries.
  auto wait_rqm = [&] {
    for (int i = 0; i < 100 && !(cart_read(&cart, 0x00, 0x7000) & RQM); ++i) clock += 8;
  };
  wait_rqm();
  // The command goes through bank $80, and DR still answers there.
  cart_write(&cart, 0x80, 0x6000, 0x00);
  for (uint8_t b : {0x00, 0x40, 0x00, 0x40}) {
    clock += 8;
    wait_rqm();
    // Input bytes written at $6FFF still reach DR. The final $2000 result depends on all four of
    // them.
    cart_write(&cart, 0x00, 0x6FFF, b);
  }
  wait_rqm();
  const uint8_t lo = cart_read(&cart, 0x00, 0x6000);
  clock += 8;
  // The high byte is read through bank $9F.
  const uint8_t hi = cart_read(&cart, 0x9F, 0x6000);
  EXPECT_EQ(lo | hi << 8, 0x2000);
  // The chip's clock matches the board clock at the last access, so that access caught it up.
  EXPECT_EQ(dsp1.last_master, clock);
}

// The DSP clock is 7,600,000 Hz against a 21,477,272 Hz master clock. For example, from 1100 to
// 1200 the remainder becomes 8,295,480 + 760,000,000 = 35 x 21,477,272 + 16,590,960, so busy drops
// by 35 to 930.
TEST(Dsp1Clock, ConvertsMasterCyclesExactly) {
  Rig rig(true);
  Dsp1* d = rig.d.get();
  // Busy 1000 with RQM cleared means the cases below only count busy down, and RQM stays low until
  // busy reaches 0.
  d->hle_state.busy = 1000;
  d->sr_bits[DSP1_SR_RQM] = 0;
  struct Case {
    uint64_t to;
    uint32_t busy, remainder;
  };
  const Case cases[] = {
      {1100, 965, 8295480},   // 100 x 7,600,000 = 35 x 21,477,272 + 8,295,480
      {1200, 930, 16590960},
      {1203, 929, 17913688},
      {500, 929, 17913688},   // back in time: re-based, nothing runs
      {600, 893, 4731896},    // 760,000,000 + 17,913,688 = 36 x 21,477,272 + 4,731,896
  };
  for (const Case& c : cases) {
    dsp1_run_to_clock(d, c.to);
    EXPECT_EQ(d->last_master, c.to);
    EXPECT_EQ(d->hle_state.busy, c.busy) << c.to;
    EXPECT_EQ(d->clock_rem, c.remainder) << c.to;
  }
  EXPECT_EQ(d->sr_bits[DSP1_SR_RQM], 0);
  // A gap whose product with 7.6 MHz does not fit 64 bits.
  d->clock_rem = 17913688;
  const uint64_t from = d->last_master;
  // A gap of 2^63 master cycles is far more than busy needs, so busy ends at 0 and RQM rises.
  dsp1_run_to_clock(d, from + (uint64_t(1) << 63));
  EXPECT_EQ(d->clock_rem, 21368632u);  // (2^63 x 7,600,000 + 17,913,688) mod 21,477,272
  EXPECT_EQ(d->hle_state.busy, 0u);
  EXPECT_EQ(d->sr_bits[DSP1_SR_RQM], 1);
}

TEST(Dsp1Clock, ResetLeavesTheNextCatchUpUnanchored) {
  Rig rig(true);
  // The rig anchored at 1000. Without unanchoring, the catch-up would charge about 50 billion
  // master cycles.
  rig.now = 50'000'000'000ull;  // the console clock keeps running across a reset
  dsp1_reset(rig.d.get());
  EXPECT_EQ(rig.d->last_master, DSP1_UNANCHORED);
  // The first catch-up after reset only anchors. last_master takes the new time and no DSP cycles
  // or remainder are counted.
  dsp1_run_to_clock(rig.d.get(), rig.now);
  EXPECT_EQ(rig.d->last_master, rig.now);
  EXPECT_EQ(rig.d->clock_rem, 0u);
  EXPECT_EQ(rig.status(), RQM | DRC);
}

// ---------------------------------------------------------------------------
// Save block.

std::vector<uint8_t> save(Dsp1* d) {
  // The buffer has 16 spare bytes filled with $EE. The position check below shows exactly
  // DSP1_STATE_BYTES were written.
  std::vector<uint8_t> image(DSP1_STATE_BYTES + 16, 0xEE);
  SaveStream s = save_stream_builder(image.data(), image.size(), 0);
  dsp1_serialize(d, &s);
  EXPECT_FALSE(s.failed);
  EXPECT_EQ(s.position, DSP1_STATE_BYTES);
  // Trims the spare bytes, so the image is exactly the block.
  image.resize(s.position);
  return image;
}

// The same dsp1_serialize call reads instead of writes through a loader stream. Success needs no
// stream failure and the whole block consumed.
bool load(Dsp1* d, const std::vector<uint8_t>& image) {
  SaveStream s = save_stream_loader(image.data(), image.size(), 0);
  dsp1_serialize(d, &s);
  return !s.failed && s.position == DSP1_STATE_BYTES;
}

// memcpy reads a possibly unaligned value from the image in host byte order.
template <typename T>
T at(const std::vector<uint8_t>& image, size_t offset) {
  T v;
  std::memcpy(&v, image.data() + offset, sizeof v);
  return v;
}

// Sets a distinct value in each checked field so each one can be found at its fixed offset in the
// block.
TEST(Dsp1State, BlockLayout) {
  Rig rig(true);
  Dsp1* d = rig.d.get();
  d->data_ram[0] = 0x1111;
  d->data_ram[255] = 0x2222;
  d->stack[0] = 0x0123;
  d->stack[15] = 0x0456;
  d->pc = 0x7AB;
  d->rp = 0x3CD;
  d->dp = 0xEF;
  d->sp = 9;
  d->si = 0x5151;
  d->so = 0x5252;
  d->k = 0x1234;
  d->n = -2;
  d->acc_a = 0xAAAA;
  d->dr = 0xD0D0;
  d->sr_bits[DSP1_SR_P0] = 1;
  d->sr_bits[DSP1_SR_RQM] = 1;
  d->so_ack = 1;
  d->flags_a[DSP1_FLAG_OV0] = 1;
  d->flags_b[DSP1_FLAG_S1] = 1;
  d->owed = 77;
  d->clock_rem = 123456;
  d->hle_state.math[18] = 1;
  d->hle_state.busy = 0x0102;
  const std::vector<uint8_t> image = save(d);
  // The block's total size, DSP1_STATE_BYTES.
  ASSERT_EQ(image.size(), 716u);
  EXPECT_EQ(at<uint16_t>(image, 0), 0x1111);
  EXPECT_EQ(at<uint16_t>(image, 510), 0x2222);
  EXPECT_EQ(at<uint16_t>(image, 512), 0x0123);
  EXPECT_EQ(at<uint16_t>(image, 542), 0x0456);
  EXPECT_EQ(at<uint16_t>(image, 544), 0x7AB);
  EXPECT_EQ(at<uint16_t>(image, 546), 0x3CD);
  EXPECT_EQ(at<uint16_t>(image, 548), 0xEF);
  EXPECT_EQ(image[550], 9);
  EXPECT_EQ(image[551], 0);  // no meaning
  EXPECT_EQ(at<uint16_t>(image, 552), 0x5151);
  EXPECT_EQ(at<uint16_t>(image, 554), 0x5252);
  EXPECT_EQ(at<uint16_t>(image, 556), 0x1234);  // k
  EXPECT_EQ(at<int16_t>(image, 562), -2);       // n
  EXPECT_EQ(at<uint16_t>(image, 564), 0xAAAA);  // acc_a
  EXPECT_EQ(at<uint16_t>(image, 572), 0xD0D0);  // dr
  EXPECT_EQ(image[574], 1);                     // P0
  EXPECT_EQ(image[584], 1);                     // RQM
  EXPECT_EQ(image[586], 1);                     // so_ack
  EXPECT_EQ(image[587], 0);                     // no meaning
  EXPECT_EQ(image[588], 1);                     // flags_a OV0
  EXPECT_EQ(image[599], 1);                     // flags_b S1
  EXPECT_EQ(at<int64_t>(image, 600), 77);
  EXPECT_EQ(at<uint32_t>(image, 608), 123456u);
  // math is stored as 16-bit entries from offset 612, so entry 18 sits 36 bytes in.
  EXPECT_EQ(at<int16_t>(image, 612 + 36), 1);  // k18
  EXPECT_EQ(image[612 + 60], DSP1_PHASE_COMMAND);
  EXPECT_EQ(at<uint32_t>(image, 612 + 68), 0x0102u);
}

// The save is taken after X and only the low byte of Y. The second rig gets the high byte $02,
// making Y $0200, then Z 0, and must produce the same three projection outputs.
TEST(Dsp1State, ACommandResumesFromASaveTakenHalfWay) {
  Rig rig(true);
  ASSERT_TRUE(rig.command(0x02, {0, 0, 0, 0x100, 0x80, 0, 0x1000}, nullptr, 4));
  rig.settle();
  rig.write(0x06);
  rig.settle();
  rig.write_word(0x100);
  rig.write(0x00);  // half of Y
  const std::vector<uint8_t> image = save(rig.d.get());

  Rig other(true);
  // The second rig's clock differs from the saved one. After the load the record is unanchored, so
  // that gap is not charged as DSP time.
  other.now = 9'000'000;
  ASSERT_TRUE(load(other.d.get(), image));
  EXPECT_EQ(other.d->last_master, DSP1_UNANCHORED);
  other.write(0x02);
  other.write_word(0);
  other.settle();
  Words out;
  for (int i = 0; i < 3; ++i) {
    out.push_back(other.read_word());
    other.settle();
  }
  EXPECT_EQ(out, (Words{555, 1025, 555}));
}

// Each case corrupts the bytes at one offset of a valid image and checks how the load limits them.
// For example, pc $FFFF loads as $7FF and a clock remainder of $FFFFFFFF loads as that value mod
// DSP1_MASTER_HZ.
TEST(Dsp1State, LoadBringsEveryFieldIntoRange) {
  struct Case {
    const char* name;
    size_t offset;
    std::vector<uint8_t> bytes;
    void (*check)(const Dsp1*);
  };
  const Case cases[] = {
      {"pc", 544, {0xFF, 0xFF}, [](const Dsp1* d) { EXPECT_EQ(d->pc, 0x7FF); }},
      {"rp", 546, {0xFF, 0xFF}, [](const Dsp1* d) { EXPECT_EQ(d->rp, 0x3FF); }},
      {"dp", 548, {0xFF, 0xFF}, [](const Dsp1* d) { EXPECT_EQ(d->dp, 0xFF); }},
      {"sp", 550, {0xFF}, [](const Dsp1* d) { EXPECT_EQ(d->sp, 15); }},
      {"stack", 512, {0xFF, 0xFF}, [](const Dsp1* d) { EXPECT_EQ(d->stack[0], 0x7FF); }},
      {"status bit", 584, {7}, [](const Dsp1* d) { EXPECT_EQ(d->sr_bits[DSP1_SR_RQM], 1); }},
      {"flag", 593, {0x80}, [](const Dsp1* d) { EXPECT_EQ(d->flags_a[DSP1_FLAG_S1], 1); }},
      {"negative owed", 600, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, [](const Dsp1* d) { EXPECT_EQ(d->owed, 0); }},
      {"huge owed", 600, {0, 0, 0, 0, 0, 0, 0, 0x40},
       [](const Dsp1* d) { EXPECT_EQ(d->owed, int64_t(DSP1_STEP_BUDGET)); }},
      {"clock remainder", 608, {0xFF, 0xFF, 0xFF, 0xFF},
       [](const Dsp1* d) { EXPECT_EQ(d->clock_rem, 0xFFFFFFFFu % DSP1_MASTER_HZ); }},
      {"phase", 612 + 60, {9},
       [](const Dsp1* d) {
         EXPECT_EQ(d->hle_state.phase, DSP1_PHASE_COMMAND);
         EXPECT_EQ(d->sr_bits[DSP1_SR_DRC], 1);
       }},
      {"input phase of an unknown command", 612 + 60, {1, 0x01, 2, 1},
       [](const Dsp1* d) { EXPECT_EQ(d->hle_state.phase, DSP1_PHASE_COMMAND); }},
      {"input counts that are not the command's", 612 + 60, {1, 0x00, 7, 1},
       [](const Dsp1* d) { EXPECT_EQ(d->hle_state.phase, DSP1_PHASE_COMMAND); }},
      {"output index past the outputs", 612 + 60, {2, 0x00, 2, 1, 0, 200},
       [](const Dsp1* d) { EXPECT_EQ(d->hle_state.phase, DSP1_PHASE_COMMAND); }},
      {"busy", 612 + 68, {0xFF, 0xFF, 0xFF, 0xFF}, [](const Dsp1* d) { EXPECT_LE(d->hle_state.busy, 1024u); }},
  };
  Rig source(true);
  // A valid image from a fresh record; every case patches its own copy of it.
  const std::vector<uint8_t> clean = save(source.d.get());
  for (const Case& c : cases) {
    std::vector<uint8_t> image = clean;
    // Several cases patch the phase byte at 612 + 60 together with the bytes that follow it.
    std::memcpy(image.data() + c.offset, c.bytes.data(), c.bytes.size());
    Rig rig(true);
    ASSERT_TRUE(load(rig.d.get(), image)) << c.name;
    c.check(rig.d.get());
    // The unit still works from whatever the load left.
    dsp1_reset(rig.d.get());
    rig.settle();
    Words out;
    EXPECT_TRUE(rig.command(0x00, {0x4000, 0x4000}, &out, 1)) << c.name;
    EXPECT_EQ(out, (Words{0x2000})) << c.name;
  }
}

// The saved image sits between the two bytes of the first output word $5556, with $56 already
// read.
TEST(Dsp1State, ALoadInTheMiddleOfOutputContinuesWhereItWas) {
  Rig rig(true);
  rig.write(0x10);
  rig.settle();
  rig.write_word(0x6000);
  rig.write_word(0);
  rig.settle();
  EXPECT_EQ(rig.data(), 0x56);
  const std::vector<uint8_t> image = save(rig.d.get());
  Rig other(true);
  ASSERT_TRUE(load(other.d.get(), image));
  // The restored record reports the high byte pending (DRS) and ready (RQM), and the next read
  // gives $55.
  EXPECT_EQ(other.status(), RQM | DRS);
  EXPECT_EQ(other.data(), 0x55);
}

}  // namespace

}  // namespace dsp1_protocol_test
