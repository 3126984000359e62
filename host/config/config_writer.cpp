/*
 * Writes the settings record back into config.ini while keeping the player's own lines, comments
 * and order. config_build_rows turns g_config into a fixed table of section, key and value rows.
 * keep_overlay_rows then marks the rows whose value came only from the overlay file, and
 * config_merge_text copies the old text line by line, replacing each line that sets an unwritten
 * row and appending the rest at the end of their sections or under new section headers. A row's
 * written flag is the shared state: once set, the row is neither replaced nor appended again.
 * config_overlay_begin and config_overlay_end take their snapshots around an overlay load, and
 * host_default_config_text supplies the text of a new file.
 */
#include "host/config/config_writer.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/host_log.h"
#include "base/host_services.h"
#include "host/config/config.h"
#include "host/config/keymap.h"

namespace {

// The built-in text of a new config.ini.
const char kDefaultConfigText[] =
    "[General]\n"
    "# Automatically save state on quit and reload on start\n"
    "Autosave = 0\n"
    "\n"
    "# Disable the SDL_Delay that happens each frame (slightly better\n"
    "# perf if your display is set to exactly 60hz)\n"
    "DisableFrameDelay = 0\n"
    "\n"
    "# Frames run ahead of the picture to hide input lag (0 = off, at most 4)\n"
    "RunAhead = 0\n"
    "\n"
    "# 1: play the remembered ROM at once, without the launcher\n"
    "SkipLauncher = 0\n"
    "\n"
    "[Graphics]\n"
    "# Picture output: opengl, software (SDL's software renderer) or auto\n"
    "# (SDL chooses)\n"
    "Renderer = opengl\n"
    "\n"
    "# A shader preset (.glslp or .glsl) for the picture; it needs opengl.\n"
    "# Empty: none\n"
    "Shader = \n"
    "\n"
    "# Window size (Auto or WidthxHeight)\n"
    "WindowSize = Auto\n"
    "\n"
    "# Fullscreen mode (0=windowed, 1=desktop fullscreen, 2=fullscreen w/mode change)\n"
    "Fullscreen = 0\n"
    "\n"
    "# Window scale (1=100%, 2=200%, 3=300%, etc.)\n"
    "WindowScale = 3\n"
    "\n"
    "# Use the optimized SNES PPU implementation\n"
    "NewRenderer = 1\n"
    "\n"
    "# Don't keep the aspect ratio\n"
    "IgnoreAspectRatio = 0\n"
    "\n"
    "# Remove the sprite limits per scan line\n"
    "NoSpriteLimits = 1\n"
    "\n"
    "[Sound]\n"
    "EnableAudio = 1\n"
    "# 0..100; VolumeUp / VolumeDown move it in 5% steps and show a bar.\n"
    "Volume = 100\n"
    "AudioFreq = 32000\n"
    "AudioChannels = 2\n"
    "AudioSamples = 512\n"
    "\n"
    "[KeyMap]\n"
    "# This section is for system-level shortcuts (save/load state,\n"
    "# fullscreen, pause, etc.). The 12 SNES controller buttons live\n"
    "# in keybinds.ini next to the executable.\n"
    "Fullscreen = Alt+Return\n"
    "Reset = Ctrl+r\n"
    "Pause = Shift+p\n"
    "PauseDimmed = p\n"
    "Turbo = Tab\n"
    "WindowBigger = Ctrl+Up\n"
    "WindowSmaller = Ctrl+Down\n"
    "VolumeUp = Keypad +\n"
    "VolumeDown = Keypad -\n"
    "DisplayPerf = f\n"
    "ToggleRenderer = r\n"
    "SaveStateMenu = F11\n"
    "Rewind = F12\n"
    "Load =      F1,     F2,     F3,     F4,     F5,     F6,     F7,     F8,     F9,     F10\n"
    "Save = Shift+F1,Shift+F2,Shift+F3,Shift+F4,Shift+F5,Shift+F6,Shift+F7,Shift+F8,Shift+F9,Shift+F10\n"
    "\n"
    "[GamepadMap]\n"
    "# Enable each player's gamepad slot. SDL_GameController-compatible\n"
    "# controllers (Xbox, PlayStation, Switch Pro, etc.) auto-detect\n"
    "# when plugged in. Set to false to force keyboard-only.\n"
    "EnableGamepad1 = true\n"
    "EnableGamepad2 = true\n"
    "\n"
    "# Default Xbox-layout mapping. Order matches kKeys_Controls:\n"
    "#   Up, Down, Left, Right, Select, Start, A, B, X, Y, L, R\n"
    "# Edit + restart to rebind. Shoulder = L1/Lb (top), trigger = L2.\n"
    "Controls =   DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb\n"
    "ControlsP2 = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb\n";

// The alternate hotkey layout puts the state menu and rewind on F7/F8 and
// moves load slots 7 and 8 to F11/F12.
const char kAlternateHotkeyLines[] =
    "SaveStateMenu = F7\n"
    "Rewind = F8\n"
    "Load = F1,F2,F3,F4,F5,F6,F11,F12,F9,F10\n";

// Big enough for the spliced text: three default lines are replaced by the three alternate ones,
// so the result is shorter than both arrays together.
char g_alternate_text[sizeof kDefaultConfigText + sizeof kAlternateHotkeyLines];
// Set by config_set_title_default_text; when non-null it wins over both built-in texts, and only
// the pointer is kept.
const char* g_title_default_text;

// The writer's rows in their fixed order. Rows of players 3-8 alternate
// between [GamepadMap] and [Controller].
const struct {
  // Index i names the same setting in every row array, which keep_overlay_rows relies on when it
  // compares before[i], after[i] and rows[i]; the order also decides the order of appended
  // sections.
  const char* section;
  const char* key;
} kRowKeys[kConfigRowCount] = {
    {"Graphics", "WindowScale"},     {"Graphics", "Fullscreen"},      {"Graphics", "DisplayAspect"},
    {"Graphics", "OutputMethod"},    {"Graphics", "LinearFiltering"}, {"Graphics", "Shader"},
    {"Graphics", "Widescreen"},      {"Sound", "EnableAudio"},        {"Sound", "AudioFreq"},
    {"GamepadMap", "EnableGamepad1"}, {"GamepadMap", "EnableGamepad2"}, {"General", "SkipLauncher"},
    {"GamepadMap", "GamepadDeadzone"}, {"Netplay", "PlayerName"},     {"Graphics", "FrameBlend"},
    {"Graphics", "VSync"},           {"Graphics", "Renderer"},        {"General", "RunAhead"},
    {"Sound", "Volume"},             {"Controller", "SourceP1"},      {"Controller", "SourceP2"},
    {"GamepadMap", "EnableGamepad3"}, {"Controller", "SourceP3"},     {"GamepadMap", "EnableGamepad4"},
    {"Controller", "SourceP4"},      {"GamepadMap", "EnableGamepad5"}, {"Controller", "SourceP5"},
    {"GamepadMap", "EnableGamepad6"}, {"Controller", "SourceP6"},     {"GamepadMap", "EnableGamepad7"},
    {"Controller", "SourceP7"},      {"GamepadMap", "EnableGamepad8"}, {"Controller", "SourceP8"},
    {"Rewind", "Enabled"},           {"Rewind", "Depth"},             {"Rewind", "Interval"},
    {"KeyMap", "VolumeUp"},          {"KeyMap", "VolumeDown"},        {"Sound", "AudioDevice"},
};

bool is_blank(char c) { return c == ' ' || c == '\t'; }
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + ('a' - 'A')) : c; }

