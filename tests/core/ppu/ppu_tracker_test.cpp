// The sprite motion tracker against hand-computed countdowns: motion of
// 1-31 pixels keeps a sprite moving for four frames, a change of tile,
// attributes, Y or size starts it over, and sprites are examined once per
// rendered frame; and the sprite wrap it drives, over whole frames.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ppu/ppu.h"
#include "core/ppu/render.h"
#include "core/ppu/tracker.h"
#include "core/ppu/widescreen.h"
#include "tests/core/ppu/ppu_scene.h"

namespace ppu_tracker_test {

namespace {

using namespace ppu_scene;

// Sprite 0's state in one frame.
struct Frame {
  int x;            // 9-bit OAM X
  uint8_t tile = 1;
  uint8_t y = 20;
  bool large = false;
  int countdown;    // expected after the frame's first line
};

struct TrackerCase {
  const char* name;
  std::vector<Frame> frames;
};

const TrackerCase kTrackerCases[] = {
    {"two pixels a frame keeps 4, and 0 comes four frames after it stops",
     {{10, 1, 20, false, 0}, {12, 1, 20, false, 4}, {14, 1, 20, false, 4}, {16, 1, 20, false, 4},
      {16, 1, 20, false, 3}, {16, 1, 20, false, 2}, {16, 1, 20, false, 1}, {16, 1, 20, false, 0},
      {16, 1, 20, false, 0}}},
    {"moving left counts the same", {{100, 1, 20, false, 0}, {99, 1, 20, false, 4}, {67, 1, 20, false, 3}}},
    {"a jump of 32 or more is no motion; 31 is",
     {{10, 1, 20, false, 0}, {12, 1, 20, false, 4}, {44, 1, 20, false, 3}, {75, 1, 20, false, 4},
      {175, 1, 20, false, 3}}},
    {"a new tile in the frame it moves starts over",
     {{10, 1, 20, false, 0}, {12, 1, 20, false, 4}, {14, 2, 20, false, 0}, {16, 2, 20, false, 4}}},
    {"a new size starts over", {{10, 1, 20, false, 0}, {12, 1, 20, false, 4}, {14, 1, 20, true, 0}}},
    {"a new Y starts over", {{10, 1, 20, false, 0}, {12, 1, 20, false, 4}, {14, 1, 21, false, 0}}},
    // X from ppu_obj_x: 500 is -12, so 510 -> 500 is a 10-pixel step.
    {"X past the right margin counts from the left", {{510, 1, 20, false, 0}, {500, 1, 20, false, 4}}},
};

TEST(PpuTracker, CountdownsFollowMotion) {
  for (const TrackerCase& c : kTrackerCases) {
    SCOPED_TRACE(c.name);
    Scene s;
    for (size_t f = 0; f < c.frames.size(); ++f) {
      const Frame& fr = c.frames[f];
      s.sprite(0, fr.x, fr.y, fr.tile, 0x30, fr.large);
      ppu_track_sprite_motion(s.ppu.get(), 0);
      for (int line = 1; line <= 224; ++line) ppu_track_sprite_motion(s.ppu.get(), line);
      EXPECT_EQ(s.ppu->tracker_countdown[0], fr.countdown) << "frame " << f;
    }
  }
}

TEST(PpuTracker, SpritesAreExaminedOncePerRenderedFrame) {
  Scene s;
  Ppu* p = s.ppu.get();
  s.sprite(0, 10, 20, 1, 0);
  ppu_track_sprite_motion(p, 0);
  s.sprite(0, 12, 20, 1, 0);  // moves during the frame: not seen until the next
  for (int line = 1; line <= 224; ++line) ppu_track_sprite_motion(p, line);
  EXPECT_EQ(p->tracker_countdown[0], 0);
  EXPECT_EQ(p->tracker_last_x[0], 10);
  EXPECT_EQ(p->tracker_last_line, 224);
  // A frame rendered from line 1 (a run-ahead frame, say) is examined there.
  ppu_track_sprite_motion(p, 1);
  EXPECT_EQ(p->tracker_countdown[0], 4);
  s.sprite(0, 14, 20, 1, 0);
  ppu_track_sprite_motion(p, 2);
  EXPECT_EQ(p->tracker_last_x[0], 12) << "not again within the frame";
  // Line 0 twice in a row is one frame.
  ppu_track_sprite_motion(p, 0);
  EXPECT_EQ(p->tracker_last_x[0], 14);
  s.sprite(0, 16, 20, 1, 0);
  ppu_track_sprite_motion(p, 0);
  EXPECT_EQ(p->tracker_last_x[0], 14);
}

TEST(PpuTracker, ResetStartsOverWithTheTrackerOn) {
  Scene s;
  Ppu* p = s.ppu.get();
  s.sprite(0, 10, 20, 1, 0);
  ppu_track_sprite_motion(p, 0);
  ppu_track_sprite_motion(p, 224);
  s.sprite(0, 12, 20, 1, 0);
  ppu_track_sprite_motion(p, 0);
  ASSERT_EQ(p->tracker_countdown[0], 4);
  p->tracker_on = 0;
  ppu_reset_sprite_tracker(p);
  EXPECT_EQ(p->tracker_on, 1);
  EXPECT_EQ(p->tracker_last_line, -1);
  EXPECT_EQ(p->tracker_countdown[0], 0);
  EXPECT_EQ(p->tracker_seen[0], 0);
  ppu_track_sprite_motion(p, 0);
  EXPECT_EQ(p->tracker_countdown[0], 0) << "first seen again";
  ppu_reset_sprite_tracker(nullptr);  // does nothing
}

// A sprite gliding off the left edge stays visible in the margin while it
// moves, and disappears four frames after it stops there.
TEST(PpuTracker, AGlidingSpriteShowsInTheMarginUntilItStops) {
  for (const Renderer renderer : kRenderers) {
    SCOPED_TRACE(renderer_name(renderer));
    Scene s(renderer);
    s.widen(32);
    s.red_sprites();
    s.ppu->sprite_wrap_on = 1;
    const int8_t edge_clip = ppu_ws_obj_edge_clip;
    ppu_ws_obj_edge_clip = 0;
    // X 0, -2, ..., -20, then parked at -20 (OAM X 492).
    std::vector<bool> shows;
    for (int f = 0; f < 16; ++f) {
      const int x = f <= 10 ? -2 * f : -20;
      s.sprite(0, x & 511, 20, 1, 0);
      s.frame();
      shows.push_back(s.out[size_t(20) * s.pitch + size_t(x + 32)] == out_of(kRed));
    }
    ppu_ws_obj_edge_clip = edge_clip;
    // Fully in the margin from X -8 (frame 4) on, it shows while it moves
    // (until frame 10) and while its countdown runs (3, 2, 1 in frames
    // 11-13); at 0 in frame 14 it is gone.
    const std::vector<bool> expected = {true, true, true, true, true, true, true, true,
                                        true, true, true, true, true, true, false, false};
    EXPECT_EQ(shows, expected);
  }
}

}  // namespace

}  // namespace ppu_tracker_test
