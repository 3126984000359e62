/*
 * Shared helpers for the dump writers: a check that limits a script-supplied name to one plain
 * file name, path joining that refuses instead of cutting, a BMP header builder, and open, write
 * and close wrappers. The reported open and close share one failure counter across all writers,
 * which dump_files_reset clears.
 */
#include "host/diag/dump_files.h"

#include <cstring>

namespace {

constexpr size_t kDumpNameMax = 255;
uint32_t g_failures;  // files the silent writers could not write

bool power_of_two(uint32_t n) { return n && (n & (n - 1)) == 0; }

void note_failure(const char* tag, const char* what, const char* path) {
  ++g_failures;
  // Only counts 1, 2, 4, 8 and so on print, so a folder that fails on every frame does not flood
  // standard error.
  if (power_of_two(g_failures)) std::fprintf(stderr, "%s: cannot %s '%s' (%u so far)\n", tag, what, path, g_failures);
}

}  // namespace

bool dump_name_ok(const char* name) {
  if (!name || !*name) return false;
  const size_t n = std::strlen(name);
  // Any "..", even inside a longer name such as "a..b", is refused; with "/" excluded by the loop
  // below, the name can only be a file in its folder.
  if (n > kDumpNameMax || std::strcmp(name, ".") == 0 || std::strstr(name, "..")) return false;
  for (size_t i = 0; i < n; ++i) {
    const char c = name[i];
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

bool dump_join_path(char* out, size_t size, const char* folder, const char* name, const char* suffix) {
  if (!out || size == 0) return false;
  folder = folder ? folder : "";
  const int n = std::snprintf(out, size, "%s%s%s%s", folder, *folder ? "/" : "", name ? name : "",
                              suffix ? suffix : "");
  // snprintf returns the length it needed, so a value of size or more means the text was cut; the
  // path is then cleared and refused.
  if (n < 0 || size_t(n) >= size) {
    out[0] = '\0';
    return false;
  }
  return true;
}

void bmp_header(uint8_t out[BMP_HEADER_BYTES], int32_t width, int32_t height, int bits) {
  // Example: 256 x 224 at 24 bits gives 172,032 bytes of pixels and a file size of 172,086. A
  // negative height counts by its magnitude, taken through int64 so INT32_MIN does not overflow.
  const uint32_t rows = uint32_t(height < 0 ? -int64_t(height) : height);
  const uint32_t image = uint32_t(width) * uint32_t(bits / 8) * rows;
  std::memset(out, 0, BMP_HEADER_BYTES);
  out[0] = 'B';
  out[1] = 'M';
  put_le32(out + 2, BMP_HEADER_BYTES + image);  // file size
  put_le32(out + 10, BMP_HEADER_BYTES);         // pixel data offset
  put_le32(out + 14, 40);                       // BITMAPINFOHEADER size
  put_le32(out + 18, uint32_t(width));
  put_le32(out + 22, uint32_t(height));  // negative: top row first
  put_le16(out + 26, 1);                 // planes
  put_le16(out + 28, uint16_t(bits));
  put_le32(out + 34, image);  // no compression (offset 30 stays 0)
}

bool dump_write(FILE* f, const void* bytes, size_t size) { return size == 0 || std::fwrite(bytes, 1, size, f) == size; }

FILE* dump_open_reported(const char* tag, const char* path, const char* mode) {
  FILE* f = std::fopen(path, mode);
  if (!f) note_failure(tag, "open", path);
  return f;
}

bool dump_close_reported(const char* tag, const char* path, FILE* f, bool writes_ok) {
  // The file is closed even after a failed write, so it is always released; a failed close also
  // counts, since buffered bytes are flushed there.
  const bool closed = std::fclose(f) == 0;
  if (writes_ok && closed) return true;
  note_failure(tag, "write", path);
  return false;
}

void dump_files_reset(void) { g_failures = 0; }
