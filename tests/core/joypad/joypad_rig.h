// Shared by the controller-port tests: a console with the multitaps plugged
// as a test asks. The ports are one process-wide record, so every test starts
// from a reset and leaves both multitaps unplugged.
#pragma once
#include <gtest/gtest.h>

#include <memory>

#include "core/joypad/joypad.h"
#include "tests/support/test_console.h"

class JoypadTest : public ::testing::Test {
 protected:
  std::unique_ptr<TestConsole> tc = make_test_console();
  Snes& s() { return tc->snes; }

  // Plugs or unplugs each port's multitap, then resets the ports.
  void plug(bool port1, bool port2) {
    joypad_set_multitap(0, port1);
    joypad_set_multitap(1, port2);
    joypad_reset();
  }
  void TearDown() override { plug(false, false); }
};
