#include "launcher/content/selection_files.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "base/text_util.h"
#include "host/app/working_folder.h"
#include "launcher/content/content_identity.h"
#include "launcher/content/content_selection.h"
#include "launcher/consoles/discs.h"

namespace {

constexpr size_t kReadPathMax = 1023;      // longest remembered path taken
constexpr size_t kJoinedPathLimit = 1100;  // a written file's folder and name stay below this
constexpr size_t kDiscSetTextLimit = 4160;
constexpr char kRomCfg[] = "rom.cfg";
constexpr char kDiscCfg[] = "disc.cfg";
constexpr char kBiosCfg[] = "bios.cfg";

bool has_text(const char* s) { return s && *s; }

bool has_separator(const char* name) { return std::strchr(name, '/') || std::strchr(name, '\\'); }

// A name that already says where it lives: a folder part or a drive letter.
bool names_its_folder(const char* name) { return has_separator(name) || (name[0] && name[1] == ':'); }

const char* file_part(const char* path) {
  const char* base = path;
  for (const char* p = path; *p; p++)
    if (*p == '/' || *p == '\\') base = p + 1;
  return base;
}

int read_one(const char* path, char* out, size_t capacity) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return 0;
  char line[kReadPathMax + 1];
  const int got = hux_cfg_first_line(f, line, sizeof line);
  std::fclose(f);
  if (!got || !file_exists(line) || std::strlen(line) >= capacity) return 0;
  std::memcpy(out, line, std::strlen(line) + 1);
  return 1;
}

// The folder part of a path (before its last "/" or "\"), when it has one
// and it is shorter than 1,024 characters.
bool folder_of(const char* path, std::string* out) {
  const char* base = file_part(path);
  if (base == path) return false;
  const size_t len = size_t(base - path - 1);
  if (len >= 1024) return false;
  out->assign(path, len);
  return true;
}

void write_everywhere(LauncherModel* m, const char* name, const char* value) {
  hux_cfg_write_line(nullptr, name, value);
  char exe[1024];
  if (hux_exe_dir(exe, sizeof exe)) hux_cfg_write_line(exe, name, value);
  std::string script_folder;
  if (m->rebuild_script_path[0] && folder_of(m->rebuild_script_path, &script_folder))
    hux_cfg_write_line(script_folder.c_str(), name, value);
}

}  // namespace

int hux_cfg_first_line(FILE* file, char* out, size_t capacity) {
  if (!file || !out || !capacity) return 0;
  // Room for the longest path, its CR and LF, and one more character that
  // tells a too-long line.
  char line[kReadPathMax + 3];
  if (!std::fgets(line, sizeof line, file)) return 0;
  size_t n = std::strlen(line);
  const bool whole = (n && line[n - 1] == '\n') || std::feof(file);
  while (n && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = '\0';
  if (!whole || n == 0 || n > kReadPathMax || n >= capacity) return 0;
  std::memcpy(out, line, n + 1);
  return 1;
}

int hux_cfg_read_line(const char* name, char* out, size_t capacity) {
  if (!out || !capacity) return 0;
  out[0] = '\0';
  if (!has_text(name)) return 0;
  if (read_one(name, out, capacity)) return 1;
  if (names_its_folder(name)) return 0;  // the executable's folder would give the same file
  char exe[1024];
  if (!hux_exe_dir(exe, sizeof exe)) return 0;
  const std::string beside = std::string(exe) + "/" + name;
  return read_one(beside.c_str(), out, capacity);
}

void hux_cfg_write_line(const char* folder, const char* name, const char* value) {
  if (!has_text(name)) return;
  std::string path;
  if (has_text(folder)) {
    path = folder;
    if (path.back() != '/' && path.back() != '\\') path += '/';
  }
  path += name;
  if (path.size() >= kJoinedPathLimit) return;
  if (!has_text(value)) {
    (void)std::remove(path.c_str());
    return;
  }
  const std::string text = std::string(value) + "\n";
  // A folder we may not write is no error: the other copies still count.
  (void)write_file_replace(path.c_str(), text.data(), text.size());
}

int hux_model_load_selections(const LauncherConfig* config, const char* current_rom_path, char* out, size_t size) {
  if (!out || !size) return 0;
  out[0] = '\0';
  if (has_text(current_rom_path) && file_exists(current_rom_path)) return 0;
  const char* name = config && has_text(config->rom_cfg_name) ? config->rom_cfg_name : kRomCfg;
  if (hux_cfg_read_line(name, out, size)) return 1;
  if (!str_ieq(file_part(name), kRomCfg) && hux_cfg_read_line(kRomCfg, out, size)) return 1;
  if (!str_ieq(file_part(name), kDiscCfg)) return hux_cfg_read_line(kDiscCfg, out, size);
  return 0;
}

void hux_model_save_rom_cfg(LauncherModel* m) {
  if (!m || m->setup_jobs_available || hux_model_located_disc_count(m) > 1) return;
  if (m->profile && m->profile->media_kind == 1) return;
  if (!m->content_path[0] || !file_exists(m->content_path)) return;
  // A window closed over the paused game goes back to that game: the file
  // chosen meanwhile was never played and is not the next start's choice.
  if (m->resumes_paused_game) return;
  // A file PLAY will not start is not the next start's choice: an archive, an
  // empty or unreadable file, one the game refuses, or where the host expects
  // a particular dump, any other.
  if (hux_model_content_unplayable(m)) return;
  char full[1024];
  if (!path_make_absolute(m->content_path, full, sizeof full)) return;
  const char* name = has_text(m->rom_cfg_name) ? m->rom_cfg_name : kRomCfg;
  hux_cfg_write_line(nullptr, name, full);
  if (names_its_folder(name)) return;  // the same file again
  char exe[1024];
  if (hux_exe_dir(exe, sizeof exe)) hux_cfg_write_line(exe, name, full);
}

void hux_model_save_selections(LauncherModel* m) {
  if (!m) return;
  const char* rom = m->content_path;
  const char* bios = m->bios_used && m->settings.bios_path[0] ? m->settings.bios_path : "";

  const int discs = hux_model_disc_count(m);
  std::string disc_text = rom;
  if (discs >= 2 && hux_model_located_disc_count(m) > 0) {
    std::string joined;
    bool fits = true;
    for (int i = 0; i < discs && fits; i++) {
      const char* path = hux_model_disc_path(m, i);
      const size_t len = std::strlen(path);
      fits = joined.size() + len + 2 < kDiscSetTextLimit;
      if (!fits) break;
      if (i) joined += '\n';
      joined += path;
    }
    if (fits) disc_text = joined;
  }

  if (!m->selection_files_by_host) {
    // A cartridge file PLAY would not start (a refused one, or where the
    // host expects a particular dump, any other) leaves the remembered ROM
    // as it was: rom.cfg and disc.cfg (which a start falls back to) never
    // name it.
    if (!hux_model_content_unplayable(m)) {
      write_everywhere(m, kRomCfg, rom);
      write_everywhere(m, kDiscCfg, disc_text.c_str());
    }
    write_everywhere(m, kBiosCfg, bios);
  }

  if (discs > 1 && m->disc_set_saved_fn) {
    const char* paths[kModelMaxDiscs];
    const int n = discs < kModelMaxDiscs ? discs : kModelMaxDiscs;
    for (int i = 0; i < n; i++) paths[i] = hux_model_disc_path(m, i);
    m->disc_set_saved_fn(m->selection_hook_ctx, paths, n, bios);
  } else if (m->selection_saved_fn) {
    m->selection_saved_fn(m->selection_hook_ctx, rom, bios);
  }
}
