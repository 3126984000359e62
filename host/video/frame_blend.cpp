#include "host/video/frame_blend.h"

#include <cstdlib>
#include <cstring>

namespace {

bool args_ok(const FrameBlendHistory* h, const uint32_t* frame, int width, int height, int pitch) {
  return h && frame && width > 0 && height > 0 && int64_t(pitch) >= int64_t(width) * 4;
}

// Makes the history fit a width x height frame. A new size forgets the stored
// frame; the buffer only grows. False (nothing changed) when out of memory.
bool fit_history(FrameBlendHistory* h, int width, int height) {
  if (h->blend_pixels && h->blend_width == width && h->blend_height == height) return true;
  const uint64_t need = uint64_t(width) * uint64_t(height);
  if (!h->blend_pixels || h->blend_capacity < need) {
    auto* grown = static_cast<uint32_t*>(std::malloc(need * sizeof(uint32_t)));
    if (!grown) return false;
    std::free(h->blend_pixels);
    h->blend_pixels = grown;
    h->blend_capacity = need;
  }
  h->blend_width = width;
  h->blend_height = height;
  h->blend_valid = false;
  return true;
}

uint32_t* frame_row(uint32_t* frame, int pitch, int y) {
  return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(frame) + int64_t(y) * pitch);
}

// Four pixels at a time in one 128-bit vector (SSE2 on x86-64, NEON on
// ARM); the same per-byte formula applies lane by lane. The vector loops run
// only when the picture and the stored frame lie apart, so the order in which
// pixels are read and written cannot matter.
typedef uint32_t Pixels4 __attribute__((vector_size(16)));

inline Pixels4 avg4(Pixels4 p, Pixels4 q) { return (p & q) + (((p ^ q) >> 1) & 0x7F7F7F7Fu); }
inline Pixels4 load4(const uint32_t* p) {
  Pixels4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void store4(uint32_t* p, Pixels4 v) { std::memcpy(p, &v, sizeof v); }

// Blends the row with the stored row and stores the unblended row.
void blend_store_scalar(uint32_t* row, uint32_t* stored, int n) {
  for (int x = 0; x < n; x++) {
    const uint32_t cur = row[x];
    const uint32_t old = stored[x];
    stored[x] = cur;
    row[x] = frameblend_avg(old, cur);
  }
}
void blend_store_vector(uint32_t* row, uint32_t* stored, int n) {
  int x = 0;
  for (; x + 4 <= n; x += 4) {
    const Pixels4 cur = load4(row + x);
    store4(row + x, avg4(load4(stored + x), cur));
    store4(stored + x, cur);
  }
  blend_store_scalar(row + x, stored + x, n - x);
}

// Blends the row with the stored row, which stays as it is.
void blend_keep_scalar(uint32_t* row, const uint32_t* stored, int n) {
  for (int x = 0; x < n; x++) row[x] = frameblend_avg(stored[x], row[x]);
}
void blend_keep_vector(uint32_t* row, const uint32_t* stored, int n) {
  int x = 0;
  for (; x + 4 <= n; x += 4) store4(row + x, avg4(load4(stored + x), load4(row + x)));
  blend_keep_scalar(row + x, stored + x, n - x);
}

bool overlaps(const FrameBlendHistory* h, const uint32_t* frame, int height, int pitch) {
  const auto a0 = reinterpret_cast<uintptr_t>(frame);
  const auto a1 = a0 + uintptr_t(int64_t(height) * pitch);
  const auto b0 = reinterpret_cast<uintptr_t>(h->blend_pixels);
  const auto b1 = b0 + uintptr_t(h->blend_capacity * sizeof(uint32_t));
  return a0 < b1 && b0 < a1;
}

}  // namespace

FrameBlendHistory* frameblend_create(void) {
  return static_cast<FrameBlendHistory*>(std::calloc(1, sizeof(FrameBlendHistory)));
}

void frameblend_destroy(FrameBlendHistory* h) {
  if (!h) return;
  std::free(h->blend_pixels);
  std::free(h);
}

void frameblend_invalidate(FrameBlendHistory* h) {
  if (h) h->blend_valid = false;
}

int frameblend_apply(FrameBlendHistory* h, uint32_t* frame, int width, int height, int pitch) {
  if (!args_ok(h, frame, width, height, pitch)) return 0;
  if (!fit_history(h, width, height)) return 0;
  const bool was_valid = h->blend_valid;
  const bool apart = !overlaps(h, frame, height, pitch);
  for (int y = 0; y < height; y++) {
    uint32_t* row = frame_row(frame, pitch, y);
    uint32_t* stored = h->blend_pixels + int64_t(y) * width;
    if (!was_valid) std::memmove(stored, row, size_t(width) * sizeof(uint32_t));
    else if (apart) blend_store_vector(row, stored, width);
    else blend_store_scalar(row, stored, width);
  }
  h->blend_valid = true;
  return was_valid ? 1 : 0;
}

int frameblend_apply_keep(FrameBlendHistory* h, uint32_t* frame, int width, int height, int pitch) {
  if (!args_ok(h, frame, width, height, pitch)) return 0;
  if (!h->blend_pixels || h->blend_width != width || h->blend_height != height) {
    fit_history(h, width, height);
    return 0;
  }
  if (!h->blend_valid) return 0;
  const bool apart = !overlaps(h, frame, height, pitch);
  for (int y = 0; y < height; y++) {
    uint32_t* row = frame_row(frame, pitch, y);
    const uint32_t* stored = h->blend_pixels + int64_t(y) * width;
    if (apart) blend_keep_vector(row, stored, width);
    else blend_keep_scalar(row, stored, width);
  }
  return 1;
}
