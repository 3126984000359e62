// Run-ahead: one real frame, a snapshot, hidden frames with the same input,
// the last of them shown, then back to the snapshot.
//
// Every frame that runs also does its own render work, drawn or not: the
// render moves state the guest can see (the interlace field, the sprite
// time-over and range-over flags, HDMA's registers), so a machine that ran
// ahead and came back must have rendered exactly the frames a plain run
// renders, each once. The real frame is rendered undrawn, since the frame
// shown is the last one ahead; so that a snapshot that cannot be taken never
// leaves a frame rendered but not drawn, a first snapshot taken before the
// render proves it can be done (and is the way back should the second one,
// after the render, still fail).
#include "host/saves/runahead.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "base/host_log.h"
#include "core/snes.h"
#include "host/saves/snapshot.h"
#include "runtime/frame_driver.h"
#include "runtime/game_side.h"
#include "runtime/io_dispatch.h"

namespace {

constexpr int kNoRewindFrameLimit = 120;  // frames without a snapshot size before run-ahead gives up

int g_frames;              // 0 = off
bool g_warned;             // a once-only notice was printed; never cleared
int g_no_rewind_count;     // consecutive real frames whose snapshot_size was 0
struct Buffer {
  uint8_t* data;  // grows, never shrinks
  uint64_t size;
};
Buffer g_before, g_after;  // snapshots before and after the real frame's render
RunAheadCapture g_capture;
void* g_capture_data;
uint64_t g_snapshot_failures;

bool is_power_of_two(uint64_t n) { return n && !(n & (n - 1)); }

void warn_once(const char* text) {
  if (!g_warned) host_say(stderr, "%s", text);
  g_warned = true;
}

void show(void) { g_capture(g_capture_data, RUNAHEAD_CAPTURE_SHOW); }

// The render work of a frame that is not shown.
void render_unshown(void) {
  const uint8_t hidden = g_snes->hidden_frame;
  g_snes->hidden_frame = 1;
  g_capture(g_capture_data, RUNAHEAD_CAPTURE_RENDER);
  g_snes->hidden_frame = hidden;
}

// A buffer of at least `bound` bytes; false when it cannot be had.
bool buffer_for(Buffer* b, uint64_t bound, bool* grew) {
  if (bound == 0) return false;
  if (b->data && b->size >= bound) return true;
  if (bound > SIZE_MAX) return false;
  uint8_t* grown = static_cast<uint8_t*>(std::realloc(b->data, size_t(bound)));
  if (!grown) return false;
  b->data = grown;
  b->size = bound;
  *grew = true;
  return true;
}

void note_snapshot_failure(void) {
  ++g_snapshot_failures;
  if (is_power_of_two(g_snapshot_failures))
    host_say(stderr, "[runahead] no snapshot could be taken (%llu frame(s) so far); those frames ran without "
             "look-ahead\n", static_cast<unsigned long long>(g_snapshot_failures));
}

}  // namespace

