// Coverage capture: the switch, where the journal and the checkpoint go, and
// writing them. The records themselves are in tier2_records.cpp.
#include "runtime/tier2_coverage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/checksums.h"
#include "base/json_text.h"
#include "base/text_util.h"
#include "core/console_hooks.h"
#include "platform/dir_publish.h"
#include "runtime/frame_driver.h"
#include "runtime/game_side.h"
#include "runtime/tier2_internal.h"

int g_tier2_capture;
bool g_tier2_resolved;

namespace {

constexpr size_t kPathBytes = TIER2_PATH_MAX + 1;
constexpr size_t kTempPathBytes = 1100;             // "<export>.tmp"
constexpr size_t kCaptureIdBytes = 160;
constexpr size_t kTitleChars = 79;                  // of a title in paths and the capture id
constexpr size_t kRomTitleChars = 127;              // of the title inside the files
constexpr size_t kIdentityBytes = 256;              // an escaped identity text
constexpr size_t kJournalBufferBytes = 65536;
constexpr uint64_t kMaxExecutableBytes = 256u << 20;  // larger executables get no build digest
constexpr int64_t kCheckpointSeconds = 4;             // a checkpoint once more than this has passed
constexpr int kBooleanChars = 8;                      // longer switch values are ignored silently

struct Switch {
  bool game_request;
  bool mod_request;
  int config_override;  // -1 unset, 0, 1
  int launch_override;  // -1 unset, 0, 1
  bool expose_mod;
  const char* source;
};

struct Files {
  char export_path[kPathBytes];
  char journal_path[kPathBytes];
  char capture_id[kCaptureIdBytes];
  char build_digest[65];
  bool paths_ready;
  bool prepared_while_off;
  bool failed;                // a path, journal or flush error happened
  FILE* journal;
  uint64_t sequence;
  uint32_t prepare_count;
  uint64_t journal_failures;  // journal rows that could not be written
  bool ticking;               // the frame tick has run since capture began
  int64_t last_second;
  int64_t last_checkpoint;
  int verbose;                // -1 until CORVELQUIN_TIER2_VERBOSE is read
};

constexpr Switch kNoInputs = {false, false, -1, -1, false, "default"};

Switch g_switch = kNoInputs;
Files g_files = [] {
  Files f{};
  f.verbose = -1;
  return f;
}();
bool g_close_registered;
char g_journal_buffer[kJournalBufferBytes];
char g_reported_boolean[kBooleanChars];  // the invalid switch value last reported

// The variable's value; null when unset or empty.
const char* env_value(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? v : nullptr;
}

// CORVELQUIN_TIER2_CAPTURE, else CORVELQUIN_TIER2: 1 or 0 when it decides,
// -1 when it does not.
int boolean_switch(void) {
  const char* v = env_value("CORVELQUIN_TIER2_CAPTURE");
  if (!v) v = env_value("CORVELQUIN_TIER2");
  if (!v || std::strlen(v) >= size_t(kBooleanChars)) return -1;
  uint8_t on = 0;
  if (parse_bool(v, &on)) return on;
  char lower[kBooleanChars];
  size_t i = 0;
  for (; v[i]; ++i) lower[i] = v[i] >= 'A' && v[i] <= 'Z' ? char(v[i] - 'A' + 'a') : v[i];
  lower[i] = '\0';
  // The switch is worked out again at every change of another input: tell
  // about a value once.
  if (std::strcmp(lower, g_reported_boolean) != 0) {
    std::fprintf(stderr, "[coverage] invalid boolean '%s'; override ignored\n", lower);
    std::memcpy(g_reported_boolean, lower, sizeof lower);
  }
  return -1;
}

// CORVELQUIN_TIER2_JOURNAL when it names a journal; "0" names none.
const char* journal_switch(void) {
  const char* v = env_value("CORVELQUIN_TIER2_JOURNAL");
  return v && std::strcmp(v, "0") != 0 ? v : nullptr;
}

// An identity text of the game side: the text, or the fallback when the
// game side gives none.
const char* identity(const char* GameSideExports::*field, const char* fallback) {
  const GameSideExports* gs = recomp_game_side();
  const char* text = gs ? gs->*field : nullptr;
  return text && *text ? text : fallback;
}

// Letters, digits and "-" kept, every other character "_", at most 79.
void reduce_title(const char* title, char out[kTitleChars + 1]) {
  size_t n = 0;
  for (; title[n] && n < kTitleChars; ++n) {
    const char c = title[n];
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    out[n] = keep ? c : '_';
  }
  out[n] = '\0';
}

// snprintf into a path buffer; false when the text would be longer than a
// path may be.
template <typename... Args>
bool format_path(char (&out)[kPathBytes], const char* fmt, Args... args) {
  const int n = std::snprintf(out, sizeof out, fmt, args...);
  return n >= 0 && size_t(n) <= TIER2_PATH_MAX;
}

bool make_folder(const char* path) { return mkdir(path, 0777) == 0 || errno == EEXIST; }

// Makes every missing folder on the way to `path` ("~/.local/share" may not
// exist yet on a fresh machine).
bool make_folders(const char* path) {
  char part[kPathBytes];
  if (std::snprintf(part, sizeof part, "%s", path) >= int(sizeof part)) return false;
  for (char* p = part + 1; *p; ++p) {
    if (*p != '/') continue;
    *p = '\0';
    const bool made = make_folder(part);
    *p = '/';
    if (!made) return false;
  }
  return make_folder(part);
}

// SHA-256 of the running executable in lower-case hex, read in blocks; the
// text stays empty when the file cannot be read whole or is empty or larger
// than 256 MiB.
void hash_executable(char out[65]) {
  const int fd = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  Sha256Stream sha;
  sha256_stream_init(&sha);
  uint64_t total = 0;
  static uint8_t block[65536];
  while (ok) {
    const ssize_t n = read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    total += uint64_t(n);
    ok = total <= kMaxExecutableBytes;
    if (ok) sha256_stream_update(&sha, block, size_t(n));
  }
  close(fd);
  if (!ok || total == 0) return;
  uint8_t digest[32];
  sha256_stream_finish(&sha, digest);
  hex_lower(digest, sizeof digest, out);
}

// The export path and the folders on its way (made only while capture is on).
bool make_export_path(const char* reduced_title) {
  Files& f = g_files;
  if (const char* manifest = env_value("CORVELQUIN_TIER2_MANIFEST"))
    return format_path(f.export_path, "%s", manifest);
  char folder[kPathBytes], title_folder[kPathBytes];
  const char* dir = env_value("CORVELQUIN_COVERAGE_DIR");
  // The user's data folder: LOCALAPPDATA where it is set, else the XDG one
  // ($XDG_DATA_HOME, else ~/.local/share), else the working folder.
  const char* base = env_value("LOCALAPPDATA");
  const char* xdg = env_value("XDG_DATA_HOME");
  const char* home = env_value("HOME");
  bool named = false;
  if (dir) named = format_path(folder, "%s", dir);
  else if (base || xdg) named = format_path(folder, "%s/corvelquin-coverage", base ? base : xdg);
  else if (home) named = format_path(folder, "%s/.local/share/corvelquin-coverage", home);
  else named = format_path(folder, "./corvelquin-coverage");
  if (!named || (g_tier2_capture && !(dir ? make_folder(folder) : make_folders(folder)))) return false;
  if (!format_path(title_folder, "%s/%s", folder, reduced_title)) return false;
  if (g_tier2_capture && !make_folder(title_folder)) return false;
  return format_path(f.export_path, "%s/%s.json", title_folder, f.capture_id);
}

// CORVELQUIN_TIER2_JOURNAL when it fits, else the export path with ".jsonl"
// in place of its ".json".
bool make_journal_path(void) {
  Files& f = g_files;
  const char* named = journal_switch();
  if (named && std::strlen(named) <= TIER2_PATH_MAX) return format_path(f.journal_path, "%s", named);
  size_t n = std::strlen(f.export_path);
  if (n >= 5 && std::strcmp(f.export_path + n - 5, ".json") == 0) n -= 5;
  return format_path(f.journal_path, "%.*s.jsonl", int(n), f.export_path);
}

// The game name as the files carry it: control characters, double quotes
// and backslashes become "_", cut to 127 bytes without splitting a UTF-8
// character.
void rom_title_text(const char* title, char* out, size_t cap) {
  char plain[kRomTitleChars + 1];
  size_t n = 0;
  for (; title && title[n] && n < kRomTitleChars; ++n) {
    const unsigned char c = static_cast<unsigned char>(title[n]);
    plain[n] = c < 0x20 || c == 0x7F || c == '"' || c == '\\' ? '_' : char(c);
  }
  plain[n] = '\0';
  json_escape(out, cap, plain);
}

}  // namespace

