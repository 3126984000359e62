#include "core/apu/dsp.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/save_stream.h"
#include "core/console_hooks.h"
#include "core/apu/dsp_shadow.h"
#include "core/chips/msu1/msu1.h"

// Save blocks and DspRingSnapshot are byte images of little-endian fields.
static_assert(std::endian::native == std::endian::little, "the S-DSP block is stored as native little-endian");

namespace {

constexpr uint32_t kRingMask = DSP_RING_FRAMES - 1;
static_assert((DSP_RING_FRAMES & kRingMask) == 0, "the ring is indexed by masking");

// Frames per envelope or noise step for the 5-bit rate values; 0 never steps.
constexpr uint16_t kRateTable[32] = {0,   2048, 1536, 1280, 1024, 768, 640, 512, 384, 320, 256,
                                     192, 160,  128,  96,   80,   64,  48,  40,  32,  24,  20,
                                     16,  12,   10,   8,    6,    5,   4,   3,   2,   1};

// The chip's interpolation table: 512 weights out of 2,048. For phase f the
// four samples, oldest first, weigh G[255 - f], G[511 - f], G[256 + f], G[f].
constexpr int16_t kGauss[512] = {
       0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
       1,    1,    1,    1,    1,    1,    1,    1,    1,    1,    1,    2,    2,    2,    2,    2,
       2,    2,    3,    3,    3,    3,    3,    4,    4,    4,    4,    4,    5,    5,    5,    5,
       6,    6,    6,    6,    7,    7,    7,    8,    8,    8,    9,    9,    9,   10,   10,   10,
      11,   11,   11,   12,   12,   13,   13,   14,   14,   15,   15,   15,   16,   16,   17,   17,
      18,   19,   19,   20,   20,   21,   21,   22,   23,   23,   24,   24,   25,   26,   27,   27,
      28,   29,   29,   30,   31,   32,   32,   33,   34,   35,   36,   36,   37,   38,   39,   40,
      41,   42,   43,   44,   45,   46,   47,   48,   49,   50,   51,   52,   53,   54,   55,   56,
      58,   59,   60,   61,   62,   64,   65,   66,   67,   69,   70,   71,   73,   74,   76,   77,
      78,   80,   81,   83,   84,   86,   87,   89,   90,   92,   94,   95,   97,   99,  100,  102,
     104,  106,  107,  109,  111,  113,  115,  117,  118,  120,  122,  124,  126,  128,  130,  132,
     134,  137,  139,  141,  143,  145,  147,  150,  152,  154,  156,  159,  161,  163,  166,  168,
     171,  173,  175,  178,  180,  183,  186,  188,  191,  193,  196,  199,  201,  204,  207,  210,
     212,  215,  218,  221,  224,  227,  230,  233,  236,  239,  242,  245,  248,  251,  254,  257,
     260,  263,  267,  270,  273,  276,  280,  283,  286,  290,  293,  297,  300,  304,  307,  311,
     314,  318,  321,  325,  328,  332,  336,  339,  343,  347,  351,  354,  358,  362,  366,  370,
     374,  378,  381,  385,  389,  393,  397,  401,  405,  410,  414,  418,  422,  426,  430,  434,
     439,  443,  447,  451,  456,  460,  464,  469,  473,  477,  482,  486,  491,  495,  499,  504,
     508,  513,  517,  522,  527,  531,  536,  540,  545,  550,  554,  559,  563,  568,  573,  577,
     582,  587,  592,  596,  601,  606,  611,  615,  620,  625,  630,  635,  640,  644,  649,  654,
     659,  664,  669,  674,  678,  683,  688,  693,  698,  703,  708,  713,  718,  723,  728,  732,
     737,  742,  747,  752,  757,  762,  767,  772,  777,  782,  787,  792,  797,  802,  806,  811,
     816,  821,  826,  831,  836,  841,  846,  851,  855,  860,  865,  870,  875,  880,  884,  889,
     894,  899,  904,  908,  913,  918,  923,  927,  932,  937,  941,  946,  951,  955,  960,  965,
     969,  974,  978,  983,  988,  992,  997, 1001, 1005, 1010, 1014, 1019, 1023, 1027, 1032, 1036,
    1040, 1045, 1049, 1053, 1057, 1061, 1066, 1070, 1074, 1078, 1082, 1086, 1090, 1094, 1098, 1102,
    1106, 1109, 1113, 1117, 1121, 1125, 1128, 1132, 1136, 1139, 1143, 1146, 1150, 1153, 1157, 1160,
    1164, 1167, 1170, 1174, 1177, 1180, 1183, 1186, 1190, 1193, 1196, 1199, 1202, 1205, 1207, 1210,
    1213, 1216, 1219, 1221, 1224, 1227, 1229, 1232, 1234, 1237, 1239, 1241, 1244, 1246, 1248, 1251,
    1253, 1255, 1257, 1259, 1261, 1263, 1265, 1267, 1269, 1270, 1272, 1274, 1275, 1277, 1279, 1280,
    1282, 1283, 1284, 1286, 1287, 1288, 1290, 1291, 1292, 1293, 1294, 1295, 1296, 1297, 1297, 1298,
    1299, 1300, 1300, 1301, 1302, 1302, 1303, 1303, 1303, 1304, 1304, 1304, 1304, 1304, 1305, 1305,
};

// Register numbers within a voice's 16 (low nibble) and the global ones.
enum : uint8_t {
  kVolL = 0x0, kVolR = 0x1, kPitchL = 0x2, kPitchH = 0x3, kSrcn = 0x4, kAdsr1 = 0x5, kAdsr2 = 0x6, kGain = 0x7,
  kEnvx = 0x8, kOutx = 0x9, kFir = 0xF,
  kMvolL = 0x0C, kMvolR = 0x1C, kEvolL = 0x2C, kEvolR = 0x3C, kKon = 0x4C, kKoff = 0x5C, kFlg = 0x6C, kEndx = 0x7C,
  kEfb = 0x0D, kPmon = 0x2D, kNon = 0x3D, kEon = 0x4D, kDir = 0x5D, kEsa = 0x6D, kEdl = 0x7D,
};

// --- process-wide interpolation state (emulation thread) ---
int g_interp_mode = DSP_INTERP_GAUSSIAN;
float g_sinc_table[256][8];  // [phase][tap]: weights of the samples at i - 4 .. i + 3
bool g_sinc_ready = false;
int16_t g_hq_hist[8][19];  // each voice's buf as it was before its last block decode
int32_t g_hq_out[8];       // each voice's envelope x high-quality sample this frame

inline int32_t clamp16(int32_t v) { return v < -32768 ? -32768 : v > 32767 ? 32767 : v; }
// Keeps the low 15 bits, bit 14 as the sign.
inline int32_t sign_extend15(int32_t v) { return ((v & 0x7FFF) ^ 0x4000) - 0x4000; }

// The S-DSP sees APU RAM through a 16-bit address bus: every byte address wraps.
inline uint8_t ram_byte(const uint8_t* ram, uint32_t addr) { return ram[addr & 0xFFFF]; }
inline uint16_t ram_word(const uint8_t* ram, uint32_t addr) {
  return uint16_t(ram_byte(ram, addr) | ram_byte(ram, addr + 1) << 8);
}
// Sample directory entry of a voice: start address, then loop address at +2.
inline uint32_t dir_entry(const Dsp* d, const DspVoice* v) { return d->dir_base + v->srcn * 4u; }

void build_sinc_table() {
  const float pi = 3.14159265358979323846f;
  for (int c = 0; c < 256; ++c) {
    float sum = 0.0f;
    for (int k = 0; k < 8; ++k) {
      const float x = float(k) - 3.0f - float(c) / 256.0f;
      float w = 1.0f;
      if (x != 0.0f) {
        const float px = pi * x;
        w = std::sin(px) / px * (std::sin(px / 4.0f) / (px / 4.0f));  // Lanczos window, a = 4
      }
      g_sinc_table[c][k] = w;
      sum += w;
    }
    for (int k = 0; k < 8; ++k) g_sinc_table[c][k] /= sum;  // unity gain at every phase
  }
  g_sinc_ready = true;
}

// Decodes the voice's next 9-byte BRR block into buf[3..18].
void brr_decode_block(Dsp* d, int vi) {
  DspVoice* v = &d->voices[vi];
  const uint8_t* ram = d->apu_ram;
  v->buf[0] = v->buf[16];
  v->buf[1] = v->buf[17];
  v->buf[2] = v->buf[18];
  if (v->brr_flags & 1) {  // the block just played was the last one
    v->brr_addr = ram_word(ram, dir_entry(d, v) + 2);
    d->regs[kEndx] |= uint8_t(1 << vi);
    if (!(v->brr_flags & 2)) {
      v->env_state = DSP_ENV_RELEASE;
      v->env = 0;
    }
  }
  const uint8_t header = ram_byte(ram, v->brr_addr++);
  const int range = header >> 4;
  const int filter = (header >> 2) & 3;
  v->brr_flags = header & 3;

  int32_t p1 = v->prev1, p2 = v->prev2;
  for (int k = 0; k < 16; k += 2) {
    const uint8_t byte = ram_byte(ram, v->brr_addr++);
    for (int half = 0; half < 2; ++half) {
      const int32_t n = ((half ? byte & 15 : byte >> 4) ^ 8) - 8;  // signed nibble
      // Ranges 13-15 keep only the sign: -2,048 or 0.
      int32_t s = range <= 12 ? (n * (1 << range)) >> 1 : (n < 0 ? -2048 : 0);
      switch (filter) {
        case 1: s += p1 + ((-p1) >> 4); break;
        case 2: s += 2 * p1 + ((-3 * p1) >> 5) - p2 + (p2 >> 4); break;
        case 3: s += 2 * p1 + ((-13 * p1) >> 6) - p2 + ((3 * p2) >> 4); break;
        default: break;
      }
      s = sign_extend15(clamp16(s));
      v->buf[3 + k + half] = int16_t(s);
      p2 = p1;
      p1 = s;
    }
  }
  v->prev1 = int16_t(p1);
  v->prev2 = int16_t(p2);
}

// Cubic (Catmull-Rom between buf[i + 1] and buf[i + 2]) or 8-tap windowed sinc,
// rounded half away from zero to the 15-bit sample range.
int32_t hq_sample(int vi, const DspVoice* v, int i, int f, int mode) {
  float x;
  if (mode == DSP_INTERP_CUBIC) {
    const float p0 = v->buf[i], p1 = v->buf[i + 1], p2 = v->buf[i + 2], p3 = v->buf[i + 3];
    const float t = float(f) / 256.0f;
    x = 0.5f * (2.0f * p1 + (p2 - p0) * t + (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) * t * t +
                (3.0f * (p1 - p2) + p3 - p0) * t * t * t);
  } else {
    const float* w = g_sinc_table[f];
    x = 0.0f;
    for (int k = 0; k < 8; ++k) {
      const int pos = i - 4 + k;  // before the block start the previous block's samples are read
      x += w[k] * float(pos < 0 ? g_hq_hist[vi][16 + pos] : v->buf[pos]);
    }
  }
  const long r = std::lround(x);
  return int32_t(r < -16384 ? -16384 : r > 16383 ? 16383 : r);
}

// --- envelope registers ---
// The voice fields that ADSR1, ADSR2 and GAIN set; the chip reads the bytes
// themselves, so these fields must always follow the register file.

void voice_set_adsr1(DspVoice* v, uint8_t value) {
  v->period[DSP_PERIOD_ATTACK] = kRateTable[(value & 15) * 2 + 1];
  v->period[DSP_PERIOD_DECAY] = kRateTable[((value >> 4) & 7) * 2 + 16];
  v->gain_mode = !(value & 0x80);
}

void voice_set_adsr2(DspVoice* v, uint8_t value) {
  v->period[DSP_PERIOD_SUSTAIN] = kRateTable[value & 31];
  v->sustain_level = uint16_t(((value >> 5) + 1) * 256);
}

void voice_set_gain(DspVoice* v, uint8_t value) {
  v->direct_gain = !(value & 0x80);
  if (value & 0x80) {
    v->gain_type = (value >> 5) & 3;
    v->period[DSP_PERIOD_GAIN] = kRateTable[value & 31];
  } else {
    v->direct_level = uint16_t((value & 0x7F) * 16);
  }
}

// Every voice's envelope mode and rates as writes of its ADSR1, ADSR2 and
// GAIN bytes leave them. After a reset those bytes are 0: GAIN mode with a
// direct level of 0, so a driver that writes only GAIN before key-on is heard.
void voices_envelope_from_regs(Dsp* d) {
  for (int x = 0; x < 8; ++x) {
    DspVoice* v = &d->voices[x];
    voice_set_adsr1(v, d->regs[x << 4 | kAdsr1]);
    voice_set_adsr2(v, d->regs[x << 4 | kAdsr2]);
    voice_set_gain(v, d->regs[x << 4 | kGain]);
  }
}

void envelope_step(DspVoice* v) {
  int32_t env = v->env;
  if (v->env_state == DSP_ENV_RELEASE) {
    env -= 8;
    v->env = uint16_t(env < 0 ? 0 : env);
    return;
  }
  const auto exp_down = [](int32_t e) { return e - (((e - 1) >> 8) + 1); };  // 0 stays 0
  if (!v->gain_mode) {
    if (v->env_state == DSP_ENV_ATTACK)
      env += v->period[DSP_PERIOD_ATTACK] == 1 ? 1024 : 32;
    else
      env = exp_down(env);
  } else {
    switch (v->gain_type & 3) {
      case 0: env -= 32; break;
      case 1: env = exp_down(env); break;
      case 2: env += 32; break;
      default: env += env < 0x600 ? 32 : 8; break;
    }
  }
  env = env < 0 ? 0 : env > 0x7FF ? 0x7FF : env;
  v->env = uint16_t(env);
  // One phase change per step.
  if (v->env_state == DSP_ENV_ATTACK) {
    if (env >= 0x7E0) v->env_state = DSP_ENV_DECAY;
  } else if (v->env_state == DSP_ENV_DECAY) {
    if (env < v->sustain_level) v->env_state = DSP_ENV_SUSTAIN;
  }
}

// Advances one voice by a frame. prev_out: the previous voice's out this frame.
inline void voice_step(Dsp* d, int vi, int32_t prev_out, int mode) {
  DspVoice* v = &d->voices[vi];

  uint32_t step = v->pitch;
  if (vi > 0 && v->pmon) {
    step = (v->pitch * uint32_t((prev_out >> 4) + 0x400)) >> 10;
    if (step > 0x3FFF) step = 0x3FFF;
  }
  const uint32_t counter = v->pitch_counter + step;
  if (counter > 0xFFFF) {
    if (mode == DSP_INTERP_SINC) std::memcpy(g_hq_hist[vi], v->buf, sizeof v->buf);
    brr_decode_block(d, vi);
  }
  v->pitch_counter = uint16_t(counter);

  // FLG's reset bit holds every envelope at 0 (below), and a voice at 0
  // outputs 0 whatever it interpolates: the Gaussian sum is skipped then.
  int32_t s = 0, hq = 0;
  if (v->noise_on) {
    s = hq = d->noise;
  } else if (!d->flg_reset || mode != DSP_INTERP_GAUSSIAN) {
    const int i = v->pitch_counter >> 12;
    const int f = (v->pitch_counter >> 4) & 255;
    const int16_t* b = &v->buf[i];
    s = (kGauss[255 - f] * b[0]) >> 10;
    s += (kGauss[511 - f] * b[1]) >> 10;
    s += (kGauss[256 + f] * b[2]) >> 10;
    s = int16_t(s);  // the chip wraps the first three products
    s += (kGauss[f] * b[3]) >> 10;
    s = clamp16(s) >> 1;
    if (mode != DSP_INTERP_GAUSSIAN) hq = hq_sample(vi, v, i, f, mode);
  }

  if (d->odd_sample) {
    if (v->key_off) {
      v->env_state = DSP_ENV_RELEASE;
    } else if (v->key_on) {
      // The pitch counter runs on: the first block decodes at its next wrap.
      v->key_on = 0;
      v->brr_flags = 0;
      v->brr_addr = ram_word(d->apu_ram, dir_entry(d, v));
      std::memset(v->buf, 0, sizeof v->buf);
      std::memset(g_hq_hist[vi], 0, sizeof g_hq_hist[vi]);
      v->env = 0;
      v->env_state = DSP_ENV_ATTACK;
    }
  }
  if (d->flg_reset) {
    v->env_state = DSP_ENV_RELEASE;
    v->env = 0;  // (a release step would leave it at 0)
  } else if (v->env_state == DSP_ENV_RELEASE) {
    envelope_step(v);
  } else if (v->gain_mode && v->direct_gain) {
    v->env = v->direct_level;
  } else {
    const int slot = v->gain_mode ? DSP_PERIOD_GAIN : (v->env_state < 2 ? v->env_state : 2);
    const uint16_t period = v->period[slot];
    // ">=": a rate write that lowers the period below the running count
    // takes effect at once instead of waiting for the counter to wrap.
    if (period && ++v->rate_counter >= period) {
      v->rate_counter = 0;
      envelope_step(v);
    }
  }

  const int32_t env = v->env;
  d->regs[vi << 4 | kEnvx] = uint8_t(env >> 4);
  v->out = int16_t((env * s) >> 11);
  d->regs[vi << 4 | kOutx] = uint8_t(v->out >> 7);
  g_hq_out[vi] = (env * hq) >> 11;
}

// Voices x volumes, clamped after every voice, then the main volumes.
// hq: per-voice outputs to mix instead of the voices' out, or null.
void mix_voices(const Dsp* d, const int32_t* hq, int32_t* left, int32_t* right) {
  int32_t l = 0, r = 0;
  for (int vi = 0; vi < 8; ++vi) {
    const DspVoice* v = &d->voices[vi];
    const int32_t o = hq ? hq[vi] : v->out;
    l = clamp16(l + ((v->vol_l * o) >> 6));
    r = clamp16(r + ((v->vol_r * o) >> 6));
  }
  *left = clamp16((d->main_vol_l * l) >> 7);
  *right = clamp16((d->main_vol_r * r) >> 7);
}

// FIR over the echo history: C0 on the oldest sample .. C7 on the newest.
int32_t fir_filter(const int16_t* hist, int pos, const int8_t* coef) {
  int32_t sum = 0;
  for (int k = 0; k < 7; ++k) sum += (hist[(pos + 1 + k) & 7] * coef[k]) >> 6;
  sum = int16_t(sum);  // the first seven taps wrap
  sum += (hist[pos] * coef[7]) >> 6;
  return clamp16(sum);
}

// Reads the echo frame into the FIR, adds the filtered return to the output,
// writes the voices' echo input (plus feedback) back, and advances the buffer.
void echo_run(Dsp* d, int32_t* left, int32_t* right) {
  uint8_t* ram = d->apu_ram;
  const uint32_t a = (d->echo_start + d->echo_offset * 4u) & 0xFFFF;
  const int pos = d->fir_pos;
  d->fir_hist_l[pos] = int16_t(int16_t(ram_word(ram, a)) >> 1);
  d->fir_hist_r[pos] = int16_t(int16_t(ram_word(ram, a + 2)) >> 1);

  // Muted, with echo writes off (FLG's state after a reset), the filtered
  // return is neither heard (the mute zeroes the output after this) nor
  // written back: the FIR and the echo input are left out.
  if (!d->flg_mute || d->echo_write) {
    const int32_t ret_l = fir_filter(d->fir_hist_l, pos, d->fir_coef) & ~1;
    const int32_t ret_r = fir_filter(d->fir_hist_r, pos, d->fir_coef) & ~1;

    *left = clamp16(*left + ((d->echo_vol_l * ret_l) >> 7));
    *right = clamp16(*right + ((d->echo_vol_r * ret_r) >> 7));

    int32_t in_l = 0, in_r = 0;
    for (int vi = 0; vi < 8; ++vi) {
      const DspVoice* v = &d->voices[vi];
      if (!v->echo_on) continue;
      in_l = clamp16(in_l + ((v->vol_l * v->out) >> 6));
      in_r = clamp16(in_r + ((v->vol_r * v->out) >> 6));
    }
    in_l = clamp16(in_l + ((d->echo_feedback * ret_l) >> 7)) & 0xFFFE;
    in_r = clamp16(in_r + ((d->echo_feedback * ret_r) >> 7)) & 0xFFFE;
    if (d->echo_write) {
      ram[a] = uint8_t(in_l);
      ram[(a + 1) & 0xFFFF] = uint8_t(in_l >> 8);
      ram[(a + 2) & 0xFFFF] = uint8_t(in_r);
      ram[(a + 3) & 0xFFFF] = uint8_t(in_r >> 8);
    }
  }

  d->echo_offset++;
  d->fir_pos = uint8_t((pos + 1) & 7);
  if (--d->echo_countdown == 0) {  // end of the pass: a new EDL takes effect here
    d->echo_countdown = d->echo_length;
    d->echo_offset = 0;
  }
}

void noise_step(Dsp* d) {
  if (!d->noise_period) return;
  if (++d->noise_counter < d->noise_period) return;
  d->noise_counter = 0;
  const int32_t old = d->noise;
  const int32_t fresh = (((old ^ (old >> 1)) & 1) << 14) | ((old >> 1) & 0x3FFF);  // 15-bit LFSR
  d->noise = int16_t(sign_extend15(fresh));
}

// --- voice-masked mirror ---

inline bool mirror_in_use(const Dsp* d) { return d->mirror && d->mirror->mask != 0xFF && !d->mirror->paused; }

void mirror_clear(DspMirror* m) {
  std::memset(m->ram_copy, 0, sizeof m->ram_copy);
  std::memset(&m->dsp, 0, sizeof m->dsp);
  m->ram = m->ram_copy;
  m->dsp.apu_ram = m->ram;
}

// Everything a frame reads, except the FIR history, which the copy keeps.
void mirror_copy_state(Dsp* c, const Dsp* d) {
  std::memcpy(c->regs, d->regs, sizeof c->regs);
  std::memcpy(c->voices, d->voices, sizeof c->voices);
  c->dir_base = d->dir_base;
  c->odd_sample = d->odd_sample;
  c->flg_mute = d->flg_mute;
  c->flg_reset = d->flg_reset;
  c->main_vol_l = d->main_vol_l;
  c->main_vol_r = d->main_vol_r;
  c->noise = d->noise;
  c->noise_period = d->noise_period;
  c->noise_counter = d->noise_counter;
  c->echo_write = d->echo_write;
  c->echo_vol_l = d->echo_vol_l;
  c->echo_vol_r = d->echo_vol_r;
  c->echo_feedback = d->echo_feedback;
  c->echo_start = d->echo_start;
  c->echo_length = d->echo_length;
  c->echo_countdown = d->echo_countdown;
  c->echo_offset = d->echo_offset;
  c->fir_pos = d->fir_pos;
  std::memcpy(c->fir_coef, d->fir_coef, sizeof c->fir_coef);
}

void mirror_frame(Dsp* d, int32_t* left, int32_t* right) {
  DspMirror* m = d->mirror;
  Dsp* c = &m->dsp;
  mirror_copy_state(c, d);
  c->apu_ram = m->ram;
  for (int vi = 0; vi < 8; ++vi)
    if (!(m->mask & (1 << vi))) c->voices[vi].out = 0;
  mix_voices(c, nullptr, left, right);
  echo_run(c, left, right);
}

// CORVELQUIN_DSP_VOICE_MASK, read once: -1 when unset or unusable.
int voice_mask_switch() {
  static int cached = -2;
  if (cached != -2) return cached;
  cached = -1;
  const char* text = std::getenv("CORVELQUIN_DSP_VOICE_MASK");
  if (!text || !*text) return cached;
  char* end = nullptr;
  const unsigned long mask = std::strtoul(text, &end, 0);
  if (*end || mask > 0xFF) {
    std::fprintf(stderr, "[audio] CORVELQUIN_DSP_VOICE_MASK=%s is not a voice mask of 0-255; ignored\n", text);
  } else {
    cached = int(mask);
    std::fprintf(stderr, "[audio] S-DSP voice mask $%02X (CORVELQUIN_DSP_VOICE_MASK)\n", unsigned(mask));
  }
  return cached;
}

// CORVELQUIN_DSP_SHADOW, read once: "1" attaches the float shadow.
bool shadow_switch() {
  static int cached = -1;
  if (cached >= 0) return cached != 0;
  const char* text = std::getenv("CORVELQUIN_DSP_SHADOW");
  cached = text && std::strcmp(text, "1") == 0;
  if (cached) std::fputs("[audio] S-DSP float shadow attached (CORVELQUIN_DSP_SHADOW)\n", stderr);
  return cached != 0;
}

// Keeps a write counter within [read, read + DSP_RING_FRAMES].
uint32_t ring_clamp_write(const Dsp* d, uint32_t pos) {
  const uint32_t ahead = pos - d->ring_read;
  if (int32_t(ahead) < 0) return d->ring_read;
  if (ahead > DSP_RING_FRAMES) return d->ring_read + DSP_RING_FRAMES;
  return pos;
}

// --- save block ---

// Bytes of no meaning: zeros on save, skipped on load.
void stream_pad(SaveStream* s, uint64_t n) {
  uint8_t scratch[4] = {};
  stream_bytes(s, scratch, n);
}

void voice_serialize(DspVoice* v, SaveStream* s) {
  stream_field(s, &v->pitch);
  stream_field(s, &v->pitch_counter);
  stream_field(s, &v->pmon);
  stream_pad(s, 1);
  stream_bytes(s, v->buf, sizeof v->buf);
  stream_field(s, &v->srcn);
  stream_pad(s, 1);
  stream_field(s, &v->brr_addr);
  stream_field(s, &v->brr_flags);
  stream_pad(s, 1);
  stream_field(s, &v->prev1);
  stream_field(s, &v->prev2);
  stream_field(s, &v->noise_on);
  stream_pad(s, 1);
  stream_bytes(s, v->period, sizeof v->period);
  stream_field(s, &v->rate_counter);
  stream_field(s, &v->env_state);
  stream_pad(s, 1);
  stream_field(s, &v->sustain_level);
  stream_field(s, &v->gain_mode);
  stream_field(s, &v->gain_type);
  stream_field(s, &v->direct_gain);
  stream_pad(s, 1);
  stream_field(s, &v->direct_level);
  stream_field(s, &v->env);
  stream_field(s, &v->key_on);
  stream_field(s, &v->key_off);
  stream_field(s, &v->out);
  stream_field(s, &v->vol_l);
  stream_field(s, &v->vol_r);
  stream_field(s, &v->echo_on);
  stream_pad(s, 1);
}

// Loaded values that index memory or select code paths are brought back into
// range here, once, before the next frame uses them; the envelope fields are
// derived again from the register bytes they cache.
void sanitize_loaded(Dsp* d) {
  d->fir_pos &= 7;
  for (DspVoice& v : d->voices) {
    if (v.env_state != DSP_ENV_ATTACK && v.env_state != DSP_ENV_DECAY && v.env_state != DSP_ENV_SUSTAIN)
      v.env_state = DSP_ENV_RELEASE;
  }
  if (d->echo_length == 0) d->echo_length = 1;
  d->ring_write = ring_clamp_write(d, d->ring_write);
  voices_envelope_from_regs(d);
}

}  // namespace

