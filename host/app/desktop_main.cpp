#include "host/app/desktop_main.h"

#include <SDL.h>
#include <fcntl.h>
#include <langinfo.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/host_log.h"
#include "base/host_services.h"
#include "base/text_util.h"
#include "core/apu/dsp.h"
#include "core/ppu/ppu.h"
#include "core/ppu/widescreen.h"
#include "host/app/command_line.h"
#include "host/app/launcher_handoff.h"
#include "host/app/main_loop.h"
#include "host/app/relaunch.h"
#include "host/app/rom_choice.h"
#include "host/app/runtime_hooks.h"
#include "host/app/working_folder.h"
#include "host/audio/audio_stream.h"
#include "host/config/config.h"
#include "host/config/config_writer.h"
#include "host/config/keybinds.h"
#include "host/config/keymap.h"
#include "host/crash/crash_report.h"
#include "host/diag/frame_dump.h"
#include "host/input/input.h"
#include "host/input/script.h"
#include "host/input/selftest.h"
#include "host/saves/rewind.h"
#include "host/saves/runahead.h"
#include "host/saves/save_folder.h"
#include "host/saves/savestate.h"
#include "host/saves/sram.h"
#include "host/saves/statemenu.h"
#include "host/video/osd.h"
#include "host/video/output_gl.h"
#include "host/video/output_sdl.h"
#include "mods/mod_runtime_c.h"
#include "platform/display.h"
#include "runtime/apu_sync.h"
#include "runtime/frame_driver.h"
#include "runtime/game_side.h"
#include "runtime/tier2_coverage.h"

