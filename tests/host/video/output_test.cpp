// The present path and output geometry, driven through an in-memory back end.
#include "host/video/output.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/checksums.h"
#include "host/config/config.h"
#include "host/video/frame_blend.h"
#include "host/video/osd.h"
#include "tests/host/crash/report_check.h"

namespace output_test {

using report_check::read_file;
using report_check::TempWorkDir;

namespace {

// A back end that hands out a plain buffer with padded rows.
struct FakeBackend {
  // fake_drawable reports this size. A width of 0 or less makes it report failure, as a minimised
  // window does. The default 640 x 480 is what SizeAnswer later sees.
  int drawable_w = 640, drawable_h = 480;
  // When false, fake_begin hands out a null pointer and a zero pitch, so the present path has no
  // rows to write and must still end the frame.
  bool give_pixels = true;
  // Rows are wider than the frame, so the pitch differs from w * 4. With 3, a 256-wide frame gets
  // (256 + 3) * 4 = 1036 bytes per row, and a copy that assumed tight rows would shear the
  // picture.
  int pad = 3;  // extra pixels per row
  int w = 0, h = 0, pitch = 0;
  std::vector<uint32_t> pixels;
  // Counting both lets tests check that every begin is paired with an end, even when no pixels
  // were handed out.
  int begins = 0, ends = 0;
  // The pitch is in bytes, so pitch / 4 is the row length in pixels. An x of w or more reads the
  // padding.
  uint32_t at(int x, int y) const { return pixels[size_t(y) * (pitch / 4) + x]; }
};
// The hooks are free functions with no context argument, so they share their state through this
// global. SetUp resets it for each test.
FakeBackend g_fake;

// The false return when the width is not positive lets the geometry code fall back to the last
// size it knew.
bool fake_drawable(int* w, int* h) {
  *w = g_fake.drawable_w;
  *h = g_fake.drawable_h;
  return g_fake.drawable_w > 0;
}
// Each begin reallocates the buffer and fills it with 0xEEEEEEEE. Any pixel the present path
// leaves unwritten, padding included, keeps that value and can be told apart.
void fake_begin(int w, int h, uint32_t** px, int* pitch) {
  g_fake.begins++;
  g_fake.w = w;
  g_fake.h = h;
  g_fake.pitch = (w + g_fake.pad) * 4;
  // (w + pad) * h pixels, which matches pitch / 4 per row.
  g_fake.pixels.assign(size_t(w + g_fake.pad) * h, 0xEEEEEEEE);
  *px = g_fake.give_pixels ? g_fake.pixels.data() : nullptr;
  *pitch = g_fake.give_pixels ? g_fake.pitch : 0;
}
void fake_end() { g_fake.ends++; }

// What the links saw.
struct LinkLog {
  // Pointer, pitch, flags and margin from the latest geometry update. ppu_margin starts at -1 so a
  // margin of 0 can be told from no call at all.
  uint32_t* ppu_pixels = nullptr;
  int ppu_pitch = 0, ppu_margin = -1, ppu_calls = 0;
  uint32_t ppu_flags = 0;
  // Only the frame index of each dump call is kept, in call order.
  std::vector<uint32_t> dump_frames;
  // Present stages in the order the present path reports them.
  std::vector<int> stages;
  int gl_shots = 0;
  int drawable_seen_w = 0, drawable_seen_h = 0;
};
LinkLog g_links;

// Keeps only the last values and counts the calls, so a test sees the most recent geometry update.
void link_ppu(uint32_t* px, int pitch, uint32_t flags, int margin) {
  g_links.ppu_pixels = px;
  g_links.ppu_pitch = pitch;
  g_links.ppu_flags = flags;
  g_links.ppu_margin = margin;
  g_links.ppu_calls++;
}
void link_dumps(uint32_t frame_index, const uint32_t*, int, int, int) { g_links.dump_frames.push_back(frame_index); }
// Appends each reported stage, so the vector's order is the call order.
void link_stage(int stage) { g_links.stages.push_back(stage); }
void link_gl_shot() { g_links.gl_shots++; }

// Every test here runs against FakeBackend and the recording links, with configuration, output and
// on-screen display reset before and after.
class OutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Clears the screenshot, dump and present-log environment variables, so a value left by the
    // shell or by an earlier test cannot make a present write files.
    for (const char* v : {"CORVELQUIN_SCREENSHOT", "CORVELQUIN_SCREENSHOT_FRAME", "CORVELQUIN_SCREENSHOT_DIR",
                          "CORVELQUIN_PRESENT_LOG", "CORVELQUIN_SCREENSHOT_FROM", "CORVELQUIN_SCREENSHOT_TO"})
      unsetenv(v);
    config_reset_state();
    host_output_reset();
    osd_reset();
    g_fake = FakeBackend{};
    g_links = LinkLog{};
    // Only the drawable-size, begin and end slots are filled. The first, second and last slots
    // stay null.
    g_output_ops = OutputOps{nullptr, nullptr, fake_drawable, fake_begin, fake_end, nullptr};
    // The second link slot is left null. The others record into g_links.
    const OutputLinks links{link_ppu, nullptr, link_dumps, link_stage, link_gl_shot};
    host_output_set_links(&links);
  }
  // Clearing g_output_ops means that later suites never call this file's fake hooks through the
  // global.
  void TearDown() override {
    host_output_reset();
    osd_reset();
    config_reset_state();
    g_output_ops = OutputOps{};
  }

