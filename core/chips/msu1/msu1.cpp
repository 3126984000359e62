#include "core/chips/msu1/msu1.h"

#include <sys/types.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "base/host_log.h"
#include "base/save_stream.h"

// Track frames are read straight into Msu1Frame; offsets reach past 4 GiB.
static_assert(std::endian::native == std::endian::little, "track frames are little-endian");
static_assert(sizeof(Msu1Frame) == 4, "a track frame is 4 bytes");
static_assert(sizeof(off_t) >= 8, "track and data seeks need 64-bit file offsets");

namespace {

Msu1State g_msu1;

// Back to the first frame of the track, with nothing read ahead.
void rewind_play(Msu1State* m) {
  m->play_frame = 0;
  m->play_phase = 0;
  m->looped = 0;
  m->cache_first = 0;
  m->cache_count = 0;
}
// The mod system's folder in place of CORVELQUIN_MSU1 (see msu1_set_base_override).
bool g_override_set;
char g_override[MSU1_BASE_SIZE];

constexpr uint32_t kMaxBase = MSU1_BASE_SIZE - 1;
constexpr uint32_t kHeaderBytes = 8;  // "MSU1", u32 loop point
constexpr size_t kMaxPackNames = 16;  // distinct names a folder scan keeps
constexpr const char kIdent[] = "S-MSU1";

bool equals_ignoring_case(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
  return *a == *b;
}

// Copies a base path of at most 1,023 characters; a longer one is refused
// with a message, since a cut path could name another file.
bool set_base(const char* text, size_t length, const char* what) {
  if (length > kMaxBase) {
    host_say(stdout, "[MSU-1] %s is %zu characters long, more than %u; MSU-1 stays off\n", what, length, kMaxBase);
    return false;
  }
  std::memcpy(g_msu1.base, text, length);
  g_msu1.base[length] = '\0';
  return true;
}

void close_files(Msu1State* m) {
  if (m->track_file) std::fclose(m->track_file);
  if (m->data_file) std::fclose(m->data_file);
  m->track_file = nullptr;
  m->data_file = nullptr;
}

void open_data_file(Msu1State* m) {
  if (m->data_file_tried) return;
  m->data_file_tried = 1;
  char path[MSU1_PATH_SIZE];
  const int n = std::snprintf(path, sizeof path, "%s.msu", m->base);
  if (n > 0 && size_t(n) < sizeof path) m->data_file = std::fopen(path, "rbe");
}

// The track's file by the naming rule, then as a detected pack spells its
// files (extension case, zero-padded numbers): file systems here are
// case-sensitive, so "a-01.PCM" is not "a-1.pcm".
FILE* open_track_by_name(const Msu1State* m, uint16_t track) {
  const char* ext = m->pack_ext[0] ? m->pack_ext : ".pcm";
  char path[MSU1_PATH_SIZE];
  const auto attempt = [&path](int n) -> FILE* {
    return n > 0 && size_t(n) < sizeof path ? std::fopen(path, "rbe") : nullptr;
  };
  FILE* f = attempt(std::snprintf(path, sizeof path, "%s-%u.pcm", m->base, unsigned(track)));
  if (!f && std::strcmp(ext, ".pcm") != 0)
    f = attempt(std::snprintf(path, sizeof path, "%s-%u%s", m->base, unsigned(track), ext));
  if (!f && m->pack_digits)
    f = attempt(std::snprintf(path, sizeof path, "%s-%0*u%s", m->base, int(m->pack_digits), unsigned(track), ext));
  return f;
}

FILE* open_track_by_resolver(const Msu1State* m, uint16_t track) {
  char path[MSU1_PATH_SIZE] = {};
  if (!m->track_resolver(m->track_resolver_ctx, m->base, track, path, sizeof path)) return nullptr;
  if (!path[0] || !std::memchr(path, '\0', sizeof path)) return nullptr;
  return std::fopen(path, "rbe");
}

// $2005: the new track replaces the old one, stopped; a header gives the
// loop point, a file without one plays from byte 0 and loops to it.
void select_track(Msu1State* m) {
  if (m->track_file) std::fclose(m->track_file);
  m->track_file = nullptr;
  m->playing = 0;
  m->track_missing = 0;
  m->track_frames = 0;
  rewind_play(m);

  FILE* f = m->track_resolver ? open_track_by_resolver(m, m->track) : open_track_by_name(m, m->track);
  if (!f) {
    m->track_missing = 1;
    return;
  }
  uint8_t header[kHeaderBytes];
  if (std::fread(header, 1, sizeof header, f) == sizeof header && std::memcmp(header, "MSU1", 4) == 0) {
    m->loop_point = uint32_t(header[4] | header[5] << 8 | header[6] << 16 | uint32_t(header[7]) << 24);
    m->data_offset = kHeaderBytes;
  } else {
    m->loop_point = 0;
    m->data_offset = 0;
  }
  // Frames from the file's length; a torn last frame does not count.
  if (fseeko(f, 0, SEEK_END) == 0) {
    const off_t end = ftello(f);
    if (end > off_t(m->data_offset)) m->track_frames = uint64_t(end - off_t(m->data_offset)) / sizeof(Msu1Frame);
  }
  m->track_file = f;
}

// To track frame `frame` (64-bit: loop points reach past 4 GiB).
bool seek_track(Msu1State* m, uint64_t frame) {
  const uint64_t at = uint64_t(m->data_offset) + frame * sizeof(Msu1Frame);
  return fseeko(m->track_file, off_t(at), SEEK_SET) == 0;
}

// The read-ahead from track frame `first` (below the end) on: as many
// frames as it holds, or to the end. False on a read error.
bool fill_cache(Msu1State* m, uint64_t first) {
  m->cache_first = first;
  m->cache_count = 0;
  const uint64_t left = m->track_frames - first;
  const size_t want = left < MSU1_CACHE_FRAMES ? size_t(left) : MSU1_CACHE_FRAMES;
  if (!seek_track(m, first)) return false;
  m->cache_count = uint32_t(std::fread(m->cache, sizeof(Msu1Frame), want, m->track_file));
  return m->cache_count != 0;  // else the file shrank or cannot be read
}

// Track frame `frame`, through the read-ahead cache; silence outside the
// track (`track_frames` and above). False on a read error.
bool track_frame(Msu1State* m, uint64_t frame, Msu1Frame* out) {
  *out = Msu1Frame{0, 0};
  if (frame >= m->track_frames) return true;
  // Unsigned: a frame before the cache is a large difference too.
  if (frame - m->cache_first >= m->cache_count && !fill_cache(m, frame)) return false;
  *out = m->cache[frame - m->cache_first];
  return true;
}

// The frame after `frame` as the track plays on: the loop point after the
// last one while repeating, silence (`track_frames`) otherwise and after it.
uint64_t next_frame(const Msu1State* m, uint64_t frame) {
  if (frame + 1 < m->track_frames) return frame + 1;
  if (frame >= m->track_frames) return m->track_frames;
  return m->repeat && m->loop_point < m->track_frames ? m->loop_point : m->track_frames;
}

// The frame that played before `frame`: the track's last one before the
// loop point once it has looped, silence (`track_frames`) before the first
// frame and before silence.
uint64_t previous_frame(const Msu1State* m, uint64_t frame) {
  if (frame >= m->track_frames) return m->track_frames;
  if (m->looped && frame == m->loop_point) return m->track_frames - 1;
  return frame ? frame - 1 : m->track_frames;
}

// ---- Band-limiting (see MSU1_FILTER_TAPS) ------------------------------------

constexpr double kCutoffHz = 14800.0;
constexpr double kKaiserBeta = 5.6;
constexpr int kCoefShift = 14;  // taps in 1/16,384: each phase's taps sum to exactly 16,384
constexpr uint32_t kFilterAfter = MSU1_FILTER_TAPS - 1 - MSU1_FILTER_BEFORE;  // 32 frames after the play frame
constexpr double kHalfWidth = MSU1_FILTER_BEFORE + 1;  // the window reaches 0 32 frames either side

// Taps for every phase: row p weighs frames play_frame - 31 .. + 32 for a
// position p/534 past play_frame. The sum of a row's magnitudes stays below
// 2.2 x 16,384 (35,164 at most), so a row's 32-bit sum of products with
// 16-bit samples stays below 2^31 whatever the track holds.
int16_t g_kernel[MSU1_PHASE_ONE][MSU1_FILTER_TAPS];

// The modified Bessel function I0 by its power series (exact to the last
// bits of a double for the arguments here, below 6).
double bessel_i0(double x) {
  double sum = 1.0, term = 1.0;
  for (int k = 1; k < 64 && term > sum * 1e-17; ++k) {
    const double half = x / (2.0 * k);
    term *= half * half;
    sum += term;
  }
  return sum;
}

void build_kernel(void) {
  constexpr double kPi = 3.14159265358979323846;
  const double cutoff = kCutoffHz / MSU1_RATE_HZ;  // in cycles per track frame
  const double window_norm = bessel_i0(kKaiserBeta);
  for (uint32_t p = 0; p < MSU1_PHASE_ONE; ++p) {
    double taps[MSU1_FILTER_TAPS], sum = 0.0;
    for (uint32_t k = 0; k < MSU1_FILTER_TAPS; ++k) {
      // The tap's distance from the play position, in track frames.
      const double t = double(int(k) - int(MSU1_FILTER_BEFORE)) - double(p) / MSU1_PHASE_ONE;
      const double r = t / kHalfWidth;
      const double x = 2.0 * cutoff * t;
      const double sinc = x == 0.0 ? 1.0 : std::sin(kPi * x) / (kPi * x);
      taps[k] = r * r >= 1.0 ? 0.0 : sinc * bessel_i0(kKaiserBeta * std::sqrt(1.0 - r * r)) / window_norm;
      sum += taps[k];
    }
    // Unity gain at 0 Hz exactly: the rounding's remainder goes to the
    // largest tap, so a constant track comes out unchanged.
    int32_t total = 0;
    uint32_t largest = 0;
    for (uint32_t k = 0; k < MSU1_FILTER_TAPS; ++k) {
      g_kernel[p][k] = int16_t(std::lround(taps[k] / sum * (1 << kCoefShift)));
      total += g_kernel[p][k];
      if (g_kernel[p][k] > g_kernel[p][largest]) largest = k;
    }
    g_kernel[p][largest] = int16_t(g_kernel[p][largest] + ((1 << kCoefShift) - total));
  }
}

const int16_t* kernel_row(uint16_t phase) {
  static const bool built = (build_kernel(), true);  // once, thread-safe
  (void)built;
  return g_kernel[phase];
}

// The 64 frames under the kernel for a position in `frame`, in play order
// (frame - 31 first). Straight from the read-ahead where they lie in the
// file in order; gathered one by one into `gathered` near the first frame,
// the end and the loop point. Null on a read error.
const Msu1Frame* kernel_frames(Msu1State* m, uint64_t frame, Msu1Frame* gathered) {
  const uint64_t plain_from = MSU1_FILTER_BEFORE + (m->looped ? uint64_t(m->loop_point) : 0);
  if (frame >= plain_from && frame + kFilterAfter < m->track_frames) {
    const uint64_t first = frame - MSU1_FILTER_BEFORE;
    const bool cached = first >= m->cache_first && first + MSU1_FILTER_TAPS <= m->cache_first + m->cache_count;
    if (!cached && (!fill_cache(m, first) || m->cache_count < MSU1_FILTER_TAPS)) return nullptr;
    return &m->cache[first - m->cache_first];
  }
  uint64_t at[MSU1_FILTER_TAPS];
  at[MSU1_FILTER_BEFORE] = frame;
  for (uint32_t k = MSU1_FILTER_BEFORE; k > 0; --k) at[k - 1] = previous_frame(m, at[k]);
  for (uint32_t k = MSU1_FILTER_BEFORE + 1; k < MSU1_FILTER_TAPS; ++k) at[k] = next_frame(m, at[k - 1]);
  for (uint32_t k = 0; k < MSU1_FILTER_TAPS; ++k)
    if (!track_frame(m, at[k], &gathered[k])) return nullptr;
  return gathered;
}

int32_t clamp16(int32_t v) { return v < -32768 ? -32768 : v > 32767 ? 32767 : v; }

// A file name of a pack: "name-123.pcm" (any case). On a match, `name` is
// the part before the "-", `ext` the extension as spelled and `digits` the
// width of a zero-padded number (0 when it has no leading zero).
bool pack_entry(const std::string& file, std::string* name, std::string* ext, int* digits) {
  if (file.size() <= 6) return false;
  const size_t dot = file.size() - 4;
  if (!equals_ignoring_case(file.c_str() + dot, ".pcm")) return false;
  size_t first = dot;
  while (first > 0 && std::isdigit(static_cast<unsigned char>(file[first - 1]))) --first;
  if (first == dot || first == 0 || file[first - 1] != '-') return false;
  const size_t name_length = first - 1;
  if (name_length < 1 || name_length > kMaxBase - 1) return false;
  *name = file.substr(0, name_length);
  *ext = file.substr(dot);
  *digits = file[first] == '0' && dot - first > 1 ? int(dot - first) : 0;
  return true;
}

}  // namespace

