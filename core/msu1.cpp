// Placeholder: the MSU-1 is filled in by its own change; until then it is
// never active, so $2000-$2007 read as open bus. The choice of base (where
// the data file and tracks are looked for) is already real.
#include "core/msu1.h"

#include <cstdlib>
#include <cstring>

namespace {
Msu1State g_msu1;
bool g_override_set;
char g_override[sizeof(Msu1State::base)];

bool means_rom_path(const char* v) {
  return std::strcmp(v, "1") == 0 || std::strcmp(v, "on") == 0 || std::strcmp(v, "auto") == 0 ||
         std::strcmp(v, "true") == 0;
}
}  // namespace

Msu1State* msu1_state(void) { return &g_msu1; }

bool msu1_set_base_override(const char* folder) {
  if (!folder) {
    g_override_set = false;
    return true;
  }
  const size_t n = std::strlen(folder);
  if (n >= sizeof g_override) return false;
  std::memcpy(g_override, folder, n + 1);
  g_override_set = true;
  return true;
}

void msu1_init(void) {
  Msu1State& s = g_msu1;
  s.msu_enabled = s.base_from_rom = s.base_known = 0;
  s.base[0] = '\0';
  const char* v = g_override_set ? g_override : std::getenv("CORVELQUIN_MSU1");
  if (!v || !*v) return;
  s.msu_enabled = 1;
  // The override is always a folder; only the environment knows the keywords.
  if (!g_override_set && means_rom_path(v)) {
    s.base_from_rom = 1;
    return;
  }
  const size_t n = std::strlen(v);
  if (n >= sizeof s.base) return;  // a cut path would name another file
  std::memcpy(s.base, v, n + 1);
  s.base_known = 1;
}
void msu1_set_rom_path(const char* path) {}
bool msu1_active(void) { return false; }
uint8_t msu1_read_register(uint16_t address) { return 0; }
void msu1_write_register(uint16_t address, uint8_t value) {}
void msu1_mix(int16_t* frames, int count) {}
void msu1_detect_pack(void) {}
