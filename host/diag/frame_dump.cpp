/*
 * Writes screenshots and per-frame dumps, all driven by environment switches. The FRAME_BMP path
 * runs from frame_bmp_dump on every present: it reads its switches on the first call, uses the
 * frame count the main loop publishes, and writes a single screenshot, the next due picture of a
 * numbered series, or both. The framedump path is armed by framedump_setup, which stores its
 * folder and switches in g_fd and registers framedump_wram as the runtime's frame observer;
 * presents then add pictures and video memory through framedump_presented. frame_dump_reset clears
 * both states and removes the observer.
 */
#include "host/diag/frame_dump.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/checksums.h"
#include "base/host_services.h"
#include "core/ppu/ppu.h"
#include "host/diag/dump_files.h"
#include "runtime/frame_driver.h"
#include "runtime/game_side.h"

namespace {

constexpr int kMaxBmpSide = 16384;            // framedump pictures: pixels per side at most
constexpr int kRewriteEvery = 60;             // FRAME_BMP without a frame: presents between rewrites
constexpr int64_t kDefaultStep = 60;
constexpr int64_t kDefaultSeriesEnd = 2147483647;
// Setup refuses folder names of this length or more, so the copy into Framedump::folder is never
// cut.
constexpr size_t kFramedumpFolderMax = 512;  // characters of the folder name, the terminator included

// FRAME_BMP switches and the series' progress.
struct FrameBmp {
  bool read;
  const char* path;  // single screenshot; null: off
  int64_t frame;     // below 0: every kRewriteEvery presents
  bool done;
  // Presents seen by frame_bmp_dump so far.
  uint64_t calls;
  const char* dir;  // series folder; null: off
  // next is the first series frame still due, end the last frame that may get a file, step the gap
  // between files.
  int64_t next, end, step;
  // Frames run so far; 0 before the first publish, which frame_bmp_dump treats as frame 0.
  uint32_t frames_run;  // published by the main loop
};

struct Framedump {
  bool active;
  char folder[kFramedumpFolderMax];
  bool pixels, video;
  uint32_t start, end;
};

FrameBmp g_bmp;
Framedump g_fd;

const char* env(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? v : nullptr;
}

// A whole decimal number; `fallback` for anything else.
int64_t env_signed(const char* name, int64_t fallback) {
  const char* v = env(name);
  if (!v) return fallback;
  errno = 0;
  char* end = nullptr;
  const long long n = std::strtoll(v, &end, 10);
  // Trailing text, an empty parse or an out-of-range value all fall back, so "60x" or "1e3" gives
  // the default.
  return errno || end == v || *end ? fallback : int64_t(n);
}

// A whole unsigned number (decimal, 0x hex or leading-0 octal); `fallback` for
// anything else.
uint32_t env_unsigned(const char* name, uint32_t fallback) {
  const char* v = env(name);
  // strtoull accepts a leading minus and negates the value, so "-1" would become a huge number;
  // any "-" is refused first.
  if (!v || std::strchr(v, '-')) return fallback;
  errno = 0;
  char* end = nullptr;
  const unsigned long long n = std::strtoull(v, &end, 0);
  return errno || end == v || *end || n > UINT32_MAX ? fallback : uint32_t(n);
}

bool env_exactly_one(const char* name) {
  const char* v = env(name);
  return v && std::strcmp(v, "1") == 0;
}

void read_bmp_switches(void) {
  FrameBmp& b = g_bmp;
  if (b.read) return;
  b.read = true;
  b.path = env("CORVELQUIN_FRAME_BMP");
  b.frame = env_signed("CORVELQUIN_FRAME_BMP_FRAME", -1);
  b.dir = env("CORVELQUIN_FRAME_BMP_DIR");
  if (!b.dir) return;
  b.next = env_signed("CORVELQUIN_FRAME_BMP_START", 0);
  b.end = env_signed("CORVELQUIN_FRAME_BMP_END", kDefaultSeriesEnd);
  b.step = env_signed("CORVELQUIN_FRAME_BMP_STEP", kDefaultStep);
  // A step of 0 or below would never move the series forward, so it falls back to 60.
  if (b.step < 1) b.step = kDefaultStep;
}

// A 32-bit BMP of a picture whose rows lie `pitch` bytes apart.
bool write_bmp32(const char* tag, const char* path, const uint32_t* pixels, int pitch, int w, int h) {
  FILE* f = dump_open_reported(tag, path, "wbe");
  if (!f) return false;
  uint8_t header[BMP_HEADER_BYTES];
  // The height is passed negative so the BMP stores rows top first, the order in which they are
  // read from memory.
  bmp_header(header, w, -h, 32);
  bool ok = dump_write(f, header, sizeof header);
  uint8_t* row = static_cast<uint8_t*>(std::malloc(size_t(w) * 4));
  ok = ok && row;
  for (int y = 0; ok && y < h; ++y) {
    const auto* src = reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(pixels) + int64_t(y) * pitch);
    for (int x = 0; x < w; ++x) put_le32(row + 4 * x, src[x]);
    ok = dump_write(f, row, size_t(w) * 4);
  }
  std::free(row);
  return dump_close_reported(tag, path, f, ok);
}