  // Fills the host frame's native area with a pattern that differs per seed.
  static void paint_host_frame(uint32_t seed) {
    // The stride comes from the pitch because the frame's rows can be longer than the native
    // width.
    const int w = host_native_width(), h = host_native_height(), stride = host_frame_pitch() / 4;
    // The seed shifts every pixel by seed * 101 in the low 24 bits, with alpha forced opaque, so
    // two seeds give different pictures everywhere.
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++)
        host_frame()[y * stride + x] = 0xFF000000u | ((x * 7 + y * 13 + seed * 101) & 0xFFFFFF);
  }
  // Reads the host frame with its own pitch, not the back end's padded rows.
  static uint32_t host_px(int x, int y) { return host_frame()[y * (host_frame_pitch() / 4) + x]; }
  // The back end's pixels equal f(x, y) over the whole frame.
  template <typename F>
  static void expect_presented(F f) {
    // Only the w x h picture area is compared, so the padding columns are not checked here.
    for (int y = 0; y < g_fake.h; y++)
      for (int x = 0; x < g_fake.w; x++) ASSERT_EQ(g_fake.at(x, y), f(x, y)) << x << "," << y;
  }
};

// ---------------------------------------------------------------------------
// Letterbox rectangle

TEST(OutputFitRect, AspectChoicesScaleCentreAndSnapToTheEdges) {
  // fill is IgnoreAspectRatio. Worked case with 4:3 on 1920 x 1080: 1080 * 4 / 3 = 1440 wide,
  // centred at (1920 - 1440) / 2 = 240. Choice 1 keeps the frame's own pixel ratio: 720 * 256 /
  // 224 = 822.9, rounded to 823. Choice 2 gives a square.
  const struct {
    int fw, fh, ow, oh;
    uint32_t aspect;
    bool fill;
    OutputRect expect;
  } cases[] = {
      {256, 224, 1000, 800, 0, false, {0, 25, 1000, 750}},
      {256, 224, 1920, 1080, 0, false, {240, 0, 1440, 1080}},
      {256, 224, 1280, 720, 0, false, {160, 0, 960, 720}},
      {256, 224, 1280, 720, 1, false, {228, 0, 823, 720}},
      {256, 224, 1280, 720, 2, false, {280, 0, 720, 720}},
      {256, 224, 1280, 720, 3, false, {160, 0, 960, 720}},    // unknown choices read as 4:3
      {256, 224, 1280, 720, 200, false, {160, 0, 960, 720}},
      {256, 224, 775, 675, 1, false, {0, 0, 775, 675}},        // 771 leaves 4 <= ceil(775 / 256)
      {256, 224, 770, 672, 1, false, {0, 0, 770, 672}},        // 768 leaves 2
      {256, 224, 780, 672, 1, false, {6, 0, 768, 672}},        // 12 is a real bar
      {256, 224, 1280, 720, 0, true, {0, 0, 1280, 720}},       // IgnoreAspectRatio
      {256, 224, 0, 0, 0, false, {0, 0, 1, 1}},
      {0, 224, 640, 480, 0, false, {0, 0, 640, 480}},
      {512, 448, 640, 1000, 1, false, {0, 220, 640, 560}},     // tall drawable: bars above and below
  };
  // Snapping, traced: 780 x 672 with choice 1 gives 768 wide. The 12-pixel gap is more than
  // ceil(780 / 256) = 4, so it stays as 6-pixel bars. Gaps of 4 or 2 collapse to the whole
  // drawable.
  for (const auto& t : cases) {
    OutputRect r;
    // Edge inputs: a 0 x 0 drawable gives a 1 x 1 rectangle, and a zero frame width gives the
    // whole drawable.
    output_fit_rect(t.fw, t.fh, t.ow, t.oh, t.aspect, t.fill, &r);
    const OutputRect& e = t.expect;
    // The vectors make one failure message show all four fields.
    EXPECT_EQ((std::vector<int>{r.x, r.y, r.w, r.h}), (std::vector<int>{e.x, e.y, e.w, e.h}))
        << t.fw << "x" << t.fh << " on " << t.ow << "x" << t.oh << " aspect " << t.aspect;
  }
}

// ---------------------------------------------------------------------------
// Geometry

struct SizeAnswer {
  // Written by the test before each update and read back afterwards, because a plain function hook
  // cannot capture.
  static inline int w, h, seen_w, seen_h;
  // Records the drawable size that the title hook receives and answers with the preset native
  // size.
  static void choose(int dw, int dh, int* ow, int* oh) {
    seen_w = dw;
    seen_h = dh;
    *ow = w;
    *oh = h;
  }
};

