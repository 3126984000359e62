// fablewick-headless: runs a ROM on the floor game side with no window and
// no audio device, for regression runs and as the whole console's
// benchmark.
//
//   fablewick-headless ROM --frames N [--frame-png FILE] [--wram FILE]
//                      [--audio FILE] [--pad1 HEX@FRAME ...]
//
// Runs N frames (each one rendered, as the desktop program does), then
// writes the last frame as a 256x224 PNG, the 128 KiB of work RAM (bank $7E
// then $7F) and the S-DSP output of the whole run (raw signed 16-bit stereo,
// left then right, 32,040 frames a second) when asked. --pad1 HEX@FRAME
// holds pad 1's buttons HEX from frame FRAME on (frames count from 0; a
// later --pad1 replaces the buttons; HEX is the runtime's 12-bit pad word:
// B, Y, Select, Start, Up, Down, Left, Right, A, X, L, R from bit 0).
// The last line of standard output is "frames N seconds S fps X", timing
// the frames alone.
//
// Exit codes: 0 done; 1 the ROM was refused or an output could not be
// written; 2 bad options.
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/apu.h"
#include "core/dsp.h"
#include "core/ppu.h"
#include "core/snes.h"
#include "host/host_services.h"
#include "host/text_util.h"
#include "runtime/apu_sync.h"
#include "runtime/frame_driver.h"
#include "runtime/game_side.h"

namespace {

constexpr const char* kUsage =
    "usage: fablewick-headless ROM --frames N [--frame-png FILE] [--wram FILE] [--audio FILE] "
    "[--pad1 HEX@FRAME ...]\n";
constexpr int kWidth = 256;
constexpr int kHeight = 224;
constexpr uint32_t kMaxFrames = 100000000;  // about 19 days of play
constexpr uint32_t kPadMask = 0xFFF;

struct PadEvent {
  uint32_t frame;
  uint16_t buttons;
};

struct Options {
  const char* rom = nullptr;
  uint32_t frames = 0;
  bool frames_given = false;
  const char* frame_png = nullptr;
  const char* wram = nullptr;
  const char* audio = nullptr;
  std::vector<PadEvent> pad1;  // in frame order after parsing
};

[[noreturn]] void usage_error(const char* what, const char* value) {
  std::fprintf(stderr, "fablewick-headless: %s%s%s\n%s", what, value ? ": " : "", value ? value : "", kUsage);
  std::exit(2);
}

// A whole decimal or hexadecimal number up to `max`; false for anything else.
bool parse_number(const char* text, int base, uint64_t max, uint64_t* out) {
  if (!text || !*text || *text == '-' || *text == '+' || *text == ' ') return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text, &end, base);
  if (errno != 0 || *end != '\0' || v > max) return false;
  *out = v;
  return true;
}

PadEvent parse_pad(const char* text) {
  const char* at = std::strchr(text, '@');
  if (!at) usage_error("--pad1 takes HEX@FRAME", text);
  const std::string hex(text, at);
  uint64_t buttons = 0, frame = 0;
  const char* digits = hex.c_str();
  if (std::strncmp(digits, "0x", 2) == 0 || std::strncmp(digits, "0X", 2) == 0) digits += 2;
  if (!parse_number(digits, 16, kPadMask, &buttons)) usage_error("--pad1 buttons must be hex 0-FFF", text);
  if (!parse_number(at + 1, 10, UINT32_MAX, &frame)) usage_error("--pad1 frame must be a frame number", text);
  return PadEvent{uint32_t(frame), uint16_t(buttons)};
}

