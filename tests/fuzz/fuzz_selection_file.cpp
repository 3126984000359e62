// Fuzzes the selection-file reader (rom.cfg, disc.cfg, bios.cfg) over the
// bytes as a file: a line it accepts is at most 1,023 characters, not
// empty, holds no LF, does not end in CR (a CR inside is part of a Linux
// file name), and fits the caller's buffer.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "launcher/content/selection_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  bytes.push_back(0);  // fmemopen wants a buffer of at least one byte
  FILE* f = fmemopen(bytes.data(), size ? size : 1, "rb");
  if (!f) return 0;
  const size_t capacity = size ? 1 + data[0] * 5 : 1024;  // also buffers smaller than a line
  std::vector<char> out(capacity, 'x');
  if (hux_cfg_first_line(f, out.data(), out.size())) {
    const size_t n = std::strlen(out.data());
    if (n == 0 || n > 1023 || n >= capacity || std::strchr(out.data(), '\n') || out[n - 1] == '\r') std::abort();
  }
  std::fclose(f);
  return 0;
}
