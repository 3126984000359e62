/*
 * Implements `run_window` and the shared helpers declared in launcher.h. `run_window` clears the
 * kept rebuild request and first lets the picker self-test and the netplay handoff answer.
 * Otherwise it reads the saved window size, opens the window through the current front end, loads
 * config.ini, builds the model and runs the frame loop. After the loop it waits for a setup job,
 * saves the window size, closes the window and turns the loop's result into a RunWindowResult.
 * Settings and config.ini are written for every result except a disc check, and the entry state
 * and boot timing live in file-scope globals.
 */
#include <SDL.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/host_log.h"
#include "base/text_util.h"
#include "launcher/bindings/bind_bridge.h"
#include "launcher/model/config_ini_view.h"
#include "launcher/content/content_selection.h"
#include "launcher/window/file_picker.h"
#include "launcher/launcher.h"
#include "launcher/launcher_front_end.h"
#include "launcher/model/launcher_model.h"
#include "launcher/window/launcher_window.h"
#include "launcher/netplay/netplay_handoff.h"
#include "launcher/model/platform_profile.h"
#include "launcher/jobs/settings_ops.h"
#include "launcher/jobs/setup_job.h"
#include "launcher/model/theme.h"

namespace {

constexpr size_t kRebuildRequestSize = 512;
// Bounds `size_path` in run_window: hux_window_size_path refuses any folder that would not fit
// here, even when the caller's capacity is larger.
constexpr size_t kSizePathSize = 1024;
constexpr size_t kSizeFileNameRoom = 20;  // "launcher-window.ini" and its NUL
// A longer line arrives in several fgets pieces, and each piece is checked for a key prefix on its
// own.
constexpr int kSizeLineSize = 256;
// How long the launcher's exit waits for a setup job still running (the
// window was closed in the middle of one); after that it finishes in the
// background and the process waits for it before it ends.
constexpr int kJobExitWaitMs = 5000;

// The window and the pages' frame loop.
constexpr LauncherFrontEnd kBuiltInFrontEnd = {platform_open, hux_platform_set_icon, hux_platform_close,
                                               hux_platform_set_quit_on_close, backend_run};

// `rebuild_request` is emptied at every run_window entry and filled only at a rebuild exit that
// has a script path, so an empty string means none is kept.
struct EntryState {
  const LauncherFrontEnd* front_end = &kBuiltInFrontEnd;
  int ingame = 0;
  char rebuild_request[kRebuildRequestSize] = "";
};

EntryState g_entry;

// `first` at zero means no mark has been printed yet, and both counters are SDL
// performance-counter ticks.
struct BootTiming {
  int on = -1;  // -1 not read yet
  double frequency = 0;
  uint64_t first = 0, previous = 0;
};

BootTiming g_boot;

// Reads the environment once and caches the answer in `on`. For example, an empty
// PSX_LAUNCHER_BOOT_TIMING with ZEP_BOOT_TIMING="1" turns timing on, "0x" turns it off, and a zero
// counter frequency turns it off too.
bool boot_timing_on(void) {
  if (g_boot.on >= 0) return g_boot.on != 0;
  const char* v = std::getenv("PSX_LAUNCHER_BOOT_TIMING");
  if (!v || !*v) v = std::getenv("ZEP_BOOT_TIMING");
  g_boot.frequency = double(SDL_GetPerformanceFrequency());
  g_boot.on = v && *v && *v != '0' && g_boot.frequency > 0;
  return g_boot.on != 0;
}

// "logical_width=1200": the number when the line holds a valid size, else 0.
int parse_size_line(const char* text) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  // errno catches a value too large for long, and the range check rejects 0, so 0 can stand for
  // "invalid".
  if (errno != 0 || end == text || v < kLauncherMinLogical || v > kLauncherMaxLogical) return 0;
  for (; *end; end++)
    if (*end != ' ' && *end != '\t' && *end != '\r' && *end != '\n') return 0;
  return int(v);
}

bool size_in_range(int v) { return v >= kLauncherMinLogical && v <= kLauncherMaxLogical; }

void copy_truncated(char* out, size_t capacity, const char* text) {
  if (!out || !capacity) return;
  // snprintf truncates and always terminates when capacity is above zero, and a null text gives
  // "".
  std::snprintf(out, capacity, "%s", text ? text : "");
}

}  // namespace

// ---------------------------------------------------------------------------

void hux_set_front_end(const LauncherFrontEnd* front_end) {
  // Null restores the built-in table, so g_entry.front_end is never null; later code dereferences
  // it without a check.
  g_entry.front_end = front_end ? front_end : &kBuiltInFrontEnd;
}

