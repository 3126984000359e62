// The launcher's own window: SDL with an OpenGL 3.3 core context in which the
// pages draw, sized to the display and its scale, and the image files the
// pages show as OpenGL textures.
//
// The stand-alone launcher initialises SDL here and shuts it down on close;
// over a paused game (quit-on-close off) the window leaves SDL running for
// the game. Environment switches, read at each use: ZEP_FORCE_SCALE (a scale
// in (1, 4] replaces the display's), ZEP_FORCE_USABLE_BOUNDS ("WxH" replaces
// the display's usable area, at the origin), and ZEP_SCRIPT with
// ZEP_TEST_HIDDEN (both set: the window is created hidden).
//
// Main thread only; textures are made and deleted while the window's context
// is current.
#pragma once
#include <cstdint>

#include "launcher/launcher_front_end.h"

struct SDL_Rect;

// An image on the GPU; id 0: none.
struct LauncherTexture {
  uint32_t id;  // OpenGL texture name
  int32_t width;
  int32_t height;
};

// Images above this many pixels are refused from their header, before any
// decoding (16 M: a 4096 x 4096 picture).
constexpr int64_t kLauncherImageMaxPixels = 16777216;

// Opens the window at a logical size: SDL initialised, the context current
// with vsync, sized and centred on the display. False (record left zeroed)
// when SDL, the window or the context fails; the reason is printed.
bool platform_open(LauncherWindow* window, const char* title, int logical_width, int logical_height);
void hux_platform_close(LauncherWindow* window);
void hux_platform_swap(LauncherWindow* window);
// Re-reads sizes and scale; once per frame.
void hux_platform_update_metrics(LauncherWindow* window);
// The window icon from an image file; nothing for a null or empty path or an
// image that does not load.
void hux_platform_set_icon(LauncherWindow* window, const char* image_path);
void hux_platform_set_quit_on_close(int quit);

// Shrinks a requested window size to the primary display's usable area.
void hux_platform_usable_bounds(int* width, int* height);
// The same rule over a given area (area_width x area_height).
void hux_platform_shrink_to_area(int* width, int* height, int area_width, int area_height);
// Sizes the window to the logical size at its scale and centres it on its
// display; maximised when it does not fit.
void hux_platform_fit_window(LauncherWindow* window, int logical_width, int logical_height);
// Sets the window's size and centres it in `area` with the given borders.
void hux_platform_center(SDL_Window* window, const SDL_Rect* area, int width, int height, int border_top,
                         int border_left, int border_bottom, int border_right);

// The scale from ZEP_FORCE_SCALE when it lies in (1, 4], else 0.
float hux_platform_forced_scale(void);
// The metrics rule: from the window size (w, h), the drawable size and the
// display scale, fills the window record's sizes and scales.
void hux_platform_apply_metrics(LauncherWindow* window, int w, int h, int pixel_w, int pixel_h, float scale);

// 8-bit RGBA pixels of an image file (rows top to bottom), or null; images
// above kLauncherImageMaxPixels are refused. Free with hux_image_free.
uint8_t* hux_image_load_rgba(const char* path, int* width, int* height);
void hux_image_free(uint8_t* pixels);

LauncherTexture hux_texture_load(const char* path);
// Colour-keyed: pixels within `tolerance` (per channel) of the first pixel's
// colour become transparent; a negative tolerance counts as 0.
LauncherTexture hux_texture_load_keyed(const char* path, int tolerance);
// `tolerance` -1: no key. Every failure gives {0, 0, 0}.
LauncherTexture hux_texture_from_file(const char* path, int tolerance);
void hux_texture_delete(LauncherTexture* texture);
