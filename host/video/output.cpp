// The present path and output geometry; no SDL calls here (see output_sdl.cpp).
#include "host/video/output.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/checksums.h"
#include "base/host_log.h"
#include "base/host_services.h"
#include "host/config/config.h"
#include "host/video/draw.h"
#include "host/video/frame_blend.h"
#include "host/video/osd.h"

// Stays empty until a back end is installed: host_present_pixels returns at once while begin_frame
// or end_frame is null, and host_update_output_geometry falls back to the window size without
// drawable_size.
OutputOps g_output_ops;

namespace {

constexpr double kDefaultSimulationHz = 60.098811862;
constexpr int kConsoleWidth = 256;
constexpr int kDefaultHeight = 224;
constexpr int kWidescreenMaxWidth = 800;
constexpr double kScreenshotMinInterval = 0.5;  // seconds between screenshot requests

// Diagnostic switches, read at the first present.
struct PresentSwitches {
  bool read;
  const char* screenshot_path;  // SCREENSHOT: one PPM per run
  uint32_t screenshot_frame;    // SCREENSHOT_FRAME
  bool screenshot_done;
  const char* screenshot_dir;  // SCREENSHOT_DIR
  const char* present_log_path;  // PRESENT_LOG
  // Defaults 0 and 2147483647; both are compared against the guest frame number.
  int64_t from, to;              // SCREENSHOT_FROM .. SCREENSHOT_TO
  bool log_tried;
  FILE* log;
  uint32_t present_index;  // presents logged or dumped
};

// One global instance. host_output_reset brings it back to these defaults by assigning a fresh
// OutputState.
struct OutputState {
  OutputTitle title;
  OutputLinks links;
  uint32_t render_flags;
  // Before the first geometry update the frame is 256 x 224 with a 1,024-byte pitch.
  int native_w = kConsoleWidth, native_h = kDefaultHeight;
  int margin;
  int frame_pitch = kConsoleWidth * 4;
  // The last positive drawable size, reused when neither the back end nor the window reports one.
  int last_drawable_w, last_drawable_h;
  double blend_factor = 1.0;
  FrameBlendHistory* blend;
  // Together with last_blended_frame, lets a second present of the same guest frame use
  // frameblend_apply_keep instead of pushing that frame into the history again.
  bool have_last_blended;
  uint32_t last_blended_frame;
  uint32_t frame_number;  // of the last produced guest frame
  int last_w, last_h;     // of the last-presented copy; 0 when none
  double last_screenshot_request = -1.0;  // host_now_seconds; negative when none yet
  PresentSwitches sw;
};

OutputState g_out;
// Host frame, scratch frame and the last presented picture: 1,024 x 240 each.
uint32_t g_host_frame[kHostFrameMaxWidth * kHostFrameMaxHeight];
uint32_t g_scratch[kScratchFrameBytes / 4];
uint32_t g_last_presented[kScratchFrameBytes / 4];

void mark_stage(int stage) {
  if (g_out.links.present_stage) g_out.links.present_stage(stage);
}

// Parses base 10 with strtoll. A value with no leading digits gives the fallback, and text after
// the digits is ignored, so "12abc" gives 12.
int64_t switch_number(const char* name, int64_t fallback) {
  const char* v = host_getenv(name);
  if (!v) return fallback;
  char* end = nullptr;
  const long long n = std::strtoll(v, &end, 10);
  return end == v ? fallback : int64_t(n);
}

void read_switches() {
  PresentSwitches& s = g_out.sw;
  if (s.read) return;
  s.read = true;
  s.screenshot_path = host_getenv("SCREENSHOT");
  // Clamped to 0..UINT32_MAX, so a negative value becomes 0 and the screenshot is taken at the
  // first present.
  s.screenshot_frame = uint32_t(std::clamp<int64_t>(switch_number("SCREENSHOT_FRAME", 1), 0, UINT32_MAX));
  s.screenshot_dir = host_getenv("SCREENSHOT_DIR");
  s.present_log_path = host_getenv("PRESENT_LOG");
  s.from = switch_number("SCREENSHOT_FROM", 0);
  s.to = switch_number("SCREENSHOT_TO", 2147483647);
}

// The plain copy of the host frame, row by row.
void copy_frame(uint32_t* dst, int dst_pitch, const uint32_t* src, int src_pitch, int w, int h) {
  // Only w x 4 bytes of each row are copied, so source and destination pitches may differ. The
  // 64-bit offsets keep y x pitch from overflowing int.
  for (int y = 0; y < h; y++)
    std::memcpy(reinterpret_cast<uint8_t*>(dst) + int64_t(y) * dst_pitch,
                reinterpret_cast<const uint8_t*>(src) + int64_t(y) * src_pitch, size_t(w) * 4);
}

// The title's compose_frame comes first and a nonzero answer ends the step. Otherwise the
// frame_bmp_dump link (copy plus dumps) runs, or the plain copy. compose_frame gets no source
// pitch, only w, h and alpha.
void compose(uint32_t* target, int stride, const uint32_t* frame, int pitch, int w, int h, double alpha) {
  if (g_out.title.compose_frame && g_out.title.compose_frame(target, size_t(stride), frame, w, h, alpha)) return;
  if (g_out.links.frame_bmp_dump) g_out.links.frame_bmp_dump(target, stride, frame, pitch, w, h);
  else copy_frame(target, stride, frame, pitch, w, h);
}

// Runs only with SCREENSHOT_DIR or PRESENT_LOG set and the frame inside from..to. present_index
// advances only for presents inside that window, so logged rows and PPM names share one numbering.
void write_present_log(const uint32_t* target, int stride, int w, int h) {
  PresentSwitches& s = g_out.sw;
  if (!s.screenshot_dir && !s.present_log_path) return;
  const int64_t frame = g_out.frame_number;
  if (frame < s.from || frame > s.to) return;
  // snprintf truncates paths longer than the buffer.
  char path[1100];
  if (!s.log_tried) {
    s.log_tried = true;
    if (s.present_log_path) std::snprintf(path, sizeof path, "%s", s.present_log_path);
    else std::snprintf(path, sizeof path, "%s/presents.csv", s.screenshot_dir);
    s.log = std::fopen(path, "we");
    if (s.log) std::fputs("present,frame,alpha,crc32,luma\n", s.log);
    else host_log("present log: cannot open %s", path);
  }
  if (s.log) {
    uint32_t crc = 0;
    uint64_t luma = 0;
    for (int y = 0; y < h; y++) {
      const auto* row =
          reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(target) + int64_t(y) * stride);
      // The CRC covers only w x 4 bytes of each row, so stride padding never changes it. The last
      // column is the mean channel value: an all-white frame gives 255.000.
      crc = crc32_update_raw(crc, row, size_t(w) * 4);
      for (int x = 0; x < w; x++) luma += ((row[x] >> 16) & 0xFF) + ((row[x] >> 8) & 0xFF) + (row[x] & 0xFF);
    }
    std::fprintf(s.log, "%u,%u,%.4f,%08x,%.3f\n", s.present_index, g_out.frame_number, g_out.blend_factor, crc,
                 double(luma) / (double(w) * 3.0 * h));
    std::fflush(s.log);
  }
  if (s.screenshot_dir) {
    std::snprintf(path, sizeof path, "%s/present_%06u.ppm", s.screenshot_dir, s.present_index);
    host_write_ppm(path, target, stride, w, h, g_out.frame_number, false);
  }
  s.present_index++;
}

}  // namespace

