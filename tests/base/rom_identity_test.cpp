/*
 * Tests for ROM identification, built on synthetic images from make_rom whose header and checksum
 * are valid. romid_identify_buffer and romid_identify_file run those images against a small
 * Catalog and must return the right verdict, matched row, archive kind and message text. Across
 * the cases, verdict 0 means accepted, 1 another catalog row, 2 an unknown dump, 3 an archive and
 * 4 unreadable or empty. Lower-level tests pin down row matching, header scoring and descriptions,
 * and the mirrored checksum that make_rom itself relies on.
 */
#include "base/rom_identity.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/checksums.h"
#include "tests/support/scratch_folder.h"

namespace rom_identity_test {

using TempWorkDir = ScratchFolder;

namespace {

using Bytes = std::vector<uint8_t>;

// A ROM image of `size` bytes (filled from `seed`) with a LoROM or HiROM
// header: the given title, map mode, region 1 (North America), version 2,
// reset vector $8000, and a correct checksum/complement pair.
Bytes make_rom(size_t size, uint8_t seed, size_t header = 0x7FC0, uint8_t map = 0x20, const char* title = "FABLEWICK TEST") {
  // Images smaller than header + 64 bytes come back as filler only; make_rom(4096, 8) is one,
  // since the default header place 0x7FC0 is far past 4096.
  Bytes rom(size);
  // Deterministic filler, so different seeds give images with different hashes and CRCs.
  for (size_t i = 0; i < size; ++i) rom[i] = uint8_t(seed + i * 31 + (i >> 9));
  if (header + 64 > size) return rom;
  uint8_t* h = rom.data() + header;
  // The 21-byte title field is space-padded before the title is copied over its start.
  std::memset(h, ' ', 21);
  std::memcpy(h, title, std::strlen(title));
  // Header bytes: map mode at 0x15, region at 0x19, version at 0x1B; the descriptions print this
  // version as "v1.2".
  h[0x15] = map;
  h[0x19] = 1;
  h[0x1B] = 2;
  h[0x1C] = 0xFF;  // complement $FFFF, checksum $0000 while summing: the four bytes
  h[0x1D] = 0xFF;  // add the same whatever the final pair is
  h[0x1E] = h[0x1F] = 0;
  // Reset vector, low byte first: $8000, which the scoring counts. RomHeader sets the high byte to
  // 0x7F to lose that point.
  h[0x3C] = 0x00;
  h[0x3D] = 0x80;
  // While summing, the four pair bytes hold FF FF 00 00, adding 0x1FE. Any final pair (~s, s) also
  // adds 0xFF + 0xFF = 0x1FE per low/high byte pairs, so writing it leaves the sum unchanged.
  const uint16_t sum = romid_checksum(rom.data(), size);
  // Complement first, then checksum, each stored low byte first.
  h[0x1C] = uint8_t(~sum);
  h[0x1D] = uint8_t(~sum >> 8);
  h[0x1E] = uint8_t(sum);
  h[0x1F] = uint8_t(sum >> 8);
  return rom;
}

// Lowercase hex, the form RomIdentity reports and the expected hash is given in.
std::string sha256_of(const Bytes& b) {
  uint8_t d[32];
  char hex[65];
  sha256_digest(b.data(), b.size(), d);
  hex_lower(d, 32, hex);
  return hex;
}

std::string sha1_of(const Bytes& b) {
  uint8_t d[20];
  char hex[41];
  sha1_digest(b.data(), b.size(), d);
  hex_lower(d, 20, hex);
  return hex;
}

// Uppercase eight-digit CRC-32, so the catalog's CRC rows differ in case from the lowercase SHA
// strings.
std::string crc_of(const Bytes& b) {
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08X", unsigned(crc32(b.data(), b.size())));
  return hex;
}

Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Used to show catalog hashes compare without regard to case.
std::string upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// A title's catalog: the expected dump, another release with a note, a row
// known only by its CRC-32, and an archive someone registered by CRC-32.
struct Catalog {
  // Members initialise in declaration order, so the hash strings exist before rows takes c_str()
  // pointers into them. Rows therefore point into this very object and stay valid only while it
  // lives.
  Bytes usa = make_rom(64 * 1024, 1);
  Bytes japan = make_rom(64 * 1024, 2);
  Bytes beta = make_rom(32 * 1024, 3);
  // ZIP magic plus 60 bytes. Listed by CRC, it must come back as a catalog match (verdict 1, row
  // 3) rather than an archive.
  Bytes zip_known = cat(Bytes{'P', 'K', 3, 4}, Bytes(60, 9));
  std::string expected = sha256_of(usa);
  std::string japan_sha = upper(sha256_of(japan));  // hex compares case-insensitively
  std::string beta_crc = crc_of(beta);
  std::string zip_crc = crc_of(zip_known);
  KnownDump rows[4] = {
      {"Fablewick (USA)", expected.c_str(), nullptr, nullptr, nullptr},
      {"Fablewick (Japan)", japan_sha.c_str(), "", nullptr, "The Japanese release plays differently."},
      {"", nullptr, nullptr, beta_crc.c_str(), nullptr},
      {"Fablewick (zipped)", nullptr, nullptr, zip_crc.c_str(), nullptr},
  };
};

// One fixture image with its expected verdict, row index (-1 for none), archive name, and a
// fragment each of the titled and untitled messages.
struct IdCase {
  const char* what;
  Bytes image;
  int verdict;
  int row;
  const char* archive;  // null: none
  const char* titled;   // fragment of the player's sentence
  const char* plain;    // fragment of the short sentence
};

TEST(RomIdentify, VerdictsOfFixtureImages) {
  Catalog cat_;
  // The wanted dump's name and hash, which every verdict 1 or 2 message must contain.
  const std::string want = "Fablewick (USA) (SHA-256 " + cat_.expected + ")";
  // A 512-byte copier header, which identification skips before hashing.
  const Bytes copier(512, 0xAA);
  // A HiROM header (0xFFC0, map 0x21) under another title, whose header is described in the
  // unknown-dump message.
  const Bytes unknown = make_rom(64 * 1024, 7, 0xFFC0, 0x21, "OTHER GAME");
  const IdCase cases[] = {
      {"expected dump", cat_.usa, 0, 0, nullptr, "", ""},
      {"copier header skipped", cat(copier, cat_.usa), 0, 0, nullptr, "", ""},
      {"other release", cat_.japan, 1, 1, nullptr,
       "This is Fablewick (Japan). Fablewick needs Fablewick (USA) (SHA-256 ",
       "Wrong ROM: this is Fablewick (Japan). Select Fablewick (USA) (SHA-256 "},
      {"unnamed CRC-only row", cat_.beta, 1, 2, nullptr, "This is a different ROM. Fablewick needs",
       "Wrong ROM: this is a different ROM."},
      {"headered other release", cat(copier, cat_.japan), 1, 1, nullptr, "This is Fablewick (Japan).", "Wrong ROM"},
      {"unknown, HiROM header", unknown, 2, -1, nullptr,
       "Its header reads \"OTHER GAME\" v1.2 (North America). This file does not match any known dump (its SHA-256 "
       "is ",
       "Not a known dump (header \"OTHER GAME\" v1.2, North America). Select "},
      // 511 bytes of junk is no copier header: hashed whole, so not the dump.
      {"wrong size", cat(Bytes(511, 0xAA), cat_.usa), 2, -1, nullptr, "does not match any known dump",
       "Not a known dump. Select"},
      {"truncated dump", Bytes(cat_.usa.begin(), cat_.usa.end() - 1024), 2, -1, nullptr, "a hack, a translation",
       "Not a known dump"},
      {"one byte", Bytes{0x50}, 2, -1, nullptr, "does not match", "Not a known dump. Select"},
      {"zip", cat(Bytes{'P', 'K', 3, 4}, cat_.usa), 3, -1, "ZIP",
       "This is a ZIP archive, not a ROM. Extract it first, then select the .sfc or .smc file that was inside.",
       "This is a ZIP archive: extract the ROM from it first."},
      {"empty zip", Bytes{'P', 'K', 5, 6, 0, 0}, 3, -1, "ZIP", "ZIP archive", "ZIP archive"},
      {"7-Zip", Bytes{0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C, 0}, 3, -1, "7-Zip", "7-Zip archive", "7-Zip archive"},
      {"RAR", Bytes{'R', 'a', 'r', '!', 0x1A, 0x07, 0}, 3, -1, "RAR", "RAR archive", "RAR archive"},
      {"gzip", Bytes{0x1F, 0x8B}, 3, -1, "gzip", "gzip archive", "gzip archive"},
      // Archive magic behind a copier-sized prefix is still an archive: the test looks at the file as given.
      {"headered zip", cat(Bytes{'P', 'K', 7, 8}, Bytes(1024 + 508, 0)), 3, -1, "ZIP", "ZIP", "ZIP"},
      {"zip in the catalog", cat_.zip_known, 1, 3, nullptr, "This is Fablewick (zipped).", "Wrong ROM"},
      {"bare ZIP magic", Bytes{'P', 'K', 3, 4}, 3, -1, "ZIP", "ZIP archive", "ZIP archive"},
      {"too short for ZIP", Bytes{'P', 'K', 3}, 2, -1, nullptr, "does not match", "Not a known dump"},
      {"empty", Bytes{}, 4, -1, nullptr, "This file is empty.", "Cannot read this file (it is empty)."},
  };
  for (const IdCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case runs twice: with a game title (the player's sentence plus the hint) and with a
    // null title (the short sentence).
    for (const char* title : {"Fablewick", static_cast<const char*>(nullptr)}) {
      RomIdentity id;
      char msg[1536];
      const int v = romid_identify_buffer(c.image.data(), c.image.size(), cat_.rows, 4, cat_.expected.c_str(), title,
                                          "A hint.", &id, msg, sizeof msg);
      EXPECT_EQ(v, c.verdict);
      EXPECT_EQ(id.verdict, c.verdict);
      EXPECT_EQ(id.matched_row, c.row);
      if (c.archive) {
        EXPECT_STREQ(id.archive_kind, c.archive);
      } else {
        EXPECT_EQ(id.archive_kind, nullptr);
      }
      const std::string m = msg;
      EXPECT_NE(m.find(title ? c.titled : c.plain), std::string::npos) << m;
      if (c.verdict == 0) {
        EXPECT_EQ(m, "");
      }
      // The hint follows the player's sentences (unknown and wrong dumps) only.
      const bool hinted = title && (c.verdict == 1 || c.verdict == 2);
      // The hint " A hint." must end the message exactly when a title is given and the verdict is
      // 1 or 2; the length check guards compare on short messages.
      EXPECT_EQ(m.size() > 8 && m.compare(m.size() - 8, 8, " A hint.") == 0, hinted) << m;
      if (c.verdict == 1 || c.verdict == 2) {
        EXPECT_NE(m.find(want), std::string::npos) << m;
      }
    }
  }
}

// A 1 MiB image with and without a 512-byte prefix must report the unprefixed image's three
// hashes. It also shows that null rows, message buffer and title are accepted.
TEST(RomIdentify, HashesCoverTheImageWithoutItsCopierHeader) {
  const Bytes rom = make_rom(1024 * 1024, 5);
  for (const Bytes& file : {rom, cat(Bytes(512, 0xEE), rom)}) {
    RomIdentity id;
    romid_identify_buffer(file.data(), file.size(), nullptr, 0, "", nullptr, nullptr, &id, nullptr, 0);
    EXPECT_EQ(id.sha256_hex, sha256_of(rom));
    EXPECT_EQ(id.sha1_hex, sha1_of(rom));
    EXPECT_EQ(id.crc32_hex, crc_of(rom));
  }
}

// A null RomIdentity is allowed; the note of the matched row is appended after the sentence naming
// the wanted dump.
TEST(RomIdentify, NoteAndWrongVerdictWithoutMessageBuffer) {
  Catalog c;
  char msg[1536];
  romid_identify_buffer(c.japan.data(), c.japan.size(), c.rows, 4, c.expected.c_str(), "Fablewick", "", nullptr, msg,
                        sizeof msg);
  EXPECT_EQ(std::string(msg), "This is Fablewick (Japan). Fablewick needs Fablewick (USA) (SHA-256 " + c.expected +
                                  "). The Japanese release plays differently.");
  // Without a message buffer the verdict is still returned.
  EXPECT_EQ(romid_identify_buffer(c.japan.data(), c.japan.size(), c.rows, 4, c.expected.c_str(), "Fablewick", "",
                                  nullptr, nullptr, 0),
            1);

  // A cut message buffer stays terminated.
  char small[40];
  romid_identify_buffer(c.japan.data(), c.japan.size(), c.rows, 4, c.expected.c_str(), "Fablewick", "", nullptr, small,
                        sizeof small);
  // Forty bytes are filled to 39 characters and the terminator.
  EXPECT_EQ(std::strlen(small), sizeof small - 1);
}

// With no rows the wanted dump has no name, so the message says "the original ROM" and shows the
// expected hash exactly as passed.
TEST(RomIdentify, UnlistedExpectedDumpIsCalledTheOriginalRom) {
  const Bytes other = make_rom(32 * 1024, 9);
  char msg[512];
  romid_identify_buffer(other.data(), other.size(), nullptr, 0, "ABCD", nullptr, nullptr, nullptr, msg, sizeof msg);
  EXPECT_NE(std::string(msg).find(". Select the original ROM (SHA-256 ABCD)."), std::string::npos) << msg;
}

// One row known by SHA-1 alone and the expected row both match the same
// image: the expected row wins in either order.
TEST(RomIdentify, ExpectedRowWinsOverAnotherMatch) {
  const Bytes rom = make_rom(32 * 1024, 4);
  const std::string sha = sha256_of(rom), sha1 = sha1_of(rom);
  const KnownDump by_sha1 = {"by SHA-1", nullptr, sha1.c_str(), nullptr, nullptr};
  const KnownDump expected = {"expected", sha.c_str(), nullptr, nullptr, nullptr};
  const KnownDump orders[2][2] = {{by_sha1, expected}, {expected, by_sha1}};
  for (int o = 0; o < 2; ++o) {
    RomIdentity id;
    EXPECT_EQ(romid_identify_buffer(rom.data(), rom.size(), orders[o], 2, sha.c_str(), nullptr, nullptr, &id, nullptr, 0), 0);
    // In both orders matched_row is the index of the row whose SHA-256 is the expected one, not
    // the first row that matches.
    EXPECT_EQ(id.matched_row, o == 0 ? 1 : 0);
  }
}

TEST(RomIdentify, RowMatchNeedsEveryGivenHash) {
  // Uppercase on the image side, lowercase in the rows: matching ignores case.
  const char* sha = "AB";
  struct Case {
    KnownDump row;
    bool match;
  } cases[] = {
      {{"", nullptr, nullptr, nullptr, nullptr}, false},  // gives nothing
      {{"", "", "", "", nullptr}, false},
      {{"", nullptr, nullptr, "cbf43926", nullptr}, true},  // CRC-32 alone, any case
      {{"", "ab", "11", "CBF43926", nullptr}, true},
      {{"", "ab", "12", "CBF43926", nullptr}, false},
      {{"", "ac", nullptr, nullptr, nullptr}, false},
  };
  // Arguments are row, SHA-256, SHA-1, CRC-32. A row matches only if it gives at least one
  // non-empty hash and every non-empty one agrees; empty strings count as not given, and one wrong
  // hash (SHA-1 "12") rejects the row.
  for (const auto& c : cases) EXPECT_EQ(romid_match_row(&c.row, sha, "11", "CBF43926"), c.match);
  EXPECT_FALSE(romid_match_row(nullptr, sha, "11", "CBF43926"));

  const KnownDump rows[] = {{"a", nullptr, "x", nullptr, nullptr}, {"b", "Ab", nullptr, nullptr, nullptr},
                            {"c", "ab", nullptr, nullptr, nullptr}};
  // The first row whose SHA-256 matches ignoring case: row 0 has none, row 1 "Ab" matches "aB"
  // before row 2 is reached.
  EXPECT_EQ(romid_find_by_sha256(rows, 3, "aB"), 1);
  EXPECT_EQ(romid_find_by_sha256(rows, 3, "cd"), -1);
  EXPECT_EQ(romid_find_by_sha256(rows, 3, nullptr), -1);
  EXPECT_EQ(romid_find_by_sha256(nullptr, 3, "ab"), -1);
}

// The expected scores add up as checksum pair 4, title 2, map mode 2, reset vector 1. For example
// "map without pair" is 2 + 2 + 1 = 5, and a map mode that does not fit the place (0x21 at 0x7FC0)
// or has bad top bits (0x40) loses 2.
TEST(RomHeader, ScoresOfCandidates) {
  struct Case {
    const char* what;
    size_t size, at;
    uint8_t map;
    bool break_pair, break_title, low_reset;
    int score;
  } cases[] = {
      {"full LoROM", 0x8000, 0x7FC0, 0x20, false, false, false, 9},
      {"FastROM SA-1", 0x8000, 0x7FC0, 0x33, false, false, false, 9},
      {"HiROM", 0x10000, 0xFFC0, 0x21, false, false, false, 9},
      {"ExHiROM", 0x10000, 0xFFC0, 0x25, false, false, false, 9},
      {"HiROM mode at LoROM place", 0x8000, 0x7FC0, 0x21, false, false, false, 7},
      {"bad map top bits", 0x8000, 0x7FC0, 0x40, false, false, false, 7},
      {"map without pair", 0x8000, 0x7FC0, 0x20, true, false, false, 5},
      {"pair only", 0x8000, 0x7FC0, 0x44, false, true, true, 4},
      {"title only", 0x8000, 0x7FC0, 0x44, true, false, true, 2},
      {"nothing", 0x8000, 0x7FC0, 0x44, true, true, true, 0},
  };
  for (const auto& c : cases) {
    Bytes rom = make_rom(c.size, 3, c.at, c.map);
    uint8_t* h = rom.data() + c.at;
    if (c.break_pair) h[0x1C] ^= 1;
    // Control bytes in the title spoil the title check.
    if (c.break_title) std::memset(h, 0x01, 3);
    if (c.low_reset) h[0x3D] = 0x7F;
    EXPECT_EQ(romid_score_header(rom.data(), rom.size(), c.at), c.score) << c.what;
  }
  // The 64 bytes must fit; the large ExHiROM/ExLoROM places miss a small image.
  const Bytes rom = make_rom(0x8000, 3);
  EXPECT_EQ(romid_score_header(rom.data(), rom.size(), 0x7FC0), 9);
  // A header at 0x7FC0 needs 0x8000 bytes, so one byte short scores -1.
  EXPECT_EQ(romid_score_header(rom.data(), 0x7FFF, 0x7FC0), -1);
  EXPECT_EQ(romid_score_header(rom.data(), rom.size(), 0x40FFC0), -1);
  EXPECT_EQ(romid_score_header(rom.data(), rom.size(), 0x407FC0), -1);
}

TEST(RomHeader, Descriptions) {
  // The quote and the 0x01 byte both print as spaces in the description.
  Bytes rom = make_rom(0x10000, 1, 0x7FC0, 0x20, "QUOTE\"D\x01 NAME");
  char buf[320];
  // Returns 1 when a header is described.
  ASSERT_EQ(romid_describe_header(rom.data(), rom.size(), true, buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "header \"QUOTE D  NAME\" v1.2, North America");
  romid_describe_header_sentence(rom.data(), rom.size(), buf, sizeof buf);
  EXPECT_STREQ(buf, "Its header reads \"QUOTE D  NAME\" v1.2 (North America).");

  // A patched byte breaks the sum; an unnamed region is left out.
  rom[0x100] ^= 0x40;
  rom[0x7FC0 + 0x19] = 18;
  romid_describe_header(rom.data(), rom.size(), true, buf, sizeof buf);
  EXPECT_STREQ(buf, "header \"QUOTE D  NAME\" v1.2, checksum mismatch");
  // false selects the sentence form, with a checksum-mismatch clause when the sum no longer
  // matches.
  romid_describe_header(rom.data(), rom.size(), false, buf, sizeof buf);
  EXPECT_STREQ(buf,
               "Its header reads \"QUOTE D  NAME\" v1.2, but its checksum no longer matches, so it has been patched "
               "or is a bad dump.");

  // Best below 6: no description and an empty buffer.
  Bytes weak = make_rom(0x10000, 1, 0x7FC0, 0x44);
  ASSERT_EQ(romid_score_header(weak.data(), weak.size(), 0x7FC0), 7);  // pair, title, reset: no map mode
  // A broken pair takes 7 to 3, below the 6 needed for a description.
  weak[0x7FC0 + 0x1C] ^= 1;
  EXPECT_EQ(romid_describe_header(weak.data(), weak.size(), true, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(romid_describe_header(nullptr, 0, true, buf, sizeof buf), 0);

  // A later place wins only with a strictly higher score.
  Bytes both = make_rom(0x10000, 1, 0xFFC0, 0x21, "HIROM");
  const Bytes lo = make_rom(0x10000, 1, 0x7FC0, 0x20, "LOROM");
  std::memcpy(both.data() + 0x7FC0, lo.data() + 0x7FC0, 64);
  romid_describe_header(both.data(), both.size(), true, buf, sizeof buf);
  EXPECT_EQ(std::string(buf).rfind("header \"LOROM\"", 0), 0u) << buf;
}

TEST(RomHeader, ChecksumMirrorsTheRemainder) {
  EXPECT_EQ(romid_checksum(nullptr, 0), 0);
  const uint8_t one[] = {7};
  EXPECT_EQ(romid_checksum(one, 1), 7);
  // That is 1 + 2 + 4 + 4 = 11.
  const uint8_t three[] = {1, 2, 4};  // 1 + 2, then the last byte twice
  EXPECT_EQ(romid_checksum(three, 3), 11);

  // 1.5 MiB: the last 0.5 MiB counts twice.
  Bytes rom(1536 * 1024, 0);
  rom[0] = 1;
  rom[1024 * 1024 + 5] = 3;
  // The first 1 MiB is summed once and the remaining 0.5 MiB twice: 1 + 3 + 3.
  EXPECT_EQ(romid_checksum(rom.data(), rom.size()), 1 + 3 + 3);

  Bytes wraps(0x10000, 0xFF);  // 65536 x 255 wraps modulo 65536
  EXPECT_EQ(romid_checksum(wraps.data(), wraps.size()), uint16_t(0x10000u * 0xFF));
}

// Files: an unreadable file is verdict 4 even when nothing is expected, so a
// stale path never passes as verified; with rows but no expected hash only a
// catalog match is accepted.
TEST(RomIdentifyFile, UnreadableFilesAndTheCatalogWithoutAnExpectedHash) {
  TempWorkDir dir;
  Catalog c;
  auto write = [](const char* name, const Bytes& b) {
    FILE* f = std::fopen(name, "wb");
    ASSERT_TRUE(f);
    // An empty vector's data() may be null, so nothing is written for it.
    if (!b.empty()) std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
  };
  write("beta.sfc", c.beta);
  write("unknown.sfc", make_rom(4096, 8));
  write("empty.sfc", {});
  // A folder with a ROM name, which opens as a path but cannot be read as a file.
  ASSERT_EQ(mkdir("folder.sfc", 0755), 0);

  struct Case {
    const char* path;
    bool rows;
    const char* expected;
    int verdict;
    const char* message;
  } cases[] = {
      {"missing.sfc", true, c.expected.c_str(), 4, "This file could not be read. It may have been moved or deleted."},
      {"missing.sfc", true, "", 4, "This file could not be read."},
      {"missing.sfc", false, nullptr, 4, "This file could not be read."},
      {"folder.sfc", false, nullptr, 4, "could not be read"},
      {"", false, nullptr, 4, "could not be read"},
      {"empty.sfc", false, nullptr, 4, "This file is empty."},
      {"beta.sfc", true, "", 0, ""},
      {"beta.sfc", true, c.expected.c_str(), 1, "This is a different ROM."},
      {"unknown.sfc", true, nullptr, 2, "does not match any known dump"},
      {"unknown.sfc", false, "", 0, ""},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.path) + (k.rows ? " with rows" : " without rows"));
    // Prefilled so an accepted verdict is seen to clear the buffer rather than leave old text.
    char msg[1536] = "stale";
    RomIdentity id;
    const int v = romid_identify_file(k.path, k.rows ? c.rows : nullptr, k.rows ? 4 : 0, k.expected, "Fablewick",
                                      nullptr, &id, msg, sizeof msg);
    EXPECT_EQ(v, k.verdict);
    EXPECT_EQ(id.verdict, k.verdict);
    EXPECT_NE(std::string(msg).find(k.message), std::string::npos) << msg;
    if (!*k.message) {
      EXPECT_STREQ(msg, "");
    }
  }
  char msg[64];
  // The untitled message for an unreadable file.
  EXPECT_EQ(romid_identify_file("missing.sfc", nullptr, 0, nullptr, nullptr, nullptr, nullptr, msg, sizeof msg), 4);
  EXPECT_STREQ(msg, "Cannot read this file.");
  // The mended rule also names the wanted dump without an expected hash.
  romid_identify_file("unknown.sfc", c.rows, 4, nullptr, nullptr, nullptr, nullptr, msg, sizeof msg);
  // Rows but no expected hash: an unmatched image is verdict 2, and the message still says "the
  // original ROM".
  EXPECT_STREQ(msg, "Not a known dump. Select the original ROM.");
}

}  // namespace

}  // namespace rom_identity_test
