/*
 * The SDL renderer back end, plus the window helpers and the renderer menu that every back end
 * shares. Init creates a renderer and a streaming texture at the native size. Each begin frame
 * resizes that texture to the frame if needed, works out the letterbox rectangle and locks the
 * texture for the caller to write into. End frame unlocks it and draws it into that rectangle on
 * black. The renderer choices are built once, on first use, and map the Renderer and OutputMethod
 * settings to a row index and back.
 */
#include "host/video/output_sdl.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/host_log.h"
#include "base/host_services.h"
#include "host/config/config.h"

namespace {

// The renderer back end's state, zeroed as a whole by init and by destroy, so a null renderer
// means every other slot does nothing.
struct SdlOutput {
  SDL_Window* window;  // the window init was given
  SDL_Renderer* renderer;
  SDL_Texture* texture;  // ARGB8888 streaming, the frame's size
  int tex_w, tex_h;
  bool software;  // SDL's software renderer: no vsync control
  // True only after a successful SDL_LockTexture, so end frame never unlocks a texture that was
  // not locked.
  bool locked;
  SDL_Rect lock;
  // The rectangle worked out at begin frame and drawn into at end frame.
  OutputRect rect;
};

SdlOutput g_sdl;
SDL_Window* g_window;  // the game window, whichever back end draws into it
// The window scale that each resize plan steps from; a resize replaces it with the plan's scale.
int g_window_scale = 2;

const OutputOps kSdlOutputOps = {sdl_output_init,        sdl_output_destroy,   sdl_output_drawable_size,
                                 sdl_output_begin_frame, sdl_output_end_frame, sdl_output_set_vsync};

// Blend mode none makes the copy replace the black clear instead of mixing with the frame's alpha
// byte. The filter follows LinearFiltering, and set vsync applies it again so a changed setting
// takes effect.
void apply_texture_mode(SDL_Texture* texture) {
  SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
  SDL_SetTextureScaleMode(texture, g_config.LinearFiltering ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
}

// The recorded texture size changes only on success; begin frame compares it with the frame to
// decide whether to recreate the texture.
SDL_Texture* create_texture(int w, int h) {
  SDL_Texture* t = SDL_CreateTexture(g_sdl.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
  if (!t) return nullptr;
  apply_texture_mode(t);
  g_sdl.tex_w = w;
  g_sdl.tex_h = h;
  return t;
}

// Vsync on the renderer, with adaptive falling back to plain vsync.
void apply_vsync(int mode) {
  if (SDL_RenderSetVSync(g_sdl.renderer, mode) != 0 && mode < 0) SDL_RenderSetVSync(g_sdl.renderer, 1);
}

// Returns -1 when no driver is named "software"; SDL_CreateRenderer then picks the first driver
// that supports the software flag.
int software_driver_index() {
  const int n = SDL_GetNumRenderDrivers();
  for (int i = 0; i < n; i++) {
    SDL_RendererInfo info;
    if (SDL_GetRenderDriverInfo(i, &info) == 0 && info.name && std::strcmp(info.name, "software") == 0) return i;
  }
  return -1;
}

}  // namespace

void sdl_output_install(OutputOps* current) { *current = kSdlOutputOps; }

// Returns false when the renderer or the first texture cannot be made. In that case the renderer
// is left null, so the other slots return early.
bool sdl_output_init(SDL_Window* window) {
  if (g_config.Shader && *g_config.Shader)
    host_say(stderr, "Warning: Shaders are supported only with the OpenGL backend\n");
  g_sdl = SdlOutput{};
  g_sdl.window = window;
  const bool want_software = g_config.OutputMethod == kOutputMethodSdlSoftware;
  // The driver index, not just the flag: a SDL_RENDER_DRIVER hint would
  // otherwise win over the software flag.
  g_sdl.renderer = want_software ? SDL_CreateRenderer(window, software_driver_index(), SDL_RENDERER_SOFTWARE)
                                 : SDL_CreateRenderer(window, -1, 0);
  if (!g_sdl.renderer) {
    host_say(stderr, "Failed to create renderer: %s\n", SDL_GetError());
    return false;
  }
  SDL_RendererInfo info;
  const bool have_info = SDL_GetRendererInfo(g_sdl.renderer, &info) == 0;
  // Counts as software also when the default choice turned out to be SDL's software renderer; such
  // a renderer gets no vsync calls.
  g_sdl.software = want_software || (have_info && info.name && std::strcmp(info.name, "software") == 0);
  if (!g_sdl.software) apply_vsync(host_vsync_mode());
  if (host_getenv("HOST_PROFILE") || host_getenv("FRAME_TIMING")) {
    if (have_info) SDL_GetRendererInfo(g_sdl.renderer, &info);  // vsync may have changed
    // A vsync value of -2 means the renderer info could not be read.
    host_say(stdout, "Renderer: %s (vsync=%d display_hz=%.3f simulation_hz=%.6f)\n",
             have_info && info.name ? info.name : "(unknown)",
             have_info ? ((info.flags & SDL_RENDERER_PRESENTVSYNC) ? 1 : 0) : -2, host_display_refresh_hz(),
             host_simulation_hz());
  }
  // The native size is only a first guess: begin frame replaces the texture when a frame differs.
  g_sdl.texture = create_texture(host_native_width(), host_native_height());
  if (!g_sdl.texture) {
    host_say(stderr, "Failed to create texture: %s\n", SDL_GetError());
    SDL_DestroyRenderer(g_sdl.renderer);
    g_sdl.renderer = nullptr;
    return false;
  }
  return true;
}

void sdl_output_destroy(void) {
  if (g_sdl.texture) SDL_DestroyTexture(g_sdl.texture);
  if (g_sdl.renderer) SDL_DestroyRenderer(g_sdl.renderer);
  g_sdl = SdlOutput{};
}

// Reports 0 x 0 and false without a renderer or when the query fails.
bool sdl_output_drawable_size(int* w, int* h) {
  if (g_sdl.renderer && SDL_GetRendererOutputSize(g_sdl.renderer, w, h) == 0) return true;
  *w = *h = 0;
  return false;
}

// For example, a 320x240 frame arriving while the texture is 256x224 destroys that texture and
// creates a 320x240 one, and a failed create ends the program. When the lock fails, pixels stay
// null and locked stays false, so end frame presents whatever the texture last held.
void sdl_output_begin_frame(int w, int h, uint32_t** pixels, int* pitch) {
  *pixels = nullptr;
  *pitch = 0;
  if (!g_sdl.renderer || w < 1 || h < 1) return;
  if (!g_sdl.texture || g_sdl.tex_w != w || g_sdl.tex_h != h) {
    if (g_sdl.texture) SDL_DestroyTexture(g_sdl.texture);
    g_sdl.texture = create_texture(w, h);
    if (!g_sdl.texture) host_fatal_error("SDL texture allocation failed");
  }
  int ow = 0, oh = 0;
  // An output size that cannot be read counts as 0 x 0 for the fit.
  if (SDL_GetRendererOutputSize(g_sdl.renderer, &ow, &oh) != 0) ow = oh = 0;
  output_fit_rect(w, h, ow, oh, g_config.DisplayAspect, g_config.IgnoreAspectRatio != 0, &g_sdl.rect);
  // The title may move or resize the fitted rectangle before it is stored.
  if (const auto adjust = host_output_title()->adjust_output_rect)
    adjust(uint32_t(w), uint32_t(h), uint32_t(ow), uint32_t(oh), &g_sdl.rect);
  g_sdl.lock = SDL_Rect{0, 0, w, h};
  void* p = nullptr;
  if (SDL_LockTexture(g_sdl.texture, &g_sdl.lock, &p, pitch) != 0) {
    std::fprintf(stderr, "Failed to lock texture: %s\n", SDL_GetError());
    *pitch = 0;
    return;
  }
  g_sdl.locked = true;
  *pixels = static_cast<uint32_t*>(p);
}

// Clearing to black first leaves the letterbox bars black around the copied rectangle.
void sdl_output_end_frame(void) {
  if (!g_sdl.renderer) return;
  if (g_sdl.locked) SDL_UnlockTexture(g_sdl.texture);
  g_sdl.locked = false;
  SDL_SetRenderDrawColor(g_sdl.renderer, 0, 0, 0, 255);
  SDL_RenderClear(g_sdl.renderer);
  const SDL_Rect dst{g_sdl.rect.x, g_sdl.rect.y, g_sdl.rect.w, g_sdl.rect.h};
  if (g_sdl.texture) SDL_RenderCopy(g_sdl.renderer, g_sdl.texture, nullptr, &dst);
  SDL_RenderPresent(g_sdl.renderer);
}

// The set-vsync slot: it skips vsync on a software renderer and applies the texture filter again
// in every case.
void sdl_output_set_vsync(int mode) {
  if (!g_sdl.renderer) return;
  if (!g_sdl.software) apply_vsync(mode);
  if (g_sdl.texture) apply_texture_mode(g_sdl.texture);
}

SDL_Renderer* sdl_output_renderer(void) { return g_sdl.renderer; }
OutputRect sdl_output_rect(void) { return g_sdl.rect; }

// ---------------------------------------------------------------------------
// Window

void host_set_output_window(SDL_Window* window) { g_window = window; }

// Without a window it returns false and leaves w and h as they were.
bool output_window_size(int* w, int* h) {
  if (!g_window) return false;
  SDL_GetWindowSize(g_window, w, h);
  return true;
}

// SDL reports an integer refresh rate; 60 is used when there is no window, no display or no
// positive rate.
double host_display_refresh_hz(void) {
  if (!g_window) return 60.0;
  const int display = SDL_GetWindowDisplayIndex(g_window);
  SDL_DisplayMode mode;
  if (display < 0 || SDL_GetCurrentDisplayMode(display, &mode) != 0 || mode.refresh_rate <= 0) return 60.0;
  return double(mode.refresh_rate);
}

void host_set_window_scale(int scale) { g_window_scale = scale; }
int host_window_scale(void) { return g_window_scale; }

// Does nothing for a fullscreen, minimized or maximized window. The plan is given the usable
// display bounds when they are known, the window borders (or a guess) and the mouse position. A
// plan that is not placed is centred on the window's display, or on display 0 when that index is
// negative.
void host_resize_window(int step) {
  if (!g_window) return;
  if (SDL_GetWindowFlags(g_window) & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MINIMIZED | SDL_WINDOW_MAXIMIZED)) return;
  int base_w, base_h;
  host_window_base_size(&base_w, &base_h);
  const int display = SDL_GetWindowDisplayIndex(g_window);
  SDL_Rect bounds;
  const bool have_bounds = display >= 0 && SDL_GetDisplayUsableBounds(display, &bounds) == 0;
  OutputWindowBorders borders{31, 1, 1, 1};  // a typical title bar when the window cannot tell
  int t, l, b, r;
  if (SDL_GetWindowBordersSize(g_window, &t, &l, &b, &r) == 0) borders = OutputWindowBorders{t, l, b, r};
  int mx = 0, my = 0;
  SDL_GetGlobalMouseState(&mx, &my);
  const OutputRect usable{bounds.x, bounds.y, bounds.w, bounds.h};
  const OutputResizePlan plan = output_plan_resize(g_window_scale, step, base_w, base_h,
                                                   have_bounds ? &usable : nullptr, borders, mx, my);
  g_window_scale = plan.scale;
  SDL_SetWindowSize(g_window, plan.w, plan.h);
  if (plan.placed) SDL_SetWindowPosition(g_window, plan.x, plan.y);
  else SDL_SetWindowPosition(g_window, SDL_WINDOWPOS_CENTERED_DISPLAY(std::max(display, 0)),
                             SDL_WINDOWPOS_CENTERED_DISPLAY(std::max(display, 0)));
}

// Turns the zone that output_hit_zone picks for the point into SDL's hit-test result; kHitNormal
// gives SDL_HITTEST_NORMAL.
SDL_HitTestResult host_window_hit_test(SDL_Window* window, const SDL_Point* point, void* data) {
  int w = 0, h = 0;
  SDL_GetWindowSize(window, &w, &h);
  const bool fullscreen = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
  const bool ctrl = (SDL_GetModState() & KMOD_CTRL) != 0;
  switch (output_hit_zone(w, h, point->x, point->y, fullscreen, ctrl)) {
    case kHitDraggable: return SDL_HITTEST_DRAGGABLE;
    case kHitResizeTopLeft: return SDL_HITTEST_RESIZE_TOPLEFT;
    case kHitResizeTop: return SDL_HITTEST_RESIZE_TOP;
    case kHitResizeTopRight: return SDL_HITTEST_RESIZE_TOPRIGHT;
    case kHitResizeRight: return SDL_HITTEST_RESIZE_RIGHT;
    case kHitResizeBottomRight: return SDL_HITTEST_RESIZE_BOTTOMRIGHT;
    case kHitResizeBottom: return SDL_HITTEST_RESIZE_BOTTOM;
    case kHitResizeBottomLeft: return SDL_HITTEST_RESIZE_BOTTOMLEFT;
    case kHitResizeLeft: return SDL_HITTEST_RESIZE_LEFT;
    case kHitNormal: break;
  }
  return SDL_HITTEST_NORMAL;
}

// ---------------------------------------------------------------------------
// Renderer choices

namespace {

// Rows beyond this count are dropped silently by add_choice.
constexpr int kMaxRendererChoices = 12;

struct RendererChoice {
  char id[32];
  char label[32];
};

// The label and id arrays keep their last slot null, because count never exceeds the row count and
// the global starts zeroed.
struct RendererChoices {
  bool built;
  int count;
  RendererChoice rows[kMaxRendererChoices];
  const char* labels[kMaxRendererChoices + 1];  // null-terminated for the launcher
  const char* ids[kMaxRendererChoices + 1];     // the same, by id
};
RendererChoices g_choices;

// Ids and labels longer than 31 characters are cut short.
void add_choice(const char* id, const char* label) {
  if (g_choices.count >= kMaxRendererChoices) return;
  RendererChoice& c = g_choices.rows[g_choices.count];
  std::snprintf(c.id, sizeof c.id, "%s", id);
  std::snprintf(c.label, sizeof c.label, "%s", label);
  g_choices.labels[g_choices.count] = c.label;
  g_choices.ids[g_choices.count] = c.id;
  g_choices.count++;
}

// A driver missing from the table shows under its SDL name.
const char* driver_label(const char* name) {
  static const struct {
    const char* driver;
    const char* label;
  } kLabels[] = {
      {"direct3d", "Direct3D 9"}, {"direct3d11", "Direct3D 11"}, {"direct3d12", "Direct3D 12"},
      {"vulkan", "Vulkan"},       {"metal", "Metal"},             {"gpu", "SDL3_GPU"},
      {"software", "Software"},
  };
  for (const auto& l : kLabels)
    if (std::strcmp(name, l.driver) == 0) return l.label;
  return name;
}

}  // namespace

// Auto is always row 0 and OpenGL row 1, followed by SDL's drivers in SDL's order, without the GL
// ones. For example, drivers direct3d11, opengl and software give Auto, OpenGL, Direct3D 11 and
// Software.
void host_list_renderer_choices(void) {
  if (g_choices.built) return;
  g_choices.built = true;
  add_choice("auto", "Auto");
  add_choice("opengl", "OpenGL");
  const int n = SDL_GetNumRenderDrivers();
  for (int i = 0; i < n; i++) {
    SDL_RendererInfo info;
    if (SDL_GetRenderDriverInfo(i, &info) != 0 || !info.name) continue;
    // OpenGL is offered once, as the OpenGL back end.
    const char* name = info.name;
    if (!std::strcmp(name, "opengl") || !std::strcmp(name, "opengles2") || !std::strcmp(name, "opengles")) continue;
    add_choice(info.name, driver_label(info.name));
  }
}

int host_renderer_choice_count(void) {
  host_list_renderer_choices();
  return g_choices.count;
}

const char* host_renderer_choice_id(int index) {
  host_list_renderer_choices();
  return index >= 0 && index < g_choices.count ? g_choices.rows[index].id : nullptr;
}

const char* const* host_renderer_choice_labels(void) {
  host_list_renderer_choices();
  return g_choices.labels;
}

const char* const* host_renderer_choice_ids(void) {
  host_list_renderer_choices();
  return g_choices.ids;
}

// A non-empty Renderer setting wins; otherwise OutputMethod chooses. A shader, when the title
// offers shaders, forces opengl. A request with no matching row falls back to Auto at index 0, for
// example "software" when SDL has no software driver.
int host_resolve_renderer_request(void) {
  host_list_renderer_choices();
  const char* request = g_config.Renderer[0]                                  ? g_config.Renderer
                        : g_config.OutputMethod == kOutputMethodOpenGl      ? "opengl"
                        : g_config.OutputMethod == kOutputMethodSdlSoftware ? "software"
                                                                            : "auto";
  const bool shader = g_config.Shader && *g_config.Shader;
  if (host_output_title()->offer_shaders && shader && std::strcmp(request, "opengl") != 0) {
    host_log("renderer '%s' -> opengl: shader '%s' needs OpenGL", request, g_config.Shader);
    request = "opengl";
  }
  for (int i = 0; i < g_choices.count; i++)
    if (std::strcmp(g_choices.rows[i].id, request) == 0) return i;
  if (std::strcmp(request, "auto") != 0)
    host_say(stderr, "[video] Renderer '%s' is not available in this build; using Auto\n", request);
  return 0;
}

// Writes the row's id back to Renderer and sets OutputMethod to match. For any other driver except
// Auto, it sets SDL's render-driver hint, which the default-index SDL_CreateRenderer in init then
// follows.
void host_apply_renderer_request(int index) {
  host_list_renderer_choices();
  if (index < 0 || index >= g_choices.count) index = 0;
  const char* id = g_choices.rows[index].id;
  std::snprintf(g_config.Renderer, sizeof g_config.Renderer, "%s", id);
  if (std::strcmp(id, "opengl") == 0) {
    g_config.OutputMethod = kOutputMethodOpenGl;
  } else if (std::strcmp(id, "software") == 0) {
    g_config.OutputMethod = kOutputMethodSdlSoftware;
  } else {
    g_config.OutputMethod = kOutputMethodSdl;
    if (std::strcmp(id, "auto") != 0) {
      SDL_SetHint(SDL_HINT_RENDER_DRIVER, id);
      host_log("renderer request: %s ([Graphics] Renderer)", id);
    }
  }
}
