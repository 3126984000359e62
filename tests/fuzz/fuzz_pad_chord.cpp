// Fuzzes the pad-chord reader behind the gesture settings ([Controller]
// RewindGesture and LauncherGesture): any text, also longer than a setting
// holds, parses or falls back to the default without reading outside it.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "host/input/input.h"

namespace {
int g_null_fd = -1;    // the reader's warnings go here
int g_stderr_fd = -1;  // libFuzzer's own reports keep standard error
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_null_fd = open("/dev/null", O_WRONLY);
  g_stderr_fd = dup(STDERR_FILENO);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  char* text = static_cast<char*>(std::malloc(size + 1));
  std::memcpy(text, data, size);
  text[size] = '\0';
  if (g_null_fd >= 0) dup2(g_null_fd, STDERR_FILENO);
  uint16_t pad = 0;
  uint32_t raw = 0;
  const int n = host_parse_button_chord(text, &pad, &raw, "fuzz", "RewindGesture");
  PadGesture g{};
  host_parse_pad_gesture(&g, text, "Select+R3", "fuzz", "RewindGesture");
  if (g_stderr_fd >= 0) dup2(g_stderr_fd, STDERR_FILENO);
  if (n < -1 || (n == 0 && (pad || raw))) std::abort();  // no name read: no button
  if (g.enabled && !g.pad_bits && !g.raw_bits) std::abort();  // an enabled gesture has a chord
  std::free(text);
  return 0;
}
