// Input in whole runs of the executable (the input driver of
// tests/title/driver/input): a virtual gamepad plugged in, pressed, unplugged
// and plugged in again while the demo ROM plays moves its sprite only while
// the pad is there; and in a real window, hotkeys pushed as key events take a
// screenshot that shows the frame, step the volume and go fullscreen, and the
// changed settings reach config.ini at exit.
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "host/video/osd.h"
#include "host/video/output.h"
#include "tests/title/desktop_run.h"

namespace input_driver_test {

namespace {

using namespace desktop_run;

constexpr const char kInputDriver[] = FW_BINARY_DIR "/fablewick_input_driver";

struct Position {
  unsigned x = 0, y = 0;
};

// The driver's "f=<frame> x=<x> y=<y>" lines.
std::map<unsigned, Position> positions(const std::string& out) {
  std::map<unsigned, Position> at;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    unsigned f, x, y;
    if (std::sscanf(line.c_str(), "f=%u x=%u y=%u", &f, &x, &y) == 3) at[f] = Position{x, y};
  }
  return at;
}

void copy_demo_rom(const Player& player) {
  write_file(player.path("demo.sfc"), read_file(FW_ROM_DIR "/demo.sfc"));
}

TEST(InputDemo, APadPluggedInPressedUnpluggedAndPluggedAgainMovesTheSpriteWhileItIsThere) {
  Player player(kInputDriver);
  copy_demo_rom(player);
  write_file(player.path("config.ini"), "[Graphics]\nRenderer = software\n");
  RunOptions o;
  o.args = {"demo.sfc"};
  o.env = {{"SDL_VIDEODRIVER", "dummy"}, {"CORVELQUIN_RUN_FRAMES", "200"}, {"FW_INPUT_SCENARIO", "pad"}};
  const RunResult r = player.run(o);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "[Gamepad] SDL reports 0 joystick(s)")) << r.out;
  EXPECT_EQ(count(r.out, "Found controller 'Driver Pad' assigning to player 1\n"), 2u) << r.out;

  std::map<unsigned, Position> at = positions(r.out);
  ASSERT_EQ(at.size(), 200u) << r.out;
  // Standing still until the pad's right is held (from frame 40)...
  EXPECT_EQ(at[40].x, 120u);
  EXPECT_EQ(at[40].y, 144u);
  // ...then one pixel a frame while it is held...
  EXPECT_EQ(at[95].x - at[45].x, 50u);
  // ...and still once the pad is unplugged (frame 100) with right held.
  EXPECT_EQ(at[140].x, at[105].x);
  EXPECT_GT(at[105].x, at[95].x);
  EXPECT_LE(at[105].x - at[95].x, 7u);
  // Plugged in again (frame 130) and down held from frame 140.
  EXPECT_EQ(at[140].y, 144u);
  EXPECT_EQ(at[195].y - at[145].y, 50u);
  EXPECT_EQ(at[195].x, at[140].x);
}

// keybinds.ini beside the executable holds the keyboard player's buttons: on
// the first start (the way scripts/run starts the program, by a path relative
// to the folder above it) it is written with the defaults, under which Q does
// nothing; after the player binds Right to Q, the next start (through a
// symbolic link, from another folder) moves the sprite while Q is held.
TEST(InputDemo, AKeyTheKeybindsFileGivesMovesTheSpriteOnTheNextStart) {
  Player player(kInputDriver);
  copy_demo_rom(player);
  write_file(player.path("config.ini"), "[Graphics]\nRenderer = software\n");
  RunOptions o;
  o.env = {{"SDL_VIDEODRIVER", "dummy"}, {"CORVELQUIN_RUN_FRAMES", "100"}, {"FW_INPUT_SCENARIO", "held"},
           {"FW_HELD_KEY", "Q"}};
  o.cwd = player.dir().parent_path();
  o.program = (player.dir().filename() / "fablewick").string();
  o.args = {(player.dir().filename() / "demo.sfc").string()};
  RunResult r = player.run(o);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::map<unsigned, Position> at = positions(r.out);
  ASSERT_EQ(at.size(), 100u) << r.out;
  EXPECT_EQ(at[85].x, at[45].x) << "Q is no controller key by default";

  const fs::path keybinds = player.path("keybinds.ini");
  std::string text = read_file(keybinds);
  const size_t right = text.find("right   = Right\n");  // player 1's, the first one
  ASSERT_NE(right, std::string::npos) << text;
  text.replace(right, 15, "right   = Q");
  write_file(keybinds, text);

  const fs::path elsewhere = player.path("elsewhere");
  fs::create_directory(elsewhere);
  fs::create_symlink(player.exe(), elsewhere / "game");
  o.cwd = elsewhere;
  o.program = "./game";
  o.args = {player.path("demo.sfc").string()};
  r = player.run(o);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "[Keybinds] Loaded " + keybinds.string() + "\n")) << r.out;
  at = positions(r.out);
  ASSERT_EQ(at.size(), 100u) << r.out;
  EXPECT_EQ(at[85].x - at[45].x, 40u) << "one pixel a frame while Q is held";
  EXPECT_EQ(at[99].x, at[92].x) << "and no more once it is let go";
}

