/*
 * Builds two small overlay pictures in buffers held by g_osd: a status strip with the frame-rate
 * and turbo line and a timed toast below it, and a volume bar that shows for a while after each
 * change. Setters change only text or values and set a dirty flag; the image getters rebuild a
 * picture when it is dirty and hand back the shared buffer, which stays valid until the next
 * rebuild. All timing goes through g_clock, which osd_set_clock can replace: millisecond ticks
 * decide expiry, and a counter and frequency feed osd_fps_sample's running mean of instant rates.
 */
#include "host/video/osd.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/host_services.h"
#include "host/video/draw.h"
#include "platform/clock.h"

OsdState g_osd;

namespace {

constexpr uint32_t kStatusBackground = 0xFF202020;
constexpr uint32_t kTextColour = 0xFFFFFFFF;
constexpr uint32_t kVolumeBackground = 0xC0202020;  // three-quarters opaque
constexpr uint32_t kVolumeTrack = 0xFF505050;
constexpr uint32_t kVolumeLevel = 0xFFFFFFFF;
constexpr uint32_t kVolumeTick = 0xFFC0C0C0;

// Volume bar layout, in image pixels: the track is columns 22-37 of rows
// 4-131 (128 rows, two per 1/64 of full scale).
constexpr int kTrackLeft = 22, kTrackWidth = 16;
// Example: volume 50 gives 2 * ((3200 + 50) / 100) = 64 lit rows, whose top is row 132 - 64 = 68,
// the 50 % tick row.
constexpr int kTrackTop = 4, kTrackBottom = 131;

uint64_t monotonic_counter() { return platform_monotonic_ns(); }
uint64_t nanosecond_frequency() { return 1000000000ull; }

const OsdClock kHostClock = {host_ticks_ms, monotonic_counter, nanosecond_frequency};
OsdClock g_clock = kHostClock;

// An expiry has passed when (now - until), as a signed 32-bit difference, is
// not negative; that holds across the tick counter's wrap.
bool expired(uint32_t until) { return int32_t(g_clock.ticks_ms() - until) >= 0; }

// Copies at most 63 characters (the field size less its NUL).
void copy_text(char (&dst)[kOsdTextMax], const char* src) { std::snprintf(dst, sizeof dst, "%s", src); }

bool drop_expired_toast() {
  // Clearing the toast marks the status picture dirty so that the next fetch rebuilds it without
  // the toast.
  if (!g_osd.toast_active || !expired(g_osd.toast_until)) return false;
  g_osd.toast_text[0] = '\0';
  g_osd.toast_active = false;
  g_osd.status_dirty = true;
  return true;
}

void build_status_image() {
  const bool status = g_osd.status_text[0] != '\0';
  const int toast_len = g_osd.toast_active ? int(std::strlen(g_osd.toast_text)) : 0;
  const int len = std::max(int(std::strlen(g_osd.status_text)), toast_len);
  // Each character is 16 pixels wide at scale 2, plus 4 pixels of margin on each side. Example:
  // "60 FPS" gives 16 * 6 + 8 = 104.
  const int w = std::clamp(16 * std::min(kOsdTextMax, len) + 8, 1, kOsdStatusMaxWidth);
  // Text at y 2 sits on pixel rows 4-19, giving a height of 24. A toast at y 11 sits on rows
  // 22-37, giving 42.
  const int h = (status && g_osd.toast_active) ? 42 : 24;
  g_osd.status_width = w;
  g_osd.status_height = h;
  std::fill(g_osd.status_pixels, g_osd.status_pixels + w * h, kStatusBackground);
  if (status) osd_text(g_osd.status_pixels, w, h, 2, 2, g_osd.status_text, kTextColour);
  if (g_osd.toast_active) osd_text(g_osd.status_pixels, w, h, 2, status ? 11 : 2, g_osd.toast_text, kTextColour);
  g_osd.status_dirty = false;
}

void build_volume_image() {
  uint32_t* px = g_osd.volume_pixels;
  const int W = kOsdVolumeWidth, H = kOsdVolumeHeight;
  std::fill(px, px + W * H, kVolumeBackground);
  draw_fill_rect(px, W, H, kTrackLeft, kTrackTop, kTrackWidth, kTrackBottom - kTrackTop + 1, kVolumeTrack);
  const int v = g_osd.volume_value;
  // The value is rounded to the nearest 1/64 and doubled into rows, so 100 lights all 128 rows and
  // 0 lights none.
  const int rows = 2 * ((64 * v + 50) / 100);
  draw_fill_rect(px, W, H, kTrackLeft, kTrackBottom + 1 - rows, kTrackWidth, rows, kVolumeLevel);
  // Ticks at the 75 %, 50 % and 25 % levels, two pixels each side of the track.
  for (int row : {36, 68, 100}) {
    draw_fill_rect(px, W, H, kTrackLeft - 2, row, 2, 2, kVolumeTick);
    draw_fill_rect(px, W, H, kTrackLeft + kTrackWidth, row, 2, 2, kVolumeTick);
  }
  // The value below the track, pixel rows 138-153, centred across the bar.
  // "100%" is 64 pixels wide; its outer glyph columns, which the font keeps
  // free of ink, fall just outside the 60-pixel image.
  char label[8];
  const int n = std::snprintf(label, sizeof label, "%d%%", v);
  // Example: "50%" has n = 3, so x = 3, which lands on pixel column 6. Its 48 pixels then end at
  // column 53, leaving about 6 pixels clear on each side. Row 69 lands on pixel row 138.
  osd_text(px, W, H, (30 - 8 * n) / 2, 69, label, kTextColour);
  g_osd.volume_dirty = false;
}

}  // namespace

