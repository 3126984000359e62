#include "codegen/generator.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/host_log.h"
#include "codegen/codegen_driver.h"
#include "codegen/rebuild.h"
#include "codegen/toolchain.h"
#include "host/app/working_folder.h"
#include "launcher/jobs/setup_job.h"
#include "platform/dir_publish.h"
#include "platform/process.h"

namespace {

constexpr int kKeptLines = 6;
constexpr int kTailLines = 4;          // the last lines a failure quotes
constexpr size_t kKeptLineSize = 200;  // 199 characters
constexpr size_t kQuotedLine = 160;    // characters of a quoted line
constexpr size_t kHintSize = 240;      // 239 characters
constexpr size_t kReadPiece = 512;
constexpr int kStopLookMs = 50;  // between looks at a stop request while a program runs quietly

// The generate log and what the failure sentence quotes from it; touched only
// by the job that runs the generator (one at a time).
struct GenerateLog {
  FILE* file;
  char path[kCodegenPathSize];
  char kept[kKeptLines][kKeptLineSize];  // error-looking lines, oldest first
  int kept_count;
  char tail[kTailLines][kKeptLineSize];  // the last logged lines, oldest first
  int tail_count;
  char hint[kHintSize];
  // CMake's first "CMake Error at <file>:<line> (...):" and the first line of
  // its message (indented under it): what a failed configure is about.
  char cmake_error[kKeptLineSize];
  char cmake_detail[kKeptLineSize];
  bool want_detail;
  int open_error;  // errno of the last failed open of the log, 0 when none
};

GenerateLog g_log;

const char* const kErrorMarks[] = {"error", "Error", "ERROR", "FAILED", "undefined reference", "fatal",
                                   "No such file", "ninja: build stopped"};

// Appends `line` to a ring of `size` lines, dropping the oldest when full.
void ring_push(char (*ring)[kKeptLineSize], int size, int* count, const char* line) {
  if (*count == size) {
    std::memmove(ring[0], ring[1], sizeof ring[0] * size_t(size - 1));
    (*count)--;
  }
  codegen_copy(ring[(*count)++], kKeptLineSize, line);
}

void clear_kept(void) {
  g_log.kept_count = 0;
  g_log.tail_count = 0;
  g_log.hint[0] = '\0';
  g_log.cmake_error[0] = g_log.cmake_detail[0] = '\0';
  g_log.want_detail = false;
}

// Where a JSON string that starts at `p` (just after its opening quote) ends:
// the closing quote, or the end of the text.
const char* skip_string(const char* p) {
  while (*p && *p != '"') {
    if (*p == '\\' && p[1]) p++;
    p++;
  }
  return p;
}

// The value text after "field": outside any string, or null.
const char* find_field_value(const char* json, const char* field) {
  const size_t n = std::strlen(field);
  for (const char* p = json; *p; p++) {
    if (*p != '"') continue;
    const char* end = skip_string(p + 1);
    if (size_t(end - (p + 1)) == n && std::strncmp(p + 1, field, n) == 0 && *end == '"') {
      const char* v = end + 1;
      while (*v == ' ' || *v == '\t') v++;
      if (*v == ':') {
        v++;
        while (*v == ' ' || *v == '\t') v++;
        return v;
      }
    }
    if (!*end) return nullptr;
    p = end;  // the loop steps over the closing quote
  }
  return nullptr;
}

void report(HuxProgressFn progress, void* job, float fraction, const char* text) {
  if (progress) progress(job, fraction, text);
}

struct ProgressTarget {
  HuxProgressFn progress;
  void* job;
};

void to_progress(const char* line, void* context) {
  const auto* t = static_cast<const ProgressTarget*>(context);
  codegen_progress_line(line, t->progress, t->job);
}


}  // namespace

// ---- Progress lines ---------------------------------------------------------------------

