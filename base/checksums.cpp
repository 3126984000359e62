/*
 * Computes CRC-32 from slicing-by-8 tables built at compile time, SHA-256 both in one shot and as
 * a stream, and one-shot SHA-1, and also provides hex formatting and bounded text appending. SHA-1
 * and one-shot hashing go through md_hash and md_finish, which pass each 64-byte block and then
 * the padding blocks to a compression callback. The SHA-256 stream buffers partial blocks in
 * pending itself and calls md_finish only when it ends. sha256_digest is init, one update and
 * finish on a local stream.
 */
#include "base/checksums.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// ---- CRC-32 ---------------------------------------------------------------

// Slicing-by-8: table[0] is the classic byte table; table[k][b] is the CRC of
// byte b followed by k zero bytes, so eight input bytes fold in one step.
using Crc32Tables = std::array<std::array<uint32_t, 256>, 8>;

// Table 0 takes eight shift-and-conditional-XOR steps per byte, testing the low bit because the
// polynomial is reflected. Each later table extends the entry before it by one zero byte: shift
// out eight bits and fold the dropped low byte through table 0.
constexpr Crc32Tables make_crc32_tables() {
  Crc32Tables t{};
  for (uint32_t b = 0; b < 256; ++b) {
    uint32_t c = b;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    t[0][b] = c;
  }
  for (uint32_t b = 0; b < 256; ++b)
    for (int k = 1; k < 8; ++k) t[k][b] = (t[k - 1][b] >> 8) ^ t[0][t[k - 1][b] & 0xFF];
  return t;
}

// Being constexpr, the tables are constant-initialised, so no start-up code has to run before the
// first CRC on any thread.
constexpr Crc32Tables kCrc32 = make_crc32_tables();

inline uint32_t load_le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline uint32_t load_be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

inline void store_be32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

// Callers pass only shift counts from 1 to 31; a count of 0 would shift a uint32_t by 32.
inline uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
inline uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// ---- Merkle-Damgard padding shared by SHA-1 and SHA-256 --------------------

// Runs `block` over the padding that ends a message of `length` bytes whose
// last `left` (< 64) bytes are at p: a 0x80 byte, zeros, and the bit length
// as a big-endian u64 ending the last block.
template <typename BlockFn>
void md_finish(const uint8_t* p, size_t left, uint64_t length, BlockFn block) {
  // 128 bytes hold the worst case of two padding blocks, and zero-initialising them leaves the gap
  // between 0x80 and the length already zero.
  uint8_t tail[128] = {};
  if (left) std::memcpy(tail, p, left);
  tail[left] = 0x80;
  // The 0x80 byte and the 8-byte length need 9 bytes after the data. With left = 55 they fit in
  // one block (0x80 at 55, length at 56..63); with left = 56 the length spills into a second
  // block, so 128 bytes are hashed.
  const size_t tail_len = left < 56 ? 64 : 128;
  const uint64_t bits = length * 8;
  store_be32(tail + tail_len - 8, uint32_t(bits >> 32));
  store_be32(tail + tail_len - 4, uint32_t(bits));
  block(tail);
  if (tail_len == 128) block(tail + 64);
}

// Runs `block` over the whole message and its padding.
template <typename BlockFn>
void md_hash(const uint8_t* p, size_t length, BlockFn block) {
  size_t left = length;
  // Whole blocks are hashed straight from the input without copying; only the final partial block
  // goes to md_finish.
  while (left >= 64) {
    block(p);
    p += 64;
    left -= 64;
  }
  md_finish(p, left, length, block);
}

constexpr uint32_t kSha256Init[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                     0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

constexpr uint32_t kSha256K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

}  // namespace

uint32_t crc32_update_raw(uint32_t c, const void* bytes, size_t length) {
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  // Eight bytes fold per pass. The running CRC XORs into the first four, loaded little-endian to
  // match the reflected bit order, and each byte looks up the table for how many bytes follow it:
  // byte 0 uses table 7, byte 7 uses table 0.
  while (length >= 8) {
    const uint32_t lo = load_le32(p) ^ c;
    const uint32_t hi = load_le32(p + 4);
    c = kCrc32[7][lo & 0xFF] ^ kCrc32[6][(lo >> 8) & 0xFF] ^ kCrc32[5][(lo >> 16) & 0xFF] ^ kCrc32[4][lo >> 24] ^
        kCrc32[3][hi & 0xFF] ^ kCrc32[2][(hi >> 8) & 0xFF] ^ kCrc32[1][(hi >> 16) & 0xFF] ^ kCrc32[0][hi >> 24];
    p += 8;
    length -= 8;
  }
  while (length--) c = (c >> 8) ^ kCrc32[0][(c ^ *p++) & 0xFF];
  return c;
}