// ---- the switch ------------------------------------------------------------------

int tier2_capture_enabled(void) {
  if (!g_tier2_resolved) tier2_resolve_capture();
  return g_tier2_capture;
}

void tier2_set_game_request(bool requested) {
  g_switch.game_request = requested;
  tier2_resolve_capture();
}

void tier2_set_mod_request(int on) {
  g_switch.mod_request = on != 0;
  tier2_resolve_capture();
}

void tier2_set_overrides(bool expose, int config_override, int launch_override) {
  g_switch.expose_mod = expose;
  g_switch.config_override = config_override;
  g_switch.launch_override = launch_override;
  tier2_resolve_capture();
}

int tier2_expose_coverage_mod(void) { return g_switch.expose_mod ? 1 : 0; }

const char* tier2_capture_source(void) {
  if (!g_tier2_resolved) tier2_resolve_capture();
  return g_switch.source;
}

void tier2_resolve_capture(void) {
  Switch& s = g_switch;
  int on = s.game_request || s.mod_request;
  s.source = s.mod_request ? "mod" : "default";
  if (s.config_override == 0 || s.config_override == 1) {
    on = s.config_override;
    s.source = "config";
  }
  const int boolean = boolean_switch();
  if (boolean >= 0) {
    on = boolean;
    s.source = "environment";
  } else if (journal_switch()) {
    on = 1;
    s.source = "journal environment";
  }
  if (s.launch_override == 0 || s.launch_override == 1) {
    on = s.launch_override;
    s.source = "launch";
  }

  const bool was_on = g_tier2_resolved && g_tier2_capture;
  if (was_on && !on) {
    const GameSideExports* gs = recomp_game_side();
    if (gs && gs->tier2_capture_off_hook) gs->tier2_capture_off_hook();
    tier2_journal_flush();
  }
  // Paths made while capture was off made no folders and have no digest.
  if (!was_on && on && g_files.prepared_while_off) g_files.paths_ready = false;
  g_tier2_capture = on;
  g_tier2_resolved = true;
  g_console_hooks.coproc_cost = on ? tier2_cost_sample_coproc : nullptr;
}

