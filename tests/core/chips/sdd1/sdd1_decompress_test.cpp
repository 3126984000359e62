// The S-DD1 decompressor: short streams worked out by hand in each bitplane
// mode, the bitplane order across 128-bit groups, and round trips of many
// kinds of data through the test encoder for every header.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/chips/sdd1/sdd1.h"
#include "tests/support/sdd1_encoder.h"

namespace sdd1_decompress_test {

namespace {

// An S-DD1 whose ROM holds `stream` at $C00000 (bank register 0 = 0), with
// bytes after it that a decoder reading too far would pick up.
struct StreamRom {
  std::vector<uint8_t> rom;
  Sdd1 sdd1{};

  explicit StreamRom(const std::vector<uint8_t>& stream, uint32_t size = 0x20000) : rom(size) {
    for (uint32_t i = 0; i < size; ++i) rom[i] = uint8_t(0xA5 ^ (i * 29));
    std::memcpy(rom.data(), stream.data(), stream.size());
    sdd1.rom = rom.data();
    sdd1.rom_size = size;
    sdd1_reset(&sdd1);
  }

  std::vector<uint8_t> decompress(uint32_t length, uint32_t* input_end = nullptr) {
    std::vector<uint8_t> out(length ? length : SDD1_MAX_TRANSFER);
    const uint32_t end = sdd1_decompress(&sdd1, 0xC00000, out.data(), length);
    if (input_end) *input_end = end;
    return out;
  }
};

std::string hex(const std::vector<uint8_t>& v) {
  std::string s;
  char b[4];
  for (uint8_t x : v) {
    std::snprintf(b, sizeof b, "%02X ", x);
    s += b;
  }
  return s;
}

// Streams decoded by hand, bit by bit: which plane and context each bit
// uses, which generator and codeword serves it, and how each context's state
// and MPS move. They take LPS codewords of order 0 and 1, toggle the MPS of
// fresh contexts, and reach contexts that only a plane's history selects.
struct HandCase {
  const char* name;
  std::vector<uint8_t> stream;
  std::vector<uint8_t> expected;
};

const HandCase kHandCases[] = {
    // One byte per pixel, context bits 6-8 and 0: codewords 1 0 0 1 0(order 1)
    // 0 1 | 1 0 0 0 0(order 1) 0 0. The second byte's even planes saw a 1 in
    // the first byte and so use context 1.
    {"bytes, context $00", {0xC9, 0x30, 0x00}, {0xDD, 0x55}},
    // Two planes, context bits 7-8 and 0: codewords 1 1 0 0 0 1 1 0 0 0
    // 11(order 1, at once) 0 0 10(order 1, after one MPS) 0 0.
    {"2 planes, context $10", {0x1C, 0x63, 0x20}, {0xB2, 0x95}},
    // The same stream with context bits 6-7 and 0: the last bit of each plane
    // sees its first bit in bit 6 and goes to the fresh contexts 3 and 18.
    {"8 planes, context $20", {0x6C, 0x63, 0x20}, {0xB2, 0x94}},
    // Again with context bits 7-8, 1 and 0: the two low history bits pick
    // contexts from the third bit on, so the codewords land elsewhere.
    {"4 planes, context $30", {0xBC, 0x63, 0x20}, {0x8D, 0xA9}},
    // Nothing but MPS runs: zeros in every mode, whatever follows.
    {"2 planes, all MPS", {0x00, 0x00, 0x00}, std::vector<uint8_t>(7, 0)},
};

TEST(Sdd1Decompress, HandDecodedStreams) {
  for (const HandCase& c : kHandCases) {
    std::vector<uint8_t> stream = c.stream;
    // The decoder may look one byte past its last codeword; pad with zeros
    // so that the hand decodes' assumption holds.
    stream.resize(stream.size() + 8, 0x00);
    StreamRom r(stream);
    EXPECT_EQ(hex(r.decompress(uint32_t(c.expected.size()))), hex(c.expected)) << c.name;
  }
}

TEST(Sdd1Decompress, OddLengthKeepsTheFirstByteOfTheLastPair) {
  StreamRom r({0x1C, 0x63, 0x20, 0, 0, 0});
  EXPECT_EQ(hex(r.decompress(1)), hex({0xB2}));
}

TEST(Sdd1Decompress, InputCursorEndsAtTheByteHoldingTheLastCodewordBit) {
  // "bytes, context $00" uses 4 + 14 bits: its last codeword bit is bit 1 of
  // the third byte.
  StreamRom r({0xC9, 0x30, 0x00, 0, 0, 0, 0, 0});
  uint32_t end = 0;
  r.decompress(2, &end);
  EXPECT_EQ(end, 0xC00002u);
}

// The bitplane each decoded bit belongs to. Every mode starts on plane 0; the
// 4- and 8-plane modes move to the next pair of planes every 128 bits.
TEST(Sdd1Decompress, BitplaneOrder) {
  struct Step {
    uint8_t type;
    uint32_t bit;
    uint8_t plane;
  };
  const Step kSteps[] = {
      {0x00, 0, 0}, {0x00, 1, 1},   {0x00, 128, 0}, {0x00, 129, 1}, {0x00, 513, 1},
      {0x40, 0, 0}, {0x40, 127, 1}, {0x40, 128, 2}, {0x40, 129, 3}, {0x40, 256, 4},
      {0x40, 384, 6}, {0x40, 511, 7}, {0x40, 512, 0}, {0x40, 65536 + 128, 2},
      {0x80, 0, 0}, {0x80, 127, 1}, {0x80, 128, 2}, {0x80, 255, 3}, {0x80, 256, 0},
      {0x80, 384, 2}, {0xC0, 0, 0}, {0xC0, 5, 5}, {0xC0, 8, 0},   {0xC0, 131, 3},
  };
  for (uint8_t type : {0x00, 0x40, 0x80, 0xC0}) {
    StreamRom r({type});  // a zero stream decodes MPS runs forever
    std::fill(r.rom.begin() + 1, r.rom.end(), 0);
    Sdd1Decompressor d;
    sdd1_decompressor_init(&d, &r.sdd1, 0xC00000, 0);
    uint32_t bit = 0;
    for (const Step& s : kSteps) {
      if (s.type != type) continue;
      while (bit <= s.bit) {
        sdd1_context_model(&d);
        ++bit;
      }
      EXPECT_EQ(d.current_bitplane, s.plane) << "type $" << std::hex << int(type) << std::dec << " bit " << s.bit;
    }
  }
}

TEST(Sdd1Decompress, GolombCodewordsReadAcrossByteBoundaries) {
  // Bits after the header nibble: 0 | 1011 | 10111111 (order 7), MSB first:
  // $05 = ....0101, $DF = 11011111, $80 = 1.......
  StreamRom r({0x05, 0xDF, 0x80, 0x00});
  Sdd1Decompressor d;
  sdd1_decompressor_init(&d, &r.sdd1, 0xC00000, 1);
  EXPECT_EQ(sdd1_golomb_codeword(&d, 3) & 0x80, 0);  // "0": one bit
  EXPECT_EQ(d.bit_count, 5);
  EXPECT_EQ(sdd1_golomb_codeword(&d, 3) >> 4, 0xB);  // "1011" straddles bytes 0 and 1
  EXPECT_EQ(d.input_address, 0xC00001u);
  EXPECT_EQ(d.bit_count, 1);
  EXPECT_EQ(sdd1_golomb_codeword(&d, 7), 0xBF);  // straddles bytes 1 and 2
  EXPECT_EQ(d.input_address, 0xC00002u);
  EXPECT_EQ(d.bit_count, 1);

  // Generator 3 turns "1011" into one MPS bit and then the LPS (run count
  // of $B is 1), and "0" into eight MPS bits.
  StreamRom g({0x0B, 0x00});
  sdd1_decompressor_init(&d, &g.sdd1, 0xC00000, 1);
  bool end = true;
  EXPECT_EQ(sdd1_bits_generator(&d, 3, &end), 0);
  EXPECT_FALSE(end);
  EXPECT_EQ(sdd1_bits_generator(&d, 3, &end), 1);
  EXPECT_TRUE(end);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(sdd1_bits_generator(&d, 3, &end), 0);
    EXPECT_EQ(end, i == 7);
  }
}

// Data of the kinds the chip meets: noise, sparse bits, long runs, tiles
// with a few colours, solid fills, one bitplane turning solid long after the
// other, and a bitplane whose ninth 1 in a row is always followed by a 0.
constexpr int kDataKinds = 8;
std::vector<uint8_t> make_data(int kind, uint32_t length) {
  std::vector<uint8_t> v(length);
  uint32_t seed = 0x12345u + uint32_t(kind) * 977u + length;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  uint8_t run_value = 0;
  uint32_t run = 0;
  for (uint32_t i = 0; i < length; ++i) {
    switch (kind) {
      case 0:
        v[i] = uint8_t(next());
        break;
      case 1:
        v[i] = (next() % 23) == 0 ? uint8_t(1u << (next() % 8)) : 0;
        break;
      case 2:
        if (run == 0) {
          run = 1 + next() % 40;
          run_value = uint8_t(next());
        }
        v[i] = run_value;
        --run;
        break;
      case 3: {  // 4bpp-like rows: a shape's outline on a flat background
        const uint32_t row = (i / 2) % 8, tile = i / 32;
        v[i] = uint8_t((0x3C >> (row & 3)) ^ ((tile * 37) & 0x81) ^ ((i & 16) ? 0xFF : 0x00));
        break;
      }
      case 4:
        v[i] = 0xFF;
        break;
      case 5:  // even bytes solid; odd bytes noise, then solid from halfway
        v[i] = (i & 1) && i < length / 2 ? uint8_t(next()) : 0xFF;
        break;
      case 6: {  // blocks of 0, $FF or noise, chosen apart for even and odd bytes
        const uint32_t pick = ((i / 12) * 2654435761u + (i & 1) * 40503u) >> 29;
        v[i] = pick < 3 ? 0 : pick < 6 ? 0xFF : uint8_t(next());
        break;
      }
      default: {  // even bytes 0; odd bytes nine 1 bits and a 0, over and over
        uint32_t b = 0;
        for (uint32_t k = 0; k < 8; ++k) b = b << 1 | (((i / 2) * 8 + k) % 10 != 9);
        v[i] = (i & 1) ? uint8_t(b) : 0;
        break;
      }
    }
  }
  return v;
}

TEST(Sdd1Decompress, RoundTripsThroughTheEncoderForEveryHeader) {
  const uint32_t kLengths[] = {1, 2, 3, 17, 300, 4096};
  for (uint32_t header = 0; header < 0x100; header += 0x10) {
    for (int kind = 0; kind < kDataKinds; ++kind) {
      for (uint32_t length : kLengths) {
        const std::vector<uint8_t> data = make_data(kind, length);
        const std::vector<uint8_t> stream = sdd1_encode(data, uint8_t(header));
        StreamRom r(stream, uint32_t(stream.size() + 0x10000));
        uint32_t end = 0;
        const std::vector<uint8_t> out = r.decompress(length, &end);
        ASSERT_EQ(out, data) << "header $" << std::hex << header << std::dec << " kind " << kind << " length "
                             << length;
        // The decoder reads no further than the encoder wrote.
        EXPECT_LE(end - 0xC00000u, stream.size()) << "header $" << std::hex << header;
      }
    }
  }
}

TEST(Sdd1Decompress, FullSizeBlocksRoundTrip) {
  for (uint8_t header : {0x00, 0x70, 0xB0, 0xC0}) {
    for (int kind : {0, 3}) {
      const std::vector<uint8_t> data = make_data(kind, SDD1_MAX_TRANSFER);
      const std::vector<uint8_t> stream = sdd1_encode(data, header);
      StreamRom r(stream, uint32_t(stream.size() + 0x100));
      ASSERT_EQ(r.decompress(0), data) << "header $" << std::hex << int(header) << std::dec << " kind " << kind;
    }
  }
}

// The output logic decodes through a fast path; stepping the context model
// bit by bit in the same order must give the same bytes and leave the
// decompressor in the same state (input position, generators, contexts,
// histories). Data with flat stretches, noise and everything between.
TEST(Sdd1Decompress, OutputLogicMatchesSteppingTheContextModel) {
  for (uint32_t header = 0; header < 0x100; header += 0x10) {
    for (int kind = 0; kind < kDataKinds; ++kind) {
      for (uint32_t length : {1u, 33u, 2000u}) {
        std::vector<uint8_t> data = make_data(kind, length);
        if (kind == 4)  // solid planes with a few marks: flat stretches of both values
          for (uint32_t i = 0; i < length; i += 37) data[i] = uint8_t(i);
        StreamRom r(sdd1_encode(data, uint8_t(header)));
        Sdd1Decompressor fast, steps;
        sdd1_decompressor_init(&fast, &r.sdd1, 0xC00000, length);
        sdd1_decompressor_init(&steps, &r.sdd1, 0xC00000, length);
        std::vector<uint8_t> out(length), stepped;
        sdd1_output_logic(&fast, out.data());
        for (uint32_t i = 0; i < length; ++i) {
          uint32_t v = 0;
          if ((header & 0xC0) == 0xC0) {
            for (uint32_t b = 0; b < 8; ++b) v |= uint32_t(sdd1_context_model(&steps)) << b;
            stepped.push_back(uint8_t(v));
            continue;
          }
          uint32_t second = 0;
          for (uint32_t b = 0; b < 8; ++b) {
            v = v << 1 | sdd1_context_model(&steps);
            second = second << 1 | sdd1_context_model(&steps);
          }
          stepped.push_back(uint8_t(v));
          if (++i < length) stepped.push_back(uint8_t(second));
        }
        const std::string where = "header " + std::to_string(header) + " kind " + std::to_string(kind) +
                                  " length " + std::to_string(length);
        ASSERT_EQ(out, stepped) << where;
        EXPECT_EQ(fast.input_address, steps.input_address) << where;
        EXPECT_EQ(fast.bit_count, steps.bit_count) << where;
        EXPECT_EQ(std::memcmp(fast.mps_count, steps.mps_count, sizeof fast.mps_count), 0) << where;
        EXPECT_EQ(std::memcmp(fast.lps_flag, steps.lps_flag, sizeof fast.lps_flag), 0) << where;
        EXPECT_EQ(std::memcmp(fast.context_state, steps.context_state, sizeof fast.context_state), 0) << where;
        EXPECT_EQ(std::memcmp(fast.context_mps, steps.context_mps, sizeof fast.context_mps), 0) << where;
        EXPECT_EQ(std::memcmp(fast.previous_bits, steps.previous_bits, sizeof fast.previous_bits), 0) << where;
        EXPECT_EQ(fast.bit_number, steps.bit_number) << where;
        EXPECT_EQ(fast.current_bitplane, steps.current_bitplane) << where;
      }
    }
  }
}

TEST(Sdd1Decompress, TheEncoderCompresses) {
  // The encoder is only useful to the tests if it really models the decoder:
  // sparse and solid data shrink a lot, noise barely grows.
  const std::vector<uint8_t> sparse = make_data(1, 4096), solid = make_data(4, 4096), noise = make_data(0, 4096);
  EXPECT_LT(sdd1_encode(sparse, 0x80).size(), sparse.size() / 3);
  EXPECT_LT(sdd1_encode(solid, 0xC0).size(), solid.size() / 32);
  EXPECT_LT(sdd1_encode(noise, 0x80).size(), noise.size() + noise.size() / 8);
}

}  // namespace

}  // namespace sdd1_decompress_test
