/*
 * Keeps one process-wide table of N64 input bindings, two per input for the keyboard and for the
 * shared pad, and mirrors it to a text file of "<dev>.<input>.<idx>=<field>" lines. The first get,
 * set or reset goes through ensure_loaded, which copies the built-in defaults and then lets each
 * valid file line overwrite one slot. Each set or reset changes the table and then rewrites the
 * whole file from it, so the file holds the full table after any change. Field text is parsed and
 * printed through kFieldNames, whose index is the binding kind, and label turns a binding into the
 * text the controller page shows.
 */
#include "launcher/consoles/inputcfg_n64.h"

#include <SDL_scancode.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/config/keybinds.h"
#include "launcher/bindings/bind_files.h"

namespace {

// Lines longer than this, measured after CR and LF are cut, are skipped whole rather than read in
// part.
constexpr size_t kMaxLine = 255;
constexpr const char* kDeviceNames[kN64Devices] = {"kb", "pad"};
const char* const kInputNames[kN64Inputs] = {
    "A", "B",    "Z",      "START",  "DPAD_UP", "DPAD_DOWN", "DPAD_LEFT",  "DPAD_RIGHT", "L",
    "R", "C_UP", "C_DOWN", "C_LEFT", "C_RIGHT", "STICK_UP",  "STICK_DOWN", "STICK_LEFT", "STICK_RIGHT",
};
// Indexed by N64BindKind, so kFieldNames[kind] is the field prefix both written and parsed; entry
// 0 is only ever written as a bare "none", never with a value.
const char* const kFieldNames[8] = {"none", "key", "button", "axis+", "axis-", "joybtn", "joyaxis+", "joyaxis-"};

// The unbound binding, kind 0 with value -1; get reports this pair for an empty slot or for
// out-of-range indices.
constexpr N64Binding kNone = {kN64Unbound, -1};
constexpr N64Binding key(int32_t sc) { return {kN64Key, sc}; }
constexpr N64Binding button(int32_t b) { return {kN64Button, b}; }
constexpr N64Binding plus(int32_t axis) { return {kN64AxisPlus, axis}; }
constexpr N64Binding minus(int32_t axis) { return {kN64AxisMinus, axis}; }

// SDL gamepad buttons: 0 A, 1 B, 6 Start, 9/10 shoulders, 11-14 d-pad; axes:
// 0/1 left stick, 2/3 right stick, 4/5 triggers.
const N64Binding kDefaults[kN64Devices][kN64Inputs][kN64Binds] = {
    {
        {key(SDL_SCANCODE_X), kNone},
        {key(SDL_SCANCODE_Z), kNone},
        {key(SDL_SCANCODE_LSHIFT), key(SDL_SCANCODE_SPACE)},
        {key(SDL_SCANCODE_RETURN), key(SDL_SCANCODE_KP_ENTER)},
        {key(SDL_SCANCODE_UP), kNone},
        {key(SDL_SCANCODE_DOWN), kNone},
        {key(SDL_SCANCODE_LEFT), kNone},
        {key(SDL_SCANCODE_RIGHT), kNone},
        {key(SDL_SCANCODE_Q), kNone},
        {key(SDL_SCANCODE_E), kNone},
        {key(SDL_SCANCODE_I), kNone},
        {key(SDL_SCANCODE_K), kNone},
        {key(SDL_SCANCODE_J), kNone},
        {key(SDL_SCANCODE_L), kNone},
        {key(SDL_SCANCODE_W), kNone},
        {key(SDL_SCANCODE_S), kNone},
        {key(SDL_SCANCODE_A), kNone},
        {key(SDL_SCANCODE_D), kNone},
    },
    {
        {button(0), kNone},
        {button(1), kNone},
        {plus(4), plus(5)},
        {button(6), kNone},
        {button(11), kNone},
        {button(12), kNone},
        {button(13), kNone},
        {button(14), kNone},
        {button(9), kNone},
        {button(10), kNone},
        {minus(3), kNone},
        {plus(3), kNone},
        {minus(2), kNone},
        {plus(2), kNone},
        {minus(1), kNone},
        {plus(1), kNone},
        {minus(0), kNone},
        {plus(0), kNone},
    },
};

struct N64Table {
  N64Binding binds[kN64Devices][kN64Inputs][kN64Binds];
  bool loaded;
};
// Namespace-scope object, so it starts zero-filled with loaded false; the first getter or setter
// fills it from defaults and file.
N64Table g_table;

// Goes through reload rather than load, since only reload sets the loaded flag; after that the
// file is not read again until reload is called.
void ensure_loaded(const char* path) {
  if (!g_table.loaded) hux_inputcfg_n64_reload(path);
}

bool in_range(int device, int input, int bind) {
  return device >= 0 && device < kN64Devices && input >= 0 && input < kN64Inputs && bind >= 0 && bind < kN64Binds;
}

// Returns the index of the first exact, case-sensitive match, or -1.
int index_of(const char* name, const char* const* names, int count) {
  for (int i = 0; i < count; i++)
    if (std::strcmp(name, names[i]) == 0) return i;
  return -1;
}

// One "<dev>.<input>.<idx>=<field>" line into the table; other lines are skipped.
void read_line(std::string& raw) {
  char* line = raw.data();
  char* eq = std::strchr(line, '=');
  if (!eq) return;
  *eq = '\0';
  // The device is the text before the first dot and the bind index the text after the last, so an
  // input name cannot itself contain a dot; a line with a single dot has first == last and is
  // skipped.
  char* first = std::strchr(line, '.');
  char* last = std::strrchr(line, '.');
  if (!first || first == last) return;
  *first = *last = '\0';
  // Example: "pad.C_UP.1=axis-:3" gives device 1, input 10, bind 1 and the binding {kN64AxisMinus,
  // 3}.
  const int device = index_of(line, kDeviceNames, kN64Devices);
  const int input = index_of(first + 1, kInputNames, kN64Inputs);
  int32_t bind = -1;
  if (device < 0 || input < 0 || !hux_bind_parse_int(last + 1, &bind) || bind < 0 || bind >= kN64Binds) return;
  N64Binding b = kNone;
  // "none" is accepted as an explicit clear; any other field that does not parse leaves the slot
  // untouched.
  if (std::strcmp(eq + 1, "none") != 0 && !hux_inputcfg_n64_parse_field(eq + 1, &b)) return;
  // Example with the clear below: keyboard Z defaults to two keys, and a file holding only
  // "kb.Z.0=key:<n>" leaves Z with that one key, while a later "kb.Z.1=..." line adds a second
  // again.
  g_table.binds[device][input][bind] = b;
  // A first binding replaces the pair: a second one counts only after it.
  if (bind == 0) g_table.binds[device][input][1] = kNone;
}

bool is_unbound(const N64Binding& b) { return b.kind == kN64Unbound; }

}  // namespace

