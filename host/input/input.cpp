/*
 * Turns keys and SDL gamepad events into numbered commands. Controller-button commands set SNES
 * pad bits in g_pad_words, with separate words for key bindings and for gamepads; other commands
 * run host actions such as pause, save slots and volume. Each player owns one pad slot in g_in,
 * and hot-plug events open a device as a game controller or a raw joystick and give it to a
 * player. Every held key and pad button stores the command its press started, so its release ends
 * that same command. Pad gestures are chords checked on player 1's pad and fire once per hold.
 */
#include "host/input/input.h"

#include <SDL.h>
#include <dirent.h>
#include <strings.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/emu_lock.h"
#include "base/host_log.h"
#include "core/apu/dsp.h"
#include "host/app/desktop_main.h"
#include "host/app/main_loop.h"
#include "host/audio/audio_stream.h"
#include "host/config/config.h"
#include "host/config/keymap.h"
#include "host/saves/runahead.h"
#include "host/saves/savestate.h"
#include "host/saves/statemenu.h"
#include "host/video/osd.h"
#include "host/video/output.h"
#include "host/video/output_gl.h"
#include "host/video/output_sdl.h"
#include "runtime/frame_driver.h"

HostPadWords g_pad_words;
// Rewind and launcher chords. host_parse_pad_gestures fills them and host_poll_pad_gestures tests
// them.
PadGesture g_rewind_gesture;
PadGesture g_launcher_gesture;

namespace {

constexpr int kSlotCount = SAVESTATE_SLOTS;  // state slots per Load / Save row
constexpr int kButtonsPerPlayer = 12;    // controller commands per player
constexpr int kVolumeStep = 5;           // percent per VolumeUp / VolumeDown
constexpr int kInterpolationModes = 3;   // Gaussian, cubic, sinc
constexpr int kNoteToastMs = 2500;       // a hotkey's note on the picture
constexpr uint8_t kDimAlpha = 0x9F;      // black over the paused picture
constexpr int kKeyCodes = 1024;          // key codes without modifier bits (keymap_key_code)
constexpr int kGestureTextMax = 64;
constexpr int kChordNameMax = 23;        // characters of one chord name
constexpr double kStickSlope = 0.596227;  // shapes the sector boundaries about 45 degrees wide

// Keeps all input state in one value, so that host_input_reset can restore it by assigning
// fresh_state().
struct InputState {
  PadSlot slots[kHostPlayers];
  uint32_t remembered[kHostPlayers];  // joystick id + 1 the launcher chose; 0 = none
  int32_t selftest_pad;               // instance id; -1 = none
  uint16_t key_command[kKeyCodes];    // the command each held key's press started
};

// The free slot. Every slot is built from it and then given its player number again, as
// fresh_state, claim_slot and free_slot do.
constexpr PadSlot kFreeSlot = {0, -1, nullptr, 0, 0, {}, 0, 0};

// This is constexpr so that g_in can be constinit: the state is ready before any constructor runs,
// and selftest_pad starts at -1 (none).
constexpr InputState fresh_state(void) {
  InputState s{};
  for (int p = 0; p < kHostPlayers; ++p) {
    s.slots[p] = kFreeSlot;
    s.slots[p].player = uint8_t(p);
  }
  s.selftest_pad = -1;
  return s;
}

constinit InputState g_in = fresh_state();

// ---- Controller words ---------------------------------------------------------

// Sets or clears SNES pad bit `bit` of a player in a pair of words: the
// packed word of players 1 and 2 (player 2 << 12) and the words of 3..8.
void set_player_bit(uint32_t* packed, uint16_t* more, int player, int bit, bool on) {
  // Player index 1, bit 3 gives mask 1 << 15 in the packed word. Player index 3 writes more[1].
  if (player < 2) {
    const uint32_t mask = 1u << (bit + 12 * player);
    *packed = on ? *packed | mask : *packed & ~mask;
  } else {
    uint16_t& w = more[player - 2];
    w = on ? uint16_t(w | 1u << bit) : uint16_t(w & ~(1u << bit));
  }
}

// The pad bit of a controller-button command of `player`.
int command_pad_bit(uint32_t command, int player) {
  // The command's offset inside its player's block, modulo 12, indexes kControllerCommandPadBit.
  // For example, the fifth command of a player's block maps through entry 4.
  return kControllerCommandPadBit[(command - keymap_player_first_command(player)) % kButtonsPerPlayer];
}

// ---- Host commands --------------------------------------------------------------

void toggle_pause(bool dim) {
  // The toggle comes first. The shade is drawn only when a dimmed pause has just started, never on
  // resume.
  g_host_flags.paused = !g_host_flags.paused;
  if (!dim || !g_host_flags.paused) return;
  // The OpenGL back end draws its last frame again under the shade; the SDL
  // renderer shades the picture its window still holds.
  if (g_config.OutputMethod == kOutputMethodOpenGl) {
    gl_output_present_dimmed(kDimAlpha);
    return;
  }
  SDL_Renderer* r = sdl_output_renderer();
  if (!r) return;
  SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);
  SDL_SetRenderDrawColor(r, 0, 0, 0, kDimAlpha);
  SDL_RenderFillRect(r, nullptr);
  SDL_RenderPresent(r);
}

