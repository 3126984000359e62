// Where each addressing mode puts its data and its second byte (the wrapping
// rules), and the cycles each mode costs.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "tests/core/cpu/cpu_rig.h"

namespace cpu_addressing_test {

namespace {

// A block of bytes loaded at a 24-bit address before the step, used to plant the pointers that the
// indirect modes read.
struct Poke {
  uint32_t address;
  std::vector<uint8_t> bytes;
};

// One instruction at $00:8000 with its registers. After a single step the test checks the cycle
// count that step returns and the last width entries of the bus log, so one-byte rows leave
// want_hi at 0 and it is never compared.
struct ModeCase {
  const char* name;
  bool emulation;
  uint8_t p;  // native-mode P (ignored in emulation mode)
  uint16_t d, s, x, y;
  uint8_t db;
  std::vector<uint8_t> code;  // at $00:8000
  std::vector<Poke> pokes;    // pointers
  bool store;                 // the access checked is a write (else a read)
  int width;                  // bytes accessed: 1 or 2
  uint32_t want_lo, want_hi;  // data address and the address of its second byte
  uint32_t want_cycles;
};

// A set M or X flag makes A or the index registers 8-bit in native mode, so k8 makes both 8-bit
// and each 16-bit width comes from the flag left clear.
constexpr uint8_t k8 = kM | kX;
constexpr uint8_t kA16 = kX;  // 16-bit A, 8-bit index
constexpr uint8_t kI16 = kM;  // 8-bit A, 16-bit index

// Worked rows: "dp DL nonzero costs 1" adds D $0001 to operand $10 for $0011/$0012 and costs 5
// cycles instead of 4. "(dp),Y page cross" reads pointer $12F0 at $20 and adds Y $20 for $1310 in
// bank DB $7E, and crossing into a new page costs 6 against 5 for "same page". "long,X" adds X 1
// to $12FFFF and carries into bank $13.
const ModeCase kModes[] = {
    // name, E, P, D, S, X, Y, DB, code, pokes, store, width, lo, hi, cycles
    {"dp", false, kA16, 0x0000, 0x1FF0, 0, 0, 0, {0xA5, 0x10}, {}, false, 2, 0x10, 0x11, 4},
    {"dp DL nonzero costs 1", false, kA16, 0x0001, 0x1FF0, 0, 0, 0, {0xA5, 0x10}, {}, false, 2, 0x11, 0x12, 5},
    {"dp wraps at 16 bits", false, kA16, 0xFFFF, 0x1FF0, 0, 0, 0, {0xA5, 0x01}, {}, false, 2, 0x0000, 0x0001, 5},
    {"dp second byte wraps", false, kA16, 0xFF00, 0x1FF0, 0, 0, 0, {0xA5, 0xFF}, {}, false, 2, 0xFFFF, 0x0000, 4},
    {"dp,X no page wrap in emulation", true, 0, 0x0100, 0x01FF, 0x10, 0, 0, {0xB5, 0xFF}, {}, false, 1, 0x020F, 0, 4},
    {"dp DL penalty in emulation", true, 0, 0x0001, 0x01FF, 0, 0, 0, {0xA5, 0x10}, {}, false, 1, 0x0011, 0, 4},
    {"dp,X wraps at 16 bits", false, kA16, 0xFF00, 0x1FF0, 0x01, 0, 0, {0xB5, 0xFF}, {}, false, 2, 0x0000, 0x0001, 5},
    {"dp,Y (LDX)", false, kI16, 0x0000, 0x1FF0, 0, 0x0120, 0, {0xB6, 0xF0}, {}, false, 2, 0x0210, 0x0211, 5},
    {"(dp) pointer wraps", false, kA16, 0xFF00, 0x1FF0, 0, 0, 0x7E, {0xB2, 0xFF},
     {{0xFFFF, {0x34}}, {0x0000, {0x12}}}, false, 2, 0x7E1234, 0x7E1235, 6},
    {"(dp) second byte crosses bank", false, kA16, 0, 0x1FF0, 0, 0, 0x7E, {0xB2, 0x20}, {{0x20, {0xFF, 0xFF}}},
     false, 2, 0x7EFFFF, 0x7F0000, 6},
    {"(dp,X)", false, kA16, 0x0100, 0x1FF0, 0x04, 0, 0x12, {0xA1, 0x10}, {{0x0114, {0x00, 0x90}}}, false, 2,
     0x129000, 0x129001, 7},
    {"(dp),Y page cross", false, k8, 0, 0x1FF0, 0, 0x20, 0x7E, {0xB1, 0x20}, {{0x20, {0xF0, 0x12}}}, false, 1,
     0x7E1310, 0, 6},
    {"(dp),Y same page", false, k8, 0, 0x1FF0, 0, 0x05, 0x7E, {0xB1, 0x20}, {{0x20, {0xF0, 0x12}}}, false, 1,
     0x7E12F5, 0, 5},
    {"(dp),Y 16-bit index always pays", false, kI16, 0, 0x1FF0, 0, 0x0005, 0x7E, {0xB1, 0x20},
     {{0x20, {0xF0, 0x12}}}, false, 1, 0x7E12F5, 0, 6},
    {"(dp),Y runs over 24 bits", false, kA16, 0, 0x1FF0, 0, 0x20, 0x7E, {0xB1, 0x20}, {{0x20, {0xF0, 0xFF}}},
     false, 2, 0x7F0010, 0x7F0011, 7},
    {"[dp]", false, kA16, 0, 0x1FF0, 0, 0, 0, {0xA7, 0x30}, {{0x30, {0x56, 0x34, 0x12}}}, false, 2, 0x123456,
     0x123457, 7},
    {"[dp] bank byte wraps", false, k8, 0xFF00, 0x1FF0, 0, 0, 0, {0xA7, 0xFE},
     {{0xFFFE, {0x00, 0x80}}, {0x0000, {0x7F}}}, false, 1, 0x7F8000, 0, 6},
    {"[dp],Y runs over 24 bits", false, kA16, 0, 0x1FF0, 0, 0x01, 0, {0xB7, 0x30}, {{0x30, {0xFF, 0xFF, 0x12}}},
     false, 2, 0x130000, 0x130001, 7},
    {"abs second byte crosses bank", false, kA16, 0, 0x1FF0, 0, 0, 0x7E, {0xAD, 0xFF, 0xFF}, {}, false, 2,
     0x7EFFFF, 0x7F0000, 5},
    {"abs,X page cross", false, k8, 0, 0x1FF0, 0x20, 0, 0x7E, {0xBD, 0xF0, 0x12}, {}, false, 1, 0x7E1310, 0, 5},
    {"abs,X same page", false, k8, 0, 0x1FF0, 0x01, 0, 0x7E, {0xBD, 0xF0, 0x12}, {}, false, 1, 0x7E12F1, 0, 4},
    {"abs,X 16-bit index always pays", false, kI16, 0, 0x1FF0, 0x0001, 0, 0, {0xBD, 0x00, 0x12}, {}, false, 1,
     0x001201, 0, 5},
    {"abs,Y runs over 24 bits", false, kA16, 0, 0x1FF0, 0, 0x20, 0x7E, {0xB9, 0xF0, 0xFF}, {}, false, 2, 0x7F0010,
     0x7F0011, 6},
    {"long", false, kA16, 0, 0x1FF0, 0, 0, 0, {0xAF, 0x56, 0x34, 0x12}, {}, false, 2, 0x123456, 0x123457, 6},
    {"long second byte wraps 24 bits", false, kA16, 0, 0x1FF0, 0, 0, 0, {0xAF, 0xFF, 0xFF, 0xFF}, {}, false, 2,
     0xFFFFFF, 0x000000, 6},
    {"long,X", false, kA16, 0, 0x1FF0, 0x01, 0, 0, {0xBF, 0xFF, 0xFF, 0x12}, {}, false, 2, 0x130000, 0x130001, 6},
    {"sr,S", false, kA16, 0, 0x01F0, 0, 0, 0x7E, {0xA3, 0x03}, {}, false, 2, 0x01F3, 0x01F4, 5},
    {"sr,S wraps at 16 bits", false, kA16, 0, 0xFFFF, 0, 0, 0, {0xA3, 0x01}, {}, false, 2, 0x0000, 0x0001, 5},
    {"(sr,S),Y", false, kA16, 0, 0x01F0, 0, 0x10, 0x7E, {0xB3, 0x02}, {{0x01F2, {0x00, 0x20}}}, false, 2,
     0x7E2010, 0x7E2011, 8},
    // Stores never pay for an index page crossing; DL still costs.
    {"sta abs,X page cross", false, k8, 0, 0x1FF0, 0x20, 0, 0, {0x9D, 0xF0, 0x12}, {}, true, 1, 0x1310, 0, 5},
    {"sta (dp),Y page cross", false, k8, 0, 0x1FF0, 0, 0x20, 0, {0x91, 0x20}, {{0x20, {0xF0, 0x12}}}, true, 1,
     0x1310, 0, 6},
    {"sta16 dp DL nonzero", false, kA16, 0x0001, 0x1FF0, 0, 0, 0, {0x85, 0x10}, {}, true, 2, 0x11, 0x12, 5},
    {"stx16 dp,Y", false, kI16, 0xFF00, 0x1FF0, 0, 0x00FF, 0, {0x96, 0x01}, {}, true, 2, 0x0000, 0x0001, 5},
};

// gtest calls this to print a parameter, so failures show the row name rather than the struct's
// raw bytes.
void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

// Registers, pointers and code of a case; the bus log starts empty.
void prepare(CpuRig& r, const ModeCase& tc) {
  // Emulation rows skip this and keep the rig's starting state, which is why their p is ignored.
  if (!tc.emulation) r.native(tc.p);
  r.cpu.d = tc.d;
  r.cpu.s = tc.s;
  r.cpu.x = tc.x;
  r.cpu.y = tc.y;
  r.cpu.db = tc.db;
  r.cpu.a = 0xBEEF;
  // Pointers are loaded before the code, so the code wins wherever the two overlap.
  for (const Poke& p : tc.pokes) flat_bus_load(&r.bus, p.address, p.bytes.data(), p.bytes.size());
  flat_bus_load(&r.bus, 0x8000, tc.code.data(), tc.code.size());
  r.log_on();
}

class CpuModes : public ::testing::TestWithParam<ModeCase> {};

TEST_P(CpuModes, AddressAndCycles) {
  const ModeCase& tc = GetParam();
  CpuRig r;
  prepare(r, tc);
  EXPECT_EQ(r.step(), tc.want_cycles);

  // The plain rig delivers every access through the byte callbacks, so even a 16-bit access shows
  // up as two 8-bit entries.
  const auto kind = tc.store ? BusAccess::kWrite8 : BusAccess::kRead8;
  const std::vector<BusAccess>& log = r.bus.log;
  // Stops the test before the index below could run off the front of the log.
  ASSERT_GE(log.size(), size_t(tc.width));
  // Opcode and operand fetches and pointer reads come before the data access, so the data is the
  // last width entries. For width 2 this is the low byte at log[size-2], and log.back() is the
  // second byte.
  const BusAccess& first = log[log.size() - tc.width];
  EXPECT_EQ(first.kind, kind);
  EXPECT_EQ(first.address, tc.want_lo);
  // One-byte rows carry want_hi 0, which is skipped here.
  if (tc.width == 2) {
    EXPECT_EQ(log.back().kind, kind);
    EXPECT_EQ(log.back().address, tc.want_hi);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, CpuModes, ::testing::ValuesIn(kModes));

// The 16-bit accesses above, through the 16-bit callbacks: one call gets
// the same two addresses.
TEST(CpuModesFast, SixteenBitCallbacksGetTheSamePair) {
  // Reuses the table but takes only the 16-bit rows. Wrapped cases such as "dp second byte wraps"
  // must still report $FFFF, with $0000 as its high address.
  for (const ModeCase& tc : kModes) {
    if (tc.width != 2) continue;
    SCOPED_TRACE(tc.name);
    // The true argument turns on the 16-bit callbacks, so a word access arrives as one log entry
    // that carries both addresses.
    CpuRig r(true);
    prepare(r, tc);
    // Cycle counts are the same whichever callback path is taken.
    EXPECT_EQ(r.step(), tc.want_cycles);
    const BusAccess& last = r.bus.log.back();
    EXPECT_EQ(last.kind, tc.store ? BusAccess::kWrite16 : BusAccess::kRead16);
    EXPECT_EQ(last.address, tc.want_lo);
    EXPECT_EQ(last.high_address, tc.want_hi);
  }
}

// One jump or branch placed at PB:8000 under native 8-bit registers; after one step the test
// checks PB, PC and the cycle count.
struct JumpCase {
  const char* name;
  uint8_t pb;
  uint16_t x;
  std::vector<uint8_t> code;  // at PB:8000
  std::vector<Poke> pokes;
  uint8_t want_pb;
  uint16_t want_pc;
  uint32_t want_cycles;
};

// Worked rows: "bra backwards" adds $FE, that is -2, to $8002 for $8000. "brl" adds $7FFD to
// $8003, which overflows 16 bits to $0000 while PB is kept. "jmp (abs) reads bank 0" also pokes
// $1111 at $12:9000, so a pointer read from PB's bank would show up as a wrong PC.
const JumpCase kJumps[] = {
    {"jmp abs keeps PB", 0x12, 0, {0x4C, 0x34, 0x12}, {}, 0x12, 0x1234, 3},
    {"jml long", 0x12, 0, {0x5C, 0x78, 0x56, 0x34}, {}, 0x34, 0x5678, 4},
    {"jmp (abs) reads bank 0", 0x12, 0, {0x6C, 0x00, 0x90}, {{0x009000, {0xCD, 0xAB}}, {0x129000, {0x11, 0x11}}},
     0x12, 0xABCD, 5},
    {"jmp (abs) pointer wraps in bank 0", 0x12, 0, {0x6C, 0xFF, 0xFF}, {{0x00FFFF, {0xCD}}, {0x000000, {0xAB}}},
     0x12, 0xABCD, 5},
    {"jmp (abs,X) reads PB", 0x12, 0x02, {0x7C, 0x00, 0x90}, {{0x129002, {0xCD, 0xAB}}}, 0x12, 0xABCD, 6},
    {"jmp (abs,X) wraps within PB", 0x12, 0x01, {0x7C, 0xFE, 0xFF}, {{0x12FFFF, {0xCD}}, {0x120000, {0xAB}}},
     0x12, 0xABCD, 6},
    {"jml [abs]", 0x12, 0, {0xDC, 0x00, 0x90}, {{0x009000, {0xCD, 0xAB, 0x7E}}}, 0x7E, 0xABCD, 6},
    {"jml [abs] wraps in bank 0", 0x12, 0, {0xDC, 0xFE, 0xFF}, {{0x00FFFE, {0xCD, 0xAB}}, {0x000000, {0x7E}}}, 0x7E,
     0xABCD, 6},
    {"brl", 0x12, 0, {0x82, 0xFD, 0x7F}, {}, 0x12, 0x0000, 4},
    {"bra backwards", 0x12, 0, {0x80, 0xFE}, {}, 0x12, 0x8000, 3},
    {"bra forwards", 0x12, 0, {0x80, 0x7F}, {}, 0x12, 0x8081, 3},
};

void PrintTo(const JumpCase& c, std::ostream* os) { *os << c.name; }

class CpuJumps : public ::testing::TestWithParam<JumpCase> {};

TEST_P(CpuJumps, Target) {
  const JumpCase& tc = GetParam();
  CpuRig r;
  r.native(k8);
  r.cpu.pb = tc.pb;
  r.cpu.x = tc.x;
  for (const Poke& p : tc.pokes) flat_bus_load(&r.bus, p.address, p.bytes.data(), p.bytes.size());
  // Shifting PB into bits 16 to 23 puts the code in bank PB, so $12 gives $128000.
  flat_bus_load(&r.bus, uint32_t(tc.pb) << 16 | 0x8000, tc.code.data(), tc.code.size());
  EXPECT_EQ(r.step(), tc.want_cycles);
  EXPECT_EQ(r.cpu.pb, tc.want_pb);
  EXPECT_EQ(r.cpu.pc, tc.want_pc);
}

INSTANTIATE_TEST_SUITE_P(Table, CpuJumps, ::testing::ValuesIn(kJumps));

// The second r.code lands at $8002, after the untaken BNE. The taken BEQ then computes $8004 plus
// $10 for $8014 and costs 3 cycles against 2.
TEST(CpuBranch, TakenCostsOneMore) {
  CpuRig r;
  r.native(k8);
  r.cpu.flag_z = 1;
  r.code({0xD0, 0x10});  // BNE, not taken
  EXPECT_EQ(r.step(), 2u);
  EXPECT_EQ(r.cpu.pc, 0x8002);
  r.code({0xF0, 0x10});  // BEQ, taken
  EXPECT_EQ(r.step(), 3u);
  EXPECT_EQ(r.cpu.pc, 0x8014);
}

}  // namespace

}  // namespace cpu_addressing_test