// Returns an empty string for any index outside 0..17.
const char* hux_inputcfg_n64_input_name(int input) {
  return input >= 0 && input < kN64Inputs ? kInputNames[input] : "";
}

// Defaults are copied first, so a missing or unreadable file, or one with no valid lines, leaves
// the default table; lines apply in file order, so a later line for the same slot wins. The loaded
// flag is left as it was.
void hux_inputcfg_n64_load(const char* path) {
  std::memcpy(g_table.binds, kDefaults, sizeof g_table.binds);
  std::vector<std::string> lines;
  if (hux_bind_read_lines(path, &lines) != kBindFileRead) return;
  for (std::string& line : lines) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (line.empty() || line[0] == '#' || line.size() > kMaxLine) continue;
    read_line(line);
  }
}

void hux_inputcfg_n64_reload(const char* path) {
  hux_inputcfg_n64_load(path);
  g_table.loaded = true;
}

// Out-of-range indices yield kNone ({0, -1}) without touching the table; either out pointer may be
// null.
void hux_inputcfg_n64_get(const char* path, int device, int input, int bind, int32_t* kind, int32_t* value) {
  ensure_loaded(path);
  const N64Binding b = in_range(device, input, bind) ? g_table.binds[device][input][bind] : kNone;
  if (kind) *kind = b.kind;
  if (value) *value = b.value;
}

void hux_inputcfg_n64_set(const char* path, int device, int input, int bind, int32_t kind, int32_t value) {
  ensure_loaded(path);
  // Kinds outside 0..7 return without writing, which keeps every stored kind a valid index into
  // kFieldNames.
  if (!in_range(device, input, bind) || kind < kN64Unbound || kind > kN64JoyAxisMinus) return;
  // An unbound kind always stores kNone, so its value is -1 whatever value was passed.
  g_table.binds[device][input][bind] = kind == kN64Unbound ? kNone : N64Binding{kind, value};
  hux_inputcfg_n64_write(path);
}

void hux_inputcfg_n64_reset(const char* path, int device) {
  ensure_loaded(path);
  if (device < 0 || device >= kN64Devices) return;
  // Only the chosen device's 18 by 2 block is replaced; the other device keeps its bindings.
  std::memcpy(g_table.binds[device], kDefaults[device], sizeof g_table.binds[device]);
  hux_inputcfg_n64_write(path);
}

