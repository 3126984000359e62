// Gamepads that come and go: SDL's virtual joysticks (which need no display)
// attached, pressed, removed and attached again, their events pumped through
// the input code as the main loop pumps them; and the main loop itself
// feeding a console's pad word from a virtual pad during a run.
#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "host/app/main_loop.h"
#include "host/config/config.h"
#include "host/input/input.h"
#include "host/video/output.h"
#include "runtime/frame_driver.h"
#include "tests/host/config/config_fixture.h"
#include "tests/support/runtime/runtime_console.h"

namespace input_pad_test {

namespace {

enum : int { kSouth = 0, kEast = 1, kDpadLeft = 13, kDpadRight = 14 };

// A virtual device and the test's own handle that moves its buttons and axes.
struct VirtualPad {
  int32_t id = -1;  // instance id
  SDL_Joystick* handle = nullptr;

  void press(int button, bool down = true) { SDL_JoystickSetVirtualButton(handle, button, down ? 1 : 0); }
  void axis(int axis, int value) { SDL_JoystickSetVirtualAxis(handle, axis, int16_t(value)); }
};

int device_index(int32_t id) {
  for (int i = 0; i < SDL_NumJoysticks(); ++i)
    if (SDL_JoystickGetDeviceInstanceID(i) == id) return i;
  return -1;
}

// Attaches a virtual gamepad (6 axes, 15 buttons, mapped like SDL's
// game-controller buttons) or an unmapped joystick. The virtual triggers
// rest at the bottom of their travel, as a real pad's do.
VirtualPad attach(const char* name, bool gamepad = true, int player_index = -1) {
  SDL_VirtualJoystickDesc d{};
  d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  d.type = gamepad ? SDL_JOYSTICK_TYPE_GAMECONTROLLER : SDL_JOYSTICK_TYPE_UNKNOWN;
  d.naxes = gamepad ? 6 : 2;
  d.nbuttons = gamepad ? 15 : 4;
  d.name = name;
  const int index = SDL_JoystickAttachVirtualEx(&d);
  EXPECT_GE(index, 0) << SDL_GetError();
  VirtualPad pad;
  pad.handle = SDL_JoystickOpen(index);
  EXPECT_NE(pad.handle, nullptr) << SDL_GetError();
  pad.id = SDL_JoystickInstanceID(pad.handle);
  if (player_index >= 0) SDL_JoystickSetPlayerIndex(pad.handle, player_index);
  if (gamepad) {
    pad.axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
    pad.axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
  }
  return pad;
}

void detach(VirtualPad* pad) {
  if (!pad->handle) return;
  const int index = device_index(pad->id);
  SDL_JoystickClose(pad->handle);
  pad->handle = nullptr;
  if (index >= 0) SDL_JoystickDetachVirtual(index);
}

class InputPads : public ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    load("");
    host_input_reset();
    g_host_flags = HostFlags{};
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  }
  void TearDown() override {
    for (VirtualPad* p : pads_) detach(p);
    pump();
    host_input_reset();
    g_host_flags = HostFlags{};
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    ConfigTest::TearDown();
  }

  VirtualPad* add(const char* name, bool gamepad = true, int player_index = -1) {
    storage_.push_back(attach(name, gamepad, player_index));
    pads_.clear();
    for (VirtualPad& p : storage_) pads_.push_back(&p);
    return &storage_.back();
  }

  // Pumps SDL's queue through the input code as the main loop does; returns
  // what it printed on standard output.
  std::string pump() {
    testing::internal::CaptureStdout();
    SDL_PumpEvents();
    SDL_Event e;
    while (SDL_PollEvent(&e)) host_handle_pad_event(&e);
    return testing::internal::GetCapturedStdout();
  }

  static int player_of(const VirtualPad* pad) {
    const PadSlot* s = host_pad_slot_by_device(pad->id);
    return s ? s->player : -1;
  }

  std::deque<VirtualPad> storage_;
  std::vector<VirtualPad*> pads_;
};