// Coordinates are in half-pixels: each glyph is drawn at scale 2, so x and y double. At most
// kOsdTextMax characters are drawn.
void osd_text(uint32_t* pixels, int width, int height, int x, int y, const char* text, uint32_t colour) {
  if (!text) return;
  for (int i = 0; i < kOsdTextMax && text[i]; i++) {
    const int64_t left = 2 * (int64_t(x) + 8 * i);
    // Later glyphs only lie further right, so the first one past the edge ends the loop.
    if (left >= width) break;
    if (left + 16 <= 0) continue;
    draw_glyph_bits(pixels, width, height, int(left), 2 * y, draw_font_glyph(static_cast<unsigned char>(text[i])),
                    colour, 2);
  }
}

void osd_fps_sample(void) {
  const uint64_t c = g_clock.counter();
  const uint64_t f = g_clock.frequency();
  // The first sample after a reset only records the counter, and an unchanged counter is skipped,
  // which avoids dividing by zero. Example: a 1e9 frequency and a delta of 16,666,667 give 60.0.
  if (g_osd.fps_last_counter != 0 && f != 0 && c != g_osd.fps_last_counter) {
    const float sample = float(double(f) / double(c - g_osd.fps_last_counter));
    // The mean moves by the new sample minus the one it replaces, divided by the ring size, so it
    // always holds the ring's sum over that size.
    g_osd.fps_average += (sample - g_osd.fps_samples[g_osd.fps_index]) / kOsdFpsSamples;
    g_osd.fps_samples[g_osd.fps_index] = sample;
    g_osd.fps_index = (g_osd.fps_index + 1) % kOsdFpsSamples;
    if (g_osd.fps_index == 0) g_osd.fps_filled = true;
    if (g_osd.fps_visible) osd_status_text();
  }
  g_osd.fps_last_counter = c;
}

void osd_set_fps_visible(bool on) {
  // Showing the rate again starts from an empty history, so old samples are not mixed into the new
  // mean.
  if (on && !g_osd.fps_visible) {
    std::fill_n(g_osd.fps_samples, kOsdFpsSamples, 0.0f);
    g_osd.fps_index = 0;
    g_osd.fps_filled = false;
    g_osd.fps_average = 0.0f;
    g_osd.fps_last_counter = 0;
  }
  g_osd.fps_visible = on;
  osd_status_text();
}

void osd_toggle_fps(void) { osd_set_fps_visible(!g_osd.fps_visible); }

void osd_set_status_aside(bool aside) {
  g_osd.status_aside = aside;
  osd_status_text();
}