// Builds the whole file in memory and hands it to hux_bind_write_text in one call. A slot is
// written when bound, or as "none" when empty but holding a default; empty slots without a default
// are left out, since loading already leaves them empty.
void hux_inputcfg_n64_write(const char* path) {
  std::string text =
      "# Quillhaven input bindings - managed by the launcher's\n"
      "# per-controller rebinding menu. Format: <dev>.<input>.<idx>=<field>\n"
      "#   dev:   kb (keyboard) | pad (controller, shared by all gamepads)\n"
      "#   field: key:<scancode> | button:<n> | axis+:<n> | axis-:<n> | none\n";
  // The longest possible line, such as "pad.STICK_RIGHT.1=joyaxis-:-2147483648", fits well inside
  // 96 bytes.
  char line[96];
  for (int d = 0; d < kN64Devices; d++)
    for (int i = 0; i < kN64Inputs; i++)
      for (int b = 0; b < kN64Binds; b++) {
        const N64Binding& bind = g_table.binds[d][i][b];
        if (!is_unbound(bind)) {
          std::snprintf(line, sizeof line, "%s.%s.%d=%s:%d\n", kDeviceNames[d], kInputNames[i], b,
                        kFieldNames[bind.kind], int(bind.value));
          text += line;
        } else if (!is_unbound(kDefaults[d][i][b])) {
          // A cleared default is written out, or the next load would bind it again.
          std::snprintf(line, sizeof line, "%s.%s.%d=none\n", kDeviceNames[d], kInputNames[i], b);
          text += line;
        }
      }
  (void)hux_bind_write_text(path && *path ? path : "input.cfg", text);
}

// The text before the first colon must equal one of kFieldNames[1..7] exactly, so "none:<n>" and
// unknown prefixes return 0; *out is written only on success. Example: "axis+:4" matches k = 3 and
// yields {kN64AxisPlus, 4}.
int hux_inputcfg_n64_parse_field(const char* text, N64Binding* out) {
  if (!text || !out) return 0;
  const char* colon = std::strchr(text, ':');
  if (!colon) return 0;
  const std::string kind(text, size_t(colon - text));
  int32_t value = 0;
  for (int k = kN64Key; k <= kN64JoyAxisMinus; k++) {
    if (kind != kFieldNames[k]) continue;
    if (!hux_bind_parse_int(colon + 1, &value)) return 0;
    if (k == kN64Key && (value < 0 || value >= kHuxKeyCodeLimit)) return 0;  // not a scancode
    *out = {k, value};
    return 1;
  }
  return 0;
}

// Nothing is written when out is null or capacity is 0; otherwise snprintf truncates to capacity
// and terminates the text.
void hux_inputcfg_n64_label(int32_t kind, int32_t value, char* out, size_t capacity) {
  if (!out || !capacity) return;
  static const char* const kButtons[15] = {"A",  "B",  "X",  "Y",        "Back",       "Guide",      "Start",      "L3",
                                           "R3", "LB", "RB", "D-Pad Up", "D-Pad Down", "D-Pad Left", "D-Pad Right"};
  static const char* const kAxesPlus[6] = {"L-Stick Right", "L-Stick Down", "R-Stick Right",
                                           "R-Stick Down",  "LT",           "RT"};
  static const char* const kAxesMinus[6] = {"L-Stick Left", "L-Stick Up", "R-Stick Left", "R-Stick Up", "LT", "RT"};
  // Only pad axes 0..5 have names in the two axis tables; for example kind kN64AxisMinus with
  // value 1 gives "L-Stick Up", and value 6 gives "Axis-".
  const bool axis = value >= 0 && value < 6;
  switch (kind) {
    case kN64Key: {
      // Falls back to "Key <n>" when keybinds_key_name returns an empty name.
      const char* name = keybinds_key_name(value);
      if (*name)
        std::snprintf(out, capacity, "%s", name);
      else
        std::snprintf(out, capacity, "Key %d", int(value));
      break;
    }
    case kN64Button:
      // Buttons 0..14 have names; any other index shows the generic "Button".
      std::snprintf(out, capacity, "%s", value >= 0 && value < 15 ? kButtons[value] : "Button");
      break;
    case kN64AxisPlus:
      std::snprintf(out, capacity, "%s", axis ? kAxesPlus[value] : "Axis+");
      break;
    case kN64AxisMinus:
      std::snprintf(out, capacity, "%s", axis ? kAxesMinus[value] : "Axis-");
      break;
    case kN64JoyButton:
      std::snprintf(out, capacity, "Btn %d", int(value));
      break;
    case kN64JoyAxisPlus:
      std::snprintf(out, capacity, "Axis %d+", int(value));
      break;
    case kN64JoyAxisMinus:
      std::snprintf(out, capacity, "Axis %d-", int(value));
      break;
    // Unbound and any unknown kind show a single dash.
    default:
      std::snprintf(out, capacity, "%s", "\xE2\x80\x94");
      break;  // an em dash
  }
}
