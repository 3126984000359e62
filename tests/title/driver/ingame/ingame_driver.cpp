// The in-game launcher tests' driver: Fablewick's executable on the test game
// side, whose launcher opens its real window (a second SDL window with its
// own OpenGL context). With FW_LAUNCHER_CHANGE set it runs stand-in pages
// that play the player's part: they draw a few frames, report what they see,
// change what FW_LAUNCHER_CHANGE says and close. Without it the launcher's
// own pages open, which ZEP_SCRIPT drives as a player would. The game is
// driven from its post-frame hook:
//
//   FW_LAUNCHER_AT = N    at frame N Ctrl+L goes down (the OpenLauncher
//                         hotkey); its release arrives while the launcher
//                         window is open. At N + 20 a plain L is pressed and
//                         released, which must not open the launcher again.
//   FW_LAUNCHER_CHANGE    what the pages change before they close: volume=N,
//                         audio_freq=N, renderer=<choice id>, rom=<path>,
//                         audio_device=<name> ("Output device"),
//                         quit (QUIT GAME), or none (RESUME unchanged).
//   FW_SHOT_AT = N        at frame N F9 is pressed and released (bind it to
//                         Screenshot in config.ini for a picture of the game
//                         window).
//   FW_REPLACE_EXE = P    the stand-in pages replace the file at P (the
//                         executable's path) as they open, while the game
//                         runs, as a rebuild does: the file FW_REPLACE_WITH
//                         names is renamed over it; without one, P is removed.
//   FW_RELAUNCH_IMAGE = P the restart takes P for the running program's own
//                         file (/proc/self/exe), as where that is gone.
//
// F12 pressed in the launcher's window (a script's "key:f12") closes that
// window as its close button or Alt+F4 would: the window manager's close
// reaches SDL as a window close event, which is pushed in its place.
//
// The game's pictures are composed plain teal, so a picture of its window
// shows whether the game draws there.
// The stand-in pages unset FW_LAUNCHER_AT, so a restarted process is not
// driven again.
// Every frame prints "f=<loop frame> w=<the game's own frame count>" (the
// test game side counts its frames in work RAM, which a resume state
// carries); the first frame also prints "[driver] pid=<process id>" (a
// restart in place keeps it), and the first frame after the launcher closed
// prints whether the game window is shown and the game's OpenGL context
// current again.
#include <SDL.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/host_services.h"
#include "host/app/desktop_main.h"
#include "host/app/main_loop.h"
#include "host/app/relaunch.h"
#include "host/video/output.h"
#include "launcher/launcher.h"
#include "launcher/launcher_front_end.h"
#include "launcher/model/launcher_model.h"
#include "launcher/window/launcher_window.h"
#include "runtime/game_side.h"
#include "tests/title/driver/push_key.h"
#include "title/fablewick_title.h"

namespace {

constexpr uint32_t kGameFrames = 0x1F00;  // the test game side's frame count in work RAM
constexpr int kPageFrames = 5;

long g_at = -1;
long g_shot_at = -1;
int g_opens = 0;
bool g_report_after = false;
SDL_GLContext g_game_context;

uint32_t wram32(uint32_t at) {
  return uint32_t(WRAM[at]) | uint32_t(WRAM[at + 1]) << 8 | uint32_t(WRAM[at + 2]) << 16 |
         uint32_t(WRAM[at + 3]) << 24;
}

int renderer_index(const char* id) {
  for (int i = 0; i < host_renderer_choice_count(); i++)
    if (const char* c = host_renderer_choice_id(i); c && std::strcmp(c, id) == 0) return i;
  return -1;
}

// The stand-in pages.
int pages(LauncherWindow* window, LauncherModel* model, const LauncherTheme*) {
  g_opens++;
  unsetenv("FW_LAUNCHER_AT");
  if (const char* exe = std::getenv("FW_REPLACE_EXE"); exe && *exe) {
    const char* with = std::getenv("FW_REPLACE_WITH");
    const int done = with && *with ? std::rename(with, exe) : std::remove(exe);
    std::printf("[pages] %s %s: %s\n", with && *with ? "renamed over" : "removed", exe, done == 0 ? "ok" : "FAILED");
  }
  SDL_Window* game = host_game_window();
  const bool hidden = game && (SDL_GetWindowFlags(game) & SDL_WINDOW_HIDDEN) != 0;
  const bool own_context = SDL_GL_GetCurrentContext() == window->gl_context && window->gl_context != g_game_context;
  const bool update_row = model->extra_setting_label && model->extra_setting_label[0];
  std::printf("[pages] open %d: over_paused_game=%d game_hidden=%d own_context=%d volume=%d update_row=%d\n", g_opens,
              model->over_paused_game, hidden, own_context, model->settings.volume, update_row ? 1 : 0);
  // The output devices the host offered, as the "Output device" row lists them.
  std::printf("[pages] output devices: %d", model->audio_choice_count);
  for (int i = 0; i < model->audio_choice_count && model->audio_choices; i++)
    std::printf("%s\"%s\"", i ? ", " : " ", model->audio_choices[i]);
  std::printf("\n");
  // The hotkey's release comes to this window, as a player's would.
  push_key_event(SDL_KEYUP, SDLK_l, KMOD_LCTRL);
  for (int i = 0; i < kPageFrames; i++) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
    }
    hux_platform_swap(window);
    SDL_Delay(10);
  }
  // The launcher's window closes, as its close button closes it: a window
  // event, and no quit request while the game's own window is there.
  SDL_Event close{};
  close.type = SDL_WINDOWEVENT;
  close.window.event = SDL_WINDOWEVENT_CLOSE;
  close.window.windowID = SDL_GetWindowID(window->window);
  SDL_PushEvent(&close);

  const std::string change = std::getenv("FW_LAUNCHER_CHANGE") ? std::getenv("FW_LAUNCHER_CHANGE") : "";
  const size_t eq = change.find('=');
  const std::string key = change.substr(0, eq), value = eq == std::string::npos ? "" : change.substr(eq + 1);
  if (key == "volume") model->settings.volume = std::atoi(value.c_str());
  if (key == "audio_freq") model->settings.audio_freq = std::atoi(value.c_str());
  if (key == "renderer") model->settings.renderer_index = renderer_index(value.c_str());
  if (key == "audio_device")
    std::snprintf(model->settings.audio_device, sizeof model->settings.audio_device, "%s", value.c_str());
  if (key == "rom") std::snprintf(model->content_path, sizeof model->content_path, "%s", value.c_str());
  std::printf("[pages] close with %s\n", change.empty() ? "nothing changed" : change.c_str());
  std::fflush(stdout);
  return key == "quit" ? kLaunchQuit : kLaunchPlay;
}

