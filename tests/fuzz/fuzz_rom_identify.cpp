// Fuzzes ROM identification over arbitrary file bytes: header scoring at
// every candidate place, both header descriptions, the SNES checksum, and the
// whole verdict with its messages against a small catalog. The first input
// byte picks the options (expected hash, catalog, title name, tiny buffers);
// the rest is the file. Inputs are short, so the file is also laid into a
// 32 or 64 KiB image with its first 64 bytes at a header place, which reaches the
// header descriptions.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/rom_identity.h"

namespace {

// All three rows name the one-byte file "\0" (by SHA-256, SHA-1 and CRC-32),
// so matches and wrong-dump verdicts are found at once.
const KnownDump kRows[] = {
    {"Dump A", "6e340b9cffb37a989ca544e6bb780a2c78901d3fb33738768511a30617afa01d", nullptr, nullptr, "A note."},
    {"Dump B", nullptr, "5ba93c9db0cff93f52b521d7420e43f6eda2784f", nullptr, nullptr},
    {"", nullptr, nullptr, "D202EF8D", nullptr},
};
const char kExpected[] = "6E340B9CFFB37A989CA544E6BB780A2C78901D3FB33738768511A30617AFA01D";

void check_terminated(const char* buf, size_t size) {
  if (std::memchr(buf, '\0', size) == nullptr) __builtin_trap();
}

void identify(const uint8_t* image, size_t size, uint8_t flags) {
  for (size_t at : {size_t(0x7FC0), size_t(0xFFC0), size_t(0x40FFC0), size_t(0x407FC0), size ? size - 1 : 0}) {
    const int s = romid_score_header(image, size, at);
    if (s < -1 || s > 9) __builtin_trap();
  }
  (void)romid_checksum(image, size);

  char header[320];
  romid_describe_header(image, size, flags & 1, header, sizeof header);
  check_terminated(header, sizeof header);
  char small[7];
  romid_describe_header_sentence(image, size, small, sizeof small);
  check_terminated(small, sizeof small);

  RomIdentity id;
  char message[1536];
  const size_t message_size = (flags & 32) ? sizeof small : sizeof message;
  const int count = (flags & 2) ? 3 : 0;
  const char* expected = (flags & 4) ? kExpected : ((flags & 8) ? "" : nullptr);
  const char* title = (flags & 16) ? "Fablewick" : nullptr;
  const int v = romid_identify_buffer(image, size, kRows, count, expected, title, "Hint.", &id, message, message_size);
  if (v != id.verdict || v < 0 || v > 4) __builtin_trap();
  if (id.matched_row < -1 || id.matched_row >= count) __builtin_trap();
  if ((v == 3) != (id.archive_kind != nullptr)) __builtin_trap();
  if (v != 4 && (std::strlen(id.sha256_hex) != 64 || std::strlen(id.sha1_hex) != 40 || std::strlen(id.crc32_hex) != 8))
    __builtin_trap();
  check_terminated(message, message_size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t flags = data[0];
  const uint8_t* file = data + 1;
  const size_t file_size = size - 1;
  identify(file, file_size, flags);

  // The same bytes as the header of a LoROM or HiROM image (flag bit 6),
  // with a 512-byte copier header in front when bit 7 is set.
  const size_t copier = (flags & 128) ? 512 : 0;
  const size_t place = (flags & 64) ? 0xFFC0 : 0x7FC0;
  std::vector<uint8_t> image(copier + place + 0x40, 0);
  const size_t at = copier + place;
  const size_t head = file_size < 64 ? file_size : 64;
  std::memcpy(image.data() + at, file, head);
  std::memcpy(image.data() + copier, file + head, file_size - head < 0x7FC0 ? file_size - head : 0x7FC0);
  identify(image.data(), image.size(), flags);
  return 0;
}
