// ROM patches: hand-built BPS, IPS and IPS32 patches applied, malformed and
// oversized ones refused, and the two launcher operations that write patched
// ROMs (the cache at PLAY, the MSU-1 patch beside the source).
#include "launcher/content/rom_patch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/checksums.h"
#include "launcher/content/content_selection.h"
#include "tests/launcher/model_fixture.h"

namespace rom_patch_test {

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Copies the characters of s as raw bytes, with no terminator.
Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

// ---- A small BPS writer ----------------------------------------------------------------

void put_number(Bytes& out, uint64_t x) {
  // BPS number: 7 bits per byte, with the high bit marking the last byte, and 1 subtracted after
  // each byte that is not the last, so no value has two encodings. For example, 128 gives low 0
  // and x 1, pushes 0x00, drops x to 0, then pushes 0x80: bytes 00 80.
  for (;;) {
    const uint8_t low = x & 0x7F;
    x >>= 7;
    if (x == 0) {
      out.push_back(0x80 | low);
      return;
    }
    out.push_back(low);
    x--;
  }
}
// Little-endian, the order used for the three CRCs at the end of a patch.
void put_le32(Bytes& out, uint32_t v) {
  for (int i = 0; i < 4; i++) out.push_back(uint8_t(v >> (8 * i)));
}
// Magnitude shifted left one bit, with the low bit set for negative offsets: +12 gives 24 and -12
// gives 25.
uint64_t signed_offset(int64_t delta) { return delta < 0 ? (uint64_t(-delta) << 1) | 1 : uint64_t(delta) << 1; }

// Writes the header as "BPS1", source size, target size and metadata length and bytes. The action
// methods append commands, and finish() adds the source CRC, the target CRC and the CRC of
// everything before it. Passing a mismatching target or other sizes builds the broken patches
// below.
struct Bps {
  Bytes body;
  Bps(size_t source_size, size_t target_size, const std::string& metadata = "") {
    body = bytes_of("BPS1");
    put_number(body, source_size);
    put_number(body, target_size);
    put_number(body, metadata.size());
    body.insert(body.end(), metadata.begin(), metadata.end());
  }
  Bps& source_read(size_t n) { return action(0, n); }
  Bps& target_read(const std::string& s) {
    action(1, s.size());
    body.insert(body.end(), s.begin(), s.end());
    return *this;
  }
  Bps& source_copy(size_t n, int64_t delta) {
    action(2, n);
    put_number(body, signed_offset(delta));
    return *this;
  }
  Bps& target_copy(size_t n, int64_t delta) {
    action(3, n);
    put_number(body, signed_offset(delta));
    return *this;
  }
  // Encodes the length minus one, shifted left two bits, with the command in the low two bits: 0
  // source read, 1 target read, 2 source copy, 3 target copy.
  Bps& action(int command, size_t n) {
    put_number(body, (uint64_t(n - 1) << 2) | uint64_t(command));
    return *this;
  }
  Bytes finish(const Bytes& source, const Bytes& target) const {
    Bytes out = body;
    put_le32(out, crc32(source.data(), source.size()));
    put_le32(out, crc32(target.data(), target.size()));
    // The patch CRC covers the body and the two CRCs just appended, so it must be computed last.
    put_le32(out, crc32(out.data(), out.size()));
    return out;
  }
};

// Applies and returns the result; `ok` tells whether it was accepted.
Bytes apply(bool (*fn)(const uint8_t*, size_t, const uint8_t*, size_t, uint8_t**, size_t*, size_t), const Bytes& src,
            const Bytes& patch, bool* ok, size_t max_output = kPatchDefaultMaxOutput) {
  // Output starts as a non-null dummy pointer and size 7, so a refused patch is shown to reset
  // both to null and 0, not merely to leave them alone.
  uint8_t* out = reinterpret_cast<uint8_t*>(1);
  size_t size = 7;
  *ok = fn(src.data(), src.size(), patch.data(), patch.size(), &out, &size, max_output);
  Bytes result;
  if (*ok) {
    result.assign(out, out + size);
  } else {
    EXPECT_TRUE(out == nullptr && size == 0) << "a refused patch leaves no output";
  }
  // Only accepted output is freed; after a refusal out is null.
  std::free(*ok ? out : nullptr);
  return result;
}

// Sixteen bytes, so copies that reach offset 16 or beyond run past its end.
const Bytes kSource = bytes_of("ABCDEFGHIJKLMNOP");

// Traced: the source read gives ABCD, the target read xyz, and the source copy starts at offset
// 0+12, giving MNOP and leaving the source offset at 16. The next copy goes to 16-12=4, giving EF.
// The target copy starts at position 12 ('F') while writing at 13, so each byte copied is the one
// just written: FFFF, 17 bytes in all.
TEST(BpsPatch, EveryActionKind) {
  // target: "ABCD" (source read) "xyz" (target read) "MNOP" (source copy from
  // 12) "EF" (source copy back to 4) "FFFF" (target copy overlapping itself).
  const Bytes target = bytes_of("ABCDxyzMNOPEFFFFF");
  const Bytes patch = Bps(kSource.size(), target.size(), "meta")
                          .source_read(4)
                          .target_read("xyz")
                          .source_copy(4, 12)
                          .source_copy(2, -12)
                          .target_copy(4, 12)
                          .finish(kSource, target);
  bool ok;
  EXPECT_EQ(apply(hux_patch_apply_bps, kSource, patch, &ok), target);
  EXPECT_TRUE(ok);
  // The generic entry point picks BPS from the "BPS1" magic.
  EXPECT_EQ(apply(hux_patch_apply, kSource, patch, &ok), target) << "dispatch by magic";
  EXPECT_TRUE(ok);
  // The same target size is accepted at the limit and refused one below it.
  apply(hux_patch_apply_bps, kSource, patch, &ok, target.size());
  EXPECT_TRUE(ok);
  apply(hux_patch_apply_bps, kSource, patch, &ok, target.size() - 1);
  EXPECT_FALSE(ok);
}

TEST(BpsPatch, RefusesBrokenPatches) {
  const Bytes target = bytes_of("ABCDxyz");
  const Bytes good = Bps(kSource.size(), target.size()).source_read(4).target_read("xyz").finish(kSource, target);
  auto with_last_byte_changed = [&] {
    Bytes p = good;
    // Flipping a bit in the last byte breaks the patch's own CRC, while everything else stays
    // valid.
    p.back() ^= 1;
    return p;
  };
  auto for_another_source = [&] {
    const Bytes other = bytes_of("abcdEFGHIJKLMNOP");
    return Bps(other.size(), target.size()).source_read(4).target_read("xyz").finish(other, target);
  };
  auto with_huge_target = [&] {
    // 2^40 bytes asked for by a patch of a few bytes.
    return Bps(kSource.size(), uint64_t(1) << 40).source_read(4).finish(kSource, target);
  };
  auto with_long_metadata = [&] {
    Bps b(kSource.size(), 0);
    // Offset 6 is the metadata length: "BPS1" takes bytes 0-3, size 16 encodes as the single byte
    // 0x90 and size 0 as 0x80, so 0x80|100 declares 100 bytes of metadata that the patch does not
    // contain.
    b.body[6] = 0x80 | 100;  // the metadata size: more than the patch holds
    return b.finish(kSource, {});
  };
  // Ten 0x7F continuation bytes carry 70 bits, more than a 64-bit number holds, so decoding must
  // fail rather than wrap.
  auto with_overflowing_number = [&] {
    Bytes p = bytes_of("BPS1");
    put_number(p, kSource.size());
    for (int i = 0; i < 10; i++) p.push_back(0x7F);  // never ends within 64 bits
    p.push_back(0x80);
    p.push_back(0x80);
    put_le32(p, crc32(kSource.data(), kSource.size()));
    put_le32(p, 0);
    put_le32(p, crc32(p.data(), p.size()));
    return p;
  };
  struct Case {
    const char* what;
    Bytes patch;
  } cases[] = {
      {"its own CRC fails", with_last_byte_changed()},
      {"made for another source", for_another_source()},
      {"a source size that is not the source's",
       Bps(kSource.size() + 1, target.size()).source_read(4).target_read("xyz").finish(kSource, target)},
      {"a target size above the limit", with_huge_target()},
      {"a number that overflows", with_overflowing_number()},
      {"a target CRC that does not match",
       Bps(kSource.size(), target.size()).source_read(4).target_read("xyw").finish(kSource, target)},
      {"actions that stop short of the trailer",
       Bps(kSource.size(), 4).source_read(4).target_read("!").finish(kSource, bytes_of("ABCD"))},
      {"an action longer than the target", Bps(kSource.size(), 4).source_read(5).finish(kSource, bytes_of("ABCD"))},
      {"a source read past the source", Bps(kSource.size(), 20).source_read(20).finish(kSource, Bytes(20, 0))},
      {"a source copy before the source's start",
       Bps(kSource.size(), 2).source_copy(2, -1).finish(kSource, bytes_of("AB"))},
      {"a source copy past the source's end",
       Bps(kSource.size(), 2).source_copy(2, 15).finish(kSource, bytes_of("PA"))},
      {"a target copy of bytes not written yet",
       Bps(kSource.size(), 4).source_read(2).target_copy(2, 2).finish(kSource, bytes_of("ABAB"))},
      {"a target read past the trailer", Bps(kSource.size(), 30).action(1, 30).finish(kSource, Bytes(30, 0))},
      {"metadata longer than the patch", with_long_metadata()},
      {"too short", bytes_of("BPS1")},
  };
  // Every case must be refused with no output, which apply() checks. The cases cover an action
  // writing a fifth byte into a 4-byte target, reads and copies outside the source or ahead of
  // what the target has written, and a target read longer than the patch.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool ok;
    apply(hux_patch_apply_bps, kSource, c.patch, &ok);
    EXPECT_FALSE(ok);
  }
}

