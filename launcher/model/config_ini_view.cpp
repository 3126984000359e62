/*
 * Reads and writes the launcher's config.ini settings through one table of rows. Each row names a
 * section and key, the offset and width of its LauncherSettings field, an optional LauncherConfig
 * flag that gates it, a value kind and an inclusive range. Reading walks the file line by line,
 * tracks the current section and gives each key=value to the first matching open row, which stores
 * the value only when it parses. Writing compares the current settings with a snapshot and sends
 * each changed, valid, gated-open value to hux_ini_set one key at a time. Reading and writing both
 * do nothing unless the console name is "SUPER NINTENDO".
 */
#include "launcher/model/config_ini_view.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/host_log.h"
#include "base/text_util.h"
#include "launcher/model/ini_set.h"
#include "launcher/launcher.h"
#include "launcher/model/launcher_model.h"

namespace {

constexpr size_t kLinePiece = 2048;  // longer lines are dropped whole
// A longer section name is cut to 63 characters and then matches no row.
constexpr size_t kSectionSize = 64;
constexpr int kValueTextSize = 32;

// FIELD gives a row's offset and width for a whole field; SEAT gives one element of an array
// field, so SEAT(seat_source, 1) is the offset of seat_source plus one element's size, with one
// element's width.
#define FIELD(f) offsetof(LauncherSettings, f), sizeof(LauncherSettings::f)
#define SEAT(f, i) offsetof(LauncherSettings, f) + (i) * sizeof(LauncherSettings::f[0]), sizeof(LauncherSettings::f[0])

// Order matters: reading stops at the first matching row and writing goes in table order. Sections
// and keys match ignoring ASCII case, and string rows leave lo and hi at 0, unused.
const ConfigIniRow kRows[kConfigIniRowCount] = {
    {"Graphics", "WindowScale", FIELD(window_scale), nullptr, kIniKindInteger, 1, 8},
    {"Graphics", "Fullscreen", FIELD(fullscreen), nullptr, kIniKindInteger, 0, 2},
    {"Graphics", "IgnoreAspectRatio", FIELD(ignore_aspect_ratio), nullptr, kIniKindBoolean, 0, 1},
    {"Graphics", "LinearFiltering", FIELD(linear_filtering), nullptr, kIniKindBoolean, 0, 1},
    {"Graphics", "OutputMethod", FIELD(output_method), nullptr, kIniKindOutputMethod, 0, 2},
    {"Graphics", "Shader", FIELD(shader_path), &LauncherConfig::shader_offered, kIniKindString, 0, 0},
    {"Graphics", "DisplayAspect", FIELD(display_aspect), &LauncherConfig::aspect_offered, kIniKindAspect, 0, 2},
    {"Graphics", "FrameBlend", FIELD(frame_blend), &LauncherConfig::frame_blend_offered, kIniKindBoolean, 0, 1},
    {"Graphics", "VSync", FIELD(vsync_mode), &LauncherConfig::vsync_offered, kIniKindSyncMode, 1, 3},
    {"Graphics", "Renderer", FIELD(renderer_name), &LauncherConfig::renderer_offered, kIniKindString, 0, 0},
    {"Sound", "EnableAudio", FIELD(enable_audio), nullptr, kIniKindBoolean, 0, 1},
    {"Sound", "AudioFreq", FIELD(audio_freq), nullptr, kIniKindInteger, 8000, 96000},
    {"Sound", "Volume", FIELD(volume), nullptr, kIniKindInteger, 0, 100},
    {"Sound", "Msu1Enabled", FIELD(msu1_enabled), &LauncherConfig::msu1_offered, kIniKindBoolean, 0, 1},
    {"Sound", "Msu1Dir", FIELD(msu1_dir), &LauncherConfig::msu1_offered, kIniKindString, 0, 0},
    {"General", "SkipLauncher", FIELD(skip_launcher), nullptr, kIniKindBoolean, 0, 1},
    {"General", "RunAhead", FIELD(run_ahead), &LauncherConfig::run_ahead_offered, kIniKindInteger, 0, 4},
    {"Rewind", "Enabled", FIELD(rewind_enabled), &LauncherConfig::rewind_offered, kIniKindBoolean, 0, 1},
    {"Rewind", "Depth", FIELD(rewind_depth), &LauncherConfig::rewind_offered, kIniKindInteger, 1, 600},
    {"Rewind", "Interval", FIELD(rewind_interval), &LauncherConfig::rewind_offered, kIniKindInteger, 1, 60},
    {"Controller", "SourceP1", SEAT(seat_source, 0), nullptr, kIniKindInteger, 0, 2},
    {"Controller", "SourceP2", SEAT(seat_source, 1), nullptr, kIniKindInteger, 0, 2},
    {"GamepadMap", "Deadzone", SEAT(deadzone, 0), nullptr, kIniKindInteger, 0, 100},
    {"GamepadMap", "DeadzoneP2", SEAT(deadzone, 1), nullptr, kIniKindInteger, 0, 100},
    {"Controller", "GuidP1", SEAT(pad_guid, 0), nullptr, kIniKindString, 0, 0},
    {"Controller", "GuidP2", SEAT(pad_guid, 1), nullptr, kIniKindString, 0, 0},
};

#undef FIELD
#undef SEAT

// A null gate is always open; otherwise the config flag is read, so `config` must not be null.
bool gate_open(const ConfigIniRow& row, const LauncherConfig* config) { return !row.gate || config->*row.gate; }

char* field_ptr(LauncherSettings* s, const ConfigIniRow& row) { return reinterpret_cast<char*>(s) + row.offset; }
const char* field_ptr(const LauncherSettings* s, const ConfigIniRow& row) {
  return reinterpret_cast<const char*>(s) + row.offset;
}

int32_t get_int(const LauncherSettings* s, const ConfigIniRow& row) {
  int32_t v;
  // memcpy avoids alignment and aliasing trouble, and integer rows are always read as four bytes,
  // whatever row.width holds.
  std::memcpy(&v, field_ptr(s, row), sizeof v);
  return v;
}

void set_int(LauncherSettings* s, const ConfigIniRow& row, int32_t v) { std::memcpy(field_ptr(s, row), &v, sizeof v); }

// A base-10 number taking the whole text, within the row's range.
bool parse_number(const ConfigIniRow& row, const char* text, int32_t* out) {
  if (!*text) return false;
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  // Trailing characters are rejected, so text must be trimmed first: "5x" fails, and "9" fails for
  // WindowScale (1..8).
  if (errno != 0 || end == text || *end != '\0' || v < row.lo || v > row.hi) return false;
  *out = int32_t(v);
  return true;
}

// Cuts a number's value at the first "#" or ";" and trims it again.
char* strip_comment(char* value) {
  // Used only for non-string rows, so "3 ; note" becomes "3" while string values keep any '#' or
  // ';'.
  value[std::strcspn(value, "#;")] = '\0';
  return hux_str_trim(value);
}

// The text of a string field, when it ends within the field.
const char* field_text(const LauncherSettings* s, const ConfigIniRow& row) {
  const char* p = field_ptr(s, row);
  // A field with no terminator inside its width gives null, and the writer then skips that row.
  return std::memchr(p, '\0', row.width) ? p : nullptr;
}

// Spells a value the way the parser reads it: OutputMethod 2 gives "OpenGL", VSync 2 gives "0" and
// DisplayAspect 0 gives "4:3". Values outside the named ones fall to the last choice.
void spell(const ConfigIniRow& row, int32_t v, char* out, size_t size) {
  switch (row.kind) {
    case kIniKindOutputMethod:
      std::snprintf(out, size, "%s", v == 2 ? "OpenGL" : v == 1 ? "SDL-Software" : "SDL");
      break;
    case kIniKindSyncMode: std::snprintf(out, size, "%s", v == 3 ? "adaptive" : v == 2 ? "0" : "1"); break;
    case kIniKindAspect: std::snprintf(out, size, "%s", v == 2 ? "1:1" : v == 1 ? "8:7" : "4:3"); break;
    default: std::snprintf(out, size, "%d", v); break;
  }
}

void handle_key(LauncherSettings* s, const LauncherConfig* config, const char* section, const char* key, char* value) {
  for (const ConfigIniRow& row : kRows) {
    // A key whose row is gated closed, or that has no row, is ignored.
    if (!str_ieq(row.section, section) || !str_ieq(row.key, key) || !gate_open(row, config)) continue;
    hux_config_parse_value(&row, row.kind == kIniKindString ? value : strip_comment(value), s);
    return;
  }
}

}  // namespace