// Widescreen margin traced: 432 wide gives (432 - 256) / 2 = 88 and a pitch of 432 * 4 = 1728. 800
// gives 272 and 3200. Widths past the limits, or not positive, fall back to 256 x 224.
TEST_F(OutputTest, NativeSizeIsClampedAndTheMarginFollowsTheWidth) {
  const struct {
    bool widescreen;
    int w, h;
    int expect_w, expect_h, margin, pitch;
  } cases[] = {
      {true, 900, 224, 256, 224, 0, 1024},  // beyond 800: the console width
      {true, 800, 240, 800, 240, 272, 3200},
      {true, 432, 224, 432, 224, 88, 1728},
      {true, 200, 224, 200, 224, 0, 800},  // narrower than the console: no margin
      {true, 256, 241, 256, 224, 0, 1024},
      {true, 0, 0, 256, 224, 0, 1024},
      {false, 1024, 239, 1024, 239, 0, 1024},
      {false, 1025, 224, 256, 224, 0, 1024},
      {false, 512, 448, 512, 224, 0, 1024},
      {false, -3, -1, 256, 224, 0, 1024},
  };
  // The title is installed again for each case, and each update recomputes the geometry from
  // scratch.
  for (const auto& t : cases) {
    OutputTitle title{};
    title.widescreen = t.widescreen;
    title.choose_native_size = SizeAnswer::choose;
    host_output_set_title(&title);
    SizeAnswer::w = t.w;
    SizeAnswer::h = t.h;
    host_update_output_geometry();
    EXPECT_EQ(host_native_width(), t.expect_w) << t.w << "x" << t.h << " ws " << t.widescreen;
    EXPECT_EQ(host_native_height(), t.expect_h) << t.w << "x" << t.h;
    EXPECT_EQ(host_widescreen_margin(), t.margin) << t.w;
    // The PPU link must receive the same margin and pitch that the host reports.
    EXPECT_EQ(g_links.ppu_margin, t.margin) << t.w;
    EXPECT_EQ(host_frame_pitch(), t.pitch) << t.w;
    EXPECT_EQ(g_links.ppu_pitch, t.pitch) << t.w;
    // The PPU renders straight into the host frame buffer.
    EXPECT_EQ(g_links.ppu_pixels, host_frame());
    // The margin flag is set exactly when the margin is positive.
    EXPECT_EQ((g_links.ppu_flags & kRenderFlagMarginPresent) != 0, t.margin > 0) << t.w;
  }
  // The hook saw the fake's default 640 x 480 drawable.
  EXPECT_EQ(SizeAnswer::seen_w, 640);
  EXPECT_EQ(SizeAnswer::seen_h, 480);
}

// A failed drawable query reuses the size from the previous successful one.
TEST_F(OutputTest, DrawableSizeFallsBackToTheLastKnownOne) {
  OutputTitle title{};
  title.choose_native_size = SizeAnswer::choose;
  host_output_set_title(&title);
  g_fake.drawable_w = 800;
  g_fake.drawable_h = 600;
  host_update_output_geometry();
  EXPECT_EQ(SizeAnswer::seen_w, 800);
  // fake_drawable now returns false.
  g_fake.drawable_w = 0;  // minimised: no window here either
  host_update_output_geometry();
  EXPECT_EQ(SizeAnswer::seen_w, 800);
  EXPECT_EQ(SizeAnswer::seen_h, 600);
}

// NoSpriteLimits is added to or removed from the PPU flags on each geometry update. The renderer
// choice stays, and host_render_flags never carries the sprite bit.
TEST_F(OutputTest, RenderFlagsKeepTheRendererChoiceAndFollowNoSpriteLimits) {
  host_set_render_flags(kRenderFlagNewRenderer);
  g_config.NoSpriteLimits = 1;
  host_update_output_geometry();
  EXPECT_EQ(g_links.ppu_flags, kRenderFlagNewRenderer | kRenderFlagNoSpriteLimits);
  g_config.NoSpriteLimits = 0;
  host_update_output_geometry();
  EXPECT_EQ(g_links.ppu_flags, kRenderFlagNewRenderer);
  EXPECT_EQ(host_render_flags(), kRenderFlagNewRenderer);
}

// ---------------------------------------------------------------------------
// Present

TEST_F(OutputTest, PlainPresentCopiesTheHostFrameIntoTheBackEndRows) {
  // Producing a frame first sets the native size and gives the dump hook a frame to report.
  host_produce_video_frame(1);
  paint_host_frame(1);
  host_present_frame();
  EXPECT_EQ(g_fake.begins, 1);
  EXPECT_EQ(g_fake.ends, 1);
  EXPECT_EQ(g_fake.w, 256);
  EXPECT_EQ(g_fake.h, 224);
  expect_presented([](int x, int y) { return host_px(x, y); });
  // The row padding of the back end is left alone.
  EXPECT_EQ(g_fake.at(256, 0), 0xEEEEEEEEu);
  // Each present reports acquire, then compose, then upload, once apiece.
  EXPECT_EQ(g_links.stages, (std::vector<int>{kPresentStageSurfaceAcquire, kPresentStageCompose,
                                              kPresentStageUploadPresent}));
  // The dump hook receives 0, not the guest frame number 1 given above.
  EXPECT_EQ(g_links.dump_frames, std::vector<uint32_t>{0});
  const uint32_t* last;
  int lw, lh;
  // The last-presented copy is tightly packed: the bottom-right pixel is at 255 + 223 * 256.
  ASSERT_TRUE(host_last_presented(&last, &lw, &lh));
  EXPECT_EQ(lw, 256);
  EXPECT_EQ(last[255 + 223 * 256], host_px(255, 223));
}