const char* skip_blanks(const char* p, const char* end) {
  while (p < end && is_blank(*p)) ++p;
  return p;
}

// Whether the line [p, end) sets `key`, possibly commented out: blanks, an
// optional "#" and blanks, the key in any case, blanks, "=".
bool line_sets_key(const char* p, const char* end, const char* key) {
  p = skip_blanks(p, end);
  // Only one '#' is skipped, so "## Volume = 1" does not match and stays as it was.
  if (p < end && *p == '#') p = skip_blanks(p + 1, end);
  for (; *key; ++key, ++p) {
    if (p >= end || ascii_lower(*p) != ascii_lower(*key)) return false;
  }
  // For key "Volume", "  # volume = 80" matches, so a commented-out line is replaced by a live
  // one; "VolumeUp = x" fails here because 'U' is neither blank nor '='.
  p = skip_blanks(p, end);
  return p < end && *p == '=';
}

void append_section_rows(KvsRow* rows, int count, const char* section, ByteBuffer* out) {
  for (int i = 0; i < count; ++i) {
    // Rows already written, by a replaced line or an earlier call, are skipped, so each row
    // appears at most once.
    if (rows[i].written || !str_ieq(rows[i].section, section)) continue;
    AppendKeyValueLine(out, &rows[i]);
    rows[i].written = 1;
  }
}

const char* bool_text(uint8_t v) { return v ? "true" : "false"; }

}  // namespace

