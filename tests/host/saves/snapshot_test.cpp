// Snapshots (the state image, the game side's snapshot block and the "RBRS"
// trailer) and run-ahead over the fake game side: the trailer's contents and
// refusals, the size bound, and the order of what one run-ahead frame does
// and its failure paths.
#include <gtest/gtest.h>

#include <climits>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/dma/dma.h"
#include "core/apu/dsp.h"
#include "core/snes.h"
#include "host/saves/runahead.h"
#include "host/saves/snapshot.h"
#include "runtime/apu_sync.h"
#include "runtime/frame_driver.h"
#include "runtime/guest_bus.h"
#include "runtime/interp_bridge.h"
#include "runtime/io_dispatch.h"
#include "tests/host/saves/savestate_rig.h"
#include "tests/support/runtime/runtime_console.h"

namespace snapshot_test {

namespace {

using namespace savestate_rig;

// counter() reads this byte back through the console's WRAM, and the tests compare it before and
// after a frame to tell how many real frames stayed applied.
constexpr uint32_t kCounterAt = 0x0040;  // the counting frame's WRAM byte

// ---- a game side that counts its frames and has snapshot hooks --------------------

struct SnapshotSide {
  int entries = 0;             // frame entries run, hidden ones included
  size_t snapshot_size = 0;    // what GameInfo.snapshot_size reports (0 ... 0 means "cannot")
  // Counts every snapshot_write call across a test, so fail_write_every picks which call fails:
  // with 2, the second, fourth and later calls return 0.
  int write_calls = 0;
  int fail_write_every = 0;    // snapshot_write fails on every n-th call; 0: never
  // side_snapshot_read returns false while this is false, which lets a test make the game side
  // refuse its block on load or rollback.
  bool read_result = true;
  uint32_t extra = 0;          // the game side's own state, carried in its block
  std::vector<std::pair<int, uint8_t>> captures;  // phase and the console's hidden_frame at each capture
};
// Global because the game-side hooks are plain function pointers with no context argument; SetUp
// resets it to its defaults before each test.
SnapshotSide g_snap;

// One frame of guest time: the clock, a WRAM counter, and output the S-DSP
// ring would not have (run-ahead winds the write position back past it).
void counting_frame(void) {
  // Real and hidden frames both count, so one run-ahead frame with n frames ahead leaves 1 + n
  // here.
  ++g_snap.entries;
  // One frame's worth of guest clock, which the run-ahead test expects to see exactly once after
  // rollback.
  g_cpu_state.master_clock += MASTER_CYCLES_PER_FRAME;
  g_snes->wram[kCounterAt]++;
  // The game block's own state also changes per frame, so a rollback that skips the game side's
  // reader leaves it wrong.
  ++g_snap.extra;
  Dsp* dsp = g_snes->apu->dsp;
  // Moving the ring write position by 7 per frame lets the run-ahead test check it ends at ring +
  // 7, where the real frame left it.
  dsp_ring_set_write_pos(dsp, dsp->ring_write + 7);
}

// Installed as GameInfo.snapshot_size only in the 120-frame test, where snapshot_size stays 0.
size_t side_snapshot_size(void) { return g_snap.snapshot_size; }
size_t side_snapshot_write(void* buffer, size_t capacity) {
  ++g_snap.write_calls;
  // With fail_write_every 1 every call fails; the modulo uses the running write_calls, so the
  // schedule spans all snapshots in a test.
  if (g_snap.fail_write_every && g_snap.write_calls % g_snap.fail_write_every == 0) return 0;
  // A short buffer is a failed write (0), the same as a scheduled failure.
  if (capacity < sizeof g_snap.extra) return 0;
  std::memcpy(buffer, &g_snap.extra, sizeof g_snap.extra);
  return sizeof g_snap.extra;
}
// Accepts only a block exactly the size side_snapshot_write produces; on refusal extra is left
// untouched.
bool side_snapshot_read(const void* data, size_t length) {
  if (!g_snap.read_result || length != sizeof g_snap.extra) return false;
  std::memcpy(&g_snap.extra, data, sizeof g_snap.extra);
  return true;
}

// Logs the phase and the console's hidden_frame at capture time, so tests can check which frames
// were rendered undrawn and which one was shown.
void record_capture(void*, int phase) { g_snap.captures.push_back({phase, g_snes->hidden_frame}); }

struct SnapshotTest : SavestateTest {
  std::unique_ptr<RuntimeTestConsole> console;
  std::vector<uint8_t> buffer;