void toggle_fullscreen(void) {
  SDL_Window* window = host_game_window();
  if (!window) return;
  // The direction comes from the window's own flags rather than from g_config, so the toggle
  // follows what is on screen.
  const bool going = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) == 0;
  // Fullscreen 2 selects a real display-mode change; any other value selects desktop fullscreen.
  const bool mode_change = g_config.Fullscreen == 2;
  SDL_SetWindowFullscreen(window, going ? (mode_change ? SDL_WINDOW_FULLSCREEN : SDL_WINDOW_FULLSCREEN_DESKTOP) : 0);
  // The cursor follows the window: hidden over a fullscreen picture, shown
  // in a window (also after a start in fullscreen).
  SDL_ShowCursor(going ? SDL_DISABLE : SDL_ENABLE);
  // Records the new state and marks the config as changed.
  g_config.Fullscreen = going ? (mode_change ? 2 : 1) : 0;
  g_host_flags.config_dirty = true;
}

void toggle_renderer(void) {
  // The XOR flips only the new-renderer bit and leaves the other render flags alone; the config
  // keeps just that bit.
  const uint32_t flags = host_render_flags() ^ kRenderFlagNewRenderer;
  host_set_render_flags(flags);
  g_config.NewRenderer = uint8_t(flags & kRenderFlagNewRenderer);
  // The terminal's line names the renderer as the picture's note does.
  const char* note = g_config.NewRenderer ? "PPU renderer: optimized" : "PPU renderer: reference";
  host_say(stdout, "%s\n", note);
  osd_toast(note, kNoteToastMs);
}

// Widescreen belongs to each title's presentation, set where its mods are;
// the note says where that is, on the terminal and, shorter, on the picture
// (at most 31 characters fit over a 256-pixel picture).
void widescreen_note(void) {
  // Only a build with mods has a page to point at.
  const bool mods = host_mods_page_offered();
  host_say(stdout, mods ? "Widescreen is a per-title presentation setting; see the launcher's Mods page.\n"
                        : "Widescreen is a per-title presentation setting; this build has no switch for it.\n");
  osd_toast(mods ? "Widescreen: see the Mods page" : "Widescreen: no switch here", kNoteToastMs);
}

void toggle_vsync(void) {
  g_config.VSync = g_config.VSync ? 0 : 1;  // adaptive counts as on
  g_host_flags.config_dirty = true;
  // host_vsync_mode derives the mode from the config just changed. The OpenGL override and the
  // active back end's hook, when it has one, both receive it.
  const int mode = host_vsync_mode();
  gl_set_vsync_override(mode);
  if (g_output_ops.set_vsync) g_output_ops.set_vsync(mode);
}

// Steps 0, 1, 2, 3, 4 and back to 0 (off), from what run-ahead actually uses.
void step_run_ahead(void) {
  int frames = g_config.RunAhead;
  // Clamping first keeps an out-of-range config value in the cycle. If the maximum were 4, a
  // stored 7 would clamp to 4 and step to 0, and 2 would step to 3.
  frames = frames < 0 ? 0 : frames > kRunAheadMaxFrames ? kRunAheadMaxFrames : frames;
  g_config.RunAhead = (frames + 1) % (kRunAheadMaxFrames + 1);
  g_host_flags.config_dirty = true;
  runahead_set_frames(g_config.RunAhead);
}

void step_interpolation(void) {
  // Cycles 0, 1, 2 and back to 0.
  const int mode = (dsp_interpolation_mode() + 1) % kInterpolationModes;
  dsp_set_interpolation_mode(mode);
  // The chosen mode is written to audio_interpolation.txt in the working directory. The "e" mode
  // opens it close-on-exec (a glibc extension). A failed open only skips the write.
  if (FILE* f = std::fopen("audio_interpolation.txt", "we")) {
    std::fprintf(f, "%d\n", mode);
    std::fclose(f);
  }
  char text[kOsdTextMax];
  // snprintf cuts the note to kOsdTextMax - 1 characters.
  std::snprintf(text, sizeof text, "Audio: %s", dsp_interpolation_mode_name(mode));
  osd_toast(text, kNoteToastMs);
}

