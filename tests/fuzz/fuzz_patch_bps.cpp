// Fuzzes the BPS patch reader. The first byte is flags, the next two the
// source length; then the source and the patch. With flag bit 0 the harness
// writes the right source and patch CRC-32s into the trailer, so the inputs
// reach the actions instead of stopping at the checksums. Whatever the
// patch claims, the output never exceeds the limit.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/checksums.h"
#include "launcher/content/rom_patch.h"

namespace {

constexpr size_t kLimit = size_t(1) << 20;

void store_le32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const uint8_t flags = data[0];
  size_t source_size = size_t(data[1]) | size_t(data[2]) << 8;
  data += 3;
  size -= 3;
  if (source_size > size) source_size = size;
  const std::vector<uint8_t> source(data, data + source_size);
  std::vector<uint8_t> patch(data + source_size, data + size);
  if ((flags & 1) && patch.size() >= 12) {
    store_le32(patch.data() + patch.size() - 12, crc32(source.data(), source.size()));
    store_le32(patch.data() + patch.size() - 4, crc32(patch.data(), patch.size() - 4));
  }
  uint8_t* out = nullptr;
  size_t out_size = 0;
  if (hux_patch_apply_bps(source.data(), source.size(), patch.data(), patch.size(), &out, &out_size, kLimit)) {
    if (!out || out_size > kLimit) std::abort();
    std::free(out);
  } else if (out || out_size) {
    std::abort();
  }
  return 0;
}
