// The background release check's answer, offered from the main loop once it
// has come: a panel inside the game window, over the frozen game, names the
// newer release and asks (Y, Enter or the pad's A: Yes; N, Escape or B:
// No; only a press that began after the panel appeared, and not in its first
// half second, see OfferInput); the window goes on answering meanwhile. On
// Yes a view over the frozen game shows the download (how much came, and for
// how long nothing has) and Escape cancels it. A failed download, check,
// unpack or start of the install script shows the same way, inside the
// window, headed by the step that failed and with its reason, and the game
// goes on. Once the install script waits,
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

// What the offer (and the panel that says why an update did not start)
// takes as an answer. It comes up in the middle of play, so it ignores input
// for its first half second, and afterwards takes only a press that began
// after it appeared: a key's first key-down (not its repeats), or a pad
// button that went down since the last look. A button held when the panel
// appeared, or pressed in its first half second, answers nothing until it is
// released and pressed again.
constexpr uint64_t kOfferQuietMs = 500;
struct OfferInput {
  uint64_t opened_ms;  // monotonic clock when the panel appeared
  uint32_t pad;        // player 1's pad word at the last look
};
OfferInput offer_input_open(uint64_t now_ms, uint32_t pad);
// Player 1's pad word `pad` at `now_ms`: the buttons newly pressed that count.
uint32_t offer_input_pad(OfferInput* in, uint64_t now_ms, uint32_t pad);
// Whether a key-down at `now_ms` (`repeat`: the keyboard's auto-repeat) counts.
bool offer_input_key(const OfferInput* in, uint64_t now_ms, bool repeat);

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