const LauncherFrontEnd kPages = {platform_open, hux_platform_set_icon, hux_platform_close,
                                 hux_platform_set_quit_on_close, pages};

// Every picture the game shows, plain teal (0xAARRGGBB): the test game side
// draws nothing.
int compose_teal(uint32_t* dst, size_t stride, const uint32_t*, int w, int h, double) {
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) dst[size_t(y) * (stride / 4) + size_t(x)] = 0xFF10A0A0u;
  return 1;
}

int close_on_f12(void*, SDL_Event* e) {
  if (e->type != SDL_KEYDOWN || e->key.keysym.sym != SDLK_F12) return 1;
  SDL_Window* game = host_game_window();
  if (game && e->key.windowID == SDL_GetWindowID(game)) return 1;
  unsetenv("FW_LAUNCHER_AT");  // a restarted process is not driven again
  SDL_Event close{};
  close.type = SDL_WINDOWEVENT;
  close.window.event = SDL_WINDOWEVENT_CLOSE;
  close.window.windowID = e->key.windowID;
  SDL_PushEvent(&close);
  return 1;
}

void post_frame(const FrameStats* stats) {
  std::printf("f=%u w=%u\n", stats->frame, wram32(kGameFrames));
  if (long(stats->frame) == g_shot_at) {
    push_key_event(SDL_KEYDOWN, SDLK_F9, KMOD_NONE);
    push_key_event(SDL_KEYUP, SDLK_F9, KMOD_NONE);
  }
  if (stats->frame == 1) {
    std::printf("[driver] pid=%d\n", int(getpid()));
    g_game_context = SDL_GL_GetCurrentContext();
    SDL_AddEventWatch(close_on_f12, nullptr);  // SDL is up for good now
  }
  if (g_report_after) {
    g_report_after = false;
    SDL_Window* game = host_game_window();
    const bool shown = game && (SDL_GetWindowFlags(game) & SDL_WINDOW_SHOWN) && !(SDL_GetWindowFlags(game) & SDL_WINDOW_HIDDEN);
    std::printf("[driver] after the launcher: game_shown=%d game_context=%d\n", shown ? 1 : 0,
                SDL_GL_GetCurrentContext() == g_game_context ? 1 : 0);
  }
  if (g_at >= 0 && long(stats->frame) == g_at) {
    push_key_event(SDL_KEYDOWN, SDLK_l, KMOD_LCTRL);
    g_report_after = true;
  }
  if (g_at >= 0 && long(stats->frame) == g_at + 20) {
    push_key_event(SDL_KEYDOWN, SDLK_l, KMOD_NONE);
    push_key_event(SDL_KEYUP, SDLK_l, KMOD_NONE);
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  desktop_redirect_output_without_stderr();
  if (const char* at = std::getenv("FW_LAUNCHER_AT")) g_at = std::strtol(at, nullptr, 10);
  if (const char* at = std::getenv("FW_SHOT_AT")) g_shot_at = std::strtol(at, nullptr, 10);
  if (const char* image = std::getenv("FW_RELAUNCH_IMAGE"); image && *image) host_relaunch_set_image_for_tests(image);
  const GameSideExports* side = game_side_exports();
  if (!recomp_install_game_side(side)) host_fatal_error("the game side does not match this runtime");
  host_install_launcher(launcher_host_entry());
  if (std::getenv("FW_LAUNCHER_CHANGE")) hux_set_front_end(&kPages);
  DesktopDescriptor d = *fablewick_descriptor(side->game_info);
  d.compose_frame = compose_teal;
  d.on_post_frame = post_frame;
  const int code = corvelquin_desktop_main(&d, argc, argv);
  std::printf("[driver] launcher opened %d time(s)\n", g_opens);
  return code;
}