void dsp_reset(Dsp* d) {
  uint8_t* const ram = d->apu_ram;
  DspShadow* const shadow = d->shadow;
  DspMirror* const mirror = d->mirror;
  std::memset(d, 0, sizeof *d);  // muted, registers, voices, FIR, ring and counters
  d->apu_ram = ram;
  d->shadow = shadow;
  d->mirror = mirror;

  if (!d->mirror && voice_mask_switch() >= 0) dsp_set_voice_mask(d, uint8_t(voice_mask_switch()));
  if (d->mirror) mirror_clear(d->mirror);  // its mask stays
  if (!d->shadow && shadow_switch()) d->shadow = dsp_shadow_create();

  d->regs[kEndx] = 0xFF;
  // FLG reads 0, but the chip starts muted, held in reset, echo writes off.
  d->flg_mute = 1;
  d->flg_reset = 1;
  d->echo_write = 0;
  d->noise = -0x4000;  // the 15-bit value $4000
  d->echo_length = 1;
  d->echo_countdown = 1;
  voices_envelope_from_regs(d);
}

void dsp_produce_sample(Dsp* d) {
  const int mode = g_interp_mode;
  int32_t prev_out = 0;
  for (int vi = 0; vi < 8; ++vi) {
    voice_step(d, vi, prev_out, mode);
    prev_out = d->voices[vi].out;
  }
  // Under FLG's reset bit every voice's output is 0, and so is their mix.
  int32_t left = 0, right = 0;
  if (!d->flg_reset) mix_voices(d, mode == DSP_INTERP_GAUSSIAN ? nullptr : g_hq_out, &left, &right);

  // The float shadow judges and may replace the dry mix. Muted frames never
  // reach the ring, so they stay out of its windows: replayed run-ahead
  // frames would count twice.
  if (d->shadow && !d->muted) dsp_shadow_mix(d->shadow, d, left, right, &left, &right);

  const bool mirrored = mirror_in_use(d);
  int32_t mirror_l = 0, mirror_r = 0;
  if (mirrored) mirror_frame(d, &mirror_l, &mirror_r);

  echo_run(d, &left, &right);
  if (mirrored) {
    left = mirror_l;
    right = mirror_r;
  }
  if (d->flg_mute) left = right = 0;
  // The cartridge's MSU-1 track joins the S-DSP's output after the S-DSP's
  // own mute, once per frame, so it runs on the console's clock (muted
  // run-ahead frames move it on too; their states put it back).
  msu1_mix_sample(&left, &right);

  noise_step(d);

  if (!d->muted) {
    uint32_t fill = d->ring_write - d->ring_read;
    const bool dropped = fill >= DSP_RING_FRAMES;
    if (!dropped) {
      d->ring[d->ring_write & kRingMask] = DspFrame{int16_t(left), int16_t(right)};
      d->ring_write++;
      fill++;
    }
    if (g_console_hooks.dsp_block) g_console_hooks.dsp_block(int16_t(left), int16_t(right), dropped, fill);
  }
  d->odd_sample = d->odd_sample ? 0 : 1;
}