// ---- paths ------------------------------------------------------------------------

void tier2_prepare_paths(const char* title) {
  Files& f = g_files;
  if (f.paths_ready) return;
  if (!g_tier2_resolved) tier2_resolve_capture();
  f.paths_ready = true;
  f.prepared_while_off = !g_tier2_capture;
  if (g_tier2_capture && !f.build_digest[0]) hash_executable(f.build_digest);
  tier2_journal_close();  // a journal of earlier paths (none is open in practice)
  f.failed = false;

  char reduced[kTitleChars + 1];
  reduce_title(title ? title : "unknown", reduced);
  ++f.prepare_count;
  std::snprintf(f.capture_id, sizeof f.capture_id, "%s_%lld_p%ld_s%u", reduced, (long long)std::time(nullptr),
                (long)getpid(), f.prepare_count);

  if (!make_export_path(reduced) || !make_journal_path()) {
    f.export_path[0] = f.journal_path[0] = '\0';
    f.failed = true;
    std::fprintf(stderr, "[coverage] cannot create capture directory/path\n");
    return;
  }
  std::fprintf(stderr, "[coverage] %s (%s); export: %s\n", g_tier2_capture ? "enabled" : "disabled",
               g_switch.source, f.export_path);
}

const char* tier2_export_path(const char* title) {
  tier2_prepare_paths(title);
  return g_files.export_path;
}

