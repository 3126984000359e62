/*
 * Reads config.ini-style text into the process-wide record g_config, and for [KeyMap] and
 * [GamepadMap] into the key and pad maps. LoadConfigFile sets the defaults, then ParseIniFile
 * keeps each file's text alive in a list. ParseIniText walks the lines, tracking the current
 * section, following !include lines and passing each key=value line to HandleIniKey, which hands
 * it to one handler per section. Private state (player count, migration and source flags, the kept
 * texts) sits in g_state behind small accessors. ReloadKeyMap and ReloadGamepadMap clear one map
 * and replay its section, and config_reset_state frees everything for tests.
 */
#include "host/config/config.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "base/host_log.h"
#include "base/host_services.h"
#include "base/text_util.h"
#include "host/config/config_messages.h"
#include "host/config/config_writer.h"
#include "host/config/keymap.h"

ConfigRecord g_config;

namespace {

// Include lines of files nested deeper than this are not followed: the top
// file (depth 0) and eleven levels of includes are read.
constexpr int kMaxIncludeDepth = 10;
constexpr int32_t kDeadzoneFormerDefault = 10000;  // 30 % of full deflection

// Every configuration text read, kept for the life of the process: the record
// borrows pointers into them (Shader).
struct TextBlock {
  // Next-older text; null ends the list, which config_reset_state walks to free every block and
  // its text.
  TextBlock* previous;
  char* text;
};

struct ConfigState {
  // Per player 0..7: set when a SourceP<n> key in [Controller] is stored, cleared by set_defaults,
  // read through SourcePlayerGiven.
  uint8_t source_player_given[8];
  // Set when a GamepadDeadzone of exactly 10000 was read and replaced; ConfigApplyMigrations then
  // rewrites config.ini.
  bool deadzone_migrated;
  // Set by EnableRewindRows; while false, the writer neither replaces nor appends the [Rewind]
  // rows.
  bool rewind_rows;
  // Players the pad maps and the writer cover; SetPlayerCount keeps it in 2..8.
  int player_count = 2;
  // Newest text first.
  TextBlock* texts;
};

ConfigState g_state;

// Decimal number: leading white space, an optional sign, then digits up to
// the first other character; no digits give 0. Saturates at the i32 range.
int32_t ini_int(const char* s) {
  while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r' || *s == '\v' || *s == '\f') ++s;
  const bool negative = *s == '-';
  if (*s == '-' || *s == '+') ++s;
  int64_t v = 0;
  for (; *s >= '0' && *s <= '9'; ++s) {
    v = v * 10 + (*s - '0');
    // Capping at 2^31 keeps v from overflowing however many digits follow and still lets INT32_MIN
    // through: "-99999999999" gives -2147483648, while "99999999999" becomes 2147483647 at the
    // return.
    if (v > int64_t(INT32_MAX) + 1) v = int64_t(INT32_MAX) + 1;
  }
  v = negative ? -v : v;
  return v > INT32_MAX ? INT32_MAX : int32_t(v);
}

// Setters for the key tables: numbers keep their low bits as the field's width.
template <typename T>
bool set_number(T* field, const char* v) {
  *field = T(ini_int(v));
  // Always true, so a number out of the field's range never reports "Can't parse": a uint8_t field
  // given "258" stores 2, the uint16_t AudioFreq given "70000" stores 4464.
  return true;
}

// Copies a text field, cut to fit and always terminated.
template <size_t N>
bool set_text(char (&field)[N], const char* value) {
  // At most N-1 characters are copied, so a 40-character Renderer keeps 31; the "%s" format copies
  // a '%' in the value as it is.
  std::snprintf(field, N, "%s", value);
  return true;
}

// "EnableGamepad3" -> 2 for prefix "EnableGamepad": exactly one digit 1..8
// behind the prefix; -1 otherwise.
int player_suffix(const char* key, const char* prefix) {
  const char* rest = str_after_prefix_ci(key, prefix);
  // rest[1] must be the terminator: "EnableGamepad10", "EnableGamepad0" and "EnableGamepad9" all
  // give -1.
  if (!rest || rest[0] < '1' || rest[0] > '8' || rest[1]) return -1;
  return rest[0] - '1';
}

// "Auto", or WxH. Parts are taken as width while the width is still 0, then
// the next part is the height; both are stored only when both are there.
bool parse_window_size(char* value) {
  if (str_ieq(value, "Auto")) {
    g_config.WindowSize[0] = g_config.WindowSize[1] = 0;
    return true;
  }
  int32_t width = 0;
  // "640x480" stores 640 and 480. "0x480" takes 480 as the width after the 0, then runs out of
  // parts and returns false with WindowSize untouched, as does a bare "640".
  for (char* cursor = value;;) {
    char* part = str_split_next(&cursor, 'x');
    if (!part) return false;
    if (width == 0) {
      width = ini_int(part);
      continue;
    }
    g_config.WindowSize[0] = width;
    g_config.WindowSize[1] = ini_int(part);
    return true;
  }
}

// Names and digits match case-insensitively to 0, 1 or 2; anything else returns false and leaves
// *out as it was.
bool parse_display_aspect(const char* v, uint8_t* out) {
  static const struct {
    const char* name;
    uint8_t value;
  } kNames[] = {{"4:3", 0}, {"CRT", 0},          {"0", 0}, {"8:7", 1}, {"SquarePixels", 1},
                {"1", 1},   {"1:1", 2},          {"SquareFrame", 2}, {"2", 2}};
  for (const auto& n : kNames) {
    if (str_ieq(v, n.name)) {
      *out = n.value;
      return true;
    }
  }
  return false;
}

// An unknown key returns false, which ParseIniText reports as "Can't parse".
bool handle_graphics(const char* key, char* value) {
  if (str_ieq(key, "FrameBlend")) return parse_bool(value, &g_config.FrameBlend);
  if (str_ieq(key, "VSync")) return ParseVSyncValue(value, &g_config.VSync);
  if (str_ieq(key, "Renderer")) return set_text(g_config.Renderer, value);
  if (str_ieq(key, "WindowSize")) return parse_window_size(value);
  if (str_ieq(key, "NewRenderer")) return parse_bool(value, &g_config.NewRenderer);
  if (str_ieq(key, "IgnoreAspectRatio")) return parse_bool(value, &g_config.IgnoreAspectRatio);
  if (str_ieq(key, "DisplayAspect")) return parse_display_aspect(value, &g_config.DisplayAspect);
  if (str_ieq(key, "Fullscreen")) return set_number(&g_config.Fullscreen, value);
  if (str_ieq(key, "WindowScale")) return set_number(&g_config.WindowScale, value);
  if (str_ieq(key, "OutputMethod")) {
    // Any other value, "SDL" included, selects 0 and is still accepted.
    g_config.OutputMethod = str_ieq(value, "SDL-Software") ? 1 : str_ieq(value, "OpenGL") ? 2 : 0;
    return true;
  }
  if (str_ieq(key, "LinearFiltering")) return parse_bool(value, &g_config.LinearFiltering);
  if (str_ieq(key, "NoSpriteLimits")) return parse_bool(value, &g_config.NoSpriteLimits);
  if (str_ieq(key, "Widescreen")) return parse_bool(value, &g_config.Widescreen);
  // An empty value stores null, which config_build_rows writes back as an empty Shader line.
  if (str_ieq(key, "Shader")) {
    g_config.Shader = *value ? value : nullptr;  // points into the kept file text
    return true;
  }
  return false;
}

bool handle_sound(const char* key, const char* value) {
  if (str_ieq(key, "Volume")) {
    const int32_t v = ini_int(value);
    // Clamped rather than rejected: "150" stores 100, "-5" stores 0.
    g_config.Volume = v < 0 ? 0 : v > 100 ? 100 : v;
    return true;
  }
  if (str_ieq(key, "EnableAudio")) return parse_bool(value, &g_config.EnableAudio);
  if (str_ieq(key, "AudioFreq")) return set_number(&g_config.AudioFreq, value);
  if (str_ieq(key, "AudioChannels")) return set_number(&g_config.AudioChannels, value);
  if (str_ieq(key, "AudioSamples")) return set_number(&g_config.AudioSamples, value);
  if (str_ieq(key, "AudioDevice")) return set_text(g_config.AudioDevice, value);
  return false;
}

bool handle_general(const char* key, const char* value) {
  if (str_ieq(key, "RunAhead")) return set_number(&g_config.RunAhead, value);
  // Read as a number, so "true" leaves autosave off.
  if (str_ieq(key, "Autosave")) {
    g_config.Autosave = ini_int(value) != 0;
    return true;
  }
  if (str_ieq(key, "DisplayPerfInTitle")) return parse_bool(value, &g_config.DisplayPerfInTitle);
  if (str_ieq(key, "DisableFrameDelay")) return parse_bool(value, &g_config.DisableFrameDelay);
  if (str_ieq(key, "EnableSnes9xOracle")) return parse_bool(value, &g_config.EnableSnes9xOracle);
  if (str_ieq(key, "SkipLauncher")) return parse_bool(value, &g_config.SkipLauncher);
  return false;
}

bool handle_gamepad_map(const char* key, char* value) {
  // EnableGamepad1..8 first; any other key falls through to the deadzone and then to the key map
  // rows.
  const int pad = player_suffix(key, "EnableGamepad");
  if (pad >= 0) return parse_bool(value, &g_config.EnableGamepad[pad]);
  if (str_ieq(key, "GamepadDeadzone")) {
    g_config.GamepadDeadzone = ini_int(value);
    // A stored 10000 is taken as the former default and replaced by 3277; the flag makes
    // ConfigApplyMigrations rewrite config.ini with the new value.
    if (g_config.GamepadDeadzone == kDeadzoneFormerDefault) {
      g_config.GamepadDeadzone = kGamepadDeadzoneDefault;
      g_state.deadzone_migrated = true;
    }
    return true;
  }
  // Any other key must name a key map command row; its pad bindings go to that row's count ids
  // starting at first_id.
  const int row = keymap_find_row(key);
  if (row < 0) return false;
  ParsePadBindingList(value, kKeyMapCommands[row].first_id, kKeyMapCommands[row].count);
  return true;
}

bool handle_controller(const char* key, const char* value) {
  if (str_ieq(key, "RewindGesture")) return set_text(g_config.RewindGesture, value);
  if (str_ieq(key, "LauncherGesture")) return set_text(g_config.LauncherGesture, value);
  const int p = player_suffix(key, "SourceP");
  if (p < 0) return true;  // the launcher's keys
  const int32_t source = ini_int(value);
  // Only 0, 1 or 2 are stored; "3" returns false and leaves SourceP and the given flag unchanged.
  if (source < 0 || source > 2) return false;
  g_config.SourceP[p] = source;
  g_state.source_player_given[p] = 1;
  return true;
}

// Keys of [Video] and [Emulation], spelt Vsync and LinearFilter here, land in the same fields as
// [Graphics]; unknown keys are accepted without a message.
bool handle_video(const char* key, const char* value) {
  if (str_ieq(key, "FrameBlend")) return parse_bool(value, &g_config.FrameBlend);
  if (str_ieq(key, "Vsync")) return ParseVSyncValue(value, &g_config.VSync);
  if (str_ieq(key, "Renderer")) return set_text(g_config.Renderer, value);
  if (str_ieq(key, "LinearFilter")) return parse_bool(value, &g_config.LinearFiltering);
  if (str_ieq(key, "RunAhead")) return set_number(&g_config.RunAhead, value);
  return true;
}

// Unknown keys are accepted without a message, unlike [Graphics].
bool handle_rewind(const char* key, const char* value) {
  if (str_ieq(key, "Enabled")) return parse_bool(value, &g_config.RewindEnabled);
  if (str_ieq(key, "Depth")) return set_number(&g_config.RewindDepth, value);
  if (str_ieq(key, "Interval")) return set_number(&g_config.RewindInterval, value);
  return true;
}

bool handle_diagnostics(const char* key, const char* value) {
  uint8_t on;
  // The value is parsed before the key is checked, so a bad value gives false on any key, and a
  // good value on an unknown key gives false too.
  if (!parse_bool(value, &on)) return false;
  if (str_ieq(key, "ExposeCoverageMod")) {
    g_config.ExposeCoverageMod = on;
  } else if (str_ieq(key, "CoverageCapture")) {
    g_config.CoverageCapture = on;
  } else {
    return false;
  }
  return true;
}

bool handle_key_map(const char* key, char* value) {
  const int row = keymap_find_row(key);
  if (row < 0) return false;
  // The row is marked seen whatever the list holds; the list parser's outcome is not checked.
  keymap_mark_row_seen(row);
  ParseKeyBindingList(value, kKeyMapCommands[row].first_id, kKeyMapCommands[row].count);
  return true;
}

int section_code(const char* line) {
  static const struct {
    const char* line;
    int code;
  } kSections[] = {{"[KeyMap]", kIniKeyMap},         {"[Graphics]", kIniGraphics}, {"[Sound]", kIniSound},
                   {"[General]", kIniGeneral},       {"[Features]", kIniFeatures}, {"[GamepadMap]", kIniGamepadMap},
                   {"[Netplay]", kIniNetplay},       {"[Controller]", kIniController}};
  for (const auto& s : kSections) {
    if (str_ieq(line, s.line)) return s.code;
  }
  // Any line starting "[Controller." is a per-device section, whatever follows.
  if (str_after_prefix_ci(line, "[Controller.")) return kIniControllerDevice;
  if (str_ieq(line, "[Video]") || str_ieq(line, "[Emulation]")) return kIniVideo;
  if (str_ieq(line, "[Rewind]")) return kIniRewind;
  if (str_ieq(line, "[Diagnostics]")) return kIniDiagnostics;
  return kIniUnknownSection;
}

void set_defaults(void) {
  // Only the fields below get defaults here; player 1 reads the keyboard (source 1) and only the
  // gamepads of players 1 and 2 are enabled.
  static const uint8_t kEnableGamepad[8] = {1, 1, 0, 0, 0, 0, 0, 0};
  static const int32_t kSource[8] = {1, 0, 0, 0, 0, 0, 0, 0};
  g_config.EnableAudio = 1;
  g_config.VSync = 1;
  g_config.RewindEnabled = 1;
  g_config.CoverageCapture = -1;
  g_config.AudioFreq = 32040;
  g_config.Volume = 100;
  g_config.AudioChannels = 2;
  g_config.AudioSamples = 512;
  std::memcpy(g_config.EnableGamepad, kEnableGamepad, sizeof kEnableGamepad);
  std::memcpy(g_config.SourceP, kSource, sizeof kSource);
  // Cleared so that SourcePlayerGiven reports only SourceP keys read after these defaults.
  std::memset(g_state.source_player_given, 0, sizeof g_state.source_player_given);
  g_config.GamepadDeadzone = kGamepadDeadzoneDefault;
  g_config.DisplayAspect = 0;
  g_config.SkipLauncher = 0;
  g_config.RewindDepth = 60;
  g_config.RewindInterval = 6;
  g_config.EnableSnes9xOracle = 1;
}

// Reads a file into a text that is kept for the rest of the process.
char* read_kept_text(const char* path) {
  char* text = read_text_file(path, nullptr, nullptr);
  if (!text) return nullptr;
  // A block is pushed only after a successful read; an unreadable file adds nothing and returns
  // null.
  TextBlock* block = static_cast<TextBlock*>(std::malloc(sizeof(TextBlock)));
  if (!block) host_fatal_error("malloc failed");
  *block = {g_state.texts, text};
  g_state.texts = block;
  return text;
}

// Hands every key line of one section of the configuration file and
// "config.local.ini" to HandleIniKey. Include lines are not followed.
void replay_section(const char* config_path, const char* section_line, int section) {
  // config.local.ini is read second, so its lines for a command are handled after config.ini's.
  const char* paths[2] = {config_path ? config_path : "config.ini", "config.local.ini"};
  for (const char* path : paths) {
    char* text = read_text_file(path, nullptr, nullptr);
    if (!text) continue;
    bool inside = false;
    for (char* cursor = text; cursor;) {
      char* line = str_next_line(&cursor);
      // Each section line switches inside on or off, so only key lines between the wanted section
      // line and the next one are handled; all other lines are dropped, and a false HandleIniKey
      // result prints nothing here.
      if (*line == '[') {
        inside = str_ieq(line, section_line);
        continue;
      }
      char* value = inside ? split_key_value(line) : nullptr;
      if (!value) continue;
      // The launcher owns these through the record, not through the map.
      if (section == kIniGamepadMap && (str_ieq(line, "EnableGamepad1") || str_ieq(line, "EnableGamepad2") ||
                                        str_ieq(line, "GamepadDeadzone")))
        continue;
      (void)HandleIniKey(section, line, value);
    }
    // Each text is freed once its file is done, unlike the texts ParseIniFile keeps, so nothing
    // stored from these lines may point into it.
    std::free(text);
  }
}

}  // namespace