void run_host_command(uint32_t command) {
  // Slot n of the hotkeys is the browser's and the scripts' slot n; the
  // failures show their own toasts.
  if (command >= kCmdLoadSlot1 && command < kCmdLoadSlot1 + kSlotCount) {
    // Slot numbers are 0-based here; the toasts show them 1-based.
    const int slot = int(command - kCmdLoadSlot1);
    if (savestate_slot_action(SLOT_ACTION_LOAD, slot)) osd_toast_slot_loaded(slot + 1);
    // This runs after the load attempt whether or not it succeeded.
    host_after_state_load();
    return;
  }
  if (command >= kCmdSaveSlot1 && command < kCmdSaveSlot1 + kSlotCount) {
    const int slot = int(command - kCmdSaveSlot1);
    if (savestate_slot_action(SLOT_ACTION_SAVE, slot)) {
      // The thumbnail is written only after a successful save.
      statemenu_write_slot_thumbnail(slot);
      osd_toast_slot_saved(slot + 1);
    }
    return;
  }
  switch (command) {
    case kCmdFullscreen: toggle_fullscreen(); break;
    case kCmdReset: host_console_reset(); break;
    case kCmdPause: toggle_pause(false); break;
    case kCmdPauseDimmed: toggle_pause(true); break;
    case kCmdWindowBigger: host_resize_window(1); break;
    case kCmdWindowSmaller: host_resize_window(-1); break;
    case kCmdDisplayPerf: osd_toggle_fps(); break;
    case kCmdToggleRenderer: toggle_renderer(); break;
    case kCmdToggleWidescreen: widescreen_note(); break;
    case kCmdVolumeUp: host_step_volume(1); break;
    case kCmdVolumeDown: host_step_volume(-1); break;
    case kCmdSaveStateMenu: g_host_flags.want_state_menu = true; break;
    case kCmdRewind: g_host_flags.want_rewind = true; break;
    case kCmdScreenshot: host_request_screenshot(); break;
    case kCmdOpenLauncher:
      // Only a desktop that offers an in-game launcher takes the request; otherwise the command
      // does nothing.
      if (const DesktopDescriptor* d = host_desktop(); d && d->ingame_launcher) g_host_flags.want_ingame_launcher = true;
      break;
    case kCmdToggleVSync: toggle_vsync(); break;
    case kCmdToggleFrameBlend:
      g_config.FrameBlend = !g_config.FrameBlend;
      g_host_flags.config_dirty = true;
      host_update_frame_blend();
      break;
    case kCmdToggleRunAhead: step_run_ahead(); break;
    default: break;
  }
}

// Index of a key in key_command, or -1 for keycodes the key map never binds.
int key_index(uint32_t sdl_keycode) {
  // Only keycodes made of bit 30 (SDL's scancode-derived keys) and the low 9 bits get an index.
  // SDLK_a (0x61) passes; any code with another bit set gives -1 and is never remembered.
  if (sdl_keycode & ~((1u << 30) | 0x1FFu)) return -1;
  return keymap_key_code(sdl_keycode);
}

// ---- Pad slots -------------------------------------------------------------------

int device_index_of(int32_t joystick_id) {
  // Scans the current device list. Device indices shift as devices come and go, while instance ids
  // stay fixed.
  if (joystick_id < 0) return -1;
  const int n = SDL_NumJoysticks();
  for (int i = 0; i < n; ++i)
    if (SDL_JoystickGetDeviceInstanceID(i) == joystick_id) return i;
  return -1;
}

bool slot_free(int player) { return g_in.slots[player].joystick_id < 0; }

bool player_takes_pads(int player) {
  // A player takes a pad only within the configured player count, with gamepads enabled for it,
  // and while its slot is empty.
  return player >= 0 && player < ConfigPlayerCount() && g_config.EnableGamepad[player] && slot_free(player);
}

// While the self-test pad exists nothing else is assigned.
bool refused_beside_selftest(int32_t joystick_id) {
  return g_in.selftest_pad >= 0 && joystick_id != g_in.selftest_pad;
}

// A null raw handle marks a game controller, whose handle close_slot_device later finds through
// its instance id. A raw joystick keeps its own handle here.
void claim_slot(int player, int32_t joystick_id, SDL_Joystick* raw) {
  PadSlot& s = g_in.slots[player];
  s = kFreeSlot;
  s.player = uint8_t(player);
  s.joystick_id = joystick_id;
  s.joystick = raw;
  s.raw = raw ? 1 : 0;
  g_pad_words.stick[player] = 0;
  g_pad_words.joystick[player] = true;
}

// Ends every command the slot's held buttons started and frees the slot.
void free_slot(PadSlot* s) {
  // Releasing held buttons first clears their pad bits and ends held host commands such as Turbo,
  // which would otherwise outlive the device.
  for (int b = 0; b < kPadSlotButtons; ++b)
    if (s->pressed & (1u << b)) host_pad_button(s, b, false);
  const int player = s->player;
  *s = kFreeSlot;
  s->player = uint8_t(player);
  g_pad_words.stick[player] = 0;
  g_pad_words.joystick[player] = false;
}