uint8_t dsp_read_register(const Dsp* d, uint8_t reg) { return d->regs[reg & 0x7F]; }

void dsp_write_register(Dsp* d, uint8_t reg, uint8_t value) {
  if (reg >= 0x80) return;
  if (g_console_hooks.dsp_register) g_console_hooks.dsp_register(reg, value);
  d->regs[reg] = reg == kEndx ? 0 : value;

  const int x = reg >> 4;
  DspVoice* v = &d->voices[x];
  switch (reg & 0x0F) {
    case kVolL: v->vol_l = int8_t(value); return;
    case kVolR: v->vol_r = int8_t(value); return;
    case kPitchL: v->pitch = uint16_t((v->pitch & 0x3F00) | value); return;
    case kPitchH: v->pitch = uint16_t((v->pitch & 0x00FF) | (value & 0x3F) << 8); return;
    case kSrcn: v->srcn = value; return;
    case kAdsr1: voice_set_adsr1(v, value); return;
    case kAdsr2: voice_set_adsr2(v, value); return;
    case kGain: voice_set_gain(v, value); return;
    case kFir: d->fir_coef[x] = int8_t(value); return;
    default: break;
  }

  switch (reg) {
    case kMvolL: d->main_vol_l = int8_t(value); break;
    case kMvolR: d->main_vol_r = int8_t(value); break;
    case kEvolL: d->echo_vol_l = int8_t(value); break;
    case kEvolR: d->echo_vol_r = int8_t(value); break;
    case kEfb: d->echo_feedback = int8_t(value); break;
    case kPmon:
      for (int i = 0; i < 8; ++i) d->voices[i].pmon = (value >> i) & 1;
      break;
    case kNon:
      for (int i = 0; i < 8; ++i) d->voices[i].noise_on = (value >> i) & 1;
      break;
    case kKon:  // a 0 bit withdraws a key-on not yet acted on
      for (int i = 0; i < 8; ++i) d->voices[i].key_on = (value >> i) & 1;
      break;
    case kEon:
      for (int i = 0; i < 8; ++i) d->voices[i].echo_on = (value >> i) & 1;
      break;
    case kKoff:
      for (int i = 0; i < 8; ++i) d->voices[i].key_off = (value >> i) & 1;
      break;
    case kDir: d->dir_base = uint16_t(value << 8); break;
    case kFlg:
      d->flg_reset = value >> 7;
      d->flg_mute = (value >> 6) & 1;
      d->echo_write = !(value & 0x20);
      d->noise_period = kRateTable[value & 31];
      break;
    case kEsa: d->echo_start = uint16_t(value << 8); break;
    case kEdl: d->echo_length = (value & 15) ? uint16_t((value & 15) * 512) : 1; break;
    default: break;  // ENDX and the unused registers keep only their byte
  }
}