// ---- IPS and IPS32 -----------------------------------------------------------------------

void put_be(Bytes& out, uint32_t v, int n) {
  // Big-endian with n bytes: IPS offsets take 3 (IPS32 takes 4), and sizes and run counts take 2.
  for (int i = n - 1; i >= 0; i--) out.push_back(uint8_t(v >> (8 * i)));
}
// IPS uses the "PATCH" magic, 3-byte offsets and the "EOF" marker; IPS32 uses "IPS32", 4-byte
// offsets and "EEOF". A record is offset, size, data. A run is offset, size 0, a 2-byte count and
// one fill byte.
struct Ips {
  Bytes body;
  int offset_bytes;
  explicit Ips(bool ips32 = false) : body(bytes_of(ips32 ? "IPS32" : "PATCH")), offset_bytes(ips32 ? 4 : 3) {}
  Ips& record(uint32_t offset, const std::string& data) {
    put_be(body, offset, offset_bytes);
    put_be(body, uint32_t(data.size()), 2);
    body.insert(body.end(), data.begin(), data.end());
    return *this;
  }
  Ips& run(uint32_t offset, uint16_t count, uint8_t value) {
    put_be(body, offset, offset_bytes);
    put_be(body, 0, 2);
    put_be(body, count, 2);
    body.push_back(value);
    return *this;
  }
  Bytes end() const {
    Bytes out = body;
    const std::string marker = offset_bytes == 4 ? "EEOF" : "EOF";
    out.insert(out.end(), marker.begin(), marker.end());
    return out;
  }
};