// Releases the SDL handle a slot holds: the raw joystick, or the gamepad
// opened for it.
void close_slot_device(PadSlot* s) {
  if (s->raw) {
    if (s->joystick) SDL_JoystickClose(s->joystick);
  } else if (SDL_GameController* pad = SDL_GameControllerFromInstanceID(s->joystick_id)) {
    SDL_GameControllerClose(pad);
  }
}

// Chooses the player in priority order. First comes a player whose remembered id matches this pad.
// Next comes SDL's own player index for it (0 for the self-test pad). Then players 0 to 7 are
// tried in order. A candidate is skipped while another pad it remembers is still attached. SDL's
// index is -1 when unknown, and player_takes_pads rejects that.
int gamepad_player(SDL_GameController* pad, int32_t joystick_id) {
  for (int p = 0; p < ConfigPlayerCount(); ++p)
    if (player_takes_pads(p) && g_in.remembered[p] == uint32_t(joystick_id) + 1) return p;
  const int own = joystick_id == g_in.selftest_pad ? 0 : SDL_GameControllerGetPlayerIndex(pad);
  const int candidates[1 + kHostPlayers] = {own, 0, 1, 2, 3, 4, 5, 6, 7};
  for (int c : candidates)
    if (player_takes_pads(c) && !host_joystick_still_attached(c, joystick_id)) return c;
  return -1;
}

// Left stick to D-pad bits: eight sectors of about 45 degrees around the
// eight directions, y growing downwards.
uint8_t stick_direction(int x, int y, int deadzone) {
  const double fx = x, fy = y;
  // Inside the dead-zone circle there is no direction; squared lengths are compared, so no root is
  // taken.
  if (fx * fx + fy * fy < double(deadzone) * deadzone) return 0;
  const double g = std::fabs(fx * kStickSlope * fy);
  const double r = (fy * fy + g) / (fx * fx + fy * fy + 2 * g + 0.000001);
  // v runs from 0 to 4 in quarter turns (0 right, 1 down, 2 left, 3 up), with r approximating the
  // angle inside a quadrant, and a gives the same in 256ths of a turn.
  const double base = x < 0 ? 2 : y < 0 ? 4 : 0;
  const double v = (x < 0) != (y < 0) ? base - r : base + r;
  const int a = int(v * 64 + 0.5);
  static const uint8_t kSector[8] = {0x10, 0x90, 0x80, 0xA0, 0x20, 0x60, 0x40, 0x50};
  // Adding 80 centres each direction in its 32-wide sector. Right gives a = 0, so (0 + 80) / 32 =
  // 2, which is 0x80. Straight up gives v = 4 - 1 = 3, a = 192, and (272 % 256) / 32 = 0, which is
  // 0x10. For x = y > 0, r is 0.5, a is 32 and the sector is 3, which is Down+Right 0xA0.
  return kSector[((a + 80) % 256) / 32];
}


}  // namespace

// ---- Commands ----------------------------------------------------------------------

int host_command_player(uint32_t command) {
  // Players 1 and 2 have their own blocks. Players 3 to 8 share one run of 6 × 12 commands from
  // kCmdP3Buttons. For example, kCmdP3Buttons + 25 gives 25 / 12 + 2 = index 4.
  if (command >= kCmdP1Buttons && command < kCmdP1Buttons + kButtonsPerPlayer) return 0;
  if (command >= kCmdP2Buttons && command < kCmdP2Buttons + kButtonsPerPlayer) return 1;
  if (command >= kCmdP3Buttons && command < kCmdP3Buttons + 6 * kButtonsPerPlayer)
    return int(command - kCmdP3Buttons) / kButtonsPerPlayer + 2;
  return -1;
}

// During a netplay match only controller buttons and the window, perf-display, volume and
// screenshot commands pass. host_dispatch_command drops every other command there, including
// Turbo, Pause, Reset and the save slots.
bool host_command_allowed_in_match(uint32_t command) {
  if (host_command_player(command) >= 0) return true;
  switch (command) {
    case kCmdFullscreen:
    case kCmdWindowBigger:
    case kCmdWindowSmaller:
    case kCmdDisplayPerf:
    case kCmdVolumeUp:
    case kCmdVolumeDown:
    case kCmdScreenshot:
      return true;
    default:
      return false;
  }
}

void host_dispatch_command(uint32_t command, bool pressed) {
  // kCmdNone and values past the command table are ignored.
  if (command == kCmdNone || command >= kCmdCount) return;
  const int player = host_command_player(command);
  if (player >= 0) {
    // Key-bound controller buttons go to the command words, kept apart from the gamepad words, so
    // each source sets and clears its own bits.
    set_player_bit(&g_pad_words.command, g_pad_words.command_more, player, command_pad_bit(command, player), pressed);
    return;
  }
  if (host_netplay_match() && !host_command_allowed_in_match(command)) return;
  if (command == kCmdTurbo) {
    g_host_flags.turbo = pressed;
    return;
  }
  // Host commands act on the press only and their releases are dropped. Turbo, handled above, is
  // the one that follows the key.
  if (pressed) run_host_command(command);
}

