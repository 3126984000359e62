// The background release check's answer, offered from the main loop once it
// has come: a Yes/No box names the newer release; on Yes a view over the
// frozen game shows the download (how much came, and for how long nothing
// has) and Escape cancels it. A refused package or a failed download shows
// its reason in a box and the game goes on. Once the install script waits,
// the loop stops: the game closes as on any quit (its saves written) and the
// script installs.
//
// Main thread only.
#pragma once
#include <cstdint>

struct LoopState;

// Called every pass of the main loop; cheap while the answer is awaited.
// Returns player 1's buttons held when a view over the game closed (0 when
// none opened), for the main loop's overlay mask.
uint32_t host_update_poll(LoopState* loop);

// The download view's three lines for `bytes` received and `quiet_ms`
// without data, into `lines` (3 x 96 characters).
void update_progress_lines(const char* version, uint64_t bytes, uint64_t quiet_ms, char lines[3][96]);
