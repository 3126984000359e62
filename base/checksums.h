// Hashes and checksums the whole program shares: SHA-256 and SHA-1 (ROM
// identification, the mod system, the launcher), CRC-32 (save-state guard,
// coverage capture, present log), plus the bounded text appender the
// identification messages are built with.
//
// Nothing here keeps hidden state (a Sha256Stream belongs to its caller);
// every routine may run on any thread.
#pragma once
#include <cstddef>
#include <cstdint>

// One-shot SHA-256 of `length` bytes (FIPS 180-4) into 32 bytes.
void sha256_digest(const void* bytes, size_t length, uint8_t out[32]);
// One SHA-256 compression step: folds a 64-byte block into the eight state words.
void sha256_block(uint32_t state[8], const uint8_t block[64]);

// SHA-256 of a message taken in pieces of any size (a file read in blocks):
// the same digest as sha256_digest over the pieces joined.
struct Sha256Stream {
  uint32_t state[8];
  uint8_t pending[64];  // bytes of the block not yet full
  uint64_t length;      // bytes taken in all
};
void sha256_stream_init(Sha256Stream* s);
void sha256_stream_update(Sha256Stream* s, const void* bytes, size_t length);
// The digest; the stream must be initialised again before another use.
void sha256_stream_finish(Sha256Stream* s, uint8_t out[32]);

// One-shot SHA-1 of `length` bytes (FIPS 180-4) into 20 bytes.
void sha1_digest(const void* bytes, size_t length, uint8_t out[20]);
// One SHA-1 compression step on H0..H4 (the first five state words). A caller
// hashing incrementally keeps its own block buffer and does the padding.
void sha1_block(uint32_t state[5], const uint8_t block[64]);

// CRC-32 of ZIP and PNG: reflected polynomial 0xEDB88320, initial value
// 0xFFFFFFFF, final inversion. crc32(nullptr, 0) is 0.
uint32_t crc32(const void* bytes, size_t length);
// The same table steps without the initial and final inversion, for a caller
// that keeps a running value (start it where that caller's format says).
uint32_t crc32_update_raw(uint32_t running, const void* bytes, size_t length);

// Lower-case hex of `n` bytes into `out` (2n characters and a NUL).
void hex_lower(const uint8_t* bytes, size_t n, char* out);

// Appends formatted text behind the text already in the NUL-terminated
// buffer, cut so the buffer stays terminated. Nothing is written when no room
// is left (existing length + 1 >= size).
void str_appendf(char* buffer, size_t size, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
