// The input of the save-block fuzz targets: bytes 0-1 (little-endian), when
// nonzero, cut the block to that many bytes (a failed, partial load); then
// 3-byte patches: block offset (u16, modulo the block size) and the new
// byte. Starting from a real block lets short inputs reach every field.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct FuzzBlock {
  std::vector<uint8_t> image;  // the patched block
  size_t length;               // bytes of it to load
};

inline FuzzBlock fuzz_block_from_input(const std::vector<uint8_t>& base, const uint8_t* data, size_t size) {
  FuzzBlock b{base, base.size()};
  if (size < 2 || base.empty()) return b;
  const size_t cut = size_t(data[0] | data[1] << 8);
  if (cut != 0 && cut <= base.size()) b.length = cut;
  for (size_t i = 2; i + 3 <= size; i += 3) b.image[size_t(data[i] | data[i + 1] << 8) % b.image.size()] = data[i + 2];
  return b;
}