void host_handle_key_down(uint32_t sdl_keycode, uint16_t sdl_mod, bool pressed) {
  if (!pressed) {
    host_handle_key_up(sdl_keycode, sdl_mod);
    return;
  }
  const int k = key_index(sdl_keycode);
  // A repeat of a held key repeats what its first press started, even when
  // a modifier went down meanwhile.
  uint16_t command = k >= 0 ? g_in.key_command[k] : uint16_t(0);
  if (!command) command = LookupKeyBinding(sdl_keycode, sdl_mod);
  if (command) {
    // Remembering the command lets host_handle_key_up end it even if the modifiers changed before
    // the release.
    if (k >= 0) g_in.key_command[k] = command;
    host_dispatch_command(command, true);
    return;
  }
  if (sdl_keycode == SDLK_i) step_interpolation();
}

void host_handle_key_up(uint32_t sdl_keycode, uint16_t sdl_mod) {
  const int k = key_index(sdl_keycode);
  uint16_t command = k >= 0 ? g_in.key_command[k] : uint16_t(0);
  // The entry is cleared before dispatch, so the next press looks the binding up afresh.
  if (k >= 0) g_in.key_command[k] = 0;
  // A key whose press was not seen (held when the window got focus) ends
  // whatever it is bound to now.
  if (!command) command = LookupKeyBinding(sdl_keycode, sdl_mod);
  host_dispatch_command(command, false);
}

// Ends every command a held key started. Each entry is cleared before its release is dispatched.
void host_release_keys(void) {
  for (uint16_t& command : g_in.key_command) {
    const uint16_t started = command;
    command = 0;
    if (started) host_dispatch_command(started, false);
  }
}

void host_step_volume(int direction) {
  int v = g_config.Volume + kVolumeStep * direction;
  // Steps of 5, clamped to 0..100: 98 up gives 100, and 3 down gives 0.
  g_config.Volume = v < 0 ? 0 : v > 100 ? 100 : v;
  audio_update_volume_factor();
  g_host_flags.config_dirty = true;
  osd_set_volume(g_config.Volume);
}

void host_console_reset(void) {
  host_log("console reset");
  host_emulation_lock();  // the audio thread reads the S-DSP the reset clears
  recomp_reset(RECOMP_RESET_KEEP_SRAM);
  host_emulation_unlock();
  // The state hook runs after the lock is dropped.
  host_after_state_load();
}

// ---- Gamepads -------------------------------------------------------------------------

PadSlot* host_pad_slot_by_device(int32_t joystick_id) {
  if (joystick_id < 0) return nullptr;
  for (PadSlot& s : g_in.slots)
    if (s.joystick_id == joystick_id) return &s;
  return nullptr;
}

PadSlot* host_pad_slot(int player) { return player >= 0 && player < kHostPlayers ? &g_in.slots[player] : nullptr; }

void host_pad_axis(PadSlot* slot, int axis, int value) {
  switch (axis) {
    case SDL_CONTROLLER_AXIS_LEFTX:
    case SDL_CONTROLLER_AXIS_LEFTY:
      (axis == SDL_CONTROLLER_AXIS_LEFTX ? slot->stick_x : slot->stick_y) = int16_t(value);
      g_pad_words.stick[slot->player] = stick_direction(slot->stick_x, slot->stick_y, g_config.GamepadDeadzone);
      break;
    case SDL_CONTROLLER_AXIS_TRIGGERLEFT:
    case SDL_CONTROLLER_AXIS_TRIGGERRIGHT:
      // Hysteresis: a trigger resting near the threshold does not chatter.
      if (value >= kTriggerReleaseBelow && value < kTriggerPressAt) break;
      // Triggers act as pad buttons 15 and 16. A value at or above kTriggerPressAt presses, a
      // value below kTriggerReleaseBelow releases, and the band between changes nothing.
      host_pad_button(slot, axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT ? 15 : 16, value >= kTriggerPressAt);
      break;
    default:
      break;
  }
}

void host_pad_button(PadSlot* slot, int button, bool pressed) {
  if (button < 0 || button >= kPadSlotButtons) return;
  const uint32_t bit = 1u << button;
  // An event that repeats the current state is ignored, so a press or release is never counted
  // twice.
  if (((slot->pressed & bit) != 0) == pressed) return;
  slot->pressed ^= bit;
  uint16_t command;
  if (pressed) {
    // The lookup also receives the mask of held buttons. The command is stored so that the release
    // ends what the press started.
    command = LookupPadBinding(slot->player * kPadButtonsPerPlayer + button, slot->pressed);
    slot->commands[button] = command;
  } else {
    command = slot->commands[button];
    slot->commands[button] = 0;
  }
  const int player = host_command_player(command);
  if (player >= 0) {
    set_player_bit(&g_pad_words.gamepad, g_pad_words.gamepad_more, player, command_pad_bit(command, player), pressed);
  } else if (command && !g_host_flags.overlay_active) {
    host_dispatch_command(command, pressed);
  }
}

