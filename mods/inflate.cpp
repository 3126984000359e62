#include "mods/inflate.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// Base values and extra bits of the length symbols 257..285 and the distance
// symbols 0..29.
constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// Order in which a dynamic header sends the code-length code's lengths.
constexpr uint8_t kCodeLenOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

constexpr size_t kWindow = 32768;   // farthest a match reaches back
constexpr size_t kSlack = 16;       // bytes past the usable end that wide match copies may touch
constexpr size_t kChunk = 256 * 1024;  // output handed to a writer at a time

constexpr uint32_t make_entry(uint32_t kind, uint32_t bits, uint32_t extra, uint32_t value) {
  return bits | (extra << 4) | (kind << 8) | (value << 16);
}
inline uint32_t entry_bits(uint32_t e) { return e & 15; }
inline uint32_t entry_extra(uint32_t e) { return (e >> 4) & 15; }
inline uint32_t entry_kind(uint32_t e) { return (e >> 8) & 7; }
inline uint32_t entry_value(uint32_t e) { return e >> 16; }

uint32_t reverse_bits(uint32_t code, unsigned n) {
  uint32_t r = 0;
  for (unsigned i = 0; i < n; ++i, code >>= 1) r = (r << 1) | (code & 1);
  return r;
}

// What a table entry says about one symbol of a code of `kind`.
uint32_t symbol_entry(HuffmanKind kind, unsigned symbol, unsigned bits) {
  switch (kind) {
    case kHuffmanLitLen:
      if (symbol < 256) return make_entry(kHuffmanLiteral, bits, 0, symbol);
      if (symbol == 256) return make_entry(kHuffmanEnd, bits, 0, 0);
      if (symbol <= 285) return make_entry(kHuffmanBase, bits, kLengthExtra[symbol - 257], kLengthBase[symbol - 257]);
      return make_entry(kHuffmanInvalid, bits, 0, 0);
    case kHuffmanDist:
      if (symbol < 30) return make_entry(kHuffmanBase, bits, kDistExtra[symbol], kDistBase[symbol]);
      return make_entry(kHuffmanInvalid, bits, 0, 0);
    case kHuffmanCodeLen:
      return make_entry(kHuffmanLiteral, bits, 0, symbol);
  }
  return make_entry(kHuffmanInvalid, bits, 0, 0);
}

inline uint64_t load_le64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;  // little-endian host
}

struct FixedTables {
  HuffmanTable litlen;
  HuffmanTable dist;
};

const FixedTables& fixed_tables() {
  static const std::unique_ptr<FixedTables> tables = [] {
    auto t = std::make_unique<FixedTables>();
    uint8_t lengths[288];
    std::fill(lengths, lengths + 144, 8);
    std::fill(lengths + 144, lengths + 256, 9);
    std::fill(lengths + 256, lengths + 280, 7);
    std::fill(lengths + 280, lengths + 288, 8);
    inflate_build_table(lengths, 288, kHuffmanLitLen, &t->litlen);
    std::fill(lengths, lengths + 32, 5);
    inflate_build_table(lengths, 32, kHuffmanDist, &t->dist);
    return t;
  }();
  return *tables;
}

// One decode. Output collects in `buf`: positions [0, pos) are history (the
// whole output so far, or in streaming mode at least the last 32 KiB of it),
// and buf[0] is byte `base` of the whole output. Room runs out at `end`; the
// buffer holds kSlack more bytes for wide copies.
class Inflater {
 public:
  Inflater(const uint8_t* data, size_t size, uint64_t expected) : in_(data), in_end_(data + size), expected_(expected) {}

  bool run();

  // Streaming mode (write_ set) or growing vector mode (vec_ set).
  InflateWriteFn write_ = nullptr;
  void* write_ctx_ = nullptr;
  std::vector<uint8_t>* vec_ = nullptr;
  std::unique_ptr<uint8_t[]> owned_;

  uint8_t* buf_ = nullptr;
  size_t pos_ = 0;
  size_t end_ = 0;
  size_t emitted_ = 0;  // streaming: buf_[0, emitted_) already went to the writer
  uint64_t base_ = 0;

  uint64_t total() const { return base_ + pos_; }
  // Where output must stop: the room or the expected size, whichever is first.
  size_t stop() const { return size_t(std::min<uint64_t>(end_, expected_ - base_)); }
  bool make_room(size_t need);
  bool flush();

 private:
  // Bit input: bits not yet consumed sit at the bottom of bitbuf_; bytes past
  // the end of the input enter as zero bytes counted in overrun_, and
  // consuming any of them is a truncated stream.
  const uint8_t* in_;
  const uint8_t* in_end_;
  uint64_t bitbuf_ = 0;
  unsigned bitcount_ = 0;
  unsigned overrun_ = 0;
  const uint64_t expected_;