// In a real window (see WindowRun for why no leak check).
class InputGui : public WindowRun {
 protected:
  // Thirty frames of the demo in a 512 x 448 window, the picture at twice
  // its size, with the Screenshot hotkey on K and the driver's `scenario`.
  static RunResult run_at_twice_the_size(const Player& player, const char* scenario) {
    copy_demo_rom(player);
    write_file(player.path("config.ini"),
               "[Graphics]\nWindowSize = 512x448\nDisplayAspect = 8:7\nNewRenderer = true\n"
               "[KeyMap]\nScreenshot = K\n");
    RunOptions o;
    o.args = {"demo.sfc"};
    o.env = {{"CORVELQUIN_RUN_FRAMES", "30"}, {"FW_INPUT_SCENARIO", scenario}, no_leak_check()};
    return player.run(o);
  }
};

TEST_F(InputGui, HotkeysTakeAScreenshotOfTheFrameStepTheVolumeAndGoFullscreen) {
  Player player(kInputDriver);
  const RunResult r = run_at_twice_the_size(player, "keys");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_TRUE(contains(r.err, "renderer initialized: opengl")) << r.err;

  // The screenshot of frame 20: the frame at twice its size, pixel for pixel.
  std::vector<fs::path> shots;
  for (const auto& e : fs::directory_iterator(player.path("screenshots"))) shots.push_back(e.path());
  ASSERT_EQ(shots.size(), 1u);
  EXPECT_TRUE(contains(r.out, "Screenshot saved: screenshots/screenshot_")) << r.out;
  int w = 0, h = 0, channels = 0;
  stbi_uc* shot = stbi_load(shots[0].c_str(), &w, &h, &channels, 3);
  ASSERT_NE(shot, nullptr) << stbi_failure_reason();
  const std::string raw = read_file(player.path("frame.raw"));
  ASSERT_GE(raw.size(), 8u);
  uint32_t size[2];
  std::memcpy(size, raw.data(), sizeof size);
  ASSERT_EQ(size[0], 256u);
  ASSERT_EQ(size[1], 224u);
  ASSERT_EQ(raw.size(), 8 + size_t(256) * 224 * 4);
  ASSERT_EQ(w, 512);
  ASSERT_EQ(h, 448);
  int wrong = 0, coloured = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t p;
      std::memcpy(&p, raw.data() + 8 + (size_t(y / 2) * 256 + x / 2) * 4, 4);
      const stbi_uc* s = shot + (size_t(y) * w + x) * 3;
      const uint32_t got = uint32_t(s[0]) << 16 | uint32_t(s[1]) << 8 | s[2];
      if (got != (p & 0xFFFFFF) && wrong++ < 5)
        ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << got << " for " << (p & 0xFFFFFF);
      if (got) ++coloured;
    }
  stbi_image_free(shot);
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(coloured, w * h / 2) << "the demo's picture is on screen";

  // Alt+Return: fullscreen with the cursor hidden, kept in config.ini with
  // the volume that Keypad - lowered.
  EXPECT_TRUE(contains(r.out, "fullscreen=1 cursor=0\n")) << r.out;
  const std::string config = read_file(player.path("config.ini"));
  EXPECT_TRUE(contains(config, "Volume = 95")) << config;
  EXPECT_TRUE(contains(config, "Fullscreen = 1")) << config;
}

// The note a hotkey shows over a 256 x 224 picture, as the OSD draws it:
// kPictureShows where the picture is left as it is.
constexpr uint32_t kPictureShows = 0x12345678;
std::vector<uint32_t> note_over_picture(const char* text) {
  osd_reset();
  osd_toast(text, 0);
  std::vector<uint32_t> frame(size_t(256) * 224, kPictureShows);
  host_draw_osd(frame.data(), 256 * 4, 256, 224, 2);
  osd_reset();
  return frame;
}

