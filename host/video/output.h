// Picture output: the host frame the PPU renders into, the output geometry
// (native size, widescreen margin, drawable size), the present path that
// composes, blends and overlays a frame and hands it to the current output
// back end, and the back-end seam itself.
//
// Two back ends fill the `OutputOps` table: the SDL 2D renderer
// (host/output_sdl.h) and the OpenGL back end. The desktop main copies the
// chosen one into `g_output_ops` (sdl_output_install for OutputMethod 0 or 1,
// the OpenGL back end's install for 2). This header holds no SDL calls; the
// window-related operations declared here live in host/output_sdl.cpp.
//
// Frames are 32-bit 0x00RRGGBB pixels; pitches are in bytes.
#pragma once
#include <cstddef>
#include <cstdint>

struct SDL_Window;

// Destination of a presented frame in drawable pixels. The SDL renderer
// counts y from the top, the OpenGL back end from the bottom (glViewport).
struct OutputRect {
  int32_t x, y, w, h;
};

// One output back end, six slots in this order.
struct OutputOps {
  bool (*init)(SDL_Window* window);
  void (*destroy)(void);
  bool (*drawable_size)(int* w, int* h);
  // Hands out pixels for a w x h frame (null when there are none) and their
  // row pitch in bytes (at least w x 4).
  void (*begin_frame)(int w, int h, uint32_t** pixels, int* pitch);
  void (*end_frame)(void);
  void (*set_vsync)(int mode);  // 0 off, 1 on, -1 adaptive
};

extern OutputOps g_output_ops;  // the current back end; empty until one is installed

// [Graphics] OutputMethod.
enum : uint8_t {
  kOutputMethodSdl = 0,
  kOutputMethodSdlSoftware = 1,
  kOutputMethodOpenGl = 2,
};

// The letterbox rectangle of a frame_w x frame_h frame on an out_w x out_h
// drawable: the whole drawable when `fill` or any size is below 1; otherwise
// the largest rectangle with the frame's display shape (pixel aspect 7/6, 1/1
// or 7/8 for aspect choice 0, 1, 2; above 2 counts as 0), centred, and
// widened to the edge when the bar left would be no wider than one source
// pixel's worth of screen. Both back ends place frames with it.
void output_fit_rect(int frame_w, int frame_h, int out_w, int out_h, uint32_t aspect, bool fill, OutputRect* rect);

// ---------------------------------------------------------------------------
// What the presenter needs from the title's descriptor and its game side.
// The desktop main fills it from the descriptor; null hooks are absent.

struct OutputTitle {
  double simulation_hz;            // guest frames per second; 0 or less: 60.098811862
  int32_t native_width;            // below 1: 256
  int32_t native_height;           // below 1: 224
  bool widescreen;                 // a frame wider than 256 has equal margins each side
  bool offer_shaders;              // a configured shader forces OpenGL
  void (*choose_native_size)(int drawable_w, int drawable_h, int* w, int* h);
  void (*on_frame_number)(uint32_t frame);
  void (*frame_render)(void);  // the game side's frame render
  void (*on_frame_buffer)(const uint32_t* frame, uint32_t frame_no);
  void (*on_frame_buffer2)(const uint32_t* frame, uint32_t frame_no);
  // Composes the presented picture into dst (stride in bytes) from the host
  // frame; 0 falls back to the plain copy.
  int (*compose_frame)(uint32_t* dst, size_t stride, const uint32_t* src, int w, int h, double alpha);
  double (*present_rate)(double display_hz);
  int (*window_width)(int native_w);  // absent: (native_w x 5 + 2) / 4
  int (*window_height)(void);         // absent: 240
  void (*adjust_output_rect)(uint32_t frame_w, uint32_t frame_h, uint32_t out_w, uint32_t out_h, OutputRect* rect);
};
void host_output_set_title(const OutputTitle* title);  // copied; null clears
const OutputTitle* host_output_title(void);
double host_simulation_hz(void);

// Links to neighbours that are wired by the desktop main. Each may be null.
struct OutputLinks {
  // The PPU's output binding: ppu_set_output (pixels, pitch, flags) and
  // ppu_set_widescreen_margin (margin), after every geometry update.
  void (*ppu_set_output)(uint32_t* pixels, int pitch, uint32_t render_flags, int margin);
  // The default composition: copy the host frame into dst, then write the
  // frame BMPs the diagnostics ask for. Null: the plain copy alone.
  void (*frame_bmp_dump)(uint32_t* dst, int dst_pitch, const uint32_t* src, int src_pitch, int w, int h);
  // The per-present dumps of the presented picture and of video memory,
  // with the frame index (frame counter - 1, or 0).
  void (*frame_dumps)(uint32_t frame_index, const uint32_t* pixels, int pitch, int w, int h);
  // Marks the end of a present stage (OutputPresentStage) for the profile.
  void (*present_stage)(int stage);
  // Asks the OpenGL back end for a screenshot at its next end frame.
  void (*request_gl_screenshot)(void);
};
void host_output_set_links(const OutputLinks* links);  // copied; null clears

enum OutputPresentStage : int {
  kPresentStageSurfaceAcquire = 0,  // the back end handed out its pixels
  kPresentStageCompose = 1,         // composed, blended, overlaid
  kPresentStageUploadPresent = 2,   // the back end presented; a frame-timing row may follow
};

// PPU render flag bits as the host keeps them.
constexpr uint32_t kRenderFlagNewRenderer = 1u << 0;     // layered fast path allowed
constexpr uint32_t kRenderFlagMarginPresent = 1u << 1;   // widescreen margins in use (the PPU ignores it)
constexpr uint32_t kRenderFlagNoSpriteLimits = 1u << 3;  // no 32-sprite / 34-tile line limits

