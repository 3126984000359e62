#include "launcher/consoles/password_save.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/text_util.h"
#include "launcher/content/launcher_files.h"
#include "launcher/text_copy.h"

namespace {

// Record: "QZTPASS\0", version 1, twelve digits 1..8, the check byte.
constexpr char kMagic[8] = {'Q', 'Z', 'T', 'P', 'A', 'S', 'S', '\0'};
constexpr uint8_t kVersion = 1;
constexpr int kDefaultMinSaveSize = 2048;
// Battery saves of the family are far smaller; a larger file is not one.
constexpr uint64_t kSaveLimit = uint64_t(16) << 20;
constexpr uint64_t kPasswordTextLimit = 4096;

bool has_text(const char* s) { return s && *s; }

size_t record_offset(const LauncherModel* m) { return m->password_offset > 0 ? size_t(m->password_offset) : 0; }

// The twelve digits of a typed password; false when it holds anything else.
bool parse_digits(const char* text, uint8_t digits[kPasswordDigits]) {
  int n = 0;
  for (const char* c = text; *c; c++) {
    if (*c == '\t' || *c == '\n' || *c == '\r' || *c == ' ' || *c == '-') continue;
    if (*c < '1' || *c > '8' || n == kPasswordDigits) return false;
    digits[n++] = uint8_t(*c - '0');
  }
  return n == kPasswordDigits;
}

bool record_valid(const uint8_t* r) {
  if (std::memcmp(r, kMagic, sizeof kMagic) != 0 || r[8] != kVersion) return false;
  for (int i = 0; i < kPasswordDigits; i++)
    if (r[9 + i] < 1 || r[9 + i] > 8) return false;
  return r[21] == hux_password_check_byte(r + 9);
}

void write_record_into_save(LauncherModel* m, const uint8_t digits[kPasswordDigits]) {
  uint8_t* data = nullptr;
  size_t size = 0;
  const HuxReadStatus status = hux_file_read_limited(m->password_save_path, kSaveLimit, &data, &size, nullptr);
  if (status != kHuxReadOk && !(status == kHuxReadCannotOpen && !hux_path_exists(m->password_save_path))) return;
  const size_t offset = record_offset(m);
  const size_t min_size = m->password_min_save_size < 1 ? kDefaultMinSaveSize : size_t(m->password_min_save_size);
  const size_t needed = std::max(min_size, offset + kPasswordRecordSize);
  if (needed > kSaveLimit) {
    std::free(data);
    return;
  }
  std::vector<uint8_t> save(data, data + size);
  std::free(data);
  if (save.size() < needed) save.resize(needed, 0);
  uint8_t* r = save.data() + offset;
  std::memcpy(r, kMagic, sizeof kMagic);
  r[8] = kVersion;
  std::memcpy(r + 9, digits, kPasswordDigits);
  r[21] = hux_password_check_byte(digits);
  (void)write_file_replace(m->password_save_path, save.data(), save.size());
}

}  // namespace

uint8_t hux_password_check_byte(const uint8_t digits[kPasswordDigits]) {
  uint8_t h = kPasswordCheckSeed ^ digits[0];
  for (int i = 1; i < kPasswordDigits; i++) h = uint8_t(h * 33) ^ digits[i];
  return h;
}

void hux_model_write_password(LauncherModel* m, const char* text) {
  if (!m) return;
  if (!text) text = "";
  if (!has_text(m->password_save_path)) {
    if (!has_text(m->password_text_path)) return;
    const std::string line = std::string(text) + "\n";
    if (write_file_replace(m->password_text_path, line.data(), line.size())) hux_model_read_password(m);
    return;
  }
  uint8_t digits[kPasswordDigits];
  if (!*text || !parse_digits(text, digits)) return;
  write_record_into_save(m, digits);
  hux_model_read_password(m);
}

void hux_model_read_password(LauncherModel* m) {
  if (!m) return;
  m->password_text[0] = '\0';
  uint8_t* data = nullptr;
  size_t size = 0;
  if (has_text(m->password_save_path)) {
    const size_t offset = record_offset(m);
    if (hux_file_read_limited(m->password_save_path, kSaveLimit, &data, &size, nullptr) == kHuxReadOk &&
        size >= offset + kPasswordRecordSize && record_valid(data + offset)) {
      const uint8_t* d = data + offset + 9;
      std::snprintf(m->password_text, sizeof m->password_text, "%u%u%u%u-%u%u%u%u-%u%u%u%u", d[0], d[1], d[2], d[3],
                    d[4], d[5], d[6], d[7], d[8], d[9], d[10], d[11]);
    }
  } else if (has_text(m->password_text_path) &&
             hux_file_read_limited(m->password_text_path, kPasswordTextLimit, &data, &size, nullptr) == kHuxReadOk) {
    size_t n = 0;
    while (n < size && data[n] != '\n' && n < sizeof m->password_text - 1) n++;
    while (n && data[n - 1] == '\r') n--;
    std::memcpy(m->password_text, data, n);
    m->password_text[n] = '\0';
  }
  std::free(data);
}

