// Stack, interrupts, WAI/STP, block moves, calls and returns, the bus access
// order of 16-bit operations, reset, the state block and the counters.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/save_stream.h"
#include "tests/core/cpu/cpu_rig.h"

namespace cpu_control_test {

namespace {

using Writes = std::vector<std::pair<uint32_t, uint8_t>>;

// Keeps only 8-bit writes, as (address, byte) pairs in log order, so pushes can be compared as
// ordered lists; reads and 16-bit writes are dropped.
Writes writes_of(const std::vector<BusAccess>& log) {
  Writes w;
  for (const BusAccess& a : log)
    if (a.kind == BusAccess::kWrite8) w.push_back({a.address, uint8_t(a.value)});
  return w;
}

// ---- interrupt entry -------------------------------------------------------

struct EntryCase {
  const char* name;
  bool emulation;
  char trigger;  // N: NMI, I: IRQ, B: BRK, C: COP
  uint16_t s;
  // Stack writes in order, from the highest address down. The bytes come from the PB $12, PC $3456
  // and P kEntryP that the test sets. For BRK and COP the pushed PC is $3458, past the opcode at
  // $3456 and its signature byte.
  Writes want_pushes;
  uint16_t want_s;
  uint16_t want_pc;
  uint32_t want_cycles;
};

// Vectors with distinct targets, so the one taken shows.
void set_vectors(FlatBus* bus) {
  flat_bus_poke16(bus, 0xFFE4, 0xC000);  // native COP
  flat_bus_poke16(bus, 0xFFE6, 0xB000);  // native BRK
  flat_bus_poke16(bus, 0xFFEA, 0xA000);  // native NMI
  flat_bus_poke16(bus, 0xFFEE, 0xE000);  // native IRQ
  flat_bus_poke16(bus, 0xFFF4, 0x0F40);  // emulation COP (never taken)
  flat_bus_poke16(bus, 0xFFFA, 0x0FA0);  // emulation NMI (never taken)
  flat_bus_poke16(bus, 0xFFFE, 0xF000);  // emulation IRQ/BRK
}

// P before entry: N, M, X, D and C set, I clear.
constexpr uint8_t kEntryP = kN | kM | kX | kD | kC;

// Native entries push four bytes from $1FF0 and leave S at $1FEC. "irq emulation wraps in page 1"
// starts at $0101, so after $0100 the third push goes to $01FF and S ends at $01FD. Emulation BRK
// pushes three bytes, costs 7 cycles and takes $FFFE.
const EntryCase kEntries[] = {
    {"nmi native", false, 'N', 0x1FF0, {{0x1FF0, 0x12}, {0x1FEF, 0x34}, {0x1FEE, 0x56}, {0x1FED, kEntryP}}, 0x1FEC,
     0xA000, 8},
    {"irq native", false, 'I', 0x1FF0, {{0x1FF0, 0x12}, {0x1FEF, 0x34}, {0x1FEE, 0x56}, {0x1FED, kEntryP}}, 0x1FEC,
     0xE000, 8},
    // Emulation mode still pushes PB and takes the native vectors.
    {"nmi emulation", true, 'N', 0x01F0, {{0x01F0, 0x12}, {0x01EF, 0x34}, {0x01EE, 0x56}, {0x01ED, kEntryP}}, 0x01EC,
     0xA000, 8},
    {"irq emulation wraps in page 1", true, 'I', 0x0101,
     {{0x0101, 0x12}, {0x0100, 0x34}, {0x01FF, 0x56}, {0x01FE, kEntryP}}, 0x01FD, 0xE000, 8},
    // BRK and COP push the address after their signature byte.
    {"brk native", false, 'B', 0x1FF0, {{0x1FF0, 0x12}, {0x1FEF, 0x34}, {0x1FEE, 0x58}, {0x1FED, kEntryP}}, 0x1FEC,
     0xB000, 8},
    {"brk emulation pushes no PB", true, 'B', 0x01F0, {{0x01F0, 0x34}, {0x01EF, 0x58}, {0x01EE, kEntryP}}, 0x01ED,
     0xF000, 7},
    {"cop native", false, 'C', 0x1FF0, {{0x1FF0, 0x12}, {0x1FEF, 0x34}, {0x1FEE, 0x58}, {0x1FED, kEntryP}}, 0x1FEC,
     0xC000, 8},
    {"cop emulation runs the native sequence", true, 'C', 0x01F0,
     {{0x01F0, 0x12}, {0x01EF, 0x34}, {0x01EE, 0x58}, {0x01ED, kEntryP}}, 0x01EC, 0xC000, 8},
};

void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.name; }

class CpuEntry : public ::testing::TestWithParam<EntryCase> {};

TEST_P(CpuEntry, PushesVectorAndCycles) {
  const EntryCase& tc = GetParam();
  CpuRig r;
  set_vectors(&r.bus);
  if (!tc.emulation) r.native(0);
  // set_p comes after native, so P holds kEntryP, M and X included, in both modes; that is the
  // byte expected last on the stack.
  r.set_p(kEntryP);
  r.cpu.s = tc.s;
  r.cpu.pb = 0x12;
  r.cpu.pc = 0x3456;
  // NMI and IRQ rows also place BRK here. The expected pushed PC of $3456 shows the request is
  // taken before that opcode runs.
  r.code({uint8_t(tc.trigger == 'C' ? 0x02 : 0x00), 0xEE});  // BRK/COP with signature $EE
  if (tc.trigger == 'N') r.cpu.nmi_wanted = 1;
  if (tc.trigger == 'I') r.cpu.irq_wanted = 1;
  // The instruction counter is process-wide, so the test compares a difference rather than a
  // value.
  const uint64_t instructions = cpu_total_instructions();
  r.log_on();
  EXPECT_EQ(r.step(), tc.want_cycles);
  EXPECT_EQ(writes_of(r.bus.log), tc.want_pushes);
  EXPECT_EQ(r.cpu.s, tc.want_s);
  EXPECT_EQ(r.cpu.pc, tc.want_pc);
  EXPECT_EQ(r.cpu.pb, 0);
  EXPECT_EQ(r.cpu.flag_i, 1);
  EXPECT_EQ(r.cpu.flag_d, 0);
  EXPECT_EQ(r.cpu.nmi_wanted, 0);
  EXPECT_EQ(r.cpu.irq_wanted, 0);
  // Hardware interrupt entries are not instructions.
  const bool hardware = tc.trigger == 'N' || tc.trigger == 'I';
  EXPECT_EQ(cpu_total_instructions() - instructions, hardware ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(Table, CpuEntry, ::testing::ValuesIn(kEntries));

// RTI pulls P, PC and PB in both modes and costs 7 cycles.
TEST(CpuRti, ReturnsFromInterruptInBothModes) {
  // Takes an NMI from $12:3456 with S $01F0, then runs RTI at $A000, the native NMI target, which
  // both modes use here.
  for (bool emulation : {false, true}) {
    SCOPED_TRACE(emulation ? "emulation" : "native");
    CpuRig r;
    set_vectors(&r.bus);
    if (!emulation) r.native(0);
    r.set_p(kEntryP);
    r.cpu.s = 0x01F0;
    r.cpu.pb = 0x12;
    r.cpu.pc = 0x3456;
    r.cpu.nmi_wanted = 1;
    r.step();
    flat_bus_load(&r.bus, 0x00A000, {0x40});  // RTI
    // RTI pulls the four pushed bytes, so S is back at $01F0 and P, PC and PB are restored
    // exactly.
    EXPECT_EQ(r.step(), 7u);
    EXPECT_EQ(r.cpu.s, 0x01F0);
    EXPECT_EQ(r.cpu.pb, 0x12);
    EXPECT_EQ(r.cpu.pc, 0x3456);
    EXPECT_EQ(r.p(), kEntryP);
  }
}

// BRK in emulation mode pushes 3 bytes but RTI pulls 4: the return leaves S
// one byte higher and PB taken from the byte above the frame.
TEST(CpuRti, EmulationBrkReturnIsOneByteShort) {
  // The rig starts in emulation mode. BRK at $8000 pushes $80, $02 and P from $01F0 down to $01EE,
  // leaving S at $01ED.
  CpuRig r;
  set_vectors(&r.bus);
  r.cpu.s = 0x01F0;
  flat_bus_load(&r.bus, 0x0001F1, {0x5A});  // whatever lies above the frame
  r.code({0x00, 0xEE});
  r.step();
  // RTI is placed at $F000, where the emulation BRK vector points. It pulls P from $01EE and PC
  // $8002 from $01EF-$01F0, then PB from $01F1, the $5A planted above.
  flat_bus_load(&r.bus, 0x00F000, {0x40});
  r.step();
  EXPECT_EQ(r.cpu.s, 0x01F1);
  EXPECT_EQ(r.cpu.pc, 0x8002);
  EXPECT_EQ(r.cpu.pb, 0x5A);
}

TEST(CpuIrq, MaskedRequestWaitsAndStays) {
  CpuRig r;
  set_vectors(&r.bus);
  r.native(kM | kX | kI);
  r.cpu.irq_wanted = 1;
  r.code({0xEA, 0x58, 0xEA});  // NOP, CLI, NOP
  EXPECT_EQ(r.step(), 2u);
  EXPECT_EQ(r.cpu.pc, 0x8001);
  EXPECT_EQ(r.cpu.irq_wanted, 1);
  r.step();  // CLI
  EXPECT_EQ(r.step(), 8u);
  EXPECT_EQ(r.cpu.pc, 0xE000);
  EXPECT_EQ(r.cpu.irq_wanted, 0);
}

TEST(CpuWai, WaitsUntilARequest) {
  CpuRig r;
  set_vectors(&r.bus);
  r.native(kM | kX | kI);
  r.code({0xCB, 0xEA});  // WAI, NOP
  // WAI takes 3 cycles and sets waiting. Each step while waiting costs 1 cycle and leaves PC at
  // $8001.
  EXPECT_EQ(r.step(), 3u);
  EXPECT_EQ(r.cpu.waiting, 1);
  EXPECT_EQ(r.step(), 1u);
  EXPECT_EQ(r.step(), 1u);
  EXPECT_EQ(r.cpu.pc, 0x8001);

  // A masked IRQ ends the wait without being taken: the NOP runs.
  r.cpu.irq_wanted = 1;
  EXPECT_EQ(r.step(), 2u);
  EXPECT_EQ(r.cpu.waiting, 0);
  EXPECT_EQ(r.cpu.pc, 0x8002);
  EXPECT_EQ(r.cpu.irq_wanted, 1);

  // An NMI ends the wait and is taken.
  CpuRig n;
  set_vectors(&n.bus);
  n.native(kM | kX | kI);
  n.code({0xCB});
  n.step();
  n.cpu.nmi_wanted = 1;
  EXPECT_EQ(n.step(), 8u);
  EXPECT_EQ(n.cpu.waiting, 0);
  EXPECT_EQ(n.cpu.pc, 0xA000);
}

TEST(CpuStp, StopsUntilReset) {
  CpuRig r;
  r.code({0xDB});
  // STP takes 3 cycles. Afterwards, pending NMI and IRQ are both ignored and each step costs 1
  // cycle with PC fixed.
  EXPECT_EQ(r.step(), 3u);
  r.cpu.nmi_wanted = 1;
  r.cpu.irq_wanted = 1;
  for (int i = 0; i < 3; i++) EXPECT_EQ(r.step(), 1u);
  EXPECT_EQ(r.cpu.pc, 0x8001);
  // Reset is what clears stopped here; the PC it loads in this rig is $8000.
  cpu_reset(&r.cpu);
  EXPECT_EQ(r.cpu.stopped, 0);
  EXPECT_EQ(r.cpu.pc, 0x8000);
}

// ---- stack -------------------------------------------------------------------

TEST(CpuStack, NativePushesHighByteFirst) {
  // With 16-bit A, PHA writes $12 at S and then $34 at S-1 in 4 cycles. PLA reads them back in 5
  // cycles, returning S to $1FF0.
  CpuRig r;
  r.native(kX);  // 16-bit A
  r.cpu.a = 0x1234;
  r.code({0x48, 0x68});  // PHA, PLA
  r.log_on();
  EXPECT_EQ(r.step(), 4u);
  EXPECT_EQ(writes_of(r.bus.log), (Writes{{0x1FF0, 0x12}, {0x1FEF, 0x34}}));
  EXPECT_EQ(r.cpu.s, 0x1FEE);
  r.cpu.a = 0;
  EXPECT_EQ(r.step(), 5u);
  EXPECT_EQ(r.cpu.a, 0x1234);
  EXPECT_EQ(r.cpu.s, 0x1FF0);
}

TEST(CpuStack, EmulationStaysInPageOne) {
  CpuRig r;  // emulation mode, S = $0100
  r.cpu.a = 0x00AB;
  r.cpu.d = 0x1234;
  r.code({0x48, 0x68, 0x0B});  // PHA, PLA, PHD
  r.log_on();
  // PHA writes at $0100, and S wraps to $01FF inside page 1 rather than to $00FF. PLA brings it
  // back to $0100.
  r.step();
  EXPECT_EQ(r.cpu.s, 0x01FF);
  r.cpu.a = 0;
  r.step();
  EXPECT_EQ(r.cpu.s, 0x0100);
  EXPECT_EQ(r.cpu.a, 0x00AB);
  r.bus.log.clear();
  // PHD wraps between its two bytes: $12 goes to $0100, $34 to $01FF, and S ends at $01FE.
  r.step();
  EXPECT_EQ(writes_of(r.bus.log), (Writes{{0x0100, 0x12}, {0x01FF, 0x34}}));
  EXPECT_EQ(r.cpu.s, 0x01FE);
}

// TCS and TXS copy all 16 bits even in emulation mode; the next push lands
// there and only then is S pulled back into page 1.
TEST(CpuStack, EmulationTcsCopiesSixteenBits) {
  CpuRig r;
  r.cpu.a = 0x1234;
  r.code({0x1B, 0x48});
  // TCS copies A $1234 whole. The 8-bit PHA then writes $34 at $1234, and S becomes $1233 forced
  // into page 1, that is $0133.
  r.step();
  EXPECT_EQ(r.cpu.s, 0x1234);
  r.log_on();
  r.step();
  EXPECT_EQ(writes_of(r.bus.log), (Writes{{0x1234, 0x34}}));
  EXPECT_EQ(r.cpu.s, 0x0133);

  CpuRig t;
  t.cpu.x = 0x0042;
  // TXS likewise leaves S at $0042, with no page-1 high byte.
  t.code({0x9A});
  t.step();
  EXPECT_EQ(t.cpu.s, 0x0042);
}

// One push instruction from S $1FF0 with the registers listed above. The test checks the 8-bit
// writes and the cycles, and that S dropped by one for each byte written.
struct PushCase {
  const char* name;
  uint8_t p;
  std::vector<uint8_t> code;
  Writes want;
  uint32_t want_cycles;
};

// S = $1FF0, A = $1234, X = $5678 (or $78), Y = $9ABC (or $BC), D = $0100,
// DB = $7E, PB = 0; word $BEEF at $0110.
const PushCase kPushes[] = {
    {"pha8", kM | kX, {0x48}, {{0x1FF0, 0x34}}, 3},
    {"phx16", 0, {0xDA}, {{0x1FF0, 0x56}, {0x1FEF, 0x78}}, 4},
    {"phy8", kM | kX, {0x5A}, {{0x1FF0, 0xBC}}, 3},
    {"phb", 0, {0x8B}, {{0x1FF0, 0x7E}}, 3},
    {"phk", 0, {0x4B}, {{0x1FF0, 0x00}}, 3},
    {"phd", 0, {0x0B}, {{0x1FF0, 0x01}, {0x1FEF, 0x00}}, 4},
    {"php", kM | kX | kC, {0x08}, {{0x1FF0, kM | kX | kC}}, 3},
    {"pea", 0, {0xF4, 0x34, 0x12}, {{0x1FF0, 0x12}, {0x1FEF, 0x34}}, 5},
    {"pei", 0, {0xD4, 0x10}, {{0x1FF0, 0xBE}, {0x1FEF, 0xEF}}, 6},
    {"per", 0, {0x62, 0x00, 0x10}, {{0x1FF0, 0x90}, {0x1FEF, 0x03}}, 6},
    {"jsr pushes last operand byte", kM | kX, {0x20, 0x00, 0x90}, {{0x1FF0, 0x80}, {0x1FEF, 0x02}}, 6},
    {"jsl", kM | kX, {0x22, 0x00, 0x90, 0x12}, {{0x1FF0, 0x00}, {0x1FEF, 0x80}, {0x1FEE, 0x03}}, 8},
    {"jsr (abs,X)", kM | kX, {0xFC, 0x00, 0x90}, {{0x1FF0, 0x80}, {0x1FEF, 0x02}}, 8},
};

void PrintTo(const PushCase& c, std::ostream* os) { *os << c.name; }

class CpuPush : public ::testing::TestWithParam<PushCase> {};

TEST_P(CpuPush, BytesAndCycles) {
  const PushCase& tc = GetParam();
  CpuRig r;
  r.native(tc.p);
  r.cpu.a = 0x1234;
  // X and Y hold only a low byte when the X flag makes them 8-bit.
  r.cpu.x = tc.p & kX ? 0x78 : 0x5678;
  r.cpu.y = tc.p & kX ? 0xBC : 0x9ABC;
  r.cpu.d = 0x0100;
  r.cpu.db = 0x7E;
  flat_bus_poke16(&r.bus, 0x0110, 0xBEEF);
  flat_bus_load(&r.bus, 0x8000, tc.code.data(), tc.code.size());
  r.log_on();
  // Worked rows: PEI with D $0100 and operand $10 reads $BEEF at $0110 and pushes $BE, then $EF.
  // PER adds $1000 to $8003, the address after it, and pushes $9003. JSR pushes $8002, the address
  // of its last operand byte. JSL pushes PB $00 first.
  EXPECT_EQ(r.step(), tc.want_cycles);
  EXPECT_EQ(writes_of(r.bus.log), tc.want);
  // JSL, for example, writes three bytes, so S must end at $1FED.
  EXPECT_EQ(r.cpu.s, 0x1FF0 - tc.want.size());
}

INSTANTIATE_TEST_SUITE_P(Table, CpuPush, ::testing::ValuesIn(kPushes));

TEST(CpuStack, PullsSetFlags) {
  CpuRig r;
  r.native(kM | kX);
  // Native S is $1FF0 here, so PLB reads $00 at $1FF1 and sets Z. PLD then reads $80 and $FF, low
  // byte first, for D $FF80, and sets N from bit 15.
  flat_bus_load(&r.bus, 0x1FF1, {0x00, 0x80, 0xFF});
  r.code({0xAB, 0x2B});  // PLB, PLD
  EXPECT_EQ(r.step(), 4u);
  EXPECT_EQ(r.cpu.db, 0x00);
  EXPECT_EQ(r.cpu.flag_z, 1);
  EXPECT_EQ(r.step(), 5u);
  EXPECT_EQ(r.cpu.d, 0xFF80);
  EXPECT_EQ(r.cpu.flag_n, 1);
  EXPECT_EQ(r.cpu.flag_z, 0);
}

TEST(CpuCalls, ReturnsComeBackAfterTheCall) {
  CpuRig r;
  r.native(kM | kX);
  r.cpu.pb = 0x12;
  r.cpu.pc = 0x8000;
  r.code({0x22, 0x00, 0x90, 0x34});           // JSL $34:9000
  flat_bus_load(&r.bus, 0x349000, {0x20, 0x00, 0xA0, 0x6B});  // JSR $A000, RTL
  flat_bus_load(&r.bus, 0x34A000, {0x60});                    // RTS
  // JSL pushes three bytes and JSR two. RTS returns to $9003, just past the JSR's operands where
  // RTL sits. RTL returns to $12:8004, past the four-byte JSL, with S back at $1FF0.
  r.step();
  EXPECT_EQ(r.cpu.pb, 0x34);
  r.step();
  EXPECT_EQ(r.cpu.pc, 0xA000);
  EXPECT_EQ(r.step(), 6u);  // RTS
  EXPECT_EQ(r.cpu.pc, 0x9003);
  EXPECT_EQ(r.step(), 6u);  // RTL
  EXPECT_EQ(r.cpu.pb, 0x12);
  EXPECT_EQ(r.cpu.pc, 0x8004);
  EXPECT_EQ(r.cpu.s, 0x1FF0);
}

// ---- PEA $C2AE -----------------------------------------------------------------

TEST(CpuPea, TheMarkedOperandClearsY) {
  // Only operand $C2AE clears Y; $C2AF and the byte-swapped $AEC2 leave it at $1234. In all three
  // cases the word is still pushed, high byte at $1FF0, so it reads back at $1FEF.
  for (uint16_t operand : {uint16_t(0xC2AE), uint16_t(0xC2AF), uint16_t(0xAEC2)}) {
    CpuRig r;
    r.native(0);
    r.cpu.y = 0x1234;
    r.code({0xF4, uint8_t(operand), uint8_t(operand >> 8)});
    r.step();
    EXPECT_EQ(r.cpu.y, operand == 0xC2AE ? 0 : 0x1234) << std::hex << operand;
    EXPECT_EQ(flat_bus_peek16(&r.bus, 0x1FEF), operand);
  }
}

// ---- block moves -----------------------------------------------------------------

TEST(CpuBlockMove, MvnCopiesUpwardsAndRepeats) {
  CpuRig r;
  r.native(kM);  // 16-bit index
  flat_bus_load(&r.bus, 0x7E1000, {0xA1, 0xA2, 0xA3, 0xA4});
  r.cpu.a = 2;  // three bytes
  r.cpu.x = 0x1000;
  r.cpu.y = 0x2000;
  r.code({0x54, 0x7F, 0x7E});  // MVN dst $7F, src $7E
  // A holds the count minus one, so A 2 moves three bytes, one per 7-cycle step. PC stays at
  // $8000, so the instruction repeats until A wraps to $FFFF; then PC moves past the three
  // instruction bytes.
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(r.step(), 7u);
    EXPECT_EQ(r.cpu.pc, i < 2 ? 0x8000 : 0x8003);
  }
  EXPECT_EQ(flat_bus_peek(&r.bus, 0x7F2000), 0xA1);
  EXPECT_EQ(flat_bus_peek(&r.bus, 0x7F2002), 0xA3);
  // $7F2003 stays 0, showing the fourth source byte $A4 was not copied.
  EXPECT_EQ(flat_bus_peek(&r.bus, 0x7F2003), 0x00);
  EXPECT_EQ(r.cpu.a, 0xFFFF);
  EXPECT_EQ(r.cpu.x, 0x1003);
  EXPECT_EQ(r.cpu.y, 0x2003);
  // DB is left at the destination bank.
  EXPECT_EQ(r.cpu.db, 0x7F);
}

TEST(CpuBlockMove, MvpCopiesDownwards) {
  CpuRig r;
  r.native(kM);
  flat_bus_load(&r.bus, 0x7E1000, {0xA1, 0xA2, 0xA3});
  // X and Y point at the last byte and count down. A 1 moves $A3 and then $A2, and $7F2000 is left
  // untouched.
  r.cpu.a = 1;
  r.cpu.x = 0x1002;
  r.cpu.y = 0x2002;
  r.code({0x44, 0x7F, 0x7E});
  r.step();
  r.step();
  EXPECT_EQ(r.cpu.pc, 0x8003);
  EXPECT_EQ(flat_bus_peek(&r.bus, 0x7F2002), 0xA3);
  EXPECT_EQ(flat_bus_peek(&r.bus, 0x7F2001), 0xA2);
  EXPECT_EQ(flat_bus_peek(&r.bus, 0x7F2000), 0x00);
  EXPECT_EQ(r.cpu.x, 0x1000);
  EXPECT_EQ(r.cpu.y, 0x2000);
}

TEST(CpuBlockMove, ZeroCountMovesOneByteOnce) {
  CpuRig r;
  r.native(kM);
  flat_bus_load(&r.bus, 0x7E1000, {0xA1, 0xA2});
  // A 0 still moves one byte, and that single step ends with A wrapped to $FFFF.
  r.cpu.a = 0;
  r.cpu.x = 0x1000;
  r.cpu.y = 0x2000;
  r.code({0x54, 0x7F, 0x7E});
  r.step();
  EXPECT_EQ(r.cpu.pc, 0x8003);
  EXPECT_EQ(r.cpu.a, 0xFFFF);
  EXPECT_EQ(flat_bus_peek(&r.bus, 0x7F2000), 0xA1);
  EXPECT_EQ(flat_bus_peek(&r.bus, 0x7F2001), 0x00);
}

TEST(CpuBlockMove, EightBitIndexWraps) {
  CpuRig r;
  r.native(kM | kX);
  r.cpu.a = 0;
  r.cpu.x = 0xFF;
  r.cpu.y = 0xFF;
  r.code({0x54, 0x7F, 0x7E});
  // With 8-bit index registers, X and Y wrap from $FF to $00 after the move rather than becoming
  // $0100.
  r.step();
  EXPECT_EQ(r.cpu.x, 0x00);
  EXPECT_EQ(r.cpu.y, 0x00);
}

// ---- 16-bit access order ---------------------------------------------------------

TEST(CpuAccess, SixteenBitStoreWritesLowFirst) {
  CpuRig r;
  r.native(kX);
  r.cpu.a = 0x1234;
  r.code({0x8D, 0x00, 0x20});  // STA $2000
  r.log_on();
  r.step();
  EXPECT_EQ(writes_of(r.bus.log), (Writes{{0x2000, 0x34}, {0x2001, 0x12}}));
}

TEST(CpuAccess, SixteenBitReadModifyWriteWritesHighFirst) {
  CpuRig r;
  r.native(kX);
  flat_bus_poke16(&r.bus, 0x2000, 0x12FF);
  r.code({0xEE, 0x00, 0x20});  // INC $2000
  r.log_on();
  EXPECT_EQ(r.step(), 8u);
  // INC reads $12FF low byte first and adds 1 for $1300. It then writes the high byte $13 before
  // the low byte $00, in 8 cycles.
  const std::vector<BusAccess> want = {
      {BusAccess::kRead8, 0x2000, 0, 0xFF, false},
      {BusAccess::kRead8, 0x2001, 0, 0x12, false},
      {BusAccess::kWrite8, 0x2001, 0, 0x13, false},
      {BusAccess::kWrite8, 0x2000, 0, 0x00, false},
  };
  // Opcode and operand fetches come first, so only the last four entries are the data accesses.
  const std::vector<BusAccess> tail(r.bus.log.end() - 4, r.bus.log.end());
  EXPECT_EQ(tail, want);
}

TEST(CpuAccess, FastPathsTakeWholeWords) {
  CpuRig r(true);
  r.native(kX);
  r.cpu.a = 0x1234;
  flat_bus_poke16(&r.bus, 0x2000, 0x12FF);
  r.code({0xEE, 0x00, 0x20, 0x8D, 0x10, 0x20});  // INC $2000, STA $2010
  r.log_on();
  r.step();
  std::vector<BusAccess> tail(r.bus.log.end() - 2, r.bus.log.end());
  // With 16-bit callbacks, INC makes one word read and one word write, each carrying both
  // addresses.
  EXPECT_EQ(tail, (std::vector<BusAccess>{{BusAccess::kRead16, 0x2000, 0x2001, 0x12FF, false},
                                          {BusAccess::kWrite16, 0x2000, 0x2001, 0x1300, true}}));
  r.bus.log.clear();
  r.step();
  // The store likewise arrives as one word write of $1234 at $2010/$2011.
  EXPECT_EQ(r.bus.log.back(), (BusAccess{BusAccess::kWrite16, 0x2010, 0x2011, 0x1234, false}));
}

// A 16-bit callback that declines sends the access to the byte callbacks.
TEST(CpuAccess, DeclinedFastPathFallsBackToBytes) {
  CpuRig r(true);
  // decline16 makes the rig's 16-bit callbacks refuse. The result $1300 shows the byte callbacks
  // still carried out the increment.
  r.bus.decline16 = true;
  r.native(kX);
  flat_bus_poke16(&r.bus, 0x2000, 0x12FF);
  r.code({0xEE, 0x00, 0x20});
  r.step();
  EXPECT_EQ(flat_bus_peek16(&r.bus, 0x2000), 0x1300);
}

// ---- reset, state block, counters ------------------------------------------------

TEST(CpuReset, PowerOnState) {
  CpuRig r;
  r.native(0);
  // Every field is set nonzero first, so reset has to clear each one.
  r.cpu.a = r.cpu.x = r.cpu.y = r.cpu.d = 0x1234;
  r.cpu.pb = r.cpu.db = 0x7E;
  r.cpu.irq_wanted = r.cpu.nmi_wanted = r.cpu.waiting = r.cpu.stopped = 1;
  r.cpu.brk_report = 1;
  flat_bus_poke16(&r.bus, 0xFFFC, 0x9ABC);
  cpu_reset(&r.cpu);
  EXPECT_EQ(r.cpu.a | r.cpu.x | r.cpu.y | r.cpu.d, 0);
  EXPECT_EQ(r.cpu.s, 0x0100);
  EXPECT_EQ(r.cpu.pc, 0x9ABC);
  EXPECT_EQ(r.cpu.pb | r.cpu.db, 0);
  EXPECT_EQ(r.p(), kM | kX | kI);
  EXPECT_EQ(r.cpu.flag_e, 1);
  EXPECT_EQ(r.cpu.irq_wanted | r.cpu.nmi_wanted | r.cpu.waiting | r.cpu.stopped, 0);
  EXPECT_EQ(r.cpu.brk_report, 1);
}

TEST(CpuState, RoundTripsTwentyEightBytes) {
  CpuRig r;
  r.native(kN | kD | kC);
  r.cpu.a = 0x1111;
  r.cpu.x = 0x2222;
  r.cpu.y = 0x3333;
  r.cpu.s = 0x4444;
  r.cpu.pc = 0x5555;
  r.cpu.d = 0x6666;
  r.cpu.pb = 0x77;
  r.cpu.db = 0x88;
  r.cpu.irq_wanted = 1;
  r.cpu.waiting = 1;
  r.cpu.brk_report = 1;

  // The sizer counts bytes without storing them, giving the block size that the image below must
  // have.
  SaveStream sizer = save_stream_sizer(0);
  cpu_serialize(&r.cpu, &sizer);
  EXPECT_EQ(sizer.position, kCpuStateBytes);

  uint8_t image[kCpuStateBytes] = {};
  SaveStream out = save_stream_builder(image, sizeof image, 0);
  cpu_serialize(&r.cpu, &out);
  ASSERT_FALSE(out.failed);
  // Offsets checked: A low byte at 0, PB at 12, C at 14, E at 22, irq_wanted at 23, and brk_report
  // in the last byte.
  EXPECT_EQ(image[0], 0x11);
  EXPECT_EQ(image[12], 0x77);               // PB
  EXPECT_EQ(image[14], 1);                  // C
  EXPECT_EQ(image[22], 0);                  // E
  EXPECT_EQ(image[23], 1);                  // irq_wanted
  EXPECT_EQ(image[kCpuStateBytes - 1], 1);  // brk_report

  CpuRig back;
  SaveStream in = save_stream_loader(image, sizeof image, 0);
  cpu_serialize(&back.cpu, &in);
  ASSERT_FALSE(in.failed);
  // The memcmp starts at cpu.a and spans kCpuStateBytes, so the test expects the saved fields to
  // sit there contiguously in that layout.
  EXPECT_EQ(std::memcmp(&back.cpu.a, &r.cpu.a, kCpuStateBytes), 0);
  EXPECT_EQ(back.cpu.read8, r.cpu.read8);  // callbacks are not part of the block
}

// Flag bytes other than 0 and 1 would corrupt P; a loaded block is brought
// back to the invariants a running CPU keeps.
TEST(CpuState, LoadedBlockIsSanitized) {
  uint8_t image[kCpuStateBytes] = {};
  // X is stored low byte first.
  image[2] = 0x34;  // X = $1234
  image[3] = 0x12;
  image[14] = 0x80;          // C, not 0 or 1
  image[20] = 0;             // X flag clear...
  image[22] = 7;             // ...but E set
  image[kCpuStateBytes - 1] = 0xFF;
  CpuRig r;
  SaveStream in = save_stream_loader(image, sizeof image, 0);
  cpu_serialize(&r.cpu, &in);
  // Nonzero flag bytes load as 1. E set forces M and X to 1, so the 8-bit index keeps only $34 of
  // X. brk_report $FF loads as 1.
  EXPECT_EQ(r.cpu.flag_c, 1);
  EXPECT_EQ(r.cpu.flag_e, 1);
  EXPECT_EQ(r.cpu.flag_m, 1);
  EXPECT_EQ(r.cpu.flag_x, 1);
  EXPECT_EQ(r.cpu.x, 0x0034);
  EXPECT_EQ(r.cpu.brk_report, 1);

  // A dry run proves the image parses and touches nothing.
  CpuRig d;
  d.cpu.x = 0xBEEF;
  d.native(0);
  // d is in native mode with X $BEEF, so any write by the dry run would change one of the two
  // values checked.
  SaveStream dry = save_stream_dry_run(image, sizeof image, 0);
  cpu_serialize(&d.cpu, &dry);
  EXPECT_EQ(d.cpu.x, 0xBEEF);
  EXPECT_EQ(d.cpu.flag_e, 0);

  // Null CPU or null stream: the calls must return without effect, and reaching the end of the
  // test is the check.
  cpu_serialize(nullptr, &dry);
  cpu_serialize(&d.cpu, nullptr);
}

TEST(CpuCounters, CountInstructionsAndTheirCycles) {
  CpuRig r;
  r.native(kM | kX);
  r.code({0xEA, 0xAD, 0x00, 0x20, 0xDB});  // NOP, LDA $2000, STP
  // These counters are process-wide, so only differences are checked.
  const uint64_t instructions = cpu_total_instructions();
  const uint64_t cycles = cpu_total_cycles();
  r.step();
  r.step();
  // This is LDA's opcode address, with bank 0 in bits 16 to 23.
  EXPECT_EQ(cpu_last_opcode_address, 0x008001u);
  r.step();
  r.step();  // stopped: not an instruction
  EXPECT_EQ(cpu_total_instructions() - instructions, 3u);
  // NOP costs 2, LDA abs 4 and STP 3. The fourth step, spent stopped, adds neither an instruction
  // nor cycles to these totals.
  EXPECT_EQ(cpu_total_cycles() - cycles, 2u + 4u + 3u);
  // Page $0080 is bank $00, page $80. The profile is not reset here, so earlier tests may have
  // added to it and only a lower bound holds.
  const CpuPageProfile& page = cpu_profile()->pages[0x0080];
  EXPECT_GE(page.instructions, 3u);
}

TEST(CpuCounters, CodePagesAreKeyedByBankAndPage) {
  // Resetting first makes the counts below exact.
  cpu_profile_reset();
  CpuRig r;
  r.native(kM | kX);
  r.cpu.pb = 0x12;
  r.cpu.pc = 0x34F0;
  r.code({0xEA, 0xEA});
  r.step();
  r.step();
  // PB $12 and PC $34F0 give key $1234, with the bank in the high byte and the page in the low.
  // Two 2-cycle NOPs give 2 instructions and 4 cycles.
  EXPECT_EQ(cpu_profile()->pages[0x1234].instructions, 2u);
  EXPECT_EQ(cpu_profile()->pages[0x1234].cycles, 4u);
}

// The profiling switches are read at the first step after a profile reset.
TEST(CpuProfileSwitches, OpcodeHistogramAndPhaseBuckets) {
  // Each case sets the histogram variable and sets or unsets the phase variable. "1" and "yes"
  // turn the histogram on and "0" leaves it off; phase is on whenever its variable is set.
  struct Case {
    const char* hist;
    const char* phase;
    bool want_hist, want_phase;
  };
  const Case cases[] = {
      {"1", "", true, true}, {"0", nullptr, false, false}, {"", "x", false, true}, {"yes", nullptr, true, false}};
  for (const Case& tc : cases) {
    SCOPED_TRACE(std::string("hist=") + (tc.hist ? tc.hist : "(unset)"));
    setenv("CORVELQUIN_INTERP_OPCODE_HIST", tc.hist, 1);
    if (tc.phase)
      setenv("CORVELQUIN_PHASE_MS", tc.phase, 1);
    else
      unsetenv("CORVELQUIN_PHASE_MS");
    // The switches are read only after a reset, so each case resets before its first step.
    cpu_profile_reset();
    CpuRig r;
    r.native(kM | kX);
    r.code({0x80, 0xFE});  // BRA to itself
    // 128 steps of BRA at $008000. One histogram sample every 64th step gives 2, and one phase
    // sample every 8th gives 16.
    for (int i = 0; i < 128; i++) r.step();
    const CpuProfile* prof = cpu_profile();
    EXPECT_EQ(prof->opcode_hist_on, tc.want_hist);
    EXPECT_EQ(prof->phase_on, tc.want_phase);
    EXPECT_EQ(prof->opcodes[0x80].samples, tc.want_hist ? 2u : 0u);  // every 64th
    // The phase bucket multiplies the address by the constant and keeps the top 12 bits of the
    // 32-bit product.
    const uint32_t bucket = uint32_t(0x008000u * 0x9E3779B1u) >> 20;
    EXPECT_EQ(prof->phase[bucket].count, tc.want_phase ? 16u : 0u);  // every 8th
    if (tc.want_phase) {
      EXPECT_EQ(prof->phase[bucket].last_address, 0x008000u);
    }
  }
  // Leaves the variables unset and the profile fresh, so later tests see the switches off.
  unsetenv("CORVELQUIN_INTERP_OPCODE_HIST");
  unsetenv("CORVELQUIN_PHASE_MS");
  cpu_profile_reset();
}

TEST(CpuBrk, ReportsWhenAskedAndStillVectors) {
  CpuRig r;
  set_vectors(&r.bus);
  r.native(kM);
  r.cpu.s = 0x1FF0;
  r.cpu.pb = 0x12;
  r.cpu.pc = 0x3456;
  cpu_set_brk_report(&r.cpu, true);
  // A nullptr CPU must be accepted, and it does not undo the setting on r.cpu.
  cpu_set_brk_report(nullptr, true);
  r.code({0x00, 0x00});
  ::testing::internal::CaptureStderr();
  // With reporting on, BRK prints one line to stderr naming PB:PC, m, x, e and sp, and still
  // vectors to $B000.
  r.step();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "[brk] architectural BRK at $12:3456 (m=1 x=0 e=0 sp=$1FF0) -- vectoring; a guest that reaches BRK "
            "is off the rails\n");
  EXPECT_EQ(r.cpu.pc, 0xB000);

  cpu_set_brk_report(&r.cpu, false);
  // PC and PB are put back so the same BRK runs again, this time with reporting off.
  r.cpu.pc = 0x3456;
  r.cpu.pb = 0x12;
  ::testing::internal::CaptureStderr();
  r.step();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(CpuClock, MonotonicNanoseconds) {
  const uint64_t a = cpu_clock_ns();
  const uint64_t b = cpu_clock_ns();
  // The clock must be nonzero and never go backwards between two reads.
  EXPECT_GT(a, 0u);
  EXPECT_GE(b, a);
}

}  // namespace

}  // namespace cpu_control_test