uint32_t crc32(const void* bytes, size_t length) {
  // With length 0 no step runs, so the result is ~0xFFFFFFFF, which is 0.
  return ~crc32_update_raw(0xFFFFFFFFu, bytes, length);
}

void sha256_block(uint32_t state[8], const uint8_t block[64]) {
  uint32_t w[64];
  for (int i = 0; i < 16; ++i) w[i] = load_be32(block + 4 * i);
  // Expands the 16 message words into the 64-word schedule each round consumes.
  for (int i = 16; i < 64; ++i) {
    const uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
  for (int i = 0; i < 64; ++i) {
    const uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + kSha256K[i] + w[i];
    const uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  // Adds the compressed words back into the state modulo 2^32, so successive blocks chain.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
  state[5] += f;
  state[6] += g;
  state[7] += h;
}

void sha256_digest(const void* bytes, size_t length, uint8_t out[32]) {
  Sha256Stream s;
  sha256_stream_init(&s);
  sha256_stream_update(&s, bytes, length);
  sha256_stream_finish(&s, out);
}

void sha256_stream_init(Sha256Stream* s) {
  std::memcpy(s->state, kSha256Init, sizeof s->state);
  s->length = 0;
}

void sha256_stream_update(Sha256Stream* s, const void* bytes, size_t length) {
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  // Buffered bytes are the total so far modulo 64; after 100 bytes, for example, 36 wait in
  // pending.
  size_t held = size_t(s->length % 64);
  s->length += length;
  // Tops up pending first. When the new bytes still leave it short (36 held plus 20 new makes 56),
  // they only wait. Otherwise the full buffer is compressed before any direct block, so byte order
  // is kept.
  if (held) {
    const size_t take = length < 64 - held ? length : 64 - held;
    std::memcpy(s->pending + held, p, take);
    p += take;
    length -= take;
    held += take;
    if (held < 64) return;
    sha256_block(s->state, s->pending);
  }
  // Full blocks are hashed in place, and the tail starts a fresh pending buffer, which is empty at
  // this point.
  for (; length >= 64; p += 64, length -= 64) sha256_block(s->state, p);
  if (length) std::memcpy(s->pending, p, length);
}

void sha256_stream_finish(Sha256Stream* s, uint8_t out[32]) {
  // md_finish reads the length % 64 bytes still in pending and pads them. The state is left
  // consumed, hence the re-initialisation rule.
  md_finish(s->pending, size_t(s->length % 64), s->length, [&](const uint8_t* b) { sha256_block(s->state, b); });
  for (int i = 0; i < 8; ++i) store_be32(out + 4 * i, s->state[i]);
}

void sha1_block(uint32_t state[5], const uint8_t block[64]) {
  uint32_t w[80];
  for (int i = 0; i < 16; ++i) w[i] = load_be32(block + 4 * i);
  // SHA-1 expands the schedule to 80 words by rotating the XOR of four earlier words left by one.
  for (int i = 16; i < 80; ++i) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
  // Four stages of 20 rounds, each with its own mixing function and round constant.
  for (int i = 0; i < 80; ++i) {
    uint32_t f, k;
    if (i < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999;
    } else if (i < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1;
    } else if (i < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDC;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6;
    }
    const uint32_t t = rotl(a, 5) + f + e + k + w[i];
    e = d;
    d = c;
    c = rotl(b, 30);
    b = a;
    a = t;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
}

void sha1_digest(const void* bytes, size_t length, uint8_t out[20]) {
  uint32_t state[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  md_hash(static_cast<const uint8_t*>(bytes), length, [&](const uint8_t* b) { sha1_block(state, b); });
  for (int i = 0; i < 5; ++i) store_be32(out + 4 * i, state[i]);
}

void hex_lower(const uint8_t* bytes, size_t n, char* out) {
  static const char kDigits[] = "0123456789abcdef";
  for (size_t i = 0; i < n; ++i) {
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 15];
  }
  // out needs 2n + 1 bytes; with n = 0 only the NUL is written.
  out[2 * n] = '\0';
}

void str_appendf(char* buffer, size_t size, const char* fmt, ...) {
  if (!buffer || !size) return;
  // strnlen is bounded by size, so a buffer with no NUL inside it gives used == size and the next
  // check returns.
  const size_t used = strnlen(buffer, size);
  // With size 8 and 7 characters already stored, nothing is appended. Otherwise vsnprintf cuts the
  // text at the room left and terminates it.
  if (used + 1 >= size) return;
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buffer + used, size - used, fmt, ap);
  va_end(ap);
}
