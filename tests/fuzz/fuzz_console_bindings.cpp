// Fuzzes the readers and line-preserving writers of the other consoles'
// binding files (PlayStation keybinds.ini, N64 input.cfg, NES keybinds.ini,
// Genesis settings.ini, Game Boy runtime_prefs.ini) over the bytes as a
// file. What a writer wrote reads back as the table it came from.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/consoles/inputcfg_n64.h"
#include "launcher/consoles/keybinds_gb.h"
#include "launcher/consoles/keybinds_genesis.h"
#include "launcher/consoles/keybinds_nes.h"
#include "launcher/consoles/keybinds_psx.h"

namespace {

// A fresh folder per input, in memory where there is a tmpfs (every write
// is flushed to disk), removed with what the writers left in it.
struct Scratch {
  // Holds the mkdtemp template, which mkdtemp rewrites in place into the real folder name; 64
  // bytes fits either template and its NUL.
  char dir[64];
  Scratch() {
    std::snprintf(dir, sizeof dir, "/dev/shm/fuzz_bindings_XXXXXX");
    // If /dev/shm is missing or refuses the folder, fall back to /tmp; abort when neither works,
    // because every path below is built on dir.
    if (mkdtemp(dir)) return;
    std::snprintf(dir, sizeof dir, "/tmp/fuzz_bindings_XXXXXX");
    if (!mkdtemp(dir)) std::abort();
  }
  ~Scratch() {
    // Covers both files and the .tmp siblings a writer may leave behind; unlinking a missing name
    // just fails, so rmdir then finds the folder empty.
    for (const char* name : {"/bindings.ini", "/copy.ini", "/bindings.ini.tmp", "/copy.ini.tmp"})
      unlink((std::string(dir) + name).c_str());
    rmdir(dir);
  }
};

// Truncates any earlier content, so the file holds exactly the fuzz bytes; a zero size leaves an
// empty file.
void put(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

// Aborting makes libFuzzer record the current input as a crash.
void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Scratch scratch;
  const std::string file = std::string(scratch.dir) + "/bindings.ini";
  const std::string copy = std::string(scratch.dir) + "/copy.ini";

  // Each console's section first rewrites the file from the input, because the Genesis and Game
  // Boy writers overwrite this same file in place.
  put(file, data, size);
  hux_keybinds_psx_load(file.c_str());
  // Snapshot every player, action and both slots as loaded, write them to copy, reload from copy,
  // and require identical values.
  int32_t psx[kPsxKeyPlayers][kPsxKeyActions][2];
  for (int p = 0; p < kPsxKeyPlayers; p++)
    for (int a = 0; a < kPsxKeyActions; a++)
      for (int s = 0; s < 2; s++) psx[p][a][s] = hux_keybinds_psx_get(file.c_str(), p, a, s);
  hux_keybinds_psx_write(copy.c_str());
  hux_keybinds_psx_load(copy.c_str());
  for (int p = 0; p < kPsxKeyPlayers; p++)
    for (int a = 0; a < kPsxKeyActions; a++)
      for (int s = 0; s < 2; s++) check(hux_keybinds_psx_get(copy.c_str(), p, a, s) == psx[p][a][s]);

  put(file, data, size);
  hux_inputcfg_n64_reload(file.c_str());
  // Both the kind and the value of each binding are compared after the round trip.
  N64Binding n64[kN64Devices][kN64Inputs][kN64Binds];
  for (int d = 0; d < kN64Devices; d++)
    for (int i = 0; i < kN64Inputs; i++)
      for (int b = 0; b < kN64Binds; b++)
        hux_inputcfg_n64_get(file.c_str(), d, i, b, &n64[d][i][b].kind, &n64[d][i][b].value);
  hux_inputcfg_n64_write(copy.c_str());
  hux_inputcfg_n64_reload(copy.c_str());
  for (int d = 0; d < kN64Devices; d++)
    for (int i = 0; i < kN64Inputs; i++)
      for (int b = 0; b < kN64Binds; b++) {
        N64Binding now;
        hux_inputcfg_n64_get(copy.c_str(), d, i, b, &now.kind, &now.value);
        check(now.kind == n64[d][i][b].kind && now.value == n64[d][i][b].value);
      }

  put(file, data, size);
  hux_keybinds_nes_load(file.c_str());
  // The NES reader gets no round trip: loading and querying the zapper flags must simply not
  // crash.
  bool mouse, crosshair;
  hux_keybinds_nes_zapper_flags(file.c_str(), &mouse, &crosshair);

  put(file, data, size);
  hux_keybinds_genesis_load(file.c_str());
  // The first byte chooses the player to write back; an empty input uses player 0.
  const int player = size ? data[0] % kGenesisPlayers : 0;
  int32_t keys[kGenesisButtons];
  for (int b = 0; b < kGenesisButtons; b++) keys[b] = hux_keybinds_genesis_get_key(file.c_str(), player, b);
  // Writes only that player over the fuzz bytes in file itself, so that player's keys must read
  // back unchanged.
  hux_keybinds_genesis_write_player(file.c_str(), player);
  hux_keybinds_genesis_load(file.c_str());
  for (int b = 0; b < kGenesisButtons; b++) check(hux_keybinds_genesis_get_key(file.c_str(), player, b) == keys[b]);

  put(file, data, size);
  hux_keybinds_gb_load(file.c_str());
  int32_t gb[kGbActions][kGbSlots];
  for (int a = 0; a < kGbActions; a++)
    for (int s = 0; s < kGbSlots; s++) gb[a][s] = hux_keybinds_gb_get(file.c_str(), a, s);
  // The Game Boy writer also rewrites file in place, over the original bytes.
  hux_keybinds_gb_write(file.c_str());
  hux_keybinds_gb_load(file.c_str());
  for (int a = 0; a < kGbActions; a++)
    for (int s = 0; s < kGbSlots; s++) check(hux_keybinds_gb_get(file.c_str(), a, s) == gb[a][s]);
  return 0;
}
