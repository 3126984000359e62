// Dispatch lookup: M/X variants, misses, the ROM mirror rule, the RAM guard
// over WRAM routines, refusal counting, and the install's order check.
#include "runtime/dispatch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runtime/game_side.h"
#include "tests/support/runtime/runtime_console.h"

namespace dispatch_test {

namespace {

// Each body answers with its own number, so a call tells which one ran.
int body_m0x0(CpuState*) { return 10; }
int body_m0x1(CpuState*) { return 11; }
int body_m1x0(CpuState*) { return 12; }
int body_m1x1(CpuState*) { return 13; }
int body_wram(CpuState*) { return 20; }

constexpr uint32_t kAllModes = 0x008000;   // a body for every M/X combination
constexpr uint32_t kOnlyM1X1 = 0x009000;   // a body only for 8-bit A and index registers
constexpr uint32_t kInline = 0x00A000;     // two inline bytes follow a call
// Has a guard record built in SetUp, so its body is found only while WRAM still holds the
// fingerprinted bytes.
constexpr uint32_t kWramGuarded = 0x7E2000;
// Has a table row but no guard record, so every lookup refuses it.
constexpr uint32_t kWramUnguarded = 0x7F3000;
// SetUp copies these bytes to WRAM offset 0x2000, which is $7E:2000, the guarded routine's
// address.
constexpr uint8_t kWramCode[] = {0xA9, 0x01, 0x60};  // LDA #$01 ; RTS

// Rows are in ascending PC order, which install checks; the body array is indexed as M*2+X, and
// the last field is the inline byte count that recomp_dispatch_flags returns.
const DispatchEntry kTable[] = {
    {kAllModes, {body_m0x0, body_m0x1, body_m1x0, body_m1x1}, 0},
    {kOnlyM1X1, {nullptr, nullptr, nullptr, body_m1x1}, 0},
    {kInline, {body_m0x0, body_m0x0, body_m0x0, body_m0x0}, 2},
    {kWramGuarded, {body_wram, body_wram, body_wram, body_wram}, 0},
    {kWramUnguarded, {body_wram, body_wram, body_wram, body_wram}, 0},
};

// 32-bit FNV-1a, computed here on its own so tests can predict the guard's fingerprint of any byte
// run.
uint32_t fnv1a(const uint8_t* bytes, size_t n) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < n; ++i) h = (h ^ bytes[i]) * 16777619u;
  return h;
}

class Dispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    console = make_runtime_test_console();  // LoROM: banks $80-$BF mirror $00-$3F
    ctx = CpuState{};
    ctx.wram = console->snes.wram;
    std::memcpy(ctx.wram + 0x2000, kWramCode, sizeof kWramCode);
    // A guard row holds the start PC, the length in bytes and the fingerprint the code had when
    // the table was built.
    guard[0] = {kWramGuarded, uint32_t(sizeof kWramCode), fnv1a(kWramCode, sizeof kWramCode)};
    recomp_dispatch_install(kTable, uint32_t(std::size(kTable)), guard, 1);
    // Cleared after the install so hits and misses count only the test's own calls.
    recomp_dispatch_clear_counters();
  }
  void TearDown() override {
    recomp_dispatch_install(nullptr, 0, nullptr, 0);
    recomp_dispatch_clear_counters();
  }
  void set_mx(int m, int x) {
    ctx.flag_m = uint8_t(m);
    ctx.flag_x = uint8_t(x);
  }

  std::unique_ptr<RuntimeTestConsole> console;
  CpuState ctx{};
  RamGuardRecord guard[1]{};
};

