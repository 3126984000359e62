#include "codegen/generator.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "codegen/codegen_driver.h"
#include "codegen/toolchain.h"
#include "host/app/working_folder.h"
#include "platform/process.h"

namespace {

constexpr int kKeptLines = 6;
constexpr size_t kKeptLineSize = 200;  // 199 characters
constexpr size_t kHintSize = 240;      // 239 characters
constexpr size_t kReadPiece = 512;

// The generate log and what the failure sentence quotes from it; touched only
// by the job that runs the generator (one at a time).
struct GenerateLog {
  FILE* file;
  char path[kCodegenPathSize];
  char kept[kKeptLines][kKeptLineSize];  // oldest first
  int kept_count;
  char hint[kHintSize];
};

GenerateLog g_log;

const char* const kErrorMarks[] = {"error", "Error", "ERROR", "FAILED", "undefined reference", "fatal",
                                   "No such file", "ninja: build stopped"};

void keep_line(const char* line) {
  if (g_log.kept_count == kKeptLines) {
    std::memmove(g_log.kept[0], g_log.kept[1], sizeof g_log.kept[0] * (kKeptLines - 1));
    g_log.kept_count--;
  }
  codegen_copy(g_log.kept[g_log.kept_count++], line);
}

void clear_kept(void) {
  g_log.kept_count = 0;
  g_log.hint[0] = '\0';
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

// Appends `a` and `b` as far as `capacity` allows.
void str_append(char* out, size_t capacity, const char* a, const char* b) {
  const size_t n = std::strlen(out);
  if (n + 1 < capacity) std::snprintf(out + n, capacity - n, "%s%s", a, b);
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
  return g_log.file != nullptr;
}

const char* codegen_rebuild_log_path(void) { return g_log.path; }

void codegen_log_line(const char* line) {
  if (!line) return;
  std::fprintf(stderr, "  %s\n", line);
  if (g_log.file) {
    std::fprintf(g_log.file, "%s\n", line);
    std::fflush(g_log.file);
  }
  if (!g_log.hint[0] && std::strstr(line, "still dirty after 100 tries"))
    codegen_copy(g_log.hint,
                 "Files in this folder are dated in the future (zip from another time zone). In this folder run: find "
                 ". -exec touch {} +");
  for (const char* mark : kErrorMarks)
    if (std::strstr(line, mark)) {
      keep_line(line);
      break;
    }
}

void codegen_failure_text(char* out, size_t capacity, const char* what, int exit_code) {
  if (out && capacity) {
    std::snprintf(out, capacity, "%s failed (exit %d).", what, exit_code);
    auto room = [&] { return std::strlen(out) + 1 < capacity; };
    if (g_log.hint[0] && room()) str_append(out, capacity, "\n", g_log.hint);
    for (int i = g_log.kept_count - 1; i >= 0 && i >= g_log.kept_count - 2 && room(); i--) {
      char piece[130];
      std::snprintf(piece, sizeof piece, "\n%.120s", g_log.kept[i]);
      str_append(out, capacity, piece, "");
    }
    if (g_log.path[0] && room()) str_append(out, capacity, "\nLog: ", g_log.path);
  }
  std::fprintf(stderr, "corvelquin-codegen: %s failed (exit %d)\n", what, exit_code);
  if (g_log.hint[0]) std::fprintf(stderr, "corvelquin-codegen: %s\n", g_log.hint);
  for (int i = 0; i < g_log.kept_count; i++) std::fprintf(stderr, "corvelquin-codegen:   %s\n", g_log.kept[i]);
  if (g_log.path[0]) std::fprintf(stderr, "corvelquin-codegen: full log: %s\n", g_log.path);
}

// ---- Running the generator ----------------------------------------------------------------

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
  std::vector<const char*> argv = {d->python_path, d->cli_path, "generate", "--project-root", d->project_root,
                                   "--rom",        rom,         "--cfg-dir", d->cfg_dir,     "--out-dir",
                                   d->out_dir};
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

  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    codegen_copy(error, capacity, "Could not create the generator's output pipe.");
    return 0;
  }
  const std::vector<std::string> env = codegen_child_environment();
  const std::vector<const char*> envp = codegen_envp(env);
  PlatformSpawn spawn{argv.data(), envp.data(), d->project_root, fds[1], -1, false, false};
  pid_t pid;
  const int err = platform_spawn(&spawn, &pid);
  close(fds[1]);
  if (err != 0) {
    close(fds[0]);
    codegen_copy(error, capacity, "Failed to spawn corvelquin generate.");
    std::fprintf(stderr, "corvelquin-codegen: cannot start %s: %s\n", d->python_path, std::strerror(err));
    return 0;
  }

  ProgressTarget target{progress, job};
  GeneratorLines lines{};
  char piece[kReadPiece];
  for (;;) {
    const ssize_t n = read(fds[0], piece, sizeof piece);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    codegen_lines_feed(&lines, piece, size_t(n), to_progress, &target);
  }
  close(fds[0]);
  codegen_lines_finish(&lines, to_progress, &target);
  const int code = platform_wait(pid);
  if (code == 0) return 1;
  if (code == 3) {
    codegen_copy(error, capacity, "ROM verification failed (wrong dump).");
    return 0;
  }
  codegen_failure_text(error, capacity, "corvelquin generate", code);
  return 0;
}

int codegen_generate(const char* rom_path, char* result, size_t result_size, char* error, size_t error_size,
                     HuxProgressFn progress, void* job) {
  const CodegenDriver* d = codegen_driver();
  if (!d->attached) {
    codegen_copy(error, error_size, "Local codegen tools are not available.");
    return 0;
  }
  if (!rom_path || !*rom_path) {
    codegen_copy(error, error_size, "No ROM selected.");
    return 0;
  }
  if (!toolchain_locate_tools(error, error_size)) return 0;
  clear_kept();
  codegen_open_rebuild_log();
  if (g_log.file) {
    std::fprintf(g_log.file, "\n==== %s ====\n", "corvelquin generate");
    std::fflush(g_log.file);
  }
  std::fprintf(stderr, "corvelquin-codegen: ==== %s ====\n", "corvelquin generate");
  report(progress, job, 0.02f, "Starting corvelquin generate\u2026");
  if (!codegen_run_generator(rom_path, progress, job, error, error_size)) return 0;
  codegen_copy(result, result_size, rom_path);
  report(progress, job, 1.0f, "Generate complete");
  return 1;
}

void codegen_generator_reset_for_tests(void) {
  if (g_log.file) std::fclose(g_log.file);
  g_log = GenerateLog{};
}