const ConfigIniRow* hux_config_ini_rows(void) { return kRows; }

int hux_profile_is_snes(const LauncherConfig* config) {
  // A null console name counts as not SNES.
  return config && config->console_name && str_ieq(config->console_name, "SUPER NINTENDO");
}

const char* hux_config_ini_path(const LauncherConfig* config) {
  // Falls back to "config.ini" relative to the working directory.
  return config && config->config_ini_path && *config->config_ini_path ? config->config_ini_path : "config.ini";
}

void hux_config_parse_value(const ConfigIniRow* row, const char* value, LauncherSettings* s) {
  if (!row || !value || !s) return;
  if (row->kind == kIniKindString) {
    const size_t n = std::strlen(value);
    // A value that does not fit with its terminator leaves the field unchanged rather than being
    // truncated.
    if (n >= row->width) return;
    std::memcpy(field_ptr(s, *row), value, n + 1);
    return;
  }
  int32_t v = -1;
  switch (row->kind) {
    case kIniKindBoolean:
      // Takes "true" or "false" in any case, or a number in the row's 0..1.
      if (str_ieq(value, "true"))
        v = 1;
      else if (str_ieq(value, "false"))
        v = 0;
      else if (!parse_number(*row, value, &v))
        return;
      break;
    case kIniKindOutputMethod:
      if (str_ieq(value, "SDL"))
        v = 0;
      else if (str_ieq(value, "SDL-Software"))
        v = 1;
      else if (str_ieq(value, "OpenGL"))
        v = 2;
      else
        return;
      break;
    case kIniKindSyncMode:
      // Numeric "0" maps to mode 2 and "1" to mode 1, matching the row's 1..3 range, with
      // "adaptive" as 3.
      if (str_ieq(value, "adaptive"))
        v = 3;
      else if (str_ieq(value, "0") || str_ieq(value, "false"))
        v = 2;
      else if (str_ieq(value, "1") || str_ieq(value, "true"))
        v = 1;
      else
        return;
      break;
    case kIniKindAspect:
      // Each display aspect has three accepted spellings, a ratio, a name and an index: "CRT" and
      // "0" both give 0.
      if (str_ieq(value, "4:3") || str_ieq(value, "CRT") || str_ieq(value, "0"))
        v = 0;
      else if (str_ieq(value, "8:7") || str_ieq(value, "SquarePixels") || str_ieq(value, "1"))
        v = 1;
      else if (str_ieq(value, "1:1") || str_ieq(value, "SquareFrame") || str_ieq(value, "2"))
        v = 2;
      else
        return;
      break;
    default:
      if (!parse_number(*row, value, &v)) return;
      break;
  }
  // Every branch that reaches here has set `v`; a failed parse returns earlier, so the field keeps
  // its value.
  set_int(s, *row, v);
}