const LauncherFrontEnd* hux_front_end(void) { return g_entry.front_end; }

void hux_set_ingame_mode(int on) {
  g_entry.ingame = on != 0;
  // In-game (1) passes 0, which keeps SDL running when the window closes.
  if (g_entry.front_end->set_quit_on_close) g_entry.front_end->set_quit_on_close(!g_entry.ingame);
}

int hux_rebuild_request(char* out, size_t capacity) {
  if (!out || !capacity || !g_entry.rebuild_request[0]) return 0;
  copy_truncated(out, capacity, g_entry.rebuild_request);
  return 1;
}

void hux_boot_mark(const char* label) {
  if (!boot_timing_on()) return;
  const uint64_t now = SDL_GetPerformanceCounter();
  // The first mark sets both counters, so it prints +0.0 and a total of 0.0.
  if (!g_boot.first) g_boot.first = g_boot.previous = now;
  // Ticks times 1000 over ticks per second: with a frequency of 1,000,000 and 2,500 ticks elapsed,
  // this gives 2.5 ms.
  const double since_previous = double(now - g_boot.previous) * 1000.0 / g_boot.frequency;
  const double since_first = double(now - g_boot.first) * 1000.0 / g_boot.frequency;
  g_boot.previous = now;
  host_say(stderr, "[boot-timing] +%7.1f ms  total %7.1f ms  %s\n", since_previous, since_first,
           label && *label ? label : "?");
}

const char* hux_text(const char* text) { return text ? text : ""; }

char* hux_str_trim(char* text) {
  if (!text) return text;
  while (std::isspace(static_cast<unsigned char>(*text))) text++;
  size_t n = std::strlen(text);
  while (n && std::isspace(static_cast<unsigned char>(text[n - 1]))) text[--n] = '\0';
  return text;
}

int hux_str_equal_nocase(const char* a, const char* b) { return a && b && str_ieq(a, b); }

int hux_window_size_path(const char* config_ini_path, char* out, size_t capacity) {
  if (!config_ini_path || !*config_ini_path || !out || !capacity) return 0;
  const char* slash = std::strrchr(config_ini_path, '/');
  const char* backslash = std::strrchr(config_ini_path, '\\');
  // Takes the later of the two separators, so a mixed path like "C:\games/cfg/config.ini" splits
  // at the '/'.
  const char* sep = !slash ? backslash : !backslash ? slash : slash > backslash ? slash : backslash;
  // `folder` counts the separator: "/home/u/cfg/config.ini" gives 12, and the output is
  // "/home/u/cfg/launcher-window.ini". With no separator it is 0, and the file lands in the
  // working directory.
  const size_t folder = sep ? size_t(sep - config_ini_path) + 1 : 0;
  if (folder + kSizeFileNameRoom > kSizePathSize || folder + kSizeFileNameRoom > capacity) return 0;
  std::snprintf(out, capacity, "%.*slauncher-window.ini", int(folder), config_ini_path);
  return 1;
}

int hux_window_size_read(const char* path, int* width, int* height) {
  FILE* f = path ? std::fopen(path, "rb") : nullptr;
  if (!f) return 0;
  const int ok = hux_window_size_parse(f, width, height);
  std::fclose(f);
  return ok;
}

int hux_window_size_parse(FILE* f, int* width, int* height) {
  if (!f) return 0;
  int w = 0, h = 0;
  char line[kSizeLineSize];
  // A later line overrides an earlier one, and an invalid later line resets that size to 0, which
  // fails the whole read.
  while (std::fgets(line, sizeof line, f)) {
    if (const char* v = str_after_prefix(line, "logical_width="))
      w = parse_size_line(v);
    else if (const char* v2 = str_after_prefix(line, "logical_height="))
      h = parse_size_line(v2);
  }
  if (!w || !h) return 0;
  *width = w;
  *height = h;
  return 1;
}

int hux_window_size_write(const char* path, int width, int height) {
  // The range check keeps a window size the reader would reject from ever reaching the file.
  if (!path || !size_in_range(width) || !size_in_range(height)) return 0;
  char text[128];
  const int n =
      std::snprintf(text, sizeof text,
                    "# Launcher dimensions in logical UI units.\nlogical_width=%d\nlogical_height=%d\n", width, height);
  return n > 0 && write_file_replace(path, text, size_t(n));
}

