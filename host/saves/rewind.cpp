#include "host/saves/rewind.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/host_log.h"
#include "host/saves/savestate.h"
#include "host/video/draw.h"

static_assert(REWIND_THUMB_WIDTH == SAVESTATE_THUMB_WIDTH && REWIND_THUMB_HEIGHT == SAVESTATE_THUMB_HEIGHT,
              "rewind thumbnails are scaled by the save-state thumbnail sampler");

namespace {

constexpr size_t kThumbPixels = size_t(REWIND_THUMB_WIDTH) * REWIND_THUMB_HEIGHT;

struct RewindSlot {
  uint8_t* image;      // owned; kept and reused, grown when the state grows
  uint64_t used;       // bytes of the image in it
  uint64_t capacity;   // bytes allocated
  uint32_t thumb[kThumbPixels];  // 0xAARRGGBB
  int thumb_valid;
  int valid;
};

struct RewindRing {
  RewindSlot* slots;  // depth entries
  int write_index;    // the slot the next capture fills
  int count;          // valid snapshots, the newest at write_index - 1
  uint64_t image_size;  // largest image measured; 0 until the first capture
  int frames_since;
  bool open;
  int selection;      // snapshots back from the newest; 0 is the newest
  uint32_t pending_thumb[kThumbPixels];
  bool pending_valid;
  bool initialised;
};

// Configuration (-1: not configured, which counts as on; 0: not configured).
int g_cfg_enabled = -1;
int g_cfg_depth = 0;
int g_cfg_interval = 0;
// In effect.
bool g_enabled = true;
int g_depth = REWIND_DEFAULT_DEPTH;
int g_interval = REWIND_DEFAULT_INTERVAL;

RewindRing g_ring;
uint32_t g_image[REWIND_IMAGE_WIDTH * REWIND_IMAGE_HEIGHT];

// The slot of the snapshot `age` intervals back (0 = newest).
RewindSlot* slot_of_age(int age) {
  int i = (g_ring.write_index - age - 1) % g_depth;
  if (i < 0) i += g_depth;
  return &g_ring.slots[i];
}

// Room for an image of `size` bytes: 12.5 % and 4 KiB of headroom, so a
// state that grows a little does not reallocate every slot.
uint64_t buffer_bytes_for(uint64_t size) { return size + size / 8 + 4096; }

// What the full ring holds in memory for images of `size` bytes, in MiB:
// each slot's record (its thumbnail included) and its image buffer.
double ring_mib(uint64_t size) {
  return double(g_depth) * double(sizeof(RewindSlot) + buffer_bytes_for(size)) / 1048576.0;
}

bool ensure_capacity(RewindSlot* s, uint64_t size) {
  if (s->image && s->capacity >= size) return true;
  const uint64_t want = buffer_bytes_for(size);
  uint8_t* grown = static_cast<uint8_t*>(std::realloc(s->image, size_t(want)));
  if (!grown) return false;  // the old buffer (if any) stays owned
  s->image = grown;
  s->capacity = want;
  return true;
}

// Builds a state image into the slot; the slot grows when the state grew
// past its buffer. 0 when no image could be built.
uint64_t build_into(RewindSlot* s) {
  uint64_t got = s->image ? savestate_build_image(s->image, s->capacity) : 0;
  if (got) return got;
  const uint64_t need = savestate_build_image(nullptr, 0);
  if (need == 0 || (s->image && need <= s->capacity)) return 0;  // refused, not too small
  if (need > g_ring.image_size) {
    host_say(stderr, "[snes_rewind] snapshot grew to %llu bytes; ring is %.1f MB\n", (unsigned long long)need,
             ring_mib(need));
    g_ring.image_size = need;
  }
  if (!ensure_capacity(s, need)) return 0;
  return savestate_build_image(s->image, s->capacity);
}

void put_pixel(int x, int y, uint32_t colour) {
  if (x >= 0 && y >= 0 && x < REWIND_IMAGE_WIDTH && y < REWIND_IMAGE_HEIGHT)
    g_image[y * REWIND_IMAGE_WIDTH + x] = colour;
}

void fill(int x, int y, int w, int h, uint32_t colour) {
  draw_fill_rect(g_image, REWIND_IMAGE_WIDTH, REWIND_IMAGE_HEIGHT, x, y, w, h, colour);
}

void text(int x, int y, const char* s, uint32_t colour, int scale) {
  draw_text(g_image, REWIND_IMAGE_WIDTH, REWIND_IMAGE_HEIGHT, x, y, s, colour, scale);
}

// "-S.TS": how far back the selected snapshot lies.
void age_label(char* out, size_t capacity) {
  const float seconds = float(g_interval) * float(g_ring.selection) / 60.0f;
  int whole = int(seconds);
  int tenths = int(std::lround((seconds - float(whole)) * 10.0f));
  if (tenths >= 10) {
    whole += 1;
    tenths -= 10;
  }
  std::snprintf(out, capacity, "-%d.%dS", whole, tenths);
}

void draw_cell(int j, int age) {
  constexpr int kCellW = 72, kCellH = 63, kCellY = 42;
  const int x0 = 78 * j + 12;
  const RewindSlot* s = slot_of_age(age);
  if (s->thumb_valid) {
    for (int k = 0; k < kCellH; ++k) {
      const uint32_t* row = s->thumb + size_t(REWIND_THUMB_HEIGHT * k / kCellH) * REWIND_THUMB_WIDTH;
      for (int c = 0; c < kCellW; ++c) put_pixel(x0 + c, kCellY + k, row[REWIND_THUMB_WIDTH * c / kCellW] | 0xFF000000u);
    }
  } else {
    fill(x0, kCellY, kCellW, kCellH, 0xFF202028);
  }
  if (age == g_ring.selection)
    rewind_frame_border(x0 - 1, kCellY - 1, kCellW + 2, kCellH + 2, 0xFFFFFFFF, 2);
  else
    rewind_frame_border(x0 - 1, kCellY - 1, kCellW + 2, kCellH + 2, 0xFF404048, 1);
}

void render_filmstrip(void) {
  const int count = g_ring.count, selection = g_ring.selection;
  fill(0, 0, REWIND_IMAGE_WIDTH, REWIND_IMAGE_HEIGHT, 0xE0101014);
  text(12, 10, "REWIND", 0xFFFFD24D, 2);
  char label[32];
  age_label(label, sizeof label);
  text(500 - 16 * int(std::strlen(label)), 10, label, 0xFFE2E5EB, 2);

  // Position bar: full when the newest snapshot is selected.
  fill(12, 30, 488, 4, 0xFF303030);
  if (count >= 2) {
    int filled = 488 - selection * 488 / (count - 1);
    if (filled < 2) filled = 2;
    fill(12, 30, filled, 4, 0xFFE0E0E0);
  }

  fill(0, 132, REWIND_IMAGE_WIDTH, 44, 0xFF171B25);
  draw_button_badge(g_image, REWIND_IMAGE_WIDTH, REWIND_IMAGE_HEIGHT, 12, 145, 'A', 0xFF6BE06B);
  text(36, 150, "SELECT", 0xFFE2E5EB, 1);
  draw_button_badge(g_image, REWIND_IMAGE_WIDTH, REWIND_IMAGE_HEIGHT, 120, 145, 'B', 0xFFFF6B6B);
  text(144, 150, "BACK", 0xFFE2E5EB, 1);

  // Up to six cells, oldest shown on the left, newest on the right, keeping
  // the selection in view. With fewer than six snapshots the cells count
  // from the ring's oldest, so the newest one is shown too.
  constexpr int kCells = 6;
  const int shown = count < kCells ? count : kCells;
  int first = selection - 3 > 0 ? selection - 3 : 0;
  if (count < first + kCells) first = count - kCells;
  if (first < 0) first = 0;
  for (int j = 0; j < shown; ++j) {
    const int age = first + shown - 1 - j;
    if (age < 0 || age >= count) continue;
    draw_cell(j, age);
  }
}

}  // namespace

