// Whether the environment names a display: an X or Wayland display, or a
// video driver the player chose. Empty variables name nothing.
#include "platform/display.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace display_test {

namespace {

constexpr const char* kNames[] = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};

// The three variables as they were before the test, put back after it.
class DisplayNamed : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 3; ++i)
      if (const char* v = std::getenv(kNames[i])) saved_[i] = v;
  }
  void TearDown() override {
    for (int i = 0; i < 3; ++i) {
      if (saved_[i]) setenv(kNames[i], saved_[i]->c_str(), 1);
      else unsetenv(kNames[i]);
    }
  }
  std::optional<std::string> saved_[3];
};

TEST_F(DisplayNamed, AnyOfTheThreeNamesADisplayAndNoneOrEmptyOnesDoNot) {
  const struct {
    const char* values[3];  // DISPLAY, WAYLAND_DISPLAY, SDL_VIDEODRIVER; null: unset
    bool named;
  } cases[] = {
      {{nullptr, nullptr, nullptr}, false},
      {{"", "", ""}, false},
      {{":0", nullptr, nullptr}, true},
      {{nullptr, "wayland-0", nullptr}, true},
      {{nullptr, nullptr, "offscreen"}, true},
      {{"", "", "kmsdrm"}, true},
  };
  for (const auto& c : cases) {
    for (int i = 0; i < 3; ++i) {
      if (c.values[i]) setenv(kNames[i], c.values[i], 1);
      else unsetenv(kNames[i]);
    }
    SCOPED_TRACE(std::string(c.values[0] ? c.values[0] : "-") + " / " + (c.values[1] ? c.values[1] : "-") + " / " +
                 (c.values[2] ? c.values[2] : "-"));
    EXPECT_EQ(platform_display_named(), c.named);
  }
}

}  // namespace

}  // namespace display_test