TEST_F(InputPads, APadAddedPressedRemovedAndAddedAgainDrivesPlayerOne) {
  VirtualPad* a = add("Pad A");
  EXPECT_EQ(pump(), "Found controller 'Pad A' assigning to player 1\n");
  EXPECT_EQ(player_of(a), 0);
  EXPECT_TRUE(g_pad_words.joystick[0]);

  a->press(kDpadRight);
  pump();
  EXPECT_EQ(g_pad_words.gamepad, 0x080u);

  detach(a);  // unplugged with Right held
  pump();
  EXPECT_EQ(g_pad_words.gamepad, 0u);
  EXPECT_FALSE(g_pad_words.joystick[0]);
  EXPECT_EQ(host_pad_slot(0)->joystick_id, -1);

  VirtualPad* again = add("Pad A");
  EXPECT_EQ(pump(), "Found controller 'Pad A' assigning to player 1\n");
  EXPECT_NE(again->id, a->id);  // a new instance id for the same pad
  again->press(kDpadLeft);
  again->axis(SDL_CONTROLLER_AXIS_LEFTY, 30000);  // the stick down
  pump();
  EXPECT_EQ(g_pad_words.gamepad, 0x040u);
  EXPECT_EQ(g_pad_words.stick[0], 0x20);
  detach(again);
  pump();
  EXPECT_EQ(g_pad_words.stick[0], 0) << "a removed pad leaves no stick direction behind";
}

TEST_F(InputPads, SeveralPadsTakeTheFreePlayersInTurn) {
  VirtualPad* a = add("Pad A");
  VirtualPad* b = add("Pad B");
  pump();
  EXPECT_EQ(player_of(a), 0);
  EXPECT_EQ(player_of(b), 1);
  b->press(kEast);
  a->press(kSouth);
  pump();
  EXPECT_EQ(g_pad_words.gamepad, 0x100001u);  // player 2's A, player 1's B

  VirtualPad* c = add("Pad C");  // both players taken: C stays open, unassigned
  EXPECT_EQ(pump(), "Found controller 'Pad C' assigning to player 0\n");
  c->press(kSouth);
  pump();
  EXPECT_EQ(g_pad_words.gamepad, 0x100001u);

  detach(a);
  pump();
  EXPECT_EQ(g_pad_words.gamepad, 0x100000u);
  VirtualPad* d = add("Pad D");
  pump();
  EXPECT_EQ(player_of(d), 0) << "the freed player takes the next pad";
  EXPECT_EQ(player_of(b), 1);
}

TEST_F(InputPads, APadsOwnPlayerIndexIsTriedFirst) {
  VirtualPad* a = add("Pad A", true, 1);
  EXPECT_EQ(pump(), "Found controller 'Pad A' assigning to player 2\n");
  EXPECT_EQ(player_of(a), 1);
}

TEST_F(InputPads, APlayerKeepsItsRememberedPadWhileThatIsAttached) {
  VirtualPad* a = add("Pad A", true, 0);
  VirtualPad* b = add("Pad B", true, 1);
  host_remember_joystick(0, b->id);  // the launcher gave player 1 pad B
  EXPECT_TRUE(host_joystick_still_attached(0, a->id));
  EXPECT_FALSE(host_joystick_still_attached(0, b->id));
  EXPECT_FALSE(host_joystick_still_attached(1, a->id));
  pump();
  EXPECT_EQ(player_of(a), 1);
  EXPECT_EQ(player_of(b), 0);
}

TEST_F(InputPads, DisabledPlayersTakeNoPad) {
  g_config.EnableGamepad[0] = 0;
  VirtualPad* a = add("Pad A");
  VirtualPad* b = add("Pad B");
  pump();
  EXPECT_EQ(player_of(a), 1);
  EXPECT_EQ(player_of(b), -1);
}

