#include "mods/inflate.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>

#include "tests/mods/deflate_fixtures.h"

namespace inflate_test {

namespace {

constexpr uint8_t kCodeLenOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

bool collect(void* ctx, const uint8_t* bytes, size_t n) {
  static_cast<Bytes*>(ctx)->insert(static_cast<Bytes*>(ctx)->end(), bytes, bytes + n);
  return true;
}

// Decodes both ways (into a vector and streamed in pieces); they must agree.
std::optional<Bytes> decode(const Bytes& in, uint64_t expected) {
  Bytes flat;
  const bool ok = inflate_raw(in.data(), in.size(), expected, &flat);
  Bytes streamed;
  const bool ok_streamed = inflate_raw_to(in.data(), in.size(), expected, collect, &streamed);
  EXPECT_EQ(ok, ok_streamed);
  if (ok && ok_streamed) {
    EXPECT_TRUE(flat == streamed);
  }
  if (!ok) return std::nullopt;
  return flat;
}

// A final dynamic block's header up to its code-length code, whose lengths
// (by symbol 0..18) are all sent.
void code_length_header(BitWriter& w, size_t hlit, size_t hdist, const std::array<uint8_t, 19>& cl) {
  w.bits(1, 1);
  w.bits(2, 2);
  w.bits(uint32_t(hlit - 257), 5);
  w.bits(uint32_t(hdist - 1), 5);
  w.bits(19 - 4, 4);
  for (uint8_t sym : kCodeLenOrder) w.bits(cl[sym], 3);
}

// A final dynamic block header whose code-length code gives the symbols 0..15
// four bits each (complete, code = symbol), sending every length as itself.
void dynamic_header(BitWriter& w, const std::vector<uint8_t>& lit, const std::vector<uint8_t>& dist) {
  code_length_header(w, lit.size(), dist.size(), {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 0, 0, 0});
  for (uint8_t l : lit) w.code(l, 4);
  for (uint8_t l : dist) w.code(l, 4);
}

// A final block of the fixed code.
void fixed_block_start(BitWriter& w) {
  w.bits(1, 1);
  w.bits(1, 2);
}

TEST(Inflate, MatchesZlibOverContentLevelsAndStrategies) {
  const struct {
    int level;
    int strategy;
  } modes[] = {
      {0, Z_DEFAULT_STRATEGY},  // stored blocks
      {1, Z_DEFAULT_STRATEGY}, {6, Z_DEFAULT_STRATEGY}, {9, Z_DEFAULT_STRATEGY},
      {6, Z_FIXED},        {6, Z_HUFFMAN_ONLY}, {6, Z_RLE}, {9, Z_FILTERED},
  };
  const size_t sizes[] = {0, 1, 2, 257, 70000, 600000};  // the last spans several output chunks
  uint32_t seed = 1;
  for (int kind = 0; kind < 4; ++kind) {
    for (size_t size : sizes) {
      const Bytes data = make_data(kind, size, seed++);
      for (const auto& m : modes) {
        const Bytes z = zlib_deflate(data, m.level, m.strategy);
        ASSERT_FALSE(z.empty());
        const auto out = decode(z, data.size());
        ASSERT_TRUE(out.has_value()) << "kind " << kind << " size " << size << " level " << m.level << " strategy "
                                     << m.strategy;
        ASSERT_TRUE(*out == data) << "kind " << kind << " size " << size << " level " << m.level;
        // One byte more or less than the stream holds fails.
        EXPECT_FALSE(decode(z, data.size() + 1).has_value());
        if (size) {
          EXPECT_FALSE(decode(z, data.size() - 1).has_value());
        }
      }
    }
  }
}

TEST(Inflate, StoredBlocks) {
  const Bytes empty_final = {0x01, 0x00, 0x00, 0xFF, 0xFF};
  EXPECT_TRUE(decode(empty_final, 0).has_value());
  EXPECT_FALSE(decode(empty_final, 1).has_value());

  const Bytes three = {0x01, 0x03, 0x00, 0xFC, 0xFF, 'a', 'b', 'c'};
  EXPECT_EQ(decode(three, 3), (Bytes{'a', 'b', 'c'}));
  Bytes bad_complement = three;
  bad_complement[3] ^= 1;
  EXPECT_FALSE(decode(bad_complement, 3).has_value());
  // Longer than the expected size: refused before copying anything.
  Bytes out;
  EXPECT_FALSE(inflate_raw(three.data(), three.size(), 2, &out));
  EXPECT_TRUE(out.empty());
  // Payload cut short.
  EXPECT_FALSE(decode(Bytes(three.begin(), three.end() - 1), 3).has_value());

  // A stored block after bits of a fixed block: the header starts at the
  // next byte boundary.
  BitWriter w;
  w.bits(0, 1);
  w.bits(1, 2);
  fixed_literal_or_length(w, 'x');
  fixed_literal_or_length(w, 256);
  w.bits(1, 1);
  w.bits(0, 2);
  for (uint8_t b : Bytes{0x02, 0x00, 0xFD, 0xFF, 'y', 'z'}) w.byte(b);
  EXPECT_EQ(decode(w.out, 3), (Bytes{'x', 'y', 'z'}));
}

TEST(Inflate, FixedBlockMatchesRepeatAndReachTheWholeWindow) {
  // One literal, then length 258 at distance 1: 259 equal bytes.
  BitWriter w;
  fixed_block_start(w);
  fixed_literal_or_length(w, 'A');
  fixed_literal_or_length(w, 285);  // length 258
  w.code(0, 5);                     // distance 1
  fixed_literal_or_length(w, 256);
  EXPECT_EQ(decode(w.out, 259), Bytes(259, 'A'));
  EXPECT_EQ(zlib_inflate(w.out, 1000), Bytes(259, 'A'));

  // 32,768 literals, then a match 32,768 back (distance code 29 with all 13
  // extra bits set), and one a byte further (distance 32,769 does not exist,
  // so go past the start of a short output instead).
  Bytes expect;
  BitWriter far;
  fixed_block_start(far);
  std::mt19937 rng(7);
  for (int i = 0; i < 32768; ++i) {
    const uint8_t b = uint8_t(rng());
    expect.push_back(b);
    fixed_literal_or_length(far, b);
  }
  fixed_literal_or_length(far, 284);  // length 227 + 5 extra bits
  far.bits(30, 5);                    // 257
  far.code(29, 5);
  far.bits(8191, 13);  // 24577 + 8191 = 32768
  for (int i = 0; i < 257; ++i) expect.push_back(expect[expect.size() - 32768]);
  fixed_literal_or_length(far, 256);
  EXPECT_EQ(decode(far.out, expect.size()), expect);
  EXPECT_EQ(zlib_inflate(far.out, expect.size()), expect);

  BitWriter before_start;
  fixed_block_start(before_start);
  for (int i = 0; i < 10; ++i) fixed_literal_or_length(before_start, 'q');
  fixed_literal_or_length(before_start, 257);  // length 3
  before_start.code(6, 5);                     // distance 9 + 2 extra bits
  before_start.bits(1, 2);                     // 10: fine
  fixed_literal_or_length(before_start, 257);
  before_start.code(6, 5);
  before_start.bits(1, 2);
  fixed_literal_or_length(before_start, 256);
  EXPECT_EQ(decode(before_start.out, 16), Bytes(16, 'q'));
  EXPECT_EQ(zlib_inflate(before_start.out, 100), Bytes(16, 'q'));
  BitWriter too_far;
  fixed_block_start(too_far);
  for (int i = 0; i < 10; ++i) fixed_literal_or_length(too_far, 'q');
  fixed_literal_or_length(too_far, 257);
  too_far.code(7, 5);  // distance 13 + 2 extra bits
  too_far.bits(0, 2);
  fixed_literal_or_length(too_far, 256);
  EXPECT_FALSE(decode(too_far.out, 13).has_value());

  // Fixed-code symbols the format reserves fail where they appear.
  for (unsigned reserved : {286u, 287u}) {
    BitWriter r;
    fixed_block_start(r);
    fixed_literal_or_length(r, 'a');
    fixed_literal_or_length(r, reserved);
    EXPECT_FALSE(decode(r.out, 4).has_value()) << reserved;
  }
  BitWriter d30;
  fixed_block_start(d30);
  fixed_literal_or_length(d30, 'a');
  fixed_literal_or_length(d30, 257);
  d30.code(30, 5);
  EXPECT_FALSE(decode(d30.out, 4).has_value());
}

// A distance code of one zero length means a block of literals only. Such a
// block decodes; only a match read from it fails.
TEST(Inflate, AllZeroDistanceCodeIsALiteralOnlyBlock) {
  std::vector<uint8_t> lit(258, 0);
  lit['h'] = 2;
  lit['i'] = 2;
  lit[256] = 2;
  lit[257] = 2;  // length 3, coded but used only in the second stream
  const std::vector<uint8_t> dist(1, 0);
  const auto codes = canonical_codes(lit);

  BitWriter ok;
  dynamic_header(ok, lit, dist);
  for (unsigned s : {unsigned('h'), unsigned('i'), unsigned('h'), 256u}) ok.code(codes[s], lit[s]);
  EXPECT_EQ(decode(ok.out, 3), (Bytes{'h', 'i', 'h'}));
  EXPECT_EQ(zlib_inflate(ok.out, 100), (Bytes{'h', 'i', 'h'}));

  BitWriter match;
  dynamic_header(match, lit, dist);
  for (unsigned s : {unsigned('h'), unsigned('i'), 257u}) match.code(codes[s], lit[s]);
  match.bits(0, 8);
  EXPECT_FALSE(decode(match.out, 5).has_value());
  EXPECT_FALSE(zlib_inflate(match.out, 100).has_value());
}

TEST(Inflate, MalformedDynamicHeadersFail) {
  std::vector<uint8_t> lit(257, 0);
  lit['a'] = 1;
  lit[256] = 1;
  const std::vector<uint8_t> dist = {1};

  // First code-length symbol is a repeat of nothing.
  {
    BitWriter w;
    // Symbols 0..14 and 16 four bits each (complete); 16 gets the last code.
    code_length_header(w, 257, 1, {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 0, 4, 0, 0});
    w.code(15, 4);
    w.bits(0, 2);
    EXPECT_FALSE(decode(w.out, 1).has_value());
  }
  // A repeat running past HLIT + HDIST.
  {
    BitWriter w;
    code_length_header(w, 257, 1, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
    w.code(1, 1);  // symbol 18
    w.bits(127, 7);
    w.code(1, 1);
    w.bits(127, 7);  // 276 zero lengths of 258
    EXPECT_FALSE(decode(w.out, 1).has_value());
  }
  // Over-subscribed literal/length code; a code-length code with no codes.
  {
    std::vector<uint8_t> over = lit;
    over['b'] = 1;
    BitWriter w;
    dynamic_header(w, over, dist);
    w.bits(0, 8);
    EXPECT_FALSE(decode(w.out, 1).has_value());

    BitWriter none;
    code_length_header(none, 257, 1, {});
    EXPECT_FALSE(decode(none.out, 1).has_value());
  }
  // An incomplete code decodes its codes; an unused bit pattern fails.
  {
    std::vector<uint8_t> inc(257, 0);
    inc['a'] = 2;
    inc[256] = 2;
    const auto codes = canonical_codes(inc);
    BitWriter w;
    dynamic_header(w, inc, dist);
    w.code(codes['a'], 2);
    w.code(codes[256], 2);
    EXPECT_EQ(decode(w.out, 1), Bytes{'a'});
    BitWriter unused;
    dynamic_header(unused, inc, dist);
    unused.code(3, 2);  // 11: no symbol
    EXPECT_FALSE(decode(unused.out, 1).has_value());
  }
  // 288 literal/length and 32 distance lengths are read; symbols 286 and 31
  // fail only where they occur.
  {
    std::vector<uint8_t> big(288, 0);
    big['a'] = 2;
    big[256] = 2;
    big[257] = 2;
    big[286] = 2;
    std::vector<uint8_t> d32(32, 0);
    d32[0] = 1;
    d32[31] = 1;
    const auto lc = canonical_codes(big);
    const auto dc = canonical_codes(d32);
    BitWriter ok;
    dynamic_header(ok, big, d32);
    ok.code(lc['a'], 2);
    ok.code(lc[257], 2);
    ok.code(dc[0], 1);
    ok.code(lc[256], 2);
    EXPECT_EQ(decode(ok.out, 4), Bytes(4, 'a'));
    BitWriter sym286;
    dynamic_header(sym286, big, d32);
    sym286.code(lc['a'], 2);
    sym286.code(lc[286], 2);
    sym286.bits(0, 8);
    EXPECT_FALSE(decode(sym286.out, 4).has_value());
    BitWriter dist31;
    dynamic_header(dist31, big, d32);
    dist31.code(lc['a'], 2);
    dist31.code(lc[257], 2);
    dist31.code(dc[31], 1);
    dist31.bits(0, 8);
    EXPECT_FALSE(decode(dist31.out, 4).has_value());
  }
  // Block type 3.
  EXPECT_FALSE(decode(Bytes{0x07, 0, 0, 0}, 0).has_value());
}

TEST(Inflate, TruncationFailsAndTrailingBytesAreIgnored) {
  const Bytes data = make_data(1, 5000, 3);
  for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED}) {
    const Bytes z = zlib_deflate(data, 6, strategy);
    for (size_t cut = 0; cut < z.size(); ++cut) {
      Bytes out;
      EXPECT_FALSE(inflate_raw(z.data(), cut, data.size(), &out)) << cut;
    }
    Bytes tail = z;
    tail.insert(tail.end(), {0xDE, 0xAD, 0xBE, 0xEF});
    EXPECT_EQ(decode(tail, data.size()), data);
  }
  const Bytes stored = zlib_deflate(make_data(0, 3000, 4), 0);
  for (size_t cut = 0; cut < stored.size(); ++cut) {
    Bytes out;
    EXPECT_FALSE(inflate_raw(stored.data(), cut, 3000, &out)) << cut;
  }
}

// Damaged streams never crash; whenever zlib still decodes one completely,
// this decoder gives the same bytes.
TEST(Inflate, DamagedStreamsAgreeWithZlibWhenZlibAcceptsThem) {
  std::mt19937 rng(11);
  int zlib_ok = 0;
  for (int round = 0; round < 2000; ++round) {
    const Bytes data = make_data(round % 4, 200 + rng() % 3000, rng());
    Bytes z = zlib_deflate(data, int(rng() % 10), round % 5 == 0 ? Z_FIXED : Z_DEFAULT_STRATEGY);
    const int flips = 1 + int(rng() % 3);
    for (int i = 0; i < flips; ++i) z[rng() % z.size()] ^= uint8_t(1u << (rng() % 8));
    const auto ref = zlib_inflate(z, 1 << 16);
    Bytes out;
    const bool ok = inflate_raw(z.data(), z.size(), ref ? ref->size() : data.size(), &out);
    if (ref) {
      ++zlib_ok;
      ASSERT_TRUE(ok) << "round " << round;
      ASSERT_TRUE(out == *ref) << "round " << round;
    }
  }
  EXPECT_GT(zlib_ok, 0);
}

// A stream that claims far more than it holds costs memory for what it
// holds, not for the claim.
TEST(Inflate, MemoryFollowsTheOutputNotTheClaim) {
  const Bytes small = zlib_deflate(make_data(1, 1000, 9), 6);
  Bytes out;
  EXPECT_FALSE(inflate_raw(small.data(), small.size(), 256u << 20, &out));
  EXPECT_EQ(out.size(), 1000u);
  EXPECT_LT(out.capacity(), 128u * 1024);

  const Bytes zeros = zlib_deflate(Bytes(4 << 20, 0), 9);  // about 4 KiB
  ASSERT_LT(zeros.size(), 8u * 1024);
  EXPECT_TRUE(inflate_raw(zeros.data(), zeros.size(), 4 << 20, &out));
  EXPECT_LT(out.capacity(), 2u * (4 << 20) + 64);
}

TEST(Inflate, StreamingStopsWhenTheWriterFails) {
  const Bytes data = make_data(1, 800000, 5);
  const Bytes z = zlib_deflate(data, 6);
  int calls = 0;
  const auto refuse_second = [](void* ctx, const uint8_t*, size_t) { return ++*static_cast<int*>(ctx) < 2; };
  EXPECT_FALSE(inflate_raw_to(z.data(), z.size(), data.size(), refuse_second, &calls));
  EXPECT_EQ(calls, 2);
}

TEST(Inflate, TableBuilderRules) {
  auto t = std::make_unique<HuffmanTable>();
  const uint8_t too_long[] = {16, 1};
  EXPECT_FALSE(inflate_build_table(too_long, 2, kHuffmanLitLen, t.get()));
  const uint8_t over[] = {1, 1, 1};
  EXPECT_FALSE(inflate_build_table(over, 3, kHuffmanLitLen, t.get()));
  const uint8_t zeros[32] = {};
  EXPECT_FALSE(inflate_build_table(zeros, 19, kHuffmanCodeLen, t.get()));
  EXPECT_FALSE(inflate_build_table(zeros, 32, kHuffmanLitLen, t.get()));
  EXPECT_TRUE(inflate_build_table(zeros, 32, kHuffmanDist, t.get()));
  const uint8_t incomplete[] = {0, 3, 0, 2};
  ASSERT_TRUE(inflate_build_table(incomplete, 4, kHuffmanCodeLen, t.get()));
  EXPECT_EQ(t->count[0], 2);
  EXPECT_EQ(t->count[2], 1);
  EXPECT_EQ(t->count[3], 1);
  // Every length 15 (a very incomplete code) needs second-level tables and fits.
  uint8_t deep[288];
  std::memset(deep, 15, sizeof deep);
  EXPECT_TRUE(inflate_build_table(deep, 288, kHuffmanLitLen, t.get()));
  // The widest second-level layout: runs of lengths 11..15,15 under many root slots.
  uint8_t wide[288] = {};
  int s = 0;
  for (int slot = 0; s + 6 <= 288; ++slot)
    for (int len : {11, 12, 13, 14, 15, 15}) wide[s++] = uint8_t(len);
  EXPECT_TRUE(inflate_build_table(wide, 288, kHuffmanLitLen, t.get()));
}

}  // namespace

}  // namespace inflate_test
