// Frame blending: with [Graphics] FrameBlend on, each presented picture is the
// average of the current guest frame and the one before it, which smooths the
// flicker of objects a game draws on alternate frames. The history keeps the
// previous frame; the presenter (host/output.h) chooses between the two apply
// operations and forgets the history at every discontinuity (state load,
// reset, end of an overlay).
#pragma once
#include <cstdint>

struct FrameBlendHistory {
  uint32_t* blend_pixels;   // the stored frame, rows packed (owned)
  uint64_t blend_capacity;  // pixels blend_pixels can hold
  int blend_width, blend_height;
  bool blend_valid;  // the stored frame may be blended with
};

// The exact per-byte mean rounded down; no byte carries into its neighbour,
// so alpha and colour stay apart.
inline uint32_t frameblend_avg(uint32_t p, uint32_t q) { return (p & q) + (((p ^ q) >> 1) & 0x7F7F7F7Fu); }

FrameBlendHistory* frameblend_create(void);  // zeroed; null when out of memory
void frameblend_destroy(FrameBlendHistory* h);     // null is fine
void frameblend_invalidate(FrameBlendHistory* h);  // null is fine

// The first present of a guest frame: blends the frame in place with the
// stored one (when valid) and stores the unblended frame. Rows are `pitch`
// bytes apart (a multiple of 4). 1 when the frame was blended; 0 when it was
// only stored, or refused (null pointers, a size below 1, a pitch below
// 4 x width, no memory for a larger history).
int frameblend_apply(FrameBlendHistory* h, uint32_t* frame, int width, int height, int pitch);
// The same guest frame presented again: blends with the stored frame and
// leaves the history as it is.
int frameblend_apply_keep(FrameBlendHistory* h, uint32_t* frame, int width, int height, int pitch);
