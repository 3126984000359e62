// The translated-code difference driver: runs a ROM on whichever game side it
// is linked with (the stand-in's translation of that ROM, or the floor) and
// prints, frame by frame, the CRC-32 of the picture, of work RAM and of the
// frame's sound, with run-ahead on, through a save-state save and load and a
// rewind. Built once per game side; the test compares the outputs of the
// translated build and the floor build line for line.
//
//   standin_diff_driver ROM FRAMES [--stats]
//
// --stats adds, on standard error, what the translated code did (bounces,
// hand-backs, hand-backs at a due interrupt or deadline, bodies entered per
// M/X mode): the test reads them to see that the paths it means were taken.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/checksums.h"
#include "base/host_services.h"
#include "bench/headless_run.h"
#include "host/saves/rewind.h"
#include "host/saves/snapshot.h"
#include "runtime/dispatch.h"
#include "runtime/game_side.h"
#include "runtime/interp_bridge.h"

namespace {

uint64_t g_mode_entries[4];  // bounces into bodies by (M << 1) | X

void count_bounce(uint32_t, bool m, bool x) { ++g_mode_entries[(m ? 2 : 0) | (x ? 1 : 0)]; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: standin_diff_driver ROM FRAMES [--stats]\n");
    return 2;
  }
  const uint32_t frames = uint32_t(std::strtoul(argv[2], nullptr, 10));
  const bool stats = argc > 3 && std::strcmp(argv[3], "--stats") == 0;
  uint64_t size = 0;
  char* rom = read_whole_file(argv[1], &size);
  if (!rom) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 2;
  }
  unsetenv("CORVELQUIN_REWIND");
  unsetenv("CORVELQUIN_REWIND_DEPTH");
  unsetenv("CORVELQUIN_REWIND_INTERVAL");

  HeadlessSession session;
  session.rom_path = argv[1];
  session.runahead = 1;
  // The player walks right and down for a while, then up-left.
  session.pad1_events = {{30, 0x180}, {90, 0}, {120, 0x060}, {170, 0}};
  std::vector<int16_t> audio;
  session.audio = &audio;
  const bool started = headless_session_start(&session, reinterpret_cast<const uint8_t*>(rom), size_t(size));
  std::free(rom);
  if (!started) return 1;
  // Every bounce counted by mode (the game side's own hook slot is empty).
  GameSideExports exports = *recomp_game_side();
  exports.interp_bounce_hook = count_bounce;
  if (!recomp_install_game_side(&exports)) return 1;

  rewind_configure(true, REWIND_MIN_DEPTH, 2);
  rewind_init();
  std::vector<uint8_t> state(static_cast<size_t>(snapshot_size_bound()));
  uint64_t state_size = 0;
  const uint32_t save_at = frames / 3, load_at = frames / 2, rewind_at = (frames * 3) / 4;

  for (uint32_t f = 0; f < frames; ++f) {
    audio.clear();
    if (headless_session_run(&session, 1) != 1) return 1;
    rewind_thumbnail(session.pixels.data(), HEADLESS_WIDTH, HEADLESS_HEIGHT);
    rewind_capture();
    if (f == save_at) {
      state_size = snapshot_save(state.data(), state.size());
      if (!state_size) return std::fprintf(stderr, "the state could not be saved\n"), 1;
    }
    if (f == load_at && !snapshot_load(state.data(), state_size))
      return std::fprintf(stderr, "the state did not load\n"), 1;
    if (f == rewind_at) {
      if (!rewind_open()) return std::fprintf(stderr, "the rewind ring did not open\n"), 1;
      rewind_step(-1);
      rewind_commit();
    }
    std::printf("frame %u picture %08X wram %08X sound %08X (%zu samples)\n", unsigned(f),
                unsigned(crc32(session.pixels.data(), session.pixels.size() * sizeof(uint32_t))),
                unsigned(crc32(WRAM, WRAM_SIZE)), unsigned(crc32(audio.data(), audio.size() * sizeof(int16_t))),
                audio.size());
  }
  rewind_free();
  if (stats) {
    const InterpBridgeCounters* k = interp_bridge_counters();
    std::fprintf(stderr, "stats: bounces %llu hits %llu hand-backs %llu due %llu modes %llu %llu %llu %llu\n",
                 (unsigned long long)k->bounces, (unsigned long long)recomp_dispatch_hits(),
                 (unsigned long long)k->body_hand_backs, (unsigned long long)k->body_due_hand_backs,
                 (unsigned long long)g_mode_entries[0], (unsigned long long)g_mode_entries[1],
                 (unsigned long long)g_mode_entries[2], (unsigned long long)g_mode_entries[3]);
  }
  headless_session_end(&session);
  return 0;
}
