// Whether a process has ended, for tests of children that must end with
// their parent: an orphan is adopted by whoever reaps orphans here, which may
// leave it a zombie for a while, so a zombie counts as ended.
#pragma once
#include <sys/types.h>

#include <dirent.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

// How long a test gives a process to end that would otherwise run on for a
// minute (the stand-in programs the tests start sleep 60 s): one gone within
// half of that was ended by what the test checks, and a loaded machine has
// room for its signals, its grace periods and its scheduling.
constexpr int kStandInEndMs = 30000;

// True once `pid` no longer runs; waits at most `timeout_ms`.
inline bool process_gone_within(pid_t pid, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::stringstream ss;
    ss << f.rdbuf();
    const std::string stat = ss.str();
    const size_t paren = stat.rfind(')');
    if (stat.empty() || (paren != std::string::npos && stat.compare(paren, 4, ") Z ") == 0)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Whether no process of the process group `group` still runs (zombies count
// as ended); waits at most `timeout_ms`. A group killed at once goes member
// by member: one still exiting may yet write, close or remove files.
inline bool group_gone_within(pid_t group, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    bool alive = false;
    if (DIR* proc = opendir("/proc")) {
      while (dirent* e = readdir(proc)) {
        if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
        std::ifstream f(std::string("/proc/") + e->d_name + "/stat");
        std::stringstream ss;
        ss << f.rdbuf();
        const std::string stat = ss.str();
        const size_t paren = stat.rfind(')');
        if (paren == std::string::npos || paren + 4 > stat.size()) continue;
        // ") S ppid pgrp ...": the state, then the parent, then the group.
        std::istringstream fields(stat.substr(paren + 2));
        char state = 0;
        long ppid = 0, pgrp = 0;
        if (fields >> state >> ppid >> pgrp && pgrp == long(group) && state != 'Z') alive = true;
      }
      closedir(proc);
    }
    if (!alive) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}