// A section and key missing from the table go to host_fatal_error instead of returning a row.
KvsRow* FindKvsRow(KvsRow* rows, int count, const char* section, const char* key) {
  for (int i = 0; i < count; ++i) {
    if (str_ieq(rows[i].section, section) && str_ieq(rows[i].key, key)) return &rows[i];
  }
  host_fatal_error("WriteConfigFile: no kvs row for the requested key");
}

void SetKvsRow(KvsRow* rows, int count, const char* section, const char* key, const char* fmt, ...) {
  KvsRow* row = FindKvsRow(rows, count, section, key);
  va_list ap;
  va_start(ap, fmt);
  // A value longer than the row's buffer is cut by vsnprintf.
  std::vsnprintf(row->value, sizeof row->value, fmt, ap);
  va_end(ap);
}

void TextBufferAppend(ByteBuffer* out, const char* text) { buf_append(out, text, std::strlen(text)); }

// The key is written as spelt in the row table, whatever case the old line used.
void AppendKeyValueLine(ByteBuffer* out, const KvsRow* row) {
  TextBufferAppend(out, row->key);
  TextBufferAppend(out, " = ");
  TextBufferAppend(out, row->value);
  TextBufferAppend(out, "\n");
}

void config_build_rows(KvsRow rows[kConfigRowCount]) {
  const ConfigRecord& c = g_config;
  const int n = kConfigRowCount;
  // Every row starts empty and unwritten; the calls below fill each one.
  for (int i = 0; i < n; ++i) rows[i] = {kRowKeys[i].section, kRowKeys[i].key, {}, 0};
  static const char* const kAspect[3] = {"4:3", "8:7", "1:1"};

  // A WindowScale of 0 (not set) is written as 3.
  SetKvsRow(rows, n, "Graphics", "WindowScale", "%d", c.WindowScale ? c.WindowScale : 3);
  SetKvsRow(rows, n, "Graphics", "Fullscreen", "%d", c.Fullscreen);
  // Out-of-range aspects fall back to "4:3"; every name written is one parse_display_aspect reads
  // back.
  SetKvsRow(rows, n, "Graphics", "DisplayAspect", "%s", kAspect[c.DisplayAspect <= 2 ? c.DisplayAspect : 0]);
  SetKvsRow(rows, n, "Graphics", "OutputMethod", "%s",
            c.OutputMethod == 2 ? "OpenGL" : c.OutputMethod == 1 ? "SDL-Software" : "SDL");
  SetKvsRow(rows, n, "Graphics", "LinearFiltering", "%d", c.LinearFiltering ? 1 : 0);
  SetKvsRow(rows, n, "Graphics", "Shader", "%s", c.Shader ? c.Shader : "");
  SetKvsRow(rows, n, "Graphics", "Widescreen", "%d", c.Widescreen ? 1 : 0);
  SetKvsRow(rows, n, "Sound", "EnableAudio", "%d", c.EnableAudio ? 1 : 0);
  SetKvsRow(rows, n, "Sound", "AudioFreq", "%d", c.AudioFreq);
  SetKvsRow(rows, n, "GamepadMap", "EnableGamepad1", "%s", bool_text(c.EnableGamepad[0]));
  SetKvsRow(rows, n, "GamepadMap", "EnableGamepad2", "%s", bool_text(c.EnableGamepad[1]));
  SetKvsRow(rows, n, "General", "SkipLauncher", "%d", c.SkipLauncher ? 1 : 0);
  SetKvsRow(rows, n, "GamepadMap", "GamepadDeadzone", "%d", c.GamepadDeadzone);
  SetKvsRow(rows, n, "Netplay", "PlayerName", "%s", c.PlayerName);
  SetKvsRow(rows, n, "Graphics", "FrameBlend", "%d", c.FrameBlend ? 1 : 0);
  SetKvsRow(rows, n, "Graphics", "VSync", "%s", c.VSync == 2 ? "adaptive" : c.VSync ? "1" : "0");
  // An empty Renderer is written as "auto".
  SetKvsRow(rows, n, "Graphics", "Renderer", "%s", c.Renderer[0] ? c.Renderer : "auto");
  SetKvsRow(rows, n, "General", "RunAhead", "%d", c.RunAhead);
  SetKvsRow(rows, n, "Sound", "Volume", "%d", c.Volume);
  SetKvsRow(rows, n, "Sound", "AudioDevice", "%s", c.AudioDevice);
  SetKvsRow(rows, n, "Controller", "SourceP1", "%d", c.SourceP[0]);
  SetKvsRow(rows, n, "Controller", "SourceP2", "%d", c.SourceP[1]);
  for (int p = 3; p <= 8; ++p) {
    char pad_key[32], source_key[24];  // room for any int, so the compiler can prove no cut
    std::snprintf(pad_key, sizeof pad_key, "EnableGamepad%d", p);
    std::snprintf(source_key, sizeof source_key, "SourceP%d", p);
    SetKvsRow(rows, n, "GamepadMap", pad_key, "%s", bool_text(c.EnableGamepad[p - 1]));
    SetKvsRow(rows, n, "Controller", source_key, "%d", c.SourceP[p - 1]);
    // Players the title does not have are neither written nor added.
    if (p > ConfigPlayerCount()) {
      // With 2 players, rows 3..8 are marked written, so the merge neither replaces nor appends
      // them and existing EnableGamepad3..8 and SourceP3..8 lines are copied unchanged.
      FindKvsRow(rows, n, "GamepadMap", pad_key)->written = 1;
      FindKvsRow(rows, n, "Controller", source_key)->written = 1;
    }
  }
  SetKvsRow(rows, n, "Rewind", "Enabled", "%d", c.RewindEnabled ? 1 : 0);
  SetKvsRow(rows, n, "Rewind", "Depth", "%d", c.RewindDepth);
  SetKvsRow(rows, n, "Rewind", "Interval", "%d", c.RewindInterval);
  // Without EnableRewindRows the [Rewind] rows are handled the same way.
  if (!ConfigRewindRowsEnabled()) {
    static const char* const kRewindKeys[] = {"Enabled", "Depth", "Interval"};
    for (const char* key : kRewindKeys) FindKvsRow(rows, n, "Rewind", key)->written = 1;
  }
  // The volume keys get fixed values and are written only when VolumeKeysMigrated holds; otherwise
  // their lines are left as they are.
  SetKvsRow(rows, n, "KeyMap", "VolumeUp", "%s", "Keypad +");
  SetKvsRow(rows, n, "KeyMap", "VolumeDown", "%s", "Keypad -");
  if (!VolumeKeysMigrated()) {
    FindKvsRow(rows, n, "KeyMap", "VolumeUp")->written = 1;
    FindKvsRow(rows, n, "KeyMap", "VolumeDown")->written = 1;
  }
}