  void SetUp() override {
    SavestateTest::SetUp();
    // Builds the runtime console whose WRAM the tests read through counter().
    console = make_runtime_test_console({CART_LOROM, 0x2000});
    // Clears counters, failure schedules and captures left by an earlier test.
    g_snap = SnapshotSide{};
    g_side.info.frame_entry = counting_frame;
    // Sized to snapshot_size_bound() as it stands at setup, before a test installs any size hooks.
    buffer.assign(snapshot_size_bound(), 0);
    // runahead_set_frames prints to standard error when the setting changes; capturing and
    // dropping it keeps that out of the test's output.
    testing::internal::CaptureStderr();
    // Run-ahead starts off, so each test turns it on with its own frame count.
    runahead_set_frames(0);
    runahead_set_capture(record_capture, nullptr);
    testing::internal::GetCapturedStderr();
  }
  void TearDown() override {
    // The same capture around teardown, since clearing the frame count may print.
    testing::internal::CaptureStderr();
    runahead_set_frames(0);
    runahead_set_capture(nullptr, nullptr);
    // Called after the frame count and the capture hook are cleared.
    runahead_free();
    testing::internal::GetCapturedStderr();
    console.reset();
    SavestateTest::TearDown();
  }
  // Without these hooks the game block's length is 0, as the trailer test checks.
  void with_snapshot_hooks() {
    g_side.info.snapshot_write = side_snapshot_write;
    g_side.info.snapshot_read = side_snapshot_read;
  }
  // Returns the bytes written, or 0 when the snapshot fails.
  uint64_t save() { return snapshot_save(buffer.data(), buffer.size()); }
  uint8_t counter() const { return console->wram[kCounterAt]; }
  // One frame through run-ahead with its standard error.
  int frame(std::string* err = nullptr) {
    testing::internal::CaptureStderr();
    // Tests read 1 as run-ahead having run the frame and 0 as the caller having to run it itself.
    const int ran = runahead_run_frame(0);
    const std::string text = testing::internal::GetCapturedStderr();
    if (err) *err = text;
    return ran;
  }
};

// ---- the trailer -------------------------------------------------------------------

// A runtime value the trailer carries: set, read back.
struct Carried {
  const char* name;
  std::function<void(uint64_t)> set;
  std::function<uint64_t()> get;
};

// Each getter folds several fields into one value with distinct shifts, so a single compare
// catches any field a load fails to put back.
std::vector<Carried> carried_values() {
  return {
      {"CpuState A", [](uint64_t v) { g_cpu_state.a = uint16_t(v); }, [] { return uint64_t(g_cpu_state.a); }},
      {"CpuState flags", [](uint64_t v) { g_cpu_state.flag_c = uint8_t(v & 1); },
       [] { return uint64_t(g_cpu_state.flag_c); }},
      {"CpuState cycles", [](uint64_t v) { g_cpu_state.cpu_cycles = v; }, [] { return g_cpu_state.cpu_cycles; }},
      {"guest clock", [](uint64_t v) { g_cpu_state.master_clock = v; }, [] { return g_cpu_state.master_clock; }},
      {"console clock", [](uint64_t v) { g_snes->master_cycles = v; }, [] { return g_snes->master_cycles; }},
      {"frame counter", [](uint64_t v) { recomp_set_frame_counter(uint32_t(v)); },
       [] { return uint64_t(recomp_frame_counter()); }},
      {"frame clock anchored", [](uint64_t v) { recomp_set_in_frame(v & 1); },
       [] { return uint64_t(recomp_in_frame()); }},
      {"I/O counters",
       [](uint64_t v) { recomp_io_counters_set(v, v * 3); },
       [] { return recomp_io_access_count() ^ recomp_apu_port_access_count() << 1; }},
      {"untimed APU sync",
       [](uint64_t v) { recomp_apu_touch_set(v, v + 5); },
       [] {
         uint64_t a, b;
         recomp_apu_touch_get(&a, &b);
         return a ^ b << 1;
       }},
      {"FastROM", [](uint64_t v) { recomp_io_set_fastrom(v & 1); }, [] { return uint64_t(recomp_io_fastrom()); }},
      {"last HDMAEN", [](uint64_t v) { snes_set_last_hdmaen(uint8_t(v)); },
       [] { return uint64_t(snes_last_hdmaen()); }},
      {"bridge active", [](uint64_t v) { interp_bridge_set_active(uint32_t(v & 1)); },
       [] { return uint64_t(interp_bridge_active()); }},
      {"bridge resume PC", [](uint64_t v) { interp_set_resume_pc(uint32_t(v & 0x7FFFFF), 0, 0); },
       [] { return uint64_t(interp_resume_pc()); }},
      {"DRAM refresh",
       [](uint64_t v) { recomp_dram_refresh_set(v % 1364, v); },
       [] {
         uint64_t r, a;
         recomp_dram_refresh_get(&r, &a);
         return r ^ a << 1;
       }},
      {"HDMA pending", [](uint64_t v) { dma_set_hdma_pending_mask(g_snes->dma, uint8_t(v)); },
       [] { return uint64_t(dma_hdma_pending_mask(g_snes->dma)); }},
      {"frame clock",
       [](uint64_t v) {
         RecompFrameClock* c = recomp_frame_clock();
         *c = RecompFrameClock{v, v + 1, v + 2, v + 3, v + 4, v + 5, v % 357368, v + 7};
       },
       [] {
         const RecompFrameClock* c = recomp_frame_clock();
         // Eight fields, each shifted by its own amount, so one unrestored field changes the
         // folded result.
         return c->frame_start_clock ^ c->guest_anchor << 1 ^ c->apu_anchor << 2 ^ c->apu_target << 3 ^
                c->last_frame_clocks << 4 ^ c->apu_exact << 5 ^ c->apu_fraction << 6 ^ c->apu_min_clock << 7;
       }},
      {"APU port queue and cycles", [](uint64_t v) { g_snes->apu->apu_cycles = v; },
       [] { return g_snes->apu->apu_cycles; }},
      {"OAM port", [](uint64_t v) { g_snes->ppu->oam_address = uint8_t(v); },
       [] { return uint64_t(g_snes->ppu->oam_address); }},
      {"sprite tracker", [](uint64_t v) { g_snes->ppu->tracker_countdown[5] = uint8_t(v); },
       [] { return uint64_t(g_snes->ppu->tracker_countdown[5]); }},
  };
}

TEST_F(SnapshotTest, TheTrailerCarriesTheRuntimeAndALoadPutsItBack) {
  const std::vector<Carried> values = carried_values();
  // Distinct seeds per value, e.g. the third gets 0x1000 + 34 = 0x1022; the getters' readings are
  // kept because setters truncate (CpuState A to 16 bits, the carry flag to one bit).
  for (size_t i = 0; i < values.size(); ++i) values[i].set(0x1000 + 17 * i);
  std::vector<uint64_t> saved;
  for (const Carried& c : values) saved.push_back(c.get());
  const uint64_t size = save();
  ASSERT_NE(size, 0u);

  // Layout: the image, the u32 G, the trailer at the end.
  const uint64_t image = savestate_build_image(nullptr, 0);
  // With no snapshot hooks the snapshot is the state image plus the fixed extra bytes and nothing
  // more.
  EXPECT_EQ(size, image + SNAPSHOT_EXTRA_BYTES);
  uint32_t game;
  // The u32 right after the image holds the game block's length, 0 here since no writer is
  // installed.
  std::memcpy(&game, &buffer[image], 4);
  EXPECT_EQ(game, 0u);
  const uint8_t* trailer = &buffer[size - SNAPSHOT_TRAILER_BYTES];
  EXPECT_EQ(std::memcmp(trailer, "RBRS", 4), 0);
  // Version byte 7; the refusal test shows 6 and 8 both rejected.
  EXPECT_EQ(trailer[4], 7);
  // Trailer offsets 56 to 63 must be zero, as the message says they lie past CpuState.
  for (int i = 48; i < 56; ++i) EXPECT_EQ(trailer[8 + i], 0) << "past CpuState, byte " << i;

  // New seeds, so any value the load fails to restore fails its compare.
  for (size_t i = 0; i < values.size(); ++i) values[i].set(0x2000 + 29 * i);
  uint8_t other_wram[16];
  // Swapping in a different WRAM pointer shows the load keeps the live pointer rather than the
  // saved one.
  g_cpu_state.wram = other_wram;  // the live pointer is kept, never the saved one
  const uint64_t generation = recomp_state_generation();
  ASSERT_TRUE(snapshot_load(buffer.data(), size));
  EXPECT_EQ(g_cpu_state.wram, other_wram);
  // Points the CPU state back at the rig's WRAM for the rest of the test.
  g_cpu_state.wram = WRAM;
  for (size_t i = 0; i < values.size(); ++i) EXPECT_EQ(values[i].get(), saved[i]) << values[i].name;
  // A snapshot load leaves the host's state generation unchanged.
  EXPECT_EQ(recomp_state_generation(), generation) << "no state change for the host";
  EXPECT_FALSE(savestate_preserve_audio());
}

TEST_F(SnapshotTest, RefusesWhatItCannotLoadAndChangesNothing) {
  with_snapshot_hooks();
  const uint64_t size = save();
  ASSERT_NE(size, 0u);
  // With hooks on, the image ends before the extra bytes and the 4-byte game block.
  const uint64_t image = size - SNAPSHOT_EXTRA_BYTES - sizeof g_snap.extra;
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>*, uint64_t*)> damage;
    bool without_reader;
  } cases[] = {
      {"shorter than the trailer", [](std::vector<uint8_t>*, uint64_t* n) { *n = SNAPSHOT_EXTRA_BYTES; }, false},
      {"trailer magic", [&](std::vector<uint8_t>* b, uint64_t*) { (*b)[size - SNAPSHOT_TRAILER_BYTES] ^= 1; }, false},
      {"trailer version 6", [&](std::vector<uint8_t>* b, uint64_t*) { (*b)[size - SNAPSHOT_TRAILER_BYTES + 4] = 6; },
       false},
      {"trailer version 8", [&](std::vector<uint8_t>* b, uint64_t*) { (*b)[size - SNAPSHOT_TRAILER_BYTES + 4] = 8; },
       false},
      {"game block larger than the snapshot",
       [&](std::vector<uint8_t>* b, uint64_t*) {
         // Claims a game block as long as the whole snapshot, which cannot fit before the trailer.
         const uint32_t huge = uint32_t(size);
         std::memcpy(&(*b)[size - SNAPSHOT_EXTRA_BYTES], &huge, 4);
       },
       false},
      {"game block without a reader", [](std::vector<uint8_t>*, uint64_t*) {}, true},
      {"state image", [](std::vector<uint8_t>* b, uint64_t*) { (*b)[0] ^= 0xFF; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case damages a fresh copy of exactly size bytes.
    std::vector<uint8_t> bad(buffer.begin(), buffer.begin() + ptrdiff_t(size));
    uint64_t n = size;
    c.damage(&bad, &n);
    if (c.without_reader) g_side.info.snapshot_read = nullptr;
    // Sentinels in WRAM, the frame counter and the game side's state, so any partial load before
    // the refusal shows.
    console->wram[kCounterAt] = 99;
    recomp_set_frame_counter(1234);
    g_snap.extra = 77;
    EXPECT_EQ(snapshot_load_result(bad.data(), n), SNAPSHOT_REFUSED);
    EXPECT_EQ(counter(), 99);
    EXPECT_EQ(recomp_frame_counter(), 1234u);
    EXPECT_EQ(g_snap.extra, 77u);
    // Puts the reader back for the next case.
    g_side.info.snapshot_read = side_snapshot_read;
  }
  EXPECT_EQ(snapshot_load_result(nullptr, size), SNAPSHOT_REFUSED);
  EXPECT_EQ(snapshot_save(nullptr, buffer.size()), 0u);
  // Room for the image and the extra bytes but not the 4-byte game block fails the save.
  EXPECT_EQ(snapshot_save(buffer.data(), image + SNAPSHOT_EXTRA_BYTES), 0u) << "no room for the game block";
}

TEST_F(SnapshotTest, TheGameSidesBlock) {
  with_snapshot_hooks();
  g_snap.extra = 5;
  // The frame counter at save time, which a refused game block must leave restored.
  const uint32_t frames = recomp_frame_counter();
  const uint64_t size = save();
  ASSERT_NE(size, 0u);
  uint32_t game;
  std::memcpy(&game, &buffer[size - SNAPSHOT_EXTRA_BYTES], 4);
  // The stored length equals what side_snapshot_write returned, 4 bytes.
  EXPECT_EQ(game, sizeof g_snap.extra);

  g_snap.extra = 9;
  ASSERT_TRUE(snapshot_load(buffer.data(), size));
  EXPECT_EQ(g_snap.extra, 5u);

  // A reader that refuses leaves the console and the runtime back at the
  // snapshot, and says so.
  console->wram[kCounterAt] = 42;
  recomp_set_frame_counter(555);
  g_snap.read_result = false;
  // A refusing reader gives a different result from SNAPSHOT_REFUSED: the image and runtime are
  // already loaded, so the counter is back at 0 and the frame count at its saved value.
  EXPECT_EQ(snapshot_load_result(buffer.data(), size), SNAPSHOT_GAME_BLOCK_REFUSED);
  EXPECT_EQ(counter(), 0);
  EXPECT_EQ(recomp_frame_counter(), frames);

  // Every write now fails, so save() returns 0.
  g_snap.fail_write_every = 1;
  EXPECT_EQ(save(), 0u) << "a game side that cannot write its block fails the snapshot";
}

TEST_F(SnapshotTest, TheSizeBoundAddsWhatTheGameAndTheHostReserve) {
  // Static so the capture-free lambdas below can read them and still convert to plain function
  // pointers.
  static size_t game, extra;
  g_side.info.snapshot_size = [] { return game; };
  // Rows: 0 and 0 give 1067148; a 100-byte game block adds 100 (1067248) and a 28-byte extra hook
  // 28 more (1067276); the last two rows overflow, and the bound saturates at UINT64_MAX instead
  // of wrapping.
  struct Case {
    size_t game, extra;
    uint64_t bound;
  } cases[] = {
      {0, 0, 1067148},
      {100, 0, 1067248},
      {100, 28, 1067276},
      {SIZE_MAX, 0, UINT64_MAX},
      {SIZE_MAX - 1067148, 1, UINT64_MAX},
  };
  for (const Case& c : cases) {
    game = c.game;
    extra = c.extra;
    // The hook is installed only when extra is nonzero, so the zero-extra rows also cover the
    // absent hook.
    recomp_set_extra_state_hook(c.extra ? RecompExtraStateHook([] { return extra; }) : nullptr);
    EXPECT_EQ(snapshot_size_bound(), c.bound) << c.game << " + " << c.extra;
  }
  recomp_set_extra_state_hook(nullptr);
  g_side.info.snapshot_size = nullptr;
  // With neither hook the bound is the image budget plus the fixed extra bytes.
  EXPECT_EQ(snapshot_size_bound(), SNAPSHOT_IMAGE_BUDGET + SNAPSHOT_EXTRA_BYTES);
}

// ---- run-ahead -----------------------------------------------------------------------

TEST(RunAheadSettings, FramesClampAndChangesAreReported) {
  struct Case {
    int set;
    int stored;
    const char* line;  // "" when nothing is printed
  } cases[] = {
      {2, 2, "[runahead] 2 frame(s)\n"},
      {2, 2, ""},
      {7, 4, "[runahead] 7 frames is more than run-ahead takes; using 4\n[runahead] 4 frame(s)\n"},
      {4, 4, ""},
      {9, 4, "[runahead] 9 frames is more than run-ahead takes; using 4\n"},
      {-3, 0, "[runahead] 0 frame(s) (off)\n"},
      {0, 0, ""},
  };
  // Rows run in order against shared state: repeating the stored value prints nothing; 7 clamps to
  // 4 and prints both lines; 9 clamps to the already stored 4, so only the warning prints; -3
  // stores 0 and prints the off line.
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    runahead_set_frames(c.set);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line) << c.set;
    EXPECT_EQ(runahead_frames(), c.stored) << c.set;
  }
}