// Worked example: a 256 x 224 frame, aspect 0, on 1920 x 1080 gives sw = 298.67 and s = min(6.43,
// 4.82) = 4.82. That yields 1440 x 1080; the 480-pixel bar exceeds the 8-pixel threshold, so the
// rect is (240, 0, 1440, 1080).
void output_fit_rect(int frame_w, int frame_h, int out_w, int out_h, uint32_t aspect, bool fill, OutputRect* rect) {
  *rect = OutputRect{0, 0, std::max(out_w, 1), std::max(out_h, 1)};
  if (fill || frame_w < 1 || frame_h < 1 || out_w < 1 || out_h < 1) return;
  // Pixel aspect ratios 7/6, 1/1 and 7/8, indexed by the aspect choice.
  static const int kNum[3] = {7, 1, 7}, kDen[3] = {6, 1, 8};
  if (aspect > 2) aspect = 0;
  const double sw = double(kNum[aspect]) * frame_w / kDen[aspect];
  const double sh = frame_h;
  const double s = std::min(out_w / sw, out_h / sh);
  int w = int(s * sw + 0.5), h = int(s * sh + 0.5);
  // A bar no wider than one source pixel's worth of screen is not left.
  if (out_w - w > 0 && out_w - w <= (out_w + frame_w - 1) / frame_w) w = out_w;
  if (out_h - h > 0 && out_h - h <= (out_h + frame_h - 1) / frame_h) h = out_h;
  *rect = OutputRect{(out_w - w) / 2, (out_h - h) / 2, w, h};
}

