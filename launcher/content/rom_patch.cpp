// The patch formats. BPS: "BPS1", variable-length numbers (source size,
// target size, metadata size), the metadata, the actions, and a trailer of
// three little-endian CRC-32s (source, target, patch). IPS: "PATCH", records
// of a 3-byte big-endian offset and a 2-byte size (size 0: a run of a 2-byte
// count and one byte value), "EOF". IPS32: "IPS32", 4-byte offsets, "EEOF".
#include "launcher/content/rom_patch.h"

#include <cstdlib>
#include <cstring>

#include "base/checksums.h"

namespace {

constexpr size_t kBpsMinSize = 19;  // magic, three one-byte numbers, the trailer
constexpr size_t kBpsTrailerSize = 12;
constexpr size_t kIpsMinSize = 8;    // "PATCH" and "EOF"
constexpr size_t kIps32MinSize = 9;  // "IPS32" and "EEOF"
constexpr size_t kIpsEmptyCapacity = 4096;

uint32_t load_le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint32_t load_be(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; i++) v = v << 8 | p[i];
  return v;
}

bool starts_with(const uint8_t* p, size_t size, const char* magic) {
  const size_t n = std::strlen(magic);
  return size >= n && std::memcmp(p, magic, n) == 0;
}

// One BPS number at *pos, read no further than `end`. Each byte adds its low
// seven bits times the current shift; a byte with bit 7 set ends the number,
// any other advances the shift by 128 and adds it. Overflow rejects.
bool read_number(const uint8_t* p, size_t end, size_t* pos, uint64_t* out) {
  uint64_t value = 0, shift = 1;
  for (;;) {
    if (*pos >= end) return false;
    const uint8_t byte = p[(*pos)++];
    const uint64_t digit = byte & 0x7F;
    if (digit && shift > UINT64_MAX / digit) return false;
    if (digit * shift > UINT64_MAX - value) return false;
    value += digit * shift;
    if (byte & 0x80) break;
    if (shift > UINT64_MAX / 128) return false;
    shift *= 128;
    if (shift > UINT64_MAX - value) return false;
    value += shift;
  }
  *out = value;
  return true;
}

// Moves a copy's running offset by a signed relative number (bit 0 the sign,
// the rest the magnitude). False when it would leave 0..limit.
bool move_offset(uint64_t* offset, uint64_t number, uint64_t limit) {
  const uint64_t delta = number >> 1;
  if (number & 1) {
    if (delta > *offset) return false;
    *offset -= delta;
  } else {
    if (delta > limit - *offset) return false;
    *offset += delta;
  }
  return true;
}

bool outputs_given(uint8_t** out, size_t* out_size) {
  if (!out || !out_size) return false;
  *out = nullptr;
  *out_size = 0;
  return true;
}

}  // namespace

bool hux_patch_apply_bps(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size,
                         uint8_t** out, size_t* out_size, size_t max_output) {
  if (!outputs_given(out, out_size) || (source_size && !source)) return false;
  if (!patch || patch_size < kBpsMinSize || !starts_with(patch, patch_size, "BPS1")) return false;
  const size_t end = patch_size - kBpsTrailerSize;  // actions stop where the trailer starts
  const uint8_t* trailer = patch + end;
  if (crc32(patch, patch_size - 4) != load_le32(trailer + 8)) return false;
  if (crc32(source, source_size) != load_le32(trailer)) return false;

  size_t pos = 4;
  uint64_t want_source, target_size, metadata_size;
  if (!read_number(patch, end, &pos, &want_source) || want_source != source_size) return false;
  if (!read_number(patch, end, &pos, &target_size) || target_size > max_output) return false;
  if (!read_number(patch, end, &pos, &metadata_size) || metadata_size > end - pos) return false;
  pos += size_t(metadata_size);

  const size_t target_len = size_t(target_size);
  uint8_t* target = static_cast<uint8_t*>(std::malloc(target_len ? target_len : 1));
  if (!target) return false;
  size_t written = 0;
  uint64_t source_offset = 0, target_offset = 0;
  bool ok = true;
  while (ok && written < target_len) {
    uint64_t action;
    if (!read_number(patch, end, &pos, &action)) {
      ok = false;
      break;
    }
    const uint64_t length = (action >> 2) + 1;
    if (length > target_len - written) {
      ok = false;
      break;
    }
    const size_t n = size_t(length);
    uint64_t number;
    switch (action & 3) {
      case 0:  // source read: the same range of the source
        ok = written + n <= source_size;
        if (ok) std::memcpy(target + written, source + written, n);
        break;
      case 1:  // target read: bytes from the patch
        ok = n <= end - pos;
        if (ok) {
          std::memcpy(target + written, patch + pos, n);
          pos += n;
        }
        break;
      case 2:  // source copy: anywhere in the source
        ok = read_number(patch, end, &pos, &number) && move_offset(&source_offset, number, source_size) &&
             n <= source_size - source_offset;
        if (ok) {
          std::memcpy(target + written, source + source_offset, n);
          source_offset += n;
        }
        break;
      default:  // target copy: only bytes already written (a run may overlap itself)
        ok = read_number(patch, end, &pos, &number) && move_offset(&target_offset, number, written) &&
             target_offset < written;
        if (ok) {
          for (size_t i = 0; i < n; i++) target[written + i] = target[target_offset + i];
          target_offset += n;
        }
        break;
    }
    if (ok) written += n;
  }
  if (!ok || pos != end || crc32(target, target_len) != load_le32(trailer + 4)) {
    std::free(target);
    return false;
  }
  *out = target;
  *out_size = target_len;
  return true;
}

