// fablewick-headless: runs a ROM on the floor game side with no window and
// no audio device, for regression runs and as the whole console's
// benchmark. `fablewick-headless --help` lists the options (kHelp below).
//
// Runs N frames (each one rendered, as the desktop program does), then
// writes the last frame as a 256x224 PNG, the 128 KiB of work RAM (bank $7E
// then $7F) and the S-DSP output of the whole run (signed 16-bit stereo,
// 32,040 frames a second: a WAV file, or the bare samples when the name ends
// in ".raw") when asked. A ROM the game would refuse is refused with the
// game's own sentence ("Cannot play <path>: <reason>.").
//
// Exit codes: 0 done; 1 the ROM was refused, the script could not be read
// or an output could not be written; 2 bad options or a script with lines
// it cannot read (every one reported first, nothing run); 3 a script's wait
// timed out.
#include <stb/stb_image_write.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/host_services.h"
#include "base/text_util.h"
#include "bench/headless_run.h"
#include "host/app/rom_choice.h"
#include "host/audio/audio_output.h"
#include "host/input/script.h"
#include "runtime/game_side.h"

namespace {

constexpr const char* kUsage =
    "usage: fablewick-headless ROM --frames N [--frame-png FILE] [--wram FILE] [--audio FILE] "
    "[--script FILE] [--pad1 HEX@FRAME ...] [--runahead N]\n";

constexpr const char* kHelp =
    "Runs a ROM on the interpreter floor with no window and no sound device.\n"
    "\n"
    "  ROM                 the ROM file (.sfc or .smc, a copier header is skipped)\n"
    "  --frames N          frames to run (1-100000000); with --script the most to run\n"
    "  --frame-png FILE    the last frame shown, as a 256x224 PNG\n"
    "  --wram FILE         the 128 KiB of work RAM at the end, bank $7E then $7F\n"
    "  --audio FILE        the sound of the whole run, 16-bit stereo at 32040 Hz: a WAV\n"
    "                      file, or the bare samples (left first) when FILE ends in .raw\n"
    "  --script FILE       an input script (the desktop program's --script); a line\n"
    "                      it cannot read fails the run with exit code 2\n"
    "  --pad1 HEX@FRAME    from frame FRAME on (frames count from 0) pad 1 holds the\n"
    "                      buttons HEX (0-FFF), a later --pad1 replacing them; bits:\n"
    "                      0 B, 1 Y, 2 Select, 3 Start, 4 Up, 5 Down, 6 Left, 7 Right,\n"
    "                      8 A, 9 X, 10 L, 11 R (Start+A is 108)\n"
    "  --runahead N        show every frame N (0-4) frames ahead of the guest\n"
    "  --help, -h          this text\n"
    "\n"
    "The last line of standard output is \"frames N seconds S fps X\", timing the\n"
    "frames alone. Exit codes: 0 done; 1 the ROM was refused, the script could\n"
    "not be read or an output could not be written; 2 bad options or a bad script\n"
    "line; 3 a script's wait timed out.\n";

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

bool ends_with(const char* text, const char* tail) {
  const size_t n = std::strlen(text), t = std::strlen(tail);
  return n >= t && std::strcmp(text + n - t, tail) == 0;
}

void put_le(std::vector<uint8_t>* out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(uint8_t(v >> (8 * i)));
}

// The samples as a WAV file (PCM, 16-bit, stereo, the S-DSP's rate), or
// bare when the name ends in ".raw".
bool write_audio(const char* path, const std::vector<int16_t>& samples) {
  const size_t data_bytes = samples.size() * sizeof(int16_t);
  if (ends_with(path, ".raw")) return write_output("audio", path, samples.data(), data_bytes);
  if (data_bytes > UINT32_MAX - 36) {
    std::fprintf(stderr, "fablewick-headless: the audio is too long for a WAV file; name it .raw\n");
    return false;
  }
  constexpr uint32_t kChannels = 2, kBytesPerFrame = kChannels * sizeof(int16_t);
  std::vector<uint8_t> wav;
  wav.reserve(44 + data_bytes);
  for (char c : {'R', 'I', 'F', 'F'}) wav.push_back(uint8_t(c));
  put_le(&wav, uint32_t(36 + data_bytes), 4);
  for (char c : {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '}) wav.push_back(uint8_t(c));
  put_le(&wav, 16, 4);  // fmt chunk bytes
  put_le(&wav, 1, 2);   // PCM
  put_le(&wav, kChannels, 2);
  put_le(&wav, AUDIO_DSP_RATE_HZ, 4);
  put_le(&wav, AUDIO_DSP_RATE_HZ * kBytesPerFrame, 4);
  put_le(&wav, kBytesPerFrame, 2);
  put_le(&wav, 16, 2);  // bits per sample
  for (char c : {'d', 'a', 't', 'a'}) wav.push_back(uint8_t(c));
  put_le(&wav, uint32_t(data_bytes), 4);
  for (int16_t v : samples) put_le(&wav, uint16_t(v), 2);
  return write_output("audio", path, wav.data(), wav.size());
}

// The ROM file whole, or null after the game's sentence for a file it would
// not play.
char* read_rom(const char* path, uint64_t* size) {
  if (const char* problem = rom_file_problem(path)) {
    rom_say_refused(path, problem);
    return nullptr;
  }
  char* rom = read_whole_file(path, size);
  const char* problem = !rom ? "it could not be read" : rom_image_problem(rom, size_t(*size));
  if (problem) {
    std::free(rom);
    rom_say_refused(path, problem);
    return nullptr;
  }
  return rom;
}

}  // namespace

int main(int argc, char** argv) {
  HeadlessOptions o;
  char error[256];
  if (!headless_parse_options(argc, argv, &o, error, sizeof error)) {
    std::fprintf(stderr, "fablewick-headless: %s\n%s", error, kUsage);
    return 2;
  }
  if (o.help) {
    std::printf("%s\n%s", kUsage, kHelp);
    return 0;
  }

  // The script first: a typo in it must not pass as a green run.
  InputScript script{};
  if (o.script) {
    if (!script_load(&script, o.script)) return 1;
    if (script.bad_lines > 0) {
      std::fprintf(stderr, "fablewick-headless: %d line(s) of %s cannot be read (above); nothing was run\n",
                   script.bad_lines, o.script);
      return 2;
    }
  }
  uint64_t size = 0;
  char* rom = read_rom(o.rom, &size);
  if (!rom) return 1;
  HeadlessSession session;
  session.rom_path = o.rom;
  session.pad1_events = o.pad1;
  session.runahead = o.runahead;
  if (o.script) session.script = &script;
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
    rom_say_refused(o.rom, why ? why : "the game cannot start on this file");
    return 1;
  }

  const double start = host_now_seconds();
  const uint32_t ran = headless_session_run(&session, frames);
  const double seconds = host_now_seconds() - start;
  headless_session_end(&session);

  bool ok = true;
  if (o.frame_png) ok = write_png(o.frame_png, session.pixels) && ok;
  if (o.wram) ok = write_output("work RAM", o.wram, WRAM, WRAM_SIZE) && ok;
  if (o.audio) ok = write_audio(o.audio, audio) && ok;

  std::printf("frames %u seconds %.3f fps %.1f\n", ran, seconds, seconds > 0 ? ran / seconds : 0.0);
  if (!ok) return 1;
  return script.timed_out ? 3 : 0;
}
