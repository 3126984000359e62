// Placeholder: the input module (gamepad slots, chords, gestures, the full
// command table) replaces these bodies. Until then the keyboard plays through
// keybinds.ini (the main loop reads it) and only the pause and turbo hotkeys act.
#include "host/input.h"

#include "host/keymap.h"
#include "host/main_loop.h"

HostPadWords g_pad_words;

bool host_handle_pad_event(const SDL_Event* event) {
  (void)event;
  return false;
}

void host_handle_key_down(uint32_t sdl_keycode, uint16_t sdl_mod, bool pressed) {
  host_dispatch_command(LookupKeyBinding(sdl_keycode, sdl_mod), pressed);
}

void host_dispatch_command(uint32_t command, bool pressed) {
  switch (command) {
    case kCmdPause:
    case kCmdPauseDimmed:
      if (pressed) g_host_flags.paused = !g_host_flags.paused;
      break;
    case kCmdTurbo:
      g_host_flags.turbo = pressed;
      break;
    default:
      break;
  }
}

void host_init_gamepads(void) {}