void osd_set_turbo(bool on) {
  if (on == g_osd.turbo_shown) return;
  g_osd.turbo_shown = on;
  osd_status_text();
}

void osd_status_text(void) {
  float fps = 0.0f;
  if (g_osd.fps_filled) fps = g_osd.fps_average;
  else if (g_osd.fps_index > 0) fps = g_osd.fps_average * kOsdFpsSamples / g_osd.fps_index;
  const int rate = int(fps + 0.5f);
  char text[kOsdTextMax];
  // Setting the status aside blanks the line whatever the FPS and turbo flags say.
  if (g_osd.status_aside) text[0] = '\0';
  else if (g_osd.fps_visible && g_osd.turbo_shown) std::snprintf(text, sizeof text, "%d FPS  TURBO", rate);
  else if (g_osd.fps_visible) std::snprintf(text, sizeof text, "%d FPS", rate);
  else if (g_osd.turbo_shown) std::snprintf(text, sizeof text, "TURBO");
  else text[0] = '\0';
  // Only a changed text marks the picture dirty, so repeated calls with the same rate cost no
  // rebuild.
  if (std::strcmp(text, g_osd.status_text) != 0) {
    copy_text(g_osd.status_text, text);
    g_osd.status_dirty = true;
  }
}

int osd_status_image(const uint32_t** pixels, int* width, int* height) {
  drop_expired_toast();
  if (g_osd.status_text[0] == '\0' && !g_osd.toast_active) {
    *pixels = nullptr;
    *width = *height = 0;
    return 0;
  }
  if (g_osd.status_dirty) {
    drop_expired_toast();  // the clock may have moved on since the first look
    build_status_image();
  }
  *pixels = g_osd.status_pixels;
  *width = g_osd.status_width;
  *height = g_osd.status_height;
  return 1;
}

void osd_toast(const char* text, int duration_ms) {
  if (!text || !*text) return;
  copy_text(g_osd.toast_text, text);
  g_osd.toast_active = true;
  // A duration below 1 falls back to kOsdToastDefaultMs. The tick sum may wrap, which expired
  // handles.
  g_osd.toast_until = g_clock.ticks_ms() + uint32_t(duration_ms < 1 ? kOsdToastDefaultMs : duration_ms);
  g_osd.status_dirty = true;
}

namespace {
void slot_toast(const char* format, int slot) {
  char text[kOsdTextMax];
  std::snprintf(text, sizeof text, format, slot);
  osd_toast(text, kOsdToastDefaultMs);
}
}  // namespace

void osd_toast_slot_empty(int slot) { slot_toast("Slot %d empty", slot); }
void osd_toast_slot_loaded(int slot) { slot_toast("Slot %d loaded", slot); }
void osd_toast_slot_saved(int slot) { slot_toast("Slot %d saved", slot); }

// The toast is removed only once its time has passed.
void osd_clear_toast(void) { drop_expired_toast(); }

void osd_set_volume(int value) {
  value = std::clamp(value, 0, 100);
  // Only a new value forces a rebuild, but each call restarts the display timer.
  if (value != g_osd.volume_value) g_osd.volume_dirty = true;
  g_osd.volume_value = value;
  g_osd.volume_shown = true;
  g_osd.volume_until = g_clock.ticks_ms() + kOsdVolumeShowMs;
}

int osd_volume_image(const uint32_t** pixels, int* width, int* height) {
  if (g_osd.volume_shown && !expired(g_osd.volume_until)) {
    if (g_osd.volume_dirty) build_volume_image();
    *pixels = g_osd.volume_pixels;
    *width = kOsdVolumeWidth;
    *height = kOsdVolumeHeight;
    return 1;
  }
  // Clearing the shown flag keeps the bar hidden until the next osd_set_volume, even after the
  // tick counter wraps back past the old expiry.
  g_osd.volume_shown = false;
  *pixels = nullptr;
  *width = *height = 0;
  return 0;
}

// A null clock restores the host clock.
void osd_set_clock(const OsdClock* clock) { g_clock = clock ? *clock : kHostClock; }

void osd_reset(void) {
  // Only g_osd is reset; the clock set by osd_set_clock is left as it is.
  static const OsdState kAtStart{};
  g_osd = kAtStart;
}