void hux_settings_load_config_ini(LauncherSettings* s, const LauncherConfig* config) {
  // Not SNES, or no file: the settings stay as they were, with no error.
  if (!s || !config || !hux_profile_is_snes(config)) return;
  FILE* f = std::fopen(hux_config_ini_path(config), "rb");
  if (!f) return;
  hux_settings_read_config_ini(s, config, f);
  std::fclose(f);
}

void hux_settings_read_config_ini(LauncherSettings* s, const LauncherConfig* config, FILE* f) {
  if (!s || !config || !f || !hux_profile_is_snes(config)) return;
  char piece[kLinePiece];
  char section[kSectionSize] = "";
  while (std::fgets(piece, sizeof piece, f)) {
    const size_t n = std::strlen(piece);
    // A full piece with no newline before end of file means the line goes on; the rest is read up
    // to its newline and thrown away, and the next piece starts a new line.
    if (n == sizeof piece - 1 && piece[n - 1] != '\n' && !std::feof(f)) {
      // Too long for one piece: the whole line is dropped.
      int c;
      while ((c = std::fgetc(f)) != EOF && c != '\n') {
      }
      continue;
    }
    char* line = hux_str_trim(piece);
    // Comments are recognised only at line start; a trailing comment after a number is removed
    // later by strip_comment.
    if (!*line || *line == ';' || *line == '#') continue;
    if (*line == '[') {
      char* close = std::strchr(line, ']');
      // "[Graphics" with no ']' clears the section, so keys until the next header match no row;
      // text after ']' is ignored.
      if (!close) {
        section[0] = '\0';
        continue;
      }
      *close = '\0';
      // "[ Sound ]" becomes "Sound".
      std::snprintf(section, sizeof section, "%s", hux_str_trim(line + 1));
      continue;
    }
    // The first '=' splits, so a value may itself contain '='.
    char* eq = std::strchr(line, '=');
    if (!eq) continue;
    *eq = '\0';
    const char* key = hux_str_trim(line);
    handle_key(s, config, section, key, hux_str_trim(eq + 1));
  }
}

const char* hux_config_ini_string_problem(const char* text) {
  if (!text) return nullptr;
  // Control characters are checked before the comment characters, so they win when both appear.
  if (hux_ini_text_has_control(text)) return kConfigIniControlCharText;
  if (std::strpbrk(text, "#;")) return kConfigIniCommentCharText;
  return nullptr;
}

