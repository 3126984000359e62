// Placeholder: run-ahead arrives with the snapshot module. Until then it
// keeps the number of frames it is asked for and is never active.
#include "host/saves/runahead.h"

#include <cstdio>

namespace {
int g_frames;
}  // namespace

bool runahead_active(void) { return false; }

void runahead_set_frames(int frames) {
  frames = frames < 0 ? 0 : frames > kRunAheadMaxFrames ? kRunAheadMaxFrames : frames;
  if (frames == g_frames) return;
  g_frames = frames;
  std::fprintf(stderr, "[runahead] %d frame(s)%s\n", frames, frames == 0 ? " (off)" : "");
}

int runahead_frames(void) { return g_frames; }
