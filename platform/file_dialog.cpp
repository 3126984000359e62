#include "platform/file_dialog.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/process.h"

extern char** environ;

namespace {

FileDialogHook g_hook = nullptr;

// Longer answers are no path this system can open.
constexpr size_t kMaxAnswer = 4096;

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

// A folder as a positional argument: one that starts with "-" would read as
// an option, so it goes in as "./-name".
std::string folder_argument(const char* folder) {
  std::string f = folder && *folder ? folder : ".";
  if (f[0] == '-') f = "./" + f;
  return f;
}

// The answer names what the dialog asked for: an existing file that is not a
// folder (open), an existing folder (folder), or a name that is not a folder
// inside an existing folder (save).
bool answer_exists(FileDialogKind kind, const std::string& path) {
  struct stat st;
  switch (kind) {
    case kFileDialogOpen:
      return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
    case kFileDialogFolder:
      return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    case kFileDialogSave: {
      if (path.back() == '/') return false;
      if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return false;
      const size_t slash = path.rfind('/');
      const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
      return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
  }
  return false;
}

// Runs a chooser with an argument vector (no shell: titles and patterns pass
// through untouched) and takes its standard output as the chosen path.
ChooserResult run_chooser(FileDialogKind kind, const std::vector<std::string>& args, char* out, size_t out_size) {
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

  // Only the first kMaxAnswer + 2 bytes matter; the rest is drained so the
  // chooser never blocks on a full pipe.
  std::string output;
  char chunk[4096];
  for (;;) {
    const ssize_t n = read(fds[0], chunk, sizeof chunk);
    if (n > 0) {
      if (output.size() <= kMaxAnswer + 2) output.append(chunk, size_t(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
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
  if (output.empty() || output.size() >= out_size || output.size() >= kMaxAnswer ||
      output.find_first_of(std::string("\n\r\0", 3)) != std::string::npos || !answer_exists(kind, output)) {
    std::fprintf(stderr, "[dialog] unusable answer from %s\n", args[0].c_str());
    return ChooserResult::kCancelled;
  }
  std::memcpy(out, output.c_str(), output.size() + 1);
  return ChooserResult::kChosen;
}

bool on_path(const char* program) {
  char found[4096];
  return platform_find_program(program, std::getenv("PATH"), found, sizeof found);
}

}  // namespace

void platform_file_dialog_set_hook(FileDialogHook hook) { g_hook = hook; }

bool platform_file_dialog_native_available(void) { return g_hook || on_path("zenity") || on_path("kdialog"); }

int platform_file_dialog(const FileDialogRequest* request, char* out, size_t out_size) {
  if (!out || !out_size || !request) return kFileDialogCancelled;
  out[0] = '\0';
  if (g_hook) {
    const int r = g_hook(request, out, out_size);
    if (r != kFileDialogChosen) out[0] = '\0';
    return r < kFileDialogNoHelper || r > kFileDialogChosen ? kFileDialogCancelled : r;
  }
  const FileDialogKind kind = request->kind;
  std::vector<std::string> zenity = {"zenity", "--file-selection"};
  std::vector<std::string> kdialog = {"kdialog"};
  if (request->title && *request->title) {
    zenity.insert(zenity.end(), {"--title", request->title});
    kdialog.insert(kdialog.end(), {"--title", request->title});
  }
  if (kind == kFileDialogFolder) {
    const std::string start = folder_argument(request->start_folder);
    zenity.insert(zenity.end(), {"--directory", "--filename", start + "/"});
    kdialog.insert(kdialog.end(), {"--getexistingdirectory", start});
  } else {
    if (kind == kFileDialogSave) zenity.push_back("--save");
    // A folder given with its trailing "/" opens in it; a file, in its
    // folder with its name chosen.
    const std::string start = folder_argument(request->start_folder);
    if (request->start_folder && *request->start_folder) zenity.insert(zenity.end(), {"--filename", start});
    kdialog.insert(kdialog.end(), {kind == kFileDialogSave ? "--getsavefilename" : "--getopenfilename", start});
    std::string kde_filter;
    for (int i = 0; request->filters && i < request->filter_count; ++i) {
      const FileDialogFilter& f = request->filters[i];
      const std::string patterns = pattern_list(f.patterns);
      const std::string label = f.label && *f.label ? f.label : patterns;
      zenity.insert(zenity.end(), {"--file-filter", label + " | " + patterns});
      if (!kde_filter.empty()) kde_filter += '\n';
      kde_filter += patterns + "|" + label;
    }
    if (!kde_filter.empty()) kdialog.push_back(kde_filter);
  }

  for (const auto* chooser : {&zenity, &kdialog}) {
    switch (run_chooser(kind, *chooser, out, out_size)) {
      case ChooserResult::kChosen:
        return kFileDialogChosen;
      case ChooserResult::kCancelled:
        out[0] = '\0';
        return kFileDialogCancelled;
      case ChooserResult::kUnavailable:
        break;
    }
  }
  out[0] = '\0';
  return kFileDialogNoHelper;
}

int platform_open_file_dialog(const char* title, const FileDialogFilter* filters, int filter_count,
                              const char* cli_hint, char* out, size_t out_size) {
  const FileDialogRequest request = {kFileDialogOpen, title ? title : "Open", filters, filter_count, nullptr};
  const int r = platform_file_dialog(&request, out, out_size);
  if (r == kFileDialogNoHelper)
    std::fprintf(stderr,
                 "[dialog] No file chooser could be opened (install zenity or kdialog). Name the file on the command "
                 "line instead: %s <path>\n",
                 cli_hint && *cli_hint ? cli_hint : "");
  return r == kFileDialogChosen ? 1 : 0;
}
