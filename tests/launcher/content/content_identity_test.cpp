// Content identification: which bytes are hashed, how the host's
// expectations and catalog rows decide the verdict, and the sentences the
// player reads; plus the path helpers the disc and selection code use.
#include "launcher/content/content_identity.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/checksums.h"
#include "host/app/working_folder.h"

namespace content_identity_test {

namespace {

// Builds deterministic pseudo-random bytes from a fixed recurrence, so each seed always gives the
// same contents and different seeds give different hashes; VerdictTable relies on seeds 2 and 3
// differing.
std::vector<uint8_t> rom_bytes(size_t size, uint8_t seed) {
  std::vector<uint8_t> v(size);
  uint32_t x = 0x12345678u + seed;
  for (auto& b : v) {
    // Unsigned arithmetic wraps modulo 2^32, so the state never overflows; each output byte is the
    // top byte of the new state.
    x = x * 1664525u + 1013904223u;
    b = uint8_t(x >> 24);
  }
  return v;
}

// The digest buffer is sized for the largest digest (SHA-256, 32 bytes) and the hex buffer for 64
// characters plus the terminator; only digest_size bytes are turned into text.
std::string digest_hex(void (*digest)(const void*, size_t, uint8_t*), size_t digest_size, const uint8_t* p, size_t n) {
  uint8_t d[32];
  digest(p, n, d);
  char hex[65];
  hex_lower(d, digest_size, hex);
  return hex;
}
// SHA-1 fills only the first 20 of the 32 bytes, and only those 20 are printed.
std::string sha256_hex(const uint8_t* p, size_t n) { return digest_hex(sha256_digest, 32, p, n); }
std::string sha1_hex(const uint8_t* p, size_t n) { return digest_hex(sha1_digest, 20, p, n); }
std::string crc_hex(const uint8_t* p, size_t n) {
  char hex[9];
  // Eight upper-case hex digits with leading zeros, e.g. 0xCBF43926 becomes "CBF43926"; the
  // model's content_crc32_hex is compared against this, so it must use the same form.
  std::snprintf(hex, sizeof hex, "%08X", unsigned(crc32(p, n)));
  return hex;
}
// Used to hand the model an expected SHA-1 in upper case and show that the comparison ignores
// case.
std::string upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Zeroes the whole LauncherModel byte by byte, so every pointer starts null, every count zero and
// every flag off. Only the title and media noun are then set, because both appear in the sentences
// under test ("Fablewick needs the ROM ...").
struct Model {
  std::unique_ptr<LauncherModel> m = std::make_unique<LauncherModel>();
  Model() {
    std::memset(static_cast<void*>(m.get()), 0, sizeof *m);
    m->title = "Fablewick";
    m->media_noun = "ROM";
  }
  // Lets tests write m->field; the C functions get the raw pointer through m.m.get().
  LauncherModel* operator->() { return m.get(); }
};

// Checks the checksum primitives against the well-known digests of "abc" and the CRC-32 of
// "123456789"; a null pointer with length 0 must give CRC 0.
TEST(LauncherChecksums, PublishedVectors) {
  const char* abc = "abc";
  uint8_t d1[20], d256[32];
  char h1[41], h256[65];
  hux_sha1(abc, 3, d1);
  hux_sha1_hex(d1, h1);
  hux_sha256(abc, 3, d256);
  hex_lower(d256, 32, h256);
  EXPECT_STREQ(h1, "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_STREQ(h256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(hux_crc32("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(hux_crc32(nullptr, 0), 0u);
}

// Which part of a file is hashed.
TEST(IdentifyContent, HashesTheRomWithoutItsHeader) {
  // Three files share one 1 MiB body: the body alone, the body behind a 512-byte filler (1,049,088
  // bytes, which the identifier treats as a copier header), and an iNES image whose 16-byte header
  // starts "NES" 0x1A followed by the first 1024 body bytes.
  const std::vector<uint8_t> mib = rom_bytes(1 << 20, 1);
  std::vector<uint8_t> headered(512, 0xAA);
  headered.insert(headered.end(), mib.begin(), mib.end());
  std::vector<uint8_t> nes = {'N', 'E', 'S', 0x1A, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  nes.insert(nes.end(), mib.begin(), mib.begin() + 1024);
  struct Case {
    const char* what;
    const std::vector<uint8_t>* file;
    const uint8_t* region;
    size_t region_size;
  } cases[] = {
      {"exactly 1 MiB is hashed whole", &mib, mib.data(), mib.size()},
      {"1 MiB + 512 loses its copier header", &headered, mib.data(), mib.size()},
      {"an iNES image loses its 16-byte header", &nes, mib.data(), 1024},
  };
  // All three digests must cover the same region, so none of them may include a header that the
  // others skip.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Model m;
    hux_model_identify_content(m.m.get(), c.file->data(), c.file->size());
    EXPECT_EQ(m->content_sha256_hex, sha256_hex(c.region, c.region_size));
    EXPECT_EQ(m->content_sha1_hex, sha1_hex(c.region, c.region_size));
    EXPECT_EQ(m->content_crc32_hex, crc_hex(c.region, c.region_size));
  }
}

// Drives the verdict logic through each source of truth in turn: host expectations (SHA-256,
// SHA-1, CRC) and catalog rows. Rows list name, SHA-256, SHA-1, CRC, whether the row is one of the
// title's own dumps, and a note appended to wrong-dump messages.
TEST(IdentifyContent, VerdictTable) {
  const std::vector<uint8_t> rom = rom_bytes(4096, 2);
  const std::vector<uint8_t> other = rom_bytes(4096, 3);
  // The first four bytes are the ZIP local-header signature, so this file is recognized as an
  // archive unless a row matches its exact bytes.
  const std::vector<uint8_t> zip = {'P', 'K', 3, 4, 20, 0, 0, 0, 8, 0};
  uint8_t digest[32];
  // The raw 32-byte digest becomes expected_sha256; the hex strings below are used for catalog
  // rows and for the expected messages.
  sha256_digest(rom.data(), rom.size(), digest);
  const std::string sha = sha256_hex(rom.data(), rom.size()), sha1 = sha1_hex(rom.data(), rom.size());
  const std::string crc = crc_hex(rom.data(), rom.size()), other_crc = crc_hex(other.data(), other.size());
  const std::string other_sha = sha256_hex(other.data(), other.size());
  const std::string zip_sha = sha256_hex(zip.data(), zip.size());
  const std::string sha1_upper = upper(sha1);
  const char* sha1_list[] = {sha1_upper.c_str()};

  const LauncherCatalogRow title_row = {"Fablewick (USA)", sha.c_str(), nullptr, nullptr, 1, nullptr};
  const LauncherCatalogRow title_crc_only = {"Fablewick (USA)", nullptr, nullptr, crc.c_str(), 1, nullptr};
  const LauncherCatalogRow other_row = {"Fablewick (Europe)", other_sha.c_str(), nullptr, nullptr, 0,
                                        "It runs at 50 Hz."};
  const LauncherCatalogRow other_crc_only = {"Fablewick (Beta)", nullptr, nullptr, other_crc.c_str(), 0, nullptr};
  // The CRC matches rom, but the SHA-256 is other's, so the row must not match: a disagreeing
  // SHA-256 overrides an agreeing CRC.
  const LauncherCatalogRow crc_agrees_sha_differs = {"Lookalike", other_sha.c_str(), nullptr, crc.c_str(), 1, nullptr};
  const LauncherCatalogRow zip_row = {"Fablewick (packed)", zip_sha.c_str(), nullptr, nullptr, 1, nullptr};

  // The title row's text is reused inside every wrong-dump message, after "Fablewick needs".
  const std::string required = "Fablewick (USA) (SHA-256 " + sha + ")";
  // A crc_value of 0 means rom's true CRC, and 1 forces a CRC mismatch. The hint set on every
  // model ends each wrong-dump and unknown message. Cases with only a non-title row and no
  // expectation name the dump but stay not verified, with no message.
  struct Case {
    const char* what;
    const std::vector<uint8_t>* file;
    bool expect_crc;
    bool expect_sha256;
    bool expect_sha1;
    uint32_t crc_value;
    std::vector<LauncherCatalogRow> rows;
    int verdict;
    const char* dump_name;
    std::string message;
  } cases[] = {
      {"the expected SHA-256 and CRC", &rom, true, true, false, 0, {}, kContentVerified, "", ""},
      {"an expected SHA-1 given in upper case", &rom, false, false, true, 0, {}, kContentVerified, "", ""},
      {"SHA-256 agrees but the CRC does not: not verified, falls through",
       &rom,
       true,
       true,
       false,
       1,
       {},
       kContentUnknown,
       "",
       "This file matches no known dump: it may be another revision or region, a hack, a translation or a bad dump. "
       "Fablewick needs the ROM it was built from (SHA-256 " +
           sha + "). Renaming does not help."},
      {"the title's own catalog row",
       &rom,
       false,
       false,
       false,
       0,
       {other_row, title_row},
       kContentVerified,
       "Fablewick (USA)",
       ""},
      {"another revision, with its note and the hint",
       &other,
       false,
       false,
       false,
       0,
       {other_row, title_row},
       kContentWrongDump,
       "Fablewick (Europe)",
       "This is Fablewick (Europe). Fablewick needs " + required + ". It runs at 50 Hz. Renaming does not help."},
      {"a row giving only a CRC matches on the CRC",
       &other,
       false,
       false,
       false,
       0,
       {other_crc_only, title_row},
       kContentWrongDump,
       "Fablewick (Beta)",
       "This is Fablewick (Beta). Fablewick needs " + required + ". Renaming does not help."},
      {"the title's row by CRC alone names the dump but does not verify",
       &rom,
       false,
       false,
       false,
       0,
       {title_crc_only},
       kContentNotVerified,
       "Fablewick (USA)",
       "Its CRC-32 matches Fablewick (USA), but a CRC-32 alone cannot verify a ROM."},
      {"a row whose SHA-256 differs never matches, whatever its CRC",
       &rom,
       false,
       false,
       false,
       0,
       {crc_agrees_sha_differs},
       kContentUnknown,
       "",
       "This file matches no known dump: it may be another revision or region, a hack, a translation or a bad dump. "
       "Fablewick needs Lookalike (SHA-256 " +
           other_sha + "). Renaming does not help."},
      {"a ZIP file is an archive",
       &zip,
       false,
       false,
       false,
       0,
       {title_row},
       kContentArchive,
       "",
       "This is a ZIP archive, not a ROM. Extract it first, then select the ROM file that was inside."},
      {"a ZIP file whose bytes are a known dump is that dump",
       &zip,
       false,
       false,
       false,
       0,
       {zip_row},
       kContentVerified,
       "Fablewick (packed)",
       ""},
      {"nothing to verify against",
       &other,
       false,
       false,
       false,
       0,
       {other_row},
       kContentNotVerified,
       "Fablewick (Europe)",
       ""},
  };
  // A fresh zeroed Model per case keeps a verdict or message from leaking into the next case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Model m;
    m->has_expected_crc32 = c.expect_crc;
    // With crc_value 0 the expectation is rom's real CRC, so a case about rom agrees with it; the
    // nonzero value makes it disagree.
    m->expected_crc32 = c.crc_value ? c.crc_value : crc32(rom.data(), rom.size());
    if (c.expect_sha256) {
      m->expected_sha256 = digest;
      m->expected_sha256_count = 1;
    }
    if (c.expect_sha1) {
      m->expected_sha1_hex = sha1_list;
      m->expected_sha1_count = 1;
    }
    // The rows vector lives in the case array, so the pointer stays valid through the identify
    // call.
    m->catalog = c.rows.data();
    m->catalog_count = int(c.rows.size());
    m->identify_hint = "Renaming does not help.";
    hux_model_identify_content(m.m.get(), c.file->data(), c.file->size());
    EXPECT_EQ(m->content_verdict, c.verdict);
    EXPECT_STREQ(m->matched_dump_name, c.dump_name);
    EXPECT_EQ(m->content_message, c.message);
  }
}

// Stands in for the host's hook for unknown files. It records the size it was handed through ctx
// and writes a sentence; returning 1 makes the model insert that sentence after "This file matches
// no known dump."
int name_the_file(void* ctx, const uint8_t*, size_t size, char* out, size_t out_size) {
  *static_cast<size_t*>(ctx) = size;
  std::snprintf(out, out_size, "Its header reads \"FABLEWICK\" v1.1.");
  return 1;
}

// 512 zero bytes plus 2048 bytes gives 2560, which is read as a copier header plus ROM, so the
// hook must see 2048. The expected CRC of 1 does not match, so the verdict is unknown, and it
// appears as "CRC32 00000001": eight upper-case digits.
TEST(IdentifyContent, TheHostNamesAnUnknownFile) {
  std::vector<uint8_t> file(512, 0);
  const std::vector<uint8_t> rom = rom_bytes(2048, 4);
  file.insert(file.end(), rom.begin(), rom.end());
  Model m;
  size_t seen = 0;
  m->has_expected_crc32 = 1;
  m->expected_crc32 = 1;
  m->identify_unknown_fn = name_the_file;
  m->identify_unknown_ctx = &seen;
  hux_model_identify_content(m.m.get(), file.data(), file.size());
  EXPECT_EQ(m->content_verdict, kContentUnknown);
  EXPECT_EQ(seen, rom.size()) << "the hook sees the ROM without its copier header";
  EXPECT_STREQ(m->content_message,
               "This file matches no known dump. Its header reads \"FABLEWICK\" v1.1. Fablewick needs the ROM it was "
               "built from (CRC32 00000001).");
}

// Title rows (flag 1) are joined with " or ", each shown by its strongest hash (SHA-256, then
// SHA-1, then CRC). A row without a name is called "the supported ROM" and non-title rows are
// skipped. Without title rows the host expectation is used, in the same order of strength; with
// none of these the text is empty.
TEST(RequiredRomText, NamesEveryTitleRowElseTheExpectation) {
  static const uint8_t digest[32] = {0xAB};
  const char* sha1s[] = {"0123456789abcdef0123456789abcdef01234567"};
  const LauncherCatalogRow rows[] = {
      {"USA 1.0", "aa", "bb", "cc", 1, nullptr},
      {"Europe", "dd", nullptr, nullptr, 0, nullptr},
      {nullptr, nullptr, "ee", "ff", 1, nullptr},
      {"Beta", nullptr, nullptr, "12345678", 1, nullptr},
  };
  struct Case {
    const char* what;
    const LauncherCatalogRow* rows;
    int count;
    bool sha256, sha1, crc;
    const char* text;
  } cases[] = {
      {"title rows, each by its strongest hash", rows, 4, true, false, false,
       "USA 1.0 (SHA-256 aa) or the supported ROM (SHA-1 ee) or Beta (CRC32 12345678)"},
      {"an expected SHA-256", rows + 1, 1, true, true, true,
       "the ROM it was built from (SHA-256 ab00000000000000000000000000000000000000000000000000000000000000)"},
      {"an expected SHA-1", nullptr, 0, false, true, true,
       "the ROM it was built from (SHA-1 0123456789abcdef0123456789abcdef01234567)"},
      {"an expected CRC", nullptr, 0, false, false, true, "the ROM it was built from (CRC32 0BADF00D)"},
      {"another dump's row names nothing", rows + 1, 1, false, false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Model m;
    m->catalog = c.rows;
    m->catalog_count = c.count;
    if (c.sha256) {
      // Only the first byte of the digest is set, so the text reads "ab" followed by 62 zeros, in
      // lower case.
      m->expected_sha256 = digest;
      m->expected_sha256_count = 1;
    }
    if (c.sha1) {
      m->expected_sha1_hex = sha1s;
      m->expected_sha1_count = 1;
    }
    m->has_expected_crc32 = c.crc;
    m->expected_crc32 = 0x0BADF00D;
    char out[640];
    hux_model_required_rom_text(m.m.get(), out, sizeof out);
    EXPECT_STREQ(out, c.text);
  }
  // Truncation: a 12-byte buffer keeps 11 characters and the terminator, cutting "USA 1.0 (SHA-256
  // aa)..." to "USA 1.0 (SH".
  Model m;
  m->catalog = rows;
  m->catalog_count = 4;
  char small[12];
  hux_model_required_rom_text(m.m.get(), small, sizeof small);
  EXPECT_STREQ(small, "USA 1.0 (SH");
}

// Only the last path component is compared, without regard to case, and both '/' and '\' count as
// separators, so the first pair match across platforms. A trailing slash leaves no name, and empty
// or null input never matches.
TEST(LauncherPaths, SameName) {
  struct Case {
    const char* a;
    const char* b;
    int same;
  } cases[] = {
      {"/games/Fable (Disc 1).CUE", "C:\\rips\\fable (disc 1).bin", 1},
      {"a.cue", "a.cue", 1},
      {"/x/a.cue", "/x/b.cue", 0},
      {"/x/.hidden", "/y/.HIDDEN", 1},
      {"/x/", "/y/", 0},  // no name at all
      {"", "", 0},
      {nullptr, "a", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a ? c.a : "(null)") + " / " + (c.b ? c.b : "(null)"));
    EXPECT_EQ(hux_path_same_name(c.a, c.b), c.same);
  }
  // The ".sbi" extension is matched without regard to case; a bare "sbi" with no dot has no
  // extension.
  EXPECT_TRUE(hux_path_is_sbi("/discs/game.SBI"));
  EXPECT_FALSE(hux_path_is_sbi("sbi"));
  EXPECT_FALSE(hux_path_is_sbi(nullptr));
}

// Fields: the word to find (any case), blank (whether the output puts a space between word and
// number), the number to find and the one to write, the capacity given to the call, the expected
// count of replacements, and the result. The word keeps its spelling from the file ("Disc", "cd"),
// and "Disc 12" does not count as number 1. Both the folder and the file name are renamed, giving
// 2.
TEST(LauncherPaths, DiscNameWithNumber) {
  struct Case {
    const char* name;
    const char* word;
    int blank;
    int from, to;
    size_t capacity;
    int count;
    const char* out;
  } cases[] = {
      {"/g/Fable (Disc 1).cue", "disc", 1, 1, 2, 256, 1, "/g/Fable (Disc 2).cue"},
      {"/g/Fable (Disc 1).cue", "disc", 0, 1, 2, 256, 1, "/g/Fable (Disc2).cue"},
      {"/g/fable_cd1.bin", "CD", 0, 1, 2, 256, 1, "/g/fable_cd2.bin"},
      {"/g/fable_cd1.bin", "cd", 1, 1, 2, 256, 1, "/g/fable_cd 2.bin"},
      {"/g/Fable (Disc 1).cue", "cd", 1, 1, 2, 256, 0, "/g/Fable (Disc 1).cue"},
      {"/g/Fable (Disc 12).cue", "disc", 1, 1, 2, 256, 0, "/g/Fable (Disc 12).cue"},
      {"/g/disc 1/Fable disc 1.bin", "disc", 1, 1, 3, 256, 2, "/g/disc 3/Fable disc 3.bin"},
      {"/g/Fable Disc 9.cue", "disc", 1, 9, 10, 18, 0, ""},  // would not fit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char out[256];
    // The capacity may be smaller than out, to imitate a short buffer: "/g/Fable Disc 10.cue"
    // needs 21 bytes, more than 18.
    EXPECT_EQ(hux_disc_name_with_number(c.name, c.word, c.blank, c.from, c.to, out, c.capacity), c.count);
    // When a short capacity is refused, out is not checked; otherwise a count of 0 still copies
    // the name unchanged.
    if (c.count || c.capacity == sizeof out) {
      EXPECT_STREQ(out, c.out);
    }
  }
}

// The executable's folder is everything before the last '/': a file at the root gives "" and
// succeeds, and a name without a slash fails. "/opt/fablewick/bin" is 18 characters and needs 19
// bytes, so capacity 18 fails.
TEST(LauncherPaths, ExecutableFolder) {
  struct Case {
    const char* module;
    size_t capacity;
    int ok;
    const char* dir;
  } cases[] = {
      {"/opt/fablewick/bin/fablewick", 64, 1, "/opt/fablewick/bin"},
      {"/fablewick", 64, 1, ""},
      {"fablewick", 64, 0, ""},
      {"/opt/fablewick/bin/fablewick", 18, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.module);
    exe_set_module_path_override(c.module);
    char out[64] = "";
    EXPECT_EQ(hux_exe_dir(out, c.capacity), c.ok);
    if (c.ok) {
      EXPECT_STREQ(out, c.dir);
    }
  }
  // A folder deeper than the old 259-character limit still counts.
  const std::string deep = "/" + std::string(300, 'd') + "/fablewick";
  // "/" plus 300 'd' is 301 characters, the expected folder length.
  exe_set_module_path_override(deep.c_str());
  char out[512];
  EXPECT_EQ(hux_exe_dir(out, sizeof out), 1);
  EXPECT_EQ(std::strlen(out), 301u);
  // Clears the override so later tests see the real module path.
  exe_set_module_path_override(nullptr);
}

// With renderer_count 2, index 1 names "opengl"; index 2 is out of range and leaves an empty name.
TEST(LauncherModelRenderer, NameFollowsTheIndex) {
  const char* ids[] = {"auto", "opengl"};
  Model m;
  m->renderer_ids = ids;
  m->renderer_count = 2;
  m->settings.renderer_index = 1;
  hux_model_update_renderer_name(m.m.get());
  EXPECT_STREQ(m->settings.renderer_name, "opengl");
  m->settings.renderer_index = 2;
  hux_model_update_renderer_name(m.m.get());
  EXPECT_STREQ(m->settings.renderer_name, "");
}

}  // namespace

}  // namespace content_identity_test
