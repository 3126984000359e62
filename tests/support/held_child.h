// A forked child for tests of what a program prints while it runs: the child
// puts standard output or error on a pipe, fully buffered with 4,096 bytes as
// the program keeps both, and stops at each step the test looks at: it says
// the step on one pipe and waits, alive, for a byte on another. The test
// reads what the output pipe holds meanwhile (what a terminal would show by
// then), then lets it go on. However the test ends, the child is let go (its
// pipes close) and waited for. The child ends with _exit, which skips the
// buffers' flush at exit.
#pragma once
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

class HeldChild {
 public:
  HeldChild() = default;
  HeldChild(const HeldChild&) = delete;
  HeldChild& operator=(const HeldChild&) = delete;
  ~HeldChild() { end(); }

  // Forks the child with `stream` (stdout or stderr) on the output pipe,
  // fully buffered as the program sets it: 0 in the child, its id in the
  // test, -1 when it could not be made.
  pid_t start(FILE* stream) {
    if (pipe2(out_, O_CLOEXEC) != 0 || pipe2(said_, O_CLOEXEC) != 0 || pipe2(go_, O_CLOEXEC) != 0) return -1;
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      static char buffer[4096];
      if (dup2(out_[1], fileno(stream)) < 0 || std::setvbuf(stream, buffer, _IOFBF, sizeof buffer) != 0) _exit(2);
      return 0;
    }
    if (pid < 0) return -1;
    pid_ = pid;
    for (int* fd : {&out_[1], &said_[1], &go_[0]}) close_fd(fd);
    fcntl(out_[0], F_SETFL, O_NONBLOCK);
    return pid;
  }

  // In the child: says `step` (one write, under PIPE_BUF bytes) and waits to
  // be let go; ends the child (status 3) when the test has gone.
  void stop(const char* step) {
    char c = 0;
    const size_t n = std::strlen(step);
    if (write(said_[1], step, n) != ssize_t(n) || read(go_[0], &c, 1) != 1) _exit(3);
  }

  // The next step the child stopped at; false once it ended without another.
  bool next_step(std::string* step) {
    char text[512];
    ssize_t n;
    do n = read(said_[0], text, sizeof text);
    while (n < 0 && errno == EINTR);
    if (n <= 0) return false;
    step->assign(text, size_t(n));
    return true;
  }
  // What the output pipe holds now, without waiting for more.
  std::string output() {
    std::string text;
    char chunk[4096];
    for (ssize_t n; (n = read(out_[0], chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR);)
      if (n > 0) text.append(chunk, size_t(n));
    return text;
  }
  // Lets the stopped child go on to its next step.
  bool go_on() { return write(go_[1], "g", 1) == 1; }
  // Lets the child go and waits for it: its wait status (-1 without one).
  int end() {
    for (int* fd : {&out_[0], &out_[1], &said_[0], &said_[1], &go_[0], &go_[1]}) close_fd(fd);
    if (pid_ > 0 && waitpid(pid_, &status_, 0) == pid_) pid_ = -1;
    return status_;
  }

 private:
  static void close_fd(int* fd) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
  pid_t pid_ = -1;
  int out_[2] = {-1, -1}, said_[2] = {-1, -1}, go_[2] = {-1, -1};
  int status_ = -1;
};