  HuffmanTable litlen_;
  HuffmanTable dist_;

  void refill_slow() {
    while (bitcount_ < 56) {
      if (in_ < in_end_) bitbuf_ |= uint64_t(*in_++) << bitcount_;
      else ++overrun_;
      bitcount_ += 8;
    }
  }
  // Afterwards at least 56 bits are buffered (padding included). Bits above
  // bitcount_ may hold copies of the next input bytes, which the next load
  // ORs in again at the same place.
  void refill() {
    if (in_end_ - in_ >= 8) {
      bitbuf_ |= load_le64(in_) << bitcount_;
      in_ += (63 - bitcount_) >> 3;
      bitcount_ |= 56;
    } else {
      refill_slow();
    }
  }
  uint32_t take(unsigned n) {
    const uint32_t v = uint32_t(bitbuf_ & ((uint64_t(1) << n) - 1));
    bitbuf_ >>= n;
    bitcount_ -= n;
    return v;
  }
  bool truncated() const { return bitcount_ < overrun_ * 8; }

  bool stored_block();
  bool dynamic_tables();
  bool codes(const HuffmanTable& litlen, const HuffmanTable& dist);
};

bool Inflater::make_room(size_t need) {
  if (vec_) {
    // Grow geometrically up to the expected size: memory follows the real output.
    const uint64_t want = std::min<uint64_t>(expected_, std::max<uint64_t>(uint64_t(end_) * 2, uint64_t(pos_) + need));
    vec_->resize(size_t(want) + kSlack);
    buf_ = vec_->data();
    end_ = size_t(want);
    return pos_ + need <= end_;
  }
  if (!flush()) return false;
  const size_t keep = std::min(pos_, kWindow);
  std::memmove(buf_, buf_ + pos_ - keep, keep);
  base_ += pos_ - keep;
  pos_ = keep;
  emitted_ = keep;
  return pos_ + need <= end_;
}

bool Inflater::flush() {
  if (!write_ || pos_ == emitted_) return true;
  const bool ok = write_(write_ctx_, buf_ + emitted_, pos_ - emitted_);
  emitted_ = pos_;
  return ok;
}

bool Inflater::stored_block() {
  // Back to a byte boundary, and hand the whole bytes still buffered back to the input.
  take(bitcount_ & 7);
  in_ -= bitcount_ / 8 - overrun_;
  bitbuf_ = 0;
  bitcount_ = 0;
  overrun_ = 0;
  if (in_end_ - in_ < 4) return false;
  const uint32_t len = uint32_t(in_[0]) | uint32_t(in_[1]) << 8;
  const uint32_t nlen = uint32_t(in_[2]) | uint32_t(in_[3]) << 8;
  in_ += 4;
  if (nlen != (len ^ 0xFFFF)) return false;
  if (total() + len > expected_) return false;
  if (size_t(in_end_ - in_) < len) return false;
  size_t left = len;
  while (left) {
    if (pos_ == end_ && !make_room(1)) return false;
    const size_t n = std::min(left, end_ - pos_);
    std::memcpy(buf_ + pos_, in_, n);
    pos_ += n;
    in_ += n;
    left -= n;
  }
  return true;
}

bool Inflater::dynamic_tables() {
  refill();
  const unsigned hlit = take(5) + 257;  // up to 288: symbols 286 and 287 fail only when read
  const unsigned hdist = take(5) + 1;   // up to 32: likewise 30 and 31
  const unsigned hclen = take(4) + 4;
  uint8_t cl_lengths[19] = {};
  for (unsigned i = 0; i < hclen; ++i) {
    refill();
    cl_lengths[kCodeLenOrder[i]] = uint8_t(take(3));
  }
  if (truncated()) return false;
  // The code-length table lives in dist_ until the distance code replaces it.
  HuffmanTable& cl = dist_;
  if (!inflate_build_table(cl_lengths, 19, kHuffmanCodeLen, &cl)) return false;

  uint8_t lengths[288 + 32];
  const unsigned n = hlit + hdist;
  for (unsigned i = 0; i < n;) {
    refill();
    const uint32_t e = cl.entry[bitbuf_ & ((1u << cl.root_bits) - 1)];
    if (entry_kind(e) != kHuffmanLiteral) return false;
    take(entry_bits(e));
    const unsigned sym = entry_value(e);
    if (sym < 16) {
      lengths[i++] = uint8_t(sym);
      continue;
    }
    unsigned repeat;
    uint8_t value = 0;
    if (sym == 16) {
      if (i == 0) return false;  // nothing to repeat
      value = lengths[i - 1];
      repeat = 3 + take(2);
    } else if (sym == 17) {
      repeat = 3 + take(3);
    } else {
      repeat = 11 + take(7);
    }
    if (i + repeat > n) return false;
    std::memset(lengths + i, value, repeat);
    i += repeat;
  }
  if (truncated()) return false;
  return inflate_build_table(lengths, int(hlit), kHuffmanLitLen, &litlen_) &&
         inflate_build_table(lengths + hlit, int(hdist), kHuffmanDist, &dist_);
}

