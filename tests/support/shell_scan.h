// The lines of a POSIX sh script that redirect a special built-in (":",
// exec, set, ...). Such a redirection that fails ends the script at once,
// before its failure path, whatever "||" follows; the scripts this project
// writes have none, but for the closing of a descriptor, which cannot fail
// (an exec that opens a file runs through "command", which takes its special
// properties).
#pragma once
#include <regex>
#include <sstream>
#include <string>
#include <vector>

// True when `line` (one line of a script) redirects a special built-in.
inline bool shell_line_redirects_special_builtin(const std::string& line) {
  static const std::regex special(
      R"((?:^|[;&|{(!]|\b(?:then|do|else|elif)\b)[ \t]*(?:[A-Za-z_]\w*=[^ \t;]*[ \t]+)*)"
      R"((?::|exec|set|export|readonly|unset|shift|eval|trap|times|break|continue|return|exit|\.)(?=[ \t;&|)]|$))"
      R"(((?:[^;&|)]|&-)*))");
  static const std::regex closing(R"([0-9]*[<>]&-|[ \t]#.*)");
  for (std::sregex_iterator it(line.begin(), line.end(), special), end; it != end; ++it)
    if (std::regex_replace((*it)[1].str(), closing, "").find_first_of("<>") != std::string::npos) return true;
  return false;
}

// The lines of `script` (comments left out) that redirect a special built-in.
inline std::vector<std::string> shell_special_builtins_redirected(const std::string& script) {
  std::vector<std::string> found;
  std::istringstream text(script);
  for (std::string line; std::getline(text, line);) {
    const size_t first = line.find_first_not_of(" \t");
    if (first != std::string::npos && line[first] != '#' && shell_line_redirects_special_builtin(line))
      found.push_back(line);
  }
  return found;
}