bool hux_battery_backup_path(const char* save_path, char* out, size_t capacity) {
  if (!has_text(save_path) || !out || !capacity) return false;
  const int n = std::snprintf(out, capacity, "%s.launcher.bak", save_path);
  return n > 0 && size_t(n) < capacity;
}

// Cleared is an empty save file, not a missing one: the game falls back to
// its own previous copy ("<save>.bak") when the save is missing, and an
// empty file tells it to start with empty battery RAM instead.
bool hux_model_clear_battery_save(LauncherModel* m) {
  char backup[kModelPathSize + 16], tmp[kModelPathSize + 16];
  if (!m) return false;
  m->battery_save_message[0] = '\0';
  if (!hux_battery_backup_path(m->battery_save_path, backup, sizeof backup)) return false;
  uint64_t size;
  if (!hux_file_size(m->battery_save_path, &size) || size == 0) return false;
  std::snprintf(tmp, sizeof tmp, "%s.tmp", m->battery_save_path);
  // Only a backup written whole lets the save go.
  if (!hux_file_copy(m->battery_save_path, backup)) return false;
  return hux_publish_file(m->battery_save_path, tmp, "", 0, true) == kHuxPublished;
}

namespace {

// The save's folder (the game's per-ROM folder may not be there yet), one
// level at a time; an existing folder is fine.
void make_parent_folders(const char* path) {
  char folder[kModelPathSize];
  std::snprintf(folder, sizeof folder, "%s", path);
  for (char* p = folder + 1; *p; p++) {
    if (*p != '/') continue;
    *p = '\0';
    (void)mkdir(folder, 0777);
    *p = '/';
  }
}

}  // namespace

namespace {

const char* name_of(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// A battery save is the cartridge's battery RAM byte for byte, so only a
// file of exactly that size is taken. A shorter one would leave the rest of
// the RAM empty, which the game reads as a damaged save; a longer one is
// most likely another game's save, or carries another emulator's trailer
// (a real-time clock's state, a 512-byte footer) that this game does not
// read and would drop at its next save. Both are refused rather than
// guessed at. With the size not known only an empty file is refused.
bool import_size_fits(LauncherModel* m, const char* name, uint64_t size) {
  const uint64_t wanted = m->battery_save_bytes;
  if (size == 0) {
    std::snprintf(m->battery_save_message, sizeof m->battery_save_message,
                  "Not imported: %s is empty; the save is unchanged.", name);
    return false;
  }
  if (wanted && size != wanted) {
    std::snprintf(m->battery_save_message, sizeof m->battery_save_message,
                  "Not imported: %s is %llu bytes, but this cartridge's battery save is %llu bytes.", name,
                  static_cast<unsigned long long>(size), static_cast<unsigned long long>(wanted));
    return false;
  }
  return true;
}

}  // namespace

// Read whole first, so the size checked is the size written.
bool hux_model_import_battery_save(LauncherModel* m, const char* path) {
  char backup[kModelPathSize + 16], tmp[kModelPathSize + 16];
  if (!m) return false;
  m->battery_save_message[0] = '\0';
  if (!has_text(path) || !hux_battery_backup_path(m->battery_save_path, backup, sizeof backup)) return false;
  const char* name = name_of(path);
  uint8_t* data = nullptr;
  size_t size = 0;
  uint64_t file_size = 0;
  const uint64_t limit = m->battery_save_bytes ? m->battery_save_bytes : kSaveLimit;
  const HuxReadStatus status = hux_file_read_limited(path, limit, &data, &size, &file_size);
  if (status == kHuxReadTooLarge) {
    if (import_size_fits(m, name, file_size))
      std::snprintf(m->battery_save_message, sizeof m->battery_save_message,
                    "Not imported: %s is %llu bytes, too large for a battery save.", name,
                    static_cast<unsigned long long>(file_size));
    return false;
  }
  if (status != kHuxReadOk) {
    std::snprintf(m->battery_save_message, sizeof m->battery_save_message, "Not imported: %s could not be read.",
                  name);
    return false;
  }
  bool ok = import_size_fits(m, name, size);
  uint64_t current;
  if (ok && hux_file_size(m->battery_save_path, &current) && current > 0 &&
      !hux_file_copy(m->battery_save_path, backup)) {
    std::snprintf(m->battery_save_message, sizeof m->battery_save_message,
                  "Not imported: the current save could not be backed up; it is unchanged.");
    ok = false;
  }
  if (ok) {
    make_parent_folders(m->battery_save_path);
    std::snprintf(tmp, sizeof tmp, "%s.tmp", m->battery_save_path);
    ok = hux_publish_file(m->battery_save_path, tmp, data, size, true) == kHuxPublished;
    if (!ok)
      std::snprintf(m->battery_save_message, sizeof m->battery_save_message,
                    "Not imported: the save could not be written; it is unchanged.");
  }
  std::free(data);
  return ok;
}