void dsp_serialize(Dsp* d, SaveStream* s) {
  stream_bytes(s, d->regs, sizeof d->regs);
  for (DspVoice& v : d->voices) voice_serialize(&v, s);
  stream_field(s, &d->dir_base);
  stream_field(s, &d->odd_sample);
  stream_field(s, &d->flg_mute);
  stream_field(s, &d->flg_reset);
  stream_field(s, &d->main_vol_l);
  stream_field(s, &d->main_vol_r);
  stream_pad(s, 1);
  stream_field(s, &d->noise);
  stream_field(s, &d->noise_period);
  stream_field(s, &d->noise_counter);
  stream_field(s, &d->echo_write);
  stream_field(s, &d->echo_vol_l);
  stream_field(s, &d->echo_vol_r);
  stream_field(s, &d->echo_feedback);
  stream_field(s, &d->echo_start);
  stream_field(s, &d->echo_length);
  stream_field(s, &d->echo_countdown);
  stream_field(s, &d->echo_offset);
  stream_field(s, &d->fir_pos);
  stream_bytes(s, d->fir_coef, sizeof d->fir_coef);
  stream_pad(s, 1);
  stream_bytes(s, d->fir_hist_l, sizeof d->fir_hist_l);
  stream_bytes(s, d->fir_hist_r, sizeof d->fir_hist_r);
  stream_bytes(s, d->ring, sizeof d->ring);
  stream_field(s, &d->ring_write);
  stream_field(s, &d->ring_read);
  stream_pad(s, 4);
  if (save_stream_loading(s)) sanitize_loaded(d);
}

