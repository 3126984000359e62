// The launcher's pad list over SDL's virtual joysticks: pads appear and
// disappear with hot-plug, their buttons and axes read through their slots,
// and the list keeps to its capacity and its eight slots.
#include "launcher/window/launcher_pads.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>

namespace launcher_pads_test {

namespace {

class LauncherPads : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError(); }
  void TearDown() override {
    hux_pads_close_all();
    for (int i = SDL_NumJoysticks() - 1; i >= 0; --i)
      if (SDL_JoystickIsVirtual(i)) SDL_JoystickDetachVirtual(i);
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  }
  // A virtual pad with every button and axis; returns its device index.
  int attach() {
    const int device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                                 SDL_CONTROLLER_BUTTON_MAX, 0);
    EXPECT_GE(device, 0) << SDL_GetError();
    return device;
  }
  int refresh(int capacity = 8) {
    ::testing::internal::CaptureStderr();
    const int n = hux_pads_refresh(pads_, capacity, 0);
    log_ = ::testing::internal::GetCapturedStderr();
    return n;
  }
  // The joystick of an open pad, to drive its virtual inputs.
  SDL_Joystick* joystick(uint32_t id) {
    SDL_GameController* pad = hux_pads_slot_by_id(id);
    return pad ? SDL_GameControllerGetJoystick(pad) : nullptr;
  }
  LauncherPad pads_[9]{};
  std::string log_;
};

TEST_F(LauncherPads, AppearAndDisappearWithHotPlug) {
  EXPECT_EQ(refresh(), 0);
  const int device = attach();
  ASSERT_EQ(refresh(), 1);
  const uint32_t id = pads_[0].instance_id;
  EXPECT_NE(hux_pads_slot_by_id(id), nullptr);
  EXPECT_NE(log_.find("[launcher] gamepad opened: id=" + std::to_string(id)), std::string::npos) << log_;
  EXPECT_GT(std::string(pads_[0].name).size(), 0u);
  EXPECT_EQ(std::string(pads_[0].guid).size(), 32u);
  EXPECT_EQ(pads_[0].gyro, 0);

  ASSERT_EQ(refresh(), 1);  // still there: not opened again
  EXPECT_EQ(log_, "");

  SDL_JoystickDetachVirtual(device);
  EXPECT_EQ(refresh(), 0);
  EXPECT_EQ(hux_pads_slot_by_id(id), nullptr);

  attach();  // plugged back: a new pad, opened and logged again
  ASSERT_EQ(refresh(), 1);
  EXPECT_NE(pads_[0].instance_id, id);
  EXPECT_NE(log_.find("gamepad opened"), std::string::npos);
}

TEST_F(LauncherPads, ButtonsAndAxesThroughTheSlot) {
  attach();
  ASSERT_EQ(refresh(), 1);
  const uint32_t id = pads_[0].instance_id;
  SDL_Joystick* js = joystick(id);
  ASSERT_NE(js, nullptr);
  EXPECT_TRUE(hux_pads_idle(id));
  EXPECT_EQ(hux_pads_buttons(id), 0u);

  // Virtual inputs in the pad's own terms: a trigger's joystick axis runs
  // -32768..32767 for the controller's 0..32767 (close to, not exactly,
  // twice the value: triggers stay clear of the 7,999 boundary).
  auto set_axis = [&](int axis, int value) {
    const bool trigger = axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT || axis == SDL_CONTROLLER_AXIS_TRIGGERRIGHT;
    SDL_JoystickSetVirtualAxis(js, axis, Sint16(trigger ? value * 2 - 32768 : value));
  };
  struct Case {
    int button;  // -1 none
    int axis, value;
    bool idle;
    uint32_t bits;
  } cases[] = {
      {SDL_CONTROLLER_BUTTON_A, 0, 0, false, 1u << SDL_CONTROLLER_BUTTON_A},
      {SDL_CONTROLLER_BUTTON_MISC1, 0, 0, false, 1u << SDL_CONTROLLER_BUTTON_MISC1},
      {SDL_CONTROLLER_BUTTON_PADDLE4, 0, 0, false, 1u << SDL_CONTROLLER_BUTTON_PADDLE4},
      {-1, SDL_CONTROLLER_AXIS_LEFTX, 7999, true, 0},
      {-1, SDL_CONTROLLER_AXIS_LEFTY, -7999, true, 0},
      {-1, SDL_CONTROLLER_AXIS_RIGHTX, 8000, false, 0},
      {-1, SDL_CONTROLLER_AXIS_RIGHTY, -8000, false, 0},
      {-1, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 7000, true, 0},
      {-1, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 9000, false, 0},
  };
  for (const Case& c : cases) {
    for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b) SDL_JoystickSetVirtualButton(js, b, 0);
    for (int a = 0; a < SDL_CONTROLLER_AXIS_MAX; ++a) set_axis(a, 0);
    if (c.button >= 0) SDL_JoystickSetVirtualButton(js, c.button, 1);
    else set_axis(c.axis, c.value);
    SDL_GameControllerUpdate();
    EXPECT_EQ(hux_pads_idle(id), c.idle) << c.button << "/" << c.axis << "=" << c.value;
    EXPECT_EQ(hux_pads_buttons(id), c.bits) << c.button;
  }
  // A pad without a slot reads as idle with nothing held.
  EXPECT_TRUE(hux_pads_idle(id + 1000));
  EXPECT_EQ(hux_pads_buttons(id + 1000), 0u);
}

TEST_F(LauncherPads, CapacityAndSlotsLimitTheList) {
  for (int i = 0; i < 9; ++i) attach();
  EXPECT_EQ(hux_pads_refresh(nullptr, 8, 0), 0);
  EXPECT_EQ(hux_pads_refresh(pads_, 0, 0), 0);
  ASSERT_EQ(refresh(9), 8);  // eight records at most
  for (int i = 0; i < 8; ++i) EXPECT_NE(hux_pads_slot_by_id(pads_[i].instance_id), nullptr) << i;

  // A smaller list closes the pads it no longer names.
  ASSERT_EQ(refresh(2), 2);
  int open = 0;
  for (int d = 0; d < SDL_NumJoysticks(); ++d)
    open += hux_pads_slot_by_id(uint32_t(SDL_JoystickGetDeviceInstanceID(d))) != nullptr;
  EXPECT_EQ(open, 2);

  hux_pads_close_all();
  EXPECT_EQ(hux_pads_slot_by_id(pads_[0].instance_id), nullptr);
}

TEST_F(LauncherPads, GyroWantedOnPadsWithoutASensor) {
  attach();  // virtual pads have no sensors
  ASSERT_EQ(hux_pads_refresh(pads_, 8, 1), 1);
  EXPECT_EQ(pads_[0].gyro, 0);
  EXPECT_EQ(pads_[0].gyro_z, 0.0f);
  ASSERT_EQ(hux_pads_refresh(pads_, 8, 0), 1);
}

}  // namespace

}  // namespace launcher_pads_test