// Copied by value. Null gives an all-zero title, so every hook is absent and sizes take their
// defaults.
void host_output_set_title(const OutputTitle* title) { g_out.title = title ? *title : OutputTitle{}; }
const OutputTitle* host_output_title(void) { return &g_out.title; }
void host_output_set_links(const OutputLinks* links) { g_out.links = links ? *links : OutputLinks{}; }

double host_simulation_hz(void) {
  return g_out.title.simulation_hz > 0 ? g_out.title.simulation_hz : kDefaultSimulationHz;
}

void host_set_render_flags(uint32_t flags) { g_out.render_flags = flags; }
uint32_t host_render_flags(void) { return g_out.render_flags; }
uint32_t* host_frame(void) { return g_host_frame; }
int host_frame_pitch(void) { return g_out.frame_pitch; }
int host_native_width(void) { return g_out.native_w; }
int host_native_height(void) { return g_out.native_h; }
int host_widescreen_margin(void) { return g_out.margin; }

// The drawable size comes from the back end, then the window, then the last known size; it stays 0
// if none was ever known. Width and height are validated separately: a widescreen width of 900
// (over 800) becomes 256 while the height is kept.
void host_update_output_geometry(void) {
  int dw = 0, dh = 0;
  if (g_output_ops.drawable_size) g_output_ops.drawable_size(&dw, &dh);
  if (dw <= 0 || dh <= 0) {
    // Both are reset because drawable_size may have written one positive value.
    dw = dh = 0;
    output_window_size(&dw, &dh);
  }
  if (dw <= 0 || dh <= 0) {
    dw = g_out.last_drawable_w;
    dh = g_out.last_drawable_h;
  } else {
    g_out.last_drawable_w = dw;
    g_out.last_drawable_h = dh;
  }

  int w = g_out.title.native_width < 1 ? kConsoleWidth : g_out.title.native_width;
  int h = g_out.title.native_height < 1 ? kDefaultHeight : g_out.title.native_height;
  if (g_out.title.choose_native_size) g_out.title.choose_native_size(dw, dh, &w, &h);
  const int limit = g_out.title.widescreen ? kWidescreenMaxWidth : kHostFrameMaxWidth;
  if (w < 1 || w > limit) w = kConsoleWidth;
  if (h < 1 || h > kHostFrameMaxHeight) h = kDefaultHeight;
  g_out.native_w = w;
  g_out.native_h = h;
  // A widescreen title narrower than the console screen has no margins (a
  // negative margin would reach the PPU as a huge unsigned one).
  g_out.margin = g_out.title.widescreen ? std::max(0, (w - kConsoleWidth) / 2) : 0;
  g_out.frame_pitch = (g_out.title.widescreen ? w : kConsoleWidth) * 4;
  // Mirrors the config on every call, so toggling NoSpriteLimits takes effect at the next geometry
  // update.
  if (g_config.NoSpriteLimits) g_out.render_flags |= kRenderFlagNoSpriteLimits;
  else g_out.render_flags &= ~kRenderFlagNoSpriteLimits;
  // The margin bit is added only to the flags passed here; render_flags itself never stores it.
  if (g_out.links.ppu_set_output)
    g_out.links.ppu_set_output(g_host_frame, g_out.frame_pitch,
                               g_out.render_flags | (g_out.margin > 0 ? kRenderFlagMarginPresent : 0), g_out.margin);
}