TEST_F(OutputTest, NoPixelsFromTheBackEndEndsTheFrameWithoutComposing) {
  // A static local lets the capture-less lambda count the calls.
  static int composes = 0;
  OutputTitle title{};
  title.compose_frame = [](uint32_t*, size_t, const uint32_t*, int, int, double) {
    composes++;
    return 1;
  };
  host_output_set_title(&title);
  g_fake.give_pixels = false;
  host_present_frame();
  // The frame is still ended, even though nothing was drawn.
  EXPECT_EQ(g_fake.ends, 1);
  EXPECT_EQ(composes, 0);
  const uint32_t* last;
  int lw, lh;
  // Nothing was presented, so there is no last copy either.
  EXPECT_FALSE(host_last_presented(&last, &lw, &lh));
}

// answer = 0 makes compose decline. alpha and stride record what the present path passed in.
struct ComposeHook {
  static inline int answer = 1;
  static inline double alpha = -1;
  static inline size_t stride = 0;
  static int compose(uint32_t* dst, size_t stride_bytes, const uint32_t* src, int w, int h, double a) {
    alpha = a;
    stride = stride_bytes;
    if (!answer) return 0;
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) dst[y * (stride_bytes / 4) + x] = ~src[y * 256 + x] | 0xFF000000u;  // 256-pixel rows
    return 1;
  }
};

TEST_F(OutputTest, TheTitlesComposeReplacesTheCopyUnlessItAnswersZero) {
  OutputTitle title{};
  title.compose_frame = ComposeHook::compose;
  host_output_set_title(&title);
  paint_host_frame(2);
  // The blend factor reaches the compose hook as its alpha.
  host_set_blend_factor(0.25);
  ComposeHook::answer = 1;
  host_present_frame();
  EXPECT_EQ(ComposeHook::alpha, 0.25);
  // 1024 bytes is a tightly packed 256-pixel row, not the back end's 1036-byte rows, so compose
  // writes into a scratch frame that is then copied.
  EXPECT_EQ(ComposeHook::stride, 256u * 4);
  expect_presented([](int x, int y) { return ~host_px(x, y) | 0xFF000000u; });
  ComposeHook::answer = 0;
  // With compose declining, the plain copy is used instead.
  host_present_frame();
  expect_presented([](int x, int y) { return host_px(x, y); });
}

// FrameBlend takes effect only through host_update_frame_blend, which creates the history.
TEST_F(OutputTest, BlendingAveragesConsecutiveGuestFramesAndRepeatsKeepTheHistory) {
  g_config.FrameBlend = 1;
  host_update_frame_blend();
  ASSERT_NE(host_frame_blend_history(), nullptr);

  host_produce_video_frame(1);
  paint_host_frame(1);
  const std::vector<uint32_t> a(host_frame(), host_frame() + 1024 * 224);
  host_present_frame();
  // With no history yet, the first frame is shown as it is.
  expect_presented([&](int x, int y) { return a[y * 256 + x]; });  // first frame unblended

  host_produce_video_frame(2);
  paint_host_frame(2);
  const std::vector<uint32_t> b(host_frame(), host_frame() + 1024 * 224);
  host_present_frame();
  // The second guest frame is averaged with the first.
  expect_presented([&](int x, int y) { return frameblend_avg(a[y * 256 + x], b[y * 256 + x]); });

  // Frame 2 presented again (an interpolated present with another picture):
  // blended with frame 2 as stored, twice in a row.
  for (uint32_t seed : {3u, 4u}) {
    // No new guest frame is produced, so the stored frame 2 stays the partner for each repeat.
    paint_host_frame(seed);
    const std::vector<uint32_t> c(host_frame(), host_frame() + 1024 * 224);
    host_present_frame();
    expect_presented([&](int x, int y) { return frameblend_avg(b[y * 256 + x], c[y * 256 + x]); });
  }

  // The last-presented copy is the blended picture.
  const uint32_t* last;
  int lw, lh;
  ASSERT_TRUE(host_last_presented(&last, &lw, &lh));
  // The last-presented copy holds what reached the back end, blended.
  EXPECT_EQ(last[0], g_fake.at(0, 0));

  // After an overlay: history forgotten, the next present is unblended.
  frameblend_invalidate(host_frame_blend_history());
  // Both the history and the stored last frame are dropped, so nothing is left to blend with.
  host_clear_last_blended_frame();
  paint_host_frame(5);
  host_present_frame();
  expect_presented([](int x, int y) { return host_px(x, y); });
}

// Turning blending off keeps the same history object but invalidates it. Later presents leave it
// untouched.
TEST_F(OutputTest, FrameBlendSwitchCreatesResetsAndKeepsTheHistory) {
  host_update_frame_blend();
  EXPECT_EQ(host_frame_blend_history(), nullptr);
  g_config.FrameBlend = 1;
  host_update_frame_blend();
  FrameBlendHistory* h = host_frame_blend_history();
  ASSERT_NE(h, nullptr);
  // A first present, then one after a produced frame, makes the history valid.
  host_present_frame();
  host_produce_video_frame(1);
  host_present_frame();
  EXPECT_TRUE(h->blend_valid);
  g_config.FrameBlend = 0;
  host_update_frame_blend();
  EXPECT_EQ(host_frame_blend_history(), h);
  EXPECT_FALSE(h->blend_valid);
  // Off: presents leave the history alone.
  host_present_frame();
  EXPECT_FALSE(h->blend_valid);
}