// Alt+W and R say on the picture what they did (or why they did nothing), as
// the slot keys and I do, besides their lines on standard output: the
// window's screenshot taken right after each press shows the note in the
// box at the top left, each of its pixels as the OSD draws it at twice the
// size. The notes' clock runs on frames here (see the driver).
TEST_F(InputGui, AltWAndRShowTheirNotesOnThePicture) {
  Player player(kInputDriver);
  const RunResult r = run_at_twice_the_size(player, "notes");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_TRUE(contains(r.err, "renderer initialized: opengl")) << r.err;

  // The lines on standard output, in the order of the presses.
  const std::string said = "Screenshot saved: ";
  const size_t widescreen =
      r.out.find("Widescreen is a per-title presentation setting; this build has no switch for it.\n");
  const size_t first_shot = r.out.find(said);
  const size_t renderer = r.out.find("PPU renderer: reference\n");
  const size_t second_shot = r.out.find(said, first_shot + 1);
  ASSERT_NE(second_shot, std::string::npos) << r.out;
  EXPECT_LT(widescreen, first_shot) << r.out;
  EXPECT_LT(first_shot, renderer) << r.out;
  EXPECT_LT(renderer, second_shot) << r.out;

  const struct {
    size_t at;  // the screenshot's line
    const char* note;
  } shots[] = {{first_shot, "Widescreen: no switch here"}, {second_shot, "PPU renderer: reference"}};
  for (const auto& shot : shots) {
    SCOPED_TRACE(shot.note);
    const size_t from = shot.at + said.size();
    const std::string name = r.out.substr(from, r.out.find('\n', from) - from);
    int w = 0, h = 0, channels = 0;
    stbi_uc* px = stbi_load(player.path(name).c_str(), &w, &h, &channels, 3);
    ASSERT_NE(px, nullptr) << name << ": " << stbi_failure_reason();
    ASSERT_EQ(w, 512);
    ASSERT_EQ(h, 448);
    const std::vector<uint32_t> want = note_over_picture(shot.note);
    int covered = 0, wrong = 0;
    for (int y = 0; y < 224; ++y)
      for (int x = 0; x < 256; ++x) {
        const uint32_t expected = want[size_t(y) * 256 + x];
        if (expected == kPictureShows) continue;
        ++covered;
        for (int dy = 0; dy < 2; ++dy)
          for (int dx = 0; dx < 2; ++dx) {
            const stbi_uc* s = px + (size_t(2 * y + dy) * size_t(w) + size_t(2 * x + dx)) * 3;
            const uint32_t got = uint32_t(s[0]) << 16 | uint32_t(s[1]) << 8 | s[2];
            if (got != (expected & 0xFFFFFF) && wrong++ < 5)
              ADD_FAILURE() << "pixel " << 2 * x + dx << "," << 2 * y + dy << ": " << std::hex << got << " for "
                            << (expected & 0xFFFFFF);
          }
      }
    stbi_image_free(px);
    EXPECT_GT(covered, 8 * 8 * int(std::strlen(shot.note))) << "the note's box";
    EXPECT_EQ(wrong, 0);
  }
}



// The README's road on a machine without a gamepad: a fresh start, the
// launcher, PLAY. Player 1 plays on the keyboard (the Right arrow moves the
// sprite), and a gamepad plugged in while the game runs plays for player 1
// as well, as it does when the game starts without the launcher.
TEST_F(InputGui, AfterPlayTheArrowKeysMoveAndAPadPluggedInPlaysToo) {
  Player player(kInputDriver);
  copy_demo_rom(player);
  write_file(player.path("config.ini"), "[Graphics]\nRenderer = software\n");
  RunOptions o;
  o.args = {"--launcher", "demo.sfc"};
  o.env = {{"CORVELQUIN_RUN_FRAMES", "160"},
           {"FW_INPUT_SCENARIO", "held_then_pad"},
           {"FW_HELD_KEY", "Right"},
           {"ZEP_SCRIPT", "size:1024x768;wait:5;click:895,698;wait:30;quit"},
           {"ZEP_FORCE_USABLE_BOUNDS", "1280x1024"},
           no_leak_check()};
  const RunResult r = player.run(o);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "launcher: action=0 rom=")) << r.err;
  const std::string ini = read_file(player.path("config.ini"));
  EXPECT_TRUE(contains(ini, "SourceP1 = 1\n")) << ini;
  std::map<unsigned, Position> at = positions(r.out);
  ASSERT_EQ(at.size(), 160u) << r.out;
  EXPECT_EQ(at[40].x, 120u);
  EXPECT_EQ(at[85].x - at[45].x, 40u) << "one pixel a frame while Right is held";
  EXPECT_TRUE(contains(r.out, "Found controller 'Driver Pad' assigning to player 1\n")) << r.out;
  EXPECT_EQ(at[155].y - at[115].y, 40u) << "the pad plugged in moves player 1 too";
}

