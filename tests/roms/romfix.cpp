// Host tool: turns the linker's raw image into a ROM whose internal header
// carries the size code and checksum that a header scorer expects. The image
// is padded with zeros to a power of two so the checksum covers it exactly.
// --none pads only: the image of a program that carries no header.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

static int write_rom(const char* path, const std::vector<uint8_t>& rom) {
  FILE* out = std::fopen(path, "wb");
  if (!out) {
    std::perror(path);
    return 1;
  }
  const bool ok = std::fwrite(rom.data(), 1, rom.size(), out) == rom.size();
  if (std::fclose(out) != 0 || !ok) {
    std::fprintf(stderr, "fw_romfix: cannot write %s\n", path);
    return 1;
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc != 4 || (std::strcmp(argv[1], "--lorom") && std::strcmp(argv[1], "--hirom") && std::strcmp(argv[1], "--none"))) {
    std::fprintf(stderr, "usage: fw_romfix --lorom|--hirom|--none IN OUT\n");
    return 2;
  }
  const bool hirom = std::strcmp(argv[1], "--hirom") == 0;
  const bool headerless = std::strcmp(argv[1], "--none") == 0;
  FILE* in = std::fopen(argv[2], "rb");
  if (!in) {
    std::perror(argv[2]);
    return 1;
  }
  std::vector<uint8_t> rom;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) rom.insert(rom.end(), buf, buf + n);
  std::fclose(in);

  const size_t header = hirom ? 0xFFC0 : 0x7FC0;
  if (rom.size() < header + 0x40) {
    std::fprintf(stderr, "fw_romfix: %s is too small for a %s header\n", argv[2], argv[1] + 2);
    return 1;
  }
  size_t size = 1;
  while (size < rom.size()) size <<= 1;
  rom.resize(size, 0);

  if (headerless) return write_rom(argv[3], rom);

  int code = 0;
  while ((size_t(1024) << code) < size) ++code;
  rom[header + 0x17] = uint8_t(code);

  // Checksum and complement always sum to $1FE, so seed them before summing.
  rom[header + 0x1C] = 0xFF;
  rom[header + 0x1D] = 0xFF;
  rom[header + 0x1E] = 0x00;
  rom[header + 0x1F] = 0x00;
  uint32_t sum = 0;
  for (uint8_t b : rom) sum += b;
  const uint16_t checksum = uint16_t(sum);
  const uint16_t complement = uint16_t(~checksum);
  rom[header + 0x1C] = uint8_t(complement);
  rom[header + 0x1D] = uint8_t(complement >> 8);
  rom[header + 0x1E] = uint8_t(checksum);
  rom[header + 0x1F] = uint8_t(checksum >> 8);

  return write_rom(argv[3], rom);
}
