// What every diagnostic dump writer shares: file names built from a folder
// and a name without ever being cut, the check that keeps a dump name
// (which an input script supplies) inside its folder, BMP headers and
// little-endian byte packing.
//
// Dumps are diagnostics, written with plain stdio: a failed file costs that
// file only and is reported on standard error.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

constexpr size_t DUMP_PATH_MAX = 1024;  // file names of dumps hold at most 1,023 characters
constexpr uint32_t BMP_HEADER_BYTES = 54;

// A dump name is 1 to 255 characters of A-Z, a-z, 0-9, ".", "_" and "-",
// and never "." or anything holding "..": it can name a file in its folder
// and nothing else.
bool dump_name_ok(const char* name);

// `folder` + "/" + `name` + `suffix` into `out` ("/" only with a non-empty
// folder; null parts count as empty). False, with `out` empty, when the
// result would not fit in `size` bytes: a cut name could be another file.
bool dump_join_path(char* out, size_t size, const char* folder, const char* name, const char* suffix);

// The 54-byte header of an uncompressed BMP of `bits` (24 or 32) per pixel.
// A negative height stores the rows top first. Rows are width x bits / 8
// bytes (the widths written here keep rows 4-byte aligned).
void bmp_header(uint8_t out[BMP_HEADER_BYTES], int32_t width, int32_t height, int bits);

// Writes `size` bytes; true when all of them went out.
bool dump_write(FILE* f, const void* bytes, size_t size);
// Opens a file for a writer that stays silent about each failure but must
// not hide them: the first failure and every one at a power-of-two count are
// reported on standard error with the writer's tag.
FILE* dump_open_reported(const char* tag, const char* path, const char* mode);
// Closes and reports a file whose writes or close failed the same way; true
// when everything reached the file.
bool dump_close_reported(const char* tag, const char* path, FILE* f, bool writes_ok);

inline void put_le16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void put_le32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Back to the start-of-process state (tests): the failure counter.
void dump_files_reset(void);