// The launcher as the player meets it with a gamepad already plugged in and
// chosen for player 1 (SourceP1 = 2); on the controller page a click on Right and the pad's Y
// button bind Y to Right in config.ini, and PLAY starts the game in which
// holding Y moves the sprite right. The clicks are in the launcher's
// 1024 x 768 window: Right's cell, then PLAY.
constexpr const char kBindRight[] = "size:1024x768;view:controller;wait:5;click:197,480;wait:2;";
constexpr const char kPlay[] = "click:895,698;wait:30;quit";

TEST_F(InputGui, APadButtonBoundInTheLauncherMovesTheSpriteInTheGame) {
  Player player(kInputDriver);
  copy_demo_rom(player);
  write_file(player.path("config.ini"), "[Graphics]\nRenderer = software\n[Controller]\nSourceP1 = 2\n");
  RunOptions o;
  o.args = {"--launcher", "demo.sfc"};
  o.env = {{"CORVELQUIN_RUN_FRAMES", "100"},
           {"FW_INPUT_SCENARIO", "launcher"},
           {"ZEP_SCRIPT", std::string(kBindRight) + "key:f9;wait:3;key:f10;wait:3;" + kPlay},
           {"ZEP_FORCE_USABLE_BOUNDS", "1280x1024"},
           no_leak_check()};
  const RunResult r = player.run(o);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "launcher: action=0 rom=")) << r.err;
  const std::string ini = read_file(player.path("config.ini"));
  EXPECT_TRUE(contains(ini, "Controls = DpadUp, DpadDown, DpadLeft, Y, Back, Start, B, A, , X, Lb, Rb\n")) << ini;
  std::map<unsigned, Position> at = positions(r.out);
  ASSERT_EQ(at.size(), 100u) << r.out;
  EXPECT_EQ(at[40].x, 120u);
  EXPECT_EQ(at[95].x - at[45].x, 50u) << "one pixel a frame while Y is held";
}

// Player 1 on the keyboard: Right remapped to Q on the controller page is
// the key the game reads, and the Right arrow no longer moves the sprite
// (config.ini's [KeyMap] Controls row, which would bind the default keys as
// well, is set to None as docs/keys-and-pads.md says).
TEST_F(InputGui, AKeyRemappedInTheLauncherReplacesTheOldOneInTheGame) {
  Player player(kInputDriver);
  copy_demo_rom(player);
  write_file(player.path("config.ini"),
             "[Graphics]\nRenderer = software\n[Controller]\nSourceP1 = 1\n[KeyMap]\nControls = None\n");
  RunOptions o;
  o.args = {"--launcher", "demo.sfc"};
  o.env = {{"CORVELQUIN_RUN_FRAMES", "100"},
           {"FW_INPUT_SCENARIO", "held"},
           {"FW_HELD_KEY", "Right"},
           {"ZEP_SCRIPT", std::string(kBindRight) + "key:q;wait:3;" + kPlay},
           {"ZEP_FORCE_USABLE_BOUNDS", "1280x1024"},
           no_leak_check()};
  RunResult r = player.run(o);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "launcher: action=0 rom=")) << r.err;
  std::map<unsigned, Position> at = positions(r.out);
  ASSERT_EQ(at.size(), 100u) << r.out;
  EXPECT_EQ(at[85].x, at[45].x) << "the Right arrow is no controller key any more";

  o.args = {"demo.sfc"};
  o.env = {{"CORVELQUIN_RUN_FRAMES", "100"}, {"FW_INPUT_SCENARIO", "held"}, {"FW_HELD_KEY", "Q"}, no_leak_check()};
  r = player.run(o);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  at = positions(r.out);
  ASSERT_EQ(at.size(), 100u) << r.out;
  EXPECT_EQ(at[85].x - at[45].x, 40u) << "one pixel a frame while Q is held";
}

}  // namespace

}  // namespace input_driver_test

// In a unity build the next test file follows in this unit.
#undef STB_IMAGE_IMPLEMENTATION
