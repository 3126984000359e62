#include "launcher/window/launcher_window.h"

#include <SDL.h>
#include <stb/stb_image.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/host_log.h"
#include "base/host_services.h"
#include "host/video/gl_loader.h"
#include "launcher/launcher.h"
#include "platform/display.h"

namespace {

constexpr Uint32 kSdlSubsystems = SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR;
constexpr int kAreaMargin = 64;        // kept free around a shrunk window
constexpr int kFloorWidth = 820;       // narrowest window the pages lay out well
constexpr int kFloorHeight = 600;
constexpr float kReferenceDpi = 96.0f;  // 100 % on a desktop display

uint8_t g_quit_sdl_on_close = 1;
bool g_show_at_first_swap = false;  // the window waits hidden for its first frame

// ZEP_FORCE_USABLE_BOUNDS as an area at the origin.
bool forced_area(SDL_Rect* area) {
  const char* v = std::getenv("ZEP_FORCE_USABLE_BOUNDS");
  int w = 0, h = 0;
  if (!v || std::sscanf(v, "%dx%d", &w, &h) != 2 || w <= 0 || h <= 0) return false;
  *area = SDL_Rect{0, 0, w, h};
  return true;
}

// SDL 2 has no per-window content scale. A system that scales the window
// itself (Wayland, macOS) shows it as a drawable larger than the window;
// elsewhere the display's DPI against 96 says it, in steps of a quarter
// (X servers often report a few DPI off 96 for a 100 % display).
float display_scale(SDL_Window* window, int w, int pixel_w) {
  if (w >= 1 && pixel_w > w) return float(pixel_w) / float(w);
  const int display = SDL_GetWindowDisplayIndex(window);
  float hdpi = 0;
  if (display < 0 || SDL_GetDisplayDPI(display, nullptr, &hdpi, nullptr) != 0 || !(hdpi > 0)) return 1.0f;
  const float scale = std::round(hdpi / kReferenceDpi * 4.0f) / 4.0f;
  return scale > 1.0f ? scale : 1.0f;
}

void measure(LauncherWindow* lw) {
  if (!lw || !lw->window) return;
  int w = 0, h = 0, pw = 0, ph = 0;
  SDL_GetWindowSize(lw->window, &w, &h);
  SDL_GL_GetDrawableSize(lw->window, &pw, &ph);
  hux_platform_apply_metrics(lw, w, h, pw, ph, display_scale(lw->window, w, pw));
}

void quit_sdl(void) {
  // Over a paused game only this window's own hold on the subsystems goes.
  if (g_quit_sdl_on_close) SDL_Quit();
  else SDL_QuitSubSystem(kSdlSubsystems);
}

// Decodes an image whose header names at most kLauncherImageMaxPixels pixels
// (and at most `max_side` per side when it is above 0) into RGBA. The header
// is read from the same open file as the pixels.
uint8_t* load_checked(const char* path, int max_side, int* width, int* height) {
  if (!path || !*path) return nullptr;
  FILE* f = std::fopen(path, "rb");
  if (!f) {
    int w, h, c;
    stbi_info(path, &w, &h, &c);  // leaves the decoder's reason: "can't fopen"
    return nullptr;
  }
  int w = 0, h = 0, channels = 0;
  stbi_uc* pixels = nullptr;
  if (stbi_info_from_file(f, &w, &h, &channels) && w > 0 && h > 0 &&
      int64_t(w) * int64_t(h) <= kLauncherImageMaxPixels && (max_side <= 0 || (w <= max_side && h <= max_side))) {
    int dw = 0, dh = 0;
    pixels = stbi_load_from_file(f, &dw, &dh, &channels, 4);
    if (pixels && (dw != w || dh != h)) {  // the file changed under us
      stbi_image_free(pixels);
      pixels = nullptr;
    }
  }
  std::fclose(f);
  if (!pixels) return nullptr;
  *width = w;
  *height = h;
  return pixels;
}

}  // namespace

// ---- Metrics and placement

float hux_platform_forced_scale(void) {
  const char* v = std::getenv("ZEP_FORCE_SCALE");
  if (!v || !*v) return 0;
  char* end = nullptr;
  const float s = std::strtof(v, &end);
  return end != v && s > 1.0f && s <= 4.0f ? s : 0;
}

void hux_platform_apply_metrics(LauncherWindow* lw, int w, int h, int pixel_w, int pixel_h, float scale) {
  if (!lw) return;
  float s = scale > 0 ? scale : 1.0f;
  if (const float forced = hux_platform_forced_scale()) s = forced;
  lw->ui_scale = s;
  lw->pixel_width = pixel_w;
  lw->pixel_height = pixel_h;
  lw->logical_width = w;
  lw->logical_height = h;
  lw->window_units_per_logical = 1.0f;
  if (s > 1.0f && w >= 1) {
    if (pixel_w == w) {  // the system does not scale the window: the pages do
      lw->logical_width = int(float(pixel_w) / s);
      lw->logical_height = int(float(pixel_h) / s);
    }
    if (lw->logical_width >= 1) lw->window_units_per_logical = float(w) / float(lw->logical_width);
  }
}

