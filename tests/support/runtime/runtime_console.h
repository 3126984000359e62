// A test console as the runtime sees it: the bare TestConsole, also published
// as the battery RAM of translated code (g_sram), with the runtime's I/O
// counters and untimed APU sync started over and the sync's wall clock
// standing still while the console lives.
#pragma once
#include <memory>
#include <vector>

#include "tests/support/test_console.h"

struct RuntimeTestConsole : TestConsole {
  RuntimeTestConsole(std::vector<uint8_t> rom_image, const TestConsoleOptions& options = {});
  ~RuntimeTestConsole();

 private:
  uint8_t* saved_sram_;
  uint32_t saved_sram_size_;
};

// A console around a plain 1 MiB pattern-filled LoROM image.
std::unique_ptr<RuntimeTestConsole> make_runtime_test_console(const TestConsoleOptions& options = {});
