// Rewind: a ring of recent save-state images in memory, one every few
// frames, each with a 128 x 112 thumbnail; a filmstrip to pick one and jump
// back to it. The ring holds plain state images (savestate_build_image /
// savestate_load_memory), not run-ahead snapshots.
//
// Each slot keeps its buffer and reuses it; a buffer is sized for the image
// plus 12.5 % and 4 KiB of headroom and grows when the game's state grows
// past it. The image's size is asked from the builder itself, so a state of
// any size is captured.
//
// Settings: [Rewind] Enabled, Depth and Interval through rewind_configure;
// CORVELQUIN_REWIND ("0..." turns it off), CORVELQUIN_REWIND_DEPTH (4-240
// snapshots) and CORVELQUIN_REWIND_INTERVAL (1-60 frames) override them.
//
// Main thread only; the image builds and loads take the emulation lock.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int REWIND_DEFAULT_DEPTH = 60;     // snapshots
constexpr int REWIND_DEFAULT_INTERVAL = 6;   // frames between snapshots
constexpr int REWIND_MIN_DEPTH = 4, REWIND_MAX_DEPTH = 240;
constexpr int REWIND_MIN_INTERVAL = 1, REWIND_MAX_INTERVAL = 60;
constexpr int REWIND_THUMB_WIDTH = 128, REWIND_THUMB_HEIGHT = 112;
constexpr int REWIND_IMAGE_WIDTH = 512, REWIND_IMAGE_HEIGHT = 176;  // the filmstrip picture

// Stores the configuration; depth and interval only when above 0.
void rewind_configure(bool enabled, int depth, int interval);
// Allocates the ring once (until rewind_free), reading the environment.
void rewind_init(void);
// Frees the ring and every image; the working switch is armed again.
void rewind_free(void);

// The latest guest picture (w x h pixels, rows of w), kept as the thumbnail
// of the next capture. Ignored while the filmstrip is open.
void rewind_thumbnail(const uint32_t* pixels, int w, int h);
// Counts one frame; every interval frames keeps a state image.
void rewind_capture(void);

// 1 when the filmstrip opened (it needs at least 2 snapshots).
int rewind_open(void);
void rewind_close(void);
bool rewind_is_open(void);
// Negative: one snapshot older; otherwise one newer; clamped to the ring.
void rewind_step(int direction);
// Loads the selected snapshot and closes. A snapshot the loader refuses
// leaves the game and the ring as they were.
void rewind_commit(void);

// The 512 x 176 filmstrip (0xAARRGGBB): 1 with the picture, or 0 and zeros
// when closed.
int rewind_draw(const uint32_t** pixels, int* width, int* height);
// A rectangle border `thickness` pixels wide into the filmstrip picture.
void rewind_frame_border(int x, int y, int w, int h, uint32_t colour, int thickness);

// ---- Inspection (tests, benchmarks, the log) -------------------------------

struct RewindInfo {
  bool enabled;         // the working switch
  bool allocated;       // the ring exists
  int depth, interval;  // in effect
  int count;            // snapshots held
  int selection;        // snapshots back from the newest while open
  uint64_t image_size;  // bytes of the largest image measured; 0 until the first capture
  uint64_t bytes;       // heap the ring holds: slot records, thumbnails and image buffers
};
RewindInfo rewind_info(void);

// Parses an environment value as a decimal integer clamped to lo..hi. False
// (value untouched) for an empty text or one that is not wholly a number.
bool rewind_parse_int(const char* text, int lo, int hi, int* value);
