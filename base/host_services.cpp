#include "base/host_services.h"

#include <SDL.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

#include "base/host_log.h"
#include "base/text_util.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/threads_info.h"

namespace {
char g_env_prefix[64] = "";
char g_window_title[128] = "";

// Thread id of the caller that is ending the process through host_fatal_error.
std::atomic<int> g_dying_tid{0};

bool dummy_video(void) {
  const char* hint = std::getenv("SDL_VIDEODRIVER");
  if (hint && strcasecmp(hint, "dummy") == 0) return true;
  const char* running = SDL_GetCurrentVideoDriver();
  return running && std::strcmp(running, "dummy") == 0;
}

// A modal box would block tests, CI runs and headless starts forever.
bool message_boxes_suppressed() { return host_getenv("NO_MESSAGEBOX") || platform_env_set("CI") || dummy_video(); }

// Message boxes do not wrap their text (SDL's X11 box draws each line whole
// and cuts it at the screen's edges): a text is broken into lines first.
constexpr size_t kBoxColumns = 72;
struct BoxText {
  char* text;
  explicit BoxText(const char* t) : text(strdup(t ? t : "")) {
    if (text) str_wrap_words(text, kBoxColumns);
  }
  ~BoxText() { std::free(text); }
  const char* get() const { return text ? text : ""; }
};
}  // namespace

[[noreturn]] void host_fatal_error(const char* message) {
  const int self = platform_current_tid();
  int expected = 0;
  if (!g_dying_tid.compare_exchange_strong(expected, self)) {
    // A fatal error raised again while exiting (from an exit hook) ends at once;
    // a second thread leaves the exit to the first.
    if (expected == self) _exit(1);
    for (;;) pause();
  }
  const char* text = message ? message : "(null)";
  host_fatal_log(text);
  if (!message_boxes_suppressed()) {
    const BoxText lines(text);
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, g_window_title[0] ? g_window_title : "Error", lines.get(), nullptr);
  }
  host_say(stderr, "Error: %s\n", text);
  std::exit(1);
}

bool host_prompts_suppressed(void) { return host_getenv("NO_MESSAGEBOX") || dummy_video(); }

void host_warning_box(const char* caption, const char* text) {
  if (message_boxes_suppressed()) return;
  const BoxText lines(text);
  SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, caption ? caption : "", lines.get(), nullptr);
}

int host_question_box(const char* caption, const char* text) {
  if (message_boxes_suppressed()) return 0;
  const SDL_MessageBoxButtonData buttons[] = {
      {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "No"},
      {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "Yes"},
  };
  SDL_MessageBoxData box{};
  box.flags = SDL_MESSAGEBOX_INFORMATION;
  box.title = caption ? caption : "";
  const BoxText lines(text);
  box.message = lines.get();
  box.numbuttons = 2;
  box.buttons = buttons;
  int chosen = 0;
  if (SDL_ShowMessageBox(&box, &chosen) != 0) return 0;
  return chosen == 1;
}

void host_set_window_title(const char* title) {
  std::snprintf(g_window_title, sizeof g_window_title, "%s", title ? title : "");
}

void host_set_env_prefix(const char* prefix) {
  std::snprintf(g_env_prefix, sizeof g_env_prefix, "%s", prefix ? prefix : "");
}

const char* host_getenv(const char* name) {
  // A name too long for the 96-byte key would read some other, truncated variable.
  char key[96];
  int n = std::snprintf(key, sizeof key, "CORVELQUIN_%s", name);
  if (n < 0 || size_t(n) >= sizeof key) return nullptr;
  const char* v = std::getenv(key);
  if (v && *v) return v;
  if (g_env_prefix[0]) {
    n = std::snprintf(key, sizeof key, "%s_%s", g_env_prefix, name);
    if (n < 0 || size_t(n) >= sizeof key) return nullptr;
    v = std::getenv(key);
    if (v && *v) return v;
  }
  return nullptr;
}

double host_now_seconds(void) { return double(platform_monotonic_ns()) / 1e9; }

uint32_t host_ticks_ms(void) { return uint32_t(platform_monotonic_ms()); }

double host_process_cpu_seconds(void) {
  struct timespec ts;
  if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts) != 0) return -1.0;
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

void host_mkdir(const char* path) { (void)mkdir(path, 0755); }

bool host_write_ppm(const char* path, const uint32_t* pixels, int pitch_bytes, int w, int h, uint32_t frame,
                    bool verbose) {
  FILE* f = std::fopen(path, "wbe");
  if (!f) {
    host_log("screenshot: cannot open %s", path);
    return false;
  }
  bool ok = std::fprintf(f, "P6\n%d %d\n255\n", w, h) > 0;
  std::vector<uint8_t> rgb(size_t(w > 0 ? w : 0) * 3);
  for (int y = 0; ok && y < h; ++y) {
    const uint32_t* row = reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(pixels) +
                                                            ptrdiff_t(y) * ptrdiff_t(pitch_bytes));
    for (int x = 0; x < w; ++x) {
      rgb[size_t(x) * 3] = uint8_t(row[x] >> 16);
      rgb[size_t(x) * 3 + 1] = uint8_t(row[x] >> 8);
      rgb[size_t(x) * 3 + 2] = uint8_t(row[x]);
    }
    ok = std::fwrite(rgb.data(), 1, rgb.size(), f) == rgb.size();
  }
  if (std::fclose(f) != 0 || !ok) {
    // A short file (disk full) is removed rather than left looking written;
    // a device or pipe is not ours to remove.
    host_log("screenshot: could not write %s", path);
    struct stat st;
    if (stat(path, &st) == 0 && S_ISREG(st.st_mode)) std::remove(path);
    return false;
  }
  if (verbose) host_log("screenshot: wrote %s (%dx%d) at frame %u", path, w, h, frame);
  return true;
}

char* host_base_path(void) {
  char* sdl_path = SDL_GetBasePath();  // SDL 2: ours to SDL_free
  if (!sdl_path) return nullptr;
  char* copy = *sdl_path ? strdup(sdl_path) : nullptr;
  SDL_free(sdl_path);
  return copy;
}

bool host_video_fell_back(void) {
  const char* running = SDL_GetCurrentVideoDriver();
  return running && std::strcmp(running, "offscreen") == 0 && !platform_env_set("SDL_VIDEODRIVER");
}

void host_sdl_info(HostSdlInfo* out) {
  SDL_version compiled, linked;
  SDL_VERSION(&compiled);
  SDL_GetVersion(&linked);
  out->compiled[0] = compiled.major;
  out->compiled[1] = compiled.minor;
  out->compiled[2] = compiled.patch;
  out->linked[0] = linked.major;
  out->linked[1] = linked.minor;
  out->linked[2] = linked.patch;
  out->video_driver = SDL_GetCurrentVideoDriver();
  out->audio_driver = SDL_GetCurrentAudioDriver();
}
