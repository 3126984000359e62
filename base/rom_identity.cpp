#include "base/rom_identity.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/checksums.h"
#include "base/text_util.h"

namespace {

constexpr size_t kCopierHeaderSize = 512;

// Header candidates in the order they are tried: LoROM, HiROM, ExHiROM, ExLoROM.
constexpr size_t kHeaderOffsets[4] = {0x7FC0, 0xFFC0, 0x40FFC0, 0x407FC0};
constexpr int kHeaderMinScore = 6;
constexpr uint8_t kMaxRamSizeCode = 8;  // 1 KiB << 8 = 256 KiB, the largest cartridge RAM

const char* const kRegionNames[] = {
    "Japan", "North America", "Europe",    "Sweden",      "Finland",       "Denmark", "France", "Netherlands", "Spain",
    "Germany", "Italy",       "China",     "Indonesia",   "South Korea",   "International", "Canada", "Brazil", "Australia",
};
constexpr unsigned kRegionCount = sizeof kRegionNames / sizeof kRegionNames[0];

bool has_text(const char* s) { return s && *s; }

// A catalog item equals the image's hex text; an absent item is no evidence either way.
bool hex_equal(const char* a, const char* b) { return a && b && str_ieq(a, b); }

uint16_t load_le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// At least 19 of the 21 title bytes are ASCII or half-width kana.
bool title_printable(const uint8_t* h) {
  int printable = 0;
  for (int i = 0; i < 21; ++i)
    if ((h[i] >= 0x20 && h[i] <= 0x7E) || (h[i] >= 0xA0 && h[i] <= 0xDF)) ++printable;
  return printable >= 19;
}

// The header fields after the title ($15 map mode to $1F checksum) hold a
// byte no text holds: a control code other than tab, line feed and carriage
// return. A real header always has one (its RAM size, region or ROM size
// code); a text file's slot never does, whatever its letters read as.
bool fields_binary(const uint8_t* h) {
  for (int i = 0x15; i < 0x20; ++i)
    if (h[i] < 0x20 && h[i] != '\t' && h[i] != '\n' && h[i] != '\r') return true;
  return false;
}

void clear_identity(RomIdentity* id) {
  std::memset(id, 0, sizeof *id);
  id->matched_row = -1;
}

// Offset of the best-scoring header candidate, or -1 when none reaches the minimum.
long best_header(const uint8_t* image, size_t size) {
  long best = -1;
  int best_score = -1;
  for (size_t off : kHeaderOffsets) {
    const int s = romid_score_header(image, size, off);
    if (s > best_score) {
      best_score = s;
      best = long(off);
    }
  }
  return best_score >= kHeaderMinScore ? best : -1;
}

// The internal title at a header: printable ASCII only, double quotes blanked
// so the quoted form stays well-formed, trailing blanks dropped.
void header_title(const uint8_t* h, char out[22]) {
  for (int i = 0; i < 21; ++i) out[i] = (h[i] >= 0x20 && h[i] <= 0x7E && h[i] != '"') ? char(h[i]) : ' ';
  int len = 21;
  while (len > 0 && out[len - 1] == ' ') --len;
  out[len] = '\0';
}

int describe(const uint8_t* image, size_t size, bool short_form, char* buffer, size_t buffer_size) {
  if (!buffer || !buffer_size) return 0;
  buffer[0] = '\0';
  if (!image) return 0;
  const long at = best_header(image, size);
  if (at < 0) return 0;
  const uint8_t* h = image + at;
  char title[22];
  header_title(h, title);

  const unsigned version = h[0x1B];
  const unsigned region = h[0x19];
  const char* region_name = region < kRegionCount ? kRegionNames[region] : nullptr;
  const uint16_t complement = load_le16(h + 0x1C), checksum = load_le16(h + 0x1E);
  const bool checksum_good = (complement ^ checksum) == 0xFFFF && checksum == romid_checksum(image, size);

  if (short_form) {
    str_appendf(buffer, buffer_size, "header \"%s\" v1.%u", title, version);
    if (region_name) str_appendf(buffer, buffer_size, ", %s", region_name);
    if (!checksum_good) str_appendf(buffer, buffer_size, ", checksum mismatch");
  } else {
    str_appendf(buffer, buffer_size, "Its header reads \"%s\" v1.%u", title, version);
    if (region_name) str_appendf(buffer, buffer_size, " (%s)", region_name);
    str_appendf(buffer, buffer_size, "%s",
                checksum_good ? "." : ", but its checksum no longer matches, so it has been patched or is a bad dump.");
  }
  return 1;
}

}  // namespace

