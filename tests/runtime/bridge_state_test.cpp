// The bridge's "SRBI" record (layout, round trip, refusals) and where
// interpreted time goes to the APU.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/apu_sync.h"
#include "tests/runtime/bridge_rig.h"

namespace bridge_state_test {

namespace {

using bridge_test::BridgeRig;
using bridge_test::le32;
using bridge_test::le64;

RomBuilder program(void) {
  RomBuilder rom(RomMapping::LoRom, 0x20000);
  rom.put(0x008A00, {0xAD, 0x12, 0x42, 0xCB});  // LDA $4212 ; WAI (a polled read, then a yield)
  rom.put(0x008B00, {0xA5, 0x10, 0xCB});        // LDA $10 ; WAI
  rom.put(0x008900, {0xEA, 0xEA, 0x20, 0x00, 0x98, 0x60});  // NOP ; NOP ; JSR $9800 ; RTS
  return rom;
}

std::vector<uint8_t> save(void) {
  std::vector<uint8_t> record(INTERP_BRIDGE_STATE_BYTES);
  EXPECT_TRUE(interp_bridge_state_save(record.data(), record.size()));
  return record;
}

TEST(BridgeState, RecordLayoutAndRoundTrip) {
  BridgeRig rig(program());
  g_cpu_state.flag_m = 1;
  ASSERT_EQ(interp_bridge_resume(&g_cpu_state, 0x008A00), 1);
  interp_bridge_set_deadline(0x123456789ull);
  const std::vector<uint8_t> a = save();

  EXPECT_EQ(std::memcmp(a.data(), "SRBI", 4), 0);
  EXPECT_EQ(le32(a.data() + 4), 0u);
  EXPECT_EQ(le32(a.data() + 56), 0x008A04u) << "resume PC";
  EXPECT_EQ(le32(a.data() + 60), 1u) << "guest waiting";
  EXPECT_EQ(le64(a.data() + 64), 0x123456789ull) << "deadline";
  EXPECT_EQ(le32(a.data() + 52), 0u) << "not inside an instruction";
  EXPECT_EQ(le64(a.data() + 24), interp_bridge_counters()->polled_reads);
  const uint32_t slot = ((0x004212 >> 8) ^ 0x004212) & 63;  // where $4212's last value lives
  const uint8_t* entry = a.data() + 72 + slot * 8;
  EXPECT_EQ(le32(entry), 0x004212u);
  EXPECT_EQ(entry[5], 1) << "valid";
  EXPECT_EQ(entry[6] | entry[7], 0);

  // Move on, then go back.
  EXPECT_TRUE(interp_take_yield());
  interp_bridge_set_deadline(5);
  ASSERT_EQ(interp_bridge_resume(&g_cpu_state, 0x008B00), 1);
  const std::vector<uint8_t> b = save();
  EXPECT_NE(a, b);
  EXPECT_TRUE(interp_bridge_state_load(a.data(), a.size()));
  EXPECT_EQ(save(), a);
  EXPECT_EQ(interp_resume_pc(), 0x008A04u);
  EXPECT_EQ(interp_bridge_deadline(), 0x123456789ull);
  EXPECT_TRUE(interp_take_yield());

  // Refused records change nothing.
  interp_bridge_state_load(b.data(), b.size());
  std::vector<uint8_t> wrong_magic = a;
  wrong_magic[3] ^= 1;
  EXPECT_FALSE(interp_bridge_state_load(wrong_magic.data(), wrong_magic.size()));
  EXPECT_FALSE(interp_bridge_state_load(a.data(), a.size() - 1));
  EXPECT_FALSE(interp_bridge_state_load(nullptr, a.size()));
  EXPECT_EQ(save(), b);
  uint8_t short_buffer[INTERP_BRIDGE_STATE_BYTES - 1];
  EXPECT_FALSE(interp_bridge_state_save(short_buffer, sizeof short_buffer));
  interp_take_yield();
}

TEST(BridgeState, LoadBringsFlagsAndAddressesIntoRange) {
  BridgeRig rig(program());
  std::vector<uint8_t> r = save();
  r[56] = r[57] = r[58] = r[59] = 0xFF;  // resume PC beyond 24 bits
  r[60] = 7;                             // waiting flag
  r[52] = 9;                             // in-instruction flag
  r[72 + 5] = 0x80;                      // polled entry 0: valid
  ASSERT_TRUE(interp_bridge_state_load(r.data(), r.size()));
  const std::vector<uint8_t> back = save();
  EXPECT_EQ(le32(back.data() + 56), 0xFFFFFFu);
  EXPECT_EQ(le32(back.data() + 60), 1u);
  EXPECT_EQ(le32(back.data() + 52), 1u);
  EXPECT_EQ(back[72 + 5], 1);
  interp_take_yield();
  r = std::vector<uint8_t>(INTERP_BRIDGE_STATE_BYTES);
  std::memcpy(r.data(), "SRBI", 4);
  interp_bridge_state_load(r.data(), r.size());  // everything back to zero for the tests after
}

// Pending APU cycles as a body sees them (below the flush threshold no
// flush happens before a bounce).
uint64_t g_pending_seen;
int body_probe(CpuState* c) {
  g_pending_seen = le64(save().data() + 8);
  c->s = uint16_t(c->s + 2);
  return 0;
}

// Interpreted time is handed to the APU unless the APU clock is untimed, a
// frame has anchored it and the cartridge is an SA-1.
TEST(BridgeState, ApuTimeIsSkippedOnlyUntimedAnchoredWithAnSa1) {
  for (int bits = 0; bits < 8; ++bits) {
    const bool timed = bits & 1, anchored = bits & 2, sa1 = bits & 4;
    EXPECT_EQ(interp_apu_accumulates(timed, anchored, sa1), !(!timed && anchored && sa1)) << bits;
  }
}

// The same through a running entry, in whichever APU mode this process is in
// (timed mode, once on, stays on).
TEST(BridgeState, InterpretedTimeReachesThePendingApuCycles) {
  setenv("CORVELQUIN_LLE_APU_FLUSH_THRESH", "1000000", 1);
  interp_bridge_reload_switches();
  const DispatchEntry table[] = {{0x009800, {body_probe, body_probe, body_probe, body_probe}, 0}};
  struct Case {
    uint8_t cart;
    bool anchored;
  } cases[] = {{CART_LOROM, true}, {CART_LOROM, false}, {CART_SA1, false}, {CART_SA1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "cart " << int(c.cart) << " anchored " << c.anchored);
    BridgeRig rig(program(), c.cart);
    recomp_dispatch_install(table, 1, nullptr, 0);
    recomp_set_in_frame(c.anchored);
    g_pending_seen = ~0ull;
    ASSERT_EQ(BridgeRig::call(0x008900), 1);
    if (interp_apu_accumulates(recomp_apu_timed_mode(), c.anchored, c.cart == CART_SA1))
      EXPECT_GT(g_pending_seen, 0u);
    else
      EXPECT_EQ(g_pending_seen, 0u);
    EXPECT_NE(g_pending_seen, ~0ull) << "the probe ran";
    EXPECT_EQ(le64(save().data() + 8), 0u) << "every exit hands pending time over";
  }
  unsetenv("CORVELQUIN_LLE_APU_FLUSH_THRESH");
  interp_bridge_reload_switches();
}

}  // namespace

}  // namespace bridge_state_test
