// Interpreter floor: frame scheduling from the reset, NMI and IRQ vectors up
// to the VBlank deadline, idle time, interrupt entry and the frame's end.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/dma/dma.h"
#include "core/ppu/ppu.h"
#include "core/snes.h"
#include "runtime/frame_driver.h"
#include "runtime/game_side.h"
#include "runtime/guest_bus.h"
#include "runtime/interp_bridge.h"
#include "runtime/interp_floor.h"
#include "tests/support/rom_builder.h"
#include "tests/support/runtime/runtime_console.h"

namespace interp_floor_test {

namespace {

constexpr uint16_t kNmi = 0x8100, kIrq = 0x8200;

// A LoROM console around hand-assembled code, the CPU at power-on and the
// floor about to take the reset vector.
struct FloorRig {
  std::unique_ptr<RuntimeTestConsole> tc;

  explicit FloorRig(RomBuilder& rom) {
    rom.vectors(0x8000, kNmi, kIrq);
    tc = std::make_unique<RuntimeTestConsole>(rom.build());
    g_cpu_state = CpuState{};
    g_cpu_state.wram = tc->snes.wram;
    recomp_cpu_state_power_on(&g_cpu_state);
    io_ignored = 0;
    recomp_set_in_frame(false);
    recomp_dram_refresh_set(0, 0);
    interp_bridge_set_deadline(0);
    interp_take_yield();
    interp_frame_state_reset();
  }
  ~FloorRig() {
    interp_frame_state_reset();
    interp_take_yield();
    interp_bridge_set_deadline(0);
    snes_set_inline_hdma(&tc->snes, true);
    g_cpu_state = CpuState{};
  }
  FloorRig(const FloorRig&) = delete;
  FloorRig& operator=(const FloorRig&) = delete;

