// The N64 input.cfg: lines that count and lines that do not, the labels of
// bindings, and a round trip that keeps a cleared default cleared.
#include "launcher/consoles/inputcfg_n64.h"

#include <SDL_scancode.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/scratch_folder.h"

namespace inputcfg_n64_test {

namespace {

namespace fs = std::filesystem;

// get reads one binding (device 0 keyboard, 1 pad; then input, then bind slot) back from the
// parsed file.
class N64Input : public ScratchFolderTest {
 protected:
  N64Binding get(int device, int input, int bind) {
    N64Binding b;
    hux_inputcfg_n64_get(file_.c_str(), device, input, bind, &b.kind, &b.value);
    return b;
  }
  std::string file_ = "input.cfg";
};

// Input indices used by the tests below.
constexpr int kA = 0, kZ = 2, kStart = 3, kCUp = 10;

// A missing file reloads to the defaults without creating the file.
TEST_F(N64Input, ReadsOnlyWellFormedLines) {
  fs::remove(file_);
  hux_inputcfg_n64_reload(file_.c_str());
  EXPECT_FALSE(fs::exists(file_)) << "a fresh start writes nothing until a change";
  EXPECT_EQ(get(0, kZ, 1).value, SDL_SCANCODE_SPACE);

  write_text(file_,
             "# comment\n"
             "kb.Z.1=key:44\n"  // lost: the bind-0 line below clears bind 1
             "kb.Z.0=key:225\n"
             "pad.A.2=button:0\n"  // no bind 2
             "pad.START.0=button:7\r\n"
             "kb.A.0=none\n"
             "kb.a.0=key:4\n"      // input names are upper case
             "kb.C_UP.0=Key:40\n"  // field names are lower case
             "kb.C_UP.0=key:99999\n"
             "pad.C_UP.1=joyaxis-:3\n"
             "mouse.A.0=key:4\n");
  // Only well-formed lines take effect, and a bind-0 line clears the later slots of that input. A
  // CRLF ending is still read, and "none" binds nothing with value -1.
  hux_inputcfg_n64_reload(file_.c_str());
  EXPECT_EQ(get(0, kZ, 0).value, SDL_SCANCODE_LSHIFT);
  EXPECT_EQ(get(0, kZ, 1).kind, kN64Unbound);
  EXPECT_EQ(get(1, kStart, 0).value, 7);
  EXPECT_EQ(get(0, kA, 0).kind, kN64Unbound);
  EXPECT_EQ(get(0, kA, 0).value, -1);
  EXPECT_EQ(get(0, kCUp, 0).value, SDL_SCANCODE_I) << "unusable values leave the default";
  EXPECT_EQ(get(1, kCUp, 1).kind, kN64JoyAxisMinus);
  EXPECT_EQ(get(1, kCUp, 1).value, 3);
}

// Any set writes the whole file under a fixed header. Every binding is written out, so a cleared
// default is saved as "none" rather than left out and brought back on reload.
TEST_F(N64Input, RoundTripKeepsAClearedDefaultCleared) {
  fs::remove(file_);
  hux_inputcfg_n64_reload(file_.c_str());
  hux_inputcfg_n64_set(file_.c_str(), 0, kA, 0, kN64Unbound, 0);
  hux_inputcfg_n64_set(file_.c_str(), 1, kZ, 1, kN64JoyButton, 12);
  const std::string text = read_text(file_);
  EXPECT_EQ(text.rfind("# Quillhaven input bindings - managed by the launcher's\n", 0), 0u);
  EXPECT_NE(text.find("\nkb.A.0=none\nkb.B.0=key:29\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\npad.Z.0=axis+:4\npad.Z.1=joybtn:12\n"), std::string::npos) << text;
  hux_inputcfg_n64_reload(file_.c_str());
  EXPECT_EQ(get(0, kA, 0).kind, kN64Unbound);
  EXPECT_EQ(get(1, kZ, 1).kind, kN64JoyButton);
  // Resetting device 0 brings back only the keyboard defaults.
  hux_inputcfg_n64_reset(file_.c_str(), 0);
  hux_inputcfg_n64_reload(file_.c_str());
  EXPECT_EQ(get(0, kA, 0).value, SDL_SCANCODE_X);
  EXPECT_EQ(get(1, kZ, 1).kind, kN64JoyButton) << "only the keyboard was reset";
}

// Keys, controller buttons and axes have names. Unknown codes fall back to a generic word or the
// number, joystick inputs show their index, and unbound has its own fixed label.
TEST(N64Labels, EveryKind) {
  struct Case {
    int32_t kind, value;
    const char* label;
  } cases[] = {
      {kN64Key, SDL_SCANCODE_X, "X"},   {kN64Key, 300, "Key 300"},        {kN64Button, 11, "D-Pad Up"},
      {kN64Button, 15, "Button"},       {kN64AxisPlus, 4, "LT"},          {kN64AxisPlus, 0, "L-Stick Right"},
      {kN64AxisMinus, 1, "L-Stick Up"}, {kN64AxisMinus, 9, "Axis-"},      {kN64JoyButton, 3, "Btn 3"},
      {kN64JoyAxisPlus, 2, "Axis 2+"},  {kN64JoyAxisMinus, 2, "Axis 2-"}, {kN64Unbound, -1, "\xE2\x80\x94"},
  };
  for (const Case& c : cases) {
    char out[32];
    hux_inputcfg_n64_label(c.kind, c.value, out, sizeof out);
    EXPECT_STREQ(out, c.label);
  }
  // A four-byte buffer keeps three characters and the terminator.
  char small[4];
  hux_inputcfg_n64_label(kN64Button, 11, small, sizeof small);
  EXPECT_STREQ(small, "D-P");
}

}  // namespace

}  // namespace inputcfg_n64_test