// Traced: "xy" at 1 gives AxyD…, and three '*' at 10 fill positions 10-12, giving
// "AxyDEFGHIJ***NOP". Writes past the end pad with zeros, a run of count 0 still pads up to its
// offset, and a missing end marker after a whole record is accepted.
TEST(IpsPatch, AppliesRecordsAndRuns) {
  const Bytes small = bytes_of("ABCD");
  struct Case {
    const char* what;
    Bytes source;
    Bytes patch;
    std::string result;
  } cases[] = {
      {"a record and a run", kSource, Ips().record(1, "xy").run(10, 3, '*').end(), "AxyDEFGHIJ***NOP"},
      {"a record past the end extends with zeros", small, Ips().record(6, "Z").end(), std::string("ABCD\0\0Z", 7)},
      {"no end marker after the last record", small, Ips().record(0, "a").body, "aBCD"},
      {"a run of count 0 only extends up to its offset", small, Ips().run(6, 0, '!').end(), std::string("ABCD\0\0", 6)},
      {"IPS32 offsets of four bytes", small, Ips(true).record(0x10000, "q").end(),
       std::string("ABCD") + std::string(0x10000 - 4, '\0') + "q"},
      {"an empty source", {}, Ips().record(2, "hi").end(), std::string("\0\0hi", 4)},
      {"only the end marker", small, Ips().end(), "ABCD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool ok;
    const Bytes got = apply(hux_patch_apply, c.source, c.patch, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(std::string(got.begin(), got.end()), c.result);
  }
}

TEST(IpsPatch, RefusesBrokenAndOversizedPatches) {
  // Removing 6 bytes drops the "EOF" and the last three data bytes, so the record declares six
  // bytes but holds three.
  Bytes cut = Ips().record(0, "abcdef").end();
  cut.resize(cut.size() - 6);  // the data runs out
  struct Case {
    const char* what;
    Bytes patch;
  } cases[] = {
      {"a record cut short", cut},
      {"a run cut short", Bytes{'P', 'A', 'T', 'C', 'H', 0, 0, 1, 0, 0, 0}},
      {"an IPS32 offset near 4 GiB", Ips(true).record(0xFFFFFFF0u, "x").end()},
      {"an IPS record past the limit", Ips().run(0xFFFFFF, 0xFFFF, 1).end()},
      {"too short", bytes_of("PATCHEO")},
      {"no magic", bytes_of("PATCX___EOF")},
      {"four bytes", bytes_of("PATC")},
      {"empty", {}},
  };
  // The 16 MiB limit refuses the run at 0xFFFFFF: 16,777,215 + 65,535 is above 16,777,216.
  // "PATCHEO" is one byte short of the 8-byte "PATCHEOF", which is accepted.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool ok;
    apply(hux_patch_apply, kSource, c.patch, &ok, size_t(16) << 20);
    EXPECT_FALSE(ok);
  }
  bool ok;
  // A 1-byte record at offset 30 ends at 31, exactly the limit; at offset 31 it ends at 32 and is
  // refused.
  apply(hux_patch_apply_ips, kSource, Ips().record(30, "x").end(), &ok, 31);
  EXPECT_TRUE(ok) << "ending exactly at the limit";
  apply(hux_patch_apply_ips, kSource, Ips().record(31, "x").end(), &ok, 31);
  EXPECT_FALSE(ok);
  uint8_t* out;
  size_t size;
  const Bytes patch = Ips().end();
  // A nonzero size with a null source is refused, as is a null output pointer; these calls use the
  // default maximum.
  EXPECT_FALSE(hux_patch_apply(nullptr, 4, patch.data(), patch.size(), &out, &size)) << "a size without a source";
  EXPECT_FALSE(hux_patch_apply(kSource.data(), kSource.size(), patch.data(), patch.size(), nullptr, &size));
}

// ---- Names of patched files ----------------------------------------------------------------

TEST(PatchedRomNames, CacheAndMsu1Paths) {
  // A cache name is the folder, a single '/' (not doubled after "cache/"), then source hash, '-',
  // patch hash and the source's extension. No extension, or one as long as
  // "averyverylongextension", gives ".rom", and a dot in a folder name is not an extension.
  char out[512];
  struct Case {
    const char* folder;
    const char* source;
    const char* path;
  } cache[] = {
      {"cache", "/roms/Fable.sfc", "cache/aaa-bbb.sfc"},
      {"cache/", "/roms/Fable", "cache/aaa-bbb.rom"},
      {"c", "/r.x/Fable.averyverylongextension", "c/aaa-bbb.rom"},
  };
  for (const Case& c : cache) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(hux_patch_cache_path(c.folder, c.source, "aaa", "bbb", out, sizeof out), 1);
    EXPECT_STREQ(out, c.path);
  }
  const std::string long_folder(500, 'f');
  // A 500-character folder plus the name does not fit in 512 bytes, so 0 is returned.
  EXPECT_EQ(hux_patch_cache_path(long_folder.c_str(), "a.sfc", "aaaaaaaa", "bbbbbbbb", out, sizeof out), 0);

  struct Msu {
    const char* source;
    const char* path;
  } msu[] = {
      {"/roms/Fable.sfc", "/roms/Fable.msu1.sfc"},
      {"/roms/Fable.v1.1.sfc", "/roms/Fable.msu1.v1.1.sfc"},
      {"/ro.ms/Fable", "/ro.ms/Fable.msu1"},
  };
  // ".msu1" goes in before the first dot of the file name, so "Fable.v1.1.sfc" keeps ".v1.1.sfc";
  // a name without a dot gets ".msu1" appended, ignoring the dot in "ro.ms".
  for (const Msu& c : msu) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(hux_msu1_output_path(c.source, out, sizeof out), 1);
    EXPECT_STREQ(out, c.path);
  }
}