// Returns true for every joystick and controller event, whether used or not, so the main loop
// never sees them. Raw slots take only joystick events and controller slots only controller
// events, because SDL sends both kinds for a game controller.
bool host_handle_pad_event(const SDL_Event* event) {
  switch (event->type) {
    case SDL_JOYAXISMOTION:
      if (PadSlot* s = host_pad_slot_by_device(event->jaxis.which); s && s->raw)
        host_pad_axis(s, event->jaxis.axis, event->jaxis.value);
      return true;
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
      if (PadSlot* s = host_pad_slot_by_device(event->jbutton.which); s && s->raw && event->jbutton.button < kPadSdlButtons)
        host_pad_button(s, event->jbutton.button, event->jbutton.state == SDL_PRESSED);
      return true;
    case SDL_JOYDEVICEADDED:  // `which` is a device index here
      host_open_raw_joystick(SDL_JoystickGetDeviceInstanceID(event->jdevice.which));
      return true;
    case SDL_JOYDEVICEREMOVED:
      if (PadSlot* s = host_pad_slot_by_device(event->jdevice.which); s && s->raw) {
        SDL_Joystick* js = s->joystick;
        // The slot is freed, releasing its held buttons, before its handle is closed.
        free_slot(s);
        if (js) SDL_JoystickClose(js);
      }
      return true;
    case SDL_CONTROLLERAXISMOTION:
      if (PadSlot* s = host_pad_slot_by_device(event->caxis.which); s && !s->raw)
        host_pad_axis(s, event->caxis.axis, event->caxis.value);
      return true;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
      if (PadSlot* s = host_pad_slot_by_device(event->cbutton.which);
          s && !s->raw && event->cbutton.button < kPadSdlButtons)
        host_pad_button(s, event->cbutton.button, event->cbutton.state == SDL_PRESSED);
      return true;
    case SDL_CONTROLLERDEVICEADDED:  // `which` is a device index here
      host_open_gamepad(SDL_JoystickGetDeviceInstanceID(event->cdevice.which));
      return true;
    case SDL_CONTROLLERDEVICEREMOVED: {
      const int32_t id = event->cdevice.which;
      if (PadSlot* s = host_pad_slot_by_device(id); s && !s->raw) free_slot(s);
      // Also the handle of a pad that stayed unassigned.
      if (SDL_GameController* pad = SDL_GameControllerFromInstanceID(id)) SDL_GameControllerClose(pad);
      return true;
    }
    default:
      return false;
  }
}

// Asks SDL for positional button numbering, so the face buttons follow their position rather than
// the labels printed on the pad.
void host_input_sdl_hints(void) { SDL_SetHint(SDL_HINT_GAMECONTROLLER_USE_BUTTON_LABELS, "0"); }

// Empties the slots and the gamepad-derived words without closing any SDL handle. The keyboard and
// command words are kept.
void host_pad_slots_reset(void) {
  for (int p = 0; p < kHostPlayers; ++p) {
    g_in.slots[p] = kFreeSlot;
    g_in.slots[p].player = uint8_t(p);
  }
  g_pad_words.gamepad = 0;
  std::memset(g_pad_words.gamepad_more, 0, sizeof g_pad_words.gamepad_more);
  std::memset(g_pad_words.stick, 0, sizeof g_pad_words.stick);
  std::memset(g_pad_words.joystick, 0, sizeof g_pad_words.joystick);
}

void host_open_gamepad(int32_t joystick_id) {
  if (joystick_id < 0) return;  // gone again before its arrival was read
  const int index = device_index_of(joystick_id);
  // A device SDL cannot map as a game controller goes the raw-joystick path.
  if (index >= 0 && !SDL_IsGameController(index)) {
    host_open_raw_joystick(joystick_id);
    return;
  }
  SDL_GameController* pad = index >= 0 ? SDL_GameControllerOpen(index) : nullptr;
  if (!pad) {
    host_say(stderr, "Could not open gamepad %d: %s\n", joystick_id, index >= 0 ? SDL_GetError() : "not attached");
    return;
  }
  if (host_pad_slot_by_device(joystick_id) || refused_beside_selftest(joystick_id)) {
    SDL_GameControllerClose(pad);  // SDL counts opens: this undoes only ours
    return;
  }
  const int player = gamepad_player(pad, joystick_id);
  const char* name = SDL_GameControllerName(pad);
  host_say(stdout, "Found controller '%s' assigning to player %d\n", name ? name : "(null)", player + 1);
  // A pad no player takes stays open, unassigned.
  if (player >= 0) claim_slot(player, joystick_id, nullptr);
}

