// Whole-file reads and careful writes for the launcher's content work: the
// ROM, patches, the patched-ROM cache, memory cards and battery saves.
//
// Reads take regular files only (a folder, FIFO or device is refused
// without blocking) and refuse a file above a size limit before allocating
// anything, so a player who picks a disc image or a video by mistake costs
// neither minutes nor the process. Writes go to a sibling temporary file
// that is flushed and then renamed into place, so the final name never holds
// half a file.
#pragma once
#include <cstddef>
#include <cstdint>

// Largest file hux_file_read_all takes when the caller names no limit.
constexpr uint64_t kHuxReadAllLimit = uint64_t(1) << 30;

enum HuxReadStatus : int {
  kHuxReadOk = 0,
  kHuxReadCannotOpen,  // missing, not permitted, or not a regular file
  kHuxReadTooLarge,    // above the limit; nothing was allocated
  kHuxReadFailed,      // an I/O error, a short read or no memory
};

// Reads the regular file at `path` whole into a new buffer (std::free it; at
// least one byte is allocated, so an empty file gives a non-null buffer and
// size 0). `file_size` (optional) receives the size the file reported, also
// when it was too large. On failure *out is null and *size 0.
HuxReadStatus hux_file_read_limited(const char* path, uint64_t limit, uint8_t** out, size_t* size, uint64_t* file_size);
// True with the size of a regular file that opens for reading.
bool hux_file_size(const char* path, uint64_t* size);
// The same with kHuxReadAllLimit; true on kHuxReadOk.
bool hux_file_read_all(const char* path, uint8_t** out, size_t* size);

// Writes `size` bytes to `path` and flushes them to disk. `exclusive`: the
// file must not exist yet and is created with owner read and write only;
// otherwise it is created or truncated (mode 0666 before the umask). A
// failed write removes what it created. False on any failure.
bool hux_write_file_synced(const char* path, const void* data, size_t size, bool exclusive);

enum HuxPublishResult : int {
  kHuxPublished = 0,
  kHuxWriteFailed,    // the temporary file could not be written (and is gone)
  kHuxPublishFailed,  // the rename failed (the temporary file is gone)
  kHuxTargetExists,   // `replace` was false and `path` exists (nothing changed)
};

// Writes the bytes to `tmp_path`, flushes them, and renames the file onto
// `path`: over whatever is there when `replace` is set, else only when
// nothing is there.
HuxPublishResult hux_publish_file(const char* path, const char* tmp_path, const void* data, size_t size, bool replace);

// Copies a regular file to `to` through the sibling "<to>.tmp", in blocks of
// 8,192 bytes, flushed, then renamed over `to`. True only when every byte of
// the source arrived; otherwise `to` is as it was before.
bool hux_file_copy(const char* from, const char* to);

// True when the path exists in any form (a dangling symbolic link counts).
bool hux_path_exists(const char* path);