Msu1State* msu1_state(void) { return &g_msu1; }

bool msu1_set_base_override(const char* folder) {
  if (!folder) {
    g_override_set = false;
    return true;
  }
  const size_t length = std::strlen(folder);
  if (length > kMaxBase) return false;
  std::memcpy(g_override, folder, length + 1);
  g_override_set = true;
  return true;
}

void msu1_init(void) {
  Msu1State* m = &g_msu1;
  close_files(m);
  m->msu_enabled = m->base_from_rom = m->base_known = 0;
  std::memset(m->base, 0, sizeof m->base);
  std::memset(m->pack_ext, 0, sizeof m->pack_ext);
  m->pack_digits = 0;
  m->loop_point = m->data_offset = 0;
  rewind_play(m);
  m->track_frames = 0;
  m->playing = m->repeat = m->track_missing = 0;
  m->track = 0;
  m->data_file_tried = 0;
  std::memset(m->seek, 0, sizeof m->seek);
  m->volume = 255;

  const char* value = g_override_set ? g_override : std::getenv("CORVELQUIN_MSU1");
  if (!value || !*value) return;
  // The mods' folder is always a folder; only the environment knows the keywords.
  const bool from_rom = !g_override_set && (equals_ignoring_case(value, "1") || equals_ignoring_case(value, "on") ||
                                            equals_ignoring_case(value, "auto") || equals_ignoring_case(value, "true"));
  if (from_rom) {
    m->msu_enabled = 1;
    m->base_from_rom = 1;
  } else {
    if (!set_base(value, std::strlen(value), g_override_set ? "the mods' MSU-1 folder" : "CORVELQUIN_MSU1")) return;
    m->msu_enabled = 1;
    m->base_known = 1;
    msu1_detect_pack();
  }
  host_say(stdout, "[MSU-1] enabled: base='%s'\n", m->base_known ? m->base : "(awaiting ROM path)");
}

