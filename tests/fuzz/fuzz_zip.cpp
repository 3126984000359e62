// Fuzzes the ZIP reader of mod archives: the central directory, then every
// file entry's payload decoded and checked against its CRC, in memory.
// Accepted names must be safe to join below a folder.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "mods/zip_reader.h"

namespace {
struct Count {
  uint64_t bytes;
  uint64_t limit;
};
bool count(void* ctx, const uint8_t*, size_t n) {
  auto* c = static_cast<Count*>(ctx);
  c->bytes += n;
  return c->bytes <= c->limit;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> archive(data, data + size);
  std::vector<ZipEntry> entries;
  std::string err;
  if (!zip_read_directory(archive, &entries, &err)) return 0;
  for (const ZipEntry& e : entries) {
    if (!zip_path_is_safe(e.name)) std::abort();
    if (e.is_directory) continue;
    Count c{0, e.uncompressed_size};
    if (zip_read_entry(archive, e, count, &c, &err) && c.bytes != e.uncompressed_size) std::abort();
  }
  return 0;
}