const char* romid_archive_kind(const uint8_t* p, size_t size) {
  if (!p) return nullptr;
  if (size > 3 && p[0] == 'P' && p[1] == 'K' &&
      ((p[2] == 3 && p[3] == 4) || (p[2] == 5 && p[3] == 6) || (p[2] == 7 && p[3] == 8)))
    return "ZIP";
  if (size > 5 && std::memcmp(p, "\x37\x7A\xBC\xAF\x27\x1C", 6) == 0) return "7-Zip";
  if (size > 5 && std::memcmp(p, "Rar!\x1A\x07", 6) == 0) return "RAR";
  if (size >= 2 && p[0] == 0x1F && p[1] == 0x8B) return "gzip";
  return nullptr;
}

bool romid_match_row(const KnownDump* row, const char* sha256_hex, const char* sha1_hex, const char* crc32_hex) {
  if (!row) return false;
  bool gave_any = false;
  const char* given[3] = {row->sha256, row->sha1, row->crc32};
  const char* image[3] = {sha256_hex, sha1_hex, crc32_hex};
  for (int i = 0; i < 3; ++i) {
    if (!has_text(given[i])) continue;
    gave_any = true;
    if (!hex_equal(given[i], image[i])) return false;
  }
  return gave_any;
}

int romid_find_by_sha256(const KnownDump* rows, int count, const char* sha256_hex) {
  if (!rows || !sha256_hex) return -1;
  for (int i = 0; i < count; ++i)
    if (has_text(rows[i].sha256) && str_ieq(rows[i].sha256, sha256_hex)) return i;
  return -1;
}

bool romid_map_mode_fits(uint8_t map, size_t offset) {
  // Map mode $xx15: 001x_mmmm. HiROM-style offsets (low half 0xFFC0) take modes
  // 1 (HiROM) and 5 (ExHiROM); the LoROM-style ones 0 (LoROM), 2 (S-DD1/LoROM)
  // and 3 (SA-1).
  const unsigned mode = map & 0x0F;
  const bool hirom_slot = (offset & 0xFFFF) == 0xFFC0;
  return (map & 0xE0) == 0x20 && (hirom_slot ? (mode == 1 || mode == 5) : (mode == 0 || mode == 2 || mode == 3));
}

bool romid_header_is_sound(const uint8_t* image, size_t size, size_t offset) {
  if (!image || offset > size || size - offset < 64) return false;
  const uint8_t* h = image + offset;
  if ((load_le16(h + 0x1C) ^ load_le16(h + 0x1E)) == 0xFFFF) return true;
  return romid_map_mode_fits(h[0x15], offset) && load_le16(h + 0x3C) >= 0x8000;
}

bool romid_type_has_coprocessor(uint8_t type) { return (type & 0x0F) >= 3; }

bool romid_type_has_battery(uint8_t type) {
  const uint8_t memories = type & 0x0F;
  return memories == 0x2 || memories == 0x5 || memories == 0x6 || memories == 0x9 || memories == 0xA;
}

int romid_damaged_header_fault(const uint8_t* image, size_t size, size_t offset, char* buffer, size_t buffer_size) {
  if (buffer && buffer_size) buffer[0] = '\0';
  if (!image || offset > size || size - offset < 64 || romid_header_is_sound(image, size, offset)) return 0;
  const uint8_t* h = image + offset;
  const uint8_t type = h[0x16], ram = h[0x18];
  // RAM size byte $18: 1 KiB << n of cartridge RAM, which a board without a
  // coprocessor keeps on a battery.
  const bool coprocessor = romid_type_has_coprocessor(type);
  const bool battery = romid_type_has_battery(type) || (ram >= 1 && ram <= kMaxRamSizeCode);
  if (!title_printable(h) || !(coprocessor || battery) || !fields_binary(h)) return 0;
  if (!buffer || !buffer_size) return 1;
  const uint16_t complement = load_le16(h + 0x1C), checksum = load_le16(h + 0x1E), reset = load_le16(h + 0x3C);
  str_appendf(buffer, buffer_size, "the cartridge header at $%04zX names %s (type $%02X, RAM size $%02X) but is damaged: ",
              offset, coprocessor && battery ? "a coprocessor and battery RAM" : coprocessor ? "a coprocessor" : "battery RAM",
              unsigned(type), unsigned(ram));
  if (!romid_map_mode_fits(h[0x15], offset))
    str_appendf(buffer, buffer_size, "map mode $%02X does not fit there, ", unsigned(h[0x15]));
  if (reset < 0x8000) str_appendf(buffer, buffer_size, "reset vector $%04X is not in ROM, ", unsigned(reset));
  str_appendf(buffer, buffer_size, "checksum $%04X and complement $%04X do not pair", unsigned(checksum),
              unsigned(complement));
  return 1;
}

