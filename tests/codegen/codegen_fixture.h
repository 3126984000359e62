// What the setup pipeline's tests share: temporary project folders whose
// names carry spaces, quotes and shell characters, files and scripts written
// into them, environment changes undone after each test, and a loopback HTTP
// server (Python's http.server) serving a folder.
#pragma once
#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "codegen/codegen.h"
#include "platform/process.h"

namespace codegen_test {

namespace fs = std::filesystem;

// A folder name no shell may take apart and a build takes all the same:
// blanks, a single quote, "$" before a name, "$(...)", backticks and "&".
// Running any of it would create a file "pwned", expanding it would lose
// "$HOME". (A double quote or ";" the build cannot take in a project's path;
// the tools' folder holds them.)
constexpr const char kAwkwardName[] = "it's a $HOME project $(touch pwned) `touch pwned` & more";

inline std::string read_file(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

inline void write_file(const fs::path& path, const std::string& text, bool executable = false) {
  fs::create_directories(path.parent_path());
  {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
  }
  if (executable) fs::permissions(path, fs::perms(0755));
}

inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The first executable called `name` on PATH, or "".
inline std::string which(const char* name) {
  char out[4096];
  const char* path = std::getenv("PATH");
  return path && platform_find_program(name, path, out, sizeof out) ? std::string(out) : std::string();
}

// True when a file called `name` exists anywhere below `root`.
inline bool file_named_below(const fs::path& root, const std::string& name) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->path().filename() == name) return true;
  return false;
}

// Sets and unsets environment variables for one test; the old values come
// back when it ends.
class EnvGuard {
 public:
  ~EnvGuard() {
    for (const auto& [name, value] : saved_) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
  }
  void set(const std::string& name, const std::string& value) {
    save(name);
    setenv(name.c_str(), value.c_str(), 1);
  }
  void unset(const std::string& name) {
    save(name);
    unsetenv(name.c_str());
  }

 private:
  void save(const std::string& name) {
    if (saved_.count(name)) return;
    const char* v = std::getenv(name.c_str());
    saved_[name] = v ? std::optional<std::string>(v) : std::nullopt;
  }
  std::map<std::string, std::optional<std::string>> saved_;
};

// A fresh folder below the system's temp folder, removed at the end.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "fw_codegen_XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// A project root for the driver: the stand-in generator and the marker.
inline void make_project_root(const fs::path& root, const std::string& cli_text = std::string()) {
  const fs::path standin = fs::path(FW_SOURCE_DIR) / "codegen" / "standin";
  write_file(root / "corvelquin" / "corvelquin_cli.py",
             cli_text.empty() ? read_file(standin / "corvelquin_cli.py") : cli_text);
  if (cli_text.empty()) {  // the stand-in's translator and the support header of its bodies
    for (const char* name : {"translate.py", "standin_rt.h"})
      write_file(root / "corvelquin" / name, read_file(standin / name));
  }
  write_file(root / "recomp" / "bank00.cfg", "# bank 00\n");
  write_file(root / "recomp" / "funcs.h", "/* functions */\n");
}

// A free TCP port on the loopback address (the kernel's pick).
inline int free_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(fd);
  return port;
}

// python3 -m http.server on 127.0.0.1 serving `folder`, stopped with the
// object. Serves nothing beyond this machine.
class LoopbackServer {
 public:
  explicit LoopbackServer(const fs::path& folder) {
    const std::string python = which("python3");
    if (python.empty()) return;
    // A port taken in the meantime ends the server at once: another port.
    for (int attempt = 0; attempt < 3 && !ready_; attempt++) {
      port_ = free_port();
      const std::string port = std::to_string(port_);
      const std::string dir = folder.string();
      const char* argv[] = {python.c_str(), "-m", "http.server", port.c_str(), "--bind", "127.0.0.1",
                            "--directory", dir.c_str(), nullptr};
      const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
      PlatformSpawn spawn{argv, nullptr, nullptr, null_fd, null_fd, true, false};
      const int err = platform_spawn(&spawn, &pid_);
      close(null_fd);
      if (err != 0) return;
      // Up when it accepts a connection; a loaded machine may take its time
      // to start Python (bounded wait).
      for (int i = 0; i < 1200 && !ready_; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port_));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ready_ = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        close(fd);
        int status;
        if (!ready_ && waitpid(pid_, &status, WNOHANG) == pid_) {
          pid_ = -1;
          break;
        }
      }
      if (!ready_) stop();
    }
  }
  ~LoopbackServer() { stop(); }
  bool ready() const { return ready_; }
  std::string url(const std::string& name) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + name;
  }

 private:
  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }
  pid_t pid_ = -1;
  int port_ = 0;
  bool ready_ = false;
};

}  // namespace codegen_test