void msu1_set_rom_path(const char* path) {
  Msu1State* m = &g_msu1;
  if (!path || !*path) return;
  const bool waiting = m->msu_enabled && m->base_from_rom && !m->base_known;
  if (m->msu_enabled && !waiting) return;
  size_t length = std::strlen(path);
  const char* dot = std::strrchr(path, '.');
  if (dot && !std::strpbrk(dot, "/\\")) length = size_t(dot - path);
  if (!waiting) {
    // Nothing set MSU-1 up: a data file beside the ROM does.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(std::string(path, length) + ".msu", ec)) return;
    if (!set_base(path, length, "the ROM path without its extension")) return;
    m->msu_enabled = m->base_from_rom = m->base_known = 1;
    host_say(stdout, "[MSU-1] enabled: base='%s' (its data file is beside the ROM)\n", m->base);
    return;
  }
  if (set_base(path, length, "the ROM path without its extension")) m->base_known = 1;
}

bool msu1_active(void) { return g_msu1.msu_enabled && g_msu1.base_known; }

void msu1_detect_pack(void) {
  Msu1State* m = &g_msu1;
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::is_directory(m->base, ec)) return;
  std::string folder = m->base;
  while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();

  // Names sorted first: the listing order of a folder is not defined, and
  // the first name found wins a tie.
  std::vector<std::string> files;
  for (fs::directory_iterator it(folder.empty() ? "/" : folder, ec), end; !ec && it != end; it.increment(ec))
    files.push_back(it->path().filename().string());
  std::sort(files.begin(), files.end());

  struct Candidate {
    std::string name, ext;
    int digits;
    int tracks;
  };
  std::vector<Candidate> candidates;
  for (const std::string& file : files) {
    std::string name, ext;
    int digits;
    if (!pack_entry(file, &name, &ext, &digits)) continue;
    auto c = std::find_if(candidates.begin(), candidates.end(), [&](const Candidate& k) { return k.name == name; });
    if (c == candidates.end()) {
      if (candidates.size() == kMaxPackNames) continue;
      candidates.push_back({name, ext, digits, 0});
      c = candidates.end() - 1;
    }
    if (!c->digits) c->digits = digits;
    ++c->tracks;
  }
  if (candidates.empty()) return;
  const Candidate* best = &candidates[0];
  for (const Candidate& c : candidates)
    if (c.tracks > best->tracks) best = &c;

  const std::string base = folder + "/" + best->name;
  if (!set_base(base.c_str(), base.size(), "the detected pack's base path")) return;  // the folder stays
  std::snprintf(m->pack_ext, sizeof m->pack_ext, "%s", best->ext.c_str());
  m->pack_digits = uint8_t(std::min(best->digits, 9));
  host_say(stdout, "[MSU-1] pack base auto-detected: %s (%d tracks)\n", m->base, best->tracks);
}