// Decodes literals and matches up to the end-of-block symbol. The hot state
// lives in locals: the output buffer may alias anything, so the compiler
// would otherwise reload members after every byte written.
bool Inflater::codes(const HuffmanTable& litlen, const HuffmanTable& dist) {
  const uint32_t* lit_entry = litlen.entry;
  const uint32_t* dist_entry = dist.entry;
  const uint64_t lit_mask = (uint64_t(1) << litlen.root_bits) - 1;
  const uint64_t dist_mask = (uint64_t(1) << dist.root_bits) - 1;
  const unsigned lit_root = litlen.root_bits;
  const unsigned dist_root = dist.root_bits;

  uint8_t* buf = buf_;
  size_t pos = pos_;
  size_t stop = this->stop();
  bool ok = false;

  for (;;) {
    refill();  // 56 bits: enough for the longest match (15 + 5 + 15 + 13)
    uint64_t bits = bitbuf_;
    unsigned count = bitcount_;
    uint32_t e = lit_entry[bits & lit_mask];
    if (entry_kind(e) == kHuffmanLink) {
      bits >>= lit_root;
      count -= lit_root;
      e = lit_entry[entry_value(e) + (bits & ((1u << entry_extra(e)) - 1))];
    }
    bits >>= entry_bits(e);
    count -= entry_bits(e);
    const uint32_t kind = entry_kind(e);

    if (kind == kHuffmanLiteral) {
      bitbuf_ = bits;
      bitcount_ = count;
      if (truncated()) break;
      if (pos >= stop) {
        pos_ = pos;
        if (total() >= expected_ || !make_room(1)) break;
        buf = buf_;
        pos = pos_;
        stop = this->stop();
      }
      buf[pos++] = uint8_t(entry_value(e));
      continue;
    }
    if (kind == kHuffmanEnd) {
      bitbuf_ = bits;
      bitcount_ = count;
      ok = !truncated();
      break;
    }
    if (kind != kHuffmanBase) break;

    const unsigned lx = entry_extra(e);
    const size_t length = entry_value(e) + size_t(bits & ((1u << lx) - 1));
    bits >>= lx;
    count -= lx;
    uint32_t d = dist_entry[bits & dist_mask];
    if (entry_kind(d) == kHuffmanLink) {
      bits >>= dist_root;
      count -= dist_root;
      d = dist_entry[entry_value(d) + (bits & ((1u << entry_extra(d)) - 1))];
    }
    if (entry_kind(d) != kHuffmanBase) break;
    bits >>= entry_bits(d);
    count -= entry_bits(d);
    const unsigned dx = entry_extra(d);
    const size_t distance = entry_value(d) + size_t(bits & ((1u << dx) - 1));
    bits >>= dx;
    count -= dx;
    bitbuf_ = bits;
    bitcount_ = count;
    if (truncated()) break;
    // In streaming mode the buffer keeps at least the last 32 KiB, so a
    // distance beyond pos is beyond the start of the output.
    if (distance > pos) break;
    if (pos + length > stop) {
      pos_ = pos;
      if (total() + length > expected_ || !make_room(length)) break;
      buf = buf_;
      pos = pos_;
      stop = this->stop();
    }

    uint8_t* dst = buf + pos;
    const uint8_t* src = dst - distance;
    pos += length;
    if (distance >= 8) {
      // Whole words; the last one may run up to 7 bytes past the match.
      uint8_t* const dst_end = dst + length;
      do {
        std::memcpy(dst, src, 8);
        dst += 8;
        src += 8;
      } while (dst < dst_end);
    } else if (distance == 1) {
      std::memset(dst, *src, length);
    } else {
      for (size_t i = 0; i < length; ++i) dst[i] = src[i];
    }
  }
  pos_ = pos;
  return ok;
}

bool Inflater::run() {
  for (;;) {
    refill();
    const bool final = take(1);
    const uint32_t type = take(2);
    if (truncated()) return false;
    bool ok;
    if (type == 0) {
      ok = stored_block();
    } else if (type == 1) {
      const FixedTables& f = fixed_tables();
      ok = codes(f.litlen, f.dist);
    } else if (type == 2) {
      ok = dynamic_tables() && codes(litlen_, dist_);
    } else {
      ok = false;
    }
    if (!ok) return false;
    if (final) return total() == expected_;
  }
}

}  // namespace

