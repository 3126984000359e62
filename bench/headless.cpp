// fablewick-headless: runs a ROM on the floor game side with no window and
// no audio device, for regression runs and as the whole console's
// benchmark.
//
//   fablewick-headless ROM --frames N [--frame-png FILE] [--wram FILE]
//                      [--audio FILE] [--script FILE] [--pad1 HEX@FRAME ...]
//                      [--runahead N]
//
// Runs N frames (each one rendered, as the desktop program does), then
// writes the last frame as a 256x224 PNG, the 128 KiB of work RAM (bank $7E
// then $7F) and the S-DSP output of the whole run (raw signed 16-bit stereo,
// left then right, 32,040 frames a second) when asked. --pad1 HEX@FRAME
// holds pad 1's buttons HEX from frame FRAME on (frames count from 0; a
// later --pad1 replaces the buttons; HEX is the runtime's 12-bit pad word:
// B, Y, Select, Start, Up, Down, Left, Right, A, X, L, R from bit 0).
// --script FILE steps an input script (host/input/script.h) before every
// frame, as the desktop program's --script does; its quit or a timed-out
// wait ends the run, and --frames, then optional, caps it. Its dumps go to
// CORVELQUIN_DUMP_DIR.
// --runahead N (0-4) shows each frame N frames ahead of the guest, as the
// desktop program's run-ahead does: --frames then counts the frames shown
// (the guest advances by as many), the timing line too, and the picture is
// the last one shown. The audio is the guest's, never that of frames ahead.
// The last line of standard output is "frames N seconds S fps X", with the
// frames that ran, timing the frames alone.
//
// Exit codes: 0 done; 1 the ROM was refused, the script could not be read
// or an output could not be written; 2 bad options; 3 a script's wait
// timed out (or it held a turbo or renderer line it could not read).
#include <stb/stb_image_write.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/host_services.h"
#include "base/text_util.h"
#include "bench/headless_run.h"
#include "host/input/script.h"
#include "runtime/game_side.h"

namespace {

constexpr const char* kUsage =
    "usage: fablewick-headless ROM --frames N [--frame-png FILE] [--wram FILE] [--audio FILE] "
    "[--script FILE] [--pad1 HEX@FRAME ...] [--runahead N]\n";

bool write_output(const char* what, const char* path, const void* data, size_t size) {
  if (write_file_replace(path, data, size)) return true;
  std::fprintf(stderr, "fablewick-headless: cannot write the %s to %s\n", what, path);
  return false;
}

void png_sink(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(context);
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

bool write_png(const char* path, const std::vector<uint32_t>& pixels) {
  std::vector<uint8_t> rgb(pixels.size() * 3);
  for (size_t i = 0; i < pixels.size(); ++i) {
    rgb[3 * i] = uint8_t(pixels[i] >> 16);
    rgb[3 * i + 1] = uint8_t(pixels[i] >> 8);
    rgb[3 * i + 2] = uint8_t(pixels[i]);
  }
  std::vector<uint8_t> png;
  if (!stbi_write_png_to_func(png_sink, &png, HEADLESS_WIDTH, HEADLESS_HEIGHT, 3, rgb.data(), HEADLESS_WIDTH * 3) ||
      png.empty()) {
    std::fprintf(stderr, "fablewick-headless: cannot encode the frame as PNG\n");
    return false;
  }
  return write_output("frame", path, png.data(), png.size());
}

}  // namespace

int main(int argc, char** argv) {
  HeadlessOptions o;
  char error[256];
  if (!headless_parse_options(argc, argv, &o, error, sizeof error)) {
    std::fprintf(stderr, "fablewick-headless: %s\n%s", error, kUsage);
    return 2;
  }

  uint64_t size = 0;
  char* rom = read_whole_file(o.rom, &size);
  if (!rom) {
    std::fprintf(stderr, "fablewick-headless: cannot read %s\n", o.rom);
    return 1;
  }
  HeadlessSession session;
  session.rom_path = o.rom;
  session.pad1_events = o.pad1;
  session.runahead = o.runahead;
  InputScript script{};
  if (o.script) {
    if (!script_load(&script, o.script)) {
      std::free(rom);
      return 1;
    }
    session.script = &script;
  }
  const uint32_t frames = o.frames ? o.frames : HEADLESS_MAX_FRAMES;
  std::vector<int16_t> audio;
  if (o.audio) {
    if (o.frames) audio.reserve(size_t(o.frames) * 540 * 2);  // about 534 stereo samples a frame
    session.audio = &audio;
  }
  const bool started = headless_session_start(&session, reinterpret_cast<const uint8_t*>(rom), size_t(size));
  std::free(rom);
  if (!started) {
    const char* why = recomp_rom_refusal();
    std::fprintf(stderr, "fablewick-headless: cannot play %s: %s\n", o.rom, why ? why : "the game side refused it");
    return 1;
  }

  const double start = host_now_seconds();
  const uint32_t ran = headless_session_run(&session, frames);
  const double seconds = host_now_seconds() - start;
  headless_session_end(&session);

  bool ok = true;
  if (o.frame_png) ok = write_png(o.frame_png, session.pixels) && ok;
  if (o.wram) ok = write_output("work RAM", o.wram, WRAM, WRAM_SIZE) && ok;
  if (o.audio) ok = write_output("audio", o.audio, audio.data(), audio.size() * sizeof(int16_t)) && ok;

  std::printf("frames %u seconds %.3f fps %.1f\n", ran, seconds, seconds > 0 ? ran / seconds : 0.0);
  if (!ok) return 1;
  return script.timed_out ? 3 : 0;
}
