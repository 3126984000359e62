// The N64 input configuration "input.cfg": the keyboard's bindings (device
// "kb") and one pad layout shared by every gamepad (device "pad"), two
// bindings per input, as the N64 runtimes read them. Lines of the form
// "<dev>.<input>.<idx>=<field>".
//
// One process-wide table; every change writes the whole file (through a
// temporary sibling). UI thread only.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int kN64Devices = 2;  // 0 keyboard, 1 pad
constexpr int kN64Inputs = 18;
constexpr int kN64Binds = 2;

// Kinds of a binding; the value is a scancode, button, axis or raw number.
enum N64BindKind : int32_t {
  kN64Unbound = 0,  // value -1
  kN64Key = 1,
  kN64Button = 2,
  kN64AxisPlus = 3,
  kN64AxisMinus = 4,
  kN64JoyButton = 5,
  kN64JoyAxisPlus = 6,
  kN64JoyAxisMinus = 7,
};

struct N64Binding {
  int32_t kind;
  int32_t value;
};

// The input names of the file, in table order (A .. STICK_RIGHT).
const char* hux_inputcfg_n64_input_name(int input);

// Defaults, then the file (a missing file stays missing until the first change).
void hux_inputcfg_n64_load(const char* path);
void hux_inputcfg_n64_reload(const char* path);
void hux_inputcfg_n64_get(const char* path, int device, int input, int bind, int32_t* kind, int32_t* value);
void hux_inputcfg_n64_set(const char* path, int device, int input, int bind, int32_t kind, int32_t value);
void hux_inputcfg_n64_reset(const char* path, int device);
void hux_inputcfg_n64_write(const char* path);
// "key:<n>", "button:<n>", "axis+:<n>", "axis-:<n>", "joybtn:<n>",
// "joyaxis+:<n>", "joyaxis-:<n>": 1 with the binding, else 0.
int hux_inputcfg_n64_parse_field(const char* text, N64Binding* out);
// What the controller page shows for a binding ("X", "LT", "D-Pad Up", "—").
void hux_inputcfg_n64_label(int32_t kind, int32_t value, char* out, size_t capacity);