void hux_platform_shrink_to_area(int* width, int* height, int area_width, int area_height) {
  if (!width || !height) return;
  const int64_t aw = int64_t(area_width) - kAreaMargin, ah = int64_t(area_height) - kAreaMargin;
  const int64_t w = *width, h = *height;
  if (aw <= 0 || ah <= 0 || w <= 0 || h <= 0 || (w <= aw && h <= ah)) return;
  // Both sides by the same factor min(aw / w, ah / h), in whole numbers so
  // the side that sets the factor lands exactly on the area.
  int64_t nw, nh;
  if (aw * h <= ah * w) {
    nw = aw;
    nh = h * aw / w;
  } else {
    nh = ah;
    nw = w * ah / h;
  }
  if (nw < kFloorWidth && aw >= kFloorWidth) nw = kFloorWidth;
  if (nh < kFloorHeight && ah >= kFloorHeight) nh = kFloorHeight;
  *width = int(nw < aw ? nw : aw);
  *height = int(nh < ah ? nh : ah);
}

void hux_platform_usable_bounds(int* width, int* height) {
  SDL_Rect area;
  if (!forced_area(&area) && SDL_GetDisplayUsableBounds(0, &area) != 0) return;
  hux_platform_shrink_to_area(width, height, area.w, area.h);
}

void hux_platform_center(SDL_Window* window, const SDL_Rect* area, int width, int height, int top, int left,
                         int bottom, int right) {
  if (!window || !area) return;
  SDL_SetWindowSize(window, width, height);
  const int free_x = (area->w - width - left - right) / 2;
  const int free_y = (area->h - height - top - bottom) / 2;
  SDL_SetWindowPosition(window, area->x + left + (free_x > 0 ? free_x : 0), area->y + top + (free_y > 0 ? free_y : 0));
}