void write_numbered_bmp(const char* folder, int64_t frame, const uint32_t* src, int pitch, int w, int h) {
  char name[32], path[DUMP_PATH_MAX];
  std::snprintf(name, sizeof name, "frame_%06lld", static_cast<long long>(frame));
  if (!dump_join_path(path, sizeof path, folder, name, ".bmp")) {
    std::fprintf(stderr, "frame_bmp: the folder name is too long: %s\n", folder);
    return;
  }
  write_bmp32("frame_bmp", path, src, pitch, w, h);
}

void write_series(int64_t shown, const uint32_t* src, int pitch, int w, int h) {
  FrameBmp& b = g_bmp;
  if (b.next < 0 || b.next > shown || b.next > b.end) return;
  // The scheduled frames up to the one shown; only the one shown has a picture.
  const int64_t last = b.next + (shown - b.next) / b.step * b.step;
  // When shown is itself scheduled it gets its file, so only the frames before it count as missed:
  // next 0, step 60, shown 120 gives missed_to 60.
  const int64_t missed_to = last == shown ? last - b.step : last;
  if (missed_to >= b.next) {
    if (missed_to == b.next)
      std::fprintf(stderr, "frame_bmp: frame %lld was never presented; writing frame %lld\n",
                   static_cast<long long>(b.next), static_cast<long long>(shown));
    else
      std::fprintf(stderr, "frame_bmp: frames %lld..%lld (every %lld) were never presented; writing frame %lld\n",
                   static_cast<long long>(b.next), static_cast<long long>(missed_to), static_cast<long long>(b.step),
                   static_cast<long long>(shown));
  }
  // Since last + step always passes shown, a picture past end leaves next past end as well, and
  // later calls return at once.
  if (shown <= b.end) write_numbered_bmp(b.dir, shown, src, pitch, w, h);
  b.next = last + b.step;
}

bool framedump_in_range(uint32_t frame) { return g_fd.active && frame >= g_fd.start && frame <= g_fd.end; }

bool framedump_path(char* out, uint32_t frame, const char* suffix) {
  char name[32];
  std::snprintf(name, sizeof name, "frame_%06u", frame);
  return dump_join_path(out, DUMP_PATH_MAX, g_fd.folder, name, suffix);
}

void write_framedump_file(const char* path, const void* bytes, size_t size) {
  FILE* f = dump_open_reported("framedump", path, "wbe");
  if (f) dump_close_reported("framedump", path, f, dump_write(f, bytes, size));
}

}  // namespace

void bmp_write_32(const char* path, const uint32_t* pixels, int width, int height) {
  if (!path || !pixels || width < 1 || height < 1) return;
  write_bmp32("bmp", path, pixels, width * 4, width, height);
}

void frame_dump_publish_frame(uint32_t frames_run) { g_bmp.frames_run = frames_run; }

void frame_bmp_dump(uint32_t* dst, int dst_pitch, const uint32_t* src, int src_pitch, int w, int h) {
  // The copy runs first and regardless of any switch, so the presented output never depends on the
  // dumps.
  for (int y = 0; y < h; y++)
    std::memcpy(reinterpret_cast<uint8_t*>(dst) + int64_t(y) * dst_pitch,
                reinterpret_cast<const uint8_t*>(src) + int64_t(y) * src_pitch, size_t(w) * 4);
  read_bmp_switches();
  FrameBmp& b = g_bmp;
  // The picture presented now belongs to the frame before the count: frames_run 1 is frame 0, and
  // an unpublished count of 0 also maps to frame 0.
  const int64_t shown = b.frames_run ? int64_t(b.frames_run) - 1 : 0;
  if (b.path) {
    if (b.frame < 0) {
      // calls is tested before it is incremented below, so the 1st, 61st, 121st present and so on
      // rewrite the file.
      if (b.calls % kRewriteEvery == 0) write_bmp32("frame_bmp", b.path, src, src_pitch, w, h);
    } else if (!b.done && shown >= b.frame) {
      b.done = true;
      write_bmp32("frame_bmp", b.path, src, src_pitch, w, h);
    }
  }
  b.calls++;
  if (b.dir) write_series(shown, src, src_pitch, w, h);
}

bool framedump_setup(const char* folder) {
  if (!folder || !*folder) return false;
  if (std::strlen(folder) >= kFramedumpFolderMax) {
    std::fprintf(stderr, "framedump: the folder name is too long (at most %zu characters): %s\n",
                 kFramedumpFolderMax - 1, folder);
    return false;
  }
  Framedump& d = g_fd;
  std::snprintf(d.folder, sizeof d.folder, "%s", folder);
  d.pixels = env_exactly_one("CORVELQUIN_FRAMEDUMP_PIXELS");
  d.video = env_exactly_one("CORVELQUIN_FRAMEDUMP_VIDEO");
  d.start = env_unsigned("CORVELQUIN_FRAMEDUMP_START", 0);
  d.end = env_unsigned("CORVELQUIN_FRAMEDUMP_END", UINT32_MAX);
  host_mkdir(d.folder);  // an existing folder is fine; a missing one shows at the first file
  d.active = true;
  // From here the runtime calls framedump_wram for each guest frame until frame_dump_reset removes
  // it.
  recomp_set_frame_observer(framedump_wram);
  std::fprintf(stderr, "framedump: writing to '%s' frames %u..%u\n", d.folder, d.start, d.end);
  return true;
}

