/*
 * Runs the launcher's window over a frozen game and decides what its outcome does to the running
 * process. host_ingame_launcher snapshots g_config and the mod state file, freezes the guest,
 * hides the game window and runs the launcher entry. It then writes the edited settings back and
 * restores the window, cursor, vsync, keys and pads before acting on the result. settle_changes
 * asks ingame_restart_reason whether the change needs a restart. With no reason,
 * host_apply_config_live applies the new record in place; with one, it fills the shared relaunch
 * request and stops the main loop.
 */
#include "host/app/ingame_launcher.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/host_log.h"
#include "base/host_services.h"
#include "base/text_util.h"
#include "host/app/desktop_main.h"
#include "host/app/launcher_handoff.h"
#include "host/app/main_loop.h"
#include "host/app/overlay_loops.h"
#include "host/app/relaunch.h"
#include "host/app/rom_choice.h"
#include "host/config/config.h"
#include "host/config/keybinds.h"
#include "host/input/input.h"
#include "host/saves/rewind.h"
#include "host/saves/runahead.h"
#include "host/saves/savestate.h"
#include "host/video/output.h"
#include "host/video/output_gl.h"
#include "runtime/game_side.h"

// Compared by address, not by text: settle_changes tests reason == kIngameReasonRom, so only the
// pointer that ingame_restart_reason returns counts as a ROM change.
extern const char kIngameReasonRom[] = "a different ROM";