bool ParseVSyncValue(const char* text, uint8_t* out) {
  if (str_ieq(text, "adaptive") || str_ieq(text, "2")) {
    *out = 2;
    return true;
  }
  return parse_bool(text, out);
}

bool HandleIniKey(int section, const char* key, char* value) {
  switch (section) {
    case kIniKeyMap: return handle_key_map(key, value);
    case kIniGraphics: return handle_graphics(key, value);
    case kIniSound: return handle_sound(key, value);
    case kIniGeneral: return handle_general(key, value);
    case kIniGamepadMap: return handle_gamepad_map(key, value);
    // Only PlayerName is accepted; any other [Netplay] key gives false.
    case kIniNetplay: return str_ieq(key, "PlayerName") && set_text(g_config.PlayerName, value);
    case kIniController: return handle_controller(key, value);
    case kIniControllerDevice: return true;  // the launcher's per-device sections
    case kIniVideo: return handle_video(key, value);
    case kIniRewind: return handle_rewind(key, value);
    case kIniDiagnostics: return handle_diagnostics(key, value);
    default: return false;  // [Features] and anything else
  }
}

void ParseIniText(const char* path, char* text, int depth, bool follow_includes) {
  // kIniNoSectionYet until the first section line; after an unknown section line it is -1, and the
  // section >= 0 test below skips its keys with no message beyond the one for the section line.
  int section = kIniNoSectionYet;
  int line_no = 0;
  for (char* cursor = text; cursor;) {
    char* line = str_next_line(&cursor);
    // Counts every line, blank ones included, so messages give the file's own line numbers.
    ++line_no;
    if (!*line) continue;
    if (*line == '[') {
      section = section_code(line);
      if (section == kIniUnknownSection) config_message("%s:%d: Invalid .ini section %s\n", path, line_no, line);
      continue;
    }
    // Include lines are checked before the section test, so they work even before the first
    // section line.
    if (char* rest = str_after_prefix(line, "!include ")) {
      if (!follow_includes) continue;
      // Built from path and the first word after "!include "; it is freed below.
      char* name = path_replace_name(path, str_next_word(&rest));
      // Past the depth limit an include gets the same warning as a file that cannot be read.
      if (depth > kMaxIncludeDepth || !ParseIniFile(name, depth + 1)) config_message("Warning: Unable to read %s\n", name);
      std::free(name);
      continue;
    }
    if (section == kIniNoSectionYet) {
      config_message("%s:%d: Expecting [section]\n", path, line_no);
      continue;
    }
    char* value = split_key_value(line);
    if (!value) {
      config_message("%s:%d: Expecting 'key=value'\n", path, line_no);
      continue;
    }
    if (section >= 0 && !HandleIniKey(section, line, value)) config_message("%s:%d: Can't parse '%s'\n", path, line_no, line);
  }
}