TEST_F(Dispatch, FindsTheBodyOfEachModeAndFollowsTheRomMirror) {
  struct Case {
    uint32_t pc;
    int m, x;
    int expect;  // the body's answer; 0 = no body
  } cases[] = {
      {kAllModes, 0, 0, 10},          {kAllModes, 0, 1, 11},         {kAllModes, 1, 0, 12},
      {kAllModes, 1, 1, 13},          {kOnlyM1X1, 1, 1, 13},         {kOnlyM1X1, 1, 0, 0},
      {kOnlyM1X1, 0, 1, 0},           {kAllModes + 1, 1, 1, 0},      {kAllModes - 1, 1, 1, 0},
      {0x808000, 0, 1, 11},           // bank $80 reaches the same ROM byte as $00
      {0x809000, 1, 1, 13},           {0x809000, 0, 0, 0},           // the mirror keeps the mode rule
      {0xC08000, 1, 1, 0},            // LoROM $C0:8000 is not $00:8000's byte
      {0xFF008000, 0, 0, 10},         // only 24 bits count
      {kWramGuarded, 0, 0, 20},
  };
  for (const Case& c : cases) {
    set_mx(c.m, c.x);
    SCOPED_TRACE(testing::Message() << "pc $" << std::hex << c.pc << " M" << c.m << " X" << c.x);
    EXPECT_EQ(recomp_dispatch_has_body(&ctx, c.pc), c.expect != 0);
    EXPECT_EQ(recomp_dispatch_call(&ctx, c.pc, RECOMP_CALL_JSL), c.expect);
  }
  // has_body lookups do not move the counters: the 15 calls split into 9 with a body and 6
  // without, which matches these totals.
  EXPECT_EQ(recomp_dispatch_hits(), 9u);
  EXPECT_EQ(recomp_dispatch_misses(), 6u);
}

TEST_F(Dispatch, FindIsExactAndBodyHasNoMirror) {
  // find matches the PC exactly, so $80:9000 has no row of its own even though a call there
  // reaches kOnlyM1X1 through the mirror.
  EXPECT_EQ(recomp_dispatch_find(kOnlyM1X1), &kTable[1]);
  EXPECT_EQ(recomp_dispatch_find(kOnlyM1X1 + 0x800000), nullptr);
  set_mx(1, 1);
  // dispatch_body applies no mirror, unlike dispatch_call and has_body, so the $80:9000 that a
  // call resolves gives null here.
  EXPECT_EQ(recomp_dispatch_body(&ctx, 0x809000), nullptr);
  EXPECT_EQ(recomp_ram_guard_find(kWramGuarded), &guard[0]);
  EXPECT_EQ(recomp_ram_guard_find(kWramUnguarded), nullptr);
}

TEST_F(Dispatch, CallSetsTheCallKindAndInlineBytesFollowTheMirror) {
  recomp_dispatch_call(&ctx, kAllModes, RECOMP_CALL_JSR);
  EXPECT_EQ(ctx.call_kind, RECOMP_CALL_JSR);
  recomp_dispatch_call(&ctx, kAllModes, RECOMP_CALL_NONE);
  EXPECT_EQ(ctx.call_kind, RECOMP_CALL_NONE);
  EXPECT_EQ(recomp_dispatch_flags(kInline), 2);
  // Worked: kInline | 0x800000 is $80:A000, the LoROM mirror of $00:A000, so it reports the same
  // two inline bytes.
  EXPECT_EQ(recomp_dispatch_flags(kInline | 0x800000), 2);
  EXPECT_EQ(recomp_dispatch_flags(kAllModes), 0);
  // A PC with no row reports no inline bytes.
  EXPECT_EQ(recomp_dispatch_flags(0x00B000), 0);
}

TEST_F(Dispatch, WithoutTablesNothingIsFoundAndEveryCallIsAMiss) {
  recomp_dispatch_install(nullptr, 0, guard, 1);
  EXPECT_EQ(recomp_dispatch_find(kAllModes), nullptr);
  EXPECT_EQ(recomp_ram_guard_find(kWramGuarded), nullptr) << "the guard is consulted only with a dispatch table";
  EXPECT_FALSE(recomp_dispatch_has_body(&ctx, kAllModes));
  EXPECT_EQ(recomp_dispatch_call(&ctx, kAllModes, RECOMP_CALL_JSR), 0);
  EXPECT_EQ(recomp_dispatch_misses(), 1u);
  EXPECT_EQ(recomp_dispatch_hits(), 0u);
  recomp_dispatch_install(kTable, 0, guard, 1);
  EXPECT_EQ(recomp_dispatch_find(kAllModes), nullptr) << "a count of 0 finds nothing";
}