int romid_score_header(const uint8_t* image, size_t size, size_t offset) {
  if (!image || offset > size || size - offset < 64) return -1;
  const uint8_t* h = image + offset;
  const bool complement_ok = (load_le16(h + 0x1C) ^ load_le16(h + 0x1E)) == 0xFFFF;
  int score = complement_ok ? 4 : 0;

  if (romid_map_mode_fits(h[0x15], offset)) score = complement_ok ? 6 : 2;
  if (title_printable(h)) score += 2;

  if (load_le16(h + 0x3C) >= 0x8000) score |= 1;  // reset vector points into ROM
  return score;
}

int romid_describe_header(const uint8_t* image, size_t size, bool short_form, char* buffer, size_t buffer_size) {
  return describe(image, size, short_form, buffer, buffer_size);
}

int romid_describe_header_sentence(const uint8_t* image, size_t size, char* buffer, size_t buffer_size) {
  return describe(image, size, false, buffer, buffer_size);
}

int romid_header_title(const uint8_t* image, size_t size, char* buffer, size_t buffer_size) {
  if (!buffer || !buffer_size) return 0;
  buffer[0] = '\0';
  const long at = image ? best_header(image, size) : -1;
  if (at < 0) return 0;
  char title[22];
  header_title(image + at, title);
  std::snprintf(buffer, buffer_size, "%s", title);
  return 1;
}

const char* romid_header_region(const uint8_t* image, size_t size) {
  const long at = image ? best_header(image, size) : -1;
  if (at < 0) return nullptr;
  const unsigned region = image[at + 0x19];
  return region < kRegionCount ? kRegionNames[region] : nullptr;
}

uint32_t romid_header_battery_bytes(const uint8_t* image, size_t size) {
  const long at = image ? best_header(image, size) : -1;
  if (at < 0) return 0;
  const uint8_t type = image[at + 0x16], ram = image[at + 0x18];
  const uint8_t kind = type & 0x0F;  // 2 ROM+RAM+battery, 5/6 with a coprocessor
  if ((kind != 2 && kind != 5 && kind != 6) || ram == 0 || ram > 10) return 0;
  return 1024u << ram;
}

// Copier dumps carry a 512-byte header in front of the image: the size is
// then 512 past a multiple of 1 KiB.
size_t romid_copier_header_bytes(size_t size) { return size % 1024 == kCopierHeaderSize ? kCopierHeaderSize : 0; }

uint16_t romid_checksum(const uint8_t* image, size_t size) {
  if (!image || !size) return 0;
  size_t p = 1;
  while (p <= size / 2) p <<= 1;
  uint32_t sum = 0;
  for (size_t i = 0; i < p; ++i) sum += image[i];
  // A size between powers of two: the remainder is mirrored up to p again,
  // as the cartridge's address decoding repeats it.
  if (size > p) {
    const size_t rest = size - p;
    for (size_t i = 0; i < p; ++i) sum += image[p + i % rest];
  }
  return uint16_t(sum);
}