void host_open_raw_joystick(int32_t joystick_id) {
  const int index = device_index_of(joystick_id);
  // Game controllers are left to host_open_gamepad.
  if (index < 0 || SDL_IsGameController(index)) return;
  SDL_Joystick* js = SDL_JoystickOpen(index);
  if (!js) {
    host_say(stderr, "Could not open raw joystick %d: %s\n", joystick_id, SDL_GetError());
    return;
  }
  if (host_pad_slot_by_device(joystick_id) || refused_beside_selftest(joystick_id)) {
    SDL_JoystickClose(js);
    return;
  }
  // Raw joysticks ignore the remembered id's own match and SDL's player index. The first free
  // enabled player without another attached remembered pad takes the joystick; with none, the
  // handle is closed.
  for (int p = 0; p < ConfigPlayerCount(); ++p) {
    if (!player_takes_pads(p) || host_joystick_still_attached(p, joystick_id)) continue;
    const char* name = SDL_JoystickName(js);
    host_say(stdout, "Found unmapped raw joystick '%s' assigning to player %d\n", name ? name : "(null)", p + 1);
    claim_slot(p, joystick_id, js);
    return;
  }
  SDL_JoystickClose(js);
}

void host_init_gamepads(void) {
  const int n = SDL_NumJoysticks();
  const uint8_t* e = g_config.EnableGamepad;
  std::printf("[Gamepad] SDL reports %d joystick(s). enable_gamepad=[%d,%d,%d,%d,%d]\n", n, e[0], e[1], e[2], e[3],
              e[4]);
  for (int i = 0; i < n; ++i) {
    const char* name = SDL_JoystickNameForIndex(i);
    std::printf("[Gamepad]   #%d name=%s is_game_controller=%d\n", i, name ? name : "(null)",
                SDL_IsGameController(i) ? 1 : 0);
    // Opens each device by instance id; a device that is not a game controller falls through to
    // the raw path.
    host_open_gamepad(SDL_JoystickGetDeviceInstanceID(i));
  }
  if (n <= 0) {
    // The permission hint only where an input device is there that this
    // user may not read: with no such device there is no pad to miss.
    if (host_input_devices_unreadable("/dev/input"))
      host_say(stdout,
               "[Gamepad] No joysticks detected. Plug a controller in at any time; if it is not found, check that "
               "your user may read its /dev/input/event* device.\n");
    else
      host_say(stdout, "[Gamepad] No gamepad connected; plug one in at any time.\n");
  }
}

// Returns true as soon as one event* entry in the folder cannot be read by this user. A missing or
// unopenable folder gives false.
bool host_input_devices_unreadable(const char* folder) {
  DIR* dir = folder ? opendir(folder) : nullptr;
  if (!dir) return false;
  bool unreadable = false;
  while (const dirent* e = readdir(dir)) {
    if (std::strncmp(e->d_name, "event", 5) != 0) continue;
    char path[512];
    // Paths longer than 511 characters are cut.
    std::snprintf(path, sizeof path, "%s/%s", folder, e->d_name);
    if (access(path, R_OK) != 0) {
      unreadable = true;
      break;
    }
  }
  closedir(dir);
  return unreadable;
}

void host_reassign_gamepads(void) {
  for (PadSlot& s : g_in.slots) {
    if (s.joystick_id < 0) continue;
    // Closing must come before free_slot, which wipes the handle and the raw flag that
    // close_slot_device reads. Enumeration then assigns again under the current remembered ids and
    // enable flags.
    close_slot_device(&s);  // enumeration opens the gamepads again
    free_slot(&s);
  }
  host_pad_slots_reset();
  host_init_gamepads();
}

bool host_joystick_still_attached(int player, int32_t joystick_id) {
  if (player < 0 || player >= kHostPlayers) return false;
  const uint32_t remembered = g_in.remembered[player];
  // The value stores id + 1 so that 0 can mean none (id 5 is stored as 6). The function returns
  // true only when the player remembers a different pad that is still attached, and such a player
  // waits for that pad.
  if (remembered == 0 || remembered == uint32_t(joystick_id) + 1) return false;
  return device_index_of(int32_t(remembered - 1)) >= 0;
}

void host_remember_joystick(int player, int32_t joystick_id) {
  if (player >= 0 && player < kHostPlayers) g_in.remembered[player] = joystick_id < 0 ? 0 : uint32_t(joystick_id) + 1;
}

void host_set_selftest_pad(int32_t joystick_id) { g_in.selftest_pad = joystick_id < 0 ? -1 : joystick_id; }

// ---- Pad gestures -------------------------------------------------------------------------