int runahead_run_frame(int32_t input) {
  if (g_frames <= 0 || !g_snes) return 0;
  if (!g_capture) {
    warn_once("[runahead] host provided no frame capture; disabling run-ahead\n");
    g_frames = 0;
    return 0;
  }

  recomp_run_frame(input);  // the real frame

  const GameInfo* g = recomp_game_info();
  if (g && g->snapshot_size && g->snapshot_size() == 0) {
    if (++g_no_rewind_count >= kNoRewindFrameLimit) {
      host_say(stderr, "[runahead] this build cannot rewind the game's execution position; disabling run-ahead\n");
      g_frames = 0;
    }
    show();
    return 1;
  }
  g_no_rewind_count = 0;

  const uint64_t bound = snapshot_size_bound();
  bool grew = false;
  if (!buffer_for(&g_before, bound, &grew) || !buffer_for(&g_after, bound, &grew)) {
    warn_once("[runahead] no snapshot buffer; running normally\n");
    show();
    return 1;
  }
  if (grew) host_say(stderr, "[runahead] snapshot buffer is %zu bytes\n", size_t(bound));
  const uint64_t before = snapshot_save(g_before.data, g_before.size);
  if (before == 0) {
    note_snapshot_failure();
    show();
    return 1;
  }
  render_unshown();  // the real frame's own render
  const uint64_t after = snapshot_save(g_after.data, g_after.size);
  if (after == 0) {
    note_snapshot_failure();
    if (snapshot_load(g_before.data, before)) {
      show();  // back before the render: shown like a frame without look-ahead
    } else {
      host_say(stderr,
               "[runahead] rollback load FAILED; disabling run-ahead (the guest has advanced 0 extra frame(s))\n");
      g_frames = 0;
    }
    return 1;
  }

  const int ahead = g_frames;
  const uint8_t hidden = g_snes->hidden_frame;
  const uint32_t ring = recomp_dsp_ring_pos_get();
  recomp_set_hidden_frame(true);  // no APU catch-up at the frame end, S-DSP muted, no mod tick
  for (int i = 1; i <= ahead; ++i) {
    const bool last = i == ahead;
    g_snes->hidden_frame = last ? hidden : 1;
    recomp_run_frame(input);
    if (!last) render_unshown();
  }
  g_snes->hidden_frame = hidden;
  show();  // the last frame ahead
  recomp_dsp_ring_pos_set(ring);

  const SnapshotLoad back = snapshot_load_result(g_after.data, after);
  if (back == SNAPSHOT_REFUSED) {
    host_say(stderr,
             "[runahead] rollback load FAILED; disabling run-ahead (the guest has advanced %d extra frame(s))\n",
             ahead);
    g_frames = 0;
  } else if (back == SNAPSHOT_GAME_BLOCK_REFUSED) {
    host_say(stderr,
             "[runahead] the game side refused its snapshot block on rollback; disabling run-ahead (the console is "
             "back at the snapshot)\n");
    g_frames = 0;
  }
  recomp_set_hidden_frame(false);
  return 1;
}

void runahead_set_capture(RunAheadCapture capture, void* data) {
  g_capture = capture;
  g_capture_data = data;
}

bool runahead_active(void) { return g_frames >= 1 && g_snes != nullptr; }

void runahead_set_frames(int frames) {
  if (frames > kRunAheadMaxFrames) {
    host_say(stderr, "[runahead] %d frames is more than run-ahead takes; using %d\n", frames, kRunAheadMaxFrames);
    frames = kRunAheadMaxFrames;
  }
  if (frames < 0) frames = 0;
  if (frames == g_frames) return;
  g_frames = frames;
  host_say(stderr, "[runahead] %d frame(s)%s\n", frames, frames == 0 ? " (off)" : "");
}

int runahead_frames(void) { return g_frames; }

bool runahead_parse_frames(const char* text, int* frames) {
  if (!text || !frames) return false;
  errno = 0;
  char* end = nullptr;
  const long n = std::strtol(text, &end, 10);
  if (end == text || *end != '\0') return false;
  // Out of range gives LONG_MIN or LONG_MAX, which clamp like any other value.
  *frames = n < 0 ? 0 : n > INT_MAX ? INT_MAX : int(n);
  return true;
}

void runahead_from_env(void) {
  const char* value = std::getenv("CORVELQUIN_RUNAHEAD");
  if (!value || !*value) return;
  int frames = 0;
  if (!runahead_parse_frames(value, &frames)) {
    host_say(stderr, "[runahead] CORVELQUIN_RUNAHEAD=%s is not a number of frames; ignored\n", value);
    return;
  }
  runahead_set_frames(frames);
}

uint64_t runahead_snapshot_failures(void) { return g_snapshot_failures; }

void runahead_free(void) {
  for (Buffer* b : {&g_before, &g_after}) {
    std::free(b->data);
    *b = Buffer{};
  }
}
