// Test helpers for crash reports: the strict JSON checker, a throw-away
// working folder, and file reading.
#pragma once
#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/json_check.h"
#include "tests/support/scratch_folder.h"

namespace report_check {

using json_check::valid_json;

inline std::string read_file(const std::string& path) {
  std::string out;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
  }
  return out;
}

// Names in the current folder that begin with `prefix`.
inline std::vector<std::string> files_with_prefix(const char* prefix) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator("."))
    if (e.path().filename().string().rfind(prefix, 0) == 0) names.push_back(e.path().filename().string());
  return names;
}

// Makes a fresh folder and works inside it until destroyed.
using TempWorkDir = ScratchFolder;

}  // namespace report_check
