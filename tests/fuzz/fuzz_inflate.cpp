// Fuzzes the DEFLATE decoder with zlib as the reference: the first four
// bytes give the expected size (below 1 MiB, so the streamed mode slides its
// window), the rest is the raw stream.
// Both output modes must agree, and whenever zlib decodes the stream
// completely to that size, so must this decoder, byte for byte.
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "mods/inflate.h"

namespace {
bool append(void* ctx, const uint8_t* bytes, size_t n) {
  auto* v = static_cast<std::vector<uint8_t>*>(ctx);
  v->insert(v->end(), bytes, bytes + n);
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  uint32_t expected;
  std::memcpy(&expected, data, 4);
  expected &= (1u << 20) - 1;
  data += 4;
  size -= 4;

  std::vector<uint8_t> flat, streamed;
  const bool ok = inflate_raw(data, size, expected, &flat);
  const bool ok_streamed = inflate_raw_to(data, size, expected, append, &streamed);
  if (ok != ok_streamed || (ok && flat != streamed) || (ok && flat.size() != expected)) std::abort();

  // zlib in 64 KiB pieces, compared with this decoder's output as it goes.
  z_stream s{};
  if (inflateInit2(&s, -15) != Z_OK) return 0;
  s.next_in = const_cast<Bytef*>(data);
  s.avail_in = uInt(size);
  uint8_t piece[65536];
  size_t produced = 0;
  bool same = true;
  int rc;
  do {
    s.next_out = piece;
    s.avail_out = sizeof piece;
    rc = inflate(&s, Z_NO_FLUSH);
    const size_t n = sizeof piece - s.avail_out;
    if (ok && (produced + n > flat.size() || std::memcmp(piece, flat.data() + produced, n) != 0)) same = false;
    produced += n;
  } while (rc == Z_OK && produced <= expected && (s.avail_out == 0 || s.avail_in > 0));
  inflateEnd(&s);
  if (rc == Z_STREAM_END && produced == expected && !(ok && same)) std::abort();
  return 0;
}