bool ParseIniFile(const char* path, int depth) {
  char* text = read_kept_text(path);
  if (!text) return false;
  // Set before parsing, so includes read during ParseIniText overwrite it: after a file with
  // includes, config_text points at the last included text read.
  g_config.config_text = text;
  ParseIniText(path, text, depth, true);
  return true;
}

void LoadConfigFile(const char* path, bool overlay) {
  // Defaults first so the file overrides them; an overlay skips them and builds on the record
  // already loaded.
  if (!overlay) set_defaults();
  if (!path) path = "config.ini";
  // begin snapshots the rows before parsing and end after the default bindings, so the overlay's
  // effect is the difference between the two snapshots.
  if (overlay)
    config_overlay_begin();
  else
    config_overlay_forget();  // an overlay read before belongs to the record just replaced
  if (!ParseIniFile(path, 0)) config_message("Warning: Unable to read config file %s\n", path);
  // Runs after every load, overlay or not, filling the commands no line bound.
  ApplyDefaultKeyBindings();
  ApplyDefaultPadMaps(g_state.player_count);
  if (overlay) config_overlay_end();
}

// Clamped: 1 becomes 2, 12 becomes 8.
void SetPlayerCount(int n) { g_state.player_count = n < 2 ? 2 : n > 8 ? 8 : n; }
int ConfigPlayerCount(void) { return g_state.player_count; }
void EnableRewindRows(void) { g_state.rewind_rows = true; }
bool ConfigRewindRowsEnabled(void) { return g_state.rewind_rows; }
bool DeadzoneMigrated(void) { return g_state.deadzone_migrated; }
bool SourcePlayerGiven(int n) { return n >= 0 && n < 8 && g_state.source_player_given[n]; }

void config_reset_state(void) {
  // Every kept text is freed; record pointers such as Shader point at freed memory until g_config
  // is zeroed below.
  while (TextBlock* block = g_state.texts) {
    g_state.texts = block->previous;
    std::free(block->text);
    std::free(block);
  }
  // Player count back to 2, all flags false, the text list empty.
  g_state = ConfigState{};
  config_overlay_forget();
  std::memset(&g_config, 0, sizeof g_config);
  keymap_reset_state();
}

void ReloadKeyMap(const char* config_path) {
  // Clearing first keeps bindings removed from the file from surviving the reload.
  keymap_clear_keys();
  replay_section(config_path, "[KeyMap]", kIniKeyMap);
  ApplyDefaultKeyBindings();
}

void ReloadGamepadMap(const char* config_path) {
  keymap_clear_pads();
  replay_section(config_path, "[GamepadMap]", kIniGamepadMap);
  ApplyDefaultPadMaps(g_state.player_count);
}
