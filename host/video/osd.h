// The on-screen display: the status line (frame rate and TURBO), short toast
// messages and the volume bar, each built into a fixed image only when it
// changed. The presenter places the images over the picture (host_draw_osd,
// host/output.h). Main thread only.
#pragma once
#include <cstdint>

constexpr int kOsdTextMax = 64;            // characters osd_text draws; text fields hold 63 + NUL
constexpr int kOsdFpsSamples = 64;         // frame-rate ring
constexpr int kOsdStatusMaxWidth = 1032;   // 16 x 64 characters + 8
constexpr int kOsdStatusMaxHeight = 42;    // two lines
constexpr int kOsdVolumeWidth = 60;
constexpr int kOsdVolumeHeight = 160;
constexpr uint32_t kOsdToastDefaultMs = 2000;
constexpr uint32_t kOsdVolumeShowMs = 1500;

struct OsdState {
  bool fps_visible;
  bool turbo_shown;
  bool status_aside;  // an overlay is open: the status line steps aside (toasts stay)
  float fps_samples[kOsdFpsSamples];  // frames per second, ring
  int fps_index;                      // next ring position, 0-63
  bool fps_filled;                    // the ring has wrapped at least once
  float fps_average;                  // running sum of the ring / 64
  uint64_t fps_last_counter;          // performance counter of the previous sample; 0 for none
  char status_text[kOsdTextMax];      // "" when none
  char toast_text[kOsdTextMax];
  bool toast_active;
  uint32_t toast_until;  // tick (ms) the toast ends at
  bool status_dirty = true;  // the status image must be rebuilt
  uint32_t status_pixels[kOsdStatusMaxWidth * kOsdStatusMaxHeight];
  int status_width, status_height;
  int volume_value = -1;  // value the bar shows; -1 before the first
  bool volume_shown;
  uint32_t volume_until;  // tick (ms) the bar hides at
  bool volume_dirty;
  uint32_t volume_pixels[kOsdVolumeWidth * kOsdVolumeHeight];
};

extern OsdState g_osd;

// Up to 64 characters at twice the font size: glyph pixel (c, r) of the
// character at index i fills the 2 x 2 block at (2 (x + 8 i + c), 2 (y + r)).
// All of 32-126 draw as themselves, anything else as "?".
void osd_text(uint32_t* pixels, int width, int height, int x, int y, const char* text, uint32_t colour);

void osd_fps_sample(void);  // after every guest frame
void osd_set_fps_visible(bool on);  // showing restarts the samples
void osd_toggle_fps(void);          // the DisplayPerf hotkey
void osd_set_turbo(bool on);        // every frame, with the turbo state
// While an overlay (browser, filmstrip) covers the picture the status line
// (frame rate, TURBO) steps aside; toasts still show.
void osd_set_status_aside(bool aside);
void osd_status_text(void);         // rebuilds the status line text

// 1 with the status image, or 0 and zeros when there is nothing to show.
int osd_status_image(const uint32_t** pixels, int* width, int* height);

// A toast replaces any earlier one; a duration below 1 means 2,000 ms.
void osd_toast(const char* text, int duration_ms);
void osd_toast_slot_empty(int slot);  // slot number as the player sees it
void osd_toast_slot_loaded(int slot);
void osd_toast_slot_saved(int slot);
// Drops a toast whose time has passed (after each present).
void osd_clear_toast(void);

void osd_set_volume(int value);  // 0-100; shows the bar for 1,500 ms
// 1 with the 60 x 160 bar while it is shown, else 0 and zeros.
int osd_volume_image(const uint32_t** pixels, int* width, int* height);

// The clocks the display reads: SDL-style millisecond ticks for expiries and
// a performance counter with its frequency for the frame rate. Tests put in
// their own; null puts back the host clocks.
struct OsdClock {
  uint32_t (*ticks_ms)(void);
  uint64_t (*counter)(void);
  uint64_t (*frequency)(void);
};
void osd_set_clock(const OsdClock* clock);

// Back to the state at process start (tests).
void osd_reset(void);