// ---------------------------------------------------------------------------

bool rewind_parse_int(const char* text, int lo, int hi, int* value) {
  if (!text || !*text || !value) return false;
  errno = 0;
  char* end = nullptr;
  const long n = std::strtol(text, &end, 10);
  if (end == text || *end != '\0') return false;
  // Out of range gives LONG_MIN or LONG_MAX, which clamp like any other value.
  *value = n < lo ? lo : n > hi ? hi : int(n);
  return true;
}

void rewind_configure(bool enabled, int depth, int interval) {
  g_cfg_enabled = enabled ? 1 : 0;
  if (depth > 0) g_cfg_depth = depth;
  if (interval > 0) g_cfg_interval = interval;
}

void rewind_init(void) {
  if (g_ring.initialised) return;
  g_ring.initialised = true;
  const char* off = std::getenv("CORVELQUIN_REWIND");
  if (g_cfg_enabled == 0 || (off && off[0] == '0')) {
    g_enabled = false;
    return;
  }
  // The configured values are clamped like the environment's: a hand-edited
  // config.ini cannot ask for an empty or a huge ring.
  auto clamp = [](int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; };
  g_depth = g_cfg_depth >= 1 ? clamp(g_cfg_depth, REWIND_MIN_DEPTH, REWIND_MAX_DEPTH) : REWIND_DEFAULT_DEPTH;
  g_interval = g_cfg_interval >= 1 ? clamp(g_cfg_interval, REWIND_MIN_INTERVAL, REWIND_MAX_INTERVAL)
                                   : REWIND_DEFAULT_INTERVAL;
  const struct {
    const char* name;
    int lo, hi;
    int* value;
  } vars[] = {{"CORVELQUIN_REWIND_DEPTH", REWIND_MIN_DEPTH, REWIND_MAX_DEPTH, &g_depth},
              {"CORVELQUIN_REWIND_INTERVAL", REWIND_MIN_INTERVAL, REWIND_MAX_INTERVAL, &g_interval}};
  for (const auto& v : vars) {
    const char* text = std::getenv(v.name);
    if (text && *text && !rewind_parse_int(text, v.lo, v.hi, v.value))
      host_say(stderr, "[snes_rewind] %s=%s is not a number; ignored\n", v.name, text);
  }

  g_ring.slots = static_cast<RewindSlot*>(std::calloc(size_t(g_depth), sizeof(RewindSlot)));
  if (!g_ring.slots) {
    host_say(stderr, "[snes_rewind] could not allocate %d slots; disabled\n", g_depth);
    g_enabled = false;
    return;
  }
  host_say(stderr, "[snes_rewind] %d snapshots every %d frames (%.1fs of history)\n", g_depth, g_interval,
           double(g_interval) * double(g_depth) / 60.0);
}

