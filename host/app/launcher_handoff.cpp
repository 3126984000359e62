/*
 * Carries settings between the host's config and the launcher entry, in both directions.
 * host_build_launcher_config fills a LauncherConfig with what the launcher may offer: title
 * identity, catalog, renderers, audio devices, aspect choices, mods and the ROM check. It also
 * fills a LauncherSettings from g_config. host_apply_launcher_settings maps the edited settings
 * back into g_config, writes config.ini and reloads the key and pad maps. g_handoff holds the
 * buffers the config points into, and the next build refills them. desktop_run_launcher drives the
 * launcher at start-up and turns its result into a play, exit or fall-back action.
 */
#include "host/app/launcher_handoff.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/host_log.h"
#include "base/rom_identity.h"
#include "base/text_util.h"
#include "host/app/desktop_main.h"
#include "host/app/rom_choice.h"
#include "host/audio/audio_stream.h"
#include "host/config/config.h"
#include "host/config/config_writer.h"
#include "host/config/keybinds.h"
#include "host/input/input.h"
#include "host/saves/save_folder.h"
#include "host/saves/sram.h"
#include "host/video/output.h"
#include "mods/mod_runtime_c.h"
#include "runtime/game_side.h"

namespace {

constexpr int kSeats = 8;
constexpr int kRegionLabelSize = 64;
constexpr int kShaderPathSize = 512;
// Deadzones travel as a 0 to 100 percentage in the launcher; fill_settings and
// host_apply_launcher_settings convert against this full-scale value with rounding.
constexpr int kDeadzoneFull = 32767;  // GamepadDeadzone at full deflection
constexpr int kAudioChoices = 32;     // playback devices offered at most
constexpr int kAudioNameSize = 128;   // as LauncherSettings::audio_device

// The built-in display-aspect choices, when the title names none of its own.
const char* const kAspectChoices[] = {"4:3 (CRT)", "8:7 (Square pixels)", "1:1 (Square frame)"};
constexpr const char kAspectLabel[] = "Display aspect";
constexpr const char kAspectDescription[] =
    "4:3 recreates a traditional TV. 8:7 uses square pixels. 1:1 presents the native picture in a square. Also "
    "controls pixel proportions in adaptive widescreen.";

// Its single instance, g_handoff, lives for the whole process. The pointers placed into a
// LauncherConfig point into it, so they stay valid after host_build_launcher_config returns, until
// the next build overwrites them.
struct HandoffState {
  const HostLauncherEntry* entry;
  char region_label[kRegionLabelSize];
  LauncherCatalogRow* catalog;        // rebuilt at every build
  char shader_path[kShaderPathSize];  // what g_config.Shader points at after a hand-back
  char keybinds_path[512];            // the keybinds.ini the game reads
  // SDL's playback devices as the launcher's "Output device" row offers them.
  char audio_names[kAudioChoices][kAudioNameSize];
  // Entry i points at audio_names[i]; only the first audio_choice_count entries are filled.
  const char* audio_choices[kAudioChoices];
  // What the ROM check needs: the title's own dump keeps "saves" itself, and
  // over a paused game the battery save is the running game's to write.
  int32_t in_game;
  int32_t title_sha256_ok;
  uint8_t title_sha256[32];
};

HandoffState g_handoff;

bool has_text(const char* s) { return s && *s; }

int clamp_int(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

void build_catalog(const LauncherHostInputs* in, LauncherConfig* config) {
  // The previous build's rows are freed first, so a LauncherConfig from an earlier build must not
  // be used after a new build.
  std::free(g_handoff.catalog);
  g_handoff.catalog = nullptr;
  if (!in->known_dumps || in->known_dump_count < 1) return;
  auto* rows = static_cast<LauncherCatalogRow*>(std::calloc(size_t(in->known_dump_count), sizeof(LauncherCatalogRow)));
  if (!rows) return;  // the launcher then shows no catalog
  for (int i = 0; i < in->known_dump_count; i++) {
    const KnownDump& k = in->known_dumps[i];
    rows[i] =
        LauncherCatalogRow{k.name, k.sha256, k.sha1, k.crc32, host_catalog_row_is_title(in->descriptor, &k), k.note};
  }
  g_handoff.catalog = rows;
  config->catalog = rows;
  config->catalog_count = in->known_dump_count;
}

// The playback devices SDL lists now (none where no audio driver starts).
void build_audio_choices(LauncherConfig* config) {
  int n = 0;
  const int count = audio_output_device_count();
  // At most 32 devices are offered. Devices with empty names are skipped without using a slot, and
  // when none remain, audio_choices is null.
  for (int i = 0; i < count && n < kAudioChoices; ++i) {
    const char* name = audio_output_device_name(i);
    if (!has_text(name)) continue;
    std::snprintf(g_handoff.audio_names[n], kAudioNameSize, "%s", name);
    g_handoff.audio_choices[n] = g_handoff.audio_names[n];
    ++n;
  }
  config->audio_choices = n ? g_handoff.audio_choices : nullptr;
  config->audio_choice_count = n;
}

// The launcher's ROM check: the host's own refusals (an archive), then the
// game side's (size, header, board, firmware), and the battery save the game
// will read for the ROM, "saves/<folder>/save.srm" when its cartridge keeps
// one, with the size of its battery RAM.
int check_rom(void*, const char* rom_path, const uint8_t* data, size_t size, char* why, size_t why_size,
              char* save_path, size_t save_size, uint32_t* save_bytes) {
  // Every output is reset first, so a refused file leaves no save path, size or reason from an
  // earlier call.
  if (save_path && save_size) save_path[0] = '\0';
  if (save_bytes) *save_bytes = 0;
  if (why && why_size) why[0] = '\0';
  // Missing or empty data is refused before the host's image check runs.
  const char* problem = !data || !size ? "the file is empty" : rom_image_problem(data, size);
  if (problem) {
    if (why && why_size) std::snprintf(why, why_size, "%s", problem);
    return 0;
  }
  uint32_t battery = 0;
  const GameSideExports* side = recomp_game_side();
  if (side && side->rom_check) {
    if (!side->rom_check(data, uint32_t(size), &battery, why, why_size)) {
      if (why && why_size && !why[0]) std::snprintf(why, why_size, "the game cannot start on this file");
      return 0;
    }
  } else {
    // With no game-side check, the battery size is read from the header past any copier header.
    const size_t skip = romid_copier_header_bytes(size);
    battery = romid_header_battery_bytes(data + skip, size - skip);
  }
  // A save path is offered only outside the game. Over a paused game it stays empty even when the
  // cartridge has battery RAM.
  if (battery && !g_handoff.in_game && save_path && save_size) {
    SaveRomIdentity id;
    char folder[SAVESTATE_PATH_MAX];
    // The title hash is passed only when the title's identity is known.
    save_folder_for_rom(data, size, rom_path, g_handoff.title_sha256_ok ? g_handoff.title_sha256 : nullptr, &id,
                        folder, sizeof folder);
    std::snprintf(save_path, save_size, "%s/%s", folder, kSramName);
    if (save_bytes) *save_bytes = battery;
  }
  return 1;
}

void fill_settings(const DesktopDescriptor* d, LauncherSettings* s) {
  const ConfigRecord& c = g_config;
  s->output_method = c.OutputMethod;
  // A WindowScale of 0 shows as 2 in the launcher.
  s->window_scale = c.WindowScale ? c.WindowScale : 2;
  s->fullscreen = c.Fullscreen;
  s->ignore_aspect_ratio = c.IgnoreAspectRatio;
  s->linear_filtering = c.LinearFiltering;
  s->enable_audio = c.EnableAudio;
  s->audio_freq = c.AudioFreq;
  s->volume = c.Volume;
  // The precision bounds the copy to the destination less one byte, whatever the source field
  // holds.
  std::snprintf(s->audio_device, sizeof s->audio_device, "%.*s", int(sizeof s->audio_device - 1), c.AudioDevice);
  for (int i = 0; i < kSeats; i++) {
    // Player 1 plays on the keyboard unless config.ini says otherwise (a pad
    // plugged in plays for them as well); the other seats take a pad when
    // their EnableGamepad is on.
    if (SourcePlayerGiven(i))
      s->seat_source[i] = c.SourceP[i];
    else
      s->seat_source[i] = i == 0 ? 1 : c.EnableGamepad[i] ? 2 : 0;
    // Every seat shows the one shared deadzone. For example, 16384 becomes (1638400 + 16383) /
    // 32767 = 50 percent.
    s->deadzone[i] = (c.GamepadDeadzone * 100 + kDeadzoneFull / 2) / kDeadzoneFull;
  }
  s->skip_launcher = c.SkipLauncher;
  // Values above 2 show as the first choice.
  s->display_aspect = c.DisplayAspect > 2 ? 0 : c.DisplayAspect;
  s->renderer_index = host_resolve_renderer_request();
  // The launcher keeps the choice by id too, for config.ini's Renderer key.
  const char* renderer_id = host_renderer_choice_id(s->renderer_index);
  std::snprintf(s->renderer_name, sizeof s->renderer_name, "%s", renderer_id ? renderer_id : "");
  if (d->rewind_rows) {
    s->rewind_depth = c.RewindDepth;
    s->rewind_interval = c.RewindInterval;
    s->rewind_enabled = c.RewindEnabled;
  }
  if (has_text(c.Shader)) std::snprintf(s->shader_path, sizeof s->shader_path, "%s", c.Shader);
  // Mirrors host_apply_launcher_settings: config 0 is launcher 2, config 2 is launcher 3, and any
  // other value is launcher 1.
  s->vsync_mode = c.VSync == 0 ? 2 : c.VSync == 2 ? 3 : 1;
  s->frame_blend = c.FrameBlend;
  s->run_ahead = c.RunAhead;
}

}  // namespace

void host_install_launcher(const HostLauncherEntry* entry) { g_handoff.entry = entry; }

const HostLauncherEntry* host_launcher(void) {
  // An entry without run_window counts as no launcher, so callers need only test for null.
  return g_handoff.entry && g_handoff.entry->run_window ? g_handoff.entry : nullptr;
}

int host_catalog_row_is_title(const DesktopDescriptor* d, const KnownDump* row) {
  if (!d || !row) return 0;
  // A full 64-character expected SHA-256 decides on its own. Otherwise the row's SHA-1 is matched
  // with str_ieq against the extra dump list.
  if (d->expected_sha256 && std::strlen(d->expected_sha256) == 64)
    return row->sha256 && str_ieq(row->sha256, d->expected_sha256);
  if (!has_text(row->sha1) || !d->extra_dump_sha1s) return 0;
  for (int i = 0; i < d->extra_dump_sha1_count; i++)
    if (d->extra_dump_sha1s[i] && str_ieq(row->sha1, d->extra_dump_sha1s[i])) return 1;
  return 0;
}

int host_describe_rom_header(void* context, const uint8_t* data, size_t size, char* out, size_t out_size) {
  (void)context;
  // The context argument is ignored.
  if (!data || !out || !out_size) return 0;
  return romid_describe_header_sentence(data, size, out, out_size);
}

void host_build_launcher_config(const LauncherHostInputs* in, LauncherSettings* settings, LauncherConfig* config,
                                const char* config_path, int in_game) {
  const DesktopDescriptor* d = in->descriptor;
  *settings = LauncherSettings{};
  *config = LauncherConfig{};
  const HostLauncherEntry* entry = host_launcher();
  // The console part first: the title's own values below override it.
  if (entry && entry->apply_platform) entry->apply_platform("snes", config);

  config->title = d->display_name;
  g_handoff.region_label[0] = '\0';
  // The region label is the region in parentheses, or empty; it is kept in g_handoff so the
  // pointer outlives this call.
  if (has_text(d->region)) std::snprintf(g_handoff.region_label, sizeof g_handoff.region_label, "(%s)", d->region);
  config->region_label = g_handoff.region_label;
  // Without a known identity, no CRC or SHA-256 is expected.
  config->expected_crc32 = in->identity_ok ? in->identity_crc : 0;
  config->has_expected_crc32 = in->identity_ok;
  config->expected_sha256 = in->identity_ok ? in->identity_sha256 : nullptr;
  config->expected_sha256_count = in->identity_ok ? 1 : 0;
  if (d->extra_dump_sha1s && d->extra_dump_sha1_count > 0) {
    config->expected_sha1_hex = d->extra_dump_sha1s;
    config->expected_sha1_count = uint64_t(d->extra_dump_sha1_count);
  }
  config->content_flag_a = int32_t(d->launcher_flags);
  config->max_players = d->max_players > 0 ? d->max_players : 1;
  config->msu1_offered = int32_t(d->launcher_flags2);
  // The battery save row follows the chosen ROM through the ROM check.
  config->battery_save_path = nullptr;
  // Copied for check_rom, which runs later from inside the launcher and reads these from
  // g_handoff.
  g_handoff.in_game = in_game;
  g_handoff.title_sha256_ok = in->identity_ok;
  std::memcpy(g_handoff.title_sha256, in->identity_sha256, sizeof g_handoff.title_sha256);
  config->rom_check_fn = check_rom;
  config->config_ini_path = config_path;
  // The launcher edits the very keybinds.ini the game reads after it.
  char reference[kDesktopRomPathSize];
  keybinds_path_for(desktop_keybinds_reference(reference, sizeof reference), g_handoff.keybinds_path,
                    sizeof g_handoff.keybinds_path);
  config->keybinds_path = g_handoff.keybinds_path;
  config->renderer_offered = 1;

  // The title's own aspect choices take precedence. The built-in three are used only when the
  // descriptor offers a display aspect, and only that case sets aspect_offered.
  if (d->aspect_choices && d->aspect_choice_count > 0) {
    config->aspect_choices = d->aspect_choices;
    config->aspect_choice_count = d->aspect_choice_count;
    config->aspect_label = d->aspect_label ? d->aspect_label : "Aspect ratio";
    config->aspect_description = d->aspect_description;
  } else if (d->offer_display_aspect) {
    config->aspect_choices = kAspectChoices;
    config->aspect_choice_count = 3;
    config->aspect_label = kAspectLabel;
    config->aspect_description = kAspectDescription;
    config->aspect_offered = 1;
  }
  config->renderer_labels = host_renderer_choice_labels();
  config->renderer_ids = host_renderer_choice_ids();
  config->renderer_count = host_renderer_choice_count();
  build_audio_choices(config);

  // The descriptor's mods provider comes first; the runtime's own provider is used only when mods
  // are ready.
  const ModLauncherProvider* mods = d->get_mods_provider ? d->get_mods_provider() : nullptr;
  if (!mods && in->mods_ready) mods = snes_mod_runtime_launcher_provider_c();
  config->mods = mods;

  config->rewind_offered = d->rewind_rows != 0;
  config->vsync_offered = 1;
  config->shader_offered = int32_t(d->offer_shaders);
  config->frame_blend_offered = 1;
  config->run_ahead_offered = 1;
  config->over_paused_game = in_game ? 1 : 0;
  config->ingame_launcher = d->ingame_launcher != 0;
  build_catalog(in, config);
  config->identify_hint = d->rom_hint ? d->rom_hint : kRomDefaultHint;
  config->identify_unknown_fn = host_describe_rom_header;

  fill_settings(d, settings);

  // attach_setup runs only for the start-up launcher. extend_launcher_config runs last, so the
  // title can override anything set above.
  if (!in_game && entry && entry->attach_setup) entry->attach_setup(config, d->display_name);
  if (d->extend_launcher_config) d->extend_launcher_config(config);
}

void host_apply_launcher_settings(const DesktopDescriptor* d, const LauncherSettings* s, const char* config_path) {
  ConfigRecord& c = g_config;
  // Each value is clamped into its config field's range before narrowing.
  c.OutputMethod = uint8_t(clamp_int(s->output_method, 0, 2));
  c.WindowScale = uint8_t(clamp_int(s->window_scale, 0, 255));
  c.Fullscreen = uint8_t(clamp_int(s->fullscreen, 0, 2));
  c.IgnoreAspectRatio = s->ignore_aspect_ratio != 0;
  c.LinearFiltering = s->linear_filtering != 0;
  // The player's choice stands: forcing audio back on would undo an "off"
  // the launcher has just written to config.ini.
  c.EnableAudio = s->enable_audio != 0;
  c.AudioFreq = uint16_t(clamp_int(s->audio_freq, 0, 65535));
  c.Volume = clamp_int(s->volume, 0, 100);
  // Bounded by the launcher's field, and snprintf also truncates to the config field.
  std::snprintf(c.AudioDevice, sizeof c.AudioDevice, "%.*s", int(sizeof s->audio_device - 1), s->audio_device);
  audio_update_volume_factor();

  // Only the title's player count of seats is written, at most 8; seats above it keep their
  // config.
  const int players = clamp_int(d && d->max_players > 0 ? d->max_players : ConfigPlayerCount(), 1, kSeats);
  for (int i = 0; i < players; i++) {
    c.SourceP[i] = clamp_int(s->seat_source[i], 0, 2);
    // A keyboard player still takes a pad plugged in, as without the launcher.
    c.EnableGamepad[i] = c.SourceP[i] != 0;
    // host_remember_joystick gets the pad index, one less than seat_gamepad, for a pad seat, and
    // -1 for any other source.
    host_remember_joystick(i, c.SourceP[i] == 2 ? s->seat_gamepad[i] - 1 : -1);
  }
  // Only seat 0's deadzone is kept. For example, 50 percent becomes (1638350 + 50) / 100 = 16384.
  c.GamepadDeadzone = (clamp_int(s->deadzone[0], 0, 100) * kDeadzoneFull + 50) / 100;
  c.SkipLauncher = s->skip_launcher != 0;
  if (d && d->offer_display_aspect)
    c.DisplayAspect = uint8_t(s->display_aspect < 0 || s->display_aspect > 2 ? 0 : s->display_aspect);
  host_apply_renderer_request(s->renderer_index);

  if (d && d->rewind_rows) {
    // Non-positive depth or interval values keep the old ones.
    if (s->rewind_depth > 0) c.RewindDepth = s->rewind_depth;
    if (s->rewind_interval > 0) c.RewindInterval = s->rewind_interval;
    c.RewindEnabled = s->rewind_enabled != 0;
  }
  if (d && d->offer_shaders) {
    // The path is copied into g_handoff so c.Shader can point at it after this call; an empty path
    // clears the shader.
    std::snprintf(g_handoff.shader_path, sizeof g_handoff.shader_path, "%.*s", int(sizeof s->shader_path - 1),
                  s->shader_path);
    c.Shader = g_handoff.shader_path[0] ? g_handoff.shader_path : nullptr;
  }
  c.VSync = s->vsync_mode == 2 ? 0 : s->vsync_mode == 3 ? 2 : 1;
  c.FrameBlend = s->frame_blend != 0;
  c.RunAhead = s->run_ahead;

  // The file is written before the maps reload, so they read what was just saved.
  WriteConfigFile(config_path);
  ReloadKeyMap(config_path);
  ReloadGamepadMap(config_path);
}

DesktopLauncherAction desktop_run_launcher(const LauncherHostInputs* in, const char* window_title,
                                           const char* config_path, const char* initial_rom, char* rom_out,
                                           size_t rom_out_size, int* exit_code) {
  *exit_code = 0;
  rom_out[0] = '\0';
  const HostLauncherEntry* entry = host_launcher();
  if (!entry) {
    host_log("launcher: not part of this build; choosing the ROM without it");
    return kLauncherActionFallBack;
  }
  host_log("launcher: opening GUI");
  LauncherSettings settings;
  LauncherConfig config;
  host_build_launcher_config(in, &settings, &config, config_path, 0);

  char cached[kDesktopRomPathSize];
  // The initial ROM is the given one; otherwise whatever romcfg_read puts in cached; otherwise
  // none.
  const char* initial = has_text(initial_rom) ? initial_rom : romcfg_read(cached, sizeof cached) ? cached : nullptr;
  const int result = entry->run_window(window_title, &settings, &config, ".", initial, rom_out, rom_out_size);
  // Terminated by force in case run_window filled the whole buffer.
  rom_out[rom_out_size - 1] = '\0';
  host_log("launcher: action=%d rom=%s", result, rom_out[0] ? rom_out : "(none)");
  const bool match = settings.match_session.valid != 0;
  // page_hook(0, 0) runs on every result except a launch with a valid match session.
  if (config.page_hook && !(result == 0 && match)) config.page_hook(0, 0);

  // 2 and 4 end before the launcher stored anything: there is nothing to take back.
  if (result == 2 || result == 4) return kLauncherActionFallBack;
  host_apply_launcher_settings(in->descriptor, &settings, config_path);
  // Result 1 quits, 3 asks for a rebuild and 0 plays. Any other result falls back to choosing the
  // ROM without the launcher, after its settings were applied.
  switch (result) {
    case 1: host_log("exit: player quit from the launcher"); return kLauncherActionExit;
    case 3:
      // A rebuild with no exit_for_rebuild ends with exit code 1.
      if (!entry->exit_for_rebuild) {
        host_say(stderr, "launcher: a rebuild was asked for, but this build has no setup pipeline\n");
        *exit_code = 1;
        return kLauncherActionExit;
      }
      entry->exit_for_rebuild(rom_out);
      return kLauncherActionExit;
    case 0:
      // A launch with no path exits with code 1 instead of opening a file picker.
      if (!rom_out[0]) {
        host_say(stderr, "launcher: LAUNCH returned without a ROM path%s; refusing to fall back to a file picker\n",
                 match ? " (netplay match)" : "");
        *exit_code = 1;
        return kLauncherActionExit;
      }
      // rom.cfg names the ROM only once it has loaded (desktop main): a file
      // that does not play must not become the next start's choice.
      return kLauncherActionPlay;
    default: return kLauncherActionFallBack;
  }
}