int host_parse_button_chord(const char* text, uint16_t* pad_bits, uint32_t* raw_bits, const char* name,
                            const char* key_name) {
  static const struct {
    const char* name;
    uint16_t pad;
    uint32_t raw;
  } kNames[] = {
      {"r3", 0, 0x100},   {"l3", 0, 0x80},     {"b", 0x1, 0},     {"y", 0x2, 0},    {"select", 0x4, 0},
      {"back", 0x4, 0},   {"start", 0x8, 0},   {"up", 0x10, 0},   {"down", 0x20, 0}, {"left", 0x40, 0},
      {"right", 0x80, 0}, {"a", 0x100, 0},     {"x", 0x200, 0},   {"l", 0x400, 0},  {"r", 0x800, 0},
  };
  *pad_bits = 0;
  *raw_bits = 0;
  int count = 0;
  bool unknown = false;
  for (const char* p = text ? text : ""; *p;) {
    const size_t len = std::strcspn(p, "+ \t");
    if (len > 0) {
      char word[kChordNameMax + 1];
      // The copy is cut at 23 characters, but only for the message; matching uses the full word.
      const size_t kept = len < kChordNameMax ? len : kChordNameMax;
      std::memcpy(word, p, kept);
      word[kept] = '\0';
      bool found = false;
      for (const auto& n : kNames) {
        // The length check makes "st" fail to match "start".
        if (len == std::strlen(n.name) && strncasecmp(p, n.name, len) == 0) {
          *pad_bits |= n.pad;
          *raw_bits |= n.raw;
          found = true;
          break;
        }
      }
      if (found) {
        ++count;
      } else {
        host_say(stderr, "[%s] unknown button \"%s\" in [Controller] %s\n", name, word, key_name);
        unknown = true;
      }
      p += len;
    } else {
      ++p;
    }
  }
  return unknown ? -1 : count;
}

void host_parse_pad_gesture(PadGesture* gesture, const char* text, const char* default_text, const char* name,
                            const char* key_name) {
  *gesture = PadGesture{};
  char chord[kGestureTextMax];
  // Text longer than 63 characters is cut, and a null or empty text uses the default.
  std::snprintf(chord, sizeof chord, "%s", text && *text ? text : default_text);
  // Lower-casing lets "NONE" or "None" also disable the gesture.
  for (char* c = chord; *c; ++c)
    if (*c >= 'A' && *c <= 'Z') *c = char(*c - 'A' + 'a');
  if (std::strcmp(chord, "none") == 0) {
    host_say(stderr, "[%s] pad gesture disabled ([Controller] %s = none)\n", name, key_name);
    return;
  }
  // A gesture needs at least two buttons. A single button, any unknown name (-1) or an empty chord
  // falls back to the default.
  if (host_parse_button_chord(chord, &gesture->pad_bits, &gesture->raw_bits, name, key_name) < 2) {
    host_say(stderr, "[%s] \"%s\" is not a usable gesture; using %s\n", name, chord, default_text);
    host_parse_button_chord(default_text, &gesture->pad_bits, &gesture->raw_bits, name, key_name);
  }
  gesture->enabled = 1;
}

void host_parse_pad_gestures(bool ingame_launcher) {
  host_parse_pad_gesture(&g_rewind_gesture, g_config.RewindGesture, "Select+R3", "rewind", "RewindGesture");
  // Without an in-game launcher the launcher gesture stays cleared, and therefore disabled.
  if (ingame_launcher)
    host_parse_pad_gesture(&g_launcher_gesture, g_config.LauncherGesture, "Select+L3", "launcher", "LauncherGesture");
  else
    g_launcher_gesture = PadGesture{};
}

// Edge trigger: fires once when the whole chord becomes held, and not again until some part is
// released, which clears the latch. Extra held buttons do not prevent firing.
bool host_pad_gesture_fired(PadGesture* gesture, uint32_t held_pad, uint32_t raw_pressed) {
  if (!gesture->enabled) return false;
  const bool held = (held_pad & gesture->pad_bits) == gesture->pad_bits &&
                    (raw_pressed & gesture->raw_bits) == gesture->raw_bits;
  if (!held) {
    gesture->latch = 0;
    return false;
  }
  if (gesture->latch) return false;
  gesture->latch = 1;
  return true;
}

void host_poll_pad_gestures(uint32_t held_pad) {
  // The raw mask comes from player 1's slot, while held_pad comes from the caller.
  const uint32_t raw = g_in.slots[0].pressed;  // player 1's gamepad
  // Both gestures are tested on every call, so each latch tracks the buttons even when the other
  // gesture fires.
  if (host_pad_gesture_fired(&g_launcher_gesture, held_pad, raw)) g_host_flags.want_ingame_launcher = true;
  if (host_pad_gesture_fired(&g_rewind_gesture, held_pad, raw)) g_host_flags.want_rewind = true;
}

// Closes the handles of assigned slots, then restores all input state to its start value,
// including the remembered ids, the self-test pad, the held-key commands, the pad words and both
// gestures.
void host_input_reset(void) {
  for (PadSlot& s : g_in.slots)
    if (s.joystick_id >= 0) close_slot_device(&s);
  g_in = fresh_state();
  g_pad_words = HostPadWords{};
  g_rewind_gesture = PadGesture{};
  g_launcher_gesture = PadGesture{};
}