// The size of a frame decides the path: above the blend limit there is no blending, and above the
// scratch frame it is composed in place.
TEST_F(OutputTest, LargeFramesSkipBlendingAndHugeOnesAreComposedInPlace) {
  g_config.FrameBlend = 1;
  host_update_frame_blend();
  std::vector<uint32_t> frame(1100 * 240);
  // Multiplying the index gives neighbouring pixels unrelated values, so losing the one-pixel
  // offset of the second present would fail the check.
  for (size_t i = 0; i < frame.size(); i++) frame[i] = uint32_t(i * 2654435761u);

  // 1,000 x 200 x 4 = 800,000 bytes: over the blend limit, inside the scratch frame.
  host_produce_video_frame(1);
  // A pitch of 1100 pixels with a width of 1000 means the source rows are not tight.
  host_present_pixels(frame.data(), 1100 * 4, 1000, 200);
  host_produce_video_frame(2);
  host_present_pixels(frame.data() + 1, 1100 * 4, 1000, 200);
  // Blending was on, yet the shifted frame shows unblended.
  expect_presented([&](int x, int y) { return frame[y * 1100 + x + 1]; });
  EXPECT_FALSE(host_frame_blend_history()->blend_valid);
  const uint32_t* last;
  int lw, lh;
  ASSERT_TRUE(host_last_presented(&last, &lw, &lh));
  EXPECT_EQ(lw, 1000);

  // 1,100 x 240 x 4 bytes does not fit the scratch frame: composed straight
  // into the back end's rows, and the last-presented copy stays as it was.
  host_present_pixels(frame.data(), 1100 * 4, 1100, 240);
  // The back end was asked for the full 1100-pixel width.
  EXPECT_EQ(g_fake.w, 1100);
  expect_presented([&](int x, int y) { return frame[y * 1100 + x]; });
  ASSERT_TRUE(host_last_presented(&last, &lw, &lh));
  EXPECT_EQ(lw, 1000);
  EXPECT_EQ(lh, 200);
}

// The on-screen display is drawn only into the back end's rows. The last-presented copy keeps the
// guest picture.
TEST_F(OutputTest, DisplayIsDrawnOverThePictureButNotIntoTheLastPresentedCopy) {
  std::vector<uint32_t> black(256 * 224, 0xFF000000);
  g_config.FrameBlend = 0;
  // A volume of 0 still shows the bar, with an empty track.
  osd_set_volume(0);
  osd_toast("Hi", 1000);
  host_present_pixels(black.data(), 256 * 4, 256, 224);
  // The toast's status image is 40 x 24 (16 x 2 + 8 wide), drawn at (2, 2)
  // as 20 x 12.
  EXPECT_EQ(g_fake.at(2, 2), 0xFF202020u);
  // One pixel up and left of the toast's origin stays black.
  EXPECT_EQ(g_fake.at(1, 1), 0xFF000000u);
  EXPECT_EQ(g_fake.at(2 + 20, 2), 0xFF000000u);  // 40 / 2 pixels wide
  EXPECT_EQ(g_fake.at(2 + 19, 2 + 11), 0xFF202020u);
  // Volume bar: 30 x 80 at (256 - 2 - 30, (224 - 80) / 2); track columns
  // 22-37 and rows 4-131 halved.
  EXPECT_EQ(g_fake.at(224 + 11, 72 + 2), 0xFF505050u);
  EXPECT_EQ(g_fake.at(224 + 18, 72 + 65), 0xFF505050u);
  EXPECT_EQ(g_fake.at(224 + 19, 72 + 40), 0xFF181818u);  // 0xC0202020 over black
  // Column 223 is just left of the bar, which covers 224 to 253. Column 254 is just right of it.
  EXPECT_EQ(g_fake.at(223, 72 + 40), 0xFF000000u);
  EXPECT_EQ(g_fake.at(254, 72 + 40), 0xFF000000u);
  const uint32_t* last;
  int lw, lh;
  ASSERT_TRUE(host_last_presented(&last, &lw, &lh));
  // The last-presented copy is black where the toast was drawn.
  EXPECT_EQ(last[2 * 256 + 2], 0xFF000000u);
}

// With div 1 the display is drawn at full size: a 60 x 160 bar at (448, 144).
TEST_F(OutputTest, DrawOsdAtFullSizeForOverlays) {
  std::vector<uint32_t> frame(512 * 448, 0xFF000000);
  osd_set_volume(100);
  host_draw_osd(frame.data(), 512 * 4, 512, 448, 1);
  // Full-size bar at (512 - 4 - 60, (448 - 160) / 2): the level fills the track.
  EXPECT_EQ(frame[(144 + 4) * 512 + 448 + 22], 0xFFFFFFFFu);
  // Volume 100 fills the whole track, columns 22 to 37 and rows 4 to 131, with white.
  EXPECT_EQ(frame[(144 + 131) * 512 + 448 + 37], 0xFFFFFFFFu);
  // div below 1 counts as 1 instead of dividing by zero.
  host_draw_osd(frame.data(), 512 * 4, 512, 448, 0);
}