namespace {

constexpr int kStdioBufferBytes = 4096;
constexpr size_t kModStatePathSize = 1100;
constexpr int kMaxWindowScale = 10;
constexpr int kDefaultWindowScale = 2;
constexpr int kDefaultAudioFreq = 44100;
constexpr int kDefaultAudioSamples = 2048;
constexpr const char kPreloadedMods[] = "mods/preloaded";
constexpr const char kNoSoundNote[] = "No sound device: silent";  // fits a 256-pixel picture
constexpr int kNoSoundNoteMs = 6000;

struct DesktopState {
  const DesktopDescriptor* d;
  char window_title[kDesktopWindowTitleSize];
  char launcher_title[kDesktopLauncherTitleSize];
  const char* program;      // argv[0]
  char program_abs[kDesktopRomPathSize];  // argv[0] made absolute before the working folder moved; "" when not
  const char* config_path;  // --config, kept for WriteConfigFile at exit
  char rom_path[kDesktopRomPathSize];
  bool mods_ready;
  char mod_state_path[kModStatePathSize];
  bool identity_ok;
  uint8_t identity_sha256[32];
  uint32_t identity_crc;
  KnownDump* catalog;  // owned for the process: the mod runtime keeps the pointer
  int catalog_count;
  char expected_dump_name[kDesktopLauncherTitleSize];
  uint8_t* rom;  // the ROM image; the console reads it for the process
  SDL_Window* window;
  SpcPlayer* spc;
  CommandLineOptions options;
};

DesktopState g;

bool has_text(const char* s) { return s && *s; }

// Hex text of exactly `digits` digits into bytes (most significant first).
bool parse_hex(const char* text, size_t digits, uint8_t* out) {
  if (!text || std::strlen(text) != digits) return false;
  for (size_t i = 0; i < digits; i += 2) {
    const int hi = hex_digit_value(text[i]), lo = hex_digit_value(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out[i / 2] = uint8_t(hi << 4 | lo);
  }
  return true;
}

// The PPU's output binding, refreshed by every geometry update.
void link_ppu_output(uint32_t* pixels, int pitch, uint32_t render_flags, int margin) {
  if (!g_ppu) return;
  ppu_set_output(g_ppu, pixels, pitch, render_flags);
  ppu_set_widescreen_margin(g_ppu, margin);
}

void install_output_title(const DesktopDescriptor* d) {
  OutputTitle t{};
  t.simulation_hz = d->simulation_hz > 0 ? d->simulation_hz : kDefaultSimulationHz;
  t.native_width = d->native_width;
  t.native_height = d->native_height;
  t.widescreen = d->widescreen != 0;
  t.offer_shaders = d->offer_shaders != 0;
  t.choose_native_size = d->choose_native_size;
  t.on_frame_number = d->on_frame_number;
  t.frame_render = d->game_info->frame_render;
  t.on_frame_buffer = d->on_frame_buffer;
  t.on_frame_buffer2 = d->on_frame_buffer2;
  t.compose_frame = d->compose_frame;
  t.present_rate = d->present_rate;
  t.window_width = d->window_width;
  t.window_height = d->window_height;
  t.adjust_output_rect = d->adjust_output_rect;
  host_output_set_title(&t);
  gl_set_present_hook(d->adjust_output_rect);

  OutputLinks links{};
  links.ppu_set_output = link_ppu_output;
  links.frame_bmp_dump = frame_bmp_dump;
  links.frame_dumps = framedump_presented;
  links.present_stage = main_loop_present_stage;
  links.request_gl_screenshot = gl_request_screenshot;
  host_output_set_links(&links);
}

// With KEYMAP_DUMP: which of the usual keys each hotkey ended up on.
void dump_keymap(void) {
  static const struct {
    const char* name;
    uint16_t command;
  } kCommands[] = {
      {"VolumeUp", kCmdVolumeUp}, {"VolumeDown", kCmdVolumeDown}, {"SaveStateMenu", kCmdSaveStateMenu},
      {"Rewind", kCmdRewind},     {"Screenshot", kCmdScreenshot}, {"DisplayPerf", kCmdDisplayPerf},
      {"Pause", kCmdPause},       {"Reset", kCmdReset},           {"OpenLauncher", kCmdOpenLauncher},
  };
  static const SDL_Keycode kKeys[] = {SDLK_KP_PLUS, SDLK_KP_MINUS, SDLK_F11,   SDLK_F12, SDLK_f, SDLK_p,
                                      SDLK_EQUALS,  SDLK_MINUS,    SDLK_F7,    SDLK_F8,  SDLK_r, SDLK_l};
  static const struct {
    uint16_t mod;
    const char* text;
  } kMods[] = {{KMOD_NONE, ""}, {KMOD_LSHIFT, "Shift+"}, {KMOD_LCTRL, "Ctrl+"}};
  for (const auto& c : kCommands) {
    char found[64] = "";
    for (SDL_Keycode key : kKeys)
      for (const auto& m : kMods)
        if (LookupKeyBinding(uint32_t(key), m.mod) == c.command)
          std::snprintf(found, sizeof found, "%s%s", m.text, SDL_GetKeyName(key));
    std::fprintf(stderr, "[keymap] %s = %s\n", c.name, found[0] ? found : "(unbound among the probed keys)");
  }
}

void check_locale(void) {
  char charset[64];
  if (!locale_charset_is_utf8(charset, sizeof charset))
    host_log("locale: character set is %s, not UTF-8; paths with non-ASCII characters may fail", charset);
}

void load_configuration(const DesktopDescriptor* d, const char* config_path) {
  if (d->alternate_hotkeys) UseAlternateHotkeys();
  if (d->ingame_launcher) EnableOpenLauncherKey();
  SetPlayerCount(d->max_players);  // clamped to 2..8
  LoadConfigFile(config_path, false);
  if (file_exists("config.local.ini")) LoadConfigFile("config.local.ini", true);
  if (d->rewind_rows) EnableRewindRows();
  if (d->on_config_loaded) d->on_config_loaded();
  audio_update_volume_factor();

  if (host_getenv("KEYMAP_DUMP")) dump_keymap();

  ConfigApplyMigrations(config_path);
  const ConfigRecord& c = g_config;
  host_log("config parsed: output=%d new_renderer=%d scale=%d fullscreen=%d audio=%d freq=%d samples=%d",
           c.OutputMethod, c.NewRenderer, c.WindowScale, c.Fullscreen, c.EnableAudio, c.AudioFreq, c.AudioSamples);
  check_locale();
}

void start_mods(const DesktopDescriptor* d, const char* config_path) {
  if (!has_text(d->game_id)) return;
  // Mod packages are made for one dump; a title that names none (a build
  // without translated code) has nothing to check them against.
  if (!has_text(d->expected_sha256)) {
    host_log("mods: off (this build names no ROM dump for mod packages)");
    return;
  }
  char folder[kDesktopRomPathSize];
  if (config_path) std::snprintf(folder, sizeof folder, "%s", kPreloadedMods);
  else if (!path_in_exe_dir(kPreloadedMods, folder, sizeof folder)) return;
  if (!snes_mod_runtime_initialize_c(folder, d->game_id, d->expected_sha256 ? d->expected_sha256 : "")) {
    host_say(stderr, "mods: unavailable: %s\n", snes_mod_runtime_last_error_c());
    return;
  }
  g.mods_ready = true;
  std::snprintf(g.mod_state_path, sizeof g.mod_state_path, "%s/state.toml", folder);
}

// The ROM named on the command line, else the title's default ROM file
// beside the executable or in the working folder; null when none.
const char* rom_candidate(const DesktopDescriptor* d, char* buffer, size_t size) {
  if (has_text(g.options.rom)) return g.options.rom;
  if (!has_text(d->default_rom_file)) return nullptr;
  if (path_in_exe_dir(d->default_rom_file, buffer, size) && file_exists(buffer)) return buffer;
  if (file_exists(d->default_rom_file)) return d->default_rom_file;
  return nullptr;
}

// Chooses the ROM into g.rom_path. True to go on; false ends the run with
// *exit_code.
bool choose_rom(const DesktopDescriptor* d, int* exit_code) {
  *exit_code = 0;
  char candidate_buffer[kDesktopRomPathSize];
  const char* candidate = rom_candidate(d, candidate_buffer, sizeof candidate_buffer);

  char cached[kDesktopRomPathSize];
  const bool cached_opens = romcfg_read(cached, sizeof cached) && file_exists(cached);
  const char* video_driver = std::getenv("SDL_VIDEODRIVER");
  const LauncherChoice choice =
      desktop_launcher_decision(&g.options, video_driver, std::getenv("CORVELQUIN_NO_LAUNCHER"),
                                g_config.SkipLauncher != 0, cached_opens);
  if (choice == kLauncherSkippedCached) {
    std::snprintf(g.rom_path, sizeof g.rom_path, "%s", cached);
    host_log("launcher skipped (SkipLauncher=1, cached rom)");
    return true;
  }
  if (choice == kLauncherOpen) {
    LauncherHostInputs inputs;
    desktop_launcher_inputs(&inputs);
    // The launcher opens on the ROM named on the command line, else on the
    // one the player chose last time, else on the title's default ROM file:
    // a file lying beside the executable does not override the player's choice.
    const char* initial = has_text(g.options.rom) ? g.options.rom : cached_opens ? cached : candidate;
    switch (desktop_run_launcher(&inputs, g.launcher_title, g.config_path, initial, g.rom_path, sizeof g.rom_path,
                                 exit_code)) {
      case kLauncherActionPlay: return true;
      case kLauncherActionExit: return false;
      case kLauncherActionFallBack: break;
    }
  }

  char* pick_argv[3] = {const_cast<char*>(g.program ? g.program : "corvelquin"),
                        const_cast<char*>(candidate ? candidate : ""), nullptr};
  RomPickContext context{};
  context.expected_sha256 = g.identity_ok ? d->expected_sha256 : nullptr;
  context.rows = g.catalog;
  context.row_count = g.catalog_count;
  context.title_name = d->display_name;
  context.hint = d->rom_hint ? d->rom_hint : kRomDefaultHint;
  if (!rom_pick_verified(candidate ? 2 : 1, pick_argv, g.rom_path, sizeof g.rom_path, &context)) {
    // A file named but refused has had its one line; the usage would only bury it.
    *exit_code = 1;
    if (candidate) return false;
    cli_print_usage(g.program, nullptr);
    host_say(stderr, "\nYou must legally own a copy of %s.\n", d->display_name);
    return false;
  }
  return true;
}

// Without a display SDL takes its offscreen driver by itself, and the game
// would play on in a window nobody sees until it is killed: the program
// says so once and ends instead. A driver named in SDL_VIDEODRIVER is the
// player's choice and is kept (platform_display_named).
int refuse_without_display(const char* why) {
  char sentence[320];
  std::snprintf(sentence, sizeof sentence,
                "No display to show the game on: %s; start it from a desktop session, or name a video driver in "
                "SDL_VIDEODRIVER.",
                why);
  // One line on standard error, which the run's report keeps too.
  host_log("exit: %s", sentence);
  return 1;
}

void check_debug_port(void) {
  if (host_netplay_match()) return;
  const char* v = std::getenv("CORVELQUIN_DEBUG_PORT");
  int port = 0;
  if (has_text(v) && !desktop_parse_debug_port(v, &port))
    host_say(stderr, "[main] Ignoring invalid CORVELQUIN_DEBUG_PORT='%s'\n", v);
}

// Reads the ROM and builds the console. A file that cannot be played is
// refused in one line naming it and the reason (false): that is the player's
// input, not a fault of the program, so it leaves no crash report.
bool load_rom_and_console(const DesktopDescriptor* d) {
  if (const char* problem = rom_file_problem(g.rom_path)) {
    rom_say_refused(g.rom_path, problem);
    return false;
  }
  uint64_t size = 0;
  char* rom = read_whole_file(g.rom_path, &size);
  if (!rom) {
    const char* problem = rom_file_problem(g.rom_path);
    rom_say_refused(g.rom_path, problem ? problem : kRomCouldNotBeRead);
    return false;
  }
  const char* problem = rom_image_problem(rom, size_t(size));
  if (problem) {
    std::free(rom);
    rom_say_refused(g.rom_path, problem);
    return false;
  }
  g.rom = reinterpret_cast<uint8_t*>(rom);
  host_log("rom loaded: %u bytes", uint32_t(size));
  saves_select_for_rom(g.rom, size_t(size), g.rom_path, g.identity_ok ? g.identity_sha256 : nullptr);
  if (d->on_rom_loaded) d->on_rom_loaded(g.rom, uint32_t(size));
  host_install_runtime_hooks();
  recomp_install_game_info(d->game_info);
  recomp_set_rom_path(g.rom_path);  // firmware beside the ROM, the MSU-1 base
  const GameSideExports* side = recomp_game_side();
  const bool ok = side && side->snes_init && side->snes_init(g.rom, uint32_t(size));
  host_log("SnesInit: %s", ok ? "ok" : "FAILED");
  if (!ok) {
    const char* why = recomp_rom_refusal();
    rom_say_refused(g.rom_path, why ? why : "the game cannot start on this file");
    return false;
  }
  // Remembered only now: a file that does not play must not become the next
  // start's choice. Not being remembered is no reason to stop.
  (void)romcfg_write(g.rom_path);
  return true;
}

// keybinds.ini lives beside the executable, wherever the working folder
// went (in the working folder when the executable's is not writable): the
// executable's own path, else argv[0] as it was before the working folder
// moved.
void init_keybinds(void) {
  char reference[kDesktopRomPathSize];
  keybinds_init(desktop_keybinds_reference(reference, sizeof reference));
}

const char* renderer_name(void) {
  if (g_config.OutputMethod == kOutputMethodOpenGl) return "opengl";
  return g_config.OutputMethod == kOutputMethodSdlSoftware ? "sdl-software" : "sdl";
}

// Interpolation of the S-DSP: AUDIO_INTERP, else the number the I hotkey
// left in audio_interpolation.txt, else 0.
void set_audio_interpolation(void) {
  int mode = 0;
  if (const char* v = host_getenv("AUDIO_INTERP")) {
    mode = int(std::strtol(v, nullptr, 0));
  } else if (FILE* f = std::fopen("audio_interpolation.txt", "re")) {
    if (std::fscanf(f, "%d", &mode) != 1) mode = 0;
    std::fclose(f);
  }
  dsp_set_interpolation_mode(mode);
}

void load_resume_state(const char* path) {
  if (!savestate_load_file(path)) {
    host_log("resume state %s: %s", "FAILED to load (kept)", path);
    return;
  }
  host_after_state_load();
  host_log("resume state %s: %s", "loaded", path);
  // Only the host's own restart state is used up; a slot or other state
  // file the player named stays where it is.
  if (desktop_is_own_resume_state(path) && std::remove(path) != 0)
    host_log("resume state: cannot delete %s: %s", path, std::strerror(errno));
}

// No sound device is no reason to stop: the game plays on exactly as with
// EnableAudio = 0 (no stream, no throttle) and says so once, on standard
// error and on screen.
void start_audio(void) {
  if (!g_config.EnableAudio) {
    host_log("audio disabled in config");
    return;
  }
  char why[256] = "";
  if (audio_stream_open(g_config.AudioFreq, g_config.AudioSamples, g_config.AudioDevice, why, sizeof why)) return;
  host_say(stderr, "No sound device could be opened (%s): the game plays without sound.\n",
           why[0] ? why : "no reason given");
  osd_toast(kNoSoundNote, kNoSoundNoteMs);
}

bool switch_on(const char* name) {
  const char* v = host_getenv(name);
  return v && std::strtol(v, nullptr, 0) != 0;
}

void shut_down(void) {
  const DesktopDescriptor* d = g.d;
  // The session's coverage up to its last frame, not only to the last
  // periodic checkpoint (a no-op while capture is off).
  tier2_checkpoint_if_enabled(recomp_game_name());
  tier2_journal_flush();
  if (g_config.Autosave && !host_netplay_match() && savestate_slot_action(SLOT_ACTION_SAVE, 0))
    statemenu_write_slot_thumbnail(0);
  if (g_host_flags.config_dirty) WriteConfigFile(g.config_path);
  if (!host_netplay_match()) sram_save();
  if (d->on_shutdown) d->on_shutdown();
  runahead_free();
  rewind_free();

  if (audio_stream_is_open()) audio_stream_set_paused(true);
  audio_stream_close();
  if (g_output_ops.destroy) g_output_ops.destroy();
  host_set_output_window(nullptr);
  SDL_DestroyWindow(g.window);
  g.window = nullptr;
  SDL_Quit();
}

// The game window. A video driver without OpenGL (SDL's dummy driver, or a
// system without an OpenGL library) gives the OpenGL output no window: the
// game then plays on SDL's software renderer and says so in one line. The
// settings keep the player's choice for the next start.
SDL_Window* create_game_window(int w, int h, uint32_t* flags) {
  const auto create = [&] {
    return SDL_CreateWindow(g.window_title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, w, h, *flags);
  };
  SDL_Window* window = create();
  if (window || !(*flags & SDL_WINDOW_OPENGL)) return window;
  char why[256];
  std::snprintf(why, sizeof why, "%s", SDL_GetError());
  if (gl_video_driver_loads_opengl()) {
    SDL_SetError("%s", why);  // some other reason, told as it was
    return nullptr;
  }
  const char* driver = SDL_GetCurrentVideoDriver();
  const bool shader = host_output_title()->offer_shaders && g_config.Shader && *g_config.Shader;
  host_say(stderr, "SDL's video driver \"%s\" has no OpenGL: the game plays on the software renderer "
           "(Renderer = software)%s.\n", driver ? driver : "?", shader ? ", without the shader preset" : "");
  g_config.OutputMethod = kOutputMethodSdlSoftware;  // Renderer stays as config.ini has it
  sdl_output_install(&g_output_ops);
  *flags &= ~uint32_t(SDL_WINDOW_OPENGL);
  return create();
}

// The in-game launcher's restart, after everything is written: this process
// becomes the restarted game, so the terminal that started it, its Ctrl+C
// and whoever waits for it go on with the game. Returns only when that
// failed; the resume state written for it is then removed, as after a
// restart that used it up: the next start begins from the battery save.
void restart_in_place(void) {
  const RelaunchRequest* r = host_relaunch_request();
  const char* args[kRelaunchMaxArgs];
  const int n = relaunch_build_args(r, g.config_path, args);
  host_log("in-game launcher: restarting in place");
  host_relaunch(n, args);
  if (r->resume && std::remove(r->resume_path) != 0 && errno != ENOENT)
    host_log("resume state: cannot delete %s: %s", r->resume_path, std::strerror(errno));
  host_log("in-game launcher: restart FAILED; start the game again%s",
           r->resume ? " (it goes on from its battery save; the resume state is removed)" : "");
}

}  // namespace

// ---------------------------------------------------------------------------

const DesktopDescriptor* host_desktop(void) { return g.d; }
const char* host_program_name(void) { return g.program; }

const char* desktop_keybinds_reference(char* buffer, size_t size) {
  if (buffer && size && path_in_player_dir("keybinds.ini", buffer, size)) return buffer;
  if (buffer && size && exe_module_path(buffer, size)) return buffer;
  return g.program_abs[0] ? g.program_abs : g.program;
}
const char* host_config_path(void) { return g.config_path; }
const char* host_rom_path(void) { return g.rom_path; }
const char* host_launcher_title(void) { return g.launcher_title; }
const char* host_mod_state_path(void) { return g.mods_ready ? g.mod_state_path : ""; }
bool host_mods_page_offered(void) {
  return g.mods_ready || (g.d && g.d->get_mods_provider && g.d->get_mods_provider());
}

void desktop_launcher_inputs(LauncherHostInputs* out) {
  *out = LauncherHostInputs{};
  out->descriptor = g.d;
  out->known_dumps = g.catalog;
  out->known_dump_count = g.catalog_count;
  out->identity_ok = g.identity_ok;
  std::memcpy(out->identity_sha256, g.identity_sha256, sizeof out->identity_sha256);
  out->identity_crc = g.identity_crc;
  out->mods_ready = g.mods_ready;
}
SDL_Window* host_game_window(void) { return g.window; }
SpcPlayer* host_spc_player(void) { return g.spc; }
bool host_netplay_match(void) { return false; }

void desktop_window_title(const DesktopDescriptor* d, char* out, size_t size) {
  if (has_text(d->window_title)) std::snprintf(out, size, "%s", d->window_title);
  else std::snprintf(out, size, "%s (Recompiled)", d->display_name);
}

void desktop_launcher_title(const DesktopDescriptor* d, char* out, size_t size) {
  if (has_text(d->launcher_title)) std::snprintf(out, size, "%s", d->launcher_title);
  else std::snprintf(out, size, "%s \u2014 Launcher", d->display_name);
}

int desktop_parse_rom_identity(const DesktopDescriptor* d, uint8_t sha256_out[32], uint32_t* crc_out) {
  uint8_t sha[32], crc[4];
  if (!d || !parse_hex(d->expected_sha256, 64, sha) || !parse_hex(d->expected_crc32, 8, crc)) return 0;
  std::memcpy(sha256_out, sha, sizeof sha);
  *crc_out = uint32_t(crc[0]) << 24 | uint32_t(crc[1]) << 16 | uint32_t(crc[2]) << 8 | crc[3];
  return 1;
}

int host_parse_title_rom_identity(uint8_t sha256_out[32], uint32_t* crc_out) {
  return desktop_parse_rom_identity(g.d, sha256_out, crc_out);
}

KnownDump* desktop_build_catalog(const DesktopDescriptor* d, int* count, char* expected_name, size_t name_size) {
  *count = 0;
  const int title_rows = d->known_dumps && d->known_dump_count > 0 ? d->known_dump_count : 0;
  auto* rows = static_cast<KnownDump*>(std::calloc(size_t(title_rows) + 1, sizeof(KnownDump)));
  if (!rows) return nullptr;
  if (title_rows) std::memcpy(rows, d->known_dumps, sizeof(KnownDump) * size_t(title_rows));
  int n = title_rows;
  if (d->expected_sha256 && std::strlen(d->expected_sha256) == 64 &&
      romid_find_by_sha256(rows, n, d->expected_sha256) < 0) {
    if (has_text(d->region)) std::snprintf(expected_name, name_size, "%s (%s)", d->display_name, d->region);
    else std::snprintf(expected_name, name_size, "%s", d->display_name);
    rows[n++] = KnownDump{expected_name, d->expected_sha256, nullptr, d->expected_crc32, nullptr};
  }
  if (n == 0) {
    std::free(rows);
    return nullptr;
  }
  *count = n;
  return rows;
}

int desktop_clamp_settings(void) {
  ConfigRecord& c = g_config;
  const int scale = c.WindowScale == 0 ? kDefaultWindowScale : c.WindowScale > kMaxWindowScale ? kMaxWindowScale
                                                                                                 : c.WindowScale;
  if (c.AudioFreq < 11025 || c.AudioFreq > 48000) c.AudioFreq = kDefaultAudioFreq;
  if (c.AudioChannels != 1 && c.AudioChannels != 2) c.AudioChannels = 2;
  if (c.AudioSamples == 0 || (c.AudioSamples & (c.AudioSamples - 1)) != 0) c.AudioSamples = kDefaultAudioSamples;
  return scale;
}

void desktop_window_size(int scale, int* w, int* h) {
  if (g_config.WindowSize[0] && g_config.WindowSize[1]) {
    *w = g_config.WindowSize[0];
    *h = g_config.WindowSize[1];
    return;
  }
  host_window_base_size(w, h);
  *w *= scale;
  *h *= scale;
}

LauncherChoice desktop_launcher_decision(const CommandLineOptions* o, const char* video_driver,
                                         const char* no_launcher_env, bool skip_launcher, bool cached_rom_opens) {
  if (o->paused || o->script || o->framedump_dir) return kLauncherNone;
  if (video_driver && std::strcmp(video_driver, "dummy") == 0) return kLauncherNone;
  if (o->no_launcher || has_text(no_launcher_env)) return kLauncherNone;
  if (o->launcher) return kLauncherOpen;
  if (has_text(o->rom)) return kLauncherNone;
  if (skip_launcher && cached_rom_opens) return kLauncherSkippedCached;
  return kLauncherOpen;
}

int desktop_log_path(const char* exe_path, char* out, size_t size) {
  if (!exe_path || !out) return 0;
  const size_t n = std::strlen(exe_path);
  if (n < 1 || n > 255) return 0;
  const char* slash = std::strrchr(exe_path, '/');
  const char* name = slash ? slash + 1 : exe_path;
  const char* dot = std::strrchr(name, '.');
  // A leading dot names a hidden file, not an extension.
  const size_t keep = dot && dot != name ? size_t(dot - exe_path) : n;
  const int len = std::snprintf(out, size, "%.*s.log", int(keep), exe_path);
  return len > 0 && size_t(len) < size;
}

void desktop_redirect_output_without_stderr(void) {
  if (fcntl(STDERR_FILENO, F_GETFD) != -1) return;  // standard error is there
  char exe[kDesktopRomPathSize], log[kDesktopRomPathSize];
  if (!exe_module_path(exe, sizeof exe) || !desktop_log_path(exe, log, sizeof log)) return;
  // Not close-on-exec: this is standard error itself when descriptor 2 was
  // free, and a restart in place goes on writing to it.
  const int fd = open(log, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  if (fd != STDERR_FILENO) {
    dup2(fd, STDERR_FILENO);
    close(fd);
  }
  clearerr(stderr);
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  if (dup2(STDERR_FILENO, STDOUT_FILENO) == STDOUT_FILENO) {
    clearerr(stdout);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
  }
}

void desktop_use_utf8_text(void) {
  // Only the character type: numbers in config.ini and the log keep their
  // "." whatever the player's language.
  const char* set = std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  if (set && codeset && (str_ieq(codeset, "UTF-8") || str_ieq(codeset, "utf8"))) return;
  if (!std::setlocale(LC_CTYPE, "C.UTF-8")) (void)std::setlocale(LC_CTYPE, "C.utf8");
}

bool desktop_is_own_resume_state(const char* path) {
  char own[kDesktopRomPathSize], given[kDesktopRomPathSize];
  return has_text(path) && path_make_absolute(kResumeStatePath, own, sizeof own) &&
         path_make_absolute(path, given, sizeof given) && std::strcmp(own, given) == 0;
}

bool desktop_parse_debug_port(const char* text, int* port) {
  if (!has_text(text)) return false;
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 0);
  if (errno != 0 || end == text || *end != '\0' || v < 1 || v > 65535) return false;
  *port = int(v);
  return true;
}

// ---------------------------------------------------------------------------

int corvelquin_desktop_main(const DesktopDescriptor* d, int argc, char** argv) {
  if (!d || !d->game_info || !d->display_name) {
    std::fputs("corvelquin_desktop_main: descriptor needs display_name and game_info\n", stderr);
    return 2;
  }
  g.d = d;
  desktop_use_utf8_text();
  desktop_window_title(d, g.window_title, sizeof g.window_title);
  desktop_launcher_title(d, g.launcher_title, sizeof g.launcher_title);
  host_set_window_title(g.window_title);
  host_set_env_prefix(d->env_prefix ? d->env_prefix : "");
  config_set_title_default_text(d->default_config_text);
  install_output_title(d);

  crash_install_hooks();
  static char out_buffer[kStdioBufferBytes], err_buffer[kStdioBufferBytes];
  std::setvbuf(stdout, out_buffer, _IOFBF, sizeof out_buffer);
  std::setvbuf(stderr, err_buffer, _IOFBF, sizeof err_buffer);

  g.program = argc >= 1 ? argv[0] : nullptr;
  if (!g.program || !path_make_absolute(g.program, g.program_abs, sizeof g.program_abs)) g.program_abs[0] = '\0';

  // Until the working folder is settled a run that ends writes nothing: the
  // usage and a refused command line leave the caller's folder as it was.
  crash_skip_exit_report();
  CommandLineOptions& o = g.options;
  if (!cli_parse(&argc, argv, &o)) return kCliExitUsage;
  if (o.help) {
    // Asked for: the usage alone, on standard output, so it can be paged.
    cli_write_usage(stdout, g.program, nullptr);
    std::fflush(stdout);
    return 0;
  }
  if (!cli_reject_unknown(argc, argv, g.program, nullptr)) return kCliExitUsage;
  g.config_path = o.config;
  host_report(d->display_name, d->build_tag ? d->build_tag : "dev");

  if (!o.config) host_anchor_working_folder(g.program_abs[0] ? g.program_abs : g.program);
  crash_settle_report_folder();  // and every exit writes its report again
  if (!platform_display_named()) return refuse_without_display("neither DISPLAY nor WAYLAND_DISPLAY is set");
  load_configuration(d, o.config);
  host_parse_pad_gestures(d->ingame_launcher != 0);
  tier2_set_overrides(o.expose_coverage_mod || g_config.ExposeCoverageMod, g_config.CoverageCapture,
                      o.coverage_capture);

  g.catalog = desktop_build_catalog(d, &g.catalog_count, g.expected_dump_name, sizeof g.expected_dump_name);
  snes_mod_runtime_set_rom_catalog_c(g.catalog, g.catalog_count);
  start_mods(d, o.config);
  g.identity_ok = desktop_parse_rom_identity(d, g.identity_sha256, &g.identity_crc) != 0;

  if (int code = 0; !choose_rom(d, &code)) return code;
  host_log("rom resolved: %s", g.rom_path);
  if (g.mods_ready && !snes_mod_runtime_commit_c(g.rom_path)) {
    host_say(stderr, "mods: plan rejected: %s\n", snes_mod_runtime_last_error_c());
    return 1;
  }
  check_debug_port();
  // A script that is not there ends the run before anything opens: a run
  // meant to be checked must not pass without it.
  if (o.script && !script_load(&g_input_script, o.script)) return 1;

  host_set_render_flags((g_config.NoSpriteLimits ? kRenderFlagNoSpriteLimits : 0) |
                        (g_config.NewRenderer ? kRenderFlagNewRenderer : 0));
  uint32_t window_flags = SDL_WINDOW_RESIZABLE;
  if (g_config.Fullscreen == 1) window_flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  else if (g_config.Fullscreen == 2) window_flags |= SDL_WINDOW_FULLSCREEN;
  const int scale = desktop_clamp_settings();
  host_set_window_scale(scale);

  host_pad_slots_reset();
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  host_input_sdl_hints();
  SDL_SetMainReady();
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0) {
    host_log("SDL_Init FAILED: %s", SDL_GetError());
    host_say(stderr, "Failed to init SDL: %s\n", SDL_GetError());
    return 1;
  }
  // Sound is optional: without a driver the game plays silent (start_audio).
  (void)audio_subsystem_start(nullptr, 0);
  const char* video = SDL_GetCurrentVideoDriver();
  const char* audio = SDL_GetCurrentAudioDriver();
  host_log("SDL init ok: video=%s audio=%s", video ? video : "(none)", audio ? audio : "(none)");
  if (host_video_fell_back()) {
    SDL_Quit();
    return refuse_without_display("the display that DISPLAY or WAYLAND_DISPLAY names does not answer");
  }
  init_keybinds();

