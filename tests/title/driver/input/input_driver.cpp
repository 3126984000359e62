// The input tests' driver: Fablewick's executable (its descriptor, a game
// side and the launcher) with hooks that act as a player would at set frames, so a test runs
// the real start-up, main loop and shut-down around them. Gamepads must be
// plugged in from inside the process (SDL's virtual joysticks), and key
// events are pushed into SDL's queue, where the main loop's event pump finds
// them. The scenario is named by FW_INPUT_SCENARIO:
//
//   pad   a virtual gamepad plugged in at frame 30, d-pad right held from
//         frame 40, unplugged at frame 100 with right still held, plugged in
//         again at frame 130 and d-pad down held from frame 140;
//   keys  the Screenshot key pushed at frame 19 (its frame, 20, kept in
//         "frame.raw"), Keypad - at frame 21 and Alt+Return at frame 23;
//   notes Alt+W (ToggleWidescreen) then the Screenshot key pushed at frame
//         19, R (ToggleRenderer) then, 0.6 s later, the Screenshot key at
//         frame 25: each screenshot shows the picture with the hotkey's note;
//         the notes' clock runs 16 ms a frame, so a note lasts as many frames
//         however slowly they come;
//   launcher  a virtual gamepad plugged in before the launcher opens; while
//         the launcher runs, key F9 pressed by its script presses the pad's
//         Y button and F10 lets it go (so the controller page can bind it);
//         the launcher's SDL_Quit takes virtual pads with it, so the pad is
//         plugged in again at frame 10 of the game, and Y held from frame 40;
//   held  the key named by FW_HELD_KEY (an SDL scancode name) held down from
//         frame 40 to frame 90, as the keyboard state the main loop reads
//         for players on the keyboard (keybinds.ini) shows it;
//   held_then_pad  as held, then a virtual gamepad plugged in at frame 100
//         with d-pad down held from frame 110.
//
// Every frame prints "f=<frame> x=<PLAYER_X> y=<PLAYER_Y>" from work RAM
// ($7E0100 and $7E0102, the demo ROM's player sprite) and, in the keys
// scenario, the window's fullscreen and cursor state after the toggle.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "base/host_services.h"
#include "host/app/desktop_main.h"
#include "host/app/launcher_handoff.h"
#include "host/app/main_loop.h"
#include "host/video/osd.h"
#include "host/video/output.h"
#include "launcher/launcher.h"
#include "runtime/game_side.h"
#include "tests/title/driver/push_key.h"
#include "title/fablewick_title.h"

