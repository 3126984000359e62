// The launcher's window and its frame loop, as `run_window` sees them.
//
// The window (SDL with an OpenGL context) and the Dear ImGui pages with their
// frame loop `backend_run` are separate modules; `run_window` reaches them
// through this one table so that its result mapping, settings hand-back and
// file writes can be exercised without a display. A build without pages
// leaves `backend_run` null and `run_window` then answers "launcher
// unavailable" (2) without opening anything, so the host chooses the ROM
// without a launcher. The built-in front end runs the pages' own loop,
// `backend_run` (launcher/views/frame/frame_loop.cpp).
#pragma once
#include <cstdint>

struct LauncherModel;
struct LauncherTheme;
struct SDL_Window;

// One launcher window, zero-filled when it opens.
struct LauncherWindow {
  SDL_Window* window;     // null when closed
  void* gl_context;       // the window's OpenGL context
  int32_t logical_width;  // size in logical UI units (the unit of launcher-window.ini)
  int32_t logical_height;
  int32_t pixel_width;  // drawable size
  int32_t pixel_height;
  float ui_scale;                  // the display's content scale (1 when it reports none) or a forced one
  float window_units_per_logical;  // 1, or ui_scale when the system does not scale the window
  uint8_t close_requested;         // the player closed the window; set only by the frame loop
  // A quit request (SDL_QUIT: SIGINT, SIGTERM, the session ending), told
  // apart from a close of this window: it ends the program, also over a
  // paused game, where a close resumes. Set only by the frame loop.
  uint8_t quit_requested;
};

struct LauncherFrontEnd {
  // Opens the window at a logical size; false when it cannot.
  bool (*platform_open)(LauncherWindow* window, const char* title, int logical_width, int logical_height);
  void (*set_icon)(LauncherWindow* window, const char* image_path);  // optional
  void (*platform_close)(LauncherWindow* window);
  // Keeps SDL running when the window closes (over a paused game) or not.
  void (*set_quit_on_close)(int quit);  // optional
  // Runs the pages until the player decides; the model's LaunchResult
  // (1 PLAY, 2 quit, 3 rebuild; anything else counts as quit).
  int (*backend_run)(LauncherWindow* window, LauncherModel* model, const LauncherTheme* theme);
};

// The pages' frame loop: runs until the player has decided (or closed the
// window) and no setup job is left; the model's LaunchResult, or 0 when a
// setup job still ran when it ended.
int backend_run(LauncherWindow* window, LauncherModel* model, const LauncherTheme* theme);

// The front end run_window uses; null restores the one built in. Tests put
// their own in.
void hux_set_front_end(const LauncherFrontEnd* front_end);
const LauncherFrontEnd* hux_front_end(void);