void codegen_lines_feed(GeneratorLines* lines, const char* bytes, size_t n, GeneratorLineFn fn, void* context) {
  for (size_t i = 0; i < n; i++) {
    const char c = bytes[i];
    if (c == '\r') continue;
    if (c == '\n') {
      lines->line[lines->length] = '\0';
      fn(lines->line, context);
      lines->length = 0;
    } else if (lines->length < kGeneratorLineMax) {
      lines->line[lines->length++] = c ? c : ' ';  // a NUL would cut the line short
    }
  }
}

void codegen_lines_finish(GeneratorLines* lines, GeneratorLineFn fn, void* context) {
  if (!lines->length) return;
  lines->line[lines->length] = '\0';
  fn(lines->line, context);
  lines->length = 0;
}

int codegen_json_string(const char* json, const char* field, char* out, size_t capacity) {
  if (!out || !capacity) return 0;
  out[0] = '\0';
  if (!json || !field || !*field) return 0;
  const char* p = find_field_value(json, field);
  if (!p || *p != '"') return 0;
  p++;
  size_t n = 0;
  while (*p && *p != '"' && n + 1 < capacity) {
    char c = *p++;
    if (c == '\\') {
      if (!*p) {
        out[n++] = '\\';  // a backslash at the very end stays
        break;
      }
      const char e = *p++;
      switch (e) {
        case 'b': c = '\b'; break;
        case 'f': c = '\f'; break;
        case 'n': c = '\n'; break;
        case 'r': c = '\r'; break;
        case 't': c = '\t'; break;
        case 'u': {
          unsigned v = 0;
          int digits = 0;
          while (digits < 4 && std::isxdigit(static_cast<unsigned char>(p[digits]))) {
            const char h = p[digits];
            v = v * 16 + unsigned(h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
            digits++;
          }
          p += digits;
          c = digits == 4 && v >= 32 && v <= 126 ? char(v) : '?';
          break;
        }
        default: c = e; break;
      }
    }
    out[n++] = c;
  }
  out[n] = '\0';
  return n > 0;
}

float codegen_json_pct(const char* json) {
  const char* p = json ? find_field_value(json, "pct") : nullptr;
  if (!p) return -1;
  const char* end = p + std::strcspn(p, ",}] \t");
  double v = 0;
  const auto r = std::from_chars(p, end, v);
  if (r.ec != std::errc() || r.ptr == p || !std::isfinite(v)) return -1;
  return float(v);
}

void codegen_progress_line(const char* line, HuxProgressFn progress, void* job) {
  if (!line) return;
  if (line[0] == '{') {
    if (!progress) return;
    char event[64];
    codegen_json_string(line, "event", event, sizeof event);
    if (std::strcmp(event, "phase") == 0) {
      char message[4096], phase[64];
      codegen_json_string(line, "message", message, sizeof message);
      codegen_json_string(line, "phase", phase, sizeof phase);
      const float pct = codegen_json_pct(line);
      const char* text = message[0] ? message : phase[0] ? phase : nullptr;
      progress(job, pct, text);
    } else if (std::strcmp(event, "log") == 0 || std::strcmp(event, "error") == 0) {
      char message[4096];
      if (codegen_json_string(line, "message", message, sizeof message)) {
        codegen_log_line(message);
        progress(job, -1, message);
      }
    }
    return;
  }
  if (line[0]) codegen_log_line(line);
}

// ---- The log ----------------------------------------------------------------------------

int codegen_open_rebuild_log(void) {
  if (g_log.file) return 1;
  const CodegenDriver* d = codegen_driver();
  if (!d->build_dir[0]) return 0;
  codegen_mkdir_p(d->build_dir);
  if (!codegen_path_join(g_log.path, sizeof g_log.path, d->build_dir, kRebuildLogName)) {
    g_log.path[0] = '\0';
    return 0;
  }
  // "e": no program we start inherits it.
  g_log.file = std::fopen(g_log.path, "ae");
  g_log.open_error = g_log.file ? 0 : errno;
  return g_log.file != nullptr;
}

int codegen_rebuild_log_error(void) { return g_log.open_error; }

namespace {

// The run's outcome as the log's last line: the first line of `text`.
void log_outcome(const char* text) {
  if (!g_log.file) return;
  const char* end = std::strchr(text, '\n');
  std::fprintf(g_log.file, "%.*s\n", int(end ? size_t(end - text) : std::strlen(text)), text);
  std::fflush(g_log.file);
}

}  // namespace

const char* codegen_rebuild_log_path(void) { return g_log.path; }

void codegen_log_line(const char* line) {
  if (!line) return;
  host_say(stderr, "  %s\n", line);
  if (g_log.file) {
    std::fprintf(g_log.file, "%s\n", line);
    std::fflush(g_log.file);
  }
  codegen_note_line(line);
}

void codegen_note_line(const char* line) {
  if (!line) return;
  if (g_log.want_detail && line[std::strspn(line, " \t")]) {
    g_log.want_detail = false;
    if (line[0] == ' ' || line[0] == '\t') codegen_copy(g_log.cmake_detail, line + std::strspn(line, " \t"));
  }
  if (!g_log.cmake_error[0] && std::strncmp(line, "CMake Error", 11) == 0) {
    codegen_copy(g_log.cmake_error, line);
    g_log.want_detail = true;
  }
  ring_push(g_log.tail, kTailLines, &g_log.tail_count, line);
  if (!g_log.hint[0] && std::strstr(line, "still dirty after 100 tries"))
    codegen_copy(g_log.hint,
                 "Files in this folder are dated in the future (zip from another time zone). In this folder run: find "
                 ". -exec touch {} +");
  for (const char* mark : kErrorMarks)
    if (std::strstr(line, mark)) {
      ring_push(g_log.kept, kKeptLines, &g_log.kept_count, line);
      break;
    }
}

namespace {

// "<what> failed (exit <code>)." with the hint, the quoted lines (as many as
// fit, the newest kept, or the oldest with `oldest_first`) and the log's path
// when there is a log.
void failure_text(char* out, size_t capacity, const char* what, int exit_code, const std::vector<std::string>& quoted,
                  bool oldest_first = false) {
  if (!out || !capacity) return;
  char head[256];
  std::snprintf(head, sizeof head, "%s failed (exit %d).", what, exit_code);
  std::string text = head;
  if (g_log.hint[0]) text += std::string("\n") + g_log.hint;
  const std::string log = g_log.file && g_log.path[0] ? std::string("\nLog: ") + g_log.path : std::string();
  std::vector<std::string> pieces;  // in the order taken
  size_t used = text.size() + log.size();
  for (size_t i = 0; i < quoted.size(); i++) {
    const std::string& line = quoted[oldest_first ? i : quoted.size() - 1 - i];
    std::string piece(1, '\n');
    piece.append(line, 0, kQuotedLine);
    if (used + piece.size() + 1 > capacity) break;
    used += piece.size();
    pieces.push_back(piece);
  }
  if (!oldest_first) std::reverse(pieces.begin(), pieces.end());
  for (const std::string& piece : pieces) text += piece;
  text += log;
  codegen_copy(out, capacity, text.c_str());
}

void failure_story(const char* what, int exit_code) {
  host_say(stderr, "corvelquin-codegen: %s failed (exit %d)\n", what, exit_code);
  if (g_log.hint[0]) host_say(stderr, "corvelquin-codegen: %s\n", g_log.hint);
  for (int i = 0; i < g_log.kept_count; i++) host_say(stderr, "corvelquin-codegen:   %s\n", g_log.kept[i]);
  if (g_log.file && g_log.path[0]) host_say(stderr, "corvelquin-codegen: full log: %s\n", g_log.path);
}

}  // namespace

void codegen_failure_text(char* out, size_t capacity, const char* what, int exit_code) {
  // The program's own last words, in the order it wrote them: a traceback
  // ends with its exception, a plain message is all there is.
  std::vector<std::string> quoted(g_log.tail, g_log.tail + g_log.tail_count);
  failure_text(out, capacity, what, exit_code, quoted);
  failure_story(what, exit_code);
}

void codegen_build_failure_text(char* out, size_t capacity, const char* what, int exit_code) {
  // A build's last lines are the build tool's summary: its error lines tell
  // more. CMake's first error, which names the file and line, and what it
  // says; else the newest two, in the order they came, without Ninja's own
  // "build stopped".
  std::vector<std::string> quoted;
  if (g_log.cmake_error[0]) {
    quoted.push_back(g_log.cmake_error);
    if (g_log.cmake_detail[0]) quoted.push_back(g_log.cmake_detail);
  }
  for (int i = g_log.kept_count - 1; i >= 0 && !g_log.cmake_error[0] && quoted.size() < 2; i--)
    if (!std::strstr(g_log.kept[i], "ninja: build stopped")) quoted.insert(quoted.begin(), g_log.kept[i]);
  if (quoted.empty()) quoted.assign(g_log.tail, g_log.tail + g_log.tail_count);
  failure_text(out, capacity, what, exit_code, quoted, g_log.cmake_error[0] != '\0');
  failure_story(what, exit_code);
}

void codegen_clear_quoted_lines(void) { clear_kept(); }

// ---- Running the generator ----------------------------------------------------------------

bool codegen_run_lines(const char* const* argv, const char* const* envp, const char* cwd, GeneratorLineFn on_out,
                       GeneratorLineFn on_err, void* context, void* job, int lock_fd, int* exit_code,
                       int* spawn_error) {
  if (hux_job_stop_requested(job)) {
    if (spawn_error) *spawn_error = ECANCELED;
    return false;
  }
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0) {
    if (spawn_error) *spawn_error = errno;
    return false;
  }
  if (pipe2(err, O_CLOEXEC) != 0) {
    if (spawn_error) *spawn_error = errno;
    close(out[0]);
    close(out[1]);
    return false;
  }
  PlatformSpawn spawn{argv, envp, cwd, out[1], err[1], true, false};
  // Half-written output is worthless once nobody reads it: the program, and
  // everything it started (a build's CMake, Ninja and compilers), ends with
  // us, however we end, and with the program itself.
  spawn.group_ends_with_parent = true;
  spawn.fd3 = lock_fd;
  pid_t pid;
  const int failed = platform_spawn(&spawn, &pid);
  close(out[1]);
  close(err[1]);
  if (failed != 0) {
    close(out[0]);
    close(err[0]);
    if (spawn_error) *spawn_error = failed;
    return false;
  }
  GeneratorLines lines[2]{};
  const GeneratorLineFn fns[2] = {on_out, on_err};
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  char piece[kReadPiece];
  int open_count = 2;
  bool ending = false;
  while (open_count > 0) {
    // A stop asked for ends the group at once; its output is read to its end.
    if (!ending && hux_job_stop_requested(job)) ending = platform_end_group(pid) == 0;
    const int ready = poll(fds, 2, job && !ending ? kStopLookMs : -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; i++) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = read(fds[i].fd, piece, sizeof piece);
      if (n < 0 && errno == EINTR) continue;
      if (n > 0) {
        codegen_lines_feed(&lines[i], piece, size_t(n), fns[i], context);
        continue;
      }
      close(fds[i].fd);
      fds[i].fd = -1;  // poll skips it
      open_count--;
    }
  }
  for (int i = 0; i < 2; i++) {
    if (fds[i].fd >= 0) close(fds[i].fd);
    codegen_lines_finish(&lines[i], fns[i], context);
  }
  const int code = platform_wait(pid);
  if (exit_code) *exit_code = code;
  return true;
}