bool hux_model_check_config_ini_string(LauncherModel* model, const char* text) {
  const char* problem = hux_config_ini_string_problem(text);
  // The problem sentence goes to the status line, and true means the text may be stored.
  if (problem && model) std::snprintf(model->status_line, sizeof model->status_line, "%s", problem);
  return !problem;
}

bool hux_config_ini_writable(const char* path, char* why, size_t why_size) {
  auto refuse = [&](const char* reason, const char* detail) {
    // Gives "reason: detail", or just the reason when there is no detail.
    if (why && why_size) std::snprintf(why, why_size, "%s%s%s", reason, detail ? ": " : "", detail ? detail : "");
    return false;
  };
  if (why && why_size) why[0] = '\0';
  if (!path || !*path) return refuse("no file is named", nullptr);
  // The setter replaces a symlinked file at its target, beside the target.
  char resolved[PATH_MAX];
  const char* target = path;
  struct stat st;
  // If realpath fails, the link itself is checked.
  if (lstat(path, &st) == 0 && S_ISLNK(st.st_mode) && realpath(path, resolved)) target = resolved;
  if (stat(target, &st) == 0) {
    if (!S_ISREG(st.st_mode)) return refuse("it is not a regular file", nullptr);
    // Checked by its mode bits as the setter does, so a read-only file reads
    // as such for every user.
    if ((st.st_mode & 0222) == 0) return refuse("the file is read-only", nullptr);
    if (access(target, W_OK) != 0) return refuse(std::strerror(errno), nullptr);
    if (access(target, R_OK) != 0) return refuse("the file cannot be read", std::strerror(errno));
  } else if (errno != ENOENT) {
    return refuse(std::strerror(errno), nullptr);
  }
  const char* slash = std::strrchr(target, '/');
  // No slash gives "."; "/config.ini" gives "/"; "/a/b/config.ini" gives "/a/b".
  const std::string folder = !slash ? "." : slash == target ? "/" : std::string(target, size_t(slash - target));
  if (access(folder.c_str(), W_OK | X_OK) != 0) return refuse("its folder cannot be written", std::strerror(errno));
  return true;
}

void hux_settings_write_config_ini(const LauncherSettings* cur, const LauncherSettings* initial,
                                   const LauncherConfig* config) {
  if (!cur || !initial || !config || !hux_profile_is_snes(config)) return;
  const char* path = hux_config_ini_path(config);
  // A value the file does not take stays in the caller's settings (the game
  // starting now still gets it); the log says which one and why.
  auto set = [path](const char* section, const char* key, const char* value) {
    if (hux_ini_set(path, section, key, value)) return;
    char why[160];
    if (hux_config_ini_writable(path, why, sizeof why))
      std::snprintf(why, sizeof why, "the file could not be read or the value not stored");
    host_say(stderr, "[launcher] config.ini: [%s] %s not written: %s\n", section, key, why);
  };
  for (const ConfigIniRow& row : kRows) {
    if (!gate_open(row, config)) continue;
    if (row.kind == kIniKindString) {
      const char* now = field_text(cur, row);
      const char* was = field_text(initial, row);
      // Skipped when either side lacks a terminator within the field, or when nothing changed.
      if (!now || !was || std::strcmp(now, was) == 0) continue;
      if (const char* problem = hux_config_ini_string_problem(now)) {
        host_say(stderr, "[launcher] config.ini: [%s] %s not written: %s\n", row.section, row.key, problem);
        continue;
      }
      set(row.section, row.key, now);
      continue;
    }
    const int32_t now = get_int(cur, row);
    // An out-of-range integer is skipped, so the file keeps its old value.
    if (now == get_int(initial, row) || now < row.lo || now > row.hi) continue;
    char text[kValueTextSize];
    spell(row, now, text, sizeof text);
    set(row.section, row.key, text);
  }
  // These two keys have no row: a change of SourceP1 writes both SourceP1 above and EnableGamepad1
  // here, with source 0 giving "false" and 1 or 2 giving "true".
  static const char* const kEnableKeys[] = {"EnableGamepad1", "EnableGamepad2"};
  for (int seat = 0; seat < 2; seat++) {
    if (cur->seat_source[seat] == initial->seat_source[seat]) continue;
    // A keyboard seat takes a pad plugged in too; only "none" turns pads off.
    set("GamepadMap", kEnableKeys[seat], cur->seat_source[seat] != 0 ? "true" : "false");
  }
}
