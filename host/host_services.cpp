/*
 * Implements the host services: the fatal exit, environment lookup under two prefixes, monotonic
 * and CPU clocks, folder creation and PPM screenshots. Environment lookup tries the fixed
 * CORVELQUIN_ prefix first, then the title prefix that host_set_env_prefix stored.
 */
#include "host/host_services.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/host_log.h"
#include "platform/clock.h"

namespace {
char g_env_prefix[64] = "";
}

[[noreturn]] void host_fatal_error(const char* message) {
  host_fatal_log(message);
  std::fprintf(stderr, "Error: %s\n", message ? message : "(null)");
  std::fflush(stderr);
  std::exit(1);
}

void host_set_env_prefix(const char* prefix) {
  // At most 63 characters are kept. A null prefix clears it, which turns the second lookup off.
  std::snprintf(g_env_prefix, sizeof g_env_prefix, "%s", prefix ? prefix : "");
}

const char* host_getenv(const char* name) {
  char key[96];
  std::snprintf(key, sizeof key, "CORVELQUIN_%s", name);
  const char* v = std::getenv(key);
  // An empty value counts as unset, so a variable set to "" falls through to the title prefix.
  if (v && *v) return v;
  if (g_env_prefix[0]) {
    std::snprintf(key, sizeof key, "%s_%s", g_env_prefix, name);
    v = std::getenv(key);
    if (v && *v) return v;
  }
  return nullptr;
}

double host_now_seconds(void) { return double(platform_monotonic_ns()) / 1e9; }

uint32_t host_ticks_ms(void) { return uint32_t(platform_monotonic_ns() / 1000000u); }

double host_process_cpu_seconds(void) {
  struct timespec ts;
  if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts) != 0) return -1.0;
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// The result is ignored, so an existing folder and a failure are both silent.
void host_mkdir(const char* path) { (void)mkdir(path, 0755); }

void host_write_ppm(const char* path, const uint32_t* pixels, int pitch_bytes, int w, int h, uint32_t frame,
                    bool verbose) {
  FILE* f = std::fopen(path, "wb");
  if (!f) {
    host_log("screenshot: cannot open %s", path);
    return;
  }
  std::fprintf(f, "P6\n%d %d\n255\n", w, h);
  for (int y = 0; y < h; ++y) {
    // Rows are pitch_bytes apart, which may be more than w * 4.
    const uint32_t* row = reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(pixels) +
                                                            size_t(y) * size_t(pitch_bytes));
    for (int x = 0; x < w; ++x) {
      // Each pixel is read as an XRGB word: bits 16-23 are red, 8-15 green and 0-7 blue. The top
      // byte is dropped.
      uint8_t rgb[3] = {uint8_t(row[x] >> 16), uint8_t(row[x] >> 8), uint8_t(row[x])};
      std::fwrite(rgb, 1, 3, f);
    }
  }
  std::fclose(f);
  if (verbose) host_log("screenshot: wrote %s (%dx%d) at frame %u", path, w, h, frame);
}
