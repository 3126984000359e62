// The install path of a game side's exports.
#include <gtest/gtest.h>

#include <cstring>

#include "core/dma/dma.h"
#include "core/snes.h"
#include "runtime/game_side.h"

namespace game_side_test {

namespace {

// Stub exports with the signatures the record's slots take; they do nothing, so only their
// addresses are compared.
void frame(void) {}
bool init(const uint8_t*, uint32_t) { return true; }
int write_hook(uint16_t, uint8_t) { return 0; }
int read_hook(uint16_t, uint8_t*) { return 0; }
void dma_time(Snes*, uint64_t) {}

// Each test starts from the smallest record the install accepts: matching ABI version and struct
// size, game info with a frame entry, and snes_init.
struct Fixture : testing::Test {
  GameInfo info{};
  GameSideExports e{};
  void SetUp() override {
    info.frame_entry = frame;
    e.abi_version = GAME_SIDE_ABI_VERSION;
    e.struct_size = sizeof e;
    e.game_info = &info;
    e.snes_init = init;
  }
  void TearDown() override {
    // The runtime keeps the pointer: the record must outlive this test.
    static GameInfo empty_info;
    static GameSideExports empty;
    // Copying info keeps frame_entry set, because a record whose game info lacks one is refused.
    empty_info = info;
    // Zeroing the record clears every hook pointer and hook count before the required fields are
    // filled back in.
    empty = GameSideExports{};
    empty.abi_version = GAME_SIDE_ABI_VERSION;
    empty.struct_size = sizeof empty;
    empty.game_info = &empty_info;
    empty.snes_init = init;
    recomp_install_game_side(&empty);  // hooks back to null
  }
};

TEST_F(Fixture, InstallsHooksIntoTheirSlots) {
  e.apu_port_write_hooks[0] = write_hook;
  e.apu_port_write_hook_count = 1;
  e.apu_port_read_hooks[0] = read_hook;
  e.apu_port_read_hooks[1] = read_hook;
  // The read count is clamped to RECOMP_APU_HOOK_SLOTS, not stored as given.
  e.apu_port_read_hook_count = 99;  // more than the slots: cut to 8
  e.snes_dma_time_hook = dma_time;
  ASSERT_TRUE(recomp_install_game_side(&e));
  EXPECT_EQ(recomp_game_side(), &e);
  EXPECT_EQ(recomp_apu_write_hook_count, 1u);
  EXPECT_EQ(recomp_apu_write_hook_table[0], write_hook);
  EXPECT_EQ(recomp_apu_read_hook_count, RECOMP_APU_HOOK_SLOTS);
  EXPECT_EQ(recomp_apu_read_hook_table[1], read_hook);
  EXPECT_EQ(snes_dma_time_hook, dma_time);
  // A hook the record leaves unset is installed as null.
  EXPECT_EQ(snes_write_watch_hook, nullptr);
}

TEST_F(Fixture, RefusesARecordThatDoesNotMatch) {
  // Every refusal below must leave this previously installed record in place.
  const GameSideExports* before = recomp_game_side();
  EXPECT_FALSE(recomp_install_game_side(nullptr));
  GameSideExports bad = e;
  bad.abi_version = GAME_SIDE_ABI_VERSION + 1;
  EXPECT_FALSE(recomp_install_game_side(&bad));
  bad = e;
  bad.struct_size = sizeof bad - 8;
  EXPECT_FALSE(recomp_install_game_side(&bad));
  bad = e;
  bad.snes_init = nullptr;
  EXPECT_FALSE(recomp_install_game_side(&bad));
  // e points at info, so clearing the frame entry here makes e itself invalid.
  info.frame_entry = nullptr;
  EXPECT_FALSE(recomp_install_game_side(&e));
  EXPECT_EQ(recomp_game_side(), before);
}

TEST(GameSideCpuState, PowerOnState) {
  CpuState ctx;
  // Filling with 0xAA makes any field that power-on fails to set show up as 0xAA.
  std::memset(&ctx, 0xAA, sizeof ctx);
  uint8_t* wram = ctx.wram;
  recomp_cpu_state_power_on(&ctx);
  EXPECT_EQ(ctx.s, 0x01FF);
  EXPECT_EQ(ctx.d, 0);
  EXPECT_EQ(ctx.db, 0);
  EXPECT_EQ(ctx.pb, 0);
  EXPECT_EQ(ctx.flag_e, 1);
  EXPECT_EQ(ctx.flag_m, 1);
  EXPECT_EQ(ctx.flag_x, 1);
  EXPECT_EQ(ctx.flag_i, 1);
  EXPECT_EQ(ctx.flag_d, 0);
  // 0x20 (M) + 0x10 (X) + 0x04 (I) = 0x34.
  EXPECT_EQ(ctx.p, 0x34);  // M, X and I
  EXPECT_EQ(ctx.wram, wram);  // left alone
}

}  // namespace

}  // namespace game_side_test