  // Runs one frame; returns its deadline (where the next VBlank began).
  uint64_t frame() {
    const uint32_t to = snes_cycles_to_line(&tc->snes, VBLANK_START_LINE);
    // From VBlank to VBlank: a whole frame, its line 240 short in field 1.
    const uint32_t frame = MASTER_CYCLES_PER_FRAME - (MASTER_CYCLES_PER_LINE - snes_line_cycles(&tc->snes, SHORT_LINE));
    const uint64_t deadline = tc->snes.master_cycles + (to ? to : frame);
    interp_run_frame();
    return deadline;
  }
  uint8_t ram(uint16_t a) const { return tc->snes.wram[a]; }
  uint16_t ram16(uint16_t a) const { return uint16_t(ram(a) | ram(a + 1) << 8); }
};

// Reset: native mode, NMI on, then the main line copies the NMI count and
// counts its own passes. NMI: counts.
RomBuilder nmi_order_rom() {
  RomBuilder rom(RomMapping::LoRom, 0x8000);
  rom.put(0x008000, {0x78, 0x18, 0xFB,         // SEI ; CLC ; XCE
                     0xA9, 0x01,               // LDA #$01
                     0x8D, 0x10, 0x00,         // STA $0010   reset ran
                     0xA9, 0x80,               // LDA #$80
                     0x8D, 0x00, 0x42,         // STA $4200   NMI on
                     0xAD, 0x11, 0x00,         // 800D LDA $0011
                     0x8D, 0x12, 0x00,         // STA $0012   the NMI count the main line saw
                     0xEE, 0x13, 0x00,         // INC $0013
                     0x80, 0xF5});             // BRA $800D
  rom.put(0x000000 | kNmi, {0x48,              // PHA
                            0xEE, 0x11, 0x00,  // INC $0011
                            0xAD, 0x10, 0x42,  // LDA $4210
                            0x68, 0x40});      // PLA ; RTI
  return rom;
}

TEST(InterpFloor, TheFirstFrameStartsAtTheResetVectorAndTakesNoNmi) {
  RomBuilder rom = nmi_order_rom();
  FloorRig rig(rom);
  rig.frame();
  EXPECT_EQ(rig.ram(0x10), 1);
  EXPECT_EQ(rig.ram(0x11), 0);
  EXPECT_GT(rig.ram(0x13), 0);
  // After a frame-state reset the next frame starts over, again without NMI.
  rig.frame();
  ASSERT_EQ(rig.ram(0x11), 1);
  rig.tc->snes.wram[0x10] = 0;
  interp_frame_state_reset();
  rig.frame();
  EXPECT_EQ(rig.ram(0x10), 1);
  EXPECT_EQ(rig.ram(0x11), 1);
}

TEST(InterpFloor, EachLaterFrameRunsTheNmiBeforeTheMainLine) {
  RomBuilder rom = nmi_order_rom();
  FloorRig rig(rom);
  rig.frame();
  for (int n = 1; n <= 4; ++n) {
    rig.frame();
    EXPECT_EQ(rig.ram(0x11), n);
    EXPECT_EQ(rig.ram(0x12), n);  // the main line ran after this frame's NMI
  }
  EXPECT_EQ(g_cpu_state.s, 0x01FF);  // RTI took back what the entry pushed
}

TEST(InterpFloor, AWaitWithNoInterruptSourceIdlesToTheDeadline) {
  RomBuilder rom(RomMapping::LoRom, 0x8000);
  rom.put(0x008000, {0x78, 0x18, 0xFB,  // SEI ; CLC ; XCE
                     0xCB,              // 8003 WAI
                     0xEE, 0x10, 0x00,  // INC $0010
                     0x80, 0xFA});      // BRA $8003
  FloorRig rig(rom);
  for (int n = 0; n < 3; ++n) {
    // The waiting CPU's clock stands on its 6-cycle internal cycles: the
    // first of them at or past the deadline, the console with it.
    const uint64_t deadline = rig.frame();
    EXPECT_GE(g_cpu_state.master_clock, deadline);
    EXPECT_LT(g_cpu_state.master_clock, deadline + 6);
    EXPECT_EQ(rig.tc->snes.master_cycles, g_cpu_state.master_clock);
    EXPECT_EQ(rig.tc->snes.vpos, VBLANK_START_LINE);
    EXPECT_EQ(rig.tc->snes.hpos, g_cpu_state.master_clock - deadline);
  }
  EXPECT_EQ(rig.ram(0x10), 0);
  const InterpFloorState state = interp_floor_state_get();
  EXPECT_EQ(state.resume_pc, 0x008004u);
  EXPECT_EQ(state.waiting, 1);
}

TEST(InterpFloor, AMaskedTimerIrqEndsAWaitWithoutItsHandler) {
  RomBuilder rom(RomMapping::LoRom, 0x8000);
  rom.put(0x008000, {0x78, 0x18, 0xFB,  // SEI ; CLC ; XCE
                     0xA9, 100,         // LDA #100
                     0x8D, 0x09, 0x42,  // STA $4209   VTIME = 100
                     0x9C, 0x0A, 0x42,  // STZ $420A
                     0xA9, 0x20,        // LDA #$20
                     0x8D, 0x00, 0x42,  // STA $4200   V-IRQ on
                     0xCB,              // 8010 WAI
                     0xAD, 0x11, 0x42,  // LDA $4211   acknowledge
                     0xEE, 0x10, 0x00,  // INC $0010
                     0x80, 0xF7});      // BRA $8010
  rom.put(kIrq, {0xEE, 0x20, 0x00, 0x40});  // INC $0020 ; RTI
  FloorRig rig(rom);
  rig.frame();
  rig.frame();
  EXPECT_EQ(rig.ram(0x10), 2);  // once a frame, at line 100
  EXPECT_EQ(rig.ram(0x20), 0);
}

// An IRQ taken at a WAI while the main line runs in decimal mode (native
// mode in bank $01, emulation mode in bank $00); the handler keeps P as it
// found it and the four bytes the entry pushed.
RomBuilder irq_entry_rom(bool native) {
  RomBuilder rom(RomMapping::LoRom, 0x10000);
  rom.put(0x008000, {0x78});  // SEI
  if (native) rom.put(0x008001, {0x18, 0xFB});  // CLC ; XCE
  else rom.put(0x008001, {0xEA, 0xEA});         // NOP ; NOP: stays in emulation mode
  rom.put(0x008003, {0xA9, 50,                  // LDA #50
                     0x8D, 0x09, 0x42,          // STA $4209   VTIME = 50
                     0x9C, 0x0A, 0x42,          // STZ $420A
                     0xA9, 0x20,                // LDA #$20
                     0x8D, 0x00, 0x42,          // STA $4200   V-IRQ on
                     0xF8,                      // SED
                     0x58});                    // CLI
  if (native) rom.put(0x008012, {0x5C, 0x00, 0x80, 0x01});  // JML $018000
  else rom.put(0x008012, {0x4C, 0x00, 0x90});               // JMP $9000
  rom.put(0x018000, {0xCB, 0x80, 0xFD});        // WAI ; BRA $018000
  rom.put(0x009000, {0xCB, 0x80, 0xFD});        // WAI ; BRA $9000
  rom.put(kIrq, {0x08, 0x68,                    // PHP ; PLA
                 0x8D, 0x30, 0x00,              // STA $0030   P in the handler
                 0xA3, 0x01, 0x8D, 0x31, 0x00,  // LDA 1,S ; STA $0031   pushed P
                 0xA3, 0x02, 0x8D, 0x32, 0x00,  // LDA 2,S ; STA $0032   PC low
                 0xA3, 0x03, 0x8D, 0x33, 0x00,  // LDA 3,S ; STA $0033   PC high
                 0xA3, 0x04, 0x8D, 0x34, 0x00,  // LDA 4,S ; STA $0034   PB (native)
                 0xAD, 0x11, 0x42,              // LDA $4211
                 0xEE, 0x35, 0x00,              // INC $0035
                 0x40});                        // RTI
  return rom;
}

TEST(InterpFloor, AnIrqEntersWithIrqsMaskedAndBinaryArithmetic) {
  for (const bool native : {true, false}) {
    RomBuilder rom = irq_entry_rom(native);
    FloorRig rig(rom);
    rig.frame();
    const char* mode = native ? "native" : "emulation";
    EXPECT_EQ(rig.ram(0x35), 1) << mode;
    EXPECT_EQ(rig.ram(0x30) & 0x0C, 0x04) << mode;  // I set, D clear in the handler
    EXPECT_EQ(rig.ram(0x31) & 0x0C, 0x08) << mode;  // pushed: I clear, D set
    EXPECT_EQ(rig.ram(0x32), 0x01) << mode;         // resumes after the WAI
    EXPECT_EQ(rig.ram(0x33), native ? 0x80 : 0x90) << mode;
    EXPECT_EQ(rig.ram(0x34), native ? 0x01 : 0x00) << mode;  // PB in both modes: RTI pulls it
    // RTI gave the main line its flags and stack back.
    EXPECT_EQ(g_cpu_state.flag_d, 1) << mode;
    EXPECT_EQ(g_cpu_state.flag_i, 0) << mode;
    EXPECT_EQ(g_cpu_state.s, 0x01FF) << mode;
    EXPECT_EQ(interp_floor_state_get().resume_pc, native ? 0x018001u : 0x009001u) << mode;
  }
}

TEST(InterpFloor, AFrameThatNeverYieldsEndsAfterTheSliceLimitAtTheDeadline) {
  // An IRQ handler that never acknowledges TIMEUP: every slice re-enters it.
  RomBuilder rom(RomMapping::LoRom, 0x8000);
  rom.put(0x008000, {0x78, 0x18, 0xFB,  // SEI ; CLC ; XCE
                     0xA9, 10,          // LDA #10
                     0x8D, 0x09, 0x42,  // STA $4209
                     0x9C, 0x0A, 0x42,  // STZ $420A
                     0xA9, 0x20,        // LDA #$20
                     0x8D, 0x00, 0x42,  // STA $4200
                     0x58,              // CLI
                     0xCB, 0x80, 0xFD});  // WAI ; BRA
  rom.put(kIrq, {0xC2, 0x20,        // REP #$20
                 0xEE, 0x40, 0x00,  // INC $0040 (16-bit)
                 0x40});            // RTI
  FloorRig rig(rom);
  rig.frame();
  const uint16_t before = rig.ram16(0x40);
  const uint64_t deadline = rig.frame();
  EXPECT_EQ(uint16_t(rig.ram16(0x40) - before), INTERP_FLOOR_MAX_SLICES);
  EXPECT_EQ(g_cpu_state.master_clock, deadline);
  EXPECT_EQ(rig.tc->snes.master_cycles, deadline);
}

TEST(InterpFloor, AFrameEndsWithTheConsoleAtTheGuestClock) {
  // H-IRQ at H = 0 with IRQs masked: the timer stops every console catch-up
  // at the start of a line, the VBlank line included, while the main line
  // runs on past the deadline.
  RomBuilder rom(RomMapping::LoRom, 0x8000);
  rom.put(0x008000, {0x78, 0x18, 0xFB,  // SEI ; CLC ; XCE
                     0x9C, 0x07, 0x42,  // STZ $4207   HTIME = 0
                     0x9C, 0x08, 0x42,  // STZ $4208
                     0xA9, 0x10,        // LDA #$10
                     0x8D, 0x00, 0x42,  // STA $4200   H-IRQ on
                     0xEE, 0x10, 0x00,  // 800E INC $0010
                     0x80, 0xFB});      // BRA $800E
  FloorRig rig(rom);
  for (int n = 0; n < 4; ++n) {
    const uint64_t deadline = rig.frame();
    EXPECT_GE(g_cpu_state.master_clock, deadline);
    EXPECT_EQ(rig.tc->snes.master_cycles, g_cpu_state.master_clock) << "frame " << n;
  }
}

TEST(InterpFloor, WarnsOnceAboutHdmaAimedBeyondThePpu) {
  // HDMA channel 2 feeds WMDATA ($2180): it runs only while the frame is drawn.
  RomBuilder rom(RomMapping::LoRom, 0x8000);
  rom.put(0x008000, {0x78, 0x18, 0xFB,  // SEI ; CLC ; XCE
                     0xA9, 0x80,        // LDA #$80
                     0x8D, 0x21, 0x43,  // STA $4321   BBAD2 = $80
                     0xA9, 0x04,        // LDA #$04
                     0x8D, 0x0C, 0x42,  // STA $420C   HDMAEN: channel 2
                     0xCB, 0x80, 0xFD});  // WAI ; BRA
  FloorRig rig(rom);
  testing::internal::CaptureStderr();
  for (int n = 0; n < 3; ++n) {
    rig.frame();
    interp_render_frame();
  }
  const std::string said = testing::internal::GetCapturedStderr();
  const std::string warning = "[floor] HDMA channel 2 writes $2180";
  const size_t at = said.find(warning);
  EXPECT_NE(at, std::string::npos) << said;
  EXPECT_EQ(said.find(warning, at + 1), std::string::npos) << said;
}

TEST(InterpFloor, AStateSetResumesTheMainLineThere) {
  RomBuilder rom = nmi_order_rom();
  FloorRig rig(rom);
  rig.frame();
  rig.frame();
  const InterpFloorState saved = interp_floor_state_get();
  const InterpFloorState elsewhere{0x008003, 0};  // the reset routine's LDA #$01
  rig.tc->snes.wram[0x10] = 0;
  interp_floor_state_set(&elsewhere);
  EXPECT_EQ(interp_resume_pc(), 0x008003u);  // the bridge agrees
  rig.frame();
  EXPECT_EQ(rig.ram(0x10), 1);
  EXPECT_EQ(rig.ram(0x11), 2);  // not a first frame: the NMI ran
  interp_floor_state_set(&saved);
  EXPECT_EQ(interp_floor_state_get().resume_pc, saved.resume_pc);
  const InterpFloorState wild{0xFF000000u | 0x008003u, 7};
  interp_floor_state_set(&wild);
  EXPECT_EQ(interp_floor_state_get().resume_pc, 0x008003u);
  EXPECT_EQ(interp_floor_state_get().waiting, 1);
}

}  // namespace

}  // namespace interp_floor_test