// TempWorkDir gives the test its own working directory, so the relative file names land there.
TEST_F(OutputTest, ScreenshotSwitchWritesExactlyOneFileAtItsFrame) {
  TempWorkDir dir;
  ASSERT_FALSE(dir.path.empty());
  setenv("CORVELQUIN_SCREENSHOT", "shot.ppm", 1);
  host_produce_video_frame(0);
  host_present_frame();
  struct stat st;
  EXPECT_NE(stat("shot.ppm", &st), 0) << "frame 0 is before the default frame 1";
  host_produce_video_frame(1);
  paint_host_frame(9);
  host_present_frame();
  ASSERT_EQ(stat("shot.ppm", &st), 0);
  const std::string ppm = read_file("shot.ppm");
  // The size is the header plus 3 bytes per pixel.
  ASSERT_EQ(ppm.size(), std::string("P6\n256 224\n255\n").size() + 256 * 224 * 3);
  EXPECT_EQ(ppm.compare(0, 15, "P6\n256 224\n255\n"), 0);
  const uint32_t p = host_px(0, 0);
  // The first byte after the header is the red channel of pixel (0, 0).
  EXPECT_EQ(uint8_t(ppm[15]), uint8_t(p >> 16));
  std::remove("shot.ppm");
  host_produce_video_frame(2);
  host_present_frame();
  // The file was removed, and frame 2 does not write it again.
  EXPECT_NE(stat("shot.ppm", &st), 0) << "only once per run";
  unsetenv("CORVELQUIN_SCREENSHOT");
}

// The file appears at frame 3 and is still there at frame 4, since nothing removes it.
TEST_F(OutputTest, ScreenshotFrameSwitchChoosesTheFrame) {
  TempWorkDir dir;
  setenv("CORVELQUIN_SCREENSHOT", "later.ppm", 1);
  setenv("CORVELQUIN_SCREENSHOT_FRAME", "3", 1);
  struct stat st;
  for (uint32_t f = 1; f <= 4; f++) {
    host_produce_video_frame(f);
    host_present_frame();
    EXPECT_EQ(stat("later.ppm", &st) == 0, f >= 3) << "frame " << f;
  }
  unsetenv("CORVELQUIN_SCREENSHOT");
  unsetenv("CORVELQUIN_SCREENSHOT_FRAME");
}

// FROM 2 to TO 3 covers both ends: two presents, logged with present indexes 0 and 1 and dumped as
// the 000000 and 000001 files. Frames 1 and 4 are skipped.
TEST_F(OutputTest, PresentLogAndDumpsCoverTheFrameRange) {
  TempWorkDir dir;
  setenv("CORVELQUIN_SCREENSHOT_DIR", ".", 1);
  setenv("CORVELQUIN_SCREENSHOT_FROM", "2", 1);
  setenv("CORVELQUIN_SCREENSHOT_TO", "3", 1);
  std::vector<uint32_t> grey(4 * 2, 0xFF102030);
  for (uint32_t f = 1; f <= 4; f++) {
    host_produce_video_frame(f);
    // Frame 3's 0.5 alpha must show in its log line.
    host_set_blend_factor(f == 3 ? 0.5 : 1.0);
    host_present_pixels(grey.data(), 16, 4, 2);
  }
  // Luma: (0x10 + 0x20 + 0x30) / 3 per channel.
  std::string expect = "present,frame,alpha,crc32,luma\n";
  char line[128];
  // 32 bytes is the whole 4 x 2 picture. Luma: (16 + 32 + 48) / 3 = 32.000.
  const uint32_t both = crc32_update_raw(0, grey.data(), 32);  // row by row comes to the same
  std::snprintf(line, sizeof line, "0,2,1.0000,%08x,32.000\n1,3,0.5000,%08x,32.000\n", both, both);
  expect += line;
  EXPECT_EQ(read_file("presents.csv"), expect);
  struct stat st;
  EXPECT_EQ(stat("present_000000.ppm", &st), 0);
  EXPECT_EQ(stat("present_000001.ppm", &st), 0);
  EXPECT_NE(stat("present_000002.ppm", &st), 0);
  for (const char* v : {"CORVELQUIN_SCREENSHOT_DIR", "CORVELQUIN_SCREENSHOT_FROM", "CORVELQUIN_SCREENSHOT_TO"})
    unsetenv(v);
}

TEST_F(OutputTest, PresentLogGoesToItsOwnPath) {
  TempWorkDir dir;
  // A log path alone writes the log but no dumps.
  setenv("CORVELQUIN_PRESENT_LOG", "log.csv", 1);
  host_produce_video_frame(7);
  host_present_frame();
  const std::string log = read_file("log.csv");
  EXPECT_EQ(log.rfind("present,frame,alpha,crc32,luma\n0,7,1.0000,", 0), 0u) << log;
  struct stat st;
  EXPECT_NE(stat("present_000000.ppm", &st), 0);  // no screenshot folder, no dumps
  unsetenv("CORVELQUIN_PRESENT_LOG");
}