// ---- The launcher operations -------------------------------------------------------------

class PatchedRom : public LauncherFolderTest {
 protected:
  // A 4096-byte ROM of 'r' whose SHA-256 is expected, so it verifies. Patching is offered and
  // enabled with an IPS that writes "PATCHED" at offset 0, and a cache folder exists. cache_ and
  // digest_ are members because config_ keeps pointers to them.
  void SetUp() override {
    LauncherFolderTest::SetUp();
    rom_ = std::string(4096, 'r');
    write_text(path("Fable.sfc"), rom_);
    sha256_digest(rom_.data(), rom_.size(), digest_);
    config_.expected_sha256 = digest_;
    config_.expected_sha256_count = 1;
    config_.rom_patch_offered = 1;
    fs::create_directories(path("cache"));
    cache_ = path("cache");
    config_.rom_patch_cache_dir = cache_.c_str();
    const Bytes patch = Ips().record(0, "PATCHED").end();
    write_text(path("fix.ips"), std::string(patch.begin(), patch.end()));
    settings_.rom_patch_enabled = 1;
    std::snprintf(settings_.rom_patch_path, sizeof settings_.rom_patch_path, "%s", path("fix.ips").c_str());
  }
  static std::string sha1_of(const std::string& s) {
    uint8_t d[20];
    sha1_digest(s.data(), s.size(), d);
    char hex[41];
    hex_lower(d, 20, hex);
    return hex;
  }