bool inflate_build_table(const uint8_t* lengths, int n, HuffmanKind kind, HuffmanTable* t) {
  std::memset(t->count, 0, sizeof t->count);
  t->root_bits = kind == kHuffmanLitLen ? 10 : kind == kHuffmanDist ? 8 : 7;
  const uint32_t root_size = 1u << t->root_bits;
  t->used = uint16_t(root_size);
  std::fill(t->entry, t->entry + root_size, make_entry(kHuffmanInvalid, 1, 0, 0));

  int max_len = 0;
  for (int s = 0; s < n; ++s) {
    if (lengths[s] > 15) return false;
    ++t->count[lengths[s]];
    max_len = std::max<int>(max_len, lengths[s]);
  }
  if (max_len == 0) return kind == kHuffmanDist;  // a block of literals only
  int left = 1;
  for (int len = 1; len <= 15; ++len) {
    left = 2 * left - t->count[len];
    if (left < 0) return false;  // over-subscribed
  }

  // Canonical codes: by length, then by symbol.
  uint16_t offset[17];
  uint32_t next_code[16];
  offset[1] = 0;
  uint32_t code = 0;
  for (int len = 1; len <= 15; ++len) {
    offset[len + 1] = uint16_t(offset[len] + t->count[len]);
    next_code[len] = code;
    code = (code + t->count[len]) << 1;
  }
  uint16_t sorted[288];
  for (int s = 0; s < n; ++s)
    if (lengths[s]) sorted[offset[lengths[s]]++] = uint16_t(s);
  const int coded = offset[16];

  // Input bits arrive first bit lowest, so a table is indexed by the code
  // reversed. A code of len <= root fills every root slot whose low len bits
  // are it. Longer codes share a root slot per root-bit prefix; codes in
  // canonical order have non-decreasing prefixes, so each prefix is one run,
  // and its second-level table is as wide as the run's longest code.
  const unsigned root = t->root_bits;
  int i = 0;
  for (; i < coded && lengths[sorted[i]] <= int(root); ++i) {
    const unsigned s = sorted[i];
    const unsigned len = lengths[s];
    const uint32_t r = reverse_bits(next_code[len]++, len);
    const uint32_t e = symbol_entry(kind, s, len);
    for (uint32_t slot = r; slot < root_size; slot += 1u << len) t->entry[slot] = e;
  }
  while (i < coded) {
    const unsigned first_len = lengths[sorted[i]];
    const uint32_t prefix = next_code[first_len] >> (first_len - root);
    int run_end = i;
    uint32_t probe[16];
    std::memcpy(probe, next_code, sizeof probe);
    unsigned sub_bits = 0;
    while (run_end < coded) {
      const unsigned len = lengths[sorted[run_end]];
      if ((probe[len] >> (len - root)) != prefix) break;
      ++probe[len];
      sub_bits = len - root;
      ++run_end;
    }
    const uint32_t sub_size = 1u << sub_bits;
    if (uint32_t(t->used) + sub_size > sizeof t->entry / sizeof t->entry[0]) return false;
    const uint32_t sub = t->used;
    t->used = uint16_t(t->used + sub_size);
    std::fill(t->entry + sub, t->entry + sub + sub_size, make_entry(kHuffmanInvalid, 1, 0, 0));
    t->entry[reverse_bits(prefix, root)] = make_entry(kHuffmanLink, root, sub_bits, sub);
    for (; i < run_end; ++i) {
      const unsigned s = sorted[i];
      const unsigned len = lengths[s];
      const unsigned low = len - root;
      const uint32_t r = reverse_bits(next_code[len]++ & ((1u << low) - 1), low);
      const uint32_t e = symbol_entry(kind, s, low);
      for (uint32_t slot = r; slot < sub_size; slot += 1u << low) t->entry[sub + slot] = e;
    }
  }
  return true;
}

bool inflate_raw(const uint8_t* data, size_t size, uint64_t expected, std::vector<uint8_t>* out) {
  auto inf = std::make_unique<Inflater>(data, size, expected);
  out->clear();
  // Start from what the input could plausibly give and grow with the output.
  const uint64_t first = std::min<uint64_t>(expected, std::max<uint64_t>(uint64_t(size) * 4, 4096));
  out->resize(size_t(first) + kSlack);
  inf->vec_ = out;
  inf->buf_ = out->data();
  inf->end_ = size_t(first);
  const bool ok = inf->run();
  out->resize(inf->pos_);
  return ok;
}

bool inflate_raw_to(const uint8_t* data, size_t size, uint64_t expected, InflateWriteFn write, void* ctx) {
  auto inf = std::make_unique<Inflater>(data, size, expected);
  inf->write_ = write;
  inf->write_ctx_ = ctx;
  // Small entries (most of a package) need no more than their own size.
  const size_t room = size_t(std::min<uint64_t>(expected, kWindow + kChunk));
  inf->owned_.reset(new uint8_t[room + kSlack]);
  inf->buf_ = inf->owned_.get();
  inf->end_ = room;
  return inf->run() && inf->flush();
}