// The frame number is stored first, so the hooks and the later present, dumps and logs all see
// this frame.
void host_produce_video_frame(uint32_t frame) {
  g_out.frame_number = frame;
  host_update_output_geometry();
  if (g_out.title.on_frame_number) g_out.title.on_frame_number(frame);
  if (g_out.title.frame_render) g_out.title.frame_render();
  if (g_out.title.on_frame_buffer) g_out.title.on_frame_buffer(g_host_frame, frame);
  if (g_out.title.on_frame_buffer2) g_out.title.on_frame_buffer2(g_host_frame, frame);
}

void host_present_frame(void) {
  host_update_output_geometry();
  host_present_pixels(g_host_frame, g_out.frame_pitch, g_out.native_w, g_out.native_h);
}

// Even when no pixels are handed out, end_frame is still called to pair begin_frame, and both
// stage marks fire with compose skipped.
void host_present_pixels(const uint32_t* frame, int pitch, int w, int h) {
  if (!g_output_ops.begin_frame || !g_output_ops.end_frame) return;
  read_switches();
  uint32_t* out = nullptr;
  int out_pitch = 0;
  g_output_ops.begin_frame(w, h, &out, &out_pitch);
  mark_stage(kPresentStageSurfaceAcquire);
  if (!out || !frame || w < 1 || h < 1) {
    g_output_ops.end_frame();
    mark_stage(kPresentStageUploadPresent);
    return;
  }

  // Computed in 64 bits. Blending needs at most 768,000 bytes (800 x 240); a 1,024 x 240 frame
  // still fits the scratch frame but is never blended.
  const uint64_t bytes = uint64_t(w) * uint64_t(h) * 4;
  const bool blend = g_config.FrameBlend && g_out.blend && bytes <= kBlendFrameMaxBytes;
  // Frames too large for the scratch frame are composed straight into the
  // back end's pixels, without blending or a last-presented copy.
  const bool in_scratch = blend || bytes <= kScratchFrameBytes;
  uint32_t* target = in_scratch ? g_scratch : out;
  const int stride = in_scratch ? w * 4 : out_pitch;

  compose(target, stride, frame, pitch, w, h, g_out.blend_factor);
  if (blend) {
    // This happens when presents outnumber guest frames.
    if (g_out.have_last_blended && g_out.frame_number == g_out.last_blended_frame) {
      frameblend_apply_keep(g_out.blend, target, w, h, stride);  // the same guest frame again
    } else {
      frameblend_apply(g_out.blend, target, w, h, stride);
      g_out.have_last_blended = true;
      g_out.last_blended_frame = g_out.frame_number;
    }
  }
  // Taken before the display is drawn, so the overlays' background has no status line or volume
  // bar.
  if (in_scratch) {
    std::memcpy(g_last_presented, target, size_t(bytes));
    g_out.last_w = w;
    g_out.last_h = h;
  }
  host_draw_osd(target, stride, w, h, 2);
  mark_stage(kPresentStageCompose);

  if (g_out.links.frame_dumps)
    g_out.links.frame_dumps(g_out.frame_number ? g_out.frame_number - 1 : 0, target, stride, w, h);
  PresentSwitches& s = g_out.sw;
  // Fires once, at the first present whose guest frame reaches SCREENSHOT_FRAME (default 1).
  if (s.screenshot_path && !s.screenshot_done && g_out.frame_number >= s.screenshot_frame) {
    s.screenshot_done = true;
    host_write_ppm(s.screenshot_path, target, stride, w, h, g_out.frame_number, true);
  }
  write_present_log(target, stride, w, h);

  // Scratch frames reach the back end's pixels only after every overlay and dump.
  if (in_scratch) copy_frame(out, out_pitch, target, stride, w, h);
  g_output_ops.end_frame();
  mark_stage(kPresentStageUploadPresent);
}