uint8_t msu1_read_register(uint16_t address) {
  if (!msu1_active()) return 0;
  Msu1State* m = &g_msu1;
  const unsigned reg = address & 7;
  switch (reg) {
    case 0:  // status: revision 1, b3 track missing, b4 playing, b5 repeat
      return uint8_t(1 | (m->track_missing ? 0x08 : 0) | (m->playing ? 0x10 : 0) | (m->repeat ? 0x20 : 0));
    case 1: {  // next data byte
      open_data_file(m);
      if (!m->data_file) return 0;
      const int c = std::fgetc(m->data_file);
      return c == EOF ? 0 : uint8_t(c);
    }
    default: return uint8_t(kIdent[reg - 2]);
  }
}

void msu1_write_register(uint16_t address, uint8_t value) {
  if (!msu1_active()) return;
  Msu1State* m = &g_msu1;
  switch (address & 7) {
    case 0:
    case 1:
    case 2: m->seek[address & 7] = value; break;
    case 3: {  // the whole unsigned 32-bit address
      m->seek[3] = value;
      open_data_file(m);
      const uint32_t at = uint32_t(m->seek[0] | m->seek[1] << 8 | m->seek[2] << 16 | uint32_t(m->seek[3]) << 24);
      if (m->data_file) fseeko(m->data_file, off_t(at), SEEK_SET);
      break;
    }
    case 4: m->track = uint16_t((m->track & 0xFF00) | value); break;
    case 5:
      m->track = uint16_t(value << 8 | (m->track & 0x00FF));
      select_track(m);
      break;
    case 6: m->volume = value; break;
    case 7:  // control: b0 play, b1 repeat
      m->repeat = (value >> 1) & 1;
      m->playing = (value & 1) && m->track_file && !m->track_missing;
      break;
  }
}