// A capture needs the compose hook, a destination with room for 256 * 224 pixels, and compose
// agreeing to run.
TEST_F(OutputTest, ThumbnailCaptureNeedsTheTitlesComposeAndRoom) {
  std::vector<uint32_t> dst(256 * 224);
  int w = -1, h = -1;
  // On failure the size is reported as 0.
  EXPECT_EQ(host_thumbnail_capture(dst.data(), dst.size(), &w, &h), 0);  // no compose hook
  EXPECT_EQ(w, 0);
  OutputTitle title{};
  title.compose_frame = ComposeHook::compose;
  host_output_set_title(&title);
  // One pixel too few is refused.
  EXPECT_EQ(host_thumbnail_capture(dst.data(), dst.size() - 1, &w, &h), 0);
  ComposeHook::answer = 0;
  EXPECT_EQ(host_thumbnail_capture(dst.data(), dst.size(), &w, &h), 0);
  ComposeHook::answer = 1;
  host_set_blend_factor(0.5);
  paint_host_frame(4);
  EXPECT_EQ(host_thumbnail_capture(dst.data(), dst.size(), &w, &h), 1);
  EXPECT_EQ(w, 256);
  EXPECT_EQ(h, 224);
  // The capture composes at alpha 1.0, whatever blend factor was set.
  EXPECT_EQ(ComposeHook::alpha, 1.0);
  EXPECT_EQ(dst[10], ~host_px(10, 0) | 0xFF000000u);
}

// Static storage lets the capture-less hooks append to the call list.
TEST_F(OutputTest, ProduceVideoFrameRunsTheHooksInOrder) {
  static std::vector<std::string> calls;
  calls.clear();
  OutputTitle title{};
  title.on_frame_number = [](uint32_t f) { calls.push_back("number " + std::to_string(f)); };
  title.frame_render = [] { calls.push_back("render"); };
  title.on_frame_buffer = [](const uint32_t* px, uint32_t f) {
    calls.push_back(std::string(px == host_frame() ? "buffer " : "other ") + std::to_string(f));
  };
  title.on_frame_buffer2 = [](const uint32_t*, uint32_t f) { calls.push_back("buffer2 " + std::to_string(f)); };
  host_output_set_title(&title);
  host_produce_video_frame(42);
  EXPECT_EQ(calls, (std::vector<std::string>{"number 42", "render", "buffer 42", "buffer2 42"}));
  // The geometry is updated once, before any of the title's hooks run.
  EXPECT_EQ(g_links.ppu_calls, 1);  // geometry first
}

// ---------------------------------------------------------------------------
// Vsync, presentation rate, screenshots

TEST_F(OutputTest, VsyncModeFromTheSettingsAndThePresentationRate) {
  // Without a rate hook, VSync 0, 1 and 2 map to 0, 1 and -1, and DisableFrameDelay forces 0. A
  // positive rate from the title turns VSync 1 off. A zero or negative rate leaves the setting as
  // it is.
  const struct {
    uint8_t vsync, no_delay;
    double rate;  // the title's present_rate answer; NaN: no hook
    int expect;
  } cases[] = {
      {0, 0, NAN, 0}, {1, 0, NAN, 1}, {2, 0, NAN, -1}, {1, 1, NAN, 0}, {2, 1, NAN, 0},
      {1, 0, 120.0, 0}, {2, 0, 0.0, -1}, {1, 0, -5.0, 1},
  };
  for (const auto& t : cases) {
    // Static, so the capture-less lambda can read each case's answer.
    static double answer;
    answer = t.rate;
    OutputTitle title{};
    if (!std::isnan(t.rate)) title.present_rate = [](double) { return answer; };
    host_output_set_title(&title);
    g_config.VSync = t.vsync;
    g_config.DisableFrameDelay = t.no_delay;
    EXPECT_EQ(host_vsync_mode(), t.expect) << int(t.vsync) << " " << int(t.no_delay) << " " << t.rate;
  }
}

TEST_F(OutputTest, PresentRateIsNeverNegative) {
  // With no hook the rate is 0.
  EXPECT_EQ(host_present_rate_hz(60.0), 0.0);
  OutputTitle title{};
  title.present_rate = [](double hz) { return hz - 100.0; };
  host_output_set_title(&title);
  EXPECT_EQ(host_present_rate_hz(60.0), 0.0);
  // The hook's answer is passed through when positive: 244 - 100 = 144. Negative answers and NaN
  // become 0.
  EXPECT_EQ(host_present_rate_hz(244.0), 144.0);
  title.present_rate = [](double) { return double(NAN); };
  host_output_set_title(&title);
  EXPECT_EQ(host_present_rate_hz(60.0), 0.0);
}

TEST_F(OutputTest, ScreenshotRequestsNeedOpenGlAndComeAtMostTwiceASecond) {
  g_config.OutputMethod = kOutputMethodSdl;
  testing::internal::CaptureStderr();
  host_request_screenshot();
  // The message is printed once for the two back-to-back requests.
  host_request_screenshot();  // too soon: ignored
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "Screenshots require OutputMethod = OpenGL in config.ini (shaders share the same limitation).\n");
  host_output_reset();
  // The new links set only the OpenGL screenshot link.
  OutputLinks links{};
  links.request_gl_screenshot = link_gl_shot;
  host_output_set_links(&links);
  g_config.OutputMethod = kOutputMethodOpenGl;
  host_request_screenshot();
  host_request_screenshot();
  // Two immediate requests produce one shot.
  EXPECT_EQ(g_links.gl_shots, 1);
}