void host_set_blend_factor(double alpha) { g_out.blend_factor = alpha; }

bool host_last_presented(const uint32_t** pixels, int* w, int* h) {
  if (g_out.last_w < 1) {
    *pixels = nullptr;
    *w = *h = 0;
    return false;
  }
  *pixels = g_last_presented;
  *w = g_out.last_w;
  *h = g_out.last_h;
  return true;
}

// With div 2, the status image sits at (2, 2) at half size, and the 60 x 160 volume bar becomes 30
// x 80 at x = w - 32, vertically centred. A div above 4 makes the 4 / div offset 0.
void host_draw_osd(uint32_t* frame, int pitch, int w, int h, int div) {
  if (div < 1) div = 1;
  const uint32_t* img;
  int iw, ih;
  if (osd_status_image(&img, &iw, &ih))
    draw_blit_rect(frame, pitch, w, h, img, iw, ih, 4 / div, 4 / div, iw / div, ih / div);
  if (osd_volume_image(&img, &iw, &ih))
    draw_blit_rect(frame, pitch, w, h, img, iw, ih, w - 4 / div - iw / div, (h - ih / div) / 2, iw / div, ih / div);
  osd_clear_toast();
}

// Needs room for the full native size, e.g. 256 x 224 = 57,344 pixels.
int host_thumbnail_capture(uint32_t* dst, size_t capacity_pixels, int* w, int* h) {
  const int nw = g_out.native_w, nh = g_out.native_h;
  // A compose that answers 0 has not filled dst: no thumbnail rather than a stale one.
  if (dst && g_out.title.compose_frame && capacity_pixels >= size_t(nw) * size_t(nh) &&
      g_out.title.compose_frame(dst, size_t(nw) * 4, g_host_frame, nw, nh, 1.0)) {
    *w = nw;
    *h = nh;
    return 1;
  }
  *w = *h = 0;
  return 0;
}

// When blending cannot be allocated, FrameBlend is switched off in the config, so presents stop
// asking for it. A successful start also forgets the last blended frame, so the next present
// pushes a fresh one.
void host_update_frame_blend(void) {
  if (!g_config.FrameBlend) {
    frameblend_invalidate(g_out.blend);
    return;
  }
  if (!g_out.blend) g_out.blend = frameblend_create();
  if (!g_out.blend) {
    host_say(stderr, "[video] frame blending unavailable (out of memory)\n");
    g_config.FrameBlend = 0;
    return;
  }
  frameblend_invalidate(g_out.blend);
  g_out.have_last_blended = false;
  host_log("frame blending on ([Graphics] FrameBlend)");
}

FrameBlendHistory* host_frame_blend_history(void) { return g_out.blend; }
void host_clear_last_blended_frame(void) { g_out.have_last_blended = false; }

void host_request_screenshot(void) {
  const double now = host_now_seconds();
  // The negative starting value lets the first request through. Dropped requests do not move the
  // timestamp, so a held key yields one request per 0.5 s.
  if (g_out.last_screenshot_request >= 0 && now - g_out.last_screenshot_request < kScreenshotMinInterval) return;
  g_out.last_screenshot_request = now;
  if (g_config.OutputMethod == kOutputMethodOpenGl) {
    if (g_out.links.request_gl_screenshot) g_out.links.request_gl_screenshot();
  } else {
    host_say(stderr, "Screenshots require OutputMethod = OpenGL in config.ini (shaders share the same limitation).\n");
  }
}

