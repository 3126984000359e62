#include "tests/support/sdd1_encoder.h"

#include <cassert>
#include <cstddef>

namespace {

// Evolution table: Golomb order, next state after an MPS run, after an LPS run.
struct State {
  uint8_t order, after_mps, after_lps;
};
constexpr State kStates[33] = {
    {0, 25, 25}, {0, 2, 1},   {0, 3, 1},   {0, 4, 2},   {0, 5, 3},   {1, 6, 4},   {1, 7, 5},
    {1, 8, 6},   {1, 9, 7},   {2, 10, 8},  {2, 11, 9},  {2, 12, 10}, {2, 13, 11}, {3, 14, 12},
    {3, 15, 13}, {3, 16, 14}, {3, 17, 15}, {4, 18, 16}, {4, 19, 17}, {5, 20, 18}, {5, 21, 19},
    {6, 22, 20}, {6, 23, 21}, {7, 24, 22}, {7, 24, 23}, {0, 26, 1},  {1, 27, 2},  {2, 28, 4},
    {3, 29, 8},  {4, 30, 12}, {5, 31, 16}, {6, 32, 18}, {7, 24, 22},
};

// MSB-first bit writer.
struct BitWriter {
  std::vector<uint8_t> bytes;
  uint32_t used = 8;  // bits used in the last byte
  void put(uint32_t value, uint32_t count) {
    for (uint32_t i = count; i-- > 0;) {
      if (used == 8) {
        bytes.push_back(0);
        used = 0;
      }
      if ((value >> i) & 1) bytes.back() |= uint8_t(0x80 >> used);
      ++used;
    }
  }
};

struct Codeword {
  bool done = false;
  uint8_t length = 0;  // bits
  uint16_t bits = 0;
};

class Encoder {
 public:
  explicit Encoder(uint8_t header) : planes_(header & 0xC0), contexts_(header & 0x30) {
    out_.put(header >> 4, 4);  // the header's low nibble carries the first stream bits
  }

  void encode_bit(uint32_t bit) {
    const uint32_t plane = plane_of(bit_number_);
    uint16_t& history = history_[plane];
    const uint32_t context = context_of(plane, history);
    const State& st = kStates[state_[context]];
    const uint32_t k = st.order;
    const uint32_t g = bit ^ mps_[context];  // the generator sees "is it the LPS"

    Generator& gen = gens_[k];
    if (!gen.active) {
      // The decoder fetches this generator's codeword here, at the run's start.
      gen.active = true;
      gen.zeros = 0;
      gen.slot = queue_.size();
      queue_.emplace_back();
    }
    bool end_of_run = false;
    if (g == 0) {
      if (++gen.zeros == (1u << k)) {
        finish(gen, {true, 1, 0});  // a full run of 2^k MPS: "0"
        end_of_run = true;
      }
    } else {
      // "1" and k bits b with runlength(b) = zeros: b = NOT reverse_k(zeros).
      uint32_t reversed = 0;
      for (uint32_t i = 0; i < k; ++i) reversed |= ((gen.zeros >> i) & 1) << (k - 1 - i);
      const uint32_t b = ~reversed & ((1u << k) - 1);
      finish(gen, {true, uint8_t(1 + k), uint16_t((1u << k) | b)});
      end_of_run = true;
    }
    if (end_of_run) {
      if (g) {
        if (state_[context] < 2) mps_[context] ^= 1;
        state_[context] = st.after_lps;
      } else {
        state_[context] = st.after_mps;
      }
    }
    history = uint16_t((history << 1) | bit);
    ++bit_number_;
  }

  std::vector<uint8_t> finish_stream() {
    // Runs still open end as full MPS runs: the decoder stops before it
    // would see past the data.
    for (Generator& gen : gens_)
      if (gen.active) finish(gen, {true, 1, 0});
    assert(head_ == queue_.size());
    return out_.bytes;
  }

 private:
  struct Generator {
    bool active = false;
    uint32_t zeros = 0;
    size_t slot = 0;
  };

  uint32_t plane_of(uint32_t n) const {
    switch (planes_) {
      case 0x00:
        return n & 1;
      case 0x40:
        return ((n >> 7) & 3) * 2 + (n & 1);
      case 0x80:
        return ((n >> 7) & 1) * 2 + (n & 1);
      default:
        return n & 7;
    }
  }

  uint32_t context_of(uint32_t plane, uint32_t h) const {
    auto bit = [h](uint32_t i) { return (h >> i) & 1; };
    uint32_t c = (plane & 1) << 4;
    switch (contexts_) {
      case 0x00:
        return c | bit(8) << 3 | bit(7) << 2 | bit(6) << 1 | bit(0);
      case 0x10:
        return c | bit(8) << 3 | bit(7) << 2 | bit(0);
      case 0x20:
        return c | bit(7) << 2 | bit(6) << 1 | bit(0);
      default:
        return c | bit(8) << 3 | bit(7) << 2 | bit(1) << 1 | bit(0);
    }
  }

  void finish(Generator& gen, Codeword cw) {
    queue_[gen.slot] = cw;
    gen.active = false;
    // Codewords leave in the order the decoder reads them.
    while (head_ < queue_.size() && queue_[head_].done) {
      out_.put(queue_[head_].bits, queue_[head_].length);
      ++head_;
    }
  }

  uint8_t planes_, contexts_;
  uint8_t state_[32] = {};
  uint8_t mps_[32] = {};
  uint16_t history_[8] = {};
  uint32_t bit_number_ = 0;
  Generator gens_[8];
  std::vector<Codeword> queue_;
  size_t head_ = 0;
  BitWriter out_;
};

}  // namespace

std::vector<uint8_t> sdd1_encode(const std::vector<uint8_t>& data, uint8_t header) {
  Encoder e(header & 0xF0);
  const size_t n = data.size();
  if ((header & 0xC0) == 0xC0) {
    for (uint8_t v : data)
      for (uint32_t i = 0; i < 8; ++i) e.encode_bit((v >> i) & 1);
  } else {
    // Byte pairs, bits interleaved from bit 7 down; an odd tail pairs with 0.
    for (size_t i = 0; i < n; i += 2) {
      const uint32_t first = data[i], second = i + 1 < n ? data[i + 1] : 0;
      for (uint32_t b = 8; b-- > 0;) {
        e.encode_bit((first >> b) & 1);
        e.encode_bit((second >> b) & 1);
      }
    }
  }
  return e.finish_stream();
}
