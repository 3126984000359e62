/*
 * Reads a whole file into a malloc'd buffer the caller frees, with a zero byte after the data. A
 * missing file or a folder gives null; a failed allocation or a short read ends the program.
 */
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "host/host_services.h"

char* read_whole_file(const char* path, uint64_t* size) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return nullptr;
  // fopen opens folders on Linux; they are not files to read.
  struct stat st;
  if (fstat(fileno(f), &st) != 0 || S_ISDIR(st.st_mode)) {
    std::fclose(f);
    return nullptr;
  }
  const uint64_t n = st.st_size > 0 ? uint64_t(st.st_size) : 0;
  char* buf = static_cast<char*>(std::malloc(size_t(n) + 1));
  if (!buf) host_fatal_error("malloc failed");
  if (n && std::fread(buf, 1, size_t(n), f) != size_t(n)) host_fatal_error("fread failed");
  std::fclose(f);
  buf[n] = '\0';
  if (size) *size = n;
  return buf;
}
