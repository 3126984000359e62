#include "core/chips/sdd1/sdd1.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/save_stream.h"

namespace {

// ---------------------------------------------------------------------------
// Diagnostics (CORVELQUIN_SDD1_DEBUG, CORVELQUIN_MMC_MAP).

constexpr uint32_t kRegisterTraceCap = 30;  // "[SDD1_WRITE]"
constexpr uint32_t kSnoopTraceCap = 30;     // "[SDD1_CH_WRITE]"
constexpr uint32_t kCpuReadTraceCap = 20;   // "[SDD1_CPU_READ]"
constexpr uint32_t kDecompTraceCap = 10;    // "[SDD1_CPU_DECOMP]", "[SDD1_DECOMP]" each
constexpr uint32_t kMmcReadTraceCap = 50;   // "[SDD1_MMC_READ]"

uint32_t g_register_traces, g_snoop_traces, g_cpu_read_traces, g_cpu_decomp_traces, g_dma_decomp_traces,
    g_mmc_read_traces;

bool mmc_map_trace_enabled() {
  static const bool on = [] {
    const char* v = std::getenv("CORVELQUIN_MMC_MAP");
    return v && v[0] && v[0] != '0';
  }();
  return on;
}

// The three windows the memory-map trace watches.
bool mmc_map_traced(uint32_t address) {
  return (address >= 0xC20000 && address <= 0xC20FFF) || (address >= 0xC2D000 && address <= 0xC2DFFF) ||
         (address >= 0xCA6000 && address <= 0xCA6FFF);
}

void trace_first16(const uint8_t* bytes, uint32_t length) {
  for (uint32_t i = 0; i < length && i < 16; ++i) std::fprintf(stderr, "%02X ", bytes[i]);
  std::fputc('\n', stderr);
}

// ---------------------------------------------------------------------------
// Decompressor tables.

struct Evolution {
  uint8_t code;      // bit generator (Golomb code order) this state uses
  uint8_t next_mps;  // state after a run that ended with the MPS
  uint8_t next_lps;  // state after a run that ended with the LPS
};
constexpr Evolution kEvolution[33] = {
    {0, 25, 25}, {0, 2, 1},   {0, 3, 1},   {0, 4, 2},   {0, 5, 3},   {1, 6, 4},   {1, 7, 5},
    {1, 8, 6},   {1, 9, 7},   {2, 10, 8},  {2, 11, 9},  {2, 12, 10}, {2, 13, 11}, {3, 14, 12},
    {3, 15, 13}, {3, 16, 14}, {3, 17, 15}, {4, 18, 16}, {4, 19, 17}, {5, 20, 18}, {5, 21, 19},
    {6, 22, 20}, {6, 23, 21}, {7, 24, 22}, {7, 24, 23}, {0, 26, 1},  {1, 27, 2},  {2, 28, 4},
    {3, 29, 8},  {4, 30, 12}, {5, 31, 16}, {6, 32, 18}, {7, 24, 22},
};

// MPS run length of an escaped codeword, indexed by the codeword's top n + 1
// bits (a 1 and n bits b): the n-bit reversal of NOT b.
constexpr std::array<uint8_t, 256> make_run_count() {
  std::array<uint8_t, 256> t{};
  for (uint32_t v = 2; v < 256; ++v) {
    uint32_t n = 0;
    while ((v >> (n + 1)) != 0) ++n;  // v has n + 1 significant bits
    const uint32_t low = ~v & ((1u << n) - 1);
    uint32_t reversed = 0;
    for (uint32_t i = 0; i < n; ++i) reversed |= ((low >> i) & 1) << (n - 1 - i);
    t[v] = uint8_t(reversed);
  }
  return t;
}
constexpr std::array<uint8_t, 256> kRunCount = make_run_count();
static_assert(kRunCount[2] == 1 && kRunCount[3] == 0 && kRunCount[4] == 3 && kRunCount[9] == 3 &&
              kRunCount[14] == 4 && kRunCount[15] == 0 && kRunCount[255] == 0 && kRunCount[128] == 127);

// Starting bitplane per type ($00, $40, $80, $C0): the first bit advances it
// to plane 0 in every type.
constexpr uint8_t kFirstBitplane[4] = {1, 7, 3, 0};

inline uint8_t read_input(const Sdd1* s, uint32_t address) { return sdd1_read_rom(s, address & 0xFFFFFF); }

// ---------------------------------------------------------------------------
// The decoding steps, one bit at a time on the decompressor record: the
// reference the fast decoder below must match, the public step functions,
// and, with kTrace, the diagnostic decoder that prints every step.

#define SDD1_INLINE __attribute__((always_inline)) inline

template <bool kTrace>
SDD1_INLINE uint8_t golomb_codeword(Sdd1Decompressor* d, uint8_t n) {
  const uint8_t byte0 = read_input(d->sdd1, d->input_address);
  const uint8_t bit_count = d->bit_count;
  uint8_t codeword = uint8_t(byte0 << bit_count);
  if constexpr (kTrace)
    std::fprintf(stderr, "[SDD1_GCR_DEBUG] byte_ptr=%u byte0=%02X bit_count=%u code_len=%u codeword_partial=%02X\n",
                 unsigned((d->input_address - d->start_address) & 0xFFFFFF), byte0, bit_count, n, codeword);
  d->bit_count = uint8_t(bit_count + 1);
  if (codeword & 0x80) {
    // An escape: the codeword continues into the next byte.
    const uint8_t byte1 = read_input(d->sdd1, d->input_address + 1);
    codeword = uint8_t(codeword | (byte1 >> (9 - d->bit_count)));
    d->bit_count = uint8_t(d->bit_count + n);
    if constexpr (kTrace)
      std::fprintf(stderr, "[SDD1_GCR] byte0=%02X byte1=%02X bit_count=%u code_len=%u codeword=%02X ESCAPE\n", byte0,
                   byte1, d->bit_count, n, codeword);
  } else if constexpr (kTrace) {
    std::fprintf(stderr, "[SDD1_GCR] byte0=%02X bit_count=%u code_len=%u codeword=%02X\n", byte0, d->bit_count, n,
                 codeword);
  }
  if (d->bit_count >= 8) {
    d->input_address = (d->input_address + 1) & 0xFFFFFF;
    d->bit_count &= 7;
  }
  return codeword;
}

template <bool kTrace>
SDD1_INLINE uint8_t bits_generator(Sdd1Decompressor* d, uint8_t n, bool* end_of_run) {
  uint8_t& mps = d->mps_count[n];
  uint8_t& lps = d->lps_flag[n];
  const bool new_run = !mps && !lps;
  if constexpr (kTrace)
    std::fprintf(stderr, "[SDD1_BG_PRE] code_num=%u MPScount(BEFORE)=%u LPSind(BEFORE)=%u will_call_getRunCount=%u\n", n,
                 mps, lps, new_run ? 1u : 0u);
  if (new_run) {
    const uint8_t codeword = golomb_codeword<kTrace>(d, n);
    if (codeword & 0x80) {
      const uint8_t index = uint8_t(codeword >> (7 - n));
      lps = 1;
      mps = kRunCount[index];
      if constexpr (kTrace)
        std::fprintf(stderr, "[SDD1_GRC] code_num=%u codeword=%02X -> LPSind=1 MPScount=%u (table_idx=%u)\n", n,
                     codeword, mps, index);
    } else {
      mps = uint8_t(1u << n);  // n = 7 gives 128, which still fits
      if constexpr (kTrace)
        std::fprintf(stderr, "[SDD1_GRC] code_num=%u codeword=%02X -> LPSind=0 MPScount=%u\n", n, codeword, mps);
    }
  }
  if constexpr (kTrace)
    std::fprintf(stderr, "[SDD1_BG_MID] code_num=%u MPScount(AFTER)=%u LPSind(AFTER)=%u\n", n, mps, lps);
  uint8_t bit;
  if (mps) {
    --mps;
    bit = 0;
  } else {
    lps = 0;
    bit = 1;
  }
  *end_of_run = !mps && !lps;
  if constexpr (kTrace) {
    std::fprintf(stderr, "[SDD1_BG_POST] code_num=%u MPScount=%u LPSind=%u -> bit=%u\n", n, mps, lps, bit);
    std::fprintf(stderr, "[SDD1_BG] code_num=%u MPScount=%u LPSind=%u -> bit=%u endOfRun=%u\n", n, mps, lps, bit,
                 *end_of_run ? 1u : 0u);
  }
  return bit;
}

// Probability estimation: the context's state picks the generator; a run's
// end moves the state, and an LPS in the two least certain states swaps
// which bit is the more probable one.
template <bool kTrace>
SDD1_INLINE uint8_t estimate_bit(Sdd1Decompressor* d, uint8_t context) {
  const uint8_t state = d->context_state[context];
  const uint8_t mps = d->context_mps[context];
  const Evolution& e = kEvolution[state];
  bool end_of_run;
  const uint8_t bit = bits_generator<kTrace>(d, e.code, &end_of_run);
  if (end_of_run) {
    if (bit) {
      if (state < 2) d->context_mps[context] = mps ^ 1;
      d->context_state[context] = e.next_lps;
    } else {
      d->context_state[context] = e.next_mps;
    }
  }
  if constexpr (kTrace)
    std::fprintf(stderr, "[SDD1_PEM] context=%u currStatus=%u code_num=%u currentMPS=%u bit=%u endOfRun=%u\n", context,
                 state, e.code, mps, bit, end_of_run ? 1u : 0u);
  return uint8_t(bit ^ mps);
}

SDD1_INLINE uint8_t next_bitplane(uint8_t type, uint8_t plane, uint16_t bit_number) {
  switch (type) {
    case 0x00:  // 2 bitplanes: 0, 1, 0, 1, ...
      return plane ^ 1;
    case 0x40:  // 8 bitplanes: pairs 0/1, 2/3, 4/5, 6/7, 128 bits each
      plane ^= 1;
      return (bit_number & 0x7F) ? plane : uint8_t((plane + 2) & 7);
    case 0x80:  // 4 bitplanes: pairs 0/1 and 2/3, 128 bits each
      plane ^= 1;
      return (bit_number & 0x7F) ? plane : uint8_t(plane ^ 2);
    default:  // $C0: one byte per pixel, bit n in plane n
      return uint8_t(bit_number & 7);
  }
}

// The context of a bitplane's next bit: the plane's parity and a few of its
// previous bits (r holds them newest first in bit 0). kContext >= 0 fixes
// the context-bits type at compile time.
template <int kContext>
SDD1_INLINE uint32_t context_of(uint32_t context_type, uint32_t plane, uint32_t r) {
  const uint32_t parity = (plane & 1) << 4;
  switch (kContext >= 0 ? kContext : int(context_type)) {
    case 0x00:
      return parity | ((r & 0x1C0) >> 5) | (r & 1);
    case 0x10:
      return parity | ((r & 0x180) >> 5) | (r & 1);
    case 0x20:
      return parity | ((r & 0xC0) >> 5) | (r & 1);
    default:  // $30
      return parity | ((r & 0x180) >> 5) | (r & 3);
  }
}

template <bool kTrace>
SDD1_INLINE uint8_t context_model(Sdd1Decompressor* d) {
  const uint8_t plane = next_bitplane(d->bitplane_type, d->current_bitplane, d->bit_number);
  d->current_bitplane = plane;
  uint16_t& r = d->previous_bits[plane];
  const uint8_t context = uint8_t(context_of<-1>(d->context_bits_type, plane, r));
  const uint8_t bit = estimate_bit<kTrace>(d, context);
  if constexpr (kTrace)
    std::fprintf(stderr,
                 "[SDD1_CM] bitplane_type=%02X contextBitsInfo=%02X bit_number=%u currBitplane=%u currContext=%u -> "
                 "bit=%u\n",
                 d->bitplane_type, d->context_bits_type, d->bit_number, plane, context, bit);
  r = uint16_t((r << 1) | bit);
  d->bit_number++;
  return bit;
}

// The output logic over the steps above: the reference decoder, and the
// traced one.
template <bool kTrace>
void output_steps(Sdd1Decompressor* d, uint8_t* out) {
  uint32_t length = d->output_length ? d->output_length : SDD1_MAX_TRANSFER;
  if (d->bitplane_type == 0xC0) {
    // One byte at a time, bit 0 first.
    for (; length; --length) {
      uint32_t v = 0;
      for (uint32_t i = 0; i < 8; ++i) v |= uint32_t(context_model<kTrace>(d)) << i;
      *out++ = uint8_t(v);
    }
    return;
  }
  // Two bitplanes at a time, their bits interleaved from bit 7 down; an odd
  // length decodes the last pair whole and keeps its first byte.
  while (length) {
    uint32_t first = 0, second = 0;
    for (uint32_t i = 0; i < 8; ++i) {
      first = (first << 1) | context_model<kTrace>(d);
      second = (second << 1) | context_model<kTrace>(d);
    }
    *out++ = uint8_t(first);
    if (--length == 0) break;
    *out++ = uint8_t(second);
    --length;
  }
}

// ---------------------------------------------------------------------------
// The fast decoder: the same steps with the state where a CPU keeps it
// cheaply. The eight generators' MPS counts are the bytes of one register
// and their LPS flags the bits of another; the two bitplanes of a 128-bit
// group (or the eight of a pixel byte) live in locals; each context is one
// word holding its generator, MPS and state. Codewords come from a 64-bit
// window over the input (a codeword is the next 1 or 1 + n bits of the
// stream, most significant first). Most bits are an MPS from the middle of
// a run and touch only the count; starting and ending runs is out of line.
// The output is the steps' output, bit for bit.

// A context word: bits 0-5 the byte shift of its generator's count (n x 8),
// bit 6 its MPS, bits 7-12 its state.
SDD1_INLINE uint16_t pack_context(uint32_t state, uint32_t mps) {
  return uint16_t(kEvolution[state].code * 8 | mps << 6 | state << 7);
}

// What the run edges need besides the generator registers.
struct FastInput {
  const Sdd1* sdd1;
  uint64_t window;        // unread input bits, most significant first
  uint32_t avail;         // valid bits in window
  uint32_t next_address;  // input byte the window loads next
  uint64_t consumed;      // stream bits used since the start of the current byte
  uint16_t context[32];
};

SDD1_INLINE void refill(FastInput& in) {
  while (in.avail <= 56) {
    in.window |= uint64_t(read_input(in.sdd1, in.next_address)) << (56 - in.avail);
    in.next_address = (in.next_address + 1) & 0xFFFFFF;
    in.avail += 8;
  }
}

SDD1_INLINE void consume(FastInput& in, uint32_t bits) {
  in.window <<= bits;
  in.avail -= bits;
  in.consumed += bits;
}

struct Generators {
  uint64_t counts;  // byte n: generator n's MPS count
  uint32_t lps;     // bit n: generator n's run ends with the LPS
  uint32_t bit;     // the decoded bit (the edge's result)
};

// A bit whose generator starts or ends a run: fetch the codeword, move the
// context's state at the run's end.
__attribute__((noinline)) Generators fast_bit_edge(FastInput& in, Generators g, uint32_t context_index) {
  const uint32_t x = in.context[context_index];
  const uint32_t shift = x & 0x38, n = shift / 8, mps = (x >> 6) & 1, state = x >> 7;
  uint32_t count = uint32_t(g.counts >> shift) & 0xFF;
  if (count == 0 && !((g.lps >> n) & 1)) {
    if (in.avail < 8) refill(in);
    if (in.window >> 63) {
      count = kRunCount[in.window >> (63 - n)];
      g.lps |= 1u << n;
      consume(in, 1 + n);
    } else {
      count = 1u << n;
      consume(in, 1);
    }
  }
  g.counts &= ~(uint64_t(0xFF) << shift);
  if (count) {
    --count;
    g.counts |= uint64_t(count) << shift;
    if (count == 0 && !((g.lps >> n) & 1)) in.context[context_index] = pack_context(kEvolution[state].next_mps, mps);
    g.bit = mps;
    return g;
  }
  g.lps &= ~(1u << n);
  in.context[context_index] = pack_context(kEvolution[state].next_lps, state < 2 ? mps ^ 1 : mps);
  g.bit = mps ^ 1;
  return g;
}

// One bit of a bitplane with history r and parity kParity.
template <int kContext, uint32_t kParity>
SDD1_INLINE uint32_t fast_plane_bit(FastInput& in, Generators& g, uint32_t& r) {
  const uint32_t context_index = context_of<kContext>(0, kParity, r);
  const uint32_t x = in.context[context_index];
  const uint32_t shift = x & 0x38;
  uint32_t bit;
  if (((g.counts >> shift) & 0xFF) >= 2) [[likely]] {
    g.counts -= uint64_t(1) << shift;
    bit = (x >> 6) & 1;
  } else {
    g = fast_bit_edge(in, g, context_index);
    bit = g.bit;
  }
  r = (r << 1) | bit;
  return bit;
}

// Flat stretches of a picture: when each plane's last nine bits all equal
// the MPS of the context they select, another MPS keeps the context as it
// is. If neither generator can end its run within the next eight bits of
// each plane, the next byte pair is those MPS bits, decoded at once.
template <int kContext>
SDD1_INLINE bool fast_flat_pair(FastInput& in, Generators& g, uint32_t& ra, uint32_t& rb, uint32_t& first,
                                uint32_t& second) {
  const uint32_t la = ra & 0x1FF, lb = rb & 0x1FF;
  if ((la != 0 && la != 0x1FF) || (lb != 0 && lb != 0x1FF)) return false;
  const uint32_t xa = in.context[context_of<kContext>(0, 0, ra)], xb = in.context[context_of<kContext>(0, 1, rb)];
  const uint32_t va = la & 1, vb = lb & 1;
  if (((xa >> 6) & 1) != va || ((xb >> 6) & 1) != vb) return false;
  const uint32_t sa = xa & 0x38, sb = xb & 0x38;
  const uint32_t ca = uint32_t(g.counts >> sa) & 0xFF, cb = uint32_t(g.counts >> sb) & 0xFF;
  // Counts must stay above 0: a run that ends moves its context's state.
  if (sa == sb ? ca <= 16 : (ca <= 8 || cb <= 8)) return false;
  g.counts -= (uint64_t(8) << sa) + (uint64_t(8) << sb);
  first = va ? 0xFF : 0;
  second = vb ? 0xFF : 0;
  ra = (ra << 8) | first;
  rb = (rb << 8) | second;
  return true;
}

template <int kPlanes, int kContext>
void output_fast(Sdd1Decompressor* d, uint8_t* out) {
  FastInput in;
  in.sdd1 = d->sdd1;
  in.window = 0;
  in.avail = 0;
  in.next_address = d->input_address;
  refill(in);
  in.window <<= d->bit_count;
  in.avail -= d->bit_count;
  in.consumed = d->bit_count;
  Generators g{0, 0, 0};
  for (uint32_t n = 0; n < 8; ++n) {
    g.counts |= uint64_t(d->mps_count[n]) << (n * 8);
    g.lps |= uint32_t(d->lps_flag[n] != 0) << n;
  }
  for (uint32_t c = 0; c < 32; ++c) in.context[c] = pack_context(d->context_state[c], d->context_mps[c] & 1);
  uint32_t r[8];
  for (uint32_t p = 0; p < 8; ++p) r[p] = d->previous_bits[p];
  const uint32_t total = d->output_length ? d->output_length : SDD1_MAX_TRANSFER;
  uint32_t length = total;
  uint32_t plane = d->current_bitplane;
  uint32_t bit_number = d->bit_number;

  if constexpr (kPlanes == 0xC0) {
    uint32_t r0 = r[0], r1 = r[1], r2 = r[2], r3 = r[3], r4 = r[4], r5 = r[5], r6 = r[6], r7 = r[7];
    for (; length; --length) {
      uint32_t v = fast_plane_bit<kContext, 0>(in, g, r0);
      v |= fast_plane_bit<kContext, 1>(in, g, r1) << 1;
      v |= fast_plane_bit<kContext, 0>(in, g, r2) << 2;
      v |= fast_plane_bit<kContext, 1>(in, g, r3) << 3;
      v |= fast_plane_bit<kContext, 0>(in, g, r4) << 4;
      v |= fast_plane_bit<kContext, 1>(in, g, r5) << 5;
      v |= fast_plane_bit<kContext, 0>(in, g, r6) << 6;
      v |= fast_plane_bit<kContext, 1>(in, g, r7) << 7;
      *out++ = uint8_t(v);
    }
    r[0] = r0, r[1] = r1, r[2] = r2, r[3] = r3, r[4] = r4, r[5] = r5, r[6] = r6, r[7] = r7;
    bit_number += total * 8;
    plane = 7;
  } else {
    while (length) {
      // A 128-bit group: up to eight byte pairs from two bitplanes.
      const uint32_t group = (bit_number >> 7) & 3;
      const uint32_t a = kPlanes == 0x40 ? group * 2 : kPlanes == 0x80 ? (group & 1) * 2 : 0;
      uint32_t ra = r[a], rb = r[a + 1];
      for (uint32_t pair = 0; pair < 8 && length; ++pair) {
        uint32_t first = 0, second = 0;
        if (!fast_flat_pair<kContext>(in, g, ra, rb, first, second)) {
          for (uint32_t i = 0; i < 8; ++i) {
            first = (first << 1) | fast_plane_bit<kContext, 0>(in, g, ra);
            second = (second << 1) | fast_plane_bit<kContext, 1>(in, g, rb);
          }
        }
        bit_number += 16;
        *out++ = uint8_t(first);
        if (--length == 0) break;
        *out++ = uint8_t(second);
        --length;
      }
      r[a] = ra;
      r[a + 1] = rb;
      plane = a + 1;
    }
  }

  // Back into the decompressor, as the steps would have left it.
  const uint64_t position = uint64_t(d->input_address) * 8 + in.consumed;
  d->input_address = uint32_t(position / 8) & 0xFFFFFF;
  d->bit_count = uint8_t(position % 8);
  for (uint32_t n = 0; n < 8; ++n) {
    d->mps_count[n] = uint8_t(g.counts >> (n * 8));
    d->lps_flag[n] = (g.lps >> n) & 1;
  }
  for (uint32_t c = 0; c < 32; ++c) {
    d->context_state[c] = uint8_t(in.context[c] >> 7);
    d->context_mps[c] = (in.context[c] >> 6) & 1;
  }
  for (uint32_t p = 0; p < 8; ++p) d->previous_bits[p] = uint16_t(r[p]);
  d->bit_number = uint16_t(bit_number);
  d->current_bitplane = uint8_t(plane);
}

template <int kPlanes>
void output_fast_for_planes(Sdd1Decompressor* d, uint8_t* out) {
  switch (d->context_bits_type) {
    case 0x00:
      return output_fast<kPlanes, 0x00>(d, out);
    case 0x10:
      return output_fast<kPlanes, 0x10>(d, out);
    case 0x20:
      return output_fast<kPlanes, 0x20>(d, out);
    default:
      return output_fast<kPlanes, 0x30>(d, out);
  }
}

// ---------------------------------------------------------------------------
// Channels.

inline uint8_t channel_bit(uint32_t channel) { return uint8_t(1u << (channel & 7)); }

// Both $4800 and $4801 have the channel's bit.
inline bool channel_enabled(const Sdd1* s, uint32_t channel) {
  return (s->decomp_enable & s->decomp_pending & channel_bit(channel)) != 0;
}

void free_dma_buffer(Sdd1DmaChannel& c) {
  std::free(c.buffer);
  c.buffer = nullptr;
  c.buffer_length = 0;
  c.read_position = 0;
}

void free_cpu_buffer(Sdd1CpuChannel& c) {
  std::free(c.buffer);
  c.buffer = nullptr;
  c.buffer_length = 0;
  c.read_position = 0;
}

inline uint32_t transfer_length(uint32_t size) { return size == 0 || size > SDD1_MAX_TRANSFER ? SDD1_MAX_TRANSFER : size; }

// A fresh zeroed buffer with the decompressed block, or null when memory ran
// out. *input_end gets the address where the input stopped.
uint8_t* decompress_block(const Sdd1* s, uint32_t address, uint32_t length, uint32_t* input_end) {
  uint8_t* buffer = static_cast<uint8_t*>(std::calloc(length, 1));
  if (!buffer) return nullptr;
  *input_end = sdd1_decompress(s, address, buffer, length);
  return buffer;
}

void clear_dma_channel(Sdd1DmaChannel& c) {
  free_dma_buffer(c);
  c.armed = 0;
  c.source = c.input_cursor = c.bytes_left = 0;
  c.decompressed = 0;
}

// Brings a loaded block into the ranges the chip keeps itself; buffers belong
// to the session that made them, so none survives a load.
void sanitize_loaded(Sdd1* s) {
  for (uint8_t& b : s->bank_register) b &= 0x8F;
  for (Sdd1DmaChannel& c : s->dma) {
    free_dma_buffer(c);
    c.armed = c.armed != 0;
    c.decompressed = c.decompressed != 0;
    c.source &= 0xFFFFFF;
    c.input_cursor &= 0xFFFFFF;
    if (c.bytes_left > SDD1_MAX_TRANSFER) c.bytes_left = SDD1_MAX_TRANSFER;
  }
  for (uint32_t ch = 0; ch < 8; ++ch) {
    free_cpu_buffer(s->cpu[ch]);
    s->cpu[ch].active = channel_enabled(s, ch);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Registers.

uint8_t sdd1_read_register(Sdd1* s, uint16_t address) {
  if (!s || (address & 0x08)) return 0;  // $4808-$480F
  switch (address & 0x07) {
    case 0:
      return s->decomp_enable;
    case 1:
      return s->decomp_pending;
    case 4:
    case 5:
    case 6:
    case 7:
      return s->bank_register[(address & 7) - 4];
    default:  // $4802, $4803
      return 0;
  }
}

void sdd1_write_register(Sdd1* s, uint16_t address, uint8_t value) {
  if (!s || (address & 0x08)) return;
  const uint32_t reg = address & 0x07;
  if (reg <= 1 && sdd1_debug_enabled() && g_register_traces < kRegisterTraceCap) {
    g_register_traces++;
    std::fprintf(stderr, "[SDD1_WRITE] $480%d=$%02X (raw=$%04X)\n", int(reg), value, unsigned(address));
  }
  switch (reg) {
    case 0:
      s->decomp_enable = value;
      break;
    case 1:
      s->decomp_pending = value;
      // Channels enabled in both registers may serve CPU reads; the others
      // drop whatever block they held.
      for (uint32_t ch = 0; ch < 8; ++ch) {
        if (channel_enabled(s, ch)) {
          s->cpu[ch].active = 1;
        } else {
          free_cpu_buffer(s->cpu[ch]);
          s->cpu[ch].active = 0;
        }
      }
      break;
    case 4:
    case 5:
    case 6:
    case 7:
      s->bank_register[reg - 4] = value & 0x8F;
      break;
    default:
      break;
  }
}

void sdd1_snoop_dma_register(Sdd1* s, uint16_t address, uint8_t value) {
  if (!s || address < 0x4300 || address > 0x437F) return;
  const uint32_t ch = (address >> 4) & 7;
  const uint32_t reg = address & 0x0F;
  if (reg < 2 || reg > 6) return;
  if (sdd1_debug_enabled() && g_snoop_traces < kSnoopTraceCap) {
    g_snoop_traces++;
    std::fprintf(stderr, "[SDD1_CH_WRITE] ch%d $%04X=$%02X\n", int(ch), unsigned(address), value);
  }
  Sdd1CpuChannel& c = s->cpu[ch];
  // A block decoded for the old source or size no longer describes the
  // channel: the next read of the new source decodes afresh.
  free_cpu_buffer(c);
  switch (reg) {
    case 2:
    case 3:
    case 4: {
      const uint32_t shift = (reg - 2) * 8;
      c.source = (c.source & ~(0xFFu << shift)) | (uint32_t(value) << shift);
      break;
    }
    case 5:
      c.size = uint16_t((c.size & 0xFF00) | value);
      break;
    default:  // 6
      c.size = uint16_t((c.size & 0x00FF) | (value << 8));
      break;
  }
}

// ---------------------------------------------------------------------------
// DMA path.

void sdd1_arm_channel(Sdd1* s, uint32_t channel, uint32_t source_address, uint32_t size) {
  if (!s || channel > 7 || !channel_enabled(s, channel) || !s->rom || !s->rom_size) return;
  Sdd1DmaChannel& c = s->dma[channel];
  free_dma_buffer(c);
  c.armed = 1;
  c.source = c.input_cursor = source_address & 0xFFFFFF;
  c.bytes_left = transfer_length(size);
  c.decompressed = 0;
}

bool sdd1_channel_armed(const Sdd1* s, uint32_t channel) {
  return s && channel < 8 && s->dma[channel].armed && s->dma[channel].bytes_left != 0;
}

uint8_t sdd1_dma_read(Sdd1* s, uint32_t channel, uint8_t /*a_bank*/, uint8_t /*b_address*/) {
  if (!sdd1_channel_armed(s, channel)) return 0;
  Sdd1DmaChannel& c = s->dma[channel];
  if (!c.decompressed) {
    const uint32_t length = transfer_length(c.bytes_left);
    uint32_t input_end = c.input_cursor;
    uint8_t* buffer = decompress_block(s, c.input_cursor, length, &input_end);
    if (!buffer) {
      // Out of memory: the transfer ends here.
      c.armed = 0;
      s->decomp_pending &= uint8_t(~channel_bit(channel));
      return 0;
    }
    if (sdd1_debug_enabled() && g_dma_decomp_traces < kDecompTraceCap) {
      g_dma_decomp_traces++;
      std::fprintf(stderr, "[SDD1_DECOMP] ch%d src=%06X size=%u decomp=%u first16: ", int(channel), unsigned(c.source),
                   unsigned(c.bytes_left), unsigned(length));
      trace_first16(buffer, length);
    }
    free_dma_buffer(c);
    c.buffer = buffer;
    c.buffer_length = length;
    c.read_position = 0;
    c.input_cursor = input_end;
    c.decompressed = 1;
  }
  // A channel loaded from a state as already decoded has no buffer: it
  // delivers zeros for the rest of its count.
  const uint8_t value = c.buffer && c.read_position < c.buffer_length ? c.buffer[c.read_position] : 0;
  c.read_position++;
  if (--c.bytes_left == 0) {
    c.armed = 0;
    s->decomp_pending &= uint8_t(~channel_bit(channel));
    free_dma_buffer(c);
  }
  return value;
}

// ---------------------------------------------------------------------------
// CPU path.

bool sdd1_cpu_read(Sdd1* s, uint32_t address, uint8_t* out) {
  if (!s || !out) return false;
  const uint8_t enabled = s->decomp_enable & s->decomp_pending;
  if (!enabled) return false;
  address &= 0xFFFFFF;
  if (sdd1_debug_enabled() && g_cpu_read_traces < kCpuReadTraceCap) {
    g_cpu_read_traces++;
    std::fprintf(stderr, "[SDD1_CPU_READ] addr=%06X en=$%02X r4800=$%02X r4801=$%02X\n", unsigned(address), enabled,
                 s->decomp_enable, s->decomp_pending);
  }
  for (uint32_t ch = 0; ch < 8; ++ch) {
    Sdd1CpuChannel& c = s->cpu[ch];
    if (!(enabled & channel_bit(ch)) || c.source != address) continue;
    if (!c.buffer) {
      const uint32_t length = transfer_length(c.size);
      uint32_t input_end;
      c.buffer = decompress_block(s, address, length, &input_end);
      if (!c.buffer) return false;  // out of memory: the plain ROM byte answers
      c.buffer_length = length;
      c.read_position = 0;
      c.active = 1;
      if (sdd1_debug_enabled() && g_cpu_decomp_traces < kDecompTraceCap) {
        g_cpu_decomp_traces++;
        std::fprintf(stderr, "[SDD1_CPU_DECOMP] ch%d addr=%06X size=%u first16: ", int(ch), unsigned(address),
                     unsigned(length));
        trace_first16(c.buffer, length);
      }
    }
    *out = c.buffer[c.read_position++];
    if (c.read_position >= c.buffer_length) {
      free_cpu_buffer(c);
      c.active = 0;
      s->decomp_pending &= uint8_t(~channel_bit(ch));
    }
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Memory controller.

uint32_t sdd1_mmc_map(const Sdd1* s, uint32_t address) {
  const uint8_t reg = s->bank_register[(address >> 20) & 3];
  return (uint32_t(reg & 0x0F) << 20) | (address & 0xFFFFF);
}

int32_t sdd1_mmc_rom_offset(const Sdd1* s, uint32_t address) {
  if (!s || !s->rom) return -1;
  const uint32_t off = sdd1_mmc_map(s, address);
  if (mmc_map_trace_enabled() && mmc_map_traced(address & 0xFFFFFF))
    std::fprintf(stderr, "[MMC_MAP] addr24=%06X off=%06X p4=%02X p5=%02X p6=%02X p7=%02X\n",
                 unsigned(address & 0xFFFFFF), unsigned(off), s->bank_register[0], s->bank_register[1],
                 s->bank_register[2], s->bank_register[3]);
  return off < s->rom_size ? int32_t(off) : -1;
}

int32_t sdd1_lorom_offset(const Sdd1* s, uint8_t bank, uint16_t offset) {
  if (!s || !s->rom || (bank & 0x40) || offset < 0x8000) return -1;
  uint32_t number = bank & 0x7F;
  // Bit 7 of $4805 / $4807 folds banks $20-$3F / $A0-$BF onto the first MiB.
  if (bank >= 0x20 && bank <= 0x3F && (s->bank_register[1] & 0x80)) number = bank & 0x1F;
  if (bank >= 0xA0 && bank <= 0xBF && (s->bank_register[3] & 0x80)) number = bank & 0x1F;
  const uint32_t off = (number << 15) | (offset & 0x7FFF);
  return off < s->rom_size ? int32_t(off) : -1;
}

uint8_t sdd1_read_rom(const Sdd1* s, uint32_t address) {
  if (!s || !s->rom) return 0;
  const uint32_t off = sdd1_mmc_map(s, address);
  return off < s->rom_size ? s->rom[off] : 0;
}

uint8_t sdd1_read_rom_checked(const Sdd1* s, uint32_t address) {
  if (!s) return 0;
  const uint8_t v = sdd1_read_rom(s, address);
  if (sdd1_debug_enabled() && g_mmc_read_traces < kMmcReadTraceCap) {
    g_mmc_read_traces++;
    std::fprintf(stderr,
                 "[SDD1_MMC_READ] addr24=%06X -> linear_off=%06X rom_size=%u byte=%02X (r4804=%02X r4805=%02X "
                 "r4806=%02X r4807=%02X)\n",
                 unsigned(address & 0xFFFFFF), unsigned(sdd1_mmc_map(s, address)), unsigned(s->rom_size), v,
                 s->bank_register[0], s->bank_register[1], s->bank_register[2], s->bank_register[3]);
  }
  return v;
}

// ---------------------------------------------------------------------------
// Decompressor.

uint8_t sdd1_input_byte(const Sdd1Decompressor* d) { return read_input(d->sdd1, d->input_address); }

void sdd1_decompressor_init(Sdd1Decompressor* d, const Sdd1* s, uint32_t address, uint32_t length) {
  std::memset(d, 0, sizeof *d);
  d->sdd1 = s;
  d->input_address = d->start_address = address & 0xFFFFFF;
  d->bit_count = 4;  // the header's low nibble is already data
  const uint8_t header = sdd1_input_byte(d);
  d->bitplane_type = header & 0xC0;
  d->context_bits_type = header & 0x30;
  d->current_bitplane = kFirstBitplane[header >> 6];
  d->output_length = uint16_t(transfer_length(length));  // 65,536 wraps to 0, which means 65,536
}

void sdd1_output_logic(Sdd1Decompressor* d, uint8_t* out) {
  if (sdd1_debug_enabled()) return output_steps<true>(d, out);
  // The fast decoder starts on a byte-pair and a bitplane-group boundary,
  // as every decompression does; anything else takes the steps.
  if (d->bit_number & (d->bitplane_type == 0xC0 ? 7 : 0x7F)) return output_steps<false>(d, out);
  switch (d->bitplane_type) {
    case 0x00:
      return output_fast_for_planes<0x00>(d, out);
    case 0x40:
      return output_fast_for_planes<0x40>(d, out);
    case 0x80:
      return output_fast_for_planes<0x80>(d, out);
    default:
      return output_fast_for_planes<0xC0>(d, out);
  }
}

uint8_t sdd1_context_model(Sdd1Decompressor* d) {
  return sdd1_debug_enabled() ? context_model<true>(d) : context_model<false>(d);
}

uint8_t sdd1_bits_generator(Sdd1Decompressor* d, uint8_t n, bool* end_of_run) {
  bool scratch;
  if (!end_of_run) end_of_run = &scratch;
  n &= 7;
  return sdd1_debug_enabled() ? bits_generator<true>(d, n, end_of_run) : bits_generator<false>(d, n, end_of_run);
}

uint8_t sdd1_golomb_codeword(Sdd1Decompressor* d, uint8_t n) {
  n &= 7;
  return sdd1_debug_enabled() ? golomb_codeword<true>(d, n) : golomb_codeword<false>(d, n);
}

uint32_t sdd1_decompress(const Sdd1* s, uint32_t address, uint8_t* out, uint32_t length) {
  Sdd1Decompressor d;
  sdd1_decompressor_init(&d, s, address, length);
  sdd1_output_logic(&d, out);
  return d.input_address;
}

// ---------------------------------------------------------------------------
// Lifecycle.

void sdd1_free_buffers(Sdd1* s) {
  if (!s) return;
  for (Sdd1DmaChannel& c : s->dma) free_dma_buffer(c);
  for (Sdd1CpuChannel& c : s->cpu) free_cpu_buffer(c);
}

void sdd1_reset(Sdd1* s) {
  if (!s) return;
  s->decomp_enable = s->decomp_pending = 0;
  for (uint8_t i = 0; i < 4; ++i) s->bank_register[i] = i;
  for (Sdd1DmaChannel& c : s->dma) clear_dma_channel(c);
  for (Sdd1CpuChannel& c : s->cpu) {
    free_cpu_buffer(c);
    c.source = 0;
    c.size = 0;
    c.active = 0;
  }
}

// 118 bytes: $4800, $4801, $4804-$4807, then per DMA channel armed (1),
// source (4), input cursor (4), bytes left (4), decompressed (1).
void sdd1_serialize(Sdd1* s, SaveStream* st) {
  if (!s || !st) return;
  stream_field(st, &s->decomp_enable);
  stream_field(st, &s->decomp_pending);
  stream_bytes(st, s->bank_register, sizeof s->bank_register);
  for (Sdd1DmaChannel& c : s->dma) {
    stream_field(st, &c.armed);
    stream_field(st, &c.source);
    stream_field(st, &c.input_cursor);
    stream_field(st, &c.bytes_left);
    stream_field(st, &c.decompressed);
  }
  if (save_stream_loading(st)) sanitize_loaded(s);
}

bool sdd1_debug_enabled(void) {
  static const bool on = std::getenv("CORVELQUIN_SDD1_DEBUG") != nullptr;
  return on;
}