namespace {

void to_log(const char* line, void*) {
  if (line[0]) codegen_log_line(line);
}

// The staging folder beside the output folder: "src/.gen-new" for "src/gen".
// Hidden, so nothing that looks for sources in the output's parent sees it.
std::string staging_name(const char* out_dir) {
  std::string out = out_dir;
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  const size_t slash = out.rfind('/');
  if (slash == std::string::npos) return "." + out + "-new";
  return out.substr(0, slash + 1) + "." + out.substr(slash + 1) + "-new";
}

// The marker's name inside the output folder ("dispatch_v2.c" for
// "src/gen/dispatch_v2.c"), or "" when the marker lies elsewhere.
std::string marker_inside(const char* out_dir, const char* marker) {
  std::string out = out_dir;
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  const std::string m = marker;
  if (m.size() > out.size() + 1 && m.compare(0, out.size(), out) == 0 && m[out.size()] == '/')
    return m.substr(out.size() + 1);
  return std::string();
}

void remove_tree(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

}  // namespace

int codegen_run_generator(const char* rom_path, HuxProgressFn progress, void* job, char* error, size_t capacity) {
  const CodegenDriver* d = codegen_driver();
  // The generator runs in the project root: a relative ROM path would point
  // elsewhere there. An absolute one also never reads as an option.
  char rom[kCodegenPathSize];
  if (!path_make_absolute(rom_path, rom, sizeof rom)) {
    codegen_copy(error, capacity, "The ROM path is too long.");
    return 0;
  }
  const CodegenDescriptor* desc = d->descriptor;
  // The generator writes into a staging folder that replaces the output
  // folder only once it holds the whole set: a build never sees the sources
  // of a run that failed or was killed half-way.
  const std::string staging_rel = staging_name(d->out_dir);
  char out_abs[kCodegenPathSize], staging_abs[kCodegenPathSize];
  if (!codegen_path_join(out_abs, sizeof out_abs, d->project_root, d->out_dir) ||
      !codegen_path_join(staging_abs, sizeof staging_abs, d->project_root, staging_rel.c_str())) {
    codegen_copy(error, capacity, "The project folder's path is too long.");
    return 0;
  }
  remove_tree(staging_abs);  // what a killed run left
  {
    const std::string parent = std::filesystem::path(staging_abs).parent_path().string();
    codegen_mkdir_p(parent.c_str());
    if (mkdir(staging_abs, 0777) != 0) {
      codegen_unwritable_text(error, capacity, parent.c_str(), errno);
      return 0;
    }
  }
  std::vector<const char*> argv = {d->python_path, d->cli_path, "generate", "--project-root", d->project_root,
                                   "--rom",        rom,         "--cfg-dir", d->cfg_dir,     "--out-dir",
                                   staging_rel.c_str()};
  if (d->use_funcs_header) {
    argv.push_back("--funcs-h");
    argv.push_back(d->funcs_header);
  }
  if (d->use_cfg_roots) argv.push_back("--cfg-roots");
  if (desc && desc->expected_crc32 && *desc->expected_crc32) {
    argv.push_back("--expected-crc32");
    argv.push_back(desc->expected_crc32);
  }
  if (desc && desc->expected_sha256 && *desc->expected_sha256) {
    argv.push_back("--expected-sha256");
    argv.push_back(desc->expected_sha256);
  }
  argv.push_back("--json-progress");
  argv.push_back(nullptr);

  const std::vector<std::string> env = codegen_child_environment();
  const std::vector<const char*> envp = codegen_envp(env);
  ProgressTarget target{progress, job};
  int code = -1, spawn_error = 0;
  // Standard output carries the progress lines; standard error (a Python
  // traceback, a plain message) is logged and quoted like any other line.
  const bool ran = codegen_run_lines(argv.data(), envp.data(), d->project_root, to_progress, to_log, &target, job,
                                     codegen_build_lock_fd(), &code, &spawn_error);
  if (hux_job_stop_requested(job)) {
    remove_tree(staging_abs);
    codegen_copy(error, capacity, kGenerateStoppedText);
    return 0;
  }
  if (!ran) {
    remove_tree(staging_abs);
    codegen_copy(error, capacity, "Failed to spawn corvelquin generate.");
    host_say(stderr, "corvelquin-codegen: cannot start %s: %s\n", d->python_path, std::strerror(spawn_error));
    return 0;
  }
  if (code != 0) {
    remove_tree(staging_abs);
    if (code == 3) codegen_copy(error, capacity, "ROM verification failed (wrong dump).");
    else codegen_failure_text(error, capacity, "corvelquin generate", code);
    return 0;
  }
  const std::string marker =
      marker_inside(d->out_dir, codegen_text_or(desc ? desc->generated_marker : nullptr, "src/gen/dispatch_v2.c"));
  if (!marker.empty() && !codegen_is_file((std::string(staging_abs) + "/" + marker).c_str())) {
    remove_tree(staging_abs);
    char why[kCodegenPathSize + 128];
    std::snprintf(why, sizeof why, "corvelquin generate ended without writing %s/%s: its output is incomplete and was "
                  "not used.", d->out_dir, marker.c_str());
    codegen_log_line(why);
    codegen_copy(error, capacity, why);
    return 0;
  }
  const std::string aside = staging_abs + std::string("-old");
  remove_tree(aside);
  const int err = platform_replace_dir(staging_abs, out_abs, aside.c_str());
  if (err != 0) {
    remove_tree(staging_abs);
    codegen_unwritable_text(error, capacity, std::filesystem::path(out_abs).parent_path().c_str(), err);
    return 0;
  }
  remove_tree(staging_abs);  // the sources it replaced
  return 1;
}

int codegen_generate(const char* rom_path, char* result, size_t result_size, char* error, size_t error_size,
                     HuxProgressFn progress, void* job) {
  const CodegenDriver* d = codegen_driver();
  if (!d->attached) {
    codegen_copy(error, error_size, "Local codegen tools are not available.");
    return 0;
  }
  // A folder the build cannot take: nothing runs (its sources would never
  // be built).
  if (d->blocked_text[0]) {
    codegen_copy(error, error_size, d->blocked_text);
    return 0;
  }
  if (!rom_path || !*rom_path) {
    codegen_copy(error, error_size, "No ROM selected.");
    return 0;
  }
  if (!toolchain_locate_tools(error, error_size)) return 0;
  // Refused while another run is alive: its log, notice and sources are its own.
  CodegenRunLock lock;
  if (!lock.take(error, error_size)) return 0;
  clear_kept();
  // A build folder we cannot write would fail the rebuild later and name a
  // log that does not exist: said now, with the folder.
  if (d->build_dir[0] && !codegen_open_rebuild_log()) {
    codegen_unwritable_text(error, error_size, d->build_dir, g_log.open_error);
    return 0;
  }
  if (g_log.file) {
    std::fprintf(g_log.file, "\n==== %s ====\n", "corvelquin generate");
    std::fflush(g_log.file);
  }
  host_say(stderr, "corvelquin-codegen: ==== %s ====\n", "corvelquin generate");
  // Said at the next start unless this run gets to say how it ended.
  codegen_note_unfinished(kGenerateStoppedText);
  report(progress, job, 0.02f, "Starting corvelquin generate\u2026");
  if (!codegen_run_generator(rom_path, progress, job, error, error_size)) {
    log_outcome(error);
    if (hux_job_stop_requested(job)) codegen_note_unfinished(kGenerateStoppedText);
    else codegen_note_unfinished((std::string("The last generation of the game's sources failed. ") + error).c_str());
    return 0;
  }
  log_outcome("Generate complete");
  // The rebuild follows at once; until it ends, a stop is its own, and the
  // build folder stays locked for it.
  if (d->rebuilt_exe[0]) {
    codegen_note_unfinished(kRebuildStoppedText);
    lock.carry();
  } else {
    codegen_forget_unfinished();
  }
  codegen_copy(result, result_size, rom_path);
  report(progress, job, 1.0f, "Generate complete");
  return 1;
}

void codegen_generator_reset_for_tests(void) {
  if (g_log.file) std::fclose(g_log.file);
  g_log = GenerateLog{};
}