namespace {

constexpr int kMaxWindowScale = 10;
// Values of the entry's run_window result that this file acts on. kResultUnavailable is also kept
// when no launcher is installed, which skips writing settings back.
constexpr int kResultPlay = 0, kResultQuit = 1, kResultUnavailable = 2;
constexpr const char kStopQuit[] = "player quit from the in-game launcher";
constexpr const char kStopRestart[] = "in-game launcher: restarting to apply a setting";
constexpr const char kStopRestartRom[] = "in-game launcher: restarting to play ";
// Bare switch names; forget_selftest_switches builds the prefixed environment keys from them.
const char* const kSelftestSwitches[] = {"INGAME_LAUNCHER_SELFTEST", "INGAME_LAUNCHER_SELFTEST_RESTART"};

bool has_text(const char* s) { return s && *s; }

// The restarted process must not run the self-test again: its switches are
// emptied under both prefixes.
void forget_selftest_switches(void) {
  const DesktopDescriptor* d = host_desktop();
  for (const char* name : kSelftestSwitches) {
    char key[128];
    std::snprintf(key, sizeof key, "CORVELQUIN_%s", name);
    setenv(key, "", 1);
    // The descriptor's own prefix is handled only when it has text; a null descriptor leaves only
    // the fixed prefix emptied.
    if (d && has_text(d->env_prefix)) {
      std::snprintf(key, sizeof key, "%s_%s", d->env_prefix, name);
      setenv(key, "", 1);
    }
  }
}

void show_cursor_for(SDL_Window* window) {
  // SDL_WINDOW_FULLSCREEN_DESKTOP includes the SDL_WINDOW_FULLSCREEN bit, so the cursor is hidden
  // over both exclusive and desktop fullscreen, and shown when there is no game window.
  const bool fullscreen = window && (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
  SDL_ShowCursor(fullscreen ? SDL_DISABLE : SDL_ENABLE);
}

// Result 0: apply at once, or ask for the restart that the change needs.
void settle_changes(LoopState* loop, const ConfigRecord* before, const char* current, const char* chosen,
                    const ModStateSnapshot* mods_before) {
  // The running game is never given up for a file the restarted one would refuse.
  char why[256];
  // A chosen path equal to the current one skips the check, so staying on the same game never
  // depends on reading its file again. Falling back to current makes the reason computed below see
  // no ROM change.
  if (has_text(chosen) && std::strcmp(chosen, current) != 0 && !ingame_rom_playable(chosen, why, sizeof why)) {
    host_log("in-game launcher: the game cannot play %s (%s); the ROM stays", chosen, why);
    chosen = current;
  }
  // Read after the launcher closed, to compare against the snapshot host_ingame_launcher took
  // before opening it.
  const ModStateSnapshot mods_after = ingame_read_mod_state(host_mod_state_path());
  const bool selftest_restart = host_getenv("INGAME_LAUNCHER_SELFTEST_RESTART") != nullptr;
  const char* reason =
      ingame_restart_reason(before, &g_config, current, chosen, mods_before, &mods_after, selftest_restart);
  // No reason: g_config already holds the launcher's settings, and applying them against before
  // touches only what differs.
  if (!reason) {
    host_apply_config_live(before);
    host_log("in-game launcher CLOSED - settings applied, guest resuming");
    if (host_getenv("INGAME_LAUNCHER_SELFTEST")) host_request_screenshot();
    return;
  }

  RelaunchRequest* r = host_relaunch_request();
  // chosen is empty when the launcher handed back nothing; the current ROM is then the one
  // restarted into.
  std::snprintf(r->rom_path, sizeof r->rom_path, "%s", has_text(chosen) ? chosen : current);
  r->resume = false;
  const bool new_rom = reason == kIngameReasonRom;
  // Another game starts afresh; the same game goes on from this moment.
  if (!new_rom && !(r->resume = savestate_save_resume(r->resume_path, sizeof r->resume_path))) {
    host_log("in-game launcher: %s changed but the game could not be saved to restart; it applies next time the "
             "game starts",
             reason);
    host_apply_config_live(before);
    return;
  }
  // Cleared only on the restart path, so a self-test that resumes live keeps its switches.
  forget_selftest_switches();
  r->restart = true;
  if (new_rom) {
    // The ROM is named: the restart plays it, not a setting.
    static char stop[sizeof kStopRestartRom + sizeof r->rom_path];
    std::snprintf(stop, sizeof stop, "%s%s", kStopRestartRom, r->rom_path);
    main_loop_stop(loop, stop);
    host_log("in-game launcher: another ROM was chosen, %s; restarting to play it", r->rom_path);
    return;
  }
  main_loop_stop(loop, kStopRestart);
  host_log("in-game launcher: %s changed, which a running game cannot take; restarting from this moment", reason);
}

}  // namespace

// ---------------------------------------------------------------------------

ModStateSnapshot ingame_read_mod_state(const char* path) {
  // Zero-initialised: present is false and bytes is empty, so an empty path and an unreadable file
  // compare alike, as absent.
  ModStateSnapshot s{};
  if (!has_text(path)) return s;
  uint64_t size = 0;
  FileReadStatus status;
  char* text = read_user_file(path, &size, &status);
  if (!text) return s;
  s.present = true;
  // The length comes from size, so zero bytes inside the file are kept in the comparison.
  s.bytes.assign(text, size_t(size));
  std::free(text);
  return s;
}

bool ingame_same_file_bytes(const char* a, const char* b) {
  FILE* fa = has_text(a) ? std::fopen(a, "rbe") : nullptr;
  FILE* fb = has_text(b) ? std::fopen(b, "rbe") : nullptr;
  // An empty or unopenable path on either side makes the result false, which ingame_restart_reason
  // counts as a different ROM.
  bool same = fa && fb;
  char x[65536], y[65536];
  // Compares chunk by chunk. For two 100000-byte files, n = m = 65536, then n = m = 34464, which
  // is under the buffer size, so the loop ends after that comparison.
  while (same) {
    const size_t n = std::fread(x, 1, sizeof x, fa);
    const size_t m = std::fread(y, 1, sizeof y, fb);
    same = n == m && std::memcmp(x, y, n) == 0 && !std::ferror(fa) && !std::ferror(fb);
    if (n < sizeof x) break;
  }
  if (fa) std::fclose(fa);
  if (fb) std::fclose(fb);
  return same;
}

bool ingame_rom_playable(const char* path, char* why, size_t size) {
  char reason[256] = "";
  // Each check runs only while no earlier one found a problem: file check, read, image check, then
  // the game side's rom_check.
  const char* problem = has_text(path) ? rom_file_problem(path) : "no file was chosen";
  uint64_t bytes = 0;
  FileReadStatus status;
  char* data = problem ? nullptr : read_user_file(path, &bytes, &status);
  if (!problem && !data) problem = kRomCouldNotBeRead;
  if (!problem) problem = rom_image_problem(data, size_t(bytes));
  // The game side's own refusals (size, header, board, firmware), as its start would give them.
  const GameSideExports* side = recomp_game_side();
  uint32_t battery = 0;
  // Without a game side or its rom_check, only the host checks decide.
  if (!problem && side && side->rom_check &&
      !side->rom_check(reinterpret_cast<const uint8_t*>(data), uint32_t(bytes), &battery, reason, sizeof reason))
    problem = reason[0] ? reason : "the game cannot start on this file";
  std::free(data);
  // problem may point into the local reason buffer, so it is copied into why before returning;
  // success leaves why empty.
  if (why && size) std::snprintf(why, size, "%s", problem ? problem : "");
  return !problem;
}

const char* ingame_restart_reason(const ConfigRecord* before, const ConfigRecord* after, const char* current_rom,
                                  const char* chosen_rom, const ModStateSnapshot* mods_before,
                                  const ModStateSnapshot* mods_after, bool selftest_restart) {
  // A null current ROM compares as empty, so any chosen path with text differs from it.
  const char* current = current_rom ? current_rom : "";
  // The same path text, or the same bytes under another path, is no change. Checks run in a fixed
  // order and the first match is returned, so a ROM change hides any setting change made with it.
  if (has_text(chosen_rom) && std::strcmp(chosen_rom, current) != 0 && !ingame_same_file_bytes(chosen_rom, current))
    return kIngameReasonRom;
  // strncmp is bounded by the field size, so device names filling the whole field still compare
  // correctly.
  if (before->EnableAudio != after->EnableAudio ||
      std::strncmp(before->AudioDevice, after->AudioDevice, sizeof before->AudioDevice) != 0)
    return "audio output";
  if (before->OutputMethod != after->OutputMethod ||
      std::strncmp(before->Renderer, after->Renderer, sizeof before->Renderer) != 0)
    return "the renderer";
  if (before->AudioFreq != after->AudioFreq) return "the audio rate";
  // A null snapshot on either side skips the mod comparison.
  if (mods_before && mods_after &&
      (mods_before->present != mods_after->present || mods_before->bytes != mods_after->bytes))
    return "the mods";
  if (selftest_restart) return "the self-test";
  return nullptr;
}

uint32_t host_ingame_launcher(LoopState* loop) {
  const DesktopDescriptor* d = host_desktop();
  const char* config_path = host_config_path();
  // A copy of the whole record taken before the launcher edits g_config. It is the baseline for
  // both the restart reason and the live apply.
  const ConfigRecord before = g_config;
  g_host_flags.turbo = false;
  const ModStateSnapshot mods_before = ingame_read_mod_state(host_mod_state_path());
  // Thawed at the end on every path, so everything in between runs while no guest frame does.
  overlay_freeze("in-game launcher OPEN - guest frozen until RESUME (or closing the launcher window)");
  SDL_Window* game = host_game_window();
  if (game) SDL_HideWindow(game);

  const HostLauncherEntry* entry = host_launcher();
  int result = kResultUnavailable;
  // current is copied from host_rom_path before the launcher runs, and an empty one reaches
  // run_window as null. chosen starts empty, so an untouched buffer means no ROM was handed back.
  char current[kDesktopRomPathSize], chosen[kDesktopRomPathSize] = "";
  std::snprintf(current, sizeof current, "%s", host_rom_path());
  if (entry) {
    if (entry->set_ingame_mode) entry->set_ingame_mode(1);
    LauncherHostInputs inputs;
    desktop_launcher_inputs(&inputs);
    LauncherSettings settings;
    LauncherConfig config;
    // The final 1 marks an in-game build: check_rom then offers no battery save path, and
    // attach_setup is not called.
    host_build_launcher_config(&inputs, &settings, &config, config_path, 1);
    result = entry->run_window(host_launcher_title(), &settings, &config, ".", current[0] ? current : nullptr, chosen,
                               sizeof chosen);
    // Terminated by force in case run_window filled the whole buffer.
    chosen[sizeof chosen - 1] = '\0';
    if (entry->set_ingame_mode) entry->set_ingame_mode(0);
    host_log("in-game launcher: action=%d rom=%s", result, chosen[0] ? chosen : "(unchanged)");
    // Play and quit both write the settings to g_config and config.ini; only an unavailable
    // launcher leaves them untouched.
    if (result != kResultUnavailable) host_apply_launcher_settings(d, &settings, config_path);
  } else {
    host_log("in-game launcher: the launcher is not part of this build");
  }

  if (game) {
    SDL_ShowWindow(game);
    SDL_RaiseWindow(game);
  }
  // A quit request (SIGINT, SIGTERM) that came while the launcher was open
  // is on SDL's queue, where the launcher leaves one it took: it ends the
  // game as it does over the game's window. Closing the launcher's window
  // queues none (the hidden game window is still there) and resumes.
  SDL_PumpEvents();
  const bool quit_requested = SDL_HasEvent(SDL_QUIT) == SDL_TRUE;
  show_cursor_for(game);
  // The game's output current again, with its own vsync.
  if (g_output_ops.set_vsync) g_output_ops.set_vsync(host_vsync_mode());
  // Releases of keys and buttons went to the launcher's window: what the game
  // still thinks held is let go, and the pads are taken up afresh.
  host_release_keys();
  host_reassign_gamepads();

  // A queued quit outranks the launcher's result. A quit result stops without applying anything
  // live; only play settles changes; any other result resumes with the settings already written.
  if (quit_requested) main_loop_stop(loop, kStopQuitEvent);
  else if (result == kResultQuit) main_loop_stop(loop, kStopQuit);
  else if (result == kResultPlay) settle_changes(loop, &before, current, chosen, &mods_before);

  const uint32_t held = overlay_thaw(loop);
  // Flagged so the frame pacer resyncs after the pause.
  g_host_flags.pacer_resync = true;
  return held;
}

void host_apply_config_live(const ConfigRecord* before) {
  const ConfigRecord& c = g_config;
  SDL_Window* window = host_game_window();
  if (c.Fullscreen != before->Fullscreen && window) {
    // Fullscreen 2 is exclusive, 1 is desktop, and any other value is windowed.
    const uint32_t flag = c.Fullscreen == 2 ? SDL_WINDOW_FULLSCREEN : c.Fullscreen == 1 ? SDL_WINDOW_FULLSCREEN_DESKTOP
                                                                                         : 0;
    SDL_SetWindowFullscreen(window, flag);
    SDL_ShowCursor(flag ? SDL_DISABLE : SDL_ENABLE);
  }
  // A fixed WindowSize, or a fullscreen window, keeps the window's size. Otherwise a change of
  // scale, aspect or fullscreen resizes it; for example, WindowScale 12 is clamped to 10, and 0
  // resizes at the current scale.
  const bool sized = c.WindowSize[0] != 0 && c.WindowSize[1] != 0;
  const bool fullscreen = window && (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
  if (!sized && !fullscreen &&
      (c.WindowScale != before->WindowScale || c.DisplayAspect != before->DisplayAspect ||
       c.Fullscreen != before->Fullscreen)) {
    if (c.WindowScale) host_set_window_scale(c.WindowScale > kMaxWindowScale ? kMaxWindowScale : c.WindowScale);
    host_resize_window(0);
  }
  // Vsync is set again on every call, whatever changed.
  const int vsync = host_vsync_mode();
  gl_set_vsync_override(vsync);
  if (g_output_ops.set_vsync) g_output_ops.set_vsync(vsync);
  if (c.FrameBlend != before->FrameBlend) host_update_frame_blend();
  if (c.RunAhead != before->RunAhead) runahead_set_frames(c.RunAhead);
  const DesktopDescriptor* d = host_desktop();
  if (d && d->rewind_rows &&
      (c.RewindEnabled != before->RewindEnabled || c.RewindDepth != before->RewindDepth ||
       c.RewindInterval != before->RewindInterval)) {
    // Rewind is freed and started again with the new settings.
    rewind_configure(c.RewindEnabled != 0, c.RewindDepth, c.RewindInterval);
    rewind_free();
    rewind_init();
  }
  // The launcher edits keybinds.ini beside the executable: read it again.
  char reference[kDesktopRomPathSize];
  keybinds_init(desktop_keybinds_reference(reference, sizeof reference));
  // The whole arrays are compared, so a change for any player reassigns every pad.
  if (std::memcmp(c.SourceP, before->SourceP, sizeof c.SourceP) != 0 ||
      std::memcmp(c.EnableGamepad, before->EnableGamepad, sizeof c.EnableGamepad) != 0)
    host_reassign_gamepads();
}