TEST_F(Dispatch, ChangedWramCodeIsRefusedAndReportedAtPowersOfTwo) {
  ctx.open_bus = 0x5A;
  ASSERT_TRUE(recomp_dispatch_has_body(&ctx, kWramGuarded));
  ctx.wram[0x2001] = 0x02;  // the routine was patched at run time
  testing::internal::CaptureStderr();
  // Nine refusals log only at counts 1, 2, 4 and 8, so the checks below find those four markers
  // and neither [x3] nor [x9].
  for (int i = 0; i < 9; ++i) EXPECT_FALSE(recomp_dispatch_has_body(&ctx, kWramGuarded));
  const std::string err = testing::internal::GetCapturedStderr();
  char expected_hash[16];
  uint8_t live[sizeof kWramCode];
  std::memcpy(live, ctx.wram + 0x2000, sizeof live);
  // The log names the fingerprint it found as eight upper-case hex digits after "got", recomputed
  // here from the patched bytes.
  std::snprintf(expected_hash, sizeof expected_hash, "got %08X", fnv1a(live, sizeof live));
  EXPECT_NE(err.find(expected_hash), std::string::npos) << err;
  for (const char* count : {"[x1]", "[x2]", "[x4]", "[x8]"}) EXPECT_NE(err.find(count), std::string::npos) << count;
  EXPECT_EQ(err.find("[x3]"), std::string::npos);
  EXPECT_EQ(err.find("[x9]"), std::string::npos);
  // count_site adds one more hit and returns the total: the 9 refusals plus this call make 10.
  EXPECT_EQ(recomp_ram_guard_count_site(kWramGuarded), 10u);
  EXPECT_EQ(ctx.open_bus, 0x5A) << "a lookup does not move the guest's open bus";
}