  std::string rom_, cache_;
  uint8_t digest_[32];
};

// The cached file is named by the SHA-1s of the ROM and of the patch file, with the ROM's
// extension. The ".tmp" check shows it was written beside the final name and renamed. The settings
// store the patched CRC as lower-case hex, unlike content_crc32_hex.
TEST_F(PatchedRom, PreparedIntoTheCacheAndLaunched) {
  TestModel m = build(path("Fable.sfc").c_str());
  ASSERT_TRUE(hux_model_content_verified(m.get()));
  ASSERT_TRUE(hux_model_prepare_patched_rom(m.get()));
  const std::string patched = "PATCHED" + rom_.substr(7);
  const std::string patch_text = read_text(path("fix.ips"));
  const std::string cached = cache_ + "/" + sha1_of(rom_) + "-" + sha1_of(patch_text) + ".sfc";
  EXPECT_EQ(read_text(cached), patched);
  EXPECT_FALSE(fs::exists(cached + ".tmp"));
  EXPECT_EQ(m->patched_rom_path, cached);
  EXPECT_EQ(hux_model_launch_path(m.get()), cached);
  EXPECT_EQ(m->settings.patched_rom_sha1, sha1_of(patched));
  EXPECT_EQ(m->patched_rom_sha1, sha1_of(patched));
  EXPECT_EQ(m->settings.patched_source_path, path("Fable.sfc"));
  char crc[9];
  std::snprintf(crc, sizeof crc, "%08x", unsigned(crc32(patched.data(), patched.size())));
  EXPECT_STREQ(m->settings.patched_rom_crc32, crc);
  EXPECT_STREQ(m->rom_patch_status, "Patch prepared and checksum-verified.");
  // The same inputs again give the same file, replaced.
  write_text(cached, "stale");
  ASSERT_TRUE(hux_model_prepare_patched_rom(m.get()));
  EXPECT_EQ(read_text(cached), patched);
}

