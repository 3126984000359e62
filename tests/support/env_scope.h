// Environment variables set for one test and put back afterwards.
#pragma once
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

struct EnvScope {
  std::vector<std::pair<std::string, std::string>> saved;
  std::vector<std::string> unset_after;
  // A null value unsets the variable.
  void set(const char* name, const char* value) {
    if (const char* old = std::getenv(name)) saved.emplace_back(name, old);
    else unset_after.push_back(name);
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~EnvScope() {
    for (auto& [k, v] : saved) setenv(k.c_str(), v.c_str(), 1);
    for (auto& k : unset_after) unsetenv(k.c_str());
  }
};
