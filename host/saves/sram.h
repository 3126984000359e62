// Battery saves: the cartridge's battery RAM (g_sram, g_sram_size) kept in
// "save.srm" in the saves folder (savestate_folder(): "saves", or the folder
// of the ROM playing), read once when the game starts and written once when
// it ends, and the publish routine that writes it.
//
// Publishing never leaves a moment without a good copy on disk: the new
// bytes go to "<path>.tmp" and are flushed; the previous file gets a second
// name, "<path>.bak" (a hard link, or a copy where links are not allowed),
// while it stays at the path; one rename then swaps the new file in; the
// folder is flushed last. A crash at any step leaves the path holding the
// previous or the new bytes, whole.
//
// Main thread only.
#pragma once
#include <cstddef>

constexpr const char kSramName[] = "save.srm";
constexpr size_t SRAM_PATH_MAX = 160;

// "<saves folder>/save.srm".
const char* sram_path(void);

// Fills the battery RAM from "<saves folder>/save.srm". When that file is
// missing it takes "save.srm.bak" beside it, else migrates the older
// per-title file "<saves folder>/<name>.srm" once (published through
// file_publish_atomic). Leaves the RAM as it is when there is nothing to
// read; a short file fills what it has and prints "Error reading %s\n" on
// standard error. No battery RAM: nothing.
void sram_load(void);

// 1 when the battery RAM was published to "<saves folder>/save.srm" (or
// there is no battery RAM), 0 on failure (the previous file stays in place).
int sram_save(void);

// Replaces `path` with `size` bytes (data may be null only when size is 0)
// and keeps the previous file as "<path>.bak". 1 when the new file is in
// place. Failures print on standard error with the path concerned.
int file_publish_atomic(const char* path, const void* data, size_t size);

// ---- Seam for tests: the file calls of the publish ------------------------

// The calls file_publish_atomic makes that change the disk, in the POSIX
// shapes (return -1 with errno set on failure). A test counts them to fail,
// or to stop as if the process died, at any step.
struct FilePublishOps {
  int (*open)(const char* path, int flags, int mode);
  long (*write)(int fd, const void* data, size_t size);
  int (*fsync)(int fd);
  int (*close)(int fd);
  int (*unlink)(const char* path);
  int (*link)(const char* from, const char* to);
  int (*rename)(const char* from, const char* to);
};
// Installs the calls (copied); null puts back the system's.
void file_publish_set_ops(const FilePublishOps* ops);
// The system's calls.
const FilePublishOps* file_publish_system_ops(void);