// Each failure must leave one status sentence, an empty patched path, the source as launch path
// and an empty cache folder. The cases reach, in turn, the checks for verification, cache folder,
// readable patch, patch validity, patch release and writable cache.
TEST_F(PatchedRom, FailuresLeaveOneSentenceAndNoFile) {
  struct Case {
    const char* what;
    std::function<void(LauncherModel&)> setup;
    const char* status;
  } cases[] = {
      {"an unverified source", [](LauncherModel& m) { m.content_verdict = kContentUnknown; },
       "The source ROM must verify before applying a patch."},
      {"no cache folder", [](LauncherModel& m) { m.rom_patch_cache_dir = nullptr; },
       "Patch file or cache directory is unavailable."},
      {"a missing patch file", [](LauncherModel& m) { std::snprintf(m.settings.rom_patch_path, 8, "gone"); },
       "Could not read the source ROM or patch file."},
      {"a patch for something else",
       [this](LauncherModel& m) {
         // The record declares 9 data bytes, but only 4 follow, so the patch is rejected.
         write_text(path("bad.ips"), std::string("PATCH\0\0\0\0\x09xEOF", 13));
         std::snprintf(m.settings.rom_patch_path, sizeof m.settings.rom_patch_path, "%s", path("bad.ips").c_str());
       },
       "Patch rejected: wrong source, invalid data, or checksum failure."},
      {"another patch release than the build's",
       [](LauncherModel& m) { m.rom_patch_expected_sha1 = "0000000000000000000000000000000000000000"; },
       "This executable was built for a different patch release."},
      {"a cache folder that cannot be written", [](LauncherModel& m) { m.rom_patch_cache_dir = "missing/folder"; },
       "Could not write the patched-ROM cache."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestModel m = build(path("Fable.sfc").c_str());
    c.setup(*m.get());
    EXPECT_FALSE(hux_model_prepare_patched_rom(m.get()));
    EXPECT_STREQ(m->rom_patch_status, c.status);
    EXPECT_STREQ(m->patched_rom_path, "");
    EXPECT_EQ(hux_model_launch_path(m.get()), path("Fable.sfc"));
    EXPECT_TRUE(fs::is_empty(cache_));
  }
  // Patching off: nothing to prepare, and the launch path is the ROM.
  TestModel m = build(path("Fable.sfc").c_str());
  // With patching off, preparing succeeds, records the source path and clears the patched SHA-1.
  m->settings.rom_patch_enabled = 0;
  EXPECT_TRUE(hux_model_prepare_patched_rom(m.get()));
  EXPECT_EQ(m->settings.patched_source_path, path("Fable.sfc"));
  EXPECT_STREQ(m->settings.patched_rom_sha1, "");
}

// Adds the MSU-1 offer: the ROM's CRC is expected, and the MSU-1 patch writes "MSU" at offset 16.
class Msu1Patch : public PatchedRom {
 protected:
  void SetUp() override {
    PatchedRom::SetUp();
    config_.msu1_offered = 1;
    config_.has_expected_crc32 = 1;
    config_.expected_crc32 = crc32(rom_.data(), rom_.size());
    msu_patch_ = path("msu1.ips");
    const Bytes patch = Ips().record(16, "MSU").end();
    write_text(msu_patch_, std::string(patch.begin(), patch.end()));
    config_.msu1_patch_path = msu_patch_.c_str();
  }
  // The ROM with bytes 16-18 replaced by "MSU", the exact content the MSU-1 patch must produce.
  std::string patched() const { return rom_.substr(0, 16) + "MSU" + rom_.substr(19); }
  std::string msu_patch_;
};

// The patched ROM is written beside the source, then selected as the content. msu1_patched is set,
// the offer is withdrawn, and the written path is reported on stderr.
TEST_F(Msu1Patch, WritesThePatchedRomBesideTheSourceAndSelectsIt) {
  TestModel m = build(path("Fable.sfc").c_str());
  ASSERT_TRUE(m->msu1_patch_applicable);
  testing::internal::CaptureStderr();
  hux_model_apply_msu1_patch(m.get());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(read_text(path("Fable.msu1.sfc")), patched());
  EXPECT_FALSE(fs::exists(path("Fable.msu1.sfc.tmp")));
  EXPECT_EQ(m->content_path, path("Fable.msu1.sfc"));
  EXPECT_TRUE(m->msu1_patched);
  EXPECT_FALSE(m->msu1_patch_applicable) << "the offer does not come back";
  EXPECT_NE(err.find("launcher: wrote MSU-1 patched ROM: " + path("Fable.msu1.sfc")), std::string::npos) << err;
}

// A different file already at the output name is kept and reported with "not overwriting", and the
// source stays selected. A file whose content equals the patched ROM is taken as it is and
// selected.
TEST_F(Msu1Patch, NeverOverwritesAFileItDidNotWrite) {
  write_text(path("Fable.msu1.sfc"), "the player's own file");
  TestModel m = build(path("Fable.sfc").c_str());
  testing::internal::CaptureStderr();
  hux_model_apply_msu1_patch(m.get());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(read_text(path("Fable.msu1.sfc")), "the player's own file");
  EXPECT_EQ(m->content_path, path("Fable.sfc"));
  EXPECT_FALSE(m->msu1_patched);
  EXPECT_NE(err.find("not overwriting"), std::string::npos) << err;

  // Exactly the patched ROM already there (an earlier run's): used as it is.
  write_text(path("Fable.msu1.sfc"), patched());
  testing::internal::CaptureStderr();
  hux_model_apply_msu1_patch(m.get());
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(m->content_path, path("Fable.msu1.sfc"));
}

}  // namespace

}  // namespace rom_patch_test
