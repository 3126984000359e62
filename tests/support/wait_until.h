// Waiting in a test for what another thread or process does: poll its
// signal until it shows. The limit only turns a hang into a failure; it is
// no claim about speed (a loaded machine under the sanitizers may start a
// thread or a program seconds late), so it is far longer than any wait the
// program itself bounds.
#pragma once
#include <chrono>
#include <thread>

constexpr std::chrono::seconds kWaitPatience{120};
constexpr int kWaitPatienceMs = int(std::chrono::milliseconds(kWaitPatience).count());  // for the program's own waits

// Calls `done` until it returns true (then true) or the limit has passed
// (then false), with a short sleep between calls.
template <class Done>
bool wait_until(Done done, std::chrono::milliseconds limit = kWaitPatience) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const bool last = std::chrono::steady_clock::now() >= until;  // one more look after the limit
    if (done()) return true;
    if (last) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}
