#include "base/json_text.h"

namespace {

// Length of the UTF-8 sequence a lead byte starts (1 for ASCII and stray bytes).
size_t utf8_sequence_length(unsigned char c) {
  if (c >= 0xF0 && c <= 0xF7) return 4;
  if (c >= 0xE0) return c <= 0xEF ? 3 : 1;
  if (c >= 0xC0) return 2;
  return 1;
}

}  // namespace

size_t json_escape(char* out, size_t cap, const char* in, size_t in_max) {
  if (!cap) return 0;
  size_t o = 0;
  size_t seq_start = 0;  // where the UTF-8 sequence being copied began
  size_t seq_left = 0;   // continuation bytes it still needs
  for (size_t i = 0; in && i < in_max && in[i]; ++i) {
    if (cap - o < 7) break;
    const unsigned char c = static_cast<unsigned char>(in[i]);
    if (seq_left && (c & 0xC0) == 0x80) {
      --seq_left;
    } else {
      seq_left = 0;
      seq_start = o;
      if (c >= 0x80) seq_left = utf8_sequence_length(c) - 1;
    }
    switch (c) {
      case '"': out[o++] = '\\', out[o++] = '"'; break;
      case '\\': out[o++] = '\\', out[o++] = '\\'; break;
      case '\n': out[o++] = '\\', out[o++] = 'n'; break;
      case '\r': out[o++] = '\\', out[o++] = 'r'; break;
      case '\t': out[o++] = '\\', out[o++] = 't'; break;
      default:
        if (c < 0x20) {
          static const char hex[] = "0123456789abcdef";
          out[o++] = '\\', out[o++] = 'u', out[o++] = '0', out[o++] = '0';
          out[o++] = hex[c >> 4], out[o++] = hex[c & 15];
        } else {
          out[o++] = char(c);
        }
    }
  }
  // A text cut inside a multi-byte character (here, or earlier: a log line cut
  // at 191 bytes, a thread name cut by the kernel) would leave invalid UTF-8
  // that JSON readers reject: drop the partial character.
  if (seq_left) o = seq_start;
  out[o] = '\0';
  return o;
}