  host_update_output_geometry();  // the native size the window is measured in
  int window_w = 0, window_h = 0;
  desktop_window_size(scale, &window_w, &window_h);

  host_apply_renderer_request(host_resolve_renderer_request());
  if (g_config.OutputMethod == kOutputMethodOpenGl) {
    window_flags |= SDL_WINDOW_OPENGL;
    gl_set_vsync_override(host_vsync_mode());
    gl_output_install(&g_output_ops);
  } else {
    sdl_output_install(&g_output_ops);
  }

  if (!load_rom_and_console(d)) {
    SDL_Quit();
    return 1;
  }
  if (g.mods_ready) snes_mod_runtime_activate_plugins_c();
  host_update_frame_blend();
  runahead_set_frames(g_config.RunAhead);
  runahead_from_env();  // the environment wins over the setting

  g.window = create_game_window(window_w, window_h, &window_flags);
  if (!g.window) {
    host_log("SDL_CreateWindow FAILED: %s", SDL_GetError());
    host_say(stderr, "Failed to create window: %s\n", SDL_GetError());
    return 1;
  }
  SDL_SetWindowHitTest(g.window, host_window_hit_test, nullptr);
  host_set_output_window(g.window);
  host_log("window created: %dx%d flags=0x%x", window_w, window_h, window_flags);
  if (!g_output_ops.init || !g_output_ops.init(g.window)) {
    host_log("renderer init FAILED (output_method=%d)", g_config.OutputMethod);
    return 1;
  }
  host_log("renderer initialized: %s", renderer_name());

