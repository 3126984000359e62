#include "host/saves/sram.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/host_log.h"
#include "base/text_util.h"
#include "host/saves/savestate.h"
#include "runtime/game_side.h"

namespace {

int sys_open(const char* path, int flags, int mode) { return ::open(path, flags, mode_t(mode)); }
long sys_write(int fd, const void* data, size_t size) { return long(::write(fd, data, size)); }
int sys_fsync(int fd) { return ::fsync(fd); }
int sys_close(int fd) { return ::close(fd); }
int sys_unlink(const char* path) { return ::unlink(path); }
int sys_link(const char* from, const char* to) { return ::link(from, to); }
int sys_rename(const char* from, const char* to) { return std::rename(from, to); }

constexpr FilePublishOps kSystemOps = {sys_open, sys_write, sys_fsync, sys_close, sys_unlink, sys_link, sys_rename};
FilePublishOps g_ops = kSystemOps;

constexpr size_t kLegacyNameMax = 64;  // "<saves folder>/<name>.srm" and its NUL

bool has_sram(void) { return g_sram && g_sram_size > 0; }

// A new text (std::free it): `path` followed by `suffix`.
char* with_suffix(const char* path, const char* suffix) {
  const size_t a = std::strlen(path), b = std::strlen(suffix);
  char* out = static_cast<char*>(std::malloc(a + b + 1));
  if (!out) return nullptr;
  std::memcpy(out, path, a);
  std::memcpy(out + a, suffix, b + 1);
  return out;
}

// Creates or truncates `path`, writes every byte and flushes them to the disk.
bool write_synced(const char* path, const void* data, size_t size) {
  const int fd = g_ops.open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  bool ok = true;
  for (size_t left = size; ok && left > 0;) {
    const long n = g_ops.write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) {
      p += n;
      left -= size_t(n);
    }
  }
  ok = g_ops.fsync(fd) == 0 && ok;
  ok = g_ops.close(fd) == 0 && ok;
  return ok;
}

// The previous file under its second name, without taking it from the path:
// a hard link, or a flushed copy where the file system refuses links.
bool keep_backup(const char* path, const char* bak) {
  // A missing backup is no error; anything else left there makes the link
  // fail, and the copy then replaces it or the rotation fails.
  (void)g_ops.unlink(bak);
  if (g_ops.link(path, bak) == 0) return true;
  uint64_t size = 0;
  FileReadStatus status;
  char* bytes = read_text_file(path, &size, &status);
  if (!bytes) return false;
  const bool ok = write_synced(bak, bytes, size_t(size));
  std::free(bytes);
  return ok;
}

// Makes the renames durable; best effort (the new file is in place already).
void sync_folder_of(const char* path) {
  char* folder = path_replace_name(path, ".");
  if (!folder) return;
  const int fd = g_ops.open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd >= 0) {
    (void)g_ops.fsync(fd);
    (void)g_ops.close(fd);
  }
  std::free(folder);
}

int publish(const char* path, const char* bak, const char* tmp, const void* data, size_t size) {
  if (!write_synced(tmp, data, size)) {
    host_say(stderr, "Unable to write %s\n", tmp);
    (void)g_ops.unlink(tmp);
    return 0;
  }
  struct stat st;
  // Anything but a clear "not there" counts as a previous file to keep.
  const bool previous = stat(path, &st) == 0 || (errno != ENOENT && errno != ENOTDIR);
  if (previous && !keep_backup(path, bak)) {
    host_say(stderr, "Unable to rotate %s to %s\n", path, bak);
    (void)g_ops.unlink(tmp);
    return 0;
  }
  // The one step that changes what the path holds, and it is atomic.
  if (g_ops.rename(tmp, path) != 0) {
    host_say(stderr, "Unable to publish %s\n", path);
    (void)g_ops.unlink(tmp);
    return 0;
  }
  sync_folder_of(path);
  return 1;
}

// Copies a file's bytes into the battery RAM; a short file fills what it has.
// An empty file is a save cleared on purpose (the launcher's Clear): the
// RAM starts empty, and nothing is wrong.
void fill_sram(const char* path, const char* bytes, uint64_t size) {
  if (size == 0) return;
  const uint64_t n = size < g_sram_size ? size : g_sram_size;
  std::memcpy(g_sram, bytes, size_t(n));
  if (n < g_sram_size) host_say(stderr, "Error reading %s\n", path);
}

// Reads a whole file into the battery RAM; false when it is not there.
bool load_from(const char* path) {
  uint64_t size = 0;
  FileReadStatus status;
  char* bytes = read_text_file(path, &size, &status);
  if (!bytes) {
    if (status == kFileReadFailed) host_say(stderr, "Error reading %s\n", path);
    return status != kFileReadMissing;
  }
  fill_sram(path, bytes, size);
  std::free(bytes);
  return true;
}

// The older per-title file, copied once to the current name and loaded.
void migrate_legacy(void) {
  const GameInfo* g = recomp_game_info();
  if (!g || !g->name || !*g->name) return;
  char legacy[kLegacyNameMax];
  const char* path = sram_path();
  const int n = std::snprintf(legacy, sizeof legacy, "%s/%s.srm", savestate_folder(), g->name);
  if (n < 0 || size_t(n) >= sizeof legacy || std::strcmp(legacy, path) == 0) return;
  uint64_t size = 0;
  FileReadStatus status;
  char* bytes = read_text_file(legacy, &size, &status);
  if (!bytes) {
    if (status == kFileReadFailed) host_say(stderr, "Error reading %s\n", legacy);
    return;
  }
  savestate_make_folders();
  const bool published = file_publish_atomic(path, bytes, size_t(size)) == 1;
  if (published) host_say(stderr, "[saves] migrated legacy %s -> %s\n", legacy, path);
  // Loaded either way: when the copy failed the game still starts with its
  // save, and the exit's save writes the current name. The legacy file stays.
  fill_sram(published ? path : legacy, bytes, size);
  std::free(bytes);
}

}  // namespace

const char* sram_path(void) {
  static char path[SRAM_PATH_MAX];
  std::snprintf(path, sizeof path, "%s/%s", savestate_folder(), kSramName);
  return path;
}

void sram_load(void) {
  if (!has_sram()) return;
  const char* path = sram_path();
  struct stat st;
  if (stat(path, &st) == 0) {
    load_from(path);
    return;
  }
  if (errno != ENOENT && errno != ENOTDIR) {
    // Something is there that we cannot look at: never migrate over it.
    host_say(stderr, "Error reading %s\n", path);
    return;
  }
  // A missing save with a backup beside it: the backup is the newest whole copy.
  char* bak = with_suffix(path, ".bak");
  const bool from_backup = bak && load_from(bak);
  if (from_backup) host_say(stderr, "[saves] %s is missing; loaded %s\n", path, bak);
  std::free(bak);
  if (!from_backup) migrate_legacy();
}

int sram_save(void) {
  if (!has_sram()) return 1;
  savestate_make_folders();
  return file_publish_atomic(sram_path(), g_sram, g_sram_size);
}

int file_publish_atomic(const char* path, const void* data, size_t size) {
  if (!path || !*path || (!data && size != 0)) return 0;
  char* bak = with_suffix(path, ".bak");
  char* tmp = with_suffix(path, ".tmp");
  const int ok = bak && tmp ? publish(path, bak, tmp, data, size) : 0;
  std::free(bak);
  std::free(tmp);
  return ok;
}

void file_publish_set_ops(const FilePublishOps* ops) { g_ops = ops ? *ops : kSystemOps; }
const FilePublishOps* file_publish_system_ops(void) { return &kSystemOps; }