bool framedump_active(void) { return g_fd.active; }

void framedump_wram(uint32_t frame, uint8_t* wram) {
  if (!framedump_in_range(frame) || !wram) return;
  char path[DUMP_PATH_MAX];
  // The two files are tried independently, so a failed JSON file does not stop the work RAM file.
  if (framedump_path(path, frame, ".json")) framedump_write_json(path, frame, wram);
  if (framedump_path(path, frame, "_wram.bin")) write_framedump_file(path, wram, WRAM_SIZE);
}

bool framedump_write_json(const char* path, uint32_t frame, const uint8_t* wram) {
  FILE* f = dump_open_reported("framedump", path, "we");
  if (!f) return false;
  const bool ok = std::fprintf(f, "{\n  \"frame\": %u,\n  \"wram_size\": %u,\n  \"crc32_wram\": \"0x%08X\"\n}\n", frame,
                               WRAM_SIZE, crc32(wram, WRAM_SIZE)) > 0;
  return dump_close_reported("framedump", path, f, ok);
}

void framedump_frame_bmp(uint32_t frame, const uint32_t* pixels, int pitch, int width, int height) {
  if (!g_fd.pixels || !framedump_in_range(frame)) return;
  // 16,384 x 16,384 x 4 is 1,073,741,824 bytes, within the header's 32-bit sizes; a pitch of at
  // least 4 x width keeps rows from overlapping.
  if (!pixels || width < 1 || height < 1 || width > kMaxBmpSide || height > kMaxBmpSide || pitch < 4 * width) return;
  char path[DUMP_PATH_MAX];
  if (framedump_path(path, frame, ".bmp")) write_bmp32("framedump", path, pixels, pitch, width, height);
}

void framedump_video_memory(uint32_t frame, const Ppu* ppu) {
  if (!g_fd.pixels || !g_fd.video || !ppu || !framedump_in_range(frame)) return;
  char path[DUMP_PATH_MAX];
  // Static rather than on the stack, since the packed VRAM is 65,536 bytes; calls come from the
  // main thread only.
  static uint8_t vram[PPU_VRAM_WORDS * 2];
  for (uint32_t i = 0; i < PPU_VRAM_WORDS; ++i) put_le16(vram + 2 * i, ppu->vram[i]);
  if (framedump_path(path, frame, "_vram.bin")) write_framedump_file(path, vram, sizeof vram);
  uint8_t cgram[512];
  for (int i = 0; i < 256; ++i) put_le16(cgram + 2 * i, ppu->cgram[i]);
  if (framedump_path(path, frame, "_cgram.bin")) write_framedump_file(path, cgram, sizeof cgram);

  // Without a path only the register file is skipped; the VRAM and CGRAM files above are already
  // written.
  if (!framedump_path(path, frame, "_ppu.json")) return;
  FILE* f = dump_open_reported("framedump", path, "we");
  if (!f) return;
  const PpuRegisters& r = ppu->regs;
  const bool ok =
      std::fprintf(f,
                   "{\"frame\":%u,\"bgmode\":%u,\"bg_tile_address\":%u,\"bg_maps\":[%u,%u,%u,%u],"
                   "\"hscroll\":[%u,%u,%u,%u],\"vscroll\":[%u,%u,%u,%u],\"screen_enabled\":[%u,%u],"
                   "\"screen_windowed\":[%u,%u],\"cgadsub\":%u,\"cgwsel\":%u,\"fixed_color\":%u,\"windowsel\":%u,"
                   "\"window_positions\":[%u,%u,%u,%u]}\n",
                   frame, r.bgmode, r.bg_nba, r.bgsc[0], r.bgsc[1], r.bgsc[2], r.bgsc[3], r.bg_hofs[0], r.bg_hofs[1],
                   r.bg_hofs[2], r.bg_hofs[3], r.bg_vofs[0], r.bg_vofs[1], r.bg_vofs[2], r.bg_vofs[3], r.tm, r.ts,
                   r.tmw, r.tsw, r.cgadsub, r.cgwsel, r.fixed_color, r.window_sel, r.wh[0], r.wh[1], r.wh[2],
                   r.wh[3]) > 0;
  dump_close_reported("framedump", path, f, ok);
}

void framedump_presented(uint32_t frame, const uint32_t* pixels, int pitch, int width, int height) {
  framedump_frame_bmp(frame, pixels, pitch, width, height);
  framedump_video_memory(frame, g_ppu);
}

void frame_dump_reset(void) {
  if (g_fd.active) recomp_set_frame_observer(nullptr);
  // Value-initialising both structs sets read back to false, so the switches are read again at the
  // next present.
  g_bmp = FrameBmp{};
  g_fd = Framedump{};
}