TEST_F(InputPads, AnUnmappedJoystickPlaysThroughThePadMapAsIs) {
  VirtualPad* r = add("Stick R", false);
  EXPECT_EQ(pump(), "Found unmapped raw joystick 'Stick R' assigning to player 1\n");
  const PadSlot* s = host_pad_slot_by_device(r->id);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->raw, 1);
  r->press(kEast);
  r->axis(0, -30000);
  pump();
  EXPECT_EQ(g_pad_words.gamepad, 0x100u);
  EXPECT_EQ(g_pad_words.stick[0], 0x40);
  detach(r);
  pump();
  EXPECT_EQ(g_pad_words.gamepad, 0u);
  EXPECT_EQ(host_pad_slot_by_device(r->id), nullptr);
}

TEST_F(InputPads, WhileTheSelfTestPadExistsOnlyItPlays) {
  VirtualPad* a = add("Pad A");
  VirtualPad* self = add("corvelquin self-test pad", true, 3);
  host_set_selftest_pad(self->id);
  EXPECT_EQ(pump(), "Found controller 'corvelquin self-test pad' assigning to player 1\n");
  EXPECT_EQ(player_of(a), -1);
  EXPECT_EQ(player_of(self), 0);
}

// A folder without event devices, or with only readable ones, needs no
// permission hint; an event device this user may not read does.
TEST(InputDevices, OnlyAnUnreadableEventDeviceCallsForTheHint) {
  char tmpl[] = "/tmp/fw_input_devices.XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  EXPECT_FALSE(host_input_devices_unreadable((dir + "/missing").c_str()));
  EXPECT_FALSE(host_input_devices_unreadable(dir.c_str()));
  const std::string event = dir + "/event3";
  std::fclose(std::fopen(event.c_str(), "w"));
  std::fclose(std::fopen((dir + "/mouse0").c_str(), "w"));
  EXPECT_FALSE(host_input_devices_unreadable(dir.c_str()));
  chmod(event.c_str(), 0);
  chmod((dir + "/mouse0").c_str(), 0);
  if (geteuid() != 0) {  // root reads anything
    EXPECT_TRUE(host_input_devices_unreadable(dir.c_str()));
  }
  std::remove(event.c_str());
  std::remove((dir + "/mouse0").c_str());
  rmdir(dir.c_str());
}

TEST_F(InputPads, StartUpListsTheDevicesAndTheirQueuedArrivalsChangeNothing) {
  testing::internal::CaptureStdout();
  host_init_gamepads();
  // The permission hint only where an input device is there that may not be read.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            std::string("[Gamepad] SDL reports 0 joystick(s). enable_gamepad=[1,1,0,0,0]\n") +
                (host_input_devices_unreadable("/dev/input")
                     ? "[Gamepad] No joysticks detected. Plug a controller in at any time; if it is not found, "
                       "check that your user may read its /dev/input/event* device.\n"
                     : "[Gamepad] No gamepad connected; plug one in at any time.\n"));
  VirtualPad* a = add("Pad A");
  VirtualPad* r = add("Stick R", false);
  testing::internal::CaptureStdout();
  host_init_gamepads();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[Gamepad] SDL reports 2 joystick(s). enable_gamepad=[1,1,0,0,0]\n"
            "[Gamepad]   #0 name=Pad A is_game_controller=1\n"
            "Found controller 'Pad A' assigning to player 1\n"
            "[Gamepad]   #1 name=Stick R is_game_controller=0\n"
            "Found unmapped raw joystick 'Stick R' assigning to player 2\n");
  EXPECT_EQ(pump(), "") << "devices already in a slot are not assigned twice";
  EXPECT_EQ(player_of(a), 0);
  EXPECT_EQ(player_of(r), 1);
}