void msu1_mix_sample(int32_t* left, int32_t* right) {
  Msu1State* m = &g_msu1;
  if (!m->playing) return;
  Msu1Frame gathered[MSU1_FILTER_TAPS];
  const Msu1Frame* w = m->track_file ? kernel_frames(m, m->play_frame, gathered) : nullptr;
  if (!w) {
    m->playing = 0;  // a read error ends the track
    return;
  }
  if (m->volume) {
    const int16_t* c = kernel_row(m->play_phase);
    int32_t l = 0, r = 0;
    for (uint32_t k = 0; k < MSU1_FILTER_TAPS; ++k) {
      l += c[k] * w[k].left;
      r += c[k] * w[k].right;
    }
    constexpr int32_t kHalf = 1 << (kCoefShift - 1);
    l = clamp16((l + kHalf) >> kCoefShift);  // the kernel's ringing may pass full scale
    r = clamp16((r + kHalf) >> kCoefShift);
    *left = clamp16(*left + l * m->volume / 255);
    *right = clamp16(*right + r * m->volume / 255);
  }
  // 735 units are less than two frames: at most two frame steps.
  uint32_t phase = m->play_phase + MSU1_PHASE_STEP;
  while (phase >= MSU1_PHASE_ONE) {
    phase -= MSU1_PHASE_ONE;
    const uint64_t next = next_frame(m, m->play_frame);
    if (next <= m->play_frame) m->looped = 1;  // from the end back to the loop point
    m->play_frame = next;
    if (m->play_frame < m->track_frames) continue;
    phase = 0;  // past the end and not repeating: the track is over
    m->playing = 0;
    break;
  }
  m->play_phase = uint16_t(phase);
}