Options parse_options(int argc, char** argv) {
  Options o;
  auto take_file = [&](int& i, const char*& slot) {
    if (slot) usage_error("option given twice", argv[i]);
    if (i + 1 >= argc || !*argv[i + 1]) usage_error("missing file name after", argv[i]);
    slot = argv[++i];
  };
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (std::strcmp(a, "--frames") == 0) {
      if (o.frames_given) usage_error("option given twice", a);
      if (i + 1 >= argc) usage_error("missing frame count after", a);
      uint64_t n = 0;
      if (!parse_number(argv[++i], 10, kMaxFrames, &n) || n == 0)
        usage_error("--frames takes a frame count from 1 to 100000000", argv[i]);
      o.frames = uint32_t(n);
      o.frames_given = true;
    } else if (std::strcmp(a, "--frame-png") == 0) {
      take_file(i, o.frame_png);
    } else if (std::strcmp(a, "--wram") == 0) {
      take_file(i, o.wram);
    } else if (std::strcmp(a, "--audio") == 0) {
      take_file(i, o.audio);
    } else if (std::strcmp(a, "--pad1") == 0) {
      if (i + 1 >= argc) usage_error("missing HEX@FRAME after", a);
      o.pad1.push_back(parse_pad(argv[++i]));
    } else if (a[0] == '-' && a[1] != '\0') {
      usage_error("unknown option", a);
    } else {
      if (o.rom) usage_error("more than one ROM given", a);
      o.rom = a;
    }
  }
  if (!o.rom) usage_error("no ROM given", nullptr);
  if (!o.frames_given) usage_error("--frames is required", nullptr);
  std::stable_sort(o.pad1.begin(), o.pad1.end(),
                   [](const PadEvent& x, const PadEvent& y) { return x.frame < y.frame; });
  return o;
}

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
  std::vector<uint8_t> rgb(size_t(kWidth) * kHeight * 3);
  for (size_t i = 0; i < pixels.size(); ++i) {
    rgb[3 * i] = uint8_t(pixels[i] >> 16);
    rgb[3 * i + 1] = uint8_t(pixels[i] >> 8);
    rgb[3 * i + 2] = uint8_t(pixels[i]);
  }
  std::vector<uint8_t> png;
  if (!stbi_write_png_to_func(png_sink, &png, kWidth, kHeight, 3, rgb.data(), kWidth * 3) || png.empty()) {
    std::fprintf(stderr, "fablewick-headless: cannot encode the frame as PNG\n");
    return false;
  }
  return write_output("frame", path, png.data(), png.size());
}

// Takes what the S-DSP produced this frame out of its ring.
void drain_audio(std::vector<int16_t>* keep) {
  Dsp* dsp = g_snes && g_snes->apu ? g_snes->apu->dsp : nullptr;
  if (!dsp) return;
  const uint32_t n = dsp_ring_available(dsp);
  if (keep) {
    for (uint32_t i = 0; i < n; ++i) {
      int16_t left, right;
      dsp_ring_peek(dsp, i, &left, &right);
      keep->push_back(left);
      keep->push_back(right);
    }
  }
  dsp_ring_consume(dsp, n);
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse_options(argc, argv);

  const GameSideExports* side = game_side_exports();
  if (!recomp_install_game_side(side)) {
    std::fprintf(stderr, "fablewick-headless: the game side does not match this runtime\n");
    return 1;
  }
  GameInfo* info = side->game_info;
  recomp_install_game_info(info);

  uint64_t size = 0;
  char* rom = read_whole_file(o.rom, &size);
  if (!rom) {
    std::fprintf(stderr, "fablewick-headless: cannot read %s\n", o.rom);
    return 1;
  }
  if (size > UINT32_MAX) {
    std::free(rom);
    std::fprintf(stderr, "fablewick-headless: %s is too large for a ROM\n", o.rom);
    return 1;
  }
  const bool built = side->snes_init(reinterpret_cast<const uint8_t*>(rom), uint32_t(size));
  std::free(rom);
  if (!built) {
    std::fprintf(stderr, "fablewick-headless: unable to load rom %s\n", o.rom);
    return 1;
  }
  recomp_apu_timed_mode_on();  // as the desktop program runs it

  std::vector<uint32_t> pixels(size_t(kWidth) * kHeight, 0);
  ppu_set_output(g_ppu, pixels.data(), kWidth * 4, PPU_RENDER_LAYERED);
  std::vector<int16_t> audio;
  if (o.audio) audio.reserve(size_t(o.frames) * 540 * 2);

  size_t next_pad = 0;
  uint16_t pad1 = 0;
  const double start = host_now_seconds();
  for (uint32_t frame = 0; frame < o.frames; ++frame) {
    while (next_pad < o.pad1.size() && o.pad1[next_pad].frame <= frame) pad1 = o.pad1[next_pad++].buttons;
    recomp_run_frame(pad1);
    if (info->frame_render) info->frame_render();
    drain_audio(o.audio ? &audio : nullptr);
  }
  const double seconds = host_now_seconds() - start;
  ppu_set_output(g_ppu, nullptr, 0, 0);

  bool ok = true;
  if (o.frame_png) ok = write_png(o.frame_png, pixels) && ok;
  if (o.wram) ok = write_output("work RAM", o.wram, WRAM, WRAM_SIZE) && ok;
  if (o.audio) ok = write_output("audio", o.audio, audio.data(), audio.size() * sizeof(int16_t)) && ok;

  std::printf("frames %u seconds %.3f fps %.1f\n", o.frames, seconds, seconds > 0 ? o.frames / seconds : 0.0);
  return ok ? 0 : 1;
}