const char* tier2_journal_path(void) { return g_files.journal_path; }
const char* tier2_capture_id(void) { return g_files.capture_id; }
const char* tier2_build_digest(void) { return g_files.build_digest; }

// ---- the journal ---------------------------------------------------------------------

FILE* tier2_journal_open(const char* title) {
  Files& f = g_files;
  if (!tier2_capture_on()) return nullptr;
  tier2_prepare_paths(title);
  if (f.failed) return nullptr;
  if (f.journal) return f.journal;
  FILE* j = std::fopen(f.journal_path, "ae");
  if (!j) {
    std::fprintf(stderr, "[coverage] cannot open journal: %s\n", f.journal_path);
    f.failed = true;
    return nullptr;
  }
  std::setvbuf(j, g_journal_buffer, _IOFBF, sizeof g_journal_buffer);
  if (!g_close_registered) g_close_registered = std::atexit(tier2_journal_close) == 0;
  f.journal = j;
  return j;
}

void tier2_journal_flush(void) {
  Files& f = g_files;
  if (!f.journal || std::fflush(f.journal) == 0) return;
  if (!f.failed) std::fprintf(stderr, "[coverage] journal flush failed\n");  // once
  f.failed = true;
}

void tier2_journal_close(void) {
  Files& f = g_files;
  if (!f.journal) return;
  const bool closed = std::fclose(f.journal) == 0;
  f.journal = nullptr;
  if (closed) return;
  std::fprintf(stderr, "[coverage] journal close failed\n");
  f.failed = true;
}

void tier2_journal_row(const Tier2SiteRecord* site) {
  const char* title = recomp_game_name();
  FILE* j = tier2_journal_open(title);
  if (!j) {
    ++g_files.journal_failures;
    return;
  }
  tier2_write_header(j, title, false);
  std::fputs("\"row\":", j);
  tier2_write_site(j, site);
  std::fputs("}\n", j);
  if (std::ferror(j)) ++g_files.journal_failures;
}

void tier2_write_header(FILE* out, const char* title, bool checkpoint) {
  char name[kRomTitleChars + 8];
  rom_title_text(title, name, sizeof name);
  char sha[kIdentityBytes], module[kIdentityBytes], program[kIdentityBytes], generation[kIdentityBytes],
      mapper[kIdentityBytes];
  json_escape(sha, sizeof sha, identity(&GameSideExports::tier2_rom_sha256, ""));
  json_escape(module, sizeof module, identity(&GameSideExports::tier2_module_id, "main"));
  json_escape(program, sizeof program, identity(&GameSideExports::tier2_program_digest, ""));
  json_escape(generation, sizeof generation, identity(&GameSideExports::tier2_generation_digest, ""));
  json_escape(mapper, sizeof mapper, identity(&GameSideExports::tier2_mapper, "unknown"));
  std::fprintf(out,
               "{\"schema\":\"corvelquin tier2 %s v2\",\"capture_id\":\"%s\",\"rom_title\":\"%s\",\"sequence\":%llu,"
               "\"identity\":{\"rom_sha256\":\"%s\",\"module_id\":\"%s\",\"program_digest\":\"%s\","
               "\"build_digest\":\"%s\",\"generation_digest\":\"%s\",\"mapper\":\"%s\"},",
               checkpoint ? "coverage" : "discovery", g_files.capture_id, name,
               (unsigned long long)g_files.sequence, sha, module, program, g_files.build_digest, generation,
               mapper);
}

uint64_t tier2_next_sequence(void) { return ++g_files.sequence; }

bool tier2_has_identity(void) { return identity(&GameSideExports::tier2_rom_sha256, "")[0] != '\0'; }

bool tier2_failed(void) { return g_files.failed; }

// ---- checkpoints ----------------------------------------------------------------------

