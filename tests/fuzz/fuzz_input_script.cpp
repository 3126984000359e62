// Fuzzes the input-script reader ("--script FILE"): any text parses into
// entries that stay inside work RAM, name dumps inside the dump folder and
// use existing slots; stepping the entries that need no console or disk
// (presses, waits, pokes, value waits, turbo, quit) never reaches outside
// work RAM.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "host/diag/dump_files.h"
#include "host/input/script.h"
#include "host/saves/savestate.h"

namespace {
int g_null_fd = -1;    // the reader's messages go here
int g_stderr_fd = -1;  // libFuzzer's own reports keep standard error

bool entry_ok(const ScriptEntry& e) {
  if (e.frames < 1 || e.wait_before < 0) return false;
  switch (e.kind) {
    case SCRIPT_POKE:
    case SCRIPT_FORCEPOKE:
      return !e.bytes.empty() && e.address + e.bytes.size() <= SCRIPT_WRAM_SIZE;
    case SCRIPT_UNTIL:
      return (e.width == 1 || e.width == 2) && e.address + e.width <= SCRIPT_WRAM_SIZE && e.timeout >= 0;
    case SCRIPT_LOADSTATE:
      return e.slot >= 0 && e.slot <= SAVESTATE_QUICK_SLOT;
    case SCRIPT_DUMP:
      return dump_name_ok(e.dump_name.c_str());
    case SCRIPT_PRESS:
      return (e.pad & ~0xFFFFFFu) == 0;
    default:
      return true;
  }
}

// Entries that would reset or load the console, write files or print.
bool needs_more_than_work_ram(const ScriptEntry& e) {
  return e.kind == SCRIPT_RESET || e.kind == SCRIPT_LOADSTATE || e.kind == SCRIPT_DUMP || e.kind == SCRIPT_RENDERER;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_null_fd = open("/dev/null", O_WRONLY);
  g_stderr_fd = dup(STDERR_FILENO);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (g_null_fd >= 0) dup2(g_null_fd, STDERR_FILENO);
  InputScript s{};
  script_parse_text(&s, reinterpret_cast<const char*>(data), size, "fuzz");
  for (const ScriptEntry& e : s.entries)
    if (!entry_ok(e)) std::abort();
  s.entries.erase(std::remove_if(s.entries.begin(), s.entries.end(), needs_more_than_work_ram), s.entries.end());
  s.index = 0;
  s.waiting = false;
  s.countdown = 0;
  for (int i = 0; i < 300 && !s.finished; ++i) {
    if ((script_step(&s, nullptr) & ~0xFFFFFFu) != 0) std::abort();
    script_apply_pokes(&s);
  }
  if (g_stderr_fd >= 0) dup2(g_stderr_fd, STDERR_FILENO);
  return 0;
}