void rewind_free(void) {
  if (g_ring.slots) {
    for (int i = 0; i < g_depth; ++i) std::free(g_ring.slots[i].image);
    std::free(g_ring.slots);
  }
  g_ring.slots = nullptr;
  g_ring.write_index = g_ring.count = g_ring.frames_since = g_ring.selection = 0;
  g_ring.image_size = 0;
  g_ring.open = false;
  g_ring.pending_valid = false;
  std::memset(g_ring.pending_thumb, 0, sizeof g_ring.pending_thumb);
  g_ring.initialised = false;
  g_enabled = true;
}

void rewind_thumbnail(const uint32_t* pixels, int w, int h) {
  if (!g_enabled || !g_ring.slots || g_ring.open) return;
  if (savestate_thumb_scale(pixels, w, h, g_ring.pending_thumb)) g_ring.pending_valid = true;
}

void rewind_capture(void) {
  if (!g_enabled || !g_ring.slots || g_ring.open) return;
  if (++g_ring.frames_since < g_interval) return;
  g_ring.frames_since = 0;

  if (g_ring.image_size == 0) {
    // The builder's own count: no scratch image, and no size limit of ours.
    const uint64_t size = savestate_build_image(nullptr, 0);
    if (size == 0) return;  // tried again at the next interval
    g_ring.image_size = size;
    host_say(stderr, "[snes_rewind] snapshot is %llu bytes; ring is %.1f MB\n", (unsigned long long)size,
             ring_mib(size));
  }

  RewindSlot* s = &g_ring.slots[g_ring.write_index];
  if (!ensure_capacity(s, g_ring.image_size)) {
    s->valid = 0;
    return;
  }
  const uint64_t used = build_into(s);
  if (used == 0) {
    s->valid = 0;  // the same slot is tried at the next interval
    return;
  }
  s->used = used;
  s->valid = 1;
  std::memcpy(s->thumb, g_ring.pending_thumb, sizeof s->thumb);
  s->thumb_valid = g_ring.pending_valid ? 1 : 0;
  g_ring.write_index = (g_ring.write_index + 1) % g_depth;
  if (g_ring.count < g_depth) ++g_ring.count;
}