void dsp_set_muted(Dsp* d, uint8_t muted) {
  if (d) d->muted = muted;
}

uint32_t dsp_ring_available(const Dsp* d) { return d->ring_write - d->ring_read; }

void dsp_ring_peek(const Dsp* d, uint32_t offset, int16_t* left, int16_t* right) {
  const DspFrame& f = d->ring[(d->ring_read + offset) & kRingMask];
  *left = f.left;
  *right = f.right;
}

void dsp_ring_consume(Dsp* d, uint32_t n) {
  const uint32_t fill = d->ring_write - d->ring_read;
  const uint32_t take = n < fill ? n : fill;
  if (!take) return;
  const uint32_t before = d->ring_read;
  d->ring_read += take;
  if (g_console_hooks.dsp_consume) g_console_hooks.dsp_consume(before, take, fill - take);
}

void dsp_ring_drop_unplayed(Dsp* d) {
  if (d) d->ring_read = d->ring_write;
}

uint32_t dsp_ring_write_pos(const Dsp* d) { return d ? d->ring_write : 0; }

void dsp_ring_set_write_pos(Dsp* d, uint32_t pos) {
  if (d) d->ring_write = ring_clamp_write(d, pos);
}

void dsp_ring_capture(const Dsp* d, DspRingSnapshot* out) {
  if (!d || !out) return;
  std::memcpy(out->ring, d->ring, sizeof out->ring);
  out->ring_write = d->ring_write;
  out->ring_read = d->ring_read;
}

