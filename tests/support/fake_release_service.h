// The stand-in release service of the updater's tests: a small python3 HTTP
// server (tests/host/app/fake_release_service.py) serving one folder on a
// free loopback port; a path under /slow/ is answered only after 30 s, a
// file with a NAME.cut-once beside it once as a close-delimited HTTP/1.0
// answer cut short (half its bytes, no Content-Length), and one with a
// NAME.close-at beside it (a count of bytes) so every time, cut after that
// many bytes.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

constexpr const char kFakeReleaseServiceScript[] = FW_SOURCE_DIR "/tests/host/app/fake_release_service.py";

// The system's own python3 (a version manager's shim on PATH can take
// seconds to start), else the first on PATH; null when there is none.
inline const char* python(void) {
  if (access("/usr/bin/python3", X_OK) == 0) return "/usr/bin/python3";
  return std::system("command -v python3 >/dev/null 2>&1") == 0 ? "python3" : nullptr;
}

// The stand-in release service: serves a folder; its port comes on its first
// line, then one line per request.
class FakeReleaseService {
 public:
  explicit FakeReleaseService(const std::string& folder) {
    const char* py = python();
    int fds[2];
    if (!py || pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[1], STDOUT_FILENO);
      close(fds[0]);
      close(fds[1]);
      execlp(py, py, kFakeReleaseServiceScript, folder.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    out_ = fds[0];
    std::string line;
    char c;
    while (read(out_, &c, 1) == 1 && c != '\n') line += c;
    port_ = std::atoi(line.c_str());
    fcntl(out_, F_SETFL, O_NONBLOCK);
  }
  ~FakeReleaseService() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }
  bool up() const { return port_ > 0; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  // The requests seen since the last call.
  std::string requests() {
    std::string text;
    char chunk[512];
    for (ssize_t n; (n = read(out_, chunk, sizeof chunk)) > 0;) text.append(chunk, size_t(n));
    return text;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int port_ = 0;
};