TEST_F(Dispatch, WramBodyWithoutGuardRowIsRefused) {
  testing::internal::CaptureStderr();
  EXPECT_FALSE(recomp_dispatch_has_body(&ctx, kWramUnguarded));
  EXPECT_EQ(recomp_dispatch_call(&ctx, kWramUnguarded, RECOMP_CALL_JSR), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[ram-guard] $7F3000 has an AOT body but no guard record"), std::string::npos) << err;
}

TEST_F(Dispatch, GuardFingerprintWrapsWithinTheBank) {
  // Index into wram is (bank - $7E) * $10000 + offset, so $7F:FFFF is index 0x1FFFF, and the byte
  // after it, read at $7F:0000, is index 0x10000.
  ctx.wram[0x1FFFF] = 0x11;  // $7F:FFFF
  ctx.wram[0x10000] = 0x22;  // $7F:0000, not $7E:0000 after it
  const uint8_t bytes[] = {0x11, 0x22};
  EXPECT_EQ(recomp_ram_guard_fingerprint(ctx.wram, 0x7FFFFF, 2), fnv1a(bytes, 2));
}

TEST_F(Dispatch, ThirtyThirdRefusingSiteCountsOnTheFirst) {
  // Each of the first RECOMP_RAM_GUARD_SITES sites gets its own slot and starts at 1, and a repeat
  // of a listed site counts 2.
  for (uint32_t i = 0; i < RECOMP_RAM_GUARD_SITES; ++i) EXPECT_EQ(recomp_ram_guard_count_site(0x7E0000 + i), 1u);
  EXPECT_EQ(recomp_ram_guard_count_site(0x7E0005), 2u);
  // Once every slot is taken, a new site's hit lands on slot 0, so 0x7EFFFF reads 2 and the next
  // hit on 0x7E0000 reads 3.
  EXPECT_EQ(recomp_ram_guard_count_site(0x7EFFFF), 2u) << "a new site lends slot 0";
  EXPECT_EQ(recomp_ram_guard_count_site(0x7E0000), 3u);
}

TEST(DispatchTables, EveryRowIsFoundAndNothingBetweenThemInTablesOfEverySmallSize) {
  DispatchEntry rows[9] = {};
  RamGuardRecord guards[9] = {};
  for (uint32_t i = 0; i < 9; ++i) {
    // Rows are 4 apart so every PC in the gaps between them can be probed.
    rows[i].pc = 0x008000 + i * 4;
    guards[i].pc = 0x7E0000 + i * 4;
  }
  for (uint32_t n = 1; n <= 9; ++n) {
    recomp_dispatch_install(rows, n, guards, n);
    // Scans from 4 below the first row to 4 past the last, and pc >= 0x8000 is tested before i is
    // used, since the unsigned subtraction wraps below it. Worked: with n = 3, $00:8006 gives i =
    // 1 but is not a multiple of 4, and $00:800C gives i = 3, which is not below n, so both expect
    // null.
    for (uint32_t pc = 0x007FFC; pc < 0x008000 + n * 4 + 4; ++pc) {
      const uint32_t i = (pc - 0x008000) / 4;
      const bool listed = pc >= 0x008000 && pc % 4 == 0 && i < n;
      EXPECT_EQ(recomp_dispatch_find(pc), listed ? &rows[i] : nullptr) << n << " rows, pc " << std::hex << pc;
      // The guard table is probed at the same offsets from $7E:0000, so both lookups are held to
      // the same rule at every table size.
      EXPECT_EQ(recomp_ram_guard_find(pc - 0x008000 + 0x7E0000), listed ? &guards[i] : nullptr) << n;
    }
  }
  recomp_dispatch_install(nullptr, 0, nullptr, 0);
}

TEST(DispatchTables, OrderCheckNamesTheTableAndTheFirstBadRow) {
  const DispatchEntry rows[] = {{0x008000, {}, 0}, {0x009000, {}, 0}, {0x009000, {}, 0}, {0x008800, {}, 0}};
  const RamGuardRecord guards[] = {{0x7E2000, 1, 0}, {0x7E1000, 1, 0}};
  char why[256] = "";
  // Two rows and one guard are in order; null tables pass whatever their counts.
  EXPECT_TRUE(recomp_dispatch_tables_ordered(rows, 2, guards, 1, why, sizeof why));
  EXPECT_TRUE(recomp_dispatch_tables_ordered(nullptr, 5, nullptr, 3, why, sizeof why));
  // Row 2 repeats row 1's PC, so order must be strictly ascending, and the message names the first
  // row that breaks it and the row before it.
  EXPECT_FALSE(recomp_dispatch_tables_ordered(rows, 4, guards, 1, why, sizeof why));
  EXPECT_STREQ(why,
               "The game side's dispatch table is not in ascending order: row 2 (PC $009000) does not come after "
               "row 1 (PC $009000).");
  // The dispatch rows pass, so the check goes on to the guard table and names that table instead.
  EXPECT_FALSE(recomp_dispatch_tables_ordered(rows, 2, guards, 2, why, sizeof why));
  EXPECT_STREQ(why,
               "The game side's RAM guard table is not in ascending order: row 1 (PC $7E1000) does not come after "
               "row 0 (PC $7E2000).");
}

TEST(DispatchTablesDeathTest, InstallRefusesATableOutOfOrder) {
  static const DispatchEntry rows[] = {{0x00C000, {}, 0}, {0x00B000, {}, 0}};
  // Install exits the process with status 1 and the order message rather than running with an
  // unsorted table.
  EXPECT_EXIT(recomp_dispatch_install(rows, 2, nullptr, 0), testing::ExitedWithCode(1),
              "dispatch table is not in ascending order: row 1 \\(PC \\$00B000\\)");
}

TEST(DispatchReport, WritesTheFixedSection) {
  char buffer[128] = {};
  // The buffer starts zeroed, so after fclose it holds a terminated string for EXPECT_STREQ as
  // long as the section fits in 128 bytes.
  FILE* f = fmemopen(buffer, sizeof buffer, "w");
  ASSERT_NE(f, nullptr);
  recomp_report_dispatch_log(f);
  std::fclose(f);
  EXPECT_STREQ(buffer, "  \"dispatch_log\": {\"disabled\":true,\"total\":0,\"shown\":0,\"events\":[]},\n");
}

}  // namespace

}  // namespace dispatch_test
