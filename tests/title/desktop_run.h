// Runs the title's executables as a player would: a fresh folder beside the
// build holding a hard link (or copy) of the executable, so config.ini,
// rom.cfg, keybinds.ini and the saves land there; the environment of a
// headless run (SDL's dummy audio, no message boxes); standard output and
// standard error captured in files.
#pragma once
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/saves/save_folder.h"

namespace desktop_run {

namespace fs = std::filesystem;

constexpr const char kTestSide[] = FW_BINARY_DIR "/fablewick_test_side";
constexpr const char kSetupSide[] = FW_BINARY_DIR "/fablewick_setup_side";
constexpr int kTimeoutSeconds = 120;  // sanitizer builds start slowly

inline std::string read_file(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

inline void write_file(const fs::path& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
}

inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// How many times `part` is in `text` (overlapping ones counted).
inline size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
  return n;
}

// The names in a folder, sorted.
inline std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The names in a folder that begin with `prefix`.
inline std::vector<std::string> names_starting(const fs::path& dir, const std::string& prefix) {
  std::vector<std::string> found;
  for (const std::string& n : names_in(dir))
    if (n.rfind(prefix, 0) == 0) found.push_back(n);
  return found;
}

// A plain 64 KiB LoROM image.
inline void write_rom(const fs::path& path) { write_file(path, std::string(65536, '\0')); }

// The folder a ROM's saves go to (saves/<title>-<CRC-32>), for the ROM file
// `rom` in the player's folder.
inline fs::path rom_saves(const fs::path& player_dir, const std::string& rom) {
  const std::string bytes = read_file(player_dir / rom);
  SaveRomIdentity id;
  save_rom_identity(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), (player_dir / rom).c_str(), &id);
  char folder[SAVESTATE_PATH_MAX];
  save_folder_name(&id, folder, sizeof folder);
  return player_dir / folder;
}

// The first four bytes of the battery save, little-endian: the test game
// side's frame count.
inline uint32_t sram_frames(const fs::path& path) {
  const std::string s = read_file(path);
  if (s.size() < 4) return 0;
  return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
         uint32_t(uint8_t(s[3])) << 24;
}

// CPU time a running child has used, in seconds (user + system, from
// /proc/<pid>/stat); 0 when it cannot be read. Unlike wall time it only grows
// while the child runs, however loaded the machine is.
inline double process_cpu_seconds(pid_t pid) {
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');  // the command name may hold blanks
  if (close == std::string::npos) return 0;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; i++) {
    if (i == 14) utime = std::strtoull(field.c_str(), nullptr, 10);
    if (i == 15) stime = std::strtoull(field.c_str(), nullptr, 10);
  }
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

struct RunResult {
  pid_t pid = 0;       // the process started
  int exit_code = -1;  // -1: killed by a signal or timed out
  int signal = 0;
  std::string out, err;
};

struct RunOptions {
  std::vector<std::string> args;
  // Where the run starts (empty: the player's folder) and the program path
  // it is started by, also its argv[0] (empty: the executable's absolute
  // path); a relative program path is taken from `cwd`, as a shell does.
  fs::path cwd;
  std::string program;
  std::vector<std::pair<std::string, std::string>> env;  // set (an empty value unsets)
  bool close_stderr = false;  // start without a standard-error handle
  // Called while the child runs, every 20 ms, until it returns true.
  std::function<bool(pid_t)> while_running;
};

class Player {
 public:
  // `exe` is linked into a new folder named like "desktop.XXXXXX": a dot in
  // the folder checks that the log file keeps the whole folder name.
  explicit Player(const char* exe) {
    const fs::path root = fs::path(FW_BINARY_DIR) / "desktop-tests";
    fs::create_directories(root);
    std::string tmpl = (root / "desktop.XXXXXX").string();
    if (!mkdtemp(tmpl.data())) ADD_FAILURE() << "mkdtemp failed";
    dir_ = tmpl;
    exe_ = dir_ / "fablewick";
    std::error_code ec;
    fs::create_hard_link(exe, exe_, ec);
    if (ec) fs::copy_file(exe, exe_, ec);
    if (ec) ADD_FAILURE() << "cannot place the executable: " << ec.message();
  }
  ~Player() {
    if (!::testing::Test::HasFailure()) {
      std::error_code ec;
      fs::remove_all(dir_, ec);
    } else {
      std::fprintf(stderr, "kept %s\n", dir_.c_str());
    }
  }

  const fs::path& dir() const { return dir_; }
  const fs::path& exe() const { return exe_; }
  fs::path path(const std::string& name) const { return dir_ / name; }

  RunResult run(const RunOptions& o) const {
    const fs::path out_path = dir_ / "stdout.txt", err_path = dir_ / "stderr.txt";
    const std::string program = o.program.empty() ? exe_.string() : o.program;
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir((o.cwd.empty() ? dir_ : o.cwd).c_str()) != 0) _exit(126);
      setenv("SDL_AUDIODRIVER", "dummy", 1);
      setenv("CORVELQUIN_NO_MESSAGEBOX", "1", 1);
      unsetenv("CORVELQUIN_RUN_FRAMES");
      for (const auto& [k, v] : o.env) {
        if (v.empty()) unsetenv(k.c_str());
        else setenv(k.c_str(), v.c_str(), 1);
      }
      if (!std::freopen(out_path.c_str(), "w", stdout)) _exit(125);
      if (o.close_stderr) close(STDERR_FILENO);
      else if (!std::freopen(err_path.c_str(), "w", stderr)) _exit(125);
      std::vector<char*> argv{const_cast<char*>(program.c_str())};
      for (const std::string& a : o.args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    RunResult r;
    if (pid < 0) return r;
    r.pid = pid;
    bool watching = static_cast<bool>(o.while_running);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kTimeoutSeconds);
    int status = 0;
    for (;;) {
      const pid_t done = waitpid(pid, &status, WNOHANG);
      if (done == pid) break;
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        ADD_FAILURE() << "the executable did not end in time";
        break;
      }
      if (watching && o.while_running(pid)) watching = false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
    r.out = read_file(out_path);
    r.err = read_file(err_path);
    return r;
  }

 private:
  fs::path dir_;
  fs::path exe_;
};

// Runs in a real window: skipped without a display. SDL_Quit unloads the
// X11 and OpenGL libraries SDL opened, so at exit LeakSanitizer cannot tell
// their leftovers from ours ("unknown module"): these runs leave leak checking
// to the dummy-driver runs of the same start-up and shut-down.
class WindowRun : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no display";
  }
  // The child's sanitizer options without the leak check.
  static std::pair<std::string, std::string> no_leak_check() {
    const char* asan = std::getenv("ASAN_OPTIONS");
    return {"ASAN_OPTIONS", std::string(asan && *asan ? asan : "") + ":detect_leaks=0"};
  }
};

}  // namespace desktop_run