bool hux_patch_apply_ips(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size,
                         uint8_t** out, size_t* out_size, size_t max_output) {
  if (!outputs_given(out, out_size) || (source_size && !source) || !patch || patch_size <= 4) return false;
  const bool ips32 = starts_with(patch, patch_size, "IPS32");
  if (!ips32 && !starts_with(patch, patch_size, "PATCH")) return false;
  if (patch_size < (ips32 ? kIps32MinSize : kIpsMinSize) || source_size > max_output) return false;
  const char* end_marker = ips32 ? "EEOF" : "EOF";
  const size_t marker_len = ips32 ? 4 : 3;
  const int offset_bytes = ips32 ? 4 : 3;

  size_t capacity = source_size ? source_size : kIpsEmptyCapacity;
  uint8_t* data = static_cast<uint8_t*>(std::malloc(capacity));
  if (!data) return false;
  if (source_size) std::memcpy(data, source, source_size);
  size_t size = source_size;

  size_t pos = 5;
  bool ok = true;
  while (ok) {
    if (patch_size - pos >= marker_len && std::memcmp(patch + pos, end_marker, marker_len) == 0) break;
    if (patch_size - pos < size_t(offset_bytes) + 2) {
      ok = false;
      break;
    }
    const size_t offset = load_be(patch + pos, offset_bytes);
    size_t length = load_be(patch + pos + offset_bytes, 2);
    pos += size_t(offset_bytes) + 2;
    const uint8_t* bytes = nullptr;
    uint8_t fill = 0;
    if (length > 0) {
      ok = patch_size - pos >= length;
      bytes = patch + pos;
      pos += ok ? length : 0;
    } else {
      ok = patch_size - pos >= 3;
      if (ok) {
        length = load_be(patch + pos, 2);
        fill = patch[pos + 2];
        pos += 3;
      }
    }
    // The offset reaches 4 GiB in IPS32: refuse before growing that far.
    const size_t record_end = offset + length;
    if (!ok || record_end > max_output) {
      ok = false;
      break;
    }
    if (record_end > capacity) {
      size_t grown = capacity;
      while (grown < record_end) grown *= 2;
      if (grown > max_output) grown = max_output;
      uint8_t* bigger = static_cast<uint8_t*>(std::realloc(data, grown));
      if (!bigger) {
        ok = false;
        break;
      }
      data = bigger;
      capacity = grown;
    }
    if (size < record_end) {
      std::memset(data + size, 0, record_end - size);
      size = record_end;
    }
    if (bytes)
      std::memcpy(data + offset, bytes, length);
    else
      std::memset(data + offset, fill, length);
    if (patch_size - pos < marker_len) break;  // no end marker: the patch simply ends
  }
  if (!ok) {
    std::free(data);
    return false;
  }
  *out = data;
  *out_size = size;
  return true;
}

bool hux_patch_apply(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size, uint8_t** out,
                     size_t* out_size, size_t max_output) {
  if (patch && patch_size > 4 && (starts_with(patch, patch_size, "PATCH") || starts_with(patch, patch_size, "IPS32")))
    return hux_patch_apply_ips(source, source_size, patch, patch_size, out, out_size, max_output);
  if (patch && starts_with(patch, patch_size, "BPS1"))
    return hux_patch_apply_bps(source, source_size, patch, patch_size, out, out_size, max_output);
  return hux_patch_apply_ips(source, source_size, patch, patch_size, out, out_size, max_output);
}
