// Fuzzes the IPS and IPS32 reader through the format dispatch. The first
// byte is flags: bits 0-1 put "PATCH", "IPS32" or nothing in front of the
// patch; the next byte is the source length, then the source and the patch.
// Whatever offsets the records name, the output never exceeds the limit.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "launcher/content/rom_patch.h"

namespace {

constexpr size_t kLimit = size_t(1) << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t flags = data[0];
  size_t source_size = data[1];
  data += 2;
  size -= 2;
  if (source_size > size) source_size = size;
  const std::vector<uint8_t> source(data, data + source_size);
  const char* magic = (flags & 3) == 1 ? "PATCH" : (flags & 3) == 2 ? "IPS32" : "";
  std::vector<uint8_t> patch(magic, magic + std::strlen(magic));
  patch.insert(patch.end(), data + source_size, data + size);
  uint8_t* out = nullptr;
  size_t out_size = 0;
  if (hux_patch_apply(source.data(), source.size(), patch.data(), patch.size(), &out, &out_size, kLimit)) {
    if (!out || out_size > kLimit || out_size < source.size()) std::abort();
    std::free(out);
  } else if (out || out_size) {
    std::abort();
  }
  return 0;
}
