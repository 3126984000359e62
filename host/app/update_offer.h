// The background release check's answer, offered from the main loop once it
// has come: a panel inside the game window, over the frozen game, names the
// newer release and asks (Y, Enter or the pad's A: Yes; N, Escape or B:
// No); the window goes on answering meanwhile. On Yes a view over the frozen game shows the
// download (how much came, and for how long nothing has) and Escape cancels
// it. A refused package or a failed download shows its reason the same way,
// inside the window, and the game goes on. Once the install script waits,
// the loop stops: the game closes as on any quit (its saves written) and the
// script installs.
//
// Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/app/updater.h"

struct LoopState;

// Called every pass of the main loop; cheap while the answer is awaited.
// Returns player 1's buttons held when a view over the game closed (0 when
// none opened), for the main loop's overlay mask.
uint32_t host_update_poll(LoopState* loop);

// The download view's three lines for `bytes` received and `quiet_ms`
// without data, into `lines` (3 x 96 characters).
void update_progress_lines(const char* version, uint64_t bytes, uint64_t quiet_ms, char lines[3][96]);

// The start-up window's three lines while an install cut short is finished:
// `phase` and `done` of `total` as update_recover reports them.
void update_recovery_lines(const char* version, const char* phase, int done, int total, char lines[3][96]);

// `text` in lines of at most `width` characters, broken at blanks; each "\n"
// ends a line (an empty line stays).
void update_wrap_text(const char* text, size_t width, std::vector<std::string>* out);

// update_recover for the start-up of the game in the release folder `root`:
// while an install cut short is finished, a window of its own shows how far
// it has come (the game's window does not exist yet).
UpdateRecovery update_recover_at_start(const char* root, char* text, size_t size);
