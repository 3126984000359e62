#include "tests/support/runtime/runtime_console.h"

#include "runtime/apu_sync.h"
#include "runtime/game_side.h"
#include "runtime/guest_bus.h"
#include "tests/support/rom_builder.h"

namespace {
// The untimed APU sync makes up wall-clock time while no audio device drains
// the output ring; a test console's clock stands still instead, so the APU
// runs only for the port traffic a test makes.
uint64_t frozen_ms(void) { return 1000; }
}  // namespace

RuntimeTestConsole::RuntimeTestConsole(std::vector<uint8_t> rom_image, const TestConsoleOptions& options)
    : TestConsole(std::move(rom_image), options), saved_sram_(g_sram), saved_sram_size_(g_sram_size) {
  g_sram = cart.sram;
  g_sram_size = cart.sram_size;
  recomp_io_counters_reset();
  recomp_apu_sync_reset(0);
  recomp_apu_set_tick_source(frozen_ms);
}

RuntimeTestConsole::~RuntimeTestConsole() {
  g_sram = saved_sram_;
  g_sram_size = saved_sram_size_;
  recomp_apu_set_tick_source(nullptr);
}

std::unique_ptr<RuntimeTestConsole> make_runtime_test_console(const TestConsoleOptions& options) {
  return std::make_unique<RuntimeTestConsole>(RomBuilder(RomMapping::LoRom, 0x100000).fill_pattern().build(),
                                              options);
}
