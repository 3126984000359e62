// Raw DEFLATE streams for the decoder's and the archive reader's tests: zlib
// as the reference encoder and decoder (test-only), and a bit writer for
// streams zlib would never emit.
#pragma once
#include <zlib.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// zlib's raw DEFLATE (no header) at a level and strategy.
inline Bytes zlib_deflate(const Bytes& in, int level, int strategy = Z_DEFAULT_STRATEGY) {
  z_stream s{};
  if (deflateInit2(&s, level, Z_DEFLATED, -15, 9, strategy) != Z_OK) return {};
  Bytes out(deflateBound(&s, uLong(in.size())) + 16);
  s.next_in = const_cast<Bytef*>(in.data());
  s.avail_in = uInt(in.size());
  s.next_out = out.data();
  s.avail_out = uInt(out.size());
  const int rc = deflate(&s, Z_FINISH);
  out.resize(s.total_out);
  deflateEnd(&s);
  return rc == Z_STREAM_END ? out : Bytes{};
}

// zlib's decode of a raw stream, or nothing when zlib refuses it or it does
// not end within `limit` bytes of output.
inline std::optional<Bytes> zlib_inflate(const Bytes& in, size_t limit) {
  z_stream s{};
  if (inflateInit2(&s, -15) != Z_OK) return std::nullopt;
  Bytes out(limit + 1);
  s.next_in = const_cast<Bytef*>(in.data());
  s.avail_in = uInt(in.size());
  s.next_out = out.data();
  s.avail_out = uInt(out.size());
  const int rc = inflate(&s, Z_FINISH);
  out.resize(s.total_out);
  inflateEnd(&s);
  if (rc != Z_STREAM_END || out.size() > limit) return std::nullopt;
  return out;
}

// Kinds of content that drive an encoder into different block choices.
inline Bytes make_data(int kind, size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes d(size);
  switch (kind) {
    case 0:  // noise: stored or literal-only blocks
      for (auto& b : d) b = uint8_t(rng());
      break;
    case 1: {  // words: dynamic blocks with short and middle distances
      static const char* words[] = {"mod ", "package ", "feature ", "the ", "snes ", "tile\n", "sprite ", "a ", "0x7E "};
      size_t i = 0;
      while (i < size) {
        const char* w = words[rng() % 9];
        for (; *w && i < size; ++w) d[i++] = uint8_t(*w);
      }
      break;
    }
    case 2:  // long runs: length 258 at distance 1
      for (size_t i = 0; i < size; ++i) d[i] = uint8_t((i / 3000) & 0xFF);
      break;
    default: {  // a 30 KiB noise block repeated with changes: matches 30 KiB back
      const size_t period = 30000;
      for (size_t i = 0; i < size; ++i) d[i] = i < period ? uint8_t(rng()) : d[i - period];
      for (size_t i = period; i < size; i += 997) d[i] ^= 0x5A;
      break;
    }
  }
  return d;
}

// Writes a stream bit by bit: header fields first bit lowest, Huffman codes
// first bit highest.
struct BitWriter {
  Bytes out;
  unsigned used = 8;  // bits used in the last byte

  void bits(uint32_t value, unsigned n) {
    for (unsigned i = 0; i < n; ++i) {
      if (used == 8) {
        out.push_back(0);
        used = 0;
      }
      out.back() |= uint8_t(((value >> i) & 1) << used);
      ++used;
    }
  }
  void code(uint32_t code, unsigned len) {
    for (unsigned i = len; i-- > 0;) bits((code >> i) & 1, 1);
  }
  void align() { used = 8; }
  void byte(uint8_t b) {
    align();
    out.push_back(b);
  }
};

// Canonical codes of a set of code lengths.
inline std::vector<uint32_t> canonical_codes(const std::vector<uint8_t>& lengths) {
  unsigned count[16] = {}, next[16] = {};
  for (uint8_t l : lengths) ++count[l];
  count[0] = 0;
  for (unsigned code = 0, len = 1; len < 16; ++len) {
    code = (code + count[len - 1]) << 1;
    next[len] = code;
  }
  std::vector<uint32_t> codes(lengths.size());
  for (size_t s = 0; s < lengths.size(); ++s)
    if (lengths[s]) codes[s] = next[lengths[s]]++;
  return codes;
}

// Fixed-code symbols.
inline void fixed_literal_or_length(BitWriter& w, unsigned sym) {
  if (sym < 144) w.code(0x30 + sym, 8);
  else if (sym < 256) w.code(0x190 + sym - 144, 9);
  else if (sym < 280) w.code(sym - 256, 7);
  else w.code(0xC0 + sym - 280, 8);
}