void tier2_frame_tick(void) {
  if (!tier2_capture_on()) return;
  Files& f = g_files;
  const int64_t t = int64_t(std::time(nullptr));
  if (!f.ticking) {
    f.ticking = true;
    f.last_checkpoint = t;
  }
  if (t != f.last_second) {
    tier2_journal_flush();
    f.last_second = t;
  }
  if (t - f.last_checkpoint > kCheckpointSeconds) {
    tier2_checkpoint_if_enabled(recomp_game_name());
    f.last_checkpoint = t;
  }
}

void tier2_checkpoint_if_enabled(const char* title) {
  if (!tier2_capture_on() || !tier2_has_identity()) return;
  Files& f = g_files;
  tier2_prepare_paths(title);
  const bool written = tier2_write_checkpoint(f.export_path, title);
  if (f.verbose < 0) {
    const char* v = std::getenv("CORVELQUIN_TIER2_VERBOSE");
    f.verbose = v && v[0] && v[0] != '0' ? 1 : 0;
  }
  // Only a checkpoint that is in place is announced.
  if (written && f.verbose) std::fprintf(stderr, "[tier2] per-run coverage manifest: %s\n", f.export_path);
}

bool tier2_write_checkpoint(const char* export_path, const char* title) {
  if (!tier2_capture_on() || !export_path || !*export_path) return false;
  char temp[kTempPathBytes];
  const int n = std::snprintf(temp, sizeof temp, "%s.tmp", export_path);
  if (n < 0 || size_t(n) >= sizeof temp) return false;
  FILE* out = std::fopen(temp, "we");
  if (!out) {
    std::fprintf(stderr, "[coverage] cannot write checkpoint: %s\n", temp);
    return false;
  }
  static char buffer[65536];
  std::setvbuf(out, buffer, _IOFBF, sizeof buffer);

  tier2_next_sequence();
  tier2_write_header(out, title, true);
  const GameSideExports* gs = recomp_game_side();
  const uint32_t* tier_hits = gs ? gs->tier2_total_tier_hits : nullptr;
  const Files& f = g_files;
  std::fprintf(out,
               "\"total_tier_hits\":%ld,\"distinct_sites\":%d,\"overflowed_tuples\":%llu,"
               "\"journal_write_failures\":%llu,\"discoveries\":[",
               long(tier_hits ? *tier_hits : 0), int(tier2_site_count()),
               (unsigned long long)tier2_overflowed_tuples(),
               (unsigned long long)(f.journal_failures + (f.failed ? 1 : 0)));
  tier2_write_sites(out, "  ");
  std::fprintf(out, "],\"ram_routines_overflow\":%llu,\"ram_routines\":[",
               (unsigned long long)tier2_ram_routines_overflow());
  tier2_write_ram_routines(out, "  ");
  std::fputs("],", out);
  tier2_write_costs(out);
  std::fputs("\"checkpoint_complete\":true}\n", out);

  // Only a document that reached the disk whole is put in place; the rename
  // then swaps it in at once, so a crash at any point leaves the previous
  // export or the new one, never part of one.
  bool ok = std::fflush(out) == 0 && !std::ferror(out) && fsync(fileno(out)) == 0;
  ok = std::fclose(out) == 0 && ok;
  ok = ok && tier2_replace_file(temp, export_path);
  if (!ok) std::fprintf(stderr, "[coverage] checkpoint failed; previous export retained: %s\n", export_path);
  tier2_journal_flush();
  return ok;
}

bool tier2_replace_file(const char* from, const char* to) {
  if (!from || !to || std::rename(from, to) != 0) return false;
  // The new name on disk too; best effort, the replacement has happened.
  char* folder = path_replace_name(to, ".");
  if (folder) (void)platform_sync_dir(folder);
  std::free(folder);
  return true;
}

// ---- tests ------------------------------------------------------------------------------

void tier2_forget_all(void) {
  if (g_files.journal) std::fclose(g_files.journal);
  g_files = Files{};
  g_files.verbose = -1;
  g_switch = kNoInputs;
  g_reported_boolean[0] = '\0';
  g_tier2_capture = 0;
  g_tier2_resolved = false;
  g_console_hooks.coproc_cost = nullptr;
  tier2_records_forget();
}