void config_merge_text(KvsRow* rows, int count, const char* old_text, size_t old_size, ByteBuffer* out) {
  char section[64] = "";  // current section name, empty before the first section line
  const char* end_of_text = old_text + old_size;
  for (const char* line = old_text; line < end_of_text;) {
    const char* lf = static_cast<const char*>(std::memchr(line, '\n', size_t(end_of_text - line)));
    const char* next = lf ? lf + 1 : end_of_text;
    const char* end = lf ? lf : end_of_text;
    // The '\n' and a '\r' before it are dropped; every copied line ends in a single '\n',
    // including a last line that had none.
    if (end > line && end[-1] == '\r') --end;
    const char* first = skip_blanks(line, end);

    // Lines before the first section line, comments, and keys without a row are copied as they
    // are.
    bool copy = true;
    if (first < end && *first == '[') {
      // A new section line first appends the previous section's unwritten rows, so they land just
      // before this header.
      if (section[0]) append_section_rows(rows, count, section, out);
      size_t n = 0;
      // The name runs to ']' and is cut at 63 characters; text after ']' is ignored.
      for (const char* p = first + 1; p < end && *p != ']' && *p && n < sizeof section - 1; ++p) section[n++] = *p;
      section[n] = '\0';
    } else if (section[0]) {
      // The first unwritten row of this section that the line sets replaces it; a later line for a
      // key already written is copied unchanged.
      for (int i = 0; i < count && copy; ++i) {
        if (rows[i].written || !str_ieq(rows[i].section, section) || !line_sets_key(line, end, rows[i].key)) continue;
        AppendKeyValueLine(out, &rows[i]);
        rows[i].written = 1;
        copy = false;
      }
      // Obsolete MSU-1 keys leave the [Sound] section.
      if (copy && str_ieq(section, "Sound") &&
          (line_sets_key(line, end, "Msu1Enabled") || line_sets_key(line, end, "Msu1Dir")))
        copy = false;
    }
    if (copy) {
      buf_append(out, line, size_t(end - line));
      TextBufferAppend(out, "\n");
    }
    line = next;
  }
  // The last section's unwritten rows go at the end of the text.
  if (section[0]) append_section_rows(rows, count, section, out);
  // Missing sections follow in the order of their first row.
  for (int i = 0; i < count; ++i) {
    // With no [Rewind] in the file and rewind rows enabled, "\n[Rewind]\n" and its three rows are
    // appended; appending marks them, so the header appears once.
    if (rows[i].written) continue;
    TextBufferAppend(out, "\n[");
    TextBufferAppend(out, rows[i].section);
    TextBufferAppend(out, "]\n");
    append_section_rows(rows, count, rows[i].section, out);
  }
}