void dsp_ring_restore(Dsp* d, const DspRingSnapshot* in) {
  if (!d || !in) return;
  std::memcpy(d->ring, in->ring, sizeof d->ring);
  d->ring_write = in->ring_write;
  d->ring_read = in->ring_read;
}

void dsp_set_interpolation_mode(int mode) {
  if (mode < DSP_INTERP_GAUSSIAN || mode > DSP_INTERP_SINC) mode = DSP_INTERP_GAUSSIAN;
  if (mode == DSP_INTERP_SINC && !g_sinc_ready) build_sinc_table();
  if (mode != g_interp_mode) std::memset(g_hq_hist, 0, sizeof g_hq_hist);
  g_interp_mode = mode;
}

int dsp_interpolation_mode(void) { return g_interp_mode; }

const char* dsp_interpolation_mode_name(int mode) {
  switch (mode) {
    case DSP_INTERP_GAUSSIAN: return "Gaussian (hardware)";
    case DSP_INTERP_CUBIC: return "Cubic";
    case DSP_INTERP_SINC: return "Sinc (Lanczos)";
    default: return "?";
  }
}

void dsp_set_voice_mask(Dsp* d, uint8_t mask) {
  if (!d->mirror) {
    if (mask == 0xFF) return;
    d->mirror = new DspMirror();
    d->mirror->mask = 0xFF;
    mirror_clear(d->mirror);
  }
  if (mask != d->mirror->mask) {
    mirror_clear(d->mirror);
    d->mirror->mask = mask;
  }
}

void dsp_free_attachments(Dsp* d) {
  delete d->mirror;
  d->mirror = nullptr;
  dsp_shadow_destroy(d->shadow);
  d->shadow = nullptr;
}
