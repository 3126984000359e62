// The save block a fuzz input describes, shared by the chip-state targets:
// a real block from a running chip with the input's patches applied, so that
// short inputs reach every field.
//
// Input: bytes 0-1 (little-endian), when nonzero, cut the block to that many
// bytes (a failed, partial load); then 3-byte patches: block offset (u16,
// modulo the block size) and the new byte.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// The patched block; *length gets the bytes a load may read. Needs size >= 2.
inline std::vector<uint8_t> fuzz_patched_block(const std::vector<uint8_t>& base, const uint8_t* data, size_t size,
                                               size_t* length) {
  std::vector<uint8_t> image = base;
  *length = size_t(data[0] | data[1] << 8);
  if (*length == 0 || *length > image.size()) *length = image.size();
  for (size_t i = 2; i + 3 <= size; i += 3) image[size_t(data[i] | data[i + 1] << 8) % image.size()] = data[i + 2];
  return image;
}