int rewind_open(void) {
  if (!g_enabled || !g_ring.slots || g_ring.count < 2) return 0;
  g_ring.open = true;
  g_ring.selection = 0;
  return 1;
}

void rewind_close(void) {
  g_ring.open = false;
  g_ring.selection = 0;
}

bool rewind_is_open(void) { return g_ring.open; }

void rewind_step(int direction) {
  if (!g_ring.open) return;
  int s = g_ring.selection + (direction < 0 ? 1 : -1);
  if (s > g_ring.count - 1) s = g_ring.count - 1;
  if (s < 0) s = 0;
  g_ring.selection = s;
}

void rewind_commit(void) {
  const int selection = g_ring.selection;
  RewindSlot* s = g_ring.slots && selection >= 0 && selection < g_ring.count ? slot_of_age(selection) : nullptr;
  if (!g_ring.open) return;
  rewind_close();
  if (!s || !s->valid) return;
  if (!savestate_load_memory(s->image, s->used)) {
    host_say(stderr, "[snes_rewind] snapshot %d refused; staying put\n", selection);
    return;
  }
  // The loaded snapshot becomes the newest; the next capture overwrites the
  // slot after it.
  g_ring.count -= selection;
  g_ring.write_index = ((g_ring.write_index - selection) % g_depth + g_depth) % g_depth;
  g_ring.selection = 0;
  g_ring.frames_since = 0;
}

int rewind_draw(const uint32_t** pixels, int* width, int* height) {
  if (!g_ring.open) {
    if (pixels) *pixels = nullptr;
    if (width) *width = 0;
    if (height) *height = 0;
    return 0;
  }
  render_filmstrip();
  if (pixels) *pixels = g_image;
  if (width) *width = REWIND_IMAGE_WIDTH;
  if (height) *height = REWIND_IMAGE_HEIGHT;
  return 1;
}

void rewind_frame_border(int x, int y, int w, int h, uint32_t colour, int t) {
  if (w < 1 || h < 1 || t < 1) return;
  fill(x, y, w, t, colour);
  fill(x, y + h - t, w, t, colour);
  fill(x, y, t, h, colour);
  fill(x + w - t, y, t, h, colour);
}

RewindInfo rewind_info(void) {
  RewindInfo i{};
  i.enabled = g_enabled;
  i.allocated = g_ring.slots != nullptr;
  i.depth = g_depth;
  i.interval = g_interval;
  i.count = g_ring.count;
  i.selection = g_ring.selection;
  i.image_size = g_ring.image_size;
  if (g_ring.slots) {
    i.bytes = uint64_t(g_depth) * sizeof(RewindSlot);
    for (int k = 0; k < g_depth; ++k) i.bytes += g_ring.slots[k].capacity;
  }
  return i;
}