TEST(RunAheadSettings, TheEnvironmentTakesADecimalNumber) {
  // Decimal only, with an optional leading '+': overflow clamps to INT_MAX, negatives to 0, and
  // hex, a trailing space, letters or an empty string are rejected.
  struct Case {
    const char* text;
    bool number;
    int frames;
  } cases[] = {
      {"3", true, 3},           {"0", true, 0},           {"12", true, 12},
      {"-1", true, 0},          {"99999999999999999999999", true, INT_MAX},
      {"-99999999999999999999999", true, 0},              {"+2", true, 2},
      {"", false, 0},           {"two", false, 0},        {"2x", false, 0},
      {"0x3", false, 0},        {"3 ", false, 0},
  };
  for (const Case& c : cases) {
    // Primed with -7, but frames is checked only when parsing succeeds.
    int frames = -7;
    EXPECT_EQ(runahead_parse_frames(c.text, &frames), c.number) << c.text;
    if (c.number) {
      EXPECT_EQ(frames, c.frames) << c.text;
    }
  }

  testing::internal::CaptureStderr();
  runahead_set_frames(1);
  setenv("CORVELQUIN_RUNAHEAD", "3", 1);
  runahead_from_env();
  EXPECT_EQ(runahead_frames(), 3);
  setenv("CORVELQUIN_RUNAHEAD", "12", 1);
  // 12 is clamped to 4, with the warning checked at the end.
  runahead_from_env();
  EXPECT_EQ(runahead_frames(), 4);
  setenv("CORVELQUIN_RUNAHEAD", "3", 1);
  runahead_from_env();
  // A value that does not parse is reported and leaves the earlier 3.
  setenv("CORVELQUIN_RUNAHEAD", "lots", 1);
  runahead_from_env();
  EXPECT_EQ(runahead_frames(), 3);
  // An empty or unset variable also leaves the stored value as it was.
  setenv("CORVELQUIN_RUNAHEAD", "", 1);
  runahead_from_env();
  EXPECT_EQ(runahead_frames(), 3);
  unsetenv("CORVELQUIN_RUNAHEAD");
  runahead_from_env();
  EXPECT_EQ(runahead_frames(), 3);
  runahead_set_frames(0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[runahead] CORVELQUIN_RUNAHEAD=lots is not a number of frames; ignored\n"), std::string::npos)
      << err;
  EXPECT_NE(err.find("[runahead] 12 frames is more than run-ahead takes; using 4\n"), std::string::npos) << err;
}

// With n frames ahead a displayed frame is the real frame (rendered undrawn),
// n - 1 frames ahead rendered undrawn and the last one shown; then the
// machine is back one frame on from where it started.
TEST_F(SnapshotTest, ADisplayedFrameRunsTheRealOneAndShowsTheOneAhead) {
  for (int n = 1; n <= kRunAheadMaxFrames; ++n) {
    SCOPED_TRACE(testing::Message() << n << " ahead");
    testing::internal::CaptureStderr();
    runahead_set_frames(n);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(runahead_active());
    g_snap = SnapshotSide{};
    const uint8_t before = counter();
    const uint32_t frames = recomp_frame_counter();
    const uint64_t clock = g_cpu_state.master_clock;
    const uint64_t generation = recomp_state_generation();
    Dsp* dsp = g_snes->apu->dsp;
    const uint32_t ring = dsp->ring_write;

    ASSERT_EQ(frame(), 1);
    // The real frame plus n frames ahead.
    EXPECT_EQ(g_snap.entries, 1 + n);
    // Expects n frames rendered with hidden_frame set, then one shown with it clear.
    std::vector<std::pair<int, uint8_t>> want(size_t(n), {RUNAHEAD_CAPTURE_RENDER, 1});
    want.push_back({RUNAHEAD_CAPTURE_SHOW, 0});
    EXPECT_EQ(g_snap.captures, want);
    // After rollback only the real frame's increment remains.
    EXPECT_EQ(counter(), uint8_t(before + 1));
    EXPECT_EQ(recomp_frame_counter(), frames + 1);
    EXPECT_EQ(g_cpu_state.master_clock, clock + MASTER_CYCLES_PER_FRAME);
    // Run-ahead's snapshot loads leave the host's state generation unchanged.
    EXPECT_EQ(recomp_state_generation(), generation);
    EXPECT_EQ(dsp->ring_write, ring + 7) << "where the real frame left it";
    // After the frame nothing stays hidden or muted.
    EXPECT_FALSE(recomp_frame_hidden());
    EXPECT_EQ(dsp->muted, 0);
    EXPECT_EQ(g_snes->hidden_frame, 0);
  }
  EXPECT_EQ(runahead_snapshot_failures(), 0u);
}

TEST_F(SnapshotTest, OffOrWithoutACaptureTheCallerRunsTheFrame) {
  // Off, run-ahead runs nothing and returns 0, so the caller runs the frame.
  EXPECT_EQ(frame(), 0) << "off";
  EXPECT_EQ(g_snap.entries, 0);

  testing::internal::CaptureStderr();
  runahead_set_frames(2);
  // With no capture hook, run-ahead turns itself off on the next frame rather than running it.
  runahead_set_capture(nullptr, nullptr);
  testing::internal::GetCapturedStderr();
  std::string err;
  EXPECT_EQ(frame(&err), 0);
  EXPECT_EQ(g_snap.entries, 0);
  EXPECT_EQ(runahead_frames(), 0);
  // The notice is printed once a run (an earlier test may have printed it).
  testing::internal::CaptureStderr();
  runahead_set_frames(2);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(frame(&err), 0);
  // The notice is not printed a second time.
  EXPECT_EQ(err.find("host provided no frame capture"), std::string::npos) << err;
  EXPECT_EQ(runahead_frames(), 0);
}

TEST_F(SnapshotTest, ATitleThatCannotSnapshotPlaysOnAndGivesUpAfter120Frames) {
  // snapshot_size reports 0, meaning the title cannot snapshot.
  g_side.info.snapshot_size = side_snapshot_size;
  testing::internal::CaptureStderr();
  runahead_set_frames(1);
  testing::internal::GetCapturedStderr();
  // Each frame runs once and is shown plain; only the 120th prints the message and turns run-ahead
  // off.
  for (int i = 1; i <= 120; ++i) {
    std::string err;
    ASSERT_EQ(frame(&err), 1);
    EXPECT_EQ(g_snap.entries, i);
    const bool last = i == 120;
    EXPECT_EQ(err.find("cannot rewind the game's execution position; disabling run-ahead") != std::string::npos, last)
        << i;
    EXPECT_EQ(runahead_frames(), last ? 0 : 1);
  }
  // All 120 frames were captured as shown, none rendered undrawn.
  EXPECT_EQ(g_snap.captures.size(), 120u);
  for (const auto& c : g_snap.captures) EXPECT_EQ(c.first, RUNAHEAD_CAPTURE_SHOW);
}

// A frame whose snapshot cannot be taken is shown as a plain frame (no
// render before it), counted, and reported at the first and every
// power-of-two count.
TEST_F(SnapshotTest, AFrameWithoutASnapshotIsShownPlainAndCounted) {
  testing::internal::CaptureStderr();
  runahead_set_frames(2);
  testing::internal::GetCapturedStderr();
  const uint64_t failures = runahead_snapshot_failures();
  // Closes the rig's gate, so every snapshot before the real frame fails.
  g_side.gate = false;  // the title refuses states at this moment
  for (uint64_t i = 1; i <= 5; ++i) {
    g_snap.captures.clear();
    std::string err;
    ASSERT_EQ(frame(&err), 1);
    EXPECT_EQ(g_snap.entries, int(i));
    EXPECT_EQ(g_snap.captures, (std::vector<std::pair<int, uint8_t>>{{RUNAHEAD_CAPTURE_SHOW, 0}}));
    const uint64_t count = failures + i;
    EXPECT_EQ(runahead_snapshot_failures(), count);
    // True when count is a power of two, e.g. 1, 2 and 4 but not 3 or 5; count includes failures
    // from earlier tests.
    const bool reported = (count & (count - 1)) == 0;
    EXPECT_EQ(err.find("no snapshot could be taken") != std::string::npos, reported) << count << ": " << err;
  }
  EXPECT_EQ(runahead_frames(), 2) << "run-ahead stays on and looks ahead again once it can";

  // The second snapshot (after the real frame's render) failing puts the
  // machine back before the render, and the frame is shown plain.
  g_side.gate = true;
  with_snapshot_hooks();
  g_snap = SnapshotSide{};
  // The first write (the snapshot before the real frame) succeeds and the second, after the real
  // frame's render, fails.
  g_snap.fail_write_every = 2;
  const uint8_t before = counter();
  ASSERT_EQ(frame(), 1);
  // Only the real frame ran; nothing ran ahead.
  EXPECT_EQ(g_snap.entries, 1);
  EXPECT_EQ(g_snap.captures,
            (std::vector<std::pair<int, uint8_t>>{{RUNAHEAD_CAPTURE_RENDER, 1}, {RUNAHEAD_CAPTURE_SHOW, 0}}));
  EXPECT_EQ(counter(), uint8_t(before + 1));
  // One frame's increment to the game block state remains, so the restore kept the real frame's
  // effect.
  EXPECT_EQ(g_snap.extra, 1u);
}

TEST_F(SnapshotTest, ARollbackThatFailsStopsRunAheadAndSaysWhy) {
  testing::internal::CaptureStderr();
  runahead_set_frames(3);
  testing::internal::GetCapturedStderr();
  const uint32_t frames = recomp_frame_counter();
  // The loader refuses the image, so the rollback after the frames ahead fails.
  g_side.validate_result = false;  // the loader refuses the image
  std::string err;
  ASSERT_EQ(frame(&err), 1);
  EXPECT_NE(err.find("[runahead] rollback load FAILED; disabling run-ahead (the guest has advanced 3 extra frame(s))\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(runahead_frames(), 0);
  // The real frame plus the three ahead stay applied: frames + 4.
  EXPECT_EQ(recomp_frame_counter(), frames + 4) << "the machine stays where the frames ahead left it";
  EXPECT_FALSE(recomp_frame_hidden());

  g_side.validate_result = true;
  with_snapshot_hooks();
  testing::internal::CaptureStderr();
  runahead_set_frames(1);
  testing::internal::GetCapturedStderr();
  // The image loads but the game side refuses its block on rollback.
  g_snap.read_result = false;
  const uint32_t now = recomp_frame_counter();
  ASSERT_EQ(frame(&err), 1);
  EXPECT_NE(err.find("the game side refused its snapshot block on rollback"), std::string::npos) << err;
  EXPECT_EQ(runahead_frames(), 0);
  // Run-ahead is off, and the console is back at the snapshot taken after the real frame, one
  // frame on.
  EXPECT_EQ(recomp_frame_counter(), now + 1) << "the console is back at the snapshot";
}

}  // namespace

}  // namespace snapshot_test