// ---------------------------------------------------------------------------
// Window pieces

TEST(OutputHitZone, EdgesResizeCtrlDragsFullscreenIsPlain) {
  // For 640 x 480 the resize band is 20 pixels: (19, 460) is bottom-left and (20, 20) is normal.
  // Fullscreen always gives normal. Ctrl makes the window draggable everywhere, corners included,
  // unless it is fullscreen.
  const struct {
    int x, y;
    bool fullscreen, ctrl;
    OutputHitZone expect;
  } cases[] = {
      {5, 5, false, false, kHitResizeTopLeft},      {300, 5, false, false, kHitResizeTop},
      {630, 5, false, false, kHitResizeTopRight},   {630, 200, false, false, kHitResizeRight},
      {639, 479, false, false, kHitResizeBottomRight}, {300, 460, false, false, kHitResizeBottom},
      {19, 460, false, false, kHitResizeBottomLeft}, {0, 200, false, false, kHitResizeLeft},
      {20, 20, false, false, kHitNormal},           {619, 459, false, false, kHitNormal},
      {620, 460, false, false, kHitResizeBottomRight}, {300, 200, true, false, kHitNormal},
      {5, 5, true, true, kHitNormal},               {300, 200, false, true, kHitDraggable},
      {5, 5, false, true, kHitDraggable},
  };
  for (const auto& t : cases)
    EXPECT_EQ(output_hit_zone(640, 480, t.x, t.y, t.fullscreen, t.ctrl), t.expect) << t.x << "," << t.y;
}

TEST(OutputPlanResize, ScaleLimitsAndPlacement) {
  const OutputRect screen{0, 0, 1920, 1040};  // usable area under a task bar
  // The first border is the top one: 31 is where a pointer at the top gets pulled down to.
  const OutputWindowBorders unknown{31, 1, 1, 1};
  const struct {
    int scale, step, base_w, base_h;
    bool usable;
    int mx, my;
    OutputResizePlan expect;
  } cases[] = {
      // (80 + 1918) / 320 = 6, (60 + 1040 - 32) / 240 = 4: at most 4.
      {3, 1, 320, 240, true, 960, 520, {4, 1280, 960, true, 320, 40}},
      {4, 1, 320, 240, true, 960, 520, {4, 1280, 960, true, 320, 40}},
      {1, -1, 320, 240, true, 960, 520, {1, 320, 240, true, 800, 400}},
      // Pointer near a corner: pulled inside the area and its borders.
      {1, 1, 320, 240, true, 0, 0, {2, 640, 480, true, 1, 31}},
      {1, 1, 320, 240, true, 1919, 1039, {2, 640, 480, true, 1279, 559}},
      // Without usable bounds: up to 10, centred on the display.
      {9, 1, 320, 240, false, 0, 0, {10, 3200, 2400, false, 0, 0}},
      {10, 1, 320, 240, false, 0, 0, {10, 3200, 2400, false, 0, 0}},
      // A base size of 0 from a title hook is taken as 1.
      {1, 1, 0, 0, false, 0, 0, {2, 2, 2, false, 0, 0}},
  };
  // The window is centred on the pointer. At scale 4: x = 960 - 1280 / 2 = 320 and y = 520 - 960 /
  // 2 = 40. The bottom-right clamp gives 1920 - 1 - 640 = 1279.
  for (const auto& t : cases) {
    const OutputResizePlan p =
        output_plan_resize(t.scale, t.step, t.base_w, t.base_h, t.usable ? &screen : nullptr, unknown, t.mx, t.my);
    // The vectors make one failure message show all six fields.
    EXPECT_EQ((std::vector<int>{p.scale, p.w, p.h, p.placed, p.x, p.y}),
              (std::vector<int>{t.expect.scale, t.expect.w, t.expect.h, t.expect.placed, t.expect.x, t.expect.y}))
        << "scale " << t.scale << " step " << t.step;
  }
  // A window larger than the area keeps its top-left corner inside.
  const OutputRect small{100, 50, 300, 200};
  // A window larger than the area is placed at its top-left plus the borders: 100 + 2 = 102 and 50
  // + 10 = 60.
  const OutputResizePlan p = output_plan_resize(1, 0, 400, 300, &small, OutputWindowBorders{10, 2, 2, 2}, 0, 0);
  EXPECT_EQ(p.scale, 1);
  EXPECT_EQ(p.x, 102);
  EXPECT_EQ(p.y, 60);
}

TEST_F(OutputTest, WindowBaseSizeFromTheTitleOrTheNativeWidth) {
  int w, h;
  host_window_base_size(&w, &h);
  // The native width of 256 gives 1282 / 4 = 320 in integer division.
  EXPECT_EQ(w, 320);  // (256 x 5 + 2) / 4
  EXPECT_EQ(h, 240);
  OutputTitle title{};
  // The width hook receives the native width, 256, and answers 512.
  title.window_width = [](int native_w) { return native_w * 2; };
  title.window_height = [] { return 200; };
  host_output_set_title(&title);
  host_window_base_size(&w, &h);
  EXPECT_EQ(w, 512);
  EXPECT_EQ(h, 200);
}

}  // namespace

}  // namespace output_test
