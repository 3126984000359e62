#include "platform/file_dialog.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

FileDialogHook g_hook = nullptr;

enum class ChooserResult { kChosen, kCancelled, kUnavailable };

// "*.sfc;*.smc" in the choosers' blank-separated form; "*.*" (every file in
// Windows terms) becomes "*", which also matches names without a dot.
std::string pattern_list(const char* patterns) {
  std::string out;
  const char* p = patterns ? patterns : "";
  while (*p) {
    const char* end = std::strchr(p, ';');
    if (!end) end = p + std::strlen(p);
    std::string one(p, end);
    if (one == "*.*") one = "*";
    if (!one.empty()) {
      if (!out.empty()) out += ' ';
      out += one;
    }
    p = *end ? end + 1 : end;
  }
  return out.empty() ? "*" : out;
}

// Runs a chooser with an argument vector (no shell: titles and patterns pass
// through untouched) and takes its standard output as the chosen path.
ChooserResult run_chooser(const std::vector<std::string>& args, char* out, size_t out_size) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return ChooserResult::kUnavailable;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);  // dup2 clears close-on-exec
  pid_t pid;
  const int err = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (err != 0) {
    close(fds[0]);
    return ChooserResult::kUnavailable;
  }

  std::string output;
  char chunk[4096];
  for (;;) {
    const ssize_t n = read(fds[0], chunk, sizeof chunk);
    if (n > 0) output.append(chunk, size_t(n));
    else if (n == 0 || errno != EINTR) break;
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status)) return ChooserResult::kUnavailable;
  // 1 is the player's cancel in both choosers; 127 is a program the shell
  // could not find; anything else means the chooser could not show itself
  // (no display, say).
  const int code = WEXITSTATUS(status);
  if (code == 1) return ChooserResult::kCancelled;
  if (code != 0) return ChooserResult::kUnavailable;

  while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
  if (output.empty() || output.find('\n') != std::string::npos || output.size() >= out_size) {
    std::fprintf(stderr, "[dialog] unusable answer from %s\n", args[0].c_str());
    return ChooserResult::kCancelled;
  }
  std::memcpy(out, output.c_str(), output.size() + 1);
  return ChooserResult::kChosen;
}

}  // namespace

void platform_file_dialog_set_hook(FileDialogHook hook) { g_hook = hook; }

int platform_open_file_dialog(const char* title, const FileDialogFilter* filters, int filter_count,
                              const char* cli_hint, char* out, size_t out_size) {
  if (!out || !out_size) return 0;
  out[0] = '\0';
  if (g_hook) return g_hook(title, filters, filter_count, out, out_size);
  const std::string caption = title ? title : "Open";

  std::vector<std::string> zenity = {"zenity", "--file-selection", "--title", caption};
  std::string kde_filter;
  for (int i = 0; i < filter_count; ++i) {
    const std::string patterns = pattern_list(filters[i].patterns);
    zenity.push_back("--file-filter");
    zenity.push_back(std::string(filters[i].label) + " | " + patterns);
    if (!kde_filter.empty()) kde_filter += '\n';
    kde_filter += patterns + "|" + filters[i].label;
  }
  std::vector<std::string> kdialog = {"kdialog", "--title", caption, "--getopenfilename", "."};
  if (!kde_filter.empty()) kdialog.push_back(kde_filter);

  for (const auto* chooser : {&zenity, &kdialog}) {
    switch (run_chooser(*chooser, out, out_size)) {
      case ChooserResult::kChosen:
        return 1;
      case ChooserResult::kCancelled:
        out[0] = '\0';
        return 0;
      case ChooserResult::kUnavailable:
        break;
    }
  }
  out[0] = '\0';
  std::fprintf(stderr,
               "[dialog] No file chooser could be opened (install zenity or kdialog). Name the file on the command "
               "line instead: %s <path>\n",
               cli_hint && *cli_hint ? cli_hint : "");
  return 0;
}