namespace {

constexpr uint8_t kStatePlaying = 0x01, kStateRepeat = 0x02, kStateMissing = 0x04, kStateOpen = 0x08,
                  kStateLooped = 0x10;
constexpr uint64_t kPlayFrameMask = (uint64_t(1) << 48) - 1;  // play position bits 0-47
constexpr int kPlayPhaseShift = 48;                            // bits 48-63

}  // namespace

void msu1_serialize(SaveStream* s) {
  if (!s) return;
  Msu1State* m = &g_msu1;
  uint64_t data_position = 0, play_position = 0;
  uint16_t track = m->track;
  uint8_t status = 0, volume = m->volume, seek[4];
  std::memcpy(seek, m->seek, sizeof seek);
  if (s->writing) {
    if (m->data_file) {
      const off_t at = ftello(m->data_file);
      data_position = at > 0 ? uint64_t(at) : 0;
    }
    if (m->track_file)
      play_position = (m->play_frame & kPlayFrameMask) | uint64_t(m->play_phase) << kPlayPhaseShift;
    status = uint8_t((m->playing ? kStatePlaying : 0) | (m->repeat ? kStateRepeat : 0) |
                     (m->track_missing ? kStateMissing : 0) | (m->track_file ? kStateOpen : 0) |
                     (m->track_file && m->looped ? kStateLooped : 0));
  }
  stream_field(s, &data_position);
  stream_field(s, &play_position);
  stream_field(s, &track);
  stream_field(s, &status);
  stream_field(s, &volume);
  stream_bytes(s, seek, sizeof seek);
  if (!save_stream_loading(s) || s->failed) return;

  if (!msu1_active()) {
    m->playing = 0;
    return;
  }
  m->volume = volume;
  std::memcpy(m->seek, seek, sizeof seek);
  if (m->data_file || data_position) {
    open_data_file(m);
    if (m->data_file) fseeko(m->data_file, off_t(data_position & 0x7FFFFFFFFFFFFFFFull), SEEK_SET);
  }
  if (status & kStateOpen) {
    if (!m->track_file || m->track != track) {
      m->track = track;
      select_track(m);
    }
    // A place past the end (the file got shorter) is the end.
    const uint64_t frame = play_position & kPlayFrameMask;
    const uint64_t phase = play_position >> kPlayPhaseShift;
    m->play_frame = frame < m->track_frames ? frame : m->track_frames;
    m->play_phase = uint16_t(phase < MSU1_PHASE_ONE && frame < m->track_frames ? phase : 0);
    m->looped = (status & kStateLooped) ? 1 : 0;
  } else {
    if (m->track_file) std::fclose(m->track_file);
    m->track_file = nullptr;
    m->track = track;
    m->track_frames = 0;
    rewind_play(m);
  }
  m->repeat = (status & kStateRepeat) ? 1 : 0;
  m->track_missing = (status & kStateMissing) || ((status & kStateOpen) && !m->track_file) ? 1 : 0;
  m->playing = (status & kStatePlaying) && m->track_file && !m->track_missing ? 1 : 0;
}

void msu1_stop(void) { g_msu1.playing = 0; }