// ---------------------------------------------------------------------------
// Host picture state.

constexpr int kHostFrameMaxWidth = 1024;
constexpr int kHostFrameMaxHeight = 240;
constexpr size_t kScratchFrameBytes = 983040;  // 1,024 x 240 x 4
constexpr size_t kBlendFrameMaxBytes = 768000;  // 800 x 240 x 4

void host_set_render_flags(uint32_t flags);  // bit 0 NewRenderer, bit 3 NoSpriteLimits
uint32_t host_render_flags(void);

// The frame the PPU renders into (1,024 x 240 pixels of room) and its row
// pitch: native width x 4 for widescreen titles, else 256 x 4 bytes. A
// title that asks for a wider frame without margins composes it itself.
uint32_t* host_frame(void);
int host_frame_pitch(void);
int host_native_width(void);
int host_native_height(void);
int host_widescreen_margin(void);  // pixels each side

// Drawable size, native size, margins, then the PPU's output binding.
void host_update_output_geometry(void);

// After a guest frame: geometry, the title's frame-number hook, the game
// side's frame render, then the frame-buffer hooks.
void host_produce_video_frame(uint32_t frame);
// Presents the host frame at the native size.
void host_present_frame(void);
// Presents any frame through the current back end: compose (or copy), blend,
// keep the last-presented copy, overlay the display, dumps, hand over. Rows
// of the frame are `pitch` bytes apart and the last one holds w pixels.
void host_present_pixels(const uint32_t* frame, int pitch, int w, int h);

void host_set_blend_factor(double alpha);  // the main loop's interpolation factor, 1 by default
// The last presented picture, which the overlays draw as their background;
// false when none was kept.
bool host_last_presented(const uint32_t** pixels, int* w, int* h);

// The status line at (4 / div, 4 / div) and the volume bar at the right edge,
// both shrunk by div, then expired toasts dropped.
void host_draw_osd(uint32_t* frame, int pitch, int w, int h, int div);

// The save-state browser's capture: with the title's compose_frame and room
// for the native size, composes the host frame into dst (blend factor 1);
// 1 with the native size, else 0.
int host_thumbnail_capture(uint32_t* dst, size_t capacity_pixels, int* w, int* h);

// Applies [Graphics] FrameBlend: creates (or resets) the history when on.
void host_update_frame_blend(void);
struct FrameBlendHistory* host_frame_blend_history(void);  // null when blending never started
// Forgets which guest frame was blended last (after an overlay closes).
void host_clear_last_blended_frame(void);

// At most once per 0.5 s: the OpenGL back end's screenshot, or a note that
// screenshots need it.
void host_request_screenshot(void);

// Vsync mode for the back ends: 0 with a positive presentation rate or
// DisableFrameDelay, else VSync 0 -> 0, 1 -> 1, 2 -> -1.
int host_vsync_mode(void);
// The title's presentation rate for a display of that rate (never negative;
// 0 without the hook).
double host_present_rate_hz(double display_hz);

// ---------------------------------------------------------------------------
// Window and renderer operations (host/output_sdl.cpp).

void host_set_output_window(SDL_Window* window);  // the game window, for sizing and refresh rate
bool output_window_size(int* w, int* h);          // false without a window
double host_display_refresh_hz(void);             // 60 without a window or a mode
void host_set_window_scale(int scale);            // the scale the window starts at
int host_window_scale(void);
void host_resize_window(int step);  // +1 / -1
// Window size at scale 1: the title's window_width (native width) or
// (native width x 5 + 2) / 4, by its window_height or 240.
void host_window_base_size(int* w, int* h);

// Renderer choices offered to the launcher, built once: "auto", "opengl",
// then SDL's own drivers other than the OpenGL ones.
void host_list_renderer_choices(void);
int host_renderer_choice_count(void);
const char* host_renderer_choice_id(int index);     // null out of range
const char* const* host_renderer_choice_labels(void);
const char* const* host_renderer_choice_ids(void);  // null-terminated, in the labels' order
int host_resolve_renderer_request(void);      // index of the choice the settings ask for
void host_apply_renderer_request(int index);  // stores the choice in the settings

// ---------------------------------------------------------------------------
// Pure pieces of the window code, kept apart so they can be checked without
// a display.

enum OutputHitZone : int {
  kHitNormal,
  kHitDraggable,
  kHitResizeTopLeft,
  kHitResizeTop,
  kHitResizeTopRight,
  kHitResizeRight,
  kHitResizeBottomRight,
  kHitResizeBottom,
  kHitResizeBottomLeft,
  kHitResizeLeft,
};
constexpr int kHitBand = 20;  // pixels along each edge that resize
OutputHitZone output_hit_zone(int win_w, int win_h, int x, int y, bool fullscreen, bool ctrl_held);

struct OutputWindowBorders {
  int top, left, bottom, right;  // unknown: 31, 1, 1, 1
};
struct OutputResizePlan {
  int scale;     // the new window scale
  int w, h;      // new window size
  bool placed;   // x, y hold the new position; otherwise centre on the display
  int x, y;
};
// usable: the display's usable bounds, null when unknown.
OutputResizePlan output_plan_resize(int current_scale, int step, int base_w, int base_h, const OutputRect* usable,
                                    OutputWindowBorders borders, int mouse_x, int mouse_y);

// Back to the state at process start (tests): title, links, switches, picture
// state and blend history.
void host_output_reset(void);