void hux_platform_fit_window(LauncherWindow* lw, int logical_width, int logical_height) {
  if (!lw || !lw->window) return;
  const float s = lw->ui_scale > 0 ? lw->ui_scale : 1.0f;
  const int want_w = int(float(logical_width) * s), want_h = int(float(logical_height) * s);
  SDL_Rect area;
  bool have_area = forced_area(&area);
  if (!have_area) {
    const int display = SDL_GetWindowDisplayIndex(lw->window);
    have_area = display >= 0 && SDL_GetDisplayUsableBounds(display, &area) == 0;
  }
  if (!have_area) {
    if (s != 1.0f) {
      SDL_SetWindowSize(lw->window, want_w, want_h);
      SDL_SetWindowPosition(lw->window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
      measure(lw);
    }
    return;
  }
  int top = 0, left = 0, bottom = 0, right = 0;
  if (SDL_GetWindowBordersSize(lw->window, &top, &left, &bottom, &right) != 0) top = left = bottom = right = 0;
  const int margin = 2 * int(16.0f * s);
  const int room_w = area.w - margin - left - right, room_h = area.h - margin - top - bottom;
  if (room_w < 1 || room_h < 1 || (want_w <= room_w && want_h <= room_h)) {
    hux_platform_center(lw->window, &area, want_w, want_h, top, left, bottom, right);
  } else {
    hux_platform_center(lw->window, &area, want_w < room_w ? want_w : room_w, want_h < room_h ? want_h : room_h, top,
                        left, bottom, right);
    SDL_MaximizeWindow(lw->window);
  }
  measure(lw);
}

// ---- Window

bool platform_open(LauncherWindow* lw, const char* title, int logical_width, int logical_height) {
  if (!lw) return false;
  *lw = LauncherWindow{};
  hux_boot_mark("hux:platform_open:begin");
  SDL_SetMainReady();
  SDL_SetHint("SDL_JOYSTICK_HIDAPI_PS5", "1");
  if (SDL_InitSubSystem(kSdlSubsystems) != 0) {
    host_say(stderr, "[launcher] SDL_Init failed: %s\n", SDL_GetError());
    return false;
  }
  // A launcher nobody can see would wait for ever, so it does not open (the
  // host then chooses the ROM without it). Asked for by name, the offscreen
  // driver is used.
  if (host_video_fell_back()) {
    host_say(stderr, "[launcher] no display to show the launcher on\n");
    quit_sdl();
    return false;
  }
  SDL_version v;
  SDL_GetVersion(&v);
  std::fprintf(stderr, "[launcher] SDL runtime %d.%d.%d (%s)\n", v.major, v.minor, v.patch, SDL_GetRevision());

  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  // Hidden until its first frame is drawn: building the fonts takes a moment,
  // and an empty black window in the meantime looks like a hang.
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN;
  g_show_at_first_swap = !(platform_env_set("ZEP_SCRIPT") && platform_env_set("ZEP_TEST_HIDDEN"));

  int w = logical_width, h = logical_height;
  hux_platform_usable_bounds(&w, &h);
  SDL_Window* window = SDL_CreateWindow(title && *title ? title : "Launcher", SDL_WINDOWPOS_CENTERED,
                                        SDL_WINDOWPOS_CENTERED, w, h, flags);
  if (!window) {
    host_say(stderr, "[launcher] SDL_CreateWindow failed: %s\n", SDL_GetError());
    quit_sdl();
    return false;
  }
  SDL_GLContext context = SDL_GL_CreateContext(window);
  if (!context) {
    host_say(stderr, "[launcher] SDL_GL_CreateContext failed: %s\n", SDL_GetError());
    SDL_DestroyWindow(window);
    quit_sdl();
    return false;
  }
  SDL_GL_MakeCurrent(window, context);
  SDL_GL_SetSwapInterval(1);
  // The loader's pointers serve every context of the process (GLX and EGL
  // hand out context-independent entry points); fill them when the game has
  // not already.
  if (!glGenTextures) gl_load_all();

  lw->window = window;
  lw->gl_context = context;
  measure(lw);
  hux_platform_fit_window(lw, logical_width, logical_height);
  hux_boot_mark("hux:platform_open:window+gl_ready");
  return true;
}

void hux_platform_close(LauncherWindow* lw) {
  if (!lw) return;
  const bool opened = lw->window || lw->gl_context;
  if (lw->gl_context) {
    SDL_GL_DeleteContext(lw->gl_context);
    lw->gl_context = nullptr;
  }
  if (lw->window) {
    SDL_DestroyWindow(lw->window);
    lw->window = nullptr;
  }
  if (opened) quit_sdl();
}

void hux_platform_swap(LauncherWindow* lw) {
  if (!lw || !lw->window) return;
  SDL_GL_SwapWindow(lw->window);
  if (g_show_at_first_swap) {
    g_show_at_first_swap = false;
    SDL_ShowWindow(lw->window);
  }
}

void hux_platform_update_metrics(LauncherWindow* lw) { measure(lw); }

void hux_platform_set_quit_on_close(int quit) { g_quit_sdl_on_close = quit ? 1 : 0; }

void hux_platform_set_icon(LauncherWindow* lw, const char* image_path) {
  if (!lw || !lw->window || !image_path || !*image_path) return;
  int w = 0, h = 0;
  uint8_t* pixels = hux_image_load_rgba(image_path, &w, &h);
  if (!pixels) return;
  if (SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(pixels, w, h, 32, 4 * w, SDL_PIXELFORMAT_ABGR8888)) {
    SDL_SetWindowIcon(lw->window, s);
    SDL_FreeSurface(s);
  }
  hux_image_free(pixels);
}

// ---- Images and textures

uint8_t* hux_image_load_rgba(const char* path, int* width, int* height) {
  int w = 0, h = 0;
  uint8_t* pixels = load_checked(path, 0, &w, &h);
  if (!pixels || !width || !height) {
    if (pixels) stbi_image_free(pixels);
    return nullptr;
  }
  *width = w;
  *height = h;
  return pixels;
}

void hux_image_free(uint8_t* pixels) {
  if (pixels) stbi_image_free(pixels);
}

LauncherTexture hux_texture_from_file(const char* path, int tolerance) {
  if (!SDL_GL_GetCurrentContext() || !glGenTextures || !glGetIntegerv) return {};
  GLint max_side = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_side);
  if (max_side <= 0) return {};
  int w = 0, h = 0;
  uint8_t* pixels = load_checked(path, max_side, &w, &h);
  if (!pixels) return {};
  if (tolerance >= 0) {
    const int kr = pixels[0], kg = pixels[1], kb = pixels[2];
    const size_t count = size_t(w) * size_t(h);
    for (size_t i = 0; i < count; ++i) {
      uint8_t* p = pixels + i * 4;
      if (std::abs(p[0] - kr) <= tolerance && std::abs(p[1] - kg) <= tolerance && std::abs(p[2] - kb) <= tolerance)
        p[3] = 0;
    }
  }
  GLuint id = 0;
  glGenTextures(1, &id);
  glBindTexture(GL_TEXTURE_2D, id);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  glBindTexture(GL_TEXTURE_2D, 0);
  stbi_image_free(pixels);
  return {id, w, h};
}

LauncherTexture hux_texture_load(const char* path) { return hux_texture_from_file(path, -1); }

LauncherTexture hux_texture_load_keyed(const char* path, int tolerance) {
  return hux_texture_from_file(path, tolerance < 0 ? 0 : tolerance);
}

void hux_texture_delete(LauncherTexture* texture) {
  if (!texture || !texture->id) return;
  if (glDeleteTextures) glDeleteTextures(1, &texture->id);
  texture->id = 0;
}
