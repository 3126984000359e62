// Small services the rest of the program calls: the fatal-error path, the
// environment switches, clocks, directory creation, PPM output and whole-file
// reads. This file holds the host's only message-box and SDL-version calls.
#pragma once
#include <cstdint>

// Records the message as the fatal text, shows it in a message box titled with
// the window title (unless message boxes are suppressed: CORVELQUIN_NO_MESSAGEBOX,
// CI, or SDL's dummy video driver), prints "Error: %s\n" and exits with status 1,
// so the exit hook writes the post-mortem report. Never returns. When several
// threads fail at once, the first one ends the process and the others wait.
[[noreturn]] void host_fatal_error(const char* message);
// A modal warning box (not shown where message boxes are suppressed, as above).
void host_warning_box(const char* caption, const char* text);
// A modal question with Yes and No; 1 for Yes. Where message boxes are
// suppressed (as above) or cannot be shown, the answer is No (0).
int host_question_box(const char* caption, const char* text);
// Whether no player is there to answer a question asked inside the game
// window (CORVELQUIN_NO_MESSAGEBOX or SDL's dummy video driver): it is then
// not asked, and answered No. A window under CI is a test driving it.
bool host_prompts_suppressed(void);
// Title of the game window, used by the fatal message box.
void host_set_window_title(const char* title);

// "CORVELQUIN_<name>" when set and non-empty, else "<title prefix>_<name>"
// when the title has an environment prefix; null otherwise.
const char* host_getenv(const char* name);
// The title's own environment prefix ("" for none).
void host_set_env_prefix(const char* prefix);

double host_now_seconds(void);           // monotonic seconds
double host_process_cpu_seconds(void);   // user + system time, -1 when unknown
uint32_t host_ticks_ms(void);            // monotonic milliseconds (wraps)
void host_mkdir(const char* path);       // one level; an existing folder is fine
// "P6" image of XRGB pixels: red, green and blue bytes of each pixel, row by
// row. False (logged, the partial file removed) when the file cannot be
// opened or a write or the close fails; `verbose` logs a success too.
bool host_write_ppm(const char* path, const uint32_t* pixels, int pitch_bytes, int w, int h, uint32_t frame,
                    bool verbose);

// The whole file in a new NUL-terminated buffer (the caller frees it), its
// byte count in *size when asked; null when the file does not open or is a
// folder. Out of memory or a short read ends the program (host_fatal_error).
char* read_whole_file(const char* path, uint64_t* size);

// A new copy of the folder the executable was started from, with a trailing
// "/" (std::free it); null when SDL cannot tell. SDL 2 hands the caller a
// string of its own to free, SDL 3 a cached one: this is the one place that
// knows which.
char* host_base_path(void);

// Whether SDL, started without a display it could reach (none named, or the
// one named does not answer), took its offscreen driver by itself: windows
// nobody can see. The offscreen driver asked for by name through
// SDL_VIDEODRIVER is a choice and does not count.
bool host_video_fell_back(void);

// SDL as the crash report describes it.
struct HostSdlInfo {
  uint8_t compiled[3];     // major, minor, patch this program was built against
  uint8_t linked[3];       // the library loaded at run time
  const char* video_driver;  // null when none is running
  const char* audio_driver;
};
// Reads only SDL's version and current-driver globals, so a crash handler may call it.
void host_sdl_info(HostSdlInfo* out);
