// Small services the rest of the program calls: the fatal-error path, the
// environment switches, clocks, directory creation and PPM output.
#pragma once
#include <cstdint>

// Records the message, tells the player (message box unless suppressed),
// prints "Error: %s\n" and exits with status 1. Never returns.
[[noreturn]] void host_fatal_error(const char* message);

// "CORVELQUIN_<name>" when set and non-empty, else "<title prefix>_<name>"
// when the title has an environment prefix; null otherwise.
const char* host_getenv(const char* name);
// The title's own environment prefix ("" for none).
void host_set_env_prefix(const char* prefix);

double host_now_seconds(void);           // monotonic seconds
double host_process_cpu_seconds(void);   // user + system time, -1 when unknown
uint32_t host_ticks_ms(void);            // monotonic milliseconds (wraps)
void host_mkdir(const char* path);       // one level; an existing folder is fine
void host_write_ppm(const char* path, const uint32_t* pixels, int pitch_bytes, int w, int h, uint32_t frame,
                    bool verbose);