namespace {

constexpr uint32_t kPlayerX = 0x0100;
constexpr uint32_t kPlayerY = 0x0102;
enum : int { kButtonY = 3, kDpadDown = 12, kDpadRight = 14 };

const char* g_scenario = "";
uint32_t g_frame;  // the last frame the post-frame hook saw
SDL_Joystick* g_pad;  // the driver's own handle on the virtual pad
uint32_t g_keep_frame;  // the frame whose picture goes to frame.raw

uint16_t wram16(uint32_t at) { return uint16_t(WRAM[at] | WRAM[at + 1] << 8); }

void plug_pad(void) {
  SDL_VirtualJoystickDesc d{};
  d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  d.naxes = 6;
  d.nbuttons = 15;
  d.name = "Driver Pad";
  const int index = SDL_JoystickAttachVirtualEx(&d);
  g_pad = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
  if (!g_pad) {
    std::printf("virtual pad: %s\n", SDL_GetError());
    return;
  }
  // Triggers at rest, as a real pad reports them.
  SDL_JoystickSetVirtualAxis(g_pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
  SDL_JoystickSetVirtualAxis(g_pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
}

void unplug_pad(void) {
  if (!g_pad) return;
  const SDL_JoystickID id = SDL_JoystickInstanceID(g_pad);
  SDL_JoystickClose(g_pad);
  g_pad = nullptr;
  for (int i = 0; i < SDL_NumJoysticks(); ++i)
    if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
}

void push_key(SDL_Keycode key, uint16_t mod) {
  for (const uint32_t type : {uint32_t(SDL_KEYDOWN), uint32_t(SDL_KEYUP)}) push_key_event(type, key, mod);
}

void pad_script(uint32_t frame) {
  switch (frame) {
    case 30: plug_pad(); break;
    case 40: SDL_JoystickSetVirtualButton(g_pad, kDpadRight, SDL_PRESSED); break;
    case 100: unplug_pad(); break;
    case 130: plug_pad(); break;
    case 140: SDL_JoystickSetVirtualButton(g_pad, kDpadDown, SDL_PRESSED); break;
    default: break;
  }
}

void key_script(uint32_t frame) {
  switch (frame) {
    case 19:
      push_key(SDLK_k, 0);  // Screenshot, bound in the test's config.ini
      g_keep_frame = 20;
      break;
    case 21: push_key(SDLK_KP_MINUS, 0); break;
    case 23: push_key(SDLK_RETURN, KMOD_LALT); break;
    case 25:
      if (SDL_Window* w = host_game_window())
        std::printf("fullscreen=%d cursor=%d\n", (SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN) != 0,
                    SDL_ShowCursor(SDL_QUERY));
      break;
    default: break;
  }
}

uint32_t frame_ticks_ms(void) { return g_frame * 16; }
uint64_t frame_counter(void) { return uint64_t(g_frame) * 16; }
uint64_t counter_frequency(void) { return 1000; }
const OsdClock kFrameClock = {frame_ticks_ms, frame_counter, counter_frequency};

void note_script(uint32_t frame) {
  if (frame == 19) push_key(SDLK_w, KMOD_LALT);
  if (frame == 25) {
    push_key(SDLK_r, 0);
    SDL_Delay(600);  // the program takes one screenshot request in half a second
  }
  if (frame == 19 || frame == 25) push_key(SDLK_k, 0);  // Screenshot, bound in the test's config.ini
}

// The launcher's script reaches the pad through the keys it pushes.
int launcher_keys(void*, SDL_Event* e) {
  if (e->type == SDL_KEYDOWN && g_pad && (e->key.keysym.sym == SDLK_F9 || e->key.keysym.sym == SDLK_F10))
    SDL_JoystickSetVirtualButton(g_pad, kButtonY, e->key.keysym.sym == SDLK_F9 ? SDL_PRESSED : SDL_RELEASED);
  return 1;
}

void launcher_script(uint32_t frame) {
  if (frame == 10) {
    g_pad = nullptr;  // closed with the launcher's SDL
    plug_pad();
  }
  if (frame == 40 && g_pad) SDL_JoystickSetVirtualButton(g_pad, kButtonY, SDL_PRESSED);
}

void launcher_start(void) {
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
    std::printf("gamepad subsystem: %s\n", SDL_GetError());
    return;
  }
  plug_pad();
  SDL_AddEventWatch(launcher_keys, nullptr);
}

// SDL keeps one keyboard state array and hands out a pointer to it; with no
// real keyboard behind the window, the driver presses the key there.
void held_script(uint32_t frame) {
  const char* name = std::getenv("FW_HELD_KEY");
  const SDL_Scancode key = name ? SDL_GetScancodeFromName(name) : SDL_SCANCODE_UNKNOWN;
  if (key == SDL_SCANCODE_UNKNOWN) return;
  Uint8* state = const_cast<Uint8*>(SDL_GetKeyboardState(nullptr));
  if (frame == 40) state[key] = 1;
  if (frame == 90) state[key] = 0;
}

void post_frame(const FrameStats* stats) {
  std::printf("f=%u x=%u y=%u\n", stats->frame, wram16(kPlayerX), wram16(kPlayerY));
  g_frame = stats->frame;
  if (!std::strcmp(g_scenario, "pad")) pad_script(stats->frame);
  if (!std::strcmp(g_scenario, "keys")) key_script(stats->frame);
  if (!std::strcmp(g_scenario, "notes")) note_script(stats->frame);
  if (!std::strcmp(g_scenario, "held") || !std::strcmp(g_scenario, "held_then_pad")) held_script(stats->frame);
  if (!std::strcmp(g_scenario, "held_then_pad")) {
    if (stats->frame == 100) plug_pad();
    if (stats->frame == 110 && g_pad) SDL_JoystickSetVirtualButton(g_pad, kDpadDown, SDL_PRESSED);
  }
  if (!std::strcmp(g_scenario, "launcher")) launcher_script(stats->frame);
}

// Keeps one frame's picture: width and height (u32 each), then the pixels.
void frame_buffer(const uint32_t* frame, uint32_t frame_no) {
  if (frame_no != g_keep_frame || !frame) return;
  const uint32_t size[2] = {uint32_t(host_native_width()), uint32_t(host_native_height())};
  FILE* f = std::fopen("frame.raw", "wb");
  if (!f) return;
  std::fwrite(size, sizeof size, 1, f);
  for (uint32_t y = 0; y < size[1]; ++y)
    std::fwrite(reinterpret_cast<const uint8_t*>(frame) + size_t(y) * host_frame_pitch(), 4, size[0], f);
  std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
  desktop_redirect_output_without_stderr();
  if (const char* s = std::getenv("FW_INPUT_SCENARIO")) g_scenario = s;
  if (!std::strcmp(g_scenario, "launcher")) launcher_start();
  if (!std::strcmp(g_scenario, "notes")) osd_set_clock(&kFrameClock);
  const GameSideExports* side = game_side_exports();
  if (!recomp_install_game_side(side)) host_fatal_error("the game side does not match this runtime");
  host_install_launcher(launcher_host_entry());  // as the program does; a ROM named on the command line skips it
  DesktopDescriptor d = *fablewick_descriptor(side->game_info);
  d.on_post_frame = post_frame;
  d.on_frame_buffer = frame_buffer;
  // SDL_Quit at shut-down closes the virtual pad with every other device.
  return corvelquin_desktop_main(&d, argc, argv);
}