namespace {

// The rows before and after config.local.ini was read.
struct OverlayRows {
  // True between config_overlay_end and config_overlay_forget; only then are the snapshots
  // compared.
  bool loaded;
  KvsRow before[kConfigRowCount], after[kConfigRowCount];
};
OverlayRows g_overlay;

// Rows the overlay set and the player left as they were keep config.ini's
// own line (or its absence).
void keep_overlay_rows(KvsRow rows[kConfigRowCount]) {
  if (!g_overlay.loaded) return;
  for (int i = 0; i < kConfigRowCount; ++i) {
    const bool overlay_set = std::strcmp(g_overlay.before[i].value, g_overlay.after[i].value) != 0;
    // config.ini has Volume = 100 and the overlay 50, so before is "100" and after "50"; while the
    // record still gives "50" the row is marked written and config.ini keeps 100, but a new value
    // 70 is written.
    if (overlay_set && std::strcmp(rows[i].value, g_overlay.after[i].value) == 0) rows[i].written = 1;
  }
}

}  // namespace

// Snapshot of the record's rows before the overlay file is parsed.
void config_overlay_begin(void) { config_build_rows(g_overlay.before); }

void config_overlay_end(void) {
  // Taken after parsing and LoadConfigFile's default bindings.
  config_build_rows(g_overlay.after);
  g_overlay.loaded = true;
}

void config_overlay_forget(void) { g_overlay.loaded = false; }

void WriteConfigFile(const char* path) {
  if (!path) path = "config.ini";
  KvsRow rows[kConfigRowCount];
  config_build_rows(rows);
  keep_overlay_rows(rows);

  uint64_t old_size = 0;
  FileReadStatus status;
  char* old_text = read_text_file(path, &old_size, &status);
  if (status == kFileReadFailed) {
    // Rebuilding a file we could not read would throw away the player's lines.
    config_message("Warning: unable to read config file %s; it is left as it was\n", path);
    return;
  }
  ByteBuffer out{};
  // A null text without a read failure merges as empty text, so every unmarked row is appended
  // under its section header.
  config_merge_text(rows, kConfigRowCount, old_text ? old_text : "", old_text ? size_t(old_size) : 0, &out);
  std::free(old_text);
  // A write failure only prints a warning.
  if (!write_file_replace(path, out.data, size_t(out.size))) config_message("Warning: unable to write config file %s\n", path);
  std::free(out.data);
}

void config_set_title_default_text(const char* text) { g_title_default_text = text; }

const char* host_default_config_text(void) {
  if (g_title_default_text) return g_title_default_text;
  if (!keymap_alternate_hotkeys()) return kDefaultConfigText;
  // Keeps the text before the SaveStateMenu line, inserts the three alternate lines and resumes
  // after the Load line, so the default SaveStateMenu, Rewind and Load lines are dropped and the
  // Save line stays.
  const char* menu_line = std::strstr(kDefaultConfigText, "SaveStateMenu = F11\n");
  const char* load_line = std::strstr(kDefaultConfigText, "\nLoad =") + 1;
  const char* after_load = std::strchr(load_line, '\n') + 1;
  // Rebuilt into the same static buffer on each call.
  std::snprintf(g_alternate_text, sizeof g_alternate_text, "%.*s%s%s", int(menu_line - kDefaultConfigText),
                kDefaultConfigText, kAlternateHotkeyLines, after_load);
  return g_alternate_text;
}

void ConfigApplyMigrations(const char* config_path) {
  // Each flag triggers its own rewrite, so with both set config.ini is written twice; the rows
  // come from the record, which already holds the migrated values.
  if (VolumeKeysMigrated()) {
    host_log("config: VolumeUp/VolumeDown moved from Shift+= / Shift+- to Keypad + / Keypad - (rewriting config.ini)");
    WriteConfigFile(config_path);
  }
  if (DeadzoneMigrated()) {
    host_log("config: GamepadDeadzone moved from the former default 10000 (30%%) to %d (10%%) (rewriting config.ini)",
             kGamepadDeadzoneDefault);
    WriteConfigFile(config_path);
  }
}