TEST_F(InputPads, ReassignmentStartsOverWithTheNewSettings) {
  VirtualPad* a = add("Pad A");
  VirtualPad* r = add("Stick R", false);
  pump();
  a->press(kSouth);
  pump();
  ASSERT_EQ(g_pad_words.gamepad, 0x001u);
  g_config.EnableGamepad[0] = 0;
  testing::internal::CaptureStdout();
  host_reassign_gamepads();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Found controller 'Pad A' assigning to player 2\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("Stick R' assigning"), std::string::npos) << "no player left for the stick: " << out;
  EXPECT_EQ(player_of(a), 1);
  EXPECT_EQ(player_of(r), -1);
  EXPECT_EQ(g_pad_words.gamepad, 0u) << "the words start over";
}

TEST_F(InputPads, TriggerAxesPressTheirButtons) {
  config_reset_state();
  load("[GamepadMap]\nTurbo = R2\n");
  VirtualPad* a = add("Pad A");
  pump();
  a->axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
  pump();
  EXPECT_TRUE(g_host_flags.turbo);
  a->axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
  pump();
  EXPECT_FALSE(g_host_flags.turbo);
}

// ---- The main loop during a run ---------------------------------------------------

// The console's port-1 pad word in each frame, and a script of device
// changes the frames make as they run.
struct LoopRun {
  std::vector<uint16_t> pad;  // per frame
  std::vector<uint32_t> input;  // the whole input word per frame
  std::function<void(int frame)> script;
  double t = 10.0;  // the fake clock, seconds
};
LoopRun* g_run;

void loop_frame(void) {
  g_run->pad.push_back(g_snes->pad_word[0]);
  if (g_run->script) g_run->script(int(g_run->pad.size()));
  g_run->t += 0.001;
}
bool loop_input(int* input) {
  g_run->input.push_back(uint32_t(*input));
  return true;
}
double loop_now(void) { return g_run->t; }
void loop_sleep(uint32_t ms) { g_run->t += ms / 1000.0 + 0.0001; }

TEST_F(InputPads, DuringARunAPadDrivesTheConsolesPadWord) {
  auto console = make_runtime_test_console();
  GameInfo info{};
  info.name = "pad-loop";
  info.frame_entry = loop_frame;
  info.input_filter = loop_input;
  recomp_install_game_info(&info);
  host_output_reset();
  LoopRun run;
  g_run = &run;
  const LoopClock clock{loop_now, loop_sleep};
  main_loop_set_clock(&clock);

  VirtualPad* pad = nullptr;
  std::string out;
  run.script = [&](int frame) {
    switch (frame) {
      case 3: pad = add("Pad A"); break;          // plugged in
      case 5: pad->press(kDpadRight); break;     // Right held
      case 10: detach(pad); break;               // unplugged, Right still held
      case 13: pad = add("Pad A"); break;        // plugged in again
      case 15: pad->press(kDpadLeft); break;
      default: break;
    }
  };
  setenv("CORVELQUIN_RUN_FRAMES", "20", 1);
  testing::internal::CaptureStdout();
  LoopState loop;
  main_loop_prepare(&loop);
  EXPECT_STREQ(main_loop_run(&loop), kStopRunFrames);
  out = testing::internal::GetCapturedStdout();
  testing::internal::CaptureStderr();
  main_loop_finish(&loop);
  testing::internal::GetCapturedStderr();
  unsetenv("CORVELQUIN_RUN_FRAMES");
  main_loop_set_clock(nullptr);
  recomp_install_game_info(nullptr);
  g_run = nullptr;

  ASSERT_EQ(run.pad.size(), 20u);
  // A frame's changes reach the next frame's pad word.
  for (int frame = 1; frame <= 20; ++frame) {
    const uint16_t want = frame >= 6 && frame <= 10 ? 0x80 : frame >= 16 ? 0x40 : 0;
    EXPECT_EQ(run.pad[frame - 1], want) << "frame " << frame;
    EXPECT_EQ(run.input[frame - 1] & 0xFFFFFFu, want) << "frame " << frame;
  }
  EXPECT_EQ(out,
            "Found controller 'Pad A' assigning to player 1\n"
            "Found controller 'Pad A' assigning to player 1\n");
}

}  // namespace

}  // namespace input_pad_test
