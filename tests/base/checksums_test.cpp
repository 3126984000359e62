#include "base/checksums.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace checksums_test {

namespace {

std::string sha256_hex(const std::string& s) {
  uint8_t d[32];
  char hex[65];
  sha256_digest(s.data(), s.size(), d);
  hex_lower(d, 32, hex);
  return hex;
}

std::string sha1_hex(const std::string& s) {
  uint8_t d[20];
  char hex[41];
  sha1_digest(s.data(), s.size(), d);
  hex_lower(d, 20, hex);
  return hex;
}

struct HashVector {
  std::string input;
  const char* sha256;
  const char* sha1;
};

// FIPS 180 examples; the 56-byte message needs a second padding block.
TEST(Checksums, ShaPublishedVectors) {
  const HashVector cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
       "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
       "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0",
       "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sha256_hex(c.input), c.sha256) << c.input.size() << " bytes";
    EXPECT_EQ(sha1_hex(c.input), c.sha1) << c.input.size() << " bytes";
  }
}

// The launcher hashes incrementally over sha1_block with its own padding.
TEST(Checksums, Sha1BlockStepsCompose) {
  uint8_t block[64] = {};
  std::memcpy(block, "abc", 3);
  block[3] = 0x80;
  block[63] = 24;  // message length in bits
  uint32_t state[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  sha1_block(state, block);
  EXPECT_EQ(state[0], 0xa9993e36u);
  EXPECT_EQ(state[4], 0x9cd0d89du);
}

// A file hashed in read-sized pieces must give the digest of the whole:
// lengths around the padding's edges (55/56/64 bytes of a last block), cut
// into pieces that straddle block boundaries in every way.
TEST(Checksums, Sha256StreamMatchesTheOneShotDigestForAnyPieces) {
  std::vector<uint8_t> message(300);
  for (size_t i = 0; i < message.size(); ++i) message[i] = uint8_t(i * 37 + 11);
  for (size_t length : {0u, 1u, 55u, 56u, 63u, 64u, 65u, 119u, 120u, 128u, 300u}) {
    uint8_t whole[32];
    sha256_digest(message.data(), length, whole);
    for (size_t piece : {1u, 3u, 63u, 64u, 65u, 200u}) {
      Sha256Stream s;
      sha256_stream_init(&s);
      for (size_t at = 0; at < length; at += piece)
        sha256_stream_update(&s, message.data() + at, std::min(piece, length - at));
      uint8_t streamed[32];
      sha256_stream_finish(&s, streamed);
      EXPECT_EQ(0, std::memcmp(whole, streamed, 32)) << length << " bytes in pieces of " << piece;
    }
  }
  // And the published digest of "abc" taken one byte at a time.
  Sha256Stream s;
  sha256_stream_init(&s);
  for (char c : std::string("abc")) sha256_stream_update(&s, &c, 1);
  uint8_t d[32];
  char hex[65];
  sha256_stream_finish(&s, d);
  hex_lower(d, 32, hex);
  EXPECT_STREQ(hex, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// Bit-at-a-time reference for the sliced table steps.
uint32_t crc32_bitwise(const uint8_t* p, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
  }
  return ~c;
}

TEST(Checksums, Crc32VectorsAndSlicedSteps) {
  EXPECT_EQ(crc32("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(crc32("The quick brown fox jumps over the lazy dog", 43), 0x414FA339u);
  EXPECT_EQ(crc32(nullptr, 0), 0u);

  // Every length around the eight-byte steps, and unaligned starts.
  std::vector<uint8_t> data(300);
  uint32_t x = 12345;
  for (auto& b : data) b = uint8_t((x = x * 1103515245u + 12345u) >> 16);
  for (size_t start = 0; start < 8; ++start)
    for (size_t n = 0; n + start <= 40; ++n)
      ASSERT_EQ(crc32(data.data() + start, n), crc32_bitwise(data.data() + start, n)) << start << "+" << n;
  EXPECT_EQ(crc32(data.data(), data.size()), crc32_bitwise(data.data(), data.size()));

  // The raw form chains across pieces.
  uint32_t running = 0xFFFFFFFFu;
  running = crc32_update_raw(running, data.data(), 13);
  running = crc32_update_raw(running, data.data() + 13, data.size() - 13);
  EXPECT_EQ(~running, crc32(data.data(), data.size()));
  EXPECT_EQ(crc32_update_raw(0, nullptr, 0), 0u);
}

TEST(Checksums, StrAppendfCutsAndStaysTerminated) {
  char buf[12] = "ab";
  str_appendf(buf, sizeof buf, "%s-%d", "cd", 42);
  EXPECT_STREQ(buf, "abcd-42");
  str_appendf(buf, sizeof buf, "%s", "0123456789");
  EXPECT_STREQ(buf, "abcd-420123");  // 11 characters and the NUL

  // Full: nothing is written, not even a terminator past the end.
  char full[4] = {'x', 'y', 'z', '\0'};
  str_appendf(full, sizeof full, "q");
  EXPECT_STREQ(full, "xyz");
  char unterminated[3] = {'x', 'y', 'z'};
  str_appendf(unterminated, sizeof unterminated, "q");
  EXPECT_EQ(std::memcmp(unterminated, "xyz", 3), 0);
}

}  // namespace

}  // namespace checksums_test