int run_window(const char* title, LauncherSettings* settings, LauncherConfig* config, const char* folder,
               const char* current_rom_path, char* out, size_t out_capacity) {
  (void)folder;
  g_entry.rebuild_request[0] = '\0';
  // The self-test exits before anything is stored or opened.
  if (hux_picker_selftest()) return kRunWindowUnavailable;
  int handed_off = kRunWindowQuit;
  // The handoff can answer the whole call on its own; its result defaults to quit.
  if (hux_netplay_handoff(settings, config, current_rom_path, out, out_capacity, &handed_off)) return handed_off;
  hux_boot_mark("hux:run_window:enter");

  // The defaults stay when there is no config, no size path can be built, or the file is invalid,
  // since a failed read leaves them untouched.
  int width = kLauncherDefaultWidth, height = kLauncherDefaultHeight;
  char size_path[kSizePathSize];
  const bool size_file = config && hux_window_size_path(config->config_ini_path, size_path, sizeof size_path);
  if (size_file) hux_window_size_read(size_path, &width, &height);

  const LauncherFrontEnd* fe = g_entry.front_end;
  if (!fe->platform_open || !fe->platform_close || !fe->backend_run) {
    host_say(stderr, "[launcher] the launcher window is not part of this build\n");
    return kRunWindowUnavailable;
  }
  // Applied again here so that a front end set after hux_set_ingame_mode also gets the mode.
  if (fe->set_quit_on_close) fe->set_quit_on_close(!g_entry.ingame);
  LauncherWindow window{};
  if (!fe->platform_open(&window, title ? title : "Launcher", width, height)) return kRunWindowUnavailable;
  if (config && fe->set_icon) fe->set_icon(&window, config->icon_path);

  // Over a paused game the host's settings already hold the running values.
  if (!config || !config->over_paused_game) hux_settings_load_config_ini(settings, config);
  LauncherModel model;
  hux_model_init(&model, settings, config, current_rom_path);
  model.is_snes_profile = hux_profile_is_snes(config) != 0;
  hux_bind_load_all(&model, config ? config->config_ini_path : nullptr, config ? config->keybinds_path : nullptr);
  // The snapshot is taken after the config load, model init and bind load, so values the player
  // did not change in the window are not rewritten.
  const LauncherSettings snapshot = model.settings;  // only what differs from it is written to config.ini
  hux_boot_mark("hux:model+binds_ready");

  LauncherTheme theme;
  hux_theme_for_console(&theme, config ? config->console_id : nullptr);
  const int launch = fe->backend_run(&window, &model, &theme);
  // `model` lives in this stack frame, so a running setup job gets up to 5 s to stop before the
  // model is read and goes out of scope.
  hux_job_finish_for_exit(&model, kJobExitWaitMs);

  // A window that reports an out-of-range size leaves the file as it was.
  if (size_file && size_in_range(window.logical_width) && size_in_range(window.logical_height))
    hux_window_size_write(size_path, window.logical_width, window.logical_height);
  fe->platform_close(&window);
  hux_boot_mark("hux:platform_closed");
  if (model.disc_check_close) return kRunWindowDiscCheck;

  hux_model_store_settings(&model, settings);
  hux_settings_write_config_ini(&model.settings, &snapshot, config);
  // PLAY and rebuild go on; every other answer (0 included) is a quit.
  if (launch != kLaunchPlay && launch != kLaunchRebuild) {
    if (settings) settings->match_session = MatchSession{};
    return kRunWindowQuit;
  }
  if (out && out_capacity) {
    // A close over the paused game goes back to it, whatever was chosen.
    const char* launch_path = model.resumes_paused_game ? "" : hux_model_launch_path(&model);
    // With an empty launch path this falls back to `current_rom_path`; when that is null, `out`
    // gets "".
    copy_truncated(out, out_capacity, *launch_path ? launch_path : current_rom_path);
  }
  if (launch == kLaunchRebuild) {
    // The rebuild's exit remembers this file in rom.cfg: only one PLAY
    // would start.
    if (out && out_capacity && hux_model_content_unplayable(&model)) out[0] = '\0';
    // Without a script path the request stays empty from entry, so hux_rebuild_request then
    // returns 0.
    if (model.rebuild_script_path[0])
      copy_truncated(g_entry.rebuild_request, sizeof g_entry.rebuild_request, model.rebuild_script_path);
    return kRunWindowRebuild;
  }
  return kRunWindowPlay;
}

const HostLauncherEntry* launcher_host_entry(void) {
  static const HostLauncherEntry entry = {
      run_window, hux_set_ingame_mode, hux_config_apply_platform,
      nullptr,  // the setup pipeline attaches here once it is part of the build
      nullptr,
  };
  // The table is static, so every call returns the same pointer.
  return &entry;
}