int romid_identify_buffer(const uint8_t* image, size_t size, const KnownDump* rows, int count,
                          const char* expected_sha256, const char* title, const char* hint, RomIdentity* out,
                          char* message, size_t message_size) {
  RomIdentity local;
  RomIdentity* id = out ? out : &local;
  clear_identity(id);
  const bool has_message = message && message_size;
  if (has_message) message[0] = '\0';
  const bool titled = has_text(title);
  if (!rows) count = 0;

  if (!image || !size) {
    id->verdict = kRomUnreadable;
    if (has_message)
      str_appendf(message, message_size, "%s", titled ? "This file is empty." : "Cannot read this file (it is empty).");
    return id->verdict;
  }

  const size_t copier = romid_copier_header_bytes(size);
  const uint8_t* rom = image + copier;
  const size_t rom_size = size - copier;

  uint8_t digest[32];
  sha256_digest(rom, rom_size, digest);
  hex_lower(digest, 32, id->sha256_hex);
  sha1_digest(rom, rom_size, digest);
  hex_lower(digest, 20, id->sha1_hex);
  std::snprintf(id->crc32_hex, sizeof id->crc32_hex, "%08X", unsigned(crc32(rom, rom_size)));

  const bool has_expected = has_text(expected_sha256);
  for (int i = 0; i < count; ++i) {
    if (!romid_match_row(&rows[i], id->sha256_hex, id->sha1_hex, id->crc32_hex)) continue;
    // The expected dump's own row wins over any other row that also matches.
    if (id->matched_row < 0 || (has_expected && hex_equal(rows[i].sha256, expected_sha256))) id->matched_row = i;
  }

  // Without an expected hash the catalog decides; with neither, any readable
  // image is taken.
  if (!has_expected && (count == 0 || id->matched_row >= 0)) return id->verdict = kRomVerified;
  if (has_expected && str_ieq(id->sha256_hex, expected_sha256)) return id->verdict = kRomVerified;

  if (id->matched_row < 0) {
    // Archives are recognised on the file as given, copier header and all.
    if (const char* kind = romid_archive_kind(image, size)) {
      id->archive_kind = kind;
      id->verdict = kRomArchive;
      if (has_message) {
        if (titled)
          str_appendf(message, message_size,
                      "This is a %s archive, not a ROM. Extract it first, then select the .sfc or .smc file that "
                      "was inside.",
                      kind);
        else
          str_appendf(message, message_size, "This is a %s archive: extract the ROM from it first.", kind);
      }
      return id->verdict;
    }
  }
  id->verdict = id->matched_row >= 0 ? kRomWrongDump : kRomUnknown;
  if (!has_message) return id->verdict;

  // What the player should select instead.
  char wanted[256];
  const int wanted_row = romid_find_by_sha256(rows, count, expected_sha256);
  const char* wanted_name = wanted_row >= 0 && has_text(rows[wanted_row].name) ? rows[wanted_row].name : "the original ROM";
  if (has_expected) std::snprintf(wanted, sizeof wanted, "%s (SHA-256 %s)", wanted_name, expected_sha256);
  else std::snprintf(wanted, sizeof wanted, "%s", wanted_name);

  if (id->verdict == kRomUnknown) {
    char header[320];
    const bool described = romid_describe_header(rom, rom_size, !titled, header, sizeof header);
    if (!titled) {
      str_appendf(message, message_size, "Not a known dump");
      if (described) str_appendf(message, message_size, " (%s)", header);
      str_appendf(message, message_size, ". Select %s.", wanted);
      return id->verdict;
    }
    if (described) str_appendf(message, message_size, "%s ", header);
    str_appendf(message, message_size,
                "This file does not match any known dump (its SHA-256 is %s). It may be another revision or region, "
                "a hack, a translation or a bad dump. %s needs %s.",
                id->sha256_hex, title, wanted);
  } else {
    const KnownDump& row = rows[id->matched_row];
    const char* name = has_text(row.name) ? row.name : "a different ROM";
    if (!titled) {
      str_appendf(message, message_size, "Wrong ROM: this is %s. Select %s.", name, wanted);
      return id->verdict;
    }
    str_appendf(message, message_size, "This is %s. %s needs %s.", name, title, wanted);
    if (has_text(row.note)) str_appendf(message, message_size, " %s", row.note);
  }
  if (has_text(hint)) str_appendf(message, message_size, " %s", hint);
  return id->verdict;
}

int romid_identify_file(const char* path, const KnownDump* rows, int count, const char* expected_sha256,
                        const char* title, const char* hint, RomIdentity* out, char* message, size_t message_size) {
  // Read before anything else: even when every readable file would do, a file
  // that is gone (a stale rom.cfg) must not pass as verified.
  uint64_t size = 0;
  FileReadStatus status = kFileReadFailed;
  char* data = has_text(path) ? read_text_file(path, &size, &status) : nullptr;
  if (!data) {
    RomIdentity local;
    RomIdentity* id = out ? out : &local;
    clear_identity(id);
    id->verdict = kRomUnreadable;
    if (message && message_size) {
      message[0] = '\0';
      str_appendf(message, message_size, "%s",
                  has_text(title) ? "This file could not be read. It may have been moved or deleted."
                                  : "Cannot read this file.");
    }
    return id->verdict;
  }
  const int verdict = romid_identify_buffer(reinterpret_cast<const uint8_t*>(data), size_t(size), rows, count,
                                            expected_sha256, title, hint, out, message, message_size);
  std::free(data);
  return verdict;
}