  // The emulation lock is a static mutex: nothing to create.
  if (d->create_spc_player && (g.spc = d->create_spc_player()) != nullptr) {
    if (g.spc->restart) g.spc->restart(g.spc);
    host_log("SPC player initialized");
  }

  start_audio();

  host_update_output_geometry();
  savestate_make_folders();
  if (!host_netplay_match()) sram_load();
  selftest_pad_attach();
  host_init_gamepads();
  if (g_config.Autosave && !host_netplay_match()) {
    savestate_slot_action(SLOT_ACTION_LOAD, 0);
    host_after_state_load();
  }
  if (o.resume_state) load_resume_state(o.resume_state);
  if (o.framedump_dir) framedump_setup(o.framedump_dir);
  if (d->rewind_rows) rewind_configure(g_config.RewindEnabled != 0, g_config.RewindDepth, g_config.RewindInterval);

  recomp_apu_timed_mode_on();
  LoopState loop;
  main_loop_prepare(&loop);
  if (switch_on("OSD_FPS") || g_config.DisplayPerfInTitle) osd_set_fps_visible(true);
  set_audio_interpolation();

  statemenu_set_capture(host_thumbnail_capture);
  host_log("entering main loop");
  const char* reason = main_loop_run(&loop);

  main_loop_finish(&loop);
  shut_down();
  if (host_relaunch_request()->restart) {
    restart_in_place();
    return kRelaunchExitFailed;
  }
  if (std::strcmp(reason, kStopScriptTimedOut) == 0) return 3;
  // A self-test that failed is never reported as success.
  return selftest_failed() ? 1 : 0;
}
