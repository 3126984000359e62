// ROM identification: is this file the dump the title's translated code was
// generated from? A file or buffer is hashed (after a 512-byte copier header,
// when there is one) and compared with the title's catalog of known dumps and
// its expected SHA-256; the verdict comes with a sentence for the player and
// a description of the cartridge header found.
//
// No shared state; any thread may identify.
#pragma once
#include <cstddef>
#include <cstdint>

// One row of the catalog of known dumps. A null or empty text means the row
// does not give that item. Hex digits compare ASCII case-insensitively.
struct KnownDump {
  const char* name;    // display name of the dump
  const char* sha256;  // 64 hex digits
  const char* sha1;    // 40 hex digits
  const char* crc32;   // 8 hex digits
  const char* note;    // sentence shown after a wrong-ROM verdict
};
static_assert(sizeof(KnownDump) == 40, "catalog rows are shared with the launcher and the mod system");

enum RomVerdict : int32_t {
  kRomVerified = 0,
  kRomWrongDump = 1,   // another known dump
  kRomUnknown = 2,     // not a known dump
  kRomArchive = 3,     // a ZIP, 7-Zip, RAR or gzip file
  kRomUnreadable = 4,  // unreadable or empty
};

struct RomIdentity {
  int32_t verdict;           // RomVerdict
  const char* archive_kind;  // "ZIP", "7-Zip", "RAR", "gzip", or null
  int32_t matched_row;       // catalog row that matched, -1 none
  char sha256_hex[65];       // of the image without its copier header, lower case
  char sha1_hex[41];         // lower case
  char crc32_hex[9];         // "%08X"
};

// Identifies a file read whole. A file that cannot be read (or an empty path)
// is verdict 4, whatever else is given. With no expected SHA-256 a file is
// accepted on a catalog match; only with neither an expected hash nor catalog
// rows is every readable file accepted. `title` (null or empty: none) selects
// the player's sentences over the short ones; `hint` follows them.
int romid_identify_file(const char* path, const KnownDump* rows, int count, const char* expected_sha256,
                        const char* title, const char* hint, RomIdentity* out, char* message, size_t message_size);
int romid_identify_buffer(const uint8_t* image, size_t size, const KnownDump* rows, int count,
                          const char* expected_sha256, const char* title, const char* hint, RomIdentity* out,
                          char* message, size_t message_size);

// Every hash the row gives must equal the image's; a row giving none never matches.
bool romid_match_row(const KnownDump* row, const char* sha256_hex, const char* sha1_hex, const char* crc32_hex);
// Index of the first row with this SHA-256 (rows without one are skipped); -1 when none.
int romid_find_by_sha256(const KnownDump* rows, int count, const char* sha256_hex);

// Score 0..9 of a cartridge header candidate at `offset` (0x7FC0, 0xFFC0,
// 0x40FFC0 or 0x407FC0): 4 for a checksum/complement pair, 6 with a fitting
// map mode as well (2 for the map mode alone), +2 for a printable title, bit 0
// for a reset vector in ROM. -1 when the 64-byte header does not fit.
int romid_score_header(const uint8_t* image, size_t size, size_t offset);
// Whether the map mode byte (header +$15) fits a header at `offset`: $20-$3F
// with mode 1 or 5 where the offset's low half is 0xFFC0, mode 0, 2 or 3
// where it is 0x7FC0.
bool romid_map_mode_fits(uint8_t map, size_t offset);
// Whether a header at `offset` is one a board can be read from: a checksum
// and complement summing to $FFFF, or a fitting map mode with a reset vector
// into ROM ($8000 and up). A printable title is no sign of one: any text file
// has one at $7FC0, and its bytes read as a map mode and chipset are nonsense.
bool romid_header_is_sound(const uint8_t* image, size_t size, size_t offset);
// The cartridge type byte (header +$16): bits 4-7 the coprocessor, bits 0-3
// the memories. $x0-$x2 are ROM, RAM and battery without a coprocessor; a low
// nibble of 3 and up adds one, and 2, 5, 6, 9 and $A carry a battery.
bool romid_type_has_coprocessor(uint8_t type);
bool romid_type_has_battery(uint8_t type);
// Why a header slot that names cartridge hardware is not sound: its title is
// printable, its type byte ($16) names a coprocessor or a battery or its RAM
// size byte ($18) names cartridge RAM, its fields after the title hold a byte
// no text holds, and it fails `romid_header_is_sound`. Such an image is a
// damaged or altered cartridge, not a headerless one: played as bare LoROM it
// would run without its chip or lose its saves. 1 with the sentence (which
// names the slot, the bytes and each failed test) in the buffer, else 0 with
// the buffer emptied; a null buffer only answers.
int romid_damaged_header_fault(const uint8_t* image, size_t size, size_t offset, char* buffer, size_t buffer_size);
// The best header (score 6 or more) described: short form "header \"T\" v1.N,
// Region[, checksum mismatch]" or the player's sentence. 0 (buffer emptied)
// when no candidate scores high enough.
int romid_describe_header(const uint8_t* image, size_t size, bool short_form, char* buffer, size_t buffer_size);
int romid_describe_header_sentence(const uint8_t* image, size_t size, char* buffer, size_t buffer_size);
// The best header's title (printable ASCII, trailing blanks dropped): 1, or 0
// with the buffer emptied when no candidate scores high enough.
int romid_header_title(const uint8_t* image, size_t size, char* buffer, size_t buffer_size);
// The best header's destination code ($FFD9) named ("Japan", "North
// America", "Europe", ...), or null when no candidate scores high enough or
// the code is unknown. The image is taken after any copier header.
const char* romid_header_region(const uint8_t* image, size_t size);
// The battery-backed RAM the best header declares, in bytes: the RAM size
// ($FFD8, 1 KiB << n) when the cartridge type ($FFD6) names a battery
// (low nibble 2, 5 or 6); 0 for none or when no candidate scores.
uint32_t romid_header_battery_bytes(const uint8_t* image, size_t size);

// "ZIP", "7-Zip", "RAR" or "gzip" when the bytes begin like an archive of
// that kind (a player who forgot to extract the ROM), else null.
const char* romid_archive_kind(const uint8_t* bytes, size_t size);

// Bytes of copier header in front of an image of `size` bytes: 512 when the
// size is 512 past a multiple of 1 KiB, else 0.
size_t romid_copier_header_bytes(size_t size);

// The SNES internal checksum: the largest power-of-two part summed, then the
// rest repeated up to that size again; modulo 65536.
uint16_t romid_checksum(const uint8_t* image, size_t size);