int host_vsync_mode(void) {
  // A positive presentation rate from the title, or DisableFrameDelay, turns vsync off whatever
  // VSync says.
  if ((g_out.title.present_rate && g_out.title.present_rate(0.0) > 0) || g_config.DisableFrameDelay) return 0;
  switch (g_config.VSync) {
    case 0: return 0;
    case 2: return -1;
    default: return 1;
  }
}

double host_present_rate_hz(double display_hz) {
  if (!g_out.title.present_rate) return 0.0;
  const double r = g_out.title.present_rate(display_hz);
  return r > 0 ? r : 0.0;  // negative and NaN answers count as 0
}

// Example: native width 256 gives (1280 + 2) / 4 = 320 by 240.
void host_window_base_size(int* w, int* h) {
  *w = g_out.title.window_width ? g_out.title.window_width(g_out.native_w) : (g_out.native_w * 5 + 2) / 4;
  *h = g_out.title.window_height ? g_out.title.window_height() : 240;
}

// Fullscreen wins over Ctrl, which makes the whole window draggable. Corners are tested before
// edges, so the 20-pixel bands overlap into the four diagonal zones.
OutputHitZone output_hit_zone(int win_w, int win_h, int x, int y, bool fullscreen, bool ctrl_held) {
  if (fullscreen) return kHitNormal;
  if (ctrl_held) return kHitDraggable;
  const bool left = x < kHitBand, right = x >= win_w - kHitBand;
  const bool top = y < kHitBand, bottom = y >= win_h - kHitBand;
  if (top && left) return kHitResizeTopLeft;
  if (top && right) return kHitResizeTopRight;
  if (bottom && right) return kHitResizeBottomRight;
  if (bottom && left) return kHitResizeBottomLeft;
  if (top) return kHitResizeTop;
  if (right) return kHitResizeRight;
  if (bottom) return kHitResizeBottom;
  if (left) return kHitResizeLeft;
  return kHitNormal;
}

// Example: base 320 x 240, usable 1920 x 1040 at (0, 0), borders 31/1/1/1. That gives by_w = 1998
// / 320 = 6 and by_h = 1068 / 240 = 4, so at most scale 4. From scale 3 with step +1 the window is
// 1280 x 960; a pointer at (100, 100) places it at (1, 31).
OutputResizePlan output_plan_resize(int current_scale, int step, int base_w, int base_h, const OutputRect* usable,
                                    OutputWindowBorders b, int mouse_x, int mouse_y) {
  // A title hook answering 0 must not divide by zero.
  base_w = std::max(base_w, 1);
  base_h = std::max(base_h, 1);
  // Without usable bounds the scale is capped at 10.
  int largest = 10;
  if (usable) {
    // A window may overhang the usable area by a quarter of the base size.
    const int by_w = (base_w / 4 + usable->w - b.left - b.right) / base_w;
    const int by_h = (base_h / 4 + usable->h - b.top - b.bottom) / base_h;
    largest = std::min(by_w, by_h);
  }
  OutputResizePlan plan{};
  // The lower bound wins, so a largest of 0 or below still yields scale 1.
  plan.scale = std::max(std::min(current_scale + step, largest), 1);
  plan.w = base_w * plan.scale;
  plan.h = base_h * plan.scale;
  if (usable) {
    plan.placed = true;
    // Centred on the pointer, then pulled inside the usable area and its
    // borders (the top-left corner wins when the window is the larger).
    plan.x = mouse_x - plan.w / 2;
    plan.y = mouse_y - plan.h / 2;
    plan.x = std::max(std::min(plan.x, usable->x + usable->w - b.right - plan.w), usable->x + b.left);
    plan.y = std::max(std::min(plan.y, usable->y + usable->h - b.bottom - plan.h), usable->y + b.top);
  }
  return plan;
}

// The log is closed and the history destroyed before the reset drops their pointers. The switches
// are cleared too, so the environment is read again at the next present.
void host_output_reset(void) {
  if (g_out.sw.log) std::fclose(g_out.sw.log);
  frameblend_destroy(g_out.blend);
  g_out = OutputState{};
}
